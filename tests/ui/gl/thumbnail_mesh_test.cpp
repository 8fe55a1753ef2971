// The product thumbnail without a display: its reading of OBJ files, the per-process cache, the fan
// triangulation of a cached mesh, the framing of the front view, and the label that stands in
// where OpenGL cannot be used.
#include "ui/gl/thumbnail_mesh.h"
#include "ui/gl/product_thumbnail.h"

#include "core/base/json_io.h"
#include "support/mesh_fixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brelvik;

namespace {

// Returns a copy of the list behind the shared pointer, so EXPECT_EQ compares the triangles
// themselves and not two pointers. m.tris must not be null.
std::vector<ThumbTriangle> tris_of(const ThumbnailMesh& m) { return *m.tris; }

// Two quads side by side in groups, and one triangle before any group line.
const std::string GROUPED =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"  // 1..4
    "v 5 0 0\nv 6 0 0\nv 6 3 0\nv 5 3 0\n"  // 5..8
    "v -2 -2 0\n"                           // 9
    "f 9 1 2\n"
    "g Body-Part\nf 1 2 3 4\n"
    "g Cap\nf 5 6 7 8\n";

// One reading of an OBJ text: the mesh together with what was printed to stdout meanwhile, so a
// case can check the error line as well as the geometry.
struct Read {
    ThumbnailMesh mesh;
    std::string console;
};

// Writes the text to a temporary file and calls the reader directly rather than through
// load_thumbnail_obj. The groups pass through thumb_cache_key first, because the reader takes the
// form of them that the key holds. The directory is deleted on return, so the mesh has to hold its
// own data by then.
Read read(const std::string& text, const std::optional<GroupList>& groups) {
    QTemporaryDir dir;
    const QString path = test::write_text_file(dir, "model.obj", text);
    testing::internal::CaptureStdout();
    // The console part starts empty because the capture can be collected after the reading has
    // finished.
    Read r{read_thumbnail_obj(path, thumb_cache_key(path, groups).second), {}};
    r.console = testing::internal::GetCapturedStdout();
    return r;
}

}  // namespace

