#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "config/DebugConfig.h"
#include "core/FaceFeaturesImpl.h"
#include "core/FaceFeaturesInternal.h"
#include "effect/params/EngineFaceList.h"
#include "service/core/FaceDataObj.h"
#include "support/MouthLandmarks.h"

namespace {

using Lucernova::FaceFeatures;
using Lucernova::FillEngineFaceList;
using ServiceEngine::FaceDataItem;
using ServiceEngine::FaceDataObj;

constexpr float kNoScore = -2.0f;  // leave the attribute unset

struct FaceSetup {
  float confidence = 0.9f;
  int id = 3;
  int points = 142;
  float male = 0.8f;
  float female = 0.2f;
  float age = 25.0f;
};

LVAI::FaceFeaturesInternal* Internal(FaceFeatures& features) {
  return LVCore::FaceFeaturesImpl::Of(features)->m_pInternal.get();
}

// Faces of `points` landmarks spread over the frame, with visibility for each point.
FaceFeatures MakeFaces(const std::vector<FaceSetup>& setups, int width = 640, int height = 480,
                       int orientation = 1) {
  FaceFeatures features;
  features.setFaceCount(setups.size());
  LVAI::FaceFeaturesInternal* faces = Internal(features);
  for (size_t i = 0; i < setups.size(); ++i) {
    const FaceSetup& s = setups[i];
    std::vector<float> points(2 * s.points);
    for (int k = 0; k < s.points; ++k) {
      points[2 * k] = 100.0f + k + 10.0f * i;
      points[2 * k + 1] = 50.0f + 0.5f * k;
    }
    LVAI::SetLandmarks(faces, i, points.data(), s.points);
    std::vector<float> visibility(s.points, 0.75f);
    LVAI::SetVisibility(faces, i, visibility.data(), s.points);
    LVAI::SetConfidence(faces, i, s.confidence);
    LVAI::SetFaceId(faces, i, s.id);
    LVAI::SetBox(faces, i, 10.0f + i, 20.0f, 30.0f, 40.0f);
    if (s.male != kNoScore) features.setGender(i, s.male, s.female);
    if (s.age != kNoScore) features.setAge(i, s.age);
  }
  features.setDetectionShape(width, height, orientation);
  return features;
}

FaceDataObj::Holder NewList() {
  FaceDataObj::Holder list;
  FaceDataObj::Create(&list);
  return list;
}

bool Empty(const FaceDataItem& item) {
  return !item.m_bHasLandmarks && !item.m_bHasVisibility && !item.m_bHasFaceBox &&
         !item.m_bHasFaceId && !item.m_bHasGender && !item.m_bHasAge && !item.m_bHasLipMask &&
         !item.m_bHasFaceParsing && !item.m_bHasForeheadLandmarks;
}

class EngineFaceListTest : public ::testing::Test {
 protected:
  void SetUp() override { Lucernova::ResetEngineFaceIdCounterForTesting(); }
  void TearDown() override {
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    Lucernova::ResetEngineFaceIdCounterForTesting();
  }
  FaceDataObj::Holder m_list = NewList();
};

TEST_F(EngineFaceListTest, WalkStopsAtTheFirstFaceWithoutConfidence) {
  FaceSetup second;
  second.confidence = 0.0f;
  FaceFeatures faces = MakeFaces({FaceSetup(), second, FaceSetup()});
  FillEngineFaceList(faces, m_list, false);
  ASSERT_EQ(m_list->m_nFaceCount, 2);
  ASSERT_EQ(m_list->m_vecFaceItems.size(), 2u);
  const FaceDataItem& first = m_list->m_vecFaceItems[0];
  EXPECT_TRUE(first.m_bHasLandmarks && first.m_bHasVisibility && first.m_bHasFaceBox &&
              first.m_bHasFaceId && first.m_bHasGender && first.m_bHasAge);
  EXPECT_TRUE(Empty(m_list->m_vecFaceItems[1]));

  // A refill starts from a cleared list.
  FaceFeatures none = MakeFaces({second});
  FillEngineFaceList(none, m_list, false);
  EXPECT_EQ(m_list->m_nFaceCount, 0);
  EXPECT_TRUE(m_list->m_vecFaceItems.empty());
}

TEST_F(EngineFaceListTest, FaceWithTooFewLandmarksIsCountedButLeftEmpty) {
  FaceSetup small;
  small.points = 106;
  FaceSetup edge;
  edge.points = 118;
  FaceFeatures faces = MakeFaces({small, edge});
  FillEngineFaceList(faces, m_list, true);
  ASSERT_EQ(m_list->m_nFaceCount, 2);
  EXPECT_TRUE(Empty(m_list->m_vecFaceItems[0]));
  EXPECT_TRUE(m_list->m_vecFaceItems[1].m_bHasLandmarks);
  EXPECT_EQ(m_list->m_vecFaceItems[1].m_nLandmarkCount, 118);
}

TEST_F(EngineFaceListTest, EntryPointsIntoTheUprightFacesOfTheRecord) {
  FaceSetup dense;
  dense.points = 194;
  FaceFeatures faces = MakeFaces({FaceSetup(), dense}, 640, 480, 6);
  LVCore::FaceFeaturesImpl& record = *LVCore::FaceFeaturesImpl::Of(faces);
  ASSERT_TRUE(record.m_bUprightDirty);
  FillEngineFaceList(faces, m_list, false);
  EXPECT_FALSE(record.m_bUprightDirty);  // the pending rotation was applied

  const LVAI::FaceFeaturesInternal& upright = *record.m_pUpright;
  for (int j = 0; j < 2; ++j) {
    const FaceDataItem& item = m_list->m_vecFaceItems[j];
    const LVAI::FaceInternal& face = upright.faces[j];
    EXPECT_EQ(static_cast<const void*>(item.m_pLandmarks),
              static_cast<const void*>(face.landmarks.data()));
    EXPECT_EQ(item.m_nLandmarkCount, face.landmarks.rows());
    EXPECT_EQ(item.m_pVisibility, face.visibility.data());
    EXPECT_EQ(item.m_nVisibilityCount, face.visibility.size());
    for (int k = 0; k < 4; ++k) EXPECT_EQ(item.m_arrFaceBox[k], face.box[k]);
    EXPECT_EQ(item.m_nFaceId, 3);
  }
  EXPECT_EQ(m_list->m_vecFaceItems[0].m_bHasForeheadLandmarks, 0);
  EXPECT_EQ(m_list->m_vecFaceItems[1].m_bHasForeheadLandmarks, 1);
  // Orientation 6 turns the frame by a quarter: the first landmark (100, 50) of the 640 x 480
  // frame lies at (480 - 1 - 50, 100) or (480 - 50, 100) upright, depending on the pixel
  // convention; either way its x comes from the original y.
  const LVCore::Vector2 p = m_list->m_vecFaceItems[0].m_pLandmarks[0];
  EXPECT_NEAR(p.y, 100.0f, 1.0f);
  EXPECT_NEAR(p.x, 430.0f, 1.0f);
}

TEST_F(EngineFaceListTest, FrameSizeIsSwappedForTheTurnedOrientations) {
  for (int orientation = 1; orientation <= 8; ++orientation) {
    FaceFeatures faces = MakeFaces({FaceSetup()}, 1920, 1080, orientation);
    FillEngineFaceList(faces, m_list, false);
    const bool turned = orientation >= 5;
    EXPECT_EQ(m_list->m_nFrameWidth, turned ? 1080 : 1920) << orientation;
    EXPECT_EQ(m_list->m_nFrameHeight, turned ? 1920 : 1080) << orientation;
  }
}

TEST_F(EngineFaceListTest, AgeIsRoundedHalfAwayFromZeroAndUnknownIsThirty) {
  struct Case {
    float age;
    uint32_t expected;
  };
  const std::vector<Case> cases = {{-1.0f, 30}, {29.5f, 30}, {29.4f, 29},   {0.5f, 1},
                                   {0.0f, 0},   {-0.2f, 30}, {kNoScore, 30}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    FaceSetup setup;
    setup.age = c.age;
    FaceFeatures faces = MakeFaces({setup});
    FillEngineFaceList(faces, m_list, false);
    ASSERT_EQ(m_list->m_nFaceCount, 1);
    EXPECT_EQ(m_list->m_vecFaceItems[0].m_nAge, c.expected) << c.age;
  }
}

TEST_F(EngineFaceListTest, GenderCodeFromTheScores) {
  struct Case {
    float male;
    float female;
    uint32_t expected;
  };
  const std::vector<Case> cases = {
      {0.55f, 0.6f, 1}, {0.3f, 0.7f, 2},  {0.7f, 0.3f, 1}, {0.5f, 0.5f, 1},
      {0.4f, 0.61f, 2}, {0.41f, 0.9f, 1}, {0.6f, 0.9f, 2}, {kNoScore, 0.0f, 1},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    FaceSetup setup;
    setup.male = c.male;
    setup.female = c.female;
    FaceFeatures faces = MakeFaces({setup});
    FillEngineFaceList(faces, m_list, false);
    EXPECT_EQ(m_list->m_vecFaceItems[0].m_nGender, c.expected) << c.male << " / " << c.female;
  }

  LVCore::DebugConfig::GetInstance().EnablePrismoraEmulate = true;
  FaceSetup male;
  male.male = 0.9f;
  male.female = 0.1f;
  FaceFeatures faces = MakeFaces({male, male});
  FillEngineFaceList(faces, m_list, false);
  EXPECT_EQ(m_list->m_vecFaceItems[0].m_nGender, 2u);
  EXPECT_EQ(m_list->m_vecFaceItems[1].m_nGender, 2u);
}

TEST_F(EngineFaceListTest, FacesWithoutIdsTakeTheProcessCounter) {
  FaceSetup anonymous;
  anonymous.id = -1;
  FaceSetup known;
  known.id = 41;
  FaceFeatures faces = MakeFaces({anonymous, known, anonymous});
  FillEngineFaceList(faces, m_list, false);
  EXPECT_EQ(m_list->m_vecFaceItems[0].m_nFaceId, 0);
  EXPECT_EQ(m_list->m_vecFaceItems[1].m_nFaceId, 41);
  EXPECT_EQ(m_list->m_vecFaceItems[2].m_nFaceId, 1);

  // The next frame goes on from there, through another list as a second renderer would.
  FaceDataObj::Holder other = NewList();
  FillEngineFaceList(faces, other, false);
  EXPECT_EQ(other->m_vecFaceItems[0].m_nFaceId, 2);
  EXPECT_EQ(other->m_vecFaceItems[2].m_nFaceId, 3);

  // 252 more ids reach 255; the next one is 0.
  FaceFeatures single = MakeFaces({anonymous});
  for (int frame = 0; frame < 252; ++frame) FillEngineFaceList(single, m_list, false);
  EXPECT_EQ(m_list->m_vecFaceItems[0].m_nFaceId, 255);
  FillEngineFaceList(single, m_list, false);
  EXPECT_EQ(m_list->m_vecFaceItems[0].m_nFaceId, 0);
}

// A 142-point face whose lips the lip-mask generator can read, with a mouth mask placed by
// `transform`.
FaceFeatures MouthFaces(const float (&transform)[6], int orientation) {
  FaceFeatures features;
  features.setFaceCount(1);
  lvtest::SetMouthFace(features, 0, {320.0f, 200.0f, 100.0f, 40.0f, 0.0f});
  LVAI::FaceFeaturesInternal* faces = Internal(features);
  LVAI::SetConfidence(faces, 0, 0.9f);
  std::vector<uint8_t> pixels(64 * 32, 255);
  LVAI::SetMouthMask(faces, 0, pixels.data(), 64, 32, transform);
  features.setDetectionShape(640, 480, orientation);
  return features;
}

TEST_F(EngineFaceListTest, MouthMaskIsTheRefinedLipMaskPlacedUpright) {
  const float placed[6] = {1, 0, 270, 0, 1, 185};
  for (int orientation : {1, 6, 3}) {
    FaceFeatures faces = MouthFaces(placed, orientation);
    FillEngineFaceList(faces, m_list, false);
    EXPECT_FALSE(m_list->m_vecFaceItems[0].m_bHasLipMask) << "masks not asked for";

    FillEngineFaceList(faces, m_list, true);
    const FaceDataItem& item = m_list->m_vecFaceItems[0];
    ASSERT_TRUE(item.m_bHasLipMask) << orientation;
    const LVCore::FaceFeaturesImpl& record = *LVCore::FaceFeaturesImpl::Of(faces);
    ASSERT_EQ(record.m_vecRefinedLipMask.size(), 1u);
    const Lucernova::Image& kept = record.m_vecRefinedLipMask[0];
    EXPECT_EQ(item.m_pLipMaskData, kept.plane0);
    EXPECT_EQ(item.m_nLipMaskWidth, kept.width);
    EXPECT_EQ(item.m_nLipMaskHeight, kept.height);
    // The mask centre lands on the upright mouth centre, where the test face keeps its
    // non-lip landmarks (internal point 0).
    const float* m = item.m_arrLipMaskTransform;
    const float u = 0.5f * kept.width;
    const float v = 0.5f * kept.height;
    const LVCore::Vector2 centre = item.m_pLandmarks[0];
    EXPECT_NEAR(m[0] * u + m[1] * v + m[2], centre.x, 2.0f) << orientation;
    EXPECT_NEAR(m[3] * u + m[4] * v + m[5], centre.y, 2.0f) << orientation;
  }
}

TEST_F(EngineFaceListTest, LipMatrixWithoutLinearPartGivesNoMouthMask) {
  const float translationOnly[6] = {0, 0, 270, 0, 0, 185};
  FaceFeatures faces = MouthFaces(translationOnly, 1);
  FillEngineFaceList(faces, m_list, true);
  ASSERT_EQ(m_list->m_nFaceCount, 1);
  EXPECT_TRUE(m_list->m_vecFaceItems[0].m_bHasLandmarks);
  EXPECT_FALSE(m_list->m_vecFaceItems[0].m_bHasLipMask);

  // Any one linear entry is enough.
  const float sheared[6] = {0, 0, 270, 1, 0, 185};
  FaceFeatures shearedFaces = MouthFaces(sheared, 1);
  FillEngineFaceList(shearedFaces, m_list, true);
  EXPECT_TRUE(m_list->m_vecFaceItems[0].m_bHasLipMask);
}

// A parsing record of `parts` 16 x 8 masks for face 0.
void SetParsing(FaceFeatures& features, int parts) {
  LVAI::FaceParsingHandle parsing = LVAI::CreateFaceParsing();
  std::vector<LVAI::Image> images(static_cast<size_t>(parts));
  for (LVAI::Image& image : images) ASSERT_TRUE(image.create(16, 8, LVCore::PIX_GRAY8, 1));
  LVAI::SetFaceParsingImages(parsing, images);
  const float matrix[6] = {2, 0, 5, 0, 2, 6};
  LVAI::SetFaceParsingMatrix(parsing, matrix);
  ASSERT_EQ(LVAI::SetFaceParsing(Internal(features), 0, parsing), 0);
  int width = 0, height = 0, orientation = 0;
  features.getDetectionShape(width, height, orientation);
  features.setDetectionShape(width, height, orientation);
}

TEST_F(EngineFaceListTest, ThreeDFaceTakesTheFirstSixParsingMasks) {
  FaceFeatures faces = MakeFaces({FaceSetup()});
  SetParsing(faces, 7);
  FillEngineFaceList(faces, m_list, false);
  const FaceDataItem& item = m_list->m_vecFaceItems[0];
  ASSERT_TRUE(item.m_bHasFaceParsing);
  const LVAI::FaceParsingRecord& record =
      *LVCore::FaceFeaturesImpl::Of(faces)->m_pUpright->faces[0].faceParsing;
  for (int k = 0; k < 6; ++k) EXPECT_EQ(item.m_arrFaceParsingPlanes[k], record.images[k].plane0);
  EXPECT_EQ(item.m_nFaceParsingWidth, 16);
  EXPECT_EQ(item.m_nFaceParsingHeight, 8);
  float descriptor[6];
  std::memcpy(descriptor, item.m_arrFaceParsingDescriptor, sizeof(descriptor));
  for (int k = 0; k < 6; ++k) EXPECT_EQ(descriptor[k], record.matrix[k]) << k;

  FaceFeatures bare = MakeFaces({FaceSetup()});
  SetParsing(bare, 0);
  FillEngineFaceList(bare, m_list, false);
  EXPECT_FALSE(m_list->m_vecFaceItems[0].m_bHasFaceParsing);
  EXPECT_TRUE(m_list->m_vecFaceItems[0].m_bHasLandmarks);

  for (int parts = 1; parts <= 5; ++parts) {
    FaceFeatures few = MakeFaces({FaceSetup()});
    SetParsing(few, parts);
    EXPECT_THROW(FillEngineFaceList(few, m_list, false), std::out_of_range) << parts;
  }
}

TEST_F(EngineFaceListTest, ThreeDFaceWithASmallerMaskIsLeftUnset) {
  FaceFeatures faces = MakeFaces({FaceSetup()});
  SetParsing(faces, 7);
  LVAI::FaceParsingRecord& record = *Internal(faces)->faces[0].faceParsing;
  ASSERT_TRUE(record.images[3].create(8, 8, LVCore::PIX_GRAY8, 1));
  faces.setDetectionShape(640, 480, 1);
  FillEngineFaceList(faces, m_list, false);
  EXPECT_FALSE(m_list->m_vecFaceItems[0].m_bHasFaceParsing);
}

TEST_F(EngineFaceListTest, MissingListOrRecordIsHarmless) {
  FaceFeatures faces = MakeFaces({FaceSetup()});
  FaceDataObj::Holder none;
  FillEngineFaceList(faces, none, true);
  EXPECT_EQ(none, nullptr);

  FaceFeatures empty;
  FillEngineFaceList(empty, m_list, true);
  EXPECT_EQ(m_list->m_nFaceCount, 0);
  EXPECT_EQ(m_list->m_nFrameWidth, 0);
}

TEST(FaceFeaturesPreviewMarkTest, SetterGetterAndCopies) {
  FaceFeatures faces;
  EXPECT_FALSE(faces.getPreviewMark());
  faces.setPreviewMark(true);
  EXPECT_TRUE(faces.getPreviewMark());
  FaceFeatures copy(faces);
  FaceFeatures assigned;
  assigned = faces;
  faces.setPreviewMark(false);
  EXPECT_FALSE(faces.getPreviewMark());
  EXPECT_TRUE(copy.getPreviewMark());
  EXPECT_TRUE(assigned.getPreviewMark());
}

}  // namespace
