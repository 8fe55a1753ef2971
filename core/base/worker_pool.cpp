#include "worker_pool.h"

#include "core/base/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace brelvik::detail {
namespace {

std::atomic<WorkerPool*> made{nullptr};

// Joins the workers when static objects are destroyed at exit. The pool object itself is never
// deleted: a loop or task started later still finds it, shut down, and runs on its caller's
// thread. Detached workers would instead keep running jobs while the objects those jobs use are
// destroyed, and a joinable thread left behind aborts the process.
struct JoinAtExit {
    WorkerPool* pool;
    ~JoinAtExit() { pool->shut_down(); }
};

}  // namespace

WorkerPool& WorkerPool::instance() {
    static WorkerPool* const pool = [] {
        auto* p = new WorkerPool(worker_threads());
        made.store(p);
        return p;
    }();
    static const JoinAtExit join_at_exit{pool};
    return *pool;
}

WorkerPool* WorkerPool::existing() { return made.load(); }

WorkerPool::WorkerPool(int threads) { resize(threads); }

void WorkerPool::post(PoolJob job) {
    std::unique_lock lock(m_);
    if (stopped_) {
        lock.unlock();
        job(false);
        return;
    }
    const auto kept = slots_.begin() + std::min<std::ptrdiff_t>(wanted_, std::ssize(slots_));
    if (std::none_of(slots_.begin(), kept, [](const Slot& s) { return s.running; })) {
        lock.unlock();
        job(true);  // not one thread could be started
        return;
    }
    jobs_.push_back(std::move(job));
    lock.unlock();
    wake_.notify_one();
}

void WorkerPool::resize(int threads) {
    std::lock_guard lock(m_);
    if (stopped_) return;
    wanted_ = std::max(1, threads);
    if (slots_.size() < static_cast<size_t>(wanted_)) slots_.resize(static_cast<size_t>(wanted_));
    for (int id = 0; id < wanted_; ++id) {
        Slot& s = slots_[static_cast<size_t>(id)];
        if (s.running) continue;
        // A worker that ended after an earlier shrink has left the lock for good: joining is quick.
        if (s.thread.joinable()) s.thread.join();
        try {
            s.thread = std::thread([this, id] { work(id); });
            s.running = true;
        } catch (const std::system_error&) {
            break;  // the system refuses more threads: the pool works with those it has
        }
    }
    wake_.notify_all();  // the surplus ones end
}

void WorkerPool::shut_down() {
    std::deque<PoolJob> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_);
        if (stopped_) return;
        stopped_ = true;
        dropped.swap(jobs_);
        for (Slot& s : slots_)
            if (s.thread.joinable()) threads.push_back(std::move(s.thread));
    }
    wake_.notify_all();
    for (PoolJob& job : dropped) job(false);
    for (std::thread& t : threads) {
        // exit() called from a job: that worker cannot join itself.
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
}

void WorkerPool::work(int id) {
    std::unique_lock lock(m_);
    for (;;) {
        wake_.wait(lock, [&] { return stopped_ || id >= wanted_ || !jobs_.empty(); });
        if (stopped_ || id >= wanted_) {
            if (!stopped_ && !jobs_.empty())
                wake_.notify_one();  // the wake-up was meant for a worker that stays
            break;
        }
        PoolJob job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job(true);
        job = nullptr;  // its captures are released outside the lock
        lock.lock();
    }
    slots_[static_cast<size_t>(id)].running = false;
}

}  // namespace brelvik::detail
