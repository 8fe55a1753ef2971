#pragma once
// Which ruler labels are drawn: where the canvas is zoomed far out, ticks every 100 image pixels
// stand closer than their labels are long, and the labels would print over each other.
#include <vector>

namespace brelvik {

// A label occupies [start, start + extent) along its ruler; starts increase. A label is kept when it
// begins at least `gap` pixels after the end of the last kept one; the first is always kept.
std::vector<bool> ruler_labels_that_fit(const std::vector<double>& starts, const std::vector<int>& extents,
                                        int gap);

}  // namespace brelvik