TEST(ThumbnailReader, GroupsFacesAndFrame) {
    // A box is written as lowest x, lowest y, highest x, highest y. Point 9 at (-2, -2) and point
    // 7 at (6, 3) set this one; z plays no part in it.
    const ThumbBox all{-2, -2, 6, 3};
    struct Case {
        const char* name;
        std::string text;
        std::optional<GroupList> groups;
        std::vector<ThumbTriangle> tris;
        std::optional<ThumbBox> bbox;
        std::string console;
    };
    const Case cases[] = {
        {"no filter: everything",
         GROUPED,
         std::nullopt,
         {{8, 0, 1}, {0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}},
         all,
         ""},
        {"Body Part selects g Body-Part and the faces before any group line, not g Cap",
         GROUPED,
         GroupList{"Body Part"},
         {{8, 0, 1}, {0, 1, 2}, {0, 2, 3}},
         ThumbBox{-2, -2, 1, 1},
         ""},
        {"an empty selection is no filter",
         GROUPED,
         GroupList{},
         {{8, 0, 1}, {0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}},
         all,
         ""},
        {"a filter matching nothing shows and frames the whole model",
         "v 0 0 0\nv 2 0 0\nv 2 1 0\ng Cap\nf 1 2 3\n",
         GroupList{"Lid"},
         {{0, 1, 2}},
         ThumbBox{0, 0, 2, 1},
         "[ProductThumbnail] Group filter yielded 0 faces \u2014 bbox from all geometry\n"},
        {"the whole rest of the line names the group",
         "v 0 0 0\nv 1 0 0\nv 1 1 0\ng  Cap Top \nf 1 2 3\n",
         GroupList{"cap top"},
         {{0, 1, 2}},
         ThumbBox{0, 0, 1, 1},
         ""},
        {"a bare group line keeps the group",
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 3 3 0\no Body\ng\nf 1 2 3\ng Cap\nf 1 2 4\n",
         GroupList{"body"},
         {{0, 1, 2}},
         ThumbBox{0, 0, 1, 1},
         ""},
        {"corner tokens: the part before the first slash",
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1/1/1 2/2/2 3/3/3 4/4/4\n",
         std::nullopt,
         {{0, 1, 2}, {0, 2, 3}},
         ThumbBox{0, 0, 1, 1},
         ""},
        {"tokens that are not whole numbers are skipped",
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 x 2 /3 3.0 3\n",
         std::nullopt,
         {{0, 1, 2}},
         ThumbBox{0, 0, 1, 1},
         ""},
        {"negative and missing points stay in the fan and out of the frame",
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3 -1\nf 1 2 9\n",
         std::nullopt,
         {{0, 1, 2}, {0, 2, -2}, {0, 1, 8}},
         ThumbBox{0, 0, 1, 1},
         ""},
        {"faces naming only missing points: no frame",
         "v 0 0 0\nf 4 5 6\n",
         std::nullopt,
         {{3, 4, 5}},
         std::nullopt,
         ""},
        {"short vertex lines are passed over",
         "v 0 0 0\nv 9 9\nv 1 0 0\nv 1 2 0\nf 1 2 3\n",
         std::nullopt,
         {{0, 1, 2}},
         ThumbBox{0, 0, 1, 2},
         ""},
        {"points without faces frame all points",
         "v 0 0 5\nv -1 3 0\n",
         std::nullopt,
         {},
         ThumbBox{-1, 0, 0, 3},
         ""},
        {"points that are no finite numbers frame nothing",
         "v nan 0 0\nv 0 0 0\nv 1 inf 0\nv 1 1 0\nf 1 2 3 4\n",
         std::nullopt,
         {{0, 1, 2}, {0, 2, 3}},
         ThumbBox{0, 0, 1, 1},
         ""},
        {"nothing", "# empty\n", std::nullopt, {}, std::nullopt, ""},
        {"a failure keeps what was read",
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\nv 1 nope 2\nv 4 4 4\nf 1 2 4\n",
         std::nullopt,
         {{0, 1, 2}},
         ThumbBox{0, 0, 1, 1},
         "[ProductThumbnail] load_obj error: line 5: 'nope' is not a number\n"},
    };
    for (const Case& c : cases) {
        const Read r = read(c.text, c.groups);
        EXPECT_EQ(tris_of(r.mesh), c.tris) << c.name;
        EXPECT_EQ(r.mesh.bbox, c.bbox) << c.name;
        EXPECT_EQ(r.console, c.console) << c.name;
    }
    // Without a filter the point list holds the nine v lines of GROUPED.
    EXPECT_EQ(read(GROUPED, std::nullopt).mesh.verts->size(), 9u);
}

