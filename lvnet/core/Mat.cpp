/*
 * Implements two reference-counted handles, Mat for images and Tensor for four-dimensional float
 * data, over CPU, device and, for Mat, GL memory. A constructor checks the shape, creates a
 * counter and a buffer, and ends with a count of 1 or with an empty handle, so callers learn of
 * failure through empty(). Copies share the buffer and raise the count, moves hand the reference
 * over, and the last Release deletes the buffer. Mat's queries look at the GL buffer first, then
 * the device buffer, then the CPU one, because a GL image can lie on top of a device buffer that
 * the same Mat holds.
 */
#include "lvnet/core/Mat.h"

#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include <GLES3/gl32.h>

#include "lvnet/core/LVNetLog.h"
#include "lvnet/core/Trace.h"
#include "lvnet/gl/MatGlBuffer.h"
#include "lvnet/memory/MatDeviceBuffer.h"

namespace LVNet {

namespace {

constexpr int32_t kFormatCount = 28;
// Bytes of one channel value, indexed by format. A zero marks a format without a size, which Lay
// and Mat::Allocate both refuse.
constexpr int32_t kElemBytes[kFormatCount] = {1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 2, 2,
                                              2, 2, 2, 2, 2, 2, 2, 2, 1, 4, 4, 4, 4, 4};
constexpr int64_t kMaxBytes = std::numeric_limits<int32_t>::max();

bool IsSemiPlanar(int32_t format) { return format == MAT_NV12 || format == MAT_NV21; }

// The kinds that Mat::Allocate refuses. What passes is 0, 2 to 8, 12, 13 and 15 to 17.
bool IsReservedMemType(int32_t memType) {
  return memType == 1 || memType == 9 || memType == 10 || memType == 11 || memType == 14 ||
         memType == 18 || memType > 17 || memType < 0;
}

}  // namespace

// A format outside the table gives 0 instead of reading past its end, and the allocation paths
// treat 0 as a refusal.
int32_t MatElemBytes(int32_t format) {
  return format >= 0 && format < kFormatCount ? kElemBytes[format] : 0;
}

int32_t MatChannelCount(int32_t format) {
  // The table gives MAT_RGBA 4 channels and MAT_GRAY 1; the semi-planar formats count their
  // luma plane's one channel.
  static constexpr int32_t kFixed[kFormatCount] = {1, 4, 1, 1, 0, 0, 4, 3, 3, 0, 2, 0, 0, 4,
                                                  3, 2, 1, 0, 4, 3, 2, 1, 4, 0, 4, 3, 2, 1};
  // A format with an element size but a zero count here has no channel count of its own; the
  // fixed-format paths refuse it, and its channels must come through the any-channel ones.
  return format >= 0 && format < kFormatCount ? kFixed[format] : 0;
}

bool IsAnyChannelFormat(int32_t format) {
  return format == MAT_8UCX || format == MAT_16SCX || format == MAT_16UCX ||
         format == MAT_32FCX;
}

// An element type without a case of its own is treated as 8-bit unsigned.
MatFormat AnyChannelFormat(int32_t elemType) {
  switch (elemType) {
    case ELEM_16U: return MAT_16UCX;
    case ELEM_16S: return MAT_16SCX;
    case ELEM_32F: return MAT_32FCX;
    default: return MAT_8UCX;
  }
}

// The relation runs one way: memory of kind 3 serves a request for 2, but kind 2 does not serve a
// request for 3. One kind can serve several requests, as 15 does for 0, 2 and 12.
bool IsMemTypeCompatible(int32_t held, int32_t wanted) {
  auto in = [held](std::initializer_list<int32_t> set) {
    for (int32_t v : set)
      if (v == held) return true;
    return false;
  };
  // Tested first so that a kind without a case below still matches itself.
  if (held == wanted) return true;
  switch (wanted) {
    case 0: return in({2, 3, 4, 5, 6, 7, 8, 9, 11, 15, 16, 17, 18});
    case 1: return in({9, 14, 18});
    case 2: return in({3, 4, 5, 6, 7, 8, 9, 11, 15, 16, 17});
    case 10: return held == 11;
    case 12: return in({13, 15, 16, 17});
    default: return false;
  }
}

// ---- MatCpuBuffer --------------------------------------------------------------------------

MatCpuBuffer::~MatCpuBuffer() {
  // Only memory that Lay took from calloc goes back through free; a wrapped pointer remains the
  // caller's to release.
  if (!m_bCallerOwned) std::free(m_pData);
}

// Computes the layout, then takes or allocates the memory. Every check comes before the first
// field is written, so a failed call leaves the buffer as it was. Strides follow allocChannels,
// not channels: 2 images of 4 rows and 5 columns, with 3 channels stored in 4 one-byte slots, give
// 4 bytes a pixel, 20 a row, 80 a plane and 160 in all.
bool MatCpuBuffer::Lay(int32_t n, int32_t rows, int32_t cols, int32_t channels,
                       int32_t allocChannels, MatFormat format, void* callerData) {
  const int32_t elemBytes = MatElemBytes(format);
  if (n <= 0 || rows <= 0 || cols <= 0 || allocChannels <= 0 || elemBytes <= 0) return false;
  const bool semi = IsSemiPlanar(format);
  // Chroma is stored as pairs covering two columns, so an odd luma width is padded to even and
  // both planes get the same row length.
  const int32_t allocCols = semi && (cols & 1) ? cols + 1 : cols;
  const int64_t pixelBytes = static_cast<int64_t>(allocChannels) * elemBytes;
  const int64_t rowBytes = pixelBytes * allocCols;
  const int64_t planeBytes = rowBytes * rows;
  // Sizes are 32-bit fields: a shape whose bytes do not fit is refused.
  if (planeBytes > kMaxBytes || planeBytes * n > kMaxBytes) return false;
  // The plane was tested on its own before being multiplied by n, so this product of two values
  // below 2^31 fits 64 bits.
  int64_t total = planeBytes * n;
  int64_t chromaBytes = 0;
  if (semi) {
    // Half the columns, rounded up, times two bytes, times half the rows, rounded up. For 5
    // columns and 3 rows that is 3 * 4 = 12 bytes, behind a luma plane of 6 * 3 = 18 at one byte a
    // pixel.
    chromaBytes = static_cast<int64_t>((cols + 1) / 2) * (rows + (rows & 1));
    total += chromaBytes * n;
    if (total > kMaxBytes) return false;
  }
  uint8_t* data = static_cast<uint8_t*>(callerData);
  if (data == nullptr) {
    // calloc makes a new image start as all zeros.
    data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(total), 1));
    if (data == nullptr) return false;
  }
  m_eFormat = format;
  m_nBatch = n;
  m_nChannels = channels;
  m_nPixelBytes = static_cast<int32_t>(pixelBytes);
  m_nAllocChannels = allocChannels;
  m_nRows = rows;
  m_nPlaneBytes = static_cast<int32_t>(planeBytes);
  m_nAllocRows = rows;
  m_nCols = cols;
  m_nRowBytes = static_cast<int32_t>(rowBytes);
  m_nAllocCols = allocCols;
  m_pData = data;
  m_bCallerOwned = callerData != nullptr ? 1 : 0;
  // The chroma of the whole batch starts after the luma planes of all n images, not after each
  // image's own plane.
  if (semi) m_chroma = {data + planeBytes * n, (rows + 1) / 2, (cols + 1) / 2, 2};
  return true;
}

