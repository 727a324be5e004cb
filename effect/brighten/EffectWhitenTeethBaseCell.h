#pragma once
// What the two teeth-whitening cells ("WhitenTeeth" of type "Hsl" or "Lut") share: the teeth
// material (a mask painted on the face template) warped face by face into a square ROI frame
// buffer over the mouth, the extra mask options handed to the whitening filter, the face data
// those options need, the per-face mask factor, the keys, the dump and the shared controls.
// The derived cells add their colour step and draw each face through RenderTeeth.
//
// Keys: "Paths" (entry 0 the teeth material, each joined to the effect's folder), "RoiRect",
// "ModelVersion", "RoiSize", "EnableGrayFuse", "SoftLightAlpha", "MaskType" (0 none, 1 the
// network mouth mask, 2 the face-parsing inner mouth), "FaceParsingMaskType" (0 one mask of
// the frame, 1 each face's own), and the base's. "ForceDisableFBOFetch" is true unless read.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class Face2DInfo;
class GLElementBuffer;
class GLFrameBufferObject;
class GLNormalWarpFilter;
class GLVertexBufferObject;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLWhitenTeethProcessBaseFilter;
class WholeFaceMaterialInfo;

class EffectWhitenTeethBaseCell : public EffectBaseCell {
 public:
  // The mouth rectangle of a face in frame pixels.
  struct MouthRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
  };

  EffectWhitenTeethBaseCell();
  ~EffectWhitenTeethBaseCell() override;

  // A fresh material record, then the keys above; a wrong JSON type raises the reader's type
  // error. Declares no face data and builds no controls: the derived reads do.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // "EffectName", "Type", the material, the options, the cell's own options, the base's keys.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // "Effect:<name>(<type>) isInit: <flag>." and the degree, at the most verbose level only.
  void Dump() override;
  // The nine shared controls, then the base's.
  void GenerateParamControls() override;
  // 0, 2, 1, and the kind of the mask options (5, 6, 12 or 14).
  void DeclareRequireData() override;
  // Drops the initialised flag and runs Initialize again.
  bool ReInitialize() override;

  // The warp filter; false when it cannot initialise.
  virtual bool CreateFilters();
  // "Paths" with the material's file name, "RoiRect", "ModelVersion"; with `outputDirectory`
  // not empty also the material file (or the texture's pixels) into it.
  virtual void WriteMaterial(LVCore::lv_json& json, const std::string& outputDirectory);
  // Nothing here.
  virtual void WriteCellOptions(LVCore::lv_json& json);
  // Whether the filters, the degree and the material (and what the derived cell adds) are
  // there to draw with.
  virtual bool IsReady() const;

  // A pooled "RoiSize" square RGBA frame buffer; false (nothing held) when missing or invalid.
  bool AllocRoiBuffer();
  // Gives the ROI frame buffer back; nothing when none is held.
  void ReleaseRoiBuffer();
  // The bounding box of the face's 16 mouth points, widened by half a pixel and truncated
  // toward zero; not clamped to the frame. Zeros without the face's dense points or with a
  // point that is not finite.
  MouthRect GetMouthRoiRect(ServiceEngine::Face2DInfo* face) const;
  // The material warped over `rect` into the ROI frame buffer (not cleared here). Nothing for
  // a rectangle without area or without a held buffer.
  void WarpMaterialMask(ServiceEngine::Face2DInfo* face, const MouthRect& rect);
  // 1 for the face-parsing mask, and for the mouth mask when the face brought one; else the
  // smoothed visibility of the mouth (part 10).
  float GetMaskFactor(ServiceEngine::Face2DInfo* face) const;

  std::string m_strType;
  std::shared_ptr<ServiceEngine::GLNormalWarpFilter> m_pWarpFilter;
  std::vector<std::string> m_vecPaths;
  std::shared_ptr<WholeFaceMaterialInfo> m_pMaterialInfo;
  int32_t m_nRoiSize = 400;
  bool m_bEnableGrayFuse = false;
  float m_fSoftLightAlpha = 0.0f;
  int32_t m_nFaceParsingMaskType = 0;
  int32_t m_nMaskType = 0;
  ServiceEngine::GLFrameBufferObject* m_pRoiFrameBuffer = nullptr;              // pooled
  ServiceEngine::GLVertexBufferObject* m_pMaterialVertexBuffer = nullptr;       // this frame only
  ServiceEngine::GLElementBuffer* m_pMaterialElementBuffer = nullptr;           // this frame only

 protected:
  // The texts a derived cell logs when a mask is missing; the mask is replaced and the face
  // still drawn.
  struct MaskMessages {
    const char* frameMouthMask;    // the frame's network mouth mask
    const char* frameParsingMask;  // the frame's face-parsing mask
    const char* faceMouthMask;     // a face's own mouth mask
    const char* faceParsingMask;   // a face's own face-parsing mask
  };
  enum class FilterSetup { kReady, kFailed, kNotInitialised };

  // Gives `filter` the context, the fetch switch and the mask options, initialises it and sets
  // the extra mask factors. kNotInitialised for a "MaskType" outside 0 to 2.
  FilterSetup SetUpWhitenFilter(GLWhitenTeethProcessBaseFilter& filter) const;
  // A derived cell's CreateFilters: the shared filters, then a new `Filter` in `slot` set up
  // as above. A "MaskType" outside 0 to 2 still counts as created; a failed set-up empties
  // `slot` again.
  template <typename Filter>
  bool CreateWhitenFilter(std::shared_ptr<Filter>& slot) {
    if (!EffectWhitenTeethBaseCell::CreateFilters()) return false;
    slot = std::make_shared<Filter>();
    if (SetUpWhitenFilter(*slot) != FilterSetup::kFailed) return true;
    slot.reset();
    return false;
  }
  // One frame: the mask textures, the ROI buffer, then each open-mouthed face with a strength
  // of 0.01 or more warped and drawn over its mouth into the front buffer. `prepare` runs
  // after the shared bindings and before the faces. Every buffer goes back at the end.
  void RenderTeeth(ServiceEngine::GLDoubleBuffer* doubleBuffer,
                   GLWhitenTeethProcessBaseFilter& filter, const MaskMessages& messages,
                   const std::function<void()>& prepare);
  // Writes "RoiRect" and "ModelVersion" and the material file into `outputDirectory`.
  void WriteMaterialFile(LVCore::lv_json& json, const std::string& outputDirectory) const;
  // Counts the face data again after a mask option changed, then rebuilds the filters.
  void RefreshMaskOptions();
};

}  // namespace EffectEngine
