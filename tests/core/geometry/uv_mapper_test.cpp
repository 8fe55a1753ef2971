/*
 * Checks how the six sides of a box are matched to rectangles of a flat layout, and how a model is
 * copied with texture coordinates that fall into them. The first test calls assign_box_sides on
 * its own, with tables of rectangles and box sizes. The others run apply_smart_uv_remapping on
 * small OBJ files and read back the copy it writes into the private temp folder. A model with
 * nothing to remap comes back as its own path, and a flat one must still give finite numbers.
 */
#include "core/geometry/uv_mapper.h"

#include "core/base/user_paths.h"
#include "core/geometry/obj_reader.h"
#include "support/mesh_fixtures.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>

#include <cmath>

using namespace brelvik;

namespace {

constexpr int F = static_cast<int>(BoxSide::Front), R = static_cast<int>(BoxSide::Right),
              B = static_cast<int>(BoxSide::Back), L = static_cast<int>(BoxSide::Left),
              T = static_cast<int>(BoxSide::Top), BO = static_cast<int>(BoxSide::Bottom);

// A row of four with aspect ratios 2, 1, 2, 1.
const std::vector<QRectF> ROW_2121 = {
    {0.0, 0.4, 0.2, 0.1}, {0.2, 0.4, 0.1, 0.1}, {0.3, 0.4, 0.2, 0.1}, {0.5, 0.4, 0.1, 0.1}};

// The row above with a lid above its first and one below it.
std::vector<QRectF> cross_of_six() {
    // The band has the ratios 2, 1, 2, 1 at y 0.4. Rectangle 4 lies at y 0.2 and becomes the top,
    // rectangle 5 at y 0.6 becomes the bottom, because y grows downwards here.
    std::vector<QRectF> r = {{0.0, 0.4, 0.3, 0.15},   {0.3, 0.4, 0.15, 0.15}, {0.45, 0.4, 0.3, 0.15},
                             {0.75, 0.4, 0.15, 0.15}, {0.0, 0.2, 0.3, 0.15},  {0.0, 0.6, 0.3, 0.15}};
    return r;
}

// Takes pairs of side and rectangle index. A side that is not named keeps -1, which stands for no
// rectangle.
std::array<int, BOX_SIDE_COUNT> sides(std::initializer_list<std::pair<int, int>> side_rect) {
    std::array<int, BOX_SIDE_COUNT> s;
    s.fill(-1);
    for (auto [side, rect] : side_rect) s[static_cast<size_t>(side)] = rect;
    return s;
}

QString remapped_name_prefix() { return QDir(private_temp_root()).filePath("bk_remapped_box_"); }

}  // namespace

