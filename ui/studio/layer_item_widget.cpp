/*
 * Builds one row of the layer stack and turns its child widgets' signals into signals that carry
 * the row's name. The row changes no layer itself; whoever listens acts on the name.
 * set_material() stores the tint inputs, and repaint_tint() derives the badge and label colours
 * from them.
 */
#include "ui/studio/layer_item_widget.h"

#include "core/material/layer_material.h"
#include "ui/widgets/layer_material_colors.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace brelvik {
namespace {

const char* ARROW_STYLE =
    "QPushButton { background: #2A2A2A; color: #CCC; border: 1px solid #444; border-radius: 3px;"
    " font-size: 14px; font-weight: bold; padding: 0px; }"
    "QPushButton:hover { background: #007ACC; border-color: #007ACC; color: white; }"
    "QPushButton:pressed { background: #005A9E; }";

QPushButton* arrow_button(const QString& text, const QString& tip, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFixedSize(24, 24);
    b->setToolTip(tip);
    b->setStyleSheet(ARROW_STYLE);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

LayerItemWidget::LayerItemWidget(const QString& name, bool is_base, bool checked, QWidget* parent)
    : QWidget(parent), name(name), is_base(is_base), _color(to_qcolor(DEFAULT_DIFFUSE)) {
    setObjectName("layer_item");
    setMinimumHeight(30);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);

    badge_ = new QLabel(this);
    badge_->setObjectName("layer_badge");
    badge_->setFixedSize(24, 14);
    row->addWidget(badge_);

    check_ = new QCheckBox(this);
    check_->setFixedWidth(18);
    // Set before the connection below, so the first state reaches no toggled slot.
    check_->setChecked(checked);
    // The user cannot switch the base row; its box keeps showing the state it was given.
    check_->setEnabled(!is_base);
    // Written as this->name because plain name would mean the constructor's parameter, which the
    // lambda does not capture.
    connect(check_, &QCheckBox::toggled, this, [this](bool on) { emit toggled(this->name, on); });
    row->addWidget(check_);

    label_ = new QLabel(name, this);
    label_->setObjectName("layer_name");
    row->addWidget(label_, 1);

    // The base row has no move buttons, so up_button() and down_button() return null for it.
    if (!is_base) {
        up_ = arrow_button(QString::fromUtf8("▲"), "Move up", this);
        down_ = arrow_button(QString::fromUtf8("▼"), "Move down", this);
        connect(up_, &QPushButton::clicked, this, [this] { emit move_up(this->name); });
        connect(down_, &QPushButton::clicked, this, [this] { emit move_down(this->name); });
        row->addWidget(up_);
        row->addWidget(down_);
    }
    // Needs badge_ and label_, so it runs once both exist.
    repaint_tint();
}

void LayerItemWidget::set_material(const QColor& colour, double metallic, double roughness) {
    _color = colour;
    _metallic = metallic;
    _roughness = roughness;
    repaint_tint();
}

// The check box's state, not QWidget's own isEnabled().
bool LayerItemWidget::is_enabled() const { return check_->isChecked(); }

void LayerItemWidget::repaint_tint() {
    const QColor tint = to_qcolor(_phong_preview_color(_qcolor_to_pil(_color), _metallic, _roughness));
    badge_->setStyleSheet(
        QString("QLabel { background: %1; border: 1px solid #555; border-radius: 4px; }").arg(tint.name()));
    const QString colour = is_base ? QStringLiteral("#7EB0DA") : tint.name();
    label_->setStyleSheet(QString("QLabel { font-size: 11px; font-weight: 700; color: %1; }").arg(colour));
}

// Reacts to any mouse button. A press on the name or badge arrives here too, because labels ignore
// presses; the arrows and an enabled check box keep theirs. QWidget's handler then lets the press
// go on to the parent.
void LayerItemWidget::mousePressEvent(QMouseEvent* event) {
    emit selected(name);
    QWidget::mousePressEvent(event);
}

}  // namespace brelvik
