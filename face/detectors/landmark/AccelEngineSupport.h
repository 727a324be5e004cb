#pragma once
// What the accelerator detectors share around their inference-wrapper engines: the model
// kind of a registry entry and its container header, an engine loaded and initialised from
// an entry, the network input buffer with its memory fallbacks, image views over its batch
// elements, and the hand-over of a warp's result into the buffer.

#include <cstdint>
#include <memory>

#include "core/FaceFeaturesInternal.h"
#include "core/LvaiImage.h"
#include "face/net/ModelRegistry.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace LVAI {

// Leading bytes of a model in the wrapper's own container: its outputs come dequantized.
inline constexpr uint8_t kAccelContainerHeader[8] = {0xFF, 0xFA, 0xFF, 0xFB,
                                                     0xFF, 0xFC, 0xFF, 0xFD};

// The wrapper's model kind of a file or memory entry; 1000 for anything else.
LVNet::ModelKind ProbeModelEntry(const ModelEntry& entry);
// Whether the entry's first 8 bytes are the container header; a file is read with "rb",
// and one that cannot be opened or is shorter has none.
bool HasContainerHeader(const ModelEntry& entry);

// Loads the entry into `engine` by its kind and initialises it: the engine, or null (logged)
// when there is none, the kind is neither file nor memory, or a step fails.
std::unique_ptr<LVNet::Engine> OpenModelEngine(std::unique_ptr<LVNet::Engine> engine,
                                               const ModelEntry& entry);

// The network input of `batch` x `height` x `width` pixels: on backend 5 four-channel bytes
// in MediaTek multimedia memory, else ION, else process memory (pixel format BGRA); on other
// backends three-channel bytes in process memory (BGR). `format` gets the pixel format.
LVNet::Mat MakeInputBuffer(int32_t batch, int32_t height, int32_t width, bool neuron,
                           int& format);
// An image of the buffer's width x height over batch element `element`, with no copy;
// empty when the element's rows do not lie inside the buffer.
Image WrapInputElement(const LVNet::Mat& buffer, int32_t element, int format);
// Makes `view` (side x side, `format`) cover `data` with `stride`: a warp that wrote into the
// wrapped memory leaves it; one that made its own image has its rows copied in. False when
// the warp's result does not fit.
bool SettleIntoBuffer(Image& view, int32_t side, uint8_t* data, int32_t stride, int format);

}  // namespace LVAI
