// The processing-size block of the whole-frame cells: its size rule and cache, its keys, its
// working buffers and its tuning controls.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/ParamControl.h"
#include "effect/smoothing/ProcessSizeOption.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLFrameBufferObject.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using EffectEngine::ProcessSizeOption;
using LVCore::lv_json;

// Checks how the processing size is derived from the frame size and how the block reads, writes,
// allocates and edits its settings. UpdateProcessSize turns a frame size into an even working size
// and remembers the frame size it was computed for; IsProcessable and AllocProcessTextures then go
// by that result. Settings written straight into the fields therefore take effect only after the
// frame size changes or the cache is cleared, which the tuning controls do themselves. The first
// tests use plain arithmetic and JSON, while the fixture at the end brings up GL for the buffers
// and the texture limit.
TEST(ProcessSizeOptionTest, SizeFollowsFactorOrOrientedFixedPairAndIsEven) {
  struct Case {
    int width;
    int height;
    bool fixed;
    float factor;
    ProcessSizeOption::SizePair fixedSize;
    int processWidth;
    int processHeight;
    bool processable;
  };
  // By factor, a side becomes trunc(side * factor + 0.5), plus 1 if that is odd: 1080 * 0.5 + 0.5
  // = 540.5 gives 540. A fixed pair is turned to suit the frame, so {720, 960} serves a landscape
  // frame as 960 x 720. One short side is enough to rule a size out: 26 x 8 is not processable,
  // while 12 x 12 is. The even step comes after the limit to the frame, which is how a 25 x 17
  // frame ends at 26 x 18.
  const std::vector<Case> cases = {
      {1080, 1920, false, 0.5f, {0, 0}, 540, 960, true},
      {21, 21, false, 0.5f, {0, 0}, 12, 12, true},  // trunc(11.0) = 11, raised to 12
      {20, 20, false, 0.5f, {0, 0}, 10, 10, false},
      {1080, 1920, true, 0.5f, {720, 960}, 720, 960, true},
      {1920, 1080, true, 0.5f, {720, 960}, 960, 720, true},
      {1000, 1000, true, 0.5f, {720, 960}, 960, 720, true},  // square counts as landscape
      {1080, 1920, true, 0.5f, {721, 961}, 722, 962, true},
      {64, 64, false, 1.0f, {0, 0}, 64, 64, true},
      {101, 33, false, 0.25f, {0, 0}, 26, 8, false},  // 25.75 -> 25 -> 26, 8.75 -> 8
      {64, 64, false, -1.0f, {0, 0}, 0, 0, false},    // trunc(-63.5) = -63, raised to -62
      // A reduced copy of the frame: a factor above 1 and a fixed size beyond the frame are
      // held to the frame.
      {64, 64, false, 3.0e9f, {0, 0}, 64, 64, true},
      {25, 17, false, 500.0f, {0, 0}, 26, 18, true},
      {24, 16, true, 0.5f, {4000, 9000}, 24, 16, true},
      {16, 24, true, 0.5f, {12, 9000}, 12, 24, true},
      // 1080 x 0.500462949 + 0.5 lies just below 541: one float rounding (a fused
      // multiply-add) gives 541, raised to 542; rounding twice or in double would give 540.
      {1080, 1080, false, 0.500462949f, {0, 0}, 542, 542, true},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " factor " << c.factor);
    ProcessSizeOption option;
    // The fields are set directly, past the range check in Read, so that factors such as 3.0e9 or
    // -1 reach the size rule itself.
    option.m_bEnableFixedSize = c.fixed;
    option.m_fScaleFactor = c.factor;
    option.m_aFixedSize = c.fixedSize;
    ASSERT_TRUE(option.UpdateProcessSize(c.width, c.height));
    // The 0 x 0 in the table is not compared for the negative factor; the result is checked here
    // instead. Making -63 even adds 1 as it does for positive sizes, hence -62.
    if (c.factor < 0.0f) {
      EXPECT_EQ(option.m_nProcessWidth, -62);
      EXPECT_EQ(option.m_nProcessHeight, -62);
    } else {
      EXPECT_EQ(option.m_nProcessWidth, c.processWidth);
      EXPECT_EQ(option.m_nProcessHeight, c.processHeight);
    }
    EXPECT_EQ(option.IsProcessable(), c.processable);
    // The cache holds the frame's size, not the processing size, and is filled even when the
    // result is too small to process.
    EXPECT_EQ(option.m_nCachedWidth, c.width);
    EXPECT_EQ(option.m_nCachedHeight, c.height);
  }
}

