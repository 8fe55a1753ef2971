// The window's side of the busy protocol (kept under the names its handlers use), and the debug log.
#include "core/base/console.h"
#include "core/base/debug_log.h"
#include "ui/app/main_window.h"

namespace brelvik {

// The handlers down to _bulk_load_in_progress keep no state of their own. They act on the one
// BusyController that busy() also hands out, so a level begun through either way can be ended
// through the other.
void BrelvikApp::_show_status(const QString& text) { busy_->show_status(text); }
void BrelvikApp::_begin_shader_studio_busy(const QString& message, bool marquee) {
    busy_->begin(message, marquee);
}
void BrelvikApp::_set_shader_studio_progress(int value, const QString& message) {
    busy_->set_progress(value, message);
}
void BrelvikApp::_end_shader_studio_busy(const QString& message) { busy_->end(message); }
void BrelvikApp::_release_all_wait_cursors() { busy_->release_all_wait_cursors(); }
void BrelvikApp::_set_preview_widgets_frozen(bool frozen) { busy_->set_frozen(frozen); }
void BrelvikApp::_maybe_process_events_during_load(int step) { busy_->maybe_process_events(step); }
void BrelvikApp::_reset_busy_state() { busy_->reset(); }
int BrelvikApp::_wait_cursor_depth() const { return busy_->depth(); }
bool BrelvikApp::_bulk_load_in_progress() const { return busy_->bulk_load_in_progress(); }

// Callers log from inside their own catch blocks, so a std::exception thrown by the log write must
// not leave this method; it ends as a console line.
void BrelvikApp::log_debug(const QString& message) {
    try {
        append_debug_log(debug_log_path(), message);
    } catch (const std::exception& e) {
        console_line(std::string("Logging failed: ") + e.what());
    }
}

}  // namespace brelvik
