/*
 * Runs one blur pass with nine fixed weights along the direction of m_fCoordOffset, using a
 * general program or, for alpha-only sources of the canvas size, a gather or texel-fetch program.
 * FilterWholeCanvasToFBO makes the choice for each pass and puts the chosen program in
 * m_pRefProgram just for the draw. SetUniforms relies on the members set with that choice, so they
 * must be up to date before the draw starts. Initialize has to come first; it registers the
 * general program, while the special ones are registered when first needed.
 */
#include "service/filter/GLFixGaussKernel1DFilter.h"

#include <algorithm>
#include <cmath>

#include "config/log/Log.h"
#include "service/core/GLStateService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLTexture.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 2978639643u;
constexpr uint32_t kFragmentId = 2982830304u;
constexpr uint32_t kGatherVertexId = 2978639644u;
constexpr uint32_t kGatherFragmentId = 2982830305u;
constexpr uint32_t kTexelVertexId = 2978639645u;
constexpr uint32_t kWholeTexelFragmentId = 2982830306u;
constexpr uint32_t kHalfTexelFragmentId = 2982830307u;

// The whole number of half texels in `offset` texture units over `size` texels, else 0.
int HalfTexels(float offset, int size) {
  // An offset of 1.5 texels gives 3. One of 0.3 texels gives 0.6, which rounds to 1 but misses it
  // by 0.4, so the result is 0. Negative offsets and those under the range also give 0, and the
  // upper bound keeps the cast to int in range.
  const float halves = 2.0f * offset * static_cast<float>(size);
  const float rounded = std::round(halves);
  return rounded >= 1.0f && rounded < 4096.0f && std::fabs(halves - rounded) < 1e-3f
             ? static_cast<int>(rounded)
             : 0;
}

// The nine weights sum to 1.
constexpr float kCentreWeight = 0.1802f;
// Each half adds up to 0.4099, so both make 0.8198 and the centre's 0.1802 brings the total to 1.
// Changing one weight means adjusting the others, or the blur brightens or darkens its input.
constexpr float kNeighborWeights[8] = {0.0498f, 0.0901f, 0.1199f, 0.1501f,
                                       0.1501f, 0.1199f, 0.0901f, 0.0498f};

}  // namespace

bool GLFixGaussKernel1DFilter::Initialize() {
  if (!HasServiceContext("GLFixGaussKernel1DFilter")) return false;
  m_pRefProgram = RegisterProgram("GAUSS_FIX_KERNEL_1D", kVertexId, kFragmentId,
                                  "BlurFixKernel1D_vertex", "BlurFixKernel1D_fragment");
  m_fCurWeight = kCentreWeight;
  std::copy(std::begin(kNeighborWeights), std::end(kNeighborWeights), m_fNeighborWeight);
  // Pointers and tried flags are reset together: a flag left true beside a null pointer would keep
  // that program from being registered again.
  m_pGatherProgram = nullptr;
  m_bGatherTried = false;
  m_pWholeTexelProgram = m_pHalfTexelProgram = m_pTexelProgram = nullptr;
  m_bWholeTexelTried = m_bHalfTexelTried = false;
  return m_pRefProgram != nullptr;
}

void GLFixGaussKernel1DFilter::FilterWholeCanvasToFBO() {
  const GLTexture* source = m_pSourceTextures[0];
  // One texel along exactly one axis of a linear-filtered source of the canvas size.
  const auto oneTexel = [](float offset, int size) {
    // On a canvas 1080 wide, 1/1080 passes, while 2/1080 gives 2 and fails, as does a negative
    // offset.
    return std::fabs(offset * static_cast<float>(size) - 1.0f) < 1e-4f;
  };
  const bool across = m_fCoordOffset[1] == 0.0f && oneTexel(m_fCoordOffset[0], m_nCanvasWidth);
  const bool down = m_fCoordOffset[0] == 0.0f && oneTexel(m_fCoordOffset[1], m_nCanvasHeight);
  // The special programs are considered only when source texels and canvas pixels match one to
  // one; otherwise a step counted in canvas texels would not be a step in the source.
  const bool alphaOfCanvasSize = m_bAlphaOnly && !m_bCatMullRomSample &&
                                 m_pRefProgram != nullptr && source != nullptr &&
                                 source->m_bIsValid && source->m_nWidth == m_nCanvasWidth &&
                                 source->m_nHeight == m_nCanvasHeight;
  GLProgram* gather = nullptr;
  if (alphaOfCanvasSize && (across || down)) gather = GatherProgram();
  // Set on every call, along with m_pTexelProgram, so that SetUniforms doesn't act on the choice
  // of an earlier pass.
  m_bGathering = gather != nullptr;
  m_pTexelProgram = nullptr;
  const bool alongX = m_fCoordOffset[1] == 0.0f;
  // True when exactly one offset is zero. If both are zero or neither is, the two sides are equal
  // and the general program stays in use.
  if (alphaOfCanvasSize && gather == nullptr && alongX != (m_fCoordOffset[0] == 0.0f)) {
    const int halves = alongX ? HalfTexels(m_fCoordOffset[0], m_nCanvasWidth)
                              : HalfTexels(m_fCoordOffset[1], m_nCanvasHeight);
    m_pTexelProgram = halves > 0 ? TexelProgram(halves) : nullptr;
    // Whole steps: one step between taps; odd half steps: two steps between texel taps.
    const float step = static_cast<float>(halves % 2 == 0 ? halves / 2 : halves);
    // An offset of 2 texels has 4 halves and gives step 2; one of 1.5 texels has 3 halves and
    // gives step 3.
    m_fTexelStep[0] = alongX ? step : 0.0f;
    m_fTexelStep[1] = alongX ? 0.0f : step;
  }
  GLProgram* const program = gather != nullptr ? gather : m_pTexelProgram;
  if (program == nullptr) {
    FilterWholeCanvasRester(*this, "GLFixGaussKernel1DFilter");
    return;
  }
  m_bAcross = across;
  GLProgram* const taps = m_pRefProgram;
  // Swapped in for this one draw and restored afterwards. If it stayed, a later pass that needs
  // the general program would draw with the special one.
  m_pRefProgram = program;
  FilterWholeCanvasRester(*this, "GLFixGaussKernel1DFilter");
  m_pRefProgram = taps;
}

