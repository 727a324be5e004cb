#pragma once
// The pipelines' posting loop: hands calls of a per-item callback to the pool's workers and
// returns without waiting for them.

#include <cstdint>
#include <functional>

#include "face/thread/ThreadPool.h"

namespace LVAI {

// One call of the per-item callback, bound to its item index.
struct IndexBoundTask {
  std::function<void(int32_t)> callback;
  int32_t index;

  void operator()() const { callback(index); }
};

// Posts callback(0) .. callback(count - 1) to e workers of the pool, e the pool's worker
// count or `limit` when that is smaller and above 0: each takes count / e consecutive
// indices and the first count % e one more. Returns at once; the caller waits on the workers
// (WaitIdle) before it frees what the callback uses. A pool without workers (or none) logs
// "Fallback to sync : async failed with zero workers." and makes every call on the caller.
void ParallelFor(ThreadPool* pool, const std::function<void(int32_t)>& callback, int32_t count,
                 int32_t limit);

}  // namespace LVAI
