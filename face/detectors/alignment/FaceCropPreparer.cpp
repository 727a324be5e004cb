/*
 * Cuts square crops of faces out of the frame and records how to get back from each crop. init
 * fits the mean face into a square of the network's input side; without a usable side the crop
 * methods return at once. A crop starts as a frame-to-crop transform, fitted from the landmarks
 * or, failing that, from the face box, and cropFace samples through it. detectAt then blanks
 * neighbouring faces with the transform as cropFace left it, so the sampling has to come first.
 */
#include "face/detectors/alignment/FaceCropPreparer.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>

#include "core/LandmarkSelection.h"
#include "core/LvaiError.h"
#include "face/detectors/FaceLoop.h"
#include "face/detectors/NetDetector.h"
#include "face/geometry/BoxTransforms.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/geometry/LandmarkGeometry.h"
#include "face/geometry/Occluders.h"
#include "face/image/ImageOps.h"

namespace LVAI {

namespace {

constexpr float kReferenceMargin = 0.21428573f;
constexpr float kWideReferenceMargin = 0.61111116f;

// The box crop of the face, its NaN roll read as 0; false for a box without finite, positive
// extent.
bool BoxTransform(const FaceInternal& face, int32_t side, const std::array<float, 4>& margins,
                  SimilarityMatrix& transform) {
  const Box4f& box = face.faceBox();
  if (!std::isfinite(box[0]) || !std::isfinite(box[1]) || !std::isfinite(box[2]) ||
      !std::isfinite(box[3]) || box[2] <= 0.0f || box[3] <= 0.0f)
    return false;
  const float roll = std::isnan(face.rollRadian()) ? 0.0f : face.rollRadian();
  const std::array<float, 4>& m = margins;
  transform = fromAffine6f(
      BoxToCropAffine(side, side, box[0], box[1], box[2], box[3], roll, m[0], m[1], m[2], m[3]));
  // The output may already be overwritten when this is false, so a caller has to drop it, as
  // detectFace and detectAt do by returning.
  return transform.allFinite();
}

bool KeepsFormat(int format) {
  return format == GRAY || format == RGBA || format == BGRA || format == BGR || format == RGB;
}

int ChannelCount(int format) {
  switch (format) {
    case GRAY: return 1;
    case BGR:
    case RGB: return 3;
    case RGBA:
    case BGRA: return 4;
    default: return 0;
  }
}

}  // namespace

// A return of 0 does not promise that crops will be made. Paths that stop early return 0 as well,
// and the crop methods look at m_nInputSize and the row count of m_referenceShape to decide
// whether to work.
int FaceCropPreparer::init(const OptionsInternal& options, const ModelRegistry& models) {
  m_vecWorkers.clear();
  m_nConcurrency = 0;
  if (!createNet(models)) return -1;
  const NetConfig config = sessionConfig(options);

  if (m_pNet->GetContextCount(-1) != 0) {
    m_pNet.reset();
    return 0;
  }
  // A network that could not be read has no contexts to make.
  if (m_pNet->hasInterpreter()) m_pNet->CreateContexts(1, config);
  if (m_pNet->GetContextCount(-1) == 0) {
    logError("%s:%d error", "init", __LINE__);
    return 0;
  }
  const std::vector<int> shape = m_pNet->GetInputShape(kAlignInput);
  if (shape.size() < 3 || shape[2] <= 0) return 0;
  m_nInputSize = shape[2];
  const float m = (m_nModelId == 36 || m_nModelId == 37) ? kWideReferenceMargin : kReferenceMargin;
  m_referenceShape = PointsToCrop(MeanFace142(), m_nInputSize, m_nInputSize, m, m, m, m);
  m_pNet.reset();
  return 0;
}

void FaceCropPreparer::detect(const Image& image, FaceFeaturesInternal& features,
                              const OptionsInternal& options) {
  // Without an input size (or a frame) there is nothing to crop: the faces stay as they are.
  if (image.empty() || m_nInputSize <= 0 || m_referenceShape.rows() != kFacePointCount) return;
  FaceVector& faces = features.faces;
  const auto run = [&](int32_t i) {
    if ((faces[static_cast<std::size_t>(i)].processFlags() & 1) != 0)
      detectAt(image, features, static_cast<std::size_t>(i), options);
  };
  // Each face writes only its own record; all of them read the others' points.
  if (options.workerCount != 1 && options.threadPool != nullptr && faces.size() >= 2) {
    ThreadPool::RunParallel(options.threadPool, run, static_cast<int32_t>(faces.size()), 0);
  } else {
    for (std::size_t i = 0; i < faces.size(); ++i) run(static_cast<int32_t>(i));
  }
  // Waits until the loop is over, because the loop addresses faces by index and draws neighbours
  // from the same list.
  RemoveDuplicateFaces(features, options.faceOverlapThreshold);
}

bool FaceCropPreparer::cropFace(const Image& image, FaceInternal& face,
                                SimilarityMatrix& transform) const {
  // Taken before the half-pixel shift below, so alignedCropAffine holds the inverse of the plain
  // transform while the sampling matrix carries the shift.
  const SimilarityMatrix inverse = InvertAffine(transform);
  if (!inverse.allFinite()) return false;
  // Sample at pixel centres.
  transform(0, 2) += 0.5f * (transform(0, 0) + transform(0, 1)) - 0.5f;
  // With scale 0.5, no rotation and an offset of 10, the new offset is 10 + 0.25 - 0.5 = 9.75: the
  // centre of frame pixel 0, at 0.5, lands at 10.25, which is index 9.75. The caller's matrix is
  // changed in place.
  transform(1, 2) += 0.5f * (transform(1, 0) + transform(1, 1)) - 0.5f;
  const Affine6f matrix = toAffine6f(transform);
  // A fresh image: the previous crop may still be shared by copies of the record.
  Image crop;
  warpAffineFixed(image, crop, m_nInputSize, m_nInputSize, matrix.data(), true);
  if (crop.empty()) return false;
  // Both fields are written only after the warp gave pixels, so a failure here leaves the former
  // crop and its matrix as a matching pair.
  face.alignedCropAffine() = toAffine6f(inverse);
  face.alignedCrop() = crop;
  return true;
}

void FaceCropPreparer::detectFace(const Image& image, FaceInternal& face,
                                  const OptionsInternal& options) {
  if (image.empty() || m_nInputSize <= 0 || m_referenceShape.rows() != kFacePointCount) return;
  const PointMatrix& points = face.landmarks;
  // A matrix without exactly two columns counts as having no points, which leads to the box crop.
  const Eigen::Index n = points.cols() == 2 ? points.rows() : 0;
  SimilarityMatrix transform;
  bool fromPoints = true;
  if (n > kFacePointCount) {
    transform = EstimateSimilarity(points.topRows(kFacePointCount), m_referenceShape);
  } else if (n == kFacePointCount) {
    transform = EstimateSimilarity(points, m_referenceShape);
  } else if (n == 17) {
    transform = EstimateSimilarity(points, selectLandmarks(m_referenceShape, kLandmarkIndex17));
  } else {
    fromPoints = false;
  }
  // The box is used when the point count has no fit above and also when a fit came out non-finite.
  if (!(fromPoints && transform.allFinite()) &&
      !BoxTransform(face, m_nInputSize, options.cropMargins, transform))
    return;
  cropFace(image, face, transform);
}

void FaceCropPreparer::detectAt(const Image& image, FaceFeaturesInternal& features,
                                std::size_t index, const OptionsInternal& options) {
  if (image.empty() || m_nInputSize <= 0 || m_referenceShape.rows() != kFacePointCount ||
      index >= features.faces.size())
    return;
  FaceInternal& face = features.faces[index];
  const PointMatrix& points = face.landmarks;
  const Eigen::Index n = points.cols() == 2 ? points.rows() : 0;
  SimilarityMatrix transform;
  bool fromPoints = true;
  if (n == 17) {
    transform = EstimateSimilarity(points, selectLandmarks(m_referenceShape, kLandmarkIndex17));
  } else if (n == 118) {
    // A 118-point set is matched with the first 118 rows of the mean face. This case exists only
    // here; detectFace sends such a set to the box.
    transform = EstimateSimilarity(points, m_referenceShape.topRows(118));
  } else if (n == kFacePointCount) {
    transform = EstimateSimilarity(points, m_referenceShape);
  } else {
    fromPoints = false;
  }
  if (!(fromPoints && transform.allFinite()) &&
      !BoxTransform(face, m_nInputSize, options.cropMargins, transform))
    return;
  if (!cropFace(image, face, transform)) return;

  Image& crop = face.alignedCrop();
  if (!KeepsFormat(crop.format)) {
    Image converted;
    if (cvtColor(crop, converted, BGR) != 0 || converted.empty()) {
      // A failed conversion drops the pixels, so no crop without blanking stays in the record.
      crop.release();
      return;
    }
    crop = converted;
  }

  // transform now carries the pixel-centre correction, as the crop was sampled.
  PolygonList polygons =
      BuildOccluderPolygons(features.faces, index, transform, m_nInputSize);
  PolygonList filled;
  for (Polygon& p : polygons)
    if (!p.empty()) filled.push_back(std::move(p));
  if (filled.empty()) return;
  const int channels = ChannelCount(crop.format);
  // Wraps the crop's own memory with its row stride, without a copy, so the fill below lands in
  // the face record.
  cv::Mat pixels(crop.height, crop.width, CV_8UC(channels), crop.plane0,
                 static_cast<std::size_t>(crop.stride0));
  cv::fillPoly(pixels, filled, cv::Scalar::all(0), cv::LINE_8, 0, cv::Point());
}

}  // namespace LVAI
