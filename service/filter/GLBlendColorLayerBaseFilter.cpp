/*
 * Packs the mesh inputs of a colour layer into ordered arrays for the shared template base, and
 * uploads the layer's colour and opacity. The FilterMeshTriGrid forms go through FilterMesh, which
 * draws inside RunDraw's frame with the mask count of the member's own program. The
 * ProcessMeshTriGrid forms call DrawMesh directly with a fixed mask count, so they run without
 * that frame and its blend state. In both cases the position of a pointer in the array decides
 * which shader attribute it feeds.
 */
#include "service/filter/GLBlendColorLayerBaseFilter.h"

#include "service/gl/GLProgram.h"

namespace ServiceEngine {

GLBlendColorLayerBaseFilter::GLBlendColorLayerBaseFilter(BlendProgram program)
    : GLBlendLayerBaseFilter(program) {}

GLBlendColorLayerBaseFilter::~GLBlendColorLayerBaseFilter() = default;

// Reached from the shared base's SetUniforms through a static cast, not a virtual call, after the
// common uniforms are set and `program` has been checked for null. The fields are read on each
// call, so a new colour or opacity needs no rebuilt program.
void GLBlendColorLayerBaseFilter::SetLayerUniforms(GLProgram* program) {
  program->SetUniform3f(ShaderName("u_mix_color"), m_fMixColor[0], m_fMixColor[1], m_fMixColor[2]);
  program->SetUniform1f(ShaderName("u_alpha"), m_fAlpha);
}

void GLBlendColorLayerBaseFilter::FilterMeshTriGrid(const float* positions,
                                                    const float* maskCoords,
                                                    const float* extraMaskCoords,
                                                    const uint16_t* indices, int32_t indexCount) {
  // The order must match InputNames for a colour layer: position, mask, extra mask. A one-mask
  // member uses a count of 2, so its null third entry is never paired with an attribute.
  const float* const arrays[] = {positions, maskCoords, extraMaskCoords};
  FilterMesh(arrays, indices, indexCount);
}

void GLBlendColorLayerBaseFilter::FilterMeshTriGrid(GLVertexBufferObject* positionBuffer,
                                                    GLVertexBufferObject* maskBuffer,
                                                    GLVertexBufferObject* extraMaskBuffer,
                                                    GLElementBuffer* elementBuffer) {
  // All three slots are filled whatever the member needs; the program's mask count decides how
  // many take part.
  GLVertexBufferObject* const buffers[] = {positionBuffer, maskBuffer, extraMaskBuffer};
  FilterMesh(buffers, elementBuffer);
}

void GLBlendColorLayerBaseFilter::ProcessMeshTriGridNormal(GLProgram* program,
                                                           GLVertexBufferObject* positionBuffer,
                                                           GLElementBuffer* elementBuffer) {
  // With 0 masks a colour layer has a single input, so one element is enough for the count
  // DrawMesh derives.
  GLVertexBufferObject* const buffers[] = {positionBuffer};
  DrawMesh(program, buffers, 0, elementBuffer);
}

void GLBlendColorLayerBaseFilter::ProcessMeshTriGridWithMask(GLProgram* program,
                                                             GLVertexBufferObject* positionBuffer,
                                                             GLVertexBufferObject* maskBuffer,
                                                             GLElementBuffer* elementBuffer) {
  // Mask count 1 gives two inputs, exactly the length of this array; a larger count would read
  // past its end.
  GLVertexBufferObject* const buffers[] = {positionBuffer, maskBuffer};
  DrawMesh(program, buffers, 1, elementBuffer);
}

void GLBlendColorLayerBaseFilter::ProcessMeshTriGridWithTwoMask(
    GLProgram* program, GLVertexBufferObject* positionBuffer, GLVertexBufferObject* maskBuffer,
    GLVertexBufferObject* extraMaskBuffer, GLElementBuffer* elementBuffer) {
  GLVertexBufferObject* const buffers[] = {positionBuffer, maskBuffer, extraMaskBuffer};
  DrawMesh(program, buffers, 2, elementBuffer);
}

void GLBlendColorLayerBaseFilter::ProcessMeshTriGridNormal(GLProgram* program,
                                                           const float* positions,
                                                           const uint16_t* indices,
                                                           int32_t indexCount) {
  // The client-memory forms follow the same slot order as the buffer forms.
  const float* const arrays[] = {positions};
  DrawMesh(program, arrays, 0, indices, indexCount);
}

void GLBlendColorLayerBaseFilter::ProcessMeshTriGridWithMask(GLProgram* program,
                                                             const float* positions,
                                                             const float* maskCoords,
                                                             const uint16_t* indices,
                                                             int32_t indexCount) {
  const float* const arrays[] = {positions, maskCoords};
  DrawMesh(program, arrays, 1, indices, indexCount);
}

void GLBlendColorLayerBaseFilter::ProcessMeshTriGridWithTwoMask(
    GLProgram* program, const float* positions, const float* maskCoords,
    const float* extraMaskCoords, const uint16_t* indices, int32_t indexCount) {
  // Two masks give 1 + 2 = 3 inputs, the most a colour layer can have.
  const float* const arrays[] = {positions, maskCoords, extraMaskCoords};
  DrawMesh(program, arrays, 2, indices, indexCount);
}

}  // namespace ServiceEngine
