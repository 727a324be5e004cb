/*
 * Checks the encoder that cuts a 112 x 112 aligned crop without any network and blacks out other
 * faces that reach into it. detectFace knows one face and yields the plain crop, while detect and
 * detectAt get the whole list and can mask neighbours, so the first serves as the reference for
 * the other two. Landmarks are moved onto a gradient frame by a known placement, which makes the
 * expected colour of a crop pixel computable. Results are read from faceCrop in the identity
 * record, and the log tells whether landmarks were refused.
 */
#include "face/detectors/attribute/FrEncoder.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "face/detectors/attribute/AlignedCropTestSupport.h"
#include "face/detectors/attribute/FaceIdentityDetector.h"
#include "face/image/ImageOps.h"
#include "support/LogCapture.h"

namespace {

TEST(FrEncoder, AFreshEncoderHoldsTheCropSizeAndTheFivePointTemplate) {
  LVAI::FrEncoder encoder;
  EXPECT_EQ(encoder.name(), "FrEncoder");
  EXPECT_EQ(encoder.cropSize(), (std::array<int32_t, 2>{112, 112}));
  // Eye centres, nose tip and mouth corners in crop pixels, x before y. They are compared without
  // tolerance, so even a small change to the template fails here.
  const float expected[5][2] = {{38.2946f, 51.6963f},
                                {73.5318f, 51.5014f},
                                {56.0252f, 71.7366f},
                                {41.5493f, 92.3655f},
                                {70.7299f, 92.2041f}};
  const LVAI::PointMatrix& t = encoder.alignTemplate();
  ASSERT_EQ(t.rows(), 5);
  ASSERT_EQ(t.cols(), 2);
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(t(r, 0), expected[r][0]) << r;
    EXPECT_EQ(t(r, 1), expected[r][1]) << r;
  }
  // No model is needed, whatever the registry holds.
  EXPECT_EQ(encoder.init(LVAI::OptionsInternal::defaults(false), LVAI::ModelRegistry()), 0);
  EXPECT_EQ(encoder.cropSize(), (std::array<int32_t, 2>{112, 112}));
}

// 112 x 112 crop to frame: the whole crop lies inside the 256 frame.
const lvtest::Placement kPlace{1.2f, -0.15f, 70.0f, 60.0f};

// Rows that must not count: far from every key point.
LVAI::PointMatrix Clutter(int rows) {
  LVAI::PointMatrix points(rows, 2);
  for (int r = 0; r < rows; ++r) {
    // The row number alone decides the point, so runs repeat exactly, and the values stay between
    // 5 and 244, inside the frame.
    points(r, 0) = static_cast<float>((r * 37) % 240 + 5);
    points(r, 1) = static_cast<float>((r * 53) % 240 + 5);
  }
  return points;
}

// A full set with the eye centres, nose tip and mouth corners in rows 26, 44, 57, 73 and 83.
LVAI::PointMatrix FullFace(int rows) {
  const LVAI::PointMatrix f = kPlace.apply(LVAI::identityAlignTemplate());
  LVAI::PointMatrix points = Clutter(rows);
  // The same five rows serve the 142-point and the 194-point set. A set needs at least 84 rows for
  // the last of them to exist.
  const int keys[5] = {26, 44, 57, 73, 83};
  for (int k = 0; k < 5; ++k) points.row(keys[k]) = f.row(k);
  return points;
}

// A 17-point face in crop pixels: the outline rows 0-3 down the left side and 8-5 back up
// the right, the eye corners about the template's eye centres, rows 14-16 on the template.
LVAI::PointMatrix Crop17() {
  const LVAI::PointMatrix& t = LVAI::identityAlignTemplate();
  LVAI::PointMatrix p(17, 2);
  // Values fill the matrix row by row, x then y. Row 4 is the lowest point, (56, 111), and rows 5
  // to 8 run from the top right downwards, so a walk round the outline has to take them backwards.
  // The corners lie 6 pixels to the left and right of an eye centre, which makes that centre their
  // midpoint.
  p << 12, 30, 14, 62, 22, 90, 40, 106, 56, 111, 100, 30, 98, 62, 90, 90, 72, 106,  //
      t(0, 0) - 6, t(0, 1), t(0, 0) + 6, t(0, 1), t(1, 0) - 6, t(1, 1), t(1, 0) + 6, t(1, 1),
      56, 56, t(2, 0), t(2, 1), t(3, 0), t(3, 1), t(4, 0), t(4, 1);
  return p;
}

