/*
 * Brightens and sharpens both eyes of the faces in a frame, with optional separate treatment of
 * the pupils. Read fills the settings, Initialize turns them into filters, tone curve textures and
 * the pupil material, and Render returns early until that has succeeded. Render borrows two square
 * mask buffers, binds what the whole frame shares, then hands every accepted face to DrawFaceEyes,
 * which calls back into RenderEye. There the eye and pupil materials are warped into the masks
 * before the eye's box is drawn. The tuning controls change the same fields live, so their
 * handlers also update or remake whatever was built from them.
 */
#include "effect/brighten/EffectBrightEyeV2Cell.h"

#include <GLES3/gl32.h>

#include <array>
#include <cmath>
#include <utility>

#include "config/log/Log.h"
#include "effect/brighten/EffectBrightEyeCellSupport.h"
#include "effect/brighten/EyeMaterialInfo.h"
#include "effect/brighten/GLBrightEyeProcessV2Filter.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "service/face/EyePupilMeshInfo.h"
#include "service/face/Face2DInfo.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

// A setting stored as a fraction, read as the JSON number over `scale`.
void ReadScaled(const LVCore::lv_json& json, const char* key, float scale, float& value) {
  // The value is replaced only when ReadJsonFloat reports success, so a missing key keeps what the
  // field held. A stored 35 over a scale of 100 becomes 0.35.
  float raw = 0.0f;
  if (ReadJsonFloat(json, key, raw)) value = raw / scale;
}

// value x scale rounded to the nearest integer, halves away from zero.
float Scaled(float value, float scale) { return std::round(value * scale); }

}  // namespace

EffectBrightEyeV2Cell::EffectBrightEyeV2Cell() = default;

// The mask buffers are given back through the resource service of the service context, so that
// context must still be reachable when the cell is destroyed.
EffectBrightEyeV2Cell::~EffectBrightEyeV2Cell() {
  m_pWarpFilter.reset();
  m_pBrightEyeFilter.reset();
  m_pGlobalCurveTexture.reset();
  m_pPupilCurveTexture.reset();
  m_pPupilMaterialTexture.reset();
  m_pEyeMaterialInfo.reset();
  RecycleSharedBuffer();
  m_bIsInit = false;
}

void EffectBrightEyeV2Cell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  // A new object for every Read, so eye material left from an earlier configuration cannot mix
  // with the new keys.
  m_pEyeMaterialInfo = std::make_shared<EyeMaterialInfo>();
  m_pEyeMaterialInfo->SetServiceContext(m_pServiceContextRef);
  ReadEyeMaterialKeys(*m_pEyeMaterialInfo, json, directory, &m_strPupilMaterialPath);
  ReadScaled(json, "Brightness", 100.0f, m_fBrightness);
  ReadScaled(json, "Contrast", 100.0f, m_fContrast);
  // Without a "PupilOpt" object the pupil fields stay as they were; the same holds for "SharpOpt"
  // below.
  if (const LVCore::lv_json* pupil = LVCore::JsonFind(json, "PupilOpt")) {
    ReadJsonBool(*pupil, "Enable", m_bEnablePupil);
    ReadScaled(*pupil, "Brightness", 100.0f, m_fPupilBrightness);
    ReadScaled(*pupil, "Contrast", 100.0f, m_fPupilContrast);
  }
  if (const LVCore::lv_json* sharp = LVCore::JsonFind(json, "SharpOpt")) {
    ReadJsonFloat(*sharp, "Factor", m_fSharpFactor);
    ReadJsonBool(*sharp, "IsFixedFactor", m_bSharpFixedFactor);
    ReadJsonFloat(*sharp, "Radius", m_fSharpRadius);
    // The threshold is stored on a 0 to 255 scale and kept as a fraction: 51 becomes 0.2. Factor
    // and Radius are taken unscaled, Count is divided by 100.
    ReadScaled(*sharp, "Threshold", 255.0f, m_fSharpThreshold);
    ReadScaled(*sharp, "Count", 100.0f, m_fSharpCount);
  }
  ReadJsonInt(json, "RoiSize", m_nRoiSize);
  ReadFaceParsingOptKeys(json, m_bEnableFaceParsing, m_nChannelType, m_nFaceParsingMaskType);
  FinishCellRead(*this);
}