bool MatCpuBuffer::Allocate(int32_t n, int32_t rows, int32_t cols, MatFormat format) {
  const int32_t channels = MatChannelCount(format);
  return Lay(n, rows, cols, channels, channels, format, nullptr);
}

bool MatCpuBuffer::AllocateAnyChannel(int32_t n, int32_t rows, int32_t cols, int32_t channels,
                                      int32_t allocChannels, MatFormat format) {
  return Lay(n, rows, cols, channels, allocChannels, format, nullptr);
}

bool MatCpuBuffer::Wrap(int32_t n, int32_t rows, int32_t cols, MatFormat format, void* data) {
  const int32_t channels = MatChannelCount(format);
  // Null must be stopped here, since Lay takes a null pointer as an order to allocate. Semi-planar
  // formats are refused because a single pointer would also have to cover the padded luma and the
  // chroma behind it.
  if (data == nullptr || channels <= 0 || IsSemiPlanar(format) ||
      !Lay(n, rows, cols, channels, channels, format, data)) {
    LogError("Failed to create Mat");
    return false;
  }
  return true;
}

// Does not compare channels with allocChannels; the Mat constructor that calls it does so
// beforehand.
bool MatCpuBuffer::WrapAnyChannel(int32_t n, int32_t rows, int32_t cols, int32_t channels,
                                  int32_t allocChannels, MatFormat format, void* data) {
  if (data == nullptr || !Lay(n, rows, cols, channels, allocChannels, format, data)) {
    LogError("Failed to create Mat");
    return false;
  }
  return true;
}

