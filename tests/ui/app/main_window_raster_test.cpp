// The window's painted-mask handlers: the compositor width, the raster tools and their shortcuts,
// the painted-mask files written at a group change or a tab change, and loaded again.
#include "designer_fixture.h"
#include "support/ui/ui_input.h"
#include "ui/canvas/raster_toolbar.h"
#include "ui/project/project_page.h"
#include "ui/studio/shader_studio.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

using namespace brelvik;
namespace t = brelvik::test;

namespace {

// Fully opaque black, with alpha in the top byte. Partly transparent pixels never compare equal to
// it.
constexpr QRgb BLACK = 0xFF000000;

class PaintedMasks : public t::DesignerFixture {
protected:
    // Unites a one-pixel rectangle for each opaque black pixel. With no such pixel the result
    // stays QRect(), which the tests use to mean that nothing is painted.
    QRect black_bounds(const QImage& img) const {
        QRect r;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) == BLACK) r |= QRect(x, y, 1, 1);
        return r;
    }
    // Smooth scaling leaves the block's outermost pixels partly opaque.
    static void expect_near(const QRect& got, const QRect& want, const char* what) {
        // QRect's right edge is left + width - 1, so for a wanted QRect(512, 512, 256, 256) it is
        // 767 and values from 765 to 769 pass.
        EXPECT_NEAR(got.left(), want.left(), 2) << what;
        EXPECT_NEAR(got.top(), want.top(), 2) << what;
        EXPECT_NEAR(got.right(), want.right(), 2) << what;
        EXPECT_NEAR(got.bottom(), want.bottom(), 2) << what;
    }
    // An erase stroke across the displayed image at height ny, from nx0 to nx1.
    void erase(double ny, double nx0, double nx1) {
        // Sets the tool on the canvas itself, so the toolbar's buttons do not follow. The
        // positions are fractions of the displayed image: in a rectangle 500 wide at x = 40, nx =
        // 0.2 gives 140.
        construction->shape_tool = "erase";
        const QRectF r = construction->_get_final_rect();
        const auto at = [&](double nx) { return QPointF(r.x() + nx * r.width(), r.y() + ny * r.height()); };
        t::mouse_drag(construction, at(nx0), at(nx1), 6);
    }
};

}  // namespace

// The width follows the studio's resolution but does not fall below 2048, so 1024 gives 2048. A
// bulk load overrides the choice with 1024, even at 4096.
TEST_F(PaintedMasks, CompositorWidthFollowsTheStudioAndTheBulkLoad) {
    QComboBox* res = w->widgets().shader_studio->res_combo;
    struct Case {
        const char* resolution;
        bool bulk;
        int width;
    };
    for (const Case& c : {Case{"1024", false, 2048}, Case{"2048", false, 2048}, Case{"4096", false, 4096},
                          Case{"8192", false, 8192}, Case{"4096", true, 1024}}) {
        res->setCurrentText(c.resolution);
        w->busy().set_bulk_load_in_progress(c.bulk);
        EXPECT_EQ(w->_mask_compositor_width(), c.width) << c.resolution << " " << c.bulk;
    }
    // The last case leaves the bulk flag on, so it is cleared before the window is torn down.
    w->busy().set_bulk_load_in_progress(false);
}

