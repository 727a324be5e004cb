/*
 * Checks the drawing of face results (landmark dots, lip mask, face box and gender label) onto
 * frames of many pixel formats. The first tests look at the views that MakeFrameDrawViews lays
 * over the planes of an image, and at the text layout. Most others fill a frame with one value,
 * describe a single face, call DrawFaceFeatures and compare single pixels, or the whole frame with
 * one drawn by other means. Face coordinates are given in the detection shape, which matches the
 * frame size where positions are checked. The last test draws into a hardware buffer and also
 * watches its locks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "FaceDumpFixtures.h"
#include "Lucernova/FaceFeatures.h"
#include "Lucernova/Image.h"
#include "config/DrawFaceFeatures.h"
#include "core/HardwareBufferUtils.h"
#include "lv_platform/HardwareBufferBacking.h"
#include "lv_platform/HardwareBufferTest.h"

namespace {

using Lucernova::FaceFeatures;
using Lucernova::Image;
using Point = Lucernova::IPoint_<int>;

// Every byte of every plane (whole rows, padding included) set to `value`.
void Fill(Image& image, unsigned char value) {
  // Rounded up, so a height of 9 gives 5 rows, although the chroma views in the first test have
  // just 4. The chroma planes must really have this many rows.
  const int chromaRows = (image.height + 1) / 2;
  // The cast makes the multiplication run in size_t and not in int.
  std::memset(image.plane0, value, static_cast<size_t>(image.height) * image.stride0);
  if (image.plane1 != nullptr)
    std::memset(image.plane1, value, static_cast<size_t>(chromaRows) * image.stride1);
  if (image.plane2 != nullptr)
    std::memset(image.plane2, value, static_cast<size_t>(chromaRows) * image.stride2);
}

// The pointer refers into `views`, so it is good only until that object is changed or destroyed;
// don't pass a temporary. With two chroma planes it returns the first one.
const LVCore::MarkView* FindView(const LVCore::FrameDrawViews& views, LVCore::MarkView::Kind kind) {
  for (const LVCore::MarkView& view : views.marks)
    if (view.kind == kind) return &view;
  return nullptr;
}

TEST(DrawFaceFeaturesTest, ViewsFollowTheFormatWithHalfSizeChroma) {
  // Expected views for one format; OpenCV type codes are not negative, so -1 can stand for a
  // missing view.
  struct Case {
    Image::ImageFormat format;
    int height;
    int colourType;  // -1: no such view
    int lumaType;
    int chromaType;
    int chromaViews;
    int chromaRows;
  };
  // Chroma rows are rounded down: 1081 gives 540 and 9 gives 4, so the last luma row of an odd
  // frame has no chroma row of its own. The last three formats get no view for marks at all.
  const Case cases[] = {
      {Image::kImageFormat_NV12, 1081, -1, CV_8UC1, CV_8UC2, 1, 540},
      {Image::kImageFormat_NV12, 1080, -1, CV_8UC1, CV_8UC2, 1, 540},
      {Image::kImageFormat_NV21, 7, -1, CV_8UC1, CV_8UC2, 1, 3},
      {Image::kImageFormat_I420, 9, -1, CV_8UC1, CV_8UC1, 2, 4},
      {Image::kImageFormat_YV12, 9, -1, CV_8UC1, CV_8UC1, 2, 4},
      {Image::kImageFormat_P010, 6, -1, CV_16UC1, CV_16UC2, 1, 3},
      {Image::kImageFormat_GRAY, 6, -1, CV_8UC1, -1, 0, 0},
      {Image::kImageFormat_RGBA, 6, CV_8UC4, -1, -1, 0, 0},
      {Image::kImageFormat_BGRA, 6, CV_8UC4, -1, -1, 0, 0},
      {Image::kImageFormat_BGR, 6, CV_8UC3, -1, -1, 0, 0},
      {Image::kImageFormat_RGB, 6, CV_8UC3, -1, -1, 0, 0},
      {Image::kImageFormat_I422, 6, -1, -1, -1, 0, 0},
      {Image::kImageFormat_YUY2, 6, -1, -1, -1, 0, 0},
      {Image::kImageFormat_RGB10A2, 6, -1, -1, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " x " << c.height);
    Image image(16, c.height, c.format, 1);
    const LVCore::FrameDrawViews views = LVCore::MakeFrameDrawViews(image);
    const LVCore::MarkView* colour = FindView(views, LVCore::MarkView::kColour);
    const LVCore::MarkView* luma = FindView(views, LVCore::MarkView::kLuma);
    EXPECT_EQ(colour != nullptr ? colour->mat.type() : -1, c.colourType);
    EXPECT_EQ(luma != nullptr ? luma->mat.type() : -1, c.lumaType);
    int chromaViews = 0;
    for (const LVCore::MarkView& view : views.marks) {
      if (view.kind != LVCore::MarkView::kChroma) {
        // Luma and colour views cover the frame at full size. The `half` flag tells the drawing
        // code to halve coordinates, so it must be set for chroma and nothing else.
        EXPECT_FALSE(view.half);
        EXPECT_EQ(view.mat.rows, c.height);
        EXPECT_EQ(view.mat.cols, 16);
        continue;
      }
      ++chromaViews;
      EXPECT_TRUE(view.half);
      EXPECT_EQ(view.mat.type(), c.chromaType);
      EXPECT_EQ(view.mat.rows, c.chromaRows);
      EXPECT_EQ(view.mat.cols, 8);
    }
    // Counted in the loop because FindView would not notice a second or a missing plane for I420
    // and YV12.
    EXPECT_EQ(chromaViews, c.chromaViews);
    EXPECT_EQ(views.p010, c.format == Image::kImageFormat_P010);
  }
}

TEST(DrawFaceFeaturesTest, AViewTooSmallForItsRowsIsLeftOut) {
  std::vector<unsigned char> luma(16 * 4);
  std::vector<unsigned char> chroma(16 * 2);
  // Chroma rows of 6 bytes cannot hold 8 interleaved pairs.
  Image image = Image::create_nv21(16, 4, luma.data(), chroma.data(), 1, 16, 16);
  // Changed after the image was made: 8 pairs of 2 bytes need 16 bytes a row. A view over 6 would
  // let rows run into each other and past the buffer. The luma plane is fine and keeps its view.
  image.stride1 = 6;
  LVCore::FrameDrawViews views = LVCore::MakeFrameDrawViews(image);
  EXPECT_NE(FindView(views, LVCore::MarkView::kLuma), nullptr);
  EXPECT_EQ(FindView(views, LVCore::MarkView::kChroma), nullptr);
  // An odd P010 stride cannot be viewed as 16-bit samples.
  std::vector<unsigned char> p010(40 * 4 + 40 * 2);
  // The luma stride of 33 would hold 16 samples of 2 bytes, so it is the odd number and not the
  // size that rules the view out. The chroma stride of 40 is even and holds 8 pairs of 4 bytes, so
  // that view stays.
  Image odd = Image::create_p010(16, 4, p010.data(), p010.data() + 40 * 4, 1, 33, 40);
  views = LVCore::MakeFrameDrawViews(odd);
  EXPECT_EQ(FindView(views, LVCore::MarkView::kLuma), nullptr);
  // The text is written through the first plane too, so it loses its view along with the luma.
  EXPECT_TRUE(views.text.empty());
  EXPECT_NE(FindView(views, LVCore::MarkView::kChroma), nullptr);
}

TEST(DrawFaceFeaturesTest, TextViewAndColourDependOnTheFormat) {
  struct Case {
    Image::ImageFormat format;
    int type;
    cv::Scalar colour;
  };
  // 255 in the first channel is red for RGBA and RGB, and 255 in the second is green for BGRA and
  // BGR. Views with 16-bit samples get 32768, as 255 would be almost black there. YUY2 is seen as
  // one 16-bit sample per pixel, which keeps the width at 16 columns.
  const Case cases[] = {
      {Image::kImageFormat_RGBA, CV_8UC4, cv::Scalar(255, 0, 0, 0)},
      {Image::kImageFormat_BGRA, CV_8UC4, cv::Scalar(0, 255, 0, 0)},
      {Image::kImageFormat_BGR, CV_8UC3, cv::Scalar(0, 255, 0, 0)},
      {Image::kImageFormat_RGB, CV_8UC3, cv::Scalar(255, 0, 0, 0)},
      {Image::kImageFormat_YUY2, CV_16UC1, cv::Scalar(32768, 0, 0, 0)},
      {Image::kImageFormat_P010, CV_16UC1, cv::Scalar(32768, 0, 0, 0)},
      {Image::kImageFormat_NV21, CV_8UC1, cv::Scalar(255, 0, 0, 0)},
      {Image::kImageFormat_GRAY, CV_8UC1, cv::Scalar(255, 0, 0, 0)},
      {Image::kImageFormat_I422, CV_8UC1, cv::Scalar(255, 0, 0, 0)},
      {Image::kImageFormat_RGB10A2, CV_8UC1, cv::Scalar(255, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Image image(16, 8, c.format, 1);
    const LVCore::FrameDrawViews views = LVCore::MakeFrameDrawViews(image);
    EXPECT_EQ(views.text.type(), c.type);
    EXPECT_EQ(views.text.rows, 8);
    EXPECT_EQ(views.text.cols, 16);
    EXPECT_EQ(views.textColour, c.colour);
  }
}

// Wraps the first plane without copying, so the image must outlive the result, and later drawing
// shows up in a view made earlier. It fits 8-bit single-channel frames.
cv::Mat GrayView(const Image& image) {
  return cv::Mat(image.height, image.width, CV_8UC1, image.plane0,
                 static_cast<size_t>(image.stride0));
}

TEST(DrawFaceFeaturesTest, TextLinesStartANewColumnRightOfTheWidestLine) {
  Image image(256, 60, Image::kImageFormat_GRAY, 1);
  Fill(image, 0);
  const std::vector<std::string> lines = {"MMMM", "i", "x"};
  int baseline = 0;
  const cv::Size first = cv::getTextSize(lines[0], cv::FONT_HERSHEY_SIMPLEX, 1.0, 1, &baseline);
  // Worked out before the next getTextSize call overwrites `baseline`.
  const int lineHeight = first.height + baseline;
  const cv::Size second = cv::getTextSize(lines[1], cv::FONT_HERSHEY_SIMPLEX, 1.0, 1, &baseline);
  // The expectations below hold only if a second line does not fit under the first. Should the
  // font measure smaller, this stops the test instead of giving puzzling numbers.
  ASSERT_GT(2 * lineHeight, 60);  // only one line fits in a column

  const Point end = LVCore::DrawTextLines(image, Point(0, 0), Point(3, 0), lines, 1.0);
  // "MMMM" starts at x = 3 and fills its column, "i" starts at 3 + first.width and "x" at a
  // further second.width. The returned point is the left edge of that last column, one line below
  // its top.
  EXPECT_EQ(end.x, 3 + first.width + second.width);
  EXPECT_EQ(end.y, lineHeight);
  // Something was written left of and right of the second column's start.
  const cv::Mat view = GrayView(image);
  EXPECT_GT(cv::countNonZero(view.colRange(0, 3 + first.width)), 0);
  EXPECT_GT(cv::countNonZero(view.colRange(3 + first.width, 256)), 0);

  // With no lines the start point comes back unchanged, so calls can be chained without a check
  // for an empty list.
  const Point origin = LVCore::DrawTextLines(image, Point(0, 0), Point(7, 9), {}, 1.0);
  EXPECT_EQ(origin.x, 7);
  EXPECT_EQ(origin.y, 9);
}

// A face whose every landmark sits at (x, y) with visibility v.
FaceFeatures PointFace(float x, float y, float v, int size) {
  // As all landmarks share one point, the lip outline shrinks to that point too, and its mask
  // touches just the pixels around the dot.
  FaceFeatures faces;
  faces.setFaceCount(1);
  lvtest::SetAllLandmarks(faces, 0, x, y, v);
  faces.setDetectionShape(size, size, 1);
  return faces;
}

TEST(DrawFaceFeaturesTest, LandmarkCentresRoundHalfToEven) {
  struct Case {
    Image::ImageFormat format;
    float x;
    float y;
    // Centre and radius, in sixteenths of a pixel of the view checked.
    int cx;
    int cy;
    int radius;
  };
  // 16 x 2.53125 = 40.5 rounds to 40 and 16 x 10.59375 = 169.5 to 170 (the anti-aliased
  // dots of the chroma views are too coarse to show a sixteenth).
  const Case cases[] = {
      {Image::kImageFormat_GRAY, 2.53125f, 10.59375f, 40, 170, 1},
      {Image::kImageFormat_GRAY, 3.03125f, 0.96875f, 48, 16, 1},
  };
  // In the second row 16 x 3.03125 = 48.5 goes to 48 and 16 x 0.96875 = 15.5 to 16. In both rows x
  // is rounded down and y up, which decides the wrong neighbours tried at the end of the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Image image(32, 32, c.format, 1);
    Fill(image, 0);
    // One landmark in the picture, the others (and with them the lips) far outside it.
    FaceFeatures faces;
    faces.setFaceCount(1);
    // Landmark 5 is the one to be seen; at -500 the other 141 leave no trace, so the frame can be
    // compared with a single circle.
    Lucernova::IVector<Lucernova::IPoint_<float>> points(142,
                                                         Lucernova::IPoint_<float>(-500, -500));
    points[5] = Lucernova::IPoint_<float>(c.x, c.y);
    faces.setFaceLandmark2D(0, &points);
    faces.setDetectionShape(32, 32, 1);
    LVCore::DrawFaceFeatures(image, faces, 1.0f);

    const cv::Mat view = GrayView(image);
    auto reference = [&](int cx, int cy) {
      cv::Mat expected = cv::Mat::zeros(view.size(), view.type());
      // The final argument 4 is the number of fractional bits: centre and radius count in
      // sixteenths, so (40, 170) means the point (2.5, 10.625).
      cv::circle(expected, cv::Point(cx, cy), c.radius, cv::Scalar(255, 0), 2, cv::LINE_AA, 4);
      return expected;
    };
    // A largest difference of 0 means that all pixels agree. The two checks that follow move the
    // centre by one sixteenth and must differ; without them, a drawing too coarse to show the
    // rounding would pass.
    EXPECT_EQ(cv::norm(view, reference(c.cx, c.cy), cv::NORM_INF), 0);
    EXPECT_GT(cv::norm(view, reference(c.cx + 1, c.cy), cv::NORM_INF), 0);  // ties away from 0
    EXPECT_GT(cv::norm(view, reference(c.cx, c.cy - 1), cv::NORM_INF), 0);  // truncation
  }
}

TEST(DrawFaceFeaturesTest, ColourViewMarksVisibleAndHiddenLandmarks) {
  // The limit belongs to the visible side: 0.5 counts as visible, 0.49 as hidden.
  for (const float v : {0.5f, 0.49f}) {
    SCOPED_TRACE(v);
    Image image(64, 64, Image::kImageFormat_RGBA, 1);
    Fill(image, 0);
    FaceFeatures faces = PointFace(10, 10, v, 64);
    LVCore::DrawFaceFeatures(image, faces, 1.0f);
    const cv::Mat view(64, 64, CV_8UC4, image.plane0, static_cast<size_t>(image.stride0));
    // The face's (small) lip mask adds the same amount to every colour channel.
    const cv::Vec4b centre = view.at<cv::Vec4b>(10, 10);
    // Visible landmarks are marked in channel 0 and hidden ones in channel 1, which is red and
    // green in RGBA.
    const int marked = v >= 0.5f ? 0 : 1;
    EXPECT_GE(centre[marked], 200);
    EXPECT_GT(centre[marked], centre[1 - marked] + 150);
    // Both channels hold nothing but the lip mask's share, so they must be equal.
    EXPECT_EQ(centre[1 - marked], centre[2]);
    EXPECT_EQ(centre[3], 0);  // alpha untouched
  }
}

TEST(DrawFaceFeaturesTest, YuvFramesGetLumaAndChromaDotsAndOnlyP010TheBox) {
  for (const Image::ImageFormat format : {Image::kImageFormat_NV21, Image::kImageFormat_P010}) {
    SCOPED_TRACE(format);
    const bool p010 = format == Image::kImageFormat_P010;
    Image image(64, 64, format, 1);
    Fill(image, 0);
    FaceFeatures faces = PointFace(40, 40, 1.0f, 64);
    // The corner and the size are cut to whole numbers: 4.5 and 20.7 become 4 and 20, so the last
    // column is 4 + 20 - 1 = 23, and the last row is 6 + 16 - 1 = 21. The chroma box has half of
    // each, 2, 3, 10 and 8, and ends at 11 and 10.
    Lucernova::Rect_<float> box(4.5f, 6.5f, 20.7f, 16.2f);
    faces.setFaceBox(0, box);
    LVCore::DrawFaceFeatures(image, faces, 1.0f);

    const int depth = p010 ? CV_16U : CV_8U;
    const cv::Mat luma(64, 64, CV_MAKETYPE(depth, 1), image.plane0,
                       static_cast<size_t>(image.stride0));
    const cv::Mat chroma(32, 32, CV_MAKETYPE(depth, 2), image.plane1,
                         static_cast<size_t>(image.stride1));
    // The landmark at (40, 40) falls on (20, 20) in the half-size chroma view; both windows
    // surround their dot.
    EXPECT_GT(cv::norm(luma(cv::Rect(38, 38, 5, 5)), cv::NORM_INF), 0);
    EXPECT_GT(cv::norm(chroma(cv::Rect(18, 18, 4, 4)), cv::NORM_INF), 0);
    // The box (4, 6) - (23, 21) on the luma, (2, 3) - (11, 10) on the chroma.
    const double lumaEdge = cv::norm(luma(cv::Rect(4, 10, 1, 4)), cv::NORM_INF);
    // Like the luma strip, this lies on the left edge between the corners and far from the
    // landmark, so nothing but the box can colour it.
    const double chromaEdge = cv::norm(chroma(cv::Rect(2, 5, 1, 3)), cv::NORM_INF);
    // The edge of the box is written as 255 even into 16-bit samples; it is not scaled up to their
    // range.
    EXPECT_EQ(lumaEdge, p010 ? 255.0 : 0.0);
    EXPECT_EQ(chromaEdge, p010 ? 255.0 : 0.0);
    EXPECT_EQ(cv::norm(luma(cv::Rect(8, 10, 10, 6)), cv::NORM_INF), 0);  // inside the box
  }
}

TEST(DrawFaceFeaturesTest, GenderIsWrittenOnlyWithScoresAndSaysFeMaleOnATie) {
  Image image(256, 64, Image::kImageFormat_GRAY, 1);
  Fill(image, 0);
  FaceFeatures faces;
  faces.setFaceCount(1);
  // The label starts at the box corner, where -5 is raised to 0 and 3.7 is cut to 3, giving the
  // (0, 3) used for the expected image.
  Lucernova::Rect_<float> box(-5.0f, 3.7f, 20, 20);
  faces.setFaceBox(0, box);
  faces.setDetectionShape(256, 64, 1);
  LVCore::DrawFaceFeatures(image, faces, 1.0f);
  // The frame stays blank because no landmarks were set and a gray frame gets no box, so whatever
  // appears after the next call is the label.
  EXPECT_EQ(cv::countNonZero(GrayView(image)), 0);  // no scores, no label

  faces.setGender(0, 0.5f, 0.5f);
  LVCore::DrawFaceFeatures(image, faces, 1.0f);
  Image expected(256, 64, Image::kImageFormat_GRAY, 1);
  Fill(expected, 0);
  LVCore::DrawTextLines(expected, Point(0, 3), Point(0, 3), {"Gender: FeMale"}, 1.5);
  // Two blank frames would also be equal, so the expected one must contain some text.
  EXPECT_GT(cv::countNonZero(GrayView(expected)), 0);
  EXPECT_EQ(cv::norm(GrayView(image), GrayView(expected), cv::NORM_INF), 0);
}

TEST(DrawFaceFeaturesTest, LipMaskIsAddedToTheLuma) {
  for (const Image::ImageFormat format : {Image::kImageFormat_GRAY, Image::kImageFormat_P010}) {
    SCOPED_TRACE(format);
    Image image(120, 120, format, 1);
    Fill(image, 0);
    FaceFeatures faces;
    faces.setFaceCount(1);
    lvtest::SetMouthLandmarks(faces, 0, 60, 60, 50, 20);
    faces.setDetectionShape(120, 120, 1);
    LVCore::DrawFaceFeatures(image, faces, 1.0f);
    // Inside the upper lip, away from the landmark dots: about 0.9 of the mask.
    const double full = format == Image::kImageFormat_P010 ? 0.9 * 257 * 255 : 0.9 * 255;
    const double value =
        format == Image::kImageFormat_P010
            ? reinterpret_cast<const uint16_t*>(image.plane0 + 56 * image.stride0)[64]
            : image.plane0[56 * image.stride0 + 64];
    // The lower limit is loose, so the exact softness of the mask doesn't matter. The upper one
    // allows 1 for rounding.
    EXPECT_GT(value, 0.5 * full);
    EXPECT_LE(value, full + 1);
    const double corner =
        format == Image::kImageFormat_P010
            ? reinterpret_cast<const uint16_t*>(image.plane0 + 110 * image.stride0)[5]
            : image.plane0[110 * image.stride0 + 5];
    // A point well away from the mouth must stay 0, which shows that the mask is limited to the
    // lips.
    EXPECT_EQ(corner, 0);
  }
}

TEST(DrawFaceFeaturesTest, PackedYuvFramesAreLeftAsTheyAre) {
  for (const Image::ImageFormat format : {Image::kImageFormat_I422, Image::kImageFormat_YUY2}) {
    Image image(32, 32, format, 1);
    // A value other than 0 lets a write of zeros be noticed as well.
    Fill(image, 9);
    const Image before = image.clone();
    FaceFeatures faces = PointFace(10, 10, 1.0f, 32);
    // These formats do have a text view, yet the label must not be drawn either, so the scores are
    // set to give it a reason to appear.
    faces.setGender(0, 1, 0);
    LVCore::DrawFaceFeatures(image, faces, 1.0f);
    EXPECT_EQ(std::memcmp(image.plane0, before.plane0, 32 * image.stride0), 0) << format;
  }
}

// Every byte of every plane, whole rows, in the row ranges Fill sets.
std::vector<unsigned char> PlaneBytes(const Image& image) {
  // Must match the row count in Fill. With the padding included, a mark that runs past the width
  // of a row is noticed as well.
  const int chromaRows = (image.height + 1) / 2;
  const size_t lumaBytes = static_cast<size_t>(image.height) * image.stride0;
  std::vector<unsigned char> bytes(image.plane0, image.plane0 + lumaBytes);
  if (image.plane1 != nullptr)
    bytes.insert(bytes.end(), image.plane1,
                 image.plane1 + static_cast<size_t>(chromaRows) * image.stride1);
  if (image.plane2 != nullptr)
    bytes.insert(bytes.end(), image.plane2,
                 image.plane2 + static_cast<size_t>(chromaRows) * image.stride2);
  return bytes;
}

TEST(DrawFaceFeaturesTest, WildCoordinatesAreSkippedSafely) {
  struct Case {
    // Every landmark of the face: not finite, or so far out that an unclamped conversion
    // to int would overflow.
    float x;
    float y;
    Lucernova::Rect_<float> box;
    // Where the gender label starts (the box corner raised to 0, a coordinate that is not a
    // number counting as 0), or no label in the image.
    bool labelled;
    // In the first row -4e9 is raised to 0 and NAN counts as 0, giving (0, 0); in the third the
    // corner (5, 3) is usable and stays, although the width is infinite.
    Point label;
  };
  const Case cases[] = {
      {NAN, 3e9f, {-4e9f, NAN, 1e30f, 5}, true, Point(0, 0)},
      {INFINITY, -INFINITY, {NAN, 7, 20, 20}, true, Point(0, 7)},
      {-3e9f, 1e30f, {5, 3, INFINITY, 10}, true, Point(5, 3)},
      {5.0f, NAN, {-INFINITY, -INFINITY, 10, 10}, true, Point(0, 0)},
      {-INFINITY, 7.0f, {9, 2, NAN, NAN}, true, Point(9, 2)},
      {NAN, NAN, {-3e9f, 3e9f, 1e30f, 1e30f}, false, Point(0, 0)},  // label far below
  };
  // With an empty table the loops below would check nothing and still pass.
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  constexpr int kWidth = 320;
  constexpr int kHeight = 96;  // room for a label line of scale 1.5 below the origin
  // P010 has to be among the formats, because of these it is the one that would show a box drawn
  // from the wild numbers.
  for (const Image::ImageFormat format :
       {Image::kImageFormat_NV12, Image::kImageFormat_RGBA, Image::kImageFormat_P010}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << format << " at (" << c.x << ", " << c.y << ")");
      Image image(kWidth, kHeight, format, 1);
      Fill(image, 0);
      const std::vector<unsigned char> untouched = PlaneBytes(image);
      FaceFeatures faces = PointFace(c.x, c.y, 1.0f, kWidth);
      Lucernova::Rect_<float> box = c.box;
      faces.setFaceBox(0, box);
      LVCore::DrawFaceFeatures(image, faces, -3.0f);
      EXPECT_EQ(PlaneBytes(image), untouched) << "no landmark, index, lip or box mark";

      // With gender scores the label is all that is drawn.
      faces.setGender(0, 1, 0);
      LVCore::DrawFaceFeatures(image, faces, -3.0f);
      Image expected(kWidth, kHeight, format, 1);
      Fill(expected, 0);
      // Without a label the expected frame stays blank, so the comparison then demands that
      // nothing at all was drawn.
      if (c.labelled) {
        LVCore::DrawTextLines(expected, c.label, c.label, {"Gender: Male"}, 1.5);
        EXPECT_NE(PlaneBytes(expected), untouched) << "the label is in the image";
      }
      EXPECT_EQ(PlaneBytes(image), PlaneBytes(expected));

      // Text whose origin lies far outside, or at a scale that is not a number, draws nothing.
      const std::vector<unsigned char> marked = PlaneBytes(image);
      LVCore::DrawTextLines(image, Point(0, 0), Point(2000000000, 2000000000), {"a", "b"}, 1.0);
      LVCore::DrawTextLines(image, Point(0, 0), Point(0, 0), {"a"}, NAN);
      // Compared with the frame as it was after the label, not with the blank one, since the label
      // is still there.
      EXPECT_EQ(PlaneBytes(image), marked);
    }
  }
}

TEST(DrawFaceFeaturesTest, BufferIsLockedForReadingAndWritingWhileMarked) {
  LVCore::HardwareBufferInfo info = LVCore::createAHardwareBuffer(1, 64, 64);
  ASSERT_NE(info.buffer, nullptr);
  {
    // Filling the buffer is a CPU write in itself. The inner block ends this view first, then the
    // flag is cleared, so that a later true can come only from the drawing.
    Image view = LVCore::adaptAHardwareBuffer(info.buffer, 1, 1, false);
    ASSERT_FALSE(view.empty());
    Fill(view, 0);
  }
  lv_platform::WithHardwareBufferBacking(
      info.buffer, [](lv_platform::HardwareBufferBacking& backing) { backing.cpuWrote = false; });
  // Taken after the setup, because its own locks must not count; the checks below use differences.
  const lv_platform::HardwareBufferLockCounts before =
      lv_platform::GetHardwareBufferLockCounts(info.buffer);

  FaceFeatures faces = PointFace(20, 20, 1.0f, 64);
  EXPECT_EQ(LVCore::DrawFaceFeaturesOnBuffer(info.buffer, 1, 1, faces), 0);

  const lv_platform::HardwareBufferLockCounts after =
      lv_platform::GetHardwareBufferLockCounts(info.buffer);
  // As many unlocks as locks means that the call leaves no lock behind. The next check rules out
  // that both numbers are 0.
  EXPECT_EQ(after.locks - before.locks, after.unlocks - before.unlocks);
  EXPECT_GT(after.locks, before.locks);
  bool cpuWrote = false;
  lv_platform::WithHardwareBufferBacking(
      info.buffer,
      [&](lv_platform::HardwareBufferBacking& backing) { cpuWrote = backing.cpuWrote; });
  EXPECT_TRUE(cpuWrote);  // the drawing reaches the GPU side
  {
    const Image view = LVCore::adaptAHardwareBuffer(info.buffer, 1, 1, true);
    ASSERT_FALSE(view.empty());
    EXPECT_GT(view.plane0[20 * view.stride0 + 20], 0);
  }
  // A null buffer also returns 0, so the return value alone doesn't tell whether something was
  // drawn.
  EXPECT_EQ(LVCore::DrawFaceFeaturesOnBuffer(nullptr, 1, 1, faces), 0);
  // Both views have gone out of scope by now, so none of them refers to the buffer when it is
  // released.
  AHardwareBuffer_release(info.buffer);
}

}  // namespace
