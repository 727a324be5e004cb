/*
 * Parses faces on accelerator engines in three stages that share a worker: Crop warps the face
 * into the engine input, Run starts inference, and ReadOut turns the scores into softmax byte maps
 * on the face. The worker's state links them, going from idle to prepared to running and back, so
 * a stage whose predecessor failed does nothing. Callers may drive the stages through prepareFace,
 * detectFaceOnWorker and finishFace, in that order and with the same index, or use detect and
 * detectFace, which run them together. init must come first, as it opens the engines and fills the
 * exponent table.
 */
#include "face/detectors/parsing/FaceParsingV2Detector.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/LvaiError.h"
#include "face/detectors/landmark/AccelEngineSupport.h"
#include "face/detectors/parsing/FaceParsingDetector.h"
#include "face/geometry/SimilarityTransform.h"
#include "face/image/ImageOps.h"
#include "face/thread/ThreadPool.h"
#include "lvnet/core/LVNetLog.h"

namespace LVAI {

namespace {

// For a side of 256 the longer edge of the box covers 204.8 pixels, which leaves about 25.6 on
// either side of it.
constexpr float kBoxShare = 0.8f;  // of the crop side that the box's larger side fills

// An already scaled map value as a byte: truncated, held to 0..255, NaN as 0.
template <typename T>
uint8_t ClampByte(T scaled) {
  // The negated test is deliberate in effect: a comparison with NaN is false, so NaN returns here
  // and never reaches the integer cast, where it would be undefined.
  if (!(scaled > T(0))) return 0;
  if (scaled >= T(255)) return 255;
  return static_cast<uint8_t>(scaled);
}

// Gives either one image per class or an empty list, so callers can return the list as it is after
// a failure.
bool MakeMaps(std::vector<Image>& maps, int32_t classes, int32_t side, int orientation) {
  maps.clear();
  maps.reserve(static_cast<std::size_t>(classes));
  for (int32_t c = 0; c < classes; ++c) {
    maps.emplace_back(side, side, GRAY, orientation);
    if (maps.back().empty()) {
      maps.clear();
      return false;
    }
  }
  return true;
}

// One pixel's softmax over K quantised scores; K fixed at compile time so the loops unroll.
template <int K>
void QuantisedPixel(const uint8_t* q, const float* table, uint8_t* const* rows, int x) {
  uint8_t mx = q[0];
  for (int c = 1; c < K; ++c) mx = std::max(mx, q[c]);
  float e[K];
  float sum = 0.0f;
  for (int c = 0; c < K; ++c) {
    // Subtracting the pixel's maximum keeps the index within 0..255, and the best class reads
    // entry 255, which is exp(0) = 1. The sum is therefore at least 1 and the division below is
    // sound. With a table scale of 0.1, two scores of 200 and 190 give 1 and 0.368, hence bytes
    // 186 and 68.
    e[c] = table[q[c] - mx + 255];
    sum += e[c];
  }
  for (int c = 0; c < K; ++c) rows[c][x] = ClampByte(e[c] * 255.0f / sum);
}

// The same softmax for a class count known only at run time. The scratch vector e comes from the
// caller, with at least `classes` entries, so that no pixel allocates.
void QuantisedPixelAny(const uint8_t* q, int32_t classes, const float* table,
                       uint8_t* const* rows, int x, std::vector<float>& e) {
  uint8_t mx = q[0];
  for (int32_t c = 1; c < classes; ++c) mx = std::max(mx, q[c]);
  float sum = 0.0f;
  for (int32_t c = 0; c < classes; ++c) {
    e[static_cast<std::size_t>(c)] = table[q[c] - mx + 255];
    sum += e[static_cast<std::size_t>(c)];
  }
  for (int32_t c = 0; c < classes; ++c)
    rows[c][x] = ClampByte(e[static_cast<std::size_t>(c)] * 255.0f / sum);
}

struct KindRow {
  int32_t backend;
  int32_t device;
  int32_t mode;  // -1 keeps the configuration's
};

// Maps the probed model kind to engine settings. Backend 5 matters beyond this table: CreateWorker
// asks for a different input buffer for it, and Run and ReadOut treat it as asynchronous.
KindRow RowFor(LVNet::ModelKind kind) {
  switch (kind) {
    case 4: return {4, 5, 1};
    case 5: return {5, 5, 2};
    case 6: return {6, 5, -1};
    default: return {0, 0, -1};
  }
}

}  // namespace

// The scores are interleaved: the classes of one pixel lie side by side, and the steps are in
// bytes and may include padding. With 7 classes and a pixelStep of 8, pixel 3 of a row starts at
// byte 24. Nothing here knows the buffer's length, so the caller must check the extent first, as
// ReadOut does.
std::vector<Image> QuantisedClassMaps(const uint8_t* bytes, int32_t classes, int32_t side,
                                      int64_t pixelStep, int64_t rowStep, const float* table,
                                      int orientation) {
  std::vector<Image> maps;
  if (bytes == nullptr || table == nullptr || classes < 1 || side < 1) return maps;
  if (!MakeMaps(maps, classes, side, orientation)) return maps;
  std::vector<uint8_t*> rows(static_cast<std::size_t>(classes));
  std::vector<float> e(static_cast<std::size_t>(classes));
  for (int y = 0; y < side; ++y) {
    for (int32_t c = 0; c < classes; ++c)
      rows[static_cast<std::size_t>(c)] =
          maps[static_cast<std::size_t>(c)].plane0 +
          static_cast<int64_t>(y) * maps[static_cast<std::size_t>(c)].stride0;
    const uint8_t* line = bytes + y * rowStep;
    for (int x = 0; x < side; ++x) {
      const uint8_t* q = line + x * pixelStep;
      // The two fixed counts give the same result as the general routine and exist for speed only.
      if (classes == 7)
        QuantisedPixel<7>(q, table, rows.data(), x);
      else if (classes == 11)
        QuantisedPixel<11>(q, table, rows.data(), x);
      else
        QuantisedPixelAny(q, classes, table, rows.data(), x, e);
    }
  }
  return maps;
}

// Here the scores are planar: class c of pixel p is at c * plane + p, with no padding between rows
// or planes. Scores of 1 and 0 for two classes give exponentials 2.718 and 1, hence bytes 186 and
// 68; truncation can leave the bytes of a pixel summing to less than 255.
std::vector<Image> FloatClassMaps(const float* scores, int32_t classes, int32_t side,
                                  int orientation) {
  std::vector<Image> maps;
  if (scores == nullptr || classes < 1 || side < 1) return maps;
  if (!MakeMaps(maps, classes, side, orientation)) return maps;
  const int64_t plane = static_cast<int64_t>(side) * side;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const int64_t p = static_cast<int64_t>(y) * side + x;
      double sum = 0.0;
      // Double precision matters because no maximum is subtracted: a float exponential already
      // overflows for scores near 89.
      for (int32_t c = 0; c < classes; ++c) sum += std::exp(static_cast<double>(scores[c * plane + p]));
      const double inverse = 1.0 / sum;
      for (int32_t c = 0; c < classes; ++c) {
        Image& map = maps[static_cast<std::size_t>(c)];
        map.plane0[static_cast<int64_t>(y) * map.stride0 + x] =
            ClampByte(std::exp(static_cast<double>(scores[c * plane + p])) * 255.0 * inverse);
      }
    }
  return maps;
}

