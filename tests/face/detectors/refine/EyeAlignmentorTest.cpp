/*
 * Checks an eye refiner that cuts a square crop around each eye of a face, runs network model 66
 * on it and writes the 17 returned points back onto that eye's landmark rows. The networks are
 * tiny linear models whose answers follow from biases and channel means, so the expected landmarks
 * can be computed by hand. The fixture first inits a refiner to read its templates, then builds
 * faces whose eyes are known placements of those templates. Each test inits a refiner of its own,
 * runs it over a patterned or solid frame, and compares landmarks, logs or the worker's input
 * tensor.
 */
#include "face/detectors/refine/EyeAlignmentor.h"

#include <gtest/gtest.h>
#include <lv_platform/MnnStandInTest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/LandmarkSelection.h"
#include "face/detectors/refine/RefineTestSupport.h"
#include "face/image/ImageOps.h"
#include "face/thread/ThreadPool.h"
#include "support/LogCapture.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Side of the crop that the models built here ask for. It differs from the refiner's 48 before
// init, so a refiner that kept its old size would fail the set-up test.
constexpr int kSide = 24;

using lvtest::Placement;

const Placement kFacePlacement{260.0f, 0.12f, 150.0f, 60.0f};
// The two eyes differ in all four placement values, so points written to the wrong eye, or mapped
// back with the other eye's transform, land visibly off.
const Placement kEyePlacement[2] = {{1.3f, 0.1f, 205.0f, 85.0f}, {1.2f, 0.14f, 300.0f, 95.0f}};

// Entry k of the table is the landmark row, in the 142-row numbering, that takes network point k.
// A side other than 1 gives the first eye's table.
const std::array<int32_t, 17>& EyeRows(int side) {
  return side == 1 ? LVAI::kEyeRows1 : LVAI::kEyeRows0;
}

LVAI::OptionsInternal Options() {
  LVAI::OptionsInternal options;
  // Low precision is off by default so that the tests share a single-float baseline; the crop
  // sample test turns it on for its half-float run.
  options.lowPrecision = false;
  return options;
}

// An eye's 17 points in the crop, in the order of its row table: the anchors at the
// template, the ring points the template leaves out on a circle about the ring's centre.
LVAI::PointMatrix EyeCropPoints(const LVAI::PointMatrix& eyeTemplate) {
  LVAI::PointMatrix q(17, 2);
  for (int k = 0; k < 10; ++k) q.row(k) = eyeTemplate.row(k);
  // The 11 anchors and the 17 points agree in order for entries 0 to 9 only: the last anchor,
  // template row 10, is point 13. Copying it to row 10 would spoil the similarity between template
  // and face.
  q.row(13) = eyeTemplate.row(10);
  const int ring[6] = {10, 11, 12, 14, 15, 16};
  for (int i = 0; i < 6; ++i) {
    // Six steps of 0.9 radians run from 0.3 to 4.8, less than a full turn, so the ring points are
    // all distinct. The centre is template row 8 and the radius 3 crop pixels.
    const float a = 0.9f * static_cast<float>(i) + 0.3f;
    q(ring[i], 0) = eyeTemplate(8, 0) + 3.0f * std::cos(a);
    q(ring[i], 1) = eyeTemplate(8, 1) + 3.0f * std::sin(a);
  }
  return q;
}

// The crop's mirror image, as the second eye is cut out.
LVAI::PointMatrix Mirrored(const LVAI::PointMatrix& q) {
  LVAI::PointMatrix m = q;
  // With a side of 24, x = 10 becomes 14 and y stays. Applying the function twice gives the points
  // back, which lets the tests go from an eye to the network's view of it and back.
  m.col(0) = (static_cast<float>(kSide) - q.col(0).array()).matrix();
  return m;
}

// A 142-row face whose eyes are the crops' eyes placed by kEyePlacement.
LVAI::PointMatrix EyeFace142(const LVAI::PointMatrix crop[2]) {
  // The mean face supplies the rows outside the eyes, then the 34 eye rows are overwritten. The
  // anchors are thereby an exact similarity image of the template, so the refiner's fit must
  // recover kEyePlacement, and expected results can be computed with that placement directly.
  LVAI::PointMatrix face = lvtest::PlacedMeanFace(kFacePlacement);
  for (int s = 0; s < 2; ++s) {
    const LVAI::PointMatrix placed = kEyePlacement[s].Apply(crop[s]);
    for (int k = 0; k < 17; ++k) face.row(EyeRows(s)[static_cast<std::size_t>(k)]) = placed.row(k);
  }
  return face;
}

