// The window's group mask previews and staging textures on a generated page, pushed into a
// recording sink in place of the staging view.
#include "../window_fixture.h"
#include "core/analysis/color_extractor.h"
#include "core/base/debug_log.h"
#include "core/base/json_io.h"
#include "core/base/user_paths.h"
#include "support/pdf_builder.h"
#include "ui/app/main_window.h"
#include "ui/canvas/interactive_label.h"
#include "ui/gl/staging_texture.h"
#include "ui/mask_designer/group_tree_records.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/staging/staging_tab.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace brelvik;
using brelvik::test::PdfBuilder;

namespace {

// Keeps each pushed path and image in order, so that the tests can count the pushes as well as
// look at the latest picture.
struct RecordingSink : StagingTextureSink {
    std::vector<std::pair<QString, QImage>> pushes;
    void push_texture(const QString& path, const QImage& image) override { pushes.emplace_back(path, image); }
};

// Compares channel by channel and ignores alpha. With the default tolerance an expected 255
// accepts 247 and up, which leaves room for small rounding in rendering and scaling.
bool near(const QColor& c, int r, int g, int b, int tol = 8) {
    return std::abs(c.red() - r) <= tol && std::abs(c.green() - g) <= tol && std::abs(c.blue() - b) <= tol;
}

// The debug log's lines written since `from` that hold `marker`.
int log_lines_since(qint64 from, const QString& marker) {
    QFile f(debug_log_path());
    if (!f.open(QIODevice::ReadOnly)) return 0;
    // Starting at the given offset keeps out lines that were logged before the test took its mark;
    // a log that cannot be opened counts as 0 lines.
    f.seek(from);
    int n = 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (QString::fromUtf8(line).contains(marker)) ++n;
    return n;
}

// A file that does not exist yet has size 0, so the mark then stands at the start of the log.
qint64 log_size() { return QFileInfo(debug_log_path()).size(); }

class GroupPreview : public test::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        w = open_window();
        // 200 x 100 points: red over the whole page, blue on its left quarter.
        PdfBuilder b(200, 100);
        b.fill_rect({0, 0, 200, 100}, {1, 0, 0});
        b.fill_rect({0, 0, 50, 100}, {0, 0, 1});
        const QString path = tmp.filePath("label.pdf");
        b.save(path);
        open_document(*w, path);
        ASSERT_TRUE(w->color_extractor());
        // The keys are found by their colour numbers, so the tests need not know the rest of the
        // key's text.
        for (const auto& [key, entry] : w->color_extractor()->get_colors()) {
            if (key.find("1.00,0.00,0.00") != std::string::npos) red = key;
            if (key.find("0.00,0.00,1.00") != std::string::npos) blue = key;
        }
        ASSERT_FALSE(red.empty());
        ASSERT_FALSE(blue.empty());
        // Goes in after the document is open, so pushes made while opening are not recorded and
        // each test counts from zero.
        w->set_staging_texture_sink(&sink);
        md = w->widgets().mask_designer_page;
    }
    void TearDown() override {
        // The sink is detached and the window destroyed here because members are destroyed in
        // reverse order: `sink` would go before `w`, leaving the window with a pointer to a dead
        // object. `w` is null when the base SetUp failed.
        if (w) w->set_staging_texture_sink(nullptr);
        w.reset();
    }

    static Json ink(const std::string& key) { return {{"id", key}, {"name", key}, {"type", "Color"}}; }
    static Json shape(const std::string& id, Json data) {
        return {{"id", id}, {"name", "Rectangle"}, {"type", "Shape"}, {"shape_data", std::move(data)}};
    }
    // Coordinates are fractions of the page: (0.5, 0, 1, 1) is its right half.
    static Json rect(double x0, double y0, double x1, double y1, const std::string& mode = "add") {
        return {{"type", "rect"}, {"x0", x0}, {"y0", y0}, {"x1", x1}, {"y1", y1}, {"blend_mode", mode}};
    }
    // A group row holding `group`, selected.
    QTreeWidgetItem* add_group(Json group) {
        auto* item = new QTreeWidgetItem({QString::fromStdString(value_or(group, "name", ""))});
        set_tree_item_record(item, group);
        md->group_list->addTopLevelItem(item);
        // Leaves the new row as the only selected one, which is the group that
        // update_group_preview() composes when called without an item.
        md->group_list->clearSelection();
        item->setSelected(true);
        return item;
    }
    // Needs at least one push. The reference is into the vector and may dangle after the next
    // push, so a picture to be compared later has to be copied.
    const QImage& last() const { return sink.pushes.back().second; }

    std::unique_ptr<BrelvikApp> w;
    MaskDesignerPage* md = nullptr;
    RecordingSink sink;
    std::string red, blue;
};

}  // namespace

