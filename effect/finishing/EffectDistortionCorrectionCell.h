#pragma once
// Corrects the radial distortion of each face: a radial warp about the midpoint of landmarks 54
// and 57 whose strength follows the face's share of the frame, the symmetry of its two halves,
// its distance from the frame border and the degree, confined by a face-shaped material mask
// drawn onto the face mesh (its green scales the move per pixel).
//
// Direct mode (the UV map not in use, or "ForceDisableUVMap") warps the frame inside each face's
// material rectangle. UV-map mode renders the warp as a packed offset map at 280 x 280 and
// composes it into the UV map, which the UV-map service applies to the frame later.
//
// Per face, with v the face-area ratio, B, E, M the gradient begin, end and minimum:
//   area factor = M + (1 - M)(v - E)/(B - E) for E < v < B, else 1 for v >= E and 0 below E;
//   symmetry factor (r = smaller / larger half-face measure) = 1 for r >= 0.9,
//     1.4 r - 0.26 for 0.4 <= r < 0.9, 0 below;
//   strength s = 0 when one of the first 165 landmarks lies within 5 px of the border;
//   index n = s x 300 x degree rounded half away from zero; the torsion interpolates the
//   negative table at |n| / 10 for n < 0 and minus the positive table for n >= 0.

#include <cstdint>
#include <memory>

#include "core/Rect.h"
#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class Face2DInfo;
class GLFrameBufferObject;
class GLNormalWarpFilter;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLDistortionCorrectionFilter;
class GLDistortionCorrectionOffsetFilter;
class GLFacialRefineWarpFilter;
class WholeFaceMaterialInfo;

class EffectDistortionCorrectionCell : public EffectBaseCell {
 public:
  static constexpr int32_t kTorsionTableSize = 101;
  static constexpr int32_t kOffsetMapSide = 280;
  static constexpr int32_t kMaskSide = 400;

  EffectDistortionCorrectionCell();
  ~EffectDistortionCorrectionCell() override;

  // The base keys, a new material ("Path", "RoiRect", "ModelVersion", "ContainNeck"),
  // "SwitchOpt" with its two switches, the three gradient keys; then the gradient becomes the
  // global face-gradient thresholds, which every degree parameter's gradient-face factor reads.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Nothing for a disabled cell; else "EffectName", "SwitchOpt", the material keys (the file
  // copied when its rectangle was clipped or it covers the neck, else the loaded texture saved),
  // the gradient keys, the base keys.
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // Once: the material, then the offset, correction, mesh warp and UV-map warp filters; ready
  // with any of the correction, offset or UV-map warp filters, or with a degree parameter.
  bool Initialize() override;
  // Each face warped directly or into the UV map; nothing without a frame, a degree parameter,
  // the work buffers or the filters of the mode.
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The material path and the three gradient sliders.
  void GenerateParamControls() override;
  // The landmarks (kind 0).
  void DeclareRequireData() override;

  // The mask buffer cleared to opaque black, then the material drawn onto the face mesh with
  // `rect` (frame pixels, width and height above 0) laid over the whole mask.
  void RenderMaterialMask(ServiceEngine::Face2DInfo* face, const LVCore::Rect_<float>& rect,
                          ServiceEngine::GLFrameBufferObject* mask);
  // Two offset buffers (280 x 280, RGBA32F with "FloatData", else RGBA) from the shared pool and
  // the 400 x 400 RGBA mask buffer from the plain pool; all given back, and false, when one is
  // missing or not valid.
  bool AllocWorkBuffers();
  void RecycleWorkBuffers();

  // The factors of one face, for a frame of m_nFrameWidth x m_nFrameHeight.
  float AreaFactor(float areaRatio) const;
  static float SymmetryFactor(float halfA, float halfB);
  bool TouchesBorder(const ServiceEngine::Face2DInfo& face) const;
  // 0 for a face at the border or without half-face measures (no dense points).
  float FaceStrength(ServiceEngine::Face2DInfo& face) const;
  // s x 300 x degree rounded half away from zero (0 for a value that is not a number).
  static int32_t StrengthIndex(float strength, float degree);
  // The torsion of index n; |n| / 10 is held to the tables' last entry.
  static float TorsionOfIndex(int32_t n);
  static const float* NegativeTorsionTable();
  static const float* PositiveTorsionTable();

  bool m_bForceDisableUVMap = false;
  bool m_bFloatData = false;
  float m_fDegreeGradientBegin = 0.7f;
  float m_fDegreeGradientEnd = 0.06f;
  float m_fDegreeMin = 0.5f;
  int32_t m_nOffsetMapSize[2] = {kOffsetMapSide, kOffsetMapSide};
  int32_t m_nMaskSize = kMaskSide;
  int32_t m_nFrameWidth = 0;
  int32_t m_nFrameHeight = 0;
  std::shared_ptr<WholeFaceMaterialInfo> m_pMaterialInfo;
  std::shared_ptr<GLDistortionCorrectionFilter> m_pCorrectionFilter;
  std::shared_ptr<GLDistortionCorrectionOffsetFilter> m_pOffsetFilter;
  std::shared_ptr<ServiceEngine::GLNormalWarpFilter> m_pMeshWarpFilter;
  std::shared_ptr<GLFacialRefineWarpFilter> m_pUVMapWarpFilter;
  ServiceEngine::GLFrameBufferObject* m_pOffsetFBO[2] = {nullptr, nullptr};
  ServiceEngine::GLFrameBufferObject* m_pMaskFBO = nullptr;
};

}  // namespace EffectEngine
