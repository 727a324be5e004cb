#pragma once
// The geometry that pastes the rendered 3D lashes onto a face: the eye contours of the
// reference 3D face (or a built-in lower-lid contour) projected into the lash frame buffer, a
// 47-point mesh per eye around each contour, that mesh warped onto the eye's landmarks in two
// moving-least-squares stages, and per eye a Delaunay-triangulated draw mesh in the scratch
// mesh record (texture coordinates in the lash frame buffer, positions in the frame).
//
// Eye 1 is that of landmarks 18-25 and model vertices 53-60, eye 2 that of landmarks 36-43 and
// model vertices 66-73. Matrices are column-major 4 x 4 floats (row r, column c at 4c + r).

#include <cstdint>

#include "core/Vector2.h"

namespace ServiceEngine {

class Face2DInfo;
class ModelFace3D;
struct ScratchMeshRecord;

class EyeLash3DMesh {
 public:
  static constexpr int kContourPoints = 7;     // per eye, projected
  static constexpr int kResampledPoints = 13;  // per eye, after resampling
  static constexpr int kEyeMeshPoints = 47;    // per eye

  EyeLash3DMesh();
  virtual ~EyeLash3DMesh();

  // Projects the eye contours with the two eyes' model-view-projection matrices and fits the
  // mesh to the face's landmarks (frame pixels). False, with the log line and nothing changed,
  // without a reference model; false also when the face gives no usable fit (a projected
  // contour, chord or target chord of no length, or a point that is not finite), and then the
  // mesh points stay those of the last successful fit. After a false return BuildDrawMesh
  // writes an empty mesh until a call succeeds.
  bool Process(const Face2DInfo* face, const float* firstEyeMvp, const float* secondEyeMvp);

  // Writes one eye's draw mesh (eye 1 when `firstEye`) from the last successful Process into
  // the record: points, their frame positions divided by the frame size, texture coordinates,
  // and triangles over the distinct source points. An empty mesh (no points, no triangles)
  // after a failed Process, for a frame or buffer size below 1, or when the triangulation
  // cannot number every point.
  void BuildDrawMesh(ScratchMeshRecord* buffer, bool firstEye, int frameWidth,
                     int frameHeight) const;

  // The steps of Process.
  // Sets the contour count to 0 and appends each eye's 7 projected contour points: the
  // built-in lower-lid points with the first eye's matrix for lower lashes, the reference
  // model's upper-lid vertices with the second eye's matrix otherwise.
  void ProjectEyeContours(const float* firstEyeMvp, const float* secondEyeMvp);
  // Fits both eyes' mesh points to the face; false, with the members unchanged, when the fit
  // degenerates.
  bool FitMesh(const Face2DInfo* face);
  // 7 contour points to 13 spread evenly along their cardinal spline. False, writing nothing,
  // unless given 7 points and asked for 13, or when the contour has no length.
  static bool ResampleContour(const LVCore::Vector2* points, int pointCount, LVCore::Vector2* out,
                              int outCount);
  // Two 13-point contours to 94 mesh points (47 per eye). False when a contour's chord has no
  // length; the points written are then not usable.
  static bool BuildMeshPoints(const LVCore::Vector2* first, const LVCore::Vector2* second,
                              LVCore::Vector2* out);

  // The built-in lower-lid contour in model coordinates (x, y, z), 7 points per eye.
  static const float kLowerLidContour[2 * kContourPoints][3];

  int32_t m_nWidth;  // lash frame buffer size in pixels
  int32_t m_nHeight;
  bool m_bIsLowerEyeLash;
  LVCore::Vector2 m_arrContourPoints[20];  // 7 per eye, frame-buffer pixels
  int32_t m_nContourPointCount;
  LVCore::Vector2 m_arrSrcMeshPoints[100];  // 47 per eye, frame-buffer pixels
  LVCore::Vector2 m_arrDstMeshPoints[100];  // the same points warped into frame pixels
  int32_t m_nMeshPointCount;
  const ModelFace3D* m_pRefModel3D;  // not owned
  bool m_bFitValid;                  // the last Process succeeded
};

}  // namespace ServiceEngine
