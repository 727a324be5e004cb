#pragma once
// The effect mode the preview proposes for the main face of a frame, by its gender and age.

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/IString.h"

namespace Lucernova {

// Picks the main face (the one tracked as `chosenFaceId`, else the largest box, the earlier
// face on a tie) and writes the file name of its effect mode ("effect_mode_native.json"
// ...) into `modeName`. `male` and `rememberedMaleScore` carry between frames whether the
// main face was judged male while it was the only face; the caller keeps all four values,
// starting from -1, empty, false and -1.
// Returns 0 when a name was written, -1 when there is no face (`chosenFaceId` becomes -1),
// -2 when the main face's age is negative or unknown (the name is left as it was).
int SelectEffectMode(const FaceFeatures* faces, int& chosenFaceId, IString& modeName, bool& male,
                     float& rememberedMaleScore);

}  // namespace Lucernova
