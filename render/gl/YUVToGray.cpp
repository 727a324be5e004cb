/*
 * Pairs the grey fragment text with the vertex text RetouchMoisturizing also uses, and leaves
 * drawing to the base class's DrawQuad.
 */
#include "render/gl/YUVToGray.h"

#include "render/gl/ShaderText.h"

namespace Lucernova {

YUVToGray::YUVToGray() { SetCompileFromSource(false); }

int YUVToGray::Init() {
  return InitProgram(ShaderText("FormatConversion_vertex"), "",
                     ShaderText("MoisturizingGray_fragment"), {});
}

void YUVToGray::Draw() { DrawQuad(); }

void YUVToGray::SetProgramKey() { m_strProgramKey = "shader_YUVTOGRAY"; }

}  // namespace Lucernova