// ---- Mat -----------------------------------------------------------------------------------

Mat::Mat() : m_pStorage(new MatStorage()) {}

// Delegating to Mat() gives the handle its storage record before anything can fail, so the methods
// may dereference m_pStorage without a test, and a refused allocation simply leaves an empty Mat.
Mat::Mat(int32_t rows, int32_t cols, MatFormat format, MemType memType) : Mat() {
  Allocate(1, rows, cols, format, memType);
}

Mat::Mat(int32_t n, int32_t rows, int32_t cols, MatFormat format, MemType memType) : Mat() {
  Allocate(n, rows, cols, format, memType);
}

Mat::Mat(int32_t n, int32_t rows, int32_t cols, int32_t channels, int32_t allocChannels,
         MemType memType)
    : Mat() {
  AllocateAnyChannel(n, rows, cols, channels, allocChannels, ELEM_8U, memType);
}

Mat::Mat(int32_t n, int32_t rows, int32_t cols, int32_t channels, int32_t allocChannels,
         ElemType elemType, MemType memType)
    : Mat() {
  AllocateAnyChannel(n, rows, cols, channels, allocChannels, elemType, memType);
}

Mat::Mat(int32_t rows, int32_t cols, MatFormat format, void* data) : Mat(1, rows, cols, format, data) {}

// Wraps the caller's pixels without copying them, so they must outlive this Mat and every copy of
// it. Bad input is logged and leaves the Mat empty.
Mat::Mat(int32_t n, int32_t rows, int32_t cols, MatFormat format, void* data) : Mat() {
  if (IsSemiPlanar(format)) {
    LogError("This API not suppoted NV12/NV21");
    return;
  }
  if (format == MAT_8UCX) {
    LogError("This API not suppoted 8UCX");
    return;
  }
  // The product is also 0 for a format without a fixed channel count, which the test below then
  // rejects.
  const int64_t elements =
      static_cast<int64_t>(n) * rows * cols * MatChannelCount(format);
  if (data == nullptr || elements == 0 || n <= 0 || rows <= 0 || cols <= 0) {
    LogError("Failed to create Mat");
    return;
  }
  m_pStorage->counter = new RefCounter();
  m_pStorage->counter->callerMemory = 1;
  m_pStorage->cpu = new MatCpuBuffer();
  m_pStorage->cpu->Wrap(n, rows, cols, format, data);
  if (m_pStorage->cpu->empty()) {
    // Wrap has already logged the failure. The extra reference gives Release one to drop, and
    // Release resets the handle to empty.
    m_pStorage->counter->count.fetch_add(1);
    Release();
    return;
  }
  m_pStorage->counter->count.store(1);
}

Mat::Mat(int32_t rows, int32_t cols, int32_t channels, void* data)
    : Mat(1, rows, cols, channels, channels, ELEM_8U, data) {}

