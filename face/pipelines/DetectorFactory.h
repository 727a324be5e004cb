#pragma once
// The one place that turns a detector id into a detector: the pipelines call it when an id
// is first registered and keep the result under that id for their lifetime.

#include <memory>

#include "face/detectors/Detector.h"

namespace LVAI {

// A new detector of `id` with its class defaults (the classifiers with their model key), or
// null for an id the table does not hold. The caller owns the result. `arg` is read by no
// detector today; the pipelines pass 0. Allocation failure throws std::bad_alloc with
// nothing leaked.
std::unique_ptr<Detector> createDetector(int id, unsigned arg);

}  // namespace LVAI
