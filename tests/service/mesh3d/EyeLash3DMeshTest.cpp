// The 3D eyelash mesh: contour projection and resampling, the 47-point eye blocks, the fit
// against an independent double-precision model of both moving-least-squares stages, the
// per-eye draw mesh in the scratch record, and the fits that must fail without changing the
// mesh.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/CurveGeometry.h"
#include "core/Vector2.h"
#include "service/core/ScratchMeshRecord.h"
#include "service/face/Face2DInfo.h"
#include "service/face/ModelFace3D.h"
#include "service/face/SyntheticFace.h"
#include "service/mesh3d/EyeLash3DMesh.h"
#include "support/LogCapture.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::EyeLash3DMesh;
using ServiceEngine::Face2DInfo;
using ServiceEngine::ModelFace3D;
using ServiceEngine::ScratchMeshRecord;
using Complex = std::complex<double>;

// The lash buffer holds the source points and the frame holds the landmarks. Width and height
// differ in both, so mixing up the axes or the two spaces changes the numbers.
constexpr int kBufferWidth = 512;
constexpr int kBufferHeight = 256;
constexpr int kFrameWidth = 1000;
constexpr int kFrameHeight = 1500;

// Column-major model-view-projection matrices with a perspective divide: x and y scaled
// and shifted, w = 1 + z / depth. The two eyes' matrices differ so that using one for the
// other shows.
struct Matrix {
  // Element (row r, column c) is m[4 * c + r].
  float m[16];
};
Matrix Perspective(float scaleX, float scaleY, float shiftX, float shiftY, float depth) {
  Matrix r{};
  r.m[0] = scaleX;         // row 0, column 0
  r.m[12] = shiftX;        // row 0, column 3
  r.m[5] = scaleY;         // row 1, column 1
  r.m[13] = shiftY;        // row 1, column 3
  r.m[11] = 1.0f / depth;  // row 3, column 2
  r.m[15] = 1.0f;          // row 3, column 3
  return r;
}
// The vertical shift centres the lids in the buffer: with scale 1/40 and shift 45/40, model y =
// -45 becomes clip 0 and so row 128 of 256. The second matrix does the same for y = -44.
const Matrix kFirstEyeMvp = Perspective(1.0f / 80.0f, 1.0f / 40.0f, 0.0f, 45.0f / 40.0f, 400.0f);
const Matrix kSecondEyeMvp = Perspective(1.0f / 72.0f, 1.0f / 36.0f, 0.02f, 44.0f / 36.0f, 300.0f);

// Points become complex numbers so that lengths, rotations and dot or cross products are single
// operations in double precision.
Complex C(const Vector2& p) { return Complex(p.x, p.y); }

Complex ProjectReference(const Matrix& mvp, const float* xyz, int width, int height) {
  double clip[4];
  for (int r = 0; r < 4; ++r) {
    clip[r] = double(mvp.m[r]) * xyz[0] + double(mvp.m[4 + r]) * xyz[1] +
              double(mvp.m[8 + r]) * xyz[2] + double(mvp.m[12 + r]);
  }
  // After the divide by w, -1 to 1 maps to 0 to width or height, without flipping y. Clip z is
  // computed but not needed.
  return Complex((clip[0] / clip[3] * 0.5 + 0.5) * width, (clip[1] / clip[3] * 0.5 + 0.5) * height);
}

// Moving least squares with weights 1 / (d^4 + 1e-8), written over complex numbers.
std::vector<double> Weights(Complex v, const std::vector<Complex>& p) {
  std::vector<double> w;
  // std::norm is the squared distance, so squaring it gives d^4. The small term keeps the weight
  // finite for a point on its control: distance 0 gives 1e8, while distance 10 gives about 1e-4,
  // so the nearest control dominates.
  for (const Complex& pk : p) w.push_back(1.0 / (std::pow(std::norm(pk - v), 2) + 1e-8));
  return w;
}
// Computes the weighted means p* and q* of both control sets. The same weights, taken from the
// source side, serve both, so w, p and q must have equal lengths and matching order.
void Centroids(const std::vector<double>& w, const std::vector<Complex>& p,
               const std::vector<Complex>& q, Complex& ps, Complex& qs) {
  double sw = 0.0;
  ps = qs = 0.0;
  for (size_t k = 0; k < w.size(); ++k) {
    sw += w[k];
    ps += w[k] * p[k];
    qs += w[k] * q[k];
  }
  ps /= sw;
  qs /= sw;
}
// (v - p*) M^-1 sum w p^T q + q*, with M = sum w p^T p over the centred controls.
Complex AffineReference(Complex v, const std::vector<Complex>& p, const std::vector<Complex>& q) {
  const std::vector<double> w = Weights(v, p);
  Complex ps, qs;
  Centroids(w, p, q, ps, qs);
  // Points are row vectors here: m gathers p^T p, a symmetric matrix, and b gathers p^T q.
  // Swapping the indices of b would transpose the resulting map.
  double m[2][2] = {}, b[2][2] = {};
  for (size_t k = 0; k < w.size(); ++k) {
    const double ph[2] = {(p[k] - ps).real(), (p[k] - ps).imag()};
    const double qh[2] = {(q[k] - qs).real(), (q[k] - qs).imag()};
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) {
        m[r][c] += w[k] * ph[r] * ph[c];
        b[r][c] += w[k] * ph[r] * qh[c];
      }
  }
  // The determinant is zero when the controls lie on one line. The square used as control set here
  // spans both directions, so it can be inverted unless its side has no length.
  const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  const double inv[2][2] = {{m[1][1] / det, -m[0][1] / det}, {-m[1][0] / det, m[0][0] / det}};
  const double d[2] = {(v - ps).real(), (v - ps).imag()};
  // This is the row vector v - p* times the inverse. The return line multiplies it by b and moves
  // the result to q*.
  const double e[2] = {d[0] * inv[0][0] + d[1] * inv[1][0], d[0] * inv[0][1] + d[1] * inv[1][1]};
  return qs + Complex(e[0] * b[0][0] + e[1] * b[1][0], e[0] * b[0][1] + e[1] * b[1][1]);
}
// The rigid map turns v - p* by the angle of mu = sum w (q - q*) conj(p - p*), its length
// kept up to the regularisation: q* + |v - p*| f / (|f| + 1e-8) with f = mu (v - p*).
Complex RigidReference(Complex v, const std::vector<Complex>& p, const std::vector<Complex>& q) {
  const std::vector<double> w = Weights(v, p);
  Complex ps, qs;
  Centroids(w, p, q, ps, qs);
  // Multiplying by the conjugate adds up how far the controls turn from p to q. The length of mu
  // carries the scale, which the return line divides out again.
  Complex mu = 0.0;
  for (size_t k = 0; k < w.size(); ++k) mu += w[k] * (q[k] - qs) * std::conj(p[k] - ps);
  const Complex f = mu * (v - ps);
  // For v on the centroid both lengths are zero, and the small term turns 0 / 0 into 0, giving q*
  // itself. For v on a control, the weight of 1e8 pulls p* onto v and q* onto the control's
  // target, so such points land practically on their targets.
  return qs + f * (std::abs(v - ps) / (std::abs(f) + 1e-8));
}