FaceParsingV2Detector::FaceParsingV2Detector() {
  // Placeholder settings until PrepareConfig has probed the model; performanceMode keeps its 0 for
  // kinds whose row says -1.
  m_engineConfig.backendType = LVNet::kNullBackendType;
  m_engineConfig.device = 0;
  m_engineConfig.cacheDir = nullptr;
  m_engineConfig.performanceMode = 0;
}

FaceParsingV2Detector::~FaceParsingV2Detector() {
  while (!m_workers.empty()) m_workers.pop_back();
  while (!m_engines.empty()) m_engines.pop_back();
  m_models.clear();
}

int FaceParsingV2Detector::init(const OptionsInternal& options, const ModelRegistry& models) {
  // The entry is kept from the first successful call, so later calls neither probe again nor look
  // at the registry passed in. A failure of PrepareConfig is caught by the lookup that follows.
  if (m_models.empty()) PrepareConfig(models);
  if (m_models.find(kModelId) == m_models.end()) {
    logError("%s:%d can't not find model %d", "init", __LINE__, kModelId);
    return -1;
  }
  const int32_t count = options.acceleratorWorkerCount;
  EnsureCount(count);
  // An engine that fails to open does not fail init; its slot stays empty and Slot refuses it
  // later. The ascending order matters because slot 0 supplies the input size the other workers
  // copy.
  for (int32_t i = 0; i < count; ++i) Get(i);
  return 0;
}

