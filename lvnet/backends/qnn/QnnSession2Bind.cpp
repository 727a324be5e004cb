#include <cstdlib>
#include <cstring>

#include "lvnet/backends/common/TimeProfile.h"
#include "lvnet/backends/qnn/QnnSession2.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

constexpr int32_t kNeedsModelSize = kErrorBadInitOptions;  // -1005
constexpr int32_t kBadBatch = -1010;
constexpr int32_t kNoOutput = -1011;
constexpr int32_t kNoBuffer = -1012;
constexpr int32_t kNoGraph = -160008;
constexpr int32_t kBatchNotDivisible = -160018;

// Device memory the QNN sessions ask for, the application's allocator's, and the fallbacks.
constexpr int32_t kSessionMemory = 9;
constexpr int32_t kAllocatorMemory = 11;

// A lone non-unit axis of an output moved into the pixel layout.
void foldUnitAxes(int32_t& c, int32_t& h, int32_t& w) {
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
  } kLayouts[] = {{1, 1, MAT_GRAY},  {2, 1, MAT_8UC2},  {3, 1, MAT_RGB},   {4, 1, MAT_RGBA},
                  {4, 2, MAT_16UC4}, {3, 2, MAT_16UC3}, {2, 2, MAT_16UC2}, {1, 2, MAT_16UC1}};
  for (const auto& layout : kLayouts) {
    if (layout.channels == channels && layout.bytes == elementBytes) return layout.format;
  }
  return MAT_NONE;
}

// Elements of a buffer from its dims; float tensors take 4-byte elements, so that the
// runtime's writes fit the buffer.
ElemType elementType(uint32_t bytes) {
  return bytes == 2 ? ELEM_16U : bytes == 4 ? ELEM_32F : ELEM_8U;
}

QnnTensorV1* zeroedRecords(uint32_t count) {
  return count == 0 ? nullptr : static_cast<QnnTensorV1*>(std::calloc(count, sizeof(QnnTensorV1)));
}

// The record refreshed from the graph's: the dims are copied anew, memory fields kept.
void refresh(QnnTensorV1& record, const QnnTensorV1& from, const int32_t* batch) {
  std::free(record.dimensions);
  record.dimensions = nullptr;
  if (batch != nullptr) {
    static_cast<void>(qnnCopyTensorInfoWithBatch(&record, &from, static_cast<uint32_t>(*batch)));
  } else {
    static_cast<void>(qnnCopyTensorInfo(&record, &from));
  }
}

}  // namespace

void QnnSession2::bindBuffer(QnnTensorV1& tensor, const QnnSharedBuffer& buffer) {
  if (buffer.memHandle() != nullptr) {
    tensor.memType = QNN_TENSOR_MEM_HANDLE;
    tensor.memory.memHandle = buffer.memHandle();
  } else {
    tensor.memType = QNN_TENSOR_MEM_CLIENT_BUFFER;
    tensor.memory.clientBuffer.data = buffer.data();
    tensor.memory.clientBuffer.dataSize = static_cast<uint32_t>(buffer.byteSize());
  }
}

int32_t QnnSession2::Init() { return InitWithSize(0, 0); }

