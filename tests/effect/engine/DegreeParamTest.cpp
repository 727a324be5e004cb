/*
 * Checks how a degree parameter is read from a JSON block, mapped, scaled, edited and written
 * back. The default degree passes through a rule to the unique degree; GetDegree multiplies that
 * by the global coefficient and then clamps it, and GetFaceDegree also brings in the face's own
 * factor or tuned value. The tests share one service context, whose global state supplies
 * coefficients, age thresholds and the tuning switch. A parameter needs its context before Read,
 * and it follows later coefficient changes only between AttachListener and DetachListener. Edits
 * made through the controls take effect on Dispatch, which calls the owner back when the degree
 * has changed.
 */
#include <android/log.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "service/core/Face2DService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "support/LogCapture.h"

namespace EffectEngine {
namespace {

using LVCore::lv_json;
using ServiceEngine::Face2DInfo;

// A context with its global state, and degree parameters read in it. The context is the
// first member, so it outlives the parameters (their destructors remove their listeners).
class DegreeParamTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so thresholds, coefficients and switches set
  // through this pointer do not carry over to the next one.
  ServiceEngine::GlobalStateService* State() { return m_context.GetGlobalStateService(); }

  // Sets the context before Read, because reading already takes the listed coefficients from the
  // global state. The listener is left unattached, so a test that expects later changes to arrive
  // must call AttachListener itself. A value of the wrong type leaves this method as an exception.
  std::shared_ptr<DegreeParam> Make(const char* block) {
    auto degree = std::make_shared<DegreeParam>();
    degree->SetServiceContext(&m_context);
    degree->Read(lv_json::parse(block));
    return degree;
  }

  // A face well inside a 200 x 200 frame.
  static std::unique_ptr<Face2DInfo> MakeFace(int32_t id, int32_t gender, int32_t age) {
    // In the factor tests gender 1 takes the male factor, 2 the female factor and 0 neither. All
    // landmarks sit on one point in the middle, so a test can move a single one to the border and
    // know that it alone decides the result.
    auto face = std::make_unique<Face2DInfo>();
    face->m_nFaceId = id;
    face->m_nGender = gender;
    face->m_nAge = age;
    for (LVCore::Vector2& p : face->m_aLandmarks) p = {100.0f, 100.0f};
    return face;
  }

  // The measure is marked valid together with its two values. The gradient test depends only on
  // how alike the halves are: 95 and 100 give the same factor in either order.
  static void SetHalfFaces(Face2DInfo* face, float left, float right) {
    face->m_mapValid[ServiceEngine::kFace2DHalfFaceMeasure] = true;
    face->m_fHalfFaceMeasure[0] = left;
    face->m_fHalfFaceMeasure[1] = right;
  }

  ServiceEngine::ServiceContext m_context;
};

// Runs `read` and expects the JSON library's type error with `fragment` somewhere in its message.
// Only a part is compared because the library puts its own error identifier before the text. An
// exception of another kind is not caught here and fails the test by itself.
void ExpectTypeError(const std::function<void()>& read, const std::string& fragment) {
  try {
    read();
    // Reached only when `read` returned normally, which would otherwise pass unnoticed.
    ADD_FAILURE() << "no type error, expected " << fragment;
  } catch (const lv_json::type_error& e) {
    EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
  }
}

// With no keys the input 0 goes through the range 0..1 and gives 0 + (1 - 0) x 0 = 0, and a degree
// of 0 makes the parameter inactive. All factors and the global coefficient stay at the neutral 1,
// so neither switches anything on.
TEST_F(DegreeParamTest, AnEmptyBlockIsAnInactiveRangeRuleOverZeroToOne) {
  std::shared_ptr<DegreeParam> degree = Make("{}");
  EXPECT_EQ(degree->m_nDegreeRule, kDegreeRuleRange);
  EXPECT_EQ(degree->m_fRangeMin, 0.0f);
  EXPECT_EQ(degree->m_fRangeMax, 1.0f);
  EXPECT_EQ(degree->GetDefaultDegree(), 0.0f);
  EXPECT_EQ(degree->GetUniqueDegree(), 0.0f);
  EXPECT_FALSE(degree->IsActive());
  EXPECT_FALSE(degree->IsFactorsActive());
  EXPECT_FALSE(degree->m_bResDegreeClamp);
  // -1 stands for a block without a flag; the writer and the control list both treat that case
  // separately.
  EXPECT_EQ(degree->GetParamFlag(), -1);
  EXPECT_EQ(degree->GetGlobalCoef(), 1.0f);
  EXPECT_TRUE(degree->GetParamControls().empty());  // no flag, no tuning switch
  EXPECT_EQ(degree->GetDegree(), 0.0f);
  for (int32_t gender : {0, 1, 2}) {
    std::unique_ptr<Face2DInfo> face = MakeFace(3, gender, 30);
    EXPECT_EQ(degree->GetFaceDegree(face.get()), 0.0f);
  }
  EXPECT_EQ(degree->GetFaceDegree(nullptr), 0.0f);
}

TEST_F(DegreeParamTest, RulesMapTheDefaultDegree) {
  const struct {
    const char* block;
    float expected;
  } cases[] = {
      {R"({"Default": 0.5, "Range": [0.2, 0.6]})", 0.4f},
      {R"({"Default": 0.5, "DegreeRule": 0, "Range": [0.2, 0.6]})", 0.5f},
      {R"({"Default": 0.25, "DegreeRule": 2, "NonLinearUIData": [0, 0.5, 1],
           "NonLinearValueData": [0, 0.8, 1]})",
       0.4f},
      {R"({"Default": 0.75, "DegreeRule": 2, "NonLinearUIData": [0, 0.5, 1],
           "NonLinearValueData": [0, 0.8, 1]})",
       0.9f},
      {R"({"Default": 2.0, "DegreeRule": 2, "NonLinearUIData": [0, 0.5, 1],
           "NonLinearValueData": [0, 0.8, 1]})",
       1.0f},
      {R"({"Default": -1.0, "DegreeRule": 2, "NonLinearUIData": [0, 0.5, 1],
           "NonLinearValueData": [0.1, 0.8, 1]})",
       0.1f},
      // Lists of unequal length: the curve is unusable and the value passes unchanged.
      {R"({"Default": 0.25, "DegreeRule": 2, "NonLinearUIData": [0, 0.5, 1],
           "NonLinearValueData": [0, 0.8]})",
       0.25f},
      {R"({"Default": 0.25, "DegreeRule": 2})", 0.25f},
      // A floating rule is truncated.
      {R"({"Default": 0.25, "DegreeRule": 2.7, "NonLinearUIData": [0, 0.5, 1],
           "NonLinearValueData": [0, 0.8, 1]})",
       0.4f},
      {R"({"Default": 0.3, "DegreeRule": 7, "Range": [0.2, 0.6]})", 0.3f},
      // Equal neighbouring knots give their own value, not a division by zero.
      {R"({"Default": 0.5, "DegreeRule": 2, "NonLinearUIData": [0, 0.5, 0.5, 1],
           "NonLinearValueData": [0, 0.2, 0.7, 1]})",
       0.2f},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    std::shared_ptr<DegreeParam> degree = Make(c.block);
    // A small tolerance, because the expected decimals and the interpolated floats may round
    // differently in the last bits.
    EXPECT_NEAR(degree->GetUniqueDegree(), c.expected, 1e-6f) << c.block;
    EXPECT_EQ(degree->IsActive(), c.expected != 0.0f) << c.block;
  }
}