Mat::Mat(int32_t n, int32_t rows, int32_t cols, int32_t channels, int32_t allocChannels,
         ElemType elemType, void* data)
    : Mat() {
  m_pStorage->counter = new RefCounter();
  m_pStorage->counter->callerMemory = 1;
  m_pStorage->cpu = new MatCpuBuffer();
  // Channels are the values in use and allocChannels the slots a pixel takes up, so 3 in 4 is
  // accepted and 4 in 3 is not. On refusal the buffer stays without data and the empty test below
  // cleans up.
  if (channels <= 0 || channels > allocChannels) {
    LogError("Failed to create Mat");
  } else {
    m_pStorage->cpu->WrapAnyChannel(n, rows, cols, channels, allocChannels,
                                    AnyChannelFormat(elemType), data);
  }
  if (m_pStorage->cpu->empty()) {
    m_pStorage->counter->count.fetch_add(1);
    Release();
    return;
  }
  m_pStorage->counter->count.store(1);
}

// Gives an empty Mat whatever the status; only 0 is logged.
Mat::Mat(int status) : Mat() {
  if (status == 0) LogError("Failed to create Mat");
}

// The new handle gets its own storage record with the same buffer pointers, so pixels written
// through one copy show in the other.
Mat::Mat(const Mat& other) : m_pStorage(new MatStorage(*other.m_pStorage)) {
  if (m_pStorage->counter != nullptr) m_pStorage->counter->count.fetch_add(1);
}

// The reference changes hands without touching the count. The source keeps a default record, not a
// null one, so it can still be queried, assigned to and destroyed.
Mat::Mat(Mat&& other) noexcept : m_pStorage(new MatStorage(*other.m_pStorage)) {
  *other.m_pStorage = MatStorage();
}

Mat& Mat::operator=(const Mat& other) {
  if (this == &other) return *this;
  // The new reference is taken before the old one is dropped, so the shared buffer cannot go in
  // between: for two handles of one buffer the count goes 2, 3, 2.
  if (other.m_pStorage->counter != nullptr) other.m_pStorage->counter->count.fetch_add(1);
  Release();
  *m_pStorage = *other.m_pStorage;
  return *this;
}

Mat& Mat::operator=(Mat&& other) noexcept {
  if (this == &other) return *this;
  Release();
  *m_pStorage = *other.m_pStorage;
  *other.m_pStorage = MatStorage();
  return *this;
}

Mat::~Mat() {
  Release();
  // The record belongs to this handle alone, unlike the buffers it points to, so it goes whatever
  // the count was.
  delete m_pStorage;
}

// Expects a handle that holds nothing, as the constructors leave it, because the storage pointers
// are overwritten without a release. The early returns come before the counter is made, so they
// leave nothing to undo.
void Mat::Allocate(int32_t n, int32_t rows, int32_t cols, MatFormat format, MemType memType) {
  if (format == MAT_8UCX) {
    LogError("This API not supported 8UCX");
    return;
  }
  if (IsReservedMemType(memType) || n < 1 || rows < 1 || cols < 1) return;
  // Counts the pixel planes only; for CPU memory, Lay adds the chroma of semi-planar formats and
  // tests the total again.
  const int64_t bytes = static_cast<int64_t>(n) * rows * cols * MatChannelCount(format) *
                        MatElemBytes(format);
  if (bytes <= 0 || bytes > kMaxBytes) return;
  MatStorage& s = *m_pStorage;
  s.counter = new RefCounter();
  if (memType == MEM_CPU) {
    s.cpu = new MatCpuBuffer();
    s.cpu->Allocate(n, rows, cols, format);
  } else if (memType >= MEM_DEVICE && memType <= MEM_DMABUF_MTK_MM_UNCACHED) {
    s.device = new MatDeviceBuffer(n, rows, cols, format, memType);
  } else if (memType == MEM_GL_TEXTURE || memType == MEM_GL_HARDWARE_BUFFER) {
    s.gl = new MatGlBuffer(rows, cols, format, memType);
  } else {
    // The GL-over-DMA-BUF kinds import a device buffer of the matching heap.
    const int32_t deviceKind = memType - MEM_GL_DMABUF + MEM_DMABUF;
    // The kind computed above keeps its offset within the group, so MEM_GL_DMABUF + 2 becomes
    // MEM_DMABUF + 2; both groups must therefore list their heaps in the same order.
    s.device = new MatDeviceBuffer(n, rows, cols, format, deviceKind);
    // Without a device buffer there is nothing to import; gl then stays null and Settle finds the
    // empty device buffer.
    if (!s.device->empty()) {
      s.gl = new MatGlBuffer(rows, cols, format, s.device->data(), s.device->fd(), memType);
    }
  }
  Settle();
}

