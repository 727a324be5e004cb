// The tuning controls of the image-based-light cell: a two-level menu over its switches,
// parameters, texture descriptors, model file and direction lights. A module list picks one
// of six groups and a second list one of the four common textures; the actions write the
// controls back into the cell, rebuild the filter, textures or model that depend on them, and
// show or hide controls to match the selection and the switches.

#include <GLES3/gl32.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/log/Log.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/EffectImageBasedLightCell.h"
#include "effect/makeup/ImageBasedLightConfig.h"
#include "service/core/FileManager.h"
#include "service/mesh3d/ObjectModel.h"

namespace EffectEngine {

namespace {

// Controls by their position in the list, 1 to 48; slot 0 is unused.
constexpr int kControlCount = 48;
using ControlTable = std::array<ParamControlBase*, kControlCount + 1>;

// Module numbers of the module list.
enum Module : int32_t {
  // The item ids of the module list, added by GenerateParamControls and compared with the list's
  // current value by ApplyMenuVisibility and several actions.
  kModuleCommon = 1,
  kModuleDiffuse = 2,
  kModulePBR = 3,
  kModuleIrradiance = 4,
  kModuleLights = 5,
  kModuleGlitter = 6,
};

constexpr int kLightSlots = 3;
constexpr float kLightPositionScale = 90.0f;  // stored light vectors are shown times 90
// The inverse of 90: a stored 0.5 is shown as 45, and 45 * 0.011111111 gives 0.5 again. The two
// constants must change together.
constexpr float kLightPositionUnscale = 0.011111111f;
constexpr float kColorUnscale = 0.003921569f;  // 1 / 255
// A count of 7 levels is shown as 0.07, and the slider's bounds of 0.01 and 0.1 stand for 1 and 10
// levels. The unscale of 100 brings the shown value back to a count.
constexpr float kMipmapCountScale = 0.01f;
constexpr float kMipmapCountUnscale = 100.0f;
constexpr float kRotateScale = 0.01f;  // degrees shown in hundreds

// Makes a control, hands its ownership to the cell and files a raw pointer under `position`. The
// pointer is taken before the move, because the unique_ptr is empty afterwards. The table owns
// nothing, so its pointers hold only as long as the cell keeps the controls. Calling in ascending
// position keeps the table in step with the order of the list.
template <class T>
T* AppendControl(EffectBaseCell& cell, ControlTable& table, int position, const char* label) {
  auto owned = std::make_unique<T>();
  T* control = owned.get();
  control->SetParamFlag(-1);
  control->SetLabel(label);
  cell.AddParamControl(std::move(owned));
  table[static_cast<std::size_t>(position)] = control;
  return control;
}

// There is no check here or in Enable: `position` must be 1 to 48 and its control already
// appended, as the table starts out filled with null.
void Show(const ControlTable& table, int position, bool visible) {
  table[static_cast<std::size_t>(position)]->SetVisible(visible);
}

void Enable(const ControlTable& table, int position, bool enabled) {
  table[static_cast<std::size_t>(position)]->SetEnabled(enabled);
}

bool HasLights(const SIBLParam& param) {
  return !param.m_vecDirLightPositions.empty() && !param.m_vecDirLightColors.empty();
}

// The descriptor of `kind`, made with the defaults when the table has none.
SIBLSampler& SamplerOf(IBLSamplerTable& samplers, IBLTextureKind kind) {
  // The actions use this to edit a descriptor: a kind the cell was read without gets an entry here
  // the first time a file is picked or a mipmap setting changes for it.
  auto it = samplers.find(kind);
  if (it == samplers.end()) {
    SIBLSampler sampler;
    sampler.m_eName = kind;
    it = samplers.emplace(kind, sampler).first;
  }
  return it->second;
}

// Sets the visibility of controls `first` to `last` from the selected module and common
// texture and the cell's current switches and lights.
void ApplyMenuVisibility(const ControlTable& table, const EffectImageBasedLightCell& cell,
                         int first, int last) {
  // The module list sits at position 1 and the common texture list at 4. Their values and the
  // cell's switches are read afresh at each call, so a group that was hidden while something
  // changed comes back matching the present switches.
  const int32_t module = static_cast<ParamComboBoxControl*>(table[1])->GetCurrentValue();
  const int32_t texture = static_cast<ParamComboBoxControl*>(table[4])->GetCurrentValue();
  const SIBLSwitchOption& option = *cell.m_pSwitchOption;
  const bool lights = HasLights(*cell.m_pParam);
  const bool common = module == kModuleCommon;
  const bool pbr = module == kModulePBR;
  const bool separate = pbr && !option.m_bUsePBRTex;
  const bool lightGroup = module == kModuleLights && lights;
  const bool glitter = module == kModuleGlitter && option.m_bEnableGlitter;

  // States are worked out for positions 2 to 48 and applied just to the asked range. Entry 1 stays
  // false, so `first` must be at least 2 or the module list would hide itself. As an example, the
  // PBR module with the packed texture off, the roughness texture on and the metallic and AO
  // textures off shows 20, 21, 22, 24, 26, 27 and 28.
  std::array<bool, kControlCount + 1> visible{};
  for (int position : {2, 3, 4, 12, 13, 14, 15}) visible[position] = common;
  visible[5] = common && texture == kIBLTextureDFG;
  for (int position : {6, 7, 8})
    visible[position] = common && texture == kIBLTexturePrefilterEnvMap;
  visible[9] = common && texture == kIBLTextureBump;
  visible[10] = common && texture == kIBLTextureOpacity;
  visible[11] = visible[10] && option.m_bUseOpacityTex;
  visible[16] = module == kModuleDiffuse;
  visible[17] = visible[16] && !option.m_bUseDiffuseTex;
  visible[18] = visible[16] && option.m_bUseDiffuseTex;
  visible[20] = pbr;
  visible[19] = pbr && option.m_bUsePBRTex;
  for (int position : {21, 24, 27, 28}) visible[position] = separate;
  // A texture path and the slider it replaces follow one switch with opposite signs, so exactly
  // one of 22 and 23, and one of 25 and 26, is shown while the separate maps are in use.
  visible[22] = separate && option.m_bUseRoughnessTex;
  visible[23] = separate && !option.m_bUseRoughnessTex;
  visible[25] = separate && option.m_bUseMetallicTex;
  visible[26] = separate && !option.m_bUseMetallicTex;
  visible[29] = visible[30] = separate && option.m_bUseAOTex;
  visible[31] = module == kModuleIrradiance;
  visible[32] = visible[31] && option.m_bEnableIrrandiance;
  visible[33] = module == kModuleLights;
  // The light group needs stored lights as well as the module: with the lists empty just the
  // switch at 33 is shown.
  for (int position : {34, 35, 36}) visible[position] = lightGroup;
  visible[37] = visible[38] = lightGroup && option.m_bEnableClearCoat;
  visible[39] = module == kModuleGlitter;
  for (int position = 40; position <= 48; ++position) visible[position] = glitter;

  for (int position = first; position <= last; ++position) Show(table, position, visible[position]);
}

// The cell's direction lights from the first active slots of the light control.
void CopyLights(const ParamLightInfoControl& control, SIBLParam& param) {
  const ParamLightInfoControl::LightList& positions = control.GetLightPositions();
  const ParamLightInfoControl::LightList& colors = control.GetLightColors();
  const std::vector<float>& intensities = control.GetLightIntensities();
  // A capacity lowered after the count was set leaves fewer slots than the count.
  const std::size_t count = std::min({static_cast<std::size_t>(control.GetActiveLightCount()),
                                      positions.size(), colors.size(), intensities.size()});
  // Both lists get the same length, so index i names one light in both. A count of 0 empties them,
  // which HasLights reads as no lights.
  param.m_vecDirLightPositions.resize(count);
  param.m_vecDirLightColors.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      // Shown positions go back to stored units here: the control's default of (0, 0, 10) becomes
      // about (0, 0, 0.111).
      param.m_vecDirLightPositions[i][c] = positions[i][c] * kLightPositionUnscale;
      param.m_vecDirLightColors[i][c] = colors[i][c];
    }
    // The fourth colour component carries the intensity, which the control keeps in a list of its
    // own.
    param.m_vecDirLightColors[i][3] = intensities[i];
  }
}

}  // namespace

