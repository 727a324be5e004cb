/*
 * Estimates a camera pose from pairs of 3D model points and 2D image points, and converts
 * rotations between matrix and vector form. The caller sets the intrinsics and the capacity,
 * resets and adds correspondences, then calls ComputePose. That expresses the points through four
 * control points, finds the control points' camera positions as a mix of four near-null vectors,
 * and gets the mixing factors (betas) from three approximations. Gauss-Newton refines each set, a
 * rigid fit turns it into a rotation and translation, and the lowest mean reprojection error wins.
 */
#include "service/face/EPnPSolver.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "config/log/Log.h"

namespace ServiceEngine {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The count is fixed; there is no convergence test.
constexpr int kGaussNewtonSteps = 5;

// Two-sided Jacobi SVD with full U and V, singular values from largest to smallest. Eigen
// refuses a matrix holding NaN or infinity and leaves its outputs unset; they are NaN here,
// so a non-finite input ends in a non-finite pose instead of arbitrary numbers.
template <typename MatrixT>
struct FullSvd {
  using Svd = Eigen::JacobiSVD<MatrixT>;
  explicit FullSvd(const MatrixT& a) : svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV) {
    valid = svd.info() == Eigen::Success;
  }
  typename Svd::MatrixUType U() const {
    if (valid) return svd.matrixU();
    return Svd::MatrixUType::Constant(svd.rows(), svd.rows(), kNaN);
  }
  typename Svd::MatrixVType V() const {
    if (valid) return svd.matrixV();
    return Svd::MatrixVType::Constant(svd.cols(), svd.cols(), kNaN);
  }
  typename Svd::SingularValuesType S() const {
    if (valid) return svd.singularValues();
    return Svd::SingularValuesType::Constant(std::min(svd.rows(), svd.cols()), kNaN);
  }
  Svd svd;
  bool valid = false;
};

// Least squares of L.cols(columns) * x = rho through the SVD.
template <int N>
Eigen::Matrix<double, N, 1> SolveColumns(const Eigen::Matrix<double, 6, 10>& L,
                                         const Eigen::Matrix<double, 6, 1>& rho,
                                         const int (&columns)[N]) {
  // Columns left out of the list act as products of betas assumed to be zero, which leaves a small
  // linear problem with N unknowns for the six equations.
  Eigen::MatrixXd a(6, N);
  for (int j = 0; j < N; ++j) a.col(j) = L.col(columns[j]);
  const FullSvd<Eigen::MatrixXd> svd(a);
  if (!svd.valid) return Eigen::Matrix<double, N, 1>::Constant(kNaN);
  return svd.svd.solve(rho);
}

// Keeps the products b0*b0, b0*b1, b0*b2 and b0*b3, so dividing by b0 yields the other three. A
// negative x[0] cannot be a square, so the whole solution is negated first: x = (-4, 2, ...) gives
// b0 = 2 and b1 = -1.
void BetasApprox1(const Eigen::Matrix<double, 6, 10>& L, const Eigen::Matrix<double, 6, 1>& rho,
                  double betas[4]) {
  const Eigen::Vector4d x = SolveColumns<4>(L, rho, {0, 1, 3, 6});
  if (x[0] < 0) {
    betas[0] = std::sqrt(-x[0]);
    for (int i = 1; i < 4; ++i) betas[i] = -x[i] / betas[0];
  } else {
    betas[0] = std::sqrt(x[0]);
    for (int i = 1; i < 4; ++i) betas[i] = x[i] / betas[0];
  }
}

// b0 and b1 from the (b0^2, b0 b1, b1^2) terms of x, shared by the second and third estimates.
void FirstTwoBetas(const double* x, double betas[4]) {
  if (x[0] < 0) {
    betas[0] = std::sqrt(-x[0]);
    // When x[2] has the opposite sign to x[0], no real b1 fits both squares and 0 is used.
    betas[1] = x[2] < 0 ? std::sqrt(-x[2]) : 0.0;
  } else {
    betas[0] = std::sqrt(x[0]);
    betas[1] = x[2] > 0 ? std::sqrt(x[2]) : 0.0;
  }
  // The roots lose the signs, and just the relative sign of b0 and b1 matters, so it is put on b0.
  // For x = (4, -6, 9) the result is b0 = -2 and b1 = 3, whose product is -6 again.
  if (!(x[1] >= 0)) betas[0] = -betas[0];
}

