/*
 * Drives the ROI and box-unwrap controls of a real main window, then checks the snap rectangles
 * built from `BK_CUT` paths. In the window tests an input on the canvas or its buttons is followed
 * to the places that must agree: the canvas's `roi_rect`, the window's `global_roi` and the
 * `roi_rect` key in the selected group's tree record. Rectangles are fractions of the image or
 * page, so expected pixels depend on the size passed in. The snap tests call a static builder with
 * hand-made elements and read its log from stdout; the last test follows the same rectangles from
 * a PDF on disk to both canvases.
 */
#include "../dialog_recorder.h"
#include "../window_fixture.h"
#include "core/analysis/color_extractor.h"
#include "core/base/json_io.h"
#include "core/pdf/page_render.h"
#include "core/pdf/pdf_document.h"
#include "support/pdf_builder.h"
#include "support/ui/ui_input.h"
#include "ui/app/main_window.h"
#include "ui/canvas/interactive_label.h"
#include "ui/mask_designer/group_tree_records.h"
#include "ui/mask_designer/mask_designer_page.h"

#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace brelvik;
namespace t = brelvik::test;

namespace {

// Opens a window with the mask designer tab in front and a plain 200 x 100 image on the canvas.
// That size sets the scale of the numbers below: one image pixel is 1/200 = 0.005 across and 1/100
// = 0.01 down. `md` and `canvas` point into the window that `w` holds, so they must not be used
// after `w` is gone.
class RoiControls : public t::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before a window is opened on top of it.
        if (HasFatalFailure()) return;
        w = open_window();
        md = w->widgets().mask_designer_page;
        canvas = md->preview_label;
        w->widgets().main_tabs->setCurrentWidget(md);
        // Lets the tab switch and its layout events run before the image is set and fitted to the
        // canvas.
        QCoreApplication::processEvents();
        QPixmap pm(200, 100);
        pm.fill(QColor(40, 40, 40));
        canvas->setPixmap(pm);
        canvas->fit_zoom();
    }
    QString status() const { return w->widgets().status_bar->text(); }
    // Turns a fraction of the displayed image into a point on the canvas, rounded to a whole
    // pixel. The rounding means a drawn ROI can differ slightly from the fractions asked for, so
    // the tests compare with `canvas->roi_rect` and not with the literals they dragged.
    QPointF at(double nx, double ny) const {
        const QRectF r = canvas->_get_final_rect();
        return {std::round(r.x() + nx * r.width()), std::round(r.y() + ny * r.height())};
    }
    void drag(QPointF from, QPointF to) { t::mouse_drag(canvas, from, to, 4); }
    // A group row with one entry row under it.
    QTreeWidgetItem* add_group(const std::string& name) {
        auto* group = new QTreeWidgetItem(QStringList(QString::fromStdString(name)));
        // The entry is described twice, in the group's `layers` and in the child row's own record,
        // and neither starts with a `roi_rect`. A test can therefore tell which of the two rows an
        // ROI was written to.
        set_tree_item_record(
            group, Json{{"name", name},
                        {"layers", Json::array({{{"id", "Gold"}, {"name", "Gold"}, {"type", "Color"}}})}});
        auto* entry = new QTreeWidgetItem(QStringList(QString::fromUtf8("• Gold")));
        set_tree_item_record(entry, Json{{"id", "Gold"}, {"name", "Gold"}, {"type", "Color"}});
        group->addChild(entry);
        md->group_list->addTopLevelItem(group);
        return group;
    }
    // Gives null both when the record has no `roi_rect` and when the key holds null, so
    // `is_null()` covers a group that never had an ROI and one whose ROI was cleared.
    static Json roi_of(const QTreeWidgetItem* item) {
        return tree_item_record(item).value("roi_rect", Json());
    }
    // Order is x, y, width, height; the last two are sizes, not a second corner.
    static Json as_json(const QRectF& r) { return Json::array({r.x(), r.y(), r.width(), r.height()}); }

    std::unique_ptr<BrelvikApp> w;
    MaskDesignerPage* md = nullptr;
    InteractiveLabel* canvas = nullptr;
};

}  // namespace

