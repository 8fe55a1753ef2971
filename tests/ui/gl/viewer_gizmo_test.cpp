// The projection gizmo without a display: the frame each record draws over the bounds, its
// agreement with the projection on the model, the handle pick on screen and the drag steps.
#include "ui/gl/viewer_gizmo.h"

#include "core/geometry/projection_uv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace brelvik;

namespace {

const Bounds3 BOUNDS{{-1, 0, 0}, {1, 2, 1}};

Json record(std::initializer_list<std::pair<const char*, Json>> keys) {
    Json r = Json::object();
    for (const auto& [k, v] : keys) r[k] = v;
    return r;
}

void expect_point(const Vec3& got, const Vec3& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-9) << what;
    EXPECT_NEAR(got.y, want.y, 1e-9) << what;
    EXPECT_NEAR(got.z, want.z, 1e-9) << what;
}

}  // namespace

TEST(GizmoFrame, PlanarCornersOnTheBounds) {
    struct Case {
        const char* name;
        Json rec;
        Vec3 front[4];
        double back_w;  // the back corners' coordinate along w
        int w;
        Vec3 center;
    };
    const Case cases[] = {
        {"+Z default",
         record({{"type", "Planar"}, {"axis", "+Z"}}),
         {{-1, 0, 0}, {1, 0, 0}, {1, 2, 0}, {-1, 2, 0}},
         1,
         2,
         {0, 1, 0.5}},
        {"+X: z along u, y along v",
         record({{"type", "Planar"}, {"axis", "+X"}}),
         {{-1, 0, 0}, {-1, 0, 1}, {-1, 2, 1}, {-1, 2, 0}},
         1,
         0,
         {0, 1, 0.5}},
        {"-y: x along u, z along v",
         record({{"axis", "-y"}}),
         {{-1, 0, 0}, {1, 0, 0}, {1, 0, 1}, {-1, 0, 1}},
         2,
         1,
         {0, 1, 0.5}},
        {"scale_u 2: half the width about the centre",
         record({{"scale_u", 2.0}}),
         {{-0.5, 0, 0}, {0.5, 0, 0}, {0.5, 2, 0}, {-0.5, 2, 0}},
         1,
         2,
         {0, 1, 0.5}},
        {"offset_x 0.25: the label centre at un 0.75",
         record({{"offset_x", 0.25}}),
         {{-0.5, 0, 0}, {1.5, 0, 0}, {1.5, 2, 0}, {-0.5, 2, 0}},
         1,
         2,
         {0.5, 1, 0.5}},
        {"scale 0 drawn as 0.001",
         record({{"scale_u", 0.0}}),
         {{-1000, 0, 0}, {1000, 0, 0}, {1000, 2, 0}, {-1000, 2, 0}},
         1,
         2,
         {0, 1, 0.5}},
    };
    for (const Case& c : cases) {
        const GizmoFrame f = gizmo_frame(c.rec, BOUNDS);
        EXPECT_EQ(f.shape, GizmoShape::Rectangle) << c.name;
        EXPECT_EQ(f.colour, GIZMO_YELLOW) << c.name;
        ASSERT_EQ(f.handles.size(), 9u) << c.name;
        for (int i = 0; i < 4; ++i) {
            expect_point(f.handles[size_t(i)], c.front[i], c.name);
            Vec3 back = c.front[i];
            (c.w == 0 ? back.x : c.w == 1 ? back.y : back.z) = c.back_w;
            expect_point(f.handles[size_t(i) + 4], back, c.name);
        }
        expect_point(f.handles[8], c.center, c.name);
        // The four edges and the cross through the midpoints.
        ASSERT_EQ(f.segments.size(), 6u) << c.name;
        expect_point(f.segments[4].a,
                     {(c.front[0].x + c.front[1].x) / 2, (c.front[0].y + c.front[1].y) / 2,
                      (c.front[0].z + c.front[1].z) / 2},
                     c.name);
    }
}

// Where the frame's corners fall, the projection on the model puts the label's corners.
TEST(GizmoFrame, FrontCornersCarryTheLabelCornersThroughTheProjection) {
    const Json recs[] = {
        record({{"axis", "+Z"}, {"scale_u", 1.5}, {"scale_v", 0.8}, {"offset_x", 0.1}, {"offset_y", -0.2}}),
        record({{"axis", "+X"}, {"rotation", 30.0}, {"scale_u", 2.0}}),
        record({{"axis", "+Y"}, {"rotation", -90.0}, {"offset_y", 0.3}}),
    };
    const double label[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const Json& r : recs) {
        const GizmoFrame f = gizmo_frame(r, BOUNDS);
        const UvProjection project(ProjectionParams::from_json(r), BOUNDS);
        for (int i = 0; i < 4; ++i) {
            const Vec2 uv = project(f.handles[size_t(i)]);
            EXPECT_NEAR(uv.u, label[i][0], 1e-9) << r.dump() << " corner " << i;
            EXPECT_NEAR(uv.v, label[i][1], 1e-9) << r.dump() << " corner " << i;
        }
    }
}