LVAI::FaceInternal FaceWith(const LVAI::PointMatrix& landmarks) {
  LVAI::FaceInternal face;
  face.landmarks = landmarks;
  face.processFlags() = 1;
  return face;
}

// Fixed points (crop pixels over the side), or with `probe` points that follow the crop's
// channel means: point 0 is (blue, green) and point 1 (red, 0) in crop pixels.
std::string EyeModel(const LVAI::PointMatrix& crop, bool probe = false, int count = 34) {
  // Outputs are x, y pairs in units of the crop side, hence the division by kSide below. The value
  // count has to be twice the rows of `crop`: 34 for 17 points, or 10 for the 5 points of the
  // short-output case.
  lvtest::AlignOutput o{LVAI::kEyeLandmarks, count, {}, {}};
  for (Eigen::Index r = 0; r < crop.rows(); ++r) {
    o.bias.push_back(crop(r, 0) / kSide);
    o.bias.push_back(crop(r, 1) / kSide);
  }
  if (probe) {
    // The weights hold three channel factors per output, so indices 0, 4 and 8 tie output 0 to
    // blue, 1 to green and 2 to red, while output 3 stays 0. A blue mean of 6 gives 6 / 24 = 0.25,
    // which is 6 crop pixels again.
    o.bias[0] = o.bias[1] = o.bias[2] = o.bias[3] = 0.0f;
    o.weights.assign(static_cast<std::size_t>(count) * 3, 0.0f);
    o.weights[0] = o.weights[4] = o.weights[8] = 1.0f / kSide;
    // The remaining outputs lean slightly on one channel each, so all later points also change
    // with the crop. Output 5, for example, gets weight 0.002 x 2 = 0.004 at index 17, which is
    // channel 2.
    for (int k = 4; k < count; ++k)
      o.weights[static_cast<std::size_t>(3 * k + k % 3)] = 0.002f * static_cast<float>(1 + k % 4);
  }
  return lvtest::AlignModel(kSide, {o});
}

// Holds both eyes' crop points, taken from a live refiner rather than from constants, so the faces
// built from them fit whatever templates init computes.
class EyeAlignmentorTest : public lvtest::StandInTest {
 protected:
  // Templates of the refiner built on any model of side kSide.
  void SetUp() override {
    lvtest::StandInTest::SetUp();
    LVAI::EyeAlignmentor eyes;
    // The zero points do not matter, because no face is refined here: the templates need just the
    // crop side and the mean face. A fatal failure in SetUp keeps the test body from running, so
    // no test works with empty crop points.
    ASSERT_EQ(eyes.init(Options(), Registry({{66, EyeModel(LVAI::PointMatrix::Zero(17, 2))}})), 0);
    for (int s = 0; s < 2; ++s) m_crop[s] = EyeCropPoints(eyes.eyeTemplate(s));
  }
  LVAI::PointMatrix Face142() const { return EyeFace142(m_crop); }

  // Index 0 is the first eye and 1 the second, both unmirrored. Where a test needs what the
  // network sees of the second eye, it applies Mirrored itself.
  LVAI::PointMatrix m_crop[2];
};

// ---- Set-up ----

