#pragma once
// The under-eye (silkworm) enhancement of one small mesh around a lower lid: where the
// material mask's normal channel is set the frame colour is scaled by the normal factor, where
// its gamma channel is set it is raised to the gamma factor, both weighted by the strength
// and, optionally, by a face-parsing mask read at per-vertex coordinates.
//
//   filter.m_pServiceContextRef = context;
//   filter.m_nExtraMaskChannelType = ...;  // and the two enhance channels, before Initialize
//   filter.Initialize();
//   per draw: SetCanvasSize; BindSource (without fetch), BindMask 0 and 1; m_fAlpha;
//             DrawMesh(positions, maskCoords, extraCoords, indices, count)
//
// Positions are in projection pixels; every array holds one float pair a vertex.

#include <cstdint>
#include <string>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLSilkWormProcessFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLSilkWormProcessFilter();
  ~GLSilkWormProcessFilter() override;

  // False, logged, without a service context; else the program of the channel choices and
  // the fetch choice, made once per key by the registry.
  bool Initialize() override;
  // Frame copy on unit 0 (without fetch), material mask on 1, extra mask on 2 (with one).
  void BindTextures() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // The enhance channels, the extra-mask channel rule when there is one, the fetch form last.
  std::string GetDefines() override;
  // The material mask, the extra mask when one is used and, without fetch, the frame copy.
  bool CheckTexture() override;

  // Indexed 16-bit triangles from client memory. `extraMaskTexcoords` is read only with an
  // extra mask.
  void DrawMesh(const float* positions, const float* maskTexcoords, const float* extraMaskTexcoords,
                const uint16_t* indices, int32_t indexCount);

  float m_fAlpha = 0.0f;
  int32_t m_nExtraMaskChannelType = -1;  // channel rule of the extra mask; -1: none
  int32_t m_nNormalEnhanceChannel = 1;   // 0 red, 1 green, 2 blue, 3 alpha; anything else red
  int32_t m_nGammaEnhanceChannel = 2;
  float m_fNormalEnhanceFactor = 1.15f;
  float m_fGammaEnhanceFactor = 1.3f;
  bool m_bUseExtraMask = false;  // set by Initialize

 protected:
  // The name a program of these filters declares `fullName` under.
  const char* Name(const char* fullName) const;
  // The registration shared by both filters.
  bool RegisterSilkWormProgram(const char* filterKey, uint32_t vertexId, uint32_t fragmentId,
                               const char* vertexShader, const char* fragmentShader);

  bool m_bFullNames = false;
};

}  // namespace EffectEngine
