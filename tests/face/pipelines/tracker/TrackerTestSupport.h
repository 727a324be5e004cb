#pragma once
// A tracking pipeline whose detectors are scripted doubles, one record per type id, and the
// small frames and faces the tracker tests feed it.

#include <map>
#include <memory>

#include "core/FaceFeaturesInternal.h"
#include "core/LvaiImage.h"
#include "face/pipelines/FaceTrackerSync.h"
#include "face/pipelines/ScriptedDetector.h"

namespace LVTest {

class ScriptedTracker : public LVAI::FaceTrackerSync {
 public:
  // Registers `id` with a scripted detector and returns its record.
  std::shared_ptr<ScriptedRecord> Add(int id, bool enable = true) {
    auto& record = records[id];
    if (!record) {
      record = std::make_shared<ScriptedRecord>();
      record->name = "stage" + std::to_string(id);
    }
    AddDetector(id, LVAI::ModelRegistry(), enable);
    return record;
  }

  std::map<int, std::shared_ptr<ScriptedRecord>> records;

 protected:
  // Ids without a record are ids the factory does not know.
  std::unique_ptr<LVAI::Detector> MakeDetector(int id) override {
    const auto found = records.find(id);
    if (found == records.end()) return nullptr;
    return std::make_unique<ScriptedDetector>(found->second);
  }
};

inline LVAI::Image TrackerFrame(int width = 64, int height = 48) {
  return LVAI::Image(width, height, 1, 1);
}

// n points on a line from (x, y) in steps of (1, 0.5).
inline LVAI::PointMatrix LinePoints(int n, float x, float y) {
  LVAI::PointMatrix points(n, 2);
  for (int k = 0; k < n; ++k) {
    points(k, 0) = x + static_cast<float>(k);
    points(k, 1) = y + 0.5f * static_cast<float>(k);
  }
  return points;
}

inline LVAI::FaceFeaturesInternal FaceList(std::initializer_list<LVAI::FaceInternal> faces) {
  LVAI::FaceFeaturesInternal list;
  for (const LVAI::FaceInternal& face : faces) list.faces.push_back(face);
  return list;
}

}  // namespace LVTest
