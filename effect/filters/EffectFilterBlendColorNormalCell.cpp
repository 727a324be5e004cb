/*
 * Lays one colour over the whole frame and supplies the configuration keys, controls and filter
 * set-up that colour-layer cells share. The free functions work on blend type, colour and opacity
 * passed in by the calling cell, so they keep no state. Colour and opacity live in the cell and
 * are copied to the filter at each Render, so an edit shows at the next frame without a rebuild.
 * The blend type is handed over only when the filter is made, so changing it has to go through
 * InitFilter. Render draws nothing until Initialize, or a blend-mode change, has set the flag.
 */
#include "effect/filters/EffectFilterBlendColorNormalCell.h"

#include <cmath>
#include <utility>

#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectEngineImpl.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"

namespace EffectEngine {

namespace {

// The blend modes offered by the combo; the last mode of the table ("ADD") is reached only
// through the configuration.
constexpr int32_t kOfferedBlendModes = 13;

}  // namespace

void ReadColorLayerKeys(const LVCore::lv_json& json, const char* className, int32_t& blendType,
                        float mixColor[3], float& opacity) {
  ReadJsonInt(json, "BlendType", blendType);
  ReadMakeupMixColor(json, className, mixColor);
  ReadMakeupOpacity(json, opacity);
}

void WriteColorLayerKeys(const EffectBaseCell& cell, LVCore::lv_json& json, int32_t blendType,
                         const float mixColor[3], float opacity) {
  json["EffectName"] = cell.GetEffectName();
  json["BlendType"] = blendType;
  json["MixColor"] = MakeupMixColorJson(mixColor);
  json["Opacity"] = MakeupOpacityJson(opacity);
}

void AddColorLayerControls(EffectBaseCell& cell, int32_t& blendType, float* mixColor,
                           float& opacity, std::function<bool()> initFilter) {
  EffectBaseCell* owner = &cell;

  auto comboOwned = std::make_unique<ParamComboBoxControl>();
  // Moving the unique_ptr later does not move the control itself, so this raw pointer is the one
  // the callback can keep using.
  ParamComboBoxControl* combo = comboOwned.get();
  combo->SetLabel("叠加类型");
  combo->SetKeyName("BlendType");
  const ServiceEngine::GlobalStateService* state =
      cell.m_pServiceContextRef == nullptr ? nullptr
                                           : cell.m_pServiceContextRef->GetGlobalStateService();
  const std::vector<EffectEngineImpl::BlendModeTip>& modes = EffectEngineImpl::BlendModeTips();
  // The item id is the mode's index and is stored unchanged as the blend type. Without a state
  // service the labels are empty but the ids stay the same.
  for (int32_t i = 0; i < kOfferedBlendModes && static_cast<std::size_t>(i) < modes.size(); ++i) {
    combo->AddItem(i, state == nullptr ? std::string() : state->GetTip(modes[i].pKey));
  }
  combo->SetDefaultValue(blendType);  // no item for -1: nothing selected
  int32_t* blend = &blendType;
  combo->SetDispatchFunction([owner, combo, blend, initFilter]() {
    *blend = combo->GetCurrentValue();
    // An empty function or a failed rebuild clears the flag, and Render then skips this cell
    // instead of drawing with a missing filter.
    owner->m_bIsInit = initFilter ? initFilter() : false;
  });
  cell.AddParamControl(std::move(comboOwned));

  auto colourOwned = std::make_unique<ParamColorControl>();
  ParamColorControl* colour = colourOwned.get();
  colour->SetLabel("纯色图层");
  int rgba[4] = {0, 0, 0, 255};
  // Adding a half before truncating rounds to the nearest integer: 0.5 gives 127.5 + 0.5 = 128.
  for (int c = 0; c < 3; ++c) rgba[c] = static_cast<int>(std::trunc(mixColor[c] * 255.0f + 0.5f));
  colour->SetDefaultValue(rgba, 4);
  colour->SetValue(rgba, 4);
  // Comes after SetValue, so the control ends up unchanged whatever setting the value did to the
  // flag.
  colour->SetChanged(false);
  colour->SetFirstOption(true);
  colour->SetSecondOption(false);
  // Only the three colour channels are taken back, 51 becoming 0.2; the fourth value is ignored
  // because opacity has its own slider.
  colour->SetDispatchFunction([colour, mixColor]() {
    const int* value = colour->GetColorValue();
    for (int c = 0; c < 3; ++c) mixColor[c] = static_cast<float>(value[c]) / 255.0f;
  });
  cell.AddParamControl(std::move(colourOwned));

  float* alpha = &opacity;
  AddSliderControl(cell, "透明度", "Opacity", 0.0f, 1.0f, opacity,
                   [alpha](float value) { *alpha = value; });
}

void PrepareColorLayer(const EffectBaseCell& cell,
                       ServiceEngine::GLBlendColorLayerBaseFilter& filter, const float mixColor[3],
                       float opacity, int width, int height) {
  filter.SetCanvasSize(width, height);
  for (int c = 0; c < 3; ++c) filter.m_fMixColor[c] = mixColor[c];
  // Without a degree parameter the strength is 0. With opacity 0.8 and degree 0.5 the filter gets
  // 0.4.
  const float degree = cell.m_pDegreeParam == nullptr ? 0.0f : cell.m_pDegreeParam->GetDegree();
  filter.m_fAlpha = opacity * degree;
}

EffectFilterBlendColorNormalCell::EffectFilterBlendColorNormalCell() = default;

EffectFilterBlendColorNormalCell::~EffectFilterBlendColorNormalCell() { m_pBlendFilter.reset(); }

void EffectFilterBlendColorNormalCell::Read(const LVCore::lv_json& json,
                                            const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadColorLayerKeys(json, "EffectFilterBlendColorNormalCell", m_nBlendType, m_fMixColor,
                     m_fOpacity);
  FinishCellRead(*this);
}

void EffectFilterBlendColorNormalCell::Write(LVCore::lv_json& json,
                                             const std::string& outputDirectory) {
  // A disabled cell leaves the JSON untouched, without even its effect name.
  if (!m_bEnable) return;
  WriteColorLayerKeys(*this, json, m_nBlendType, m_fMixColor, m_fOpacity);
  EffectBaseCell::Write(json, outputDirectory);
}

bool EffectFilterBlendColorNormalCell::InitFilter() {
  m_pBlendFilter = MakeBlendModeFilter<ServiceEngine::GLBlendColorLayerFilter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch, m_nBlendType);
  return m_pBlendFilter != nullptr;
}

bool EffectFilterBlendColorNormalCell::Initialize() {
  if (m_bIsInit) return true;
  // The flag stays false here, so a later call can still succeed once the parameter is there.
  if (m_pDegreeParam == nullptr) return false;
  m_bIsInit = InitFilter();
  return m_bIsInit;
}

void EffectFilterBlendColorNormalCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree() || m_pBlendFilter == nullptr) {
    return;
  }
  ServiceEngine::GLBlendColorLayerFilter& filter = *m_pBlendFilter;
  PrepareColorLayer(*this, filter, m_fMixColor, m_fOpacity, doubleBuffer->m_nWidth,
                    doubleBuffer->m_nHeight);
  DrawWholeFrame(filter, *doubleBuffer);
  // The filter outlives this frame, so it must not keep a source texture from a buffer that may be
  // gone by the next one.
  filter.BindSource(nullptr, 0);
}

void EffectFilterBlendColorNormalCell::GenerateParamControls() {
  // The lambda holds this cell's address, so the controls must not be used after the cell is
  // destroyed.
  AddColorLayerControls(*this, m_nBlendType, m_fMixColor, m_fOpacity,
                        [this]() { return InitFilter(); });
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
