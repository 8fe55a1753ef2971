#include "core/base/task_pool.h"
#include "core/base/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace brelvik;
using namespace std::chrono_literals;

namespace {

// A gate the tests' tasks wait at until the test opens it.
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(m_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void pass() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Waits (a few seconds at most) until `done` holds; false when it never did.
template <typename F>
bool eventually(F done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

class TaskPool : public testing::Test {
protected:
    void TearDown() override { set_worker_threads(0); }
};

}  // namespace

TEST_F(TaskPool, ParallelForRunsEveryIndexOnce) {
    for (int threads : {1, 3, 8})
        for (int count : {0, 1, 2, 7, 1000}) {
            set_worker_threads(threads);
            std::vector<std::atomic<int>> hits(static_cast<size_t>(count));
            parallel_for(count, [&](int i) { hits[static_cast<size_t>(i)].fetch_add(1); });
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(hits[static_cast<size_t>(i)].load(), 1)
                    << threads << " threads, " << count << " at " << i;
        }
}

TEST_F(TaskPool, NestedLoopsFinishEvenWithEveryWorkerBusy) {
    // Two workers, each running an outer index that starts an inner loop: nobody is free to help,
    // so the callers must get through their inner loops themselves.
    set_worker_threads(2);
    std::atomic<int> inner{0};
    parallel_for(
        8, [&](int) { parallel_for(50, [&](int) { parallel_for(3, [&](int) { inner.fetch_add(1); }); }); });
    EXPECT_EQ(inner.load(), 8 * 50 * 3);

    // The same from a background task on a pool of one.
    set_worker_threads(1);
    std::atomic<int> in_task{0};
    run_in_background([&](const TaskControl&) {
        parallel_for(20, [&](int) { parallel_for(20, [&](int) { in_task.fetch_add(1); }); });
    }).wait();
    EXPECT_EQ(in_task.load(), 400);
}

TEST_F(TaskPool, FirstExceptionIsRethrownAndTheRestSkipped) {
    for (int threads : {1, 4}) {
        set_worker_threads(threads);
        std::atomic<int> calls{0};
        // Every index throws: each thread stops after its first, so at most one an index a thread.
        try {
            parallel_for(100000, [&](int i) {
                calls.fetch_add(1);
                throw std::runtime_error("index " + std::to_string(i));
            });
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("index ", 0), 0u);
        }
        EXPECT_GE(calls.load(), 1);
        EXPECT_LE(calls.load(), threads) << threads << " threads";
    }
}

TEST_F(TaskPool, BackgroundTaskReportsErrorProgressAndEnd) {
    std::vector<int> seen;
    std::mutex seen_lock;
    Gate gate;
    TaskHandle h = run_in_background(
        [&](const TaskControl& control) {
            control.set_progress(10);
            gate.pass();
            control.set_progress(90);
            throw std::runtime_error("disk full");
        },
        [&](int percent) {
            std::lock_guard lock(seen_lock);
            seen.push_back(percent);
        });
    ASSERT_TRUE(eventually([&] { return h.progress() == 10; }));
    EXPECT_FALSE(h.done());
    gate.open();
    EXPECT_THROW(h.wait(), std::runtime_error);
    EXPECT_TRUE(h.done());
    EXPECT_FALSE(h.cancelled());
    EXPECT_EQ(h.progress(), 90);
    EXPECT_EQ(seen, (std::vector<int>{10, 90}));

    const TaskHandle none;
    EXPECT_TRUE(none.done());
    EXPECT_EQ(none.progress(), -1);
    none.wait();
}

TEST_F(TaskPool, CancelStopsARunningLoopAndAQueuedTaskNeverStarts) {
    set_worker_threads(4);
    std::atomic<int> ran{0};
    TaskHandle loop_task = run_in_background([&](const TaskControl& control) {
        parallel_for(1000000, [&](int) {
            control.throw_if_cancelled();
            ran.fetch_add(1);
            std::this_thread::sleep_for(10us);
        });
    });
    ASSERT_TRUE(eventually([&] { return ran.load() > 0; }));
    loop_task.cancel();
    EXPECT_NO_THROW(loop_task.wait());  // cancelled is no failure
    EXPECT_TRUE(loop_task.cancelled());
    EXPECT_TRUE(loop_task.done());
    EXPECT_LT(ran.load(), 1000000);

    SerialQueue queue;
    Gate gate;
    bool second_ran = false;
    TaskHandle first = queue.submit([&](const TaskControl&) { gate.pass(); });
    TaskHandle second = queue.submit([&](const TaskControl&) { second_ran = true; });
    second.cancel();
    gate.open();
    first.wait();
    second.wait();
    EXPECT_FALSE(second_ran);
    EXPECT_TRUE(second.done());
}

TEST_F(TaskPool, SerialQueueRunsInOrderOneAtATime) {
    set_worker_threads(8);
    SerialQueue queue;
    std::mutex order_lock;
    std::vector<int> order;
    std::atomic<int> inside{0}, most{0};
    std::vector<TaskHandle> handles;
    for (int i = 0; i < 40; ++i)
        handles.push_back(queue.submit([&, i](const TaskControl&) {
            const int now = inside.fetch_add(1) + 1;
            most.store(std::max(most.load(), now));
            std::this_thread::sleep_for(200us);
            {
                std::lock_guard lock(order_lock);
                order.push_back(i);
            }
            inside.fetch_sub(1);
            if (i == 10) throw std::runtime_error("task 10 failed");  // the later ones still run
        }));
    // Waiting on the last one first: the earlier ones still run before it.
    handles.back().wait();
    EXPECT_THROW(handles[10].wait(), std::runtime_error);
    for (const TaskHandle& h : handles) EXPECT_TRUE(h.done());
    std::vector<int> expected(40);
    for (int i = 0; i < 40; ++i) expected[static_cast<size_t>(i)] = i;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(most.load(), 1);
}

TEST_F(TaskPool, WaitInsideATaskRunsTheAwaitedTaskWhenNoWorkerIsFree) {
    set_worker_threads(1);
    std::atomic<bool> inner_ran{false};
    TaskHandle outer = run_in_background([&](const TaskControl&) {
        // The one worker is this task: the inner one can only run on this thread.
        TaskHandle inner = run_in_background([&](const TaskControl&) { inner_ran.store(true); });
        inner.wait();
    });
    outer.wait();
    EXPECT_TRUE(inner_ran.load());
}

TEST_F(TaskPool, SetWorkerThreadsResizesThePool) {
    // Tasks that each hold a worker until `count` of them run at once: the most that ever ran
    // together is the pool's size.
    auto most_at_once = [](int count) {
        std::mutex m;
        std::condition_variable cv;
        int inside = 0, most = 0;
        std::vector<TaskHandle> handles;
        for (int i = 0; i < 3 * count; ++i)
            handles.push_back(run_in_background([&](const TaskControl&) {
                std::unique_lock lock(m);
                most = std::max(most, ++inside);
                cv.notify_all();
                cv.wait_for(lock, 2s, [&] { return inside >= count; });
                lock.unlock();
                std::this_thread::sleep_for(5ms);
                lock.lock();
                --inside;
            }));
        // Not wait(): it would run a task not yet started on this thread, one more than the pool.
        EXPECT_TRUE(eventually([&] {
            return std::all_of(handles.begin(), handles.end(), [](const TaskHandle& h) { return h.done(); });
        }));
        return most;
    };
    for (int threads : {4, 2, 6, 1}) {
        set_worker_threads(threads);
        EXPECT_EQ(most_at_once(threads), threads) << threads;
    }
}