// Accepts CPU and device kinds only, since the GL buffers are built from a format and take no
// channel count.
void Mat::AllocateAnyChannel(int32_t n, int32_t rows, int32_t cols, int32_t channels,
                             int32_t allocChannels, ElemType elemType, MemType memType) {
  if (memType < MEM_CPU || memType == 1 || memType > MEM_DMABUF_MTK_MM_UNCACHED) return;
  // A pixel holds its channels within its allocated ones.
  if (n < 1 || rows < 1 || cols < 1 || channels < 1 || allocChannels < channels) return;
  const MatFormat format = AnyChannelFormat(elemType);
  MatStorage& s = *m_pStorage;
  s.counter = new RefCounter();
  if (memType == MEM_CPU) {
    s.cpu = new MatCpuBuffer();
    s.cpu->AllocateAnyChannel(n, rows, cols, channels, allocChannels, format);
  } else {
    s.device = new MatDeviceBuffer(n, rows, cols, channels, allocChannels, elemType, memType);
  }
  Settle();
}

// Common end of both allocation paths: judges the buffer in the order the queries use, then either
// sets the count to this one handle or clears everything through Release. A GL image over a device
// buffer is thus judged by its GL side.
void Mat::Settle() {
  MatStorage& s = *m_pStorage;
  bool isEmpty = true;
  if (s.gl != nullptr) {
    isEmpty = s.gl->empty();
  } else if (s.device != nullptr) {
    isEmpty = s.device->empty();
  } else if (s.cpu != nullptr) {
    isEmpty = s.cpu->empty();
  }
  if (isEmpty) {
    s.counter->count.fetch_add(1);
    Release();
    return;
  }
  s.counter->count.store(1);
  s.untracked = 0;
  // Must come after the buffers are in place, because the traced values are read back through the
  // Mat's own queries.
  TraceMatAlloc(static_cast<int32_t>(byteSize()), memType(), batch(), rows().count,
                cols().count, channels(), format());
}

// Drops this handle's reference and empties the handle. fetch_sub returns the count before the
// decrement, so exactly one of several handles sees 1 and deletes; the others only forget their
// pointers. A handle without a counter has nothing to do, which makes repeated calls harmless.
void Mat::Release() {
  MatStorage& s = *m_pStorage;
  if (s.counter == nullptr) return;
  if (s.counter->count.fetch_sub(1) == 1) {
    if (!s.untracked) {
      // Traced before the deletes, since the size and shape are read from the buffers.
      TraceMatFree(static_cast<int32_t>(byteSize()), memType(), batch(), rows().count,
                   cols().count, channels(), format());
    }
    delete s.cpu;
    // The GL buffer goes before the device buffer, from whose memory and descriptor it may have
    // been built.
    delete s.gl;
    delete s.device;
    delete s.counter;
  }
  s = MatStorage();
  s.untracked = 0;
}

// An image over a DMA-BUF holds both a GL and a device buffer and reports its GL kind. An empty
// Mat reports MEM_CPU, so the kind alone does not prove that there are pixels.
MemType Mat::memType() const {
  const MatStorage& s = *m_pStorage;
  if (s.gl != nullptr) return s.gl->kind();
  if (s.device != nullptr) return s.device->memType();
  return MEM_CPU;
}

MatFormat Mat::format() const {
  const MatStorage& s = *m_pStorage;
  if (s.gl != nullptr) return s.gl->format();
  if (s.device != nullptr) return s.device->format();
  if (s.cpu != nullptr) return s.cpu->m_eFormat;
  return MAT_NONE;
}

