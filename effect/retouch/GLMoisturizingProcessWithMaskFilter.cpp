/*
 * Extends the shared moisturising draw with two mask textures and a channel choice made by a
 * define. Initialize puts the selector text in front of the fragment shader, and GetDefines names
 * the selector to use. Both read the same channel table, so a name in the define has its selector
 * in the text.
 */
#include "effect/retouch/GLMoisturizingProcessWithMaskFilter.h"

#include <map>

#include "config/log/Log.h"
#include "effect/retouch/GLMoisturizingFilterSupport.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBlendShaderText.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

constexpr char kClassName[] = "GLMoisturizingProcessWithMaskFilter";
constexpr uint32_t kFragmentId = 3534844658u;
constexpr char kRedChannel[] = "CHANNEL_TYPE_R";

// Returns a pointer into the program service, not a copy, so it must not be kept beyond the
// service's life. Null when there is no context or no program service.
const std::map<int32_t, std::string>* ChannelTable(ServiceEngine::ServiceContext* context) {
  ServiceEngine::GLProgramService* programs =
      context != nullptr ? context->GetGLProgramService() : nullptr;
  return programs != nullptr ? &programs->m_mapChannelTypeDefine : nullptr;
}

}  // namespace

GLMoisturizingProcessWithMaskFilter::GLMoisturizingProcessWithMaskFilter() = default;

GLMoisturizingProcessWithMaskFilter::~GLMoisturizingProcessWithMaskFilter() = default;

bool GLMoisturizingProcessWithMaskFilter::Initialize() {
  const char* text =
      ServiceEngine::ShaderTable::GetEmbeddedShader("MoisturizingProcessWithMask_fragment");
  // The selectors of every channel type come first, so the program reads the channel its
  // define names.
  std::string selectors;
  // Without a table the fragment text is registered with no selectors before it.
  if (const std::map<int32_t, std::string>* table = ChannelTable(m_pServiceContextRef)) {
    selectors = ServiceEngine::GLBlendShaderText::ChannelSelectorBlock(
        "MASK_", "MOISTURIZING_MASK_VALUE", *table);
  }
  return InitializeProcess(kClassName, "RETOUCH_MOISTURIZING_PROCESS_WITH_MASK", kFragmentId,
                           selectors + (text != nullptr ? text : ""));
}

void GLMoisturizingProcessWithMaskFilter::BindTextures() {
  BindProcessTextures();
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE3, m_pMaskTextures[0], "s_mask_texture");
  // Only mask 1 can be null in a checked draw, since CheckTexture insists on mask 0.
  if (m_pMaskTextures[1] == nullptr) {
    // An empty unit reads (0, 0, 0, 1), never a texture an earlier draw left there.
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE4, m_pMaskTextures[1], "s_indianmolemask_texture");
}

std::string GLMoisturizingProcessWithMaskFilter::GetDefines() {
  // Red stays the choice when the table is absent, lacks the type or holds an empty name for it;
  // the define is then MASK_CHANNEL_TYPE_R, before any fetch define is added.
  std::string name = kRedChannel;
  if (const std::map<int32_t, std::string>* table = ChannelTable(m_pServiceContextRef)) {
    const auto found = table->find(m_nMaskChannelType);
    if (found != table->end() && !found->second.empty()) name = found->second;
  }
  return WithMoisturizingFetchDefine(*this, "MASK_" + name);
}

bool GLMoisturizingProcessWithMaskFilter::CheckTexture() {
  if (m_pSourceTextures[1] == nullptr || m_pMaterialTextures[0] == nullptr ||
      m_pMaskTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Weight/BeautyMap/Mask Texture is nullptr!",
            kClassName, "CheckTexture");
    return false;
  }
  return CheckFrameTexture(kClassName);
}

}  // namespace EffectEngine
