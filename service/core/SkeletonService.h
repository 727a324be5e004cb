#pragma once
// The body skeletons of the frame. For now it keeps a record of what the engine hands it;
// the face subsystem fills the skeletons on top.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {

// One skeleton of the frame; the face subsystem gives it its content.
struct SkeletonDataItem {};

// The frame's skeleton data, in detector pixels.
struct SkeletonDataObj {
  int32_t m_nDetectWidth = 0;
  int32_t m_nDetectHeight = 0;
  int32_t m_nSkeletonCount = 0;
  std::vector<SkeletonDataItem> m_vecSkeletonItems;
};

class SkeletonService : public ServiceContextProtocol {
 public:
  using Listener = std::function<void()>;

  // Takes MaxSkeletonCount from the global state.
  void Initialize();
  void ResetFrameData();
  // True at once when skeleton data is not required; false, with a log line, when a
  // detection size is not positive.
  bool Update(const std::vector<SkeletonDataItem>& items, int32_t count, int32_t detectWidth,
              int32_t detectHeight);
  // Refreshes the skeleton textures: calls every registered callback in key order.
  void UpdateTexture();
  void AddListener(const void* key, Listener listener);
  void RemoveListener(const void* key);

  int32_t m_nMaxSkeletonCount = 1;
  int32_t m_nSkeletonCount = 0;
  int32_t m_nDetectWidth = 0;
  int32_t m_nDetectHeight = 0;
  int m_nUpdateCount = 0;

 private:
  std::map<const void*, Listener> m_mapListeners;
};

}  // namespace ServiceEngine
