// Reads the SNPE runtime table in a fresh process (it loads once per process) and prints
//   "loaded=<0|1> major=<n> minor=<n> teeny=<n> build=<text> version=<a> later=<b>"
// where a and b count the resolved slots of the version family and of the later names.
// With the argument "threads:<n>", n threads ask for the table at the same moment first,
// and a line "threads=<n> same=<0|1>" follows. When LV_SNPE_TEST_LOG names the test
// library's event file, "done" is appended to it once the table has been read.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "lvnet/backends/snpe/SnpeRuntime.h"

using LVNet::SnpeRuntime;

int main(int argc, char** argv) {
  int threadCount = 0;
  if (argc > 1 && std::strncmp(argv[1], "threads:", 8) == 0) threadCount = std::atoi(argv[1] + 8);

  std::vector<const SnpeRuntime*> seen(static_cast<size_t>(threadCount), nullptr);
  if (threadCount > 0) {
    std::mutex mutex;
    std::condition_variable start;
    int ready = 0;
    bool go = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
      threads.emplace_back([&, i] {
        {
          std::unique_lock<std::mutex> lock(mutex);
          ++ready;
          start.notify_all();
          start.wait(lock, [&] { return go; });
        }
        seen[static_cast<size_t>(i)] = &SnpeRuntime::instance();
      });
    }
    {
      std::unique_lock<std::mutex> lock(mutex);
      start.wait(lock, [&] { return ready == threadCount; });
      go = true;
    }
    start.notify_all();
    for (std::thread& thread : threads) thread.join();
  }

  const SnpeRuntime& runtime = SnpeRuntime::instance();
  int version = 0;
  int later = 0;
  for (int slot = 0; slot < SnpeRuntime::kEntryCount; ++slot) {
    if (runtime.entry(static_cast<SnpeRuntime::Entry>(slot)) == nullptr) continue;
    ++(slot < SnpeRuntime::kVersionEntryCount ? version : later);
  }
  std::printf("loaded=%d major=%d minor=%d teeny=%d build=%s version=%d later=%d\n",
              runtime.isLoaded() ? 1 : 0, runtime.majorVersion(), runtime.minorVersion(),
              runtime.teenyVersion(), runtime.buildText().c_str(), version, later);
  if (threadCount > 0) {
    bool same = true;
    for (const SnpeRuntime* table : seen) same = same && table == &runtime;
    std::printf("threads=%d same=%d\n", threadCount, same ? 1 : 0);
  }
  const char* log = std::getenv("LV_SNPE_TEST_LOG");
  if (log != nullptr && log[0] != '\0') {
    if (FILE* file = std::fopen(log, "a")) {
      std::fputs("done\n", file);
      std::fclose(file);
    }
  }
  return 0;
}
