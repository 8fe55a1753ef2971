// The document open: the load worker, the purge of the preview folder, the filling of the lists,
// the base preview and the deferred extras, chained with single-shot timers.
#include "core/analysis/bridge_importer.h"
#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/console.h"
#include "core/base/elapsed.h"
#include "core/base/user_paths.h"
#include "core/pdf/pdf_document.h"
#include "ui/app/document_loader.h"
#include "ui/app/main_window.h"
#include "ui/app/project_model.h"
#include "ui/canvas/interactive_label.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/staging/staging_tab.h"
#include "ui/studio/shader_studio.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <future>
#include <mutex>
#include <thread>

namespace brelvik {
namespace {

// The whole layer, children included, is kept as JSON text in the row's user data, so later code
// can read the record back from the row. The row is returned without a parent: the caller has to
// put it into a tree or under another row, which then owns it.
QTreeWidgetItem* layer_item(const Json& layer) {
    auto* item = new QTreeWidgetItem();
    item->setText(0, QString::fromStdString(value_or(layer, "name", std::string())));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Checked);
    item->setData(0, Qt::UserRole, QString::fromStdString(layer.dump()));
    return item;
}

}  // namespace

void BrelvikApp::_purge_preview_temp_files(const QString& temp_dir) {
    DocumentLoader::purge_preview_folder(temp_dir);
}

// Starts an open and returns; the result arrives later in on_load_finished or _on_load_pdf_error.
// The loader's generation is taken before the busy texts are shown, because showing them can pump
// events in which this load is given up, and the launch must then not happen.
void BrelvikApp::load_pdf(const QString& file_path, BusyLevel caller_level) {
    const QString name = QFileInfo(file_path).fileName();
    if (loader_->running()) {
        // One load at a time, up to the end of its base preview: the purge, the analysers and
        // "base_preview.png" of two loads must never mix.
        console_tagged("load_pdf", "A document is still opening; " + name.toStdString() + " was not opened");
        return;
    }
    const int generation = loader_->begin();
    busy_->set_bulk_load_in_progress(true);

    // Who ends the busy level depends on who opened it. A level handed in by the caller is taken
    // over, and with none open the load opens its own; both are ended by the load. If someone
    // else's level is open, the load just reports into it and _load_busy_level stays out of play.
    if (caller_level.is_open()) {
        _load_busy_level = std::move(caller_level);
        _set_shader_studio_progress(8, QString::fromUtf8("Loading PDF: ") + name + QString::fromUtf8("…"));
    } else if (busy_->depth() == 0) {
        _load_busy_level = BusyLevel(busy_, "Opening " + name + QString::fromUtf8("…"), true);
    } else {
        _set_shader_studio_progress(8, QString::fromUtf8("Loading PDF: ") + name + QString::fromUtf8("…"));
    }
    if (!loader_->is_current(generation)) return;  // the events pumped above gave the load up

    ui_.file_path_label->setText(file_path);
    ui_.progress_bar->show();
    // A range of 0 to 0 turns the Qt bar into a moving one without a percentage;
    // update_load_progress gives it a real range at the first report.
    ui_.progress_bar->setRange(0, 0);
    _show_status(QString::fromUtf8("Opening AI/PDF document…"));
    loader_->launch(file_path);
}

// The flag outlives this call: _continue_project_open reads it once the base preview has ended,
// and then switches the main tab.
void BrelvikApp::_start_project_load(const QString& file_path) {
    state_._just_started_project = true;
    load_pdf(file_path);
}

void BrelvikApp::update_load_progress(int value, const QString& message) {
    // Still in the moving state, where a value would not show, so the percentage range has to be
    // set first.
    if (ui_.progress_bar->minimum() == 0 && ui_.progress_bar->maximum() == 0)
        ui_.progress_bar->setRange(0, 100);
    ui_.progress_bar->setValue(value);
    // The ends carry no percentage: 40 gives "[40%] message", while 0 and 100 give the bare
    // message.
    if (value > 0 && value < 100)
        _show_status("[" + QString::number(value) + "%] " + message);
    else
        _show_status(message);
}

