// Reads the Neuron runtime table in a fresh process (it loads once per process) and prints
//   "loaded=<0|1> major=<n> version=<a.b.c> always=<n> first=<n> second=<n> muxer=<n>
//    library=<folder/file or none>"
// counting the resolved slots of each family, and naming the library the always-looked-up
// version query came from. Arguments, in order of use:
//   extra:<path>          appended to the wrapper's extra library paths
//   names:<lib>:<major>   the names library <lib> reports <major> (fail: its query fails)
//   version:<lib>:<major> the stand-in <lib> reports <major> (fail: its query fails)
//   threads:<n>           n threads ask for the table at the same moment first
//   check:<path>          then prints "open <folder/file>=<0|1>": is that library loaded
//   refail:<lib>          then makes the names library's query fail and prints
//                         "major after failure=<n>"

#include <dlfcn.h>
#include <lv_platform/StandInRuntime.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lvnet/backends/neuron/NeuronRuntime.h"
#include "lvnet/core/WrapperSettingsTesting.h"

using LVNet::NeuronRuntime;

namespace {

std::string LastTwo(const std::string& path) {
  const size_t last = path.rfind('/');
  if (last == std::string::npos || last == 0) return path;
  const size_t before = path.rfind('/', last - 1);
  return before == std::string::npos ? path : path.substr(before + 1);
}

using NamesSet = void (*)(int, int);

bool SetNames(const std::string& lib, const std::string& major) {
  void* handle = dlopen(lib.c_str(), RTLD_LAZY);
  const auto set = handle != nullptr
                       ? reinterpret_cast<NamesSet>(dlsym(handle, "lvtest_neuron_names_set"))
                       : nullptr;
  if (set == nullptr) return false;
  if (major == "fail") {
    set(0, 1);
  } else {
    set(std::atoi(major.c_str()), 0);
  }
  return true;
}

bool SetStandIn(const std::string& lib, const std::string& major) {
  void* handle = dlopen(lib.c_str(), RTLD_LAZY);
  const auto entry = handle != nullptr ? reinterpret_cast<LvStandInControlEntry>(
                                             dlsym(handle, LV_STANDIN_CONTROL_ENTRY))
                                       : nullptr;
  const LvStandInControl* control = entry != nullptr ? entry() : nullptr;
  if (control == nullptr) return false;
  if (major == "fail") {
    control->failEntry("NeuronRuntime_getVersion", 7, 0);
  } else {
    control->setVersion(std::atoi(major.c_str()), 0, 1, nullptr);
  }
  return true;
}

// "<lib>:<value>" split at the last colon.
bool Split(const char* text, std::string* lib, std::string* value) {
  const char* colon = std::strrchr(text, ':');
  if (colon == nullptr) return false;
  lib->assign(text, colon);
  value->assign(colon + 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> extra, checks;
  std::string refail;
  int threadCount = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string lib, value;
    if (arg.rfind("extra:", 0) == 0) {
      extra.push_back(arg.substr(6));
    } else if (arg.rfind("names:", 0) == 0 && Split(argv[i] + 6, &lib, &value)) {
      if (!SetNames(lib, value)) return 3;
    } else if (arg.rfind("version:", 0) == 0 && Split(argv[i] + 8, &lib, &value)) {
      if (!SetStandIn(lib, value)) return 3;
    } else if (arg.rfind("threads:", 0) == 0) {
      threadCount = std::atoi(arg.c_str() + 8);
    } else if (arg.rfind("check:", 0) == 0) {
      checks.push_back(arg.substr(6));
    } else if (arg.rfind("refail:", 0) == 0) {
      refail = arg.substr(7);
    } else {
      return 2;
    }
  }
  if (!extra.empty()) LVNet::SetLibraryPathsForTesting(extra);

  if (threadCount > 0) {
    std::vector<const NeuronRuntime*> seen(static_cast<size_t>(threadCount), nullptr);
    std::mutex mutex;
    std::condition_variable start;
    int ready = 0;
    bool go = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
      threads.emplace_back([&, t] {
        {
          std::unique_lock<std::mutex> lock(mutex);
          ++ready;
          start.notify_all();
          start.wait(lock, [&] { return go; });
        }
        seen[static_cast<size_t>(t)] = &NeuronRuntime::instance();
      });
    }
    {
      std::unique_lock<std::mutex> lock(mutex);
      start.wait(lock, [&] { return ready == threadCount; });
      go = true;
    }
    start.notify_all();
    for (std::thread& thread : threads) thread.join();
    bool same = true;
    for (const NeuronRuntime* runtime : seen) same = same && runtime == &NeuronRuntime::instance();
    std::printf("threads=%d same=%d\n", threadCount, same ? 1 : 0);
  }

  const NeuronRuntime& runtime = NeuronRuntime::instance();
  int counts[4] = {};
  for (int slot = 0; slot < NeuronRuntime::kEntryCount; ++slot) {
    if (runtime.entry(static_cast<NeuronRuntime::Entry>(slot)) == nullptr) continue;
    const int family = slot < NeuronRuntime::kFirstInterfaceBegin    ? 0
                       : slot < NeuronRuntime::kSecondInterfaceBegin ? 1
                       : slot < NeuronRuntime::kMuxerBegin           ? 2
                                                                     : 3;
    ++counts[family];
  }
  std::string library = "none";
  Dl_info info;
  void* versionEntry = runtime.entry(NeuronRuntime::NeuronRuntime_getVersion);
  if (versionEntry != nullptr && dladdr(versionEntry, &info) != 0 && info.dli_fname != nullptr) {
    library = LastTwo(info.dli_fname);
  }
  const NeuronRuntimeVersion& v = runtime.version();
  std::printf("loaded=%d major=%d version=%d.%d.%d always=%d first=%d second=%d muxer=%d "
              "library=%s\n",
              runtime.isLoaded() ? 1 : 0, runtime.majorVersion(), v.major, v.minor, v.patch,
              counts[0], counts[1], counts[2], counts[3], library.c_str());
  for (const std::string& path : checks) {
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    std::printf("open %s=%d\n", LastTwo(path).c_str(), handle != nullptr ? 1 : 0);
  }
  if (!refail.empty()) {
    if (!SetNames(refail, "fail")) return 3;
    std::printf("major after failure=%d\n", runtime.majorVersion());
  }
  return 0;
}
