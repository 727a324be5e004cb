// The checked readers of effect files: what each takes, and that a number its setting cannot
// hold is refused with the same type error as a value of the wrong kind.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

#include "core/Json.h"

namespace {

using LVCore::lv_json;

// Each text is read twice. By default a fraction is refused; with true as second argument it is
// cut toward zero, so 2.7 gives 2 and -2.7 gives -2. The 32-bit range binds both ways of reading.
TEST(JsonCheckedReaders, IntegersOutsideThirtyTwoBitsOrWithAFractionAreRefused) {
  struct Case {
    const char* text;
    bool accepted;
    int32_t value;           // when accepted without truncation
    bool truncatedAccepted;  // with truncation
    int32_t truncated;
  };
  // The fraction is dropped before the range counts: 2147483647.5 truncates to INT32_MAX and
  // passes, while 2147483648.0 is one too large either way. A whole number written as a float,
  // such as 3.0 or -0.0, needs no truncation, and true reads as 1.
  const Case cases[] = {
      {"7", true, 7, true, 7},
      {"-2147483648", true, INT32_MIN, true, INT32_MIN},
      {"2147483647", true, INT32_MAX, true, INT32_MAX},
      {"2147483648", false, 0, false, 0},
      {"-2147483649", false, 0, false, 0},
      {"18446744073709551615", false, 0, false, 0},
      {"3.0", true, 3, true, 3},
      {"-0.0", true, 0, true, 0},
      {"2.7", false, 0, true, 2},
      {"-2.7", false, 0, true, -2},
      {"2147483647.5", false, 0, true, INT32_MAX},
      {"2147483648.0", false, 0, false, 0},
      {"1e10", false, 0, false, 0},
      {"-1e10", false, 0, false, 0},
      {"1e400", false, 0, false, 0},
      {"true", true, 1, true, 1},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const lv_json value = lv_json::parse(c.text);
    if (c.accepted) {
      EXPECT_EQ(LVCore::JsonToCheckedInt32(value), c.value);
    } else {
      EXPECT_THROW(LVCore::JsonToCheckedInt32(value), lv_json::type_error);
    }
    if (c.truncatedAccepted) {
      EXPECT_EQ(LVCore::JsonToCheckedInt32(value, true), c.truncated);
    } else {
      EXPECT_THROW(LVCore::JsonToCheckedInt32(value, true), lv_json::type_error);
    }
  }
}

TEST(JsonCheckedReaders, FloatsBeyondTheFloatRangeAreRefused) {
  struct Case {
    const char* text;
    bool accepted;
    float value;
  };
  // Only size leads to a refusal, not lost precision: 1e-50 becomes 0, and the nineteen-digit
  // integer is rounded to the nearest float. The two values starting 3.40282356779733 lie on
  // either side of the midpoint between FLT_MAX and the next float step, so the lower one rounds
  // down to FLT_MAX and the upper one is refused.
  const Case cases[] = {
      {"0.5", true, 0.5f},
      {"-3", true, -3.0f},
      {"3.4028234663852886e38", true, FLT_MAX},
      {"-3.4028234663852886e38", true, -FLT_MAX},
      {"1e-50", true, 0.0f},
      {"9223372036854775807", true, 9.223372e18f},
      {"false", true, 0.0f},
      // FLT_MAX as a double writer spells it, and up to half a unit above it, is FLT_MAX.
      {"3.402823567797336e38", true, FLT_MAX},
      {"3.4028235677973367e38", false, 0.0f},
      {"1e39", false, 0.0f},
      {"-1e39", false, 0.0f},
      {"1e400", false, 0.0f},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const lv_json value = lv_json::parse(c.text);
    if (c.accepted) {
      EXPECT_FLOAT_EQ(LVCore::JsonToCheckedFloat(value), c.value);
    } else {
      EXPECT_THROW(LVCore::JsonToCheckedFloat(value), lv_json::type_error);
    }
  }
  // JSON text has no spelling for infinity or NaN, so these two values are built directly instead
  // of parsed.
  EXPECT_THROW(LVCore::JsonToCheckedFloat(lv_json(std::numeric_limits<long double>::infinity())),
               lv_json::type_error);
  EXPECT_THROW(LVCore::JsonToCheckedFloat(lv_json(std::numeric_limits<long double>::quiet_NaN())),
               lv_json::type_error);
}

TEST(JsonCheckedReaders, ARefusalIsTheReadersTypeErrorAndNamesTheValue) {
  const lv_json values[] = {lv_json::parse("1e10"), lv_json("ten"), lv_json(nullptr)};
  ASSERT_GT(std::size(values), 0u);
  for (const lv_json& value : values) {
    SCOPED_TRACE(value.dump());
    try {
      LVCore::JsonToCheckedInt32(value);
      ADD_FAILURE() << "accepted";
    } catch (const lv_json::type_error& e) {
      // An out-of-range number has to carry the same id as the string and the null, so a caller
      // that handles wrong kinds handles it too.
      EXPECT_EQ(e.id, 302);
      if (value.is_number()) {
        EXPECT_NE(std::string(e.what()).find("value 10000000000.0 is not a 32-bit integer"),
                  std::string::npos)
            << e.what();
      }
    }
    // 1e10 fits a float, so the numeric case is swapped for 1e39, which does not; the string and
    // the null are passed on as they are.
    EXPECT_THROW(LVCore::JsonToCheckedFloat(value.is_number() ? lv_json::parse("1e39") : value),
                 lv_json::type_error);
  }
}

}  // namespace
