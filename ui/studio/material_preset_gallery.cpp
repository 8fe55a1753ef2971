/*
 * Fills a modal dialog with one button for each preset that has an id and reports the click
 * through selected_id. The constructor does the work: it walks the presets, asks the static
 * helpers for picture, text and tool tip, and connects each button to store its id and accept.
 * Close rejects the dialog and leaves selected_id empty. A preset without a usable thumbnail gets
 * a disc drawn from its own values.
 */
#include "ui/studio/material_preset_gallery.h"

#include "core/base/json_io.h"
#include "core/material/layer_material.h"
#include "core/material/material_presets_catalog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace brelvik {
namespace {

// The scroll area's minimum width is computed from these numbers. A cell must hold the icon and a
// line of text: 118 px less the 96 px icon leaves 22 px for text, padding and border.
constexpr int COLUMNS = 4;
constexpr int ICON_SIZE = 96;
constexpr int CELL_WIDTH = 112, CELL_HEIGHT = 118;
constexpr int GRID_SPACING = 10, GRID_MARGIN = 12;
constexpr int SCROLL_BAR_WIDTH = 10, SCROLL_BORDER = 1;  // as the style sheet draws them

// The scroll bar's width and the scroll area's border set here must stay equal to SCROLL_BAR_WIDTH
// and SCROLL_BORDER, or the last column no longer fits exactly.
const char* const GALLERY_STYLE = R"(
QDialog { background-color: #1E1E1E; }
QLabel { color: #E8E8E8; background: transparent; font-size: 11px; }
QScrollArea { border: 1px solid #3A3A3A; border-radius: 4px; background-color: #141414; }
QScrollArea > QWidget, QWidget#preset_grid { background-color: #141414; }
QScrollBar:vertical { background: #1A1A1A; width: 10px; margin: 0px; }
QScrollBar::handle:vertical { background: #444444; min-height: 24px; border-radius: 4px; }
QScrollBar::handle:vertical:hover { background: #00A3FF; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none; background: none; }
QToolButton { background-color: #252525; color: #F0F0F0; border: 1px solid #444444; border-radius: 6px;
              font-size: 10px; font-weight: 600; padding: 4px; }
QToolButton:hover { border: 1px solid #00A3FF; background-color: #2A2F38; }
QToolButton:pressed { background-color: #1A2530; }
QDialogButtonBox QPushButton { background-color: #2A2A2A; color: #FFFFFF; border: 1px solid #555555;
              border-radius: 4px; padding: 8px 20px; min-height: 24px; font-weight: bold; font-size: 11px; }
QDialogButtonBox QPushButton:hover { background-color: #00A3FF; border: 1px solid #55B5FF; }
QDialogButtonBox QPushButton:pressed { background-color: #0078C0; }
)";

// Falls back to the drawn disc both when there is no thumbnail path and when the file does not
// load. The aspect ratio is kept, so a 200 x 100 picture becomes 96 x 48.
QPixmap thumbnail_or_swatch(const Json& preset, const std::string& id) {
    if (const auto path = preset_thumbnail_path(id)) {
        const QImage img(*path);
        if (!img.isNull())
            return QPixmap::fromImage(
                img.scaled(ICON_SIZE, ICON_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    return MaterialPresetGalleryDialog::_fallback_pixmap(preset, ICON_SIZE);
}

}  // namespace

MaterialPresetGalleryDialog::MaterialPresetGalleryDialog(QWidget* parent, const Json& presets,
                                                         const QString& title)
    : QDialog(parent) {
    setObjectName("material_preset_gallery");
    setWindowTitle(title);
    setModal(true);
    setStyleSheet(GALLERY_STYLE);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);

    auto* hint = new QLabel(
        "Click a swatch to apply that preset to the active layer. Images are stylized previews; refine "
        "values in the panel after.",
        this);
    hint->setObjectName("preset_gallery_hint");
    hint->setWordWrap(true);
    hint->setStyleSheet("color: #CCCCCC; font-size: 11px; padding: 4px 0px; background: transparent;");
    layout->addWidget(hint);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setObjectName("preset_grid");
    grid = new QGridLayout(content);
    grid->setSpacing(GRID_SPACING);
    grid->setContentsMargins(GRID_MARGIN, GRID_MARGIN, GRID_MARGIN, GRID_MARGIN);

    int i = 0;
    // Anything but an array is treated as an empty list, which leaves the grid empty.
    for (const Json& preset : presets.is_array() ? presets : Json::array()) {
        // Counted before the id check, so a skipped preset does not shift the ones after it:
        // position 5 is row 1, column 1, whatever came before.
        const int position = i++;
        const std::string id = preset_id(preset);
        if (id.empty()) continue;  // its cell stays empty
        auto* button = new QToolButton(content);
        button->setObjectName("preset_swatch");
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setFixedSize(CELL_WIDTH, CELL_HEIGHT);
        button->setIconSize(QSize(ICON_SIZE, ICON_SIZE));
        button->setIcon(QIcon(thumbnail_or_swatch(preset, id)));
        // A "&" would otherwise be taken as a shortcut marker and vanish.
        button->setText(button_text(preset_display_label(preset)).replace('&', "&&"));
        button->setToolTip(button_tool_tip(preset));
        button->setProperty("preset_id", QString::fromStdString(id));
        // The id is captured by value because the loop's variable is gone by the time of the
        // click. It is stored before accept(), so code that runs on acceptance finds it set.
        connect(button, &QToolButton::clicked, this, [this, id] {
            selected_id = id;
            accept();
        });
        grid->addWidget(button, position / COLUMNS, position % COLUMNS);
    }
    scroll->setWidget(content);
    // Four columns with the vertical bar beside them take a little more than 520 px; the dialog
    // widens to show them whole rather than cut the last one off.
    scroll->setMinimumWidth(2 * GRID_MARGIN + COLUMNS * CELL_WIDTH + (COLUMNS - 1) * GRID_SPACING +
                            SCROLL_BAR_WIDTH + 2 * SCROLL_BORDER);
    layout->addWidget(scroll, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Makes the layout set the dialog's minimum size before resize() asks for 520. The scroll area
    // needs 24 + 448 + 30 + 10 + 2 = 514 px, and two margins of 12 px make at least 538, so
    // resize() is held to that width.
    layout->activate();
    resize(520, 420);
}

// Counts code points rather than UTF-16 units, so the cut cannot split a surrogate pair. A label
// of 18 stays whole; one of 19 keeps 17 and gains the ellipsis, again 18. The caller doubles "&"
// only afterwards, so the doubling neither counts towards the limit nor gets cut in half.
QString MaterialPresetGalleryDialog::button_text(const std::string& label) {
    const QList<uint> points = QString::fromStdString(label).toUcs4();
    if (points.size() <= 18) return QString::fromStdString(label);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), 17) +
           QString::fromUtf8("…");
}

QString MaterialPresetGalleryDialog::button_tool_tip(const Json& preset) {
    for (const char* key : {"label_fr", "label_en", "id"}) {
        const std::string s = value_or(preset, key, "");
        if (!s.empty()) return QString::fromStdString(s);
    }
    return {};
}

// Starts from a transparent square, so the corners around the disc let the button's background
// through. A diffuse value that is missing or cannot be read as a colour gives grey 160.
QPixmap MaterialPresetGalleryDialog::_fallback_pixmap(const Json& preset, int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    const Json* diffuse = find_key(preset, "diffuse");
    const Rgb c = diffuse ? rgb_from_json(*diffuse).value_or(Rgb{160, 160, 160}) : Rgb{160, 160, 160};
    const QColor colour(c[0], c[1], c[2]);
    // Bounded so that any number in the file converts to a whole factor.
    const double metallic = std::clamp(value_or(preset, "metallic", 0.0), -1e6, 1e6);
    // darker() divides the brightness by the factor over 100: metallic 0 gives 115, metallic 1
    // gives 155, so the edge drops to about 87 % or 65 % of the disc's brightness.
    const QColor edge = colour.darker(115 + static_cast<int>(metallic * 40));
    // Truncated: at size 96 the product 7.68 becomes 7, so the disc with its outline is 82 px
    // wide.
    const int inset = static_cast<int>(size * 0.08);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(edge, 1));
    p.setBrush(colour);
    // The outline's middle runs half a pixel inside the inset square, so the disc with its outline
    // covers exactly size - 2 * inset pixels.
    const double d = size - 2 * inset - 1;
    p.drawEllipse(QRectF(inset + 0.5, inset + 0.5, d, d));
    // Ended before the conversion, so the painter no longer holds the image when the pixmap is
    // made.
    p.end();
    return QPixmap::fromImage(img);
}

}  // namespace brelvik
