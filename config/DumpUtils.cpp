/*
 * Writes frame images, face records and face masks to files for inspection. Every exported
 * function checks its pointers first and then takes one of two routes: raw bytes and text go
 * through a FILE held in a File, which closes it on every return path, while pictures go through
 * OpenCV in WriteImageFile. The two text dumps share WriteFaceLines and differ in where the
 * orientation comes from. The two mask dumps share DumpFrameMask and hand it a lambda that yields
 * one face's mask and its placement matrix. No state is kept between calls.
 */
#include "config/DumpUtils.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "Lucernova/IString.h"
#include "Lucernova/IVector.h"
#include "Lucernova/ImageUtils.h"
#include "Lucernova/LipsMask.h"
#include "config/log/Log.h"

namespace LVCore {

using Lucernova::FaceFeatures;
using Lucernova::Image;

namespace {

// unique_ptr calls this just for a non-null pointer, so a File may hold the result of a failed
// fopen. The result of fclose is dropped, so a late write error goes unreported.
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The File is null when fopen fails, and callers test that before writing. The modes passed here
// all start with "w", so an existing file of that name is emptied.
File Open(const std::string& name, const char* mode) {
  return File(std::fopen(name.c_str(), mode));
}

// How dumpBinary writes one format: plane k has height / rowDivisor[k] rows, rounded up
// as the image stores them (an odd height keeps a last chroma row); 0 ends the list.
struct RawLayout {
  Image::ImageFormat format;
  const char* extension;
  const char* mode;
  int rowDivisor[3];
};

// The search goes by format, so the row order has no meaning. The divisors concern rows only; the
// width of a plane comes from its stride. For example {1, 2, 0} writes a full-height plane, then a
// half-height one, and stops at the 0.
constexpr RawLayout kRawLayouts[] = {
    {Image::kImageFormat_GRAY, ".gray", "wb", {1, 0, 0}},
    {Image::kImageFormat_RGBA, ".rgba", "w+", {1, 0, 0}},
    {Image::kImageFormat_BGRA, ".bgra", "w+", {1, 0, 0}},
    {Image::kImageFormat_BGR, ".bgr", "w+", {1, 0, 0}},
    {Image::kImageFormat_RGB, ".rgb", "w+", {1, 0, 0}},
    {Image::kImageFormat_YUY2, ".yuy2", "w+", {1, 0, 0}},
    {Image::kImageFormat_NV12, ".nv12", "w+", {1, 2, 0}},
    {Image::kImageFormat_NV21, ".nv21", "w+", {1, 2, 0}},
    {Image::kImageFormat_I420, ".i420", "w+", {1, 2, 2}},
    {Image::kImageFormat_YV12, ".yv12", "w+", {1, 2, 2}},
    {Image::kImageFormat_I422, ".i422", "w+", {1, 1, 1}},
};

// The pointer leads into the constant table, so it stays valid and must not be freed. Null means
// that the format has no row.
const RawLayout* FindRawLayout(Image::ImageFormat format) {
  for (const RawLayout& layout : kRawLayouts) {
    if (layout.format == format) return &layout;
  }
  return nullptr;
}

// Writes an 8-bit image through OpenCV's file writer; failures are ignored.
void WriteImageFile(const char* name, int rows, int cols, int type, unsigned char* data, int step) {
  if (data == nullptr || rows <= 0 || cols <= 0) return;
  // The Mat is a view: it neither copies nor frees the pixels, so they must outlive this call. The
  // step has to cover at least one row of pixels.
  const cv::Mat mat(rows, cols, type, data, static_cast<size_t>(step));
  try {
    // imwrite takes three-channel data in BGR order. It can also fail by returning false, which is
    // ignored just like the exception.
    cv::imwrite(name, mat);
  } catch (const cv::Exception&) {
    // An unknown extension or a failed encode leaves no file; nothing to report.
  }
}

// The face count line and one line per face, with `orientation` (or, when it is null,
// the detection shape's orientation) on every face line.
void WriteFaceLines(FILE* file, FaceFeatures& faces, const int* orientation) {
  int shapeWidth = 0;
  int shapeHeight = 0;
  int shapeOrientation = 0;
  // The detection shape is read only when the caller gave no orientation; its width and height are
  // not printed.
  if (orientation == nullptr) faces.getDetectionShape(shapeWidth, shapeHeight, shapeOrientation);
  const int lineOrientation = orientation != nullptr ? *orientation : shapeOrientation;

  const size_t count = faces.getFaceCount();
  std::fprintf(file, "%zu\n", count);
  for (size_t i = 0; i < count; ++i) {
    const Lucernova::Rect_<float> box = faces.getFaceBox(i);
    // A box at 10, 20 of size 30 by 40 with roll 0 and orientation 90 gives "10.000000, 20.000000,
    // 30.000000, 40.000000, 0.000000, orientation: 90".
    std::fprintf(file, "%f, %f, %f, %f, %f, orientation: %d\n", static_cast<double>(box.x),
                 static_cast<double>(box.y), static_cast<double>(box.width),
                 static_cast<double>(box.height), static_cast<double>(faces.getRollRadian(i)),
                 lineOrientation);
    // Cleared for each face, so that the placement of one face cannot carry over to the next.
    float m[6] = {0, 0, 0, 0, 0, 0};
    const Image* mask = faces.getMouthMask(i, m);
    // The matrix line is optional, so a reader of the file must look for the word "matrix" to tell
    // it from the next face's line.
    if (mask != nullptr && !mask->empty()) {
      std::fprintf(file, "matrix %f, %f, %f, %f, %f, %f\n", static_cast<double>(m[0]),
                   static_cast<double>(m[1]), static_cast<double>(m[2]), static_cast<double>(m[3]),
                   static_cast<double>(m[4]), static_cast<double>(m[5]));
    }
  }
}

void WriteScheduleConfig(FILE* file, Lucernova::FaceScheduleConfig& config) {
  // Every value starts at zero, so a configuration without a record prints zeros.
  Lucernova::IString resourcePath;
  bool enableInnerFD = false;
  int maxFaceCount = 0;
  float minFaceRatio = 0;
  int intervalFrames = 0;
  float intervalSpeedupRatio = 0;
  Lucernova::FACE_ROLL_TYPE rollType = Lucernova::FACE_ROLL_TYPE_NONE;
  bool rollAsync = false;
  Lucernova::FACEBOX_ADJUST_TYPE boxAdjustType = Lucernova::FACEBOX_ADJUST_TYPE_NONE;
  bool enableMouthMask = false;
  bool enableMouthRobost = false;
  bool enableEyeRobost = false;
  bool enableForehead = false;
  bool enableFaceParsing = false;
  Lucernova::ALG_ACC_TYPE landmarkType = Lucernova::ALG_ACC_TYPE_NONE;
  int threadNum = 0;
  int threadMode = 0;
  bool enableStandaloneThread = false;
  Lucernova::IVector<int> landmarkTypeStrategy;
  Lucernova::IVector<int> mouthMaskStrategy;
  Lucernova::IVector<int> eyeRobostStrategy;
  float confidenceKillThreshold = 0;
  bool enableGender = false;
  bool enableAgeDivide = false;
  bool enableAge = false;
  bool enableFace3D = false;

  // A new option needs a local above, a getter in this chain and a print line below. The getters
  // fill the locals by reference, so the chain has to finish before the first print.
  config.getResourcePath(resourcePath)
      .getEnableInnerFD(enableInnerFD)
      .getMaxFaceCount(maxFaceCount)
      .getMinFaceRatio(minFaceRatio)
      .getFDIntervalFrames(intervalFrames)
      .getFDIntervalFramesSpeedupRatio(intervalSpeedupRatio)
      .getFaceRollType(rollType, rollAsync)
      .getFaceboxAdjustType(boxAdjustType)
      .getEnableMouthMask(enableMouthMask)
      .getEnableMouthRobost(enableMouthRobost)
      .getEnableEyeRobost(enableEyeRobost)
      .getEnableForehead(enableForehead)
      .getEnableFaceParsing(enableFaceParsing)
      .getFaceLandmarkType(landmarkType)
      .getFAThreadNum(threadNum)
      .getFAThreadMode(threadMode)
      .getEnableStandaloneThread(enableStandaloneThread)
      .getFaceLandmarkTypeStrategy(landmarkTypeStrategy)
      .getMouthMaskStrategy(mouthMaskStrategy)
      .getEyeRobostStrategy(eyeRobostStrategy)
      .getFaceConfidenceKillThreshold(confidenceKillThreshold)
      .getEnableGender(enableGender)
      .getEnableAgeDivide(enableAgeDivide)
      .getEnableAge(enableAge)
      .getEnableFace3D(enableFace3D);

  // Passing a null pointer to %s is undefined, so an unset path is printed as an empty one.
  const char* path = resourcePath.c_str() != nullptr ? resourcePath.c_str() : "";
  std::fprintf(file, " resourcePath_ : %s\n", path);
  std::fprintf(file, " enableInnerFD_ : %d\n", enableInnerFD ? 1 : 0);
  std::fprintf(file, " maxFaceCount_ : %d\n", maxFaceCount);
  std::fprintf(file, " minFaceRatio_ : %f\n", static_cast<double>(minFaceRatio));
  std::fprintf(file, " facedetection_interval_frames_ : %d\n", intervalFrames);
  std::fprintf(file, " facedetection_interval_frames_speedup_ratio_ : %f\n",
               static_cast<double>(intervalSpeedupRatio));
  std::fprintf(file, " faceRollType : %d\n", static_cast<int>(rollType));
  std::fprintf(file, " faceRollAsync : %d\n", rollAsync ? 1 : 0);
  std::fprintf(file, " faceboxAdjustType_ : %d\n", static_cast<int>(boxAdjustType));
  std::fprintf(file, " enableMouthMask_ : %d\n", enableMouthMask ? 1 : 0);
  std::fprintf(file, " enableMouthRobost_ : %d\n", enableMouthRobost ? 1 : 0);
  std::fprintf(file, " enableEyeRobost_ : %d\n", enableEyeRobost ? 1 : 0);
  std::fprintf(file, " enableForehead_ : %d\n", enableForehead ? 1 : 0);
  std::fprintf(file, " enableFaceParsing_ : %d\n", enableFaceParsing ? 1 : 0);
  std::fprintf(file, " faceLandmarkType_ : %d\n", static_cast<int>(landmarkType));
  std::fprintf(file, " numThread_ : %d\n", threadNum);
  std::fprintf(file, " modeThread_ : %d\n", threadMode);
  std::fprintf(file, " enableStandaloneThread_ : %d\n", enableStandaloneThread ? 1 : 0);
  // For the three strategy lists the file tells only whether the list has entries, not what they
  // are.
  std::fprintf(file, " enableFaceLandmarkTypeStrategy_ : %d\n",
               landmarkTypeStrategy.empty() ? 0 : 1);
  std::fprintf(file, " enableMouthMaskStrategy_ : %d\n", mouthMaskStrategy.empty() ? 0 : 1);
  std::fprintf(file, " enableEyeRobostStrategy_ : %d\n", eyeRobostStrategy.empty() ? 0 : 1);
  std::fprintf(file, " faceConfidenceKillThreshold_ : %f\n",
               static_cast<double>(confidenceKillThreshold));
  std::fprintf(file, " enableGender_ : %d\n", enableGender ? 1 : 0);
  std::fprintf(file, " enableAgeDivide_ : %d\n", enableAgeDivide ? 1 : 0);
  std::fprintf(file, " enableAge_ : %d\n", enableAge ? 1 : 0);
  std::fprintf(file, " enableFace3D_ : %d\n", enableFace3D ? 1 : 0);
}

// Warps each face's mask (`maskOf` gives it with its placement, or an empty image) into a
// frame of the detection-shape size and keeps the per-pixel maximum over the faces, so
// every face survives in the one file. No file when no face has a mask.
template <typename MaskOf>
void DumpFrameMask(FaceFeatures& faces, const char* name, MaskOf maskOf) {
  int width = 0;
  int height = 0;
  int orientation = 0;
  faces.getDetectionShape(width, height, orientation);
  // Without a positive frame size there is nothing to place the masks in, so maskOf is not called
  // at all.
  if (width <= 0 || height <= 0) return;

  // Stays empty until the first mask is placed, and so also serves as the sign that no face had
  // one.
  cv::Mat combined;
  const size_t count = faces.getFaceCount();
  for (size_t i = 0; i < count; ++i) {
    float m[6] = {0, 0, 0, 0, 0, 0};
    // maskOf must fill m as well, since the warp below reads it as the mask's placement.
    const Image mask = maskOf(i, m);
    if (mask.empty() || mask.plane0 == nullptr) continue;
    Image placed;
    // A non-zero result counts as failure. Only this face is then left out; the others are still
    // combined.
    if (Lucernova::ImageUtils::warpAffineGray(mask, width, height, placed, width, height, m) != 0 ||
        placed.plane0 == nullptr) {
      continue;
    }
    const cv::Mat face(placed.height, placed.width, CV_8UC1, placed.plane0,
                       static_cast<size_t>(placed.stride0));
    if (combined.empty()) {
      // face is just a view of placed, which ends with this iteration, so the first mask needs its
      // own copy.
      combined = face.clone();
    } else {
      // Both images have the detection-shape size and one channel, as cv::max requires. Where one
      // face has 40 and another 200, the result is 200; plain copying would let a later face's
      // zeros erase an earlier mask.
      cv::max(combined, face, combined);
    }
  }
  if (combined.empty()) return;
  WriteImageFile(name, combined.rows, combined.cols, CV_8UC1, combined.data,
                 static_cast<int>(combined.step));
}

}  // namespace

void dumpBinary(const Image* image, const char* base) {
  if (image == nullptr || base == nullptr) return;
  // Looked up before the file is opened, so an unsupported format leaves no empty file behind.
  const RawLayout* layout = FindRawLayout(image->format);
  if (layout == nullptr) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] unsupported: format = %d", "dumpBinary", __LINE__,
            static_cast<int>(image->format));
    return;
  }
  File file = Open(std::string(base) + layout->extension, layout->mode);
  if (!file) return;
  const unsigned char* planes[3] = {image->plane0, image->plane1, image->plane2};
  const int strides[3] = {image->stride0, image->stride1, image->stride2};
  for (int k = 0; k < 3 && layout->rowDivisor[k] != 0; ++k) {
    // A missing plane is skipped without a gap, so the next plane follows directly in the file.
    if (planes[k] == nullptr) continue;
    const int64_t divisor = layout->rowDivisor[k];
    // Rounds up: height 5 with divisor 2 gives (5 + 2 - 1) / 2 = 3 rows, and with a stride of 8
    // that makes 24 bytes. The 64-bit type keeps the sum and the product from overflowing int.
    const int64_t rows = (static_cast<int64_t>(image->height) + divisor - 1) / divisor;
    const int64_t bytes = rows * strides[k];
    // A negative stride gives a negative size, which would turn into a huge count in the cast to
    // size_t below.
    if (rows <= 0 || bytes <= 0) continue;
    // The padding of the last row is written too, so a plane must hold rows * stride readable
    // bytes.
    std::fwrite(planes[k], 1, static_cast<size_t>(bytes), file.get());
  }
}

