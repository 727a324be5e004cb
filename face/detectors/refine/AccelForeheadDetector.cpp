#include "face/detectors/refine/AccelForeheadDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/LvaiError.h"
#include "face/detectors/landmark/AccelEngineSupport.h"
#include "face/geometry/BoxTransforms.h"
#include "face/geometry/SimilarityTransform.h"
#include "face/image/ImageOps.h"
#include "face/thread/ThreadPool.h"
#include "lvnet/core/LVNetLog.h"

namespace LVAI {

namespace {

constexpr int kOutputValues = 2 * AccelForeheadDetector::kForeheadCount;
// In the 142-point layout the contour sits at rows 109..141; rows 0..32 hold it in the
// 130-point layout only.
constexpr int32_t kContourRowsFrom142 = 109;

// Network input pixels (x, y); both templates are symmetric about x = 64.
constexpr float kContourTemplate[AccelForeheadDetector::kContourCount][2] = {
    {34.023f, 65.647f},  {34.208f, 69.643f},  {34.305f, 73.635f},  {34.435f, 77.631f},
    {34.805f, 81.632f},  {35.516f, 85.582f},  {36.591f, 89.440f},  {38.084f, 93.142f},
    {39.999f, 96.634f},  {42.270f, 99.889f},  {44.823f, 102.924f}, {47.610f, 105.753f},
    {50.522f, 108.417f}, {53.497f, 110.943f}, {56.644f, 113.149f}, {60.171f, 114.671f},
    {64.000f, 115.200f}, {67.829f, 114.671f}, {71.356f, 113.149f}, {74.503f, 110.943f},
    {77.478f, 108.417f}, {80.390f, 105.753f}, {83.177f, 102.924f}, {85.730f, 99.889f},
    {88.001f, 96.634f},  {89.916f, 93.142f},  {91.409f, 89.440f},  {92.484f, 85.582f},
    {93.194f, 81.632f},  {93.565f, 77.631f},  {93.695f, 73.635f},  {93.792f, 69.643f},
    {93.977f, 65.647f}};

// An inner arc of 25 points over the brows, two on the centre line, an outer arc of 13.
constexpr float kForeheadTemplate[AccelForeheadDetector::kForeheadCount][2] = {
    {35.068f, 65.507f},  {35.384f, 61.334f},  {36.102f, 57.318f},  {37.206f, 53.356f},
    {38.517f, 49.432f},  {40.089f, 45.612f},  {42.164f, 42.099f},  {44.871f, 39.111f},
    {48.120f, 36.774f},  {51.769f, 35.085f},  {55.703f, 34.006f},  {59.798f, 33.506f},
    {64.000f, 33.466f},  {68.202f, 33.506f},  {72.297f, 34.006f},  {76.231f, 35.085f},
    {79.879f, 36.774f},  {83.129f, 39.111f},  {85.836f, 42.099f},  {87.911f, 45.612f},
    {89.483f, 49.432f},  {90.794f, 53.356f},  {91.898f, 57.318f},  {92.616f, 61.334f},
    {92.932f, 65.507f},  {64.000f, 60.079f},  {64.000f, 47.327f},  {24.168f, 62.435f},
    {23.998f, 50.385f},  {26.174f, 38.734f},  {31.528f, 27.956f},  {40.246f, 19.548f},
    {51.410f, 14.411f},  {64.000f, 12.800f},  {76.590f, 14.411f},  {87.754f, 19.548f},
    {96.472f, 27.955f},  {101.826f, 38.734f}, {104.002f, 50.385f}, {103.832f, 62.435f}};

struct KindRow {
  int32_t backend;
  int32_t device;
  int32_t mode;  // -1 keeps the configuration's
  const char* output;
};

KindRow RowFor(LVNet::ModelKind kind) {
  switch (kind) {
    case 4: return {4, 5, 1, "0"};
    case 5: return {5, 5, 2, "0"};
    case 6: return {6, 5, 2, "output"};
    default: return {0, 0, -1, "2294125226"};
  }
}

template <std::size_t N>
PointMatrix TemplateMatrix(const float (&points)[N][2]) {
  PointMatrix m(static_cast<Eigen::Index>(N), 2);
  for (std::size_t k = 0; k < N; ++k) {
    m(static_cast<Eigen::Index>(k), 0) = points[k][0];
    m(static_cast<Eigen::Index>(k), 1) = points[k][1];
  }
  return m;
}

bool AllFinite(const Affine6f& m) {
  return std::all_of(m.begin(), m.end(), [](float v) { return std::isfinite(v); });
}

bool HasContour(const FaceInternal& face) {
  return face.landmarks.rows() >= AccelForeheadDetector::kMinLandmarkRows &&
         face.landmarks.cols() >= 2;
}

}  // namespace

AccelForeheadDetector::AccelForeheadDetector() {
  m_config.backendType = LVNet::kNullBackendType;
  m_config.device = 0;
  m_config.cacheDir = nullptr;
  m_config.performanceMode = 0;
}

AccelForeheadDetector::~AccelForeheadDetector() {
  m_workers.clear();
  m_engines.clear();
  m_models.clear();
}

int AccelForeheadDetector::init(const OptionsInternal& options, const ModelRegistry& models) {
  if (m_models.empty()) LoadModelEntry(models);
  if (m_models.find(kModelId) == m_models.end()) {
    logError("%s:%d can't not find model %d", "init", __LINE__, kModelId);
    return -1;
  }
  const int32_t count = std::max<int32_t>(0, options.acceleratorWorkerCount);
  EnsureCount(count);
  for (int32_t i = 0; i < count; ++i) Get(i);
  return 0;
}

void AccelForeheadDetector::LoadModelEntry(const ModelRegistry& models) {
  const auto found = models.find(kModelId);
  if (found == models.end()) {
    logError("%s:%d can't not find model %d", "LoadModelEntry", __LINE__, kModelId);
    return;
  }
  m_models[kModelId] = found->second.Clone();
  const ModelEntry& entry = m_models[kModelId];
  const LVNet::ModelKind kind = ProbeModelEntry(entry);
  const KindRow row = RowFor(kind);
  m_config.backendType = row.backend;
  m_config.device = row.device;
  if (row.mode >= 0) m_config.performanceMode = row.mode;
  m_strOutputName = row.output;
  m_bOwnContainer = kind == 5 && HasContainerHeader(entry);
}

void AccelForeheadDetector::EnsureCount(int32_t count) {
  if (count <= 0) return;
  const std::size_t n = static_cast<std::size_t>(count);
  if (m_engines.size() < n) m_engines.resize(n);
  if (m_workers.size() < n) m_workers.resize(n);
}

void AccelForeheadDetector::Get(int32_t index) {
  if (index < 0) return;
  const std::size_t i = static_cast<std::size_t>(index);
  if (i >= m_engines.size() || i >= m_workers.size()) return;
  if (!m_engines[i]) {
    const auto found = m_models.find(kModelId);
    if (found == m_models.end()) return;
    m_engines[i].reset(OpenEngine(found->second, m_config));
    if (i == 0) ReadInputSize();
  } else if (m_workers[i]) {
    return;
  }
  m_workers[i] = m_engines[i] ? CreateWorker(index) : nullptr;
}

LVNet::Engine* AccelForeheadDetector::NewEngine(const LVNet::EngineConfig& config) {
  return LVNet::CreateEngine(config);
}

LVNet::Engine* AccelForeheadDetector::OpenEngine(const ModelEntry& entry,
                                                 const LVNet::EngineConfig& config) {
  return OpenModelEngine(std::unique_ptr<LVNet::Engine>(NewEngine(config)), entry).release();
}

void AccelForeheadDetector::ReadInputSize() {
  if (m_engines.empty() || !m_engines[0]) return;
  LVNet::Engine& engine = *m_engines[0];
  engine.GetInputChannels();
  m_nInputSize = engine.GetInputHeight();
  engine.GetInputWidth();
  if (m_nInputSize < 1) return;
  m_contourIndices.resize(kContourCount);
  for (int32_t k = 0; k < kContourCount; ++k) m_contourIndices[static_cast<std::size_t>(k)] = k;
  m_contourReference = TemplateMatrix(kContourTemplate);
  m_foreheadReference = TemplateMatrix(kForeheadTemplate);
}

std::unique_ptr<AccelForeheadWorker> AccelForeheadDetector::CreateWorker(int32_t index) {
  auto worker = std::make_unique<AccelForeheadWorker>();
  worker->foreheadReference = &m_foreheadReference;
  worker->contourReference = &m_contourReference;
  worker->contourIndices = &m_contourIndices;
  worker->inputSize = m_nInputSize;
  worker->config = &m_config;
  worker->ownContainer = m_bOwnContainer;
  worker->outputName = m_strOutputName;

  LVNet::Engine& engine = *m_engines[static_cast<std::size_t>(index)];
  const int32_t width = engine.GetInputWidth();
  const int32_t height = engine.GetInputHeight();
  if (height < 1 || width < 1) return worker;
  int format = BGR;
  worker->inputBuffer = MakeInputBuffer(1, height, width, m_config.backendType == 5, format);
  worker->inputImage = WrapInputElement(worker->inputBuffer, 0, format);
  return worker;
}

const LVNet::Engine* AccelForeheadDetector::engine(int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_engines.size()) return nullptr;
  return m_engines[static_cast<std::size_t>(index)].get();
}