TEST_F(GroupPreview, CompositionCropAndHandOff) {
    InteractiveLabel* construction = md->group_preview_label;
    const int W = w->_mask_compositor_width();
    ASSERT_EQ(W, 2048);
    // The height follows from the page's shape: 2048 * 100 / 200 = 1024.
    const int H = 1024;

    // A "subtract" shape listed before the ink still cuts its area out.
    add_group(
        {{"name", "Cut"}, {"layers", Json::array({shape("s1", rect(0.5, 0, 1, 1, "subtract")), ink(red)})}});
    w->update_group_preview();
    ASSERT_EQ(sink.pushes.size(), 1u);
    EXPECT_EQ(last().size(), QSize(W, H));
    // Column 768 lies at 0.375 of the width, left of the cut, and stays red; column 1536 lies at
    // 0.75, inside the cut, and is black.
    EXPECT_TRUE(near(last().pixelColor(W * 3 / 8, H / 2), 255, 0, 0));
    EXPECT_TRUE(near(last().pixelColor(W * 3 / 4, H / 2), 0, 0, 0));
    EXPECT_EQ(construction->_paint_canvas_w, W);
    EXPECT_EQ(construction->_paint_canvas_h, H);
    EXPECT_EQ(construction->_paint_display_norm, QRectF(0, 0, 1, 1));
    EXPECT_EQ(construction->pixmap().size(), QSize(W, H));
    EXPECT_EQ(w->widgets().status_bar->text(), "Preview updated: 2 elements composed.");
    EXPECT_TRUE(w->widgets().progress_bar->isHidden());
    EXPECT_EQ(QFileInfo(sink.pushes.back().first).fileName(), "Brelvik_3D_Preview.png");
    EXPECT_EQ(QImage(sink.pushes.back().first).size(), QSize(W, H)) << "the file holds what was pushed";

    // An empty group: black, uncropped, pushed.
    add_group({{"name", "Empty"}, {"layers", Json::array()}});
    w->update_group_preview();
    ASSERT_EQ(sink.pushes.size(), 2u);
    EXPECT_EQ(last().size(), QSize(W, H));
    EXPECT_EQ(last().pixelColor(10, 10), QColor(0, 0, 0));
    EXPECT_EQ(construction->_paint_display_norm, QRectF(0, 0, 1, 1));

    // The group's own ROI becomes the window's when it has none, and crops.
    QTreeWidgetItem* roi_group = add_group({{"name", "Roi"},
                                            {"layers", Json::array({ink(red)})},
                                            {"roi_rect", Json::array({0.25, 0.5, 0.5, 0.25})}});
    // The window must have no ROI of its own up to here, or the next call would not show it being
    // taken over from the group.
    ASSERT_FALSE(w->state().global_roi);
    w->update_group_preview(roi_group);
    ASSERT_TRUE(w->state().global_roi);
    EXPECT_EQ(*w->state().global_roi, (NormRect{0.25, 0.5, 0.5, 0.25}));
    EXPECT_EQ(md->preview_label->roi_rect, QRectF(0.25, 0.5, 0.5, 0.25));
    // The crop of the 2048 x 1024 canvas: 0.5 * 2048 = 1024 wide, 0.25 * 1024 = 256 high.
    EXPECT_EQ(last().size(), QSize(1024, 256));
    EXPECT_EQ(construction->_paint_display_norm, QRectF(0.25, 0.5, 0.5, 0.25));

    // Box-unwrap rectangles win over the ROI: their square, black where it leaves the page.
    md->preview_label->multi_roi_rects = {{0.75, 0.0, 0.125, 1.0}, {0.875, 0.0, 0.125, 1.0}};
    w->update_group_preview();
    EXPECT_EQ(last().size(), QSize(1024, 1024));
    // Together the two rectangles span 0.75 to 1 across, 512 x 1024 pixels. The square of side
    // 1024 around their centre, column 1792, runs from 1280 to 2304, which is 0.625 to 1.125 of
    // the width. So its column 100 is page column 1380, and its column 1000 would be 2280, past
    // the page's 2048.
    EXPECT_EQ(construction->_paint_display_norm, QRectF(0.625, 0, 0.5, 1));
    EXPECT_EQ(construction->_paint_canvas_w, W);
    EXPECT_TRUE(near(last().pixelColor(100, 512), 255, 0, 0));
    EXPECT_TRUE(near(last().pixelColor(1000, 512), 0, 0, 0));
    md->preview_label->multi_roi_rects.clear();

    // The product's last word names the file, cleaned.
    {
        // With the signals blocked, handlers tied to the combo do not run; only its current text
        // changes, which is all the file name needs.
        const QSignalBlocker quiet(md->active_asset_combo);
        md->active_asset_combo->addItem(QString::fromUtf8("📦 Bottle a.b-c"));
        md->active_asset_combo->setCurrentIndex(md->active_asset_combo->count() - 1);
    }
    w->update_group_preview();
    // The last word is "a.b-c"; its dot and dash become underscores.
    EXPECT_EQ(QFileInfo(sink.pushes.back().first).fileName(), "Brelvik_3D_Preview_a_b_c.png");
    EXPECT_EQ(QFileInfo(sink.pushes.back().first).dir(), QDir(private_temp_root()));
}

