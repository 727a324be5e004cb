/*
 * Folds what the refiners left beside the landmarks into each face record, then steadies
 * visibility over time and has duplicate faces removed. FinishAlignedFaces drives the passes, and
 * the merge functions change landmarks in place. Pending landmarks must go in first: they replace
 * the whole matrix, and the mouth and eye merges pick their target rows from the layout that
 * matrix then has.
 */
#include "face/detectors/npu/LandmarkMerge.h"

#include "face/detectors/FaceLoop.h"
#include "face/detectors/landmark/AlignmentStages.h"
#include "face/detectors/refine/EyeAlignmentor.h"
#include "face/detectors/refine/MouthNpuDetector.h"
#include "face/detectors/refine/NpuRefineDetector.h"
#include "face/detectors/refine/RefinerDetector.h"
#include "face/geometry/LandmarkConversion.h"

namespace LVAI {

namespace {

constexpr int32_t kFirstLipRow = 73;  // of the 142 scheme, whose lips are rows 73 .. 106
constexpr int32_t kLipRows = 34;

}  // namespace

void MergePendingLandmarks(FaceInternal& face) {
  if (face.pendingLandmarks().size() == 0) return;
  face.landmarks = face.pendingLandmarks();
}

void MergeMouthPoints(FaceInternal& face) {
  const PointMatrix& points = face.mouthRefinePoints();
  if (points.size() == 0) return;
  if (points.rows() < MouthNpuDetector::kMouthPointCount || points.cols() < 2) return;
  const RefineLayout layout = LandmarkLayout(face.landmarks);
  if (layout == RefineLayout::kNone) return;
  const auto& rows = MouthNpuDetector::MouthRows();
  WriteLayoutRows(face.landmarks, layout, rows.data(), rows.size(), points);
  // The mouth points cover part of the 34 lip rows here, so the block is copied out, completed by
  // FillLipPoints and written back over rows 73 to 106.
  if (layout == RefineLayout::k142) {
    PointMatrix lips = face.landmarks.block(kFirstLipRow, 0, kLipRows, 2);
    GetLandmarkConversions().FillLipPoints(lips);
    face.landmarks.block(kFirstLipRow, 0, kLipRows, 2) = lips;
  }
}

void MergeEyePoints(FaceInternal& face) {
  const RefineLayout layout = LandmarkLayout(face.landmarks);
  if (layout == RefineLayout::kNone) return;
  const std::array<const PointMatrix*, 2> eyes = {&face.eyeRefinePoints0(),
                                                  &face.eyeRefinePoints1()};
  const std::array<const std::array<int32_t, 17>*, 2> rows = {&kEyeRows0, &kEyeRows1};
  for (std::size_t e = 0; e < 2; ++e) {
    const PointMatrix& points = *eyes[e];
    // A short point set skips this eye alone; the other eye is still merged.
    if (points.rows() < static_cast<Eigen::Index>(rows[e]->size()) || points.cols() < 2) continue;
    WriteLayoutRows(face.landmarks, layout, rows[e]->data(), rows[e]->size(), points);
  }
}

void SmoothVisibility(FaceInternal& face) {
  FloatVector& v = face.landmarkVisibility();
  const Eigen::Index n = v.size();
  if (n < 1) return;
  FloatVector& p = face.prevVisibility();
  FloatVector& m = face.visibilityMotion();
  if (p.size() == n) {
    const FloatVector change = v - p;
    // With an old motion of 0.5 and a change of 1.0 the new motion is 0.1 x 0.5 + 0.9 x 1.0 =
    // 0.95. Larger motion lowers the weight of the previous value, so fast changes show sooner.
    if (m.size() == n)
      m = (kMotionKeep * m.array() + kMotionTake * change.array()).matrix();
    else
      m = change;
    const FloatVector w = expDecayWeights(m, kVisibilityScale, kVisibilityGain);
    sumOfProducts(subtractFromScalar(1.0f, w), v, w, p, v);
  }
  // Runs for unsmoothed faces too, so a first frame or a changed length seeds the next comparison.
  p = v;
}

void FinishAlignedFaces(FaceFeaturesInternal& features, const OptionsInternal& options,
                        bool smooth) {
  FaceVector& faces = features.faces;
  if (options.alternateOutputs) {
    for (FaceInternal& face : faces) MergePendingLandmarks(face);
    for (FaceInternal& face : faces) MergeMouthPoints(face);
    for (FaceInternal& face : faces) MergeEyePoints(face);
  }
  if (smooth)
    for (FaceInternal& face : faces) SmoothVisibility(face);
  RemoveDuplicateFaces(features, options.faceOverlapThreshold);
}

}  // namespace LVAI
