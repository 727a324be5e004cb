#pragma once
// Texture retouch of the skin by a per-face strength map ("RetouchTexture" / "NonFaceSkin"):
// each face region gets that face's own degree, the rest of the frame the level
// (fixed ? 1 : frame degree) x "Factor", all of it limited by the skin mask and protecting the
// mole mask.

#include <memory>
#include <string>

#include "effect/retouch/EffectRetouchTextureBaseCell.h"

namespace ServiceEngine {
class GLElementBuffer;
class GLSingleLabelFilter;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLRetouchTextureProcessWithTwoMaskFilter;

class EffectRetouchTextureNonFaceSkinCell : public EffectRetouchTextureBaseCell {
 public:
  EffectRetouchTextureNonFaceSkinCell();
  ~EffectRetouchTextureNonFaceSkinCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // The face index buffer, then the filters.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The factor slider and the fixed-factor check, then the base's.
  void GenerateParamControls() override;
  // 0, 2, 1, 19, 45.
  void DeclareRequireData() override;
  // The base's, the process filter, then the label filter.
  bool InitializeFilters() override;

  // The strength outside the faces for the frame degree `frameDegree`.
  float ComputeNonFaceLevel(float frameDegree) const;
  // With the work buffers held: the strength map for the frame degree into the half buffer.
  void DrawStrengthMap(float frameDegree);

  std::shared_ptr<GLRetouchTextureProcessWithTwoMaskFilter> m_pProcessFilter;
  std::shared_ptr<ServiceEngine::GLSingleLabelFilter> m_pLabelFilter;
  std::shared_ptr<ServiceEngine::GLElementBuffer> m_pFaceIndexBuffer;
  float m_fNonFaceFactor = 1.0f;
  bool m_bEnableFixFactor = false;
};

}  // namespace EffectEngine
