// The 2D face info on the shared surfaceless context, inside a real service context: scaling
// and copying of the item, the forehead rebuild, visibility, gender and age, the lip-mask
// warp, the dense set with its box and buffers, the measures, the head pose and the point
// infos with their messages.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Vector2.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FacePartTestSupport.h"
#include "service/face/FacePoseModel.h"
#include "service/face/PoseTestSupport.h"
#include "service/face/SyntheticFace.h"
#include "service/image/Image.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::Face2DInfo;
using ServiceEngine::FaceDataItem;

// Width and height differ, so results with the two axes swapped would not match.
constexpr int kWidth = 1000;
constexpr int kHeight = 1200;

float Dist(const Vector2& a, const Vector2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Holds a live service context and one face info that works through it. The info gets a raw
// pointer to the context, so the context has to be made first and dropped last.
class Face2DInfoTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    Service()->Initialize();
    // Requirement 0 gates the reading of landmarks. Without it an item's points are ignored, and
    // everything derived from them stays invalid.
    m_context->GetRequireDataService()->AddRequire(0);
    m_info = std::make_unique<Face2DInfo>();
    m_info->SetServiceContext(m_context.get());
    ASSERT_TRUE(m_info->CreateVertexBuffers());
    const lvtest::FaceLandmarks face = lvtest::SyntheticFrontalFace();
    m_landmarks.assign(face.begin(), face.end());
  }
  void TearDown() override {
    // The info goes before the context it points to, and both go before the base class ends the GL
    // environment their buffers belong to.
    m_info.reset();
    m_context.reset();
    lvtest::GLTest::TearDown();
  }

  ServiceEngine::Face2DService* Service() const { return m_context->GetFace2DService(); }

  // An item over m_landmarks (and m_visibility when not empty), with forehead points.
  FaceDataItem Item() const {
    // The item borrows the vectors' storage and does not copy it. Resize or reassign m_landmarks
    // and m_visibility before calling this, since a reallocation afterwards would leave the item
    // with dangling pointers.
    FaceDataItem item;
    item.m_bHasLandmarks = 1;
    item.m_bHasForeheadLandmarks = 1;
    item.m_nLandmarkCount = static_cast<int32_t>(m_landmarks.size());
    item.m_pLandmarks = m_landmarks.data();
    if (!m_visibility.empty()) {
      item.m_bHasVisibility = 1;
      item.m_nVisibilityCount = static_cast<int32_t>(m_visibility.size());
      item.m_pVisibility = m_visibility.data();
    }
    return item;
  }

  // Reset starts a new frame by dropping the results that are kept for one frame; without it the
  // later tests would read values from the frame before. The detection size defaults to the image
  // size, which means scale 1.
  void Frame(const FaceDataItem& item, int detectW = kWidth, int detectH = kHeight) {
    m_info->Reset();
    EXPECT_TRUE(m_info->Update(item, detectW, detectH, kWidth, kHeight));
  }

  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  std::unique_ptr<Face2DInfo> m_info;
  std::vector<Vector2> m_landmarks;
  std::vector<float> m_visibility;
};

TEST_F(Face2DInfoTest, PointsAndBoxFollowTheDetectionScale) {
  const struct {
    int detectW, detectH;
    float scale;
  } cases[] = {{kWidth, kHeight, 1.0f}, {kWidth / 2, kHeight / 2, 2.0f}};
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    FaceDataItem item = Item();
    std::vector<Vector2> detected(m_landmarks);
    // The item is given in detection pixels and must come back in image pixels. At half size the
    // box value 100 goes in as 50 and is expected as 100 again.
    for (Vector2& p : detected) p = {p.x / c.scale, p.y / c.scale};
    item.m_pLandmarks = detected.data();
    item.m_bHasFaceBox = 1;
    const float box[4] = {100.0f, 150.0f, 300.0f, 350.0f};
    for (int i = 0; i < 4; ++i) item.m_arrFaceBox[i] = box[i] / c.scale;
    item.m_bHasFaceId = 1;
    item.m_nFaceId = 7;
    Frame(item, c.detectW, c.detectH);
    // The flag is set only when detection and image sizes agree, which is the first case.
    EXPECT_EQ(m_info->m_bSameSize, c.scale == 1.0f);
    EXPECT_EQ(m_info->m_nFaceId, 7);
    EXPECT_TRUE(m_info->IsValid(ServiceEngine::kFace2DFaceBox));
    EXPECT_TRUE(m_info->IsValid(ServiceEngine::kFace2DLandmarks));
    EXPECT_TRUE(m_info->IsValid(ServiceEngine::kFace2DForehead));
    ASSERT_EQ(m_info->m_nLandmarkCount, 194);
    for (int i = 0; i < 194; ++i) {
      EXPECT_FLOAT_EQ(m_info->m_aLandmarks[i].x, m_landmarks[i].x) << i;
      EXPECT_FLOAT_EQ(m_info->m_aLandmarks[i].y, m_landmarks[i].y) << i;
    }
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(m_info->m_aFaceBox[i], box[i]) << i;
  }
}

