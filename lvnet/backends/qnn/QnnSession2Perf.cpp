// The second-form session's HTP power vote and its two queries of the QNN backend libraries.

#include <dlfcn.h>

#include <cstdio>

#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnLibraryTable.h"
#include "lvnet/backends/qnn/QnnSession2.h"
#include "lvnet/backends/qnn/QnnSessionCommon.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

constexpr int32_t kQnnFamily = 6;
constexpr uint32_t kHtpKind = 5;
constexpr int32_t kNotApplicable = -1009;
constexpr size_t kVersionTextBytes = 200;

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
  QnnHtpVote vote;
  if (!QnnHtpVoteOf(static_cast<uint32_t>(modeCode), &vote)) return kStatusOk;
  LVNET_WARN_ONCE("set freq to %d", static_cast<int>(modeCode));
  if (s.powerConfigId == 0) {
    uint32_t id = 0;
    if (infrastructure->createPowerConfigId == nullptr ||
        infrastructure->createPowerConfigId(0, 0, &id) != 0) {
      return kNotApplicable;
    }
    s.powerConfigId = id;
  }
  const QnnHtpPowerConfig record = QnnHtpPowerRecord(s.powerConfigId, vote);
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
  const QnnInterfaceGetProvidersFn query = QnnFirstProviderQuery(*list, &library);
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
      QnnFirstProviderQuery(kQnnLibraryTable[kQnnHtpLibraries], &library);
  if (query == nullptr) return;
  const QnnInterfaceProvider** providers = nullptr;
  uint32_t count = 0;
  if (query(&providers, &count) != 0 || providers == nullptr || count == 0 ||
      providers[0] == nullptr) {
    return;
  }
  const QnnInterfaceProvider& first = *providers[0];
  // The text is cut to the 199 characters the buffer holds before its end.
  QnnProviderVersionText(buffer, kVersionTextBytes, first, m_nLibraryFlavour);
}

}  // namespace LVNet
