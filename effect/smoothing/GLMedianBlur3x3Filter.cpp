/*
 * Registers a 3 x 3 median program and passes it the spacing of its taps, while
 * FilterWholeCanvasRester performs the draw. Initialize fails without a service context or a
 * registered program, and must succeed before drawing.
 */
#include "effect/smoothing/GLMedianBlur3x3Filter.h"

#include "service/core/MakeIdPairKey.h"
#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"
#include "service/gl/ShaderTable.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kFamilyId = 1166466556u;
constexpr uint32_t kVertexId = 4078883475u;
constexpr uint32_t kFragmentId = 3170145136u;

std::string EmbeddedText(const char* name) {
  // Guards the conversion to std::string, which is undefined for a null pointer; an unknown name
  // gives an empty text.
  const char* text = ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

}  // namespace

GLMedianBlur3x3Filter::GLMedianBlur3x3Filter() = default;

GLMedianBlur3x3Filter::~GLMedianBlur3x3Filter() = default;

bool GLMedianBlur3x3Filter::Initialize() {
  if (!HasServiceContext("GLMedianBlur3x3Filter")) return false;
  m_pRefProgram = RegisterProgram(
      "MEDIAN_BLUR", MakeIdPairKey(kFamilyId, kVertexId), MakeIdPairKey(kFamilyId, kFragmentId),
      EmbeddedText("ResterQuad_vertex"), EmbeddedText("MedianBlur3x3_fragment"));
  return m_pRefProgram != nullptr;
}

void GLMedianBlur3x3Filter::FilterWholeCanvasToFBO() {
  FilterWholeCanvasRester(*this, "GLMedianBlur3x3Filter");
}

void GLMedianBlur3x3Filter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  // An interval of 2 texels on a width of 256 is 2 / 256 = 0.0078125. With both left at 0 the nine
  // taps are the same sample, and the median returns it unchanged.
  program->SetUniform1f(ShaderName("u_hor_interval"), m_fHorInterval);
  program->SetUniform1f(ShaderName("u_ver_interval"), m_fVerInterval);
}

}  // namespace ServiceEngine
