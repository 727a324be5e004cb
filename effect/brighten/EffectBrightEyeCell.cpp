/*
 * Turns the JSON settings of the cell into two filters and an eye-material object, then uses them
 * to brighten the eyes of the faces in a frame. Read fills the settings, Initialize builds the
 * filters from them, and Render does nothing until m_bIsInit is set. Within Render one pooled mask
 * buffer serves the eyes in turn: RenderEye warps the material of an eye into it and draws with it
 * at once, before the next eye overwrites it. The parameter controls edit the same settings, and
 * some of their callbacks rebuild filters or set m_bIsInit anew.
 */
#include "effect/brighten/EffectBrightEyeCell.h"

#include <GLES3/gl32.h>

#include <array>

#include "config/log/Log.h"
#include "effect/brighten/EffectBrightEyeCellSupport.h"
#include "effect/brighten/EyeMaterialInfo.h"
#include "effect/brighten/GLBrightEyeProcessFilter.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

// The tone shaping of the filter: the detail factor and the two quadratic curves (a x^2 + b x),
// the lifting one and the softening one, as the extra-mask programs fix them.
constexpr float kDiffFactor = 3.0f;
// Both curves keep 0 at 0 and bring 1 to about 1, since a + b is 0.9997 for this pair and 1.0 for
// the shadow pair. In between they part: 0.5 becomes about 0.588 here and about 0.415 with the
// shadow pair.
constexpr float kBrightSquareFactor = -0.3543f;
constexpr float kBrightFactor = 1.354f;
constexpr float kShadowSquareFactor = 0.3401f;
constexpr float kShadowFactor = 0.6599f;

}  // namespace

EffectBrightEyeCell::EffectBrightEyeCell() = default;

EffectBrightEyeCell::~EffectBrightEyeCell() {
  m_pWarpFilter.reset();
  m_pBrightEyeFilter.reset();
  RecycleSharedFbo();
  m_pEyeMaterialInfo.reset();
}

void EffectBrightEyeCell::RecycleSharedFbo() {
  RecycleFbos(ResourceServiceOf(m_pServiceContextRef), {&m_pSharedFbo});
}

void EffectBrightEyeCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  // A new object for each Read, so no path or ROI of an earlier configuration survives when the
  // new JSON lacks the key.
  m_pEyeMaterialInfo = std::make_shared<EyeMaterialInfo>();
  m_pEyeMaterialInfo->SetServiceContext(m_pServiceContextRef);
  ReadEyeMaterialKeys(*m_pEyeMaterialInfo, json, directory, nullptr);
  ReadJsonInt(json, "RoiSize", m_nRoiSize);
  ReadJsonFloat(json, "SampleInterval", m_fSampleInterval);
  ReadFaceParsingOptKeys(json, m_bEnableFaceParsing, m_nChannelType, m_nFaceParsingMaskType);
  FinishCellRead(*this);
}

void EffectBrightEyeCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  if (m_pEyeMaterialInfo != nullptr) {
    WriteEyeMaterialKeys(*m_pEyeMaterialInfo, m_bSaveOrgData, nullptr, json, outputDirectory);
  }
  json["RoiSize"] = m_nRoiSize;
  json["SampleInterval"] = m_fSampleInterval;
  WriteFaceParsingOptKeys(m_bEnableFaceParsing, m_nChannelType, m_nFaceParsingMaskType, json);
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectBrightEyeCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  DeclareBrightEyeRequireData(*this, m_bEnableFaceParsing, m_nFaceParsingMaskType,
                              m_pEyeMaterialInfo.get());
}

std::shared_ptr<GLBrightEyeProcessFilter> EffectBrightEyeCell::MakeBrightEyeFilter(
    bool withFetchAndRoi) const {
  auto filter = std::make_shared<GLBrightEyeProcessFilter>();
  ConfigureBrightEyeFilter(*filter, *this, withFetchAndRoi, m_bEnableFaceParsing, m_nChannelType,
                           m_nFaceParsingMaskType);
  // The channel and mask settings go in before Initialize, the numbers below after it. The
  // interval can change on a live filter, as its slider does, while a new channel gets a new
  // filter.
  if (!filter->Initialize()) return nullptr;
  filter->m_fHorizontalInterval = m_fSampleInterval;
  filter->m_fVerticalInterval = m_fSampleInterval;
  filter->m_fDiffFactor = kDiffFactor;
  filter->m_fBrightSquareFactor = kBrightSquareFactor;
  filter->m_fBrightFactor = kBrightFactor;
  filter->m_fShadowSquareFactor = kShadowSquareFactor;
  filter->m_fShadowFactor = kShadowFactor;
  return filter;
}

