/*
 * Checks the preset gallery dialog from the outside: each test builds it from a short JSON preset
 * list, then looks at the grid of buttons, their texts and icons, or at what is left in
 * selected_id after closing. The fixture points the preset resources at a temporary folder, and
 * the thumbnail test fills that folder before it constructs the dialog. The texts and the drawn
 * swatch are also tested alone, through the dialog's static functions.
 */
#include "ui/studio/material_preset_gallery.h"
#include "preset_catalogue_fixture.h"

#include "core/base/json_io.h"
#include "support/ui/ui_input.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace brelvik;

namespace {

class PresetGallery : public test::PresetCatalogueFixture {
protected:
    // Gives null both for an empty grid cell and for one holding something other than a tool
    // button, so a test can ask for gaps. Check the result before using it where a gap is
    // possible.
    static QToolButton* cell(const MaterialPresetGalleryDialog& d, int row, int column) {
        QLayoutItem* item = d.grid->itemAtPosition(row, column);
        return item ? qobject_cast<QToolButton*>(item->widget()) : nullptr;
    }
    // The ASSERT leaves only this helper when saving fails; the calling test carries on and fails
    // later on the missing picture.
    void write_thumbnail(const QString& name, const QImage& img) {
        QDir(resources.path()).mkpath("preset_thumbs");
        ASSERT_TRUE(img.save(resources.filePath("preset_thumbs/" + name), "PNG"));
    }
};

// Largest difference in any one colour channel, alpha left out: (200, 100, 50) against (196, 103,
// 50) gives 4.
int distance(const QColor& a, const QColor& b) {
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

}  // namespace

TEST_F(PresetGallery, GridKeepsEachPresetsCellAndItsLook) {
    // The place in the list fixes the cell, four to a row, and entries without a usable id leave
    // their cell empty instead of closing the gap. The last entry has index 5, so it sits at row 5
    // / 4 = 1, column 5 % 4 = 1.
    const Json presets = parse_json(R"([
        {"id": "a", "label_en": "Alpha", "label_fr": "Alpha fr"},
        {"id": "b", "label_en": "Beta"},
        {"label_en": "No id"},
        {"id": "d"},
        {"id": "", "label_en": "Empty id"},
        {"id": "f", "label_fr": "Only fr"}
    ])");
    MaterialPresetGalleryDialog d(nullptr, presets);
    EXPECT_EQ(d.windowTitle(), "Material presets");
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(d.height(), 420);
    EXPECT_GE(d.width(), 520);
    EXPECT_FALSE(d.selected_id);
    const auto labels = d.findChildren<QLabel*>();
    // The hint is the only QLabel because the captions are the buttons' own text.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_TRUE(labels[0]->text().startsWith("Click a swatch to apply that preset to the active layer."));
    EXPECT_TRUE(labels[0]->wordWrap());

    ASSERT_TRUE(cell(d, 0, 0) && cell(d, 0, 1) && cell(d, 0, 3) && cell(d, 1, 1));
    EXPECT_FALSE(cell(d, 0, 2));
    EXPECT_FALSE(cell(d, 1, 0));
    EXPECT_EQ(d.grid->count(), 4);
    // The caption takes the English label, then the French one, then the id.
    EXPECT_EQ(cell(d, 0, 0)->text(), "Alpha");
    EXPECT_EQ(cell(d, 0, 3)->text(), "d");
    EXPECT_EQ(cell(d, 1, 1)->text(), "Only fr");
    // Tool tips: the French label first.
    EXPECT_EQ(cell(d, 0, 0)->toolTip(), "Alpha fr");
    // With no French label the tip falls back to the English one, and then to the id.
    EXPECT_EQ(cell(d, 0, 1)->toolTip(), "Beta");
    EXPECT_EQ(cell(d, 0, 3)->toolTip(), "d");
    QToolButton* b = cell(d, 0, 0);
    EXPECT_EQ(b->size(), QSize(112, 118));
    EXPECT_EQ(b->iconSize(), QSize(96, 96));
    EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
}

TEST_F(PresetGallery, FourColumnsShowWholeBesideTheScrollBar) {
    Json presets = Json::array();
    // 17 presets fill four rows and put one button in a fifth. Five rows of 118 px buttons need at
    // least 590 px, more than the dialog's 420, so the vertical bar must appear and take width
    // from the grid.
    for (int i = 0; i < 17; ++i) presets.push_back({{"id", "p" + std::to_string(i)}});
    MaterialPresetGalleryDialog d(nullptr, presets);
    d.show();
    QScrollArea* scroll = d.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    // The fifth row has nothing in column 3, so cell() returns null there.
    for (int row = 0; row < 5; ++row)
        if (QToolButton* b = cell(d, row, 3)) {
            EXPECT_LE(b->geometry().right(), scroll->viewport()->width()) << row;
        }
    // A maximum of 0 means there is nothing to scroll sideways.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
}

