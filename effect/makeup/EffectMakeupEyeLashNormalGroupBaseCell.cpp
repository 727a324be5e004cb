/*
 * Sets up the two-sided brow body for the lashes with a display label for each eye, and offers one
 * entry point per eye, both ending in the inherited RenderSide.
 */
#include "effect/makeup/EffectMakeupEyeLashNormalGroupBaseCell.h"

#include "service/gl/GLDoubleBuffer.h"

namespace EffectEngine {

EffectMakeupEyeLashNormalGroupBaseCell::EffectMakeupEyeLashNormalGroupBaseCell()
    : EffectMakeupBrowPartGroupBaseCell(kEyeLashPart, "左睫毛", "右睫毛") {}

EffectMakeupEyeLashNormalGroupBaseCell::~EffectMakeupEyeLashNormalGroupBaseCell() = default;

bool EffectMakeupEyeLashNormalGroupBaseCell::RenderLeftEyeLash(
    ServiceEngine::GLDoubleBuffer* doubleBuffer, ServiceEngine::Face2DInfo* face, float degree) {
  // The pointers are tested first because RenderSide takes references; its last argument is true
  // for the left eye.
  return doubleBuffer != nullptr && face != nullptr &&
         RenderSide(*doubleBuffer, *face, degree, true);
}

bool EffectMakeupEyeLashNormalGroupBaseCell::RenderRightEyeLash(
    ServiceEngine::GLDoubleBuffer* doubleBuffer, ServiceEngine::Face2DInfo* face, float degree) {
  return doubleBuffer != nullptr && face != nullptr &&
         RenderSide(*doubleBuffer, *face, degree, false);
}

}  // namespace EffectEngine
