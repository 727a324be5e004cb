/*
 * Puts network models into a registry, turns the caller's schedule into pipeline options and
 * handles the debug files that a face object needs while it sets itself up. A model can come from
 * compiled-in bytes, from the host's asset callback, from a plain path or from the model bundle,
 * and these routes report 0 or -1 so that a caller can add the results up. The functions hold no
 * state of their own: the registry, the options and the faces belong to the caller and are changed
 * in place. The emulated faces pass through a real file, because the record is read back by path.
 */
#include "face/impl/FaceAnalysisInit.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "config/DebugConfig.h"
#include "config/log/Log.h"
#include "core/AssetCallbacks.h"
#include "core/FaceEmulationRecords.h"
#include "core/FaceScheduleConfigImpl.h"
#include "lvnet/bundle/ModelBundle.h"

namespace Lucernova {

namespace {

// The bundle entry of the accelerator's face-parsing network.
constexpr const char* kParsingBundleGroup = "faceparsing";
constexpr int kParsingBundleVariant = 5;

// Indices of the positive entries, ascending.
std::vector<int> PositiveIndices(const IVector<int>& values) {
  // Zero and negative entries drop out and the position is what counts: {1, 0, 2} gives {0, 2}.
  std::vector<int> indices;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i] > 0) indices.push_back(static_cast<int>(i));
  return indices;
}

}  // namespace

CompiledModelSource BuiltInModels() {
  return [](const char* number) { return LVAI::findEmbeddedModel(number); };
}

int RegisterCompiledModel(const CompiledModelSource& models, LVAI::ModelRegistry& registry,
                          int32_t id, const char* fileNumber) {
  // An empty source function is not called, since calling an empty std::function would throw.
  const LVAI::EmbeddedModel model = models ? models(fileNumber) : LVAI::EmbeddedModel();
  if (model.data == nullptr || model.size == 0) return -1;
  // Compiled-in bytes live as long as the process.
  return registry.appendFromBuffer(id, model.data, model.size, false) == 0 ? 0 : -1;
}

int RegisterModelFile(const std::string& resourcePath, LVAI::ModelRegistry& registry, int32_t id,
                      const char* fileNumber) {
  const std::string path = resourcePath + "/model" + "/" + fileNumber;
  CallBackAssetsReadData readData = LVCore::AssetCallbacks::ReadData();
  if (readData != nullptr) {
    unsigned char* buffer = nullptr;
    int size = 0;
    // The callback allocates the buffer and reports its size; a negative result, a null buffer or
    // a size of 0 all leave result at -1.
    const int read = readData(path.c_str(), &buffer, &size);
    int result = -1;
    if (read >= 0 && buffer != nullptr && size > 0)
      result = registry.appendFromBuffer(id, buffer, static_cast<std::size_t>(size), true);
    // The release does not depend on the read having succeeded, so a buffer handed out along with
    // an error code is still given back. The registration above passes true as its last argument,
    // unlike the compiled-in case, because these bytes are gone after this call.
    if (buffer != nullptr) {
      CallBackAssetsFreeBuffer freeBuffer = LVCore::AssetCallbacks::FreeBuffer();
      if (freeBuffer != nullptr) freeBuffer(&buffer);
    }
    // A failed callback read is not final: control falls through to registration by path.
    if (result == 0) return 0;
  }
  return registry.appendFilePath(id, path.c_str(), path.size()) == 0 ? 0 : -1;
}

bool HasModel(const LVAI::ModelRegistry& registry, int32_t id) {
  return registry.find(id) != registry.end();
}

int RegisterBundleParsingModel(const std::string& resourcePath, LVAI::ModelRegistry& registry,
                               int32_t id) {
  LVNet::ModelBundle bundle;
  // Stays -1 unless the bundle, the group, the entry and its data are all there and the registry
  // accepts them, so each failure ends at the one log line below.
  int parsed = -1;
  if (bundle.Read(resourcePath + "/model/models.mbundle") == 0) {
    auto group = bundle.models.find(kParsingBundleGroup);
    if (group != bundle.models.end() && group->second) {
      std::shared_ptr<LVNet::ModelEntry> entry = group->second->Find(kParsingBundleVariant);
      int32_t size = 0;
      uint8_t* data = entry ? entry->ReadData(&size) : nullptr;
      if (data != nullptr && size > 0)
        parsed = registry.appendFromBuffer(id, data, static_cast<std::size_t>(size), true);
    }
  }
  if (parsed == 0) return 0;
  LV_LOGE(LV_TAG_SDK, "load models.mbundle failed");
  return -1;
}

