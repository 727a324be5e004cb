#pragma once
// What the tests of the refinement groups share: a registry of placeholder model entries for
// groups whose refiners are fakes, and faces whose boxes do not overlap.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "face/net/ModelRegistry.h"

namespace lvtest::group {

// The bytes of every placeholder entry: five, no network.
inline const char kBytes[] = "model";

// A registry with a placeholder entry for each id.
inline LVAI::ModelRegistry Registry(const std::vector<int32_t>& ids) {
  LVAI::ModelRegistry registry;
  for (const int32_t id : ids) EXPECT_EQ(registry.appendFromBuffer(id, kBytes, 5, true), 0);
  return registry;
}

// Faces with ids 0 .. n-1 and boxes that do not overlap.
inline LVAI::FaceFeaturesInternal Faces(int n, float width = 30.0f) {
  LVAI::FaceFeaturesInternal features;
  for (int f = 0; f < n; ++f) {
    LVAI::FaceInternal face;
    face.id = f;
    face.box = {40.0f * f, 10.0f, width, 30.0f};
    face.confidence = 0.9f;
    features.faces.push_back(face);
  }
  return features;
}

}  // namespace lvtest::group
