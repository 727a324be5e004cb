/*
 * Crops a square around a face, runs the parsing network on it and stores the class planes as byte
 * images with the crop-to-frame matrix. The format found by init selects the path: format 0 uses
 * the shared network of the refiner base through runCrop, other formats use one NetModel per
 * worker through runRunner. The detect entry points resolve a worker and its index, then meet in
 * parseFace, which builds the box and matrices, runs the network and converts its scores. Tensors
 * live in the worker, so one worker must not serve two faces at once.
 */
#include "face/detectors/parsing/FaceParsingDetector.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "core/LvaiError.h"
#include "face/image/ImageOps.h"

namespace LVAI {

namespace {

constexpr float kUnitScale = 1.0f / 255.0f;
// Landmark rows past this count do not shape the box in parseFace.
constexpr int32_t kBoxRows = 142;

bool IsUsableBox(const Box4f& box) {
  return std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) &&
         std::isfinite(box[3]) && box[2] > 0.0f && box[3] > 0.0f;
}

// The runner configuration: its first two 32-bit words are 256 and 1, the rest zero.
ModelNetOptions RunnerOptions() {
  ModelNetOptions options;
  options.lowPrecision = false;
  options.reserved1 = 1;
  options.copyModel = false;
  options.releaseAfterForward = false;
  options.numThread = 1;
  return options;
}

}  // namespace

// The extension m is laid along the head direction (sin roll, -cos roll). The term (a - |a|) / 2
// is a when a is negative and 0 otherwise, so the origin moves only for growth to the left or
// upward, while the size grows by |a| and |b|. For a 100 x 150 box at roll 0, m is 50: the top
// rises by 50 and the height becomes 200.
Box4f ExtendLandmarkBox(const PointMatrix& points, float roll) {
  if (points.rows() < 1 || points.cols() < 2) return {0.0f, 0.0f, 0.0f, 0.0f};
  const auto xy = points.leftCols(2);
  // A point that is not a number has no place in the box: the box is none.
  if (!xy.allFinite()) {
    // IsUsableBox turns this down later, so ParsingCrop returns false instead of cropping at a
    // meaningless place.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {nan, nan, nan, nan};
  }
  const float minX = xy.col(0).minCoeff();
  const float minY = xy.col(1).minCoeff();
  const float w = xy.col(0).maxCoeff() - minX;
  const float h = xy.col(1).maxCoeff() - minY;
  const float m = 0.4f * (w + h) / 2.0f;
  const float a = m * std::sin(roll);
  const float b = -m * std::cos(roll);
  return {minX + (a - std::fabs(a)) / 2.0f, minY + (b - std::fabs(b)) / 2.0f, w + std::fabs(a),
          h + std::fabs(b)};
}

bool ParsingCrop(const Box4f& box, float roll, int32_t side, float span, SimilarityMatrix& crop,
                 Affine6f& inverse) {
  if (!IsUsableBox(box) || side <= 0 || !std::isfinite(roll)) return false;
  // One scale serves both axes, so the face is not stretched. A 100 x 200 box with a span of 204.8
  // gives k = 1.024 and fills 102.4 x 204.8 crop pixels.
  const float k = span / std::max(box[2], box[3]);
  const float cx = box[0] + box[2] / 2.0f;
  const float cy = box[1] + box[3] / 2.0f;
  const float cosT = std::cos(roll);
  const float sinT = std::sin(roll);
  const float c = static_cast<float>(side / 2);
  // The last column is chosen so that the box centre (cx, cy) lands on (c, c). At roll 0 the first
  // row reduces to x' = k (x - cx) + c.
  crop << k * cosT, k * sinT, c - k * (cosT * cx + sinT * cy),
      -k * sinT, k * cosT, c - k * (cosT * cy - sinT * cx);
  if (!crop.allFinite()) return false;

  const float m00 = crop(0, 0), m01 = crop(0, 1), m02 = crop(0, 2);
  const float m10 = crop(1, 0), m11 = crop(1, 1), m12 = crop(1, 2);
  // For this rotation and scale the determinant is k squared up to rounding, so a span of 0, or a
  // k so small that its square vanishes, is refused here before the division.
  const float d = m00 * m11 - m01 * m10;
  if (!std::isfinite(d) || d == 0.0f) return false;
  inverse = {m11 / d, -m01 / d, -(m11 * m02 - m01 * m12) / d,
             -m10 / d, m00 / d, -(m00 * m12 - m10 * m02) / d};
  // Dividing by a tiny determinant can still overflow, hence a second check on the result. The
  // outputs may already be written when false is returned, so callers must go by the return value.
  for (const float v : inverse)
    if (!std::isfinite(v)) return false;
  return true;
}

FaceParsingDetector::FaceParsingDetector() : RefinerDetector(kModelId) {}

