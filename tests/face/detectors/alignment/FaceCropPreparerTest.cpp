/*
 * Drives the crop preparer with small generated networks and solid-colour frames, and checks the
 * aligned crop and the affine stored on a face. The expected values come from local helpers: one
 * rebuilds the reference shape, one moves it into the frame by a known similarity, and one inverts
 * the box transform. Because the stored affine maps crop coordinates to frame coordinates, a test
 * can tell which path produced a crop and can locate a crop pixel in the frame. Cropping needs a
 * successful init that read the model's input size, and the last test covers what happens without
 * one.
 */
#include "face/detectors/alignment/FaceCropPreparer.h"

#include <gtest/gtest.h>
#include <lv_platform/MnnStandInTest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/LandmarkSelection.h"
#include "face/geometry/BoxTransforms.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/net/OnnxModels.h"
#include "face/thread/ThreadPool.h"
#include "face/detectors/alignment/AlignmentTestSupport.h"
#include "support/LogCapture.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Side of the square input for most of the generated models. Reference and BoxCropInverse are
// computed for this side, so expectations built with them hold for a preparer whose model was made
// with SideModel(kSide), not for the 48-pixel one.
constexpr int kSide = 64;

// An alignment network of the given input side: its outputs are fixed values.
std::string SideModel(int side) {
  // 284 values are x and y for 142 points, and the visibility output has one value per point. The
  // outputs are constant, so the models differ in nothing but their input side.
  return lvtest::AlignModel(side, {{LVAI::kAlignLandmarks, 284, std::vector<float>(284, 0.5f), {}},
                                   {LVAI::kAlignScores, 2, std::vector<float>(2, 0.5f), {}},
                                   {LVAI::kAlignVisibility, 142, std::vector<float>(142, 0.5f), {}}});
}

LVAI::PointMatrix Reference(int32_t id) {
  // Ids 36 and 37 place the mean face with a larger margin than the other ids, so the same 142
  // points give a different reference shape. A test must pass the id its preparer selected.
  const float m = (id == 36 || id == 37) ? 0.61111116f : 0.21428573f;
  return LVAI::PointsToCrop(LVAI::MeanFace142(), kSide, kSide, m, m, m, m);
}

// A similarity of the reference shape in a 640 x 480 frame.
LVAI::PointMatrix FaceLandmarks(float scale = 2.5f, float angle = 0.2f, float tx = 260.0f,
                                float ty = 150.0f) {
  // The result is an exact similarity of Reference(34), so a fit from that reference onto these
  // points can be almost free of error. This is what allows the tight 1e-3 bound in the transform
  // test.
  const LVAI::PointMatrix r = Reference(34);
  LVAI::PointMatrix out(r.rows(), 2);
  // Scale is folded into the cosine and sine. With the defaults c is about 2.450 and s about
  // 0.497, so crop point (32, 32) lands near (322.5, 244.3), inside the frame.
  const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
  for (Eigen::Index k = 0; k < r.rows(); ++k) {
    out(k, 0) = c * r(k, 0) - s * r(k, 1) + tx;
    out(k, 1) = s * r(k, 0) + c * r(k, 1) + ty;
  }
  return out;
}

using lvtest::BoxFace;

// Every byte of every plane set to `value` (chroma 128 for the YUV formats).
LVAI::Image SolidFrame(int format, uint8_t value, int width = 640, int height = 480) {
  LVAI::Image image(width, height, format, 1);
  // This fill runs before the chroma is written, since the chroma may lie in the same buffer and
  // would otherwise be overwritten with the luma value.
  for (int64_t k = 0; k < image.total(); ++k) image.plane0[k] = value;
  if (format == LVAI::NV12 || format == LVAI::NV21) {
    // Without a separate plane pointer the chroma starts right after the luma rows: a stride of
    // 640 and a height of 480 put it at byte 307200. It has half as many rows, each with width
    // bytes of interleaved pairs, and 128 means no colour.
    uint8_t* chroma = image.plane1 != nullptr ? image.plane1
                                              : image.plane0 + int64_t{image.stride0} * height;
    for (int y = 0; y < height / 2; ++y)
      for (int x = 0; x < width; ++x) chroma[int64_t{y} * image.stride1 + x] = 128;
  }
  return image;
}

