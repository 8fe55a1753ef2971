/*
 * Compares the studio page with a stored image, using layers written by hand instead of a prepared
 * project. The materials go into the window's product list, the studio takes that list and selects
 * the first product, and only then is its tab shown and grabbed. No document is opened and no mask
 * or mesh points are supplied, so the picture depends on the saved values alone.
 */
#include "../../ui/window_fixture.h"
#include "support/image_baseline.h"
#include "support/ui/ui_input.h"
#include "ui/app/project_model.h"
#include "ui/studio/shader_studio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTest>

using namespace brelvik;

namespace {

// One layer's saved values. The mask path is null and the opacity full; diffuse takes whole
// channel values such as 230, 170, 40 rather than fractions.
Json material(std::vector<int> diffuse, double metallic, double roughness, bool enabled = true) {
    return Json{{"mask_path", nullptr}, {"enabled", enabled},     {"diffuse", diffuse},
                {"metallic", metallic}, {"roughness", roughness}, {"opacity", 1.0}};
}

// Runs the event loop for the given time so that pending paints are done before the grab.
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

class StudioView : public test::WindowFixture {};

// The SHADER STUDIO page in the window with five mask layers over the base: the rows in their saved
// order with their tints, one disabled, the base row highlighted and shown in the panel.
TEST_F(StudioView, FiveLayersOverTheBaseColour) {
    SKIP_WITHOUT_OPENGL_WIDGETS();
    auto window = open_window();
    window->resize(1400, 850);
    Json materials = Json::object();
    materials["__base__"] = material({121, 121, 121}, 0.0, 0.35);
    materials["Dots"] = material({40, 90, 160}, 0.0, 0.6);
    materials["Gold Foil"] = material({230, 170, 40}, 1.0, 0.25);
    materials["Silver"] = material({200, 205, 210}, 1.0, 0.3);
    // The one layer switched off, so the baseline also covers the look of a disabled row.
    materials["Varnish"] = material({121, 121, 121}, 0.0, 0.05, false);
    materials["Emboss Text"] = material({90, 60, 40}, 0.0, 0.4);
    // The order of the rows is saved apart from the materials, and its names must match their
    // keys. The second product has neither materials nor an order.
    window->products().reset(Json::array(
        {Json{{"id", "bottle"},
              {"name", "Aurora Spring Bottle"},
              {"shader_materials", materials},
              {"shader_layers_order",
               Json::array({"Emboss Text", "Varnish", "Silver", "Gold Foil", "Dots", "__base__"})},
              {"mesh_data", Json{{"obj_path", "/models/bottle.obj"}, {"points", Json::array()}}}},
         Json{{"id", "jar"},
              {"name", "Plain Jar"},
              {"mesh_data", Json{{"obj_path", "/models/jar.obj"}, {"points", Json::array()}}}}}));
    ShaderStudioWidget* studio = window->widgets().shader_studio;
    // The list has to be handed over first, because the next call picks a product from it by
    // index.
    studio->set_project_assets(window->project_assets());
    studio->on_asset_selected(0);
    window->widgets().main_tabs->setCurrentWidget(studio);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    settle(300);

    const QImage page = test::grab_widget(studio);
    if (const QByteArray dir = qgetenv("BRELVIK_SCREENSHOT_DIR"); !dir.isEmpty()) {
        page.save(QString::fromLocal8Bit(dir) + "/shader_studio.png");
        test::grab_widget(window.get()).save(QString::fromLocal8Bit(dir) + "/shader_studio_window.png");
    }
    EXPECT_MATCHES_BASELINE(page, "studio/five_layers", {24, 0.02});
}
