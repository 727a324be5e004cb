/*
 * Builds, combines and inverts the effect layer's 4x4 transforms and turns angles into rotations.
 * The transform methods work in place on m_aData, while m_aTransposed is a separate buffer that
 * goes stale after a change until TransposedCopy refills it. Rotate goes through Multiply, Inverse
 * picks one of two helpers by the last row, and Quaternion::ToMatrix overwrites a whole matrix
 * with its rotation. On a column vector, the transform added last acts last.
 */
#include "effect/makeup/Matrix4.h"

#include <cmath>
#include <cstring>

#include "config/log/Log.h"

namespace EffectEngine {

namespace {

constexpr float kRadiansPerDegree = 0.017453294f;
// Compared with the absolute determinant, so it depends on scale: a uniform 3x3 scale of 0.02 has
// the determinant 0.000008 and counts as singular.
constexpr float kSingularDeterminant = 0.00001f;

// The comparison is exact. Translate, Scale and Rotate keep a last row of (0, 0, 0, 1) unchanged
// for finite input, so a matrix built from them takes the shorter inverse.
bool IsAffine(const float m[4][4]) {
  return m[3][0] == 0.0f && m[3][1] == 0.0f && m[3][2] == 0.0f && m[3][3] == 1.0f;
}

void InverseAffine(float m[4][4]) {
  const float a = m[0][0], b = m[0][1], c = m[0][2];
  const float d = m[1][0], e = m[1][1], f = m[1][2];
  const float g = m[2][0], h = m[2][1], i = m[2][2];
  // The cofactors of the first row serve twice: for the determinant and, divided by it, as the
  // first column of the inverse.
  const float c00 = e * i - f * h;
  const float c01 = f * g - d * i;
  const float c02 = d * h - e * g;
  const float det = a * c00 + b * c01 + c * c02;
  float inv[3][3];
  if (std::fabs(det) <= kSingularDeterminant) {
    const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::memcpy(inv, identity, sizeof(inv));
  } else {
    const float s = 1.0f / det;
    inv[0][0] = c00 * s;
    inv[0][1] = (c * h - b * i) * s;
    inv[0][2] = (b * f - c * e) * s;
    inv[1][0] = c01 * s;
    inv[1][1] = (a * i - c * g) * s;
    inv[1][2] = (c * d - a * f) * s;
    inv[2][0] = c02 * s;
    inv[2][1] = (b * g - a * h) * s;
    inv[2][2] = (a * e - b * d) * s;
  }
  // Saved before the loop overwrites column 3. Solving y = A * x + t for x gives inv * y - inv *
  // t, hence the negated product: scale 2 with translation (4, 6, 8) inverts to scale 0.5 with
  // (-2, -3, -4).
  const float t[3] = {m[0][3], m[1][3], m[2][3]};
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col < 3; ++col) m[r][col] = inv[r][col];
    m[r][3] = -(inv[r][0] * t[0] + inv[r][1] * t[1] + inv[r][2] * t[2]);
  }
}

// Cofactor expansion over 2x2 minors of the top and bottom row pairs.
void InverseGeneral(float m[4][4]) {
  const float* a = &m[0][0];
  // s0 to s5 come from rows 0 and 1, c0 to c5 from rows 2 and 3. The determinant pairs
  // complementary columns, such as s0 (columns 0, 1) with c5 (columns 2, 3).
  const float s0 = a[0] * a[5] - a[4] * a[1];
  const float s1 = a[0] * a[6] - a[4] * a[2];
  const float s2 = a[0] * a[7] - a[4] * a[3];
  const float s3 = a[1] * a[6] - a[5] * a[2];
  const float s4 = a[1] * a[7] - a[5] * a[3];
  const float s5 = a[2] * a[7] - a[6] * a[3];
  const float c5 = a[10] * a[15] - a[14] * a[11];
  const float c4 = a[9] * a[15] - a[13] * a[11];
  const float c3 = a[9] * a[14] - a[13] * a[10];
  const float c2 = a[8] * a[15] - a[12] * a[11];
  const float c1 = a[8] * a[14] - a[12] * a[10];
  const float c0 = a[8] * a[13] - a[12] * a[9];
  const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // Kept apart from m, because the formulas below still read the old elements through a.
  float r[16];
  if (std::fabs(det) <= kSingularDeterminant) {
    // In the flat array the diagonal sits at 0, 5, 10 and 15, the multiples of 5.
    for (int k = 0; k < 16; ++k) r[k] = (k % 5 == 0) ? 1.0f : 0.0f;
  } else {
    const float s = 1.0f / det;
    r[0] = (a[5] * c5 - a[6] * c4 + a[7] * c3) * s;
    r[1] = (-a[1] * c5 + a[2] * c4 - a[3] * c3) * s;
    r[2] = (a[13] * s5 - a[14] * s4 + a[15] * s3) * s;
    r[3] = (-a[9] * s5 + a[10] * s4 - a[11] * s3) * s;
    r[4] = (-a[4] * c5 + a[6] * c2 - a[7] * c1) * s;
    r[5] = (a[0] * c5 - a[2] * c2 + a[3] * c1) * s;
    r[6] = (-a[12] * s5 + a[14] * s2 - a[15] * s1) * s;
    r[7] = (a[8] * s5 - a[10] * s2 + a[11] * s1) * s;
    r[8] = (a[4] * c4 - a[5] * c2 + a[7] * c0) * s;
    r[9] = (-a[0] * c4 + a[1] * c2 - a[3] * c0) * s;
    r[10] = (a[12] * s4 - a[13] * s2 + a[15] * s0) * s;
    r[11] = (-a[8] * s4 + a[9] * s2 - a[11] * s0) * s;
    r[12] = (-a[4] * c3 + a[5] * c1 - a[6] * c0) * s;
    r[13] = (a[0] * c3 - a[1] * c1 + a[2] * c0) * s;
    r[14] = (-a[12] * s3 + a[13] * s1 - a[14] * s0) * s;
    r[15] = (a[8] * s3 - a[9] * s1 + a[10] * s0) * s;
  }
  std::memcpy(&m[0][0], r, sizeof(r));
}

}  // namespace