int32_t Mat::channels() const {
  const MatStorage& s = *m_pStorage;
  if (s.gl != nullptr) return MatChannelCount(s.gl->format());
  if (s.device != nullptr) return s.device->channelDim().count;
  if (s.cpu != nullptr) return s.cpu->m_nChannels;
  return 0;
}

int32_t Mat::batch() const {
  const MatStorage& s = *m_pStorage;
  if (s.gl != nullptr) return 1;
  if (s.device != nullptr) return s.device->batch();
  if (s.cpu != nullptr) return s.cpu->m_nBatch;
  return 0;
}

DimInfo Mat::rows() const {
  const MatStorage& s = *m_pStorage;
  if (s.gl != nullptr) return s.gl->rows();
  if (s.device != nullptr) {
    const int32_t r = s.device->rowCount();
    return {r, r * s.device->colCount(), r};
  }
  if (s.cpu != nullptr) return s.cpu->rowsDim();
  return {};
}

DimInfo Mat::cols() const {
  const MatStorage& s = *m_pStorage;
  if (s.gl != nullptr) return s.gl->cols();
  if (s.device != nullptr) {
    const int32_t c = s.device->colCount();
    const MatFormat f = s.device->format();
    // Any-channel formats take the pixel step from the buffer, which knows its allocated channels;
    // the others take it from the table. With 5 columns and a step of 4 the column step is 20.
    const int32_t g = IsAnyChannelFormat(f) ? s.device->channelDim().step : MatChannelCount(f);
    return {c, c * g, c};
  }
  if (s.cpu != nullptr) return s.cpu->colsDim();
  return {};
}

DimInfo Mat::channelDim() const {
  const MatStorage& s = *m_pStorage;
  if (s.gl != nullptr) return s.gl->channelDim();
  if (s.device != nullptr) return s.device->channelDim();
  if (s.cpu != nullptr) return s.cpu->channelDim();
  return {};
}

int64_t Mat::byteSize() const {
  const MatStorage& s = *m_pStorage;
  if (s.gl != nullptr) return s.gl->byteSize();
  if (s.device != nullptr) return s.device->byteSize();
  if (s.cpu != nullptr) return s.cpu->byteSize();
  return 0;
}

uint8_t* Mat::data() const {
  const MatStorage& s = *m_pStorage;
  if (s.gl != nullptr) {
    uint8_t* view = s.gl->cpuData();
    // When the GL image lies on a device buffer, that buffer's address is returned in place of the
    // view fetched above.
    if (s.device != nullptr) return static_cast<uint8_t*>(s.device->data());
    return view;
  }
  if (s.device != nullptr) return static_cast<uint8_t*>(s.device->data());
  if (s.cpu != nullptr) return s.cpu->m_pData;
  return nullptr;
}

bool Mat::empty() const {
  const MatStorage& s = *m_pStorage;
  if (s.gl != nullptr) return s.gl->empty();
  if (s.device != nullptr) return s.device->empty();
  if (s.cpu != nullptr) return s.cpu->empty();
  return true;
}

int32_t Mat::fd() const {
  const MatStorage& s = *m_pStorage;
  // -1 means no descriptor, as for CPU memory and for GL images without a device buffer.
  return s.device != nullptr ? s.device->fd() : -1;
}

ChromaPlane Mat::chromaPlane() const {
  const MatStorage& s = *m_pStorage;
  if (s.gl != nullptr) return s.gl->chromaPlane();
  if (s.device == nullptr && s.cpu != nullptr) return s.cpu->m_chroma;
  return {};
}

bool Mat::isMemType(int32_t wanted) const { return IsMemTypeCompatible(memType(), wanted); }

// Compares identity, not pixels: copies of one Mat are equal, while two separate buffers with the
// same content differ.
bool Mat::operator!=(const Mat& other) const {
  const MatStorage& a = *m_pStorage;
  const MatStorage& b = *other.m_pStorage;
  return a.cpu != b.cpu || a.device != b.device || a.gl != b.gl || a.counter != b.counter;
}

void Mat::finish() const {
  // glFinish blocks until the GL commands issued so far are complete and needs the context current
  // on the calling thread; without a GL buffer the call does nothing.
  if (m_pStorage->gl != nullptr) glFinish();
}