TEST_F(Face2DInfoTest, WithoutLandmarksNothingDerivedIsValid) {
  lvtest::LogCapture capture;
  FaceDataItem item;
  item.m_bHasFaceId = 1;
  item.m_nFaceId = 3;
  Frame(item);
  // A missing set is reported as -1, not 0. The face id is still taken, since it does not depend
  // on landmarks.
  EXPECT_EQ(m_info->m_nLandmarkCount, -1);
  EXPECT_EQ(m_info->m_nDensePointCount, -1);
  EXPECT_EQ(m_info->m_nFaceId, 3);
  EXPECT_FALSE(m_info->IsValid(ServiceEngine::kFace2DLandmarks));
  EXPECT_FALSE(m_info->IsValid(ServiceEngine::kFace2DDensePoints));
  // The dense box keeps the whole image until it is computed.
  EXPECT_EQ(m_info->m_aDenseBox[0], 0.0f);
  EXPECT_EQ(m_info->m_aDenseBox[1], 0.0f);
  EXPECT_EQ(m_info->m_aDenseBox[2], static_cast<float>(kWidth));
  EXPECT_EQ(m_info->m_aDenseBox[3], static_cast<float>(kHeight));
  EXPECT_EQ(m_info->m_fDenseBoxAreaRatio, 1.0f);
  // Each update refuses and logs its own name with its flags as 0 or 1, so the messages tell the
  // left and right side apart.
  EXPECT_FALSE(m_info->UpdateNormalLipInfoObj());
  EXPECT_TRUE(capture.Contains(
      "Face2DInfo::UpdateNormalLipInfoObj::Required Data are not valid, return false"));
  EXPECT_FALSE(m_info->UpdateNormalEyeInfoObj(true, false));
  EXPECT_TRUE(
      capture.Contains("Face2DInfo::UpdateNormalEyeInfoObj(IsLeft:1, bIsFitUpper:0)::"
                       "Required Data are not valid, return false"));
  EXPECT_FALSE(m_info->UpdateEyePupilInfoObj(false));
  EXPECT_TRUE(capture.Contains(
      "Face2DInfo::UpdateEyePupilInfoObj(IsLeft:0)::Required Data are not valid, return false"));
  // Defaults of the getters.
  EXPECT_EQ(m_info->GetEyeOpenness(true), 1.0f);
  // With no landmarks the measures and the face side answer -1, the head pose is null and the key
  // points report false. Callers have to test for these before using a result.
  EXPECT_EQ(m_info->GetBoundaryMeasure(), -1.0f);
  EXPECT_EQ(m_info->GetHalfFaceMeasure(true), -1.0f);
  EXPECT_EQ(m_info->GetFaceSide(), -1);
  EXPECT_EQ(m_info->GetHeadPose(1), nullptr);
  Vector2 a, b;
  EXPECT_FALSE(m_info->GetSmoothKeyPoints(a, b));
}

TEST_F(Face2DInfoTest, LandmarksAreReadOnlyWhenRequired) {
  // The item still carries its landmarks; only the requirement is withdrawn, so the -1 counts come
  // from the gate and not from the input.
  m_context->GetRequireDataService()->RemoveRequire(0);
  Frame(Item());
  EXPECT_EQ(m_info->m_nLandmarkCount, -1);
  EXPECT_FALSE(m_info->IsValid(ServiceEngine::kFace2DLandmarks));
  EXPECT_EQ(m_info->m_nDensePointCount, -1);
}

TEST_F(Face2DInfoTest, VisibilityTakesOnlyTheValuesTheItemHas) {
  // With no visibility in the item, each entry reads 1, which counts as fully visible.
  Frame(Item());
  for (int i = 0; i < Face2DInfo::kVisibilityCount; ++i) EXPECT_EQ(m_info->m_aVisibility[i], 1.0f);

  // Exactly 120 values in their own allocation: reading past them is a sanitizer fault.
  m_visibility.assign(120, 0.25f);
  Frame(Item());
  for (int i = 0; i < Face2DInfo::kVisibilityCount; ++i) {
    // Entries from 120 on keep the default of 1, so a short list cannot make the remaining points
    // look hidden.
    EXPECT_EQ(m_info->m_aVisibility[i], i < 120 ? 0.25f : 1.0f) << i;
  }
}

