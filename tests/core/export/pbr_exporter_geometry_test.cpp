/*
 * Covers the way from a model file or an in-memory mesh to the geometry files of a scene.
 * _parse_full_obj_for_usd turns OBJ text into a MeshRecord, _write_projected_obj writes a mesh
 * with its UVs, and write_scene_geometry decides between copying and baking, splits off extra
 * groups and adds the USD layers. The tests write small OBJ texts, run one of these and compare
 * the resulting files, the messages and the mesh that is handed back. OBJ text counts from 1 and
 * the records from 0, so expected values differ by one between the two.
 */
#include "core/export/pbr_exporter.h"
#include "core/geometry/obj_reader.h"

#include "support/mesh_fixtures.h"
#include "support/test_env.h"
#include "support/usda_check.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>

using namespace brelvik;

namespace {

// A unit square cut along the diagonal from point 0 to point 2. It has four points but six face
// corners, so per-point and per-corner data can be told apart by their length.
MeshRecord two_triangles() {
    MeshRecord m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.face_vertex_counts = {3, 3};
    m.face_vertex_indices = {0, 1, 2, 0, 2, 3};
    return m;
}

// Faces of each group by the first vertex of their face line.
std::vector<int> face_first_points(const QString& path) {
    const ObjMesh m = read_obj_file(path);
    std::vector<int> out;
    // corner_points is one flat list for the whole mesh, and face_starts says where a face's
    // corners begin in it.
    for (size_t f = 0; f < m.face_count(); ++f) out.push_back(m.corner_points[m.face_starts[f]]);
    return out;
}

// The three faces start at vertices 1, 2 and 4, which read back as 0, 1 and 3, so the first corner
// alone tells which group a face came from.
const char* const THREE_GROUPS =
    "mtllib parts.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvn 0 0 1\n"
    "g Label\nusemtl paper\nf 1 2 3\n"
    "g Cap\nusemtl cap\nf 2 4 3\n"
    "g default\nf 4 1 2\n";

}  // namespace

