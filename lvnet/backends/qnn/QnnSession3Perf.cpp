#include <dlfcn.h>

#include <cstdio>

#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnLibraryTable.h"
#include "lvnet/backends/qnn/QnnSession3.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

constexpr int32_t kQnnFamily = 6;
constexpr uint32_t kHtpKind = 5;
constexpr int32_t kNotApplicable = -1009;
constexpr size_t kVersionTextBytes = 200;

template <int position, typename Fn>
Fn lookupAs(const QnnFunctionTable& table) {
  noteVendorCall(kQnnFamily, position);
  return reinterpret_cast<Fn>(table.entries[position]);
}

template <int position, typename Fn, typename... Args>
uint32_t callNoted(Fn fn, Args... args) {
  noteVendorCall(kQnnFamily, position);
  return static_cast<uint32_t>(fn(args...));
}

// The vote of a performance mode code: sleep latency (microseconds), power mode and the one
// corner used for bus and core alike.
struct Vote {
  uint32_t latency;
  uint32_t mode;
  uint32_t corner;
};

bool voteOf(uint32_t code, Vote* vote) {
  static const uint32_t kBalanced[5] = {48, 64, 96, 112, 128};
  static const uint32_t kHigh[5] = {32, 96, 112, 128, 144};
  static const uint32_t kLow[5] = {16, 48, 64, 80, 96};
  const struct Band {
    uint32_t first;
    uint32_t mode;
    const uint32_t* corners;
  } bands[] = {{1000, 2, kBalanced}, {1100, 16, kHigh}, {1200, 4, kLow}};
  for (const Band& band : bands) {
    if (code >= band.first && code < band.first + 10) {
      const uint32_t step = code - band.first;
      *vote = {step < 5 ? 1000u : 100u, band.mode, band.corners[step % 5]};
      return true;
    }
  }
  if (code == 1) {
    *vote = {100, 16, 128};
    return true;
  }
  if (code == 2) {
    *vote = {1000, 4, 32};
    return true;
  }
  return false;
}

QnnHtpPowerConfig powerRecord(uint32_t id, const Vote& vote) {
  QnnHtpPowerConfig record = {};
  record.option = QNN_HTP_POWER_OPTION_DCVS_V3;
  record.contextId = id;
  record.setDcvsEnable = 1;
  record.dcvsEnable = 1;
  record.powerMode = vote.mode;
  record.setSleepLatency = 1;
  record.sleepLatency = vote.latency;
  record.setSleepDisable = 0;
  record.sleepDisable = 0;
  record.setBusParams = 1;
  record.busVoltageCornerMin = vote.corner;
  record.busVoltageCornerTarget = vote.corner;
  record.busVoltageCornerMax = vote.corner;
  record.setCoreParams = 1;
  record.coreVoltageCornerMin = vote.corner;
  record.coreVoltageCornerTarget = vote.corner;
  record.coreVoltageCornerMax = vote.corner;
  return record;
}

// The provider query of the first library of the list that offers one; null when none does.
// The library is opened lazily and never unloaded, so the provider records stay readable.
QnnInterfaceGetProvidersFn firstProviderQuery(const QnnLibraryList& list, void** library) {
  for (const char* path : list) {
    void* opened = qnnOpenLibrary(path, RTLD_LAZY | RTLD_NODELETE);
    if (opened == nullptr) continue;
    const auto query =
        reinterpret_cast<QnnInterfaceGetProvidersFn>(dlsym(opened, "QnnInterface_getProviders"));
    if (query == nullptr) {
      qnnCloseLibrary(opened);
      continue;
    }
    *library = opened;
    return query;
  }
  return nullptr;
}

}  // namespace

// ---- performance mode ---------------------------------------------------------------------------

int32_t QnnSession3::SetPerformanceMode(uint32_t modeCode) {
  if (m_nRuntimeStatus != kStatusOk) return m_nRuntimeStatus;
  if (m_pState == nullptr || m_nLibraryFlavour < 4 || m_nCoreMajor < 2 || m_nCoreMinor < 2 ||
      deviceKind() != kHtpKind) {
    return kNotApplicable;
  }
  QnnSession3State& s = *m_pState;
  const auto getInfrastructure = lookupAs<35, QnnDeviceGetInfrastructureFn>(s.table);
  if (getInfrastructure == nullptr) return kNotApplicable;
  if (modeCode == s.lastModeCode) return kStatusOk;
  const QnnPerfInfrastructure* infrastructure = nullptr;
  if (callNoted<35>(getInfrastructure, &infrastructure) != 0 || infrastructure == nullptr) {
    return kNotApplicable;
  }
  Vote vote;
  if (!voteOf(modeCode, &vote)) return kStatusOk;
  LVNET_WARN_ONCE("set freq to %d", static_cast<int>(modeCode));
  if (s.powerConfigId == 0) {
    uint32_t id = 0;
    if (infrastructure->createPowerConfigId == nullptr ||
        infrastructure->createPowerConfigId(0, 0, &id) != 0) {
      return kNotApplicable;
    }
    s.powerConfigId = id;
    countVendorEvent("sp");
  }
  const QnnHtpPowerConfig record = powerRecord(s.powerConfigId, vote);
  const QnnHtpPowerConfig* list[] = {&record, nullptr};
  if (infrastructure->setPowerConfig != nullptr) {
    static_cast<void>(infrastructure->setPowerConfig(s.powerConfigId, list));
  }
  s.lastModeCode = modeCode;
  return kStatusOk;
}

