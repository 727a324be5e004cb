/*
 * Follows faces from frame to frame: a schedule is turned into registered models, enabled pipeline
 * stages and options, and each frame then runs through that pipeline with the caller's face record
 * as both starting point and result. The public calls go through a thread-owner guard into the
 * bodies that do the work. Detection reads the applied configuration, which initialize copies from
 * the schedule, not the schedule itself. A frame may run on a one-worker pool, but detect waits
 * for it before returning. Large frames with known faces are tracked at half size and scaled back.
 * The last result and its face count are kept for the next frame, to carry ids over and to choose
 * the size.
 */
#include "face/impl/FaceTrackerImpl.h"

#include <sys/system_properties.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "Lucernova/ImageUtils.h"
#include "Lucernova/TimeUtils.h"
#include "config/DebugConfig.h"
#include "config/FramesUtils.h"
#include "config/ParamConfig.h"
#include "config/log/Log.h"
#include "core/FaceFeaturesImpl.h"
#include "core/FaceScheduleConfigImpl.h"
#include "core/LvaiImage.h"
#include "face/impl/FaceDetectorDraw.h"

namespace Lucernova {

namespace {

using namespace FaceAnalysisIds;

// The tracker's own detector ids.
constexpr int kInnerBoxDetector = 6;
constexpr int kAttributeStage = 103;

// The tracker's own model ids.
constexpr int32_t kBoxModel = 1;
constexpr int32_t kSecondLandmarkModel = 35;
constexpr int32_t kSecondLandmarkRefiner = 37;
constexpr int32_t kAgeModel = 98;
constexpr int32_t kSmallAgeModel = 97;

constexpr const char* kSecondLandmarkFile = "3322941433";
constexpr const char* kSecondLandmarkRefinerFile = "744112061";
// The thread entry of the box networks.
constexpr int32_t kBoxThreadKey = 1;
constexpr float kBoxMargin = 0.214f;
// From this landmark type on the tracker runs the second landmark scheme.
constexpr int kSecondLandmarkTypes = 48;

constexpr int kEmulatedWidth = 1440;
constexpr int kEmulatedHeight = 1080;

constexpr const char* kPoolName = "LVFaceTracker";

// Built on the first call, so a factory can be installed before any tracker exists. Reading and
// replacing it take no lock, so a replacement must not overlap with the creation of a tracker on
// another thread.
FaceTrackerFactory& InstalledFactory() {
  static FaceTrackerFactory factory;
  return factory;
}

// Landmark type -> landmark network id; types missing read as 0.
int LandmarkModelOf(int type) {
  // Several types share a network: 17, 18 and 19 all give 34. InitializeGuarded passes the
  // function itself to ApplyLandmarkOptions as well as the result for the scheduled type.
  static const std::map<int, int> kModels = {{16, 33}, {17, 34}, {18, 34}, {19, 34}, {32, 35},
                                             {33, 35}, {34, 35}, {35, 35}, {48, 33}, {64, 35}};
  auto it = kModels.find(type);
  return it == kModels.end() ? 0 : it->second;
}

// Workers named exactly by the pool's name, without an index: the tracker's pool has one.
class NamedWorkerPool : public LVCore::WorkerPool {
 protected:
  std::unique_ptr<LVCore::PoolWorker> NewWorker(int32_t id,
                                                const std::string& namePrefix) override {
    return std::make_unique<LVCore::PoolWorker>(id, "", namePrefix);
  }
};

// A tracking pipeline whose detectors come from a given creator.
class CreatorTracker : public LVAI::FaceTrackerSync {
 public:
  explicit CreatorTracker(LVAI::DetectorCreator creator) : m_creator(std::move(creator)) {}

 protected:
  // m_creator is never empty here, because MakePipeline builds this class only for a creator that
  // can be called.
  std::unique_ptr<LVAI::Detector> MakeDetector(int id) override { return m_creator(id, 0); }

