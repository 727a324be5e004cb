#include <cstring>

#include "lvnet/backends/common/TimeProfile.h"
#include "lvnet/backends/qnn/QnnSession3.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

constexpr int32_t kNeedsModelSize = kErrorBadInitOptions;  // -1005
constexpr int32_t kNoOutput = -1011;
constexpr int32_t kNoBuffer = -1012;
constexpr int32_t kNoGraph = -160008;

// An output's dims as its buffer is laid out: the batch axis found where the graph put it,
// then a lone non-unit axis moved into the pixel layout.
void normaliseForBinding(int32_t batch, int32_t& n, int32_t& c, int32_t& h, int32_t& w) {
  if (n != batch && h == batch) {
    n = batch;
    h = 1;
  } else if (n != batch && h == 1) {
    if (w == batch) {
      n = batch;
      w = 1;
    } else if (w == 1 && c == batch) {
      n = batch;
      c = 1;
    }
  }
  if (c == 1 && h != 1 && w == 1) {
    c = h;
    h = 1;
  } else if (c == 1 && h == 1 && w != 1) {
    c = w;
    w = 1;
  } else if (c != 1 && h == 1 && w != 1) {
    h = w;
    w = c;
    c = 1;
  } else if (c != 1 && h != 1 && w == 1) {
    w = c;
    c = 1;
  }
}

// The pixel format of an output buffer by (channels, element bytes); MAT_NONE: from the dims.
MatFormat bindingFormat(int32_t channels, uint32_t elementBytes) {
  static const struct {
    int32_t channels;
    uint32_t bytes;
    MatFormat format;
  } kLayouts[] = {{1, 1, MAT_GRAY},    {2, 1, MAT_8UC2},    {3, 1, MAT_RGB},
                  {4, 1, MAT_RGBA},    {4, 2, MAT_16UC4},   {3, 2, MAT_16UC3},
                  {2, 2, MAT_16UC2},   {1, 2, MAT_16UC1}};
  for (const auto& layout : kLayouts) {
    if (layout.channels == channels && layout.bytes == elementBytes) return layout.format;
  }
  return MAT_NONE;
}

}  // namespace

int32_t QnnSession3::Init() { return InitWithSize(0, 0); }

int32_t QnnSession3::InitWithSize(int32_t width, int32_t height) {
  if (!ready()) return m_nRuntimeStatus;
  TimeProfile watch;
  watch.start();
  if (static_cast<int64_t>(width) * height != 0) return kNeedsModelSize;
  QnnSession3State& s = *m_pState;
  if (s.graphs.empty()) return kNoGraph;
  const uint32_t inputs = s.graphs.inputCount(0);
  const uint32_t outputs = s.graphs.outputCount(0);
  if (inputs != 1) LogInfo("Unsuppoted multi-input");
  m_nModelBatch = s.graphs.inputDims(0, 0, m_nInputBatch, m_nInputChannels, m_nInputHeight,
                                     m_nInputWidth);
  s.inputBuffers.resize(inputs);
  s.outputBuffers.resize(outputs);
  for (uint32_t i = 1; i < inputs; ++i) {
    QnnSharedBuffer& buffer = s.inputBuffers[i];
    if (buffer.empty()) {
      int32_t n = 0, c = 0, h = 0, w = 0;
      s.graphs.inputDims(0, i, n, c, h, w);
      uint32_t bytes = 0;
      s.graphs.inputElementSize(0, i, bytes);
      const ElemType type = bytes == 2 ? ELEM_16U : bytes == 4 ? ELEM_32F : ELEM_8U;
      for (const int32_t kind : {static_cast<int32_t>(MEM_DEVICE), static_cast<int32_t>(MEM_CPU)}) {
        if (!buffer.empty()) break;
        buffer = QnnSharedBuffer(s.context, n, h, w, c, c, type, kind);
      }
      if (buffer.empty()) return kNoBuffer;
    }
    s.graphs.bindInput(0, i, buffer);
  }
  for (uint32_t i = 0; i < outputs; ++i) {
    if (!s.outputBuffers[i].empty()) continue;
    const char* name = s.graphs.outputName(0, i);
    if (BindOutput(name != nullptr ? name : "", MEM_DEVICE) != kStatusOk || s.outputBuffers[i].empty()) {
      BindOutput(name != nullptr ? name : "", MEM_CPU);
    }
  }
  if (!(m_fInitTime.load() > 0.0f)) m_fInitTime = watch.elapsedMs();
  return kStatusOk;
}

int32_t QnnSession3::BindOutput(const char* name, int32_t memoryKind) {
  if (!ready()) return m_nRuntimeStatus;
  QnnSession3State& s = *m_pState;
  const uint32_t outputs = s.graphs.outputCount(0);
  uint32_t index = outputs;
  if (name == nullptr || name[0] == '\0') {
    index = outputs > 0 ? 0 : outputs;
  } else {
    for (uint32_t i = 0; i < outputs; ++i) {
      const char* own = s.graphs.outputName(0, i);
      if (own != nullptr && std::strcmp(own, name) == 0) {
        index = i;
        break;
      }
    }
  }
  if (index >= outputs) return kNoOutput;
  if (s.outputBuffers.size() < outputs) s.outputBuffers.resize(outputs);
  int32_t n = 0, c = 0, h = 0, w = 0;
  s.graphs.outputDimsWithBatch(0, index, n, c, h, w, m_nInputBatch);
  normaliseForBinding(m_nInputBatch, n, c, h, w);
  uint32_t bytes = 0;
  s.graphs.outputElementSize(0, index, bytes);
  const MatFormat format = bindingFormat(c, bytes);
  QnnSharedBuffer buffer;
  if (format != MAT_NONE) {
    buffer = QnnSharedBuffer(s.context, m_nInputBatch, h, w, format, memoryKind);
  } else {
    // Float outputs take 4-byte elements, so that the runtime's writes fit the buffer.
    const ElemType type = bytes == 2 ? ELEM_16U : bytes == 4 ? ELEM_32F : ELEM_8U;
    buffer = QnnSharedBuffer(s.context, n, h, w, c, c, type, memoryKind);
  }
  s.outputBuffers[index] = std::move(buffer);
  if (s.outputBuffers[index].empty()) return kNoBuffer;
  s.graphs.bindOutput(0, index, s.outputBuffers[index]);
  return kStatusOk;
}

}  // namespace LVNet
