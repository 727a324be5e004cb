#include "face/detectors/attribute/FrEncoder.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/imgproc.hpp>

#include "core/LvaiError.h"
#include "face/detectors/attribute/FaceIdentityDetector.h"
#include "face/geometry/Occluders.h"
#include "face/image/ImageOps.h"

namespace LVAI {

FrEncoder::FrEncoder() : m_cropSize{112, 112}, m_alignTemplate(identityAlignTemplate()) {}

FrEncoder::~FrEncoder() = default;

int FrEncoder::init(const OptionsInternal&, const ModelRegistry&) { return 0; }

void FrEncoder::detect(const Image& image, FaceFeaturesInternal& features,
                       const OptionsInternal& options) {
  for (std::size_t i = 0; i < features.faces.size(); ++i) detectAt(image, features, i, options);
}

bool FrEncoder::cropFace(const Image& image, const FaceInternal& face, Image& crop,
                         SimilarityMatrix& alignment) const {
  PointMatrix keyPoints;
  if (!identityKeyPoints(face.landmarks, false, true, keyPoints)) {
    logError("error pipline");
    return false;
  }
  if (!face.identity || image.empty()) return false;
  alignment = estimateSimilarityTransform(keyPoints, m_alignTemplate);
  if (!alignment.allFinite()) {
    logError("%s:%d error", "cropFace", __LINE__);
    return false;
  }
  const float matrix[6] = {alignment(0, 0), alignment(0, 1), alignment(0, 2),
                           alignment(1, 0), alignment(1, 1), alignment(1, 2)};
  // A new image: copies of the record share the previous crop's pixels.
  crop = warpImage(image, m_cropSize[0], m_cropSize[1], matrix);
  if (crop.empty()) {
    logError("%s:%d error", "cropFace", __LINE__);
    return false;
  }
  return true;
}

void FrEncoder::detectFace(const Image& image, FaceInternal& face, const OptionsInternal&) {
  Image crop;
  SimilarityMatrix alignment;
  if (cropFace(image, face, crop, alignment)) face.identity->faceCrop = crop;
}

void FrEncoder::detectAt(const Image& image, FaceFeaturesInternal& features, std::size_t index,
                         const OptionsInternal& options) {
  if (index >= features.faces.size()) {
    detect(image, features, options);
    return;
  }
  FaceInternal& face = features.faces[index];
  Image crop;
  SimilarityMatrix alignment;
  if (!cropFace(image, face, crop, alignment)) return;

  int channels = 3;
  switch (crop.format) {
    case GRAY: channels = 1; break;
    case RGBA:
    case BGRA: channels = 4; break;
    case BGR:
    case RGB: break;
    default: {
      Image converted = convertImage(crop, BGR);
      if (converted.empty() || converted.format != BGR) {
        logError("%s:%d error", "detectAt", __LINE__);
        return;
      }
      crop = converted;
    }
  }
  PolygonList polygons = occlusionPolygons(features, index, alignment, m_cropSize[0]);
  PolygonList filled;
  for (Polygon& p : polygons)
    if (!p.empty()) filled.push_back(std::move(p));
  if (!filled.empty()) {
    cv::Mat pixels(crop.height, crop.width, CV_8UC(channels), crop.plane0,
                   static_cast<std::size_t>(crop.stride0));
    cv::fillPoly(pixels, filled, cv::Scalar::all(0), cv::LINE_8, 0, cv::Point());
  }
  face.identity->faceCrop = crop;
}

}  // namespace LVAI