int FaceParsingV2Detector::PrepareConfig(const ModelRegistry& models) {
  const auto found = models.find(kModelId);
  if (found == models.end()) {
    logError("%s:%d can't not find model %d", "PrepareConfig", __LINE__, kModelId);
    return -1;
  }
  m_models[kModelId] = found->second;
  const KindRow row = RowFor(ProbeModelEntry(m_models[kModelId]));
  m_engineConfig.backendType = row.backend;
  m_engineConfig.device = row.device;
  if (row.mode >= 0) m_engineConfig.performanceMode = row.mode;
  return 0;
}

// The lists only grow, so a smaller count on a later init keeps the slots already open. New slots
// are null until Get fills them.
void FaceParsingV2Detector::EnsureCount(int32_t count) {
  if (count <= 0) return;
  const std::size_t n = static_cast<std::size_t>(count);
  if (m_engines.size() < n) m_engines.resize(n);
  if (m_workers.size() < n) m_workers.resize(n);
}

LVNet::Engine* FaceParsingV2Detector::NewEngine(const LVNet::EngineConfig& config) {
  return LVNet::CreateEngine(config);
}

// Fills whatever the slot lacks: a missing engine is opened and given a worker, an engine without
// a worker gets just the worker, and a complete slot is left alone. Repeated calls are therefore
// harmless to open engines.
void FaceParsingV2Detector::Get(int32_t index) {
  if (index < 0) return;
  const std::size_t i = static_cast<std::size_t>(index);
  if (i >= m_engines.size() || i >= m_workers.size()) return;
  if (!m_engines[i]) {
    const auto found = m_models.find(kModelId);
    if (found == m_models.end()) return;
    m_engines[i] =
        OpenModelEngine(std::unique_ptr<LVNet::Engine>(NewEngine(m_engineConfig)), found->second);
    // Input side and table are taken once, from the first engine, and shared by the workers of
    // every slot.
    if (i == 0 && m_engines[i]) {
      m_nInputSize = m_engines[i]->GetInputHeight();
      // Entry k holds the exponential for a score 255 - k steps below the pixel's maximum, which
      // is how the softmax indexes it.
      if (m_nInputSize >= 1)
        for (int k = 0; k < 256; ++k)
          m_expTable[static_cast<std::size_t>(k)] =
              std::exp(m_fOutputScale * static_cast<float>(k - 255));
    }
  } else if (m_workers[i]) {
    return;
  }
  if (m_engines[i]) m_workers[i] = CreateWorker(*m_engines[i]);
}

std::unique_ptr<FaceParsingV2Worker> FaceParsingV2Detector::CreateWorker(LVNet::Engine& engine) {
  auto worker = std::make_unique<FaceParsingV2Worker>();
  worker->inputSize = m_nInputSize;
  // This and the table pointer refer to members of the detector, so a worker must not outlive it
  // and the table must stay where it is.
  worker->backendType = &m_engineConfig.backendType;
  worker->expTable = m_expTable.data();
  const int32_t width = engine.GetInputWidth();
  const int32_t height = engine.GetInputHeight();
  // Without a valid input size the worker is returned with no input buffer, and Crop checks for
  // one before writing.
  if (width < 1 || height < 1) return worker;
  int format = BGR;
  worker->inputMat =
      MakeInputBuffer(1, height, width, m_engineConfig.backendType == 5, format);
  worker->inputImage = WrapInputElement(worker->inputMat, 0, format);
  return worker;
}