// Clicks the two checkable buttons in sequence and compares buttons, canvas flags and status text
// after each click. The face placed on the canvas beforehand must survive all the switching.
TEST_F(RoiControls, ModeButtonsExcludeEachOther) {
    canvas->multi_roi_rects = {QRectF(0.1, 0.1, 0.2, 0.2)};
    struct Step {
        QPushButton* button;
        bool roi_checked, box_checked, editing, box_mode;
        const char* status;
    };
    // The rows depend on their order, since each click starts from the state the previous one
    // left. Rows two and three switch straight from one mode to the other, while rows four and six
    // click the button that is already on and so leave its mode. `mode_roi` is true in both modes;
    // only `multi_roi_mode` tells them apart.
    const Step steps[] = {
        {md->btn_roi_mode, true, false, true, false,
         "ROI Mode: Draw a green rectangle on the Interactive Workspace to define export crop."},
        {md->btn_multi_roi, false, true, true, true,
         "Box Unwrap Mode: Draw multiple magnetic rectangles to fit packaging faces."},
        {md->btn_roi_mode, true, false, true, false,
         "ROI Mode: Draw a green rectangle on the Interactive Workspace to define export crop."},
        {md->btn_roi_mode, false, false, false, false, "ROI Mode Disabled."},
        {md->btn_multi_roi, false, true, true, true,
         "Box Unwrap Mode: Draw multiple magnetic rectangles to fit packaging faces."},
        {md->btn_multi_roi, false, false, false, false, "Box Unwrap Mode Disabled."},
    };
    for (const Step& s : steps) {
        s.button->click();
        EXPECT_EQ(md->btn_roi_mode->isChecked(), s.roi_checked) << s.status;
        EXPECT_EQ(md->btn_multi_roi->isChecked(), s.box_checked) << s.status;
        EXPECT_EQ(canvas->mode_roi, s.editing) << s.status;
        EXPECT_EQ(canvas->multi_roi_mode, s.box_mode) << s.status;
        EXPECT_EQ(status(), QString::fromUtf8(s.status));
    }
    EXPECT_EQ(canvas->multi_roi_rects.size(), 1u) << "the faces outlive the mode";
}

// Walks one list of named ROIs through refusal, saving, overwriting and loading. Dialogs and menus
// are answered by the recorder's callbacks, and its counters show how many really opened.
TEST_F(RoiControls, SaveLoadAndApplyNamedRois) {
    t::DialogRecorder dialogs;
    md->btn_save_roi->click();
    EXPECT_EQ(status(), "No active ROI to save.");
    md->btn_load_roi->click();
    EXPECT_EQ(status(), "No saved ROIs available.");
    // With nothing to save or load the buttons may only write to the status bar; a dialog or menu
    // opened here would raise the sum above 0.
    EXPECT_EQ(dialogs.dialogs_run + dialogs.menus_shown, 0);

    QString answer;
    // Captures `answer` by reference, so each `save` call sets the reply before its click opens
    // the dialog. The text `<cancel>` is a marker of this test that rejects the dialog; it is
    // never typed as a name.
    dialogs.on_dialog = [&](QDialog& d) {
        auto* input = qobject_cast<QInputDialog*>(&d);
        EXPECT_NE(input, nullptr);
        if (!input) return int(QDialog::Rejected);
        EXPECT_EQ(input->windowTitle(), "Save ROI");
        EXPECT_EQ(input->labelText(), "Name for this ROI:");
        EXPECT_TRUE(input->styleSheet().contains("#2A2A2A"));
        if (answer == "<cancel>") return int(QDialog::Rejected);
        input->setTextValue(answer);
        return int(QDialog::Accepted);
    };
    const auto save = [&](const QString& name, QRectF roi) {
        canvas->set_roi_rect(roi);
        answer = name;
        md->btn_save_roi->click();
    };
    const QRectF front(0.1, 0.2, 0.3, 0.4), back(0.5, 0.1, 0.2, 0.2), moved(0.15, 0.2, 0.3, 0.4);
    save("Front", front);
    EXPECT_EQ(status(), "ROI saved as 'Front'");
    save("Back", back);
    // This call and the next differ in how the dialog ends, accepted here and rejected there, yet
    // neither may add an entry: the list still has size 2 afterwards.
    save("", QRectF(0.6, 0.6, 0.1, 0.1));
    save("<cancel>", QRectF(0.6, 0.6, 0.1, 0.1));
    save("Front", moved);  // overwritten in its place
    const auto& saved = w->state().saved_rois;
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].first, "Front");
    EXPECT_EQ(saved[0].second, (NormRect{0.15, 0.2, 0.3, 0.4}));
    EXPECT_EQ(saved[1].first, "Back");
    // One dialog for each of the five `save` calls, including the two that stored nothing.
    EXPECT_EQ(dialogs.dialogs_run, 5);

    // Removes the ROI left by the last `save`, so the rectangle found after loading can only come
    // from the menu choice.
    canvas->set_roi_rect(std::nullopt);
    QStringList listed;
    QPoint shown_at;
    QString pick = "Back";
    // Stands in for the user at the menu: it records position and entries, then returns the action
    // whose text equals `pick`, or null when none does, which counts as closing the menu without a
    // choice.
    dialogs.on_menu = [&](QMenu& menu, const QPoint& pos) -> QAction* {
        shown_at = pos;
        EXPECT_TRUE(menu.styleSheet().contains("#00A3FF"));
        listed.clear();
        QAction* chosen = nullptr;
        for (QAction* a : menu.actions()) {
            listed << a->text();
            if (a->text() == pick) chosen = a;
        }
        return chosen;
    };
    md->btn_load_roi->click();
    EXPECT_EQ(listed, QStringList({"Front", "Back"}));
    EXPECT_EQ(shown_at, md->btn_load_roi->mapToGlobal(QPoint(0, md->btn_load_roi->height())))
        << "just below the button, at its left edge";
    ASSERT_TRUE(canvas->roi_rect);
    EXPECT_EQ(*canvas->roi_rect, back);
    EXPECT_EQ(w->state().global_roi, (NormRect{0.5, 0.1, 0.2, 0.2}));
    // Loading an ROI also switches ROI mode on, although the mode button was not clicked in this
    // test.
    EXPECT_TRUE(md->btn_roi_mode->isChecked());
    EXPECT_TRUE(canvas->mode_roi);
    EXPECT_EQ(status(),
              "ROI Mode: Draw a green rectangle on the Interactive Workspace to define export crop.");

    pick = "";  // dismissed
    md->btn_load_roi->click();
    EXPECT_EQ(*canvas->roi_rect, back);
    EXPECT_EQ(dialogs.menus_shown, 2);
}

