#pragma once
// The lighting pass of the pseudo-3D relighting cells: per pixel the frame colour is lit by up
// to a few directional lights from a decoded normal, darkened by a shadow ratio, given a base
// colour and blended back over the frame with one of the fourteen blend modes, mixed in by the
// strength. The light count, the blend mode, the fetch form and the debug view are compiled
// into the program, so each change of them needs a new Initialize. The two concrete filters
// differ only in where the normal comes from and how the strength is weighted.
//
//   filter.m_pServiceContextRef = context;
//   filter.SetDirectionalLights(positions, colours); filter.m_nBlendType = ...;
//   filter.m_nDebugMode = ...; filter.SetForceDisableFBOFetch(...); filter.Initialize();
//   filter.SetBaseColor(r, g, b, a); filter.SetShadowParams(min, max, threshold);
//   per draw: SetCanvasSize; BindSource (frame without fetch, normals) / BindMask; m_fDegree;
//             bind the target (m_bExternalFBO) and FilterWholeCanvasToFBO.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLPanoLightBaseProcessFilter : public ServiceEngine::GLBaseFilter {
 public:
  using LightPositions = std::vector<std::array<float, 3>>;
  using LightColors = std::vector<std::array<float, 4>>;  // r, g, b, intensity

  GLPanoLightBaseProcessFilter();
  ~GLPanoLightBaseProcessFilter() override;

  // Changes nothing unless both lists are non-empty and equally long; then the directions are
  // the positions over their lengths (a position at the origin gives no direction) and the
  // colours r, g, b times the intensity.
  void SetDirectionalLights(const LightPositions& positions, const LightColors& colors);
  // Stores (r a, g a, b a).
  void SetBaseColor(float r, float g, float b, float a);
  // A minimum not below the maximum becomes the maximum less 0.000001.
  void SetShadowParams(float minValue, float maxValue, float threshold);

  // IsEnableRender, the bound target, the canvas quad in clip space; nothing is drawn, with a
  // log line, when the target does not bind.
  void FilterWholeCanvasToFBO() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // The blend mode's name, the fetch define, the light count and the debug view, in that order.
  std::string GetDefines() override;
  // The canvas quad (-1, 1), (1, 1), (-1, -1), (1, -1) through the resource service's shared
  // buffer, borrowed for the draw, or from client memory without one.
  void ProcessWholeCanvasRester(ServiceEngine::GLProgram* program) override;

  int32_t m_nDebugMode = 0;  // 1 the normal, 2 the light colour, 3 the shadow ratio
  std::vector<std::array<float, 3>> m_vecLightDir;
  std::vector<std::array<float, 3>> m_vecLightColor;
  int32_t m_nLightCount = 0;
  std::array<float, 3> m_vBaseColor{{0.0f, 0.0f, 0.0f}};
  int32_t m_nBlendType = -1;
  float m_fNormalMixWeight = 0.0f;  // read by the normal-mix filter only
  float m_fShadowMinVal = 0.9f;
  float m_fShadowMaxVal = 1.0f;
  float m_fShadowThreshold = 0.9f;
  float m_fDegree = 1.0f;

 protected:
  // The name a program of the relighting filters declares `fullName` under.
  const char* Name(const char* fullName) const;
  // The shared part of both Initialize: the context check (logged under `className`), the
  // fetch decision, then the program of `filterKey` with the shared vertex stage.
  bool RegisterProcessProgram(const char* className, const char* filterKey, uint32_t fragmentId,
                              const char* fragmentShader);
  // The frame copy on unit 0, only without fetch.
  void BindFrameTexture();
  // Whether the frame copy is there when it is read: logged under `className` otherwise.
  bool CheckFrameTexture(const char* className) const;

  bool m_bFullNames = false;  // the program comes from shader files
};

}  // namespace EffectEngine
