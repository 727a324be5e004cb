/*
 * Ties each concrete colour-layer filter to its blend program by passing one enumerator up the
 * constructor chain, where the shared base stores it and later looks up mask count, names and
 * shaders from it.
 */
#include "service/filter/GLBlendColorLayerFilter.h"

namespace ServiceEngine {

GLBlendColorLayerFilter::GLBlendColorLayerFilter()
    : GLBlendColorLayerBaseFilter(BlendProgram::kColorLayer) {}

GLBlendColorLayerWithMaskFilter::GLBlendColorLayerWithMaskFilter()
    : GLBlendOneMaskMember(BlendProgram::kColorLayerWithMask) {}

GLBlendColorLayerWithTwoMaskFilter::GLBlendColorLayerWithTwoMaskFilter()
    : GLBlendTwoMaskMember(BlendProgram::kColorLayerWithTwoMask) {}

GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing::
    GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing()
    : GLBlendRoiMember(BlendProgram::kColorLayerWithTwoMaskRoiFaceParsing) {}

}  // namespace ServiceEngine
