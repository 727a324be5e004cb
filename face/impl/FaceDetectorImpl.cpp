/*
 * Configures a detection pipeline from a schedule and runs it on single frames. initialize reads
 * m_scheduleConfig, fills the model registries, adds and switches the pipeline's detectors, sets
 * its options and finally copies the schedule to m_appliedConfig. detect converts the image, runs
 * the pipeline into the record behind the caller's faces and takes its limits from
 * m_appliedConfig, so schedule edits have no effect on it until the next initialize. These calls,
 * like getScheduleConfig and widenFaceBox, enter through the thread-owner guard. Debug switches
 * can add dumps, timing and drawing, or replace detection by a stored record.
 */
#include "face/impl/FaceDetectorImpl.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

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

constexpr int kAdjustTypeTight = 3;
// About 0.0556 of the box; the other adjust types use the wider 0.214.
constexpr float kTightMargin = 1.0f / 18.0f;
constexpr float kMargin = 0.214f;

// The detector's own face-box detector and its models.
constexpr int kInnerBoxDetector = 2;
// A registry model id, in a separate number space from the detector id above, although both are 2.
constexpr int32_t kBoxModel = 2;
constexpr int32_t kTightKeyPointModel = 18;

// The size selects the built-in record and also names its file, faceFeatures3280x2464.face.
constexpr int kEmulatedWidth = 3280;
constexpr int kEmulatedHeight = 2464;

FaceDetectorFactory& InstalledFactory() {
  // A function-local static is built on first use, so a factory can be installed even from another
  // file's static initialiser. It starts empty, which means the standard implementation.
  static FaceDetectorFactory factory;
  return factory;
}

// Landmark type -> landmark network id; types missing read as 0.
int LandmarkModelOf(int type) {
  static const std::map<int, int> kModels = {{16, 33}, {17, 34}, {18, 34}, {19, 34},
                                             {32, 35}, {33, 35}, {34, 35}, {35, 35}};
  auto it = kModels.find(type);
  // The 0 covers types outside the table, such as 20.
  return it == kModels.end() ? 0 : it->second;
}

}  // namespace

FaceDetectorImpl::FaceDetectorImpl()
    : FaceDetectorImpl(LVAI::DetectorCreator(), BuiltInModels()) {}

FaceDetectorImpl::FaceDetectorImpl(LVAI::DetectorCreator creator, CompiledModelSource models)
    : m_compiledModels(std::move(models)) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  // This sets OpenCV's thread count for the whole process, not just for this object.
  cv::setNumThreads(1);
  if (creator) m_pipeline.create(std::move(creator));
  m_appliedConfig.setFaceboxAdjustType(FACEBOX_ADJUST_TYPE_2)
      .setEnableInnerFD(false)
      .setEnableMouthMask(false)
      .setEnableMouthRobost(true)
      .setEnableEyeRobost(true)
      .setFaceLandmarkType(ALG_ACC_TYPE_NONE)
      .setFAThreadNum(1);
  // Both records start with the same defaults; from here on the caller edits this one, and
  // m_appliedConfig follows at a completed initialize.
  m_scheduleConfig = m_appliedConfig;
  m_pParamConfig = std::make_unique<LVCore::ParamConfig>();
}

// Defaulted here, where the types held by the unique_ptr members are complete, as their deletion
// requires.
FaceDetectorImpl::~FaceDetectorImpl() = default;

FaceScheduleConfig& FaceDetectorImpl::getScheduleConfig() {
  // A second thread is logged by the guard and still gets the record (a reference cannot
  // fail); it must not change it while the owner runs.
  return *RunGuarded(m_ownerThread, &m_scheduleConfig, [this] { return &m_scheduleConfig; });
}

bool FaceDetectorImpl::initialize() {
  return RunGuarded(m_ownerThread, false, [this] { return InitializeGuarded(); });
}

int FaceDetectorImpl::detect(const Image& image, FaceFeatures& faces) {
  // A refused thread gets -1 and its faces stay untouched, whereas the -1 from DetectGuarded comes
  // with the face count set to 0.
  return RunGuarded(m_ownerThread, -1, [&] { return DetectGuarded(image, faces); });
}

