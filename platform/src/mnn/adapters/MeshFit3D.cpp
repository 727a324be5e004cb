/*
 * Fits a linear 3D face model to mesh points found on a square crop and returns pose, identity and
 * expression coefficients. MeshFit3DGlue reads the model arrays from one sub-graph and the points
 * from another, then calls FitModel. That takes a first pose from StartingPose and refines pose
 * and coefficients together by damped least squares, with Problem supplying cost, derivatives and
 * parameter updates. CropChain, Synthesize and Project run the same camera forwards, from a pose
 * and coefficients to crop pixels. The two descriptions of the camera, and the transposed
 * quaternion layout they share, must be kept in step.
 */
#include "MeshFit3D.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace lv_mnn {
namespace mesh3d {

namespace {

// Camera units per model unit. It is applied wherever a vertex enters camera space, while the
// rotation in State is kept free of it.
constexpr double kModelScale = 0.01;
constexpr float kFieldOfView = 60.0f;  // degrees, vertical
constexpr float kNear = 1.0f;
constexpr float kFar = 100.0f;
// The camera sits at z = 1 and looks down -z, so a point's depth is 1 - z.
constexpr float kViewDistance = 1.0f;
// Depth below which a point counts as at or behind the camera.
constexpr double kMinDepth = 1e-6;

using Matrix4 = std::array<double, 16>;  // column-major

// Returns a x b, so b acts first on a column vector. Element (r, c) is stored at 4c + r.
Matrix4 Multiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 out{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += a[4 * k + r] * b[4 * c + k];
      out[4 * c + r] = sum;
    }
  return out;
}

// 1 / tan(fov / 2): the tangent in single precision of fov x 0.008726646, the quotient in double.
float ProjectionScale() {
  const float tangent = std::tan(kFieldOfView * 0.008726646f);
  return static_cast<float>(2.0 * kNear / (kNear * 2.0 * tangent));
}

// The unit quaternion (w, x, y, z) whose rotation, laid out as the model matrix lays it out
// (the transpose of the quaternion's rotation), is `r`.
std::array<double, 4> QuaternionOfModelRotation(const cv::Matx33d& r) {
  // CropChain writes the transpose of the usual quaternion matrix, so the transpose is undone here
  // first. Changing one side alone would turn the pose into its inverse rotation.
  const cv::Matx33d m = r.t();  // the quaternion's own rotation
  std::array<double, 4> q{};
  const double trace = m(0, 0) + m(1, 1) + m(2, 2);
  // Each branch divides by four times a quaternion component that is well away from zero. A half
  // turn about x has diagonal (1, -1, -1) and trace -1; the second branch then gives s = 4 and q =
  // (0, 1, 0, 0).
  if (trace > 0) {
    const double s = 2.0 * std::sqrt(1.0 + trace);
    q = {0.25 * s, (m(2, 1) - m(1, 2)) / s, (m(0, 2) - m(2, 0)) / s, (m(1, 0) - m(0, 1)) / s};
  } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
    const double s = 2.0 * std::sqrt(1.0 + m(0, 0) - m(1, 1) - m(2, 2));
    q = {(m(2, 1) - m(1, 2)) / s, 0.25 * s, (m(0, 1) + m(1, 0)) / s, (m(0, 2) + m(2, 0)) / s};
  } else if (m(1, 1) > m(2, 2)) {
    const double s = 2.0 * std::sqrt(1.0 + m(1, 1) - m(0, 0) - m(2, 2));
    q = {(m(0, 2) - m(2, 0)) / s, (m(0, 1) + m(1, 0)) / s, 0.25 * s, (m(1, 2) + m(2, 1)) / s};
  } else {
    const double s = 2.0 * std::sqrt(1.0 + m(2, 2) - m(0, 0) - m(1, 1));
    q = {(m(1, 0) - m(0, 1)) / s, (m(0, 2) + m(2, 0)) / s, (m(1, 2) + m(2, 1)) / s, 0.25 * s};
  }
  const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // q and -q describe the same rotation; choosing w >= 0 gives one rotation a steady sign, apart
  // from half turns, where w is 0.
  const double sign = q[0] < 0 ? -1.0 : 1.0;
  for (double& v : q) v *= sign / length;
  return q;
}

