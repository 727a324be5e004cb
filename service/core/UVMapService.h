#pragma once
// The UV-map warps. For now it keeps its settings and what the engine hands it; the face
// subsystem computes the maps on top.

#include <cstdint>

#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {

class UVMapService : public ServiceContextProtocol {
 public:
  // Once: takes SizeFactor, PreviewSampleType and CaptureSampleType from the global state.
  void Initialize();
  // Ignored while the service is not enabled.
  void SetProcImageSize(int32_t width, int32_t height);
  // Fills the x and y maps of a face-lift warp; false when no map was made.
  bool GetFaceLiftMapping(float* xMap, float* yMap, int32_t width, int32_t height, int32_t mapKind,
                          bool flag);

  bool m_bEnable = false;
  bool m_bIsInit = false;
  int32_t m_nSizeFactor = 0;
  int32_t m_nPreviewSampleType = 0;
  int32_t m_nCaptureSampleType = 0;
  int32_t m_nProcWidth = 0;
  int32_t m_nProcHeight = 0;
  int m_nFaceLiftMappingCount = 0;
};

}  // namespace ServiceEngine