void EffectBrightEyeV2Cell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  // A disabled cell leaves the JSON untouched, without even its effect name.
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  if (m_pEyeMaterialInfo != nullptr) {
    WriteEyeMaterialKeys(*m_pEyeMaterialInfo, m_bSaveOrgData, &m_strPupilMaterialPath, json,
                         outputDirectory);
  }
  // Inverse of the scaling in Read: 0.35 is written as 35. Rounding comes before the integer casts
  // further down, because a product just below a whole number would otherwise lose one.
  json["Brightness"] = Scaled(m_fBrightness, 100.0f);
  json["Contrast"] = Scaled(m_fContrast, 100.0f);
  LVCore::lv_json pupil = LVCore::lv_json::object();
  pupil["Enable"] = m_bEnablePupil;
  // With the pupil off just the switch is written, so a later Read finds no pupil brightness or
  // contrast and leaves those fields alone.
  if (m_bEnablePupil) {
    pupil["Brightness"] = static_cast<int32_t>(Scaled(m_fPupilBrightness, 100.0f));
    pupil["Contrast"] = static_cast<int32_t>(Scaled(m_fPupilContrast, 100.0f));
  }
  json["PupilOpt"] = std::move(pupil);
  LVCore::lv_json sharp = LVCore::lv_json::object();
  sharp["Factor"] = m_fSharpFactor;
  sharp["IsFixedFactor"] = m_bSharpFixedFactor;
  sharp["Radius"] = m_fSharpRadius;
  sharp["Threshold"] = static_cast<int32_t>(Scaled(m_fSharpThreshold, 255.0f));
  sharp["Count"] = static_cast<int32_t>(Scaled(m_fSharpCount, 100.0f));
  json["SharpOpt"] = std::move(sharp);
  json["RoiSize"] = m_nRoiSize;
  WriteFaceParsingOptKeys(m_bEnableFaceParsing, m_nChannelType, m_nFaceParsingMaskType, json);
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectBrightEyeV2Cell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  // The material is handed over as a plain pointer because it is null until Read has created it.
  DeclareBrightEyeRequireData(*this, m_bEnableFaceParsing, m_nFaceParsingMaskType,
                              m_pEyeMaterialInfo.get());
}

// Builds a filter from the current fields and returns null when its Initialize fails. The settings
// up to Initialize are fixed for that filter, so changing one of them means making a new filter;
// the sharpening values after it are plain fields that the sliders also write on a live filter.
std::shared_ptr<GLBrightEyeProcessV2Filter> EffectBrightEyeV2Cell::MakeBrightEyeFilter(
    bool full) const {
  auto filter = std::make_shared<GLBrightEyeProcessV2Filter>();
  ConfigureBrightEyeFilter(*filter, *this, full, m_bEnableFaceParsing, m_nChannelType,
                           m_nFaceParsingMaskType);
  filter->m_bUsePupil = m_bEnablePupil;
  if (!filter->Initialize()) return nullptr;
  filter->m_fSharpnessThreshold = m_fSharpThreshold;
  // The names cross here: the filter's sharpness factor is the cell's sharp count, while the
  // cell's sharp factor reaches the filter as m_fSharpnessAlpha in RenderEye.
  filter->m_fSharpnessFactor = m_fSharpCount;
  filter->m_fHorizontalInterval = m_fSharpRadius;
  filter->m_fVerticalInterval = m_fSharpRadius;
  return filter;
}

// The result speaks for the bright-eye filter alone. A null warp filter is caught by the final
// test in Initialize and by the null checks in Render.
bool EffectBrightEyeV2Cell::CreateFilters() {
  m_pWarpFilter = MakeInitializedFilter<ServiceEngine::GLNormalWarpFilter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch,
      [](ServiceEngine::GLNormalWarpFilter& f) { f.m_bWarpToRoi = true; });
  m_pBrightEyeFilter = MakeBrightEyeFilter(true);
  return m_pBrightEyeFilter != nullptr;
}

// The curve array is rebuilt even when there is no texture yet, so a setting may change before
// Initialize, which creates the texture and fills it.
void EffectBrightEyeV2Cell::FillToneCurve(float brightness, float contrast, uint8_t curve[256],
                                          ServiceEngine::GLTexture* texture) {
  BuildToneCurve(brightness, contrast, curve);
  // One luminance byte per texel: texel i holds the output tone for input tone i, which is why the
  // width must equal the 256 entries of the curve.
  if (texture != nullptr) texture->ReloadTexture(256, 1, curve, GL_LUMINANCE);
}