TEST_F(PaintedMasks, ControlWheelStepsTheEraserAndTheToolsReachTheCanvas) {
    show_designer();
    show_composed({200, 200}, 2048, 2048);
    RasterToolbar* tools = md->raster_toolbar;
    const QPointF middle = construction->rect().center();
    const double zoom = construction->zoom_factor;
    t::wheel_notches(construction, middle, 1, Qt::ControlModifier);
    EXPECT_EQ(tools->brush_size_slider->value(), 24);
    // The canvas holds the slider's value divided by 1000, so 24 becomes 0.024.
    EXPECT_DOUBLE_EQ(construction->brush_size_norm, 0.024);
    EXPECT_DOUBLE_EQ(construction->zoom_factor, zoom) << "no zoom";
    // Near either end a notch is cut short: 99 goes up to 100, and 3 goes down to 1 and not to 0
    // or below.
    tools->brush_size_slider->setValue(99);
    t::wheel_notches(construction, middle, 1, Qt::ControlModifier);
    EXPECT_EQ(tools->brush_size_slider->value(), 100);
    tools->brush_size_slider->setValue(3);
    t::wheel_notches(construction, middle, -1, Qt::ControlModifier);
    EXPECT_EQ(tools->brush_size_slider->value(), 1);

    tools->act_marquee_ellipse->trigger();
    EXPECT_EQ(construction->shape_tool, "marquee_ellipse");
    EXPECT_EQ(construction->cursor().shape(), Qt::CrossCursor);
    tools->btn_select->click();
    EXPECT_EQ(construction->shape_tool, "select");
    EXPECT_EQ(construction->cursor().shape(), Qt::ArrowCursor);

    // Leaves a stroke on the layer, so that the clear button below has something to remove.
    tools->brush_size_slider->setValue(20);
    erase(0.5, 0.2, 0.8);
    QPainterPath selection;
    selection.addRect(0, 0, 50, 50);
    construction->selection_path = selection;
    tools->btn_deselect->click();
    EXPECT_FALSE(construction->selection_path);
    construction->selection_path = selection;
    // The selection is set again because deselect has just dropped it. Clear removes the
    // selection, the strokes and the undo steps together.
    tools->btn_clear->click();
    EXPECT_FALSE(construction->selection_path);
    EXPECT_TRUE(construction->_paint_undo_stack.empty());
    EXPECT_EQ(black_bounds(*construction->paint_layer), QRect()) << "the layer is transparent again";
}

TEST_F(PaintedMasks, ETypesInFieldsDoesNothingElsewhereAndPicksTheEraser) {
    ASSERT_TRUE(t::show_active(w.get()));
    QLineEdit* field = w->widgets().project_page->_proj_name_edit;
    // Emptied first, so the text compared later is only what the key press typed.
    field->clear();
    RasterToolbar* tools = md->raster_toolbar;

    w->widgets().main_tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    field->setFocus();
    t::key_click(field, Qt::Key_E);
    EXPECT_EQ(field->text(), "e") << "typed";
    // Focus moves to a widget that takes no text, so the key is free to act as a shortcut. The
    // direct call after it shows that the handler itself also does nothing on this tab.
    w->widgets().main_tabs->tabBar()->setFocus();
    t::key_click(w->widgets().main_tabs->tabBar(), Qt::Key_E);
    w->_shortcut_mask_construction_tool("erase");
    EXPECT_EQ(construction->shape_tool, "select") << "nothing on PROJECT";

    show_designer();
    md->group_list->setFocus();
    t::key_click(md->group_list, Qt::Key_E);
    EXPECT_TRUE(tools->btn_erase->isChecked());
    EXPECT_EQ(construction->shape_tool, "erase");
    // The tool name is passed in, yet a name other than erase is ignored and the current tool
    // stays.
    w->_shortcut_mask_construction_tool("lasso");
    EXPECT_EQ(construction->shape_tool, "erase") << "only the eraser has a shortcut";
}

