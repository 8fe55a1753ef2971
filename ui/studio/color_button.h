#pragma once
// A colour swatch button: a click opens a colour dialog at the button's colour, and an accepted
// colour is kept, shown and announced. The wide form is a bar painted in the colour; the compact one
// a small framed swatch icon.
#include <QColor>
#include <QPushButton>

namespace brelvik {

class ColorButton : public QPushButton {
    Q_OBJECT
public:
    // An invalid colour stands for "none given": (121, 121, 121).
    explicit ColorButton(const QColor& color = QColor(), QWidget* parent = nullptr, bool wide = false);

    QColor color() const { return _color; }
    // Shows the colour; emits nothing.
    void set_color(const QColor& color);

    void _update_appearance();
    void _pick_color();

    QColor _color;
    bool _wide = false;

signals:
    void colorChanged(const QColor& color);
};

// The dark look of the colour dialog the buttons open.
extern const char* const COLOR_DIALOG_STYLE;

}  // namespace brelvik
