/*
 * Loads small OBJ and USD models, written to a temporary directory, and checks what ends up in
 * MeshState: points, face corners, UVs, bounds, group selection and stage. Data goes from load_usd
 * or create_default_cube into the state, through apply_projection where UVs are recomputed, and
 * through corner_uv_lookup where a corner's UV index has to be found. Several tests use one state
 * for consecutive loads, because what a failed or different load leaves behind is part of the
 * check. Tests on real models pass over fixtures that are absent.
 */
#include "core/geometry/mesh_state.h"

#include "core/geometry/mesh_projection.h"
#include "support/mesh_fixtures.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace brelvik;

namespace {

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Four points; one face before any group line, two in Body, one in Cap.
const char* GROUPED_OBJ =
    "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
    "f 1 2 3\n"
    "g Body\nf 1 2 4\nf 1 3 4\n"
    "g Cap\nf 2 3 4\n";

// Two meshes: a quad of 4 points with 4 indexed UVs, a triangle of 3 points with 2 indexed UVs.
const char* TWO_MESH_USDA = R"(#usda 1.0
def Xform "World"
{
    def Mesh "Quad"
    {
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
        texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1), (0, 1)] ( interpolation = "faceVarying" )
        int[] primvars:st:indices = [0, 1, 2, 3]
    }
    def Mesh "Tri"
    {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [2, 0, 1]
        point3f[] points = [(0, 0, 2), (1, 0, 2), (0, 1, 2)]
        texCoord2f[] primvars:st = [(0.25, 0.25), (0.75, 0.75)] ( interpolation = "faceVarying" )
        int[] primvars:st:indices = [1, 0, 1]
    }
}
)";

// Gives n consecutive integers. iota(24) is the index list expected where 24 corners have an entry
// each, 0 to 23.
std::vector<int> iota(int n, int from = 0) {
    std::vector<int> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), from);
    return v;
}

