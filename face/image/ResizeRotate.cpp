// Resize in the source's format, and rotation between EXIF orientations over core's one
// transform table.

#include <libyuv.h>

#include <opencv2/imgproc.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/LvaiError.h"
#include "core/Orientation.h"
#include "core/RotateSamples.h"
#include "face/image/ImageOps.h"
#include "face/image/ImageOpsInternal.h"

namespace LVAI {

namespace {

// Chroma planes of the half-size formats round up, so a 5-pixel side has 3 chroma samples and its
// last luma column or row still owns one.
int HalfUp(int v) { return (v + 1) / 2; }

// Returns 0 on success and otherwise passes on the scaler's own code. NV21 can use the NV12 scaler
// because the two bytes of a pair are filtered separately and keep their places, so their order
// does not matter.
int ScaleImage(const Image& s, Image& d, int width, int height) {
  const libyuv::FilterMode filter = libyuv::kFilterBilinear;
  switch (s.format) {
    case GRAY:
      libyuv::ScalePlane(s.plane0, s.stride0, s.width, s.height, d.plane0, d.stride0, width, height,
                         filter);
      return 0;
    case NV12:
    case NV21:
      return libyuv::NV12Scale(s.plane0, s.stride0, s.plane1, s.stride1, s.width, s.height, d.plane0,
                               d.stride0, d.plane1, d.stride1, width, height, filter);
    case I420:
      return libyuv::I420Scale(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2, s.width,
                               s.height, d.plane0, d.stride0, d.plane1, d.stride1, d.plane2,
                               d.stride2, width, height, filter);
    case I444:
      return libyuv::I444Scale(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2, s.width,
                               s.height, d.plane0, d.stride0, d.plane1, d.stride1, d.plane2,
                               d.stride2, width, height, filter);
    case BGR:
    case RGB: {
      // Both Mats only wrap the planes the images already have. Since `to` has the size and type
      // asked for, cv::resize writes into it directly; a mismatch would make it allocate its own
      // buffer and leave d unfilled.
      const cv::Mat from(s.height, s.width, CV_8UC3, s.plane0, static_cast<size_t>(s.stride0));
      cv::Mat to(height, width, CV_8UC3, d.plane0, static_cast<size_t>(d.stride0));
      cv::resize(from, to, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
      return 0;
    }
    default:  // RGBA, BGRA
      // The scaler filters the four bytes of a pixel independently, so one call serves both byte
      // orders and the fourth channel is scaled like the others.
      return libyuv::ARGBScale(s.plane0, s.stride0, s.width, s.height, d.plane0, d.stride0, width,
                               height, filter);
  }
}

// Angles other than the three turns count as no rotation, which still lets a pure flip run as a
// plain copy with a negated stride.
libyuv::RotationMode ModeOf(int degrees) {
  switch (degrees) {
    case 90: return libyuv::kRotate90;
    case 180: return libyuv::kRotate180;
    case 270: return libyuv::kRotate270;
    default: return libyuv::kRotate0;
  }
}

// A source plane read bottom row first when flipped: the last row with the stride negated.
struct Rows {
  const uint8_t* first;
  int stride;
};
// With 4 rows of stride 100, a flipped plane starts at plane + 300 and steps by -100. The product
// is formed in ptrdiff_t so that large planes do not overflow int.
Rows RowsOf(const uint8_t* plane, int stride, int rows, bool flip) {
  if (!flip) return {plane, stride};
  return {plane + static_cast<ptrdiff_t>(rows - 1) * stride, -stride};
}

// Flipping by reading the rows upwards and turning in the same call covers mirrored orientations
// without an intermediate image. w and h are the source's size; d must already have the swapped
// size for quarter turns.
int RotateImage(const Image& s, Image& d, const LVCore::OrientationTransform& t) {
  const libyuv::RotationMode mode = ModeOf(t.nRotation);
  const bool flip = t.bFlipFirst;
  const int w = s.width, h = s.height;
  const Rows y = RowsOf(s.plane0, s.stride0, h, flip);
  switch (s.format) {
    case GRAY: return libyuv::RotatePlane(y.first, y.stride, d.plane0, d.stride0, w, h, mode);
    case RGBA:
    case BGRA:
      // libyuv's quarter turns of 4-byte pixels take strides in whole pixels only.
      if (s.stride0 % 4 != 0 || d.stride0 % 4 != 0) {
        // The fallback takes strides in bytes. Testing s.stride0 is enough for a flipped source
        // too, since negating a stride does not change whether 4 divides it.
        LVCore::RotateSamples<4>(y.first, y.stride, d.plane0, d.stride0, w, h, mode);
        return 0;
      }
      return libyuv::ARGBRotate(y.first, y.stride, d.plane0, d.stride0, w, h, mode);
    case BGR:
    case RGB:
      LVCore::RotateSamples<3>(y.first, y.stride, d.plane0, d.stride0, w, h, mode);
      return 0;
    case NV12:
    case NV21: {
      if (libyuv::RotatePlane(y.first, y.stride, d.plane0, d.stride0, w, h, mode) != 0) return -1;
      // The pairs move whole, so one routine serves both chroma orders.
      const Rows uv = RowsOf(s.plane1, s.stride1, HalfUp(h), flip);
      LVCore::RotateSamples<2>(uv.first, uv.stride, d.plane1, d.stride1, HalfUp(w), HalfUp(h),
                               mode);
      return 0;
    }
    case I420: {
      // Chroma planes are flipped by their own row count: with h = 5 they have 3 rows, so the
      // reading starts at chroma row 2.
      const Rows u = RowsOf(s.plane1, s.stride1, HalfUp(h), flip);
      const Rows v = RowsOf(s.plane2, s.stride2, HalfUp(h), flip);
      return libyuv::I420Rotate(y.first, y.stride, u.first, u.stride, v.first, v.stride, d.plane0,
                                d.stride0, d.plane1, d.stride1, d.plane2, d.stride2, w, h, mode);
    }
    case I444: {
      // Chroma is full size here, so the flip uses h unhalved.
      const Rows u = RowsOf(s.plane1, s.stride1, h, flip);
      const Rows v = RowsOf(s.plane2, s.stride2, h, flip);
      return libyuv::I444Rotate(y.first, y.stride, u.first, u.stride, v.first, v.stride, d.plane0,
                                d.stride0, d.plane1, d.stride1, d.plane2, d.stride2, w, h, mode);
    }
    default: return -1;
  }
}

}  // namespace

void resize(const Image& src, Image& dst, int width, int height) {
  // The copy keeps the source's planes, size and format readable once dst is prepared, which
  // matters when src and dst are the same object. Detach has to come before Prepare for the same
  // reason.
  const Image source = src;
  detail::Detach(dst, source);
  detail::Prepare(dst, width, height, source.format, source.orientation);
  switch (source.format) {
    case GRAY:
    case NV12:
    case NV21:
    case I420:
    case I444:
    case BGR:
    case RGB:
    case RGBA:
    case BGRA: break;
    // An unsupported format is logged only after Prepare has run, so dst no longer holds its
    // earlier content.
    default: logError("Un impl resize: %d", source.format); return;
  }
  // The scalers refuse what they cannot take (empty planes, sizes beyond 32768); dst then
  // stays prepared but unfilled.
  if (!detail::HasPlanes(source) || !detail::HasPlanes(dst) || source.width > 32768 ||
      source.height > 32768) {
    return;
  }
  ScaleImage(source, dst, width, height);
}

Image resize(const Image& src, int width, int height, Image* dst) {
  return detail::FillInto(dst, [&](Image& out) { resize(src, out, width, height); });
}

// Values that are not valid orientations count as 1, so a transition from 0 to 6 gives the same
// code as one from 1 to 6.
int orientationTransform(int from, int to) {
  if (!LVCore::IsValidOrientation(from)) from = 1;
  if (!LVCore::IsValidOrientation(to)) to = 1;
  return LVCore::OrientationTransition(from, to);
}

int rotation(const Image& src, Image& dst, const int& orientation) {
  const Image source = src;
  // The orientation arrives by reference and may be a field of dst itself, so its value is taken
  // before dst changes.
  const int target = orientation;
  if (source.orientation == target) {
    dst = source;
    return 0;
  }
  const int code = orientationTransform(source.orientation, target);
  LVCore::OrientationTransform transform{};
  // When no transform applies, dst becomes a plain copy that keeps the source's orientation value,
  // not the target's. A code 4 on an image without rows also ends here, before a last row would be
  // looked up.
  if (code < 2 || code > 8 || !LVCore::GetOrientationTransform(code, transform) ||
      (code == 4 && source.height == 0)) {
    dst = source;
    return 0;
  }
  // A transform that swaps the sides turns a 640 x 480 source into a 480 x 640 output.
  const int outW = transform.bSwapsSize ? source.height : source.width;
  const int outH = transform.bSwapsSize ? source.width : source.height;
  detail::Detach(dst, source);
  detail::Prepare(dst, outW, outH, source.format, target);
  // Starting from -1 makes missing planes on either side count as a failure, logged like one from
  // the rotation itself.
  int result = -1;
  if (detail::HasPlanes(source) && detail::HasPlanes(dst)) result = RotateImage(source, dst, transform);
  if (result != 0) {
    logError("failed rotation pixelformat(%d) : (%d) to (%d)", source.format, source.orientation,
             target);
    // Positive codes become -1, so callers can rely on 0 for success and a negative value for
    // failure.
    return result < 0 ? result : -1;
  }
  return 0;
}

Image rotate(const Image& src, int orientation, Image* dst) {
  const int target = orientation;
  return detail::FillInto(dst, [&](Image& out) { rotation(src, out, target); });
}

}  // namespace LVAI
