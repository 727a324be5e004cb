#include "render/gl/YUVToGray.h"

#include "render/gl/MoisturizingShaders.h"

namespace Lucernova {

YUVToGray::YUVToGray() { SetCompileFromSource(false); }

int YUVToGray::Init() {
  return InitProgram(MoisturizingShaderText("FormatConversion_vertex"), "",
                     MoisturizingShaderText("MoisturizingGray_fragment"), {});
}

void YUVToGray::Draw() { DrawQuad(); }

void YUVToGray::SetProgramKey() { m_strProgramKey = "shader_YUVTOGRAY"; }

}  // namespace Lucernova
