#pragma once
// The base of the colour look-up filters: the draws they share, over the whole canvas or a
// triangle mesh, with no, one or two mask coordinates beside the position. Every draw leaves
// the attribute arrays it enabled disabled and no array or element buffer bound.

#include <array>
#include <cstdint>

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLElementBuffer;

class GLLutBaseFilter : public GLBaseFilter {
 public:
  ~GLLutBaseFilter() override;

  // Float pairs per vertex in client memory and `indexCount` 16-bit indices; the coordinate
  // arrays a member does not use may be null.
  virtual void FilterMeshTriGrid(const float* positions, const float* maskCoords,
                                 const float* extraMaskCoords, const uint16_t* indices,
                                 int32_t indexCount);
  // Tightly packed float pairs per vertex and an element buffer of 16-bit indices; the
  // buffers a member does not use may be null.
  virtual void FilterMeshTriGrid(GLVertexBufferObject* positionBuffer,
                                 GLVertexBufferObject* maskBuffer,
                                 GLVertexBufferObject* extraMaskBuffer,
                                 GLElementBuffer* elementBuffer);

  void FilterWholeCanvasToFBO() override;

  // The canvas quad with the position only, or with one or two canvas-normalised mask
  // coordinates.
  void ProcessWholeCanvasNormal(GLProgram* program) override;
  void ProcessWholeCanvasWithMask(GLProgram* program);
  void ProcessWholeCanvasWithTwoMask(GLProgram* program);

  // Indexed triangles. A missing array or buffer skips the draw with a log line.
  void ProcessMeshTriGridNormal(GLProgram* program, GLVertexBufferObject* positionBuffer,
                                GLElementBuffer* elementBuffer);
  void ProcessMeshTriGridWithMask(GLProgram* program, GLVertexBufferObject* positionBuffer,
                                  GLVertexBufferObject* maskBuffer, GLElementBuffer* elementBuffer);
  void ProcessMeshGridWithTwoMask(GLProgram* program, GLVertexBufferObject* positionBuffer,
                                  GLVertexBufferObject* maskBuffer,
                                  GLVertexBufferObject* extraMaskBuffer,
                                  GLElementBuffer* elementBuffer);
  void ProcessMeshTriGridNormal(GLProgram* program, const float* positions, const uint16_t* indices,
                                int32_t indexCount);
  void ProcessMeshTriGridWithMask(GLProgram* program, const float* positions,
                                  const float* maskCoords, const uint16_t* indices,
                                  int32_t indexCount);
  void ProcessMeshGridWithTwoMask(GLProgram* program, const float* positions,
                                  const float* maskCoords, const float* extraMaskCoords,
                                  const uint16_t* indices, int32_t indexCount);

 protected:
  GLLutBaseFilter();

  // The name a member's draw messages go under, and how many masks its program reads.
  virtual const char* LogName() const = 0;
  virtual int MaskCount() const = 0;

 private:
  // The position, mask and extra-mask attribute names as the program declares them.
  std::array<const char*, 3> MeshNames() const;
  void DrawMesh(GLProgram* program, const float* const* arrays, int maskCount,
                const uint16_t* indices, int32_t indexCount);
  void DrawMesh(GLProgram* program, GLVertexBufferObject* const* buffers, int maskCount,
                GLElementBuffer* elementBuffer);
};

}  // namespace ServiceEngine
