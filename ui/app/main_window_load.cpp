// The document open: the load worker, the purge of the preview folder, the filling of the lists,
// the base preview and the deferred extras, chained with single-shot timers.
#include "core/analysis/bridge_importer.h"
#include "core/analysis/color_extractor.h"
#include "core/base/console.h"
#include "core/analysis/extractor.h"
#include "core/base/folder_purge.h"
#include "core/pdf/pdf_document.h"
#include "core/base/py_format.h"
#include "core/base/user_paths.h"
#include "ui/app/load_workers.h"
#include "ui/app/main_window.h"
#include "ui/studio/shader_studio.h"
#include "ui/staging/staging_tab.h"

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

std::string seconds_of(const QElapsedTimer& t) {
    return seconds_text(static_cast<double>(t.nsecsElapsed()) / 1e9) + "s";
}

// Starts the emptying of `dir` on a thread of its own that nobody joins. Each purge first waits
// for the one before it, so a purge left over from an abandoned load can never run into the files
// of a later one. Throws when the thread cannot be started.
std::shared_future<void> start_preview_purge(const QString& dir) {
    static std::mutex m;
    static std::shared_future<void> previous;
    auto done = std::make_shared<std::promise<void>>();
    std::shared_future<void> finished = done->get_future().share();
    std::lock_guard lock(m);
    std::thread([dir, before = previous, done] {
        if (before.valid()) before.wait();
        BrelvikApp::_purge_preview_temp_files(dir);
        done->set_value();
    }).detach();
    previous = finished;
    return finished;
}

QString preview_folder() { return private_temp_dir("Brelvik_Preview"); }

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
    try {
        purge_folder_contents(temp_dir);
    } catch (const std::exception& e) {
        console_tagged("Temp Purge", e.what());
    }
}

