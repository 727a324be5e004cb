#pragma once
// What the face-parsing tests on the real networks measure on a parser's class planes over
// its 256 x 256 crop: skin over the face mesh's oval and inside the person mask (both run
// here on the crop), brows, eyes and lips against dlib's outlines moved into the crop, and
// the bounds every parser's planes meet. Needs LV_MODEL_MANIFEST (the cache).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "face/detectors/alignment/alignment_reference.h"

namespace lvtest::parsing {

using lvtest::alignment::CacheDir;
using lvtest::alignment::Reference;

inline constexpr const char* kPhotos[] = {"grace_hopper_512x512.jpg", "astronaut.png"};
constexpr int kSide = 256;
enum { kBackground, kSkin, kBrows, kEyes, kLips, kMouth, kHair, kClasses };

// The composite's settings in the manifest's entry of network 69: the mesh's window and the
// mesh polygons of each region.
inline nlohmann::json Glue() {
  std::ifstream in(CacheDir() + "/manifest.json");
  const nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
  if (manifest.is_discarded() || !manifest.contains("models")) return {};
  for (const nlohmann::json& e : manifest["models"])
    if (e.value("file", std::string()) == "resources/model/69" && e.contains("glue"))
      return e["glue"]["parameters"];
  return {};
}

// The crop's mask of the polygons, filled at sub-pixel precision (4 fractional bits).
inline cv::Mat PolygonMask(const std::vector<std::vector<cv::Point2f>>& polygons) {
  cv::Mat mask = cv::Mat::zeros(kSide, kSide, CV_8U);
  for (const auto& polygon : polygons) {
    std::vector<cv::Point> p;
    for (const cv::Point2f& q : polygon) p.emplace_back(cvRound(q.x * 16 - 8), cvRound(q.y * 16 - 8));
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{p}, cv::Scalar(255), cv::LINE_8, 4);
  }
  return mask;
}

inline double Count(const cv::Mat& mask) { return cv::countNonZero(mask); }
inline double IoU(const cv::Mat& a, const cv::Mat& b) { return Count(a & b) / std::max(1.0, Count(a | b)); }

// Points `from` to `to` of `points` through the affine `m`.
inline std::vector<cv::Point2f> Through(const cv::Matx23d& m, const std::vector<cv::Point2d>& points, int from, int to) {
  std::vector<cv::Point2f> out;
  for (int i = from; i <= to; ++i) {
    const cv::Point2d p = points[size_t(i)];
    out.emplace_back(float(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2)), float(m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)));
  }
  return out;
}

// Each pixel's most likely class over the class planes, 8-bit maps or probabilities (the
// first of equal values).
inline cv::Mat Labels(const std::vector<cv::Mat>& maps) {
  cv::Mat label = cv::Mat::zeros(kSide, kSide, CV_8U), best = maps[0].clone();
  for (int k = 1; k < kClasses; ++k) {
    const cv::Mat higher = maps[size_t(k)] > best;
    label.setTo(k, higher);
    maps[size_t(k)].copyTo(best, higher);
  }
  return label;
}

// What the gate reads off one parser's maps.
struct Measures {
  double skinCover = 0;    // share of the mesh oval minus eyes and lips that is skin
  double skinOutside = 0;  // share of skin outside the person mask
  double lips = 0;         // IoU of lips and inner mouth with dlib's lips
  double brows = 0;        // IoU of the brows with dlib's brow lines closed
  double browLine = 0;     // share of dlib's brow line points within 3 px of the brows
  int centres = 0;         // dlib's eye centres inside the eyes
  double meshEyes = 0;     // IoU of the eyes with the mesh's eye polygons
  double dlibEyes = 0;     // IoU of the eyes with dlib's eyes
  double meshDlibEyes = 0; // IoU of the mesh's eye polygons with dlib's eyes
};

// The measures of `maps` on the crop they were made from (BGR, 0..1), with the mesh and the
// person mask run here on that crop, and dlib's points moved into it.
class Gauge {
 public:
  bool Load() {
    m_glue = Glue();
    if (!m_glue.contains("mesh") || !m_glue.contains("regions")) return false;
    m_mesh = cv::dnn::readNetFromONNX(CacheDir() + "/onnx/face_landmark.onnx");
    m_selfie = cv::dnn::readNetFromONNX(CacheDir() + "/onnx/selfie_segmentation.onnx");
    return !m_mesh.empty() && !m_selfie.empty();
  }

