#pragma once
// Perspective-n-point pose by EPnP: four virtual control points, the camera-frame control
// points sought in the null space of the 2n x 12 measurement matrix, three closed-form
// initial estimates each refined by Gauss-Newton, and the one with the smallest mean
// reprojection error kept. Camera point = R * model point + t; pinhole camera without skew.
//
// Use: SetInternalParameters, SetMaximumNumberOfCorrespondences, ResetCorrespondences,
// AddCorrespondence for each point, ComputePose.

#include <memory>

namespace ServiceEngine {

class EPnPSolver {
 public:
  EPnPSolver() = default;
  ~EPnPSolver() = default;
  EPnPSolver(const EPnPSolver&) = delete;
  EPnPSolver& operator=(const EPnPSolver&) = delete;

  // Principal point (uc, vc) and focal lengths in pixels.
  void SetInternalParameters(double uc, double vc, double fu, double fv);
  // A capacity larger than the current one reallocates the per-point arrays (the points
  // already added are carried over); a smaller or equal one keeps them.
  void SetMaximumNumberOfCorrespondences(int n);
  void ResetCorrespondences();
  // Model point (X, Y, Z) seen at image point (u, v). Beyond the capacity the point is
  // refused with an error log.
  void AddCorrespondence(double X, double Y, double Z, double u, double v);

  // Writes R (row-major) and t and returns the mean reprojection error in pixels. Needs four
  // correspondences in general position; fewer or degenerate ones still give the best
  // candidate found. With no correspondence at all, R and t are untouched and -1 is returned.
  double ComputePose(double R[3][3], double t[3]);

  int GetMaximumNumberOfCorrespondences() const { return m_nMaxCorrespondences; }
  int GetNumberOfCorrespondences() const { return m_nCorrespondences; }
  // The stored model points, three doubles per correspondence.
  const double* GetModelPoints() const { return m_pModelPoints.get(); }

  // Index 0..2 of the candidate kept: the first, replaced by a later one only when its error
  // is strictly smaller than the one chosen so far.
  static int ChooseCandidate(const double errors[3]);
  // Least squares of the rows x cols system A x = b (A row-major, rows >= cols) by Householder
  // QR; A and b are overwritten. A column whose largest magnitude is 0 ends the solve: x is
  // then all zeros and false is returned.
  static bool SolveHouseholderQR(double* A, int rows, int cols, double* b, double* x);

 private:
  double m_dUc = 0.0;
  double m_dVc = 0.0;
  double m_dFu = 1.0;
  double m_dFv = 1.0;

  int m_nMaxCorrespondences = 0;
  int m_nCorrespondences = 0;
  std::unique_ptr<double[]> m_pModelPoints;   // 3 per correspondence
  std::unique_ptr<double[]> m_pImagePoints;   // 2 per correspondence
  std::unique_ptr<double[]> m_pBarycentric;   // 4 per correspondence
  std::unique_ptr<double[]> m_pCameraPoints;  // 3 per correspondence

  double m_dModelControl[4][3] = {};
  double m_dCameraControl[4][3] = {};
};

// Rotation vector (axis times angle in radians) of a 3 x 3 row-major rotation matrix, in
// single precision; the matrix is first replaced by the nearest orthonormal one (U V^T).
void RotationMatrixToVector(const float rotation[9], float vector[3]);

// The 3 x 3 row-major rotation matrix of a rotation vector (axis times angle in radians), by
// Rodrigues' formula; the zero vector gives the identity.
void RotationVectorToMatrix(const float vector[3], float rotation[9]);

}  // namespace ServiceEngine