TEST_F(EyeAlignmentorTest, TemplatesSitInTheCropWithTheNetworksMargin) {
  const LVAI::ModelRegistry registry = Registry({{66, EyeModel(m_crop[0])}});
  LVAI::OptionsInternal options = Options();
  options.workerCount = 2;
  LVAI::EyeAlignmentor eyes;
  // Before init the size is a built-in 48; init replaces it with the side of the loaded model.
  EXPECT_EQ(eyes.inputSize(), 48);
  ASSERT_EQ(eyes.init(options, registry), 0);
  EXPECT_EQ(eyes.inputSize(), kSide);
  EXPECT_EQ(eyes.concurrency(), 2u);
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    const LVAI::PointMatrix& t = eyes.eyeTemplate(s);
    ASSERT_EQ(t.rows(), 11);
    // The anchors' box, grown by the margin on each side, fills the crop on its longer side.
    const float w = t.col(0).maxCoeff() - t.col(0).minCoeff();
    const float h = t.col(1).maxCoeff() - t.col(1).minCoeff();
    const float m = 0.15499896f;
    // The margin is added on both sides, so the longer side of the box grows by 1 + 2 x 0.155,
    // about 1.31. It is therefore about 24 / 1.31 = 18.32 pixels long, and the next two checks put
    // its centre at 12, 12.
    EXPECT_NEAR(std::max(w * (1 + 2 * m), h * (1 + 2 * m)), static_cast<float>(kSide), 1e-3f);
    EXPECT_NEAR(0.5f * (t.col(0).maxCoeff() + t.col(0).minCoeff()), kSide / 2.0f, 1e-3f);
    EXPECT_NEAR(0.5f * (t.col(1).maxCoeff() + t.col(1).minCoeff()), kSide / 2.0f, 1e-3f);
    // The template is the mean face's eye, scaled and moved.
    const std::array<int32_t, 11>& rows = s == 1 ? LVAI::kEyeAnchorRows1 : LVAI::kEyeAnchorRows0;
    const LVAI::PointMatrix mean = LVAI::selectLandmarks(LVAI::MeanFace142(), rows);
    // The scale comes from the widths alone and is then applied to x and y, so the loop below also
    // proves that the aspect ratio is kept. Differences to row 0 take the shift out of the
    // comparison.
    const float scale = w / (mean.col(0).maxCoeff() - mean.col(0).minCoeff());
    for (int k = 1; k < 11; ++k) {
      EXPECT_NEAR(t(k, 0) - t(0, 0), scale * (mean(k, 0) - mean(0, 0)), 1e-3f) << k;
      EXPECT_NEAR(t(k, 1) - t(0, 1), scale * (mean(k, 1) - mean(0, 1)), 1e-3f) << k;
    }
    for (std::size_t w = 0; w < 2; ++w) {
      // Workers point at the refiner's own templates instead of holding copies, so these must stay
      // in place for as long as the workers are used.
      EXPECT_EQ(eyes.worker(w)->eyeTemplate0, &eyes.eyeTemplate(0));
      EXPECT_EQ(eyes.worker(w)->eyeTemplate1, &eyes.eyeTemplate(1));
    }
  }
  // The margin is 0.15499896, not 0.155: the side the box fills differs in the fifth digit.
  const LVAI::PointMatrix at155 =
      LVAI::PointsToCrop(LVAI::selectLandmarks(LVAI::MeanFace142(), LVAI::kEyeAnchorRows0), kSide,
                         kSide, 0.155f, 0.155f, 0.155f, 0.155f);
  // The two margins change the box's longer side by only about 0.00003 pixels, far below the 1e-3
  // tolerance used above, so an exact comparison is needed to tell them apart.
  EXPECT_NE(at155(0, 0), eyes.eyeTemplate(0)(0, 0));
}

TEST_F(EyeAlignmentorTest, MissingOrUnreadableNetworksLeaveFacesAlone) {
  const std::string good = EyeModel(m_crop[0]);
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, std::string>> registry;
    int expectedInit;
    const char* line;
  };
  // A missing model makes init fail with -1, while a model that is found but cannot be read logs
  // an error and still gives 0. Callers therefore cannot take a return of 0 as proof that a worker
  // exists; the concurrency of 0 shows it in both situations.
  const Case cases[] = {
      {"no model 66", {{65, good}}, -1, "can't not find model 66"},
      {"a model cut in half", {{66, good.substr(0, good.size() / 2)}}, 0, "error"},
      {"a model of 64 bytes", {{66, good.substr(0, 64)}}, 0, "error"},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::EyeAlignmentor eyes;
    lvtest::LogCapture log;
    ASSERT_EQ(eyes.init(Options(), Registry(c.registry)), c.expectedInit);
    EXPECT_TRUE(log.Contains(c.line));
    if (c.expectedInit < 0) {
      EXPECT_TRUE(log.Contains("null error"));
    }
    EXPECT_EQ(eyes.concurrency(), 0u);
    LVAI::FaceFeaturesInternal list;
    list.faces.push_back(FaceWith(Face142()));
    const LVAI::Image frame = lvtest::PatternFrame(LVAI::BGR, 1);
    // The three entry points are called in turn on the same face, so a single comparison at the
    // end covers them all. Worker index 0 does not exist here and has to be turned down.
    eyes.detect(frame, list, Options());
    eyes.detectFace(frame, list.faces[0], Options());
    eyes.refineEye(frame, list.faces[0], Options(), 0, 0);
    EXPECT_TRUE(lvtest::SameBits(list.faces[0].landmarks, Face142()));
  }
}

