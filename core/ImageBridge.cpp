// The exported image handed to the face-analysis image: a view where the face-analysis
// kernels read the format, a converted image otherwise. (The service-image bridge lives
// with the service image, in the service library.)

#include "Lucernova/Image.h"
#include "Lucernova/ImageUtils.h"
#include "core/FaceFeaturesInternal.h"

namespace Lucernova {

namespace {

struct FaceAnalysisCode {
  Image::ImageFormat format;
  int code;
};

// Formats the face-analysis image reads in place. YV12 carries the I420 plane order here
// (plane1 U, plane2 V), so it maps onto I420 as it stands.
constexpr FaceAnalysisCode kDirectCodes[] = {
    {Image::kImageFormat_GRAY, LVCore::PIX_GRAY8},
    {Image::kImageFormat_RGBA, LVCore::PIX_RGBA8888},
    {Image::kImageFormat_BGRA, LVCore::PIX_BGRA8888},
    {Image::kImageFormat_BGR, LVCore::PIX_BGR888},
    {Image::kImageFormat_RGB, LVCore::PIX_RGB888},
    {Image::kImageFormat_NV12, LVCore::PIX_NV12},
    {Image::kImageFormat_NV21, LVCore::PIX_NV21},
    {Image::kImageFormat_I420, LVCore::PIX_I420},
    {Image::kImageFormat_YV12, LVCore::PIX_I420},
};

int DirectCode(Image::ImageFormat format) {
  for (const FaceAnalysisCode& entry : kDirectCodes)
    if (entry.format == format) return entry.code;
  return LVCore::PIX_NONE;
}

// Packed 4:2:2 sources: converted into BGRA storage that the result owns.
int ToOwnedBgra(const Image& source, LVAI::Image& converted) {
  if (!converted.create(source.width, source.height, LVCore::PIX_BGRA8888, source.orientation))
    return -1;
  // Same size and format, so the conversion writes into the storage of `converted`.
  Image target =
      Image::create_bgra(source.width, source.height, converted.plane0, source.orientation);
  if (ImageUtils::convertToBGRA(source, target) != 0 || target.plane0 != converted.plane0)
    return -1;
  return 0;
}

// P010: converted to NV12; the view keeps a counted copy of the converted image, so its
// pixels live as long as any image sharing the view.
int ToSharedNv12(const Image& source, LVAI::Image& converted) {
  Image nv12;
  if (ImageUtils::convertToNV12(source, nv12) != 0 || nv12.empty() ||
      nv12.format != Image::kImageFormat_NV12)
    return -1;
  unsigned char* luma = nv12.plane0;
  unsigned char* chroma = nv12.plane1;
  const int lumaStride = nv12.stride0;
  const int chromaStride = nv12.stride1;
  const int width = nv12.width;
  const int height = nv12.height;
  const int orientation = nv12.orientation;
  // The two planes need not be adjacent; the shared range only has to start at plane0.
  const bool wrapped = converted.wrap(
      width, height, LVCore::PIX_NV12, [keep = std::move(nv12)]() { (void)keep; }, luma, lumaStride,
      chroma, chromaStride, nullptr, 0, orientation);
  return wrapped ? 0 : -1;
}

}  // namespace

int Image::toFaceAnalysisImage(LVAI::Image& out) const {
  LVAI::Image result;
  const int code = DirectCode(format);
  if (code != LVCore::PIX_NONE) {
    result = LVAI::Image::Wrap(width, height, code, orientation, plane0, stride0, plane1, stride1,
                               plane2, stride2);
  } else if (format == kImageFormat_I422 || format == kImageFormat_YUY2) {
    if (ToOwnedBgra(*this, result) != 0) return -1;
  } else if (format == kImageFormat_P010) {
    if (ToSharedNv12(*this, result) != 0) return -1;
  } else {
    return -1;
  }
  out = std::move(result);
  return 0;
}

}  // namespace Lucernova
