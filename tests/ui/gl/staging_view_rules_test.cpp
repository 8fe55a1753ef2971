// The staging view's rules that need no display: camera steps and matrices, framing, the texture
// rule and the arrays its buffers are filled from.
#include "ui/gl/staging_mesh_arrays.h"
#include "ui/gl/staging_texture.h"
#include "ui/gl/viewer_camera.h"

#include <QMatrix4x4>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace brelvik;

TEST(StagingCamera, StepsOfTheMouseAndWheel) {
    EXPECT_DOUBLE_EQ(pan_step(-2.0), 0.01);
    EXPECT_DOUBLE_EQ(pan_step(-20.0), 0.04);
    EXPECT_DOUBLE_EQ(pan_step(-0.5), 0.01);  // never slower than 0.01 a pixel
    const Vec3 c = panned_center({1, 1, 1}, 10, -5, -20.0);
    EXPECT_DOUBLE_EQ(c.x, 1 - 0.4);
    EXPECT_DOUBLE_EQ(c.y, 1 - 0.2);
    EXPECT_DOUBLE_EQ(c.z, 1);

    EXPECT_DOUBLE_EQ(wheel_zoomed(-5.0, 120), -4.7);
    EXPECT_DOUBLE_EQ(wheel_zoomed(-5.0, -240), -5.6);
    // Dragging right or up with Alt held moves closer, in proportion to the distance.
    EXPECT_DOUBLE_EQ(drag_zoomed(-10.0, 10, 0), -10.0 - 10 * 0.005 * 10);
    EXPECT_DOUBLE_EQ(drag_zoomed(-0.2, 0, 10), -0.2 + 10 * 0.005 * 0.5);
}

TEST(StagingCamera, FramingKeepsADistanceOfAtLeastTwo) {
    struct Case {
        std::vector<Vec3f> points;
        Vec3 center;
        double zoom;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {0.5f, 0.25f, 0.1f}}, {0.25, 0.125, 0.05}, -2.0},  // 0.5 across: not -0.75
        {{{-1, 0, 0}, {3, 2, 1}}, {1, 1, 0.5}, -6.0},
        {{{4, 4, 4}}, {4, 4, 4}, -2.0},
    };
    for (const Case& c : cases) {
        const std::optional<Framing> f = frame_points(c.points);
        ASSERT_TRUE(f);
        EXPECT_NEAR(f->center.x, c.center.x, 1e-7);  // of single-precision points
        EXPECT_NEAR(f->center.y, c.center.y, 1e-7);
        EXPECT_NEAR(f->center.z, c.center.z, 1e-7);
        EXPECT_DOUBLE_EQ(f->zoom, c.zoom);
    }
    EXPECT_FALSE(frame_points({}));
}

TEST(StagingCamera, MatricesAsTheFixedFunctionPipelineBuildsThem) {
    QMatrix4x4 expected;
    expected.translate(0, 0, -7.5f);
    expected.rotate(30, 1, 0, 0);
    expected.rotate(-45, 0, 1, 0);
    expected.translate(-1, -2, -3);
    const Matrix4 mv = orbit_model_view(-7.5, 30, -45, {1, 2, 3});
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(mv[i], expected.constData()[i], 1e-5) << i;

    QMatrix4x4 persp;
    persp.perspective(45, 1.6f, 0.1f, 100);
    const Matrix4 p = perspective_matrix(45, view_aspect(1280, 800), 0.1, 100);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(p[i], persp.constData()[i], 1e-5) << i;
    EXPECT_DOUBLE_EQ(view_aspect(100, 0), 1.0);

    // The orbit centre lands in the middle of the viewport.
    const std::optional<Vec3> w = project_to_window({1, 2, 3}, mv, p, {0, 0, 1280, 800});
    ASSERT_TRUE(w);
    EXPECT_NEAR(w->x, 640, 1e-9);
    EXPECT_NEAR(w->y, 400, 1e-9);
    EXPECT_GT(w->z, 0);
    EXPECT_LT(w->z, 1);
}