// A fused multiply-add rounds once, a separate product and sum round twice, so the results can
// differ in the last bit. This test fixes the single rounding, which a tolerant comparison would
// not notice.
TEST_F(DegreeParamTest, TheRangeRuleIsOneFusedMultiplyAdd) {
  std::shared_ptr<DegreeParam> degree = Make(R"({"Default": 0.06, "Range": [0.1, 0.7]})");
  const float fused = std::fma(0.7f - 0.1f, 0.06f, 0.1f);
  // Volatile makes the compiler store the product rounded to float. Without it the product and the
  // sum below could be contracted into the very fused operation they are compared with.
  volatile float product = (0.7f - 0.1f) * 0.06f;
  const float separate = product + 0.1f;
  ASSERT_NE(fused, separate);  // the inputs tell the two apart
  // Compared exactly on purpose: the difference under test is smaller than any usual tolerance.
  EXPECT_EQ(degree->GetUniqueDegree(), fused);
}

// Comparisons with NaN are false, so it lies neither outside the knots nor inside a segment.
// MapDegree is called directly because JSON has no way to write NaN.
TEST_F(DegreeParamTest, ACurveWithNoMatchingSegmentPassesTheValue) {
  std::shared_ptr<DegreeParam> degree = Make(
      R"({"DegreeRule": 2, "NonLinearUIData": [0, 0.5, 1], "NonLinearValueData": [0, 0.8, 1]})");
  EXPECT_TRUE(std::isnan(degree->MapDegree(std::numeric_limits<float>::quiet_NaN())));
}

// The clamp is enabled only when the minimum is strictly below the maximum. An equal or reversed
// pair turns it off silently, while a list with fewer than two elements also logs a line. With it
// on, 0.5 becomes 0.3 under [0.1, 0.3] and 0.6 under [0.6, 0.9].
TEST_F(DegreeParamTest, TheResultClampNeedsAnOrderedPair) {
  const struct {
    const char* block;
    bool enabled;
    float degree;  // GetDegree with default 0.5
    bool logged;
  } cases[] = {
      {R"({"Default": 0.5, "ResDegreeClamp": [0.5, 0.5]})", false, 0.5f, false},
      {R"({"Default": 0.5, "ResDegreeClamp": [0.8, 0.2]})", false, 0.5f, false},
      {R"({"Default": 0.5, "ResDegreeClamp": [0.1, 0.3]})", true, 0.3f, false},
      {R"({"Default": 0.5, "ResDegreeClamp": [0.6, 0.9]})", true, 0.6f, false},
      {R"({"Default": 0.5, "ResDegreeClamp": [0.1]})", false, 0.5f, true},
      {R"({"Default": 0.5, "ResDegreeClamp": []})", false, 0.5f, true},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    // Created before Make, since the line is logged while the block is read, and created anew for
    // each row so that a line from an earlier row cannot satisfy a later one.
    lvtest::LogCapture capture(LVCore::kLogVerbose);
    std::shared_ptr<DegreeParam> degree = Make(c.block);
    EXPECT_EQ(degree->m_bResDegreeClamp, c.enabled) << c.block;
    EXPECT_FLOAT_EQ(degree->GetDegree(), c.degree) << c.block;
    EXPECT_EQ(capture.Contains("ResDegreeClamp needs [minimum, maximum]"), c.logged) << c.block;
  }
  // The face path ends in the same clamp: a woman's factor is 1 here, so 0.5 is cut to 0.3.
  std::shared_ptr<DegreeParam> face = Make(R"({"Default": 0.5, "ResDegreeClamp": [0.1, 0.3]})");
  std::unique_ptr<Face2DInfo> info = MakeFace(1, 2, 30);
  EXPECT_FLOAT_EQ(face->GetFaceDegree(info.get()), 0.3f);
}

// One element is not enough for a range, so the bounds stay at 0..1 and the default 0.5 maps to
// itself.
TEST_F(DegreeParamTest, AShortRangeIsIgnoredWithALogLine) {
  lvtest::LogCapture capture(LVCore::kLogVerbose);
  std::shared_ptr<DegreeParam> degree = Make(R"({"Default": 0.5, "Range": [0.2]})");
  EXPECT_EQ(degree->m_fRangeMin, 0.0f);
  EXPECT_EQ(degree->m_fRangeMax, 1.0f);
  EXPECT_FLOAT_EQ(degree->GetUniqueDegree(), 0.5f);
  const std::vector<lvtest::LogEntry> entries = capture.Entries();
  // Exactly one line is expected, and the assertion also guards the indexing of entries[0] below.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].tag, "EffectEngine");
  EXPECT_EQ(entries[0].priority, ANDROID_LOG_ERROR);
  EXPECT_NE(entries[0].text.find("Range needs [minimum, maximum], got 1 element(s)"),
            std::string::npos);
}

// A key that is present with the wrong type is an error, and null counts as wrong rather than as
// absent. In the list [0, true, "x"] the message names the string, which shows that the boolean
// before it was accepted as a number. A bare number for Range fails earlier, when its first
// element is asked for.
TEST_F(DegreeParamTest, AValueOfTheWrongTypeRaisesTheTypeError) {
  const struct {
    const char* block;
    const char* fragment;
  } cases[] = {
      {R"({"Default": "0.5"})", "type must be number, but is string"},
      {R"({"ParamFlag": "4"})", "type must be number, but is string"},
      {R"({"DegreeRule": null})", "type must be number, but is null"},
      {R"({"MaleFactor": [1]})", "type must be number, but is array"},
      {R"({"GradientFaceFactor": {}})", "type must be number, but is object"},
      {R"({"Range": [0.2, "0.6"]})", "type must be number, but is string"},
      {R"({"ResDegreeClamp": ["a", 1]})", "type must be number, but is string"},
      {R"({"Range": 0.5})", "cannot use at() with number"},
      {R"({"NonLinearUIData": 3})", "type must be array, but is number"},
      {R"({"NonLinearValueData": [0, true, "x"]})", "type must be number, but is string"},
      {R"({"GlobalCoefTypeList": {"a": 1}})", "type must be array, but is object"},
      {R"({"GlobalCoefTypeList": [1, "2"]})", "type must be number, but is string"},
      {R"({"EnableGlobalMaleCoef": 1})", "type must be boolean, but is number"},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    // The lambda delays Make until ExpectTypeError is inside its try block; a parameter built
    // directly as an argument would throw outside it.
    ExpectTypeError([&]() { Make(c.block); }, c.fragment);
  }
}

