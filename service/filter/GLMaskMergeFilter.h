#pragma once
// Reduces each texel to one value, written to all four channels: one chosen channel, or the
// clamped sum, minimum or maximum of several, as the channel type selects. The choice is
// compiled into the program, one program per channel type.

#include <cstdint>
#include <string>

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLMaskMergeFilter : public GLBaseFilter {
 public:
  bool Initialize() override;
  // The registry's channel-type define for m_nChannelType; empty (the red channel) for an id
  // the table does not hold, which the look-up adds as an empty entry.
  std::string GetDefines() override;

  int32_t m_nChannelType = -1;  // takes effect at the next Initialize
};

}  // namespace ServiceEngine
