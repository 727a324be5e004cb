/*
 * Runs the 3D face alignment on tiny generated networks and compares its records with values
 * computed independently here. Some networks return fixed outputs, so pose, smoothing, vertices
 * and matrix can be worked out by hand; another returns the mean of each input plane as the
 * translation, which shows what pixels reached the network. The expected matrices come from a
 * double-precision chain that shares only the box-to-crop affine with the code under test. A
 * detector is first given its options and a registry holding network 74 and face model 75, then
 * run on faces whose records carry the smoothing state from one call to the next. The remaining
 * cases cover session assignment, refused models, short outputs, repeated init and copying or
 * storing records.
 */
#include "face/Face3DAlignmentor.h"

#include <gtest/gtest.h>
#include <lv_platform/MnnStandInTest.h>
#include <unistd.h>

#include <eigen3/Eigen/LU>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/FaceListFile.h"
#include "core/LvaiError.h"
#include "face/geometry/BoxTransforms.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/geometry/SimilarityTransform.h"
#include "face/image/ImageOps.h"
#include "face/net/OnnxModels.h"
#include "face/thread/ThreadPool.h"
#include "face/detectors/alignment/AlignmentTestSupport.h"
#include "Face3DTestSupport.h"
#include "support/LogCapture.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kSide = 32;
constexpr int kFrameWidth = 1280;
constexpr int kFrameHeight = 720;

using Pose7 = std::array<float, 7>;
// Order is w, x, y, z of the quaternion, then the translation. The squared length is 0.81 + 0.01 +
// 0.04 + 0.09 = 0.95, so a result computed without normalising would differ.
const Pose7 kPose = {0.9f, 0.1f, -0.2f, 0.3f, 0.05f, -0.02f, -3.0f};  // not of unit length
// The two identity and three expression values have to match the basis widths of the small face
// model; init makes no session when they differ.
const std::vector<float> kIdentity = {0.5f, -1.0f};
const std::vector<float> kExpression = {0.25f, 0.1f, -0.3f};

// A 3D network whose three outputs are fixed values.
std::string ConstantModel(const std::vector<float>& pose, const std::vector<float>& identity,
                          const std::vector<float>& expression, int side = kSide) {
  // Each output gets its values as constants and an empty weight list, so the picture has no
  // influence on the result.
  return lvtest::AlignModel(
      side, {{LVAI::kFace3DIdentity, static_cast<int>(identity.size()), identity, {}},
             {LVAI::kFace3DExpression, static_cast<int>(expression.size()), expression, {}},
             {LVAI::kFace3DPose, static_cast<int>(pose.size()), pose, {}}});
}

std::string GoldenModel() {
  return ConstantModel({kPose.begin(), kPose.end()}, kIdentity, kExpression);
}

// The pose's quaternion is (1, 0, 0, 0) and its translation the crop's means of input
// planes 0, 1 and 2; identity and expression are 0.
std::string ProbeModel() {
  // One row of three plane weights per pose value. Row 4 + c takes plane c alone, which sets
  // entries 12, 16 and 20 of the 21.
  std::vector<float> weights(7 * 3, 0.0f);
  for (int c = 0; c < 3; ++c) weights[static_cast<std::size_t>(4 + c) * 3 + c] = 1.0f;
  // The pose names a single constant, 1 for w; the empty lists leave identity and expression at 0.
  return lvtest::AlignModel(kSide, {{LVAI::kFace3DIdentity, 2, {}, {}},
                                    {LVAI::kFace3DExpression, 3, {}, {}},
                                    {LVAI::kFace3DPose, 7, {1.0f}, weights}});
}

// Low precision is off so that the session's input holds plain floats the tests can read; the case
// on half precision turns it on itself.
LVAI::OptionsInternal Options(int32_t sessions = 1) {
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  options.alignmentSessions = sessions;
  return options;
}

// Opens the protected session list to the tests. The lookup is bounds-checked, so a wrong index
// throws instead of reading past the list.
class InspectedFace3D : public LVAI::Face3DAlignmentor {
 public:
  const LVAI::AlignmentSession& session(std::size_t i) const { return *m_vecSessions.at(i); }
};

// The colour is painted as BGR and converted afterwards, so for YUV formats the frame holds what
// the conversion makes of it, not exactly the given bytes.
LVAI::Image SolidFrame(int format, const std::array<uint8_t, 3>& bgr, int width = kFrameWidth,
                       int height = kFrameHeight) {
  LVAI::Image bgrFrame(width, height, LVAI::BGR, 1);
  // Rows are addressed through the stride, which may be larger than three bytes times the width.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        bgrFrame.plane0[static_cast<int64_t>(y) * bgrFrame.stride0 + 3 * x + c] = bgr[c];
  return format == LVAI::BGR ? bgrFrame
                             : LVAI::cvtColor(bgrFrame, static_cast<LVAI::PixelFormat>(format));
}

// ---- A double-precision chain of the face matrix, written from the camera's definition.

using Matrix4d = Eigen::Matrix4d;

// Takes -1..1 to 0..w and 0..h: for w = 1280, x = -1 gives 0 and x = 1 gives 1280. Depth passes
// through unchanged, which keeps the matrix invertible for FaceMatrixD.
Matrix4d ViewportD(double w, double h) {
  Matrix4d v = Matrix4d::Zero();
  v(0, 0) = w / 2;
  v(1, 1) = h / 2;
  v(0, 3) = w / 2;
  v(1, 3) = h / 2;
  v(2, 2) = v(3, 3) = 1;
  return v;
}

// Everything right of A: W_c K P V M.
Matrix4d CropChainD(const Pose7& pose, int side) {
  double w = pose[0], x = pose[1], y = pose[2], z = pose[3];
  const double n2 = w * w + x * x + y * y + z * z;
  // A zero quaternion skips the division and would otherwise give NaN. With w, x, y and z all 0
  // the terms below reduce to the identity rotation.
  if (n2 > 0) {
    const double l = std::sqrt(n2);
    w /= l, x /= l, y /= l, z /= l;
  }
  Matrix4d m = Matrix4d::Zero();
  // This is the transpose of the usual quaternion matrix: entry (1, 0) has xy - wz where the
  // common form has xy + wz. The angle formulas used by the tests read the same convention, so
  // signs must change together or not at all.
  m(0, 0) = 1 - 2 * (y * y + z * z), m(1, 0) = 2 * (x * y - w * z), m(2, 0) = 2 * (x * z + w * y);
  m(0, 1) = 2 * (x * y + w * z), m(1, 1) = 1 - 2 * (x * x + z * z), m(2, 1) = 2 * (y * z - w * x);
  m(0, 2) = 2 * (x * z - w * y), m(1, 2) = 2 * (y * z + w * x), m(2, 2) = 1 - 2 * (x * x + y * y);
  // The scale covers the 3 x 3 block alone; the translation in the last column stays in full
  // units.
  m.topLeftCorner(3, 3) *= 0.01;
  m(0, 3) = pose[4], m(1, 3) = pose[5], m(2, 3) = pose[6], m(3, 3) = 1;
  Matrix4d view = Matrix4d::Identity();
  // The camera sits at z = 1, so a face at z = -3 is 4 units in front of it.
  view(2, 3) = -1.0;
  // tan(30 degrees) is half of a 60 degree field of view. With near 1 and far 100 depth runs from
  // 0 to 1: z = -1 gives (100 - 100) / 99 = 0, and z = -100 gives (10000 - 100) / 99 / 100 = 1.
  const double f = 100, n = 1, t = std::tan(M_PI / 6);
  Matrix4d p = Matrix4d::Zero();
  p(0, 0) = p(1, 1) = 1 / t;
  p(2, 2) = -f / (f - n);
  p(3, 2) = -1;
  p(2, 3) = -f * n / (f - n);
  // Image rows grow downwards while y points up in the camera's space, hence the flip before the
  // viewport.
  Matrix4d k = Matrix4d::Identity();
  k(1, 1) = -1;
  return ViewportD(side, side) * k * p * view * m;
}

