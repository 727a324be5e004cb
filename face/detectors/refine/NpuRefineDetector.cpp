#include "face/detectors/refine/NpuRefineDetector.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/LvaiError.h"
#include "face/detectors/landmark/AccelEngineSupport.h"
#include "face/image/ImageOps.h"
#include "face/thread/ThreadPool.h"
#include "lvnet/core/LVNetLog.h"

namespace LVAI {

namespace {

constexpr float kPixelScale = 0.003921569f;  // 1 / 255

}  // namespace

NpuSlot::~NpuSlot() = default;

NpuRefineDetector::NpuRefineDetector(int32_t modelId, int32_t defaultInputSize)
    : m_nModelId(modelId), m_nInputSize(defaultInputSize) {
  m_config.backendType = LVNet::kNullBackendType;
  m_config.device = 0;
  m_config.cacheDir = nullptr;
  m_config.performanceMode = 0;
}

NpuRefineDetector::~NpuRefineDetector() {
  // Records first: their buffers may belong to the engines' runtime.
  m_slots.clear();
  m_engines.clear();
  m_models.clear();
}

void NpuRefineDetector::RegisterModel(const ModelRegistry& models) {
  const auto found = models.find(m_nModelId);
  if (found == models.end()) {
    logError("%s:%d can't not find model %d", "RegisterModel", __LINE__, m_nModelId);
    return;
  }
  m_models[m_nModelId] = found->second.Clone();
  const ModelEntry& entry = m_models[m_nModelId];
  const LVNet::ModelKind kind = ProbeModelEntry(entry);
  switch (kind) {
    case 4:
      m_config.backendType = 4;
      m_config.device = 5;
      m_config.performanceMode = 1;
      break;
    case 5:
    case 6:
      m_config.backendType = kind;
      m_config.device = 5;
      m_config.performanceMode = 2;
      break;
    default:
      m_config.backendType = 0;
      m_config.device = 0;
      break;
  }
  SetOutputNames(kind);
  m_bOutputsDequantized = kind == 5 && HasContainerHeader(entry);
}

int NpuRefineDetector::init(const OptionsInternal& options, const ModelRegistry& models) {
  if (m_models.empty()) RegisterModel(models);
  if (m_models.find(m_nModelId) == m_models.end()) {
    logError("%s:%d can't not find model %d", "init", __LINE__, m_nModelId);
    return -1;
  }
  const int32_t count = std::max<int32_t>(0, options.acceleratorWorkerCount);
  reserve(count);
  for (int32_t i = 0; i < count; ++i) createSlot(i);
  return 0;
}

void NpuRefineDetector::reserve(int32_t n) {
  if (n <= 0) return;
  const std::size_t size = static_cast<std::size_t>(n);
  if (m_engines.size() < size) m_engines.resize(size);
  if (m_slots.size() < size) m_slots.resize(size);
}

LVNet::Engine* NpuRefineDetector::NewEngine(const LVNet::EngineConfig& config) {
  return LVNet::CreateEngine(config);
}

void NpuRefineDetector::createSlot(int32_t i) {
  if (i < 0) return;
  const std::size_t k = static_cast<std::size_t>(i);
  if (k >= m_engines.size() || k >= m_slots.size()) return;
  if (!m_engines[k]) {
    const auto found = m_models.find(m_nModelId);
    if (found != m_models.end())
      m_engines[k] = OpenModelEngine(std::unique_ptr<LVNet::Engine>(NewEngine(m_config)),
                                     found->second);
    if (i == 0 && m_engines[0]) {
      const int32_t side = m_engines[0]->GetInputHeight();
      if (side >= 1) {
        m_nInputSize = side;
        BuildTemplates(side);
      }
    }
  }
  if (m_slots[k]) return;
  if (m_engines[k]) m_slots[k] = CreateRecord(*m_engines[k], i);
}

const LVNet::Engine* NpuRefineDetector::frontObject(int32_t i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= m_engines.size()) return nullptr;
  return m_engines[static_cast<std::size_t>(i)].get();
}

