#pragma once
// The number box of one value row of the parameter panel. It carries the row's slider and the
// mapping between the two: the slider runs 0..slider_steps over the box's range, the box keeps its
// decimals. Moving one sets the other without its signal.
#include <QDoubleSpinBox>

class QLabel;
class QSlider;

namespace brelvik {

class ParamSpinBox : public QDoubleSpinBox {
public:
    explicit ParamSpinBox(QWidget* parent = nullptr) : QDoubleSpinBox(parent) {}

    QLabel* label = nullptr;
    QSlider* slider = nullptr;
    int slider_steps = 1000;
    bool unit = true;  // a 0..1 row: slider / 1000

    // max(max - min, 1e-9)
    double span() const;
    // The box value a slider position stands for.
    double value_at(int position) const;
    // The slider position of a box value: rounded half to even, within 0..slider_steps.
    int position_of(double value) const;

    // Sets box and slider to `value` (clamped to the range) with the signals of both blocked.
    void set_quietly(double value);
};

}  // namespace brelvik