TEST(GizmoFrame, AxisRoles) {
    struct Case {
        bool planar;
        const char* axis;
        GizmoAxisRoles roles;
    };
    const Case cases[] = {
        {true, "+X", {2, 1, 0}},   {true, "-Y", {0, 2, 1}},
        {true, "+Z", {0, 1, 2}},   {true, "?", {0, 1, 2}},
        {false, "+X", {1, 0, 2}},  {false, "+Y", {0, 1, 2}},
        {false, "-Z", {0, 2, 1}},  {false, "?", {0, 1, 2}},
        {false, " x ", {1, 0, 2}},  // read as the projection reads it
    };
    for (const Case& c : cases) EXPECT_EQ(gizmo_axis_roles(c.planar, c.axis), c.roles) << c.planar << c.axis;
}

TEST(GizmoFrame, CylinderSphereAndBoxInscribedInTheBox) {
    // Centre (0, 1, 0.5); half extents 1, 1, 0.5.
    auto on_ellipse_xz = [](const Vec3& p) {
        return std::pow(p.x / 1.0, 2) + std::pow((p.z - 0.5) / 0.5, 2);
    };
    const GizmoFrame cyl = gizmo_frame(record({{"type", "Cylindrical"}, {"axis", "+Y"}}), BOUNDS);
    EXPECT_EQ(cyl.shape, GizmoShape::Cylinder);
    EXPECT_EQ(cyl.colour, GIZMO_YELLOW);
    ASSERT_EQ(cyl.segments.size(), 2u * 32 + 4);
    for (const GizmoSegment& s : cyl.segments)
        for (const Vec3& p : {s.a, s.b}) {
            EXPECT_NEAR(on_ellipse_xz(p), 1.0, 1e-9);
            EXPECT_TRUE(std::abs(p.y) < 1e-9 || std::abs(p.y - 2) < 1e-9) << p.y;
        }
    // The vertical lines stand at the segment starts 0, 8, 16, 24.
    expect_point(cyl.segments[64].a, {1, 0, 0.5}, "line 0 bottom");
    expect_point(cyl.segments[64].b, {1, 2, 0.5}, "line 0 top");
    expect_point(cyl.segments[65].a, {0, 0, 1}, "line 8 bottom");

    // offset_x turns the start angle back; scale_v 2 halves the height about the middle.
    const GizmoFrame moved = gizmo_frame(
        record({{"type", "Cylindrical"}, {"axis", "+Y"}, {"offset_x", 0.25}, {"scale_v", 2.0}}), BOUNDS);
    expect_point(moved.segments[0].a, {0, 0.5, 0}, "start at -90 degrees");
    expect_point(moved.segments[32].a, {0, 1.5, 0}, "top circle");

    const GizmoFrame sph = gizmo_frame(record({{"type", "Spherical"}, {"axis", "+Y"}}), BOUNDS);
    EXPECT_EQ(sph.shape, GizmoShape::Sphere);
    EXPECT_EQ(sph.colour, GIZMO_MAGENTA);
    ASSERT_EQ(sph.segments.size(), 3u * 32 + 4 * 32);
    for (const GizmoSegment& s : sph.segments)
        for (const Vec3& p : {s.a, s.b}) EXPECT_NEAR(on_ellipse_xz(p) + std::pow(p.y - 1, 2), 1.0, 1e-9);
    // Latitude 0 is the south pole, 0.5 the equator; the first meridian runs up from the pole.
    expect_point(sph.segments[0].a, {0, 0, 0.5}, "pole");
    expect_point(sph.segments[32].a, {1, 1, 0.5}, "equator");
    expect_point(sph.segments[96].a, {0, 0, 0.5}, "meridian start");
    expect_point(sph.segments[96 + 16].a, {1, 1, 0.5}, "meridian middle");

    // Rotation turns the cylinder like the box: a quarter turn lays it along x.
    const GizmoFrame turned =
        gizmo_frame(record({{"type", "Cylindrical"}, {"axis", "+Y"}, {"rotation", 90.0}}), BOUNDS);
    for (const GizmoSegment& s : turned.segments)
        for (const Vec3& p : {s.a, s.b})
            EXPECT_NEAR(std::pow(p.y - 1, 2) + std::pow((p.z - 0.5) / 0.5, 2), 1.0, 1e-9);

    for (const char* other : {"Unwrap_uv", "Box"}) {
        const GizmoFrame box = gizmo_frame(record({{"type", other}}), BOUNDS);
        EXPECT_EQ(box.shape, GizmoShape::Box);
        EXPECT_EQ(box.colour, GIZMO_WHITE);
        EXPECT_EQ(box.segments.size(), 12u);
        // The default "+Z" of the other types spans x along u and z along v, w along y.
        expect_point(box.handles[2], {1, 0, 1}, other);
        expect_point(box.handles[6], {1, 2, 1}, other);
    }
}