Matrix4::Matrix4() {
  SetIdentity();
  // The identity is its own transpose, so a plain copy starts both buffers in step.
  std::memcpy(m_aTransposed, m_aData, sizeof(m_aTransposed));
}

void Matrix4::SetIdentity() {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) m_aData[r][c] = r == c ? 1.0f : 0.0f;
  }
}

void Matrix4::Transpose() {
  for (int r = 0; r < 4; ++r) {
    // Starting right of the diagonal swaps each pair once; starting at 0 would swap it back.
    for (int c = r + 1; c < 4; ++c) {
      const float t = m_aData[r][c];
      m_aData[r][c] = m_aData[c][r];
      m_aData[c][r] = t;
    }
  }
}

void Matrix4::Inverse() {
  if (IsAffine(m_aData)) {
    InverseAffine(m_aData);
  } else {
    InverseGeneral(m_aData);
  }
}

void Matrix4::Translate(float x, float y, float z) {
  const float t[3] = {x, y, z};
  for (int r = 0; r < 3; ++r) {
    // Row 3 is read but not written, so the row order does not matter. With a last row of (0, 0,
    // 0, 1) only column 3 changes.
    for (int c = 0; c < 4; ++c) m_aData[r][c] += t[r] * m_aData[3][c];
  }
}

void Matrix4::Scale(float x, float y, float z) {
  const float s[3] = {x, y, z};
  for (int r = 0; r < 3; ++r) {
    // Column 3 is scaled too: a translation of 3 followed by a scale of 2 ends as 6.
    for (int c = 0; c < 4; ++c) m_aData[r][c] *= s[r];
  }
}

void Matrix4::Rotate(float degrees, float x, float y, float z) {
  const float radians = degrees * kRadiansPerDegree;
  const float s = std::sin(radians);
  const float c = std::cos(radians);
  const float k = 1.0f - c;
  Matrix4 rotation;
  // The axis-angle formula, a pure rotation for an axis of length 1. For 90 degrees about (0, 0,
  // 1), s is 1 and c is about 0, so [0][1] is -1 and [1][0] is 1: the x axis turns onto the y
  // axis.
  rotation.m_aData[0][0] = x * x * k + c;
  rotation.m_aData[0][1] = x * y * k - z * s;
  rotation.m_aData[0][2] = x * z * k + y * s;
  rotation.m_aData[1][0] = y * x * k + z * s;
  rotation.m_aData[1][1] = y * y * k + c;
  rotation.m_aData[1][2] = y * z * k - x * s;
  rotation.m_aData[2][0] = z * x * k - y * s;
  rotation.m_aData[2][1] = z * y * k + x * s;
  rotation.m_aData[2][2] = z * z * k + c;
  const Matrix4 product = Multiply(rotation, *this);
  std::memcpy(m_aData, product.m_aData, sizeof(m_aData));
}

Matrix4 Matrix4::Multiply(const Matrix4& a, const Matrix4& b) {
  // A separate result lets the caller pass the matrix it will later overwrite, as Rotate does. Its
  // m_aTransposed still holds the identity, not the product's transpose.
  Matrix4 result;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a.m_aData[r][k] * b.m_aData[k][c];
      result.m_aData[r][c] = sum;
    }
  }
  return result;
}

const float* Matrix4::TransposedCopy() {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) m_aTransposed[c][r] = m_aData[r][c];
  }
  // Points into this object, so it is valid while the matrix lives, and the next call rewrites the
  // same floats.
  return &m_aTransposed[0][0];
}

Quaternion Quaternion::FromAngles(float ax, float ay, float az) {
  // A quaternion acts on both sides of the vector, so it holds half angles: ax = pi alone gives
  // (1, 0, 0, 0), a half turn about x.
  const float cx = std::cos(0.5f * ax), sx = std::sin(0.5f * ax);
  const float cy = std::cos(0.5f * ay), sy = std::sin(0.5f * ay);
  const float cz = std::cos(0.5f * az), sz = std::sin(0.5f * az);
  // qz * qy * qx.
  return Quaternion(sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz,
                    cx * cy * sz - sx * sy * cz, cx * cy * cz + sx * sy * sz);
}

void Quaternion::ToMatrix(Matrix4* dst) const {
  if (dst == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "dst == NULL");
    return;
  }
  // These formulas expect a unit quaternion; the length is not divided out.
  const float x = m_fX, y = m_fY, z = m_fZ, w = m_fW;
  dst->SetIdentity();
  dst->m_aData[0][0] = 1.0f - 2.0f * (y * y + z * z);
  dst->m_aData[0][1] = 2.0f * (x * y - z * w);
  dst->m_aData[0][2] = 2.0f * (x * z + y * w);
  dst->m_aData[1][0] = 2.0f * (x * y + z * w);
  dst->m_aData[1][1] = 1.0f - 2.0f * (x * x + z * z);
  dst->m_aData[1][2] = 2.0f * (y * z - x * w);
  dst->m_aData[2][0] = 2.0f * (x * z - y * w);
  dst->m_aData[2][1] = 2.0f * (y * z + x * w);
  dst->m_aData[2][2] = 1.0f - 2.0f * (x * x + y * y);
}

}  // namespace EffectEngine
