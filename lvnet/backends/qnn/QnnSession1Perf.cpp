// The first-generation session's votes for the HTP's clocks, latency and memory bus.

#include <atomic>

#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnSession1.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

// Turns a numeric mode code into power settings and hands them to the HTP through the performance
// table fetched from the library. SetPerformanceMode resolves the code, creates a power
// configuration id on first use and keeps it in m_nPowerConfigId, so later votes reuse it until
// releasePowerConfig destroys it. Infer votes before it executes; a refused vote is at most logged
// and does not stop the run.
constexpr uint32_t kHtpKind = 5;

struct PerfLevels {
  uint32_t level = 0;
  uint32_t mode = 0;
  uint32_t latency = 0;
};

// Level, mode and latency of a mode code; false for a code that sets nothing.
bool levelsOf(int32_t code, PerfLevels& out) {
  if (code == 1) {
    out = {128, 16, 40};
    return true;
  }
  if (code == 2) {
    out = {32, 4, 1000};
    return true;
  }
  static const uint32_t kLevels[5] = {32, 64, 80, 128, 144};
  static const uint32_t kLowestLevels[5] = {16, 64, 80, 128, 144};
  // From 1000 up, the hundreds give the group and the rest a step: step modulo 5 picks the level,
  // and steps 5 to 9 swap latency 1000 for 40. Code 1107 is group 11, step 7, index 2: level 80,
  // mode 16, latency 40.
  const int32_t group = code / 100;
  const int32_t step = code % 100;
  // Tested before any table is indexed, so a negative code cannot produce a negative index.
  if (code < 1000 || group > 12 || step > 9) return false;
  const uint32_t latency = step < 5 ? 1000 : 40;
  const int32_t index = step % 5;
  switch (group) {
    case 10:
      out = {kLevels[index], 1, latency};
      return true;
    case 11:
      out = {kLevels[index], 16, latency};
      return true;
    case 12:
      out = {kLowestLevels[index], 4, latency};
      return true;
    default:
      return false;
  }
}

// Fetches the first generation's performance table through position 6.
const QnnPerfInfrastructure1* infrastructure(const QnnFunctionTable1& table) {
  noteVendorCall(kQnnCallFamily1, 6);
  const auto fetch = table.get<6>();
  if (fetch == nullptr) return nullptr;
  // perf starts at an empty table, so a fetch that succeeds without writing the pointer still
  // leaves something readable. Callers therefore test each entry for null before using it.
  static const QnnPerfInfrastructure1 kLocal = {};
  const QnnPerfInfrastructure* perf = reinterpret_cast<const QnnPerfInfrastructure*>(&kLocal);
  noteVendorCall(kQnnCallFamily1, 6);
  if (fetch(&perf) != 0 || perf == nullptr) return nullptr;
  return reinterpret_cast<const QnnPerfInfrastructure1*>(perf);
}

}  // namespace

int32_t QnnSession1::SetPerformanceMode(int32_t mode) {
  if (deviceKind() != kHtpKind) return kStatusOk;
  noteVendorCall(kQnnCallFamily1, 6);
  if (m_table.get<6>() == nullptr) return kStatusOk;
  const QnnPerfInfrastructure1* perf = infrastructure(m_table);
  PerfLevels levels;
  if (perf == nullptr || !levelsOf(mode, levels)) return kStatusOk;

  // 0 means no id: a failed creation leaves it 0, skips the power vote below and is tried again on
  // the next call.
  if (m_nPowerConfigId == 0 && perf->createPowerConfigId != nullptr) {
    uint32_t id = 0;
    if (perf->createPowerConfigId(&id) == 0) m_nPowerConfigId = id;
  }

  const int32_t flavour = m_nLibraryFlavour;
  if (m_nPowerConfigId != 0 && perf->setPowerConfig != nullptr) {
    QnnPerfSetting1 settings[9];
    int count = 0;
    if (flavour >= 3) {
      settings[count++] = {1, 1};
      settings[count++] = {2, levels.latency};
      settings[count++] = {4, levels.mode};
      for (int i = 0; i < 3; ++i) settings[count++] = {6, levels.level};
      for (int i = 0; i < 3; ++i) settings[count++] = {7, levels.level};
    } else {
      settings[count++] = {1, 1};
      settings[count++] = {2, 1000};
      settings[count++] = {4, levels.mode};
      for (int i = 0; i < 3; ++i) settings[count++] = {5, levels.level};
    }
    // One slot more than the nine settings of the longest case (3 + 3 + 3), so a null pointer ends
    // the list.
    const QnnPerfSetting1* list[10] = {};
    for (int i = 0; i < count; ++i) list[i] = &settings[i];
    const QnnErrorCode result = perf->setPowerConfig(m_nPowerConfigId, list);
    if (result != 0) {
      // Once per process for each class of library.
      static std::atomic<bool> warnedHigh{false};
      static std::atomic<bool> warnedStub{false};
      static std::atomic<bool> warnedLow{false};
      std::atomic<bool>& warned = flavour >= 4 ? warnedHigh : flavour == 3 ? warnedStub : warnedLow;
      if (!warned.exchange(true)) {
        LogWarning("Unable to set p config %d.", static_cast<int>(result));
      }
    }
  }

  // Sent even when no power id could be made, with the same values for every accepted code.
  if (flavour > 2 && perf->setMemoryConfig != nullptr) {
    const QnnPerfSetting1 settings[3] = {{1, 16}, {2, 2}, {3, 2}};
    const QnnPerfSetting1* list[4] = {&settings[0], &settings[1], &settings[2], nullptr};
    const QnnErrorCode result = perf->setMemoryConfig(list);
    if (result != 0) LogInfo("Unable to set m config %d.", static_cast<int>(result));
  }
  return kStatusOk;
}

// Needs m_table still filled, because the destroy call is reached through it. The id is cleared in
// any case, so a second call does nothing.
void QnnSession1::releasePowerConfig() {
  if (m_nPowerConfigId == 0) return;
  const QnnPerfInfrastructure1* perf = infrastructure(m_table);
  if (perf != nullptr && perf->destroyPowerConfigId != nullptr) {
    perf->destroyPowerConfigId(m_nPowerConfigId);
  }
  m_nPowerConfigId = 0;
}

}  // namespace LVNet
