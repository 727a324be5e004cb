// The capture renderer with its inner skin detection on the model cache's capture network:
// a capture of a real photo leaves a skin mask for the effects.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/ImageUtils.h"
#include "render/capture/CaptureTestSupport.h"
#include "support/NeutralResources.h"

namespace Lucernova {
namespace {

constexpr int kSide = 256;

// Returns the folder that holds the file named by LV_MODEL_MANIFEST, or an empty string when the
// variable is unset, which the test reports as a failure rather than a skip. The path is made
// absolute first, so a bare file name still has a parent folder.
std::string CacheDir() {
  const char* manifest = std::getenv("LV_MODEL_MANIFEST");
  if (manifest == nullptr) return std::string();
  return std::filesystem::absolute(manifest).parent_path().string();
}

class CaptureSkinNetRealModel : public CaptureTest {};

TEST_F(CaptureSkinNetRealModel, InnerSkinDetectionGivesAMaskOfTheCacheNetwork) {
  const std::string cache = CacheDir();
  ASSERT_FALSE(cache.empty()) << "LV_MODEL_MANIFEST is not set";
  // The neutral resources, with the cache's model folder where the renderer looks for it.
  const std::string resources = m_strRoot + "res";
  ASSERT_TRUE(lvtest::CopyNeutralResources(ShippedResources(), resources));
  // The link's target has to be absolute: a relative one would be resolved from the folder the
  // link lies in, not from the working directory.
  std::filesystem::create_directory_symlink(cache + "/resources/model", resources + "/model");

  PrismoraImageImpl& impl = Make(resources + "/");
  impl.SetUseInnerSkinDetect(true);
  ASSERT_EQ(impl.Initialize(), 0);
  ASSERT_NE(impl.m_pSkinSegNet, nullptr);
  ASSERT_EQ(impl.m_pSkinSegNet->getInputShape(), (std::vector<int>{1, 3, kSide, kSide}));

  cv::Mat photo = cv::imread(std::string(LV_SAMPLE_DIR) + "/grace_hopper_512x512.jpg",
                             cv::IMREAD_COLOR);
  ASSERT_FALSE(photo.empty());
  cv::Mat small;
  // INTER_AREA averages the source pixels each output pixel covers, and the result has the side
  // the network's input shape was just checked to have.
  cv::resize(photo, small, cv::Size(kSide, kSide), 0, 0, cv::INTER_AREA);
  const Image bgr = Image::create_bgr(kSide, kSide, small.data, 1, static_cast<int>(small.step));
  Image src;
  ASSERT_EQ(ImageUtils::convertToNV21(bgr, src), 0);
  Image dst(kSide, kSide, Image::kImageFormat_NV21, 1);
  FaceFeatures faces;
  ASSERT_EQ(impl.RunCaptureImageAndroid(&src, &dst, &faces, nullptr), 0);

  const Image& mask = impl.m_imgSkinMaskForEffects;
  ASSERT_FALSE(mask.empty());
  EXPECT_EQ(mask.format, Image::kImageFormat_GRAY);
  int set = 0;
  // Rows are stepped by stride0, as it may exceed the width; a pixel counts as skin from 128 up.
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x) set += mask.plane0[y * mask.stride0 + x] >= 128;
  const int total = mask.width * mask.height;
  // The bounds only rule out a nearly empty and a nearly full mask: at 256 x 256, total is 65536,
  // so set must lie above 6553 and below 58982.
  EXPECT_GT(set, total / 10) << set << " of " << total;
  EXPECT_LT(set, total * 9 / 10) << set << " of " << total;
}

}  // namespace
}  // namespace Lucernova
