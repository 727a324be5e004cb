#pragma once
// The 3D and pseudo-3D face data. For now it keeps a record of what the engine hands it;
// the face subsystem builds the meshes on top.

#include <cstdint>
#include <vector>

#include "service/core/FaceDataObj.h"
#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {

class Face3DService : public ServiceContextProtocol {
 public:
  void ResetFrameData();
  // Updates the 3D face data (kind 3) and the pseudo-3D relighting data (kind 4) when they
  // are required. Always true.
  bool Update(const std::vector<FaceDataItem>& items, int32_t faceCount);

  int32_t m_nFaceCount = 0;
  const std::vector<FaceDataItem>* m_pFaceItems = nullptr;  // not owned
  int m_nUpdateCount = 0;
  bool m_bRelightDataCreated = false;
  int m_nRelightUpdateCount = 0;
  int m_n3DFaceUpdateCount = 0;
};

}  // namespace ServiceEngine