int32_t QnnSession2::InitWithSize(int32_t width, int32_t height) {
  if (!ready()) return m_nRuntimeStatus;
  TimeProfile watch;
  watch.start();
  if (static_cast<int64_t>(width) * height != 0) return kNeedsModelSize;
  const QnnGraphInfo* graph = graph0();
  if (graph == nullptr) return kNoGraph;
  QnnSession2State& s = *m_pState;
  const uint32_t inputs = graph->inputTensors != nullptr ? graph->numInputTensors : 0;
  const uint32_t outputs = graph->outputTensors != nullptr ? graph->numOutputTensors : 0;
  if (inputs != 1) LogInfo("Unsuppoted multi-input");
  if (s.inputTensors == nullptr) {
    s.inputTensors = zeroedRecords(inputs);
    s.inputTensorCount = s.inputTensors != nullptr ? inputs : 0;
  }
  if (s.outputTensors == nullptr) {
    s.outputTensors = zeroedRecords(outputs);
    s.outputTensorCount = s.outputTensors != nullptr ? outputs : 0;
  }
  if (s.inputTensorCount < inputs || s.outputTensorCount < outputs) return kNoBuffer;

  m_nModelBatch = inputs > 0 ? qnnTensorDims(&graph->inputTensors[0], m_nInputBatch,
                                             m_nInputChannels, m_nInputHeight, m_nInputWidth)
                             : 0;
  s.inputBuffers.resize(inputs);
  s.outputBuffers.resize(outputs);
  const bool allocator = externalAllocator();
  for (uint32_t i = 1; i < inputs; ++i) {
    const QnnTensorV1& tensor = graph->inputTensors[i];
    int32_t n = 0, c = 0, h = 0, w = 0;
    qnnTensorDims(&tensor, n, c, h, w);
    uint32_t bytes = 0;
    qnnDataTypeSize(&tensor, bytes);
    QnnSharedBuffer& buffer = s.inputBuffers[i];
    if (c == 4 && bytes == 1 && n == 1) {
      buffer = QnnSharedBuffer(s.context, n, h, w, MAT_RGBA,
                               allocator ? kAllocatorMemory : kSessionMemory);
    }
    if (buffer.empty()) buffer = QnnSharedBuffer(s.context, n, h, w, c, c, elementType(bytes), MEM_RPCMEM);
    if (buffer.empty()) buffer = QnnSharedBuffer(s.context, n, h, w, c, c, elementType(bytes), MEM_CPU);
    if (buffer.empty()) return kNoBuffer;
    bindBuffer(s.inputTensors[i], buffer);
  }
  const bool canRegister = s.table.entries[31] != nullptr;
  for (uint32_t i = 0; i < outputs; ++i) {
    const char* name = graph->outputTensors[i].name;
    if (canRegister) {
      static_cast<void>(BindOutput(name, allocator ? kAllocatorMemory : MEM_RPCMEM));
    }
    if (s.outputBuffers[i].empty()) static_cast<void>(BindOutput(name, MEM_CPU));
  }
  for (uint32_t i = 0; i < inputs; ++i) refresh(s.inputTensors[i], graph->inputTensors[i], nullptr);
  for (uint32_t i = 0; i < outputs; ++i) {
    refresh(s.outputTensors[i], graph->outputTensors[i], nullptr);
  }
  if (!(m_fInitTime.load() > 0.0f)) m_fInitTime = watch.elapsedMs();
  return kStatusOk;
}

int32_t QnnSession2::BindInputs() { return SetBatch(0); }

