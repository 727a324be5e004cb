/*
 * Lays one image over the whole frame with a blend mode, and supplies the steps that other
 * image-layer cells are built from. The free functions keep no state: they work on the caller's
 * members by reference, and the control callbacks hold on to those addresses, so the members must
 * stay in place as long as the controls. Path and blend changes redo only their own part and store
 * the outcome in m_bIsInit, which this cell's Render tests before drawing. Opacity is simply
 * stored and takes effect at the next draw.
 */
#include "effect/filters/EffectFilterBlendImageNormalCell.h"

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
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

// The blend modes the whole-frame cells offer; the last mode of the table ("ADD") is reached
// only through the configuration.
constexpr int32_t kOfferedBlendModes = 13;

}  // namespace

void ReadImageLayerPaths(const LVCore::lv_json& json, const std::string& directory,
                         std::vector<std::string>& paths) {
  if (LVCore::JsonFind(json, "Paths") == nullptr) return;
  // Read into a local list first, so that a type error thrown halfway leaves the caller's paths as
  // they were. The new list replaces the old one and is not appended to it.
  std::vector<std::string> read;
  ReadMakeupPaths(json, directory, read);
  paths = std::move(read);
}

void ReadImageLayerKeys(const LVCore::lv_json& json, int32_t& blendType, float& opacity) {
  ReadJsonInt(json, "BlendType", blendType);
  ReadMakeupOpacity(json, opacity);
}

bool LoadImageLayerTextures(ServiceEngine::ServiceContext* context,
                            const std::vector<std::string>& paths, ImageLayerTextures& textures) {
  // The old images are let go before loading starts, so after a failure the list holds just those
  // new ones that loaded, with none of the previous set.
  textures.clear();
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(context);
  for (const std::string& path : paths) {
    // Without a resource service each path counts as not loaded, and the result is true only for
    // an empty list.
    std::shared_ptr<ServiceEngine::GLTexture> texture =
        resources == nullptr ? nullptr : resources->GenMaterialTextureAsSharedPtr(path, false);
    // A skipped path shifts the later textures forward, so indices need not match those of the
    // paths. If the first of three fails, front() is the second image and the result is false, 2
    // against 3.
    if (texture != nullptr) textures.push_back(std::move(texture));
  }
  return textures.size() == paths.size();
}

void WriteImageLayerPaths(const std::vector<std::string>& paths, const ImageLayerTextures& textures,
                          LVCore::lv_json& json, const std::string& outputDirectory) {
  WriteMakeupMaterials(paths, textures, true, json, outputDirectory);
}

void WriteImageLayerKeys(LVCore::lv_json& json, int32_t blendType, float opacity) {
  json["BlendType"] = blendType;
  // Rounds to the nearest percent: 0.756 gives 75.6 + 0.5 = 76.1, stored as 76.
  json["Opacity"] = MakeupOpacityJson(opacity);
}

void AddImageLayerPathList(EffectBaseCell& cell, std::vector<std::string>& paths,
                           std::function<bool()> reload) {
  EffectBaseCell* owner = &cell;
  std::vector<std::string>* target = &paths;
  AddMakeupPathListControl(cell, paths,
                           [owner, target, reload](int32_t index, const std::string& path) {
                             // The cast turns a negative index into a huge value, so this one
                             // comparison rejects both ends: -1 fails against a list of three just
                             // as 3 does.
                             if (static_cast<std::size_t>(index) >= target->size()) return;
                             (*target)[static_cast<std::size_t>(index)] = path;
                             // The path must be stored before this call, as the reload reads the
                             // list. An empty reload function leaves the cell uninitialised.
                             owner->m_bIsInit = reload ? reload() : false;
                           });
}

void AddImageLayerBlendControl(EffectBaseCell& cell, int32_t& blendType, int32_t offeredModes,
                               std::function<bool()> initFilter) {
  auto owned = std::make_unique<ParamComboBoxControl>();
  // Moving the unique_ptr into the cell later does not move the control, so this pointer stays
  // valid in the callback, which the control itself holds.
  ParamComboBoxControl* combo = owned.get();
  combo->SetLabel("叠加类型");
  combo->SetKeyName("BlendType");
  const ServiceEngine::GlobalStateService* state =
      cell.m_pServiceContextRef == nullptr ? nullptr
                                           : cell.m_pServiceContextRef->GetGlobalStateService();
  const std::vector<EffectEngineImpl::BlendModeTip>& modes = EffectEngineImpl::BlendModeTips();
  // Bounded by the table as well as by the offered count, so a larger count cannot read past the
  // end. With 13 offered, the ids run from 0 to 12.
  for (int32_t i = 0; i < offeredModes && static_cast<std::size_t>(i) < modes.size(); ++i) {
    // The item id is the blend mode number itself. Without the global state service the label is
    // empty but the item is still added, which keeps the ids complete.
    combo->AddItem(i, state == nullptr ? std::string() : state->GetTip(modes[i].pKey));
  }
  combo->SetDefaultValue(blendType);  // no item for -1: nothing selected
  EffectBaseCell* owner = &cell;
  int32_t* blend = &blendType;
  combo->SetDispatchFunction([owner, combo, blend, initFilter]() {
    *blend = combo->GetCurrentValue();
    // Runs after the new mode is stored, because the filter is built from that member.
    owner->m_bIsInit = initFilter ? initFilter() : false;
  });
  cell.AddParamControl(std::move(owned));
}

