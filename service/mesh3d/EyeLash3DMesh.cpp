/*
 * Fits a lash mesh to a face in two phases. Process projects 14 contour points into the lash
 * buffer, then FitMesh resamples them, builds 47 source points per eye and warps these onto the
 * landmarks. BuildDrawMesh later triangulates one eye's source points and pairs each with its
 * warped position. The phases share the member arrays and m_bFitValid, so the buffer size, the
 * lash kind and the reference model must be set before Process, and Process must succeed before a
 * mesh can be drawn. Source and warped points correspond by index alone.
 */
#include "service/mesh3d/EyeLash3DMesh.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "config/log/Log.h"
#include "core/CurveGeometry.h"
#include "service/core/ScratchMeshRecord.h"
#include "service/face/Face2DInfo.h"
#include "service/face/MLSAlgo.h"
#include "service/face/ModelFace3D.h"
#include "service/geometry/DelaunaySubdivision.h"
#include "service/geometry/UniquePointList.h"

namespace ServiceEngine {
namespace {

using LVCore::Vector2;

constexpr int kEyePoints = EyeLash3DMesh::kEyeMeshPoints;
constexpr int kResampled = EyeLash3DMesh::kResampledPoints;
constexpr int kSplinePoints = 97;  // 6 spans of 16 samples and the first control
constexpr float kTension = 0.5f;

// Upper-lid vertices of the reference 3D face, per eye (54 and 67 are left out).
constexpr int kUpperLidVertices[2][EyeLash3DMesh::kContourPoints] = {{53, 55, 56, 57, 58, 59, 60},
                                                                     {66, 68, 69, 70, 71, 72, 73}};
// Landmarks of each eye's lid from its outer to its inner corner.
constexpr int kUpperLidLandmarks[2][5] = {{18, 19, 20, 21, 22}, {36, 37, 38, 39, 40}};
// The middle landmarks count downwards so that the lower lid runs corner to corner in the same
// direction as the upper one; contour and landmark points are later paired by position.
constexpr int kLowerLidLandmarks[2][5] = {{18, 25, 24, 23, 22}, {36, 43, 42, 41, 40}};

// Arrays of the scratch record: texture coordinates, frame positions, normalized positions.
constexpr int kTexCoordArray = 0;
constexpr int kPositionArray = 1;
constexpr int kNormalizedArray = 2;

Vector2 Add(Vector2 a, Vector2 b) { return Vector2(a.x + b.x, a.y + b.y); }
Vector2 Sub(Vector2 a, Vector2 b) { return Vector2(a.x - b.x, a.y - b.y); }
Vector2 Scale(Vector2 a, float s) { return Vector2(a.x * s, a.y * s); }
Vector2 Mid(Vector2 a, Vector2 b) { return Vector2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f); }
float Length(Vector2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
bool IsFinite(Vector2 a) { return std::isfinite(a.x) && std::isfinite(a.y); }
// `p` moved a third of the way towards `target`.
Vector2 ThirdTowards(Vector2 p, Vector2 target) {
  return Add(p, Scale(Sub(target, p), 1.0f / 3.0f));
}

bool AllFinite(const Vector2* points, int count) {
  for (int i = 0; i < count; ++i) {
    if (!IsFinite(points[i])) return false;
  }
  return true;
}

// The projected pixel of model point (x, y, z) in a width x height buffer.
Vector2 ProjectPoint(const float* m, const float* xyz, int width, int height) {
  float clip[4];
  for (int r = 0; r < 4; ++r) {
    clip[r] = m[r] * xyz[0] + m[4 + r] * xyz[1] + m[8 + r] * xyz[2] + m[12 + r];
  }
  // Joins the perspective divide with the halving that maps -1 .. 1 to 0 .. 1. With clip x = 1, w
  // = 2 and width 400, half is 0.25 and the pixel is (0.25 + 0.5) * 400 = 300. A w of 0 gives a
  // point that is not finite, which the fit rejects later.
  const float half = 0.5f / clip[3];
  return Vector2((clip[0] * half + 0.5f) * static_cast<float>(width),
                 (clip[1] * half + 0.5f) * static_cast<float>(height));
}

// The four control points of a square raised on the chord u-v, on the side where the cross
// product of the chord and the raised edge is positive.
void SquareOverChord(Vector2 u, Vector2 v, Vector2* out) {
  const Vector2 d = Sub(v, u);
  // The perpendicular is found by dividing by the chord's x, or by its y when x is almost 0. A
  // chord (4, 2) gives (-0.5, 1), already on the positive side, and scaling to the chord's length
  // makes it (-2, 4). A chord of no length would divide by zero, so FitMesh rules that out before
  // both calls.
  Vector2 q = std::fabs(d.x) >= 1e-6f ? Vector2(-d.y / d.x, 1.0f) : Vector2(1.0f, -d.x / d.y);
  // Fixing the side keeps the source and target squares from being mirror images, which would turn
  // the mesh over.
  if (!(d.x * q.y - d.y * q.x > 0.0f)) q = Scale(q, -1.0f);
  q = Scale(q, Length(d) / Length(q));
  out[0] = u;
  out[1] = v;
  out[2] = Add(v, q);
  out[3] = Add(u, q);
}

// Points 0-41 of one eye's block from its 13-point contour; false for a chord of no length.
bool BuildEyeBlock(const Vector2* c, Vector2* out) {
  const Vector2 f = Sub(c[kResampled - 1], c[0]);
  const float length = Length(f);
  if (!(length > 0.0f) || !std::isfinite(length)) return false;
  // The y part is negative whichever way the chord runs, so points 13-25 lie on the smaller-y side
  // for both eyes although their chords run in opposite directions. Only an almost vertical chord
  // uses the second form.
  Vector2 n = std::fabs(f.x) >= 1e-6f ? Vector2(f.y / f.x, -1.0f) : Vector2(-1.0f, f.x / f.y);
  n = Scale(n, 0.9f * length / Length(n));
  // The base line is twice the chord: it starts one chord length before the first corner and ends
  // at the last corner. For a chord from (100, 50) to (110, 50) it runs from x = 90 to 110, with
  // the two outer rows at y = 41 and y = 59.
  const Vector2 start = Sub(c[0], f);
  for (int i = 0; i < kResampled; ++i) {
    const Vector2 b = Add(start, Scale(f, 2.0f * static_cast<float>(i) / 12.0f));
    out[i] = c[i];
    out[13 + i] = Add(b, n);
    out[26 + i] = Sub(b, n);
  }
  // These three points close the end away from the other eye; BuildMeshPoints adds the five at the
  // opposite end, once both blocks exist.
  out[39] = start;
  out[40] = Mid(out[13], start);
  out[41] = Mid(out[26], start);
  return true;
}

}  // namespace

// Both halves run from the larger |x| towards x = 0, matching the order of the landmark lists.
// FitMesh relies on this when it takes points 0, 6, 7 and 13 as the eye corners.
const float EyeLash3DMesh::kLowerLidContour[2 * kContourPoints][3] = {
    {-52.239002f, -45.0404f, 15.425201f}, {-48.7715f, -41.6301f, 12.583301f},
    {-43.839f, -38.4275f, 8.6801605f},    {-35.7266f, -37.3219f, 7.51807f},
    {-29.123701f, -38.4208f, 9.34523f},   {-23.6492f, -39.667f, 11.389401f},
    {-20.7208f, -39.754f, 12.818601f},    {51.6259f, -45.0404f, 15.425201f},
    {48.1584f, -41.6301f, 12.583301f},    {43.2258f, -38.4275f, 8.6801605f},
    {35.113503f, -37.3219f, 7.51807f},    {28.510502f, -38.4208f, 9.34523f},
    {23.0361f, -39.667f, 11.389401f},     {20.1077f, -39.754f, 12.818601f},
};

// Until the caller sets a size, finite projected points all land on (0, 0), so the contour has no
// length and the fit fails.
EyeLash3DMesh::EyeLash3DMesh()
    : m_nWidth(0),
      m_nHeight(0),
      m_bIsLowerEyeLash(false),
      m_arrContourPoints(),
      m_nContourPointCount(0),
      m_arrSrcMeshPoints(),
      m_arrDstMeshPoints(),
      m_nMeshPointCount(0),
      m_pRefModel3D(nullptr),
      m_bFitValid(false) {}

EyeLash3DMesh::~EyeLash3DMesh() { m_pRefModel3D = nullptr; }

// The reference model is required for lower lashes too, although their contour comes from the
// built-in points. Each failure clears m_bFitValid, so that points kept from an earlier face are
// not drawn for this one.
bool EyeLash3DMesh::Process(const Face2DInfo* face, const float* firstEyeMvp,
                            const float* secondEyeMvp) {
  if (m_pRefModel3D == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "EyeLash3DMesh::%s::m_pRefModel3D is nullptr.", __func__);
    m_bFitValid = false;
    return false;
  }
  if (face == nullptr || firstEyeMvp == nullptr || secondEyeMvp == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "EyeLash3DMesh::%s::no face or no matrix.", __func__);
    m_bFitValid = false;
    return false;
  }
  ProjectEyeContours(firstEyeMvp, secondEyeMvp);
  m_bFitValid = FitMesh(face);
  if (!m_bFitValid) {
    LV_LOGE(LV_TAG_SERVICE, "EyeLash3DMesh::%s::the eye contours give no mesh.", __func__);
  }
  return m_bFitValid;
}

