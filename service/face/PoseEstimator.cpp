/*
 * Pairs landmarks with points of the built-in head model and hands them to an EPnP solver. Both
 * public estimators share one routine and differ only in whether they use every model row or just
 * the rows marked for the sixteen-point set. That routine checks its input, builds the camera
 * matrix, solves, and writes the result only once all six values are known to be finite.
 */
#include "service/face/PoseEstimator.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "config/log/Log.h"
#include "service/face/EPnPSolver.h"
#include "service/face/FacePoseModel.h"

namespace ServiceEngine {

namespace {

// name is the public caller's function name, so log lines show which estimator failed.
int EstimatePose(const LVCore::Vector2* landmarks, int width, int height, bool allRows,
                 const char* name, PosEstimatorData& out) {
  if (landmarks == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "PoseEstimator::%s::landmarks is nullptr", name);
    return 0;
  }
  if (width <= 0 || height <= 0) {
    LV_LOGE(LV_TAG_SERVICE, "PoseEstimator::%s::invalid image size [%d, %d]", name, width, height);
    return 0;
  }
  std::vector<double> model;
  std::vector<double> image;
  model.reserve(3 * kFacePoseModelPointCount);
  image.reserve(2 * kFacePoseModelPointCount);
  for (const FacePoseModelPoint& row : kFacePoseModel) {
    // Model and image points are appended in the same pass, so skipping a row drops it from both
    // arrays and the pairs stay aligned.
    if (!allRows && !row.inSixteen) continue;
    model.insert(model.end(), {static_cast<double>(row.x), static_cast<double>(row.y),
                               static_cast<double>(row.z)});
    const LVCore::Vector2& p = landmarks[row.landmark];
    // A NaN would only come back as a NaN pose after the whole solve.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      LV_LOGE(LV_TAG_SERVICE, "PoseEstimator::%s::landmark %d is not finite", name, row.landmark);
      return 0;
    }
    image.insert(image.end(), {static_cast<double>(p.x), static_cast<double>(p.y)});
  }
  // A 1280 by 720 image gives f = 1280 and the principal point (640, 360).
  const double f = static_cast<double>(std::max(width, height));
  const double camera[9] = {f, 0.0, width * 0.5, 0.0, f, height * 0.5, 0.0, 0.0, 1.0};
  double rvec[3];
  double tvec[3];
  const int n = static_cast<int>(image.size() / 2);
  if (!SolvePoseEPnP(n, model.data(), image.data(), camera, rvec, tvec)) return 0;

  float values[6];
  for (int i = 0; i < 3; ++i) {
    values[i] = static_cast<float>(tvec[i]);
    values[3 + i] = static_cast<float>(rvec[i]);
  }
  // Checked after narrowing, so a double too large for a float, which becomes infinite, is
  // rejected as well.
  for (float v : values) {
    if (!std::isfinite(v)) {
      LV_LOGE(LV_TAG_SERVICE, "PoseEstimator::%s::solved pose is not finite", name);
      return 0;
    }
  }
  std::copy(values, values + 6, out.m_fValues);
  return 1;
}

}  // namespace

int EstimatePose16(const LVCore::Vector2* landmarks, int width, int height, PosEstimatorData& out) {
  return EstimatePose(landmarks, width, height, false, __FUNCTION__, out);
}

int EstimatePose19(const LVCore::Vector2* landmarks, int width, int height, PosEstimatorData& out) {
  return EstimatePose(landmarks, width, height, true, __FUNCTION__, out);
}

bool SolvePoseEPnP(int n, const double* modelPoints, const double* imagePoints,
                   const double cameraMatrix[9], double rvec[3], double tvec[3]) {
  if (n <= 0 || modelPoints == nullptr || imagePoints == nullptr || cameraMatrix == nullptr ||
      rvec == nullptr || tvec == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "PoseEstimator::%s::invalid input, n = %d", __FUNCTION__, n);
    return false;
  }
  EPnPSolver solver;
  // The argument order is centre x, centre y, focal x, focal y, unlike the order in the matrix.
  solver.SetInternalParameters(cameraMatrix[2], cameraMatrix[5], cameraMatrix[0], cameraMatrix[4]);
  solver.SetMaximumNumberOfCorrespondences(n);
  solver.ResetCorrespondences();
  // The capacity is set and the old list cleared before this loop, so the solver holds exactly
  // these n pairs.
  for (int i = 0; i < n; ++i) {
    const double* p = modelPoints + 3 * i;
    const double* q = imagePoints + 2 * i;
    solver.AddCorrespondence(p[0], p[1], p[2], q[0], q[1]);
  }
  double R[3][3];
  double t[3];
  solver.ComputePose(R, t);
  // The rotation passes through float on its way to a vector, so rvec has only float precision
  // while tvec keeps the solver's doubles.
  float rotation[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rotation[3 * i + j] = static_cast<float>(R[i][j]);
  float vector[3];
  RotationMatrixToVector(rotation, vector);
  for (int i = 0; i < 3; ++i) {
    rvec[i] = vector[i];
    tvec[i] = t[i];
  }
  // True means the solver ran, not that the pose fits; finiteness is checked in EstimatePose, so
  // direct callers have to test the values themselves.
  return true;
}

}  // namespace ServiceEngine
