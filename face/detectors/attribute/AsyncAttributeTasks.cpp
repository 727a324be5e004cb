/*
 * Runs attribute detectors as queued tasks, each on the face list copy chosen by its index k.
 * Workers drain the queue through WorkerLoop, which resumes after an exception, while
 * RunAttributeDetector applies one detector to the faces of a copy.
 */
#include "face/detectors/attribute/AsyncAttributeTasks.h"

#include <exception>

#include "core/LvaiError.h"

namespace LVAI {

void TaskQueue::WorkerLoop(PhaseQueueSet& queue, int32_t worker) {
  // The drain stops at a task's exception; taking it up again goes on with the next task.
  for (;;) {
    try {
      drainPhaseQueues(queue, worker);
      // Reached only when the drain ends without an exception, which is the only way out of the
      // loop.
      return;
    } catch (const std::exception& e) {
      logError("concurrency exception %s", e.what());
    } catch (...) {
      logError("concurrency exception %s", "unknown");
    }
  }
}

void RunAttributeDetector(FaceVector& faces, const AttributeDetectorEntry& entry,
                          const Image& image, const OptionsInternal& options) {
  for (FaceInfo& face : faces) {
    face.attributes.clear();
    if (face.qualityLevel() == 0) continue;
    // emplace leaves an existing status alone, so a face already marked true is skipped, but its
    // attributes have been cleared by then.
    const bool done = face.attributeStatus().emplace(entry.key, false).first->second;
    if (!done && entry.detector != nullptr) entry.detector->detectFace(image, face, options);
  }
}

namespace {

void RunOnCopy(FaceListCopies& copies, std::size_t k, const AttributeDetectorEntry& entry,
               const Image& image, const OptionsInternal& options) {
  if (k >= copies.size()) {
    logError("%s:%d face list %zu of %zu", "AttributeTask", __LINE__, k, copies.size());
    return;
  }
  RunAttributeDetector(copies[k], entry, image, options);
}

}  // namespace

void AttributeTask::operator()() const { RunOnCopy(copies, k, entry, image, options); }

void KeptAttributeTask::operator()() const {
  RunOnCopy(state.copies, k, entry, state.image, state.options);
}

}  // namespace LVAI
