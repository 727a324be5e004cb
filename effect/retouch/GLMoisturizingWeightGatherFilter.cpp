/*
 * Finishes the luma blur and computes the weights in a single draw, with one of two programs
 * chosen by m_bPackedSource. The plain path writes two colour attachments and needs
 * m_pWeightTarget; the packed path writes one. m_pRefProgram names the program in use: the packed
 * path swaps it for the draw and puts the gather program back, while SetUniforms tells the two
 * apart by comparing pointers. The caller binds the frame buffer before FilterWholeCanvasToFBO.
 */
#include "effect/retouch/GLMoisturizingWeightGatherFilter.h"

#include "config/log/Log.h"
#include "effect/retouch/GLMoisturizingFilterSupport.h"
#include "service/core/GLStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLTexture.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

constexpr char kClassName[] = "GLMoisturizingWeightGatherFilter";
constexpr uint32_t kVertexId = 1205018330u;
constexpr uint32_t kFragmentId = 1189857623u;
constexpr uint32_t kPackedFragmentId = 1189857625u;

std::string EmbeddedText(const char* name) {
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

// A null or invalid texture has no usable size, so it counts as a mismatch.
bool OfSize(const ServiceEngine::GLTexture* texture, int width, int height) {
  return texture != nullptr && texture->m_bIsValid && texture->m_nWidth == width &&
         texture->m_nHeight == height;
}

}  // namespace

GLMoisturizingWeightGatherFilter::GLMoisturizingWeightGatherFilter() = default;

GLMoisturizingWeightGatherFilter::~GLMoisturizingWeightGatherFilter() = default;

bool GLMoisturizingWeightGatherFilter::Initialize() {
  if (!CheckMoisturizingContext(*this, kClassName)) return false;
  const ServiceEngine::GLStateService* state = m_pServiceContextRef->GetGLStateService();
  // The version is held as major times ten plus minor, so 32 is OpenGL ES 3.2.
  if (state == nullptr || state->m_nGLVersion < 32) return false;
  // Kept in m_pGatherProgram as well, because m_pRefProgram is changed by the next registration's
  // caller or by a packed draw.
  m_pGatherProgram = m_pRefProgram = RegisterProgram(
      "RETOUCH_MOISTURIZING_WEIGHT_GATHER",
      ServiceEngine::MakeIdPairKey(kMoisturizingShaderFamilyId, kVertexId),
      ServiceEngine::MakeIdPairKey(kMoisturizingShaderFamilyId, kFragmentId),
      EmbeddedText("MoisturizingWeightGather_vertex"),
      EmbeddedText("MoisturizingWeightGather_fragment"));
  // Optional: without it the luma blur keeps its one-pixel-a-texel passes.
  m_pPackedProgram = m_pGatherProgram == nullptr
                         ? nullptr
                         : RegisterProgram(
                               "RETOUCH_MOISTURIZING_WEIGHT_PACKED",
                               ServiceEngine::MakeIdPairKey(kMoisturizingShaderFamilyId, kVertexId),
                               ServiceEngine::MakeIdPairKey(kMoisturizingShaderFamilyId,
                                                            kPackedFragmentId),
                               EmbeddedText("MoisturizingWeightGather_vertex"),
                               EmbeddedText("MoisturizingWeightPacked_fragment"));
  // Only the gather program decides the result; callers ask HasPackedProgram before they set
  // m_bPackedSource.
  return m_pRefProgram != nullptr;
}

void GLMoisturizingWeightGatherFilter::FilterWholeCanvasToFBO() {
  // Source 0 must match the canvas in both modes. The second test depends on the mode: source 1
  // for the packed path, which fetches it texel by texel, and the weight target for the plain
  // path, which attaches it beside the canvas-sized output.
  if (!OfSize(m_pSourceTextures[0], m_nCanvasWidth, m_nCanvasHeight) ||
      (m_bPackedSource ? !OfSize(m_pSourceTextures[1], m_nCanvasWidth, m_nCanvasHeight)
                       : !OfSize(m_pWeightTarget, m_nCanvasWidth, m_nCanvasHeight))) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Blur source or weight target is not of the "
            "canvas size!", kClassName, "FilterWholeCanvasToFBO");
    return;
  }
  if (m_bPackedSource) {
    if (m_pPackedProgram == nullptr) {
      LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. No program for the packed source!",
              kClassName, "FilterWholeCanvasToFBO");
      return;
    }
    // One target: the weights with the blurred luma in alpha.
    m_pRefProgram = m_pPackedProgram;
    DrawMoisturizingCanvas(*this, kClassName, true);
    // Put back at once, so that a following plain draw does not run with the packed program.
    m_pRefProgram = m_pGatherProgram;
    return;
  }
  // The weights go to a second attachment of the caller's frame buffer, for this draw.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D,
                         m_pWeightTarget->m_nTextureId, 0);
  // The order gives output 0 (the blurred luma) to the caller's own attachment and output 1 (the
  // weights) to the one just added. Attachment points exist only on a frame buffer object, so the
  // default frame buffer cannot be bound here.
  const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  glDrawBuffers(2, both);
  DrawMoisturizingCanvas(*this, kClassName, true);
  const GLenum first = GL_COLOR_ATTACHMENT0;
  // The draw buffers and the attachment belong to the frame buffer object and would outlast this
  // draw. Left attached, the weight texture could not be sampled by a later pass into the same
  // frame buffer without a feedback loop. Whatever the caller had on attachment 1 is not restored.
  glDrawBuffers(1, &first);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 0, 0);
}

void GLMoisturizingWeightGatherFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pSourceTextures[1], "s_src_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pMaterialTextures[0], "s_skin_map_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE3, m_pMaterialTextures[1],
                       "s_hardlight_map_texture");
}

void GLMoisturizingWeightGatherFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  // The null test above has to come first: without a packed program m_pPackedProgram is null too,
  // and a null program would match it. This path reads by texel fetches, so it takes the weights
  // but no coordinate offsets.
  if (program == m_pPackedProgram) {
    program->SetUniform1f("u_cur_weight", m_fCurWeight);
    program->SetUniform1fv("u_neighbor_weight", 8, m_fNeighborWeight);
    return;
  }
  const float width = static_cast<float>(m_nCanvasWidth);
  const float height = static_cast<float>(m_nCanvasHeight);
  // Down the canvas: one texel down; a quarter texel across keeps each gather on the column.
  program->SetUniform2f(ShaderName("u_coord_offset"), 0.0f, 1.0f / height);
  // In texture units: on a canvas 400 pixels wide the shift is 0.25 / 400 = 0.000625.
  program->SetUniform2f("u_across_shift", 0.25f / width, 0.0f);
  program->SetUniform4f("u_second_texel", 1.0f, 0.0f, 0.0f, 0.0f);
  program->SetUniform1f(ShaderName("u_cur_weight"), m_fCurWeight);
  program->SetUniform1fv(ShaderName("u_neighbor_weight"), 8, m_fNeighborWeight);
}

bool GLMoisturizingWeightGatherFilter::CheckTexture() {
  // All four are required in both modes; the weight target is not tested here but by size before
  // the draw.
  if (m_pSourceTextures[0] != nullptr && m_pSourceTextures[1] != nullptr &&
      m_pMaterialTextures[0] != nullptr && m_pMaterialTextures[1] != nullptr) {
    return true;
  }
  LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Blur/Frame/SkinMap/HardLightMap Texture is "
          "nullptr!", kClassName, "CheckTexture");
  return false;
}

}  // namespace EffectEngine
