#pragma once
// The modal swatch grid of material presets: one button a preset with its thumbnail (or a drawn
// swatch), four to a row. A click chooses that preset and accepts the dialog.
#include "core/base/json_fwd.h"

#include <QDialog>
#include <QPixmap>

#include <optional>
#include <string>

class QGridLayout;

namespace brelvik {

class MaterialPresetGalleryDialog : public QDialog {
    Q_OBJECT
public:
    // `presets`: a list of MaterialPreset records in display order.
    MaterialPresetGalleryDialog(QWidget* parent, const Json& presets,
                                const QString& title = "Material presets");

    // The chosen preset's id, set when the dialog ended accepted.
    std::optional<std::string> selected_id;

    QGridLayout* grid = nullptr;

    // A disc in the preset's diffuse colour with an edge darker as the preset is more metallic.
    static QPixmap _fallback_pixmap(const Json& preset, int size = 96);
    // The button text: labels of more than 18 code points keep 17 and end in "…".
    static QString button_text(const std::string& label);
    // label_fr, else label_en, else the id.
    static QString button_tool_tip(const Json& preset);
};

}  // namespace brelvik
