#pragma once
// The shared draw of the texture retouch process filters over the whole frame: the frame
// colour c (source slot 0, or fetched in place), smoothed by the averaged guide coefficients
// (source 1: c' = K.a c + K.rgb) with the weight degree x mask, then sharpened by the clamped
// difference to the four-tap mean of the reduced blurred copy (source 2). Opaque output.

#include <string>

#include "effect/retouch/GLRetouchTextureBaseFilter.h"

namespace ServiceEngine {
class GLTexture;
}

namespace EffectEngine {

class GLRetouchTextureProcessBaseFilter : public GLRetouchTextureBaseFilter {
 public:
  // The program's samplers of source 1 and 2.
  static constexpr GLenum kGuideUnit = GL_TEXTURE1;
  static constexpr GLenum kMeanUnit = GL_TEXTURE2;

  GLRetouchTextureProcessBaseFilter();
  ~GLRetouchTextureProcessBaseFilter() override;

  // Logged as "GLRetouchTextureProcessBaseFilter::FilterWholeCanvasToFBO::BindFBO fail".
  void FilterWholeCanvasToFBO() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;

  float m_fDegree = 0.0f;
  float m_fSharpenInterval = 2.0f;  // pixels of the projection size
  float m_fSharpenDegree = 0.0f;    // 0 or less skips the sharpening
  float m_fDiffFactor = 2.0f;
  float m_fDiffMax = 2.0f;
  float m_fDiffMin = -2.0f;

 protected:
  // Decides framebuffer fetch, then registers `filterKey` with the fragment text prefixed by
  // the mask channel selectors of `maskCount` masks (0 to 2).
  bool InitializeProcess(const char* className, const char* filterKey, uint32_t fragmentId,
                         const char* fragmentName, int maskCount);
  // Source 0 (without fetch), 1 and 2.
  void BindFrameTextures();
  // The texture on `unit` for the sampler `name`; an absent one leaves the unit empty.
  void BindOptionalTexture(GLenum unit, ServiceEngine::GLTexture* texture, const char* name);
  // "<prefix>" + the registry's name of `channelType` (the red channel's for a type the
  // registry does not hold).
  std::string ChannelDefine(const char* prefix, int32_t channelType) const;
  // `defines` followed by ";" and the fetch define while fetch is in use.
  std::string WithFetchDefine(const std::string& defines) const;
  // The source-0 part of the check: false, logged for `className`, without fetch and source.
  bool CheckFrameTexture(const char* className) const;
};

}  // namespace EffectEngine
