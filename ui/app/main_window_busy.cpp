// The busy protocol: nested levels with the wait cursor, frozen canvases, the bottom progress bar
// and the rule for processing pending events between steps; and the debug log.
#include "core/base/console.h"
#include "core/base/debug_log.h"
#include "ui/app/main_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <utility>

namespace brelvik {

BusyLevel::BusyLevel(BrelvikApp* window, const QString& message, bool marquee) : window_(window) {
    window->_begin_shader_studio_busy(message, marquee);
    epoch_ = window->_busy_epoch;
}

BusyLevel::BusyLevel(BusyLevel&& other) noexcept
    : window_(std::move(other.window_)), epoch_(std::exchange(other.epoch_, 0)) {
    other.window_.clear();
}

BusyLevel& BusyLevel::operator=(BusyLevel&& other) noexcept {
    if (this != &other) {
        end();
        window_ = std::move(other.window_);
        epoch_ = std::exchange(other.epoch_, 0);
        other.window_.clear();
    }
    return *this;
}

BusyLevel::~BusyLevel() { end(); }

bool BusyLevel::is_open() const { return window_ && epoch_ != 0 && epoch_ == window_->_busy_epoch; }

void BusyLevel::end(const QString& message) {
    if (is_open()) window_->_end_shader_studio_busy(message);
    window_.clear();
    epoch_ = 0;
}

void BrelvikApp::_show_status(const QString& text) {
    if (status_bar) status_bar->setText(text);
    emit status_shown(text);
}

void BrelvikApp::_begin_shader_studio_busy(const QString& message, bool marquee) {
    if (_wait_cursor_depth == 0) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        _set_preview_widgets_frozen(true);
    }
    ++_wait_cursor_depth;
    _show_status(message);
    if (progress_bar) {
        progress_bar->show();
        if (marquee) progress_bar->setRange(0, 0);
    }
    _maybe_process_events_during_load(0);
}

void BrelvikApp::_set_shader_studio_progress(int value, const QString& message) {
    if (progress_bar) {
        progress_bar->setRange(0, 100);
        progress_bar->show();
        progress_bar->setValue(std::clamp(value, 0, 100));
    }
    _show_status(message);
    if (value <= 5 || value >= 95 || value % 20 == 0) _maybe_process_events_during_load(value);
}

void BrelvikApp::_end_shader_studio_busy(const QString& message) {
    _wait_cursor_depth = std::max(0, _wait_cursor_depth - 1);
    if (progress_bar) {
        progress_bar->setRange(0, 100);
        progress_bar->setValue(0);
        progress_bar->hide();
    }
    if (_wait_cursor_depth == 0) {
        _release_all_wait_cursors();
        _set_preview_widgets_frozen(false);
    }
    _show_status(message);
}

void BrelvikApp::_release_all_wait_cursors() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

void BrelvikApp::_set_preview_widgets_frozen(bool frozen) {
    for (QWidget* canvas : {static_cast<QWidget*>(preview_label), static_cast<QWidget*>(group_preview_label)})
        if (canvas) canvas->setUpdatesEnabled(!frozen);
}

void BrelvikApp::_maybe_process_events_during_load(int step) {
    // While a document loads only every fourth step repaints, so the load is not spent in repaints.
    if (!_bulk_load_in_progress || step % 4 == 0) QCoreApplication::processEvents();
}

void BrelvikApp::_reset_busy_state() {
    ++_busy_epoch;  // levels still held elsewhere no longer close anything
    _wait_cursor_depth = 0;
    _release_all_wait_cursors();
    _set_preview_widgets_frozen(false);
}

void BrelvikApp::log_debug(const QString& message) {
    try {
        append_debug_log(debug_log_path(), message);
    } catch (const std::exception& e) {
        console_line(std::string("Logging failed: ") + e.what());
    }
}

}  // namespace brelvik
