#pragma once
// What the 2D eyelash cells of both eyes share: the body of the eyebrow cells of both sides
// over the eyes' lash meshes, with the lash materials cut to each eye's frame.

#include "effect/makeup/EffectMakeupEyeBrowNormalGroupBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeLashNormalGroupBaseCell : public EffectMakeupBrowPartGroupBaseCell {
 public:
  ~EffectMakeupEyeLashNormalGroupBaseCell() override;

  // One eye's lashes of `face`, during the variant's Render (outside it nothing is drawn).
  bool RenderLeftEyeLash(ServiceEngine::GLDoubleBuffer* doubleBuffer,
                         ServiceEngine::Face2DInfo* face, float degree);
  bool RenderRightEyeLash(ServiceEngine::GLDoubleBuffer* doubleBuffer,
                          ServiceEngine::Face2DInfo* face, float degree);

 protected:
  EffectMakeupEyeLashNormalGroupBaseCell();
};

}  // namespace EffectEngine
