// One frame of the synchronous tracking pipeline: merging new faces, the stages, dropping lost
// faces, smoothing boxes and points over time, and the output.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "core/FaceTransforms.h"
#include "core/LandmarkSelection.h"
#include "face/pipelines/FaceTrackerSync.h"

namespace LVAI {

namespace {

using Corners = Eigen::Matrix<float, 2, 2, Eigen::RowMajor>;

bool HasPositiveSize(const Box4f& box) { return box[2] > 0.f && box[3] > 0.f; }

// Overlap length of two spans given by start and extent; 0 when they only touch or miss.
float SpanOverlap(float startA, float extentA, float startB, float extentB) {
  const bool aFirst = startA <= startB;
  const float laterExtent = aFirst ? extentB : extentA;
  const float earlierEnd = aFirst ? startA + extentA : startB + extentB;
  const float laterStart = aFirst ? startB : startA;
  const float length = std::min(laterExtent, earlierEnd - laterStart);
  return length > 0.f ? length : 0.f;
}

float IntersectionArea(const Box4f& a, const Box4f& b) {
  const float w = SpanOverlap(a[0], a[2], b[0], b[2]);
  const float h = SpanOverlap(a[1], a[3], b[1], b[3]);
  return w > 0.f && h > 0.f ? w * h : 0.f;
}

// s = c x 5^(c - 1) for the strength clamped to [0, 1]; a strength that is no number smooths
// nothing.
float SmoothingScale(float strength) {
  if (!(strength > 0.f)) return 0.f;
  const float c = std::min(strength, 1.f);
  return static_cast<float>(std::exp2(c * 2.321928 - 2.321928)) * c;
}

// The weight of the previous value for each element of the motion state.
template <typename Matrix>
Matrix MotionWeights(const Matrix& motion, float scale) {
  return (-((motion / 6.666666f).cwiseAbs().cwiseSqrt())).array().exp().matrix() * scale;
}

Corners CornersOf(const Box4f& box) {
  Corners c;
  c << box[0], box[1], box[0] + box[2], box[1] + box[3];
  return c;
}

PointMatrix& PointSet(FaceInternal& face, int index) {
  return face.pointSets[static_cast<std::size_t>(index)];
}

// The key-point box of 118 or more points from the 15 key points, of 17 from the 12.
void SetKeyPointBox(FaceInternal& face, const PointMatrix& landmarks) {
  if (landmarks.cols() < 2) return;
  if (landmarks.rows() >= 118) {
    face.keyPointBox = squareBoundingBox(selectLandmarks(landmarks, kLandmarkIndex15));
  } else if (landmarks.rows() == 17) {
    face.keyPointBox = squareBoundingBox(selectLandmarks(landmarks, kLandmarkIndex12));
  }
}

bool HasPoints(const PointMatrix& points) { return points.rows() > 0 && points.cols() >= 2; }

uint8_t IdentityFlags(const FaceInternal& face) { return face.identity ? face.identity->flags : 0; }

}  // namespace

void MergeDetections(FaceFeaturesInternal& tracked, const FaceFeaturesInternal& detections,
                     const OptionsInternal& options) {
  const std::size_t limit = static_cast<std::size_t>(std::max<int32_t>(options.maxFaceCount, 1));
  // Detections are held against the faces tracked before this merge, not against each other.
  const std::size_t trackedCount = tracked.faces.size();
  for (const FaceInternal& detection : detections.faces) {
    if (tracked.faces.size() >= limit || (detection.stageFlags & 1) == 0) break;
    if (HasPositiveSize(detection.box)) {
      const float area = detection.box[2] * detection.box[3];
      bool known = false;
      for (std::size_t k = 0; k < trackedCount; ++k) {
        const FaceInternal& face = tracked.faces[k];
        if (!HasPositiveSize(face.box)) continue;
        const float smaller = std::min(area, face.box[2] * face.box[3]);
        if (IntersectionArea(detection.box, face.box) / (smaller + 1e-6f) > 0.3f) {
          known = true;
          break;
        }
      }
      if (known) continue;
    }
    tracked.faces.push_back(detection);
    tracked.faces.back().id = tracked.listFlags++;
  }
}

bool IsFaceLost(const FaceInternal& face, const OptionsInternal& options) {
  // A confidence that is no number cannot pass a threshold.
  if (std::isnan(face.confidence)) return true;
  if (face.trackFrameCount < 1) {
    return static_cast<double>(options.killThreshold) * 1.6 >
           static_cast<double>(face.confidence);
  }
  float factor = 1.f;
  if (options.tuning08 != 0 && face.landmarks.rows() == 130) {
    const PointMatrix& motion = face.pointSets[TrackerState::kLandmarkMotion];
    float mx = 0.f;
    float my = 0.f;
    if (motion.rows() > 0 && motion.cols() >= 2) {
      mx = motion.col(0).cwiseAbs().maxCoeff();
      my = motion.col(1).cwiseAbs().maxCoeff();
    }
    const float w = face.keyPointBox[2];
    const float h = face.keyPointBox[3];
    const float ratio = w > 0.f && h > 0.f ? std::max(mx / w, my / h) : 1.f;
    // Motion of a whole box or more, or a box without size, takes the cap.
    factor = ratio < 1.f ? 1.5f / (1.f - ratio) : 2.f;
  }
  return face.confidence < 0.2f * options.trackedKillThreshold * std::min(factor, 2.f);
}

void SmoothPoints(PointMatrix& current, PointMatrix& previous, PointMatrix& motion,
                  float strength) {
  if (current.size() == 0) {
    previous.resize(0, current.cols());
    return;
  }
  if (previous.size() == 0 || previous.rows() != current.rows() ||
      previous.cols() != current.cols()) {
    previous = current;
    return;
  }
  const PointMatrix delta = current - previous;
  if (motion.rows() == current.rows() && motion.cols() == current.cols()) {
    motion = 0.1f * motion + 0.9f * delta;
  } else {
    motion = delta;
  }
  const PointMatrix weight = MotionWeights(motion, SmoothingScale(strength));
  current = (weight.array() * previous.array() + (1.f - weight.array()) * current.array()).matrix();
  previous = current;
}

void SmoothBoxes(FaceVector& faces, float strength) {
  const float scale = SmoothingScale(strength);
  for (FaceInternal& face : faces) {
    if (HasPositiveSize(face.box)) {
      const Corners corners = CornersOf(face.box);
      if (HasPositiveSize(face.extraBox2)) {
        const Corners before = CornersOf(face.extraBox2);
        const Corners delta = corners - before;
        if (face.extraPoints.rows() == 2 && face.extraPoints.cols() == 2) {
          face.extraPoints = 0.1f * face.extraPoints + 0.9f * FloatMatrix(delta);
        } else {
          face.extraPoints = delta;
        }
        const Corners weight = MotionWeights(Corners(face.extraPoints), scale);
        const Corners blended =
            (weight.array() * before.array() + (1.f - weight.array()) * corners.array()).matrix();
        face.box = {blended(0, 0), blended(0, 1), blended(1, 0) - blended(0, 0),
                    blended(1, 1) - blended(0, 1)};
      } else {
        // No earlier box to blend with: the motion state starts from the move alone.
        face.extraPoints = corners - CornersOf(face.extraBox2);
      }
    }
    face.extraBox2 = face.box;
  }
}

int FaceTrackerSync::Detect(const Image& image, FaceFeaturesInternal& faces) {
  if (!m_options.prepared || image.empty() || image.width <= 0 || image.height <= 0) return -1;
  const OptionsInternal& options = m_options;

  // 1. Frame counter.
  if (m_bResetRequested) {
    const int32_t interval = std::abs(options.detectionInterval);
    m_faces.listState = interval >= 2 ? 1 - interval : 0;
    m_bResetRequested = false;
  } else {
    ++m_faces.listState;
  }

  // 2. A frame of another size moves the tracked faces along.
  const int64_t width = image.width;
  const int64_t height = image.height;
  if (m_nLastWidth != 0 && m_nLastHeight != 0 &&
      (m_nLastWidth != width || m_nLastHeight != height)) {
    const float sx = static_cast<float>(width) / static_cast<float>(m_nLastWidth);
    const float sy = static_cast<float>(height) / static_cast<float>(m_nLastHeight);
    scaleFaces(m_faces, static_cast<unsigned>(m_nLastWidth), static_cast<unsigned>(m_nLastHeight),
               static_cast<unsigned>(width), static_cast<unsigned>(height));
    for (FaceInternal& face : m_faces.faces) {
      face.extraBox2 = {face.extraBox2[0] * sx, face.extraBox2[1] * sy, face.extraBox2[2] * sx,
                        face.extraBox2[3] * sy};
      if (face.extraPoints.rows() == 2 && face.extraPoints.cols() == 2) {
        face.extraPoints.col(0) *= sx;
        face.extraPoints.col(1) *= sy;
      }
    }
  }
  m_nLastWidth = width;
  m_nLastHeight = height;
  m_faces.frameWidth = static_cast<float>(width);
  m_faces.frameHeight = static_cast<float>(height);

  // 3. The caller's pose.
  if (options.copyCallerPose) {
    for (FaceInternal& face : m_faces.faces) {
      for (const FaceInternal& given : faces.faces) {
        if (given.id != face.id) continue;
        face.pitch = given.pitch;
        face.yaw = given.yaw;
        face.roll = given.roll;
        break;
      }
    }
  }

  // 4. New detections, or the caller's list as it stands.
  if (m_bDetectionStage || m_bLandmarkStages) {
    MergeDetections(m_faces, faces, options);
  } else {
    std::unordered_set<int32_t> given;
    for (const FaceInternal& face : faces.faces) given.insert(face.id);
    FaceVector& tracked = m_faces.faces;
    tracked.erase(std::remove_if(tracked.begin(), tracked.end(),
                                 [&](const FaceInternal& face) { return given.count(face.id) == 0; }),
                  tracked.end());
    for (const FaceInternal& face : faces.faces) {
      auto twin = std::find_if(tracked.begin(), tracked.end(),
                               [&](const FaceInternal& t) { return t.id == face.id; });
      if (twin == tracked.end()) {
        tracked.push_back(face);
        continue;
      }
      PointMatrix previous = std::move(PointSet(*twin, TrackerState::kPreviousSecondPoints));
      PointMatrix motion = std::move(PointSet(*twin, TrackerState::kSecondPointMotion));
      *twin = face;
      PointSet(*twin, TrackerState::kPreviousSecondPoints) = std::move(previous);
      PointSet(*twin, TrackerState::kSecondPointMotion) = std::move(motion);
    }
  }

  // 5. Frame stages.
  for (auto& stage : m_mapFrameStages) stage.second->detect(image, m_faces, options);

  // 6. Boxes from the landmarks.
  for (FaceInternal& face : m_faces.faces) {
    if (!HasPoints(face.landmarks)) continue;
    face.box = pointsBoundingBox(face.landmarks, kFacePointCount);
    if (face.landmarks.rows() >= 118) SetKeyPointBox(face, face.landmarks);
  }

  // 7. Lost faces.
  FaceVector& tracked = m_faces.faces;
  tracked.erase(std::remove_if(tracked.begin(), tracked.end(),
                               [&](const FaceInternal& face) { return IsFaceLost(face, options); }),
                tracked.end());

  // 8. Points over time.
  for (FaceInternal& face : tracked) {
    if (m_bLandmarkStages) {
      SmoothPoints(face.landmarks, PointSet(face, TrackerState::kPreviousLandmarks),
                   PointSet(face, TrackerState::kLandmarkMotion), options.tuning09);
    }
    if (m_bSecondPointStages) {
      SmoothPoints(face.pointSets[kForeheadPointSet],
                   PointSet(face, TrackerState::kPreviousSecondPoints),
                   PointSet(face, TrackerState::kSecondPointMotion), options.tuning09);
    }
  }

  // 9. The detection stage's own kill rule, then boxes over time.
  if (m_bDetectionStage) {
    tracked.erase(
        std::remove_if(tracked.begin(), tracked.end(),
                       [&](const FaceInternal& face) {
                         if (face.trackFrameCount < 1) {
                           return static_cast<double>(options.killThreshold) * 1.1 >
                                  static_cast<double>(face.confidence);
                         }
                         return face.confidence < 0.2f * options.trackedKillThreshold;
                       }),
        tracked.end());
    SmoothBoxes(tracked, options.tuning09);
  }

  // 10. The whole-list stage.
  if (m_pWholeListStage) m_pWholeListStage->detect(image, m_faces, options);

  // 11. Per-face and batch stages.
  RunFaceStages(image);

  // 12-13. Output.
  WriteOutput(faces);
  return 0;
}

void FaceTrackerSync::RunFaceStages(const Image& image) {
  if (m_mapFaceStages.empty() && m_mapNewFaceStages.empty() && !m_pBatchStage) return;
  const OptionsInternal& options = m_options;
  FaceFeaturesInternal batch;
  for (FaceInternal& face : m_faces.faces) {
    bool justVerified = false;
    if (face.attributeState != 0) {
      for (auto& stage : m_mapNewFaceStages) stage.second->detectFace(image, face, options);
    } else {
      const int32_t result = m_pFaceVerifier ? m_pFaceVerifier->Evaluate(image, face, options) : 2;
      if (result != 0) {
        face.attributeState = result;
        justVerified = true;
        for (auto& stage : m_mapFaceStages) stage.second->detectFace(image, face, options);
        for (auto& stage : m_mapNewFaceStages) stage.second->detectFace(image, face, options);
      }
    }

    if (!m_pBatchStage || (IdentityFlags(face) & TrackerState::kBatchPending) != 0) continue;
    bool collect = false;
    if (justVerified) {
      collect = face.attributeState == 2;
    } else if (face.attributeState == 1) {
      if (m_pFaceVerifier && m_pFaceVerifier->Evaluate(image, face, options) == 2) {
        face.attributeState = 2;
        collect = true;
      }
    } else if (face.attributeState >= 2) {
      const int32_t interval = options.attributeInterval;
      const bool offBeat = interval == 0 ? face.trackFrameCount != 0
                                         : face.trackFrameCount % interval != 0;
      collect = !((IdentityFlags(face) & TrackerState::kBatchInterval) != 0 && offBeat);
    }
    if (!collect) continue;
    if (!face.identity) face.identity = std::make_shared<IdentityRecord>();
    face.identity->flags |= TrackerState::kBatchPending;
    batch.faces.push_back(face);
  }
  for (auto& stage : m_mapNewFaceStages) m_mapFaceStages[stage.first] = stage.second;
  m_mapNewFaceStages.clear();
  if (m_pBatchStage && !batch.faces.empty()) m_pBatchStage->detect(image, batch, options);
}

void FaceTrackerSync::WriteOutput(FaceFeaturesInternal& faces) {
  const OptionsInternal& options = m_options;
  faces.faces.clear();
  for (FaceInternal& face : m_faces.faces) {
    face.previousConfidence = face.confidence;
    ++face.trackFrameCount;
    if (face.landmarks.rows() == 15 && face.landmarks.cols() >= 2) {
      face.keyPointBox = squareBoundingBox(face.landmarks);
    }
    if (options.verifiedFacesOnly && !m_mapFaceStages.empty() && face.attributeState == 0) {
      continue;
    }
    faces.faces.push_back(face);
    FaceInternal& out = faces.faces.back();
    const PointMatrix& second = face.pointSets[kForeheadPointSet];
    if (m_bSecondPointStages && options.appendForeheadToLandmarks && second.size() > 0 &&
        second.cols() == 2 && (out.landmarks.cols() == 2 || out.landmarks.rows() == 0)) {
      const Eigen::Index base = kFacePointCount;
      const Eigen::Index kept = std::min<Eigen::Index>(out.landmarks.rows(), base);
      PointMatrix joined = PointMatrix::Zero(base + second.rows(), 2);
      joined.topRows(kept) = out.landmarks.topRows(kept);
      joined.bottomRows(second.rows()) = second;
      out.landmarks.swap(joined);
      if (out.visibility.size() > 0) {
        const Eigen::Index had = std::min<Eigen::Index>(out.visibility.size(), base);
        FloatVector visibility = FloatVector::Zero(base + second.rows());
        visibility.head(had) = out.visibility.head(had);
        visibility.tail(second.rows()).setConstant(1.f);
        out.visibility.swap(visibility);
      }
    }
    // Boxes from the face's own rows: rows added to reach the second set's place hold none.
    if (HasPoints(face.landmarks)) {
      out.box = pointsBoundingBox(face.landmarks, kFacePointCount);
      SetKeyPointBox(out, face.landmarks);
    }
  }
  faces.listState = m_faces.listState;
  faces.frameWidth = m_faces.frameWidth;
  faces.frameHeight = m_faces.frameHeight;
}

}  // namespace LVAI
