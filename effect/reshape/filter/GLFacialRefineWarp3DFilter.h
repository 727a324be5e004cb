#pragma once
// Draws one face's 3D mesh with depth testing and moves each vertex by the difference of two
// model shapes, scaled by the strength and by a Schlick Fresnel factor of the vertex's view
// and light directions; each vertex samples the source (source slot 0) at its unmoved
// projected position, so the shape difference becomes a forward warp of the face in the frame.
// With the show-factor switch the face shows the Fresnel factor as grey instead.
//
//   filter.m_pServiceContextRef = context;
//   filter.m_bShowFactor = false;  // read at Initialize
//   filter.Initialize();
//   filter.SetCanvasSize(w, h); filter.BindSource(frame, 0);
//   filter.SetMatrices(record matrices); filter.m_fStrength = s;
//   filter.m_bExternalFBO = true;  // the caller bound a target with a depth buffer
//   filter.Draw3DMesh(faceMesh, sourceModel, targetModel, elements);
//
// Vertex buffers hold three floats a vertex, tightly packed; the element buffer 16-bit indices.

#include <string>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLFacialRefineWarp3DFilter : public ServiceEngine::GLBaseFilter {
 public:
  static constexpr int kMatrixFloats = 32;

  GLFacialRefineWarp3DFilter();
  ~GLFacialRefineWarp3DFilter() override;

  // Registers the program for the defines in force.
  bool Initialize() override;
  // The source under "s_texture" on unit 0.
  void BindTextures() override;
  // "u_mvpMatrix", "u_strength", "u_view_position_vec", "u_light_dir".
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // "SHOW_FACTOR" with the show-factor switch, else empty.
  std::string GetDefines() override;

  // Copies the column-major model-view-projection matrix and the 16 floats that follow it in
  // the face's record; only the first 16 are uploaded.
  void SetMatrices(const float* matrices);

  // The face mesh (positions), the source and the target model shapes, and their triangles,
  // drawn into the bound target with its depth buffer cleared and tested; the depth test is
  // off again afterwards. A missing or empty buffer, or vertex buffers of different sizes,
  // skip the draw (logged); a target that cannot be bound is logged as
  // "GLFacialRefineWarp3DFilter::Draw3DMesh::BindFBO fail".
  void Draw3DMesh(ServiceEngine::GLVertexBufferObject* faceMesh,
                  ServiceEngine::GLVertexBufferObject* sourceModel,
                  ServiceEngine::GLVertexBufferObject* targetModel,
                  ServiceEngine::GLElementBuffer* elements);

  // The model-view-projection matrix (column-major) and the block after it.
  float m_fMatrices[kMatrixFloats] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float m_fStrength = 0.0f;
  float m_fViewPosition[3] = {0.0f, 0.0f, 15.0f};
  float m_fLightDir[3] = {0.0f, 0.2f, -1.0f};
  bool m_bShowFactor = false;  // acts at Initialize

 private:
  const char* Name(const char* fullName) const;

  bool m_bFullNames = false;  // the program comes from shader files
};

}  // namespace EffectEngine
