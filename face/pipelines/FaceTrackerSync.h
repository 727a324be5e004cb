#pragma once
// The synchronous face-tracking pipeline: detectors registered by type id and sorted into
// frame, per-face, whole-list and batch stages, the faces tracked from frame to frame, and
// the handle through which the face tracker holds it.

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "core/FaceFeaturesInternal.h"
#include "core/LvaiImage.h"
#include "face/detectors/Detector.h"
#include "face/detectors/quality/QualityGate.h"
#include "face/net/ModelRegistry.h"
#include "face/options/OptionsInternal.h"
#include "face/thread/ThreadPool.h"

namespace LVAI {

class FaceTrackerSync {
 public:
  FaceTrackerSync();
  virtual ~FaceTrackerSync();
  FaceTrackerSync(const FaceTrackerSync&) = delete;
  FaceTrackerSync& operator=(const FaceTrackerSync&) = delete;

  // Keeps `models` as the detector's own record (passed to its init), creates the detector
  // when the id is new, then enables or disables it.
  FaceTrackerSync& AddDetector(int id, const ModelRegistry& models, bool enable);
  // Puts a registered detector into the stage of its id; logs an id never registered.
  FaceTrackerSync& EnableDetector(int id);
  // Takes the id out of its stage and clears the option flags that depend on it.
  FaceTrackerSync& DisableDetector(int id);
  // True for every registered id, enabled or not.
  bool IsDetectorEnabled(int id) const;
  OptionsInternal& GetOptions() { return m_options; }
  // Normalises the options, sets up the pool, initialises every stage and derives the
  // stage flags. Always 0.
  int Prepare();
  // Forgets every tracked face and the last frame size; the next Detect restarts the frame
  // counter.
  void Reset();
  // One tracking step into `faces`: 0, or -1 for unready options or an empty image.
  int Detect(const Image& image, FaceFeaturesInternal& faces);

 protected:
  // The detector of a type id, or null when the id names none.
  virtual std::unique_ptr<Detector> MakeDetector(int id);

 private:
  void SetUpThreadPool(int32_t minimum);
  void RunFaceStages(const Image& image);
  void WriteOutput(FaceFeaturesInternal& faces);

  std::unordered_map<int32_t, ModelRegistry> m_mapDetectorOptions;
  std::map<int32_t, std::shared_ptr<Detector>> m_mapFrameStages;
  std::map<int32_t, std::shared_ptr<Detector>> m_mapRegistered;
  std::map<int32_t, std::shared_ptr<Detector>> m_mapFaceStages;
  std::map<int32_t, std::shared_ptr<Detector>> m_mapNewFaceStages;
  std::shared_ptr<Detector> m_pWholeListStage;
  std::shared_ptr<Detector> m_pBatchStage;
  std::unique_ptr<QualityGate> m_pFaceVerifier;
  FaceFeaturesInternal m_faces;  // listFlags is the next face id, listState the frame counter
  OptionsInternal m_options;
  bool m_bNoFaceDetector = true;
  bool m_bInitialized = false;
  bool m_bResetRequested = false;
  bool m_bLandmarkStages = false;
  bool m_bSecondPointStages = false;
  bool m_bDetectionStage = false;
  int64_t m_nLastWidth = 0;
  int64_t m_nLastHeight = 0;
  std::shared_ptr<ThreadPool> m_pThreadPool;
};

// The pipeline under the name the face tracker's handle knows it by.
using FaceTrackingSync = FaceTrackerSync;

// Face-record fields the tracking step keeps its state in.
namespace TrackerState {
constexpr int kPreviousLandmarks = 2;   // point set: the landmarks of the last frame
constexpr int kLandmarkMotion = 3;      // point set: the smoothed landmark motion
constexpr int kPreviousSecondPoints = 4;
constexpr int kSecondPointMotion = 5;
constexpr uint8_t kBatchPending = 1;    // identity flag: collected for the batch stage
constexpr uint8_t kBatchInterval = 2;   // identity flag: collected again every attribute interval
}  // namespace TrackerState

// Appends each valid detection that overlaps no tracked face by more than 0.3 of the smaller
// box, under the next face id, until the list holds the maximum face count.
void MergeDetections(FaceFeaturesInternal& tracked, const FaceFeaturesInternal& detections,
                     const OptionsInternal& options);
// Whether the face's confidence has fallen below the kill threshold of its age.
bool IsFaceLost(const FaceInternal& face, const OptionsInternal& options);
// Blends the current points towards the previous ones, the more the less they moved;
// strength 0 leaves them, 1 weighs the previous points fully for no motion.
void SmoothPoints(PointMatrix& current, PointMatrix& previous, PointMatrix& motion,
                  float strength);
// The same for the corners of each face's box, against its previous box.
void SmoothBoxes(FaceVector& faces, float strength);

// Shared ownership of one tracking pipeline, made in one allocation with its control block.
class FaceTrackingSyncHandle {
 public:
  FaceTrackingSyncHandle();
  // Shares `pipeline` (a subclass that makes its detectors its own way, for one).
  explicit FaceTrackingSyncHandle(std::shared_ptr<FaceTrackerSync> pipeline)
      : m_pPipeline(std::move(pipeline)) {}

  // Drops this handle's reference to the pipeline.
  void reset() { m_pPipeline.reset(); }
  bool exists() const { return m_pPipeline != nullptr; }

  FaceTrackingSyncHandle& initDetector(int id, const ModelRegistry& models, bool enable);
  FaceTrackingSyncHandle& enableDetector(int id);
  FaceTrackingSyncHandle& disableDetector(int id);
  bool isDetectorEnabled(int id) const;
  // Throws LVAI::Exception on a handle that holds no pipeline.
  OptionsInternal& options();
  int prepare();  // -1 without a pipeline
  int track(const Image& image, FaceFeaturesInternal& features);  // -1 without a pipeline
  void resetTracking();

 private:
  std::shared_ptr<FaceTrackerSync> m_pPipeline;
};

using FaceTrackerPipelineHandle = FaceTrackingSyncHandle;

}  // namespace LVAI
