// A model library built for one function-record size (LV_RECORD_BYTES). Its
// "QnnModel_composeGraphs" receives the record by value in that size and keeps what it was
// handed; the arguments after the record only arrive intact when the caller passed a record
// of the same size. LV_QNN_COMPOSE_RESULT gives its result (0 when unset).

#include <cstdlib>
#include <cstring>

#include "lv_vendor/Qnn.h"

#define LV_RECORD_TYPE_(bytes) QnnFunctionRecord##bytes
#define LV_RECORD_TYPE(bytes) LV_RECORD_TYPE_(bytes)

struct LvQnnComposeProbeState {
  int calls;
  int recordBytes;
  void* backend;
  void* firstEntry;
  void* lastEntry;
  QnnContextHandle context;
  const QnnGraphConfig** graphConfigs;
  uint32_t graphConfigCount;
  QnnModelGraphInfo*** graphs;
  uint32_t* graphCount;
  bool debug;
  QnnLogCallback log;
  uint32_t maxLogLevel;
};

namespace {
LvQnnComposeProbeState g_state = {};
}  // namespace

extern "C" __attribute__((visibility("default"))) const LvQnnComposeProbeState*
LvQnnComposeProbe_state() {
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
  g_state.graphs = graphs;
  g_state.graphCount = graphCount;
  g_state.debug = debug;
  g_state.log = log;
  g_state.maxLogLevel = maxLogLevel;
  const char* result = std::getenv("LV_QNN_COMPOSE_RESULT");
  return result != nullptr ? std::atoi(result) : 0;
}
