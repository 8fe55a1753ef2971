// The studio prepared for the sample project as the window's preparation does it: the label's
// context and base texture, its five groups with their preview masks, the bottle from its OBJ file,
// and the preview maps in the material view under the "warehouse" environment.
#include "../../ui/dialog_recorder.h"
#include "../../ui/window_fixture.h"
#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/user_paths.h"
#include "core/export/pbr_exporter.h"
#include "core/image/grey_ops.h"
#include "core/image/lanczos_resize.h"
#include "core/pdf/pdf_document.h"
#include "support/image_baseline.h"
#include "support/sample_product.h"
#include "support/ui/ui_input.h"
#include "ui/app/project_model.h"
#include "ui/gl/shader_viewer.h"
#include "ui/studio/shader_studio.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace brelvik;

namespace {

// Keeps the event loop running for at least the given time, so paints, timers and queued calls go
// through, which a plain sleep would hold back. Each round is limited to about 10 ms, so the
// overrun stays small unless a single handler takes long.
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class StudioPrepared : public test::WindowFixture {
protected:
    // The base set-up runs first. TMPDIR is what Qt reads for the temporary folder on Unix, so
    // pointing it into the test's own folder keeps the preview files of one run away from those of
    // another. Qt does not create that folder, hence the mkpath.
    void SetUp() override {
        WindowFixture::SetUp();
        env.set("TMPDIR", tmp.filePath("tmp"));
        QDir().mkpath(tmp.filePath("tmp"));
    }

    // The window with the studio shown and prepared for the sample product.
    void prepare() {
        // The ASSERTs in here leave only this function, not the test that called it, so each test
        // checks HasFatalFailure() straight afterwards.
        window = open_window();
        window->resize(1400, 850);
        product = test::sample_studio_product();
        window->products().reset(Json::array({product}));
        studio = window->widgets().shader_studio;
        studio->set_project_assets(window->project_assets());
        window->widgets().main_tabs->setCurrentWidget(studio);  // the first showing loads "warehouse"
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle(100);

        // Both extractors share the one open document.
        auto doc = PdfDocument::open(QDir(test::examples_dir()).filePath("label.pdf"));
        extractor = std::make_shared<AIExtractor>(doc);
        colors = std::make_shared<ColorExtractor>(doc);
        const Json& r = product["roi"];
        roi = QRectF(r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>());
        const QString obj = QString::fromStdString(product["obj_path"].get<std::string>());
        const auto groups = product["selected_groups"].get<std::vector<std::string>>();

        studio->set_obj_path(obj, groups);
        studio->on_asset_selected(0, false);
        studio->set_context(extractor, colors, roi, studio->_res_val);
        // The base texture is written to disk before the studio is given its path. It is always
        // 1024 px wide here, while the context above takes the studio's own resolution value.
        const QString base = QDir(private_temp_dir("Brelvik_Preview")).filePath("base_shader_roi_test.png");
        export_base_texture(*extractor, roi, 1024, base);
        studio->set_base_path(base);
        studio->set_groups(product["shader_groups"]);
        // The model has to be in the viewer before the next call, which hands the viewer's mesh on
        // for product 0. The first test compares the point counts on both sides.
        ASSERT_TRUE(studio->viewer->load_obj(obj, groups).ok);
        studio->set_mesh_from_viewer(studio->viewer, 0);
        studio->_refresh_preview();
        studio->_on_selected("Gold Foil");
        studio->_highlight("Gold Foil");
        // The tests read maps and grab the page as soon as this function returns, so the event
        // loop gets its time here.
        settle(600);
    }

    std::unique_ptr<BrelvikApp> window;
    // Belongs to the window and is null until prepare() has run; it must not be used after the
    // window is gone.
    ShaderStudioWidget* studio = nullptr;
    Json product;
    std::shared_ptr<AIExtractor> extractor;
    std::shared_ptr<ColorExtractor> colors;
    QRectF roi;
};

// A layer's preview mask as the maps see it: its grey levels at 1024 px.
QImage mask_1024(const ShaderStudioWidget& studio, const std::string& key) {
    // Grey conversion comes first and the Lanczos resize second. The result is compared with the
    // metallic map byte for byte, so a different order or filter here would break the test at soft
    // mask edges. A key without a layer throws from at().
    const QString path =
        QString::fromStdString(studio._layer_data.at(key).at("mask_path").get<std::string>());
    return resize_lanczos(luma_grey(QImage(path)), 1024, 1024);
}

}  // namespace