void EyeLash3DMesh::ProjectEyeContours(const float* firstEyeMvp, const float* secondEyeMvp) {
  m_nContourPointCount = 0;
  if (m_bIsLowerEyeLash) {
    for (int i = 0; i < 2 * kContourPoints; ++i) {
      m_arrContourPoints[m_nContourPointCount++] =
          ProjectPoint(firstEyeMvp, kLowerLidContour[i], m_nWidth, m_nHeight);
    }
    return;
  }
  // The count is still 0 here, and FitMesh refuses any count other than 14.
  if (m_pRefModel3D == nullptr) return;
  const float* vertices = m_pRefModel3D->GetVertices();
  for (int eye = 0; eye < 2; ++eye) {
    for (int i = 0; i < kContourPoints; ++i) {
      m_arrContourPoints[m_nContourPointCount++] =
          ProjectPoint(secondEyeMvp, vertices + 3 * kUpperLidVertices[eye][i], m_nWidth, m_nHeight);
    }
  }
}

// Measures the running length along 97 spline samples and, for each twelfth of the total, takes
// the first sample beyond it. The results are existing samples, not interpolated points, so the
// spacing is even only to within a sample step.
bool EyeLash3DMesh::ResampleContour(const Vector2* points, int pointCount, Vector2* out,
                                    int outCount) {
  if (points == nullptr || out == nullptr || pointCount != kContourPoints ||
      outCount != kResampled) {
    return false;
  }
  Vector2 spline[kSplinePoints];
  LVCore::SampleCardinalSpline(points, kContourPoints, 16, kTension, spline);
  float lengths[kSplinePoints];
  lengths[0] = 0.0f;
  for (int i = 1; i < kSplinePoints; ++i) {
    lengths[i] = lengths[i - 1] + Length(Sub(spline[i], spline[i - 1]));
  }
  const float total = lengths[kSplinePoints - 1];
  // With no length no threshold is ever passed.
  if (!(total > 0.0f) || !std::isfinite(total)) return false;
  // Collected locally so that a failure part way leaves the caller's array untouched.
  Vector2 result[kResampled];
  result[0] = spline[0];
  int i = 1;
  // The sample index carries over from one threshold to the next, as both only grow. It does not
  // advance after a pick, so a long step between samples can give the same point twice;
  // BuildDrawMesh drops such repeats.
  for (int k = 1; k < kResampled - 1; ++k) {
    const float threshold = total * static_cast<float>(k) / 12.0f;
    while (i < kSplinePoints && !(lengths[i] > threshold)) ++i;
    if (i == kSplinePoints) return false;
    result[k] = spline[i];
  }
  result[kResampled - 1] = spline[kSplinePoints - 1];
  std::memcpy(out, result, sizeof(result));
  return true;
}

