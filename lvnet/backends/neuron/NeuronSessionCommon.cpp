#include "lvnet/backends/neuron/NeuronSessionCommon.h"

#include <poll.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "lvnet/backends/neuron/NeuronImagePrep.h"

namespace LVNet {

namespace {

static_assert(sizeof(NeuronModelDescription) == kNeuronDescriptionSize, "description block");

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t ReadU64(const uint8_t* p) {
  return static_cast<uint64_t>(ReadU32(p)) | static_cast<uint64_t>(ReadU32(p + 4)) << 32;
}

// Bytes from the current position to the end of the file; -1 when it cannot be told.
int64_t BytesLeft(FILE* file) {
  const long at = std::ftell(file);
  if (at < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(file);
  if (end < 0 || std::fseek(file, at, SEEK_SET) != 0) return -1;
  return static_cast<int64_t>(end) - at;
}

}  // namespace

bool NeuronIsPackedHeader(const uint8_t* header) {
  return ReadU64(header) == kNeuronPackedMagic && ReadU32(header + 12) / 2 == 5050;
}

int NeuronReadPackedFile(FILE* file, const uint8_t* header, NeuronModelDescription& description,
                         std::unique_ptr<uint8_t[]>& network, uint64_t& networkSize,
                         int failure, int noMemory) {
  const uint64_t size = ReadU64(header + 16);
  const size_t skip = ReadU32(header + 12) == kNeuronLayoutWithExtra ? kNeuronLayoutExtraSize : 0;
  // The stated network must lie within the file, or nothing is handed to the runtime.
  const int64_t left = BytesLeft(file);
  if (left < 0 || static_cast<uint64_t>(left) < kNeuronDescriptionSize + skip ||
      size > static_cast<uint64_t>(left) - kNeuronDescriptionSize - skip) {
    return failure;
  }
  NeuronModelDescription block;
  if (std::fread(&block, 1, kNeuronDescriptionSize, file) != kNeuronDescriptionSize) {
    return failure;
  }
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
  if (bytes == nullptr) return noMemory;
  uint8_t extra[kNeuronLayoutExtraSize];
  if (skip > 0 && std::fread(extra, 1, skip, file) != skip) return failure;
  if (std::fread(bytes.get(), 1, size, file) != size) return failure;
  description = block;
  network = std::move(bytes);
  networkSize = size;
  return 0;
}

bool NeuronFindPackedNetwork(const uint8_t* data, size_t size,
                             NeuronModelDescription& description, size_t& offset,
                             uint64_t& networkSize) {
  const uint64_t stated = ReadU64(data + 16);
  const size_t at = kNeuronPackedHeaderSize + kNeuronDescriptionSize +
                    (ReadU32(data + 12) == kNeuronLayoutWithExtra ? kNeuronLayoutExtraSize : 0);
  // The stated network must lie within the bytes given, or nothing is handed on.
  if (size < at || stated > size - at) return false;
  std::memcpy(&description, data + kNeuronPackedHeaderSize, kNeuronDescriptionSize);
  offset = at;
  networkSize = stated;
  return true;
}

int32_t NeuronIndexOfName(const char* name) {
  if (name == nullptr || name[0] == '\0') return 0;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(name, &end, 10);
  if (end == name) return 0;
  if (errno == ERANGE || value > INT32_MAX || value < INT32_MIN) return INT32_MAX;
  return static_cast<int32_t>(value);
}

void NeuronPlaceBatch(const uint32_t dims[4], int32_t modelBatch, int32_t placed[4]) {
  const int64_t B = modelBatch;
  const int64_t n = dims[0], h = dims[1], w = dims[2], c = dims[3];
  int64_t batch = n, height = h, width = w, channels = c;
  if (n == B || h != B) {
    if (h == 1 && n != B && w == B) {
      batch = w;
      height = 1;
      width = 1;
    } else if (h == 1 && n != B && w == 1) {
      height = 1;
      width = 1;
      if (c == B) {
        batch = c;
        channels = 1;
      }
    }
  } else {
    batch = h;
    height = 1;
  }
  placed[0] = static_cast<int32_t>(batch);
  placed[1] = static_cast<int32_t>(height);
  placed[2] = static_cast<int32_t>(width);
  placed[3] = static_cast<int32_t>(channels);
}

Shape4 NeuronShapeOfDims(const uint32_t dims[4], int32_t modelBatch) {
  const int64_t B = modelBatch;
  const int64_t n = dims[0], a = dims[1], b = dims[2], c = dims[3];
  const int64_t h2 = b == 1 ? (a == 1 ? c : a) : b;
  const int64_t w2 = b == 1 ? 1 : c;
  const int64_t c2 = b == 1 ? (a == 1 ? 1 : c) : a;
  int64_t out[4];
  if (n != B && B == w2) {
    out[0] = w2; out[1] = 1; out[2] = c2; out[3] = h2;
  } else if (n == B || w2 != 1) {
    out[0] = n; out[1] = w2; out[2] = c2; out[3] = h2;
  } else if (B == c2) {
    out[0] = c2; out[1] = 1; out[2] = 1; out[3] = h2;
  } else if (c2 == 1 && B == h2) {
    out[0] = h2; out[1] = 1; out[2] = 1; out[3] = 1;
  } else {
    out[0] = n; out[1] = 1; out[2] = c2; out[3] = h2;
  }
  Shape4 shape;
  shape.n = static_cast<int32_t>(out[0]);
  shape.c = static_cast<int32_t>(out[1]);
  shape.h = static_cast<int32_t>(out[2]);
  shape.w = static_cast<int32_t>(out[3]);
  return shape;
}

bool NeuronPollFence(int fd, int timeoutMs) {
  pollfd watched = {};
  watched.fd = fd;
  watched.events = POLLIN;
  int ready = 0;
  do {
    watched.revents = 0;
    ready = poll(&watched, 1, timeoutMs);
  } while (ready < 0 && (errno == EINTR || errno == EAGAIN));
  return ready > 0 && (watched.revents & (POLLERR | POLLNVAL)) == 0 &&
         (watched.revents & POLLIN) != 0;
}

float NeuronOutputZero(const NeuronModelDescription& description, int32_t index) {
  return index >= 0 && index < 16 ? description.zeroPoints[index] : 0.0f;
}

float NeuronOutputScale(const NeuronModelDescription& description, int32_t index) {
  return index >= 0 && index < 32 ? description.scales[index] : 1.0f;
}

Tensor& NeuronKeptTensor(std::map<int, Tensor>& kept, int32_t index, int32_t n, int32_t c,
                         int32_t h, int32_t w) {
  Tensor& tensor = kept[index];
  const int64_t count = static_cast<int64_t>(n) * c * h * w;
  if (tensor.empty() || tensor.count() != count || tensor.dim(0) != n || tensor.dim(1) != c ||
      tensor.dim(2) != h || tensor.dim(3) != w) {
    tensor = Tensor(n, c, h, w, MEM_CPU);
  }
  return tensor;
}

Tensor NeuronReadOutputTensor(const Mat& buffer, bool isFloat, int32_t modelBatch, float zero,
                              float scale, std::map<int, Tensor>& kept, int32_t index) {
  const uint8_t* bytes = buffer.data();
  if (buffer.empty() || bytes == nullptr) return Tensor(MEM_CPU);
  const int32_t p = buffer.channelDim().step;
  // A float output's buffer counts its channels in bytes.
  const int32_t c0 = isFloat ? buffer.channels() / 4 : buffer.channels();
  const uint32_t dims[4] = {static_cast<uint32_t>(buffer.batch()),
                            static_cast<uint32_t>(buffer.rows().count),
                            static_cast<uint32_t>(buffer.cols().count),
                            static_cast<uint32_t>(c0)};
  int32_t placed[4];
  NeuronPlaceBatch(dims, modelBatch, placed);
  const int32_t n = placed[0], h = placed[1], w = placed[2], c = placed[3];
  if (n <= 0 || h <= 0 || w <= 0 || c <= 0 ||
      static_cast<int64_t>(n) * h * w * p > buffer.byteSize()) {
    return Tensor(MEM_CPU);
  }
  const int32_t shape[4] = {n, w != 1 ? c : 1, w != 1 ? h : (h == 1 ? 1 : c),
                            w != 1 ? w : (h == 1 ? c : h)};
  Tensor& tensor = NeuronKeptTensor(kept, index, shape[0], shape[1], shape[2], shape[3]);
  if (tensor.empty()) return Tensor(MEM_CPU);
  const int64_t plane = static_cast<int64_t>(h) * w;
  float* out = tensor.data();
  for (int32_t b = 0; b < n; ++b) {
    const uint8_t* item = bytes + static_cast<int64_t>(b) * plane * p;
    for (int32_t ch = 0; ch < c; ++ch) {
      float* to = out + (static_cast<int64_t>(b) * c + ch) * plane;
      if (isFloat) {
        for (int64_t i = 0; i < plane; ++i) std::memcpy(&to[i], item + i * p + 4 * ch, 4);
      } else if (p == 2 * c) {
        NeuronDequantizeS16Row(reinterpret_cast<const int16_t*>(item) + ch, c, to, plane, zero,
                               scale);
      } else {
        NeuronDequantizeU8Row(item + ch, p, to, plane, zero, scale);
      }
    }
  }
  return tensor;
}

}  // namespace LVNet