LVAI::FaceInternal FaceWith(const LVAI::PointMatrix& landmarks) {
  LVAI::FaceInternal face;
  face.landmarks = landmarks;
  // Each face gets its own record, so two faces in one list cannot overwrite each other's crop.
  face.identity = std::make_shared<LVAI::IdentityRecord>();
  return face;
}

int Channels(const LVAI::Image& image) {
  // Bytes per pixel of a packed format. The default of 3 is right for BGR but not for NV21, so an
  // NV21 crop has to be converted before its pixels are read this way.
  switch (image.format) {
    case LVAI::GRAY: return 1;
    case LVAI::RGBA:
    case LVAI::BGRA: return 4;
    default: return 3;
  }
}

const unsigned char* PixelAt(const LVAI::Image& image, int u, int v) {
  // stride0 is the distance between rows in bytes. The pointer leads into the image's own buffer,
  // and u and v are not checked against its size.
  return image.plane0 + v * image.stride0 + Channels(image) * u;
}

const LVAI::OptionsInternal kOptions = LVAI::OptionsInternal::defaults(false);

TEST(FrEncoderCrop, TheKeyPointsAlignTheFaceOnTheTemplate) {
  const std::vector<std::pair<const char*, LVAI::PointMatrix>> cases = {
      {"17 points", kPlace.apply(Crop17())}, {"142 points", FullFace(142)},
      {"194 points", FullFace(194)}};
  ASSERT_FALSE(cases.empty());
  const LVAI::Image frame = lvtest::GradientBgr();
  // No init call follows: the template and the crop size are there from construction.
  LVAI::FrEncoder encoder;
  for (const auto& c : cases) {
    LVAI::FaceInternal face = FaceWith(c.second);
    lvtest::LogCapture log;
    encoder.detectFace(frame, face, kOptions);
    EXPECT_TRUE(log.Entries().empty()) << c.first;
    const LVAI::Image& crop = face.identity->faceCrop;
    ASSERT_FALSE(crop.empty()) << c.first;
    EXPECT_EQ(crop.width, 112);
    EXPECT_EQ(crop.height, 112);
    EXPECT_EQ(crop.format, LVAI::BGR);
    // The encoder stores a crop but no embedding, so the flag keeps its initial 0.
    EXPECT_EQ(face.identity->embeddingValid, 0);
    for (int v = 0; v < 112; v += 7) {
      for (int u = 0; u < 112; u += 9) {
        double x = 0.0, y = 0.0;
        // Crop pixel (0, 0) comes from frame position (70, 60), so its blue should be about 70 and
        // its green about 60.
        kPlace.apply(u, v, x, y);
        const unsigned char* p = PixelAt(crop, u, v);
        EXPECT_NEAR(p[0], x, 1.5) << c.first << " " << u << " " << v;
        EXPECT_NEAR(p[1], y, 1.5) << c.first << " " << u << " " << v;
        EXPECT_EQ(p[2], 200) << c.first << " " << u << " " << v;
      }
    }
  }
}

TEST(FrEncoderCrop, UnsupportedLandmarksLeaveTheRecordAsItWas) {
  LVAI::PointMatrix nan = FullFace(142);
  // Row 57 holds the nose tip, so the bad value is in a row that the alignment reads.
  nan(57, 1) = std::nanf("");
  struct Case {
    const char* what;
    LVAI::PointMatrix landmarks;
    const char* message;
  };
  // The 130-point layout is refused here although FaceIdentityDetector takes it, while 142 and 194
  // points are the other way round.
  const std::vector<Case> cases = {{"130 points", Clutter(130), "error pipline"},
                                   {"118 points", Clutter(118), "error pipline"},
                                   {"no points", LVAI::PointMatrix(0, 2), "error pipline"},
                                   {"one column", LVAI::PointMatrix::Zero(142, 1), "error pipline"},
                                   {"a key point that is not a number", nan, "error"}};
  ASSERT_FALSE(cases.empty());
  LVAI::FrEncoder encoder;
  // Stands for a crop from an earlier run. Assigning an image shares its pixels, so an unchanged
  // plane0 pointer proves that the record was not given a new crop.
  const LVAI::Image old(8, 8, LVAI::GRAY, 1);
  for (const Case& c : cases) {
    LVAI::FaceFeaturesInternal features;
    features.faces = {FaceWith(c.landmarks)};
    features.faces[0].identity->faceCrop = old;
    lvtest::LogCapture log;
    encoder.detect(lvtest::GradientBgr(), features, kOptions);
    EXPECT_TRUE(log.Contains(c.message)) << c.what;
    EXPECT_EQ(features.faces[0].identity->faceCrop.plane0, old.plane0) << c.what;
  }
  // A face without a record, an empty frame and an empty list.
  LVAI::FaceInternal bare;
  bare.landmarks = FullFace(142);
  // Makes sure that there is no record, whatever a new face starts with.
  bare.identity.reset();
  encoder.detectFace(lvtest::GradientBgr(), bare, kOptions);
  EXPECT_EQ(bare.identity, nullptr);
  LVAI::FaceInternal face = FaceWith(FullFace(142));
  encoder.detectFace(LVAI::Image(), face, kOptions);
  EXPECT_TRUE(face.identity->faceCrop.empty());
  LVAI::FaceFeaturesInternal none;
  encoder.detect(lvtest::GradientBgr(), none, kOptions);
  // Index 3 lies beyond the empty list and has to be ignored, not used for access.
  encoder.detectAt(lvtest::GradientBgr(), none, 3, kOptions);
  EXPECT_TRUE(none.faces.empty());
}

