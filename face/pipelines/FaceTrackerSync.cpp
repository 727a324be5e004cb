#include "face/pipelines/FaceTrackerSync.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "core/LvaiError.h"
#include "face/pipelines/AsyncDetector.h"
#include "face/pipelines/DetectorFactory.h"

namespace LVAI {

namespace {

// The model id of the quality network the face verifier runs.
constexpr int32_t kQualityModelId = 115;

enum class Role { kFrame, kFace, kWholeList, kBatch };

Role RoleOf(int id) {
  if (id == 103) return Role::kWholeList;
  if (id == 114) return Role::kBatch;
  if ((id >= 1 && id <= 13) || id == 33 || id == 34 || (id >= 38 && id <= 40) ||
      (id >= 65 && id <= 66) || (id >= 68 && id <= 72)) {
    return Role::kFrame;
  }
  return Role::kFace;
}

template <typename Map>
bool HasAny(const Map& map, std::initializer_list<int> ids) {
  for (int id : ids)
    if (map.count(id) != 0) return true;
  return false;
}

}  // namespace

FaceTrackerSync::FaceTrackerSync() : m_options(OptionsInternal::defaults(true)) {
  m_options.trackingMode = true;
  m_options.prepare();
  m_bNoFaceDetector = false;
  SetUpThreadPool(1);
  m_pFaceVerifier = CreateQualityGate(1);
  m_bInitialized = true;
}

FaceTrackerSync::~FaceTrackerSync() {
  m_pThreadPool.reset();
  m_options.threadPool = nullptr;
}

std::unique_ptr<Detector> FaceTrackerSync::MakeDetector(int id) {
  // The box detectors, the key-point stage 13 and the identity stage run behind their wrappers.
  if (const AsyncFactory factory = asyncFactoryFor(id)) return factory(id, 0);
  return createDetector(id, 0);
}

FaceTrackerSync& FaceTrackerSync::AddDetector(int id, const ModelRegistry& models, bool enable) {
  m_mapDetectorOptions[id] = models;
  if (m_mapRegistered.count(id) == 0) {
    std::unique_ptr<Detector> detector = MakeDetector(id);
    if (detector) m_mapRegistered.emplace(id, std::shared_ptr<Detector>(std::move(detector)));
  }
  return enable ? EnableDetector(id) : DisableDetector(id);
}

FaceTrackerSync& FaceTrackerSync::EnableDetector(int id) {
  const auto found = m_mapRegistered.find(id);
  if (found == m_mapRegistered.end()) {
    logError("filed to enable detector: %d", id);
    return *this;
  }
  switch (RoleOf(id)) {
    case Role::kWholeList:
      m_pWholeListStage = found->second;
      break;
    case Role::kBatch:
      m_pBatchStage = found->second;
      break;
    case Role::kFrame:
      m_mapFrameStages[id] = found->second;
      break;
    case Role::kFace:
      if (m_mapFaceStages.count(id) == 0) m_mapNewFaceStages[id] = found->second;
      break;
  }
  return *this;
}

FaceTrackerSync& FaceTrackerSync::DisableDetector(int id) {
  switch (RoleOf(id)) {
    case Role::kWholeList:
      m_pWholeListStage.reset();
      break;
    case Role::kBatch:
      m_pBatchStage.reset();
      break;
    case Role::kFrame:
      m_mapFrameStages.erase(id);
      break;
    case Role::kFace:
      m_mapFaceStages.erase(id);
      m_mapNewFaceStages.erase(id);
      break;
  }
  if (id >= 1 && id <= 10) m_bNoFaceDetector = true;
  if (id == 33 || id == 34 || id == 38 || id == 39 || id == 40) m_options.alignmentEnabled = false;
  if (id == 39 || id == 40 || id == 65) m_options.secondLandmarkEnabled = false;
  return *this;
}

bool FaceTrackerSync::IsDetectorEnabled(int id) const { return m_mapRegistered.count(id) != 0; }

void FaceTrackerSync::SetUpThreadPool(int32_t minimum) {
  if (!m_pThreadPool) {
    if (minimum == 1 && m_options.workerCount == 1) return;
    auto pool = std::make_shared<ThreadPool>();
    pool->resize(std::max(minimum, m_options.workerCount), "FaceT_sync");
    m_pThreadPool = std::move(pool);
    m_options.threadPool = m_pThreadPool.get();
  }
  m_pThreadPool->setCpuPowerSave(m_options.threadPowerSaveMode);
}

int FaceTrackerSync::Prepare() {
  m_options.prepare();
  SetUpThreadPool(1);
  auto initialise = [this](int id, Detector& detector) {
    detector.init(m_options, m_mapDetectorOptions[id]);
  };
  for (auto& stage : m_mapFrameStages) initialise(stage.first, *stage.second);
  for (auto& stage : m_mapFaceStages) initialise(stage.first, *stage.second);
  for (auto& stage : m_mapNewFaceStages) initialise(stage.first, *stage.second);
  if (m_pWholeListStage) initialise(103, *m_pWholeListStage);
  if (m_pBatchStage) initialise(114, *m_pBatchStage);

  // The verifier's quality network comes with whichever detector was registered with it.
  if (auto* gate = dynamic_cast<NetQualityGate*>(m_pFaceVerifier.get())) {
    const ModelRegistry* models = nullptr;
    for (const auto& entry : m_mapDetectorOptions) {
      if (entry.second.count(kQualityModelId) != 0) {
        models = &entry.second;
        break;
      }
    }
    if (models != nullptr) gate->Init(m_options, *models);
  }

  const auto& frame = m_mapFrameStages;
  m_bLandmarkStages = HasAny(frame, {33, 34, 38}) ||
                      (m_options.landmarkDetectorId != 0 && HasAny(frame, {39, 40}));
  m_bSecondPointStages = m_options.enableForehead && HasAny(frame, {68, 69, 39, 40});
  m_bDetectionStage = frame.count(11) != 0;
  m_bNoFaceDetector = !HasAny(frame, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  return 0;
}

void FaceTrackerSync::Reset() {
  m_faces.faces.clear();
  m_faces.listState = -1;
  m_nLastWidth = 0;
  m_nLastHeight = 0;
  m_bResetRequested = true;
}

FaceTrackingSyncHandle::FaceTrackingSyncHandle()
    : m_pPipeline(std::make_shared<FaceTrackerSync>()) {}

FaceTrackingSyncHandle& FaceTrackingSyncHandle::initDetector(int id, const ModelRegistry& models,
                                                             bool enable) {
  if (m_pPipeline) m_pPipeline->AddDetector(id, models, enable);
  return *this;
}

FaceTrackingSyncHandle& FaceTrackingSyncHandle::enableDetector(int id) {
  if (m_pPipeline) m_pPipeline->EnableDetector(id);
  return *this;
}

FaceTrackingSyncHandle& FaceTrackingSyncHandle::disableDetector(int id) {
  if (m_pPipeline) m_pPipeline->DisableDetector(id);
  return *this;
}

bool FaceTrackingSyncHandle::isDetectorEnabled(int id) const {
  return m_pPipeline && m_pPipeline->IsDetectorEnabled(id);
}

OptionsInternal& FaceTrackingSyncHandle::options() {
  if (!m_pPipeline) throw Exception("the tracking handle holds no pipeline");
  return m_pPipeline->GetOptions();
}

int FaceTrackingSyncHandle::prepare() { return m_pPipeline ? m_pPipeline->Prepare() : -1; }

int FaceTrackingSyncHandle::track(const Image& image, FaceFeaturesInternal& features) {
  return m_pPipeline ? m_pPipeline->Detect(image, features) : -1;
}

void FaceTrackingSyncHandle::resetTracking() {
  if (m_pPipeline) m_pPipeline->Reset();
}

}  // namespace LVAI
