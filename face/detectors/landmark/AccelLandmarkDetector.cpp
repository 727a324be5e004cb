/*
 * Finds 130 face points by warping an aligned crop into an engine's input, running the network and
 * mapping its output back to the frame. init copies the model, derives the engine configuration
 * from its kind and fills slots that pair one engine with one worker. For each face, prepareFace,
 * detectFaceOnWorker and finishFace must follow in that order on the same slot; the worker's state
 * carries success from one to the next, so a failed phase turns the later ones into no-ops.
 * Workers borrow the configuration and reference points from the detector, while the crop
 * transform is their own.
 */
#include "face/detectors/landmark/AccelLandmarkDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "core/LandmarkSelection.h"
#include "core/LvaiError.h"
#include "face/detectors/landmark/AccelEngineSupport.h"
#include "face/geometry/BoxTransforms.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/geometry/LandmarkGeometry.h"
#include "face/geometry/SimilarityTransform.h"
#include "face/image/ImageOps.h"
#include "lvnet/core/LVNetLog.h"

namespace LVAI {

namespace {

// The mean face sits in the network's square with this margin on every side.
constexpr float kReferenceMargin = 0.2142857f;  // 3 / 14
constexpr float kPixelScale = 0.003921569f;     // 1 / 255
constexpr int kPointValues = 2 * AccelLandmarkDetector::kPointCount;
// Output quantisation of a backend-5 model outside the wrapper's container.
constexpr float kLandmarkScale = 0.002576855f;
// Applied as raw * scale + offset, so a raw 128 gives 0.32983744 - 0.32983744 = 0, that is, no
// offset from the mean face.
constexpr float kLandmarkOffset = -0.32983744f;
constexpr float kFeatureScale = 0.09484367f;
constexpr float kScoreScale = 0.09927128f;
// Unlike the landmark offset, this one is in raw units and is added before scaling: a raw 117
// becomes 0 and a raw 127 about 0.99.
constexpr float kScoreOffset = -117.0f;
// Below this an engine's quantisation offset counts as none.
constexpr float kNoOffset = 1e-6f;

// What a model kind decides: the engine configuration to run it with and the names its three
// outputs are looked up by.
struct KindRow {
  int32_t backend;
  int32_t device;
  int32_t mode;  // -1 keeps the configuration's
  const char* landmark;
  const char* score;
  const char* feature;
};

// The names must match those inside the model, because ReadOutputs finds its tensors by them. Any
// kind other than 4, 5 and 6 runs on backend 0 and leaves the performance mode as it was.
KindRow RowFor(LVNet::ModelKind kind) {
  switch (kind) {
    case 4: return {4, 5, 1, "0", "1", "2"};
    case 5: return {5, 5, 2, "0", "1", "2"};
    case 6: return {6, 5, 2, "fa", "fd", "feature"};
    default: return {0, 0, -1, "2297057593", "2297057596", "2795156322"};
  }
}

bool AllFinite(const Affine6f& m) {
  return std::all_of(m.begin(), m.end(), [](float v) { return std::isfinite(v); });
}

// The frame -> crop similarity that carries the face's points onto the reference, for the
// point counts that have one; ok false otherwise.
Affine6f PointTransform(const PointMatrix& landmarks, const PointMatrix& reference, bool& ok) {
  // Cleared first, so that an unlisted point count reports failure along with its zero matrix.
  ok = false;
  // Counts coordinates, not points: 34 is 17 points, 236 is 118 and 260 is 130. Each layout needs
  // the reference rows that match its own points one to one, or the fit would pair unrelated
  // features.
  const Eigen::Index values = landmarks.rows() * landmarks.cols();
  if (values == 34) {
    return toAffine6f(estimateSimilarityTransform(
        landmarks, selectLandmarks(reference, kLandmarkIndex17), ok));
  }
  if (values == 236) {
    const PointMatrix first = reference.topRows(118);
    return toAffine6f(estimateSimilarityTransform(landmarks, first, ok));
  }
  if (values == kPointValues) {
    // The 130 points become the 142 of the reference's layout, so that every point counts.
    PointMatrix full;
    GetLandmarkConversions().m_convFace.Remap(landmarks, full);
    // A conversion that did not yield the reference's row count leaves ok false, and the caller
    // then aligns by the face box.
    if (full.rows() != reference.rows()) return Affine6f{};
    return toAffine6f(estimateSimilarityTransform(full, reference, ok));
  }
  return Affine6f{};
}

// Clears what a missing landmark output leaves without meaning.
void MarkMissing(FaceInternal& face) {
  // The face's points, box and roll stay as they were; what is cleared are the results that would
  // otherwise still describe an earlier run.
  face.keptCrop().release();
  face.landmarkOutput() = Tensor();
  face.featureMap() = Tensor();
  face.confidence = 0.0f;
}

// e^s1 / (e^s0 + e^s1), written so that large logits do not overflow; 0 for logits that
// are not numbers.
float TwoClassScore(float s0, float s1) {
  if (!std::isfinite(s0) || !std::isfinite(s1)) return 0.0f;
  // Dividing both terms by e^s1 leaves only the difference: logits 1 and 3 give 1 / (1 + e^-2),
  // about 0.88. When the difference is too large for exp, the result is infinity and the score
  // becomes 0 instead of NaN.
  return 1.0f / (1.0f + std::exp(s0 - s1));
}

}  // namespace

AccelLandmarkDetector::AccelLandmarkDetector() {
  m_config.backendType = LVNet::kNullBackendType;
  m_config.device = 0;
  m_config.cacheDir = nullptr;
  m_config.performanceMode = 0;
}

// Workers go first because they point into this object; the engines go before the model entries
// they were loaded from.
AccelLandmarkDetector::~AccelLandmarkDetector() {
  m_workers.clear();
  m_engines.clear();
  m_models.clear();
}

int AccelLandmarkDetector::init(const OptionsInternal& options, const ModelRegistry& models) {
  if (m_models.empty()) LoadModelEntry(models);
  // Must be set before Get runs, since each worker copies the margins when it is made.
  m_cropMargins = options.cropMargins;
  if (m_models.find(kModelId) == m_models.end()) {
    logError("%s:%d can't not find model %d", "init", __LINE__, kModelId);
    return -1;
  }
  // A negative count is treated as zero, which still returns 0 but opens no engine. Slots are
  // filled in ascending order because slot 0 supplies the input size that the workers copy.
  const int32_t count = std::max<int32_t>(0, options.acceleratorWorkerCount);
  EnsureCount(count);
  for (int32_t i = 0; i < count; ++i) Get(i);
  return 0;
}

void AccelLandmarkDetector::LoadModelEntry(const ModelRegistry& models) {
  const auto found = models.find(kModelId);
  if (found == models.end()) {
    logError("%s:%d can't not find model %d", "LoadModelEntry", __LINE__, kModelId);
    return;
  }
  // The entry is cloned, and probing and loading then use this copy, so the registry's own entry
  // is not needed after init.
  m_models[kModelId] = found->second.Clone();
  const ModelEntry& entry = m_models[kModelId];
  const LVNet::ModelKind kind = ProbeModelEntry(entry);
  const KindRow row = RowFor(kind);
  m_config.backendType = row.backend;
  m_config.device = row.device;
  if (row.mode >= 0) m_config.performanceMode = row.mode;
  m_strLandmarkOutput = row.landmark;
  m_strScoreOutput = row.score;
  m_strFeatureOutput = row.feature;
  // Decides how outputs are read later: a kind 5 model without the header gets the fixed
  // quantisation constants of this file.
  m_bOwnContainer = kind == 5 && HasContainerHeader(entry);
}

// Both lists grow together, because one index names an engine and its worker. Growing keeps the
// slots already filled.
void AccelLandmarkDetector::EnsureCount(int32_t count) {
  if (count <= 0) return;
  const std::size_t n = static_cast<std::size_t>(count);
  if (m_engines.size() < n) m_engines.resize(n);
  if (m_workers.size() < n) m_workers.resize(n);
}

// A slot with both parts is left alone, and an engine without a worker gets one. When opening
// fails, both stay null, so a later call tries again.
void AccelLandmarkDetector::Get(int32_t index) {
  if (index < 0) return;
  const std::size_t i = static_cast<std::size_t>(index);
  if (i >= m_engines.size() || i >= m_workers.size()) return;
  if (!m_engines[i]) {
    const auto found = m_models.find(kModelId);
    m_engines[i].reset(found != m_models.end() ? OpenEngine(found->second, m_config) : nullptr);
    // Read before CreateWorker below, which copies the size. A worker made while the size is
    // unknown holds -1, and Slot turns it away.
    if (i == 0) ReadInputSize();
  } else if (m_workers[i]) {
    return;
  }
  m_workers[i] = m_engines[i] ? CreateWorker(index) : nullptr;
}

LVNet::Engine* AccelLandmarkDetector::NewEngine(const LVNet::EngineConfig& config) {
  return LVNet::CreateEngine(config);
}

// Ownership leaves the unique_ptr through release; Get takes it up again at once with reset.
LVNet::Engine* AccelLandmarkDetector::OpenEngine(const ModelEntry& entry,
                                                 const LVNet::EngineConfig& config) {
  return OpenModelEngine(std::unique_ptr<LVNet::Engine>(NewEngine(config)), entry).release();
}

void AccelLandmarkDetector::ReadInputSize() {
  if (m_engines.empty() || !m_engines[0]) return;
  LVNet::Engine& engine = *m_engines[0];
  engine.GetInputChannels();
  engine.GetInputWidth();
  // The height serves as the side of the square crop for everything that follows.
  m_nInputSize = engine.GetInputHeight();
  if (m_nInputSize < 1) return;
  const PointMatrix& mean = MeanFace142();
  const float m = kReferenceMargin;
  // The same mean face in two scales: in pixels for fitting the crop, and in a unit square for
  // adding to the network's offsets. With a side of 112 the margin of 3/14 comes to 24 pixels.
  m_scaledReference = PointsToCrop(mean, m_nInputSize, m_nInputSize, m, m, m, m);
  m_unitReference = PointsToCrop(mean, 1, 1, m, m, m, m);
}

std::unique_ptr<AccelLandmarkWorker> AccelLandmarkDetector::CreateWorker(int32_t index) {
  auto worker = std::make_unique<AccelLandmarkWorker>();
  // Borrowed pointers to members of this detector, which cannot be copied; they stay valid because
  // the workers are destroyed with it.
  worker->unitReference = &m_unitReference;
  worker->scaledReference = &m_scaledReference;
  worker->inputSize = m_nInputSize;
  worker->cropMargins = m_cropMargins;
  worker->config = &m_config;
  worker->ownContainer = m_bOwnContainer;
  worker->landmarkOutputName = m_strLandmarkOutput;
  worker->scoreOutputName = m_strScoreOutput;
  worker->featureOutputName = m_strFeatureOutput;

  LVNet::Engine& engine = *m_engines[static_cast<std::size_t>(index)];
  const int32_t height = engine.GetInputHeight();
  const int32_t width = engine.GetInputWidth();
  // The worker is returned without a buffer; PrepareInput then finds no memory to warp into and
  // leaves it idle.
  if (height < 1 || width < 1) return worker;
  int format = BGR;
  worker->inputBuffer =
      MakeInputBuffer(1, height, width, m_config.backendType == 5, format);
  // The view shares the buffer's memory, so a warp into the image is at the same time the network
  // input.
  worker->inputImage = WrapInputElement(worker->inputBuffer, 0, format);
  return worker;
}

const LVNet::Engine* AccelLandmarkDetector::engine(int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_engines.size()) return nullptr;
  return m_engines[static_cast<std::size_t>(index)].get();
}

