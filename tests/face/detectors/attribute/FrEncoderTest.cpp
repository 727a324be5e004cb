#include "face/detectors/attribute/FrEncoder.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(FrEncoder, AFreshEncoderHoldsTheCropSizeAndTheFivePointTemplate) {
  LVAI::FrEncoder encoder;
  EXPECT_EQ(encoder.name(), "FrEncoder");
  EXPECT_EQ(encoder.cropSize(), (std::array<int32_t, 2>{112, 112}));
  const float expected[5][2] = {{38.2946f, 51.6963f},
                                {73.5318f, 51.5014f},
                                {56.0252f, 71.7366f},
                                {41.5493f, 92.3655f},
                                {70.7299f, 92.2041f}};
  const LVAI::PointMatrix& t = encoder.alignTemplate();
  ASSERT_EQ(t.rows(), 5);
  ASSERT_EQ(t.cols(), 2);
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(t(r, 0), expected[r][0]) << r;
    EXPECT_EQ(t(r, 1), expected[r][1]) << r;
  }
  // No model is needed, whatever the registry holds.
  EXPECT_EQ(encoder.init(LVAI::OptionsInternal::defaults(false), LVAI::ModelRegistry()), 0);
  EXPECT_EQ(encoder.cropSize(), (std::array<int32_t, 2>{112, 112}));
}

}  // namespace
