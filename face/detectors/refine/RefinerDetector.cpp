#include "face/detectors/refine/RefinerDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/LvaiError.h"
#include "face/detectors/NetDetector.h"
#include "face/geometry/BoxTransforms.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/image/ImageOps.h"
#include "face/image/PackedInput.h"
#include "face/thread/ThreadPool.h"

namespace LVAI {

namespace {

constexpr float kUnitScale = 1.0f / 255.0f;
constexpr half kHalfUnitScale = 0x1c04;  // 1/255 in half precision
// Anchors closer together than this (in frame pixels) give no usable alignment.
constexpr float kMinAnchorSpread = 1e-3f;

bool IsYuv(int format) { return format == NV12 || format == NV21; }

// Bytes of one pixel's channel group in a packed engine input.
int64_t PackedGroupBytes(bool halfFloats) {
  return halfFloats ? 8 * static_cast<int64_t>(sizeof(half))
                    : 4 * static_cast<int64_t>(sizeof(float));
}

}  // namespace

RefineLayout LandmarkLayout(const PointMatrix& landmarks) {
  if (landmarks.cols() < 2) return RefineLayout::kNone;
  if (landmarks.rows() >= kFacePointCount) return RefineLayout::k142;
  if (landmarks.rows() == 130) return RefineLayout::k130;
  return RefineLayout::kNone;
}

int32_t LayoutRow(RefineLayout layout, int32_t row) {
  if (row < 0 || row >= kFacePointCount) return -1;
  switch (layout) {
    case RefineLayout::k142: return row;
    case RefineLayout::k130: {
      const std::vector<int32_t>& source = GetLandmarkConversions().m_convFace.m_vecSourceIndex;
      return static_cast<std::size_t>(row) < source.size() ? source[row] : -1;
    }
    case RefineLayout::kNone: break;
  }
  return -1;
}

bool GatherLayoutRows(const PointMatrix& landmarks, RefineLayout layout, const int32_t* rows,
                      std::size_t count, PointMatrix& points) {
  points.resize(static_cast<Eigen::Index>(count), 2);
  for (std::size_t k = 0; k < count; ++k) {
    const int32_t r = LayoutRow(layout, rows[k]);
    if (r < 0 || r >= landmarks.rows() || landmarks.cols() < 2) return false;
    const float x = landmarks(r, 0);
    const float y = landmarks(r, 1);
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    points(static_cast<Eigen::Index>(k), 0) = x;
    points(static_cast<Eigen::Index>(k), 1) = y;
  }
  return true;
}

float LayoutVisibility(const FloatVector& visibility, RefineLayout layout, int32_t row) {
  const int32_t r = LayoutRow(layout, row);
  if (r < 0 || r >= visibility.size()) return std::numeric_limits<float>::quiet_NaN();
  return visibility[r];
}

uint8_t UnitToByte(float v) {
  const float scaled = v * 255.0f;
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<uint8_t>(scaled);
}

bool AnchorTransform(const PointMatrix& anchors, const PointMatrix& reference,
                     SimilarityMatrix& transform) {
  if (anchors.rows() < 2 || anchors.cols() < 2 || !anchors.allFinite()) return false;
  const float spread = (anchors.leftCols(2).colwise().maxCoeff() -
                        anchors.leftCols(2).colwise().minCoeff()).maxCoeff();
  if (!(spread > kMinAnchorSpread)) return false;
  transform = EstimateSimilarity(anchors, reference);
  return transform.allFinite();
}

bool CropInverse(const SimilarityMatrix& transform, SimilarityMatrix& inverse) {
  if (!transform.allFinite()) return false;
  inverse = InvertAffine(transform);
  return inverse.allFinite();
}

void ShiftToPixelCentres(SimilarityMatrix& transform) {
  transform(0, 2) += 0.5f * (transform(0, 0) + transform(0, 1)) - 0.5f;
  transform(1, 2) += 0.5f * (transform(1, 0) + transform(1, 1)) - 0.5f;
}

RefinerWorker::~RefinerWorker() = default;

RefinerDetector::~RefinerDetector() {
  // Last record first, then the network the records' bindings point into.
  while (!m_vecWorkers.empty()) m_vecWorkers.pop_back();
  m_pNet.reset();
}

int RefinerDetector::initRefiner(const OptionsInternal& options, const ModelRegistry& models,
                                 NetConfig config, const TemplateBuilder& buildTemplates,
                                 const std::function<bool()>& hasTemplates,
                                 const WorkerFactory& makeWorker) {
  if (!m_pNet) {
    const auto entry = models.find(m_nModelId);
    if (entry == models.end())
      logError("%s:%d can't not find model %d", "init", __LINE__, m_nModelId);
    else
      m_pNet = Net::Create(entry->second, 0, NetConfig{});
  }
  if (!m_pNet) {
    logError("%s:%d null error", "init", __LINE__);
    return -1;
  }

  config.numThread = threadCount(options);
  const auto found = netOverrides(options).find(m_nModelId);
  if (found != netOverrides(options).end()) {
    config.numThread = threadCount(found->second);
    if (options.lowPrecision && found->second.lowPrecision) config.precisionMode = 2;
  } else if (options.lowPrecision) {
    config.precisionMode = 2;
  }

  bool ready = true;
  if (m_pNet->GetContextCount(-1) == 0) {
    m_pNet->CreateContexts(1, config);
    if (m_pNet->GetContextCount(-1) == 0) {
      logError("%s:%d error", "init", __LINE__);
      ready = false;
    } else {
      const std::vector<int> shape = m_pNet->GetInputShape(kRefinerInput);
      // No square crop to warp into: no templates, so no workers.
      if (shape.size() >= 3 && shape[2] > 0) buildTemplates(shape[2]);
    }
  }

  if (ready && hasTemplates()) {
    const int32_t count = std::max(options.workerCount, 0);
    m_pNet->CreateContexts(count, config);
    while (!m_vecWorkers.empty()) m_vecWorkers.pop_back();
    for (int32_t i = 0; i < count; ++i) {
      std::unique_ptr<RefinerWorker> worker = makeWorker(i);
      if (worker) m_vecWorkers.push_back(std::move(worker));
    }
  }
  m_nUsableWorkers = std::min(m_vecWorkers.size(), m_pNet->GetContextCount(-1));
  return 0;
}

void RefinerDetector::bindWorker(RefinerWorker& worker, int32_t context, int32_t group,
                                 uint32_t output) const {
  MNN::Tensor* input = m_pNet->GetInput(kRefinerInput, context, group);
  worker.inputBindings.emplace_back(input, &worker.inputTensor);
  worker.inputBackendTypes.push_back(input != nullptr
                                         ? m_pNet->GetBackendType(input, context, group)
                                         : 11);
  worker.halfFloatInput = worker.inputBackendTypes.back() == 1;
  worker.outputBindings.emplace_back(m_pNet->GetOutput(output, context, group),
                                     &worker.landmarkOutput);
}

RefinerWorker* RefinerDetector::workerFor(int32_t& worker) const {
  if (m_nUsableWorkers == 1 && worker > 0) worker = 0;
  if (worker < 0 || static_cast<std::size_t>(worker) >= m_nUsableWorkers ||
      static_cast<std::size_t>(worker) >= m_vecWorkers.size())
    return nullptr;
  return m_vecWorkers[static_cast<std::size_t>(worker)].get();
}

std::vector<std::size_t> RefinerDetector::FaceItems(std::size_t faceCount, bool limit,
                                                    const std::vector<int32_t>& list) {
  std::vector<std::size_t> items;
  if (!limit) {
    for (std::size_t f = 0; f < faceCount; ++f) items.push_back(f);
    return items;
  }
  for (const int32_t f : list) {
    if (f < 0 || static_cast<std::size_t>(f) >= faceCount) break;
    items.push_back(static_cast<std::size_t>(f));
  }
  return items;
}

void RefinerDetector::runItems(
    const OptionsInternal& options, std::size_t count,
    const std::function<void(RefinerWorker&, int32_t, std::size_t)>& run) const {
  const int32_t workerCount = options.workerCount;
  if (workerCount < 1 || count == 0) return;
  const auto workerOf = [&](std::size_t j) {
    return workerCount == 1 ? 0 : static_cast<int32_t>(j % static_cast<std::size_t>(workerCount));
  };
  const auto usable = [&](int32_t w) {
    return static_cast<std::size_t>(w) < m_nUsableWorkers &&
           static_cast<std::size_t>(w) < m_vecWorkers.size();
  };

  if (options.threadPool == nullptr || count < 2) {
    for (std::size_t j = 0; j < count; ++j) {
      const int32_t w = workerOf(j);
      if (usable(w)) run(*m_vecWorkers[static_cast<std::size_t>(w)], w, j);
    }
    return;
  }

  std::vector<std::vector<std::size_t>> plan(
      std::min(static_cast<std::size_t>(workerCount), m_nUsableWorkers));
  for (std::size_t j = 0; j < count; ++j) {
    const int32_t w = workerOf(j);
    if (usable(w) && static_cast<std::size_t>(w) < plan.size())
      plan[static_cast<std::size_t>(w)].push_back(j);
  }
  std::vector<int32_t> active;
  for (std::size_t w = 0; w < plan.size(); ++w)
    if (!plan[w].empty()) active.push_back(static_cast<int32_t>(w));
  const auto task = [&](int32_t k) {
    const int32_t w = active[static_cast<std::size_t>(k)];
    for (const std::size_t j : plan[static_cast<std::size_t>(w)])
      run(*m_vecWorkers[static_cast<std::size_t>(w)], w, j);
  };
  ThreadPool::RunParallel(options.threadPool, task, static_cast<int32_t>(active.size()), 0);
}

bool RefinerDetector::runCrop(RefinerWorker& worker, const Image& image,
                              const SimilarityMatrix& warp, int32_t context, int32_t group,
                              bool unitScale) const {
  const int side = worker.inputSize;
  MNN::Tensor* input = worker.inputBindings.empty() ? nullptr : worker.inputBindings[0].first;
  if (m_pNet == nullptr || image.empty() || input == nullptr || side <= 0) {
    logError("%s:%d error", "runCrop", __LINE__);
    return false;
  }
  // Whatever a failed run leaves behind must not pass for this face's result.
  for (const auto& binding : worker.outputBindings)
    if (binding.second != nullptr) binding.second->count = 0;

  const Affine6f matrix = toAffine6f(warp);
  const int64_t pixels = static_cast<int64_t>(side) * side;
  if (IsYuv(image.format)) {
    warpAffineFixed(image, worker.crop, side, side, matrix.data(), true);
    // The crop is written straight into the engine's packed input: it must hold every pixel.
    const bool fits = !worker.crop.empty() && worker.crop.width == side &&
                      worker.crop.height == side && IsYuv(worker.crop.format) &&
                      input->dimensions() == 4 && input->channel() == 3 &&
                      input->height() == side && input->width() == side &&
                      static_cast<int64_t>(input->size()) >=
                          pixels * PackedGroupBytes(worker.halfFloatInput);
    if (!fits) {
      logError("%s:%d error", "runCrop", __LINE__);
      return false;
    }
    if (worker.halfFloatInput) {
      const half factors[3] = {kHalfUnitScale, kHalfUnitScale, kHalfUnitScale};
      cvtToFp16Nc8hw8(worker.crop, input->host<half>(), unitScale ? factors : nullptr);
    } else {
      const float factors[3] = {kUnitScale, kUnitScale, kUnitScale};
      cvtToFpNc4hw4(worker.crop, input->host<float>(), unitScale ? factors : nullptr);
    }
    m_pNet->ForwardWithoutCopy(worker.inputBindings, worker.outputBindings, context, group);
    return true;
  }

  // A frame the warp cannot read leaves the tensor empty rather than as the last face's.
  worker.inputTensor.count = 0;
  warpToFPFixed(image, worker.inputTensor, BGR, side, side, matrix.data(), true);
  Tensor& tensor = worker.inputTensor;
  if (tensor.data == nullptr || tensor.count != 3 * pixels || tensor.shape.size() < 3 ||
      input->elementSize() != tensor.count) {
    logError("%s:%d error", "runCrop", __LINE__);
    return false;
  }
  if (unitScale) {
    const std::size_t n = tensor.shape.size();
    const float scale[3] = {kUnitScale, kUnitScale, kUnitScale};
    normalizePlanes(tensor.data, tensor.shape[n - 3], tensor.shape[n - 2], tensor.shape[n - 1],
                    nullptr, scale);
  }
  m_pNet->Forward(worker.inputBindings, worker.outputBindings, context, group);
  return true;
}

}  // namespace LVAI
