/*
 * Checks how scene text and OBJ models become a UsdStage, a list of meshes with scene settings,
 * and how a broken or foreign file is reported. The USDA tests feed text straight to the reader or
 * go through a file, while the OBJ tests write small models and pick faces by group name. Error
 * cases run through error_of, which turns an exception into text that contains can search. The
 * cache test at the end depends on its order, because one cache object sees the same path
 * rewritten several times.
 */
#include "core/geometry/usd_stage.h"
#include "core/geometry/obj_reader.h"

#include "support/mesh_fixtures.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brelvik;

namespace {

// Returns the message of the exception, or an empty string when the call succeeds. A call that
// wrongly succeeds therefore fails the check, since no expected message part can be found in an
// empty string.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

}  // namespace

// The layer is full of things that could mislead a simple reader: brackets inside strings, a doc
// text over two lines, time samples, metadata after values and a GeomSubset with its own indices.
// Five Mesh prims appear in it, but those under "over" and "class" do not count, which leaves
// Body, Inner and Plain.
TEST(UsdStage, ReadsMeshesAtAnyDepth) {
    const char* text = R"(#usda 1.0
(
    doc = """A layer
with a long doc"""
    customLayerData = { string note = "braces } and (parens) in a string" }
    subLayers = [@./other.usda@]
    upAxis = "Z"
    metersPerUnit = 1
)

def Xform "World" (kind = "assembly")
{
    double3 xformOp:translate.timeSamples = { 0: (0, 0, 0), 10: (1, 0, 0) }
    uniform token[] xformOpOrder = ["xformOp:translate"]
    def Xform "Group"
    {
        def Mesh "Body" (
            prepend apiSchemas = ["MaterialBindingAPI"]
        )
        {
            int[] faceVertexCounts = [3]
            int[] faceVertexIndices = [0, 1, 2]
            point3f[] points.timeSamples = {
                24: [(9, 9, 9), (9, 9, 9), (9, 9, 9)],
                1: [(0, 0, 0), (1, 0, 0), (0, 1, -7.5e-1)],
            }
            float2[] primvars:st = [(0, 0), (1, 0), (0, 1)] (
                interpolation = "faceVarying"
            )
            int[] primvars:st:indices = [2, 1, 0]
            rel material:binding = </World/Looks/Paper>

            def GeomSubset "Front"
            {
                int[] indices = [0]
            }
            def Mesh "Inner" { point3f[] points = [(0, 0, 0)] }
        }
    }
    over "Overridden" { def Mesh "NotDefined" { point3f[] points = [(1, 1, 1)] } }
    class "Template" { def Mesh "AlsoNot" {} }
    def Mesh "Plain"
    {
        texCoord2f[] primvars:st = [(0.5, 0.5)] ( interpolation = "vertex" )
        int[] primvars:st:indices = None
    }
}
)";
    const UsdStage s = UsdStage::from_usda_text(text);
    EXPECT_EQ(s.up_axis, "Z");
    EXPECT_EQ(s.meters_per_unit, 1.0);
    // An ASSERT, because the lines below index into the list and would read past its end if a mesh
    // were missing. Meshes come in document order, a parent before its child.
    ASSERT_EQ(s.meshes.size(), 3u);
    EXPECT_EQ(s.meshes[0].path, "/World/Group/Body");
    EXPECT_EQ(s.meshes[1].path, "/World/Group/Body/Inner");
    EXPECT_EQ(s.meshes[2].name, "Plain");
    const UsdMesh& body = s.meshes[0];
    ASSERT_EQ(body.points.size(), 3u);
    // The samples are written with time 24 before time 1, so taking the first one in the text
    // would give (9, 9, 9).
    EXPECT_EQ(body.points[2], (Vec3{0, 1, -0.75}));  // the earliest sample
    EXPECT_EQ(body.st_interpolation, "faceVarying");
    // The indices are kept as authored and are not applied to st, so st[1] is still the second
    // value in the text.
    EXPECT_EQ(body.st_indices, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(body.st[1], (Vec2{1, 0}));
    // A value of None reads as an empty list, not as an error.
    EXPECT_TRUE(s.meshes[2].st_indices.empty());
    EXPECT_EQ(s.meshes[2].st_interpolation, "vertex");

    // A layer with only its header is valid, has no meshes to read and shows the values used when
    // the metadata is absent.
    const UsdStage defaults = UsdStage::from_usda_text("#usda 1.0\n");
    EXPECT_EQ(defaults.up_axis, "Y");
    EXPECT_EQ(defaults.meters_per_unit, 0.01);
}