FaceParsingDetector::~FaceParsingDetector() {
  // The runners last first and the model copy; the base then drops the workers and the net.
  while (!m_vecRunners.empty()) m_vecRunners.pop_back();
  // Cleared after the runners because they were built from this buffer with copyModel off.
  m_modelData = DataBuffer();
}

int FaceParsingDetector::init(const OptionsInternal& options, const ModelRegistry& models) {
  // Once the base holds a network the format probe is skipped and the call goes straight to
  // initRefiner.
  if (!m_pNet) {
    const auto entry = models.find(m_nModelId);
    if (entry == models.end()) {
      logError("%s:%d can't not find model %d", "init", __LINE__, m_nModelId);
      logError("%s:%d null error", "init", __LINE__);
      return -1;
    }
    try {
      m_nModelFormat = ProbeModelFormat(entry->second);
    } catch (const std::exception& e) {
      logError("%s:%d %s", "init", __LINE__, e.what());
      return -1;
    }
    // Any format other than 0 leaves here, so the base network is not set up for it and later
    // calls must go by m_nModelFormat.
    if (m_nModelFormat != 0) {
      m_modelData = entry->second;
      m_nModelKind = entry->second.kind;
      return initRunners(options);
    }
  }

  return initRefiner(
      options, models, NetConfig{},
      [this](int32_t side) {
        m_nInputSize = side;
        const std::vector<int> shape = m_pNet->GetInputShape(kParsingInput);
        m_nInputChannels = shape.size() >= 2 ? shape[1] : 0;
      },
      [this] { return m_nInputSize > 0; },
      [this](int32_t i) -> std::unique_ptr<RefinerWorker> {
        // Workers are created as ParsingWorker on both paths; the static casts in detect and
        // parsingWorker depend on that.
        auto worker = std::make_unique<ParsingWorker>();
        worker->inputSize = m_nInputSize;
        worker->inputChannels = m_nInputChannels;
        bindWorker(*worker, i, 0, kParsingOutput);
        return worker;
      });
}

int FaceParsingDetector::initRunners(const OptionsInternal& options) {
  // A negative worker count is taken as 0, which creates no runners and reports no error.
  const int32_t count = std::max(options.workerCount, 0);
  try {
    for (int32_t i = 0; i < count; ++i)
      m_vecRunners.push_back(std::make_unique<NetModel>(m_modelData, RunnerOptions()));
    std::vector<int> shape;
    if (!m_vecRunners.empty()) shape = m_vecRunners.front()->GetInputShape(kParsingInput);
    // The shape is read as batch, channels, height, and the height serves as the side of the
    // square. Workers are built only once it is known, since they carry a copy of it.
    if (shape.size() >= 3 && shape[2] > 0) {
      m_nInputSize = shape[2];
      m_nInputChannels = shape[1];
      while (!m_vecWorkers.empty()) m_vecWorkers.pop_back();
      for (int32_t i = 0; i < count; ++i) {
        auto worker = std::make_unique<ParsingWorker>();
        worker->inputSize = m_nInputSize;
        worker->inputChannels = m_nInputChannels;
        m_vecWorkers.push_back(std::move(worker));
      }
    } else if (!m_vecRunners.empty()) {
      // The runner gives no input shape for a format it cannot run; binding an input makes
      // it say why.
      m_vecRunners.front()->SetInput(kParsingInput, nullptr);
      logError("%s:%d error", "init", __LINE__);
    }
  } catch (const std::exception& e) {
    logError("%s:%d %s", "init", __LINE__, e.what());
  }
  // Errors above are logged, not returned, and show up in this count. If the third of four runners
  // throws on a first init, two runners but no workers exist, so the usable count is 0.
  m_nUsableWorkers = std::min(m_vecWorkers.size(), m_vecRunners.size());
  return 0;
}

ParsingWorker* FaceParsingDetector::parsingWorker(int32_t& worker) const {
  // The index is a reference and is read again after this call, so the runner check and the caller
  // both use the value it holds then.
  RefinerWorker* record = workerFor(worker);
  if (record == nullptr) return nullptr;
  if (m_nModelFormat != 0 && static_cast<std::size_t>(worker) >= m_vecRunners.size())
    return nullptr;
  return static_cast<ParsingWorker*>(record);
}

void FaceParsingDetector::detect(const Image& image, FaceFeaturesInternal& features,
                                 const OptionsInternal& options) {
  FaceVector& faces = features.faces;
  runItems(options, faces.size(), [&](RefinerWorker& worker, int32_t w, std::size_t j) {
    if (m_nModelFormat != 0 && static_cast<std::size_t>(w) >= m_vecRunners.size()) return;
    parseFace(static_cast<ParsingWorker&>(worker), w, image, faces[j]);
  });
}

void FaceParsingDetector::detectFace(const Image& image, FaceInternal& face,
                                     const OptionsInternal& /*options*/) {
  int32_t index = 0;
  if (ParsingWorker* worker = parsingWorker(index)) parseFace(*worker, index, image, face);
}