void dumpImage(const Image* image, const char* name) {
  if (image == nullptr || name == nullptr) return;
  Image bgr;
  if (image->format == Image::kImageFormat_BGR) {
    bgr = *image;
  } else if (Lucernova::ImageUtils::convertToBGR(*image, bgr) != 0) {
    return;
  }
  // Three bytes per pixel: a width of 4 needs a stride of at least 12. With less, the rows of the
  // view would overlap and the last could run past the plane.
  if (bgr.stride0 < bgr.width * 3) return;
  WriteImageFile(name, bgr.height, bgr.width, CV_8UC3, bgr.plane0, bgr.stride0);
}

void dumpFaceBox(FaceFeatures* faces, const char* name) {
  if (faces == nullptr || name == nullptr) return;
  File file = Open(name, "wb");
  if (!file) return;
  // A fixed 64-bit type keeps the header at 8 bytes even where size_t has 32 bits.
  const uint64_t count = faces->getFaceCount();
  std::fwrite(&count, sizeof(count), 1, file.get());
  for (size_t i = 0; i < count; ++i) {
    const Lucernova::Rect_<float> box = faces->getFaceBox(i);
    // Each face takes 5 * 4 = 20 bytes with no padding, so a file with two faces has 8 + 40 = 48
    // bytes.
    const float values[5] = {box.x, box.y, box.width, box.height, faces->getRollRadian(i)};
    for (const float& value : values) std::fwrite(&value, sizeof(value), 1, file.get());
  }
}