// Takes over the worker's result on the window's side. The analysers are installed first, since
// the list filling and the timers below read them; then come the lists, the progress display and
// the product combos. The last branches decide who finishes the open: a session restore, the end
// of the base preview, or this method itself.
void BrelvikApp::on_load_finished(std::shared_ptr<AIExtractor> extractor,
                                  std::shared_ptr<ColorExtractor> colors) {
    QElapsedTimer total, step;
    total.start();
    step.start();
    const int generation = loader_->generation();
    loader_->set_analysers(std::move(extractor), std::move(colors));
    // A new document: the studio's context, base texture and masks are prepared again.
    state_._last_shader_tab_hash.reset();
    const std::shared_ptr<AIExtractor>& current = current_extractor();
    const std::shared_ptr<ColorExtractor>& colours = color_extractor();
    const Json info = current->get_info();
    MaskDesignerPage* md = ui_.mask_designer_page;

    md->layer_tree->clear();
    md->color_list->clear();
    // Cached previews were made from the former document and must not be shown for this one.
    state_.preview_cache.clear();
    // 50,000,000 ns is 50 ms; a faster clearing is not logged.
    if (step.nsecsElapsed() > 50'000'000) console_tagged("OpenFlow", "clear lists: " + elapsed_text(step));

    // Queued instead of called, so the render waits for the event loop and does not hold up the
    // filling of the lists.
    loader_->later(0, [this] { _render_base_preview_deferred(); });

    step.restart();
    std::vector<std::pair<std::string, const ColorEntry*>> groups;
    {
        // The lock covers the query alone. The vector holds pointers to the colour entries, not
        // copies, so it depends on the extractor staying alive.
        auto lock = colours->doc->lock();
        groups = colours->get_colors();
    }
    // Without this the views could repaint while rows are being added; both must be switched on
    // again after the loops.
    md->layer_tree->setUpdatesEnabled(false);
    md->color_list->setUpdatesEnabled(false);
    const Json empty = Json::array();
    // Binds to the array inside info or to the local empty one without copying, so both have to
    // outlive the loop. A document without layers simply gives no rows.
    const Json& layers = info.contains("layers") ? info["layers"] : empty;
    for (const Json& layer : layers) {
        QTreeWidgetItem* item = layer_item(layer);
        // One level of children gets rows; anything nested deeper is present just in the stored
        // JSON.
        if (layer.contains("children") && layer["children"].is_array())
            for (const Json& child : layer["children"]) item->addChild(layer_item(child));
        md->layer_tree->addTopLevelItem(item);
        // Expanding has an effect only once the row belongs to a tree, hence after
        // addTopLevelItem.
        item->setExpanded(true);
    }
    for (const auto& [key, entry] : groups) {
        const QString text = QString::fromStdString(key);
        auto* item = new QListWidgetItem(text + " (" + QString::number(entry->count) + " items)");
        // The visible text has the count appended, as in "key (12 items)", so the bare key is
        // stored apart; add_selection_to_group builds its colour entry from it.
        item->setData(Qt::UserRole, text);
        md->color_list->addItem(item);
    }
    md->layer_tree->setUpdatesEnabled(true);
    md->color_list->setUpdatesEnabled(true);
    console_tagged("OpenFlow", "layers and inks: " + elapsed_text(step));

    md->source_tabs->setCurrentIndex(0);
    loader_->later(150, [this] { _deferred_pdf_loaded_extras(); });

    const QString loaded = "Loaded. Found " + QString::number(groups.size()) + " colors, " +
                           QString::number(colours->elements.size()) + " elements.";
    _show_status(loaded);
    // A session restore keeps its own progress going. In a plain open the bar keeps moving and the
    // busy level stays open until the base preview ends. The last case applies if the bulk flag
    // was cleared in the meantime: nothing more is waited for, and the level is closed here.
    if (!state_._pending_session_load_dialog_path.isEmpty()) {
        _set_shader_studio_progress(18, QString::fromUtf8("Loading session — building UI…"));
    } else if (busy_->bulk_load_in_progress()) {
        ui_.progress_bar->show();
        ui_.progress_bar->setRange(0, 0);
        _show_status(QString::fromUtf8("Rendering Base Preview…"));
    } else {
        ui_.progress_bar->hide();
        _close_load_busy_level(loaded);
    }
    if (!loader_->is_current(generation)) return;
    _update_generate_button();

    step.restart();
    const int count = products_->size();
    if (count > 0) {
        // The index saved with a session may not fit the product list: with 3 products, a saved 5
        // falls back to 0, as does a missing index.
        int active = state_._session_pending_active_idx.value_or(0);
        if (active < 0 || active >= count) active = 0;
        {
            // Clearing and refilling would emit index changes for half-built contents. The chosen
            // product is applied explicitly further down instead.
            const QSignalBlocker quiet(md->active_asset_combo);
            md->active_asset_combo->clear();
            for (const Json& asset : products_->products())
                md->active_asset_combo->addItem(
                    QString::fromUtf8("📦 ") + QString::fromStdString(value_or(asset, "name", std::string())));
            md->active_asset_combo->setCurrentIndex(active);
        }
        state_._last_active_asset_idx = -1;

        ui_.staging_tab->set_project_assets(project_assets(), false);
        if (QComboBox* combo = ui_.staging_tab->active_asset_combo) {
            // Drops all receivers of this signal. The combo outlives a document, so without this
            // another open would add a second set of connections, and the lambda could not be
            // disconnected by name. Qt calls receivers in connection order, so the 3D preview is
            // refreshed after the staging tab and the mask designer have changed product.
            disconnect(combo, &QComboBox::currentIndexChanged, nullptr, nullptr);
            connect(combo, &QComboBox::currentIndexChanged, ui_.staging_tab,
                    &StagingWidget::on_asset_selected);
            connect(combo, &QComboBox::currentIndexChanged, md->active_asset_combo,
                    &QComboBox::setCurrentIndex);
            connect(combo, &QComboBox::currentIndexChanged, this, [this] { refresh_3d_product_preview(); });
        }
        ui_.shader_studio->set_project_assets(project_assets());
        if (QComboBox* combo = ui_.shader_studio->active_asset_combo) {
            disconnect(combo, &QComboBox::currentIndexChanged, nullptr, nullptr);
            connect(combo, &QComboBox::currentIndexChanged, this,
                    &BrelvikApp::_on_shader_studio_asset_changed);
        }

        _apply_roi_for_asset_index(active);
        _apply_mask_designer_asset_context(active, false);

        if (!state_._pending_session_load_dialog_path.isEmpty()) {
            // Moves the path and empties the pending one in a single step; a pending path is what
            // marks an open as a session restore, so a leftover would misroute the next open.
            state_._session_dialog_path = std::exchange(state_._pending_session_load_dialog_path, QString());
            if (state_._shader_studio_force_reload) {
                state_._shader_studio_force_reload = false;
                loader_->later(80, [this, active] { _complete_session_restore_after_pdf(active); });
            } else {
                // The product change gets 80 ms and the end of the loading display 300 ms, so the
                // display is closed after the change has been started.
                loader_->later(80, [this, active] { _on_mask_designer_asset_changed(active); });
                loader_->later(300, [this] { _end_session_load_ui(); });
            }
        } else {
            // A plain open parks the index here; _continue_project_open picks it up when the base
            // preview has succeeded or failed.
            state_._pending_open_asset_idx = active;
        }
    } else if (!state_._pending_session_load_dialog_path.isEmpty()) {
        // A session without products has nothing to restore per product, so the loading state ends
        // at once.
        state_._session_dialog_path = std::exchange(state_._pending_session_load_dialog_path, QString());
        busy_->set_bulk_load_in_progress(false);
        _end_session_load_ui();
    } else {
        busy_->set_bulk_load_in_progress(false);  // so the base preview renders at the full 150 dpi
    }
    console_tagged("OpenFlow", "products: " + elapsed_text(step));
    console_tagged("OpenFlow", "on_load_finished: " + elapsed_text(total));
}