TEST(UsdStage, MalformedTextNamesTheLine) {
    EXPECT_TRUE(contains(error_of([] {
                             UsdStage::from_usda_text(
                                 "#usda 1.0\ndef Mesh \"M\"\n{\n  point3f[] points = [(0, x, 0)]\n}\n");
                         }),
                         "line 4"));
    EXPECT_TRUE(contains(error_of([] { UsdStage::from_usda_text("#usda 1.0\ndef Mesh \"M\"\n{\n"); }),
                         "missing '}'"));
    EXPECT_TRUE(contains(error_of([] { UsdStage::from_usda_text("v 0 0 0\n"); }), "not a USDA text file"));
    // None of these 100000 prims is closed. The depth limit has to stop the reader before it
    // reaches the end of the text, where it would report a missing brace instead, and before
    // nesting can use up the stack.
    std::string deep = "#usda 1.0\n";
    for (int i = 0; i < 100000; ++i) deep += "def \"p\" {";
    EXPECT_TRUE(contains(error_of([&] { UsdStage::from_usda_text(deep); }), "nested deeper"));
}

TEST(UsdStage, OtherEncodingsFailNamingTheFormat) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // The crate bytes are given with their length, 8 letters and 4 more bytes, because a plain C
    // string would end at the first zero byte. zip_named.usd shows that the content decides and
    // not the extension.
    const Case cases[] = {
        {"crate.usd", std::string("PXR-USDC\x07\0\0\0", 12), "binary USD crate"},
        {"pack.usdz", "PK\x03\x04....", "USDZ"},
        {"zip_named.usd", "PK\x03\x04....", "USDZ"},
        {"model.fbx", "Kaydara FBX Binary  ", "FBX"},
        {"model.glb", "glTF....", "glTF"},
        {"model.gltf", "{\"asset\": {}}", "glTF"},
        {"notes.usda", "hello", "not a USDA text file"},
    };
    for (const Case& c : cases) {
        const QString path = test::write_text_file(dir, c.name, c.bytes);
        EXPECT_TRUE(contains(error_of([&] { UsdStage::open(path); }), c.message)) << c.name;
    }
    EXPECT_TRUE(contains(error_of([&] { UsdStage::open(dir.filePath("missing.usda")); }), "cannot read"));
}

TEST(UsdStage, RealFiles) {
    SKIP_WITHOUT_FIXTURES();
    const QString quads = test::fixture("usd/doubleSided_quad.usda");
    // An empty path leaves out just this block, so the other samples are still checked.
    if (!quads.isEmpty()) {
        const UsdStage s = UsdStage::open(quads);
        EXPECT_EQ(s.meters_per_unit, 0.01);
        ASSERT_EQ(s.meshes.size(), 2u);
        for (const UsdMesh& m : s.meshes) {
            EXPECT_EQ(m.points.size(), 4u);
            EXPECT_EQ(m.face_vertex_counts, std::vector<int>{4});
            EXPECT_EQ(m.st.size(), 4u);
            EXPECT_EQ(m.st_interpolation, "vertex");
        }
        EXPECT_EQ(get_3d_file_groups(quads), (std::vector<std::string>{"Plane_0", "Plane_1"}));
    }
    const QString teapot = test::fixture("usd/UtahTeapot.usd");
    if (!teapot.isEmpty()) {
        const UsdStage s = UsdStage::open(teapot);
        ASSERT_EQ(s.meshes.size(), 1u);
        const UsdMesh& m = s.meshes[0];
        EXPECT_EQ(m.name, "Geometry");
        EXPECT_EQ(s.meters_per_unit, 1.0);
        EXPECT_GT(m.face_vertex_counts.size(), 0u);
        EXPECT_EQ(m.st_interpolation, "faceVarying");
        // Without indices each face corner takes its own st entry in turn, so there must be as
        // many st values as face vertex indices.
        EXPECT_TRUE(m.st_indices.empty());  // authored as None
        EXPECT_EQ(m.st.size(), m.face_vertex_indices.size());
        // The counts must add up to the number of indices: two quads and a triangle, for example,
        // would need 4 + 4 + 3 = 11.
        size_t corners = 0;
        for (int c : m.face_vertex_counts) corners += static_cast<size_t>(c);
        EXPECT_EQ(corners, m.face_vertex_indices.size());
    }
    const QString ball = test::fixture("usd/Ball.maya.usd");
    if (!ball.isEmpty()) {
        // Opening a binary file throws, but asking for its groups does not: the caller gets the
        // single group "Default".
        EXPECT_TRUE(contains(error_of([&] { UsdStage::open(ball); }), "binary USD crate"));
        EXPECT_EQ(get_3d_file_groups(ball), std::vector<std::string>{"Default"});
    }
}