// ---- provider queries ---------------------------------------------------------------------------

bool QnnSession3::SupportsDevice(uint32_t kind) {
  if (m_nRuntimeStatus != kStatusOk) return false;
  const QnnLibraryList* list = qnnLibrariesForDevice(kind);
  if (list == nullptr) return false;
  void* library = nullptr;
  const QnnInterfaceGetProvidersFn query = firstProviderQuery(*list, &library);
  if (query == nullptr) return false;
  const QnnInterfaceProvider** providers = nullptr;
  uint32_t count = 0;
  const QnnErrorCode result = query(&providers, &count);
  qnnCloseLibrary(library);
  return result == 0 && providers != nullptr && count != 0;
}

void QnnSession3::GetVersionText(char* buffer) {
  if (buffer == nullptr) return;
  buffer[0] = '\0';
  if (!ready()) return;
  void* library = nullptr;
  const QnnInterfaceGetProvidersFn query =
      firstProviderQuery(kQnnLibraryTable[kQnnHtpLibraries], &library);
  if (query == nullptr) return;
  const QnnInterfaceProvider** providers = nullptr;
  uint32_t count = 0;
  if (query(&providers, &count) == 0 && providers != nullptr && count != 0 &&
      providers[0] != nullptr) {
    const QnnInterfaceProvider& first = *providers[0];
    // snprintf cuts the text to the 199 characters the buffer holds before its end.
    std::snprintf(buffer, kVersionTextBytes,
                  "ID: %d, name: %s, core version : v%d.%d.%d, backend version : v%d.%d.%d, "
                  "type : %d",
                  static_cast<int>(first.backendId),
                  first.providerName != nullptr ? first.providerName : "",
                  static_cast<int>(first.coreApiMajor), static_cast<int>(first.coreApiMinor),
                  static_cast<int>(first.coreApiPatch), static_cast<int>(first.backendApiMajor),
                  static_cast<int>(first.backendApiMinor),
                  static_cast<int>(first.backendApiPatch), m_nLibraryFlavour);
  }
  qnnCloseLibrary(library);
}

// ---- release ------------------------------------------------------------------------------------

int32_t QnnSession3::ReleaseModel() {
  if (!ready()) return m_nRuntimeStatus;
  // Neither thread may still use the graphs or the context.
  joinLoadThread();
  m_execWorker.stop();
  freeContext();
  return kStatusOk;
}

void QnnSession3::freeContext() {
  QnnSession3State& s = *m_pState;
  s.graphs.release();
  const auto freeContext = lookupAs<13, QnnContextFreeFn>(s.table);
  if (freeContext != nullptr && s.context != nullptr) {
    if (callNoted<13>(freeContext, s.context, static_cast<QnnProfileHandle>(nullptr)) != 0) {
      LVNET_LOGE("Failed to free ctx");
    }
  }
  s.context = nullptr;
}

void QnnSession3::release() {
  QnnSession3State& s = *m_pState;
  const auto getInfrastructure = lookupAs<35, QnnDeviceGetInfrastructureFn>(s.table);
  const QnnPerfInfrastructure* infrastructure = nullptr;
  if (getInfrastructure == nullptr ||
      callNoted<35>(getInfrastructure, &infrastructure) != 0 || infrastructure == nullptr) {
    LVNET_LOGE("Failed to get inf.");
  } else if (s.powerConfigId != 0) {
    if (infrastructure->destroyPowerConfigId != nullptr) {
      static_cast<void>(infrastructure->destroyPowerConfigId(s.powerConfigId));
    }
    s.powerConfigId = 0;
    countVendorEvent("fp");
  }
  // An empty buffer in each place gives the memory registrations back.
  for (QnnSharedBuffer& buffer : s.inputBuffers) buffer = QnnSharedBuffer();
  for (QnnSharedBuffer& buffer : s.outputBuffers) buffer = QnnSharedBuffer();
  freeContext();
  for (QnnSignalHandle* signal : {&s.contextSignal, &s.loadSignal}) {
    if (*signal == nullptr) continue;
    const auto freeSignal = lookupAs<43, QnnSignalFreeFn>(s.table);
    if (freeSignal != nullptr) static_cast<void>(callNoted<43>(freeSignal, *signal));
    *signal = nullptr;
  }
  QnnRuntime2::instance(kHtpKind).releaseDevice();
  s.outputFloats.clear();
}

QnnSession3::~QnnSession3() {
  joinLoadThread();
  m_execWorker.stop();
  if (ready()) release();
  m_pState.reset();
}

}  // namespace LVNet