void FaceParsingDetector::detectFaceOnWorker(const Image& image, FaceInternal& face,
                                             const OptionsInternal& /*options*/,
                                             int32_t worker) {
  if (ParsingWorker* record = parsingWorker(worker)) parseFace(*record, worker, image, face);
}

bool FaceParsingDetector::runRunner(ParsingWorker& worker, int32_t index, const Image& image,
                                    const SimilarityMatrix& crop) const {
  const int side = worker.inputSize;
  Tensor& input = worker.inputTensor;
  // Both counts are cleared so that a run that delivers nothing cannot pass off an earlier face's
  // scores as new; parseFace checks the output count.
  input.count = 0;
  worker.outputTensor().count = 0;
  if (image.empty() || side <= 0) {
    logError("%s:%d error", "runRunner", __LINE__);
    return false;
  }
  const Affine6f matrix = {crop(0, 0), crop(0, 1), crop(0, 2), crop(1, 0), crop(1, 1), crop(1, 2)};
  warpToFPFixed(image, input, BGR, side, side, matrix.data(), true);
  // Three planes are required: for a side of 256 that is 196608 values. The shape needs three
  // entries because its last three are read below.
  if (input.data == nullptr || input.count != 3 * side * side || input.shape.size() < 3) {
    logError("%s:%d error", "runRunner", __LINE__);
    return false;
  }
  const std::size_t n = input.shape.size();
  const float scale[3] = {kUnitScale, kUnitScale, kUnitScale};
  normalizePlanes(input.data, input.shape[n - 3], input.shape[n - 2], input.shape[n - 1], nullptr,
                  scale);
  try {
    // The index is not checked here; detect and parsingWorker have already compared it with the
    // runner list.
    NetModel& runner = *m_vecRunners[static_cast<std::size_t>(index)];
    runner.SetInput(kParsingInput, &input);
    runner.SetOutputCallback(kParsingOutput, &worker.outputTensor());
    runner.Release();
  } catch (const std::exception& e) {
    logError("%s:%d %s", "runRunner", __LINE__, e.what());
    return false;
  }
  return true;
}

void FaceParsingDetector::parseFace(ParsingWorker& worker, int32_t index, const Image& image,
                                    FaceInternal& face) const {
  Box4f box = face.faceBox();
  const PointMatrix& landmarks = face.landmarks;
  // Landmarks take precedence over the face box, which serves only when there are none with both
  // coordinates.
  if (landmarks.rows() >= 1 && landmarks.cols() >= 2)
    box = ExtendLandmarkBox(landmarks.topRows(std::min<Eigen::Index>(kBoxRows, landmarks.rows())),
                            face.rollRadian());

  const int32_t side = worker.inputSize;
  SimilarityMatrix crop;
  Affine6f inverse;
  const float s = static_cast<float>(side);
  // The default margin of 0.2 leaves 0.8 of the side for the box: 204.8 of 256 pixels along its
  // longer edge.
  if (!ParsingCrop(box, face.rollRadian(), side, s - worker.cropMargin * s, crop, inverse)) {
    // Nothing to crop: the face keeps the maps it had.
    logError("%s:%d error", "parseFace", __LINE__);
    return;
  }

  const bool ran = m_nModelFormat == 0 ? runCrop(worker, image, crop, index, 0, true)
                                       : runRunner(worker, index, image, crop);
  // A failed run leaves the face's earlier record in place. From here on the record is replaced,
  // even when the maps turn out empty.
  if (!ran) return;

  auto result = std::make_shared<FaceParsingRecord>();
  result->matrix = inverse;
  result->width = image.width;
  result->height = image.height;

  const Tensor& scores = worker.outputTensor();
  const int64_t plane = static_cast<int64_t>(side) * side;
  if (scores.data == nullptr || scores.count < kParsingClasses * plane) {
    // An output too short for seven planes gives no maps rather than reads past its end.
    logError("%s:%d error", "parseFace", __LINE__);
  } else {
    result->images.reserve(kParsingClasses);
    for (int32_t i = 0; i < kParsingClasses; ++i) {
      Image map(side, side, GRAY, image.orientation);
      if (map.empty()) {
        logError("%s:%d error", "parseFace", __LINE__);
        // Maps are all or none, because a partial list would no longer hold one image for each
        // class.
        result->images.clear();
        break;
      }
      const float* values = scores.data + i * plane;
      for (int y = 0; y < side; ++y) {
        // Map rows are addressed through stride0, which may exceed the width, while the score
        // planes are tightly packed.
        uint8_t* row = map.plane0 + static_cast<int64_t>(y) * map.stride0;
        const float* v = values + static_cast<int64_t>(y) * side;
        for (int x = 0; x < side; ++x) row[x] = ParsingByte(v[x]);
      }
      result->images.push_back(std::move(map));
    }
  }
  face.faceParsing = std::move(result);
}

}  // namespace LVAI
