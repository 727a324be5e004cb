#pragma once
// The door into spot and blackhead removal: the checks of the image and the strength, one
// face record per usable face, the skin mask brought to the image size, the image laid out
// as three 8-bit planes for the eliminator, and the interleaved chroma written back.

#include <functional>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "core/LvaiImage.h"
#include "core/SpotlessDegree.h"
#include "face/blemish/PimpleEliminator.h"

namespace ManualSpotless {

// Appends one record per face of at least FacePointConverter::kFaceLandmarks landmarks, in
// face order, after clearing `records`; the extended forehead is used for a face of at least
// kExtendedLandmarks landmarks when `extendedLandmarks` is set. Sizes are kept inside the
// width x height image and even. False when the list holds no face or no face was usable.
bool CollectFaces(LVAI::FaceFeaturesInternal* faces, bool extendedLandmarks, int width, int height,
                  std::vector<SpotFace>& records);

enum class SpotPass { kSpots, kBlackHeads };

enum class FrontEndCheck {
  kRefused,      // not a 4:2:0 image the planes can be read from (logged)
  kNothingToDo,  // the strength is below what removal acts on (logged at debug level)
  kRun,
};

// The image format first, then the strength. `function` names the caller in the lines.
FrontEndCheck CheckFrontEnd(const char* function, const LVAI::Image& image, float degree);

// Removes spots or blackheads from `image` in place after CheckFrontEnd passed. True with
// the image untouched when no face is usable; false, logged, for a mask without pixels.
// The eliminator's limits follow `type`: 480 x 640 for type 1, 600 x 800 otherwise.
bool RunFrontEnd(SpotPass pass, const char* function, LVAI::Image& image, const LVAI::Image& mask,
                 LVAI::FaceFeaturesInternal* faces, bool extendedLandmarks,
                 const Lucernova::SpotlessDegree& settings, int type, float degree);

// Tests only: when set, called in place of the eliminator's driver with what it would get.
using SpotDriverHook =
    std::function<void(SpotPass pass, const CPimpleEliminator& eliminator, const SpotPlanes& planes,
                       const uint8_t* mask, const std::vector<SpotFace>& faces,
                       const Lucernova::SpotlessDegree& settings, float degree)>;
void SetSpotDriverHook(SpotDriverHook hook);

}  // namespace ManualSpotless
