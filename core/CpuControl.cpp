#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <vector>

#include "Lucernova/TimeUtils.h"
#include "lv_platform/CpuFiles.h"

namespace {

// The set handed to the kernel covers CPUs 0..1023 in 128 bytes.
constexpr int kCpuSetBytes = 128;
constexpr int kCpuSetCpus = kCpuSetBytes * 8;
static_assert(sizeof(cpu_set_t) == kCpuSetBytes, "cpu_set_t is expected to hold 1024 CPUs");

// Counts the lines of /proc/cpuinfo that begin with "processor"; fewer than two, or no
// readable file, count as one CPU.
int CountCpus() {
  FILE* fp = lv_platform::OpenCpuFile("/proc/cpuinfo", "r");
  if (fp == nullptr) return 1;
  int count = 0;
  bool atLineStart = true;
  char line[1024];
  while (std::fgets(line, sizeof(line), fp) != nullptr) {
    // A line longer than the buffer arrives in chunks; only its first chunk is a line start.
    if (atLineStart && std::strncmp(line, "processor", 9) == 0) ++count;
    const size_t len = std::strlen(line);
    atLineStart = (len > 0 && line[len - 1] == '\n');
  }
  std::fclose(fp);
  return count < 2 ? 1 : count;
}

int CpuCount() {
  static const int count = CountCpus();
  return count;
}

const bool g_cpusCountedAtLoad = (CpuCount(), true);

// Maximum frequency -> CPUs with it; ascending, so cluster 0 is the slowest.
using ClusterTable = std::map<int, std::vector<int>>;

std::once_flag g_clusterOnce;
ClusterTable g_clusters;
std::vector<const std::vector<int>*> g_clusterList;  // g_clusters in ascending order
std::atomic<bool> g_bWarned{false};
std::atomic<int> g_nPowerSaveMode{0};

// The largest first number of the lines of a time_in_state file ("<freq> <time>"), 0 for
// an empty file.
int MaxFrequencyFromTimeInState(FILE* fp) {
  int maxFreq = 0;
  int freq = 0;
  while (std::fscanf(fp, "%d %*d", &freq) == 1) {
    if (freq > maxFreq) maxFreq = freq;
  }
  return maxFreq;
}

int MaxFrequencyOfCpu(int cpu) {
  char path[256];
  std::snprintf(path, sizeof(path), "/sys/devices/system/cpu/cpufreq/stats/cpu%d/time_in_state", cpu);
  FILE* fp = lv_platform::OpenCpuFile(path, "r");
  if (fp == nullptr) {
    std::snprintf(path, sizeof(path), "/sys/devices/system/cpu/cpu%d/cpufreq/stats/time_in_state", cpu);
    fp = lv_platform::OpenCpuFile(path, "r");
  }
  if (fp != nullptr) {
    const int maxFreq = MaxFrequencyFromTimeInState(fp);
    std::fclose(fp);
    return maxFreq;
  }
  std::snprintf(path, sizeof(path), "/sys/devices/system/cpu/cpu%d/cpufreq/cpuinfo_max_freq", cpu);
  fp = lv_platform::OpenCpuFile(path, "r");
  if (fp == nullptr) return -1;
  int maxFreq = -1;
  if (std::fscanf(fp, "%d", &maxFreq) != 1) maxFreq = -1;
  std::fclose(fp);
  return maxFreq;
}

void BuildClusterTable() {
  // Built aside and published whole, so a failed build leaves the table empty and the
  // once-guard lets the next call try again.
  ClusterTable table;
  const int count = CpuCount();
  for (int cpu = 0; cpu < count; ++cpu) table[MaxFrequencyOfCpu(cpu)].push_back(cpu);
  std::vector<const std::vector<int>*> list;
  list.reserve(table.size());
  g_clusters.swap(table);
  for (const auto& entry : g_clusters) list.push_back(&entry.second);
  g_clusterList.swap(list);
}

// The CPUs of the clusters `mask` selects, clusters in ascending order.
std::vector<int> SelectCpus(unsigned char mask) {
  const size_t clusterCount = g_clusterList.size();
  std::vector<int> cpus;
  if (mask == 255) {
    for (const auto* cluster : g_clusterList) cpus.insert(cpus.end(), cluster->begin(), cluster->end());
    return cpus;
  }
  const size_t bitCount = clusterCount < 8 ? clusterCount : 8;
  const unsigned validBits = (1u << bitCount) - 1u;
  if ((mask & validBits) == 0) {
    // Also for more than eight clusters, where the fastest has no bit of its own.
    const auto* fastest = g_clusterList.back();
    return std::vector<int>(fastest->begin(), fastest->end());
  }
  for (size_t n = 0; n < bitCount; ++n) {
    if ((mask >> n) & 1u) cpus.insert(cpus.end(), g_clusterList[n]->begin(), g_clusterList[n]->end());
  }
  return cpus;
}

}  // namespace

namespace Lucernova {

int set_cpu_enable(unsigned char mask) {
  (void)g_cpusCountedAtLoad;
  try {
    std::call_once(g_clusterOnce, BuildClusterTable);
    if (g_clusterList.size() < 2) {
      if (!g_bWarned.exchange(true)) std::fprintf(stderr, "SMP cpu powersave not supported\n");
      return -1;
    }
    const std::vector<int> cpus = SelectCpus(mask);
    cpu_set_t set;
    CPU_ZERO(&set);
    // CPUs the 1024-CPU set cannot hold are left out.
    for (const int cpu : cpus) {
      if (cpu >= 0 && cpu < kCpuSetCpus) CPU_SET(cpu, &set);
    }
    const long ret = syscall(SYS_sched_setaffinity, gettid(), kCpuSetBytes, &set);
    if (ret != 0) {
      std::fprintf(stderr, "syscall error %d\n", static_cast<int>(ret));
      return -1;
    }
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}

int set_cpu_powersave(int mode) {
  const unsigned char mask = (mode == 0) ? 255 : (mode == 1) ? 1 : 254;
  if (set_cpu_enable(mask) != 0) return -1;
  g_nPowerSaveMode.store(mode, std::memory_order_relaxed);
  return 0;
}

int get_cpu_powersave() { return g_nPowerSaveMode.load(std::memory_order_relaxed); }

}  // namespace Lucernova
