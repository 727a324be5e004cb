/*
 * Refines face key points by warping a face's box into a square crop, running a network on it and
 * mapping the points back to the frame. init loads the network and builds workers, each paired by
 * index with one inference context; it has to run before a face can be refined. The detect calls
 * pick a worker and go through RefineFace, which chains cropTransforms, runThreePlanes and
 * decodeFace and stops at the first failure, leaving the face as it was. Crops, tensors and
 * margins live in the worker record, so one record must not serve two faces at once.
 */
#include "face/detectors/landmark/CropLandmarkDetector.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/FaceTransforms.h"
#include "core/LandmarkSelection.h"
#include "core/LvaiError.h"
#include "face/detectors/NetDetector.h"
#include "face/geometry/BoxTransforms.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/geometry/LandmarkGeometry.h"
#include "face/geometry/SimilarityTransform.h"
#include "face/image/ImageOps.h"
#include "face/image/PackedInput.h"
#include "face/thread/ThreadPool.h"

namespace LVAI {

namespace {

// Every override is looked up under the 17-point model, whichever model runs.
constexpr int32_t kOverrideModel = 17;
constexpr float kNarrowMargin = 3.0f / 34.0f;

bool IsYuv(int format) { return format == NV12 || format == NV21; }

// Bytes of one pixel's channel group in a packed engine input.
int64_t PackedGroupBytes(bool halfFloats) {
  // Three channels fit in one group, so a pixel takes a whole group with its unused lanes: in
  // floats, 4 values or 16 bytes rather than 12.
  return halfFloats ? 8 * static_cast<int64_t>(sizeof(half))
                    : 4 * static_cast<int64_t>(sizeof(float));
}

// The rounded corner of a box edge in a side x side plane; outside values only need to stay
// outside, so they are held just past the plane.
int PlaneCorner(float v, int side) {
  // The clamp comes before the conversion because a huge float has no int value. With side 112,
  // 5000 becomes 112, -30 becomes -1 and 40.6 becomes 41.
  return static_cast<int>(std::lround(std::min(std::max(v, -1.0f), static_cast<float>(side))));
}

}  // namespace

PointMatrix SelectRows5(const PointMatrix& points, const std::array<int32_t, 5>& rows) {
  return selectLandmarks(points, rows);
}

CropLandmarkDetectorBase::~CropLandmarkDetectorBase() {
  // The records hold raw pointers to the network's tensors, so they go before the network does.
  m_vecWorkers.clear();
  m_pNet.reset();
}

const CropLandmarkWorker* CropLandmarkDetectorBase::worker(std::size_t index) const {
  return index < m_vecWorkers.size() ? m_vecWorkers[index].get() : nullptr;
}

CropLandmarkWorker* CropLandmarkDetectorBase::usableWorker(int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_nUsableWorkers ||
      static_cast<std::size_t>(index) >= m_vecWorkers.size())
    return nullptr;
  return m_vecWorkers[static_cast<std::size_t>(index)].get();
}