 private:
  LVAI::DetectorCreator m_creator;
};

// An empty creator, which the default constructor passes, selects the handle's own default
// pipeline; any other one is moved into a CreatorTracker.
LVAI::FaceTrackerPipelineHandle MakePipeline(LVAI::DetectorCreator creator) {
  if (!creator) return LVAI::FaceTrackerPipelineHandle();
  return LVAI::FaceTrackerPipelineHandle(std::make_shared<CreatorTracker>(std::move(creator)));
}

// A missing or empty property has a length below 1 and gives level 2. Otherwise atoi decides: "3"
// gives 3, and text without leading digits gives 0.
int32_t ReadPowerLevel() {
  char value[PROP_VALUE_MAX] = {0};
  if (__system_property_get("FaceTracker.power", value) < 1) return 2;
  return std::atoi(value);
}

// The averaged time profile is shared by every tracker of the process, without a lock:
// trackers on other threads may lose a frame of it, never tear it.
std::atomic<float> g_fTrackTimeTotal{0.0f};
std::atomic<int> g_nTrackTimeFrames{0};

}  // namespace

FaceTrackerImpl::FaceTrackerImpl() : FaceTrackerImpl(LVAI::DetectorCreator(), BuiltInModels()) {}

// The pipeline and the model source are set in the initialiser list, before the guard is taken;
// the rest is set under it. The thread limit applies to OpenCV as a whole, not just to this
// object. The defaults go into the applied configuration first and are then copied, so both start
// equal.
FaceTrackerImpl::FaceTrackerImpl(LVAI::DetectorCreator creator, CompiledModelSource models)
    : m_pipeline(MakePipeline(std::move(creator))), m_compiledModels(std::move(models)) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  m_nPowerLevel = ReadPowerLevel();
  cv::setNumThreads(1);
  m_appliedConfig.setFAThreadNum(3)
      .setFAThreadMode(1)
      .setEnableStandaloneThread(true)
      .setFaceboxAdjustType(FACEBOX_ADJUST_TYPE_2)
      .setEnableInnerFD(false)
      .setEnableMouthMask(false)
      .setEnableMouthRobost(false)
      .setEnableEyeRobost(false)
      .setFaceLandmarkType(ALG_ACC_TYPE_NONE);
  m_scheduleConfig = m_appliedConfig;
  m_pParamConfig = std::make_unique<LVCore::ParamConfig>();
}

// Drops the pool while the other members still exist, since its tasks work on this object. The
// returned 0 only gives RunGuarded a value to pass on.
FaceTrackerImpl::~FaceTrackerImpl() {
  RunGuarded(m_ownerThread, 0, [this] {
    m_pStandalonePool.reset();
    return 0;
  });
}

FaceScheduleConfig& FaceTrackerImpl::getScheduleConfig() {
  // A second thread is logged by the guard and still gets the record (a reference cannot
  // fail); it must not change it while the owner runs.
  return *RunGuarded(m_ownerThread, &m_scheduleConfig, [this] { return &m_scheduleConfig; });
}

// The second argument of RunGuarded is the result for a thread that is refused entry: false here,
// -1 in detect.
bool FaceTrackerImpl::initialize() {
  return RunGuarded(m_ownerThread, false, [this] { return InitializeGuarded(); });
}

int FaceTrackerImpl::detect(const Image& image, FaceFeatures& faces) {
  return RunGuarded(m_ownerThread, -1, [&] { return DetectGuarded(image, faces); });
}

// With a face count of 0 in the last result, CarryFaceIds returns at once on the next frame, so no
// id from before the reset is copied onto a new face.
void FaceTrackerImpl::reset() {
  RunGuarded(m_ownerThread, 0, [this] {
    m_lastResult.setFaceCount(0);
    if (m_pipeline.exists()) m_pipeline.resetTracking();
    return 0;
  });
}

// Models are loaded only when the detector is first made; later calls just switch it on or off.
// When a model is missing no detector is made, so the next initialize tries again. A null
// fileNumber means there is no file to fall back on, and only then may embedMessage be null, as
// that branch returns before printing it.
int FaceTrackerImpl::SetUpAttribute(bool enable, int detectorId, int32_t modelId,
                                    const char* compiledNumber, const char* fileNumber,
                                    const char* embedMessage, const char* fileMessage) {
  // The handle answers whether a detector was ever made, enabled or not.
  const bool exists = m_pipeline.isDetectorEnabled(detectorId);
  if (!enable) {
    if (exists) m_pipeline.disableDetector(detectorId);
    return 0;
  }
  if (exists) {
    m_pipeline.enableDetector(detectorId);
    return 0;
  }
  LVAI::ModelRegistry models;
  if (RegisterCompiledModel(m_compiledModels, models, modelId, compiledNumber) != 0) {
    if (fileNumber == nullptr) {
      LV_LOGE(LV_TAG_SDK, "%s", fileMessage);
      return -1;
    }
    LV_LOGI(LV_TAG_SDK, "%s", embedMessage);
    if (RegisterModelFile(m_strResourcePath, models, modelId, fileNumber) != 0) {
      LV_LOGE(LV_TAG_SDK, "%s", fileMessage);
      return -1;
    }
  }
  m_pipeline.initDetector(detectorId, models, true);
  return 0;
}