void BetasApprox2(const Eigen::Matrix<double, 6, 10>& L, const Eigen::Matrix<double, 6, 1>& rho,
                  double betas[4]) {
  const Eigen::Vector3d x = SolveColumns<3>(L, rho, {0, 1, 2});
  FirstTwoBetas(x.data(), betas);
  betas[2] = 0.0;
  betas[3] = 0.0;
}

void BetasApprox3(const Eigen::Matrix<double, 6, 10>& L, const Eigen::Matrix<double, 6, 1>& rho,
                  double betas[4]) {
  const Eigen::Matrix<double, 5, 1> x = SolveColumns<5>(L, rho, {0, 1, 2, 3, 4});
  FirstTwoBetas(x.data(), betas);
  // x[3] is the product b0*b2, so this division has to come after FirstTwoBetas has settled the
  // sign of b0. The b1*b2 term x[4] takes part in the fit but is not read.
  betas[2] = x[3] / betas[0];
  betas[3] = 0.0;
}

// Refines the betas in place so that the control points' squared distances in camera space match
// rho. In each step, a holds the derivatives of the six quadratic equations by the four betas and
// r what is still missing from rho.
void GaussNewton(const Eigen::Matrix<double, 6, 10>& L, const Eigen::Matrix<double, 6, 1>& rho,
                 double b[4]) {
  for (int step = 0; step < kGaussNewtonSteps; ++step) {
    double a[6 * 4];
    double r[6];
    for (int i = 0; i < 6; ++i) {
      const auto l = L.row(i);
      double* row = a + 4 * i;
      row[0] = 2 * l[0] * b[0] + l[1] * b[1] + l[3] * b[2] + l[6] * b[3];
      row[1] = l[1] * b[0] + 2 * l[2] * b[1] + l[4] * b[2] + l[7] * b[3];
      row[2] = l[3] * b[0] + l[4] * b[1] + 2 * l[5] * b[2] + l[8] * b[3];
      row[3] = l[6] * b[0] + l[7] * b[1] + l[8] * b[2] + 2 * l[9] * b[3];
      r[i] = rho[i] -
             (l[0] * b[0] * b[0] + l[1] * b[0] * b[1] + l[2] * b[1] * b[1] + l[3] * b[0] * b[2] +
              l[4] * b[1] * b[2] + l[5] * b[2] * b[2] + l[6] * b[0] * b[3] + l[7] * b[1] * b[3] +
              l[8] * b[2] * b[3] + l[9] * b[3] * b[3]);
    }
    double dx[4];
    // The solver overwrites a and r, so both are rebuilt in each step. If it fails, dx is zero and
    // the betas stay as they were.
    EPnPSolver::SolveHouseholderQR(a, 6, 4, r, dx);
    for (int i = 0; i < 4; ++i) b[i] += dx[i];
  }
}