GLProgram* GLFixGaussKernel1DFilter::TexelProgram(int halfTexels) {
  // Texel fetches come with OpenGL ES 3.0.
  const GLStateService* state =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLStateService() : nullptr;
  // Checked before the tried flag is touched, so a version that is too low leaves the variant
  // unmarked.
  if (state == nullptr || state->m_nGLVersion < 30) return nullptr;
  const bool whole = halfTexels % 2 == 0;
  // References, so that the writes below land in the flag and pointer of the variant in question.
  // Whole and half steps are registered independently, and one may fail while the other works.
  bool& tried = whole ? m_bWholeTexelTried : m_bHalfTexelTried;
  GLProgram*& program = whole ? m_pWholeTexelProgram : m_pHalfTexelProgram;
  if (!tried) {
    // Set before the attempt, so a failed registration is not repeated at each pass; the null
    // pointer is returned from then on.
    tried = true;
    program = whole ? RegisterProgram("GAUSS_FIX_KERNEL_1D_ALPHA_TEXEL", kTexelVertexId,
                                      kWholeTexelFragmentId, "GaussAlphaTexel_vertex",
                                      "GaussAlphaTexel_fragment")
                    : RegisterProgram("GAUSS_FIX_KERNEL_1D_ALPHA_HALF_TEXEL", kTexelVertexId,
                                      kHalfTexelFragmentId, "GaussAlphaTexel_vertex",
                                      "GaussAlphaHalfTexel_fragment");
  }
  return program;
}

GLProgram* GLFixGaussKernel1DFilter::GatherProgram() {
  if (!m_bGatherTried) {
    // Set ahead of the version check, unlike in TexelProgram: below 31 the pointer stays null and
    // later calls return it without asking again.
    m_bGatherTried = true;
    // Gathers come with OpenGL ES 3.1.
    const GLStateService* state =
        m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLStateService() : nullptr;
    if (state == nullptr || state->m_nGLVersion < 31) return nullptr;
    m_pGatherProgram =
        RegisterProgram("GAUSS_FIX_KERNEL_1D_ALPHA_GATHER", kGatherVertexId, kGatherFragmentId,
                        "GaussAlphaGather_vertex", "GaussAlphaGather_fragment");
  }
  return m_pGatherProgram;
}

void GLFixGaussKernel1DFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  if (m_bGathering) {
    const float width = static_cast<float>(m_nCanvasWidth);
    const float height = static_cast<float>(m_nCanvasHeight);
    // Computed from the canvas size instead of m_fCoordOffset; the gather program is chosen only
    // when the two agree within the tolerance of oneTexel.
    program->SetUniform2f(ShaderName("u_coord_offset"), m_bAcross ? 1.0f / width : 0.0f,
                          m_bAcross ? 0.0f : 1.0f / height);
    // A quarter texel across the line keeps the footprint on the pixel's own row or column.
    program->SetUniform2f("u_across_shift", m_bAcross ? 0.0f : 0.25f / width,
                          m_bAcross ? 0.25f / height : 0.0f);
    // Selects one component in the order of textureGather, whose z is the next texel along the row
    // and x the next one along the column.
    program->SetUniform4f("u_second_texel", m_bAcross ? 0.0f : 1.0f, 0.0f,
                          m_bAcross ? 1.0f : 0.0f, 0.0f);
    program->SetUniform1f(ShaderName("u_cur_weight"), m_fCurWeight);
    program->SetUniform1fv(ShaderName("u_neighbor_weight"), 8, m_fNeighborWeight);
    return;
  }
  // m_pTexelProgram is null whenever a pass gathers or uses the general program, so a match means
  // that m_fTexelStep belongs to this draw.
  if (program == m_pTexelProgram && program != nullptr) {
    // The whole-texel taps need no texture coordinate.
    if (program == m_pHalfTexelProgram) {
      // At 1.5 texels along x this program gets an offset of 1.5 texels in texture units and,
      // below, a step of 3 texels.
      program->SetUniform2f(ShaderName("u_coord_offset"), m_fCoordOffset[0], m_fCoordOffset[1]);
    }
    program->SetUniform2f("u_texel_step", m_fTexelStep[0], m_fTexelStep[1]);
    program->SetUniform1f(ShaderName("u_cur_weight"), m_fCurWeight);
    program->SetUniform1fv(ShaderName("u_neighbor_weight"), 8, m_fNeighborWeight);
    return;
  }
  // The general program takes the offset as it is, whatever its length or direction.
  program->SetUniform2f(ShaderName("u_coord_offset"), m_fCoordOffset[0], m_fCoordOffset[1]);
  program->SetUniform1f(ShaderName("u_cur_weight"), m_fCurWeight);
  program->SetUniform1fv(ShaderName("u_neighbor_weight"), 8, m_fNeighborWeight);
}

}  // namespace ServiceEngine
