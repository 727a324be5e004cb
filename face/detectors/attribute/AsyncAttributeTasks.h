#pragma once
// What the asynchronous attribute scheduler hands to its worker threads: one task per
// attribute detector over that detector's own copy of the frame's faces, and the worker
// bodies that take the tasks from the scheduler's queue.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "core/LvaiImage.h"
#include "face/detectors/Detector.h"
#include "face/detectors/landmark/AlignmentStages.h"
#include "face/options/OptionsInternal.h"

namespace LVAI {

// The scheduler's queue: one phase of tasks taking the worker index, with the count of tasks
// not yet taken (expect before pushing).
class TaskQueue : public PhaseQueueSet {
 public:
  TaskQueue() : PhaseQueueSet(1) {}

  // Takes and runs tasks with `worker` until none is left to take. A task that throws is
  // logged ("concurrency exception %s") and the loop goes on.
  static void WorkerLoop(PhaseQueueSet& queue, int32_t worker);
};

// An attribute detector and its key in the faces' attributeStatus.
struct AttributeDetectorEntry {
  int32_t key;
  Detector* detector;
};

// One copy of the frame's faces per attribute detector.
using FaceListCopies = std::vector<FaceVector>;

// Runs the detector on every face of `faces` that qualifies (qualityLevel not 0) and whose
// status for the key is not yet true (a missing status becomes false); every face's
// attributes are cleared first, so they hold only what the detector writes.
void RunAttributeDetector(FaceVector& faces, const AttributeDetectorEntry& entry,
                          const Image& image, const OptionsInternal& options);

// The attribute task on copy k, with the image and options of the scheduler's current call.
struct AttributeTask {
  FaceListCopies& copies;
  std::size_t k;
  AttributeDetectorEntry entry;
  const Image& image;
  const OptionsInternal& options;

  void operator()() const;
};

// What the scheduler keeps of a call for the tasks that outlive it.
struct AsyncAttributeState {
  FaceListCopies copies;
  Image image;
  OptionsInternal options;
};

// The attribute task on copy k, with the image and options the scheduler keeps.
struct KeptAttributeTask {
  AsyncAttributeState& state;
  std::size_t k;
  AttributeDetectorEntry entry;

  void operator()() const;
};

// A worker thread's body over the scheduler's task queue.
struct QueueWorkerBody {
  TaskQueue& queue;

  void operator()(int32_t worker) const { TaskQueue::WorkerLoop(queue, worker); }
};

// A worker thread's body over the scheduler's queue state.
struct StateWorkerBody {
  PhaseQueueSet& state;

  void operator()(int32_t worker) const { TaskQueue::WorkerLoop(state, worker); }
};

}  // namespace LVAI
