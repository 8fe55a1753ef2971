// The material preview's rules that need no display: its OBJ reader, the triangle list and its
// normals, the matrices and framing, the mouse, and what map and environment calls do before the
// view has a GL surface (offscreen runs never give it one).
#include "ui/gl/shader_viewer.h"

#include "core/image/hdr_loader.h"

#include "support/mesh_fixtures.h"
#include "support/test_env.h"
#include "support/ui/ui_input.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace brelvik;

namespace {

// Exercises the material viewer's logic on widgets that are never shown: reading OBJ text from
// temporary files, building the triangle list, computing matrices and answering the mouse. The
// list is a flat array with eight floats per vertex, position, normal and UV in that order;
// corner() unpacks one vertex, and triangle_points() traces the vertices back to mesh points.
// Tests fill the viewer's public mesh fields through load_obj or by hand and then call
// _build_triangles again, since the list they hold was built from the earlier state.
struct Corner {
    float pos[3], nrm[3], uv[2];
};

// Vertex v starts at float 8 * v, so vertex 4 has its position at 32, its normal at 35 and its UV
// at 38. The index is not checked; v must be below the list's vertex count.
Corner corner(const PreviewTriangles& t, int v) {
    Corner c;
    std::copy_n(&t.data[size_t(v) * 8], 3, c.pos);
    std::copy_n(&t.data[size_t(v) * 8 + 3], 3, c.nrm);
    std::copy_n(&t.data[size_t(v) * 8 + 6], 2, c.uv);
    return c;
}

// The point index each vertex of the list came from, matched by position.
std::vector<int> triangle_points(const ShaderStudioViewerWidget& view) {
    const PreviewTriangles t = view._build_triangles();
    std::vector<int> out;
    for (int v = 0; v < t.vertex_count; ++v) {
        const Corner c = corner(t, v);
        // Exact comparison works if the list copies positions unchanged. The first match wins, so
        // the test mesh needs distinct points, and a vertex that matched none would shorten the
        // result.
        for (size_t p = 0; p < view.mesh_points.size(); ++p)
            if (view.mesh_points[p] == Vec3f{c.pos[0], c.pos[1], c.pos[2]}) {
                out.push_back(int(p));
                break;
            }
    }
    return out;
}

}  // namespace