void BrelvikApp::load_pdf(const QString& file_path, BusyLevel caller_level) {
    const QString name = QFileInfo(file_path).fileName();
    if (_load_running) {
        // One load at a time, up to the end of its base preview: the purge, the analysers and
        // "base_preview.png" of two loads must never mix.
        console_tagged("load_pdf", "A document is still opening; " + name.toStdString() + " was not opened");
        return;
    }
    _load_running = true;
    const int generation = ++_load_generation;
    _bulk_load_in_progress = true;

    if (caller_level.is_open()) {
        _load_busy_level = std::move(caller_level);
        _set_shader_studio_progress(8, QString::fromUtf8("Loading PDF: ") + name + QString::fromUtf8("…"));
    } else if (_wait_cursor_depth == 0) {
        _load_busy_level = BusyLevel(this, "Opening " + name + QString::fromUtf8("…"), true);
    } else {
        _set_shader_studio_progress(8, QString::fromUtf8("Loading PDF: ") + name + QString::fromUtf8("…"));
    }
    if (generation != _load_generation) return;  // the events pumped above gave the load up

    std::shared_future<void> purged;
    try {
        purged = start_preview_purge(preview_folder());
    } catch (const std::exception& e) {
        console_line(std::string("[load_pdf] Temp purge thread failed: ") + e.what());
    }

    file_path_label->setText(file_path);
    progress_bar->show();
    progress_bar->setRange(0, 0);
    _show_status(QString::fromUtf8("Opening AI/PDF document…"));

    auto* worker = new LoadWorker(file_path, purged);
    load_worker = worker;
    connect(worker, &LoadWorker::progress, this, [this, generation](int value, const QString& message) {
        if (generation == _load_generation) update_load_progress(value, message);
    });
    connect(
        worker, &LoadWorker::finished, this,
        [this, generation](std::shared_ptr<AIExtractor> extractor, std::shared_ptr<ColorExtractor> colors) {
            if (generation == _load_generation) on_load_finished(std::move(extractor), std::move(colors));
        });
    connect(worker, &LoadWorker::error, this, [this, generation](const QString& message) {
        if (generation == _load_generation) _on_load_pdf_error(message);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void BrelvikApp::update_load_progress(int value, const QString& message) {
    if (progress_bar->minimum() == 0 && progress_bar->maximum() == 0) progress_bar->setRange(0, 100);
    progress_bar->setValue(value);
    if (value > 0 && value < 100)
        _show_status("[" + QString::number(value) + "%] " + message);
    else
        _show_status(message);
}

void BrelvikApp::on_load_finished(std::shared_ptr<AIExtractor> extractor,
                                  std::shared_ptr<ColorExtractor> colors) {
    QElapsedTimer total, step;
    total.start();
    step.start();
    const int generation = _load_generation;
    current_extractor = std::move(extractor);
    color_extractor = std::move(colors);
    const Json info = current_extractor->get_info();

    layer_tree->clear();
    color_list->clear();
    preview_cache.clear();
    if (step.nsecsElapsed() > 50'000'000) console_tagged("OpenFlow", "clear lists: " + seconds_of(step));

    QTimer::singleShot(0, this, [this, generation] {
        if (generation == _load_generation) _render_base_preview_deferred();
    });

    step.restart();
    std::vector<std::pair<std::string, const ColorEntry*>> groups;
    {
        auto lock = color_extractor->doc->lock();
        groups = color_extractor->get_colors();
    }
    layer_tree->setUpdatesEnabled(false);
    color_list->setUpdatesEnabled(false);
    const Json empty = Json::array();
    const Json& layers = info.contains("layers") ? info["layers"] : empty;
    for (const Json& layer : layers) {
        QTreeWidgetItem* item = layer_item(layer);
        if (layer.contains("children") && layer["children"].is_array())
            for (const Json& child : layer["children"]) item->addChild(layer_item(child));
        layer_tree->addTopLevelItem(item);
        item->setExpanded(true);
    }
    for (const auto& [key, entry] : groups) {
        const QString text = QString::fromStdString(key);
        auto* item = new QListWidgetItem(text + " (" + QString::number(entry->count) + " items)");
        item->setData(Qt::UserRole, text);
        color_list->addItem(item);
    }
    layer_tree->setUpdatesEnabled(true);
    color_list->setUpdatesEnabled(true);
    console_tagged("OpenFlow", "layers and inks: " + seconds_of(step));

    source_tabs->setCurrentIndex(0);
    QTimer::singleShot(150, this, [this, generation] {
        if (generation == _load_generation) _deferred_pdf_loaded_extras();
    });

    const QString loaded = "Loaded. Found " + QString::number(groups.size()) + " colors, " +
                           QString::number(color_extractor->elements.size()) + " elements.";
    _show_status(loaded);
    if (!_pending_session_load_dialog_path.isEmpty()) {
        _set_shader_studio_progress(18, QString::fromUtf8("Loading session — building UI…"));
    } else if (_bulk_load_in_progress) {
        progress_bar->show();
        progress_bar->setRange(0, 0);
        _show_status(QString::fromUtf8("Rendering Base Preview…"));
    } else {
        progress_bar->hide();
        _close_load_busy_level(loaded);
    }
    if (generation != _load_generation) return;
    _update_generate_button();

    step.restart();
    const int count = static_cast<int>(project_assets->size());
    if (count > 0) {
        int active = _session_pending_active_idx.value_or(0);
        if (active < 0 || active >= count) active = 0;
        {
            const QSignalBlocker quiet(active_asset_combo);
            active_asset_combo->clear();
            for (const Json& asset : *project_assets)
                active_asset_combo->addItem(QString::fromUtf8("📦 ") +
                                            QString::fromStdString(value_or(asset, "name", std::string())));
            active_asset_combo->setCurrentIndex(active);
        }
        _last_active_asset_idx = -1;

        staging_tab->set_project_assets(project_assets, false);
        if (QComboBox* combo = staging_tab->active_asset_combo) {
            disconnect(combo, &QComboBox::currentIndexChanged, nullptr, nullptr);
            connect(combo, &QComboBox::currentIndexChanged, staging_tab, &StagingWidget::on_asset_selected);
            connect(combo, &QComboBox::currentIndexChanged, active_asset_combo, &QComboBox::setCurrentIndex);
            connect(combo, &QComboBox::currentIndexChanged, this, [this] { refresh_3d_product_preview(); });
        }
        shader_studio->set_project_assets(project_assets);
        if (QComboBox* combo = shader_studio->active_asset_combo) {
            disconnect(combo, &QComboBox::currentIndexChanged, nullptr, nullptr);
            connect(combo, &QComboBox::currentIndexChanged, this,
                    &BrelvikApp::_on_shader_studio_asset_changed);
        }

        _apply_roi_for_asset_index(active);
        _apply_mask_designer_asset_context(active, false);

        if (!_pending_session_load_dialog_path.isEmpty()) {
            _session_dialog_path = std::exchange(_pending_session_load_dialog_path, QString());
            if (_shader_studio_force_reload) {
                _shader_studio_force_reload = false;
                QTimer::singleShot(80, this, [this, generation, active] {
                    if (generation == _load_generation) _complete_session_restore_after_pdf(active);
                });
            } else {
                QTimer::singleShot(80, this, [this, generation, active] {
                    if (generation == _load_generation) _on_mask_designer_asset_changed(active);
                });
                QTimer::singleShot(300, this, [this, generation] {
                    if (generation == _load_generation) _end_session_load_ui();
                });
            }
        } else {
            _pending_open_asset_idx = active;
        }
    } else if (!_pending_session_load_dialog_path.isEmpty()) {
        _session_dialog_path = std::exchange(_pending_session_load_dialog_path, QString());
        _bulk_load_in_progress = false;
        _end_session_load_ui();
    } else {
        _bulk_load_in_progress = false;  // so the base preview renders at the full 150 dpi
    }
    console_tagged("OpenFlow", "products: " + seconds_of(step));
    console_tagged("OpenFlow", "on_load_finished: " + seconds_of(total));
}

void BrelvikApp::_on_load_pdf_error(const QString& message) {
    console_tagged("LoadWorker", "PDF load failed: " + message.toStdString());
    _bulk_load_in_progress = false;
    _pending_session_load_dialog_path.clear();
    _session_dialog_path.clear();
    _load_running = false;
    _close_load_busy_level("PDF load failed");
}

void BrelvikApp::_close_load_busy_level(const QString& message) {
    if (_load_busy_level.is_open()) {
        _load_busy_level.end(message);
    } else {
        // The level belongs to whoever opened it; the load only puts its own text and bar away.
        progress_bar->hide();
        _show_status(message);
    }
}

void BrelvikApp::_render_base_preview_deferred() {
    if (!current_extractor) return;
    QString path = file_path_label->text();
    if (!QFileInfo(path).isFile()) path = current_extractor->doc->path();
    if (!QFileInfo(path).isFile()) {
        _on_base_preview_render_failed("PDF path not found for preview render");
        return;
    }
    // A preview of this same load still running is not started twice; one of a load that was
    // given up is left to finish on its own, with its result ignored and its file unwritten.
    if (_base_preview_worker && _base_preview_worker->isRunning() && _preview_wanted &&
        _preview_wanted->load())
        return;

    _show_status(QString::fromUtf8("Rendering Base Preview…"));
    const int dpi = _bulk_load_in_progress ? 72 : 150;
    _preview_wanted = std::make_shared<std::atomic<bool>>(true);
    auto* worker = new BasePreviewRenderWorker(path, dpi, _preview_wanted);
    _base_preview_worker = worker;
    const int generation = _load_generation;
    connect(worker, &BasePreviewRenderWorker::finished, this, [this, generation](const QString& out) {
        if (generation == _load_generation) _on_base_preview_rendered(out);
    });
    connect(worker, &BasePreviewRenderWorker::error, this, [this, generation](const QString& message) {
        if (generation == _load_generation) _on_base_preview_render_failed(message);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void BrelvikApp::_on_base_preview_rendered(const QString& path) {
    if (QFileInfo(path).isFile()) {
        try {
            const QPixmap pixmap(path);
            if (pixmap.isNull()) throw std::runtime_error("cannot read " + path.toStdString());
            preview_label->setPixmap(pixmap);
            staging_tab->set_source_preview(path);
        } catch (const std::exception& e) {
            console_line(std::string("[Preview] Failed to apply base preview: ") + e.what());
        }
    }
    _bulk_load_in_progress = false;
    _load_running = false;
    _show_status("Ready");
    _close_load_busy_level("Ready");
    _continue_project_open();
}

void BrelvikApp::_on_base_preview_render_failed(const QString& message) {
    console_line("[Preview] Base render failed: " + message.toStdString());
    _bulk_load_in_progress = false;
    _load_running = false;
    if (_load_busy_level.is_open()) _load_busy_level.end("Ready");
    progress_bar->hide();
    _show_status("Base preview failed: " + message);
    _continue_project_open();
}

// A failed base preview still completes the open, so both endings continue here.
void BrelvikApp::_continue_project_open() {
    const int generation = _load_generation;
    if (_pending_open_asset_idx) {
        const int index = *std::exchange(_pending_open_asset_idx, std::nullopt);
        QTimer::singleShot(50, this, [this, generation, index] {
            if (generation == _load_generation) _finish_initial_project_open(index);
        });
    }
    if (_just_started_project) QTimer::singleShot(0, this, &BrelvikApp::_finish_project_open_tab_switch);
}

void BrelvikApp::_finish_project_open_tab_switch() {
    _just_started_project = false;
    if (main_tabs->currentIndex() != 1) main_tabs->setCurrentIndex(1);
}

void BrelvikApp::_finish_initial_project_open(int index) {
    if (index < 0 || index >= static_cast<int>(project_assets->size())) return;
    QElapsedTimer step;
    step.start();
    _apply_mask_designer_asset_context(index, false);
    console_tagged("OpenFlow", "finish: asset context " + seconds_of(step));

    step.restart();
    Json& asset = (*project_assets)[static_cast<size_t>(index)];
    const Json groups =
        _normalize_shader_groups(asset.contains("shader_groups") ? asset["shader_groups"] : Json::array());
    asset["shader_groups"] = groups;
    bool any_layer = false;
    for (const Json& g : groups)
        if (g.is_object() && g.contains("layers") && g["layers"].is_array() && !g["layers"].empty())
            any_layer = true;
    if (any_layer && current_extractor) update_group_preview(false);
    console_tagged("OpenFlow", "finish: group preview " + seconds_of(step));

    step.restart();
    refresh_3d_product_preview();
    console_tagged("OpenFlow", "finish: product preview " + seconds_of(step));
}

void BrelvikApp::_deferred_pdf_loaded_extras() {
    if (!current_extractor) return;
    try {
        QElapsedTimer step;
        step.start();
        const int guides = _apply_bk_cut_snap_rects();
        console_tagged("OpenFlow",
                       "BK_CUT snap rects: " + seconds_of(step) + " (" + std::to_string(guides) + " guides)");
        source_tabs->setCurrentIndex(0);
        _rebuild_element_tree();
        _apply_bridge_clip_corrections();
    } catch (const std::exception& e) {
        console_line(std::string("[Load] Deferred extras failed: ") + e.what());
    }
}

void BrelvikApp::_apply_bridge_clip_corrections() {
    const QFileInfo artwork(file_path_label->text());
    if (!artwork.isFile()) return;
    const QString manifest_path = bridge_manifest_path(artwork.absoluteFilePath());
    if (!QFileInfo::exists(manifest_path)) return;
    try {
        const BridgeManifest manifest(manifest_path);
        console_tagged("Bridge", "Manifest loaded: " + std::to_string(manifest.layer_count) + " layers");
        if (color_extractor) {
            {
                // An export may be reading the same records on its own thread.
                auto lock = color_extractor->doc->lock();
                color_extractor->apply_manifest_clip_bounds(manifest);
            }
            _rebuild_element_tree();
            _show_status(
                QString::fromUtf8("✦ Illustrator Bridge: clipping corrections applied from manifest"));
        }
    } catch (const std::exception& e) {
        console_tagged("Bridge", std::string("Failed to apply clip corrections: ") + e.what());
    }
}

bool BrelvikApp::_is_open_document(const QString& path) const {
    if (!current_extractor || path.isEmpty()) return false;
    const QFileInfo open(current_extractor->file_path), asked(path);
    const QString a = open.canonicalFilePath(), b = asked.canonicalFilePath();
    if (!a.isEmpty() && !b.isEmpty()) return a == b;
    return QDir::cleanPath(open.absoluteFilePath()) == QDir::cleanPath(asked.absoluteFilePath());
}

void BrelvikApp::_abandon_document_load() {
    ++_load_generation;
    _load_running = false;
    if (_preview_wanted) _preview_wanted->store(false);
    _load_busy_level.end();
}

}  // namespace brelvik