TEST_F(Face2DInfoTest, LandmarkCountIsBoundedBothWays) {
  // 200 points: six beyond the set, which must not spill into the members after it.
  m_landmarks.resize(200, Vector2(-5.0f, -5.0f));
  FaceDataItem item = Item();
  // The box value is a marker: if the six extra points were written past the landmark array, it or
  // the visibility defaults could change.
  item.m_bHasFaceBox = 1;
  item.m_arrFaceBox[0] = 11.0f;
  Frame(item);
  EXPECT_EQ(m_info->m_nLandmarkCount, 194);
  EXPECT_TRUE(m_info->IsValid(ServiceEngine::kFace2DLandmarks));
  EXPECT_TRUE(m_info->IsValid(ServiceEngine::kFace2DForehead));
  for (float v : m_info->m_aVisibility) EXPECT_EQ(v, 1.0f);
  EXPECT_EQ(m_info->m_aFaceBox[0], 11.0f);

  // 130 points: the layout up to P141 is incomplete, so the face has no landmarks.
  m_landmarks.resize(130);
  Frame(Item());
  EXPECT_FALSE(m_info->IsValid(ServiceEngine::kFace2DLandmarks));
  EXPECT_EQ(m_info->m_nLandmarkCount, -1);
  EXPECT_EQ(m_info->m_nDensePointCount, -1);
}

TEST_F(Face2DInfoTest, GenderAndAgeFollowTheRequiredKinds) {
  // Only genders 1 and 2 are accepted, so 3 becomes 0 while the age in the same item is still
  // read. Kinds that are not required keep their defaults, 0 for gender and 30 for age, whatever
  // the item says.
  const struct {
    bool gender, age;
    uint32_t itemGender, itemAge;
    int32_t wantGender, wantAge;
  } cases[] = {
      {true, true, 2, 41, 2, 41},   {true, true, 1, 5, 1, 5},    {true, true, 3, 41, 0, 41},
      {false, false, 2, 41, 0, 30}, {true, false, 0, 41, 0, 30},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.itemGender) + " " + std::to_string(c.gender));
    ServiceEngine::RequireDataService* require = m_context->GetRequireDataService();
    // Requirement 1 gates gender and 2 gates age. Both are withdrawn at the end of the case, so
    // the next one starts with neither.
    if (c.gender) require->AddRequire(1);
    if (c.age) require->AddRequire(2);
    FaceDataItem item = Item();
    item.m_bHasGender = 1;
    item.m_nGender = c.itemGender;
    item.m_bHasAge = 1;
    item.m_nAge = c.itemAge;
    Frame(item);
    EXPECT_EQ(m_info->m_nGender, c.wantGender);
    EXPECT_EQ(m_info->m_nAge, c.wantAge);
    if (c.gender) require->RemoveRequire(1);
    if (c.age) require->RemoveRequire(2);
  }
}

TEST_F(Face2DInfoTest, ForeheadIsRebuiltWhenTheDetectorGaveNone) {
  for (const bool turned : {false, true}) {
    SCOPED_TRACE(turned);
    // Kept so the moved eye corner of the turned case can be undone before the short-set check
    // below.
    std::vector<Vector2> source(m_landmarks);
    // An eye corner beyond the jaw outline makes a side face.
    if (turned) m_landmarks[18].x = m_landmarks[109].x - 20.0f;
    FaceDataItem item = Item();
    item.m_bHasForeheadLandmarks = 0;
    Frame(item);
    ASSERT_TRUE(m_info->IsValid(ServiceEngine::kFace2DLandmarks));
    // The forehead flag stays off even though the points are filled in: it tells whether the
    // detector gave them, not whether they are usable.
    EXPECT_FALSE(m_info->IsValid(ServiceEngine::kFace2DForehead));
    EXPECT_EQ(m_info->IsBeyondYaw(75.0f), turned);
    const Vector2* p = m_info->m_aLandmarks;
    const Vector2 p54 = p[54];
    // The top is found by extending a line through P54. A frontal face starts from P58 and goes
    // 1.55 times that distance beyond P54, so with P58 100 pixels below, the top is 155 above. A
    // turned face starts from P125 and stretches by 2.0 in x and 1.8 in y, measured from P125.
    const Vector2 top =
        turned ? Vector2(p[125].x + 2.0f * (p54.x - p[125].x), p[125].y + 1.8f * (p54.y - p[125].y))
               : Vector2(p54.x + 1.55f * (p54.x - p[58].x), p54.y + 1.55f * (p54.y - p[58].y));
    EXPECT_NEAR(p[153].x, top.x, 1e-3);
    EXPECT_NEAR(p[153].y, top.y, 1e-3);
    for (int k = 0; k < 4; ++k) {
      // P190 to P193 divide the line from P54 to the top at 0.2, 0.4, 0.6 and 0.8 of its length.
      const float f = 0.2f * (k + 1);
      EXPECT_NEAR(p[190 + k].x, p54.x + f * (top.x - p54.x), 1e-3) << k;
      EXPECT_NEAR(p[190 + k].y, p54.y + f * (top.y - p54.y), 1e-3) << k;
    }
    // The points the detector gave stay; the rebuilt ones are finite and above the eyes.
    for (int i = 0; i < 142; ++i) {
      EXPECT_EQ(p[i].x, m_landmarks[i].x) << i;
      EXPECT_EQ(p[i].y, m_landmarks[i].y) << i;
    }
    for (int i = 0; i < 194; ++i) {
      EXPECT_TRUE(std::isfinite(p[i].x) && std::isfinite(p[i].y)) << i;
    }
    if (!turned) {
      // y grows downwards, so a smaller y is higher in the image. The position checks apply to the
      // frontal case only.
      for (int i = 142; i < 190; ++i) EXPECT_LT(p[i].y, p[109].y + 1e-3f) << i;
      // The outer arc lies outside the upper outline.
      EXPECT_LT(p[177].y, p[153].y);
      // The frontal face keeps its symmetry.
      EXPECT_NEAR(p[147].x + p[159].x, 2.0f * lvtest::kFaceMirrorX, 1e-2);
      EXPECT_NEAR(p[147].y, p[159].y, 1e-2);
    }
    m_landmarks = source;
  }

  // Forehead points flagged by a short set are not taken either.
  m_landmarks.resize(150);
  // 150 points cover the detector's first 142 but not the full 194, so the set is valid as
  // landmarks while its forehead flag is ignored. The missing points still have to be filled with
  // finite values.
  Frame(Item());
  ASSERT_TRUE(m_info->IsValid(ServiceEngine::kFace2DLandmarks));
  EXPECT_FALSE(m_info->IsValid(ServiceEngine::kFace2DForehead));
  for (int i = 0; i < 194; ++i) {
    EXPECT_TRUE(std::isfinite(m_info->m_aLandmarks[i].x)) << i;
    EXPECT_TRUE(std::isfinite(m_info->m_aLandmarks[i].y)) << i;
  }
}