const LVNet::Engine* FaceParsingV2Detector::engine(int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_engines.size()) return nullptr;
  return m_engines[static_cast<std::size_t>(index)].get();
}

const FaceParsingV2Worker* FaceParsingV2Detector::worker(int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_workers.size()) return nullptr;
  return m_workers[static_cast<std::size_t>(index)].get();
}

bool FaceParsingV2Detector::Slot(int32_t engineIndex, int32_t workerIndex,
                                 LVNet::Engine*& engine, FaceParsingV2Worker*& worker) const {
  if (engineIndex < 0 || workerIndex < 0) return false;
  const std::size_t e = static_cast<std::size_t>(engineIndex);
  const std::size_t w = static_cast<std::size_t>(workerIndex);
  // Both indices are held against both lists because the engine and the worker may come from
  // different slots. Success also needs both objects to exist, so callers can dereference them
  // without further tests.
  if (e >= m_engines.size() || e >= m_workers.size() || w >= m_engines.size() ||
      w >= m_workers.size())
    return false;
  engine = m_engines[e].get();
  worker = m_workers[w].get();
  return engine != nullptr && worker != nullptr;
}

void FaceParsingV2Detector::prepareFace(const Image& image, FaceInternal& face,
                                        const OptionsInternal&, int32_t index) {
  LVNet::Engine* engine = nullptr;
  FaceParsingV2Worker* worker = nullptr;
  if (Slot(index, index, engine, worker)) Crop(*worker, image, face);
}

void FaceParsingV2Detector::detectFaceOnWorker(const Image&, FaceInternal&,
                                               const OptionsInternal&, int32_t index) {
  LVNet::Engine* engine = nullptr;
  FaceParsingV2Worker* worker = nullptr;
  // A slot that was not prepared for a face is passed over by Run, so calling this after a failed
  // prepareFace does nothing.
  if (Slot(index, index, engine, worker)) Run(*engine, *worker);
}

void FaceParsingV2Detector::finishFace(const Image& image, FaceInternal& face,
                                       const OptionsInternal&, int32_t index) {
  LVNet::Engine* engine = nullptr;
  FaceParsingV2Worker* worker = nullptr;
  if (Slot(index, index, engine, worker)) ReadOut(*engine, *worker, image, face);
}

void FaceParsingV2Detector::waitWorker(int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= m_engines.size()) return;
  if (LVNet::Engine* engine = m_engines[static_cast<std::size_t>(index)].get()) engine->Wait();
}

