/*
 * Tests how age and gender results for a tracked face are collected, when they count as final, and
 * when a face is fit to be classified at all. The gate is asked first; if it agrees, a vote adds
 * the new result to the face's history and may mark the model id as done, after which the gate
 * refuses that id. All of this state lives in the FaceInternal itself, so most tests build a face,
 * feed it results and read its maps back. The gender quality check is tested both directly and
 * through the gate.
 */
#include "face/AttributeVote.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "face/geometry/LandmarkConversion.h"
#include "support/LogCapture.h"

namespace LVAI {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int32_t kAgeModel = 97;

// Votes are collected only with both tracking and voting on; with either one off each result
// simply replaces the last.
OptionsInternal VotingOptions(int32_t threshold) {
  OptionsInternal options;
  options.trackingMode = true;
  options.attributeVoting = true;
  options.attributeVoteThreshold = threshold;
  return options;
}

Image Frame() { return Image(kWidth, kHeight, RGB, 1); }

// A frontal face of about 200 pixels in the middle of the frame, seen for a few frames, with
// its 142 points, its box and level angles.
FaceInternal CentredFace() {
  FaceInternal face;
  // The offsets (640 - 200) / 2 = 220 and (480 - 200) / 2 = 140 centre a 200-pixel square in the
  // frame.
  face.landmarks = referenceFaceShape() * 200.0f;
  face.landmarks.col(0).array() += 220.0f;
  face.landmarks.col(1).array() += 140.0f;
  // The box is x, y, width, height and is taken after the shift, so that it matches the final
  // landmarks.
  const float x0 = face.landmarks.col(0).minCoeff();
  const float y0 = face.landmarks.col(1).minCoeff();
  face.box = {x0, y0, face.landmarks.col(0).maxCoeff() - x0,
              face.landmarks.col(1).maxCoeff() - y0};
  // Three is the lowest count the full quality check is shown to accept; the "second frame" case
  // below fails with 2.
  face.trackFrameCount = 3;
  face.pitch = 0.0f;
  face.yaw = 0.0f;
  face.roll = 0.0f;
  return face;
}

float Attribute(const FaceInternal& face, uint32_t key) {
  // Uses find because operator[] would insert the key and so change the face being examined. A
  // missing key reads as -1.
  const auto found = face.attributes.find(key);
  return found == face.attributes.end() ? -1.0f : found->second;
}

TEST(AttributeVoteTables, VisibilityAndMouthRows) {
  std::vector<int32_t> expected;
  // The order matters too: the first run goes down from 141 to 107. The four runs hold 35 + 27 + 9
  // + 19 = 90 rows.
  for (int32_t i = 141; i >= 107; --i) expected.push_back(i);
  for (int32_t i = 0; i <= 26; ++i) expected.push_back(i);
  for (int32_t i = 36; i <= 44; ++i) expected.push_back(i);
  for (int32_t i = 54; i <= 72; ++i) expected.push_back(i);
  ASSERT_EQ(expected.size(), 90u);
  EXPECT_EQ(std::vector<int32_t>(kAttributeVisibilityIndex.begin(),
                                 kAttributeVisibilityIndex.end()),
            expected);
  EXPECT_EQ(kAttributeMouthIndex.front(), 73);
  EXPECT_EQ(kAttributeMouthIndex.back(), 94);
  // The two tables never share a row, so hidden mouth points count only once.
  const std::set<int32_t> face(kAttributeVisibilityIndex.begin(), kAttributeVisibilityIndex.end());
  // A set of 90 from a table of 90 means no row is listed twice, so no hidden point is counted
  // twice.
  EXPECT_EQ(face.size(), 90u);
  for (const int32_t row : kAttributeMouthIndex) EXPECT_EQ(face.count(row), 0u) << row;
}

TEST(AgeVote, SettlesOnTheMedianOfTheAgesThatAgreeMost) {
  const OptionsInternal options = VotingOptions(3);
  FaceInternal face = CentredFace();
  // Threshold 3 means an age needs three others close to it. After four ages, 30, 33 and 31 have
  // only two partners each, since 50 is too far off. With 29 the group is 29, 30, 31, 33, and the
  // upper of its two middle values is 31.
  const float ages[] = {30.0f, 33.0f, 50.0f, 31.0f, 29.0f};
  for (int k = 0; k < 5; ++k) {
    // Set to 1 each time so that the vote can be seen putting it back to 0 while the age is still
    // open.
    face.attributeState = 1;
    ageVote(face, options, kAgeModel, ages[k]);
    EXPECT_EQ(face.attributeVotes[kAgeModel], k + 1);
    EXPECT_EQ(face.attributeHistory.size(), static_cast<std::size_t>(k + 1));
    if (k < 4) {
      EXPECT_FALSE(face.attributeDone[kAgeModel]) << "after age " << ages[k];
      EXPECT_EQ(Attribute(face, kAttributeAge), 30.0f) << "the first age stays";
      EXPECT_EQ(face.attributeState, 0);
    }
  }
  EXPECT_TRUE(face.attributeDone[kAgeModel]);
  EXPECT_EQ(Attribute(face, kAttributeAge), 31.0f);
  EXPECT_EQ(face.attributeHistory.front().at(kAttributeAge), 29.0f) << "newest first";
}

TEST(AgeVote, EvenCountTakesTheUpperMiddleAndThresholdZeroSettlesAtOnce) {
  {
    const OptionsInternal options = VotingOptions(1);
    FaceInternal face;
    ageVote(face, options, kAgeModel, 30.0f);
    EXPECT_FALSE(face.attributeDone[kAgeModel]) << "one age agrees with no other";
    // Now 30 and 32 have one partner each, which meets threshold 1. Of two sorted values the upper
    // middle is the second, 32.
    ageVote(face, options, kAgeModel, 32.0f);
    EXPECT_TRUE(face.attributeDone[kAgeModel]);
    EXPECT_EQ(Attribute(face, kAttributeAge), 32.0f);
  }
  // A lone age has zero partners, which already meets a threshold of zero or below, so the first
  // result is final.
  for (const int32_t threshold : {0, -3}) {
    const OptionsInternal options = VotingOptions(threshold);
    FaceInternal face;
    ageVote(face, options, kAgeModel, 44.0f);
    EXPECT_TRUE(face.attributeDone[kAgeModel]) << threshold;
    EXPECT_EQ(Attribute(face, kAttributeAge), 44.0f);
  }
}

TEST(AgeVote, SkipsGenderEntriesOfTheSharedHistory) {
  const OptionsInternal options = VotingOptions(2);
  FaceInternal face;
  ageVote(face, options, kAgeModel, 30.0f);
  // Gender votes go into the same history, so an age vote meets entries with no age in them and
  // has to pass over those without reading a value.
  genderVote(face, options, kGenderModelId, 0.9f, 0.1f);
  ageVote(face, options, kAgeModel, 60.0f);
  genderVote(face, options, kGenderModelId, 0.3f, 0.7f);
  EXPECT_FALSE(face.attributeDone[kAgeModel]);
  EXPECT_FALSE(face.attributeDone[kGenderModelId]) << "one above, one not above";
  // With 33 added, 30 has one partner of the two it needs. With 28 it has both, and the middle of
  // 28, 30, 33 is 30; 60 stays out of the group.
  ageVote(face, options, kAgeModel, 33.0f);
  ageVote(face, options, kAgeModel, 28.0f);
  EXPECT_TRUE(face.attributeDone[kAgeModel]);
  EXPECT_EQ(Attribute(face, kAttributeAge), 30.0f);  // K = {28, 33, 30}
  // Gender is still undecided, so the first pair stays published even though 0.3 came later.
  EXPECT_EQ(Attribute(face, kAttributeGender4), 0.9f);
  EXPECT_EQ(face.attributeVotes[kAgeModel], 4);
  EXPECT_EQ(face.attributeVotes[kGenderModelId], 2);
}

TEST(AgeVote, NaNAgeCastsNoVote) {
  for (const bool vote : {false, true}) {
    OptionsInternal options = VotingOptions(1);
    options.attributeVoting = vote;
    FaceInternal face;
    ageVote(face, options, kAgeModel, kNaN);
    // Not even an empty entry may be left behind: a NaN age must neither count as a vote nor mark
    // the id as done, whether voting is on or off.
    EXPECT_TRUE(face.attributes.empty()) << vote;
    EXPECT_TRUE(face.attributeHistory.empty());
    EXPECT_TRUE(face.attributeVotes.empty());
    EXPECT_TRUE(face.attributeDone.empty());
  }
}

TEST(AgeAndGenderVote, WithoutVotingEveryResultReplacesTheLast) {
  struct Case {
    const char* what;
    bool tracking;
    bool voting;
  };
  const std::vector<Case> cases = {
      {"neither", false, false}, {"tracking only", true, false}, {"voting only", false, true}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    OptionsInternal options;
    options.trackingMode = c.tracking;
    options.attributeVoting = c.voting;
    FaceInternal face = CentredFace();
    for (const float age : {30.0f, 70.0f}) ageVote(face, options, kAgeModel, age);
    genderVote(face, options, kGenderModelId, 0.9f, 0.1f);
    genderVote(face, options, kGenderModelId, 0.2f, 0.8f);
    EXPECT_EQ(Attribute(face, kAttributeAge), 70.0f) << c.what;
    EXPECT_EQ(Attribute(face, kAttributeGender4), 0.2f) << c.what;
    EXPECT_EQ(Attribute(face, kAttributeGender3), 0.8f) << c.what;
    // The id is marked done at once, yet the gate below still lets the face through, because that
    // flag matters only while voting is on.
    EXPECT_TRUE(face.attributeDone[kAgeModel] && face.attributeDone[kGenderModelId]);
    EXPECT_TRUE(face.attributeHistory.empty()) << c.what;
    EXPECT_TRUE(face.attributeVotes.empty()) << c.what;
    // A settled id is not consulted without voting.
    EXPECT_TRUE(attributeGate(Frame(), face, options, kAgeModel)) << c.what;
  }
}

TEST(GenderVote, SettlesOnAgreeingDirectionsWithTheLastPair) {
  struct Case {
    const char* what;
    std::vector<std::pair<float, float>> pairs;
    bool settled;
    float key4, key3;
  };
  // With threshold 2, two pairs must point the same way, comparing the first value with the
  // second. Unlike an age, a pair counts itself. An equal pair joins the "not above" side, and a
  // NaN pair joins no side but still enters the history and may be the first published. Until the
  // vote settles the first pair is shown; then the last one replaces it.
  const std::vector<Case> cases = {
      {"both above", {{0.9f, 0.1f}, {0.8f, 0.2f}}, true, 0.8f, 0.2f},
      {"one each way", {{0.9f, 0.1f}, {0.2f, 0.8f}}, false, 0.9f, 0.1f},
      {"equal counts as not above", {{0.5f, 0.5f}, {0.1f, 0.9f}}, true, 0.1f, 0.9f},
      {"NaN counts in neither", {{kNaN, 0.5f}, {0.7f, 0.3f}}, false, kNaN, 0.5f},
      {"NaN then two above", {{0.3f, kNaN}, {0.7f, 0.3f}, {0.6f, 0.4f}}, true, 0.6f, 0.4f},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    const OptionsInternal options = VotingOptions(2);
    FaceInternal face;
    for (const auto& p : c.pairs) {
      face.attributeState = 1;
      genderVote(face, options, kGenderModelId, p.first, p.second);
    }
    EXPECT_EQ(face.attributeDone[kGenderModelId], c.settled) << c.what;
    EXPECT_EQ(face.attributeState, c.settled ? 1 : 0) << c.what;
    const float key4 = Attribute(face, kAttributeGender4);
    const float key3 = Attribute(face, kAttributeGender3);
    // NaN never equals itself, so EXPECT_EQ would fail even on the right result.
    if (std::isnan(c.key4)) {
      EXPECT_TRUE(std::isnan(key4)) << c.what;
    } else {
      EXPECT_EQ(key4, c.key4) << c.what;
    }
    EXPECT_EQ(key3, c.key3) << c.what;
    EXPECT_EQ(face.attributeHistory.size(), c.pairs.size()) << c.what;
  }
}

TEST(AttributeGate, RefusesFacesWithoutTwoColumnLandmarks) {
  // Both dimensions matter: no rows is refused even with two columns, and 142 rows are refused
  // when there are three columns.
  const std::vector<PointMatrix> shapes = {PointMatrix(), PointMatrix(0, 2),
                                           PointMatrix::Zero(142, 3), PointMatrix::Zero(5, 1)};
  ASSERT_FALSE(shapes.empty());
  for (const PointMatrix& landmarks : shapes) {
    lvtest::LogCapture log;
    FaceInternal face = CentredFace();
    face.landmarks = landmarks;
    EXPECT_FALSE(attributeGate(Frame(), face, VotingOptions(2), kAgeModel));
    EXPECT_TRUE(log.Contains("detect failed!")) << landmarks.rows() << "x" << landmarks.cols();
    EXPECT_TRUE(face.attributeVotes.empty()) << "refused before any bookkeeping";
  }
}

TEST(AttributeGate, InsertsTheModelIdOnFirstLookup) {
  FaceInternal face = CentredFace();
  EXPECT_TRUE(attributeGate(Frame(), face, VotingOptions(2), kAgeModel));
  // Looks with count and at, because operator[] would create the very entry this test is meant to
  // find.
  ASSERT_EQ(face.attributeVotes.count(kAgeModel), 1u);
  ASSERT_EQ(face.attributeDone.count(kAgeModel), 1u);
  EXPECT_EQ(face.attributeVotes.at(kAgeModel), 0);
  EXPECT_FALSE(face.attributeDone.at(kAgeModel));

  FaceInternal quiet = CentredFace();
  // Voting is off by default, so the gate leaves both maps untouched.
  OptionsInternal off;
  EXPECT_TRUE(attributeGate(Frame(), quiet, off, kAgeModel));
  EXPECT_TRUE(quiet.attributeVotes.empty() && quiet.attributeDone.empty())
      << "without voting nothing is looked up";
}

TEST(AttributeGate, ClassifiesEveryIntervalUntilSettled) {
  // A threshold of 100 is out of reach for the few votes cast here, so only the interval decides.
  OptionsInternal options = VotingOptions(100);
  options.attributeInterval = 5;
  FaceInternal face = CentredFace();
  std::vector<int> classified;
  for (int count = 0; count <= 12; ++count) {
    face.trackFrameCount = count;
    face.attributeState = 1;
    // The face is due once its frame count reaches votes x interval: 0 x 5 = 0, 1 x 5 = 5, 2 x 5 =
    // 10. The next turn would be 15, past the end of the loop. A vote must follow each accepted
    // frame, or the due count would not move on.
    if (attributeGate(Frame(), face, options, kAgeModel)) {
      classified.push_back(count);
      ageVote(face, options, kAgeModel, 40.0f);
    } else {
      EXPECT_EQ(face.attributeState, 0) << count;
    }
  }
  EXPECT_EQ(classified, (std::vector<int>{0, 5, 10}));

  face.attributeDone[kAgeModel] = true;
  // Frame 1000 is long past the next due frame, so the refusal can only come from the done flag.
  face.trackFrameCount = 1000;
  EXPECT_FALSE(attributeGate(Frame(), face, options, kAgeModel)) << "a settled id";

  // A huge interval must not wrap the product around to a small one.
  options.attributeInterval = 1 << 30;
  FaceInternal late = CentredFace();
  // 8 x 2^30 is 2^33, about 8.6 billion, so frame 2,000,000,000 is not due yet. In 32 bits the
  // product would wrap to 0 and the face would be accepted.
  late.attributeVotes[kAgeModel] = 8;
  late.trackFrameCount = 2000000000;
  EXPECT_FALSE(attributeGate(Frame(), late, options, kAgeModel));
}

// The full gender quality check, case by case against a face that passes.
TEST(GenderQualityCheck, RefusesFacesCutOffSmallTurnedOrHidden) {
  struct Case {
    std::string what;
    void (*change)(FaceInternal&);
    bool passes;
  };
  // The angle cases bracket the limits: yaw passes at 0.65 and fails at 0.75 on either side, while
  // pitch is uneven, passing at 0.6 but failing at -0.44. NaN angles pass. The box must reach a
  // share of the frame between 0.09 and 0.11 in each direction, so 57.6 of 640 pixels is too
  // narrow.
  const std::vector<Case> cases = {
      {"the centred face", [](FaceInternal&) {}, true},
      {"yaw 0.65", [](FaceInternal& f) { f.yaw = 0.65f; }, true},
      {"pitch NaN", [](FaceInternal& f) { f.pitch = kNaN; }, true},
      {"yaw and pitch NaN", [](FaceInternal& f) { f.yaw = f.pitch = kNaN; }, true},
      {"yaw 0.75", [](FaceInternal& f) { f.yaw = 0.75f; }, false},
      {"yaw -0.75", [](FaceInternal& f) { f.yaw = -0.75f; }, false},
      {"pitch 0.6", [](FaceInternal& f) { f.pitch = 0.6f; }, true},
      {"pitch 0.62", [](FaceInternal& f) { f.pitch = 0.62f; }, false},
      {"pitch -0.44", [](FaceInternal& f) { f.pitch = -0.44f; }, false},
      {"box 0.09 of the width", [](FaceInternal& f) { f.box[2] = 0.09f * kWidth; }, false},
      {"box 0.09 of the height", [](FaceInternal& f) { f.box[3] = 0.09f * kHeight; }, false},
      {"box 0.11 of both", [](FaceInternal& f) { f.box[2] = 0.11f * kWidth; f.box[3] = 0.11f * kHeight; },
       true},
      {"second frame", [](FaceInternal& f) { f.trackFrameCount = 2; }, false},
      {"a key point left of the frame", [](FaceInternal& f) { f.landmarks(0, 0) = -1.0f; }, false},
      {"a key point NaN", [](FaceInternal& f) { f.landmarks(83, 1) = kNaN; }, false},
      {"a point that is no key point outside",
       [](FaceInternal& f) { f.landmarks(1, 0) = -50.0f; }, true},
      {"face at the top edge, crop corners above",
       [](FaceInternal& f) {
         // Moves the highest landmark to y = 1. Every point is still inside the frame, so what
         // fails is the crop around the face, whose corners lie above it. The shift is worked out
         // once, before any point moves.
         f.landmarks.col(1).array() -= f.landmarks.col(1).minCoeff() - 1.0f;
       },
       false},
      {"29 hidden face points",
       [](FaceInternal& f) {
         // CentredFace sets no visibility, so the vector has to be given its 142 entries before
         // single ones are written. A value of 0.4 counts as hidden, and 29 such points of the 90
         // are still allowed.
         f.visibility = FloatVector::Ones(142);
         for (int k = 0; k < 29; ++k) f.visibility[kAttributeVisibilityIndex[k]] = 0.4f;
       },
       true},
      {"30 hidden face points",
       [](FaceInternal& f) {
         f.visibility = FloatVector::Ones(142);
         for (int k = 0; k < 30; ++k) f.visibility[kAttributeVisibilityIndex[k]] = 0.4f;
       },
       false},
      {"29 hidden and one NaN",
       [](FaceInternal& f) {
         f.visibility = FloatVector::Ones(142);
         for (int k = 0; k < 29; ++k) f.visibility[kAttributeVisibilityIndex[k]] = 0.0f;
         // Entry 80 is none of the 29 already hidden. A NaN counts as hidden in this table, so the
         // total is 30 and the face is refused.
         f.visibility[kAttributeVisibilityIndex[80]] = kNaN;
       },
       false},
      {"every point off the table hidden",
       [](FaceInternal& f) {
         // Points in neither table are ignored. Six mouth points are shown again, which leaves 16
         // of 22 hidden; that passes, while the next case fails with 17.
         f.visibility = FloatVector::Zero(142);
         for (const int32_t row : kAttributeVisibilityIndex) f.visibility[row] = 1.0f;
         for (int k = 0; k < 6; ++k) f.visibility[kAttributeMouthIndex[k]] = 1.0f;
       },
       true},
      {"17 hidden mouth points",
       [](FaceInternal& f) {
         f.visibility = FloatVector::Ones(142);
         // Seventeen is well below the 30 allowed for the face points, so the mouth has a limit of
         // its own.
         for (int k = 0; k < 17; ++k) f.visibility[kAttributeMouthIndex[k]] = 0.2f;
       },
       false},
      {"22 NaN mouth points",
       [](FaceInternal& f) {
         f.visibility = FloatVector::Ones(142);
         // The mouth treats NaN the other way round from the face points: it does not count as
         // hidden, so even 22 of them pass.
         for (const int32_t row : kAttributeMouthIndex) f.visibility[row] = kNaN;
       },
       true},
      {"130 visibilities all hidden", [](FaceInternal& f) { f.visibility = FloatVector::Zero(130); },
       true},
      {"194 visibilities all hidden", [](FaceInternal& f) { f.visibility = FloatVector::Zero(194); },
       true},
      {"130 landmarks", [](FaceInternal& f) { f.landmarks.conservativeResize(130, 2); }, true},
      {"17 landmarks", [](FaceInternal& f) { f.landmarks.conservativeResize(17, 2); }, false},
  };
  // The last cases vary the sizes. Visibility vectors of 130 or 194 entries are not consulted, so
  // all-hidden ones pass. 130 landmarks still contain the key points, but 17 do not reach row 83,
  // which is one of them.
  ASSERT_FALSE(cases.empty());
  // Voting stays off, so neither votes nor the interval can affect the gate, and its answer must
  // match the direct call.
  OptionsInternal options;
  options.trackingMode = true;
  options.attributeQualityCheck = true;
  for (const Case& c : cases) {
    FaceInternal face = CentredFace();
    c.change(face);
    face.attributeState = 1;
    EXPECT_EQ(genderQualityCheck(Frame(), face, options, kGenderModelId), c.passes) << c.what;
    EXPECT_EQ(face.attributeState, c.passes ? 1 : 0) << c.what;
    // Through the gate of the gender id, and not through that of another id.
    face.attributeState = 1;
    EXPECT_EQ(attributeGate(Frame(), face, options, kGenderModelId), c.passes) << c.what;
    // The same face passes for the age id, however bad it is, because the quality check belongs to
    // the gender id alone.
    EXPECT_TRUE(attributeGate(Frame(), face, options, kAgeModel)) << c.what;
  }
}

TEST(GenderQualityCheck, RunsOnlyInTrackingModeAndKeepsFacesVotedOnInside) {
  FaceInternal cut = CentredFace();
  cut.landmarks(0, 0) = -1.0f;
  cut.yaw = 1.5f;
  OptionsInternal quality;
  quality.attributeQualityCheck = true;
  EXPECT_TRUE(genderQualityCheck(Frame(), cut, quality, kGenderModelId)) << "not tracking";

  // With voting and no quality check, only a face voted on before is held to the frame.
  OptionsInternal options = VotingOptions(5);
  // No gender vote has been cast yet, so even a point outside the frame does no harm.
  EXPECT_TRUE(genderQualityCheck(Frame(), cut, options, kGenderModelId));
  // One vote is enough to bring in the frame test, which the landmark at x = -1 then fails.
  genderVote(cut, options, kGenderModelId, 0.9f, 0.1f);
  cut.attributeState = 1;
  EXPECT_FALSE(genderQualityCheck(Frame(), cut, options, kGenderModelId));
  EXPECT_EQ(cut.attributeState, 0);
  FaceInternal turned = CentredFace();
  turned.yaw = 1.5f;
  // A count of 0 would also fail the full check, so passing shows that neither the angles nor the
  // frame count is looked at here.
  turned.trackFrameCount = 0;
  genderVote(turned, options, kGenderModelId, 0.9f, 0.1f);
  EXPECT_TRUE(genderQualityCheck(Frame(), turned, options, kGenderModelId))
      << "the angles are the full check's";
}

TEST(GenderQualityCheck, EmptyFrameAndNaNLandmarksAreRefusedQuietly) {
  OptionsInternal options = VotingOptions(2);
  options.attributeQualityCheck = true;
  FaceInternal face = CentredFace();
  EXPECT_FALSE(attributeGate(Image(), face, options, kGenderModelId));
  FaceInternal nan = CentredFace();
  // The matrix keeps its 142 x 2 shape, so the gate's shape test accepts it and the refusal comes
  // from the quality check, as the direct call below confirms. Its comparisons must therefore
  // reject NaN positions, although NaN angles pass.
  nan.landmarks.setConstant(kNaN);
  nan.box = {kNaN, kNaN, kNaN, kNaN};
  EXPECT_FALSE(attributeGate(Frame(), nan, options, kGenderModelId));
  EXPECT_FALSE(genderQualityCheck(Frame(), nan, options, kGenderModelId));
}

}  // namespace
}  // namespace LVAI
