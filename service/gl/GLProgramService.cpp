/*
 * Keeps one GLProgram per key and builds it the first time the key is asked for. The public
 * Register methods take m_mutex, look the key up, optionally try a saved binary, and then build
 * from shader files or texts; the private helpers run under that lock. RegisterToList takes
 * ownership of each new program and records where it came from, which ExportResource later uses.
 * Callers receive borrowed pointers and must not delete them. Building, saving and destroying call
 * GL, so they need a current context.
 */
#include "service/gl/GLProgramService.h"

#include <utility>

#include "config/log/Log.h"
#include "service/core/FileManager.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

// The position in the list is the number under which FillTable stores a name: CHANNEL_TYPE_R is 0,
// CHANNEL_TYPE_SUM_RGBA 14 and CHANNEL_TYPE_MIN_RG 15. Inserting or moving an entry renumbers
// those after it, so new names belong at the end.
const char* const kChannelTypeDefines[] = {
    "CHANNEL_TYPE_R",        "CHANNEL_TYPE_G",       "CHANNEL_TYPE_B",
    "CHANNEL_TYPE_A",        "CHANNEL_TYPE_SUM_RG",  "CHANNEL_TYPE_SUM_RB",
    "CHANNEL_TYPE_SUM_RA",   "CHANNEL_TYPE_SUM_GB",  "CHANNEL_TYPE_SUM_GA",
    "CHANNEL_TYPE_SUM_BA",   "CHANNEL_TYPE_SUM_RGB", "CHANNEL_TYPE_SUM_RGA",
    "CHANNEL_TYPE_SUM_RBA",  "CHANNEL_TYPE_SUM_GBA", "CHANNEL_TYPE_SUM_RGBA",
    "CHANNEL_TYPE_MIN_RG",   "CHANNEL_TYPE_MIN_RB",  "CHANNEL_TYPE_MIN_RA",
    "CHANNEL_TYPE_MIN_GB",   "CHANNEL_TYPE_MIN_GA",  "CHANNEL_TYPE_MIN_BA",
    "CHANNEL_TYPE_MAX_RG",   "CHANNEL_TYPE_MAX_RB",  "CHANNEL_TYPE_MAX_RA",
    "CHANNEL_TYPE_MAX_GB",   "CHANNEL_TYPE_MAX_GA",  "CHANNEL_TYPE_MAX_BA",
    "CHANNEL_TYPE_MIN_RGB",  "CHANNEL_TYPE_MIN_RGA", "CHANNEL_TYPE_MIN_RBA",
    "CHANNEL_TYPE_MIN_GBA",  "CHANNEL_TYPE_MAX_RGB", "CHANNEL_TYPE_MAX_RGA",
    "CHANNEL_TYPE_MAX_RBA",  "CHANNEL_TYPE_MAX_GBA", "CHANNEL_TYPE_MIN_RGBA",
    "CHANNEL_TYPE_MAX_RGBA",
};

// Numbered by position as well, from NORMAL at 0 to ADD at 13. Both blend-mode maps are filled
// from this list, so a change here affects the two alike.
const char* const kBlendModeDefines[] = {
    "NORMAL",      "MULTIPLY", "SOFT_LIGHT", "LIGHTEN",     "SCREEN", "OVERLAY",      "COLOR_BURN",
    "VIVID_LIGHT", "DARKEN",   "HARD_LIGHT", "COLOR_DODGE", "COLOR",  "LINEAR_LIGHT", "ADD",
};

// N is deduced from the array, so a table can grow without a count to keep up to date.
template <std::size_t N>
void FillTable(std::map<int32_t, std::string>& table, const char* const (&names)[N]) {
  for (std::size_t i = 0; i < N; ++i) table[static_cast<int32_t>(i)] = names[i];
}

}  // namespace

GLProgramService::GLProgramService() {
  FillTable(m_mapChannelTypeDefine, kChannelTypeDefines);
  FillTable(m_mapColorBlendModeDefine, kBlendModeDefines);
  FillTable(m_mapImageBlendModeDefine, kBlendModeDefines);
}

GLProgramService::~GLProgramService() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& entry : m_mapProgramList) {
    // Destroying a GLProgram does not delete its GL object, so each one is released explicitly
    // before the map drops it.
    if (entry.second != nullptr) entry.second->Release();
  }
  m_mapProgramList.clear();
  m_mapProgramSource.clear();
}