int CropLandmarkDetectorBase::init(const OptionsInternal& options, const ModelRegistry& models) {
  // A repeated init keeps the network and model id already loaded and only rebuilds the workers
  // for the new options.
  if (!m_pNet) {
    int32_t missing = 0;
    const int32_t id = pickModel(models, missing);
    const auto entry = models.find(id);
    if (entry == models.end()) {
      logError("%s:%d can't not find model %d", "init", __LINE__, missing);
    } else {
      m_nModelId = id;
      m_pNet = Net::Create(entry->second, 0, NetConfig{});
    }
  }
  if (!m_pNet) {
    logError("%s:%d null error", "init", __LINE__);
    return -1;
  }

  NetConfig config;
  config.resizeMode = 6;
  config.numThread = threadCount(options);
  // With an entry under this key, its thread count replaces the general one, and low precision
  // needs both flags; without an entry the general options decide alone.
  const auto found = netOverrides(options).find(kOverrideModel);
  if (found != netOverrides(options).end()) {
    config.numThread = threadCount(found->second);
    if (options.lowPrecision && found->second.lowPrecision) config.precisionMode = 2;
  } else if (options.lowPrecision) {
    config.precisionMode = 2;
  }

  bool shapesRead = true;
  // Sizes are read through a single probe context; once contexts exist, a later init skips this
  // and reuses the stored sizes.
  if (m_pNet->GetContextCount(-1) == 0) {
    // A network that could not be read has no contexts to make.
    if (m_pNet->hasInterpreter()) m_pNet->CreateContexts(1, config);
    if (m_pNet->GetContextCount(-1) == 0) {
      logError("%s:%d error", "init", __LINE__);
      shapesRead = false;
    } else {
      const std::vector<int> shape = m_pNet->GetInputShape(kCropLandmarkInput);
      const MNN::Tensor* output = m_pNet->GetOutput(kCropLandmarkOutput, 0, 0);
      const std::vector<int> outputShape =
          output != nullptr ? output->shape() : std::vector<int>();
      if (shape.size() < 3 || outputShape.empty()) {
        shapesRead = false;
      } else {
        m_nInputSize = shape[2];
        m_nInputChannels = shape.size() >= 4 ? shape[1] : 0;
        m_nOutputCount = output->elementSize();
      }
      // No crop to warp into, or no point to read back.
      if (shapesRead && (m_nInputSize <= 0 || m_nOutputCount < 2)) {
        logError("%s:%d error", "init", __LINE__);
        shapesRead = false;
      }
    }
  }

  // The sizes are tested again because a later init skips the probe above, leaving shapesRead true
  // even if the first reading was unusable.
  if (shapesRead && m_nInputSize > 0 && m_nOutputCount >= 2) {
    // A negative count shares one worker among all faces.
    const int32_t count = options.singleWorker ? 1 : (options.workerCount < 0 ? 1 : options.workerCount);
    m_pNet->CreateContexts(count, config);
    m_vecWorkers.clear();
    for (int32_t i = 0; i < count; ++i) {
      auto worker = std::make_unique<CropLandmarkWorker>();
      MNN::Tensor* input = m_pNet->GetInput(kCropLandmarkInput, i, 0);
      // The binding keeps the address of a member of the record. Records are heap objects and just
      // their unique_ptr moves into the vector, so growth of the vector leaves these addresses
      // valid.
      worker->inputBindings.emplace_back(input, &worker->inputTensor);
      worker->outputBindings.emplace_back(m_pNet->GetOutput(kCropLandmarkOutput, i, 0),
                                          &worker->landmarkOutput);
      worker->modelId = m_nModelId;
      worker->inputSize = m_nInputSize;
      worker->outputCount = m_nOutputCount;
      worker->cropMargins = marginsFor(m_nModelId, options);
      worker->inputBackendTypes.push_back(input != nullptr ? m_pNet->GetBackendType(input, i, 0)
                                                           : 11);
      worker->halfFloatInput = worker->inputBackendTypes.front() == 1;
      m_vecWorkers.push_back(std::move(worker));
    }
  }

  // A record without a context cannot run: 4 records with 2 contexts give 2 usable workers. The
  // result is still 0 when none is usable, so callers have to look at concurrency().
  m_nUsableWorkers = std::min(m_vecWorkers.size(), m_pNet->GetContextCount(-1));
  return 0;
}

bool CropLandmarkDetectorBase::cropTransforms(const CropLandmarkWorker& worker,
                                              const FaceInternal& face,
                                              SimilarityMatrix& transform,
                                              SimilarityMatrix& inverse) const {
  const Box4f& box = face.faceBox();
  // Only NaN is read as no roll; an infinite roll stays and fails the check below.
  const float roll = std::isnan(face.rollRadian()) ? 0.0f : face.rollRadian();
  if (!std::isfinite(box[0]) || !std::isfinite(box[1]) || !std::isfinite(box[2]) ||
      !std::isfinite(box[3]) || box[2] <= 0.0f || box[3] <= 0.0f || !std::isfinite(roll)) {
    logError("%s:%d error", "RefineFace", __LINE__);
    return false;
  }
  const int32_t side = worker.inputSize;
  const std::array<float, 4>& m = worker.cropMargins;
  transform = fromAffine6f(
      BoxToCropAffine(side, side, box[0], box[1], box[2], box[3], roll, m[0], m[1], m[2], m[3]));
  inverse = InvertAffine(transform);
  // Sample at pixel centres; the inverse carries crop points, not pixel indices, back.
  transform(0, 2) += 0.5f * (transform(0, 0) + transform(0, 1)) - 0.5f;
  // From y' + 0.5 = c(x + 0.5) + d(y + 0.5) + t. With no roll, d = 0.5 and t = 0 the shift is
  // -0.25: the midpoint 0.5 of frame rows 0 and 1 maps to 0.25 - 0.25 = 0, the first crop row.
  transform(1, 2) += 0.5f * (transform(1, 0) + transform(1, 1)) - 0.5f;
  if (!transform.allFinite() || !inverse.allFinite()) {
    logError("%s:%d error", "RefineFace", __LINE__);
    return false;
  }
  return true;
}

