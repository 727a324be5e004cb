/*
 * Builds and feeds the programs of the derived process filters, which differ in how many masks
 * they read. InitializeProcess decides on framebuffer fetch, generates the mask channel selectors
 * and registers the program; the derived filters then use the binding, define and check helpers
 * here. The fetch decision is shared state: it settles whether source 0 is bound, whether it is
 * required and whether the fetch define is added, so these three have to agree. The selector text
 * and ChannelDefine draw on the same channel registry, which keeps the tested names and the
 * defined names identical.
 */
#include "effect/retouch/GLRetouchTextureProcessBaseFilter.h"

#include <map>

#include "config/log/Log.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBlendShaderText.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kVertexId = 1156371600u;
constexpr char kRedChannel[] = "CHANNEL_TYPE_R";

// "#if defined(<prefix><name>) #define <macro>(t) <expression> #elif ..." over the registry's
// channel types; the shader falls back to red when none is defined.
std::string SelectorBlock(const char* prefix, const char* macro,
                          const std::map<int32_t, std::string>& channelTypes) {
  // With prefix "MASK_", macro "TEXTURE_MASK_VALUE" and a single entry named "CHANNEL_TYPE_R", the
  // result is "#if defined(MASK_CHANNEL_TYPE_R)", a line defining TEXTURE_MASK_VALUE(t), and
  // "#endif".
  std::string block;
  for (const auto& entry : channelTypes) {
    const std::string expression =
        ServiceEngine::GLBlendShaderText::ChannelSelectorExpression(entry.second);
    // Types without a selector expression get no branch. The choice of "#if" or "#elif" below
    // tests the text built so far, not the loop position, so skipping the first entry still leaves
    // a chain that opens with "#if".
    if (expression.empty()) continue;
    block += (block.empty() ? "#if defined(" : "#elif defined(") + std::string(prefix) +
             entry.second + ")\n#define " + macro + "(t) " + expression + "\n";
  }
  // An empty chain gets no "#endif", which would be unbalanced and fail to compile.
  return block.empty() ? block : block + "#endif\n";
}

// Points into the program service's own map rather than a copy, so the result is for immediate
// use. Null when the context or its program service is absent; both users then go on without the
// table.
const std::map<int32_t, std::string>* ChannelTable(ServiceEngine::ServiceContext* context) {
  ServiceEngine::GLProgramService* programs =
      context != nullptr ? context->GetGLProgramService() : nullptr;
  return programs != nullptr ? &programs->m_mapChannelTypeDefine : nullptr;
}

}  // namespace

GLRetouchTextureProcessBaseFilter::GLRetouchTextureProcessBaseFilter() = default;

GLRetouchTextureProcessBaseFilter::~GLRetouchTextureProcessBaseFilter() = default;

bool GLRetouchTextureProcessBaseFilter::InitializeProcess(const char* className,
                                                          const char* filterKey,
                                                          uint32_t fragmentId,
                                                          const char* fragmentName, int maskCount) {
  if (!CheckServiceContext(className)) return false;
  // Must be settled before the registration below, since the defines the program is registered
  // with depend on this flag through WithFetchDefine.
  m_bUseFBOFetch = FetchAvailable();
  std::string selectors;
  if (const std::map<int32_t, std::string>* table = ChannelTable(m_pServiceContextRef)) {
    if (maskCount >= 1) selectors += SelectorBlock("MASK_", "TEXTURE_MASK_VALUE", *table);
    if (maskCount >= 2) {
      selectors += SelectorBlock("EXTRA_MASK_", "TEXTURE_EXTRA_MASK_VALUE", *table);
    }
  }
  // The selectors go in front of the fragment text so that their macros are defined before the
  // shader body can use them. With no masks or no channel table the prefix is empty.
  return RegisterTextureProgram(filterKey, kVertexId, fragmentId,
                                TextureShaderText("ResterQuad_vertex"),
                                selectors + TextureShaderText(fragmentName));
}

void GLRetouchTextureProcessBaseFilter::FilterWholeCanvasToFBO() {
  DrawWholeCanvas("GLRetouchTextureProcessBaseFilter");
}

void GLRetouchTextureProcessBaseFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  const float width = static_cast<float>(m_nProjectionWidth);
  const float height = static_cast<float>(m_nProjectionHeight);
  program->SetUniform1f(ShaderName("u_degree"), m_fDegree);
  program->SetUniform1f(ShaderName("u_sharpen_degree"), m_fSharpenDegree);
  program->SetUniform1f(ShaderName("u_diff_factor"), m_fDiffFactor);
  // The interval in pixels becomes a texture coordinate step per axis: 2 pixels at a width of 1000
  // give 0.002. An empty projection size gives 0 rather than a division by zero.
  program->SetUniform2f(ShaderName("u_sharpen_coord_offset"),
                        width > 0.0f ? m_fSharpenInterval / width : 0.0f,
                        height > 0.0f ? m_fSharpenInterval / height : 0.0f);
  program->SetUniform1f(ShaderName("u_diff_minthreshold"), m_fDiffMin);
  program->SetUniform1f(ShaderName("u_diff_maxthreshold"), m_fDiffMax);
}

void GLRetouchTextureProcessBaseFilter::BindFrameTextures() {
  // With fetch the shader takes the frame colour from the framebuffer, so source 0 is left unbound
  // and may be null.
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_src_texture");
  }
  BindTextureToSampler(m_pRefProgram, kGuideUnit, m_pSourceTextures[1], "s_guideblur_texture");
  BindTextureToSampler(m_pRefProgram, kMeanUnit, m_pSourceTextures[2], "s_meanblur_texture");
}

void GLRetouchTextureProcessBaseFilter::BindOptionalTexture(GLenum unit,
                                                            ServiceEngine::GLTexture* texture,
                                                            const char* name) {
  if (texture == nullptr) {
    // Sampling an empty unit reads (0, 0, 0, 1), never a texture an earlier draw left there.
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  BindTextureToSampler(m_pRefProgram, unit, texture, name);
}

std::string GLRetouchTextureProcessBaseFilter::ChannelDefine(const char* prefix,
                                                             int32_t channelType) const {
  const std::map<int32_t, std::string>* table = ChannelTable(m_pServiceContextRef);
  // Red stands in when the table is absent, the type is not in it, or its name is empty, so the
  // define is never a bare prefix.
  std::string name = kRedChannel;
  if (table != nullptr) {
    const auto found = table->find(channelType);
    if (found != table->end() && !found->second.empty()) name = found->second;
  }
  return prefix + name;
}

std::string GLRetouchTextureProcessBaseFilter::WithFetchDefine(const std::string& defines) const {
  // The ";" is written only between two non-empty parts. "MASK_CHANNEL_TYPE_R" with a fetch define
  // F gives "MASK_CHANNEL_TYPE_R;F"; empty defines give just F.
  if (!m_bUseFBOFetch) return defines;
  const std::string fetch = FetchDefine();
  if (fetch.empty()) return defines;
  return defines.empty() ? fetch : defines + ";" + fetch;
}

bool GLRetouchTextureProcessBaseFilter::CheckFrameTexture(const char* className) const {
  if (m_bUseFBOFetch || m_pSourceTextures[0] != nullptr) return true;
  LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Src Texture is nullptr without Fbo fetch!",
          className, "CheckTexture");
  return false;
}

}  // namespace EffectEngine