double SquaredDistance(const double* p, const double* q) {
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

void EPnPSolver::SetInternalParameters(double uc, double vc, double fu, double fv) {
  m_dUc = uc;
  m_dVc = vc;
  m_dFu = fu;
  m_dFv = fv;
}

// Capacity only grows; a smaller or equal n changes nothing. Correspondences already added are
// carried over, while the barycentric and camera arrays start without values because ComputePose
// fills them anew. All four allocations come before the members are replaced, so an exception from
// one leaves the solver as it was.
void EPnPSolver::SetMaximumNumberOfCorrespondences(int n) {
  if (n <= m_nMaxCorrespondences) return;
  const std::size_t size = static_cast<std::size_t>(n);
  std::unique_ptr<double[]> model(new double[3 * size]);
  std::unique_ptr<double[]> image(new double[2 * size]);
  std::unique_ptr<double[]> barycentric(new double[4 * size]);
  std::unique_ptr<double[]> camera(new double[3 * size]);
  const std::size_t kept = static_cast<std::size_t>(m_nCorrespondences);
  if (kept > 0) {
    std::memcpy(model.get(), m_pModelPoints.get(), 3 * kept * sizeof(double));
    std::memcpy(image.get(), m_pImagePoints.get(), 2 * kept * sizeof(double));
  }
  m_pModelPoints = std::move(model);
  m_pImagePoints = std::move(image);
  m_pBarycentric = std::move(barycentric);
  m_pCameraPoints = std::move(camera);
  m_nMaxCorrespondences = n;
}

// The arrays and their capacity stay, so the next set of points can be added without allocating.
void EPnPSolver::ResetCorrespondences() { m_nCorrespondences = 0; }

void EPnPSolver::AddCorrespondence(double X, double Y, double Z, double u, double v) {
  if (m_nCorrespondences >= m_nMaxCorrespondences) {
    LV_LOGE(LV_TAG_SERVICE, "EPnPSolver::%s:: exceed max number of correspondences %d",
            __FUNCTION__, m_nMaxCorrespondences);
    // The surplus point is dropped and the stored ones remain usable.
    return;
  }
  double* p = m_pModelPoints.get() + 3 * m_nCorrespondences;
  p[0] = X;
  p[1] = Y;
  p[2] = Z;
  double* q = m_pImagePoints.get() + 2 * m_nCorrespondences;
  q[0] = u;
  q[1] = v;
  ++m_nCorrespondences;
}

// Returns the index of the smallest error. The strict comparisons keep the earlier candidate on a
// tie: errors 0.8, 0.5, 0.5 give 1.
int EPnPSolver::ChooseCandidate(const double errors[3]) {
  int chosen = 0;
  if (errors[1] < errors[chosen]) chosen = 1;
  if (errors[2] < errors[chosen]) chosen = 2;
  return chosen;
}

// Least squares solution of A x = b for a row-major A with at least as many rows as columns. A and
// b are destroyed: A ends up holding the reflection vectors on and below its diagonal and R above
// it. On failure x is all zeros.
bool EPnPSolver::SolveHouseholderQR(double* A, int rows, int cols, double* b, double* x) {
  for (int j = 0; j < cols; ++j) x[j] = 0.0;
  if (rows < cols || cols <= 0) return false;
  // Per column k: A1[k] = sigma * v_k, A2[k] the diagonal of R.
  std::unique_ptr<double[]> a1(new double[cols]);
  std::unique_ptr<double[]> a2(new double[cols]);
  auto at = [A, cols](int i, int j) -> double& { return A[i * cols + j]; };
  for (int k = 0; k < cols; ++k) {
    double eta = 0.0;
    for (int i = k; i < rows; ++i) eta = std::max(eta, std::fabs(at(i, k)));
    // A column with nothing left from row k down means the columns are linearly dependent, and R
    // would get a zero on its diagonal.
    if (eta == 0.0) return false;
    // Scaling by the largest entry keeps the squares below from overflowing or vanishing.
    const double invEta = 1.0 / eta;
    double sum = 0.0;
    for (int i = k; i < rows; ++i) {
      at(i, k) *= invEta;
      sum += at(i, k) * at(i, k);
    }
    double sigma = std::sqrt(sum);
    // sigma takes the sign of the diagonal entry so that adding it never cancels digits. A column
    // (3, 4) scales to (0.75, 1) with sigma 1.25; the diagonal becomes 2, a1 is 2.5 and a2 is -5,
    // minus the column's length.
    if (at(k, k) < 0) sigma = -sigma;
    at(k, k) += sigma;
    a1[k] = sigma * at(k, k);
    a2[k] = -eta * sigma;
    // Reflects the remaining columns. a1[k] is half the squared length of the reflection vector,
    // so dot / a1[k] is the multiple of that vector to subtract.
    for (int j = k + 1; j < cols; ++j) {
      double dot = 0.0;
      for (int i = k; i < rows; ++i) dot += at(i, k) * at(i, j);
      const double tau = dot / a1[k];
      for (int i = k; i < rows; ++i) at(i, j) -= tau * at(i, k);
    }
  }
  // b <- Q^T b
  for (int j = 0; j < cols; ++j) {
    double tau = 0.0;
    for (int i = j; i < rows; ++i) tau += at(i, j) * b[i];
    tau /= a1[j];
    for (int i = j; i < rows; ++i) b[i] -= tau * at(i, j);
  }
  // x = R^-1 b
  x[cols - 1] = b[cols - 1] / a2[cols - 1];
  // The diagonal of R is read from a2, since its place in A holds the reflection vector.
  for (int i = cols - 2; i >= 0; --i) {
    double sum = 0.0;
    for (int j = i + 1; j < cols; ++j) sum += at(i, j) * x[j];
    x[i] = (b[i] - sum) / a2[i];
  }
  return true;
}

// Returns the mean reprojection error in the units of the image points, or -1 without
// correspondences, in which case R and t are not written. The result maps model to camera
// coordinates as R * p + t.
double EPnPSolver::ComputePose(double R[3][3], double t[3]) {
  const int n = m_nCorrespondences;
  if (n <= 0) {
    LV_LOGE(LV_TAG_SERVICE, "EPnPSolver::%s:: no correspondence", __FUNCTION__);
    return -1.0;
  }
  const double* pws = m_pModelPoints.get();
  const double* us = m_pImagePoints.get();
  double* alphas = m_pBarycentric.get();
  double* pcs = m_pCameraPoints.get();

  // Control points: the centroid, then one step along each principal axis of the model points.
  double(&cws)[4][3] = m_dModelControl;
  for (int j = 0; j < 3; ++j) cws[0][j] = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < 3; ++j) cws[0][j] += pws[3 * i + j];
  for (int j = 0; j < 3; ++j) cws[0][j] /= n;
  Eigen::MatrixXd centred(n, 3);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < 3; ++j) centred(i, j) = pws[3 * i + j] - cws[0][j];
  // The singular vectors of this 3 x 3 product are the principal axes of the points, and its size
  // does not depend on n.
  const Eigen::Matrix3d ptp = centred.transpose() * centred;
  {
    const FullSvd<Eigen::Matrix3d> svd(ptp);
    const Eigen::Matrix3d u = svd.U();
    const Eigen::Vector3d d = svd.S();
    for (int i = 1; i < 4; ++i) {
      // k is the root mean square spread along the axis: points at -1 and 1 give d = 2, n = 2 and
      // a step of 1. The model points need spread along three axes, because a flat set puts the
      // last control point on the centroid and makes the determinant below vanish.
      const double k = std::sqrt(d[i - 1] / n);
      for (int j = 0; j < 3; ++j) cws[i][j] = cws[0][j] + k * u(j, i - 1);
    }
  }

  // Barycentric coordinates through the cofactor inverse of Q = [c1 - c0, c2 - c0, c3 - c0].
  {
    double q[3][3];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) q[r][c] = cws[c + 1][r] - cws[0][r];
    double inv[3][3];
    inv[0][0] = q[1][1] * q[2][2] - q[1][2] * q[2][1];
    inv[0][1] = q[0][2] * q[2][1] - q[0][1] * q[2][2];
    inv[0][2] = q[0][1] * q[1][2] - q[0][2] * q[1][1];
    inv[1][0] = q[1][2] * q[2][0] - q[1][0] * q[2][2];
    inv[1][1] = q[0][0] * q[2][2] - q[0][2] * q[2][0];
    inv[1][2] = q[0][2] * q[1][0] - q[0][0] * q[1][2];
    inv[2][0] = q[1][0] * q[2][1] - q[1][1] * q[2][0];
    inv[2][1] = q[0][1] * q[2][0] - q[0][0] * q[2][1];
    inv[2][2] = q[0][0] * q[1][1] - q[0][1] * q[1][0];
    // inv still holds the cofactors here, so their products with the first row of Q give the
    // determinant before the division.
    const double det = q[0][0] * inv[0][0] + q[0][1] * inv[1][0] + q[0][2] * inv[2][0];
    for (auto& row : inv)
      for (double& v : row) v /= det;
    for (int i = 0; i < n; ++i) {
      const double* p = pws + 3 * i;
      double* a = alphas + 4 * i;
      const double d[3] = {p[0] - cws[0][0], p[1] - cws[0][1], p[2] - cws[0][2]};
      for (int r = 0; r < 3; ++r) a[r + 1] = inv[r][0] * d[0] + inv[r][1] * d[1] + inv[r][2] * d[2];
      // The four weights sum to 1, which lets the same weights rebuild the point after any rigid
      // motion of the control points.
      a[0] = 1.0 - a[1] - a[2] - a[3];
    }
  }

  // Measurement matrix: two rows per correspondence, three columns per control point.
  Eigen::MatrixXd M = Eigen::MatrixXd::Zero(2 * n, 12);
  // The projection u = uc + fu * x / z, multiplied by z, becomes fu * x + (uc - u) * z = 0, and
  // likewise for v. With x and z written as weighted sums of control points, this is linear in
  // their 12 unknown camera coordinates.
  for (int i = 0; i < n; ++i) {
    const double* a = alphas + 4 * i;
    const double u = us[2 * i], v = us[2 * i + 1];
    for (int j = 0; j < 4; ++j) {
      M(2 * i, 3 * j) = a[j] * m_dFu;
      M(2 * i, 3 * j + 2) = a[j] * (m_dUc - u);
      M(2 * i + 1, 3 * j + 1) = a[j] * m_dFv;
      M(2 * i + 1, 3 * j + 2) = a[j] * (m_dVc - v);
    }
  }
  // M^T M stays 12 x 12 for any number of points and has the same null space as M.
  const Eigen::Matrix<double, 12, 12> mtm = M.transpose() * M;
  Eigen::Matrix<double, 12, 4> z;  // z.col(k): singular vector of the (k+1)-th smallest value
  {
    // Singular values come in descending order, so the last columns of U are the directions that M
    // maps closest to zero. The control points are sought as a mix of four of them.
    const FullSvd<Eigen::Matrix<double, 12, 12>> svd(mtm);
    const Eigen::Matrix<double, 12, 12> u = svd.U();
    for (int k = 0; k < 4; ++k) z.col(k) = u.col(11 - k);
  }

  // L (6 x 10) and rho over the control-point pairs.
  static const int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  Eigen::Matrix<double, 6, 10> L;
  Eigen::Matrix<double, 6, 1> rho;
  // A rigid motion keeps distances, so each pair's squared distance in camera space must equal the
  // one in the model. Expanding the squared length of b0*d0 + b1*d1 + b2*d2 + b3*d3 gives ten
  // products of betas, with the mixed ones doubled. BetasApprox1 to 3 and GaussNewton rely on this
  // column order.
  for (int p = 0; p < 6; ++p) {
    const int a = kPairs[p][0], b = kPairs[p][1];
    rho[p] = SquaredDistance(cws[a], cws[b]);
    Eigen::Vector3d d[4];
    for (int k = 0; k < 4; ++k) d[k] = z.col(k).segment<3>(3 * a) - z.col(k).segment<3>(3 * b);
    L(p, 0) = d[0].dot(d[0]);
    L(p, 1) = 2 * d[0].dot(d[1]);
    L(p, 2) = d[1].dot(d[1]);
    L(p, 3) = 2 * d[0].dot(d[2]);
    L(p, 4) = 2 * d[1].dot(d[2]);
    L(p, 5) = d[2].dot(d[2]);
    L(p, 6) = 2 * d[0].dot(d[3]);
    L(p, 7) = 2 * d[1].dot(d[3]);
    L(p, 8) = 2 * d[2].dot(d[3]);
    L(p, 9) = d[3].dot(d[3]);
  }

  double betas[3][4];
  BetasApprox1(L, rho, betas[0]);
  BetasApprox2(L, rho, betas[1]);
  BetasApprox3(L, rho, betas[2]);

  double rs[3][3][3];
  double ts[3][3];
  double errors[3];
  // Each candidate is refined, turned into a pose and scored separately. The camera control points
  // and camera points are overwritten on every pass, so after the loop they belong to the last
  // candidate and not necessarily to the chosen one.
  for (int c = 0; c < 3; ++c) {
    double* b = betas[c];
    GaussNewton(L, rho, b);

    double(&ccs)[4][3] = m_dCameraControl;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j)
        ccs[i][j] = b[0] * z(3 * i + j, 0) + b[1] * z(3 * i + j, 1) + b[2] * z(3 * i + j, 2) +
                    b[3] * z(3 * i + j, 3);
    for (int i = 0; i < n; ++i) {
      const double* a = alphas + 4 * i;
      double* pc = pcs + 3 * i;
      for (int j = 0; j < 3; ++j)
        pc[j] = a[0] * ccs[0][j] + a[1] * ccs[1][j] + a[2] * ccs[2][j] + a[3] * ccs[3][j];
    }
    // The null-space solution is known up to sign: the scene lies in front of the camera.
    if (pcs[2] < 0) {
      // The depth of the first point decides for the whole set. Control points and camera points
      // are flipped together so that they stay consistent.
      for (auto& row : ccs)
        for (double& v : row) v = -v;
      for (int i = 0; i < 3 * n; ++i) pcs[i] = -pcs[i];
    }

    // Absolute orientation between the model and camera points.
    Eigen::Vector3d pc0 = Eigen::Vector3d::Zero(), pw0 = Eigen::Vector3d::Zero();
    for (int i = 0; i < n; ++i) {
      pc0 += Eigen::Vector3d(pcs + 3 * i);
      pw0 += Eigen::Vector3d(pws + 3 * i);
    }
    pc0 /= n;
    pw0 /= n;
    Eigen::Matrix3d abt = Eigen::Matrix3d::Zero();
    for (int i = 0; i < n; ++i)
      abt +=
          (Eigen::Vector3d(pcs + 3 * i) - pc0) * (Eigen::Vector3d(pws + 3 * i) - pw0).transpose();
    // U V^T is the rotation that best aligns the centred model points with the centred camera
    // points in the least squares sense.
    const FullSvd<Eigen::Matrix3d> svd(abt);
    Eigen::Matrix3d rot = svd.U() * svd.V().transpose();
    // U V^T can also be a reflection with determinant -1; negating one row brings it to +1. This
    // has to precede the translation, which is computed from the final matrix.
    if (rot.determinant() < 0) rot.row(2) = -rot.row(2);
    const Eigen::Vector3d tr = pc0 - rot * pw0;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) rs[c][i][j] = rot(i, j);
      ts[c][i] = tr[i];
    }

    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      // The error is measured with the fitted rigid pose rather than with the camera points in
      // pcs, so it also counts what the rigid fit could not reproduce. An offset of 3 and 4 pixels
      // adds 5 to the sum.
      const Eigen::Vector3d pcam = rot * Eigen::Vector3d(pws + 3 * i) + tr;
      const double ue = m_dUc + m_dFu * pcam[0] / pcam[2];
      const double ve = m_dVc + m_dFv * pcam[1] / pcam[2];
      const double du = us[2 * i] - ue, dv = us[2 * i + 1] - ve;
      sum += std::sqrt(du * du + dv * dv);
    }
    errors[c] = sum / n;
  }

  const int chosen = ChooseCandidate(errors);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) R[i][j] = rs[chosen][i][j];
    t[i] = ts[chosen][i];
  }
  return errors[chosen];
}

