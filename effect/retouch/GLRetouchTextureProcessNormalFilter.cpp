/*
 * Supplies the process base with the variant that reads no mask, so the retouch applies to the
 * whole frame. It adds only its program identity, its defines and the check of its inputs; the
 * draw and the uniforms are inherited.
 */
#include "effect/retouch/GLRetouchTextureProcessNormalFilter.h"

#include "config/log/Log.h"

namespace EffectEngine {

namespace {

constexpr char kClassName[] = "GLRetouchTextureProcessNormalFilter";
constexpr uint32_t kFragmentId = 457406186u;

}  // namespace

GLRetouchTextureProcessNormalFilter::GLRetouchTextureProcessNormalFilter() = default;

GLRetouchTextureProcessNormalFilter::~GLRetouchTextureProcessNormalFilter() = default;

bool GLRetouchTextureProcessNormalFilter::Initialize() {
  // A mask count of 0 puts no channel selectors in front of the shader text.
  return InitializeProcess(kClassName, "RETOUCH_TEXTURE_PROCESS_NORMAL", kFragmentId,
                           "RetouchTextureProcessNormal_fragment", 0);
}

void GLRetouchTextureProcessNormalFilter::BindTextures() { BindFrameTextures(); }

std::string GLRetouchTextureProcessNormalFilter::GetDefines() {
  return WithFetchDefine(std::string());
}

bool GLRetouchTextureProcessNormalFilter::CheckTexture() {
  // Both side textures are required with or without fetch, which replaces source 0 alone.
  if (m_pSourceTextures[1] == nullptr || m_pSourceTextures[2] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. GuideBlur/MeanBlur Texture is nullptr!",
            kClassName, "CheckTexture");
    return false;
  }
  return CheckFrameTexture(kClassName);
}

}  // namespace EffectEngine