TEST(ShaderViewerObj, ReadsTheFileByTheViewsPolicy) {
    QTemporaryDir dir;
    ShaderStudioViewerWidget view;
    EXPECT_EQ(view.uv_source_mode, "Original");

    // An absent group list means no filter. The expected counts are corners per face, and the
    // indices are zero-based and run on from face to face.
    struct Case {
        const char* what;
        std::string obj;
        std::optional<GroupList> groups;
        std::vector<int> counts, indices;
    };
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    // Negative indices count back from the points read so far: with four points -3 is 4 - 3 = 1,
    // with three it is 0, even though another point follows later in the file. Faces of two
    // corners are kept here and dropped only when triangles are built. A group list that matches
    // nothing still loads, with no faces.
    const Case cases[] = {
        {"relative indices", tri + "f -3 -2 -1\n", {}, {3}, {1, 2, 3}},
        {"relative after three points",
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nf -3 -2 -1\nv 5 5 5\n",
         {},
         {3},
         {0, 1, 2}},
        {"a quad", tri + "f 1 2 3 4\n", {}, {4}, {0, 1, 2, 3}},
        {"a two-corner face", tri + "f 1 2\n", {}, {2}, {0, 1}},
        {"the group is the first token",
         tri + "g Body Label\nf 1 2 3\ng Cap\nf 1 3 4\n",
         GroupList{"Body"},
         {3},
         {0, 1, 2}},
        {"exact and case-sensitive",
         tri + "g body\nf 1 2 3\ng Body.01\nf 1 3 4\n",
         GroupList{"Body"},
         {},
         {}},
        {"faces before a group are Default",
         tri + "f 1 2 3\ng Cap\nf 1 3 4\n",
         GroupList{"Default"},
         {3},
         {0, 1, 2}},
        {"an empty selection keeps all",
         tri + "g A\nf 1 2 3\ng B\nf 1 3 4\n",
         GroupList{},
         {3, 3},
         {0, 1, 2, 0, 2, 3}},
    };
    for (const Case& c : cases) {
        // The same view and file name are used in every pass, so each load must read the file
        // again and replace the mesh of the one before.
        const ViewerResult r = view.load_obj(test::write_text_file(dir, "m.obj", c.obj), c.groups);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error.value_or("").toStdString();
        EXPECT_EQ(view.mesh_counts, c.counts) << c.what;
        EXPECT_EQ(view.mesh_indices, c.indices) << c.what;
    }

    // Skipped groups still count for the points and the bounds.
    ASSERT_TRUE(view.load_obj(test::write_text_file(dir, "cap.obj",
                                                    "g Body\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                                                    "g Cap\nv 0 5 0\nv 1 5 0\nv 0 7 2\nf 4 5 6\n"),
                              GroupList{"Body"})
                    .ok);
    EXPECT_EQ(view.mesh_points.size(), 6u);
    EXPECT_EQ(view.mesh_counts, std::vector<int>{3});
    ASSERT_TRUE(view.mesh_bounds);
    EXPECT_EQ(view.mesh_bounds->max.y, 7);
    EXPECT_EQ(view.mesh_bounds->max.z, 2);
    EXPECT_EQ(view.model_center.y, 3.5);  // framed on all of them
    // The longest side sets the distance: 7 in y against 1 in x and 2 in z, so 7 * 1.4 = 9.8,
    // negative because the camera backs away.
    EXPECT_DOUBLE_EQ(view.zoom, -7 * 1.4);
}

TEST(ShaderViewerObj, FailuresNameTheirCauseAndKeepTheMesh) {
    QTemporaryDir dir;
    ShaderStudioViewerWidget view;
    ASSERT_TRUE(view.load_obj(test::write_text_file(dir, "box.obj", test::box_obj_text(1, 2, 3))).ok);
    // Copies taken before the failures, to compare with after each of them.
    const std::vector<Vec3f> kept = view.mesh_points;
    const std::optional<Bounds3> bounds = view.mesh_bounds;

    struct Case {
        QString path;
        std::string error_part;
    };
    const Case cases[] = {
        {"", "Invalid path"},
        {dir.filePath("missing.obj"), "Invalid path"},
        {test::write_text_file(dir, "faces.obj", "f 1 2 3\n"), "No vertices found"},
        {test::write_text_file(dir, "index.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 9\n"), "line 5"},
        {test::write_text_file(dir, "before.obj", "v 0 0 0\nf 1 -2 -3\n"), "line 2"},
        {test::write_text_file(dir, "number.obj", "v 0 0 zero\n"), "line 1"},
    };
    for (const Case& c : cases) {
        const ViewerResult r = view.load_obj(c.path);
        EXPECT_FALSE(r.ok) << c.path.toStdString();
        ASSERT_TRUE(r.error);
        EXPECT_NE(r.error->toStdString().find(c.error_part), std::string::npos) << r.error->toStdString();
        EXPECT_EQ(view.mesh_points, kept) << c.path.toStdString();
        EXPECT_EQ(view.mesh_bounds, bounds);
    }
    // Texture and normal indices outside their lists are no error: such a corner takes UV 0.
    ASSERT_TRUE(view.load_obj(test::write_text_file(dir, "uv.obj",
                                                    "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.25\nvt 1 1\n"
                                                    "f 1/1/7 2/9 3/2\n"))
                    .ok);
    // The loader stores 9 as 8 without checking it against the two UVs; the fallback to UV 0
    // happens when the triangles are built.
    EXPECT_EQ(view.mesh_uv_indices, (std::vector<int>{0, 8, 1}));
    const PreviewTriangles t = view._build_triangles();
    ASSERT_EQ(t.vertex_count, 3);
    // The first "vt" of the file, used in place of the index that is out of range.
    EXPECT_EQ(corner(t, 1).uv[0], 0.5f);
    EXPECT_EQ(corner(t, 1).uv[1], 0.25f);
    EXPECT_EQ(corner(t, 2).uv[0], 1.0f);
}

TEST(ShaderViewerTriangles, FansFacesWithTheCornerRule) {
    ShaderStudioViewerWidget view;
    view.mesh_points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}};
    view.mesh_counts = {4, 2, 3, 3};
    view.mesh_indices = {0, 1, 2, 3, /*two corners*/ 0, 1, /*outside the points*/ 0, 1, 9, /*a triangle*/ 0,
                         2, 3};
    // The quad is fanned from its first corner into 0 1 2 and 0 2 3. The two-corner face and the
    // face naming point 9 of five give nothing, but their 2 + 3 entries must still be stepped over
    // for the last face to start at entry 9.
    EXPECT_EQ(triangle_points(view), (std::vector<int>{0, 1, 2, 0, 2, 3, 0, 2, 3}));

    // Without UVs every corner writes (0, 0); with UVs one per point they follow the points.
    PreviewTriangles t = view._build_triangles();
    for (int v = 0; v < t.vertex_count; ++v) EXPECT_EQ(corner(t, v).uv[0], 0.0f);
    view.mesh_uvs = {{0, 0}, {0.1f, 0}, {0.2f, 0}, {0.3f, 0}, {0.4f, 0}};
    // A list that is present but empty, with as many UVs as points, means that each UV belongs to
    // the point of the same index.
    view.mesh_uv_indices = std::vector<int>{};
    t = view._build_triangles();
    // Vertex 4 is the middle corner of the second triangle, point 2, so it takes the third UV.
    EXPECT_EQ(corner(t, 4).uv[0], 0.2f);
    // One UV index per corner.
    view.mesh_uv_indices = std::vector<int>{4, 3, 2, 1, 0, 0, 0, 0, 0, 1, 1, 1};
    t = view._build_triangles();
    EXPECT_EQ(corner(t, 1).uv[0], 0.3f);
    // Vertex 6 opens the last face, whose entries are 9 to 11, so it reads index 1 and gets 0.1.
    // Counting written vertices instead would read entry 6 and give 0.
    EXPECT_EQ(corner(t, 6).uv[0], 0.1f);
    // An index at or beyond the UVs takes UV 0.
    view.mesh_uv_indices = std::vector<int>{4, 99, 2, 1, 0, 0, 0, 0, 0, 1, 1, 1};
    t = view._build_triangles();
    EXPECT_EQ(corner(t, 1).uv[0], 0.0f);

    view.mesh_points.clear();
    // The counts and indices are still set, so the builder must stop on the missing points and not
    // follow them.
    EXPECT_EQ(view._build_triangles().vertex_count, 0);
}