TEST_F(PresetGallery, LongLabelsAreCutByCodePoints) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\xA5\x87");  // one code point, two UTF-16 units
    struct Case {
        QString label, shown;
    };
    // The limit is 18 code points; longer labels keep 17 and gain an ellipsis. The first case is
    // 19 UTF-16 units long yet fits, and in the third a cut after 17 units would split the emoji's
    // surrogate pair.
    const Case cases[] = {
        {QString(17, 'a') + emoji, QString(17, 'a') + emoji},  // 18: in full
        {QString(18, 'a') + emoji, QString(17, 'a') + QString::fromUtf8("…")},
        {QString(16, 'a') + emoji + "bc", QString(16, 'a') + emoji + QString::fromUtf8("…")},
        {QString(18, 'a'), QString(18, 'a')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaterialPresetGalleryDialog::button_text(c.label.toStdString()), c.shown)
            << c.label.toStdString();
}

TEST_F(PresetGallery, DrawnSwatchIsADiscWithAMetallicEdge) {
    struct Case {
        const char* preset;
        QColor fill;
        int darker;
    };
    // The edge darkens with metallic: 115 without it, 135 at 0.5, 155 at 1.0. A metallic that is
    // not a number counts as none, and a diffuse that is not a full colour gives the grey 160.
    const Case cases[] = {
        {R"({"diffuse": [200, 100, 50], "metallic": 1.0})", QColor(200, 100, 50), 155},
        {R"({"diffuse": [200, 100, 50]})", QColor(200, 100, 50), 115},
        {R"({"diffuse": "red", "metallic": "x"})", QColor(160, 160, 160), 115},
        {R"({"diffuse": [10, 20], "metallic": 0.5})", QColor(160, 160, 160), 135},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        const QImage img = MaterialPresetGalleryDialog::_fallback_pixmap(parse_json(c.preset)).toImage();
        ASSERT_EQ(img.size(), QSize(96, 96));
        EXPECT_EQ(img.pixelColor(48, 48), c.fill);
        EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(img.pixelColor(6, 48).alpha(), 0);  // 7 px inset
        const QColor edge = img.pixelColor(7, 48);
        // The edge is compared with a tolerance, since a curved outline need not cover this pixel
        // completely.
        EXPECT_LE(distance(edge, c.fill.darker(c.darker)), 6) << edge.name().toStdString();
        EXPECT_GT(edge.alpha(), 200);
    }
}

TEST_F(PresetGallery, ThumbnailsReplaceTheSwatchWhenTheyLoad) {
    QImage wide(48, 24, QImage::Format_RGB32);
    wide.fill(Qt::red);
    write_thumbnail("wide.png", wide);
    test::write_file(resources.filePath("preset_thumbs/broken.png"), "not a png");
    write_thumbnail("...png", wide);  // what the id ".." would name
    const Json presets = parse_json(R"([{"id": "wide"}, {"id": "broken"}, {"id": ".."}, {"id": "none"}])");
    MaterialPresetGalleryDialog d(nullptr, presets);
    const QPixmap thumb = cell(d, 0, 0)->icon().pixmap(96, 96);
    // The 2:1 picture is enlarged to the icon's width with its proportions kept: 48 x 24 becomes
    // 96 x 48.
    EXPECT_EQ(thumb.size(), QSize(96, 48));
    EXPECT_EQ(thumb.toImage().pixelColor(48, 24), QColor(Qt::red));
    // Three ways back to the drawn grey swatch: a file that does not decode, an id of ".." that is
    // refused although a readable file matches it, and no file at all.
    for (int column : {1, 2, 3}) {
        const QImage icon = cell(d, 0, column)->icon().pixmap(96, 96).toImage();
        EXPECT_EQ(icon.size(), QSize(96, 96)) << column;
        EXPECT_EQ(icon.pixelColor(48, 48), QColor(160, 160, 160)) << column;
    }
}

TEST_F(PresetGallery, OnlyASwatchClickChooses) {
    const Json presets = parse_json(R"([{"id": "a"}, {"id": "b"}])");
    {
        MaterialPresetGalleryDialog d(nullptr, presets);
        d.show();
        QDialogButtonBox* box = d.findChild<QDialogButtonBox*>();
        ASSERT_TRUE(box);
        ASSERT_EQ(box->buttons().size(), 1);
        box->button(QDialogButtonBox::Close)->click();
        EXPECT_EQ(d.result(), QDialog::Rejected);
        // A QDialog's result is Rejected from the start, so this line is what shows that the
        // button closed it.
        EXPECT_FALSE(d.isVisible());
        EXPECT_FALSE(d.selected_id);
    }
    {
        MaterialPresetGalleryDialog d(nullptr, presets);
        d.show();
        d.close();  // the window's close button
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_FALSE(d.selected_id);
    }
    {
        MaterialPresetGalleryDialog d(nullptr, presets, "Mask layer presets");
        EXPECT_EQ(d.windowTitle(), "Mask layer presets");
        d.show();
        // A single click both records the id and accepts the dialog.
        QTest::mouseClick(cell(d, 0, 1), Qt::LeftButton);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        ASSERT_TRUE(d.selected_id);
        EXPECT_EQ(*d.selected_id, "b");
    }
}
