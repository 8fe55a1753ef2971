// Session files and the recent-sessions list. The File menu's actions are in place; saving and
// opening sessions arrive with the sessions themselves, so for now they do nothing.
#include "core/mask/shader_group.h"
#include "ui/app/document_loader.h"
#include "ui/app/main_window.h"
#include "ui/app/project_model.h"

#include <QLabel>
#include <QMenu>

namespace brelvik {

void BrelvikApp::new_session() {}
void BrelvikApp::save_session() {}
void BrelvikApp::save_session_as() {}
void BrelvikApp::load_session() {}

void BrelvikApp::_rebuild_recent_sessions_menu() {
    ui_.recent_sessions_menu->clear();
    ui_.recent_sessions_menu->setEnabled(false);  // no recent sessions yet
}

// The document and busy parts of the reset; the PROJECT tab, the drawing state, the staging tab
// and the studio join it with the sessions.
void BrelvikApp::_reset_workspace_for_new_session() {
    _abandon_document_load();
    state_._session_file_path.clear();
    products_->clear();
    loader_->clear_analysers();
    ui_.file_path_label->setText("No file loaded");
    state_.preview_cache.clear();
    state_.global_roi.reset();
    state_._last_active_asset_idx = -1;
    state_._shader_studio_force_reload = false;
    state_._last_shader_tab_hash.reset();
    busy_->set_bulk_load_in_progress(false);
    state_._visited_mask_designer = false;
    state_._session_dialog_path.clear();
    state_._pending_open_asset_idx.reset();
    state_._pending_session_load_dialog_path.clear();
    _drop_paint_layer();  // the painted mask belonged to a group of the old workspace
    _reset_busy_state();
}

Json BrelvikApp::_normalize_shader_groups(const Json& groups) const { return normalize_shader_groups(groups); }

void BrelvikApp::_complete_session_restore_after_pdf(int) {}
void BrelvikApp::_end_session_load_ui() {}

}  // namespace brelvik