// Follows one group's record through drawing, moving, clearing and drawing without a selection.
// The second group, Silver, is there to show that an unselected group is left alone.
TEST_F(RoiControls, DrawingStoresTheRoiOnTheSelectedRowsGroup) {
    QTreeWidgetItem* gold = add_group("Gold");
    QTreeWidgetItem* silver = add_group("Silver");
    md->group_list->setCurrentItem(gold->child(0));  // an entry row stands for its group
    md->btn_roi_mode->click();

    drag(at(0.2, 0.2), at(0.6, 0.7));
    ASSERT_TRUE(canvas->roi_rect);
    // A copy, because the later drags change the canvas's rectangle and the old value is needed
    // for comparison.
    const QRectF drawn = *canvas->roi_rect;
    EXPECT_EQ(status(), "ROI Updated (Global)");
    ASSERT_TRUE(w->state().global_roi);
    EXPECT_EQ(roi_of(gold), as_json(drawn));
    EXPECT_TRUE(roi_of(silver).is_null());
    EXPECT_TRUE(roi_of(gold->child(0)).is_null()) << "the entry row keeps its own record";
    EXPECT_EQ(tree_item_record(gold)["layers"].size(), 1u) << "the rest of the record stays";

    // Every move of a drag reaches the group, not only the release.
    QSignalSpy moves(canvas, &InteractiveLabel::roi_changed);
    // Press and release are sent separately so the record can be read in the middle of the drag.
    // Press and one move together give exactly one signal, and the group must already hold the new
    // rectangle before the release.
    t::mouse_press(canvas, at(0.4, 0.4));
    t::mouse_move(canvas, at(0.45, 0.4));
    ASSERT_EQ(moves.count(), 1);
    EXPECT_EQ(roi_of(gold), as_json(*canvas->roi_rect));
    EXPECT_NE(roi_of(gold), as_json(drawn));
    t::mouse_release(canvas, at(0.45, 0.4));

    // Released 0.005 away from its press: the ROI is gone, globally and on the group.
    const QPointF p = at(0.1, 0.1);
    // One pixel wide but 40 tall: being too thin in one direction is enough to clear the ROI.
    drag(p, p + QPointF(1, 40));
    EXPECT_FALSE(canvas->roi_rect);
    EXPECT_FALSE(w->state().global_roi);
    EXPECT_EQ(status(), "ROI Cleared (Global)");
    EXPECT_TRUE(roi_of(gold).is_null());

    // Without a selected row only the global ROI follows.
    md->group_list->clearSelection();
    drag(at(0.2, 0.2), at(0.6, 0.7));
    EXPECT_TRUE(w->state().global_roi);
    EXPECT_TRUE(roi_of(gold).is_null());
}

