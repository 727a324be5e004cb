/*
 * Implements an image that either owns a reference-counted pixel block or views caller memory.
 * create() works out strides and a byte total, keeps the current block if it is unshared and large
 * enough, and otherwise gets one from a pool or malloc and points the planes into it. Copies share
 * the block and the optional release callback; the last holder hands the block to the pool and
 * runs the callback. The create_* functions wrap caller pointers without touching pixels, while
 * clone() and copyTo() copy them. The counts are atomic, but the geometry fields are plain, so one
 * image object must not be changed from several threads at once.
 */
#include "Lucernova/Image.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define LV_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define LV_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define LV_POISON(p, n) ((void)(p), (void)(n))
#define LV_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#include "config/log/Log.h"
#include "core/ContainerTestHooks.h"

namespace LVCore {

// The release callback of caller memory, shared by every image that refers to it.
class ImageReleaser {
 public:
  explicit ImageReleaser(std::function<void()> release) : m_fnRelease(std::move(release)) {}

  // Relaxed order is enough, since the caller already holds a reference and the count cannot reach
  // zero meanwhile.
  void Acquire() { m_nHolders.fetch_add(1, std::memory_order_relaxed); }

  // The last holder runs the callback, once, and deletes the releaser.
  void Release() {
    // fetch_sub returns the old value, so 1 means this was the last holder. The acquire-release
    // order makes the writes of earlier holders visible before the callback runs.
    if (m_nHolders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (m_fnRelease) {
      try {
        m_fnRelease();
      } catch (...) {
        // Holders let go in destructors, so nothing may escape from here.
        LV_LOGE(LV_TAG_SDK, "[%s][%d] image release callback threw", __FUNCTION__, __LINE__);
      }
    }
    // Requires that the object came from new, as in create_any; no holder may touch it after this.
    delete this;
  }

 private:
  // Starts at 1 for the image that create_any stores the releaser in, so that image does not call
  // Acquire().
  std::atomic<int32_t> m_nHolders{1};
  std::function<void()> m_fnRelease;
};

}  // namespace LVCore

namespace {

using Lucernova::Image;
using Format = Image::ImageFormat;

// Owned block: [prefix: raw pointer, capacity][count: atomic int32][4 spare][pixels ...].
// The block start is 16-byte aligned and the pixels begin 8 bytes after it.
struct BlockPrefix {
  // The address malloc returned, which is the one free() needs; the block start is shifted away
  // from it for alignment.
  void* pRaw;
  // Counts pixel bytes only, without prefix, count or padding. It keeps the allocated size even
  // when a smaller image reuses the block.
  uint64_t nCapacity;
};
constexpr size_t kBlockAlign = 16;
constexpr size_t kPixelOffset = 8;
static_assert(sizeof(BlockPrefix) % kBlockAlign == 0, "prefix keeps the block aligned");
static_assert(sizeof(std::atomic<int32_t>) == 4 && kPixelOffset >= 4, "count fits before pixels");

std::atomic<int32_t>* BlockCount(unsigned char* block) {
  return std::launder(reinterpret_cast<std::atomic<int32_t>*>(block));
}

BlockPrefix* Prefix(unsigned char* block) {
  // The prefix lies directly before the block, so the block pointer alone is enough to find the
  // capacity and the address to free.
  return std::launder(reinterpret_cast<BlockPrefix*>(block - sizeof(BlockPrefix)));
}

unsigned char* Pixels(unsigned char* block) { return block + kPixelOffset; }

// Frame-size blocks whose last holder let go, kept for the next image of about the same
// size: a caller converting frame after frame into images the library makes gets the same
// pages back instead of mapping and faulting fresh ones. Small blocks go straight back to
// malloc, which reuses them cheaply itself. The newest blocks are kept, within a count and
// a byte budget, so a change of frame size soon replaces the old ones.
class BlockPool {
 public:
  // 64 KiB; smaller requests skip the pool and smaller blocks are not kept.
  static constexpr uint64_t kMinBytes = uint64_t{64} << 10;
  // 160 MiB, the ceiling for one kept block as well as for all kept blocks together.
  static constexpr uint64_t kMaxBytes = uint64_t{160} << 20;
  static constexpr int kMaxBlocks = 4;

