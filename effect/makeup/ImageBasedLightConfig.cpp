/*
 * Converts an image-based-light description between JSON and the records used for drawing, in
 * three sections: switches, parameters and samplers. An absent section leaves the caller's data
 * alone; a present switch or parameter section is read into a fresh default record that then
 * replaces the old one, so a missing key means the default and not the earlier value. The
 * parameter writer needs the switches too, because they decide which values are stored. Samplers
 * live in a table keyed by texture kind, and writing them can also copy the texture files with
 * their numbered mipmap levels.
 */
#include "effect/makeup/ImageBasedLightConfig.h"

#include <algorithm>
#include <cstring>

#include "config/log/Log.h"
#include "service/core/FileManager.h"

namespace EffectEngine {

namespace {

constexpr const char kCellName[] = "EffectImageBasedLightCell";

// Indexed by the kind's number, so the order must follow IBLTextureKind. The strings are also the
// "Name" values in the file, so their spelling is part of the format.
const char* const kKindNames[kIBLTextureKindCount] = {
    "DFG",      "PrefilterEnvMap", "IrrandianceMap", "Bump",        "Roughness", "Metallic",
    "AO",       "Diffuse",         "RainBow",        "GlitterMask", "Opacity",   "PBR"};

struct FilterName {
  const char* pName;
  GLenum eFilter;
};
// Searched in both directions, by name when reading and by enum when writing; names must match
// exactly.
const FilterName kFilterNames[] = {
    {"NEAREST", GL_NEAREST},
    {"LINEAR", GL_LINEAR},
    {"NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST},
    {"LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST},
    {"NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR},
    {"LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR},
};

// Returns a reference into the value, not a copy, so the value must outlive its use.
const LVCore::lv_json::array_t& ArrayOf(const LVCore::lv_json& value) {
  return value.get_ref<const LVCore::lv_json::array_t&>();
}

// A missing key leaves the value as it was. The defaults set by Reset survive this way, here and
// in the float, integer and wrap readers.
void ReadBool(const LVCore::lv_json& object, const char* key, bool& value) {
  if (const LVCore::lv_json* found = LVCore::JsonFind(object, key)) value = found->get<bool>();
}

void ReadFloat(const LVCore::lv_json& object, const char* key, float& value) {
  if (const LVCore::lv_json* found = LVCore::JsonFind(object, key)) {
    value = LVCore::JsonToCheckedFloat(*found);
  }
}

void ReadInt(const LVCore::lv_json& object, const char* key, int32_t& value) {
  if (const LVCore::lv_json* found = LVCore::JsonFind(object, key)) {
    value = LVCore::JsonToCheckedInt32(*found);
  }
}

// The first `count` numbers of the array `key` into `values`; fewer keep `values`, logged.
void ReadFloats(const LVCore::lv_json& object, const char* key, float* values,
                std::size_t count) {
  const LVCore::lv_json* found = LVCore::JsonFind(object, key);
  if (found == nullptr) return;
  const LVCore::lv_json::array_t& array = ArrayOf(*found);
  // Surplus numbers are ignored: five numbers for a count of three use the first three.
  if (array.size() < count) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::%s holds %d numbers, %d are needed; kept", kCellName,
            "ReadParam", key, static_cast<int>(array.size()), static_cast<int>(count));
    return;
  }
  // Holds 27 numbers at most, so count must not exceed that; the callers ask for 3 or 4.
  float read[27];
  // All numbers are converted before the first is stored, so the target never holds a mix of old
  // and new values.
  for (std::size_t i = 0; i < count; ++i) read[i] = LVCore::JsonToCheckedFloat(array.at(i));
  for (std::size_t i = 0; i < count; ++i) values[i] = read[i];
}

// floor(k / N) entries of N numbers for an array of k numbers.
template <std::size_t N>
void ReadList(const LVCore::lv_json& object, const char* key,
              std::vector<std::array<float, N>>& list) {
  const LVCore::lv_json* found = LVCore::JsonFind(object, key);
  if (found == nullptr) return;
  const LVCore::lv_json::array_t& array = ArrayOf(*found);
  // The division drops an incomplete tail: 7 numbers with N = 3 give 2 entries, filled from
  // indices 0 to 5, and the last number is unused.
  std::vector<std::array<float, N>> read(array.size() / N);
  for (std::size_t i = 0; i < read.size(); ++i) {
    for (std::size_t c = 0; c < N; ++c) read[i][c] = LVCore::JsonToCheckedFloat(array.at(i * N + c));
  }
  list = std::move(read);
}

LVCore::lv_json FloatArray(const float* values, std::size_t count) {
  LVCore::lv_json array = LVCore::lv_json::array();
  for (std::size_t i = 0; i < count; ++i) array.push_back(values[i]);
  return array;
}

// Only the exact name "CLAMP" clamps; any other text repeats. WrapToName mirrors this, so a wrap
// mode other than clamp to edge is written as "REPEAT".
GLenum WrapFromName(const std::string& name) {
  return name == "CLAMP" ? static_cast<GLenum>(GL_CLAMP_TO_EDGE) : static_cast<GLenum>(GL_REPEAT);
}

const char* WrapToName(GLenum wrap) { return wrap == GL_CLAMP_TO_EDGE ? "CLAMP" : "REPEAT"; }

void ReadWrap(const LVCore::lv_json& object, const char* key, GLenum& wrap) {
  if (const LVCore::lv_json* found = LVCore::JsonFind(object, key)) {
    wrap = WrapFromName(found->get<std::string>());
  }
}

}  // namespace

// Tells the user that no texture has been set yet. GetSamplerPath returns it in place of a path,
// so it must not be opened as a file.
const char kIBLSamplerNotSetText[] = "素材未设置，请先设置素材！！！";

void SIBLSwitchOption::Reset() {
  *this = SIBLSwitchOption();
  // Set after the assignment above, which would otherwise overwrite it.
  m_fIBLMaxMipLevel = 5.0f;
}

// Works as the switches' Reset does: first a fresh record, then the one value set apart.
void SIBLParam::Reset() {
  *this = SIBLParam();
  m_fLightingSpecularAlpha = 1.0f;
}

// Returns -1 for an unknown name, on which ReadSamplers skips the entry.
int32_t TextureKindFromName(const std::string& name) {
  for (int32_t kind = 0; kind < kIBLTextureKindCount; ++kind) {
    if (name == kKindNames[kind]) return kind;
  }
  return -1;
}

// Both bounds are tested because the kind is a plain signed number that may come from outside the
// enum.
const char* TextureKindToName(int32_t kind) {
  return kind >= 0 && kind < kIBLTextureKindCount ? kKindNames[kind] : "";
}

GLenum FilterFromName(const std::string& name, bool mipmap) {
  for (const FilterName& entry : kFilterNames) {
    if (name == entry.pName) return entry.eFilter;
  }
  // The fallback depends on the mipmap flag: an unknown name gives GL_NEAREST_MIPMAP_LINEAR, GL's
  // own initial minification filter, with mipmaps and GL_LINEAR without.
  return mipmap ? static_cast<GLenum>(GL_NEAREST_MIPMAP_LINEAR) : static_cast<GLenum>(GL_LINEAR);
}

namespace {

// Magnification samples one level only, so a mipmap form (the default of a mip-mapped sampler
// among them) stands for its filter within a level; GL refuses it as a magnification filter.
GLenum MagnificationFilter(GLenum filter) {
  // An absent "magFilter" on a mip-mapped sampler arrives as GL_NEAREST_MIPMAP_LINEAR and leaves
  // as GL_NEAREST; without mipmaps it arrives as GL_LINEAR and stays so.
  switch (filter) {
    case GL_NEAREST_MIPMAP_NEAREST:
    case GL_NEAREST_MIPMAP_LINEAR:
      return GL_NEAREST;
    case GL_LINEAR_MIPMAP_NEAREST:
    case GL_LINEAR_MIPMAP_LINEAR:
      return GL_LINEAR;
    default:
      return filter;
  }
}

}  // namespace

const char* FilterToName(GLenum filter) {
  for (const FilterName& entry : kFilterNames) {
    if (filter == entry.eFilter) return entry.pName;
  }
  // An enum outside the table is written as "LINEAR", which reads back as GL_LINEAR.
  return "LINEAR";
}

namespace {

// The switches' keys in file order; "IBL_MAX_MIP_LEVEL" follows them.
struct SwitchKey {
  const char* pKey;
  // A pointer to member lets one table drive both the reader and the writer, so a new switch needs
  // only one new row.
  bool SIBLSwitchOption::*pMember;
};
// The key spellings are those of the file. Under a changed spelling the old key is no longer found
// and its switch silently takes the default.
constexpr SwitchKey kSwitchKeys[] = {
    {"EnableScatter", &SIBLSwitchOption::m_bEnableScatter},
    {"FlipPanoTexCoord", &SIBLSwitchOption::m_bFlipPanoTexCoord},
    {"UseDiffuseTex", &SIBLSwitchOption::m_bUseDiffuseTex},
    {"UsePBRTex", &SIBLSwitchOption::m_bUsePBRTex},
    {"UseRoughnessTex", &SIBLSwitchOption::m_bUseRoughnessTex},
    {"UseMetallicTex", &SIBLSwitchOption::m_bUseMetallicTex},
    {"UseAOTex", &SIBLSwitchOption::m_bUseAOTex},
    {"EnableIrrandiance", &SIBLSwitchOption::m_bEnableIrrandiance},
    {"EnableClearCoat", &SIBLSwitchOption::m_bEnableClearCoat},
    {"EnableGlitter", &SIBLSwitchOption::m_bEnableGlitter},
    {"UseOpacityTex", &SIBLSwitchOption::m_bUseOpacityTex},
};

}  // namespace

// The direction light count has no key in this section, so the replaced record carries its
// default; a count set earlier does not survive this call.
void ReadSwitchOption(const LVCore::lv_json& ibl, std::shared_ptr<SIBLSwitchOption>& option) {
  const LVCore::lv_json* found = LVCore::JsonFind(ibl, "SwitchOpt");
  if (found == nullptr) return;
  // A record is made only when there is none. An existing one is overwritten in place, so plain
  // pointers to it, such as the filter's, stay valid.
  if (option == nullptr) option = std::make_shared<SIBLSwitchOption>();
  SIBLSwitchOption read;
  read.Reset();
  const LVCore::lv_json& json = *found;
  for (const SwitchKey& key : kSwitchKeys) ReadBool(json, key.pKey, read.*key.pMember);
  ReadFloat(json, "IBL_MAX_MIP_LEVEL", read.m_fIBLMaxMipLevel);
  *option = read;
}

void WriteSwitchOption(const SIBLSwitchOption& option, LVCore::lv_json& ibl) {
  LVCore::lv_json json = LVCore::lv_json::object();
  // Every switch is written, false ones too, so the file does not depend on the defaults.
  for (const SwitchKey& key : kSwitchKeys) json[key.pKey] = option.*key.pMember;
  json["IBL_MAX_MIP_LEVEL"] = option.m_fIBLMaxMipLevel;
  ibl["SwitchOpt"] = std::move(json);
}

// Follows the same scheme as the switches: defaults first, then the keys found, then one
// assignment into the existing record, whose address stays the same.
void ReadParam(const LVCore::lv_json& ibl, std::shared_ptr<SIBLParam>& param) {
  const LVCore::lv_json* found = LVCore::JsonFind(ibl, "Parameters");
  if (found == nullptr) return;
  if (param == nullptr) param = std::make_shared<SIBLParam>();
  SIBLParam read;
  read.Reset();
  const LVCore::lv_json& json = *found;
  ReadFloats(json, "ViewPos", read.m_aViewPos, 3);
  ReadList(json, "DirLightPositions", read.m_vecDirLightPositions);
  ReadList(json, "DirLightColors", read.m_vecDirLightColors);
  ReadFloat(json, "LightingSpecularAlpha", read.m_fLightingSpecularAlpha);
  ReadFloat(json, "BumpTextureAlpha", read.m_fBumpTextureAlpha);
  ReadFloats(json, "BaseColor", read.m_aBaseColor, 4);
  ReadFloat(json, "Roughness", read.m_fRoughness);
  ReadFloat(json, "Metallic", read.m_fMetallic);
  ReadFloat(json, "AODegree", read.m_fAODegree);
  ReadFloat(json, "AOTextureAlpha", read.m_fAOTextureAlpha);
  ReadFloat(json, "Reflectance", read.m_fReflectance);
  ReadFloat(json, "ClearCoat", read.m_fClearCoat);
  ReadFloat(json, "ClearCoatRoughness", read.m_fClearCoatRoughness);
  ReadFloat(json, "EnvMapRotate", read.m_fEnvMapRotate);
  ReadFloat(json, "IBLLuminance", read.m_fIBLLuminance);
  if (const LVCore::lv_json* sh = LVCore::JsonFind(json, "IBLSH")) {
    // Whole triples from the first coefficient on, at most the nine the record holds.
    const LVCore::lv_json::array_t& array = ArrayOf(*sh);
    // 20 numbers give 20 / 3 = 6 triples, so 18 are read; 30 give min(10, 9) = 9 triples, so 27
    // are read. Coefficients beyond the count keep their reset value.
    const std::size_t count = std::min<std::size_t>(array.size() / 3, 9) * 3;
    for (std::size_t i = 0; i < count; ++i) read.m_aIBLSH[i] = LVCore::JsonToCheckedFloat(array.at(i));
  }
  ReadFloats(json, "GlitterScale", read.m_aGlitterScale, 3);
  ReadFloats(json, "GlitterDepth", read.m_aGlitterDepth, 3);
  ReadFloat(json, "GlitterIntensity", read.m_fGlitterIntensity);
  // Only a shortage of colours is logged, and the lists are kept as read. Surplus colours pass
  // without a message.
  if (read.m_vecDirLightColors.size() < read.m_vecDirLightPositions.size()) {
    LV_LOGE(LV_TAG_EFFECT,
            "%s::%s::DirLightColors holds %d colours for %d lights; a light without a colour "
            "adds no light",
            kCellName, "ReadParam", static_cast<int>(read.m_vecDirLightColors.size()),
            static_cast<int>(read.m_vecDirLightPositions.size()));
  }
  *param = std::move(read);
}

// Values that the switches make irrelevant are left out, for example Roughness when a roughness
// texture is used. Reading such a file gives the default for them, not the value held here.
void WriteParam(const SIBLSwitchOption& option, const SIBLParam& param, LVCore::lv_json& ibl) {
  LVCore::lv_json json = LVCore::lv_json::object();
  json["ViewPos"] = FloatArray(param.m_aViewPos, 3);
  // The sign is tested before the cast, as a negative count would turn into a huge unsigned one.
  if (option.m_nDirectionLightNum > 0) {
    const std::size_t lights = static_cast<std::size_t>(option.m_nDirectionLightNum);
    LVCore::lv_json positions = LVCore::lv_json::array();
    // Bounded by the list as well as the count: 4 lights with 2 stored positions write 6 numbers.
    // They go out as one flat array, which ReadList groups into entries again.
    for (std::size_t i = 0; i < lights && i < param.m_vecDirLightPositions.size(); ++i) {
      for (float v : param.m_vecDirLightPositions[i]) positions.push_back(v);
    }
    // Only the colours there are: the file reads back as the record stands.
    LVCore::lv_json colors = LVCore::lv_json::array();
    for (std::size_t i = 0; i < lights && i < param.m_vecDirLightColors.size(); ++i) {
      for (float v : param.m_vecDirLightColors[i]) colors.push_back(v);
    }
    json["DirLightPositions"] = std::move(positions);
    json["DirLightColors"] = std::move(colors);
    json["LightingSpecularAlpha"] = param.m_fLightingSpecularAlpha;
  }
  json["BumpTextureAlpha"] = param.m_fBumpTextureAlpha;
  if (!option.m_bUseDiffuseTex) json["BaseColor"] = FloatArray(param.m_aBaseColor, 4);
  if (!option.m_bUseRoughnessTex) json["Roughness"] = param.m_fRoughness;
  if (!option.m_bUseMetallicTex) json["Metallic"] = param.m_fMetallic;
  json["AODegree"] = param.m_fAODegree;
  if (option.m_bUseAOTex) json["AOTextureAlpha"] = param.m_fAOTextureAlpha;
  json["Reflectance"] = param.m_fReflectance;
  if (option.m_bEnableClearCoat) {
    json["ClearCoat"] = param.m_fClearCoat;
    json["ClearCoatRoughness"] = param.m_fClearCoatRoughness;
  }
  json["EnvMapRotate"] = param.m_fEnvMapRotate;
  json["IBLLuminance"] = param.m_fIBLLuminance;
  // Written as 27 numbers, the nine triples ReadParam takes, and only while the irradiance switch
  // is off.
  if (!option.m_bEnableIrrandiance) json["IBLSH"] = FloatArray(param.m_aIBLSH, 27);
  if (option.m_bEnableGlitter) {
    json["GlitterScale"] = FloatArray(param.m_aGlitterScale, 3);
    json["GlitterDepth"] = FloatArray(param.m_aGlitterDepth, 3);
    json["GlitterIntensity"] = param.m_fGlitterIntensity;
  }
  ibl["Parameters"] = std::move(json);
}

// Merges into the table: kinds the file does not name keep their earlier entry.
void ReadSamplers(const LVCore::lv_json& ibl, const std::string& directory,
                  IBLSamplerTable& samplers) {
  const LVCore::lv_json* found = LVCore::JsonFind(ibl, "Samplers");
  if (found == nullptr) return;
  for (const LVCore::lv_json& element : ArrayOf(*found)) {
    const LVCore::lv_json* name = LVCore::JsonFind(element, "Name");
    // An entry without a text name, or with an unknown one, is skipped without a message, and the
    // others are still read.
    if (name == nullptr || !name->is_string()) continue;
    const int32_t kind = TextureKindFromName(name->get<std::string>());
    if (kind < 0) continue;
    SIBLSampler sampler;
    sampler.m_eName = static_cast<IBLTextureKind>(kind);
    if (const LVCore::lv_json* path = LVCore::JsonFind(element, "Path")) {
      sampler.m_strPath = path->get<std::string>();
      // Joined without a separator, so directory must end in a slash. WriteSamplers, in contrast,
      // adds the slash to its output directory itself.
      sampler.m_strFullPath = directory + sampler.m_strPath;
    }
    ReadBool(element, "mipmap", sampler.m_bMipmap);
    ReadInt(element, "mipmapMode", sampler.m_nMipmapMode);
    ReadInt(element, "minLOD", sampler.m_nMinLOD);
    ReadInt(element, "maxLOD", sampler.m_nMaxLOD);
    ReadInt(element, "mipmapNum", sampler.m_nMipmapNum);
    ReadWrap(element, "wrapS", sampler.m_eWrapS);
    ReadWrap(element, "wrapT", sampler.m_eWrapT);
    ReadWrap(element, "wrapR", sampler.m_eWrapR);
    // An absent filter takes the default of an unknown name, after "mipmap" is known.
    const LVCore::lv_json* minFilter = LVCore::JsonFind(element, "minFilter");
    const LVCore::lv_json* magFilter = LVCore::JsonFind(element, "magFilter");
    sampler.m_eMinFilter = FilterFromName(
        minFilter != nullptr ? minFilter->get<std::string>() : std::string(), sampler.m_bMipmap);
    sampler.m_eMagFilter = MagnificationFilter(FilterFromName(
        magFilter != nullptr ? magFilter->get<std::string>() : std::string(), sampler.m_bMipmap));
    ReadBool(element, "NeedFlip", sampler.m_bNeedFlip);
    // The key is a plain enum that the move leaves intact. When a kind appears twice, the later
    // entry wins.
    samplers[sampler.m_eName] = std::move(sampler);
  }
}

// Walks the loaded textures and not the sampler table, so a kind is written only when it is both
// loaded and described. With nothing loaded, ibl is left untouched, including a "Samplers" section
// it may already hold.
void WriteSamplers(const IBLSamplerTable& samplers, const IBLTextureTable& loaded,
                   LVCore::lv_json& ibl, const std::string& outputDirectory) {
  if (loaded.empty()) return;
  LVCore::lv_json array = LVCore::lv_json::array();
  for (const auto& entry : loaded) {
    const auto it = samplers.find(entry.first);
    if (it == samplers.end()) continue;
    const SIBLSampler& sampler = it->second;
    LVCore::lv_json json = LVCore::lv_json::object();
    json["Name"] = TextureKindToName(sampler.m_eName);
    json["Path"] = sampler.m_strPath;
    json["mipmap"] = sampler.m_bMipmap;
    // The level settings are stored only for a mip-mapped sampler; otherwise the reader leaves
    // them at their defaults.
    if (sampler.m_bMipmap) {
      json["mipmapMode"] = sampler.m_nMipmapMode;
      json["minLOD"] = sampler.m_nMinLOD;
      json["maxLOD"] = sampler.m_nMaxLOD;
      json["mipmapNum"] = sampler.m_nMipmapNum;
    }
    json["wrapS"] = WrapToName(sampler.m_eWrapS);
    json["wrapT"] = WrapToName(sampler.m_eWrapT);
    json["wrapR"] = WrapToName(sampler.m_eWrapR);
    json["minFilter"] = FilterToName(sampler.m_eMinFilter);
    json["magFilter"] = FilterToName(sampler.m_eMagFilter);
    json["NeedFlip"] = sampler.m_bNeedFlip;
    array.push_back(std::move(json));
    // With no output directory only the JSON is produced and no file is copied.
    if (outputDirectory.empty()) continue;
    const std::string target = outputDirectory + "/";
    ServiceEngine::FileManager::CopyFile(sampler.m_strFullPath, target + sampler.m_strPath);
    // The count includes the base file copied above, so a count of 3 leaves levels 1 and 2 to
    // copy, and below 2 nothing is left.
    if (!sampler.m_bMipmap || sampler.m_nMipmapNum < 2) continue;
    std::string fullStem;
    std::string extension;
    std::string stem;
    // Splits the source path and the relative path separately, as they need different stems. Both
    // calls write the same extension variable; for samplers from ReadSamplers the full path ends
    // in the relative one, so the values agree.
    if (!GetMipmapLevelParts(sampler.m_strFullPath, fullStem, extension) ||
        !GetMipmapLevelParts(sampler.m_strPath, stem, extension)) {
      // Only the further levels are given up here: the JSON entry is already in the array and the
      // base file's copy has been attempted.
      LV_LOGE(LV_TAG_EFFECT, "%s::%s::%s has no extension; its levels are not copied", kCellName,
              "WriteSamplers", sampler.m_strPath.c_str());
      continue;
    }
    for (int32_t level = 1; level < sampler.m_nMipmapNum; ++level) {
      ServiceEngine::FileManager::CopyFile(MipmapLevelPath(fullStem, level, extension),
                                           target + MipmapLevelPath(stem, level, extension));
    }
  }
  ibl["Samplers"] = std::move(array);
}

// The directory comes from the relative path, not the full one, and keeps its slash:
// "ibl/env_0.png" gives "ibl/", and a bare file name gives an empty directory. A kind without an
// entry yields the message text and an empty directory.
void GetSamplerPath(const IBLSamplerTable& samplers, int32_t kind, std::string& fullPath,
                    std::string& directory) {
  const auto it = samplers.find(static_cast<IBLTextureKind>(kind));
  if (it == samplers.end()) {
    fullPath = kIBLSamplerNotSetText;
    directory.clear();
    return;
  }
  fullPath = it->second.m_strFullPath;
  const std::string& path = it->second.m_strPath;
  const std::size_t slash = path.rfind('/');
  directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Cuts the level number out of a path: "ibl/env_0.png" gives the stem "ibl/env_" and the extension
// ".png", from which MipmapLevelPath makes "ibl/env_2.png" for level 2.
bool GetMipmapLevelParts(const std::string& path, std::string& stem, std::string& extension) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) {
    // Both outputs are cleared on failure, so parts of an earlier path cannot be taken for this
    // one's.
    stem.clear();
    extension.clear();
    return false;
  }
  const std::size_t underscore = path.rfind('_');
  stem = underscore == std::string::npos ? std::string() : path.substr(0, underscore + 1);
  extension = path.substr(dot);
  return true;
}

// The level is written without padding, so file names must use 1 and not 01.
std::string MipmapLevelPath(const std::string& stem, int32_t level, const std::string& extension) {
  return stem + std::to_string(level) + extension;
}

}  // namespace EffectEngine
