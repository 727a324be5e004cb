#include "ResourcesPath.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace lucernova_tool {

namespace {

namespace fs = std::filesystem;

bool IsDirectory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// The first line of the build tree's pointer file beside the tool, or empty.
std::string BuildTreeResources(const fs::path& toolFolder) {
  std::error_code error;
  const fs::path file = toolFolder / LV_BUILD_RESOURCES_FILE;
  if (!fs::is_regular_file(file, error)) return {};
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return {};
  return line;
}

}  // namespace

std::string DefaultResourcesPath() {
  std::error_code error;
  // The tool's own file with links resolved, so a link to an installed tool finds its prefix.
  const fs::path tool = fs::read_symlink("/proc/self/exe", error);
  const fs::path toolFolder = error ? fs::path(".") : tool.parent_path();
  const fs::path installed = (toolFolder / LV_BIN_TO_RESOURCES).lexically_normal();
  if (IsDirectory(installed)) return installed.string();
  const std::string built = BuildTreeResources(toolFolder);
  if (!built.empty() && IsDirectory(built)) return built;
  return installed.string();
}

}  // namespace lucernova_tool