// The square u, v, v + q, u + q over a chord, q a quarter turn from it on the side where
// d x q > 0 (counter-clockwise in these coordinates).
std::vector<Complex> SquareReference(Complex u, Complex v) {
  const Complex d = v - u;
  // Multiplying by i turns (x, y) into (-y, x). A chord from (0, 0) to (10, 0) gives the further
  // corners (10, 10) and (0, 10).
  return {u, v, v + d * Complex(0, 1), u + d * Complex(0, 1)};
}

std::vector<Complex> LidTargets(const lvtest::FaceLandmarks& face, const int (&ids)[5]) {
  Vector2 controls[5];
  for (int i = 0; i < 5; ++i) controls[i] = face[ids[i]];
  Vector2 out[13];
  // Five landmarks form 4 segments of 3 steps each, and the end point makes 4 * 3 + 1 = 13
  // samples. The landmarks themselves are samples 0, 3, 6, 9 and 12.
  LVCore::SampleCardinalSpline(controls, 5, 3, 0.5f, out);
  std::vector<Complex> r;
  for (const Vector2& p : out) r.push_back(C(p));
  return r;
}

// The warped mesh of both eyes from the mesh's source points, its projected contours and
// the face, every step in double.
// `ownWidths` sizes each eye by its own landmarks, the fit a narrower eye must not get.
std::vector<Complex> FitReference(const EyeLash3DMesh& mesh, const lvtest::FaceLandmarks& face,
                                  bool lower, bool ownWidths = false) {
  // Both lids run from the same first corner to the same last corner, 18 to 22 and 36 to 40, and
  // differ in the three landmarks between. This keeps sample i of a lid matched with contour point
  // i of the mesh.
  static const int kUpper[2][5] = {{18, 19, 20, 21, 22}, {36, 37, 38, 39, 40}};
  static const int kLower[2][5] = {{18, 25, 24, 23, 22}, {36, 43, 42, 41, 40}};
  const auto& ids = lower ? kLower : kUpper;
  const std::vector<Complex> targets[2] = {LidTargets(face, ids[0]), LidTargets(face, ids[1])};

  // Contour points 0 to 6 belong to the first eye and 7 to 13 to the second, so these are
  // corner-to-corner widths in the lash buffer.
  const double modelWidth[2] = {
      std::abs(C(mesh.m_arrContourPoints[0]) - C(mesh.m_arrContourPoints[6])),
      std::abs(C(mesh.m_arrContourPoints[7]) - C(mesh.m_arrContourPoints[13]))};
  const double landmarkWidth[2] = {std::abs(C(face[18]) - C(face[22])),
                                   std::abs(C(face[36]) - C(face[40]))};
  const double widest = std::max(landmarkWidth[0], landmarkWidth[1]);
  // The wider eye keeps its landmark width, and the narrower one gets that width times the model's
  // ratio. With landmark widths 100 and 60 and model widths 80 and 72, the second eye is sized 100
  // * 72 / 80 = 90, not 60. Equal landmark widths are both kept.
  const double width[2] = {
      landmarkWidth[0] >= landmarkWidth[1] ? landmarkWidth[0]
                                           : widest * modelWidth[0] / modelWidth[1],
      landmarkWidth[1] >= landmarkWidth[0] ? landmarkWidth[1]
                                           : widest * modelWidth[1] / modelWidth[0]};
  const double* chosen = ownWidths ? landmarkWidth : width;

  std::vector<Complex> out;
  for (int eye = 0; eye < 2; ++eye) {
    const Vector2* src = mesh.m_arrSrcMeshPoints + 47 * eye;
    const std::vector<Complex>& t = targets[eye];
    const Complex chord = t[12] - t[0];
    const std::vector<Complex> p = SquareReference(C(src[0]), C(src[12]));
    // The target square starts at the first corner and follows the lid's direction, but its side
    // is the chosen width, so its second corner need not be the last landmark. A lid whose ends
    // meet has no direction, and the division by its length fails.
    const std::vector<Complex> q =
        SquareReference(t[0], t[0] + chord / std::abs(chord) * chosen[eye]);
    std::vector<Complex> middle;
    // Both squares turn the same way, so a single shift, turn and scale maps p to q. An affine fit
    // reproduces such a map at every point, and this first stage therefore places the block
    // without bending it.
    for (int j = 0; j < 47; ++j) middle.push_back(AffineReference(C(src[j]), p, q));
    // The offset is added to both control sets but not to the points being mapped, so contour
    // point i lies about 0.00014 away from its own control instead of on it.
    const Complex offset(0.0001, 0.0001);
    std::vector<Complex> rp, rq;
    // The first 13 points of a block are its contour. They act as controls of the second stage,
    // which bends the placed block until the contour follows the lid samples.
    for (int i = 0; i < 13; ++i) {
      rp.push_back(middle[i] + offset);
      rq.push_back(t[i] + offset);
    }
    for (int j = 0; j < 47; ++j) out.push_back(RigidReference(middle[j], rp, rq));
  }
  return out;
}

