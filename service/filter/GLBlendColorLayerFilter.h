#pragma once
// The colour-layer blend filters: plain, weighted by one mask, by two masks, and by two masks
// of which the extra one is a face-parsing mask reached through a projective ROI matrix.
// Each is its program; the bases hold the logic.

#include "service/filter/GLBlendColorLayerBaseFilter.h"

namespace ServiceEngine {

class GLBlendColorLayerFilter : public GLBlendColorLayerBaseFilter {
 public:
  GLBlendColorLayerFilter();
};

class GLBlendColorLayerWithMaskFilter : public GLBlendOneMaskMember<GLBlendColorLayerBaseFilter> {
 public:
  GLBlendColorLayerWithMaskFilter();
};

class GLBlendColorLayerWithTwoMaskFilter
    : public GLBlendTwoMaskMember<GLBlendColorLayerBaseFilter> {
 public:
  GLBlendColorLayerWithTwoMaskFilter();

 protected:
  using GLBlendTwoMaskMember::GLBlendTwoMaskMember;  // for the ROI form
};

// m_fMaskMatrix in row order maps the extra-mask coordinate projectively into the
// face-parsing mask.
class GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing
    : public GLBlendRoiMember<GLBlendColorLayerWithTwoMaskFilter> {
 public:
  GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing();
};

}  // namespace ServiceEngine