bool CropLandmarkDetectorBase::runThreePlanes(Net& net, CropLandmarkWorker& worker,
                                              const Image& image,
                                              const SimilarityMatrix& transform,
                                              int32_t context) const {
  const int side = worker.inputSize;
  MNN::Tensor* input = worker.inputBindings.empty() ? nullptr : worker.inputBindings[0].first;
  if (image.empty() || input == nullptr || side <= 0) {
    logError("%s:%d error", "RefineFace", __LINE__);
    return false;
  }
  const Affine6f matrix = toAffine6f(transform);
  const int64_t pixels = static_cast<int64_t>(side) * side;
  if (IsYuv(image.format)) {
    warpAffineFixed(image, worker.cropImage, side, side, matrix.data(), true);
    // The crop is written straight into the engine's packed input: it must hold every pixel.
    const bool fits = !worker.cropImage.empty() && worker.cropImage.width == side &&
                      worker.cropImage.height == side && IsYuv(worker.cropImage.format) &&
                      input->dimensions() == 4 && input->channel() == 3 &&
                      input->height() == side && input->width() == side &&
                      static_cast<int64_t>(input->size()) >=
                          pixels * PackedGroupBytes(worker.halfFloatInput);
    // For side 112 in floats the buffer needs 112 * 112 * 16 = 200704 bytes; the conversion would
    // write past the end of a smaller one.
    if (!fits) {
      logError("%s:%d error", "RefineFace", __LINE__);
      return false;
    }
    if (worker.halfFloatInput)
      cvtToFp16Nc8hw8(worker.cropImage, input->host<half>(), nullptr);
    else
      cvtToFpNc4hw4(worker.cropImage, input->host<float>(), nullptr);
    // The input already sits in engine memory, and inputTensor is not filled on this path, so
    // Forward would have no current values to send.
    net.ForwardWithoutCopy(worker.inputBindings, worker.outputBindings, context, 0);
    return true;
  }
  warpToFPFixed(image, worker.inputTensor, BGR, side, side, matrix.data(), true);
  if (worker.inputTensor.data == nullptr || worker.inputTensor.count != 3 * pixels ||
      input->elementSize() != worker.inputTensor.count) {
    logError("%s:%d error", "RefineFace", __LINE__);
    return false;
  }
  net.Forward(worker.inputBindings, worker.outputBindings, context, 0);
  return true;
}

bool CropLandmarkDetectorBase::runFourPlanes(Net& net, CropLandmarkWorker& worker,
                                             const Image& image,
                                             const SimilarityMatrix& transform,
                                             const Box4f& box, const PolygonList& occluders,
                                             int32_t context) const {
  const int side = worker.inputSize;
  const int64_t plane = static_cast<int64_t>(side) * side;
  MNN::Tensor* input = worker.inputBindings.empty() ? nullptr : worker.inputBindings[0].first;
  if (image.empty() || input == nullptr || side <= 0 || input->elementSize() != 4 * plane) {
    logError("%s:%d error", "RefineFaceAt", __LINE__);
    return false;
  }
  Tensor& tensor = worker.inputTensor;
  if (tensor.count != 4 * plane) tensor.Reserve(static_cast<int>(4 * plane));
  if (tensor.data == nullptr || tensor.end - tensor.data < 4 * plane) {
    tensor.count = 0;
    logError("%s:%d error", "RefineFaceAt", __LINE__);
    return false;
  }
  tensor.shape = {1, 4, side, side};
  tensor.count = static_cast<int>(4 * plane);

  const Affine6f matrix = toAffine6f(transform);
  warpAffineFixed(image, worker.cropImage, side, side, matrix.data(), true);
  if (!worker.cropImage.empty() && worker.cropImage.format != BGR) {
    Image converted;
    if (cvtColor(worker.cropImage, converted, BGR) != 0) converted.release();
    worker.cropImage = converted;
  }
  Image& crop = worker.cropImage;
  if (crop.empty() || crop.width != side || crop.height != side || crop.format != BGR) {
    logError("%s:%d error", "RefineFaceAt", __LINE__);
    return false;
  }
  PolygonList filled;
  for (const Polygon& p : occluders)
    if (!p.empty()) filled.push_back(p);
  if (!filled.empty()) {
    // A view of the crop's own pixels with its row stride, so the fill changes the crop itself; it
    // has to come before the conversion to floats.
    cv::Mat pixels(side, side, CV_8UC3, crop.plane0, static_cast<std::size_t>(crop.stride0));
    cv::fillPoly(pixels, filled, cv::Scalar::all(0), cv::LINE_8, 0, cv::Point());
  }

  cvtToFp(crop, worker.colourPlanes, BGR);
  if (worker.colourPlanes.data == nullptr || worker.colourPlanes.count != 3 * plane) {
    logError("%s:%d error", "RefineFaceAt", __LINE__);
    return false;
  }
  // Floats 0 to 3 * plane - 1 are colour; for side 112 the fourth plane starts at 3 * 12544 =
  // 37632.
  std::memcpy(tensor.data, worker.colourPlanes.data,
              static_cast<std::size_t>(3 * plane) * sizeof(float));

  cv::Mat mask(side, side, CV_32F, tensor.data + 3 * plane);
  // The buffer may still hold the last face's rectangle, so it is cleared even when no new one is
  // drawn.
  mask.setTo(0.0f);
  const Box4f r = RectToPoints(transform, box[0], box[1], box[2], box[3]);
  if (std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[0] + r[2]) &&
      std::isfinite(r[1] + r[3])) {
    // cv::rectangle includes both corners. A box lying wholly left of the crop gets -1 for both
    // columns and paints nothing, whereas a clamp to 0 would mark column 0.
    const cv::Point first(PlaneCorner(r[0], side), PlaneCorner(r[1], side));
    const cv::Point last(PlaneCorner(r[0] + r[2], side), PlaneCorner(r[1] + r[3], side));
    cv::rectangle(mask, first, last, cv::Scalar(255.0), cv::FILLED, cv::LINE_8, 0);
  }

  net.Forward(worker.inputBindings, worker.outputBindings, context, 0);
  return true;
}

