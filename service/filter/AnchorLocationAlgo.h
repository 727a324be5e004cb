#pragma once
// Places a material quad on the canvas by an anchor: the material is scaled with the canvas
// and its anchor point is put on the position. No GL call.

#include <cstdint>

namespace ServiceEngine {

// The fields of an owner's mesh record that the anchored quad fills: four corners in the
// order (x0, y0), (x1, y0), (x0, y1), (x1, y1) and the two triangles (0, 1, 2), (1, 3, 2).
struct AnchorQuadRecord {
  float m_fPositions[8] = {};            // canvas pixels
  float m_fNormalizedPositions[8] = {};  // the positions divided by the canvas size
  float m_fTexcoords[8] = {};
  uint16_t m_nIndices[6] = {};
  int32_t m_nVertexCount = 0;
  int32_t m_nTriangleCount = 0;
  int32_t m_nIndexCount = 0;
};

class AnchorLocationAlgo {
 public:
  AnchorLocationAlgo() = default;
  virtual ~AnchorLocationAlgo();

  // The normalised position from the position fields; call after writing them.
  void UpdateNormalizedPosition();
  // The anchored quad on a canvas of width x height.
  void GenerateAnchorQuad(int32_t width, int32_t height, AnchorQuadRecord& record) const;

  // The canvas size the configuration was authored for.
  int32_t m_nRefWidth = 1080;
  int32_t m_nRefHeight = 1080;
  // How the material scales with the canvas; every type divides by the reference width:
  // 0 canvas width, 1 canvas height, 2 the longer side, 3 the shorter side, other: not at all.
  int32_t m_nScaleType = 0;
  int32_t m_nMaterialWidth = 0;  // pixels at the reference size
  int32_t m_nMaterialHeight = 0;
  bool m_bPositionNormalized = true;  // the position is in canvas units, not reference pixels
  float m_fPosition[2] = {0.0f, 0.0f};
  float m_fAnchorPoint[2] = {0.0f, 0.0f};  // in material units
  float m_fNormalizedPosition[2] = {0.0f, 0.0f};
};

}  // namespace ServiceEngine