void FaceDetectorImpl::widenFaceBox(int faceboxAdjustType, float extra) {
  // RunGuarded has to return a value, so the 0 is a dummy that is dropped.
  RunGuarded(m_ownerThread, 0, [&] {
    const float margin = faceboxAdjustType == kAdjustTypeTight ? kTightMargin : kMargin;
    // Only the second margin takes extra: type 3 with extra 0.4 gives about {0.056, 0.456, 0.056,
    // 0.056}.
    m_faceBoxMargins = {margin, margin + extra, margin, margin};
    return 0;
  });
}

int FaceDetectorImpl::DrawPointSteps(int rows) { return FaceDrawPointSteps(rows); }

int FaceDetectorImpl::RegisterCompiled(LVAI::ModelRegistry& registry, int32_t id,
                                       const char* fileNumber) {
  if (RegisterCompiledModel(m_compiledModels, registry, id, fileNumber) == 0) return 0;
  // A build without the model compiled in takes the resources' model file of that number
  // when there is one.
  std::error_code error;
  // Relies on m_strResourcePath, which InitializeGuarded sets before its first registration.
  const std::filesystem::path file =
      std::filesystem::path(m_strResourcePath + "/model") / fileNumber;
  // The error_code overload turns an unreadable or missing path into false instead of an
  // exception.
  return std::filesystem::is_regular_file(file, error) ? RegisterFile(registry, id, fileNumber)
                                                       : -1;
}

int FaceDetectorImpl::RegisterFile(LVAI::ModelRegistry& registry, int32_t id,
                                   const char* fileNumber) {
  return RegisterModelFile(m_strResourcePath, registry, id, fileNumber);
}

bool FaceDetectorImpl::DetectorExists(int id) const {
  return m_pipeline.pipeline() != nullptr && m_pipeline.pipeline()->createdDetector(id) != nullptr;
}

// Brings one optional attribute network in line with its switch and returns 0 or -1 for the
// caller's sum. A detector that already exists is only enabled or disabled, so toggling it across
// initialize calls does not load its model again. A new one takes the compiled-in model first and
// then the numbered resource file.
int FaceDetectorImpl::SetUpAttribute(bool enable, int detectorId, int32_t modelId,
                                     const char* compiledNumber, const char* fileNumber,
                                     const char* embedMessage, const char* fileMessage) {
  if (!enable) {
    if (DetectorExists(detectorId)) m_pipeline.disableDetector(detectorId);
    return 0;
  }
  if (DetectorExists(detectorId)) {
    m_pipeline.enableDetector(detectorId);
    return 0;
  }
  LVAI::ModelRegistry models;
  if (RegisterCompiled(models, modelId, compiledNumber) != 0) {
    // A null fileNumber means there is no second source; embedMessage is not used on this path and
    // may be null too.
    if (fileNumber == nullptr) {
      LV_LOGE(LV_TAG_SDK, "%s", fileMessage);
      return -1;
    }
    LV_LOGI(LV_TAG_SDK, "%s", embedMessage);
    if (RegisterFile(models, modelId, fileNumber) != 0) {
      LV_LOGE(LV_TAG_SDK, "%s", fileMessage);
      return -1;
    }
  }
  m_pipeline.addDetector(detectorId, models, true);
  return 0;
}

void FaceDetectorImpl::LoadEmulatedFaces() {
  LoadEmulatedFaceRecord(kEmulatedWidth, kEmulatedHeight, m_emulatedFaces);
}