// The offsets go into the fourth column, not the third. There they are multiplied by the
// homogeneous coordinate and survive the perspective division as pixel offsets; the depth column
// stays that of the identity.
Matrix4d CropToFrameD(const std::array<double, 6>& a) {
  Matrix4d m = Matrix4d::Identity();
  m(0, 0) = a[0], m(0, 1) = a[1], m(0, 3) = a[2];
  m(1, 0) = a[3], m(1, 1) = a[4], m(1, 3) = a[5];
  return m;
}

// Read from the right: the pose to crop pixels, crop pixels to frame pixels, and the inverse frame
// viewport back to -1..1. In a 1280 wide frame, pixel 640 ends at 0.
Matrix4d FaceMatrixD(const Pose7& pose, const std::array<double, 6>& a, int side, int width,
                     int height) {
  return ViewportD(width, height).inverse() * CropToFrameD(a) * CropChainD(pose, side);
}

std::array<double, 6> ToDouble(const LVAI::Affine6f& a) {
  return {a[0], a[1], a[2], a[3], a[4], a[5]};
}

void ExpectMatrixNear(const Eigen::Matrix4f& actual, const Matrix4d& expected, double tolerance) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      EXPECT_NEAR(actual(r, c), expected(r, c), tolerance) << "(" << r << ", " << c << ")";
}

// The crop-to-frame map of the own crop of `box`.
std::array<double, 6> OwnCrop(const LVAI::Box4f& box, float roll,
                              const std::array<float, 4>& m = {0.214f, 0.214f, 0.214f, 0.214f}) {
  // BoxToCropAffine maps the frame to the crop, and the face matrix needs the opposite direction.
  // The default margins of 0.214 stand for those of untouched options; a test that sets other
  // margins has to pass them here as well.
  return ToDouble(LVAI::InvertAffine(LVAI::BoxToCropAffine(
      kSide, kSide, box[0], box[1], box[2], box[3], roll, m[0], m[1], m[2], m[3])));
}

// mean + B_id a + B_exp e of the small model, vertex by vertex.
std::vector<double> VerticesD(const std::vector<float>& identity,
                              const std::vector<float>& expression) {
  // Coefficients are indexed by the model's widths without a check, so callers must pass at least
  // kId and kExp values.
  const lvtest::SmallFace3DModel m;
  std::vector<double> flat(static_cast<std::size_t>(m.rows()));
  for (int r = 0; r < m.rows(); ++r) {
    double v = m.mean(r);
    for (int c = 0; c < m.kId; ++c) v += double(m.identity(r, c)) * identity[c];
    for (int c = 0; c < m.kExp; ++c) v += double(m.expression(r, c)) * expression[c];
    flat[static_cast<std::size_t>(r)] = v;
  }
  return flat;
}

// Flat value k is coordinate k % 3 of vertex k / 3, so 12 values need a 3 x 4 matrix. A failed
// ASSERT here leaves this helper but not the test that called it.
void ExpectVertices(const LVAI::Face3DRecord& record, const std::vector<double>& flat) {
  ASSERT_EQ(record.vertices.rows(), 3);
  ASSERT_EQ(static_cast<std::size_t>(record.vertices.cols()) * 3, flat.size());
  for (std::size_t k = 0; k < flat.size(); ++k)
    EXPECT_NEAR(record.vertices.data()[k], flat[k], 1e-5) << k;
}

std::vector<float> PoseVector(const Pose7& pose) { return {pose.begin(), pose.end()}; }

// Supplies a registry with both models init asks for: the network under 74 and the face model
// archive under 75.
class Face3DAlignmentorTest : public lvtest::StandInTest {
 protected:
  static LVAI::ModelRegistry Models(
      const std::string& network,
      const std::string& archive = lvtest::SmallFace3DModel().archive()) {
    return Registry({{74, network}, {75, archive}});
  }
};

// Left, top, width and height in frame pixels. The box lies inside the 1280 x 720 frame.
const LVAI::Box4f kBox = {500.0f, 200.0f, 240.0f, 260.0f};

