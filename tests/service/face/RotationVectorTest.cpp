// Rotation matrices of rotation vectors (and back), and the column-major 4 x 4 product of
// the 3D renderers.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "service/face/EPnPSolver.h"
#include "service/mesh3d/MeshMatrix.h"

namespace {

using ServiceEngine::MultiplyMatrix4x4;
using ServiceEngine::RotationMatrixToVector;
using ServiceEngine::RotationVectorToMatrix;

// As a float this lies just above pi, so its sine is about -8.7e-8 and not zero. Half turns built
// from it carry that small error, and the checks leave room for it.
constexpr float kPi = 3.14159265358979323846f;

struct VectorCase {
  const char* name;
  float vector[3];
  // The single-precision matrix-to-vector direction reads the angle from the trace, whose
  // cosine rounds to 1 below about 3e-4 radians; such vectors come back as zero.
  bool roundTrips = true;
};

// Lengths stay at about kPi or below, because a matrix cannot tell a longer turn from its shorter
// equivalent. A half turn about v has the same matrix as one about -v, so those rows also require
// the positive axis to come back. "tiny" is about 2.3e-4 long; its cosine, 1 - 2.6e-8, rounds to 1
// as a float.
const VectorCase kVectorCases[] = {
    {"zero", {0.0f, 0.0f, 0.0f}},
    {"tiny", {1e-4f, -2e-4f, 5e-5f}, false},
    {"small", {0.01f, 0.02f, -0.03f}},
    {"general", {0.3f, -0.5f, 0.2f}},
    {"large", {-1.2f, 0.9f, 1.7f}},
    {"near half turn", {0.0f, 3.0f, 0.0f}},
    {"half turn about x", {kPi, 0.0f, 0.0f}},
    {"half turn about y", {0.0f, kPi, 0.0f}},
    {"half turn about z", {0.0f, 0.0f, kPi}},
    {"half turn about a diagonal", {0.0f, kPi / std::sqrt(2.0f), kPi / std::sqrt(2.0f)}},
};

// Row-major 3 x 3 times a vector.
void Apply(const float m[9], const double v[3], double out[3]) {
  // The double vector makes each product a double, so the caller measures the rounding of the
  // float matrix rather than of this sum.
  for (int r = 0; r < 3; ++r) out[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
}

TEST(RotationVectorTest, MatrixBackToVectorGivesTheVectorBack) {
  ASSERT_GT(sizeof(kVectorCases) / sizeof(kVectorCases[0]), 0u);
  for (const VectorCase& c : kVectorCases) {
    // Skipped for the way back only; the next test still checks the matrix of such a row.
    if (!c.roundTrips) continue;
    SCOPED_TRACE(c.name);
    float matrix[9];
    RotationVectorToMatrix(c.vector, matrix);
    float back[3];
    RotationMatrixToVector(matrix, back);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], c.vector[i], 1e-5f) << "component " << i;
  }
}

TEST(RotationVectorTest, MatrixTurnsAboutTheAxisByTheAngleInTheRightHandedSense) {
  for (const VectorCase& c : kVectorCases) {
    SCOPED_TRACE(c.name);
    float m[9];
    RotationVectorToMatrix(c.vector, m);
    // Orthonormal with determinant 1.
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) {
        // a, 3 + a and 6 + a walk down column a of the row-major matrix, so this is the product of
        // columns a and b.
        const double dot =
            double(m[a]) * m[b] + double(m[3 + a]) * m[3 + b] + double(m[6 + a]) * m[6 + b];
        EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-6);
      }
    }
    // Orthonormal columns alone would also admit a mirror image, whose determinant is -1.
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    EXPECT_NEAR(det, 1.0, 1e-6);

    const double theta =
        std::sqrt(double(c.vector[0]) * c.vector[0] + double(c.vector[1]) * c.vector[1] +
                  double(c.vector[2]) * c.vector[2]);
    // A zero vector has no axis to divide out below. Its matrix must be the exact identity; i % 4
    // == 0 picks the diagonal entries 0, 4 and 8.
    if (theta == 0.0) {
      for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], (i % 4 == 0) ? 1.0f : 0.0f) << i;
      continue;
    }
    const double k[3] = {c.vector[0] / theta, c.vector[1] / theta, c.vector[2] / theta};
    double turned[3];
    Apply(m, k, turned);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(turned[i], k[i], 1e-6) << "the axis stays";
    // A unit vector across the axis turns by theta towards k x u.
    const double helper[3] = {std::fabs(k[0]) < 0.9 ? 1.0 : 0.0, std::fabs(k[0]) < 0.9 ? 0.0 : 1.0,
                              0.0};
    // u = k x helper. The helper is the x axis unless k lies near it, which keeps the product well
    // away from zero length: with |k[0]| below 0.9 it is at least about 0.43.
    double u[3] = {k[1] * helper[2] - k[2] * helper[1], k[2] * helper[0] - k[0] * helper[2],
                   k[0] * helper[1] - k[1] * helper[0]};
    const double norm = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& x : u) x /= norm;
    // k and u are perpendicular unit vectors, so w = k x u needs no scaling.
    const double w[3] = {k[1] * u[2] - k[2] * u[1], k[2] * u[0] - k[0] * u[2],
                         k[0] * u[1] - k[1] * u[0]};
    Apply(m, u, turned);
    for (int i = 0; i < 3; ++i) {
      // A transposed matrix would pass the checks above but turn u towards -w. Near a half turn
      // the sine vanishes, so the other rows settle the sense.
      EXPECT_NEAR(turned[i], std::cos(theta) * u[i] + std::sin(theta) * w[i], 1e-6);
    }
  }
}

