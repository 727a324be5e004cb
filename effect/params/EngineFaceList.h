#pragma once
// The per-frame hand-over of a face-features record to the service engine's face list.

#include "Lucernova/FaceFeatures.h"
#include "service/core/FaceDataObj.h"

namespace Lucernova {

// Refills `list` from `faces`: the frame size in the faces' upright orientation and one entry
// per face of positive confidence. The entries point into `faces` (its upright face list and
// the refined lip masks it keeps), which must stay alive and unchanged until the engine has
// rendered the frame. Brings the record's upright faces up to date first.
// Faces without an id take the next value of one process-wide 8-bit counter.
// Throws std::out_of_range for a face whose parsing record holds one to five masks.
void FillEngineFaceList(FaceFeatures& faces, ServiceEngine::FaceDataObj::Holder& list,
                        bool withMouthMasks);

// Sets the id counter back to 0; for tests only.
void ResetEngineFaceIdCounterForTesting();

}  // namespace Lucernova