TEST_F(StudioPrepared, SampleLabelOnTheBottleWithGoldFoilReflective) {
    SKIP_WITHOUT_OPENGL_WIDGETS();
    prepare();
    ASSERT_FALSE(HasFatalFailure());
    // The list runs from the topmost layer down to the base. The choice of covering layers further
    // down relies on this order.
    EXPECT_EQ(studio->_layers_order, (std::vector<std::string>{"Emboss Text", "Varnish", "Silver",
                                                               "Gold Foil", "Dots", "__base__"}));
    EXPECT_FALSE(studio->_needs_mask_regeneration());
    EXPECT_TRUE(studio->_hdri_btns.at("warehouse.hdr")->isChecked());
    EXPECT_TRUE(studio->viewer->_has_hdri);
    EXPECT_DOUBLE_EQ(studio->viewer->_hdri_intensity, 0.70);
    // The mesh stored in the project must have as many points as the one on screen.
    EXPECT_EQ(studio->viewer->mesh_points.size(),
              window->project_assets()->at(0)["mesh_data"]["points"].size());

    // Gold Foil's metal: where its mask lies and no layer above it does, the metallic map holds the
    // mask's level (metallic 1.0 blended in by the mask); where neither it nor Silver, the other
    // metal, lies, the map is 0.
    const QImage metallic(QDir(private_temp_dir("Brelvik_ShaderStudio")).filePath("metallic_1024.png"));
    // Also catches a map that was not written: a missing file loads as a null image of size 0 x 0,
    // and the scan lines read below would not exist.
    ASSERT_EQ(metallic.size(), QSize(1024, 1024));
    const QImage gold = mask_1024(*studio, "Gold Foil"), silver = mask_1024(*studio, "Silver");
    // The three layers ahead of Gold Foil in the order. Dots lies beneath it and cannot hide it,
    // so it is left out.
    const QImage upper[] = {mask_1024(*studio, "Varnish"), mask_1024(*studio, "Emboss Text"), silver};
    int inside = 0, outside = 0, brightest = 0;
    for (int y = 0; y < 1024; ++y) {
        // The lines are read as one byte per pixel, that is as 8-bit grey images.
        const uchar* m = metallic.constScanLine(y);
        const uchar* g = gold.constScanLine(y);
        const uchar* s = silver.constScanLine(y);
        for (int x = 0; x < 1024; ++x) {
            const bool covered = std::any_of(std::begin(upper), std::end(upper),
                                             [&](const QImage& u) { return u.constScanLine(y)[x] != 0; });
            // With a gold level of 128 and nothing above, metallic 1.0 blended over 0 gives 128,
            // the mask's own level. If Varnish has even level 1 at that pixel, it is covered and
            // goes uncounted. A pixel with gold 0 and silver 200 is skipped too, since Silver
            // brings its own metal there.
            if (g[x] > 0 && !covered) {
                ++inside;
                brightest = std::max(brightest, int(m[x]));
                // Fatal on purpose: the loop covers 1,048,576 pixels, and one wrong map would
                // otherwise report a failure for a great many of them. The message gives the first
                // pixel that differs.
                ASSERT_EQ(m[x], g[x]) << x << "," << y;
            } else if (g[x] == 0 && s[x] == 0) {
                ++outside;
                ASSERT_EQ(m[x], 0) << x << "," << y;
            }
        }
    }
    // Without these floors an empty gold mask would pass, since no pixel would then reach the
    // first comparison. They ask for about 1 % of the map inside and 9.5 % outside.
    EXPECT_GT(inside, 10000);
    EXPECT_GT(outside, 100000);
    std::printf("metallic inside Gold Foil: up to %d over %d pixels; 0 over %d pixels outside\n", brightest,
                inside, outside);

    const QImage page = test::grab_widget(studio);
    if (const QByteArray dir = qgetenv("BRELVIK_SCREENSHOT_DIR"); !dir.isEmpty()) {
        page.save(QString::fromLocal8Bit(dir) + "/studio_prepared.png");
        QFile::copy(QDir(private_temp_dir("Brelvik_ShaderStudio")).filePath("albedo_1024.png"),
                    QString::fromLocal8Bit(dir) + "/studio_prepared_albedo.png");
        QFile::copy(QDir(private_temp_dir("Brelvik_ShaderStudio")).filePath("metallic_1024.png"),
                    QString::fromLocal8Bit(dir) + "/studio_prepared_metallic.png");
    }
    EXPECT_MATCHES_BASELINE(page, "studio/prepared_sample", {24, 0.03});
}

// A file that cannot be read must change nothing but the status line: the environment loaded by
// the first showing stays in use.
TEST_F(StudioPrepared, UnreadableOwnMapKeepsTheEnvironment) {
    SKIP_WITHOUT_OPENGL_WIDGETS();
    prepare();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(studio->viewer->_has_hdri);
    // The texture's OpenGL name, kept to show that the failed load has not put another texture in
    // its place.
    const unsigned int before = studio->viewer->_tex_hdri;
    test::DialogRecorder dialogs;
    dialogs.file_answer = tmp.filePath("broken.hdr");
    // The first line is the signature of a Radiance picture and the rest is not, so looking at the
    // signature alone is not enough to refuse the file.
    test::write_file(dialogs.file_answer, "#?RADIANCE\nnot a picture");
    studio->_on_load_hdri();
    EXPECT_TRUE(studio->status_lbl->text().startsWith("Error: ")) << studio->status_lbl->text().toStdString();
    EXPECT_EQ(studio->viewer->_tex_hdri, before);
    EXPECT_TRUE(studio->viewer->_has_hdri);
}
