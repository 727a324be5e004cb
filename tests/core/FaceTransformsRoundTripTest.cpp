// A face list carried into another frame and back comes out as it went in: through every
// pair of stored orientations, through a resize, and through a similarity warp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "core/FaceTransforms.h"
#include "core/LandmarkSelection.h"

namespace {

using LVAI::Affine6f;
using LVAI::Box4f;
using LVAI::FaceFeaturesInternal;
using LVAI::FaceInternal;
using LVAI::PointMatrix;

// Allowed drift per value after two passes. Floats between 128 and 256 lie about 1.5e-5 apart, so
// a coordinate near 150 has room for roughly six rounding steps. Matrix entries and angles are
// held to the same bound.
constexpr float kTolerancePx = 1e-4f;

// Reproducible points inside [lo, hi).
PointMatrix Scatter(int rows, uint32_t seed, float lo, float hi) {
  PointMatrix points(rows, 2);
  // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same points on each run. Dropping
  // the low 8 bits leaves 24, which a float holds exactly, and dividing by 2^24 gives a fraction
  // below 1.
  uint32_t state = seed * 2654435761u + 1u;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 2; ++c) {
      state = state * 1664525u + 1013904223u;
      points(r, c) = lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
    }
  }
  return points;
}

// Two faces in a 200 x 160 frame, with every field a transform may touch filled: one of 130
// landmarks and one of 194 (face and forehead rows), point sets of mirrored and plain
// layouts, a mouth mask, a face-parsing record and a 3D face.
FaceFeaturesInternal TwoFaces() {
  FaceFeaturesInternal list;
  list.frameWidth = 200.0f;
  list.frameHeight = 160.0f;
  list.faces.resize(2);
  for (int i = 0; i < 2; ++i) {
    FaceInternal& face = list.faces[i];
    face.id = 10 + i;
    face.landmarks = Scatter(i == 0 ? 130 : 194, 1 + i, 8.0f, 150.0f);
    // A warp derives the box anew from the face rows of the landmarks, so the starting box has to
    // be that same bound or the return trip could not restore it.
    face.box = LVAI::pointsBoundingBox(face.landmarks, LVAI::kFacePointCount);
    // With 130 landmarks a warp also rederives this box as the square around the 15 key points,
    // hence the matching start. The face with 194 gets an unrelated box, which must come back
    // unchanged.
    face.keyPointBox =
        i == 0 ? LVAI::squareBoundingBox(LVAI::selectLandmarks(face.landmarks,
                                                               LVAI::kLandmarkIndex15))
               : Box4f{20, 30, 40, 40};
    for (int set = 0; set < LVAI::kPointSetCount; ++set) {
      // Lengths 17 and 52 have a mirror order, so a mirroring permutes their rows; length 5 has
      // none and its rows keep their places.
      const int rows = set == 0 || set == 1 ? 17 : set == LVAI::kForeheadPointSet ? 52 : 5;
      face.pointSets[set] = Scatter(rows, 20 + 11 * i + set, 4.0f, 150.0f);
    }
    // Distinct rising values make a wrong or missing row permutation visible.
    face.visibility = LVAI::FloatVector::LinSpaced(face.landmarks.rows(), 0.0f, 1.0f);
    EXPECT_TRUE(face.mouthMask.create(6, 4, LVCore::PIX_GRAY8, 1));
    face.mouthMaskTransform = {0.5f, -0.25f, 31.0f, 0.125f, 0.75f, 17.0f};
    face.alignedTransform = {1.5f, 0.5f, -3.0f, -0.5f, 1.5f, 44.0f};
    face.faceParsing = std::make_shared<LVAI::FaceParsingRecord>();
    face.faceParsing->images.resize(1);
    face.faceParsing->width = 200;
    face.faceParsing->height = 160;
    face.faceParsing->matrix = {2.0f, 0.25f, 7.0f, -0.25f, 2.0f, 9.0f};
    Eigen::Matrix4f matrix;
    // The comma initialiser fills row by row, while Eigen stores column after column by default:
    // the first four floats in data() are 0.8, 0.1, 0 and 0.05.
    matrix << 0.8f, -0.1f, 0.0f, 0.2f,  //
        0.1f, 0.9f, 0.0f, -0.3f,        //
        0.0f, 0.0f, 1.0f, 0.0f,         //
        0.05f, -0.02f, 0.0f, 1.0f;
    face.face3D->matrix = matrix;
    face.face3D->pitch = 0.2f;
    face.face3D->yaw = -0.4f;
    face.face3D->roll = 0.6f + i;
    face.pitch = -0.1f;
    face.yaw = 0.35f;
    face.roll = 0.3f - i;
  }
  return list;
}

