/*
 * Checks how a view's UVs change when a projection is applied, and how a scale is fitted to the
 * model's bounds and the texture's size. Each edge case loads a model into a fresh MeshState, runs
 * one or more steps, and then looks at the flat UV lists of the state, the st values on the
 * stage's meshes, or both. Earlier steps in a case put other UVs in place, so that the last step
 * has something to replace, restore or keep.
 */
#include "core/geometry/mesh_projection.h"

#include "support/mesh_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

using namespace brelvik;

namespace {

// Meshes A (a quad at z = 0 with its own indexed UVs) and B (a triangle at z = 2).
const char* A_B_USDA = R"(#usda 1.0
def Xform "World"
{
    def Mesh "A"
    {
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
        point3f[] points = [(0, 0, 0), (2, 0, 0), (2, 1, 0), (0, 1, 0)]
        texCoord2f[] primvars:st = [(0.1, 0.1), (0.9, 0.1), (0.9, 0.9), (0.1, 0.9)] ( interpolation = "faceVarying" )
        int[] primvars:st:indices = [0, 1, 2, 3]
    }
    def Mesh "B"
    {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 2), (1, 0, 2), (0, 1, 2)]
        texCoord2f[] primvars:st = [(0.5, 0.5)] ( interpolation = "faceVarying" )
        int[] primvars:st:indices = [0, 0, 0]
    }
}
)";

// A triangle whose three corners carry their own UVs.
const char* UV_OBJ = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.2 0.3\nvt 0.4 0.5\nvt 0.6 0.7\nf 1/1 2/2 3/3\n";

// As UV indices, this list gives each corner an entry of its own: iota(4) is 0, 1, 2, 3.
std::vector<int> iota(int n) {
    std::vector<int> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), 0);
    return v;
}

// The reset record has front-only switched on, so a plain projection over the whole model must
// switch it off explicitly.
Json planar(bool front_only) {
    Json p = reset_projection_params();
    p["planar_front_only"] = front_only;
    return p;
}

// Everything but type and axis comes from the reset record, including planar_front_only, which
// stays true here.
Json with_type(const std::string& type, const std::string& axis = "+Z") {
    Json p = reset_projection_params();
    p["type"] = type;
    p["axis"] = axis;
    return p;
}

// Fitting is tested from bounds and a last record alone, so these states have no model loaded.
MeshState bounded(Bounds3 b, const Json& last) {
    MeshState s;
    s.mesh_bounds = b;
    s.last_projection_params = last;
    return s;
}

}  // namespace

