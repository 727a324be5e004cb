#pragma once
// The face detector behind the exported FaceDetector, also owned directly by the fusion
// renderers. initialize turns the schedule into registered models, enabled stages of a
// detection pipeline and its options; detect runs that pipeline on one frame. A renderer
// makes its detector through CreateFaceDetectorImpl, so a test's fake takes its place without
// a change to the renderers.
//
// One thread at a time: a second thread entering while another thread's call is unfinished
// is logged by the thread-owner guard and gets the call's failure result (false, -1, or
// nothing), the detector untouched.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/FaceScheduleConfig.h"
#include "Lucernova/Image.h"
#include "core/ThreadOwnerGuard.h"
#include "face/impl/FaceAnalysisInit.h"
#include "face/net/ModelRegistry.h"
#include "face/pipelines/FaceDetectionSync.h"

namespace LVCore {
class FaceFramesUtils;
class ParamConfig;
}  // namespace LVCore

namespace Lucernova {

class FaceDetectorImpl {
 public:
  // OpenCV at one thread, a new pipeline, the applied schedule at its detector defaults.
  FaceDetectorImpl();
  // The same with the pipeline's detectors from `creator` and the compiled-in models from
  // `models` (an empty one has none).
  FaceDetectorImpl(LVAI::DetectorCreator creator, CompiledModelSource models);
  virtual ~FaceDetectorImpl();
  FaceDetectorImpl(const FaceDetectorImpl&) = delete;
  FaceDetectorImpl& operator=(const FaceDetectorImpl&) = delete;

  // The live schedule, changed in place by the owner; the next initialize reads it.
  virtual FaceScheduleConfig& getScheduleConfig();
  // (Re)initialises the detector from its schedule. False when a model is missing (after
  // every later step has still run) or there is no pipeline.
  virtual bool initialize();
  // Detects the faces of `image` into `faces`, overwriting the record: 0, -1 for an empty
  // image or a detector not initialised, -2 for an image format face analysis cannot take,
  // or the pipeline's non-zero result (each with no faces).
  virtual int detect(const Image& image, FaceFeatures& faces);
  // Margins of the face-box stage on the left, top, right and bottom, as fractions of the
  // box: 1/18 for adjust type 3, 0.214 for every other type, the top one plus `extra`.
  virtual void widenFaceBox(int faceboxAdjustType, float extra);

  // The margins last set by widenFaceBox; all 0 before.
  const std::array<float, 4>& GetFaceBoxMargins() const { return m_faceBoxMargins; }
  // What the last initialize set up.
  bool IsInitialized() const { return m_bIsInit; }
  const FaceScheduleConfig& GetAppliedConfig() const { return m_appliedConfig; }
  const LVAI::ModelRegistry* GetFDModels() const { return m_pFDModels.get(); }
  const LVAI::ModelRegistry* GetFAModels() const { return m_pFAModels.get(); }
  const LVAI::FaceDetectionSyncHandle& GetPipeline() const { return m_pipeline; }

  // Point size of the debug drawing for a frame of `rows` rows: one step per 1080 rows, one
  // more when the rest exceeds 99.
  static int DrawPointSteps(int rows);

 protected:
  // The body of initialize, inside the guard.
  bool InitializeGuarded();
  int DetectGuarded(const Image& image, FaceFeatures& faces);
  // Registers the compiled-in model of `fileNumber` under `id`, else the resource path's model
  // file of that number when there is one: 0, or -1 when both are absent.
  int RegisterCompiled(LVAI::ModelRegistry& registry, int32_t id, const char* fileNumber);
  // Registers the resource path's model file `fileNumber`, as RegisterModelFile does: 0 or -1.
  int RegisterFile(LVAI::ModelRegistry& registry, int32_t id, const char* fileNumber);
  // The attribute stage `detectorId` when `enable` is set: enabled when it exists, else added
  // with model `modelId` (compiled in, else the file `fileNumber` when one is given). The
  // result counts the failures: 0 or -1.
  int SetUpAttribute(bool enable, int detectorId, int32_t modelId, const char* compiledNumber,
                     const char* fileNumber, const char* embedMessage, const char* fileMessage);
  bool DetectorExists(int id) const;
  void LoadEmulatedFaces();

  bool m_bIsInit = false;
  std::unique_ptr<LVAI::ModelRegistry> m_pFDModels;
  std::unique_ptr<LVAI::ModelRegistry> m_pFAModels;
  LVAI::FaceDetectionSyncHandle m_pipeline;
  FaceScheduleConfig m_appliedConfig;
  FaceScheduleConfig m_scheduleConfig;
  std::unique_ptr<LVCore::ParamConfig> m_pParamConfig;
  std::unique_ptr<LVCore::FaceFramesUtils> m_pFramesUtils;
  FaceFeatures m_emulatedFaces;
  LVCore::ThreadOwnerSlot m_ownerThread{0};
  std::array<float, 4> m_faceBoxMargins{};
  CompiledModelSource m_compiledModels;
  std::string m_strResourcePath;
};

using FaceDetectorFactory = std::function<std::unique_ptr<FaceDetectorImpl>()>;

// A new detector for a renderer: the installed factory's, else a FaceDetectorImpl.
std::unique_ptr<FaceDetectorImpl> CreateFaceDetectorImpl();
// Installs the factory CreateFaceDetectorImpl uses; an empty one restores the default.
// Not for use while renderers are being created on other threads.
void SetFaceDetectorFactory(FaceDetectorFactory factory);

}  // namespace Lucernova
