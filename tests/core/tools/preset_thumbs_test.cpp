#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QString resources() { return QStringLiteral(BRELVIK_SOURCE_DIR "/resources"); }

// Pixels whose channels differ by more than one step: the shading is plain arithmetic, so
// another compiler may round the odd channel the other way, and no more.
int differing_pixels(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 1 || std::abs(qGreen(p) - qGreen(q)) > 1 ||
                std::abs(qBlue(p) - qBlue(q)) > 1)
                ++n;
        }
    return n;
}

}  // namespace

// The committed thumbnails are the tool's output for the shipped catalogue, so they can be redrawn
// at will: build/make-preset-thumbs resources
TEST(PresetThumbs, CommittedThumbnailsMatchTheTool) {
    QTemporaryDir out;
    const auto r = brelvik::test::run_program(brelvik::test::built_program("make-preset-thumbs"),
                                              {resources(), out.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const QStringList drawn = QDir(out.path()).entryList(QDir::Files, QDir::Name);
    const QStringList committed = QDir(resources() + "/preset_thumbs").entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_EQ(drawn, committed);
    for (const QString& name : drawn) {
        const QImage a(out.filePath(name));
        const QImage b(resources() + "/preset_thumbs/" + name);
        ASSERT_EQ(a.size(), QSize(96, 96)) << name.toStdString();
        ASSERT_EQ(b.size(), a.size()) << name.toStdString();
        EXPECT_EQ(differing_pixels(a, b), 0)
            << name.toStdString()
            << " differs from the tool's output; run build/make-preset-thumbs resources";
    }
}

TEST(PresetThumbs, UnsafeIdsAreNeverWritten) {
    QTemporaryDir res;
    brelvik::test::write_file(
        res.filePath("material_presets.json"),
        R"({"version": 1, "presets": [{"id": "../up"}, {"id": "a/b"}, {"id": "ok"}, {}]})");
    const auto r =
        brelvik::test::run_program(brelvik::test::built_program("make-preset-thumbs"), {res.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(QDir(res.filePath("preset_thumbs")).entryList(QDir::Files), QStringList{"ok.png"});
    EXPECT_FALSE(QFileInfo::exists(res.filePath("up.png")));
    EXPECT_EQ(brelvik::test::run_program(brelvik::test::built_program("make-preset-thumbs"),
                                         {res.filePath("missing")})
                  .status,
              1);
}