TEST_F(Face2DInfoTest, DenseSetBoxAndBuffers) {
  Frame(Item());
  ASSERT_TRUE(m_info->IsValid(ServiceEngine::kFace2DDensePoints));
  ASSERT_EQ(m_info->m_nDensePointCount, 414);
  // The expected set is computed from the input landmarks by the test support, and the comparison
  // is exact.
  const std::vector<Vector2> dense = lvtest::DensePointsOf(m_landmarks.data());
  ASSERT_EQ(dense.size(), 414u);
  float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
  for (int i = 0; i < 414; ++i) {
    EXPECT_EQ(m_info->m_aDensePoints[i].x, dense[i].x) << i;
    EXPECT_EQ(m_info->m_aDensePoints[i].y, dense[i].y) << i;
    // Only the last 56 points, 358 to 413, define the box, so the extremes are gathered from them
    // alone.
    if (i >= 358) {
      minX = std::min(minX, dense[i].x);
      maxX = std::max(maxX, dense[i].x);
      minY = std::min(minY, dense[i].y);
      maxY = std::max(maxY, dense[i].y);
    }
  }
  // Asked for before the box is read, because the box holds the whole image until it is computed.
  ASSERT_NE(m_info->GetBoundaryMeasure(), 0.0f);
  // Widens by half a pixel, cuts to whole pixels and counts both ends. For x from 200.3 to 799.7
  // the left is trunc(199.8) = 199, the right is trunc(800.2) = 800 and the width is 800 - 199 + 1
  // = 602.
  const float x = std::trunc(minX - 0.5f), y = std::trunc(minY - 0.5f);
  const float w = std::trunc(maxX + 0.5f) - x + 1.0f, h = std::trunc(maxY + 0.5f) - y + 1.0f;
  EXPECT_EQ(m_info->m_aDenseBox[0], x);
  EXPECT_EQ(m_info->m_aDenseBox[1], y);
  EXPECT_EQ(m_info->m_aDenseBox[2], w);
  EXPECT_EQ(m_info->m_aDenseBox[3], h);
  EXPECT_FLOAT_EQ(m_info->m_fDenseBoxAreaRatio, w * h / (kWidth * kHeight));

  const std::vector<Vector2> pixels = lvtest::ReadPoints(*m_info->GetDensePointBuffer());
  const std::vector<Vector2> normal = lvtest::ReadPoints(*m_info->GetDenseNormalizedBuffer());
  ASSERT_EQ(pixels.size(), 414u);
  ASSERT_EQ(normal.size(), 414u);
  EXPECT_EQ(m_info->GetDensePointBuffer()->m_nWidth, 414);
  for (int i = 0; i < 414; ++i) {
    EXPECT_EQ(pixels[i].x, dense[i].x) << i;
    EXPECT_EQ(pixels[i].y, dense[i].y) << i;
    // The normalized buffer divides x by the image width and y by the image height, so the two
    // axes use different divisors.
    EXPECT_FLOAT_EQ(normal[i].x, dense[i].x / kWidth) << i;
    EXPECT_FLOAT_EQ(normal[i].y, dense[i].y / kHeight) << i;
  }
}

