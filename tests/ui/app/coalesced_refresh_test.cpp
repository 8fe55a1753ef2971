/*
 * Tests that CoalescedRefresh folds requests made before a run into that run, and requests made
 * during a run into one more after it. A request runs nothing by itself, so the tests drive the
 * refresh by pumping the event loop.
 */
#include "ui/app/coalesced_refresh.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace brelvik;

namespace {

void pump() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace

TEST(CoalescedRefresh, RequestsBeforeTheRunJoinIt) {
    int runs = 0;
    CoalescedRefresh refresh([&] { ++runs; });
    for (int i = 0; i < 5; ++i) refresh.request();
    EXPECT_EQ(runs, 0) << "on a timer, not at once";
    EXPECT_TRUE(refresh.pending());
    pump();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(refresh.pending());
    pump();
    EXPECT_EQ(runs, 1);
}

TEST(CoalescedRefresh, RequestsDuringARunPumpingEventsRunOnceAfterIt) {
    int depth = 0, deepest = 0, runs = 0;
    CoalescedRefresh* self = nullptr;
    CoalescedRefresh refresh([&] {
        ++runs;
        deepest = std::max(deepest, ++depth);
        // Only the first run asks again; if each did, the runs would never settle at 2.
        if (runs == 1) {
            // Moves of a drag arrive while the preview pumps events, each asking again.
            for (int i = 0; i < 3; ++i) QTimer::singleShot(0, [&] { self->request(); });
            pump();
            EXPECT_TRUE(self->running());
        }
        --depth;
    });
    // Set after construction, because the callback needs the object that it is passed to, and
    // before the first request.
    self = &refresh;
    refresh.request();
    pump();
    EXPECT_EQ(deepest, 1) << "never a run inside a run";
    EXPECT_EQ(runs, 2) << "the requests made meanwhile give one more run";
    EXPECT_FALSE(refresh.running());
    EXPECT_EQ(refresh.runs(), 2);
}
