#include "CompiledNetwork.h"

#include <cmath>
#include <cstring>

namespace lv_neuron {

namespace {

constexpr uint64_t kMaxTensorBytes = uint64_t{1} << 31;

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t ReadU64(const uint8_t* p) {
  return static_cast<uint64_t>(ReadU32(p)) | static_cast<uint64_t>(ReadU32(p + 4)) << 32;
}

float ReadF32(const uint8_t* p) {
  const uint32_t bits = ReadU32(p);
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

bool ReadRecord(const uint8_t* p, const std::string& what, TensorLayout& layout,
                std::string& error) {
  uint64_t bytes = 1;
  for (int i = 0; i < 4; ++i) {
    layout.dims[i] = ReadU32(p + 4 * i);
    if (layout.dims[i] == 0) {
      error = what + ": padded dimension " + std::to_string(i) + " is 0";
      return false;
    }
    // The channel dimension does not size the bytes: the pixel size does.
    if (i < 3) bytes *= layout.dims[i];
    if (bytes > kMaxTensorBytes) {
      error = what + " holds more than 2^31 bytes";
      return false;
    }
  }
  layout.bytesPerPixel = ReadU32(p + 16);
  bytes *= layout.bytesPerPixel;
  if (layout.bytesPerPixel == 0 || bytes > kMaxTensorBytes) {
    error = what + ": " + std::to_string(layout.bytesPerPixel) +
            " bytes per pixel do not give 1 to 2^31 bytes";
    return false;
  }
  const uint32_t type = ReadU32(p + 20);
  if (type > kFloat32) {
    error = what + ": element type " + std::to_string(type) + " is not 0, 1 or 2";
    return false;
  }
  layout.type = static_cast<ElementType>(type);
  layout.scale = ReadF32(p + 24);
  layout.zeroPoint = static_cast<int32_t>(ReadU32(p + 28));
  if (layout.type != kFloat32 && !(std::isfinite(layout.scale) && layout.scale > 0.0f)) {
    error = what + ": the scale is not a positive finite number";
    return false;
  }
  return true;
}

bool MatchGraph(const lv_standin::TensorBuffer& buffer, const std::string& what,
                TensorLayout& layout, std::string& error) {
  if (buffer.dims.empty()) {
    error = what + " is a scalar in the graph";
    return false;
  }
  layout.channels = static_cast<uint32_t>(buffer.dims.back());
  if (buffer.data.size() != layout.pixels() * layout.channels) {
    error = what + ": the graph's " + std::to_string(buffer.data.size()) +
            " elements are not n x h x w x " + std::to_string(layout.channels);
    return false;
  }
  if (layout.channels > layout.dims[3] ||
      uint64_t{layout.channels} * layout.elementSize() > layout.bytesPerPixel) {
    error = what + ": " + std::to_string(layout.channels) + " channels do not fit a pixel of " +
            std::to_string(layout.dims[3]) + " channels and " +
            std::to_string(layout.bytesPerPixel) + " bytes";
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<CompiledNetwork> ReadCompiledNetwork(const uint8_t* data, size_t size,
                                                     std::string& error) {
  if (data == nullptr || size < kNetworkHeaderSize) {
    error = "a compiled network has a 32-byte header, " + std::to_string(size) + " bytes given";
    return nullptr;
  }
  if (ReadU32(data) != kNetworkMagic || ReadU32(data + 4) != 12 || ReadU32(data + 8) != 8) {
    error = "not a compiled network (lead words)";
    return nullptr;
  }
  std::unique_ptr<CompiledNetwork> network(new CompiledNetwork);
  network->target = ReadU32(data + 12);
  const uint32_t inputCount = ReadU32(data + 16);
  const uint32_t outputCount = ReadU32(data + 20);
  if (inputCount == 0 || inputCount > kMaxTensors || outputCount == 0 ||
      outputCount > kMaxTensors) {
    error = "input and output counts " + std::to_string(inputCount) + " and " +
            std::to_string(outputCount) + " are not 1 to 32";
    return nullptr;
  }
  const uint64_t graphSize = ReadU64(data + 24);
  const size_t recordsEnd =
      kNetworkHeaderSize + size_t{inputCount + outputCount} * kTensorRecordSize;
  if (recordsEnd > size) {
    error = "the tensor records need " + std::to_string(recordsEnd) + " bytes, " +
            std::to_string(size) + " present";
    return nullptr;
  }
  if (graphSize != size - recordsEnd) {
    error = "stated graph size " + std::to_string(graphSize) + " is not the " +
            std::to_string(size - recordsEnd) + " bytes left";
    return nullptr;
  }
  for (uint32_t i = 0; i < inputCount + outputCount; ++i) {
    const bool isInput = i < inputCount;
    const std::string what = (isInput ? "input " : "output ") +
                             std::to_string(isInput ? i : i - inputCount);
    TensorLayout layout;
    if (!ReadRecord(data + kNetworkHeaderSize + i * kTensorRecordSize, what, layout, error)) {
      return nullptr;
    }
    (isInput ? network->inputs : network->outputs).push_back(layout);
  }
  network->graph = lv_standin::StandInNetwork::FromBytes(data + recordsEnd,
                                                         static_cast<size_t>(graphSize), error);
  if (network->graph == nullptr) return nullptr;
  if (network->graph->inputs().size() != inputCount ||
      network->graph->outputs().size() != outputCount) {
    error = "the graph has " + std::to_string(network->graph->inputs().size()) + " inputs and " +
            std::to_string(network->graph->outputs().size()) + " outputs, the records " +
            std::to_string(inputCount) + " and " + std::to_string(outputCount);
    return nullptr;
  }
  for (uint32_t i = 0; i < inputCount; ++i) {
    if (!MatchGraph(*network->graph->InputAt(i), "input " + std::to_string(i),
                    network->inputs[i], error)) {
      return nullptr;
    }
  }
  for (uint32_t i = 0; i < outputCount; ++i) {
    if (!MatchGraph(*network->graph->OutputAt(i), "output " + std::to_string(i),
                    network->outputs[i], error)) {
      return nullptr;
    }
  }
  return network;
}

void DecodeTensor(const TensorLayout& layout, const uint8_t* bytes, float* values) {
  const size_t pixels = layout.pixels();
  const size_t channels = layout.channels;
  const double scale = layout.scale;
  const double zero = layout.zeroPoint;
  for (size_t p = 0; p < pixels; ++p) {
    const uint8_t* pixel = bytes + p * layout.bytesPerPixel;
    float* out = values + p * channels;
    for (size_t c = 0; c < channels; ++c) {
      switch (layout.type) {
        case kUint8:
          out[c] = static_cast<float>((pixel[c] - zero) * scale);
          break;
        case kInt16: {
          const int16_t q = static_cast<int16_t>(pixel[2 * c] | pixel[2 * c + 1] << 8);
          out[c] = static_cast<float>((q - zero) * scale);
          break;
        }
        case kFloat32:
          std::memcpy(&out[c], pixel + 4 * c, 4);
          break;
      }
    }
  }
}

void EncodeTensor(const TensorLayout& layout, const float* values, uint8_t* bytes) {
  const size_t pixels = layout.pixels();
  const size_t channels = layout.channels;
  const double lo = layout.type == kUint8 ? 0.0 : -32768.0;
  const double hi = layout.type == kUint8 ? 255.0 : 32767.0;
  for (size_t p = 0; p < pixels; ++p) {
    uint8_t* pixel = bytes + p * layout.bytesPerPixel;
    const float* in = values + p * channels;
    for (size_t c = 0; c < channels; ++c) {
      if (layout.type == kFloat32) {
        std::memcpy(pixel + 4 * c, &in[c], 4);
        continue;
      }
      // std::round rounds half away from zero; NaN becomes the zero point.
      double q = std::isnan(in[c]) ? static_cast<double>(layout.zeroPoint)
                                   : std::round(in[c] / static_cast<double>(layout.scale)) +
                                         layout.zeroPoint;
      q = q < lo ? lo : q > hi ? hi : q;
      const int32_t code = static_cast<int32_t>(q);
      if (layout.type == kUint8) {
        pixel[c] = static_cast<uint8_t>(code);
      } else {
        pixel[2 * c] = static_cast<uint8_t>(code & 0xFF);
        pixel[2 * c + 1] = static_cast<uint8_t>((code >> 8) & 0xFF);
      }
    }
  }
}

}  // namespace lv_neuron