const AccelForeheadWorker* AccelForeheadDetector::worker(int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_workers.size()) return nullptr;
  return m_workers[static_cast<std::size_t>(index)].get();
}

bool AccelForeheadDetector::Slot(int32_t index, LVNet::Engine*& engine,
                                 AccelForeheadWorker*& worker) const {
  if (index < 0) return false;
  const std::size_t i = static_cast<std::size_t>(index);
  if (i >= m_engines.size() || i >= m_workers.size()) return false;
  engine = m_engines[i].get();
  worker = m_workers[i].get();
  return engine != nullptr && worker != nullptr;
}

void AccelForeheadDetector::prepareFace(const Image& image, FaceInternal& face,
                                        const OptionsInternal&, int32_t index) {
  LVNet::Engine* engine = nullptr;
  AccelForeheadWorker* worker = nullptr;
  if (!Slot(index, engine, worker)) return;
  PrepareInput(*engine, *worker, image, face);
}

void AccelForeheadDetector::PrepareInput(LVNet::Engine&, AccelForeheadWorker& worker,
                                         const Image& image, FaceInternal& face) {
  worker.state = AccelForeheadWorker::kIdle;
  if (!HasContour(face)) return;
  const int32_t side = worker.inputSize;
  if (side < 1 || image.empty() || worker.contourReference == nullptr ||
      worker.contourIndices == nullptr ||
      worker.contourReference->rows() != kContourCount ||
      worker.contourIndices->size() != static_cast<std::size_t>(kContourCount))
    return;
  // The crop goes straight into the buffer: only a view of the network's square will do.
  uint8_t* data = worker.inputBuffer.empty() ? nullptr : worker.inputBuffer.data();
  const Image& view = worker.inputImage;
  if (data == nullptr || view.empty() || view.plane0 != data || view.width != side ||
      view.height != side)
    return;
  const int stride = view.stride0;
  const int format = view.format;

  const PointMatrix& landmarks = face.landmarks;
  const int32_t base = landmarks.rows() >= kFacePointCount ? kContourRowsFrom142 : 0;
  PointMatrix contour(kContourCount, 2);
  for (int32_t k = 0; k < kContourCount; ++k) {
    const int32_t row = base + (*worker.contourIndices)[static_cast<std::size_t>(k)];
    if (row < 0 || row >= landmarks.rows()) return;
    contour(k, 0) = landmarks(row, 0);
    contour(k, 1) = landmarks(row, 1);
  }
  // Contour points that are not numbers give no crop: the face keeps what it has.
  if (!contour.allFinite()) return;
  bool ok = false;
  Affine6f forward =
      toAffine6f(estimateSimilarityTransform(contour, *worker.contourReference, ok));
  if (!ok || !AllFinite(forward)) return;
  const Affine6f inverse = InvertAffine(forward);
  if (!AllFinite(inverse)) return;
  // Sample at pixel centres; the inverse maps crop coordinates as the network gives them.
  forward[2] = forward[2] + 0.5f * (forward[0] + forward[1]) - 0.5f;
  forward[5] = forward[5] + 0.5f * (forward[3] + forward[4]) - 0.5f;

  warpAffineToFormat(image, worker.inputImage, static_cast<PixelFormat>(format), side, side,
                     forward.data());
  if (!SettleIntoBuffer(worker.inputImage, side, data, stride, format)) {
    worker.inputImage = Image::Wrap(side, side, format, 1, data, stride);
    return;
  }
  worker.cropAffine = forward;
  worker.inverseAffine = inverse;
  worker.state = AccelForeheadWorker::kPrepared;
}

