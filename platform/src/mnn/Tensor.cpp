/*
 * Implements a tensor whose host memory is either its own or borrowed from the caller, stored
 * plain or in one of two packed layouts. HostBytes is the common size rule behind allocation and
 * size(). The two copy functions move floats between a tensor and a plain host tensor, and call
 * the packing routines when this tensor is packed. reshapeOwned is where shape, packing and buffer
 * change together.
 */
#include <MNN/Tensor.hpp>

#include "Packing.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace MNN {

namespace {

// The limit is that of int32, so that size() can return a byte count as an int.
constexpr int64_t kMaxBytes = std::numeric_limits<int32_t>::max();

// Bytes of host memory for a shape in a packing, or -1 for a negative dimension or a size
// past 2^31 bytes.
int64_t HostBytes(const std::vector<int>& shape, halide_type_t type, Tensor::Packing packing) {
  int64_t count = 1;
  for (size_t d = 0; d < shape.size(); ++d) {
    int64_t dim = shape[d];
    if (dim < 0) return -1;
    if (packing != Tensor::Packing::None && d == 1) {
      const int64_t group = packing == Tensor::Packing::C4Float ? 4 : 8;
      // Packed layouts pad the channel dimension to whole groups. A float shape {1, 5, 2, 2}
      // becomes 8 channels in either packing: 128 bytes as C4Float and 64 as C8Half.
      dim = (dim + group - 1) / group * group;
    }
    count *= dim;
    // Checked after each factor, so count stays within 31 bits and the next 64-bit product cannot
    // overflow.
    if (count > kMaxBytes) return -1;
  }
  // C8Half stores 2 bytes per element whatever the type says, since such a tensor still declares
  // its values as float.
  const int64_t elementBytes = packing == Tensor::Packing::C8Half ? 2 : (type.bytes() > 0 ? type.bytes() : 4);
  const int64_t bytes = count * elementBytes;
  return bytes > kMaxBytes ? -1 : bytes;
}

// Host tensors are taken in NCHW order; an NHWC one of four dimensions would need a
// transpose the networks here never ask for, so it is refused rather than misread.
bool SameOrder(const Tensor& tensor, const Tensor& host) {
  // Two NHWC tensors agree in order and pass. A host tensor of another rank passes too, whatever
  // its dimension type.
  if (host.getDimensionType() != Tensor::TENSORFLOW || host.dimensions() != 4 ||
      tensor.getDimensionType() == Tensor::TENSORFLOW)
    return true;
  std::fprintf(stderr, "Tensor copy: NHWC host tensors are not supported\n");
  return false;
}

}  // namespace

// Sets up the rank with zero lengths and allocates nothing; a negative rank counts as 0.
Tensor::Tensor(int dimSize, DimensionType type)
    : m_shape(static_cast<size_t>(dimSize > 0 ? dimSize : 0), 0),
      m_type(halide_type_of<float>()),
      m_eDimType(type) {}

// Takes over shape and type but neither contents nor packing, and a null source gives a float
// scalar. With allocMemory the new buffer is plain and zeroed. An invalid shape leaves the tensor
// without a buffer, which the caller has to check for.
Tensor::Tensor(const Tensor* tensor, DimensionType type, bool allocMemory)
    : m_shape(tensor ? tensor->m_shape : std::vector<int>()),
      m_type(tensor ? tensor->m_type : halide_type_of<float>()),
      m_eDimType(type) {
  if (!allocMemory) return;
  const int64_t bytes = HostBytes(m_shape, m_type, Packing::None);
  if (bytes < 0) return;
  // At least one byte is allocated, so an empty tensor still has a non-null host pointer and the
  // copy functions do not take it for one without memory.
  m_pOwned.reset(new uint8_t[bytes > 0 ? bytes : 1]());
  m_pHost = m_pOwned.get();
}

Tensor::~Tensor() = default;

// No data is passed on, so the tensor gets zeroed host memory of its own.
Tensor* Tensor::createDevice(const std::vector<int>& shape, halide_type_t type,
                             DimensionType dimType) {
  return create(shape, type, nullptr, dimType);
}

Tensor* Tensor::create(const std::vector<int>& shape, halide_type_t type, void* data,
                       DimensionType dimType) {
  const int64_t bytes = HostBytes(shape, type, Packing::None);
  if (bytes < 0) {
    std::fprintf(stderr, "Tensor::create: invalid shape\n");
    return nullptr;
  }
  Tensor* tensor = new Tensor(static_cast<int>(shape.size()), dimType);
  tensor->m_shape = shape;
  tensor->m_type = type;
  // Borrowed memory is recorded without an owner, so the tensor does not free it. It must outlive
  // the tensor and hold the byte count computed above.
  if (data) {
    tensor->m_pHost = data;
  } else {
    tensor->m_pOwned.reset(new uint8_t[bytes > 0 ? bytes : 1]());
    tensor->m_pHost = tensor->m_pOwned.get();
  }
  return tensor;
}

// The clone has its own memory in either mode: without deepCopy it starts zeroed instead of
// sharing the source's buffer. A packed source is unpacked through copyToHostTensor, as the
// clone's buffer is sized for the plain layout.
Tensor* Tensor::clone(const Tensor* src, bool deepCopy) {
  if (!src) return nullptr;
  Tensor* tensor = new Tensor(src, src->m_eDimType, true);
  if (deepCopy && src->m_ePacking == Packing::None && tensor->m_pHost && src->m_pHost)
    std::memcpy(tensor->m_pHost, src->m_pHost, static_cast<size_t>(src->size()));
  else if (deepCopy)
    src->copyToHostTensor(tensor);
  return tensor;
}