void EffectBrightEyeV2Cell::UpdateGlobalCurve() {
  FillToneCurve(m_fBrightness, m_fContrast, m_aGlobalCurve, m_pGlobalCurveTexture.get());
}

void EffectBrightEyeV2Cell::UpdatePupilCurve() {
  FillToneCurve(m_fPupilBrightness, m_fPupilContrast, m_aPupilCurve, m_pPupilCurveTexture.get());
}

// Each failing step returns with m_bIsInit still false, so a later call runs the whole sequence
// again and replaces what was already made.
bool EffectBrightEyeV2Cell::Initialize() {
  if (m_bIsInit) return true;
  if (!CreateFilters()) return false;
  // The outcome is not tested here but through the material's own m_bIsInit in the final
  // condition.
  if (m_pEyeMaterialInfo != nullptr) m_pEyeMaterialInfo->Initialize();
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  if (resources == nullptr) return false;
  // Loaded whenever a path is known, even with the pupil switched off; a null texture matters
  // below only when the pupil is on.
  if (!m_strPupilMaterialPath.empty()) {
    m_pPupilMaterialTexture = resources->GenMaterialTextureAsSharedPtr(m_strPupilMaterialPath, false);
  }
  m_pGlobalCurveTexture =
      resources->GenIsolateTextureAsSharedPtr(256, 1, static_cast<void*>(nullptr), GL_LUMINANCE);
  m_pPupilCurveTexture =
      resources->GenIsolateTextureAsSharedPtr(256, 1, static_cast<void*>(nullptr), GL_LUMINANCE);
  // Must follow the creation of the textures, which start without data.
  UpdateGlobalCurve();
  if (m_bEnablePupil) {
    UpdatePupilCurve();
    if (m_pPupilMaterialTexture == nullptr || m_pPupilCurveTexture == nullptr) return false;
  }
  // These are the objects Render relies on for every face, pupil or not; m_pDegreeParam is among
  // them because Render calls it without a null check.
  m_bIsInit = m_pDegreeParam != nullptr && m_pBrightEyeFilter != nullptr &&
              m_pWarpFilter != nullptr && m_pEyeMaterialInfo != nullptr &&
              m_pEyeMaterialInfo->m_bIsInit && m_pGlobalCurveTexture != nullptr;
  return m_bIsInit;
}

bool EffectBrightEyeV2Cell::ReInitialize() {
  // Cleared first, since Initialize returns at once while the flag is set.
  m_bIsInit = false;
  return Initialize();
}

// Dereferences the service context and the eye material, so Render tests the material for null
// before calling it.
bool EffectBrightEyeV2Cell::CheckData() {
  ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  if (!CheckBrightEyeFaceData(faces, *m_pEyeMaterialInfo, m_bEnableFaceParsing,
                              m_nFaceParsingMaskType, "EffectBrightEyeV2Cell")) {
    return false;
  }
  // The pupil mesh is demanded only when the pupil is processed, so its absence does not stop the
  // plain eye effect.
  if (m_bEnablePupil && !faces->CheckEyePupilMeshBuf()) {
    LV_LOGE(LV_TAG_SERVICE, "EffectBrightEyeV2Cell::%s::Eye pupil mesh info is invalid.",
            "CheckData");
    return false;
  }
  return true;
}

bool EffectBrightEyeV2Cell::AllocSharedBuffer() {
  // Gives back buffers still held before the two pointers are filled again, so a repeated call
  // cannot lose them.
  RecycleSharedBuffer();
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  if (resources == nullptr || m_nRoiSize < 1) return false;
  // Both masks have the same side, taken from m_nRoiSize at each call, so a new size takes effect
  // at the next Render. If filling fails, whatever was obtained is given back and no half-filled
  // pair remains.
  if (!FillSharedFbos(*resources, {&m_pEyeMaskFbo, &m_pPupilMaskFbo}, m_nRoiSize, m_nRoiSize)) {
    RecycleSharedBuffer();
    return false;
  }
  return true;
}

void EffectBrightEyeV2Cell::RecycleSharedBuffer() {
  RecycleFbos(ResourceServiceOf(m_pServiceContextRef), {&m_pEyeMaskFbo, &m_pPupilMaskFbo});
}

