// The exported image handed to the service engine: a view where the service image reads
// the format, a converted copy that the holder keeps otherwise.

#include <memory>
#include <utility>

#include "Lucernova/Image.h"
#include "Lucernova/ImageUtils.h"
#include "service/image/Image.h"

namespace {

using Lucernova::Image;
using Lucernova::ImageUtils;
namespace SE = ServiceEngine;

// A holder over a converted image: it keeps the converted pixels for as long as it exists.
// The base destructor deletes the service image, which never frees viewed planes.
class ConvertedImageHolder : public SE::ImageDataInterface {
 public:
  explicit ConvertedImageHolder(Image converted)
      : SE::ImageDataInterface(nullptr), m_converted(std::move(converted)) {}

  // The service image over the kept pixels; invalid when the conversion left none.
  void ViewConverted(SE::ImageFormat format) {
    if (format == SE::ImageFormat::NV12) {
      m_pImage = new SE::Image(m_converted.width, m_converted.height, m_converted.plane0,
                               m_converted.plane1, format, m_converted.stride0, m_converted.stride1,
                               m_converted.orientation);
    } else {
      m_pImage = new SE::Image(m_converted.width, m_converted.height, m_converted.plane0, format,
                               m_converted.stride0, m_converted.orientation);
    }
  }

 private:
  Image m_converted;
};

bool ConvertedAs(const Image& converted, Image::ImageFormat format) {
  return converted.format == format && !converted.empty();
}

}  // namespace

namespace Lucernova {

SE::ImageDataInterface* Image::toServiceImage() const {
  switch (format) {
    case kImageFormat_GRAY:
    case kImageFormat_RGBA:
    case kImageFormat_BGRA:
    case kImageFormat_NV12:
    case kImageFormat_NV21:
    case kImageFormat_I420:
      if (SE::ImageDataInterface* view = SE::ImageDataInterface::CreateFromExportedImage(*this))
        return view;
      break;
    default:
      break;
  }

  // Everything else (and a direct format the service image refused) is converted.
  const bool toNv12 = format == kImageFormat_P010;
  Image converted;
  const int result = toNv12 ? ImageUtils::convertToNV12(*this, converted)
                            : ImageUtils::convert(*this, converted, kImageFormat_RGBA);
  // A failed conversion must not be shown as a picture: the holder then views nothing.
  if (result != 0 || !ConvertedAs(converted, toNv12 ? kImageFormat_NV12 : kImageFormat_RGBA))
    converted = Image();
  auto holder = std::make_unique<ConvertedImageHolder>(std::move(converted));
  holder->ViewConverted(toNv12 ? SE::ImageFormat::NV12 : SE::ImageFormat::RGBA);
  return holder.release();
}

}  // namespace Lucernova
