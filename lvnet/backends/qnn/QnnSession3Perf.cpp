#include <dlfcn.h>

#include <cstdio>

#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnLibraryTable.h"
#include "lvnet/backends/qnn/QnnSession3.h"
#include "lvnet/backends/qnn/QnnSessionCommon.h"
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
  QnnHtpVote vote;
  if (!QnnHtpVoteOf(modeCode, &vote)) return kStatusOk;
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
  const QnnHtpPowerConfig record = QnnHtpPowerRecord(s.powerConfigId, vote);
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
  const QnnInterfaceGetProvidersFn query = QnnFirstProviderQuery(*list, &library);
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
      QnnFirstProviderQuery(kQnnLibraryTable[kQnnHtpLibraries], &library);
  if (query == nullptr) return;
  const QnnInterfaceProvider** providers = nullptr;
  uint32_t count = 0;
  if (query(&providers, &count) == 0 && providers != nullptr && count != 0 &&
      providers[0] != nullptr) {
    const QnnInterfaceProvider& first = *providers[0];
    // The text is cut to the 199 characters the buffer holds before its end.
    QnnProviderVersionText(buffer, kVersionTextBytes, first, m_nLibraryFlavour);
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
