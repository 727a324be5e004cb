#pragma once
// The shared draw of the moisturising process filters over the whole frame: the luma of the
// frame colour (source 0, or fetched in place) mapped through the beauty-map curve
// (material 0), blended in by the detail weight (source 1's green) and then by the strength
// k = skin weight (source 1's red) x m_fDegree; the chroma is kept and alpha is 1.

#include <cstdint>
#include <string>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLMoisturizingProcessBaseFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLMoisturizingProcessBaseFilter();
  ~GLMoisturizingProcessBaseFilter() override;

  // Logged as "GLMoisturizingProcessBaseFilter::FilterWholeCanvasToFBO::BindFBO fail".
  void FilterWholeCanvasToFBO() override;
  // u_degree.
  void SetUniforms(ServiceEngine::GLProgram* program) override;

  float m_fDegree = 0.0f;

 protected:
  // Decides framebuffer fetch, then registers `filterKey` from the shader files of
  // `fragmentId`, else the embedded `fragmentText`.
  bool InitializeProcess(const char* className, const char* filterKey, uint32_t fragmentId,
                         const std::string& fragmentText);
  // Source 0 (without fetch), source 1 and material 0 on units 0 to 2.
  void BindProcessTextures();
  // The source-0 part of the check: false, logged for `className`, without fetch and source.
  bool CheckFrameTexture(const char* className) const;
};

}  // namespace EffectEngine
