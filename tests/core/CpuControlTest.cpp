// The CPU table is read once per process, so every case runs cpu_probe in a child process
// over a fake CPU tree (LV_CPU_ROOT) and checks what it prints.

#include <gtest/gtest.h>
#include <sched.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string CpuListText(const cpu_set_t& set) {
  std::string text;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    if (!text.empty()) text += ",";
    text += std::to_string(cpu);
  }
  return text;
}

cpu_set_t OwnAffinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof(set), &set);
  return set;
}

// The affinity of this process without the given CPUs: what a child inherits and keeps of it.
std::string OwnAffinityWithout(std::initializer_list<int> cpus) {
  cpu_set_t set = OwnAffinity();
  for (const int cpu : cpus) CPU_CLR(cpu, &set);
  return CpuListText(set);
}

struct ProbeResult {
  int status = -1;
  std::vector<std::string> lines;
  std::string err;
};

// A fake kernel tree: proc/cpuinfo and sys/devices/system/cpu/... under a temp dir.
class FakeCpuTree {
 public:
  FakeCpuTree() {
    std::string tmpl = (fs::temp_directory_path() / "lv-cpu-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    m_root = tmpl;
  }
  ~FakeCpuTree() {
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }

  void Write(const std::string& absolutePath, const std::string& content) const {
    const fs::path path = m_root / absolutePath.substr(1);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  void CpuInfo(int processors) const {
    std::string text;
    for (int i = 0; i < processors; ++i) {
      text += "processor\t: " + std::to_string(i) + "\nBogoMIPS\t: 38.40\n\n";
    }
    Write("/proc/cpuinfo", text);
  }
  void MaxFreq(int cpu, const std::string& content) const {
    Write("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/cpuinfo_max_freq", content);
  }
  // The statistics directory shared by all CPUs ("cpufreq/stats/cpuN/time_in_state").
  void SharedTimeInState(int cpu, const std::string& content) const {
    Write("/sys/devices/system/cpu/cpufreq/stats/cpu" + std::to_string(cpu) + "/time_in_state", content);
  }
  // The per-CPU statistics directory ("cpuN/cpufreq/stats/time_in_state").
  void CpuTimeInState(int cpu, const std::string& content) const {
    Write("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/stats/time_in_state", content);
  }

  ProbeResult Run(const std::vector<std::string>& calls) const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "LV_CPU_ROOT=", 12) != 0) env.emplace_back(*e);
    }
    env.push_back("LV_CPU_ROOT=" + m_root.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> args = {LV_CPU_PROBE_PATH};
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
  fs::path m_root;
};

class CpuControl : public testing::Test {
 protected:
  void SetUp() override {
    const cpu_set_t own = OwnAffinity();
    for (int cpu = 0; cpu < 4; ++cpu) {
      if (!CPU_ISSET(cpu, &own)) GTEST_SKIP() << "this process may not run on CPU " << cpu;
    }
  }

  FakeCpuTree tree;
};

void ExpectProbe(const ProbeResult& r, const std::vector<std::string>& lines, const std::string& err) {
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.lines, lines);
  EXPECT_EQ(r.err, err);
}

}  // namespace

TEST_F(CpuControl, PowerSaveModesPinTheSlowClusterTheFastClusterOrAllCpus) {
  tree.CpuInfo(4);
  // Numerically 900000 < 2400000, though not as text.
  tree.MaxFreq(0, "900000\n");
  tree.MaxFreq(1, "900000\n");
  tree.MaxFreq(2, "2400000\n");
  tree.MaxFreq(3, "2400000\n");
  ExpectProbe(tree.Run({"powersave:1", "powersave:2", "powersave:0", "enable:255"}),
              {"powersave:1 -> 0 mode=1 cpus=0,1",
               "powersave:2 -> 0 mode=2 cpus=2,3",
               "powersave:0 -> 0 mode=0 cpus=0,1,2,3",
               "enable:255 -> 0 mode=0 cpus=0,1,2,3"},
              "");
}

