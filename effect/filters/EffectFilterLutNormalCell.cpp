/*
 * Colours the whole frame through a look-up image at one even strength, with no mask. Read stores
 * the path and opacity, Initialize loads the image and builds the filter through InitFilter, and
 * Render sets the filter up afresh for each frame. It declares no face data beyond the base
 * cell's. The filter is made for the layout of the loaded image, so another image needs another
 * filter.
 */
#include "effect/filters/EffectFilterLutNormalCell.h"

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/filters/EffectFilterLutCellSupport.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/filter/GLNormalLutFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

EffectFilterLutNormalCell::EffectFilterLutNormalCell() = default;

// The filter goes before the image that was bound to it.
EffectFilterLutNormalCell::~EffectFilterLutNormalCell() {
  m_pLutFilter.reset();
  m_pLutTexture.reset();
}

void EffectFilterLutNormalCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  // Depends on m_strDirectory, so the base Read comes first.
  ReadLutKeys(json, m_strDirectory, m_strLutPath, m_fOpacity);
  FinishCellRead(*this);
}

void EffectFilterLutNormalCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  // A disabled cell adds nothing to json.
  if (!m_bEnable) return;
  json["EffectName"] = m_strEffectName;
  WriteLutPath(json, outputDirectory, m_strLutPath, m_pLutTexture.get());
  WriteLutOpacity(json, m_fOpacity);
  EffectBaseCell::Write(json, outputDirectory);
}

bool EffectFilterLutNormalCell::InitFilter() {
  if (m_pLutTexture == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "EffectFilterLutNormalCell::%s::Material Texture is nullptr",
            "InitFilter");
    return false;
  }
  m_pLutFilter = MakeLutFilter<ServiceEngine::GLNormalLutFilter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch, *m_pLutTexture,
      [](ServiceEngine::GLNormalLutFilter&) {});
  return m_pLutFilter != nullptr;
}

bool EffectFilterLutNormalCell::Initialize() {
  if (m_bIsInit) return true;
  if (!m_strLutPath.empty()) m_pLutTexture = LoadLutTexture(m_pServiceContextRef, m_strLutPath);
  // Called even when no image was loaded, so that the missing image gets its log line; joining it
  // to the test below with && would skip that.
  const bool made = InitFilter();
  m_bIsInit = m_pLutTexture != nullptr && made;
  return m_bIsInit;
}

void EffectFilterLutNormalCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || m_pLutFilter == nullptr || !HasActiveDegree()) {
    return;
  }
  ServiceEngine::GLNormalLutFilter& filter = *m_pLutFilter;
  // Strength and canvas size are set on each draw, since the opacity, the degree and the frame
  // size can change between frames without InitFilter running.
  filter.m_fAlpha = LutStrength(*this, m_fOpacity);
  filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  filter.BindMaterial(m_pLutTexture.get(), 0);
  DrawWholeFrame(filter, *doubleBuffer);
}

void EffectFilterLutNormalCell::GenerateParamControls() {
  // The callback rebuilds only the filter; Initialize would return early on an initialised cell.
  AddLutPathControl(*this, m_strLutPath, m_pLutTexture, [this]() { return InitFilter(); });
  AddLutOpacityControl(*this, m_fOpacity);
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
