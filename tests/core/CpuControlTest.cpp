// The CPU table is read once per process, so every case runs cpu_probe in a child process
// over a fake CPU tree (LV_CPU_ROOT) and checks what it prints.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FakeCpuTree.h"

namespace {

using lvtest::FakeCpuTree;
using lvtest::OwnAffinityText;
using lvtest::ProbeResult;

// Each test fills the tree first and then calls Run once with its whole list of calls. The calls
// in one list share one probe process, so the mode and the CPU binding left by one call are what
// the next one starts from.
class CpuControl : public testing::Test {
 protected:
  FakeCpuTree tree{LV_CPU_PROBE_PATH};
};

// Why a test that binds `bound` CPUs skips.
std::string FewerCpus(int bound) {
  // The bound is the count of CPUs the test really binds, which can be far below the size of the
  // tree: 3 for a tree of 1100 CPUs.
  return "this process may run on fewer than " + std::to_string(bound) + " CPUs";
}

// Lines are compared as a whole, so their order and number count too. A failed call shows as -1 in
// its own line and as text in err; the status stays 0 even then.
void ExpectProbe(const ProbeResult& r, const std::vector<std::string>& lines, const std::string& err) {
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.lines, lines);
  EXPECT_EQ(r.err, err);
}

}  // namespace

// Equal frequencies form one cluster, which gives {0, 1} at 900000 and {2, 3} at 2400000.
TEST_F(CpuControl, PowerSaveModesPinTheSlowClusterTheFastClusterOrAllCpus) {
  if (!tree.Number(4, 4)) GTEST_SKIP() << FewerCpus(4);
  tree.CpuInfo(4);
  // Numerically 900000 < 2400000, though not as text.
  tree.MaxFreq(0, "900000\n");
  tree.MaxFreq(1, "900000\n");
  tree.MaxFreq(2, "2400000\n");
  tree.MaxFreq(3, "2400000\n");
  // The order matters: powersave:0 comes after powersave:2 has narrowed the binding to {2, 3}, so
  // it has to widen it again to all four.
  ExpectProbe(tree.Run({"powersave:1", "powersave:2", "powersave:0", "enable:255"}),
              {"powersave:1 -> 0 mode=1 cpus=" + tree.Cpus({0, 1}),
               "powersave:2 -> 0 mode=2 cpus=" + tree.Cpus({2, 3}),
               "powersave:0 -> 0 mode=0 cpus=" + tree.Cpus({0, 1, 2, 3}),
               "enable:255 -> 0 mode=0 cpus=" + tree.Cpus({0, 1, 2, 3})},
              "");
}

// Bit 0 of a mask stands for the slowest cluster. Here bit 0 is {0}, bit 1 is {1} and bit 2 is {2,
// 3}, so 5 (binary 101) gives CPUs 0, 2 and 3.
TEST_F(CpuControl, MasksSelectClustersByBitAndFallBackToTheFastest) {
  if (!tree.Number(4, 4)) GTEST_SKIP() << FewerCpus(4);
  tree.CpuInfo(4);
  tree.MaxFreq(0, "300000");
  tree.MaxFreq(1, "1200000");
  tree.MaxFreq(2, "2000000");
  tree.MaxFreq(3, "2000000");
  // An enable call changes the binding but not the mode: the last enable:6 still reports mode=7,
  // left by the powersave:7 before it.
  ExpectProbe(tree.Run({"enable:8", "enable:1", "enable:0", "enable:5", "enable:11", "enable:128",
                        "enable:254", "powersave:7", "enable:6"}),
              {"enable:8 -> 0 mode=0 cpus=" + tree.Cpus({2, 3}),  // no bit of the three clusters
               "enable:1 -> 0 mode=0 cpus=" + tree.Cpus({0}),
               "enable:0 -> 0 mode=0 cpus=" + tree.Cpus({2, 3}),
               "enable:5 -> 0 mode=0 cpus=" + tree.Cpus({0, 2, 3}),
               "enable:11 -> 0 mode=0 cpus=" + tree.Cpus({0, 1}),  // bit 3 has no cluster
               "enable:128 -> 0 mode=0 cpus=" + tree.Cpus({2, 3}),
               "enable:254 -> 0 mode=0 cpus=" + tree.Cpus({1, 2, 3}),
               // every cluster but the slowest
               "powersave:7 -> 0 mode=7 cpus=" + tree.Cpus({1, 2, 3}),
               "enable:6 -> 0 mode=7 cpus=" + tree.Cpus({1, 2, 3})},
              "");
}