// Each table entry gets its own network, options and detector, so smoothing state or sessions
// cannot leak between entries. The configure step runs before init and the check after it, with
// the same options passed to both.
TEST_F(Face3DAlignmentorTest, ContractCasesOnAConstantNetwork) {
  struct Case {
    const char* what;
    std::vector<float> pose;  // the network's pose output
    std::function<void(LVAI::OptionsInternal&)> configure;
    std::function<void(InspectedFace3D&, const LVAI::OptionsInternal&)> check;
  };
  const LVAI::Image frame = SolidFrame(LVAI::BGR, {40, 90, 160});
  const auto none = [](LVAI::OptionsInternal&) {};
  const auto reuse = [](LVAI::OptionsInternal& o) { o.reuseWarpAffine = true; };
  // This affine is unlike the one made from kBox, so the resulting matrix tells which of the two
  // crops was used.
  const LVAI::Affine6f kept = {3.0f, 0.5f, 400.0f, -0.5f, 3.0f, 150.0f};
  // The pose's own angle about z, in the precision the alignment uses.
  const double poseRoll = [] {
    const double l = std::sqrt(0.81 + 0.01 + 0.04 + 0.09);
    const double w = 0.9 / l, x = 0.1 / l, y = -0.2 / l, z = 0.3 / l;
    return std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z));
  }();
  const Case cases[] = {
      {"a NaN roll crops upright, a roll turns the crop", PoseVector(kPose), none,
       [&](InspectedFace3D& d, const LVAI::OptionsInternal& o) {
         // NaN marks a face without a known roll. The crop is then made with angle 0, and the
         // reported roll is the pose's own; with 0.3 the crop's turn is added to it.
         for (const float roll : {kNaN, 0.3f}) {
           SCOPED_TRACE(roll);
           LVAI::FaceInternal face = lvtest::BoxFace(kBox, roll);
           d.detectFace(frame, face, o);
           const float upright = std::isnan(roll) ? 0.0f : roll;
           ExpectMatrixNear(face.face3D->matrix,
                            FaceMatrixD(kPose, OwnCrop(kBox, upright), kSide, kFrameWidth,
                                        kFrameHeight),
                            1e-5);
           EXPECT_NEAR(face.face3D->roll, poseRoll + upright, 1e-5);
         }
       }},
      {"a kept crop of S x S is taken as it is with its affine", PoseVector(kPose), reuse,
       [&](InspectedFace3D& d, const LVAI::OptionsInternal& o) {
         lvtest::LogCapture log;
         LVAI::FaceInternal face = lvtest::BoxFace(kBox, 0.0f);
         face.keptCrop() = SolidFrame(LVAI::BGR, {1, 2, 3}, kSide, kSide);
         face.keptCropInverse() = kept;
         d.detectFace(frame, face, o);
         // The same pointer means the working image refers to the kept crop's pixels; no resized
         // or copied image was made.
         EXPECT_EQ(d.session(0).workingImage.plane0, face.keptCrop().plane0);
         ExpectMatrixNear(face.face3D->matrix,
                          FaceMatrixD(kPose, ToDouble(kept), kSide, kFrameWidth, kFrameHeight),
                          1e-5);
         EXPECT_FALSE(log.Contains("unmatch"));
       }},
      {"a kept crop of another size is resized about pixel centres", PoseVector(kPose), reuse,
       [&](InspectedFace3D& d, const LVAI::OptionsInternal& o) {
         lvtest::LogCapture log;
         LVAI::FaceInternal face = lvtest::BoxFace(kBox, 0.0f);
         // Twice the network's width and 1.5 times its height, so a mix-up of the two axes would
         // show in the matrix.
         face.keptCrop() = SolidFrame(LVAI::BGR, {1, 2, 3}, 64, 48);
         face.keptCropInverse() = kept;
         d.detectFace(frame, face, o);
         EXPECT_TRUE(log.Contains("reuse warp affine is unmatch."));
         EXPECT_EQ(d.session(0).workingImage.width, kSide);
         EXPECT_EQ(d.session(0).workingImage.height, kSide);
         // x_kept = (x + 0.5) 64 / S - 0.5, y_kept = (y + 0.5) 48 / S - 0.5, then the affine.
         const double sx = 64.0 / kSide, sy = 48.0 / kSide;
         // Here sx = 2, sy = 1.5, ox = 0.5 and oy = 0.25. The x offset becomes 3 * 0.5 + 0.5 *
         // 0.25 + 400 = 401.625 and the y offset -0.5 * 0.5 + 3 * 0.25 + 150 = 150.5. Scaling from
         // pixel corners would leave them at 400 and 150.
         const double ox = 0.5 * sx - 0.5, oy = 0.5 * sy - 0.5;
         const std::array<double, 6> a = {kept[0] * sx, kept[1] * sy,
                                          kept[0] * ox + kept[1] * oy + kept[2],
                                          kept[3] * sx, kept[4] * sy,
                                          kept[3] * ox + kept[4] * oy + kept[5]};
         ExpectMatrixNear(face.face3D->matrix,
                          FaceMatrixD(kPose, a, kSide, kFrameWidth, kFrameHeight), 1e-5);
       }},
      {"reuse without a kept crop, and a kept crop without reuse, make the own crop",
       PoseVector(kPose), none,
       [&](InspectedFace3D& d, const LVAI::OptionsInternal& o) {
         // Reuse needs both the option and a crop image. The first face has the option and an
         // affine but no image, the second has image and affine but not the option; both must give
         // the matrix of the box's own crop.
         const Matrix4d own =
             FaceMatrixD(kPose, OwnCrop(kBox, 0.0f), kSide, kFrameWidth, kFrameHeight);
         LVAI::OptionsInternal reusing = o;
         reusing.reuseWarpAffine = true;
         LVAI::FaceInternal face = lvtest::BoxFace(kBox, 0.0f);
         face.keptCropInverse() = kept;
         d.detectFace(frame, face, reusing);
         ExpectMatrixNear(face.face3D->matrix, own, 1e-5);
         LVAI::FaceInternal other = lvtest::BoxFace(kBox, 0.0f);
         other.keptCrop() = SolidFrame(LVAI::BGR, {1, 2, 3}, kSide, kSide);
         other.keptCropInverse() = kept;
         d.detectFace(frame, other, o);
         ExpectMatrixNear(other.face3D->matrix, own, 1e-5);
       }},
      {"a first frame takes the outputs as they are", PoseVector(kPose), none,
       [&](InspectedFace3D& d, const LVAI::OptionsInternal& o) {
         LVAI::FaceInternal face = lvtest::BoxFace(kBox, 0.0f);
         d.detectFace(frame, face, o);
         const LVAI::Face3DRecord& r = *face.face3D;
         // Exact comparison is possible because nothing is blended without an earlier pose. The
         // velocity stays empty, since it is a difference between two frames.
         EXPECT_EQ(r.smoothedPose, PoseVector(kPose));
         EXPECT_TRUE(r.poseVelocity.empty());
         EXPECT_EQ(r.identityCoefficients, kIdentity);
         EXPECT_EQ(r.expressionCoefficients, kExpression);
         ExpectVertices(r, VerticesD(kIdentity, kExpression));
       }},
      {"a second frame with the same pose: velocity 0 and the output kept", PoseVector(kPose),
       none,
       [&](InspectedFace3D& d, const LVAI::OptionsInternal& o) {
         LVAI::FaceInternal face = lvtest::BoxFace(kBox, 0.0f);
         d.detectFace(frame, face, o);
         // The record inside the same face is the memory between frames. The difference is 0, and
         // blending two equal values returns that value up to rounding, hence the float
         // comparison.
         d.detectFace(frame, face, o);
         const LVAI::Face3DRecord& r = *face.face3D;
         EXPECT_EQ(r.poseVelocity, std::vector<float>(7, 0.0f));
         ASSERT_EQ(r.smoothedPose.size(), 7u);
         for (int j = 0; j < 7; ++j) EXPECT_FLOAT_EQ(r.smoothedPose[j], kPose[j]) << j;
         for (int j = 0; j < 2; ++j) EXPECT_FLOAT_EQ(r.identityCoefficients[j], kIdentity[j]);
       }},
      {"a moved pose is held back by weights that fade with the speed", PoseVector(kPose), none,
       [&](InspectedFace3D& d, const LVAI::OptionsInternal& o) {
         // Without a stored velocity the difference itself becomes the velocity; with one, a tenth
         // of the old velocity is mixed with nine tenths of the difference.
         for (const bool withVelocity : {false, true}) {
           SCOPED_TRACE(withVelocity);
           LVAI::FaceInternal face = lvtest::BoxFace(kBox, 0.0f);
           LVAI::Face3DRecord& r = *face.face3D;
           std::vector<double> old(7), velocity(7, 0.0);
           // Offsets alternate in sign and grow with j, so each component has its own speed: the
           // old pose starts at 0.9 + 0.3 = 1.2 and 0.1 - 0.6 = -0.5.
           for (int j = 0; j < 7; ++j) old[j] = kPose[j] + 0.3 * (j % 2 ? -1 : 1) * (j + 1);
           r.smoothedPose.assign(old.begin(), old.end());
           if (withVelocity) {
             for (int j = 0; j < 7; ++j) velocity[j] = 0.5 - 0.2 * j;
             r.poseVelocity.assign(velocity.begin(), velocity.end());
           }
           // The identity has the right length and gets smoothed. Expression coefficients are not
           // smoothed, so the old 9 must vanish.
           r.identityCoefficients = {1.0f, 2.0f};
           r.expressionCoefficients = {9.0f};
           d.detectFace(frame, face, o);
           ASSERT_EQ(r.poseVelocity.size(), 7u);
           ASSERT_EQ(r.smoothedPose.size(), 7u);
           for (int j = 0; j < 7; ++j) {
             // The old value goes through float because that is how the record stores it. For j =
             // 0 without velocity: d = v = 0.9 - 1.2 = -0.3, the weight is 0.315 *
             // exp(-sqrt(0.045)) = 0.255 and the result 0.255 * 1.2 + 0.745 * 0.9 = 0.976. With
             // velocity 0.5, v is 0.05 - 0.27 = -0.22. A faster change lowers the weight of the
             // old pose.
             const double dj = kPose[j] - double(float(old[j]));
             const double vj = withVelocity ? 0.1 * velocity[j] + 0.9 * dj : dj;
             const double wj = 0.31518334 * std::exp(-std::sqrt(std::fabs(0.15000002 * vj)));
             EXPECT_NEAR(r.poseVelocity[j], vj, 1e-6) << j;
             EXPECT_NEAR(r.smoothedPose[j], wj * float(old[j]) + (1 - wj) * kPose[j], 2e-6) << j;
           }
           // Identity keeps three quarters of the old value: 0.75 + 0.125 = 0.875, and below 1.5 -
           // 0.25 = 1.25.
           EXPECT_FLOAT_EQ(r.identityCoefficients[0], 0.75f * 1.0f + 0.25f * 0.5f);
           EXPECT_FLOAT_EQ(r.identityCoefficients[1], 0.75f * 2.0f + 0.25f * -1.0f);
           EXPECT_EQ(r.expressionCoefficients, kExpression);
           // The vertices take this frame's outputs, not the smoothed identity.
           ExpectVertices(r, VerticesD(kIdentity, kExpression));
           // The angles and the matrix follow the smoothed pose.
           Pose7 smoothed;
           std::copy(r.smoothedPose.begin(), r.smoothedPose.end(), smoothed.begin());
           ExpectMatrixNear(r.matrix, FaceMatrixD(smoothed, OwnCrop(kBox, 0.0f), kSide,
                                                  kFrameWidth, kFrameHeight), 1e-5);
         }
       }},
      {"identity coefficients of another length are replaced", PoseVector(kPose), none,
       [&](InspectedFace3D& d, const LVAI::OptionsInternal& o) {
         LVAI::FaceInternal face = lvtest::BoxFace(kBox, 0.0f);
         // Three stored values cannot be blended with two new ones, so the new ones are taken
         // whole.
         face.face3D->identityCoefficients = {7.0f, 7.0f, 7.0f};
         d.detectFace(frame, face, o);
         EXPECT_EQ(face.face3D->identityCoefficients, kIdentity);
       }},
      {"an all-zero quaternion: no rotation but the crop's, 0.01 on M's diagonal",
       {0, 0, 0, 0, 0.1f, 0.2f, -2.0f}, none,
       [&](InspectedFace3D& d, const LVAI::OptionsInternal& o) {
         LVAI::FaceInternal face = lvtest::BoxFace(kBox, 0.3f);
         d.detectFace(frame, face, o);
         const LVAI::Face3DRecord& r = *face.face3D;
         // Pitch and yaw come from the quaternion alone and are exactly 0; the roll is the crop's
         // 0.3 with nothing added.
         EXPECT_EQ(r.pitch, 0.0f);
         EXPECT_EQ(r.yaw, 0.0f);
         EXPECT_NEAR(r.roll, 0.3f, 1e-6f);
         // M = (W_f^-1 A W_c K P V)^-1 F.
         const Pose7 unit = {1, 0, 0, 0, 0, 0, 0};
         // The chain for a unit pose still contains the 0.01 scale of its own M. Multiplying by
         // the inverse of that scale removes it, which leaves the factors to the left of M.
         const Matrix4d left = ViewportD(kFrameWidth, kFrameHeight).inverse() *
                               CropToFrameD(OwnCrop(kBox, 0.3f)) * CropChainD(unit, kSide) *
                               [] {
                                 Matrix4d m = Matrix4d::Identity();
                                 m.topLeftCorner(3, 3) *= 0.01;
                                 return m;
                               }().inverse();
         // Solving for M lets the test compare it with the scale and translation directly, without
         // the projection around it.
         const Matrix4d m = left.inverse() * r.matrix.cast<double>();
         Matrix4d expected = Matrix4d::Identity();
         expected.topLeftCorner(3, 3) *= 0.01;
         expected(0, 3) = 0.1, expected(1, 3) = 0.2, expected(2, 3) = -2.0;
         for (int c = 0; c < 4; ++c)
           for (int k = 0; k < 4; ++k) EXPECT_NEAR(m(k, c), expected(k, c), 1e-5) << k << c;
       }},
      {"one session: slot 8 with index 2 runs on session 0", PoseVector(kPose), none,
       [&](InspectedFace3D& d, const LVAI::OptionsInternal& o) {
         ASSERT_EQ(d.sessionCount(), 1u);
         LVAI::FaceInternal face = lvtest::BoxFace(kBox, 0.0f);
         // Index 2 is above the one session made, yet this entry still aligns the face. The pose
         // output of session 0 shows where it ran. detectFaceOnWorker differs: there an index past
         // the sessions does nothing.
         d.detectFaceInSession(frame, face, o, 2);
         EXPECT_EQ(face.face3D->smoothedPose, PoseVector(kPose));
         EXPECT_EQ(d.session(0).poseOutput.count, 7);
         EXPECT_EQ(d.name(), "");
       }},
      {"a face without a 3D record is skipped, the others aligned", PoseVector(kPose), none,
       [&](InspectedFace3D& d, const LVAI::OptionsInternal& o) {
         // Asking for two sessions while the detector has one changes which path detect may take,
         // and the result must be the same.
         for (const int32_t sessions : {1, 2}) {
           LVAI::OptionsInternal options = o;
           options.alignmentSessions = sessions;
           LVAI::FaceFeaturesInternal features;
           features.faces.push_back(lvtest::BoxFace(kBox, 0.0f));
           features.faces.push_back(lvtest::BoxFace(kBox, 0.0f));
           features.faces[0].face3D.reset();
           d.detect(frame, features, options);
           EXPECT_EQ(features.faces[0].face3D, nullptr);
           EXPECT_EQ(features.faces[1].face3D->smoothedPose, PoseVector(kPose));
           // The entries for a single face must also return quietly when the record pointer is
           // null.
           d.detectFace(frame, features.faces[0], options);
           d.detectFaceOnWorker(frame, features.faces[0], options, 0);
         }
       }},
      {"faces without a usable box keep their record", PoseVector(kPose), none,
       [&](InspectedFace3D& d, const LVAI::OptionsInternal& o) {
         // A NaN coordinate, a zero width, a negative height and an infinite width. Each one
         // leaves no usable crop, so the record must keep its initial empty vectors and zero
         // matrix.
         const LVAI::Box4f boxes[] = {{kNaN, 10, 100, 100},
                                      {10, 10, 0, 100},
                                      {10, 10, 100, -5},
                                      {10, 10, std::numeric_limits<float>::infinity(), 100}};
         for (const LVAI::Box4f& box : boxes) {
           LVAI::FaceInternal face = lvtest::BoxFace(box, 0.0f);
           d.detectFace(frame, face, o);
           EXPECT_TRUE(face.face3D->smoothedPose.empty());
           EXPECT_EQ(face.face3D->vertices.cols(), 0);
           EXPECT_EQ(face.face3D->matrix, Eigen::Matrix4f::Zero());
         }
         LVAI::FaceInternal face = lvtest::BoxFace(kBox, 0.0f);
         // The box is good here and the frame is empty; the record must stay untouched in the same
         // way.
         d.detectFace(LVAI::Image(), face, o);
         EXPECT_TRUE(face.face3D->smoothedPose.empty());
       }},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LVAI::ModelRegistry registry = Models(ConstantModel(c.pose, kIdentity, kExpression));
    LVAI::OptionsInternal options = Options();
    c.configure(options);
    InspectedFace3D detector;
    ASSERT_EQ(detector.init(options, registry), 0);
    ASSERT_EQ(detector.inputSize(), kSide);
    ASSERT_EQ(detector.sessionCount(), 1u);
    c.check(detector, options);
  }
}

