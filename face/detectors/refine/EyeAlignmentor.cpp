/*
 * Refines the 17 contour points of each eye by cutting an eye crop out of the frame, running the
 * network on it and mapping its output back onto the face's landmarks. Initialisation builds one
 * anchor template per eye in input pixels and workers that point to them. The detect entry points
 * differ only in how they pick faces and a worker; they all end in the per-eye routine, which runs
 * for the second eye and then the first. That routine fits the face's anchor rows to the template,
 * keeps the inverse of the fit for the way back, and writes landmarks only after every check has
 * passed. A failure therefore leaves that eye's points as they were.
 */
#include "face/detectors/refine/EyeAlignmentor.h"

#include <cstring>

#include "core/LandmarkSelection.h"
#include "core/LvaiError.h"
#include "face/detectors/refine/MouthAlignmentor.h"
#include "face/geometry/LandmarkConversion.h"

namespace LVAI {

namespace {

constexpr int kEyePoints = 17;
// Counts matrix values, not rows: 130 landmarks of x and y make 260.
constexpr Eigen::Index kMinLandmarkValues = 260;
// The occlusion skip needs a visibility value for every row of the 130-point layout.
constexpr Eigen::Index kMinVisibilityValues = 130;
constexpr float kVisiblePoint = 0.5f;
// Just below 0.155: the margin the eye network was trained with.
constexpr float kEyeMargin = 0.15499896f;

}  // namespace

EyeAlignmentor::EyeAlignmentor() : RefinerDetector(66) {}

EyeAlignmentor::~EyeAlignmentor() {
  m_eyeTemplate0.resize(0, 0);
  m_eyeTemplate1.resize(0, 0);
}

const EyeWorker* EyeAlignmentor::worker(std::size_t index) const {
  // The cast relies on init creating nothing but EyeWorker records; the casts in the detect
  // methods rest on the same rule.
  return index < m_vecWorkers.size() ? static_cast<const EyeWorker*>(m_vecWorkers[index].get())
                                     : nullptr;
}

int EyeAlignmentor::init(const OptionsInternal& options, const ModelRegistry& models) {
  return initRefiner(
      options, models, NetConfig{},
      [this](int32_t side) {
        m_nInputSize = side;
        // The templates depend on the input side, so they can only be built once the network's
        // side is known.
        const PointMatrix& mean = MeanFace142();
        m_eyeTemplate0 = PointsToCrop(selectLandmarks(mean, kEyeAnchorRows0), side, side,
                                      kEyeMargin, kEyeMargin, kEyeMargin, kEyeMargin);
        m_eyeTemplate1 = PointsToCrop(selectLandmarks(mean, kEyeAnchorRows1), side, side,
                                      kEyeMargin, kEyeMargin, kEyeMargin, kEyeMargin);
      },
      [this] { return m_eyeTemplate0.size() != 0 && m_eyeTemplate1.size() != 0; },
      [this](int32_t i) -> std::unique_ptr<RefinerWorker> {
        auto worker = std::make_unique<EyeWorker>();
        // The worker keeps addresses of this object's matrices, not copies, so it must not outlive
        // the object.
        worker->eyeTemplate0 = &m_eyeTemplate0;
        worker->eyeTemplate1 = &m_eyeTemplate1;
        worker->inputSize = m_nInputSize;
        bindWorker(*worker, i, 0, kEyeLandmarks);
        return worker;
      });
}

void EyeAlignmentor::detect(const Image& image, FaceFeaturesInternal& features,
                            const OptionsInternal& options) {
  FaceVector& faces = features.faces;
  const std::vector<std::size_t> items =
      FaceItems(faces.size(), options.limitEyeRefineFaces, options.eyeRefineFaces);
  // j counts the selected items, not the faces; items[j] turns it into the face's index.
  runItems(options, items.size(), [&](RefinerWorker& worker, int32_t w, std::size_t j) {
    refineBothEyes(static_cast<EyeWorker&>(worker), image, faces[items[j]], options, w);
  });
}

void EyeAlignmentor::detectFace(const Image& image, FaceInternal& face,
                                const OptionsInternal& options) {
  int32_t index = 0;
  RefinerWorker* worker = workerFor(index);
  if (worker != nullptr)
    refineBothEyes(static_cast<EyeWorker&>(*worker), image, face, options, index);
}

void EyeAlignmentor::detectFaceOnWorker(const Image& image, FaceInternal& face,
                                        const OptionsInternal& options, int32_t worker) {
  RefinerWorker* record = workerFor(worker);
  if (record != nullptr)
    refineBothEyes(static_cast<EyeWorker&>(*record), image, face, options, worker);
}

void EyeAlignmentor::refineBothEyes(EyeWorker& worker, const Image& image, FaceInternal& face,
                                    const OptionsInternal& options, int32_t index) const {
  // Both eyes use the same worker, so they run one after the other. An eye that is skipped or
  // fails returns only from its own call, and the other is still tried.
  refineEye(worker, image, face, options, 1, index);
  refineEye(worker, image, face, options, 0, index);
}

void EyeAlignmentor::refineEye(const Image& image, FaceInternal& face,
                               const OptionsInternal& options, int32_t side,
                               int32_t worker) const {
  RefinerWorker* record = workerFor(worker);
  if (record != nullptr)
    refineEye(static_cast<EyeWorker&>(*record), image, face, options, side, worker);
}

void EyeAlignmentor::refineEye(EyeWorker& worker, const Image& image, FaceInternal& face,
                               const OptionsInternal& options, int32_t side,
                               int32_t index) const {
  const std::array<int32_t, 17>& rows = side == 1 ? kEyeRows1 : kEyeRows0;
  const std::array<int32_t, 11>& anchorRows = side == 1 ? kEyeAnchorRows1 : kEyeAnchorRows0;
  const PointMatrix& landmarks = face.landmarks;
  const RefineLayout layout = LandmarkLayout(landmarks);

  const FloatVector& visibility = face.landmarkVisibility();
  if (options.enableVisibility && options.occlusionSkip && !options.eyeRefineAlways &&
      visibility.size() >= kMinVisibilityValues) {
    // Values are read where the landmarks' layout keeps them.
    const RefineLayout rowsOf = layout == RefineLayout::k130 ? layout : RefineLayout::k142;
    int hidden = 0;
    // The negated comparison makes a NaN visibility count as hidden.
    for (const int32_t row : rows)
      if (!(LayoutVisibility(visibility, rowsOf, row) >= kVisiblePoint)) ++hidden;
    // Nine hidden points of 17 give about 0.53 and skip the eye; eight give about 0.47 and let it
    // be refined.
    if (static_cast<float>(hidden) * (1.0f / 17.0f) >= 0.5f) return;
  }

  if (landmarks.size() < kMinLandmarkValues) {
    logError("error pipline");
    return;
  }
  const PointMatrix* reference = side == 1 ? worker.eyeTemplate1 : worker.eyeTemplate0;
  PointMatrix anchors;
  SimilarityMatrix transform;
  if (reference == nullptr ||
      !GatherLayoutRows(landmarks, layout, anchorRows.data(), anchorRows.size(), anchors) ||
      !AnchorTransform(anchors, *reference, transform)) {
    logError("%s:%d error", "refineEye", __LINE__);
    return;
  }
  const int cropSide = worker.inputSize;
  if (side == 1) {
    // The second eye is cut out mirrored, so that it looks like the first.
    transform(0, 0) = -transform(0, 0);
    transform(0, 1) = -transform(0, 1);
    transform(0, 2) = static_cast<float>(cropSide) - transform(0, 2);
  }
  SimilarityMatrix inverse;
  // The inverse is taken after the mirroring, so it also undoes the flip, and before the
  // pixel-centre shift, which serves only the warp. Shifting first would offset the points written
  // back.
  if (!CropInverse(transform, inverse)) {
    logError("%s:%d error", "refineEye", __LINE__);
    return;
  }
  ShiftToPixelCentres(transform);
  if (!runCrop(worker, image, transform, index, 0, false)) return;

  const Tensor& output = worker.landmarkOutput;
  if (output.data == nullptr || output.count < 2 * kEyePoints) {
    logError("%s:%d error", "refineEye", __LINE__);
    return;
  }
  PointMatrix points(kEyePoints, 2);
  std::memcpy(points.data(), output.data, sizeof(float) * 2 * kEyePoints);
  // The output is in units of the input side: with a side of 48, a value of 0.5 becomes crop pixel
  // 24, which the inverse then takes to the frame.
  points = TransformPoints(ScalePoints(points, static_cast<float>(cropSide)), inverse);
  // Checked before the first write, so one bad value rejects the whole eye instead of leaving it
  // half updated.
  if (!points.allFinite()) {
    logError("%s:%d error", "refineEye", __LINE__);
    return;
  }
  for (int k = 0; k < kEyePoints; ++k) {
    // The row tables use one numbering for all layouts; a negative result means there is no row to
    // write for this point.
    const int32_t row = LayoutRow(layout, rows[static_cast<std::size_t>(k)]);
    if (row < 0) continue;
    face.landmarks(row, 0) = points(k, 0);
    face.landmarks(row, 1) = points(k, 1);
  }
}

}  // namespace LVAI