// Sets up the variant with one detector per attribute. The combined stage is switched off first,
// because an earlier initialize may have enabled it. The sum runs from 0 to -3, one less for each
// attribute whose model is missing.
int FaceTrackerImpl::SetUpAttributeDetectors() {
  const LVCore::FaceScheduleConfigImpl& c = *LVCore::FaceScheduleConfigImpl::Of(m_scheduleConfig);
  LVAI::OptionsInternal& options = m_pipeline.options();
  m_pipeline.disableDetector(kAttributeStage);
  int sum = SetUpAttribute(c.enableGender_, kGenderDetector, kGenderModel, kGenderCompiled,
                           kGenderFile, "can't find Gender model embed resource",
                           "can't find Gender model resource");
  // These options are written only for an enabled attribute; otherwise they keep the value they
  // had. Gender and age take the voting option from the same parameter, so the later write for age
  // cannot contradict this one.
  if (c.enableGender_) {
    options.attributeQualityCheck = m_pParamConfig->GetEnableGenderSmooth();
    options.attributeVoting = m_pParamConfig->GetEnableGenderMultiFrames();
  }
  sum += SetUpAttribute(c.enableAgeDivide_, kAgeDivideDetector, 99, "99", nullptr, nullptr,
                        "can't find AgeDivide model resource");
  sum += SetUpAttribute(c.enableAge_, kAgeDetector, kAgeModel, "98", kAgeFile,
                        "can't find Age model embed resource", "can't find Age model resource");
  if (c.enableAge_) options.attributeVoting = m_pParamConfig->GetEnableGenderMultiFrames();
  return sum;
}

// Sets up the variant where one stage serves gender and age from a shared registry. That registry
// lives as long as the tracker, so an attribute that is turned off keeps its model and only loses
// its option flag. The sum runs from 0 to -2.
int FaceTrackerImpl::SetUpAttributeStage() {
  const LVCore::FaceScheduleConfigImpl& c = *LVCore::FaceScheduleConfigImpl::Of(m_scheduleConfig);
  LVAI::OptionsInternal& options = m_pipeline.options();
  if (!m_pAttributeModels) m_pAttributeModels = std::make_unique<LVAI::ModelRegistry>();
  LVAI::ModelRegistry& attributes = *m_pAttributeModels;
  int sum = 0;
  // Registers (id, compiled), else (id, file) after the info line: 0 or -1.
  auto registerModel = [&](int32_t id, const char* compiled, const char* file,
                           const char* embedMessage, const char* fileMessage) {
    // A model registered by an earlier initialize counts as success and is not loaded again.
    if (HasModel(attributes, id)) return 0;
    if (RegisterCompiledModel(m_compiledModels, attributes, id, compiled) == 0) return 0;
    LV_LOGI(LV_TAG_SDK, "%s", embedMessage);
    if (RegisterModelFile(m_strResourcePath, attributes, id, file) == 0) return 0;
    LV_LOGE(LV_TAG_SDK, "%s", fileMessage);
    return -1;
  };
  if (c.enableGender_) {
    const int result = registerModel(kGenderModel, kGenderCompiled, kGenderFile,
                                     "can't find Gender model embed resource",
                                     "can't find Gender model resource");
    sum += result;
    if (result == 0) options.genderDetectorEnabled = true;
    options.attributeQualityCheck = m_pParamConfig->GetEnableGenderSmooth();
  } else if (HasModel(attributes, kGenderModel)) {
    // The flag is set above only once the model is registered, so without the model there is
    // nothing to clear.
    options.genderDetectorEnabled = false;
  }
  if (c.enableAge_) {
    const int result = registerModel(kAgeModel, "98", kAgeFile,
                                     "can't find Age model embed resource",
                                     "can't find Age model resource");
    sum += result;
    if (result == 0) options.ageEnabled = true;
  } else if (HasModel(attributes, kSmallAgeModel) || HasModel(attributes, kAgeModel)) {
    options.ageEnabled = false;
  }
  // Comes after the registrations, so the stage is made from a registry that already holds the
  // models found in this call. It runs even when one of them is missing.
  m_pipeline.initDetector(kAttributeStage, attributes, true);
  options.attributeVoting = m_pParamConfig->GetEnableGenderMultiFrames();
  options.asyncAttributes = true;
  return sum;
}

// Returns -1 for a count below 1, and also when a pool already exists, which is then kept. A
// repeated initialize therefore reuses the running worker, and -1 need not mean that there is no
// pool.
int FaceTrackerImpl::SetUpStandalonePool(int count) {
  if (count < 1 || m_pStandalonePool) return -1;
  auto pool = std::make_shared<NamedWorkerPool>();
  // Stored before the threads are started: should the pool end up without workers, RunOnThreadPool
  // runs the task on the calling thread instead.
  m_pStandalonePool = pool;
  return pool->SetThreadCount(std::max(1, count), kPoolName);
}

void FaceTrackerImpl::LoadEmulatedFaces() {
  LoadEmulatedFaceRecord(kEmulatedWidth, kEmulatedHeight, m_emulatedFaces);
}

