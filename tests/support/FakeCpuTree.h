#pragma once
// A fake kernel CPU tree (proc/cpuinfo and sys/devices/system/cpu/... under a temporary
// directory) and a probe program run over it in a child process (LV_CPU_ROOT), since the
// CPU tables are read once per process. The probe prints one line a call.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/CpuNumbering.h"

extern char** environ;

namespace lvtest {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The affinity of this process: what a child inherits and keeps while no binding succeeds.
inline std::string OwnAffinityText() { return lvtest::CpuListText(lvtest::OwnAffinity()); }

struct ProbeResult {
  int status = -1;
  std::vector<std::string> lines;
  std::string err;
};

// A fake kernel tree: proc/cpuinfo and sys/devices/system/cpu/... under a temp dir. CPUs
// are named in the tree's numbering (lvtest::CpuNumbering; the same numbers until Number()
// is called), so the bound ones are CPUs this process may run on.
class FakeCpuTree {
 public:
  explicit FakeCpuTree(std::string probe) : m_probe(std::move(probe)) {
    std::string tmpl = (fs::temp_directory_path() / "lv-cpu-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    m_root = tmpl;
  }
  ~FakeCpuTree() {
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }

  // Lays out `count` CPUs whose first `bound` are permitted ones; false when fewer are.
  bool Number(int count, int bound) {
    m_numbering = lvtest::CpuNumbering(count, bound);
    return m_numbering.Enough();
  }
  const lvtest::CpuNumbering& Numbering() const { return m_numbering; }
  // Where a thread bound to these CPUs ends up.
  std::string Cpus(const std::vector<int>& cpus) const { return m_numbering.Text(cpus); }

  void Write(const std::string& absolutePath, const std::string& content) const {
    const fs::path path = m_root / absolutePath.substr(1);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  // `processors` lines for the tree's CPUs, and one for each filler.
  void CpuInfo(int processors) const {
    const int lines = processors + static_cast<int>(m_numbering.Fillers().size());
    std::string text;
    for (int i = 0; i < lines; ++i) {
      text += "processor\t: " + std::to_string(i) + "\nBogoMIPS\t: 38.40\n\n";
    }
    Write("/proc/cpuinfo", text);
  }
  void MaxFreq(int cpu, const std::string& content) const {
    Write(MaxFreqPath(m_numbering.Real(cpu)), content);
  }
  // The statistics directory shared by all CPUs ("cpufreq/stats/cpuN/time_in_state").
  void SharedTimeInState(int cpu, const std::string& content) const {
    Write(SharedTimeInStatePath(m_numbering.Real(cpu)), content);
  }
  // The per-CPU statistics directory ("cpuN/cpufreq/stats/time_in_state").
  void CpuTimeInState(int cpu, const std::string& content) const {
    Write(CpuTimeInStatePath(m_numbering.Real(cpu)), content);
  }

  // Runs the probe with `calls` as its arguments, the tree as its CPU root.
  ProbeResult Run(const std::vector<std::string>& calls) const {
    // Fillers get CPU 0's frequency files, so they join its cluster.
    for (const int filler : m_numbering.Fillers()) {
      const int first = m_numbering.Real(0);
      CopyIfPresent(MaxFreqPath(first), MaxFreqPath(filler));
      CopyIfPresent(SharedTimeInStatePath(first), SharedTimeInStatePath(filler));
      CopyIfPresent(CpuTimeInStatePath(first), CpuTimeInStatePath(filler));
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "LV_CPU_ROOT=", 12) != 0) env.emplace_back(*e);
    }
    env.push_back("LV_CPU_ROOT=" + m_root.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> args = {m_probe};
    args.insert(args.end(), calls.begin(), calls.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const fs::path outPath = m_root / "probe.out";
    const fs::path errPath = m_root / "probe.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    ProbeResult result;
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      ADD_FAILURE() << "posix_spawn: " << std::strerror(rc);
      return result;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = status;
    std::istringstream out(ReadAll(outPath));
    for (std::string line; std::getline(out, line);) result.lines.push_back(line);
    result.err = ReadAll(errPath);
    return result;
  }

 private:
  static std::string MaxFreqPath(int cpu) {
    return "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/cpuinfo_max_freq";
  }
  static std::string SharedTimeInStatePath(int cpu) {
    return "/sys/devices/system/cpu/cpufreq/stats/cpu" + std::to_string(cpu) + "/time_in_state";
  }
  static std::string CpuTimeInStatePath(int cpu) {
    return "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/stats/time_in_state";
  }
  void CopyIfPresent(const std::string& from, const std::string& to) const {
    const fs::path source = m_root / from.substr(1);
    if (fs::exists(source)) Write(to, ReadAll(source));
  }

  std::string m_probe;
  fs::path m_root;
  lvtest::CpuNumbering m_numbering;
};

}  // namespace lvtest