TEST(ThumbnailReader, CacheReadsAPathAndGroupsOnce) {
    // The cache is shared by the whole process, so entries left by another test would upset the
    // size checks below.
    _THUMB_OBJ_PARSE_CACHE.clear();
    QTemporaryDir dir;
    const QString path = test::write_text_file(dir, "grouped.obj", GROUPED);
    const ThumbnailMesh first = load_thumbnail_obj(path, GroupList{"Cap", "body part"});
    // With the file gone, a second reading could not succeed, so a correct answer below has to
    // come from the cache.
    ASSERT_TRUE(QFile::remove(path));
    // The same key in another order and spelling: the stored lists, the file is not read.
    const ThumbnailMesh again = load_thumbnail_obj(path, GroupList{"BODY-PART", "cap", "Cap"});
    EXPECT_EQ(again.tris, first.tris);  // the same shared list
    // One face before any group line gives one triangle, and the quads of Body-Part and Cap give
    // two each.
    EXPECT_EQ(again.tris->size(), 5u);
    EXPECT_EQ(_THUMB_OBJ_PARSE_CACHE.size(), 1u);

    // Another key reads the (now missing) file: the failure is stored like any read.
    testing::internal::CaptureStdout();
    // No filter makes a different key from the group list above, although both select the same
    // five triangles.
    const ThumbnailMesh missing = load_thumbnail_obj(path, std::nullopt);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[ProductThumbnail] load_obj error: cannot read"),
              std::string::npos);
    EXPECT_TRUE(missing.verts->empty());
    EXPECT_FALSE(missing.bbox);
    // The file is readable again, so a fresh reading would find nine points. The empty list
    // expected next shows that the stored failure was used.
    test::write_text_file(dir, "grouped.obj", GROUPED);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(load_thumbnail_obj(path, GroupList{}).verts->empty());  // no filter, as the failed key
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // One entry for the two groups and one shared by nullopt and the empty list.
    EXPECT_EQ(_THUMB_OBJ_PARSE_CACHE.size(), 2u);

    // A stored entry is never replaced; the reset empties the whole cache.
    _THUMB_OBJ_PARSE_CACHE.insert(thumb_cache_key(path, std::nullopt), first);
    // The insert above offered a mesh with points under a key already taken; the empty entry is
    // still the one found.
    EXPECT_TRUE(load_thumbnail_obj(path, std::nullopt).verts->empty());
    _THUMB_OBJ_PARSE_CACHE.clear();
    EXPECT_EQ(_THUMB_OBJ_PARSE_CACHE.size(), 0u);
    // After the reset the same key reads the restored file, which is how a stored failure is got
    // rid of.
    EXPECT_EQ(load_thumbnail_obj(path, std::nullopt).tris->size(), 5u);
}

