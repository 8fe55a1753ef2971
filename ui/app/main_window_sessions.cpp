// Session files: New, Save, Save As and Open of the File menu, the restore chain that follows the
// artwork load, the reset of the workspace, and the recent-sessions submenu.
#include "core/base/app_version.h"
#include "core/base/console.h"
#include "core/base/json_io.h"
#include "core/base/project_context.h"
#include "core/mask/box_unwrap.h"
#include "core/mask/shader_group.h"
#include "core/session/session_file.h"
#include "ui/app/document_loader.h"
#include "ui/app/main_window.h"
#include "ui/app/project_model.h"
#include "ui/canvas/interactive_label.h"
#include "ui/gl/thumbnail_mesh.h"
#include "ui/mask_designer/group_tree_records.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/project/project_page.h"
#include "ui/project/project_page_style.h"
#include "ui/staging/staging_tab.h"
#include "ui/studio/shader_studio.h"
#include "ui/widgets/dialogs.h"

#include <QAction>
#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <utility>

namespace brelvik {
namespace {

// Also a marker: the reset writes this text into the file label, and _prepare_session_payload
// compares against it to see that no artwork is open.
constexpr const char* NO_FILE_LOADED = "No file loaded";

// Makes the path absolute and removes "." and ".." parts, so "a/../b" and "b" in one folder give
// the same string. Links are not resolved.
QString normalised_path(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

QString ellipsis() { return QString::fromUtf8("…"); }

QString text(const std::string& s) { return QString::fromStdString(s); }

// The padding is a style sheet value such as "6px 18px" and takes the place of %1.
QString session_box_style_sheet(const char* padding) {
    return QString(
               "QMessageBox { background-color: #1A1A1A; }\n"
               "QLabel { color: #EEE; font-size: 13px; }\n"
               "QPushButton { background-color: #00A3FF; color: white; font-weight: bold; "
               "padding: %1; border-radius: 4px; border: none; }\n"
               "QPushButton:hover { background-color: #33B5FF; }")
        .arg(QString::fromLatin1(padding));
}

}  // namespace

// --- Saving

SessionPayload BrelvikApp::_prepare_session_payload() {
    // Brings the product records up to date from the widgets, then describes the session around
    // them. The payload points at the live product list instead of copying it, so it must be
    // written before the products change or go away.
    ShaderStudioWidget* studio = ui_.shader_studio;
    // The studio holds edits of its own. They must be in the product records before these are
    // handed to the writer, or the file would lack the latest materials and layer order.
    studio->flush_materials_to_project_assets();
    studio->_sync_layers_order_across_assets();

    MaskDesignerPage* md = ui_.mask_designer_page;
    const int active = md->active_asset_combo->currentIndex();
    // The canvas and the group tree show one product at a time, so only the active one is
    // refreshed from them. The others are saved with the values their records already hold.
    if (products_->valid_index(active)) {
        _sync_groups_to_active_asset();
        const InteractiveLabel* canvas = md->preview_label;
        Json& asset = products_->at(active);
        // The rectangle on the canvas goes first, then the global one. With neither, an explicit
        // null replaces a ROI the record may still hold from before.
        if (const std::optional<QRectF> roi =
                canvas->roi_rect ? canvas->roi_rect : to_qrect(state_.global_roi))
            asset["roi"] = norm_rect_to_json(*roi);
        else
            asset["roi"] = nullptr;
        Json rects = Json::array();
        for (const QRectF& r : canvas->multi_roi_rects) rects.push_back(norm_rect_to_json(r));
        asset["multi_roi_rects"] = std::move(rects);
        asset["multi_roi_mode"] = canvas->multi_roi_mode;
    }

    SessionPayload p;
    p.saved_at = local_iso_timestamp(std::chrono::system_clock::now()).toStdString();
    p.project_name = _project_name_text().trimmed().toStdString();
    p.project_base_dir = ui_.project_page->_proj_base_dir.toStdString();
    // When the label is empty or shows the marker text, the PROJECT page's path is used. This
    // keeps the reference of a session whose artwork file was not found at opening.
    const QString started = ui_.file_path_label->text();
    p.pdf_path =
        (!started.isEmpty() && started != NO_FILE_LOADED ? started : ui_.project_page->artwork_path())
            .toStdString();
    bool whole = false;
    // Text that is no whole number leaves the flag false and 1024 is saved: "2048" gives 2048,
    // while "2048 px" gives 1024.
    const int resolution = studio->res_combo->currentText().toInt(&whole);
    p.resolution = whole ? resolution : 1024;
    p.active_asset_index = active;
    p.global_roi = state_.global_roi;
    p.assets = &products_->products();
    return p;
}

bool BrelvikApp::_write_session_file(const QString& chosen) {
    const QString path = session_path_with_extension(chosen);
    try {
        // The payload is built inside the try block, so a failure while collecting is reported in
        // the same way as a failed write. The session path, the title and the recent list change
        // only after a success.
        write_session_file(path, _prepare_session_payload());
    } catch (const std::exception& e) {
        show_message(this, {QMessageBox::Critical,
                            "Save Error",
                            "Could not save session:\n" + QString::fromUtf8(e.what()),
                            false,
                            {}});
        return false;
    }
    // save_session passes this very field as `chosen`, by reference, so `chosen` already has the
    // new value after this assignment. The lines below use `path`, which is a string of its own.
    state_._session_file_path = normalised_path(path);
    _add_to_recent_sessions(state_._session_file_path);
    setWindowTitle(QString(JX_APP_DISPLAY_NAME) + QString::fromUtf8(" — ") + QFileInfo(path).fileName());
    _show_status("Session saved");
    console_tagged("Session", "Saved to " + path.toStdString());
    return true;
}

void BrelvikApp::save_session() {
    const QString& open = state_._session_file_path;
    // A session file that was moved or deleted since it was opened is not silently made again; the
    // user is asked for a place instead.
    if (!open.isEmpty() && QFileInfo(open).isFile())
        _write_session_file(open);
    else
        save_session_as();
}

void BrelvikApp::save_session_as() {
    const QString start = QDir(_session_default_dir())
                              .filePath(_session_default_basename() + QString::fromLatin1(SESSION_EXTENSION));
    const QString path =
        choose_save_file(this, "Save Session As", start, QString::fromLatin1(SESSION_FILE_FILTER));
    // An empty path means the dialog was cancelled, and the session stays as it was.
    if (path.isEmpty()) return;
    _write_session_file(path);
}

// Reads the session name back out of the window title: a title ending in " — box.v2.ext" gives
// "box.v2", as only the last suffix is cut. A title without a separator gives an empty string.
QString BrelvikApp::_session_name_from_title() const {
    const QString title = windowTitle();
    qsizetype at = title.indexOf(QString::fromUtf8(" — "));
    // Both separators are three characters long, a space, a dash and a space; the long dash is a
    // single UTF-16 unit.
    qsizetype skip = 3;
    if (at < 0) {
        at = title.indexOf(" - ");
        skip = 3;
    }
    if (at < 0) return {};
    return QFileInfo(title.mid(at + skip).trimmed()).completeBaseName();
}

QString BrelvikApp::_session_default_basename() const {
    // The open session's name goes first, then the one in the title, then the project's name;
    // "session" is left for a workspace that has none of them.
    if (!state_._session_file_path.isEmpty()) return QFileInfo(state_._session_file_path).completeBaseName();
    if (const QString from_title = _session_name_from_title(); !from_title.isEmpty()) return from_title;
    if (const QString name = _project_name_text().trimmed(); !name.isEmpty()) return name;
    return "session";
}

QString BrelvikApp::_session_default_dir() const {
    // The folder of the open session goes before the project's base folder, so Save As starts
    // beside the current file. Open does the reverse and prefers the base folder.
    if (!state_._session_file_path.isEmpty()) return QFileInfo(state_._session_file_path).absolutePath();
    if (!ui_.project_page->_proj_base_dir.isEmpty()) return ui_.project_page->_proj_base_dir;
    return default_projects_base_dir();
}

// --- Opening

void BrelvikApp::load_session() {
    const QString dir = ui_.project_page->_proj_base_dir.isEmpty() ? _session_default_dir()
                                                                   : ui_.project_page->_proj_base_dir;
    const QString path =
        choose_open_file(this, "Load Session", dir, QString::fromLatin1(SESSION_FILE_FILTER));
    if (!path.isEmpty() && QFileInfo::exists(path)) _load_session_from_path(path);
}

// Opens a session in two parts. This part restores fields, products and the group tree at once. If
// the artwork exists, load_pdf follows and the rest is done by the restore chain; if not, the
// session is finished here without it.
void BrelvikApp::_load_session_from_path(const QString& path) {
    RestoredSession session;
    try {
        // The whole file is read and checked before anything is reset, so one that cannot be read
        // leaves the current workspace untouched.
        session = restore_session(read_session_json(path));
    } catch (const std::exception& e) {
        show_message(this, {QMessageBox::Critical,
                            "Load Error",
                            "Cannot read session file:\n" + QString::fromUtf8(e.what()),
                            false,
                            {}});
        return;
    }
    console_tagged("Session", "Loading from " + path.toStdString() + " (v" + session.version.value_or("?") +
                                  " saved " + session.saved_at.value_or("?") + ")");
    for (const std::string& note : session.notes) console_line(note);

    try {
        // A failed reset is only logged and the load goes on, since the values set below replace
        // much of the old state anyway.
        _reset_workspace_for_new_session();
    } catch (const std::exception& e) {
        console_tagged("Session", std::string("Pre-load reset failed: ") + e.what());
    }

    const QString session_path = normalised_path(path);
    const QString file_name = QFileInfo(path).fileName();
    // Both values must be set after the reset, because the reset clears them.
    state_._pending_session_load_dialog_path = session_path;
    state_._shader_studio_force_reload = true;
    BusyLevel level(busy_, "Loading session: " + file_name + ellipsis());

    ProjectPage* page = ui_.project_page;
    // Empty values in the session are skipped, so the defaults put in place by the reset stay.
    if (!session.project_name.empty()) page->_proj_name_edit->setText(text(session.project_name));
    if (!session.project_base_dir.empty()) {
        page->_proj_base_dir = text(session.project_base_dir);
        page->_proj_base_lbl->setText(page->_proj_base_dir);
        page->_update_path_preview(page->_proj_name_edit->text());
    }
    if (session.resolution) {
        QComboBox* res = ui_.shader_studio->res_combo;
        // A resolution that the list does not offer gives -1, and the current choice is kept.
        if (const int i = res->findText(QString::number(*session.resolution)); i >= 0)
            res->setCurrentIndex(i);
    }
    // The ROI, the products and the pending index must all be in place before
    // _refresh_project_tab_ui runs, as it fills the lists and the canvas from them.
    state_.global_roi = session.global_roi;
    // The records are moved out, so session.assets must not be read after this. An empty list
    // needs no call, because the reset has already cleared the products.
    if (!session.assets.empty()) products_->reset(std::move(session.assets));
    state_._session_pending_active_idx = session.active_asset_index;

    const QString pdf = text(session.pdf_path);
    const bool loadable = !pdf.isEmpty() && QFileInfo(pdf).isFile();
    if (loadable) {
        _set_shader_studio_progress(
            10, QString::fromUtf8("Loading session — PDF: ") + QFileInfo(pdf).fileName() + ellipsis());
        _refresh_project_tab_ui(pdf);
    } else {
        if (!pdf.isEmpty())
            show_message(this,
                         {QMessageBox::Warning,
                          "Source File Missing",
                          QString::fromUtf8("⚠️ The session references a file that no longer exists:\n") +
                              pdf + "\n\nPlease manually reload the AI/PDF source.",
                          false,
                          {}});
        _refresh_project_tab_ui(pdf);
    }

    state_._session_file_path = session_path;
    _add_to_recent_sessions(session_path);
    setWindowTitle(QString(JX_APP_DISPLAY_NAME) + QString::fromUtf8(" — ") + file_name);

    if (loadable) {
        // The tab is changed before the load starts, and `level` is given away in the next call,
        // so nothing here may use it afterwards.
        ui_.main_tabs->setCurrentIndex(0);
        load_pdf(pdf, std::move(level));  // the load closes the level once its base preview is done
        return;
    }
    // No artwork load follows, so the steps that _end_session_load_ui would take are taken here.
    // The exchange hands over the path and clears the field at once, which leaves no pending
    // session behind.
    const QString shown = std::exchange(state_._pending_session_load_dialog_path, QString());
    state_._shader_studio_force_reload = false;
    state_._session_pending_active_idx.reset();
    level.end();
    busy_->reset();
    busy_->end("Session loaded: " + QFileInfo(shown).fileName());
    _show_session_loaded_dialog(shown);
    ui_.main_tabs->setCurrentIndex(0);
}

// Fills the PROJECT tab and the mask designer from the product list. It can run before the artwork
// is open, or without any, and then restores the ROI, the group rows and the lists but no painted
// mask, which needs the extractor.
void BrelvikApp::_refresh_project_tab_ui(const QString& pdf_path) {
    ProjectPage* page = ui_.project_page;
    if (!pdf_path.isEmpty()) {
        const QFileInfo info(pdf_path);
        // The path stays the artwork's also when the file is missing, so that a later save keeps it.
        page->_pdf_path_lbl->setToolTip(pdf_path);
        if (info.isFile()) {
            page->_pdf_path_lbl->setText(info.fileName());
            page->_pdf_path_lbl->setStyleSheet("color:#CCC; font-size:11px; border:none;");
            // Not tied to the load's generation: the artwork load starts right after this.
            QTimer::singleShot(0, page, [page, pdf_path] { page->_load_pdf_thumbnail_deferred(pdf_path); });
        } else {
            page->_pdf_path_lbl->setText(QString::fromUtf8("⚠️ File not found: ") + info.fileName());
            page->_pdf_path_lbl->setStyleSheet("color: #E87040; font-size: 11px; border: none;");
        }
    }

    {
        // Clearing and filling would otherwise run the selection slot for rows that are still
        // changing. It is called once by hand below, when the list is complete.
        const QSignalBlocker quiet(page->asset_list_widget);
        page->asset_list_widget->clear();
        for (int i = 0; i < products_->size(); ++i) page->add_product_row(i);
        if (page->asset_list_widget->count() > 0) page->asset_list_widget->setCurrentRow(0);
    }
    if (page->asset_list_widget->count() > 0) page->_on_asset_selected();

    // Without a pending index the first product is meant. An index outside the list skips the
    // canvas and the tree, as each of these steps tests it again.
    const int pending = state_._session_pending_active_idx.value_or(0);
    MaskDesignerPage* md = ui_.mask_designer_page;
    {
        // Signals are held back so that filling the box is not taken for a change of product by
        // the user.
        const QSignalBlocker quiet(md->active_asset_combo);
        md->active_asset_combo->clear();
        for (const Json& asset : products_->products())
            md->active_asset_combo->addItem(QString::fromUtf8("📦 ") + text(value_or(asset, "name", "?")));
        if (products_->valid_index(pending)) md->active_asset_combo->setCurrentIndex(pending);
    }
    if (products_->valid_index(pending)) {
        _apply_roi_for_asset_index(pending);
        _restore_session_canvas_state(pending);
    }

    // A failure here is only logged, so the group tree below is still restored.
    try {
        ui_.shader_studio->set_project_assets(project_assets());
        ui_.staging_tab->set_project_assets(project_assets(), false);
    } catch (const std::exception& e) {
        console_tagged("Session", std::string("Product lists not handed on: ") + e.what());
    }

    if (products_->valid_index(pending)) _restore_session_group_tree(pending);
}

void BrelvikApp::_restore_session_canvas_state(int index) {
    InteractiveLabel* canvas = ui_.mask_designer_page->preview_label;
    const Json& asset = products_->at(index);
    // The global ROI goes before the one stored with the product; when both are absent, the canvas
    // gets none.
    std::optional<QRectF> roi = to_qrect(state_.global_roi);
    if (!roi)
        if (const Json* r = find_key(asset, "roi")) roi = norm_rect_from_json(*r);
    canvas->set_roi_rect(roi);
    const Json* rects = find_key(asset, "multi_roi_rects");
    // A record without faces gives an empty list, so those of the product shown before do not stay
    // on the canvas.
    canvas->multi_roi_rects = rects ? norm_rects_from_json(*rects) : std::vector<QRectF>();
    const Json* mode = find_key(asset, "multi_roi_mode");
    // A missing value, or one that is no boolean, counts as off.
    const bool box_unwrap = mode && mode->is_boolean() && mode->get<bool>();
    {
        const QSignalBlocker quiet(ui_.mask_designer_page->btn_multi_roi);
        ui_.mask_designer_page->btn_multi_roi->setChecked(box_unwrap);
    }
    if (box_unwrap) {
        // As the mode's button does: editing on, the single-ROI button off.
        const QSignalBlocker quiet(ui_.mask_designer_page->btn_roi_mode);
        // The button's slot would turn ROI editing off again on being unchecked, so its signals
        // are blocked and editing is turned on directly.
        ui_.mask_designer_page->btn_roi_mode->setChecked(false);
        canvas->set_roi_mode(true);
    }
    canvas->set_multi_roi_mode(box_unwrap);
    // The old index pointed into the list that was just replaced; -1 means that no face is active.
    canvas->active_roi_index = -1;
    canvas->update();
}

void BrelvikApp::_restore_session_group_tree(int index) {
    const Json* stored = find_key(products_->at(index), "shader_groups");
    const Json groups = _normalize_shader_groups(stored ? *stored : Json());
    // Without groups the tree keeps the rows it has, and no painted mask is loaded.
    if (groups.empty()) return;
    QTreeWidget* tree = ui_.mask_designer_page->group_list;
    {
        // Clearing and selecting rows must not run the group change, which would store the paint
        // on the canvas for a row that is being replaced. The mask is therefore loaded by hand
        // once the tree is ready.
        const QSignalBlocker quiet(tree);
        tree->clear();
        for (const Json& group : groups) {
            auto* row = new QTreeWidgetItem(QStringList(text(value_or(group, "name", ""))));
            set_tree_item_record(row, group);
            if (const Json* layers = find_key(group, "layers"); layers && layers->is_array())
                for (const Json& entry : *layers) {
                    // The parent row owns its children, and the tree takes over the row with
                    // addTopLevelItem, so nothing here is deleted by hand.
                    auto* child = new QTreeWidgetItem(row);
                    child->setText(0, QString::fromUtf8("• ") + text(value_or(entry, "name", "")));
                    child->setForeground(0, QBrush(QColor("#AAA")));
                    set_tree_item_record(child, entry);
                }
            tree->addTopLevelItem(row);
            // Must come after the row was added: an item outside a tree has no view, and expanding
            // it does nothing.
            row->setExpanded(true);
        }
        tree->setCurrentItem(tree->topLevelItem(0));
    }
    _load_painted_mask_after_tree_rebuild();
}

// --- The restore chain after the artwork load

void BrelvikApp::_complete_session_restore_after_pdf(int index) {
    // Without an open document there is nothing to restore onto, but the bulk flag and the
    // session's busy display still have to be ended.
    if (!current_extractor()) {
        busy_->set_bulk_load_in_progress(false);
        _end_session_load_ui();
        return;
    }
    try {
        _set_shader_studio_progress(30, QString::fromUtf8("Restoring session — Shader Studio…"));
        _bootstrap_shader_studio_for_asset(index, true);
        _set_shader_studio_progress(85, QString::fromUtf8("Restoring session — mask previews…"));
        // The mask step is queued and ends the restore itself. Until then the bulk flag stays set.
        // If the studio step throws, nothing is queued, so the handler below ends the restore in
        // its place.
        loader_->later(10, [this, index] { _finish_session_mask_and_thumb(index); });
    } catch (const std::exception& e) {
        console_tagged("Session", std::string("Shader restore failed: ") + e.what());
        busy_->set_bulk_load_in_progress(false);
        _end_session_load_ui();
    }
}

void BrelvikApp::_finish_session_mask_and_thumb(int index) {
    try {
        // A failed mask preview is only logged: the session still counts as loaded, and the two
        // closing calls below run in either case.
        _on_mask_designer_asset_changed(index);
    } catch (const std::exception& e) {
        console_tagged("Session", std::string("Mask preview restore: ") + e.what());
    }
    busy_->set_bulk_load_in_progress(false);
    _end_session_load_ui();
}

void BrelvikApp::_end_session_load_ui() {
    // The path doubles as the sign that a session load is waiting for its closing message. When it
    // is empty, as after a first call, this does nothing, so the message is not shown twice.
    if (state_._session_dialog_path.isEmpty()) return;
    const QString path = std::exchange(state_._session_dialog_path, QString());
    state_._session_pending_active_idx.reset();
    busy_->reset();
    busy_->end("Session loaded: " + QFileInfo(path).fileName());
    // The field is already cleared, so the queued call carries its own copy of the path.
    loader_->later(150, [this, path] { _show_session_loaded_dialog(path); });
}

// Only builds the box, without showing it. The caller owns it and must let it go before the
// window, which is its parent, does.
std::unique_ptr<QMessageBox> BrelvikApp::_make_session_loaded_dialog(const QString& session_path) {
    auto box = std::make_unique<QMessageBox>(this);
    box->setWindowTitle("Session Loaded");
    box->setIcon(QMessageBox::Information);
    box->setText("Session loaded successfully.\n\nFile: " + QFileInfo(session_path).fileName() +
                 "\n3D products: " + QString::number(products_->size()));
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    box->setStyleSheet(session_box_style_sheet("6px 18px"));
    return box;
}

void BrelvikApp::_show_session_loaded_dialog(const QString& session_path) {
    const std::unique_ptr<QMessageBox> box = _make_session_loaded_dialog(session_path);
    exec_dialog(*box);
}

// --- New session and the reset

std::unique_ptr<QMessageBox> BrelvikApp::_make_new_session_question() {
    auto box = std::make_unique<QMessageBox>(this);
    box->setWindowTitle("New Session");
    box->setIcon(QMessageBox::Question);
    box->setText(
        "Start a new empty session?\n\nUnsaved work in the current project will be lost unless you "
        "saved it first.");
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // No is the default, so pressing Enter by habit does not discard the workspace.
    box->setDefaultButton(QMessageBox::No);
    box->setStyleSheet(session_box_style_sheet("6px 14px"));
    return box;
}

void BrelvikApp::new_session() {
    // The question is asked only when there is something to lose, a product or an open document.
    // Any answer other than Yes leaves all as it was.
    if (products_->size() > 0 || current_extractor()) {
        const std::unique_ptr<QMessageBox> box = _make_new_session_question();
        if (exec_dialog(*box) != QMessageBox::Yes) return;
    }
    _reset_workspace_for_new_session();
}

// Used by New and also before a session is opened. Whatever a session brings along must therefore
// be set after this call. The products are cleared early, because the later steps hand the product
// list on to other pages and must hand on an empty one.
void BrelvikApp::_reset_workspace_for_new_session() {
    // 1. Window
    _abandon_document_load();
    // With no path here, the next Save asks for a file instead of writing over the session that
    // was open.
    state_._session_file_path.clear();
    setWindowTitle(JX_APP_DISPLAY_NAME);

    // 2. Documents and products
    MaskDesignerPage* md = ui_.mask_designer_page;
    {
        // The tree's rows belong to the old workspace: its group change must not store their paint.
        const QSignalBlocker quiet(md->group_list);
        md->group_list->clear();
    }
    // With the tree's signals held back no group change takes the paint off the canvas, so it is
    // dropped by hand.
    _drop_paint_layer();
    products_->clear();
    loader_->clear_analysers();
    ui_.file_path_label->setText(NO_FILE_LOADED);
    state_.preview_cache.clear();
    state_.global_roi.reset();
    state_._last_active_asset_idx = -1;
    _THUMB_OBJ_PARSE_CACHE.clear();
    // The load flags and pending paths are cleared as one set. One left over would make a later
    // artwork load act as part of a session that is no longer being opened.
    state_._shader_studio_force_reload = false;
    state_._last_shader_tab_hash.reset();
    busy_->set_bulk_load_in_progress(false);
    state_._visited_mask_designer = false;
    state_._session_dialog_path.clear();
    state_._pending_open_asset_idx.reset();
    state_._pending_session_load_dialog_path.clear();
    state_._session_pending_active_idx.reset();

    // 3. Busy state
    _reset_busy_state();

    // 4. PROJECT tab
    ProjectPage* page = ui_.project_page;
    page->_proj_name_edit->clear();
    page->_proj_base_dir = default_projects_base_dir();
    page->_proj_base_lbl->setText(page->_proj_base_dir);
    // Comes last of these, because the preview depends on both the name and the base folder, and
    // the folder changed only after the name was cleared.
    page->_update_path_preview(page->_proj_name_edit->text());
    page->_pdf_path_lbl->setText("No file selected");
    page->_pdf_path_lbl->setStyleSheet("color: #555; font-size: 11px; border:none; font-style:italic;");
    // _refresh_project_tab_ui keeps the full artwork path in this tool tip, so changing the
    // visible text alone would leave the old path behind.
    page->_pdf_path_lbl->setToolTip(QString());
    page->_pdf_preview_lbl->clear();
    page->_pdf_preview_lbl->setText("No Preview");
    page->_pdf_preview_lbl->setStyleSheet(
        "border: 1px dashed #333; background-color: #1A1A1A; border-radius: 4px;");
    {
        const QSignalBlocker quiet(page->asset_list_widget);
        page->asset_list_widget->clear();
    }
    page->_obj_panel->hide();

    // 5. Mask designer
    {
        const QSignalBlocker quiet(md->active_asset_combo);
        md->active_asset_combo->clear();
    }
    for (InteractiveLabel* canvas : {md->preview_label, md->group_preview_label}) {
        canvas->setPixmap(QPixmap());
        canvas->clear_undo();
        canvas->clear_paint_undo();
    }
    InteractiveLabel* canvas = md->preview_label;
    canvas->set_roi_rect(std::nullopt);
    canvas->clear_all_shapes();
    canvas->clear_undo();  // the clearing above is no step to undo into
    canvas->multi_roi_rects.clear();
    canvas->set_multi_roi_mode(false);
    canvas->active_roi_index = -1;
    canvas->update();
    {
        // The button's slot would show a message about the mode being disabled and set the modes
        // again, though the canvas has already been reset.
        const QSignalBlocker quiet(md->btn_multi_roi);
        md->btn_multi_roi->setChecked(false);
    }

    // 6. PREVIEW PROJECTION
    StagingWidget* staging = ui_.staging_tab;
    // An error on this page is only logged, so the studio is still cleared and the PROJECT tab
    // still shown.
    try {
        staging->set_project_assets(project_assets(), false);
        {
            const QSignalBlocker quiet(staging->combo_proj_type);
            staging->combo_proj_type->setCurrentText("Planar");
        }
        // With the box's signals blocked, its change handler does not run, so the controls for the
        // planar type are shown by this direct call.
        staging->_apply_projection_type_ui_visibility("Planar");
        staging->reset_projection_logic();
        const QSignalBlocker quiet(staging->preview_layer_combo);
        staging->preview_layer_combo->clear();
        staging->preview_layer_combo->addItem(QString::fromUtf8("⧆ All layers (combined)"));
    } catch (const std::exception& e) {
        console_tagged("Reset", std::string("staging_tab projection reset failed: ") + e.what());
    }

    // 7. Shader studio
    ui_.shader_studio->clear_for_new_session();

    // 8. PROJECT tab shown
    ui_.main_tabs->setCurrentIndex(0);
    _show_status(QString::fromUtf8("New session — open a project from the Project tab."));
}

Json BrelvikApp::_normalize_shader_groups(const Json& groups) const {
    return normalize_shader_groups(groups);
}

// --- Recent sessions

QString BrelvikApp::_recent_sessions_path() const { return recent_sessions_path(); }

QStringList BrelvikApp::_get_recent_sessions() const { return read_recent_sessions(_recent_sessions_path()); }

void BrelvikApp::_add_to_recent_sessions(const QString& path) {
    // The list is only a convenience: a failure to write it is logged and does not turn a finished
    // save or load into a failed one.
    try {
        write_recent_sessions(_recent_sessions_path(), recent_sessions_with(_get_recent_sessions(), path));
    } catch (const std::exception& e) {
        console_tagged("Session", std::string("Could not save recents: ") + e.what());
    }
}

void BrelvikApp::_build_recent_menu(QMenu* menu) {
    menu->clear();
    // Menus do not show the tool tips of their actions unless asked to. Here the tip carries the
    // full path, which tells apart two sessions of the same file name in different folders.
    menu->setToolTipsVisible(true);
    const QStringList entries = _get_recent_sessions();
    if (entries.isEmpty()) {
        // A disabled line stands in for the empty list, and the early return leaves out the clear
        // action, which would have nothing to do.
        menu->addAction("(No recent sessions)")->setEnabled(false);
        return;
    }
    for (const QString& path : entries) {
        QAction* a = menu->addAction("  " + QFileInfo(path).fileName());
        a->setToolTip(path);
        a->setStatusTip(path);
        // The path is captured by value, since the list it comes from is gone by the time the
        // action is chosen.
        connect(a, &QAction::triggered, this, [this, path] { _load_session_from_path(path); });
    }
    menu->addSeparator();
    connect(menu->addAction(QString::fromUtf8("🗑  Clear Recent List")), &QAction::triggered, this,
            &BrelvikApp::_clear_recent_sessions);
}

void BrelvikApp::_clear_recent_sessions() {
    try {
        write_recent_sessions(_recent_sessions_path(), {});
    } catch (const std::exception&) {
    }
    // The menu is built from the file again and not simply emptied, so after a failed write it
    // still shows the entries that are really stored.
    _rebuild_recent_sessions_menu();
}

void BrelvikApp::_rebuild_recent_sessions_menu() { _build_recent_menu(ui_.recent_sessions_menu); }

}  // namespace brelvik
