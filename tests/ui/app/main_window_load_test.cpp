/*
 * Opens small generated PDFs through the main window and checks what it shows and holds once the
 * background work is over. Loading and preview rendering run on worker threads and chain timers,
 * so a test starts a load, calls settle to pump the event loop, and then looks at the result;
 * checks placed before settle look at the load while it runs. Besides good opens, the tests cover
 * a broken file, a failed preview, a second load during the first and a new session in the middle
 * of a load. Wait cursor, bulk flag and progress bar must return to rest on failure as well as on
 * success.
 */
#include "../window_fixture.h"
#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/user_paths.h"
#include "support/pdf_builder.h"
#include "support/scoped_env.h"
#include "support/test_env.h"
#include "ui/app/document_loader.h"
#include "ui/app/load_workers.h"
#include "ui/app/main_window.h"
#include "ui/app/project_model.h"
#include "ui/canvas/interactive_label.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/staging/staging_tab.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace brelvik;
using brelvik::test::PdfBuilder;

namespace {

class DocumentOpen : public test::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        w = open_window();
        QObject::connect(w.get(), &BrelvikApp::status_shown, [this](const QString& s) { statuses << s; });
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        settle();
        // The window is destroyed here and not with the members: statuses is declared after w and
        // would be gone first, while the status handler still writes to it. Settling before that
        // lets the workers end while their window exists.
        w.reset();
    }

    // Pumps events in slices of up to 10 ms until the condition holds or the time is up. The
    // condition is asked once more at the end, so one that came true in the last slice still
    // counts.
    static bool wait_for(const std::function<bool()>& done, int ms = 30000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
    // Either worker can be null, before it is started or after it is deleted, so the pointer is
    // tested before the thread is asked.
    bool workers_running() const {
        return (w->loader().load_worker() && w->loader().load_worker()->isRunning()) ||
               (w->loader().preview_worker() && w->loader().preview_worker()->isRunning());
    }
    // The open and every timer it chained (the last one runs 150 ms after the load) are over.
    void settle() {
        // Load flag, threads and timers must be quiet at the same moment, as one stage starts the
        // next. A timeout ends settle only; the calling test goes on with its checks.
        ASSERT_TRUE(wait_for([this] {
            return !w->_document_load_running() && !workers_running() && w->loader().timers_pending() == 0;
        }));
        // Pumps for another 300 ms, twice the delay of the last timer, so that work which follows
        // the quiet moment is done too.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // 144 x 72 points: blue art on the left, the red die-cut square on the right.
    QString artwork(const QString& name) {
        PdfBuilder b(144, 72);
        // Art is layer 0 and BK_CUT layer 1, the order the layer tree is checked against. The
        // pixel (25, 25) lies in the blue square and (100, 25) in the red one, which the preview
        // test relies on at one pixel per point.
        const int art = b.add_layer("Art");
        const int cut = b.add_layer("BK_CUT");
        b.begin_layer(art).fill_rect({10, 10, 40, 40}, {0, 0, 1}).end_marked();
        b.begin_layer(cut).fill_rect({80, 10, 120, 40}, {1, 0, 0}).end_marked();
        const QString path = tmp.filePath(name);
        b.save(path);
        return path;
    }
    // Replaces the whole list with a product that has no shader_groups entry. If that entry is
    // there later, the product was opened.
    void add_product() { w->products().reset(Json::array({{{"id", "BOTTLE"}, {"name", "Bottle"}}})); }
    static QString preview_dir() { return private_temp_dir("Brelvik_Preview"); }
    static QString base_preview() { return QDir(preview_dir()).filePath("base_preview.png"); }

    // Whether `expected` appear in this order among the status texts shown.
    bool shown_in_order(const QStringList& expected) const {
        // Matches by prefix and lets other statuses stand in between. One status uses up at most
        // one expected text, so the two "Ready" entries need two separate statuses, with the
        // preview's in between.
        qsizetype at = 0;
        for (const QString& s : statuses)
            if (at < expected.size() && s.startsWith(expected[at])) ++at;
        return at == expected.size();
    }

    std::unique_ptr<BrelvikApp> w;
    QStringList statuses;
};

}  // namespace

