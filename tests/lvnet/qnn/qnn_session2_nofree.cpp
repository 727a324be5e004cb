// A model library built for the 440-byte function record, without "QnnModel_freeGraphsInfo":
// "QnnModel_composeGraphs" composes the graphs of the context binary in the file named by
// LV_QNN_PROBE_BINARY through the QNN stand-in's private compose entry, describes each graph
// by its handle and a name ("probe_graph_<index>", no tensors), and reports the count through
// the log callback it is handed.

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "QnnStandInControl.h"
#include "lv_vendor/Qnn.h"

namespace {

constexpr uint32_t kMaxGraphs = 16;

void Report(QnnLogCallback log, const char* format, ...) {
  if (log == nullptr) return;
  va_list args;
  va_start(args, format);
  log(format, 3, 0, args);
  va_end(args);
}

bool ReadAll(const char* path, std::vector<unsigned char>& out) {
  if (path == nullptr) return false;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  unsigned char chunk[4096];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) out.insert(out.end(), chunk, chunk + got);
  std::fclose(file);
  return !out.empty();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t QnnModel_composeGraphs(
    QnnBackendHandle backend, QnnFunctionRecord440 functions, QnnContextHandle context,
    const QnnGraphConfig** graphConfigs, uint32_t graphConfigCount, QnnModelGraphInfo*** graphs,
    uint32_t* graphCount, bool debug, QnnLogCallback log, uint32_t maxLogLevel) {
  (void)graphConfigs;
  (void)graphConfigCount;
  (void)debug;
  (void)maxLogLevel;
  if (backend == nullptr || graphs == nullptr || graphCount == nullptr) return 1;
  const auto compose = reinterpret_cast<LvQnnStandInComposeGraphFn>(
      dlsym(RTLD_DEFAULT, LV_QNN_STANDIN_COMPOSE_ENTRY));
  std::vector<unsigned char> binary;
  if (compose == nullptr || !ReadAll(std::getenv("LV_QNN_PROBE_BINARY"), binary)) return 2;
  QnnGraphHandle handles[kMaxGraphs] = {};
  uint32_t composed = 0;
  uint32_t stride = 0;
  if (compose(context, &functions, sizeof(functions), binary.data(), binary.size(), handles,
              kMaxGraphs, &composed, &stride) != 0 ||
      composed == 0) {
    return 3;
  }
  auto** list = static_cast<QnnModelGraphInfo**>(std::calloc(composed, sizeof(void*)));
  auto* records =
      static_cast<QnnModelGraphInfo*>(std::calloc(composed, sizeof(QnnModelGraphInfo)));
  if (list == nullptr || records == nullptr) {
    std::free(list);
    std::free(records);
    return 4;
  }
  for (uint32_t g = 0; g < composed; ++g) {
    records[g].graph = handles[g];
    records[g].name = static_cast<char*>(std::malloc(32));
    if (records[g].name != nullptr) std::snprintf(records[g].name, 32, "probe_graph_%u", g);
    list[g] = &records[g];
  }
  *graphs = list;
  *graphCount = composed;
  Report(log, "probe composed %u graphs", composed);
  return 0;
}
