/*
 * Turns bursts of requests into single runs: request() sets a flag and queues fire(), which loops
 * until a run ends with no new request.
 */
#include "ui/app/coalesced_refresh.h"

#include <QTimer>

namespace brelvik {

CoalescedRefresh::CoalescedRefresh(std::function<void()> run, QObject* parent)
    : QObject(parent), run_(std::move(run)) {}

void CoalescedRefresh::request() {
    if (pending_) return;
    pending_ = true;
    if (!running_) QTimer::singleShot(0, this, &CoalescedRefresh::fire);
}

void CoalescedRefresh::fire() {
    if (running_) return;  // the run under way repeats for the request
    running_ = true;
    // Clears running_ even when run_() throws, so later requests can still queue a run.
    struct Done {
        bool& running;
        ~Done() { running = false; }
    } done{running_};
    while (pending_) {
        // Cleared before the run, so a request made from inside run_() sets it again and the loop
        // goes round once more.
        pending_ = false;
        ++runs_;
        run_();
    }
}

}  // namespace brelvik
