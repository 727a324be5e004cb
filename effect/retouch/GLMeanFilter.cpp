/*
 * Averages an n x n grid of taps around each texel, with n and the spacing worked out in
 * SetUniforms from the kernel size, the interval and the projection size. Initialize takes the
 * program from shader files or embedded text as m_bShaderName says, and passes the same choice to
 * SetFullShaderNames.
 */
#include "effect/retouch/GLMeanFilter.h"

#include <string>

#include "service/core/GlobalStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/ShaderTable.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 702438910u;
constexpr uint32_t kFragmentId = 674687702u;

std::string EmbeddedText(const char* name) {
  // A null lookup becomes empty text, as a std::string must not be built from a null pointer.
  const char* text = ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

}  // namespace

GLMeanFilter::GLMeanFilter() = default;

GLMeanFilter::~GLMeanFilter() = default;

int32_t GLMeanFilter::SmallKernelSize(int32_t kernelSize, int32_t interval) {
  if (interval <= 0) return 1;
  // Widened to 64 bits so that adding 1 to the largest kernel size cannot overflow. The defaults
  // give (15 + 1) / 8 + 1 = 3 taps; the division truncates, so size 20 gives 3 as well.
  const int64_t n = (static_cast<int64_t>(kernelSize) + 1) / interval + 1;
  if (n < 1) return 1;
  return n > kMaxTaps ? kMaxTaps : static_cast<int32_t>(n);
}

bool GLMeanFilter::Initialize() {
  if (!HasServiceContext("GLMeanFilter")) return false;
  GLProgramService* programs = m_pServiceContextRef->GetGLProgramService();
  if (programs == nullptr) return false;
  const GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  const bool fromFiles = state != nullptr && state->m_bShaderName;
  SetFullShaderNames(fromFiles);
  const std::string defines = GetDefines();
  const std::string key = GLProgramService::GenerateProgramKey("MEAN_BLUR", defines);
  if (fromFiles) {
    m_pRefProgram =
        programs->RegisterProgramFromFile(key, MakeIdPairKey(kShaderFileIdPrefix, kVertexId),
                                          MakeIdPairKey(kShaderFileIdPrefix, kFragmentId), defines);
  } else {
    m_pRefProgram = programs->RegisterProgramFromShaderData(
        key, EmbeddedText("ResterQuad_vertex"), EmbeddedText("MeanBlur_fragment"), defines);
  }
  return m_pRefProgram != nullptr;
}

void GLMeanFilter::FilterWholeCanvasToFBO() { FilterWholeCanvasRester(*this, "GLMeanFilter"); }

void GLMeanFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  const float interval = static_cast<float>(m_nInterval);
  const float width = static_cast<float>(m_nProjectionWidth);
  const float height = static_cast<float>(m_nProjectionHeight);
  // An interval of 8 on a projection 400 wide is a step of 0.02. A size of 0 gives a step of 0
  // instead of a division by zero.
  program->SetUniform2f(ShaderName("u_coord_offset"), width > 0.0f ? interval / width : 0.0f,
                        height > 0.0f ? interval / height : 0.0f);
  const int32_t n = SmallKernelSize(m_nKernelSize, m_nInterval);
  program->SetUniform1i(ShaderName("u_small_kernel_size"), n);
  // The reciprocal of the tap count keeps the sum a mean: 3 taps per axis give 1 / 9.
  // SmallKernelSize returns at least 1, so the divisor is never 0.
  program->SetUniform1f(ShaderName("u_kernel_size_rcp"), 1.0f / static_cast<float>(n * n));
}

}  // namespace ServiceEngine
