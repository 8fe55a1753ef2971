#pragma once
// Background tasks on the engine's worker threads (the pool of the parallel loops, parallel.h).
// A task gets a handle to cancel it, wait for it and read its progress; a serial queue runs its
// tasks one after another. Cancelling is cooperative: the task polls its TaskControl.
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace brelvik {

namespace detail {
struct TaskState;
}

// Thrown by TaskControl::throw_if_cancelled. A task that ends with it counts as cancelled, not as
// failed: wait() does not rethrow it.
class TaskCancelled : public std::runtime_error {
public:
    TaskCancelled() : std::runtime_error("the task was cancelled") {}
};

// What a running task sees of itself. Copies share the task, so a task's parallel loops can
// capture one and poll it: throw_if_cancelled() in a loop's body skips the indexes not yet
// started, and parallel_for rethrows it to the task.
class TaskControl {
public:
    explicit TaskControl(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}
    bool cancelled() const;
    void throw_if_cancelled() const;
    // Percent done (0..100). Handed at once to the task's progress callback, on this thread.
    void set_progress(int percent) const;

private:
    std::shared_ptr<detail::TaskState> state_;
};

using BackgroundTask = std::function<void(const TaskControl&)>;
using TaskProgressCallback = std::function<void(int percent)>;

class TaskHandle {
public:
    // No task: done, never cancelled, nothing to wait for.
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

    bool valid() const { return state_ != nullptr; }
    // Asks the task to stop: one not yet started never starts; a running one sees cancelled().
    void cancel() const;
    bool cancelled() const;
    // Ended: finished, failed, cancelled, or dropped because the process is exiting.
    bool done() const;
    // Blocks until done, then rethrows what the task threw (TaskCancelled excepted). A task that
    // has not started yet runs on the waiting thread instead, so a wait from inside another task
    // never waits for the worker it occupies. Never call it from the task itself.
    void wait() const;
    // The last value the task set, -1 before the first.
    int progress() const;

private:
    std::shared_ptr<detail::TaskState> state_;
};

// Runs `task` on a worker thread.
TaskHandle run_in_background(BackgroundTask task, TaskProgressCallback on_progress = {});

// Tasks that must never overlap, such as the emptying of one folder: each starts once the one
// submitted before it has ended, whichever way it ended, and no worker is held while it waits.
// Safe to use from several threads; may be a static object.
class SerialQueue {
public:
    TaskHandle submit(BackgroundTask task, TaskProgressCallback on_progress = {});

private:
    std::mutex m_;
    std::shared_ptr<detail::TaskState> last_;
};

}  // namespace brelvik
