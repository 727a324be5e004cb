#pragma once
// Small fixtures of the dump and drawing tests: a temporary directory, file reading, and
// faces with lips, landmarks and mouth masks.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/IPoint.h"
#include "Lucernova/IVector.h"
#include "Lucernova/Image.h"
#include "core/FaceFeaturesImpl.h"
#include "core/FaceFeaturesInternal.h"
#include "support/MouthLandmarks.h"

namespace lvtest {

// A fresh directory under the system temp dir, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_dumps_XXXXXX").string();
    m_path = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(m_path); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file directly in `dir`, by name.
inline std::vector<std::string> FileNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// A closed mouth centred at (cx, cy), corners `width` apart and outer lip edges `height`
// apart, written into face `index` as 142 internal landmarks (the points that are not lip
// points sit at the mouth centre), all visible.
inline void SetMouthLandmarks(Lucernova::FaceFeatures& features, std::size_t index, float cx,
                              float cy, float width, float height) {
  SetMouthFace(features, index, Mouth{cx, cy, width, height, 0.0f});
}

// Every exported landmark of face `index` at (x, y) with visibility `v`.
inline void SetAllLandmarks(Lucernova::FaceFeatures& features, std::size_t index, float x, float y,
                            float v) {
  Lucernova::IVector<Lucernova::IPoint_<float>> points(142, Lucernova::IPoint_<float>(x, y));
  features.setFaceLandmark2D(index, &points);
  Lucernova::IVector<float> visibility(142, v);
  features.setFaceLandmark2DVisable(index, &visibility);
}

// A width x height mouth mask of one value placed with its top-left corner at (x, y).
inline void SetSolidMouthMask(Lucernova::FaceFeatures& features, std::size_t index, int width,
                              int height, uint8_t value, float x, float y) {
  std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height, value);
  Lucernova::Image mask = Lucernova::Image::create_gray(width, height, pixels.data());
  float m[6] = {1, 0, x, 0, 1, y};
  features.setMouthMask(index, &mask, m);
}

}  // namespace lvtest
