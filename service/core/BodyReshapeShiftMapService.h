#pragma once
// The body-reshape shift maps of the frame. For now it keeps a record of what the engine
// hands it; the face subsystem copies the maps on top.

#include <cstddef>
#include <vector>

#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {

// One shift map of the frame; the face subsystem gives it the rest of its content.
struct BodyReshapeFeatureInfo {
  bool m_bIsValid = false;
};

class BodyReshapeShiftMapService : public ServiceContextProtocol {
 public:
  void ResetFrameData();
  // True at once when body-reshape data is not required; false, with a log line, for an
  // empty list; else keeps one record per valid map.
  bool Update(const std::vector<BodyReshapeFeatureInfo>& featureInfo);

  std::size_t m_nReshapeInfoCount = 0;
  int m_nUpdateCount = 0;
};

}  // namespace ServiceEngine
