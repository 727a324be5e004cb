#include "effect/smoothing/EffectRetouchHLFreqWithFaceCell.h"

namespace EffectEngine {

EffectRetouchHLFreqWithFaceCell::EffectRetouchHLFreqWithFaceCell() = default;

EffectRetouchHLFreqWithFaceCell::~EffectRetouchHLFreqWithFaceCell() = default;

}  // namespace EffectEngine
