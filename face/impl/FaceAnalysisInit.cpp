#include "face/impl/FaceAnalysisInit.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/AssetCallbacks.h"

namespace Lucernova {

CompiledModelSource BuiltInModels() {
  return [](const char* number) { return LVAI::findEmbeddedModel(number); };
}

int RegisterCompiledModel(const CompiledModelSource& models, LVAI::ModelRegistry& registry,
                          int32_t id, const char* fileNumber) {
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
    const int read = readData(path.c_str(), &buffer, &size);
    int result = -1;
    if (read >= 0 && buffer != nullptr && size > 0)
      result = registry.appendFromBuffer(id, buffer, static_cast<std::size_t>(size), true);
    if (buffer != nullptr) {
      CallBackAssetsFreeBuffer freeBuffer = LVCore::AssetCallbacks::FreeBuffer();
      if (freeBuffer != nullptr) freeBuffer(&buffer);
    }
    if (result == 0) return 0;
  }
  return registry.appendFilePath(id, path.c_str(), path.size()) == 0 ? 0 : -1;
}

bool HasModel(const LVAI::ModelRegistry& registry, int32_t id) {
  return registry.find(id) != registry.end();
}

bool CreateDebugDirectories(const std::string& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  return std::filesystem::is_directory(directory, error);
}

bool WriteWholeFile(const std::string& path, const unsigned char* data, std::size_t size) {
  FILE* file = std::fopen(path.c_str(), "wbe");
  if (file == nullptr) return false;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

}  // namespace Lucernova