// Works in a fixed order: models are registered, detectors are made from them, then enabled or
// disabled, then the options are set and the pipeline is prepared. Missing models do not stop it;
// they are summed and only turn the final result to false.
bool FaceTrackerImpl::InitializeGuarded() {
  LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  // Done before the pipeline is checked, because DetectGuarded hands out the emulated faces
  // without needing an initialised tracker.
  if (debug.EnableFaceEmulate) LoadEmulatedFaces();
  const float start = debug.EnableTimeProfile ? TimeUtils::GetTickTimer() : 0.0f;

  FaceScheduleConfig& config = m_scheduleConfig;
  LVCore::FaceScheduleConfigImpl* c = LVCore::FaceScheduleConfigImpl::Of(config);
  if (c == nullptr || !m_pipeline.exists()) {
    // In this branch one of the two conditions has failed, so the flag becomes false and
    // TrackFrame answers -1 until a later initialize gets past this point.
    m_bIsInit = m_pipeline.exists() && c != nullptr;
    return false;
  }
  // Set before the parameters and models are loaded, since both are looked up under this path.
  m_strResourcePath = c->resourcePath_.c_str() != nullptr ? c->resourcePath_.c_str() : "";
  m_pParamConfig->LoadParamJson(m_strResourcePath);
  LVAI::OptionsInternal& options = m_pipeline.options();
  options.setTuning13(0);

  // Kept between calls. The two helpers below skip an id that is already present, so it is not
  // loaded again even if the resource path has changed.
  if (!m_pFAModels) m_pFAModels = std::make_unique<LVAI::ModelRegistry>();
  LVAI::ModelRegistry& fa = *m_pFAModels;
  // Steps that report a missing model count -1 each; the sums decide the result.
  int faSum = 0;
  // The id also serves as the number of the compiled-in model: id 33 asks for "33".
  auto compiledOnce = [&](int32_t id) {
    if (!HasModel(fa, id))
      faSum += RegisterCompiledModel(m_compiledModels, fa, id, std::to_string(id).c_str());
  };
  auto fileOnce = [&](int32_t id, const char* file) {
    if (!HasModel(fa, id)) faSum += RegisterModelFile(m_strResourcePath, fa, id, file);
  };
  if (c->enableEyeRobost_) compiledOnce(kEyeModel);
  if (c->enableMouthMask_ || c->enableMouthRobost_) compiledOnce(kMouthModel);
  if (c->enableForehead_) compiledOnce(kForeheadModel);
  if (c->enableFaceParsing_) {
    if (c->enableNPU_) {
      if (!HasModel(fa, kAcceleratorParsingModel))
        faSum += RegisterBundleParsingModel(m_strResourcePath, fa, kAcceleratorParsingModel);
    } else {
      fileOnce(kParsingModel, kParsingFile);
    }
  }
  const int landmarkType = c->faceLandmarkType_;
  // Types from 48 on take both models from files, 16 needs two compiled-in models and 32 one.
  // Every other type, 0 included, registers 34, because the alignment detector below is made even
  // when landmarks are off.
  if (landmarkType >= kSecondLandmarkTypes) {
    fileOnce(kSecondLandmarkModel, kSecondLandmarkFile);
    fileOnce(kSecondLandmarkRefiner, kSecondLandmarkRefinerFile);
  } else if (landmarkType == 16) {
    compiledOnce(33);
    compiledOnce(35);
  } else if (landmarkType == 32) {
    compiledOnce(35);
  } else {
    compiledOnce(34);
  }
  // The box and roll models are written every time.
  const int adjustType = c->faceboxAdjustType_;
  // The inner face detector needs the box stage too, so adjust type 0 still gets one when
  // enableInnerFD_ is set.
  const bool boxStage = adjustType != 0 || c->enableInnerFD_;
  if (boxStage) {
    // Writes into the live schedule: the box stage replaces the roll stage, and both roll checks
    // below then fail. The owner must set the roll type again before an initialize that is to use
    // it without the box stage.
    c->faceRollType = FACE_ROLL_TYPE_NONE;
    if (adjustType == 0 || adjustType == 2)
      faSum += RegisterCompiledModel(m_compiledModels, fa, kKeyPointModel, "17");
  }
  // The roll files share the id kKeyPointModel with the box stage's model "17". Skipping an id
  // that is present, as the helpers do, would leave the other stage's model in place after a
  // change of schedule.
  if (c->faceRollType == FACE_ROLL_TYPE_2)
    faSum += RegisterModelFile(m_strResourcePath, fa, kKeyPointModel, kRollFile2);
  if (c->faceRollType == FACE_ROLL_TYPE_1)
    faSum += RegisterModelFile(m_strResourcePath, fa, kKeyPointModel, kRollFile1);
  if (faSum < 0) LV_LOGE(LV_TAG_SDK, "can't find FA model resource");

  if (boxStage) {
    m_pipeline.initDetector(kBoxStage, fa, false);
  } else if (c->faceRollType != FACE_ROLL_TYPE_NONE) {
    m_pipeline.initDetector(kKeyPointStage, fa, false);
  }
  const int alignment = c->enableNPU_ ? kAcceleratorAlignment : kAlignment;
  m_pipeline.initDetector(alignment, fa, false);

  int fdSum = 0;
  if (c->enableInnerFD_) {
    if (!m_pFDModels) m_pFDModels = std::make_unique<LVAI::ModelRegistry>();
    LVAI::ModelRegistry& fd = *m_pFDModels;
    if (!HasModel(fd, kBoxModel)) fdSum += RegisterCompiledModel(m_compiledModels, fd, kBoxModel, "1");
    // The inner detector is made only when its model is there, either from an earlier call or
    // registered just now.
    if (fdSum >= 0) {
      m_pipeline.initDetector(kInnerBoxDetector, fd, false);
    } else {
      LV_LOGE(LV_TAG_SDK, "can't find FD model resource");
    }
  }

  if (landmarkType != 0) {
    m_pipeline.enableDetector(alignment);
    // Type 32 sets alignmentEnabled and clears secondLandmarkEnabled; type 64 sets
    // secondLandmarkEnabled.
    if (landmarkType < kSecondLandmarkTypes) options.alignmentEnabled = true;
    options.secondLandmarkEnabled = landmarkType >= kSecondLandmarkTypes;
    ApplyLandmarkOptions(*c, LandmarkModelOf(landmarkType), LandmarkModelOf, options);
  } else {
    // Disables both variants, because an earlier initialize may have enabled either of them.
    m_pipeline.disableDetector(kAlignment).disableDetector(kAcceleratorAlignment);
  }

  ApplyRefineOptions(*c, options);

  if (boxStage) {
    m_pipeline.enableDetector(kBoxStage);
  } else if (c->faceRollType != FACE_ROLL_TYPE_NONE) {
    m_pipeline.enableDetector(kKeyPointStage);
    options.asyncDetection = c->faceRollAsync;
  } else {
    m_pipeline.disableDetector(kKeyPointStage).disableDetector(kBoxStage);
  }

  if (c->enableInnerFD_) {
    m_pipeline.enableDetector(kInnerBoxDetector);
    // An enabled inner detector forces boxStage, so this write and the one in the roll branch
    // above never both happen in one call.
    options.asyncDetection = c->enableFDASync_;
  } else {
    m_pipeline.disableDetector(kInnerBoxDetector);
  }
  options.setCropMargins(kBoxMargin, kBoxMargin, kBoxMargin, kBoxMargin);

  const int attributeSum = c->enableAsyncAttr_ ? SetUpAttributeStage() : SetUpAttributeDetectors();

  if (c->enableStandaloneThread_) {
    // The result is ignored on purpose: -1 is also the answer when the pool of an earlier call is
    // still there.
    SetUpStandalonePool(1);
  } else {
    m_pStandalonePool.reset();
  }

  // A schedule value of 0 or less still gives the box networks one thread.
  options.setModelOverride(kBoxThreadKey,
                           LVAI::ModelOverride{true, std::max(1, c->fdThreadNum_), false});
  options.setIntervalSpeedUp(c->facedetection_interval_frames_speedup_ratio_);
  options.setDetectionInterval(c->facedetection_interval_frames_);
  // The pipeline gets twice the scheduled ratio: 0.05 becomes 0.1.
  options.setMinFaceRatio(2.0f * c->minFaceRatio_);
  options.setMaxFaceCount(c->maxFaceCount_);
  options.setKillThreshold(c->faceConfidenceKillThreshold_);
  options.workerCount = c->numThread_;
  options.threadPowerSaveMode = c->modeThread_;
  // Runs once all detectors, options and thread settings above are in place.
  m_pipeline.prepare();

  // Copied after the changes made above, so the applied configuration shows the roll type really
  // used. TrackFrame takes its thresholds from this copy.
  m_appliedConfig = config;
  if (debug.EnableTimeProfile) {
    LV_LOGE(LV_TAG_SDK, "%s: %f\n", "FaceTrackerInitTimeProfile",
            TimeUtils::GetTickTimer() - start);
  }
  if (const LVCore::FaceScheduleConfigImpl* applied =
          LVCore::FaceScheduleConfigImpl::Of(m_appliedConfig)) {
    applied->logOutput("FaceTracker");
  }
  // Follows the pipeline alone. With a missing model initialize returns false, yet the tracker
  // counts as initialised and detect still runs the pipeline.
  m_bIsInit = m_pipeline.exists();
  return m_bIsInit && faSum == 0 && fdSum == 0 && attributeSum == 0;
}