// Converts a row-major matrix to a vector along the rotation axis whose length is the angle in
// radians. The input is first replaced by the nearest orthogonal matrix, so small rounding errors
// in it do not distort the angle.
void RotationMatrixToVector(const float rotation[9], float vector[3]) {
  const Eigen::Matrix<float, 3, 3, Eigen::RowMajor> input(rotation);
  const Eigen::Matrix3f m = input;
  Eigen::Matrix3f r;
  {
    const Eigen::JacobiSVD<Eigen::Matrix3f> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    if (svd.info() == Eigen::Success)
      r = svd.matrixU() * svd.matrixV().transpose();
    else
      r.setConstant(std::numeric_limits<float>::quiet_NaN());
  }
  float c = (r(0, 0) + r(1, 1) + r(2, 2) - 1.0f) * 0.5f;
  // The trace is 1 + 2 cos(theta). Rounding can push the cosine slightly outside -1 to 1, where
  // acos would return NaN.
  c = c > 1.0f ? 1.0f : c < -1.0f ? -1.0f : c;
  const float theta = std::acos(c);
  float w[3] = {r(2, 1) - r(1, 2), r(0, 2) - r(2, 0), r(1, 0) - r(0, 1)};
  const float s = std::sqrt((w[0] * w[0] + w[1] * w[1] + w[2] * w[2]) * 0.25f);
  // w is the axis times 2 sin(theta) and s is the sine, so the scale gives the axis a length of
  // theta. A quarter turn about z has w = (0, 0, 2), s = 1 and scale 0.7854, hence (0, 0, 1.5708).
  if (s >= 1e-5f) {
    const float scale = theta / (2.0f * s);
    for (int i = 0; i < 3; ++i) vector[i] = w[i] * scale;
  } else if (c > 0.0f) {
    // A vanishing sine with a positive cosine is no rotation, which has no axis to recover.
    for (int i = 0; i < 3; ++i) vector[i] = 0.0f;
  } else {
    // Half turn: the axis from the diagonal, its signs from the off-diagonal terms.
    float rx = std::sqrt(std::max((r(0, 0) + 1.0f) * 0.5f, 0.0f));
    // At a half turn the matrix is 2 k k^T - I, so the diagonal gives the size of each axis
    // component. rx is taken as non-negative, and the signs of r(0, 1) and r(0, 2) then give those
    // of ry and rz.
    float ry = std::sqrt(std::max((r(1, 1) + 1.0f) * 0.5f, 0.0f)) * (r(0, 1) < 0.0f ? -1.0f : 1.0f);
    float rz = std::sqrt(std::max((r(2, 2) + 1.0f) * 0.5f, 0.0f)) * (r(0, 2) < 0.0f ? -1.0f : 1.0f);
    // When rx is the smallest component, those two terms may be close to zero and say little about
    // the signs, so r(1, 2) checks ry against rz. For an axis along (0, 1, -1), r(1, 2) is -1
    // while both roots came out positive, and rz is flipped.
    if (std::fabs(rx) < std::fabs(ry) && std::fabs(rx) < std::fabs(rz) &&
        (r(1, 2) > 0.0f) != (ry * rz > 0.0f))
      rz = -rz;
    const float scale = theta / std::sqrt(rx * rx + ry * ry + rz * rz);
    vector[0] = rx * scale;
    vector[1] = ry * scale;
    vector[2] = rz * scale;
  }
}

