/*
 * Draws face landmarks, index numbers, gender labels, lip masks and, for P010, face boxes straight
 * into an image's own pixels. MakeFrameDrawViews wraps the planes in OpenCV matrices without
 * copying and pairs each with colours fit for its format; the drawing helpers then repeat each
 * mark on every view, halving the coordinates on subsampled chroma. Text goes to the first plane
 * alone. The views borrow the image's memory, so it must stay valid, and locked in the case of a
 * hardware buffer, until drawing ends. Coordinates pass through two converters that reject
 * non-finite values and clamp the rest.
 */
#include "config/DrawFaceFeatures.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "Lucernova/IVector.h"
#include "Lucernova/LipsMask.h"
#include "config/log/Log.h"
#include "core/HardwareBufferUtils.h"

namespace LVCore {

using Lucernova::FaceFeatures;
using Lucernova::Image;
using Point = Lucernova::IPoint_<int>;

namespace {

// Circles are drawn with 4 fractional bits: coordinates and radius in sixteenths of a pixel.
constexpr int kMarkShift = 4;
// The largest 10-bit P010 sample, held in the high bits.
constexpr double kP010Max = 1023 << 6;

// A view of `rows` x `cols` elements of `type` over `data` with row step `step`, or an empty
// matrix when the plane is missing or its rows cannot hold the elements.
cv::Mat PlaneView(unsigned char* data, int rows, int cols, int type, int step) {
  // The matrix does not own `data`. An empty result is the normal way to say "cannot draw here",
  // and the callers test for it.
  if (data == nullptr || rows <= 0 || cols <= 0 || step <= 0) return cv::Mat();
  // Widened to 64 bits so that a huge width cannot overflow the product. A 1920-pixel row of
  // CV_8UC4 needs 7680 bytes, so a step of 7679 is refused. OpenCV also rejects a step that is not
  // a multiple of the channel size, such as 641 for 16-bit samples, and the second test catches
  // that before the constructor would throw.
  const int64_t rowBytes = static_cast<int64_t>(cols) * CV_ELEM_SIZE(type);
  if (step < rowBytes || step % CV_ELEM_SIZE1(type) != 0) return cv::Mat();
  return cv::Mat(rows, cols, type, data, static_cast<size_t>(step));
}

void AddMark(FrameDrawViews& views, MarkView::Kind kind, cv::Mat mat, bool half,
             const cv::Scalar& visible, const cv::Scalar& hidden, const cv::Scalar& box) {
  // A missing plane costs its own marks only: an image without usable chroma still gets its luma
  // drawn.
  if (mat.empty()) return;
  MarkView view;
  view.kind = kind;
  // Copies the matrix header; both headers point at the same pixels.
  view.mat = mat;
  view.half = half;
  view.visible = visible;
  view.hidden = hidden;
  view.box = box;
  views.marks.push_back(view);
}

// The text view's element type and colour by format; text always goes to plane 0.
void TextViewOf(Image::ImageFormat format, int* type, cv::Scalar* colour) {
  switch (format) {
    case Image::kImageFormat_RGBA:
      *type = CV_8UC4;
      *colour = cv::Scalar(255, 0, 0, 0);
      return;
    case Image::kImageFormat_BGRA:
      *type = CV_8UC4;
      *colour = cv::Scalar(0, 255, 0, 0);
      return;
    case Image::kImageFormat_BGR:
      *type = CV_8UC3;
      *colour = cv::Scalar(0, 255, 0, 0);
      return;
    case Image::kImageFormat_RGB:
      *type = CV_8UC3;
      *colour = cv::Scalar(255, 0, 0, 0);
      return;
    // Both formats are written as one 16-bit element per pixel. In P010, 32768 is 512 << 6, a
    // mid-grey luma sample. In YUY2 its little-endian bytes are 0 and 128, which means black luma
    // with neutral chroma.
    case Image::kImageFormat_YUY2:
    case Image::kImageFormat_P010:
      *type = CV_16UC1;
      *colour = cv::Scalar(32768, 0, 0, 0);
      return;
    default:
      *type = CV_8UC1;
      *colour = cv::Scalar(255, 0, 0, 0);
      return;
  }
}

// Lays the lines out downwards from `origin` and starts a new column when the bottom is reached.
// The result is the position after the last line, so that a caller can carry on from there; when
// nothing can be drawn it is `origin` unchanged.
Point DrawTextLinesOn(cv::Mat& view, const cv::Scalar& colour, Point margin, Point origin,
                      const std::vector<std::string>& lines, double scale) {
  if (view.empty() || !std::isfinite(scale) || scale <= 0) return origin;
  // Positions are summed in 64 bits and clamped on the way back to int, so an origin near the
  // integer limit does not overflow.
  int64_t x = origin.x;
  int64_t y = origin.y;
  int64_t right = origin.x;
  for (const std::string& line : lines) {
    int baseline = 0;
    const cv::Size size = cv::getTextSize(line, cv::FONT_HERSHEY_SIMPLEX, scale, 1, &baseline);
    const int64_t lineHeight = static_cast<int64_t>(size.height) + baseline;
    // With 480 rows, a margin of 10, y at 460 and a line height of 30, the sum is 500, so the line
    // moves to y = 10 in a new column. That column starts at `right`, the furthest edge of all
    // text placed so far in this call.
    if (y + lineHeight + margin.y > view.rows) {
      y = margin.y;
      x = right;
    }
    y += lineHeight;
    int px = 0;
    int py = 0;
    TruncDrawCoordinate(static_cast<double>(x), px);
    TruncDrawCoordinate(static_cast<double>(y + size.height), py);
    cv::putText(view, line, cv::Point(px, py), cv::FONT_HERSHEY_SIMPLEX, scale, colour, 2,
                cv::LINE_AA);
    right = std::max(right, x + size.width);
  }
  int rx = 0;
  int ry = 0;
  TruncDrawCoordinate(static_cast<double>(x), rx);
  TruncDrawCoordinate(static_cast<double>(y), ry);
  return Point(rx, ry);
}

// The index of one of the first three points, written at the point's truncated position.
void DrawIndex(FrameDrawViews& views, const Lucernova::IPoint_<float>& p, size_t index) {
  int x = 0;
  int y = 0;
  if (!TruncDrawCoordinate(p.x, x) || !TruncDrawCoordinate(p.y, y)) return;
  // Using the point as both margin and origin makes the column wrap harmless: for a first line
  // `right` still equals x and y returns to the same y, so the number stays at its point even near
  // the bottom edge.
  DrawTextLinesOn(views.text, views.textColour, Point(x, y), Point(x, y), {std::to_string(index)},
                  1.0);
}

void DrawPoint(FrameDrawViews& views, const Lucernova::IPoint_<float>& p, bool visible,
               float pointSize) {
  for (MarkView& view : views.marks) {
    // Full-size views need sixteenths of a pixel; half-size views need half the coordinate in
    // sixteenths, hence 8. An x of 100.5 becomes 1608 (100.5 pixels) on luma and 804 (50.25
    // pixels) on chroma.
    const double scale = view.half ? 8.0 : 16.0;
    int cx = 0;
    int cy = 0;
    // A coordinate that is not finite fails for every view alike, so leaving the function on the
    // first one draws nothing at all.
    if (!RoundDrawCoordinate(p.x * scale, cx) || !RoundDrawCoordinate(p.y * scale, cy)) return;
    int radius = 0;
    // The radius is in sixteenths too and is not multiplied by 16: a pointSize of 1 gives 1 on a
    // full view and 0 on a half one. A size that is not finite leaves 0, and the max below stops a
    // negative radius, which cv::circle rejects with an exception.
    TruncDrawCoordinate(view.half ? pointSize * 0.5 : pointSize, radius);
    cv::circle(view.mat, cv::Point(cx, cy), std::max(radius, 0),
               visible ? view.visible : view.hidden, 2, cv::LINE_AA, kMarkShift);
  }
}

void DrawBox(FrameDrawViews& views, const Lucernova::Rect_<float>& box) {
  for (MarkView& view : views.marks) {
    const double scale = view.half ? 0.5 : 1.0;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    if (!TruncDrawCoordinate(box.x * scale, x) || !TruncDrawCoordinate(box.y * scale, y) ||
        !TruncDrawCoordinate(box.width * scale, w) || !TruncDrawCoordinate(box.height * scale, h)) {
      return;
    }
    // Skips this view alone: a box 1.5 pixels wide is 1 wide on luma but truncates to 0 on chroma,
    // and the luma outline is still wanted.
    if (w < 1 || h < 1) continue;
    // cv::rectangle includes both corners, hence the minus 1. A box at x 11 with width 5 covers
    // columns 11 to 15 at full size; at half size x is 5 and the width 2, so columns 5 to 6.
    cv::rectangle(view.mat, cv::Point(x, y), cv::Point(x + w - 1, y + h - 1), view.box, 2,
                  cv::LINE_AA);
  }
}

// True when every 2D landmark of the face has finite coordinates.
bool LandmarksAreFinite(FaceFeatures& faces, size_t face) {
  const Lucernova::IVector<Lucernova::IPoint_<float>>* points = faces.getFaceLandmark2D(face);
  // No landmark list counts as finite, so the mask generator is still asked.
  if (points == nullptr) return true;
  for (size_t j = 0; j < points->size(); ++j) {
    if (!std::isfinite((*points)[j].x) || !std::isfinite((*points)[j].y)) return false;
  }
  return true;
}

// Adds 0.9 x the face's refined lip mask, warped into the frame, to the colour and luma
// views (scaled to 16 bits for P010). A face with a landmark that is not a finite number
// gets no mask: the mask would be built around a made-up position.
void DrawLipMask(FrameDrawViews& views, FaceFeatures& faces, size_t face, int width, int height) {
  if (!LandmarksAreFinite(faces, face)) return;
  float m[6] = {0, 0, 0, 0, 0, 0};
  Lucernova::LipsMask lipsMask;
  const Image mask = lipsMask.generateLipsMaskRefinedV2(faces, Image(), static_cast<int>(face), m);
  if (mask.empty() || mask.plane0 == nullptr || mask.stride0 < mask.width) return;
  // The generator fills `m` with the 2 x 3 placement, which is checked separately because finite
  // landmarks do not prove a finite matrix.
  for (float v : m) {
    if (!std::isfinite(v)) return;
  }
  const cv::Mat source(mask.height, mask.width, CV_8UC1, mask.plane0,
                       static_cast<size_t>(mask.stride0));
  const cv::Mat placement(2, 3, CV_32F, m);
  cv::Mat placed = cv::Mat::zeros(height, width, CV_8UC1);
  // Without WARP_INVERSE_MAP, OpenCV takes the matrix as mapping mask positions to frame
  // positions. Everything outside the mask becomes 0 and so adds nothing to the frame.
  cv::warpAffine(source, placed, placement, placed.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 cv::Scalar(0));

  for (MarkView& view : views.marks) {
    if (view.kind == MarkView::kChroma || view.mat.size() != placed.size()) continue;
    cv::Mat addend;
    if (view.kind == MarkView::kColour) {
      // The mask goes into the colour channels; a fourth channel (alpha) is left as it is.
      const cv::Mat zero = cv::Mat::zeros(placed.size(), CV_8UC1);
      // Each entry is a header on the same mask plane, so all colour channels rise by the same
      // amount and the lips turn towards white.
      std::vector<cv::Mat> channels(static_cast<size_t>(view.mat.channels()), placed);
      if (channels.size() == 4) channels[3] = zero;
      cv::merge(channels, addend);
    } else if (view.mat.depth() == CV_16U) {
      // 257 stretches 8 bits to the full 16-bit range: 255 x 257 = 65535.
      placed.convertTo(addend, CV_16U, 257.0);
    } else {
      addend = placed;
    }
    // Works in place: the addend has the view's size and type, so OpenCV keeps the existing buffer
    // and the sum lands in the frame. It saturates: a pixel of 50 under a mask of 100 becomes 140,
    // and 200 under 255 stops at 255.
    cv::addWeighted(view.mat, 1.0, addend, 0.9, 0.0, view.mat);
  }
}

}  // namespace

// On false `out` is untouched, so callers that ignore the result keep the 0 they preset. The clamp
// comes before the cast because converting an out-of-range double to int is undefined. Truncation
// goes towards zero: -2.7 gives -2.
bool TruncDrawCoordinate(double value, int& out) {
  if (!std::isfinite(value)) return false;
  const double limit = kDrawCoordinateLimit;
  out = static_cast<int>(std::trunc(std::clamp(value, -limit, limit)));
  return true;
}

// Used for marks in sixteenths of a pixel, so the clamp applies to the scaled value.
bool RoundDrawCoordinate(double value, int& out) {
  if (!std::isfinite(value)) return false;
  const double limit = kDrawCoordinateLimit;
  // nearbyint rounds ties to even in the default rounding mode.
  out = static_cast<int>(std::nearbyint(std::clamp(value, -limit, limit)));
  return true;
}

FrameDrawViews MakeFrameDrawViews(const Image& image) {
  FrameDrawViews views;
  const int w = image.width;
  const int h = image.height;
  // Views without marks or text make the drawing helpers do nothing.
  if (image.plane0 == nullptr || w <= 0 || h <= 0) return views;
  // An odd size rounds down: a width of 641 gives 320 chroma columns, so chroma marks are not
  // drawn in a last odd column.
  const int hw = w / 2;
  const int hh = h / 2;
  // Scalars are filled in channel order, so the same value shows as red in RGB and RGBA but as
  // blue in BGR and BGRA.
  const cv::Scalar colourVisible(255, 0, 0, 0);
  const cv::Scalar colourHidden(0, 255, 0, 0);
  const cv::Scalar colourBox(0, 0, 255, 0);
  const cv::Scalar yuvBox(255, 255, 255, 0);
  // Luma: visible points bright, hidden ones dark. Chroma: visible points strong blue
  // (Cb high), hidden ones green (Cb and Cr low).
  const cv::Scalar lumaVisible(255, 0, 0, 0);
  const cv::Scalar none(0, 0, 0, 0);

  switch (image.format) {
    case Image::kImageFormat_GRAY:
      AddMark(views, MarkView::kLuma, PlaneView(image.plane0, h, w, CV_8UC1, image.stride0), false,
              lumaVisible, none, yuvBox);
      break;
    case Image::kImageFormat_RGBA:
    case Image::kImageFormat_BGRA:
      AddMark(views, MarkView::kColour, PlaneView(image.plane0, h, w, CV_8UC4, image.stride0),
              false, colourVisible, colourHidden, colourBox);
      break;
    case Image::kImageFormat_BGR:
    case Image::kImageFormat_RGB:
      AddMark(views, MarkView::kColour, PlaneView(image.plane0, h, w, CV_8UC3, image.stride0),
              false, colourVisible, colourHidden, colourBox);
      break;
    case Image::kImageFormat_NV12:
    case Image::kImageFormat_NV21: {
      AddMark(views, MarkView::kLuma, PlaneView(image.plane0, h, w, CV_8UC1, image.stride0), false,
              lumaVisible, none, yuvBox);
      // NV21 stores Cr before Cb, so the 255 moves to the second channel to raise Cb in both
      // layouts.
      const bool crFirst = image.format == Image::kImageFormat_NV21;
      const cv::Scalar chromaVisible =
          crFirst ? cv::Scalar(0, 255, 0, 0) : cv::Scalar(255, 0, 0, 0);
      AddMark(views, MarkView::kChroma, PlaneView(image.plane1, hh, hw, CV_8UC2, image.stride1),
              true, chromaVisible, none, yuvBox);
      break;
    }
    case Image::kImageFormat_I420:
    case Image::kImageFormat_YV12:
      AddMark(views, MarkView::kLuma, PlaneView(image.plane0, h, w, CV_8UC1, image.stride0), false,
              lumaVisible, none, yuvBox);
      // Chroma lies in two separate planes here, so one colour is split over two marks: for a
      // visible point 255 goes into plane 1 and 0 into plane 2.
      AddMark(views, MarkView::kChroma, PlaneView(image.plane1, hh, hw, CV_8UC1, image.stride1),
              true, cv::Scalar(255, 0, 0, 0), none, yuvBox);
      AddMark(views, MarkView::kChroma, PlaneView(image.plane2, hh, hw, CV_8UC1, image.stride2),
              true, none, none, yuvBox);
      break;
    case Image::kImageFormat_P010:
      views.p010 = true;
      AddMark(views, MarkView::kLuma, PlaneView(image.plane0, h, w, CV_16UC1, image.stride0), false,
              cv::Scalar(kP010Max, 0, 0, 0), none, yuvBox);
      AddMark(views, MarkView::kChroma, PlaneView(image.plane1, hh, hw, CV_16UC2, image.stride1),
              true, cv::Scalar(kP010Max, 0, 0, 0), none, yuvBox);
      break;
    default:
      break;
  }

  int textType = CV_8UC1;
  TextViewOf(image.format, &textType, &views.textColour);
  // Built apart from the marks, so a format with no case above, such as YUY2, can still take text
  // through DrawTextLines.
  views.text = PlaneView(image.plane0, h, w, textType, image.stride0);
  return views;
}

Point DrawTextLines(const Image& image, Point margin, Point origin,
                    const std::vector<std::string>& lines, double scale) {
  FrameDrawViews views = MakeFrameDrawViews(image);
  return DrawTextLinesOn(views.text, views.textColour, margin, origin, lines, scale);
}

// The image is const, yet its pixels are changed. Within a face the order is box, landmarks,
// forehead, label and lip mask; the mask is added last, on top of the marks already drawn.
void DrawFaceFeatures(const Image& image, FaceFeatures& faces, float pointSize) {
  if (image.format == Image::kImageFormat_I422 || image.format == Image::kImageFormat_YUY2) {
    return;
  }
  FrameDrawViews views = MakeFrameDrawViews(image);
  const size_t count = faces.getFaceCount();
  for (size_t i = 0; i < count; ++i) {
    const Lucernova::Rect_<float> box = faces.getFaceBox(i);
    if (views.p010) DrawBox(views, box);

    const Lucernova::IVector<Lucernova::IPoint_<float>>* points = faces.getFaceLandmark2D(i);
    if (points != nullptr) {
      const Lucernova::IVector<float>* visibility = faces.getFaceLandmark2DVisable(i);
      for (size_t j = 0; j < points->size(); ++j) {
        // Without a visibility value a point counts as visible.
        const bool visible =
            visibility == nullptr || j >= visibility->size() || (*visibility)[j] >= 0.5f;
        DrawPoint(views, (*points)[j], visible, pointSize);
        if (j < 3) DrawIndex(views, (*points)[j], j);
      }
    }

    size_t foreheadCount = 0;
    const Lucernova::IPoint_<float>* forehead = faces.getForeheadLandmark2D(i, foreheadCount);
    if (forehead != nullptr) {
      for (size_t k = 0; k < foreheadCount; ++k) {
        // Forehead points are drawn in the hidden colour throughout, which tells them apart from
        // visible landmarks. Their numbering starts again at 0.
        DrawPoint(views, forehead[k], false, pointSize);
        if (k < 3) DrawIndex(views, forehead[k], k);
      }
    }

    float male = 0;
    float female = 0;
    if (faces.getGender(i, male, female) == 0) {
      // A coordinate that is not a number counts as 0.
      int x = 0;
      int y = 0;
      // The max keeps the label from starting left of or above the frame. NaN passes through
      // std::max as its first argument, is refused by TruncDrawCoordinate and so leaves the preset
      // 0.
      TruncDrawCoordinate(std::max(static_cast<double>(box.x), 0.0), x);
      TruncDrawCoordinate(std::max(static_cast<double>(box.y), 0.0), y);
      // Equal scores give the "FeMale" label.
      const std::string label = std::string("Gender: ") + (male > female ? "Male" : "FeMale");
      DrawTextLinesOn(views.text, views.textColour, Point(x, y), Point(x, y), {label}, 1.5);
    }

    DrawLipMask(views, faces, i, image.width, image.height);
  }
}

// Returns 0 on every path, so a null buffer or a failed lock shows up in the log alone.
int DrawFaceFeaturesOnBuffer(AHardwareBuffer* buffer, int textureType, int orientation,
                             FaceFeatures& faces) {
  if (buffer == nullptr) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] buffer is null", __FUNCTION__, __LINE__);
    return 0;
  }
  // The marks are read from and drawn into the pixels, so the buffer stays locked for CPU
  // reading and writing while the read view below is in use; the write lock makes the
  // drawn pixels reach the GPU side when it ends.
  constexpr uint64_t kReadWriteUsage =
      AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN | AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN;
  void* address = nullptr;
  // The -1 means there is no fence to wait for, and the null rectangle locks the whole buffer.
  const int locked = AHardwareBuffer_lock(buffer, kReadWriteUsage, -1, nullptr, &address);
  if (locked != 0) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] AHardwareBuffer_lock Fail %d", __FUNCTION__, __LINE__, locked);
    return 0;
  }
  {
    // The inner block ends the view's life before the unlock, after which its pixel pointers must
    // not be used.
    const Image view = adaptAHardwareBuffer(buffer, textureType, orientation, true);
    if (!view.empty()) DrawFaceFeatures(view, faces, 1.0f);
  }
  int32_t fence = -1;
  // With a fence pointer the unlock may hand back a file descriptor that now belongs to this
  // function; not closing it would leak one per call. A value of -1 means there is nothing to
  // close.
  AHardwareBuffer_unlock(buffer, &fence);
  if (fence >= 0) close(fence);
  return 0;
}

}  // namespace LVCore
