#pragma once
// Texture retouch of the whole frame by a per-face strength map ("RetouchTexture" /
// "FaceMask"): each face region gets that face's own degree, everything outside the faces a
// non-face level chosen by "NonFaceFactorType" (the configured "NonFaceRefFactor", or the
// smallest or largest face factor of the frame, each scaled by the frame degree), protecting
// the mole mask.

#include <cstdint>
#include <memory>
#include <string>

#include "effect/retouch/EffectRetouchTextureBaseCell.h"

namespace ServiceEngine {
class GLElementBuffer;
class GLSingleLabelFilter;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLRetouchTextureProcessWithMaskFilter;

class EffectRetouchTextureFaceMaskCell : public EffectRetouchTextureBaseCell {
 public:
  EffectRetouchTextureFaceMaskCell();
  ~EffectRetouchTextureFaceMaskCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // "NonFaceRefFactor" and "EnableFixFactor" only for type 0.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // The face index buffer, then the filters.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The type list, the factor slider and the fixed-factor check, then the base's.
  void GenerateParamControls() override;
  // 0, 2, 1, 45.
  void DeclareRequireData() override;
  // The base's, the process filter, then the label filter.
  bool InitializeFilters() override;

  // The strength outside the faces for the frame degree `frameDegree`.
  float ComputeNonFaceLevel(float frameDegree) const;
  // With the work buffers held: the strength map for the frame degree into the half buffer.
  void DrawStrengthMap(float frameDegree);

  std::shared_ptr<GLRetouchTextureProcessWithMaskFilter> m_pProcessFilter;
  std::shared_ptr<ServiceEngine::GLSingleLabelFilter> m_pLabelFilter;
  std::shared_ptr<ServiceEngine::GLElementBuffer> m_pFaceIndexBuffer;
  int32_t m_nNonFaceFactorType = 0;
  float m_fNonFaceRefFactor = 1.0f;
  bool m_bEnableFixFactor = false;
};

}  // namespace EffectEngine
