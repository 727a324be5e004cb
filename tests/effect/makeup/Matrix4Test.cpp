// The effect layer's matrix and quaternion against independent references: inverses of
// affine and general matrices, the singular rule, transforms put in front, the transposed
// upload copy and the quaternion of three angles.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effect/makeup/Matrix4.h"
#include "support/LogCapture.h"

namespace {

using EffectEngine::Matrix4;
using EffectEngine::Quaternion;

Matrix4 FromRows(const float (&rows)[4][4]) {
  Matrix4 m;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) m.m_aData[r][c] = rows[r][c];
  }
  return m;
}

void ExpectMatrixNear(const Matrix4& actual, const Matrix4& expected, float tolerance) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(actual.m_aData[r][c], expected.m_aData[r][c], tolerance) << r << "," << c;
    }
  }
}

// M * (x, y, z, 1).
std::vector<float> Apply(const Matrix4& m, float x, float y, float z) {
  std::vector<float> out(4);
  for (int r = 0; r < 4; ++r) {
    out[r] = m.m_aData[r][0] * x + m.m_aData[r][1] * y + m.m_aData[r][2] * z + m.m_aData[r][3];
  }
  return out;
}

TEST(Matrix4Test, InverseTimesMatrixIsTheIdentity) {
  const float cases[][4][4] = {
      // Affine: rotation, scale and translation.
      {{0.36f, 0.48f, -0.8f, 12.0f}, {-0.8f, 0.6f, 0.0f, -3.0f}, {0.48f, 0.64f, 0.6f, 100.0f},
       {0, 0, 0, 1}},
      {{2.0f, 0.3f, 0.0f, 1.0f}, {0.0f, 0.5f, 0.1f, 2.0f}, {0.2f, 0.0f, 4.0f, 3.0f}, {0, 0, 0, 1}},
      // General: a projection and a full matrix.
      {{2.0f, 0, 0, 0}, {0, 4.0f, 0, 0}, {0, 0, -1.00125f, -2.00125f}, {0, 0, -1.0f, 0}},
      {{1, 2, 0, 1}, {0, 1, 3, 0}, {2, 0, 1, 1}, {1, 1, 0, 2}},
  };
  ASSERT_GT(sizeof(cases), 0u);
  for (const auto& rows : cases) {
    SCOPED_TRACE(rows[0][0]);
    const Matrix4 m = FromRows(rows);
    Matrix4 inverse = m;
    inverse.Inverse();
    ExpectMatrixNear(inverse * m, Matrix4(), 1e-5f);
    ExpectMatrixNear(m * inverse, Matrix4(), 1e-5f);
  }
}

TEST(Matrix4Test, ADeterminantAtTheLimitGivesTheIdentity) {
  const float cases[][4][4] = {
      {{0.01f, 0, 0, 0}, {0, 0.01f, 0, 0}, {0, 0, 0.01f, 0}, {0, 0, 0, 1}},    // affine, 1e-6
      {{0.1f, 0, 0, 0}, {0, 0.1f, 0, 0}, {0, 0, 0.1f, 0}, {0, 0, 0, 0.001f}},  // general, 1e-6
      {{1, 2, 3, 0}, {2, 4, 6, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}},                // general, 0
  };
  ASSERT_GT(sizeof(cases), 0u);
  for (const auto& rows : cases) {
    SCOPED_TRACE(rows[3][3]);
    Matrix4 m = FromRows(rows);
    m.Inverse();
    ExpectMatrixNear(m, Matrix4(), 0.0f);
  }
  // A singular affine matrix keeps undoing its translation.
  Matrix4 shifted = FromRows({{0, 0, 0, 4}, {0, 0, 0, 5}, {0, 0, 0, 6}, {0, 0, 0, 1}});
  shifted.Inverse();
  EXPECT_EQ(Apply(shifted, 4, 5, 6), (std::vector<float>{0, 0, 0, 1}));
}