TEST_F(GroupPreview, RendersOfUnchangedEntriesAreReusedWhileTheirFilesStand) {
    add_group({{"name", "Gold"}, {"layers", Json::array({ink(red), ink(blue)})}});
    w->update_group_preview();
    const QDir folder(private_temp_dir("Brelvik_Preview"));
    const QStringList inks = folder.entryList({"color_*.png"});
    ASSERT_EQ(inks.size(), 2);
    const QString first = folder.filePath(inks[0]);
    const QDateTime written = QFileInfo(first).lastModified();
    // A copy, because the vector behind last() grows with the next push.
    const QImage before = last();

    // Without the pause, a file rendered again could carry the same timestamp and pass for a
    // reused one.
    QTest::qWait(20);
    w->update_group_preview();
    EXPECT_EQ(QFileInfo(first).lastModified(), written) << "reused, not rendered again";
    EXPECT_EQ(last(), before);

    // A work file that went is written again.
    QFile::remove(first);
    // The entry itself has not changed, so only the missing file can cause this new render; the
    // picture must come out the same.
    w->update_group_preview();
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_EQ(last(), before);
}

TEST_F(GroupPreview, FailuresAndPumpsLeaveTheRestComposed) {
    const qint64 from = log_size();
    // One good ink stands beside an ink id that matches no colour and a shape of unknown type.
    // Each bad layer must cost one log line and nothing else.
    add_group({{"name", "Odd"},
               {"layers", Json::array({ink(red),
                                       {{"id", "Fill 98765"}, {"name", "Gone"}, {"type", "Color"}},
                                       shape("shape_98765", {{"type", "hexagon"}})})}});
    w->update_group_preview();
    ASSERT_EQ(sink.pushes.size(), 1u);
    EXPECT_TRUE(near(last().pixelColor(1500, 500), 255, 0, 0));
    EXPECT_EQ(log_lines_since(from, "Color Fill 98765 error: "), 1);
    EXPECT_EQ(log_lines_since(from, "Shape error: unreadable shape data in shape_98765"), 1);
    EXPECT_EQ(log_lines_since(from, "PREVIEW UPDATE: Group 'Odd' has 3 layers."), 1);

    // The group row deleted by an event that a pump runs: the copy is composed all the same.
    QTreeWidgetItem* doomed = add_group({{"name", "Doomed"}, {"layers", Json::array({ink(red), ink(blue)})}});
    bool deleted = false;
    // The timer can fire only when events are processed, and nothing does so before the preview
    // starts, so the row is deleted in the middle of the composition. Deleting the item also takes
    // it out of the tree.
    QTimer::singleShot(0, w.get(), [doomed, &deleted] {
        delete doomed;
        deleted = true;
    });
    w->update_group_preview();
    EXPECT_TRUE(deleted) << "only the preview's pumps run the timer";
    ASSERT_EQ(sink.pushes.size(), 2u);
    // Only the "Odd" row is left.
    EXPECT_EQ(md->group_list->topLevelItemCount(), 1);
    EXPECT_EQ(w->widgets().status_bar->text(), "Preview updated: 2 elements composed.");

    // A call while a preview runs marks it stale: it runs once more at the end, never inside.
    add_group({{"name", "Twice"}, {"layers", Json::array({ink(red), ink(blue)})}});
    // A start value the lambda would not produce, so the 0 expected below also proves that the
    // lambda ran.
    size_t pushed_inside = 99;
    // Captures locals by reference, which works because the timer fires within the
    // update_group_preview() call below, while they still exist.
    QTimer::singleShot(0, w.get(), [&] {
        const size_t before = sink.pushes.size();
        w->update_group_preview();
        pushed_inside = sink.pushes.size() - before;
    });
    w->update_group_preview();
    EXPECT_EQ(pushed_inside, 0u);
    // Two pushes came before; the running preview adds the third and its repeat at the end the
    // fourth.
    EXPECT_EQ(sink.pushes.size(), 4u);
}

