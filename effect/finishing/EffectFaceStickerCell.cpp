#include "effect/finishing/EffectFaceStickerCell.h"

namespace EffectEngine {

EffectFaceStickerCell::EffectFaceStickerCell() = default;

EffectFaceStickerCell::~EffectFaceStickerCell() = default;

}  // namespace EffectEngine
