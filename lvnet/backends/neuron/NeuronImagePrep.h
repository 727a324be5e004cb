#pragma once
// Image preparation of the Neuron sessions: a camera image brought to the first input's
// batch, size and channel layout (each adaptation warned once per process by the flags of
// the session form), then normalised, converted to 16 bits or copied into the input buffer's
// padded pixels; and the row kernels that dequantise outputs back to floats.

#include <atomic>
#include <cstdint>

#include "lvnet/core/Mat.h"

namespace LVNet {

// Once-per-process flags of one session form; each guards one warning code.
struct NeuronPrepWarnings {
  std::atomic<bool> batch{false};       // -1000006
  std::atomic<bool> resized{false};     // -1000000
  std::atomic<bool> toFour{false};      // -1000002
  std::atomic<bool> toThree{false};     // -1000003
  std::atomic<bool> toOne{false};       // -1000001
  std::atomic<bool> toThreeOf16{false}; // -1000003, for 16-byte pixels
  std::atomic<bool> copied{false};      // -1000004
};

// Input 0 as the network holds it: padded channel-last dims and bytes per pixel.
struct NeuronInputGeometry {
  int32_t batch = 0;
  int32_t height = 0;
  int32_t width = 0;
  int32_t channels = 0;
  int32_t pixelBytes = 0;

  bool isFloat() const { return pixelBytes == 4 * channels; }
  bool is16Bit() const { return pixelBytes == 2 * channels; }
};

// Warns about a batch that differs from the network's, resizes to the input size and converts
// to the channel layout the input wants, in place on `image`. 0, or the Mat operation's code.
int NeuronAdaptImage(Mat& image, const NeuronInputGeometry& input, NeuronPrepWarnings& warnings);

// True when the adapted image can be bound as input 0 itself: a device buffer of the
// network's batch and channels with an 8-bit input.
bool NeuronCanBindInPlace(const Mat& image, const NeuronInputGeometry& input);

// Fills every batch item of `buffer` (input 0's own buffer of batch x height x width pixels
// of pixelBytes bytes) from the adapted image, whose first item is repeated when its batch
// differs: floats (x - mean) * scale, 16-bit codes (x - 128) * 256, or plain bytes, each at
// the start of its padded pixel; padding is left as it is. An image with more channels than
// a pixel of the buffer holds is refused with `tooWide` and nothing is written; a buffer
// smaller than the input's layout (one that could not be allocated) is left untouched.
int NeuronFillInput(const Mat& image, const NeuronInputGeometry& input, float mean, float scale,
                    Mat& buffer, int tooWide);

// Row kernels over contiguous elements (16 per step, then a scalar tail).
void NeuronNormalizeRow(const uint8_t* src, float* dst, int64_t count, float mean, float scale);
void NeuronToInt16Row(const uint8_t* src, int16_t* dst, int64_t count);
// (q - zero) * scale of elements `stride` elements apart.
void NeuronDequantizeU8Row(const uint8_t* src, int64_t stride, float* dst, int64_t count,
                           float zero, float scale);
void NeuronDequantizeS16Row(const int16_t* src, int64_t stride, float* dst, int64_t count,
                            float zero, float scale);

}  // namespace LVNet