void AddImageLayerOpacityControl(EffectBaseCell& cell, float& opacity) {
  float* alpha = &opacity;
  // No filter is rebuilt here: PrepareImageLayer takes the opacity anew for each draw.
  AddSliderControl(cell, "透明度", "Opacity", 0.0f, 1.0f, opacity,
                   [alpha](float value) { *alpha = value; });
}

void PrepareImageLayer(const EffectBaseCell& cell,
                       ServiceEngine::GLBlendImageLayerBaseFilter& filter,
                       ServiceEngine::GLTexture* material, float opacity, int width, int height) {
  filter.SetCanvasSize(width, height);
  filter.BindMaterial(material, 0);
  const float degree = cell.m_pDegreeParam == nullptr ? 0.0f : cell.m_pDegreeParam->GetDegree();
  // An opacity of 0.8 at degree 0.5 gives an alpha of 0.4. It is computed per draw, so degree
  // changes need no new initialisation.
  filter.m_fAlpha = opacity * degree;
}

EffectFilterBlendImageNormalCell::EffectFilterBlendImageNormalCell() = default;

EffectFilterBlendImageNormalCell::~EffectFilterBlendImageNormalCell() {
  m_pBlendFilter.reset();
  m_vecMaterialTextures.clear();
}

void EffectFilterBlendImageNormalCell::Read(const LVCore::lv_json& json,
                                            const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadImageLayerPaths(json, m_strDirectory, m_vecMaterialPaths);
  ReadImageLayerKeys(json, m_nBlendType, m_fOpacity);
  FinishCellRead(*this);
}

void EffectFilterBlendImageNormalCell::Write(LVCore::lv_json& json,
                                             const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  WriteImageLayerPaths(m_vecMaterialPaths, m_vecMaterialTextures, json, outputDirectory);
  WriteImageLayerKeys(json, m_nBlendType, m_fOpacity);
  EffectBaseCell::Write(json, outputDirectory);
}

bool EffectFilterBlendImageNormalCell::InitFilter() {
  // The previous filter is replaced even on failure, which leaves null; Render tests for that.
  m_pBlendFilter = MakeBlendModeFilter<ServiceEngine::GLBlendImageLayerFilter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch, m_nBlendType);
  return m_pBlendFilter != nullptr;
}

bool EffectFilterBlendImageNormalCell::LoadMaterialTextures() {
  return LoadImageLayerTextures(m_pServiceContextRef, m_vecMaterialPaths, m_vecMaterialTextures);
}

bool EffectFilterBlendImageNormalCell::Initialize() {
  // Further calls do nothing once this is set; later changes reach the filter or the textures
  // through the control callbacks.
  if (m_bIsInit) return true;
  if (m_pDegreeParam == nullptr) return false;
  m_bIsInit = InitFilter() && LoadMaterialTextures();
  return m_bIsInit;
}

void EffectFilterBlendImageNormalCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  // The filter and the list are tested besides the flag because both are dereferenced below, and
  // front() on an empty vector is undefined.
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree() || m_pBlendFilter == nullptr ||
      m_vecMaterialTextures.empty()) {
    return;
  }
  ServiceEngine::GLBlendImageLayerFilter& filter = *m_pBlendFilter;
  PrepareImageLayer(*this, filter, m_vecMaterialTextures.front().get(), m_fOpacity,
                    doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  DrawWholeFrame(filter, *doubleBuffer);
  // The filter is kept between frames while the images can be replaced from the path list, so
  // nothing stays bound after the draw.
  filter.BindMaterial(nullptr, 0);
  filter.BindSource(nullptr, 0);
}

void EffectFilterBlendImageNormalCell::GenerateParamControls() {
  AddImageLayerPathList(*this, m_vecMaterialPaths, [this]() { return LoadMaterialTextures(); });
  AddImageLayerBlendControl(*this, m_nBlendType, kOfferedBlendModes,
                            [this]() { return InitFilter(); });
  AddImageLayerOpacityControl(*this, m_fOpacity);
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