// The resulting clusters are 0 {3}, 1000000 {2} and 1500000 {0, 1}. Had the last line counted for
// CPU 0, its 800000 would have split it from CPU 1.
TEST_F(CpuControl, TimeInStateIsPreferredAndGivesItsLargestFrequency) {
  if (!tree.Number(4, 4)) GTEST_SKIP() << FewerCpus(4);
  tree.CpuInfo(4);
  // Unsorted lines: the largest counts, not the last.
  tree.SharedTimeInState(0, "300000 10\n1500000 20\n800000 5\n");
  // A decoy: if this value were used for CPUs 0 and 1, they would no longer be the fastest cluster
  // that enable:4 expects.
  tree.MaxFreq(0, "100\n");
  tree.CpuTimeInState(1, "1500000 3\n");
  tree.MaxFreq(1, "100\n");
  tree.MaxFreq(2, "1000000\n");
  tree.CpuTimeInState(3, "");  // empty: frequency 0, cpuinfo_max_freq unused
  tree.MaxFreq(3, "5000000\n");
  ExpectProbe(tree.Run({"enable:1", "enable:2", "enable:4"}),
              {"enable:1 -> 0 mode=0 cpus=" + tree.Cpus({3}),
               "enable:2 -> 0 mode=0 cpus=" + tree.Cpus({2}),
               "enable:4 -> 0 mode=0 cpus=" + tree.Cpus({0, 1})},
              "");
}

TEST_F(CpuControl, UnreadableFrequenciesFormTheirOwnSlowestCluster) {
  if (!tree.Number(4, 4)) GTEST_SKIP() << FewerCpus(4);
  tree.CpuInfo(4);
  tree.MaxFreq(0, "garbage\n");  // no number: -1
  // CPU 1 has no frequency file at all: -1.
  tree.MaxFreq(2, "800000\n");
  // Reading stops at the first line without a number.
  tree.SharedTimeInState(3, "500000 1\nbogus\n9000000 1\n");
  // The order is -1 {0, 1}, 500000 {3}, 800000 {2}. Reading on past the bogus line would give CPU
  // 3 the value 9000000 and swap the last two clusters.
  ExpectProbe(tree.Run({"enable:1", "enable:2", "enable:4"}),
              {"enable:1 -> 0 mode=0 cpus=" + tree.Cpus({0, 1}),
               "enable:2 -> 0 mode=0 cpus=" + tree.Cpus({3}),
               "enable:4 -> 0 mode=0 cpus=" + tree.Cpus({2})},
              "");
}

TEST_F(CpuControl, CpuCountComesFromProcessorLinesOfCpuinfo) {
  if (!tree.Number(3, 3)) GTEST_SKIP() << FewerCpus(3);
  // Three CPUs (and the fillers): a "processor" elsewhere in a line, a capitalised one and
  // the rest of an over-long line do not count.
  std::string fillers;
  // Each filler needs a line of its own, or the count would stop short of the CPUs the test binds.
  // The repeated 9 does no harm, since lines are counted and their numbers are not used.
  for (size_t i = 0; i < tree.Numbering().Fillers().size(); ++i) fillers += "processor\t: 9\n";
  // The 1023 x's fill a line up to the point where "processor" would start a new piece for a
  // reader that takes 1023 characters at a time. That piece is still the same line and must not
  // add a CPU.
  tree.Write("/proc/cpuinfo", "processor\t: 0\nmodel name\t: ARMv8 processor\n"
                              "processor\t: 1\nProcessor\t: AArch64 Processor rev 0\n" +
                                  std::string(1023, 'x') + "processor\t: 7\n"
                                  "processor\t: 2\n" + fillers);
  tree.MaxFreq(0, "100");
  tree.MaxFreq(1, "200");
  tree.MaxFreq(2, "200");
  tree.MaxFreq(3, "300");  // beyond the count: never read
  // The clusters are 100 {0} and 200 {1, 2}. If CPU 3 were counted, its 300 would make a third,
  // fastest cluster, and enable:0 would pick that one.
  ExpectProbe(tree.Run({"powersave:2", "enable:0"}),
              {"powersave:2 -> 0 mode=2 cpus=" + tree.Cpus({1, 2}),
               "enable:0 -> 0 mode=2 cpus=" + tree.Cpus({1, 2})},
              "");
}

