// Colour conversion between the nine face-analysis formats: one table of (source,
// destination) routines, each a libyuv call with the full-range (J) matrix, an OpenCV byte
// shuffle, or one of core's J420 rows; a row loop only for the 4:4:4 chroma libyuv lacks.

#include <libyuv.h>

#include <opencv2/imgproc.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ConvertRows.h"
#include "core/LvaiError.h"
#include "face/image/ImageOps.h"
#include "face/image/ImageOpsInternal.h"

namespace LVAI {

namespace {

using Pair = int (*)(const Image& src, Image& dst);

// Depends only on bytes per pixel, so RGB and BGR share a type and the channel order must come
// from the conversion code. Anything but three or four bytes is seen as a single channel.
int CvType(int format) {
  switch (detail::PixelBytes(format)) {
    case 3: return CV_8UC3;
    case 4: return CV_8UC4;
    default: return CV_8UC1;
  }
}

// Wraps plane0 without copying, so the Mat is valid only while the image keeps its pixels. Writing
// through it changes the image, although the parameter is const.
cv::Mat Header(const Image& image) {
  return cv::Mat(image.height, image.width, CvType(image.format), image.plane0,
                 static_cast<size_t>(image.stride0));
}

// The OpenCV code is a template argument so that each instance is a plain function that fits the
// table's pointer type. OpenCV reports errors by exception, hence the constant 0.
template <int kCode>
int Cv(const Image& src, Image& dst) {
  // The destination was prepared with the size and format of the result, so cvtColor finds a
  // fitting Mat and writes into the image's own memory.
  cv::Mat to = Header(dst);
  cv::cvtColor(Header(src), to, kCode);
  return 0;
}

// Gives the byte positions of R, G and B for a packed format. Whatever is not RGB, RGBA or BGRA is
// taken as BGR, so only packed colour formats may be passed.
const LVCore::RgbLayout& LayoutOf(int format) {
  switch (format) {
    case RGB: return LVCore::kRgbLayout;
    case RGBA: return LVCore::kRgbaLayout;
    case BGRA: return LVCore::kBgraLayout;
    default: return LVCore::kBgrLayout;
  }
}

// ---- Colour to YUV ----

int ColourToGray(const Image& s, Image& d) {
  // Uses the same luma routine as ColourTo444, so a gray image and the luma of an I444 image made
  // from the same pixels agree.
  return LayoutOf(s.format).pLumaPlane(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
}

// 4:2:0 chroma of 2 x 2 means, interleaved U,V (NV12), V,U (NV21) or planar (I420).
int ColourTo420(const Image& s, Image& d) {
  const LVCore::RgbLayout& layout = LayoutOf(s.format);
  switch (d.format) {
    case NV12:
      // One routine serves all three layouts: it takes separate U and V pointers and a step
      // between samples. For NV12, U starts at byte 0 and V at byte 1 of each pair, both with step
      // 2.
      return LVCore::RGBToJ420(s.plane0, s.stride0, layout, d.plane0, d.stride0, d.plane1,
                               d.stride1, d.plane1 + 1, d.stride1, 2, s.width, s.height);
    case NV21:
      // NV21 has V first, so the two start pointers are exchanged and nothing else changes.
      return LVCore::RGBToJ420(s.plane0, s.stride0, layout, d.plane0, d.stride0, d.plane1 + 1,
                               d.stride1, d.plane1, d.stride1, 2, s.width, s.height);
    default:
      // I420 has its own plane for each of U and V, so the step is 1.
      return LVCore::RGBToJ420(s.plane0, s.stride0, layout, d.plane0, d.stride0, d.plane1,
                               d.stride1, d.plane2, d.stride2, 1, s.width, s.height);
  }
}

// Full-range chroma of every pixel; libyuv has no J444 from packed colour.
int ColourTo444(const Image& s, Image& d) {
  const LVCore::RgbLayout& layout = LayoutOf(s.format);
  // Luma goes first and its failure ends the conversion before any chroma is written.
  if (layout.pLumaPlane(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height) != 0) return -1;
  const int n = layout.nBytes;
  for (int y = 0; y < s.height; ++y) {
    const uint8_t* p = s.plane0 + static_cast<ptrdiff_t>(y) * s.stride0;
    uint8_t* u = d.plane1 + static_cast<ptrdiff_t>(y) * d.stride1;
    uint8_t* v = d.plane2 + static_cast<ptrdiff_t>(y) * d.stride2;
    for (int x = 0; x < s.width; ++x, p += n) {
      const int r = p[layout.nR], g = p[layout.nG], b = p[layout.nB];
      // Fixed point with 8 fraction bits; 32896 is 128 * 256 for the chroma centre plus 128 for
      // rounding. The weights add up to 0, so equal r, g, b give 32896 >> 8 = 128. Pure blue gives
      // (127 * 255 + 32896) >> 8 = 255 and pure yellow 511 >> 8 = 1, so the result fits a byte
      // without clamping.
      u[x] = static_cast<uint8_t>((127 * b - 84 * g - 43 * r + 32896) >> 8);
      // The same scheme for V: 127 - 107 - 20 = 0, so neutral colours again give 128 and the range
      // is again 1 to 255.
      v[x] = static_cast<uint8_t>((127 * r - 107 * g - 20 * b + 32896) >> 8);
    }
  }
  return 0;
}

// ---- Between the YUV layouts ----

int GrayToNV(const Image& s, Image& d) {
  // Neutral chroma pairs read the same in either order.
  return libyuv::I400ToNV21(s.plane0, s.stride0, d.plane0, d.stride0, d.plane1, d.stride1, s.width,
                            s.height);
}
// Gray has no colour, so libyuv fills both chroma planes with the neutral 128.
int GrayToI420(const Image& s, Image& d) {
  return libyuv::I400ToI420(s.plane0, s.stride0, d.plane0, d.stride0, d.plane1, d.stride1, d.plane2,
                            d.stride2, s.width, s.height);
}
int GrayToI444(const Image& s, Image& d) {
  libyuv::CopyPlane(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
  // The value that ColourTo444 gives for a pixel with equal r, g and b, so gray stays gray on the
  // way back to colour.
  libyuv::SetPlane(d.plane1, d.stride1, s.width, s.height, 128);
  libyuv::SetPlane(d.plane2, d.stride2, s.width, s.height, 128);
  return 0;
}
// Exchanging the two bytes of each pair is its own inverse, so one routine serves NV12 to NV21 as
// well as NV21 to NV12.
int SwapNV(const Image& s, Image& d) {
  return libyuv::NV21ToNV12(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0, d.stride0, d.plane1,
                            d.stride1, s.width, s.height);
}
int NV12ToI420(const Image& s, Image& d) {
  return libyuv::NV12ToI420(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0, d.stride0, d.plane1,
                            d.stride1, d.plane2, d.stride2, s.width, s.height);
}
int NV21ToI420(const Image& s, Image& d) {
  return libyuv::NV21ToI420(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0, d.stride0, d.plane1,
                            d.stride1, d.plane2, d.stride2, s.width, s.height);
}
// Goes in two steps, splitting the pairs into two half-size planes and then enlarging each to full
// size with bilinear filtering. Luma is copied unchanged.
int NVToI444(const Image& s, Image& d) {
  // Rounded up so that the last column and row of an odd size keep their chroma: a 7 x 5 image has
  // 4 x 3 pairs. The buffer is then 24 bytes, U in the first 12 and V in the last 12.
  const int hw = (s.width + 1) / 2, hh = (s.height + 1) / 2;
  std::vector<uint8_t> half(2 * static_cast<size_t>(hw) * static_cast<size_t>(hh));
  uint8_t* u = half.data();
  uint8_t* v = u + static_cast<size_t>(hw) * hh;
  // NV21 pairs begin with V, so the split's first output has to go to the V half. The second swap
  // after the split makes u and v name their own halves again, and leaving it out would exchange
  // the chroma planes below.
  if (s.format == NV21) std::swap(u, v);
  libyuv::SplitUVPlane(s.plane1, s.stride1, u, hw, v, hw, hw, hh);
  if (s.format == NV21) std::swap(u, v);
  libyuv::CopyPlane(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
  libyuv::ScalePlane(u, hw, hw, hh, d.plane1, d.stride1, s.width, s.height,
                     libyuv::kFilterBilinear);
  libyuv::ScalePlane(v, hw, hw, hh, d.plane2, d.stride2, s.width, s.height,
                     libyuv::kFilterBilinear);
  return 0;
}
int I420ToNV12(const Image& s, Image& d) {
  return libyuv::I420ToNV12(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2, d.plane0,
                            d.stride0, d.plane1, d.stride1, s.width, s.height);
}
int I420ToNV21(const Image& s, Image& d) {
  return libyuv::I420ToNV21(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2, d.plane0,
                            d.stride0, d.plane1, d.stride1, s.width, s.height);
}
int I420ToI444(const Image& s, Image& d) {
  return libyuv::I420ToI444(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2, d.plane0,
                            d.stride0, d.plane1, d.stride1, d.plane2, d.stride2, s.width, s.height);
}
// Chroma loses resolution here: full-size U and V are reduced to one pair for each 2 x 2 block of
// pixels.
int I444ToNV12(const Image& s, Image& d) {
  return libyuv::I444ToNV12(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2, d.plane0,
                            d.stride0, d.plane1, d.stride1, s.width, s.height);
}
int I444ToNV21(const Image& s, Image& d) {
  return libyuv::I444ToNV21(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2, d.plane0,
                            d.stride0, d.plane1, d.stride1, s.width, s.height);
}
int I444ToI420(const Image& s, Image& d) {
  return libyuv::I444ToI420(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2, d.plane0,
                            d.stride0, d.plane1, d.stride1, d.plane2, d.stride2, s.width, s.height);
}

// ---- YUV to colour ----
// The R-first layouts come from the B-first routines with U and V exchanged on input and
// the exchanged matrix (kYvuJPEGConstants).

int NV12ToBGR(const Image& s, Image& d) {
  // The RGB24 of libyuv is B, G, R in memory, which is the BGR format here, so the B-first formats
  // use the plain matrix and the natural order of U and V.
  return libyuv::NV12ToRGB24Matrix(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0, d.stride0,
                                   &libyuv::kYuvJPEGConstants, s.width, s.height);
}
int NV21ToBGR(const Image& s, Image& d) {
  return libyuv::NV21ToRGB24Matrix(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0, d.stride0,
                                   &libyuv::kYuvJPEGConstants, s.width, s.height);
}
int I420ToBGR(const Image& s, Image& d) {
  return libyuv::I420ToRGB24Matrix(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2,
                                   d.plane0, d.stride0, &libyuv::kYuvJPEGConstants, s.width,
                                   s.height);
}
int I444ToBGR(const Image& s, Image& d) {
  return libyuv::I444ToRGB24Matrix(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2,
                                   d.plane0, d.stride0, &libyuv::kYuvJPEGConstants, s.width,
                                   s.height);
}
// The NV21 reader takes each U, V pair as V, U, so the chroma arrives exchanged. With the matching
// exchanged matrix, the slot that normally gets blue gets red, and the bytes come out as R, G, B.
// Changing only the reader or only the matrix would give wrong colours.
int NV12ToRGB(const Image& s, Image& d) {
  return libyuv::NV21ToRGB24Matrix(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0, d.stride0,
                                   &libyuv::kYvuJPEGConstants, s.width, s.height);
}
// The mirror case: the NV12 reader exchanges the chroma of NV21 data.
int NV21ToRGB(const Image& s, Image& d) {
  return libyuv::NV12ToRGB24Matrix(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0, d.stride0,
                                   &libyuv::kYvuJPEGConstants, s.width, s.height);
}
// With separate planes the exchange is made in the arguments, where plane2 is passed as U and
// plane1 as V.
int I420ToRGB(const Image& s, Image& d) {
  return libyuv::I420ToRGB24Matrix(s.plane0, s.stride0, s.plane2, s.stride2, s.plane1, s.stride1,
                                   d.plane0, d.stride0, &libyuv::kYvuJPEGConstants, s.width,
                                   s.height);
}
int I444ToRGB(const Image& s, Image& d) {
  return libyuv::I444ToRGB24Matrix(s.plane0, s.stride0, s.plane2, s.stride2, s.plane1, s.stride1,
                                   d.plane0, d.stride0, &libyuv::kYvuJPEGConstants, s.width,
                                   s.height);
}
// Red, green and blue are equal for gray, so the B-first routine gives valid RGBA bytes and
// neither the chroma nor the matrix needs exchanging.
int GrayToRGBA(const Image& s, Image& d) {
  return libyuv::I400ToARGBMatrix(s.plane0, s.stride0, d.plane0, d.stride0,
                                  &libyuv::kYuvJPEGConstants, s.width, s.height);
}
// The same exchange as in NV12ToRGB, with a four-byte output. The ARGB of libyuv is B, G, R, A in
// memory and becomes R, G, B, A through the exchanged matrix.
int NV12ToRGBA(const Image& s, Image& d) {
  return libyuv::NV21ToARGBMatrix(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0, d.stride0,
                                  &libyuv::kYvuJPEGConstants, s.width, s.height);
}
int NV21ToRGBA(const Image& s, Image& d) {
  return libyuv::NV12ToARGBMatrix(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0, d.stride0,
                                  &libyuv::kYvuJPEGConstants, s.width, s.height);
}
int I420ToRGBA(const Image& s, Image& d) {
  return libyuv::I420ToARGBMatrix(s.plane0, s.stride0, s.plane2, s.stride2, s.plane1, s.stride1,
                                  d.plane0, d.stride0, &libyuv::kYvuJPEGConstants, s.width,
                                  s.height);
}
int I444ToRGBA(const Image& s, Image& d) {
  return libyuv::I444ToARGBMatrix(s.plane0, s.stride0, s.plane2, s.stride2, s.plane1, s.stride1,
                                  d.plane0, d.stride0, &libyuv::kYvuJPEGConstants, s.width,
                                  s.height);
}
// libyuv names formats by the little-endian 32-bit word, so its ARGB is B, G, R, A in memory and
// its ABGR is R, G, B, A. Read that way the call matches the function's name.
int BGRAToRGBA(const Image& s, Image& d) {
  return libyuv::ARGBToABGR(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
}
// Repeats each gray value in B, G and R and sets alpha to opaque.
int GrayToBGRA(const Image& s, Image& d) {
  return libyuv::J400ToARGB(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
}
int NV12ToBGRA(const Image& s, Image& d) {
  return libyuv::NV12ToARGBMatrix(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0, d.stride0,
                                  &libyuv::kYuvJPEGConstants, s.width, s.height);
}
int NV21ToBGRA(const Image& s, Image& d) {
  return libyuv::NV21ToARGBMatrix(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0, d.stride0,
                                  &libyuv::kYuvJPEGConstants, s.width, s.height);
}
int I420ToBGRA(const Image& s, Image& d) {
  return libyuv::I420ToARGBMatrix(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2,
                                  d.plane0, d.stride0, &libyuv::kYuvJPEGConstants, s.width,
                                  s.height);
}
int I444ToBGRA(const Image& s, Image& d) {
  return libyuv::I444ToARGBMatrix(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2,
                                  d.plane0, d.stride0, &libyuv::kYuvJPEGConstants, s.width,
                                  s.height);
}
// The reverse of BGRAToRGBA, under the same naming by little-endian word.
int RGBAToBGRA(const Image& s, Image& d) {
  return libyuv::ABGRToARGB(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
}

// One supported pair. The routine is run only on a destination already laid out in the right
// format and size, and its nonzero result is passed back as a failure.
struct Conversion {
  int source;
  int destination;
  Pair routine;
};

// Every pair that writes pixels; the same format and gray from YUV share instead.
const Conversion kConversions[] = {
    {BGR, GRAY, ColourToGray},
    {RGB, GRAY, ColourToGray},
    {RGBA, GRAY, ColourToGray},
    {BGRA, GRAY, ColourToGray},

    {GRAY, NV12, GrayToNV},
    {NV21, NV12, SwapNV},
    {I420, NV12, I420ToNV12},
    {I444, NV12, I444ToNV12},
    {BGR, NV12, ColourTo420},
    {RGB, NV12, ColourTo420},
    {RGBA, NV12, ColourTo420},
    {BGRA, NV12, ColourTo420},

    {GRAY, NV21, GrayToNV},
    {NV12, NV21, SwapNV},
    {I420, NV21, I420ToNV21},
    {I444, NV21, I444ToNV21},
    {BGR, NV21, ColourTo420},
    {RGB, NV21, ColourTo420},
    {RGBA, NV21, ColourTo420},
    {BGRA, NV21, ColourTo420},

    {GRAY, I420, GrayToI420},
    {NV12, I420, NV12ToI420},
    {NV21, I420, NV21ToI420},
    {I444, I420, I444ToI420},
    {BGR, I420, ColourTo420},
    {RGB, I420, ColourTo420},
    {RGBA, I420, ColourTo420},
    {BGRA, I420, ColourTo420},

    {GRAY, I444, GrayToI444},
    {NV12, I444, NVToI444},
    {NV21, I444, NVToI444},
    {I420, I444, I420ToI444},
    {BGR, I444, ColourTo444},
    {RGB, I444, ColourTo444},
    {RGBA, I444, ColourTo444},
    {BGRA, I444, ColourTo444},

    {GRAY, BGR, Cv<cv::COLOR_GRAY2BGR>},
    {NV12, BGR, NV12ToBGR},
    {NV21, BGR, NV21ToBGR},
    {I420, BGR, I420ToBGR},
    {I444, BGR, I444ToBGR},
    {RGB, BGR, Cv<cv::COLOR_RGB2BGR>},
    {RGBA, BGR, Cv<cv::COLOR_RGBA2BGR>},
    {BGRA, BGR, Cv<cv::COLOR_BGRA2BGR>},

    {GRAY, RGB, Cv<cv::COLOR_GRAY2RGB>},
    {NV12, RGB, NV12ToRGB},
    {NV21, RGB, NV21ToRGB},
    {I420, RGB, I420ToRGB},
    {I444, RGB, I444ToRGB},
    {BGR, RGB, Cv<cv::COLOR_BGR2RGB>},
    {RGBA, RGB, Cv<cv::COLOR_RGBA2RGB>},
    {BGRA, RGB, Cv<cv::COLOR_BGRA2RGB>},

    {GRAY, RGBA, GrayToRGBA},
    {NV12, RGBA, NV12ToRGBA},
    {NV21, RGBA, NV21ToRGBA},
    {I420, RGBA, I420ToRGBA},
    {I444, RGBA, I444ToRGBA},
    {BGR, RGBA, Cv<cv::COLOR_BGR2RGBA>},
    {RGB, RGBA, Cv<cv::COLOR_RGB2RGBA>},
    {BGRA, RGBA, BGRAToRGBA},

    {GRAY, BGRA, GrayToBGRA},
    {NV12, BGRA, NV12ToBGRA},
    {NV21, BGRA, NV21ToBGRA},
    {I420, BGRA, I420ToBGRA},
    {I444, BGRA, I444ToBGRA},
    {BGR, BGRA, Cv<cv::COLOR_BGR2BGRA>},
    {RGB, BGRA, Cv<cv::COLOR_RGB2BGRA>},
    {RGBA, BGRA, RGBAToBGRA},
};

// Lets ToFormat report an unsupported source in the log, apart from the silent -1 for bad geometry
// or missing planes.
bool IsKnown(int format) {
  switch (format) {
    case GRAY:
    case NV12:
    case NV21:
    case I420:
    case I444:
    case BGR:
    case RGB:
    case RGBA:
    case BGRA: return true;
    default: return false;
  }
}

// One destination format: prepares the destination, shares where no pixel needs to change,
// else runs the pair's routine.
template <int kFormat>
int ToFormat(const Image& src, Image& dst) {
  if (src.format == kFormat) {
    // No pixel is copied: both images then refer to the same memory, so writing into the result
    // also changes the source.
    dst = src;
    return 0;
  }
  if (kFormat == GRAY && (src.format == NV12 || src.format == NV21 || src.format == I420 ||
                          src.format == I444)) {
    // The luma plane seen as a gray image.
    dst = src;
    // The copy still shares the source's luma, with its size and stride0. The chroma pointers and
    // strides are cleared so that the result describes a single plane of 8 bits per pixel.
    dst.format = GRAY;
    dst.plane1 = nullptr;
    dst.plane2 = nullptr;
    dst.stride1 = 0;
    dst.stride2 = 0;
    dst.bitsPerPixel = 8;
    return 0;
  }
  // From here on dst gets pixels of its own. src must be a different object, which cvtColor
  // ensures by passing its local copy.
  detail::Detach(dst, src);
  detail::Prepare(dst, src.width, src.height, kFormat, src.orientation);
  // Checked after Prepare, so an unknown source has already cost the destination its former layout
  // when -1 is returned.
  if (!IsKnown(src.format)) {
    logError("Un impl cvtColor: %d", src.format);
    return -1;
  }
  // Bad geometry or missing planes: the libyuv routines would refuse them too.
  if (!detail::HasPlanes(src) || !detail::HasPlanes(dst)) return -1;
  // A linear search is enough for a few dozen entries, since it runs once per image and not per
  // pixel.
  for (const Conversion& c : kConversions) {
    if (c.source == src.format && c.destination == kFormat) return c.routine(src, dst);
  }
  // A fallback for a pair absent from the table. The nine known formats do not get here, as each
  // pair of them is either listed or shared above.
  return -1;
}

// Links a run-time format value to the ToFormat instance compiled for it.
struct Destination {
  int format;
  Pair function;
};

// A new destination format needs a line here as well as its pairs in kConversions; without it
// cvtColor rejects the format before looking at the source.
const Destination kDestinations[] = {
    {GRAY, ToFormat<GRAY>}, {NV12, ToFormat<NV12>}, {NV21, ToFormat<NV21>},
    {I420, ToFormat<I420>}, {I444, ToFormat<I444>}, {BGR, ToFormat<BGR>},
    {RGB, ToFormat<RGB>},   {RGBA, ToFormat<RGBA>}, {BGRA, ToFormat<BGRA>},
};

}  // namespace

// Returns 0 on success, and otherwise -1 or the routine's own code. An unsupported destination
// format is logged and leaves dst untouched.
int cvtColor(const Image& src, Image& dst, PixelFormat format) {
  for (const Destination& d : kDestinations) {
    if (d.format != format) continue;
    // A sharing copy keeps the pixels alive when dst is src itself.
    const Image source = src;
    return d.function(source, dst);
  }
  logError("Un impl cvtColor: %d", static_cast<int>(format));
  return -1;
}

// The status is dropped here, so a caller that has to tell a failed conversion from a good one
// should use the overload that returns int.
Image cvtColor(const Image& src, PixelFormat format, Image* dst) {
  return detail::FillInto(dst, [&](Image& out) { cvtColor(src, out, format); });
}

}  // namespace LVAI
