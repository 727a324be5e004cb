/*
 * Resolves bare resource names by probing candidate paths in a fixed order. SetPath stores each
 * root with its closing slash, so the lookups build candidates by plain concatenation and hand
 * them to FindFirst, which tries the name itself first. Nothing is cached: a changed root or a
 * newly added file counts from the next lookup on.
 */
#include "service/core/PathService.h"

#include <vector>

#include "config/log/Log.h"
#include "service/core/FileManager.h"

namespace ServiceEngine {

namespace {

// The first of `name` and `candidates` that exists; empty, after the lookup's log line at
// `level`, when none does.
std::string FindFirst(const char* lookup, const std::string& name,
                      const std::vector<std::string>& candidates, int level) {
  // An empty name would turn each candidate into a bare folder path, so it goes straight to the
  // failure log.
  if (!name.empty()) {
    if (FileManager::CheckFileExist(name)) return name;
    for (const std::string& candidate : candidates) {
      if (FileManager::CheckFileExist(candidate)) return candidate;
    }
  }
  if (level == LVCore::kLogWarn) {
    LV_LOGW(LV_TAG_SERVICE, "PathService::%s::failed to find the total path of %s", lookup,
            name.c_str());
  } else {
    LV_LOGE(LV_TAG_SERVICE, "PathService::%s::failed to find the total path of %s", lookup,
            name.c_str());
  }
  return std::string();
}

}  // namespace

void PathService::SetPath(const std::string& root, int type) {
  m_mapPathList[type] = FileManager::WithTrailingSlash(root);
}

std::string PathService::GetPath(int type) const {
  const auto it = m_mapPathList.find(type);
  return it == m_mapPathList.end() ? std::string() : it->second;
}

std::string PathService::GetTotalPathFromWholePaths(const std::string& name) const {
  std::vector<std::string> candidates;
  // The map iterates by ascending type, so the built-in root and its three subfolders are tried
  // before the roots of types 1 and 2.
  for (const auto& entry : m_mapPathList) {
    const std::string& root = entry.second;
    // An unset root would only repeat the bare name, which FindFirst already tries.
    if (root.empty()) continue;
    candidates.push_back(root + name);
    if (entry.first == kPathTypeBuiltIn) {
      candidates.push_back(root + "Material/" + name);
      candidates.push_back(root + "OGL/" + name);
      candidates.push_back(root + "OCL/" + name);
    }
  }
  return FindFirst(__FUNCTION__, name, candidates, LVCore::kLogError);
}

std::string PathService::GetInnerResourceFileTotalPath(const std::string& name) const {
  const std::string root = GetPath(kPathTypeBuiltIn);
  return FindFirst(__FUNCTION__, name, {root + name, root + "Material/" + name}, LVCore::kLogError);
}

std::string PathService::GetOglNormalFileTotalPath(const std::string& name) const {
  const std::string root = GetPath(kPathTypeBuiltIn);
  return FindFirst(__FUNCTION__, name,
                   {root + name, root + "OGL/" + name, GetPath(kPathTypeShaderSource) + name},
                   LVCore::kLogError);
}

std::string PathService::GetOglBinaryFileTotalPath(const std::string& name) const {
  return FindFirst(__FUNCTION__, name, {GetPath(kPathTypeProgramBinary) + name}, LVCore::kLogWarn);
}

}  // namespace ServiceEngine