// Spreads the indices 0 to count - 1 over the workers and returns without waiting for them, so
// whatever the task refers to must outlive it. Each posted call holds its own copy of the task.
// Without a usable worker the calls run here, one after another, and are done on return.
void FaceTrackerImpl::RunOnThreadPool(const std::shared_ptr<LVCore::WorkerPoolBase>& pool,
                                      const std::function<void(int32_t)>& task, int32_t count,
                                      int32_t maxWorkers) {
  const int32_t workers = pool ? static_cast<int32_t>(pool->m_vecWorkers.size()) : 0;
  // A limit of 0 means no limit. With 8 workers a limit of 3 uses 3; with 2 workers it uses both.
  const int32_t used = maxWorkers != 0 && workers >= maxWorkers ? maxWorkers : workers;
  if (workers == 0 || used <= 0) {
    // A negative limit leaves no worker either.
    LV_LOGE(LV_TAG_SDK, "Fallback to sync : async failed with zero workers.");
    for (int32_t i = 0; i < count; ++i) task(i);
    return;
  }
  // Ten tasks on four workers give share 2 and rest 2: the workers get 2-3, 4-5, 6-7 and 8-9, then
  // tasks 0 and 1 go to the first two workers.
  const int32_t share = count / used;
  const int32_t rest = count % used;
  for (int32_t w = 0; w < used; ++w) {
    LVCore::PoolWorker& worker = *pool->m_vecWorkers[static_cast<std::size_t>(w)];
    for (int32_t i = rest + w * share; i < rest + w * share + share; ++i)
      worker.Post([task, i] { task(i); });
  }
  for (int32_t i = 0; i < rest; ++i)
    pool->m_vecWorkers[static_cast<std::size_t>(i % used)]->Post([task, i] { task(i); });
}