TEST_F(DocumentOpen, ProjectOpenFillsTheListsAndShowsTheBasePreview) {
    const QString path = artwork("label.pdf");
    // Two leftovers, one in the preview folder and one in its cache subfolder, so that the
    // cleaning done by the open can be seen at both levels.
    test::write_file(preview_dir() + "/stale.png", "old");
    test::write_file(preview_dir() + "/cache/old_mask.png", "old");
    add_product();
    w->_start_project_load(path);
    EXPECT_EQ(w->widgets().file_path_label->text(), path);
    // Checked before any event is pumped, so the flag has to be raised by the call itself and not
    // by the worker.
    EXPECT_TRUE(w->_bulk_load_in_progress());
    settle();

    EXPECT_TRUE(
        shown_in_order({"Opening label.pdf…", "Opening AI/PDF document…", "[5%] Opening AI/PDF document…",
                        "[35%] Parsing vector paths (this can take a while on packaging files)…", "Ready",
                        "Loaded. Found ", "Rendering Base Preview…", "Ready"}))
        << statuses.join(" | ").toStdString();
    EXPECT_EQ(w->widgets().main_tabs->currentIndex(), 1) << "MASK DESIGNER once the base preview is done";
    EXPECT_FALSE(w->state()._just_started_project);
    EXPECT_EQ(w->widgets().status_bar->text(), "Ready");
    EXPECT_EQ(w->_wait_cursor_depth(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(w->_bulk_load_in_progress());
    EXPECT_TRUE(w->widgets().progress_bar->isHidden());

    ASSERT_TRUE(w->current_extractor() && w->color_extractor());
    EXPECT_EQ(w->color_extractor()->doc, w->current_extractor()->doc)
        << "both analysers share one open document";
    EXPECT_EQ(w->widgets().mask_designer_page->layer_tree->topLevelItemCount(), 2);
    EXPECT_EQ(w->widgets().mask_designer_page->layer_tree->topLevelItem(1)->text(0), "BK_CUT");
    EXPECT_EQ(w->widgets().mask_designer_page->layer_tree->topLevelItem(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(w->widgets().mask_designer_page->color_list->count(),
              static_cast<int>(w->color_extractor()->get_colors().size()));
    ASSERT_GT(w->widgets().mask_designer_page->color_list->count(), 0);
    EXPECT_TRUE(w->widgets().mask_designer_page->color_list->item(0)->text().endsWith(" items)"));
    EXPECT_EQ(w->widgets().mask_designer_page->source_tabs->currentIndex(), 0);
    EXPECT_EQ(w->widgets().mask_designer_page->active_asset_combo->count(), 1);
    EXPECT_EQ(w->widgets().mask_designer_page->active_asset_combo->itemText(0), "📦 Bottle");
    EXPECT_EQ(w->widgets().staging_tab->_project_assets, w->project_assets());
    EXPECT_TRUE(w->project_assets()->at(0).contains("shader_groups")) << "the product open finished";

    EXPECT_FALSE(QFileInfo::exists(preview_dir() + "/stale.png"));
    EXPECT_FALSE(QFileInfo::exists(preview_dir() + "/cache"));
    const QImage img(base_preview());
    ASSERT_EQ(img.size(), QSize(144, 72)) << "72 dpi while the project has products";
    EXPECT_EQ(img.pixelColor(25, 25), QColor(0, 0, 255));
    // BK_CUT is still checked in the layer tree, as tested above, so its check mark is not what
    // keeps it out of the preview.
    EXPECT_EQ(img.pixelColor(100, 25).alpha(), 0) << "the die-cut layer is left out";
    EXPECT_EQ(w->widgets().mask_designer_page->preview_label->pixmap().size(), QSize(144, 72));
    EXPECT_EQ(w->widgets().staging_tab->source_preview_path, base_preview());
}

TEST_F(DocumentOpen, WithoutProductsTheBasePreviewRendersAt150Dpi) {
    w->load_pdf(artwork("plain.pdf"));
    settle();
    // The page measures 144 x 72 points, and 144 * 150 / 72 = 300 and 72 * 150 / 72 = 150.
    EXPECT_EQ(QImage(base_preview()).size(), QSize(300, 150));
    EXPECT_EQ(w->widgets().main_tabs->currentIndex(), 0) << "only a project open switches tabs";
    EXPECT_EQ(w->_wait_cursor_depth(), 0);
    EXPECT_FALSE(w->state()._pending_open_asset_idx);
}

TEST_F(DocumentOpen, BrokenFileAfterAGoodOneKeepsTheOpenDocument) {
    const QString good = artwork("good.pdf");
    w->load_pdf(good);
    settle();
    const auto extractor = w->current_extractor();
    const auto colors = w->color_extractor();
    ASSERT_TRUE(extractor);

    const QString broken = tmp.filePath("broken.pdf");
    // The header is that of a PDF but no objects follow it, so the file exists and can be read,
    // and it is the parsing that fails.
    test::write_file(broken, "%PDF-1.7\nthis is no document");
    w->_start_project_load(broken);
    settle();

    EXPECT_EQ(w->widgets().status_bar->text(), "PDF load failed");
    EXPECT_EQ(w->current_extractor(), extractor);
    EXPECT_EQ(w->color_extractor(), colors);
    EXPECT_EQ(w->widgets().main_tabs->currentIndex(), 0) << "no tab change";
    EXPECT_EQ(w->_wait_cursor_depth(), 0);
    EXPECT_FALSE(w->_bulk_load_in_progress());
    EXPECT_EQ(w->widgets().file_path_label->text(), broken)
        << "the path that failed stays the current artwork path";
    EXPECT_TRUE(w->_is_open_document(good));
    EXPECT_FALSE(w->_is_open_document(broken)) << "a reload check must not take the failed file as open";

    // This load is left running when the test ends; TearDown waits for it.
    w->load_pdf(good);
    EXPECT_TRUE(w->_document_load_running()) << "a failed load does not block the next one";
}

TEST_F(DocumentOpen, FailedBasePreviewStillFinishesTheProjectOpen) {
    struct Case {
        const char* name;
        bool folder_is_file;
        QString status;
    };
    const Case cases[] = {
        {"preview folder unusable", true, "Base preview failed: "},
        {"artwork gone", false, "Base preview failed: PDF path not found for preview render"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = artwork(QString(c.name).replace(' ', '_') + ".pdf");
        // Both cases use the same window, so product and tab are put back first. Otherwise the
        // second pass would find tab 1 and the opened product of the first and prove nothing.
        add_product();
        w->widgets().main_tabs->setCurrentIndex(0);
        const QString folder = preview_dir();
        if (c.folder_is_file) {
            // A plain file takes the folder's path, so no folder can be created there and the
            // preview has nowhere to write.
            ASSERT_TRUE(QDir(folder).removeRecursively());
            test::write_file(folder, "not a folder");
        }
        w->_start_project_load(path);
        if (!c.folder_is_file) {
            // Queued behind the window's own slot, so it runs after the window has taken the analysers
            // and before the base preview that the window schedules from there.
            auto* worker = qobject_cast<LoadWorker*>(w->loader().load_worker().data());
            ASSERT_NE(worker, nullptr);
            QObject::connect(worker, &LoadWorker::finished, w.get(), [path] { QFile::remove(path); });
        }
        settle();
        // Frees the path again, since the next case needs a usable folder to fail for its own
        // reason.
        if (c.folder_is_file) QFile::remove(folder);

        EXPECT_TRUE(w->widgets().status_bar->text().startsWith(c.status))
            << w->widgets().status_bar->text().toStdString();
        EXPECT_EQ(w->widgets().main_tabs->currentIndex(), 1);
        EXPECT_TRUE(w->project_assets()->at(0).contains("shader_groups")) << "the product open finished";
        EXPECT_EQ(w->_wait_cursor_depth(), 0);
        EXPECT_FALSE(w->_bulk_load_in_progress());
        EXPECT_TRUE(w->widgets().progress_bar->isHidden());
    }
}

TEST_F(DocumentOpen, SecondLoadWhileOneRunsIsNotStarted) {
    const QString first = artwork("first.pdf");
    w->load_pdf(first);
    // No events are pumped between the two calls, so the window still counts the first load as
    // running, however quickly its worker ends.
    QThread* worker = w->loader().load_worker();
    w->load_pdf(artwork("second.pdf"));
    EXPECT_EQ(w->loader().load_worker(), worker);
    EXPECT_EQ(w->widgets().file_path_label->text(), first);
    settle();
    ASSERT_TRUE(w->current_extractor());
    EXPECT_EQ(w->current_extractor()->file_path, first);
    EXPECT_EQ(w->_wait_cursor_depth(), 0);
}

TEST_F(DocumentOpen, NewSessionDuringALoadIgnoresTheOldWorkers) {
    add_product();
    w->_start_project_load(artwork("old.pdf"));
    // A QPointer turns null when its object is deleted, which lets the wait below see the end of
    // the worker without touching it.
    QPointer<QThread> old_worker = w->loader().load_worker();
    w->_reset_workspace_for_new_session();
    EXPECT_FALSE(w->_document_load_running());
    EXPECT_EQ(w->_wait_cursor_depth(), 0);
    ASSERT_TRUE(wait_for([&] { return !old_worker; })) << "the old worker ends and is deleted";
    settle();
    EXPECT_FALSE(w->current_extractor()) << "the old document does not fill the new workspace";
    EXPECT_EQ(w->widgets().file_path_label->text(), "No file loaded");
    EXPECT_EQ(w->widgets().main_tabs->currentIndex(), 0);
    EXPECT_EQ(w->widgets().mask_designer_page->color_list->count(), 0);

    // The reset must not leave the loader blocked either, so a new load in the same window has to
    // go through.
    const QString next = artwork("next.pdf");
    w->load_pdf(next);
    settle();
    ASSERT_TRUE(w->current_extractor());
    EXPECT_EQ(w->current_extractor()->file_path, next);
}

TEST_F(DocumentOpen, ManifestBesideTheArtworkCorrectsClippedImages) {
    PdfBuilder b(144, 72);
    const std::string im = b.add_image(4, 4, {0, 1, 0});
    b.draw_image(im, {20, 10, 60, 50});
    const QString path = tmp.filePath("label.pdf");
    b.save(path);
    // The bounds are left, top, right, bottom with y pointing up from the artboard's lower edge.
    // The raster's 20, 62, 60, 22 turns into 20, 10, 60, 50 from the top, since 72 - 62 = 10 and
    // 72 - 22 = 50. That is where the image was drawn, so the two can be matched.
    const Json manifest = Json::parse(R"({
        "document": "label.ai", "layer_count": 1,
        "artboard": {"x": 0, "y": 72, "width": 144, "height": 72},
        "tree": [{"type": "layer", "children": [{"type": "group", "clipped": true, "children": [
            {"type": "path", "is_clip_mask": true, "bounds": [25, 62, 55, 27]},
            {"type": "raster", "bounds": [20, 62, 60, 22]}]}]}]})");
    // Lies in a folder named after the artwork's base name, and has to be written before the load
    // that looks for it.
    test::write_file(tmp.filePath("label_Brelvik/manifest.json"), manifest.dump());

    w->load_pdf(path);
    settle();
    EXPECT_TRUE(statuses.contains("✦ Illustrator Bridge: clipping corrections applied from manifest"))
        << statuses.join(" | ").toStdString();
    ASSERT_TRUE(w->color_extractor());
    const ElementRecord* image = nullptr;
    for (const ElementRecord& e : w->color_extractor()->elements)
        if (e.type == "image") image = &e;
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->clipped_bbox);
    // The clip mask 25, 62, 55, 27 counted from the top: 72 - 62 = 10 and 72 - 27 = 45. It lies
    // inside the image, so the mask alone sets the clipped box.
    EXPECT_EQ(*image->clipped_bbox, (Rect{25, 10, 55, 45}));
}