TEST(ProcessSizeOptionTest, InvalidFrameSizeIsRefusedAndKeepsTheCache) {
  ProcessSizeOption option;
  ASSERT_TRUE(option.UpdateProcessSize(100, 60));
  // A side of zero or less is refused before anything is stored, so the 50 x 30 computed for the
  // 100 x 60 frame stays in force.
  EXPECT_FALSE(option.UpdateProcessSize(0, 60));
  EXPECT_FALSE(option.UpdateProcessSize(100, -1));
  EXPECT_EQ(option.m_nCachedWidth, 100);
  EXPECT_EQ(option.m_nProcessWidth, 50);
  EXPECT_EQ(option.m_nProcessHeight, 30);
}

TEST(ProcessSizeOptionTest, NewSettingsWaitForAFrameSizeChangeOrAClearedCache) {
  ProcessSizeOption option;
  ASSERT_TRUE(option.UpdateProcessSize(200, 100));
  EXPECT_EQ(option.m_nProcessWidth, 100);
  option.Read(lv_json::parse(R"({"ScaleOpt": {"Factor": 0.25}})"));
  // The cache is keyed by the frame size alone. The same 200 x 100 frame counts as already
  // computed, and the new factor of 0.25 is not looked at yet.
  ASSERT_TRUE(option.UpdateProcessSize(200, 100));
  EXPECT_EQ(option.m_nProcessWidth, 100);
  EXPECT_EQ(option.m_nProcessHeight, 50);
  ASSERT_TRUE(option.UpdateProcessSize(200, 102));
  EXPECT_EQ(option.m_nProcessWidth, 50);
  EXPECT_EQ(option.m_nProcessHeight, 26);  // 25.5 + 0.5 -> 26
  option.m_fScaleFactor = 0.5f;
  // A direct write to the factor does not touch the cache, so it has to be cleared by hand for the
  // same frame size to be computed again.
  option.ClearCachedSize();
  ASSERT_TRUE(option.UpdateProcessSize(200, 102));
  EXPECT_EQ(option.m_nProcessWidth, 100);
  EXPECT_EQ(option.m_nProcessHeight, 52);  // 51 raised to even
}

TEST(ProcessSizeOptionTest, ReadKeepsMissingKeysAndWriteNamesFixedSizeOrFactor) {
  ProcessSizeOption option;
  // Without a "ScaleOpt" block, Read leaves every setting as it was, here at the defaults.
  option.Read(lv_json::parse(R"({"Other": 1})"));
  EXPECT_FALSE(option.m_bEnableFixedSize);
  EXPECT_FLOAT_EQ(option.m_fScaleFactor, 0.5f);

  lv_json written = lv_json::object();
  option.Write(written);
  EXPECT_EQ(written.dump(), R"({"ScaleOpt":{"EnableFixedSize":false,"Factor":0.5}})");

  option.Read(lv_json::parse(R"({"ScaleOpt": {"EnableFixedSize": true, "FixedSize": [400, 600],
                                              "Factor": 0.75}})"));
  EXPECT_TRUE(option.m_bEnableFixedSize);
  EXPECT_FLOAT_EQ(option.m_fScaleFactor, 0.75f);
  EXPECT_EQ(option.m_aFixedSize, (ProcessSizeOption::SizePair{400, 600}));
  written = lv_json::object();
  option.Write(written);
  // Only the setting in use is written. The factor of 0.75 read above is left out while the fixed
  // size is on, so it is lost in a save and reload.
  EXPECT_EQ(written.dump(), R"({"ScaleOpt":{"EnableFixedSize":true,"FixedSize":[400,600]}})");
}

