#include "render/gl/GaussFilter.h"

#include "render/gl/ShaderText.h"

namespace Lucernova {

namespace {

constexpr float kCurWeight = 0.1802f;
// Symmetric about the centre; with the centre weight they sum to 1, so a uniform image
// stays as it is.
constexpr float kNeighborWeights[GaussFilter::kNeighborCount] = {
    0.0498f, 0.0901f, 0.1199f, 0.1501f, 0.1501f, 0.1199f, 0.0901f, 0.0498f};

}  // namespace

GaussFilter::GaussFilter() { SetCompileFromSource(false); }

int GaussFilter::Init() {
  if (IsInitialized()) return 0;
  const int result = InitProgram(ShaderText("MoisturizingGauss_vertex"), "",
                                 ShaderText("MoisturizingGauss_fragment"), {});
  if (result != 0) return result;
  m_fCurWeight = kCurWeight;
  for (int k = 0; k < kNeighborCount; ++k) m_fNeighborWeight[k] = kNeighborWeights[k];
  return 0;
}

void GaussFilter::Draw() {
  if (!IsInitialized() || !IsLinked()) return;
  // Uniforms stay with the program object, so they are set before the standard draw.
  const GLuint program = GetShaderProgram().GetProgram();
  if (program != m_nUniformProgram) {
    m_nCoordOffsetLocation = glGetUniformLocation(program, "u_coord_offset");
    m_nNeighborWeightLocation = glGetUniformLocation(program, "u_neighbor_weight");
    m_nCurWeightLocation = glGetUniformLocation(program, "u_cur_weight");
    m_nUniformProgram = program;
  }
  glUseProgram(program);
  glUniform2f(m_nCoordOffsetLocation, m_fCoordOffsetX, m_fCoordOffsetY);
  glUniform1fv(m_nNeighborWeightLocation, kNeighborCount, m_fNeighborWeight);
  glUniform1f(m_nCurWeightLocation, m_fCurWeight);
  glUseProgram(0);
  DrawQuad();
}

void GaussFilter::SetProgramKey() { m_strProgramKey = "GaussFilter"; }

}  // namespace Lucernova
