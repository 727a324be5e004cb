#pragma once
// The spotless process weighted by a skin mask: mask 1 (red) times the face mask times the
// degree.

#include "effect/retouch/GLSpotlessProcessBaseFilter.h"

namespace EffectEngine {

class GLSpotlessProcessWithSkinMaskFilter : public GLSpotlessProcessBaseFilter {
 public:
  GLSpotlessProcessWithSkinMaskFilter();
  ~GLSpotlessProcessWithSkinMaskFilter() override;

  // Program "SPOTLESS_PROCESS_WITH_SKIN_MASK" with the fetch define when fetch is in use.
  bool Initialize() override;
  // The common inputs and the skin mask (mask 1) on unit 3.
  void BindTextures() override;
  // Blur, face mask and skin mask always; the frame unless fetch is in use.
  bool CheckTexture() override;
};

}  // namespace EffectEngine
