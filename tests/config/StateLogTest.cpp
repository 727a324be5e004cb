/*
 * Checks the lines LogState writes for a preview and a capture renderer: which sections a mask
 * selects, their order and wording, and what the log threshold removes. A test fills a fake
 * renderer, opens a LogCapture at a chosen threshold, calls LogState and then compares the
 * captured lines, so the capture has to exist before the call. The fakes count parameter queries,
 * which lets a test tell a skipped lookup from one whose line was dropped.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/EffectNames.h"
#include "config/StateLog.h"
#include "config/log/LogFacade.h"
#include "support/LogCapture.h"

namespace {

using LVCore::CaptureRendererState;
using LVCore::PreviewRendererState;

// Answers the parameter query from a table (-1 when absent) and counts the queries.
template <typename Base>
class FakeRenderer : public Base {
 public:
  // The count rises for absent flags too, so it measures lookups and not hits. The -1 of an absent
  // flag is printed as "xxx".
  float GetEngineParamsValue(int32_t parameterFlag) override {
    ++queries;
    const auto it = values.find(parameterFlag);
    return it != values.end() ? it->second : -1.0f;
  }
  std::map<int32_t, std::string> GetEffectSlotPaths() const override { return slots; }
  std::map<int32_t, float> values;
  std::map<int32_t, std::string> slots;
  int queries = 0;
};
using FakePreview = FakeRenderer<PreviewRendererState>;
using FakeCapture = FakeRenderer<CaptureRendererState>;

// Labels for comparing, not mask bits: mask 1 yields both kSetup and kEffect, and mask 2 yields
// kParams.
enum Section { kSetup, kEffect, kParams };

// The section a line belongs to, by what it prints.
Section SectionOf(const std::string& text) {
  for (const char* key : {"SetResourcesPath", "m_UseInnerEGLEnv", "enableStandaloneThread_",
                          "SetUseInnerSkinDetect", "SetUseInnerEGLEnv"})
    if (text.find(key) != std::string::npos) return kSetup;
  // The search is case-sensitive, so "m_fEnv" finds the factors but not switches such as
  // m_bInnerEnvEnable, which fall through to kEffect.
  for (const char* key : {"ParameterFlag", "m_mapParameter", "m_fEnv", "FrameInfo"})
    if (text.find(key) != std::string::npos) return kParams;
  // Effect lines include file paths with no fixed key, so this is the fallback. A new setup or
  // parameter line needs its key above, or it counts as an effect line and splits a run.
  return kEffect;
}

// The order of sections in the log, each run of lines of one section counted once.
std::vector<Section> SectionOrder(const std::vector<std::string>& texts) {
  std::vector<Section> order;
  for (const std::string& text : texts) {
    const Section s = SectionOf(text);
    // Comparing with the last entry alone keeps a returning section visible: setup, setup, effect,
    // setup becomes {kSetup, kEffect, kSetup}, so interleaved sections fail a comparison.
    if (order.empty() || order.back() != s) order.push_back(s);
  }
  return order;
}

int CountContaining(const std::vector<std::string>& texts, const std::string& fragment) {
  int n = 0;
  for (const std::string& t : texts) n += t.find(fragment) != std::string::npos ? 1 : 0;
  return n;
}

template <typename State>
void Populate(State& state) {
  state.m_strResourcesPath = "/data/res";
  state.m_bUseInnerEGLEnv = true;
  // One slot of each kind: 60 has a name, 20 has an empty path and 99 has no name. The map sorts
  // them as 20, 60, 99, which puts a.json before b.json in the log.
  state.slots = {{60, "/sdcard/a.json"}, {20, ""}, {99, "/sdcard/b.json"}};
  state.m_bOuterEnvEnable = true;
  state.m_mapParameter = {{1, 0.7f}, {4, 0.25f}};
  state.m_fEnvLightFactor = 0.5f;
  state.m_fEnvRetouchFactor = 1.25f;
}

TEST(StateLogTest, MaskSelectsSectionsInTheirFixedOrder) {
  struct Case {
    uint32_t mask;
    std::vector<Section> order;
  };
  // Bit 1 covers setup and effect, bit 2 the parameters and bit 4 the effect section alone, so
  // mask 5 gives the same order as mask 1. Mask 0 writes nothing.
  const Case cases[] = {
      {0, {}},        {1, {kSetup, kEffect}}, {5, {kSetup, kEffect}},
      {4, {kEffect}}, {2, {kParams}},         {7, {kSetup, kEffect, kParams}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    FakePreview preview;
    FakeCapture capture;
    Populate(preview);
    Populate(capture);
    {
      // Verbose lets the lines of both levels through, leaving the mask as the sole filter. The
      // block ends this capture before the next one opens, so the two renderers' lines stay apart.
      lvtest::LogCapture log(LVCore::kLogVerbose);
      LVCore::LogState(preview, c.mask);
      EXPECT_EQ(SectionOrder(log.Texts()), c.order) << "preview";
    }
    {
      lvtest::LogCapture log(LVCore::kLogVerbose);
      LVCore::LogState(capture, c.mask);
      EXPECT_EQ(SectionOrder(log.Texts()), c.order) << "capture";
    }
  }
}

TEST(StateLogTest, PreviewWritesItsLinesAtTheirLevels) {
  FakePreview preview;
  Populate(preview);
  preview.m_bEnableStandaloneThread = true;
  preview.values = {{4, 0.5f}};
  lvtest::LogCapture log(LVCore::kLogVerbose);
  LVCore::LogState(preview, 7);
  const std::vector<lvtest::LogEntry> entries = log.Entries();
  ASSERT_GE(entries.size(), 11u);
  // Priority 3 is Debug and 2 is Verbose. The preview puts setup at Debug and the rest at Verbose,
  // which is why a Debug threshold leaves it just three lines.
  const std::vector<std::pair<int, std::string>> head = {
      {3, "PrismoraPreview: SetResourcesPath /data/res"},
      {3, "PrismoraPreview: m_UseInnerEGLEnv 1"},
      {3, "PrismoraPreview: enableStandaloneThread_ 1"},
      {2, "PrismoraPreview: /sdcard/a.json: Makeup(妆容)"},
      // An index without a name leaves nothing after ": "; the empty slot 20 is skipped.
      {2, "PrismoraPreview: /sdcard/b.json: "},
      {2, "PrismoraPreview: m_bInnerEnvEnable 0"},
      {2, "PrismoraPreview: m_bOuterEnvEnable 1"},
      {2, "PrismoraPreview: m_bOuterEnvEnable_FaceRetouch 0"},
  };
  for (size_t k = 0; k < head.size(); ++k) {
    EXPECT_EQ(entries[k].priority, head[k].first) << k;
    EXPECT_EQ(entries[k].text, head[k].second) << k;
    EXPECT_EQ(entries[k].tag, "LucernovaSDK");
  }
  const std::vector<std::string> texts = log.Texts();
  EXPECT_EQ(CountContaining(texts, "PrismoraPreview: ParameterFlag "), 28);
  EXPECT_EQ(CountContaining(texts, "PrismoraPreview: ParameterFlag 4 BrightEye: 0.50"), 1);
  // The stored parameters follow their header in code order; then the factors.
  const std::vector<std::string> tail = {"PrismoraPreview: m_mapParameter ",
                                         "PrismoraPreview: m_mapParameter 1: 0.70",
                                         "PrismoraPreview: m_mapParameter 4: 0.25",
                                         "PrismoraPreview: m_fEnvLightFactor 0.500000",
                                         "PrismoraPreview: m_fEnvRetouchFactor 1.250000",
                                         "FrameInfo-PrismoraPreview:"};
  // Eight head lines and 28 parameter lines come first, so the tail starts at index 36 and its six
  // lines need at least 42 texts.
  const size_t at = head.size() + 28;
  ASSERT_GE(texts.size(), at + tail.size());
  for (size_t k = 0; k < tail.size(); ++k) EXPECT_EQ(texts[at + k], tail[k]) << k;
  for (size_t k = head.size(); k < entries.size(); ++k) EXPECT_EQ(entries[k].priority, 2) << k;
}

TEST(StateLogTest, ParameterValuesPrintWithTwoDecimalsOrAsUnavailable) {
  ASSERT_EQ(LVCore::GetParameterFlagName(4), "BrightEye");
  struct Case {
    float value;
    const char* line;
  };
  // Zero is a real value and prints as 0.00; the two negative values both print as "xxx".
  const Case cases[] = {
      {0.5f, "PrismoraPreview: ParameterFlag 4 BrightEye: 0.50"},
      {0.0f, "PrismoraPreview: ParameterFlag 4 BrightEye: 0.00"},
      {-1.0f, "PrismoraPreview: ParameterFlag 4 BrightEye: xxx"},
      {-1000.0f, "PrismoraPreview: ParameterFlag 4 BrightEye: xxx"},
  };
  for (const Case& c : cases) {
    FakePreview preview;
    preview.values = {{4, c.value}};
    lvtest::LogCapture log(LVCore::kLogVerbose);
    LVCore::LogState(preview, 2);
    EXPECT_TRUE(log.Contains(c.line)) << c.line;
  }
}

TEST(StateLogTest, EmptyParameterMapStillGivesEveryReportedParameter) {
  FakePreview preview;
  lvtest::LogCapture log(LVCore::kLogVerbose);
  LVCore::LogState(preview, 2);
  const std::vector<std::string> texts = log.Texts();
  EXPECT_EQ(CountContaining(texts, ": ParameterFlag "), 28);
  // Equal counts of queries and lines show that no parameter is looked up twice.
  EXPECT_EQ(preview.queries, 28);
  ASSERT_GE(texts.size(), 30u);
  for (size_t k = 0; k < 28; ++k) {
    const LVCore::CodeName& row = LVCore::StateDumpParameters[k];
    EXPECT_EQ(texts[k], "PrismoraPreview: ParameterFlag " + std::to_string(row.code) + " " +
                            std::string(row.name) + ": xxx");
  }
  // The header is written even for an empty map, and the factors follow at once.
  EXPECT_EQ(texts[28], "PrismoraPreview: m_mapParameter ");
  EXPECT_EQ(texts[29], "PrismoraPreview: m_fEnvLightFactor 0.000000");
}

TEST(StateLogTest, NoEffectConfigurationLeavesOnlyTheSwitchLines) {
  FakePreview preview;
  FakeCapture capture;
  // One capture takes both calls, so the expected list is the preview's three lines followed by
  // the capture's four. The full comparison also fails on an extra line, such as one for a missing
  // effect path.
  lvtest::LogCapture log(LVCore::kLogVerbose);
  LVCore::LogState(preview, 4);
  LVCore::LogState(capture, 4);
  const std::vector<std::string> expected = {"PrismoraPreview: m_bInnerEnvEnable 0",
                                             "PrismoraPreview: m_bOuterEnvEnable 0",
                                             "PrismoraPreview: m_bOuterEnvEnable_FaceRetouch 0",
                                             "PrismoraImage: m_bInnerEnvEnable 0",
                                             "PrismoraImage: m_bOuterEnvEnable 0",
                                             "PrismoraImage: m_bOuterEnvEnable_FaceRetouch 0",
                                             "PrismoraImage: m_bEnableFaceRetouchEngine 0"};
  EXPECT_EQ(log.Texts(), expected);
}

TEST(StateLogTest, PreviewGatesWholeSectionsOnTheThreshold) {
  struct Case {
    int threshold;
    int messages;
  };
  const Case cases[] = {{LVCore::kLogInfo, 0}, {LVCore::kLogWarn, 0}, {LVCore::kLogDebug, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    FakePreview preview;
    Populate(preview);
    lvtest::LogCapture log(c.threshold);
    LVCore::LogState(preview, 7);
    const std::vector<std::string> texts = log.Texts();
    EXPECT_EQ(static_cast<int>(texts.size()), c.messages);
    for (const std::string& t : texts) EXPECT_EQ(SectionOf(t), kSetup) << t;
    // Zero queries show that the section is skipped as a whole, unlike in the capture renderer,
    // which looks the values up and then has the lines dropped.
    EXPECT_EQ(preview.queries, 0) << "nothing is looked up below Verbose";
  }
}

TEST(StateLogTest, CaptureWritesItsOwnMembersAndFiltersEachMessage) {
  FakeCapture capture;
  Populate(capture);
  capture.m_bUseInnerSkinDetect = true;
  capture.m_bEnableFaceRetouchEngine = true;
  capture.m_fEnvSharpnessFactor = 2.0f;
  {
    lvtest::LogCapture log(LVCore::kLogVerbose);
    LVCore::LogState(capture, 7);
    const std::vector<lvtest::LogEntry> entries = log.Entries();
    ASSERT_GE(entries.size(), 9u);
    const std::vector<std::string> head = {
        "PrismoraImage: SetResourcesPath /data/res",
        "PrismoraImage: SetUseInnerSkinDetect 1",
        "PrismoraImage: SetUseInnerEGLEnv 1",
        "PrismoraImage: /sdcard/a.json: Makeup(妆容)",
        "PrismoraImage: /sdcard/b.json: ",
        "PrismoraImage: m_bInnerEnvEnable 0",
        "PrismoraImage: m_bOuterEnvEnable 1",
        "PrismoraImage: m_bOuterEnvEnable_FaceRetouch 0",
        "PrismoraImage: m_bEnableFaceRetouchEngine 1",
    };
    for (size_t k = 0; k < head.size(); ++k) {
      EXPECT_EQ(entries[k].text, head[k]) << k;
      EXPECT_EQ(entries[k].priority, 3) << "the capture effect parts are Debug too: " << k;
    }
    const std::vector<std::string> texts = log.Texts();
    // 9 + 28 + 3 = 40 is the index of the first factor line; the four lines from there need at
    // least 44 texts.
    const size_t at = head.size() + 28 + 3;  // the stored parameters: header and two lines
    ASSERT_GE(texts.size(), at + 4);
    EXPECT_EQ(texts[at], "PrismoraImage: m_fEnvSharpnessFactor 2.000000");
    EXPECT_EQ(texts[at + 1], "PrismoraImage: m_fEnvRetouchFactor 1.250000");
    EXPECT_EQ(texts[at + 2], "PrismoraImage: m_fEnvLightFactor 0.500000");
    EXPECT_EQ(texts[at + 3], "FrameInfo-PrismoraImage:");
  }
  // At Debug the Verbose parameter lines are dropped by the filter, one by one, but the
  // values are still queried.
  capture.queries = 0;
  lvtest::LogCapture log(LVCore::kLogDebug);
  LVCore::LogState(capture, 7);
  // The nine lines of the head, three setup and six effect, are the ones written at Debug.
  EXPECT_EQ(log.Texts().size(), 9u);
  EXPECT_EQ(capture.queries, 28);
}

}  // namespace