bool EyeLash3DMesh::BuildMeshPoints(const Vector2* first, const Vector2* second, Vector2* out) {
  if (!BuildEyeBlock(first, out) || !BuildEyeBlock(second, out + kEyePoints)) return false;
  Vector2* a = out;
  Vector2* b = out + kEyePoints;
  // The five points towards the other eye, from both blocks' points 0-41.
  const Vector2 a46 = ThirdTowards(a[12], b[12]);
  const Vector2 a45 = ThirdTowards(a[25], b[25]);
  const Vector2 a44 = ThirdTowards(a[38], b[38]);
  const Vector2 b42 = ThirdTowards(b[12], a[12]);
  const Vector2 b43 = ThirdTowards(b[25], a[25]);
  const Vector2 b44 = ThirdTowards(b[38], a[38]);
  // The gap between the eyes is split in thirds: with a[12].x = 180 and b[12].x = 240, a[46].x is
  // 200 and b[42].x is 220, so the two blocks do not cross. The blocks number these points
  // differently, which is harmless as long as source and warped points share the numbering.
  a[46] = a46;
  a[45] = a45;
  a[44] = a44;
  a[43] = Mid(a45, a46);
  a[42] = Mid(a44, a46);
  b[42] = b42;
  b[43] = b43;
  b[44] = b44;
  b[45] = Mid(b43, b42);
  b[46] = Mid(b44, b42);
  return true;
}