TEST(Matrix4Test, RotateMapsXToYAndGoesInFrontOfAnEarlierTranslation) {
  Matrix4 rotation;
  rotation.Rotate(90.0f, 0, 0, 1);
  const std::vector<float> x = Apply(rotation, 1, 0, 0);
  EXPECT_NEAR(x[0], 0.0f, 1e-6f);
  EXPECT_NEAR(x[1], 1.0f, 1e-6f);
  EXPECT_NEAR(x[2], 0.0f, 1e-6f);

  // Translate, then rotate: the translated origin is rotated too.
  Matrix4 m;
  m.Translate(5, 0, 0);
  m.Rotate(90.0f, 0, 0, 1);
  const std::vector<float> origin = Apply(m, 0, 0, 0);
  EXPECT_NEAR(origin[0], 0.0f, 1e-5f);
  EXPECT_NEAR(origin[1], 5.0f, 1e-5f);

  // The axis is used as given: (0, 0, 2) scales z by 4 and keeps the quarter turn in x, y.
  Matrix4 long_axis;
  long_axis.Rotate(90.0f, 0, 0, 2);
  EXPECT_NEAR(long_axis.m_aData[2][2], 4.0f, 1e-6f);
  EXPECT_NEAR(long_axis.m_aData[1][0], 2.0f, 1e-6f);
}

TEST(Matrix4Test, TranslateAndScaleGoInFront) {
  Matrix4 m;
  m.Scale(2, 3, 4);
  m.Translate(1, -1, 10);
  EXPECT_EQ(Apply(m, 1, 1, 1), (std::vector<float>{3, 2, 14, 1}));
  // A translation in front of a projection-like last row adds that row's multiples.
  Matrix4 p = FromRows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 0}});
  p.Translate(2, 0, 0);
  EXPECT_EQ(p.m_aData[0][2], -2.0f);
  Matrix4 s;
  s.Translate(1, 2, 3);
  s.Scale(2, 2, 2);
  EXPECT_EQ(Apply(s, 0, 0, 0), (std::vector<float>{2, 4, 6, 1}));
}

TEST(Matrix4Test, TransposeAndTheUploadCopyAreColumnMajor) {
  Matrix4 m;
  m.Translate(7, 8, 9);
  const float* upload = m.TransposedCopy();
  EXPECT_EQ(upload[12], 7.0f);
  EXPECT_EQ(upload[13], 8.0f);
  EXPECT_EQ(upload[14], 9.0f);
  EXPECT_EQ(upload[3], 0.0f);
  EXPECT_EQ(m.m_aData[0][3], 7.0f);  // the matrix itself is untouched
  m.Transpose();
  EXPECT_EQ(m.m_aData[3][0], 7.0f);
  EXPECT_EQ(m.m_aData[0][3], 0.0f);
}

// Rx, Ry, Rz written out independently of the quaternion.
Matrix4 AxisRotation(int axis, float a) {
  const float c = std::cos(a), s = std::sin(a);
  Matrix4 m;
  const int i = (axis + 1) % 3, j = (axis + 2) % 3;
  m.m_aData[i][i] = c;
  m.m_aData[i][j] = -s;
  m.m_aData[j][i] = s;
  m.m_aData[j][j] = c;
  return m;
}

TEST(Matrix4Test, QuaternionOfThreeAnglesIsRzRyRx) {
  const float cases[][3] = {
      {0, 0, 0}, {0.3f, 0, 0}, {0, -0.7f, 0}, {0, 0, 0.4f}, {0.2f, -0.5f, 0.35f},
      {-1.2f, 0.9f, -0.4f}, {3.0f, 1.4f, 2.5f},
  };
  ASSERT_GT(sizeof(cases), 0u);
  for (const auto& a : cases) {
    SCOPED_TRACE(a[0] + 10 * a[1] + 100 * a[2]);
    const Matrix4 expected = AxisRotation(2, a[2]) * AxisRotation(1, a[1]) * AxisRotation(0, a[0]);
    Matrix4 actual;
    actual.Translate(1, 2, 3);  // overwritten: the rest becomes the identity
    Quaternion::FromAngles(a[0], a[1], a[2]).ToMatrix(&actual);
    ExpectMatrixNear(actual, expected, 1e-6f);
  }
  const Quaternion identity;
  EXPECT_EQ(identity.m_fW, 1.0f);
  EXPECT_EQ(identity.m_fX + identity.m_fY + identity.m_fZ, 0.0f);
}

TEST(Matrix4Test, QuaternionWithoutADestinationLogs) {
  lvtest::LogCapture log;
  Quaternion::FromAngles(0.1f, 0.2f, 0.3f).ToMatrix(nullptr);
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0].text.find("dst == NULL") != std::string::npos, true);
  EXPECT_EQ(log.Entries()[0].tag, "ServiceEngine");
}

}  // namespace
