/*
 * Holds image pixels in a reference-counted buffer and describes them by planes, strides, pixel
 * format and orientation. Creating an image turns format and size into strides, then a byte count,
 * then one allocation, from whose start the planes are laid out. Copies share the same bytes
 * through an atomic count, while copyTo() duplicates the pixels. Memory owned elsewhere can be
 * wrapped instead: it has no count, and copies share a holder for its release callback. The
 * geometry fields are separate from the buffer, so code that changes one must update the other.
 */
#include "core/SharedImage.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace LVCore {

// A result of 0 means the format has no packed pixel size, which sends ResolveStrides() to its
// last branch unless a planar or gray case matched first.
int PackedBytesPerPixel(int format) {
  switch (format) {
    case 768:
    case 769:
      return 3;
    case 770:
    case 771:
      return 6;
    case 1024:
    case 1025:
    case 1026:
    case 1280:
    case 1281:
    case 1282:
    case 1792:
      return 4;
    case 1536:
    case 1537:
    case 1538:
    case 1539:
    case 1540:
    case 1541:
    case 1793:
      return 8;
    default:
      return 0;
  }
}

namespace {

constexpr int64_t kIntMax = std::numeric_limits<int>::max();

int BitsPerPixelOf(int format) {
  switch (format) {
    case PIX_GRAY8:
      return 8;
    case PIX_GRAY16:
      return 16;
    // These three count 8 bytes in the table above but report 0 bits, so bitsPerPixel cannot stand
    // in for PackedBytesPerPixel().
    case 1539:
    case 1540:
    case 1541:
      return 0;
    default:
      return 8 * PackedBytesPerPixel(format);
  }
}

bool IsSemiOrPlanar420(int format) {
  return format == PIX_NV12 || format == PIX_NV21 || format == PIX_I420;
}

// Both sizes must be positive or both zero: 0 x 0 passes, 640 x 0 does not. With default strides,
// create() still returns false for 0 x 0, because zero bytes leave the buffer null.
bool ValidGeometry(int width, int height, int format, int orientation) {
  const bool bothZero = width == 0 && height == 0;
  if (!bothZero && (width <= 0 || height <= 0)) return false;
  if (format <= 0) return false;
  return orientation >= 1 && orientation <= 8;
}

// Fills in the default strides (the products in 64 bits). False when a default stride does
// not fit the 32-bit stride fields. Strides the format leaves "as given" that are negative
// become 0, so they can never shrink the byte size below what plane 0 needs.
bool ResolveStrides(int format, int width, int given0, int given1, int given2,
                    int64_t strides[3]) {
  const int64_t w = width;
  int64_t s0 = given0;
  int64_t s1 = given1;
  int64_t s2 = given2;
  const int packed = PackedBytesPerPixel(format);
  if (format == PIX_GRAY8 || format == PIX_GRAY16) {
    if (s0 < 1) s0 = (format == PIX_GRAY8 ? 1 : 2) * w;
    if (s1 < 0) s1 = 0;
    if (s2 < 0) s2 = 0;
  } else if (format == PIX_NV12 || format == PIX_NV21) {
    if (s0 < 1) s0 = w;
    // An odd last column still needs a full chroma pair: width 5 gives 6 bytes per row. The two
    // I420 planes get (5 + 1) / 2 = 3 each.
    if (s1 < 1) s1 = w + (w & 1);
    s2 = 0;
  } else if (format == PIX_I420) {
    if (s0 < 1) s0 = w;
    if (s1 < 1) s1 = (w + 1) / 2;
    if (s2 < 1) s2 = (w + 1) / 2;
  } else if (format == PIX_I444) {
    if (s0 < 1) s0 = w;
    if (s1 < 1) s1 = w;
    if (s2 < 1) s2 = w;
  } else if (packed > 0) {
    if (s0 < 1) s0 = packed * w;
    s1 = 0;
    s2 = 0;
  } else {
    if (s0 < 0) s0 = 0;
    if (s1 < 0) s1 = 0;
    if (s2 < 0) s2 = 0;
  }
  // At 4 bytes per pixel, width 536870912 gives 2147483648, one above the int maximum, and is
  // refused before the callers narrow the strides to int.
  if (s0 > kIntMax || s1 > kIntMax || s2 > kIntMax) return false;
  strides[0] = s0;
  strides[1] = s1;
  strides[2] = s2;
  return true;
}

int64_t ByteSizeOf(int format, int height, const int64_t strides[3]) {
  const int64_t h = height;
  // The h + 1 rounds chroma up for odd heights. NV12 at 5 x 3 takes 15 + (6 * 4) / 2 = 27 bytes:
  // 15 of luma and two chroma rows of 6. An even height gets half a chroma row to spare: 5 x 4
  // gives 35, while the planes use 32.
  if (IsSemiOrPlanar420(format)) return strides[0] * h + ((strides[1] + strides[2]) * (h + 1)) / 2;
  if (format == PIX_I444) return (strides[0] + strides[1] + strides[2]) * h;
  return strides[0] * h + ((strides[1] + strides[2]) * h) / 2;
}

// Rows of plane 1 and plane 2: all of the 4:2:0 chroma rows of an odd height included.
int64_t ChromaRows(int format, int height) {
  if (IsSemiOrPlanar420(format)) return (static_cast<int64_t>(height) + 1) / 2;
  if (format == PIX_I444) return height;
  return 0;
}

// Does nothing for a missing plane, so copyTo() can pass all three whatever the format. Equal
// pointers occur when both images share one buffer.
void MoveBytes(unsigned char* dst, const unsigned char* src, int64_t bytes) {
  if (dst == nullptr || src == nullptr || bytes <= 0 || dst == src) return;
  std::memmove(dst, src, static_cast<std::size_t>(bytes));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// SharedBuffer

SharedBuffer::SharedBuffer()
    : m_pBegin(nullptr), m_pEnd(nullptr), m_pCapacityEnd(nullptr), m_pSharedCount(nullptr) {}

// The count stays null for caller memory, so letGo() never frees these bytes and resize() never
// reuses them.
SharedBuffer::SharedBuffer(std::size_t size, unsigned char* data, std::function<void()> release)
    : m_pBegin(data),
      m_pEnd(data != nullptr ? data + size : nullptr),
      m_pCapacityEnd(m_pEnd),
      m_pSharedCount(nullptr) {
  if (release) m_spReleaseHolder = std::make_shared<ReleaseHolder>(std::move(release));
}

SharedBuffer::SharedBuffer(const SharedBuffer& o)
    : m_pBegin(o.m_pBegin),
      m_pEnd(o.m_pEnd),
      m_pCapacityEnd(o.m_pCapacityEnd),
      m_pSharedCount(o.m_pSharedCount),
      m_spReleaseHolder(o.m_spReleaseHolder) {
  // Relaxed order is enough: `o` already holds a reference, so the count cannot reach zero during
  // the copy.
  if (m_pSharedCount != nullptr) m_pSharedCount->fetch_add(1, std::memory_order_relaxed);
}

SharedBuffer& SharedBuffer::operator=(const SharedBuffer& o) {
  if (this == &o) return *this;
  // Take the new reference first, so letting go of a buffer that `o` shares is harmless.
  if (o.m_pSharedCount != nullptr) o.m_pSharedCount->fetch_add(1, std::memory_order_relaxed);
  std::shared_ptr<ReleaseHolder> holder = o.m_spReleaseHolder;
  letGo();
  m_pBegin = o.m_pBegin;
  m_pEnd = o.m_pEnd;
  m_pCapacityEnd = o.m_pCapacityEnd;
  m_pSharedCount = o.m_pSharedCount;
  m_spReleaseHolder = std::move(holder);
  return *this;
}

SharedBuffer::SharedBuffer(SharedBuffer&& o) noexcept
    : m_pBegin(o.m_pBegin),
      m_pEnd(o.m_pEnd),
      m_pCapacityEnd(o.m_pCapacityEnd),
      m_pSharedCount(o.m_pSharedCount),
      m_spReleaseHolder(std::move(o.m_spReleaseHolder)) {
  // The reference changes hands and the count stays the same, so the source must be nulled or its
  // destructor would drop a reference it no longer owns.
  o.m_pBegin = o.m_pEnd = o.m_pCapacityEnd = nullptr;
  o.m_pSharedCount = nullptr;
  o.m_spReleaseHolder.reset();
}

SharedBuffer& SharedBuffer::operator=(SharedBuffer&& o) noexcept {
  if (this == &o) return *this;
  letGo();
  m_pBegin = o.m_pBegin;
  m_pEnd = o.m_pEnd;
  m_pCapacityEnd = o.m_pCapacityEnd;
  m_pSharedCount = o.m_pSharedCount;
  m_spReleaseHolder = std::move(o.m_spReleaseHolder);
  o.m_pBegin = o.m_pEnd = o.m_pCapacityEnd = nullptr;
  o.m_pSharedCount = nullptr;
  o.m_spReleaseHolder.reset();
  return *this;
}

SharedBuffer::~SharedBuffer() { letGo(); }

// Leaves the object empty, so a repeated call is harmless; ~SharedImage() relies on this, as the
// base destructor calls it again.
void SharedBuffer::letGo() {
  m_spReleaseHolder.reset();
  // fetch_sub returns the value before the subtraction, so 1 marks the last owner. Acquire-release
  // order makes the other owners' writes visible before the memory is freed.
  if (m_pSharedCount != nullptr &&
      m_pSharedCount->fetch_sub(1, std::memory_order_acq_rel) == 1) {
    std::free(m_pBegin);
    delete m_pSharedCount;
  }
  m_pSharedCount = nullptr;
  m_pBegin = m_pEnd = m_pCapacityEnd = nullptr;
}

// Returns the requested size even when allocation fails, so callers must test begin(), as create()
// does. Old contents are not carried into a new block.
std::size_t SharedBuffer::resize(std::size_t size, bool reuse, std::size_t alignment) {
  if (size == 0) {
    letGo();
    return 0;
  }
  const std::size_t allocated = capacity();
  // Another owner would see its pixels overwritten, so only a sole owner may reuse the block. It
  // must also be smaller than twice the request: 1000 bytes serve requests of 501 to 1000, while
  // 500 allocates anew.
  if (reuse && m_pSharedCount != nullptr &&
      m_pSharedCount->load(std::memory_order_acquire) == 1 && allocated >= size &&
      allocated - size < size) {
    m_pEnd = m_pBegin + size;
    return size;
  }
  letGo();
  unsigned char* bytes = allocateAligned(size, alignment);
  if (bytes == nullptr) return size;
  auto* counter = new (std::nothrow) std::atomic<int32_t>(1);
  // letGo() frees only counted memory, so a block without a counter has to be freed here.
  if (counter == nullptr) {
    std::free(bytes);
    return size;
  }
  m_pBegin = bytes;
  m_pEnd = m_pCapacityEnd = bytes + size;
  m_pSharedCount = counter;
  return size;
}

unsigned char* SharedBuffer::allocateAligned(std::size_t size, std::size_t alignment) {
  constexpr std::size_t kSpare = 64;
  // Keeps the sum passed to the allocator from wrapping. The spare bytes are not part of the
  // recorded capacity.
  if (size > std::numeric_limits<std::size_t>::max() - kSpare) return nullptr;
  // Only a power of two gives 0 here: 16 & 15 is 0, but 24 & 23 is 16.
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  // Any smaller power of two is met by pointer alignment, the least the allocator takes.
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  void* p = nullptr;
  if (posix_memalign(&p, alignment, size + kSpare) != 0) return nullptr;
  return static_cast<unsigned char*>(p);
}

// The value is 0 for wrapped memory as well as for an empty buffer, so it does not tell whether
// there is data.
int32_t SharedBuffer::useCount() const {
  return m_pSharedCount != nullptr ? m_pSharedCount->load(std::memory_order_acquire) : 0;
}

// ---------------------------------------------------------------------------------------
// SharedImage

SharedImage::SharedImage() { resetFields(); }

SharedImage::SharedImage(const SharedImage& o)
    : SharedBuffer(o),
      plane0(o.plane0),
      plane1(o.plane1),
      plane2(o.plane2),
      width(o.width),
      height(o.height),
      stride0(o.stride0),
      stride1(o.stride1),
      stride2(o.stride2),
      format(o.format),
      orientation(o.orientation),
      bitsPerPixel(o.bitsPerPixel),
      m_nByteSize(o.m_nByteSize) {}

SharedImage& SharedImage::operator=(const SharedImage& o) {
  if (this == &o) return *this;
  SharedBuffer::operator=(o);
  plane0 = o.plane0;
  plane1 = o.plane1;
  plane2 = o.plane2;
  width = o.width;
  height = o.height;
  stride0 = o.stride0;
  stride1 = o.stride1;
  stride2 = o.stride2;
  format = o.format;
  orientation = o.orientation;
  bitsPerPixel = o.bitsPerPixel;
  m_nByteSize = o.m_nByteSize;
  return *this;
}

SharedImage::SharedImage(SharedImage&& o) noexcept
    : SharedBuffer(std::move(o)),
      plane0(o.plane0),
      plane1(o.plane1),
      plane2(o.plane2),
      width(o.width),
      height(o.height),
      stride0(o.stride0),
      stride1(o.stride1),
      stride2(o.stride2),
      format(o.format),
      orientation(o.orientation),
      bitsPerPixel(o.bitsPerPixel),
      m_nByteSize(o.m_nByteSize) {
  // The base move emptied only the buffer part of `o`; without this its planes would still point
  // at memory it gave away.
  o.resetFields();
}

SharedImage& SharedImage::operator=(SharedImage&& o) noexcept {
  if (this == &o) return *this;
  // Takes only the base part of `o`, so its planes and geometry can still be read below.
  SharedBuffer::operator=(std::move(o));
  plane0 = o.plane0;
  plane1 = o.plane1;
  plane2 = o.plane2;
  width = o.width;
  height = o.height;
  stride0 = o.stride0;
  stride1 = o.stride1;
  stride2 = o.stride2;
  format = o.format;
  orientation = o.orientation;
  bitsPerPixel = o.bitsPerPixel;
  m_nByteSize = o.m_nByteSize;
  o.resetFields();
  return *this;
}

SharedImage::~SharedImage() { release(); }

void SharedImage::resetFields() {
  plane0 = plane1 = plane2 = nullptr;
  width = height = 0;
  stride0 = stride1 = stride2 = 0;
  format = PIX_NONE;
  orientation = 1;
  bitsPerPixel = 0;
  m_nByteSize = 0;
}

void SharedImage::release() {
  letGo();
  resetFields();
}

bool SharedImage::empty() const { return begin() == nullptr || begin() == end(); }

// Reads format, height and strides, so these must be set first. I420 at 5 x 3 puts plane 1 at
// offset 15 and plane 2 at 15 + 3 * 2 = 21. Formats without chroma rows keep both null.
void SharedImage::placePlanes() {
  plane0 = begin();
  plane1 = nullptr;
  plane2 = nullptr;
  const int64_t rows = ChromaRows(format, height);
  if (rows == 0) return;
  int64_t offset = static_cast<int64_t>(stride0) * height;
  if (stride1 > 0) {
    plane1 = plane0 + offset;
    offset += static_cast<int64_t>(stride1) * rows;
  }
  if (stride2 > 0) plane2 = plane0 + offset;
}

// Failure leaves the image empty with its fields reset, so the earlier picture is lost. After
// success the pixels are unspecified, since the old block may have been reused.
bool SharedImage::create(int width_, int height_, int format_, int stride0_, int stride1_,
                         int stride2_, int orientation_) {
  int64_t strides[3];
  if (!ValidGeometry(width_, height_, format_, orientation_) ||
      !ResolveStrides(format_, width_, stride0_, stride1_, stride2_, strides)) {
    release();
    return false;
  }
  const int64_t bytes = ByteSizeOf(format_, height_, strides);
  resize(static_cast<std::size_t>(bytes), true, 16);
  if (begin() == nullptr) {
    release();
    return false;
  }
  width = width_;
  height = height_;
  stride0 = static_cast<int>(strides[0]);
  stride1 = static_cast<int>(strides[1]);
  stride2 = static_cast<int>(strides[2]);
  format = format_;
  orientation = orientation_;
  bitsPerPixel = BitsPerPixelOf(format_);
  m_nByteSize = bytes;
  placePlanes();
  return true;
}

bool SharedImage::wrap(int width_, int height_, int format_,
                       std::function<void()> releaseCallback, unsigned char* plane0_,
                       int stride0_, unsigned char* plane1_, int stride1_,
                       unsigned char* plane2_, int stride2_, int orientation_) {
  // Runs before the checks, so the previous image is gone even when the arguments are refused.
  release();
  int64_t strides[3];
  if (!ValidGeometry(width_, height_, format_, orientation_) ||
      !ResolveStrides(format_, width_, stride0_, stride1_, stride2_, strides)) {
    return false;
  }
  const int64_t bytes = ByteSizeOf(format_, height_, strides);
  SharedBuffer::operator=(
      SharedBuffer(static_cast<std::size_t>(bytes), plane0_, std::move(releaseCallback)));
  // The planes are taken as given, not computed by placePlanes(), so they need not follow one
  // another in memory.
  plane0 = plane0_;
  plane1 = plane1_;
  plane2 = plane2_;
  width = width_;
  height = height_;
  stride0 = static_cast<int>(strides[0]);
  stride1 = static_cast<int>(strides[1]);
  stride2 = static_cast<int>(strides[2]);
  format = format_;
  orientation = orientation_;
  bitsPerPixel = BitsPerPixelOf(format_);
  m_nByteSize = bytes;
  return true;
}

// Gives 0 on success and -1 on failure. An empty source also empties the destination.
int SharedImage::copyTo(SharedImage& destination) const {
  if (&destination == this) return empty() ? -1 : 0;
  if (empty()) {
    destination.release();
    return -1;
  }
  // A large enough destination keeps its memory. Its m_nByteSize is left unchanged, so it still
  // tells what the buffer holds, not what the smaller image needs.
  if (!destination.empty() && destination.m_nByteSize >= m_nByteSize) {
    destination.width = width;
    destination.height = height;
    destination.stride0 = stride0;
    destination.stride1 = stride1;
    destination.stride2 = stride2;
    destination.format = format;
    destination.orientation = orientation;
    destination.bitsPerPixel = bitsPerPixel;
    destination.placePlanes();
  } else if (!destination.create(width, height, format, stride0, stride1, stride2,
                                 orientation)) {
    return -1;
  }
  if (destination.empty()) return -1;
  // Full strides are copied, row padding included, which works because the destination has taken
  // over the same strides.
  MoveBytes(destination.plane0, plane0, static_cast<int64_t>(stride0) * height);
  const int64_t rows = ChromaRows(format, height);
  MoveBytes(destination.plane1, plane1, static_cast<int64_t>(stride1) * rows);
  MoveBytes(destination.plane2, plane2, static_cast<int64_t>(stride2) * rows);
  return 0;
}

// ---------------------------------------------------------------------------------------
// SharedImageView

SharedImageView::SharedImageView(unsigned char* plane0_, int width_, int height_, int format_,
                                 std::function<void()> releaseCallback, int stride0_,
                                 int orientation_, unsigned char* plane1_, int stride1_,
                                 unsigned char* plane2_, int stride2_) {
  // The result is dropped here; refused arguments show up as a view whose empty() is true.
  wrap(width_, height_, format_, std::move(releaseCallback), plane0_, stride0_, plane1_,
       stride1_, plane2_, stride2_, orientation_);
}

SharedImageView::~SharedImageView() = default;

}  // namespace LVCore
