#include "face/detectors/attribute/FaceIdentityDetector.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/LandmarkSelection.h"
#include "core/LvaiError.h"
#include "face/detectors/attribute/AlignedAttributeDetector.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/image/ImageOps.h"

namespace LVAI {

namespace {

// Eye centres, nose tip and mouth corners of the 142-point layout.
constexpr std::array<int32_t, 5> kKeyRows = {26, 44, 57, 73, 83};

// The same points in a 130-point set: the rows the 130 -> 142 conversion copies them from.
int32_t Row130(int32_t row) {
  return GetLandmarkConversions().m_convFace.m_vecSourceIndex[static_cast<std::size_t>(row)];
}

}  // namespace

const PointMatrix& identityAlignTemplate() {
  static const PointMatrix points = [] {
    PointMatrix t(5, 2);
    t << 38.2946f, 51.6963f,  //
        73.5318f, 51.5014f,   //
        56.0252f, 71.7366f,   //
        41.5493f, 92.3655f,   //
        70.7299f, 92.2041f;
    return t;
  }();
  return points;
}

bool identityKeyPoints(const PointMatrix& landmarks, bool allow130, bool allowFull,
                       PointMatrix& points) {
  const Eigen::Index n = landmarks.cols() >= 2 ? landmarks.rows() : 0;
  points.resize(5, 2);
  if (n == 17) {
    points.row(0) = (landmarks.row(9).leftCols(2) + landmarks.row(10).leftCols(2)) * 0.5f;
    points.row(1) = (landmarks.row(11).leftCols(2) + landmarks.row(12).leftCols(2)) * 0.5f;
    for (int k = 2; k < 5; ++k) points.row(k) = landmarks.row(12 + k).leftCols(2);
    return true;
  }
  const bool full = allowFull && n >= kFacePointCount;
  if (!full && !(allow130 && n == 130)) return false;
  for (int k = 0; k < 5; ++k) {
    const int32_t row = kKeyRows[static_cast<std::size_t>(k)];
    const int32_t r = full ? row : Row130(row);
    points.row(k) = landmarks.row(r).leftCols(2);
  }
  return true;
}

FaceIdentityDetector::FaceIdentityDetector() = default;

// The members go in reverse order: the templates, the session records, then the network.
FaceIdentityDetector::~FaceIdentityDetector() = default;

int FaceIdentityDetector::init(const OptionsInternal& options, const ModelRegistry& models) {
  if (!m_pNet) {
    const auto entry = models.find(kModelId);
    if (entry != models.end()) {
      m_pNet = Net::Create(entry->second, 1, NetConfig{});
    } else {
      logError("%s:%d can't not find model %d", "FUNCTION", __LINE__, kModelId);
    }
  }
  m_alignTemplate = identityAlignTemplate();
  if (!m_pNet) {
    logError("%s:%d null error", "FUNCTION", __LINE__);
    return -1;
  }

  // Session 0 is the one the detection runs; a count below 1 still needs it.
  const int32_t count = std::max<int32_t>(1, options.workerCount);
  m_pNet->addSessions(count, NetConfig{});
  m_vecSessions.resize(static_cast<std::size_t>(count));

  const std::vector<int> shape = m_pNet->inputShape(kInputId);
  const std::size_t rank = shape.size();
  if (rank < 3 || shape[rank - 3] <= 0 || shape[rank - 2] <= 0 || shape[rank - 1] <= 0) {
    logError("input %s not found", tensorName(kInputId).c_str());
    m_vecSessions.clear();  // nothing to bind: detection does nothing
    return -1;
  }
  const int32_t channels = shape[rank - 3];
  const int32_t height = shape[rank - 2];
  const int32_t width = shape[rank - 1];
  m_nCropSize = 2 * std::max(height, width);
  m_cropTemplate = fitShapeToCanvas(referenceFaceShape(), m_nCropSize, m_nCropSize, 0.2142857f,
                                    0.2142857f, 0.2142857f, 0.2142857f);

  for (std::size_t i = 0; i < m_vecSessions.size(); ++i) {
    IdentitySession& s = m_vecSessions[i];
    s.width = width;
    s.height = height;
    s.channels = channels;
    s.cropSize = m_nCropSize;
    s.alignTemplate = &m_alignTemplate;
    s.cropTemplate = &m_cropTemplate;
    s.input = m_pNet->inputTensor(kInputId, static_cast<int>(i), 0);
    s.output = m_pNet->outputTensor(kOutputId, static_cast<int>(i), 0);
    s.inputs = {{s.input, &s.inputTensor}};
    s.outputs = {{s.output, &s.outputTensor}};
  }
  return 0;
}

void FaceIdentityDetector::detect(const Image& image, FaceFeaturesInternal& features,
                                  const OptionsInternal& options) {
  for (FaceInternal& face : features.faces) detectFace(image, face, options);
}

bool FaceIdentityDetector::cropTransform(const PointMatrix& landmarks,
                                         SimilarityMatrix& transform) const {
  // The template has the reference shape's 142 rows; a smaller face set is paired with the
  // template rows of its own layout.
  PointMatrix destination;
  if (landmarks.rows() == 17) {
    destination = selectLandmarks(m_cropTemplate, kLandmarkIndex17);
  } else if (landmarks.rows() == 130) {
    destination = rowsOf130PointLayout(m_cropTemplate);
  } else {
    destination = m_cropTemplate;
  }
  bool ok = false;
  transform = estimateSimilarityTransform(landmarks, destination, ok);
  return ok && transform.allFinite();
}

void FaceIdentityDetector::detectFace(const Image& image, FaceInternal& face,
                                      const OptionsInternal& options) {
  PointMatrix keyPoints;
  if (!identityKeyPoints(face.landmarks, true, false, keyPoints)) {
    logError("error pipline");
    return;
  }
  if (!m_pNet || m_vecSessions.empty() || image.empty()) return;
  const SimilarityMatrix alignment = estimateSimilarityTransform(keyPoints, m_alignTemplate);
  if (!alignment.allFinite()) {
    logError("%s:%d error", "detectFace", __LINE__);
    return;
  }
  SimilarityMatrix crop;
  const bool withCrop = options.identityCropEnabled && m_cropTemplate.rows() > 0 &&
                        cropTransform(face.landmarks, crop);

  IdentitySession& s = m_vecSessions[0];
  const Affine6f matrix = toAffine6f(alignment);
  warpToTensor(image, BGR, s.width, s.height, matrix.data(), &s.inputTensor);
  const int64_t plane = static_cast<int64_t>(s.width) * s.height;
  if (s.inputTensor.data == nullptr || s.inputTensor.count != 3 * plane ||
      s.inputTensor.end - s.inputTensor.data < 3 * plane) {
    logError("%s:%d error", "detectFace", __LINE__);
    return;
  }
  if (s.input == nullptr || s.input->elementSize() != s.inputTensor.count) {
    logError("input %s size mismatch", tensorName(kInputId).c_str());
    return;
  }
  const float mean[3] = {127.5f, 127.5f, 127.5f};
  const float scale[3] = {0.0078125f, 0.0078125f, 0.0078125f};
  normalizeTensor(s.inputTensor.data, 3, s.height, s.width, mean, scale);
  // A run that delivers nothing must not hand on the last face's embedding.
  s.outputTensor.count = 0;
  m_pNet->runBound(s.inputs, s.outputs, 0, 0);

  if (!face.identity) return;
  IdentityRecord& record = *face.identity;
  const Tensor& out = s.outputTensor;
  if (out.data != nullptr && out.count > 0 && out.end - out.data >= out.count) {
    record.embedding.resize(out.count);
    std::memcpy(record.embedding.data(), out.data,
                static_cast<std::size_t>(out.count) * sizeof(float));
    record.embeddingValid = 1;
  }
  if (withCrop) {
    const Affine6f cropMatrix = toAffine6f(crop);
    const Image faceCrop = warpImage(image, m_nCropSize, m_nCropSize, cropMatrix.data());
    if (!faceCrop.empty()) record.faceCrop = faceCrop;
  }
}

}  // namespace LVAI