void FaceParsingV2Detector::Crop(FaceParsingV2Worker& worker, const Image& image,
                                 const FaceInternal& face) const {
  // Reset before anything can fail; otherwise an early return would leave an earlier face's crop
  // marked as prepared and Run would infer it again.
  worker.state = FaceParsingV2Worker::kIdle;
  Box4f box = face.faceBox();
  if (face.landmarks.rows() >= 1 && face.landmarks.cols() >= 2)
    box = ExtendLandmarkBox(face.landmarks, face.rollRadian());
  const int32_t side = worker.inputSize;
  SimilarityMatrix crop;
  Affine6f inverse;
  if (!ParsingCrop(box, face.rollRadian(), side, static_cast<float>(side) * kBoxShare, crop,
                   inverse)) {
    // Nothing to crop: the face keeps the maps it had.
    logError("%s:%d error", "prepareFace", __LINE__);
    return;
  }
  // The crop goes straight into the engine input: only a view of the network's square will do.
  uint8_t* data = worker.inputMat.empty() ? nullptr : worker.inputMat.data();
  const Image& view = worker.inputImage;
  if (image.empty() || data == nullptr || view.empty() || view.plane0 != data ||
      view.width != side || view.height != side) {
    logError("%s:%d error", "prepareFace", __LINE__);
    return;
  }
  // Stride and format are saved before the warp, which receives inputImage itself as its
  // destination and may change what it refers to.
  const int stride = view.stride0;
  const int format = view.format;
  const Affine6f matrix = {crop(0, 0), crop(0, 1), crop(0, 2), crop(1, 0), crop(1, 1), crop(1, 2)};
  warpAffineToFormat(image, worker.inputImage, static_cast<PixelFormat>(format), side, side,
                     matrix.data());
  // The engine reads inputMat, so the pixels have to end up in that memory. If they cannot, the
  // view is wrapped over the buffer again, so that the next face passes the plane0 check above.
  if (!SettleIntoBuffer(worker.inputImage, side, data, stride, format)) {
    worker.inputImage = Image::Wrap(side, side, format, 1, data, stride);
    logError("%s:%d error", "prepareFace", __LINE__);
    return;
  }
  worker.cropMatrix = matrix;
  // The inverse is held in the worker because ReadOut, which may be a separate call, stores it
  // with the maps.
  worker.inverseMatrix = inverse;
  worker.state = FaceParsingV2Worker::kPrepared;
}

void FaceParsingV2Detector::Run(LVNet::Engine& engine, FaceParsingV2Worker& worker) const {
  if (worker.state != FaceParsingV2Worker::kPrepared) return;
  // Backend 5 only has its inference started here and ReadOut waits for it, so the input buffer
  // must stay untouched until then. The mean of 0 and scale of 1/255 are the same on both
  // branches.
  const bool neuron = worker.backendType != nullptr && *worker.backendType == 5;
  const float mean[3] = {0.0f, 0.0f, 0.0f};
  const float scale[3] = {1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f};
  int status = 0;
  if (neuron) {
    engine.SetPerformance(2, 10);
    status = engine.InferMatAsync(worker.inputMat, mean, scale, false);
  } else {
    status = engine.InferMat(worker.inputMat, mean, scale);
  }
  // The outputs of a failed run are an earlier face's.
  if (status != 0) {
    LVNET_LOGE("Failed to infer : %d", status);
    worker.state = FaceParsingV2Worker::kIdle;
    return;
  }
  worker.state = FaceParsingV2Worker::kRunning;
}

void FaceParsingV2Detector::ReadOut(LVNet::Engine& engine, FaceParsingV2Worker& worker,
                                    const Image& image, FaceInternal& face) const {
  if (worker.state != FaceParsingV2Worker::kRunning) return;
  // Set before the wait, so a failed wait or a second finishFace cannot read the same outputs
  // again. When the wait fails the face keeps its earlier record.
  worker.state = FaceParsingV2Worker::kIdle;
  const bool neuron = worker.backendType != nullptr && *worker.backendType == 5;
  if (neuron && engine.Wait() < 0) return;

  float offset = 0.0f;
  float scale = 1.0f;
  const LVNet::Mat out = engine.GetOutputMat(nullptr, &offset, &scale);
  auto result = std::make_shared<FaceParsingRecord>();
  result->matrix = worker.inverseMatrix;
  result->width = image.width;
  result->height = image.height;
  const int32_t side = worker.inputSize;

  // An empty quantised output means the scores are fetched as a float tensor, with classes in
  // dimension 1 and the square in dimensions 2 and 3.
  if (out.empty()) {
    const LVNet::Tensor t = engine.GetOutputTensor(nullptr);
    if (!t.empty() && t.data() != nullptr) {
      const int32_t classes = t.dim(1);
      // Scores of another square than the crop's, or no classes, are no maps.
      if (t.dim(0) >= 1 && classes >= 1 && t.dim(2) == side && t.dim(3) == side &&
          t.count() >= static_cast<int64_t>(classes) * side * side)
        result->images = FloatClassMaps(t.data(), classes, side, image.orientation);
      else
        logError("%s:%d error", "finishFace", __LINE__);
    }
  } else {
    const int32_t classes = out.channels();
    const int64_t pixelStep = out.channelDim().step;
    const int64_t rowStep = out.cols().step;
    // The last condition is the end of the last pixel. For side 256, 7 classes, pixelStep 7 and
    // rowStep 1792 it is 255 x 1792 + 255 x 7 + 7 = 458752 bytes, exactly 256 full rows.
    const bool fits = out.data() != nullptr && classes >= 1 && out.batch() >= 1 &&
                      out.rows().count == side && out.cols().count == side &&
                      pixelStep >= classes && rowStep >= pixelStep * side &&
                      (side - 1) * rowStep + (side - 1) * pixelStep + classes <= out.byteSize();
    if (fits)
      result->images = QuantisedClassMaps(out.data(), classes, side, pixelStep, rowStep,
                                          worker.expTable, image.orientation);
    else
      logError("%s:%d error", "finishFace", __LINE__);
  }
  // Reached with an empty image list too when the output did not fit, so the face then loses its
  // earlier maps but still gets the matrix and frame size.
  face.faceParsing = std::move(result);
}

