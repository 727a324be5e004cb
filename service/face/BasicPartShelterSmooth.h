#pragma once
// The occlusion filter of one face part: a hysteresis over the per-frame count of the part's
// occluded landmarks that fades the part's weight out and back in without flicker.

#include <cstdint>
#include <vector>

namespace ServiceEngine {

class BasicPartShelterSmooth {
 public:
  // `immediate`: the weight follows the current frame alone (still captures).
  BasicPartShelterSmooth(bool immediate, int32_t partIndex, int32_t frameCount);

  // Clears the state. Outside immediate mode a frame count below 1 fails with a log line.
  bool Initialize();
  // One frame; a part is occluded in it when `occludedCount` >= m_nPointThreshold. Does
  // nothing before a successful Initialize.
  void Update(int32_t occludedCount);
  float GetWeight() const { return m_fWeight; }

  int32_t m_nLevel = -1;  // tenths of fade-out, 0 to 10
  int32_t m_nPointThreshold = 0;
  int32_t m_nFrameCount = 0;
  int32_t m_nWriteIndex = -1;
  std::vector<int32_t> m_vecHistory;  // the occluded counts of the last m_nFrameCount frames
  float m_fAvgVisThreshold = 0.0f;    // kept with the options; the filter does not read it
  float m_fWeight = 1.0f;
  bool m_bFirstFrame = true;
  bool m_bImmediate = false;
  int32_t m_nPartIndex = -1;
};

}  // namespace ServiceEngine
