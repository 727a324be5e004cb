#pragma once
// One row of the initialisation table that the face detector and tracker tests share: the
// schedule a case sets, what its initialize must return, the detectors it must leave enabled,
// disabled or absent, the models it must have registered and the lines it must log.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Lucernova/FaceScheduleConfig.h"
#include "face/net/ModelRegistry.h"
#include "support/LogCapture.h"

namespace LVTest {

struct FaceInitCase {
  const char* what;
  std::function<void(Lucernova::FaceScheduleConfig&)> configure;
  bool result;
  std::vector<int> enabled;
  std::vector<int> disabled;  // made and disabled
  std::vector<int> absent;    // never made
  std::vector<int32_t> boxModels;        // in the face-detection registry
  std::vector<int32_t> alignmentModels;  // in the face-alignment registry
  std::vector<int32_t> missingModels;    // in neither registry
  std::vector<std::string> logged;       // in this order among the captured lines
  // Alignment-registry models registered by the path of a model file: (model id, file number).
  std::vector<std::pair<int32_t, std::string>> modelFiles = {};
};

// How an implementation answers the table's questions.
struct FaceInitView {
  std::function<bool(int)> enabled;
  std::function<bool(int)> exists;
  const LVAI::ModelRegistry* boxModels;
  const LVAI::ModelRegistry* alignmentModels;
};

inline bool HasModel(const LVAI::ModelRegistry* registry, int32_t id) {
  return registry != nullptr && registry->find(id) != registry->end();
}

inline void ExpectFaceInitCase(const FaceInitCase& c, bool result, const FaceInitView& view,
                               const lvtest::LogCapture& log) {
  SCOPED_TRACE(c.what);
  EXPECT_EQ(result, c.result);
  for (int id : c.enabled) EXPECT_TRUE(view.enabled(id)) << "detector " << id << " enabled";
  for (int id : c.disabled) {
    EXPECT_TRUE(view.exists(id)) << "detector " << id << " made";
    EXPECT_FALSE(view.enabled(id)) << "detector " << id << " disabled";
  }
  for (int id : c.absent) EXPECT_FALSE(view.exists(id)) << "detector " << id << " absent";
  for (int32_t id : c.boxModels) EXPECT_TRUE(HasModel(view.boxModels, id)) << "FD model " << id;
  for (int32_t id : c.alignmentModels)
    EXPECT_TRUE(HasModel(view.alignmentModels, id)) << "FA model " << id;
  for (int32_t id : c.missingModels) {
    EXPECT_FALSE(HasModel(view.boxModels, id)) << "model " << id;
    EXPECT_FALSE(HasModel(view.alignmentModels, id)) << "model " << id;
  }
  for (const auto& file : c.modelFiles) {
    const bool has = HasModel(view.alignmentModels, file.first);
    EXPECT_TRUE(has) << "FA model " << file.first;
    if (!has) continue;
    const LVAI::ModelEntry& entry = view.alignmentModels->at(file.first);
    EXPECT_EQ(entry.kind, LVAI::ModelEntry::kFilePath) << "FA model " << file.first;
    const std::string suffix = "/model/" + file.second;
    const std::string path = entry.pathText();
    EXPECT_TRUE(path.size() >= suffix.size() &&
                path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
        << "FA model " << file.first << " from " << path;
  }
  const std::vector<std::string> texts = log.Texts();
  std::size_t from = 0;
  for (const std::string& line : c.logged) {
    std::size_t at = from;
    while (at < texts.size() && texts[at].find(line) == std::string::npos) ++at;
    EXPECT_LT(at, texts.size()) << "\"" << line << "\" logged after the earlier lines";
    from = at < texts.size() ? at + 1 : from;
  }
}

}  // namespace LVTest