TEST_F(PaintedMasks, LeavingAGroupWritesANewFileAndComingBackLoadsIt) {
    open_label(Json::array(
        {Json{{"name", "Jar"}, {"shader_groups", Json::array({make_group("Gold"), make_group("Silver")})}}}));
    // The colon and the question mark become underscores in the folder name, hence My_Label_ in
    // the paths below.
    w->widgets().project_page->_proj_name_edit->setText("My:Label?");
    QTreeWidgetItem* gold = add_group("Gold", Json::array({make_color_entry(t::RED_INK)}));
    QTreeWidgetItem* silver = add_group("Silver");
    auto* entry = new QTreeWidgetItem(QStringList("• Red"));
    set_tree_item_record(entry, make_color_entry(t::RED_INK));
    gold->addChild(entry);
    show_composed({200, 200}, 2048, 2048);
    md->group_list->setCurrentItem(entry);  // an entry row stands for its group
    ASSERT_TRUE(construction->paint_layer);
    EXPECT_EQ(construction->paint_layer->size(), QSize(2048, 2048));

    // Nothing erased: leaving still writes a file, transparent.
    md->group_list->setCurrentItem(silver);
    QStringList files = painted_files("My_Label_");
    ASSERT_EQ(files.size(), 1);
    const Json raster = raster_of(layers_of(gold));
    EXPECT_EQ(value_or(raster, "name", ""), "Painted Mask");
    // The layer's id is the file name without its extension, which ties the record to its file.
    EXPECT_EQ(value_or(raster, "id", ""), QFileInfo(files[0]).completeBaseName().toStdString());
    EXPECT_EQ(QFileInfo(QString::fromStdString(value_or(raster, "raster_path", ""))).fileName(), files[0]);
    EXPECT_TRUE(QRegularExpression("^raster_[0-9a-f]{8}\\.png$").match(files[0]).hasMatch())
        << files[0].toStdString();
    // The painted mask is one more layer in the group's record but gets no row in the tree, so row
    // counts and layer counts differ by one here.
    EXPECT_EQ(layers_of(gold).size(), 2u) << "the entry and the painted mask";
    EXPECT_EQ(gold->childCount(), 1) << "no row for the painted mask";
    EXPECT_EQ(w->products().at(0)["shader_groups"][0]["layers"], layers_of(gold))
        << "the product's group too";
    const QImage first(project_dir("My_Label_") + "/Textures/_mask_paint/" + files[0]);
    EXPECT_EQ(first.size(), QSize(2048, 2048));
    EXPECT_EQ(black_bounds(first), QRect());

    // Back on Gold: its file is loaded; an erase, then leaving writes a second file.
    md->group_list->setCurrentItem(gold);
    ASSERT_TRUE(construction->paint_layer);
    // Loading a group's file starts with no undo steps, so undo cannot bring back strokes made on
    // another group.
    EXPECT_TRUE(construction->_paint_undo_stack.empty());
    erase(0.5, 0.2, 0.8);
    md->group_list->setCurrentItem(silver);
    files = painted_files("My_Label_");
    ASSERT_EQ(files.size(), 3) << "a new file each save (Gold, Silver, Gold), none deleted";
    md->group_list->setCurrentItem(gold);
    // The group's record has to name its newest file by now, since the first one for Gold was
    // transparent and would give an empty rectangle.
    const QRect marked = black_bounds(*construction->paint_layer);
    // Height 0.5 of 2048 pixels is row 1024. The stroke runs from 0.2 to 0.8, about 1229 pixels,
    // and the limit of 1100 leaves room for soft ends.
    EXPECT_NEAR(marked.center().y(), 1024, 4);
    EXPECT_GT(marked.width(), 1100);
    EXPECT_EQ(raster_of(layers_of(silver)).value("name", ""), "Painted Mask") << "every group left gets one";
}

TEST_F(PaintedMasks, WithAnRoiOnlyTheCentralQuarterIsMarkedInAFullPageFile) {
    open_label();
    QTreeWidgetItem* gold = add_group("Gold");
    w->on_group_roi_changed(QRectF(0.25, 0.25, 0.5, 0.5));
    md->group_list->setCurrentItem(gold);
    // The preview shows the crop of the 2048 x 2048 canvas.
    show_composed({256, 256}, 2048, 2048, QRectF(0.25, 0.25, 0.5, 0.5));
    // Drops the layer made when the group was selected, so the next stroke creates one that fits
    // the crop now displayed.
    construction->set_paint_layer(std::nullopt);
    erase(0.5, 0.15, 0.95);  // the left ruler band would take a press at the image's edge
    // Runs along the top edge of the crop, where the round brush reaches past the image.
    erase(0.0, 0.5, 0.5);
    w->_save_raster_to_group(gold);
    const QImage file(QString::fromStdString(value_or(raster_of(layers_of(gold)), "raster_path", "")));
    ASSERT_EQ(file.size(), QSize(2048, 2048)) << "the page, not the crop";
    const QRect marked = black_bounds(file);
    EXPECT_FALSE(marked.isEmpty());
    // The crop covers 0.25 to 0.75 of 2048 pixels, so 512 to 1536 on the page, with 30 pixels
    // allowed for the brush.
    EXPECT_GE(marked.left(), 512 - 30);  // round caps past the crop's edge
    EXPECT_LE(marked.right(), 1536 + 30);
    EXPECT_GE(marked.top(), 512 - 30);
    EXPECT_LE(marked.bottom(), 1536 + 30);
    // Half way across the crop is 0.25 + 0.5 * 0.5 = 0.5 of the page, pixel 1024. Column 300 lies
    // left of the crop and has to stay fully transparent.
    EXPECT_EQ(file.pixel(1024, 1024), BLACK);
    EXPECT_EQ(file.pixel(300, 1024), 0u);
}

