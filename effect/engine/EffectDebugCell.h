#pragma once
// Diagnostics drawn over the frame instead of changing it: either the face data of the 2D face
// service (landmarks, dense mesh, face box, mouth mask) or one segmentation or face-parsing
// mask shown over the whole frame.
//
//   {"EffectName": "Debug", "ShowOpt": 0,
//    "FaceInfo": {"ShowFaceLmk": true, "ShowFaceTotalMesh": true, ...}}
//   {"EffectName": "Debug", "ShowOpt": 1, "MaskType": 6}

#include <cstdint>
#include <memory>
#include <string>

#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class GLBlendColorLayerWithMaskFilter;
class GLFrameBufferObject;
class GLMaskMergeFilter;
class GLPointFilter;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectDebugCell : public EffectBaseCell {
 public:
  enum ShowOption : int32_t {
    kShowFaceInfo = 0,
    kShowMask = 1,
  };
  // Mask types 1-5 are segment masks, 6-20 the channels of the normal all-in-one face parsing
  // (merge mode = type - 6), 21 the feature all-in-one face parsing.
  static constexpr int32_t kFirstMaskType = 1;
  static constexpr int32_t kFirstNormalParsingMaskType = 6;
  static constexpr int32_t kFeatureParsingMaskType = 21;

  EffectDebugCell();
  ~EffectDebugCell() override;

  // The base keys, then "ShowOpt", the "FaceInfo" flags and "MaskType"; declares the data the
  // choice needs and, with the tuning switch on, builds the controls.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Only for an enabled cell: "ShowOpt" with "MaskType" (masks) or "FaceInfo" (face data).
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // True once the filters of the chosen display exist; false for an unknown "ShowOpt".
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  void GenerateParamControls() override;
  void DeclareRequireData() override;

  // The texture shown for the mask type, valid for this frame; null when the type shows
  // nothing or its data is missing.
  ServiceEngine::GLTexture* GetShowMaskTexture(ServiceEngine::GLDoubleBuffer* doubleBuffer);

  std::shared_ptr<ServiceEngine::GLPointFilter> m_pPointFilter;
  std::shared_ptr<ServiceEngine::GLBlendColorLayerWithMaskFilter> m_pColorBlendFilter;
  std::shared_ptr<ServiceEngine::GLMaskMergeFilter> m_pMaskMergeFilter;
  std::shared_ptr<ServiceEngine::GLFrameBufferObject> m_pMaskFBO;
  int32_t m_nShowOpt = kShowFaceInfo;
  bool m_bShowFaceLmk = false;
  bool m_bShowForeheadLmk = false;
  bool m_bShowFaceTotalMesh = false;
  bool m_bShowFaceRoiRect = false;
  bool m_bShowDLMouthMask = false;
  int32_t m_nMaskType = 0;

 private:
  // Makes the filters the current option and mask type draw with; false when one of them
  // cannot be made or the option is unknown.
  bool CreateFilters();
  void DrawMouthMask(ServiceEngine::GLDoubleBuffer* doubleBuffer);
  void DrawFaceInfo(ServiceEngine::GLDoubleBuffer* doubleBuffer);
  // After a control changed what the cell needs: its data counted again.
  void RedeclareRequireData(bool attachOnlyWhenEnabled);
};

}  // namespace EffectEngine
