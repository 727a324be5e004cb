#pragma once
// The face-analysis image: up to three planes in one byte range, with the pixel format,
// the plane strides and the EXIF orientation of the stored pixels. Copies share the pixels
// (and the attached reference); copyTo and clone copy them.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/SharedImage.h"

namespace LVAI {

// Codes without a name here (2, 770, 771, 1024, 1026, 1280, 1282, 1536 .. 1541, 1792,
// 1793) are known to the storage only: they get default strides, no operation reads them.
enum PixelFormat : int32_t {
  GRAY = 1,
  NV12 = 256,  // luma, then interleaved U,V at half width and half height
  NV21 = 257,  // luma, then interleaved V,U
  I420 = 258,
  I444 = 259,
  BGR = 768,
  RGB = 769,
  RGBA = 1025,
  BGRA = 1281,
};

// Three fields of the image read and written by index; bound to its own image for life.
template <typename T>
class PlaneFields {
 public:
  PlaneFields(T& f0, T& f1, T& f2) : m_pFields{&f0, &f1, &f2} {}
  PlaneFields(const PlaneFields&) = delete;
  PlaneFields& operator=(const PlaneFields&) = delete;

  T& operator[](std::size_t i) { return *m_pFields[i]; }
  const T& operator[](std::size_t i) const { return *m_pFields[i]; }

 private:
  T* m_pFields[3];
};

class Image : public LVCore::SharedImage {
 public:
  Image();
  // create() with these arguments; the image stays empty when it fails.
  Image(int width, int height, int format, int orientation, int stride0 = 0, int stride1 = 0,
        int stride2 = 0);
  Image(const Image& o);
  Image& operator=(const Image& o);
  Image(Image&& o) noexcept;
  Image& operator=(Image&& o) noexcept;
  ~Image() override;

  // Caller memory, neither owned nor freed; the caller keeps it alive while any copy is
  // used. Empty for bad geometry, format or orientation, a byte size beyond 32 bits, or a
  // null data0.
  static Image Wrap(int width, int height, int format, int orientation, unsigned char* data0,
                    int stride0, unsigned char* data1 = nullptr, int stride1 = 0,
                    unsigned char* data2 = nullptr, int stride2 = 0);

  // Own storage for the layout (strides of 0 or less take the format's defaults), 16-byte
  // aligned with 64 spare bytes; a sole owner keeps storage that holds the size and less
  // than twice it. False, with the image released, for bad geometry, format or
  // orientation, a byte size of 0 or beyond 32 bits, or a failed allocation.
  bool create(int width, int height, int format, int orientation, int stride0 = 0,
              int stride1 = 0, int stride2 = 0);
  // Drops the storage (freed when this was its last sharer), the owner and the attached
  // reference; the image is then empty.
  void release();
  // Copies the pixels into `destination`, which keeps its storage when it holds pixels of
  // the same format and strides in at least this many bytes, and is re-created otherwise.
  // 0, or -1 for an empty source (destination released) or a destination that could not
  // be created.
  int copyTo(Image& destination) const;
  // A new image with its own copy of the pixels; empty for an empty image. Throws
  // std::bad_alloc when the storage cannot be allocated.
  Image clone() const;
  // Bytes the planes occupy.
  int64_t total() const { return byteSize(); }

  // data[k] and stride[k] are plane0/stride0 .. plane2/stride2 under their indexed names.
  PlaneFields<unsigned char*> data{plane0, plane1, plane2};
  PlaneFields<int> stride{stride0, stride1, stride2};
  // An opaque object that travels with the image and its copies, deep copies included.
  std::shared_ptr<void> attached;
};

}  // namespace LVAI
