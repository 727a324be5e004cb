// Runs face-analysis CPU calls named on the command line in a fresh process (the CPU tables
// are read once per process) and prints one line a call:
//   "mode:<m> -> <return> cpus=<affinity of this thread>"      setCpuPowerSave
//   "mask:<m> -> <return> cpus=<affinity of this thread>"      setCpuClusterMask
//   "pool:<m> -> <return> worker=<its affinity> caller=<this thread's>"
//                                       ThreadPool::setCpuPowerSave on a one-worker pool

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "face/thread/ThreadPool.h"
#include "support/CpuNumbering.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, "mode:", 5) == 0) {
      const int ret = LVAI::setCpuPowerSave(std::atoi(arg + 5));
      std::printf("%s -> %d cpus=%s\n", arg, ret, lvtest::ThreadAffinityText().c_str());
    } else if (std::strncmp(arg, "mask:", 5) == 0) {
      const int ret = LVAI::setCpuClusterMask(std::atoi(arg + 5));
      std::printf("%s -> %d cpus=%s\n", arg, ret, lvtest::ThreadAffinityText().c_str());
    } else if (std::strncmp(arg, "pool:", 5) == 0) {
      LVAI::ThreadPool pool;
      pool.resize(2, "Power");
      const int ret = pool.setCpuPowerSave(std::atoi(arg + 5));
      std::string worker;
      pool.worker(0).post([&worker] { worker = lvtest::ThreadAffinityText(); });
      pool.worker(0).WaitIdle();
      std::printf("%s -> %d worker=%s caller=%s\n", arg, ret, worker.c_str(),
                  lvtest::ThreadAffinityText().c_str());
    } else {
      std::fprintf(stderr, "unknown call %s\n", arg);
      return 2;
    }
    std::fflush(stdout);
  }
  return 0;
}
