#pragma once
// The shipped resources with the neutral effect configurations as the renderers' defaults,
// for tests that need a frame to come back as it went in. The shipped defaults are the
// classical beauty; the copy differs from them only in its parameter file, which names the
// neutral configurations (one cell that draws nothing). Made once per process in the
// system's temporary folder and removed when the process ends.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>

namespace lvtest {

// Copies the resources folder `shipped` to `target` (which must not exist) and makes the
// neutral configurations its defaults. Returns false when a step fails.
inline bool CopyNeutralResources(const std::string& shipped, const std::string& target) {
  std::error_code error;
  std::filesystem::copy(shipped, target, std::filesystem::copy_options::recursive, error);
  if (error) return false;
  const std::string paramPath = target + "/lucernova_param.json";
  std::ifstream in(paramPath);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const size_t brace = text.find('{');
  if (brace == std::string::npos) return false;
  // Keys in front of the shipped ones; the file names neither of them itself.
  const std::string keys =
      "\n  \"PreviewDefaultEffectPath\": \"render/Effect/configuration_preview_neutral.json\","
      "\n  \"CaptureDefaultEffectPath\": \"render/Effect/configuration_capture_neutral.json\",";
  std::ofstream out(paramPath, std::ios::trunc);
  out << text.substr(0, brace + 1) << keys << text.substr(brace + 1);
  return static_cast<bool>(out.flush());
}

class NeutralResourcesFolder {
 public:
  explicit NeutralResourcesFolder(const std::string& shipped) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lv_neutral_resources_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    m_strRoot = pattern;
    if (CopyNeutralResources(shipped, m_strRoot + "/resources")) m_strPath = m_strRoot + "/resources";
  }
  ~NeutralResourcesFolder() {
    std::error_code error;
    if (!m_strRoot.empty()) std::filesystem::remove_all(m_strRoot, error);
  }
  NeutralResourcesFolder(const NeutralResourcesFolder&) = delete;
  NeutralResourcesFolder& operator=(const NeutralResourcesFolder&) = delete;

  // Empty when the copy could not be made: the renderers then refuse it by name.
  const std::string& Path() const { return m_strPath; }

 private:
  std::string m_strRoot;
  std::string m_strPath;
};

#ifdef LV_RESOURCES_DIR
// The neutral copy of this binary's shipped resources folder.
inline const std::string& NeutralResources() {
  static const NeutralResourcesFolder folder(LV_RESOURCES_DIR);
  return folder.Path();
}
#endif

}  // namespace lvtest