// Two copies of a face side by side, overlapping: in each face's crop the other's outline is
// filled with 0 where it leaves the own outline, and every pixel outside it is the plain crop.
// The reference rasterises the mapped outlines itself, one pixel of slack at their edges.
TEST(FrEncoderCrop, OtherFacesReachingIntoTheCropAreBlackedOut) {
  // Same scale and angle, moved by (62, 8) on the frame. Turned back by the angle and divided by
  // 1.2, that is a shift of about (50, 14) crop pixels, so the outlines overlap only partly and
  // each crop shows a piece of the neighbour outside its own outline.
  const lvtest::Placement second{kPlace.k, kPlace.a, kPlace.tx + 62.0f, kPlace.ty + 8.0f};
  const LVAI::PointMatrix own = Crop17();
  // Down the left side, then up the right, without row 4. With rows 5 to 8 in rising order the
  // polygon would cross itself.
  const int outline[8] = {0, 1, 2, 3, 8, 7, 6, 5};
  struct Case {
    const char* what;
    LVAI::PixelFormat format;
    LVAI::PixelFormat cropFormat;  // after the black-out
  };
  const std::vector<Case> cases = {{"BGR", LVAI::BGR, LVAI::BGR},
                                   {"RGBA", LVAI::RGBA, LVAI::RGBA},
                                   {"gray", LVAI::GRAY, LVAI::GRAY},
                                   {"NV21, taken as BGR", LVAI::NV21, LVAI::BGR}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    LVAI::Image frame = lvtest::GradientBgr();
    if (c.format != LVAI::BGR) {
      LVAI::Image converted;
      ASSERT_EQ(LVAI::cvtColor(frame, converted, c.format), 0) << c.what;
      frame = converted;
    }
    LVAI::FaceFeaturesInternal features;
    features.faces = {FaceWith(kPlace.apply(own)), FaceWith(second.apply(own))};
    LVAI::FrEncoder encoder;
    encoder.detect(frame, features, kOptions);
    for (int i = 0; i < 2; ++i) {
      // The same landmarks in a separate face with a new record: the masked crop stays intact, and
      // since detectFace knows no neighbour, any difference between the two crops comes from the
      // black-out.
      LVAI::FaceInternal plain = FaceWith(features.faces[static_cast<std::size_t>(i)].landmarks);
      encoder.detectFace(frame, plain, kOptions);
      LVAI::Image reference = plain.identity->faceCrop;
      // Bytes can be compared only in one format, so a plain crop in another format than the
      // masked one is converted first.
      if (reference.format != c.cropFormat) {
        LVAI::Image converted;
        ASSERT_EQ(LVAI::cvtColor(reference, converted, c.cropFormat), 0);
        reference = converted;
      }
      const LVAI::Image& crop = features.faces[static_cast<std::size_t>(i)].identity->faceCrop;
      ASSERT_EQ(crop.format, c.cropFormat) << c.what;
      ASSERT_EQ(crop.width, 112);
      // The other face in this face's crop: the crop is the own face's placement undone.
      const lvtest::Placement& from = i == 0 ? second : kPlace;
      const lvtest::Placement& to = i == 0 ? kPlace : second;
      std::vector<cv::Point> other, self;
      for (int r : outline) {
        double x = 0.0, y = 0.0;
        from.apply(own(r, 0), own(r, 1), x, y);
        const double dx = x - to.tx, dy = y - to.ty;
        // Undoes the placement: take off the shift, rotate back, divide by the scale. In the first
        // face's crop, the neighbour's outline row 0, (12, 30), comes out at about (62, 44).
        const double u = (std::cos(to.a) * dx + std::sin(to.a) * dy) / to.k;
        const double v = (-std::sin(to.a) * dx + std::cos(to.a) * dy) / to.k;
        other.emplace_back(static_cast<int>(std::lround(u)), static_cast<int>(std::lround(v)));
        // The own outline was written in crop pixels as whole numbers, so it needs no mapping and
        // the cast loses nothing.
        self.emplace_back(static_cast<int>(own(r, 0)), static_cast<int>(own(r, 1)));
      }
      cv::Mat otherMask = cv::Mat::zeros(112, 112, CV_8U);
      cv::Mat selfMask = cv::Mat::zeros(112, 112, CV_8U);
      cv::fillPoly(otherMask, std::vector<std::vector<cv::Point>>{other}, cv::Scalar(255));
      cv::fillPoly(selfMask, std::vector<std::vector<cv::Point>>{self}, cv::Scalar(255));
      cv::Mat otherGrown, otherShrunk, selfGrown;
      // A 5 x 5 square moves the edge of a mask by two pixels, outwards in dilate and inwards in
      // erode, which absorbs the rounding of the mapped corners.
      const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
      cv::dilate(otherMask, otherGrown, kernel);
      cv::erode(otherMask, otherShrunk, kernel);
      cv::dilate(selfMask, selfGrown, kernel);
      int blacked = 0;
      const int channels = Channels(crop);
      for (int v = 0; v < 112; ++v) {
        for (int u = 0; u < 112; ++u) {
          const unsigned char* p = PixelAt(crop, u, v);
          const unsigned char* q = PixelAt(reference, u, v);
          // Clearly inside the neighbour and clearly outside the own outline: each channel must be
          // 0, alpha included. Pixels beyond the grown neighbour must equal the plain crop. What
          // remains, the edge bands and the area where both outlines overlap, is not judged.
          if (otherShrunk.at<uint8_t>(v, u) && !selfGrown.at<uint8_t>(v, u)) {
            for (int ch = 0; ch < channels; ++ch)
              ASSERT_EQ(p[ch], 0) << c.what << " face " << i << " at " << u << ", " << v;
            ++blacked;
          } else if (!otherGrown.at<uint8_t>(v, u)) {
            for (int ch = 0; ch < channels; ++ch)
              ASSERT_EQ(p[ch], q[ch]) << c.what << " face " << i << " at " << u << ", " << v;
          }
        }
      }
      // Without this count the test would also pass if the neighbour never reached into the crop
      // and no pixel was checked for black.
      EXPECT_GT(blacked, 300) << c.what << " face " << i;
    }
  }
}