  // A kept block with room for `pixelBytes` and at most a quarter more (the smallest that
  // fits), its count set to 1; null when none fits.
  unsigned char* Take(uint64_t pixelBytes) {
    if (pixelBytes < kMinBytes) return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    int best = -1;
    for (int i = 0; i < m_nCount; ++i) {
      const uint64_t capacity = Prefix(m_blocks[i])->nCapacity;
      // A request for 1,000,000 bytes accepts capacities from 1,000,000 to 1,250,000. The first
      // test also keeps the unsigned subtraction from wrapping.
      if (capacity < pixelBytes || capacity - pixelBytes > pixelBytes / 4) continue;
      if (best < 0 || capacity < Prefix(m_blocks[best])->nCapacity) best = i;
    }
    if (best < 0) return nullptr;
    unsigned char* block = m_blocks[best];
    RemoveAt(best);
    LV_UNPOISON(Pixels(block), Prefix(block)->nCapacity);
    // A plain relaxed store will do: nobody holds the block, and it left the list under the lock.
    BlockCount(block)->store(1, std::memory_order_relaxed);
    return block;
  }

  // Keeps a block nobody holds any more, or frees it.
  void Give(unsigned char* block) {
    const uint64_t capacity = Prefix(block)->nCapacity;
    // The upper bound also guarantees that the block fits the budget once the loop below has
    // emptied the list.
    if (capacity < kMinBytes || capacity > kMaxBytes) {
      std::free(Prefix(block)->pRaw);
      return;
    }
    // Evicted blocks are collected here and freed after the lock is dropped, so other threads do
    // not wait for free(). One slot per kept block is enough, as the loop cannot evict more than
    // that.
    unsigned char* evicted[kMaxBlocks];
    int nEvicted = 0;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // With four blocks of 30 MiB kept, a 100 MiB block evicts the oldest for the count and the
      // next for the budget (90 + 100 is over 160), then stops at 60 + 100.
      while (m_nCount > 0 && (m_nCount == kMaxBlocks || m_nBytes + capacity > kMaxBytes)) {
        evicted[nEvicted++] = m_blocks[0];
        RemoveAt(0);
      }
      // Under AddressSanitizer a late access to these pixels is reported although the memory was
      // not freed. Prefix and count stay readable because Take() needs them.
      LV_POISON(Pixels(block), capacity);
      m_blocks[m_nCount++] = block;
      m_nBytes += capacity;
    }
    for (int i = 0; i < nEvicted; ++i) std::free(Prefix(evicted[i])->pRaw);
  }

 private:
  // Under the lock; keeps the order oldest first.
  void RemoveAt(int index) {
    // Must come before the shift, which overwrites this slot.
    m_nBytes -= Prefix(m_blocks[index])->nCapacity;
    for (int i = index + 1; i < m_nCount; ++i) m_blocks[i - 1] = m_blocks[i];
    --m_nCount;
  }

  std::mutex m_mutex;
  unsigned char* m_blocks[kMaxBlocks] = {};
  int m_nCount = 0;
  uint64_t m_nBytes = 0;
};

// Never destroyed: images in static storage may let go of their blocks after every
// destructor of this unit has run.
BlockPool& Pool() {
  // Built on first use; C++ makes the initialisation of a function-local static thread-safe.
  static BlockPool* pool = new BlockPool;
  return *pool;
}

// Returns the block start, or null when the memory is not available. Never throws.
unsigned char* AllocateBlock(uint64_t pixelBytes) {
  // Tested before the pool, so a kept block cannot hide a simulated failure.
  if (LVCore::TestHooks::ImageBlockShouldFail()) return nullptr;
  // Such a block still holds the pixels of its previous image; nothing clears them.
  if (unsigned char* kept = Pool().Take(pixelBytes)) return kept;
  // 16 bytes of prefix, up to 15 lost to alignment and 8 before the pixels make 39.
  constexpr uint64_t kOverhead = sizeof(BlockPrefix) + kBlockAlign - 1 + kPixelOffset;
  // The overhead is subtracted from the limit rather than added to the request, so a huge request
  // cannot wrap around.
  if (pixelBytes > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max()) - kOverhead) {
    return nullptr;
  }
  void* raw = std::malloc(static_cast<size_t>(pixelBytes + kOverhead));
  if (raw == nullptr) return nullptr;
  // Leaves room for the prefix, then rounds up to 16. If raw is 0x1008, adding 31 gives 0x1027 and
  // masking gives 0x1020, so the prefix sits at 0x1010 and the pixels at 0x1028.
  uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + sizeof(BlockPrefix) + kBlockAlign - 1) &
                    ~static_cast<uintptr_t>(kBlockAlign - 1);
  unsigned char* block = reinterpret_cast<unsigned char*>(start);
  new (block - sizeof(BlockPrefix)) BlockPrefix{raw, pixelBytes};
  new (block) std::atomic<int32_t>(1);
  return block;
}

