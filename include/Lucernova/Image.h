#pragma once

#include <cstdint>
#include <functional>

#include "Lucernova/Export.h"

namespace LVCore {
class ImageReleaser;
}
namespace LVAI {
class Image;
}
namespace ServiceEngine {
class ImageDataInterface;
}

namespace Lucernova {

// The exported CPU image: up to three planes with their row strides, the size, an EXIF
// orientation (1..8) and a pixel format. Copies share the pixels: either a reference-
// counted block the image owns, or caller memory, optionally with a release callback
// that runs once when the last copy lets go of it. clone() makes a deep copy.
class LUCERNOVA_EXPORT Image {
 public:
  // The numbers are part of the interface.
  enum ImageFormat : int {
    kImageFormat_None = -1,
    kImageFormat_GRAY = 0,
    kImageFormat_RGBA = 10,
    kImageFormat_BGRA = 11,
    kImageFormat_BGR = 12,
    kImageFormat_RGB = 13,
    kImageFormat_NV12 = 20,
    kImageFormat_NV21 = 21,
    kImageFormat_I420 = 22,
    kImageFormat_YV12 = 23,
    kImageFormat_I422 = 31,
    kImageFormat_YUY2 = 41,
    kImageFormat_P010 = 50,
    kImageFormat_BGR10A2 = 51,
    kImageFormat_RGB10A2 = 52,
  };

  Image();
  Image(int width, int height, ImageFormat format, int orientation);
  Image(int width, int height, ImageFormat format, int orientation, int stride0, int stride1,
        int stride2);
  Image(const Image& o);
  Image& operator=(const Image& o);
  Image(Image&& o) noexcept;
  Image& operator=(Image&& o) noexcept;
  ~Image();

  // Owned storage for this geometry; a stride below 1 takes the format's default.
  void create(int width, int height, ImageFormat format, int orientation = 1, int stride0 = 0,
              int stride1 = 0, int stride2 = 0);
  void release();
  int64_t total() const;
  bool empty() const;
  Image clone() const;
  void copyTo(Image& dst) const;

  // Views of caller memory: nothing is copied and nothing is owned.
  static Image create_gray(int width, int height, unsigned char* plane0, int orientation = 1,
                           int stride0 = 0);
  static Image create_rgba(int width, int height, unsigned char* plane0, int orientation = 1,
                           int stride0 = 0);
  static Image create_bgra(int width, int height, unsigned char* plane0, int orientation = 1,
                           int stride0 = 0);
  static Image create_rgb(int width, int height, unsigned char* plane0, int orientation = 1,
                          int stride0 = 0);
  static Image create_bgr(int width, int height, unsigned char* plane0, int orientation = 1,
                          int stride0 = 0);
  static Image create_nv12(int width, int height, unsigned char* plane0, unsigned char* plane1,
                           int orientation = 1, int stride0 = 0, int stride1 = 0);
  static Image create_nv21(int width, int height, unsigned char* plane0, unsigned char* plane1,
                           int orientation = 1, int stride0 = 0, int stride1 = 0);
  static Image create_p010(int width, int height, unsigned char* plane0, unsigned char* plane1,
                           int orientation = 1, int stride0 = 0, int stride1 = 0);
  static Image create_BGR10A2(int width, int height, unsigned char* plane0, int orientation = 1,
                              int stride0 = 0);
  static Image create_RGB10A2(int width, int height, unsigned char* plane0, int orientation = 1,
                              int stride0 = 0);
  static Image create_i420(int width, int height, unsigned char* plane0, unsigned char* plane1,
                           unsigned char* plane2, int orientation = 1, int stride0 = 0,
                           int stride1 = 0, int stride2 = 0);
  static Image create_yv12(int width, int height, unsigned char* plane0, unsigned char* plane1,
                           unsigned char* plane2, int orientation = 1, int stride0 = 0,
                           int stride1 = 0, int stride2 = 0);
  static Image create_i422(int width, int height, unsigned char* plane0, unsigned char* plane1,
                           unsigned char* plane2, int orientation = 1, int stride0 = 0,
                           int stride1 = 0, int stride2 = 0);
  static Image create_yuy2(int width, int height, unsigned char* plane0, int orientation = 1,
                           int stride0 = 0);
  // Any format but YV12 chosen at run time; an unaccepted format gives a default image.
  static Image create_any(int width, int height, ImageFormat format, int orientation,
                          unsigned char* plane0, int stride0, unsigned char* plane1 = nullptr,
                          int stride1 = 0, unsigned char* plane2 = nullptr, int stride2 = 0);
  // As above; `release` runs once, when the last image sharing it is gone (also when the
  // format was not accepted).
  static Image create_any(int width, int height, ImageFormat format, int orientation,
                          std::function<void()> release, unsigned char* plane0, int stride0,
                          unsigned char* plane1 = nullptr, int stride1 = 0,
                          unsigned char* plane2 = nullptr, int stride2 = 0);

  // Bridges to the library's internal image types; hidden from the shared library's
  // symbol table. Both view these pixels where the target type reads the format, and
  // convert first where it does not.
  // 0 with `out` set, or -1 (out unchanged) for a format the face-analysis image cannot
  // take (BGR10A2, RGB10A2) or a conversion that failed. A view is valid only while these
  // pixels are; converted pixels are owned or shared by `out`.
  __attribute__((visibility("hidden"))) int toFaceAnalysisImage(::LVAI::Image& out) const;
  // A new holder, deleted by the caller, over these pixels or over a converted copy that
  // the holder keeps; never null. Its image is invalid when there are no pixels to show.
  __attribute__((visibility("hidden"))) ::ServiceEngine::ImageDataInterface* toServiceImage()
      const;

  unsigned char* plane0;
  unsigned char* plane1;
  unsigned char* plane2;
  int stride0;
  int stride1;
  int stride2;
  int width;
  int height;
  int orientation;
  ImageFormat format;

 private:
  // The owned block (count in front of the pixels), null for caller memory.
  unsigned char* m_pOwnedStorage;
  // Shared between copies; counted inside the library.
  ::LVCore::ImageReleaser* m_pReleaser;
};

}  // namespace Lucernova