TEST_F(CpuControl, CpuNumbersBeyondTheKernelSetAreLeftOutAndAnEmptySetFails) {
  // CPUs 0 and 1 make the slow cluster; CPU 2 is one the cluster above may be bound to.
  if (!tree.Number(1100, 3)) GTEST_SKIP() << FewerCpus(3);
  // A cpu_set_t holds CPUs 0 to 1023, so the last 76 CPUs of this tree have no place in it.
  tree.CpuInfo(1100);
  tree.MaxFreq(0, "100");
  tree.MaxFreq(1, "100");
  for (int cpu = 2; cpu < 1024; ++cpu) tree.MaxFreq(cpu, "150");
  for (int cpu = 1024; cpu < 1100; ++cpu) tree.MaxFreq(cpu, "200");
  // The case rests on tree CPU 1024 being real CPU 1024. A shifted numbering would move the limit
  // away from the cluster border set above.
  ASSERT_EQ(tree.Numbering().Real(1024), 1024);
  const std::string all = tree.Numbering().RangeText(0, 1100);
  const std::string notSlow = tree.Numbering().RangeText(2, 1100);
  const std::string slow = tree.Cpus({0, 1});
  // Mask 4 picks only the 200 cluster, so the call fails and the earlier binding stays.
  // powersave:2 takes that cluster as well, but succeeds because the 150 cluster still leaves CPUs
  // to bind. Two failures give two error lines.
  ExpectProbe(tree.Run({"powersave:1", "enable:4", "powersave:2", "enable:4", "powersave:0"}),
              {"powersave:1 -> 0 mode=1 cpus=" + slow,
               "enable:4 -> -1 mode=1 cpus=" + slow,  // only CPUs 1024 and up: nothing to bind
               "powersave:2 -> 0 mode=2 cpus=" + notSlow,
               "enable:4 -> -1 mode=2 cpus=" + notSlow,
               "powersave:0 -> 0 mode=0 cpus=" + all},
              "syscall error -1\nsyscall error -1\n");
}

TEST_F(CpuControl, FailedPowerSaveKeepsTheStoredMode) {
  if (!tree.Number(601, 2)) GTEST_SKIP() << FewerCpus(2);
  const int missing = tree.Numbering().Real(600);
  // The failure needs a CPU that cannot be bound; where this one can, powersave:1 would succeed.
  if (CPU_ISSET(missing, &tree.Numbering().Permitted()))
    GTEST_SKIP() << "this process may run on CPU " << missing;
  // Clusters: 50 {600}, 100 {0, 1}, 200 {2..599}; CPU 600 does not exist here, so the
  // slowest cluster cannot be bound.
  tree.CpuInfo(601);
  tree.MaxFreq(0, "100");
  tree.MaxFreq(1, "100");
  for (int cpu = 2; cpu < 600; ++cpu) tree.MaxFreq(cpu, "200");
  tree.MaxFreq(600, "50");
  const std::string notSlowest = tree.Numbering().RangeText(0, 600);
  const std::string slow = tree.Cpus({0, 1});
  // enable:2 moves the binding to {0, 1} between the two failures, so the second powersave:1 shows
  // that a failed call keeps the current binding as well as the mode from powersave:2.
  ExpectProbe(tree.Run({"powersave:2", "powersave:1", "enable:2", "powersave:1"}),
              {"powersave:2 -> 0 mode=2 cpus=" + notSlowest,
               "powersave:1 -> -1 mode=2 cpus=" + notSlowest,
               "enable:2 -> 0 mode=2 cpus=" + slow,
               "powersave:1 -> -1 mode=2 cpus=" + slow},
              "syscall error -1\nsyscall error -1\n");
}

struct SingleClusterCase {
  // Also becomes the last part of the test name, so it must be unique and made of letters, digits
  // or underscores.
  const char* name;
  // A plain function pointer, so the lambdas given for it cannot capture anything.
  void (*make)(const FakeCpuTree&);
};

// GoogleTest finds this by its name and prints the case name where it would otherwise dump the
// bytes of the struct.
void PrintTo(const SingleClusterCase& c, std::ostream* os) { *os << c.name; }

class CpuControlSingleCluster : public CpuControl,
                                public testing::WithParamInterface<SingleClusterCase> {};

// With a single cluster there is nothing to choose between, so even powersave:0 fails. Nothing is
// bound, which is why no CPU numbering or skip is needed here.
TEST_P(CpuControlSingleCluster, EveryCallFailsAndWarnsOnce) {
  GetParam().make(tree);
  // The child process inherits the affinity of this one, and the failing calls must leave it as it
  // was.
  const std::string own = OwnAffinityText();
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
                            // One line means one CPU, so the 200 of CPU 1 must not turn into a
                            // second cluster.
                            t.CpuInfo(1);
                            t.MaxFreq(0, "100");
                            t.MaxFreq(1, "200");
                          }},
        SingleClusterCase{"EmptyCpuinfo",
                          [](const FakeCpuTree& t) {
                            // A file without processor lines has to end the same way as a missing
                            // file.
                            t.Write("/proc/cpuinfo", "");
                            t.MaxFreq(0, "100");
                            t.MaxFreq(1, "200");
                          }}),
    [](const testing::TestParamInfo<SingleClusterCase>& info) { return std::string(info.param.name); });
