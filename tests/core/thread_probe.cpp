// Runs a thread scenario whose outcome shows only at process exit, or that needs the
// process-wide state fresh, and prints what it saw, one line each, with write(2) so that
// nothing is lost to unflushed buffers at exit or quick_exit.
//   exit | quick_exit   hands over a teardown thread still running, then ends the process
//   stop-before         runs the exit handler and a null hand-over before any hand-over
//   stop-twice          stops twice, then hands over a teardown thread after the stop
//   start-fails         hands over a thread while the worker cannot be started
//   powersave:<mode>    a pool of two workers applies the power-save mode to itself

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "core/AsyncUtils.h"
#include "core/WorkerPool.h"
#include "support/CpuNumbering.h"

namespace {

void Say(const std::string& line) {
  const std::string text = line + "\n";
  if (write(1, text.data(), text.size()) < 0) std::abort();
}

// Threads of this process whose system name is `name`.
int CountThreadsNamed(const std::string& name) {
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string comm;
    if (std::getline(in, comm) && comm == name) ++count;
  }
  closedir(dir);
  return count;
}

int CountWorkers() { return CountThreadsNamed("syncUtilsWorker"); }


std::thread* SlowTeardown(const std::string& doneLine) {
  return new std::thread([doneLine] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Say(doneLine);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string mode = argv[1];
  if (mode == "exit" || mode == "quick_exit") {
    LVCore::RegisterExitRelease(SlowTeardown("teardown done"));
    Say("calling " + mode);
    if (mode == "exit") std::exit(0);
    std::quick_exit(0);
  }
  if (mode == "stop-before") {
    LVCore::AsyncUtils::stop_worker();
    LVCore::RegisterExitRelease(nullptr);
    Say("workers=" + std::to_string(CountWorkers()));
    // The stop did nothing: a later hand-over is still served by a running worker.
    LVCore::RegisterExitRelease(SlowTeardown("teardown done"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Say("workers=" + std::to_string(CountWorkers()));
    return 0;
  }
  if (mode == "stop-twice") {
    LVCore::RegisterExitRelease(new std::thread([] {}));
    LVCore::AsyncUtils::stop_worker();
    Say("workers=" + std::to_string(CountWorkers()));
    LVCore::AsyncUtils::stop_worker();
    Say("stopped again");
    LVCore::RegisterExitRelease(SlowTeardown("late teardown done"));
    Say("calling exit");
    std::exit(0);
  }
  if (mode == "start-fails") {
    LVCore::AsyncTestHooks::g_nFailWorkerStarts.store(1);
    std::atomic<bool> ran{false};
    LVCore::RegisterExitRelease(new std::thread([&ran] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ran.store(true);
    }));
    Say(std::string("joined in caller=") + (ran.load() ? "1" : "0"));
    Say("workers=" + std::to_string(CountWorkers()));
    return 0;
  }
  if (mode.rfind("powersave:", 0) == 0) {
    LVCore::WorkerPool pool;
    pool.SetThreadCount(2, "ps");
    pool.SetCpuPowersave(std::atoi(mode.c_str() + 10));
    for (const auto& worker : pool.m_vecWorkers) {
      const int id = worker->m_nId;
      worker->Post([id] { Say("worker " + std::to_string(id) + " cpus=" + lvtest::ThreadAffinityText()); });
      worker->WaitIdle();
    }
    Say("caller cpus=" + lvtest::ThreadAffinityText());
    return 0;
  }
  return 2;
}
