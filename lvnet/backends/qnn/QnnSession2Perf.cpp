// The second-form session's HTP power vote and its two queries of the QNN backend libraries.

#include <dlfcn.h>

#include <cstdio>

#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnLibraryTable.h"
#include "lvnet/backends/qnn/QnnSession2.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

constexpr int32_t kQnnFamily = 6;
constexpr uint32_t kHtpKind = 5;
constexpr int32_t kNotApplicable = -1009;
constexpr size_t kVersionTextBytes = 200;

// The vote of a performance mode code: the one voltage corner used for bus and core alike,
// the power mode and the sleep latency (microseconds).
struct Vote {
  uint32_t corner;
  uint32_t mode;
  uint32_t latency;
};

bool voteOf(int32_t code, Vote* vote) {
  static const uint32_t kBalanced[5] = {48, 64, 96, 112, 128};
  static const uint32_t kHigh[5] = {32, 96, 112, 128, 144};
  static const uint32_t kLow[5] = {16, 48, 64, 80, 96};
  // 1108 votes as code 1 does.
  if (code == 1 || code == 1108) {
    *vote = {128, 16, 100};
    return true;
  }
  if (code == 2) {
    *vote = {32, 4, 1000};
    return true;
  }
  const struct Band {
    int32_t first;
    uint32_t mode;
    const uint32_t* corners;
  } bands[] = {{1000, 2, kBalanced}, {1100, 16, kHigh}, {1200, 4, kLow}};
  for (const Band& band : bands) {
    if (code >= band.first && code < band.first + 10) {
      const int32_t step = code - band.first;
      *vote = {band.corners[step % 5], band.mode, step < 5 ? 1000u : 100u};
      return true;
    }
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

// The provider query of the first library of the list that exports one, with the library
// (opened lazily and never unloaded, so that provider records stay readable); null when none.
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

int32_t QnnSession2::SetPerformanceMode(int32_t modeCode) {
  if (m_pState == nullptr || m_nLibraryFlavour <= 3 || m_nCoreMajor <= 1 || m_nCoreMinor <= 1 ||
      deviceKind() != kHtpKind) {
    return kNotApplicable;
  }
  QnnSession2State& s = *m_pState;
  noteVendorCall(kQnnFamily, 35);
  const auto getInfrastructure = reinterpret_cast<QnnDeviceGetInfrastructureFn>(s.table.entries[35]);
  if (getInfrastructure == nullptr) return kNotApplicable;
  const QnnPerfInfrastructure* infrastructure = nullptr;
  noteVendorCall(kQnnFamily, 35);
  if (getInfrastructure(&infrastructure) != 0 || infrastructure == nullptr) return kNotApplicable;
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
  }
  const QnnHtpPowerConfig record = powerRecord(s.powerConfigId, vote);
  const QnnHtpPowerConfig* list[] = {&record, nullptr};
  if (infrastructure->setPowerConfig != nullptr) {
    static_cast<void>(infrastructure->setPowerConfig(s.powerConfigId, list));
  }
  return kStatusOk;
}

bool QnnSession2::SupportsDevice(int32_t kind) {
  if (m_nRuntimeStatus != kStatusOk || kind < 0) return false;
  const QnnLibraryList* list = qnnLibrariesForDevice(static_cast<uint32_t>(kind));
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

void QnnSession2::GetVersionText(char* buffer) {
  if (buffer == nullptr) return;
  buffer[0] = '\0';
  if (!ready()) return;
  // The library that answers stays open.
  void* library = nullptr;
  const QnnInterfaceGetProvidersFn query =
      firstProviderQuery(kQnnLibraryTable[kQnnHtpLibraries], &library);
  if (query == nullptr) return;
  const QnnInterfaceProvider** providers = nullptr;
  uint32_t count = 0;
  if (query(&providers, &count) != 0 || providers == nullptr || count == 0 ||
      providers[0] == nullptr) {
    return;
  }
  const QnnInterfaceProvider& first = *providers[0];
  // snprintf cuts the text to the 199 characters the buffer holds before its end.
  std::snprintf(buffer, kVersionTextBytes,
                "ID: %d, name: %s, core version : v%d.%d.%d, backend version : v%d.%d.%d, "
                "type : %d",
                static_cast<int>(first.backendId),
                first.providerName != nullptr ? first.providerName : "",
                static_cast<int>(first.coreApiMajor), static_cast<int>(first.coreApiMinor),
                static_cast<int>(first.coreApiPatch), static_cast<int>(first.backendApiMajor),
                static_cast<int>(first.backendApiMinor), static_cast<int>(first.backendApiPatch),
                m_nLibraryFlavour);
}

}  // namespace LVNet