TEST_F(Face2DInfoTest, SmoothKeyPointsTakeTheOuterPointOnlyWhenItIsFarEnough) {
  Frame(Item());
  Vector2 a, b;
  ASSERT_TRUE(m_info->GetSmoothKeyPoints(a, b));
  const Vector2* p = m_info->m_aLandmarks;
  // The outer point wins only if its distance from P35 is more than 0.8 of the inner point's
  // distance. Distances of 90 and 100 give 0.9 and take P111; 70 and 100 give 0.7 and fall back to
  // P112. B follows the same rule with P139 and P138.
  const bool takeA = Dist(p[111], p[35]) / Dist(p[112], p[35]) > 0.8f;
  const bool takeB = Dist(p[139], p[35]) / Dist(p[138], p[35]) > 0.8f;
  EXPECT_EQ(a.x, takeA ? p[111].x : p[112].x);
  EXPECT_EQ(b.x, takeB ? p[139].x : p[138].x);

  // P112 on P35: no ratio, A stays P112.
  m_landmarks[112] = m_landmarks[35];
  Frame(Item());
  ASSERT_TRUE(m_info->GetSmoothKeyPoints(a, b));
  EXPECT_EQ(a.x, m_landmarks[35].x);
  EXPECT_EQ(a.y, m_landmarks[35].y);

  // Points set from outside replace the computed ones for this frame, mark them valid and are what
  // the getter then returns.
  m_info->SetSmoothKeyPoints({1.0f, 2.0f}, {3.0f, 4.0f});
  EXPECT_TRUE(m_info->IsValid(ServiceEngine::kFace2DSmoothKeyPoints));
  ASSERT_TRUE(m_info->GetSmoothKeyPoints(a, b));
  EXPECT_EQ(a.y, 2.0f);
  EXPECT_EQ(b.x, 3.0f);
}

TEST_F(Face2DInfoTest, EyeOpennessIsTheClampedLidRatio) {
  // Left eye: lid gap |P20 - P24| against the iris width |P31 - P27| = 30.
  const struct {
    float gap;
    float want;
  } cases[] = {{2.0f, 0.0f},
               {10.0f, 2.9761899f * 10.0f / 30.0f - 0.6666667f},
               {12.0f, 2.9761899f * 12.0f / 30.0f - 0.6666667f},
               {20.0f, 1.0f}};
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gap);
    m_landmarks[27] = {370.0f, 620.0f};
    m_landmarks[31] = {400.0f, 620.0f};
    // The lids are moved evenly about y = 620, so their distance is exactly the gap and the iris
    // width stays 30.
    m_landmarks[20] = {385.0f, 620.0f - c.gap / 2};
    m_landmarks[24] = {385.0f, 620.0f + c.gap / 2};
    Frame(Item());
    EXPECT_NEAR(m_info->GetEyeOpenness(true), c.want, 1e-6);
  }
}

TEST_F(Face2DInfoTest, MeasuresOfAFrontalFace) {
  m_visibility.assign(142, 1.0f);
  // 0.4 and 0.1 both fall below the threshold of 0.5 used further down, but the first four also
  // enter the eye mean, where their size matters.
  for (int i : {18, 19, 26, 35}) m_visibility[i] = 0.4f;
  for (int i : {0, 1, 57, 87}) m_visibility[i] = 0.1f;
  // One point leaves the image on the left, the other one pixel below the bottom edge, which gives
  // the two landmarks counted as outside.
  m_landmarks[0] = {-3.0f, 10.0f};
  m_landmarks[1] = {10.0f, kHeight + 1.0f};
  Frame(Item());
  EXPECT_EQ(m_info->GetFaceSide(), 1);
  EXPECT_TRUE(m_info->IsValid(ServiceEngine::kFace2DFaceSide));
  EXPECT_GT(m_info->GetHalfFaceMeasure(true), 1.0f);
  EXPECT_NEAR(m_info->GetHalfFaceMeasure(true), m_info->GetHalfFaceMeasure(false), 1.0f);
  // The mean runs over twelve values: eight at 1 and four at 0.4 make 9.6, and a twelfth of that
  // is 0.8. The other eye is untouched and stays at 1.
  EXPECT_FLOAT_EQ(m_info->GetEyeVisibilityMean(true), (8.0f + 4 * 0.4f) * 0.083333336f);
  EXPECT_FLOAT_EQ(m_info->GetEyeVisibilityMean(false), 12.0f * 0.083333336f);
  EXPECT_FALSE(m_info->IsBeyondYaw(75.0f));
  EXPECT_EQ(m_info->CountLandmarksOutside(), 2);
  // Counters: a landmark below the threshold is occluded.
  EXPECT_EQ(m_info->CountEyeBrowOccluded(true, 0.5f), 2);
  EXPECT_EQ(m_info->CountEyeBrowOccluded(false, 0.5f), 0);
  // 18 and 19 count once each and 26 and 35 twice, so four hidden points give 6. The counters
  // return weighted totals, not numbers of distinct points.
  EXPECT_EQ(m_info->CountEyeOccluded(true, 0.5f), 2 + 2 * 2);  // 26 and 35 count twice
  EXPECT_EQ(m_info->CountNoseOccluded(0.5f), 3);               // 57 counts three times
  EXPECT_EQ(m_info->CountLipOccluded(0.5f), 1);
  EXPECT_EQ(m_info->CountSpecialLipOccluded(0.5f), 8);
  EXPECT_EQ(m_info->GetSideFaceLipMode(), 1);
  EXPECT_TRUE(m_info->UpdateEyeFitUpper());
  EXPECT_TRUE(m_info->IsValid(ServiceEngine::kFace2DEyeFitUpper));
}

