#include "StandInControl.h"

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace lv_standin {

namespace {

struct Failure {
  int64_t result = 0;
  uint64_t failAfter = 0;  // the entry's call count after which it fails
};

struct ControlState {
  std::mutex mutex;
  bool versionSet = false;
  bool buildSet = false;
  ReportedVersion version;
  std::map<std::string, Failure> failures;
  std::map<std::string, uint64_t> calls;
  uint32_t delayMs = 0;
  std::vector<BoundBuffer> bound;
};

ControlState& State() {
  // Destroyed when the library is unloaded, as it can be between tests.
  static ControlState state;
  return state;
}

void SetVersion(int32_t major, int32_t minor, int32_t teeny, const char* build) {
  ControlState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.versionSet = true;
  s.version.major = major;
  s.version.minor = minor;
  s.version.teeny = teeny;
  if (build != nullptr) {
    s.buildSet = true;
    s.version.build = build;
  }
}

void FailEntry(const char* entry, int64_t result, uint32_t skipCalls) {
  if (entry == nullptr) return;
  ControlState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.failures[entry] = Failure{result, s.calls[entry] + skipCalls};
}

void SetExecutionDelayMs(uint32_t ms) {
  ControlState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.delayMs = ms;
}

uint64_t CallCount(const char* entry) {
  if (entry == nullptr) return 0;
  ControlState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  const auto it = s.calls.find(entry);
  return it != s.calls.end() ? it->second : 0;
}

size_t BoundCount() {
  ControlState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.bound.size();
}

int32_t Bound(size_t index, LvStandInBoundBuffer* out) {
  ControlState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (out == nullptr || index >= s.bound.size()) return -1;
  const BoundBuffer& b = s.bound[index];
  *out = LvStandInBoundBuffer{b.name.c_str(), b.data, b.size, b.isOutput ? 1 : 0};
  return 0;
}

void Reset() {
  ControlState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.versionSet = false;
  s.buildSet = false;
  s.version = ReportedVersion();
  s.failures.clear();
  s.calls.clear();
  s.delayMs = 0;
  s.bound.clear();
}

const LvStandInControl kTable = {
    sizeof(LvStandInControl), SetVersion, FailEntry, SetExecutionDelayMs, CallCount,
    BoundCount,               Bound,      Reset,
};

}  // namespace

bool EnterCall(const char* entry, int64_t* result) {
  if (entry == nullptr) return false;
  ControlState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  const uint64_t calls = ++s.calls[entry];
  const auto it = s.failures.find(entry);
  if (it == s.failures.end() || calls <= it->second.failAfter) return false;
  if (result != nullptr) *result = it->second.result;
  return true;
}

ReportedVersion VersionOr(const ReportedVersion& own) {
  ControlState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  ReportedVersion reported = s.versionSet ? s.version : own;
  if (!s.buildSet) reported.build = own.build;
  return reported;
}

void DelayExecution() {
  uint32_t ms = 0;
  {
    ControlState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    ms = s.delayMs;
  }
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void RecordBound(std::vector<BoundBuffer> buffers) {
  ControlState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.bound = std::move(buffers);
}

const LvStandInControl* ControlTable() { return &kTable; }

}  // namespace lv_standin