int32_t QnnSession2::SetBatch(int32_t batch) {
  if (!ready()) return m_nRuntimeStatus;
  TimeProfile watch;
  watch.start();
  if (batch < 0) return kBadBatch;
  const QnnGraphInfo* graph = graph0();
  if (graph == nullptr) return kNoGraph;
  QnnSession2State& s = *m_pState;
  const uint32_t inputs = graph->inputTensors != nullptr ? graph->numInputTensors : 0;
  const uint32_t outputs = graph->outputTensors != nullptr ? graph->numOutputTensors : 0;
  if (inputs != 1) LogInfo("Unsuppoted multi-input");
  if (s.inputTensors == nullptr) {
    s.inputTensors = zeroedRecords(inputs);
    s.inputTensorCount = s.inputTensors != nullptr ? inputs : 0;
  }
  if (s.outputTensors == nullptr) {
    s.outputTensors = zeroedRecords(outputs);
    s.outputTensorCount = s.outputTensors != nullptr ? outputs : 0;
  }
  if (s.inputTensorCount < inputs || s.outputTensorCount < outputs) return kNoBuffer;

  if (inputs > 0) {
    const QnnTensorV1& first = graph->inputTensors[0];
    if (batch != 0) {
      m_nModelBatch = qnnTensorDimsWithBatch(&first, m_nInputBatch, m_nInputChannels,
                                             m_nInputHeight, m_nInputWidth, batch);
      if (m_nModelBatch == 0 || (m_nModelBatch != -1 && batch % m_nModelBatch != 0)) {
        return kBatchNotDivisible;
      }
    } else {
      m_nModelBatch = qnnTensorDims(&first, m_nInputBatch, m_nInputChannels, m_nInputHeight,
                                    m_nInputWidth);
    }
  }
  s.inputBuffers.resize(inputs);
  s.outputBuffers.resize(outputs);
  for (uint32_t i = 1; i < inputs; ++i) {
    const QnnTensorV1& tensor = graph->inputTensors[i];
    int32_t n = 0, c = 0, h = 0, w = 0;
    qnnTensorDimsWithBatch(&tensor, n, c, h, w, m_nInputBatch);
    uint32_t bytes = 0;
    qnnDataTypeSize(&tensor, bytes);
    const bool pixels = c == 4 && bytes == 1 && n == 1;
    QnnSharedBuffer& buffer = s.inputBuffers[i];
    buffer = QnnSharedBuffer();
    if (pixels) buffer = QnnSharedBuffer(s.context, 1, h, w, MAT_RGBA, kSessionMemory);
    if (buffer.empty()) buffer = QnnSharedBuffer(s.context, n, h, w, c, c, elementType(bytes), MEM_RPCMEM);
    if (pixels && buffer.empty()) buffer = QnnSharedBuffer(s.context, 1, h, w, MAT_RGBA, MEM_CPU);
    if (buffer.empty()) buffer = QnnSharedBuffer(s.context, n, h, w, c, c, elementType(bytes), MEM_CPU);
    if (buffer.empty()) return kNoBuffer;
    bindBuffer(s.inputTensors[i], buffer);
  }
  for (uint32_t i = 0; i < inputs; ++i) {
    refresh(s.inputTensors[i], graph->inputTensors[i], &m_nInputBatch);
  }
  for (uint32_t i = 0; i < outputs; ++i) {
    refresh(s.outputTensors[i], graph->outputTensors[i], &m_nInputBatch);
  }
  static_cast<void>(watch.elapsedMs());
  return kStatusOk;
}

QnnSharedBuffer QnnSession2::makeOutputBuffer(const QnnTensorV1& tensor, int32_t memoryKind) const {
  int32_t n = 0, c = 0, h = 0, w = 0;
  qnnTensorDimsWithBatch(&tensor, n, c, h, w, m_nInputBatch);
  uint32_t bytes = 0;
  qnnDataTypeSize(&tensor, bytes);
  foldUnitAxes(c, h, w);
  const MatFormat format = bindingFormat(c, bytes);
  if (format != MAT_NONE) {
    return QnnSharedBuffer(m_pState->context, m_nInputBatch, h, w, format, memoryKind);
  }
  return QnnSharedBuffer(m_pState->context, m_nInputBatch, h, w, c, c, elementType(bytes),
                         memoryKind);
}

int32_t QnnSession2::BindOutput(const char* name, int32_t memoryKind) {
  if (m_pState == nullptr) return kNoOutput;
  QnnSession2State& s = *m_pState;
  const QnnGraphInfo* graph = graph0();
  if (graph == nullptr || s.outputTensors == nullptr) return kNoOutput;
  const uint32_t outputs = graph->outputTensors != nullptr ? graph->numOutputTensors : 0;
  if (outputs == 0 || s.outputTensorCount < outputs) return kNoOutput;
  uint32_t index = 0;
  if (name != nullptr && name[0] != '\0') {
    index = outputs;
    for (uint32_t i = 0; i < outputs; ++i) {
      const char* own = graph->outputTensors[i].name;
      if (own != nullptr && std::strcmp(own, name) == 0) {
        index = i;
        break;
      }
    }
    if (index == outputs) return kNoOutput;
  }
  if (s.outputBuffers.size() < outputs) s.outputBuffers.resize(outputs);
  s.outputBuffers[index] = makeOutputBuffer(graph->outputTensors[index], memoryKind);
  if (s.outputBuffers[index].empty()) return kNoBuffer;
  bindBuffer(s.outputTensors[index], s.outputBuffers[index]);
  return kStatusOk;
}

}  // namespace LVNet
