// Session files and the recent-sessions list. The File menu's actions are in place; saving and
// opening sessions arrive with the sessions themselves, so for now they do nothing.
#include "ui/app/main_window.h"

#include <QLabel>
#include <QMenu>

namespace brelvik {

void BrelvikApp::new_session() {}
void BrelvikApp::save_session() {}
void BrelvikApp::save_session_as() {}
void BrelvikApp::load_session() {}

void BrelvikApp::_rebuild_recent_sessions_menu() {
    recent_sessions_menu->clear();
    recent_sessions_menu->setEnabled(false);  // no recent sessions yet
}

// The document and busy parts of the reset; the PROJECT tab, the drawing state, the staging tab
// and the studio join it with the sessions.
void BrelvikApp::_reset_workspace_for_new_session() {
    _abandon_document_load();
    _session_file_path.clear();
    project_assets = std::make_shared<Json>(Json::array());
    current_extractor.reset();
    color_extractor.reset();
    file_path_label->setText("No file loaded");
    preview_cache.clear();
    global_roi.reset();
    _last_active_asset_idx = -1;
    _shader_studio_force_reload = false;
    _bulk_load_in_progress = false;
    _visited_mask_designer = false;
    _session_dialog_path.clear();
    _pending_open_asset_idx.reset();
    _pending_session_load_dialog_path.clear();
    _reset_busy_state();
}

// Older session files are normalised with the sessions; groups pass as they are until then.
Json BrelvikApp::_normalize_shader_groups(const Json& groups) const { return groups; }

void BrelvikApp::_complete_session_restore_after_pdf(int) {}
void BrelvikApp::_end_session_load_ui() {}

}  // namespace brelvik
