#pragma once
// The effect layer's 4x4 float matrix and rotation quaternion. A matrix is kept row-major
// for column vectors (M * v: the translation is the last column); GL takes the transposed
// copy, which TransposedCopy fills just before an upload with transpose false.

namespace EffectEngine {

class Matrix4 {
 public:
  Matrix4();  // the identity

  void SetIdentity();
  void Transpose();
  // The affine inverse (3x3 inverse and the negated, transformed translation) when the last
  // row is (0, 0, 0, 1), the general inverse otherwise. A |determinant| of at most 0.00001
  // gives the identity; in the affine case only the 3x3 part is replaced by it, so the
  // result still undoes the translation.
  void Inverse();
  // Each puts its transform in front: M becomes T * M, S * M, R * M.
  void Translate(float x, float y, float z);
  void Scale(float x, float y, float z);
  // `degrees` about the axis (x, y, z), which is used as given, not normalised.
  void Rotate(float degrees, float x, float y, float z);

  // a * b.
  static Matrix4 Multiply(const Matrix4& a, const Matrix4& b);
  Matrix4 operator*(const Matrix4& other) const { return Multiply(*this, other); }

  // The column-major copy for glUniformMatrix4fv, filled from the matrix now.
  const float* TransposedCopy();

  float m_aData[4][4];        // [row][column]
  float m_aTransposed[4][4];  // the upload copy: [column][row]
};

class Quaternion {
 public:
  Quaternion() = default;  // the identity (0, 0, 0, 1)
  Quaternion(float x, float y, float z, float w) : m_fX(x), m_fY(y), m_fZ(z), m_fW(w) {}

  // The rotation Rz(az) * Ry(ay) * Rx(ax): about x first, then y, then z (radians).
  static Quaternion FromAngles(float ax, float ay, float az);
  // Writes the rotation into the upper 3x3 of `dst` and the identity elsewhere; a null
  // destination is logged and left alone.
  void ToMatrix(Matrix4* dst) const;

  float m_fX = 0.0f;
  float m_fY = 0.0f;
  float m_fZ = 0.0f;
  float m_fW = 1.0f;
};

}  // namespace EffectEngine