// Works backwards from a known pose: the model points are projected with a chosen rotation and
// translation, written in as landmarks, and the solver has to recover the values they were made
// from.
TEST_F(Face2DInfoTest, HeadPoseIsSolvedOncePerFrame) {
  const double r[3] = {0.1, -0.2, 0.05};
  const double t[3] = {5.0, -3.0, 600.0};
  double R[9];
  lvtest::RotationFromVector(r, R);
  // The camera uses the longer image side as focal length, here 1200, and the image centre (500,
  // 600) as principal point. The projection has to use the same camera as the solver or the pose
  // would not match.
  const double f = std::max(kWidth, kHeight);
  const lvtest::Pinhole cam{f, f, kWidth / 2.0, kHeight / 2.0};
  for (const auto& row : ServiceEngine::kFacePoseModel) {
    const double p[3] = {row.x, row.y, row.z};
    double uv[2];
    lvtest::Project(R, t, cam, p, uv);
    m_landmarks[row.landmark] = {static_cast<float>(uv[0]), static_cast<float>(uv[1])};
  }
  Frame(Item());
  for (int variant : {1, 0}) {
    SCOPED_TRACE(variant);
    const ServiceEngine::PosEstimatorData* pose = m_info->GetHeadPose(variant);
    ASSERT_NE(pose, nullptr);
    // Variant 1 raises validity flag 4 and variant 0 raises flag 5, so each solve is tracked on
    // its own.
    EXPECT_TRUE(m_info->IsValid(variant == 1 ? 4 : 5));
    for (int i = 0; i < 3; ++i) {
      // The first three values are the translation and the next three the rotation vector, which
      // is held to a tighter tolerance.
      EXPECT_NEAR(pose->m_fValues[i], t[i], 1e-2) << i;
      EXPECT_NEAR(pose->m_fValues[3 + i], r[i], 1e-3) << i;
    }
  }
  // Within the frame the first result stands, whatever the landmarks become.
  const float first = m_info->GetHeadPose(1)->m_fValues[3];
  // Shifts the points by 0 to 6 pixels in an uneven pattern, which distorts the face. A fresh
  // solve would be expected to move the result, so an equal value shows that the kept one was
  // returned.
  for (int i = 0; i < 194; ++i) m_info->m_aLandmarks[i].x += static_cast<float>(i % 7);
  EXPECT_EQ(m_info->GetHeadPose(1)->m_fValues[3], first);
  EXPECT_EQ(m_info->GetHeadPose(2), nullptr);
  m_info->Reset();
  // Reset puts -300 into the rotation values, far outside what a rotation vector in radians would
  // hold, so an unsolved pose can be told from a solved one.
  EXPECT_EQ(m_info->m_stHeadPose16.m_fValues[3], -300.0f);
  EXPECT_EQ(m_info->m_stHeadPose19.m_fValues[5], -300.0f);
}

