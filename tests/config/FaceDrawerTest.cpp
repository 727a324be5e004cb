/*
 * Draws boxes, landmark dots, gender labels and lip masks onto small images through a drawer and
 * compares the pixels with the same shapes drawn directly by OpenCV. A test attaches an image and
 * its faces, calls one or more draw methods and then detaches. For a BGR image the pixels change
 * at once, but for NV21 they change only on Detach, so results in that format must be read after
 * it. Near misses, such as rounded instead of truncated corners, are drawn too and must differ.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "FaceDumpFixtures.h"
#include "Lucernova/FaceFeatures.h"
#include "Lucernova/Image.h"
#include "Lucernova/ImageUtils.h"
#include "config/FaceDrawer.h"

namespace {

using Lucernova::FaceFeatures;
using Lucernova::Image;

// OpenCV's channel order is blue, green, red, so the last value is the red one.
const cv::Scalar kRed(0, 0, 255);

// A BGR image of one grey level.
Image GreyBgr(int width, int height, unsigned char level) {
  Image image(width, height, Image::kImageFormat_BGR, 1);
  // Rows are filled one at a time because a row may take up more than width * 3 bytes in memory;
  // advancing by the stride finds the start of the next one.
  for (int y = 0; y < height; ++y) std::memset(image.plane0 + y * image.stride0, level, width * 3);
  return image;
}

// The matrix points at the image's own pixels and copies nothing, so it shows later drawing and
// must not be used after the image's memory is gone.
cv::Mat View(const Image& bgr) {
  return cv::Mat(bgr.height, bgr.width, CV_8UC3, bgr.plane0, static_cast<size_t>(bgr.stride0));
}

// Size and type come first because cv::norm raises an error when they differ. NORM_INF is the
// largest single difference, so one channel off by one level is enough to fail.
bool SamePixels(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

FaceFeatures OneFaceWithBox(float x, float y, float width, float height) {
  FaceFeatures faces;
  faces.setFaceCount(1);
  Lucernova::Rect_<float> box(x, y, width, height);
  faces.setFaceBox(0, box);
  // The shape is always 100 x 100, even for the tests that draw on images of 64 x 64 or 256 x 100.
  faces.setDetectionShape(100, 100, 1);
  return faces;
}

TEST(FaceDrawerTest, BoxCornersAreTruncatedAfterAddingTheSize) {
  Image image = GreyBgr(100, 100, 0);
  FaceFeatures faces = OneFaceWithBox(10.7f, 20.2f, 30.9f, 40.5f);
  LVCore::FaceDrawer drawer;
  drawer.Attach(&image, &faces);
  drawer.DrawFaceBoxes();
  drawer.Detach();

  cv::Mat expected = cv::Mat::zeros(100, 100, CV_8UC3);
  // 10.7 + 30.9 = 41.6 gives 41 and 20.2 + 40.5 = 60.7 gives 60. Truncating position and width
  // separately would give 10 + 30 = 40 instead.
  cv::rectangle(expected, cv::Point(10, 20), cv::Point(41, 60), kRed, 2, cv::LINE_AA, 0);
  EXPECT_TRUE(SamePixels(View(image), expected));
  cv::Mat rounded = cv::Mat::zeros(100, 100, CV_8UC3);
  cv::rectangle(rounded, cv::Point(11, 20), cv::Point(42, 61), kRed, 2, cv::LINE_AA, 0);
  EXPECT_FALSE(SamePixels(View(image), rounded));
  // Red only.
  std::vector<cv::Mat> channels;
  cv::split(View(image), channels);
  EXPECT_EQ(cv::countNonZero(channels[0]) + cv::countNonZero(channels[1]), 0);
  EXPECT_GT(cv::countNonZero(channels[2]), 0);
}

// The colour of the dot that every landmark of a face at (50, 50) with visibility v makes.
cv::Vec3b DotColour(float v) {
  Image image = GreyBgr(100, 100, 0);
  FaceFeatures faces;
  faces.setFaceCount(1);
  lvtest::SetAllLandmarks(faces, 0, 50.0f, 50.0f, v);
  faces.setDetectionShape(100, 100, 1);
  LVCore::FaceDrawer drawer;
  drawer.Attach(&image, &faces);
  drawer.DrawLandmarks();
  drawer.Detach();
  cv::Mat view = View(image);
  // Takes the maximum of each channel over a 5 x 5 area, since anti-aliasing spreads the dot.
  // Callers can rely on which channels are zero, not on exact levels.
  cv::Vec3b peak(0, 0, 0);
  for (int y = 48; y <= 52; ++y)
    for (int x = 48; x <= 52; ++x)
      for (int c = 0; c < 3; ++c) peak[c] = std::max(peak[c], view.at<cv::Vec3b>(y, x)[c]);
  // Nothing beyond a few pixels of the centre.
  cv::Mat outside = view.clone();
  // Blanks columns and rows 46 to 54 in a clone, leaving the view itself unchanged; whatever is
  // still non-zero was drawn too far from the centre.
  outside(cv::Rect(46, 46, 9, 9)).setTo(cv::Scalar::all(0));
  EXPECT_EQ(cv::norm(outside, cv::NORM_INF), 0);
  return peak;
}

TEST(FaceDrawerTest, LandmarksAreBlueFromVisibilityOneHalfAndGreenBelow) {
  const cv::Vec3b visible = DotColour(0.5f);
  EXPECT_GT(visible[0], 0);
  EXPECT_EQ(visible[1], 0);
  const cv::Vec3b hidden = DotColour(0.49f);
  EXPECT_EQ(hidden[0], 0);
  EXPECT_GT(hidden[1], 0);
  // Every less-than comparison with NaN is false, so a landmark of unknown visibility is not below
  // one half and is expected in blue.
  const cv::Vec3b unknown = DotColour(NAN);
  EXPECT_GT(unknown[0], 0);
  EXPECT_EQ(unknown[1], 0);
  for (const cv::Vec3b& c : {visible, hidden, unknown}) EXPECT_EQ(c[2], 0);
}

TEST(FaceDrawerTest, LandmarkDotIsARadiusTwoCircleInSixteenthsOfAPixel) {
  // 16 x 50.3 = 804.8 and 16 x 40.6 = 649.6: truncated, not rounded.
  Image image = GreyBgr(100, 100, 0);
  FaceFeatures faces;
  faces.setFaceCount(1);
  lvtest::SetAllLandmarks(faces, 0, 50.3f, 40.6f, 1.0f);
  faces.setDetectionShape(100, 100, 1);
  LVCore::FaceDrawer drawer;
  drawer.Attach(&image, &faces);
  drawer.DrawLandmarks();
  drawer.Detach();

  // Every one of the 142 landmarks draws the same anti-aliased dot over the last.
  auto reference = [](cv::Point centre, int radius, int shift) {
    cv::Mat expected = cv::Mat::zeros(100, 100, CV_8UC3);
    // Anti-aliased edge pixels blend with what is already there and grow stronger with each pass,
    // so a single circle would not match the drawer's result.
    for (int j = 0; j < 142; ++j) {
      cv::circle(expected, centre, radius, cv::Scalar(255, 0, 0), 2, cv::LINE_AA, shift);
    }
    return expected;
  };
  // A shift of 4 means four fractional bits: the centre is 804 / 16 = 50.25 and 649 / 16 =
  // 40.5625, and the radius of 2 is only 2 / 16 of a pixel.
  EXPECT_TRUE(SamePixels(View(image), reference(cv::Point(804, 649), 2, 4)));
  // The rejected variants are a rounded centre, a radius of two whole pixels (32 / 16), and
  // whole-pixel coordinates without a shift.
  EXPECT_FALSE(SamePixels(View(image), reference(cv::Point(805, 650), 2, 4)));
  EXPECT_FALSE(SamePixels(View(image), reference(cv::Point(804, 649), 32, 4)));
  EXPECT_FALSE(SamePixels(View(image), reference(cv::Point(50, 40), 2, 0)));
}

TEST(FaceDrawerTest, ABgrImageIsDrawnInPlaceAndOthersThroughACopy) {
  FaceFeatures faces = OneFaceWithBox(20, 20, 40, 40);

  Image bgr = GreyBgr(64, 64, 0);
  LVCore::FaceDrawer direct;
  direct.Attach(&bgr, &faces);
  direct.DrawFaceBoxes();
  EXPECT_GT(cv::norm(View(bgr), cv::NORM_INF), 0);  // before Detach
  direct.Detach();

  Image grey = GreyBgr(64, 64, 0);
  Image nv21;
  ASSERT_EQ(Lucernova::ImageUtils::convertToNV21(grey, nv21), 0);
  // Kept to show that drawing leaves the NV21 pixels alone until Detach.
  const Image before = nv21.clone();
  LVCore::FaceDrawer drawer;
  drawer.Attach(&nv21, &faces);
  drawer.DrawFaceBoxes();
  EXPECT_EQ(std::memcmp(nv21.plane0, before.plane0, 64 * nv21.stride0), 0);  // not yet
  drawer.Detach();
  // The box reaches the NV21 pixels: as the BGR drawing converted to NV21.
  Image expected;
  // bgr already carries the same box on the same black background, so its conversion serves as the
  // reference.
  ASSERT_EQ(Lucernova::ImageUtils::convertToNV21(bgr, expected), 0);
  // Compares the 64 visible bytes of each row and leaves out any padding up to the stride.
  for (int y = 0; y < 64; ++y) {
    EXPECT_EQ(
        std::memcmp(nv21.plane0 + y * nv21.stride0, expected.plane0 + y * expected.stride0, 64), 0)
        << y;
  }
  // The NV21 chroma plane has half the rows, and each of its rows holds 32 pairs of V and U, again
  // 64 bytes.
  for (int y = 0; y < 32; ++y) {
    EXPECT_EQ(
        std::memcmp(nv21.plane1 + y * nv21.stride1, expected.plane1 + y * expected.stride1, 64), 0)
        << y;
  }
  // After Detach the drawer draws nothing.
  drawer.DrawFaceBoxes();
}

TEST(FaceDrawerTest, GenderLabelSitsBelowTheBoxTopAndSaysFeMaleUnlessMaleWins) {
  struct Case {
    float male;
    float female;
    float x;
    float y;
    const char* label;
    int column;
    int row;
  };
  // Covers truncation (12.9 becomes 12), a tie that goes to FeMale, and negative or NaN positions,
  // which are expected at 0.
  const Case cases[] = {
      {0.8f, 0.2f, 12.9f, 30.5f, "Gender: Male", 12, 30},
      {0.5f, 0.5f, 12.0f, 30.0f, "Gender: FeMale", 12, 30},
      {0.1f, 0.9f, -15.0f, 10.0f, "Gender: FeMale", 0, 10},
      {0.1f, 0.9f, NAN, -3.0f, "Gender: FeMale", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Image image = GreyBgr(256, 100, 0);
    FaceFeatures faces = OneFaceWithBox(c.x, c.y, 50, 50);
    faces.setGender(0, c.male, c.female);
    LVCore::FaceDrawer drawer;
    drawer.Attach(&image, &faces);
    drawer.DrawGender();
    drawer.Detach();

    int baseline = 0;
    const cv::Size size = cv::getTextSize(c.label, cv::FONT_HERSHEY_SIMPLEX, 1.5, 1, &baseline);
    cv::Mat expected = cv::Mat::zeros(100, 256, CV_8UC3);
    // putText takes the bottom-left corner of the text, so adding the text height places the
    // label's top near the box's top edge.
    cv::putText(expected, c.label, cv::Point(c.column, c.row + size.height),
                cv::FONT_HERSHEY_SIMPLEX, 1.5, kRed, 2, cv::LINE_AA);
    EXPECT_TRUE(SamePixels(View(image), expected));
  }
}

TEST(FaceDrawerTest, LipMaskBrightensTheLipsAndIsCutAtTheImageEdge) {
  struct Case {
    const char* name;
    float cx;
    float cy;
    int shape;  // detection shape side; the image is 100 x 100
  };
  const Case cases[] = {
      {"inside", 50, 50, 100},
      // The mask is placed for a larger frame and reaches past the image's corner.
      {"past the edge", 95, 95, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Level 60 leaves headroom: even the largest gain allowed below, 128, ends at 188, so
    // saturation at 255 cannot distort the result.
    Image image = GreyBgr(100, 100, 60);
    FaceFeatures faces;
    faces.setFaceCount(1);
    lvtest::SetMouthLandmarks(faces, 0, c.cx, c.cy, 50, 20);
    faces.setDetectionShape(c.shape, c.shape, 1);
    LVCore::FaceDrawer drawer;
    drawer.Attach(&image, &faces);
    drawer.DrawLipsMask();
    drawer.Detach();
    const cv::Mat view = View(image);
    // The upper lip, a few pixels above the centre, gains up to half of 255.
    const cv::Vec3b lip = view.at<cv::Vec3b>(static_cast<int>(c.cy) - 5, static_cast<int>(c.cx));
    EXPECT_GT(lip[0], 60 + 64);
    EXPECT_LE(lip[0], 60 + 128);
    EXPECT_EQ(lip[0], lip[1]);
    EXPECT_EQ(lip[0], lip[2]);
    // A pixel far from the mouth must keep its level, which shows that the brightening is confined
    // to the mask.
    EXPECT_EQ(view.at<cv::Vec3b>(5, 5), cv::Vec3b(60, 60, 60));
  }
}

TEST(FaceDrawerTest, NothingIsDrawnWithoutFacesOrAttachment) {
  // A level other than 0 means that blanking the image would be noticed as well as drawing on it.
  Image image = GreyBgr(32, 32, 7);
  const Image before = image.clone();
  FaceFeatures none;
  LVCore::FaceDrawer drawer;
  drawer.DrawFaceBoxes();  // not attached
  // The same drawer is attached again without a Detach in between, first with null faces and then
  // with an object that holds none.
  drawer.Attach(&image, nullptr);
  drawer.DrawFaceBoxes();
  drawer.Attach(&image, &none);
  drawer.DrawFaceBoxes();
  drawer.DrawLandmarks();
  drawer.DrawLipsMask();
  drawer.DrawGender();
  drawer.Detach();
  EXPECT_TRUE(SamePixels(View(image), View(before)));
}

}  // namespace
