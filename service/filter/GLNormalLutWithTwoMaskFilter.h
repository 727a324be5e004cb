#pragma once
// The look-up image weighted by a mask and an extra mask (mask slots 0 and 1), each read at
// its own coordinate.

#include <cstdint>

#include "service/filter/GLNormalLutBaseFilter.h"

namespace ServiceEngine {

class GLNormalLutWithTwoMaskFilter : public GLNormalLutBaseFilter {
 public:
  GLNormalLutWithTwoMaskFilter();
  ~GLNormalLutWithTwoMaskFilter() override;

  // Keys of the registry's channel-type table; set before Initialize.
  int32_t m_nMaskChannelType = 0;
  int32_t m_nExtraMaskChannelType = 0;

 protected:
  int MaskCount() const override { return 2; }
  const char* KeySuffix() const override { return "_WITH_TWO_MASK"; }
  int32_t MaskChannel() const override { return m_nMaskChannelType; }
  int32_t ExtraMaskChannel() const override { return m_nExtraMaskChannelType; }
};

}  // namespace ServiceEngine
