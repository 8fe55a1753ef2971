#include "core/base/parallel.h"

#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace brelvik {
namespace {

std::atomic<int> chosen_threads{0};

// One parallel_for call, shared by the caller and the helpers it queued on the pool. A helper that
// starts late, after the indexes ran out or after a failure, finds nothing to claim and never
// touches `fn`, which lives only as long as the call.
struct Loop {
    const std::function<void(int)>* fn;
    int count;
    std::atomic<int> next{0};
    std::atomic<int> active{0};  // threads between entering share() and leaving it
    std::atomic<bool> failed{false};
    std::mutex m;
    std::condition_variable idle;
    std::exception_ptr error;

    Loop(const std::function<void(int)>& f, int n) : fn(&f), count(n) {}

    void share() {
        // Counted before claiming: once the caller has seen no thread inside, none can still
        // claim an index below `count`.
        active.fetch_add(1);
        for (int i; !failed.load() && (i = next.fetch_add(1)) < count;) {
            try {
                (*fn)(i);
            } catch (...) {
                std::lock_guard lock(m);
                if (!error) error = std::current_exception();
                failed.store(true);
            }
        }
        if (active.fetch_sub(1) == 1) {
            std::lock_guard lock(m);
            idle.notify_all();
        }
    }

    void wait_idle() {
        std::unique_lock lock(m);
        idle.wait(lock, [&] { return active.load() == 0; });
    }
};

}  // namespace

int worker_threads() {
    const int chosen = chosen_threads.load();
    if (chosen > 0) return chosen;
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

void set_worker_threads(int n) {
    chosen_threads.store(std::max(0, n));
    if (detail::WorkerPool* pool = detail::WorkerPool::existing()) pool->resize(worker_threads());
}

void parallel_for(int count, const std::function<void(int)>& fn) {
    if (count <= 0) return;
    const int threads = std::min(worker_threads(), count);
    if (threads <= 1) {
        for (int i = 0; i < count; ++i) fn(i);
        return;
    }
    auto loop = std::make_shared<Loop>(fn, count);
    detail::WorkerPool& pool = detail::WorkerPool::instance();
    for (int t = 1; t < threads; ++t)
        pool.post([loop](bool run) {
            if (run) loop->share();
        });
    loop->share();
    loop->wait_idle();
    // Taken out of the loop: a helper that starts late may be the one to destroy it.
    std::exception_ptr error;
    {
        std::lock_guard lock(loop->m);
        error = std::move(loop->error);
    }
    if (error) std::rethrow_exception(error);
}

}  // namespace brelvik
