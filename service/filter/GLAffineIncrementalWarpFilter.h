#pragma once
// The affine warp of GLAffineWarpFilter that accumulates: each target pixel becomes the
// per-channel maximum of what the target holds and the warped reference. The target is read
// through framebuffer fetch where the GPU offers it (and the owner allows it), else from the
// texture in source slot 0, which must then hold the target's content.

#include <string>

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLAffineIncrementalWarpFilter : public GLBaseFilter {
 public:
  // Resets the default colour to transparent black and decides on framebuffer fetch.
  bool Initialize() override;
  // The GPU's framebuffer-fetch define while fetch is in use; never Catmull-Rom.
  std::string GetDefines() override;
  void BindTextures() override;
  void SetUniforms(GLProgram* program) override;
  // Material slot 0, and source slot 0 without fetch.
  bool CheckTexture() override;

  void SetInvTrans(const float matrix[9]);
  void Warp();

  float m_fInvTrans[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  float m_fDefaultColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace ServiceEngine