void AccelForeheadDetector::detectFaceOnWorker(const Image&, FaceInternal& face,
                                               const OptionsInternal&, int32_t index) {
  LVNet::Engine* engine = nullptr;
  AccelForeheadWorker* worker = nullptr;
  if (!Slot(index, engine, worker)) return;
  RunWorker(*engine, *worker, face);
}

void AccelForeheadDetector::RunWorker(LVNet::Engine& engine, AccelForeheadWorker& worker,
                                      FaceInternal& face) {
  if (!HasContour(face) || worker.state != AccelForeheadWorker::kPrepared) return;
  const float mean[3] = {0.0f, 0.0f, 0.0f};
  const float scale[3] = {1.0f, 1.0f, 1.0f};
  int status = 0;
  if (m_config.backendType == 5) {
    engine.SetPerformance(2, 10);
    status = engine.InferMatAsync(worker.inputBuffer, mean, scale, false);
  } else {
    status = engine.InferMat(worker.inputBuffer, mean, scale);
  }
  // The outputs of a failed run are an earlier face's.
  if (status != 0) {
    LVNET_LOGE("Failed to infer : %d", status);
    worker.state = AccelForeheadWorker::kIdle;
    return;
  }
  worker.state = AccelForeheadWorker::kRunning;
}

int AccelForeheadDetector::runWorker(int32_t index) {
  LVNet::Engine* engine = nullptr;
  AccelForeheadWorker* worker = nullptr;
  return Slot(index, engine, worker) ? engine->Wait() : 0;
}

