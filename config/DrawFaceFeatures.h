#pragma once
// Face marks drawn straight into the pixels of a frame on the CPU: landmarks coloured by
// visibility with the index of the first three, forehead landmarks, the gender verdict,
// the lip mask and, on P010 frames, the face box. Drawing works on OpenCV views over the
// image planes; nothing is copied.

#include <android/hardware_buffer.h>

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/IPoint.h"
#include "Lucernova/Image.h"

namespace LVCore {

// One plane view that marks are drawn on, with its marker colours in its channel order.
struct MarkView {
  enum Kind { kColour, kLuma, kChroma };
  Kind kind = kColour;
  cv::Mat mat;
  // Half the image's width and height (integer division): coordinates are halved.
  bool half = false;
  cv::Scalar visible;
  cv::Scalar hidden;
  cv::Scalar box;
};

// The views of an image: the colour view (packed RGB formats) or the luma view (gray, YUV)
// and the half-size chroma views (one interleaved view for NV12, NV21 and P010, U and V for
// I420 and YV12), then the full-size plane-0 view that text is written on with the
// format's text colour. A view whose plane is missing or too small for its rows is left
// out; I422 and YUY2 get no mark views.
struct FrameDrawViews {
  std::vector<MarkView> marks;
  cv::Mat text;
  cv::Scalar textColour;
  bool p010 = false;
};
FrameDrawViews MakeFrameDrawViews(const Lucernova::Image& image);

// Writes the lines in the Hershey simplex font downwards from `origin`, starting a new
// column (at margin.y, right of the widest line so far) when a line would pass the last
// row less the margin. Returns where a further line would continue (origin for no lines).
Lucernova::IPoint_<int> DrawTextLines(const Lucernova::Image& image, Lucernova::IPoint_<int> margin,
                                      Lucernova::IPoint_<int> origin,
                                      const std::vector<std::string>& lines, double scale);

// Marks every face; `pointSize` is the landmark radius in sixteenths of a pixel. I422 and
// YUY2 frames are left as they are. A landmark or box with a coordinate that is not a
// finite number is not drawn, and a face with such a landmark gets no lip mask.
void DrawFaceFeatures(const Lucernova::Image& image, Lucernova::FaceFeatures& faces,
                      float pointSize);

// DrawFaceFeatures with point size 1 on the buffer's pixels (texture type 0 RGBA, 1 NV21,
// 2 NV12, 3 P010, 4 RGB10A2), locked for CPU reading and writing meanwhile. 0.
int DrawFaceFeaturesOnBuffer(AHardwareBuffer* buffer, int textureType, int orientation,
                             Lucernova::FaceFeatures& faces);

// Pixel coordinates for OpenCV's drawing: truncated toward zero, or rounded to the nearest
// integer with ties to even, and kept within +-kDrawCoordinateLimit (far outside any
// image, so a wild value draws what it would have drawn and never overflows). False, with
// `out` unchanged, for a value that is not finite.
constexpr int kDrawCoordinateLimit = 1 << 24;
bool TruncDrawCoordinate(double value, int& out);
bool RoundDrawCoordinate(double value, int& out);

}  // namespace LVCore
