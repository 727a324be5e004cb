#pragma once
// The inference wrapper's image and tensor handles. Both are reference-counted over buffers
// in process heap memory, device memory from a kernel allocator, or GL textures and hardware
// buffers; copies share the buffers and one counter, and the last copy frees them.

#include <atomic>
#include <cstdint>

namespace LVNet {

enum MatFormat : int32_t {
  MAT_GRAY = 0,
  MAT_RGBA = 1,
  MAT_NV12 = 2,
  MAT_NV21 = 3,
  MAT_BGRA = 6,
  MAT_BGR = 7,
  MAT_RGB = 8,
  MAT_NONE = 9,
  MAT_8UC2 = 10,
  MAT_8UCX = 11,
  MAT_16SCX = 12,
  MAT_16SC4 = 13,
  MAT_16SC3 = 14,
  MAT_16SC2 = 15,
  MAT_16SC1 = 16,
  MAT_16UCX = 17,
  MAT_16UC4 = 18,
  MAT_16UC3 = 19,
  MAT_16UC2 = 20,
  MAT_16UC1 = 21,
  MAT_RGB10A2 = 22,
  MAT_32FCX = 23,
  MAT_32FC4 = 24,
  MAT_32FC3 = 25,
  MAT_32FC2 = 26,
  MAT_32FC1 = 27,
};

// Element type of the any-channel formats; other values give MAT_8UCX.
enum ElemType : int32_t {
  ELEM_8U = 0,
  ELEM_16U = 1,
  ELEM_16S = 2,
  ELEM_32F = 3,
};

// Where a buffer lives. 1, 9, 10, 11, 14 and 18 belong to the vendor backends' own buffers:
// no constructor here accepts them.
enum MemType : int32_t {
  MEM_CPU = 0,
  MEM_DEVICE = 2,
  MEM_ION = 3,
  MEM_MTK_ION = 4,
  MEM_RPCMEM = 5,
  MEM_DMABUF = 6,
  MEM_DMABUF_MTK_MM = 7,
  MEM_DMABUF_MTK_MM_UNCACHED = 8,
  MEM_GL_TEXTURE = 12,
  MEM_GL_HARDWARE_BUFFER = 13,
  MEM_GL_DMABUF = 15,
  MEM_GL_DMABUF_MTK_MM = 16,
  MEM_GL_DMABUF_MTK_MM_UNCACHED = 17,
};

// Bytes of one element and channels of a format; 0 outside 0..27 (and 0 channels for the
// any-channel formats, whose count lives in the buffer).
int32_t MatElemBytes(int32_t format);
int32_t MatChannelCount(int32_t format);
bool IsAnyChannelFormat(int32_t format);
// The any-channel format of an element type.
MatFormat AnyChannelFormat(int32_t elemType);

// Whether memory of kind `held` can serve where kind `wanted` is asked for.
bool IsMemTypeCompatible(int32_t held, int32_t wanted);

struct DimInfo {
  int32_t count = 0;
  int32_t step = 0;  // bytes, except where a buffer kind says otherwise
  int32_t allocated = 0;
};

struct ChromaPlane {
  uint8_t* data = nullptr;
  int32_t rows = 0;
  int32_t cols = 0;
  int32_t channels = 0;
};

// Shared by every copy of a Mat or Tensor; the count changes by atomic add only.
struct RefCounter {
  std::atomic<int32_t> count{0};
  int32_t callerMemory = 0;  // 1: the buffers wrap caller memory
};

// Pixels in process heap memory: n luma planes of rows x rowBytes, followed for the
// semi-planar formats by n chroma planes, in one block.
class MatCpuBuffer {
 public:
  MatCpuBuffer() = default;
  ~MatCpuBuffer();
  MatCpuBuffer(const MatCpuBuffer&) = delete;
  MatCpuBuffer& operator=(const MatCpuBuffer&) = delete;

  // Owned memory of a fixed format; false leaves the record empty.
  bool Allocate(int32_t n, int32_t rows, int32_t cols, MatFormat format);
  // Owned memory of an any-channel format.
  bool AllocateAnyChannel(int32_t n, int32_t rows, int32_t cols, int32_t channels,
                          int32_t allocChannels, MatFormat format);
  // Caller memory of a fixed format, never freed here; logs "Failed to create Mat" on a
  // null pointer or zero size.
  bool Wrap(int32_t n, int32_t rows, int32_t cols, MatFormat format, void* data);
  bool WrapAnyChannel(int32_t n, int32_t rows, int32_t cols, int32_t channels,
                      int32_t allocChannels, MatFormat format, void* data);

  DimInfo channelDim() const { return {m_nChannels, m_nPixelBytes, m_nAllocChannels}; }
  DimInfo rowsDim() const { return {m_nRows, m_nPlaneBytes, m_nAllocRows}; }
  DimInfo colsDim() const { return {m_nCols, m_nRowBytes, m_nAllocCols}; }
  int64_t byteSize() const { return static_cast<int64_t>(m_nBatch) * m_nPlaneBytes; }
  bool empty() const { return byteSize() == 0 || m_pData == nullptr; }

  MatFormat m_eFormat = MAT_NONE;
  int32_t m_nBatch = 1;
  int32_t m_nChannels = 0;
  int32_t m_nPixelBytes = 0;
  int32_t m_nAllocChannels = 0;
  int32_t m_nRows = 0;
  int32_t m_nPlaneBytes = 0;
  int32_t m_nAllocRows = 0;
  int32_t m_nCols = 0;
  int32_t m_nRowBytes = 0;
  int32_t m_nAllocCols = 0;
  uint8_t* m_pData = nullptr;
  ChromaPlane m_chroma;
  uint8_t m_bCallerOwned = 0;