// ---- Tensor --------------------------------------------------------------------------------

Tensor::Tensor(int32_t memType) {
  // Makes a record without data, holding one reference, for CPU or device memory. Other values
  // create nothing, which is why the shaped constructors delegate with -1 and fill in the members
  // themselves.
  if (memType == MEM_CPU) {
    m_pCounter = new RefCounter();
    m_pCounter->count.store(1);
    m_pHost = new TensorHostBuffer();
  } else if (memType == MEM_DEVICE) {
    m_pCounter = new RefCounter();
    m_pCounter->count.store(1);
    m_pDevice = new TensorDeviceBuffer();
  } else if (memType == 1) {
    LogError("Unsupported Mem Type");
  }
}

// Missing leading dimensions become 1, so a single number gives a tensor of 1 x 1 x 1 x d3.
Tensor::Tensor(int32_t d3, MemType memType) : Tensor(1, 1, 1, d3, memType) {}

Tensor::Tensor(int32_t d1, int32_t d2, int32_t d3, MemType memType)
    : Tensor(1, d1, d2, d3, memType) {}

Tensor::Tensor(int32_t d0, int32_t d1, int32_t d2, int32_t d3, MemType memType) : Tensor(-1) {
  Allocate(d0, d1, d2, d3, memType);
}

Tensor::Tensor(int32_t d0, int32_t d1, int32_t d2, int32_t d3, float* data) : Tensor(-1) {
  if (d0 <= 0 || d1 <= 0 || d2 <= 0 || d3 <= 0 || data == nullptr) {
    LogError("Failed to create Mat");
    return;
  }
  m_pCounter = new RefCounter();
  // Release reads this flag and leaves the data alone, so the caller must keep the floats alive
  // for every copy and free them afterwards.
  m_pCounter->callerMemory = 1;
  m_pCounter->count.store(1);
  m_pHost = new TensorHostBuffer{d0, d1, d2, d3, data};
}

Tensor::Tensor(const Tensor& other)
    : m_pHost(other.m_pHost), m_pDevice(other.m_pDevice), m_pCounter(other.m_pCounter) {
  if (m_pCounter != nullptr) m_pCounter->count.fetch_add(1);
}

Tensor::Tensor(Tensor&& other) noexcept
    : m_pHost(other.m_pHost), m_pDevice(other.m_pDevice), m_pCounter(other.m_pCounter) {
  other.m_pHost = nullptr;
  other.m_pDevice = nullptr;
  other.m_pCounter = nullptr;
}

Tensor& Tensor::operator=(const Tensor& other) {
  if (this == &other) return *this;
  // Same order as in Mat: take the new reference first, then drop the old one.
  if (other.m_pCounter != nullptr) other.m_pCounter->count.fetch_add(1);
  Release();
  m_pHost = other.m_pHost;
  m_pDevice = other.m_pDevice;
  m_pCounter = other.m_pCounter;
  return *this;
}

Tensor& Tensor::operator=(Tensor&& other) noexcept {
  if (this == &other) return *this;
  Release();
  // Clearing the source as its pointers are taken keeps its destructor from dropping the reference
  // that has moved here.
  m_pHost = std::exchange(other.m_pHost, nullptr);
  m_pDevice = std::exchange(other.m_pDevice, nullptr);
  m_pCounter = std::exchange(other.m_pCounter, nullptr);
  return *this;
}

Tensor::~Tensor() { Release(); }