// Calls the static functions directly, without a network, so that larger rotations and other crop
// sizes than 32 can be tried.
TEST_F(Face3DAlignmentorTest, FaceMatrixAndAnglesMatchADoublePrecisionChain) {
  struct Case {
    Pose7 pose;
    LVAI::Affine6f cropToFrame;
    int side;
  };
  // The quaternions include an exact unit one and one of squared length 5. The affines range from
  // the identity to one with a clear turn, such as 4 and 1.5.
  const Case cases[] = {
      {{0.9f, 0.1f, -0.2f, 0.3f, 0.05f, -0.02f, -3.0f},
       {2.5f, -0.4f, 600.0f, 0.4f, 2.5f, 300.0f}, 192},
      {{1, 0, 0, 0, 0, 0, -2.0f}, {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}, 192},
      {{0.2f, -0.7f, 0.1f, 0.6f, -0.3f, 0.25f, -5.0f},
       {4.0f, 1.5f, 100.0f, -1.5f, 4.0f, 500.0f}, 128},
      {{2.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.5f}, {0.8f, 0.0f, 900.0f, 0.0f, 0.8f, 20.0f}, 64},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    const Eigen::Matrix4f f = LVAI::Face3DAlignmentor::FaceMatrix(
        c.pose.data(), c.cropToFrame, c.side, kFrameWidth, kFrameHeight);
    ExpectMatrixNear(f, FaceMatrixD(c.pose, ToDouble(c.cropToFrame), c.side, kFrameWidth,
                                    kFrameHeight), 1e-5);
    // These entries are in crop pixels, not in the -1..1 range of the full matrix, so the
    // tolerance is ten times wider.
    ExpectMatrixNear(LVAI::Face3DAlignmentor::CropProjection(c.pose.data(), c.side),
                     CropChainD(c.pose, c.side), 1e-4);

    // There is no guard against length 0, so a zero quaternion must not be added to the cases
    // above.
    double w = c.pose[0], x = c.pose[1], y = c.pose[2], z = c.pose[3];
    const double l = std::sqrt(w * w + x * x + y * y + z * z);
    w /= l, x /= l, y /= l, z /= l;
    const std::array<float, 3> angles =
        LVAI::Face3DAlignmentor::EulerAngles(c.pose.data(), c.cropToFrame);
    // The crop's turn enters the third angle alone, because the crop is rotated in the image
    // plane. For the first case it adds atan2(0.4, 2.5) = 0.159. Clamping keeps the
    // double-precision asin within its domain.
    EXPECT_NEAR(angles[0], std::atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y)), 1e-5);
    EXPECT_NEAR(angles[1], std::asin(std::clamp(2 * (w * y - x * z), -1.0, 1.0)), 1e-5);
    EXPECT_NEAR(angles[2],
                std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z)) +
                    std::atan2(double(c.cropToFrame[3]), double(c.cropToFrame[4])),
                1e-5);
  }
  // At the pole, rounding carries 2(wy - xz) just past 1: the angle about y is pi/2, not NaN.
  const float a = 0.10014500468969345f;
  // With w = y and the rest 0, 2(wy - xz) is 1 after normalising. The arcsine is steep there: a
  // rounding error of 1e-7 moves the angle by about 4e-4, which is why the tolerance is 1e-3.
  const Pose7 pole = {a, 0, a, 0, 0, 0, -1};
  const std::array<float, 3> angles =
      LVAI::Face3DAlignmentor::EulerAngles(pole.data(), {1, 0, 0, 0, 1, 0});
  EXPECT_NEAR(angles[1], M_PI / 2, 1e-3);
}