// The global coefficient is the product of the state's values for the listed types: 0.5 x 0.8 =
// 0.4, which turns the degree 0.5 into 0.2. It is stored in the parameter, so a later change of
// the state shows only when a listener recomputes it.
TEST_F(DegreeParamTest, TheGlobalCoefficientFollowsItsTypesThroughTheListener) {
  State()->SetGlobalCoef(1, 0.5f);
  State()->SetGlobalCoef(2, 0.8f);
  std::shared_ptr<DegreeParam> degree = Make(R"({"Default": 0.5, "GlobalCoefTypeList": [1, 2]})");
  EXPECT_FLOAT_EQ(degree->GetGlobalCoef(), 0.4f);
  EXPECT_FLOAT_EQ(degree->GetDegree(), 0.2f);

  State()->SetGlobalCoef(1, 0.25f);  // not attached yet
  // Still the product taken at Read, not 0.25 x 0.8 = 0.2.
  EXPECT_FLOAT_EQ(degree->GetGlobalCoef(), 0.4f);
  degree->AttachListener();
  degree->AttachListener();  // registering again replaces the listener
  State()->SetGlobalCoef(1, 1.0f);
  // The listener recomputes the whole product, 1.0 x 0.8, from the state's present values.
  EXPECT_FLOAT_EQ(degree->GetGlobalCoef(), 0.8f);
  std::unique_ptr<Face2DInfo> face = MakeFace(1, 0, 30);
  EXPECT_FLOAT_EQ(degree->GetFaceDegree(face.get()), 0.4f);

  // One detach has to be enough after two attaches. If the second attach had added a listener
  // instead of replacing the first, the change of type 2 below would still raise the coefficient
  // to 1.
  degree->DetachListener();
  State()->SetGlobalCoef(2, 1.0f);
  EXPECT_FLOAT_EQ(degree->GetGlobalCoef(), 0.8f);

  // A type the state never set counts as 0.
  std::shared_ptr<DegreeParam> absent = Make(R"({"Default": 0.5, "GlobalCoefTypeList": [9]})");
  // One unset type makes the whole product 0 and so switches the degree off.
  EXPECT_EQ(absent->GetGlobalCoef(), 0.0f);
  // The list is appended to by each read.
  absent->Read(lv_json::parse(R"({"GlobalCoefTypeList": [1]})"));
  // Reading a second block into the same parameter keeps the 9 and adds the 1. Code that reads
  // again must expect the list to grow.
  EXPECT_EQ(absent->m_vecCoefTypeList, (std::vector<int32_t>{9, 1}));
}

// Type 0 is the male coefficient and has its own path. It scales the effective male factor of
// parameters that enable it, while the listener for the other types ignores it. The three
// parameters differ in this: type 0 in the list, switch on with a factor of 0.5, and switch off.
TEST_F(DegreeParamTest, TheMaleCoefficientReachesOnlyTheSwitchListeners) {
  // Type 0 in the list: its coefficient listener does not hear type 0.
  std::shared_ptr<DegreeParam> listed =
      Make(R"({"Default": 0.5, "GlobalCoefTypeList": [0], "EnableGlobalMaleCoef": true})");
  std::shared_ptr<DegreeParam> male = Make(R"({"Default": 0.5, "EnableGlobalMaleCoef": true,
                                               "MaleFactor": 0.5})");
  std::shared_ptr<DegreeParam> plain = Make(R"({"Default": 0.5, "MaleFactor": 0.5})");
  // Type 0 has not been set here and counts as 1, unlike the unset type 9 in the test before, so
  // the effective male factor is 1 and no factor is active.
  EXPECT_FALSE(listed->IsFactorsActive());
  EXPECT_TRUE(male->IsFactorsActive());
  listed->AttachListener();
  male->AttachListener();
  plain->AttachListener();

  State()->SetGlobalCoef(0, 0.6f);
  // The stored product is still the one from Read, although type 0 is in this parameter's list.
  EXPECT_FLOAT_EQ(listed->GetGlobalCoef(), 1.0f);
  EXPECT_FLOAT_EQ(listed->m_fEffectiveMaleFactor, 0.6f);
  EXPECT_TRUE(listed->IsFactorsActive());  // recomputed by the switch listener
  // The written factor times the coefficient: 0.5 x 0.6 = 0.3. The plain parameter below keeps its
  // 0.5 because its switch is off.
  EXPECT_FLOAT_EQ(male->m_fEffectiveMaleFactor, 0.3f);
  EXPECT_FLOAT_EQ(plain->m_fEffectiveMaleFactor, 0.5f);

  std::unique_ptr<Face2DInfo> man = MakeFace(1, 1, 30);
  std::unique_ptr<Face2DInfo> woman = MakeFace(2, 2, 30);
  // 0.5 x 0.3 = 0.15 for the man; the woman's degree is untouched by the male coefficient.
  EXPECT_FLOAT_EQ(male->GetFaceDegree(man.get()), 0.15f);
  EXPECT_FLOAT_EQ(male->GetFaceDegree(woman.get()), 0.5f);

  // Another type reaches the coefficient listeners only.
  State()->SetGlobalCoef(3, 0.5f);
  // Type 3 is not in the list, but its change makes the listener recompute the product, which only
  // now picks up the 0.6 set earlier for type 0.
  EXPECT_FLOAT_EQ(listed->GetGlobalCoef(), 0.6f);
  EXPECT_FLOAT_EQ(male->m_fEffectiveMaleFactor, 0.3f);
}

// The destructor has to remove both listeners, the one for the coefficients and the one for the
// male switch, because the state outlives the parameter.
TEST_F(DegreeParamTest, ADestroyedParameterLeavesNoListenerBehind) {
  {
    std::shared_ptr<DegreeParam> degree =
        Make(R"({"GlobalCoefTypeList": [1], "EnableGlobalMaleCoef": true})");
    degree->AttachListener();
  }
  State()->SetGlobalCoef(0, 0.5f);  // would reach freed memory otherwise
  State()->SetGlobalCoef(1, 0.5f);

  // Listeners are keyed by address: a parameter made again in the same storage, read but
  // never attached, is what a listener left behind by the first one would update.
  const char* block =
      R"({"GlobalCoefTypeList": [1], "EnableGlobalMaleCoef": true, "MaleFactor": 0.8})";
  // Placement new into one aligned buffer gives both parameters the same address, which the heap
  // would not guarantee.
  alignas(DegreeParam) unsigned char storage[sizeof(DegreeParam)];
  auto* first = new (storage) DegreeParam();
  first->SetServiceContext(&m_context);
  first->Read(lv_json::parse(block));
  first->AttachListener();
  // An object made by placement new must be destroyed by hand. This runs the listener removal
  // under test and leaves the buffer free for the next object.
  first->~DegreeParam();

  auto* again = new (storage) DegreeParam();
  again->SetServiceContext(&m_context);
  again->Read(lv_json::parse(block));
  // Taken before the state changes again. Both coefficients are 0.5 at this point, so these are
  // 0.5 and 0.8 x 0.5 = 0.4.
  const float coef = again->GetGlobalCoef();
  const float male = again->m_fEffectiveMaleFactor;
  // The values set next must differ from the stored ones, or an unchanged result would prove
  // nothing: 0.25 against 0.5, and 0.8 x 0.25 = 0.2 against 0.4.
  ASSERT_NE(coef, 0.25f);
  ASSERT_NE(male, 0.8f * 0.25f);
  State()->SetGlobalCoef(1, 0.25f);
  State()->SetGlobalCoef(0, 0.25f);
  EXPECT_FLOAT_EQ(again->GetGlobalCoef(), coef);
  EXPECT_FLOAT_EQ(again->m_fEffectiveMaleFactor, male);

  // Attached, the same address is reached again, so the check above can see a listener.
  again->AttachListener();
  State()->SetGlobalCoef(1, 0.75f);
  State()->SetGlobalCoef(0, 0.5f);
  EXPECT_FLOAT_EQ(again->GetGlobalCoef(), 0.75f);
  EXPECT_FLOAT_EQ(again->m_fEffectiveMaleFactor, 0.8f * 0.5f);
  // Needed here as well: the parameter is attached, and its buffer ends with this scope while the
  // state lives on.
  again->~DegreeParam();
}

