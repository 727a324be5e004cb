/*
 * Translates the skinned mesh configuration between JSON and SkinnedMeshRenderConfig, and copies
 * the model's files when a configuration is written. Reading dispatches on each top-level key to a
 * helper that changes only the fields its block mentions, so defaults survive for absent keys.
 * Writing goes the other way and stores file names instead of full paths, because the model is
 * copied beside the output. CopyModelFiles follows the references from model to material library
 * to texture, and checks each name found in a file before joining it to a directory.
 */
#include "service/mesh3d/SkinnedMeshRenderConfig.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "config/log/Log.h"
#include "service/core/FileManager.h"

namespace ServiceEngine {

namespace {

using LVCore::lv_json;

// The cube-map faces in upload order.
constexpr const char* kCubeMapFaceNames[6] = {"/right.jpg",  "/left.jpg",  "/top.jpg",
                                              "/bottom.jpg", "/front.jpg", "/back.jpg"};
// Longest model or library line scanned, without its line end.
constexpr std::size_t kMaxScannedLineLength = 254;

bool ReadBool(const lv_json& value) { return value.get<bool>(); }

// The first `N` numbers of an array; a shorter array raises the reader's out-of-range error.
template <std::size_t N>
std::array<float, N> ReadFloats(const lv_json& value) {
  // Elements past the first N are ignored, so [1, 2, 3, 4] read with N = 3 gives 1, 2, 3.
  std::array<float, N> numbers{};
  for (std::size_t i = 0; i < N; ++i) numbers[i] = LVCore::JsonToCheckedFloat(value.at(i));
  return numbers;
}

std::vector<int32_t> ReadIntList(const lv_json& value) {
  std::vector<int32_t> list;
  // The kind is tested explicitly because iterating over a single JSON number visits that number
  // once; without the test, 5 would be read as the list [5].
  if (!value.is_array()) LVCore::ThrowJsonValueError(value, "an array");
  for (const lv_json& item : value) list.push_back(LVCore::JsonToCheckedInt32(item));
  return list;
}

template <typename Array>
lv_json FloatArrayJson(const Array& numbers) {
  lv_json array = lv_json::array();
  for (float number : numbers) array.push_back(number);
  return array;
}

lv_json IntArrayJson(const std::vector<int32_t>& numbers) {
  lv_json array = lv_json::array();
  for (int32_t number : numbers) array.push_back(number);
  return array;
}

// Keys that are absent leave their fields alone, but inside a light or a per-mesh item both
// members are required and a missing one raises an error. Lights are appended to those already in
// the configuration.
void ReadLighting(SkinnedMeshRenderConfig& config, const lv_json& lighting) {
  if (const lv_json* value = LVCore::JsonFind(lighting, "Enable"))
    config.m_bEnableLighting = ReadBool(*value);
  if (const lv_json* lights = LVCore::JsonFind(lighting, "DirectLightSource")) {
    for (const lv_json& item : *lights) {
      SkinnedMeshDirectLight light;
      light.m_fDirection = ReadFloats<3>(item.at("Direction"));
      light.m_fColor = ReadFloats<4>(item.at("Color"));
      // The light is stored only after both of its arrays were read, so an error in one item
      // leaves the earlier lights and no half-filled one.
      config.m_vDirectLights.push_back(light);
    }
  }
  if (const lv_json* value = LVCore::JsonFind(lighting, "AmbientColor"))
    config.m_fAmbientColor = ReadFloats<3>(*value);
  if (const lv_json* meshes = LVCore::JsonFind(lighting, "LightingEachMesh")) {
    for (const lv_json& item : *meshes) {
      const int32_t mesh = LVCore::JsonToCheckedInt32(item.at("MeshIndex"));
      // Assignment by key means that when a mesh number appears twice, the later item decides.
      config.m_mapLightingEachMesh[mesh] = ReadBool(item.at("Enable"));
    }
  }
}

// More lenient than the lighting block: an item without a mesh number is skipped, and intensity
// and colour are optional on their own. They go to separate maps, so a mesh may appear in one and
// not in the other. The renderer uses the intensity map as the list of meshes with highlights,
// unless that map is empty.
void ReadSpecular(SkinnedMeshRenderConfig& config, const lv_json& specular) {
  if (const lv_json* value = LVCore::JsonFind(specular, "Enable"))
    config.m_bEnableSpecular = ReadBool(*value);
  if (const lv_json* meshes = LVCore::JsonFind(specular, "SpecularEachMesh")) {
    for (const lv_json& item : *meshes) {
      const lv_json* index = LVCore::JsonFind(item, "MeshIndex");
      if (index == nullptr) continue;
      const int32_t mesh = LVCore::JsonToCheckedInt32(*index);
      if (const lv_json* value = LVCore::JsonFind(item, "Intensity"))
        config.m_mapSpecularIntensityEachMesh[mesh] = LVCore::JsonToCheckedFloat(*value);
      if (const lv_json* value = LVCore::JsonFind(item, "Color"))
        config.m_mapSpecularColorEachMesh[mesh] = ReadFloats<4>(*value);
    }
  }
  if (const lv_json* value = LVCore::JsonFind(specular, "IsCook"))
    config.m_bIsCook = ReadBool(*value);
  if (const lv_json* effect = LVCore::JsonFind(specular, "FresnelEffect")) {
    if (const lv_json* value = LVCore::JsonFind(*effect, "Enable"))
      config.m_bEnableFresnelEffect = ReadBool(*value);
    if (const lv_json* value = LVCore::JsonFind(*effect, "Color"))
      config.m_fFresnelEffectColor = ReadFloats<6>(*value);
  }
}

void ReadReflection(SkinnedMeshRenderConfig& config, const lv_json& reflection,
                    const std::string& baseDir) {
  if (const lv_json* value = LVCore::JsonFind(reflection, "Enable"))
    config.m_bEnableReflection = ReadBool(*value);
  if (const lv_json* value = LVCore::JsonFind(reflection, "Mode"))
    config.m_nReflectionMode = LVCore::JsonToCheckedInt32(*value);
  if (const lv_json* meshes = LVCore::JsonFind(reflection, "ReflectionEachMesh")) {
    for (const lv_json& item : *meshes) {
      const int32_t mesh = LVCore::JsonToCheckedInt32(item.at("MeshIndex"));
      config.m_mapReflectionEachMesh[mesh] = LVCore::JsonToCheckedFloat(item.at("Intensity"));
    }
  }
  // The value is joined to `baseDir` as plain text, with no separator added, so `baseDir` must
  // already end with one.
  if (const lv_json* value = LVCore::JsonFind(reflection, "NewReflictionPath"))
    config.m_strReflectionTexturePath = baseDir + value->get<std::string>();
}

// Packs the block into one flat list whose positions the renderer and the writer rely on. Enabled,
// smoothness 0.5 and colour [1, 0, 0] become [1, 0.5, 1, 0, 0]. The layout counts from the front,
// so it holds for a list that was empty before the call.
void ReadFresnel(SkinnedMeshRenderConfig& config, const lv_json& fresnel) {
  const bool enabled = ReadBool(fresnel.at("Enable"));
  const float smoothness = LVCore::JsonToCheckedFloat(fresnel.at("Smoothness"));
  const lv_json& color = fresnel.at("Color");
  // Raises the out-of-range error for a colour with fewer than three components before anything is
  // appended, so such a block leaves the list as it was.
  static_cast<void>(color.at(2));  // three components are used
  config.m_vFresnelParams.push_back(enabled ? 1.0f : 0.0f);
  config.m_vFresnelParams.push_back(smoothness);
  for (const lv_json& item : color)
    config.m_vFresnelParams.push_back(LVCore::JsonToCheckedFloat(item));
}

// Builds two parallel lists, one of parameters and one of mesh numbers, joined by position. The
// first item, with MeshIndices [4, 5], yields six floats (axis factors, then pivot) and the mesh
// list [0, 4, 5]. The leading 0 is the entry's own number, which the renderer skips when it
// searches for a mesh.
void ReadLimitRotate(SkinnedMeshRenderConfig& config, const lv_json& entries) {
  int32_t entry = 0;
  for (const lv_json& item : entries) {
    const std::array<float, 3> axis = ReadFloats<3>(item.at("Axis"));
    const std::array<float, 3> pivot = ReadFloats<3>(item.at("Position"));
    std::vector<int32_t> meshes = ReadIntList(item.at("MeshIndices"));
    std::vector<float> params(axis.begin(), axis.end());
    params.insert(params.end(), pivot.begin(), pivot.end());
    meshes.insert(meshes.begin(), entry);
    // Both appends come after every read of the item, so a missing key cannot leave one list
    // longer than the other.
    config.m_vLimitRotateParams.push_back(std::move(params));
    config.m_vLimitRotateMeshIndices.push_back(std::move(meshes));
    ++entry;
  }
}

// The model's file name, after copying the model files; empty paths are not written.
void WriteModelPath(lv_json& json, const char* key, const std::string& path,
                    const std::string& outDir) {
  if (path.empty()) return;
  CopyModelFiles(path, outDir);
  // Only the file name is stored. Reading the result with `outDir` as the base directory gives the
  // path of the copy.
  json[key] = FileManager::GetFileNameFromPath(path);
}

// A name read from a model file that stays below the directory it is joined to: relative
// and without a ".." component.
bool IsContainedName(const std::string& name) {
  // An empty name is refused as well, since joining it would give the directory itself. Both kinds
  // of slash count as separators on every platform.
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  std::size_t start = 0;
  // Walks the components between separators. The loop admits start == size so that a name ending
  // in a separator has its empty last component examined; after the last component, start is size
  // + 1 and the loop ends.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    // Compares a whole component, so "a/../b" is refused at its second component while "..map.png"
    // is accepted, because there the dots are only part of a longer name.
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

// The first "<keyword> <name>" line of a text file, scanned as "<keyword> %s"; empty when the
// file cannot be opened, has none, or has a longer line before it.
std::string FindFirstReference(const std::string& path, const std::string& keyword) {
  // Opened in binary mode, so line ends arrive unconverted; the '\r' of a CRLF file is removed by
  // hand below and does not count towards the line length.
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::string();
  const std::string prefix = keyword + " ";
  // The keyword becomes part of a scanf format, so it must not contain a percent sign. The width
  // 255 leaves one byte of the 256-byte buffer for the terminator.
  const std::string format = prefix + "%255s";
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // An overlong line ends the whole search instead of being skipped, so a reference after it is
    // not found.
    if (line.size() > kMaxScannedLineLength) break;
    // The keyword must start the line and be followed by a space. An indented line, or a longer
    // keyword with the same beginning, does not match.
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    char name[256] = {};
    // %s stops at white space, so "mtllib my file.mtl" yields "my". A keyword with no name after
    // it converts nothing and the search goes on to the next line.
    if (std::sscanf(line.c_str(), format.c_str(), name) == 1) return name;
  }
  return std::string();
}

}  // namespace

// Each recognised key overwrites or extends its own fields and an unknown key is ignored. Nothing
// is rolled back on an error, so a caller that needs all or nothing should read into a temporary
// configuration.
void ReadSkinnedMeshRenderConfig(SkinnedMeshRenderConfig& config, const LVCore::lv_json& json,
                                 const std::string& baseDir) {
  for (auto it = json.begin(); it != json.end(); ++it) {
    const std::string& key = it.key();
    const lv_json& value = it.value();
    if (key == "Path") {
      config.m_strPath = baseDir + value.get<std::string>();
    } else if (key == "BasicPath") {
      config.m_strBasicPath = baseDir + value.get<std::string>();
    } else if (key == "Lighting") {
      ReadLighting(config, value);
    } else if (key == "Specular") {
      ReadSpecular(config, value);
    } else if (key == "Reflection") {
      ReadReflection(config, value, baseDir);
    } else if (key == "Fresnel") {
      ReadFresnel(config, value);
    } else if (key == "Bumping") {
      if (const lv_json* enable = LVCore::JsonFind(value, "Enable"))
        config.m_bEnableBumping = ReadBool(*enable);
    } else if (key == "Skinning") {
      if (const lv_json* enable = LVCore::JsonFind(value, "Enable"))
        config.m_bEnableSkinning = ReadBool(*enable);
    } else if (key == "BlendModeEachMesh") {
      for (const lv_json& item : value) {
        const int32_t mesh = LVCore::JsonToCheckedInt32(item.at("MeshIndex"));
        // The string is kept as given and is later added to the shader's define list for this
        // mesh, so it has to be a define name and not a number.
        config.m_mapBlendModeEachMesh[mesh] = item.at("BlendMode").get<std::string>();
      }
    } else if (key == "EnableMSAA") {
      config.m_bEnableMSAA = ReadBool(value);
    } else if (key == "HalfLambert") {
      config.m_bHalfLambert = ReadBool(value);
    } else if (key == "DepthIndex") {
      config.m_nDepthIndex = LVCore::JsonToCheckedInt32(value);
    } else if (key == "EMTextures") {
      // The value names a directory without a trailing slash, because the face names start with
      // one: "env" gives `baseDir` + "env/right.jpg" and so on.
      const std::string directory = baseDir + value.get<std::string>();
      // Cleared first so that a second reading still leaves six paths; the renderer loads a cube
      // map only when there are exactly six.
      config.m_vEMTexturePaths.clear();
      for (const char* face : kCubeMapFaceNames)
        config.m_vEMTexturePaths.push_back(directory + face);
    } else if (key == "UseSourceTextureMeshIDs") {
      // This list and the other integer lists below are replaced as a whole, unlike the lights and
      // the rotation limits, which are appended.
      config.m_vUseSourceTextureMeshIDs = ReadIntList(value);
    } else if (key == "TransparentMeshIndices") {
      config.m_vTransparentMeshIndices = ReadIntList(value);
    } else if (key == "CullFaceIndex") {
      config.m_vCullFaceIndices = ReadIntList(value);
    } else if (key == "DisRenderIndex") {
      config.m_vDisRenderIndices = ReadIntList(value);
    } else if (key == "ViewPosition") {
      config.m_fViewPosition = ReadFloats<3>(value);
    } else if (key == "MatCapTexture") {
      config.m_strMatCapTexturePath = baseDir + value.get<std::string>();
    } else if (key == "LimitRotateParam") {
      ReadLimitRotate(config, value);
    } else if (key == "BlendFunc") {
      // All four factors are read before the field is assigned, so a short array leaves the old
      // setting in place.
      const int32_t sourceColor = LVCore::JsonToCheckedInt32(value.at(0));
      const int32_t destinationColor = LVCore::JsonToCheckedInt32(value.at(1));
      const int32_t sourceAlpha = LVCore::JsonToCheckedInt32(value.at(2));
      const int32_t destinationAlpha = LVCore::JsonToCheckedInt32(value.at(3));
      // The file gives the colour factors first and the field stores the alpha factors first. [1,
      // 771, 770, 771] in the file becomes {770, 771, 1, 771}.
      config.m_nBlendFunc = {sourceAlpha, destinationAlpha, sourceColor, destinationColor};
    }
  }
}

// Keys are assigned into the JSON object the caller passes, so entries under other names remain.
// The copies made for the two model paths happen first, before the settings are written.
void WriteSkinnedMeshRenderConfig(const SkinnedMeshRenderConfig& config, LVCore::lv_json& json,
                                  const std::string& outDir) {
  WriteModelPath(json, "Path", config.m_strPath, outDir);
  WriteModelPath(json, "BasicPath", config.m_strBasicPath, outDir);

  // The enable flag guards the whole block: with lighting off, the lights, the ambient colour and
  // the per-mesh switches are not written either.
  if (config.m_bEnableLighting) {
    lv_json lighting = lv_json::object();
    lighting["Enable"] = true;
    if (!config.m_vDirectLights.empty()) {
      lv_json lights = lv_json::array();
      for (const SkinnedMeshDirectLight& light : config.m_vDirectLights) {
        lv_json item = lv_json::object();
        item["Direction"] = FloatArrayJson(light.m_fDirection);
        item["Color"] = FloatArrayJson(light.m_fColor);
        lights.push_back(std::move(item));
      }
      lighting["DirectLightSource"] = std::move(lights);
    }
    lighting["AmbientColor"] = FloatArrayJson(config.m_fAmbientColor);
    if (!config.m_mapLightingEachMesh.empty()) {
      lv_json meshes = lv_json::array();
      for (const auto& entry : config.m_mapLightingEachMesh)
        meshes.push_back(lv_json{{"MeshIndex", entry.first}, {"Enable", entry.second}});
      lighting["LightingEachMesh"] = std::move(meshes);
    }
    json["Lighting"] = std::move(lighting);
  }

  if (config.m_bEnableSpecular) {
    lv_json specular = lv_json::object();
    specular["Enable"] = true;
    // The per-mesh list is written only when both maps have entries. The intensity map decides
    // which meshes appear, and one without a colour gets four zeros. With intensities for meshes 1
    // and 2 and a colour for 1, mesh 2 is written with [0, 0, 0, 0].
    if (!config.m_mapSpecularIntensityEachMesh.empty() &&
        !config.m_mapSpecularColorEachMesh.empty()) {
      lv_json meshes = lv_json::array();
      for (const auto& entry : config.m_mapSpecularIntensityEachMesh) {
        const auto color = config.m_mapSpecularColorEachMesh.find(entry.first);
        const std::array<float, 4> rgba = color != config.m_mapSpecularColorEachMesh.end()
                                              ? color->second
                                              : std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f};
        lv_json item = lv_json::object();
        item["MeshIndex"] = entry.first;
        item["Intensity"] = entry.second;
        item["Color"] = FloatArrayJson(rgba);
        meshes.push_back(std::move(item));
      }
      specular["SpecularEachMesh"] = std::move(meshes);
    }
    specular["IsCook"] = config.m_bIsCook;
    // The effect is nested in the specular block, so it is written only when specular is enabled
    // too.
    if (config.m_bEnableFresnelEffect) {
      lv_json effect = lv_json::object();
      effect["Enable"] = true;
      effect["Color"] = FloatArrayJson(config.m_fFresnelEffectColor);
      specular["FresnelEffect"] = std::move(effect);
    }
    json["Specular"] = std::move(specular);
  }

