/*
 * Checks by worked examples how 3D points become UVs, from the formula for one point up to the
 * lists for a whole mesh. UvProjection is built from ProjectionParams and bounds and then called
 * with a point; project_point_uvs gives one UV a point, project_corner_uvs one a corner, with
 * front-only culling for Planar. The face normal and the facing test are checked separately before
 * the culled lists. The remaining tests hold the rules for reading type and axis texts and for
 * taking a record from JSON and back.
 */
#include "core/geometry/projection_uv.h"
#include "core/base/json_io.h"
#include "core/image/export_resolution.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brelvik;

namespace {

// Front-only is turned off because a new ProjectionParams has it on; the culling test switches it
// back on.
ProjectionParams params(const std::string& type, const std::string& axis) {
    ProjectionParams p;
    p.type = type;
    p.axis = axis;
    p.planar_front_only = false;
    return p;
}

}  // namespace

TEST(ProjectionUv, FormulaExamples) {
    struct Case {
        const char* what;
        ProjectionParams params;
        Bounds3 bounds;
        Vec3 point;
        Vec2 uv;
    };
    // In the first case u starts as (0.5 + 1) / 2 = 0.75, becomes 1.0 when doubled about the
    // centre 0.5, and is 0.9 once offset_x is subtracted.
    ProjectionParams scaled = params("Planar", "+Z");
    scaled.scale_u = 2.0;
    scaled.offset_x = 0.1;
    ProjectionParams rotated = params("Planar", "+Z");
    // A quarter turn about the centre (0.5, 0.5) takes (1, 0.5) to (0.5, 1).
    rotated.rotation = 90.0;
    ProjectionParams rotated_cyl = params("Cylindrical", "+Y");
    rotated_cyl.rotation = 90.0;  // ignored outside Planar
    const Bounds3 unit{{0, 0, 0}, {1, 1, 1}};
    const Bounds3 cyl{{-1, 0, -1}, {1, 2, 1}};
    // Cylindrical u is the angle around the axis: +z gives 0.5, +x 0.75, -x 0.25, and -z lies on
    // the seam, where 1.0 is expected and not 0. Its v is the height within the bounds. Spherical
    // v is measured from the origin, not from the centre of the bounds at y = 1, which is why the
    // equator case has y = 0.
    const Case cases[] = {
        {"planar +Z scale and offset", scaled, {{-1, 0, 0}, {1, 2, 0}}, {0.5, 1.5, 0}, {0.9, 0.75}},
        {"planar +X lays z on u, y on v",
         params("Planar", "+X"),
         {{0, 0, 0}, {1, 2, 4}},
         {0.3, 1, 1},
         {0.25, 0.5}},
        {"planar -X equals +X", params("Planar", "-X"), {{0, 0, 0}, {1, 2, 4}}, {0.3, 1, 1}, {0.25, 0.5}},
        {"planar +Y lays x on u, z on v",
         params("Planar", "+Y"),
         {{0, 0, 0}, {2, 1, 4}},
         {0.5, 9, 3},
         {0.25, 0.75}},
        {"planar rotation 90", rotated, unit, {1, 0.5, 0}, {0.5, 1.0}},
        {"cylindrical +Y front", params("Cylindrical", "+Y"), cyl, {0, 1, 1}, {0.5, 0.5}},
        {"cylindrical +Y right", params("Cylindrical", "+Y"), cyl, {1, 0, 0}, {0.75, 0.0}},
        {"cylindrical +Y left", params("Cylindrical", "+Y"), cyl, {-1, 2, 0}, {0.25, 1.0}},
        {"cylindrical +Y seam", params("Cylindrical", "+Y"), cyl, {0, 1, -1}, {1.0, 0.5}},
        {"cylindrical ignores rotation", rotated_cyl, cyl, {1, 0, 0}, {0.75, 0.0}},
        {"cylindrical +Z wraps x/y",
         params("Cylindrical", "+Z"),
         {{-1, -1, 0}, {1, 1, 4}},
         {1, 0, 1},
         {0.75, 0.25}},
        {"spherical +Y north pole", params("Spherical", "+Y"), cyl, {0, 1, 0}, {0.5, 1.0}},
        {"spherical +Y south pole", params("Spherical", "+Y"), cyl, {0, -1, 0}, {0.5, 0.0}},
        {"spherical +Y equator", params("Spherical", "+Y"), cyl, {0, 0, 1}, {0.5, 0.5}},
        {"spherical origin", params("Spherical", "+Y"), cyl, {0, 0, 0}, {0.5, 1.0}},
        {"flat range divides by one",
         params("Planar", "+Z"),
         {{-1, 3, 0}, {1, 3, 0}},
         {0.5, 3, 0},
         {0.75, 0.0}},
        {"unknown type", params("Unwrap_uv", "+Z"), unit, {0.5, 0.5, 0.5}, {0.0, 0.0}},
        {"type names are case-sensitive", params("planar", "+Z"), unit, {0.5, 0.5, 0.5}, {0.0, 0.0}},
    };
    // The origin has no direction and a flat range has no size, yet both must give finite UVs.
    // With y fixed at 3 the range is taken as 1, so v is (3 - 3) / 1 = 0.
    for (const Case& c : cases) {
        const Vec2 uv = UvProjection(c.params, c.bounds)(c.point);
        EXPECT_NEAR(uv.u, c.uv.u, 1e-12) << c.what;
        EXPECT_NEAR(uv.v, c.uv.v, 1e-12) << c.what;
    }
}