// Reset must clear the ROI in all three places while leaving the box-unwrap faces, which then
// determine the crop on their own.
TEST_F(RoiControls, ResetClearsTheRoiAndKeepsTheFacesSquare) {
    QTreeWidgetItem* gold = add_group("Gold");
    md->group_list->setCurrentItem(gold);
    md->btn_roi_mode->click();
    drag(at(0.2, 0.2), at(0.6, 0.7));
    ASSERT_FALSE(roi_of(gold).is_null());
    canvas->multi_roi_rects = {QRectF(0.2, 0.0, 0.1, 0.1), QRectF(0.3, 0.0, 0.2, 0.1)};

    md->btn_reset_roi->click();
    EXPECT_FALSE(w->state().global_roi);
    EXPECT_FALSE(canvas->roi_rect);
    EXPECT_TRUE(roi_of(gold).is_null());
    EXPECT_EQ(status(), "ROI Reset. Export will use full page.");
    EXPECT_EQ(canvas->multi_roi_rects.size(), 2u);
    // The faces together span x 0.2 to 0.5 and y 0 to 0.1, which is 300 x 100 pixels at (200, 0).
    // The shorter side grows to 300 around its centre at y = 50, so the crop starts at 50 - 150 =
    // -100. A crop may thus reach outside the page.
    EXPECT_EQ(w->_full_page_crop(1000, 1000), QRect(200, -100, 300, 300));
}

// Adds one crop source after another without removing the earlier ones, so each expectation also
// proves precedence: full page, group ROI, global ROI, faces.
TEST_F(RoiControls, CropOfFullPageCanvases) {
    QTreeWidgetItem* gold = add_group("Gold");
    Json record = tree_item_record(gold);
    record["roi_rect"] = Json::array({0.5, 0.5, 0.25, 0.25});
    set_tree_item_record(gold, record);
    EXPECT_EQ(w->_full_page_crop(1000, 800), QRect(0, 0, 1000, 800)) << "no ROI, no selection";
    md->group_list->setCurrentItem(gold);
    EXPECT_EQ(w->_full_page_crop(1000, 800), QRect(500, 400, 250, 200)) << "the group's ROI";
    w->_apply_saved_roi({0.1239, 0.25, 0.5, 0.5});
    // 0.1239 x 1000 is 123.9 and the expected left edge is 123, so the fraction is cut off, not
    // rounded.
    EXPECT_EQ(w->_full_page_crop(1000, 800), QRect(123, 200, 500, 400)) << "the global ROI first";
    canvas->multi_roi_rects = {QRectF(0.1, 0.1, 0.2, 0.4), QRectF(0.5, 0.1, 0.2, 0.4)};
    // The faces span 600 x 200 pixels at (100, 50). Squared around the centre at y = 150, the side
    // is 600 and the top lies at 150 - 300 = -150.
    EXPECT_EQ(w->_full_page_crop(1000, 500), QRect(100, -150, 600, 600)) << "faces before any ROI";
}

