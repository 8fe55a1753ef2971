#include "core/base/task_pool.h"

#include "worker_pool.h"

#include <atomic>
#include <condition_variable>
#include <exception>

namespace brelvik {
namespace detail {

struct TaskState {
    enum Stage : int { Waiting, Running, Ended };

    TaskState(BackgroundTask task, TaskProgressCallback progress_cb)
        : body(std::move(task)), on_progress(std::move(progress_cb)) {}

    std::atomic<int> stage{Waiting};
    std::atomic<bool> cancel{false};
    std::atomic<int> progress{-1};
    BackgroundTask body;                     // only the thread that claimed the task touches it
    const TaskProgressCallback on_progress;  // never changed, so any thread may call it
    std::shared_ptr<TaskState> before;       // serial: must end first; released once this one starts
    std::exception_ptr error;                // written before the task ends

    std::mutex m;
    std::condition_variable ended;
    std::shared_ptr<TaskState> next;  // serial: queued when this one ends (under m)
};

}  // namespace detail

namespace {

using detail::TaskState;
using StatePtr = std::shared_ptr<TaskState>;

void dispatch(const StatePtr& s);

void finish(const StatePtr& s) {
    s->body = nullptr;  // the task's captures go now, not when the last handle does
    StatePtr next;
    {
        std::lock_guard lock(s->m);
        s->stage.store(TaskState::Ended);
        next = std::move(s->next);
    }
    s->ended.notify_all();
    if (next) dispatch(next);
}

bool claim(const StatePtr& s) {
    int expected = TaskState::Waiting;
    return s->stage.compare_exchange_strong(expected, TaskState::Running);
}

void wait_ended(const StatePtr& s);

// Runs the task unless another thread claimed it first (a waiter, or the pool's copy of the job).
void run(const StatePtr& s) {
    if (!claim(s)) return;
    if (StatePtr before = std::move(s->before)) wait_ended(before);
    if (!s->cancel.load()) {
        try {
            s->body(TaskControl(s));
        } catch (const TaskCancelled&) {
        } catch (...) {
            s->error = std::current_exception();
        }
    }
    finish(s);
}

// The pool ended before the task ran: it ends cancelled, and so does any serial task after it.
void drop(const StatePtr& s) {
    if (!claim(s)) return;
    s->cancel.store(true);
    s->before.reset();
    finish(s);
}

void dispatch(const StatePtr& s) {
    detail::WorkerPool::instance().post([s](bool go) { go ? run(s) : drop(s); });
}

void wait_ended(const StatePtr& s) {
    if (s->stage.load() == TaskState::Waiting) run(s);
    std::unique_lock lock(s->m);
    s->ended.wait(lock, [&] { return s->stage.load() == TaskState::Ended; });
}

}  // namespace

bool TaskControl::cancelled() const { return state_->cancel.load(); }

void TaskControl::throw_if_cancelled() const {
    if (cancelled()) throw TaskCancelled();
}

void TaskControl::set_progress(int percent) const {
    state_->progress.store(percent);
    if (state_->on_progress) state_->on_progress(percent);
}

void TaskHandle::cancel() const {
    if (state_) state_->cancel.store(true);
}

bool TaskHandle::cancelled() const { return state_ && state_->cancel.load(); }

bool TaskHandle::done() const { return !state_ || state_->stage.load() == TaskState::Ended; }

void TaskHandle::wait() const {
    if (!state_) return;
    wait_ended(state_);
    if (state_->error) std::rethrow_exception(state_->error);
}

int TaskHandle::progress() const { return state_ ? state_->progress.load() : -1; }

TaskHandle run_in_background(BackgroundTask task, TaskProgressCallback on_progress) {
    auto s = std::make_shared<TaskState>(std::move(task), std::move(on_progress));
    dispatch(s);
    return TaskHandle(s);
}

TaskHandle SerialQueue::submit(BackgroundTask task, TaskProgressCallback on_progress) {
    auto s = std::make_shared<TaskState>(std::move(task), std::move(on_progress));
    bool behind = false;
    {
        std::lock_guard lock(m_);
        if (last_) {
            std::lock_guard last_lock(last_->m);
            if (last_->stage.load() != TaskState::Ended) {
                s->before = last_;
                last_->next = s;
                behind = true;
            }
        }
        last_ = s;
    }
    if (!behind) dispatch(s);
    return TaskHandle(s);
}

}  // namespace brelvik