TEST(ProjectionUv, RecordReadersAndWriters) {
    const ProjectionParams empty = ProjectionParams::from_json(Json::object());
    EXPECT_EQ(empty.type, "Planar");
    EXPECT_EQ(empty.axis, "+Z");
    EXPECT_EQ(empty.scale_u, 1.0);
    EXPECT_FALSE(empty.planar_front_only);  // a missing key means no culling
    // The member default is the opposite of what a record without the key gives, so a new object
    // and one read from an empty record are not interchangeable.
    EXPECT_TRUE(ProjectionParams{}.planar_front_only);

    const Json stored = parse_json(
        R"({"type": "Cylindrical", "axis": "-Y", "scale_u": 2, "scale_v": 0.5, "offset_x": -1.5,
            "offset_y": 0.25, "rotation": 30.0, "planar_front_only": true})");
    const ProjectionParams p = ProjectionParams::from_json(stored);
    EXPECT_EQ(p.kind(), ProjectionKind::Cylindrical);
    EXPECT_EQ(p.scale_u, 2.0);
    EXPECT_FALSE(p.culls_faces());  // only Planar culls
    // The stored 2 comes back as 2.0, and the front-only flag is written back as true although it
    // has no effect for this type.
    EXPECT_EQ(write_json(p.to_json()),
              R"({"type": "Cylindrical", "axis": "-Y", "scale_u": 2.0, "scale_v": 0.5, "offset_x": -1.5, )"
              R"("offset_y": 0.25, "rotation": 30.0, "planar_front_only": true})");
    EXPECT_EQ(
        ProjectionParams::from_json(parse_json(R"({"type": "Planar front", "planar_front_only": true})"))
            .kind(),
        ProjectionKind::Planar);
}

