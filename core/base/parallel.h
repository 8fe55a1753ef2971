#pragma once
// The engine's parallel loops: how many threads they use and the loop itself. The loops run on one
// pool of worker threads, made on first use and kept for the rest of the process; background
// tasks with cancellation and progress run on the same threads (task_pool.h).
#include <functional>

namespace brelvik {

// Threads of the parallel loops (renders in bands, PNG strips, resizing): the machine's cores, at
// most 8, unless set. The pool holds this many workers.
int worker_threads();
// 0 restores the default. Takes effect for loops started afterwards; the pool grows or shrinks to
// the new count (a shrinking worker ends once its current job is done).
void set_worker_threads(int n);

// Runs fn(i) for every i in [0, count) on up to worker_threads() threads, the calling one among
// them, and returns when all are done. The first exception thrown is rethrown; the indexes not
// yet started are then skipped (TaskControl::throw_if_cancelled stops a loop that way). May be
// called from inside a loop or a background task: the caller works through the indexes itself and
// never waits for a worker to become free.
void parallel_for(int count, const std::function<void(int)>& fn);

}  // namespace brelvik
