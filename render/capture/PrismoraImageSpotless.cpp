// The capture renderer's spot and black-head removal: the strength checks, the skin mask
// with one cleared ellipse per face, and the hand-over to the removal front end, which
// works on the 8-bit face-analysis view of the frame.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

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

// The bytes of an NV12 view, luma rows then chroma rows, without the row padding.
struct Nv12Bytes {
  int width = 0;
  int height = 0;
  int chromaWidth = 0;
  int chromaRows = 0;
  std::vector<uint8_t> bytes;
};

Nv12Bytes SnapshotNv12(const LVAI::Image& view) {
  Nv12Bytes snapshot;
  snapshot.width = view.width;
  snapshot.height = view.height;
  snapshot.chromaWidth = 2 * ((view.width + 1) / 2);
  snapshot.chromaRows = (view.height + 1) / 2;
  snapshot.bytes.resize(static_cast<size_t>(view.width) * view.height +
                        static_cast<size_t>(snapshot.chromaWidth) * snapshot.chromaRows);
  uint8_t* out = snapshot.bytes.data();
  for (int y = 0; y < view.height; ++y, out += view.width)
    std::memcpy(out, view.plane0 + static_cast<size_t>(y) * view.stride0, view.width);
  for (int y = 0; y < snapshot.chromaRows; ++y, out += snapshot.chromaWidth)
    std::memcpy(out, view.plane1 + static_cast<size_t>(y) * view.stride1, snapshot.chromaWidth);
  return snapshot;
}

// Writes every sample of one plane that removal changed back into the 16-bit plane as the
// 8-bit-to-P010 conversion does: the byte becomes the sample's high byte, the low byte 0.
// Unchanged samples keep their 10 bits.
void WriteChangedRows(const uint8_t* before, const uint8_t* view, int viewStride, int rowBytes,
                      int rows, uint8_t* target, int targetStride) {
  for (int y = 0; y < rows; ++y) {
    const uint8_t* now = view + static_cast<size_t>(y) * viewStride;
    const uint8_t* was = before + static_cast<size_t>(y) * rowBytes;
    uint8_t* sample = target + static_cast<size_t>(y) * targetStride;
    for (int x = 0; x < rowBytes; ++x) {
      if (now[x] == was[x]) continue;
      sample[2 * x] = 0;
      sample[2 * x + 1] = now[x];
    }
  }
}

void WriteBackToP010(const Nv12Bytes& before, const LVAI::Image& view, Image& frame) {
  WriteChangedRows(before.bytes.data(), view.plane0, view.stride0, before.width, before.height,
                   frame.plane0, frame.stride0);
  WriteChangedRows(before.bytes.data() + static_cast<size_t>(before.width) * before.height,
                   view.plane1, view.stride1, before.chromaWidth, before.chromaRows, frame.plane1,
                   frame.stride1);
}

// A skin mask of the frame's size that lets removal act everywhere; the protect masks keep
// it inside the face outline and off the features.
Image FullSkinMask(const Image& frame) {
  Image mask(frame.width, frame.height, Image::kImageFormat_GRAY, 1);
  if (mask.empty()) return mask;
  for (int y = 0; y < mask.height; ++y)
    std::memset(mask.plane0 + static_cast<size_t>(y) * mask.stride0, 255, mask.width);
  return mask;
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
  // No skin mask (inner skin detection off, or no skin model): all of the frame may be skin.
  const Image skin = mask.empty() || mask.plane0 == nullptr ? FullSkinMask(frame) : mask;
  Image cut = skin.clone();
  LVAI::Image maskView;
  if (GenerateIndiaMask(frame, cut, faces, 1.0f) == 0) {
    cut.toFaceAnalysisImage(maskView);
  } else {
    skin.toFaceAnalysisImage(maskView);
  }
  // A 10-bit frame is changed through its 8-bit copy; the copy's bytes from before removal
  // tell which samples to write back.
  const bool tenBit = frame.format == Image::kImageFormat_P010 &&
                      frameView.format == LVCore::PIX_NV12 && frameView.plane0 != frame.plane0;
  Nv12Bytes before;
  if (tenBit) before = SnapshotNv12(frameView);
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
  if (tenBit) WriteBackToP010(before, frameView, frame);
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
