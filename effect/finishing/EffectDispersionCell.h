#pragma once
// Colour dispersion with glitch bands over the whole frame: every pixel rebuilt from ten
// samples at growing horizontal steps, weighted by spectrum colours, with a random vertical
// jitter per horizontal band, and mixed with the frame by the degree. With "NeedFaceMask" a
// material is drawn onto every face mesh into a reduced mask (scale factor of the frame, even
// sides), softened by a 3 x 3 blur, and the smear is scaled by one minus the mask.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class GLFrameBufferObject;
class GLNormalWarpFilter;
class GLSimpleGaussFilter;
class GLTexture;
class WholeFaceRoiMeshBufferInfo;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLDispersionNormalFilter;
class GLDispersionWithMaskFilter;

class EffectDispersionCell : public EffectBaseCell {
 public:
  static constexpr int32_t kMaskBufferCount = 2;

  EffectDispersionCell();
  ~EffectDispersionCell() override;

  // The base keys, then "Paths" (each behind the resource folder, replacing the list),
  // "Glitch", "HorOffsetFactor", "Time", "NumLevel", "NeedFaceMask", "GaussInterval" and
  // "ScaleFactor".
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Nothing for a disabled cell; else "EffectName", the five pass keys, and with the face mask
  // the material files copied, "Paths", "GaussInterval", "ScaleFactor"; then the base keys.
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // With a degree parameter: the filters, then the materials.
  bool Initialize() override;
  // The masked pass while faces are in view and the face mask is on, else the plain one;
  // nothing while no degree is active or the degree is below 0.01.
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  void GenerateParamControls() override;
  // The landmarks (kind 0) with the face mask.
  void DeclareRequireData() override;

  // The blur, mesh warp, plain and masked filters; false, logged, unless all four are made.
  bool InitFilter();
  // Without the face mask nothing is needed. Else the materials that load and the face mesh
  // over the template (version 1, 0, 0, 1000, 1500); false, logged, without either.
  bool LoadMaterial();
  void RenderWithFaceMask(ServiceEngine::GLDoubleBuffer* doubleBuffer, float degree);
  // The mask buffers (m_nMaskSize, RGBA) from the plain pool; all given back, and false, when
  // one is missing or not valid.
  bool AllocMaskBuffers();
  void RecycleMaskBuffers();
  // Caches the frame size and works out the mask size from it and the scale factor: each side
  // truncate(size x scale + 0.5), made even upward, at most the frame's.
  void UpdateMaskSize(int32_t frameWidth, int32_t frameHeight);

  float m_fGlitch = 0.028f;
  float m_fTime = 0.0f;
  float m_fHorOffsetFactor = 0.05f;
  float m_fNumLevel = 10.0f;
  float m_fScaleFactor = 0.5f;
  bool m_bNeedFaceMask = false;
  float m_fGaussInterval = 1.0f;
  int32_t m_nMaskBufferCount = kMaskBufferCount;
  int32_t m_nFrameSize[2] = {0, 0};
  int32_t m_nMaskSize[2] = {0, 0};
  std::vector<std::string> m_vecMaterialPaths;
  std::vector<std::shared_ptr<ServiceEngine::GLTexture>> m_vecMaterialTextures;
  std::shared_ptr<ServiceEngine::WholeFaceRoiMeshBufferInfo> m_pMeshBufferInfo;
  std::shared_ptr<ServiceEngine::GLNormalWarpFilter> m_pMeshWarpFilter;
  std::shared_ptr<ServiceEngine::GLSimpleGaussFilter> m_pGaussFilter;
  std::shared_ptr<GLDispersionNormalFilter> m_pNormalFilter;
  std::shared_ptr<GLDispersionWithMaskFilter> m_pMaskFilter;
  std::vector<ServiceEngine::GLFrameBufferObject*> m_vecMaskFBOs;
};

}  // namespace EffectEngine