void FaceParsingV2Detector::ParseOnSlot(const Image& image, FaceInternal& face,
                                        int32_t engineIndex, int32_t workerIndex) {
  LVNet::Engine* engine = nullptr;
  FaceParsingV2Worker* worker = nullptr;
  if (!Slot(engineIndex, workerIndex, engine, worker)) return;
  // The results of the stages need no checks in between, since the worker's state makes Run and
  // ReadOut return at once after a failure.
  Crop(*worker, image, face);
  Run(*engine, *worker);
  ReadOut(*engine, *worker, image, face);
}

void FaceParsingV2Detector::detectFace(const Image& image, FaceInternal& face,
                                       const OptionsInternal&) {
  ParseOnSlot(image, face, 0, 0);
}

void FaceParsingV2Detector::detect(const Image& image, FaceFeaturesInternal& features,
                                   const OptionsInternal& options) {
  FaceVector& faces = features.faces;
  const std::size_t n = faces.size();
  const int32_t count = options.acceleratorWorkerCount;
  if (n == 0 || count < 1) return;
  // Workers are dealt out in rotation: with a count of 2, faces 0 to 4 get workers 0, 1, 0, 1, 0.
  const auto workerOf = [&](std::size_t i) {
    return count == 1 ? 0 : static_cast<int32_t>(i % static_cast<std::size_t>(count));
  };
  if (options.threadPool == nullptr || n < 2) {
    for (std::size_t i = 0; i < n; ++i)
      ParseOnSlot(image, faces[i], static_cast<int32_t>(i), workerOf(i));
    return;
  }

  // Faces that share a worker run in turn on one task, so a worker never serves two at once.
  std::vector<std::vector<std::size_t>> plan(
      std::min(static_cast<std::size_t>(count), m_workers.size()));
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t w = static_cast<std::size_t>(workerOf(i));
    if (w < plan.size()) plan[w].push_back(i);
  }
  // Workers without faces are dropped so that no task is empty: 3 faces on 4 workers make 3 tasks.
  // The task number k is an index into this list, not a worker index.
  std::vector<std::size_t> active;
  for (std::size_t w = 0; w < plan.size(); ++w)
    if (!plan[w].empty()) active.push_back(w);
  // The task refers to plan, active and faces of this call, so it relies on RunParallel returning
  // only after the last task has ended.
  const auto task = [&](int32_t k) {
    const std::size_t w = active[static_cast<std::size_t>(k)];
    for (const std::size_t i : plan[w])
      ParseOnSlot(image, faces[i], static_cast<int32_t>(i), static_cast<int32_t>(w));
  };
  ThreadPool::RunParallel(options.threadPool, task, static_cast<int32_t>(active.size()), 0);
}

}  // namespace LVAI
