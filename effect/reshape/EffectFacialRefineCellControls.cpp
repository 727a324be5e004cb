// The tuning panel of the facial refine cell.

#include "effect/engine/DegreeParam.h"
#include "effect/reshape/EffectFacialRefineCell.h"

namespace EffectEngine {

// For now the panel offers what every cell has, and each control degree keeps the listener
// that tells the UV map to rebuild.
void EffectFacialRefineCell::GenerateParamControls() {
  EffectBaseCell::GenerateParamControls();
  for (FacialRefinePart& part : m_vecParts) {
    for (DegreeParam* degree : part.m_vecCtrlDegrees) InstallDegreeCallback(*degree);
  }
}

void EffectFacialRefineCell::UpdateControlVisibility() {}

}  // namespace EffectEngine
