/*
 * Runs a set of detectors over one image, one after another, and then tidies the face list they
 * worked on. Detectors are registered by id in initDetector, which creates each at most once;
 * prepare initialises the enabled ones and detect runs them, both in ascending id order. detect
 * returns -1 while the options are not prepared, and prepare also fixes the flags by which
 * postProcess handles landmark boxes and forehead points. The handle class at the end forwards to
 * a shared pipeline; on an empty handle its calls do nothing or return false or -1, except
 * options, which throws.
 */
#include "face/pipelines/FaceDetectionSync.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "core/FaceTransforms.h"
#include "core/LandmarkSelection.h"
#include "core/LvaiError.h"
#include "face/pipelines/DetectorFactory.h"
#include "face/thread/ThreadPool.h"

namespace LVAI {

namespace {

constexpr const char* kPoolName = "FaceD_Sync";
// Must stay the id under which DetectorFactory.cpp makes MouthAlignmentor, since postProcess uses
// it to decide whether mouthMask is cleared.
constexpr int kMouthMaskDetectorId = 65;

bool anyEnabled(const std::map<int, std::shared_ptr<Detector>>& enabled,
                std::initializer_list<int> ids) {
  for (int id : ids)
    if (enabled.count(id) != 0) return true;
  return false;
}

// Rows 142 on become the forehead points. Rows the landmarks gain below 142 (a face with
// fewer face points) are zero, never left unset; visibility is made exactly 142 + M long.
void appendForeheadRows(FaceInternal& face) {
  const PointMatrix& forehead = face.pointSets[kForeheadPointSet];
  const Eigen::Index m = forehead.rows();
  const Eigen::Index total = kFacePointCount + m;
  PointMatrix& landmarks = face.landmarks;
  const Eigen::Index oldRows = landmarks.rows();
  // With 106 landmarks and 20 forehead points total is 162: rows 0 to 105 stay, 106 to 141 become
  // zero and 142 to 161 take the forehead. Landmarks already longer than total are not shortened,
  // unlike visibility.
  if (oldRows < total) {
    const Eigen::Index cols = landmarks.cols() > 0 ? landmarks.cols() : forehead.cols();
    landmarks.conservativeResize(total, cols);
    if (oldRows < kFacePointCount)
      landmarks.middleRows(oldRows, kFacePointCount - oldRows).setZero();
  }
  // Only the columns both matrices have are copied: 2-column landmarks drop a third forehead
  // column, and 3-column landmarks get zeros there from a 2-column forehead.
  const Eigen::Index cols = std::min(landmarks.cols(), forehead.cols());
  landmarks.block(kFacePointCount, 0, m, cols) = forehead.leftCols(cols);
  if (landmarks.cols() > cols)
    landmarks.block(kFacePointCount, cols, m, landmarks.cols() - cols).setZero();

  FloatVector& visibility = face.visibility;
  if (visibility.size() >= 1) {
    const Eigen::Index oldSize = visibility.size();
    visibility.conservativeResize(total);
    if (oldSize < kFacePointCount) visibility.segment(oldSize, kFacePointCount - oldSize).setZero();
    visibility.segment(kFacePointCount, m).setOnes();
  }
}

void boxesFromLandmarks(FaceInternal& face) {
  const PointMatrix& landmarks = face.landmarks;
  face.box = pointsBoundingBox(landmarks, kFacePointCount);
  PointMatrix keyPoints;
  // Only these three row counts lead to a new key-point box. With any other count the face keeps
  // the keyPointBox it came with; that includes a face that just had forehead rows appended, as it
  // has at least 143 rows.
  switch (landmarks.rows()) {
    case 15:
      keyPoints = landmarks;
      break;
    case 17:
      keyPoints = selectLandmarks(landmarks, kLandmarkIndex12);
      break;
    case 130:
      keyPoints = selectLandmarks(landmarks, kLandmarkIndex15);
      break;
    default:
      return;
  }
  // A set too narrow to select from keeps its key-point box.
  if (keyPoints.rows() > 0 && keyPoints.cols() >= 2) face.keyPointBox = squareBoundingBox(keyPoints);
}

}  // namespace

FaceDetectionSync::FaceDetectionSync() : FaceDetectionSync(DetectorCreator(createDetector)) {}

FaceDetectionSync::FaceDetectionSync(DetectorCreator creator)
    : m_options(OptionsInternal::defaults(false)), m_creator(std::move(creator)) {
  m_mapModels.max_load_factor(1.0f);
}

FaceDetectionSync::~FaceDetectionSync() = default;

FaceDetectionSync& FaceDetectionSync::initDetector(int id, const ModelRegistry& models,
                                                   bool enable) {
  m_mapModels[id] = models;
  // Calling again for a known id replaces its models but keeps the detector object, so pointers
  // handed out by createdDetector stay current. If the creator returns null the id stays
  // uncreated, and a later call tries again.
  if (m_mapCreated.count(id) == 0 && m_creator) {
    std::unique_ptr<Detector> detector = m_creator(id, 0);
    if (detector) m_mapCreated.emplace(id, std::shared_ptr<Detector>(std::move(detector)));
  }
  if (enable)
    enableDetector(id);
  else
    m_mapEnabled.erase(id);
  return *this;
}

FaceDetectionSync& FaceDetectionSync::enableDetector(int id) {
  const auto created = m_mapCreated.find(id);
  if (created == m_mapCreated.end()) {
    logError("%s:%d failed to enable detector: %d", "enableDetector", __LINE__, id);
    return *this;
  }
  m_mapEnabled[id] = created->second;
  return *this;
}

FaceDetectionSync& FaceDetectionSync::disableDetector(int id) {
  m_mapEnabled.erase(id);
  return *this;
}

bool FaceDetectionSync::isDetectorEnabled(int id) const { return m_mapEnabled.count(id) != 0; }

std::shared_ptr<Detector> FaceDetectionSync::createdDetector(int id) const {
  const auto created = m_mapCreated.find(id);
  return created == m_mapCreated.end() ? nullptr : created->second;
}

void FaceDetectionSync::ensureThreadPool(int minimum) {
  // An existing pool keeps its size: a later change of workerCount has no effect here, only the
  // power-save mode is applied again.
  if (m_pThreadPool) {
    m_pThreadPool->setCpuPowerSave(m_options.threadPowerSaveMode);
    return;
  }
  // With minimum 1 and workerCount 1 no pool is made and threadPool stays as it was. A workerCount
  // of 0 does not stop here: max(0, 1) gives a pool of one worker.
  if (minimum == 1 && m_options.workerCount == 1) return;
  auto pool = std::make_shared<ThreadPool>();
  pool->resize(std::max(m_options.workerCount, static_cast<int32_t>(minimum)), kPoolName);
  m_pThreadPool = std::move(pool);
  // Taken from the member because pool is empty after the move. The options hold a plain pointer,
  // valid only as long as the member keeps the pool alive.
  m_options.threadPool = m_pThreadPool.get();
  m_pThreadPool->setCpuPowerSave(m_options.threadPowerSaveMode);
}

int FaceDetectionSync::prepare() {
  m_options.prepare();
  // The pool comes before the init loop so that the options handed to each detector already carry
  // threadPool.
  ensureThreadPool(1);
  for (const auto& entry : m_mapEnabled) entry.second->init(m_options, m_mapModels[entry.first]);

  m_bBoxFromLandmarks = (m_options.landmarkDetectorId != 0 && anyEnabled(m_mapEnabled, {39, 40})) ||
                        anyEnabled(m_mapEnabled, {33, 34, 38});
  m_bAppendForehead = m_options.enableForehead && anyEnabled(m_mapEnabled, {68, 69, 39, 40});
  const auto firstBeyondBoxes = m_mapEnabled.upper_bound(10);
  // The two iterators meet when no enabled id lies from 0 to 10. With 6 and 33 enabled they point
  // at 6 and 33, so the flag is false; with 33 and 65 both point at 33 and it is true.
  m_options.noBoxDetector = m_mapEnabled.lower_bound(0) == firstBeyondBoxes;
  return 0;
}

int FaceDetectionSync::detect(const Image& image, FaceFeaturesInternal& features) {
  if (!m_options.prepared) return -1;
  if (image.empty()) {
    logError("%s:%d input empty", "detect", __LINE__);
    return -1;
  }
  for (const auto& entry : m_mapEnabled) entry.second->detect(image, features, m_options);
  postProcess(features);
  features.frameWidth = static_cast<float>(image.width);
  features.frameHeight = static_cast<float>(image.height);
  return 0;
}

void FaceDetectionSync::postProcess(FaceFeaturesInternal& features) const {
  FaceVector& faces = features.faces;
  if (m_bBoxFromLandmarks) {
    const float threshold = m_options.faceConfidenceThreshold;
    faces.erase(std::remove_if(faces.begin(), faces.end(),
                               [threshold](const FaceInternal& face) {
                                 // NaN needs its own test because NaN < threshold is false and
                                 // would keep the face. A confidence equal to the threshold stays.
                                 return std::isnan(face.confidence) || face.confidence < threshold;
                               }),
                faces.end());
  }
  const bool dropMouthMask =
      !m_options.enableMouthMask && m_mapEnabled.count(kMouthMaskDetectorId) != 0;
  const bool appendForehead = m_bAppendForehead && m_options.appendForeheadToLandmarks;
  for (FaceInternal& face : faces) {
    if (dropMouthMask) face.mouthMask = Image();
    if (appendForehead && face.pointSets[kForeheadPointSet].size() >= 1) appendForeheadRows(face);
    if (m_bBoxFromLandmarks && face.landmarks.rows() >= 1) boxesFromLandmarks(face);
  }
}

FaceDetectionSyncHandle::FaceDetectionSyncHandle() { create(); }

FaceDetectionSyncHandle::FaceDetectionSyncHandle(DetectorCreator creator) {
  create(std::move(creator));
}

void FaceDetectionSyncHandle::create() {
  // The handle lets go of the old pipeline before the new one is built, so a constructor that
  // throws leaves the handle empty.
  m_pPipeline.reset();
  m_pPipeline = std::make_shared<FaceDetectionSync>();
}

void FaceDetectionSyncHandle::create(DetectorCreator creator) {
  m_pPipeline.reset();
  m_pPipeline = std::make_shared<FaceDetectionSync>(std::move(creator));
}

void FaceDetectionSyncHandle::reset() { m_pPipeline.reset(); }

FaceDetectionSyncHandle& FaceDetectionSyncHandle::initDetector(int id, const ModelRegistry& models,
                                                               bool enable) {
  if (m_pPipeline) m_pPipeline->initDetector(id, models, enable);
  return *this;
}

FaceDetectionSyncHandle& FaceDetectionSyncHandle::enableDetector(int id) {
  if (m_pPipeline) m_pPipeline->enableDetector(id);
  return *this;
}

FaceDetectionSyncHandle& FaceDetectionSyncHandle::disableDetector(int id) {
  if (m_pPipeline) m_pPipeline->disableDetector(id);
  return *this;
}

bool FaceDetectionSyncHandle::isDetectorEnabled(int id) const {
  return m_pPipeline && m_pPipeline->isDetectorEnabled(id);
}

OptionsInternal& FaceDetectionSyncHandle::options() {
  // A reference cannot stand for a missing pipeline, so this call throws where prepare and detect
  // return -1.
  if (!m_pPipeline) throw Exception("the detection handle holds no pipeline");
  return m_pPipeline->options();
}

int FaceDetectionSyncHandle::prepare() { return m_pPipeline ? m_pPipeline->prepare() : -1; }

int FaceDetectionSyncHandle::detect(const Image& image, FaceFeaturesInternal& features) {
  return m_pPipeline ? m_pPipeline->detect(image, features) : -1;
}

}  // namespace LVAI
