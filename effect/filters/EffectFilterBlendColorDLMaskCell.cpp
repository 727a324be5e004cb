/*
 * Blends one colour over the whole frame through a mask looked up anew on each Render. Blend mode
 * and mask channel are copied into the filter when InitFilter builds it, so a change to
 * m_nBlendType or m_nMaskType takes effect only after InitFilter runs again. Colour and opacity
 * are handed over on each Render and need no rebuild. The mask type is interpreted in the layer
 * numbering throughout: for the required data, the channel, the texture and the control.
 */
#include "effect/filters/EffectFilterBlendColorDLMaskCell.h"

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/filters/EffectFilterBlendColorNormalCell.h"
#include "effect/filters/FilterCellMasks.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"

namespace EffectEngine {

namespace {

constexpr const char* kClassName = "EffectFilterBlendColorDLMaskCell";

}  // namespace

EffectFilterBlendColorDLMaskCell::EffectFilterBlendColorDLMaskCell() = default;

EffectFilterBlendColorDLMaskCell::~EffectFilterBlendColorDLMaskCell() { m_pBlendFilter.reset(); }

void EffectFilterBlendColorDLMaskCell::Read(const LVCore::lv_json& json,
                                            const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadColorLayerKeys(json, kClassName, m_nBlendType, m_fMixColor, m_fOpacity);
  ReadJsonInt(json, "MaskType", m_nMaskType);
  FinishCellRead(*this);
}

void EffectFilterBlendColorDLMaskCell::Write(LVCore::lv_json& json,
                                             const std::string& outputDirectory) {
  // A disabled cell leaves json untouched, without even the base's keys.
  if (!m_bEnable) return;
  WriteColorLayerKeys(*this, json, m_nBlendType, m_fMixColor, m_fOpacity);
  json["MaskType"] = m_nMaskType;
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectFilterBlendColorDLMaskCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  // Depends on the current m_nMaskType, so the mask type has to be read before the data is
  // declared.
  DeclareMaskRequireData(*this, MaskNumbering::kLayer, m_nMaskType);
}

bool EffectFilterBlendColorDLMaskCell::InitFilter() {
  if (!CheckMaskTypeSet(kClassName, m_nMaskType)) return false;
  const int32_t blendType = m_nBlendType;
  // The channel must come from the same numbering as the texture in GetMaskTexture, or the filter
  // would sample a channel that does not belong to that mask.
  const int32_t channel = GetMaskChannelType(MaskNumbering::kLayer, m_nMaskType);
  m_pBlendFilter = MakeInitializedFilter<ServiceEngine::GLBlendColorLayerWithMaskFilter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch,
      [blendType, channel](ServiceEngine::GLBlendColorLayerWithMaskFilter& filter) {
        filter.m_nBlendMode = blendType;
        filter.m_nMaskChannelType = channel;
      });
  return m_pBlendFilter != nullptr;
}

bool EffectFilterBlendColorDLMaskCell::Initialize() {
  if (m_bIsInit) return true;
  if (m_pDegreeParam == nullptr) return false;
  m_bIsInit = InitFilter();
  return m_bIsInit;
}

ServiceEngine::GLTexture* EffectFilterBlendColorDLMaskCell::GetMaskTexture() {
  // The namespace has to be spelled out: inside the class the plain name finds this member, which
  // takes no arguments and hides the free function.
  return EffectEngine::GetMaskTexture(m_pServiceContextRef, kClassName, MaskNumbering::kLayer,
                                      m_nMaskType, nullptr);
}

void EffectFilterBlendColorDLMaskCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  // Both the flag and the pointer are tested because InitFilter can also run from a control
  // callback. A failed rebuild there leaves m_pBlendFilter null while m_bIsInit stays true.
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree() || m_pBlendFilter == nullptr) {
    return;
  }
  // Looked up before the filter is touched, so a missing mask ends the call with nothing bound and
  // nothing drawn.
  ServiceEngine::GLTexture* mask = GetMaskTexture();
  if (mask == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::DLMask(%d) Texture is nullptr.", kClassName, "Render",
            m_nMaskType);
    return;
  }
  ServiceEngine::GLBlendColorLayerWithMaskFilter& filter = *m_pBlendFilter;
  PrepareColorLayer(*this, filter, m_fMixColor, m_fOpacity, doubleBuffer->m_nWidth,
                    doubleBuffer->m_nHeight);
  filter.BindMask(mask, 0);
  DrawWholeFrame(filter, *doubleBuffer);
  // The mask lives for this frame only.
  filter.BindMask(nullptr, 0);
  filter.BindSource(nullptr, 0);
}

void EffectFilterBlendColorDLMaskCell::GenerateParamControls() {
  AddColorLayerControls(*this, m_nBlendType, m_fMixColor, m_fOpacity,
                        [this]() { return InitFilter(); });
  AddMaskTypeControl(*this, MaskNumbering::kLayer, m_nMaskType, [this]() { return InitFilter(); });
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
