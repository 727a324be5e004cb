/*
 * Colours the whole frame through a look-up image, weighted by a mask texture set from outside.
 * Read, Initialize and InitFilter prepare the image and a masked filter, and Render combines them
 * with whatever mask SetRefMask stored last. The mask is a plain pointer that stays set from frame
 * to frame, so whoever sets it must clear or replace it before the texture goes away.
 */
#include "effect/filters/EffectFilterLutRefMaskCell.h"

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/filters/EffectFilterLutCellSupport.h"
#include "effect/filters/FilterCellMasks.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/filter/GLNormalLutWithMaskFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

constexpr const char* kClassName = "EffectFilterLutRefMaskCell";

}  // namespace

EffectFilterLutRefMaskCell::EffectFilterLutRefMaskCell() = default;

// Releases the filter, then the image; the reference mask is not the cell's to release.
EffectFilterLutRefMaskCell::~EffectFilterLutRefMaskCell() {
  m_pLutFilter.reset();
  m_pLutTexture.reset();
}

void EffectFilterLutRefMaskCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadLutKeys(json, m_strDirectory, m_strLutPath, m_fOpacity);
  FinishCellRead(*this);
}

// The reference mask is not saved, so a cell read back from this json draws nothing until
// SetRefMask is called again.
void EffectFilterLutRefMaskCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = m_strEffectName;
  WriteLutPath(json, outputDirectory, m_strLutPath, m_pLutTexture.get());
  WriteLutOpacity(json, m_fOpacity);
  EffectBaseCell::Write(json, outputDirectory);
}

bool EffectFilterLutRefMaskCell::InitFilter() {
  if (m_pLutTexture == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::Material Texture is nullptr", kClassName, "InitFilter");
    return false;
  }
  // Channel type 0 makes the filter read its weight from the mask's red channel.
  m_pLutFilter = MakeLutFilter<ServiceEngine::GLNormalLutWithMaskFilter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch, *m_pLutTexture,
      [](ServiceEngine::GLNormalLutWithMaskFilter& filter) { filter.m_nMaskChannelType = 0; });
  return m_pLutFilter != nullptr;
}

bool EffectFilterLutRefMaskCell::Initialize() {
  if (m_bIsInit) return true;
  if (!m_strLutPath.empty()) m_pLutTexture = LoadLutTexture(m_pServiceContextRef, m_strLutPath);
  // Without an image InitFilter is skipped, and its log line with it.
  m_bIsInit = m_pLutTexture != nullptr && InitFilter();
  return m_bIsInit;
}

void EffectFilterLutRefMaskCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  // These tests come before the mask is looked at, so a cell that is switched off by its degree
  // does not log a missing mask.
  if (doubleBuffer == nullptr || !m_bIsInit || m_pLutFilter == nullptr || !HasActiveDegree()) {
    return;
  }
  ServiceEngine::GLNormalLutWithMaskFilter& filter = *m_pLutFilter;
  // Done before any other filter setting, so a frame without a mask ends here with its pixels
  // unchanged.
  if (!BindRefMask(kClassName, filter, m_pRefMask)) return;
  filter.m_fAlpha = LutStrength(*this, m_fOpacity);
  filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  filter.BindMaterial(m_pLutTexture.get(), 0);
  DrawWholeFrame(filter, *doubleBuffer);
}

void EffectFilterLutRefMaskCell::GenerateParamControls() {
  // A new image may have another layout, so the filter is made again through InitFilter.
  AddLutPathControl(*this, m_strLutPath, m_pLutTexture, [this]() { return InitFilter(); });
  AddLutOpacityControl(*this, m_fOpacity);
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