// Landmarks i0..i1 scaled by `factor` about their mean.
void ScaleLandmarks(lvtest::FaceLandmarks& face, int i0, int i1, float factor) {
  // The mean is summed in a first pass, before a landmark is moved; scaling while averaging would
  // shift the centre.
  Vector2 mean;
  for (int i = i0; i <= i1; ++i) {
    mean.x += face[i].x / float(i1 - i0 + 1);
    mean.y += face[i].y / float(i1 - i0 + 1);
  }
  for (int i = i0; i <= i1; ++i) {
    face[i] =
        Vector2(mean.x + (face[i].x - mean.x) * factor, mean.y + (face[i].y - mean.y) * factor);
  }
}
// After this the eye has zero width and its lid curve shrinks to one point, which leaves nothing
// to take a direction from.
void CollapseLandmarks(lvtest::FaceLandmarks& face, int i0, int i1) {
  for (int i = i0; i <= i1; ++i) face[i] = face[i0];
}

bool AllFinite(const Vector2* points, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return false;
  return true;
}

class EyeLash3DMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_mesh.m_nWidth = kBufferWidth;
    m_mesh.m_nHeight = kBufferHeight;
    // The mesh borrows the model. m_model is declared before m_mesh, so it is destroyed later and
    // the pointer stays good for the mesh's lifetime.
    m_mesh.m_pRefModel3D = &m_model;
    m_record.reset(new ScratchMeshRecord());
    SetFace(lvtest::SyntheticFrontalFace());
  }
  void SetFace(const lvtest::FaceLandmarks& landmarks) {
    m_landmarks = landmarks;
    // The landmark array and its count are set together, as the mesh reads the face through
    // Face2DInfo and not through m_landmarks.
    std::copy(landmarks.begin(), landmarks.end(), m_face.m_aLandmarks);
    m_face.m_nLandmarkCount = Face2DInfo::kLandmarkCount;
  }
  // Fits with the standard pair of matrices. Tests that alter a matrix call m_mesh.Process
  // themselves.
  bool Process() { return m_mesh.Process(&m_face, kFirstEyeMvp.m, kSecondEyeMvp.m); }

  ModelFace3D m_model;
  EyeLash3DMesh m_mesh;
  Face2DInfo m_face;
  lvtest::FaceLandmarks m_landmarks{};
  std::unique_ptr<ScratchMeshRecord> m_record;
};

TEST(EyeLash3DMeshResampleTest, SevenPointsOnALineGiveThirteenEvenlySpacedOnes) {
  struct Case {
    const char* name;
    float along[7];  // positions along the line
  };
  const Case cases[] = {
      {"even", {0, 10, 20, 30, 40, 50, 60}},
      {"uneven", {0, 8, 19, 30, 43, 52, 60}},
  };
  ASSERT_GT(std::size(cases), 0u);
  // The direction has length 1 (0.64 + 0.36), so the cross product further down is the distance
  // from the line, in the same units as the points.
  const Vector2 origin(40.0f, 70.0f), direction(0.8f, -0.6f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector2 points[7];
    for (int i = 0; i < 7; ++i)
      points[i] = Vector2(origin.x + direction.x * c.along[i], origin.y + direction.y * c.along[i]);
    // The spline's own largest step bounds how far a sample can sit from its even place.
    Vector2 spline[97];
    // Seven points and 16 steps per segment give 6 * 16 + 1 = 97 samples.
    LVCore::SampleCardinalSpline(points, 7, 16, 0.5f, spline);
    double step = 0.0;
    for (int i = 1; i < 97; ++i) step = std::max(step, std::abs(C(spline[i]) - C(spline[i - 1])));
    ASSERT_GT(step, 0.0);

    Vector2 out[13];
    ASSERT_TRUE(EyeLash3DMesh::ResampleContour(points, 7, out, 13));
    // The ends have to be copied exactly, not merely come close, because the contour corners fix
    // the chord that later steps build on.
    EXPECT_EQ(out[0].x, points[0].x);
    EXPECT_EQ(out[12].y, points[6].y);
    for (int k = 0; k < 13; ++k) {
      const Complex even = C(points[0]) + (C(points[6]) - C(points[0])) * (k / 12.0);
      // The sample may be off by one spline step at most, with a small allowance for float
      // rounding. This holds for the uneven input too, so samples are spread by length along the
      // curve and not by input index.
      EXPECT_LE(std::abs(C(out[k]) - even), step + 1e-4) << "point " << k;
      const Complex d = C(out[k]) - C(origin);  // on the line
      EXPECT_NEAR(d.real() * direction.y - d.imag() * direction.x, 0.0, 1e-3) << "point " << k;
      // Neighbours must differ, since two equal samples would put a repeated point into the
      // contour.
      if (k > 0) {
        EXPECT_GT(std::abs(C(out[k]) - C(out[k - 1])), 0.0) << "point " << k;
      }
    }
  }
}

TEST(EyeLash3DMeshResampleTest, RefusesOtherCountsAndAContourOfNoLength) {
  Vector2 line[7], point[7];
  for (int i = 0; i < 7; ++i) {
    line[i] = Vector2(10.0f * i, 5.0f);
    point[i] = Vector2(3.0f, 4.0f);
  }
  struct Case {
    const char* name;
    const Vector2* points;
    int count;
    int outCount;
  };
  // Each case breaks one condition and keeps the others valid. The last has the right counts but
  // zero length, so there is nothing to divide into equal parts.
  const Case cases[] = {{"six points", line, 6, 13},
                        {"twelve outputs", line, 7, 12},
                        {"all points equal", point, 7, 13}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector2 out[13];
    // The marker value shows that a refused call leaves the output as it was, which lets a caller
    // keep its old points.
    for (Vector2& p : out) p = Vector2(-7.0f, -7.0f);
    EXPECT_FALSE(EyeLash3DMesh::ResampleContour(c.points, c.count, out, c.outCount));
    for (const Vector2& p : out) EXPECT_TRUE(p.x == -7.0f && p.y == -7.0f);
  }
}

