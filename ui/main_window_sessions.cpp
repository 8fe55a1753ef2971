// Session files and the recent-sessions list. The File menu's actions are in place; saving and
// opening sessions arrive with the sessions themselves, so for now they do nothing.
#include "ui/main_window.h"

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

}  // namespace brelvik
