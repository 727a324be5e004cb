/*
 * Arranges the mesh inputs of an image layer for the shared template base and uploads the layer's
 * opacity. It differs from the colour family in one extra input, the material coordinates, which
 * sit directly after the positions and push the mask coordinates back by one slot.
 * FilterMeshTriGrid draws through FilterMesh, with target set-up, blending and the member's own
 * mask count. The ProcessMeshTriGrid forms pass a fixed mask count straight to DrawMesh and do
 * none of that set-up.
 */
#include "service/filter/GLBlendImageLayerBaseFilter.h"

#include "service/gl/GLProgram.h"

namespace ServiceEngine {

GLBlendImageLayerBaseFilter::GLBlendImageLayerBaseFilter(BlendProgram program)
    : GLBlendLayerBaseFilter(program) {}

GLBlendImageLayerBaseFilter::~GLBlendImageLayerBaseFilter() = default;

// Opacity is the one value uploaded here, because the layer's colour is sampled from the material
// texture that BindTextures attaches. The shared SetUniforms calls this after the base's uniforms.
void GLBlendImageLayerBaseFilter::SetLayerUniforms(GLProgram* program) {
  program->SetUniform1f(ShaderName("u_alpha"), m_fAlpha);
}

void GLBlendImageLayerBaseFilter::FilterMeshTriGrid(const float* positions,
                                                    const float* materialCoords,
                                                    const float* maskCoords,
                                                    const float* extraMaskCoords,
                                                    const uint16_t* indices, int32_t indexCount) {
  // Slots follow InputNames for an image layer: position, material, mask, extra mask. A one-mask
  // member has a count of 3, so the fourth pointer is left unused and may be null.
  const float* const arrays[] = {positions, materialCoords, maskCoords, extraMaskCoords};
  FilterMesh(arrays, indices, indexCount);
}

void GLBlendImageLayerBaseFilter::FilterMeshTriGrid(GLVertexBufferObject* positionBuffer,
                                                    GLVertexBufferObject* materialBuffer,
                                                    GLVertexBufferObject* maskBuffer,
                                                    GLVertexBufferObject* extraMaskBuffer,
                                                    GLElementBuffer* elementBuffer) {
  // Swapping two entries would still compile, since they share a type, but would feed the wrong
  // coordinates to the attributes.
  GLVertexBufferObject* const buffers[] = {positionBuffer, materialBuffer, maskBuffer,
                                           extraMaskBuffer};
  FilterMesh(buffers, elementBuffer);
}

void GLBlendImageLayerBaseFilter::ProcessMeshTriGridNormal(GLProgram* program,
                                                           GLVertexBufferObject* positionBuffer,
                                                           GLVertexBufferObject* materialBuffer,
                                                           GLElementBuffer* elementBuffer) {
  // Even with 0 masks an image layer has two inputs, so the material buffer is required here,
  // unlike in the colour family.
  GLVertexBufferObject* const buffers[] = {positionBuffer, materialBuffer};
  DrawMesh(program, buffers, 0, elementBuffer);
}

void GLBlendImageLayerBaseFilter::ProcessMeshTriGridWithMask(GLProgram* program,
                                                             GLVertexBufferObject* positionBuffer,
                                                             GLVertexBufferObject* materialBuffer,
                                                             GLVertexBufferObject* maskBuffer,
                                                             GLElementBuffer* elementBuffer) {
  // Mask count 1 makes DrawMesh use 1 + 1 + 1 = 3 entries, the full length of this array.
  GLVertexBufferObject* const buffers[] = {positionBuffer, materialBuffer, maskBuffer};
  DrawMesh(program, buffers, 1, elementBuffer);
}

void GLBlendImageLayerBaseFilter::ProcessMeshTriGridWithTwoMask(
    GLProgram* program, GLVertexBufferObject* positionBuffer, GLVertexBufferObject* materialBuffer,
    GLVertexBufferObject* maskBuffer, GLVertexBufferObject* extraMaskBuffer,
    GLElementBuffer* elementBuffer) {
  // Two masks use all four entries, which is also the capacity of the name array in DrawMesh.
  GLVertexBufferObject* const buffers[] = {positionBuffer, materialBuffer, maskBuffer,
                                           extraMaskBuffer};
  DrawMesh(program, buffers, 2, elementBuffer);
}

void GLBlendImageLayerBaseFilter::ProcessMeshTriGridNormal(GLProgram* program,
                                                           const float* positions,
                                                           const float* materialCoords,
                                                           const uint16_t* indices,
                                                           int32_t indexCount) {
  // The literal mask count and the array length have to change together, because DrawMesh receives
  // no length and works it out from the count.
  const float* const arrays[] = {positions, materialCoords};
  DrawMesh(program, arrays, 0, indices, indexCount);
}

void GLBlendImageLayerBaseFilter::ProcessMeshTriGridWithMask(
    GLProgram* program, const float* positions, const float* materialCoords,
    const float* maskCoords, const uint16_t* indices, int32_t indexCount) {
  const float* const arrays[] = {positions, materialCoords, maskCoords};
  DrawMesh(program, arrays, 1, indices, indexCount);
}

void GLBlendImageLayerBaseFilter::ProcessMeshTriGridWithTwoMask(
    GLProgram* program, const float* positions, const float* materialCoords,
    const float* maskCoords, const float* extraMaskCoords, const uint16_t* indices,
    int32_t indexCount) {
  // Both mask coordinate sets are needed in this form, whatever the member's own program declares.
  const float* const arrays[] = {positions, materialCoords, maskCoords, extraMaskCoords};
  DrawMesh(program, arrays, 2, indices, indexCount);
}

}  // namespace ServiceEngine