// Runs in three stages: checks and buffers, bindings shared by the whole frame, then the loop over
// the faces. From the allocation on, the function must reach its end so that the bindings are
// cleared and the buffers returned; inside the loop a face is therefore skipped with continue, not
// return.
void EffectBrightEyeV2Cell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree()) return;
  // m_bIsInit does not cover this on its own: the face-parsing handlers set it from the bright-eye
  // filter alone, although CreateFilters remakes the warp filter too.
  if (m_pEyeMaterialInfo == nullptr || m_pWarpFilter == nullptr || m_pBrightEyeFilter == nullptr) {
    return;
  }
  if (doubleBuffer->m_nWidth < 1 || doubleBuffer->m_nHeight < 1 || !CheckData()) return;
  if (!AllocSharedBuffer()) {
    LV_LOGE(LV_TAG_SERVICE, "EffectBrightEyeV2Cell::%s::AllocSharedBuffer return false.",
            "Render");
    return;
  }

  ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  GLBrightEyeProcessV2Filter& filter = *m_pBrightEyeFilter;
  // Mask slot 2 belongs to face parsing. The frame-wide texture is bound once here; with a mask of
  // each face's own, DrawFaceEyes binds the same slot face by face.
  if (m_bEnableFaceParsing && m_nFaceParsingMaskType == 0) {
    filter.BindMask(FrameFaceParsingTexture(*faces), 2);
  }
  filter.BindMaterial(m_pGlobalCurveTexture.get(), 0);
  // Bound before anything is drawn into it: the texture stays the same for the frame while
  // RenderEye refills it for every eye. The pupil mask in slot 1 works the same way.
  filter.BindMask(m_pEyeMaskFbo->GetTexture(), 0);
  m_pPupilTexCoordBuffer = nullptr;
  m_pPupilIndexBuffer = nullptr;
  if (m_bEnablePupil) {
    filter.BindMask(m_pPupilMaskFbo->GetTexture(), 1);
    filter.BindMaterial(m_pPupilCurveTexture.get(), 1);
    // Texture coordinates and indices of the pupil mesh are common to the faces; the vertex
    // positions differ and are fetched per face and eye in the loop.
    if (const ServiceEngine::EyePupilMeshBufferInfo* pupil =
            faces->m_pEyePupilMeshBufferInfo.get()) {
      m_pPupilTexCoordBuffer = pupil->GetTexCoordBuffer();
      m_pPupilIndexBuffer = pupil->GetIndexBuffer();
    }
  }

  const int width = doubleBuffer->m_nWidth;
  const int height = doubleBuffer->m_nHeight;
  for (int i = 0; i < faces->m_nFaceCount; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    const float degree = m_pDegreeParam->GetFaceDegree(face);
    // Written as a negated comparison so that a NaN degree is skipped as well. A degree of 0.005
    // is skipped, 0.5 is drawn.
    if (!(degree >= kBrightEyeMinDegree)) continue;
    if (!m_pEyeMaterialInfo->UpdateEyeInfoObj(face)) continue;
    if (m_bEnablePupil) {
      // Both calls run before either result is tested; joined in one condition, a failure of the
      // first would leave the second eye without its update.
      const bool left = face->UpdateEyePupilInfoObj(true);
      const bool right = face->UpdateEyePupilInfoObj(false);
      if (!right || !left) continue;
    }
    // The material info serves one face at a time, and RenderEye takes the eye position buffers
    // from it, so this has to come before DrawFaceEyes.
    if (!m_pEyeMaterialInfo->SetFaceVertexBuffer(face)) continue;
    m_pLeftPupilVertexBuffer = nullptr;
    m_pRightPupilVertexBuffer = nullptr;
    if (m_bEnablePupil) {
      const ServiceEngine::EyePupilPointInfo* left = face->GetEyePupilPointInfo(true);
      const ServiceEngine::EyePupilPointInfo* right = face->GetEyePupilPointInfo(false);
      // One invalid pupil drops the whole face, so neither of its eyes is drawn.
      if (left == nullptr || right == nullptr || !left->m_bValid || !right->m_bValid) continue;
      m_pLeftPupilVertexBuffer = left->GetPositionBuffer();
      m_pRightPupilVertexBuffer = right->GetPositionBuffer();
      if (m_pLeftPupilVertexBuffer == nullptr || m_pRightPupilVertexBuffer == nullptr) continue;
    }
    // The box and strength of each eye come back through the callback; the pupil buffers set above
    // travel to RenderEye as members, not as arguments.
    DrawFaceEyes(*m_pServiceContextRef, *faces, *face, *m_pEyeMaterialInfo, filter,
                 m_bEnableFaceParsing, m_nFaceParsingMaskType, 2, "EffectBrightEyeV2Cell", width,
                 height, degree,
                 [this, doubleBuffer](const LVCore::Rect_<float>& box, bool left, float s) {
                   RenderEye(*doubleBuffer, box, left, s);
                 });
  }

  // The filter outlives the frame, so its slots are emptied before the mask buffers go back to the
  // resource service and may be handed to someone else. The mesh pointers are dropped for the same
  // reason: they were taken for this frame.
  filter.BindSource(nullptr, 0);
  for (int slot = 0; slot < 3; ++slot) filter.BindMask(nullptr, slot);
  filter.BindMaterial(nullptr, 0);
  filter.BindMaterial(nullptr, 1);
  m_pPupilTexCoordBuffer = nullptr;
  m_pPupilIndexBuffer = nullptr;
  m_pLeftPupilVertexBuffer = nullptr;
  m_pRightPupilVertexBuffer = nullptr;
  RecycleSharedBuffer();
}

