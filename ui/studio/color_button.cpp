/*
 * Keeps one colour and shows it on a push button, as the background in the wide form and as an
 * icon in the compact one. A click runs _pick_color(), which sends a valid choice through
 * set_color(), the shared path for storing and repainting, and then emits colorChanged.
 */
#include "ui/studio/color_button.h"

#include "ui/widgets/dialogs.h"
#include "ui/widgets/layer_material_colors.h"

#include <QIcon>

namespace brelvik {

const char* const COLOR_DIALOG_STYLE = R"(
QWidget { background-color: #333; color: white; }
QLineEdit, QSpinBox { background-color: #222; border: 1px solid #555; }
QPushButton { background-color: #444; border: 1px solid #555; padding: 4px; }
QPushButton:hover { background-color: #555; }
)";

ColorButton::ColorButton(const QColor& color, QWidget* parent, bool wide)
    : QPushButton(parent), _color(color.isValid() ? color : QColor(121, 121, 121)), _wide(wide) {
    setCursor(Qt::PointingHandCursor);
    setToolTip("Pick diffuse color");
    if (_wide) {
        setFixedHeight(30);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedSize(32, 22);
        setIconSize(QSize(28, 18));
    }
    connect(this, &QPushButton::clicked, this, &ColorButton::_pick_color);
    _update_appearance();
}

void ColorButton::set_color(const QColor& color) {
    _color = color;
    _update_appearance();
}

void ColorButton::_update_appearance() {
    setText(QString());
    if (_wide) {
        setIcon(QIcon());
        // name() gives #RRGGBB, so a colour's alpha does not show in the bar.
        setStyleSheet(
            QString("QPushButton { background-color: %1; border: 1px solid #666; border-radius: 4px;"
                    " min-height: 28px; max-height: 30px; }"
                    "QPushButton:hover { border: 1px solid #00A3FF; }")
                .arg(_color.name()));
    } else {
        setIcon(QIcon(_make_color_swatch(_color, 28)));
    }
    update();
}

void ColorButton::_pick_color() {
    const QColor chosen = choose_color(this, _color, "Diffuse Color", COLOR_DIALOG_STYLE);
    // An invalid result leaves the kept colour as it is and emits nothing.
    if (!chosen.isValid()) return;
    // Stored before the signal, so a slot that reads color() already gets the new value.
    set_color(chosen);
    emit colorChanged(chosen);
}

}  // namespace brelvik
