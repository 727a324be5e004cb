#pragma once
// The synchronous face-detection pipeline behind the exported face detector: detectors kept
// by id with their model sets, one options record handed to all of them, and per frame every
// enabled detector in ascending id order followed by the post-processing of the faces
// (confidence filter, mouth masks, forehead rows, boxes from the landmarks). The caller
// holds it through FaceDetectionSyncHandle, a handle with shared ownership.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

#include "core/FaceFeaturesInternal.h"
#include "core/LvaiImage.h"
#include "face/detectors/Detector.h"
#include "face/net/ModelRegistry.h"
#include "face/options/OptionsInternal.h"

namespace LVAI {

class ThreadPool;

// Makes the detector of an id (null for an id it does not know); the construction argument
// is passed on as given.
using DetectorCreator = std::function<std::unique_ptr<Detector>(int id, unsigned arg)>;

class FaceDetectionSync {
 public:
  // Detectors come from createDetector.
  FaceDetectionSync();
  // Detectors come from `creator` (an empty one makes none).
  explicit FaceDetectionSync(DetectorCreator creator);
  ~FaceDetectionSync();
  FaceDetectionSync(const FaceDetectionSync&) = delete;
  FaceDetectionSync& operator=(const FaceDetectionSync&) = delete;

  // Keeps a copy of `models` for the id, makes its detector once (a later call for the same
  // id keeps it), then enables or disables the id.
  FaceDetectionSync& initDetector(int id, const ModelRegistry& models, bool enable);
  // Logs "failed to enable detector: %d" for an id that has no detector.
  FaceDetectionSync& enableDetector(int id);
  FaceDetectionSync& disableDetector(int id);
  bool isDetectorEnabled(int id) const;
  OptionsInternal& options() { return m_options; }
  const OptionsInternal& options() const { return m_options; }
  // Prepares the options, sets up the pool, initialises every enabled detector (their
  // results are not examined) and derives the post-processing flags. Always 0.
  int prepare();
  // 0, or -1 for unprepared options (silent) or an empty image ("input empty").
  // Exceptions of the detectors reach the caller.
  int detect(const Image& image, FaceFeaturesInternal& features);
  // Applies the power-save mode to an existing pool; otherwise makes one of
  // max(workerCount, minimum) workers unless both are 1.
  void ensureThreadPool(int minimum);

  // The same operations under the names the exported layer uses.
  FaceDetectionSync& addDetector(int id, const ModelRegistry& models, bool enable) {
    return initDetector(id, models, enable);
  }
  int initialize() { return prepare(); }

  bool boxFromLandmarks() const { return m_bBoxFromLandmarks; }
  bool appendForehead() const { return m_bAppendForehead; }
  const std::shared_ptr<ThreadPool>& threadPool() const { return m_pThreadPool; }
  // The detector made for an id, enabled or not; null when none was made.
  std::shared_ptr<Detector> createdDetector(int id) const;

 private:
  void postProcess(FaceFeaturesInternal& features) const;

  // Declared in the reverse of the destruction order: the pool goes first, the models last.
  std::unordered_map<int, ModelRegistry> m_mapModels;
  std::map<int, std::shared_ptr<Detector>> m_mapEnabled;
  std::map<int, std::shared_ptr<Detector>> m_mapCreated;
  OptionsInternal m_options;
  bool m_bBoxFromLandmarks = false;
  bool m_bAppendForehead = false;
  std::shared_ptr<ThreadPool> m_pThreadPool;
  DetectorCreator m_creator;
};

// Shared ownership of one detection pipeline. The setters return the handle so that calls
// chain; on an empty handle they do nothing, prepare and detect give -1 and
// isDetectorEnabled false.
class FaceDetectionSyncHandle {
 public:
  // Holds a new pipeline.
  FaceDetectionSyncHandle();
  // Holds a new pipeline whose detectors come from `creator`.
  explicit FaceDetectionSyncHandle(DetectorCreator creator);

  // A new pipeline in place of the one held.
  void create();
  void create(DetectorCreator creator);
  // Drops this handle's share of the pipeline.
  void reset();
  bool empty() const { return m_pPipeline == nullptr; }
  explicit operator bool() const { return m_pPipeline != nullptr; }

  FaceDetectionSyncHandle& initDetector(int id, const ModelRegistry& models, bool enable);
  FaceDetectionSyncHandle& enableDetector(int id);
  FaceDetectionSyncHandle& disableDetector(int id);
  bool isDetectorEnabled(int id) const;
  // Throws LVAI::Exception on an empty handle, which has no options.
  OptionsInternal& options();
  int prepare();
  int detect(const Image& image, FaceFeaturesInternal& features);

  FaceDetectionSyncHandle& addDetector(int id, const ModelRegistry& models, bool enable) {
    return initDetector(id, models, enable);
  }
  int initialize() { return prepare(); }

  const std::shared_ptr<FaceDetectionSync>& pipeline() const { return m_pPipeline; }

 private:
  std::shared_ptr<FaceDetectionSync> m_pPipeline;
};

// The names the exported face objects know the pipeline and its handle by.
using FacePipeline = FaceDetectionSync;
using FaceDetectorHandle = FaceDetectionSyncHandle;
using FaceDetectionPipelineHandle = FaceDetectionSyncHandle;

}  // namespace LVAI