TEST(RotationVectorTest, QuarterTurnAboutZTakesXToY) {
  const float vector[3] = {0.0f, 0.0f, kPi / 2.0f};
  float m[9];
  RotationVectorToMatrix(vector, m);
  // Row-major, so the first column (0, 1, 0) is the image of x. The cosine of the float quarter
  // turn is about -4.4e-8, hence a tolerance instead of equality.
  const float expected[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], expected[i], 1e-7f) << i;
}

// Column-major 4 x 4 times a point (x, y, z, 1).
void Transform(const float m[16], const float p[3], float out[4]) {
  // Row r of column c sits at 4 * c + r; entries 12 to 14 are the translation, added unscaled
  // because w is 1.
  for (int r = 0; r < 4; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
}

TEST(MeshMatrixTest, ProductAppliesTheSecondMatrixFirst) {
  // Column-major: a translates by (1, 2, 3), b scales by (2, 3, 4) and swaps x and y.
  const float a[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  // The first column sends x to 3y and the second sends y to 2x, so p = (0.5, -1, 2) becomes (-2,
  // 1.5, 8) before a shifts it.
  const float b[16] = {0, 3, 0, 0, 2, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
  float ab[16];
  MultiplyMatrix4x4(a, b, ab);
  const float p[3] = {0.5f, -1.0f, 2.0f};
  float viaB[4];
  Transform(b, p, viaB);
  float expected[4];
  Transform(a, viaB, expected);
  float actual[4];
  Transform(ab, p, actual);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(actual[i], expected[i]) << i;
  // (-2 + 1, 1.5 + 2, 8 + 3, 1)
  EXPECT_FLOAT_EQ(actual[0], -1.0f);
  EXPECT_FLOAT_EQ(actual[1], 3.5f);
  EXPECT_FLOAT_EQ(actual[2], 11.0f);

  // The other order scales the translation too: b * a differs.
  float ba[16];
  MultiplyMatrix4x4(b, a, ba);
  EXPECT_FLOAT_EQ(ba[12], 4.0f);  // x of the translation: 2 * t.y
  EXPECT_FLOAT_EQ(ba[13], 3.0f);  // y: 3 * t.x
  EXPECT_FLOAT_EQ(ba[14], 12.0f);
}

TEST(MeshMatrixTest, EachResultColumnIsTheFirstMatrixTimesThatColumnAndMayOverwriteAnInput) {
  float a[16];
  float b[16];
  for (int i = 0; i < 16; ++i) {
    // Small whole numbers keep the sums exact in float. The patterns repeat every 5 and 7 entries,
    // not every 4, so no two columns of a matrix are alike.
    a[i] = static_cast<float>((i * 7) % 5) - 2.0f;
    b[i] = static_cast<float>((i * 3) % 7) - 3.0f;
  }
  float expected[16];
  for (int j = 0; j < 4; ++j) {
    // a times column j of b, column by column of a.
    for (int r = 0; r < 4; ++r) expected[4 * j + r] = 0.0f;
    for (int k = 0; k < 4; ++k) {
      for (int r = 0; r < 4; ++r) expected[4 * j + r] += b[4 * j + k] * a[4 * k + r];
    }
  }
  float result[16];
  MultiplyMatrix4x4(a, b, result);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(result[i], expected[i]) << i;
  float inPlace[16];
  for (int i = 0; i < 16; ++i) inPlace[i] = b[i];
  // A result column needs the whole matching column of the second input, so writing entries
  // straight into it would feed finished values to the later rows.
  MultiplyMatrix4x4(a, inPlace, inPlace);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(inPlace[i], expected[i]) << i;
}

}  // namespace