// ---- Points ----

TEST_F(EyeAlignmentorTest, EchoedEyesComeBackOnTheEyeRowsOfEveryLayout) {
  struct Case {
    const char* what;
    int rows;
    int echoed;     // the side whose crop points the network returns
    float dx, dy;   // their shift in crop pixels
  };
  const Case cases[] = {
      {"142 rows, the first eye's points", 142, 0, 0.0f, 0.0f},
      {"142 rows, the second eye's mirrored points", 142, 1, 0.0f, 0.0f},
      {"142 rows, shifted", 142, 0, 1.25f, -0.75f},
      {"194 rows, the second eye's", 194, 1, 0.0f, 0.0f},
      {"130 rows, the first eye's", 130, 0, 0.0f, 0.0f},
      {"130 rows, the second eye's", 130, 1, 0.0f, 0.0f},
      {"130 rows, shifted", 130, 1, -1.0f, 0.5f},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The network sees the second eye mirrored, so it echoes that eye's mirror image.
    LVAI::PointMatrix echo = c.echoed == 1 ? Mirrored(m_crop[1]) : m_crop[0];
    // The shift is added after mirroring, so it is in the network's view. Mirroring back flips its
    // x part: -1 in the crop moves the second eye by +1 before placement, while the first eye
    // moves by -1.
    echo.col(0).array() += c.dx;
    echo.col(1).array() += c.dy;
    LVAI::EyeAlignmentor eyes;
    ASSERT_EQ(eyes.init(Options(), Registry({{66, EyeModel(echo)}})), 0);
    LVAI::PointMatrix landmarks = Face142();
    if (c.rows == 194) {
      landmarks.conservativeResize(194, 2);
      // conservativeResize keeps the first 142 rows and leaves the new ones unset. They get known
      // values, such as (300, 225) for row 150, so that a stray write shows up below.
      for (int r = 142; r < 194; ++r) landmarks.row(r) << 2.0f * r, 1.5f * r;
    }
    if (c.rows == 130) landmarks = lvtest::To130(landmarks);
    LVAI::FaceInternal face = FaceWith(landmarks);
    eyes.detectFace(lvtest::PatternFrame(LVAI::BGR, 7), face, Options());
    ASSERT_EQ(face.landmarks.rows(), c.rows);

    std::vector<bool> eyeRow(static_cast<std::size_t>(c.rows), false);
    for (int s = 0; s < 2; ++s) {
      // The first eye takes the echo as it is, the second its mirror image.
      const LVAI::PointMatrix expected = kEyePlacement[s].Apply(s == 1 ? Mirrored(echo) : echo);
      for (int k = 0; k < 17; ++k) {
        const int32_t r142 = EyeRows(s)[static_cast<std::size_t>(k)];
        const int32_t row = c.rows == 130 ? lvtest::Row130(r142) : r142;
        // The row is used as an index right after this, so a landmark that has no place in the
        // 130-row layout must stop the test here.
        ASSERT_GE(row, 0);
        eyeRow[static_cast<std::size_t>(row)] = true;
        EXPECT_NEAR(face.landmarks(row, 0), expected(k, 0), 0.1f) << s << " " << k;
        EXPECT_NEAR(face.landmarks(row, 1), expected(k, 1), 0.1f) << s << " " << k;
      }
    }
    // Every other row, the eye centres 26 and 44 among them, stays as it was.
    int others = 0;
    for (int r = 0; r < c.rows; ++r) {
      if (eyeRow[static_cast<std::size_t>(r)]) continue;
      ++others;
      EXPECT_EQ(face.landmarks(r, 0), landmarks(r, 0)) << r;
      EXPECT_EQ(face.landmarks(r, 1), landmarks(r, 1)) << r;
    }
    // This count holds only if the two tables name 34 different rows. For 130 rows it leaves 96
    // that must be equal to the input exactly, not just within a tolerance.
    EXPECT_EQ(others, c.rows - 34);
    const int32_t centre0 = c.rows == 130 ? lvtest::Row130(26) : 26;
    const int32_t centre1 = c.rows == 130 ? lvtest::Row130(44) : 44;
    EXPECT_FALSE(eyeRow[static_cast<std::size_t>(centre0)]);
    EXPECT_FALSE(eyeRow[static_cast<std::size_t>(centre1)]);
  }
}