// Gives each current face the id of the first earlier face it overlaps enough, not of the one it
// overlaps most. Two current faces can therefore receive the same id. A face without a match keeps
// its own.
void FaceTrackerImpl::CarryFaceIds(const FaceFeatures& last, FaceFeatures& faces) {
  const std::size_t lastCount = last.getFaceCount();
  const std::size_t count = faces.getFaceCount();
  if (lastCount == 0 || count == 0) return;
  for (std::size_t i = 0; i < count; ++i) {
    const Rect_<float> box = faces.getFaceBox(i);
    // Written as a negated test so that a box with NaN sizes is skipped as well as an empty one.
    if (!(box.width > 0.0f && box.height > 0.0f)) continue;
    const float area = box.width * box.height;
    for (std::size_t j = 0; j < lastCount; ++j) {
      const Rect_<float> other = last.getFaceBox(j);
      float overlap = 0.0f;
      if (other.width > 0.0f && other.height > 0.0f) {
        const float w = std::min(box.x + box.width, other.x + other.width) - std::max(box.x, other.x);
        const float h =
            std::min(box.y + box.height, other.y + other.height) - std::max(box.y, other.y);
        if (w > 0.0f && h > 0.0f) overlap = w * h;
      }
      // Dividing by the smaller area makes a small box inside a large one count as a full match.
      // Two 100 by 100 boxes shifted by 60 share 4000 of 10000, so 0.4 passes; shifted by 80 they
      // reach 0.2 and fail. The added 1e-6 avoids a division by zero for an empty earlier box.
      const float smaller = std::min(area, other.width * other.height);
      if (overlap / (smaller + 1e-6f) > 0.3f) {
        faces.setFaceID(i, last.getFaceID(j));
        break;
      }
    }
  }
}

// Overwrites gender and age with debug values after tracking. The alternating mode runs first, so
// a fixed gender, when set, wins over it.
void FaceTrackerImpl::EmulateGender(FaceFeatures& faces) {
  LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  const std::size_t count = faces.getFaceCount();
  if (debug.EnableGenderEmulate.Enable) {
    const int32_t period = debug.EnableGenderEmulate.EmulateFrame;
    for (std::size_t i = 0; i < count; ++i) {
      // A new id starts at count 0 with the flag false. With a period of 3, frames 1 to 3 get (1,
      // 0), frame 4 only resets the count and flips the flag, leaving the tracker's own value, and
      // frames 5 to 7 get (0, 1).
      std::pair<int32_t, bool>& entry = m_genderEmulation[faces.getFaceID(i)];
      if (entry.first < period) {
        if (entry.second) {
          faces.setGender(i, 0.0f, 1.0f);
        } else {
          faces.setGender(i, 1.0f, 0.0f);
        }
        ++entry.first;
      } else {
        entry.first = 0;
        entry.second = !entry.second;
      }
    }
  }
  // -1 means no emulation. Otherwise 1 is written as (1, 0) and 0 as (0, 1).
  const int32_t gender = debug.GetEmulateGender();
  if (gender != -1) {
    for (std::size_t i = 0; i < count; ++i)
      faces.setGender(i, static_cast<float>(gender), static_cast<float>(1 - gender));
  }
  const int32_t age = debug.GetEmulateAge();
  if (age != -1) {
    for (std::size_t i = 0; i < count; ++i) faces.setAge(i, static_cast<float>(age));
  }
}

