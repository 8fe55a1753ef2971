// The five preset environment maps: as committed, exactly what the generator writes, and readable
// maps of the size and light the studio expects.
#include "core/image/radiance_hdr.h"

#include "support/test_env.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace brelvik;

namespace {

// Runs the make-hdri program into a temporary folder and compares its files byte for byte with the
// committed ones, then decodes the committed maps and checks their size, peak and mean. The first
// test needs the built generator; the second reads only the source tree.
const char* const PRESETS[] = {"studio.hdr", "parking.hdr", "warehouse.hdr", "night.hdr", "sky.hdr"};

QString preset(const QString& name) {
    return QDir(QStringLiteral(BRELVIK_SOURCE_DIR "/resources/hdri")).filePath(name);
}

}  // namespace

TEST(HdriPresets, CommittedMapsAreTheGeneratorsOutput) {
    QTemporaryDir dir;
    const auto r = test::run_program(test::built_program("make-hdri"), {dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : PRESETS) {
        const std::string made = test::read_file(dir.filePath(name));
        const std::string kept = test::read_file(preset(name));
        // Two empty strings would compare equal below, so empty output has to fail here.
        EXPECT_FALSE(made.empty()) << name;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary files on a
        // mismatch.
        EXPECT_TRUE(made == kept)
            << name << " differs from the generator's output; run build/make-hdri resources/hdri";
        EXPECT_LT(kept.size(), 1'500'000u) << name;
    }
}

TEST(HdriPresets, MapsReadAsPanoramasWithTheirLights) {
    struct Expect {
        const char* name;
        float brightest_at_least;  // the light sources
        double mean_below;         // the overall level
    };
    const Expect expects[] = {
        {"studio.hdr", 10, 2},  {"parking.hdr", 15, 1}, {"warehouse.hdr", 5, 2},
        {"night.hdr", 30, 0.2}, {"sky.hdr", 2000, 10},
    };
    for (const Expect& e : expects) {
        const auto img = _parse_radiance_hdr(preset(e.name));
        ASSERT_TRUE(img) << e.name;
        EXPECT_EQ(img->width, 2048) << e.name;
        EXPECT_EQ(img->height, 1024) << e.name;
        // The peak is the largest single channel value, not a luminance.
        EXPECT_GE(*std::max_element(img->pixels.begin(), img->pixels.end()), e.brightest_at_least) << e.name;
        EXPECT_LT(mean_value(*img), e.mean_below) << e.name;
        // No black rows: every scanline decoded.
        for (int y = 0; y < img->height; y += 97) {
            // Steps of 97 sample 11 of the 1024 rows, from 0 to 970.
            const float* row = img->row(y);
            // A row holds 2048 * 3 = 6144 floats; one positive value is enough.
            EXPECT_TRUE(std::any_of(row, row + img->width * 3, [](float v) { return v > 0; }))
                << e.name << " row " << y;
        }
    }
}