// The projection maths and the textures read the same type text by two rules; neither may drift
// into the other.
TEST(ProjectionUv, CylindricalRulesOfTheMathsAndOfTheTextures) {
    struct Case {
        const char* type;
        bool maths, texture;
    };
    // The maths wants a text that begins with "Cylindrical" in just this case; the textures want
    // the whole word, whatever its case. So "cylindrical" and "Cylindrical wrap" get opposite
    // answers.
    const Case cases[] = {
        {"Cylindrical", true, true},       {"cylindrical", false, true}, {"CYLINDRICAL", false, true},
        {"Cylindrical wrap", true, false}, {"Planar", false, false},     {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(projection_maths_is_cylindrical(c.type), c.maths);
        EXPECT_EQ(texture_is_cylindrical(c.type), c.texture);
        ProjectionParams p;
        p.type = c.type;
        EXPECT_EQ(p.kind() == ProjectionKind::Cylindrical, c.maths);
    }
}

TEST(ProjectionUv, AxisTexts) {
    struct Case {
        const char* axis;
        Vec3 dir;
        std::pair<int, int> plane;
    };
    // The pair names the components for u and v, with 0, 1, 2 for x, y, z: the X axis gives {2,
    // 1}, so z goes to u and y to v. The sign turns the direction but not the plane. Outer spaces
    // and case are ignored, and a text that names no axis counts as +Z.
    const Case cases[] = {
        {"+X", {1, 0, 0}, {2, 1}},  {" -x ", {-1, 0, 0}, {2, 1}}, {"+Y", {0, 1, 0}, {0, 2}},
        {"-Y", {0, -1, 0}, {0, 2}}, {"-Z", {0, 0, -1}, {0, 1}},   {"", {0, 0, 1}, {0, 1}},
        {"up", {0, 0, 1}, {0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(axis_direction(c.axis), c.dir) << c.axis;
        EXPECT_EQ(planar_uv_plane_indices(c.axis), c.plane) << c.axis;
    }
}

TEST(ProjectionUv, FrontFaceTest) {
    // The y part gives the normal length 1, so its z part is the value compared: 0.01 still counts
    // as facing the axis, 0.009 does not.
    EXPECT_TRUE(face_points_toward_axis(Vec3{0, -std::sqrt(1 - 0.01 * 0.01), 0.01}, "+Z"));
    EXPECT_FALSE(face_points_toward_axis(Vec3{0, -std::sqrt(1 - 0.009 * 0.009), 0.009}, "+Z"));
    EXPECT_FALSE(face_points_toward_axis(Vec3{1, 0, 0}, "+Z"));
    // A face without a normal counts as facing, which keeps degenerate faces from being culled.
    EXPECT_TRUE(face_points_toward_axis(std::nullopt, "+Z"));
    EXPECT_TRUE(face_points_toward_axis(Vec3{-1, 0, 0}, "-X"));
    EXPECT_FALSE(face_points_toward_axis(Vec3{-1, 0, 0}, "+X"));

    const std::vector<Vec3> pts = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}};
    EXPECT_FALSE(face_geometric_normal(pts, std::vector<int>{0, 1}));     // two corners
    EXPECT_FALSE(face_geometric_normal(pts, std::vector<int>{0, 1, 2}));  // collinear
    EXPECT_EQ(*face_geometric_normal(pts, std::vector<int>{0, 1, 3}), (Vec3{0, 0, 1}));
}

TEST(ProjectionUv, FrontOnlyPlanarCullsPerCorner) {
    // Faces tilted so that their unit normal's z part is just above and just below the threshold,
    // a two-corner face, a collinear face, and a back face.
    const double a = 0.0101, b = 0.009;
    // Points 0 and 1 run along x, so a third point (0, a, -sqrt(1 - a * a)) gives a unit normal
    // whose z part is a itself.
    const std::vector<Vec3> pts = {
        {0, 0, 0}, {1, 0, 0}, {0, a, -std::sqrt(1 - a * a)}, {0, b, -std::sqrt(1 - b * b)},
        {2, 0, 0}, {0, 1, 0}};
    const std::vector<int> counts = {3, 3, 2, 3, 3};
    // The five faces own corners 0-2, 3-5, 6-7, 8-10 and 11-13. The last runs through points 0, 5,
    // 1, clockwise as seen from +z, which makes it the back face.
    const std::vector<int> idx = {0, 1, 2, 0, 1, 3, 0, 1, 0, 1, 4, 0, 5, 1};
    ProjectionParams p = params("Planar", "+Z");
    p.planar_front_only = true;
    const Bounds3 bounds{{0, -1, -1}, {2, 1, 0}};
    const std::vector<Vec2> uv = project_corner_uvs(pts, counts, idx, bounds, p);
    ASSERT_EQ(uv.size(), idx.size());
    const bool culled[] = {false, false, false, true,  true, true, false,
                           false, false, false, false, true, true, true};
    for (size_t k = 0; k < uv.size(); ++k) EXPECT_EQ(uv[k] == CULLED_PLANAR_UV, culled[k]) << "corner " << k;

    // The same faces facing -Z: only the back face survives.
    p.axis = "-Z";
    const std::vector<Vec2> back = project_corner_uvs(pts, counts, idx, bounds, p);
    // Corner 11 opens the back face and corner 0 the face tilted slightly toward +Z, so the two
    // swap roles.
    EXPECT_NE(back[11], CULLED_PLANAR_UV);
    EXPECT_EQ(back[0], CULLED_PLANAR_UV);

    // Without front-only nothing is culled.
    p.planar_front_only = false;
    for (const Vec2& v : project_corner_uvs(pts, counts, idx, bounds, p)) EXPECT_NE(v, CULLED_PLANAR_UV);
}

TEST(ProjectionUv, PointUvsAreOnePerPoint) {
    const std::vector<Vec3> pts = {{0, 0, 0}, {2, 4, 0}, {1, 1, 0}};
    // The list has points, so there are bounds to dereference. They span 0 to 2 and 0 to 4, which
    // puts point (1, 1) at 1 / 2 = 0.5 and 1 / 4 = 0.25.
    const std::vector<Vec2> uv = project_point_uvs(pts, *bounds_of(pts), params("Planar", "+Z"));
    ASSERT_EQ(uv.size(), 3u);
    EXPECT_EQ(uv[1], (Vec2{1.0, 1.0}));
    EXPECT_EQ(uv[2], (Vec2{0.5, 0.25}));
}
