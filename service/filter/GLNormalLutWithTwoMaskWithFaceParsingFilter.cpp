/*
 * Adds one uniform, the matrix for the extra-mask coordinate, to those of the two-mask look-up
 * filter.
 */
#include "service/filter/GLNormalLutWithTwoMaskWithFaceParsingFilter.h"

#include "service/gl/GLProgram.h"

namespace ServiceEngine {

GLNormalLutWithTwoMaskWithFaceParsingFilter::GLNormalLutWithTwoMaskWithFaceParsingFilter() =
    default;

GLNormalLutWithTwoMaskWithFaceParsingFilter::~GLNormalLutWithTwoMaskWithFaceParsingFilter() =
    default;

// With the matrix stored by rows, a shift of the coordinate sits in elements 2 and 5, not 6 and 7.
void GLNormalLutWithTwoMaskWithFaceParsingFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  GLNormalLutWithTwoMaskFilter::SetUniforms(program);
  // Stored row by row; the shading language reads columns.
  program->SetUniformMatrix3fv(ShaderName("u_mvpMaskMatrix"), 1, true, m_fMaskMatrix);
}

}  // namespace ServiceEngine
