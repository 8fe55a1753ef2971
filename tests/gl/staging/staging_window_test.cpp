// The PREVIEW PROJECTION page in the real window on a GL surface (xvfb-run): the sample bottle with
// the sample label projected cylindrically, then one shader group's mask. Frames are saved into
// the folder named by BRELVIK_SCREENSHOT_DIR when it is set.
#include "core/base/json_io.h"
#include "ui/app/main_window.h"
#include "ui/app/project_model.h"
#include "ui/gl/gl_support.h"
#include "ui/staging/staging_tab.h"
#include "ui/window_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace brelvik;

namespace {

const QString SOURCE = QStringLiteral(BRELVIK_SOURCE_DIR);

// Without the variable, or with it empty, nothing is written and the test runs the same. The name
// must bring its suffix, since QImage::save picks the format from it.
void save_shot(const QImage& frame, const QString& name) {
    const QByteArray dir = qgetenv("BRELVIK_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    frame.save(QDir(QString::fromLocal8Bit(dir)).filePath(name));
}

// Visits each pixel once and counts those the predicate accepts; an empty image gives 0.
int count_pixels(const QImage& img, const std::function<bool(const QColor&)>& test) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (test(img.pixelColor(x, y))) ++n;
    return n;
}

// Measures colour as the spread between the largest and smallest channel, so any grey gives 0
// whatever its brightness. (200, 120, 60) spreads 140 and counts; (150, 120, 90) spreads exactly
// 60 and does not.
bool saturated(const QColor& c) {
    return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60;
}

class StagingWindow : public test::WindowFixture {};

}  // namespace

TEST_F(StagingWindow, BottleWithTheLabelThenOneGroupsMask) {
    if (!gl_widgets_supported()) GTEST_SKIP() << "no OpenGL widgets on this platform (run under xvfb-run)";
    const QString label = SOURCE + "/examples/label.pdf", bottle = SOURCE + "/examples/bottle.obj";
    if (!QFileInfo::exists(label) || !QFileInfo::exists(bottle))
        GTEST_SKIP() << "the sample files are not built";
    auto w = open_window();
    w->resize(1400, 850);
    const Json elements = Json::array({{{"id", "elem_3604"}, {"name", "elem_3604"}, {"type", "Element"}},
                                       {{"id", "elem_3605"}, {"name", "elem_3605"}, {"type", "Element"}},
                                       {{"id", "elem_3608"}, {"name", "elem_3608"}, {"type", "Element"}}});
    // One product with one shader group, in place before the document is opened. The group's name
    // comes back below in the file name of its mask texture, BK_Stage_Varnish.png.
    w->products().reset(
        Json::array({{{"id", "AURORA"},
                      {"name", "Aurora"},
                      {"obj_path", bottle.toStdString()},
                      {"selected_groups", Json::array({"Bottle_Body", "Cap"})},
                      {"shader_groups", Json::array({{{"name", "Varnish"}, {"layers", elements}}})}}}));
    open_document(*w, label);
    StagingWidget* tab = w->widgets().staging_tab;
    w->widgets().main_tabs->setCurrentWidget(tab);
    USDViewerWidget* view = tab->viewer;
    // A QOpenGLWidget becomes valid only once its context exists, which takes a shown widget, so
    // the tab is made current before this wait.
    if (!QTest::qWaitFor([&] { return view->isValid(); }, 5000))
        GTEST_SKIP() << "no OpenGL surface (run the gl tests under xvfb-run)";
    // The window selects the product once the view is ready: the model, then the label as texture.
    // (The group preview of the product open may have reached the view before.)
    const auto shows = [&](const QString& name) {
        // Both optionals are tested before the path is dereferenced, because the wait calls this
        // while no texture may be set yet. Only the file name is compared, so the folder does not
        // matter.
        return view->texture_id.has_value() && view->current_texture_path &&
               QFileInfo(*view->current_texture_path).fileName() == name;
    };
    // Fatal on a timeout, since everything below looks at the textured model. The message reports
    // which texture was there instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows("BK_Stage_Combined.png"); }, 10000))
        << (view->current_texture_path ? view->current_texture_path->toStdString() : "no texture");
    EXPECT_FALSE(view->mesh_points.empty());

    // Changing the combo is all the test does here: the axis shown and the type stored in the
    // project's first product must both follow from its signal, with no wait between.
    tab->combo_proj_type->setCurrentText("Cylindrical");
    EXPECT_EQ(tab->combo_axis->currentText(), "+Y");
    EXPECT_EQ(w->project_assets()->at(0)["projection_params"]["type"], "Cylindrical");
    // The tilt is written straight into the view's field; the wait then runs the event loop before
    // the frames are taken.
    view->rotation_x = 10;
    QTest::qWait(100);
    const QImage with_label = tab->grab().toImage();
    save_shot(with_label, "staging_bottle_label.png");
    // The colours are counted in the view's own framebuffer, not in the grab of the whole tab, so
    // the control panel's pixels cannot add to the count.
    const QImage label_frame = view->grabFramebuffer();
    EXPECT_GT(count_pixels(label_frame, saturated), 2000) << "the label's colours on the bottle";

    // The group's mask: white elements on grey 80.
    ASSERT_EQ(tab->preview_layer_combo->count(), 2);
    // The product's single group accounts for one of the two entries, the one at index 1. The new
    // texture path is checked without waiting, so the switch has to set it within this call.
    tab->preview_layer_combo->setCurrentIndex(1);
    ASSERT_TRUE(view->current_texture_path);
    EXPECT_EQ(QFileInfo(*view->current_texture_path).fileName(), "BK_Stage_Varnish.png");
    QTest::qWait(100);
    save_shot(tab->grab().toImage(), "staging_bottle_mask.png");
    const QImage mask_frame = view->grabFramebuffer();
    // The same limit of 2000 separates both frames: the label must exceed it and the mask stay
    // under it. A black frame would pass this check too, so the next one also asks for more than
    // 50 pixels with every channel above 200, which the grey 80 ground cannot supply.
    EXPECT_LT(count_pixels(mask_frame, saturated), 2000) << "a mask has no colours";
    EXPECT_GT(
        count_pixels(mask_frame,
                     [](const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; }),
        50);
    // A null cursor means that each override set during the work has been taken back.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