TEST(UvMapper, AssignsRectanglesToSides) {
    struct Case {
        const char* what;
        std::vector<QRectF> rects;
        double w, h, d;
        int offset;
        std::array<int, BOX_SIDE_COUNT> expected;
    };
    const std::vector<QRectF> squares = {
        {0.0, 0.4, 0.2, 0.2}, {0.2, 0.4, 0.2, 0.2}, {0.4, 0.4, 0.2, 0.2}, {0.6, 0.4, 0.2, 0.2}};
    // Drawn out of order: the band is laid out by x.
    const std::vector<QRectF> shuffled = {ROW_2121[2], ROW_2121[0], ROW_2121[3], ROW_2121[1]};
    // The offset names the band rectangle that Front gets, counted modulo 4: 5 gives 1, and -1
    // gives 3. It wins over the ratios, as with offset 1 the 2:1 front lands on a square panel.
    // Results are positions in the list as passed in, so in the shuffled case Front is 1, where
    // the leftmost rectangle stands. With only two panels on a cube, the second goes to Back and
    // not to Right.
    const Case cases[] = {
        {"2:1:2:1 row", ROW_2121, 2, 1, 1, 0, sides({{F, 0}, {R, 1}, {B, 2}, {L, 3}})},
        {"offset 1", ROW_2121, 2, 1, 1, 1, sides({{L, 0}, {F, 1}, {R, 2}, {B, 3}})},
        {"offset 5 is offset 1", ROW_2121, 2, 1, 1, 5, sides({{L, 0}, {F, 1}, {R, 2}, {B, 3}})},
        {"offset -1 is offset 3", ROW_2121, 2, 1, 1, -1, sides({{R, 0}, {B, 1}, {L, 2}, {F, 3}})},
        {"drawn out of order", shuffled, 2, 1, 1, 0, sides({{F, 1}, {R, 3}, {B, 0}, {L, 2}})},
        {"cube with four equal panels", squares, 1, 1, 1, 0, sides({{F, 0}, {R, 1}, {B, 2}, {L, 3}})},
        {"cube with two panels", {squares[0], squares[1]}, 1, 1, 1, 0, sides({{F, 0}, {B, 1}})},
        {"one narrow panel", {squares[0]}, 2, 1, 1, 0, sides({{F, 0}})},
        {"cross of six", cross_of_six(), 2, 1, 1, 0,
         sides({{F, 0}, {R, 1}, {B, 2}, {L, 3}, {T, 4}, {BO, 5}})},
        {"flat box", squares, 1, 0, 1, 0, sides({{F, 0}, {R, 1}, {B, 2}, {L, 3}})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(assign_box_sides(c.rects, c.w, c.h, c.d, c.offset), c.expected) << c.what;

    // Five in a row: the fifth and later fill the lids.
    std::vector<QRectF> six_in_a_row;
    // With six equal panels on one line nothing lies above or below the band, so the lids can only
    // come from what is left over after the first four.
    for (int i = 0; i < 6; ++i) six_in_a_row.emplace_back(i * 0.15, 0.4, 0.15, 0.15);
    EXPECT_EQ(assign_box_sides(six_in_a_row, 1, 1, 1, 0),
              sides({{F, 0}, {R, 1}, {B, 2}, {L, 3}, {T, 4}, {BO, 5}}));
}

TEST(UvMapper, EveryFaceLandsInItsSidesRectangle) {
    QTemporaryDir dir;
    const QString model = test::write_text_file(dir, "carton.obj", test::box_obj_text(2, 1, 1, "side_"));
    const std::vector<QRectF> rects = cross_of_six();
    const QString out = apply_smart_uv_remapping(model, rects);
    // A new path means that a copy was written and the model itself was not the result.
    ASSERT_NE(out, model);
    const ObjMesh m = read_obj_file(out);
    // box_obj_text's faces: +z, -z, +x, -x, +y, -y.
    const int expected_rect[] = {0, 2, 1, 3, 4, 5};
    ASSERT_EQ(m.face_count(), 6u);
    // Six faces with four corners each: every corner has a coordinate of its own, since faces that
    // share a vertex land in different rectangles.
    EXPECT_EQ(m.uvs.size(), 24u);
    for (size_t f = 0; f < 6; ++f) {
        const QRectF r = rects[static_cast<size_t>(expected_rect[f])];
        // Start values outside 0..1, so that the first corner replaces them.
        double umin = 9, umax = -9, vmin = 9, vmax = -9;
        for (int c = m.face_starts[f]; c < m.face_starts[f + 1]; ++c) {
            const Vec2 uv = m.uvs[static_cast<size_t>(m.corner_uvs[c])];
            umin = std::min(umin, uv.u), umax = std::max(umax, uv.u);
            vmin = std::min(vmin, uv.v), vmax = std::max(vmax, uv.v);
        }
        // The face fills its rectangle exactly; v points up, the rectangles' y down.
        EXPECT_NEAR(umin, r.left(), 1e-9) << f;
        EXPECT_NEAR(umax, r.right(), 1e-9) << f;
        // The front rectangle runs from y 0.4 to 0.55, which gives v from 0.45 to 0.6.
        EXPECT_NEAR(vmin, 1 - r.bottom(), 1e-9) << f;
        EXPECT_NEAR(vmax, 1 - r.top(), 1e-9) << f;
    }
    // The group lines of the model survive the copy.
    EXPECT_EQ(obj_declared_groups(test::read_file(out)).size(), 6u);
}

// The model mixes the forms a face line can take: position only, with normal, with texture
// coordinate, and negative indices. With eight vertices, -8 -4 -2 -6 means 1 5 7 3, the side at x
// = 0. Comments, materials and smoothing lines are there so that the golden text fixes what
// becomes of them.
TEST(UvMapper, GoldenCopyOfATinyBox) {
    QTemporaryDir dir;
    const std::string model =
        "# tiny box\nmtllib box.mtl\n"
        "v 0 0 0\nv 2 0 0\nv 0 1 0\nv 2 1 0\nv 0 0 1\nv 2 0 1\nv 0 1 1\nv 2 1 1\n"
        "vt 0.1 0.1\nvt 0.9 0.9\n"
        "vn 0 0 1\nvn 0 0 -1\n"
        "o Carton\nusemtl card\ns off\n"
        "f 5//1 6//1 8//1 7//1\n"
        "f 1/1/2 3/2/2 4/1/2 2/2/2\n"
        "usemtl board\n"
        "f 2 4 8 6\nf -8 -4 -2 -6\nf 3/1 7/2 8/1 4/2\nf 1 2 6 5\n";
    const QString path = test::write_text_file(dir, "tiny_box.obj", model);
    const QString out = apply_smart_uv_remapping(path, cross_of_six(), 1);
    EXPECT_TRUE(out.startsWith(remapped_name_prefix())) << out.toStdString();
    EXPECT_TRUE(out.endsWith("_tiny_box.obj")) << out.toStdString();
    EXPECT_GOLDEN("uv_mapper_tiny_box.obj", test::read_file(out));
}

TEST(UvMapper, CopiesOfSameNamedModelsDoNotCollide) {
    // Two folders hold a model of the same file name. The end of the output name comes from that
    // file name, so something else in the path has to tell the copies apart.
    QTemporaryDir a, b;
    const QString one = test::write_text_file(a, "box.obj", test::box_obj_text(1, 1, 1));
    const QString two = test::write_text_file(b, "box.obj", test::box_obj_text(2, 1, 1));
    const QString out_one = apply_smart_uv_remapping(one, cross_of_six());
    const QString out_two = apply_smart_uv_remapping(two, cross_of_six());
    EXPECT_NE(out_one, out_two);
    EXPECT_NE(test::read_file(out_one), test::read_file(out_two));
}

TEST(UvMapper, NothingToRemapGivesTheModelBack) {
    QTemporaryDir dir;
    const QString box = test::write_text_file(dir, "plain_box.obj", test::box_obj_text(1, 1, 1));
    const QString points = test::write_text_file(dir, "points_only.obj", "v 0 0 0\nv 1 1 1\n");
    // No rectangles in the first call, no faces in the second: either is enough to get the input
    // path back.
    EXPECT_EQ(apply_smart_uv_remapping(box, {}), box);
    EXPECT_EQ(apply_smart_uv_remapping(points, cross_of_six()), points);
    // Other tests here write copies into the same folder, so it need not be empty. Only names that
    // end in this test's two file names would show an unwanted copy.
    const QStringList written = QDir(private_temp_root()).entryList({"bk_remapped_box_*"});
    for (const QString& name : written) {
        EXPECT_FALSE(name.endsWith("plain_box.obj")) << name.toStdString();
        EXPECT_FALSE(name.endsWith("points_only.obj")) << name.toStdString();
    }
    // A missing model is an error and is not treated as nothing to remap.
    EXPECT_THROW(apply_smart_uv_remapping(dir.filePath("missing.obj"), cross_of_six()), ObjError);
}

TEST(UvMapper, FlatModelStaysFinite) {
    // H = 0: both ratios fall back to 1 and the upright sides' heights are raised. The degenerate
    // face on x = 0 is as near the left plane as the bottom one and belongs to the left side.
    QTemporaryDir dir;
    const QString path = test::write_text_file(dir, "flat.obj",
                                               "v 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1\nv 0 0 0.5\n"
                                               "f 1 2 3 4\nf 1 5 4\n");
    const std::vector<QRectF> rects = {{0.0, 0.4, 0.2, 0.2},
                                       {0.2, 0.4, 0.2, 0.2},
                                       {0.4, 0.4, 0.2, 0.2},
                                       {0.6, 0.4, 0.2, 0.2},
                                       {0.0, 0.7, 0.2, 0.2}};
    // A division by the zero height would show up in the copy as an infinite or undefined
    // coordinate.
    const ObjMesh m = read_obj_file(apply_smart_uv_remapping(path, rects));
    for (const Vec2& uv : m.uvs) EXPECT_TRUE(std::isfinite(uv.u) && std::isfinite(uv.v));
    // Left is the fourth band rectangle (x 0.6..0.8); the quad lies on the bottom (the fifth).
    for (int c = m.face_starts[1]; c < m.face_starts[2]; ++c) {
        const Vec2 uv = m.uvs[static_cast<size_t>(m.corner_uvs[c])];
        EXPECT_GE(uv.u, 0.6 - 1e-9);
        EXPECT_LE(uv.u, 0.8 + 1e-9);
    }
    for (int c = m.face_starts[0]; c < m.face_starts[1]; ++c)
        EXPECT_LE(m.uvs[static_cast<size_t>(m.corner_uvs[c])].u, 0.2 + 1e-9);
}