  if (config.m_bEnableReflection) {
    lv_json reflection = lv_json::object();
    reflection["Enable"] = true;
    reflection["Mode"] = config.m_nReflectionMode;
    if (!config.m_mapReflectionEachMesh.empty()) {
      lv_json meshes = lv_json::array();
      for (const auto& entry : config.m_mapReflectionEachMesh)
        meshes.push_back(lv_json{{"MeshIndex", entry.first}, {"Intensity", entry.second}});
      reflection["ReflectionEachMesh"] = std::move(meshes);
    }
    json["Reflection"] = std::move(reflection);
  }

  const std::vector<float>& fresnel = config.m_vFresnelParams;
  // Unpacks the flat list: position 0 is the switch, 1 the smoothness and the rest the colour. [0,
  // 0.5, 1, 0, 0] is still written, with Enable false, so a disabled term keeps its smoothness and
  // colour.
  if (!fresnel.empty()) {
    lv_json item = lv_json::object();
    item["Enable"] = fresnel[0] != 0.0f;
    item["Smoothness"] = fresnel.size() > 1 ? fresnel[1] : 0.0f;
    lv_json color = lv_json::array();
    for (std::size_t i = 2; i < fresnel.size(); ++i) color.push_back(fresnel[i]);
    item["Color"] = std::move(color);
    json["Fresnel"] = std::move(item);
  }