// Works on local arrays throughout and copies to the members at the end, so a failed fit leaves
// the previous points intact.
bool EyeLash3DMesh::FitMesh(const Face2DInfo* face) {
  if (face == nullptr || m_nContourPointCount != 2 * kContourPoints) return false;
  Vector2 contour[2][kResampled];
  for (int eye = 0; eye < 2; ++eye) {
    if (!ResampleContour(m_arrContourPoints + eye * kContourPoints, kContourPoints, contour[eye],
                         kResampled)) {
      return false;
    }
  }

  const int(*lid)[5] = m_bIsLowerEyeLash ? kLowerLidLandmarks : kUpperLidLandmarks;
  Vector2 target[2][kResampled];
  for (int eye = 0; eye < 2; ++eye) {
    Vector2 controls[5];
    for (int i = 0; i < 5; ++i) controls[i] = face->m_aLandmarks[lid[eye][i]];
    // Four spans of 3 samples and the first control make 13 points, one for each resampled contour
    // point, so no resampling by length is needed here.
    LVCore::SampleCardinalSpline(controls, 5, 3, kTension, target[eye]);
  }

  Vector2 source[2 * kEyePoints];
  if (!BuildMeshPoints(contour[0], contour[1], source)) return false;

  const float modelWidth[2] = {Length(Sub(m_arrContourPoints[0], m_arrContourPoints[6])),
                               Length(Sub(m_arrContourPoints[7], m_arrContourPoints[13]))};
  const float landmarkWidth[2] = {Length(Sub(face->m_aLandmarks[18], face->m_aLandmarks[22])),
                                  Length(Sub(face->m_aLandmarks[36], face->m_aLandmarks[40]))};
  // The wider eye keeps its landmark width, and the other takes that width times the ratio of the
  // projected contours. Landmark widths 60 and 40 with contour widths 100 and 80 give 60 and 60 *
  // 80 / 100 = 48. Equal widths are both kept.
  const float widest = std::fmax(landmarkWidth[0], landmarkWidth[1]);
  const float width[2] = {
      landmarkWidth[0] >= landmarkWidth[1] ? landmarkWidth[0]
                                           : widest * modelWidth[0] / modelWidth[1],
      landmarkWidth[1] >= landmarkWidth[0] ? landmarkWidth[1]
                                           : widest * modelWidth[1] / modelWidth[0]};

  const MLSAlgo mls;
  Vector2 warped[2 * kEyePoints];
  for (int eye = 0; eye < 2; ++eye) {
    const Vector2* c = contour[eye];
    const Vector2* t = target[eye];
    const Vector2 chord = Sub(t[kResampled - 1], t[0]);
    const float chordLength = Length(chord);
    // Also catches a ratio spoiled by a contour width of 0, before the width is used for scaling.
    if (!(chordLength > 0.0f) || !(width[eye] > 0.0f) || !std::isfinite(width[eye])) return false;
    Vector2 p[4];
    Vector2 q[4];
    // The first stage places, turns and evenly scales the whole block. The squares supply points
    // off the chord, because points on one line cannot determine an affine map.
    SquareOverChord(c[0], c[kResampled - 1], p);
    SquareOverChord(t[0], Add(t[0], Scale(chord, width[eye] / chordLength)), q);
    Vector2 middle[kEyePoints];
    mls.AffineDeform(source + eye * kEyePoints, middle, kEyePoints, p, q, 4);

    Vector2 rigidP[kResampled];
    Vector2 rigidQ[kResampled];
    for (int i = 0; i < kResampled; ++i) {
      // The control points are the mesh's own points 0-12, and moving least squares weights by
      // inverse distance; without the shift that distance would be zero. Both sides get the same
      // shift, so the movement they describe is unchanged.
      rigidP[i] = Vector2(middle[i].x + 0.0001f, middle[i].y + 0.0001f);
      rigidQ[i] = Vector2(t[i].x + 0.0001f, t[i].y + 0.0001f);
    }
    // The second stage bends the placed block so that its contour follows the lid landmarks,
    // carrying the surrounding points along.
    mls.RigidDeform(middle, warped + eye * kEyePoints, kEyePoints, rigidP, rigidQ, kResampled);
  }
  if (!AllFinite(source, 2 * kEyePoints) || !AllFinite(warped, 2 * kEyePoints)) return false;

  std::memcpy(m_arrSrcMeshPoints, source, sizeof(source));
  std::memcpy(m_arrDstMeshPoints, warped, sizeof(warped));
  m_nMeshPointCount = 2 * kEyePoints;
  return true;
}