// The age band replaces the gender factor rather than multiplying it: a woman of 12 gets 0.1, not
// 0.8 x 0.1. Only adults get the factor of their gender, and an adult of gender 0 gets 1.
TEST_F(DegreeParamTest, FaceFactorsByGenderAndAgeBand) {
  const char* block = R"({"Default": 1.0, "FemaleFactor": 0.8, "MaleFactor": 0.6,
      "ChildFactor": 0.1, "YouthFactor": 0.2, "ElderlyAgeFactor": 0.3, "OlderFactor": 0.4})";
  {
    // Default state: every face is adult, only the gender counts.
    std::shared_ptr<DegreeParam> degree = Make(block);
    ASSERT_TRUE(degree->IsFactorsActive());
    const struct {
      int32_t gender, age;
      float factor;
    } cases[] = {{2, 1, 0.8f}, {1, 100, 0.6f}, {0, 30, 1.0f}, {2, 0, 0.8f}, {1, 99999, 0.6f}};
    for (const auto& c : cases) {
      std::unique_ptr<Face2DInfo> face = MakeFace(1, c.gender, c.age);
      EXPECT_FLOAT_EQ(degree->GetFaceFactor(face.get()), c.factor) << c.age;
      // The default 1.0 maps to 1 and there is no coefficient or clamp, so the face degree equals
      // the factor.
      EXPECT_FLOAT_EQ(degree->GetFaceDegree(face.get()), c.factor) << c.age;
    }
  }
  // Each threshold is the last age of its band, except that the adult band ends at 50: up to 12 is
  // child, 13 to 18 youth, 19 to 50 adult, 51 to 70 elderly, and 71 upwards older. The cases below
  // sit on both sides of each edge.
  State()->m_nChildAgeThreshold = 12;
  State()->m_nYouthAgeThreshold = 18;
  State()->m_nElderlyAgeThreshold = 50;
  State()->m_nOlderAgeThreshold = 70;
  std::shared_ptr<DegreeParam> degree = Make(block);
  const struct {
    int32_t gender, age;
    float factor;
  } cases[] = {{2, 12, 0.1f}, {2, 13, 0.2f}, {1, 18, 0.2f}, {2, 19, 0.8f}, {1, 50, 0.6f},
               {0, 50, 1.0f}, {2, 51, 0.3f}, {1, 70, 0.3f}, {2, 71, 0.4f}};
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    std::unique_ptr<Face2DInfo> face = MakeFace(1, c.gender, c.age);
    EXPECT_FLOAT_EQ(degree->GetFaceFactor(face.get()), c.factor) << c.age;
  }
  // Without a face the factor is the neutral 1, so it can be multiplied in without a check.
  EXPECT_EQ(degree->GetFaceFactor(nullptr), 1.0f);
}

// The configured range is in percent, so [20, 50] means face area ratios from 0.2 to 0.5. The
// factor climbs linearly from SmallFaceFactor at the lower bound to 1 at the upper one and stays
// constant outside them.
TEST_F(DegreeParamTest, TheSmallFaceFactorRampsOverTheConfiguredRange) {
  // The process id keeps test processes that run at the same time from writing to the same file.
  const std::string path = "/tmp/lv_degree_global_" + std::to_string(getpid()) + ".json";
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(R"({"SmallFaceRatioRange": [20, 50]})", file);
  std::fclose(file);
  State()->LoadGlobalConfig(path.c_str());
  // The file can go at once, because its values are in the state after loading.
  std::remove(path.c_str());

  std::shared_ptr<DegreeParam> degree =
      Make(R"({"Default": 1.0, "SmallFaceFactor": 0.4, "FemaleFactor": 0.5})");
  // A ratio of 0.35 is halfway through the range: 0.4 + 0.5 x (1 - 0.4) = 0.7. For the woman this
  // is multiplied by her factor: 0.5 x 0.7 = 0.35.
  const struct {
    int32_t gender;
    float ratio, factor;
  } cases[] = {{0, 0.35f, 0.7f}, {0, 0.1f, 0.4f}, {0, 0.2f, 0.4f},
               {0, 0.6f, 1.0f},  {0, 0.5f, 1.0f}, {2, 0.35f, 0.35f}};
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    std::unique_ptr<Face2DInfo> face = MakeFace(1, c.gender, 30);
    face->m_fDenseBoxAreaRatio = c.ratio;
    EXPECT_NEAR(degree->GetFaceFactor(face.get()), c.factor, 1e-5f) << c.ratio;
  }
}