TEST(ShaderViewerTriangles, FlatAndSmoothNormals) {
    QTemporaryDir dir;
    ShaderStudioViewerWidget view;
    // A closed box with shared corners: smooth normals lean out along the diagonal.
    ASSERT_TRUE(view.load_obj(test::write_text_file(dir, "box.obj", test::box_obj_text(2, 2, 2))).ok);
    EXPECT_FALSE(view._vertex_normals_from_obj);
    const std::vector<Vec3f> n = view._compute_normals(view.mesh_points);
    const float d = 1.0f / std::sqrt(3.0f);
    // Three faces meet here. Equal shares of +X, +Y and +Z add up along (1, 1, 1), which
    // normalised is 1 / sqrt(3), about 0.577, on each axis.
    const Vec3f corner7 = n[7];  // (2, 2, 2)
    EXPECT_NEAR(corner7.x, d, 1e-6);
    EXPECT_NEAR(corner7.y, d, 1e-6);
    EXPECT_NEAR(corner7.z, d, 1e-6);
    EXPECT_NEAR(n[0].x, -d, 1e-6);

    PreviewTriangles t = view._build_triangles();
    // Six faces of two triangles with three vertices each.
    ASSERT_EQ(t.vertex_count, 36);
    // Each squared component is 1/3, so two of them make 2/3 whatever their signs; the check does
    // not depend on which box corner comes first.
    EXPECT_NEAR(corner(t, 0).nrm[0] * corner(t, 0).nrm[0] + corner(t, 0).nrm[1] * corner(t, 0).nrm[1],
                2.0 / 3, 1e-6);
    view.set_smooth_normals(false);
    t = view._build_triangles();
    for (int v = 0; v < 6; ++v) {  // the +Z face: its own normal at every corner
        EXPECT_EQ(corner(t, v).nrm[2], 1.0f);
        EXPECT_EQ(corner(t, v).nrm[0], 0.0f);
    }

    // The file's "vn", averaged per point, stand in for computed ones when smooth.
    view.set_smooth_normals(true);
    ASSERT_TRUE(view.load_obj(test::write_text_file(dir, "vn.obj",
                                                    "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 1 1\nv 9 9 9\n"
                                                    "vn 0 0 2\nvn 0 2 0\n"
                                                    "f 1//1 2//1 3//2\nf 1//2 3//2 4//2\nf 2//2 3 4\n"))
                    .ok);
    ASSERT_TRUE(view._vertex_normals_from_obj);
    const std::vector<Vec3f>& vn = *view._vertex_normals_from_obj;
    // The first face gives this point (0, 0, 2) and the second (0, 2, 0). Their sum points along
    // (0, 1, 1), so y and z are both about 0.707, and the length of 2 in the file does not matter.
    EXPECT_NEAR(vn[0].y, 1.0 / std::sqrt(2.0), 1e-6);  // the average of both, normalised
    EXPECT_NEAR(vn[0].z, 1.0 / std::sqrt(2.0), 1e-6);
    // Counting the last face would have added (0, 2, 0) here and tilted the normal away from +Z.
    EXPECT_EQ(vn[1], (Vec3f{0, 0, 1}));  // the last face names no normal at two corners: not counted
    EXPECT_EQ(vn[2], (Vec3f{0, 1, 0}));
    // An untouched point keeps a zero vector; normalising it by its own length would divide by
    // zero.
    EXPECT_EQ(vn[4], (Vec3f{0, 0, 0}));  // no face touches it
    t = view._build_triangles();
    // Vertex 2 is the third point. Its triangle lies flat and faces +Z, so a y of 1 can only come
    // from the file's normals.
    EXPECT_NEAR(corner(t, 2).nrm[1], 1.0f, 1e-6);
}