void EyeLash3DMesh::BuildDrawMesh(ScratchMeshRecord* buffer, bool firstEye, int frameWidth,
                                  int frameHeight) const {
  if (buffer == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "EyeLash3DMesh::%s::no mesh buffer.", __func__);
    return;
  }
  // Cleared before any other check, so the early returns below leave an empty mesh instead of the
  // record's earlier content.
  buffer->m_nPointCount = 0;
  buffer->m_nTriangleCount = 0;
  buffer->m_nIndexCount = 0;
  if (!m_bFitValid) return;
  if (frameWidth < 1 || frameHeight < 1 || m_nWidth < 1 || m_nHeight < 1) {
    LV_LOGE(LV_TAG_SERVICE, "EyeLash3DMesh::%s::frame %d x %d or buffer %d x %d too small.",
            __func__, frameWidth, frameHeight, m_nWidth, m_nHeight);
    return;
  }

  // The list must be released by hand: a return added before the Destroy call below would leak it.
  UniquePointList* unique = UniquePointList::Create();
  if (m_nMeshPointCount >= 2) {
    const int half = m_nMeshPointCount / 2;
    const int begin = firstEye ? 0 : half;
    for (int j = begin; j < begin + half && buffer->m_nPointCount < ScratchMeshRecord::kMaxPoints;
         ++j) {
      const Vector2& src = m_arrSrcMeshPoints[j];
      const Vector2& dst = m_arrDstMeshPoints[j];
      // A repeated source point is skipped in the list and the record alike, which keeps entry i
      // of both the same point. Only source positions are compared, so distinct points that were
      // warped onto one place both stay.
      if (!UniquePointList::AddUnique(unique, GeometryPoint2f{src.x, src.y})) continue;
      const int at = buffer->m_nPointCount++;
      buffer->m_aPoints[kPositionArray][at][0] = dst.x;
      buffer->m_aPoints[kPositionArray][at][1] = dst.y;
      buffer->m_aPoints[kNormalizedArray][at][0] = dst.x * (1.0f / static_cast<float>(frameWidth));
      buffer->m_aPoints[kNormalizedArray][at][1] = dst.y * (1.0f / static_cast<float>(frameHeight));
      buffer->m_aPoints[kTexCoordArray][at][0] = src.x * (1.0f / static_cast<float>(m_nWidth));
      buffer->m_aPoints[kTexCoordArray][at][1] = src.y * (1.0f / static_cast<float>(m_nHeight));
    }
  }

  const auto points = UniquePointList::Points(unique);
  const int count = static_cast<int>(points.second - points.first);
  DelaunaySubdivision delaunay(-100000.0f, -100000.0f, 200000.0f, 200000.0f);
  // Triangle numbers are positions in the point arrays only while each point makes its own
  // vertex, numbered from 4 in insertion order.
  bool numbered = true;
  for (int i = 0; i < count && numbered; ++i) {
    numbered = delaunay.Insert(points.first[i].x, points.first[i].y) == 4 + i;
  }
  UniquePointList::Destroy(unique);
  if (!numbered) {
    LV_LOGE(LV_TAG_SERVICE, "EyeLash3DMesh::%s::the mesh points cannot be triangulated.", __func__);
    // The points are already in the record; setting the count to 0 is what hides them.
    buffer->m_nPointCount = 0;
    return;
  }

  const int capacity = delaunay.GetTriangleCapacity();
  std::vector<int32_t> triangles(static_cast<size_t>(capacity) * 3);
  const int triangleCount = delaunay.GetTriangleIndices(triangles.data(), capacity);
  // Checked before any index is written, so a mesh that is too large cannot run past the index
  // array.
  if (triangleCount < 0 || triangleCount * 3 > ScratchMeshRecord::kMaxIndices) {
    LV_LOGE(LV_TAG_SERVICE, "EyeLash3DMesh::%s::%d triangles do not fit the mesh buffer.", __func__,
            triangleCount);
    buffer->m_nPointCount = 0;
    return;
  }
  for (int i = 0; i < triangleCount * 3; ++i) {
    // The narrowing loses nothing, since one eye contributes at most 47 points.
    buffer->m_aIndices[i] = static_cast<uint16_t>(triangles[i]);
  }
  buffer->m_nTriangleCount = triangleCount;
  buffer->m_nIndexCount = triangleCount * 3;
}

}  // namespace ServiceEngine