// The state of the fit: the model matrix's rotation R (without the 0.01), the translation
// and the coefficients.
struct State {
  cv::Matx33d rotation = cv::Matx33d::eye();
  cv::Vec3d translation;
  std::vector<double> coefficients;  // identity, then expression
};

// Holds the least-squares problem for one crop. The model and the points are kept by reference and
// must outlive the object; the methods are const, and the changing values travel in State.
class Problem {
 public:
  Problem(const FaceModel& model, const std::vector<cv::Point2f>& points, int side, double prior)
      : m_model(model), m_points(points), m_dPrior(prior) {
    m_dHalf = side / 2.0;
    // Focal length in pixels: a crop of side 256 gives 128 x 1.7321, about 221.7.
    m_dFocal = m_dHalf * static_cast<double>(ProjectionScale());
    m_nCoefficients = model.identityCount + model.expressionCount;
  }

  // The parameter order is shared by linearise and step: 0 to 2 a rotation vector, 3 to 5 the
  // translation, from 6 on the identity and then the expression coefficients.
  int parameterCount() const { return 6 + m_nCoefficients; }
  double halfSide() const { return m_dHalf; }
  double focal() const { return m_dFocal; }

  // Vertex k of the model under the state's coefficients.
  cv::Vec3d vertex(const State& s, int k) const {
    const size_t rows = m_model.mean.size();
    cv::Vec3d v(m_model.mean[3 * k], m_model.mean[3 * k + 1], m_model.mean[3 * k + 2]);
    for (int j = 0; j < m_nCoefficients; ++j) {
      const float* column = basisColumn(j, rows);
      v += s.coefficients[j] * cv::Vec3d(column[3 * k], column[3 * k + 1], column[3 * k + 2]);
    }
    return v;
  }

  // The camera-space point c = 0.01 R v + t of vertex k.
  cv::Vec3d camera(const State& s, const cv::Vec3d& v) const {
    return kModelScale * (s.rotation * v) + s.translation;
  }

  // Sum of squared residuals and prior; infinity when a point is at or behind the camera.
  double cost(const State& s) const {
    double sum = 0.0;
    for (int k = 0; k < kMeshPoints; ++k) {
      const cv::Vec3d c = camera(s, vertex(s, k));
      const double d = kViewDistance - c[2];
      // The negated comparison also catches a NaN depth. Infinity is a usable answer: FitModel
      // accepts a step only when its cost is lower, so one that moves a point behind the camera is
      // rejected.
      if (!(d > kMinDepth)) return std::numeric_limits<double>::infinity();
      const double du = m_dHalf + m_dFocal * c[0] / d - m_points[k].x;
      // The minus sign turns the camera's upward y into the image's downward y.
      const double dv = m_dHalf - m_dFocal * c[1] / d - m_points[k].y;
      sum += du * du + dv * dv;
    }
    // Pulls the coefficients towards the mean face. A weight of 0 switches the pull off.
    for (double a : s.coefficients) sum += m_dPrior * a * a;
    return sum;
  }