TEST(GeometryWriters, ParseFullObjForUsd) {
    QTemporaryDir dir;
    // One triangle with UV references, one without: no per-corner UV indices.
    const QString mixed = test::write_text_file(
        dir, "mixed.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\nf 3 2 1\n");
    const std::optional<MeshRecord> m = _parse_full_obj_for_usd(mixed);
    ASSERT_TRUE(m);
    // UV indices have to cover all corners or they are dropped. The three UVs themselves are still
    // kept.
    EXPECT_FALSE(m->uv_indices);
    EXPECT_EQ(m->face_vertex_counts, (std::vector<int>{3, 3}));
    EXPECT_EQ(m->uvs.size(), 3u);

    const QString relative = test::write_text_file(
        dir, "relative.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\ng A\nf -3/-3 -2/-2 -1/-1\n");
    const std::optional<MeshRecord> r = _parse_full_obj_for_usd(relative);
    ASSERT_TRUE(r);
    // Negative references count back from the latest vertex: with three read so far, -3 is index 0
    // and -1 is index 2.
    EXPECT_EQ(r->face_vertex_indices, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(*r->uv_indices, (std::vector<int>{0, 1, 2}));

    // No record comes back for an empty path, a file that is not there, a model without faces, or
    // a face that names vertex 5 when there is one.
    EXPECT_FALSE(_parse_full_obj_for_usd(""));
    EXPECT_FALSE(_parse_full_obj_for_usd(dir.filePath("missing.obj")));
    EXPECT_FALSE(_parse_full_obj_for_usd(test::write_text_file(dir, "points.obj", "v 0 0 0\n")));
    EXPECT_FALSE(_parse_full_obj_for_usd(test::write_text_file(dir, "bad.obj", "v 0 0 0\nf 1 1 5\n")));
}

TEST(GeometryWriters, ProjectedObjFollowsTheCornerRule) {
    QTemporaryDir dir;
    // Its comment line marks the text, so a fallback copy is easy to tell from a mesh that was
    // written out.
    const QString original = test::write_text_file(dir, "model.obj", "# the model\nv 0 0 0\n");
    struct Case {
        const char* what;
        std::vector<Vec2> uvs;
        // An absent list and an empty one are both tried; in either case the UVs are taken
        // directly, without indices.
        std::optional<std::vector<int>> uv_indices;
        const char* faces;  // expected face lines, or nullptr for the fallback copy
    };
    const std::vector<Vec2> four = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<Vec2> six = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    // In the first case corner 0 has UV index 3, written as 4, hence "1/4". With one index per
    // point, point 0 has that same UV in both faces. Six UVs without indices are simply counted
    // through the corners, and four follow the point numbers.
    const Case cases[] = {
        {"indices per corner", four, std::vector<int>{3, 2, 1, 0, 1, 2}, "f 1/4 2/3 3/2\nf 1/1 3/2 4/3\n"},
        {"indices per point", four, std::vector<int>{3, 2, 1, 0}, "f 1/4 2/3 3/2\nf 1/4 3/2 4/1\n"},
        {"UVs per corner", six, std::nullopt, "f 1/1 2/2 3/3\nf 1/4 3/5 4/6\n"},
        {"UVs per point", four, std::vector<int>{}, "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n"},
        {"too few UVs", {{0, 0}, {1, 0}}, std::nullopt, nullptr},
        {"index outside the UVs", four, std::vector<int>{0, 1, 2, 0, 1, 9}, nullptr},
        {"indices of another length", four, std::vector<int>{0, 1}, nullptr},
    };
    for (const Case& c : cases) {
        MeshRecord m = two_triangles();
        m.uvs = c.uvs;
        m.uv_indices = c.uv_indices;
        // The same file is used for all cases, so a fallback also has to replace what the case
        // before it wrote.
        const QString out = dir.filePath("source.obj");
        const bool ok = _write_projected_obj(out, m, original);
        // False means the mesh was not written, even though the original has been copied in its
        // place.
        EXPECT_EQ(ok, c.faces != nullptr) << c.what;
        const std::string text = test::read_file(out);
        if (c.faces) {
            EXPECT_NE(text.find(std::string("g Brelvik_Mesh\n") + c.faces), std::string::npos)
                << c.what << "\n"
                << text;
        } else {
            EXPECT_EQ(text, "# the model\nv 0 0 0\n") << c.what;
        }
    }
    // No original is passed here, so there is nothing to fall back on and the mesh itself has to
    // be written.
    MeshRecord golden = two_triangles();
    golden.uvs = six;
    ASSERT_TRUE(_write_projected_obj(dir.filePath("golden.obj"), golden));
    EXPECT_GOLDEN("projected.obj", test::read_file(dir.filePath("golden.obj")));

    // Too little to write and no model file: nothing at all.
    MeshRecord two_points;
    two_points.points = {{0, 0, 0}, {1, 0, 0}};
    EXPECT_FALSE(_write_projected_obj(dir.filePath("nothing.obj"), two_points));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nothing.obj")));
}

TEST(GeometryWriters, EveryGroupLandsInExactlyOneFile) {
    QTemporaryDir dir;
    const QString model = test::write_text_file(dir, "parts.obj", THREE_GROUPS);
    SceneGeometryJob job;
    job.obj_path = model;
    job.selected_groups = {"label"};  // another letter case than the file's "Label"
    std::vector<std::string> messages;
    const SceneGeometry g =
        write_scene_geometry(job, dir.path(), [&](const std::string& m) { messages.push_back(m); });
    EXPECT_EQ(g.extra_groups, std::vector<std::string>{"Cap"});
    EXPECT_EQ(face_first_points(dir.filePath("source.obj")), std::vector<int>{0});  // Label's face
    EXPECT_EQ(face_first_points(dir.filePath("extras.obj")), std::vector<int>{1});  // Cap's face
    const ObjMesh extras = read_obj_file(dir.filePath("extras.obj"));
    // All four points stay although Cap's face uses three. That way "f 2 4 3" can be carried over
    // without renumbering.
    EXPECT_EQ(extras.points.size(), 4u);
    // Label's face and group line are gone, but its usemtl line remains, as do the header, the
    // points and the normals.
    EXPECT_EQ(test::read_file(dir.filePath("extras.obj")),
              "mtllib parts.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvn 0 0 1\nusemtl paper\n"
              "g Cap\nusemtl cap\nf 2 4 3\n");
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "  \xE2\x86\x92 extras.obj written (1 extra group(s): ['Cap'])"),
              messages.end());
    EXPECT_NE(
        std::find(messages.begin(), messages.end(), "  \xE2\x86\x92 extras_geo.usda (clean Mesh, no Points)"),
        messages.end());
    EXPECT_SOUND_USDA(test::read_file(dir.filePath("source_geo.usda")));
    EXPECT_SOUND_USDA(test::read_file(dir.filePath("extras_geo.usda")));
    // The job brought no mesh of its own, so this one face can only come from the file just
    // written.
    EXPECT_EQ(g.scene_mesh.face_vertex_counts.size(), 1u);  // read back from source.obj
}