// Wraps TrackFrame with the debug features and the choice of thread. In emulation mode it returns
// the record loaded by initialize without looking at the image.
int FaceTrackerImpl::DetectGuarded(const Image& image, FaceFeatures& faces) {
  LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  if (debug.EnableFaceEmulate) {
    faces = m_emulatedFaces;
    return 0;
  }
  // TrackFrame overwrites the record in place, so the incoming faces are copied now to be drawn
  // beside the result later.
  FaceFeatures incoming = faces;
  int result = 0;
  const LVCore::FaceScheduleConfigImpl* applied =
      LVCore::FaceScheduleConfigImpl::Of(m_appliedConfig);
  if (applied != nullptr && applied->enableStandaloneThread_ && m_pStandalonePool) {
    // Carries an exception from the worker back to the calling thread, where it is thrown again
    // once the worker is idle.
    std::exception_ptr error;
    // One task for one worker. It refers to local variables of this call, which is allowed only
    // because the loop below waits for the worker before they are read or go out of scope.
    RunOnThreadPool(
        m_pStandalonePool,
        [&](int32_t) {
          try {
            result = TrackFrame(image, faces);
          } catch (...) {
            error = std::current_exception();
          }
        },
        1, 1);
    std::this_thread::yield();
    for (const std::unique_ptr<LVCore::PoolWorker>& worker : m_pStandalonePool->m_vecWorkers)
      worker->WaitIdle();
    if (error) std::rethrow_exception(error);
  } else {
    result = TrackFrame(image, faces);
  }
  // A failed frame must not leave the caller's incoming faces looking like a result. It also gives
  // EmulateGender nothing to change.
  if (result != 0) faces.setFaceCount(0);

  EmulateGender(faces);
  // Drawn after tracking, so the marks cannot affect the tracking of this frame.
  if (debug.EnableFaceDrawLmk) {
    DrawFaceFeatures(image, incoming);
    DrawFaceFeatures(image, faces);
  }
  return result;
}

// Saves the frame and the incoming faces, falling back to a fixed directory when the debug one
// cannot be created. A standard exception is logged and dropped, so a failed dump does not cost
// the frame.
void FaceTrackerImpl::DumpInput(const Image& image, const FaceFeatures& faces) {
  LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  if (!m_pFramesUtils) m_pFramesUtils = std::make_unique<LVCore::FaceFramesUtils>();
  std::string directory = debug.DebugSavePath + "/FaceTracker/";
  if (!CreateDebugDirectories(directory)) directory = "/data/vendor/camera/";
  try {
    m_pFramesUtils->PrepareFrame(image.width, image.height, image.stride0);
    m_pFramesUtils->PrepareRun(directory.c_str());
    m_pFramesUtils->SaveInput(image, faces, m_appliedConfig);
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], input dump failed: %s", "TrackFrame", __LINE__, e.what());
  }
}

void FaceTrackerImpl::DumpOutput(const Image& image, FaceFeatures& faces) {
  // The helper is created by DumpInput; if that has never run, there is no prepared directory to
  // write to.
  if (!m_pFramesUtils) return;
  try {
    m_pFramesUtils->SaveOutput(image, faces);
    m_pFramesUtils->SaveOutputFace(faces);
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], output dump failed: %s", "TrackFrame", __LINE__, e.what());
  }
}

