// The set-up steps the face detector and tracker share: the eye and mouth refinement options
// a schedule gives, with the faces its strategies pick.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "core/FaceScheduleConfigImpl.h"
#include "face/impl/FaceAnalysisInit.h"

namespace Lucernova {
namespace {

// Each case pairs a change to the schedule with the option values expected once the refinement
// step has run. The loop switches eye, mouth and mouth mask refinement off first, so configure
// names just what it turns on. The options start from Earlier(), so an expected {7} or {8} means
// the step left that list alone, while another value means it was rewritten.
struct RefineCase {
  const char* what;
  std::function<void(FaceScheduleConfig&)> configure;
  bool mouthRefine;
  bool mouthMask;
  bool eyeRefine;
  bool occlusionSkip;
  bool limitEyes;
  std::vector<int32_t> eyeFaces;
  bool limitMouths;
  std::vector<int32_t> mouthFaces;
};

IVector<int> Values(std::initializer_list<int> values) {
  IVector<int> vector;
  for (int value : values) vector.push_back(value);
  return vector;
}

// Options left by an earlier set-up, so a case shows what it clears and what it keeps.
LVAI::OptionsInternal Earlier() {
  LVAI::OptionsInternal options;
  options.enableMouthRefine = true;
  options.enableMouthMask = true;
  options.enableEyeRefine = true;
  options.eyeRefineFaces = {7};
  options.mouthMaskFaces = {8};
  return options;
}

TEST(FaceAnalysisInitTest, RefineOptionsFollowTheScheduleAndItsStrategies) {
  const std::vector<RefineCase> cases = {
      {"nothing refined turns the three refinements off and keeps the picks",
       [](FaceScheduleConfig&) {}, false, false, false, false, false, {7}, false, {8}},
      {"eyes only, every face",
       [](FaceScheduleConfig& c) { c.setEnableEyeRobost(true); }, false, false, true, true,
       false, {7}, false, {8}},
      {"the mouth mask also refines the mouth",
       [](FaceScheduleConfig& c) { c.setEnableMouthMask(true); }, true, true, false, true, false,
       {7}, false, {8}},
      {"the strategies pick the faces of positive entries",
       [](FaceScheduleConfig& c) {
         // An entry's position is the face and its value decides the pick: {1, 0, 2, -1} picks
         // faces 0 and 2, and {0, 0, 5} picks face 2. The mouth picks are taken even though the
         // mask itself stays off.
         c.setEnableEyeRobost(true).setEnableMouthRobost(true);
         c.setEyeRobostStrategy(Values({1, 0, 2, -1}));
         c.setMouthMaskStrategy(Values({0, 0, 5}));
       },
       true, false, true, true, true, {0, 2}, true, {2}},
      {"a strategy without a positive entry limits nothing",
       [](FaceScheduleConfig& c) {
         // Strategies are given here, so the earlier picks 7 and 8 are emptied, unlike in the
         // cases without a strategy. The limit flags stay false, because an empty list under a
         // limit would leave no face to refine.
         c.setEnableEyeRobost(true).setEnableMouthMask(true);
         c.setEyeRobostStrategy(Values({0, -3}));
         c.setMouthMaskStrategy(Values({0}));
       },
       true, true, true, true, false, {}, false, {}},
  };
  ASSERT_FALSE(cases.empty());
  for (const RefineCase& test : cases) {
    SCOPED_TRACE(test.what);
    FaceScheduleConfig config;
    // Switched off explicitly so the expectations don't depend on the config's defaults.
    config.setEnableEyeRobost(false).setEnableMouthMask(false).setEnableMouthRobost(false);
    test.configure(config);
    const LVCore::FaceScheduleConfigImpl* schedule = LVCore::FaceScheduleConfigImpl::Of(config);
    ASSERT_NE(schedule, nullptr);
    LVAI::OptionsInternal options = Earlier();
    ApplyRefineOptions(*schedule, options);
    EXPECT_EQ(options.enableMouthRefine, test.mouthRefine);
    EXPECT_EQ(options.enableMouthMask, test.mouthMask);
    EXPECT_EQ(options.enableEyeRefine, test.eyeRefine);
    EXPECT_EQ(options.occlusionSkip, test.occlusionSkip);
    EXPECT_EQ(options.limitEyeRefineFaces, test.limitEyes);
    EXPECT_EQ(options.eyeRefineFaces, test.eyeFaces);
    EXPECT_EQ(options.limitMouthMaskFaces, test.limitMouths);
    EXPECT_EQ(options.mouthMaskFaces, test.mouthFaces);
  }
}

}  // namespace
}  // namespace Lucernova