  // Normal equations J^T J and J^T r of the residuals (and the prior) at s; false when a
  // point is at or behind the camera.
  bool linearise(const State& s, cv::Mat& jtj, cv::Mat& jtr) const {
    const int n = parameterCount();
    jtj = cv::Mat::zeros(n, n, CV_64F);
    jtr = cv::Mat::zeros(n, 1, CV_64F);
    std::vector<double> row[2] = {std::vector<double>(n), std::vector<double>(n)};
    const size_t rows = m_model.mean.size();
    for (int k = 0; k < kMeshPoints; ++k) {
      const cv::Vec3d v = vertex(s, k);
      // The point before translation is kept apart because the rotation derivative needs it: a
      // turn acts about the model's origin and leaves the translation alone, just as step applies
      // it.
      const cv::Vec3d p = kModelScale * (s.rotation * v);
      const cv::Vec3d c = p + s.translation;
      const double d = kViewDistance - c[2];
      if (!(d > kMinDepth)) return false;
      const double residual[2] = {m_dHalf + m_dFocal * c[0] / d - m_points[k].x,
                                  m_dHalf - m_dFocal * c[1] / d - m_points[k].y};
      // d(u, v) / dc.
      const cv::Vec3d du(m_dFocal / d, 0.0, m_dFocal * c[0] / (d * d));
      // Depth is 1 - z, so its derivative by z is -1; this gives the z terms their signs, + for u
      // and - for v.
      const cv::Vec3d dv(0.0, -m_dFocal / d, -m_dFocal * c[1] / (d * d));
      const cv::Vec3d* dc[2] = {&du, &dv};
      for (int i = 0; i < 2; ++i) {
        const cv::Vec3d& g = *dc[i];
        // A turn w on the left moves c by w x p: the gradient is p x g.
        const cv::Vec3d turn = p.cross(g);
        for (int a = 0; a < 3; ++a) {
          row[i][a] = turn[a];
          row[i][3 + a] = g[a];
        }
        for (int j = 0; j < m_nCoefficients; ++j) {
          const float* column = basisColumn(j, rows);
          const cv::Vec3d b = kModelScale * (s.rotation * cv::Vec3d(column[3 * k], column[3 * k + 1],
                                                                    column[3 * k + 2]));
          // A coefficient moves the vertex along its basis column, rotated and scaled like the
          // vertex itself but without the translation.
          row[i][6 + j] = g.dot(b);
        }
        for (int a = 0; a < n; ++a) {
          jtr.at<double>(a) += row[i][a] * residual[i];
          double* out = jtj.ptr<double>(a);
          // Fills only the upper triangle, which saves nearly half the work in the innermost loop;
          // the mirror step after the prior completes the matrix.
          for (int b = a; b < n; ++b) out[b] += row[i][a] * row[i][b];
        }
      }
    }
    for (int j = 0; j < m_nCoefficients; ++j) {
      // The prior acts like one more residual, sqrt(prior) x coefficient, for each coefficient.
      // The factor 2 of the derivative is left out here and in the data terms alike.
      jtj.at<double>(6 + j, 6 + j) += m_dPrior;
      jtr.at<double>(6 + j) += m_dPrior * s.coefficients[j];
    }
    // Copies the upper triangle down so that the solver gets a full symmetric matrix.
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < a; ++b) jtj.at<double>(a, b) = jtj.at<double>(b, a);
    return true;
  }

  // Returns a changed copy, so a rejected step leaves the caller's state as it was.
  State step(const State& s, const cv::Mat& delta) const {
    State out = s;
    cv::Matx33d turn;
    cv::Rodrigues(cv::Vec3d(delta.at<double>(0), delta.at<double>(1), delta.at<double>(2)), turn);
    // The turn is multiplied on the left, matching the derivative in linearise. Composing with a
    // matrix from Rodrigues keeps the result a rotation, which adding to the nine entries would
    // not.
    out.rotation = turn * s.rotation;
    for (int a = 0; a < 3; ++a) out.translation[a] += delta.at<double>(3 + a);
    for (int j = 0; j < m_nCoefficients; ++j) out.coefficients[j] += delta.at<double>(6 + j);
    return out;
  }

 private:
  // Columns are stored one after another, `rows` values each. Index j runs through identity first
  // and continues into expression, the order used by State.
  const float* basisColumn(int j, size_t rows) const {
    return j < m_model.identityCount ? m_model.identity.data() + rows * j
                                     : m_model.expression.data() + rows * (j - m_model.identityCount);
  }

  const FaceModel& m_model;
  const std::vector<cv::Point2f>& m_points;
  double m_dPrior;
  double m_dHalf = 0.0;
  double m_dFocal = 0.0;
  int m_nCoefficients = 0;
};

