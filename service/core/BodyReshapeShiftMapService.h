#pragma once
// The body-reshape shift maps of the frame: one owned copy of every valid map the engine
// hands over, kept until the next frame reset.

#include <cstdint>
#include <memory>
#include <vector>

#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {

class ServiceContext;

// One shift map as the body detector delivers it; the grid is not owned.
struct BodyReshapeFeatureInfo {
  int32_t m_nHeader[4] = {0, 0, 0, 0};  // the fourth value is the grid width
  int64_t m_nValue0 = 0;                // its low 32 bits hold the grid height
  int64_t m_nValue1 = 0;
  const float* m_pGrid = nullptr;  // width x height nodes of (x, y)
  bool m_bIsValid = false;

  int32_t GetGridWidth() const { return m_nHeader[3]; }
  int32_t GetGridHeight() const {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(m_nValue0)));
  }
};

// The frame's copy of one shift map.
class BodyReshapeInfo {
 public:
  BodyReshapeInfo() = default;
  virtual ~BodyReshapeInfo();
  BodyReshapeInfo(const BodyReshapeInfo&) = delete;
  BodyReshapeInfo& operator=(const BodyReshapeInfo&) = delete;

  int32_t m_nHeader[4] = {-1, 0, 0, 0};
  int64_t m_nValue0 = 0;
  int64_t m_nValue1 = 0;
  std::vector<float> m_vecGrid;  // width x height x 2 floats
  bool m_bIsFilled = false;
  ServiceContext* m_pServiceContextRef = nullptr;  // not owned
};

class BodyReshapeShiftMapService : public ServiceContextProtocol {
 public:
  // Deletes every info of the frame.
  void Clear();
  // True at once when body-reshape data is not required; false, with a log line, for an
  // empty list; else one info per valid map, in input order.
  bool Update(const std::vector<BodyReshapeFeatureInfo>& vFeatureInfo);

  std::vector<std::unique_ptr<BodyReshapeInfo>> m_vecReshapeInfos;
};

}  // namespace ServiceEngine