void AcquireBlock(unsigned char* block) {
  if (block != nullptr) BlockCount(block)->fetch_add(1, std::memory_order_relaxed);
}

void ReleaseBlock(unsigned char* block) {
  if (block == nullptr) return;
  // The holder that takes the count from 1 to 0 is the only one to pass the block on, so it enters
  // the pool once.
  if (BlockCount(block)->fetch_sub(1, std::memory_order_acq_rel) == 1) Pool().Give(block);
}

void AcquireShared(unsigned char* block, LVCore::ImageReleaser* releaser) {
  AcquireBlock(block);
  if (releaser != nullptr) releaser->Acquire();
}

// Lets go of both and leaves the pointers null.
void LetGo(unsigned char*& block, LVCore::ImageReleaser*& releaser) {
  // The parameters are references to the image's own members; once they are null, a second call
  // does nothing.
  ReleaseBlock(block);
  block = nullptr;
  if (releaser != nullptr) releaser->Release();
  releaser = nullptr;
}

// Leaves orientation, format, block and releaser alone. With zero sizes and strides total()
// becomes 0.
void ClearGeometry(Image& image) {
  image.plane0 = image.plane1 = image.plane2 = nullptr;
  image.stride0 = image.stride1 = image.stride2 = 0;
  image.width = image.height = 0;
}

// Does not touch the block or the releaser; the move operations null those themselves.
void ResetToDefault(Image& image) {
  ClearGeometry(image);
  image.orientation = 1;
  image.format = Image::kImageFormat_None;
}

// How the planes of a format are laid out.
enum class Layout { kNone, kSingle, kSemiPlanar420, kPlanar420, kPlanar422, kOther };

Layout LayoutOf(Format format) {
  switch (format) {
    case Image::kImageFormat_None:
      return Layout::kNone;
    case Image::kImageFormat_GRAY:
    case Image::kImageFormat_RGBA:
    case Image::kImageFormat_BGRA:
    case Image::kImageFormat_BGR:
    case Image::kImageFormat_RGB:
    case Image::kImageFormat_YUY2:
    case Image::kImageFormat_BGR10A2:
    case Image::kImageFormat_RGB10A2:
      return Layout::kSingle;
    case Image::kImageFormat_NV12:
    case Image::kImageFormat_NV21:
    case Image::kImageFormat_P010:
      return Layout::kSemiPlanar420;
    case Image::kImageFormat_I420:
    case Image::kImageFormat_YV12:
      return Layout::kPlanar420;
    case Image::kImageFormat_I422:
      return Layout::kPlanar422;
  }
  // Reached by values that match no enumerator, such as a number cast to the enum.
  return Layout::kOther;
}

// Bytes per pixel of plane 0 for the single-plane formats.
int64_t PackedBytesPerPixel(Format format) {
  switch (format) {
    case Image::kImageFormat_RGBA:
    case Image::kImageFormat_BGRA:
    case Image::kImageFormat_BGR10A2:
    case Image::kImageFormat_RGB10A2:
      return 4;
    case Image::kImageFormat_BGR:
    case Image::kImageFormat_RGB:
      return 3;
    case Image::kImageFormat_YUY2:
      return 2;
    // Called for single-plane formats only, of which just GRAY is left here.
    default:
      return 1;
  }
}

int64_t Align(int64_t value, int64_t alignment) {
  // 1 and 16 give 16, 17 gives 32. Zero and negative values pass through unchanged.
  return value <= 0 ? value : (value + alignment - 1) / alignment * alignment;
}

// Chroma rows of a 4:2:0 plane: half the rows rounded up, keeping the sign of a
// bottom-up height.
int64_t HalfRows(int64_t height) { return height >= 0 ? (height + 1) / 2 : -((-height + 1) / 2); }

// A given stride of zero or less asks for the default.
int64_t PickStride(int given, int64_t fallback) { return given >= 1 ? given : fallback; }

constexpr int64_t kIntMax = std::numeric_limits<int>::max();