TEST(GizmoDrag, CornerScalesBothAndCentreMoves) {
    struct Case {
        const char* name;
        Json rec;
        bool corner;
        double dx, dy;
        double scale_u, scale_v, offset_x, offset_y;
    };
    const Case cases[] = {
        {"corner 50 px up", record({{"scale_u", 1.0}, {"scale_v", 2.0}}), true, 7, -50, 1.5, 2.5, 0, 0},
        {"corner 200 px down", record({{"scale_u", 1.0}, {"scale_v", 1.0}}), true, 0, 200, 0.01, 0.01, 0, 0},
        {"corner without scales", record({{"type", "Planar"}}), true, 0, -10, 1.1, 1.1, 0, 0},
        {"centre 100 right, 20 down", record({{"offset_x", 0.25}}), false, 100, 20, 1, 1, 0.75, -0.1},
    };
    for (const Case& c : cases) {
        const Json next = c.corner ? gizmo_corner_drag(c.rec, c.dy) : gizmo_center_drag(c.rec, c.dx, c.dy);
        const ProjectionParams p = ProjectionParams::from_json(next);
        EXPECT_NEAR(p.scale_u, c.scale_u, 1e-12) << c.name;
        EXPECT_NEAR(p.scale_v, c.scale_v, 1e-12) << c.name;
        EXPECT_NEAR(p.offset_x, c.offset_x, 1e-12) << c.name;
        EXPECT_NEAR(p.offset_y, c.offset_y, 1e-12) << c.name;
        for (const auto& [k, v] : c.rec.items()) {
            if (k.rfind(c.corner ? "scale" : "offset", 0) != 0) {
                EXPECT_EQ(next[k], v) << c.name << k;
            }
        }
    }
    // A step at a time, the scale stops at 0.01 and comes back from there.
    Json r = record({{"scale_u", 1.0}, {"scale_v", 1.0}, {"axis", "+X"}});
    for (int i = 0; i < 200; ++i) r = gizmo_corner_drag(r, 1);
    EXPECT_DOUBLE_EQ(r["scale_u"].get<double>(), 0.01);
    r = gizmo_corner_drag(r, -5);
    EXPECT_NEAR(r["scale_v"].get<double>(), 0.06, 1e-12);
    EXPECT_EQ(r["axis"], "+X");
}

TEST(GizmoPick, NearestHandleWithinFortyDevicePixels) {
    // A view where model units are device pixels, y up from the bottom of a 400 px viewport.
    const std::array<int, 4> vp{0, 0, 600, 400};
    const Matrix4 ortho = orthographic_matrix(0, 600, 0, 400, -1, 1);
    const Matrix4 identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::vector<Vec3> handles{{100, 300, 0}, {200, 300, 0}, {150, 300, 0}};  // widget y 100

    struct Case {
        double x, y, dpr;
        std::optional<int> want;
    };
    const Case cases[] = {
        {100, 100, 1, 0},
        {100, 139, 1, 0},             // 39 device px below
        {100, 140, 1, std::nullopt},  // 40: out of reach
        {125, 100, 1, 0},             // a tie between 0 and 2: the earlier
        {160, 100, 1, 2},
        {50, 50, 2, 0},             // device (100, 300)
        {50, 70, 2, std::nullopt},  // device (100, 260): 40 px off
        {400, 300, 1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pick_gizmo_handle(handles, c.x, c.y, c.dpr, identity, ortho, vp), c.want)
            << c.x << "," << c.y << " at " << c.dpr;
    EXPECT_EQ(pick_gizmo_handle({}, 100, 100, 1, identity, ortho, vp), std::nullopt);

    // A handle in the eye's plane has no screen position: it is skipped with a line, the next one wins.
    const Matrix4 persp = perspective_matrix(45, 1.5, 0.1, 100);
    const Matrix4 back = orbit_model_view(-5, 0, 0, {0, 0, 0});
    const std::vector<Vec3> with_bad{{0, 0, 5}, {0, 0, 0}};
    testing::internal::CaptureStdout();
    const std::optional<int> got = pick_gizmo_handle(with_bad, 300, 200, 1, back, persp, vp);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, 1);
    EXPECT_EQ(out.rfind("Error in gluProject: ", 0), 0u) << out;
}