TEST(ProcessSizeOptionTest, ShortFixedSizeIsRefusedAndWrongTypesRaise) {
  ProcessSizeOption option;
  option.m_aFixedSize = {720, 960};
  {
    lvtest::LogCapture log;
    // A list that is too short is logged and skipped, and the old pair stays whole rather than
    // having just its first side replaced.
    option.Read(lv_json::parse(R"({"ScaleOpt": {"FixedSize": [400]}})"));
    EXPECT_TRUE(log.Contains("FixedSize needs [first, second], got 1 element(s)"));
  }
  EXPECT_EQ(option.m_aFixedSize, (ProcessSizeOption::SizePair{720, 960}));
  option.Read(lv_json::parse(R"({"ScaleOpt": {"FixedSize": []}})"));
  EXPECT_EQ(option.m_aFixedSize, (ProcessSizeOption::SizePair{720, 960}));
  // Extra elements are ignored.
  option.Read(lv_json::parse(R"({"ScaleOpt": {"FixedSize": [360, 480, 7]}})"));
  EXPECT_EQ(option.m_aFixedSize, (ProcessSizeOption::SizePair{360, 480}));

  // The last three texts are numbers, but ones the fields cannot hold: 1e39 is beyond a float's
  // range, 1e10 is beyond a 32-bit int, and 360.5 is not whole. The flag must be a real boolean,
  // so 1 is refused too.
  const char* wrong[] = {
      R"({"ScaleOpt": {"FixedSize": ["a", 1]}})",
      R"({"ScaleOpt": {"FixedSize": 5}})",
      R"({"ScaleOpt": {"EnableFixedSize": 1}})",
      R"({"ScaleOpt": {"Factor": "half"}})",
      // Numbers the setting cannot hold are refused as wrong kinds are.
      R"({"ScaleOpt": {"Factor": 1e39}})",
      R"({"ScaleOpt": {"FixedSize": [1e10, 480]}})",
      R"({"ScaleOpt": {"FixedSize": [360.5, 480]}})",
  };
  for (const char* text : wrong) {
    SCOPED_TRACE(text);
    EXPECT_THROW(option.Read(lv_json::parse(text)), lv_json::type_error);
  }
}

TEST(ProcessSizeOptionTest, AFactorOutsideZeroToOneIsReadAsTheFramesSizeAndWrittenSo) {
  struct Case {
    const char* factor;
    float read;
    bool logged;
  };
  // Zero lies outside the range and 1 inside it, so "1" passes silently while "0" and "1.0001"
  // both end at 1 with a message.
  const Case cases[] = {
      {"0.25", 0.25f, false}, {"1", 1.0f, false},   {"500", 1.0f, true},  {"1000000", 1.0f, true},
      {"0", 1.0f, true},      {"-0.5", 1.0f, true}, {"1.0001", 1.0f, true},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    ProcessSizeOption option;
    // Created anew for each case, so a message from an earlier factor cannot satisfy the check
    // below.
    lvtest::LogCapture log;
    option.Read(lv_json::parse(std::string(R"({"ScaleOpt": {"Factor": )") + c.factor + "}}"));
    EXPECT_FLOAT_EQ(option.m_fScaleFactor, c.read);
    EXPECT_EQ(log.Contains("is outside (0, 1]; the frame's size (1) is used"), c.logged);
    // What Write saves reads back to the same setting.
    lv_json written = lv_json::object();
    option.Write(written);
    ProcessSizeOption again;
    // An out-of-range factor is saved as the corrected 1, so reading it back needs no second
    // correction.
    again.Read(written);
    EXPECT_FLOAT_EQ(again.m_fScaleFactor, c.read);
    // A 24 x 16 capture is processed at most at its own size.
    ASSERT_TRUE(option.UpdateProcessSize(24, 16));
    EXPECT_LE(option.m_nProcessWidth, 24);
    EXPECT_LE(option.m_nProcessHeight, 16);
  }
}

TEST(ProcessSizeOptionTest, TheTextureLimitScalesBothSidesByOneRatioAndKeepsThemEven) {
  struct Case {
    int width;
    int height;
    int maxSide;
    int heldWidth;
    int heldHeight;
  };
  // For 300 x 202 and a limit of 100 the ratio is 1/3: the height becomes 67.3, then 67, then 68
  // to stay even. A limit of 0 means no limit, and a size that already fits is left alone.
  const Case cases[] = {
      {400, 200, 100, 100, 50}, {200, 400, 100, 50, 100}, {300, 202, 100, 100, 68},
      {100, 50, 100, 100, 50},  {90, 40, 0, 90, 40},      {40000, 20000, 16384, 16384, 8192},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " max " << c.maxSide);
    ProcessSizeOption option;
    // The size is put in directly and the limit passed as an argument, so this test needs no GL
    // context.
    option.m_nProcessWidth = c.width;
    option.m_nProcessHeight = c.height;
    option.HoldToTextureSide(c.maxSide);
    EXPECT_EQ(option.m_nProcessWidth, c.heldWidth);
    EXPECT_EQ(option.m_nProcessHeight, c.heldHeight);
  }
}

