#pragma once
// Small fixtures of the dump and drawing tests: a temporary directory, file reading, and
// faces with lips, landmarks and mouth masks.

#include <stdlib.h>

#include <array>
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
  // The internal landmark carrying each lip point of the reduced order, 86..113.
  constexpr int kInternalOfLip[28] = {73, 75, 77,  78,  79, 81,  83,  85,  87,  89,
                                      91, 93, 95,  96,  98, 100, 101, 102, 104, 106,
                                      97, 99, 105, 103, 74, 76,  80,  82};
  struct P {
    float x;
    float y;
  };
  std::array<P, 28> lip{};
  auto set = [&](int k, float x, float y) { lip[k - 86] = {x, y}; };
  auto mid = [&](int k, int a, int b) {
    set(k, 0.5f * (lip[a - 86].x + lip[b - 86].x), 0.5f * (lip[a - 86].y + lip[b - 86].y));
  };
  const float half = width / 2;
  set(86, cx - half, cy);
  set(92, cx + half, cy);
  const float dx[5] = {-width / 3, -width / 6, 0, width / 6, width / 3};
  for (int i = 0; i < 5; ++i) {
    const float f = 1.0f - (dx[i] / half) * (dx[i] / half);
    set(87 + i, cx + dx[i], cy - height / 2 * f);
    set(97 - i, cx + dx[i], cy + height / 2 * f);
  }
  set(98, cx - 0.35f * width, cy);
  set(102, cx + 0.35f * width, cy);
  const float ix[3] = {-0.175f * width, 0, 0.175f * width};
  for (int i = 0; i < 3; ++i) {
    set(99 + i, cx + ix[i], cy);
    set(105 - i, cx + ix[i], cy);
  }
  mid(110, 86, 87);
  mid(111, 87, 88);
  mid(112, 90, 91);
  mid(113, 91, 92);
  mid(106, 99, 100);
  mid(107, 100, 101);
  mid(108, 105, 104);
  mid(109, 104, 103);

  std::vector<float> points(2 * 142);
  for (int k = 0; k < 142; ++k) {
    points[2 * k] = cx;
    points[2 * k + 1] = cy;
  }
  for (int i = 0; i < 28; ++i) {
    points[2 * kInternalOfLip[i]] = lip[i].x;
    points[2 * kInternalOfLip[i] + 1] = lip[i].y;
  }
  LVAI::FaceFeaturesInternal* faces = LVCore::FaceFeaturesImpl::Of(features)->m_pInternal.get();
  LVAI::SetLandmarks(faces, index, points.data(), 142);
  std::vector<float> visibility(142, 1.0f);
  LVAI::SetVisibility(faces, index, visibility.data(), 142);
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
