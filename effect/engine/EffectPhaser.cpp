/*
 * Turns a JSON configuration file into effect cells. FilePhaser resolves the path, parses the file
 * and walks its "Effects" array; for each named entry GenerateEffect picks a table row by name,
 * and for a family also by "Type", and the new cell then gets the service context and reads its
 * own settings from the entry. The two static tables depend on each other: the family table
 * decides whether "Type" is looked at, the row table which class is built. Cells stay in smart
 * pointers until the walk is complete and then pass to the caller as raw pointers.
 */
#include "effect/engine/EffectPhaser.h"

#include <cstddef>
#include <utility>

#include "config/log/Log.h"
#include "effect/brighten/EffectBrightEyeCell.h"
#include "effect/brighten/EffectBrightEyeV2Cell.h"
#include "effect/brighten/EffectWhitenTeethHslCell.h"
#include "effect/brighten/EffectWhitenTeethLutCell.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/EffectDebugCell.h"
#include "effect/filters/EffectDrawAlphabetCell.h"
#include "effect/filters/EffectFilterBlendColorDLMaskCell.h"
#include "effect/filters/EffectFilterBlendColorMaterialMaskCell.h"
#include "effect/filters/EffectFilterBlendColorNormalCell.h"
#include "effect/filters/EffectFilterBlendImageAnchorCell.h"
#include "effect/filters/EffectFilterBlendImageDLMaskCell.h"
#include "effect/filters/EffectFilterBlendImageMaterialMaskCell.h"
#include "effect/filters/EffectFilterBlendImageNormalCell.h"
#include "effect/filters/EffectFilterLutDLMaskCell.h"
#include "effect/filters/EffectFilterLutMaterialMaskCell.h"
#include "effect/filters/EffectFilterLutNormalCell.h"
#include "effect/filters/EffectFilterLutRefMaskCell.h"
#include "effect/finishing/EffectDispersionCell.h"
#include "effect/finishing/EffectDispersionV2Cell.h"
#include "effect/finishing/EffectDistortionCorrectionCell.h"
#include "effect/finishing/EffectFaceStickerCell.h"
#include "effect/finishing/EffectPanoLightPseudo3DFaceMaskCell.h"
#include "effect/finishing/EffectPanoLightPseudo3DNormalCell.h"
#include "effect/makeup/EffectEyeBrowSymmetryDeformCell.h"
#include "effect/makeup/EffectLipColorIBLCell.h"
#include "effect/makeup/EffectMakeupBlusherNormalMixColorCell.h"
#include "effect/makeup/EffectMakeupBlusherNormalMixImageCell.h"
#include "effect/makeup/EffectMakeupEyeBrowNormalGroupMixColorCell.h"
#include "effect/makeup/EffectMakeupEyeBrowNormalGroupMixImageCell.h"
#include "effect/makeup/EffectMakeupEyeBrowNormalMixColorCell.h"
#include "effect/makeup/EffectMakeupEyeBrowNormalMixImageCell.h"
#include "effect/makeup/EffectMakeupEyeBrowSymmetryMixColorCell.h"
#include "effect/makeup/EffectMakeupEyeBrowSymmetryMixImageCell.h"
#include "effect/makeup/EffectMakeupEyeLash3DCell.h"
#include "effect/makeup/EffectMakeupEyeLashNormalGroupMixImageCell.h"
#include "effect/makeup/EffectMakeupEyeLashNormalMixImageCell.h"
#include "effect/makeup/EffectMakeupEyeNormalGroupLutCell.h"
#include "effect/makeup/EffectMakeupEyeNormalGroupMixImageCell.h"
#include "effect/makeup/EffectMakeupEyeNormalLutCell.h"
#include "effect/makeup/EffectMakeupEyeNormalMixImageCell.h"
#include "effect/makeup/EffectMakeupEyePupilCell.h"
#include "effect/makeup/EffectMakeupEyePupilGroupCell.h"
#include "effect/makeup/EffectMakeupEyeSymmetryGroupLutCell.h"
#include "effect/makeup/EffectMakeupEyeSymmetryGroupMixImageCell.h"
#include "effect/makeup/EffectMakeupEyeSymmetryLutCell.h"
#include "effect/makeup/EffectMakeupEyeSymmetryMixImageCell.h"
#include "effect/makeup/EffectMakeupLipStickNormalLutCell.h"
#include "effect/makeup/EffectMakeupLipStickNormalMixImageCell.h"
#include "effect/makeup/EffectMakeupSilkWormCell.h"
#include "effect/reshape/EffectEyeRefineCell.h"
#include "effect/reshape/EffectFacialRefine3DCell.h"
#include "effect/reshape/EffectFacialRefineCell.h"
#include "effect/reshape/EffectFacialRefineV2Cell.h"
#include "effect/reshape/EffectHeadNarrowGroupCell.h"
#include "effect/reshape/EffectLocalWarpCell.h"
#include "effect/retouch/EffectRetouchFoggyAdvanceCell.h"
#include "effect/retouch/EffectRetouchFoggyFaceMaskCell.h"
#include "effect/retouch/EffectRetouchFoggySimpleCell.h"
#include "effect/retouch/EffectRetouchHessianCell.h"
#include "effect/retouch/EffectRetouchMoisturizingSimpleCell.h"
#include "effect/retouch/EffectRetouchMoisturizingSkinMaskCell.h"
#include "effect/retouch/EffectRetouchTextureFaceMaskCell.h"
#include "effect/retouch/EffectRetouchTextureFaceMaterialCell.h"
#include "effect/retouch/EffectRetouchTextureNonFaceSkinCell.h"
#include "effect/retouch/EffectRetouchTextureSimpleCell.h"
#include "effect/retouch/EffectRetouchTextureSkinMaskCell.h"
#include "effect/retouch/EffectSpotlessCell.h"
#include "effect/smoothing/EffectEnhanceDetailCell.h"
#include "effect/smoothing/EffectFacialSmoothCell.h"
#include "effect/smoothing/EffectFacialSmoothSimpleCell.h"
#include "effect/smoothing/EffectFacialSmoothV2Cell.h"
#include "effect/smoothing/EffectRandomNoiseCell.h"
#include "effect/smoothing/EffectRetouchGaussBilateralSimpleCell.h"
#include "effect/smoothing/EffectRetouchHLFreqSimpleCell.h"
#include "effect/smoothing/EffectRetouchHLFreqWithFaceCell.h"
#include "effect/smoothing/EffectRetouchSurfaceSimpleCell.h"
#include "effect/smoothing/EffectSharpnessCell.h"
#include "service/core/FileManager.h"
#include "service/core/PathService.h"
#include "service/core/ServiceContext.h"

