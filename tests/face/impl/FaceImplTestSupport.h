#pragma once
// What the face detector and tracker tests share: a temporary resource folder, a fixture that
// fills it and a compiled-in model set with stand-in bytes, and the scripted stages and
// compiled-in models the implementation under test is made with.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "config/DebugConfig.h"
#include "core/AssetCallbacks.h"
#include "face/impl/FaceAnalysisInit.h"
#include "face/pipelines/FaceDetectionSync.h"
#include "face/pipelines/ScriptedDetector.h"

namespace LVTest {

// A new folder under /tmp, removed with everything in it; an empty path when none was made.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "lv_face_impl_") {
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    m_path = ::mkdtemp(&pattern[0]) != nullptr ? pattern : "";
  }
  ~TempDir() {
    std::error_code error;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

inline void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

using ScriptedRecords = std::map<int, std::shared_ptr<ScriptedRecord>>;

// A resource folder holding the model files `files` ("file <number>") and a compiled-in set
// of `compiled` ("model <number>"), with the debug settings and asset callbacks reset around
// each test.
class FaceImplFixture : public ::testing::Test {
 protected:
  FaceImplFixture(const char* folderPrefix, std::initializer_list<const char*> compiled,
                  std::initializer_list<const char*> files)
      : m_dir(folderPrefix), m_compiledNumbers(compiled), m_fileNumbers(files) {}

  void SetUp() override {
    ASSERT_FALSE(m_dir.path().empty());
    for (const char* number : m_compiledNumbers)
      m_compiled[number] = std::string("model ") + number;
    for (const char* number : m_fileNumbers)
      WriteFile(ModelPath(number), std::string("file ") + number);
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    LVCore::ResetAssetCallbacksForTest();
  }
  void TearDown() override {
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    LVCore::ResetAssetCallbacksForTest();
  }

  std::string ModelPath(const std::string& number) const {
    return m_dir.path() + "/model/" + number;
  }

  // Scripted stages whose records land in m_records by detector id; a record put there
  // before the stage is made scripts it.
  LVAI::DetectorCreator ScriptedStages() const {
    std::shared_ptr<ScriptedRecords> records = m_records;
    return [records](int id, unsigned) -> std::unique_ptr<LVAI::Detector> {
      auto record = std::make_shared<ScriptedRecord>();
      record->name = std::to_string(id);
      auto found = records->find(id);
      if (found != records->end()) record = found->second;
      (*records)[id] = record;
      return std::make_unique<ScriptedDetector>(record);
    };
  }

  // The compiled-in models of m_compiled, read when asked for, so a test may change the set.
  Lucernova::CompiledModelSource CompiledModels() const {
    const std::map<std::string, std::string>* compiled = &m_compiled;
    return [compiled](const char* number) {
      LVAI::EmbeddedModel model;
      auto it = compiled->find(number);
      if (it == compiled->end()) return model;
      model.fileNumber = it->first.c_str();
      model.data = reinterpret_cast<const uint8_t*>(it->second.data());
      model.size = it->second.size();
      return model;
    };
  }

  TempDir m_dir;
  std::map<std::string, std::string> m_compiled;
  std::shared_ptr<ScriptedRecords> m_records = std::make_shared<ScriptedRecords>();

 private:
  std::vector<const char*> m_compiledNumbers;
  std::vector<const char*> m_fileNumbers;
};

}  // namespace LVTest
