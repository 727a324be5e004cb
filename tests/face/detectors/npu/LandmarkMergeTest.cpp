#include "face/detectors/npu/LandmarkMerge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "face/detectors/refine/EyeAlignmentor.h"
#include "face/detectors/refine/MouthNpuDetector.h"
#include "face/detectors/refine/RefinerDetector.h"
#include "face/geometry/LandmarkConversion.h"

namespace {

using LVAI::FaceInternal;
using LVAI::PointMatrix;

// Row r holds (r, 1000 + r), so every row tells where it came from.
PointMatrix Numbered(int rows, float offset = 0.0f) {
  PointMatrix m(rows, 2);
  for (int r = 0; r < rows; ++r) {
    m(r, 0) = static_cast<float>(r) + offset;
    m(r, 1) = 1000.0f + static_cast<float>(r) + offset;
  }
  return m;
}

// Refined points k = (5000 + k, 6000 + k), far from every landmark value.
PointMatrix Refined(int count, float base = 5000.0f) {
  PointMatrix m(count, 2);
  for (int k = 0; k < count; ++k) {
    m(k, 0) = base + static_cast<float>(k);
    m(k, 1) = base + 1000.0f + static_cast<float>(k);
  }
  return m;
}

LVAI::OptionsInternal Deferred(bool on = true) {
  LVAI::OptionsInternal o;
  o.alternateOutputs = on;
  return o;
}

// Rows of `after` that differ from `before`.
std::set<int> ChangedRows(const PointMatrix& before, const PointMatrix& after) {
  std::set<int> rows;
  for (int r = 0; r < before.rows(); ++r)
    if (before(r, 0) != after(r, 0) || before(r, 1) != after(r, 1)) rows.insert(r);
  return rows;
}

TEST(LandmarkMergeTest, WithoutDeferredOutputsTheLandmarksStayWhateverTheSideFieldsHold) {
  LVAI::FaceFeaturesInternal features;
  FaceInternal face;
  face.landmarks = Numbered(142);
  face.pendingLandmarks() = Numbered(130, 0.5f);
  face.mouthRefinePoints() = Refined(28);
  face.eyeRefinePoints0() = Refined(17);
  face.eyeRefinePoints1() = Refined(17, 7000.0f);
  features.faces.push_back(face);
  const PointMatrix before = face.landmarks;
  LVAI::FinishAlignedFaces(features, Deferred(false), false);
  ASSERT_EQ(features.faces.size(), 1u);
  EXPECT_EQ(features.faces[0].landmarks, before);
}

TEST(LandmarkMergeTest, PendingLandmarksReplaceTheLandmarksBeforeTheRefinedPointsGoIn) {
  LVAI::FaceFeaturesInternal features;
  FaceInternal face;
  face.landmarks = Numbered(142);
  face.pendingLandmarks() = Numbered(130, 0.5f);
  face.mouthRefinePoints() = Refined(28);
  face.eyeRefinePoints0() = Refined(17, 7000.0f);
  features.faces.push_back(face);
  LVAI::FinishAlignedFaces(features, Deferred(), false);
  const PointMatrix& out = features.faces[0].landmarks;
  ASSERT_EQ(out.rows(), 130);
  ASSERT_EQ(out.cols(), 2);
  // The 130-point layout: mouth point k on row 86 + k, eye rows where the conversion reads them.
  for (int k = 0; k < 28; ++k) EXPECT_EQ(out(86 + k, 0), 5000.0f + k) << k;
  EXPECT_EQ(out(51, 0), 7000.0f);      // eye point 0 (142 row 18)
  EXPECT_EQ(out(59, 0), 7008.0f);      // eye point 8 (142 row 35)
  EXPECT_EQ(out(114, 0), 7009.0f);     // eye point 9 (142 row 27)
  EXPECT_EQ(out(0, 0), 0.5f);          // a pending row the merges do not touch
}

// Mouth points into both layouts: the rows they land on, and nothing else but the 142
// scheme's lip rows that follow them.
TEST(LandmarkMergeTest, MouthPointsGoToTheLipRowsOfEitherLayout) {
  const auto& mouthRows = LVAI::MouthNpuDetector::MouthRows();
  for (const int rows : {130, 142, 194}) {
    SCOPED_TRACE(rows);
    FaceInternal face;
    face.landmarks = Numbered(rows);
    face.mouthRefinePoints() = Refined(28);
    const PointMatrix before = face.landmarks;
    LVAI::MergeMouthPoints(face);
    const LVAI::RefineLayout layout = LVAI::LandmarkLayout(before);
    std::set<int> written;
    for (int k = 0; k < 28; ++k) {
      const int r = LVAI::LayoutRow(layout, mouthRows[static_cast<std::size_t>(k)]);
      ASSERT_GE(r, 0);
      written.insert(r);
      EXPECT_EQ(face.landmarks(r, 0), 5000.0f + k) << k;
      EXPECT_EQ(face.landmarks(r, 1), 6000.0f + k) << k;
    }
    if (rows == 130) {
      for (int k = 0; k < 28; ++k) EXPECT_EQ(face.landmarks(86 + k, 0), 5000.0f + k);
      EXPECT_EQ(ChangedRows(before, face.landmarks), written);
    } else {
      // Only the lip block moves; the lip fill is the conversion's own.
      for (const int r : ChangedRows(before, face.landmarks)) {
        EXPECT_GE(r, 73);
        EXPECT_LE(r, 106);
      }
      PointMatrix lips = face.landmarks.block(73, 0, 34, 2);
      LVAI::GetLandmarkConversions().FillLipPoints(lips);
      EXPECT_EQ(lips, face.landmarks.block(73, 0, 34, 2));
    }
  }
}

// Each eye into both layouts: exactly its table's rows change (row 26 or 44, the eye
// centre, keeps its value), and the other eye's rows are left alone.
TEST(LandmarkMergeTest, EyePointsGoToTheirEyesRowsOfEitherLayout) {
  struct Case {
    int rows;
    bool first;
    bool second;
  };
  const std::vector<Case> cases = {{142, true, false}, {142, false, true}, {142, true, true},
                                   {130, true, false}, {130, false, true}, {194, true, true}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, eyes " << c.first << c.second);
    FaceInternal face;
    face.landmarks = Numbered(c.rows);
    if (c.first) face.eyeRefinePoints0() = Refined(17);
    if (c.second) face.eyeRefinePoints1() = Refined(17, 7000.0f);
    const PointMatrix before = face.landmarks;
    LVAI::MergeEyePoints(face);
    const LVAI::RefineLayout layout = LVAI::LandmarkLayout(before);
    std::set<int> expected;
    for (int e = 0; e < 2; ++e) {
      if (!(e == 0 ? c.first : c.second)) continue;
      const auto& table = e == 0 ? LVAI::kEyeRows0 : LVAI::kEyeRows1;
      for (int k = 0; k < 17; ++k) {
        const int r = LVAI::LayoutRow(layout, table[static_cast<std::size_t>(k)]);
        expected.insert(r);
        EXPECT_EQ(face.landmarks(r, 0), (e == 0 ? 5000.0f : 7000.0f) + k);
      }
    }
    EXPECT_EQ(ChangedRows(before, face.landmarks), expected);
    if (c.rows == 142 && c.first && !c.second) {
      // Rows 18 to 25 and 27 to 35 change, 26 and 36 on keep their values.
      std::set<int> rows;
      for (int r = 18; r <= 35; ++r)
        if (r != 26) rows.insert(r);
      EXPECT_EQ(expected, rows);
    }
  }
}

// Sets too short for their rows, and landmarks of another row count, are not merged: the
// landmarks keep every value (and no row past their end is written).
TEST(LandmarkMergeTest, ShortSetsAndOtherLayoutsAreNotMerged) {
  struct Case {
    int rows;
    int mouth;
    int eye;
  };
  const std::vector<Case> cases = {{142, 27, 16}, {130, 27, 16}, {100, 28, 17},
                                   {118, 28, 17}, {129, 28, 17}, {0, 28, 17}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.mouth << " and " << c.eye);
    LVAI::FaceFeaturesInternal features;
    FaceInternal face;
    face.landmarks = Numbered(c.rows);
    face.mouthRefinePoints() = Refined(c.mouth);
    face.eyeRefinePoints0() = Refined(c.eye);
    face.eyeRefinePoints1() = Refined(c.eye);
    features.faces.push_back(face);
    LVAI::FinishAlignedFaces(features, Deferred(), false);
    EXPECT_EQ(features.faces[0].landmarks, Numbered(c.rows));
  }
}

