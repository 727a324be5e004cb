#include "face/detectors/refine/MouthAlignmentor.h"

#include <cmath>
#include <cstring>

#include "core/LandmarkSelection.h"
#include "core/LvaiError.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/geometry/LandmarkGeometry.h"

namespace LVAI {

namespace {

constexpr int kMouthPoints = 34;
constexpr int kFirstMouthRow = 73;
// Fewer landmark values than this cannot hold the mouth.
constexpr Eigen::Index kMinLandmarkValues = 260;
constexpr float kVisibleMouth = 0.99f;
// The mouth template fills this share of the crop's side, centred.
constexpr float kTemplateShare = 0.8f;

// The anchors' positions in a unit square, row k paired with kMouthAnchorRows[k].
constexpr float kMouthTemplateUnit[28][2] = {
    {0.0f, 0.48070362f},        {0.0690494f, 0.42973787f},  {0.15597595f, 0.38497168f},
    {0.25495613f, 0.34767228f}, {0.36544934f, 0.3230206f},  {0.49915555f, 0.35104308f},
    {0.6339048f, 0.3225853f},   {0.7460512f, 0.34965762f},  {0.84391785f, 0.38690874f},
    {0.92771465f, 0.43037072f}, {0.9968632f, 0.47988805f},  {0.88182133f, 0.63443977f},
    {0.7182889f, 0.75222903f},  {0.5003791f, 0.79662985f},  {0.28362554f, 0.75648177f},
    {0.11717804f, 0.63862926f}, {0.062669f, 0.48834816f},   {0.19648749f, 0.47059333f},
    {0.3684062f, 0.46409068f},  {0.49962768f, 0.47566283f}, {0.63364375f, 0.46385553f},
    {0.80514854f, 0.47087133f}, {0.9339034f, 0.48818177f},  {0.80947804f, 0.53686374f},
    {0.6630435f, 0.57198113f},  {0.4996598f, 0.59242225f},  {0.34395617f, 0.5735995f},
    {0.1927823f, 0.5385605f},
};

}  // namespace

PointMatrix GatherRows28(const PointMatrix& points, const std::array<int32_t, 28>& table) {
  return selectLandmarks(points, table);
}

PointMatrix ScaleOffset(const PointMatrix& source, float factor, float scale, float offset) {
  const float k = scale * factor;
  PointMatrix out(source.rows(), source.cols());
  for (Eigen::Index r = 0; r < source.rows(); ++r)
    for (Eigen::Index c = 0; c < source.cols(); ++c) out(r, c) = source(r, c) * k + offset;
  return out;
}

PointMatrix ScalePoints(const PointMatrix& points, float factor) {
  PointMatrix out = points;
  if (out.cols() >= 2) out.leftCols(2) *= factor;
  return out;
}

MouthAlignmentor::MouthAlignmentor() : RefinerDetector(65) {}

MouthAlignmentor::~MouthAlignmentor() { m_mouthTemplate.resize(0, 0); }

const MouthWorker* MouthAlignmentor::worker(std::size_t index) const {
  return index < m_vecWorkers.size() ? static_cast<const MouthWorker*>(m_vecWorkers[index].get())
                                     : nullptr;
}

int MouthAlignmentor::init(const OptionsInternal& options, const ModelRegistry& models) {
  NetConfig config;
  const std::string input = tensorName(kRefinerInput);
  const std::string points = tensorName(kMouthLandmarks);
  m_nLmkConfigIndex = config.addPath("lmk", {input}, {points});
  m_nMaskConfigIndex = config.addPath("mask", {input}, {points, tensorName(kMouthMask)});

  const bool mask = options.enableMouthMask;
  return initRefiner(
      options, models, config,
      [this](int32_t side) {
        m_nInputSize = side;
        PointMatrix unit(28, 2);
        for (int k = 0; k < 28; ++k) {
          unit(k, 0) = kMouthTemplateUnit[k][0] - 0.5f;
          unit(k, 1) = kMouthTemplateUnit[k][1] - 0.5f;
        }
        m_mouthTemplate = ScaleOffset(unit, kTemplateShare, static_cast<float>(side),
                                      static_cast<float>(side / 2));
      },
      [this] { return m_mouthTemplate.size() != 0; },
      [this, mask](int32_t i) -> std::unique_ptr<RefinerWorker> {
        auto worker = std::make_unique<MouthWorker>();
        worker->mouthTemplate = &m_mouthTemplate;
        worker->inputSize = m_nInputSize;
        worker->configIndex = mask ? m_nMaskConfigIndex : m_nLmkConfigIndex;
        bindWorker(*worker, i, worker->configIndex, kMouthLandmarks);
        if (mask) {
          worker->outputBindings.emplace_back(
              m_pNet->GetOutput(kMouthMask, i, worker->configIndex), &worker->maskOutput);
          worker->hasMask = true;
        }
        return worker;
      });
}

void MouthAlignmentor::detect(const Image& image, FaceFeaturesInternal& features,
                              const OptionsInternal& options) {
  FaceVector& faces = features.faces;
  const std::vector<std::size_t> items =
      FaceItems(faces.size(), options.limitMouthMaskFaces, options.mouthMaskFaces);
  if (options.limitMouthMaskFaces)
    for (FaceInternal& face : faces) face.mouthMask = Image();
  runItems(options, items.size(), [&](RefinerWorker& worker, int32_t w, std::size_t j) {
    refineFace(static_cast<MouthWorker&>(worker), w, image, faces[items[j]], options);
  });
}

void MouthAlignmentor::detectFace(const Image& image, FaceInternal& face,
                                  const OptionsInternal& options) {
  int32_t index = 0;
  RefinerWorker* worker = workerFor(index);
  if (worker != nullptr)
    refineFace(static_cast<MouthWorker&>(*worker), index, image, face, options);
}

void MouthAlignmentor::detectFaceOnWorker(const Image& image, FaceInternal& face,
                                          const OptionsInternal& options, int32_t worker) {
  RefinerWorker* record = workerFor(worker);
  if (record != nullptr)
    refineFace(static_cast<MouthWorker&>(*record), worker, image, face, options);
}

void MouthAlignmentor::refineFace(MouthWorker& worker, int32_t index, const Image& image,
                                  FaceInternal& face, const OptionsInternal& options) const {
  const PointMatrix& landmarks = face.landmarks;
  const RefineLayout layout = LandmarkLayout(landmarks);
  const FloatVector& visibility = face.landmarkVisibility();
  bool fullyVisible = options.enableVisibility && options.enableMouthMask &&
                      options.occlusionSkip && !options.mouthMaskAlways && visibility.size() > 0;
  for (std::size_t k = 0; fullyVisible && k < kMouthAnchorRows.size(); ++k)
    if (!(LayoutVisibility(visibility, layout, kMouthAnchorRows[k]) >= kVisibleMouth))
      fullyVisible = false;

  if (landmarks.size() < kMinLandmarkValues) {
    logError("error pipline");
    return;
  }
  PointMatrix anchors;
  if (worker.mouthTemplate == nullptr ||
      !GatherLayoutRows(landmarks, layout, kMouthAnchorRows.data(), kMouthAnchorRows.size(),
                        anchors)) {
    logError("%s:%d error", "refineFace", __LINE__);
    return;
  }
  SimilarityMatrix transform;
  SimilarityMatrix inverse;
  if (!AnchorTransform(anchors, *worker.mouthTemplate, transform) ||
      !CropInverse(transform, inverse)) {
    logError("%s:%d error", "refineFace", __LINE__);
    return;
  }
  // The mouth crop samples the frame without a half-pixel shift.
  if (!runCrop(worker, image, transform, index, worker.configIndex, true)) return;

  const int side = worker.inputSize;
  if (!fullyVisible && options.enableMouthMask) {
    const Tensor& values = worker.maskOutput;
    const int64_t count = static_cast<int64_t>(side) * side;
    if (!worker.hasMask) {
      // Built without the mask output: nothing to make the mask from, so it stays.
    } else if (values.data == nullptr || values.count < count) {
      logError("%s:%d error", "refineFace", __LINE__);
    } else {
      Image& mask = face.mouthMask;
      if (mask.empty() || mask.width != side || mask.height != side || mask.format != GRAY)
        mask.create(side, side, GRAY, image.orientation);
      if (mask.empty()) {
        logError("%s:%d error", "refineFace", __LINE__);
      } else {
        for (int y = 0; y < side; ++y) {
          uint8_t* row = mask.plane0 + static_cast<int64_t>(y) * mask.stride0;
          const float* v = values.data + static_cast<int64_t>(y) * side;
          for (int x = 0; x < side; ++x) row[x] = UnitToByte(v[x]);
        }
        face.mouthMaskAffine() = {inverse(0, 0), inverse(0, 1), inverse(0, 2),
                                  inverse(1, 0), inverse(1, 1), inverse(1, 2)};
      }
    }
  } else {
    face.mouthMask = Image();
  }

  if (!options.enableMouthRefine) return;
  const Tensor& output = worker.landmarkOutput;
  if (output.data == nullptr || output.count < 2 * kMouthPoints) {
    logError("%s:%d error", "refineFace", __LINE__);
    return;
  }
  PointMatrix points(kMouthPoints, 2);
  std::memcpy(points.data(), output.data, sizeof(float) * 2 * kMouthPoints);
  points = TransformPoints(ScaleOffset(points, 1.0f, static_cast<float>(side), -0.5f), inverse);
  if (!points.allFinite()) {
    logError("%s:%d error", "refineFace", __LINE__);
    return;
  }
  GetLandmarkConversions().FillLipPoints(points);
  for (int k = 0; k < kMouthPoints; ++k) {
    const int32_t row = LayoutRow(layout, kFirstMouthRow + k);
    if (row < 0) continue;  // synthesised in this layout
    face.landmarks(row, 0) = points(k, 0);
    face.landmarks(row, 1) = points(k, 1);
  }
}

}  // namespace LVAI