// Strides of owned storage; false when a stride does not fit the 32-bit fields.
bool OwnedStrides(int width, Format format, int given0, int given1, int given2, int64_t s[3]) {
  // Widened first, so that products such as 4 * width cannot overflow an int.
  const int64_t w = width;
  // Chroma rows hold (width + 1) / 2 samples, so odd widths need the rounded-up count.
  const int64_t chroma = Align((w + 1) / 2, 16);
  s[1] = s[2] = 0;
  switch (LayoutOf(format)) {
    case Layout::kSingle:
      // An RGB image 100 pixels wide needs 300 bytes a row and gets a stride of 304.
      s[0] = PickStride(given0, Align(PackedBytesPerPixel(format) * w, 16));
      break;
    case Layout::kSemiPlanar420:
      // P010 takes two bytes per sample and rounds to 256: width 1000 needs 2000 bytes and gets
      // 2048. The interleaved chroma row is as long as the luma row, with half the samples but two
      // components.
      if (format == Image::kImageFormat_P010) {
        s[0] = PickStride(given0, Align(2 * w, 256));
        s[1] = PickStride(given1, Align(2 * w, 256));
      } else {
        s[0] = PickStride(given0, Align(w, 16));
        s[1] = PickStride(given1, Align(w, 16));
      }
      break;
    case Layout::kPlanar420:
    case Layout::kPlanar422:
      // Width 100 gives a luma stride of 112, and 50 chroma samples give strides of 64.
      s[0] = PickStride(given0, Align(w, 16));
      s[1] = PickStride(given1, chroma);
      s[2] = PickStride(given2, chroma);
      break;
    case Layout::kNone:
      s[0] = 0;
      break;
    case Layout::kOther:
      // An unknown format has no default to derive from the width, so given strides are taken as
      // they are and negative ones become 0.
      s[0] = std::max(given0, 0);
      s[1] = std::max(given1, 0);
      s[2] = std::max(given2, 0);
      break;
  }
  // An RGBA width of 600,000,000 would need 2,400,000,000 bytes a row, above the int limit of
  // 2,147,483,647, and is refused.
  return s[0] <= kIntMax && s[1] <= kIntMax && s[2] <= kIntMax;
}

// Rows of planes 1 and 2.
int64_t ChromaRows(Format format, int64_t height) {
  // For height 5 this is 5 rows in 4:2:2 and 3 in 4:2:0; height -5 gives -3 in 4:2:0.
  return LayoutOf(format) == Layout::kPlanar422 ? height : HalfRows(height);
}

// Pixel bytes of a geometry, in 128 bits so that no stride and height can overflow it.
__int128 PixelBytes(Format format, int64_t height, int64_t s0, int64_t s1, int64_t s2) {
  const __int128 h = height;
  switch (LayoutOf(format)) {
    case Layout::kSingle:
      return h * s0;
    case Layout::kPlanar422:
      return h * (static_cast<__int128>(s0) + s1 + s2);
    default:
      // NV12 at 1920x1080 with strides of 1920 gives 2,073,600 + 1920 * 540 = 3,110,400 bytes.
      // Formats without chroma strides add nothing in the second term.
      return h * s0 + (static_cast<__int128>(s1) + s2) * HalfRows(height);
  }
}

// Copies `rows` rows of one plane: one block when the strides agree, otherwise row by
// row with the shorter of the two strides.
void CopyPlane(const unsigned char* src, int64_t srcStride, unsigned char* dst, int64_t dstStride,
               int64_t rows) {
  // An absent plane, a plane copied onto itself or a row count of zero or less leaves the
  // destination untouched.
  if (src == nullptr || dst == nullptr || src == dst || rows <= 0) return;
  // Row padding is copied too, including that of the last row, so both planes must span stride *
  // rows bytes.
  if (srcStride == dstStride) {
    if (srcStride > 0) std::memmove(dst, src, static_cast<size_t>(srcStride * rows));
    return;
  }
  // The shorter stride bounds both the read and the write: with strides 112 and 100, each row
  // copies 100 bytes.
  const int64_t rowBytes = std::min(srcStride, dstStride);
  if (rowBytes <= 0) return;
  for (int64_t r = 0; r < rows; ++r) {
    std::memmove(dst + r * dstStride, src + r * srcStride, static_cast<size_t>(rowBytes));
  }
}

// Row counts come from the source alone, so the destination must already have the same height and
// format; clone() and copyTo() see to that.
void CopyPlanes(const Image& src, Image& dst) {
  CopyPlane(src.plane0, src.stride0, dst.plane0, dst.stride0, src.height);
  const int64_t rows = ChromaRows(src.format, src.height);
  CopyPlane(src.plane1, src.stride1, dst.plane1, dst.stride1, rows);
  CopyPlane(src.plane2, src.stride2, dst.plane2, dst.stride2, rows);
}