// For filter key "Blur" and defines "A 4;B" the result is "OGL_Blur_Define_A_4_B". Blanks and
// semicolons are replaced because the key also serves as the file name of the saved binary. The
// order of the defines counts: "A;B" and "B;A" give two keys and so two programs.
std::string GLProgramService::GenerateProgramKey(const std::string& filterKey,
                                                 const std::string& defines) {
  std::string key = "OGL_" + filterKey;
  if (defines.empty()) return key;
  key += "_Define_";
  for (char c : defines) key.push_back(c == ' ' || c == ';' ? '_' : c);
  return key;
}

// With no context or no state service the answer is false, which makes RegisterProgramByChose use
// the texts it was given.
bool GLProgramService::UseShaderFiles() const {
  if (m_pServiceContextRef == nullptr) return false;
  const GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  return state != nullptr && state->m_bShaderName;
}

// Does not lock, because its callers already hold m_mutex and a std::mutex cannot be locked twice
// by one thread.
GLProgram* GLProgramService::FindProgram(const std::string& key) const {
  const auto it = m_mapProgramList.find(key);
  return it == m_mapProgramList.end() ? nullptr : it->second.get();
}

GLProgram* GLProgramService::RegisterProgramByChose(
    const std::string& key, const std::string& vsName, const std::string& fsName,
    const std::string& vsText, const std::string& fsText, const std::string& defines) {
  // Read before locking, so the state service is not called while m_mutex is held.
  const bool shaderFiles = UseShaderFiles();
  std::lock_guard<std::mutex> lock(m_mutex);
  // A hit is returned without comparing names, texts or defines, so the key must tell apart
  // everything that changes the program.
  if (GLProgram* found = FindProgram(key)) return found;
  if (m_bUseBinary) {
    // A missing or refused binary is not final: the null result falls through to building from
    // source.
    if (GLProgram* binary = RegisterBinaryProgram(key)) return binary;
  }
  if (shaderFiles) return RegisterNormalProgram(key, vsName, fsName, defines);
  return RegisterFromShaderData("RegisterProgramByChose", key, vsText, fsText, defines);
}

// Follows the same steps as RegisterProgramByChose but ignores the shader-file setting: when no
// binary serves, the given texts are used.
GLProgram* GLProgramService::RegisterProgramFromShaderData(const std::string& key,
                                                           const std::string& vsText,
                                                           const std::string& fsText,
                                                           const std::string& defines) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (GLProgram* found = FindProgram(key)) return found;
  if (m_bUseBinary) {
    if (GLProgram* binary = RegisterBinaryProgram(key)) return binary;
  }
  return RegisterFromShaderData("RegisterProgramFromShaderData", key, vsText, fsText, defines);
}

// The counterpart for shader files: when no binary serves, the program is built from the two named
// files whatever the setting says.
GLProgram* GLProgramService::RegisterProgramFromFile(const std::string& key,
                                                     const std::string& vsName,
                                                     const std::string& fsName,
                                                     const std::string& defines) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (GLProgram* found = FindProgram(key)) return found;
  if (m_bUseBinary) {
    if (GLProgram* binary = RegisterBinaryProgram(key)) return binary;
  }
  return RegisterNormalProgram(key, vsName, fsName, defines);
}

// Expects m_mutex to be held. operation only names the calling method in the log.
GLProgram* GLProgramService::RegisterFromShaderData(const char* operation, const std::string& key,
                                                    const std::string& vsText,
                                                    const std::string& fsText,
                                                    const std::string& defines) {
  GLProgram* created = CreateNormalProgramFromShaderData(vsText, fsText, defines);
  if (created == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLProgramService::%s::Failed to create GLProgram(Key: %s)", operation,
            key.c_str());
    return nullptr;
  }
  // The empty source info has no names or paths, so ExportResource finds nothing to copy for this
  // program. The result cannot be null, because created is not.
  GLProgram* program = RegisterToList(key, created, ProgramSourceInfo());
  LV_LOGD(LV_TAG_SERVICE, "GLProgramService::%s::Success to create GLProgram(id: %d, Key: %s)",
          operation, static_cast<int>(program->m_nProgramHandle), key.c_str());
  return program;
}

