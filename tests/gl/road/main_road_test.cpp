// A designer's whole road in the real window under Xvfb, on the sample label and bottle: SETUP /
// PLUGINS with the installed Blender, PROJECT, MASK DESIGNER, PREVIEW PROJECTION, SHADER STUDIO,
// a variant and the batch export, Blender importing the batch, and a session saved, reopened and
// exported again. Each step's window is compared with its baseline (tests/baselines/road/, at half
// size); full-size frames go into BRELVIK_SCREENSHOT_DIR when it is set.
#include "support/ui/main_road.h"
#include "support/image_baseline.h"
#include "support/ui/ui_input.h"
#include "ui/app/main_window.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brelvik;
using test::RoadResult;

namespace {

void save_shot(const QImage& frame, const QString& name) {
    const QByteArray dir = qgetenv("BRELVIK_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    frame.save(QDir(QString::fromLocal8Bit(dir)).filePath(name + ".png"));
}

// The window at half size: what a user sees of each page, without single-pixel noise.
QImage half(const QImage& frame) {
    return frame.convertToFormat(QImage::Format_RGB32)
        .scaled(frame.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

TEST(MainRoad, DesignersWholeRoadInTheRealWindow) {
    SKIP_WITHOUT_OPENGL_WIDGETS();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    test::MainRoad road(tmp.path());
    const RoadResult opened = road.open_window();
    if (opened.kind == RoadResult::Skipped) GTEST_SKIP() << opened.detail.toStdString();
    ASSERT_TRUE(opened.ok()) << opened.detail.toStdString();

    struct Step {
        const char* name;
        RoadResult (test::MainRoad::*run)();
        test::BaselineTolerance tolerance;
    };
    const Step steps[] = {
        {"01_setup_plugins", &test::MainRoad::setup_plugins, {24, 0.01}},
        {"02_project", &test::MainRoad::project, {24, 0.02}},
        {"03_mask_designer", &test::MainRoad::mask_designer, {24, 0.02}},
        {"04_preview_projection", &test::MainRoad::preview_projection, {32, 0.04}},
        {"05_shader_studio", &test::MainRoad::shader_studio, {32, 0.04}},
        {"06_variant_export", &test::MainRoad::variant_and_export, {32, 0.04}},
        {"07_blender_import", &test::MainRoad::blender_import, {32, 0.04}},
        {"08_session_round_trip", &test::MainRoad::session_round_trip, {32, 0.04}},
    };
    std::string skipped;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const RoadResult r = (road.*step.run)();
        if (r.kind == RoadResult::Skipped) {
            skipped += std::string(step.name) + ": " + r.detail.toStdString() + "; ";
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.detail.toStdString();
        const QImage frame = road.screenshot();
        save_shot(frame, step.name);
        EXPECT_MATCHES_BASELINE(half(frame), QString("road/") + step.name, step.tolerance);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    if (!skipped.empty()) GTEST_SKIP() << "steps not run here: " << skipped;
}