// A view of caller memory with the default strides of caller memory. A format outside
// the table, or strides that do not fit the fields, give a default image.
Image MakeView(int width, int height, Format format, int orientation, unsigned char* p0, int given0,
               unsigned char* p1, int given1, unsigned char* p2, int given2) {
  Image image;
  const int64_t w = width;
  int64_t s[3] = {0, 0, 0};
  // Pointers for planes the format does not have are dropped, even when the caller passed them.
  unsigned char* planes[3] = {p0, nullptr, nullptr};
  switch (LayoutOf(format)) {
    case Layout::kSingle:
      // Caller rows are taken as tightly packed: RGB of width 100 defaults to 300 here, not the
      // 304 of owned storage.
      s[0] = PickStride(given0, PackedBytesPerPixel(format) * w);
      break;
    case Layout::kSemiPlanar420:
      // P010 keeps the 256-byte rounding even for caller memory. A packed buffer of width 1000
      // must pass its stride of 2000, or 2048 is assumed.
      if (format == Image::kImageFormat_P010) {
        s[0] = PickStride(given0, Align(2 * w, 256));
        s[1] = PickStride(given1, Align(2 * w, 256));
      } else {
        s[0] = PickStride(given0, w);
        s[1] = PickStride(given1, w);
      }
      planes[1] = p1;
      break;
    case Layout::kPlanar420:
    case Layout::kPlanar422:
      s[0] = PickStride(given0, w);
      s[1] = PickStride(given1, w / 2);
      s[2] = PickStride(given2, w / 2);
      planes[1] = p1;
      planes[2] = p2;
      break;
    case Layout::kNone:
    case Layout::kOther:
      return image;
  }
  // The lower bound matters because a negative width is not rejected earlier and can give a
  // negative default stride.
  for (int64_t stride : s) {
    if (stride > kIntMax || stride < std::numeric_limits<int>::min()) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d] width %d of format %d gives a stride beyond 32 bits",
              __FUNCTION__, __LINE__, width, static_cast<int>(format));
      return image;
    }
  }
  // The block and releaser pointers stay null, so destroying the view does not free the caller's
  // memory, which must outlive every use of the view.
  image.plane0 = planes[0];
  image.plane1 = planes[1];
  image.plane2 = planes[2];
  image.stride0 = static_cast<int>(s[0]);
  image.stride1 = static_cast<int>(s[1]);
  image.stride2 = static_cast<int>(s[2]);
  image.width = width;
  image.height = height;
  image.orientation = orientation;
  image.format = format;
  return image;
}

}  // namespace