TEST(GeometryWriters, NoSelectedGroupMakesTheWholeModelTheLabel) {
    // Every face in source.obj and no extras file, whichever way source.obj is made; otherwise every
    // host imports the model twice.
    QTemporaryDir dir;
    const QString model = test::write_text_file(dir, "parts.obj", THREE_GROUPS);
    for (const char* mode : {"Original", "Custom"}) {
        // A fresh folder for each mode, so an extras file left by the first could not affect the
        // second.
        QTemporaryDir scene;
        SceneGeometryJob job;
        job.obj_path = model;
        job.uv_source_mode = mode;
        // Set in both modes, so the mode alone decides whether the projection is used.
        job.projection_params = parse_json(R"({"type": "Planar", "axis": "+Z"})");
        std::vector<std::string> messages;
        const SceneGeometry g =
            write_scene_geometry(job, scene.path(), [&](const std::string& m) { messages.push_back(m); });
        EXPECT_TRUE(g.extra_groups.empty()) << mode;
        EXPECT_EQ(face_first_points(QDir(scene.path()).filePath("source.obj")), (std::vector<int>{0, 1, 3}))
            << mode;
        for (const char* name : {"extras.obj", "extras_geo.usda"})
            EXPECT_FALSE(QFileInfo::exists(QDir(scene.path()).filePath(name))) << mode << " " << name;
        for (const std::string& m : messages) EXPECT_EQ(m.find("extras"), std::string::npos) << m;
        EXPECT_EQ(g.scene_mesh.face_vertex_counts.size(), 3u) << mode;
    }
}

TEST(GeometryWriters, ModelWithoutGroupsAndDefaultSelected) {
    QTemporaryDir dir;
    const QString model = test::write_text_file(dir, "box.obj", test::box_obj_text(1, 2, 3));
    SceneGeometryJob job;
    job.obj_path = model;
    job.selected_groups = {"Default"};
    // The test does not create the scene folder; the writer has to.
    const SceneGeometry g = write_scene_geometry(job, dir.filePath("scene"), [](const std::string&) {});
    EXPECT_TRUE(g.extra_groups.empty());
    // A plain copy keeps the model byte for byte.
    EXPECT_EQ(test::read_file(dir.filePath("scene/source.obj")), test::read_file(model));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("scene/extras.obj")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("scene/source_geo.usda")));
}