// Builds the 48 controls in list order first and sets their actions afterwards, since an action
// may use a control built later than its own; the module list's action shows and hides positions
// up to 48. The actions hold the raw cell, switch and parameter pointers taken here, so the
// objects behind m_pSwitchOption and m_pParam have to stay the same ones for as long as the
// controls can be dispatched.
void EffectImageBasedLightCell::GenerateParamControls() {
  EffectImageBasedLightCell* cell = this;
  SIBLSwitchOption* option = m_pSwitchOption.get();
  SIBLParam* param = m_pParam.get();
  // Shared, because the actions outlive this call, and those that show or enable controls through
  // the table keep their own reference. `at` is just for the building phase.
  auto table = std::make_shared<ControlTable>();
  table->fill(nullptr);
  ControlTable& at = *table;

  // The rebuilds after a change; each failure leaves the cell uninitialised.
  auto rebuildAll = [cell]() {  // filter, textures, bindings
    // The filter is built before the textures, and a failure stops the rest, leaving the bindings
    // as they were. Binding comes last because it joins what the two steps made. The actions in
    // this menu clear m_bIsInit on failure and do not set it again.
    if (!cell->InitProcessFilter() || !cell->InitSamplers()) {
      cell->m_bIsInit = false;
      return;
    }
    cell->BindMaterialTextures();
  };
  auto rebuildFilter = [cell]() {  // filter, bindings
    if (!cell->InitProcessFilter()) {
      cell->m_bIsInit = false;
      return;
    }
    cell->BindMaterialTextures();
  };
  auto reloadTextures = [cell]() {  // textures, bindings
    // For a changed image file or mipmap setting; the present filter stays and gets the new
    // textures bound.
    if (!cell->InitSamplers()) {
      cell->m_bIsInit = false;
      return;
    }
    cell->BindMaterialTextures();
  };

  // A null `key` leaves the control without a key name and without the forced first dispatch; the
  // mipmap switch is built that way.
  auto addSwitch = [&](int position, const char* label, const char* key, bool value) {
    auto* control = AppendControl<ParamBoolControl>(*this, at, position, label);
    control->SetDefaultValue(value);
    control->SetValue(value);
    if (key != nullptr) {
      control->SetKeyName(key);
      // The first Dispatch hands the value over.
      control->SetChanged(true);
    }
    return control;
  };
  // `scale` is the display scale: the slider shows the field times it.
  auto addSlider = [&](int position, const char* label, float* field, float upper, float lower,
                       float scale, bool flag) {
    // Without a field the slider starts at 0 and gets no action; the caller supplies both, as for
    // the mipmap count. With one, its action writes the field and rebuilds nothing. For the
    // rotation a field of 180 is shown as 1.8, and 1.8 times the unscale of 100 writes back 180.
    auto* control = AppendControl<ParamSliderControl>(*this, at, position, label);
    control->SetUpperBound(upper);
    control->SetLowerBound(lower);
    control->SetSliderFlag(flag);
    const float shown = field != nullptr ? *field * scale : 0.0f;
    control->SetDefaultValue(shown);
    control->SetValue(shown);
    if (field != nullptr) {
      const float unscale = 1.0f / scale;
      control->SetDispatchFunction(
          [control, field, unscale]() { *field = control->GetValue() * unscale; });
    }
    return control;
  };
  // A texture path shows the descriptor's full path; its action keeps the directory of the
  // relative path it was made with and takes the picked file's name, then runs `reload`.
  auto addTexturePath = [&](int position, const char* label, IBLTextureKind kind) {
    auto* control = AppendControl<ParamPathControl>(*this, at, position, label);
    std::string fullPath;
    std::string directory;
    GetSamplerPath(m_mapSamplers, kind, fullPath, directory);
    control->SetPath(fullPath);
    return std::make_pair(control, directory);
  };
  auto bindTexturePath = [cell](ParamPathControl* control, const std::string& directory,
                                IBLTextureKind kind, std::function<void()> reload) {
    control->SetDispatchFunction([cell, control, directory, kind, reload]() {
      const std::string& full = control->GetPath();
      const std::string name = ServiceEngine::FileManager::GetFileNameFromPath(full);
      // The descriptor is updated in full before `reload` runs, so that the rebuild sees the new
      // file. Joining adds no separator, so the directory has to end with one: "ibl/" and a picked
      // "/tmp/env.png" give "ibl/env.png", and an empty directory gives "env.png".
      SIBLSampler& sampler = SamplerOf(cell->m_mapSamplers, kind);
      sampler.m_strPath = directory.empty() ? name : directory + name;
      sampler.m_strFullPath = full;
      reload();
    });
  };

  const auto envSampler = m_mapSamplers.find(kIBLTexturePrefilterEnvMap);
  const bool hasEnvSampler = envSampler != m_mapSamplers.end();
  const bool lights = HasLights(*m_pParam);

  // 1 to 4: the module list, the model file, scatter and the common texture list.
  auto* modules = AppendControl<ParamComboBoxControl>(*this, at, 1, "IBL模块列表");
  modules->AddItem(kModuleCommon, "公共参数");
  modules->AddItem(kModuleDiffuse, "漫反射相关");
  modules->AddItem(kModulePBR, "PBR相关");
  modules->AddItem(kModuleIrradiance, "辐照度相关");
  modules->AddItem(kModuleLights, "光源相关");
  modules->AddItem(kModuleGlitter, "闪粉相关");
  modules->SetDefaultValue(kModuleCommon);
  auto* modelFile = AppendControl<ParamPathControl>(*this, at, 2, "Obj文件");
  modelFile->SetPath(m_strModelPath);
  auto* scatter = addSwitch(3, "散射开关", "ScatterSwitch", option->m_bEnableScatter);
  auto* textures = AppendControl<ParamComboBoxControl>(*this, at, 4, "公共素材列表");
  textures->AddItem(kIBLTextureDFG, "DFG(BRDF积分贴图)", true);
  textures->AddItem(kIBLTexturePrefilterEnvMap, "EnvMap(预滤波HDR环境贴图)", true);
  textures->AddItem(kIBLTextureBump, "Bump(凹凸素材)", true);
  textures->AddItem(kIBLTextureOpacity, "Opacity(透明度)", true);
  textures->SetDefaultValue(kIBLTextureDFG);

  // 5 to 15: the common textures and parameters.
  auto dfgPath = addTexturePath(5, "素材路径", kIBLTextureDFG);
  auto envPath = addTexturePath(6, "素材路径", kIBLTexturePrefilterEnvMap);
  // The mipmap flag and count live in the environment map's descriptor, not in the options or
  // parameters, and the count is an integer. So both get null bindings here and actions of their
  // own further down.
  auto* mipmap = addSwitch(7, "Mipmap开关", nullptr, hasEnvSampler && envSampler->second.m_bMipmap);
  auto* mipmapCount = addSlider(8, "MipMap个数", nullptr, 0.1f, 0.01f, kMipmapCountScale, false);
  const float shownCount =
      hasEnvSampler ? static_cast<float>(envSampler->second.m_nMipmapNum) * kMipmapCountScale
                    : kMipmapCountScale;
  mipmapCount->SetDefaultValue(shownCount);
  mipmapCount->SetValue(shownCount);
  // Without an environment map descriptor there is nothing for these two to edit; picking a file
  // for the map lets them be enabled later.
  mipmap->SetEnabled(hasEnvSampler);
  mipmapCount->SetEnabled(hasEnvSampler);
  auto bumpPath = addTexturePath(9, "素材路径", kIBLTextureBump);
  auto* opacity = addSwitch(10, "透明度素材", "OpacityTex", option->m_bUseOpacityTex);
  auto opacityPath = addTexturePath(11, "透明度素材", kIBLTextureOpacity);
  addSlider(12, "Bump透明度", &param->m_fBumpTextureAlpha, 1.0f, 0.0f, 1.0f, true);
  addSlider(13, "反射系数", &param->m_fReflectance, 1.0f, 0.0f, 1.0f, true);
  addSlider(14, "角度", &param->m_fEnvMapRotate, 3.6f, 0.0f, kRotateScale, false);
  addSlider(15, "强度", &param->m_fIBLLuminance, 1.0f, 0.0f, 1.0f, true);

  // 16 to 18: the diffuse group.
  auto* diffuse = addSwitch(16, "漫反射素材", "DiffuseTex", option->m_bUseDiffuseTex);
  auto* baseColor = AppendControl<ParamColorControl>(*this, at, 17, "IBL基础色");
  int rgba[4];
  for (int c = 0; c < 4; ++c) {
    // Components are floats of 0 to 1 shown as 0 to 255. 0.5 gives 127.5, which rounds to 128; the
    // action then stores 128 / 255, about 0.502, so a colour can shift slightly once the control
    // is dispatched.
    rgba[c] = static_cast<int>(std::lround(param->m_aBaseColor[c] * 255.0f));
  }
  baseColor->SetDefaultValue(rgba, 4);
  baseColor->SetColorValue(rgba, 4);
  auto diffusePath = addTexturePath(18, "素材路径", kIBLTextureDiffuse);

  // 19 to 30: the PBR group; the packed texture's path comes before its switch.
  auto pbrPath = addTexturePath(19, "PBR素材", kIBLTexturePBR);
  auto* pbr = addSwitch(20, "PBR素材", "PBRTex", option->m_bUsePBRTex);
  auto* roughness = addSwitch(21, "粗糙度素材", "RoughnessTex", option->m_bUseRoughnessTex);
  auto roughnessPath = addTexturePath(22, "粗糙度素材", kIBLTextureRoughness);
  addSlider(23, "粗糙度", &param->m_fRoughness, 1.0f, 0.0f, 1.0f, true);
  auto* metallic = addSwitch(24, "金属度素材", "MetallicTex", option->m_bUseMetallicTex);
  auto metallicPath = addTexturePath(25, "金属度素材", kIBLTextureMetallic);
  addSlider(26, "金属度", &param->m_fMetallic, 1.0f, 0.0f, 1.0f, true);
  addSlider(27, "AO程度", &param->m_fAODegree, 1.0f, 0.0f, 1.0f, true);
  auto* ao = addSwitch(28, "环境光遮蔽素材", "AOTex", option->m_bUseAOTex);
  auto aoPath = addTexturePath(29, "AO素材", kIBLTextureAO);
  addSlider(30, "AO素材程度", &param->m_fAOTextureAlpha, 1.0f, 0.0f, 1.0f, true);

  // 31, 32: the irradiance map.
  auto* irradiance = addSwitch(31, "使用素材", "EnableIrrandiance", option->m_bEnableIrrandiance);
  auto irradiancePath = addTexturePath(32, "素材路径", kIBLTextureIrrandianceMap);

  // 33 to 38: the direction lights and the clear coat.
  auto* useLights = addSwitch(33, "使用光源", "LightSwitch", lights);
  auto* lightInfo = AppendControl<ParamLightInfoControl>(*this, at, 34, "平行光");
  lightInfo->SetLightCapacity(kLightSlots);
  const std::size_t colorCount = m_pParam->m_vecDirLightColors.size();
  // With no stored lights one slot is still active, so turning the switch on yields one light from
  // the defaults below: shown position (0, 0, 10), white, intensity 10.
  lightInfo->SetActiveLightCount(colorCount == 0 ? 1 : static_cast<int32_t>(colorCount));
  lightInfo->SetFlag1(false);
  lightInfo->SetFlag2(true);
  lightInfo->SetFlag3(false);
  ParamLightInfoControl::LightList positions(kLightSlots, {0.0f, 0.0f, 10.0f});
  ParamLightInfoControl::LightList colors(kLightSlots, {1.0f, 1.0f, 1.0f});
  std::vector<float> intensities(kLightSlots, 10.0f);
  // Positions and colours are copied under separate length checks, since the two lists need not be
  // equally long; a slot past the end of either keeps its default there. The first three stored
  // lights are the ones taken over.
  for (std::size_t i = 0; i < static_cast<std::size_t>(kLightSlots); ++i) {
    if (i < m_pParam->m_vecDirLightPositions.size()) {
      const auto& stored = m_pParam->m_vecDirLightPositions[i];
      positions[i] = {stored[0] * kLightPositionScale, stored[1] * kLightPositionScale,
                      stored[2] * kLightPositionScale};
    }
    if (i < colorCount) {
      const auto& stored = m_pParam->m_vecDirLightColors[i];
      colors[i] = {stored[0], stored[1], stored[2]};
      intensities[i] = stored[3];
    }
  }
  lightInfo->SetLightPositions(positions);
  lightInfo->SetLightColors(colors);
  lightInfo->SetLightIntensities(intensities);
  // Element 0 is the upper bound and element 1 the lower. A shown range of -90 to 90 matches
  // stored components of -1 to 1.
  lightInfo->m_fPositionRange[0] = 90.0f;
  lightInfo->m_fPositionRange[1] = -90.0f;
  lightInfo->m_fIntensityRange[0] = 100.0f;
  lightInfo->m_fIntensityRange[1] = 0.0f;
  addSlider(35, "镜面反射强度", &param->m_fLightingSpecularAlpha, 1.0f, 0.0f, 1.0f, true);
  auto* clearCoat = addSwitch(36, "透明图层开关", "ClearCoatSwitch", option->m_bEnableClearCoat);
  addSlider(37, "透明图层程度", &param->m_fClearCoat, 1.0f, 0.0f, 1.0f, true);
  addSlider(38, "透明图层粗糙度", &param->m_fClearCoatRoughness, 1.0f, 0.0f, 1.0f, true);

  // 39 to 48: the glitter group.
  auto* glitter = addSwitch(39, "闪粉开关", "GlitterSwitch", option->m_bEnableGlitter);
  auto rainbowPath = addTexturePath(40, "彩虹素材", kIBLTextureRainBow);
  auto glitterMaskPath = addTexturePath(41, "闪粉蒙版", kIBLTextureGlitterMask);
  const char* scaleLabels[3] = {"ScaleX", "ScaleY", "ScaleZ"};
  const char* depthLabels[3] = {"DepthX", "DepthY", "DepthZ"};
  for (int c = 0; c < 3; ++c) {
    addSlider(42 + c, scaleLabels[c], &param->m_aGlitterScale[c], 100.0f, 0.0f, 1.0f, true);
  }
  for (int c = 0; c < 3; ++c) {
    addSlider(45 + c, depthLabels[c], &param->m_aGlitterDepth[c], 100.0f, 0.0f, 1.0f, true);
  }
  addSlider(48, "闪粉强度", &param->m_fGlitterIntensity, 10.0f, 0.0f, 1.0f, true);
  at[42]->SetEnabled(false);
  at[45]->SetEnabled(false);

  // The common group with the DFG entry selected, and the lights when the cell has some.
  for (int position = 1; position <= kControlCount; ++position) Show(at, position, false);
  // Must agree with what ApplyMenuVisibility gives for the common module and the DFG entry, the
  // defaults set above, because no selection has been dispatched yet.
  for (int position : {1, 2, 3, 4, 5, 12, 13, 14, 15}) Show(at, position, true);
  Show(at, 34, lights);

  // --- Actions.
  modules->SetDispatchFunction([table, cell]() { ApplyMenuVisibility(*table, *cell, 2, 48); });
  textures->SetDispatchFunction([table, cell]() { ApplyMenuVisibility(*table, *cell, 5, 11); });

  // Loads into a new model and swaps it in whether or not the load succeeded. No filter or texture
  // is rebuilt.
  modelFile->SetDispatchFunction([cell, modelFile]() {
    cell->m_strModelPath = modelFile->GetPath();
    // The model logs its own failure; the material then shows its clear colour.
    auto model = std::make_shared<ServiceEngine::ObjectModel>(cell->m_pServiceContextRef);
    model->Load(cell->m_strModelPath, kModelImportFlags);
    cell->m_pObjModel = std::move(model);
  });

  scatter->SetDispatchFunction([option, scatter, rebuildFilter]() {
    option->m_bEnableScatter = scatter->GetValue();
    rebuildFilter();
  });

  bindTexturePath(dfgPath.first, dfgPath.second, kIBLTextureDFG, reloadTextures);
  bindTexturePath(envPath.first, envPath.second, kIBLTexturePrefilterEnvMap, [cell, table]() {
    // Not the shared reload, because the two mipmap controls follow the outcome: both are disabled
    // on failure, and on success the count is enabled just when mipmaps are on.
    if (!cell->InitSamplers()) {
      cell->m_bIsInit = false;
      Enable(*table, 7, false);
      Enable(*table, 8, false);
      return;
    }
    Enable(*table, 7, true);
    Enable(*table, 8, SamplerOf(cell->m_mapSamplers, kIBLTexturePrefilterEnvMap).m_bMipmap);
    cell->BindMaterialTextures();
  });
  mipmap->SetDispatchFunction([cell, mipmap, mipmapCount]() {
    SIBLSampler& sampler = SamplerOf(cell->m_mapSamplers, kIBLTexturePrefilterEnvMap);
    // The flag is stored before InitSamplers so that the textures are rebuilt with it. The count
    // slider changes state only after a successful rebuild.
    sampler.m_bMipmap = mipmap->GetValue();
    if (!cell->InitSamplers()) {
      cell->m_bIsInit = false;
      return;
    }
    mipmapCount->SetEnabled(sampler.m_bMipmap);
    cell->BindMaterialTextures();
  });
  mipmapCount->SetDispatchFunction([cell, mipmapCount, reloadTextures]() {
    SIBLSampler& sampler = SamplerOf(cell->m_mapSamplers, kIBLTexturePrefilterEnvMap);
    // Rounded rather than cut off: a shown value times 100 may land a hair below the whole number,
    // and cutting it off would lose a level.
    sampler.m_nMipmapNum =
        static_cast<int32_t>(std::lround(mipmapCount->GetValue() * kMipmapCountUnscale));
    reloadTextures();
  });
  bindTexturePath(bumpPath.first, bumpPath.second, kIBLTextureBump, reloadTextures);
  opacity->SetDispatchFunction([option, opacity, table, rebuildAll]() {
    option->m_bUseOpacityTex = opacity->GetValue();
    Show(*table, 11, option->m_bUseOpacityTex);
    rebuildAll();
  });
  bindTexturePath(opacityPath.first, opacityPath.second, kIBLTextureOpacity, reloadTextures);

  diffuse->SetDispatchFunction([cell, option, diffuse, table]() {
    const bool value = diffuse->GetValue();
    option->m_bUseDiffuseTex = value;
    Show(*table, 17, !value);
    Show(*table, 18, value);
    // The filter alone is rebuilt here, so the image must already be in m_mapTextures. When the
    // switch goes on without one, the cell is marked uninitialised instead of being drawn with a
    // missing texture.
    if (!cell->InitProcessFilter()) {
      cell->m_bIsInit = false;
      LV_LOGE(LV_TAG_EFFECT,
              "pUseDiffuseTexSwitchCtrl->DispatchFunction InitProcessFilter return false!");
      return;
    }
    if (value && cell->m_mapTextures.count(kIBLTextureDiffuse) == 0) {
      cell->m_bIsInit = false;
      LV_LOGE(LV_TAG_EFFECT,
              "pUseDiffuseTexSwitchCtrl->DispatchFunction Diffuse texture is nullptr!");
      return;
    }
    cell->BindMaterialTextures();
  });
  baseColor->SetDispatchFunction([param, baseColor]() {
    const int* values = baseColor->GetColorValue();
    for (int c = 0; c < 4; ++c)
      param->m_aBaseColor[c] = static_cast<float>(values[c]) * kColorUnscale;
  });
  bindTexturePath(diffusePath.first, diffusePath.second, kIBLTextureDiffuse, reloadTextures);

  bindTexturePath(pbrPath.first, pbrPath.second, kIBLTexturePBR, reloadTextures);
  pbr->SetDispatchFunction([option, pbr, table, rebuildAll]() {
    const bool value = pbr->GetValue();
    option->m_bUsePBRTex = value;
    Show(*table, 19, value);
    // The packed texture replaces the separate maps, so 21 to 30 disappear. Switching back repeats
    // the rules of ApplyMenuVisibility: with just the metallic texture on, 21, 23, 24, 25, 27 and
    // 28 are shown. A change to those rules has to be made in both places.
    if (value) {
      for (int position = 21; position <= 30; ++position) Show(*table, position, false);
    } else {
      for (int position : {21, 24, 27, 28}) Show(*table, position, true);
      Show(*table, 22, option->m_bUseRoughnessTex);
      Show(*table, 23, !option->m_bUseRoughnessTex);
      Show(*table, 25, option->m_bUseMetallicTex);
      Show(*table, 26, !option->m_bUseMetallicTex);
      Show(*table, 29, option->m_bUseAOTex);
      Show(*table, 30, option->m_bUseAOTex);
    }
    rebuildAll();
  });
  roughness->SetDispatchFunction([option, roughness, table, rebuildAll]() {
    option->m_bUseRoughnessTex = roughness->GetValue();
    Show(*table, 22, option->m_bUseRoughnessTex);
    Show(*table, 23, !option->m_bUseRoughnessTex);
    rebuildAll();
  });
  bindTexturePath(roughnessPath.first, roughnessPath.second, kIBLTextureRoughness, reloadTextures);
  metallic->SetDispatchFunction([option, metallic, table, rebuildAll]() {
    option->m_bUseMetallicTex = metallic->GetValue();
    Show(*table, 25, option->m_bUseMetallicTex);
    Show(*table, 26, !option->m_bUseMetallicTex);
    rebuildAll();
  });
  bindTexturePath(metallicPath.first, metallicPath.second, kIBLTextureMetallic, reloadTextures);
  ao->SetDispatchFunction([option, ao, table, rebuildAll]() {
    option->m_bUseAOTex = ao->GetValue();
    Show(*table, 29, option->m_bUseAOTex);
    Show(*table, 30, option->m_bUseAOTex);
    rebuildAll();
  });
  bindTexturePath(aoPath.first, aoPath.second, kIBLTextureAO, reloadTextures);

  irradiance->SetDispatchFunction([option, irradiance, modules, table, rebuildAll]() {
    // The module check keeps 32 hidden when this runs while another group is selected, as the
    // first dispatch can do.
    option->m_bEnableIrrandiance = irradiance->GetValue();
    Show(*table, 32,
         modules->GetCurrentValue() == kModuleIrradiance && option->m_bEnableIrrandiance);
    rebuildAll();
  });
  bindTexturePath(irradiancePath.first, irradiancePath.second, kIBLTextureIrrandianceMap,
                  reloadTextures);

  useLights->SetDispatchFunction(
      [option, param, useLights, lightInfo, modules, table, rebuildFilter]() {
        // The control keeps its slots when the switch goes off, although the cell's lists are
        // emptied, so switching it on again copies the same lights back. The filter is rebuilt
        // either way, after the lists have their new length.
        const bool value = useLights->GetValue();
        const bool shown = modules->GetCurrentValue() == kModuleLights && value;
        for (int position : {34, 35, 36}) Show(*table, position, shown);
        Show(*table, 37, shown && option->m_bEnableClearCoat);
        Show(*table, 38, shown && option->m_bEnableClearCoat);
        param->m_vecDirLightPositions.clear();
        param->m_vecDirLightColors.clear();
        if (value) CopyLights(*lightInfo, *param);
        rebuildFilter();
      });
  lightInfo->SetDispatchFunction([param, lightInfo, rebuildFilter]() {
    CopyLights(*lightInfo, *param);
    rebuildFilter();
  });
  clearCoat->SetDispatchFunction([option, clearCoat, useLights, modules, table, rebuildFilter]() {
    option->m_bEnableClearCoat = clearCoat->GetValue();
    // The two clear-coat sliders need three things at once: the light module selected, the lights
    // on and the coat on.
    const bool shown = modules->GetCurrentValue() == kModuleLights && useLights->GetValue() &&
                       option->m_bEnableClearCoat;
    Show(*table, 37, shown);
    Show(*table, 38, shown);
    rebuildFilter();
  });

  glitter->SetDispatchFunction([option, glitter, modules, table, rebuildFilter]() {
    option->m_bEnableGlitter = glitter->GetValue();
    // Only the paths and the scales follow the switch; the depths and the intensity keep theirs.
    const bool shown = modules->GetCurrentValue() == kModuleGlitter && option->m_bEnableGlitter;
    for (int position = 40; position <= 44; ++position) Show(*table, position, shown);
    rebuildFilter();
  });
  bindTexturePath(rainbowPath.first, rainbowPath.second, kIBLTextureRainBow, reloadTextures);
  bindTexturePath(glitterMaskPath.first, glitterMaskPath.second, kIBLTextureGlitterMask,
                  reloadTextures);

  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