// Counterpart to the new in create and clone; null is allowed.
void Tensor::destroy(Tensor* tensor) { delete tensor; }

// Replaces the buffer with a zeroed one, so the old contents are lost and host pointers taken
// earlier must not be used again. Nothing changes when the shape is invalid.
bool Tensor::reshapeOwned(const std::vector<int>& shape, Packing packing) {
  const int64_t bytes = HostBytes(shape, m_type, packing);
  if (bytes < 0) return false;
  m_pOwned.reset(new uint8_t[bytes > 0 ? bytes : 1]());
  m_pHost = m_pOwned.get();
  m_shape = shape;
  m_ePacking = packing;
  // The packed layouts treat dimension 1 as the channel, so the dimension type has to say so for
  // channel(), height() and width() to read the right lengths. Going back to no packing leaves the
  // type as it is.
  if (packing != Packing::None) m_eDimType = CAFFE_C4;
  return true;
}

// Counts bytes with channel padding, unlike elementSize(), which counts the shape's own elements.
// For {1, 5, 2, 2} in C4Float these are 128 and 20. An invalid shape gives 0.
int Tensor::size() const {
  const int64_t bytes = HostBytes(m_shape, m_type, m_ePacking);
  return bytes < 0 ? 0 : static_cast<int>(bytes);
}

int Tensor::elementSize() const {
  int64_t count = 1;
  for (int dim : m_shape) {
    if (dim < 0) return 0;
    count *= dim;
    if (count > kMaxBytes) return 0;
  }
  return static_cast<int>(count);
}

// An index out of range gives 0 and not an error, so width() of a tensor with two dimensions is 0.
int Tensor::length(int index) const {
  return index >= 0 && index < dimensions() ? m_shape[static_cast<size_t>(index)] : 0;
}

// Changes the shape alone; the buffer is not reallocated. reshapeOwned is the call that changes
// both.
void Tensor::setLength(int index, int length) {
  if (index >= 0 && index < dimensions()) m_shape[static_cast<size_t>(index)] = length;
}

// Multiplies the lengths after index: in {1, 5, 2, 2} the stride of dimension 1 is 4. It describes
// the plain layout and ignores packing.
int Tensor::stride(int index) const {
  int stride = 1;
  for (int d = dimensions() - 1; d > index && d >= 0; --d) stride *= m_shape[static_cast<size_t>(d)];
  return stride;
}

int Tensor::batch() const { return length(0); }

int Tensor::channel() const {
  return m_eDimType == TENSORFLOW ? length(dimensions() - 1) : length(1);
}

int Tensor::height() const { return m_eDimType == TENSORFLOW ? length(1) : length(2); }

int Tensor::width() const { return m_eDimType == TENSORFLOW ? length(2) : length(3); }

void Tensor::printShape() const {
  std::printf("\t**Tensor shape**: ");
  for (int dim : m_shape) std::printf("%d, ", dim);
  std::printf("\n");
}

bool Tensor::copyFromHostTensor(const Tensor* hostTensor) {
  if (!hostTensor || !hostTensor->m_pHost || !m_pHost) return false;
  if (!SameOrder(*this, *hostTensor)) return false;
  // Element counts are compared, not shapes, so a host tensor of {1, 20} may fill one of {1, 5, 2,
  // 2}. Both types must be float even for C8Half, where the halves exist in the buffer alone.
  if (hostTensor->m_type != halide_type_of<float>() || m_type != halide_type_of<float>() ||
      hostTensor->m_ePacking != Packing::None || hostTensor->elementSize() != elementSize()) {
    std::fprintf(stderr, "copyFromHostTensor: host tensor of %d elements for %d\n",
                 hostTensor->elementSize(), elementSize());
    return false;
  }
  const float* src = hostTensor->host<float>();
  if (m_ePacking == Packing::None) {
    // The plain case copies elementSize() floats, which the check above has made equal on both
    // sides.
    std::memcpy(m_pHost, src, static_cast<size_t>(elementSize()) * sizeof(float));
    return true;
  }
  const lv_mnn::PackedDims dims = lv_mnn::PackedDims::Of(m_shape);
  if (m_ePacking == Packing::C4Float)
    lv_mnn::PackC4(src, dims, static_cast<float*>(m_pHost));
  else
    lv_mnn::PackC8Half(src, dims, static_cast<uint16_t*>(m_pHost));
  return true;
}

bool Tensor::copyToHostTensor(Tensor* hostTensor) const {
  if (!hostTensor || !hostTensor->m_pHost || !m_pHost) return false;
  if (!SameOrder(*this, *hostTensor)) return false;
  if (hostTensor->m_type != halide_type_of<float>() || m_type != halide_type_of<float>() ||
      hostTensor->m_ePacking != Packing::None || hostTensor->elementSize() != elementSize()) {
    std::fprintf(stderr, "copyToHostTensor: host tensor of %d elements for %d\n",
                 hostTensor->elementSize(), elementSize());
    return false;
  }
  float* dst = hostTensor->host<float>();
  if (m_ePacking == Packing::None) {
    std::memcpy(dst, m_pHost, static_cast<size_t>(elementSize()) * sizeof(float));
    return true;
  }
  // The dimensions come from this tensor's shape, because the host's may be split differently.
  // Unpacking drops the padded channels, so the host receives exactly elementSize() floats.
  const lv_mnn::PackedDims dims = lv_mnn::PackedDims::Of(m_shape);
  if (m_ePacking == Packing::C4Float)
    lv_mnn::UnpackC4(static_cast<const float*>(m_pHost), dims, dst);
  else
    lv_mnn::UnpackC8Half(static_cast<const uint16_t*>(m_pHost), dims, dst);
  return true;
}

}  // namespace MNN
