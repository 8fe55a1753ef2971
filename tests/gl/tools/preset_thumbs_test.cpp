// The thumbnail tool under a real display: the committed thumbnails are its output, it writes only
// what may be written, and it refuses where OpenGL falls short.
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

QString resources() { return QStringLiteral(BRELVIK_SOURCE_DIR "/resources"); }

#define SKIP_WITHOUT_DISPLAY()                                                                           \
    do {                                                                                                 \
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)"; \
    } while (0)

// Two draws of the same preset on one llvmpipe are equal to the byte, across its thread counts
// and screen sizes; perturbing the camera and the environment by 1e-4 moves at most 9 of the
// 9216 pixels by more than one step (silhouette and grid pixels). Two steps on every pixel and
// 0.5 % of the pixels beyond keep such rounding apart from any change in the look.
constexpr int CHANNEL_TOLERANCE = 2;
constexpr double MAX_SHARE_BEYOND = 0.005;

struct Difference {
    int beyond = 0;  // pixels with a channel off by more than the tolerance
    int largest = 0;
};

Difference difference(const QImage& a, const QImage& b) {
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int off = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                      std::abs(qBlue(p) - qBlue(q))});
            d.largest = std::max(d.largest, off);
            if (off > CHANNEL_TOLERANCE) ++d.beyond;
        }
    return d;
}

}  // namespace

// The committed thumbnails are the tool's output for the shipped catalogue, so they can be redrawn
// at will: xvfb-run -a build/make-preset-thumbs resources
TEST(PresetThumbs, CommittedThumbnailsMatchTheTool) {
    SKIP_WITHOUT_DISPLAY();
    QTemporaryDir out;
    const auto r = brelvik::test::run_program(brelvik::test::built_program("make-preset-thumbs"),
                                              {resources(), out.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const QStringList drawn = QDir(out.path()).entryList(QDir::Files, QDir::Name);
    const QStringList committed = QDir(resources() + "/preset_thumbs").entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(drawn.size(), 17);
    EXPECT_EQ(drawn, committed);
    for (const QString& name : drawn) {
        const QImage a(out.filePath(name));
        const QImage b(resources() + "/preset_thumbs/" + name);
        ASSERT_EQ(a.size(), QSize(96, 96)) << name.toStdString();
        ASSERT_EQ(b.size(), a.size()) << name.toStdString();
        const Difference d = difference(a, b);
        EXPECT_LE(d.beyond, int(MAX_SHARE_BEYOND * a.width() * a.height()))
            << name.toStdString() << " differs from the tool's output (" << d.beyond
            << " pixels by more than " << CHANNEL_TOLERANCE << ", at most " << d.largest
            << "); run xvfb-run -a build/make-preset-thumbs resources";
    }
}

TEST(PresetThumbs, UnsafeIdsAreNeverWritten) {
    SKIP_WITHOUT_DISPLAY();
    QTemporaryDir res;
    ASSERT_TRUE(QDir(res.path()).mkpath("hdri"));
    ASSERT_TRUE(QFile::copy(resources() + "/hdri/studio.hdr", res.filePath("hdri/studio.hdr")));
    brelvik::test::write_file(
        res.filePath("material_presets.json"),
        R"({"version": 1, "presets": [{"id": "../up"}, {"id": "a/b"}, {"id": "ok"}, {}]})");
    const auto r =
        brelvik::test::run_program(brelvik::test::built_program("make-preset-thumbs"), {res.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(QDir(res.filePath("preset_thumbs")).entryList(QDir::Files), QStringList{"ok.png"});
    EXPECT_FALSE(QFileInfo::exists(res.filePath("up.png")));
    EXPECT_EQ(QImage(res.filePath("preset_thumbs/ok.png")).size(), QSize(96, 96));
}

// Refusals name what is missing and leave the output folder unmade.
TEST(PresetThumbs, RefusesWithoutUsableOpenGL) {
    SKIP_WITHOUT_DISPLAY();
    QTemporaryDir res;
    brelvik::test::write_file(res.filePath("material_presets.json"),
                              R"({"version": 1, "presets": [{"id": "ok"}]})");
    struct Case {
        QString resources;
        QStringList env;
        std::string says;
    };
    const Case cases[] = {
        {resources(), {"QT_XCB_GL_INTEGRATION=none"}, "no OpenGL context on this display"},
        {resources(), {"MESA_GL_VERSION_OVERRIDE=1.4"}, "the material preview needs OpenGL 2.1; "},
        {res.path(), {}, "no studio environment at "},
    };
    for (const Case& c : cases) {
        QTemporaryDir out;
        const QString target = out.filePath("thumbs");
        const auto r = brelvik::test::run_program(brelvik::test::built_program("make-preset-thumbs"),
                                                  {c.resources, target}, c.env);
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_NE(r.err.find("error: no thumbnails drawn: " + c.says), std::string::npos) << r.err;
        EXPECT_FALSE(QFileInfo::exists(target)) << c.says;
    }
}
