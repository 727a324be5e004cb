#include "effect/makeup/EffectMakeupEyeBrowSymmetryMixColorCell.h"

#include <cmath>
#include <memory>
#include <utility>

#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/EyeBrowCellSupport.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

EffectMakeupEyeBrowSymmetryMixColorCell::EffectMakeupEyeBrowSymmetryMixColorCell() {
  m_strType = "Color";
}

EffectMakeupEyeBrowSymmetryMixColorCell::~EffectMakeupEyeBrowSymmetryMixColorCell() {
  m_pFilter.reset();
}

void EffectMakeupEyeBrowSymmetryMixColorCell::Read(const LVCore::lv_json& json,
                                                   const std::string& directory) {
  EffectMakeupEyeBrowSymmetryBaseCell::Read(json, directory);
  ReadJsonInt(json, "BlendType", m_nBlendType);
  ReadMakeupMixColor(json, "EffectMakeupEyeBrowSymmetryMixColorCell", m_fMixColor);
  UpdateMaskAndShelterFlags();
  FinishCellRead(*this);
}

void EffectMakeupEyeBrowSymmetryMixColorCell::Write(LVCore::lv_json& json,
                                                    const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = m_strEffectName;
  json["Type"] = m_strType;
  json["BlendType"] = m_nBlendType;
  json["MixColor"] = MakeupMixColorJson(m_fMixColor);
  EffectMakeupEyeBrowSymmetryBaseCell::Write(json, outputDirectory);
}

bool EffectMakeupEyeBrowSymmetryMixColorCell::Initialize() { return InitializeSymmetry(); }

bool EffectMakeupEyeBrowSymmetryMixColorCell::InitFilter() {
  return InitBrowColorFilter(m_pFilter, m_pServiceContextRef, m_bForceDisableFBOFetch,
                             m_nBlendType, m_nMask, m_nFaceParsingMaskType);
}

void EffectMakeupEyeBrowSymmetryMixColorCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (!ShouldRender(doubleBuffer, m_pFilter != nullptr)) return;
  ServiceEngine::GLBlendColorLayerBaseFilter& filter = *m_pFilter;
  filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  for (int c = 0; c < 3; ++c) filter.m_fMixColor[c] = m_fMixColor[c];
  filter.BindMask(m_vecMaterialTextures[0].get(), 0);
  auto* parsing =
      dynamic_cast<ServiceEngine::GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing*>(&filter);
  EyeShadowDraw draw;
  draw.filter = &filter;
  draw.alpha = &filter.m_fAlpha;
  draw.maskMatrix = parsing == nullptr ? nullptr : parsing->m_fMaskMatrix;
  draw.parsingMaskSlot = 1;
  draw.useMask = m_bUseMask;
  draw.form = m_nFaceParsingMaskType;
  draw.drawMesh = [&filter](ServiceEngine::GLVertexBufferObject* positions,
                            ServiceEngine::GLVertexBufferObject* materialCoords,
                            ServiceEngine::GLVertexBufferObject* maskCoords,
                            ServiceEngine::GLElementBuffer* elements) {
    filter.FilterMeshTriGrid(positions, materialCoords, maskCoords, elements);
  };
  RenderFaces(*doubleBuffer, draw);
}

void EffectMakeupEyeBrowSymmetryMixColorCell::GenerateParamControls() {
  AddPartControls("纯色图层叠加(素材作为蒙版)", m_nBlendType);
  auto owned = std::make_unique<ParamColorControl>();
  ParamColorControl* colour = owned.get();
  colour->SetParamFlag(-1);
  colour->SetLabel("纯色图层");
  int rgba[4] = {255, 255, 255, 255};
  for (int c = 0; c < 3; ++c) {
    rgba[c] = static_cast<int>(std::trunc(m_fMixColor[c] * 255.0f + 0.5f));
  }
  colour->SetDefaultValue(rgba, 4);
  colour->SetValue(rgba, 4);
  colour->SetChanged(false);
  colour->SetFirstOption(true);
  colour->SetSecondOption(false);
  colour->SetDispatchFunction([this, colour]() {
    const int* value = colour->GetColorValue();
    for (int c = 0; c < 3; ++c) m_fMixColor[c] = static_cast<float>(value[c]) * (1.0f / 255.0f);
  });
  AddParamControl(std::move(owned));
  EffectMakeupEyeBrowSymmetryBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