GLProgram* GLProgramService::RegisterBinaryProgram(const std::string& key) {
  std::string path;
  if (m_pServiceContextRef != nullptr) {
    const PathService* paths = m_pServiceContextRef->GetPathService();
    // SaveAllBinary names its files the same way, key plus ".bin", so the two must stay in step
    // for saved programs to be found again.
    if (paths != nullptr) path = paths->GetOglBinaryFileTotalPath(key + ".bin");
  }
  // Having no binary is an ordinary case that leads to a build from source, hence the verbose log
  // level instead of an error.
  if (path.empty()) {
    LV_LOGV(LV_TAG_SERVICE, "GLProgramService::%s::Failed to find Binary GLProgram(%s) file",
            "RegisterBinaryProgram", key.c_str());
    return nullptr;
  }
  GLProgram* created = CreateBinaryProgram(path);
  if (created == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLProgramService::%s::Failed to create Binary GLProgram with %s",
            "RegisterBinaryProgram", path.c_str());
    return nullptr;
  }
  ProgramSourceInfo info;
  // Tells ExportResource to skip this entry, since no shader names or paths are known for it.
  info.m_bFromBinary = true;
  GLProgram* program = RegisterToList(key, created, info);
  LV_LOGD(LV_TAG_SERVICE,
          "GLProgramService::%s::Success to create Binary GLProgram(id: %d) with %s",
          "RegisterBinaryProgram", static_cast<int>(program->m_nProgramHandle), path.c_str());
  return program;
}

GLProgram* GLProgramService::RegisterNormalProgram(const std::string& key,
                                                   const std::string& vsName,
                                                   const std::string& fsName,
                                                   const std::string& defines) {
  std::string vsPath;
  std::string fsPath;
  if (m_pServiceContextRef != nullptr) {
    const PathService* paths = m_pServiceContextRef->GetPathService();
    if (paths != nullptr) {
      vsPath = paths->GetOglNormalFileTotalPath(vsName);
      fsPath = paths->GetOglNormalFileTotalPath(fsName);
    }
  }
  GLProgram* created = CreateNormalProgram(vsPath, fsPath, defines);
  // Only for the logs, for example "(a.vs, b.fs) Define: X 1".
  std::string description = "(" + vsName + ", " + fsName + ")";
  if (!defines.empty()) description += " Define: " + defines;
  if (created == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLProgramService::%s::Failed to create GLProgram(Key: %s): %s",
            "RegisterNormalProgram", key.c_str(), description.c_str());
    return nullptr;
  }
  // ExportResource needs both kinds of value: the paths say where to copy from, the names what to
  // call the copies.
  ProgramSourceInfo info;
  info.m_strVsName = vsName;
  info.m_strFsName = fsName;
  info.m_strVsPath = vsPath;
  info.m_strFsPath = fsPath;
  GLProgram* program = RegisterToList(key, created, info);
  LV_LOGD(LV_TAG_SERVICE, "GLProgramService::%s::Success to create GLProgram(id: %d, Key: %s): %s",
          "RegisterNormalProgram", static_cast<int>(program->m_nProgramHandle), key.c_str(),
          description.c_str());
  return program;
}

// Two similar calls differ here, as in the other Create methods: program->Release() frees the GL
// side of a failed program, while program.release() gives up the pointer without destroying
// anything. The caller then owns it until RegisterToList takes over.
GLProgram* GLProgramService::CreateBinaryProgram(const std::string& path) {
  std::unique_ptr<GLProgram> program(new GLProgram());
  if (!program->InitFromBinaryFile(path)) {
    program->Release();
    LV_LOGE(LV_TAG_SERVICE, "GLProgramService::%s::pResProgram->InitFromBinaryFile return false",
            "CreateBinaryProgram");
    return nullptr;
  }
  return program.release();
}

GLProgram* GLProgramService::CreateNormalProgram(const std::string& vsPath,
                                                 const std::string& fsPath,
                                                 const std::string& defines) {
  std::unique_ptr<GLProgram> program(new GLProgram());
  if (!program->InitFromFile(vsPath, fsPath, defines)) {
    program->Release();
    LV_LOGE(LV_TAG_SERVICE, "GLProgramService::%s::pResProgram->InitFromFile return false!",
            "CreateNormalProgram");
    return nullptr;
  }
  return program.release();
}

