// The refined lip masks: the landmark mask cut down by the face's mouth mask and softened,
// and optionally weighted by the brightness of the picture under the mouth.

#include <algorithm>
#include <cmath>
#include <cstring>

#include <libyuv/scale.h>
#include <opencv2/imgproc.hpp>

#include "Lucernova/ImageUtils.h"
#include "core/FaceFeaturesImpl.h"
#include "core/LipsMask.h"
#include "core/MouthState.h"
#include "core/SharedImage.h"
#include "core/StackBlur.h"

namespace LVCore {

// One weight for each value a byte can take, so GenerateAdjusted can index it with a raw luma byte
// without a bounds check.
const std::array<uint8_t, 256> kLipLumaWeights = {
    83,  83,  83,  83,  84,  85,  85,  85,  86,  87,  87,  88,  88,  89,  89,  91,   // 0
    91,  92,  92,  93,  94,  94,  96,  96,  97,  98,  99,  100, 101, 102, 102, 104,  // 16
    104, 106, 107, 108, 109, 110, 111, 111, 113, 114, 115, 117, 117, 119, 119, 120,  // 32
    121, 122, 123, 123, 123, 124, 125, 126, 127, 127, 128, 129, 129, 129, 130, 130,  // 48
    131, 132, 132, 133, 134, 134, 135, 136, 136, 135, 135, 136, 136, 136, 137, 135,  // 64
    136, 137, 137, 137, 138, 138, 137, 137, 138, 138, 138, 138, 139, 138, 138, 139,  // 80
    138, 138, 139, 137, 138, 138, 138, 138, 138, 138, 136, 137, 137, 135, 135, 135,  // 96
    135, 134, 135, 135, 133, 134, 134, 133, 133, 133, 133, 131, 132, 132, 131, 131,  // 112
    132, 130, 130, 130, 130, 129, 129, 129, 128, 128, 128, 127, 127, 128, 128, 126,  // 128
    126, 126, 125, 125, 125, 123, 123, 124, 124, 123, 123, 123, 122, 122, 122, 121,  // 144
    121, 121, 121, 119, 119, 119, 118, 119, 119, 119, 117, 117, 117, 116, 116, 116,  // 160
    114, 114, 114, 115, 114, 114, 114, 112, 112, 112, 111, 111, 111, 111, 109, 109,  // 176
    110, 108, 108, 108, 107, 107, 107, 107, 105, 105, 105, 104, 104, 104, 102, 102,  // 192
    102, 102, 101, 102, 102, 100, 100, 100, 99,  99,  99,  99,  97,  97,  97,  96,   // 208
    96,  96,  94,  94,  94,  94,  93,  93,  93,  91,  91,  91,  90,  90,  90,  90,   // 224
    88,  88,  88,  87,  87,  87,  85,  85,  85,  85,  84,  84,  84,  82,  82,  82,   // 240
};

namespace {

constexpr uint64_t kRefinedV1Radius = 7;
constexpr uint64_t kRefinedV2Radius = 9;
constexpr uint64_t kAllChannels = 0xF;

// Replaces each pixel by the smallest value in the 5 by 5 square around it, in place, so bright
// areas lose two pixels at their edges. With the default border value, positions outside the plane
// do not take part, so a shape touching the plane's edge is not eaten from that side.
void Erode5x5(cv::Mat& plane) {
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
  cv::erode(plane, plane, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
            cv::morphologyDefaultBorderValue());
}

// Bytes of one pixel in plane 0 of the formats whose luma the adjusted masks read.
int LumaSourceBytes(Lucernova::Image::ImageFormat format) {
  using F = Lucernova::Image;
  switch (format) {
    case F::kImageFormat_GRAY:
    case F::kImageFormat_NV12:
    case F::kImageFormat_NV21:
    case F::kImageFormat_I420:
    case F::kImageFormat_YV12:
    case F::kImageFormat_I422:
      return 1;
    case F::kImageFormat_YUY2:
      return 2;
    case F::kImageFormat_RGBA:
    case F::kImageFormat_BGRA:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

// Lowers the lip mask to the mouth mask, which is first warped into lip-mask pixels; no mask pixel
// is raised. Both masks are read as packed rows without padding, mask as m_nMaskWidth by
// m_nMaskHeight bytes and mouthMask as mouthWidth by mouthHeight.
void LipsMaskImpl::CutByMouthMask(uint8_t* mask, const uint8_t* mouthMask, int mouthWidth,
                                  int mouthHeight, const float* transform,
                                  bool secondVersion) const {
  const cv::Size size(m_nMaskWidth, m_nMaskHeight);
  const std::size_t pixels = static_cast<std::size_t>(m_nMaskWidth) * m_nMaskHeight;
  // With scale 0.5, transform {2, 0, 100, 0, 2, 200} and box corner (90, 180), the matrix is {1,
  // 0, 5, 0, 1, 10}: mouth pixel (10, 10) lies at (120, 220) in the frame, (30, 40) in the box and
  // (15, 20) in the mask.
  const float s = m_fScale;
  // Mouth-mask pixels to lip-mask pixels: through the frame, then into the lip box.
  const cv::Matx23f toMask(s * transform[0], s * transform[1],
                           s * (transform[2] - static_cast<float>(m_nBoxMinX)),
                           s * transform[3], s * transform[4],
                           s * (transform[5] - static_cast<float>(m_nBoxMinY)));
  const cv::Mat source(mouthHeight, mouthWidth, CV_8UC1, const_cast<uint8_t*>(mouthMask),
                       static_cast<std::size_t>(mouthWidth));
  cv::Mat tmp(size, CV_8UC1);
  // warpAffine takes the forward matrix and inverts it itself. Positions the mouth mask does not
  // reach become 0, so the final minimum clears the lip mask there.
  cv::warpAffine(source, tmp, cv::Mat(toMask), size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 cv::Scalar(0));
  uint8_t* cut = tmp.ptr<uint8_t>();

  if (secondVersion) {
    // Inside the eroded outer lips the mouth mask is limited by its own erosion, so its
    // edges pull back from the lip contour; outside it is left as it is.
    cv::Mat full = cv::Mat::zeros(size, CV_8UC1);
    FillOuterLips(full.ptr<uint8_t>(), 255);
    Erode5x5(full);
    cv::Mat limit(size, CV_8UC1);
    const uint8_t* inside = full.ptr<uint8_t>();
    uint8_t* a = limit.ptr<uint8_t>();
    // 255 is neutral for a minimum, so pixels outside the eroded lips do not darken the inside
    // when limit is eroded. A zero inside the lips still clears the 5 by 5 square around it.
    for (std::size_t i = 0; i < pixels; ++i) a[i] = inside[i] != 0 ? cut[i] : 255;
    Erode5x5(limit);
    // The pointer a was taken before the erosion but reads its result, because Erode5x5 writes
    // into the same buffer.
    for (std::size_t i = 0; i < pixels; ++i) cut[i] = std::min(cut[i], a[i]);
  }
  for (std::size_t i = 0; i < pixels; ++i) mask[i] = std::min(mask[i], cut[i]);
}

// Yields an empty image for a missing record, a negative index, hidden lips or an empty landmark
// mask. Missing or unusable mouth data is no failure: the landmark mask is then only blurred.
Lucernova::Image LipsMaskImpl::GenerateRefined(const Lucernova::FaceFeatures& features,
                                               int faceIndex, float* matrix,
                                               bool secondVersion) {
  FaceFeaturesImpl* record = RecordOf(features);
  if (record == nullptr || faceIndex < 0) return Lucernova::Image();
  const std::size_t index = static_cast<std::size_t>(faceIndex);
  const LipOcclusionState state = GetLipOcclusionState(*record, index);
  if (state.occluded) return Lucernova::Image();

  Lucernova::Image mask = GenerateByLandmark(features, faceIndex, matrix);
  if (mask.empty()) return Lucernova::Image();

  // Lips seen clearly by their visibilities need no cut by the mouth mask.
  if (!state.covered) {
    int mouthWidth = 0;
    int mouthHeight = 0;
    float transform[6] = {0, 0, 0, 0, 0, 0};
    const uint8_t* mouth =
        LVAI::GetMouthMask(record->m_pInternal.get(), index, mouthWidth, mouthHeight, transform);
    const bool finite = std::all_of(transform, transform + 6,
                                    [](float v) { return std::isfinite(v); });
    if (mouth != nullptr && mouthWidth > 0 && mouthHeight > 0 && finite)
      CutByMouthMask(mask.plane0, mouth, mouthWidth, mouthHeight, transform, secondVersion);
  }

  // The blur works in place on the mask's own pixels, and follows the cut so that the edges made
  // by the cut are softened too.
  SharedImageView view(mask.plane0, m_nMaskWidth, m_nMaskHeight, PIX_GRAY8);
  StackBlurOptions options;
  options.threadCount = 1;
  StackBlur(options, view, secondVersion ? kRefinedV2Radius : kRefinedV1Radius, kAllChannels);
  return mask;
}

std::vector<uint8_t> LipsMaskImpl::LumaUnderBox(const Lucernova::Image& image) const {
  const int bytes = LumaSourceBytes(image.format);
  // The stride test runs in 64 bits, so four bytes times a large width cannot overflow; it also
  // refuses negative strides.
  if (bytes == 0 || image.plane0 == nullptr || image.width < 1 || image.height < 1 ||
      m_nFrameWidth < 1 || static_cast<int64_t>(image.stride0) < int64_t{bytes} * image.width)
    return {};

  // The width ratio serves both axes. For a frame 1280 wide and a picture 640 wide, g is 0.5: a
  // box starting at 301 and 200 wide gives x = 151 (150.5 rounded away from zero) and w = 100.
  const float g = static_cast<float>(image.width) / static_cast<float>(m_nFrameWidth);
  const int64_t x = std::lround(g * static_cast<float>(m_nBoxMinX));
  const int64_t y = std::lround(g * static_cast<float>(m_nBoxMinY));
  const int64_t w = std::lround(g * static_cast<float>(m_nBoxWidth));
  const int64_t h = std::lround(g * static_cast<float>(m_nBoxHeight));
  // The crop never reaches outside the picture, whatever its size relative to the frame.
  const int64_t x0 = std::min<int64_t>(std::max<int64_t>(x, 0), image.width);
  const int64_t y0 = std::min<int64_t>(std::max<int64_t>(y, 0), image.height);
  // Both edges are clamped on their own, so a box from -20 with width 100 covers 0 to 80, not 0 to
  // 100.
  const int64_t x1 = std::min<int64_t>(std::max<int64_t>(x + w, 0), image.width);
  const int64_t y1 = std::min<int64_t>(std::max<int64_t>(y + h, 0), image.height);
  if (x1 <= x0 || y1 <= y0) return {};
  const int cropWidth = static_cast<int>(x1 - x0);
  const int cropHeight = static_cast<int>(y1 - y0);

  const uint8_t* luma = nullptr;
  int lumaStride = 0;
  // Declared outside the branch because luma points into its plane until the scaling is done.
  Lucernova::Image gray;
  if (bytes == 1) {
    luma = image.plane0 + y0 * image.stride0 + x0;
    lumaStride = image.stride0;
  } else {
    // Packed pictures go through the library's gray conversion. A YUY2 crop starts on a
    // pixel pair, so it never reads past the pair the picture ends with.
    const int64_t start = bytes == 2 ? (x0 & ~int64_t{1}) : x0;
    Lucernova::Image view = Lucernova::Image::create_any(
        static_cast<int>(x1 - start), cropHeight, image.format, 1,
        image.plane0 + y0 * image.stride0 + start * bytes, image.stride0);
    if (view.empty() || Lucernova::ImageUtils::convertToGray(view, gray) != 0) return {};
    // With x0 = 151 a YUY2 view starts at 150, so one gray pixel is skipped to get back to 151;
    // for four-byte formats start equals x0 and nothing is skipped.
    luma = gray.plane0 + (x0 - start);
    lumaStride = gray.stride0;
  }

  std::vector<uint8_t> scaled(static_cast<std::size_t>(m_nMaskWidth) * m_nMaskHeight);
  libyuv::ScalePlane(luma, lumaStride, cropWidth, cropHeight, scaled.data(), m_nMaskWidth,
                     m_nMaskWidth, m_nMaskHeight, libyuv::kFilterBilinear);
  return scaled;
}

Lucernova::Image LipsMaskImpl::GenerateAdjusted(const Lucernova::FaceFeatures& features,
                                                const Lucernova::Image& image, int faceIndex,
                                                float* matrix) {
  // Kept local so the caller's matrix changes only when the whole mask succeeds.
  float placement[6];
  Lucernova::Image mask = GenerateRefined(features, faceIndex, placement, false);
  if (mask.empty() || image.empty()) return Lucernova::Image();
  const std::vector<uint8_t> luma = LumaUnderBox(image);
  if (luma.empty()) return Lucernova::Image();

  Lucernova::Image result(m_nMaskWidth, m_nMaskHeight, Lucernova::Image::kImageFormat_GRAY, 1,
                          m_nMaskWidth, 0, 0);
  // The loop below runs one index over the mask, the luma and the result, so a padded row here
  // would shift the pixels after it.
  if (result.plane0 == nullptr || result.stride0 != m_nMaskWidth) return Lucernova::Image();
  for (std::size_t i = 0; i < luma.size(); ++i)
    result.plane0[i] = WeightLipMask(mask.plane0[i], kLipLumaWeights[luma[i]]);
  if (matrix != nullptr) std::memcpy(matrix, placement, sizeof(placement));
  return result;
}

}  // namespace LVCore