TEST_F(Face2DInfoTest, LipMaskImageIsTheItemMaskWarpedIntoTheLipMaskSize) {
  m_context->GetRequireDataService()->AddRequire(7);
  // The output size is set on the service before the frame, since the warp scales from detection
  // size to this size: 256 x 192 to 128 x 96 is one half in both directions.
  Service()->m_nLipMaskWidth = 128;
  Service()->m_nLipMaskHeight = 96;
  constexpr int kMask = 16;
  std::vector<uint8_t> mask(kMask * kMask);
  // Values run from 10 to 209 and are never 0, so a mask pixel cannot be mistaken for the empty
  // border.
  for (int i = 0; i < kMask * kMask; ++i) mask[i] = static_cast<uint8_t>(10 + i % 200);
  // Mask pixels to detection pixels (256 x 192): x 4u + dx, y 4v + dy; lip-mask pixels are
  // half of that, so source pixel (u, v) lands exactly on (2u + dx / 2, 2v + dy / 2).
  auto frame = [&](float dx, float dy) {
    FaceDataItem item = Item();
    item.m_bHasLipMask = 1;
    item.m_pLipMaskData = mask.data();
    item.m_nLipMaskWidth = kMask;
    item.m_nLipMaskHeight = kMask;
    // Two rows of three: x = 4u + dx and y = 4v + dy.
    const float m[6] = {4.0f, 0.0f, dx, 0.0f, 4.0f, dy};
    std::copy(m, m + 6, item.m_arrLipMaskTransform);
    Frame(item, 256, 192);
  };
  frame(40.0f, 20.0f);
  ASSERT_TRUE(m_info->IsValid(ServiceEngine::kFace2DLipMaskImage));
  ServiceEngine::Image* image = m_info->GetLipMaskImage();
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->m_nWidth, 128);
  ASSERT_EQ(image->m_nHeight, 96);
  // Rows are addressed through the stride, which may be larger than the width.
  auto at = [&](int x, int y) { return image->m_pPlane[0][y * image->m_nStride[0] + x]; };
  for (int v = 0; v < kMask; ++v) {
    for (int u = 0; u < kMask; ++u) {
      // With dx = 40 and dy = 20 the mask corner lands on (20, 10), and neighbouring source pixels
      // are two apart. Reading just these positions avoids blended values, so the comparison can
      // be exact.
      EXPECT_EQ(at(20 + 2 * u, 10 + 2 * v), mask[v * kMask + u]) << u << "," << v;
    }
  }
  EXPECT_EQ(at(0, 0), 0);
  EXPECT_EQ(at(127, 95), 0);
  // Half a source pixel outside the mask the border 0 blends in; further out it is all 0.
  EXPECT_EQ(at(19, 40), (mask[15 * kMask] + 1) / 2);
  EXPECT_EQ(at(17, 40), 0);

  // The next frame starts from a zeroed image.
  frame(200.0f, 100.0f);
  // (20, 10) held the mask corner in the frame before and must now be 0. The corner has moved to
  // (100, 50), so leftovers of the old image would show here.
  EXPECT_EQ(at(20, 10), 0);
  EXPECT_EQ(at(100, 50), mask[0]);

  // Not required: no image this frame.
  m_context->GetRequireDataService()->RemoveRequire(7);
  frame(40.0f, 20.0f);
  // The item still offers a mask; without requirement 7 the flag stays off for this frame.
  EXPECT_FALSE(m_info->IsValid(ServiceEngine::kFace2DLipMaskImage));
}

// One point-info operation: its call, the info it fills and the check that builds its mesh.
struct PointInfoCase {
  // Used as the trace label, so a failure inside the shared loop names its row.
  const char* name;
  bool (*update)(Face2DInfo&);
  // Must be asked with the same side and fit flags as the update, or the test would look at an
  // info that was never filled.
  ServiceEngine::FacePartPointInfo* (*info)(const Face2DInfo&);
  bool (*check)(ServiceEngine::Face2DService&);  // null: no mesh needed
  const char* missingMeshMessage;                // null: no mesh needed
};