GLProgram* GLProgramService::CreateNormalProgramFromShaderData(const std::string& vsText,
                                                               const std::string& fsText,
                                                               const std::string& defines) {
  std::unique_ptr<GLProgram> program(new GLProgram());
  if (!program->InitFromShaderData(vsText.c_str(), fsText.c_str(), defines)) {
    program->Release();
    LV_LOGE(LV_TAG_SERVICE, "GLProgramService::%s::pResProgram->InitFromShaderData return false!",
            "CreateNormalProgramFromShaderData");
    return nullptr;
  }
  return program.release();
}

// Takes ownership of program at once, so it is freed on every way out, and the caller must go on
// with the returned pointer. When the key is taken that is the older program, and the one passed
// in no longer exists. Expects m_mutex to be held.
GLProgram* GLProgramService::RegisterToList(const std::string& key, GLProgram* program,
                                            const ProgramSourceInfo& info) {
  std::unique_ptr<GLProgram> created(program);
  // For a new key operator[] adds an empty slot, which is filled below. A null program would leave
  // that empty slot behind, so callers check for null first.
  std::unique_ptr<GLProgram>& slot = m_mapProgramList[key];
  if (slot != nullptr) {
    LV_LOGW(LV_TAG_SERVICE, "GLProgramService::%s::strKey %s is not unique", "RegisterToList",
            key.c_str());
    // The first program may already be in use by filters; the newcomer goes.
    if (created != nullptr) created->Release();
    return slot.get();
  }
  slot = std::move(created);
  // Written only when the program is kept, so both maps hold the same keys and the info always
  // describes the program in the list.
  m_mapProgramSource[key] = info;
  return slot.get();
}

// Holds m_mutex through all the file writing, so registrations on other threads wait until it is
// done.
void GLProgramService::SaveAllBinary(const std::string& dir) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_mapProgramList.empty()) {
    LV_LOGE(LV_TAG_SERVICE, "GLProgramService::%s:: m_mapProgramList is empty", "SaveAllBinary");
    return;
  }
  if (dir.empty()) {
    LV_LOGE(LV_TAG_SERVICE, "GLProgramService::%s:: strDirPath is invalid", "SaveAllBinary");
    return;
  }
  const std::string binDir = FileManager::WithTrailingSlash(dir);
  LV_LOGD(LV_TAG_SERVICE, "GLProgramService::%s::strBinShaderDirPath: %s", "SaveAllBinary",
          binDir.c_str());
  for (const auto& entry : m_mapProgramList) {
    if (entry.second == nullptr) continue;
    const std::string path = binDir + entry.first + ".bin";
    // The result is not used: SaveBinary logs its own failure, and one program that cannot be
    // saved does not keep the rest from being tried.
    GLProgramDSP::SaveBinary(entry.second->m_nProgramHandle, path);
    LV_LOGD(LV_TAG_SERVICE, "Save Binary GL shader(%s) to %s", entry.first.c_str(), path.c_str());
  }
}

void GLProgramService::ExportResource(const std::string& dir) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_mapProgramList.empty()) {
    LV_LOGE(LV_TAG_SERVICE, "GLProgramService::%s:: m_mapProgramList is empty", "ExportResource");
    return;
  }
  if (dir.empty()) {
    LV_LOGE(LV_TAG_SERVICE, "GLProgramService::%s:: strDirPath is invalid", "ExportResource");
    return;
  }
  const std::string exportDir = FileManager::WithTrailingSlash(dir);
  // Walks the source map although the check above looked at the program list; RegisterToList fills
  // the two together, so neither is empty alone.
  for (const auto& entry : m_mapProgramSource) {
    const ProgramSourceInfo& info = entry.second;
    if (info.m_bFromBinary) continue;
    // The copy goes by shader name, not by program key, so programs that share a shader file also
    // share its target.
    const std::string vsTarget = exportDir + info.m_strVsName;
    const std::string fsTarget = exportDir + info.m_strFsName;
    // Programs from built-in texts have no files to copy.
    if (!info.m_strVsPath.empty()) FileManager::CopyFile(info.m_strVsPath, vsTarget);
    // Each stage is tested by itself, so one missing path does not hold back the other copy.
    if (!info.m_strFsPath.empty()) FileManager::CopyFile(info.m_strFsPath, fsTarget);
    LV_LOGD(LV_TAG_SERVICE, "Export Normal GL shader(%s) to (%s, %s)", entry.first.c_str(),
            vsTarget.c_str(), fsTarget.c_str());
  }
}

}  // namespace ServiceEngine
