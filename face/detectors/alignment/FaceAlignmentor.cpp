/*
 * Refines face landmarks with an alignment network, one inference context per worker record. At
 * init the network's input side is read from a first context, the mean face is scaled to that
 * side, and the worker records are bound to the engine's tensors. For each face a frame-to-crop
 * similarity is estimated, the frame is warped through it, the network runs, and the outputs
 * return through the inverse. Detection calls rely on a finished init and return early when it
 * left no workers.
 */
#include "face/detectors/alignment/FaceAlignmentor.h"

#include <algorithm>
#include <cmath>

#include "core/LandmarkSelection.h"
#include "core/LvaiError.h"
#include "face/detectors/FaceLoop.h"
#include "face/detectors/NetDetector.h"
#include "face/geometry/BoxTransforms.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/geometry/LandmarkGeometry.h"
#include "face/image/ImageOps.h"
#include "face/image/PackedInput.h"

namespace LVAI {

namespace {

// Margins of the mean face in the crop; the wide-crop models see the face at a third of
// their side and are cropped from the box with half its size on every side.
constexpr float kReferenceMargin = 0.21428573f;
constexpr float kWideReferenceMargin = 0.61111116f;
constexpr float kWideCropMargin = 0.5f;

// The values the decode reads from each output.
constexpr int kLandmarkValues = 2 * kFacePointCount;
// The confidence is the second value, so an output with a single score is too short.
constexpr int kScoreValues = 2;
constexpr int kVisibilityValues = kFacePointCount;

bool IsWideModel(int32_t id) { return id == 36 || id == 37; }

bool AllFinite(const SimilarityMatrix& m) { return m.allFinite(); }

// A missing tensor counts as 0 elements and so fails the same size check as one that is too short.
// Only context 0 is looked at.
int OutputCount(const Net& net, uint32_t id) {
  const MNN::Tensor* t = net.GetOutput(id, 0, 0);
  return t != nullptr ? t->elementSize() : 0;
}

}  // namespace

FaceAlignmentor::FaceAlignmentor(int32_t modelId) : m_nModelId(modelId) {}

// The worker records hold tensor pointers obtained from the network, so they are released before
// it.
FaceAlignmentor::~FaceAlignmentor() {
  m_referenceShape.resize(0, 0);
  m_vecWorkers.clear();
  m_pNet.reset();
}

bool FaceAlignmentor::createNet(const ModelRegistry& models) {
  if (m_pNet) return true;
  // The search applies only to ids outside 33 to 37. Id 0 with models 35 and 37 registered becomes
  // 35, whereas id 36 with only 34 registered fails, since an acceptable id is never exchanged.
  // The chosen id is stored because the wide-crop choice, the override lookup and the faces'
  // accuracy type depend on it.
  if ((m_nModelId < 33 || m_nModelId > 37) && !models.empty()) {
    for (const int32_t id : {34, 33, 35, 36, 37}) {
      if (models.find(id) != models.end()) {
        m_nModelId = id;
        break;
      }
    }
  }
  const auto entry = models.find(m_nModelId);
  if (entry == models.end()) {
    logError("%s:%d can't not find model %d", "init", __LINE__, m_nModelId);
    logError("%s:%d null error", "init", __LINE__);
    return false;
  }
  m_pNet = Net::Create(entry->second, 0, NetConfig{});
  return true;
}

NetConfig FaceAlignmentor::sessionConfig(const OptionsInternal& options) const {
  NetConfig config;
  config.numThread = threadCount(options);
  const auto found = netOverrides(options).find(m_nModelId);
  const bool hasEntry = found != netOverrides(options).end();
  if (hasEntry) config.numThread = threadCount(found->second);
  // Without an override the general flag decides alone; with one, both flags must be set.
  if (options.lowPrecision && (!hasEntry || found->second.lowPrecision)) config.precisionMode = 2;
  return config;
}

int FaceAlignmentor::init(const OptionsInternal& options, const ModelRegistry& models) {
  if (!createNet(models)) return -1;
  const NetConfig config = sessionConfig(options);

  // A network that could not be read has no contexts to make: the error path.
  if (m_pNet->GetContextCount(-1) == 0) {
    // One context has to exist before the input shape can be read, and the mean face and the
    // worker tensors are sized from that shape.
    if (m_pNet->hasInterpreter()) m_pNet->CreateContexts(1, config);
    if (m_pNet->GetContextCount(-1) == 0) {
      logError("%s:%d error", "init", __LINE__);
      m_vecWorkers.clear();
      m_nConcurrency = 0;
      return 0;
    }
    const std::vector<int> shape = m_pNet->GetInputShape(kAlignInput);
    if (shape.size() >= 3 && shape[2] > 0) {
      // The third dimension serves as both width and height of the crop, so the network's input is
      // taken to be square. On a later init that finds contexts already present, this side and the
      // reference shape are kept.
      m_nInputSize = shape[2];
      const float m = IsWideModel(m_nModelId) ? kWideReferenceMargin : kReferenceMargin;
      m_referenceShape = PointsToCrop(MeanFace142(), m_nInputSize, m_nInputSize, m, m, m, m);
    }
  }

  // Outputs that hold fewer values than the decode reads would be read past their end.
  if (m_referenceShape.size() != 0 &&
      (m_pNet->GetInput(kAlignInput, 0, 0) == nullptr ||
       OutputCount(*m_pNet, kAlignLandmarks) < kLandmarkValues ||
       OutputCount(*m_pNet, kAlignScores) < kScoreValues ||
       (options.enableVisibility &&
        OutputCount(*m_pNet, kAlignVisibility) < kVisibilityValues))) {
    logError("%s:%d error", "init", __LINE__);
    m_vecWorkers.clear();
    m_nConcurrency = 0;
    return 0;
  }

  if (m_referenceShape.size() != 0) {
    const int32_t count = std::max(options.workerCount, 0);
    m_pNet->CreateContexts(count, config);
    m_vecWorkers.clear();
    const int32_t side = m_nInputSize;
    for (int32_t i = 0; i < count; ++i) {
      // The bindings below store the addresses of this record's own tensors. Each record is a
      // separate heap object, so those addresses stay valid while m_vecWorkers grows.
      auto worker = std::make_unique<AlignmentorWorker>();
      worker->modelId = m_nModelId;
      worker->inputSize = side;
      worker->referenceShape = &m_referenceShape;
      worker->cropMargins = IsWideModel(m_nModelId)
                                ? std::array<float, 4>{kWideCropMargin, kWideCropMargin,
                                                       kWideCropMargin, kWideCropMargin}
                                : options.cropMargins;
      worker->input = Tensor({3, side, side});
      MNN::Tensor* input = m_pNet->GetInput(kAlignInput, i, 0);
      worker->inputBindings.emplace_back(input, &worker->input);
      worker->backendTypes.push_back(m_pNet->GetBackendType(input, i, 0));
      worker->packedInput = worker->backendTypes.back() == 1;
      worker->outputBindings.emplace_back(m_pNet->GetOutput(kAlignLandmarks, i, 0),
                                          &worker->landmarks);
      worker->outputBindings.emplace_back(m_pNet->GetOutput(kAlignScores, i, 0),
                                          &worker->scores);
      // Visibility is bound only when it is asked for at init; the option passed with a later
      // frame can switch it off but cannot add the missing binding.
      if (options.enableVisibility)
        worker->outputBindings.emplace_back(m_pNet->GetOutput(kAlignVisibility, i, 0),
                                            &worker->visibility);
      m_vecWorkers.push_back(std::move(worker));
    }
  }

  // The smaller of the two counts, so that an index below it has both a worker record and a
  // context.
  m_nConcurrency = std::min(m_vecWorkers.size(), m_pNet->GetContextCount(-1));
  return 0;
}

// With one worker the faces run in order on instance 0; otherwise they are spread over the
// instances. Duplicates are merged last, since the new boxes come from the refined points and
// removal shifts the list's elements.
void FaceAlignmentor::detect(const Image& image, FaceFeaturesInternal& features,
                             const OptionsInternal& options) {
  if (m_vecWorkers.empty() || m_nConcurrency == 0 || options.workerCount <= 0 || image.empty())
    return;
  FaceVector& faces = features.faces;
  if (options.workerCount == 1) {
    for (FaceInternal& face : faces)
      if ((face.processFlags() & 1) != 0) detectFace(image, face, options);
  } else {
    refineOnInstances(faces, options,
                      [&](AlignmentorWorker& worker, int32_t w, FaceInternal& face) {
                        RefineFace(worker, w, image, face, options);
                      });
  }
  RemoveDuplicateFaces(features, options.faceOverlapThreshold);
}

void FaceAlignmentor::refineOnInstances(
    FaceVector& faces, const OptionsInternal& options,
    const std::function<void(AlignmentorWorker&, int32_t, FaceInternal&)>& refine) {
  const std::size_t instances = std::min(m_vecWorkers.size(), m_nConcurrency);
  if (instances == 0) return;
  const auto runInstance = [&](int32_t w) {
    // With 5 faces and 2 instances, instance 0 takes faces 0, 2 and 4 and instance 1 takes 1 and
    // 3. The stride is the instance count even when fewer instances are started.
    for (std::size_t i = static_cast<std::size_t>(w); i < faces.size(); i += instances)
      if ((faces[i].processFlags() & 1) != 0)
        refine(*m_vecWorkers[static_cast<std::size_t>(w)], w, faces[i]);
  };
  if (options.threadPool != nullptr && faces.size() >= 2) {
    // With 3 faces and 4 instances only 3 runs are started, as the fourth would find no face.
    const std::size_t count = std::min(faces.size(), instances);
    ThreadPool::RunParallel(options.threadPool, runInstance, static_cast<int32_t>(count),
                            static_cast<int32_t>(instances));
  } else {
    // Without a pool, or with a single face, the same distribution runs serially on the calling
    // thread.
    for (std::size_t w = 0; w < instances && w < faces.size(); ++w)
      runInstance(static_cast<int32_t>(w));
  }
}

// Works on instance 0 regardless of the face's process flags, which the list loops test before
// they get here. Calls share that instance's crop and tensors, so they must not overlap.
void FaceAlignmentor::detectFace(const Image& image, FaceInternal& face,
                                 const OptionsInternal& options) {
  if (m_vecWorkers.empty() || m_nConcurrency == 0) return;
  RefineFace(*m_vecWorkers[0], 0, image, face, options);
}

void FaceAlignmentor::detectFaceOnWorker(const Image& image, FaceInternal& face,
                                         const OptionsInternal& options, int32_t worker) {
  if (m_nConcurrency == 0) return;
  // A detector with a single instance accepts a higher worker index by mapping it to 0; with more
  // instances an index out of range is ignored.
  if (m_nConcurrency == 1 && worker > 0) worker = 0;
  if (worker < 0 || static_cast<std::size_t>(worker) >= m_nConcurrency) return;
  RefineFace(*m_vecWorkers[static_cast<std::size_t>(worker)], worker, image, face, options);
}

bool FaceAlignmentor::alignmentTransform(const AlignmentorWorker& worker, const FaceInternal& face,
                                         SimilarityMatrix& transform) const {
  const PointMatrix& reference = *worker.referenceShape;
  const PointMatrix& points = face.landmarks;
  // A matrix with fewer than two columns cannot hold points and is treated as having none, which
  // leads to the box.
  const Eigen::Index n = points.cols() >= 2 ? points.rows() : 0;
  bool fromPoints = true;
  if (n > kFacePointCount) {
    // Extra points beyond the first 142 rows do not take part in the fit.
    transform = EstimateSimilarity(points.topLeftCorner(kFacePointCount, 2), reference);
  } else if (n == kFacePointCount) {
    transform = EstimateSimilarity(points.leftCols(2), reference);
  } else if (n == 17) {
    // The mean face is first reduced to the 17-point layout, so that the same nine indices pick
    // matching points on both sides.
    const PointMatrix reference17 = selectLandmarks(reference, kLandmarkIndex17);
    transform = EstimateSimilarity(selectLandmarks(points, kLandmarkSubset9),
                                   selectLandmarks(reference17, kLandmarkSubset9));
  } else if (n == 118) {
    // The 118 points are matched with the first 118 rows of the mean face.
    transform = EstimateSimilarity(points.leftCols(2), reference.topRows(118));
  } else {
    fromPoints = false;
  }
  // Landmarks that give no finite similarity are no better than none: the box decides.
  if (fromPoints && AllFinite(transform)) return true;

  const Box4f& box = face.faceBox();
  if (!std::isfinite(box[0]) || !std::isfinite(box[1]) || !std::isfinite(box[2]) ||
      !std::isfinite(box[3]) || box[2] <= 0.0f || box[3] <= 0.0f)
    return false;
  // An unknown roll, stored as NaN, is treated as an upright face; otherwise it would make the
  // whole transform NaN.
  const float roll = std::isnan(face.rollRadian()) ? 0.0f : face.rollRadian();
  const int32_t side = worker.inputSize;
  const std::array<float, 4>& m = worker.cropMargins;
  transform = fromAffine6f(
      BoxToCropAffine(side, side, box[0], box[1], box[2], box[3], roll, m[0], m[1], m[2], m[3]));
  return AllFinite(transform);
}

void FaceAlignmentor::RefineFace(AlignmentorWorker& worker, int32_t index, const Image& image,
                                 FaceInternal& face, const OptionsInternal& options) {
  if (image.empty() || worker.referenceShape == nullptr || worker.inputSize <= 0) return;
  SimilarityMatrix transform;
  if (!alignmentTransform(worker, face, transform)) return;
  // Taken before the pixel-centre shift below, so the decoded points return through the plain
  // similarity. For a scale of 0.5 without rotation that shift adds 0.5 * 0.5 - 0.5 = -0.25 to
  // each offset.
  const SimilarityMatrix inverse = InvertAffine(transform);
  if (!AllFinite(inverse)) return;

  // Sample at pixel centres.
  transform(0, 2) += 0.5f * (transform(0, 0) + transform(0, 1)) - 0.5f;
  transform(1, 2) += 0.5f * (transform(1, 0) + transform(1, 1)) - 0.5f;
  const Affine6f matrix = toAffine6f(transform);
  const int side = worker.inputSize;

  // These two formats are warped into the worker's crop and converted straight into the engine's
  // input memory, which is why the run that skips the input copy follows. The worker's own input
  // tensor is not filled on this path.
  if (image.format == NV12 || image.format == NV21) {
    warpAffineFixed(image, worker.crop, side, side, matrix.data(), true);
    if (worker.crop.empty() || worker.crop.width != side || worker.crop.height != side) return;
    if (options.keepFaceCrop) {
      face.keptCropInverse() = toAffine6f(inverse);
      // The worker's crop is overwritten by its next face, so the record gets its own copy along
      // with the matching crop-to-frame transform.
      face.keptCrop() = worker.crop.clone();
    }
    MNN::Tensor* input = worker.inputBindings.empty() ? nullptr : worker.inputBindings[0].first;
    if (input == nullptr) return;
    // The conversion has to match the layout the engine's input was found to have at init: half
    // floats in blocks of 8 channels, or floats in blocks of 4.
    if (worker.packedInput)
      cvtToFp16Nc8hw8(worker.crop, input->host<half>(), nullptr);
    else
      cvtToFpNc4hw4(worker.crop, input->host<float>(), nullptr);
    m_pNet->ForwardWithoutCopy(worker.inputBindings, worker.outputBindings, index, 0);
  } else {
    // Both ways fill the worker's input tensor with BGR values. The separate crop is made only
    // when it has to be kept; otherwise warp and conversion happen in one call and the worker's
    // crop stays untouched.
    if (options.keepFaceCrop) {
      warpAffineFixed(image, worker.crop, side, side, matrix.data(), true);
      if (worker.crop.empty()) return;
      cvtToFp(worker.crop, worker.input, BGR);
      face.keptCropInverse() = toAffine6f(inverse);
      face.keptCrop() = worker.crop.clone();
    } else {
      warpToFPFixed(image, worker.input, BGR, side, side, matrix.data(), true);
    }
    // An input without exactly three planes of side * side values ends here, so the outputs still
    // held from an earlier face are not decoded into this one.
    if (worker.input.count != 3 * side * side) return;
    m_pNet->Forward(worker.inputBindings, worker.outputBindings, index, 0);
  }
  decodeFace(worker, inverse, face, options);
}

void FaceAlignmentor::decodeFace(const AlignmentorWorker& worker, const SimilarityMatrix& inverse,
                                 FaceInternal& face, const OptionsInternal& options) const {
  // A run that delivered too little leaves the face as it was.
  if (worker.landmarks.data == nullptr || worker.landmarks.count < kLandmarkValues ||
      worker.scores.data == nullptr || worker.scores.count < kScoreValues)
    return;
  // The network gives coordinates as fractions of the crop side. With a side of 112, an x of 0.5
  // becomes 56; an inverse with scale 2, no rotation and an x offset of 100 then puts it at 212 in
  // the frame.
  const float scale = static_cast<float>(worker.inputSize);
  PointMatrix& points = face.landmarks;
  if (points.rows() != kFacePointCount || points.cols() != 2) points.resize(kFacePointCount, 2);
  for (int k = 0; k < kFacePointCount; ++k) {
    const float x = scale * worker.landmarks.data[2 * k];
    const float y = scale * worker.landmarks.data[2 * k + 1];
    points(k, 0) = inverse(0, 0) * x + inverse(0, 1) * y + inverse(0, 2);
    points(k, 1) = inverse(1, 0) * x + inverse(1, 1) * y + inverse(1, 2);
  }

  const LandmarkConversion& conversion = GetLandmarkConversions().m_convFace;
  FloatVector& visibility = face.landmarkVisibility();
  if (options.enableVisibility && worker.visibility.data != nullptr &&
      worker.visibility.count > 0) {
    // Assigning from the map copies the values into the face, so they outlast the worker's next
    // run.
    visibility = Eigen::Map<const FloatVector>(worker.visibility.data, worker.visibility.count);
    conversion.FillValues(visibility);
  } else {
    // Clearing keeps values from an earlier pass from being paired with the new points.
    visibility.resize(0);
  }
  conversion.FillPoints(points);

  // Box and roll are computed after FillPoints, so they reflect the points as that call leaves
  // them. This new box is also what the duplicate merge compares, together with the confidence set
  // below.
  face.faceBox() = PointsBoundingBox(points);
  face.rollRadian() = ComputeRollFromEyes(points);
  face.confidence = worker.scores.data[1];
  face.landmarkAccuracyType() = worker.modelId;
}

}  // namespace LVAI