// Returns the crop-to-frame direction, the same one as alignedCropAffine, so the two can be
// compared entry by entry. The box is x, y, width, height, and one margin serves the four sides.
LVAI::Affine6f BoxCropInverse(const LVAI::Box4f& box, float roll, float margin) {
  return LVAI::InvertAffine(LVAI::BoxToCropAffine(kSide, kSide, box[0], box[1], box[2], box[3],
                                                  roll, margin, margin, margin, margin));
}

// Greatest distance between U applied to the reference rows and the face's points.
float AlignmentError(const LVAI::Affine6f& u, const LVAI::PointMatrix& reference,
                     const LVAI::PointMatrix& points, Eigen::Index rows) {
  // The maximum rather than the mean is kept, so one badly placed point is enough to fail the
  // bound. The caller must keep rows within both matrices.
  float worst = 0.0f;
  for (Eigen::Index k = 0; k < rows; ++k) {
    const float x = u[0] * reference(k, 0) + u[1] * reference(k, 1) + u[2];
    const float y = u[3] * reference(k, 0) + u[4] * reference(k, 1) + u[5];
    worst = std::max(worst, std::hypot(x - points(k, 0), y - points(k, 1)));
  }
  return worst;
}

// 130 points whose outline rows lie on a circle in outline order; the rest at its centre.
LVAI::PointMatrix CircleFace130(float cx, float cy, float radius) {
  // Rows in the order in which they trace the closed outline: 0 to 32, then 46 down to 42, then 37
  // down to 33. Rows 38 to 41 are not on it. Walking the rows in plain numeric order would make
  // the polygon cross itself.
  static const int kOutline[43] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                   15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                                   30, 31, 32, 46, 45, 44, 43, 42, 37, 36, 35, 34, 33};
  LVAI::PointMatrix p(130, 2);
  // Puts all rows at the centre first; the next loop then moves the 43 outline rows onto the
  // circle, about 8.4 degrees apart.
  for (int r = 0; r < 130; ++r) p.row(r) << cx, cy;
  for (int k = 0; k < 43; ++k) {
    const float a = 2.0f * static_cast<float>(M_PI) * static_cast<float>(k) / 43.0f;
    p.row(kOutline[k]) << cx + radius * std::cos(a), cy + radius * std::sin(a);
  }
  return p;
}

LVAI::OptionsInternal Options() {
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  return options;
}

class FaceCropPreparerTest : public lvtest::StandInTest {};

TEST_F(FaceCropPreparerTest, InitKeepsOnlyTheInputSizeAndTheReferenceShape) {
  const LVAI::OptionsInternal options = Options();
  {
    LVAI::FaceCropPreparer preparer(0);
    // The two models have different sides, so the reported input size shows which one was loaded.
    // Id 0 leaves the choice to the preparer, which is expected to take 35 although 36 is listed
    // first.
    const LVAI::ModelRegistry models = Registry({{36, SideModel(kSide)}, {35, SideModel(48)}});
    ASSERT_EQ(preparer.init(options, models), 0);
    EXPECT_EQ(preparer.modelId(), 35);
    EXPECT_EQ(preparer.inputSize(), 48);
    EXPECT_EQ(preparer.concurrency(), 0u);
    EXPECT_EQ(preparer.workerRecordCount(), 0u);
    // The network was dropped: a second init loads it again and ends the same way.
    ASSERT_EQ(preparer.init(options, models), 0);
    EXPECT_EQ(preparer.inputSize(), 48);
    EXPECT_EQ(preparer.concurrency(), 0u);
  }
  {
    LVAI::FaceCropPreparer preparer(36);
    ASSERT_EQ(preparer.init(options, Registry({{36, SideModel(kSide)}})), 0);
    // The row count is asserted first because isApprox needs matrices of equal size. Its tolerance
    // is relative to the norms of the matrices, not a limit per coordinate.
    ASSERT_EQ(preparer.referenceShape().rows(), 142);
    EXPECT_TRUE(preparer.referenceShape().isApprox(Reference(36), 1e-6f));
  }
  {
    // The capture must exist before init runs, or the messages would be missed.
    lvtest::LogCapture log;
    LVAI::FaceCropPreparer preparer(0);
    EXPECT_EQ(preparer.init(options, Registry({{12, SideModel(kSide)}})), -1);
    EXPECT_TRUE(log.Contains("can't not find model 0"));
    EXPECT_TRUE(log.Contains("null error"));
  }
}

