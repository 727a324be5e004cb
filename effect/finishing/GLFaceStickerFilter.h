#pragma once
// Draws the sticker: a textured triangle mesh given in 3D through a 4 x 4 MVP matrix into the
// bound target, mixing the frame underneath towards the blend of frame and sticker by the
// sticker's alpha times the strength, and writing alpha 1. The frame is read through
// framebuffer fetch or from source 0 (a copy of the target) at the window position.
//
//   filter.m_pServiceContextRef = context; filter.m_nBlendType = mode;
//   filter.SetForceDisableFBOFetch(force); filter.Initialize();
//   per face: bind the target (m_bExternalFBO = true); set m_fMvpMatrix, m_fAlpha;
//             SetCanvasSize(W, H); BindSource(copy, 0); BindMaterial(sticker, 0); Draw(...).

#include <cstdint>
#include <string>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLFaceStickerFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLFaceStickerFilter();
  ~GLFaceStickerFilter() override;

  // Fetch when not forced off and the GL state offers it; then the program of the defines.
  // False without a service context or when the program cannot be made.
  bool Initialize() override;
  void BindTextures() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // The blend-mode name of m_nBlendType (none for a number without one), then the
  // framebuffer-fetch define when fetch is used; joined by ";".
  std::string GetDefines() override;
  // Source 0 is required, fetch or not.
  bool CheckTexture() override;

  // Indexed triangles from client arrays: positions three floats a vertex, texture
  // coordinates two, `indexCount` 16-bit indices. Null arrays or a count below 1 draw nothing.
  void Draw(const float* positions, const float* texcoords, const uint16_t* indices,
            int32_t indexCount);

  float m_fMvpMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major
  float m_fAlpha = 0.0f;
  int32_t m_nBlendType = 0;
};

}  // namespace EffectEngine