void Tensor::Allocate(int32_t d0, int32_t d1, int32_t d2, int32_t d3, int32_t memType) {
  if (d0 <= 0 || d1 <= 0 || d2 <= 0 || d3 <= 0) return;
  // Four bytes per float, computed in 64 bits: 1 x 3 x 224 x 224 is 150,528 values and 602,112
  // bytes. The limit below lets the later casts to int32_t keep the value.
  const int64_t bytes = static_cast<int64_t>(d0) * d1 * d2 * d3 * 4;
  if (bytes > kMaxBytes) return;
  if (memType == MEM_CPU) {
    m_pCounter = new RefCounter();
    m_pHost = new TensorHostBuffer{d0, d1, d2, d3, nullptr};
    m_pHost->data = static_cast<float*>(std::calloc(static_cast<size_t>(bytes), 1));
    if (m_pHost->data == nullptr) {
      // Adds a reference for Release to drop; the data pointer is null, so no free is traced for
      // memory that was never obtained.
      m_pCounter->count.fetch_add(1);
      Release();
      return;
    }
    TraceAlloc(static_cast<int32_t>(bytes), MEM_CPU);
  } else if (memType == MEM_DEVICE) {
    m_pCounter = new RefCounter();
    m_pDevice = new TensorDeviceBuffer{nullptr, d0, d1, d2, d3, nullptr};
    std::unique_ptr<MemAllocator> allocator = CreateTensorAllocator();
    void* data = allocator ? allocator->Alloc(static_cast<int32_t>(bytes)) : nullptr;
    if (data == nullptr) {
      m_pCounter->count.fetch_add(1);
      Release();
      return;
    }
    // The allocator moves into the record only on success, because Release needs the same one to
    // free the data. On failure the unique_ptr destroys it, and the record's null allocator makes
    // Release skip the Free.
    m_pDevice->allocator = allocator.release();
    m_pDevice->data = data;
  } else {
    return;
  }
  m_pCounter->count.store(1);
}

void Tensor::Release() {
  if (m_pCounter == nullptr) return;
  if (m_pCounter->count.fetch_sub(1) == 1) {
    if (m_pHost != nullptr) {
      if (!m_pCounter->callerMemory && m_pHost->data != nullptr) {
        // count() reads the host record, so this has to run before that record is deleted.
        TraceFree(static_cast<int32_t>(count() * 4), MEM_CPU);
        std::free(m_pHost->data);
      }
      delete m_pHost;
    }
    if (m_pDevice != nullptr) {
      if (m_pDevice->allocator != nullptr) {
        // The memory goes back before its allocator is deleted; the reverse order would call Free
        // on a destroyed object.
        m_pDevice->allocator->Free(m_pDevice->data);
        delete m_pDevice->allocator;
      }
      delete m_pDevice;
    }
    delete m_pCounter;
  }
  m_pHost = nullptr;
  m_pDevice = nullptr;
  m_pCounter = nullptr;
}

int64_t Tensor::count() const {
  if (m_pDevice != nullptr) {
    // The first factor is widened so that the whole product is computed in 64 bits.
    return static_cast<int64_t>(m_pDevice->d0) * m_pDevice->d1 * m_pDevice->d2 * m_pDevice->d3;
  }
  if (m_pHost != nullptr) {
    return static_cast<int64_t>(m_pHost->d0) * m_pHost->d1 * m_pHost->d2 * m_pHost->d3;
  }
  return 0;
}

int32_t Tensor::dim(int index) const {
  // An index outside 0 to 3 gives 0, the same answer as a tensor that holds nothing.
  if (index < 0 || index > 3) return 0;
  if (m_pDevice != nullptr) {
    const int32_t d[4] = {m_pDevice->d0, m_pDevice->d1, m_pDevice->d2, m_pDevice->d3};
    return d[index];
  }
  if (m_pHost != nullptr) {
    const int32_t d[4] = {m_pHost->d0, m_pHost->d1, m_pHost->d2, m_pHost->d3};
    return d[index];
  }
  return 0;
}

bool Tensor::empty() const {
  // Dimensions alone decide for device memory, while a host tensor must also have a data pointer.
  if (m_pDevice != nullptr) return count() == 0;
  if (m_pHost != nullptr) return m_pHost->data == nullptr || count() == 0;
  return true;
}

float* Tensor::data() const {
  // Looks at the host side first, unlike count and dim; the constructors create only one of the
  // two records, so the order does not change the result.
  if (m_pHost != nullptr) return m_pHost->data;
  if (m_pDevice != nullptr) return static_cast<float*>(m_pDevice->data);
  return nullptr;
}

}  // namespace LVNet