void AccelForeheadDetector::finishFace(const Image&, FaceInternal& face, const OptionsInternal&,
                                       int32_t index) {
  LVNet::Engine* engine = nullptr;
  AccelForeheadWorker* worker = nullptr;
  if (!Slot(index, engine, worker)) return;
  ReadOutputs(*engine, *worker, face);
}

void AccelForeheadDetector::ReadOutputs(LVNet::Engine& engine, AccelForeheadWorker& worker,
                                        FaceInternal& face) {
  if (!HasContour(face) || worker.state != AccelForeheadWorker::kRunning) return;
  worker.state = AccelForeheadWorker::kIdle;
  const bool five = worker.config != nullptr && worker.config->backendType == 5;
  if (five && engine.Wait() < 0) return;
  if (worker.foreheadReference == nullptr ||
      worker.foreheadReference->rows() != kForeheadCount)
    return;

  // Offsets from the forehead template, in crop pixels; an output too short for the 40
  // points counts as none.
  const LVNet::Tensor out = engine.GetOutputTensor(worker.outputName.c_str());
  const int64_t count = out.empty() || out.data() == nullptr ? 0 : out.count();
  if (count < kOutputValues) {
    face.foreheadLandmarks() = PointMatrix(0, 0);
    return;
  }
  float v[kOutputValues];
  std::memcpy(v, out.data(), sizeof v);
  if (five && !worker.ownContainer)
    for (float& value : v) value = std::fma(value, kNeuronScale, kNeuronOffset);

  const PointMatrix& reference = *worker.foreheadReference;
  const Affine6f& inv = worker.inverseAffine;
  PointMatrix points(kForeheadCount, 2);
  for (int k = 0; k < kForeheadCount; ++k) {
    const float x = v[2 * k] + reference(k, 0);
    const float y = v[2 * k + 1] + reference(k, 1);
    points(k, 0) = inv[0] * x + inv[1] * y + inv[2];
    points(k, 1) = inv[3] * x + inv[4] * y + inv[5];
  }
  // Values that are not numbers are no points: the face keeps the ones it had.
  if (!points.allFinite()) return;
  face.foreheadLandmarks() = std::move(points);
}