bool CropLandmarkDetectorBase::decodeFace(const CropLandmarkWorker& worker,
                                          const SimilarityMatrix& inverse,
                                          FaceInternal& face) const {
  const int n = worker.outputCount / 2;
  const Tensor& output = worker.landmarkOutput;
  // The count and the actual extent are both tested before reading. Values come in x, y pairs, so
  // 34 of them give 17 points.
  if (n < 1 || output.data == nullptr || output.count < 2 * n || output.end - output.data < 2 * n) {
    logError("%s:%d error", "RefineFace", __LINE__);
    return false;
  }
  // Outputs are fractions of the crop side: 0.5 with side 112 is crop coordinate 56.
  const float scale = static_cast<float>(worker.inputSize);
  PointMatrix points(n, 2);
  for (int k = 0; k < n; ++k) {
    const float x = scale * output.data[2 * k];
    const float y = scale * output.data[2 * k + 1];
    points(k, 0) = inverse(0, 0) * x + inverse(0, 1) * y + inverse(0, 2);
    points(k, 1) = inverse(1, 0) * x + inverse(1, 1) * y + inverse(1, 2);
  }
  // Tested before the face is touched, so a bad output cannot leave it half updated.
  if (!points.allFinite()) {
    logError("%s:%d error", "RefineFace", __LINE__);
    return false;
  }
  face.landmarks = std::move(points);

  SimilarityMatrix fit;
  bool fitted = false;
  // Five points replace just the square box; seventeen replace the face box too. Other counts
  // leave both boxes and the roll alone.
  if (n == 5) {
    face.squareBox() = squareBoundingBox(face.landmarks);
    fit = EstimateSimilarity(face.landmarks, SelectRows5(MeanFace142(), kCropReferenceRows5));
    fitted = true;
  } else if (n == 17) {
    face.faceBox() = PointsBoundingBox(face.landmarks);
    face.squareBox() = squareBoundingBox(selectLandmarks(face.landmarks, kLandmarkIndex12));
    // For the roll taken below, a similarity holds s * cos in fit(0, 0) and s * sin in fit(1, 0),
    // so the scale cancels in atan2: scale 2 and an angle of -0.2 give a roll of 0.2.
    fit = EstimateSimilarity(face.landmarks, selectLandmarks(MeanFace142(), kLandmarkIndex17));
    fitted = true;
  }
  // Points that fit no similarity (all in one place) keep the roll the face had.
  if (fitted && fit.allFinite()) face.rollRadian() = std::atan2(-fit(1, 0), fit(0, 0));
  face.landmarkAccuracyType() = worker.modelId;
  return true;
}

