#pragma once
// What the Neuron session forms share: a packed model's header and network, the index a tensor name
// stands for, where the network's batch lies in an output's padded dims, the shape an output
// reports, and an output buffer read back into a kept float tensor with its channel padding
// and quantisation undone; the wait on a run's fence.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>

#include "lv_vendor/Neuron.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace LVNet {

// Packed model header: signature, format version, layout code, network size, reserved; then
// the description block, the layout's reserved bytes and the network.
constexpr uint64_t kNeuronPackedMagic = 0xFDFFFCFFFBFFFAFFull;
constexpr size_t kNeuronPackedHeaderSize = 32;
constexpr size_t kNeuronDescriptionSize = 272;
constexpr uint32_t kNeuronLayoutWithExtra = 10101;  // 32 reserved bytes after the block
constexpr size_t kNeuronLayoutExtraSize = 32;

// Whether a header's first kNeuronPackedHeaderSize bytes hold the signature and a layout code
// of 10100 or 10101.
bool NeuronIsPackedHeader(const uint8_t* header);

// The rest of a packed model whose header has been read from `file`: its description block,
// then (past the layout's reserved bytes) the network, which must lie within the file. 0,
// `failure` when it does not or a read falls short, or `noMemory`.
int NeuronReadPackedFile(FILE* file, const uint8_t* header, NeuronModelDescription& description,
                         std::unique_ptr<uint8_t[]>& network, uint64_t& networkSize,
                         int failure, int noMemory);

// The description block of a packed model of `size` bytes in memory and where its network
// lies; false when the stated network does not lie within the bytes.
bool NeuronFindPackedNetwork(const uint8_t* data, size_t size,
                             NeuronModelDescription& description, size_t& offset,
                             uint64_t& networkSize);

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
