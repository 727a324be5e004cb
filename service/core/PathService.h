#pragma once
// Turns the bare name of a resource file into the full path of an existing file, searching
// the engine's resource roots in an order fixed per kind of file.

#include <map>
#include <string>

#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {

enum PathType : int {
  kPathTypeBuiltIn = 0,        // the built-in resources
  kPathTypeShaderSource = 1,   // extra shader sources, searched for shader files only
  kPathTypeProgramBinary = 2,  // the program binaries
};

class PathService : public ServiceContextProtocol {
 public:
  // Replaces the root of `type`, ending it with one "/". An empty root stays empty, which
  // counts as not set.
  void SetPath(const std::string& root, int type);

  // Each lookup returns `name` itself when that exists, else the first existing candidate
  // below the roots, else an empty string after a log line. Existence is
  // FileManager::CheckFileExist, so the host's assets count.
  std::string GetTotalPathFromWholePaths(const std::string& name) const;
  std::string GetInnerResourceFileTotalPath(const std::string& name) const;
  std::string GetOglNormalFileTotalPath(const std::string& name) const;
  // A miss is logged as a warning: a missing program binary is compiled from source.
  std::string GetOglBinaryFileTotalPath(const std::string& name) const;

  // The root of `type`; empty when it was never set.
  std::string GetPath(int type) const;

 private:
  std::map<int, std::string> m_mapPathList;
};

}  // namespace ServiceEngine
