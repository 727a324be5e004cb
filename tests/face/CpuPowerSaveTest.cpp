// The CPU table is read once per process, so every case runs face_cpu_probe in a child
// process over a fake CPU tree and checks what it prints.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FakeCpuTree.h"

namespace {

// Each case builds a fresh tree, and the probe's child process reads its own CPU table from it, so
// no case sees another's clusters.
class FaceCpuPowerSave : public testing::Test {
 protected:
  lvtest::FakeCpuTree tree{LV_FACE_CPU_PROBE_PATH};
};

std::string FewerCpus(int bound) {
  return "this process may run on fewer than " + std::to_string(bound) + " CPUs";
}

// Exit status 0 is expected even where a request inside the probe fails: such a failure shows as
// -1 in its line and as text on stderr.
void ExpectProbe(const lvtest::ProbeResult& r, const std::vector<std::string>& lines,
                 const std::string& err) {
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.lines, lines);
  EXPECT_EQ(r.err, err);
}

TEST_F(FaceCpuPowerSave, TwoClustersModesPickTheSlowTheFastOrAllCpus) {
  if (!tree.Number(8, 8)) GTEST_SKIP() << FewerCpus(8);
  tree.CpuInfo(8);
  // Equal maximum frequencies form one cluster, so this tree has two: CPUs 0 to 3 and CPUs 4 to 7.
  for (int cpu = 0; cpu < 4; ++cpu) tree.MaxFreq(cpu, "1800000\n");
  for (int cpu = 4; cpu < 8; ++cpu) tree.MaxFreq(cpu, "2400000\n");
  const std::string slow = tree.Cpus({0, 1, 2, 3});
  const std::string fast = tree.Cpus({4, 5, 6, 7});
  const std::string all = tree.Numbering().RangeText(0, 8);
  ExpectProbe(tree.Run({"mode:1", "mode:2", "mode:0", "mode:3", "mode:7", "mode:-5", "mask:64",
                        "mask:257", "mask:255"}),
              {"mode:1 -> 0 cpus=" + slow, "mode:2 -> 0 cpus=" + fast,
               "mode:0 -> 0 cpus=" + all, "mode:3 -> 0 cpus=" + fast,
               "mode:7 -> 0 cpus=" + fast, "mode:-5 -> 0 cpus=" + fast,
               // No existing cluster selected: the fastest alone.
               "mask:64 -> 0 cpus=" + fast,
               // Only the low 8 bits count.
               "mask:257 -> 0 cpus=" + slow, "mask:255 -> 0 cpus=" + all},
              "");
}

// Three clusters separate modes that coincide with two: mode 2 takes all but the slowest cluster,
// mode 3 the second slowest alone. Mask bits count clusters from the slowest, so 5 (bits 0 and 2)
// gives CPUs 0 to 3 and 7.
TEST_F(FaceCpuPowerSave, ThreeClustersModeThreeIsTheSecondSlowest) {
  if (!tree.Number(8, 8)) GTEST_SKIP() << FewerCpus(8);
  tree.CpuInfo(8);
  for (int cpu = 0; cpu < 4; ++cpu) tree.MaxFreq(cpu, "1000000\n");
  for (int cpu = 4; cpu < 7; ++cpu) tree.MaxFreq(cpu, "2000000\n");
  tree.MaxFreq(7, "2800000\n");
  ExpectProbe(tree.Run({"mode:2", "mode:3", "mode:1", "mode:0", "mask:4", "mask:5"}),
              {"mode:2 -> 0 cpus=" + tree.Cpus({4, 5, 6, 7}),
               "mode:3 -> 0 cpus=" + tree.Cpus({4, 5, 6}),
               "mode:1 -> 0 cpus=" + tree.Cpus({0, 1, 2, 3}),
               "mode:0 -> 0 cpus=" + tree.Numbering().RangeText(0, 8),
               "mask:4 -> 0 cpus=" + tree.Cpus({7}),
               "mask:5 -> 0 cpus=" + tree.Cpus({0, 1, 2, 3, 7})},
              "");
}

TEST_F(FaceCpuPowerSave, ThePoolAppliesTheModeToItsWorkersOnly) {
  if (!tree.Number(4, 4)) GTEST_SKIP() << FewerCpus(4);
  tree.CpuInfo(4);
  // These frequencies have no line end, unlike those of the other cases; both forms must parse.
  tree.MaxFreq(0, "900000");
  tree.MaxFreq(1, "900000");
  tree.MaxFreq(2, "2400000");
  tree.MaxFreq(3, "2400000");
  const std::string own = lvtest::OwnAffinityText();
  // The caller's affinity stays its own throughout. Mode -1 comes after two binding modes and must
  // still leave the worker on the caller's CPUs.
  ExpectProbe(tree.Run({"pool:1", "pool:3", "pool:-1"}),
              {"pool:1 -> 0 worker=" + tree.Cpus({0, 1}) + " caller=" + own,
               "pool:3 -> 0 worker=" + tree.Cpus({2, 3}) + " caller=" + own,
               "pool:-1 -> 0 worker=" + own + " caller=" + own},
              "");
}

// With one frequency there is nothing to choose between, so even mode 0 returns -1 and the
// affinity stays untouched. Five failing requests in one process print the message a single time.
TEST_F(FaceCpuPowerSave, OneClusterFailsEveryModeAndSaysSoOnce) {
  tree.CpuInfo(4);
  for (int cpu = 0; cpu < 4; ++cpu) tree.MaxFreq(cpu, "1500000\n");
  const std::string own = lvtest::OwnAffinityText();
  ExpectProbe(tree.Run({"mode:0", "mode:1", "mode:2", "mode:3", "mask:255"}),
              {"mode:0 -> -1 cpus=" + own, "mode:1 -> -1 cpus=" + own,
               "mode:2 -> -1 cpus=" + own, "mode:3 -> -1 cpus=" + own,
               "mask:255 -> -1 cpus=" + own},
              "SMP cpu powersave not supported\n");
}

TEST_F(FaceCpuPowerSave, ARefusedAffinityFailsWithTheSyscallError) {
  if (!tree.Number(41, 2)) GTEST_SKIP() << FewerCpus(2);
  const int missing = tree.Numbering().Real(40);
  if (CPU_ISSET(missing, &tree.Numbering().Permitted()))
    GTEST_SKIP() << "this process may run on CPU " << missing;
  // The slowest cluster is a CPU this process may not run on, so binding to it fails.
  tree.CpuInfo(41);
  // CPU 40 is the slowest at 50 against 200, so it forms the lowest cluster alone.
  for (int cpu = 0; cpu < 40; ++cpu) tree.MaxFreq(cpu, "200");
  tree.MaxFreq(40, "50");
  const std::string rest = tree.Numbering().RangeText(0, 40);
  // Mode 2 goes first to bind to the permitted CPUs; the two refused requests after it must leave
  // that binding in place and print one error line each.
  ExpectProbe(tree.Run({"mode:2", "mode:1", "mask:1"}),
              {"mode:2 -> 0 cpus=" + rest, "mode:1 -> -1 cpus=" + rest,
               "mask:1 -> -1 cpus=" + rest},
              "syscall error -1\nsyscall error -1\n");
}

}  // namespace