// Points 0-41 of the block of `c`, and the five points towards the other contour.
void ExpectBlock(const Vector2* block, const Vector2* c, const Vector2* other,
                 const Vector2* otherBlock, bool first, Complex n) {
  // The chord f runs from the first to the last contour point. Both outer rows are laid over a
  // base line twice that long and centred on c0: i = 0 gives c0 - f, i = 6 gives c0 and i = 12
  // gives the last contour point.
  const Complex c0 = C(c[0]), f = C(c[12]) - C(c[0]);
  for (int i = 0; i < 13; ++i) {
    const Complex b = c0 - f + f * (2.0 * i / 12.0);
    EXPECT_LT(std::abs(C(block[i]) - C(c[i])), 1e-4) << i;
    EXPECT_LT(std::abs(C(block[13 + i]) - (b + n)), 1e-3) << 13 + i;
    EXPECT_LT(std::abs(C(block[26 + i]) - (b - n)), 1e-3) << 26 + i;
  }
  // Point 39 is the free end of the base line, and 40 and 41 lie halfway from it to the ends of
  // the two rows, closing the block on that side.
  EXPECT_LT(std::abs(C(block[39]) - (c0 - f)), 1e-3);
  EXPECT_LT(std::abs(C(block[40]) - (C(block[13]) + c0 - f) * 0.5), 1e-3);
  EXPECT_LT(std::abs(C(block[41]) - (C(block[26]) + c0 - f) * 0.5), 1e-3);
  // Goes a third of the way to the point with the same index in the other eye's block. The other
  // third point sits at two thirds, so the blocks leave a gap between them.
  auto third = [&](int i) { return C(block[i]) + (C(otherBlock[i]) - C(block[i])) / 3.0; };
  const Complex end = C(c[12]) + (C(other[12]) - C(c[12])) / 3.0;
  // The five closing points have the same positions in both blocks but are numbered in opposite
  // order: the first eye ends with its tip at 46, the second starts with it at 42. Point 44 is the
  // lower one in both.
  const int tip = first ? 46 : 42, upper = first ? 45 : 43, lower = 44;
  const int upperMid = first ? 43 : 45, lowerMid = first ? 42 : 46;
  EXPECT_LT(std::abs(C(block[tip]) - end), 1e-3);
  EXPECT_LT(std::abs(C(block[upper]) - third(25)), 1e-3);
  EXPECT_LT(std::abs(C(block[lower]) - third(38)), 1e-3);
  EXPECT_LT(std::abs(C(block[upperMid]) - (third(25) + end) * 0.5), 1e-3);
  EXPECT_LT(std::abs(C(block[lowerMid]) - (third(38) + end) * 0.5), 1e-3);
}

TEST(EyeLash3DMeshPointsTest, RowsLieAtNineTenthsOfTheChordFromTheBaseAndFarPointsAThirdAcross) {
  // The offset has nine tenths of the chord's length. A level chord of 12 * 10 = 120 gives 108,
  // and one of 144 gives 129.6. The slanted chord (96, 72) is 120 long and gives (64.8, -86.4),
  // again of length 108. For both chords along y the x part is negative, whichever way they run.
  struct Case {
    const char* name;
    Vector2 start[2];
    Vector2 step[2];
    Complex n[2];  // the offset expected for each eye
  };
  // Level chords: n = (0, -1) scaled, so the row 13-25 lies above the base, whichever way
  // the contour runs. Chords along y: n = (-1, 0) scaled. A slanted chord: n = (f.y / f.x, -1).
  const Case cases[] = {
      {"level", {{100, 60}, {400, 62}}, {{10, 0}, {-12, 0}}, {{0, -108}, {0, -129.6}}},
      {"along y", {{50, 20}, {300, 200}}, {{0, 5}, {0, -4}}, {{-54, 0}, {-43.2, 0}}},
      {"slanted", {{100, 100}, {300, 100}}, {{8, 6}, {8, 6}}, {{64.8, -86.4}, {64.8, -86.4}}},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector2 contour[2][13];
    for (int eye = 0; eye < 2; ++eye) {
      for (int i = 0; i < 13; ++i) {
        // A bump across the chord that leaves the chord itself unchanged.
        const float bump = (i == 0 || i == 12) ? 0.0f : 3.0f * std::sin(0.5f * i);
        // The bump is at right angles to the step. As the expected rows are computed from the
        // chord alone, following the bent contour would fail.
        contour[eye][i] = Vector2(c.start[eye].x + c.step[eye].x * i - bump * c.step[eye].y * 0.1f,
                                  c.start[eye].y + c.step[eye].y * i + bump * c.step[eye].x * 0.1f);
      }
    }
    Vector2 out[94];
    // Both eyes are built in one call because the last five points of each block depend on the
    // other block.
    ASSERT_TRUE(EyeLash3DMesh::BuildMeshPoints(contour[0], contour[1], out));
    ExpectBlock(out, contour[0], contour[1], out + 47, true, c.n[0]);
    ExpectBlock(out + 47, contour[1], contour[0], out, false, c.n[1]);
  }
}

TEST(EyeLash3DMeshPointsTest, AChordOfNoLengthIsRefused) {
  // The closed contour has length, going out to 5 and back, so resampling would not object to it.
  // Its ends meet, though, which leaves the chord without a direction for the rows.
  Vector2 good[13], closed[13];
  for (int i = 0; i < 13; ++i) {
    good[i] = Vector2(10.0f * i, 0.0f);
    closed[i] = Vector2(5.0f * std::sin(0.5f * 3.14159265f * i / 6.0f), 0.0f);  // ends at 0
  }
  // sin of an approximate pi is not exactly zero, so the end is set equal to the start by hand.
  closed[12] = closed[0];
  Vector2 out[94];
  EXPECT_FALSE(EyeLash3DMesh::BuildMeshPoints(closed, good, out));
  // The closed contour is tried as either eye, because one good eye must not hide the other.
  EXPECT_FALSE(EyeLash3DMesh::BuildMeshPoints(good, closed, out));
}

TEST(EyeLash3DMeshStateTest, ConstructionZeroesEveryMember) {
  EyeLash3DMesh mesh;
  EXPECT_EQ(mesh.m_nWidth, 0);
  EXPECT_EQ(mesh.m_nHeight, 0);
  EXPECT_FALSE(mesh.m_bIsLowerEyeLash);
  EXPECT_EQ(mesh.m_nContourPointCount, 0);
  EXPECT_EQ(mesh.m_nMeshPointCount, 0);
  EXPECT_EQ(mesh.m_pRefModel3D, nullptr);
  // The loops run past the 94 mesh points and 14 contour points that a fit fills, to cover the
  // spare entries as well.
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(mesh.m_arrSrcMeshPoints[i].x == 0.0f && mesh.m_arrSrcMeshPoints[i].y == 0.0f);
    EXPECT_TRUE(mesh.m_arrDstMeshPoints[i].x == 0.0f && mesh.m_arrDstMeshPoints[i].y == 0.0f);
  }
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(mesh.m_arrContourPoints[i].x == 0.0f && mesh.m_arrContourPoints[i].y == 0.0f);
  // Nothing fitted yet: an empty draw mesh.
  ScratchMeshRecord record{};
  // A count left over from earlier use of the record has to be overwritten with zero, not just
  // left alone.
  record.m_nPointCount = 9;
  mesh.BuildDrawMesh(&record, true, kFrameWidth, kFrameHeight);
  EXPECT_EQ(record.m_nPointCount, 0);
  EXPECT_EQ(record.m_nTriangleCount, 0);
  EXPECT_EQ(record.m_nIndexCount, 0);
}