// The pending session path goes too, otherwise the next plain open would be treated as the restore
// that failed here. Stopping the loader lets load_pdf accept a document again.
void BrelvikApp::_on_load_pdf_error(const QString& message) {
    console_tagged("LoadWorker", "PDF load failed: " + message.toStdString());
    busy_->set_bulk_load_in_progress(false);
    state_._pending_session_load_dialog_path.clear();
    state_._session_dialog_path.clear();
    state_._session_pending_active_idx.reset();  // a later open must not reuse the dropped restore's index
    loader_->stop_running();
    _close_load_busy_level("PDF load failed");
}

void BrelvikApp::_close_load_busy_level(const QString& message) {
    if (_load_busy_level.is_open()) {
        _load_busy_level.end(message);
    } else {
        // The level belongs to whoever opened it; the load only puts its own text and bar away.
        ui_.progress_bar->hide();
        _show_status(message);
    }
}

void BrelvikApp::_render_base_preview_deferred() {
    if (!current_extractor()) return;
    QString path = ui_.file_path_label->text();
    // The label may not name an existing file; the path the open document itself reports is tried
    // next.
    if (!QFileInfo(path).isFile()) path = current_extractor()->doc->path();
    if (!QFileInfo(path).isFile()) {
        // Goes through the failure handler rather than just returning, because that handler clears
        // the bulk flag, stops the loader and continues the open.
        _on_base_preview_render_failed("PDF path not found for preview render");
        return;
    }
    // A preview of this same load still running is not started twice.
    if (loader_->preview_pending()) return;
    _show_status(QString::fromUtf8("Rendering Base Preview…"));
    // The lower resolution keeps a bulk load quick: a page 10 inches wide becomes 720 pixels
    // instead of 1500.
    loader_->start_preview(path, busy_->bulk_load_in_progress() ? 72 : 150);
}

