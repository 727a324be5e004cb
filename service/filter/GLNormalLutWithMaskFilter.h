#pragma once
// The look-up image weighted by one mask (mask slot 0, read at the mask coordinate).

#include <cstdint>

#include "service/filter/GLNormalLutBaseFilter.h"

namespace ServiceEngine {

class GLNormalLutWithMaskFilter : public GLNormalLutBaseFilter {
 public:
  GLNormalLutWithMaskFilter();
  ~GLNormalLutWithMaskFilter() override;

  int32_t m_nMaskChannelType = 0;  // key of the registry's channel-type table; before Initialize

 protected:
  int MaskCount() const override { return 1; }
  const char* KeySuffix() const override { return "_WITH_MASK"; }
  int32_t MaskChannel() const override { return m_nMaskChannelType; }
};

}  // namespace ServiceEngine
