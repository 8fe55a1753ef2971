// The committed preset thumbnails look like their materials, and the thumbnail tool refuses to run
// where it cannot draw. Whether the thumbnails are still the tool's output is a gl test
// (tests/gl/tools), since the tool draws through the material preview.
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

QString thumbs() { return QStringLiteral(BRELVIK_SOURCE_DIR "/resources/preset_thumbs"); }

struct Mean {
    double r = 0, g = 0, b = 0;
    double grey() const { return (r + g + b) / 3; }
};

// The sphere of a thumbnail (radius about 37 px about the centre) in three parts: its inside, a
// ring along its rim and its centre; and the share of its inside lit to near white.
struct SphereLook {
    Mean inside, rim, centre;
    double highlights = 0;
};

SphereLook look_of(const QString& id) {
    const QImage img(thumbs() + "/" + id + ".png");
    SphereLook s;
    if (img.size() != QSize(96, 96)) return s;
    int n = 0, rim = 0, centre = 0, lit = 0;
    auto add = [](Mean& m, QRgb p) { m.r += qRed(p), m.g += qGreen(p), m.b += qBlue(p); };
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) {
            const double d = std::hypot(x + 0.5 - 48, y + 0.5 - 48);
            const QRgb p = img.pixel(x, y);
            if (d < 30) {
                add(s.inside, p), ++n;
                if (qRed(p) >= 235 && qGreen(p) >= 235 && qBlue(p) >= 235) ++lit;
            } else if (d < 35) {
                add(s.rim, p), ++rim;
            }
            if (d < 12) add(s.centre, p), ++centre;
        }
    auto divide = [](Mean& m, int k) { m.r /= k, m.g /= k, m.b /= k; };
    divide(s.inside, n), divide(s.rim, rim), divide(s.centre, centre);
    s.highlights = double(lit) / n;
    return s;
}

}  // namespace

TEST(PresetThumbs, CommittedThumbnailsShowTheirMaterials) {
    const SphereLook matte = look_of("matte_paper");
    struct Case {
        const char* id;
        const char* what;
        std::function<bool(const SphereLook&)> holds;
    };
    const Case cases[] = {
        {"gold_foil", "golden",
         [](const SphereLook& s) { return s.inside.r > s.inside.g + 15 && s.inside.g > s.inside.b + 25; }},
        {"copper_foil", "copper red",
         [](const SphereLook& s) { return s.inside.r > s.inside.g + 25 && s.inside.g > s.inside.b; }},
        {"silver_foil", "a neutral mirror of the lights",
         [](const SphereLook& s) { return std::abs(s.inside.r - s.inside.b) < 8 && s.highlights > 0.03; }},
        {"silver_foil", "darker than paper, mirroring a dark studio",
         [&](const SphereLook& s) { return s.inside.grey() < matte.inside.grey() - 40; }},
        {"holographic_foil", "tinted from yellow-green at the centre to blue at the rim",
         [](const SphereLook& s) { return (s.rim.b - s.rim.g) - (s.centre.b - s.centre.g) > 10; }},
        {"matte_paper", "bright and dull",
         [](const SphereLook& s) { return s.inside.grey() > 140 && s.highlights == 0; }},
        {"gloss_paper", "glossy", [](const SphereLook& s) { return s.highlights > 0.01; }},
        {"spot_gloss", "glossy", [](const SphereLook& s) { return s.highlights > 0.01; }},
        {"soft_touch_film", "dull", [](const SphereLook& s) { return s.highlights == 0; }},
        {"kraft_paper", "brown",
         [](const SphereLook& s) { return s.inside.r > s.inside.g && s.inside.g > s.inside.b + 20; }},
        {"fluorescent_ink", "glowing yellow-green",
         [](const SphereLook& s) { return s.inside.g > 220 && s.inside.b < s.inside.g - 40; }},
    };
    for (const Case& c : cases) {
        const SphereLook s = look_of(c.id);
        EXPECT_TRUE(c.holds(s)) << c.id << " is not " << c.what << ": mean " << s.inside.r << " "
                                << s.inside.g << " " << s.inside.b << ", highlights " << s.highlights;
    }
}

// Without an X display the tool says so and writes nothing (Qt would otherwise abort, or draw on
// a platform where the preview cannot).
TEST(PresetThumbs, RefusesWithoutAnXDisplay) {
    QTemporaryDir out;
    const QString target = out.filePath("thumbs");
    const auto r = brelvik::test::run_program(brelvik::test::built_program("make-preset-thumbs"),
                                              {QStringLiteral(BRELVIK_SOURCE_DIR "/resources"), target},
                                              {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: no thumbnails drawn: the material preview needs an X display"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(QFileInfo::exists(target));

    EXPECT_EQ(brelvik::test::run_program(brelvik::test::built_program("make-preset-thumbs"),
                                         {out.filePath("missing")}, {"DISPLAY="})
                  .status,
              1);
}