namespace Lucernova {

Image::Image()
    : plane0(nullptr),
      plane1(nullptr),
      plane2(nullptr),
      stride0(0),
      stride1(0),
      stride2(0),
      width(0),
      height(0),
      orientation(1),
      format(kImageFormat_None),
      m_pOwnedStorage(nullptr),
      m_pReleaser(nullptr) {}

Image::Image(int width, int height, ImageFormat format, int orientation) : Image() {
  // A constructor has no result to return, so callers detect failure through empty().
  create(width, height, format, orientation, 0, 0, 0);
}

Image::Image(int width, int height, ImageFormat format, int orientation, int stride0, int stride1,
             int stride2)
    : Image() {
  create(width, height, format, orientation, stride0, stride1, stride2);
}

// Shares the pixels instead of copying them: a write through one image shows in the other. Use
// clone() for independent pixels.
Image::Image(const Image& o)
    : plane0(o.plane0),
      plane1(o.plane1),
      plane2(o.plane2),
      stride0(o.stride0),
      stride1(o.stride1),
      stride2(o.stride2),
      width(o.width),
      height(o.height),
      orientation(o.orientation),
      format(o.format),
      m_pOwnedStorage(o.m_pOwnedStorage),
      m_pReleaser(o.m_pReleaser) {
  AcquireShared(m_pOwnedStorage, m_pReleaser);
}

Image& Image::operator=(const Image& o) {
  if (this == &o) return *this;
  // The new references are taken before the old ones go, because LetGo() can run a caller's
  // callback, which may itself drop other holders of the same block.
  AcquireShared(o.m_pOwnedStorage, o.m_pReleaser);
  LetGo(m_pOwnedStorage, m_pReleaser);
  plane0 = o.plane0;
  plane1 = o.plane1;
  plane2 = o.plane2;
  stride0 = o.stride0;
  stride1 = o.stride1;
  stride2 = o.stride2;
  width = o.width;
  height = o.height;
  orientation = o.orientation;
  format = o.format;
  m_pOwnedStorage = o.m_pOwnedStorage;
  m_pReleaser = o.m_pReleaser;
  return *this;
}

Image::Image(Image&& o) noexcept
    : plane0(o.plane0),
      plane1(o.plane1),
      plane2(o.plane2),
      stride0(o.stride0),
      stride1(o.stride1),
      stride2(o.stride2),
      width(o.width),
      height(o.height),
      orientation(o.orientation),
      format(o.format),
      m_pOwnedStorage(o.m_pOwnedStorage),
      m_pReleaser(o.m_pReleaser) {
  // The reference moves over without changing the count. The source must therefore lose its
  // pointers, or its destructor would release the same reference again.
  ResetToDefault(o);
  o.m_pOwnedStorage = nullptr;
  o.m_pReleaser = nullptr;
}

Image& Image::operator=(Image&& o) noexcept {
  // Without this test a self-move would let go of the block and then reset the image.
  if (this == &o) return *this;
  LetGo(m_pOwnedStorage, m_pReleaser);
  plane0 = o.plane0;
  plane1 = o.plane1;
  plane2 = o.plane2;
  stride0 = o.stride0;
  stride1 = o.stride1;
  stride2 = o.stride2;
  width = o.width;
  height = o.height;
  orientation = o.orientation;
  format = o.format;
  m_pOwnedStorage = o.m_pOwnedStorage;
  m_pReleaser = o.m_pReleaser;
  ResetToDefault(o);
  o.m_pOwnedStorage = nullptr;
  o.m_pReleaser = nullptr;
  return *this;
}

// May run the release callback, on whichever thread destroys the last holder.
Image::~Image() { LetGo(m_pOwnedStorage, m_pReleaser); }

void Image::create(int width, int height, ImageFormat format, int orientation, int stride0,
                   int stride1, int stride2) {
  int64_t s[3] = {0, 0, 0};
  // Negative sizes stop here, before any stride is computed. A zero size is valid but needs no
  // bytes, so it ends as an empty image without an error.
  bool valid =
      width >= 0 && height >= 0 && OwnedStrides(width, format, stride0, stride1, stride2, s);
  uint64_t needed = 0;
  if (valid) {
    const __int128 bytes = PixelBytes(format, height, s[0], s[1], s[2]);
    // Keeps the size within what total() can return without clamping, and the plane offsets below
    // within int64_t.
    valid = bytes <= static_cast<__int128>(std::numeric_limits<int64_t>::max());
    needed = valid ? static_cast<uint64_t>(bytes) : 0;
  }
  if (!valid) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] no storage for %dx%d format %d strides %d %d %d", __FUNCTION__,
            __LINE__, width, height, static_cast<int>(format), stride0, stride1, stride2);
  }

  unsigned char* pixels = nullptr;
  if (m_pOwnedStorage != nullptr) {
    // Taken from the old geometry, as the fields are not yet overwritten. An 8 MB image re-created
    // at 1 MB and then at 4 MB thus gives up its block, although the capacity would do. A shared
    // block is given up too, since other images still show its pixels.
    const int64_t current = total();
    // The capacity check guards against geometry fields changed by hand.
    const bool keep = valid && BlockCount(m_pOwnedStorage)->load(std::memory_order_acquire) <= 1 &&
                      current >= 0 && static_cast<uint64_t>(current) >= needed &&
                      Prefix(m_pOwnedStorage)->nCapacity >= needed;
    if (keep) {
      pixels = Pixels(m_pOwnedStorage);
    } else {
      // Also taken for an invalid request, so a failed create() does not leave the old picture in
      // place.
      LetGo(m_pOwnedStorage, m_pReleaser);
      ClearGeometry(*this);
    }
  } else {
    // Caller memory must not be described with the new geometry; its releaser stays.
    ClearGeometry(*this);
  }

  if (pixels == nullptr && valid && needed != 0) {
    m_pOwnedStorage = AllocateBlock(needed);
    if (m_pOwnedStorage != nullptr) {
      pixels = Pixels(m_pOwnedStorage);
    } else {
      LV_LOGE(LV_TAG_SDK, "[%s][%d] allocation of %llu pixel bytes failed", __FUNCTION__, __LINE__,
              static_cast<unsigned long long>(needed));
    }
  }
  // Both branches above have cleared the geometry by now, so only the format is left to reset;
  // orientation keeps its old value.
  if (pixels == nullptr) {
    this->format = kImageFormat_None;
    return;
  }

  this->stride0 = static_cast<int>(s[0]);
  this->stride1 = static_cast<int>(s[1]);
  this->stride2 = static_cast<int>(s[2]);
  this->width = width;
  this->height = height;
  this->orientation = orientation;
  this->format = format;
  // Planes follow each other without gaps. I420 at 100x50 has strides 112, 64 and 64, so plane 1
  // starts at 5600 and plane 2 at 5600 + 64 * 25 = 7200, of 8800 bytes in all.
  const int64_t offset1 = s[0] * height;
  const int64_t offset2 = offset1 + s[1] * ChromaRows(format, height);
  plane0 = pixels;
  // A zero stride marks a plane the format lacks, so single-plane images get null here.
  plane1 = s[1] != 0 ? pixels + offset1 : nullptr;
  plane2 = s[2] != 0 ? pixels + offset2 : nullptr;
}