TEST(ThumbnailMeshData, FanTriangulationAndFlatPoints) {
    struct Case {
        const char* name;
        Json rec;
        std::vector<int> want;
    };
    // Each count takes that many indices off the list even if it draws nothing: in the first case
    // the two-corner face uses up 4 and 5, so the triangle starts at 6. In the second, the count
    // of 5 finds three indices left and gives the one triangle {3, 4, 5}.
    const Case cases[] = {
        {"a quad, a two-corner face consumed, a triangle",
         Json::parse(
             R"({"face_vertex_counts": [4, 2, 3], "face_vertex_indices": [0, 1, 2, 3, 4, 5, 6, 7, 8]})"),
         {0, 1, 2, 0, 2, 3, 6, 7, 8}},
        {"the list ends early",
         Json::parse(R"({"face_vertex_counts": [3, 5], "face_vertex_indices": [0, 1, 2, 3, 4, 5]})"),
         {0, 1, 2, 3, 4, 5}},
        {"a pentagon",
         Json::parse(R"({"face_vertex_counts": [5], "face_vertex_indices": [9, 8, 7, 6, 5]})"),
         {9, 8, 7, 9, 7, 6, 9, 6, 5}},
        {"missing lists", Json::parse(R"({"points": [[0, 0, 0]]})"), {}},
        {"not a record", Json::parse("[1, 2, 3]"), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(_triangulate_mesh_face_indices(c.rec), c.want) << c.name;

    const Json rec = Json::parse(R"({"points": [[0, 1, 2], [3, 4, 5.5]]})");
    EXPECT_EQ(flat_mesh_points(rec), (std::vector<double>{0, 1, 2, 3, 4, 5.5}));
}

TEST(ThumbnailMeshData, ArraysFrameAllPoints) {
    const ThumbnailMesh one = thumbnail_mesh_from_arrays({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    EXPECT_EQ(one.verts->size(), 3u);
    EXPECT_EQ(tris_of(one), (std::vector<ThumbTriangle>{{0, 1, 2}}));
    EXPECT_EQ(one.bbox, (ThumbBox{0, 0, 1, 1}));
    // Points no triangle uses still count for the frame; leftovers of a triple are dropped.
    const ThumbnailMesh extra = thumbnail_mesh_from_arrays({0, 0, 0, 1, 1, 0, 7, -3, 0, 9}, {0, 1, 1, 5});
    // Ten numbers make three points with the 9 left over, and four indices make one triangle with
    // the 5 left over. The triangle uses points 0 and 1, yet the unused (7, -3) sets the right and
    // lower sides.
    EXPECT_EQ(extra.bbox, (ThumbBox{0, -3, 7, 1}));
    EXPECT_EQ(extra.tris->size(), 1u);
    EXPECT_FALSE(thumbnail_mesh_from_arrays({}, {0, 1, 2}).bbox);
    // A point without triangles gives no frame here, unlike the OBJ reader, which frames such
    // points.
    EXPECT_FALSE(thumbnail_mesh_from_arrays({0, 0, 0}, {}).bbox);
}

TEST(ThumbnailFraming, FrontViewAroundTheFrame) {
    // A model 2 wide and 1 high about the origin spans 1/1.8 of the width.
    const ThumbFraming f = thumbnail_framing({-1, -0.5, 1, 0.5}, 180, 120);
    EXPECT_DOUBLE_EQ(f.center_x, 0);
    EXPECT_DOUBLE_EQ(f.center_y, 0);
    // The expected half height is 0.6 of the larger side, 0.6 * 2 = 1.2, and the half width
    // follows from the aspect: 1.2 * 180 / 120 = 1.8.
    EXPECT_DOUBLE_EQ(f.half_height, 1.2);
    EXPECT_DOUBLE_EQ(f.half_width, 1.8);
    const ThumbFraming point = thumbnail_framing({3, 4, 3, 4}, 180, 120);
    // A single point has no extent to scale from, so the half height falls back to 1 and the view
    // keeps a usable size.
    EXPECT_DOUBLE_EQ(point.half_height, 1.0);
    EXPECT_DOUBLE_EQ(point.center_x, 3);
    // The larger side is 4, so the half height is 2.4; a height of 0 counts as 1, which makes the
    // aspect 100 and avoids a division by zero.
    EXPECT_DOUBLE_EQ(thumbnail_framing({0, 0, 1, 4}, 100, 0).half_width, 2.4 * 100);  // height at least 1
}

// Needs a QApplication on Qt's offscreen platform, since the reason checked below must contain
// that word.
TEST(ProductThumbnail, OffscreenCreateGivesTheLabel) {
    testing::internal::CaptureStdout();
    ProductThumbnailView* first = ProductThumbnailWidget::create();
    const std::string out = testing::internal::GetCapturedStdout();
    QWidget parent;
    ProductThumbnailView* second = ProductThumbnailWidget::create(&parent);
    // The first view has no parent, so the test has to delete its widget; the second is deleted by
    // its parent.
    std::unique_ptr<QWidget> owned(first->widget());

    for (ProductThumbnailView* v : {first, second}) {
        auto* label = dynamic_cast<ProductThumbnailLabel*>(v);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), "No preview");
        EXPECT_EQ(label->minimumSize(), QSize(180, 120));
        EXPECT_EQ(label->maximumSize(), QSize(180, 120));
        EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    }
    EXPECT_EQ(second->widget()->parent(), &parent);
    const std::optional<std::string> reason = ProductThumbnailWidget::gl_unavailable_reason();
    ASSERT_TRUE(reason);
    // The whole output is compared, so the notice must appear exactly once for the first view. The
    // second is created outside the capture, and its output is left unchecked.
    EXPECT_EQ(out, "[Brelvik] ProductThumbnailWidget: OpenGL unavailable (" + *reason +
                       "), using label fallback\n");
    EXPECT_NE(reason->find("offscreen"), std::string::npos);

    // Loads do nothing on the label, also for a file that is not there.
    _THUMB_OBJ_PARSE_CACHE.clear();
    testing::internal::CaptureStdout();
    first->load_obj("/nonexistent/model.obj", GroupList{"Body"});
    first->load_from_mesh_data({0, 0, 0}, {0, 0, 0});
    first->clear();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // An empty cache shows that the label did not go through the caching loader, which would have
    // stored even a failed reading.
    EXPECT_EQ(_THUMB_OBJ_PARSE_CACHE.size(), 0u);
}