// Rows with a null check update without a mesh being built first. The others share one service for
// the whole test, so a new row needs a mesh that no earlier row has built; otherwise its first
// update would succeed and the expected failure would not appear.
const PointInfoCase kPointInfoCases[] = {
    {"NormalLip", [](Face2DInfo& f) { return f.UpdateNormalLipInfoObj(); },
     [](const Face2DInfo& f) -> ServiceEngine::FacePartPointInfo* {
       return f.GetNormalLipPointInfo();
     },
     nullptr, nullptr},
    {"SideFaceLip", [](Face2DInfo& f) { return f.UpdateSideFaceLipInfoObj(); },
     [](const Face2DInfo& f) -> ServiceEngine::FacePartPointInfo* {
       return f.GetSideFaceLipPointInfo();
     },
     nullptr, nullptr},
    {"NormalEyeBrowLeft", [](Face2DInfo& f) { return f.UpdateNormalEyeBrowInfoObj(true); },
     [](const Face2DInfo& f) -> ServiceEngine::FacePartPointInfo* {
       return f.GetNormalEyeBrowPointInfo(true);
     },
     [](ServiceEngine::Face2DService& s) { return s.CheckNormalEyeBrowMeshBuf(true); },
     "Face2DInfo::UpdateNormalEyeBrowInfoObj(IsLeft:1)::Info Obj Update return false"},
    {"SymEyeBrow", [](Face2DInfo& f) { return f.UpdateSymEyeBrowPointInfo(); },
     [](const Face2DInfo& f) -> ServiceEngine::FacePartPointInfo* {
       return f.GetSymEyeBrowPointInfo();
     },
     nullptr, nullptr},
    {"NormalEyeRightFitUpper", [](Face2DInfo& f) { return f.UpdateNormalEyeInfoObj(false, true); },
     [](const Face2DInfo& f) -> ServiceEngine::FacePartPointInfo* {
       return f.GetNormalEyePointInfo(false, true);
     },
     [](ServiceEngine::Face2DService& s) { return s.CheckNormalEyeMeshBuf(false); },
     "Face2DInfo::UpdateNormalEyeInfoObj(IsLeft:0, bIsFitUpper:1)::Info Obj Update return false"},
    {"SymEyeLeft", [](Face2DInfo& f) { return f.UpdateSymEyeInfoObj(true, false); },
     [](const Face2DInfo& f) -> ServiceEngine::FacePartPointInfo* {
       return f.GetSymEyePointInfo(true, false);
     },
     [](ServiceEngine::Face2DService& s) { return s.CheckSymEyeMeshBuf(true); },
     "Face2DInfo::UpdateSymEyeInfoObj(IsLeft:1, bIsFitUpper:0)::Info Obj Update return false"},
    {"EyeLashRight", [](Face2DInfo& f) { return f.UpdateNormalEyeLashInfoObj(false); },
     [](const Face2DInfo& f) -> ServiceEngine::FacePartPointInfo* {
       return f.GetNormalEyeLashPointInfo(false);
     },
     [](ServiceEngine::Face2DService& s) { return s.CheckNormalEyeLashMeshBuf(false); },
     "Face2DInfo::UpdateNormalEyeLashInfoObj(IsLeft:0)::Info Obj Update return false"},
    {"EyePupilLeft", [](Face2DInfo& f) { return f.UpdateEyePupilInfoObj(true); },
     [](const Face2DInfo& f) -> ServiceEngine::FacePartPointInfo* {
       return f.GetEyePupilPointInfo(true);
     },
     nullptr, nullptr},
    {"FaceNeck", [](Face2DInfo& f) { return f.UpdateFaceNeckPointInfo(); },
     [](const Face2DInfo& f) -> ServiceEngine::FacePartPointInfo* {
       return f.GetFaceNeckPointInfo();
     },
     nullptr, nullptr},
    {"FacialRefineV2", [](Face2DInfo& f) { return f.UpdateFacialRefineV2PointInfo(); },
     [](const Face2DInfo& f) -> ServiceEngine::FacePartPointInfo* {
       return f.GetFacialRefineV2PointInfo();
     },
     [](ServiceEngine::Face2DService& s) { return s.CheckFacialRefineV2MeshBuf(); },
     "Face2DInfo::Face2DInfo::UpdateFacialRefineV2PointInfo::Info Obj Update return false"},
};

TEST_F(Face2DInfoTest, PointInfosUpdateOncePerFrameOverTheServiceMeshes) {
  ASSERT_GT(std::size(kPointInfoCases), 0u);
  for (const PointInfoCase& c : kPointInfoCases) {
    SCOPED_TRACE(c.name);
    Frame(Item());
    if (c.check != nullptr) {
      // Before the mesh exists the update fails with its message.
      lvtest::LogCapture capture;
      // The failure must not be remembered: after the mesh is built, the same update succeeds
      // within the same frame.
      EXPECT_FALSE(c.update(*m_info));
      EXPECT_TRUE(capture.Contains(c.missingMeshMessage)) << c.missingMeshMessage;
      ASSERT_TRUE(c.check(*Service()));
    }
    ASSERT_TRUE(c.update(*m_info));
    ServiceEngine::FacePartPointInfo* info = c.info(*m_info);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->m_bUpdated);
    ASSERT_GT(info->m_nPointCount, 0);
    const std::vector<Vector2> first = lvtest::ReadPoints(*info->GetPositionBuffer());
    // Guards the later access to element 0, since a failed read would give an empty list.
    ASSERT_FALSE(first.empty());

    // A second call in the frame uploads nothing, even after the face moved.
    for (int i = 0; i < 194; ++i) m_info->m_aLandmarks[i].x += 5.0f;
    EXPECT_TRUE(c.update(*m_info));
    EXPECT_EQ(lvtest::ReadPoints(*info->GetPositionBuffer())[0].x, first[0].x);

    // The next frame refreshes the same info.
    for (Vector2& p : m_landmarks) p.x += 5.0f;
    // The new frame clears m_bUpdated, and only then does the update upload again. The info object
    // stays the same, so pointers to it remain usable from one frame to the next.
    Frame(Item());
    EXPECT_FALSE(info->m_bUpdated);
    ASSERT_TRUE(c.update(*m_info));
    EXPECT_EQ(c.info(*m_info), info);
    // The whole face moved by 5 pixels, so the first point should follow by the same amount; the
    // tolerance leaves room for rounding.
    EXPECT_NEAR(lvtest::ReadPoints(*info->GetPositionBuffer())[0].x, first[0].x + 5.0f, 0.05);
    // Moves the source landmarks back so the shift does not add up from row to row.
    for (Vector2& p : m_landmarks) p.x -= 5.0f;
  }
}

}  // namespace
