#include "face/detectors/attribute/AlignedAttributeDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>

#include "face/geometry/LandmarkConversion.h"
#include "face/net/OnnxModels.h"

namespace {

static_assert(std::is_same<LVAI::FaceLandmark130Detector, LVAI::AlignedAttributeDetector>::value,
              "");
static_assert(std::is_base_of<LVAI::NetDetector<116>, LVAI::AlignedAttributeDetector>::value, "");

TEST(AlignedAttributeDetector, AFreshDetectorHoldsTheTemplateAndNoNetwork) {
  LVAI::FaceLandmark130Detector detector;
  EXPECT_EQ(detector.name(), std::string());
  const LVAI::PointMatrix& t = detector.landmarkTemplate();
  ASSERT_EQ(t.rows(), 130);
  ASSERT_EQ(t.cols(), 2);
  EXPECT_EQ(t(0, 0), 181.08096f);
  EXPECT_EQ(t(0, 1), 310.93634f);
  EXPECT_EQ(t(33, 0), 199.2262f);  // the first brow point after the 33 contour points
  EXPECT_EQ(t(33, 1), 279.01312f);
  EXPECT_EQ(t(85, 0), 419.7006f);
  EXPECT_EQ(t(85, 1), 343.66742f);
  EXPECT_EQ(t(129, 0), 476.34152f);
  EXPECT_EQ(t(129, 1), 348.79413f);
  EXPECT_TRUE(t.allFinite());
  EXPECT_GT(t.minCoeff(), 0.0f);
  EXPECT_LT(t.maxCoeff(), 768.0f);

  EXPECT_EQ(detector.net(), nullptr);
  const LVAI::NetConfig& config = detector.netConfig();
  EXPECT_TRUE(config.paths.empty());
  EXPECT_EQ(config.memoryMode, 0);
  EXPECT_EQ(config.powerMode, 0);
  EXPECT_EQ(config.precisionMode, 0);
  EXPECT_EQ(config.resizeMode, 6);
  EXPECT_EQ(config.forwardType, 0);
  EXPECT_EQ(config.numThread, 1);
  EXPECT_EQ(config.reserved, 1);
}

// Copied rows come from the template row the conversion names; synthesised rows lie at even
// steps between their two anchors, so the mapped template is a whole 142-point shape.
TEST(AlignedAttributeDetector, TheMappedTemplateIsTheTemplateOnTheFullScheme) {
  const LVAI::AlignedAttributeDetector detector;
  const LVAI::PointMatrix& t = detector.landmarkTemplate();
  const LVAI::PointMatrix& m = detector.mappedTemplate();
  const LVAI::LandmarkConversion& conv = LVAI::GetLandmarkConversions().m_convFace;
  ASSERT_EQ(m.rows(), 142);
  ASSERT_EQ(m.cols(), 2);
  ASSERT_EQ(conv.m_vecSourceIndex.size(), 142u);
  int copied = 0;
  for (int k = 0; k < 142; ++k) {
    const int32_t source = conv.m_vecSourceIndex[static_cast<size_t>(k)];
    if (source < 0) continue;
    EXPECT_EQ(m.row(k), t.row(source)) << k;
    ++copied;
  }
  int synthesised = 0;
  ASSERT_FALSE(conv.m_vecSegments.empty());
  for (const LVAI::InterpolationSegment& seg : conv.m_vecSegments) {
    const double n = static_cast<double>(seg.m_vecPoints.size()) + 1.0;
    for (size_t k = 0; k < seg.m_vecPoints.size(); ++k) {
      const int row = seg.m_vecPoints[k];
      EXPECT_LT(conv.m_vecSourceIndex[static_cast<size_t>(row)], 0) << row;
      for (int c = 0; c < 2; ++c) {
        const double a = m(seg.m_nFrom, c);
        const double b = m(seg.m_nTo, c);
        EXPECT_NEAR(m(row, c), a + (b - a) * (static_cast<double>(k) + 1.0) / n, 1e-3)
            << row << " column " << c;
      }
      ++synthesised;
    }
  }
  EXPECT_EQ(copied + synthesised, 142);
  EXPECT_TRUE(m.allFinite());
}

TEST(AlignedAttributeDetector, InitIsTheModel116Initialiser) {
  LVAI::ModelRegistry registry;
  const LVAI::OptionsInternal options = LVAI::OptionsInternal::defaults(false);
  {
    LVAI::AlignedAttributeDetector detector;
    EXPECT_EQ(detector.init(options, registry), -1);
    EXPECT_EQ(detector.net(), nullptr);
  }
  const std::string model = lvtest::TwoOutputModel();
  ASSERT_EQ(registry.appendFromBuffer(116, model.data(), model.size(), true), 0);
  LVAI::AlignedAttributeDetector detector;
  ASSERT_EQ(detector.init(options, registry), 0);
  ASSERT_NE(detector.net(), nullptr);
  EXPECT_EQ(detector.net()->sessionCount(-1), 1u);
  EXPECT_EQ(detector.landmarkTemplate().rows(), 130);
}

}  // namespace
