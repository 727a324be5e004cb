#pragma once
// The image-layer blend filters: plain, with one mask (and its affine and face-parsing ROI
// forms, which map the mask coordinate), and with two masks (and its face-parsing ROI form,
// which maps the extra-mask coordinate). Each is its program; the bases hold the logic.

#include "service/filter/GLBlendImageLayerBaseFilter.h"

namespace ServiceEngine {

class GLBlendImageLayerFilter : public GLBlendImageLayerBaseFilter {
 public:
  GLBlendImageLayerFilter();
};

class GLBlendImageLayerWithMaskFilter : public GLBlendOneMaskMember<GLBlendImageLayerBaseFilter> {
 public:
  GLBlendImageLayerWithMaskFilter();

 protected:
  using GLBlendOneMaskMember::GLBlendOneMaskMember;  // for the ROI forms
};

class GLBlendImageLayerWithTwoMaskFilter
    : public GLBlendTwoMaskMember<GLBlendImageLayerBaseFilter> {
 public:
  GLBlendImageLayerWithTwoMaskFilter();

 protected:
  using GLBlendTwoMaskMember::GLBlendTwoMaskMember;  // for the ROI form
};

// m_fMaskMatrix in column order (only the first two rows matter) maps the mask coordinate
// affinely.
class GLBlendImageLayerWithRoiMaskFilter
    : public GLBlendRoiMember<GLBlendImageLayerWithMaskFilter> {
 public:
  GLBlendImageLayerWithRoiMaskFilter();
};

// m_fMaskMatrix in row order maps the mask coordinate projectively.
class GLBlendImageLayerWithFaceParsingRoiMaskFilter
    : public GLBlendRoiMember<GLBlendImageLayerWithMaskFilter> {
 public:
  GLBlendImageLayerWithFaceParsingRoiMaskFilter();
};

// m_fMaskMatrix in row order maps the extra-mask coordinate projectively.
class GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter
    : public GLBlendRoiMember<GLBlendImageLayerWithTwoMaskFilter> {
 public:
  GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter();
};

}  // namespace ServiceEngine
