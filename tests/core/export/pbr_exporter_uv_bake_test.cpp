/*
 * Checks _patch_obj_uvs, which reads an OBJ file, computes UVs from a projection record and writes
 * a new OBJ in which each kept face corner has a texture coordinate of its own. An optional list
 * of group names limits which faces are kept. Results are compared with golden files or read back
 * through read_obj_file. Two kinds of failure are told apart, a false return and a thrown
 * ObjError, and neither may leave an output file behind.
 */
#include "core/export/pbr_exporter.h"
#include "core/geometry/obj_reader.h"

#include "support/mesh_fixtures.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <QFileInfo>

#include <set>

using namespace brelvik;

namespace {

// Two groups; 1//4-style, bare, relative and v/vt corners; texture coordinates of its own; a
// Windows line end and tab separators; a back-facing triangle in the second group.
const char* const TWO_PARTS =
    "# two parts\n"
    "mtllib parts.mtl\n"
    "v 0 0 0\n"
    "v 2 0 0\r\n"
    "v 2 1 0\n"
    "v 0 1 0\n"
    "vt 0.5 0.5\n"
    "vt 0.25 0.25\n"
    "vn 0 0 1\n"
    "g Label\n"
    "usemtl paper\n"
    "s 1\n"
    "f 1//1 2//1 3//1\n"
    "f 1/1 3/2 4/1\n"
    "o Cap\n"
    "v 0 0 1\n"
    "v 2 0 1\n"
    "v 1 1 1\n"
    "f\t-3\t-2\t-1\n"
    "f 7/1/1 6/2/1 5/1/1\n";

// Scales of 1 and zero offsets and rotation leave the UVs to be shaped by the projection and the
// front-only flag alone.
Json planar_front_only() {
    return parse_json(R"({"type": "Planar", "axis": "+Z", "scale_u": 1.0, "scale_v": 1.0, "offset_x": 0.0,
                          "offset_y": 0.0, "rotation": 0.0, "planar_front_only": true})");
}

}  // namespace

TEST(UvBake, GoldenTwoGroups) {
    QTemporaryDir dir;
    const QString in = test::write_text_file(dir, "parts.obj", TWO_PARTS);
    const QString out = dir.filePath("source.obj");
    // In the second group, -3 -2 -1 count back from the last vertex read so far, so they mean
    // points 5, 6 and 7. The face after it lists the same points as 7, 6, 5; the reversed winding
    // turns it away from +Z.
    ASSERT_TRUE(_patch_obj_uvs(in, out, planar_front_only()));
    EXPECT_GOLDEN("uv_bake_planar_front_only.obj", test::read_file(out));

    const Json cyl = parse_json(R"({"type": "Cylindrical", "axis": "+Y", "scale_u": 2.0, "offset_y": 0.5})");
    // Cap is declared by an "o" line, not a "g" line, and must be selectable all the same. The
    // record leaves out several keys, such as scale_v and rotation, so the baking has to supply
    // them.
    ASSERT_TRUE(_patch_obj_uvs(in, out, cyl, {"Cap"}));
    EXPECT_GOLDEN("uv_bake_cylindrical_cap.obj", test::read_file(out));
}

TEST(UvBake, SelectionMatchingNothingKeepsOnlyTheOtherLines) {
    QTemporaryDir dir;
    const QString in = test::write_text_file(dir, "parts.obj", TWO_PARTS);
    const QString out = dir.filePath("source.obj");
    ASSERT_TRUE(_patch_obj_uvs(in, out, planar_front_only(), {"label"}));  // exact names: "Label" differs
    const ObjMesh m = read_obj_file(out);
    // All seven vertices stay although no face uses them. The group lines go, and the count of 2
    // below shows that only the input's own vt lines remain.
    EXPECT_EQ(m.points.size(), 7u);
    EXPECT_EQ(m.face_count(), 0u);
    EXPECT_TRUE(obj_declared_groups(test::read_file(out)).empty());
    EXPECT_EQ(m.uv_lines, 2);
}

TEST(UvBake, NothingWrittenWithoutInputVerticesOrFormula) {
    QTemporaryDir dir;
    const QString out = dir.filePath("source.obj");
    const QString no_vertices = test::write_text_file(dir, "empty.obj", "# nothing\ng Label\nvt 0 0\n");
    const QString parts = test::write_text_file(dir, "parts.obj", TWO_PARTS);
    EXPECT_FALSE(_patch_obj_uvs(dir.filePath("missing.obj"), out, planar_front_only()));
    // This input has a group and a texture coordinate but no vertex, which counts as nothing to
    // bake and not as a malformed file.
    EXPECT_FALSE(_patch_obj_uvs(no_vertices, out, planar_front_only()));
    // A box-unwrap type has no formula: the caller keeps the model's own UVs by copying it.
    EXPECT_FALSE(_patch_obj_uvs(parts, out, parse_json(R"({"type": "Unwrap_uv"})")));
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST(UvBake, MalformedFacesFailBeforeWriting) {
    QTemporaryDir dir;
    const QString out = dir.filePath("source.obj");
    // With three vertices, each face breaks one rule: OBJ indices start at 1, 9 lies past the end,
    // -4 reaches one before the first vertex, and "two" is no number. The output is checked inside
    // the loop so that a leftover file is reported with the face that caused it.
    for (const char* face : {"f 0 1 2\n", "f 1 2 9\n", "f 1 2 -4\n", "f 1 two 3\n"}) {
        const QString in =
            test::write_text_file(dir, "bad.obj", std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\n") + face);
        EXPECT_THROW(_patch_obj_uvs(in, out, planar_front_only()), ObjError) << face;
        EXPECT_FALSE(QFileInfo::exists(out)) << face;
    }
}

TEST(UvBake, RealModelsBakeCylindricalUvsInsideTheSquare) {
    SKIP_WITHOUT_FIXTURES();
    struct Case {
        const char* file;
        const char* axis;
    };
    const Case cases[] = {
        {"obj/fuze.obj", "+Z"}, {"obj/tube.obj", "+Y"}, {"obj/box.obj", "+Y"}, {"obj/cube.obj", "+Y"}};
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString in = test::fixture(c.file);
        if (in.isEmpty()) continue;
        const QString out = dir.filePath(QFileInfo(in).fileName());
        Json p = Json::object();
        p["type"] = "Cylindrical";
        p["axis"] = c.axis;
        ASSERT_TRUE(_patch_obj_uvs(in, out, p)) << c.file;
        const ObjMesh source = read_obj_file(in);
        const ObjMesh baked = read_obj_file(out);
        EXPECT_EQ(baked.points.size(), source.points.size()) << c.file;
        // Equal corner lists mean that the faces keep their order and their winding; only the
        // texture references may change.
        EXPECT_EQ(baked.corner_points, source.corner_points) << c.file;
        // The model's own texture coordinates stay and one is added per corner, so a model with 4
        // of them and 24 corners would end up with 28.
        ASSERT_EQ(baked.uvs.size(), source.uvs.size() + source.corner_count()) << c.file;
        // Every corner has a texture coordinate of its own, inside the unit square.
        std::set<int> distinct(baked.corner_uvs.begin(), baked.corner_uvs.end());
        EXPECT_EQ(distinct.size(), baked.corner_count()) << c.file;
        for (size_t k = 0; k < baked.corner_count(); ++k) {
            const Vec2 uv = baked.uvs[static_cast<size_t>(baked.corner_uvs[k])];
            EXPECT_TRUE(uv.u >= 0 && uv.u <= 1 && uv.v >= 0 && uv.v <= 1) << c.file << " corner " << k;
        }
    }
}