// The pose of the mean from cv::solvePnP: the crop camera is a pinhole of focal length
// (S/2) / tan(fov/2) at the crop's centre, looking down -z with y up, so its points are
// (x, -y, 1 - z) of OpenCV's camera. Falls back to the mean facing the camera over the points.
State StartingPose(const FaceModel& model, const std::vector<cv::Point2f>& points, const Problem& problem) {
  State s;
  s.coefficients.assign(model.identityCount + model.expressionCount, 0.0);
  std::vector<cv::Point3d> object(kMeshPoints);
  std::vector<cv::Point2d> image(kMeshPoints);
  cv::Point2d centre;
  for (int k = 0; k < kMeshPoints; ++k) {
    // Scaling the mean beforehand makes the solved translation come out in camera units and the
    // rotation free of scale.
    object[k] = kModelScale * cv::Point3d(model.mean[3 * k], model.mean[3 * k + 1], model.mean[3 * k + 2]);
    image[k] = cv::Point2d(points[k].x, points[k].y);
    centre += image[k] / kMeshPoints;
  }
  const double h = problem.halfSide(), g = problem.focal();
  const cv::Matx33d intrinsics(g, 0, h, 0, g, h, 0, 0, 1);
  const cv::Matx33d flip(1, 0, 0, 0, -1, 0, 0, 0, -1);
  cv::Vec3d rvec, tvec;
  bool solved = false;
  try {
    // EPnP needs no first guess and supplies one; the iterative solver then refines the same rvec
    // and tvec, which is what its `true` argument asks for.
    solved = cv::solvePnP(object, image, intrinsics, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_EPNP) &&
             cv::solvePnP(object, image, intrinsics, cv::noArray(), rvec, tvec, true, cv::SOLVEPNP_ITERATIVE);
  } catch (const cv::Exception&) {
    solved = false;
  }
  // Adding the six values tests them all at once, since one NaN or infinity makes the sum
  // non-finite. A depth of zero or less would put the face behind the camera.
  if (solved && std::isfinite(rvec[0] + rvec[1] + rvec[2] + tvec[0] + tvec[1] + tvec[2]) && tvec[2] > 0) {
    cv::Matx33d r;
    cv::Rodrigues(rvec, r);
    s.rotation = flip * r;
    // Same change of axes as in `flip`, plus the camera's place at z = 1: an OpenCV depth of 3
    // becomes z = -2, and 1 - z gives 3 again.
    s.translation = cv::Vec3d(tvec[0], -tvec[1], kViewDistance - tvec[2]);
    // A good centre depth does not suffice: the cost is finite only if each mesh point lies in
    // front of the camera.
    if (std::isfinite(problem.cost(s))) return s;
  }
  // One model unit is about one crop pixel at the nominal depth g x 0.01.
  const double depth = g * kModelScale;
  s.rotation = cv::Matx33d::eye();
  // Places the model's origin so that it projects onto the centroid of the points. With side 256
  // the depth is 2.217, and a centroid 20 pixels right of the middle gives x = 20 / 221.7 x 2.217
  // = 0.2.
  s.translation = cv::Vec3d((centre.x - h) / g * depth, -(centre.y - h) / g * depth, kViewDistance - depth);
  return s;
}

// The reference points into `results`, so the caller has to keep that map alive while using it.
const cv::Mat& GraphOutput(const std::map<std::string, cv::Mat>& results, const std::string& name) {
  const auto found = results.find(name);
  if (found == results.end() || found->second.type() != CV_32F || !found->second.isContinuous())
    CV_Error(cv::Error::StsUnmatchedSizes, "mesh_fit3d: sub-graph output " + name + " is not a float tensor");
  return found->second;
}