const AccelLandmarkWorker* AccelLandmarkDetector::worker(int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_workers.size()) return nullptr;
  return m_workers[static_cast<std::size_t>(index)].get();
}

// The common gate of all phases. The two pointers may be set, even to null, when it returns false,
// so callers must go by the result.
bool AccelLandmarkDetector::Slot(int32_t index, LVNet::Engine*& engine,
                                 AccelLandmarkWorker*& worker) const {
  if (index < 0) return false;
  const std::size_t i = static_cast<std::size_t>(index);
  if (i >= m_engines.size() || i >= m_workers.size()) return false;
  engine = m_engines[i].get();
  worker = m_workers[i].get();
  return engine != nullptr && worker != nullptr && worker->inputSize >= 1;
}

void AccelLandmarkDetector::prepareFace(const Image& image, FaceInternal& face,
                                        const OptionsInternal&, int32_t index) {
  LVNet::Engine* engine = nullptr;
  AccelLandmarkWorker* worker = nullptr;
  if (!Slot(index, engine, worker)) return;
  PrepareInput(*engine, *worker, image, face);
}

void AccelLandmarkDetector::PrepareInput(LVNet::Engine&, AccelLandmarkWorker& worker,
                                         const Image& image, FaceInternal& face) {
  // Reset before any check, so that each early return below makes the later phases skip this face
  // instead of running the crop of the previous one.
  worker.state = AccelLandmarkWorker::kIdle;
  const int32_t side = worker.inputSize;
  if (side < 1 || worker.scaledReference == nullptr || image.empty()) return;
  const PointMatrix& reference = *worker.scaledReference;
  if (reference.rows() != kFacePointCount) return;
  // The crop goes straight into the buffer: only a view of the network's square will do.
  uint8_t* data = worker.inputBuffer.empty() ? nullptr : worker.inputBuffer.data();
  const Image& view = worker.inputImage;
  if (data == nullptr || view.empty() || view.plane0 != data || view.width != side ||
      view.height != side)
    return;
  // Kept aside because the warp may replace the image, and these are needed to restore the view
  // over the buffer.
  const int stride = view.stride0;
  const int format = view.format;

  const PointMatrix& landmarks = face.landmarks;
  const Eigen::Index values = landmarks.rows() * landmarks.cols();
  const bool byPoints = values == 34 || values == 236 || values == kPointValues;
  // Points that are not numbers, like a box or roll that are not, leave the face alone.
  if (byPoints && !landmarks.allFinite()) return;
  bool ok = false;
  Affine6f forward = byPoints ? PointTransform(landmarks, reference, ok) : Affine6f{};
  // Reached without usable points, as on a first detection, or when the fit failed. The crop then
  // comes from the box, the roll and the configured margins.
  if (!ok) {
    const Box4f& box = face.faceBox();
    float roll = face.rollRadian();
    // A NaN roll counts as upright, while an infinite one gives up on the face.
    if (std::isnan(roll)) roll = 0.0f;
    if (!std::isfinite(roll) ||
        !std::all_of(box.begin(), box.end(), [](float v) { return std::isfinite(v); }))
      return;
    const std::array<float, 4>& m = worker.cropMargins;
    forward = BoxToCropAffine(side, side, box[0], box[1], box[2], box[3], roll, m[0], m[1], m[2],
                              m[3]);
  }
  if (!AllFinite(forward)) return;
  // Inverted before the pixel-centre shift below, because ReadOutputs maps continuous crop
  // coordinates, not pixel indices. Taking it later would move every point slightly.
  const Affine6f inverse = InvertAffine(forward);
  if (!AllFinite(inverse)) return;
  // Sample at pixel centres.
  forward[2] = forward[2] + 0.5f * (forward[0] + forward[1]) - 0.5f;
  // At scale 0.5 without rotation or translation this adds 0.25 - 0.5 = -0.25. Frame row 1 has its
  // centre at 1.5, which lands at 0.75 in the crop and so at row index 0.25; the shifted transform
  // gives 0.5 * 1 - 0.25, the same.
  forward[5] = forward[5] + 0.5f * (forward[3] + forward[4]) - 0.5f;

  warpAffineToFormat(image, worker.inputImage, static_cast<PixelFormat>(format), side, side,
                     forward.data());
  // When the result does not fit, the view is wrapped over the buffer again so that the next face
  // can still use this worker; the state stays idle.
  if (!SettleIntoBuffer(worker.inputImage, side, data, stride, format)) {
    worker.inputImage = Image::Wrap(side, side, format, 1, data, stride);
    return;
  }
  worker.forward = forward;
  worker.inverse = inverse;
  // Set last, once both the pixels and the transforms belong to this face.
  worker.state = AccelLandmarkWorker::kPrepared;
}

