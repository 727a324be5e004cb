#pragma once

#include "Lucernova/Export.h"
#include "Lucernova/Image.h"

namespace Lucernova {

// CPU image utilities. Every function returns 0 on success and -1 on failure.
class LUCERNOVA_EXPORT ImageUtils {
 public:
  ImageUtils() = delete;

  // Pixel-format conversion. The destination is (re)created in the target format with
  // the source's size and orientation unless it already has that size and format, in
  // which case its storage and strides are kept (caller memory included). 8-bit YUV and
  // RGB use full-range BT.601; P010 to 8-bit RGB uses limited-range BT.709.
  static int convertToGray(const Image& src, Image& dst);
  static int convertToRGBA(const Image& src, Image& dst);
  static int convertToBGRA(const Image& src, Image& dst);
  static int convertToRGB(const Image& src, Image& dst);
  static int convertToBGR(const Image& src, Image& dst);
  static int convertToNV12(const Image& src, Image& dst);
  static int convertToNV21(const Image& src, Image& dst);
  static int convertToI420(const Image& src, Image& dst);
  // I420 plane order (plane1 U, plane2 V) labelled YV12.
  static int convertToYV12(const Image& src, Image& dst);
  static int convertToI422(const Image& src, Image& dst);
  static int convertToYUY2(const Image& src, Image& dst);
  static int convertToP010(const Image& src, Image& dst);
  static int convertToBGR10A2(const Image& src, Image& dst);
  static int convertToRGB10A2(const Image& src, Image& dst);
  // Dispatches on `format`; an unknown format returns -1 and leaves dst untouched.
  static int convert(const Image& src, Image& dst, Image::ImageFormat format);

  // Geometry: resize, rotation and warps
  // Each works in the source's own pixel format, plane by plane for YUV. YUY2 sources
  // come out as I422 from resize and rotate.
  // Bilinear scaling to width x height.
  static int resize(const Image& src, Image& dst, int width, int height);
  // Brings the pixels from src.orientation to `orientation` (EXIF 1..8) and stores that
  // code in dst.orientation; -1 for a code outside 1..8.
  static int rotate(const Image& src, Image& dst, int orientation);
  // `matrix` maps source to destination coordinates: 6 floats (2 x 3, row-major) for the
  // affine forms, 9 (3 x 3) for the perspective one. Areas outside the source get 0, and
  // 128 in the chroma planes.
  static int warpAffine(const Image& src, Image& dst, int width, int height,
                        const float* matrix);
  static int warpPerspective(const Image& src, Image& dst, int width, int height,
                             const float* matrix);
  // GRAY only: `matrix` is given for a frame of frameWidth x frameHeight and scaled onto
  // the width x height destination; destination pixels that map outside the source keep
  // their values (a new destination starts at 0).
  static int warpAffineGray(const Image& src, int frameWidth, int frameHeight, Image& dst,
                            int width, int height, const float* matrix);
  // End of geometry
};

}  // namespace Lucernova
