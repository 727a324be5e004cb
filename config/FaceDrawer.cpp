/*
 * Paints face boxes, landmarks, lip masks and gender labels onto an image in memory with OpenCV.
 * Attach wraps the pixels of a BGR source, or of a BGR copy for other formats, in a surface that
 * the Draw methods share; each does nothing unless Ready holds. Marks on a BGR source appear at
 * once, while those on a copy reach the source only through Detach. Source and features are kept
 * as plain pointers, so both must outlive the span from Attach to Detach.
 */
#include "config/FaceDrawer.h"

#include <libyuv/scale.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "Lucernova/IPoint.h"
#include "Lucernova/IVector.h"
#include "Lucernova/ImageUtils.h"
#include "Lucernova/LipsMask.h"
#include "config/DrawFaceFeatures.h"

namespace LVCore {

using Lucernova::FaceFeatures;
using Lucernova::Image;

namespace {

// Channel order is blue, green, red, matching the canvas.
const cv::Scalar kRed(0, 0, 255);
const cv::Scalar kBlue(255, 0, 0);
const cv::Scalar kGreen(0, 255, 0);

// Landmark dots are drawn with 4 fractional bits: radius 2 is an eighth of a pixel.
constexpr int kDotShift = 4;
constexpr double kDotScale = 1 << kDotShift;
constexpr int kDotRadius = 2;

// A scaled lip mask larger than this many pixels is not placed (no frame is that large).
constexpr int64_t kMaxPlacedMaskPixels = int64_t{1} << 26;

}  // namespace

FaceDrawer::FaceDrawer() = default;

// Does not write a canvas copy back to the source; only Detach does.
FaceDrawer::~FaceDrawer() = default;

bool FaceDrawer::Ready() const {
  return m_upSurface != nullptr && m_pFaces != nullptr && m_pFaces->getFaceCount() > 0;
}

// Works on locals until every check has passed, so a rejected call leaves an earlier attachment
// unchanged.
void FaceDrawer::Attach(Image* source, FaceFeatures* faces) {
  if (source == nullptr || faces == nullptr) return;
  Image* canvas = source;
  std::unique_ptr<Image> copy;
  if (source->format != Image::kImageFormat_BGR) {
    copy = std::make_unique<Image>();
    if (Lucernova::ImageUtils::convertToBGR(*source, *copy) != 0) return;
    canvas = copy.get();
  }
  // BGR takes 3 bytes per pixel: a width of 100 needs a stride of at least 300.
  if (canvas->plane0 == nullptr || canvas->width <= 0 || canvas->height <= 0 ||
      canvas->stride0 < canvas->width * 3) {
    return;
  }
  m_pSource = source;
  // Moving the pointer transfers ownership only; canvas still refers to the same image.
  m_upCanvasCopy = std::move(copy);
  m_pFaces = faces;
  // This constructor copies no pixels. The stride goes in as the row step, so padded rows line up.
  m_upSurface = std::make_unique<cv::Mat>(canvas->height, canvas->width, CV_8UC3, canvas->plane0,
                                          static_cast<size_t>(canvas->stride0));
}

void FaceDrawer::Detach() {
  // Dropped first, because it may point into the pixels of the copy released below.
  m_upSurface.reset();
  if (m_upCanvasCopy != nullptr && m_pSource != nullptr) {
    Lucernova::ImageUtils::convert(*m_upCanvasCopy, *m_pSource, m_pSource->format);
  }
  m_upCanvasCopy.reset();
  m_pSource = nullptr;
  m_pFaces = nullptr;
}

void FaceDrawer::DrawFaceBoxes() {
  if (!Ready()) return;
  const size_t count = m_pFaces->getFaceCount();
  for (size_t i = 0; i < count; ++i) {
    const Lucernova::Rect_<float> box = m_pFaces->getFaceBox(i);
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    // One corner that cannot be converted skips this box only; later faces are still drawn.
    if (!TruncDrawCoordinate(box.x, x0) || !TruncDrawCoordinate(box.y, y0) ||
        !TruncDrawCoordinate(box.x + box.width, x1) ||
        !TruncDrawCoordinate(box.y + box.height, y1)) {
      continue;
    }
    cv::rectangle(*m_upSurface, cv::Point(x0, y0), cv::Point(x1, y1), kRed, 2, cv::LINE_AA, 0);
  }
}

void FaceDrawer::DrawLandmarks() {
  if (!Ready()) return;
  const size_t count = m_pFaces->getFaceCount();
  for (size_t i = 0; i < count; ++i) {
    const Lucernova::IVector<Lucernova::IPoint_<float>>* points = m_pFaces->getFaceLandmark2D(i);
    if (points == nullptr) continue;
    const Lucernova::IVector<float>* visibility = m_pFaces->getFaceLandmark2DVisable(i);
    for (size_t j = 0; j < points->size(); ++j) {
      const Lucernova::IPoint_<float>& p = (*points)[j];
      int cx = 0;
      int cy = 0;
      // Scaling by 16 keeps the fraction: 10.5 becomes 168, which cv::circle reads back as 10.5
      // through the shift of 4.
      if (!TruncDrawCoordinate(p.x * kDotScale, cx) || !TruncDrawCoordinate(p.y * kDotScale, cy)) {
        continue;
      }
      // A point without a visibility value counts as visible, as a NaN one does.
      const float v = visibility != nullptr && j < visibility->size() ? (*visibility)[j] : NAN;
      // The comparison must stay in this form: NaN < 0.5 is false and gives blue, whereas testing
      // v >= 0.5 for blue would turn such points green.
      const cv::Scalar& colour = v < 0.5f ? kGreen : kBlue;
      cv::circle(*m_upSurface, cv::Point(cx, cy), kDotRadius, colour, 2, cv::LINE_AA, kDotShift);
    }
  }
}

void FaceDrawer::DrawLipsMask() {
  if (!Ready() || m_pSource == nullptr) return;
  cv::Mat& surface = *m_upSurface;
  const int width = surface.cols;
  const int height = surface.rows;
  const size_t count = m_pFaces->getFaceCount();
  for (size_t i = 0; i < count; ++i) {
    float m[6] = {0, 0, 0, 0, 0, 0};
    Lucernova::LipsMask lipsMask;
    // Reads the source, not the surface. With a BGR source these are the same pixels, so marks
    // already drawn are part of the input.
    const Image mask =
        lipsMask.generateLipsMaskRefinedV2(*m_pFaces, *m_pSource, static_cast<int>(i), m);
    if (mask.empty() || mask.plane0 == nullptr || mask.width <= 0 || mask.height <= 0) continue;

    // The mask is scaled by m0 in both directions and placed at (m2, m5); what falls
    // outside the canvas is cut off.
    int scaledWidth = 0;
    int scaledHeight = 0;
    int left = 0;
    int top = 0;
    if (!TruncDrawCoordinate(static_cast<double>(m[0]) * mask.width, scaledWidth) ||
        !TruncDrawCoordinate(static_cast<double>(m[0]) * mask.height, scaledHeight) ||
        !TruncDrawCoordinate(m[2], left) || !TruncDrawCoordinate(m[5], top)) {
      continue;
    }
    // Multiplied in 64 bits because the product of two ints can overflow. The limit of 2^26 still
    // admits 8192 by 8192.
    if (scaledWidth <= 0 || scaledHeight <= 0 ||
        static_cast<int64_t>(scaledWidth) * scaledHeight > kMaxPlacedMaskPixels) {
      continue;
    }
    const cv::Rect placed(left, top, scaledWidth, scaledHeight);
    const cv::Rect visible = placed & cv::Rect(0, 0, width, height);
    if (visible.empty()) continue;

    cv::Mat scaled(scaledHeight, scaledWidth, CV_8UC1);
    libyuv::ScalePlane(mask.plane0, mask.stride0, mask.width, mask.height, scaled.data,
                       static_cast<int>(scaled.step), scaledWidth, scaledHeight,
                       libyuv::kFilterBilinear);
    // Starts at zero so that pixels outside the mask add nothing to the canvas.
    cv::Mat plane = cv::Mat::zeros(height, width, CV_8UC1);
    // Subtracting the corner turns canvas coordinates into mask coordinates. A 100 by 50 mask at
    // (-10, 20) on a large canvas is visible at (0, 20) with 90 by 50, copied from (10, 0) of the
    // mask.
    scaled(visible - placed.tl()).copyTo(plane(visible));

    cv::Mat overlay;
    cv::cvtColor(plane, overlay, cv::COLOR_GRAY2BGR);
    // Adds half the mask value to all three channels, capped at 255: a mask of 200 lifts 80 to 180
    // and 200 to 255. The output has the surface's size and type, so it is written into the
    // wrapped pixels without reallocation.
    cv::addWeighted(surface, 1.0, overlay, 0.5, 0.0, surface);
  }
}

void FaceDrawer::DrawGender() {
  if (!Ready()) return;
  const size_t count = m_pFaces->getFaceCount();
  for (size_t i = 0; i < count; ++i) {
    float male = 0;
    float female = 0;
    m_pFaces->getGender(i, male, female);
    const Lucernova::Rect_<float> box = m_pFaces->getFaceBox(i);
    const std::string label = std::string("Gender: ") + (male > female ? "Male" : "FeMale");
    int baseline = 0;
    const cv::Size size = cv::getTextSize(label, cv::FONT_HERSHEY_SIMPLEX, 1.5, 1, &baseline);
    // A coordinate that is not a number counts as 0.
    int x = 0;
    int y = 0;
    // A box starting left of or above the image has its label moved to the edge.
    TruncDrawCoordinate(std::max(static_cast<double>(box.x), 0.0), x);
    TruncDrawCoordinate(std::max(static_cast<double>(box.y), 0.0), y);
    // putText takes the lower left corner of the text, so adding the text height puts the label
    // just below the top edge of the box.
    cv::putText(*m_upSurface, label, cv::Point(x, y + size.height), cv::FONT_HERSHEY_SIMPLEX, 1.5,
                kRed, 2, cv::LINE_AA);
  }
}

}  // namespace LVCore
