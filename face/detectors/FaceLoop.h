#pragma once
// What the detectors run over a whole face list: the per-face parallel loop
// (ThreadPool::RunParallel, face/thread/ThreadPool.h) and the merge of faces that came to
// cover the same region once their landmarks moved the boxes.

#include "core/FaceFeaturesInternal.h"
#include "face/thread/ThreadPool.h"

namespace LVAI {

// One order-preserving pass. The first face stays; a later face whose box area is not above
// 0 goes; any other face is a duplicate of the first kept face whose overlap (intersection
// over the bounding rectangle of both boxes, plus 1e-6) is above `threshold`, and then the
// more confident of the two stays in the kept face's place (a tie keeps the kept face).
void RemoveDuplicateFaces(FaceFeaturesInternal& faces, float threshold);

}  // namespace LVAI
