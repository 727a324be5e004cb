#pragma once
// Eye brightening, second version ("BrightEyeV2"). Per face strong enough and per eye not
// covered, the eye material is warped over the eye mesh into a square mask buffer (and, with
// the pupil pass, the pupil material over the pupil mesh into a second one); the second
// bright-eye filter then redraws the eye's box of the frame through a brightness and contrast
// tone curve and a thresholded sharpening, weighted by the masks.
//
// Keys: "Paths" (left, right, pupil), "RoiRects", "ModelVersion", "EnableEyeGrid",
// "Brightness", "Contrast" (percent), "PupilOpt" ("Enable", "Brightness", "Contrast"),
// "SharpOpt" ("Factor", "IsFixedFactor", "Radius", "Threshold" in levels, "Count" in
// percent), "RoiSize", "FaceParsingOpt", and the base's. The tone curves are 256 x 1
// luminance textures rebuilt only when a setting changes; the mask buffers are taken from the
// shared pool for one Render and go back before it returns.

#include <cstdint>
#include <memory>
#include <string>

#include "core/Json.h"
#include "core/Rect.h"
#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class GLElementBuffer;
class GLFrameBufferObject;
class GLNormalWarpFilter;
class GLTexture;
class GLVertexBufferObject;
}  // namespace ServiceEngine

namespace EffectEngine {

class EyeMaterialInfo;
class GLBrightEyeProcessV2Filter;

class EffectBrightEyeV2Cell : public EffectBaseCell {
 public:
  EffectBrightEyeV2Cell();
  ~EffectBrightEyeV2Cell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // The keys and, with `outputDirectory` not empty, the materials into it.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  bool Initialize() override;
  bool ReInitialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The twenty-four controls, then the base's.
  void GenerateParamControls() override;
  // 0, 1, 2; 9 (frame-wide) or 11 (per face) with face parsing; 15 with the eye grid.
  void DeclareRequireData() override;

  // Makes both filters; true when the bright-eye filter exists.
  bool CreateFilters();
  // A bright-eye filter of the cell's settings (`full`: also the fetch switch and the per-face
  // parsing flag), initialised and given the sharpening; null when it cannot initialise.
  std::shared_ptr<GLBrightEyeProcessV2Filter> MakeBrightEyeFilter(bool full) const;
  // Whether the frame's face data allow drawing.
  bool CheckData();
  // Both mask buffers from the shared pool; false, with none held, unless both are valid.
  bool AllocSharedBuffer();
  // The tone curve of (brightness, contrast) into `curve` and `texture` (when there is one).
  static void FillToneCurve(float brightness, float contrast, uint8_t curve[256],
                            ServiceEngine::GLTexture* texture);
  void UpdateGlobalCurve();
  void UpdatePupilCurve();

  std::shared_ptr<EyeMaterialInfo> m_pEyeMaterialInfo;
  std::shared_ptr<ServiceEngine::GLNormalWarpFilter> m_pWarpFilter;
  std::shared_ptr<GLBrightEyeProcessV2Filter> m_pBrightEyeFilter;
  ServiceEngine::GLFrameBufferObject* m_pEyeMaskFbo = nullptr;    // within one Render only
  ServiceEngine::GLFrameBufferObject* m_pPupilMaskFbo = nullptr;  // within one Render only
  int32_t m_nRoiSize = 200;  // side of the mask buffers, pixels
  std::shared_ptr<ServiceEngine::GLTexture> m_pGlobalCurveTexture;
  std::shared_ptr<ServiceEngine::GLTexture> m_pPupilCurveTexture;
  uint8_t m_aGlobalCurve[256] = {};
  uint8_t m_aPupilCurve[256] = {};
  std::string m_strPupilMaterialPath;
  std::shared_ptr<ServiceEngine::GLTexture> m_pPupilMaterialTexture;
  float m_fBrightness = 0.0f;  // -1 .. 1
  float m_fContrast = 0.0f;    // -1 .. 1
  bool m_bEnablePupil = false;
  float m_fPupilBrightness = 0.0f;
  float m_fPupilContrast = 0.0f;
  float m_fSharpFactor = 0.0f;
  bool m_bSharpFixedFactor = false;  // the sharpening strength does not follow the eye's
  float m_fSharpRadius = 1.5f;       // pixels between the blur's taps
  float m_fSharpThreshold = 0.0f;    // 0 .. 1
  float m_fSharpCount = 2.0f;        // the high-pass gain
  bool m_bEnableFaceParsing = false;
  int32_t m_nChannelType = 1;
  int32_t m_nFaceParsingMaskType = 0;  // 0 frame-wide parsing texture, 1 each face's own
  bool m_bSaveOrgData = false;
  // The pupil mesh of this frame (shared by the faces) and the current face's pupils.
  ServiceEngine::GLVertexBufferObject* m_pPupilTexCoordBuffer = nullptr;
  ServiceEngine::GLElementBuffer* m_pPupilIndexBuffer = nullptr;
  ServiceEngine::GLVertexBufferObject* m_pLeftPupilVertexBuffer = nullptr;
  ServiceEngine::GLVertexBufferObject* m_pRightPupilVertexBuffer = nullptr;

 private:
  void RecycleSharedBuffer();
  // Warps one eye's masks and draws its box with strength s.
  void RenderEye(ServiceEngine::GLDoubleBuffer& frame, const LVCore::Rect_<float>& box,
                 bool left, float s);
};

}  // namespace EffectEngine
