#pragma once
// The sample photos for the tests on the real networks: a photo with dlib's reference of it,
// the photo rolled about the reference box with the reference moved along, a scene that
// scales, rolls or mirrors it, the photo as an image of the library, a face that starts from
// the reference box, and the model cache's network files. The including target defines
// LV_SAMPLE_DIR.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "core/LvaiImage.h"
#include "face/detectors/alignment/alignment_reference.h"
#include "face/detectors/landmark/CropLandmarkDetector.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/geometry/LandmarkGeometry.h"
#include "face/geometry/SimilarityTransform.h"
#include "face/net/ModelRegistry.h"
#include "face/options/OptionsInternal.h"

namespace lvtest::photo {

// The reference's name of a photo file: the name without its extension.
inline std::string Stem(const std::string& file) { return file.substr(0, file.find('.')); }

// The sample photo `file` read in colour; empty when it is missing.
inline cv::Mat Read(const std::string& file) {
  return cv::imread(std::string(LV_SAMPLE_DIR) + "/" + file, cv::IMREAD_COLOR);
}

// The photo and dlib's reference of it; false when either is missing.
inline bool Load(const std::string& file, cv::Mat& bgr, lvtest::alignment::Reference& ref) {
  if (!lvtest::alignment::LoadReference(Stem(file), ref)) return false;
  bgr = Read(file);
  return !bgr.empty();
}

// Rolls the photo by `degrees` about the centre of the reference box (border pixels
// repeated) and moves the reference points with it; the box stays.
inline void Roll(cv::Mat& bgr, lvtest::alignment::Reference& ref, double degrees) {
  const cv::Point2f centre(float(ref.box.x + 0.5 * ref.box.width),
                           float(ref.box.y + 0.5 * ref.box.height));
  const cv::Mat m = cv::getRotationMatrix2D(centre, degrees, 1.0);
  cv::warpAffine(bgr, bgr, m, bgr.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  for (auto& p : ref.points)
    p = cv::Point2d(m.at<double>(0, 0) * p.x + m.at<double>(0, 1) * p.y + m.at<double>(0, 2),
                    m.at<double>(1, 0) * p.x + m.at<double>(1, 1) * p.y + m.at<double>(1, 2));
}

// A photo as a case runs it: scaled, then rolled about the box centre, or mirrored; the
// reference moved with it, and the roll a tracker would hand over.
struct Scene {
  cv::Mat bgr;
  lvtest::alignment::Reference ref;
  float roll = 0.0f;
};

inline bool MakeScene(const std::string& photo, double scale, double rollDegrees, bool mirror, Scene& s) {
  cv::Mat bgr;
  if (!Load(photo, bgr, s.ref)) return false;
  if (scale != 1.0) {
    cv::resize(bgr, bgr, cv::Size(), scale, scale, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
    // Pixel centres: x' + 0.5 = scale (x + 0.5).
    auto move = [&](double v) { return scale * (v + 0.5) - 0.5; };
    for (auto& p : s.ref.points) p = cv::Point2d(move(p.x), move(p.y));
    s.ref.box = cv::Rect2d(move(s.ref.box.x), move(s.ref.box.y), scale * s.ref.box.width,
                           scale * s.ref.box.height);
  }
  if (rollDegrees != 0.0) {
    Roll(bgr, s.ref, rollDegrees);
    // The roll a tracker would hand over: from the eyes, image-left eye first.
    cv::Point2d e0(0, 0), e1(0, 0);
    for (int k = 36; k < 42; ++k) e0 += s.ref.points[size_t(k)] / 6.0;
    for (int k = 42; k < 48; ++k) e1 += s.ref.points[size_t(k)] / 6.0;
    s.roll = float(std::atan2(e1.y - e0.y, e1.x - e0.x));
  }
  if (mirror) {
    cv::flip(bgr, bgr, 1);
    const double w = bgr.cols;
    s.ref.box.x = w - s.ref.box.x - s.ref.box.width;
    for (auto& p : s.ref.points) p.x = w - 1.0 - p.x;
  }
  s.bgr = bgr;
  return true;
}

// The BGR photo as an image in BGR, RGBA or NV21 (luma, then V and U interleaved).
inline LVAI::Image ToImage(const cv::Mat& bgr, int format = LVAI::BGR) {
  LVAI::Image image(bgr.cols, bgr.rows, format, 1);
  if (format == LVAI::BGR || format == LVAI::RGBA) {
    cv::Mat px = bgr;
    if (format == LVAI::RGBA) cv::cvtColor(bgr, px, cv::COLOR_BGR2RGBA);
    const size_t row = static_cast<size_t>(px.cols) * px.elemSize();
    for (int y = 0; y < px.rows; ++y)
      std::memcpy(image.plane0 + static_cast<int64_t>(y) * image.stride0, px.ptr(y), row);
    return image;
  }
  cv::Mat yuv;
  cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV_I420);
  const int w = bgr.cols, h = bgr.rows;
  for (int y = 0; y < h; ++y)
    std::memcpy(image.plane0 + static_cast<int64_t>(y) * image.stride0, yuv.ptr(y), size_t(w));
  const uint8_t* u = yuv.ptr(h);
  const uint8_t* v = u + (w / 2) * (h / 2);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      uint8_t* p = image.plane1 + static_cast<int64_t>(y) * image.stride1 + 2 * x;
      p[0] = v[y * (w / 2) + x];
      p[1] = u[y * (w / 2) + x];
    }
  return image;
}

// A face that starts from `box`: no roll, process flags 1.
inline LVAI::FaceInternal FaceOfBox(const cv::Rect2d& box) {
  LVAI::FaceInternal face;
  face.faceBox() = {float(box.x), float(box.y), float(box.width), float(box.height)};
  face.rollRadian() = 0.0f;
  face.processFlags() = 1;
  return face;
}

// A face that starts from the 142-point reference shape fitted (by similarity) to dlib's
// points on the rows both layouts name, as the tracker's alignment starts from the points
// it had.
inline LVAI::FaceInternal FaceOfFittedShape(const std::vector<cv::Point2d>& dlib) {
  const size_t n = std::size(lvtest::alignment::kShared);
  LVAI::PointMatrix from(Eigen::Index(n), 2), to(Eigen::Index(n), 2);
  const LVAI::PointMatrix& mean = LVAI::MeanFace142();
  for (size_t k = 0; k < n; ++k) {
    const auto [row, index] = lvtest::alignment::kShared[k];
    const cv::Point2d& p = dlib[size_t(index)];
    from.row(Eigen::Index(k)) = mean.row(row);
    to(Eigen::Index(k), 0) = float(p.x);
    to(Eigen::Index(k), 1) = float(p.y);
  }
  LVAI::FaceInternal face;
  face.landmarks = LVAI::TransformPoints(mean, LVAI::EstimateSimilarity(from, to));
  face.rollRadian() = 0.0f;
  face.processFlags() = 1;
  return face;
}

// The face as the tracker starts it from dlib's box: the 17 points of the crop key-point
// network (model 17, registered in `models`) at the margins it was made for. False without
// them.
inline bool FaceOfKeyPoints(const LVAI::Image& image, const cv::Rect2d& box,
                            const LVAI::ModelRegistry& models, const LVAI::OptionsInternal& options,
                            LVAI::FaceInternal& face) {
  LVAI::OptionsInternal keyOptions = options;
  keyOptions.cropMargins = {3.0f / 34.0f, 3.0f / 34.0f, 3.0f / 34.0f, 3.0f / 34.0f};
  LVAI::CropLandmarkDetector keyPoints;
  if (keyPoints.init(keyOptions, models) != 0 || keyPoints.modelId() != 17) return false;
  face = FaceOfBox(box);
  keyPoints.detectFace(image, face, keyOptions);
  return face.landmarks.rows() == 17;
}

// The model cache's file of network `id`; relative to nothing when LV_MODEL_MANIFEST is unset.
inline std::string ModelPath(int id) {
  return lvtest::alignment::CacheDir() + "/resources/model/" + std::to_string(id);
}

// A registry of the model cache's files of networks `ids`, each one's registration checked.
inline LVAI::ModelRegistry CacheRegistry(const std::vector<int>& ids) {
  LVAI::ModelRegistry registry;
  for (int id : ids) {
    const std::string path = ModelPath(id);
    EXPECT_EQ(registry.appendFilePath(id, path.c_str(), path.size()), 0) << path;
  }
  return registry;
}

// Intersection over union of two boxes; 0 when both are empty.
inline double IoU(const cv::Rect2d& a, const cv::Rect2d& b) {
  const double inter = (a & b).area();
  const double uni = a.area() + b.area() - inter;
  return uni > 0.0 ? inter / uni : 0.0;
}

// Each photo with one face, and the smallest-face ratio that face needs.
struct FacePhoto {
  const char* name;
  float minFaceRatio;
};
inline constexpr FacePhoto kFacePhotos[] = {
    {"grace_hopper_512x512.jpg", 0.2f}, {"astronaut.png", 0.1f}, {"messi5.jpg", 0.05f}};

}  // namespace lvtest::photo
