#pragma once
// The look-up image alone, at the strength m_fAlpha.

#include "service/filter/GLNormalLutBaseFilter.h"

namespace ServiceEngine {

class GLNormalLutFilter : public GLNormalLutBaseFilter {
 public:
  GLNormalLutFilter();
  ~GLNormalLutFilter() override;

 protected:
  int MaskCount() const override { return 0; }
  const char* KeySuffix() const override { return ""; }
};

}  // namespace ServiceEngine
