/*
 * Checks how values move per face, first on a single ramp and then on the controller that creates
 * and steps ramps. The fixture gives the controller one mapped flag, a slider getter and a
 * recording setter. Face records go in through UpdateFaces, which sets direct values at once and,
 * after the first record, opens a transition for a face whose factor is new or changed.
 * ApplyGradients then moves the open transitions by one step. Both write through the same setter,
 * so the recorded calls have to be cleared between the two to tell them apart.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "effect/params/ParamGradient.h"
#include "support/LogCapture.h"

namespace {

using Lucernova::AgeThresholds;
using Lucernova::FaceFeatures;
using Lucernova::MappingItem;
using Lucernova::ParamGradient;
using Lucernova::ParamGradientController;

constexpr int kBlackHead = 10201;

TEST(ParamGradientTest, StepsReachTheEndAndStayThere) {
  // Five steps over the distance from 1 to 2 add 0.2 each, and a sixth Step must leave 2.0 alone
  // instead of going on to 2.2.
  ParamGradient gradient(kBlackHead, 3, 1.0f, 2.0f);
  gradient.Init(5);
  EXPECT_EQ(gradient.GetFlag(), kBlackHead);
  EXPECT_EQ(gradient.GetFaceId(), 3);
  EXPECT_FLOAT_EQ(gradient.GetValue(), 1.0f);
  EXPECT_FALSE(gradient.IsFinished());
  for (float expected : {1.2f, 1.4f, 1.6f, 1.8f, 2.0f}) {
    gradient.Step();
    EXPECT_FLOAT_EQ(gradient.GetValue(), expected);
  }
  EXPECT_TRUE(gradient.IsFinished());
  gradient.Step();
  EXPECT_FLOAT_EQ(gradient.GetValue(), 2.0f);

  // Without steps the first step reaches the end.
  ParamGradient none(1, 1, 4.0f, -4.0f);
  none.Init(0);
  // Init(0) already counts as finished, yet the end value -4 is read only after one Step.
  EXPECT_TRUE(none.IsFinished());
  none.Step();
  EXPECT_FLOAT_EQ(none.GetValue(), -4.0f);
}

class ParamGradientControllerTest : public ::testing::Test {
 protected:
  ParamGradientControllerTest() {
    // The curve turns the slider's 0.5 into 5, so a male face aims at 1 x 5 = 5 and a female one
    // at 0.2 x 5 = 1. A negative older factor makes the choice fall back to gender.
    MappingItem item;
    item.Flag = kBlackHead;
    item.UIValue = {0.0f, 1.0f};
    item.EffectValue = {0.0f, 10.0f};
    item.HasDegree = true;
    item.Factors.MaleFactor = 1.0f;
    item.Factors.FemaleFactor = 0.2f;
    item.Factors.OlderFactor = -1.0f;  // unset thresholds would make every age older
    m_controller = std::make_unique<ParamGradientController>(
        [this](int flag) {
          m_getterFlags.push_back(flag);
          return m_fSlider;
        },
        [this](int flag, float value, int faceId) {
          m_calls.emplace_back(flag, value, faceId);
          return 0;
        },
        std::map<int32_t, MappingItem>{{kBlackHead, item}}, AgeThresholds{});
  }

  // Faces with (id, maleScore) each; femaleScore is 1 - maleScore.
  static FaceFeatures Faces(const std::vector<std::pair<int, float>>& faces) {
    FaceFeatures record;
    record.setFaceCount(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
      record.setFaceID(i, faces[i].first);
      record.setGender(i, faces[i].second, 1.0f - faces[i].second);
      record.setAge(i, 30.0f);
    }
    return record;
  }

  // One frame; returns the values the transitions set, as (value, faceId).
  std::vector<std::pair<float, int>> Frame(const FaceFeatures& faces) {
    m_controller->UpdateFaces(faces);
    m_calls.clear();
    m_controller->ApplyGradients();
    std::vector<std::pair<float, int>> applied;
    for (const auto& call : m_calls) {
      EXPECT_EQ(std::get<0>(call), kBlackHead);
      applied.emplace_back(std::get<1>(call), std::get<2>(call));
    }
    return applied;
  }

  float m_fSlider = 0.5f;  // maps to 5
  std::vector<int> m_getterFlags;
  std::vector<std::tuple<int, float, int>> m_calls;
  // Being declared last, it is destroyed first, while the members its callbacks reach through
  // `this` still exist.
  std::unique_ptr<ParamGradientController> m_controller;
};

TEST_F(ParamGradientControllerTest, NewFaceRampsFromZeroOverFiveFrames) {
  m_controller->UpdateFaces(Faces({{1, 0.9f}}));
  // Direct values for every face, even on the first call.
  ASSERT_EQ(m_calls.size(), 1u);
  EXPECT_EQ(m_calls[0], std::make_tuple(kBlackHead, 5.0f, 1));
  m_calls.clear();
  m_controller->ApplyGradients();
  EXPECT_TRUE(m_calls.empty());

  const FaceFeatures two = Faces({{1, 0.9f}, {3, 0.9f}});
  lvtest::LogCapture cap;
  m_controller->UpdateFaces(two);
  EXPECT_TRUE(cap.Contains("create gradient:10201 0.000000 5.000000,maleScore:0.900000"));
  ASSERT_EQ(m_controller->GetGradients().size(), 1u);  // face 1 kept its factor
  EXPECT_EQ(m_controller->GetGradients().count("3_10201"), 1u);
  m_calls.clear();
  m_controller->ApplyGradients();
  ASSERT_EQ(m_calls.size(), 1u);
  EXPECT_EQ(std::get<2>(m_calls[0]), 3);
  EXPECT_FLOAT_EQ(std::get<1>(m_calls[0]), 1.0f);

  for (float expected : {2.0f, 3.0f, 4.0f, 5.0f}) {
    const auto applied = Frame(two);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_FLOAT_EQ(applied[0].first, expected);
    EXPECT_EQ(applied[0].second, 3);
  }
  // ApplyGradients drops a transition in the same frame that sets its end value, so the next frame
  // makes no setter call.
  EXPECT_TRUE(m_controller->GetGradients().empty());
  EXPECT_TRUE(Frame(two).empty());
}

TEST_F(ParamGradientControllerTest, FactorChangeRestartsFromTheCurrentValue) {
  Frame(Faces({{1, 0.9f}}));
  Frame(Faces({{1, 0.9f}, {3, 0.9f}}));  // face 3 at 1 of 5
  Frame(Faces({{1, 0.9f}, {3, 0.9f}}));  // at 2
  // Face 3 turns female: target 0.2 x 5 = 1, from the transition's value 2.
  const FaceFeatures female = Faces({{1, 0.9f}, {3, 0.1f}});
  // The new ramp runs from 2 to 1 in five steps of -0.2, so 1.8 comes first. A restart from 0
  // would give 0.2 here, and one from the old target 5 would give 4.2.
  auto applied = Frame(female);
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_FLOAT_EQ(applied[0].first, 1.8f);
  for (float expected : {1.6f, 1.4f, 1.2f, 1.0f}) {
    applied = Frame(female);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_FLOAT_EQ(applied[0].first, expected);
  }
  EXPECT_TRUE(m_controller->GetGradients().empty());

  // A face that leaves and comes back starts again from 0.
  Frame(Faces({{1, 0.9f}}));
  // One frame without face 3 is enough to forget its value 1.0: the ramp to 1 begins with 1 / 5 =
  // 0.2.
  applied = Frame(female);
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_FLOAT_EQ(applied[0].first, 0.2f);
}

TEST_F(ParamGradientControllerTest, SliderChangeAloneStartsNoTransition) {
  const FaceFeatures faces = Faces({{1, 0.9f}, {2, 0.1f}});
  Frame(faces);
  m_fSlider = 0.8f;
  m_controller->UpdateFaces(faces);
  EXPECT_TRUE(m_controller->GetGradients().empty());
  // The direct values follow the slider at once.
  ASSERT_EQ(m_calls.size(), 2u);
  // Slider 0.8 maps to 8, so the male face gets 8 x 1 and the female face 8 x 0.2 = 1.6.
  EXPECT_FLOAT_EQ(std::get<1>(m_calls[0]), 8.0f);
  EXPECT_FLOAT_EQ(std::get<1>(m_calls[1]), 1.6f);
  EXPECT_EQ(std::get<2>(m_calls[1]), 2);
  for (int flag : m_getterFlags) EXPECT_EQ(flag, kBlackHead);
}

}  // namespace
