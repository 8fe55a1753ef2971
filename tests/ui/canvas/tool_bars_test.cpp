// The shape tool bar of the workspace and the raster tool bar of MASK CONSTRUCTION.
#include "support/ui/ui_input.h"
#include "ui/canvas/raster_toolbar.h"
#include "ui/canvas/shape_toolbar.h"

#include <QAction>
#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace brelvik;

// Tests the two tool bars as plain widgets with no canvas attached: clicks, menu choices and value
// changes go in, and checked states, texts and signals come out. The signal spies are made before
// the controls are used, since a spy records only what is emitted after its creation. Tools are
// reported as strings and amounts as fractions, the blur percentage divided by 100 and the eraser
// slider's value by 1000. The last test gives a bar the height it asks for at a narrow width and
// checks that its controls still fit.
TEST(ShapeToolbar, ToolsButtonsAndBlur) {
    ShapeToolbar bar;
    EXPECT_EQ(bar.current_tool, "select");
    EXPECT_TRUE(bar.btn_select->isChecked());
    EXPECT_TRUE(bar.btn_group->exclusive());
    // The list serves two checks: its first six entries are paired with the texts by index and
    // cast to push buttons, and the whole list gives the left-to-right order. The six buttons must
    // therefore stay in front, in the order of the texts.
    const QList<QWidget*> order{bar.btn_select,   bar.btn_rect,      bar.btn_ellipse,
                                bar.btn_polygon,  bar.btn_delete,    bar.btn_clear,
                                bar.fading_label, bar.fading_slider, bar.fading_spin};
    const QStringList texts{"⊹ Select", "▭ Rect", "⬭ Ellipse", "◇ Polygon", "✕ Delete", "⌫ Clear All"};
    for (int i = 0; i < texts.size(); ++i) EXPECT_EQ(static_cast<QPushButton*>(order[i])->text(), texts[i]);
    EXPECT_EQ(bar.fading_label->text(), "Blur:");
    EXPECT_EQ(bar.fading_slider->toolTip(), "Adjust fading (blur) for selected shape");
    EXPECT_EQ(bar.fading_spin->suffix(), " %");
    EXPECT_EQ(bar.fading_spin->decimals(), 1);
    EXPECT_FALSE(bar.fading_slider->isEnabled());
    EXPECT_FALSE(bar.fading_spin->isEnabled());
    // Child positions mean something only after a layout has run, so the bar gets a size and is
    // shown before they are compared.
    bar.resize(900, 40);
    bar.show();
    for (int i = 1; i < order.size(); ++i)
        EXPECT_LT(order[i - 1]->geometry().left(), order[i]->geometry().left()) << "left to right, one row";

    QSignalSpy tools(&bar, &ShapeToolbar::tool_changed);
    QSignalSpy cleared(&bar, &ShapeToolbar::clear_shapes);
    QSignalSpy deleted(&bar, &ShapeToolbar::delete_selected);
    QSignalSpy fading(&bar, &ShapeToolbar::fading_changed);
    bar.btn_ellipse->click();
    bar.btn_polygon->click();
    bar.btn_delete->click();
    bar.btn_clear->click();
    // Delete and Clear are actions, not tools: four clicks give two tool changes, and the polygon
    // tool stays current.
    ASSERT_EQ(tools.size(), 2);
    EXPECT_EQ(tools[1][0].toString(), "polygon");
    EXPECT_EQ(bar.current_tool, "polygon");
    EXPECT_FALSE(bar.btn_ellipse->isChecked());
    EXPECT_EQ(cleared.size(), 1);
    EXPECT_EQ(deleted.size(), 1);

    // Shown without a signal; each control then drives the other and signals once.
    bar.set_fading_enabled(true);
    // Takes a fraction while both controls show percent: 0.35 becomes 35.
    bar.set_fading(0.35);
    EXPECT_EQ(bar.fading_slider->value(), 35);
    EXPECT_EQ(bar.fading_spin->text(), "35.0 %");
    EXPECT_EQ(fading.size(), 0);
    bar.fading_slider->setValue(60);
    EXPECT_DOUBLE_EQ(bar.fading_spin->value(), 60.0);
    bar.fading_spin->setValue(12.7);
    // The slider holds whole percents. Its change must not travel back, or the spin box would drop
    // from 12.7 to 12.0.
    EXPECT_EQ(bar.fading_slider->value(), 12) << "truncated";
    // One signal per user change; the control that merely follows adds none.
    ASSERT_EQ(fading.size(), 2);
    EXPECT_DOUBLE_EQ(fading[0][0].toDouble(), 0.6);
    // The signal carries the exact 12.7 / 100, not the slider's truncated 12.
    EXPECT_DOUBLE_EQ(fading[1][0].toDouble(), 0.127);
}

