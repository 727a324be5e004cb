/*
 * Supplies the fragment shader, key and id for the shared moisturising draw without a mask, and
 * leaves the registration, the binding and the draw to the base class.
 */
#include "effect/retouch/GLMoisturizingProcessNormalFilter.h"

#include "config/log/Log.h"
#include "effect/retouch/GLMoisturizingFilterSupport.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

constexpr char kClassName[] = "GLMoisturizingProcessNormalFilter";
constexpr uint32_t kFragmentId = 3041411235u;

}  // namespace

GLMoisturizingProcessNormalFilter::GLMoisturizingProcessNormalFilter() = default;

GLMoisturizingProcessNormalFilter::~GLMoisturizingProcessNormalFilter() = default;

bool GLMoisturizingProcessNormalFilter::Initialize() {
  const char* text =
      ServiceEngine::ShaderTable::GetEmbeddedShader("MoisturizingProcessNormal_fragment");
  // A null text becomes an empty string here, because a std::string cannot be built from a null
  // pointer.
  return InitializeProcess(kClassName, "RETOUCH_MOISTURIZING_PROCESS_NORMAL", kFragmentId,
                           text != nullptr ? text : "");
}

void GLMoisturizingProcessNormalFilter::BindTextures() { BindProcessTextures(); }

std::string GLMoisturizingProcessNormalFilter::GetDefines() {
  return WithMoisturizingFetchDefine(*this, std::string());
}

bool GLMoisturizingProcessNormalFilter::CheckTexture() {
  // Source 1 and material 0 are needed with or without fetch, so they are tested before the base
  // decides on source 0.
  if (m_pSourceTextures[1] == nullptr || m_pMaterialTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Weight/BeautyMap Texture is nullptr!", kClassName,
            "CheckTexture");
    return false;
  }
  return CheckFrameTexture(kClassName);
}

}  // namespace EffectEngine
