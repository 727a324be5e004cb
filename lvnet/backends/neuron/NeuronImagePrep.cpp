#include "lvnet/backends/neuron/NeuronImagePrep.h"

#include <cstring>

#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

void WarnOnce(std::atomic<bool>& flag, int code) {
  if (!flag.exchange(true)) LogWarningCode(code);
}

// Converts in place when the image is not already in `format`.
int ConvertTo(Mat& image, MatFormat format, std::atomic<bool>& flag, int code) {
  if (image.format() == format) return 0;
  WarnOnce(flag, code);
  return image.cvtColor(image, format);
}

}  // namespace

int NeuronAdaptImage(Mat& image, const NeuronInputGeometry& input, NeuronPrepWarnings& warnings) {
  if (image.batch() != input.batch) WarnOnce(warnings.batch, -1000006);
  if (image.rows().count != input.height || image.cols().count != input.width) {
    WarnOnce(warnings.resized, -1000000);
    const int32_t resized = image.resize(image, input.height, input.width);
    if (resized != 0) return resized;
  }
  switch (input.channels) {
    case 4:
      return ConvertTo(image, MAT_RGBA, warnings.toFour, -1000002);
    case 3:
      return ConvertTo(image, MAT_RGB, warnings.toThree, -1000003);
    case 1:
      return ConvertTo(image, MAT_GRAY, warnings.toOne, -1000001);
    case 16:
      // Three colour channels at the start of each 16-byte pixel.
      return ConvertTo(image, MAT_RGB, warnings.toThreeOf16, -1000003);
    default:
      return 0;
  }
}

bool NeuronCanBindInPlace(const Mat& image, const NeuronInputGeometry& input) {
  return image.batch() == input.batch && image.isMemType(MEM_DEVICE) &&
         image.channels() == input.channels && input.pixelBytes == input.channels;
}

// Each loop takes 16 elements (8 of a 16-bit source) per step through pointers that do not
// alias, so the compiler makes each step whole vector operations, then a scalar tail. On x86
// the loops are also built for AVX2, picked at load time where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
#define LV_NEURON_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define LV_NEURON_KERNEL
#endif

LV_NEURON_KERNEL
void NeuronNormalizeRow(const uint8_t* __restrict src, float* __restrict dst, int64_t count,
                        float mean, float scale) {
  const int64_t body = count & ~int64_t{15};
  for (int64_t i = 0; i < body; ++i) dst[i] = (static_cast<float>(src[i]) - mean) * scale;
  for (int64_t i = body; i < count; ++i) dst[i] = (static_cast<float>(src[i]) - mean) * scale;
}

LV_NEURON_KERNEL
void NeuronToInt16Row(const uint8_t* __restrict src, int16_t* __restrict dst, int64_t count) {
  // (x - 128) * 256 is x shifted into the high byte with its top bit inverted.
  const int64_t body = count & ~int64_t{15};
  for (int64_t i = 0; i < body; ++i) {
    dst[i] = static_cast<int16_t>(static_cast<uint16_t>((src[i] ^ 0x80u) << 8));
  }
  for (int64_t i = body; i < count; ++i) {
    dst[i] = static_cast<int16_t>(static_cast<uint16_t>((src[i] ^ 0x80u) << 8));
  }
}

LV_NEURON_KERNEL
void NeuronDequantizeU8Row(const uint8_t* __restrict src, int64_t stride, float* __restrict dst,
                           int64_t count, float zero, float scale) {
  int64_t i = 0;
  if (stride == 1) {
    const int64_t body = count & ~int64_t{15};
    for (; i < body; ++i) dst[i] = (static_cast<float>(src[i]) - zero) * scale;
  }
  for (; i < count; ++i) dst[i] = (static_cast<float>(src[i * stride]) - zero) * scale;
}

LV_NEURON_KERNEL
void NeuronDequantizeS16Row(const int16_t* __restrict src, int64_t stride, float* __restrict dst,
                            int64_t count, float zero, float scale) {
  int64_t i = 0;
  if (stride == 1) {
    const int64_t body = count & ~int64_t{7};
    for (; i < body; ++i) dst[i] = (static_cast<float>(src[i]) - zero) * scale;
  }
  for (; i < count; ++i) dst[i] = (static_cast<float>(src[i * stride]) - zero) * scale;
}

int NeuronFillInput(const Mat& image, const NeuronInputGeometry& input, float mean, float scale,
                    Mat& buffer, int tooWide) {
  const int32_t channels = image.channels();
  const int64_t elementBytes = input.isFloat() ? 4 : input.pixelBytes == 16 ? 1
                               : input.is16Bit()  ? 2
                                                  : 1;
  if (channels <= 0 || channels * elementBytes > input.pixelBytes) return tooWide;
  const int64_t pixels = static_cast<int64_t>(input.height) * input.width;
  const int64_t itemBytes = pixels * input.pixelBytes;
  uint8_t* dst = buffer.data();
  if (dst == nullptr || input.batch <= 0 || buffer.byteSize() < itemBytes * input.batch) return 0;
  const uint8_t* src = image.data();
  if (src == nullptr) return 0;

  // Heap images may pad their rows; device and GL buffers are read densely.
  const int64_t srcPixel = image.channelDim().step > 0 ? image.channelDim().step : channels;
  const bool heap = image.storage().cpu != nullptr;
  const int64_t srcRow = heap ? image.cols().step : srcPixel * input.width;
  const int64_t srcItem = heap ? image.rows().step : srcRow * input.height;
  if (image.rows().count < input.height || image.cols().count < input.width ||
      srcPixel < channels) {
    return 0;
  }
  const bool perItem = image.batch() == input.batch;
  if (srcItem * (perItem ? input.batch : 1) > image.byteSize()) return 0;

  // A dense image whose pixels fill the buffer's pixels is one row of the whole item.
  const bool dense = srcPixel == channels && srcRow == srcPixel * input.width &&
                     channels * elementBytes == input.pixelBytes;
  for (int32_t b = 0; b < input.batch; ++b) {
    const uint8_t* item = src + (perItem ? b : 0) * srcItem;
    uint8_t* out = dst + b * itemBytes;
    if (dense) {
      const int64_t count = pixels * channels;
      if (input.isFloat()) {
        NeuronNormalizeRow(item, reinterpret_cast<float*>(out), count, mean, scale);
      } else if (elementBytes == 2) {
        NeuronToInt16Row(item, reinterpret_cast<int16_t*>(out), count);
      } else {
        std::memcpy(out, item, static_cast<size_t>(count));
      }
      continue;
    }
    for (int32_t y = 0; y < input.height; ++y) {
      const uint8_t* row = item + y * srcRow;
      for (int32_t x = 0; x < input.width; ++x) {
        const uint8_t* pixel = row + x * srcPixel;
        uint8_t* to = out + (static_cast<int64_t>(y) * input.width + x) * input.pixelBytes;
        if (input.isFloat()) {
          NeuronNormalizeRow(pixel, reinterpret_cast<float*>(to), channels, mean, scale);
        } else if (elementBytes == 2) {
          NeuronToInt16Row(pixel, reinterpret_cast<int16_t*>(to), channels);
        } else {
          std::memcpy(to, pixel, static_cast<size_t>(channels));
        }
      }
    }
  }
  return 0;
}

}  // namespace LVNet
