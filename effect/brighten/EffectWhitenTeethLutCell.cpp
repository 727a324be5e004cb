/*
 * Whitens teeth by sending their colours through a lookup image. The path comes from entry 1 of
 * "Paths" or from the path control, and the texture loaded from it is bound to the filter at each
 * drawn frame. Initialize needs the degree parameter, the material, the texture and the filters
 * together. The path control can swap the image later and sets the initialised flag again from the
 * outcome.
 */
#include "effect/brighten/EffectWhitenTeethLutCell.h"

#include <utility>

#include "effect/brighten/GLWhitenTeethProcessWithLutFilter.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/core/FileManager.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

// Gives null without a context, without a resource service or for an empty path; the callers take
// null as not ready.
std::shared_ptr<ServiceEngine::GLTexture> LoadLut(ServiceEngine::ServiceContext* context,
                                                  const std::string& path) {
  ServiceEngine::GLResourceService* resources =
      context == nullptr ? nullptr : context->GetGLResourceService();
  if (resources == nullptr || path.empty()) return nullptr;
  return resources->GenMaterialTextureAsSharedPtr(path, false);
}

}  // namespace

EffectWhitenTeethLutCell::EffectWhitenTeethLutCell() { m_strType = "Lut"; }

EffectWhitenTeethLutCell::~EffectWhitenTeethLutCell() {
  m_pLutFilter.reset();
  m_pLutTexture.reset();
}

void EffectWhitenTeethLutCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectWhitenTeethBaseCell::Read(json, directory);
  // With fewer than two entries the former path stays. This comes before FinishCellRead because
  // the path control is filled from this member.
  if (m_vecPaths.size() > 1) m_strLutPath = m_vecPaths[1];
  FinishCellRead(*this);
}

void EffectWhitenTeethLutCell::WriteMaterial(LVCore::lv_json& json,
                                             const std::string& outputDirectory) {
  // Without both resources nothing is written, so "RoiRect" and "ModelVersion" are left out as
  // well.
  if (m_pMaterialInfo == nullptr || m_pLutTexture == nullptr) return;
  const std::string lutName = ServiceEngine::FileManager::GetFileNameFromPath(m_strLutPath);
  // The order is the one Read expects: the material at 0, the lookup image at 1.
  json["Paths"] = LVCore::lv_json::array(
      {ServiceEngine::FileManager::GetFileNameFromPath(m_pMaterialInfo->m_strMaterialPath),
       lutName});
  if (!outputDirectory.empty() && !lutName.empty()) {
    // The name is appended directly, so `outputDirectory` has to end with a separator.
    ServiceEngine::FileManager::CopyFile(m_strLutPath, outputDirectory + lutName);
  }
  WriteMaterialFile(json, outputDirectory);
}

bool EffectWhitenTeethLutCell::CreateFilters() { return CreateWhitenFilter(m_pLutFilter); }

bool EffectWhitenTeethLutCell::IsReady() const {
  return EffectWhitenTeethBaseCell::IsReady() && m_pLutFilter != nullptr &&
         m_pLutTexture != nullptr;
}

bool EffectWhitenTeethLutCell::Initialize() {
  if (m_bIsInit) return true;
  if (m_pMaterialInfo != nullptr) m_pMaterialInfo->Initialize();
  // Loaded again at each attempt until the cell is initialised, so a path set after a failed
  // attempt is picked up.
  if (!m_strLutPath.empty()) m_pLutTexture = LoadLut(m_pServiceContextRef, m_strLutPath);
  if (m_pDegreeParam != nullptr && CreateFilters() && m_pLutTexture != nullptr &&
      m_pMaterialInfo != nullptr && m_pMaterialInfo->m_bIsInit) {
    m_bIsInit = true;
  }
  return m_bIsInit;
}

void EffectWhitenTeethLutCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !IsReady() || !HasActiveDegree()) return;
  static const MaskMessages kMessages = {
      "EffectWhitenTeethLutCell::DL MouthMask Data is invalid, replace with a white mask",
      "EffectWhitenTeethLutCell::AllInOne FaceParsing Feature Data is invalid, replace with a "
      "white mask",
      "EffectWhitenTeethLutCell::DL MouthMask Data is invalid, replace with a white mask",
      "EffectWhitenTeethLutCell::AllInOne FaceParsing Feature Data is invalid, replace with a "
      "white mask",
  };
  GLWhitenTeethProcessWithLutFilter& filter = *m_pLutFilter;
  // The callback reads the member when it runs, so a texture swapped between two frames is used in
  // the next one.
  RenderTeeth(doubleBuffer, filter, kMessages,
              [this, &filter]() { filter.BindMaterial(m_pLutTexture.get(), 0); });
}

void EffectWhitenTeethLutCell::GenerateParamControls() {
  auto pathOwned = std::make_unique<ParamPathControl>();
  ParamPathControl* path = pathOwned.get();
  path->SetParamFlag(-1);
  path->SetLabel("基准图路径");
  path->SetPath(m_strLutPath);
  path->SetDispatchFunction([this, path]() {
    const std::string& value = path->GetPath();
    // An emptied field is ignored and the current image stays in use.
    if (value.empty()) return;
    m_strLutPath = value;
    // Entry 0 belongs to the material, so it is filled first; otherwise the lookup path would land
    // in the material's place.
    if (m_vecPaths.empty()) {
      m_vecPaths.push_back(m_pMaterialInfo != nullptr ? m_pMaterialInfo->m_strMaterialPath
                                                      : std::string());
    }
    // A list with one entry grows to two, while a longer one keeps its later entries.
    if (m_vecPaths.size() < 2) m_vecPaths.resize(2);
    m_vecPaths[1] = value;
    m_pLutTexture = LoadLut(m_pServiceContextRef, value);
    // A failed load clears the flag: Render stops drawing and Initialize can try again. After a
    // good load the flag is set only if the filters, degree and material are there too.
    m_bIsInit = m_pLutTexture != nullptr && IsReady();
  });
  AddParamControl(std::move(pathOwned));

  EffectWhitenTeethBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