 private:
  bool Lay(int32_t n, int32_t rows, int32_t cols, int32_t channels, int32_t allocChannels,
           MatFormat format, void* callerData);
};

class MatDeviceBuffer;  // lvnet/memory/MatDeviceBuffer.h
class MatGlBuffer;      // lvnet/gl/MatGlBuffer.h
class MemAllocator;     // lvnet/memory/MemAllocator.h

struct MatStorage {
  MatCpuBuffer* cpu = nullptr;
  MatDeviceBuffer* device = nullptr;
  MatGlBuffer* gl = nullptr;
  RefCounter* counter = nullptr;
  uint8_t untracked = 1;  // 0 once the allocation was reported to the memory trace
};

class Mat {
 public:
  Mat();
  Mat(int32_t rows, int32_t cols, MatFormat format, MemType memType);
  Mat(int32_t n, int32_t rows, int32_t cols, MatFormat format, MemType memType);
  Mat(int32_t n, int32_t rows, int32_t cols, int32_t channels, int32_t allocChannels,
      MemType memType);
  Mat(int32_t n, int32_t rows, int32_t cols, int32_t channels, int32_t allocChannels,
      ElemType elemType, MemType memType);
  // Caller memory, which must outlive every copy; it is never freed here.
  Mat(int32_t rows, int32_t cols, MatFormat format, void* data);
  Mat(int32_t n, int32_t rows, int32_t cols, MatFormat format, void* data);
  Mat(int32_t rows, int32_t cols, int32_t channels, void* data);
  Mat(int32_t n, int32_t rows, int32_t cols, int32_t channels, int32_t allocChannels,
      ElemType elemType, void* data);
  // An empty Mat standing for a failed call; status 0 logs "Failed to create Mat".
  explicit Mat(int status);

  Mat(const Mat& other);
  Mat(Mat&& other) noexcept;
  Mat& operator=(const Mat& other);
  Mat& operator=(Mat&& other) noexcept;
  ~Mat();

  MemType memType() const;
  MatFormat format() const;
  int32_t channels() const;
  int32_t batch() const;
  DimInfo rows() const;
  DimInfo cols() const;
  DimInfo channelDim() const;
  int64_t byteSize() const;
  // For GL storage this reads the pixels back into a CPU copy (a current context is needed).
  uint8_t* data() const;
  bool empty() const;
  int32_t fd() const;
  ChromaPlane chromaPlane() const;
  bool isMemType(int32_t wanted) const;
  bool operator!=(const Mat& other) const;
  bool operator==(const Mat& other) const { return !(*this != other); }
  void finish() const;

  // Image operations, defined with the image-processing code. Each may run in place (the
  // destination the source itself): the result is built in a new Mat and assigned at the end.
  // 0 on success, -500000 on failure.
  int32_t resize(Mat& dst, int32_t rows, int32_t cols) const;
  int32_t combineBatch(Mat& dst, int32_t memType) const;
  int32_t cvtColor(Mat& dst, int32_t format) const;

  const MatStorage& storage() const { return *m_pStorage; }

 private:
  void Allocate(int32_t n, int32_t rows, int32_t cols, MatFormat format, MemType memType);
  void AllocateAnyChannel(int32_t n, int32_t rows, int32_t cols, int32_t channels,
                          int32_t allocChannels, ElemType elemType, MemType memType);
  // Steps after a buffer was made: an empty one is released, a good one reported.
  void Settle();
  void Release();

  MatStorage* m_pStorage;
};

struct TensorHostBuffer {
  int32_t d0 = 0, d1 = 0, d2 = 0, d3 = 0;
  float* data = nullptr;
};

struct TensorDeviceBuffer {
  MemAllocator* allocator = nullptr;
  int32_t d0 = 0, d1 = 0, d2 = 0, d3 = 0;
  void* data = nullptr;
};

// A four-dimensional float tensor, d0 outermost (read as batch, channels, height, width).
class Tensor {
 public:
  // MEM_CPU or MEM_DEVICE give an empty record; 1 logs "Unsupported Mem Type".
  explicit Tensor(int32_t memType = MEM_CPU);
  Tensor(int32_t d3, MemType memType);
  Tensor(int32_t d1, int32_t d2, int32_t d3, MemType memType);
  Tensor(int32_t d0, int32_t d1, int32_t d2, int32_t d3, MemType memType);
  // Caller float memory, never freed here.
  Tensor(int32_t d0, int32_t d1, int32_t d2, int32_t d3, float* data);

  Tensor(const Tensor& other);
  Tensor(Tensor&& other) noexcept;
  Tensor& operator=(const Tensor& other);
  Tensor& operator=(Tensor&& other) noexcept;
  ~Tensor();

  int64_t count() const;
  int32_t dim(int index) const;
  bool empty() const;
  float* data() const;

  const TensorHostBuffer* hostBuffer() const { return m_pHost; }
  const TensorDeviceBuffer* deviceBuffer() const { return m_pDevice; }

 private:
  void Allocate(int32_t d0, int32_t d1, int32_t d2, int32_t d3, int32_t memType);
  void Release();

  TensorHostBuffer* m_pHost = nullptr;
  TensorDeviceBuffer* m_pDevice = nullptr;
  RefCounter* m_pCounter = nullptr;
};

}  // namespace LVNet
