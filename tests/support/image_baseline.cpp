/*
 * Compares a rendered image with a stored PNG and turns the result into a gtest assertion.
 * matches_baseline_file first clears the output files of an earlier run, then either rewrites the
 * baseline or compares pixel by pixel in one shared format. Mismatches found after that point go
 * through one local lambda, which saves the actual image and builds the message. The small helpers
 * above it handle paths, folders and number formatting.
 */
#include "support/image_baseline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace brelvik::test {
namespace {

QString stem(const QString& png) { return png.endsWith(".png") ? png.left(png.size() - 4) : png; }

bool save_png(const QImage& image, const QString& path) {
    // QImage::save creates no folders, so a name with sub-folders needs them made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, "PNG");
}

std::string text(const QString& s) { return s.toStdString(); }

// Rounds to hundredths of a percent in integers: 0.0123 gives 123 and "1.23%", 0.0005 gives 5,
// padded to "0.05%".
std::string percent(double share) {
    // Two decimals without the C locale's help.
    const long hundredths = std::lround(share * 10000.0);
    std::string frac = std::to_string(hundredths % 100);
    if (frac.size() < 2) frac.insert(0, "0");
    return std::to_string(hundredths / 100) + "." + frac + "%";
}

}  // namespace

QString baseline_path(const QString& name) {
    return QDir(QStringLiteral(BRELVIK_TEST_BASELINE_DIR)).filePath(name + ".png");
}

::testing::AssertionResult matches_baseline_file(const QImage& actual, const QString& baseline_png,
                                                 BaselineTolerance tolerance) {
    const QString actual_path = stem(baseline_png) + ".actual.png";
    const QString diff_path = stem(baseline_png) + ".diff.png";
    // Done before the first return, so a null image or a baseline update clears old output too.
    QFile::remove(actual_path);
    QFile::remove(diff_path);
    if (actual.isNull()) return ::testing::AssertionFailure() << "the image to compare is null";

    // Comes after the null check, so a null image can't replace a baseline.
    if (qEnvironmentVariable("BRELVIK_UPDATE_BASELINES") == "1") {
        if (!save_png(actual, baseline_png))
            return ::testing::AssertionFailure() << "cannot write the baseline " << text(baseline_png);
        return ::testing::AssertionSuccess();
    }

    // Both sides get the same 32-bit format, which lets the loop below read each row as QRgb.
    const QImage got = actual.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto failure = [&](const std::string& why) {
        save_png(actual, actual_path);
        return ::testing::AssertionFailure() << why << "; the actual image is " << text(actual_path)
                                             << " (BRELVIK_UPDATE_BASELINES=1 accepts it as the baseline)";
    };
    if (!QFileInfo::exists(baseline_png)) return failure("baseline " + text(baseline_png) + " is missing");
    const QImage want = QImage(baseline_png).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (want.isNull()) return failure("baseline " + text(baseline_png) + " cannot be read");
    // The loop indexes both images with the size of got, so unequal sizes must stop here.
    if (want.size() != got.size())
        return failure("size " + std::to_string(got.width()) + "x" + std::to_string(got.height()) +
                       " differs from the baseline's " + std::to_string(want.width()) + "x" +
                       std::to_string(want.height()));

    QImage diff(got.size(), QImage::Format_RGB32);
    long long differing = 0;
    int largest = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < got.height(); ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(got.constScanLine(y));
        const QRgb* b = reinterpret_cast<const QRgb*>(want.constScanLine(y));
        QRgb* d = reinterpret_cast<QRgb*>(diff.scanLine(y));
        for (int x = 0; x < got.width(); ++x) {
            // The largest of the four channel differences decides: (200,100,50,255) against
            // (203,100,49,255) gives 3, which matches at tolerance 3 and counts as differing at 2.
            const int delta =
                std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                          std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
            largest = std::max(largest, delta);
            if (delta > tolerance.channel) {
                if (differing++ == 0) first = {x, y};
                d[x] = qRgb(255, 0, 0);
            } else {
                // Maps grey 0..255 to 160..245, so matching pixels stay pale beside the red.
                const int grey = 160 + qGray(a[x]) / 3;
                d[x] = qRgb(grey, grey, grey);
            }
        }
    }
    const double share = static_cast<double>(differing) / (static_cast<double>(got.width()) * got.height());
    // Two differing pixels of 100x100 are a share of 0.0002, which passes with max_share 0.001 and
    // fails with 0.
    if (differing == 0 || share <= tolerance.max_share) return ::testing::AssertionSuccess();
    save_png(diff, diff_path);
    return failure(std::to_string(differing) + " pixels (" + percent(share) + ", allowed " +
                   percent(tolerance.max_share) + ") differ from " + text(baseline_png) + " by more than " +
                   std::to_string(tolerance.channel) + ", the first at (" + std::to_string(first.x()) + ", " +
                   std::to_string(first.y()) + "), the largest by " + std::to_string(largest) +
                   "; the difference image is " + text(diff_path));
}

}  // namespace brelvik::test