// Can run again after a schedule change: the registries persist and most models are registered
// just once. A missing model does not stop the setup; it is logged, counted and turns the result
// false at the end.
bool FaceDetectorImpl::InitializeGuarded() {
  LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  // Comes before the checks below, so emulated faces are available even when the rest of the setup
  // fails.
  if (debug.EnableFaceEmulate) LoadEmulatedFaces();
  const float start = debug.EnableTimeProfile ? TimeUtils::GetTickTimer() : 0.0f;

  FaceScheduleConfig& config = m_scheduleConfig;
  LVCore::FaceScheduleConfigImpl* c = LVCore::FaceScheduleConfigImpl::Of(config);
  if (c == nullptr || !m_pipeline) {
    // Reached only when the pipeline or the schedule is missing, so this comes out false and
    // detect refuses to run.
    m_bIsInit = m_pipeline && c != nullptr;
    return false;
  }
  // Building a std::string from a null pointer is undefined, hence the test and the empty path in
  // its place.
  m_strResourcePath = c->resourcePath_.c_str() != nullptr ? c->resourcePath_.c_str() : "";
  m_pParamConfig->LoadParamJson(m_strResourcePath);
  LVAI::OptionsInternal& options = m_pipeline.options();
  options.setTuning13(0);

  if (!m_pFAModels) m_pFAModels = std::make_unique<LVAI::ModelRegistry>();
  LVAI::ModelRegistry& fa = *m_pFAModels;
  // Steps that report a missing model count -1 each; the sums decide the result.
  int faSum = 0;
  // The id doubles as the file number, so 66 looks up "66". The HasModel test keeps a repeated
  // initialize from registering an id twice.
  auto compiledOnce = [&](int32_t id) {
    if (!HasModel(fa, id)) faSum += RegisterCompiled(fa, id, std::to_string(id).c_str());
  };
  if (c->enableEyeRobost_) compiledOnce(kEyeModel);
  if (c->enableMouthMask_ || c->enableMouthRobost_) compiledOnce(kMouthModel);
  if (c->enableForehead_) compiledOnce(kForeheadModel);
  if (c->enableFaceParsing_) {
    // The accelerator's parsing network has its own id, so it and the ordinary one can both sit in
    // the registry.
    if (c->enableNPU_) {
      if (!HasModel(fa, kAcceleratorParsingModel))
        faSum += RegisterBundleParsingModel(m_strResourcePath, fa, kAcceleratorParsingModel);
    } else if (!HasModel(fa, kParsingModel)) {
      faSum += RegisterFile(fa, kParsingModel, kParsingFile);
    }
  }
  const int landmarkType = c->faceLandmarkType_;
  if (landmarkType == 16) {
    compiledOnce(33);
    compiledOnce(35);
  } else if (landmarkType == 32) {
    compiledOnce(35);
  } else {
    // Type 0 also ends up here, so model 34 is registered even though the alignment is switched
    // off further down.
    compiledOnce(34);
  }
  // The box and roll models are written every time.
  const int adjustType = c->faceboxAdjustType_;
  if (adjustType != 0) {
    // Written into the caller's own schedule, since c points into m_scheduleConfig. Box adjustment
    // thereby rules out the roll models below, which would use the same registry id 17 as adjust
    // type 2.
    c->faceRollType = FACE_ROLL_TYPE_NONE;
    if (adjustType == 3) faSum += RegisterCompiled(fa, kTightKeyPointModel, "18");
    if (adjustType == 2) faSum += RegisterCompiled(fa, kKeyPointModel, "17");
  }
  if (c->faceRollType == FACE_ROLL_TYPE_2) faSum += RegisterFile(fa, kKeyPointModel, kRollFile2);
  if (c->faceRollType == FACE_ROLL_TYPE_1) faSum += RegisterFile(fa, kKeyPointModel, kRollFile1);
  // Logged without returning; the sum makes the final result false.
  if (faSum < 0) LV_LOGE(LV_TAG_SDK, "can't find FA model resource");

  // Adds the stage that the schedule calls for; whether it runs is settled by the enable and
  // disable calls further down.
  if (adjustType != 0) {
    m_pipeline.addDetector(kBoxStage, fa, false);
  } else if (c->faceRollType != FACE_ROLL_TYPE_NONE) {
    m_pipeline.addDetector(kKeyPointStage, fa, false);
  }
  const int alignment = c->enableNPU_ ? kAcceleratorAlignment : kAlignment;
  m_pipeline.addDetector(alignment, fa, false);

  int fdSum = 0;
  if (c->enableInnerFD_) {
    if (!m_pFDModels) m_pFDModels = std::make_unique<LVAI::ModelRegistry>();
    // A registry apart from the alignment models, so id 17 can be present in both without a clash.
    LVAI::ModelRegistry& fd = *m_pFDModels;
    if (!HasModel(fd, kBoxModel)) fdSum += RegisterCompiled(fd, kBoxModel, "2");
    if (!HasModel(fd, kKeyPointModel)) fdSum += RegisterCompiled(fd, kKeyPointModel, "17");
    // The inner detector is added only when both of its models are in place.
    if (fdSum >= 0) {
      m_pipeline.addDetector(kInnerBoxDetector, fd, false);
    } else {
      LV_LOGE(LV_TAG_SDK, "can't find FD model resource");
    }
  }

  if (landmarkType != 0) {
    m_pipeline.enableDetector(alignment);
    options.alignmentEnabled = true;
    options.secondLandmarkEnabled = false;
    // Types from 48 up are treated as 17 and so use model 34.
    ApplyLandmarkOptions(*c, LandmarkModelOf(landmarkType >= 48 ? 17 : landmarkType),
                         LandmarkModelOf, options);
  } else {
    // Both ids are switched off because an earlier initialize may have enabled either one,
    // depending on enableNPU_ at that time.
    m_pipeline.disableDetector(kAlignment).disableDetector(kAcceleratorAlignment);
  }

  ApplyRefineOptions(*c, options);

  // The inner detector takes precedence over box adjustment, and box adjustment over the roll
  // stage.
  if (c->enableInnerFD_) {
    m_pipeline.disableDetector(kKeyPointStage).disableDetector(kBoxStage);
  } else if (adjustType != 0) {
    m_pipeline.enableDetector(kBoxStage);
  } else if (c->faceRollType != FACE_ROLL_TYPE_NONE) {
    m_pipeline.enableDetector(kKeyPointStage);
    options.asyncDetection = c->faceRollAsync;
  } else {
    m_pipeline.disableDetector(kKeyPointStage).disableDetector(kBoxStage);
  }

  const float t = adjustType == kAdjustTypeTight ? 0.0555556f : kMargin;
  if (c->enableInnerFD_) {
    m_pipeline.enableDetector(kInnerBoxDetector);
    options.asyncDetection = false;
    options.setCropMargins(t, t, t, t);
    options.setKillThreshold(c->faceConfidenceKillThreshold_);
  } else {
    m_pipeline.disableDetector(kInnerBoxDetector);
    // Without the inner detector the second margin grows by 0.4, from 0.214 to 0.614 or from
    // 0.0555556 to 0.4555556.
    options.setCropMargins(t, t + 0.4f, t, t);
    float applied = 0.0f;
    m_appliedConfig.getFaceConfidenceKillThreshold(applied);
    options.setKillThreshold(0.2f * applied);
  }

  int attributeSum = 0;
  attributeSum += SetUpAttribute(c->enableGender_, kGenderDetector, kGenderModel, kGenderCompiled,
                                 kGenderFile, "can't find Gender model embed resource",
                                 "can't find Gender model resource");
  // Age division has no resource file number, so a missing compiled-in model is an error at once.
  attributeSum += SetUpAttribute(c->enableAgeDivide_, kAgeDivideDetector, 99, "99", nullptr,
                                 nullptr, "can't find AgeDivide model resource");
  attributeSum += SetUpAttribute(c->enableAge_, kAgeDetector, 98, "98", kAgeFile,
                                 "can't find Age model embed resource",
                                 "can't find Age model resource");

  options.setModelOverride(kInnerBoxDetector,
                           LVAI::ModelOverride{true, std::max(1, c->fdThreadNum_), false});
  options.setIntervalSpeedUp(c->facedetection_interval_frames_speedup_ratio_);
  options.setDetectionInterval(c->facedetection_interval_frames_);
  // The schedule's ratio is doubled for the pipeline: 0.1 is passed on as 0.2.
  options.setMinFaceRatio(2.0f * c->minFaceRatio_);
  options.setMaxFaceCount(c->maxFaceCount_);
  options.workerCount = c->numThread_;
  options.threadPowerSaveMode = c->modeThread_;
  options.instanceMode = 2;
  // Called after the detectors and options of this pass have been set.
  m_pipeline.initialize();

  // Taken this late, the copy includes the roll type cleared above; an early return leaves the
  // previous copy in place.
  m_appliedConfig = config;
  if (debug.EnableTimeProfile) {
    LV_LOGE(LV_TAG_SDK, "%s: %f\n", "FaceDetectorInitTimeProfile",
            TimeUtils::GetTickTimer() - start);
  }
  if (const LVCore::FaceScheduleConfigImpl* applied =
          LVCore::FaceScheduleConfigImpl::Of(m_appliedConfig)) {
    applied->logOutput("FaceDetector");
  }
  m_bIsInit = static_cast<bool>(m_pipeline);
  // Can be false while m_bIsInit is true: a missing model fails this call, yet detect will still
  // run the pipeline.
  return m_bIsInit && faSum == 0 && fdSum == 0 && attributeSum == 0;
}

