/*
 * Paints detection results straight into the caller's frame: the cv::Mat objects are headers over
 * the frame's planes, so nothing is copied and the pixels change in place. The pixel format
 * decides the path. Four-channel frames get boxes, points and then the blended lip masks, while
 * NV12 and NV21 get boxes and points in the luma plane and again, at half scale, in the chroma
 * plane if there is one. Line thickness and point radius grow with the frame height.
 */
#include "face/impl/FaceDetectorDraw.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "Lucernova/LipsMask.h"

namespace Lucernova {

namespace {

constexpr int kRowsPerStep = 1080;
constexpr int kRestForExtraStep = 99;

// Box and points in one plane, coordinates divided by `scale` (2 for half-size chroma).
void DrawPlane(cv::Mat plane, FaceFeatures& faces, int scale, const cv::Scalar& boxColour,
               const cv::Scalar& pointColour, int pointSize) {
  const std::size_t count = faces.getFaceCount();
  for (std::size_t i = 0; i < count; ++i) {
    const Rect_<float> box = faces.getFaceBox(i);
    // Coordinates are cut to integers before the division: x = 101.7 at scale 2 gives 101 / 2 =
    // 50.
    const cv::Rect rect(cv::Point(static_cast<int>(box.x) / scale, static_cast<int>(box.y) / scale),
                        cv::Point(static_cast<int>(box.x + box.width) / scale,
                                  static_cast<int>(box.y + box.height) / scale));
    // At scale 2 a point size of 1 would divide to 0; the floor of 1 keeps the outline visible.
    cv::rectangle(plane, rect, boxColour, std::max(1, pointSize / scale));
    const IVector<IPoint_<float>>* points = faces.getFaceLandmark2D(i);
    if (points == nullptr) continue;
    for (std::size_t p = 0; p < points->size(); ++p) {
      const IPoint_<float>& point = (*points)[p];
      // A point with either coordinate negative is left out.
      if (point.x < 0 || point.y < 0) continue;
      cv::circle(plane,
                 cv::Point(static_cast<int>(point.x) / scale, static_cast<int>(point.y) / scale),
                 std::max(1, pointSize / scale), pointColour, cv::FILLED);
    }
  }
}

// Halves the distance to `colour` of every frame pixel that a face's lip mask covers; the
// mask's placement matrix maps its pixels into the frame.
void DrawLipMasks(cv::Mat plane, FaceFeatures& faces, const cv::Vec4b& colour) {
  LipsMask masks;
  Image none;
  for (std::size_t i = 0; i < faces.getFaceCount(); ++i) {
    float m[6] = {0, 0, 0, 0, 0, 0};
    // The call fills m, which is then used to place this face's mask; m is reset for each face.
    const Image mask = masks.generateLipsMaskByLandmark(faces, none, static_cast<int>(i), m);
    if (mask.empty() || mask.plane0 == nullptr) continue;
    for (int v = 0; v < mask.height; ++v) {
      const unsigned char* row = mask.plane0 + static_cast<std::ptrdiff_t>(v) * mask.stride0;
      for (int u = 0; u < mask.width; ++u) {
        // The mask is used as a yes or no at half of its 8-bit range; its value does not weight
        // the blend.
        if (row[u] < 128) continue;
        const int x = static_cast<int>(m[0] * u + m[1] * v + m[2]);
        const int y = static_cast<int>(m[3] * u + m[4] * v + m[5]);
        // The cast and this check come before plane.at, which does no bounds check in release
        // builds.
        if (x < 0 || y < 0 || x >= plane.cols || y >= plane.rows) continue;
        cv::Vec4b& pixel = plane.at<cv::Vec4b>(y, x);
        // Three channels are averaged and the fourth keeps its value: 100 against 255 gives 355 /
        // 2 = 177.
        for (int c = 0; c < 3; ++c) pixel[c] = static_cast<unsigned char>((pixel[c] + colour[c]) / 2);
      }
    }
  }
}

}  // namespace

int FaceDrawPointSteps(int rows) {
  if (rows <= 0) return 1;
  // 1179 rows leave a rest of 99 and give 1 step, 1180 rows leave 100 and give 2. For 50 rows the
  // sum is 0 and the floor below makes it 1.
  const int steps = rows / kRowsPerStep + (rows % kRowsPerStep > kRestForExtraStep ? 1 : 0);
  return std::max(1, steps);
}

void DrawFaceFeatures(const Image& frame, FaceFeatures& faces) {
  if (frame.empty() || frame.plane0 == nullptr || frame.width <= 0 || frame.height <= 0) return;
  const int size = FaceDrawPointSteps(frame.height);
  switch (frame.format) {
    case Image::kImageFormat_RGBA:
    case Image::kImageFormat_BGRA: {
      cv::Mat pixels(frame.height, frame.width, CV_8UC4, frame.plane0,
                     static_cast<std::size_t>(frame.stride0));
      // Green boxes and the magenta lip colour look alike in both channel orders, but the points
      // come out red on RGBA and blue on BGRA.
      DrawPlane(pixels, faces, 1, cv::Scalar(0, 255, 0, 255), cv::Scalar(255, 0, 0, 255), size);
      DrawLipMasks(pixels, faces, cv::Vec4b(255, 0, 255, 255));
      break;
    }
    case Image::kImageFormat_NV12:
    case Image::kImageFormat_NV21: {
      cv::Mat luma(frame.height, frame.width, CV_8UC1, frame.plane0,
                   static_cast<std::size_t>(frame.stride0));
      DrawPlane(luma, faces, 1, cv::Scalar(255), cv::Scalar(255), size);
      if (frame.plane1 != nullptr) {
        // Odd sizes round up, so 1081 rows have 541 chroma rows; each element holds the two
        // interleaved chroma bytes.
        cv::Mat chroma((frame.height + 1) / 2, (frame.width + 1) / 2, CV_8UC2, frame.plane1,
                       static_cast<std::size_t>(frame.stride1));
        DrawPlane(chroma, faces, 2, cv::Scalar(0, 0), cv::Scalar(255, 255), size);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace Lucernova