void BrelvikApp::_on_base_preview_rendered(const QString& path) {
    if (QFileInfo(path).isFile()) {
        try {
            const QPixmap pixmap(path);
            // QPixmap reports an unreadable file as a null pixmap, not by an exception; throwing
            // here sends it to the same log line as other failures.
            if (pixmap.isNull()) throw std::runtime_error("cannot read " + path.toStdString());
            ui_.mask_designer_page->preview_label->setPixmap(pixmap);
            ui_.staging_tab->set_source_preview(path);
        } catch (const std::exception& e) {
            console_line(std::string("[Preview] Failed to apply base preview: ") + e.what());
        }
    }
    // Reached even if the picture could not be applied. The bulk flag is cleared before the open
    // continues, since on_group_current_item_changed postpones its group previews while it is set.
    busy_->set_bulk_load_in_progress(false);
    loader_->stop_running();
    _show_status("Ready");
    _close_load_busy_level("Ready");
    _continue_project_open();
}

void BrelvikApp::_on_base_preview_render_failed(const QString& message) {
    console_line("[Preview] Base render failed: " + message.toStdString());
    busy_->set_bulk_load_in_progress(false);
    loader_->stop_running();
    if (_load_busy_level.is_open()) _load_busy_level.end("Ready");
    ui_.progress_bar->hide();
    // Written after the busy level has ended with "Ready", so the reason for the failure is what
    // remains on the status line.
    _show_status("Base preview failed: " + message);
    _continue_project_open();
}

// A failed base preview still completes the open, so both endings continue here.
void BrelvikApp::_continue_project_open() {
    if (state_._pending_open_asset_idx) {
        // The exchange empties the stored index, so it is used for one open and a later preview
        // does not repeat this step.
        const int index = *std::exchange(state_._pending_open_asset_idx, std::nullopt);
        loader_->later(50, [this, index] { _finish_initial_project_open(index); });
    }
    if (state_._just_started_project)
        QTimer::singleShot(0, this, &BrelvikApp::_finish_project_open_tab_switch);
}

void BrelvikApp::_finish_project_open_tab_switch() {
    state_._just_started_project = false;
    if (ui_.main_tabs->currentIndex() != 1) ui_.main_tabs->setCurrentIndex(1);
}

