#pragma once
// The eye-shadow group base on the symmetric eye meshes; its variants are the
// "MakeupEyeSymmetryGroup" cells of type "Lut" and "Image".

#include "effect/makeup/EffectMakeupEyeGroupBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeSymmetryGroupBaseCell : public EffectMakeupEyeGroupBaseCell {
 protected:
  EffectMakeupEyeSymmetryGroupBaseCell() : EffectMakeupEyeGroupBaseCell(kSymmetryEyeShadowMesh) {}
};

}  // namespace EffectEngine