TEST_F(CpuControl, MasksSelectClustersByBitAndFallBackToTheFastest) {
  tree.CpuInfo(4);
  tree.MaxFreq(0, "300000");
  tree.MaxFreq(1, "1200000");
  tree.MaxFreq(2, "2000000");
  tree.MaxFreq(3, "2000000");
  ExpectProbe(tree.Run({"enable:8", "enable:1", "enable:0", "enable:5", "enable:11", "enable:128",
                        "enable:254", "powersave:7", "enable:6"}),
              {"enable:8 -> 0 mode=0 cpus=2,3",      // no bit of the three clusters
               "enable:1 -> 0 mode=0 cpus=0",
               "enable:0 -> 0 mode=0 cpus=2,3",
               "enable:5 -> 0 mode=0 cpus=0,2,3",
               "enable:11 -> 0 mode=0 cpus=0,1",     // bit 3 has no cluster
               "enable:128 -> 0 mode=0 cpus=2,3",
               "enable:254 -> 0 mode=0 cpus=1,2,3",
               "powersave:7 -> 0 mode=7 cpus=1,2,3",  // every cluster but the slowest
               "enable:6 -> 0 mode=7 cpus=1,2,3"},
              "");
}

TEST_F(CpuControl, TimeInStateIsPreferredAndGivesItsLargestFrequency) {
  tree.CpuInfo(4);
  // Unsorted lines: the largest counts, not the last.
  tree.SharedTimeInState(0, "300000 10\n1500000 20\n800000 5\n");
  tree.MaxFreq(0, "100\n");
  tree.CpuTimeInState(1, "1500000 3\n");
  tree.MaxFreq(1, "100\n");
  tree.MaxFreq(2, "1000000\n");
  tree.CpuTimeInState(3, "");  // empty: frequency 0, cpuinfo_max_freq unused
  tree.MaxFreq(3, "5000000\n");
  ExpectProbe(tree.Run({"enable:1", "enable:2", "enable:4"}),
              {"enable:1 -> 0 mode=0 cpus=3",
               "enable:2 -> 0 mode=0 cpus=2",
               "enable:4 -> 0 mode=0 cpus=0,1"},
              "");
}

TEST_F(CpuControl, UnreadableFrequenciesFormTheirOwnSlowestCluster) {
  tree.CpuInfo(4);
  tree.MaxFreq(0, "garbage\n");  // no number: -1
  // CPU 1 has no frequency file at all: -1.
  tree.MaxFreq(2, "800000\n");
  // Reading stops at the first line without a number.
  tree.SharedTimeInState(3, "500000 1\nbogus\n9000000 1\n");
  ExpectProbe(tree.Run({"enable:1", "enable:2", "enable:4"}),
              {"enable:1 -> 0 mode=0 cpus=0,1",
               "enable:2 -> 0 mode=0 cpus=3",
               "enable:4 -> 0 mode=0 cpus=2"},
              "");
}

TEST_F(CpuControl, CpuCountComesFromProcessorLinesOfCpuinfo) {
  // Three CPUs: a "processor" elsewhere in a line, a capitalised one and the rest of an
  // over-long line do not count.
  tree.Write("/proc/cpuinfo", "processor\t: 0\nmodel name\t: ARMv8 processor\n"
                              "processor\t: 1\nProcessor\t: AArch64 Processor rev 0\n" +
                                  std::string(1023, 'x') + "processor\t: 7\n"
                                  "processor\t: 2\n");
  tree.MaxFreq(0, "100");
  tree.MaxFreq(1, "200");
  tree.MaxFreq(2, "200");
  tree.MaxFreq(3, "300");  // beyond the count: never read
  ExpectProbe(tree.Run({"powersave:2", "enable:0"}),
              {"powersave:2 -> 0 mode=2 cpus=1,2", "enable:0 -> 0 mode=2 cpus=1,2"}, "");
}