TEST_F(GroupPreview, StagingTextures) {
    // The slash in the name cannot stand in a file name; below it turns up as Gold_1.
    const Json gold = {{"name", "Gold/1"}, {"layers", Json::array({ink(blue)})}};
    Json product = {
        {"name", "Bottle"}, {"shader_groups", Json::array({gold})}, {"roi", Json::array({0, 0, 0.5, 0.5})}};

    // The label at 72 dpi, opaque, fitted into 1024 x 512 and cut to the product's ROI.
    const std::optional<QString> label = w->generate_staging_texture(product);
    ASSERT_TRUE(label);
    EXPECT_EQ(QFileInfo(*label).fileName(), "BK_Stage_Combined.png");
    const QImage l(*label);
    // Half of 1024 x 512 each way. The blue quarter of the page ends at column 256 of the uncut
    // label, so column 100 is blue and column 400 red.
    ASSERT_EQ(l.size(), QSize(512, 256));
    EXPECT_TRUE(near(l.pixelColor(100, 100), 0, 0, 255));
    EXPECT_TRUE(near(l.pixelColor(400, 100), 255, 0, 0));
    // At 72 dpi a point is one pixel, so the 200 x 100 point page gives this size.
    EXPECT_EQ(QImage(QDir(private_temp_dir("Brelvik_Preview")).filePath("base_preview_stage.png")).size(),
              QSize(200, 100));

    // One group by name; an unknown name is black, cropped alike.
    const std::optional<QString> group = w->generate_staging_texture(product, QString("Gold/1"));
    ASSERT_TRUE(group);
    EXPECT_EQ(QFileInfo(*group).fileName(), "BK_Stage_Gold_1.png");
    EXPECT_TRUE(near(QImage(*group).pixelColor(100, 100), 0, 0, 255));
    // Red in the full label but black here, since the group holds the blue ink alone.
    EXPECT_TRUE(near(QImage(*group).pixelColor(400, 100), 0, 0, 0));
    const std::optional<QString> unknown = w->generate_staging_texture(product, QString("Silver"));
    ASSERT_TRUE(unknown);
    const QImage u(*unknown);
    EXPECT_EQ(u.size(), QSize(512, 256));
    EXPECT_EQ(u.pixelColor(300, 100), QColor(0, 0, 0));

    // Box-unwrap rectangles: their square, transparent where it leaves the page.
    md->preview_label->multi_roi_rects = {{0.0, 0.0, 0.5, 1.0}, {0.5, 0.0, 0.5, 1.0}};
    const QImage square(*w->generate_staging_texture(product));
    // The rectangles replace the product's ROI and together cover the whole 1024 x 512 page. The
    // square centred on it leaves 256 empty rows above and below, so row 10 is transparent and row
    // 512 is in the page.
    EXPECT_EQ(square.size(), QSize(1024, 1024));
    EXPECT_EQ(square.pixelColor(500, 10).alpha(), 0);
    EXPECT_EQ(square.pixelColor(700, 512).alpha(), 255);
}