// Captures cannot nest, and f has to return normally, since the second call is what ends the
// capture and restores the output.
std::string captured(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(MeshState, ObjLoadKeepsTheSelectedGroupsFaces) {
    QTemporaryDir dir;
    const QString path = test::write_text_file(dir, "bottle.obj", GROUPED_OBJ);
    struct Case {
        std::optional<GroupList> selection;
        std::vector<int> indices;
    };
    // OBJ indices start at 1 and the state's at 0, so Cap's "f 2 3 4" is expected as 1, 2, 3. The
    // face before any group line answers to "Default", and an empty selection takes the whole
    // model just as no selection does.
    const Case cases[] = {
        {std::nullopt, {0, 1, 2, 0, 1, 3, 0, 2, 3, 1, 2, 3}},
        {GroupList{}, {0, 1, 2, 0, 1, 3, 0, 2, 3, 1, 2, 3}},
        {GroupList{"Cap"}, {1, 2, 3}},
        {GroupList{"Default"}, {0, 1, 2}},
        {GroupList{"Body", "Cap"}, {0, 1, 3, 0, 2, 3, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        MeshState s;
        ASSERT_TRUE(load_usd(s, path, c.selection).loaded);
        EXPECT_EQ(s.mesh_indices, c.indices);
        EXPECT_EQ(s.mesh_points.size(), 4u);  // every point of the file
        EXPECT_EQ(s.mesh_counts, std::vector<int>(c.indices.size() / 3, 3));
        // The selection is stored as it was passed: no selection and an empty one load the same
        // faces but stay different values here.
        EXPECT_EQ(s.current_selected_groups, c.selection);
        EXPECT_TRUE(s._is_imported_obj);
    }
    // The listing leaves out "Default", although the loop above could select the ungrouped face by
    // that name.
    EXPECT_EQ(get_3d_file_groups(path), (GroupList{"Body", "Cap"}));

    // Selected names match once normalised; the file's own spelling stays.
    const QString dotted = test::write_text_file(dir, "dotted.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng Cap.01\nf 1 2 3\n");
    MeshState s;
    load_usd(s, dotted, GroupList{"cap_01"});
    EXPECT_EQ(s.mesh_counts.size(), 1u);
}

// One face without texture coordinates is enough to give up the file's UVs for the whole mesh: the
// first face has all three, yet both faces are projected.
TEST(MeshState, ObjWithoutUvsOnEveryCornerGetsTheDefaultProjection) {
    QTemporaryDir dir;
    // The second face names no texture coordinates.
    const QString path = test::write_text_file(
        dir, "partial.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\nf 1 3 4\n");
    MeshState s;
    ASSERT_TRUE(load_usd(s, path, std::nullopt).loaded);
    EXPECT_TRUE(s.original_uvs.empty());
    EXPECT_FALSE(s.original_uv_indices);
    EXPECT_EQ(s.last_projection_params, default_load_projection());
    // Front-only Planar "+Z": one UV a corner, spanning the bounds.
    ASSERT_EQ(s.mesh_uvs.size(), 6u);
    EXPECT_EQ(s.mesh_uv_indices, iota(6));
    // Corner 2 is point (1, 1, 0) and corner 5 is point (0, 1, 0). The bounds run from 0 to 1 in x
    // and y, so u and v equal x and y here.
    EXPECT_EQ(s.mesh_uvs[2], (Vec2f{1, 1}));
    EXPECT_EQ(s.mesh_uvs[5], (Vec2f{0, 1}));

    // A model with UVs keeps them, whatever the mode says.
    const QString uv = test::write_text_file(dir, "uv.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0.5 0.5\nf 1/1 2/1 3/1\n");
    s.uv_source_mode = "Custom";
    load_usd(s, uv, std::nullopt);
    EXPECT_EQ(s.mesh_uvs, std::vector<Vec2f>{(Vec2f{0.5f, 0.5f})});
    EXPECT_EQ(s.original_uvs, s.mesh_uvs);
    EXPECT_EQ(s.original_uv_indices, (std::vector<int>{0, 0, 0}));
}

// Culling is decided for a face, so the result needs one UV a corner: a point of the cube belongs
// to three faces and could not be both visible and culled. Six quads give 24 corners.
TEST(MeshState, FrontOnlyPlanarOnACubeCullsAllButTheFrontFace) {
    QTemporaryDir dir;
    const QString path = test::write_text_file(dir, "cube.obj", test::box_obj_text(2, 2, 2));
    MeshState s;
    ASSERT_TRUE(load_usd(s, path, std::nullopt).loaded);
    ASSERT_EQ(s.mesh_uvs.size(), 24u);
    EXPECT_EQ(s.mesh_uv_indices, iota(24));
    // The first face of the box is its +z side: the full label.
    EXPECT_EQ((std::vector<Vec2f>(s.mesh_uvs.begin(), s.mesh_uvs.begin() + 4)),
              (std::vector<Vec2f>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    // The culled value lies just outside the 0 to 1 range of the label. The sides get it as well
    // as the back, since their normals have no +z part.
    const Vec2f culled{-0.01f, -0.01f};
    for (size_t k = 4; k < 24; ++k) EXPECT_EQ(s.mesh_uvs[k], culled) << k;
    // The stage holds what the lists show.
    const UsdMesh& m = s.usd_stage->meshes.at(0);
    EXPECT_EQ(m.st_interpolation, "faceVarying");
    EXPECT_EQ(m.st.size(), 24u);

    // Without front-only every point gets its own UV, not indexed.
    Json all = default_load_projection();
    // With no culling a corner's UV depends on its point alone, so the box's 8 points need just 8
    // UVs, and the stage's interpolation has to change with them.
    all["planar_front_only"] = false;
    apply_projection(s, all);
    EXPECT_EQ(s.mesh_uvs.size(), 8u);
    // The list is present but empty, which corner_uv_lookup reads as having no indices.
    EXPECT_TRUE(s.mesh_uv_indices->empty());
    EXPECT_EQ(s.usd_stage->meshes[0].st_interpolation, "vertex");
    EXPECT_EQ(s.last_projection_params, all);
    // The model's own UVs stay as the load left them (none).
    EXPECT_TRUE(s.original_uvs.empty());
}

// A good model goes first so that there is something to clear. A file that opens but does not
// parse empties the geometry and the stage, unlike one that cannot be opened, which the next test
// covers.
TEST(MeshState, MalformedObjLeavesAnEmptyState) {
    QTemporaryDir dir;
    const QString good = test::write_text_file(dir, "good.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/1 3/1\n");
    // The second line has two numbers where a vertex needs three, and the message has to name that
    // line.
    const QString bad = test::write_text_file(dir, "bad.obj", "v 0 0 0\nv 1 0\nf 1 2 3\n");
    MeshState s;
    load_usd(s, good, GroupList{"Default"});
    ModelLoadResult r;
    const std::string out = captured([&] { r = load_usd(s, bad, GroupList{"Body"}); });
    EXPECT_FALSE(r.loaded);
    EXPECT_TRUE(contains(out, "Error parsing OBJ: line 2")) << out;
    EXPECT_TRUE(contains(r.error, "bad.obj")) << r.error;
    EXPECT_FALSE(s.usd_stage);
    EXPECT_TRUE(s.mesh_points.empty() && s.mesh_indices.empty() && s.mesh_counts.empty() && s.mesh_uvs.empty());
    EXPECT_TRUE(s.mesh_uv_indices && s.mesh_uv_indices->empty());
    EXPECT_FALSE(s.mesh_bounds);
    EXPECT_TRUE(s.original_uvs.empty());
    // The selection belongs to a model that opened.
    EXPECT_EQ(s.current_selected_groups, GroupList{"Default"});
}

TEST(MeshState, FileThatDoesNotOpenKeepsThePreviousModel) {
    QTemporaryDir dir;
    const QString good = test::write_text_file(dir, "good.obj", GROUPED_OBJ);
    MeshState s;
    load_usd(s, good, GroupList{"Cap"});
    // The copy is the reference for the failed loads below. An unchanged mesh_revision matters as
    // much as equal lists: it shows that a refused model did not mark the mesh as changed.
    const MeshState before = s;
    // Three refusals: a binary crate header under a .usd name, a USD path with no file behind it,
    // and a path with another format's extension, for which no file is written either.
    for (const char* name : {"crate.usd", "missing.usda", "model.fbx"}) {
        // The comparison goes through std::string because two char pointers would compare
        // addresses. The explicit length of 12 keeps the zero bytes, at which a plain C string
        // would end.
        const QString path = name == std::string("crate.usd")
                                 ? test::write_text_file(dir, name, std::string("PXR-USDC\x07\0\0\0", 12))
                                 : dir.filePath(name);
        ModelLoadResult r;
        const std::string out = captured([&] { r = load_usd(s, path, GroupList{"Other"}); });
        EXPECT_FALSE(r.loaded) << name;
        EXPECT_TRUE(contains(out, "Error loading Model: ")) << out;
        EXPECT_EQ(s.usd_stage, before.usd_stage);
        EXPECT_EQ(s.mesh_indices, before.mesh_indices);
        EXPECT_EQ(s.mesh_revision, before.mesh_revision);
        EXPECT_EQ(s.current_selected_groups, GroupList{"Cap"});
        EXPECT_TRUE(s._is_imported_obj);
    }
    // A real crate file, used where the fixtures are present. The state still holds the Cap face
    // after the three failures, so the same reference applies.
    const QString ball = test::fixture("usd/Ball.maya.usd");
    if (!ball.isEmpty()) {
        const ModelLoadResult r = load_usd(s, ball, std::nullopt);
        EXPECT_TRUE(contains(r.error, "binary USD crate")) << r.error;
        EXPECT_EQ(s.mesh_indices, before.mesh_indices);
    }
}

// Point indices shift by the points of the meshes before, UV indices by their UVs. Both shifts are
// 4 here because Quad has four of each.
TEST(MeshState, UsdMeshesConcatenateWithShiftedIndices) {
    QTemporaryDir dir;
    const QString path = test::write_text_file(dir, "two.usda", TWO_MESH_USDA);
    MeshState s;
    ASSERT_TRUE(load_usd(s, path, std::nullopt).loaded);
    EXPECT_FALSE(s._is_imported_obj);
    EXPECT_EQ(s.mesh_points.size(), 7u);
    EXPECT_EQ(s.mesh_indices, (std::vector<int>{0, 1, 2, 3, 6, 4, 5}));  // the second's corners +4
    EXPECT_EQ(s.mesh_counts, (std::vector<int>{4, 3}));
    EXPECT_EQ(s.mesh_uvs.size(), 6u);
    EXPECT_EQ(s.mesh_uv_indices, (std::vector<int>{0, 1, 2, 3, 5, 4, 5}));  // + the first's UV count
    EXPECT_EQ(s.original_uv_indices, s.mesh_uv_indices);
    EXPECT_EQ(s.mesh_bounds, (Bounds3{{0, 0, 0}, {1, 1, 2}}));

    // A selection takes meshes by exact name; "Mesh" is always taken.
    load_usd(s, path, GroupList{"Tri"});
    // With Quad left out, Tri comes first and its indices stay as the file has them.
    EXPECT_EQ(s.mesh_indices, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(s.mesh_uv_indices, (std::vector<int>{1, 0, 1}));
    // USD names are not normalised as OBJ group names are: "tri" finds no mesh, and the load
    // leaves neither points nor bounds.
    load_usd(s, path, GroupList{"tri"});
    EXPECT_TRUE(s.mesh_points.empty());
    EXPECT_FALSE(s.mesh_bounds);
}

// The per_point mesh has 6 corners and 6 points, and its last two corners name points 5 and 4.
// Read per corner they would take UVs 4 and 5, so the loader has to write the indices out.
TEST(MeshState, UvsReachTheirCornersWhateverTheLayoutOfEachMesh) {
    // A per-point "st" on a mesh with as many corners as points would be read per corner.
    const char* per_point = R"(#usda 1.0
def Mesh "P"
{
    int[] faceVertexCounts = [3, 3]
    int[] faceVertexIndices = [0, 1, 2, 3, 5, 4]
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (2, 0, 0), (3, 0, 0), (2, 1, 0)]
    float2[] primvars:st = [(0, 0), (0.1, 0), (0.2, 0), (0.3, 0), (0.4, 0), (0.5, 0)] ( interpolation = "vertex" )
}
)";
    // Indexed next to unindexed, and a mesh without UVs.
    const char* mixed = R"(#usda 1.0
def Mesh "A"
{
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    float2[] primvars:st = [(0.5, 0.5)] ( interpolation = "faceVarying" )
    int[] primvars:st:indices = [0, 0, 0]
}
def Mesh "B"
{
    int[] faceVertexCounts = [4]
    int[] faceVertexIndices = [3, 2, 1, 0]
    point3f[] points = [(0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
    float2[] primvars:st = [(0, 0), (1, 0), (1, 1), (0, 1)] ( interpolation = "vertex" )
}
def Mesh "C"
{
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
    point3f[] points = [(0, 0, 2), (1, 0, 2), (0, 1, 2)]
}
)";
    struct Case {
        const char* text;
        std::vector<int> uv_indices;
    };
    // In the mixed text A brings one UV, so B's points 3, 2, 1, 0 become UV indices 4, 3, 2, 1. C
    // has no UVs and gets -1 for its three corners, which keeps the list as long as the corner
    // list.
    const Case cases[] = {
        {per_point, {0, 1, 2, 3, 5, 4}},
        {mixed, {0, 0, 0, 4, 3, 2, 1, -1, -1, -1}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        MeshState s;
        ASSERT_TRUE(load_usd(s, test::write_text_file(dir, "m.usda", c.text), std::nullopt).loaded);
        EXPECT_EQ(s.mesh_uv_indices, c.uv_indices);
        // The lookup must pass the loaded indices through unchanged. The mixed model has 10
        // corners and 10 points, so this also holds the rule that indices are matched to corners
        // before points.
        const std::vector<int> lookup = corner_uv_lookup(s.mesh_uvs.size(), s.mesh_uv_indices, s.mesh_points.size(),
                                                         s.mesh_indices);
        EXPECT_EQ(lookup, c.uv_indices);
    }
}

// The layout is worked out from counts alone. Indices, if there are some, are matched with the
// corner count first and the point count second. Without them the UV count is matched with the
// corners, and failing that a corner uses the number of its point.
TEST(MeshState, CornerRule) {
    // Six points; corners (0 1 2) (2 1 3): four corners share points.
    const std::vector<int> corners = {0, 1, 2, 2, 1, 3};
    struct Case {
        const char* what;
        size_t uv_count;
        std::optional<std::vector<int>> indices;
        size_t points;
        std::vector<int> expected;
    };
    // With one index a point, the corner at point 2 reads indices[2] = 1. Where a number has no UV
    // behind it, such as index 9 with 2 UVs or point 3 with 3 UVs, that corner gets -1 and the
    // others keep theirs.
    const Case cases[] = {
        {"one index a corner", 3, std::vector<int>{2, 1, 0, 0, 1, 2}, 4, {2, 1, 0, 0, 1, 2}},
        {"one index a point", 2, std::vector<int>{1, 0, 1, 0}, 4, {1, 0, 1, 1, 0, 0}},
        {"index counts fit neither", 3, std::vector<int>{0, 1}, 4, {-1, -1, -1, -1, -1, -1}},
        {"index outside the UVs", 2, std::vector<int>{0, 1, 2, 0, 1, 9}, 4, {0, 1, -1, 0, 1, -1}},
        {"one UV a corner", 6, std::nullopt, 4, {0, 1, 2, 3, 4, 5}},
        {"one UV a point", 4, std::vector<int>{}, 4, {0, 1, 2, 2, 1, 3}},
        {"corner and point counts agree", 6, std::nullopt, 6, {0, 1, 2, 3, 4, 5}},
        {"too few UVs for the points", 3, std::nullopt, 4, {0, 1, 2, 2, 1, -1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(corner_uv_lookup(c.uv_count, c.indices, c.points, corners), c.expected) << c.what;
}

// One state goes through four loads, so each later step also checks that the unwrap lists of the
// step before are replaced or dropped.
TEST(MeshState, BoxUnwrapUvsLastUntilTheNextLoad) {
    QTemporaryDir dir;
    const QString box = test::write_text_file(dir, "box.obj", test::box_obj_text(2, 1, 1));
    // Each rectangle is x, y, width, height. They lie in one row: the second starts at 0.2 where
    // the first ends, the third at 0.3, the fourth at 0.5.
    const std::vector<QRectF> rects = {{0.0, 0.4, 0.2, 0.1}, {0.2, 0.4, 0.1, 0.1}, {0.3, 0.4, 0.2, 0.1}, {0.5, 0.4, 0.1, 0.1}};
    MeshState s;
    ASSERT_TRUE(load_usd(s, box, std::nullopt, rects).loaded);
    ASSERT_TRUE(s._unwrap_uvs);
    EXPECT_EQ(s._unwrap_uvs->size(), 24u);  // the remapped copy has one UV a corner
    EXPECT_EQ(*s._unwrap_uvs, s.mesh_uvs);
    EXPECT_EQ(s._unwrap_uv_indices, s.mesh_uv_indices);
    EXPECT_EQ(s.original_uvs, s.mesh_uvs);

    const QString usda = test::write_text_file(dir, "two.usda", TWO_MESH_USDA);
    load_usd(s, usda, std::nullopt, rects);  // rectangles do not apply to USD files
    EXPECT_FALSE(s._unwrap_uvs);
    EXPECT_FALSE(s._unwrap_uv_indices);

    // A remapper that fails loads the file itself; its own UVs stand in for the box-unwrap ones.
    const QString own = test::write_text_file(dir, "own.obj",
                                              "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.1 0.2\nvn 0 0\nf 1/1 2/1 3/1\n");
    std::string out = captured([&] { load_usd(s, own, std::nullopt, rects); });
    EXPECT_TRUE(contains(out, "DEBUG UV MAPPER ERR: ")) << out;
    ASSERT_TRUE(s._unwrap_uvs);
    // (0.1, 0.2) is the file's own vt, so the plain load read the model in spite of its vn line
    // with two numbers.
    EXPECT_EQ(*s._unwrap_uvs, std::vector<Vec2f>{(Vec2f{0.1f, 0.2f})});
    EXPECT_EQ(s._unwrap_uv_indices, (std::vector<int>{0, 0, 0}));

    // Without rectangles there are none.
    load_usd(s, own, std::nullopt, std::vector<QRectF>{});
    // An empty list of rectangles counts as no unwrap, even though the file has UVs.
    EXPECT_FALSE(s._unwrap_uvs);
}

TEST(MeshState, GroupListing) {
    QTemporaryDir dir;
    const char* dup_usda = R"(#usda 1.0
def Xform "A" { def Mesh "Body" {} }
def Xform "B" { def Mesh "Body" {} def Mesh "Cap" {} }
)";
    struct Case {
        const char* name;
        std::string text;
        GroupList groups;
    };
    // OBJ names come in order of first appearance, cut to their first word: Zed precedes Alpha,
    // the later "g Zed" adds nothing, and the bare g is not listed. USD mesh names are listed
    // without their parents, so two meshes called Body give the name twice. A model that names no
    // group or does not parse still offers "Default".
    const Case cases[] = {
        {"order.obj", "o Zed\nv 0 0 0\ng Alpha extra\ng Zed\ng\n", {"Zed", "Alpha"}},
        {"plain.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", {"Default"}},
        {"UPPER.OBJ", "g Lid\n", {"Lid"}},
        {"dups.usda", dup_usda, {"Body", "Body", "Cap"}},
        {"empty.usda", "#usda 1.0\n", {"Default"}},
        {"broken.usda", "#usda 1.0\ndef Mesh \"M\" {\n", {"Default"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(get_3d_file_groups(test::write_text_file(dir, c.name, c.text)), c.groups) << c.name;
}

TEST(MeshState, FixtureModelsLoad) {
    SKIP_WITHOUT_FIXTURES();
    const char* models[] = {"obj/box.obj", "obj/cube.obj", "obj/fuze.obj", "obj/tube.obj", "usd/UtahTeapot.usd",
                            "usd/doubleSided_quad.usda"};
    for (const char* name : models) {
        const QString path = test::fixture(name);
        if (path.isEmpty()) continue;
        MeshState s;
        const ModelLoadResult r = load_usd(s, path, std::nullopt);
        EXPECT_TRUE(r.loaded) << name << ": " << r.error;
        EXPECT_FALSE(s.mesh_points.empty()) << name;
        EXPECT_TRUE(s.mesh_bounds) << name;
        EXPECT_FALSE(s.mesh_uvs.empty()) << name;  // own UVs or the default projection
        const std::vector<int> lookup =
            corner_uv_lookup(s.mesh_uvs.size(), s.mesh_uv_indices, s.mesh_points.size(), s.mesh_indices);
        // A -1 would mark a corner without a UV, and neither a model's own UVs nor the projection
        // may leave one here.
        EXPECT_EQ(std::count(lookup.begin(), lookup.end(), -1), 0) << name;
    }
    if (const QString quads = test::fixture("usd/doubleSided_quad.usda"); !quads.isEmpty()) {
        MeshState s;
        load_usd(s, quads, GroupList{"Plane_1"});
        EXPECT_EQ(s.mesh_points.size(), 4u);
        // A projection leaves original_uvs empty, so 4 entries show that the plane's UVs came from
        // the file.
        EXPECT_EQ(s.original_uvs.size(), 4u);
    }
    if (const QString tube = test::fixture("obj/tube.obj"); !tube.isEmpty()) {
        EXPECT_EQ(get_3d_file_groups(tube).size(), 2u);
    }
    if (const QString ball = test::fixture("usd/Ball.maya.usd"); !ball.isEmpty()) {
        // This is the binary crate that load_usd refuses; the listing falls back to the same
        // single name as for a broken text file.
        EXPECT_EQ(get_3d_file_groups(ball), GroupList{"Default"});
    }
}

// The cube is built without a file and so without a stage. Its faces share no points: 6 faces of 4
// corners give 24 points, and both index lists just count up.
TEST(MeshState, DefaultCube) {
    MeshState s;
    const uint64_t before = s.mesh_revision;
    create_default_cube(s);
    EXPECT_NE(s.mesh_revision, before);
    EXPECT_FALSE(s.usd_stage);
    ASSERT_EQ(s.mesh_points.size(), 24u);
    EXPECT_EQ(s.mesh_indices, iota(24));
    EXPECT_EQ(s.mesh_counts, std::vector<int>(6, 4));
    EXPECT_EQ(s.mesh_uv_indices, iota(24));
    EXPECT_EQ(s.original_uvs, s.mesh_uvs);
    EXPECT_EQ(s.mesh_bounds, (Bounds3{{-1, -1, -1}, {1, 1, 1}}));
    // z = -1 face, then the x = -1 face's last corner.
    EXPECT_EQ(s.mesh_points[5], (Vec3f{-1, 1, -1}));
    EXPECT_EQ(s.mesh_points[23], (Vec3f{-1, 1, -1}));
    for (int f = 0; f < 6; ++f) EXPECT_EQ(s.mesh_uvs[static_cast<size_t>(f * 4 + 2)], (Vec2f{1, 1}));
    // Compared as text, so the key order and the form of the numbers, 1.0 and not 1, are part of
    // the check.
    EXPECT_EQ(write_json(s.last_projection_params),
              R"({"type": "Planar", "axis": "+Z", "scale_u": 1.0, "scale_v": 1.0, "rotation": 0.0, "planar_front_only": true})");
    // Without a stage a computed projection only records its parameters.
    const std::vector<Vec2f> uvs = s.mesh_uvs;
    Json cyl = default_load_projection();
    cyl["type"] = "Cylindrical";
    apply_projection(s, cyl);
    EXPECT_EQ(s.mesh_uvs, uvs);
    EXPECT_EQ(s.last_projection_params, cyl);
}

// Point 2 at (-5, 9, 9) is the stray one: indices 0, 1, 3 leave it out and the box ends at (1, 2,
// 3). An empty index list falls back to the whole point list, the out-of-range 7 and -1 are
// skipped, and without points there is no box.
TEST(MeshState, BoundsCoverThePointsFacesUse) {
    const std::vector<Vec3f> pts = {{0, 0, 0}, {1, 2, 3}, {-5, 9, 9}, {0, 1, 0}};
    EXPECT_EQ(used_point_bounds(pts, {0, 1, 3}), (Bounds3{{0, 0, 0}, {1, 2, 3}}));
    EXPECT_EQ(used_point_bounds(pts, {}), (Bounds3{{-5, 0, 0}, {1, 9, 9}}));
    EXPECT_EQ(used_point_bounds(pts, {1, 7, -1}), (Bounds3{{1, 2, 3}, {1, 2, 3}}));
    EXPECT_FALSE(used_point_bounds({}, {0}));
}
