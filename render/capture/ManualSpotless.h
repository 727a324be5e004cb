#pragma once
// The CPU front end of spot and black-head removal on a capture frame. Both passes change a
// YUV frame in place, guided by the skin mask and the faces. This build checks and logs the
// arguments and leaves the frame as it is, unless a removal backend is installed.

#include <memory>

#include "core/FaceFeaturesInternal.h"
#include "core/SpotlessDegree.h"

namespace Lucernova {

// What removes the spots once the frame passed the front end's checks.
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
  // Logs the strength, refuses a frame that is neither NV12 nor NV21 (false), then runs the
  // backend: its answer, or true without one. `bigLayout`: the faces carry more than 142
  // landmarks. A backend's exception passes through.
  static bool Process(LVAI::Image& frame, LVAI::Image& mask, LVAI::FaceFeaturesInternal* faces,
                      bool bigLayout, const SpotlessDegree& degree, int type, float strength);
  static bool ProcessBlackHead(LVAI::Image& frame, LVAI::Image& mask,
                               LVAI::FaceFeaturesInternal* faces, bool bigLayout,
                               const SpotlessDegree& degree, int type, float strength);

  // The process-wide backend; null removes it.
  static void SetBackend(std::shared_ptr<ManualSpotlessBackend> backend);
  static std::shared_ptr<ManualSpotlessBackend> GetBackend();
};

}  // namespace Lucernova