// Three things meet in this factor: a ramp over the face's area ratio, a weight for how alike the
// two halves of the face are, and a cut to 0 when a checked landmark is too close to the frame's
// edge. At or above the upper ratio none of them applies.
TEST_F(DegreeParamTest, TheGradientFactorWeighsSymmetryAndTheFrameBorder) {
  State()->m_stGradientFaceRatioRange = {0.5f, 0.2f, 0.3f};
  // The border check needs the frame size. With 200 x 200 and a margin of 5, landmarks must lie
  // within 5..195 on both axes.
  State()->m_nProcWidth = 200;
  State()->m_nProcHeight = 200;
  std::shared_ptr<DegreeParam> degree = Make(R"({"Default": 1.0, "GradientFaceFactor": 0.4})");
  ASSERT_TRUE(degree->IsFactorsActive());

  // The ramp at 0.35 gives 0.4 + 0.6 x (0.35 - 0.2) / 0.3 = 0.7. Halves of 50 and 100 weigh 0.6,
  // so 0.42 remains; halves of 30 and 100 are too unequal and give 0. Below a ratio of 0.2 the
  // result is 0 and not the configured 0.4. Landmarks 0 to 164 take part in the border check,
  // later ones do not.
  const struct {
    float ratio, left, right;
    int landmark;  // moved to the point below, -1 for none
    LVCore::Vector2 point;
    float factor;
  } cases[] = {
      {0.35f, 95.0f, 100.0f, -1, {}, 0.7f},
      {0.35f, 100.0f, 95.0f, -1, {}, 0.7f},
      {0.35f, 50.0f, 100.0f, -1, {}, 0.42f},  // symmetry 0.6
      {0.35f, 30.0f, 100.0f, -1, {}, 0.0f},
      {0.35f, 40.0f, 100.0f, -1, {}, 0.35f},  // 0.4 still counts: 0.5 x 0.7
      {0.1f, 100.0f, 100.0f, -1, {}, 0.0f},   // below the start
      {0.5f, 50.0f, 100.0f, -1, {}, 1.0f},    // at the upper bound: no factor
      {0.35f, 100.0f, 100.0f, 10, {4.0f, 100.0f}, 0.0f},
      {0.35f, 100.0f, 100.0f, 164, {100.0f, 196.0f}, 0.0f},
      {0.35f, 100.0f, 100.0f, 0, {196.0f, 100.0f}, 0.0f},
      {0.35f, 100.0f, 100.0f, 0, {100.0f, 4.5f}, 0.0f},
      {0.35f, 100.0f, 100.0f, 0, {5.0f, 195.0f}, 0.7f},  // on the margin
      {0.35f, 100.0f, 100.0f, 165, {0.0f, 0.0f}, 0.7f},  // beyond the checked points
      {0.35f, 100.0f, 100.0f, 193, {300.0f, -9.0f}, 0.7f},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    std::unique_ptr<Face2DInfo> face = MakeFace(1, 0, 30);
    face->m_fDenseBoxAreaRatio = c.ratio;
    SetHalfFaces(face.get(), c.left, c.right);
    // With -1 all landmarks stay in the middle, so those rows test only the ratio and the
    // symmetry.
    if (c.landmark >= 0) face->m_aLandmarks[c.landmark] = c.point;
    EXPECT_NEAR(degree->GetFaceFactor(face.get()), c.factor, 1e-5f)
        << c.ratio << " " << c.left << " " << c.landmark;
  }
}

// Both extremes run over the faces held by the face service and are 0 when there are none.
TEST_F(DegreeParamTest, MaxAndMinFaceFactorsOverTheFramesFaces) {
  std::shared_ptr<DegreeParam> degree =
      Make(R"({"Default": 1.0, "FemaleFactor": 1.3, "MaleFactor": 0.6})");
  EXPECT_EQ(degree->GetMaxFaceFactor(), 0.0f);
  EXPECT_EQ(degree->GetMinFaceFactor(), 0.0f);

  ServiceEngine::Face2DService* faces = m_context.GetFace2DService();
  // This vector owns the faces; the service is given plain pointers to them.
  std::vector<std::shared_ptr<Face2DInfo>> infos = {MakeFace(1, 2, 30), MakeFace(2, 0, 30)};
  for (const std::shared_ptr<Face2DInfo>& info : infos)
    faces->m_vecFace2DInfo.push_back(info.get());
  // The count is a separate field that adding to the vector does not update, so the two must be
  // kept in step by hand.
  faces->m_nFaceCount = 2;
  // The woman gives 1.3 and the face without a gender 1.0. Once that face is made male, the
  // minimum falls to 0.6.
  EXPECT_FLOAT_EQ(degree->GetMaxFaceFactor(), 1.3f);
  EXPECT_FLOAT_EQ(degree->GetMinFaceFactor(), 1.0f);

  infos[1]->m_nGender = 1;
  EXPECT_FLOAT_EQ(degree->GetMaxFaceFactor(), 1.3f);
  EXPECT_FLOAT_EQ(degree->GetMinFaceFactor(), 0.6f);

  std::shared_ptr<DegreeParam> weak = Make(R"({"MaleFactor": -0.5})");
  infos[0]->m_nGender = 1;
  // Both faces are male now, with a factor of -0.5. The maximum does not fall below 0, while the
  // minimum follows the factor into the negative.
  EXPECT_FLOAT_EQ(weak->GetMaxFaceFactor(), 0.0f);
  EXPECT_FLOAT_EQ(weak->GetMinFaceFactor(), -0.5f);

  // The faces are destroyed at the end of this test, before the context, so the service must not
  // keep pointers to them.
  faces->m_vecFace2DInfo.clear();
  faces->m_nFaceCount = 0;
}

// Without the tuning switch a flag gives exactly two controls in a fixed order: the slider for
// everyone first, then the one per face. Both start at the input degree with bounds 0 and 1.
TEST_F(DegreeParamTest, AFlagGivesASliderAndAFaceSlider) {
  std::shared_ptr<DegreeParam> degree = Make(R"({"ParamFlag": 4, "Default": 0.5})");
  const std::vector<ParamControlBase*> controls = degree->GetParamControls();
  ASSERT_EQ(controls.size(), 2u);
  auto* slider = dynamic_cast<ParamSliderControl*>(controls[0]);
  auto* faceSlider = dynamic_cast<ParamFaceSliderControl*>(controls[1]);
  ASSERT_NE(slider, nullptr);
  ASSERT_NE(faceSlider, nullptr);
  EXPECT_EQ(slider->GetControlType(), kParamControlSlider);
  EXPECT_EQ(faceSlider->GetControlType(), kParamControlFaceSlider);
  // The casts to the common base give the list a single element type, so one loop can check both
  // controls.
  for (ParamFloatControl* control :
       {static_cast<ParamFloatControl*>(slider), static_cast<ParamFloatControl*>(faceSlider)}) {
    EXPECT_EQ(control->GetParamFlag(), 4);
    EXPECT_EQ(control->GetLabel(), "亮眼");
    EXPECT_EQ(control->GetUpperBound(), 1.0f);
    EXPECT_EQ(control->GetLowerBound(), 0.0f);
    EXPECT_FLOAT_EQ(control->GetValue(), 0.5f);
    EXPECT_FLOAT_EQ(control->GetDefaultValue(), 0.5f);
  }
}