namespace EffectEngine {

namespace {

using CellFactory = std::unique_ptr<EffectBaseCell> (*)();

// Gives each cell class a factory with the same signature, so that a plain function pointer can
// sit in the constexpr table. A class used here needs a default constructor and must derive from
// EffectBaseCell, because the returned unique_ptr converts to the base type.
template <class Cell>
std::unique_ptr<EffectBaseCell> Make() {
  return std::make_unique<Cell>();
}

// Rows are tried from top to bottom and the first match wins, so a second row with the same name
// and type would never be reached. Adding a cell class takes one row here, plus a family-table
// entry if the row has a type.
struct CellRow {
  // Compared as a whole and with case, which is why "NONE" and "None" each have a row, and why
  // "FacialSmooth" does not catch "FacialSmoothV2".
  const char* pName;
  const char* pType;  // null for a name that is not a family
  CellFactory make;
};

// Every cell a configuration can name; a family has one row per "Type".
constexpr CellRow kCellRows[] = {
    {"NONE", nullptr, &Make<EffectBaseCell>},
    {"None", nullptr, &Make<EffectBaseCell>},
    {"Debug", nullptr, &Make<EffectDebugCell>},
    {"FilterBlendImageAnchor", nullptr, &Make<EffectFilterBlendImageAnchorCell>},
    {"DrawAlphabet", nullptr, &Make<EffectDrawAlphabetCell>},
    {"Spotless", nullptr, &Make<EffectSpotlessCell>},
    {"RetouchFoggy", "Simple", &Make<EffectRetouchFoggySimpleCell>},
    {"RetouchFoggy", "FaceMask", &Make<EffectRetouchFoggyFaceMaskCell>},
    {"RetouchFoggy", "Advance", &Make<EffectRetouchFoggyAdvanceCell>},
    {"RetouchTexture", "Simple", &Make<EffectRetouchTextureSimpleCell>},
    {"RetouchTexture", "FaceMaterial", &Make<EffectRetouchTextureFaceMaterialCell>},
    {"RetouchTexture", "SkinMask", &Make<EffectRetouchTextureSkinMaskCell>},
    {"RetouchTexture", "FaceMask", &Make<EffectRetouchTextureFaceMaskCell>},
    {"RetouchTexture", "NonFaceSkin", &Make<EffectRetouchTextureNonFaceSkinCell>},
    {"RetouchHessian", nullptr, &Make<EffectRetouchHessianCell>},
    {"RetouchMoisturizing", "Simple", &Make<EffectRetouchMoisturizingSimpleCell>},
    {"RetouchMoisturizing", "SkinMask", &Make<EffectRetouchMoisturizingSkinMaskCell>},
    {"RetouchSurface", "Simple", &Make<EffectRetouchSurfaceSimpleCell>},
    {"RetouchGaussBilateral", "Simple", &Make<EffectRetouchGaussBilateralSimpleCell>},
    {"FacialSmoothSimple", nullptr, &Make<EffectFacialSmoothSimpleCell>},
    {"FacialSmooth", nullptr, &Make<EffectFacialSmoothCell>},
    {"FacialSmoothV2", nullptr, &Make<EffectFacialSmoothV2Cell>},
    {"RetouchHLFreq", "Simple", &Make<EffectRetouchHLFreqSimpleCell>},
    {"RetouchHLFreq", "WithFace", &Make<EffectRetouchHLFreqWithFaceCell>},
    {"BrightEye", nullptr, &Make<EffectBrightEyeCell>},
    {"BrightEyeV2", nullptr, &Make<EffectBrightEyeV2Cell>},
    {"WhitenTeeth", "Lut", &Make<EffectWhitenTeethLutCell>},
    {"WhitenTeeth", "Hsl", &Make<EffectWhitenTeethHslCell>},
    {"MakeupBlusherNormal", "Color", &Make<EffectMakeupBlusherNormalMixColorCell>},
    {"MakeupBlusherNormal", "Image", &Make<EffectMakeupBlusherNormalMixImageCell>},
    {"MakeupLipStickNormal", "Image", &Make<EffectMakeupLipStickNormalMixImageCell>},
    {"MakeupLipStickNormal", "Lut", &Make<EffectMakeupLipStickNormalLutCell>},
    {"LipStickIBL", nullptr, &Make<EffectLipColorIBLCell>},
    {"MakeupEyeNormal", "Image", &Make<EffectMakeupEyeNormalMixImageCell>},
    {"MakeupEyeNormal", "Lut", &Make<EffectMakeupEyeNormalLutCell>},
    {"MakeupEyeNormalGroup", "Image", &Make<EffectMakeupEyeNormalGroupMixImageCell>},
    {"MakeupEyeNormalGroup", "Lut", &Make<EffectMakeupEyeNormalGroupLutCell>},
    {"MakeupEyeSymmetry", "Image", &Make<EffectMakeupEyeSymmetryMixImageCell>},
    {"MakeupEyeSymmetry", "Lut", &Make<EffectMakeupEyeSymmetryLutCell>},
    {"MakeupEyeSymmetryGroup", "Image", &Make<EffectMakeupEyeSymmetryGroupMixImageCell>},
    {"MakeupEyeSymmetryGroup", "Lut", &Make<EffectMakeupEyeSymmetryGroupLutCell>},
    {"MakeupEyeLashNormal", "Image", &Make<EffectMakeupEyeLashNormalMixImageCell>},
    {"MakeupEyeLashNormalGroup", "Image", &Make<EffectMakeupEyeLashNormalGroupMixImageCell>},
    {"MakeupEyeLash3D", nullptr, &Make<EffectMakeupEyeLash3DCell>},
    {"MakeupEyeBrowNormal", "Color", &Make<EffectMakeupEyeBrowNormalMixColorCell>},
    {"MakeupEyeBrowNormal", "Image", &Make<EffectMakeupEyeBrowNormalMixImageCell>},
    {"MakeupEyeBrowNormalGroup", "Color", &Make<EffectMakeupEyeBrowNormalGroupMixColorCell>},
    {"MakeupEyeBrowNormalGroup", "Image", &Make<EffectMakeupEyeBrowNormalGroupMixImageCell>},
    {"MakeupEyeBrowSymmetry", "Color", &Make<EffectMakeupEyeBrowSymmetryMixColorCell>},
    {"MakeupEyeBrowSymmetry", "Image", &Make<EffectMakeupEyeBrowSymmetryMixImageCell>},
    {"EyeBrowSymmetryDeform", nullptr, &Make<EffectEyeBrowSymmetryDeformCell>},
    {"MakeupSilkWorm", nullptr, &Make<EffectMakeupSilkWormCell>},
    {"MakeupEyePupil", nullptr, &Make<EffectMakeupEyePupilCell>},
    {"MakeupEyePupilGroup", nullptr, &Make<EffectMakeupEyePupilGroupCell>},
    {"EyeRefine", nullptr, &Make<EffectEyeRefineCell>},
    {"LocalWarp", nullptr, &Make<EffectLocalWarpCell>},
    {"FacialRefine", nullptr, &Make<EffectFacialRefineCell>},
    {"FacialRefineV2", nullptr, &Make<EffectFacialRefineV2Cell>},
    {"FacialRefine3D", nullptr, &Make<EffectFacialRefine3DCell>},
    {"HeadNarrowGroup", nullptr, &Make<EffectHeadNarrowGroupCell>},
    {"FilterLutNormal", nullptr, &Make<EffectFilterLutNormalCell>},
    {"FilterLutDLMask", nullptr, &Make<EffectFilterLutDLMaskCell>},
    {"FilterLutRefMask", nullptr, &Make<EffectFilterLutRefMaskCell>},
    {"FilterLutMTMask", nullptr, &Make<EffectFilterLutMaterialMaskCell>},
    {"FilterBlendImageNormal", nullptr, &Make<EffectFilterBlendImageNormalCell>},
    {"FilterBlendImageDLMask", nullptr, &Make<EffectFilterBlendImageDLMaskCell>},
    {"FilterBlendImageMTMask", nullptr, &Make<EffectFilterBlendImageMaterialMaskCell>},
    {"FilterBlendColorNormal", nullptr, &Make<EffectFilterBlendColorNormalCell>},
    {"FilterBlendColorDLMask", nullptr, &Make<EffectFilterBlendColorDLMaskCell>},
    {"FilterBlendColorMTMask", nullptr, &Make<EffectFilterBlendColorMaterialMaskCell>},
    {"Sharpness", nullptr, &Make<EffectSharpnessCell>},
    {"EnhanceDetail", nullptr, &Make<EffectEnhanceDetailCell>},
    {"RandomNoise", nullptr, &Make<EffectRandomNoiseCell>},
    {"DistortionCorrection", nullptr, &Make<EffectDistortionCorrectionCell>},
    {"PanoLightPseudo3D", "FaceMask", &Make<EffectPanoLightPseudo3DFaceMaskCell>},
    {"PanoLightPseudo3D", "Normal", &Make<EffectPanoLightPseudo3DNormalCell>},
    {"Dispersion", nullptr, &Make<EffectDispersionCell>},
    {"DispersionV2", nullptr, &Make<EffectDispersionV2Cell>},
    {"FaceSticker", nullptr, &Make<EffectFaceStickerCell>},
};

// Besides supplying log text, an entry here is what marks a name as a family. Every name with
// typed rows in kCellRows must be listed: without it GenerateEffect would leave the type empty,
// and none of that name's typed rows would match.
struct FamilyWord {
  const char* pName;
  const char* pWord;
};

// How the unknown-type message names each family.
constexpr FamilyWord kFamilyWords[] = {
    {"RetouchFoggy", "Retouch Foggy"},
    {"RetouchTexture", "Retouch Texture"},
    {"RetouchMoisturizing", "Retouch Moisturizing"},
    {"RetouchSurface", "Retouch Surface"},
    {"RetouchGaussBilateral", "Retouch GaussBilateral"},
    {"RetouchHLFreq", "Retouch HLFreq"},
    {"WhitenTeeth", "WhitenTeeth"},
    {"MakeupBlusherNormal", "MakeupBlusherNormal"},
    {"MakeupLipStickNormal", "MakeupLipStickNormal"},
    {"MakeupEyeNormal", "MakeupEyeNormal"},
    {"MakeupEyeNormalGroup", "MakeupEyeNormalGroup"},
    {"MakeupEyeSymmetry", "MakeupEyeSymmetry"},
    {"MakeupEyeSymmetryGroup", "MakeupEyeSymmetryGroup"},
    {"MakeupEyeLashNormal", "MakeupEyeLashNormal"},
    {"MakeupEyeLashNormalGroup", "MakeupEyeLashNormalGroup"},
    {"MakeupEyeBrowNormal", "MakeupEyeBrowNormal"},
    {"MakeupEyeBrowNormalGroup", "MakeupEyeBrowNormalGroup"},
    {"MakeupEyeBrowSymmetry", "MakeupEyeBrowSymmetry"},
    {"PanoLightPseudo3D", "PanoLightPseudo3D"},
};

// The family word of `name`; null when `name` is no family.
const char* FamilyWordOf(const std::string& name) {
  for (const FamilyWord& family : kFamilyWords) {
    if (name == family.pName) return family.pWord;
  }
  return nullptr;
}

}  // namespace

EffectPhaser::EffectPhaser() = default;

EffectPhaser::~EffectPhaser() = default;

// On success `cells` has one slot per element of "Effects" and the caller owns the cells in it.
// True only means that the array was found and walked: slots can still be null, so each pointer
// needs a check. False leaves `cells` empty. A JSON value of the wrong type is not turned into
// false; its exception travels on to the caller.
bool EffectPhaser::FilePhaser(const std::string& path, std::vector<EffectBaseCell*>& cells) {
  // Clearing first gives both failure returns an empty list. Pointers that were already in the
  // vector are dropped, not deleted, so the caller must have taken them over before reusing it.
  cells.clear();
  std::string resolved;
  // Without a context or a path service `resolved` stays empty; the path as given is not tried in
  // its place.
  if (m_pServiceContextRef != nullptr) {
    if (const ServiceEngine::PathService* paths = m_pServiceContextRef->GetPathService()) {
      resolved = paths->GetTotalPathFromWholePaths(path);
    }
  }

  LVCore::lv_json root;
  bool parsed = false;
  // Only malformed JSON text is caught here. Other exceptions pass through, and at this point no
  // cell exists that would have to be freed.
  try {
    parsed = ServiceEngine::FileManager::ParseWithJsonFile(resolved.c_str(), root);
  } catch (const LVCore::lv_json::parse_error&) {
    parsed = false;  // malformed text fails as an unreadable file does
  }
  if (!parsed) {
    // The message shows the path as the caller gave it, because `resolved` can be empty here; the
    // later message about "Effects" shows the resolved one.
    LV_LOGE(LV_TAG_SERVICE, "EffectPhaser::%s ParseWithJsonFile failed, filePath: %s.",
            __FUNCTION__, path.c_str());
    return false;
  }

  const LVCore::lv_json* effects = LVCore::JsonFind(root, "Effects");
  // Anything but an array lists no cells and counts as missing.
  if (effects == nullptr || !effects->is_array()) {
    LV_LOGE(LV_TAG_SERVICE, "EffectPhaser::%s failed, could not find Effects, filePath: %s.",
            __FUNCTION__, resolved.c_str());
    return false;
  }

  // The caller's vector holds nothing but nulls until the last loop. If the walk throws, the cells
  // die with `built` and the caller is left with no pointer to a freed cell.
  cells.assign(effects->size(), nullptr);
  // Owned here until the walk is through, so a type error out of a cell's Read frees them.
  std::vector<std::unique_ptr<EffectBaseCell>> built(effects->size());
  // Taken from the resolved path, not from the argument, so each cell's Read is given the
  // directory in which the parsed file really lies.
  const std::string directory = ServiceEngine::FileManager::GetDirectoryFromPath(resolved);
  // Counts the entries that have a name, not the positions in the array. With three entries of
  // which the second has no "EffectName", the first fills slot 0, the third fills slot 1, and slot
  // 2 stays null.
  std::size_t index = 0;
  for (const LVCore::lv_json& entry : *effects) {
    const LVCore::lv_json* name = LVCore::JsonFind(entry, "EffectName");
    if (name == nullptr) {
      LV_LOGE(LV_TAG_SERVICE, "EffectPhaser::%s failed, could not find Effect Name.", __FUNCTION__);
      continue;
    }
    // The name must be a JSON string, otherwise get throws and the whole file is given up. An
    // unknown name is milder: GenerateEffect logs it and returns null, and the walk goes on.
    std::unique_ptr<EffectBaseCell> cell = GenerateEffect(name->get<std::string>(), entry);
    if (cell) {
      // The context is set before Read, so that it is already in place if reading the settings
      // calls for a service.
      cell->SetServiceContext(m_pServiceContextRef);
      cell->Read(entry, directory);
    }
    // A null cell still uses up its slot, so an unknown name keeps its position among the named
    // entries. The index rises at most once per entry and therefore stays within `built`.
    built.at(index++) = std::move(cell);
  }
  // Ownership changes hands only here. Both vectors have the same size, so neither at nor release
  // can throw halfway, and no cell ends up leaked or owned twice.
  for (std::size_t i = 0; i < built.size(); ++i) cells.at(i) = built[i].release();
  return true;
}

// Builds the cell for one entry and gives it its name, leaving context and settings to FilePhaser.
// For the name "WhitenTeeth" with "Type" "Hsl", the family word is found and the type read; the
// "Lut" row matches by name but fails on type, and the next row yields an
// EffectWhitenTeethHslCell.
std::unique_ptr<EffectBaseCell> EffectPhaser::GenerateEffect(const std::string& name,
                                                             const LVCore::lv_json& effect) {
  const char* familyWord = FamilyWordOf(name);
  std::string type;
  // "Type" is read for families only, so in any other entry it is ignored, whatever its JSON type.
  // A family entry without "Type" keeps the empty string, which equals no row's type, and ends in
  // the error messages below.
  if (familyWord != nullptr) {
    if (const LVCore::lv_json* value = LVCore::JsonFind(effect, "Type")) {
      type = value->get<std::string>();
    }
  }
  for (const CellRow& row : kCellRows) {
    if (name != row.pName) continue;
    // The null test has to come first, since comparing a std::string with a null character pointer
    // is undefined behaviour. A row without a type matches on its name alone.
    if (row.pType != nullptr && type != row.pType) continue;
    std::unique_ptr<EffectBaseCell> cell = row.make();
    // The cell gets the configuration's name without the type, so the "Lut" and "Hsl" cells of
    // "WhitenTeeth" both carry the name "WhitenTeeth".
    cell->SetEffectName(name);
    return cell;
  }
  // A family whose type matched no row logs two messages, this one with the type and the general
  // one after it; a name that is no family logs just the general one.
  if (familyWord != nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "EffectPhaser::%s:: Undefined %s type:%s ", __FUNCTION__, familyWord,
            type.c_str());
  }
  LV_LOGE(LV_TAG_SERVICE, "EffectPhaser::%s:: Undefined Effect Class: %s", __FUNCTION__,
          name.c_str());
  // Null rejects this one entry, not the file: FilePhaser stores it in the entry's slot and
  // carries on.
  return nullptr;
}

}  // namespace EffectEngine
