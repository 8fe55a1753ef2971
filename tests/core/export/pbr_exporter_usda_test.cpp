/*
 * Checks the USDA text that the exporter writes, both the geometry layer made from an OBJ file and
 * the scene layer made from a mesh record with its material values. Each test works in a temporary
 * folder of its own, reads the written file back, and then compares it with a golden file,
 * searches it for fragments or parses it again through UsdStage.
 */
#include "core/export/pbr_exporter.h"
#include "core/geometry/usd_stage.h"

#include "support/mesh_fixtures.h"
#include "support/test_env.h"
#include "support/usda_check.h"

#include <gtest/gtest.h>

using namespace brelvik;

namespace {

// The two triangles share the edge from point 1 to point 3, and the fourth point is raised to z =
// 0.5, so they do not lie in one plane. Six corners refer to four texture coordinates, which is
// why the UvInterpolation test expects indexed UVs for this model.
const char* const TWO_TRIANGLES =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0.5\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n";

MeshRecord quad_record() {
    MeshRecord m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.face_vertex_counts = {4};
    m.face_vertex_indices = {0, 1, 2, 3};
    m.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.uv_indices = std::vector<int>{0, 1, 2, 3};
    return m;
}

// Roughness has more digits than the four decimals that a later test expects in the scene text, so
// it has to be shortened on the way out.
Json base_material() {
    return parse_json(R"({"metallic": 0.25, "roughness": 0.333333, "diffuse_rgb": [1, 2, 3]})");
}

}  // namespace

TEST(UsdWriters, GeometryLayerOfTwoTriangles) {
    QTemporaryDir dir;
    const QString obj = test::write_text_file(dir, "source.obj", TWO_TRIANGLES);
    const QString usda = dir.filePath("source_geo.usda");
    ASSERT_TRUE(_write_geo_usda(obj, usda));
    const std::string text = test::read_file(usda);
    EXPECT_GOLDEN("source_geo.usda", text);
    EXPECT_SOUND_USDA(text);
    // A source that is missing and one that has a point but no face both return false. They share
    // one target name, so the single existence check below covers both.
    EXPECT_FALSE(_write_geo_usda(dir.filePath("missing.obj"), dir.filePath("none.usda")));
    EXPECT_FALSE(
        _write_geo_usda(test::write_text_file(dir, "points.obj", "v 0 0 0\n"), dir.filePath("none.usda")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("none.usda")));
}

TEST(UsdWriters, SceneForEachTarget) {
    QTemporaryDir dir;
    struct Case {
        const char* golden;
        const char* target;
        bool with_points;
    };
    // The golden name is also the output name, so the cases do not overwrite each other and
    // scene_universal.usda is still there for the unit check after the loop.
    const Case cases[] = {
        {"scene_universal.usda", "Universal", true},
        {"scene_houdini.usda", "houdini", true},
        {"scene_without_points.usda", "blender", false},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.golden);
        const MeshRecord mesh = c.with_points ? quad_record() : MeshRecord{};
        EXPECT_EQ(build_usd_scene_layered(path, mesh, base_material(), Json::array(), "./textures", "Planar",
                                          c.target),
                  path);
        const std::string text = test::read_file(path);
        EXPECT_GOLDEN(c.golden, text);
        EXPECT_SOUND_USDA(text);
    }
    // The geometry layer is in metres, the scene in centimetres.
    EXPECT_EQ(UsdStage::open(dir.filePath("scene_universal.usda")).meters_per_unit, 0.01);
}

TEST(UsdWriters, UvCorrectionAndMaterialNumbers) {
    QTemporaryDir dir;
    const QString path = dir.filePath("scene.usda");
    const Json correction = parse_json(R"({"scale": [2, 0.5, 1], "location": [0.125, -1, 0]})");
    // The material object is empty, so the metallic 0.0000 and roughness 0.9000 looked for below
    // are the writer's defaults. Of the correction, the fragments show only the first two
    // components of scale and location.
    build_usd_scene_layered(path, quad_record(), Json::object(), Json::array(), "./tex", "Cylindrical", "c4d",
                            correction);
    const std::string text = test::read_file(path);
    for (const char* part :
         {"float2 inputs:scale = (2.000000, 0.500000)", "float2 inputs:translation = (0.125000, -1.000000)",
          "float inputs:metallic = 0.0000", "float inputs:roughness = 0.9000",
          "asset inputs:file = @./tex/base.png@", "@./Label_Shader.mtlx@",
          "rel material:binding = </MaterialX/Materials/Brelvik_Material>"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

TEST(UsdWriters, UvInterpolation) {
    QTemporaryDir dir;
    struct Case {
        const char* what;
        const char* obj;
        const char* interpolation;
        bool indexed;
    };
    // The last two models have six corners each. Six texture coordinates can be matched to the
    // corners one by one, while three cannot, so that model falls back to "vertex".
    const Case cases[] = {
        {"indices per corner", TWO_TRIANGLES, "faceVarying", true},
        // One triangle with references, one without: no indices, and 6 UVs match the 6 corners.
        {"one UV per corner",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvt 0 0\nvt 1 0\nvt 0 1\n"
         "f 1/1 2/2 3/3\nf 3 2 1\n",
         "faceVarying", false},
        {"anything else", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\nf 3 2 1\n",
         "vertex", false},
    };
    for (const Case& c : cases) {
        const QString obj = test::write_text_file(dir, "model.obj", c.obj);
        const QString usda = dir.filePath("geo.usda");
        ASSERT_TRUE(_write_geo_usda(obj, usda)) << c.what;
        const std::string text = test::read_file(usda);
        const UsdMesh m = UsdStage::from_usda_text(text).meshes.at(0);
        EXPECT_EQ(m.st_interpolation, c.interpolation) << c.what;
        EXPECT_EQ(!m.st_indices.empty(), c.indexed) << c.what;
        // The two checks above see only the parsed st values; this one looks in the raw text for
        // the index list of the second primvar, named uv.
        EXPECT_EQ(text.find("primvars:uv:indices") != std::string::npos, c.indexed) << c.what;
        EXPECT_SOUND_USDA(text);
    }
}