// With the tuning switch on, a single editor takes the place of the two sliders and starts with a
// copy of the parameter's settings.
TEST_F(DegreeParamTest, TheTuningSwitchGivesOneEditorOfEverySetting) {
  State()->m_bParamControl = true;
  std::shared_ptr<DegreeParam> degree = Make(R"({"ParamFlag": 4, "Default": 0.5,
      "FemaleFactor": 0.9, "GlobalCoefTypeList": [2], "ResDegreeClamp": [0.1, 0.7]})");
  const std::vector<ParamControlBase*> controls = degree->GetParamControls();
  ASSERT_EQ(controls.size(), 1u);
  auto* editor = dynamic_cast<DegreeParamControl*>(controls[0]);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->GetControlType(), kParamControlDegree);
  EXPECT_EQ(editor->GetParamFlag(), 4);
  EXPECT_FALSE(editor->IsChanged());

  const std::vector<DegreeParamControl::Option>& flags = editor->GetParamFlagOptions();
  // The same number of named flags that the FlagNames test counts, so a new flag must change both.
  ASSERT_EQ(flags.size(), 70u);
  EXPECT_EQ(flags.front().nValue, -1);
  EXPECT_EQ(flags.front().strLabel, "默认程度");
  EXPECT_EQ(flags.back().nValue, 400);
  for (const DegreeParamControl::Option& option : flags) {
    EXPECT_EQ(option.strLabel, DegreeParam::GetParamFlagName(option.nValue));
  }
  EXPECT_EQ(editor->GetSelectedParamFlag(), 4);
  EXPECT_FLOAT_EQ(editor->GetDefaultDegree(), 0.5f);
  ASSERT_EQ(editor->GetDegreeRuleOptions().size(), 3u);
  EXPECT_EQ(editor->GetDegreeRuleOptions()[0].strLabel, "00-保持(输入即输出)");
  EXPECT_EQ(editor->GetDegreeRuleOptions()[1].strLabel, "01-约束计算(最大最小值)");
  EXPECT_EQ(editor->GetDegreeRuleOptions()[2].strLabel, "02-非线性映射");
  EXPECT_EQ(editor->GetDegreeRule(), 1);
  // The block has no curve, so the editor offers the straight line from 0 to 1, which maps each
  // value to itself.
  EXPECT_EQ(editor->GetNonLinearUIData(), (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(editor->GetNonLinearValueData(), (std::vector<float>{0.0f, 1.0f}));
  EXPECT_FLOAT_EQ(editor->GetFactor(DegreeParamControl::kFemaleFactor), 0.9f);
  EXPECT_FLOAT_EQ(editor->GetFactor(DegreeParamControl::kGradientFaceFactor), 1.0f);
  const std::vector<DegreeParamControl::Option>& coefs = editor->GetCoefTypeOptions();
  ASSERT_EQ(coefs.size(), 4u);
  const char* coefLabels[] = {"全局男生系数", "全局磨皮系数", "全局环境光系数", "全局补光灯系数"};
  for (int i = 0; i < 4; ++i) {
    // The option values are the coefficient types themselves, 0 to 3 in order, with the male
    // coefficient as type 0.
    EXPECT_EQ(coefs[static_cast<std::size_t>(i)].nValue, i);
    EXPECT_EQ(coefs[static_cast<std::size_t>(i)].strLabel, coefLabels[i]);
  }
  EXPECT_EQ(editor->GetCoefTypeList(), (std::vector<int32_t>{2}));
  EXPECT_TRUE(editor->GetResDegreeClampEnable());
  EXPECT_FLOAT_EQ(editor->GetResDegreeClampMin(), 0.1f);
  EXPECT_FLOAT_EQ(editor->GetResDegreeClampMax(), 0.7f);

  std::shared_ptr<DegreeParam> curve = Make(R"({"DegreeRule": 2, "NonLinearUIData": [0, 0.3, 1],
                                                "NonLinearValueData": [0, 0.5, 1]})");
  // The switch alone is enough for an editor: this block has no ParamFlag, yet at(0) finds one.
  auto* curveEditor = dynamic_cast<DegreeParamControl*>(curve->GetParamControls().at(0));
  ASSERT_NE(curveEditor, nullptr);
  EXPECT_EQ(curveEditor->GetParamFlag(), -1);
  EXPECT_EQ(curveEditor->GetNonLinearUIData(), (std::vector<float>{0.0f, 0.3f, 1.0f}));
  // With the clamp off the editor shows the full bounds 0 and 1.
  EXPECT_FALSE(curveEditor->GetResDegreeClampEnable());
  EXPECT_EQ(curveEditor->GetResDegreeClampMin(), 0.0f);
  EXPECT_EQ(curveEditor->GetResDegreeClampMax(), 1.0f);
}

// The setters only collect edits in the editor; Dispatch writes them to the parameter in one go
// and recomputes what depends on them. Two callbacks report this: one for each applied edit, the
// other only when the mapped degree has changed.
TEST_F(DegreeParamTest, TheEditorAppliesEverySetting) {
  State()->m_bParamControl = true;
  State()->SetGlobalCoef(1, 0.5f);
  std::shared_ptr<DegreeParam> degree = Make(R"({"ParamFlag": 4, "Default": 0.5})");
  int changed = 0;
  int applied = 0;
  float seen = -1.0f;
  // `degree` is captured by reference, since a copy of the shared pointer stored inside its own
  // object would keep it alive for good. `seen` records that the new degree is already in place
  // when the callback runs.
  degree->m_funcDegreeChanged = [&]() {
    ++changed;
    seen = degree->GetUniqueDegree();
  };
  degree->m_funcParamApplied = [&]() { ++applied; };
  auto* editor = dynamic_cast<DegreeParamControl*>(degree->GetParamControls().at(0));
  ASSERT_NE(editor, nullptr);

  editor->Dispatch();  // nothing edited
  EXPECT_EQ(applied, 0);

  editor->SetSelectedParamFlag(201);
  editor->SetRange(0.2f, 0.6f);
  editor->SetFactor(DegreeParamControl::kMaleFactor, 0.5f);
  editor->SetEnableGlobalMaleCoef(true);
  editor->SetCoefTypeList({1});
  editor->SetResDegreeClamp(true, 0.0f, 0.15f);
  editor->Dispatch();
  EXPECT_EQ(degree->GetParamFlag(), 201);
  // The untouched default 0.5 through the new range: 0.2 + 0.4 x 0.5 = 0.4. The range counts
  // because the rule is still the default one.
  EXPECT_FLOAT_EQ(degree->GetUniqueDegree(), 0.4f);
  EXPECT_EQ(changed, 1);
  EXPECT_FLOAT_EQ(seen, 0.4f);
  EXPECT_EQ(applied, 1);
  EXPECT_TRUE(degree->IsActive());
  EXPECT_TRUE(degree->IsFactorsActive());
  // The new type list takes effect without another Read: type 1 was set to 0.5 at the start.
  EXPECT_FLOAT_EQ(degree->GetGlobalCoef(), 0.5f);
  // The switch is on, but type 0 was not set in this test and counts as 1, so the factor stays
  // 0.5.
  EXPECT_FLOAT_EQ(degree->m_fEffectiveMaleFactor, 0.5f);
  EXPECT_FLOAT_EQ(degree->GetDegree(), 0.15f);  // 0.2 clamped

  // Same default through the same rule: applied, but the degree did not change.
  editor->SetDefaultDegree(0.5f);
  // The new bounds come with the clamp turned off, so they are not taken over and the old maximum
  // 0.15 remains stored.
  editor->SetResDegreeClamp(false, 0.3f, 0.4f);
  editor->Dispatch();
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(applied, 2);
  EXPECT_FALSE(degree->m_bResDegreeClamp);
  EXPECT_FLOAT_EQ(degree->m_fClampMax, 0.15f);  // bounds kept while off
  // 0.4 x 0.5 = 0.2, now without the clamp.
  EXPECT_FLOAT_EQ(degree->GetDegree(), 0.2f);

  // Rule 0 is what lets the degree reach 0: under the range 0.2..0.6 a default of 0 would still
  // map to 0.2 and keep the parameter active.
  editor->SetDegreeRule(0);
  editor->SetDefaultDegree(0.0f);
  editor->Dispatch();
  EXPECT_EQ(changed, 2);
  EXPECT_FALSE(degree->IsActive());
}