void Image::release() {
  // Does nothing for a view of caller memory, whose planes and releaser stay until it is
  // destroyed, assigned to or moved from.
  if (m_pOwnedStorage == nullptr) return;
  LetGo(m_pOwnedStorage, m_pReleaser);
  ClearGeometry(*this);
}

int64_t Image::total() const {
  // Computed anew from the public fields on each call. The result is negative for a bottom-up
  // height (GRAY, height -2, stride 100: -200) and clamped at the int64_t limits.
  const __int128 bytes = PixelBytes(format, height, stride0, stride1, stride2);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (bytes > kMax) return kMax;
  if (bytes < kMin) return kMin;
  return static_cast<int64_t>(bytes);
}

bool Image::empty() const { return plane0 == nullptr || total() == 0; }

Image Image::clone() const {
  if (plane0 == nullptr || total() == 0) return Image();
  Image copy;
  // Passing the source strides gives equal row lengths where they are positive, so CopyPlane() can
  // move whole planes at once.
  copy.create(width, height, format, orientation, stride0, stride1, stride2);
  // create() refuses negative heights and can run out of memory; in both cases the clone comes
  // back empty.
  if (copy.plane0 != nullptr) CopyPlanes(*this, copy);
  return copy;
}

void Image::copyTo(Image& dst) const {
  if (&dst == this) return;
  // A matching destination is overwritten in place with its own strides kept. Images that share
  // its block, or the caller memory it views, therefore receive the new pixels.
  if (dst.plane0 != nullptr && dst.total() != 0 && dst.height == height && dst.width == width &&
      dst.format == format) {
    dst.orientation = orientation;
  } else {
    // If dst shared its block, create() gives it another one and the other holders keep their old
    // pixels.
    dst.create(width, height, format, orientation, stride0, stride1, stride2);
    if (dst.plane0 == nullptr) return;
  }
  CopyPlanes(*this, dst);
}

Image Image::create_gray(int width, int height, unsigned char* plane0, int orientation,
                         int stride0) {
  return MakeView(width, height, kImageFormat_GRAY, orientation, plane0, stride0, nullptr, 0,
                  nullptr, 0);
}

Image Image::create_rgba(int width, int height, unsigned char* plane0, int orientation,
                         int stride0) {
  return MakeView(width, height, kImageFormat_RGBA, orientation, plane0, stride0, nullptr, 0,
                  nullptr, 0);
}

Image Image::create_bgra(int width, int height, unsigned char* plane0, int orientation,
                         int stride0) {
  return MakeView(width, height, kImageFormat_BGRA, orientation, plane0, stride0, nullptr, 0,
                  nullptr, 0);
}

Image Image::create_rgb(int width, int height, unsigned char* plane0, int orientation,
                        int stride0) {
  return MakeView(width, height, kImageFormat_RGB, orientation, plane0, stride0, nullptr, 0,
                  nullptr, 0);
}

Image Image::create_bgr(int width, int height, unsigned char* plane0, int orientation,
                        int stride0) {
  return MakeView(width, height, kImageFormat_BGR, orientation, plane0, stride0, nullptr, 0,
                  nullptr, 0);
}

