#include "face/blemish/PimpleEliminator.h"

namespace ManualSpotless {

// Placeholder drivers: they leave the planes as they are until the per-face removal lands.
bool CPimpleEliminator::RemoveSpots(const SpotPlanes& /*planes*/, const uint8_t* /*mask*/,
                                    const SpotFace* /*faces*/, int /*count*/,
                                    const Lucernova::SpotlessDegree& /*settings*/,
                                    float /*degree*/) {
  return true;
}

bool CPimpleEliminator::RemoveBlackHeads(const SpotPlanes& /*planes*/, const uint8_t* /*mask*/,
                                         const SpotFace* /*faces*/, int /*count*/,
                                         const Lucernova::SpotlessDegree& /*settings*/,
                                         float /*degree*/) {
  return true;
}

}  // namespace ManualSpotless
