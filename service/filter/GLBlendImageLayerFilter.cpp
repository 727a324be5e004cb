/*
 * Binds each concrete image-layer filter to its blend program, the one thing that its constructor
 * decides.
 */
#include "service/filter/GLBlendImageLayerFilter.h"

namespace ServiceEngine {

GLBlendImageLayerFilter::GLBlendImageLayerFilter()
    : GLBlendImageLayerBaseFilter(BlendProgram::kImageLayer) {}

GLBlendImageLayerWithMaskFilter::GLBlendImageLayerWithMaskFilter()
    : GLBlendOneMaskMember(BlendProgram::kImageLayerWithMask) {}

GLBlendImageLayerWithTwoMaskFilter::GLBlendImageLayerWithTwoMaskFilter()
    : GLBlendTwoMaskMember(BlendProgram::kImageLayerWithTwoMask) {}

// The enumerator travels through the inherited protected constructors of the ROI and one-mask
// templates, so the parent's public constructor, which would select the plain masked program, is
// not run.
GLBlendImageLayerWithRoiMaskFilter::GLBlendImageLayerWithRoiMaskFilter()
    : GLBlendRoiMember(BlendProgram::kImageLayerWithRoiMask) {}

GLBlendImageLayerWithFaceParsingRoiMaskFilter::GLBlendImageLayerWithFaceParsingRoiMaskFilter()
    : GLBlendRoiMember(BlendProgram::kImageLayerWithFaceParsingRoiMask) {}

GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter::GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter()
    : GLBlendRoiMember(BlendProgram::kImageLayerWithFaceParsingRoiTwoMask) {}

}  // namespace ServiceEngine
