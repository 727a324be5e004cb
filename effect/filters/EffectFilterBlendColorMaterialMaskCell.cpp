/*
 * Blends a colour over faces through a mask that comes from a material. Read loads the material,
 * InitFilter prepares it and builds a warp filter and a blend filter, and Render passes all three
 * to RenderMaterialMaskFaces, which gets two callbacks for working the blend filter. The blend
 * mode is fixed when InitFilter runs, while size, colour and opacity are set from the prepare
 * callback.
 */
#include "effect/filters/EffectFilterBlendColorMaterialMaskCell.h"

#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/filters/EffectFilterBlendColorNormalCell.h"
#include "effect/filters/FilterCellMasks.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/gl/GLDoubleBuffer.h"

namespace EffectEngine {

namespace {

constexpr const char* kClassName = "EffectFilterBlendColorMaterialMaskCell";

}  // namespace

EffectFilterBlendColorMaterialMaskCell::EffectFilterBlendColorMaterialMaskCell() = default;

EffectFilterBlendColorMaterialMaskCell::~EffectFilterBlendColorMaterialMaskCell() {
  m_pWarpFilter.reset();
  m_pBlendFilter.reset();
  m_pMaterialInfo.reset();
}

void EffectFilterBlendColorMaterialMaskCell::Read(const LVCore::lv_json& json,
                                                  const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadJsonInt(json, "BlendType", m_nBlendType);
  ReadMakeupMixColor(json, kClassName, m_fMixColor);
  // Reading, writing and the controls all pass MaskMaterialForm(); they have to agree on it for a
  // written material to be read back.
  m_pMaterialInfo =
      ReadWholeFaceMaterial(json, m_strDirectory, m_pServiceContextRef, MaskMaterialForm());
  ReadMakeupOpacity(json, m_fOpacity);
  FinishCellRead(*this);
}

void EffectFilterBlendColorMaterialMaskCell::Write(LVCore::lv_json& json,
                                                   const std::string& outputDirectory) {
  if (!m_bEnable) return;
  WriteColorLayerKeys(*this, json, m_nBlendType, m_fMixColor, m_fOpacity);
  // The material may be null; the colour keys and the base's keys are still written then.
  if (m_pMaterialInfo != nullptr) {
    WriteWholeFaceMaterial(*m_pMaterialInfo, json, outputDirectory, MaskMaterialForm());
  }
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectFilterBlendColorMaterialMaskCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  DeclareMaterialMaskRequireData(*this);
}

bool EffectFilterBlendColorMaterialMaskCell::InitFilter() {
  // The result is not examined: success rests on the two filters alone. This runs on each
  // InitFilter call, including those made by the colour controls.
  if (m_pMaterialInfo != nullptr) m_pMaterialInfo->Initialize();
  const int32_t blendType = m_nBlendType;
  m_pBlendFilter = MakeInitializedFilter<ServiceEngine::GLBlendColorLayerWithMaskFilter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch,
      [blendType](ServiceEngine::GLBlendColorLayerWithMaskFilter& filter) {
        filter.m_nBlendMode = blendType;
        filter.m_nMaskChannelType = 0;  // the canvas's red channel
      });
  // Built even when the blend filter failed, so both members are replaced on each call and neither
  // is left over from an earlier setup.
  m_pWarpFilter = MakeMaterialMaskWarpFilter(m_pServiceContextRef, m_bForceDisableFBOFetch);
  return m_pBlendFilter != nullptr && m_pWarpFilter != nullptr;
}

bool EffectFilterBlendColorMaterialMaskCell::Initialize() {
  if (m_bIsInit) return true;
  // Without a degree parameter nothing is built and the flag stays false, so Initialize can be
  // called again once one is set.
  if (m_pDegreeParam == nullptr) return false;
  m_bIsInit = InitFilter();
  return m_bIsInit;
}

void EffectFilterBlendColorMaterialMaskCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  // The warp and blend filters are both tested since either may be null after a failed InitFilter,
  // even one run later by a control.
  if (doubleBuffer == nullptr || m_pMaterialInfo == nullptr || m_pBlendFilter == nullptr ||
      m_pWarpFilter == nullptr) {
    return;
  }
  ServiceEngine::GLBlendColorLayerWithMaskFilter& filter = *m_pBlendFilter;
  const int width = doubleBuffer->m_nWidth;
  const int height = doubleBuffer->m_nHeight;
  MaskedFaceFilter masked;
  masked.pFilter = &filter;
  // Runs with the mask canvas as its argument, so the mask is bound here and not before the call
  // below. The lambda holds a reference to the filter owned by m_pBlendFilter, so that filter must
  // not be replaced while the faces are being rendered.
  masked.prepare = [this, &filter, width, height](ServiceEngine::GLTexture* maskCanvas) {
    PrepareColorLayer(*this, filter, m_fMixColor, m_fOpacity, width, height);
    filter.BindMask(maskCanvas, 0);
  };
  masked.drawQuad = [&filter](const float* positions, const float* maskCoords,
                              const uint16_t* indices, int32_t indexCount) {
    filter.FilterMeshTriGrid(positions, maskCoords, nullptr, indices, indexCount);
  };
  RenderMaterialMaskFaces(*this, *m_pMaterialInfo, *m_pWarpFilter, masked, doubleBuffer);
}

void EffectFilterBlendColorMaterialMaskCell::GenerateParamControls() {
  // This callback only reports whether both filters exist. The one given to the colour controls
  // rebuilds them, which a new blend type needs because the filter keeps its own copy of the mode.
  GenerateWholeFaceMaterialControls(*this, m_pMaterialInfo, MaskMaterialForm(), [this]() {
    return m_pBlendFilter != nullptr && m_pWarpFilter != nullptr;
  });
  AddColorLayerControls(*this, m_nBlendType, m_fMixColor, m_fOpacity,
                        [this]() { return InitFilter(); });
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