bool EffectBrightEyeCell::CreateFilters() {
  m_pWarpFilter = MakeInitializedFilter<ServiceEngine::GLNormalWarpFilter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch,
      [](ServiceEngine::GLNormalWarpFilter& f) { f.m_bWarpToRoi = true; });
  m_pBrightEyeFilter = MakeBrightEyeFilter(true);
  // The warp filter has no part in the result; Initialize and Render test m_pWarpFilter
  // themselves.
  return m_pBrightEyeFilter != nullptr;
}

bool EffectBrightEyeCell::Initialize() {
  if (m_bIsInit) return true;
  if (m_pEyeMaterialInfo != nullptr) m_pEyeMaterialInfo->Initialize();
  const bool created = CreateFilters();
  // A failed attempt leaves the flag false, so the next call tries again and makes both filters
  // anew.
  m_bIsInit = created && m_pDegreeParam != nullptr && m_pWarpFilter != nullptr &&
              m_pBrightEyeFilter != nullptr && m_pEyeMaterialInfo != nullptr &&
              m_pEyeMaterialInfo->m_bIsInit;
  return m_bIsInit;
}

bool EffectBrightEyeCell::ReInitialize() {
  // Without this reset Initialize would return at its first line and keep the old filters.
  m_bIsInit = false;
  return Initialize();
}

bool EffectBrightEyeCell::CheckData() {
  // The material object is dereferenced here, so a caller has to rule out null first, as Render
  // does.
  return CheckBrightEyeFaceData(m_pServiceContextRef->GetFace2DService(), *m_pEyeMaterialInfo,
                                m_bEnableFaceParsing, m_nFaceParsingMaskType,
                                "EffectBrightEyeCell");
}

void EffectBrightEyeCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree()) return;
  // m_bIsInit alone does not prove these pointers: control callbacks may set it from the state of
  // the materials or of a single filter.
  if (m_pEyeMaterialInfo == nullptr || m_pWarpFilter == nullptr || m_pBrightEyeFilter == nullptr) {
    return;
  }
  if (doubleBuffer->m_nWidth < 1 || doubleBuffer->m_nHeight < 1 || !CheckData()) return;

  ServiceEngine::GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  if (m_nRoiSize > 0) m_pSharedFbo = resources->AllocSharedFbo(m_nRoiSize, m_nRoiSize, GL_RGBA);
  if (m_pSharedFbo == nullptr || !m_pSharedFbo->IsValid()) {
    RecycleSharedFbo();
    LV_LOGE(LV_TAG_SERVICE, "EffectBrightEyeCell::%s::AllocSharedBuffer return false.",
            "Render");
    return;
  }

  ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  GLBrightEyeProcessFilter& filter = *m_pBrightEyeFilter;
  // The frame-wide mask is the same for all faces, so it is bound once, before the loop. With mask
  // type 1 DrawFaceEyes binds the face's own texture to the same slot 1.
  if (m_bEnableFaceParsing && m_nFaceParsingMaskType == 0) {
    filter.BindMask(FrameFaceParsingTexture(*faces), 1);
  }
  filter.BindMask(m_pSharedFbo->GetTexture(), 0);

  const int width = doubleBuffer->m_nWidth;
  const int height = doubleBuffer->m_nHeight;
  for (int i = 0; i < faces->m_nFaceCount; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    const float degree = m_pDegreeParam->GetFaceDegree(face);
    // The negated comparison also skips a NaN degree, which a plain less-than test would let
    // through.
    if (!(degree >= kBrightEyeMinDegree)) continue;
    // These calls prepare the material object for this face before RenderEye reads its buffers, so
    // they belong inside the loop. A failure skips this face and the others still get drawn.
    if (!m_pEyeMaterialInfo->UpdateEyeInfoObj(face) ||
        !m_pEyeMaterialInfo->SetFaceVertexBuffer(face)) {
      continue;
    }
    DrawFaceEyes(*m_pServiceContextRef, *faces, *face, *m_pEyeMaterialInfo, filter,
                 m_bEnableFaceParsing, m_nFaceParsingMaskType, 1, "EffectBrightEyeCell", width,
                 height, degree,
                 [this, doubleBuffer](const LVCore::Rect_<float>& box, bool left, float s) {
                   RenderEye(*doubleBuffer, box, left, s);
                 });
  }

  // Unbinding comes before the recycling, so that the filter does not go on pointing at the
  // texture of a buffer that is back in the pool.
  filter.BindSource(nullptr, 0);
  filter.BindMask(nullptr, 0);
  filter.BindMask(nullptr, 1);
  RecycleSharedFbo();
}