std::map<std::string, cv::Mat> RunGraph(GlueGraph& graph, const cv::Mat& input,
                                        const std::vector<std::string>& names) {
  if (graph.inputs.size() != 1)
    CV_Error(cv::Error::StsBadArg, "mesh_fit3d: sub-graph " + graph.name + " does not have one input");
  graph.net.setInput(input, graph.inputs[0]);
  std::vector<cv::Mat> results;
  graph.net.forward(results, names);
  std::map<std::string, cv::Mat> named;
  // A result that did not arrive simply has no entry; GraphOutput reports it by name when it is
  // asked for.
  for (size_t k = 0; k < names.size() && k < results.size(); ++k) named[names[k]] = results[k];
  return named;
}

GlueGraph& FindGraph(std::vector<GlueGraph>& graphs, const std::string& name) {
  for (GlueGraph& graph : graphs)
    if (graph.name == name) return graph;
  CV_Error(cv::Error::StsObjectNotFound, "mesh_fit3d: no sub-graph " + name);
}

// A missing key, a value that is not a string and an empty string all raise the same error, and so
// does a parent that is not an object.
std::string Text(const nlohmann::json& object, const char* key) {
  const auto found = object.is_object() ? object.find(key) : object.end();
  if (found == object.end() || !found->is_string() || found->get<std::string>().empty())
    CV_Error(cv::Error::StsBadArg, std::string("mesh_fit3d: parameter ") + key + " must be a name");
  return found->get<std::string>();
}

// Copies the values into memory the Mat owns, so an output stays valid after the local Fit is
// gone.
cv::Mat Row(const float* values, int count) {
  cv::Mat row(1, count, CV_32F);
  std::copy(values, values + count, row.ptr<float>());
  return row;
}

}  // namespace

// Builds the column-major matrix that takes model vertices to crop pixels, still to be divided by
// w. The pose holds the quaternion as w, x, y, z, followed by the translation.
std::array<double, 16> CropChain(const float pose[kPoseValues], int side) {
  float w = pose[0], x = pose[1], y = pose[2], z = pose[3];
  const float length2 = w * w + x * x + y * y + z * z;
  // A quaternion of length zero is left as it is; the formulas below then yield the identity
  // rotation instead of a division by zero.
  if (length2 > 0.0f) {
    const float length = std::sqrt(length2);
    w /= length, x /= length, y /= length, z /= length;
  }
  const float s = static_cast<float>(kModelScale);
  Matrix4 m{};
  m[0] = (1 - 2 * (y * y + z * z)) * s;  // (0, 0)
  // The signs of the w terms are opposite to the usual quaternion matrix, which makes this its
  // transpose. QuaternionOfModelRotation is the matching inverse.
  m[1] = (2 * (x * y - w * z)) * s;      // (1, 0)
  m[2] = (2 * (x * z + w * y)) * s;      // (2, 0)
  m[4] = (2 * (x * y + w * z)) * s;      // (0, 1)
  m[5] = (1 - 2 * (x * x + z * z)) * s;  // (1, 1)
  m[6] = (2 * (y * z - w * x)) * s;      // (2, 1)
  m[8] = (2 * (x * z - w * y)) * s;      // (0, 2)
  m[9] = (2 * (y * z + w * x)) * s;      // (1, 2)
  m[10] = (1 - 2 * (x * x + y * y)) * s;  // (2, 2)
  m[12] = pose[4], m[13] = pose[5], m[14] = pose[6], m[15] = 1;

  Matrix4 view{};
  view[0] = view[5] = view[10] = view[15] = 1;
  view[14] = -kViewDistance;

  Matrix4 projection{};
  const float scale = ProjectionScale();
  projection[0] = projection[5] = scale;
  projection[10] = -kFar / (kFar - kNear);
  // Puts -z of the view space into w. After the view step that is 1 - z, the same depth Problem
  // divides by.
  projection[11] = -1;  // (3, 2)
  projection[14] = -kFar * kNear / (kFar - kNear);  // (2, 3)

  Matrix4 aspect{};
  // Flips y, because clip space points up and the image points down.
  aspect[0] = 1, aspect[5] = -1, aspect[10] = 1, aspect[15] = 1;

  Matrix4 viewport{};
  const float half = static_cast<float>(side / 2.0);
  viewport[0] = viewport[5] = half;
  // The offset sits in the column that multiplies w, so it survives the later division: x = 0.5
  // and w = 2 at side 256 give (64 + 256) / 2 = 160.
  viewport[12] = viewport[13] = half;
  viewport[10] = viewport[15] = 1;

  // Read from right to left: model, view, projection, flip, viewport.
  return Multiply(Multiply(Multiply(Multiply(viewport, aspect), projection), view), m);
}