TEST(UsdStage, ObjStageKeepsSelectedFacesAndFileGroups) {
    QTemporaryDir dir;
    // Five faces: one before any group line, two in Body, one in Cap.01 and one more after Body is
    // opened again.
    const QString path = test::write_text_file(dir, "bottle.obj",
                                               "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                               "f 1/1 2/2 3/3\n"
                                               "g Body\nf 1/1 2/2 3/3\nf 3/3 2/2 1/1\n"
                                               "g Cap.01\nf 1/3 2/2 3/1\n"
                                               "g Body\nf 1 2 3\n");
    struct Case {
        std::vector<std::string> selection;
        size_t faces;
        bool has_st;
    };
    // One face without texture coordinates leaves the whole mesh without st. Body has 2 + 1 = 3
    // faces and includes that last face, so it has none either, while cap_01 and Default pick only
    // faces with coordinates. A name that matches nothing still gives a mesh, with points but no
    // faces.
    const Case cases[] = {
        {{}, 5, false},          // the last face names no texture coordinates
        {{"cap_01"}, 1, true},   // normalised names
        {{"Default"}, 1, true},  // the faces before any group line
        {{"Body"}, 3, false},   {{"Nothing"}, 0, false},
    };
    for (const Case& c : cases) {
        const UsdStage s = UsdStage::from_obj(path, c.selection);
        ASSERT_EQ(s.meshes.size(), 1u);
        const UsdMesh& m = s.meshes[0];
        EXPECT_EQ(m.path, "/Mesh");
        EXPECT_EQ(m.points.size(), 3u);  // every point, kept or not
        EXPECT_EQ(m.face_vertex_counts.size(), c.faces);
        EXPECT_EQ(!m.st.empty(), c.has_st);
        if (c.has_st) {
            EXPECT_EQ(m.st_interpolation, "faceVarying");
            EXPECT_EQ(m.st_indices.size(), m.face_vertex_indices.size());
        }
        // The groups are those of the whole file, whatever was selected. Body is listed once
        // although it is opened twice, and the faces before the first group line add no "Default"
        // entry here.
        EXPECT_EQ(s.groups, (std::vector<std::string>{"Body", "Cap.01"}));
    }
    const QString plain = test::write_text_file(dir, "plain.obj", test::box_obj_text(1, 1, 1));
    EXPECT_EQ(UsdStage::from_obj(plain).groups, std::vector<std::string>{"Default"});
    EXPECT_EQ(get_3d_file_groups(plain), std::vector<std::string>{"Default"});
    EXPECT_EQ(get_3d_file_groups(path), (std::vector<std::string>{"Body", "Cap.01"}));
    // The v line has only two coordinates, so the parse fails and from_obj lets the ObjError
    // through.
    const QString broken = test::write_text_file(dir, "broken.obj", "v 0 0\nf 1 2 3\n");
    EXPECT_THROW(UsdStage::from_obj(broken), ObjError);
    // As with a binary USD file, a model that cannot be read gives "Default" and no exception.
    EXPECT_EQ(get_3d_file_groups(dir.filePath("missing.obj")), std::vector<std::string>{"Default"});
}

namespace {

// Compares geometry and texture coordinates only; path and name are left out.
bool same_mesh(const UsdMesh& a, const UsdMesh& b) {
    return a.points == b.points && a.face_vertex_counts == b.face_vertex_counts &&
           a.face_vertex_indices == b.face_vertex_indices && a.st == b.st && a.st_indices == b.st_indices &&
           a.st_interpolation == b.st_interpolation;
}

}  // namespace

TEST(ObjModelCache, GivesTheStagesOfAFreshParseAndReadsOnlyChangedFiles) {
    QTemporaryDir tmp;
    const std::string text =
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\n"
        "g Body\nf 1/1 2/2 3/3\ng Cap.01\nf 1/1 3/3 4/3\ng Bare\nf 2 3 4\n";
    const QString path = test::write_text_file(tmp, "m.obj", text);
    ObjModelCache cache;
    // All selections go through the same cache object, so a stage cut down to one group must not
    // change what the next selection gets. Bare has a face without texture coordinates, and None
    // matches no group.
    for (const std::vector<std::string>& selection :
         {std::vector<std::string>{}, {"Body"}, {"cap_01"}, {"Body", "Cap.01"}, {"Bare"}, {"None"}}) {
        const UsdStage cached = cache.stage(path, selection);
        const UsdStage fresh = UsdStage::from_obj(path, selection);
        ASSERT_EQ(cached.meshes.size(), 1u);
        EXPECT_TRUE(same_mesh(cached.meshes[0], fresh.meshes[0])) << testing::PrintToString(selection);
        EXPECT_EQ(cached.groups, (std::vector<std::string>{"Body", "Cap.01", "Bare"}));
    }

    // Same size and time: taken as the same file, so it is not read again.
    const QDateTime modified = QFileInfo(path).lastModified();
    std::string same_size = text;
    // Both names have four letters, so the size stays the same and only the content differs.
    same_size.replace(same_size.find("g Body"), 6, "g Jars");
    test::write_file(path, same_size);
    {
        // The block closes the file before the cache looks at it again.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    // The file now says Jars; getting Body proves that the stored parse was used.
    EXPECT_EQ(cache.stage(path, {}).groups[0], "Body");

    // A changed file is read again; one that no longer parses is not kept.
    test::write_file(path, "v 0 0 0\nv 1 0 0\nv 1 1 0\ng Lid\nf 1 2 3\n");
    EXPECT_EQ(cache.stage(path, {}).groups, std::vector<std::string>{"Lid"});
    test::write_file(path, "v 0 0 0\nf 1 2 x\n");
    EXPECT_THROW(cache.stage(path, {}), ObjError);
    test::write_file(path, "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n");
    EXPECT_EQ(cache.stage(path, {}).meshes[0].face_vertex_counts.size(), 1u);
}
