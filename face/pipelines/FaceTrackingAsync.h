#pragma once
// The tracker's attribute detector: owns the gender and age classifiers, asks the quality gate
// which faces need work, runs the classifiers on copies of the face list (on worker threads)
// and merges their results back into the faces. In the background mode a frame's results reach
// the faces of the next call, matched by face id, so the classifiers overlap the caller's work.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "core/LvaiImage.h"
#include "face/detectors/Detector.h"
#include "face/detectors/attribute/AsyncAttributeTasks.h"
#include "face/detectors/quality/QualityGate.h"
#include "face/net/ModelRegistry.h"
#include "face/options/OptionsInternal.h"

namespace LVAI {

class AgeDetectorXLarge;
class ThreadPool;

class FaceTrackingAsync : public Detector {
 public:
  // The classifier slots, in the order the detector searches them.
  enum Slot : int32_t {
    kGender = 0,      // GenderDetector
    kGenderV2 = 1,    // GenderDetectorV2
    kGenderLite = 2,  // GenderDetectorLite
    kAge = 3,         // AgeDetector
    kAgeXLarge = 4,   // AgeDetectorXLarge
    kAgeDivide = 5,   // AgeDivideDetector
  };
  static constexpr int32_t kSlotCount = 6;

  // A registered classifier under its detector id: 101 gender; 97 or 98 age, 99 age division.
  struct Entry {
    int32_t id;
    std::shared_ptr<Detector> detector;
  };

  FaceTrackingAsync();
  ~FaceTrackingAsync() override;
  FaceTrackingAsync(const FaceTrackingAsync&) = delete;
  FaceTrackingAsync& operator=(const FaceTrackingAsync&) = delete;

  // Builds the classifiers the options ask for and registers one gender and one age entry,
  // initialising each classifier when it is registered; sets up the quality gate's network
  // when the registry holds it, and with asyncAttributes the detector's own pool. -1 when a
  // model a requested classifier needs is missing ("can't not find model %d"), else 0; what
  // could be built is registered either way.
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  // Asks the gate about every face with an unfinished attribute, then classifies the
  // accepted faces: at once, or in the background with the results merged at the next call.
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  // The Lite and V2 gender classifiers and the AgeDetector, each when built, on this face.
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  std::string name() const override { return std::string(); }

  // Without a pool, and with `count` or the kept options' workerCount at least 1, starts
  // max of the two workers named "FaceT_Async" and keeps the pool in the kept options; then
  // applies the kept threadPowerSaveMode to the pool, when there is one.
  void ensureThreadPool(int32_t count);
  // Posts job(0) .. job(count - 1) over the pool's workers (at most `limit` of them when that
  // is above 0) and returns at once; a pool without workers logs "Fallback to sync : async
  // failed with zero workers." and makes the calls on the calling thread.
  static void dispatchToWorkers(ThreadPool* pool, const std::function<void(int32_t)>& job,
                                int32_t count, int32_t limit);

  const std::vector<Entry>& entries() const { return m_vecEntries; }
  const std::shared_ptr<Detector>& classifier(Slot slot) const { return m_slots[slot]; }
  // Puts a classifier of the slot's kind in place; init then takes it as built.
  void setClassifier(Slot slot, std::shared_ptr<Detector> detector);
  // The age classifier the constructor makes; init puts it in its slot when model 98 is used.
  const AgeDetectorXLarge& ageDetectorXLarge() const { return *m_pAgeXLarge; }
  ThreadPool* threadPool() const { return m_pThreadPool.get(); }
  QualityGate* gate() const { return m_pGate.get(); }
  const OptionsInternal& keptOptions() const { return m_state.options; }

 private:
  // The task queue with the copies, image and options the background tasks work on.
  struct KeptState : TaskQueue, AsyncAttributeState {};

  // True for at least one face the gate accepted; marks those faces for classification.
  bool GatePass(const Image& image, FaceFeaturesInternal& features,
                const OptionsInternal& options);
  // Appends one copy of the faces per entry to `copies` and pushes the tasks on them.
  void QueueTasks(TaskQueue& queue, FaceListCopies& copies, const FaceFeaturesInternal& features,
                  const Image& image, const OptionsInternal& options, bool perFace);
  void DetectNow(const Image& image, FaceFeaturesInternal& features,
                 const OptionsInternal& options);
  void DetectInBackground(const Image& image, FaceFeaturesInternal& features,
                          const OptionsInternal& options);
  // Waits for the pool's workers, then drops what their queue still holds.
  void WaitForWorkers();

  std::shared_ptr<ThreadPool> m_pThreadPool;
  KeptState m_state;
  std::vector<Entry> m_vecEntries;
  std::array<std::shared_ptr<Detector>, kSlotCount> m_slots;
  std::shared_ptr<AgeDetectorXLarge> m_pAgeXLarge;
  std::unique_ptr<QualityGate> m_pGate;
};

// Merges each copy's results into the faces of `features` with the same id: the larger vote,
// the union of finished attributes, gender (keys 3, 4) and age (key 0) taken only where the
// face has no value yet or the attribute is finished, and every copied attribute appended to
// the face's history as one map.
void mergeAttributeCopies(FaceFeaturesInternal& features, const FaceListCopies& copies);

}  // namespace LVAI
