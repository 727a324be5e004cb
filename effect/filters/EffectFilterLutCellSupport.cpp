/*
 * Moves a look-up image and its opacity between JSON, GL texture and parameter controls for cells
 * that own both as members. The functions hold no state; the control callbacks write directly into
 * the members passed by reference. A changed path reloads the texture and then has the cell
 * rebuild its filter, whereas a changed opacity is only stored and enters through LutStrength.
 */
#include "effect/filters/EffectFilterLutCellSupport.h"

#include <cmath>
#include <memory>
#include <utility>

#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/ParamControl.h"
#include "service/core/FileManager.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLUtils.h"
#include "service/image/Image.h"

namespace EffectEngine {

std::shared_ptr<ServiceEngine::GLTexture> LoadLutTexture(ServiceEngine::ServiceContext* context,
                                                         const std::string& path) {
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(context);
  if (resources == nullptr || path.empty()) return nullptr;
  return resources->GenMaterialTextureAsSharedPtr(path, false);
}

void ReadLutKeys(const LVCore::lv_json& json, const std::string& directory, std::string& lutPath,
                 float& opacity) {
  if (const LVCore::lv_json* path = LVCore::JsonFind(json, "Path")) {
    // No separator is inserted: "luts/" and "a.png" give "luts/a.png", so the directory has to end
    // with one.
    lutPath = directory + path->get<std::string>();
  }
  float percent = 0.0f;
  // Read through a local so that an absent key leaves the opacity alone; 80 in the file becomes
  // 0.8.
  if (ReadJsonFloat(json, "Opacity", percent)) opacity = percent / 100.0f;
}

void WriteLutPath(LVCore::lv_json& json, const std::string& outputDirectory,
                  const std::string& lutPath, const ServiceEngine::GLTexture* lutTexture) {
  const std::string name = ServiceEngine::FileManager::GetFileNameFromPath(lutPath);
  // The name is written even when no image gets saved below.
  json["Path"] = name;
  if (outputDirectory.empty() || name.empty() || lutTexture == nullptr ||
      !lutTexture->m_bIsValid) {
    return;
  }
  // The pixels come from the texture, not from the source file, so a GL context must be current
  // here. The unique_ptr owns the returned image and frees it after saving.
  std::unique_ptr<ServiceEngine::Image> pixels(ServiceEngine::GLUtils::ReadPixelFull(
      lutTexture->m_nTextureId, static_cast<GLenum>(lutTexture->m_nFormat), lutTexture->m_nWidth,
      lutTexture->m_nHeight));
  if (pixels != nullptr) pixels->Save((outputDirectory + name).c_str());
}

void WriteLutOpacity(LVCore::lv_json& json, float opacity) {
  // Adding 0.5 before truncating rounds: 0.426 gives 43.1 and is stored as 43, while 0.424 gives
  // 42.9 and is stored as 42.
  json["Opacity"] = static_cast<int32_t>(std::trunc(opacity * 100.0f + 0.5f));
}

void AddLutPathControl(EffectBaseCell& cell, std::string& lutPath,
                       std::shared_ptr<ServiceEngine::GLTexture>& lutTexture,
                       std::function<bool()> initFilter) {
  auto owned = std::make_unique<ParamPathControl>();
  ParamPathControl* control = owned.get();
  control->SetParamFlag(-1);
  control->SetLabel("基准图");
  control->SetKeyName("LutMaterial");
  control->SetPath(lutPath);
  EffectBaseCell* owner = &cell;
  control->SetDispatchFunction([owner, control, &lutPath, &lutTexture, initFilter]() {
    const std::string path = control->GetPath();
    if (path.empty()) return;
    lutPath = path;
    lutTexture = LoadLutTexture(owner->m_pServiceContextRef, path);
    // Called after path and texture are replaced, so it sees the new image, or null if loading
    // failed. It is called unchecked and must therefore hold a function.
    owner->m_bIsInit = initFilter();
  });
  cell.AddParamControl(std::move(owned));
}

void AddLutOpacityControl(EffectBaseCell& cell, float& opacity) {
  AddSliderControl(cell, "透明度", "Opacity", 0.0f, 1.0f, opacity,
                   [&opacity](float value) { opacity = value; });
}

float LutStrength(const EffectBaseCell& cell, float opacity) {
  // Opacity 0.5 at degree 0.6 gives a strength of 0.3.
  return cell.m_pDegreeParam == nullptr ? 0.0f : opacity * cell.m_pDegreeParam->GetDegree();
}

}  // namespace EffectEngine