TEST_F(EyeLash3DMeshTest, ContoursProjectTheLidVerticesOrTheBuiltInLowerLidWithTheirMatrix) {
  struct Case {
    bool lower;
    const Matrix* mvp;    // the matrix both eyes must use
    const Matrix* other;  // the one they must not
  };
  // One matrix serves both eyes, chosen by lash type: the second for upper lashes and the first
  // for lower ones. Changing this choice also changes which matrix the failing fits further down
  // have to spoil.
  const Case cases[] = {{false, &kSecondEyeMvp, &kFirstEyeMvp},
                        {true, &kFirstEyeMvp, &kSecondEyeMvp}};
  ASSERT_GT(std::size(cases), 0u);
  // Seven vertex numbers for each eye, in contour order. A vertex takes three floats, hence the
  // factor 3 below.
  const int upper[14] = {53, 55, 56, 57, 58, 59, 60, 66, 68, 69, 70, 71, 72, 73};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lower ? "lower lashes" : "upper lashes");
    m_mesh.m_bIsLowerEyeLash = c.lower;
    m_mesh.ProjectEyeContours(kFirstEyeMvp.m, kSecondEyeMvp.m);
    ASSERT_EQ(m_mesh.m_nContourPointCount, 14);
    for (int i = 0; i < 14; ++i) {
      const float* xyz =
          c.lower ? EyeLash3DMesh::kLowerLidContour[i] : m_model.GetVertices() + 3 * upper[i];
      const Complex expected = ProjectReference(*c.mvp, xyz, kBufferWidth, kBufferHeight);
      const Complex wrong = ProjectReference(*c.other, xyz, kBufferWidth, kBufferHeight);
      // If both matrices put a vertex on nearly the same pixel, the check after this would pass
      // with the wrong one.
      ASSERT_GT(std::abs(expected - wrong), 1.0);  // the matrices tell apart
      EXPECT_LT(std::abs(C(m_mesh.m_arrContourPoints[i]) - expected), 1e-3) << i;
      // Inside the buffer, so the contours are usable as texture coordinates.
      EXPECT_GT(expected.real(), 0.0);
      EXPECT_LT(expected.real(), kBufferWidth);
      EXPECT_GT(expected.imag(), 0.0);
      EXPECT_LT(expected.imag(), kBufferHeight);
    }
  }
  // The built-in lower lid: the second eye mirrors the first about x = -0.3065.
  for (int i = 0; i < 7; ++i) {
    // Mirrored x values add up to twice the axis position. The first point at -52.239 is paired
    // with one near 51.626, so the second contour runs in the opposite x direction to the first.
    EXPECT_NEAR(EyeLash3DMesh::kLowerLidContour[i][0] + EyeLash3DMesh::kLowerLidContour[7 + i][0],
                -0.6131, 3e-4);
    EXPECT_EQ(EyeLash3DMesh::kLowerLidContour[i][1], EyeLash3DMesh::kLowerLidContour[7 + i][1]);
    EXPECT_EQ(EyeLash3DMesh::kLowerLidContour[i][2], EyeLash3DMesh::kLowerLidContour[7 + i][2]);
  }
  EXPECT_EQ(EyeLash3DMesh::kLowerLidContour[0][0], -52.239002f);
  EXPECT_EQ(EyeLash3DMesh::kLowerLidContour[13][2], 12.818601f);
}

TEST_F(EyeLash3DMeshTest, FittedPointsMatchBothMovingLeastSquaresStages) {
  struct Case {
    const char* name;
    bool lower;
    lvtest::FaceLandmarks face;
  };
  const lvtest::FaceLandmarks frontal = lvtest::SyntheticFrontalFace();
  // Narrowing one eye makes the width rule matter: with equal widths both eyes keep their own size
  // and the model's ratio is not used.
  lvtest::FaceLandmarks narrowRight = frontal;
  ScaleLandmarks(narrowRight, 36, 43, 0.6f);
  // The turn is applied before the scaling, so the narrowed eye keeps the tilt of the face and the
  // lid chord is no longer level.
  lvtest::FaceLandmarks narrowLeft = lvtest::RotatedFace(frontal, 12.0, Vector2(500, 650));
  ScaleLandmarks(narrowLeft, 18, 25, 0.75f);
  const Case cases[] = {
      {"upper, equal widths", false, frontal},
      {"lower, equal widths", true, frontal},
      {"upper, narrow second eye", false, narrowRight},
      {"lower, narrow second eye", true, narrowRight},
      {"upper, turned face with a narrow first eye", false, narrowLeft},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFace(c.face);
    m_mesh.m_bIsLowerEyeLash = c.lower;
    ASSERT_TRUE(Process());
    ASSERT_EQ(m_mesh.m_nMeshPointCount, 94);

    // The source mesh is the block layout over the resampled contours.
    Vector2 resampled[2][13], blocks[94];
    ASSERT_TRUE(EyeLash3DMesh::ResampleContour(m_mesh.m_arrContourPoints, 7, resampled[0], 13));
    ASSERT_TRUE(EyeLash3DMesh::ResampleContour(m_mesh.m_arrContourPoints + 7, 7, resampled[1], 13));
    ASSERT_TRUE(EyeLash3DMesh::BuildMeshPoints(resampled[0], resampled[1], blocks));
    for (int j = 0; j < 94; ++j) {
      // Exact equality is expected because the same functions run on the same contour points. This
      // ties the fit's source points to the resampling and layout tests above.
      EXPECT_EQ(m_mesh.m_arrSrcMeshPoints[j].x, blocks[j].x) << j;
      EXPECT_EQ(m_mesh.m_arrSrcMeshPoints[j].y, blocks[j].y) << j;
    }

    // The reference starts from the mesh's own source and contour points, so an error here lies in
    // the warp and not in projection or layout. Landmarks come from the case's face, not from the
    // mesh.
    const std::vector<Complex> expected = FitReference(m_mesh, c.face, c.lower);
    double worst = 0.0;
    for (int j = 0; j < 94; ++j)
      worst = std::max(worst, std::abs(C(m_mesh.m_arrDstMeshPoints[j]) - expected[j]));
    // The worst point of both eyes must agree to a thousandth of a pixel, which leaves room for
    // float against double.
    EXPECT_LE(worst, 1e-3);

    // The contour lands on the lid landmarks' curve: its ends on the corners.
    EXPECT_LT(std::abs(C(m_mesh.m_arrDstMeshPoints[0]) - C(c.face[18])), 0.01);
    // Block offsets: 12 is the last contour point of the first eye, 47 the first and 59 the last
    // of the second. The narrowed eyes meet this too, since the second stage pulls the contour to
    // the landmarks whatever width the first stage used.
    EXPECT_LT(std::abs(C(m_mesh.m_arrDstMeshPoints[12]) - C(c.face[22])), 0.01);
    EXPECT_LT(std::abs(C(m_mesh.m_arrDstMeshPoints[47]) - C(c.face[36])), 0.01);
    EXPECT_LT(std::abs(C(m_mesh.m_arrDstMeshPoints[59]) - C(c.face[40])), 0.01);
    // The lid's middle sample is its middle landmark: 20 (38) above, 24 (42) below.
    EXPECT_LT(std::abs(C(m_mesh.m_arrDstMeshPoints[6]) - C(c.face[c.lower ? 24 : 20])), 0.01);
    // 53 is 47 + 6, the middle contour point of the second eye.
    EXPECT_LT(std::abs(C(m_mesh.m_arrDstMeshPoints[53]) - C(c.face[c.lower ? 42 : 38])), 0.01);
  }
}

