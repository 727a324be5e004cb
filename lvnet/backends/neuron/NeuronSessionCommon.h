#pragma once
// What the Neuron session forms share about names and outputs: the index a tensor name
// stands for, where the network's batch lies in an output's padded dims, the shape an output
// reports, and an output buffer read back into a kept float tensor with its channel padding
// and quantisation undone; the wait on a run's fence.

#include <cstdint>
#include <map>

#include "lv_vendor/Neuron.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace LVNet {

// The index an input or output name stands for: null or empty 0, else its decimal value
// (INT32_MAX when it does not fit).
int32_t NeuronIndexOfName(const char* name);

// Where an output's batch lies in its padded dims (n, h, w, c) for a network of batch B:
// the dims of its buffer.
void NeuronPlaceBatch(const uint32_t dims[4], int32_t modelBatch, int32_t placed[4]);

// The four values GetOutputShape gives for an output's padded dims (n, h, w, c).
Shape4 NeuronShapeOfDims(const uint32_t dims[4], int32_t modelBatch);

// Waits up to `timeoutMs` for a fence descriptor to become readable, polling again when
// interrupted: true when it signalled without an error.
bool NeuronPollFence(int fd, int timeoutMs);

// A packed model's zero point and scale of output `index` (0 and 1 beyond the block).
float NeuronOutputZero(const NeuronModelDescription& description, int32_t index);
float NeuronOutputScale(const NeuronModelDescription& description, int32_t index);

// The kept float tensor of output `index`, made or remade for the given shape.
Tensor& NeuronKeptTensor(std::map<int, Tensor>& kept, int32_t index, int32_t n, int32_t c,
                         int32_t h, int32_t w);

// Output `index`'s buffer (channel last, channels padded to its pixel step; a float output's
// channels counted in bytes) as planes of floats (q - zero) * scale in its kept tensor, the
// batch placed for a network of `modelBatch`. An empty tensor when the buffer is empty or
// smaller than its dims.
Tensor NeuronReadOutputTensor(const Mat& buffer, bool isFloat, int32_t modelBatch, float zero,
                              float scale, std::map<int, Tensor>& kept, int32_t index);

}  // namespace LVNet