// The probe network puts the plane means into the translation, so entries 4, 5 and 6 of the pose
// are the mean blue, green and red of the crop divided by 255.
TEST_F(Face3DAlignmentorTest, ProbeSeesTheCropAsBgrOver255OnEveryPath) {
  const LVAI::ModelRegistry registry = Models(ProbeModel());
  // Left half (10, 120, 250), right half (200, 30, 90), as B, G, R.
  LVAI::Image bgr = SolidFrame(LVAI::BGR, {10, 120, 250});
  for (int y = 0; y < bgr.height; ++y)
    for (int x = bgr.width / 2; x < bgr.width; ++x) {
      uint8_t* p = bgr.plane0 + static_cast<int64_t>(y) * bgr.stride0 + 3 * x;
      p[0] = 200, p[1] = 30, p[2] = 90;
    }
  // The boxes end at x = 350 and begin at x = 850, far from the colour edge at 640, so each crop
  // sees one colour in spite of its margins and the roll of 0.1.
  const LVAI::Box4f left = {150, 260, 200, 200};
  const LVAI::Box4f right = {850, 200, 200, 200};
  // Each call uses a new face, because a second call on the same face would return a smoothed
  // pose, not the plain means. The -1 values lie outside the possible 0..1, so a face that was not
  // aligned fails the comparison.
  const auto means = [&](const LVAI::Image& frame, const LVAI::Box4f& box,
                         const LVAI::OptionsInternal& options, InspectedFace3D& detector) {
    LVAI::FaceInternal face = lvtest::BoxFace(box, 0.1f);
    detector.detectFace(frame, face, options);
    const std::vector<float>& p = face.face3D->smoothedPose;
    return p.size() == 7 ? std::array<float, 3>{p[4], p[5], p[6]}
                         : std::array<float, 3>{-1, -1, -1};
  };

  LVAI::OptionsInternal options = Options();
  InspectedFace3D detector;
  ASSERT_EQ(detector.init(options, registry), 0);
  ASSERT_FALSE(detector.session(0).halfPrecisionInput);
  for (const int format : {LVAI::BGR, LVAI::RGBA, LVAI::NV21, LVAI::NV12}) {
    SCOPED_TRACE(format);
    const LVAI::Image frame =
        format == LVAI::BGR ? bgr : LVAI::cvtColor(bgr, static_cast<LVAI::PixelFormat>(format));
    // YUV frames hold the colours as their conversion back gives them (the left one is
    // out of gamut), up to the warp's rounding.
    const bool yuv = format == LVAI::NV21 || format == LVAI::NV12;
    // The reference is read after the same conversion back to BGR, so the loss in the YUV format
    // is not counted as an error of the alignment.
    const LVAI::Image back = yuv ? LVAI::cvtColor(frame, LVAI::BGR) : bgr;
    const float tolerance = yuv ? 1.0f / 255 : 1e-5f;
    const std::array<float, 3> l = means(frame, left, options, detector);
    const std::array<float, 3> r = means(frame, right, options, detector);
    for (int c = 0; c < 3; ++c) {
      // Row 300 with column 250 is inside the left half and column 950 inside the right one; any
      // pixel of the same half would serve.
      EXPECT_NEAR(l[c], back.plane0[300 * back.stride0 + 3 * 250 + c] / 255.0f, tolerance) << c;
      EXPECT_NEAR(r[c], back.plane0[300 * back.stride0 + 3 * 950 + c] / 255.0f, tolerance) << c;
    }
    // Fixed numbers pin the plane order: 10 is the blue and 250 the red of the left half.
    if (!yuv) {
      EXPECT_NEAR(l[0], 10 / 255.0f, tolerance);
      EXPECT_NEAR(l[2], 250 / 255.0f, tolerance);
      EXPECT_NEAR(r[1], 30 / 255.0f, tolerance);
    }
  }

  // The NV21 path against the BGR path on the same picture: luma ramps under a fixed tint.
  LVAI::Image ramp(kFrameWidth, kFrameHeight, LVAI::BGR, 1);
  for (int y = 0; y < ramp.height; ++y)
    for (int x = 0; x < ramp.width; ++x) {
      uint8_t* p = ramp.plane0 + static_cast<int64_t>(y) * ramp.stride0 + 3 * x;
      // x + 2y reaches 2717, so v runs from 40 to 189. With the largest tint of 50 it ends at 239,
      // and no channel is clipped.
      const int v = 40 + (x + 2 * y) * 150 / (kFrameWidth + 2 * kFrameHeight);
      p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v + 20),
      p[2] = static_cast<uint8_t>(v + 50);
    }
  const LVAI::Image nv21 = LVAI::cvtColor(ramp, LVAI::NV21);
  // Both paths start from the NV21 data, so they share its chroma loss and differ just in where
  // the conversion to BGR happens.
  const LVAI::Image asBgr = LVAI::cvtColor(nv21, LVAI::BGR);
  const std::array<float, 3> fromBgr = means(asBgr, kBox, options, detector);
  const std::array<float, 3> fromNv21 = means(nv21, kBox, options, detector);
  for (int c = 0; c < 3; ++c) {
    // Guards the comparison below, which would also pass if both paths returned zeros or the -1
    // markers.
    EXPECT_GT(fromBgr[c], 0.1f) << c;
    EXPECT_NEAR(fromNv21[c], fromBgr[c], 1e-3f) << c;
  }

  // Half-precision packed input: within 1e-3 of the float path.
  lv_platform::SetMnnHalfPrecisionArithmetic(true);
  LVAI::OptionsInternal low = Options();
  low.lowPrecision = true;
  InspectedFace3D half;
  ASSERT_EQ(half.init(low, registry), 0);
  ASSERT_TRUE(half.session(0).halfPrecisionInput);
  const std::array<float, 3> fromHalf = means(nv21, kBox, low, half);
  // The tolerance is relative, because half precision keeps 11 significant bits: rounding costs up
  // to about 5e-4 of the value.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(fromHalf[c], fromNv21[c], 1e-3f * fromNv21[c]) << c;

  // Kept crops go the same ways: converted to BGR planes, or written straight in.
  LVAI::OptionsInternal reuse = Options();
  reuse.reuseWarpAffine = true;
  for (const int format : {LVAI::BGR, LVAI::RGBA, LVAI::NV21}) {
    SCOPED_TRACE(format);
    LVAI::FaceInternal face = lvtest::BoxFace(kBox, 0.0f);
    face.keptCrop() = SolidFrame(format, {30, 120, 200}, kSide, kSide);
    face.keptCropInverse() = {4, 0, 100, 0, 4, 100};
    // The frame is black, so the colours can come from the kept crop alone.
    detector.detectFace(SolidFrame(format, {0, 0, 0}), face, reuse);
    const std::vector<float>& p = face.face3D->smoothedPose;
    ASSERT_EQ(p.size(), 7u);
    const LVAI::Image back = LVAI::cvtColor(face.keptCrop(), LVAI::BGR);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(p[4 + c], back.plane0[5 * back.stride0 + 3 * 5 + c] / 255.0f, 1e-5f) << c;
    if (format != LVAI::NV21) {
      EXPECT_NEAR(p[4], 30 / 255.0f, 1e-5f);
    }
  }
}

