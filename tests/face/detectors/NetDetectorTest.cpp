#include "face/detectors/NetDetector.h"

#include <gtest/gtest.h>
#include <lv_platform/MnnStandInTest.h>

#include <string>
#include <vector>

#include "face/net/OnnxModels.h"
#include "support/LogCapture.h"

namespace {

template <int32_t M>
class ProbeDetector : public LVAI::NetDetector<M> {
 public:
  void detect(const LVAI::Image&, LVAI::FaceFeaturesInternal&,
              const LVAI::OptionsInternal&) override {}
  void detectFace(const LVAI::Image&, LVAI::FaceInternal&, const LVAI::OptionsInternal&) override {
  }
  std::string name() const override { return std::string(); }
};

class NetDetectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_model = lvtest::TwoOutputModel();
    ASSERT_EQ(m_registry.appendFromBuffer(116, m_model.data(), m_model.size(), true), 0);
    ASSERT_EQ(m_registry.appendFromBuffer(98, m_model.data(), m_model.size(), true), 0);
  }
  // Options without the raising flags, so each case states its own.
  static LVAI::OptionsInternal Plain() {
    LVAI::OptionsInternal options;
    options.lowPrecision = false;
    options.deferResize = false;
    return options;
  }
  std::string m_model;
  LVAI::ModelRegistry m_registry;
};

TEST_F(NetDetectorTest, MissingModelLogsBothLinesAndFails) {
  LVAI::ModelRegistry registry = m_registry;
  ASSERT_TRUE(registry.erase(116));
  lvtest::LogCapture log;
  ProbeDetector<116> detector;
  EXPECT_EQ(detector.init(Plain(), registry), -1);
  EXPECT_EQ(detector.net(), nullptr);
  const std::vector<lvtest::LogEntry> entries = log.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(entries[0].text.find("can't not find model 116"), std::string::npos);
  EXPECT_NE(entries[1].text.find("create net failed 116"), std::string::npos);
  for (const lvtest::LogEntry& e : entries) EXPECT_EQ(e.tag, "KelAI");
  // The registry of the other instance is not consulted for this one.
  ProbeDetector<98> other;
  EXPECT_EQ(other.init(Plain(), registry), 0);
}

TEST_F(NetDetectorTest, PresentModelGivesOneSessionAndASecondInitAddsNone) {
  const int before = lv_platform::LiveMnnSessions();
  {
    ProbeDetector<116> detector;
    EXPECT_EQ(detector.init(Plain(), m_registry), 0);
    ASSERT_NE(detector.net(), nullptr);
    const LVAI::Net* net = detector.net();
    EXPECT_EQ(net->sessionCount(-1), 1u);
    EXPECT_EQ(lv_platform::LiveMnnSessions(), before + 1);
    EXPECT_EQ(detector.init(Plain(), m_registry), 0);
    EXPECT_EQ(detector.net(), net);
    EXPECT_EQ(net->sessionCount(-1), 1u);
    EXPECT_EQ(lv_platform::LiveMnnSessions(), before + 1);
  }
  EXPECT_EQ(lv_platform::LiveMnnSessions(), before);
}

TEST_F(NetDetectorTest, UnreadableModelStillInitialisesWithAnEmptyNetwork) {
  LVAI::ModelRegistry registry;
  const std::string junk = "not a model at all";
  ASSERT_EQ(registry.appendFromBuffer(116, junk.data(), junk.size(), true), 0);
  lvtest::LogCapture log;
  ProbeDetector<116> detector;
  EXPECT_EQ(detector.init(Plain(), registry), 0);
  ASSERT_NE(detector.net(), nullptr);
  EXPECT_FALSE(detector.net()->hasInterpreter());
  EXPECT_TRUE(log.Contains("failed to create Net"));
}

TEST_F(NetDetectorTest, OverridesRaisePrecisionAndResizeModeOnlyWithBothFlags) {
  struct Case {
    const char* what;
    bool lowPrecision, deferResize;  // the options'
    bool hasEntry, entryLow, entryDefer;
    int32_t optionThreads, entryThreads;
    int32_t precision, resize, threads;
  };
  const std::vector<Case> cases = {
      {"no flags, no entry", false, false, false, false, false, 2, 0, 0, 6, 2},
      {"options alone, no entry", true, true, false, false, false, 3, 0, 2, 7, 3},
      {"entry refuses both", true, true, true, false, false, 1, 4, 0, 6, 4},
      {"entry allows, options do not", false, false, true, true, true, 1, 4, 0, 6, 4},
      {"both allow precision only", true, true, true, true, false, 1, 2, 2, 6, 2},
      {"both allow resize only", true, true, true, false, true, 8, 1, 0, 7, 1},
      {"both allow both", true, true, true, true, true, 1, 4, 2, 7, 4},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::OptionsInternal options = Plain();
    options.lowPrecision = c.lowPrecision;
    options.deferResize = c.deferResize;
    options.numThreads = c.optionThreads;
    if (c.hasEntry) {
      LVAI::NetOverride entry;
      entry.lowPrecision = c.entryLow;
      entry.deferResize = c.entryDefer;
      entry.numThreads = c.entryThreads;
      options.setModelOverride(116, entry);
    }
    ProbeDetector<116> detector;
    ASSERT_EQ(detector.init(options, m_registry), 0);
    EXPECT_EQ(detector.netConfig().precisionMode, c.precision);
    EXPECT_EQ(detector.netConfig().resizeMode, c.resize);
    EXPECT_EQ(detector.netConfig().numThread, c.threads);
    // An override of another model changes nothing for this one.
    ProbeDetector<98> other;
    ASSERT_EQ(other.init(options, m_registry), 0);
    EXPECT_EQ(other.netConfig().numThread, c.optionThreads);
  }
}

TEST_F(NetDetectorTest, ALaterInitNeverResetsPrecisionOrResizeMode) {
  LVAI::OptionsInternal raising = Plain();
  raising.lowPrecision = true;
  raising.deferResize = true;
  raising.numThreads = 3;
  ProbeDetector<116> detector;
  ASSERT_EQ(detector.init(raising, m_registry), 0);
  EXPECT_EQ(detector.netConfig().precisionMode, 2);
  EXPECT_EQ(detector.netConfig().resizeMode, 7);

  LVAI::OptionsInternal lowering = Plain();
  lowering.numThreads = 5;
  ASSERT_EQ(detector.init(lowering, m_registry), 0);
  EXPECT_EQ(detector.netConfig().precisionMode, 2);
  EXPECT_EQ(detector.netConfig().resizeMode, 7);
  EXPECT_EQ(detector.netConfig().numThread, 5);

  LVAI::NetOverride refusing;
  refusing.lowPrecision = false;
  refusing.deferResize = false;
  refusing.numThreads = 2;
  lowering.setModelOverride(116, refusing);
  ASSERT_EQ(detector.init(lowering, m_registry), 0);
  EXPECT_EQ(detector.netConfig().precisionMode, 2);
  EXPECT_EQ(detector.netConfig().resizeMode, 7);
  EXPECT_EQ(detector.netConfig().numThread, 2);
}

}  // namespace