// Both sliders carry input degrees, and the parameter maps them before storing: with the range
// 0..0.5 an input of 0.8 becomes 0.4. A tuned face uses its own value in place of the common
// degree.
TEST_F(DegreeParamTest, TheSlidersSetTheDegreeForAllAndPerFace) {
  std::shared_ptr<DegreeParam> degree =
      Make(R"({"ParamFlag": 4, "Default": 0.5, "Range": [0, 0.5]})");
  int changed = 0;
  float seen = -1.0f;
  degree->m_funcDegreeChanged = [&]() {
    ++changed;
    seen = degree->GetUniqueDegree();
  };
  const std::vector<ParamControlBase*> controls = degree->GetParamControls();
  ASSERT_EQ(controls.size(), 2u);
  auto* slider = dynamic_cast<ParamSliderControl*>(controls[0]);
  auto* faceSlider = dynamic_cast<ParamFaceSliderControl*>(controls[1]);
  ASSERT_NE(slider, nullptr);
  ASSERT_NE(faceSlider, nullptr);
  EXPECT_FLOAT_EQ(degree->GetUniqueDegree(), 0.25f);

  slider->SetValue(0.8f);
  // The slider is marked as changed by hand before each dispatch, including the repeated one
  // below, so that the same value really is sent twice.
  slider->SetChanged(true);
  slider->Dispatch();
  EXPECT_FLOAT_EQ(degree->GetInputDegree(), 0.8f);
  EXPECT_FLOAT_EQ(degree->GetUniqueDegree(), 0.4f);
  EXPECT_EQ(changed, 1);
  EXPECT_FLOAT_EQ(seen, 0.4f);  // the owner sees the new degree
  slider->SetChanged(true);
  slider->Dispatch();
  // The same value arrived again, so the mapped degree did not change and the owner was not
  // called.
  EXPECT_EQ(changed, 1);

  std::unique_ptr<Face2DInfo> tuned = MakeFace(7, 0, 30);
  std::unique_ptr<Face2DInfo> other = MakeFace(3, 0, 30);
  faceSlider->SetFaceValue(7, 0.2f);
  faceSlider->Dispatch();
  EXPECT_EQ(changed, 2);
  ASSERT_EQ(degree->m_mapFaceDegree.size(), 1u);
  // The map holds the mapped degree, 0.2 x 0.5 = 0.1, not the slider's input.
  EXPECT_FLOAT_EQ(degree->m_mapFaceDegree.at(7), 0.1f);
  EXPECT_FLOAT_EQ(degree->GetFaceDegree(tuned.get()), 0.1f);
  // A face without an entry falls back to the common degree.
  EXPECT_FLOAT_EQ(degree->GetFaceDegree(other.get()), 0.4f);  // not in the map
  faceSlider->SetFaceValue(7, 0.2f);
  faceSlider->Dispatch();
  EXPECT_EQ(changed, 2);

  slider->SetValue(0.0f);
  slider->SetChanged(true);
  slider->Dispatch();
  // Moving the common slider to 0 makes the parameter inactive even though face 7 still has its
  // entry of 0.1.
  EXPECT_FALSE(degree->IsActive());
  faceSlider->SetFaceValue(3, 0.6f);
  faceSlider->Dispatch();
  // A face degree above 0 makes the parameter active again while the common degree is still 0.
  // Face 3 gets 0.6 x 0.5 = 0.3, and the entry of face 7 is kept.
  EXPECT_TRUE(degree->IsActive());
  EXPECT_FLOAT_EQ(degree->GetFaceDegree(other.get()), 0.3f);
  EXPECT_FLOAT_EQ(degree->GetFaceDegree(tuned.get()), 0.1f);
}

// A control that holds no face values empties the map, so all faces go back to the common degree.
// SetFaceDegree is called directly with a control that does not belong to the parameter.
TEST_F(DegreeParamTest, AFaceSliderWithoutFacesClearsTheTunedFaces) {
  std::shared_ptr<DegreeParam> degree = Make(R"({"ParamFlag": 4, "Default": 0.5})");
  degree->m_mapFaceDegree[2] = 0.9f;
  ParamFaceSliderControl empty;
  degree->SetFaceDegree(empty);
  EXPECT_TRUE(degree->m_mapFaceDegree.empty());
}

// Flags without a name give an empty string, both in gaps between named ones, such as 12 and 239,
// and outside them, such as -2 and 401.
TEST_F(DegreeParamTest, FlagNames) {
  const struct {
    int32_t flag;
    const char* name;
  } cases[] = {{201, "眼睛大小"},
               {-1, "默认程度"},
               {400, "脸部2D贴图"},
               {239, ""},
               {0, "祛斑祛痘"},
               {11, "结构"},
               {12, ""},
               {99, ""},
               {111, "美瞳程度"},
               {238, "脸型桶形校正"},
               {302, ""},
               {306, "男性妆容透明度"},
               {-2, ""},
               {401, ""},
               {233, "M唇调整"}};
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    EXPECT_EQ(DegreeParam::GetParamFlagName(c.flag), c.name) << c.flag;
  }
  int named = 0;
  // The table above checks single names; counting over a wide span also notices a name added or
  // lost anywhere else.
  for (int32_t flag = -1000; flag <= 1000; ++flag) {
    if (!DegreeParam::GetParamFlagName(flag).empty()) ++named;
  }
  EXPECT_EQ(named, 70);
}

// Without a flag the writer stores the mapped degree, 0.2 + 0.4 x 0.5 = 0.4, as the default and
// sets the rule to keep. The range has to be left out with it: mapping 0.4 a second time would
// give 0.36.
TEST_F(DegreeParamTest, WritingWithoutAFlagKeepsTheMappedDegree) {
  std::shared_ptr<DegreeParam> degree =
      Make(R"({"Default": 0.5, "Range": [0.2, 0.6], "FemaleFactor": 0.7})");
  lv_json out = lv_json::object();
  EXPECT_TRUE(degree->Write(out));
  EXPECT_EQ(out["ParamFlag"], -1);
  EXPECT_EQ(out["DegreeRule"], 0);
  EXPECT_FALSE(out.contains("Range"));
  EXPECT_FALSE(out.contains("GlobalCoefTypeList"));
  EXPECT_FALSE(out.contains("ResDegreeClamp"));
  // Goes through text and a new parse, as a saved file would, instead of handing the object over
  // directly.
  std::shared_ptr<DegreeParam> back = Make(out.dump().c_str());
  EXPECT_EQ(back->m_nDegreeRule, kDegreeRuleKeep);
  EXPECT_FLOAT_EQ(back->GetUniqueDegree(), degree->GetUniqueDegree());
  EXPECT_FLOAT_EQ(back->m_fFemaleFactor, 0.7f);
}