TEST_F(PaintedMasks, AFullPageLayerOfAnotherWidthKeepsItsGeometry) {
    open_label();
    QTreeWidgetItem* gold = add_group("Gold");
    QTreeWidgetItem* silver = add_group("Silver");
    md->group_list->setCurrentItem(gold);
    // A layer made during a bulk load: 1024 wide, over the whole page.
    QImage layer(1024, 1024, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    // The temporary painter ends with this statement, so the image is no longer being painted on
    // when it is handed over.
    QPainter(&layer).fillRect(256, 256, 128, 128, Qt::black);
    show_composed({256, 256}, 2048, 2048, QRectF(0.25, 0.25, 0.5, 0.5));
    // The second argument tells whether the layer belongs to the displayed crop. Size cannot tell:
    // the crop is also 1024 page pixels wide, so this layer taken as a crop would put its block at
    // 512 + 256 = 768.
    construction->set_paint_layer(layer, false);
    w->on_group_roi_changed(QRectF(0.25, 0.25, 0.5, 0.5));
    md->group_list->setCurrentItem(silver);
    const QImage file(QString::fromStdString(value_or(raster_of(layers_of(gold)), "raster_path", "")));
    ASSERT_EQ(file.size(), QSize(2048, 2048));
    // From 1024 to 2048 is a factor of 2, so the block at 256 with side 128 lands at 512 with side
    // 256.
    expect_near(black_bounds(file), QRect(512, 512, 256, 256), "scaled to the page, not into the crop");
    md->group_list->setCurrentItem(gold);
    EXPECT_EQ(black_bounds(*construction->paint_layer), black_bounds(file)) << "loaded as saved";

    // A layer of the displayed crop goes into the crop.
    QImage crop(256, 256, QImage::Format_ARGB32_Premultiplied);
    crop.fill(Qt::transparent);
    QPainter(&crop).fillRect(0, 0, 64, 64, Qt::black);
    construction->set_paint_layer(crop, true);
    w->_save_raster_to_group(gold);
    const QImage cropped(QString::fromStdString(value_or(raster_of(layers_of(gold)), "raster_path", "")));
    // Here 256 pixels stand for a crop of 1024, a factor of 4. The 64-pixel block becomes 256 wide
    // and starts at the crop's corner, 512, so both routes end in the same rectangle.
    expect_near(black_bounds(cropped), QRect(512, 512, 256, 256), "a crop's layer into the crop");
}

TEST_F(PaintedMasks, AroundAProductSwitchTheStrokesStayOnTheirProduct) {
    // Two groups share a name on purpose, so a lookup by name would find the first while the
    // strokes belong to the second.
    const Json groups = Json::array({make_group("Main"), make_group("Main")});
    open_label(Json::array({Json{{"name", "A"}, {"shader_groups", groups}},
                            Json{{"name", "B"}, {"shader_groups", Json::array({make_group("Main")})}}}));
    // The rows the load gave product A.
    ASSERT_EQ(md->group_list->topLevelItemCount(), 2);
    QTreeWidgetItem* first = md->group_list->topLevelItem(0);
    QTreeWidgetItem* second = md->group_list->topLevelItem(1);
    md->group_list->setCurrentItem(second);
    show_composed({200, 200}, 2048, 2048);
    construction->set_paint_layer(std::nullopt);
    erase(0.5, 0.2, 0.8);
    // The group at the row's place, not the first of that name.
    w->_save_raster_to_group(second);
    EXPECT_TRUE(raster_of(w->products().at(0)["shader_groups"][1]["layers"]).is_object());
    EXPECT_TRUE(raster_of(w->products().at(0)["shader_groups"][0]["layers"]).is_null());
    (void)first;

    // The switch to B: the combo already names B while the tree still shows A's groups.
    {
        // With its signals blocked the combo changes without starting a switch. That holds the
        // window at the half-way point, and the steps of the switch are then called by hand.
        const QSignalBlocker quiet(md->active_asset_combo);
        md->active_asset_combo->setCurrentIndex(1);
    }
    erase(0.3, 0.2, 0.8);
    // The index of the product being left is passed in, because the combo already answers 1.
    w->_store_painted_mask_before_tree_rebuild(0);
    const Json b_before = w->products().at(1)["shader_groups"];
    {
        // Blocked so that clearing and selecting do not save or load a mask on their own. Clearing
        // also deletes A's rows, so the item pointers taken above must not be used from here on.
        const QSignalBlocker quiet(md->group_list);
        md->group_list->clear();
        QTreeWidgetItem* main = add_group("Main");
        md->group_list->setCurrentItem(main);
    }
    w->_load_painted_mask_after_tree_rebuild();
    // The layer exists but is transparent: A's strokes were replaced and not left showing on B's
    // group.
    EXPECT_EQ(black_bounds(*construction->paint_layer), QRect()) << "B's group has no painted mask";
    EXPECT_TRUE(construction->_paint_undo_stack.empty());
    EXPECT_EQ(w->products().at(1)["shader_groups"], b_before) << "nothing of A's strokes reached B";
    // The copy in b_before was taken after the store step, so this check is the one that shows the
    // store itself put no painted mask into B.
    EXPECT_TRUE(raster_of(w->products().at(1)["shader_groups"][0]["layers"]).is_null());
}

TEST_F(PaintedMasks, ATabChangeSavesTheCurrentGroupAndANewSessionDropsTheLayer) {
    open_label();
    QTreeWidgetItem* gold = add_group("Gold");
    md->group_list->setCurrentItem(gold);
    show_composed({200, 200}, 2048, 2048);
    construction->set_paint_layer(std::nullopt);
    erase(0.5, 0.2, 0.8);
    // Leaving the tab saves the mask although the current group stays the same.
    w->widgets().main_tabs->setCurrentIndex(0);
    EXPECT_EQ(painted_files().size(), 1);
    EXPECT_TRUE(raster_of(layers_of(gold)).is_object());
    w->_reset_workspace_for_new_session();
    // A new session has no layer at all, unlike a group without a painted mask, which gets a
    // transparent one.
    EXPECT_FALSE(construction->paint_layer);
    EXPECT_TRUE(construction->_paint_undo_stack.empty());
}

TEST_F(PaintedMasks, AWriteThatFailsKeepsThePaintedMaskTheGroupHad) {
    if (!QFileInfo("/proc/self").isDir()) GTEST_SKIP() << "needs a folder nobody can write in";
    open_label();
    QTreeWidgetItem* gold = add_group("Gold");
    md->group_list->setCurrentItem(gold);
    show_composed({200, 200}, 2048, 2048);
    // Makes a layer without a stroke, which is enough for the first save to write a file and give
    // the group a record that could be lost.
    construction->_ensure_paint_layer();
    w->_save_raster_to_group(gold);
    const Json before = layers_of(gold);
    ASSERT_TRUE(raster_of(before).is_object());
    // The painted-mask folder leads where no file can be made.
    const QString folder = project_dir() + "/Textures/_mask_paint";
    // The real folder has to go first, since a link cannot be made under a name already taken.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The first argument is the target and the second the link's name. Nobody can create files in
    // /proc/self, not even root, whereas root could write to a folder that is merely read-only.
    ASSERT_TRUE(QFile::link("/proc/self", folder));
    w->_save_raster_to_group(gold);
    EXPECT_EQ(layers_of(gold), before) << "the record of a file never written would lose the old mask";
}
