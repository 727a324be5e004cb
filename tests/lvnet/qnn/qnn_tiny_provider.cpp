// A backend library of our own for the runtime's cases that need no stand-in model runtime.
// LV_QNN_TINY_MODE steers "QnnInterface_getProviders": unset or "fail" a non-zero result,
// "null" success without a list, "zero" no provider, "firstgen" an array of core API 1
// records in place of an array of pointers, "v2" one provider of core API 2.<minor>.<patch>
// (LV_QNN_TINY_MINOR, default 7, up to 8, and LV_QNN_TINY_PATCH, default 1) whose
// oldest-layout record holds the device-initialisation roles and nothing else:
//   1 create backend (sleeps LV_QNN_TINY_SLOW_MS first), 7 free backend, 23 create log
//   (fails when LV_QNN_TINY_LOG_FAIL is set), 25 free log, 33 and 34 platform information,
//   36 create device (refused when LV_QNN_TINY_REFUSE_DEVICE is set), 39 free device.
// With minor 8 the record also holds 3 (get build id: LV_QNN_TINY_BUILD, "v2.14.7" when
// unset), the build whose layout matches the oldest one position for position.
// "QnnSystemInterface_getProviders" answers with four distinct entries (LvQnnTiny_systemEntry)
// unless LV_QNN_TINY_SYSTEM_FAIL is set. LvQnnTiny_state reads what the roles received.

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "lv_vendor/Qnn.h"

struct LvQnnTinyState {
  std::atomic<int> calls[40];
  int lastLogLevel;
  int lastDomain;  // -1 no device yet, 0 unsigned, 1 signed
  void* lastFreedDevice;
  void* lastFreedBackend;
  void* backendLog;  // the log handle backend creation received
};

namespace {

LvQnnTinyState g_state = {};
QnnInterfaceProvider g_records[2] = {};
const QnnInterfaceProvider* g_list[2] = {&g_records[0], nullptr};
int g_log, g_backend, g_device, g_info;

int envInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : fallback;
}

QnnErrorCode backendCreate(QnnLogHandle log, const QnnBackendConfig** configs,
                           QnnBackendHandle* backend) {
  ++g_state.calls[1];
  const int slowMs = envInt("LV_QNN_TINY_SLOW_MS", 0);
  if (slowMs > 0) usleep(static_cast<useconds_t>(slowMs) * 1000);
  g_state.backendLog = log;
  if (configs == nullptr || configs[0] != nullptr) return 1;  // only the terminating entry
  *backend = &g_backend;
  return 0;
}
QnnErrorCode backendFree(QnnBackendHandle backend) {
  ++g_state.calls[7];
  g_state.lastFreedBackend = backend;
  return 0;
}
QnnErrorCode getBuildId(const char** id) {
  ++g_state.calls[3];
  const char* build = std::getenv("LV_QNN_TINY_BUILD");
  *id = build != nullptr ? build : "v2.14.7";
  return 0;
}
QnnErrorCode logCreate(QnnLogCallback, uint32_t level, QnnLogHandle* log) {
  ++g_state.calls[23];
  g_state.lastLogLevel = static_cast<int>(level);
  if (std::getenv("LV_QNN_TINY_LOG_FAIL") != nullptr) return 2;
  *log = &g_log;
  return 0;
}
QnnErrorCode logFree(QnnLogHandle) {
  ++g_state.calls[25];
  return 0;
}
QnnErrorCode platformInfo(QnnLogHandle, const QnnPlatformInfo** info) {
  ++g_state.calls[33];
  *info = reinterpret_cast<const QnnPlatformInfo*>(&g_info);
  return 0;
}
QnnErrorCode freePlatformInfo(QnnLogHandle, const QnnPlatformInfo* info) {
  ++g_state.calls[34];
  return info == reinterpret_cast<const QnnPlatformInfo*>(&g_info) ? 0 : 3;
}
QnnErrorCode deviceCreate(QnnLogHandle, const QnnDeviceConfig** configs, QnnDeviceHandle* device) {
  ++g_state.calls[36];
  int domain = 0;
  if (configs != nullptr) {
    // One custom configuration holding the signed-domain flag, then the terminating null.
    const QnnDeviceConfig* config = configs[0];
    if (config == nullptr || configs[1] != nullptr || config->option != QNN_CONFIG_OPTION_CUSTOM) {
      return 4;
    }
    const auto* flag = static_cast<const QnnHtpCustomFlag*>(config->value.custom);
    if (flag == nullptr || flag->option != QNN_HTP_DEVICE_OPTION_SIGNED_PD || flag->value != 1) {
      return 4;
    }
    domain = 1;
  }
  g_state.lastDomain = domain;
  if (std::getenv("LV_QNN_TINY_REFUSE_DEVICE") != nullptr) return 5;
  *device = &g_device;
  return 0;
}
QnnErrorCode deviceFree(QnnDeviceHandle device) {
  ++g_state.calls[39];
  g_state.lastFreedDevice = device;
  return 0;
}

