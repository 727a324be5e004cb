#pragma once
// The eye-shadow group base on the normal eye meshes; its variants are the
// "MakeupEyeNormalGroup" cells of type "Lut" and "Image".

#include "effect/makeup/EffectMakeupEyeGroupBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeNormalGroupBaseCell : public EffectMakeupEyeGroupBaseCell {
 protected:
  EffectMakeupEyeNormalGroupBaseCell() : EffectMakeupEyeGroupBaseCell(kNormalEyeShadowMesh) {}
};

}  // namespace EffectEngine