bool NpuRefineDetector::FillRecord(NpuSlot& record, LVNet::Engine& engine, int32_t batch,
                                   int& format) const {
  record.size = m_nInputSize;
  record.backendCode = &m_config.backendType;
  record.outputsDequantized = m_bOutputsDequantized;
  const int32_t width = engine.GetInputWidth();
  const int32_t height = engine.GetInputHeight();
  if (width < 1 || height < 1) return false;
  format = BGR;
  record.inputBuffer = MakeInputBuffer(batch, height, width, m_config.backendType == 5, format);
  return true;
}

bool NpuRefineDetector::Slot(int32_t i, LVNet::Engine*& engine, NpuSlot*& record) const {
  if (i < 0) return false;
  const std::size_t k = static_cast<std::size_t>(i);
  if (k >= m_engines.size() || k >= m_slots.size()) return false;
  engine = m_engines[k].get();
  record = m_slots[k].get();
  return engine != nullptr && record != nullptr;
}

void NpuRefineDetector::detectFace(const Image& image, FaceInternal& face,
                                   const OptionsInternal& options) {
  prepareFace(image, face, options, 0);
  detectFaceOnWorker(image, face, options, 0);
  finishFace(image, face, options, 0);
}

void NpuRefineDetector::detectFaceOnWorker(const Image&, FaceInternal&, const OptionsInternal&,
                                           int32_t slot) {
  LVNet::Engine* engine = nullptr;
  NpuSlot* record = nullptr;
  if (!Slot(slot, engine, record) || record->state != NpuSlot::kPrepared) return;
  const float mean[3] = {0.0f, 0.0f, 0.0f};
  const float scale[3] = {kPixelScale, kPixelScale, kPixelScale};
  int status = 0;
  if (m_config.backendType == 5) {
    engine->SetPerformance(2, 10);
    status = engine->InferMatAsync(record->inputBuffer, mean, scale, false);
  } else {
    status = engine->InferMat(record->inputBuffer, mean, scale);
  }
  // The outputs of a failed run are an earlier face's.
  if (status != 0) {
    LVNET_LOGE("Failed to infer : %d", status);
    record->state = NpuSlot::kIdle;
    return;
  }
  record->state = NpuSlot::kRunning;
}

int NpuRefineDetector::runWorker(int32_t slot) {
  LVNet::Engine* engine = nullptr;
  NpuSlot* record = nullptr;
  if (!Slot(slot, engine, record) || m_config.backendType != 5) return 0;
  return engine->Wait();
}

bool NpuRefineDetector::EndRun(LVNet::Engine& engine, NpuSlot& record) const {
  if (record.state != NpuSlot::kRunning) return false;
  record.state = NpuSlot::kIdle;
  return m_config.backendType != 5 || engine.Wait() >= 0;
}

std::vector<float> NpuRefineDetector::ReadOutput(LVNet::Engine& engine, const std::string& name,
                                                 int64_t minimum, int64_t* element) {
  const LVNet::Tensor out = engine.GetOutputTensor(name.c_str());
  const int64_t count = out.empty() || out.data() == nullptr ? 0 : out.count();
  if (count < minimum || count <= 0) return {};
  if (element != nullptr)
    *element = static_cast<int64_t>(out.dim(1)) * out.dim(2) * out.dim(3);
  return std::vector<float>(out.data(), out.data() + count);
}

std::vector<std::size_t> NpuRefineDetector::FaceItems(std::size_t faceCount, bool limit,
                                                      const std::vector<int32_t>& list) {
  std::vector<std::size_t> items;
  if (!limit) {
    for (std::size_t j = 0; j < faceCount; ++j) items.push_back(j);
    return items;
  }
  for (const int32_t entry : list) {
    if (entry < 0 || static_cast<std::size_t>(entry) >= faceCount) break;
    items.push_back(static_cast<std::size_t>(entry));
  }
  return items;
}