void dumpFaceBoxText(FaceFeatures* faces, const char* name) {
  if (faces == nullptr || name == nullptr) return;
  File file = Open(name, "wt");
  if (!file) return;
  WriteFaceLines(file.get(), *faces, nullptr);
}

void dumpFaceBoxConfigText(FaceFeatures* faces, int orientation,
                           Lucernova::FaceScheduleConfig& config, const char* name) {
  if (faces == nullptr || name == nullptr) return;
  File file = Open(name, "w+");
  if (!file) return;
  // The address is never null, so an orientation of 0 is printed as given and does not fall back
  // to the detection shape.
  WriteFaceLines(file.get(), *faces, &orientation);
  std::fputs("\n", file.get());
  std::fputs("FaceScheduleConfig:\n", file.get());
  WriteScheduleConfig(file.get(), config);
}

void dumpLipsMask(FaceFeatures* faces, const char* name) {
  if (faces == nullptr || name == nullptr) return;
  // The lambda runs only inside this call, so capturing the bare pointer is enough. The mask is
  // built from the face's landmarks, with an empty Image passed in place of a frame.
  DumpFrameMask(*faces, name, [faces](size_t i, float* m) {
    Lucernova::LipsMask lipsMask;
    return lipsMask.generateLipsMaskByLandmark(*faces, Image(), static_cast<int>(i), m);
  });
}

void dumpMouthMask(FaceFeatures* faces, const char* name) {
  if (faces == nullptr || name == nullptr) return;
  DumpFrameMask(*faces, name, [faces](size_t i, float* m) {
    const Image* mask = faces->getMouthMask(i, m);
    // A face without a mask becomes an empty image, which DumpFrameMask skips.
    return mask != nullptr ? *mask : Image();
  });
}

}  // namespace LVCore
