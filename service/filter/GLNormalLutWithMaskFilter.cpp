/*
 * Holds the defaulted constructor and destructor; the base does the masked look-up.
 */
#include "service/filter/GLNormalLutWithMaskFilter.h"

namespace ServiceEngine {

GLNormalLutWithMaskFilter::GLNormalLutWithMaskFilter() = default;

GLNormalLutWithMaskFilter::~GLNormalLutWithMaskFilter() = default;

}  // namespace ServiceEngine