void EffectBrightEyeV2Cell::RenderEye(ServiceEngine::GLDoubleBuffer& frame,
                                      const LVCore::Rect_<float>& box, bool left, float s) {
  // A box without area would hand an infinite scale to the warp.
  if (!IsDrawableEyeBox(box)) return;
  EyeMaterialInfo& eyes = *m_pEyeMaterialInfo;
  // The target is cleared first and consumed by DrawEyeBox below, so a single buffer can serve the
  // left and right eyes of face after face.
  WarpEyeMaskToRoi(*m_pWarpFilter,
                   (left ? eyes.m_pLeftMaterialTexture : eyes.m_pRightMaterialTexture).get(),
                   left ? eyes.m_pLeftFaceVertexBuffer : eyes.m_pRightFaceVertexBuffer,
                   left ? eyes.m_pLeftMaterialVertexBuffer : eyes.m_pRightMaterialVertexBuffer,
                   left ? eyes.m_pLeftElementBuffer : eyes.m_pRightElementBuffer, box, m_nRoiSize,
                   m_pEyeMaskFbo);
  if (m_bEnablePupil) {
    // Uses the same box and side as the eye mask, so a given point of both masks falls on the same
    // place in the frame.
    WarpEyeMaskToRoi(*m_pWarpFilter, m_pPupilMaterialTexture.get(),
                     left ? m_pLeftPupilVertexBuffer : m_pRightPupilVertexBuffer,
                     m_pPupilTexCoordBuffer, m_pPupilIndexBuffer, box, m_nRoiSize,
                     m_pPupilMaskFbo);
  }
  m_pBrightEyeFilter->m_fEyeBrightAlpha = s;
  // Sharpening follows the eye's strength unless it is fixed. With a factor of 0.8 and s of 0.5
  // the alpha is 0.4, or 0.8 when fixed.
  m_pBrightEyeFilter->m_fSharpnessAlpha = m_bSharpFixedFactor ? m_fSharpFactor : s * m_fSharpFactor;
  // Comes last because it reads the masks and alphas prepared above.
  DrawEyeBox(*m_pBrightEyeFilter, frame, box);
}

