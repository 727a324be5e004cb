// The QNN libraries for tests, on the stand-in runtimes' core: one source set built as the
// backend libraries ("libQnnHtp.so", "libQnnCpu.so", "libQnnGpu.so" and the other names the
// search lists hold) and as "libQnnSystem.so". Every library offers the interface provider
// and the system provider (variants built without one of the two names exist for the search
// tests). Graphs come from our context binary (QnnContextBinary.h) or are composed by a test
// model library through LvQnnStandIn_ComposeGraph; each graph runs its ONNX model on the
// stand-in core, one batch item at a time.
//
// Function record. The provider lays out its record for the core API version it reports, so
// that each table position the backends call finds its role at the provider entry the
// backends' fill rule reads for that version:
//   before 2.8: 40 entries, position p at entry p;
//   2.8 with a build id holding "v2.14.7": 46 entries, p at p;
//   2.8 other builds: 46 entries, 0-26 at 0-26, 27-29 at 28-30, 30-43 at 32-45, 44 at 27,
//     45 at 31;
//   2.9 and later: 0-1 at 0-1, 2-14 at 3-15, 15-26 at 17-28, 27-29 at 30-32, 30-43 at 34-47,
//     44 at 29, 45 at 33; from 2.11 46-48 at 48-50; from 2.13 52 at 54; from 2.15 53 at 55;
//     48 entries for 2.9 and 2.10, 51 for 2.11, 54 for 2.12, 55 for 2.13 and 2.14, 56 later.
// Roles, by table position (the name counts the call in the common control's callCount and
// is the name failEntry steers):
//    1 backendCreate       3 backendGetBuildId      7 backendFree
//    8 contextCreate      12 contextCreateFromBinary 13 contextFree
//   15 graphSetConfig     17 graphFinalize          18 graphRetrieve     19 graphExecute
//   23 logCreate          25 logFree                31 memRegister       32 memDeregister
//   33 deviceGetPlatformInfo 34 deviceFreePlatformInfo 35 deviceGetInfrastructure
//   36 deviceCreate       39 deviceFree             40 signalCreate      43 signalFree
//   53 contextCreateFromBinaryWithSignal
//   system record: 54 systemContextCreate 55 systemContextGetBinaryInfo 57 systemContextFree
// Every other entry is a trap: it records its entry number (system entries 100 + n) and
// answers 3999. The system record follows the library's own reported version: 2.8 with
// "v2.14.7" gives (create, binary information, free, trap), 2.7.2 and later (create, binary
// information, trap, free), older (create, binary information, free) in three entries.
// First generation: core API major 1 (setVersion(1, minor, ...)) gives the array of provider
// records itself (backend id 6 or the library's kind) with 32 entries for minor 0 to 4, 34
// for 5 to 11 and 35 from 12 on; position p at entry p, except from 12 on, where 15-33 sit at
// 16-34 and 34 at 15. Its roles, by first-generation table position (counted in
// positionCount1; the name is the one failEntry steers):
//    3 backendInitialize     6 deviceGetInfrastructure   9 backendTerminate
//   10 contextCreate        14 contextCreateFromBinary  15 contextFree
//   18 graphFinalize        19 graphRetrieve            20 graphExecute
//   32 memRegister          33 memDeregister (32 and 33 only from minor 5 on)
// Initialisation waits the execution delay first (so that tests can overlap two), records
// its configuration list (lastBackendInit1) and answers 0; steered to 4001 it answers that the backend is initialised elsewhere and counts it initialised.
// Contexts and memory need an initialised backend; memory is registered with no context and
// serves every graph. Execution takes 88-byte records, read at their current dimensions.
// First-generation model libraries compose through LvQnnStandIn_ComposeGraph1, which needs no
// function record.
//
// Steering, through the common control (lv_platform/StandInRuntime.h):
//   setVersion(major, minor, patch, build): the core API version reported and the build id
//     position 3 hands out (2.15.0 and "v2.15.0.lvstandin" at start); the record's layout
//     follows at the next "QnnInterface_getProviders".
//   failEntry(role, result, skip): the role answers result without its work; besides the role
//     names: "QnnInterface_getProviders" / "QnnSystemInterface_getProviders" (a result of 0
//     answers 0 with a null list), "QnnInterface_getProviders.none" and
//     "QnnSystemInterface_getProviders.none" (0 with a count of 0), "deviceCreate.signed"
//     (only creations asking for the signed protection domain), "contextCreateFromBinary.config"
//     and "contextCreateFromBinaryWithSignal.config" (only calls given a configuration list;
//     so 5011 there answers the first try and lets the retry without a list succeed),
//     "graphExecute" (e.g. 6033), "perfCreatePowerConfigId", "perfDestroyPowerConfigId",
//     "perfSetPowerConfig", "perfSetMemoryConfig". The first generation's position 6 hands
//     out its own four operations (create, destroy, set power, set memory), whose settings
//     lists are recorded setting by setting (settingCount1, setting1).
//   setExecutionDelayMs: every graph execution waits first. boundCount/bound: the buffers
//     of the last execution, inputs then outputs of the graph, with their byte sizes.
// and through LvQnnStandIn_Control (QnnStandInControl.h): per-position role counts, the trap
// record, the power votes, the graph configurations and context lists received, live signals
// and the last signal's time-out, the last memory registration (the descriptor's rank, dims, data
// type, memory type and fd; the fd's file is mapped whole and must hold the dims' bytes),
// live memory handles and contexts, the last device's protection domain, the version of the
// context-binary information (1 or 2; any other is filled as given, for refusal tests), the
// record handed out now, what the compose entry was last handed, and the last error text.
//
// Results: 0 success, 3001 a bad argument, 3002 a handle this library did not make, 3003 a
// binary that is not ours or is cut, 3004 an execution that cannot run, 3005 memory that
// cannot be mapped, 3999 a trap. Execution: tensors are matched by id; float32 data is
// copied, 0x408 and 0x416 codes q stand for scale * (q + offset) with the graph's own scale
// and offset; the first dimension may be any multiple of the graph's, each item runs alone.
// Tensor arrays are 120-byte records below core API 2.14 and 144-byte slots from 2.14 on,
// as is the system interface's binary information (version-2 tensor records there).

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <lv_vendor/Qnn.h>

#include "AffineQuant.h"
#include "QnnContextBinary.h"
#include "QnnStandIn.h"
#include "QnnStandInControl.h"
#include "StandInControl.h"
#include "StandInNetwork.h"

namespace lv_qnn {

namespace {

constexpr QnnErrorCode kOk = 0;
constexpr QnnErrorCode kBadArgument = 3001;
constexpr QnnErrorCode kBadHandle = 3002;
constexpr QnnErrorCode kBadBinary = 3003;
constexpr QnnErrorCode kCannotRun = 3004;
constexpr QnnErrorCode kBadMemory = 3005;
constexpr QnnErrorCode kTrapAnswer = 3999;
constexpr size_t kMaxListEntries = 64;
constexpr int kPositions = 58;
constexpr int kPositions1 = 35;

const lv_standin::ReportedVersion kOwnVersion{2, 15, 0, "v2.15.0.lvstandin"};

// ------------------------------------------------------------------ objects

struct Log {
  QnnLogCallback callback = nullptr;
  uint32_t level = 0;
};
struct Backend {};
struct Device {
  bool signedDomain = false;
};
struct Signal {};
struct Context;
struct Graph {
  Context* context = nullptr;
  std::string name;
  std::vector<BinaryTensor> inputs;
  std::vector<BinaryTensor> outputs;
  std::unique_ptr<lv_standin::StandInNetwork> network;
  bool finalized = false;
};
struct Context {
  std::vector<std::unique_ptr<Graph>> graphs;
};
struct MemRegion {
  Context* context = nullptr;
  void* map = nullptr;
  size_t bytes = 0;
};
// The binary information of one call, alive until its system context is freed.
struct BinaryInfo {
  QnnContextBinaryInfo info{};
  std::vector<QnnBinaryGraphInfo> graphs;
  std::deque<std::string> names;
  std::deque<std::vector<uint32_t>> dims;
  std::deque<std::vector<uint8_t>> flags;
  std::deque<std::vector<unsigned char>> tensorArrays;
};
struct SystemContext {
  std::vector<std::unique_ptr<BinaryInfo>> infos;
};

struct State {
  std::mutex mutex;
  std::map<Log*, std::unique_ptr<Log>> logs;
  std::map<Backend*, std::unique_ptr<Backend>> backends;
  std::map<Device*, std::unique_ptr<Device>> devices;
  std::map<Signal*, std::unique_ptr<Signal>> signals;
  std::map<Context*, std::unique_ptr<Context>> contexts;
  std::map<Graph*, Graph*> graphs;  // owned by their contexts
  std::map<MemRegion*, std::unique_ptr<MemRegion>> regions;
  std::map<SystemContext*, std::unique_ptr<SystemContext>> systems;
  std::map<uint32_t, bool> powerIds;
  uint32_t nextPowerId = 0;
  std::string buildId;

  // The first generation's backend, initialised by its position 3 and terminated by 9.
  bool initialized1 = false;

  // Test records.
  std::array<uint64_t, kPositions> positionCounts{};
  std::array<uint64_t, kPositions1> positionCounts1{};
  bool hasBackendInit1 = false;
  LvQnnStandInBackendInit1 lastBackendInit1{};
  std::vector<uint32_t> traps;
  std::vector<LvQnnStandInVote> votes;
  std::vector<LvQnnStandInSetting1> settings1;
  uint32_t settingCalls1 = 0;
  uint64_t registrations = 0;
  bool hasRegistration = false;
  LvQnnStandInRegistration lastRegistration{};
  int32_t lastDomain = -1;
  uint32_t binaryInfoVersion = 1;
  bool hasCompose = false;
  LvQnnStandInCompose lastCompose{};
  std::string lastError;
  std::vector<LvQnnStandInGraphConfig> graphConfigs;
  std::vector<LvQnnStandInContextConfig> contextConfigs;
  uint64_t lastSignalTimeoutUs = 0;

