/*
 * Holds the defaulted constructor and destructor; the base handles both of the masks.
 */
#include "service/filter/GLNormalLutWithTwoMaskFilter.h"

namespace ServiceEngine {

GLNormalLutWithTwoMaskFilter::GLNormalLutWithTwoMaskFilter() = default;

GLNormalLutWithTwoMaskFilter::~GLNormalLutWithTwoMaskFilter() = default;

}  // namespace ServiceEngine
