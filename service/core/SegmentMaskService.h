#pragma once
// The segmentation masks of the frame. For now it keeps the records the engine hands it;
// the face subsystem builds the mask textures and filters on top.

#include <map>

#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {

class Image;

class SegmentMaskService : public ServiceContextProtocol {
 public:
  void ResetFrameData();
  // Stores a valid record under its mask kind (true); a null or invalid one is ignored
  // (false).
  bool SetMaskData(int maskKind, Image* image);
  // Refreshes the mask textures of the required kinds.
  void UpdateMask();
  // Creates the mask filters the required kinds use, on first need.
  void Prepare();

  std::map<int, Image*> m_mapMaskData;  // not owned
  int m_nUpdateMaskCount = 0;
  int m_nPrepareCount = 0;
};

}  // namespace ServiceEngine