void ExpectMatrixNear(const PointMatrix& a, const PointMatrix& b, const char* what) {
  // A fatal assertion leaves this helper only, and the caller goes on to its next field. Checking
  // the shapes first keeps the loop from indexing outside b.
  ASSERT_EQ(a.rows(), b.rows()) << what;
  ASSERT_EQ(a.cols(), b.cols()) << what;
  for (Eigen::Index r = 0; r < a.rows(); ++r) {
    for (Eigen::Index c = 0; c < a.cols(); ++c) {
      ASSERT_NEAR(a(r, c), b(r, c), kTolerancePx) << what << " row " << r << " col " << c;
    }
  }
}

template <std::size_t N>
void ExpectArrayNear(const std::array<float, N>& a, const std::array<float, N>& b,
                     const char* what) {
  for (std::size_t k = 0; k < N; ++k) EXPECT_NEAR(a[k], b[k], kTolerancePx) << what << " " << k;
}

void ExpectAngleNear(float a, float b, const char* what) {
  // Folding the difference makes angles a full turn apart equal: -3.14159 against 3.14159 differs
  // by -6.28318, which folds to about 0.000005.
  EXPECT_NEAR(LVAI::wrapAngle(a - b), 0.0f, kTolerancePx) << what;
}

void ExpectSameFaces(const FaceFeaturesInternal& back, const FaceFeaturesInternal& start) {
  EXPECT_EQ(back.frameWidth, start.frameWidth);
  EXPECT_EQ(back.frameHeight, start.frameHeight);
  ASSERT_EQ(back.faces.size(), start.faces.size());
  for (std::size_t i = 0; i < start.faces.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "face " << i);
    const FaceInternal& a = back.faces[i];
    const FaceInternal& b = start.faces[i];
    EXPECT_EQ(a.id, b.id);
    ExpectArrayNear(a.box, b.box, "box");
    ExpectArrayNear(a.keyPointBox, b.keyPointBox, "key-point box");
    ExpectMatrixNear(a.landmarks, b.landmarks, "landmarks");
    for (int set = 0; set < LVAI::kPointSetCount; ++set) {
      const std::string what = "point set " + std::to_string(set);
      ExpectMatrixNear(a.pointSets[set], b.pointSets[set], what.c_str());
    }
    // Visibility is permuted, not computed, so exact equality holds even after two passes.
    EXPECT_EQ(a.visibility, b.visibility);
    ExpectArrayNear(a.mouthMaskTransform, b.mouthMaskTransform, "mouth mask transform");
    ExpectArrayNear(a.alignedTransform, b.alignedTransform, "aligned transform");
    ASSERT_NE(a.faceParsing, nullptr);
    ExpectArrayNear(a.faceParsing->matrix, b.faceParsing->matrix, "face-parsing matrix");
    EXPECT_EQ(a.faceParsing->width, b.faceParsing->width);
    EXPECT_EQ(a.faceParsing->height, b.faceParsing->height);
    ASSERT_NE(a.face3D, nullptr);
    for (int k = 0; k < 16; ++k) {
      EXPECT_NEAR(a.face3D->matrix.data()[k], b.face3D->matrix.data()[k], kTolerancePx)
          << "3D matrix " << k;
    }
    ExpectAngleNear(a.face3D->pitch, b.face3D->pitch, "3D pitch");
    ExpectAngleNear(a.face3D->yaw, b.face3D->yaw, "3D yaw");
    ExpectAngleNear(a.face3D->roll, b.face3D->roll, "3D roll");
    ExpectAngleNear(a.pitch, b.pitch, "pitch");
    ExpectAngleNear(a.yaw, b.yaw, "yaw");
    ExpectAngleNear(a.roll, b.roll, "roll");
  }
}

