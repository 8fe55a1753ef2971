#pragma once
// PNG baselines for visible output: tests/baselines/<name>.png, compared with a tolerance.
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

namespace brelvik::test {

struct BaselineTolerance {
    int channel = 0;         // largest difference of one channel (0..255, alpha included) that matches
    double max_share = 0.0;  // share of pixels (0..1) that may differ by more and still match
};

// tests/baselines/<name>.png; `name` may hold sub-folders ("studio/empty_stack").
QString baseline_path(const QString& name);

// Compares `actual` with the PNG at `baseline_png`, channel by channel in premultiplied ARGB (what
// the pixels show: fully transparent ones match whatever colour they hold).
// On a mismatch (also a missing baseline, another size or a null image) it writes the actual image
// as <base>.actual.png and, for images of one size, a difference image <base>.diff.png beside the
// baseline (differing pixels red, the rest a faint grey of the actual), and fails with the figures.
// A match removes stale .actual/.diff files. BRELVIK_UPDATE_BASELINES=1 writes the baseline instead.
::testing::AssertionResult matches_baseline_file(const QImage& actual, const QString& baseline_png,
                                                 BaselineTolerance tolerance = {});
inline ::testing::AssertionResult matches_baseline(const QImage& actual, const QString& name,
                                                   BaselineTolerance tolerance = {}) {
    return matches_baseline_file(actual, baseline_path(name), tolerance);
}

}  // namespace brelvik::test

// EXPECT_MATCHES_BASELINE(image, "name") or EXPECT_MATCHES_BASELINE(image, "name", {2, 0.001})
#define EXPECT_MATCHES_BASELINE(actual, name, ...) \
    EXPECT_TRUE(::brelvik::test::matches_baseline(actual, name __VA_OPT__(, ) __VA_ARGS__))