TEST_F(Face3DAlignmentorTest, SessionsTakeFacesInTurn) {
  const LVAI::ModelRegistry registry = Models(ProbeModel());
  // Five faces on five grey levels, 20 apart.
  LVAI::Image frame(kFrameWidth, kFrameHeight, LVAI::BGR, 1);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < 3 * frame.width; ++x)
      frame.plane0[static_cast<int64_t>(y) * frame.stride0 + x] =
          static_cast<uint8_t>(40 + 20 * ((x / 3) / 256));
  const auto level = [](std::size_t i) { return (40.0f + 20.0f * i) / 255.0f; };
  LVAI::FaceFeaturesInternal start;
  for (int i = 0; i < 5; ++i)
    start.faces.push_back(lvtest::BoxFace({256.0f * i + 78, 300, 100, 100}));

  LVAI::ThreadPool pool;
  ASSERT_EQ(pool.resize(4, "face3d"), 4);
  struct Run {
    LVAI::ThreadPool* pool;
    int32_t detectSessions;  // 5 is above the three made
  };
  // With and without a pool, and with as many sessions requested as made or more. In all four runs
  // the faces must be spread over the three sessions in the same way.
  for (const Run& run : {Run{nullptr, 3}, Run{&pool, 3}, Run{&pool, 5}, Run{nullptr, 5}}) {
    SCOPED_TRACE(run.detectSessions);
    SCOPED_TRACE(run.pool != nullptr);
    InspectedFace3D detector;
    ASSERT_EQ(detector.init(Options(3), registry), 0);
    ASSERT_EQ(detector.sessionCount(), 3u);
    LVAI::OptionsInternal options = Options(run.detectSessions);
    options.threadPool = run.pool;
    LVAI::FaceFeaturesInternal features = start;
    detector.detect(frame, features, options);
    for (std::size_t i = 0; i < 5; ++i) {
      const std::vector<float>& p = features.faces[i].face3D->smoothedPose;
      ASSERT_EQ(p.size(), 7u) << i;
      // The level identifies the face, so a result written to the wrong face would be off by 20 /
      // 255 or more.
      EXPECT_NEAR(p[4], level(i), 1e-5f) << i;
    }
    // Faces 0, 1, 2, 0, 1: each session's output is of the last face it took.
    const std::size_t last[3] = {3, 4, 2};
    for (std::size_t c = 0; c < 3; ++c) {
      const LVAI::Tensor& out = detector.session(c).poseOutput;
      ASSERT_EQ(out.count, 7) << c;
      EXPECT_NEAR(out.data[4], level(last[c]), 1e-5f) << c;
    }
  }
}

// Separates three outcomes: an absent model gives -1, models that do not fit give 0 with no
// sessions, and an unreadable face model throws.
TEST_F(Face3DAlignmentorTest, InitFailuresLeaveNoSession) {
  const std::string golden = GoldenModel();
  const std::string archive = lvtest::SmallFace3DModel().archive();
  // Missing models: both lines, -1.
  for (const int32_t present : {74, 75}) {
    SCOPED_TRACE(present);
    lvtest::LogCapture log;
    LVAI::Face3DAlignmentor detector;
    const std::string& bytes = present == 74 ? golden : archive;
    EXPECT_EQ(detector.init(Options(), Registry({{present, bytes}})), -1);
    const std::vector<std::string> texts = log.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("init:", 0), 0u) << texts[0];
    EXPECT_NE(texts[0].find(" can't not find model 74"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find(" null error"), std::string::npos) << texts[1];
    EXPECT_EQ(detector.sessionCount(), 0u);
    EXPECT_EQ(detector.net(), nullptr);
  }

  // Networks and models that cannot work together: init 0, no session, "error" logged unless
  // the network simply has no such input.
  lvtest::SmallFace3DModel wide;
  wide.kId = 3;
  lvtest::Face3DArchive uneven;  // 13 rows: not whole vertices
  // Tables are written in the order identity basis, expression basis, mean and three index tables,
  // here empty. All three float tables agree on 13 rows, so the row count not being a multiple of
  // 3 is the one thing wrong.
  uneven.floats(13, 2, std::vector<float>(26, 0.1f)).floats(13, 3, std::vector<float>(39, 0.1f));
  uneven.floats(13, 1, std::vector<float>(13, 0.1f));
  uneven.shorts(0, 0, {}).shorts(0, 0, {}).shorts(0, 0, {});
  lvtest::Face3DArchive shortBasis;  // the expression basis has 9 rows for a mean of 12
  shortBasis.floats(12, 2, std::vector<float>(24, 0.1f)).floats(9, 3, std::vector<float>(27, 0.1f));
  shortBasis.floats(12, 1, std::vector<float>(12, 0.1f));
  shortBasis.shorts(0, 0, {}).shorts(0, 0, {}).shorts(0, 0, {});
  lvtest::OnnxGraph flat;  // a 32 x 24 input
  // The shape is batch, planes, height, width. Network input names are decimal numbers in text
  // form.
  flat.inputs.push_back({"3597708705", {1, 3, 32, 24}});
  flat.nodes.push_back({"GlobalAveragePool", {"3597708705"}, {"pool"}, {}});
  flat.initializers.push_back({"w", {7, 3, 1, 1}, std::vector<float>(21, 0.0f)});
  flat.nodes.push_back({"Conv", {"pool", "w"}, {"4210155766"}, {{"kernel_shape", {1, 1}}}});
  flat.outputs.push_back({"4210155766", {1, 7, 1, 1}});
  struct Refused {
    const char* what;
    std::string network;
    std::string model;
    bool logged;
  };
  // Sizes are compared during init, before any face is run, so later steps can index bases and
  // outputs by the model's widths. The 48 zero bytes read without an exception and are refused for
  // their empty tables.
  const Refused refused[] = {
      {"identity of 2 for a model of 3", golden, wide.archive(), true},
      {"expression of 2 for a model of 3", ConstantModel(PoseVector(kPose), kIdentity, {1, 2}),
       archive, true},
      {"a pose of 6 values", ConstantModel({1, 0, 0, 0, 0, 0}, kIdentity, kExpression), archive,
       true},
      {"a mean of 13 values", golden, uneven.bytes(), true},
      {"a basis shorter than the mean", golden, shortBasis.bytes(), true},
      {"an all-empty model", golden, std::string(48, '\0'), true},
      {"a non-square input", lvtest::OnnxModelBytes(flat), archive, true},
      {"no input of the name", lvtest::TwoOutputModel(), archive, false},
  };
  ASSERT_GT(std::size(refused), 0u);
  const LVAI::Image frame = SolidFrame(LVAI::BGR, {1, 2, 3});
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    lvtest::LogCapture log;
    LVAI::Face3DAlignmentor detector;
    EXPECT_EQ(detector.init(Options(2), Models(r.network, r.model)), 0);
    // Compared with the flag in both directions, so the entry without a matching input also fails
    // if it logs an error.
    EXPECT_EQ(log.Contains(" error"), r.logged);
    EXPECT_EQ(detector.sessionCount(), 0u);
    EXPECT_EQ(detector.sessionRecordCount(), 0u);
    // Every detection entry then does nothing.
    LVAI::FaceFeaturesInternal features;
    features.faces.push_back(lvtest::BoxFace(kBox));
    // Callers get 0 from init in these cases and may go on to detect, so each entry has to cope
    // with an empty session list.
    detector.detect(frame, features, Options(2));
    detector.detectFace(frame, features.faces[0], Options());
    detector.detectFaceOnWorker(frame, features.faces[0], Options(), 0);
    EXPECT_TRUE(features.faces[0].face3D->smoothedPose.empty());
  }

  // No session could be made.
  {
    lvtest::LogCapture log;
    // The failure switch acts on the whole process. It is turned off before the checks, and the
    // check in between does not leave the test, so later sessions can be made.
    lv_platform::FailMnnSessionCreation(1);
    LVAI::Face3DAlignmentor detector;
    EXPECT_EQ(detector.init(Options(), Models(golden)), 0);
    lv_platform::FailMnnSessionCreation(0);
    EXPECT_TRUE(log.Contains(" error"));
    EXPECT_EQ(detector.sessionCount(), 0u);
  }
  // No session asked for.
  {
    LVAI::Face3DAlignmentor detector;
    EXPECT_EQ(detector.init(Options(0), Models(golden)), 0);
    EXPECT_EQ(detector.sessionCount(), 0u);
    EXPECT_EQ(detector.sessionRecordCount(), 0u);
    // The input size is known although no session exists, so the network itself was read.
    EXPECT_EQ(detector.inputSize(), kSide);
  }
  // A face model that cannot be read leaves init with its exception.
  {
    LVAI::Face3DAlignmentor detector;
    // Of the 30 bytes 8 have been consumed before the first table's data, which leaves 22 of the
    // 96 it needs.
    const std::string cut = archive.substr(0, 30);
    try {
      detector.init(Options(), Models(golden, cut));
      ADD_FAILURE() << "no exception";
    } catch (const LVAI::Exception& e) {
      EXPECT_EQ(std::string(e.what()), "Failed to read 96 bytes from input stream! Read 22");
    }
    const std::string path = testing::TempDir() + "lv_face3d_gone_" + std::to_string(::getpid());
    { std::ofstream(path) << "x"; }
    LVAI::ModelRegistry registry = Registry({{74, golden}});
    // The file still exists when its path is registered and is removed before init. Registering
    // therefore succeeds, and the open inside init is what fails.
    ASSERT_EQ(registry.appendFilePath(75, path.c_str(), path.size()), 0);
    std::remove(path.c_str());
    LVAI::Face3DAlignmentor other;
    try {
      other.init(Options(), registry);
      ADD_FAILURE() << "no exception";
    } catch (const LVAI::Exception& e) {
      EXPECT_EQ(std::string(e.what()), "Error opening given file: " + path);
    }
  }
}