void EffectBrightEyeCell::RenderEye(ServiceEngine::GLDoubleBuffer& frame,
                                    const LVCore::Rect_<float>& box, bool left, float s) {
  // A box without area would hand an infinite scale to the warp.
  if (!IsDrawableEyeBox(box)) return;
  EyeMaterialInfo& eyes = *m_pEyeMaterialInfo;
  WarpEyeMaskToRoi(*m_pWarpFilter,
                   (left ? eyes.m_pLeftMaterialTexture : eyes.m_pRightMaterialTexture).get(),
                   left ? eyes.m_pLeftFaceVertexBuffer : eyes.m_pRightFaceVertexBuffer,
                   left ? eyes.m_pLeftMaterialVertexBuffer : eyes.m_pRightMaterialVertexBuffer,
                   left ? eyes.m_pLeftElementBuffer : eyes.m_pRightElementBuffer, box, m_nRoiSize,
                   m_pSharedFbo);
  // Set for each eye, since s can differ between the two eyes of a face when one of them is partly
  // covered.
  BrightEyeStrengthPair(s, m_pBrightEyeFilter->m_fEyeBrightAlpha,
                        m_pBrightEyeFilter->m_fEyeShadowAlpha);
  DrawEyeBox(*m_pBrightEyeFilter, frame, box);
}

void EffectBrightEyeCell::GenerateParamControls() {
  std::shared_ptr<EyeMaterialInfo> eyes = m_pEyeMaterialInfo;
  if (eyes == nullptr) {
    EffectBaseCell::GenerateParamControls();
    return;
  }
  ParamComboBoxControl* material = AddBrightEyeCombo(
      *this, "素材选项", "MaterialIndex", {{0, "00-左眼"}, {1, "01-右眼"}}, 0,
      nullptr);
  const std::array<ParamControlBase*, 4> sides = AddEyeMaterialControls(*this, eyes);
  // Entries 0 and 1 belong to the left eye, 2 and 3 to the right. With value 1, right is true, so
  // i = 0 gives false and is hidden while i = 2 gives true and is shown.
  material->SetDispatchFunction([material, sides]() {
    const bool right = material->GetCurrentValue() == 1;
    for (int i = 0; i < 4; ++i) sides[i]->SetVisible((i >= 2) == right);
  });
  AddEyeModelControls(*this, eyes, "UseEyeMesh", m_bSaveOrgData);
  AddBrightEyeSlider(*this, "采样间隔", "SampleInterval", 0.5f, 10.0f, m_fSampleInterval,
                     [this](float value) {
                       // The member is stored even without a filter, because MakeBrightEyeFilter
                       // copies it into the next one.
                       m_fSampleInterval = value;
                       if (m_pBrightEyeFilter == nullptr) return;
                       m_pBrightEyeFilter->m_fHorizontalInterval = value;
                       m_pBrightEyeFilter->m_fVerticalInterval = value;
                     });
  AddBrightEyeSlider(*this, "Roi尺寸", "RoiSize", 2.0f, 5.0f,
                     static_cast<float>(m_nRoiSize) / 100.0f, [this](float value) {
                       // The slider counts in hundreds of pixels, so 2.0 to 5.0 stands for sides
                       // of 200 to 500. Adding 0.5 rounds to the nearest pixel: a product just
                       // under 235 still gives 235. Render asks for the new size on its next run,
                       // so no filter is rebuilt.
                       m_nRoiSize = static_cast<int32_t>(value * 100.0f + 0.5f);
                     });
  const FaceParsingControls faceParsing =
      AddFaceParsingControls(*this, m_bEnableFaceParsing, m_nChannelType,
                             m_nFaceParsingMaskType, [this]() { return CreateFilters(); });
  ParamCheckControl* parsing = faceParsing.enable;
  ParamComboBoxControl* channel = faceParsing.channel;
  channel->SetVisible(m_bEnableFaceParsing);
  parsing->SetDispatchFunction([this, parsing, channel]() {
    // The flag is stored first because both the declared data and the new filter are derived from
    // it.
    m_bEnableFaceParsing = parsing->GetValue();
    ReRegisterRequireData(*this);
    channel->SetVisible(m_bEnableFaceParsing);
    CreateFilters();
    m_bIsInit = m_pBrightEyeFilter != nullptr;
  });
  channel->SetDispatchFunction([this, channel]() {
    m_nChannelType = channel->GetCurrentValue();
    m_pBrightEyeFilter = MakeBrightEyeFilter(false);
    m_bIsInit = m_pBrightEyeFilter != nullptr;
  });
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