// The smoothing against an independent reference in double precision.
TEST(LandmarkMergeTest, VisibilitySmoothingBlendsByTheDecayedChange) {
  const auto weight = [](double m) {
    return 0.57982373 * std::exp(-std::sqrt(std::fabs(m / 6.66666603)));
  };
  struct Case {
    const char* what;
    std::vector<float> v, p, m;
    std::vector<float> expectV, expectM;  // empty expectM: m must stay as it was
  };
  std::vector<Case> cases;
  // First frame: nothing to smooth against.
  cases.push_back({"first frame", {0.2f, 0.9f}, {}, {}, {0.2f, 0.9f}, {}});
  // Identical values and no change yet: the change is all zeros, the values stay.
  cases.push_back({"same values", {0.3f, 0.7f, 1.0f}, {0.3f, 0.7f, 1.0f}, {},
                   {0.3f, 0.7f, 1.0f}, {0.0f, 0.0f, 0.0f}});
  // Another length (the landmark scheme changed): not smoothed, the change kept.
  cases.push_back({"other length", {0.1f, 0.8f}, {0.5f, 0.5f, 0.5f}, {0.2f}, {0.1f, 0.8f}, {}});
  {
    // A change that is new, and one that decays the previous change.
    const std::vector<float> v = {0.9f, 0.1f, 0.5f, 0.0f};
    const std::vector<float> p = {0.1f, 0.9f, 0.5f, 0.02f};
    const std::vector<float> m0 = {0.5f, -0.3f, 0.0f, 0.1f};
    std::vector<float> fresh(v.size()), mFresh(v.size()), decayed(v.size()), mDecayed(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      const double d = static_cast<double>(v[i]) - p[i];
      const double w1 = weight(d);
      fresh[i] = static_cast<float>(w1 * p[i] + (1.0 - w1) * v[i]);
      mFresh[i] = static_cast<float>(d);
      const double md = 0.1 * m0[i] + 0.9 * d;
      const double w2 = weight(md);
      decayed[i] = static_cast<float>(w2 * p[i] + (1.0 - w2) * v[i]);
      mDecayed[i] = static_cast<float>(md);
    }
    cases.push_back({"new change", v, p, {}, fresh, mFresh});
    cases.push_back({"decayed change", v, p, m0, decayed, mDecayed});
  }
  const auto toVector = [](const std::vector<float>& x) {
    LVAI::FloatVector out(static_cast<Eigen::Index>(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i) out[static_cast<Eigen::Index>(i)] = x[i];
    return out;
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaceInternal face;
    face.landmarkVisibility() = toVector(c.v);
    face.prevVisibility() = toVector(c.p);
    face.visibilityMotion() = toVector(c.m);
    LVAI::SmoothVisibility(face);
    const LVAI::FloatVector v = face.landmarkVisibility();
    ASSERT_EQ(v.size(), static_cast<Eigen::Index>(c.expectV.size()));
    for (Eigen::Index i = 0; i < v.size(); ++i)
      EXPECT_NEAR(v[i], c.expectV[static_cast<std::size_t>(i)], 1e-6) << i;
    EXPECT_EQ(face.prevVisibility(), v);
    const LVAI::FloatVector expectM = c.expectM.empty() ? toVector(c.m) : toVector(c.expectM);
    ASSERT_EQ(face.visibilityMotion().size(), expectM.size());
    for (Eigen::Index i = 0; i < expectM.size(); ++i)
      EXPECT_NEAR(face.visibilityMotion()[i], expectM[i], 1e-6) << i;
  }
}

TEST(LandmarkMergeTest, RepeatedSameVisibilityTendsToTheFullWeightAndStays) {
  FaceInternal face;
  LVAI::FloatVector v(3);
  v << 0.2f, 0.5f, 0.8f;
  for (int frame = 0; frame < 4; ++frame) {
    face.landmarkVisibility() = v;
    LVAI::SmoothVisibility(face);
    EXPECT_EQ(face.landmarkVisibility(), v) << frame;
  }
  EXPECT_EQ(face.visibilityMotion(), LVAI::FloatVector::Zero(3));
}

// Smoothing runs only when asked; de-duplication runs in every case, on no faces too.
TEST(LandmarkMergeTest, FinishSmoothsWhenAskedAndRemovesDuplicateFaces) {
  for (const bool smooth : {false, true}) {
    SCOPED_TRACE(smooth);
    LVAI::FaceFeaturesInternal features;
    for (int f = 0; f < 3; ++f) {
      FaceInternal face;
      face.id = f;
      face.confidence = 0.5f + 0.1f * f;
      // Faces 0 and 1 overlap almost whole; face 2 stands apart.
      face.faceBox() = {f == 2 ? 300.0f : 10.0f + f, 10.0f, 50.0f, 50.0f};
      face.landmarkVisibility() = LVAI::FloatVector::Constant(2, 0.9f);
      face.prevVisibility() = LVAI::FloatVector::Constant(2, 0.1f);
      features.faces.push_back(face);
    }
    LVAI::FinishAlignedFaces(features, LVAI::OptionsInternal(), smooth);
    ASSERT_EQ(features.faces.size(), 2u);
    for (const FaceInternal& face : features.faces) {
      if (smooth)
        EXPECT_LT(face.landmarkVisibility()[0], 0.9f);
      else
        EXPECT_EQ(face.landmarkVisibility()[0], 0.9f);
    }
    LVAI::FaceFeaturesInternal none;
    LVAI::FinishAlignedFaces(none, LVAI::OptionsInternal(), smooth);
    EXPECT_TRUE(none.faces.empty());
  }
}

}  // namespace
