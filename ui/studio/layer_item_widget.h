#pragma once
// One row of the studio's layer stack: a tint badge, the enabling check box, the layer's name and
// the two move buttons. Every signal carries the row's `name`.
#include <QColor>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace brelvik {

class LayerItemWidget : public QWidget {
    Q_OBJECT
public:
    // `checked` is the check box's first state; setting it emits nothing.
    LayerItemWidget(const QString& name, bool is_base, bool checked, QWidget* parent = nullptr);

    const QString name;
    const bool is_base;

    // Stores the tint inputs and repaints the badge and the name.
    void set_material(const QColor& colour, double metallic, double roughness);
    bool is_enabled() const;

    QCheckBox* check_box() const { return check_; }
    QPushButton* up_button() const { return up_; }
    QPushButton* down_button() const { return down_; }
    QLabel* badge() const { return badge_; }
    QLabel* name_label() const { return label_; }

    QColor _color;
    double _metallic = 0.0;
    double _roughness = 0.2;

signals:
    void toggled(const QString& name, bool checked);
    void move_up(const QString& name);
    void move_down(const QString& name);
    void selected(const QString& name);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void repaint_tint();

    QLabel* badge_ = nullptr;
    QCheckBox* check_ = nullptr;
    QLabel* label_ = nullptr;
    QPushButton* up_ = nullptr;
    QPushButton* down_ = nullptr;
};

}  // namespace brelvik