TEST(ProcessSizeOptionTest, SizeListSelectsTheFixedPairOrAppendsIt) {
  struct Case {
    ProcessSizeOption::SizePair fixedSize;
    int selected;
    std::size_t itemCount;
    ProcessSizeOption::SizePair resulting;
  };
  // A pair with a zero side is replaced by the first entry, in the option as well as in the list.
  // A complete pair that the list lacks is appended as a fifth entry, so a hand-written size is
  // kept.
  const std::vector<Case> cases = {
      {{0, 0}, 0, 4, {360, 480}},
      {{0, 720}, 0, 4, {360, 480}},
      {{720, 960}, 2, 4, {720, 960}},
      {{400, 600}, 4, 5, {400, 600}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fixedSize[0] << ", " << c.fixedSize[1]);
    EffectEngine::EffectBaseCell cell;
    ProcessSizeOption option;
    option.m_aFixedSize = c.fixedSize;
    // Building the controls can change the option itself, which is why the fixed size is compared
    // again afterwards.
    option.GenerateParamControls(cell);
    ASSERT_EQ(cell.m_vecParamControls.size(), 3u);
    auto* list =
        dynamic_cast<EffectEngine::ParamComboBoxControl*>(cell.m_vecParamControls[2].get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetKeyName(), "SizeList");
    ASSERT_EQ(list->GetItems().size(), c.itemCount);
    EXPECT_EQ(list->GetCurrentIndex(), c.selected);
    EXPECT_EQ(option.m_aFixedSize, c.resulting);
    const std::vector<std::string> labels = {"00-360 * 480", "01-480 * 720", "02-720 * 960",
                                             "03-960 * 1080"};
    for (std::size_t i = 0; i < labels.size(); ++i) {
      EXPECT_EQ(list->GetItems()[i].strLabel, labels[i]);
    }
    if (c.itemCount == 5) {
      EXPECT_EQ(list->GetItems()[4].strLabel, "04-400 * 600");
    }
  }
}

TEST(ProcessSizeOptionTest, ControlsEditTheBlockAndEnableEachOther) {
  EffectEngine::EffectBaseCell cell;
  ProcessSizeOption option;
  option.m_fScaleFactor = 0.4f;
  option.GenerateParamControls(cell);
  ASSERT_EQ(cell.m_vecParamControls.size(), 3u);
  ASSERT_EQ(cell.m_vecExposedParamControls.size(), 3u);
  auto* factor = dynamic_cast<EffectEngine::ParamSliderControl*>(cell.m_vecParamControls[0].get());
  auto* fixed = dynamic_cast<EffectEngine::ParamBoolControl*>(cell.m_vecParamControls[1].get());
  auto* list = dynamic_cast<EffectEngine::ParamComboBoxControl*>(cell.m_vecParamControls[2].get());
  ASSERT_NE(factor, nullptr);
  ASSERT_NE(fixed, nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(factor->GetKeyName(), "ScaleFactor");
  EXPECT_FLOAT_EQ(factor->GetLowerBound(), 0.0f);
  EXPECT_FLOAT_EQ(factor->GetUpperBound(), 1.0f);
  EXPECT_FLOAT_EQ(factor->GetValue(), 0.4f);
  EXPECT_EQ(fixed->GetKeyName(), "EnableFixedScaleSize");
  EXPECT_FALSE(fixed->GetValue());
  // The factor slider and the size list exclude each other: whichever does not determine the size
  // is disabled, and the switch between them flips both.
  EXPECT_TRUE(factor->IsEnabled());
  EXPECT_FALSE(list->IsEnabled());

  // Fills the cache at factor 0.4. Asking for the same 100 x 200 frame after the edit can give a
  // new size only if the slider's callback has cleared it.
  ASSERT_TRUE(option.UpdateProcessSize(100, 200));
  factor->SetValue(0.25f);
  factor->SetChanged(true);
  factor->Dispatch();
  EXPECT_FLOAT_EQ(option.m_fScaleFactor, 0.25f);
  ASSERT_TRUE(option.UpdateProcessSize(100, 200));  // the next frame recomputes
  // 100 * 0.25 + 0.5 = 25.5 gives 25, raised to 26; the height is 50.5, cut to 50.
  EXPECT_EQ(option.m_nProcessWidth, 26);
  EXPECT_EQ(option.m_nProcessHeight, 50);

  fixed->SetValue(true);
  fixed->SetChanged(true);
  fixed->Dispatch();
  EXPECT_TRUE(option.m_bEnableFixedSize);
  EXPECT_FALSE(factor->IsEnabled());
  EXPECT_TRUE(list->IsEnabled());

  list->SelectIndex(3);
  // The list is dispatched without SetChanged, unlike the other two controls, and the choice still
  // has to reach the option.
  list->Dispatch();
  EXPECT_EQ(option.m_aFixedSize, (ProcessSizeOption::SizePair{960, 1080}));
  ASSERT_TRUE(option.UpdateProcessSize(1080, 1920));
  EXPECT_EQ(option.m_nProcessWidth, 960);
  EXPECT_EQ(option.m_nProcessHeight, 1080);

  fixed->SetValue(false);
  fixed->SetChanged(true);
  fixed->Dispatch();
  EXPECT_TRUE(factor->IsEnabled());
  EXPECT_FALSE(list->IsEnabled());
}

// Adds a service context to the GL fixture, because the buffers come from its shared pool. The
// context is released while GL is still up.
class ProcessSizeBuffersTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  void TearDown() override {
    m_context.reset();
    lvtest::GLTest::TearDown();
  }
  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
};

