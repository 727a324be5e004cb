/*
 * Holds the defaulted constructor and destructor; the base does the drawing.
 */
#include "service/filter/GLNormalLutFilter.h"

namespace ServiceEngine {

GLNormalLutFilter::GLNormalLutFilter() = default;

GLNormalLutFilter::~GLNormalLutFilter() = default;

}  // namespace ServiceEngine