void CropLandmarkDetectorBase::runOnWorkers(
    std::size_t faceCount, const OptionsInternal& options,
    const std::function<void(CropLandmarkWorker&, int32_t, std::size_t)>& refine) {
  const int64_t count = options.workerCount;
  // With workerCount 3, worker 0 gets faces 0, 3 and 6 of seven, worker 1 gets 1 and 4, worker 2
  // gets 2 and 5; if just two workers are usable, faces 2 and 5 are passed over.
  std::vector<std::vector<std::size_t>> plan(m_nUsableWorkers);
  for (std::size_t j = 0; j < faceCount; ++j) {
    const int64_t w = count == 0 ? static_cast<int64_t>(j)
                                 : (count == -1 ? 0 : static_cast<int64_t>(j) % count);
    if (w >= 0 && static_cast<std::size_t>(w) < plan.size()) plan[static_cast<std::size_t>(w)].push_back(j);
  }
  // The pool counts k from 0 over the workers that have faces; active turns k back into the worker
  // index.
  std::vector<int32_t> active;
  for (std::size_t w = 0; w < plan.size(); ++w)
    if (!plan[w].empty() && usableWorker(static_cast<int32_t>(w)) != nullptr)
      active.push_back(static_cast<int32_t>(w));
  const auto runWorker = [&](int32_t k) {
    const int32_t w = active[static_cast<std::size_t>(k)];
    for (const std::size_t j : plan[static_cast<std::size_t>(w)])
      refine(*m_vecWorkers[static_cast<std::size_t>(w)], w, j);
  };
  if (options.threadPool != nullptr && faceCount > 1 && active.size() > 1) {
    ThreadPool::RunParallel(options.threadPool, runWorker, static_cast<int32_t>(active.size()), 0);
  } else {
    for (std::size_t k = 0; k < active.size(); ++k) runWorker(static_cast<int32_t>(k));
  }
}

CropLandmarkDetector::CropLandmarkDetector() = default;
CropLandmarkDetector::~CropLandmarkDetector() = default;

int32_t CropLandmarkDetector::pickModel(const ModelRegistry& models, int32_t& missing) const {
  // Set even when 18 is found. If neither is registered, 17 is returned, init's lookup fails and
  // reports this id.
  missing = 17;
  return models.find(18) != models.end() ? 18 : 17;
}

std::array<float, 4> CropLandmarkDetector::marginsFor(int32_t modelId,
                                                      const OptionsInternal& options) const {
  if (modelId == 18 && !options.customCropMargins)
    return {kNarrowMargin, kNarrowMargin, kNarrowMargin, kNarrowMargin};
  return options.cropMargins;
}

void CropLandmarkDetector::RefineFace(Net* net, CropLandmarkWorker* worker, const Image& image,
                                      FaceInfo& face, const OptionsInternal& options,
                                      int32_t context) {
  if (net == nullptr || worker == nullptr) {
    logError("%s:%d error", "RefineFace", __LINE__);
    return;
  }
  // size() counts values, not points: with 34 outputs, a face with 5 points (10 values) is refined
  // and one with 17 (34 values) is skipped.
  if (face.landmarks.size() >= worker->outputCount) return;
  worker->cropMargins = marginsFor(worker->modelId, options);
  SimilarityMatrix transform;
  SimilarityMatrix inverse;
  if (!cropTransforms(*worker, face, transform, inverse)) return;
  if (!runThreePlanes(*net, *worker, image, transform, context)) return;
  decodeFace(*worker, inverse, face);
}

void CropLandmarkDetector::detect(const Image& image, FaceFeaturesInternal& features,
                                  const OptionsInternal& options) {
  FaceVector& faces = features.faces;
  const auto sparse = std::count_if(faces.begin(), faces.end(), [](const FaceInternal& f) {
    return f.landmarks.rows() < 17;
  });
  // With fewer than two faces below 17 points there is little to share, so they run in turn; the
  // loop still visits all faces and RefineFace skips those that hold enough values.
  if (options.workerCount == 1 || options.singleWorker || sparse < 2) {
    for (FaceInternal& face : faces) detectFace(image, face, options);
    return;
  }
  runOnWorkers(faces.size(), options,
               [&](CropLandmarkWorker& worker, int32_t index, std::size_t j) {
                 RefineFace(m_pNet.get(), &worker, image, faces[j], options, index);
               });
}

void CropLandmarkDetector::detectFace(const Image& image, FaceInternal& face,
                                      const OptionsInternal& options) {
  // usableWorker gives null when init made no workers; RefineFace then logs and returns.
  RefineFace(m_pNet.get(), usableWorker(0), image, face, options, 0);
}

void CropLandmarkDetector::detectFaceOnWorker(const Image& image, FaceInternal& face,
                                              const OptionsInternal& options, int32_t worker) {
  // Different indices then share one record with no lock here, so such calls must not overlap.
  if (m_nUsableWorkers == 1) worker = 0;
  RefineFace(m_pNet.get(), usableWorker(worker), image, face, options, worker);
}

}  // namespace LVAI
