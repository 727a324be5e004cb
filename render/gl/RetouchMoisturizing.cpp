/*
 * Builds the gloss program with its three extra samplers on units 1 to 3, then uploads the degree
 * before each quad is drawn.
 */
#include "render/gl/RetouchMoisturizing.h"

#include "render/gl/ShaderText.h"

namespace Lucernova {

RetouchMoisturizing::RetouchMoisturizing() { SetCompileFromSource(false); }

int RetouchMoisturizing::Init() {
  return InitProgram(
      ShaderText("FormatConversion_vertex"), "",
      ShaderText("MoisturizingRetouch_fragment"),
      {{"s_hardlight_map_texture", 1}, {"s_beauty_map_texture", 2}, {"s_blur_texture", 3}});
}

void RetouchMoisturizing::Draw() {
  if (!IsInitialized() || !IsLinked()) return;
  // Uniforms stay with the program object, so the degree is set before the standard draw.
  const GLuint program = GetShaderProgram().GetProgram();
  // Locations belong to one linked program, so a new name forces another lookup; glUniform1f
  // ignores a location of -1.
  if (program != m_nUniformProgram) {
    m_nDegreeLocation = glGetUniformLocation(program, "u_degree");
    m_nUniformProgram = program;
  }
  glUseProgram(program);
  glUniform1f(m_nDegreeLocation, m_fDegree);
  glUseProgram(0);
  DrawQuad();
}

void RetouchMoisturizing::SetProgramKey() { m_strProgramKey = "RetouchMoisturizing"; }

}  // namespace Lucernova
