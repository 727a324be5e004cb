#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effect/params/EffectModeChoice.h"

namespace {

using Lucernova::FaceFeatures;
using Lucernova::IString;
using Lucernova::SelectEffectMode;

struct Face {
  int id;
  float area;  // of a square box
  float maleScore;
  float femaleScore;
  float age;
};

FaceFeatures Faces(const std::vector<Face>& faces) {
  FaceFeatures record;
  record.setFaceCount(faces.size());
  for (size_t i = 0; i < faces.size(); ++i) {
    const float side = std::sqrt(faces[i].area);
    Lucernova::Rect_<float> box(10.0f, 10.0f, side, side);
    record.setFaceID(i, faces[i].id);
    record.setFaceBox(i, box);
    record.setGender(i, faces[i].maleScore, faces[i].femaleScore);
    record.setAge(i, faces[i].age);
  }
  record.setDetectionShape(640, 480, 1);
  return record;
}

// The state the preview keeps between frames, with its initial values.
struct ModeState {
  int faceId = -1;
  IString name;
  bool male = false;
  float maleScore = -1.0f;

  int Select(const FaceFeatures* faces) {
    return SelectEffectMode(faces, faceId, name, male, maleScore);
  }
};

TEST(EffectModeChoiceTest, OneFaceChoosesByGenderAndAge) {
  struct Case {
    float maleScore;
    float femaleScore;
    float age;
    const char* mode;
  };
  const std::vector<Case> cases = {
      {0.8f, 0.2f, 25.0f, "effect_mode_youth.json"},
      {0.2f, 0.8f, 25.0f, "effect_mode_protogenic.json"},
      {0.8f, 0.2f, 14.9f, "effect_mode_moistening.json"},  // 14
      {0.8f, 0.2f, 15.0f, "effect_mode_youth.json"},
      {0.2f, 0.8f, 14.9f, "effect_mode_moistening.json"},
      {0.2f, 0.8f, 15.0f, "effect_mode_protogenic.json"},
      {0.2f, 0.8f, 30.9f, "effect_mode_protogenic.json"},
      {0.2f, 0.8f, 31.0f, "effect_mode_moistening.json"},
      {0.8f, 0.2f, 31.0f, "effect_mode_metrosexual.json"},
      {0.2f, 0.8f, 41.0f, "effect_mode_native.json"},
      {0.2f, 0.8f, 49.5f, "effect_mode_native.json"},  // 49
      {0.8f, 0.2f, 49.5f, "effect_mode_metrosexual.json"},
      {0.2f, 0.8f, 50.0f, "effect_mode_protogenic.json"},
      {0.8f, 0.2f, 50.0f, "effect_mode_protogenic.json"},
      {0.8f, 0.2f, 0.0f, "effect_mode_moistening.json"},
      {0.8f, 0.2f, -0.5f, "effect_mode_moistening.json"},  // truncates to 0
      // Undecided scores and missing scores give the native mode at any age.
      {0.5f, 0.5f, 25.0f, "effect_mode_native.json"},
      {0.5f, 0.5f, 0.0f, "effect_mode_native.json"},
      {0.5f, 0.5f, 70.0f, "effect_mode_native.json"},
      {0.41f, 0.59f, 35.0f, "effect_mode_native.json"},
      {0.59f, 0.41f, 35.0f, "effect_mode_native.json"},
      // Compared in double precision: 0.4f lies above 0.4, 0.6f above 0.6.
      {0.6f, 0.4f, 35.0f, "effect_mode_metrosexual.json"},
      {0.4f, 0.6f, 35.0f, "effect_mode_native.json"},
      {0.39f, 0.61f, 35.0f, "effect_mode_moistening.json"},
      {-1.0f, -1.0f, 25.0f, "effect_mode_native.json"},
      {-1.0f, -1.0f, 60.0f, "effect_mode_native.json"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    const FaceFeatures faces = Faces({{7, 400.0f, c.maleScore, c.femaleScore, c.age}});
    ModeState state;
    EXPECT_EQ(state.Select(&faces), 0) << c.age;
    EXPECT_STREQ(state.name.c_str(), c.mode) << c.maleScore << " " << c.age;
    EXPECT_EQ(state.faceId, 7);
  }
}

TEST(EffectModeChoiceTest, MaleFlagIsJudgedOnlyOnAFrameWithOneFace) {
  ModeState state;
  const FaceFeatures two = Faces({{1, 900.0f, 0.8f, 0.2f, 25.0f}, {2, 100.0f, 0.1f, 0.9f, 30.0f}});
  ASSERT_EQ(state.Select(&two), 0);
  EXPECT_EQ(state.faceId, 1);
  EXPECT_FALSE(state.male);
  EXPECT_STREQ(state.name.c_str(), "effect_mode_protogenic.json");

  // Alone now, with the same score: the judgement of the first frame stays.
  const FaceFeatures alone = Faces({{1, 900.0f, 0.8f, 0.2f, 25.0f}});
  ASSERT_EQ(state.Select(&alone), 0);
  EXPECT_STREQ(state.name.c_str(), "effect_mode_protogenic.json");
  EXPECT_FLOAT_EQ(state.maleScore, 0.8f);

  // A new score is judged afresh.
  const FaceFeatures changed = Faces({{1, 900.0f, 0.81f, 0.19f, 25.0f}});
  ASSERT_EQ(state.Select(&changed), 0);
  EXPECT_TRUE(state.male);
  EXPECT_STREQ(state.name.c_str(), "effect_mode_youth.json");

  // The flag then holds while the score stays, even with a second face back.
  const FaceFeatures again =
      Faces({{5, 100.0f, 0.1f, 0.9f, 30.0f}, {1, 50.0f, 0.81f, 0.19f, 25.0f}});
  ASSERT_EQ(state.Select(&again), 0);
  EXPECT_EQ(state.faceId, 1);
  EXPECT_TRUE(state.male);
  EXPECT_STREQ(state.name.c_str(), "effect_mode_youth.json");
}

TEST(EffectModeChoiceTest, MainFaceIsTheLargestUntilItLeaves) {
  ModeState state;
  const FaceFeatures three = Faces({{10, 100.0f, 0.2f, 0.8f, 20.0f},
                                    {11, 400.0f, 0.2f, 0.8f, 45.0f},
                                    {12, 400.0f, 0.2f, 0.8f, 60.0f}});
  ASSERT_EQ(state.Select(&three), 0);
  EXPECT_EQ(state.faceId, 11);
  EXPECT_STREQ(state.name.c_str(), "effect_mode_native.json");

  // Still tracked while it is smaller than another face.
  const FaceFeatures tracked =
      Faces({{12, 900.0f, 0.2f, 0.8f, 60.0f}, {11, 10.0f, 0.2f, 0.8f, 45.0f}});
  ASSERT_EQ(state.Select(&tracked), 0);
  EXPECT_EQ(state.faceId, 11);

  // Gone: the largest face is taken and judged afresh.
  const FaceFeatures left =
      Faces({{20, 100.0f, 0.9f, 0.1f, 20.0f}, {21, 900.0f, 0.9f, 0.1f, 20.0f}});
  state.male = true;
  ASSERT_EQ(state.Select(&left), 0);
  EXPECT_EQ(state.faceId, 21);
  EXPECT_FALSE(state.male);
  EXPECT_FLOAT_EQ(state.maleScore, 0.9f);
  EXPECT_STREQ(state.name.c_str(), "effect_mode_protogenic.json");
}

TEST(EffectModeChoiceTest, NoFaceOrNegativeAgeKeepsTheName) {
  ModeState state;
  const FaceFeatures one = Faces({{3, 400.0f, 0.8f, 0.2f, 25.0f}});
  ASSERT_EQ(state.Select(&one), 0);

  const FaceFeatures none;
  EXPECT_EQ(state.Select(&none), -1);
  EXPECT_EQ(state.faceId, -1);
  EXPECT_STREQ(state.name.c_str(), "effect_mode_youth.json");
  state.faceId = 3;
  EXPECT_EQ(state.Select(nullptr), -1);
  EXPECT_EQ(state.faceId, -1);

  const std::vector<float> ages = {-1.0f, -30.0f, std::nanf("")};
  ASSERT_FALSE(ages.empty());
  for (float age : ages) {
    const FaceFeatures unknown = Faces({{4, 400.0f, 0.2f, 0.8f, age}});
    EXPECT_EQ(state.Select(&unknown), -2) << age;
    EXPECT_EQ(state.faceId, 4);
    EXPECT_STREQ(state.name.c_str(), "effect_mode_youth.json");
  }

  // An age beyond any table row is the oldest row, not an overflow.
  const FaceFeatures old = Faces({{4, 400.0f, 0.2f, 0.8f, 1e30f}});
  EXPECT_EQ(state.Select(&old), 0);
  EXPECT_STREQ(state.name.c_str(), "effect_mode_protogenic.json");
}

}  // namespace