TEST_F(FaceCropPreparerTest, TransformChoiceOfDetectAtAndDetectFace) {
  LVAI::FaceCropPreparer preparer(0);
  LVAI::OptionsInternal options = Options();
  ASSERT_EQ(preparer.init(options, Registry({{34, SideModel(kSide)}})), 0);
  const LVAI::PointMatrix reference = Reference(34);
  const LVAI::PointMatrix points = FaceLandmarks();
  // The box and its roll of 0.3 do not match the landmarks, which are turned by 0.2. The box crop
  // and the aligned crop therefore have clearly different affines, and the stored one reveals the
  // path taken.
  const LVAI::Box4f box = {200, 120, 180, 200};
  const float margin = options.cropMargins[0];

  LVAI::PointMatrix p194(194, 2);
  p194.topRows(142) = points;
  p194.bottomRows(52).setConstant(9000.0f);  // rows past 142 must not matter to detectFace
  const LVAI::PointMatrix p118 = points.topRows(118);
  const LVAI::PointMatrix p17 = LVAI::selectLandmarks(points, LVAI::kLandmarkIndex17);
  const LVAI::PointMatrix ref17 = LVAI::selectLandmarks(reference, LVAI::kLandmarkIndex17);

  struct Case {
    const char* what;
    LVAI::PointMatrix landmarks;
    const LVAI::PointMatrix* alignedOn;  // rows the alignment should bring onto the face
    // The two entry points accept different row counts. 142 and 17 rows align in both, 194 rows
    // only in detectFace, 118 rows only in detectAt, and an empty matrix in neither; the cases
    // that do not align expect the box crop.
    bool detectAtAligns;
    bool detectFaceAligns;
  };
  const std::vector<Case> cases = {
      {"194 points", p194, &reference, false, true},
      {"142 points", points, &reference, true, true},
      {"118 points", p118, &reference, true, false},
      {"17 points", p17, &ref17, true, true},
      {"no points", LVAI::PointMatrix(), &reference, false, false},
  };
  ASSERT_FALSE(cases.empty());
  const LVAI::Image frame = SolidFrame(LVAI::BGR, 200);
  for (const Case& c : cases) {
    for (const bool viaDetectAt : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (viaDetectAt ? " detectAt" : " detectFace"));
      // Features and face are rebuilt for each entry point, so a crop left by detectAt cannot
      // satisfy the checks on detectFace.
      LVAI::FaceFeaturesInternal features;
      LVAI::FaceInternal face = BoxFace(box, 0.3f);
      face.landmarks = c.landmarks;
      features.faces.push_back(face);
      if (viaDetectAt)
        preparer.detectAt(frame, features, 0, options);
      else
        preparer.detectFace(frame, features.faces[0], options);
      const LVAI::FaceInternal& out = features.faces[0];
      ASSERT_FALSE(out.alignedCrop().empty());
      EXPECT_EQ(out.alignedCrop().width, kSide);
      EXPECT_EQ(out.alignedCrop().height, kSide);
      const bool aligns = viaDetectAt ? c.detectAtAligns : c.detectFaceAligns;
      if (aligns) {
        const LVAI::PointMatrix& target = c.landmarks.rows() == 17 ? ref17 : *c.alignedOn;
        // Limits the comparison to rows the reference has. For 194 points it gives 142, which also
        // leaves out the rows set to 9000; for 118 and 17 points it is the full count.
        const Eigen::Index rows = std::min<Eigen::Index>(c.landmarks.rows(), 142);
        EXPECT_LT(AlignmentError(out.alignedCropAffine(), target, c.landmarks, rows), 1e-3f);
      } else {
        const LVAI::Affine6f expected = BoxCropInverse(box, 0.3f, margin);
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(out.alignedCropAffine()[k], expected[k], 1e-4f);
      }
    }
  }
}

