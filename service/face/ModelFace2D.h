#pragma once
// The built-in standard face: an upright frontal face on a 1000 x 1500 template canvas, in
// two variants, with its 194 landmarks, the 414-point mesh set, the triangles over that set,
// the eye-contour variant of the landmarks that eye and brow materials are painted on, and
// the canvas rectangles of the face regions. Materials are painted in this canvas, so a mesh
// whose vertices are a live face's points and whose texture coordinates are the template's
// maps the material onto the face.
//
// Construct, LoadTemplate once, then set m_nMode right before reading a table.

#include <cstdint>

#include "core/Vector2.h"

namespace ServiceEngine {

class ModelFace2D {
 public:
  static constexpr int kLandmarkCount = 194;
  static constexpr int kMeshPointCount = 414;
  static constexpr int kMeshTriangleCount = 762;
  static constexpr int kMouthTriangleCount = 10;
  static constexpr int kFaceFanTriangleCount = 56;
  static constexpr int kRegionCount = 13;
  static constexpr float kCanvasWidth = 1000.0f;
  static constexpr float kCanvasHeight = 1500.0f;

  struct RegionRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
  };

  // Zeroes the point tables and fills the region rectangles; the tables stay zero until
  // LoadTemplate. The material flag is kept for the owner and not read here.
  explicit ModelFace2D(bool materialFlag);
  virtual ~ModelFace2D();

  ModelFace2D(const ModelFace2D&) = delete;
  ModelFace2D& operator=(const ModelFace2D&) = delete;

  // Fills both variants, the material landmarks and the triangle lists from the built-in
  // data; the pixel tables are the normalised ones times (1000, 1500) in single precision.
  virtual void LoadTemplate();

  // The tables of the current mode: 2 selects the second variant, every other value the first.
  virtual const LVCore::Vector2* GetMeshPointsNormalized() const;
  virtual const LVCore::Vector2* GetMeshPointsPixels() const;
  virtual const LVCore::Vector2* GetLandmarksNormalized() const;
  virtual const LVCore::Vector2* GetLandmarksPixels() const;

  // Pixel landmarks of the current mode with the material eye contours (points 18-25, 36-43).
  const LVCore::Vector2* GetMaterialLandmarks() const;

 private:
  bool IsSecondVariant() const { return m_nMode == 2; }

  LVCore::Vector2 m_aLandmarksNormalized1[kLandmarkCount] = {};
  LVCore::Vector2 m_aLandmarksPixels1[kLandmarkCount] = {};
  LVCore::Vector2 m_aMeshPointsNormalized1[kMeshPointCount] = {};
  LVCore::Vector2 m_aMeshPointsPixels1[kMeshPointCount] = {};
  LVCore::Vector2 m_aLandmarksNormalized2[kLandmarkCount] = {};
  LVCore::Vector2 m_aLandmarksPixels2[kLandmarkCount] = {};
  LVCore::Vector2 m_aMeshPointsNormalized2[kMeshPointCount] = {};
  LVCore::Vector2 m_aMeshPointsPixels2[kMeshPointCount] = {};
  LVCore::Vector2 m_aMaterialLandmarks1[kLandmarkCount] = {};
  LVCore::Vector2 m_aMaterialLandmarks2[kLandmarkCount] = {};

 public:
  // Indices into the mesh set. The last kMouthTriangleCount mesh triangles are the mouth
  // triangles, so drawing the ones before them leaves the mouth open.
  uint16_t m_aMeshTriangles[kMeshTriangleCount][3] = {};
  uint16_t m_aMouthTriangles[kMouthTriangleCount][3] = {};
  // The outline ring (mesh points 115-170) fanned around mesh point 58.
  uint16_t m_aFaceFanTriangles[kFaceFanTriangleCount][3] = {};
  uint8_t m_bMaterial = 0;
  int32_t m_nMode = 1;
  RegionRect m_aRegionRects[kRegionCount] = {};
};

}  // namespace ServiceEngine