  Measures Measure(const std::vector<cv::Mat>& maps, const cv::Mat& crop01, const cv::Matx23d& toCrop,
                   const Reference& ref) {
    Measures out;
    const int w = cvRound(m_glue["mesh"]["window"].get<double>() * kSide);
    cv::Mat framed(w, w, CV_32FC3, cv::Scalar::all(0));
    const int o = (w - kSide) / 2;
    crop01.copyTo(framed(cv::Rect(o, o, kSide, kSide)));
    m_mesh.setInput(cv::dnn::blobFromImage(framed, 1.0, cv::Size(192, 192), cv::Scalar(), true, false));
    const cv::Mat points = m_mesh.forward("t213");
    EXPECT_EQ(points.total(), 1404u);
    if (points.total() != 1404u) return out;
    std::vector<cv::Point2f> m(468);
    for (int i = 0; i < 468; ++i)
      m[size_t(i)] = cv::Point2f(points.ptr<float>()[3 * i] * w / 192.0f - o,
                                 points.ptr<float>()[3 * i + 1] * w / 192.0f - o);
    auto polygons = [&](const nlohmann::json& list) {
      std::vector<std::vector<cv::Point2f>> polys;
      for (const nlohmann::json& polygon : list) {
        polys.emplace_back();
        for (int i : polygon.get<std::vector<int>>()) polys.back().push_back(m[size_t(i)]);
      }
      return polys;
    };
    const nlohmann::json& regions = m_glue["regions"];
    const cv::Mat oval = PolygonMask(polygons(nlohmann::json::array({regions["oval"]})));
    const cv::Mat meshEyes = PolygonMask(polygons(regions["eyes"]));
    const cv::Mat meshLips = PolygonMask(polygons(regions["lips"]));
    m_selfie.setInput(cv::dnn::blobFromImage(crop01, 1.0, cv::Size(), cv::Scalar(), true, false));
    const cv::Mat personValues = m_selfie.forward("t249");
    EXPECT_EQ(personValues.total(), size_t(kSide) * kSide);
    if (personValues.total() != size_t(kSide) * kSide) return out;
    const cv::Mat person = cv::Mat(kSide, kSide, CV_32F, const_cast<float*>(personValues.ptr<float>())) > 0.5f;

    const cv::Mat label = Labels(maps);
    auto classMask = [&](int k) { return cv::Mat(label == k); };
    const cv::Mat skin = classMask(kSkin), eyes = classMask(kEyes), brows = classMask(kBrows);
    const cv::Mat inner = oval & ~meshEyes & ~meshLips;
    out.skinCover = Count(skin & inner) / std::max(1.0, Count(inner));
    out.skinOutside = Count(skin & ~person) / std::max(1.0, Count(skin));
    // dlib's outlines: brows 17-21 and 22-26, eyes 36-41 and 42-47, lips 48-59.
    const cv::Mat dlibBrows = PolygonMask({Through(toCrop, ref.points, 17, 21), Through(toCrop, ref.points, 22, 26)});
    const cv::Mat dlibEyes = PolygonMask({Through(toCrop, ref.points, 36, 41), Through(toCrop, ref.points, 42, 47)});
    const cv::Mat dlibLips = PolygonMask({Through(toCrop, ref.points, 48, 59)});
    out.brows = IoU(brows, dlibBrows);
    out.dlibEyes = IoU(eyes, dlibEyes);
    out.lips = IoU(classMask(kLips) | classMask(kMouth), dlibLips);
    out.meshEyes = IoU(eyes, meshEyes);
    out.meshDlibEyes = IoU(meshEyes, dlibEyes);
    // dlib's brows are lines along the brow: its points and the midpoints between them.
    cv::Mat toBrows;
    cv::distanceTransform(~brows, toBrows, cv::DIST_L2, 3);
    int near = 0, samples = 0;
    for (int first : {17, 22}) {
      const std::vector<cv::Point2f> line = Through(toCrop, ref.points, first, first + 4);
      for (size_t i = 0; i < line.size(); ++i)
        for (const cv::Point2f& q : {line[i], i + 1 < line.size() ? (line[i] + line[i + 1]) * 0.5f : line[i]}) {
          ++samples;
          const cv::Point at(cvRound(q.x), cvRound(q.y));
          near += at.inside(cv::Rect(0, 0, kSide, kSide)) && toBrows.at<float>(at) <= 3.0f;
        }
    }
    out.browLine = double(near) / samples;
    for (int first : {36, 42}) {
      cv::Point2f centre;
      for (const cv::Point2f& q : Through(toCrop, ref.points, first, first + 5)) centre += q / 6.0f;
      const cv::Point at(cvRound(centre.x), cvRound(centre.y));
      out.centres += at.inside(cv::Rect(0, 0, kSide, kSide)) && eyes.at<uchar>(at) != 0;
    }
    return out;
  }

 private:
  nlohmann::json m_glue;
  cv::dnn::Net m_mesh;
  cv::dnn::Net m_selfie;
};

// The bounds every parser's maps meet. Behind Grace Hopper's glasses the mesh's eyes and
// dlib's disagree (IoU about 0.3), so there the eyes are held to the mesh and dlib's centres;
// on her crop the parser's eyes meet the mesh's by about 0.80 to 0.88 IoU, as the crop moves.
inline void ExpectMeasures(const char* who, const char* photo, const Measures& m) {
  std::printf("%s on %s: skin covers %.3f of the oval inside, %.3f of skin outside the mask; IoU with dlib "
              "brows %.3f eyes %.3f lips %.3f (the mesh's own eye polygons %.3f); eyes against the mesh's %.3f; "
              "%.2f of dlib's brow lines on the brows, %d eye centres in the eyes\n",
              who, photo, m.skinCover, m.skinOutside, m.brows, m.dlibEyes, m.lips, m.meshDlibEyes, m.meshEyes, m.browLine,
              m.centres);
  EXPECT_GE(m.skinCover, 0.9);
  EXPECT_LE(m.skinOutside, 0.05);
  EXPECT_GE(m.lips, 0.5);
  EXPECT_GE(m.browLine, 0.7);
  EXPECT_EQ(m.centres, 2);
  EXPECT_GE(m.meshEyes, 0.78);
  if (std::string(photo) != "grace_hopper_512x512.jpg") {
    EXPECT_GE(m.dlibEyes, 0.5);
  }
}

}  // namespace lvtest::parsing