void EffectBrightEyeV2Cell::GenerateParamControls() {
  std::shared_ptr<EyeMaterialInfo> eyes = m_pEyeMaterialInfo;
  // Before a Read there is no material to tune, so only the base controls are made.
  if (eyes == nullptr) {
    EffectBaseCell::GenerateParamControls();
    return;
  }
  ParamComboBoxControl* material =
      AddBrightEyeCombo(*this, "素材选项", "MaterialIndex",
                        {{0, "00-左眼"}, {1, "01-右眼"}, {2, "02-眼瞳"}}, 0, nullptr);
  const std::array<ParamControlBase*, 4> sides = AddEyeMaterialControls(*this, eyes);
  ParamControlBase* pupilPath = AddBrightEyePath(
      *this, "眼瞳素材", m_strPupilMaterialPath, [this](const std::string& path) {
        // An empty path is ignored and the present pupil material stays.
        if (path.empty()) return;
        m_strPupilMaterialPath = path;
        ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
        m_pPupilMaterialTexture =
            resources == nullptr ? nullptr : resources->GenMaterialTextureAsSharedPtr(path, false);
        // A failed load leaves the texture null, and clearing the flag makes Render return before
        // it could be used.
        m_bIsInit = m_pPupilMaterialTexture != nullptr;
      });
  // Hidden to match the material choice, which starts at 0, the left eye.
  pupilPath->SetVisible(false);
  const std::array<ParamControlBase*, 5> materials = {sides[0], sides[1], sides[2], sides[3],
                                                      pupilPath};
  material->SetDispatchFunction([material, materials]() {
    const int32_t value = material->GetCurrentValue();
    // Choice that shows each control, in the order of the materials array: left path and ROI for
    // 0, right path and ROI for 1, the pupil path for 2. Reordering one array requires reordering
    // the other.
    const int32_t group[5] = {0, 0, 1, 1, 2};
    for (int i = 0; i < 5; ++i) materials[i]->SetVisible(group[i] == value);
  });

  AddEyeModelControls(*this, eyes, "EnableEyeGrid", m_bSaveOrgData);
  AddBrightEyeSlider(*this, "全局亮度", "Brightness", -1.0f, 1.0f, m_fBrightness,
                     [this](float value) {
                       m_fBrightness = value;
                       // Reloading the curve texture is enough; the filter reads the new tones
                       // without being remade.
                       UpdateGlobalCurve();
                     });
  AddBrightEyeSlider(*this, "全局对比度", "Contrast", -1.0f, 1.0f, m_fContrast,
                     [this](float value) {
                       m_fContrast = value;
                       UpdateGlobalCurve();
                     });
  AddBrightEyeSlider(*this, "Roi尺寸", "RoiSize", 2.0f, 5.0f,
                     static_cast<float>(m_nRoiSize) / 100.0f, [this](float value) {
                       // The slider counts in hundreds of pixels, so 2.0 to 5.0 means a side of
                       // 200 to 500. Adding 0.5 before the cast rounds: 3.2 gives 320.5 and then
                       // 320, even if the product lands slightly under 320.
                       m_nRoiSize = static_cast<int32_t>(value * 100.0f + 0.5f);
                     });

  ParamComboBoxControl* part = AddBrightEyeCombo(
      *this, "参数模块选项", "ParamPartOption",
      {{0, "00-眼瞳参数"}, {1, "01-锐化参数"}, {2, "02-FaceParsing"}}, 0, nullptr);
  ParamBoolControl* pupil =
      AddBrightEyeBool(*this, "处理眼瞳区域", "EnableProcEyePupil", m_bEnablePupil, nullptr);
  ParamSliderControl* pupilBrightness =
      AddBrightEyeSlider(*this, "眼瞳亮度", "Brightness", -1.0f, 1.0f, m_fPupilBrightness,
                         [this](float value) {
                           m_fPupilBrightness = value;
                           UpdatePupilCurve();
                         });
  ParamSliderControl* pupilContrast =
      AddBrightEyeSlider(*this, "眼瞳对比度", "Contrast", -1.0f, 1.0f, m_fPupilContrast,
                         [this](float value) {
                           m_fPupilContrast = value;
                           UpdatePupilCurve();
                         });
  pupil->SetDispatchFunction([this, pupil, pupilBrightness, pupilContrast]() {
    // Stored first, because MakeBrightEyeFilter copies the member into the filter. The pupil
    // setting is fixed before the filter's Initialize, hence the new filter instead of a changed
    // field.
    m_bEnablePupil = pupil->GetValue();
    ReRegisterRequireData(*this);
    pupilBrightness->SetVisible(m_bEnablePupil);
    pupilContrast->SetVisible(m_bEnablePupil);
    m_pBrightEyeFilter = MakeBrightEyeFilter(false);
    m_bIsInit = m_pBrightEyeFilter != nullptr;
  });

  // The factor and the fixed switch are read by RenderEye for every eye, so storing them suffices.
  // Radius, threshold and count are copied into the filter when it is made and must also be
  // written to the live one.
  ParamControlBase* sharp[5] = {
      AddBrightEyeSlider(*this, "锐化系数", "SharpDegreeFactor", 0.0f, 1.0f, m_fSharpFactor,
                         [this](float value) { m_fSharpFactor = value; }),
      AddBrightEyeBool(*this, "固定锐化系数", "FixedSharpDegreeFactor", m_bSharpFixedFactor,
                       [this](bool value) { m_bSharpFixedFactor = value; }),
      AddBrightEyeSlider(*this, "锐化半径", "SharpnessRadius", 0.0f, 1.0f, m_fSharpRadius / 100.0f,
                         [this](float value) {
                           // The slider shows hundredths of the radius: 0.05 stands for 5, used
                           // for both the horizontal and the vertical interval.
                           m_fSharpRadius = value * 100.0f;
                           if (m_pBrightEyeFilter == nullptr) return;
                           m_pBrightEyeFilter->m_fHorizontalInterval = m_fSharpRadius;
                           m_pBrightEyeFilter->m_fVerticalInterval = m_fSharpRadius;
                         }),
      AddBrightEyeSlider(*this, "锐化阈值", "SharpnessThreshold", 0.0f, 2.55f,
                         m_fSharpThreshold * 2.55f,
                         [this](float value) {
                           // Slider 0.51 gives 51 / 255 = 0.2, and the starting position turns
                           // that back: 0.2 x 2.55 = 0.51. The slider is thus the stored JSON
                           // number over 100.
                           m_fSharpThreshold = value * 100.0f / 255.0f;
                           if (m_pBrightEyeFilter != nullptr) {
                             m_pBrightEyeFilter->m_fSharpnessThreshold = m_fSharpThreshold;
                           }
                         }),
      AddBrightEyeSlider(*this, "锐化数量", "SharpnessCount", 0.0f, 10.0f, m_fSharpCount,
                         [this](float value) {
                           m_fSharpCount = value;
                           if (m_pBrightEyeFilter != nullptr) {
                             m_pBrightEyeFilter->m_fSharpnessFactor = value;
                           }
                         })};
  // The parameter choice starts at 0, the pupil group, so the sharpening controls begin hidden, as
  // do the face-parsing ones below.
  for (ParamControlBase* control : sharp) control->SetVisible(false);

  // The mask type is passed by reference and handled inside the helper, which remakes the filters
  // through the callback. The switch and the channel are passed by value and get their handlers
  // here.
  const FaceParsingControls faceParsing =
      AddFaceParsingControls(*this, m_bEnableFaceParsing, m_nChannelType,
                             m_nFaceParsingMaskType, [this]() { return CreateFilters(); });
  ParamCheckControl* parsing = faceParsing.enable;
  ParamComboBoxControl* channel = faceParsing.channel;
  ParamComboBoxControl* maskType = faceParsing.maskType;
  parsing->SetVisible(false);
  channel->SetVisible(false);
  maskType->SetVisible(false);
  parsing->SetDispatchFunction([this, parsing, channel, maskType]() {
    // Has to be set before the two steps that depend on it: the renewed data declaration and the
    // filters made by CreateFilters.
    m_bEnableFaceParsing = parsing->GetValue();
    ReRegisterRequireData(*this);
    channel->SetVisible(m_bEnableFaceParsing);
    maskType->SetVisible(m_bEnableFaceParsing);
    CreateFilters();
    m_bIsInit = m_pBrightEyeFilter != nullptr;
  });
  channel->SetDispatchFunction([this, channel]() {
    // The channel is part of the filter's settings before Initialize, so the filters are remade.
    // The declared face data does not depend on the channel and needs no renewal.
    m_nChannelType = channel->GetCurrentValue();
    CreateFilters();
    m_bIsInit = m_pBrightEyeFilter != nullptr;
  });

  const std::array<ParamControlBase*, 3> pupilGroup = {pupil, pupilBrightness, pupilContrast};
  const std::array<ParamControlBase*, 5> sharpGroup = {sharp[0], sharp[1], sharp[2], sharp[3],
                                                       sharp[4]};
  part->SetDispatchFunction([this, part, pupilGroup, sharpGroup, parsing, channel, maskType]() {
    const int32_t value = part->GetCurrentValue();
    for (ParamControlBase* control : pupilGroup) control->SetVisible(value == 0);
    for (ParamControlBase* control : sharpGroup) control->SetVisible(value == 1);
    parsing->SetVisible(value == 2);
    // Channel and mask type need both the face-parsing group and its switch; with parsing off,
    // choice 2 shows the switch alone.
    channel->SetVisible(value == 2 && m_bEnableFaceParsing);
    maskType->SetVisible(value == 2 && m_bEnableFaceParsing);
  });
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
