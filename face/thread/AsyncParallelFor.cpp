#include "face/thread/AsyncParallelFor.h"

#include <algorithm>

#include "core/LvaiError.h"

namespace LVAI {

void ParallelFor(ThreadPool* pool, const std::function<void(int32_t)>& callback, int32_t count,
                 int32_t limit) {
  if (count <= 0) return;
  const int32_t workers = pool != nullptr ? pool->workerCount() : 0;
  if (workers <= 0) {
    logError("Fallback to sync : async failed with zero workers.");
    for (int32_t i = 0; i < count; ++i) callback(i);
    return;
  }
  const int32_t e = limit > 0 ? std::min(workers, limit) : workers;
  const int32_t share = count / e;
  const int32_t extra = count % e;
  int32_t next = 0;
  for (int32_t w = 0; w < e; ++w) {
    const int32_t end = next + share + (w < extra ? 1 : 0);
    ThreadPoolWorker& worker = pool->worker(w);
    for (; next < end; ++next) worker.post(IndexBoundTask{callback, next});
  }
}

}  // namespace LVAI
