#pragma once
// Warps the source (source slot 0) through a packed offset texture (material slot 0) in one
// pass over the canvas: the pixel at r samples the source at r + offset(r), bilinearly or with
// Catmull-Rom on a grid of the canvas size. With edge suppression the offset falls linearly
// to zero at the canvas border. In UV-map mode the source is itself an offset map, and the
// pixel writes the source's offset at the sample point plus its own, packed again.

#include <string>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLFacialRefineWarpFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLFacialRefineWarpFilter();
  ~GLFacialRefineWarpFilter() override;

  // False, logged, without a service context; else takes the factors of the global state and
  // registers the program for the defines in force.
  bool Initialize() override;
  // The clip-space quad over the target.
  void FilterWholeCanvasToFBO() override;
  // The source on unit 0, the offset texture on unit 1.
  void BindTextures() override;
  // The inverse expand factor; the canvas size with Catmull-Rom, the edge-suppression factor
  // with edge suppression, the expand factor in UV-map mode.
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // "ENABLE_EG_SUPPRESSION", "DEF_CATMULL_ROM", "ENABLE_UVMAP", those switched on, by ";".
  std::string GetDefines() override;
  // Both the source and the offset texture.
  bool CheckTexture() override;

  bool m_bEdgeSuppression = false;
  bool m_bUVMap = false;
  float m_fEdgeSuppressionFactor = 4.9f;
  float m_fExpandFactor = 8.0f;
  float m_fInvExpandFactor = 0.125f;
};

}  // namespace EffectEngine