// Adds the weighted basis columns to the mean, as Problem::vertex does, but for all vertices at
// once and in single precision. The pointers must supply identityCount and expressionCount values.
std::vector<float> Synthesize(const FaceModel& model, const float* identity, const float* expression) {
  const size_t rows = model.mean.size();
  std::vector<float> out(model.mean);
  for (int j = 0; j < model.identityCount; ++j) {
    const float* column = model.identity.data() + rows * j;
    for (size_t r = 0; r < rows; ++r) out[r] += column[r] * identity[j];
  }
  for (int j = 0; j < model.expressionCount; ++j) {
    const float* column = model.expression.data() + rows * j;
    for (size_t r = 0; r < rows; ++r) out[r] += column[r] * expression[j];
  }
  return out;
}

std::vector<cv::Point2d> Project(const std::array<double, 16>& chain, const float* vertices, size_t count) {
  std::vector<cv::Point2d> out(count);
  for (size_t k = 0; k < count; ++k) {
    const double v[4] = {vertices[3 * k], vertices[3 * k + 1], vertices[3 * k + 2], 1.0};
    double clip[4] = {0, 0, 0, 0};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) clip[r] += chain[4 * c + r] * v[c];
    // Dividing by w yields pixels directly, since the viewport is already part of the chain.
    out[k] = cv::Point2d(clip[0] / clip[3], clip[1] / clip[3]);
  }
  return out;
}

