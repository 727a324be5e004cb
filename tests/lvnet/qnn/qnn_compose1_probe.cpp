// A first-generation model library that composes no graph and keeps what it was handed: its
// list of graph configurations, and the stand-in's state when its graph list is freed.

#include <dlfcn.h>
#include <stdlib.h>

#include <lv_vendor/Qnn.h>

#include "QnnStandInControl.h"
#include "qnn_compose1_probe.h"

namespace {

// Zero until the first call. The two call counters add up over the life of the library, while the
// other fields show the latest call that wrote them.
LvCompose1Probe g_record = {};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LvCompose1Probe* LvCompose1Probe_Record() {
  return &g_record;
}

extern "C" __attribute__((visibility("default"))) int32_t QnnModel_composeGraphs(
    void* backendLibrary, QnnContextHandle context, const QnnGraphConfigInfo1** graphConfigs,
    uint32_t graphConfigCount, QnnModelGraphInfo1*** graphs, uint32_t* graphCount, bool debug) {
  ++g_record.composeCalls;
  g_record.hadBackendLibrary = backendLibrary != nullptr;
  g_record.hadContext = context != nullptr;
  g_record.configCount = graphConfigCount;
  g_record.configEntries = 0;
  // Walks to the null entry instead of trusting the count argument, so the two can be compared:
  // two entries and a null give 2 whatever graphConfigCount says. The walk stops at 64 entries.
  for (uint32_t i = 0; graphConfigs != nullptr && i < 64 && graphConfigs[i] != nullptr; ++i) {
    // The old value is tested, so only entry 0 passes; later entries are just counted.
    if (g_record.configEntries++ != 0) continue;
    g_record.firstHasName = graphConfigs[i]->graphName != nullptr;
    if (graphConfigs[i]->config != nullptr) {
      g_record.firstOption = graphConfigs[i]->config->option;
      g_record.firstValue = graphConfigs[i]->config->value;
    }
  }
  g_record.debug = debug;
  // Checked after recording, so a refused call still leaves its arguments in the record.
  if (graphs == nullptr || graphCount == nullptr) return 1;
  // An empty list in the usual shape: the pointer list and the record block it addresses.
  auto** list = static_cast<QnnModelGraphInfo1**>(calloc(1, sizeof(void*)));
  // Allocated even for zero graphs, because the free function releases the block through element
  // 0.
  list[0] = static_cast<QnnModelGraphInfo1*>(calloc(1, sizeof(QnnModelGraphInfo1)));
  *graphs = list;
  *graphCount = 0;
  return 0;
}

// The assembler label sets the exported symbol, so a lookup of QnnModel_freeGraphsInfo lands here.
extern "C" __attribute__((visibility("default"))) int32_t LvCompose1Probe_freeGraphsInfo(
    QnnModelGraphInfo1*** graphs, uint32_t graphCount) __asm__("QnnModel_freeGraphsInfo");
extern "C" int32_t LvCompose1Probe_freeGraphsInfo(QnnModelGraphInfo1*** graphs,
                                                  uint32_t graphCount) {
  ++g_record.freeCalls;
  g_record.freeGraphCount = graphCount;
  const auto entry = reinterpret_cast<LvQnnStandInControlEntry>(
      dlsym(RTLD_DEFAULT, LV_QNN_STANDIN_CONTROL_ENTRY));
  const LvQnnStandInControl* control = entry != nullptr ? entry() : nullptr;
  // -1 means no control was found, which keeps it apart from a real 0.
  g_record.liveContextsAtFree = control != nullptr ? static_cast<int32_t>(control->liveContexts()) : -1;
  g_record.backendInitializedAtFree = control != nullptr ? control->backendInitialized1() : -1;
  if (graphs == nullptr || *graphs == nullptr) return 1;
  // The block goes first, since its address is read from the list.
  free((*graphs)[0]);
  free(*graphs);
  *graphs = nullptr;
  return 0;
}