// With a flag the input degree, its rule and the rule's data are written as they are, so that the
// degree can still be adjusted after loading. The two blocks complement each other: one has a
// range, coefficients and a clamp, the other a curve and face factors.
TEST_F(DegreeParamTest, WritingWithAFlagKeepsTheRuleAndEverySetting) {
  const char* blocks[] = {
      R"({"ParamFlag": 4, "Default": 0.5, "Range": [0.2, 0.6], "MaleFactor": 0.25,
          "EnableGlobalMaleCoef": true, "GlobalCoefTypeList": [1, 3],
          "ResDegreeClamp": [0.1, 0.3]})",
      R"({"ParamFlag": 201, "Default": 0.25, "DegreeRule": 2, "NonLinearUIData": [0, 0.5, 1],
          "NonLinearValueData": [0, 0.8, 1], "SmallFaceFactor": 0.5,
          "GradientFaceFactor": 0.75})",
  };
  for (const char* block : blocks) {
    std::shared_ptr<DegreeParam> degree = Make(block);
    lv_json out = lv_json::object();
    degree->Write(out);
    std::shared_ptr<DegreeParam> back = Make(out.dump().c_str());
    EXPECT_EQ(back->GetParamFlag(), degree->GetParamFlag()) << block;
    EXPECT_EQ(back->m_nDegreeRule, degree->m_nDegreeRule) << block;
    // Compared exactly: writing and reading must not shift a float, or repeated saving would make
    // the settings drift.
    EXPECT_EQ(back->GetDefaultDegree(), degree->GetDefaultDegree()) << block;
    EXPECT_EQ(back->GetUniqueDegree(), degree->GetUniqueDegree()) << block;
    EXPECT_EQ(back->m_fRangeMin, degree->m_fRangeMin) << block;
    EXPECT_EQ(back->m_fRangeMax, degree->m_fRangeMax) << block;
    EXPECT_EQ(back->m_vecNonLinearUIData, degree->m_vecNonLinearUIData) << block;
    EXPECT_EQ(back->m_vecNonLinearValueData, degree->m_vecNonLinearValueData) << block;
    EXPECT_EQ(back->m_fMaleFactor, degree->m_fMaleFactor) << block;
    EXPECT_EQ(back->m_fSmallFaceFactor, degree->m_fSmallFaceFactor) << block;
    EXPECT_EQ(back->m_fGradientFaceFactor, degree->m_fGradientFaceFactor) << block;
    EXPECT_EQ(back->m_bEnableGlobalMaleCoef, degree->m_bEnableGlobalMaleCoef) << block;
    EXPECT_EQ(back->m_vecCoefTypeList, degree->m_vecCoefTypeList) << block;
    EXPECT_EQ(back->m_bResDegreeClamp, degree->m_bResDegreeClamp) << block;
    EXPECT_EQ(back->m_fClampMax, degree->m_fClampMax) << block;
  }
  std::shared_ptr<DegreeParam> curve = Make(blocks[1]);
  lv_json out = lv_json::object();
  curve->Write(out);
  // Only the data of the active rule is written, and an empty type list is left out, whereas the
  // male switch and all eight factors are written even when the block did not set them.
  EXPECT_FALSE(out.contains("Range"));
  EXPECT_TRUE(out.contains("NonLinearUIData"));
  EXPECT_FALSE(out.contains("GlobalCoefTypeList"));
  EXPECT_EQ(out["EnableGlobalMaleCoef"], false);
  const char* factorKeys[] = {"FemaleFactor",    "MaleFactor",        "ChildFactor",
                              "YouthFactor",     "ElderlyAgeFactor",  "OlderFactor",
                              "SmallFaceFactor", "GradientFaceFactor"};
  for (const char* key : factorKeys) EXPECT_TRUE(out[key].is_number()) << key;
}

// With no tuned faces one line gives the degree for each gender and age factor; with tuned faces
// there is one line per face instead. Both forms log at the verbose level.
TEST_F(DegreeParamTest, LogDegreeGivesTheAttributeDegreesOrTheTunedFaces) {
  std::shared_ptr<DegreeParam> degree = Make(R"({"ParamFlag": 4, "Default": 0.5})");
  {
    // Each capture has its own scope, so it sees only the lines of the call beside it.
    lvtest::LogCapture capture(LVCore::kLogVerbose);
    degree->LogDegree("Cell");
    const std::vector<lvtest::LogEntry> entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].priority, ANDROID_LOG_VERBOSE);
    EXPECT_EQ(entries[0].tag, "EffectEngine");
    EXPECT_EQ(entries[0].text,
              "Cell: ParamFlag:4, Input Degree:0.500, UniqueDegree:0.500, Global Coef:1.00000, "
              "FemaleDegree:0.500,MaleDegree:0.500,ChildDegree:0.500,YouthDegree:0.500,"
              "ElderlyAgeDegree:0.500,OlderAgeDegree:0.500");
  }
  {
    // At the debug level the verbose line must not appear. This call also covers the std::string
    // form of the name, where the one above passed a literal.
    lvtest::LogCapture capture(LVCore::kLogDebug);
    degree->LogDegree(std::string("Cell"));
    EXPECT_TRUE(capture.Entries().empty());
  }
  // Factors are multiplied into the logged degrees: male 0.5 x 0.5 = 0.25 and older 0.5 x 2 = 1.0,
  // while the rest stay at 0.5.
  std::shared_ptr<DegreeParam> factors =
      Make(R"({"ParamFlag": 4, "Default": 0.5, "MaleFactor": 0.5, "OlderFactor": 2})");
  // Entered as 9 and then 2, but expected in the log in ascending order of face id.
  factors->m_mapFaceDegree[9] = 0.25f;
  factors->m_mapFaceDegree[2] = 0.75f;
  lvtest::LogCapture capture(LVCore::kLogVerbose);
  factors->LogDegree(std::string("Lips"));
  // Emptying the map brings back the line of attribute degrees, which is the third one expected
  // below.
  factors->m_mapFaceDegree.clear();
  factors->LogDegree("Lips");
  EXPECT_EQ(capture.Texts(),
            (std::vector<std::string>{
                "Lips: ParamFlag:4, FaceID:2, Degree:0.750, Global Coef:1.00000",
                "Lips: ParamFlag:4, FaceID:9, Degree:0.250, Global Coef:1.00000",
                "Lips: ParamFlag:4, Input Degree:0.500, UniqueDegree:0.500, Global Coef:1.00000, "
                "FemaleDegree:0.500,MaleDegree:0.250,ChildDegree:0.500,YouthDegree:0.500,"
                "ElderlyAgeDegree:0.500,OlderAgeDegree:1.000"}));
}

}  // namespace
}  // namespace EffectEngine
