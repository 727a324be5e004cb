#pragma once
// Runtime tensor: a shape, an element type and host memory. Session inputs of four
// dimensions keep their host memory in the backend's packed layout (NC4HW4 floats on the
// single-precision CPU backend, NC8HW8 half floats on the half-precision one); host
// tensors made by the caller are plain (CAFFE = NCHW).

#include <MNN/HalideRuntime.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace MNN {

class Tensor {
 public:
  enum DimensionType {
    TENSORFLOW,  // NHWC
    CAFFE,       // NCHW
    CAFFE_C4,    // NC4HW4 (NC8HW8 on the half-precision backend)
  };
  enum HandleDataType { HANDLE_NONE = 0, HANDLE_STRING = 1 };

  explicit Tensor(int dimSize = 4, DimensionType type = CAFFE);
  // A tensor of `tensor`'s shape and type in the given order; with allocMemory, own zeroed
  // host memory.
  Tensor(const Tensor* tensor, DimensionType type = CAFFE, bool allocMemory = true);
  ~Tensor();
  Tensor(const Tensor&) = delete;
  Tensor& operator=(const Tensor&) = delete;

  static Tensor* createDevice(const std::vector<int>& shape, halide_type_t type,
                              DimensionType dimType = TENSORFLOW);
  template <typename T>
  static Tensor* createDevice(const std::vector<int>& shape, DimensionType dimType = TENSORFLOW) {
    return createDevice(shape, halide_type_of<T>(), dimType);
  }
  // A host tensor over `data` (not owned, not copied), or over own zeroed memory when data
  // is null. Null for a negative dimension or a size past 2^31 bytes.
  static Tensor* create(const std::vector<int>& shape, halide_type_t type, void* data = nullptr,
                        DimensionType dimType = TENSORFLOW);
  template <typename T>
  static Tensor* create(const std::vector<int>& shape, void* data = nullptr,
                        DimensionType dimType = TENSORFLOW) {
    return create(shape, halide_type_of<T>(), data, dimType);
  }
  static Tensor* clone(const Tensor* src, bool deepCopy = false);
  static void destroy(Tensor* tensor);

  // Copies a host tensor of the same element count in, converting its order to this
  // tensor's layout; false when the counts or types differ.
  bool copyFromHostTensor(const Tensor* hostTensor);
  // Copies this tensor out into a host tensor of the same element count, in its order.
  bool copyToHostTensor(Tensor* hostTensor) const;

  DimensionType getDimensionType() const { return m_eDimType; }
  halide_type_t getType() const { return m_type; }
  template <typename T>
  T* host() const {
    return static_cast<T*>(m_pHost);
  }
  uint64_t deviceId() const { return 0; }

  int dimensions() const { return static_cast<int>(m_shape.size()); }
  std::vector<int> shape() const { return m_shape; }
  // Bytes of host memory (the packed size for a packed tensor).
  int size() const;
  int usize() const { return size(); }
  int elementSize() const;
  int batch() const;
  int channel() const;
  int height() const;
  int width() const;
  int length(int index) const;
  void setLength(int index, int length);
  int stride(int index) const;
  void printShape() const;

  // Stand-in internals: the packing of the host memory, and the element size of one packed
  // slot (4 floats or 8 halves per group).
  enum class Packing { None, C4Float, C8Half };
  Packing packing() const { return m_ePacking; }
  // Re-shapes the tensor and gives it own zeroed memory of the new size; false (tensor
  // unchanged) for a negative dimension or a size past 2^31 bytes.
  bool reshapeOwned(const std::vector<int>& shape, Packing packing);

 private:
  std::vector<int> m_shape;
  halide_type_t m_type;
  DimensionType m_eDimType = CAFFE;
  Packing m_ePacking = Packing::None;
  void* m_pHost = nullptr;
  std::unique_ptr<uint8_t[]> m_pOwned;
};

}  // namespace MNN
