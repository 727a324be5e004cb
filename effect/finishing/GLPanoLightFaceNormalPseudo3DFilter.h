#pragma once
// The face-normal pass of the normal-image relighting cell: draws one face's pseudo-3D mesh
// into the bound target, textured with the face normal image (material 0) whose normals are
// turned by the normal matrix and scaled by the vertex weight, blended over the target by the
// depth ramp 1 - (z - 0.5) / 0.4 as alpha.
//
//   filter.m_pServiceContextRef = context; filter.Initialize();
//   per face: SetCanvasSize; BindMaterial(face normal image, 0); m_fNormalMatrix;
//             bind the target (m_bExternalFBO); Draw3DMesh(positions, texcoords, weights, indices).

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLPanoLightFaceNormalPseudo3DFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLPanoLightFaceNormalPseudo3DFilter();
  ~GLPanoLightFaceNormalPseudo3DFilter() override;

  // False, logged, without a service context; else the program.
  bool Initialize() override;
  void BindTextures() override;
  // The normal matrix, uploaded as given (not transposed).
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  bool CheckTexture() override;

  // Indexed triangles (16-bit) from the face's clip-space positions (three floats a vertex),
  // the mesh's texture coordinates (two) and the weight buffer (four, the weight last), with
  // source-alpha blending and, with m_bDepthTest, a cleared depth test. Blending is (one, zero)
  // and off, and the depth test off, afterwards.
  void Draw3DMesh(ServiceEngine::GLVertexBufferObject* positions,
                  ServiceEngine::GLVertexBufferObject* texcoords,
                  ServiceEngine::GLVertexBufferObject* pointWeights,
                  ServiceEngine::GLElementBuffer* indices);

  float m_fNormalMatrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  bool m_bDepthTest = false;

 private:
  const char* Name(const char* fullName) const;

  bool m_bFullNames = false;
};

}  // namespace EffectEngine