  if (config.m_bEnableBumping) json["Bumping"] = lv_json{{"Enable", true}};
  if (config.m_bEnableSkinning) json["Skinning"] = lv_json{{"Enable", true}};

  if (!config.m_mapBlendModeEachMesh.empty()) {
    lv_json meshes = lv_json::array();
    for (const auto& entry : config.m_mapBlendModeEachMesh)
      meshes.push_back(lv_json{{"MeshIndex", entry.first}, {"BlendMode", entry.second}});
    json["BlendModeEachMesh"] = std::move(meshes);
  }

  // This switch, the view position, HalfLambert, BlendFunc and DepthIndex are written whatever
  // their value, while the lists and maps around them are left out when empty.
  json["EnableMSAA"] = config.m_bEnableMSAA;
  if (!config.m_vUseSourceTextureMeshIDs.empty())
    json["UseSourceTextureMeshIDs"] = IntArrayJson(config.m_vUseSourceTextureMeshIDs);
  if (!config.m_vTransparentMeshIndices.empty())
    json["TransparentMeshIndices"] = IntArrayJson(config.m_vTransparentMeshIndices);
  json["ViewPosition"] = FloatArrayJson(config.m_fViewPosition);
  if (!config.m_strMatCapTexturePath.empty())
    json["MatCapTexture"] = FileManager::GetFileNameFromPath(config.m_strMatCapTexturePath);
  json["HalfLambert"] = config.m_bHalfLambert;
  if (!config.m_vCullFaceIndices.empty())
    json["CullFaceIndex"] = IntArrayJson(config.m_vCullFaceIndices);
  if (!config.m_vDisRenderIndices.empty())
    json["DisRenderIndex"] = IntArrayJson(config.m_vDisRenderIndices);
  const std::array<int32_t, 4>& blend = config.m_nBlendFunc;
  // Undoes the reordering done on reading: stored {770, 771, 1, 771} is written as [1, 771, 770,
  // 771]. The two index orders must change together.
  json["BlendFunc"] = lv_json::array({blend[2], blend[3], blend[0], blend[1]});
  json["DepthIndex"] = config.m_nDepthIndex;
}

