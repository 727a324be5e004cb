#include "core/LvaiImage.h"

#include <limits>
#include <new>
#include <utility>

namespace LVAI {

namespace {

// Formats of one plane: strides 1 and 2 are 0 and planes 1 and 2 null.
bool IsSinglePlane(int format) {
  return format == LVCore::PIX_GRAY8 || format == LVCore::PIX_GRAY16 ||
         LVCore::PackedBytesPerPixel(format) > 0;
}

// True for a valid geometry, format and orientation whose byte size fits the 32-bit signed
// range, so no plane offset or row product of the image kernels can overflow.
bool FitsStorage(int width, int height, int format, int orientation, int stride0, int stride1,
                 int stride2) {
  // A view of no memory resolves the strides and the byte size without allocating.
  LVCore::SharedImage layout;
  if (!layout.wrap(width, height, format, {}, nullptr, stride0, nullptr, stride1, nullptr,
                   stride2, orientation)) {
    return false;
  }
  return layout.byteSize() <= std::numeric_limits<int32_t>::max();
}

}  // namespace

Image::Image() = default;

Image::Image(int width_, int height_, int format_, int orientation_, int stride0_, int stride1_,
             int stride2_) {
  create(width_, height_, format_, orientation_, stride0_, stride1_, stride2_);
}

Image::Image(const Image& o) : LVCore::SharedImage(o), attached(o.attached) {}

Image& Image::operator=(const Image& o) {
  if (this == &o) return *this;
  LVCore::SharedImage::operator=(o);
  attached = o.attached;
  return *this;
}

Image::Image(Image&& o) noexcept
    : LVCore::SharedImage(std::move(o)), attached(std::move(o.attached)) {}

Image& Image::operator=(Image&& o) noexcept {
  if (this == &o) return *this;
  LVCore::SharedImage::operator=(std::move(o));
  attached = std::move(o.attached);
  return *this;
}

Image::~Image() = default;

Image Image::Wrap(int width_, int height_, int format_, int orientation_, unsigned char* data0,
                  int stride0_, unsigned char* data1, int stride1_, unsigned char* data2,
                  int stride2_) {
  Image image;
  if (IsSinglePlane(format_)) {
    data1 = data2 = nullptr;
    stride1_ = stride2_ = 0;
  }
  if (!FitsStorage(width_, height_, format_, orientation_, stride0_, stride1_, stride2_))
    return image;
  image.LVCore::SharedImage::wrap(width_, height_, format_, {}, data0, stride0_, data1,
                                  stride1_, data2, stride2_, orientation_);
  return image;
}

bool Image::create(int width_, int height_, int format_, int orientation_, int stride0_,
                   int stride1_, int stride2_) {
  if (IsSinglePlane(format_)) stride1_ = stride2_ = 0;
  if (!FitsStorage(width_, height_, format_, orientation_, stride0_, stride1_, stride2_) ||
      !LVCore::SharedImage::create(width_, height_, format_, stride0_, stride1_, stride2_,
                                   orientation_)) {
    release();
    return false;
  }
  return true;
}

void Image::release() {
  LVCore::SharedImage::release();
  attached.reset();
}

int Image::copyTo(Image& destination) const {
  if (&destination == this) return empty() ? -1 : 0;
  if (empty()) {
    destination.release();
    return -1;
  }
  const bool keep = !destination.empty() && destination.format == format &&
                    destination.stride0 == stride0 && destination.stride1 == stride1 &&
                    destination.stride2 == stride2 && destination.total() >= total();
  if (!keep &&
      !destination.create(width, height, format, orientation, stride0, stride1, stride2)) {
    return -1;
  }
  destination.attached = attached;
  // The destination now holds at least this many bytes in the same layout, so the shared
  // copy keeps its storage and takes this image's geometry.
  return LVCore::SharedImage::copyTo(destination);
}

Image Image::clone() const {
  Image out;
  if (empty()) return out;
  if (copyTo(out) != 0) throw std::bad_alloc();
  return out;
}

}  // namespace LVAI
