#pragma once
// The vector-shape tools above the workspace canvas: the four drawing tools, Delete, Clear All and
// the Blur of the selected shape. The window connects its signals.
#include <QString>
#include <QWidget>

class QButtonGroup;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;

namespace brelvik {

class ShapeToolbar : public QWidget {
    Q_OBJECT
public:
    explicit ShapeToolbar(QWidget* parent = nullptr);

    QString current_tool = "select";

    QButtonGroup* btn_group = nullptr;
    QPushButton* btn_select = nullptr;
    QPushButton* btn_rect = nullptr;
    QPushButton* btn_ellipse = nullptr;
    QPushButton* btn_polygon = nullptr;
    QPushButton* btn_delete = nullptr;
    QPushButton* btn_clear = nullptr;
    QLabel* fading_label = nullptr;
    QSlider* fading_slider = nullptr;
    QDoubleSpinBox* fading_spin = nullptr;

    // Shows a blur of 0..1 on both controls without signalling.
    void set_fading(double fading);
    void set_fading_enabled(bool enabled);

    // The look of the tool bars' buttons, with the colour of a checked tool.
    static QString button_style(const QString& checked, const QString& checked_border);

signals:
    void tool_changed(const QString& tool);
    void clear_shapes();
    void delete_selected();
    void fading_changed(double fading);

private:
    QPushButton* _tool_button(const QString& text, const QString& tool);
    void _on_slider(int value);
    void _on_spin(double value);
};

}  // namespace brelvik