void BrelvikApp::_finish_initial_project_open(int index) {
    // The call comes 50 ms after it was scheduled, and the product list may have changed by then.
    if (!products_->valid_index(index)) return;
    QElapsedTimer step;
    step.start();
    // The open's own last word ("Ready", or why the base preview failed) stays on the status line.
    const QString status = ui_.status_bar ? ui_.status_bar->text() : QString();
    _apply_mask_designer_asset_context(index, false);
    if (ui_.status_bar) _show_status(status);
    console_tagged("OpenFlow", "finish: asset context " + elapsed_text(step));

    step.restart();
    Json& asset = products_->at(index);
    const Json groups =
        _normalize_shader_groups(asset.contains("shader_groups") ? asset["shader_groups"] : Json::array());
    // The normalised groups go back into the product before the preview is built, so both work
    // from the same form.
    asset["shader_groups"] = groups;
    // Groups whose layers are missing or empty give nothing to draw; with two groups that both
    // hold an empty list, the group preview is skipped.
    bool any_layer = false;
    for (const Json& g : groups)
        if (g.is_object() && g.contains("layers") && g["layers"].is_array() && !g["layers"].empty())
            any_layer = true;
    if (any_layer && current_extractor()) update_group_preview(false);
    console_tagged("OpenFlow", "finish: group preview " + elapsed_text(step));

    step.restart();
    refresh_3d_product_preview();
    console_tagged("OpenFlow", "finish: product preview " + elapsed_text(step));
}

// Work the user need not wait for, run 150 ms after the lists were filled. An exception from one
// step skips those after it and is logged; the document stays open.
void BrelvikApp::_deferred_pdf_loaded_extras() {
    if (!current_extractor()) return;
    try {
        QElapsedTimer step;
        step.start();
        const int guides = _apply_bk_cut_snap_rects();
        console_tagged("OpenFlow", "BK_CUT snap rects: " + elapsed_text(step) + " (" +
                                       std::to_string(guides) + " guides)");
        ui_.mask_designer_page->source_tabs->setCurrentIndex(0);
        _rebuild_element_tree();
        // Comes after the tree is built, because a manifest is optional: without one the tree
        // already stands, and with one it is rebuilt from the corrected bounds.
        _apply_bridge_clip_corrections();
    } catch (const std::exception& e) {
        console_line(std::string("[Load] Deferred extras failed: ") + e.what());
    }
}

// Does nothing if the artwork or its manifest file is absent. Exceptions from reading or applying
// the manifest are caught here, so they do not reach the deferred extras.
void BrelvikApp::_apply_bridge_clip_corrections() {
    const QFileInfo artwork(ui_.file_path_label->text());
    if (!artwork.isFile()) return;
    const QString manifest_path = bridge_manifest_path(artwork.absoluteFilePath());
    if (!QFileInfo::exists(manifest_path)) return;
    try {
        const BridgeManifest manifest(manifest_path);
        console_tagged("Bridge", "Manifest loaded: " + std::to_string(manifest.layer_count) + " layers");
        if (const std::shared_ptr<ColorExtractor>& colours = color_extractor()) {
            {
                // An export may be reading the same records on its own thread.
                auto lock = colours->doc->lock();
                colours->apply_manifest_clip_bounds(manifest);
            }
            // Outside the block above, so the document lock is already released while the tree is
            // rebuilt.
            _rebuild_element_tree();
            _show_status(
                QString::fromUtf8("✦ Illustrator Bridge: clipping corrections applied from manifest"));
        }
    } catch (const std::exception& e) {
        console_tagged("Bridge", std::string("Failed to apply clip corrections: ") + e.what());
    }
}

bool BrelvikApp::_is_open_document(const QString& path) const { return loader_->is_open_document(path); }

bool BrelvikApp::_document_load_running() const { return loader_->running(); }

// The loader gives the load up first; the generation checks in load_pdf and on_load_finished then
// make a call still in progress return early.
void BrelvikApp::_abandon_document_load() {
    loader_->abandon();
    _load_busy_level.end();
}

}  // namespace brelvik
