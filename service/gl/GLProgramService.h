#pragma once
// The registry of an engine's shader programs. A program is asked for by a key made from a
// filter key and a define list; the registry returns the program already registered under
// the key, or makes one (from a program-binary file named after the key, else from the
// filter's built-in texts, or from shader files when the shader-name switch is on) and keeps
// it until the service is destroyed.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {

class GLProgram;

// Where a registered program came from: a binary file (no names), built-in texts (no names)
// or shader files (both names and the paths they were found at).
struct ProgramSourceInfo {
  bool m_bFromBinary = false;
  std::string m_strVsName;
  std::string m_strFsName;
  std::string m_strVsPath;
  std::string m_strFsPath;
};

class GLProgramService : public ServiceContextProtocol {
 public:
  GLProgramService();
  ~GLProgramService() override;

  // "OGL_" + filter key, then "_Define_" + the define list with every blank and ";" turned
  // into "_" when the list is not empty.
  static std::string GenerateProgramKey(const std::string& filterKey, const std::string& defines);

  // Each returns the program registered under `key`, or builds and registers one; null when
  // it cannot be built (nothing is registered and the next request tries again). Look-up and
  // registration are one step under the registry's lock. The program stays owned by the
  // service until it is destroyed.
  GLProgram* RegisterProgramByChose(const std::string& key, const std::string& vsName,
                                    const std::string& fsName, const std::string& vsText,
                                    const std::string& fsText, const std::string& defines);
  GLProgram* RegisterProgramFromShaderData(const std::string& key, const std::string& vsText,
                                           const std::string& fsText, const std::string& defines);
  GLProgram* RegisterProgramFromFile(const std::string& key, const std::string& vsName,
                                     const std::string& fsName, const std::string& defines);

  // Writes dir/<key>.bin for every registered program. The directory must exist.
  void SaveAllBinary(const std::string& dir);
  // Copies the shader files of every program built from files into the directory.
  void ExportResource(const std::string& dir);

  // Looked up with operator[]: an id outside a table yields an empty name (no define) and
  // adds an empty entry for it.
  std::map<int32_t, std::string> m_mapChannelTypeDefine;
  std::map<int32_t, std::string> m_mapColorBlendModeDefine;
  std::map<int32_t, std::string> m_mapImageBlendModeDefine;

 protected:
  // The steps of a registration; the caller holds m_mutex.
  GLProgram* RegisterBinaryProgram(const std::string& key);
  GLProgram* RegisterNormalProgram(const std::string& key, const std::string& vsName,
                                   const std::string& fsName, const std::string& defines);
  // Owned by the caller; null, logged, on failure.
  GLProgram* CreateBinaryProgram(const std::string& path);
  GLProgram* CreateNormalProgram(const std::string& vsPath, const std::string& fsPath,
                                 const std::string& defines);
  GLProgram* CreateNormalProgramFromShaderData(const std::string& vsText, const std::string& fsText,
                                               const std::string& defines);
  // Takes `program`. A key already registered keeps its first program: the new one is
  // released and destroyed, the duplicate is logged, and the kept program is returned.
  GLProgram* RegisterToList(const std::string& key, GLProgram* program,
                            const ProgramSourceInfo& info);

 private:
  GLProgram* FindProgram(const std::string& key) const;
  GLProgram* RegisterFromShaderData(const char* operation, const std::string& key,
                                    const std::string& vsText, const std::string& fsText,
                                    const std::string& defines);
  bool UseShaderFiles() const;

  std::map<std::string, std::unique_ptr<GLProgram>> m_mapProgramList;
  std::map<std::string, ProgramSourceInfo> m_mapProgramSource;
  mutable std::mutex m_mutex;
  bool m_bUseBinary = true;
};

}  // namespace ServiceEngine
