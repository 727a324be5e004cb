// A backend library with only "QnnInterface_getProviders", for the runtime's search, flavour
// and provider-list cases that need no working provider. LV_QNN_TINY_MODE steers the answer:
// unset or "fail" a non-zero result, "null" success without a list, "zero" no provider,
// "firstgen" an array of records of core API 1 in place of an array of pointers.

#include <cstdlib>
#include <cstring>

#include "lv_vendor/Qnn.h"

namespace {
QnnInterfaceProvider g_records[2] = {};
}  // namespace

extern "C" __attribute__((visibility("default"))) QnnErrorCode QnnInterface_getProviders(
    const QnnInterfaceProvider*** providers, uint32_t* count) {
  const char* mode = std::getenv("LV_QNN_TINY_MODE");
  if (mode == nullptr || std::strcmp(mode, "fail") == 0) return 1;
  if (std::strcmp(mode, "null") == 0) {
    *providers = nullptr;
    *count = 1;
    return 0;
  }
  if (std::strcmp(mode, "zero") == 0) {
    static const QnnInterfaceProvider* none[1] = {nullptr};
    *providers = none;
    *count = 0;
    return 0;
  }
  g_records[0].backendId = 6;
  g_records[0].providerName = "tiny";
  g_records[0].coreApiMajor = 1;
  g_records[0].coreApiMinor = 9;
  *providers = reinterpret_cast<const QnnInterfaceProvider**>(g_records);
  *count = 1;
  return 0;
}
