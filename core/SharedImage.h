#pragma once
// The internal reference-counted CPU image: up to three planes in one byte range, with its
// own pixel-format codes. Copies share the pixels; copyTo is the deep copy.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace LVCore {

// The high byte groups the layout; codes without a name are known only by their widths.
enum SharedPixelFormat : int32_t {
  PIX_NONE = 0,
  PIX_GRAY8 = 1,
  PIX_GRAY16 = 2,
  PIX_NV12 = 256,
  PIX_NV21 = 257,
  PIX_I420 = 258,
  PIX_I444 = 259,
  PIX_BGR888 = 768,
  PIX_RGB888 = 769,
  PIX_RGBA8888 = 1025,
  PIX_BGRA8888 = 1281,
};

// Bytes per pixel of the packed (single-plane colour) codes from 768 upward; 0 for any
// other code.
int PackedBytesPerPixel(int format);

// A byte range that either owns aligned heap storage shared through an atomic counter, or
// points into foreign memory, optionally with a callback that runs once when the last
// holder lets go of it. Foreign memory itself is never freed here.
class SharedBuffer {
 public:
  SharedBuffer();
  // Foreign memory of `size` bytes; an empty callback is never stored.
  SharedBuffer(std::size_t size, unsigned char* data, std::function<void()> release);
  SharedBuffer(const SharedBuffer& o);
  SharedBuffer& operator=(const SharedBuffer& o);
  SharedBuffer(SharedBuffer&& o) noexcept;
  SharedBuffer& operator=(SharedBuffer&& o) noexcept;
  virtual ~SharedBuffer();

  // Makes the range `size` bytes long. Owned storage is kept (only the end moves) when this
  // is its sole holder, `reuse` is set and the allocation holds at least `size` and less
  // than twice it; otherwise new storage of size + 64 bytes at `alignment` replaces it, and
  // begin() is null when that allocation failed. Size 0 lets go of everything.
  std::size_t resize(std::size_t size, bool reuse, std::size_t alignment);

  // size + 64 bytes at `alignment` (a power of two), released with free(); null on failure.
  static unsigned char* allocateAligned(std::size_t size, std::size_t alignment);

  unsigned char* begin() const { return m_pBegin; }
  unsigned char* end() const { return m_pEnd; }
  // Bytes allocated (owned) or wrapped (foreign).
  std::size_t capacity() const { return static_cast<std::size_t>(m_pCapacityEnd - m_pBegin); }
  // Holders of owned storage; 0 for foreign memory or no storage.
  int32_t useCount() const;

 protected:
  void letGo();

 private:
  // Runs the release callback when the last copy of the holder is destroyed.
  struct ReleaseHolder {
    explicit ReleaseHolder(std::function<void()> fn) : callback(std::move(fn)) {}
    ~ReleaseHolder() { callback(); }
    std::function<void()> callback;
  };

  unsigned char* m_pBegin;
  unsigned char* m_pEnd;
  unsigned char* m_pCapacityEnd;
  std::atomic<int32_t>* m_pSharedCount;
  std::shared_ptr<ReleaseHolder> m_spReleaseHolder;
};

// Planes, sizes and strides are public fields: the image kernels read and write them.
// Owned storage is 16-byte aligned with 64 spare bytes past its end.
class SharedImage : public SharedBuffer {
 public:
  SharedImage();
  SharedImage(const SharedImage& o);
  SharedImage& operator=(const SharedImage& o);
  SharedImage(SharedImage&& o) noexcept;
  SharedImage& operator=(SharedImage&& o) noexcept;
  ~SharedImage() override;

  // Owned storage for this geometry; strides below 1 take the format's defaults. False,
  // with the image emptied, for bad geometry, format or orientation (a 0 x 0 image
  // included, which allocates nothing) or a failed allocation. A sole owner whose storage
  // is large enough (and less than twice the size) keeps it.
  bool create(int width, int height, int format, int stride0 = 0, int stride1 = 0,
              int stride2 = 0, int orientation = 1);
  // A view of caller memory [plane0, plane0 + byteSize()); `releaseCallback` (may be empty)
  // runs once when the last image sharing the view is gone. Always releases first; false
  // for bad geometry, format or orientation, in which case the callback is not kept.
  // 0 x 0 is accepted and gives an empty image.
  bool wrap(int width, int height, int format, std::function<void()> releaseCallback,
            unsigned char* plane0, int stride0, unsigned char* plane1 = nullptr, int stride1 = 0,
            unsigned char* plane2 = nullptr, int stride2 = 0, int orientation = 1);
  // Lets go of the storage; format 0, orientation 1, everything else 0.
  void release();
  // Deep copy of the pixels into `destination`: 0, or -1 for an empty source (the
  // destination is then released) or a destination that could not be created.
  int copyTo(SharedImage& destination) const;
  bool empty() const;
  int64_t byteSize() const { return m_nByteSize; }

  unsigned char* plane0;
  unsigned char* plane1;
  unsigned char* plane2;
  int width;
  int height;
  int stride0;
  int stride1;
  int stride2;
  int format;
  int orientation;
  int bitsPerPixel;

 protected:
  int64_t m_nByteSize;

 private:
  void resetFields();
  // Points plane1 and plane2 into the storage after plane0, each plane after the last.
  void placePlanes();
};

// A view of caller memory, typically an 8-bit mask handed to the image filters.
class SharedImageView : public SharedImage {
 public:
  SharedImageView(unsigned char* plane0, int width, int height, int format,
                  std::function<void()> releaseCallback = {}, int stride0 = 0,
                  int orientation = 1, unsigned char* plane1 = nullptr, int stride1 = 0,
                  unsigned char* plane2 = nullptr, int stride2 = 0);
  ~SharedImageView() override;
};

}  // namespace LVCore
