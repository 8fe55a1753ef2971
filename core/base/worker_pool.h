#pragma once
// The threads behind the parallel loops and the background tasks. Private to the base module: the
// rest of the engine reaches them through parallel_for (parallel.h) and the tasks (task_pool.h).
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brelvik::detail {

// Called exactly once: with true on a worker, or with false when the pool has ended and the job
// will never run. Must not throw.
using PoolJob = std::function<void(bool run)>;

class WorkerPool {
public:
    // The one pool, made on first use with worker_threads() threads.
    static WorkerPool& instance();
    // The pool if it was made, else nullptr (loops on one thread never make it).
    static WorkerPool* existing();

    // Queues the job for the first idle worker. After shut_down() the job is called with false at
    // once; with no worker at all (threads could not be started) it runs on the calling thread.
    void post(PoolJob job);
    // Workers beyond `threads` end once their current job is done; missing ones are started.
    void resize(int threads);
    // Drops the queued jobs (called with false), lets the running ones finish and joins every
    // worker. Later jobs are refused the same way.
    void shut_down();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

private:
    explicit WorkerPool(int threads);
    ~WorkerPool() = default;
    void work(int id);

    struct Slot {
        std::thread thread;
        bool running = false;
    };
    std::mutex m_;
    std::condition_variable wake_;
    std::deque<PoolJob> jobs_;
    std::vector<Slot> slots_;
    int wanted_ = 0;
    bool stopped_ = false;
};

}  // namespace brelvik::detail
