#pragma once
// The last pass of the moisturising luma blur (the nine-tap line kernel one texel apart down
// the canvas, on alpha, by gathers) drawing the weights beside it: the blurred luma into the
// bound frame buffer, the weight texture into m_pWeightTarget through a second colour
// attachment for the draw. Both are what the blur pass and the weight pass give from their
// 8-bit buffers. Source 0: the luma blurred across, of the canvas size; source 1: the frame,
// read linearly at each pixel's centre; materials 0 and 1: the skin and hard-light maps.
// With m_bPackedSource, source 0 holds the luma blurred across four pixels a texel (texel
// (X, y): pixels 4X .. 4X + 3 in red .. alpha) and source 1 the reduced frame with its luma in
// alpha, both of the canvas size and read by texel fetches; the pass then draws one target,
// the bound frame buffer: the weights with the blurred luma in alpha (m_pWeightTarget is not
// used). The weights are the same. Needs OpenGL ES 3.2 (gathers, and the unfused rounding
// of "precise").

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLMoisturizingWeightGatherFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLMoisturizingWeightGatherFilter();
  ~GLMoisturizingWeightGatherFilter() override;

  // False without a context, before OpenGL ES 3.2 or when the program cannot be made.
  bool Initialize() override;
  // Nothing is drawn unless the sources, the materials and the weight target are there and
  // source 0 and the target have the canvas size (with m_bPackedSource: source 0 and
  // source 1, and the packed program could be made).
  void FilterWholeCanvasToFBO() override;
  void BindTextures() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  bool CheckTexture() override;

  // Whether the packed-source program could be made.
  bool HasPackedProgram() const { return m_pPackedProgram != nullptr; }

  float m_fCurWeight = 0.0f;
  float m_fNeighborWeight[8] = {};  // taps -4 .. -1, then +1 .. +4
  ServiceEngine::GLTexture* m_pWeightTarget = nullptr;
  bool m_bPackedSource = false;

 private:
  ServiceEngine::GLProgram* m_pGatherProgram = nullptr;
  ServiceEngine::GLProgram* m_pPackedProgram = nullptr;
};

}  // namespace EffectEngine