// Inverse conversion with the same row-major layout, computed in double and rounded to float at
// the end.
void RotationVectorToMatrix(const float vector[3], float rotation[9]) {
  const double r[3] = {vector[0], vector[1], vector[2]};
  const double theta = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  // The axis is undefined for a zero vector, and dividing by theta would give NaN. Indices 0, 4
  // and 8, the multiples of 4, are the diagonal of the identity.
  if (theta < 1e-12) {
    for (int i = 0; i < 9; ++i) rotation[i] = (i % 4 == 0) ? 1.0f : 0.0f;
    return;
  }
  // From here k has unit length, as the formula below requires. The vector (0, 0, pi/2) gives k =
  // (0, 0, 1), c = 0 and s = 1, and so the rows (0, -1, 0), (1, 0, 0), (0, 0, 1).
  const double k[3] = {r[0] / theta, r[1] / theta, r[2] / theta};
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double t = 1.0 - c;
  // R = c I + (1 - c) k k^T + s [k]x
  const double m[9] = {
      c + t * k[0] * k[0],        t * k[0] * k[1] - s * k[2], t * k[0] * k[2] + s * k[1],
      t * k[1] * k[0] + s * k[2], c + t * k[1] * k[1],        t * k[1] * k[2] - s * k[0],
      t * k[2] * k[0] - s * k[1], t * k[2] * k[1] + s * k[0], c + t * k[2] * k[2]};
  for (int i = 0; i < 9; ++i) rotation[i] = static_cast<float>(m[i]);
}

}  // namespace ServiceEngine
