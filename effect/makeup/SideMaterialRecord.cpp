/*
 * Moves one side's material settings between a JSON record and a FaceMaterialInfo with its
 * occlusion list. Reading applies the keys in turn, path, rectangle, then list, and skips missing
 * ones. Writing hands the image to WriteMakeupMaterials for the output folder and fills the record
 * with the bare file name, so the record can be read again with another directory.
 */
#include "effect/makeup/SideMaterialRecord.h"

#include <utility>

#include "config/log/Log.h"
#include "core/Rect.h"
#include "effect/makeup/FaceMaterialInfo.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/core/FileManager.h"

namespace EffectEngine {

void ReadSideMaterialRecord(const LVCore::lv_json& record, const std::string& directory,
                            FaceMaterialInfo& material, std::vector<int32_t>& shelterList,
                            const char* className, const char* functionName) {
  if (const LVCore::lv_json* path = LVCore::JsonFind(record, "Path")) {
    // An empty name stays empty: the folder alone is no material file.
    const std::string name = path->get<std::string>();
    material.SetPath(name.empty() ? name : directory + name);
  }
  if (const LVCore::lv_json* roi = LVCore::JsonFind(record, "RoiRect")) {
    const LVCore::lv_json::array_t& values = roi->get_ref<const LVCore::lv_json::array_t&>();
    if (values.size() < 4) {
      LV_LOGE(LV_TAG_EFFECT, "%s::%s::RoiRect holds %d numbers, 4 are needed; kept", className,
              functionName, static_cast<int>(values.size()));
    } else {
      float v[4];
      // The four values are converted before SetRoiRect is called, so a type error leaves the
      // rectangle alone. Further numbers in the array are ignored.
      for (std::size_t i = 0; i < 4; ++i) v[i] = LVCore::JsonToCheckedFloat(values.at(i));
      material.SetRoiRect(v[0], v[1], v[2], v[3]);
    }
  }
  if (const LVCore::lv_json* list = LVCore::JsonFind(record, "ShelterList")) {
    // Collected apart, so an entry that raises an error leaves the caller's list as it was; the
    // path and rectangle have been applied by then.
    std::vector<int32_t> parts;
    for (const LVCore::lv_json& entry : list->get_ref<const LVCore::lv_json::array_t&>()) {
      parts.push_back(LVCore::JsonToCheckedInt32(entry));
    }
    shelterList = std::move(parts);
  }
}

void WriteSideMaterialRecord(LVCore::lv_json& record, const std::string& outputDirectory,
                             const FaceMaterialInfo* material,
                             const std::vector<int32_t>& shelterList, bool saveOrgData) {
  const std::string path = material == nullptr ? std::string() : material->m_strPath;
  // The file goes out as the makeup cells save theirs; only its name is kept here.
  LVCore::lv_json files = LVCore::lv_json::object();
  // `files` is scratch that receives this call's JSON output; the record gets its own "Path"
  // below.
  WriteMakeupMaterials({path}, {material == nullptr ? nullptr : material->m_pMaterialTexture},
                       saveOrgData, files, outputDirectory);
  record["Path"] = ServiceEngine::FileManager::GetFileNameFromPath(path);
  LVCore::Rect_<int> rect(0, 0, 0, 0);
  if (material != nullptr) rect = saveOrgData ? material->m_orgRoiRect : material->m_refineRoiRect;
  record["RoiRect"] = MakeupRoiRectJson(rect);
  WriteMakeupShelterList(shelterList, record);
}

}  // namespace EffectEngine
