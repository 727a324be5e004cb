/*
 * Draws one small indexed mesh with a program chosen by whether an extra mask has a channel rule.
 * Initialize settles three flags (framebuffer fetch, extra mask, full shader names), and the later
 * steps that build defines, bind textures, check them and feed attributes read those flags instead
 * of deciding again, so the inputs always match the registered program. A draw binds the target,
 * makes the program current, binds textures, sets uniforms, submits the mesh and releases the
 * target, in that order.
 */
#include "effect/makeup/GLSilkWormProcessFilter.h"

#include <map>

#include "config/log/Log.h"
#include "service/core/GlobalStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBlendShaderText.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

constexpr const char kClassName[] = "GLSilkWormProcessFilter";
// The compaction scope of the built-in texts of these programs.
constexpr const char kNameScope[] = "SilkWorm";
// First id of the shader file names of these programs.
constexpr uint32_t kFamilyId = 1002175023u;

// A name the table does not know becomes an empty text, because building a std::string from a null
// pointer is undefined.
std::string EmbeddedText(const char* name) {
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

// GetDefines appends the letter to a define name. A channel outside 1 to 3, negative ones
// included, falls to red, so a define always ends in a valid letter.
const char* ChannelLetter(int32_t channel) {
  switch (channel) {
    case 3:
      return "A";
    case 2:
      return "B";
    case 1:
      return "G";
    default:
      return "R";
  }
}

}  // namespace

GLSilkWormProcessFilter::GLSilkWormProcessFilter() = default;

GLSilkWormProcessFilter::~GLSilkWormProcessFilter() = default;

// The answer depends on m_bFullNames, which registration sets; names asked for before that follow
// its initial false.
const char* GLSilkWormProcessFilter::Name(const char* fullName) const {
  return ServiceEngine::ShaderTable::GetName(kNameScope, fullName, m_bFullNames);
}

bool GLSilkWormProcessFilter::RegisterSilkWormProgram(const char* filterKey, uint32_t vertexId,
                                                      uint32_t fragmentId, const char* vertexShader,
                                                      const char* fragmentShader) {
  // Cleared first, so a failed second initialisation does not leave the earlier program in place.
  m_pRefProgram = nullptr;
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s:: m_pServiceContextRef is nullptr!", kClassName, "Initialize");
    return false;
  }
  // The three flags are settled before RegisterProgram below, since GetDefines reads the first two
  // and Name the third.
  m_bUseFBOFetch = !m_bForceDisableFBOFetch &&
                   ServiceEngine::GLBlendShaderText::SupportsFramebufferFetch(m_pServiceContextRef);
  m_bUseExtraMask = m_nExtraMaskChannelType != -1;
  const ServiceEngine::GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  m_bFullNames = state != nullptr && state->m_bShaderName;
  std::string fragment = EmbeddedText(fragmentShader);
  ServiceEngine::GLProgramService* programs = m_pServiceContextRef->GetGLProgramService();
  if (programs != nullptr) {
    // The selector block goes in front because a macro must be defined before the shader text that
    // uses it. Without a program service there is no channel map, and the text goes on alone.
    fragment = ServiceEngine::GLBlendShaderText::ChannelSelectorBlock(
                   "EXTRA_MASK_", "EXTRA_MASK_VALUE", programs->m_mapChannelTypeDefine) +
               fragment;
  }
  m_pRefProgram = RegisterProgram(filterKey, ServiceEngine::MakeIdPairKey(kFamilyId, vertexId),
                                  ServiceEngine::MakeIdPairKey(kFamilyId, fragmentId),
                                  EmbeddedText(vertexShader), fragment);
  return m_pRefProgram != nullptr;
}

// The extra-mask rule is read here and in the registration, so changing m_nExtraMaskChannelType
// afterwards switches neither the program nor m_bUseExtraMask until Initialize runs again.
bool GLSilkWormProcessFilter::Initialize() {
  if (m_nExtraMaskChannelType == -1) {
    return RegisterSilkWormProgram("SILK_WORM_PROCESS", 337592818u, 341649421u,
                                   "SilkWormProcess_vertex", "SilkWormProcess_fragment");
  }
  return RegisterSilkWormProgram("SILK_WORM_PROCESS_WITH_EXTRA_MASK", 3561819649u, 3415312314u,
                                 "SilkWormProcessWithExtraMask_vertex",
                                 "SilkWormProcessWithExtraMask_fragment");
}