  ~State() {
    for (auto& region : regions) munmap(region.second->map, region.second->bytes);
  }
};

State& S() {
  static State state;
  return state;
}

QnnErrorCode Fail(State& s, QnnErrorCode code, std::string text) {
  s.lastError = std::move(text);
  return code;
}

template <typename T>
bool Live(const std::map<T*, std::unique_ptr<T>>& set, const void* handle) {
  return handle != nullptr && set.count(static_cast<T*>(const_cast<void*>(handle))) != 0;
}

// Counts the call of a role; true, with the answer, when a test made it fail.
bool Enter(int position, const char* role, QnnErrorCode* answer) {
  {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (position >= 0 && position < kPositions) ++s.positionCounts[position];
  }
  int64_t result = 0;
  if (!lv_standin::EnterCall(role, &result)) return false;
  *answer = static_cast<QnnErrorCode>(result);
  return true;
}

bool Steered(const char* name, QnnErrorCode* answer) {
  int64_t result = 0;
  if (!lv_standin::EnterCall(name, &result)) return false;
  *answer = static_cast<QnnErrorCode>(result);
  return true;
}

// A null-terminated configuration list of at most 64 entries, or none.
bool ValidList(const void* const* list) {
  if (list == nullptr) return true;
  for (size_t i = 0; i < kMaxListEntries; ++i) {
    if (list[i] == nullptr) return true;
  }
  return false;
}

lv_standin::ReportedVersion Reported() { return lv_standin::VersionOr(kOwnVersion); }

// Core API version at least major.minor, by the backends' rule (minor read from major 2 on).
bool AtLeast(const lv_standin::ReportedVersion& v, int32_t minor) {
  return v.major >= 2 && v.minor >= minor;
}

size_t TensorStride() { return AtLeast(Reported(), 14) ? sizeof(QnnTensorSlot) : sizeof(QnnTensorV1); }

// ------------------------------------------------------------------ traps and layouts

void RecordTrap(uint32_t number) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.traps.push_back(number);
}

template <uint32_t N>
QnnErrorCode Trap() {
  RecordTrap(N);
  return kTrapAnswer;
}

template <uint32_t Base, size_t... I>
constexpr std::array<void*, sizeof...(I)> Traps(std::index_sequence<I...>) {
  return {{reinterpret_cast<void*>(&Trap<Base + static_cast<uint32_t>(I)>)...}};
}

const std::array<void*, QNN_FUNCTION_RECORD_MAX_ENTRIES> kCoreTraps =
    Traps<0>(std::make_index_sequence<QNN_FUNCTION_RECORD_MAX_ENTRIES>());
const std::array<void*, QNN_SYSTEM_RECORD_MAX_ENTRIES> kSystemTraps =
    Traps<LV_QNN_STANDIN_SYSTEM_TRAP_BASE>(
        std::make_index_sequence<QNN_SYSTEM_RECORD_MAX_ENTRIES>());

enum class Layout { kFirstGeneration, kBefore28, k28Marked, k28Other, k29OnWards };

struct RecordShape {
  Layout layout;
  size_t entries;
};

bool Marked(const std::string& build) { return build.find("v2.14.7") != std::string::npos; }

RecordShape ShapeOf(const lv_standin::ReportedVersion& v) {
  if (v.major < 2) {
    const size_t entries = v.minor < 5    ? QNN1_FUNCTION_ENTRIES_OLDEST
                           : v.minor < 12 ? QNN1_FUNCTION_ENTRIES_MIDDLE
                                          : QNN1_FUNCTION_ENTRIES_NEWEST;
    return {Layout::kFirstGeneration, entries};
  }
  if (v.minor < 8) return {Layout::kBefore28, 40};
  if (v.minor == 8) return {Marked(v.build) ? Layout::k28Marked : Layout::k28Other, 46};
  if (v.minor <= 10) return {Layout::k29OnWards, 48};
  if (v.minor == 11) return {Layout::k29OnWards, 51};
  if (v.minor == 12) return {Layout::k29OnWards, 54};
  if (v.minor <= 14) return {Layout::k29OnWards, 55};
  return {Layout::k29OnWards, 56};
}

// The provider entry that the backends' fill rule reads for table position p, or -1.
int EntryOf(const RecordShape& shape, int p) {
  const int n = static_cast<int>(shape.entries);
  switch (shape.layout) {
    case Layout::kFirstGeneration:
      return -1;
    case Layout::kBefore28:
    case Layout::k28Marked:
      return p < n ? p : -1;
    case Layout::k28Other:
      if (p <= 26) return p;
      if (p <= 29) return p + 1;
      if (p <= 43) return p + 2;
      if (p == 44) return 27;
      if (p == 45) return 31;
      return -1;
    case Layout::k29OnWards:
      if (p <= 1) return p;
      if (p <= 14) return p + 1;
      if (p <= 26) return p + 2;
      if (p <= 29) return p + 3;
      if (p <= 43) return p + 4;
      if (p == 44) return 29;
      if (p == 45) return 33;
      if (p >= 46 && p <= 48) return n >= 51 ? p + 2 : -1;
      if (p == 52) return n >= 55 ? 54 : -1;
      if (p == 53) return n >= 56 ? 55 : -1;
      return -1;
  }
  return -1;
}

// ------------------------------------------------------------------ roles: backend, log, device

QnnErrorCode BackendCreate(QnnLogHandle log, const QnnBackendConfig** configs,
                           QnnBackendHandle* backend) {
  QnnErrorCode answer = 0;
  if (Enter(1, "backendCreate", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (backend == nullptr || !ValidList(reinterpret_cast<const void* const*>(configs))) {
    return Fail(s, kBadArgument, "backendCreate: no handle address or a bad list");
  }
  if (log != nullptr && !Live(s.logs, log)) return Fail(s, kBadHandle, "backendCreate: log");
  std::unique_ptr<Backend> made(new Backend);
  *backend = made.get();
  s.backends[made.get()] = std::move(made);
  return kOk;
}

QnnErrorCode BackendGetBuildId(const char** buildId) {
  QnnErrorCode answer = 0;
  if (Enter(3, "backendGetBuildId", &answer)) return answer;
  State& s = S();
  const std::string text = Reported().build;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (buildId == nullptr) return Fail(s, kBadArgument, "backendGetBuildId: no address");
  s.buildId = text;
  *buildId = s.buildId.c_str();
  return kOk;
}

QnnErrorCode BackendFree(QnnBackendHandle backend) {
  QnnErrorCode answer = 0;
  if (Enter(7, "backendFree", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!Live(s.backends, backend)) return Fail(s, kBadHandle, "backendFree: not a backend");
  s.backends.erase(static_cast<Backend*>(backend));
  return kOk;
}

QnnErrorCode LogCreate(QnnLogCallback callback, uint32_t maxLogLevel, QnnLogHandle* log) {
  QnnErrorCode answer = 0;
  if (Enter(23, "logCreate", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (log == nullptr || maxLogLevel == 0) return Fail(s, kBadArgument, "logCreate: arguments");
  std::unique_ptr<Log> made(new Log{callback, maxLogLevel});
  *log = made.get();
  s.logs[made.get()] = std::move(made);
  return kOk;
}

QnnErrorCode LogFree(QnnLogHandle log) {
  QnnErrorCode answer = 0;
  if (Enter(25, "logFree", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!Live(s.logs, log)) return Fail(s, kBadHandle, "logFree: not a log");
  s.logs.erase(static_cast<Log*>(log));
  return kOk;
}

// True when the list holds a custom device configuration asking for the signed domain.
bool AsksSignedDomain(const QnnDeviceConfig** configs) {
  if (configs == nullptr) return false;
  for (size_t i = 0; i < kMaxListEntries && configs[i] != nullptr; ++i) {
    const QnnDeviceConfig* config = configs[i];
    if (config->option != QNN_CONFIG_OPTION_CUSTOM || config->value.custom == nullptr) continue;
    const auto* flag = static_cast<const QnnHtpCustomFlag*>(config->value.custom);
    if (flag->option == QNN_HTP_DEVICE_OPTION_SIGNED_PD && flag->value != 0) return true;
  }
  return false;
}

QnnErrorCode DeviceCreate(QnnLogHandle log, const QnnDeviceConfig** configs,
                          QnnDeviceHandle* device) {
  QnnErrorCode answer = 0;
  if (Enter(36, "deviceCreate", &answer)) return answer;
  if (!ValidList(reinterpret_cast<const void* const*>(configs)) || device == nullptr) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return Fail(s, kBadArgument, "deviceCreate: no handle address or a bad list");
  }
  const bool signedDomain = AsksSignedDomain(configs);
  if (signedDomain && Steered("deviceCreate.signed", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (log != nullptr && !Live(s.logs, log)) return Fail(s, kBadHandle, "deviceCreate: log");
  std::unique_ptr<Device> made(new Device{signedDomain});
  *device = made.get();
  s.devices[made.get()] = std::move(made);
  s.lastDomain = signedDomain ? 1 : 0;
  return kOk;
}

QnnErrorCode DeviceFree(QnnDeviceHandle device) {
  QnnErrorCode answer = 0;
  if (Enter(39, "deviceFree", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (device == nullptr) return kOk;  // kinds without a device free the null handle
  if (!Live(s.devices, device)) return Fail(s, kBadHandle, "deviceFree: not a device");
  s.devices.erase(static_cast<Device*>(device));
  return kOk;
}

struct PlatformInfoTag {
  uint32_t unused;
};
const PlatformInfoTag kPlatformInfo{0};

QnnErrorCode DeviceGetPlatformInfo(QnnLogHandle, const QnnPlatformInfo** info) {
  QnnErrorCode answer = 0;
  if (Enter(33, "deviceGetPlatformInfo", &answer)) return answer;
  if (info == nullptr) return kBadArgument;
  *info = reinterpret_cast<const QnnPlatformInfo*>(&kPlatformInfo);
  return kOk;
}

QnnErrorCode DeviceFreePlatformInfo(QnnLogHandle, const QnnPlatformInfo* info) {
  QnnErrorCode answer = 0;
  if (Enter(34, "deviceFreePlatformInfo", &answer)) return answer;
  return info == reinterpret_cast<const QnnPlatformInfo*>(&kPlatformInfo) ? kOk : kBadHandle;
}

// ------------------------------------------------------------------ performance infrastructure

QnnErrorCode PerfCreatePowerConfigId(uint32_t, uint32_t, uint32_t* id) {
  QnnErrorCode answer = 0;
  if (Steered("perfCreatePowerConfigId", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (id == nullptr) return Fail(s, kBadArgument, "createPowerConfigId: no address");
  *id = ++s.nextPowerId;
  s.powerIds[*id] = true;
  return kOk;
}

QnnErrorCode PerfDestroyPowerConfigId(uint32_t id) {
  QnnErrorCode answer = 0;
  if (Steered("perfDestroyPowerConfigId", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.powerIds.erase(id) == 0) return Fail(s, kBadHandle, "destroyPowerConfigId: unknown id");
  return kOk;
}

QnnErrorCode PerfSetPowerConfig(uint32_t id, const QnnHtpPowerConfig* const* configs) {
  QnnErrorCode answer = 0;
  if (Steered("perfSetPowerConfig", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (configs == nullptr || !ValidList(reinterpret_cast<const void* const*>(configs))) {
    return Fail(s, kBadArgument, "setPowerConfig: bad list");
  }
  if (s.powerIds.count(id) == 0) return Fail(s, kBadHandle, "setPowerConfig: unknown id");
  for (size_t i = 0; configs[i] != nullptr; ++i) {
    LvQnnStandInVote vote{};
    vote.powerConfigId = id;
    vote.config = *configs[i];
    s.votes.push_back(vote);
  }
  return kOk;
}

QnnErrorCode PerfSetMemoryConfig(uint32_t, uint32_t, const void* const* configs) {
  QnnErrorCode answer = 0;
  if (Steered("perfSetMemoryConfig", &answer)) return answer;
  return ValidList(configs) ? kOk : kBadArgument;
}

const QnnPerfInfrastructure kInfrastructure = {
    1, 0, PerfCreatePowerConfigId, PerfDestroyPowerConfigId, PerfSetPowerConfig,
    PerfSetMemoryConfig};

QnnErrorCode DeviceGetInfrastructureBody(const QnnPerfInfrastructure** infra) {
  if (infra == nullptr) return kBadArgument;
  *infra = &kInfrastructure;
  return kOk;
}

QnnErrorCode DeviceGetInfrastructure(const QnnPerfInfrastructure** infra) {
  QnnErrorCode answer = 0;
  if (Enter(35, "deviceGetInfrastructure", &answer)) return answer;
  return DeviceGetInfrastructureBody(infra);
}

QnnErrorCode SignalCreate(QnnBackendHandle backend, const QnnSignalConfig** configs,
                          QnnSignalHandle* signal) {
  QnnErrorCode answer = 0;
  if (Enter(40, "signalCreate", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (signal == nullptr || !ValidList(reinterpret_cast<const void* const*>(configs))) {
    return Fail(s, kBadArgument, "signalCreate: arguments");
  }
  if (!Live(s.backends, backend)) return Fail(s, kBadHandle, "signalCreate: backend");
  s.lastSignalTimeoutUs = 0;
  for (size_t i = 0; configs != nullptr && configs[i] != nullptr; ++i) {
    if (configs[i]->option == QNN_SIGNAL_CONFIG_OPTION_TIMEOUT) {
      s.lastSignalTimeoutUs = configs[i]->value.u64;
    }
  }
  std::unique_ptr<Signal> made(new Signal);
  *signal = made.get();
  s.signals[made.get()] = std::move(made);
  return kOk;
}

QnnErrorCode SignalFree(QnnSignalHandle signal) {
  QnnErrorCode answer = 0;
  if (Enter(43, "signalFree", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!Live(s.signals, signal)) return Fail(s, kBadHandle, "signalFree: not a signal");
  s.signals.erase(static_cast<Signal*>(signal));
  return kOk;
}

// ------------------------------------------------------------------ contexts and graphs

// The graphs of a binary, their models built and checked against the tensor records.
QnnErrorCode MakeGraphs(State& s, Context* context, const void* data, uint64_t size,
                        bool finalized, std::vector<Graph*>* made) {
  if (data == nullptr || size == 0) return Fail(s, kBadBinary, "no binary");
  ContextBinary binary;
  std::string error;
  if (!ReadContextBinary(static_cast<const uint8_t*>(data), static_cast<size_t>(size), binary,
                         error)) {
    return Fail(s, kBadBinary, "context binary: " + error);
  }
  std::vector<std::unique_ptr<Graph>> graphs;
  for (BinaryGraph& source : binary.graphs) {
    for (const auto& existing : context->graphs) {
      if (existing->name == source.name) {
        return Fail(s, kBadBinary, "graph " + source.name + " is in the context already");
      }
    }
    std::unique_ptr<Graph> graph(new Graph);
    graph->context = context;
    graph->name = source.name;
    graph->finalized = finalized;
    graph->network = lv_standin::StandInNetwork::FromBytes(source.model, source.modelSize, error);
    if (graph->network == nullptr) return Fail(s, kBadBinary, "graph " + source.name + ": " + error);
    const auto matches = [&](const BinaryTensor& t, const lv_standin::TensorBuffer* buffer) {
      if (buffer == nullptr || buffer->dims.size() != t.dims.size()) return false;
      for (size_t d = 0; d < t.dims.size(); ++d) {
        if (static_cast<uint32_t>(buffer->dims[d]) != t.dims[d]) return false;
      }
      return true;
    };
    if (source.inputs.size() != graph->network->inputs().size() ||
        source.outputs.size() != graph->network->outputs().size()) {
      return Fail(s, kBadBinary, "graph " + source.name + ": tensor counts differ from its model");
    }
    for (const BinaryTensor& t : source.inputs) {
      if (!matches(t, graph->network->FindInput(t.name))) {
        return Fail(s, kBadBinary, "graph " + source.name + ": input " + t.name +
                                       " differs from its model");
      }
    }
    for (const BinaryTensor& t : source.outputs) {
      if (!matches(t, graph->network->FindOutput(t.name))) {
        return Fail(s, kBadBinary, "graph " + source.name + ": output " + t.name +
                                       " differs from its model");
      }
    }
    graph->inputs = std::move(source.inputs);
    graph->outputs = std::move(source.outputs);
    graphs.push_back(std::move(graph));
  }
  for (auto& graph : graphs) {
    s.graphs[graph.get()] = graph.get();
    if (made != nullptr) made->push_back(graph.get());
    context->graphs.push_back(std::move(graph));
  }
  return kOk;
}

QnnErrorCode ContextCreate(QnnBackendHandle backend, QnnDeviceHandle device,
                           const QnnContextConfig** configs, QnnContextHandle* context) {
  QnnErrorCode answer = 0;
  if (Enter(8, "contextCreate", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (context == nullptr || !ValidList(reinterpret_cast<const void* const*>(configs))) {
    return Fail(s, kBadArgument, "contextCreate: arguments");
  }
  if (!Live(s.backends, backend) || (device != nullptr && !Live(s.devices, device))) {
    return Fail(s, kBadHandle, "contextCreate: backend or device");
  }
  std::unique_ptr<Context> made(new Context);
  *context = made.get();
  s.contexts[made.get()] = std::move(made);
  return kOk;
}

QnnErrorCode ContextFromBinary(QnnBackendHandle backend, QnnDeviceHandle device,
                               const QnnContextConfig** configs, const void* binary,
                               uint64_t binarySize, QnnContextHandle* context,
                               QnnSignalHandle signal) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (context == nullptr || !ValidList(reinterpret_cast<const void* const*>(configs))) {
    return Fail(s, kBadArgument, "context from binary: arguments");
  }
  if (!Live(s.backends, backend) || (device != nullptr && !Live(s.devices, device)) ||
      (signal != nullptr && !Live(s.signals, signal))) {
    return Fail(s, kBadHandle, "context from binary: backend, device or signal");
  }
  std::unique_ptr<Context> made(new Context);
  const QnnErrorCode result = MakeGraphs(s, made.get(), binary, binarySize, true, nullptr);
  if (result != kOk) {
    for (const auto& graph : made->graphs) s.graphs.erase(graph.get());
    return result;
  }
  *context = made.get();
  s.contexts[made.get()] = std::move(made);
  return kOk;
}

// Keeps what a context-from-binary call's list held (a list too long to read counts 0).
void RecordContextConfig(uint32_t position, const QnnContextConfig** configs,
                         QnnSignalHandle signal) {
  LvQnnStandInContextConfig record{};
  record.position = position;
  record.hasSignal = signal != nullptr ? 1 : 0;
  if (configs != nullptr && ValidList(reinterpret_cast<const void* const*>(configs))) {
    while (configs[record.configCount] != nullptr) ++record.configCount;
    if (record.configCount > 0) {
      record.option = configs[0]->option;
      record.value = configs[0]->value.u32;
    }
  }
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.contextConfigs.push_back(record);
}

QnnErrorCode ContextCreateFromBinary(QnnBackendHandle backend, QnnDeviceHandle device,
                                     const QnnContextConfig** configs, const void* binary,
                                     uint64_t binarySize, QnnContextHandle* context,
                                     QnnProfileHandle) {
  QnnErrorCode answer = 0;
  RecordContextConfig(12, configs, nullptr);
  if (Enter(12, "contextCreateFromBinary", &answer)) return answer;
  if (configs != nullptr && Steered("contextCreateFromBinary.config", &answer)) return answer;
  return ContextFromBinary(backend, device, configs, binary, binarySize, context, nullptr);
}

QnnErrorCode ContextCreateFromBinaryWithSignal(QnnBackendHandle backend, QnnDeviceHandle device,
                                               const QnnContextConfig** configs,
                                               const void* binary, uint64_t binarySize,
                                               QnnContextHandle* context, QnnProfileHandle,
                                               QnnSignalHandle signal) {
  QnnErrorCode answer = 0;
  RecordContextConfig(53, configs, signal);
  if (Enter(53, "contextCreateFromBinaryWithSignal", &answer)) return answer;
  if (configs != nullptr && Steered("contextCreateFromBinaryWithSignal.config", &answer)) {
    return answer;
  }
  return ContextFromBinary(backend, device, configs, binary, binarySize, context, signal);
}

void DropContext(State& s, Context* context) {
  for (const auto& graph : context->graphs) s.graphs.erase(graph.get());
  for (auto it = s.regions.begin(); it != s.regions.end();) {
    if (it->second->context == context) {
      munmap(it->second->map, it->second->bytes);
      it = s.regions.erase(it);
    } else {
      ++it;
    }
  }
  s.contexts.erase(context);
}

QnnErrorCode ContextFreeBody(QnnContextHandle context, QnnProfileHandle) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!Live(s.contexts, context)) return Fail(s, kBadHandle, "contextFree: not a context");
  DropContext(s, static_cast<Context*>(context));
  return kOk;
}

QnnErrorCode ContextFree(QnnContextHandle context, QnnProfileHandle) {
  QnnErrorCode answer = 0;
  if (Enter(13, "contextFree", &answer)) return answer;
  return ContextFreeBody(context, nullptr);
}

Graph* LiveGraph(State& s, const void* handle) {
  const auto it = s.graphs.find(static_cast<Graph*>(const_cast<void*>(handle)));
  return it != s.graphs.end() ? it->second : nullptr;
}

QnnErrorCode GraphRetrieveBody(QnnContextHandle context, const char* graphName,
                           QnnGraphHandle* graph) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (graphName == nullptr || graph == nullptr) return Fail(s, kBadArgument, "graphRetrieve");
  if (!Live(s.contexts, context)) return Fail(s, kBadHandle, "graphRetrieve: not a context");
  for (const auto& g : static_cast<Context*>(context)->graphs) {
    if (g->name == graphName) {
      *graph = g.get();
      return kOk;
    }
  }
  return Fail(s, kBadArgument, std::string("graphRetrieve: no graph ") + graphName);
}

QnnErrorCode GraphRetrieve(QnnContextHandle context, const char* graphName,
                           QnnGraphHandle* graph) {
  QnnErrorCode answer = 0;
  if (Enter(18, "graphRetrieve", &answer)) return answer;
  return GraphRetrieveBody(context, graphName, graph);
}

QnnErrorCode GraphSetConfig(QnnGraphHandle graph, const QnnGraphConfig** configs) {
  QnnErrorCode answer = 0;
  if (Enter(15, "graphSetConfig", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!ValidList(reinterpret_cast<const void* const*>(configs))) {
    return Fail(s, kBadArgument, "graphSetConfig: bad list");
  }
  LvQnnStandInGraphConfig record{};
  record.liveGraph = LiveGraph(s, graph) != nullptr ? 1 : 0;
  while (configs != nullptr && configs[record.configCount] != nullptr) ++record.configCount;
  if (record.configCount > 0) {
    record.option = configs[0]->option;
    if (configs[0]->option == QNN_CONFIG_OPTION_CUSTOM && configs[0]->value.custom != nullptr) {
      const auto* custom = static_cast<const QnnHtpGraphCustomConfig*>(configs[0]->value.custom);
      record.customOption = custom->option;
      record.customValue = custom->value;
    }
  }
  s.graphConfigs.push_back(record);
  if (record.liveGraph == 0) return Fail(s, kBadHandle, "graphSetConfig: not a graph");
  return kOk;
}

QnnErrorCode GraphFinalizeBody(QnnGraphHandle graph, QnnProfileHandle, QnnSignalHandle) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  Graph* g = LiveGraph(s, graph);
  if (g == nullptr) return Fail(s, kBadHandle, "graphFinalize: not a graph");
  g->finalized = true;
  return kOk;
}

QnnErrorCode GraphFinalize(QnnGraphHandle graph, QnnProfileHandle, QnnSignalHandle) {
  QnnErrorCode answer = 0;
  if (Enter(17, "graphFinalize", &answer)) return answer;
  return GraphFinalizeBody(graph, nullptr, nullptr);
}

// Where one tensor's data lies for an execution, checked against what the graph needs.
struct Binding {
  const BinaryTensor* tensor = nullptr;
  unsigned char* data = nullptr;
  size_t itemElements = 0;
  size_t bytes = 0;
};

QnnErrorCode Bind(State& s, const Graph& graph, const BinaryTensor& tensor, const void* records,
                  uint32_t count, size_t stride, uint32_t* items, Binding& out) {
  const auto* base = static_cast<const unsigned char*>(records);
  const QnnTensorV1* record = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const auto* r = reinterpret_cast<const QnnTensorV1*>(base + i * stride);
    if ((r->version == 1 || r->version == 2) && r->id == tensor.id) record = r;
  }
  const std::string what = "graphExecute: tensor " + tensor.name;
  if (record == nullptr) return Fail(s, kCannotRun, what + " is not given");
  if (record->dataType != tensor.dataType) return Fail(s, kCannotRun, what + ": data type");
  if (record->rank != tensor.dims.size() || record->dimensions == nullptr) {
    return Fail(s, kCannotRun, what + ": rank");
  }
  for (size_t d = 1; d < tensor.dims.size(); ++d) {
    if (record->dimensions[d] != tensor.dims[d]) return Fail(s, kCannotRun, what + ": dims");
  }
  const uint32_t batch = record->dimensions[0];
  if (batch == 0 || batch % tensor.dims[0] != 0) return Fail(s, kCannotRun, what + ": batch");
  const uint32_t tensorItems = batch / tensor.dims[0];
  if (*items == 0) *items = tensorItems;
  if (tensorItems != *items) return Fail(s, kCannotRun, what + ": batch differs from the others");
  size_t elements = 1;
  for (uint32_t d : tensor.dims) elements *= d;
  out.tensor = &tensor;
  out.itemElements = elements;
  out.bytes = elements * ElementBytes(tensor.dataType) * tensorItems;
  (void)graph;
  if (record->memType == QNN_TENSOR_MEM_CLIENT_BUFFER) {
    if (record->memory.clientBuffer.data == nullptr ||
        record->memory.clientBuffer.dataSize < out.bytes) {
      return Fail(s, kCannotRun, what + ": client buffer of " +
                                     std::to_string(record->memory.clientBuffer.dataSize) +
                                     " bytes, " + std::to_string(out.bytes) + " needed");
    }
    out.data = static_cast<unsigned char*>(record->memory.clientBuffer.data);
    return kOk;
  }
  if (record->memType == QNN_TENSOR_MEM_HANDLE) {
    const auto it = s.regions.find(static_cast<MemRegion*>(record->memory.memHandle));
    if (it == s.regions.end()) return Fail(s, kCannotRun, what + ": memory handle not registered");
    // First-generation memory is registered with no context and serves every graph.
    if (it->second->context != nullptr && it->second->context != graph.context) {
      return Fail(s, kCannotRun, what + ": memory registered with another context");
    }
    if (it->second->bytes < out.bytes) return Fail(s, kCannotRun, what + ": memory too small");
    out.data = static_cast<unsigned char*>(it->second->map);
    return kOk;
  }
  return Fail(s, kCannotRun, what + ": memory type " + std::to_string(record->memType));
}

lv_standin::AffineEncoding EncodingOf(const BinaryTensor& t) {
  lv_standin::AffineEncoding e;
  e.offset = -static_cast<int64_t>(t.offset);
  e.step = t.scale;
  e.bits = t.dataType == 0x416 ? 16 : 8;
  return e;
}

// Runs a graph over tensor records of the given stride (version-1 heads).
QnnErrorCode GraphExecuteBody(QnnGraphHandle graph, const void* inputs, uint32_t inputCount,
                              void* outputs, uint32_t outputCount, size_t stride) {
  lv_standin::DelayExecution();
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  Graph* g = LiveGraph(s, graph);
  if (g == nullptr) return Fail(s, kBadHandle, "graphExecute: not a graph");
  if (!g->finalized) return Fail(s, kCannotRun, "graphExecute: graph not finalised");
  if (inputs == nullptr || outputs == nullptr || inputCount != g->inputs.size() ||
      outputCount != g->outputs.size()) {
    return Fail(s, kBadArgument, "graphExecute: tensor arrays do not match the graph");
  }
  uint32_t items = 0;
  std::vector<Binding> ins(g->inputs.size());
  std::vector<Binding> outs(g->outputs.size());
  for (size_t i = 0; i < ins.size(); ++i) {
    const QnnErrorCode r = Bind(s, *g, g->inputs[i], inputs, inputCount, stride, &items, ins[i]);
    if (r != kOk) return r;
  }
  for (size_t i = 0; i < outs.size(); ++i) {
    const QnnErrorCode r =
        Bind(s, *g, g->outputs[i], outputs, outputCount, stride, &items, outs[i]);
    if (r != kOk) return r;
  }
  std::vector<lv_standin::BoundBuffer> bound;
  for (const Binding& b : ins) bound.push_back({b.tensor->name, b.data, b.bytes, false});
  for (const Binding& b : outs) bound.push_back({b.tensor->name, b.data, b.bytes, true});
  lv_standin::RecordBound(std::move(bound));
  for (uint32_t item = 0; item < items; ++item) {
    for (const Binding& b : ins) {
      lv_standin::TensorBuffer* buffer = g->network->FindInput(b.tensor->name);
      const size_t elementBytes = ElementBytes(b.tensor->dataType);
      const unsigned char* src = b.data + item * b.itemElements * elementBytes;
      if (b.tensor->dataType == 0x232) {
        std::memcpy(buffer->data.data(), src, b.itemElements * sizeof(float));
      } else if (!lv_standin::Dequantize(src, b.itemElements, EncodingOf(*b.tensor),
                                         buffer->data.data())) {
        return Fail(s, kCannotRun, "graphExecute: input encoding of " + b.tensor->name);
      }
    }
    std::string error;
    if (!g->network->Run(error)) return Fail(s, kCannotRun, "graphExecute: " + error);
    for (const Binding& b : outs) {
      const lv_standin::TensorBuffer* buffer = g->network->FindOutput(b.tensor->name);
      const size_t elementBytes = ElementBytes(b.tensor->dataType);
      unsigned char* dst = b.data + item * b.itemElements * elementBytes;
      if (b.tensor->dataType == 0x232) {
        std::memcpy(dst, buffer->data.data(), b.itemElements * sizeof(float));
      } else if (!lv_standin::Quantize(buffer->data.data(), b.itemElements,
                                       EncodingOf(*b.tensor), dst)) {
        return Fail(s, kCannotRun, "graphExecute: output encoding of " + b.tensor->name);
      }
    }
  }
  return kOk;
}

QnnErrorCode GraphExecute(QnnGraphHandle graph, const void* inputs, uint32_t inputCount,
                          void* outputs, uint32_t outputCount, QnnProfileHandle,
                          QnnSignalHandle) {
  QnnErrorCode answer = 0;
  if (Enter(19, "graphExecute", &answer)) return answer;
  return GraphExecuteBody(graph, inputs, inputCount, outputs, outputCount, TensorStride());
}

// ------------------------------------------------------------------ memory

// Registers memory with a context, or with none (null) for the first generation, whose
// caller has checked that the backend is initialised. The caller holds the state's lock.
QnnErrorCode MemRegisterLocked(State& s, Context* context, const QnnMemDescriptor* descriptors,
                               uint32_t count, QnnMemHandle* memHandles) {
  if (descriptors == nullptr || memHandles == nullptr || count == 0 || count > kMaxListEntries) {
    return Fail(s, kBadArgument, "memRegister: arguments");
  }
  std::vector<std::unique_ptr<MemRegion>> made;
  std::vector<LvQnnStandInRegistration> records;
  QnnErrorCode result = kOk;
  for (uint32_t i = 0; i < count && result == kOk; ++i) {
    const QnnMemDescriptor& d = descriptors[i];
    LvQnnStandInRegistration record{};
    record.rank = d.rank;
    record.dataType = d.dataType;
    record.memType = d.memType;
    record.fd = d.info.ionFd;
    size_t bytes = ElementBytes(d.dataType);
    if (d.rank == 0 || d.rank > 8 || d.dimensions == nullptr || bytes == 0) {
      result = Fail(s, kBadArgument, "memRegister: rank, dims or data type");
      break;
    }
    for (uint32_t r = 0; r < d.rank; ++r) {
      record.dims[r] = d.dimensions[r];
      if (d.dimensions[r] == 0 || bytes > (size_t{1} << 40) / d.dimensions[r]) {
        result = Fail(s, kBadArgument, "memRegister: a dimension is 0 or too large");
      }
      bytes *= d.dimensions[r];
    }
    if (result != kOk) break;
    if (d.memType != QNN_MEM_TYPE_ION) {
      result = Fail(s, kBadArgument, "memRegister: memory type " + std::to_string(d.memType));
      break;
    }
    struct stat info {};
    if (d.info.ionFd < 0 || fstat(d.info.ionFd, &info) != 0 || info.st_size <= 0) {
      result = Fail(s, kBadMemory, "memRegister: fd " + std::to_string(d.info.ionFd));
      break;
    }
    const size_t fileBytes = static_cast<size_t>(info.st_size);
    if (fileBytes < bytes) {
      result = Fail(s, kBadMemory, "memRegister: the fd holds " + std::to_string(fileBytes) +
                                       " bytes, the descriptor " + std::to_string(bytes));
      break;
    }
    void* map = mmap(nullptr, fileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, d.info.ionFd, 0);
    if (map == MAP_FAILED) {
      result = Fail(s, kBadMemory, "memRegister: the fd cannot be mapped");
      break;
    }
    std::unique_ptr<MemRegion> region(new MemRegion{context, map, fileBytes});
    record.mappedBytes = fileBytes;
    made.push_back(std::move(region));
    records.push_back(record);
  }
  if (result != kOk) {
    for (auto& region : made) munmap(region->map, region->bytes);
    for (uint32_t i = 0; i < count; ++i) memHandles[i] = nullptr;
    return result;
  }
  for (uint32_t i = 0; i < count; ++i) {
    memHandles[i] = made[i].get();
    s.regions[made[i].get()] = std::move(made[i]);
  }
  s.registrations += count;
  s.hasRegistration = true;
  s.lastRegistration = records.back();
  return kOk;
}

QnnErrorCode MemRegister(QnnContextHandle context, const QnnMemDescriptor* descriptors,
                         uint32_t count, QnnMemHandle* memHandles) {
  QnnErrorCode answer = 0;
  if (Enter(31, "memRegister", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!Live(s.contexts, context)) return Fail(s, kBadHandle, "memRegister: not a context");
  return MemRegisterLocked(s, static_cast<Context*>(context), descriptors, count, memHandles);
}

QnnErrorCode MemDeregisterBody(const QnnMemHandle* memHandles, uint32_t count) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (memHandles == nullptr || count == 0 || count > kMaxListEntries) {
    return Fail(s, kBadArgument, "memDeregister: arguments");
  }
  QnnErrorCode result = kOk;
  for (uint32_t i = 0; i < count; ++i) {
    const auto it = s.regions.find(static_cast<MemRegion*>(memHandles[i]));
    if (it == s.regions.end()) {
      result = Fail(s, kBadHandle, "memDeregister: handle not registered");
      continue;
    }
    munmap(it->second->map, it->second->bytes);
    s.regions.erase(it);
  }
  return result;
}

QnnErrorCode MemDeregister(const QnnMemHandle* memHandles, uint32_t count) {
  QnnErrorCode answer = 0;
  if (Enter(32, "memDeregister", &answer)) return answer;
  return MemDeregisterBody(memHandles, count);
}

// ------------------------------------------------------------------ system interface

QnnErrorCode SystemContextCreate(QnnSystemContextHandle* system) {
  QnnErrorCode answer = 0;
  if (Enter(54, "systemContextCreate", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (system == nullptr) return Fail(s, kBadArgument, "systemContextCreate: no address");
  std::unique_ptr<SystemContext> made(new SystemContext);
  *system = made.get();
  s.systems[made.get()] = std::move(made);
  return kOk;
}

void FillTensorRecord(BinaryInfo& info, const BinaryTensor& t, bool isInput, bool slots,
                      unsigned char* at) {
  auto* record = reinterpret_cast<QnnTensorV1*>(at);
  record->version = slots ? 2 : 1;
  record->id = t.id;
  info.names.push_back(t.name);
  record->name = info.names.back().c_str();
  record->type = isInput ? 0 : 1;
  record->dataFormat = 0;
  record->dataType = t.dataType;
  if (t.dataType == 0x232) {
    record->quantizeParams.encodingDefinition = QNN_UNDEFINED;
    record->quantizeParams.encoding = QNN_UNDEFINED;
  } else {
    record->quantizeParams.encodingDefinition = 1;
    record->quantizeParams.encoding = QNN_ENCODING_SCALE_OFFSET;
    record->quantizeParams.data.scaleOffset.scale = t.scale;
    record->quantizeParams.data.scaleOffset.offset = t.offset;
  }
  record->rank = static_cast<uint32_t>(t.dims.size());
  info.dims.push_back(t.dims);
  record->dimensions = info.dims.back().data();
  if (slots) {
    auto* slot = reinterpret_cast<QnnTensorSlot*>(at);
    info.flags.emplace_back(t.dims.size(), 0);
    slot->dynamicDimensions = info.flags.back().data();
  }
}

QnnTensorV1* TensorArray(BinaryInfo& info, const std::vector<BinaryTensor>& tensors,
                         bool isInput, bool slots) {
  const size_t stride = slots ? sizeof(QnnTensorSlot) : sizeof(QnnTensorV1);
  info.tensorArrays.emplace_back(stride * tensors.size(), 0);
  unsigned char* base = info.tensorArrays.back().data();
  for (size_t i = 0; i < tensors.size(); ++i) {
    FillTensorRecord(info, tensors[i], isInput, slots, base + i * stride);
  }
  return reinterpret_cast<QnnTensorV1*>(base);
}

QnnErrorCode SystemContextGetBinaryInfo(QnnSystemContextHandle system, void* binary,
                                        uint64_t binarySize, const QnnContextBinaryInfo** info,
                                        uint64_t* infoSize) {
  QnnErrorCode answer = 0;
  if (Enter(55, "systemContextGetBinaryInfo", &answer)) return answer;
  const bool slots = AtLeast(Reported(), 14);
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (binary == nullptr || binarySize == 0 || info == nullptr || infoSize == nullptr) {
    return Fail(s, kBadArgument, "systemContextGetBinaryInfo: arguments");
  }
  if (!Live(s.systems, system)) return Fail(s, kBadHandle, "systemContextGetBinaryInfo");
  ContextBinary parsed;
  std::string error;
  if (!ReadContextBinary(static_cast<const uint8_t*>(binary), static_cast<size_t>(binarySize),
                         parsed, error)) {
    return Fail(s, kBadBinary, "binary information: " + error);
  }
  std::unique_ptr<BinaryInfo> made(new BinaryInfo);
  made->graphs.resize(parsed.graphs.size());
  for (size_t g = 0; g < parsed.graphs.size(); ++g) {
    QnnBinaryGraphInfo& record = made->graphs[g];
    record.version = 1;
    made->names.push_back(parsed.graphs[g].name);
    record.name = made->names.back().c_str();
    record.inputCount = static_cast<uint32_t>(parsed.graphs[g].inputs.size());
    record.inputs = TensorArray(*made, parsed.graphs[g].inputs, true, slots);
    record.outputCount = static_cast<uint32_t>(parsed.graphs[g].outputs.size());
    record.outputs = TensorArray(*made, parsed.graphs[g].outputs, false, slots);
  }
  made->info.version = s.binaryInfoVersion;
  made->info.graphCount = static_cast<uint32_t>(made->graphs.size());
  made->info.graphs = made->graphs.data();
  *info = &made->info;
  *infoSize = sizeof(QnnContextBinaryInfo);
  static_cast<SystemContext*>(system)->infos.push_back(std::move(made));
  return kOk;
}

QnnErrorCode SystemContextFree(QnnSystemContextHandle system) {
  QnnErrorCode answer = 0;
  if (Enter(57, "systemContextFree", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!Live(s.systems, system)) return Fail(s, kBadHandle, "systemContextFree");
  s.systems.erase(static_cast<SystemContext*>(system));
  return kOk;
}

// ------------------------------------------------------------------ first generation

// Counts the call of a first-generation role; true, with the answer, when a test made it fail.
bool Enter1(int position, const char* role, QnnErrorCode* answer) {
  {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (position >= 0 && position < kPositions1) ++s.positionCounts1[position];
  }
  return Steered(role, answer);
}

QnnErrorCode BackendInitialize1(const QnnBackendConfig1** configs) {
  QnnErrorCode answer = 0;
  const bool steered = Enter1(3, "backendInitialize", &answer);
  lv_standin::DelayExecution();
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!ValidList(reinterpret_cast<const void* const*>(configs))) {
    return Fail(s, kBadArgument, "backendInitialize: bad list");
  }
  LvQnnStandInBackendInit1 record{};
  for (size_t i = 0; configs != nullptr && configs[i] != nullptr; ++i) {
    if (record.configCount++ != 0) continue;
    record.option = configs[i]->option;
    const auto* custom = static_cast<const QnnHtpBackendCustomConfig1*>(configs[i]->value.custom);
    if (configs[i]->option == QNN_CONFIG_OPTION_CUSTOM && custom != nullptr) {
      record.hasCustom = 1;
      record.customOption = custom->option;
      record.customValue = custom->value;
    }
  }
  s.hasBackendInit1 = true;
  s.lastBackendInit1 = record;
  // Initialised elsewhere is initialised all the same.
  if (!steered || answer == QNN1_BACKEND_ALREADY_INITIALIZED) s.initialized1 = true;
  return steered ? answer : kOk;
}

QnnErrorCode BackendTerminate1() {
  QnnErrorCode answer = 0;
  if (Enter1(9, "backendTerminate", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.initialized1) return Fail(s, kBadHandle, "backendTerminate: not initialised");
  s.initialized1 = false;
  return kOk;
}

// The first generation's performance operations: ids as the later ones, settings recorded.
QnnErrorCode Perf1CreatePowerConfigId(uint32_t* id) {
  return PerfCreatePowerConfigId(0, 0, id);
}

QnnErrorCode Perf1DestroyPowerConfigId(uint32_t id) { return PerfDestroyPowerConfigId(id); }

// Keeps a list's settings under the next call number; a list longer than the stand-in reads
// is refused whole.
QnnErrorCode RecordSettings1(State& s, uint32_t memory, uint32_t id,
                             const QnnPerfSetting1* const* settings, const char* what) {
  if (settings == nullptr || !ValidList(reinterpret_cast<const void* const*>(settings))) {
    return Fail(s, kBadArgument, std::string(what) + ": bad list");
  }
  const uint32_t call = ++s.settingCalls1;
  for (size_t i = 0; settings[i] != nullptr; ++i) {
    s.settings1.push_back({call, memory, id, settings[i]->option, settings[i]->value});
  }
  return kOk;
}

QnnErrorCode Perf1SetPowerConfig(uint32_t id, const QnnPerfSetting1* const* settings) {
  QnnErrorCode answer = 0;
  if (Steered("perfSetPowerConfig", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.powerIds.count(id) == 0) return Fail(s, kBadHandle, "setPowerConfig: unknown id");
  return RecordSettings1(s, 0, id, settings, "setPowerConfig");
}

QnnErrorCode Perf1SetMemoryConfig(const QnnPerfSetting1* const* settings) {
  QnnErrorCode answer = 0;
  if (Steered("perfSetMemoryConfig", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return RecordSettings1(s, 1, 0, settings, "setMemoryConfig");
}

const QnnPerfInfrastructure1 kInfrastructure1 = {Perf1CreatePowerConfigId,
                                                 Perf1DestroyPowerConfigId, Perf1SetPowerConfig,
                                                 Perf1SetMemoryConfig};

// Position 6 keeps the later entry's type; what it hands out is the first generation's table.
QnnErrorCode PerfInfrastructure1(const QnnPerfInfrastructure** infra) {
  QnnErrorCode answer = 0;
  if (Enter1(6, "deviceGetInfrastructure", &answer)) return answer;
  if (infra == nullptr) return kBadArgument;
  *infra = reinterpret_cast<const QnnPerfInfrastructure*>(&kInfrastructure1);
  return kOk;
}

QnnErrorCode ContextCreate1(const QnnContextConfig** configs, QnnContextHandle* context) {
  QnnErrorCode answer = 0;
  if (Enter1(10, "contextCreate", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (context == nullptr || !ValidList(reinterpret_cast<const void* const*>(configs))) {
    return Fail(s, kBadArgument, "contextCreate: arguments");
  }
  if (!s.initialized1) return Fail(s, kBadHandle, "contextCreate: backend not initialised");
  std::unique_ptr<Context> made(new Context);
  *context = made.get();
  s.contexts[made.get()] = std::move(made);
  return kOk;
}

QnnErrorCode ContextCreateFromBinary1(const void* binary, uint32_t binarySize,
                                      QnnContextHandle* context, QnnProfileHandle) {
  QnnErrorCode answer = 0;
  if (Enter1(14, "contextCreateFromBinary", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (context == nullptr) return Fail(s, kBadArgument, "context from binary: arguments");
  if (!s.initialized1) return Fail(s, kBadHandle, "context from binary: backend not initialised");
  std::unique_ptr<Context> made(new Context);
  const QnnErrorCode result = MakeGraphs(s, made.get(), binary, binarySize, true, nullptr);
  if (result != kOk) {
    for (const auto& graph : made->graphs) s.graphs.erase(graph.get());
    return result;
  }
  *context = made.get();
  s.contexts[made.get()] = std::move(made);
  return kOk;
}

QnnErrorCode ContextFree1(QnnContextHandle context, QnnProfileHandle) {
  QnnErrorCode answer = 0;
  if (Enter1(15, "contextFree", &answer)) return answer;
  return ContextFreeBody(context, nullptr);
}

QnnErrorCode GraphFinalize1(QnnGraphHandle graph, QnnProfileHandle, QnnSignalHandle) {
  QnnErrorCode answer = 0;
  if (Enter1(18, "graphFinalize", &answer)) return answer;
  return GraphFinalizeBody(graph, nullptr, nullptr);
}

QnnErrorCode GraphRetrieve1(QnnContextHandle context, const char* graphName,
                            QnnGraphHandle* graph) {
  QnnErrorCode answer = 0;
  if (Enter1(19, "graphRetrieve", &answer)) return answer;
  return GraphRetrieveBody(context, graphName, graph);
}

// The 88-byte records as version-1 heads: their current dimensions and their memory.
std::vector<QnnTensorV1> Heads(const QnnTensor1* tensors, uint32_t count) {
  std::vector<QnnTensorV1> heads(count);
  for (uint32_t i = 0; i < count; ++i) {
    const QnnTensor1& t = tensors[i];
    QnnTensorV1& h = heads[i];
    h.version = 1;
    h.id = t.id;
    h.type = t.type;
    h.dataFormat = t.dataFormat;
    h.dataType = t.dataType;
    h.rank = t.rank;
    h.dimensions = t.currentDimensions;
    h.memType = t.memType;
    if (t.memType == QNN_TENSOR_MEM_HANDLE) {
      h.memory.memHandle = t.memory.memHandle;
    } else {
      h.memory.clientBuffer.data = t.memory.clientBuffer.data;
      h.memory.clientBuffer.dataSize = t.memory.clientBuffer.dataSize;
    }
  }
  return heads;
}

QnnErrorCode GraphExecute1(QnnGraphHandle graph, const QnnTensor1* inputs, uint32_t inputCount,
                           QnnTensor1* outputs, uint32_t outputCount, QnnProfileHandle,
                           QnnSignalHandle) {
  QnnErrorCode answer = 0;
  if (Enter1(20, "graphExecute", &answer)) return answer;
  if (inputs == nullptr || outputs == nullptr || inputCount > kMaxListEntries ||
      outputCount > kMaxListEntries) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return Fail(s, kBadArgument, "graphExecute: tensor arrays do not match the graph");
  }
  std::vector<QnnTensorV1> ins = Heads(inputs, inputCount);
  std::vector<QnnTensorV1> outs = Heads(outputs, outputCount);
  return GraphExecuteBody(graph, ins.data(), inputCount, outs.data(), outputCount,
                          sizeof(QnnTensorV1));
}

QnnErrorCode MemRegister1(const QnnMemDescriptor1* descriptors, uint32_t count,
                          QnnMemHandle* memHandles) {
  QnnErrorCode answer = 0;
  if (Enter1(32, "memRegister", &answer)) return answer;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.initialized1) return Fail(s, kBadHandle, "memRegister: backend not initialised");
  return MemRegisterLocked(s, nullptr, descriptors, count, memHandles);
}

QnnErrorCode MemDeregister1(const QnnMemHandle* memHandles, uint32_t count) {
  QnnErrorCode answer = 0;
  if (Enter1(33, "memDeregister", &answer)) return answer;
  return MemDeregisterBody(memHandles, count);
}

// Each first-generation role's function, by table position.
std::array<void*, kPositions1> RoleTable1() {
  std::array<void*, kPositions1> roles{};
  roles[3] = reinterpret_cast<void*>(static_cast<QnnBackendInitialize1Fn>(&BackendInitialize1));
  roles[6] = reinterpret_cast<void*>(static_cast<QnnPerfInfrastructure1Fn>(&PerfInfrastructure1));
  roles[9] = reinterpret_cast<void*>(static_cast<QnnBackendTerminate1Fn>(&BackendTerminate1));
  roles[10] = reinterpret_cast<void*>(static_cast<QnnContextCreate1Fn>(&ContextCreate1));
  roles[14] = reinterpret_cast<void*>(
      static_cast<QnnContextCreateFromBinary1Fn>(&ContextCreateFromBinary1));
  roles[15] = reinterpret_cast<void*>(static_cast<QnnContextFree1Fn>(&ContextFree1));
  roles[18] = reinterpret_cast<void*>(static_cast<QnnGraphFinalize1Fn>(&GraphFinalize1));
  roles[19] = reinterpret_cast<void*>(static_cast<QnnGraphRetrieve1Fn>(&GraphRetrieve1));
  roles[20] = reinterpret_cast<void*>(static_cast<QnnGraphExecute1Fn>(&GraphExecute1));
  roles[32] = reinterpret_cast<void*>(static_cast<QnnMemRegister1Fn>(&MemRegister1));
  roles[33] = reinterpret_cast<void*>(static_cast<QnnMemDeregister1Fn>(&MemDeregister1));
  return roles;
}

const std::array<void*, kPositions1> kRoles1 = RoleTable1();

// The provider entry that the first generation's fill rule reads for table position p.
int EntryOf1(const RecordShape& shape, int p) {
  const int n = static_cast<int>(shape.entries);
  if (n < static_cast<int>(QNN1_FUNCTION_ENTRIES_NEWEST)) return p < n ? p : -1;
  if (p <= 14) return p;
  if (p <= 33) return p + 1;
  return p == 34 ? 15 : -1;
}

// ------------------------------------------------------------------ providers

// Each role's function, by table position; the types are the declarations' own.
std::array<void*, kPositions> RoleTable() {
  std::array<void*, kPositions> roles{};
  roles[1] = reinterpret_cast<void*>(static_cast<QnnBackendCreateFn>(&BackendCreate));
  roles[3] = reinterpret_cast<void*>(static_cast<QnnBackendGetBuildIdFn>(&BackendGetBuildId));
  roles[7] = reinterpret_cast<void*>(static_cast<QnnBackendFreeFn>(&BackendFree));
  roles[8] = reinterpret_cast<void*>(static_cast<QnnContextCreateFn>(&ContextCreate));
  roles[12] = reinterpret_cast<void*>(
      static_cast<QnnContextCreateFromBinaryFn>(&ContextCreateFromBinary));
  roles[13] = reinterpret_cast<void*>(static_cast<QnnContextFreeFn>(&ContextFree));
  roles[15] = reinterpret_cast<void*>(static_cast<QnnGraphSetConfigFn>(&GraphSetConfig));
  roles[17] = reinterpret_cast<void*>(static_cast<QnnGraphFinalizeFn>(&GraphFinalize));
  roles[18] = reinterpret_cast<void*>(static_cast<QnnGraphRetrieveFn>(&GraphRetrieve));
  roles[19] = reinterpret_cast<void*>(static_cast<QnnGraphExecuteFn>(&GraphExecute));
  roles[23] = reinterpret_cast<void*>(static_cast<QnnLogCreateFn>(&LogCreate));
  roles[25] = reinterpret_cast<void*>(static_cast<QnnLogFreeFn>(&LogFree));
  roles[31] = reinterpret_cast<void*>(static_cast<QnnMemRegisterFn>(&MemRegister));
  roles[32] = reinterpret_cast<void*>(static_cast<QnnMemDeregisterFn>(&MemDeregister));
  roles[33] = reinterpret_cast<void*>(
      static_cast<QnnDeviceGetPlatformInfoFn>(&DeviceGetPlatformInfo));
  roles[34] = reinterpret_cast<void*>(
      static_cast<QnnDeviceFreePlatformInfoFn>(&DeviceFreePlatformInfo));
  roles[35] = reinterpret_cast<void*>(
      static_cast<QnnDeviceGetInfrastructureFn>(&DeviceGetInfrastructure));
  roles[36] = reinterpret_cast<void*>(static_cast<QnnDeviceCreateFn>(&DeviceCreate));
  roles[39] = reinterpret_cast<void*>(static_cast<QnnDeviceFreeFn>(&DeviceFree));
  roles[40] = reinterpret_cast<void*>(static_cast<QnnSignalCreateFn>(&SignalCreate));
  roles[43] = reinterpret_cast<void*>(static_cast<QnnSignalFreeFn>(&SignalFree));
  roles[53] = reinterpret_cast<void*>(
      static_cast<QnnContextCreateFromBinaryWithSignalFn>(&ContextCreateFromBinaryWithSignal));
  roles[54] = reinterpret_cast<void*>(static_cast<QnnSystemContextCreateFn>(&SystemContextCreate));
  roles[55] = reinterpret_cast<void*>(
      static_cast<QnnSystemContextGetBinaryInfoFn>(&SystemContextGetBinaryInfo));
  roles[57] = reinterpret_cast<void*>(static_cast<QnnSystemContextFreeFn>(&SystemContextFree));
  return roles;
}

const std::array<void*, kPositions> kRoles = RoleTable();

// The function record of a version, in its layout; entries past its size are null.
void FillRecord(const lv_standin::ReportedVersion& v, void** entries, size_t* count) {
  const RecordShape shape = ShapeOf(v);
  for (size_t e = 0; e < QNN_FUNCTION_RECORD_MAX_ENTRIES; ++e) {
    entries[e] = e < shape.entries ? kCoreTraps[e] : nullptr;
  }
  if (shape.layout == Layout::kFirstGeneration) {
    for (int p = 0; p < kPositions1; ++p) {
      const int e = EntryOf1(shape, p);
      if (e >= 0 && kRoles1[p] != nullptr) entries[e] = kRoles1[p];
    }
  } else {
    for (int p = 0; p < 54; ++p) {
      const int e = EntryOf(shape, p);
      if (e >= 0 && kRoles[p] != nullptr) entries[e] = kRoles[p];
    }
  }
  *count = shape.entries;
}

// The library's kind, from its own file name.
uint32_t OwnBackendId() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnBackendId), &info) == 0 || info.dli_fname == nullptr) {
    return 6;
  }
  const std::string name = info.dli_fname;
  if (name.find("libQnnCpu") != std::string::npos) return 3;
  if (name.find("libQnnGpu") != std::string::npos) return 4;
  return 6;
}

// The list handed out, followed by room for a whole provider record: the first-generation
// test reads the list address as one.
struct ProviderList {
  const QnnInterfaceProvider* pointers[1];
  unsigned char room[sizeof(QnnInterfaceProvider)];
};
QnnInterfaceProvider g_provider{};
ProviderList g_list{};
std::mutex g_providerMutex;

struct SystemList {
  const QnnSystemProvider* pointers[1];
  unsigned char room[sizeof(QnnSystemProvider)];
};
QnnSystemProvider g_systemProvider{};
SystemList g_systemList{};

}  // namespace

QnnErrorCode GetProviders(const QnnInterfaceProvider*** providers, uint32_t* count) {
  int64_t result = 0;
  if (lv_standin::EnterCall("QnnInterface_getProviders", &result)) {
    if (result != 0) return static_cast<QnnErrorCode>(result);
    if (providers != nullptr) *providers = nullptr;
    if (count != nullptr) *count = 1;
    return kOk;
  }
  if (providers == nullptr || count == nullptr) return kBadArgument;
  const lv_standin::ReportedVersion v = Reported();
  std::lock_guard<std::mutex> lock(g_providerMutex);
  g_provider = QnnInterfaceProvider{};
  g_provider.backendId = OwnBackendId();
  g_provider.providerName = "LvQnnStandIn";
  g_provider.coreApiMajor = static_cast<uint32_t>(v.major);
  g_provider.coreApiMinor = static_cast<uint32_t>(v.minor);
  g_provider.coreApiPatch = static_cast<uint32_t>(v.teeny);
  g_provider.backendApiMajor = 5;
  g_provider.backendApiMinor = 20;
  g_provider.backendApiPatch = 0;
  size_t entries = 0;
  FillRecord(v, g_provider.functions, &entries);
  g_list = ProviderList{};
  g_list.pointers[0] = &g_provider;
  *count = lv_standin::EnterCall("QnnInterface_getProviders.none", nullptr) ? 0 : 1;
  if (ShapeOf(v).layout == Layout::kFirstGeneration) {
    *providers = reinterpret_cast<const QnnInterfaceProvider**>(&g_provider);
  } else {
    *providers = g_list.pointers;
  }
  return kOk;
}

QnnErrorCode GetSystemProviders(const QnnSystemProvider*** providers, uint32_t* count) {
  int64_t result = 0;
  if (lv_standin::EnterCall("QnnSystemInterface_getProviders", &result)) {
    if (result != 0) return static_cast<QnnErrorCode>(result);
    if (providers != nullptr) *providers = nullptr;
    if (count != nullptr) *count = 1;
    return kOk;
  }
  if (providers == nullptr || count == nullptr) return kBadArgument;
  const lv_standin::ReportedVersion v = Reported();
  std::lock_guard<std::mutex> lock(g_providerMutex);
  g_systemProvider = QnnSystemProvider{};
  g_systemProvider.backendId = OwnBackendId();
  g_systemProvider.providerName = "LvQnnStandInSystem";
  g_systemProvider.systemApiMajor = static_cast<uint32_t>(v.major);
  g_systemProvider.systemApiMinor = static_cast<uint32_t>(v.minor);
  g_systemProvider.systemApiPatch = static_cast<uint32_t>(v.teeny);
  void** f = g_systemProvider.functions;
  f[0] = kRoles[54];
  f[1] = kRoles[55];
  if (AtLeast(v, 8) && Marked(v.build)) {
    f[2] = kRoles[57];
    f[3] = kSystemTraps[3];
  } else if (AtLeast(v, 8) || (v.major >= 2 && v.minor == 7 && v.teeny >= 2)) {
    f[2] = kSystemTraps[2];
    f[3] = kRoles[57];
  } else {
    f[2] = kRoles[57];
  }
  g_systemList = SystemList{};
  g_systemList.pointers[0] = &g_systemProvider;
  *count = lv_standin::EnterCall("QnnSystemInterface_getProviders.none", nullptr) ? 0 : 1;
  *providers = g_systemList.pointers;
  return kOk;
}

QnnErrorCode ComposeGraph(QnnContextHandle context, const void* record, uint32_t recordBytes,
                          const void* binary, uint64_t binarySize, QnnGraphHandle* graphs,
                          uint32_t graphCapacity, uint32_t* graphCount,
                          uint32_t* tensorRecordBytes) {
  int64_t steered = 0;
  if (lv_standin::EnterCall(LV_QNN_STANDIN_COMPOSE_ENTRY, &steered)) {
    return static_cast<QnnErrorCode>(steered);
  }
  const lv_standin::ReportedVersion v = Reported();
  void* own[QNN_FUNCTION_RECORD_MAX_ENTRIES] = {};
  size_t entries = 0;
  FillRecord(v, own, &entries);
  const bool matches = record != nullptr && recordBytes % sizeof(void*) == 0 &&
                       recordBytes / sizeof(void*) <= entries &&
                       std::memcmp(record, own, recordBytes) == 0;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.hasCompose = true;
  s.lastCompose = LvQnnStandInCompose{recordBytes, matches ? 1 : 0, 0};
  QnnErrorCode result = kOk;
  std::vector<Graph*> made;
  if (!matches) {
    result = Fail(s, kBadArgument, "compose: the function record is not this provider's");
  } else if (graphs == nullptr || graphCount == nullptr || tensorRecordBytes == nullptr) {
    result = Fail(s, kBadArgument, "compose: arguments");
  } else if (!Live(s.contexts, context)) {
    result = Fail(s, kBadHandle, "compose: not a context");
  } else {
    Context* c = static_cast<Context*>(context);
    ContextBinary parsed;
    std::string error;
    if (binary == nullptr ||
        !ReadContextBinary(static_cast<const uint8_t*>(binary), static_cast<size_t>(binarySize),
                           parsed, error)) {
      result = Fail(s, kBadBinary, "compose: " + error);
    } else if (parsed.graphs.size() > graphCapacity) {
      result = Fail(s, kBadArgument, "compose: more graphs than room");
    } else {
      result = MakeGraphs(s, c, binary, binarySize, false, &made);
    }
  }
  if (result == kOk) {
    for (size_t i = 0; i < made.size(); ++i) graphs[i] = made[i];
    *graphCount = static_cast<uint32_t>(made.size());
    *tensorRecordBytes = static_cast<uint32_t>(AtLeast(v, 14) ? sizeof(QnnTensorSlot)
                                                              : sizeof(QnnTensorV1));
  }
  s.lastCompose.result = static_cast<int32_t>(result);
  return result;
}

QnnErrorCode ComposeGraph1(QnnContextHandle context, const void* binary, uint64_t binarySize,
                           QnnGraphHandle* graphs, uint32_t graphCapacity, uint32_t* graphCount) {
  int64_t steered = 0;
  if (lv_standin::EnterCall(LV_QNN_STANDIN_COMPOSE1_ENTRY, &steered)) {
    return static_cast<QnnErrorCode>(steered);
  }
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (graphs == nullptr || graphCount == nullptr) return Fail(s, kBadArgument, "compose: arguments");
  if (!Live(s.contexts, context)) return Fail(s, kBadHandle, "compose: not a context");
  ContextBinary parsed;
  std::string error;
  if (binary == nullptr ||
      !ReadContextBinary(static_cast<const uint8_t*>(binary), static_cast<size_t>(binarySize),
                         parsed, error)) {
    return Fail(s, kBadBinary, "compose: " + error);
  }
  if (parsed.graphs.size() > graphCapacity) {
    return Fail(s, kBadArgument, "compose: more graphs than room");
  }
  std::vector<Graph*> made;
  const QnnErrorCode result =
      MakeGraphs(s, static_cast<Context*>(context), binary, binarySize, false, &made);
  if (result != kOk) return result;
  for (size_t i = 0; i < made.size(); ++i) graphs[i] = made[i];
  *graphCount = static_cast<uint32_t>(made.size());
  return kOk;
}

// ------------------------------------------------------------------ control

namespace {

// A record list's size, its entry at an index and a last record, each read under the lock.
template <typename T>
size_t CountOf(const std::vector<T> State::*list) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return (s.*list).size();
}

template <typename T>
int32_t EntryAt(const std::vector<T> State::*list, size_t index, T* out) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (out == nullptr || index >= (s.*list).size()) return -1;
  *out = (s.*list)[index];
  return 0;
}

template <typename T>
int32_t LastOf(bool State::*has, T State::*record, T* out) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (out == nullptr || !(s.*has)) return -1;
  *out = s.*record;
  return 0;
}

uint64_t PositionCount(uint32_t position) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return position < kPositions ? s.positionCounts[position] : 0;
}

size_t TrapCount() { return CountOf(&State::traps); }

int32_t TrapAt(size_t index, uint32_t* number) { return EntryAt(&State::traps, index, number); }

size_t VoteCount() { return CountOf(&State::votes); }

size_t SettingCount1() { return CountOf(&State::settings1); }

int32_t SettingAt1(size_t index, LvQnnStandInSetting1* out) {
  return EntryAt(&State::settings1, index, out);
}

int32_t VoteAt(size_t index, LvQnnStandInVote* out) { return EntryAt(&State::votes, index, out); }

uint64_t RegistrationCount() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.registrations;
}

int32_t LastRegistration(LvQnnStandInRegistration* out) {
  return LastOf(&State::hasRegistration, &State::lastRegistration, out);
}

uint32_t LiveMemHandles() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<uint32_t>(s.regions.size());
}

int32_t LastDeviceDomain() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.lastDomain;
}

void SetBinaryInfoVersion(uint32_t version) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.binaryInfoVersion = version;
}

uint32_t FunctionRecordBytes() {
  return static_cast<uint32_t>(ShapeOf(Reported()).entries * sizeof(void*));
}

void* g_recordView[QNN_FUNCTION_RECORD_MAX_ENTRIES];

const void* FunctionRecord() {
  size_t entries = 0;
  std::lock_guard<std::mutex> lock(g_providerMutex);
  FillRecord(Reported(), g_recordView, &entries);
  return g_recordView;
}

int32_t LastCompose(LvQnnStandInCompose* out) {
  return LastOf(&State::hasCompose, &State::lastCompose, out);
}

uint32_t LiveContexts() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<uint32_t>(s.contexts.size());
}

const char* LastError() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.lastError.c_str();
}

size_t GraphConfigCount() { return CountOf(&State::graphConfigs); }

int32_t GraphConfigAt(size_t index, LvQnnStandInGraphConfig* out) {
  return EntryAt(&State::graphConfigs, index, out);
}

size_t ContextConfigCount() { return CountOf(&State::contextConfigs); }

int32_t ContextConfigAt(size_t index, LvQnnStandInContextConfig* out) {
  return EntryAt(&State::contextConfigs, index, out);
}

uint32_t LiveSignals() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<uint32_t>(s.signals.size());
}

uint64_t LastSignalTimeoutUs() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.lastSignalTimeoutUs;
}

uint64_t PositionCount1(uint32_t position) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return position < kPositions1 ? s.positionCounts1[position] : 0;
}

int32_t LastBackendInit1(LvQnnStandInBackendInit1* out) {
  return LastOf(&State::hasBackendInit1, &State::lastBackendInit1, out);
}

int32_t BackendInitialized1() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.initialized1 ? 1 : 0;
}

void ResetRecords() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.positionCounts.fill(0);
  s.positionCounts1.fill(0);
  s.hasBackendInit1 = false;
  s.lastBackendInit1 = LvQnnStandInBackendInit1{};
  s.traps.clear();
  s.votes.clear();
  s.settings1.clear();
  s.settingCalls1 = 0;
  s.registrations = 0;
  s.hasRegistration = false;
  s.lastRegistration = LvQnnStandInRegistration{};
  s.lastDomain = -1;
  s.binaryInfoVersion = 1;
  s.hasCompose = false;
  s.lastError.clear();
  s.graphConfigs.clear();
  s.contextConfigs.clear();
  s.lastSignalTimeoutUs = 0;
}

const LvQnnStandInControl kControl = {
    sizeof(LvQnnStandInControl), PositionCount,   TrapCount,           TrapAt,
    VoteCount,                   VoteAt,          RegistrationCount,   LastRegistration,
    LiveMemHandles,              LastDeviceDomain, SetBinaryInfoVersion, FunctionRecordBytes,
    FunctionRecord,              LastCompose,     LiveContexts,        LastError,
    ResetRecords,                PositionCount1,  LastBackendInit1,    BackendInitialized1,
    SettingCount1,               SettingAt1,
    GraphConfigCount,            GraphConfigAt,   ContextConfigCount,  ContextConfigAt,
    LiveSignals,                 LastSignalTimeoutUs,
};

}  // namespace

const LvQnnStandInControl* Control() { return &kControl; }

}  // namespace lv_qnn
