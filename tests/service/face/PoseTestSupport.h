#pragma once
// Rotations and pinhole projections in double precision for the pose tests, written apart
// from the solver.

#include <cmath>

namespace lvtest {

// Row-major rotation matrix of the rotation vector r (axis times angle in radians).
inline void RotationFromVector(const double r[3], double R[9]) {
  const double theta = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  double k[3] = {1.0, 0.0, 0.0};
  if (theta > 0.0)
    for (int i = 0; i < 3; ++i) k[i] = r[i] / theta;
  const double c = std::cos(theta), s = std::sin(theta), v = 1.0 - c;
  R[0] = c + k[0] * k[0] * v;
  R[1] = k[0] * k[1] * v - k[2] * s;
  R[2] = k[0] * k[2] * v + k[1] * s;
  R[3] = k[1] * k[0] * v + k[2] * s;
  R[4] = c + k[1] * k[1] * v;
  R[5] = k[1] * k[2] * v - k[0] * s;
  R[6] = k[2] * k[0] * v - k[1] * s;
  R[7] = k[2] * k[1] * v + k[0] * s;
  R[8] = c + k[2] * k[2] * v;
}

struct Pinhole {
  double fu, fv, uc, vc;
};

// Image point of model point p under camera point = R p + t.
inline void Project(const double R[9], const double t[3], const Pinhole& cam, const double p[3],
                    double uv[2]) {
  double c[3];
  for (int i = 0; i < 3; ++i)
    c[i] = R[3 * i] * p[0] + R[3 * i + 1] * p[1] + R[3 * i + 2] * p[2] + t[i];
  uv[0] = cam.uc + cam.fu * c[0] / c[2];
  uv[1] = cam.vc + cam.fv * c[1] / c[2];
}

}  // namespace lvtest
