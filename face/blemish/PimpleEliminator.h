#pragma once
// Spot and blackhead removal over one YUV image: the face record handed in by the front end,
// the face region and work-size rules, and the eliminator that owns the work-buffer pool.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/SpotlessDegree.h"
#include "face/blemish/LocalBufferPool.h"
#include "face/blemish/SpotDetector.h"

namespace ManualSpotless {

// The three 8-bit planes of a 4:2:0 image: luma at width x height, chroma at half width and
// half height. A borrowed set leaves the planes to their owner.
struct SpotPlanes {
  uint8_t* y = nullptr;
  uint8_t* u = nullptr;
  uint8_t* v = nullptr;
  int32_t yStep = 0;
  int32_t uStep = 0;
  int32_t vStep = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool borrowed = true;
};

// Face points in the blemish point order; the converter fills the first 124.
constexpr int kSpotFacePoints = 158;
constexpr int kSpotFaceRoiPoints = 124;

// One usable face, in image pixels.
struct SpotFace {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  float points[2 * kSpotFacePoints] = {};  // (x, y) pairs
  int32_t pointCount = 0;
  int32_t female = 0;
  int32_t age = 0;
};

// Region of a face in image pixels. x0 is even and both sizes are even, so the half-size
// chroma region lines up with it.
struct FaceRoi {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The box of points 0-123 (x, y pairs, truncated toward zero) grown by 5 pixels and clamped to
// the W x H image; an odd left edge moves one pixel right. An empty image gives a zero region.
FaceRoi GetFaceRoi(const float* points, int width, int height);

// Work size of a region: the region itself, unless it reaches both limits, when it is reduced
// to about limitWidth x limitHeight pixels with its aspect ratio kept.
void GetWorkSize(int regionWidth, int regionHeight, int limitWidth, int limitHeight,
                 int& workWidth, int& workHeight);

// The caller's degree through the record's curve (RuleType 1) or its DegreeFactor.
float MapSpotDegree(const Lucernova::SpotlessDegree& settings, float degree);

// The record's factor for a face of this age (years) and gender flag.
float FaceStrengthFactor(const Lucernova::SpotlessDegree& settings, int age, int female);

// Labels of a detected work region made ready for removal: -1 where the skin mask is below
// `skinFloor`, minus the skin value on the other background pixels, spot labels kept.
void PrepareRemovalLabels(int32_t* labels, const uint8_t* skinMask, int width, int height,
                          int skinFloor);

// Writes the work chroma (workWidth x workHeight, rows workWidth apart) into U and V over the
// half-size region at (x0, y0) of halfWidth x halfHeight chroma pixels, on the pixels of each
// active candidate (region coordinates) that carry its label in `roiLabels`, by nearest work
// pixel; indices past the work plane take its last row or column.
void CopyWorkChroma(const std::vector<SpotCandidate>& scaled, const int32_t* roiLabels,
                    const uint8_t* workU, const uint8_t* workV, int workWidth, int workHeight,
                    const SpotPlanes& planes, int x0, int y0, int halfWidth, int halfHeight);

class CPimpleEliminator {
 public:
  CPimpleEliminator();
  CPimpleEliminator(const CPimpleEliminator&) = delete;
  CPimpleEliminator& operator=(const CPimpleEliminator&) = delete;

  // Bytes of work memory for the largest face of the W x H image: 26 per pixel of the largest
  // work area plus 4 per pixel of the largest region, over regions of at least 10 x 10.
  // Without one, logs "CPimpleEliminator:: max face is too small" and returns 0.
  static uint64_t GetWorkBufferSize(int width, int height, const SpotFace* faces, int count,
                                    int limitWidth, int limitHeight);

  // Remove spots (or blackheads) from every face of `faces[0..count-1]` in place. `mask` is
  // the width x height skin mask of the planes; the planes are borrowed and never freed.
  // `degree` is mapped through `settings` and the face's age and gender; a face whose
  // strength is not positive is left alone. Always true.
  bool RemoveSpots(const SpotPlanes& planes, const uint8_t* mask, const SpotFace* faces,
                   int count, const Lucernova::SpotlessDegree& settings, float degree);
  bool RemoveBlackHeads(const SpotPlanes& planes, const uint8_t* mask, const SpotFace* faces,
                        int count, const Lucernova::SpotlessDegree& settings, float degree);

  // One face at the given strength, with buffers from Pool() as it stands (RemoveSpots and
  // RemoveBlackHeads attach the block first). Process detects spots only when m_bSpot is set;
  // ProcessBlackHeadFace always detects blackheads, on the nose and cheeks. A region below
  // 10 x 10 pixels, missing planes or a missing mask leave the planes as they are.
  void Process(const SpotPlanes& planes, const uint8_t* mask, const SpotFace& face,
               float strength);
  void ProcessBlackHeadFace(const SpotPlanes& planes, const uint8_t* mask, const SpotFace& face,
                            float strength);

  // Sets 255 in `glassMask` (width x height, cleared by the caller) on every dark thin line of
  // the work luma that lies inside the face outline, grown by 10 % about point 73, and belongs
  // to a 4-connected line whose box is at least 0.9 times the distance of points 74 and 75
  // wide and which reaches the eye band. `points` holds at least 124 work-pixel points;
  // `reserved` is not read. Missing planes or points, or a size <= 0, write nothing.
  void DetectGlassMask(const uint8_t* luma, const uint8_t* reserved, uint8_t* glassMask,
                       int width, int height, const float* points);

  LocalBufferPool& Pool() { return *m_pPool; }

  uint8_t m_bSpot = 0;
  uint8_t m_bBlackHead = 0;
  int32_t m_nType = 2;
  int32_t m_nLimitWidth = 600;
  int32_t m_nLimitHeight = 800;

 private:
  void RemoveFromFaces(const SpotPlanes& planes, const uint8_t* mask, const SpotFace* faces,
                       int count, const Lucernova::SpotlessDegree& settings, float degree,
                       bool blackHeads);
  void ProcessFace(const SpotPlanes& planes, const uint8_t* mask, const SpotFace& face,
                   float strength, bool blackHeads);

  std::unique_ptr<LocalBufferPool> m_pPool;
};

}  // namespace ManualSpotless
