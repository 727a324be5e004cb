/*
 * Draws a canvas quad or an indexed triangle mesh with zero, one or two sets of mask coordinates.
 * MaskCount() selects the variant for the two public entry points, FilterWholeCanvasToFBO and
 * FilterMeshTriGrid, while the Process routines each fix their own count. Meshes come either as
 * client arrays or as buffer objects, and both kinds follow the same attribute order: position,
 * mask, extra mask. The Process routines for meshes all end in one of the two DrawMesh overloads.
 */
#include "service/filter/GLLutBaseFilter.h"

#include <GLES3/gl32.h>

#include <array>

namespace ServiceEngine {

namespace {

// Indexed by mask count, so the order must stay none, one, two.
const char* const kMeshRoutines[] = {"ProcessMeshTriGridNormal", "ProcessMeshTriGridWithMask",
                                     "ProcessMeshGridWithTwoMask"};

// Keeps a count usable as an index into the three-entry tables: -1 becomes 0 and 5 becomes 2.
int ClampMaskCount(int maskCount) { return maskCount < 0 ? 0 : (maskCount > 2 ? 2 : maskCount); }

}  // namespace

GLLutBaseFilter::GLLutBaseFilter() = default;

GLLutBaseFilter::~GLLutBaseFilter() = default;

void GLLutBaseFilter::FilterWholeCanvasToFBO() {
  if (!BeginTargetDraw(LogName(), "FilterWholeCanvasToFBO")) return;
  switch (MaskCount()) {
    case 0:
      // Each case must match the attributes of the program in m_pRefProgram, because the routine
      // alone decides which coordinates are supplied.
      ProcessWholeCanvasNormal(m_pRefProgram);
      break;
    case 1:
      ProcessWholeCanvasWithMask(m_pRefProgram);
      break;
    default:
      ProcessWholeCanvasWithTwoMask(m_pRefProgram);
      break;
  }
  UnbindFBO();
}

void GLLutBaseFilter::FilterMeshTriGrid(const float* positions, const float* maskCoords,
                                        const float* extraMaskCoords, const uint16_t* indices,
                                        int32_t indexCount) {
  const int maskCount = ClampMaskCount(MaskCount());
  // All three pointers are listed, but only the first maskCount + 1 are announced to the base.
  // With one mask that is positions and maskCoords, and extraMaskCoords goes unused.
  const float* const arrays[] = {positions, maskCoords, extraMaskCoords};
  FilterIndexedMesh(LogName(), kMeshRoutines[maskCount], MeshNames().data(), arrays, maskCount + 1,
                    indices, indexCount);
}

void GLLutBaseFilter::FilterMeshTriGrid(GLVertexBufferObject* positionBuffer,
                                        GLVertexBufferObject* maskBuffer,
                                        GLVertexBufferObject* extraMaskBuffer,
                                        GLElementBuffer* elementBuffer) {
  const int maskCount = ClampMaskCount(MaskCount());
  // The same rule as for client arrays: buffers beyond the mask count are listed but not counted.
  GLVertexBufferObject* const buffers[] = {positionBuffer, maskBuffer, extraMaskBuffer};
  FilterIndexedMesh(LogName(), kMeshRoutines[maskCount], MeshNames().data(), buffers,
                    maskCount + 1, elementBuffer);
}

void GLLutBaseFilter::ProcessWholeCanvasNormal(GLProgram* program) {
  // Only positions are supplied; the count of 0 goes with the null coordinate list.
  DrawCanvasQuad(program, ShaderName("a_position"), nullptr, 0, "ProcessWholeCanvasNormal");
}

void GLLutBaseFilter::ProcessWholeCanvasWithMask(GLProgram* program) {
  const char* texcoords[] = {ShaderName("a_mask_texcoord")};
  DrawCanvasQuad(program, ShaderName("a_position"), texcoords, 1, "ProcessWholeCanvasWithMask");
}

void GLLutBaseFilter::ProcessWholeCanvasWithTwoMask(GLProgram* program) {
  // The first mask's coordinates come before the extra mask's, the same order as in MeshNames.
  const char* texcoords[] = {ShaderName("a_mask_texcoord"), ShaderName("a_extra_mask_texcoord")};
  DrawCanvasQuad(program, ShaderName("a_position"), texcoords, 2,
                 "ProcessWholeCanvasWithTwoMask");
}

void GLLutBaseFilter::ProcessMeshTriGridNormal(GLProgram* program,
                                               GLVertexBufferObject* positionBuffer,
                                               GLElementBuffer* elementBuffer) {
  GLVertexBufferObject* const buffers[] = {positionBuffer};
  // The number passed is the count of mask sets, not of buffers; DrawMesh adds one for the
  // positions. It must be one less than the length of the array above.
  DrawMesh(program, buffers, 0, elementBuffer);
}

void GLLutBaseFilter::ProcessMeshTriGridWithMask(GLProgram* program,
                                                 GLVertexBufferObject* positionBuffer,
                                                 GLVertexBufferObject* maskBuffer,
                                                 GLElementBuffer* elementBuffer) {
  GLVertexBufferObject* const buffers[] = {positionBuffer, maskBuffer};
  DrawMesh(program, buffers, 1, elementBuffer);
}

void GLLutBaseFilter::ProcessMeshGridWithTwoMask(GLProgram* program,
                                                 GLVertexBufferObject* positionBuffer,
                                                 GLVertexBufferObject* maskBuffer,
                                                 GLVertexBufferObject* extraMaskBuffer,
                                                 GLElementBuffer* elementBuffer) {
  GLVertexBufferObject* const buffers[] = {positionBuffer, maskBuffer, extraMaskBuffer};
  // Two mask sets plus the positions make three buffers, the most that MeshNames has names for.
  DrawMesh(program, buffers, 2, elementBuffer);
}

void GLLutBaseFilter::ProcessMeshTriGridNormal(GLProgram* program, const float* positions,
                                               const uint16_t* indices, int32_t indexCount) {
  const float* const arrays[] = {positions};
  DrawMesh(program, arrays, 0, indices, indexCount);
}

void GLLutBaseFilter::ProcessMeshTriGridWithMask(GLProgram* program, const float* positions,
                                                 const float* maskCoords, const uint16_t* indices,
                                                 int32_t indexCount) {
  const float* const arrays[] = {positions, maskCoords};
  DrawMesh(program, arrays, 1, indices, indexCount);
}

void GLLutBaseFilter::ProcessMeshGridWithTwoMask(GLProgram* program, const float* positions,
                                                 const float* maskCoords,
                                                 const float* extraMaskCoords,
                                                 const uint16_t* indices, int32_t indexCount) {
  const float* const arrays[] = {positions, maskCoords, extraMaskCoords};
  // The count is fixed by this routine and does not consult MaskCount(), so a caller must pair it
  // with a program that takes two masks.
  DrawMesh(program, arrays, 2, indices, indexCount);
}

void GLLutBaseFilter::DrawMesh(GLProgram* program, const float* const* arrays, int maskCount,
                               const uint16_t* indices, int32_t indexCount) {
  // Clamped before use because the count both indexes kMeshRoutines and sets how many entries of
  // MeshNames are read.
  maskCount = ClampMaskCount(maskCount);
  DrawIndexedMesh(program, MeshNames().data(), arrays, maskCount + 1, indices, indexCount,
                  LogName(), kMeshRoutines[maskCount]);
}

void GLLutBaseFilter::DrawMesh(GLProgram* program, GLVertexBufferObject* const* buffers,
                               int maskCount, GLElementBuffer* elementBuffer) {
  maskCount = ClampMaskCount(maskCount);
  // The array returned by MeshNames() is a temporary that lives until this call ends, so its
  // data() pointer must not be kept for later.
  DrawIndexedMesh(program, MeshNames().data(), buffers, maskCount + 1, elementBuffer, LogName(),
                  kMeshRoutines[maskCount]);
}

std::array<const char*, 3> GLLutBaseFilter::MeshNames() const {
  // Entry i names the attribute fed by entry i of the array or buffer lists, so a reordering here
  // has to be repeated in all of them.
  return {ShaderName("a_position"), ShaderName("a_mask_texcoord"),
          ShaderName("a_extra_mask_texcoord")};
}

}  // namespace ServiceEngine