// The view's projection step, case by case: which UVs the lists and the stage hold afterwards.
TEST(MeshProjection, EdgeCases) {
    QTemporaryDir dir;
    const QString box = test::write_text_file(dir, "box.obj", test::box_obj_text(2, 2, 2));
    const QString own = test::write_text_file(dir, "own.obj", UV_OBJ);
    const QString ab = test::write_text_file(dir, "ab.usda", A_B_USDA);
    // Passing these rectangles to load_usd is what gives the box its unwrap UVs. The cases that
    // load the same box without them depend on there being none.
    const std::vector<QRectF> faces = {
        {0.0, 0.4, 0.2, 0.1}, {0.2, 0.4, 0.1, 0.1}, {0.3, 0.4, 0.2, 0.1}, {0.5, 0.4, 0.1, 0.1}};

    struct Case {
        const char* what;
        std::function<void(MeshState&)> run;
        std::function<void(const MeshState&)> check;
    };
    // Shared by the cases through reference capture. Each case whose check reads it fills it in
    // its own run, so no case depends on the one before it.
    std::vector<Vec2f> before;
    const Case cases[] = {
        {"Unwrap_uv with box-unwrap UVs shows them",
         [&](MeshState& s) {
             ASSERT_TRUE(load_usd(s, box, std::nullopt, faces).loaded);
             apply_projection(s, planar(false));  // something else first
             apply_projection(s, with_type("Unwrap_uv"));
         },
         [&](const MeshState& s) {
             ASSERT_TRUE(s._unwrap_uvs);
             EXPECT_EQ(s.mesh_uvs, *s._unwrap_uvs);
             EXPECT_EQ(s.mesh_uv_indices, s._unwrap_uv_indices);
             // The stage has to receive the same UVs as the lists, stored per face corner with
             // their indices.
             EXPECT_EQ(s.usd_stage->meshes[0].st_interpolation, "faceVarying");
             EXPECT_EQ(s.usd_stage->meshes[0].st_indices, *s._unwrap_uv_indices);
         }},
        {"Unwrap_uv without box-unwrap UVs shows the model's own",
         [&](MeshState& s) {
             ASSERT_TRUE(load_usd(s, own, std::nullopt).loaded);
             apply_projection(s, planar(false));
             apply_projection(s, with_type("Unwrap_uv"));
         },
         [&](const MeshState& s) {
             // These are the vt values of the file, so the planar UVs from the step before have
             // been replaced.
             EXPECT_EQ(s.mesh_uvs, (std::vector<Vec2f>{{0.2f, 0.3f}, {0.4f, 0.5f}, {0.6f, 0.7f}}));
             EXPECT_EQ(s.mesh_uv_indices, iota(3));
         }},
        {"Unwrap_uv without any own UVs keeps the current ones",
         [&](MeshState& s) {
             ASSERT_TRUE(load_usd(s, box, std::nullopt).loaded);
             apply_projection(s, planar(false));
             before = s.mesh_uvs;
             apply_projection(s, with_type("Unwrap_uv"));
         },
         [&](const MeshState& s) {
             // With nothing to switch to, the planar UVs stay, yet the requested type is still
             // recorded as the last projection.
             EXPECT_EQ(s.mesh_uvs, before);
             EXPECT_EQ(s.last_projection_params["type"], "Unwrap_uv");
         }},
        {"Original, Custom, Original shows the file's UVs both times",
         [&](MeshState& s) {
             ASSERT_TRUE(load_usd(s, own, std::nullopt).loaded);
             // In this mode the parameters have no effect on the UVs: the file's own are shown for
             // any record, here once with front-only off and at the end with it on.
             s.uv_source_mode = "Original";
             apply_projection(s, planar(false));
             EXPECT_EQ(s.mesh_uvs, s.original_uvs);
             s.uv_source_mode = "Custom";
             apply_projection(s, planar(false));
             // The planar step gives other UVs than the file, which proves that the last step
             // really restores them and does not merely leave them in place.
             EXPECT_NE(s.mesh_uvs, s.original_uvs);
             s.uv_source_mode = "Original";
             apply_projection(s, planar(true));
         },
         [&](const MeshState& s) {
             EXPECT_EQ(s.mesh_uvs, (std::vector<Vec2f>{{0.2f, 0.3f}, {0.4f, 0.5f}, {0.6f, 0.7f}}));
             EXPECT_EQ(s.usd_stage->meshes[0].st.size(), 3u);
         }},
        {"a computed projection on A and B with [A] selected changes A only",
         [&](MeshState& s) {
             // Selecting A limits the flat lists to its 4 points, while the stage still holds both
             // meshes. That makes it possible to check that B was left alone.
             ASSERT_TRUE(load_usd(s, ab, GroupList{"A"}).loaded);
             apply_projection(s, planar(false));
         },
         [&](const MeshState& s) {
             const UsdMesh& a = s.usd_stage->meshes[0];
             const UsdMesh& b = s.usd_stage->meshes[1];
             EXPECT_EQ(a.st_interpolation, "vertex");
             // A spans 2 in x and 1 in y, and its range is mapped to the unit square: the point
             // (2, 1, 0) gives u = 2 / 2 = 1 and v = 1 / 1 = 1. There is one UV per point, so the
             // interpolation is "vertex".
             EXPECT_EQ(a.st, (std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
             EXPECT_EQ(b.st, std::vector<Vec2>{(Vec2{0.5, 0.5})});
             EXPECT_EQ(b.st_indices, (std::vector<int>{0, 0, 0}));
             EXPECT_EQ(s.mesh_points.size(), 4u);  // only A
             EXPECT_EQ(s.mesh_uvs.size(), 4u);
         }},
        {"restored UVs of A and B give each prim its own share",
         [&](MeshState& s) {
             ASSERT_TRUE(load_usd(s, ab, std::nullopt).loaded);
             apply_projection(s, planar(false));
             s.uv_source_mode = "Original";
             apply_projection(s, planar(false));
         },
         [&](const MeshState& s) {
             const UsdMesh& a = s.usd_stage->meshes[0];
             const UsdMesh& b = s.usd_stage->meshes[1];
             EXPECT_EQ(a.st_interpolation, "faceVarying");
             EXPECT_EQ(a.st.size(), 4u);
             // Each mesh's indices count from its own first UV. B must therefore end with a single
             // UV and the indices 0, 0, 0, not with positions in a list shared with A.
             EXPECT_EQ(a.st_indices, iota(4));
             // The file's UVs pass through float lists, and 0.9 has no exact float value, so the
             // comparison needs a tolerance.
             EXPECT_NEAR(a.st[1].u, 0.9, 1e-6);
             EXPECT_EQ(b.st.size(), 1u);
             EXPECT_EQ(b.st_indices, (std::vector<int>{0, 0, 0}));
             EXPECT_NEAR(b.st[0].u, 0.5, 1e-6);
         }},
        {"front-only \"+Z\" on a cube: the front gets the label, the rest the culled UV",
         [&](MeshState& s) {
             ASSERT_TRUE(load_usd(s, box, std::nullopt).loaded);
             apply_projection(s, planar(false));
             apply_projection(s, planar(true));
         },
         [&](const MeshState& s) {
             // The box has 8 points but 24 corners. A point on the front is shared with side
             // faces, and it needs the label's UV on one and the culled UV on the others, so
             // front-only projection stores one UV per corner.
             ASSERT_EQ(s.mesh_uvs.size(), 24u);
             EXPECT_EQ(s.mesh_uv_indices, iota(24));
             // The first four corners belong to the front face, which fills the whole unit square.
             // The culled UV of the other 20 lies just outside that square.
             EXPECT_EQ((std::vector<Vec2f>(s.mesh_uvs.begin(), s.mesh_uvs.begin() + 4)),
                       (std::vector<Vec2f>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
             for (size_t k = 4; k < 24; ++k) EXPECT_EQ(s.mesh_uvs[k], (Vec2f{-0.01f, -0.01f})) << k;
         }},
        {"a spherical record projects; an unknown type gives (0, 0)",
         [&](MeshState& s) {
             ASSERT_TRUE(load_usd(s, box, std::nullopt).loaded);
             apply_projection(s, with_type("Spherical", "+Y"));
             before = s.mesh_uvs;
             apply_projection(s, with_type("Conical"));
         },
         [&](const MeshState& s) {
             // A projection without culling gives one UV per point, 8 for the box. The unknown
             // type keeps that count and sets each of them to zero.
             EXPECT_EQ(before.size(), 8u);
             EXPECT_NE(before[0], (Vec2f{0, 0}));
             EXPECT_EQ(s.mesh_uvs, std::vector<Vec2f>(8, Vec2f{0, 0}));
         }},
        {"without a stage only the record is kept",
         [&](MeshState& s) {
             // The default cube is built straight into the lists and has no stage, unlike the
             // models that load_usd reads.
             create_default_cube(s);
             before = s.mesh_uvs;
             apply_projection(s, with_type("Cylindrical", "+Y"));
         },
         [&](const MeshState& s) {
             EXPECT_EQ(s.mesh_uvs, before);
             EXPECT_EQ(s.last_projection_params["type"], "Cylindrical");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeshState s;
        // A failed ASSERT inside run ends only that lambda, so check is still called afterwards.
        c.run(s);
        c.check(s);
    }
}

TEST(MeshProjection, AStepKeepsTheGeometryRevision) {
    QTemporaryDir dir;
    MeshState s;
    ASSERT_TRUE(
        load_usd(s, test::write_text_file(dir, "box.obj", test::box_obj_text(1, 2, 3)), std::nullopt).loaded);
    // Two counters are kept apart: a projection step changes only mesh_revision, while loading
    // another model changes geometry_revision as well. Whatever depends on the shape alone can
    // thus be kept across UV changes.
    const uint64_t geometry = s.geometry_revision, shown = s.mesh_revision;
    Json p = planar(false);
    p["scale_u"] = 2.0;
    apply_projection(s, p);
    EXPECT_EQ(s.geometry_revision, geometry);
    EXPECT_NE(s.mesh_revision, shown);
    load_usd(s, test::write_text_file(dir, "other.obj", test::box_obj_text(2, 2, 2)), std::nullopt);
    EXPECT_NE(s.geometry_revision, geometry);
}

TEST(MeshProjection, ResetAndFitRecords) {
    EXPECT_EQ(reset_projection_params(), (Json{{"type", "Planar"},
                                               {"axis", "+Z"},
                                               {"scale_u", 1.0},
                                               {"scale_v", 1.0},
                                               {"offset_x", 0.0},
                                               {"offset_y", 0.0},
                                               {"rotation", 0.0},
                                               {"planar_front_only", true}}));

    struct Case {
        const char* what;
        Bounds3 bounds;
        Json last;
        std::optional<QSize> texture;
        double scale_u;
    };
    // Offsets, rotation and scale_v are set to unusual values here so that the fit has something
    // to reset.
    Json moved = with_type("Planar");
    moved["offset_x"] = 0.3;
    moved["rotation"] = 45.0;
    moved["scale_v"] = 3.0;
    // scale_u is the surface's width over its height, divided by the texture's width over its
    // height, and rounded to three decimals. The first case gives (2 / 4) / (1000 / 500) = 0.25. A
    // cylinder's width is its circumference, so pi * 2 / 10 = 0.6283 becomes 0.628. In the last
    // case 0.001 / 4 = 0.00025 rounds to 0, and a scale of 0 is replaced by 1.0.
    const Case cases[] = {
        {"Planar +Z, 2 wide and 4 high, a 1000 x 500 texture",
         {{0, 0, 0}, {2, 4, 1}},
         moved,
         QSize(1000, 500),
         0.25},
        {"Cylindrical +Y, height 10, diameter 2, square",
         {{-1, 0, -1}, {1, 10, 1}},
         with_type("Cylindrical", "+Y"),
         QSize(64, 64),
         0.628},
        {"nothing uploaded counts as square", {{0, 0, 0}, {3, 1, 1}}, with_type("Planar"), std::nullopt, 3.0},
        {"a flat model: a range of 0 counts as 1",
         {{0, 0, 0}, {0, 2, 0}},
         with_type("Planar"),
         QSize(1, 1),
         0.5},
        {"Spherical: pi d over pi d / 2",
         {{-1, -1, -1}, {1, 1, 1}},
         with_type("Spherical", "+Y"),
         QSize(2, 1),
         1.0},
        {"a height of 0 counts as 1", {{0, 0, 0}, {1, 1, 1}}, with_type("Planar"), QSize(3, 0), 0.333},
        {"a scale that rounds to 0 becomes 1.0",
         {{0, 0, 0}, {0.001, 1, 1}},
         with_type("Planar"),
         QSize(4, 1),
         1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Json> fit = fitted_projection_params(bounded(c.bounds, c.last), c.texture);
        ASSERT_TRUE(fit);
        EXPECT_DOUBLE_EQ((*fit)["scale_u"].get<double>(), c.scale_u);
        // Only the u scale is fitted; v goes back to 1, so the whole correction for the
        // proportions sits in scale_u.
        EXPECT_EQ((*fit)["scale_v"], 1.0);
        EXPECT_EQ((*fit)["offset_x"], 0.0);
        EXPECT_EQ((*fit)["offset_y"], 0.0);
        EXPECT_EQ((*fit)["rotation"], 0.0);
        EXPECT_EQ((*fit)["type"], c.last["type"]);  // the rest of the last record stays
        EXPECT_EQ((*fit)["axis"], c.last["axis"]);
    }
    // A state that was given neither bounds nor a last record yields no fit at all, even with a
    // valid texture size.
    EXPECT_FALSE(fitted_projection_params(MeshState{}, QSize(1, 1)));
}
