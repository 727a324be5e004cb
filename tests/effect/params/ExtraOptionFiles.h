#pragma once
// Extra-option files written into a temporary directory for the tests of their readers.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "effect/params/EffectExtraOption.h"

namespace lvtest {

class ExtraOptionFiles {
 public:
  ExtraOptionFiles() {
    char pattern[] = "/tmp/lv_extraopt_XXXXXX";
    if (mkdtemp(pattern) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    m_dir = pattern;
  }
  ~ExtraOptionFiles() {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  ExtraOptionFiles(const ExtraOptionFiles&) = delete;
  ExtraOptionFiles& operator=(const ExtraOptionFiles&) = delete;

  const std::filesystem::path& Dir() const { return m_dir; }

  // Writes `text` to a new file and returns its path.
  std::string Write(const std::string& text) {
    const std::filesystem::path path = m_dir / ("option" + std::to_string(m_nFiles++) + ".json");
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  // Loads a file of "Type" "EffectExtraOption" with the further keys of `body`.
  void LoadBody(Lucernova::EffectExtraOption& option, const std::string& body) {
    option.Load(Write(R"({"Type": "EffectExtraOption")" + (body.empty() ? "" : ", " + body) + "}"));
  }

 private:
  std::filesystem::path m_dir;
  int m_nFiles = 0;
};

}  // namespace lvtest