// Gives the pipeline's own result, or -1 when the image, pipeline, setup or record is not usable,
// or -2 when the image cannot be converted. A nonzero result leaves faces with a count of 0, so
// results from an earlier frame are not mistaken for new ones.
int FaceDetectorImpl::DetectGuarded(const Image& image, FaceFeatures& faces) {
  LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  if (debug.EnableFaceDetectorIODump) {
    if (!m_pFramesUtils) m_pFramesUtils = std::make_unique<LVCore::FaceFramesUtils>();
    std::string directory = debug.DebugSavePath + "/FaceDetector/";
    if (!CreateDebugDirectories(directory)) directory = "/data/vendor/camera/";
    // A dump that throws a std::exception is logged and detection goes on.
    try {
      m_pFramesUtils->PrepareFrame(image.width, image.height, image.stride0);
      m_pFramesUtils->PrepareRun(directory.c_str());
      m_pFramesUtils->SaveInput(image, faces, m_appliedConfig);
    } catch (const std::exception& e) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d], input dump failed: %s", "detect", __LINE__, e.what());
    }
  }
  // Stands after the input dump and before the readiness check: emulation still records its input,
  // needs no working pipeline, and skips the timing, drawing and output dump.
  if (debug.EnableFaceEmulate) {
    faces = m_emulatedFaces;
    return 0;
  }

  // The incoming faces are only drawn, so they are only kept for the drawing.
  std::unique_ptr<FaceFeatures> incoming;
  if (debug.EnableFaceDrawLmk) incoming = std::make_unique<FaceFeatures>(faces);
  const float start = debug.EnableTimeProfile ? TimeUtils::GetTickTimer() : 0.0f;
  int result = 0;
  LVCore::FaceFeaturesImpl* record = LVCore::FaceFeaturesImpl::Of(faces);
  LVAI::Image converted;
  if (image.empty() || !m_pipeline || !m_bIsInit || record == nullptr) {
    faces.setFaceCount(0);
    result = -1;
  } else if (image.toFaceAnalysisImage(converted) != 0) {
    faces.setFaceCount(0);
    result = -2;
  } else {
    // The list is created on first use; one that already exists is handed to the pipeline as it
    // stands.
    if (!record->m_pInternal) record->m_pInternal = LVAI::CreateFaceList();
    result = m_pipeline.detect(converted, *record->m_pInternal);
    record->SetDetectionShapeFromImage(converted);
    // Sizes come from the converted image, the one the pipeline actually saw.
    record->m_pInternal->frameWidth = static_cast<float>(converted.width);
    record->m_pInternal->frameHeight = static_cast<float>(converted.height);
    const LVCore::FaceScheduleConfigImpl* applied =
        LVCore::FaceScheduleConfigImpl::Of(m_appliedConfig);
    if (applied != nullptr) {
      record->m_fConfidenceThreshold = applied->faceConfidenceKillThreshold_;
      // This limit is the alignment count, while the pipeline's own face limit was set from
      // maxFaceCount_ during initialize.
      record->m_nMaxFaceCount = applied->maxFaceAlignmentCount_;
    }
    if (result != 0) faces.setFaceCount(0);
  }
  if (debug.EnableTimeProfile) {
    LV_LOGE(LV_TAG_SDK, "%s: %f\n", "FaceDetectorTimeProfile", TimeUtils::GetTickTimer() - start);
  }
  // The incoming faces go first so that the new result lies on top; with no face found neither is
  // drawn. This paints into the caller's pixels, and the output dump below therefore shows the
  // drawing.
  if (debug.EnableFaceDrawLmk && faces.getFaceCount() > 0) {
    if (incoming) DrawFaceFeatures(image, *incoming);
    DrawFaceFeatures(image, faces);
  }
  if (debug.EnableFaceDetectorIODump && m_pFramesUtils) {
    try {
      m_pFramesUtils->SaveOutput(image, faces);
      m_pFramesUtils->SaveOutputFace(faces);
    } catch (const std::exception& e) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d], output dump failed: %s", "detect", __LINE__, e.what());
    }
  }
  return result;
}

std::unique_ptr<FaceDetectorImpl> CreateFaceDetectorImpl() {
  const FaceDetectorFactory& factory = InstalledFactory();
  // An installed factory replaces the standard implementation for objects created from then on.
  if (factory) return factory();
  return std::make_unique<FaceDetectorImpl>();
}

void SetFaceDetectorFactory(FaceDetectorFactory factory) {
  // Passing an empty factory brings the standard implementation back.
  InstalledFactory() = std::move(factory);
}

}  // namespace Lucernova
