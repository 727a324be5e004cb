#pragma once
// dlib's reference points of the sample photos and the error of 142 points against them on
// the points both layouts name, for the alignment tests on the real networks.
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace lvtest::alignment {

// (142-point row, dlib 68-point index) of the points both layouts name: brow ends, eye
// corners, nose bridge, tip and base, mouth corners and lip centres, chin, contour ends.
constexpr std::pair<int, int> kShared[] = {
    {0, 17},   {4, 21},   {9, 26},   {13, 22},  {18, 36},  {22, 39},  {36, 45},
    {40, 42},  {54, 27},  {57, 30},  {58, 33},  {73, 48},  {83, 54},  {78, 51},
    {89, 57},  {98, 62},  {104, 66}, {125, 8},  {109, 0},  {141, 16}};

struct Reference {
  cv::Rect2d box;
  std::vector<cv::Point2d> points;  // 68
};

inline std::string CacheDir() {
  const char* manifest = std::getenv("LV_MODEL_MANIFEST");
  if (manifest == nullptr) return std::string();
  std::string path(manifest);
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

inline bool LoadReference(const std::string& stem, Reference& ref) {
  std::ifstream in(std::string(LV_TESTDATA_REF_DIR) + "/" + stem + ".json");
  if (!in) return false;
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.contains("box") || !doc.contains("points")) return false;
  const auto& b = doc["box"];
  ref.box = cv::Rect2d(b["left"].get<double>(), b["top"].get<double>(),
                       b["right"].get<double>() - b["left"].get<double>(),
                       b["bottom"].get<double>() - b["top"].get<double>());
  for (const auto& p : doc["points"]) ref.points.emplace_back(p[0].get<double>(), p[1].get<double>());
  return ref.points.size() == 68;
}

struct Error {
  double nme = 0.0;
  double worst = 0.0;
  int worstRow = -1;
};

// Mean and largest distance on the shared points, over the outer eye-corner distance.
inline Error Compare(const std::vector<cv::Point2d>& points, const std::vector<cv::Point2d>& dlib) {
  Error e;
  const double iod = cv::norm(dlib[36] - dlib[45]);
  for (const auto& [row, index] : kShared) {
    const double d = cv::norm(points[static_cast<size_t>(row)] - dlib[static_cast<size_t>(index)]) / iod;
    e.nme += d;
    if (d > e.worst) {
      e.worst = d;
      e.worstRow = row;
    }
  }
  e.nme /= static_cast<double>(std::size(kShared));
  return e;
}

}  // namespace lvtest::alignment
