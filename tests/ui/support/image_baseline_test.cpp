/*
 * Checks matches_baseline_file with a small generated picture: which differences pass a tolerance,
 * which files a failed comparison leaves beside the baseline, and how an environment variable
 * turns comparing into refreshing. Each test builds its own Baselines, which saves gradient() as
 * the stored picture in a temporary folder, while changed() supplies variants with a known number
 * of pixels off by a known amount. Checks within a test build on the files that earlier ones left,
 * so their order matters.
 */
#include "support/image_baseline.h"
#include "support/scoped_env.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brelvik::test;

namespace {

// A 16 x 8 gradient with a transparent corner.
QImage gradient() {
    // A new QImage has uninitialised pixels, so the loops write all 128. The largest channel
    // values are 15 * 16 = 240 and 7 * 32 = 224, so none overflows.
    QImage img(16, 8, QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgba(x * 16, y * 32, 128, x < 2 && y < 2 ? 0 : 255));
    return img;
}

// The gradient with `count` pixels of the first row changed by `by` in green.
QImage changed(int count, int by) {
    QImage img = gradient();
    // Starting at x = 4 keeps clear of the transparent corner. Green is 0 along the first row, so
    // `by` is the exact difference in that channel.
    for (int x = 4; x < 4 + count; ++x) {
        const QRgb p = img.pixel(x, 0);
        img.setPixel(x, 0, qRgba(qRed(p), qGreen(p) + by, qBlue(p), qAlpha(p)));
    }
    return img;
}

struct Baselines {
    Baselines() {
        // A variable inherited from a refresh run would make these comparisons overwrite their
        // baselines.
        env.unset("BRELVIK_UPDATE_BASELINES");
        gradient().save(path("gradient.png"));
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    bool exists(const QString& name) const { return QFileInfo::exists(path(name)); }
    QTemporaryDir dir;
    ScopedEnv env;
};

}  // namespace

TEST(ImageBaseline, ComparesWithinTheToleranceAndWritesActualAndDifferenceOtherwise) {
    Baselines b;
    struct Case {
        const char* name;
        QImage actual;
        BaselineTolerance tolerance;
        bool matches;
    };
    // A tolerance pairs the allowed channel difference with the share of pixels that may exceed
    // it: 2% of 128 pixels is 2.56, so two pass and three fail.
    const Case cases[] = {
        {"the same pixels", gradient(), {}, true},
        {"same pixels, premultiplied",
         gradient().convertToFormat(QImage::Format_ARGB32_Premultiplied),
         {},
         true},
        {"channels off by 3, tolerance 3", changed(8, 3), {3, 0.0}, true},
        {"channels off by 4, tolerance 3", changed(8, 4), {3, 0.0}, false},
        {"2 of 128 pixels off, 2% allowed", changed(2, 40), {0, 0.02}, true},
        {"3 of 128 pixels off, 2% allowed", changed(3, 40), {0, 0.02}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ::testing::AssertionResult r =
            matches_baseline_file(c.actual, b.path("gradient.png"), c.tolerance);
        EXPECT_EQ(bool(r), c.matches) << r.message();
        // The fifth case passes right after the fourth has left both files, so this also proves
        // that a match removes them.
        EXPECT_EQ(b.exists("gradient.actual.png"), !c.matches);
        EXPECT_EQ(b.exists("gradient.diff.png"), !c.matches);
        if (c.matches) continue;
        // QImage equality includes the pixel format, so both sides are converted to one first.
        EXPECT_EQ(QImage(b.path("gradient.actual.png")).convertToFormat(QImage::Format_ARGB32),
                  c.actual.convertToFormat(QImage::Format_ARGB32));
        const QImage diff(b.path("gradient.diff.png"));
        EXPECT_EQ(diff.pixelColor(4, 0), QColor(255, 0, 0)) << "a differing pixel shows red";
        EXPECT_NE(diff.pixelColor(4, 1), QColor(255, 0, 0));
        EXPECT_NE(r.message(), std::string());
    }
    EXPECT_EQ(QImage(b.path("gradient.png")), gradient()) << "a comparison never touches the baseline";
}

TEST(ImageBaseline, SizeMismatchMissingBaselineAndRefresh) {
    Baselines b;
    const ::testing::AssertionResult wider =
        matches_baseline_file(QImage(17, 8, QImage::Format_ARGB32), b.path("gradient.png"));
    EXPECT_FALSE(wider);
    EXPECT_NE(std::string(wider.message()).find("17x8"), std::string::npos) << wider.message();
    EXPECT_TRUE(b.exists("gradient.actual.png"));
    // Pictures of unequal size have no difference picture.
    EXPECT_FALSE(b.exists("gradient.diff.png"));
    EXPECT_FALSE(matches_baseline_file(QImage(), b.path("gradient.png")));

    EXPECT_FALSE(matches_baseline_file(changed(8, 50), b.path("new/shot.png")));
    EXPECT_TRUE(b.exists("new/shot.actual.png")) << "a missing baseline shows what it would hold";
    EXPECT_FALSE(b.exists("new/shot.png"));

    b.env.set("BRELVIK_UPDATE_BASELINES", "1");
    EXPECT_TRUE(matches_baseline_file(changed(8, 50), b.path("new/shot.png")));
    EXPECT_TRUE(matches_baseline_file(changed(8, 50), b.path("gradient.png")));
    // Back to comparing, so the checks below prove that the refresh stored the new pixels.
    b.env.unset("BRELVIK_UPDATE_BASELINES");
    EXPECT_FALSE(b.exists("new/shot.actual.png"));
    EXPECT_TRUE(matches_baseline_file(changed(8, 50), b.path("new/shot.png")));
    EXPECT_TRUE(matches_baseline_file(changed(8, 50), b.path("gradient.png"))) << "refreshed in place";
    EXPECT_FALSE(b.exists("gradient.actual.png"));
}
