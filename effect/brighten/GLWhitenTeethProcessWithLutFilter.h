#pragma once
// Teeth whitening through a colour look-up image (material slot 0: 512 x 512, 8 x 8 tiles of
// 64 x 64 cells), mixed into the frame inside the teeth mask.

#include "effect/brighten/GLWhitenTeethProcessBaseFilter.h"

namespace EffectEngine {

class GLWhitenTeethProcessWithLutFilter : public GLWhitenTeethProcessBaseFilter {
 public:
  GLWhitenTeethProcessWithLutFilter();
  ~GLWhitenTeethProcessWithLutFilter() override;

  bool Initialize() override;
  void BindTextures() override;
  bool CheckTexture() override;
};

}  // namespace EffectEngine