TEST(FaceTransformsRoundTripTest, EveryOrientationAndBackGivesTheFaces) {
  const FaceFeaturesInternal start = TwoFaces();
  const unsigned width = 200, height = 160;
  for (int from = 1; from <= 8; ++from) {
    for (int to = 1; to <= 8; ++to) {
      SCOPED_TRACE(testing::Message() << "from " << from << " to " << to);
      // Relative codes 5 to 8 exchange x and y. The turned frame is then 160 x 200, and the call
      // back must be given that size along with the two codes in reverse.
      const bool swaps = LVAI::relativeOrientation(from, to) > 4;
      FaceFeaturesInternal turned, back;
      LVAI::rotateFaces(start, turned, from, to, width, height);
      EXPECT_EQ(turned.frameWidth, static_cast<float>(swaps ? height : width));
      LVAI::rotateFaces(turned, back, to, from, swaps ? height : width, swaps ? width : height);
      ExpectSameFaces(back, start);
      // One failing pair is enough to read; going on would repeat the same messages for the pairs
      // that follow.
      if (testing::Test::HasFailure()) return;
    }
  }
}

TEST(FaceTransformsRoundTripTest, ResizeAndBackGivesTheFaces) {
  const FaceFeaturesInternal start = TwoFaces();
  // The first size scales both axes by 0.75, the second by 3.2 and 3, the third by 1.665 and
  // 0.60625, so mixing up the axes shows.
  const struct {
    unsigned width;
    unsigned height;
  } sizes[] = {{150, 120}, {640, 480}, {333, 97}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    FaceFeaturesInternal scaled, back;
    LVAI::resizeFaces(start, scaled, 200, 160, size.width, size.height);
    LVAI::resizeFaces(scaled, back, size.width, size.height, 200, 160);
    // A face-parsing record takes the frame size it is scaled into.
    EXPECT_EQ(scaled.faces[0].faceParsing->width, static_cast<int32_t>(size.width));
    ExpectSameFaces(back, start);
  }
}

TEST(FaceTransformsRoundTripTest, SimilarityWarpAndItsInverseGiveTheFaces) {
  const FaceFeaturesInternal start = TwoFaces();
  // The third warp takes a roll across the fold: the second face starts at 0.3 - 1 = -0.7, turns
  // to -3.2, which wraps to about 3.083, and on the way back 5.583 wraps to -0.7.
  const struct {
    double scale;
    double angle;
    double tx;
    double ty;
    unsigned width;
    unsigned height;
  } warps[] = {{1.0, 0.0, 0.0, 0.0, 200, 160},
               {1.25, 0.3, 15.0, -7.0, 240, 220},
               {0.75, -2.5, 180.0, 140.0, 160, 200}};
  for (const auto& w : warps) {
    SCOPED_TRACE(testing::Message() << "scale " << w.scale << " angle " << w.angle);
    const double c = w.scale * std::cos(w.angle), s = w.scale * std::sin(w.angle);
    const float m[6] = {static_cast<float>(c), static_cast<float>(-s), static_cast<float>(w.tx),
                        static_cast<float>(s), static_cast<float>(c), static_cast<float>(w.ty)};
    // The inverse similarity, formed in double precision.
    const double k = 1.0 / (w.scale * w.scale);
    // c and s already contain the scale, so c * c + s * s is the scale squared and k divides it
    // out: scale 1.25 gives k = 0.64. The shift is the transposed rotation part applied to (tx,
    // ty), times -k.
    const double itx = -k * (c * w.tx + s * w.ty), ity = -k * (-s * w.tx + c * w.ty);
    const float inverse[6] = {static_cast<float>(k * c), static_cast<float>(k * s),
                              static_cast<float>(itx),  static_cast<float>(-k * s),
                              static_cast<float>(k * c), static_cast<float>(ity)};
    FaceFeaturesInternal warped, back;
    LVAI::warpFaces(start, warped, 200, 160, w.width, w.height, m);
    EXPECT_EQ(warped.frameWidth, static_cast<float>(w.width));
    LVAI::warpFaces(warped, back, static_cast<int32_t>(w.width), static_cast<int32_t>(w.height),
                    200, 160, inverse);
    ExpectSameFaces(back, start);
  }
}

}  // namespace
