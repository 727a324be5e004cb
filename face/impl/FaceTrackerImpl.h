#pragma once
// The face tracker behind the exported FaceTracker, also owned directly by the preview
// fusion renderers. initialize turns the schedule into registered models, enabled stages of
// a tracking pipeline and its options; detect runs one tracking step on a frame, on the
// tracker's own worker thread when the schedule asks for it. Large frames that already hold
// faces are tracked at half size. A renderer makes its tracker through CreateFaceTrackerImpl,
// so a test's fake takes its place without a change to the renderers.
//
// One thread at a time: a second thread entering while another thread's call is unfinished
// is logged by the thread-owner guard and gets the call's failure result (false, -1, or
// nothing), the tracker untouched.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/FaceScheduleConfig.h"
#include "Lucernova/Image.h"
#include "core/ThreadOwnerGuard.h"
#include "core/WorkerPool.h"
#include "face/impl/FaceAnalysisInit.h"
#include "face/net/ModelRegistry.h"
#include "face/pipelines/FaceDetectionSync.h"
#include "face/pipelines/FaceTrackerSync.h"

namespace LVCore {
class FaceFramesUtils;
class ParamConfig;
}  // namespace LVCore

namespace Lucernova {

class FaceTrackerImpl {
 public:
  // OpenCV at one thread, a new tracking pipeline, the applied schedule at the tracker's
  // defaults, the power level from "FaceTracker.power".
  FaceTrackerImpl();
  // The same with the pipeline's detectors from `creator` and the compiled-in models from
  // `models` (an empty one has none).
  FaceTrackerImpl(LVAI::DetectorCreator creator, CompiledModelSource models);
  virtual ~FaceTrackerImpl();
  FaceTrackerImpl(const FaceTrackerImpl&) = delete;
  FaceTrackerImpl& operator=(const FaceTrackerImpl&) = delete;

  // The live schedule, changed in place by the owner; the next initialize reads it.
  virtual FaceScheduleConfig& getScheduleConfig();
  // (Re)initialises the tracker from its schedule. False when a model is missing (after
  // every later step has still run) or there is no pipeline.
  virtual bool initialize();
  // Tracks the faces of `image` into `faces`: 0, -1 for an empty image or a tracker not
  // initialised, -2 for an image format face analysis cannot take (each with no faces).
  virtual int detect(const Image& image, FaceFeatures& faces);
  // Forgets the tracked faces and the last result. The face count of the last frame stays,
  // so a large frame with faces may still be tracked at half size.
  virtual void reset();

  // One tracking step, without the guard: what detect runs on the caller's thread or on the
  // tracker's own worker.
  int TrackFrame(const Image& image, FaceFeatures& faces);

  // Runs task(i) for i in 0 .. count - 1 on the pool's workers (at most maxWorkers of them
  // unless it is 0): worker w takes the count / E indices from count % E + w * (count / E)
  // on, then the first count % E indices go round the workers. Returns without waiting. A
  // pool without workers runs every index in order on the calling thread.
  static void RunOnThreadPool(const std::shared_ptr<LVCore::WorkerPoolBase>& pool,
                              const std::function<void(int32_t)>& task, int32_t count,
                              int32_t maxWorkers);

  // Gives each face of `faces` the id of the first face of `last` whose box overlaps it by
  // more than 0.3 of the smaller of the two.
  static void CarryFaceIds(const FaceFeatures& last, FaceFeatures& faces);

  // What the last initialize and the last frames left.
  bool IsInitialized() const { return m_bIsInit; }
  int32_t GetPowerLevel() const { return m_nPowerLevel; }
  const FaceScheduleConfig& GetAppliedConfig() const { return m_appliedConfig; }
  const LVAI::ModelRegistry* GetFDModels() const { return m_pFDModels.get(); }
  const LVAI::ModelRegistry* GetFAModels() const { return m_pFAModels.get(); }
  const LVAI::ModelRegistry* GetAttributeModels() const { return m_pAttributeModels.get(); }
  LVAI::FaceTrackerPipelineHandle& GetPipeline() { return m_pipeline; }
  const std::shared_ptr<LVCore::WorkerPoolBase>& GetStandalonePool() const {
    return m_pStandalonePool;
  }
  const FaceFeatures& GetLastResult() const { return m_lastResult; }
  uint64_t GetLastFaceCount() const { return m_nLastFaceCount; }

 protected:
  bool InitializeGuarded();
  int DetectGuarded(const Image& image, FaceFeatures& faces);
  // The attribute stages as detectors of their own (98, 99, 102), or as the whole-list
  // stage 103; each returns its failures (0 or below).
  int SetUpAttributeDetectors();
  int SetUpAttributeStage();
  // One attribute detector when `enable` is set: enabled when it exists, else added with
  // model `modelId` (compiled in, else the file `fileNumber` when one is given).
  int SetUpAttribute(bool enable, int detectorId, int32_t modelId, const char* compiledNumber,
                     const char* fileNumber, const char* embedMessage, const char* fileMessage);
  // The one-worker pool "LVFaceTracker": -1 without change for a count below 1 or a pool
  // present, else the number of workers started.
  int SetUpStandalonePool(int count);
  void EmulateGender(FaceFeatures& faces);
  void LoadEmulatedFaces();
  void DumpInput(const Image& image, const FaceFeatures& faces);
  void DumpOutput(const Image& image, FaceFeatures& faces);

  bool m_bIsInit = false;
  std::unique_ptr<LVAI::ModelRegistry> m_pFDModels;
  std::unique_ptr<LVAI::ModelRegistry> m_pFAModels;
  std::unique_ptr<LVAI::ModelRegistry> m_pAttributeModels;
  LVAI::FaceTrackerPipelineHandle m_pipeline;
  FaceScheduleConfig m_appliedConfig;
  FaceScheduleConfig m_scheduleConfig;
  std::unique_ptr<LVCore::ParamConfig> m_pParamConfig;
  Image m_halfImage;
  FaceFeatures m_halfFaces;
  uint64_t m_nLastFaceCount = 0;
  FaceFeatures m_lastResult;
  int32_t m_nPowerLevel = 2;
  std::map<int32_t, std::pair<int32_t, bool>> m_genderEmulation;
  std::unique_ptr<LVCore::FaceFramesUtils> m_pFramesUtils;
  FaceFeatures m_emulatedFaces;
  LVCore::ThreadOwnerSlot m_ownerThread{0};
  std::shared_ptr<LVCore::WorkerPoolBase> m_pStandalonePool;
  CompiledModelSource m_compiledModels;
  std::string m_strResourcePath;
};

using FaceTrackerFactory = std::function<std::unique_ptr<FaceTrackerImpl>()>;

// A new tracker for a renderer: the installed factory's, else a FaceTrackerImpl.
std::unique_ptr<FaceTrackerImpl> CreateFaceTrackerImpl();
// Installs the factory CreateFaceTrackerImpl uses; an empty one restores the default. Not for
// use while renderers are being created on other threads.
void SetFaceTrackerFactory(FaceTrackerFactory factory);

}  // namespace Lucernova
