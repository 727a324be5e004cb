// The capture renderer's spot and black-head removal: the strength checks, the skin mask
// with one cleared ellipse per face, and the hand-over to the removal front end.

#include <cmath>
#include <cstddef>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "config/DrawFaceFeatures.h"
#include "config/log/Log.h"
#include "core/FaceFeaturesInternal.h"
#include "render/capture/CaptureRunSupport.h"
#include "render/capture/ManualSpotless.h"
#include "render/capture/PrismoraImageImpl.h"

namespace Lucernova {

namespace {

constexpr int kFlagSpotless = 0;
constexpr int kBlackHeadType = 2;
constexpr size_t kBigLayoutLandmarks = 142;

// Landmark indices P, Q (one side of the eye line) and R, S (the other) per layout.
struct IndiaPoints {
  int p, q, r, s;
};

bool IndiaPointsFor(size_t count, IndiaPoints& points) {
  switch (count) {
    case 130:
      points = {37, 38, 42, 50};
      return true;
    case 142:
    case 194:
      points = {4, 5, 13, 14};
      return true;
    default:
      return false;
  }
}

}  // namespace

int PrismoraImageImpl::RunManualSpotless(Image& frame, Image& mask,
                                         LVAI::FaceFeaturesInternal* faces) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  const auto recorded = m_mapParameter.find(kFlagSpotless);
  const float strength = recorded == m_mapParameter.end() ? 0.0f : recorded->second;
  if (LVAI::GetFaceCount(faces) < 1 || !(strength > 0 || m_fBlackHeadDegree > 0)) return 0;
  JoinSkinSegWorkers(false);

  LVAI::Image frameView;
  frame.toFaceAnalysisImage(frameView);
  Image cut = mask.clone();
  LVAI::Image maskView;
  if (GenerateIndiaMask(frame, cut, faces, 1.0f) == 0) {
    cut.toFaceAnalysisImage(maskView);
  } else {
    mask.toFaceAnalysisImage(maskView);
  }
  size_t firstCount = 0;
  LVAI::GetLandmarks(faces, 0, firstCount);
  const bool bigLayout = firstCount > kBigLayoutLandmarks;

  if (m_bManualSpotlessEnable && strength > 0) {
    if (!ManualSpotless::Process(frameView, maskView, faces, bigLayout, m_manualSpotlessDegree,
                                 m_nManualSpotlessType, strength)) {
      LV_LOGE(LV_TAG_SERVICE, "[%s][%d]ManualSpotless Process error!", "RunManualSpotless",
              __LINE__);
      return capture::kResultSpotless;
    }
  }
  if (m_bBlackHeadEnable && m_fBlackHeadDegree > 0) {
    if (!ManualSpotless::ProcessBlackHead(frameView, maskView, faces, bigLayout, m_blackHeadDegree,
                                          kBlackHeadType, m_fBlackHeadDegree)) {
      LV_LOGE(LV_TAG_SERVICE, "[%s][%d]ManualSpotlessBlackHead Process error!", "RunManualSpotless",
              __LINE__);
      return capture::kResultSpotless;
    }
  }
  return 0;
}

int PrismoraImageImpl::GenerateIndiaMask(const Image& frame, Image& mask,
                                         LVAI::FaceFeaturesInternal* faces, float scale) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  JoinSkinSegWorkers(false);
  const int faceCount = LVAI::GetFaceCount(faces);
  if (faceCount < 1) return 0;
  const double k = static_cast<double>(scale) / 3.0;
  // An empty mask or frame has no pixels to clear; the faces are still checked.
  const bool drawable = !mask.empty() && mask.plane0 != nullptr && frame.width > 0 &&
                        frame.height > 0 && mask.width > 0 && mask.height > 0;
  cv::Mat pixels;
  if (drawable) {
    pixels = cv::Mat(mask.height, mask.width, CV_8UC1, mask.plane0,
                     static_cast<size_t>(mask.stride0 > 0 ? mask.stride0 : mask.width));
  }
  for (int i = 0; i < faceCount; ++i) {
    size_t count = 0;
    const float* points = LVAI::GetLandmarks(faces, static_cast<size_t>(i), count);
    if (count == 0 || points == nullptr) continue;
    IndiaPoints index{};
    if (!IndiaPointsFor(count, index)) {
      LV_LOGE(LV_TAG_SERVICE, "[%s][%d], faceLmk size is %zu", "GenerateIndiaMask", __LINE__,
              count);
      return -1;
    }
    float angles[3] = {0.0f, 0.0f, 0.0f};
    LVAI::GetPoseAngles(faces, static_cast<size_t>(i), angles);
    const double theta = static_cast<double>(angles[2]);
    auto x = [points](int n) { return static_cast<double>(points[2 * n]); };
    auto y = [points](int n) { return static_cast<double>(points[2 * n + 1]); };
    const double m1x = (x(index.p) + x(index.q)) / 2.0;
    const double m1y = (y(index.p) + y(index.q)) / 2.0;
    const double m2x = (x(index.r) + x(index.s)) / 2.0;
    const double m2y = (y(index.r) + y(index.s)) / 2.0;
    const double d = k * std::hypot(m2x - m1x, m2y - m1y);
    if (!drawable) continue;
    const double sx = static_cast<double>(mask.width) / frame.width;
    const double sy = static_cast<double>(mask.height) / frame.height;
    int cx = 0;
    int cy = 0;
    int ax = 0;
    int ay = 0;
    // A landmark that is not a finite number gives no ellipse.
    if (!LVCore::TruncDrawCoordinate(sx * ((m1x + m2x) / 2.0 + d * std::sin(theta)), cx) ||
        !LVCore::TruncDrawCoordinate(sy * ((m1y + m2y) / 2.0 - d * std::cos(theta)), cy) ||
        !LVCore::TruncDrawCoordinate(d * sx, ax) ||
        !LVCore::TruncDrawCoordinate(1.5 * d * sy, ay)) {
      continue;
    }
    cv::ellipse(pixels, cv::Point(cx, cy), cv::Size(ax, ay), theta * 180.0 / M_PI, 0.0, 360.0,
                cv::Scalar(0), -1, cv::LINE_8, 0);
  }
  return 0;
}

}  // namespace Lucernova