// A network whose graph states `stated` values for one output but computes `computed`.
std::string MisstatedModel(uint32_t id, int stated, int computed) {
  // The stated length goes only into the graph's output shape, the computed one into the weights
  // and biases. Init can then accept the network by its shape while a run delivers fewer values.
  lvtest::OnnxGraph g;
  const std::string input = "3597708705";
  g.inputs.push_back({input, {1, 3, kSide, kSide}});
  g.nodes.push_back({"GlobalAveragePool", {input}, {"pool"}, {}});
  // The usual lengths match the small face model, so the output chosen by id is the single one
  // that disagrees.
  const std::pair<uint32_t, int> outputs[] = {{LVAI::kFace3DIdentity, 2},
                                              {LVAI::kFace3DExpression, 3},
                                              {LVAI::kFace3DPose, 7}};
  for (const auto& o : outputs) {
    const std::string name = std::to_string(o.first);
    const int count = o.first == id ? computed : o.second;
    std::vector<float> bias(static_cast<std::size_t>(count), 0.5f);
    // Zero weights leave the bias, so each computed value is 0.5 whatever the picture.
    g.initializers.push_back({name + "_w", {count, 3, 1, 1},
                              std::vector<float>(static_cast<std::size_t>(count) * 3, 0.0f)});
    g.initializers.push_back({name + "_b", {count}, bias});
    g.nodes.push_back({"Conv", {"pool", name + "_w", name + "_b"}, {name},
                       {{"kernel_shape", {1, 1}}}});
    g.outputs.push_back({name, {1, o.first == id ? stated : o.second, 1, 1}});
  }
  return lvtest::OnnxModelBytes(g);
}

// One short output holds back the whole record, including the parts whose outputs were complete. A
// partial update would mix two frames in the smoothing state.
TEST_F(Face3DAlignmentorTest, OutputsShorterThanTheModelLeaveTheRecordAsItWas) {
  const LVAI::Image frame = SolidFrame(LVAI::BGR, {1, 2, 3});
  struct Case {
    const char* what;
    uint32_t id;
    int computed;
  };
  const Case cases[] = {
      {"one identity value of two", LVAI::kFace3DIdentity, 1},
      {"two expression values of three", LVAI::kFace3DExpression, 2},
      {"a pose of six values", LVAI::kFace3DPose, 6},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The stated length is the one the face model needs; otherwise init would make no session and
    // the run would never be reached.
    const int stated = c.id == LVAI::kFace3DIdentity ? 2 : c.id == LVAI::kFace3DPose ? 7 : 3;
    InspectedFace3D detector;
    ASSERT_EQ(detector.init(Options(), Models(MisstatedModel(c.id, stated, c.computed))), 0);
    ASSERT_EQ(detector.sessionCount(), 1u);
    LVAI::FaceInternal face = lvtest::BoxFace(kBox, 0.0f);
    LVAI::Face3DRecord& r = *face.face3D;
    // Recognisable old values are set first, since an untouched record and a cleared one would
    // look alike if it started empty.
    r.smoothedPose = {1, 0, 0, 0, 1, 2, 3};
    r.identityCoefficients = {4, 5};
    r.pitch = 0.25f;
    const LVAI::Face3DRecord before = r;
    detector.detectFace(frame, face, Options());
    EXPECT_EQ(r.smoothedPose, before.smoothedPose);
    EXPECT_EQ(r.identityCoefficients, before.identityCoefficients);
    EXPECT_TRUE(r.expressionCoefficients.empty());
    EXPECT_TRUE(r.poseVelocity.empty());
    EXPECT_EQ(r.pitch, 0.25f);
    EXPECT_EQ(r.matrix, before.matrix);
    EXPECT_EQ(r.vertices.cols(), 0);
    // The network did run: the short output is there.
    const LVAI::AlignmentSession& s = detector.session(0);
    const LVAI::Tensor& shortOutput = c.id == LVAI::kFace3DIdentity     ? s.identityOutput
                                      : c.id == LVAI::kFace3DExpression ? s.expressionOutput
                                                                        : s.poseOutput;
    EXPECT_EQ(shortOutput.count, c.computed);
  }
}