TEST(FrEncoderCrop, ALoneFaceKeepsItsWholeCrop) {
  const LVAI::Image frame = lvtest::GradientBgr();
  LVAI::FrEncoder encoder;
  // One set has 17 points and the other 142, so both layouts are shown to stay unmasked when the
  // list holds no second face.
  for (const LVAI::PointMatrix& landmarks : {kPlace.apply(Crop17()), FullFace(142)}) {
    LVAI::FaceFeaturesInternal features;
    features.faces = {FaceWith(landmarks)};
    encoder.detectAt(frame, features, 0, kOptions);
    LVAI::FaceInternal plain = FaceWith(landmarks);
    encoder.detectFace(frame, plain, kOptions);
    const LVAI::Image& crop = features.faces[0].identity->faceCrop;
    const LVAI::Image& reference = plain.identity->faceCrop;
    ASSERT_FALSE(crop.empty());
    ASSERT_EQ(crop.format, reference.format);
    // Rows are compared one at a time, 3 * 112 = 336 bytes each, because the stride may be larger
    // than that and bytes after the last pixel are not image content.
    for (int v = 0; v < 112; ++v)
      ASSERT_EQ(0, std::memcmp(crop.plane0 + v * crop.stride0,
                               reference.plane0 + v * reference.stride0, 3 * 112))
          << landmarks.rows() << " row " << v;
  }
}

}  // namespace