void AccelLandmarkDetector::detectFaceOnWorker(const Image&, FaceInternal&,
                                               const OptionsInternal&, int32_t index) {
  LVNet::Engine* engine = nullptr;
  AccelLandmarkWorker* worker = nullptr;
  if (!Slot(index, engine, worker) || worker->state != AccelLandmarkWorker::kPrepared) return;
  const float mean[3] = {0.0f, 0.0f, 0.0f};
  // With a zero mean this brings bytes from 0..255 to 0..1.
  const float scale[3] = {kPixelScale, kPixelScale, kPixelScale};
  int status = 0;
  if (m_config.backendType == 5) {
    engine->SetPerformance(2, 10);
    // This call may return before the outputs are ready, so the input buffer must stay untouched
    // until ReadOutputs has waited. The other backends run to the end here.
    status = engine->InferMatAsync(worker->inputBuffer, mean, scale, false);
  } else {
    status = engine->InferMat(worker->inputBuffer, mean, scale);
  }
  // The outputs of a failed run are an earlier face's.
  if (status != 0) {
    LVNET_LOGE("Failed to infer : %d", status);
    worker->state = AccelLandmarkWorker::kIdle;
    return;
  }
  worker->state = AccelLandmarkWorker::kRunning;
}

// Waits whatever state the worker is in and does not change it, so finishFace can still read the
// run afterwards.
int AccelLandmarkDetector::runWorker(int32_t index) {
  LVNet::Engine* engine = nullptr;
  AccelLandmarkWorker* worker = nullptr;
  return Slot(index, engine, worker) ? engine->Wait() : 0;
}