// Follows at most one library and one texture, and a missing reference ends the chain. A model
// file in which no "mtllib" line is found, as is usual for a format other than OBJ, is therefore
// copied alone.
void CopyModelFiles(const std::string& modelPath, const std::string& outDir) {
  const std::string modelDir = FileManager::GetDirectoryFromPath(modelPath);
  const std::string fileName = FileManager::GetFileNameFromPath(modelPath);
  FileManager::CopyFile(modelPath, outDir + fileName);

  const std::string library = FindFirstReference(modelPath, "mtllib");
  if (library.empty()) return;
  // Names come from the model file: one that would reach outside the output directory is
  // not copied.
  if (!IsContainedName(library)) {
    LV_LOGE(LV_TAG_SERVICE, "CopyModelFiles::material library %s is outside the model folder",
            library.c_str());
    return;
  }
  // The library name may contain a subdirectory. It is kept in the copy's path, so the reference
  // inside the copied model still names the same relative place.
  const std::string sourceLibrary = modelDir + library;
  const std::string copiedLibrary = outDir + library;
  FileManager::CopyFile(sourceLibrary, copiedLibrary);

  // The library is scanned at its source, so the search for the texture does not depend on the
  // copy having worked.
  const std::string texture = FindFirstReference(sourceLibrary, "map_Kd");
  if (texture.empty()) return;
  if (!IsContainedName(texture)) {
    LV_LOGE(LV_TAG_SERVICE, "CopyModelFiles::texture %s is outside the material folder",
            texture.c_str());
    return;
  }
  // A texture name is relative to its library, not to the model. With library "mats/a.mtl" and
  // texture "b.png", the copy goes to "mats/b.png" under the output directory. The join adds no
  // separator and relies on the directory ending with one.
  FileManager::CopyFile(FileManager::GetDirectoryFromPath(sourceLibrary) + texture,
                        FileManager::GetDirectoryFromPath(copiedLibrary) + texture);
}

}  // namespace ServiceEngine