TEST_F(EyeAlignmentorTest, SecondEyeRunsBeforeTheFirstOnTheSameWorker) {
  // Points that follow the crop: the worker's last crop is the first eye's.
  const LVAI::ModelRegistry registry = Registry({{66, EyeModel(m_crop[0], true)}});
  const LVAI::Image frame = lvtest::PatternFrame(LVAI::BGR, 9);
  LVAI::EyeAlignmentor eyes;
  ASSERT_EQ(eyes.init(Options(), registry), 0);
  LVAI::FaceInternal both = FaceWith(Face142());
  eyes.detectFace(frame, both, Options());
  // `last` refers to the worker's live tensor and changes with each later run, whereas afterBoth
  // is a copy that keeps the state after detectFace.
  const LVAI::Tensor& last = eyes.worker(0)->inputTensor;
  const std::vector<float> afterBoth(last.data, last.data + last.count);
  // Each side alone gives the rows that both sides give, in either order.
  for (const int first : {0, 1}) {
    LVAI::FaceInternal face = FaceWith(Face142());
    eyes.refineEye(frame, face, Options(), first, 0);
    eyes.refineEye(frame, face, Options(), 1 - first, 0);
    // The order cannot matter for the landmarks, since each eye is fitted to its own rows and
    // writes just those. It can only be seen in the tensor, which holds the crop that ran last.
    EXPECT_TRUE(lvtest::SameBits(face.landmarks, both.landmarks));
    if (first == 1) {
      EXPECT_EQ(std::vector<float>(last.data, last.data + last.count), afterBoth);
    } else {
      // Here the second eye ran last, so the tensor must differ. Without this check, two equal
      // crops would make the comparison in the other branch meaningless.
      EXPECT_NE(std::vector<float>(last.data, last.data + last.count), afterBoth);
    }
  }
}

TEST_F(EyeAlignmentorTest, CropSamplesReachTheNetworkAsTheyAre) {
  const LVAI::ModelRegistry registry = Registry({{66, EyeModel(m_crop[0], true)}});
  // On a solid frame the channel means equal the colour wherever the crop lies. The values stay
  // below 24, so the probe points fall inside the crop.
  const LVAI::Image bgr = lvtest::SolidBgr(6, 11, 17, 480, 400);
  LVAI::Image nv21;
  // Converting to NV21 and back can change the colour by rounding, so the expected samples for the
  // NV21 runs are read from the converted frame and not from 6, 11, 17.
  ASSERT_EQ(LVAI::cvtColor(bgr, nv21, LVAI::NV21), 0);
  LVAI::Image back;
  ASSERT_EQ(LVAI::cvtColor(nv21, back, LVAI::BGR), 0);
  const uint8_t* p = back.plane0 + 200 * back.stride0 + 3 * 200;
  struct Run {
    const char* what;
    const LVAI::Image* frame;
    bool half;
    float b, g, r;
  };
  const Run runs[] = {{"BGR", &bgr, false, 6, 11, 17},
                      {"NV21 on single floats", &nv21, false, float(p[0]), float(p[1]), float(p[2])},
                      {"NV21 on half floats", &nv21, true, float(p[0]), float(p[1]), float(p[2])}};
  for (const Run& run : runs) {
    SCOPED_TRACE(run.what);
    // Both the platform switch and the option have to be set before init, because the worker's
    // input type is already settled when init returns.
    lv_platform::SetMnnHalfPrecisionArithmetic(run.half);
    LVAI::OptionsInternal options = Options();
    options.lowPrecision = run.half;
    LVAI::EyeAlignmentor eyes;
    ASSERT_EQ(eyes.init(options, registry), 0);
    ASSERT_EQ(eyes.worker(0)->halfFloatInput, run.half);
    LVAI::FaceInternal face = FaceWith(Face142());
    eyes.refineEye(*run.frame, face, options, 0, 0);
    // Row 18 is (blue, green) of the crop and row 19 (red, 0), in crop pixels.
    const auto e18 = kEyePlacement[0].Apply(run.b, run.g);
    const auto e19 = kEyePlacement[0].Apply(run.r, 0.0f);
    EXPECT_NEAR(face.landmarks(18, 0), e18.first, 0.1f);
    EXPECT_NEAR(face.landmarks(18, 1), e18.second, 0.1f);
    EXPECT_NEAR(face.landmarks(19, 0), e19.first, 0.1f);
    EXPECT_NEAR(face.landmarks(19, 1), e19.second, 0.1f);
  }
}

