#pragma once
// The renderers' per-frame face record, which the engine hands to the face services.

#include <cstdint>
#include <vector>

namespace ServiceEngine {

// One face of the frame; the face services give it its content.
struct FaceDataItem {};

struct FaceDataObj {
  // The detection size: the frame the faces were found in.
  int32_t m_nFrameWidth = 0;
  int32_t m_nFrameHeight = 0;
  int32_t m_nFaceCount = 0;
  std::vector<FaceDataItem> m_vecFaceItems;
};

}  // namespace ServiceEngine