// Levenberg-Marquardt fit. With zero iterations the result is the starting pose with all
// coefficients zero.
Fit FitModel(const FaceModel& model, const std::vector<cv::Point2f>& points, int side, int iterations,
             double prior) {
  const size_t rows = model.mean.size();
  // The loops in Problem index the arrays without checks, so all sizes are verified here once.
  if (rows != size_t(3) * kMeshPoints || points.size() != size_t(kMeshPoints) || model.identityCount < 0 ||
      model.expressionCount < 0 || model.identity.size() != rows * size_t(model.identityCount) ||
      model.expression.size() != rows * size_t(model.expressionCount))
    CV_Error(cv::Error::StsUnmatchedSizes, "mesh_fit3d: the face model does not have " +
                                               std::to_string(kMeshPoints) + " vertices and bases of its rows");
  if (side <= 0) CV_Error(cv::Error::StsBadSize, "mesh_fit3d: the crop is empty");
  for (const cv::Point2f& p : points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
      CV_Error(cv::Error::StsBadArg, "mesh_fit3d: a mesh point is not finite");

  const Problem problem(model, points, side, prior);
  State state = StartingPose(model, points, problem);
  double cost = problem.cost(state);
  double damping = 1e-3;
  cv::Mat jtj, jtr;
  bool converged = false;
  // An infinite starting cost skips the loop altogether; the starting pose is then returned with
  // an infinite rmsError.
  for (int it = 0; it < iterations && !converged && std::isfinite(cost); ++it) {
    if (!problem.linearise(state, jtj, jtr)) break;
    bool improved = false;
    for (int attempt = 0; attempt < 8 && !improved; ++attempt) {
      // The damping goes onto a fresh copy, so a retry does not pile it on top of the previous
      // attempt's.
      cv::Mat system = jtj.clone();
      for (int a = 0; a < system.rows; ++a)
        system.at<double>(a, a) += damping * std::max(jtj.at<double>(a, a), 1e-9);
      cv::Mat delta;
      // The factorisation fails when the system is not positive definite; more damping strengthens
      // the diagonal for the next attempt.
      if (!cv::solve(system, -jtr, delta, cv::DECOMP_CHOLESKY)) {
        damping *= 10;
        continue;
      }
      const State next = problem.step(state, delta);
      const double nextCost = problem.cost(next);
      // False for an infinite or NaN cost as well, so such a step is discarded and the damping
      // raised. The accepted cost therefore falls strictly from step to step.
      if (nextCost < cost) {
        const double gain = cost - nextCost;
        state = next;
        improved = true;
        damping = std::max(damping / 3, 1e-9);
        cost = nextCost;
        // Stops once a step gains no more than 1e-10 of the remaining cost.
        converged = gain <= 1e-10 * cost;
      } else {
        damping *= 4;
      }
    }
    // Eight attempts without a gain end the fit with the last accepted state.
    if (!improved) break;
  }

  Fit fit;
  const std::array<double, 4> q = QuaternionOfModelRotation(state.rotation);
  for (int a = 0; a < 4; ++a) fit.pose[a] = static_cast<float>(q[a]);
  for (int a = 0; a < 3; ++a) fit.pose[4 + a] = static_cast<float>(state.translation[a]);
  fit.identity.assign(state.coefficients.begin(), state.coefficients.begin() + model.identityCount);
  fit.expression.assign(state.coefficients.begin() + model.identityCount, state.coefficients.end());
  // Takes the prior out again so that the error speaks of pixels alone. There are two residuals
  // per point, hence the divisor, and the max absorbs a slightly negative rounding remainder.
  double data = cost;
  for (double a : state.coefficients) data -= prior * a * a;
  fit.rmsError = std::sqrt(std::max(0.0, data) / (2.0 * kMeshPoints));
  return fit;
}

void MeshFit3DGlue(std::vector<GlueGraph>& graphs, const nlohmann::json& parameters,
                   const std::map<std::string, cv::Mat>& inputs, const std::vector<std::string>&,
                   std::map<std::string, cv::Mat>& outputs) {
  // Stands in for absent sections. It needs a name because the references below may bind to it for
  // the rest of the function.
  const nlohmann::json none = nlohmann::json::object();
  const nlohmann::json& meshEntry = parameters.contains("mesh") ? parameters["mesh"] : none;
  const nlohmann::json& modelEntry = parameters.contains("model") ? parameters["model"] : none;
  const nlohmann::json& outputEntry = parameters.contains("outputs") ? parameters["outputs"] : none;
  const std::string meshGraph = Text(meshEntry, "graph"), meshOutput = Text(meshEntry, "output");
  const std::string modelGraph = Text(modelEntry, "graph");
  const std::string poseName = Text(outputEntry, "pose"), identityName = Text(outputEntry, "identity"),
                    expressionName = Text(outputEntry, "expression");
  const auto number = [&](const char* key, double fallback) {
    const auto found = parameters.find(key);
    return found != parameters.end() && found->is_number() ? found->get<double>() : fallback;
  };
  // The side has no default: an absent or non-integer value becomes 0 and fails the range check
  // below.
  const double meshSideValue = meshEntry.contains("side") && meshEntry["side"].is_number_integer()
                                   ? meshEntry["side"].get<double>()
                                   : 0.0;
  const double iterations = number("iterations", 20.0), prior = number("prior", 1.0);
  if (!(meshSideValue >= 1 && meshSideValue <= 4096) || !(iterations >= 0 && iterations <= 1000) ||
      !(prior >= 0 && std::isfinite(prior)))
    CV_Error(cv::Error::StsBadArg,
             "mesh_fit3d: mesh side must be 1 to 4096, iterations 0 to 1000 and prior a number >= 0");
  // Converted after the range check, so the value is known to fit an int. A fractional iteration
  // count passes the check and is cut off later, 20.7 to 20.
  const int meshSide = static_cast<int>(meshSideValue);

  if (inputs.size() != 1) CV_Error(cv::Error::StsBadArg, "mesh_fit3d: the container has one input");
  const cv::Mat& input = inputs.begin()->second;
  if (input.dims != 4 || input.size[0] != 1 || input.size[1] != 3 || input.size[2] != input.size[3] ||
      input.size[2] <= 0 || input.type() != CV_32F || !input.isContinuous())
    CV_Error(cv::Error::StsBadSize, "mesh_fit3d: the input is not one square 3-plane float crop");
  const int side = input.size[2];

  // The face model, from the sub-graph that holds it.
  GlueGraph& arrays = FindGraph(graphs, modelGraph);
  const std::map<std::string, cv::Mat> held = RunGraph(arrays, input, {"mean", "identity", "expression"});
  const cv::Mat& mean = GraphOutput(held, "mean");
  const cv::Mat& identity = GraphOutput(held, "identity");
  const cv::Mat& expression = GraphOutput(held, "expression");
  FaceModel model;
  const size_t rows = mean.total();
  // The zero test comes first because the remainders divide by `rows`. Whole multiples are
  // required since the column counts are derived from them: 120 values over 30 rows are 4 columns.
  if (rows == 0 || identity.total() % rows != 0 || expression.total() % rows != 0)
    CV_Error(cv::Error::StsUnmatchedSizes, "mesh_fit3d: the model's bases do not have the mean's rows");
  // The arrays are copied into the model before the mesh sub-graph runs, so the fit does not read
  // from the first run's output buffers.
  model.mean.assign(mean.ptr<float>(), mean.ptr<float>() + rows);
  model.identity.assign(identity.ptr<float>(), identity.ptr<float>() + identity.total());
  model.expression.assign(expression.ptr<float>(), expression.ptr<float>() + expression.total());
  model.identityCount = static_cast<int>(identity.total() / rows);
  model.expressionCount = static_cast<int>(expression.total() / rows);

  // The mesh on the crop, resized to the mesh's own side when the crop has another.
  cv::Mat meshInput = input;
  if (side != meshSide) {
    const int dims[4] = {1, 3, meshSide, meshSide};
    // meshInput still shares the caller's data at this point. The sizes differ in this branch, so
    // create allocates a new buffer and the input is not overwritten.
    meshInput.create(4, dims, CV_32F);
    for (int c = 0; c < 3; ++c) {
      const cv::Mat plane(side, side, CV_32F, const_cast<float*>(input.ptr<float>()) + size_t(c) * side * side);
      // A view on one plane of the new buffer; resize finds the right size and type already there
      // and writes straight into it.
      cv::Mat resized(meshSide, meshSide, CV_32F, meshInput.ptr<float>() + size_t(c) * meshSide * meshSide);
      cv::resize(plane, resized, resized.size(), 0, 0, cv::INTER_LINEAR);
    }
  }
  const std::map<std::string, cv::Mat> meshResult = RunGraph(FindGraph(graphs, meshGraph), meshInput, {meshOutput});
  const cv::Mat& mesh = GraphOutput(meshResult, meshOutput);
  if (mesh.total() != size_t(3) * kMeshPoints)
    CV_Error(cv::Error::StsUnmatchedSizes, "mesh_fit3d: the mesh output " + meshOutput + " does not hold " +
                                               std::to_string(kMeshPoints) + " points");
  // Mesh points come in pixels of the mesh's own input: with a crop of 256 and a mesh side of 192,
  // x = 96 becomes 128.
  const double toCrop = static_cast<double>(side) / meshSide;
  std::vector<cv::Point2f> points(kMeshPoints);
  const float* m = mesh.ptr<float>();
  for (int k = 0; k < kMeshPoints; ++k)
    points[k] = cv::Point2f(static_cast<float>(m[3 * k] * toCrop), static_cast<float>(m[3 * k + 1] * toCrop));

  const Fit fit = FitModel(model, points, side, static_cast<int>(iterations), prior);
  outputs[poseName] = Row(fit.pose.data(), kPoseValues);
  outputs[identityName] = Row(fit.identity.data(), model.identityCount);
  outputs[expressionName] = Row(fit.expression.data(), model.expressionCount);
}

}  // namespace mesh3d
}  // namespace lv_mnn