void AccelLandmarkDetector::finishFace(const Image&, FaceInternal& face, const OptionsInternal&,
                                       int32_t index) {
  LVNet::Engine* engine = nullptr;
  AccelLandmarkWorker* worker = nullptr;
  if (!Slot(index, engine, worker) || worker->state != AccelLandmarkWorker::kRunning) return;
  // Back to idle before reading, so one run is read at most once, whether or not reading succeeds.
  worker->state = AccelLandmarkWorker::kIdle;
  ReadOutputs(*engine, *worker, face);
}

void AccelLandmarkDetector::ReadOutputs(LVNet::Engine& engine, AccelLandmarkWorker& worker,
                                        FaceInternal& face) {
  const bool five = worker.config != nullptr && worker.config->backendType == 5;
  // The wrapper then hands out raw quantised values, and each of the three outputs is scaled here
  // with the constants at the top.
  const bool fixedQuantisation = five && !worker.ownContainer;
  // A failed wait leaves the face entirely as it was, whereas a missing landmark output below
  // clears the dependent results.
  if (five && engine.Wait() < 0) return;
  const int32_t side = worker.inputSize;
  if (side < 1 || worker.unitReference == nullptr ||
      worker.unitReference->size() < kPointValues)
    return;

  // Landmarks: offsets from the mean face in units of the crop side.
  const LVNet::Tensor out = engine.GetOutputTensor(worker.landmarkOutputName.c_str());
  const int64_t count = out.empty() || out.data() == nullptr ? 0 : out.count();
  // More than 260 values are accepted: all are copied into the tensor, but the points come from
  // the first 260.
  if (count < kPointValues) {
    MarkMissing(face);
    return;
  }
  Tensor offsets({out.dim(0), out.dim(1), out.dim(2), out.dim(3)});
  // Catches a failed allocation and dimensions whose product differs from the output's count,
  // either of which would make the copy overrun.
  if (offsets.data == nullptr || offsets.count != count) {
    MarkMissing(face);
    return;
  }
  // Copied because the values are changed in place below and then handed to the face.
  std::memcpy(offsets.data, out.data(), sizeof(float) * static_cast<std::size_t>(count));
  if (fixedQuantisation)
    for (int64_t k = 0; k < count; ++k)
      offsets.data[k] = std::fma(offsets.data[k], kLandmarkScale, kLandmarkOffset);
  const PointMatrix& unit = *worker.unitReference;
  // Values alternate x and y, so k = 5 is the y of point 2. This follows the dequantisation, since
  // the reference is already in units of the crop side. Of the 142 reference rows the first 130
  // are used.
  for (int k = 0; k < kPointValues; ++k) offsets.data[k] += unit(k / 2, k % 2);

  const Affine6f& inv = worker.inverse;
  const float s = static_cast<float>(side);
  PointMatrix points(kPointCount, 2);
  for (int k = 0; k < kPointCount; ++k) {
    // From unit square to crop pixels, then through the inverse to the frame: 0.5 with a side of
    // 112 is 56 crop pixels.
    const float x = s * offsets.data[2 * k];
    const float y = s * offsets.data[2 * k + 1];
    points(k, 0) = inv[0] * x + inv[1] * y + inv[2];
    points(k, 1) = inv[3] * x + inv[4] * y + inv[5];
  }
  // Points that are not numbers would reach the next crop's fixed-point warp.
  if (!points.allFinite()) return;

  // The face is first written here, after the checks, so rejected points leave its former ones in
  // place. Box and roll are computed from the stored points and must follow the move.
  face.landmarks = std::move(points);
  face.faceBox() = PointsBoundingBox(face.landmarks);
  face.rollRadian() = ComputeRollFromEyes(face.landmarks);
  face.keptCropInverse() = inv;
  try {
    // A deep copy, because the input image shares memory that the next face on this worker
    // overwrites. Running out of memory costs the kept crop but not the landmarks.
    face.keptCrop() = worker.inputImage.clone();
  } catch (const std::bad_alloc&) {
    face.keptCrop().release();
  }
  // By now the tensor holds positions in the unit square, with the mean face added, and no longer
  // the network's bare offsets.
  face.landmarkOutput() = std::move(offsets);

  // Feature map, channel-last.
  float offset = 0.0f, scale = 1.0f;
  // An empty Mat means the output is fetched as a float tensor instead, which needs reordering but
  // no scaling.
  const LVNet::Mat featureMat =
      engine.GetOutputMat(worker.featureOutputName.c_str(), &offset, &scale);
  if (featureMat.empty()) {
    const LVNet::Tensor f = engine.GetOutputTensor(worker.featureOutputName.c_str());
    Tensor feature;
    if (!f.empty() && f.data() != nullptr) {
      const int n = f.dim(0), c = f.dim(1), h = f.dim(2), w = f.dim(3);
      feature = Tensor({n, c, h, w});
      if (feature.data != nullptr && feature.count == f.count()) {
        const float* src = f.data();
        const int64_t plane = static_cast<int64_t>(h) * w;
        // Moves channels from planes to the last axis. With 2 channels of 2 x 2 pixels, channel 1
        // of pixel 2 is read from index 1 * 4 + 2 = 6 and written to 2 * 2 + 1 = 5.
        for (int b = 0; b < n; ++b)
          for (int ch = 0; ch < c; ++ch)
            for (int64_t p = 0; p < plane; ++p)
              feature.data[(static_cast<int64_t>(b) * plane + p) * c + ch] =
                  src[(static_cast<int64_t>(b) * c + ch) * plane + p];
      } else {
        feature = Tensor();
      }
    }
    // Stored even when empty, so that a feature map of an earlier face does not remain beside the
    // new points.
    face.featureMap() = std::move(feature);
  } else {
    if (fixedQuantisation) {
      scale = kFeatureScale;
      offset = 0.0f;
    }
    const int32_t n = featureMat.batch(), rows = featureMat.rows().count;
    const int32_t cols = featureMat.cols().count, channels = featureMat.channels();
    // The step in bytes from one pixel to the next, which may include padding. The last pixel
    // needs no padding after it: 4 pixels of 3 channels at a step of 4 take 3 * 4 + 3 = 15 bytes.
    const int64_t pixelStride = featureMat.channelDim().step;
    const int64_t pixels = static_cast<int64_t>(n) * rows * cols;
    const uint8_t* bytes = featureMat.data();
    const int64_t elemBytes = LVNet::MatElemBytes(featureMat.format());
    // The element size decides between bytes that must be scaled and floats that are copied as
    // they are.
    const bool floats = elemBytes == static_cast<int64_t>(sizeof(float));
    Tensor feature;
    // Every byte read lies inside the output.
    if (bytes != nullptr && !floats && n >= 1 && rows >= 1 && cols >= 1 && channels >= 1 &&
        pixelStride >= channels &&
        (pixels - 1) * pixelStride + channels <= featureMat.byteSize()) {
      feature = Tensor({n, rows, cols, channels});
      if (feature.data != nullptr && feature.count == pixels * channels) {
        // A negligible offset is left out of the sum; with the fixed constants it is 0, so a raw
        // 10 becomes about 0.948.
        const bool shifted = std::fabs(offset) >= kNoOffset;
        for (int64_t p = 0; p < pixels; ++p)
          for (int ch = 0; ch < channels; ++ch) {
            const float q = bytes[p * pixelStride + ch];
            feature.data[p * channels + ch] = shifted ? (offset + q) * scale : q * scale;
          }
      } else {
        feature = Tensor();
      }
    } else if (bytes != nullptr && floats && n >= 1 && rows >= 1 && cols >= 1 && channels >= 1 &&
               pixelStride >= elemBytes * channels && pixelStride % elemBytes == 0 &&
               (pixels - 1) * pixelStride + elemBytes * channels <= featureMat.byteSize()) {
      // A float output handed as its own buffer: its values as they are, channel-last.
      feature = Tensor({n, rows, cols, channels});
      if (feature.data != nullptr && feature.count == pixels * channels) {
        for (int64_t p = 0; p < pixels; ++p)
          std::memcpy(feature.data + p * channels, bytes + p * pixelStride,
                      sizeof(float) * static_cast<std::size_t>(channels));
      } else {
        feature = Tensor();
      }
    }
    face.featureMap() = std::move(feature);
  }

  // Face score from the two classes.
  offset = 0.0f;
  // Both are set back to neutral, because the feature output may have changed them.
  scale = 1.0f;
  const LVNet::Mat scoreMat = engine.GetOutputMat(worker.scoreOutputName.c_str(), &offset, &scale);
  if (scoreMat.empty()) {
    const LVNet::Tensor scores = engine.GetOutputTensor(worker.scoreOutputName.c_str());
    const bool two = !scores.empty() && scores.data() != nullptr && scores.count() >= 2;
    face.confidence = two ? TwoClassScore(scores.data()[0], scores.data()[1]) : 0.0f;
  } else {
    // With these constants raw values 117 and 137 become 0 and about 1.99, which gives a score
    // near 0.88.
    if (fixedQuantisation) {
      scale = kScoreScale;
      offset = kScoreOffset;
    }
    const uint8_t* q = scoreMat.data();
    if (LVNet::MatElemBytes(scoreMat.format()) == static_cast<int32_t>(sizeof(float))) {
      // A float output handed as its own buffer holds the two class values themselves.
      float v[2] = {0.0f, 0.0f};
      // Fewer than 8 bytes cannot hold both class values, and the score is then 0.
      const bool two = q != nullptr && scoreMat.byteSize() >= static_cast<int64_t>(sizeof(v));
      if (two) std::memcpy(v, q, sizeof(v));
      face.confidence = two ? TwoClassScore(v[0], v[1]) : 0.0f;
    } else {
      face.confidence = q != nullptr && scoreMat.byteSize() >= 2
                            ? TwoClassScore((offset + q[0]) * scale, (offset + q[1]) * scale)
                            : 0.0f;
    }
  }
  // Reached only when new points were stored; the earlier returns leave the former value.
  face.landmarkAccuracyType() = kModelId;
}

}  // namespace LVAI
