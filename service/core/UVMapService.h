#pragma once
// The frame's UV map: reshaping cells draw their warp offsets into one packed offset map
// (RGBA16F at a fraction of the processing size) instead of warping the image themselves,
// and after the cells the whole frame is warped through it once. The map can also be read
// back as two float planes (face-lift mappings of captures).
//
// Per frame, the stage walks -1 (no map) -> 0 (SetProcImageSize) -> 1 (ClearMap) -> 2
// (MarkWritten, by a cell that drew offsets into the front frame buffer of m_pDoubleBuffer)
// -> 3 (MarkApplied after ApplyWarp). Invalidate returns to 0.

#include <cstdint>
#include <memory>

#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {

class GLDoubleBuffer;
class GLFrameBufferObject;
class GLRotateExifFilter;
class GLTexture;
class GLUVDeltaMapFilter;
class GLUVMapWarpFilter;

class UVMapService : public ServiceContextProtocol {
 public:
  // The map is this fraction of the processing size when "SizeFactor" is below 1.
  static constexpr int32_t kDefaultSizeFactor = 4;

  UVMapService();
  ~UVMapService() override;

  // Copies the three "UVMapOptions" settings and creates the four filters; true when all
  // four initialise (m_bInit). Does nothing once that succeeded, and tries again otherwise.
  bool Initialize();
  // Stores the switch, then Initialize.
  void SetEnable(bool enable);
  // Per frame: stage -1, then, while enabled and initialised, makes the two map buffers when
  // there are none or the size changed, and stage 0. A failed remake keeps the buffers there
  // were (and the size they were made for, so the next frame tries again).
  void SetProcImageSize(int32_t width, int32_t height);
  // At stage 0 only: the map cleared to no offset, stage 1.
  void ClearMap();
  // Stage 2, except at stage -1 or 0, which are logged at debug level and kept.
  void MarkWritten();
  // Stage 0 when the buffers exist.
  void Invalidate();
  // Warps `source` through the map into `target` at the source's size with the sample type
  // of the mode (0 bilinear, 1 Catmull-Rom, others: no warp). False without a warp: a sample
  // type other than 0 or 1, not initialised, no offsets written (stage below 2), or a
  // missing source or target.
  bool ApplyWarp(GLTexture* source, GLFrameBufferObject* target);
  // Stage 2 becomes 3.
  void MarkApplied();
  // The map's offsets as planes of width x height floats, turned to EXIF `orientation` (1 to
  // 8), in texture units when `normalised`, else in pixels of width x height. False, with
  // the planes untouched, before offsets were written this frame, for a bad argument, or
  // when the read-back fails.
  bool GetUVMapData(float* xOut, float* yOut, int32_t width, int32_t height, int32_t orientation,
                    bool normalised);

  bool m_bEnable = false;
  bool m_bInit = false;
  int32_t m_nSizeFactor = kDefaultSizeFactor;
  int32_t m_nPreviewSampleType = 0;
  int32_t m_nCaptureSampleType = 1;
  int32_t m_nProcWidth = 0;
  int32_t m_nProcHeight = 0;
  int32_t m_nMapWidth = 0;
  int32_t m_nMapHeight = 0;
  int32_t m_nDataStage = -1;
  bool m_bBufferGenerated = false;
  // The two pooled RGBA16F frame buffers of the map, and the pair over them; cells draw into
  // the pair's front.
  std::shared_ptr<GLFrameBufferObject> m_pMapFBO[2];
  std::unique_ptr<GLDoubleBuffer> m_pDoubleBuffer;

  std::shared_ptr<GLUVMapWarpFilter> m_pWarpFilter;
  std::shared_ptr<GLUVMapWarpFilter> m_pCatmullRomWarpFilter;
  std::shared_ptr<GLUVDeltaMapFilter> m_pDeltaMapFilter;
  std::shared_ptr<GLRotateExifFilter> m_pRotateFilter;

 private:
  // New map buffers for the current map size; false (nothing kept) when they cannot be made.
  bool GenerateBuffers(int32_t mapWidth, int32_t mapHeight);
  void ReleaseBuffers();
};

}  // namespace ServiceEngine
