/*
 * Builds the vector-shape tool row and keeps its two blur controls in step. A click on a drawing
 * tool stores its name in current_tool and then emits tool_changed. Slider and spin box both show
 * the blur in percent, while fading_changed carries it as a fraction. Whichever control the user
 * moves updates the other with signals blocked, so one edit gives one fading_changed; set_fading
 * blocks both and emits nothing.
 */
#include "ui/canvas/shape_toolbar.h"

#include "ui/widgets/flow_layout.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

namespace brelvik {

// Static, so that another tool bar can use the same look with its own colours. The two-argument
// arg() fills %1 and %2 in a single pass.
QString ShapeToolbar::button_style(const QString& checked, const QString& checked_border) {
    return QStringLiteral(
               "QPushButton, QToolButton { background-color: #333; color: #CCC; border: 1px solid #555; "
               "border-radius: 3px; padding: 4px 10px; font-size: 11px; }\n"
               "QPushButton:hover, QToolButton:hover { background-color: #444; border: 1px solid #777; }\n"
               "QPushButton:checked, QToolButton:checked { background-color: %1; color: white; "
               "border: 1px solid %2; }")
        .arg(checked, checked_border);
}

ShapeToolbar::ShapeToolbar(QWidget* parent) : QWidget(parent) {
    setObjectName("shape_toolbar");
    // One row, wrapping onto another where the pane is narrower than the tools.
    auto* row = new FlowLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);
    setStyleSheet(button_style("#FF6600", "#FF8800") +
                  "\nQDoubleSpinBox { background-color: #333; color: white; border: 1px solid #555; "
                  "border-radius: 3px; selection-background-color: #FF8C00; }");

    btn_group = new QButtonGroup(this);
    btn_group->setExclusive(true);
    // _tool_button adds to btn_group, so the group has to be created first.
    btn_select = _tool_button(QString::fromUtf8("⊹ Select"), "select");
    btn_rect = _tool_button(QString::fromUtf8("▭ Rect"), "rect");
    btn_ellipse = _tool_button(QString::fromUtf8("⬭ Ellipse"), "ellipse");
    btn_polygon = _tool_button(QString::fromUtf8("◇ Polygon"), "polygon");
    // Matches the initial current_tool, "select"; no signal is sent, as only a click emits.
    btn_select->setChecked(true);
    for (QPushButton* b : {btn_select, btn_rect, btn_ellipse, btn_polygon}) row->addWidget(b);
    row->addSpacing(10);

    btn_delete = new QPushButton(QString::fromUtf8("✕ Delete"), this);
    btn_delete->setObjectName("btn_delete");
    connect(btn_delete, &QPushButton::clicked, this, &ShapeToolbar::delete_selected);
    btn_clear = new QPushButton(QString::fromUtf8("⌫ Clear All"), this);
    btn_clear->setObjectName("btn_clear");
    connect(btn_clear, &QPushButton::clicked, this, &ShapeToolbar::clear_shapes);
    row->addWidget(btn_delete);
    row->addWidget(btn_clear);
    row->addSpacing(10);

    fading_label = new QLabel("Blur:", this);
    fading_label->setStyleSheet("color: #AAA; font-size: 11px;");
    row->addWidget(fading_label);
    fading_slider = new QSlider(Qt::Horizontal, this);
    fading_slider->setObjectName("fading_slider");
    fading_slider->setRange(0, 100);
    fading_slider->setFixedWidth(80);
    fading_slider->setToolTip("Adjust fading (blur) for selected shape");
    // Both blur controls start disabled and wait for set_fading_enabled(true).
    fading_slider->setEnabled(false);
    connect(fading_slider, &QSlider::valueChanged, this, &ShapeToolbar::_on_slider);
    row->addWidget(fading_slider);
    fading_spin = new QDoubleSpinBox(this);
    fading_spin->setObjectName("fading_spin");
    fading_spin->setRange(0, 100);
    fading_spin->setDecimals(1);
    fading_spin->setSuffix(" %");
    fading_spin->setFixedWidth(65);
    fading_spin->setEnabled(false);
    connect(fading_spin, &QDoubleSpinBox::valueChanged, this, &ShapeToolbar::_on_spin);
    row->addWidget(fading_spin);
}

// Makes a checkable button named "btn_" plus the tool, such as "btn_rect". Placing it in the row
// is left to the caller.
QPushButton* ShapeToolbar::_tool_button(const QString& text, const QString& tool) {
    auto* b = new QPushButton(text, this);
    b->setObjectName("btn_" + tool);
    b->setCheckable(true);
    btn_group->addButton(b);
    connect(b, &QPushButton::clicked, this, [this, tool] {
        // Stored before the signal, so a directly connected slot already reads the new tool.
        current_tool = tool;
        emit tool_changed(tool);
    });
    return b;
}

void ShapeToolbar::_on_slider(int value) {
    {
        // Without the blocker the spin box would call _on_spin and fading_changed would go out
        // twice. The inner braces lift the block before the emit.
        const QSignalBlocker quiet(fading_spin);
        fading_spin->setValue(value);
    }
    emit fading_changed(value / 100.0);
}

void ShapeToolbar::_on_spin(double value) {
    {
        const QSignalBlocker quiet(fading_slider);
        // The slider holds whole percents: 12.7 moves it to 12, yet 0.127 is emitted. Unblocked,
        // the slider would write 12 back into the spin box and lose the fraction.
        fading_slider->setValue(static_cast<int>(value));
    }
    emit fading_changed(value / 100.0);
}

// A fading of 0.5 shows as 50 on the slider and 50.0 % in the spin box.
void ShapeToolbar::set_fading(double fading) {
    const QSignalBlocker quiet_slider(fading_slider), quiet_spin(fading_spin);
    fading_slider->setValue(static_cast<int>(fading * 100));
    fading_spin->setValue(fading * 100);
}

void ShapeToolbar::set_fading_enabled(bool enabled) {
    fading_slider->setEnabled(enabled);
    fading_spin->setEnabled(enabled);
}

}  // namespace brelvik