TEST_F(CpuControl, CpuNumbersBeyondTheKernelSetAreLeftOutAndAnEmptySetFails) {
  tree.CpuInfo(1100);
  tree.MaxFreq(0, "100");
  tree.MaxFreq(1, "100");
  for (int cpu = 2; cpu < 1024; ++cpu) tree.MaxFreq(cpu, "150");
  for (int cpu = 1024; cpu < 1100; ++cpu) tree.MaxFreq(cpu, "200");
  const std::string all = OwnAffinityWithout({});
  const std::string notSlow = OwnAffinityWithout({0, 1});
  ExpectProbe(tree.Run({"powersave:1", "enable:4", "powersave:2", "enable:4", "powersave:0"}),
              {"powersave:1 -> 0 mode=1 cpus=0,1",
               "enable:4 -> -1 mode=1 cpus=0,1",  // only CPUs 1024 and up: nothing to bind
               "powersave:2 -> 0 mode=2 cpus=" + notSlow,
               "enable:4 -> -1 mode=2 cpus=" + notSlow,
               "powersave:0 -> 0 mode=0 cpus=" + all},
              "syscall error -1\nsyscall error -1\n");
}

TEST_F(CpuControl, FailedPowerSaveKeepsTheStoredMode) {
  const cpu_set_t own = OwnAffinity();
  if (CPU_ISSET(600, &own)) GTEST_SKIP() << "this machine has a CPU 600";
  // Clusters: 50 {600}, 100 {0, 1}, 200 {2..599}; CPU 600 does not exist here, so the
  // slowest cluster cannot be bound.
  tree.CpuInfo(601);
  tree.MaxFreq(0, "100");
  tree.MaxFreq(1, "100");
  for (int cpu = 2; cpu < 600; ++cpu) tree.MaxFreq(cpu, "200");
  tree.MaxFreq(600, "50");
  const std::string all = OwnAffinityWithout({});
  ExpectProbe(tree.Run({"powersave:2", "powersave:1", "enable:2", "powersave:1"}),
              {"powersave:2 -> 0 mode=2 cpus=" + all,
               "powersave:1 -> -1 mode=2 cpus=" + all,
               "enable:2 -> 0 mode=2 cpus=0,1",
               "powersave:1 -> -1 mode=2 cpus=0,1"},
              "syscall error -1\nsyscall error -1\n");
}

struct SingleClusterCase {
  const char* name;
  void (*make)(const FakeCpuTree&);
};

void PrintTo(const SingleClusterCase& c, std::ostream* os) { *os << c.name; }

class CpuControlSingleCluster : public CpuControl,
                                public testing::WithParamInterface<SingleClusterCase> {};

TEST_P(CpuControlSingleCluster, EveryCallFailsAndWarnsOnce) {
  GetParam().make(tree);
  const std::string own = OwnAffinityWithout({});
  ExpectProbe(tree.Run({"powersave:1", "powersave:1", "enable:255", "powersave:0"}),
              {"powersave:1 -> -1 mode=0 cpus=" + own,
               "powersave:1 -> -1 mode=0 cpus=" + own,
               "enable:255 -> -1 mode=0 cpus=" + own,
               "powersave:0 -> -1 mode=0 cpus=" + own},
              "SMP cpu powersave not supported\n");
}

INSTANTIATE_TEST_SUITE_P(
    Trees, CpuControlSingleCluster,
    testing::Values(
        SingleClusterCase{"OneFrequency",
                          [](const FakeCpuTree& t) {
                            t.CpuInfo(4);
                            for (int cpu = 0; cpu < 4; ++cpu) t.MaxFreq(cpu, "1800000");
                          }},
        SingleClusterCase{"NoFrequencyFiles", [](const FakeCpuTree& t) { t.CpuInfo(4); }},
        // Without cpuinfo there is one CPU, however its neighbours differ.
        SingleClusterCase{"NoCpuinfo",
                          [](const FakeCpuTree& t) {
                            t.MaxFreq(0, "100");
                            t.MaxFreq(1, "200");
                          }},
        SingleClusterCase{"OneProcessorLine",
                          [](const FakeCpuTree& t) {
                            t.CpuInfo(1);
                            t.MaxFreq(0, "100");
                            t.MaxFreq(1, "200");
                          }},
        SingleClusterCase{"EmptyCpuinfo",
                          [](const FakeCpuTree& t) {
                            t.Write("/proc/cpuinfo", "");
                            t.MaxFreq(0, "100");
                            t.MaxFreq(1, "200");
                          }}),
    [](const testing::TestParamInfo<SingleClusterCase>& info) { return std::string(info.param.name); });
