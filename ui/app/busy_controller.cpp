/*
 * Counts open busy levels in depth_ and mirrors that count on the cursor, the canvases, the bar
 * and the status line. The first begin() pushes one override cursor and freezes the canvases, and
 * the end() that brings the depth back to 0 undoes both. BusyLevel pairs one begin() with one
 * end() and remembers the epoch it was opened in. reset() raises the epoch, which turns handles
 * from before it into no-ops.
 */
#include "ui/app/busy_controller.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <utility>

namespace brelvik {

BusyController::BusyController(QObject* parent) : QObject(parent) {}

void BusyController::attach(QProgressBar* bar, QLabel* status_line, std::function<QList<QWidget*>()> frozen) {
    bar_ = bar;
    status_ = status_line;
    frozen_ = std::move(frozen);
}

void BusyController::show_status(const QString& text) {
    if (status_) status_->setText(text);
    emit status_shown(text);
}

void BusyController::begin(const QString& message, bool marquee) {
    if (depth_ == 0) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        set_frozen(true);
    }
    ++depth_;
    show_status(message);
    if (bar_) {
        bar_->show();
        if (marquee) bar_->setRange(0, 0);
    }
    // Step 0 passes the modulo test, so opening a level processes events even during a bulk load.
    maybe_process_events(0);
}

void BusyController::set_progress(int value, const QString& message) {
    if (bar_) {
        // A real range also ends the marquee that begin() set with (0, 0).
        bar_->setRange(0, 100);
        bar_->show();
        bar_->setValue(std::clamp(value, 0, 100));
    }
    show_status(message);
    // During a bulk load both tests must pass: 40 is a multiple of 20 and of 4 and processes
    // events, while 5 passes here but stops at 5 % 4 = 1.
    if (value <= 5 || value >= 95 || value % 20 == 0) maybe_process_events(value);
}

void BusyController::end(const QString& message) {
    // Held at 0 for an end() without a begin(); a negative depth would make the next begin() skip
    // the cursor and the freeze.
    depth_ = std::max(0, depth_ - 1);
    if (bar_) {
        bar_->setRange(0, 100);
        bar_->setValue(0);
        bar_->hide();
    }
    if (depth_ == 0) {
        release_all_wait_cursors();
        set_frozen(false);
    }
    show_status(message);
}

void BusyController::release_all_wait_cursors() {
    // The override cursor stack belongs to a GUI application; with a plain core application, or
    // none, there is nothing to pop.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

void BusyController::set_frozen(bool frozen) {
    if (!frozen_) return;
    for (QWidget* canvas : frozen_())
        if (canvas) canvas->setUpdatesEnabled(!frozen);
}

void BusyController::maybe_process_events(int step) {
    // While a document loads only every fourth step repaints, so the load is not spent in repaints.
    if (!bulk_load_ || step % 4 == 0) QCoreApplication::processEvents();
}

void BusyController::reset() {
    ++epoch_;
    depth_ = 0;
    release_all_wait_cursors();
    set_frozen(false);
}

BusyLevel::BusyLevel(BusyController* busy, const QString& message, bool marquee) : busy_(busy) {
    busy->begin(message, marquee);
    epoch_ = busy->epoch();
}

BusyLevel::BusyLevel(BusyLevel&& other) noexcept
    : busy_(std::move(other.busy_)), epoch_(std::exchange(other.epoch_, 0)) {
    other.busy_.clear();
}

BusyLevel& BusyLevel::operator=(BusyLevel&& other) noexcept {
    if (this != &other) {
        // The level held so far is closed first, otherwise its begin() would stay without an
        // end().
        end();
        busy_ = std::move(other.busy_);
        epoch_ = std::exchange(other.epoch_, 0);
        other.busy_.clear();
    }
    return *this;
}

BusyLevel::~BusyLevel() { end(); }

// The controller's epoch starts at 1, so 0 marks a handle that holds no level; the QPointer turns
// null if the controller dies first.
bool BusyLevel::is_open() const { return busy_ && epoch_ != 0 && epoch_ == busy_->epoch(); }

void BusyLevel::end(const QString& message) {
    if (is_open()) busy_->end(message);
    busy_.clear();
    epoch_ = 0;
}

}  // namespace brelvik
