/*
 * Takes a model from registry entry to usable engine and prepares the memory its input is written
 * to. A detector probes the entry for its kind, opens an engine on it, allocates an input buffer
 * and wraps each batch element as an image, so that a warp can write network input without a
 * further copy. After each warp SettleIntoBuffer checks that the pixels really ended up in that
 * buffer. The functions share no state; the buffer must outlive the views wrapped over it.
 */
#include "face/detectors/landmark/AccelEngineSupport.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/LvaiError.h"
#include "lvnet/core/LVNetLog.h"

namespace LVAI {

LVNet::ModelKind ProbeModelEntry(const ModelEntry& entry) {
  if (entry.kind == ModelEntry::kFilePath) return LVNet::ProbeModelFile(entry.pathText().c_str());
  if (entry.kind == ModelEntry::kMemory)
    return LVNet::ProbeModelData(entry.bytes.data, entry.bytes.size());
  return LVNet::kModelKindUnknown;
}

bool HasContainerHeader(const ModelEntry& entry) {
  uint8_t header[sizeof kAccelContainerHeader] = {};
  if (entry.kind == ModelEntry::kFilePath) {
    std::FILE* file = std::fopen(entry.pathText().c_str(), "rb");
    if (file == nullptr) return false;
    const bool read = std::fread(header, 1, sizeof header, file) == sizeof header;
    std::fclose(file);
    if (!read) return false;
  } else if (entry.kind == ModelEntry::kMemory && entry.bytes.data != nullptr &&
             entry.bytes.size() >= sizeof header) {
    std::memcpy(header, entry.bytes.data, sizeof header);
  } else {
    return false;
  }
  return std::memcmp(header, kAccelContainerHeader, sizeof header) == 0;
}

// Takes ownership of the engine, so every failing path destroys it on return and the caller never
// gets one that is half set up. Loading comes before Init, and either step fails on a nonzero
// status.
std::unique_ptr<LVNet::Engine> OpenModelEngine(std::unique_ptr<LVNet::Engine> engine,
                                               const ModelEntry& entry) {
  if (!engine) {
    logError("%s:%d null error", "OpenEngine", __LINE__);
    return nullptr;
  }
  int status = 0;
  if (entry.kind == ModelEntry::kFilePath) {
    status = engine->LoadFromFile(entry.pathText().c_str());
  } else if (entry.kind == ModelEntry::kMemory) {
    status = engine->LoadFromBuffer(entry.bytes.data, entry.bytes.size());
  } else {
    logError("%s:%d null error", "OpenEngine", __LINE__);
    return nullptr;
  }
  if (status != 0) {
    LVNET_LOGE("Failed to load : %d", status);
    return nullptr;
  }
  status = engine->Init();
  if (status != 0) {
    LVNET_LOGE("Failed to init : %d", status);
    return nullptr;
  }
  return engine;
}

LVNet::Mat MakeInputBuffer(int32_t batch, int32_t height, int32_t width, bool neuron,
                           int& format) {
  if (!neuron) {
    format = BGR;
    return LVNet::Mat(batch, height, width, LVNet::MAT_RGB, LVNet::MEM_CPU);
  }
  format = BGRA;
  // Each fallback is tried only when the one before came back empty. All three keep four channels,
  // so the BGRA format set above holds whichever succeeds. The last may be empty too, which
  // WrapInputElement answers with an empty image.
  LVNet::Mat mat(batch, height, width, LVNet::MAT_RGBA, LVNet::MEM_DMABUF_MTK_MM);
  if (mat.empty()) mat = LVNet::Mat(batch, height, width, LVNet::MAT_RGBA, LVNet::MEM_MTK_ION);
  if (mat.empty()) mat = LVNet::Mat(batch, height, width, LVNet::MAT_RGBA, LVNet::MEM_CPU);
  return mat;
}

Image WrapInputElement(const LVNet::Mat& buffer, int32_t element, int format) {
  if (buffer.empty() || element < 0 || element >= buffer.batch()) return Image();
  uint8_t* data = buffer.data();
  const int32_t height = buffer.rows().count;
  const int32_t width = buffer.cols().count;
  const int32_t stride = buffer.cols().step;
  // Device memory counts an element's step in pixels; its elements lie back to back.
  const int64_t elementBytes = buffer.memType() == LVNet::MEM_CPU
                                   ? static_cast<int64_t>(buffer.rows().step)
                                   : buffer.byteSize() / buffer.batch();
  // Bytes of one row without padding: 448 for 112 BGRA pixels at 4 bytes each. The stride may be
  // larger but not smaller.
  const int64_t rowBytes = static_cast<int64_t>(LVCore::PackedBytesPerPixel(format)) * width;
  const int64_t offset = elementBytes * element;
  // The image may only cover bytes the buffer holds.
  if (data == nullptr || height < 1 || width < 1 || stride < rowBytes ||
      static_cast<int64_t>(stride) * height > elementBytes ||
      offset + elementBytes > buffer.byteSize())
    return Image();
  return Image::Wrap(width, height, format, 1, data + offset, stride);
}

bool SettleIntoBuffer(Image& view, int32_t side, uint8_t* data, int32_t stride, int format) {
  // An unchanged pointer and stride mean the warp wrote through the wrapped memory, so there is
  // nothing to copy.
  if (view.plane0 == data && view.stride0 == stride) return true;
  const int bytes = LVCore::PackedBytesPerPixel(format) * side;
  if (view.empty() || view.width != side || view.height != side || view.format != format ||
      view.plane0 == nullptr || view.stride0 < bytes)
    return false;
  // Rows are copied one at a time because the two strides may differ. The view is replaced only
  // afterwards, since the source rows are read through it.
  for (int y = 0; y < side; ++y)
    std::memcpy(data + static_cast<int64_t>(y) * stride,
                view.plane0 + static_cast<int64_t>(y) * view.stride0,
                static_cast<std::size_t>(bytes));
  const int orientation = view.orientation;
  view = Image::Wrap(side, side, format, orientation, data, stride);
  return !view.empty();
}

}  // namespace LVAI