TEST_F(ProcessSizeBuffersTest, TakesBuffersOfProcessingSizeOnlyWhenProcessable) {
  ProcessSizeOption option;
  // The vector only borrows its pointers: the pool owns the buffers, and the option is handed the
  // vector again whenever they are to be exchanged or returned.
  std::vector<ServiceEngine::GLFrameBufferObject*> buffers;
  ASSERT_TRUE(option.UpdateProcessSize(64, 48));
  ASSERT_TRUE(option.AllocProcessTextures(m_context.get(), 2, buffers));
  ASSERT_EQ(buffers.size(), 2u);
  EXPECT_NE(buffers[0], buffers[1]);
  for (ServiceEngine::GLFrameBufferObject* fbo : buffers) {
    EXPECT_EQ(fbo->m_nWidth, 32);
    EXPECT_EQ(fbo->m_nHeight, 24);
    EXPECT_EQ(fbo->m_nFormat, GL_RGBA);
  }
  // A second take first gives back what it holds.
  ASSERT_TRUE(option.AllocProcessTextures(m_context.get(), 2, buffers));
  EXPECT_EQ(buffers.size(), 2u);

  // A failed request does not leave the old buffers in place. The two held from before are given
  // up and the vector is emptied, so a caller cannot go on drawing into them.
  EXPECT_FALSE(option.AllocProcessTextures(m_context.get(), 0, buffers));
  EXPECT_TRUE(buffers.empty());
  // This frame gives 10 x 10, which is too small to process, so the request fails although the
  // context and the count are fine.
  ASSERT_TRUE(option.UpdateProcessSize(20, 20));
  EXPECT_FALSE(option.AllocProcessTextures(m_context.get(), 2, buffers));
  EXPECT_TRUE(buffers.empty());
  EXPECT_FALSE(option.AllocProcessTextures(nullptr, 2, buffers));

  ASSERT_TRUE(option.UpdateProcessSize(64, 64));
  ASSERT_TRUE(option.AllocProcessTextures(m_context.get(), 2, buffers));
  // Static, so buffers can be returned without the option that took them. It also clears the
  // vector, leaving no stale pointers.
  ProcessSizeOption::RecycleProcessTextures(m_context.get(), buffers);
  EXPECT_TRUE(buffers.empty());
}

TEST_F(ProcessSizeBuffersTest, AFrameBeyondTheTextureLimitIsProcessedWithinIt) {
  // The limit is asked of the driver rather than written down, so the test holds on any GPU.
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  ASSERT_GT(maxSide, 0);
  ProcessSizeOption option;
  option.m_fScaleFactor = 1.0f;
  lvtest::LogCapture log;
  // Only numbers are computed here, so no texture of this size is ever created. Both sides shrink
  // by the same quarter: with a limit of 16384, a frame of 65536 x 32768 is processed at 16384 x
  // 8192.
  ASSERT_TRUE(option.UpdateProcessSize(4 * maxSide, 2 * maxSide));
  EXPECT_EQ(option.m_nProcessWidth, maxSide);
  EXPECT_EQ(option.m_nProcessHeight, maxSide / 2);
  EXPECT_TRUE(log.Contains("exceeds the texture limit"));
}

}  // namespace
