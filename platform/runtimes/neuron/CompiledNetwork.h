#pragma once
// The compiled network of the Neuron stand-in runtime: each tensor's padded channel-last
// layout and quantisation, then the ONNX graph it runs (through the stand-in core, with
// channel-last graph tensors). Little-endian:
//
//   0   u32  0x314AFD1A
//   4   u32  12
//   8   u32  8
//   12  u32  target tag: 0x33F42D1A (built for runtime 5), 0x36398D1A (6) or any other word
//   16  u32  input count (1 to 32)
//   20  u32  output count (1 to 32)
//   24  u64  graph size: exactly the bytes after the tensor records
//   32  32-byte tensor records, inputs then outputs, in graph order:
//         u32 n, h, w, c   padded dimensions
//         u32 bytes per pixel
//         u32 element type: 0 unsigned 8-bit, 1 signed 16-bit, 2 32-bit float
//         f32 scale, i32 zero point: a code q means (q - zero point) x scale (not for float)
//   ..  the ONNX graph
//
// A tensor's bytes are n x h x w pixels of that many bytes each; the graph tensor's channels
// (its last dimension) lie at the start of each pixel, element after element, and the rest
// of the pixel is padding. The graph tensor holds exactly n x h x w x channels elements.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "StandInNetwork.h"

namespace lv_neuron {

constexpr uint32_t kNetworkMagic = 0x314AFD1Au;
constexpr uint32_t kTargetRuntime5 = 0x33F42D1Au;
constexpr uint32_t kTargetRuntime6 = 0x36398D1Au;
constexpr size_t kNetworkHeaderSize = 32;
constexpr size_t kTensorRecordSize = 32;
constexpr uint32_t kMaxTensors = 32;

enum ElementType : uint32_t { kUint8 = 0, kInt16 = 1, kFloat32 = 2 };

struct TensorLayout {
  uint32_t dims[4] = {};  // n, h, w, c (padded)
  uint32_t bytesPerPixel = 0;
  ElementType type = kUint8;
  float scale = 1.0f;
  int32_t zeroPoint = 0;
  uint32_t channels = 0;  // the graph tensor's channels at the start of each pixel

  size_t pixels() const { return size_t{dims[0]} * dims[1] * dims[2]; }
  size_t byteSize() const { return pixels() * bytesPerPixel; }
  size_t elementSize() const { return type == kUint8 ? 1 : type == kInt16 ? 2 : 4; }
};

struct CompiledNetwork {
  uint32_t target = 0;
  std::vector<TensorLayout> inputs;
  std::vector<TensorLayout> outputs;
  std::unique_ptr<lv_standin::StandInNetwork> graph;
};

// Null, with `error` saying what is wrong, unless the bytes are a complete compiled network
// whose records agree with its graph.
std::unique_ptr<CompiledNetwork> ReadCompiledNetwork(const uint8_t* data, size_t size,
                                                     std::string& error);

// The tensor's bytes (layout.byteSize() of them) into the graph's channel-last floats.
void DecodeTensor(const TensorLayout& layout, const uint8_t* bytes, float* values);

// The graph's floats into the tensor's bytes, rounding half away from zero and clamping to
// the codes; padding bytes are left as they are.
void EncodeTensor(const TensorLayout& layout, const float* values, uint8_t* bytes);

}  // namespace lv_neuron
