// Spectacle frames of one face work region: the dark thin lines of a pencil sketch of the luma
// that lie inside the face and are wide enough where they cross the eye band.

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "face/blemish/ComponentLabel.h"
#include "face/blemish/PimpleEliminator.h"
#include "face/blemish/StackBlur.h"

namespace ManualSpotless {

namespace {

constexpr int kSketchBlurRadius = 7;
// Equalised sketch values below this are lines.
constexpr int kLineLevel = 101;
constexpr float kOutlineScale = 1.1f;
constexpr float kFrameWidthFactor = 0.9f;
constexpr int kOutlineCentre = 73;
constexpr int kFrameWidthFrom = 74;
constexpr int kFrameWidthTo = 75;

// The face outline (jaw 0-32, then the forehead from its right end back to its left) and the
// band around the eyes and brows, as point indices.
constexpr std::array<int, 50> kOutlinePoints = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,
    17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  123,
    122, 121, 120, 119, 118, 117, 116, 115, 114, 113, 112, 111, 110, 109, 108, 107};
constexpr std::array<int, 8> kEyeBandPoints = {82, 5, 107, 38, 47, 123, 27, 82};

// Truncation toward zero that saturates at the int range; NaN gives 0.
int TruncToInt(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return INT_MAX;
  if (v <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(v);
}

// Clamped to [0, limit] before truncation; NaN takes the lower bound.
int ClampTrunc(float v, float limit) {
  if (!(v >= 0.0f)) return 0;
  return static_cast<int>(std::min(v, limit));
}

void FillContour(cv::Mat& image, const std::vector<cv::Point>& polygon) {
  const std::vector<std::vector<cv::Point>> contours(1, polygon);
  cv::drawContours(image, contours, -1, cv::Scalar(255), -1, cv::LINE_8, cv::noArray(), INT_MAX,
                   cv::Point(0, 0));
}

// Gives the stage's pool buffers back on every way out, an OpenCV fault included; releasing a
// buffer twice changes nothing.
class PoolBuffers {
 public:
  explicit PoolBuffers(LocalBufferPool& pool) : m_pool(pool) {}
  ~PoolBuffers() {
    for (const LocalBufferHandle& handle : m_vHandles) m_pool.Release(handle);
  }
  PoolBuffers(const PoolBuffers&) = delete;
  PoolBuffers& operator=(const PoolBuffers&) = delete;

  LocalBufferHandle Take(std::size_t size, const char* name) {
    m_vHandles.push_back(m_pool.GetBuffer(size, name));
    return m_vHandles.back();
  }

 private:
  LocalBufferPool& m_pool;
  std::vector<LocalBufferHandle> m_vHandles;
};

// Colour dodge of the luma with its blurred negative (in `sketch` on entry), written back into
// `sketch`: flat areas go white, dark lines and edges stay dark.
void DodgeSketch(const uint8_t* luma, uint8_t* sketch, std::size_t pixels) {
  for (std::size_t p = 0; p < pixels; ++p) {
    const int b = sketch[p];
    const int l = luma[p];
    // A black pixel in a black neighbourhood has nothing to divide by.
    sketch[p] = b == 255 ? 255 : static_cast<uint8_t>(std::min(255, l + l * b / (255 - b)));
  }
}

// Histogram equalisation of the sketch, then 255 where the equalised value is a line, else 0.
void ThresholdEqualised(const uint8_t* sketch, uint8_t* lines, std::size_t pixels) {
  std::array<uint32_t, 256> histogram{};
  for (std::size_t p = 0; p < pixels; ++p) ++histogram[sketch[p]];
  // The table is built in single precision from 255 / N, as the thresholds were tuned on it.
  const float scale = 255.0f / static_cast<float>(pixels);
  std::array<uint8_t, 256> isLine{};
  uint64_t cumulative = 0;
  for (int v = 0; v < 256; ++v) {
    cumulative += histogram[v];
    const int equalised = static_cast<int>(static_cast<float>(cumulative) * scale + 0.5f);
    isLine[v] = equalised < kLineLevel ? 255 : 0;
  }
  for (std::size_t p = 0; p < pixels; ++p) lines[p] = isLine[sketch[p]];
}

}  // namespace

void CPimpleEliminator::DetectGlassMask(const uint8_t* luma, const uint8_t* /*reserved*/,
                                        uint8_t* glassMask, int width, int height,
                                        const float* points) {
  if (luma == nullptr || glassMask == nullptr || points == nullptr || width <= 0 || height <= 0) {
    return;
  }
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  LocalBufferPool& pool = Pool();
  PoolBuffers buffers(pool);
  const LocalBufferHandle refBuffer = buffers.Take(pixels, "DetectGlassMask_RefY");
  const LocalBufferHandle maskBuffer = buffers.Take(pixels, "DetectGlassMask_Mask");
  const LocalBufferHandle labelBuffer =
      buffers.Take(pixels * sizeof(int32_t), "DetectGlassMask_Labels");
  uint8_t* sketch = refBuffer->data;
  uint8_t* mask = maskBuffer->data;
  int32_t* labels = reinterpret_cast<int32_t*>(labelBuffer->data);

  for (std::size_t p = 0; p < pixels; ++p) sketch[p] = static_cast<uint8_t>(255 - luma[p]);
  CStackBlur().Blur(sketch, width, height, width, kSketchBlurRadius);
  DodgeSketch(luma, sketch, pixels);
  ThresholdEqualised(sketch, mask, pixels);
  pool.Release(refBuffer);

  const float cx = points[2 * kOutlineCentre];
  const float cy = points[2 * kOutlineCentre + 1];
  const float maxX = static_cast<float>(width - 1);
  const float maxY = static_cast<float>(height - 1);
  std::vector<cv::Point> outline;
  outline.reserve(kOutlinePoints.size());
  for (const int index : kOutlinePoints) {
    const float x = cx + kOutlineScale * (points[2 * index] - cx);
    const float y = cy + kOutlineScale * (points[2 * index + 1] - cy);
    outline.emplace_back(ClampTrunc(x, maxX), ClampTrunc(y, maxY));
  }
  cv::Mat faceImage = cv::Mat::zeros(height, width, CV_8UC1);
  FillContour(faceImage, outline);
  cv::Mat maskImage(height, width, CV_8UC1, mask);
  cv::bitwise_and(maskImage, faceImage, maskImage);

  std::vector<ComponentBox> boxes;
  const int count = LabelComponents(mask, labels, width, height, boxes, 4);
  if (count <= 0) return;

  std::memset(mask, 0, pixels);
  std::vector<cv::Point> eyeBand;
  eyeBand.reserve(kEyeBandPoints.size());
  for (const int index : kEyeBandPoints) {
    eyeBand.emplace_back(TruncToInt(points[2 * index]), TruncToInt(points[2 * index + 1]));
  }
  FillContour(maskImage, eyeBand);

  const float dx = points[2 * kFrameWidthTo] - points[2 * kFrameWidthFrom];
  const float dy = points[2 * kFrameWidthTo + 1] - points[2 * kFrameWidthFrom + 1];
  const int64_t minWidth = TruncToInt(kFrameWidthFactor * std::sqrt(dx * dx + dy * dy));

  // Labels that reach the eye band wide enough, each once, in the order of their first vote.
  std::vector<int32_t> voted;
  std::vector<uint8_t> seen(boxes.size(), 0);
  for (std::size_t p = 0; p < pixels; ++p) {
    const int32_t label = labels[p];
    if (mask[p] == 0 || label < 0 || static_cast<std::size_t>(label) >= boxes.size()) continue;
    const ComponentBox& box = boxes[label];
    if (int64_t{box.right} - box.left + 1 < minWidth || seen[label]) continue;
    seen[label] = 1;
    voted.push_back(label);
  }

  for (const int32_t label : voted) {
    const ComponentBox& box = boxes[label];
    if (box.top > box.bottom || box.left > box.right) continue;
    const int top = std::max(box.top, 0);
    const int bottom = std::min(box.bottom, height - 1);
    const int left = std::max(box.left, 0);
    const int right = std::min(box.right, width - 1);
    for (int y = top; y <= bottom; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      for (int x = left; x <= right; ++x) {
        if (labels[row + x] == label) glassMask[row + x] = 255;
      }
    }
  }

  pool.Release(maskBuffer);
  pool.Release(labelBuffer);
}

}  // namespace ManualSpotless
