// A model library built for one function-record size (LV_RECORD_BYTES) that composes the
// graphs a test asks for through LvQnnStoreProbe_setup: `graphCount` graphs "graph<i>", each
// with two inputs (1 x 4 x 4 x 3 of `inputType`, scale 0.5 and offset -7; 1 x 2 x 2 x 1
// float) and one float output "out<i>" (1 x 1 x 1 x 6), in tensor arrays of `slotBytes`
// (120 or 144) per record. Composing logs one message longer than 1000 characters through
// the callback it is given. It keeps what it was handed and what its release received.

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lv_vendor/Qnn.h"

// Plays a model library whose results are set from outside and whose received arguments can be
// read back. A test writes the setup, calls compose, inspects the state and hands the list to the
// release function. Composing records its arguments first, then logs, then either returns the
// configured error or builds the graphs on the heap. Both functions use the same global setup, so
// the slot size must stay unchanged from composing to release.
#define LV_RECORD_TYPE_(bytes) QnnFunctionRecord##bytes
// The extra level lets LV_RECORD_BYTES expand before ## pastes it. Used directly, the pasting
// macro would produce the name QnnFunctionRecordLV_RECORD_BYTES.
#define LV_RECORD_TYPE(bytes) LV_RECORD_TYPE_(bytes)

struct LvQnnStoreProbeSetup {
  uint32_t graphCount;
  uint32_t slotBytes;
  uint32_t inputType;
  // A non-zero value is returned by composing after the state and the log message, but before
  // anything is allocated or the output arguments are written.
  int32_t result;
};

struct LvQnnStoreProbeState {
  int calls;
  int recordBytes;
  void* backend;
  void* firstEntry;
  // The first and last entries of a record passed by value show whether caller and library agree
  // on its size: with a different size the last one would be read from the wrong place.
  void* lastEntry;
  QnnContextHandle context;
  const QnnGraphConfig** graphConfigs;
  uint32_t graphConfigCount;
  bool debug;
  bool hadLog;
  uint32_t maxLogLevel;
  int freeCalls;
  uint32_t freedCount;
  QnnModelGraphInfo** lastList;  // the list composed last, for callers that cannot free it
  uint32_t lastCount;
};

namespace {

LvQnnStoreProbeSetup g_setup = {1, 120, 0x408, 0};
LvQnnStoreProbeState g_state = {};

// The callback takes a va_list, which only a variadic function can make, hence this wrapper. The
// list ends when the callback returns, so the callback must format its text before that.
void logThrough(QnnLogCallback log, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log(format, 1, 0, args);
  va_end(args);
}

char* copyText(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Writes the fields at the start of a slot and leaves the others alone, so the slot must come
// zeroed. The name and the dimensions are heap copies that freeArray releases.
void fillTensor(unsigned char* at, uint32_t id, const std::string& name, uint32_t dataType,
                const uint32_t* dims, uint32_t rank) {
  auto* t = reinterpret_cast<QnnTensorV1*>(at);
  t->version = 1;
  t->id = id;
  t->name = copyText(name);
  t->dataType = dataType;
  t->quantizeParams.encoding = dataType == QNN_DATA_TYPE_FLOAT_32 ? QNN_UNDEFINED
                                                                   : QNN_ENCODING_SCALE_OFFSET;
  t->quantizeParams.data.scaleOffset.scale = 0.5f;
  t->quantizeParams.data.scaleOffset.offset = -7;
  t->rank = rank;
  t->dimensions = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * rank));
  std::memcpy(t->dimensions, dims, sizeof(uint32_t) * rank);
}

// Steps by the slot size rather than by the size of the struct, since with 144 bytes per slot the
// second tensor starts at byte 144. The strings and dimensions go before the array that holds
// their pointers.
void freeArray(QnnTensorV1* tensors, uint32_t count, uint32_t stride) {
  if (tensors == nullptr) return;
  auto* bytes = reinterpret_cast<unsigned char*>(tensors);
  for (uint32_t i = 0; i < count; ++i) {
    auto* t = reinterpret_cast<QnnTensorV1*>(bytes + stride * i);
    std::free(const_cast<char*>(t->name));
    std::free(t->dimensions);
  }
  std::free(tensors);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) LvQnnStoreProbeSetup* LvQnnStoreProbe_setup() {
  return &g_setup;
}

extern "C" __attribute__((visibility("default"))) const LvQnnStoreProbeState*
LvQnnStoreProbe_state() {
  return &g_state;
}