TEST(ShaderViewerCamera, MatricesFramingAndDefaults) {
    // Field of view in degrees, aspect, near, far. The scale is 1 / tan(45°) = 1, divided by the
    // aspect 2 for x; the depth terms are (3 + 1) / (1 - 3) = -2 and 2 * 3 * 1 / (1 - 3) = -3.
    const Mat4f p = _perspective(90, 2, 1, 3);
    EXPECT_FLOAT_EQ(p[0][0], 0.5f);
    EXPECT_FLOAT_EQ(p[2][2], -2.0f);
    EXPECT_FLOAT_EQ(p[2][3], -3.0f);
    EXPECT_FLOAT_EQ(p[3][2], -1.0f);
    // Matrices are indexed row first, so a translation sits in the last column.
    EXPECT_FLOAT_EQ(_t(1, 2, 3)[1][3], 2.0f);
    EXPECT_NEAR(_rx(90)[1][2], -1.0f, 1e-6);
    EXPECT_NEAR(_ry(90)[0][2], 1.0f, 1e-6);

    ShaderStudioViewerWidget view;
    EXPECT_EQ(view.rotation_x, 20.0);
    EXPECT_EQ(view.rotation_y, -30.0);
    EXPECT_EQ(view.zoom, -5.0);
    // The camera sits 5 units from the orbit centre, above it at a pitch of 20 degrees.
    const auto [mvp, cam] = view._compute_mvp(640, 480);
    EXPECT_NEAR(std::sqrt(cam.x * cam.x + cam.y * cam.y + cam.z * cam.z), 5.0, 1e-5);
    EXPECT_NEAR(cam.y, 5 * std::sin(20 * M_PI / 180), 1e-5);
    // The point the camera orbits must project to the middle of the view, (0, 0) in normalised
    // coordinates.
    const Vec3 centre = mat4_project(mvp, {0, 0, 0});
    EXPECT_NEAR(centre.x, 0, 1e-6);
    EXPECT_NEAR(centre.y, 0, 1e-6);

    struct Case {
        double extent, zoom;
    };
    // The distance is the largest side times 1.4 but at least 0.5: a side of 0.2 would give 0.28
    // and is held at 0.5, while 10 gives 14.
    for (const Case c : {Case{0.2, -0.5}, Case{10, -14}}) {
        // x is made the longest side and z has no depth at all, which framing must accept.
        view.mesh_bounds = Bounds3{{1, 1, 1}, {1 + c.extent, 1 + c.extent / 2, 1}};
        view.frame_scene();
        EXPECT_DOUBLE_EQ(view.zoom, c.zoom);
        EXPECT_DOUBLE_EQ(view.model_center.x, 1 + c.extent / 2);
    }
    EXPECT_EQ(view.rotation_x, 20.0);  // framing keeps the rotation
    view.mesh_bounds.reset();
    view.zoom = -3;
    view.frame_scene();
    // Without bounds there is nothing to frame, so the zoom set by hand survives.
    EXPECT_EQ(view.zoom, -3);
}

