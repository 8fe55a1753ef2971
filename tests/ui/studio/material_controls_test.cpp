/*
 * Checks two small studio controls through what a user would see: style sheets, sizes, grabbed
 * pixels and signals. The colour button is clicked with a recorder in place of the colour dialog,
 * which notes what was asked and supplies the answer. The check box paints itself, so its states
 * are compared by reading single pixels from a grab. Its hover flag is set directly for the
 * painting checks and driven by real enter and leave events in a test of its own.
 */
#include "ui/studio/artwork_check_box.h"
#include "ui/studio/color_button.h"

#include "../dialog_recorder.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brelvik;

TEST(ColorButton, WideIsAPlainBarCompactASmallSwatch) {
    ColorButton wide(QColor(10, 20, 30), nullptr, true);
    EXPECT_TRUE(wide.text().isEmpty());
    EXPECT_TRUE(wide.icon().isNull());
    EXPECT_EQ(wide.height(), 30);
    EXPECT_EQ(wide.minimumHeight(), 30);
    EXPECT_EQ(wide.maximumHeight(), 30);
    EXPECT_EQ(wide.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    // The style sheet holds the colour as hex: 10, 20, 30 becomes 0a, 14, 1e. The compact form
    // shows its colour through the icon and has no style sheet.
    EXPECT_TRUE(wide.styleSheet().contains("background-color: #0a141e")) << wide.styleSheet().toStdString();

    ColorButton compact(QColor(200, 0, 0));
    EXPECT_TRUE(compact.text().isEmpty());
    EXPECT_FALSE(compact.icon().isNull());
    EXPECT_EQ(compact.iconSize(), QSize(28, 18));
    EXPECT_EQ(compact.size(), QSize(32, 22));
    EXPECT_TRUE(compact.styleSheet().isEmpty());
    EXPECT_EQ(compact.toolTip(), "Pick diffuse color");
    EXPECT_EQ(compact.cursor().shape(), Qt::PointingHandCursor);

    EXPECT_EQ(ColorButton().color(), QColor(121, 121, 121));  // no colour given
}

TEST(ColorButton, DialogAnswerIsKeptAndAnnouncedCancelChangesNothing) {
    // Must exist before the first click so that the request goes to it. Until color_answer is set,
    // a click counts as cancelled.
    test::DialogRecorder dialogs;
    ColorButton button(QColor(50, 60, 70), nullptr, true);
    QSignalSpy spy(&button, &ColorButton::colorChanged);

    button.click();  // cancelled
    ASSERT_EQ(dialogs.colors_asked.size(), 1u);
    EXPECT_EQ(dialogs.colors_asked[0].title, "Diffuse Color");
    EXPECT_EQ(dialogs.colors_asked[0].initial, QColor(50, 60, 70));
    EXPECT_TRUE(dialogs.colors_asked[0].style_sheet.contains("background-color: #333"));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(button.color(), QColor(50, 60, 70));

    dialogs.color_answer = QColor(255, 128, 0);
    button.click();
    ASSERT_EQ(spy.count(), 1);
    // The first index picks the emission, the second its argument.
    EXPECT_EQ(spy.at(0).at(0).value<QColor>(), QColor(255, 128, 0));
    EXPECT_EQ(button.color(), QColor(255, 128, 0));
    EXPECT_TRUE(button.styleSheet().contains("#ff8000"));

    // Set from code: shown, not announced.
    button.set_color(QColor(1, 1, 1));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(button.styleSheet().contains("#010101"));
}

namespace {

// The indicator's fill, well away from its border and its tick.
QColor indicator_fill(ArtworkCheckBox& box) {
    const QImage img = box.grab().toImage();
    const int top = (box.height() - ArtworkCheckBox::IND_SIZE) / 2;
    return img.pixelColor(12, top + 13);
}

}  // namespace

TEST(ArtworkCheckBox, PaintsItsIndicatorForEveryState) {
    ArtworkCheckBox box("Use label artwork (base color)");
    box.resize(240, 26);
    EXPECT_EQ(box.objectName(), "chkUseLabelArtwork");
    EXPECT_EQ(box.minimumHeight(), 26);
    EXPECT_EQ(box.cursor().shape(), Qt::PointingHandCursor);

    struct Case {
        bool checked, enabled, hover;
        const char* fill;
    };
    // Each fill depends on all three flags. The last row repeats the colour of the checked,
    // disabled row to show that hover then has no effect.
    const Case cases[] = {
        {true, true, false, "#3B9AE8"},   {false, true, false, "#182230"}, {true, false, false, "#4A6078"},
        {false, false, false, "#1A1A1A"}, {true, true, true, "#52AAFF"},   {false, true, true, "#243248"},
        {true, false, true, "#4A6078"},  // hover shows only while enabled
    };
    for (const Case& c : cases) {
        box.setChecked(c.checked);
        box.setEnabled(c.enabled);
        box._hover = c.hover;
        EXPECT_EQ(indicator_fill(box), QColor(c.fill)) << c.checked << c.enabled << c.hover;
    }

    // The tick is drawn only when checked: white on its middle point.
    box.setEnabled(true);
    box._hover = false;
    const int top = (box.height() - ArtworkCheckBox::IND_SIZE) / 2;
    box.setChecked(true);
    // This point lies on the tick, unlike the one indicator_fill reads. Unchecked, the same pixel
    // shows the plain fill.
    EXPECT_EQ(box.grab().toImage().pixelColor(7, top + 12), QColor(Qt::white));
    box.setChecked(false);
    EXPECT_EQ(box.grab().toImage().pixelColor(7, top + 12), QColor("#182230"));
}

TEST(ArtworkCheckBox, HoverFollowsThePointerAndSizeHintFitsTheText) {
    ArtworkCheckBox box("Use label artwork (base color)");
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // sendEvent delivers at once and does not take ownership, so the events can live on the stack.
    QApplication::sendEvent(&box, &enter);
    EXPECT_TRUE(box._hover);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&box, &leave);
    EXPECT_FALSE(box._hover);

    // Measured with text_font(), the font the size hint is based on, and not with the widget's
    // general font.
    const QFontMetrics fm(box.text_font());
    EXPECT_EQ(box.text_font().pixelSize(), 10);
    EXPECT_EQ(box.text_font().weight(), QFont::DemiBold);
    // Width is indicator 18, gap 8, text, then 6 spare. Height stays at 26 until the font is
    // taller than 16 pixels; a height of 20 would give 30.
    EXPECT_EQ(box.sizeHint(),
              QSize(18 + 8 + fm.horizontalAdvance(box.text()) + 6, std::max(26, fm.height() + 10)));
    box.setText("A much longer label for the switch");
    EXPECT_GT(box.sizeHint().width(), 18 + 8 + 6 + fm.horizontalAdvance("Use label artwork (base color)"));
}
