/*
 * Thins out ruler labels in one greedy pass from the lowest start upwards.
 */
#include "ui/canvas/ruler_labels.h"

#include <cstddef>
#include <limits>

namespace brelvik {

std::vector<bool> ruler_labels_that_fit(const std::vector<double>& starts, const std::vector<int>& extents,
                                        int gap) {
    std::vector<bool> keep(starts.size(), false);
    double free_from = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < starts.size() && i < extents.size(); ++i) {
        // With extents of 25 and gap 10, starts 0, 30, 60 keep 0 and 60.
        if (starts[i] < free_from) continue;
        keep[i] = true;
        free_from = starts[i] + extents[i] + gap;
    }
    return keep;
}

}  // namespace brelvik
