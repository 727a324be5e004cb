// Pixel-format conversion: a table of (source, destination) -> conversion over libyuv,
// with our own planar functions (core/ConvertRows.h) where libyuv cannot give the
// result. Byte orders in libyuv terms: RGBA is ABGR, BGRA is ARGB, RGB is RAW, BGR is
// RGB24, BGR10A2 is AR30 and RGB10A2 is AB30.

#include <libyuv.h>

#include <cstdint>
#include <cstdlib>

#include "Lucernova/ImageUtils.h"
#include "config/log/Log.h"
#include "core/ConvertRows.h"

namespace {

using Lucernova::Image;
using Lucernova::ImageUtils;
using Format = Image::ImageFormat;
using S = const Image&;
using D = Image&;
using ConvertFn = int (*)(const Image& src, Image& dst);

// Fills the `via` field of routes that need no temporary image.
constexpr Format kNone = Image::kImageFormat_None;
constexpr Format kGRAY = Image::kImageFormat_GRAY;
constexpr Format kRGBA = Image::kImageFormat_RGBA;
constexpr Format kBGRA = Image::kImageFormat_BGRA;
constexpr Format kBGR = Image::kImageFormat_BGR;
constexpr Format kRGB = Image::kImageFormat_RGB;
constexpr Format kNV12 = Image::kImageFormat_NV12;
constexpr Format kNV21 = Image::kImageFormat_NV21;
constexpr Format kI420 = Image::kImageFormat_I420;
constexpr Format kYV12 = Image::kImageFormat_YV12;
constexpr Format kI422 = Image::kImageFormat_I422;
constexpr Format kYUY2 = Image::kImageFormat_YUY2;
constexpr Format kP010 = Image::kImageFormat_P010;
constexpr Format kBGR10A2 = Image::kImageFormat_BGR10A2;
constexpr Format kRGB10A2 = Image::kImageFormat_RGB10A2;

// Full-range BT.601 matrix, for reading 8-bit YUV and for P010 into BGR10A2. Into 8-bit BGRA, P010
// is read with a BT.709 matrix instead.
const libyuv::YuvConstants* const kYuvJ = &libyuv::kYuvJPEGConstants;
// The U/V-mirrored matrix: with U and V exchanged on input it writes R first.
const libyuv::YuvConstants* const kYvuJ = &libyuv::kYvuJPEGConstants;

// P010 planes are 16-bit samples; libyuv takes their strides in samples.
const uint16_t* Samples(const unsigned char* plane) {
  // Callers halve the byte stride that goes with the pointer: a P010 row of 1280 bytes is passed
  // with a stride of 640.
  return reinterpret_cast<const uint16_t*>(plane);
}

// Rounds up, so the last column of an odd width still has chroma: 5 pixels give 3 chroma samples.
int HalfWidth(int width) { return (width + 1) / 2; }

// Rows of a 4:2:0 chroma plane, keeping the sign of a bottom-up height.
int HalfRows(int height) { return height >= 0 ? (height + 1) / 2 : -((-height + 1) / 2); }

// Bytes one row of each plane needs; false for a format without a pixel layout.
bool RowBytes(const Image& image, int64_t bytes[3]) {
  // Counted in 64 bits so that the multiplications below cannot overflow for a large width.
  const int64_t w = image.width;
  const int64_t hw = (w + 1) / 2;
  bytes[0] = bytes[1] = bytes[2] = 0;
  switch (image.format) {
    case kGRAY:
      bytes[0] = w;
      return true;
    case kRGBA:
    case kBGRA:
    case kBGR10A2:
    case kRGB10A2:
      bytes[0] = 4 * w;
      return true;
    case kRGB:
    case kBGR:
      bytes[0] = 3 * w;
      return true;
    case kYUY2:
      // libyuv reads and writes whole pixel pairs, also for an odd width.
      bytes[0] = 4 * hw;
      return true;
    // Interleaved chroma holds a U and a V byte per pixel pair: width 5 needs 5 luma bytes and 6
    // chroma bytes.
    case kNV12:
    case kNV21:
      bytes[0] = w;
      bytes[1] = 2 * hw;
      return true;
    // These three differ in the number or reading order of chroma rows and planes, not in row
    // length, so they share one case.
    case kI420:
    case kYV12:
    case kI422:
      bytes[0] = w;
      bytes[1] = bytes[2] = hw;
      return true;
    // Two bytes per sample: width 5 needs 10 luma bytes and 12 chroma bytes.
    case kP010:
      bytes[0] = 2 * w;
      bytes[1] = 4 * hw;
      return true;
    default:
      return false;
  }
}

// A size the row loops accept and, for every plane present, a stride that holds a row,
// so no row can run into the next one or past the end of the plane. Missing planes are
// left to the conversion, which rejects them.
bool FitsGeometry(const Image& image) {
  // A negative height passes, since libyuv takes it as a bottom-up image; zero does not. An RGBA
  // image 100 pixels wide needs 400 bytes per row, so a stride of 300 is refused, and so is a
  // negative stride.
  int64_t bytes[3];
  if (image.width < 1 || image.height == 0 || !RowBytes(image, bytes)) return false;
  const unsigned char* planes[3] = {image.plane0, image.plane1, image.plane2};
  const int strides[3] = {image.stride0, image.stride1, image.stride2};
  for (int i = 0; i < 3; ++i) {
    // Zero bytes means the format has no such plane, so whatever its stride says is ignored.
    if (bytes[i] != 0 && planes[i] != nullptr && strides[i] < bytes[i]) return false;
  }
  return true;
}

// Complements FitsGeometry, which lets missing planes through. It asks just for the planes the
// format has: plane0 for RGBA, two planes for NV12, three for I420.
bool HasPlanes(const Image& image) {
  int64_t bytes[3];
  if (!RowBytes(image, bytes)) return false;
  return image.plane0 != nullptr && (bytes[1] == 0 || image.plane1 != nullptr) &&
         (bytes[2] == 0 || image.plane2 != nullptr);
}

// For routes between equal formats. The planes of both images are checked first because the route
// takes nothing back from copyTo and reports 0 after it.
int CopyImage(S s, D d) {
  if (!HasPlanes(s) || !HasPlanes(d)) return -1;
  s.copyTo(d);
  return 0;
}

// libyuv::CopyPlane returns nothing, so a missing plane has to be turned into -1 here. `rowBytes`
// counts bytes, not pixels, and a negative `rows` copies bottom-up.
int CopyPlaneChecked(const unsigned char* src, int srcStride, unsigned char* dst, int dstStride,
                     int rowBytes, int rows) {
  if (src == nullptr || dst == nullptr) return -1;
  libyuv::CopyPlane(src, srcStride, dst, dstStride, rowBytes, rows);
  return 0;
}

// Also turns the NV and planar YUV formats into GRAY: their plane0 is already 8-bit luma, one byte
// per pixel, and the chroma is left unread.
int CopyLuma(S s, D d) {
  return CopyPlaneChecked(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
}

// NV12, NV21 and P010: a luma plane and an interleaved chroma plane of `sampleBytes`.
int CopyBiPlanar(S s, D d, int sampleBytes) {
  // The chroma pointers are tested before anything is copied, so a missing chroma plane leaves the
  // destination luma untouched. The results are joined with a bitwise OR, which runs both copies
  // and gives 0 only if both did. For P010 at width 5 the rows are 10 and 12 bytes.
  if (!s.plane1 || !d.plane1) return -1;
  return CopyPlaneChecked(s.plane0, s.stride0, d.plane0, d.stride0, s.width * sampleBytes,
                          s.height) |
         CopyPlaneChecked(s.plane1, s.stride1, d.plane1, d.stride1,
                          2 * HalfWidth(s.width) * sampleBytes, HalfRows(s.height));
}

int GrayToI422(S s, D d) {
  if (!s.plane0 || !d.plane0 || !d.plane1 || !d.plane2 || s.width < 1 || s.height == 0) {
    return -1;
  }
  // A negative height copies the luma bottom-up.
  libyuv::CopyPlane(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
  // 4:2:2 chroma has as many rows as the luma. The planes are filled with one value, so the row
  // direction does not matter and the absolute height serves.
  const int rows = std::abs(s.height);
  libyuv::SetPlane(d.plane1, d.stride1, HalfWidth(s.width), rows, 128);
  libyuv::SetPlane(d.plane2, d.stride2, HalfWidth(s.width), rows, 128);
  return 0;
}

// Writes the interleaved plane as two chroma planes one byte apart with a step of 2. With `vFirst`
// set, V goes to bytes 0, 2, 4 and U to bytes 1, 3, 5, which is NV21; without it the order is that
// of NV12.
int RgbToNV(S s, D d, const LVCore::RgbLayout& layout, bool vFirst) {
  // Must come before the additions below: a null plane1 plus one is no longer null, and a later
  // null test would miss it.
  if (!d.plane1) return -1;
  unsigned char* u = vFirst ? d.plane1 + 1 : d.plane1;
  unsigned char* v = vFirst ? d.plane1 : d.plane1 + 1;
  return LVCore::RGBToJ420(s.plane0, s.stride0, layout, d.plane0, d.stride0, u, d.stride1, v,
                           d.stride1, 2, s.width, s.height);
}

// Same row function as RgbToNV, with a chroma step of 1 because U and V each have a plane of their
// own.
int RgbToI420(S s, D d, const LVCore::RgbLayout& layout) {
  return LVCore::RGBToJ420(s.plane0, s.stride0, layout, d.plane0, d.stride0, d.plane1, d.stride1,
                           d.plane2, d.stride2, 1, s.width, s.height);
}

int RgbToI422(S s, D d, const LVCore::RgbLayout& layout) {
  return LVCore::RGBToJ422(s.plane0, s.stride0, layout, d.plane0, d.stride0, d.plane1, d.stride1,
                           d.plane2, d.stride2, s.width, s.height);
}

// YUY2 is a single packed plane, so plane0 is the whole destination.
int RgbToYUY2(S s, D d, const LVCore::RgbLayout& layout) {
  return LVCore::RGBToYUY2J(s.plane0, s.stride0, layout, d.plane0, d.stride0, s.width, s.height);
}

// Strides go in as bytes, undivided, unlike in the libyuv P010 calls, which count samples.
int RgbToP010(S s, D d, const LVCore::RgbLayout& layout) {
  return LVCore::RGBToP010J(s.plane0, s.stride0, layout, d.plane0, d.stride0, d.plane1,
                            d.stride1, s.width, s.height);
}

// I420 and YV12 read alike (plane1 U, plane2 V), so both rows of the table share these.
int I420ToRgba(S s, D d) {
  // V is passed where libyuv expects U and the reverse, together with the mirrored matrix. libyuv
  // then computes red where it would write blue, so R lands in byte 0. The two exchanges belong
  // together: with just one of them the colours come out wrong.
  return libyuv::I420ToARGBMatrix(s.plane0, s.stride0, s.plane2, s.stride2, s.plane1, s.stride1,
                                  d.plane0, d.stride0, kYvuJ, s.width, s.height);
}
int I420ToBgra(S s, D d) {
  // Planes and matrix in their plain order: libyuv writes B, G, R, A by itself.
  return libyuv::I420ToARGBMatrix(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2,
                                  d.plane0, d.stride0, kYuvJ, s.width, s.height);
}
int I420ToRgb(S s, D d) {
  // The same double exchange as in I420ToRgba, for three-byte pixels: RGB24 in libyuv is written B
  // first, and the exchange makes it R first.
  return libyuv::I420ToRGB24Matrix(s.plane0, s.stride0, s.plane2, s.stride2, s.plane1,
                                   s.stride1, d.plane0, d.stride0, kYvuJ, s.width, s.height);
}
int I420ToBgr(S s, D d) {
  return libyuv::I420ToRGB24Matrix(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2,
                                   s.stride2, d.plane0, d.stride0, kYuvJ, s.width, s.height);
}
// Serves YV12 as well, since both labels keep U in plane1 here.
int I420ToNv12(S s, D d) {
  return libyuv::I420ToNV12(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2,
                            d.plane0, d.stride0, d.plane1, d.stride1, s.width, s.height);
}
int I420ToNv21(S s, D d) {
  return libyuv::I420ToNV21(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2,
                            d.plane0, d.stride0, d.plane1, d.stride1, s.width, s.height);
}
int I420ToI420(S s, D d) {
  return libyuv::I420Copy(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2,
                          d.plane0, d.stride0, d.plane1, d.stride1, d.plane2, d.stride2, s.width,
                          s.height);
}
int I420ToYuy2(S s, D d) {
  return libyuv::I420ToYUY2(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2,
                            d.plane0, d.stride0, s.width, s.height);
}
// NV12 and NV21 swap into each other with the same byte exchange.
int SwapNV(S s, D d) {
  return libyuv::NV21ToNV12(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0, d.stride0,
                            d.plane1, d.stride1, s.width, s.height);
}
int GrayToNV(S s, D d) {
  // Chroma 128 reads the same in either order.
  return libyuv::I400ToNV21(s.plane0, s.stride0, d.plane0, d.stride0, d.plane1, d.stride1,
                            s.width, s.height);
}
int GrayToArgb(S s, D d) {
  // Replicating Y reads the same in either byte order.
  return libyuv::J400ToARGB(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
}
// Exchanges bytes 0 and 2 of a pixel and keeps the others, so it is its own inverse and serves
// both directions: 10, 20, 30, 255 becomes 30, 20, 10, 255.
int SwapRB(S s, D d) {
  return libyuv::ARGBToABGR(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
}
// The three-byte counterpart of SwapRB, likewise used for RGB to BGR and back.
int SwapRB24(S s, D d) {
  return libyuv::RAWToRGB24(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
}
// Red and blue are 10-bit fields inside a 32-bit word here, so a byte exchange would not do. Used
// in both directions.
int SwapRB30(S s, D d) {
  return LVCore::AR30ToAB30Rows(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
}
// Moves whole four-byte pixels without looking at their order, so RGBA and BGRA copies share it.
int Copy32(S s, D d) {
  return libyuv::ARGBCopy(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
}

// A direct route calls one function, and a via route runs two conversions through a temporary
// image. An unsupported pair is listed so that Run can log it; a pair missing from the table fails
// without a message.
enum class Kind { kDirect, kVia, kNotSupported };

// One row of the table. `kind` tells which of the last two fields holds a value; the other stays
// null or kNone.
struct Route {
  Format src;
  Format dst;
  Kind kind;
  ConvertFn fn;  // kDirect
  Format via;    // kVia: the format of the temporary image
};

constexpr Route Direct(Format src, Format dst, ConvertFn fn) {
  return {src, dst, Kind::kDirect, fn, kNone};
}
// `via` must have routes from `src` and to `dst` that end in direct ones, because Run resolves
// each half by a fresh lookup.
constexpr Route Via(Format src, Format dst, Format via) {
  return {src, dst, Kind::kVia, nullptr, via};
}
constexpr Route NotSupported(Format src, Format dst) {
  return {src, dst, Kind::kNotSupported, nullptr, kNone};
}

// One row per pair of source and destination, grouped by destination. No row has kYV12 as
// destination: convertToYV12 runs the I420 routes. Via rows may chain: NV12 to YUY2 goes through
// I422, and NV12 to I422 goes through I420, so three direct conversions run. Via rows that led
// back to each other would recurse without end. The lambdas capture nothing, which is what lets
// them convert to ConvertFn.
const Route kRoutes[] = {
    // ---- GRAY ----
    Direct(kGRAY, kGRAY, CopyLuma),
    Direct(kNV12, kGRAY, CopyLuma),
    Direct(kNV21, kGRAY, CopyLuma),
    Direct(kI420, kGRAY, CopyLuma),
    Direct(kYV12, kGRAY, CopyLuma),
    Direct(kI422, kGRAY, CopyLuma),
    Direct(kRGBA, kGRAY,
           [](S s, D d) {
             // ABGR is libyuv's name for bytes R, G, B, A, and J400 is full-range luma, so black
             // gives 0 and white 255.
             return libyuv::ABGRToJ400(s.plane0, s.stride0, d.plane0, d.stride0, s.width,
                                       s.height);
           }),
    Direct(kBGRA, kGRAY,
           [](S s, D d) {
             return libyuv::ARGBToJ400(s.plane0, s.stride0, d.plane0, d.stride0, s.width,
                                       s.height);
           }),
    Direct(kBGR, kGRAY,
           [](S s, D d) {
             return libyuv::RGB24ToJ400(s.plane0, s.stride0, d.plane0, d.stride0, s.width,
                                        s.height);
           }),
    Direct(kRGB, kGRAY,
           [](S s, D d) {
             return libyuv::RAWToJ400(s.plane0, s.stride0, d.plane0, d.stride0, s.width,
                                      s.height);
           }),
    Direct(kYUY2, kGRAY,
           [](S s, D d) {
             // The luma sits in every second byte of Y, U, Y, V; the chroma is skipped.
             return libyuv::YUY2ToY(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
           }),
    NotSupported(kP010, kGRAY),
    NotSupported(kBGR10A2, kGRAY),
    NotSupported(kRGB10A2, kGRAY),

    // ---- RGBA (bytes R, G, B, A) ----
    Direct(kGRAY, kRGBA, GrayToArgb),
    Direct(kRGBA, kRGBA, Copy32),
    Direct(kBGRA, kRGBA, SwapRB),
    Direct(kBGR, kRGBA,
           [](S s, D d) {
             // Reads the pixel as if R came first and writes it reversed, with an opaque alpha:
             // bytes 10, 20, 30 (B, G, R) become 30, 20, 10, 255.
             return libyuv::RAWToARGB(s.plane0, s.stride0, d.plane0, d.stride0, s.width,
                                      s.height);
           }),
    Direct(kRGB, kRGBA,
           [](S s, D d) {
             // Keeps the byte order and adds alpha: 10, 20, 30 becomes 10, 20, 30, 255. The libyuv
             // name says B first, but the function does not depend on which colour a byte holds.
             return libyuv::RGB24ToARGB(s.plane0, s.stride0, d.plane0, d.stride0, s.width,
                                        s.height);
           }),
    Direct(kNV12, kRGBA,
           [](S s, D d) {
             // The NV12 source is read as NV21, which exchanges U and V, and the mirrored matrix
             // makes up for it by writing R first. It is the two-plane form of I420ToRgba.
             return libyuv::NV21ToARGBMatrix(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0,
                                             d.stride0, kYvuJ, s.width, s.height);
           }),
    Direct(kNV21, kRGBA,
           [](S s, D d) {
             // The mirror image of the NV12 route above: V comes first in NV21, so reading it as
             // NV12 gives the exchange that kYvuJ needs.
             return libyuv::NV12ToARGBMatrix(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0,
                                             d.stride0, kYvuJ, s.width, s.height);
           }),
    Direct(kI420, kRGBA, I420ToRgba),
    Direct(kYV12, kRGBA, I420ToRgba),
    Direct(kI422, kRGBA,
           [](S s, D d) {
             // plane2 goes in as U and plane1 as V, again to pair with the mirrored matrix.
             return libyuv::I422ToARGBMatrix(s.plane0, s.stride0, s.plane2, s.stride2, s.plane1,
                                             s.stride1, d.plane0, d.stride0, kYvuJ, s.width,
                                             s.height);
           }),
    Direct(kYUY2, kRGBA,
           [](S s, D d) {
             // The flag picks the byte order of the result: true here for R first, false in the
             // BGRA row.
             return LVCore::YUY2ToARGBJ(s.plane0, s.stride0, d.plane0, d.stride0, true, s.width,
                                        s.height);
           }),
    Direct(kP010, kRGBA,
           [](S s, D d) {
             // Takes byte strides, where the BGRA route calls libyuv with strides in samples.
             return LVCore::P010ToABGRH709(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0,
                                           d.stride0, s.width, s.height);
           }),
    Direct(kBGR10A2, kRGBA,
           [](S s, D d) {
             // Each 10-bit field loses its two low bits: 1023 becomes 255 and 515 becomes 128.
             return libyuv::AR30ToABGR(s.plane0, s.stride0, d.plane0, d.stride0, s.width,
                                       s.height);
           }),
    // AB30 words read as AR30 put their low field (R) in the first byte.
    Direct(kRGB10A2, kRGBA,
           [](S s, D d) {
             return libyuv::AR30ToARGB(s.plane0, s.stride0, d.plane0, d.stride0, s.width,
                                       s.height);
           }),

    // ---- BGRA (bytes B, G, R, A) ----
    Direct(kGRAY, kBGRA, GrayToArgb),
    Direct(kRGBA, kBGRA, SwapRB),
    Direct(kBGRA, kBGRA, Copy32),
    Direct(kBGR, kBGRA,
           [](S s, D d) {
             // Both sides have B first, so this just adds an opaque alpha.
             return libyuv::RGB24ToARGB(s.plane0, s.stride0, d.plane0, d.stride0, s.width,
                                        s.height);
           }),
    Direct(kRGB, kBGRA,
           [](S s, D d) {
             // Exchanges bytes 0 and 2 while adding alpha, the same function that takes BGR to
             // RGBA.
             return libyuv::RAWToARGB(s.plane0, s.stride0, d.plane0, d.stride0, s.width,
                                      s.height);
           }),
    Direct(kNV12, kBGRA,
           [](S s, D d) {
             // The plain pairing of function and matrix, since libyuv's ARGB is already B, G, R, A
             // in memory.
             return libyuv::NV12ToARGBMatrix(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0,
                                             d.stride0, kYuvJ, s.width, s.height);
           }),
    Direct(kNV21, kBGRA,
           [](S s, D d) {
             return libyuv::NV21ToARGBMatrix(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0,
                                             d.stride0, kYuvJ, s.width, s.height);
           }),
    Direct(kI420, kBGRA, I420ToBgra),
    Direct(kYV12, kBGRA, I420ToBgra),
    Direct(kI422, kBGRA,
           [](S s, D d) {
             return libyuv::I422ToARGBMatrix(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2,
                                             s.stride2, d.plane0, d.stride0, kYuvJ, s.width,
                                             s.height);
           }),
    Direct(kYUY2, kBGRA,
           [](S s, D d) {
             return LVCore::YUY2ToARGBJ(s.plane0, s.stride0, d.plane0, d.stride0, false, s.width,
                                        s.height);
           }),
    Direct(kP010, kBGRA,
           [](S s, D d) {
             // Both strides are halved because libyuv counts 16-bit samples; the destination
             // stride stays in bytes. The matrix is limited-range BT.709, unlike the full-range
             // one used for the 8-bit YUV sources.
             return libyuv::P010ToARGBMatrix(Samples(s.plane0), s.stride0 / 2, Samples(s.plane1),
                                             s.stride1 / 2, d.plane0, d.stride0,
                                             &libyuv::kYuvH709Constants, s.width, s.height);
           }),
    Direct(kBGR10A2, kBGRA,
           [](S s, D d) {
             // The low field of an AR30 word is B, and it goes to the first byte.
             return libyuv::AR30ToARGB(s.plane0, s.stride0, d.plane0, d.stride0, s.width,
                                       s.height);
           }),
    Direct(kRGB10A2, kBGRA,
           [](S s, D d) {
             // An AB30 word has R in its low field. ABGR output puts the low field in the third
             // byte, which is where BGRA wants R.
             return libyuv::AR30ToABGR(s.plane0, s.stride0, d.plane0, d.stride0, s.width,
                                       s.height);
           }),

    // ---- RGB (bytes R, G, B) ----
    Direct(kRGBA, kRGB,
           [](S s, D d) {
             // Drops the fourth byte and keeps the order of the rest: 10, 20, 30, 255 becomes 10,
             // 20, 30.
             return libyuv::ARGBToRGB24(s.plane0, s.stride0, d.plane0, d.stride0, s.width,
                                        s.height);
           }),
    Direct(kBGRA, kRGB,
           [](S s, D d) {
             // Drops alpha and reverses the three colour bytes, from B, G, R to R, G, B.
             return libyuv::ARGBToRAW(s.plane0, s.stride0, d.plane0, d.stride0, s.width,
                                      s.height);
           }),
    Direct(kBGR, kRGB, SwapRB24),
    Direct(kRGB, kRGB, CopyImage),
    Direct(kNV12, kRGB,
           [](S s, D d) {
             // U and V are exchanged by the NV21 reader and the matrix is the mirrored one, as on
             // the way to RGBA.
             return libyuv::NV21ToRGB24Matrix(s.plane0, s.stride0, s.plane1, s.stride1,
                                              d.plane0, d.stride0, kYvuJ, s.width, s.height);
           }),
    Direct(kNV21, kRGB,
           [](S s, D d) {
             return libyuv::NV12ToRGB24Matrix(s.plane0, s.stride0, s.plane1, s.stride1,
                                              d.plane0, d.stride0, kYvuJ, s.width, s.height);
           }),
    Direct(kI420, kRGB, I420ToRgb),
    Direct(kYV12, kRGB, I420ToRgb),
    Via(kGRAY, kRGB, kRGBA),
    Via(kI422, kRGB, kRGBA),
    Via(kYUY2, kRGB, kRGBA),
    Via(kP010, kRGB, kRGBA),
    Via(kBGR10A2, kRGB, kRGBA),
    Via(kRGB10A2, kRGB, kRGBA),

    // ---- BGR (bytes B, G, R) ----
    Direct(kRGBA, kBGR,
           [](S s, D d) {
             // The function of the BGRA to RGB route: reversing three bytes works the same from
             // either side.
             return libyuv::ARGBToRAW(s.plane0, s.stride0, d.plane0, d.stride0, s.width,
                                      s.height);
           }),
    Direct(kBGRA, kBGR,
           [](S s, D d) {
             return libyuv::ARGBToRGB24(s.plane0, s.stride0, d.plane0, d.stride0, s.width,
                                        s.height);
           }),
    Direct(kBGR, kBGR, CopyImage),
    Direct(kRGB, kBGR, SwapRB24),
    Direct(kNV12, kBGR,
           [](S s, D d) {
             // Function and matrix in plain order, as RGB24 in libyuv is B, G, R in memory.
             return libyuv::NV12ToRGB24Matrix(s.plane0, s.stride0, s.plane1, s.stride1,
                                              d.plane0, d.stride0, kYuvJ, s.width, s.height);
           }),
    Direct(kNV21, kBGR,
           [](S s, D d) {
             return libyuv::NV21ToRGB24Matrix(s.plane0, s.stride0, s.plane1, s.stride1,
                                              d.plane0, d.stride0, kYuvJ, s.width, s.height);
           }),
    Direct(kI420, kBGR, I420ToBgr),
    Direct(kYV12, kBGR, I420ToBgr),
    Direct(kI422, kBGR,
           [](S s, D d) {
             // I422 reaches BGR directly, while its way to RGB runs through an RGBA temporary.
             return libyuv::I422ToRGB24Matrix(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2,
                                              s.stride2, d.plane0, d.stride0, kYuvJ, s.width,
                                              s.height);
           }),
    Via(kGRAY, kBGR, kBGRA),
    Via(kYUY2, kBGR, kBGRA),
    Via(kP010, kBGR, kBGRA),
    Via(kBGR10A2, kBGR, kBGRA),
    Via(kRGB10A2, kBGR, kBGRA),

    // ---- NV12 ----
    Direct(kGRAY, kNV12, GrayToNV),
    Direct(kRGBA, kNV12, [](S s, D d) { return RgbToNV(s, d, LVCore::kRgbaLayout, false); }),
    Direct(kBGRA, kNV12, [](S s, D d) { return RgbToNV(s, d, LVCore::kBgraLayout, false); }),
    Direct(kBGR, kNV12, [](S s, D d) { return RgbToNV(s, d, LVCore::kBgrLayout, false); }),
    Direct(kRGB, kNV12, [](S s, D d) { return RgbToNV(s, d, LVCore::kRgbLayout, false); }),
    Direct(kNV12, kNV12, [](S s, D d) { return CopyBiPlanar(s, d, 1); }),
    Direct(kNV21, kNV12, SwapNV),
    Direct(kI420, kNV12, I420ToNv12),
    Direct(kYV12, kNV12, I420ToNv12),
    // I422ToNV21 with U and V exchanged writes U first.
    Direct(kI422, kNV12,
           [](S s, D d) {
             return LVCore::I422ToNV21Kept(s.plane0, s.stride0, s.plane2, s.stride2, s.plane1,
                                       s.stride1, d.plane0, d.stride0, d.plane1, d.stride1,
                                       s.width, s.height);
           }),
    Direct(kYUY2, kNV12,
           [](S s, D d) {
             // A 4:2:0 destination has one chroma row for two picture rows, so vertical chroma
             // detail is halved; the luma is kept whole.
             return libyuv::YUY2ToNV12(s.plane0, s.stride0, d.plane0, d.stride0, d.plane1,
                                       d.stride1, s.width, s.height);
           }),
    Direct(kP010, kNV12,
           [](S s, D d) {
             // Convert16To8Plane returns nothing, so missing planes must be caught here for the
             // route to fail with -1.
             if (!s.plane0 || !s.plane1 || !d.plane0 || !d.plane1) return -1;
             // (sample × 256) >> 16 keeps the high byte.
             libyuv::Convert16To8Plane(Samples(s.plane0), s.stride0 / 2, d.plane0, d.stride0, 256,
                                       s.width, s.height);
             // Chroma is counted in samples, two per pixel pair: a 5 x 5 image has 3 rows of 6
             // samples. A sample of 0xABC0 becomes 0xAB.
             libyuv::Convert16To8Plane(Samples(s.plane1), s.stride1 / 2, d.plane1, d.stride1, 256,
                                       2 * HalfWidth(s.width), HalfRows(s.height));
             return 0;
           }),
    Via(kBGR10A2, kNV12, kRGBA),
    Via(kRGB10A2, kNV12, kRGBA),

    // ---- NV21 ----
    Direct(kGRAY, kNV21, GrayToNV),
    Direct(kRGBA, kNV21, [](S s, D d) { return RgbToNV(s, d, LVCore::kRgbaLayout, true); }),
    Direct(kBGRA, kNV21, [](S s, D d) { return RgbToNV(s, d, LVCore::kBgraLayout, true); }),
    Direct(kBGR, kNV21, [](S s, D d) { return RgbToNV(s, d, LVCore::kBgrLayout, true); }),
    Direct(kRGB, kNV21, [](S s, D d) { return RgbToNV(s, d, LVCore::kRgbLayout, true); }),
    Direct(kNV12, kNV21, SwapNV),
    Direct(kNV21, kNV21, [](S s, D d) { return CopyBiPlanar(s, d, 1); }),
    Direct(kI420, kNV21, I420ToNv21),
    Direct(kYV12, kNV21, I420ToNv21),
    Direct(kI422, kNV21,
           [](S s, D d) {
             // U and V in their plain order, which gives V first; the NV12 row calls the same
             // function with the two exchanged.
             return LVCore::I422ToNV21Kept(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2,
                                       s.stride2, d.plane0, d.stride0, d.plane1, d.stride1,
                                       s.width, s.height);
           }),
    Via(kYUY2, kNV21, kNV12),
    Via(kP010, kNV21, kNV12),
    Via(kBGR10A2, kNV21, kRGBA),
    Via(kRGB10A2, kNV21, kRGBA),

    // ---- I420 ----
    Direct(kGRAY, kI420,
           [](S s, D d) {
             // The luma is copied and both chroma planes are filled with the neutral value 128.
             return libyuv::I400ToI420(s.plane0, s.stride0, d.plane0, d.stride0, d.plane1,
                                       d.stride1, d.plane2, d.stride2, s.width, s.height);
           }),
    Direct(kRGBA, kI420, [](S s, D d) { return RgbToI420(s, d, LVCore::kRgbaLayout); }),
    Direct(kBGRA, kI420, [](S s, D d) { return RgbToI420(s, d, LVCore::kBgraLayout); }),
    Direct(kBGR, kI420, [](S s, D d) { return RgbToI420(s, d, LVCore::kBgrLayout); }),
    Direct(kRGB, kI420, [](S s, D d) { return RgbToI420(s, d, LVCore::kRgbLayout); }),
    Direct(kNV12, kI420,
           [](S s, D d) {
             return libyuv::NV12ToI420(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0,
                                       d.stride0, d.plane1, d.stride1, d.plane2, d.stride2,
                                       s.width, s.height);
           }),
    Direct(kNV21, kI420,
           [](S s, D d) {
             // V comes first in the NV21 pairs; the function sorts them, so plane1 receives U as
             // it does from NV12.
             return libyuv::NV21ToI420(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0,
                                       d.stride0, d.plane1, d.stride1, d.plane2, d.stride2,
                                       s.width, s.height);
           }),
    Direct(kI420, kI420, I420ToI420),
    Direct(kYV12, kI420, I420ToI420),
    Direct(kI422, kI420,
           [](S s, D d) {
             // Keeps the chroma width and halves its rows: a 640 x 480 image goes from 480 chroma
             // rows to 240.
             return libyuv::I422ToI420(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2,
                                       s.stride2, d.plane0, d.stride0, d.plane1, d.stride1,
                                       d.plane2, d.stride2, s.width, s.height);
           }),
    Direct(kYUY2, kI420,
           [](S s, D d) {
             return libyuv::YUY2ToI420(s.plane0, s.stride0, d.plane0, d.stride0, d.plane1,
                                       d.stride1, d.plane2, d.stride2, s.width, s.height);
           }),
    NotSupported(kP010, kI420),
    NotSupported(kBGR10A2, kI420),
    NotSupported(kRGB10A2, kI420),

    // ---- I422 ----
    Direct(kGRAY, kI422, GrayToI422),
    Via(kRGBA, kI422, kBGRA),
    Direct(kBGRA, kI422, [](S s, D d) { return RgbToI422(s, d, LVCore::kBgraLayout); }),
    Direct(kBGR, kI422, [](S s, D d) { return RgbToI422(s, d, LVCore::kBgrLayout); }),
    Direct(kRGB, kI422, [](S s, D d) { return RgbToI422(s, d, LVCore::kRgbLayout); }),
    Via(kNV12, kI422, kI420),
    Via(kNV21, kI422, kI420),
    Direct(kI420, kI422,
           [](S s, D d) {
             // The chroma rows have to be doubled in number, from 240 to 480 for a 640 x 480
             // image, so this brings no new colour detail. NV12 and NV21 sources come through here
             // too, by way of I420.
             return libyuv::I420ToI422(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2,
                                       s.stride2, d.plane0, d.stride0, d.plane1, d.stride1,
                                       d.plane2, d.stride2, s.width, s.height);
           }),
    // Into I422 alone a YV12 source is read with plane2 as U and plane1 as V.
    Direct(kYV12, kI422,
           [](S s, D d) {
             return libyuv::I420ToI422(s.plane0, s.stride0, s.plane2, s.stride2, s.plane1,
                                       s.stride1, d.plane0, d.stride0, d.plane1, d.stride1,
                                       d.plane2, d.stride2, s.width, s.height);
           }),
    Direct(kI422, kI422, CopyImage),
    Direct(kYUY2, kI422,
           [](S s, D d) {
             return libyuv::YUY2ToI422(s.plane0, s.stride0, d.plane0, d.stride0, d.plane1,
                                       d.stride1, d.plane2, d.stride2, s.width, s.height);
           }),
    NotSupported(kP010, kI422),
    NotSupported(kBGR10A2, kI422),
    NotSupported(kRGB10A2, kI422),

    // ---- YUY2 ----
    Via(kGRAY, kYUY2, kI422),
    Direct(kRGBA, kYUY2, [](S s, D d) { return RgbToYUY2(s, d, LVCore::kRgbaLayout); }),
    Direct(kBGRA, kYUY2, [](S s, D d) { return RgbToYUY2(s, d, LVCore::kBgraLayout); }),
    Via(kBGR, kYUY2, kBGRA),
    Via(kRGB, kYUY2, kRGBA),
    Via(kNV12, kYUY2, kI422),
    Via(kNV21, kYUY2, kI422),
    Direct(kI420, kYUY2, I420ToYuy2),
    Direct(kYV12, kYUY2, I420ToYuy2),
    Direct(kI422, kYUY2,
           [](S s, D d) {
             // Also the last step for GRAY, NV12 and NV21 sources, which reach YUY2 through an
             // I422 temporary.
             return libyuv::I422ToYUY2(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2,
                                       s.stride2, d.plane0, d.stride0, s.width, s.height);
           }),
    Direct(kYUY2, kYUY2, CopyImage),
    NotSupported(kP010, kYUY2),
    NotSupported(kBGR10A2, kYUY2),
    NotSupported(kRGB10A2, kYUY2),

    // ---- P010 ----
    Direct(kRGBA, kP010, [](S s, D d) { return RgbToP010(s, d, LVCore::kRgbaLayout); }),
    Direct(kBGRA, kP010, [](S s, D d) { return RgbToP010(s, d, LVCore::kBgraLayout); }),
    Via(kBGR, kP010, kBGRA),
    Via(kRGB, kP010, kRGBA),
    Direct(kNV12, kP010,
           [](S s, D d) {
             // NV21 sources end here as well, after SwapNV has put their chroma in NV12 order.
             return LVCore::NV12ToP010Shift(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0,
                                            d.stride0, d.plane1, d.stride1, s.width, s.height);
           }),
    Via(kNV21, kP010, kNV12),
    Direct(kP010, kP010, [](S s, D d) { return CopyBiPlanar(s, d, 2); }),
    Direct(kBGR10A2, kP010,
           [](S s, D d) {
             // RGB10A2 arrives here through SwapRB30, so neither 10-bit source passes through an
             // 8-bit format on its way to P010.
             return LVCore::AR30ToP010J(s.plane0, s.stride0, d.plane0, d.stride0, d.plane1,
                                        d.stride1, s.width, s.height);
           }),
    Via(kRGB10A2, kP010, kBGR10A2),
    NotSupported(kGRAY, kP010),
    NotSupported(kI420, kP010),
    NotSupported(kYV12, kP010),
    NotSupported(kI422, kP010),
    NotSupported(kYUY2, kP010),

    // ---- BGR10A2 (AR30) ----
    Direct(kRGBA, kBGR10A2,
           [](S s, D d) {
             // Widening repeats the top two bits at the bottom, so the full range is reached: 255
             // becomes 1023 and 128 becomes 514. Cutting the two low bits again gives the old
             // value back.
             return libyuv::ABGRToAR30(s.plane0, s.stride0, d.plane0, d.stride0, s.width,
                                       s.height);
           }),
    Direct(kBGRA, kBGR10A2,
           [](S s, D d) {
             return libyuv::ARGBToAR30(s.plane0, s.stride0, d.plane0, d.stride0, s.width,
                                       s.height);
           }),
    Via(kBGR, kBGR10A2, kBGRA),
    Via(kRGB, kBGR10A2, kRGBA),
    Via(kNV12, kBGR10A2, kRGBA),
    Via(kNV21, kBGR10A2, kRGBA),
    // P010 holds U first, so the B-first matrix is the one that writes AR30 (B low).
    Direct(kP010, kBGR10A2,
           [](S s, D d) {
             // The source strides are in samples and the destination stride in bytes.
             return libyuv::P010ToAR30Matrix(Samples(s.plane0), s.stride0 / 2, Samples(s.plane1),
                                             s.stride1 / 2, d.plane0, d.stride0, kYuvJ, s.width,
                                             s.height);
           }),
    Direct(kBGR10A2, kBGR10A2, CopyImage),
    Direct(kRGB10A2, kBGR10A2, SwapRB30),
    NotSupported(kGRAY, kBGR10A2),
    NotSupported(kI420, kBGR10A2),
    NotSupported(kYV12, kBGR10A2),
    NotSupported(kI422, kBGR10A2),
    NotSupported(kYUY2, kBGR10A2),

    // ---- RGB10A2 (AB30): the AR30 writers applied to R-first bytes ----
    Direct(kRGBA, kRGB10A2,
           [](S s, D d) {
             // The function puts byte 0 into the low field, taking it for B. In an RGBA source
             // that byte is R, so the word comes out with R low, as AB30 has it.
             return libyuv::ARGBToAR30(s.plane0, s.stride0, d.plane0, d.stride0, s.width,
                                       s.height);
           }),
    Direct(kBGRA, kRGB10A2,
           [](S s, D d) {
             // Here byte 0 is B and has to go to the high field, which is what the ABGR reader
             // does with its third and first bytes exchanged.
             return libyuv::ABGRToAR30(s.plane0, s.stride0, d.plane0, d.stride0, s.width,
                                       s.height);
           }),
    Via(kBGR, kRGB10A2, kBGRA),
    Via(kRGB, kRGB10A2, kRGBA),
    Via(kNV12, kRGB10A2, kRGBA),
    Via(kNV21, kRGB10A2, kRGBA),
    Direct(kP010, kRGB10A2,
           [](S s, D d) {
             // Takes the P010 strides in bytes, unlike the libyuv call for BGR10A2.
             return LVCore::P010ToAB30J(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0,
                                        d.stride0, s.width, s.height);
           }),
    Direct(kBGR10A2, kRGB10A2, SwapRB30),
    Direct(kRGB10A2, kRGB10A2, CopyImage),
    NotSupported(kGRAY, kRGB10A2),
    NotSupported(kI420, kRGB10A2),
    NotSupported(kYV12, kRGB10A2),
    NotSupported(kI422, kRGB10A2),
    NotSupported(kYUY2, kRGB10A2),
};

// Null for a pair without a row, such as a source of an unknown format or kYV12 as destination.
// The search runs once per conversion step, not per pixel, and the pointer stays valid because the
// table is static.
const Route* FindRoute(Format src, Format dst) {
  for (const Route& route : kRoutes) {
    if (route.src == src && route.dst == dst) return &route;
  }
  return nullptr;
}

// Names as the "not support" messages spell them.
const char* MessageName(Format format) {
  // Covers the formats that LogNotSupported can print by name with the present table. A new
  // unsupported row for another format would print "?" until it gets a case here.
  switch (format) {
    case kGRAY:
      return "Gray";
    case kI420:
      return "I420";
    case kI422:
      return "I422";
    case kYUY2:
      return "YUY2";
    case kP010:
      return "P010";
    case kBGR10A2:
      return "BGR10A2";
    case kRGB10A2:
      return "RGB10A2";
    default:
      return "?";
  }
}

// The message has two shapes. For a P010 or 10-bit destination the source is printed as its enum
// number; otherwise both are named, as in "not support P010ToGray".
void LogNotSupported(const char* function, int line, Format src, Format dst) {
  if (dst == kP010 || dst == kBGR10A2 || dst == kRGB10A2) {
    LV_LOGE(LV_TAG_SDK, "%s-%d: not support %d to %s", function, line, static_cast<int>(src),
            MessageName(dst));
  } else {
    LV_LOGE(LV_TAG_SDK, "%s-%d: not support %sTo%s", function, line, MessageName(src),
            MessageName(dst));
  }
}

// A destination of the source's size in the target format keeps its storage and
// strides (caller memory included); anything else is created anew with default strides.
void PrepareDestination(const Image& src, Image& dst, Format target) {
  // All four conditions must hold. A 640 x 480 BGRA destination is filled in place from a 640 x
  // 480 source, but replaced when the source is 1280 x 720.
  if (!dst.empty() && dst.width == src.width && dst.height == src.height &&
      dst.format == target) {
    // Pixels are not rotated by a conversion, so the orientation has to follow the source even
    // when the storage is kept.
    dst.orientation = src.orientation;
    return;
  }
  int stride0 = 0;
  int stride1 = 0;
  // A same-format copy of P010, or of a 10-bit packed format below, takes over the source's
  // strides, so padded rows stay padded alike. The zeros kept for other targets ask for the
  // default.
  if (src.format == target && target == kP010) {
    stride0 = src.stride0;
    stride1 = src.stride1;
  } else if (src.format == target && (target == kBGR10A2 || target == kRGB10A2)) {
    stride0 = src.stride0;
  }
  dst.create(src.width, src.height, target, src.orientation, stride0, stride1, 0);
}

// Maps a format to its public function, for convert() and for both halves of a via route. Going
// through the public functions gives each half its own destination set-up, lookup and checks, and
// gives YV12 its special handling.
int ConvertTo(const Image& src, Image& dst, Format target) {
  switch (target) {
    case kGRAY:
      return ImageUtils::convertToGray(src, dst);
    case kRGBA:
      return ImageUtils::convertToRGBA(src, dst);
    case kBGRA:
      return ImageUtils::convertToBGRA(src, dst);
    case kRGB:
      return ImageUtils::convertToRGB(src, dst);
    case kBGR:
      return ImageUtils::convertToBGR(src, dst);
    case kNV12:
      return ImageUtils::convertToNV12(src, dst);
    case kNV21:
      return ImageUtils::convertToNV21(src, dst);
    case kI420:
      return ImageUtils::convertToI420(src, dst);
    case kYV12:
      return ImageUtils::convertToYV12(src, dst);
    case kI422:
      return ImageUtils::convertToI422(src, dst);
    case kYUY2:
      return ImageUtils::convertToYUY2(src, dst);
    case kP010:
      return ImageUtils::convertToP010(src, dst);
    case kBGR10A2:
      return ImageUtils::convertToBGR10A2(src, dst);
    case kRGB10A2:
      return ImageUtils::convertToRGB10A2(src, dst);
    default:
      return -1;
  }
}

// Common path of the public conversions: refuse aliasing, prepare the destination, look up the
// route, then run it. The destination is prepared before the lookup, so a call that fails can
// still have replaced its storage. `function` and `line` are the caller's and serve the log
// message.
int Run(const Image& src, Image& dst, Format target, const char* function, int line) {
  // Creating the destination would discard the source's pixels.
  if (&src == &dst) return -1;
  PrepareDestination(src, dst, target);
  const Route* route = FindRoute(src.format, target);
  if (route == nullptr) return -1;
  switch (route->kind) {
    case Kind::kNotSupported:
      LogNotSupported(function, line, src.format, target);
      return -1;
    case Kind::kVia: {
      // Owned storage comes from the image pool, so a run of frames of one size gets the
      // same block back each time instead of fresh pages.
      Image temporary;
      // The temporary is empty, so this step creates it in the `via` format. Either step may
      // itself be a via route and come back to Run with a temporary of its own.
      const int first = ConvertTo(src, temporary, route->via);
      const int second = ConvertTo(temporary, dst, target);
      // Zero only when both steps returned zero.
      return first | second;
    }
    case Kind::kDirect:
      // Both images are checked, since the destination may be caller memory with strides of its
      // own. The test follows PrepareDestination because it has to see the storage that will
      // really be written. Via routes get it in each of their steps.
      if (!FitsGeometry(src) || !FitsGeometry(dst)) return -1;
      return route->fn(src, dst);
  }
  // Reached only if `kind` held a value outside the enumerators.
  return -1;
}

}  // namespace

namespace Lucernova {

// `__FUNCTION__` and `__LINE__` are written out in each of these functions, not inside Run, so
// that the log names the conversion that was asked for.
int ImageUtils::convertToGray(const Image& src, Image& dst) {
  return Run(src, dst, kGRAY, __FUNCTION__, __LINE__);
}

int ImageUtils::convertToRGBA(const Image& src, Image& dst) {
  return Run(src, dst, kRGBA, __FUNCTION__, __LINE__);
}

int ImageUtils::convertToBGRA(const Image& src, Image& dst) {
  return Run(src, dst, kBGRA, __FUNCTION__, __LINE__);
}

int ImageUtils::convertToRGB(const Image& src, Image& dst) {
  return Run(src, dst, kRGB, __FUNCTION__, __LINE__);
}

int ImageUtils::convertToBGR(const Image& src, Image& dst) {
  return Run(src, dst, kBGR, __FUNCTION__, __LINE__);
}

int ImageUtils::convertToNV12(const Image& src, Image& dst) {
  return Run(src, dst, kNV12, __FUNCTION__, __LINE__);
}

int ImageUtils::convertToNV21(const Image& src, Image& dst) {
  return Run(src, dst, kNV21, __FUNCTION__, __LINE__);
}

// Also does the work for convertToYV12, which passes its destination under this label. P010 and
// the two 10-bit packed formats are refused as sources, with a log message.
int ImageUtils::convertToI420(const Image& src, Image& dst) {
  return Run(src, dst, kI420, __FUNCTION__, __LINE__);
}

int ImageUtils::convertToYV12(const Image& src, Image& dst) {
  // Run makes the same test, but too late for this function: by then PrepareDestination and the
  // relabelling would already have changed the source.
  if (&src == &dst) return -1;
  PrepareDestination(src, dst, kYV12);
  // Under the I420 label the I420 step keeps this destination (caller memory included).
  if (dst.format == kYV12) dst.format = kI420;
  // Size and label match now, so the destination is not created again. The planes are filled in
  // I420 order, with U in plane1 and V in plane2, and keep that order under the YV12 label.
  const int result = convertToI420(src, dst);
  // Done on failure too, so the caller does not get the image back labelled I420.
  dst.format = kYV12;
  return result;
}

int ImageUtils::convertToI422(const Image& src, Image& dst) {
  return Run(src, dst, kI422, __FUNCTION__, __LINE__);
}

int ImageUtils::convertToYUY2(const Image& src, Image& dst) {
  return Run(src, dst, kYUY2, __FUNCTION__, __LINE__);
}

// Takes the RGB family, NV12, NV21, P010 and the 10-bit packed formats. GRAY, I420, YV12, I422 and
// YUY2 are refused with a log message.
int ImageUtils::convertToP010(const Image& src, Image& dst) {
  return Run(src, dst, kP010, __FUNCTION__, __LINE__);
}

// Refuses the same sources as convertToP010. Packed 24-bit and NV sources are brought to four
// bytes per pixel first.
int ImageUtils::convertToBGR10A2(const Image& src, Image& dst) {
  return Run(src, dst, kBGR10A2, __FUNCTION__, __LINE__);
}

int ImageUtils::convertToRGB10A2(const Image& src, Image& dst) {
  return Run(src, dst, kRGB10A2, __FUNCTION__, __LINE__);
}

// An unlisted format is refused with -1 before the destination is touched. A new format needs a
// case here as well as in ConvertTo.
int ImageUtils::convert(const Image& src, Image& dst, Image::ImageFormat format) {
  switch (format) {
    case kGRAY:
    case kRGBA:
    case kBGRA:
    case kRGB:
    case kBGR:
    case kNV12:
    case kNV21:
    case kI420:
    case kYV12:
    case kI422:
    case kYUY2:
    case kP010:
    case kBGR10A2:
    case kRGB10A2:
      return ConvertTo(src, dst, format);
    default:
      return -1;
  }
}

}  // namespace Lucernova
