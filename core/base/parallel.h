#pragma once
// The engine's parallel loops: how many threads they use and the loop itself.
#include <functional>

namespace brelvik {

// Threads of the parallel loops (renders in bands, PNG strips, resizing): the machine's cores, at
// most 8, unless set.
int worker_threads();
// 0 restores the default. Takes effect for loops started afterwards.
void set_worker_threads(int n);

// Runs fn(i) for every i in [0, count) on up to worker_threads() threads, the calling one among
// them, and returns when all are done. The first exception thrown is rethrown; the indexes not
// yet started are then skipped.
void parallel_for(int count, const std::function<void(int)>& fn);

}  // namespace brelvik