// ---- Occlusion and short faces ----

TEST_F(EyeAlignmentorTest, MostlyOccludedEyesAreSkipped) {
  struct Case {
    const char* what;
    int rows;
    int hidden0, hidden1;  // points of each eye's 17 below 0.5
    float hiddenValue;
    bool visibility, skip, always;
    int visibilityCount;  // 0: one per landmark row
    bool refined0, refined1;
  };
  // An eye is skipped when more than half of its points are hidden: 8 of 17 still refines, 9 does
  // not. Exactly 0.5 counts as visible and NaN as hidden. The rule needs both visibility and
  // occlusionSkip on, gives way to eyeRefineAlways, and is dropped when there are too few
  // visibility values for the landmarks.
  const Case cases[] = {
      {"8 of the first eye hidden", 142, 8, 0, 0.3f, true, true, false, 0, true, true},
      {"9 of the first eye hidden", 142, 9, 0, 0.3f, true, true, false, 0, false, true},
      {"9 of the second eye hidden", 142, 0, 9, 0.3f, true, true, false, 0, true, false},
      {"both eyes mostly hidden", 142, 12, 17, 0.3f, true, true, false, 0, false, false},
      {"9 not numbers", 142, 9, 0, kNaN, true, true, false, 0, false, true},
      {"at 0.5 a point is visible", 142, 9, 0, 0.5f, true, true, false, 0, true, true},
      {"129 visibility values", 142, 17, 17, 0.3f, true, true, false, 129, true, true},
      {"the eyes always refined", 142, 17, 17, 0.3f, true, true, true, 0, true, true},
      {"no occlusion skip", 142, 17, 17, 0.3f, true, false, false, 0, true, true},
      {"visibility off", 142, 17, 17, 0.3f, false, true, false, 0, true, true},
      {"130 rows, 9 of the second eye hidden", 130, 0, 9, 0.3f, true, true, false, 0, true, false},
      {"130 rows, 8 of the first eye hidden", 130, 8, 0, 0.3f, true, true, false, 0, true, true},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  LVAI::PointMatrix shifted = m_crop[0];
  // The whole set is moved by one crop pixel so that a refined eye really changes. A plain echo
  // would return the first eye to where it was and look like a skipped one.
  shifted.array() += 1.0f;
  LVAI::EyeAlignmentor eyes;
  // One refiner serves all cases, so the occlusion options must be read from the argument of
  // detectFace and not remembered from init.
  ASSERT_EQ(eyes.init(Options(), Registry({{66, EyeModel(shifted)}})), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::OptionsInternal options = Options();
    options.enableVisibility = c.visibility;
    options.occlusionSkip = c.skip;
    options.eyeRefineAlways = c.always;
    const LVAI::PointMatrix landmarks = c.rows == 130 ? lvtest::To130(Face142()) : Face142();
    LVAI::FaceInternal face = FaceWith(landmarks);
    face.landmarkVisibility() =
        LVAI::FloatVector::Ones(c.visibilityCount == 0 ? c.rows : c.visibilityCount);
    const int hidden[2] = {c.hidden0, c.hidden1};
    for (int s = 0; s < 2; ++s)
      for (int k = 0; k < hidden[s]; ++k) {
        // Points are hidden from the end of the table, so 9 hidden means entries 16 down to 8.
        // Entry 0, which is compared below, is hidden just in the cases with all 17.
        const int32_t r142 = EyeRows(s)[static_cast<std::size_t>(16 - k)];
        face.landmarkVisibility()[c.rows == 130 ? lvtest::Row130(r142) : r142] = c.hiddenValue;
      }
    eyes.detectFace(lvtest::PatternFrame(LVAI::BGR, 3), face, options);
    const bool refined[2] = {c.refined0, c.refined1};
    for (int s = 0; s < 2; ++s) {
      const int32_t r142 = EyeRows(s)[0];
      const int32_t row = c.rows == 130 ? lvtest::Row130(r142) : r142;
      EXPECT_EQ(face.landmarks(row, 0) != landmarks(row, 0), refined[s]) << s;
    }
  }
}

TEST_F(EyeAlignmentorTest, FacesOfTooFewPointsLogOncePerEye) {
  LVAI::EyeAlignmentor eyes;
  ASSERT_EQ(eyes.init(Options(), Registry({{66, EyeModel(m_crop[0])}})), 0);
  struct Case {
    const char* what;
    int rows;
    int pipelines;
  };
  // With 129 rows or none, the pipeline message appears once per eye. 137 rows do not give that
  // message, yet something else must be logged and the face must still stay as it was.
  const Case cases[] = {{"129 points", 129, 2}, {"no points", 0, 2}, {"137 points", 137, 0}};
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LVAI::PointMatrix landmarks = Face142().topRows(c.rows);
    LVAI::FaceInternal face = FaceWith(landmarks);
    lvtest::LogCapture log;
    eyes.detectFace(lvtest::PatternFrame(LVAI::BGR, 3), face, Options());
    const std::vector<std::string> texts = log.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("error pipline")), c.pipelines);
    EXPECT_FALSE(texts.empty());
    EXPECT_TRUE(lvtest::SameBits(face.landmarks, landmarks));
  }
}