TEST(StagingTexture, DarkTexelsBecomeOpaqueGreyAndTheTopRowLandsAtTheTop) {
    QImage img(3, 2, QImage::Format_ARGB32);
    img.setPixelColor(0, 0, QColor(0, 0, 0));
    img.setPixelColor(1, 0, QColor(4, 200, 4));
    img.setPixelColor(2, 0, QColor(4, 4, 4, 0));
    img.setPixelColor(0, 1, QColor(5, 5, 5));
    img.setPixelColor(1, 1, QColor(255, 0, 0, 128));
    img.setPixelColor(2, 1, QColor(0, 0, 0, 0));
    const QImage t = staging_texture_pixels(img);
    ASSERT_EQ(t.format(), QImage::Format_RGBA8888);
    ASSERT_EQ(t.size(), QSize(3, 2));
    // Memory row 0 is v = 0: the image's bottom row.
    auto texel = [&](int x, int row) {
        const uchar* p = t.constScanLine(row) + 4 * x;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(texel(0, 1), (std::array<int, 4>{80, 80, 80, 255}));
    EXPECT_EQ(texel(1, 1), (std::array<int, 4>{4, 200, 4, 255}));
    EXPECT_EQ(texel(2, 1), (std::array<int, 4>{80, 80, 80, 255}));
    EXPECT_EQ(texel(0, 0), (std::array<int, 4>{5, 5, 5, 255}));
    EXPECT_EQ(texel(1, 0), (std::array<int, 4>{255, 0, 0, 128}));  // not premultiplied
    EXPECT_EQ(texel(2, 0), (std::array<int, 4>{80, 80, 80, 255}));
}

TEST(StagingTexture, LargeImagesAreScaledDownKeepingTheirAspect) {
    QImage img(5000, 1000, QImage::Format_RGB32);
    img.fill(QColor(200, 100, 50));
    const QImage t = staging_texture_pixels(img, 4096);
    EXPECT_EQ(t.size(), QSize(4096, 819));
    EXPECT_EQ(t.pixelColor(100, 100), QColor(200, 100, 50));
    EXPECT_EQ(staging_texture_pixels(img, 8192).size(), img.size());
}

TEST(StagingArrays, FacesEdgesAndUvColours) {
    MeshState s;
    // A quad and a triangle sharing the edge 1-2, a two-corner face and one naming a missing point.
    s.mesh_points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
    s.mesh_counts = {4, 3, 2, 3};
    s.mesh_indices = {0, 1, 2, 3, 1, 4, 2, 0, 1, 0, 1, 9};
    s.mesh_uvs = {{0.25f, 0.75f}, {1, 0}};
    // Per point: points 0 and 1 have UVs, the others lie outside the two UVs.
    const StagingMeshArrays a = build_staging_arrays(s);
    EXPECT_TRUE(a.has_uvs);
    EXPECT_EQ(a.faces, 2u);
    ASSERT_EQ(a.vertices.size(), 7u);
    EXPECT_EQ(a.triangles, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6}));
    // The quad's outline and the triangle's two other edges: no diagonal, the shared edge once.
    EXPECT_EQ(a.edges, (std::vector<uint32_t>{0, 1, 0, 3, 1, 2, 1, 4, 2, 3, 2, 4}));
    const StagingVertex& v0 = a.vertices[0];
    EXPECT_EQ((std::array<float, 3>{v0.normal[0], v0.normal[1], v0.normal[2]}),
              (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ((std::array<float, 3>{v0.colour[0], v0.colour[1], v0.colour[2]}),
              (std::array<float, 3>{0.25f, 1.0f, 0.75f}));
    // Corners without UV keep the last one set, as the pipeline's current values would.
    const StagingVertex& v2 = a.vertices[2];
    EXPECT_EQ((std::array<float, 2>{v2.uv[0], v2.uv[1]}), (std::array<float, 2>{1, 0}));
    EXPECT_EQ((std::array<float, 3>{v2.colour[0], v2.colour[1], v2.colour[2]}),
              (std::array<float, 3>{1, 1, 0}));
    const StagingVertex& v4 = a.vertices[4];  // point 1 again
    EXPECT_EQ(v4.uv[0], 1.0f);

    // Before any corner with a UV: (0, 0) and the untextured grey.
    s.mesh_uvs = {{0.5f, 0.5f}};
    s.mesh_uv_indices = std::vector<int>{9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const StagingMeshArrays b = build_staging_arrays(s);
    EXPECT_EQ(b.vertices[0].colour[0], UNTEXTURED_GREY);
    EXPECT_EQ(b.vertices[0].uv[0], 0.0f);
    EXPECT_EQ(b.vertices[3].colour[0], 0.5f);

    s.mesh_uvs.clear();
    EXPECT_FALSE(build_staging_arrays(s).has_uvs);
}

namespace {

// The arrays built one face after another, as a plain reading of the rules.
StagingMeshArrays arrays_in_order(const MeshState& s) {
    StagingMeshArrays out;
    out.has_uvs = !s.mesh_uvs.empty();
    const std::vector<int> uv_of = out.has_uvs ? corner_uv_lookup(s.mesh_uvs.size(), s.mesh_uv_indices,
                                                                  s.mesh_points.size(), s.mesh_indices)
                                               : std::vector<int>{};
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    float uv[2] = {0, 0}, colour[3] = {UNTEXTURED_GREY, UNTEXTURED_GREY, UNTEXTURED_GREY};
    size_t start = 0;
    for (const int count : s.mesh_counts) {
        const size_t first = start,
                     n = std::min<size_t>(size_t(std::max(count, 0)), s.mesh_indices.size() - start);
        start += n;
        bool known = n >= 3;
        for (size_t k = first; k < first + n && known; ++k)
            known = s.mesh_indices[k] >= 0 && size_t(s.mesh_indices[k]) < s.mesh_points.size();
        if (!known) continue;
        const auto base = uint32_t(out.vertices.size());
        for (size_t k = first; k < first + n; ++k) {
            if (out.has_uvs && uv_of[k] >= 0) {
                const Vec2f t = s.mesh_uvs[size_t(uv_of[k])];
                uv[0] = t.u, uv[1] = t.v, colour[0] = t.u, colour[1] = 1, colour[2] = t.v;
            }
            const Vec3f p = s.mesh_points[size_t(s.mesh_indices[k])];
            out.vertices.push_back(
                {{p.x, p.y, p.z}, {0, 0, 0}, {uv[0], uv[1]}, {colour[0], colour[1], colour[2]}});
            const auto a = uint32_t(s.mesh_indices[k]),
                       b = uint32_t(s.mesh_indices[k + 1 < first + n ? k + 1 : first]);
            if (a != b) edges.emplace_back(std::min(a, b), std::max(a, b));
        }
        for (uint32_t k = 1; k + 1 < n; ++k)
            out.triangles.insert(out.triangles.end(), {base, base + k, base + k + 1});
        ++out.faces;
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (const auto& [a, b] : edges) out.edges.insert(out.edges.end(), {a, b});
    return out;
}

}  // namespace

TEST(StagingArrays, BigMeshesBuiltInChunksMatchTheRulesFaceByFace) {
    // 200,000 faces over a strip of points: quads and triangles, faces that are not drawn, edges
    // shared across chunk boundaries, and long runs of corners without UV (so that the UV carried
    // into a chunk comes from an earlier one).
    MeshState s;
    const int columns = 400;
    for (int r = 0; r < 260; ++r)
        for (int c = 0; c <= columns; ++c) s.mesh_points.push_back({float(c), float(r), float((c * r) % 7)});
    std::vector<int> uv_indices;
    for (int f = 0; f < 200000; ++f) {
        const int r = (f / columns) % 259, c = f % columns;
        const int a = r * (columns + 1) + c, b = a + 1, d = a + columns + 2, e = a + columns + 1;
        std::vector<int> face = f % 5 == 0 ? std::vector<int>{a, b, d} : std::vector<int>{a, b, d, e};
        if (f % 977 == 0) face.back() = 1 << 30;  // a missing point
        if (f % 1231 == 0) face.resize(2);        // too few corners
        s.mesh_counts.push_back(int(face.size()));
        for (const int p : face) {
            s.mesh_indices.push_back(p);
            const bool without_uv = (f / 50000) % 2 == 1 && f % 40000 != 7;  // whole chunks without
            uv_indices.push_back(without_uv ? -1 : p % 1000);
        }
    }
    for (int i = 0; i < 1000; ++i) s.mesh_uvs.push_back({i / 1000.0f, 1 - i / 1000.0f});
    s.mesh_uv_indices = uv_indices;

    const StagingMeshArrays expected = arrays_in_order(s);
    const StagingMeshArrays built = build_staging_arrays(s);
    EXPECT_EQ(built.faces, expected.faces);
    EXPECT_EQ(built.triangles, expected.triangles);
    EXPECT_EQ(built.edges, expected.edges);
    ASSERT_EQ(built.vertices.size(), expected.vertices.size());
    size_t differing = 0;
    for (size_t i = 0; i < built.vertices.size(); ++i) {
        const StagingVertex &x = built.vertices[i], &y = expected.vertices[i];
        if (std::memcmp(x.position, y.position, sizeof x.position) || std::memcmp(x.uv, y.uv, sizeof x.uv) ||
            std::memcmp(x.colour, y.colour, sizeof x.colour))
            ++differing;
    }
    EXPECT_EQ(differing, 0u);

    // Without the wireframe: the same geometry, and no edges.
    const StagingGeometry full = build_staging_geometry(s), plain = build_staging_geometry(s, false);
    EXPECT_TRUE(plain.edges.empty());
    EXPECT_FALSE(plain.with_edges);
    EXPECT_EQ(plain.faces, full.faces);
    EXPECT_TRUE(plain.triangles == full.triangles);
    EXPECT_TRUE(plain.corners == full.corners);
    ASSERT_EQ(plain.vertices.size(), full.vertices.size());
    EXPECT_EQ(std::memcmp(plain.vertices.data(), full.vertices.data(),
                          full.vertices.size() * sizeof(StagingPositionNormal)),
              0);
}
