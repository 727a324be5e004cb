#pragma once
// Eye brightening ("BrightEye"). Per face strong enough and per eye not covered, the eye
// material is warped over the eye mesh into a square mask buffer, and the first bright-eye
// filter redraws the eye's box of the frame, weighted by that mask (and, when enabled, by the
// face-parsing mask).
//
// Keys: "Paths", "RoiRects", "ModelVersion", "EnableEyeGrid" (the eye materials), "RoiSize",
// "SampleInterval", "FaceParsingOpt" ("Enable", "ChannelType", "FaceParsingMaskType"), and the
// base's. The mask buffer is taken from the shared pool for one Render and goes back before
// it returns.

#include <cstdint>
#include <memory>
#include <string>

#include "core/Json.h"
#include "core/Rect.h"
#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class Face2DInfo;
class GLFrameBufferObject;
class GLNormalWarpFilter;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class EyeMaterialInfo;
class GLBrightEyeProcessFilter;

class EffectBrightEyeCell : public EffectBaseCell {
 public:
  EffectBrightEyeCell();
  ~EffectBrightEyeCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // The keys and, with `outputDirectory` not empty, the two eye materials into it.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  bool Initialize() override;
  bool ReInitialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The thirteen controls, then the base's.
  void GenerateParamControls() override;
  // 0, 1, 2; 9 (frame-wide) or 11 (per face) with face parsing; 15 with the eye grid.
  void DeclareRequireData() override;

  // Makes both filters; true when the bright-eye filter exists.
  bool CreateFilters();
  // A bright-eye filter of the cell's settings (`withFetchAndRoi`: also the fetch switch and
  // the per-face parsing flag), initialised; null when it cannot initialise.
  std::shared_ptr<GLBrightEyeProcessFilter> MakeBrightEyeFilter(bool withFetchAndRoi) const;
  // Whether the frame's face data allow drawing.
  bool CheckData();

  int32_t m_nFaceParsingMaskType = 0;  // 0 frame-wide parsing texture, 1 each face's own
  std::shared_ptr<ServiceEngine::GLNormalWarpFilter> m_pWarpFilter;
  std::shared_ptr<GLBrightEyeProcessFilter> m_pBrightEyeFilter;
  ServiceEngine::GLFrameBufferObject* m_pSharedFbo = nullptr;  // within one Render only
  int32_t m_nRoiSize = 200;  // side of the mask buffer, pixels
  std::shared_ptr<EyeMaterialInfo> m_pEyeMaterialInfo;
  bool m_bEnableFaceParsing = false;
  int32_t m_nChannelType = 1;     // the face-parsing channel the filter reads
  float m_fSampleInterval = 1.5f;  // pixels between the filter's taps
  bool m_bSaveOrgData = false;     // Write copies the source materials and their org ROIs

 private:
  void RecycleSharedFbo();
  // Warps one eye's material into the mask buffer and draws its box with strength s.
  void RenderEye(ServiceEngine::GLDoubleBuffer& frame, const LVCore::Rect_<float>& box,
                 bool left, float s);
};

}  // namespace EffectEngine
