#pragma once
// The spotless process on skin-coloured pixels only: the weight is the face mask times the
// skin likelihood of the pixel's hue and value times the degree.

#include "effect/retouch/GLSpotlessProcessBaseFilter.h"

namespace EffectEngine {

class GLSpotlessProcessNormalFilter : public GLSpotlessProcessBaseFilter {
 public:
  GLSpotlessProcessNormalFilter();
  ~GLSpotlessProcessNormalFilter() override;

  // Program "SPOTLESS_PROCESS_NORMAL" with the fetch define when fetch is in use.
  bool Initialize() override;
  void BindTextures() override;
  // Blur and face mask always; the frame unless fetch is in use.
  bool CheckTexture() override;
};

}  // namespace EffectEngine