TEST_F(EyeLash3DMeshTest, TheNarrowerEyeIsSizedByTheWiderOneAndTheModelRatio) {
  // Each eye narrowed in turn: the fit follows the wider eye's width times the model's
  // ratio, and sizing the narrow eye by its own landmarks would move it by pixels.
  struct Case {
    const char* name;
    int first, last;  // the landmarks of the eye made narrow
    int eye;          // its mesh block
  };
  const Case cases[] = {{"first eye narrow", 18, 25, 0}, {"second eye narrow", 36, 43, 1}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lvtest::FaceLandmarks face = lvtest::SyntheticFrontalFace();
    // Halving the eye makes the two sizing rules differ clearly, well beyond the fit's tolerance.
    ScaleLandmarks(face, c.first, c.last, 0.5f);
    SetFace(face);
    ASSERT_TRUE(Process());
    // Both references use the same fitted mesh and face and differ just in how the narrower eye is
    // sized.
    const std::vector<Complex> ratio = FitReference(m_mesh, face, false, false);
    const std::vector<Complex> own = FitReference(m_mesh, face, false, true);
    double toRatio = 0.0, toOwn = 0.0;
    for (int j = 47 * c.eye; j < 47 * (c.eye + 1); ++j) {
      toRatio = std::max(toRatio, std::abs(C(m_mesh.m_arrDstMeshPoints[j]) - ratio[j]));
      toOwn = std::max(toOwn, std::abs(C(m_mesh.m_arrDstMeshPoints[j]) - own[j]));
    }
    EXPECT_LE(toRatio, 1e-3);
    // The contour reaches the lid under either rule, so the difference shows in the points away
    // from it. One such point off by more than a pixel is enough to tell the rules apart.
    EXPECT_GT(toOwn, 1.0);
    // The wider eye is the same either way.
    const int other = 1 - c.eye;
    for (int j = 47 * other; j < 47 * (other + 1); ++j)
      EXPECT_LT(std::abs(ratio[j] - own[j]), 1e-9);
  }
}

TEST_F(EyeLash3DMeshTest, EachEyeDrawMeshHoldsItsPointsAndTrianglesOverThem) {
  ASSERT_TRUE(Process());
  for (bool first : {true, false}) {
    SCOPED_TRACE(first ? "first eye" : "second eye");
    // Filling the record with 0xff first makes a value that BuildDrawMesh fails to write show up
    // as garbage instead of a plausible zero.
    std::memset(m_record.get(), 0xff, sizeof(ScratchMeshRecord));
    m_mesh.BuildDrawMesh(m_record.get(), first, kFrameWidth, kFrameHeight);
    const ScratchMeshRecord& r = *m_record;
    ASSERT_EQ(r.m_nPointCount, 47);
    EXPECT_GT(r.m_nTriangleCount, 47);
    // A flat triangulation of n points has fewer than 2 * n triangles, here 2 * 47 = 94. More
    // would mean overlapping or repeated ones.
    EXPECT_LE(r.m_nTriangleCount, 94);
    EXPECT_EQ(r.m_nIndexCount, 3 * r.m_nTriangleCount);
    const int base = first ? 0 : 47;
    for (int j = 0; j < 47; ++j) {
      const Vector2& src = m_mesh.m_arrSrcMeshPoints[base + j];
      const Vector2& dst = m_mesh.m_arrDstMeshPoints[base + j];
      // The record keeps three versions of a point: set 0 is the source as a fraction of the lash
      // buffer, set 1 the fitted position in frame pixels, and set 2 that position as a fraction
      // of the frame.
      EXPECT_FLOAT_EQ(r.m_aPoints[0][j][0], src.x / kBufferWidth) << j;
      EXPECT_FLOAT_EQ(r.m_aPoints[0][j][1], src.y / kBufferHeight) << j;
      EXPECT_EQ(r.m_aPoints[1][j][0], dst.x) << j;
      EXPECT_EQ(r.m_aPoints[1][j][1], dst.y) << j;
      EXPECT_FLOAT_EQ(r.m_aPoints[2][j][0], dst.x / kFrameWidth) << j;
      EXPECT_FLOAT_EQ(r.m_aPoints[2][j][1], dst.y / kFrameHeight) << j;
    }
    std::set<int> used;
    double area = 0.0;
    for (int t = 0; t < r.m_nTriangleCount; ++t) {
      Complex corner[3];
      for (int k = 0; k < 3; ++k) {
        // Indices count from the start of this eye's points, so the second eye's triangles also
        // use 0 to 46 and not 47 to 93.
        const int index = r.m_aIndices[3 * t + k];
        ASSERT_LT(index, r.m_nPointCount) << "triangle " << t;
        used.insert(index);
        // The corners are scaled back to buffer pixels, because the area is judged in the space of
        // the source points.
        corner[k] = Complex(r.m_aPoints[0][index][0] * kBufferWidth,
                            r.m_aPoints[0][index][1] * kBufferHeight);
      }
      // The imaginary part of conj(a) * b is the cross product, twice the signed area. Zero would
      // mean a triangle with its corners on one line. The sign is dropped below, so winding order
      // is not tested.
      const double twice = std::imag(std::conj(corner[1] - corner[0]) * (corner[2] - corner[0]));
      EXPECT_NE(twice, 0.0) << "triangle " << t;
      area += std::fabs(twice) / 2.0;
    }
    // With 47 different indices in use, no point is left out of the triangles.
    EXPECT_EQ(used.size(), 47u);
    EXPECT_GT(area, 0.0);
  }
}

