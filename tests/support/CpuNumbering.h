#pragma once
// CPU numbers for fake CPU trees (LV_CPU_ROOT) whose CPUs a test really binds threads to.
// A test describes its tree in its own numbering: "logical" CPUs 0, 1, 2, ...; the
// numbering places the first few of them on CPUs the kernel lets this process run on, so
// the test runs wherever enough such CPUs exist, not only where CPUs 0-3 are allowed.

#include <sched.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace lvtest {

// "0,1,5": the CPUs of a set, ascending.
inline std::string CpuListText(const cpu_set_t& set) {
  std::string text;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    if (!text.empty()) text += ",";
    text += std::to_string(cpu);
  }
  return text;
}

// The affinity of the calling thread (and so what a child process starts with).
inline cpu_set_t OwnAffinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof(set), &set);
  return set;
}

// The calling thread's affinity as CpuListText gives it, or "error" when it cannot be read.
inline std::string ThreadAffinityText() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return "error";
  return CpuListText(set);
}

// The CPUs the kernel lets a thread of this process be bound to: its cpuset's online CPUs.
// That can be wider than the own affinity (narrowed by taskset, say), since a thread may
// widen its own. A helper thread asks for every CPU and reads back what it was given.
inline cpu_set_t PermittedCpus() {
  cpu_set_t set = OwnAffinity();
  std::thread probe([&set] {
    cpu_set_t every;
    CPU_ZERO(&every);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &every);
    cpu_set_t given;
    CPU_ZERO(&given);
    if (sched_setaffinity(0, sizeof(every), &every) == 0 &&
        sched_getaffinity(0, sizeof(given), &given) == 0) {
      set = given;
    }
  });
  probe.join();
  return set;
}

// A tree of `count` logical CPUs whose first `bound` sit on permitted CPUs, in order. The
// tree's real CPUs are 0 .. RealCount() - 1: logical CPUs 0 .. bound - 1 are the first
// `bound` permitted CPUs, logical CPUs bound .. count - 1 the remaining real numbers in
// ascending order, and logical CPUs from `count` on (CPUs past the tree's count) follow
// RealCount(). When the bound CPUs end past `count`, the real CPUs left over ("fillers")
// stand for no logical CPU: they are never permitted, so a test gives them the files of a
// bound CPU to put them in its cluster, where binding drops them.
class CpuNumbering {
 public:
  CpuNumbering() : CpuNumbering(0, 0) {}
  CpuNumbering(int count, int bound) : m_permitted(PermittedCpus()), m_count(count) {
    std::vector<int> chosen;
    for (int cpu = 0; cpu < CPU_SETSIZE && static_cast<int>(chosen.size()) < bound; ++cpu) {
      if (CPU_ISSET(cpu, &m_permitted)) chosen.push_back(cpu);
    }
    m_enough = static_cast<int>(chosen.size()) == bound;
    m_realCount = std::max(count, chosen.empty() ? 0 : chosen.back() + 1);
    m_real = chosen;
    for (int cpu = 0; cpu < m_realCount; ++cpu) {
      if (std::find(chosen.begin(), chosen.end(), cpu) != chosen.end()) continue;
      if (static_cast<int>(m_real.size()) < count) {
        m_real.push_back(cpu);
      } else {
        m_fillers.push_back(cpu);
      }
    }
  }

  // False when the process may run on fewer CPUs than the tree binds.
  bool Enough() const { return m_enough; }
  int RealCount() const { return m_realCount; }
  const std::vector<int>& Fillers() const { return m_fillers; }
  const cpu_set_t& Permitted() const { return m_permitted; }

  int Real(int logical) const {
    if (logical < static_cast<int>(m_real.size())) return m_real[static_cast<size_t>(logical)];
    return m_realCount + (logical - m_count);
  }

  // What a thread bound to these logical CPUs ends up on: their real numbers the kernel
  // permits, ascending.
  std::string Text(const std::vector<int>& logical) const {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : logical) {
      const int real = Real(cpu);
      if (real >= 0 && real < CPU_SETSIZE && CPU_ISSET(real, &m_permitted)) CPU_SET(real, &set);
    }
    return CpuListText(set);
  }

  // Text() of the logical CPUs first .. last - 1.
  std::string RangeText(int first, int last) const {
    std::vector<int> logical;
    for (int cpu = first; cpu < last; ++cpu) logical.push_back(cpu);
    return Text(logical);
  }

 private:
  cpu_set_t m_permitted;
  int m_count = 0;
  bool m_enough = true;
  int m_realCount = 0;
  std::vector<int> m_real;  // by logical CPU, for logical CPUs below the count
  std::vector<int> m_fillers;
};

}  // namespace lvtest