// With the default channels 1 and 2, no extra mask and no fetch, the result is
// "NORMAL_ENHANCE_CHANNEL_G;GAMMA_ENHANCE_CHANNEL_B". Further defines are joined with a semicolon
// in front.
std::string GLSilkWormProcessFilter::GetDefines() {
  std::string defines = std::string("NORMAL_ENHANCE_CHANNEL_") +
                        ChannelLetter(m_nNormalEnhanceChannel) + ";GAMMA_ENHANCE_CHANNEL_" +
                        ChannelLetter(m_nGammaEnhanceChannel);
  if (m_bUseExtraMask) {
    defines += ";" + ServiceEngine::GLBlendShaderText::MaskChannelDefine(
                         m_pServiceContextRef, "EXTRA_MASK_", m_nExtraMaskChannelType);
  }
  if (m_bUseFBOFetch) {
    const std::string fetch =
        ServiceEngine::GLBlendShaderText::FramebufferFetchDefine(m_pServiceContextRef);
    // An empty fetch define is left out, so the list does not end in a stray semicolon.
    if (!fetch.empty()) defines += ";" + fetch;
  }
  return defines;
}

void GLSilkWormProcessFilter::BindTextures() {
  // With framebuffer fetch the shader reads the frame colour from the target itself, so unit 0
  // gets no texture. The masks keep units 1 and 2 either way.
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], Name("s_src_texture"));
  }
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaskTextures[0], Name("s_mask_texture"));
  if (m_bUseExtraMask) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pMaskTextures[1],
                         Name("s_extra_mask_texture"));
  }
}

void GLSilkWormProcessFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniform1f(Name("u_alpha"), m_fAlpha);
  program->SetUniform1f(Name("u_normal_factor"), m_fNormalEnhanceFactor);
  // One factor fills all three components, so red, green and blue get the same exponent.
  program->SetUniform3f(Name("u_gamma_factor"), m_fGammaEnhanceFactor, m_fGammaEnhanceFactor,
                        m_fGammaEnhanceFactor);
  SetMvpMatrix(program, Name("u_mvpMatrix"));
}

// The conditions mirror those in BindTextures: each texture that would be bound there must be set
// here. A new sampler needs a change in both.
bool GLSilkWormProcessFilter::CheckTexture() {
  if (m_pMaskTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Mask Texture is nullptr!", kClassName,
            "CheckTexture");
    return false;
  }
  if (m_bUseExtraMask && m_pMaskTextures[1] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. ExtraMask Texture is nullptr!", kClassName,
            "CheckTexture");
    return false;
  }
  if (!m_bUseFBOFetch && m_pSourceTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Src Texture is nullptr without Fbo fetch!",
            kClassName, "CheckTexture");
    return false;
  }
  return true;
}

void GLSilkWormProcessFilter::DrawMesh(const float* positions, const float* maskTexcoords,
                                       const float* extraMaskTexcoords, const uint16_t* indices,
                                       int32_t indexCount) {
  if (!IsEnableRender()) return;
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::BindFBO fail", kClassName, "DrawMesh");
    return;
  }
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  // The program is made current before the uniforms are set, as plain GL uniform calls write to
  // the current program.
  glUseProgram(m_pRefProgram->m_nProgramHandle);
  BindTextures();
  SetUniforms(m_pRefProgram);
  // The position attribute has three components; fed two, its z reads 0.
  const char* names[] = {Name("a_position"), Name("a_mask_texcoord"),
                         Name("a_extra_mask_texcoord")};
  const float* arrays[] = {positions, maskTexcoords, extraMaskTexcoords};
  // Without an extra mask only the first two names and arrays are counted in, so
  // extraMaskTexcoords may then be null.
  DrawIndexedMesh(m_pRefProgram, names, arrays, m_bUseExtraMask ? 3 : 2, indices, indexCount,
                  kClassName, "DrawMesh");
  // Reached only after BindFBO succeeded; the early returns above have nothing to release.
  UnbindFBO();
}

}  // namespace EffectEngine