TEST_F(EyeLash3DMeshTest, RepeatedSourcePointsAreDrawnOnce) {
  // A hand-made fit: eye 1 on a 7 x 6 grid with points 42-46 repeating points 0-4.
  m_mesh.m_nMeshPointCount = 94;
  for (int j = 0; j < 94; ++j) {
    // Indices 42 to 46 fall back on cells 0 to 4. The column is cell % 7 and the row cell / 7, so
    // cell 9 is column 2 of row 1 and lies at x = 50, y = 42.
    const int cell = (j % 47) < 42 ? (j % 47) : (j % 47) - 42;
    const Vector2 src(20.0f + 15.0f * (cell % 7) + (j >= 47 ? 200.0f : 0.0f),
                      30.0f + 12.0f * (cell / 7));
    m_mesh.m_arrSrcMeshPoints[j] = src;
    // The fitted position follows from the source, so a repeated point agrees in both spaces and
    // can be dropped without losing anything.
    m_mesh.m_arrDstMeshPoints[j] = Vector2(2.0f * src.x + 1.0f, 2.0f * src.y + 3.0f);
  }
  // Process normally sets this flag. It is set by hand because the points are hand-made, and
  // BuildDrawMesh needs it to draw them.
  m_mesh.m_bFitValid = true;
  m_mesh.BuildDrawMesh(m_record.get(), true, kFrameWidth, kFrameHeight);
  ASSERT_EQ(m_record->m_nPointCount, 42);
  // The first occurrence of a point is kept and the order stays the same, so the 42 remaining
  // points still line up with the mesh's first 42.
  for (int j = 0; j < 42; ++j) {
    EXPECT_EQ(m_record->m_aPoints[1][j][0], m_mesh.m_arrDstMeshPoints[j].x) << j;
    EXPECT_EQ(m_record->m_aPoints[1][j][1], m_mesh.m_arrDstMeshPoints[j].y) << j;
  }
  // A 7 x 6 grid: 2 x 6 x 5 triangles.
  EXPECT_EQ(m_record->m_nTriangleCount, 60);
  // Triangles have to refer to the kept copies; an index of 42 or more would point past the
  // shortened list.
  for (int i = 0; i < m_record->m_nIndexCount; ++i) EXPECT_LT(m_record->m_aIndices[i], 42);
}