TEST_F(FaceCropPreparerTest, CropFormats) {
  LVAI::FaceCropPreparer preparer(0);
  const LVAI::OptionsInternal options = Options();
  ASSERT_EQ(preparer.init(options, Registry({{34, SideModel(kSide)}})), 0);
  struct Case {
    int frameFormat;
    int cropFormat;
    int channels;
  };
  // Packed and gray frames keep their format in the crop, while both YUV formats come out of
  // detectAt as three-channel BGR.
  const std::vector<Case> cases = {{LVAI::RGBA, LVAI::RGBA, 4}, {LVAI::BGRA, LVAI::BGRA, 4},
                                   {LVAI::BGR, LVAI::BGR, 3},   {LVAI::RGB, LVAI::RGB, 3},
                                   {LVAI::GRAY, LVAI::GRAY, 1}, {LVAI::NV21, LVAI::BGR, 3},
                                   {LVAI::NV12, LVAI::BGR, 3}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frameFormat);
    LVAI::FaceFeaturesInternal features;
    features.faces.push_back(BoxFace({200, 150, 200, 200}));
    preparer.detectAt(SolidFrame(c.frameFormat, 180), features, 0, options);
    const LVAI::Image& crop = features.faces[0].alignedCrop();
    ASSERT_FALSE(crop.empty());
    EXPECT_EQ(crop.format, c.cropFormat);
    // Inside the frame the crop holds the frame's value (gray 180 stays 180 in BGR).
    const uint8_t* centre = crop.plane0 + int64_t{kSide / 2} * crop.stride0 + c.channels * kSide / 2;
    for (int ch = 0; ch < c.channels; ++ch) EXPECT_NEAR(centre[ch], 180, 1) << ch;
    // detectFace converts nothing.
    LVAI::FaceInternal face = BoxFace({200, 150, 200, 200});
    preparer.detectFace(SolidFrame(c.frameFormat, 180), face, options);
    // For NV12 and NV21 this differs from detectAt above: the crop stays in the frame's YUV
    // format.
    EXPECT_EQ(face.alignedCrop().format, c.frameFormat);
  }
}

// Two overlapping faces with circular outlines: each crop is black where the other circle
// covers it outside the face's own circle, and keeps the frame's white everywhere else.
TEST_F(FaceCropPreparerTest, OtherFacesOutlinesAreBlanked) {
  LVAI::FaceCropPreparer preparer(0);
  LVAI::OptionsInternal options = Options();
  ASSERT_EQ(preparer.init(options, Registry({{34, SideModel(kSide)}})), 0);
  struct Circle {
    float cx, cy, r;
  };
  // The centres are about 90.6 apart and the radii add up to 160, so the circles overlap while
  // each keeps a part outside the other. Both kinds of pixel therefore occur in each crop.
  const Circle circles[2] = {{250, 240, 80}, {340, 250, 80}};
  for (const int format : {LVAI::BGR, LVAI::RGBA, LVAI::NV21}) {
    SCOPED_TRACE(format);
    LVAI::FaceFeaturesInternal features;
    for (const Circle& c : circles) {
      LVAI::FaceInternal face = BoxFace({c.cx - c.r, c.cy - c.r, 2 * c.r, 2 * c.r});
      face.landmarks = CircleFace130(c.cx, c.cy, c.r);
      features.faces.push_back(face);
    }
    LVAI::ThreadPool pool;
    pool.SetThreadCount(2, "crop");
    options.workerCount = 2;
    // The pool lives for one format, so the pointer has to be set again in each pass before detect
    // uses it.
    options.threadPool = &pool;
    options.faceOverlapThreshold = 2.0f;  // keep both faces
    preparer.detect(SolidFrame(format, 255), features, options);
    ASSERT_EQ(features.faces.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      // Pairing faces[i] with circles[i] relies on detect keeping the faces in their input order.
      const LVAI::FaceInternal& face = features.faces[static_cast<std::size_t>(i)];
      const LVAI::Image& crop = face.alignedCrop();
      ASSERT_FALSE(crop.empty());
      const int channels = format == LVAI::RGBA ? 4 : 3;
      // Crop pixel q samples the frame at U(q + 0.5) - 0.5.
      const LVAI::Affine6f& u = face.alignedCropAffine();
      const Circle& own = circles[i];
      const Circle& other = circles[1 - i];
      // The first column of the affine is the frame step for one crop pixel to the right. A column
      // of (3, 4) has length 5 and gives a pad of 10. Pixels this close to a deciding edge are
      // skipped, since interpolation and polygon rasterising blur them.
      const float pad = 2.0f * std::hypot(u[0], u[3]);  // two crop pixels in frame units
      int blank = 0, kept = 0;
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
          const float fx = u[0] * (x + 0.5f) + u[1] * (y + 0.5f) + u[2] - 0.5f;
          const float fy = u[3] * (x + 0.5f) + u[4] * (y + 0.5f) + u[5] - 0.5f;
          const float dOwn = std::hypot(fx - own.cx, fy - own.cy);
          const float dOther = std::hypot(fx - other.cx, fy - other.cy);
          const uint8_t* px = crop.plane0 + int64_t{y} * crop.stride0 + channels * x;
          // The face's own outline wins over the other one. For face 0 and a pad of 10, frame
          // point (350, 250) is 10 from the other centre and about 100.5 from its own, so it must
          // be black. Point (300, 245) lies in both circles, about 50 from its own centre, and
          // must stay white. Alpha is blanked too in RGBA.
          if (dOther < other.r - pad && dOwn > own.r + pad) {
            ++blank;
            for (int ch = 0; ch < channels; ++ch) ASSERT_EQ(px[ch], 0) << x << "," << y;
          } else if (dOther > other.r + pad || dOwn < own.r - pad) {
            ++kept;
            for (int ch = 0; ch < channels; ++ch) ASSERT_GE(px[ch], 250) << x << "," << y;
          }
        }
      // Minimum counts out of 4096 crop pixels, so the loop cannot pass merely because no pixel
      // met either condition.
      EXPECT_GT(blank, 20);
      EXPECT_GT(kept, 1000);
    }
  }
}