QnnErrorCode systemEntry0() { return 0; }
QnnErrorCode systemEntry1() { return 1; }
QnnErrorCode systemEntry2() { return 2; }
QnnErrorCode systemEntry3() { return 3; }
QnnSystemProvider g_system = {};
const QnnSystemProvider* g_systemList[1] = {&g_system};

}  // namespace

extern "C" __attribute__((visibility("default"))) void* LvQnnTiny_systemEntry(int index) {
  static void* const kEntries[4] = {
      reinterpret_cast<void*>(&systemEntry0), reinterpret_cast<void*>(&systemEntry1),
      reinterpret_cast<void*>(&systemEntry2), reinterpret_cast<void*>(&systemEntry3)};
  return index >= 0 && index < 4 ? kEntries[index] : nullptr;
}

extern "C" __attribute__((visibility("default"))) QnnErrorCode QnnSystemInterface_getProviders(
    const QnnSystemProvider*** providers, uint32_t* count) {
  if (std::getenv("LV_QNN_TINY_SYSTEM_FAIL") != nullptr) return 1;
  for (int i = 0; i < 4; ++i) g_system.functions[i] = LvQnnTiny_systemEntry(i);
  *providers = g_systemList;
  *count = 1;
  return 0;
}

extern "C" __attribute__((visibility("default"))) LvQnnTinyState* LvQnnTiny_state() {
  return &g_state;
}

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
    *providers = g_list;
    *count = 0;
    return 0;
  }
  if (std::strcmp(mode, "firstgen") == 0) {
    g_records[0].backendId = 6;
    g_records[0].providerName = "tiny";
    g_records[0].coreApiMajor = 1;
    g_records[0].coreApiMinor = 9;
    *providers = reinterpret_cast<const QnnInterfaceProvider**>(g_records);
    *count = 1;
    return 0;
  }
  g_state.lastDomain = -1;
  QnnInterfaceProvider& provider = g_records[0];
  provider.backendId = 6;
  provider.providerName = "tiny";
  provider.coreApiMajor = 2;
  provider.coreApiMinor = static_cast<uint32_t>(envInt("LV_QNN_TINY_MINOR", 7));
  provider.coreApiPatch = static_cast<uint32_t>(envInt("LV_QNN_TINY_PATCH", 1));
  void** record = provider.functions;
  record[1] = reinterpret_cast<void*>(&backendCreate);
  if (provider.coreApiMinor == 8) record[3] = reinterpret_cast<void*>(&getBuildId);
  record[7] = reinterpret_cast<void*>(&backendFree);
  record[23] = reinterpret_cast<void*>(&logCreate);
  record[25] = reinterpret_cast<void*>(&logFree);
  record[33] = reinterpret_cast<void*>(&platformInfo);
  record[34] = reinterpret_cast<void*>(&freePlatformInfo);
  record[36] = reinterpret_cast<void*>(&deviceCreate);
  record[39] = reinterpret_cast<void*>(&deviceFree);
  *providers = g_list;
  *count = 1;
  return 0;
}
