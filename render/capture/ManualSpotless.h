#pragma once
// The CPU front end of spot and black-head removal on a capture frame. Both passes change a
// 4:2:0 YUV frame (NV12, NV21 or I420) in place, guided by the skin mask and the faces.

#include <memory>

#include "core/FaceFeaturesInternal.h"
#include "core/SpotlessDegree.h"

namespace Lucernova {

// Stands in for the removal once the frame passed the front end's checks; tests install one
// to make the pass fail or throw.
class ManualSpotlessBackend {
 public:
  virtual ~ManualSpotlessBackend() = default;
  virtual bool Process(LVAI::Image& frame, LVAI::Image& mask, LVAI::FaceFeaturesInternal* faces,
                       bool bigLayout, const SpotlessDegree& degree, int type, float strength) = 0;
  virtual bool ProcessBlackHead(LVAI::Image& frame, LVAI::Image& mask,
                                LVAI::FaceFeaturesInternal* faces, bool bigLayout,
                                const SpotlessDegree& degree, int type, float strength) = 0;
};

class ManualSpotless {
 public:
  // False, logged, for a frame that is not NV12, NV21 or I420 or a mask without pixels; true
  // with the frame untouched below strength 0.01 or without a face of the full landmark
  // layout. `bigLayout`: the faces carry more than 142 landmarks, and the forehead is read
  // from them. With a backend installed, its answer after the checks. Exceptions (an
  // exhausted heap, a backend's) pass through.
  static bool Process(LVAI::Image& frame, LVAI::Image& mask, LVAI::FaceFeaturesInternal* faces,
                      bool bigLayout, const SpotlessDegree& degree, int type, float strength);
  static bool ProcessBlackHead(LVAI::Image& frame, LVAI::Image& mask,
                               LVAI::FaceFeaturesInternal* faces, bool bigLayout,
                               const SpotlessDegree& degree, int type, float strength);

  // The process-wide backend; null restores the removal.
  static void SetBackend(std::shared_ptr<ManualSpotlessBackend> backend);
  static std::shared_ptr<ManualSpotlessBackend> GetBackend();
};

}  // namespace Lucernova