TEST(RasterToolbar, ToolsLassoMenuAndEraserSize) {
    RasterToolbar bar;
    EXPECT_TRUE(bar.btn_select->isChecked());
    EXPECT_EQ(bar.btn_select->text(), "⊹ Select");
    EXPECT_EQ(bar.btn_deselect->text(), "❌ Deselect");
    EXPECT_EQ(bar.btn_erase->text(), "🧹 Erase");
    EXPECT_EQ(bar.btn_erase->toolTip(), "Erase (shortcut E on MASK DESIGNER)");
    EXPECT_EQ(bar.btn_lasso->text(), "✂ Lasso");
    EXPECT_EQ(bar.btn_clear->text(), "⌫ Clear layer");
    EXPECT_EQ(bar.brush_size_label->text(), "Eraser size:");
    EXPECT_EQ(bar.brush_size_slider->value(), 20);
    EXPECT_EQ(bar.brush_size_slider->minimum(), 1);
    EXPECT_EQ(bar.brush_size_slider->maximum(), 100);
    EXPECT_EQ(bar.brush_size_slider->width(), 60);
    EXPECT_EQ(bar.brush_size_slider->toolTip(), "Eraser size. Ctrl+wheel on MASK CONSTRUCTION canvas.");
    EXPECT_EQ(bar.btn_group->buttons().size(), 3);
    ASSERT_EQ(bar.lasso_menu->actions().size(), 3);
    EXPECT_EQ(bar.lasso_menu->actions()[0]->text(), "▭ Rectangular Marquee");
    EXPECT_EQ(bar.lasso_menu->actions()[1]->text(), "⭕ Elliptical Marquee");
    EXPECT_EQ(bar.lasso_menu->actions()[2]->text(), "✂ Freehand Lasso");

    QSignalSpy tools(&bar, &RasterToolbar::tool_changed);
    QSignalSpy sizes(&bar, &RasterToolbar::brush_size_changed);
    QSignalSpy cleared(&bar, &RasterToolbar::clear_raster);
    QSignalSpy deselected(&bar, &RasterToolbar::clear_selection);
    bar.btn_erase->click();
    // Choosing from the menu works like pressing the lasso button: it takes the check from Erase,
    // and the button's text changes to the chosen tool.
    bar.act_marquee_rect->trigger();
    EXPECT_EQ(bar.btn_lasso->text(), "▭ Marquee");
    EXPECT_TRUE(bar.btn_lasso->isChecked());
    EXPECT_FALSE(bar.btn_erase->isChecked());
    bar.btn_select->click();
    // The face repeats the tool chosen from the menu and keeps its text.
    bar.btn_lasso->click();
    EXPECT_EQ(bar.btn_lasso->text(), "▭ Marquee");
    EXPECT_TRUE(bar.btn_lasso->isChecked());
    bar.act_marquee_ellipse->trigger();
    EXPECT_EQ(bar.btn_lasso->text(), "⭕ Marquee");
    bar.act_lasso->trigger();
    EXPECT_EQ(bar.btn_lasso->text(), "✂ Lasso");
    // Gathers the signalled tools in order. The second "marquee_rect" comes from clicking the
    // button itself after Select, which shows that it remembers the last menu choice.
    QStringList seen;
    for (const auto& args : tools) seen << args[0].toString();
    EXPECT_EQ(seen,
              (QStringList{"erase", "marquee_rect", "select", "marquee_rect", "marquee_ellipse", "lasso"}));

    bar.brush_size_slider->setValue(24);
    ASSERT_EQ(sizes.size(), 1);
    // The slider counts thousandths: 24 / 1000 = 0.024.
    EXPECT_DOUBLE_EQ(sizes[0][0].toDouble(), 0.024);
    bar.btn_clear->click();
    bar.btn_deselect->click();
    EXPECT_EQ(cleared.size(), 1);
    EXPECT_EQ(deselected.size(), 1);
}

TEST(RasterToolbar, WrapsInANarrowPaneInsteadOfWideningIt) {
    RasterToolbar bar;
    // A pane can be no narrower than its content's minimum, so this hint must stay well below the
    // width of all the tools in one row.
    EXPECT_LT(bar.minimumSizeHint().width(), 200);
    // The height is asked for first, so that the wrapped rows have room at this width.
    bar.resize(260, bar.heightForWidth(260));
    bar.show();
    // The casts give the braced list a single element type. geometry() is in the parent's
    // coordinates, so comparing it with the bar's own rectangle holds for direct children of the
    // bar.
    for (QWidget* w : {static_cast<QWidget*>(bar.btn_select), static_cast<QWidget*>(bar.btn_erase),
                       static_cast<QWidget*>(bar.btn_lasso), static_cast<QWidget*>(bar.btn_clear),
                       static_cast<QWidget*>(bar.brush_size_slider)}) {
        EXPECT_TRUE(bar.rect().contains(w->geometry())) << w->objectName().toStdString();
    }
    EXPECT_GT(bar.heightForWidth(260), bar.heightForWidth(2000)) << "more than one row";
}
