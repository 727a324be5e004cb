/*
 * Assembles the shader sources of the pixel format conversions. Each class joins the shared vertex
 * text, a block of preprocessor defines and its fragment text in Init and passes them to
 * InitProgram, while Draw just draws the quad. SetProgramKey builds a name from option flags, so
 * the flags must hold the same values for both calls. Variants share one fragment text and differ
 * only in their defines.
 */
#include "render/gl/FormatConversionPrograms.h"

#include <string>

#include "render/gl/ShaderText.h"

namespace Lucernova {

namespace {

// The newline ends the directive, so further defines or the shader text can follow directly.
constexpr char kDefineSwapUV[] = "#define SWAP_UV; \n";
constexpr char kDefineDehaze[] = "#define USE_DEHAZE; \n";
constexpr char kDefineGLAdapter[] = "#define USE_GL_ADAPTER; \n";

// The text is fetched on first use and then shared by all programs, since a function-local static
// is initialised once, even with several threads.
const std::string& VertexText() {
  static const std::string text = ShaderText("FormatConversion_vertex");
  return text;
}

// The one fragment text of the two copy programs (RGBA and RGB10A2): the input texel,
// alpha included.
const std::string& CopyFragmentText() {
  static const std::string text = ShaderText("TextureCopy_fragment");
  return text;
}

std::string SwapUVLine(bool swapUV) { return swapUV ? kDefineSwapUV : ""; }

}  // namespace

// ---- YUV2YUVUtils ----

int YUV2YUVUtils::Init() {
  return InitProgram(VertexText(), SwapUVLine(m_bSwapUV), ShaderText("YUV2YUVUtils_fragment"), {});
}
void YUV2YUVUtils::Draw() { DrawQuad(); }
// The swapped variant is a different program made from the same fragment text, so it needs a key
// of its own.
void YUV2YUVUtils::SetProgramKey() {
  m_strProgramKey = m_bSwapUV ? "shader_YUV2YUVUtils_SWAP_UV" : "shader_YUV2YUVUtils";
}

// ---- RGBA2YUVUtils ----

int RGBA2YUVUtils::Init() {
  return InitProgram(VertexText(), SwapUVLine(m_bSwapUV), ShaderText("RGBA2YUVUtils_fragment"), {});
}
void RGBA2YUVUtils::Draw() { DrawQuad(); }
void RGBA2YUVUtils::SetProgramKey() {
  m_strProgramKey = m_bSwapUV ? "shader_RGBA2YUVUtils_SWAP_UV" : "shader_RGBA2YUVUtils";
}

// ---- YUV2RGBAUtils ----

int YUV2RGBAUtils::Init() {
  std::string defines = SwapUVLine(m_bSwapUV);
  // The defines are appended in a fixed order; with all three options on, the block holds three
  // lines, SWAP_UV first and USE_GL_ADAPTER last.
  if (m_bUseDehaze) defines += kDefineDehaze;
  if (m_bUseGLAdapter) defines += kDefineGLAdapter;
  std::vector<Sampler> samplers;
  if (m_bUseDehaze) samplers.push_back({"s_dehaze_texture", 1});
  return InitProgram(VertexText(), defines, ShaderText("YUV2RGBAUtils_fragment"), samplers);
}
void YUV2RGBAUtils::Draw() { DrawQuad(); }
void YUV2RGBAUtils::SetProgramKey() {
  // Swap and dehaze together give "shader_YUV2RGBAUtils_SWAP_UV_DEHAZE"; with neither, the base
  // name stands alone.
  std::string key = "shader_YUV2RGBAUtils";
  if (m_bSwapUV) key += "_SWAP_UV";
  if (m_bUseDehaze) key += "_DEHAZE";
  m_strProgramKey = key;
}

// ---- RGBA2RGBAUtils ----

int RGBA2RGBAUtils::Init() {
  return InitProgram(VertexText(), "", CopyFragmentText(), {});
}
void RGBA2RGBAUtils::Draw() { DrawQuad(); }
void RGBA2RGBAUtils::SetProgramKey() { m_strProgramKey = "shader_RGBA2RGBAUtils"; }

// ---- RGB10A2ToP010Orientation ----

int RGB10A2ToP010Orientation::Init() {
  return InitProgram(VertexText(), SwapUVLine(m_bSwapUV),
                     ShaderText("RGB10A2ToP010Orientation_fragment"), {});
}
void RGB10A2ToP010Orientation::Draw() { DrawQuad(); }
void RGB10A2ToP010Orientation::SetProgramKey() {
  m_strProgramKey = m_bSwapUV ? "shader_RGB10A2ToP010Orientation_SWAP_UV"
                              : "shader_RGB10A2ToP010Orientation";
}

// ---- P010ToRGB10A2Orientation ----

int P010ToRGB10A2Orientation::Init() {
  return InitProgram(VertexText(), SwapUVLine(m_bSwapUV),
                     ShaderText("P010ToRGB10A2Orientation_fragment"), {});
}
void P010ToRGB10A2Orientation::Draw() { DrawQuad(); }
void P010ToRGB10A2Orientation::SetProgramKey() {
  m_strProgramKey = m_bSwapUV ? "shader_P010ToRGB10A2Orientation_SWAP_UV"
                              : "shader_P010ToRGB10A2Orientation";
}

// ---- RGB10A2ToRGB10A2 ----

int RGB10A2ToRGB10A2::Init() {
  return InitProgram(VertexText(), "", CopyFragmentText(), {});
}
void RGB10A2ToRGB10A2::Draw() { DrawQuad(); }
// The key differs from that of RGBA2RGBAUtils although both programs are built from identical
// text.
void RGB10A2ToRGB10A2::SetProgramKey() { m_strProgramKey = "shader_RGB10A2ToRGB10A2"; }

// ---- YUVP010ToYUVP010 ----

int YUVP010ToYUVP010::Init() {
  return InitProgram(VertexText(), "", ShaderText("YUVP010ToYUVP010_fragment"), {});
}
void YUVP010ToYUVP010::Draw() { DrawQuad(); }
void YUVP010ToYUVP010::SetProgramKey() { m_strProgramKey = "shader_YUVP010ToYUVP010"; }

}  // namespace Lucernova
