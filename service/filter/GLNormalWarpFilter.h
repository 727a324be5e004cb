#pragma once
// Draws a textured triangle mesh (positions, material texture coordinates, 16-bit indices)
// with the material in slot 0 laid over the target by its alpha. Positions are in projection
// pixels, or, with m_bWarpToRoi, in image pixels mapped into a region canvas:
//   p = (position - m_fPositionTlPoint) * m_fPositionNormVec * m_fRoiSize.

#include <string>

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLElementBuffer;
class GLVertexBufferObject;

class GLNormalWarpFilter : public GLBaseFilter {
 public:
  bool Initialize() override;
  // "WARP_TO_ROI" while m_bWarpToRoi; never Catmull-Rom.
  std::string GetDefines() override;
  void BindTextures() override;
  // The base projection, and the region mapping when the program has it.
  void SetUniforms(GLProgram* program) override;
  bool CheckTexture() override;

  // Two floats a vertex in each buffer; the element buffer's m_nCount indices. A buffer that
  // cannot be bound, or indices beyond the element buffer, skip the draw with a log line.
  void Warp(GLVertexBufferObject* positions, GLVertexBufferObject* texcoords,
            GLElementBuffer* indices);

  // The region mapping that lays the image box (x, y, width, height) over the whole
  // side x side canvas, and that canvas size.
  void SetRoiBox(float x, float y, float width, float height, int side);

  bool m_bWarpToRoi = false;  // read by Initialize
  float m_fPositionTlPoint[2] = {0.0f, 0.0f};
  float m_fPositionNormVec[2] = {0.0f, 0.0f};
  float m_fRoiSize[2] = {0.0f, 0.0f};  // pixels

 private:
  bool m_bProgramWarpsToRoi = false;  // the define the program was built with
};

}  // namespace ServiceEngine