// ---- The face loop ----

TEST_F(EyeAlignmentorTest, ListedFacesAloneAreRefinedAndTheOthersUntouched) {
  struct Case {
    const char* what;
    bool limit;
    std::vector<int32_t> list;
    std::vector<bool> refined;
  };
  // The list ends at the first index that names no face: in {1, 5, 0} the 5 stops it, so face 0 is
  // not reached. With the limit on, an empty list means no face; with it off, the list is ignored.
  const Case cases[] = {
      {"{1, 5, 0}", true, {1, 5, 0}, {false, true, false}},
      {"{0, 2}", true, {0, 2}, {true, false, true}},
      {"an empty list", true, {}, {false, false, false}},
      {"no limit", false, {}, {true, true, true}},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  LVAI::PointMatrix shifted = m_crop[0];
  shifted.array() += 1.0f;
  const LVAI::ModelRegistry registry = Registry({{66, EyeModel(shifted)}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::OptionsInternal options = Options();
    options.limitEyeRefineFaces = c.limit;
    options.eyeRefineFaces = c.list;
    options.workerCount = 2;
    LVAI::EyeAlignmentor eyes;
    ASSERT_EQ(eyes.init(options, registry), 0);
    LVAI::FaceFeaturesInternal list;
    for (int k = 0; k < 3; ++k) {
      list.faces.push_back(FaceWith(Face142()));
      // A mask that the refiner has no business with shows whether other fields of the face
      // survive the loop.
      list.faces.back().mouthMask = lvtest::GrayImage(4, 9);
    }
    eyes.detect(lvtest::PatternFrame(LVAI::BGR, 6), list, options);
    for (std::size_t f = 0; f < 3; ++f) {
      EXPECT_EQ(!lvtest::SameBits(list.faces[f].landmarks, Face142()), c.refined[f]) << f;
      EXPECT_TRUE(lvtest::SameImage(list.faces[f].mouthMask, lvtest::GrayImage(4, 9))) << f;
    }
  }
}

TEST_F(EyeAlignmentorTest, PoolRunEqualsTheSequentialRunBitForBit) {
  const LVAI::ModelRegistry registry = Registry({{66, EyeModel(m_crop[0], true)}});
  const LVAI::Image frame = lvtest::PatternFrame(LVAI::BGR, 31);
  LVAI::ThreadPool pool;
  ASSERT_GE(pool.resize(4, "refine"), 2);
  const auto faces = [&] {
    LVAI::FaceFeaturesInternal list;
    for (int k = 0; k < 6; ++k) {
      LVAI::PointMatrix f = Face142();
      // The x shifts run from -80 to 125 in steps of 41 and every second face is 29 lower, so the
      // crops cover different pixels. With the probe model, a tensor shared by mistake between two
      // faces would change the result.
      f.col(0).array() += 41.0f * static_cast<float>(k) - 80.0f;
      f.col(1).array() += 29.0f * static_cast<float>(k % 2);
      list.faces.push_back(FaceWith(f));
    }
    return list;
  };
  for (const int workers : {2, 4}) {
    SCOPED_TRACE(workers);
    LVAI::OptionsInternal options = Options();
    options.workerCount = workers;
    LVAI::EyeAlignmentor serial;
    LVAI::EyeAlignmentor parallel;
    ASSERT_EQ(serial.init(options, registry), 0);
    ASSERT_EQ(parallel.init(options, registry), 0);
    LVAI::FaceFeaturesInternal expected = faces();
    serial.detect(frame, expected, options);
    // Makes sure that refinement moved the points at all; otherwise two runs that do nothing would
    // compare as equal.
    ASSERT_FALSE(lvtest::SameBits(expected.faces[0].landmarks, faces().faces[0].landmarks));
    options.threadPool = &pool;
    // A clash between threads need not appear in a single run, so the pooled run is repeated on
    // fresh faces.
    for (int round = 0; round < 3; ++round) {
      LVAI::FaceFeaturesInternal got = faces();
      parallel.detect(frame, got, options);
      for (std::size_t k = 0; k < got.faces.size(); ++k)
        EXPECT_TRUE(lvtest::SameBits(got.faces[k].landmarks, expected.faces[k].landmarks)) << k;
    }
  }
}

// ---- Bad input ----

TEST_F(EyeAlignmentorTest, BadFacesFramesAndOutputsLogAndChangeNothing) {
  struct Case {
    const char* what;
    std::string model;
    int workerCount;
    bool emptyFrame;
    int nanRow;
    bool collapsed;
  };
  const std::string echo = EyeModel(m_crop[0]);
  // The cases break the path at different stages: no pixels to crop, no similarity to fit, no
  // worker, too few outputs, or outputs that are not numbers. Init returns 0 in all of them, so
  // the refiner has to catch each one while it runs.
  const Case cases[] = {
      {"an empty frame", echo, 1, true, -1, false},
      {"NaN in both eyes' anchors", echo, 1, false, 31, false},
      {"all anchors in one place", echo, 1, false, -1, true},
      {"no worker", echo, 0, false, -1, false},
      {"an output of 10 values", EyeModel(m_crop[0].topRows(5), false, 10), 1, false, -1, false},
      {"points that are not numbers",
       lvtest::AlignModel(kSide, {{LVAI::kEyeLandmarks, 34, std::vector<float>(34, kNaN), {}}}),
       1, false, -1, false},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::OptionsInternal options = Options();
    options.workerCount = c.workerCount;
    LVAI::EyeAlignmentor eyes;
    ASSERT_EQ(eyes.init(options, Registry({{66, c.model}})), 0);
    LVAI::PointMatrix landmarks = Face142();
    if (c.nanRow >= 0) {
      landmarks(c.nanRow, 1) = kNaN;
      // Row 49 is the second eye's counterpart of row 31. One eye gets its NaN in y and the other
      // in x, so both coordinates have to be checked.
      landmarks(c.nanRow + 18, 0) = kNaN;
    }
    if (c.collapsed)
      for (int s = 0; s < 2; ++s)
        for (const int32_t r : s == 1 ? LVAI::kEyeAnchorRows1 : LVAI::kEyeAnchorRows0)
          landmarks.row(r) << 100.0f, 100.0f;
    LVAI::FaceFeaturesInternal list;
    list.faces.push_back(FaceWith(landmarks));
    list.faces.push_back(FaceWith(landmarks));
    const LVAI::Image frame = c.emptyFrame ? LVAI::Image() : lvtest::PatternFrame(LVAI::BGR, 1);
    lvtest::LogCapture log;
    eyes.detect(frame, list, options);
    eyes.detectFace(frame, list.faces[1], options);
    // The comparison goes by bits because the NaN rows would never be equal to themselves as
    // floats.
    for (const LVAI::FaceInternal& f : list.faces)
      EXPECT_TRUE(lvtest::SameBits(f.landmarks, landmarks));
    // With no worker the call may return silently, so a log entry is demanded just for the cases
    // that have one.
    if (c.workerCount > 0) {
      EXPECT_FALSE(log.Texts().empty());
    }
  }
}

}  // namespace