TEST(ShaderViewerCamera, MouseOrbitsPansAndZooms) {
    ShaderStudioViewerWidget view;
    view.resize(400, 300);
    // A move before any press changes nothing.
    test::mouse_move(&view, {10, 10});
    EXPECT_FALSE(view._last_pos);

    test::wheel_notches(&view, {50, 50}, 1);
    // One notch forward brings the camera 0.3 closer; the notch back returns it to -5.
    EXPECT_DOUBLE_EQ(view.zoom, -4.7);
    test::wheel_notches(&view, {50, 50}, -1);

    test::mouse_drag(&view, {100, 100}, {110, 96}, 2);
    // Half a degree per pixel: 10 px to the right turn by 5, and 4 px upward tilt by -2.
    EXPECT_DOUBLE_EQ(view.rotation_y, -30 + 5);
    EXPECT_DOUBLE_EQ(view.rotation_x, 20 - 2);

    struct Pan {
        double zoom, per_px;
    };
    // The pan step grows with the distance, 0.002 times its size: 5 gives 0.01 per pixel and 100
    // gives 0.2. The centre moves against the pointer in x and with it in y, as widget y runs
    // downward.
    for (const Pan c : {Pan{-5, 0.01}, Pan{-100, 0.2}}) {
        view.zoom = c.zoom;
        // Pans add up, so each case starts again from the origin.
        view.model_center = {0, 0, 0};
        test::mouse_drag(&view, {100, 100}, {110, 105}, 5, Qt::MiddleButton);
        EXPECT_NEAR(view.model_center.x, -10 * c.per_px, 1e-12);
        EXPECT_NEAR(view.model_center.y, 5 * c.per_px, 1e-12);
    }
    view.zoom = -5;
    test::mouse_drag(&view, {100, 100}, {110, 100}, 1, Qt::RightButton, Qt::AltModifier);
    // 10 px to the right move the camera 0.25 further away.
    EXPECT_DOUBLE_EQ(view.zoom, -5.25);
    test::mouse_drag(&view, {100, 100}, {110, 100}, 1, Qt::RightButton);  // no Alt: nothing
    EXPECT_DOUBLE_EQ(view.zoom, -5.25);
}

TEST(ShaderViewerOffscreen, MapCallsStayInertAndAMapIsReadAtOnce) {
    QTemporaryDir dir;
    ShaderStudioViewerWidget view;  // never shown: no GL surface
    int ran = 0;
    view._when_gl_ready([&] { ++ran; });
    // Runs the event loop for a while, so that a postponed callback would have its chance to run.
    QTest::qWait(80);
    EXPECT_EQ(ran, 0);  // hidden: dropped
    view.update_texture(dir.filePath("missing.png"));
    view.set_pbr_textures("", "", "", {.thin_film_path = dir.filePath("x.png")});
    // Zero is OpenGL's name for no texture: the calls above return without creating one.
    EXPECT_EQ(view._tex_albedo, 0u);
    EXPECT_EQ(view._flat_tex(1, 2, 3), 0u);
    EXPECT_FALSE(view._load_image_tex(dir.filePath("x.png")));

    // An environment map is read now and waits for the first initialisation.
    const QString map = dir.filePath("sky.hdr");
    // A minimal Radiance picture, one row of two pixels with four bytes each, hence the explicit
    // length of 8.
    test::write_file(
        map, std::string("#?RADIANCE\n\n-Y 1 +X 2\n") + std::string("\x80\x80\x80\x81\x80\x80\x80\x81", 8));
    const ViewerResult r = view.load_hdri(map);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.error);
    // A good result means that the file was read; the map counts as present only after it reaches
    // the GL side.
    EXPECT_FALSE(view._has_hdri);
    const ViewerResult missing = view.load_hdri(dir.filePath("none.hdr"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error,
              "Invalid file: " + QString::fromStdString(quoted_path(dir.filePath("none.hdr"))));

    // Another view's mesh state, taken as it stands.
    MeshState quad;
    quad.mesh_points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    quad.mesh_counts = {4};
    quad.mesh_indices = {0, 1, 2, 3};
    quad.uv_source_mode = "Original";
    // Normals left over from another mesh, as many as the new one has points, so a matching size
    // alone cannot give them away. Taking over the new state must drop them.
    view._vertex_normals_from_obj = std::vector<Vec3f>(4, Vec3f{0, 1, 0});
    view.set_mesh_state(quad);
    EXPECT_EQ(view.mesh_points, quad.mesh_points);
    EXPECT_FALSE(view._vertex_normals_from_obj);
    const PreviewTriangles t = view._build_triangles();
    ASSERT_EQ(t.vertex_count, 6);
    // Float 5 is the z of the first vertex's normal. The planted normals would have put 0 there.
    EXPECT_EQ(t.data[5], 1.0f);  // the face's own normal, +Z

    view.set_hdri_params(0.7, 0.25);
    EXPECT_EQ(view._hdri_intensity, 0.7);
    EXPECT_EQ(view._hdri_rotation, 0.25);
    view.set_reflect_intensity(0.0);
    // Zero is kept as a real setting and not replaced by a default.
    EXPECT_EQ(view._reflect_intensity, 0.0);
}