TEST_F(EyeLash3DMeshTest, WithoutAReferenceModelNothingChangesAndNothingIsDrawn) {
  ASSERT_TRUE(Process());
  // The copy is taken after a successful fit, so there is real content to compare with.
  const EyeLash3DMesh before = m_mesh;
  m_mesh.m_pRefModel3D = nullptr;
  // A turned face would give different points, which makes an update that should not happen
  // visible.
  SetFace(lvtest::RotatedFace(lvtest::SyntheticFrontalFace(), 20.0, Vector2(500, 650)));
  lvtest::LogCapture log;
  EXPECT_FALSE(Process());
  bool found = false;
  for (const lvtest::LogEntry& entry : log.Entries()) {
    if (entry.text.find("EyeLash3DMesh::Process::m_pRefModel3D is nullptr.") != std::string::npos) {
      found = true;
      EXPECT_EQ(entry.tag, "ServiceEngine");
      EXPECT_EQ(entry.priority, 6);  // error
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(m_mesh.m_nContourPointCount, before.m_nContourPointCount);
  EXPECT_EQ(m_mesh.m_nMeshPointCount, before.m_nMeshPointCount);
  // The whole arrays are compared byte by byte, including the entries beyond the counts.
  EXPECT_EQ(std::memcmp(m_mesh.m_arrContourPoints, before.m_arrContourPoints,
                        sizeof(before.m_arrContourPoints)),
            0);
  EXPECT_EQ(std::memcmp(m_mesh.m_arrSrcMeshPoints, before.m_arrSrcMeshPoints,
                        sizeof(before.m_arrSrcMeshPoints)),
            0);
  EXPECT_EQ(std::memcmp(m_mesh.m_arrDstMeshPoints, before.m_arrDstMeshPoints,
                        sizeof(before.m_arrDstMeshPoints)),
            0);

  // The previous face's mesh is not drawn on this one.
  m_record->m_nPointCount = 5;
  // The old points are still stored and their count is still 94, so the empty result comes from
  // the failed fit and not from a lack of points.
  m_record->m_nTriangleCount = 5;
  m_mesh.BuildDrawMesh(m_record.get(), true, kFrameWidth, kFrameHeight);
  EXPECT_EQ(m_record->m_nPointCount, 0);
  EXPECT_EQ(m_record->m_nTriangleCount, 0);
  EXPECT_EQ(m_record->m_nIndexCount, 0);
}

TEST_F(EyeLash3DMeshTest, ADegenerateFitFailsKeepsTheMeshAndDrawsNothing) {
  struct Case {
    const char* name;
    bool lower;
    // Each case spoils one input of a fit that otherwise works. The lambdas capture nothing, which
    // lets them be stored as plain function pointers.
    void (*change)(lvtest::FaceLandmarks& face, EyeLash3DMesh& mesh, Matrix& first, Matrix& second);
  };
  const Case cases[] = {
      {"eye landmarks collapse to one point", false,
       [](lvtest::FaceLandmarks& f, EyeLash3DMesh&, Matrix&, Matrix&) {
         CollapseLandmarks(f, 18, 25);
         CollapseLandmarks(f, 36, 43);
       }},
      {"the second eye's landmarks collapse", false,
       [](lvtest::FaceLandmarks& f, EyeLash3DMesh&, Matrix&, Matrix&) {
         // The other eye still supplies a usable width, so checking widths alone would miss this.
         // The collapsed lid has no chord direction to place its block along.
         CollapseLandmarks(f, 36, 43);
       }},
      {"the first eye's lower lid collapses", true,
       [](lvtest::FaceLandmarks& f, EyeLash3DMesh&, Matrix&, Matrix&) {
         CollapseLandmarks(f, 18, 25);
       }},
      {"a lash buffer of no size", false,
       [](lvtest::FaceLandmarks&, EyeLash3DMesh& m, Matrix&, Matrix&) {
         // With a zero buffer size the projected points all fall on (0, 0), so the contours have
         // no length.
         m.m_nWidth = m.m_nHeight = 0;
       }},
      {"a matrix that maps every vertex to one pixel", false,
       [](lvtest::FaceLandmarks&, EyeLash3DMesh&, Matrix&, Matrix& s) {
         // Clearing the first three columns leaves just the constant fourth, so the result no
         // longer depends on the vertex. The second matrix is changed because upper lashes use
         // that one.
         for (int i = 0; i < 12; ++i) s.m[i] = 0.0f;
       }},
      {"a matrix with w = 0", true,
       [](lvtest::FaceLandmarks&, EyeLash3DMesh&, Matrix& f, Matrix&) {
         // These four elements form the row that yields w. Lower lashes are chosen for this case
         // because they project with the first matrix.
         f.m[3] = f.m[7] = f.m[11] = f.m[15] = 0.0f;
       }},
      {"a matrix with a NaN", false,
       [](lvtest::FaceLandmarks&, EyeLash3DMesh&, Matrix&, Matrix& s) { s.m[0] = std::nanf(""); }},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have zeroed the buffer size, so the mesh is restored and fitted afresh.
    // This fit also supplies the mesh that the failing one has to keep.
    m_mesh.m_nWidth = kBufferWidth;
    m_mesh.m_nHeight = kBufferHeight;
    m_mesh.m_bIsLowerEyeLash = c.lower;
    SetFace(lvtest::SyntheticFrontalFace());
    ASSERT_TRUE(Process());
    const EyeLash3DMesh before = m_mesh;

    lvtest::FaceLandmarks face = lvtest::SyntheticFrontalFace();
    // Working copies, so that a case can change the matrices without affecting later ones.
    Matrix first = kFirstEyeMvp, second = kSecondEyeMvp;
    c.change(face, m_mesh, first, second);
    SetFace(face);
    EXPECT_FALSE(m_mesh.Process(&m_face, first.m, second.m));
    // The count remains that of the last good fit. It cannot tell a caller whether the latest fit
    // worked; the return value of Process does.
    EXPECT_EQ(m_mesh.m_nMeshPointCount, 94);
    EXPECT_EQ(std::memcmp(m_mesh.m_arrSrcMeshPoints, before.m_arrSrcMeshPoints,
                          sizeof(before.m_arrSrcMeshPoints)),
              0);
    EXPECT_EQ(std::memcmp(m_mesh.m_arrDstMeshPoints, before.m_arrDstMeshPoints,
                          sizeof(before.m_arrDstMeshPoints)),
              0);
    // One bad eye invalidates the whole fit, so neither eye may be drawn, not even the one with
    // good landmarks.
    for (bool eye : {true, false}) {
      m_record->m_nPointCount = 7;
      m_mesh.BuildDrawMesh(m_record.get(), eye, kFrameWidth, kFrameHeight);
      EXPECT_EQ(m_record->m_nPointCount, 0);
      EXPECT_EQ(m_record->m_nTriangleCount, 0);
      EXPECT_EQ(m_record->m_nIndexCount, 0);
    }

    // The next usable face fits and draws again.
    m_mesh.m_nWidth = kBufferWidth;
    m_mesh.m_nHeight = kBufferHeight;
    SetFace(lvtest::SyntheticFrontalFace());
    // A failure must not stick: the next good input has to make the mesh drawable again without a
    // reset.
    ASSERT_TRUE(Process());
    m_mesh.BuildDrawMesh(m_record.get(), false, kFrameWidth, kFrameHeight);
    EXPECT_EQ(m_record->m_nPointCount, 47);
    // The frame-pixel set is read as x, y pairs. Checking that it is finite shows that no NaN from
    // the failed fit was carried over.
    EXPECT_TRUE(AllFinite(reinterpret_cast<const Vector2*>(m_record->m_aPoints[1]), 47));
  }
}

TEST_F(EyeLash3DMeshTest, AFrameOrBufferOfNoSizeGetsAnEmptyDrawMesh) {
  // The fit itself stays valid throughout this test, so the empty meshes come from the sizes
  // alone.
  ASSERT_TRUE(Process());
  struct Case {
    int frameWidth, frameHeight, bufferWidth;
  };
  // Points are divided by the frame and the buffer size, so a zero or negative size has no usable
  // result. The cases cover a zero frame width, a negative frame height and a zero buffer width.
  const Case cases[] = {{0, kFrameHeight, kBufferWidth},
                        {kFrameWidth, -1, kBufferWidth},
                        {kFrameWidth, kFrameHeight, 0}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    lvtest::LogCapture log;
    // Set anew for each case, because the width is a member of the mesh and would otherwise carry
    // over.
    m_mesh.m_nWidth = c.bufferWidth;
    m_record->m_nPointCount = 3;
    m_mesh.BuildDrawMesh(m_record.get(), true, c.frameWidth, c.frameHeight);
    EXPECT_EQ(m_record->m_nPointCount, 0);
    EXPECT_EQ(m_record->m_nTriangleCount, 0);
    // Unlike an unfitted mesh, whose log is not examined, a bad size has to leave a message that
    // names the method.
    EXPECT_TRUE(log.Contains("EyeLash3DMesh::BuildDrawMesh::"));
  }
}

}  // namespace