Image Image::create_nv12(int width, int height, unsigned char* plane0, unsigned char* plane1,
                         int orientation, int stride0, int stride1) {
  // Both strides default to the width, as an interleaved chroma row has as many bytes as a luma
  // row for even widths.
  return MakeView(width, height, kImageFormat_NV12, orientation, plane0, stride0, plane1, stride1,
                  nullptr, 0);
}

Image Image::create_nv21(int width, int height, unsigned char* plane0, unsigned char* plane1,
                         int orientation, int stride0, int stride1) {
  return MakeView(width, height, kImageFormat_NV21, orientation, plane0, stride0, plane1, stride1,
                  nullptr, 0);
}

Image Image::create_p010(int width, int height, unsigned char* plane0, unsigned char* plane1,
                         int orientation, int stride0, int stride1) {
  return MakeView(width, height, kImageFormat_P010, orientation, plane0, stride0, plane1, stride1,
                  nullptr, 0);
}

Image Image::create_BGR10A2(int width, int height, unsigned char* plane0, int orientation,
                            int stride0) {
  return MakeView(width, height, kImageFormat_BGR10A2, orientation, plane0, stride0, nullptr, 0,
                  nullptr, 0);
}

Image Image::create_RGB10A2(int width, int height, unsigned char* plane0, int orientation,
                            int stride0) {
  return MakeView(width, height, kImageFormat_RGB10A2, orientation, plane0, stride0, nullptr, 0,
                  nullptr, 0);
}

Image Image::create_i420(int width, int height, unsigned char* plane0, unsigned char* plane1,
                         unsigned char* plane2, int orientation, int stride0, int stride1,
                         int stride2) {
  return MakeView(width, height, kImageFormat_I420, orientation, plane0, stride0, plane1, stride1,
                  plane2, stride2);
}

Image Image::create_yv12(int width, int height, unsigned char* plane0, unsigned char* plane1,
                         unsigned char* plane2, int orientation, int stride0, int stride1,
                         int stride2) {
  // No planes are swapped: plane1 and plane2 are stored as given, and only the format value
  // differs from create_i420.
  return MakeView(width, height, kImageFormat_YV12, orientation, plane0, stride0, plane1, stride1,
                  plane2, stride2);
}

Image Image::create_i422(int width, int height, unsigned char* plane0, unsigned char* plane1,
                         unsigned char* plane2, int orientation, int stride0, int stride1,
                         int stride2) {
  // Unlike 4:2:0, the chroma planes must hold as many rows as the luma plane.
  return MakeView(width, height, kImageFormat_I422, orientation, plane0, stride0, plane1, stride1,
                  plane2, stride2);
}

Image Image::create_yuy2(int width, int height, unsigned char* plane0, int orientation,
                         int stride0) {
  return MakeView(width, height, kImageFormat_YUY2, orientation, plane0, stride0, nullptr, 0,
                  nullptr, 0);
}

Image Image::create_any(int width, int height, ImageFormat format, int orientation,
                        unsigned char* plane0, int stride0, unsigned char* plane1, int stride1,
                        unsigned char* plane2, int stride2) {
  // YV12 is only wrapped by create_yv12.
  if (format == kImageFormat_YV12) return Image();
  // An unknown format or None yields a default image rather than a view.
  return MakeView(width, height, format, orientation, plane0, stride0, plane1, stride1, plane2,
                  stride2);
}

Image Image::create_any(int width, int height, ImageFormat format, int orientation,
                        std::function<void()> release, unsigned char* plane0, int stride0,
                        unsigned char* plane1, int stride1, unsigned char* plane2, int stride2) {
  // If this yields a default image, the releaser is still attached below, so the callback runs
  // when that empty image goes.
  Image image = create_any(width, height, format, orientation, plane0, stride0, plane1, stride1,
                           plane2, stride2);
  // The constructor runs only after the allocation succeeded, so `release` is intact here
  // when it failed.
  image.m_pReleaser = new (std::nothrow) LVCore::ImageReleaser(std::move(release));
  // An empty callback needs no releaser, so in that case the view is still returned.
  if (image.m_pReleaser == nullptr && release) {
    // Without a releaser the callback could never run: hand the memory back now and
    // return no view of it.
    LV_LOGE(LV_TAG_SDK, "[%s][%d] no memory for the release callback", __FUNCTION__, __LINE__);
    // The image has no releaser here, so its destruction does not call the callback a second time.
    // Unlike in Release(), an exception it throws reaches the caller.
    release();
    return Image();
  }
  return image;
}

}  // namespace Lucernova
