/*
 * Converts between box values and slider positions, in thousandths for unit rows and by fraction
 * of the range otherwise, and sets both silently.
 */
#include "ui/studio/param_spin_box.h"

#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace brelvik {

double ParamSpinBox::span() const { return std::max(maximum() - minimum(), 1e-9); }

double ParamSpinBox::value_at(int position) const {
    if (unit) return position / 1000.0;
    return minimum() + position / static_cast<double>(slider_steps) * span();
}

int ParamSpinBox::position_of(double value) const {
    const double raw = unit ? value * 1000.0 : (value - minimum()) / span() * slider_steps;
    // Python's round(): ties to even, which the default rounding mode gives.
    const double r = std::nearbyint(raw);
    return static_cast<int>(std::clamp(r, 0.0, static_cast<double>(unit ? 1000 : slider_steps)));
}

void ParamSpinBox::set_quietly(double value) {
    const QSignalBlocker box_blocker(this);
    const QSignalBlocker slider_blocker(slider);
    setValue(std::clamp(value, minimum(), maximum()));
    // Uses the value the box kept, already rounded to its decimals, so slider and box agree; 0.2
    // in a unit row gives 200.
    if (slider) slider->setValue(position_of(this->value()));
}

}  // namespace brelvik