// The same arrow keys serve two purposes, chosen by keyboard focus. The spies on the window's
// shortcuts show which one got the key.
TEST_F(RoiControls, ArrowsNudgeTheFocusedCanvasElseMoveShapes) {
    // Focus and shortcuts work only in an active window, so the test stops here if the window
    // cannot be activated.
    ASSERT_TRUE(t::show_active(w.get()));
    QTreeWidgetItem* gold = add_group("Gold");
    md->group_list->setCurrentItem(gold);
    md->btn_roi_mode->click();
    canvas->set_roi_rect(QRectF(0.5, 0.5, 0.2, 0.2));
    QSignalSpy left(w->widgets()._sc_left, &QShortcut::activated);
    QSignalSpy shift_left(w->widgets()._sc_s_left, &QShortcut::activated);

    canvas->setFocus();
    t::key_click(canvas, Qt::Key_Left);
    EXPECT_NEAR(canvas->roi_rect->x(), 0.5 - 1 / 200.0, 1e-12) << "one image pixel";
    t::key_click(canvas, Qt::Key_Left, Qt::ShiftModifier);
    // Shift moves ten pixels on top of the first one: 11 / 200 = 0.055, so x goes from 0.5 to
    // 0.445.
    EXPECT_NEAR(canvas->roi_rect->x(), 0.5 - 11 / 200.0, 1e-12);
    EXPECT_EQ(left.count() + shift_left.count(), 0);
    EXPECT_EQ(roi_of(gold), as_json(*canvas->roi_rect)) << "a nudge is an ROI change like any other";

    md->group_list->setFocus();
    t::key_click(md->group_list, Qt::Key_Left);
    t::key_click(md->group_list, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(left.count(), 1) << "the shapes' move";
    EXPECT_EQ(shift_left.count(), 1);
    // The canvas keeps its ROI when the key goes to a shortcut; otherwise one press would move
    // both the ROI and the shapes.
    EXPECT_NEAR(canvas->roi_rect->x(), 0.5 - 11 / 200.0, 1e-12);
}

// --- Die-cut snap rectangles

namespace {

// Makes a path element of the `BK_CUT` colour. `rect` holds two corners, x0, y0, x1, y1, unlike
// the x, y, width, height of a QRectF.
ElementRecord cut_path(Rect rect, std::vector<PathItem> items = {}) {
    ElementRecord e;
    e.type = "path";
    e.color_key = "BK_CUT";
    e.draw_cmd.rect = rect;
    e.draw_cmd.items = std::move(items);
    return e;
}

}  // namespace

TEST(DieCutSnapRects, OneRectanglePerCutPathCappedAt400) {
    struct Case {
        const char* name;
        int paths;
        size_t kept;
        size_t step;
        const char* line;
    };
    // Above 400 paths the step is the whole part of count / 400: 900 gives 2.25 and 1000 gives
    // 2.5, both 2. Every second path would still leave 450 or 500, so the list is also cut at 400.
    // The last guide comes from path 399 x 2 = 798.
    const Case cases[] = {
        {"900", 900, 400, 2, "[BK_CUT] Snap guides capped: 900 paths → 400 guides\n"},
        {"1,000", 1000, 400, 2, "[BK_CUT] Snap guides capped: 1000 paths → 400 guides\n"},
        {"400", 400, 400, 1, "[BK_CUT] 400 cut paths → 400 snap guides\n"},
    };
    const Rect page{0, 0, 1000, 500};
    for (const Case& c : cases) {
        std::vector<ElementRecord> elements;
        ColorEntry cut;
        for (int i = 0; i < c.paths; ++i) {
            // `items` holds indexes into `elements`, so the index is taken before the element is
            // added.
            cut.items.push_back(elements.size());
            elements.push_back(cut_path({double(i), 10, double(i) + 20, 60}));
        }
        cut.count = c.paths;
        const std::vector<std::pair<std::string, const ColorEntry*>> colors{{"BK_CUT", &cut}};
        testing::internal::CaptureStdout();
        const auto rects = BrelvikApp::_build_bk_cut_snap_rects(colors, elements, page);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.name;
        ASSERT_EQ(rects.size(), c.kept) << c.name;
        // Path i runs from x = i to i + 20 and y = 10 to 60. On a 1000 x 500 page that gives width
        // 20/1000 = 0.02, top 10/500 = 0.02 and height 50/500 = 0.1.
        for (size_t i = 0; i < rects.size(); ++i)
            ASSERT_EQ(rects[i], QRectF(double(i * c.step) / 1000, 0.02, 0.02, 0.1)) << c.name << " #" << i;
    }
}

// Covers what happens when an element's own rectangle has no usable area, and which elements are
// left out altogether.
TEST(DieCutSnapRects, BoundsFromTheSegmentsWhenTheRectangleIsThin) {
    const Point a{100, 50}, b{300, 50};
    std::vector<ElementRecord> elements = {
        cut_path({100, 50, 300, 50.2}, {{PathItem::Line, {a, b}}}),  // a straight cut line
        cut_path({0, 0, 0, 0},
                 {{PathItem::Line, {{100, 100}, {200, 100}}},
                  {PathItem::CurveItem, {{200, 100}, {260, 120}, {260, 180}, {200, 200}}},
                  {PathItem::QuadItem, {{0, 0}, {900, 0}, {0, 500}, {900, 500}}}}),  // quads are not read
        cut_path({10, 10, 20, 20}),
    };
    // A copy of a good path marked as text. Its index is in the cut entry and it counts among the
    // 4 logged paths, but it yields no guide.
    elements.push_back(elements[2]);
    elements.back().type = "text";
    ColorEntry cut{4, {0, 1, 2, 3}};
    ColorEntry other{1, {2}};
    const std::vector<std::pair<std::string, const ColorEntry*>> colors{{"Fill (1.00,0.00,0.00)", &other},
                                                                        {"BK_CUT", &cut}};
    testing::internal::CaptureStdout();
    const auto rects = BrelvikApp::_build_bk_cut_snap_rects(colors, elements, Rect{0, 0, 1000, 500});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[BK_CUT] 4 cut paths → 2 snap guides\n");
    ASSERT_EQ(rects.size(), 2u);
    // Taken from the line and curve points, x 100 to 260 and y 100 to 200. The 260 comes from the
    // curve's control points, which the curve itself does not reach. Had the quad been read, the
    // bounds would start at 0 and run to 900 and 500.
    EXPECT_EQ(rects[0], QRectF(0.1, 0.2, 0.16, 0.2));
    EXPECT_EQ(rects[1], QRectF(0.01, 0.02, 0.01, 0.02));

    EXPECT_TRUE(
        BrelvikApp::_build_bk_cut_snap_rects({{"Fill (1.00,0.00,0.00)", &other}}, elements, {}).empty());
    // A page without size divides by 1: the rectangles stay in points.
    const auto unscaled = BrelvikApp::_build_bk_cut_snap_rects(colors, elements, Rect{0, 0, 0, 0});
    ASSERT_EQ(unscaled.size(), 2u);
    EXPECT_EQ(unscaled[1], QRectF(10, 10, 10, 10));
}

// Runs the whole way from a rotated PDF to the canvases and compares the guide with the pixels of
// the rendered page, so both must use the same orientation.
TEST_F(RoiControls, DieCutRectanglesLieOnTheRotatedPage) {
    // 144 x 72 points turned by 90 degrees: the page the analysers and the renders see is 72 x 144.
    t::PdfBuilder b(144, 72);
    const int cut = b.add_layer("BK_CUT");
    b.begin_layer(cut).fill_rect({80, 10, 120, 40}, {1, 0, 0}).end_marked();
    b.set_rotate(90);
    const QString path = tmp.filePath("rotated.pdf");
    b.save(path);
    testing::internal::CaptureStdout();
    open_document(*w, path);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[BK_CUT] 1 cut paths → 1 snap guides"), std::string::npos) << out;
    ASSERT_EQ(canvas->snap_lines.size(), 1u);
    EXPECT_EQ(md->group_preview_label->snap_lines, canvas->snap_lines) << "both canvases";
    // Returns the number of guides; applying them again gives the same one.
    EXPECT_EQ(w->_apply_bk_cut_snap_rects(), 1);

    // Where the die-cut square is drawn on the rendered page, in the page's own orientation.
    const auto doc = PdfDocument::open(path);
    // At 72 dpi one pixel is one point, which is why the fractions below are scaled by 72 and 144.
    const QImage page = render_page1(*doc, 72, RenderColor::Rgb, false);
    ASSERT_EQ(page.size(), QSize(72, 144));
    QRect red;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // Grows from a null rectangle, which a union ignores, to the bounds of all red pixels.
            // The thresholds leave room for blended edges, as does the one-pixel tolerance below.
            if (c.red() > 200 && c.green() < 60) red |= QRect(x, y, 1, 1);
        }
    const QRectF snap = canvas->snap_lines[0];
    EXPECT_NEAR(snap.x() * 72, red.x(), 1.0);
    EXPECT_NEAR(snap.y() * 144, red.y(), 1.0);
    // The 40 x 30 point rectangle stands 30 wide and 40 tall once turned, so a guide left in the
    // unrotated frame would miss by about 10 here.
    EXPECT_NEAR(snap.width() * 72, red.width(), 1.0);
    EXPECT_NEAR(snap.height() * 144, red.height(), 1.0);
}