TEST_F(FaceCropPreparerTest, FacesStayUnchangedWithoutAUsableCrop) {
  const LVAI::OptionsInternal options = Options();
  const LVAI::Image frame = SolidFrame(LVAI::BGR, 100);
  LVAI::FaceCropPreparer ready(0);
  ASSERT_EQ(ready.init(options, Registry({{34, SideModel(kSide)}})), 0);
  // A model whose bytes cannot be read leaves the input size at -1.
  std::string cut = SideModel(kSide);
  cut.resize(cut.size() / 3);
  LVAI::FaceCropPreparer unread(0);
  {
    lvtest::LogCapture log;
    // Unlike a missing model, which makes init return -1, unreadable bytes still give 0. The
    // return value alone does not show that the preparer can crop; the input size does.
    EXPECT_EQ(unread.init(options, Registry({{34, cut}})), 0);
    EXPECT_EQ(unread.inputSize(), -1);
  }
  LVAI::FaceCropPreparer fresh(0);

  struct Case {
    const char* what;
    LVAI::FaceCropPreparer* preparer;
    LVAI::Image image;
    LVAI::FaceInternal face;
  };
  // Neither box has landmarks to fall back on: one has a NaN left edge, the other a width of 0.
  LVAI::FaceInternal nanBox = BoxFace({kNaN, 10, 100, 100});
  LVAI::FaceInternal emptyBox = BoxFace({10, 10, 0, 100});
  const std::vector<Case> cases = {
      {"input size -1 after a failed init", &unread, frame, BoxFace({200, 150, 200, 200})},
      {"not initialised", &fresh, frame, BoxFace({200, 150, 200, 200})},
      {"empty frame", &ready, LVAI::Image(), BoxFace({200, 150, 200, 200})},
      {"NaN box without points", &ready, frame, nanBox},
      {"empty box without points", &ready, frame, emptyBox},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::FaceFeaturesInternal features;
    features.faces.push_back(c.face);
    features.faces.push_back(c.face);
    c.preparer->detect(c.image, features, options);
    // A preparer that cannot crop at all does not even merge the faces.
    if (c.preparer != &ready || c.image.empty()) {
      ASSERT_EQ(features.faces.size(), 2u);
    }
    c.preparer->detectAt(c.image, features, 5, options);  // past the list: nothing
    c.preparer->detectFace(c.image, features.faces[1], options);
    // One check after the three calls covers detect, detectAt and detectFace together, because a
    // crop stored by an earlier call would still be there.
    for (const LVAI::FaceInternal& f : features.faces) EXPECT_TRUE(f.alignedCrop().empty());
  }

  // NaN landmarks fall back to the box crop.
  LVAI::FaceFeaturesInternal features;
  features.faces.push_back(BoxFace({200, 150, 200, 200}));
  // 142 rows would normally select alignment in detectAt, so this shows that the row count is not
  // enough and the values must be usable as well.
  features.faces[0].landmarks = LVAI::PointMatrix::Constant(142, 2, kNaN);
  ready.detectAt(frame, features, 0, options);
  ASSERT_FALSE(features.faces[0].alignedCrop().empty());
  // The face was built without a roll argument, and the expected box crop uses roll 0.
  const LVAI::Affine6f expected = BoxCropInverse({200, 150, 200, 200}, 0.0f, options.cropMargins[0]);
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(features.faces[0].alignedCropAffine()[k], expected[k], 1e-4f);
}

}  // namespace