TEST(GeometryWriters, SourceChoices) {
    QTemporaryDir dir;
    const QString model = test::write_text_file(dir, "parts.obj", THREE_GROUPS);
    QFile::setPermissions(model, QFile::ReadOwner | QFile::WriteOwner);
    // A date well in the past, so a copy that took the current time would stand out.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1500000000);
    {
        QFile f(model);
        // Qt can set a file time only on an open file. The enclosing block closes it again before
        // the model is copied.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    struct Case {
        const char* what;
        std::string type;
        std::string mode;
        bool params;
        // The job's mesh is resized to this many points, while its faces still refer to points 0
        // to 3.
        size_t mesh_points;
        std::vector<const char*> messages;
        // The first text of source.obj gives away its origin: "mtllib" comes from the model file,
        // "# source.obj" from the mesh writer.
        const char* source_starts;
    };
    // Both unwrap cases spell the type in mixed case, so it is matched without regard to case. The
    // second also has mode "Original" and no parameters, which shows that unwrap is decided before
    // the mode is looked at.
    const Case cases[] = {
        {"unwrap with too small a mesh falls back to a plain copy",
         "Unwrap_uv",
         "Custom",
         true,
         2,
         {"Baking Unwrap UV mapping into source.obj...",
          "  [WARN] Failed to write Unwrap UVs, falling back to copy"},
         "mtllib parts.mtl\n"},
        {"unwrap with a mesh",
         "unwrap_UV",
         "Original",
         false,
         4,
         {"Baking Unwrap UV mapping into source.obj...",
          "  \xE2\x86\x92 source.obj written with 4 Unwrap UVs"},
         "# source.obj"},
        {"custom projection bakes",
         "Planar",
         "Custom",
         true,
         0,
         {"Baking Custom UV Projection into source.obj..."},
         "mtllib parts.mtl\n"},
        {"original mode copies", "Planar", "Original", true, 0, {}, "mtllib parts.mtl\n"},
    };
    for (const Case& c : cases) {
        QTemporaryDir scene;
        SceneGeometryJob job;
        job.obj_path = model;
        job.projection_type = c.type;
        job.uv_source_mode = c.mode;
        if (c.params) job.projection_params = parse_json(R"({"type": "Planar", "axis": "+Z"})");
        job.mesh = two_triangles();
        // With 2 points the faces point past the end and the mesh cannot be written. With 0 points
        // the output has to come from the model file.
        job.mesh.points.resize(c.mesh_points);
        job.mesh.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        std::vector<std::string> messages;
        write_scene_geometry(job, scene.path(), [&](const std::string& m) { messages.push_back(m); });
        for (const char* m : c.messages)
            EXPECT_NE(std::find(messages.begin(), messages.end(), m), messages.end()) << c.what << ": " << m;
        const std::string source = test::read_file(QDir(scene.path()).filePath("source.obj"));
        // A backward search limited to position 0 makes this a prefix check.
        EXPECT_EQ(source.rfind(c.source_starts, 0), 0u) << c.what << "\n" << source;
        EXPECT_SOUND_USDA(test::read_file(QDir(scene.path()).filePath("source_geo.usda")));
        // The plain copy is the one case where both the text and the modification time must
        // survive.
        if (c.mode == "Original" && c.type == "Planar") {
            EXPECT_EQ(source, THREE_GROUPS) << c.what;
            EXPECT_EQ(QFileInfo(QDir(scene.path()).filePath("source.obj")).lastModified(), old) << c.what;
        }
    }
}

TEST(GeometryWriters, FailedGeometryLayerIsReported) {
    QTemporaryDir dir;
    // Two points and no face: source.obj can be copied, but there is no mesh in it to make a USD
    // layer from.
    const QString model = test::write_text_file(dir, "points.obj", "v 0 0 0\nv 1 0 0\n");
    SceneGeometryJob job;
    job.obj_path = model;
    job.mesh = two_triangles();
    std::vector<std::string> messages;
    const SceneGeometry g = write_scene_geometry(job, dir.filePath("scene"),
                                                 [&](const std::string& m) { messages.push_back(m); });
    // Comparing the whole list also rules out further messages.
    EXPECT_EQ(messages, std::vector<std::string>{"  [WARN] Failed to write source_geo.usda"});
    EXPECT_EQ(g.scene_mesh.points.size(), 4u);  // the job's mesh, since the file gives none

    // No model at all: nothing written.
    SceneGeometryJob none;
    // With an empty model path and an empty mesh the call returns an empty scene mesh and does not
    // throw.
    const SceneGeometry empty = write_scene_geometry(none, dir.filePath("empty"), [](const std::string&) {});
    EXPECT_TRUE(empty.scene_mesh.points.empty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("empty/source.obj")));
}