// At half scale every crop pixel centre falls between two columns (or rows) of stripes of 0
// and 200, so every sample is 100; sampled at pixel corners the crop would be all 0 or 200.
TEST_F(Face3DAlignmentorTest, TheCropSamplesPixelCentres) {
  const LVAI::ModelRegistry registry = Models(ProbeModel());
  LVAI::OptionsInternal options = Options();
  // Set before init, because each session takes its margins from the options at that point.
  // Without margins the 64-pixel box maps to 32 pixels at exactly half scale.
  options.cropMargins = {0, 0, 0, 0};
  // A 64-pixel box whose centre is on a pixel corner, into the 32-pixel crop.
  const LVAI::Box4f box = {100, 120, 64, 64};
  for (const bool columns : {true, false}) {
    LVAI::Image stripes(640, 480, LVAI::BGR, 1);
    for (int y = 0; y < stripes.height; ++y)
      for (int x = 0; x < stripes.width; ++x)
        for (int c = 0; c < 3; ++c)
          stripes.plane0[static_cast<int64_t>(y) * stripes.stride0 + 3 * x + c] =
              (columns ? x : y) % 2 == 0 ? 0 : 200;
    for (const int format : {LVAI::BGR, LVAI::NV21}) {
      SCOPED_TRACE(columns);
      SCOPED_TRACE(format);
      InspectedFace3D detector;
      ASSERT_EQ(detector.init(options, registry), 0);
      const LVAI::Image frame =
          format == LVAI::BGR ? stripes : LVAI::cvtColor(stripes, LVAI::NV21);
      LVAI::FaceInternal face = lvtest::BoxFace(box, 0.0f);
      detector.detectFace(frame, face, options);
      // Counting the pixels that miss by more than 2 gives one failure for the whole crop.
      int off = 0;
      if (format == LVAI::BGR) {
        // For BGR the check reads the network's input, which is scaled to 0..1, hence the factor
        // 255. For NV21 it reads the first plane of the working crop, the luma, with one byte per
        // pixel.
        const LVAI::Tensor& input = detector.session(0).input;
        ASSERT_EQ(input.count, 3 * kSide * kSide);
        for (int k = 0; k < input.count; ++k) off += std::fabs(input.data[k] * 255 - 100) > 2;
      } else {
        const LVAI::Image& crop = detector.session(0).workingImage;
        ASSERT_EQ(crop.width, kSide);
        for (int y = 0; y < kSide; ++y)
          for (int x = 0; x < kSide; ++x)
            off += std::abs(crop.plane0[static_cast<int64_t>(y) * crop.stride0 + x] - 100) > 2;
      }
      EXPECT_EQ(off, 0);
    }
  }
}

TEST_F(Face3DAlignmentorTest, ASecondInitKeepsNetworkAndModelAndRebuildsTheSessions) {
  InspectedFace3D detector;
  // Values before any init: model 0, input size -1 and no sessions.
  EXPECT_EQ(detector.modelId(), 0u);
  EXPECT_EQ(detector.inputSize(), -1);
  EXPECT_EQ(detector.sessionCount(), 0u);
  ASSERT_EQ(detector.init(Options(1), Models(GoldenModel())), 0);
  EXPECT_EQ(detector.modelId(), 74u);
  EXPECT_EQ(detector.sessionCount(), 1u);
  EXPECT_EQ(detector.session(0).modelId, 74);
  EXPECT_EQ(detector.session(0).inputSize, kSide);
  // Sessions point into the detector for the face model and the reference landmarks, so they must
  // not be used after it is gone.
  EXPECT_EQ(detector.session(0).faceModel, detector.faceModel());
  EXPECT_EQ(detector.session(0).referenceLandmarks, &detector.referenceLandmarks());
  // The mean face 0.05 lower, fitted into S x S with margins of 0.3.
  LVAI::PointMatrix mean = LVAI::MeanFace142();
  // Column 1 is y. The shift has to come before the fit, because the fit depends on the extent of
  // the points it is given.
  mean.col(1).array() += 0.05f;
  EXPECT_EQ(detector.referenceLandmarks(),
            LVAI::PointsToCrop(mean, kSide, kSide, 0.3f, 0.3f, 0.3f, 0.3f));
  const LVAI::Net* net = detector.net();
  const LVAI::Face3DModel* model = detector.faceModel();
  // A copy, not a reference: the second init could otherwise change both sides of the comparison.
  const LVAI::PointMatrix reference = detector.referenceLandmarks();

  // The second init reads no registry: an empty one does.
  LVAI::OptionsInternal options = Options(3);
  // Four different margins reveal any swapped sides. They reach the sessions but not the reference
  // landmarks, which must stay equal to the earlier copy.
  options.cropMargins = {0.1f, 0.2f, 0.3f, 0.4f};
  ASSERT_EQ(detector.init(options, LVAI::ModelRegistry()), 0);
  EXPECT_EQ(detector.net(), net);
  EXPECT_EQ(detector.faceModel(), model);
  EXPECT_EQ(detector.referenceLandmarks(), reference);
  EXPECT_EQ(detector.sessionCount(), 3u);
  EXPECT_EQ(detector.sessionRecordCount(), 3u);
  EXPECT_EQ(detector.session(2).cropMargins, options.cropMargins);
  const LVAI::Image frame = SolidFrame(LVAI::BGR, {1, 2, 3});
  // Each of the three rebuilt sessions is run once on a new face, to show that it works with the
  // kept network and model and with the new margins.
  for (int32_t s = 0; s < 3; ++s) {
    LVAI::FaceInternal face = lvtest::BoxFace(kBox, 0.0f);
    detector.detectFaceOnWorker(frame, face, options, s);
    EXPECT_EQ(face.face3D->smoothedPose, PoseVector(kPose)) << s;
    ExpectMatrixNear(face.face3D->matrix,
                     FaceMatrixD(kPose, OwnCrop(kBox, 0.0f, options.cropMargins), kSide,
                                 kFrameWidth, kFrameHeight),
                     1e-5);
  }
  // An index past the sessions does nothing.
  LVAI::FaceInternal face = lvtest::BoxFace(kBox, 0.0f);
  // Index 3 is the first one past the three sessions; -1 covers the other end.
  detector.detectFaceOnWorker(frame, face, options, 3);
  detector.detectFaceOnWorker(frame, face, options, -1);
  EXPECT_TRUE(face.face3D->smoothedPose.empty());
}

// Copies in memory must continue the smoothing where the original list stands, while a list read
// from a file starts afresh.
TEST_F(Face3DAlignmentorTest, RecordCopiesCarryTheSmoothingStateAndFilesDoNot) {
  LVAI::FaceFeaturesInternal list;
  list.faces.push_back(lvtest::BoxFace(kBox));
  LVAI::Face3DRecord& r = *list.faces[0].face3D;
  r.identityCoefficients = {1, 2};
  r.expressionCoefficients = {3};
  r.smoothedPose = {1, 0, 0, 0, 4, 5, 6};
  r.poseVelocity = {7, 7, 7, 7, 7, 7, 7};
  LVAI::FaceFeaturesInternal copy = LVAI::cloneFaceList(list);
  // The clone owns its record. If both lists shared one, aligning either would change the
  // smoothing of the other, which the write to the copy below would reveal.
  ASSERT_NE(copy.faces[0].face3D, list.faces[0].face3D);
  EXPECT_EQ(copy.faces[0].face3D->smoothedPose, r.smoothedPose);
  EXPECT_EQ(copy.faces[0].face3D->poseVelocity, r.poseVelocity);
  EXPECT_EQ(copy.faces[0].face3D->identityCoefficients, r.identityCoefficients);
  EXPECT_EQ(copy.faces[0].face3D->expressionCoefficients, r.expressionCoefficients);
  copy.faces[0].face3D->smoothedPose[4] = -1;
  EXPECT_EQ(r.smoothedPose[4], 4.0f);

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(LVAI::WriteFaceList(&list, file), 0);
  // Reading starts at the current position, which is the end of the data after writing.
  std::rewind(file);
  LVAI::FaceFeaturesInternal read;
  ASSERT_EQ(LVAI::ReadFaceList(&read, file), 0);
  std::fclose(file);
  ASSERT_EQ(read.faces.size(), 1u);
  // The record itself comes back, so the face can still be aligned. Its empty smoothing state
  // makes the next detection behave as on a first frame.
  ASSERT_NE(read.faces[0].face3D, nullptr);
  EXPECT_TRUE(read.faces[0].face3D->smoothedPose.empty());
  EXPECT_TRUE(read.faces[0].face3D->poseVelocity.empty());
  EXPECT_TRUE(read.faces[0].face3D->identityCoefficients.empty());
  EXPECT_TRUE(read.faces[0].face3D->expressionCoefficients.empty());
}

}  // namespace
