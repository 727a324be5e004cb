/*
 * Finds a face's forehead points by fitting its face contour to a fixed template, running the
 * network on the resulting crop and mapping the output back into the frame. init fills the contour
 * tables once and gives the worker records pointers to them, so the tables have to exist before
 * the records. The detect methods differ in how they choose a record; all of them end in
 * refineFace, which writes to the face as its last step.
 */
#include "face/detectors/refine/ForeheadAlignmentor.h"

#include <cstring>

#include "core/LandmarkSelection.h"
#include "core/LvaiError.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/geometry/LandmarkGeometry.h"

namespace LVAI {

namespace {

// The contour takes 33 rows, 109 to 141. Template row 16, the chin, therefore pairs with landmark
// row 125.
constexpr int32_t kFirstContourRow = 109;
// The reference contour in a 128-pixel crop: from the crop's left edge down to the chin
// near (64, 115.2) and up to its right edge, row k paired with landmark row 109 + k.
constexpr float kContourTemplate[33][2] = {
    {34.02304f, 65.647354f},   {34.20806f, 69.6429f},     {34.30507f, 73.6353f},
    {34.434853f, 77.63062f},   {34.805428f, 81.631516f},  {35.516388f, 85.582306f},
    {36.59124f, 89.43962f},    {38.084366f, 93.14198f},   {39.99932f, 96.634f},
    {42.269722f, 99.889366f},  {44.82341f, 102.92441f},   {47.61001f, 105.75305f},
    {50.52192f, 108.416794f},  {53.497128f, 110.943405f}, {56.64359f, 113.14938f},
    {60.171165f, 114.67125f},  {64.000015f, 115.2f},      {67.828865f, 114.67137f},
    {71.3564f, 113.149414f},   {74.50295f, 110.94337f},   {77.47804f, 108.416916f},
    {80.390015f, 105.753f},    {83.17655f, 102.92438f},   {85.73039f, 99.88937f},
    {88.00068f, 96.63393f},    {89.91583f, 93.14212f},    {91.40877f, 89.439674f},
    {92.48375f, 85.58235f},    {93.19445f, 81.631546f},   {93.56534f, 77.630615f},
    {93.69507f, 73.635284f},   {93.79209f, 69.642876f},   {93.9769f, 65.64733f},
};

}  // namespace

PointMatrix GatherRows33(const PointMatrix& points, const std::array<int32_t, 33>& table) {
  return selectLandmarks(points, table);
}

ForeheadAlignmentor::ForeheadAlignmentor() : RefinerDetector(68) {}

ForeheadAlignmentor::~ForeheadAlignmentor() { m_contourTemplate.resize(0, 0); }

// Null for an index past the list or an empty slot. The cast relies on init putting nothing but
// ForeheadWorker records into the list.
const ForeheadWorker* ForeheadAlignmentor::worker(std::size_t index) const {
  return index < m_vecWorkers.size()
             ? static_cast<const ForeheadWorker*>(m_vecWorkers[index].get())
             : nullptr;
}

// Hands initRefiner three callbacks: one fills the tables for the given input side, one tells
// whether the template is filled, and one makes a worker record.
int ForeheadAlignmentor::init(const OptionsInternal& options, const ModelRegistry& models) {
  return initRefiner(
      options, models, NetConfig{},
      [this](int32_t side) {
        m_nInputSize = side;
        for (int32_t k = 0; k < 33; ++k) m_contourRows[static_cast<std::size_t>(k)] = kFirstContourRow + k;
        m_contourTemplate.resize(33, 2);
        for (int k = 0; k < 33; ++k) {
          m_contourTemplate(k, 0) = kContourTemplate[k][0];
          m_contourTemplate(k, 1) = kContourTemplate[k][1];
        }
      },
      [this] { return m_contourTemplate.size() != 0; },
      [this](int32_t i) -> std::unique_ptr<RefinerWorker> {
        auto worker = std::make_unique<ForeheadWorker>();
        // The record points into this detector, so it must not outlive it, and the tables must not
        // change while a worker runs. The input size is copied, so it has to be set before the
        // record is made.
        worker->contourTemplate = &m_contourTemplate;
        worker->contourRows = &m_contourRows;
        worker->inputSize = m_nInputSize;
        bindWorker(*worker, i, 0, kForeheadLandmarks);
        return worker;
      });
}

void ForeheadAlignmentor::detect(const Image& image, FaceFeaturesInternal& features,
                                 const OptionsInternal& options) {
  for (FaceInternal& face : features.faces) detectFace(image, face, options);
}

void ForeheadAlignmentor::detectFace(const Image& image, FaceInternal& face,
                                     const OptionsInternal&) {
  int32_t index = 0;
  RefinerWorker* worker = workerFor(index);
  // Without a record the face is left as it was.
  if (worker != nullptr) refineFace(static_cast<ForeheadWorker&>(*worker), index, image, face);
}

void ForeheadAlignmentor::detectFaceOnWorker(const Image& image, FaceInternal& face,
                                             const OptionsInternal&, int32_t worker) {
  RefinerWorker* record = workerFor(worker);
  if (record != nullptr) refineFace(static_cast<ForeheadWorker&>(*record), worker, image, face);
}

// Each failed step returns before the face is written, so forehead points from an earlier run stay
// in place. The landmarks themselves are only read.
void ForeheadAlignmentor::refineFace(ForeheadWorker& worker, int32_t index, const Image& image,
                                     FaceInternal& face) const {
  // The contour's last row is 141: smaller layouts have no such contour.
  if (face.landmarks.rows() < kFacePointCount || face.landmarks.cols() < 2) return;
  if (worker.contourTemplate == nullptr || worker.contourRows == nullptr) return;
  PointMatrix contour;
  SimilarityMatrix transform;
  SimilarityMatrix inverse;
  // Gathers the contour rows, fits them to the template to get the frame-to-crop transform, then
  // inverts it for the way back. The order matters, as each step uses the result of the one
  // before.
  if (!GatherLayoutRows(face.landmarks, RefineLayout::k142, worker.contourRows->data(),
                        worker.contourRows->size(), contour) ||
      !AnchorTransform(contour, *worker.contourTemplate, transform) ||
      !CropInverse(transform, inverse)) {
    logError("%s:%d error", "refineFace", __LINE__);
    return;
  }
  // Done after the inverse was taken, so the shift affects the sampling of the crop and not the
  // mapping of the points back into the frame.
  ShiftToPixelCentres(transform);
  if (!runCrop(worker, image, transform, index, 0, false)) return;

  const Tensor& output = worker.landmarkOutput;
  // Two floats per point are needed. A longer output is accepted and its surplus ignored; a
  // shorter one would make the copy below read past its end.
  if (output.data == nullptr || output.count < 2 * kForeheadPointCount) {
    logError("%s:%d error", "refineFace", __LINE__);
    return;
  }
  PointMatrix points(kForeheadPointCount, 2);
  std::memcpy(points.data(), output.data, sizeof(float) * 2 * kForeheadPointCount);
  // Leads from crop coordinates, in which the template is given, back to frame coordinates.
  points = TransformPoints(points, inverse);
  // One infinite or NaN coordinate rejects the whole set, so no partly usable forehead is stored.
  if (!points.allFinite()) {
    logError("%s:%d error", "refineFace", __LINE__);
    return;
  }
  // Works in place on points that are already in frame coordinates and known to be finite; the
  // face then takes over the matrix without a copy.
  GetLandmarkConversions().FillForeheadPoints(points);
  face.foreheadLandmarks() = std::move(points);
}

}  // namespace LVAI