void AccelForeheadDetector::RefineOnSlot(const Image& image, FaceInternal& face, int32_t slot) {
  LVNet::Engine* engine = nullptr;
  AccelForeheadWorker* worker = nullptr;
  if (!Slot(slot, engine, worker)) return;
  PrepareInput(*engine, *worker, image, face);
  RunWorker(*engine, *worker, face);
  ReadOutputs(*engine, *worker, face);
}

void AccelForeheadDetector::detectFace(const Image& image, FaceInternal& face,
                                       const OptionsInternal&) {
  RefineOnSlot(image, face, 0);
}

int32_t AccelForeheadDetector::SlotFor(std::size_t item, int32_t count) {
  if (count == 0) return static_cast<int32_t>(item);
  if (count == 1 || count == -1) return 0;
  const std::size_t n = static_cast<std::size_t>(count < 0 ? -static_cast<int64_t>(count)
                                                           : static_cast<int64_t>(count));
  return static_cast<int32_t>(item % n);
}

void AccelForeheadDetector::detect(const Image& image, FaceFeaturesInternal& features,
                                   const OptionsInternal& options) {
  FaceVector& faces = features.faces;
  const std::size_t n = faces.size();
  std::vector<std::size_t> items;
  if (options.limitMouthMaskFaces) {
    for (const int32_t f : options.mouthMaskFaces) {
      if (f < 0 || static_cast<std::size_t>(f) >= n) break;
      items.push_back(static_cast<std::size_t>(f));
    }
    for (FaceInternal& face : faces) face.mouthMask.release();
  } else {
    for (std::size_t f = 0; f < n; ++f) items.push_back(f);
  }
  if (items.empty()) return;
  if (options.threadPool == nullptr || items.size() < 2) {
    for (std::size_t j = 0; j < items.size(); ++j)
      RefineOnSlot(image, faces[items[j]], SlotFor(j, options.acceleratorWorkerCount));
    return;
  }

  // Items that share a slot run in turn on one task, so a slot never serves two faces at once.
  std::vector<int32_t> slots;
  std::vector<std::vector<std::size_t>> plan;
  for (std::size_t j = 0; j < items.size(); ++j) {
    const int32_t slot = SlotFor(j, options.acceleratorWorkerCount);
    const auto found = std::find(slots.begin(), slots.end(), slot);
    if (found == slots.end()) {
      slots.push_back(slot);
      plan.push_back({items[j]});
    } else {
      plan[static_cast<std::size_t>(found - slots.begin())].push_back(items[j]);
    }
  }
  const auto task = [&](int32_t k) {
    const std::size_t t = static_cast<std::size_t>(k);
    for (const std::size_t f : plan[t]) RefineOnSlot(image, faces[f], slots[t]);
  };
  const int32_t tasks = static_cast<int32_t>(plan.size());
  ThreadPool::RunParallel(options.threadPool, task, tasks, 0);
}

}  // namespace LVAI