TEST_F(GroupPreview, TheTabsProjectionReachesTheView) {
    StagingWidget* tab = w->widgets().staging_tab;
    Json record = {{"type", "Cylindrical"}, {"axis", "+Y"}, {"scale_u", 2.0}};
    emit tab->projection_changed(record);
    EXPECT_EQ(tab->viewer->last_projection_params, record);
    // Compared as the base type, because converting the window's pointer to a base class may
    // change its address.
    EXPECT_EQ(tab->_main_window_ref(), static_cast<StagingHost*>(w.get()));
    EXPECT_EQ(w->staging_page_size(), QSizeF(200, 100));
}

// A page turned by /Rotate: canvas, renders and crops all in the orientation of the rendered page.
TEST_F(GroupPreview, RotatedPageKeepsOneOrientation) {
    PdfBuilder b(200, 100);
    b.fill_rect({0, 0, 200, 100}, {1, 0, 0});
    b.fill_rect({0, 0, 50, 100}, {0, 0, 1});
    b.set_rotate(90);
    const QString path = tmp.filePath("turned.pdf");
    b.save(path);
    open_document(*w, path);
    // A quarter turn swaps the sides, 200 x 100 to 100 x 200, and the checks below rely on that.
    ASSERT_EQ(w->staging_page_size(), QSizeF(100, 200));

    // The key was found in the first document; it still fits because this page uses the same fill
    // colours.
    add_group({{"name", "Blue"}, {"layers", Json::array({ink(blue)})}});
    w->update_group_preview();
    // The canvas keeps its width of 2048 and the height follows the turned page: 2048 * 200 / 100
    // = 4096. Blue fills the top 1024 rows, so row 400 is inside it and row 3000 is not.
    ASSERT_EQ(last().size(), QSize(2048, 4096));
    // The page's left quarter is the top of the turned page.
    EXPECT_TRUE(near(last().pixelColor(1024, 400), 0, 0, 255));
    EXPECT_TRUE(near(last().pixelColor(1024, 3000), 0, 0, 0));

    // An empty product has no ROI, so the label is not cropped. Its blue part is the top 512 of
    // 2048 rows, with row 200 inside and row 1500 in the red.
    const QImage label(*w->generate_staging_texture(Json::object()));
    ASSERT_EQ(label.size(), QSize(1024, 2048));
    EXPECT_TRUE(near(label.pixelColor(512, 200), 0, 0, 255));
    EXPECT_TRUE(near(label.pixelColor(512, 1500), 255, 0, 0));
}