extern "C" __attribute__((visibility("default"))) int32_t QnnModel_composeGraphs(
    QnnBackendHandle backend, LV_RECORD_TYPE(LV_RECORD_BYTES) functions, QnnContextHandle context,
    const QnnGraphConfig** graphConfigs, uint32_t graphConfigCount, QnnModelGraphInfo*** graphs,
    uint32_t* graphCount, bool debug, QnnLogCallback log, uint32_t maxLogLevel) {
  ++g_state.calls;
  g_state.recordBytes = static_cast<int>(sizeof(functions));
  g_state.backend = backend;
  g_state.firstEntry = functions.entries[0];
  g_state.lastEntry = functions.entries[sizeof(functions.entries) / sizeof(void*) - 1];
  g_state.context = context;
  g_state.graphConfigs = graphConfigs;
  g_state.graphConfigCount = graphConfigCount;
  g_state.debug = debug;
  g_state.hadLog = log != nullptr;
  g_state.maxLogLevel = maxLogLevel;
  if (log != nullptr) {
    // The formatted text has 6 + 3000 + 2 = 3008 characters, and the trailing 7 shows whether the
    // end of a long message survives.
    const std::string longText(3000, 'x');
    logThrough(log, "probe %s %d", longText.c_str(), 7);
  }
  if (g_setup.result != 0) return g_setup.result;

  const uint32_t count = g_setup.graphCount;
  const uint32_t stride = g_setup.slotBytes;
  auto** list = static_cast<QnnModelGraphInfo**>(std::calloc(count + 1, sizeof(void*)));
  // The infos share one block and the list points into it, so list[0] is also the address to free.
  // The spare element keeps both allocations non-empty for zero graphs.
  auto* block = static_cast<QnnModelGraphInfo*>(std::calloc(count + 1, sizeof(QnnModelGraphInfo)));
  const uint32_t inDims0[4] = {1, 4, 4, 3};
  const uint32_t inDims1[4] = {1, 2, 2, 1};
  const uint32_t outDims[4] = {1, 1, 1, 6};
  for (uint32_t g = 0; g < count; ++g) {
    QnnModelGraphInfo& info = block[g];
    // An invented handle, distinct for each graph and never followed here: graph 2 gets 0x1002.
    info.graph = reinterpret_cast<QnnGraphHandle>(static_cast<uintptr_t>(0x1000 + g));
    info.name = copyText("graph" + std::to_string(g));
    auto* inputs = static_cast<unsigned char*>(std::calloc(2, stride));
    fillTensor(inputs, 1, "in0", g_setup.inputType, inDims0, 4);
    fillTensor(inputs + stride, 2, "in1", QNN_DATA_TYPE_FLOAT_32, inDims1, 4);
    auto* outputs = static_cast<unsigned char*>(std::calloc(1, stride));
    fillTensor(outputs, 3, "out" + std::to_string(g), QNN_DATA_TYPE_FLOAT_32, outDims, 4);
    info.inputs = reinterpret_cast<QnnTensorV1*>(inputs);
    info.inputCount = 2;
    info.outputs = reinterpret_cast<QnnTensorV1*>(outputs);
    info.outputCount = 1;
    list[g] = &block[g];
  }
  // With no graphs the loop sets no pointer, and the release function would then free a null
  // list[0] and lose the block.
  if (count == 0) list[0] = block;
  *graphs = list;
  *graphCount = count;
  g_state.lastList = list;
  g_state.lastCount = count;
  return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t QnnModel_freeGraphsInfo(
    QnnModelGraphInfo*** graphs, uint32_t graphCount) {
  ++g_state.freeCalls;
  g_state.freedCount = graphCount;
  // The call is counted even when refused. A second release through the same pointer also ends
  // here, because the first one sets it to null.
  if (graphs == nullptr || *graphs == nullptr) return 1;
  QnnModelGraphInfo** list = *graphs;
  const uint32_t stride = g_setup.slotBytes;
  for (uint32_t g = 0; g < graphCount; ++g) {
    std::free(list[g]->name);
    freeArray(list[g]->inputs, list[g]->inputCount, stride);
    freeArray(list[g]->outputs, list[g]->outputCount, stride);
  }
  // Frees the block with the infos, so it has to follow the loop that still reads them.
  std::free(list[0]);
  std::free(list);
  *graphs = nullptr;
  return 0;
}