// Tracks one frame, reading the faces to follow from the record and writing the result back into
// it. Returns 0, -1 when the image, pipeline, initialisation or record is missing, and -2 when the
// image cannot be converted.
int FaceTrackerImpl::TrackFrame(const Image& image, FaceFeatures& faces) {
  LVCore::FaceFeaturesImpl* record = LVCore::FaceFeaturesImpl::Of(faces);
  if (image.empty() || !m_pipeline.exists() || !m_bIsInit || record == nullptr) return -1;
  LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  if (debug.EnableFaceTrackerIODump) DumpInput(image, faces);
  // The clock starts after the input dump and is read before the output dump, so writing files is
  // not counted as tracking time.
  const float start = debug.EnableTimeProfile ? TimeUtils::GetTickTimer() : 0.0f;
  // Has to run before tracking, so that the pipeline starts from faces that already bear the ids
  // of the last result.
  if (m_pParamConfig->GetEnableGenderSmooth()) CarryFaceIds(m_lastResult, faces);

  const LVCore::FaceScheduleConfigImpl* applied =
      LVCore::FaceScheduleConfigImpl::Of(m_appliedConfig);
  const float killThreshold = applied != nullptr ? applied->faceConfidenceKillThreshold_ : 0.5f;
  const int32_t alignmentCount = applied != nullptr ? applied->maxFaceAlignmentCount_ : 10;

  const int width = image.width;
  const int height = image.height;
  // Larger than 640 by 480 in either orientation, both limits exclusive. A frame of 1280 by 720 is
  // tracked at 640 by 360 when faces are known; 640 by 480 itself stays at full size, and so does
  // 1366 by 768, as 1366 is not a multiple of 4.
  const bool large = (width > 640 && height > 480) || (width > 480 && height > 640);
  if (width % 4 == 0 && height % 4 == 0 && m_nLastFaceCount != 0 && faces.getFaceCount() > 0 &&
      large) {
    const int halfWidth = width / 2;
    const int halfHeight = height / 2;
    ImageUtils::resize(image, m_halfImage, halfWidth, halfHeight);
    // The faces must shrink with the image, or their boxes would not match the pixels the pipeline
    // sees.
    FaceFeatures::resize(faces, m_halfFaces, width, height, halfWidth, halfHeight);
    LVAI::Image converted;
    if (m_halfImage.toFaceAnalysisImage(converted) != 0) return -2;
    LVCore::FaceFeaturesImpl* half = LVCore::FaceFeaturesImpl::Of(m_halfFaces);
    if (half == nullptr) return -1;
    if (!half->m_pInternal) half->m_pInternal = LVAI::CreateFaceList();
    m_pipeline.track(converted, *half->m_pInternal);
    LVAI::Image full;
    if (image.toFaceAnalysisImage(full) != 0) return -2;
    // The shape comes from the full frame, although the half-size one was tracked.
    half->SetDetectionShapeFromImage(full);
    half->m_fConfidenceThreshold = killThreshold;
    half->m_nMaxFaceCount = alignmentCount;
    // Brings the result back to full-frame coordinates in the caller's record. A return before
    // this point leaves that record unscaled, and DetectGuarded then sets its face count to 0.
    FaceFeatures::resize(m_halfFaces, faces, halfWidth, halfHeight, width, height);
  } else {
    LVAI::Image converted;
    if (image.toFaceAnalysisImage(converted) != 0) return -2;
    if (!record->m_pInternal) record->m_pInternal = LVAI::CreateFaceList();
    m_pipeline.track(converted, *record->m_pInternal);
    record->SetDetectionShapeFromImage(converted);
    record->m_fConfidenceThreshold = killThreshold;
    record->m_nMaxFaceCount = alignmentCount;
  }
  // State for the next frame: the count decides whether half size may be used, and the result
  // feeds CarryFaceIds. Failed frames return earlier and leave both as they were.
  m_nLastFaceCount = faces.getFaceCount();
  m_lastResult = faces;

  if (debug.EnableTimeProfile) {
    const float elapsed = TimeUtils::GetTickTimer() - start;
    LV_LOGE(LV_TAG_SDK, "%s: %f\n", "FaceTrackerTimeProfile-One", elapsed);
    const float total = g_fTrackTimeTotal.load(std::memory_order_relaxed) + elapsed;
    g_fTrackTimeTotal.store(total, std::memory_order_relaxed);
    // Nine frames raise the count from 0 to 9; the tenth finds 9, logs a tenth of the total, which
    // already includes its own time, and starts over.
    if (g_nTrackTimeFrames.load(std::memory_order_relaxed) > 8) {
      LV_LOGE(LV_TAG_SDK, "%s: %f\n", "FaceTrackerTimeProfile", total * 0.1f);
      g_fTrackTimeTotal.store(0.0f, std::memory_order_relaxed);
      g_nTrackTimeFrames.store(0, std::memory_order_relaxed);
    } else {
      g_nTrackTimeFrames.fetch_add(1, std::memory_order_relaxed);
    }
  }
  if (debug.EnableFaceTrackerIODump) DumpOutput(image, faces);
  return 0;
}

std::unique_ptr<FaceTrackerImpl> CreateFaceTrackerImpl() {
  const FaceTrackerFactory& factory = InstalledFactory();
  if (factory) return factory();
  return std::make_unique<FaceTrackerImpl>();
}

void SetFaceTrackerFactory(FaceTrackerFactory factory) { InstalledFactory() = std::move(factory); }

}  // namespace Lucernova
