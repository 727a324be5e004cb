/*
 * Tests the model lookup, option handling and network creation that a classifier inherits from its
 * base. Probe fills in the remaining virtual methods with empty bodies, so init, net and
 * netOptions are what is exercised. Registry supplies a working model under id 97, the same id as
 * Probe's template argument.
 */
#include "face/detectors/box/ModelClassifierBase.h"

#include <gtest/gtest.h>

#include <string>

#include "face/net/OnnxModels.h"
#include "support/LogCapture.h"

namespace {

class Probe : public LVAI::ModelClassifierBase<97> {
 public:
  void detect(const LVAI::Image&, LVAI::FaceFeaturesInternal&,
              const LVAI::OptionsInternal&) override {}
  void detectFace(const LVAI::Image&, LVAI::FaceInternal&, const LVAI::OptionsInternal&) override {}
  std::string name() const override { return "probe"; }
};

LVAI::ModelRegistry Registry() {
  const std::string bytes = lvtest::TwoOutputModel();
  LVAI::ModelRegistry registry;
  // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_EQ(registry.appendFromBuffer(97, bytes.data(), bytes.size(), true), 0);
  return registry;
}

// Precision 0 and resize 6 are also what init yields with both flags off.
TEST(ModelClassifierBase, ConstructedOptionsAreTheDefaults) {
  Probe probe;
  EXPECT_EQ(probe.net(), nullptr);
  const LVAI::NetOptions& o = probe.netOptions();
  EXPECT_EQ(o.precisionMode, 0);
  EXPECT_EQ(o.resizeMode, 6);
  EXPECT_EQ(o.forwardType, 0);
  EXPECT_EQ(o.numThread, 1);
  EXPECT_EQ(o.reserved, 1);
  EXPECT_EQ(o.memoryMode, 0);
  EXPECT_EQ(o.powerMode, 0);
  EXPECT_TRUE(o.paths.empty());
}

TEST(ModelClassifierBase, EachInitRewritesTheOptionsAndKeepsOneSession) {
  struct Case {
    bool lowPrecision, deferResize;
    bool hasOverride, overrideLow, overrideDefer;
    int threads, overrideThreads;
    int precision, resize, expectedThreads;
  };
  // Low precision maps to 2 or 0 and deferred resize to 7 or 6. An override for id 97 replaces all
  // three settings: in the third row global low precision is on, but the entry turns it off and
  // raises 3 threads to 5.
  const Case cases[] = {
      {true, true, false, false, false, 3, 0, 2, 7, 3},
      {false, false, false, false, false, 2, 0, 0, 6, 2},
      {true, true, true, false, true, 3, 5, 0, 7, 5},
      {true, false, true, true, true, 3, 4, 2, 6, 4},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  // One probe serves all rows, so a value left from the previous init would show, as would a
  // second session.
  Probe probe;
  const LVAI::ModelRegistry registry = Registry();
  for (const Case& test : cases) {
    LVAI::OptionsInternal options;
    options.lowPrecision = test.lowPrecision;
    options.deferResize = test.deferResize;
    options.numThreads = test.threads;
    if (test.hasOverride) {
      LVAI::ModelOverride entry;
      entry.lowPrecision = test.overrideLow;
      entry.deferResize = test.overrideDefer;
      entry.numThreads = test.overrideThreads;
      options.modelOverrides[97] = entry;
    }
    ASSERT_EQ(probe.init(options, registry), 0);
    ASSERT_NE(probe.net(), nullptr);
    EXPECT_EQ(probe.net()->sessionCount(-1), 1u);
    EXPECT_EQ(probe.netOptions().precisionMode, test.precision);
    EXPECT_EQ(probe.netOptions().resizeMode, test.resize);
    EXPECT_EQ(probe.netOptions().numThread, test.expectedThreads);
  }
}

TEST(ModelClassifierBase, MissingModelLogsBothLinesAndFails) {
  lvtest::LogCapture log;
  Probe probe;
  EXPECT_EQ(probe.init(LVAI::OptionsInternal(), LVAI::ModelRegistry()), -1);
  EXPECT_EQ(probe.net(), nullptr);
  const auto entries = log.Entries();
  // Exactly two lines, lookup failure first; the ASSERT also guards the indexing below.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(entries[0].text.find("can't not find model 97"), std::string::npos);
  EXPECT_NE(entries[1].text.find("create net failed 97"), std::string::npos);
  for (const auto& e : entries) EXPECT_EQ(e.tag, "KelAI");
}

}  // namespace