void ApplyLandmarkOptions(const LVCore::FaceScheduleConfigImpl& c, int model,
                          int (*modelOf)(int type), LVAI::OptionsInternal& options) {
  options.landmarkDetectorId = model;
  options.faceModelType = model;
  options.enableVisibility = true;
  options.enableForehead = c.enableForehead_;
  options.enableFaceParsing = c.enableFaceParsing_;
  // With the detector's own mapping, types {16, 32} become models {33, 35}, in face order.
  if (c.enableFaceLandmarkTypeStrategy_) {
    std::vector<int> models;
    for (std::size_t i = 0; i < c.faceLandmarkTypeStrategy_.size(); ++i)
      models.push_back(modelOf(c.faceLandmarkTypeStrategy_[i]));
    options.setLandmarkTypeByFace(models);
  }
}

void ApplyRefineOptions(const LVCore::FaceScheduleConfigImpl& c, LVAI::OptionsInternal& options) {
  if (c.enableEyeRobost_ || c.enableMouthMask_ || c.enableMouthRobost_) {
    // The mouth mask also switches mouth refinement on, even when enableMouthRobost_ is off.
    options.enableMouthRefine = c.enableMouthRobost_ || c.enableMouthMask_;
    options.enableMouthMask = c.enableMouthMask_;
    options.enableEyeRefine = c.enableEyeRobost_;
    options.occlusionSkip = true;
    if (c.enableEyeRobostStrategy_) {
      options.eyeRefineFaces.clear();
      for (int index : PositiveIndices(c.eyeRobostStrategy_)) options.eyeRefineFaces.push_back(index);
      // A strategy with no positive entry leaves the list empty and the limit off, so the list
      // restricts faces only when it names at least one.
      options.limitEyeRefineFaces = !options.eyeRefineFaces.empty();
    }
    if (c.enableMouthMaskStrategy_) {
      options.mouthMaskFaces.clear();
      for (int index : PositiveIndices(c.mouthMaskStrategy_)) options.mouthMaskFaces.push_back(index);
      options.limitMouthMaskFaces = !options.mouthMaskFaces.empty();
    }
  } else {
    options.enableMouthRefine = false;
    options.enableMouthMask = false;
    options.enableEyeRefine = false;
  }
}

void LoadEmulatedFaceRecord(int width, int height, FaceFeatures& faces) {
  const std::string directory = LVCore::DebugConfig::GetInstance().DebugSavePath;
  const std::string path = directory + "/faceFeatures" + std::to_string(width) + "x" +
                           std::to_string(height) + ".face";
  if (!CreateDebugDirectories(directory)) return;
  const LVCore::EmulationRecord record = LVCore::builtinEmulationRecord(width, height);
  // The record has to be on disk before deserialize, which takes a path; a failed write returns
  // before faces is touched.
  if (!WriteWholeFile(path, record.data, record.size)) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], cannot write %s", "initialize", __LINE__, path.c_str());
    return;
  }
  faces.deserialize(path.c_str());
}

bool CreateDebugDirectories(const std::string& directory) {
  std::error_code error;
  // The result is ignored because create_directories returns false for a folder that already
  // exists; the is_directory test decides. The error_code overloads keep both calls from throwing.
  std::filesystem::create_directories(directory, error);
  return std::filesystem::is_directory(directory, error);
}

bool WriteWholeFile(const std::string& path, const unsigned char* data, std::size_t size) {
  FILE* file = std::fopen(path.c_str(), "wbe");
  if (file == nullptr) return false;
  // With size 0 the write is skipped and counts as done, so data may then be null.
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  // fclose stands first so that the file is closed even after a short write; its own result
  // matters because buffered bytes may reach the disk only then.
  return std::fclose(file) == 0 && written;
}

}  // namespace Lucernova
