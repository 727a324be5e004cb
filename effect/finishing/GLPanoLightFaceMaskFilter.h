#pragma once
// The face-mask pass of the face-mask relighting cell: draws one face's pseudo-3D mesh into the
// bound target with the depth ramp 1 - (z - 0.5) / 0.4 times the vertex weight, keeping the
// larger of that and what source 0 (a copy of the target) holds, so that faces drawn one after
// another leave the largest value of each pixel.
//
//   filter.m_pServiceContextRef = context; filter.Initialize();
//   per face: SetCanvasSize; BindSource(copy of the target, 0); bind the target
//             (m_bExternalFBO); Draw3DMesh(positions, weights, indices).

#include <cstdint>
#include <string>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLPanoLightFaceMaskFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLPanoLightFaceMaskFilter();
  ~GLPanoLightFaceMaskFilter() override;

  // False, logged, without a service context; else the program.
  bool Initialize() override;
  void BindTextures() override;
  bool CheckTexture() override;

  // Indexed triangles (16-bit) from the face's clip-space positions (three floats a vertex)
  // and the weight buffer (four floats a vertex, the weight last), without blending.
  void Draw3DMesh(ServiceEngine::GLVertexBufferObject* positions,
                  ServiceEngine::GLVertexBufferObject* pointWeights,
                  ServiceEngine::GLElementBuffer* indices);
};

// The embedded shader text of `name` both relighting mesh filters register; empty when the
// table has none.
std::string PanoLightShaderText(const char* name);

// The attribute draw both relighting mesh filters share: each buffer bound to its attribute
// (`sizes` floats a vertex, tightly packed), the element buffer's triangles drawn, then every
// buffer binding cleared and the attributes disabled. Nothing is drawn, with a log line under
// `className`, when a buffer is missing or was never filled.
void DrawPanoLightMesh(ServiceEngine::GLProgram* program, const char* const* names,
                       const int* sizes, ServiceEngine::GLVertexBufferObject* const* buffers,
                       int count, ServiceEngine::GLElementBuffer* indices, const char* className);

}  // namespace EffectEngine