void NpuRefineDetector::RunItems(
    const OptionsInternal& options, const std::vector<std::size_t>& items,
    const std::function<void(int32_t slot, std::size_t face)>& run) const {
  const int32_t count = options.acceleratorWorkerCount;
  if (count < 1) return;
  // Slots past the lists serve no item.
  std::vector<std::vector<std::size_t>> plan(
      std::min(static_cast<std::size_t>(count), m_engines.size()));
  for (std::size_t j = 0; j < items.size(); ++j) {
    const std::size_t slot = count == 1 ? 0 : j % static_cast<std::size_t>(count);
    if (slot < plan.size()) plan[slot].push_back(items[j]);
  }
  std::vector<int32_t> busy;
  for (std::size_t s = 0; s < plan.size(); ++s) {
    LVNet::Engine* engine = nullptr;
    NpuSlot* record = nullptr;
    if (!plan[s].empty() && Slot(static_cast<int32_t>(s), engine, record))
      busy.push_back(static_cast<int32_t>(s));
  }
  const auto runSlot = [&](int32_t k) {
    const int32_t slot = busy[static_cast<std::size_t>(k)];
    for (const std::size_t face : plan[static_cast<std::size_t>(slot)]) run(slot, face);
  };
  const int32_t tasks = static_cast<int32_t>(busy.size());
  if (options.threadPool != nullptr && tasks > 1) {
    ThreadPool::RunParallel(options.threadPool, runSlot, tasks, 0);
  } else {
    for (int32_t k = 0; k < tasks; ++k) runSlot(k);
  }
}

void NpuRefineDetector::RunFaces(const Image& image, FaceVector& faces,
                                 const OptionsInternal& options,
                                 const std::vector<std::size_t>& items) {
  RunItems(options, items, [&](int32_t slot, std::size_t j) {
    prepareFace(image, faces[j], options, slot);
    detectFaceOnWorker(image, faces[j], options, slot);
    finishFace(image, faces[j], options, slot);
  });
}

bool WarpIntoView(const Image& image, Image& view, uint8_t* data, int32_t side,
                  const SimilarityMatrix& forward) {
  const int stride = view.stride0;
  const int format = view.format;
  warpAffineToFormat(image, view, static_cast<PixelFormat>(format), side, side, forward.data());
  if (SettleIntoBuffer(view, side, data, stride, format)) return true;
  view = Image::Wrap(side, side, format, 1, data, stride);
  return false;
}

PointMatrix CropPointsToFrame(const float* offsets, int32_t count, const PointMatrix& unit,
                              int32_t side, const Affine6f& inv, bool fixedQuantisation,
                              float scale, float offset) {
  const float s = static_cast<float>(side);
  PointMatrix points(count, 2);
  for (int32_t k = 0; k < count; ++k) {
    float dx = offsets[2 * k];
    float dy = offsets[2 * k + 1];
    if (fixedQuantisation) {
      dx = std::fma(dx, scale, offset);
      dy = std::fma(dy, scale, offset);
    }
    const float x = (dx + unit(k, 0)) * s;
    const float y = (dy + unit(k, 1)) * s;
    points(k, 0) = inv[0] * x + inv[1] * y + inv[2];
    points(k, 1) = inv[3] * x + inv[4] * y + inv[5];
  }
  return points;
}

void WriteLayoutRows(PointMatrix& landmarks, RefineLayout layout, const int32_t* rows,
                     std::size_t count, const PointMatrix& points) {
  for (std::size_t k = 0; k < count; ++k) {
    const int32_t r = LayoutRow(layout, rows[k]);
    if (r < 0 || r >= landmarks.rows()) continue;
    const Eigen::Index p = static_cast<Eigen::Index>(k);
    landmarks(r, 0) = points(p, 0);
    landmarks(r, 1) = points(p, 1);
  }
}

}  // namespace LVAI
