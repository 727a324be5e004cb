/*
 * Runs the mouth refiner on test networks with a 32-pixel input and two outputs, 34 lip points and
 * a mask. The lips of a test face are the crop's own lip points under a known placement, so 28
 * anchor rows match the template and the network's points must come back through that placement
 * onto the mouth rows, with the mask stored beside its crop-to-frame affine. init settles the
 * workers and whether they can give a mask; the options of a later detect call say what is wanted
 * of them, and some tests let the two differ.
 */
#include "face/detectors/refine/MouthAlignmentor.h"

#include <gtest/gtest.h>
#include <lv_platform/MnnStandInTest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "face/detectors/refine/RefineTestSupport.h"
#include "face/image/ImageOps.h"
#include "face/thread/ThreadPool.h"
#include "support/LogCapture.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Small enough for the 32 * 32 = 1024 mask values to be written out by the tests. The template is
// built for the network's side, so ExpectedTemplate moves with this value.
constexpr int kSide = 32;
// First of the 34 mouth rows, 73 to 106, in the 142- and 194-row layouts. On 130-row faces their
// places are found through Row130.
constexpr int kMouthRow = 73;

using lvtest::Placement;

const Placement kFacePlacement{260.0f, 0.12f, 150.0f, 60.0f};
// The mouth is placed apart from the rest of the face, so a fit that used rows outside the mouth
// would not arrive at this placement. The 32-pixel crop covers 2.5 * 32 = 80 frame pixels.
const Placement kMouthPlacement{2.5f, 0.15f, 190.0f, 210.0f};

// Refinement and mask are both on, so a test that wants one of them alone switches the other off.
LVAI::OptionsInternal Options() {
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  options.enableMouthRefine = true;
  options.enableMouthMask = true;
  return options;
}

// The template of a kSide crop: (unit - 0.5) * 0.8 * side + side / 2.
LVAI::PointMatrix ExpectedTemplate() {
  // Unit x 0 lands at (0 - 0.5) * 25.6 + 16 = 3.2 and unit 1 would land at 28.8, which leaves a
  // tenth of the side free at either edge.
  const float unit[28][2] = {
      {0.0f, 0.48070362f},        {0.0690494f, 0.42973787f},  {0.15597595f, 0.38497168f},
      {0.25495613f, 0.34767228f}, {0.36544934f, 0.3230206f},  {0.49915555f, 0.35104308f},
      {0.6339048f, 0.3225853f},   {0.7460512f, 0.34965762f},  {0.84391785f, 0.38690874f},
      {0.92771465f, 0.43037072f}, {0.9968632f, 0.47988805f},  {0.88182133f, 0.63443977f},
      {0.7182889f, 0.75222903f},  {0.5003791f, 0.79662985f},  {0.28362554f, 0.75648177f},
      {0.11717804f, 0.63862926f}, {0.062669f, 0.48834816f},   {0.19648749f, 0.47059333f},
      {0.3684062f, 0.46409068f},  {0.49962768f, 0.47566283f}, {0.63364375f, 0.46385553f},
      {0.80514854f, 0.47087133f}, {0.9339034f, 0.48818177f},  {0.80947804f, 0.53686374f},
      {0.6630435f, 0.57198113f},  {0.4996598f, 0.59242225f},  {0.34395617f, 0.5735995f},
      {0.1927823f, 0.5385605f}};
  LVAI::PointMatrix t(28, 2);
  for (int k = 0; k < 28; ++k)
    for (int c = 0; c < 2; ++c) t(k, c) = (unit[k][c] - 0.5f) * (0.8f * kSide) + kSide / 2;
  return t;
}

// The 34 mouth points in the crop: the anchors at the template, the six rows between
// them at the midpoints of their neighbours.
LVAI::PointMatrix MouthCropPoints() {
  const LVAI::PointMatrix t = ExpectedTemplate();
  LVAI::PointMatrix lip = LVAI::PointMatrix::Zero(34, 2);
  // The anchor table holds rows of the whole face, so the mouth's first row is taken off to index
  // the 34.
  for (int k = 0; k < 28; ++k) lip.row(LVAI::kMouthAnchorRows[static_cast<std::size_t>(k)] - kMouthRow) = t.row(k);
  // Target row, then the two rows it lies between. The sources are row 0 and the even rows 10 to
  // 20, none of them a target, so the order of the list is free. Row 21 joins row 20 back to row
  // 0.
  const int between[6][3] = {{11, 10, 12}, {13, 12, 14}, {15, 14, 16},
                             {17, 16, 18}, {19, 18, 20}, {21, 0, 20}};
  for (const auto& b : between) lip.row(b[0]) = 0.5f * (lip.row(b[1]) + lip.row(b[2]));
  return lip;
}

// A 142-row face whose mouth is the crop's mouth placed by kMouthPlacement.
LVAI::PointMatrix MouthFace142() {
  LVAI::PointMatrix face = lvtest::PlacedMeanFace(kFacePlacement);
  face.middleRows(kMouthRow, 34) = kMouthPlacement.Apply(MouthCropPoints());
  return face;
}

LVAI::FaceInternal FaceWith(const LVAI::PointMatrix& landmarks) {
  LVAI::FaceInternal face;
  face.landmarks = landmarks;
  face.processFlags() = 1;
  return face;
}

// The mouth network's outputs in units of the side for crop points `lip` (34 x 2).
std::vector<float> PointOutput(const LVAI::PointMatrix& lip) {
  // The refiner decodes a value as value * side - 0.5, and this is the inverse: crop x 3.2 becomes
  // 3.7 / 32 = 0.115625, which decodes to 3.2 again.
  std::vector<float> v;
  for (Eigen::Index r = 0; r < lip.rows(); ++r) {
    v.push_back((lip(r, 0) + 0.5f) / kSide);
    v.push_back((lip(r, 1) + 0.5f) / kSide);
  }
  return v;
}

// Fixed points and a fixed mask, or with `probe` mask values that follow the crop's
// channel means (value k of the first three: channel k; the rest: a blend) and points that
// move with them.
std::string MouthModel(const std::vector<float>& points, const std::vector<float>& mask,
                       bool probe = false, int pointCount = 68, int side = kSide) {
  // The given vectors serve as biases, the part of the output that does not depend on the crop.
  // `pointCount` and the size of `points` are changed together, as the short-output case does with
  // 20 and 20.
  lvtest::AlignOutput p{LVAI::kMouthLandmarks, pointCount, points, {}};
  lvtest::AlignOutput m{LVAI::kMouthMask, side * side, mask, {}};
  if (probe) {
    p.weights.assign(static_cast<std::size_t>(pointCount) * 3, 0.0f);
    // Value k follows channel k % 3 with a weight of 0.02 to 0.1. The means arrive in 0 to 1 and
    // the points are in units of the side, so a coordinate moves by at most 0.1 * 32 = 3.2 crop
    // pixels.
    for (int k = 0; k < pointCount; ++k)
      p.weights[static_cast<std::size_t>(3 * k + k % 3)] = 0.02f * static_cast<float>(1 + k % 5);
    m.weights.assign(static_cast<std::size_t>(side * side) * 3, 0.0f);
    // The full weight on the first three values lets a test read the crop's colour straight from
    // three mask bytes. From k = 3 on a value carries half of the mean of channel k % 3.
    for (int k = 0; k < side * side; ++k)
      m.weights[static_cast<std::size_t>(3 * k + k % 3)] = k < 3 ? 1.0f : 0.5f;
  }
  return lvtest::AlignModel(side, {p, m});
}

LVAI::PointMatrix ShiftedCropPoints(float dx, float dy) {
  LVAI::PointMatrix lip = MouthCropPoints();
  lip.col(0).array() += dx;
  lip.col(1).array() += dy;
  return lip;
}

// The shift is what lets a test see that points were refined, since an unshifted echo lands where
// the mouth already was. The flat mask of 0.5 ends up as byte 127.
std::string EchoModel(float dx = 0.0f, float dy = 0.0f) {
  return MouthModel(PointOutput(ShiftedCropPoints(dx, dy)), std::vector<float>(kSide * kSide, 0.5f));
}

class MouthAlignmentorTest : public lvtest::StandInTest {
 protected:
  // init looks the network up under id 65; a model registered under another id is not found.
  static LVAI::ModelRegistry MouthRegistry(const std::string& model) {
    return Registry({{65, model}});
  }
};

// ---- Point helpers ----

TEST(MouthPointHelpers, GatherScaleAndOffsetPointSets) {
  LVAI::PointMatrix points(142, 2);
  // A row carries its own number in both columns, so a gathered value names the row it came from.
  for (int r = 0; r < 142; ++r) points.row(r) << static_cast<float>(r), 1000.0f + r;
  const LVAI::PointMatrix anchors = LVAI::GatherRows28(points, LVAI::kMouthAnchorRows);
  ASSERT_EQ(anchors.rows(), 28);
  for (int k = 0; k < 28; ++k) {
    EXPECT_EQ(anchors(k, 0), static_cast<float>(LVAI::kMouthAnchorRows[static_cast<std::size_t>(k)]));
    EXPECT_EQ(anchors(k, 1), 1000.0f + LVAI::kMouthAnchorRows[static_cast<std::size_t>(k)]);
  }
  // Rows 0 to 105 stop one short of the last mouth row, 106; the gather gives nothing instead of a
  // partial set.
  EXPECT_EQ(LVAI::GatherRows28(points.topRows(106), LVAI::kMouthAnchorRows).rows(), 0);

  LVAI::PointMatrix unit(2, 2);
  unit << -0.5f, 0.25f, 0.0f, 0.5f;
  const LVAI::PointMatrix scaled = LVAI::ScaleOffset(unit, 0.8f, 64.0f, 32.0f);
  // The expected side keeps 64 * 0.8 in brackets, as the comparison is exact and another order of
  // multiplying may round differently. In numbers this is -0.5 * 51.2 + 32 = 6.4.
  EXPECT_EQ(scaled(0, 0), -0.5f * (64.0f * 0.8f) + 32.0f);
  EXPECT_EQ(scaled(0, 1), 0.25f * (64.0f * 0.8f) + 32.0f);
  EXPECT_EQ(scaled(1, 1), 0.5f * (64.0f * 0.8f) + 32.0f);
  const LVAI::PointMatrix doubled = LVAI::ScalePoints(unit, 2.0f);
  EXPECT_EQ(doubled(0, 0), -1.0f);
  EXPECT_EQ(doubled(1, 1), 1.0f);
}

// ---- Set-up ----

TEST_F(MouthAlignmentorTest, InitBuildsTheTemplatePathsAndWorkersFromTheNetwork) {
  const LVAI::ModelRegistry registry = MouthRegistry(EchoModel());
  // Both passes use one registry: which outputs a worker binds depends on the options given to
  // init, not on the model, which has both.
  for (const bool mask : {false, true}) {
    SCOPED_TRACE(mask ? "with the mask" : "without the mask");
    LVAI::OptionsInternal options = Options();
    options.enableMouthMask = mask;
    options.workerCount = 3;
    LVAI::MouthAlignmentor mouth;
    // Values before a network is known; 64 gives way to the network's own 32.
    EXPECT_EQ(mouth.inputSize(), 64);
    EXPECT_EQ(mouth.concurrency(), 0u);
    ASSERT_EQ(mouth.init(options, registry), 0);
    EXPECT_EQ(mouth.inputSize(), kSide);
    // Both configurations exist whether or not the mask is wanted. The mask option picks the one
    // the workers run: index 1 with points and mask, index 0 with points alone.
    EXPECT_EQ(mouth.lmkConfigIndex(), 0);
    EXPECT_EQ(mouth.maskConfigIndex(), 1);
    EXPECT_EQ(mouth.concurrency(), 3u);
    ASSERT_EQ(mouth.mouthTemplate().rows(), 28);
    EXPECT_LE((mouth.mouthTemplate() - ExpectedTemplate()).cwiseAbs().maxCoeff(), 1e-5f);
    // Plain numbers, so a slip shared by ExpectedTemplate and the refiner would still show:
    // (0.48070362 - 0.5) * 25.6 + 16 = 15.506013.
    EXPECT_NEAR(mouth.mouthTemplate()(0, 0), 3.2f, 1e-5f);
    EXPECT_NEAR(mouth.mouthTemplate()(0, 1), 15.506013f, 1e-5f);
    for (std::size_t w = 0; w < 3; ++w) {
      const LVAI::MouthWorker* worker = mouth.worker(w);
      ASSERT_NE(worker, nullptr);
      EXPECT_EQ(worker->configIndex, mask ? 1 : 0);
      EXPECT_EQ(worker->hasMask, mask);
      EXPECT_EQ(worker->outputBindings.size(), mask ? 2u : 1u);
      EXPECT_EQ(worker->inputSize, kSide);
      // The template is shared by address, so the refiner has to outlive any use of its workers.
      EXPECT_EQ(worker->mouthTemplate, &mouth.mouthTemplate());
      ASSERT_EQ(worker->inputBindings.size(), 1u);
      EXPECT_NE(worker->inputBindings[0].first, nullptr);
    }
    // A second init keeps the network and rebuilds the workers from its options.
    options.workerCount = 1;
    ASSERT_EQ(mouth.init(options, registry), 0);
    // Down from three: the second init replaces the earlier workers and does not add to them.
    EXPECT_EQ(mouth.workerRecordCount(), 1u);
    EXPECT_EQ(mouth.concurrency(), 1u);
  }
}

TEST_F(MouthAlignmentorTest, MissingOrUnreadableNetworksLeaveFacesAlone) {
  const std::string good = EchoModel();
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, std::string>> registry;
    int expectedInit;
    const char* line;
  };
  // Cut-off bytes get past init with 0 and a log line; concurrency() of 0 is what tells that
  // nothing can run.
  const Case cases[] = {
      {"no model 65", {{66, good}}, -1, "can't not find model 65"},
      {"a model cut in half", {{65, good.substr(0, good.size() / 2)}}, 0, "error"},
      {"a model of 100 bytes", {{65, good.substr(0, 100)}}, 0, "error"},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LVAI::ModelRegistry registry = Registry(c.registry);
    LVAI::MouthAlignmentor mouth;
    lvtest::LogCapture log;
    ASSERT_EQ(mouth.init(Options(), registry), c.expectedInit);
    EXPECT_TRUE(log.Contains(c.line));
    if (c.expectedInit < 0) { EXPECT_TRUE(log.Contains("null error")); }
    EXPECT_EQ(mouth.concurrency(), 0u);
    LVAI::FaceFeaturesInternal list;
    list.faces.push_back(FaceWith(MouthFace142()));
    list.faces[0].mouthMask = lvtest::GrayImage(4, 9);
    const LVAI::FaceInternal before = list.faces[0];
    // The three entry points must cope with a refiner that has no worker, and must leave the old
    // mask in place where other paths would clear or replace it.
    mouth.detect(lvtest::SolidBgr(90, 90, 90), list, Options());
    mouth.detectFace(lvtest::SolidBgr(90, 90, 90), list.faces[0], Options());
    mouth.detectFaceOnWorker(lvtest::SolidBgr(90, 90, 90), list.faces[0], Options(), 0);
    EXPECT_TRUE(lvtest::SameBits(list.faces[0].landmarks, before.landmarks));
    EXPECT_TRUE(lvtest::SameImage(list.faces[0].mouthMask, before.mouthMask));
  }
}

// ---- Points ----

TEST_F(MouthAlignmentorTest, EchoedTemplateComesBackOnTheMouthRowsOfEveryLayout) {
  struct Case {
    const char* what;
    int rows;  // 130, 142 or 194
    float dx, dy;  // shift of the echoed points in crop pixels
  };
  const Case cases[] = {
      {"142 rows, the template itself", 142, 0.0f, 0.0f},
      {"142 rows, shifted", 142, 1.5f, -2.0f},
      {"194 rows, shifted", 194, -1.0f, 0.75f},
      {"130 rows, the template itself", 130, 0.0f, 0.0f},
      {"130 rows, shifted", 130, 1.5f, -2.0f},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LVAI::ModelRegistry registry = MouthRegistry(EchoModel(c.dx, c.dy));
    LVAI::MouthAlignmentor mouth;
    ASSERT_EQ(mouth.init(Options(), registry), 0);
    LVAI::PointMatrix landmarks = MouthFace142();
    if (c.rows == 194) {
      landmarks.conservativeResize(194, 2);
      for (int r = 142; r < 194; ++r) landmarks.row(r) << 3.0f * r, 2.0f * r;
    }
    if (c.rows == 130) landmarks = lvtest::To130(landmarks);
    LVAI::FaceInternal face = FaceWith(landmarks);
    mouth.detectFace(lvtest::PatternFrame(LVAI::BGR, 3), face, Options());

    // The shift acts in crop pixels and grows with the placement: (1.5, -2) is 2.5 crop pixels
    // long and moves a point by 6.25 frame pixels, far above the tolerance of 0.1.
    const LVAI::PointMatrix expected = kMouthPlacement.Apply(ShiftedCropPoints(c.dx, c.dy));
    ASSERT_EQ(face.landmarks.rows(), c.rows);
    std::vector<bool> mouthRow(static_cast<std::size_t>(c.rows), false);
    for (int k = 0; k < 34; ++k) {
      const int32_t row = c.rows == 130 ? lvtest::Row130(kMouthRow + k) : kMouthRow + k;
      if (row < 0) continue;  // not held by the 130 rows
      mouthRow[static_cast<std::size_t>(row)] = true;
      EXPECT_NEAR(face.landmarks(row, 0), expected(k, 0), 0.1f) << k;
      EXPECT_NEAR(face.landmarks(row, 1), expected(k, 1), 0.1f) << k;
    }
    int changed = 0;
    for (int r = 0; r < c.rows; ++r) {
      if (mouthRow[static_cast<std::size_t>(r)]) {
        ++changed;
        continue;
      }
      // Equal exactly, not nearly: rows outside the mouth must not pass through the crop and back,
      // which would cost them their last digits.
      EXPECT_EQ(face.landmarks(r, 0), landmarks(r, 0)) << r;
      EXPECT_EQ(face.landmarks(r, 1), landmarks(r, 1)) << r;
    }
    // A marked row counts once, so two mouth rows mapped onto one landmark row would lower the
    // number. Six of the 34 have no place in the 130-row layout.
    EXPECT_EQ(changed, c.rows == 130 ? 28 : 34);
  }
}

TEST_F(MouthAlignmentorTest, TooFewOrUnknownLandmarkRowsLeaveTheFaceAsItWas) {
  struct Case {
    const char* what;
    int rows;
    int cols;
    bool logsPipeline;
    bool refined;
  };
  // Fewer than 130 two-column rows give one particular log line. 136 rows are enough in number but
  // match no known layout, and are refused with some other line. Ninety rows of three columns hold
  // 270 values, more than the 260 of a 130-row face, and belong to the second group.
  const Case cases[] = {
      {"129 rows", 129, 2, true, false},
      {"118 rows", 118, 2, true, false},
      {"no landmarks", 0, 2, true, false},
      {"130 rows", 130, 2, false, true},
      {"136 rows", 136, 2, false, false},
      {"90 rows of three columns", 90, 3, false, false},
      {"142 rows", 142, 2, false, true},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  const LVAI::ModelRegistry registry = MouthRegistry(EchoModel(2.0f, 1.0f));
  LVAI::MouthAlignmentor mouth;
  ASSERT_EQ(mouth.init(Options(), registry), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LVAI::PointMatrix full = MouthFace142();
    LVAI::PointMatrix landmarks =
        c.rows == 130 ? lvtest::To130(full) : LVAI::PointMatrix::Constant(c.rows, c.cols, 7.0f);
    // Real face rows go in wherever two columns allow it. The 129- and 136-row faces thus have a
    // proper mouth at rows 73 to 106 and are turned away for their row count, not for their shape.
    if (c.rows > 0 && c.rows != 130 && c.cols == 2)
      landmarks.topRows(std::min(c.rows, 142)) = full.topRows(std::min(c.rows, 142));
    LVAI::FaceInternal face = FaceWith(landmarks);
    face.mouthMask = lvtest::GrayImage(4, 9);
    lvtest::LogCapture log;
    mouth.detectFace(lvtest::PatternFrame(LVAI::BGR, 5), face, Options());
    bool pipeline = false;
    // Compared as a whole line, so the logged text must stay as it is, spelling included.
    for (const std::string& text : log.Texts()) pipeline = pipeline || text == "error pipline";
    EXPECT_EQ(pipeline, c.logsPipeline);
    EXPECT_EQ(!lvtest::SameBits(face.landmarks, landmarks), c.refined);
    if (!c.refined) {
      EXPECT_EQ(face.mouthMask.width, 4);
      EXPECT_FALSE(log.Texts().empty());
    } else {
      EXPECT_EQ(face.mouthMask.width, kSide);
    }
  }
}

// ---- The mask ----

TEST_F(MouthAlignmentorTest, MaskAloneWithRefinementOffKeepsTheLandmarks) {
  const LVAI::ModelRegistry registry = MouthRegistry(EchoModel(3.0f, 3.0f));
  LVAI::OptionsInternal options = Options();
  // The network still answers with points 3 pixels off in x and y, so landmarks that stay equal
  // show that they were not written back.
  options.enableMouthRefine = false;
  LVAI::MouthAlignmentor mouth;
  ASSERT_EQ(mouth.init(options, registry), 0);
  LVAI::FaceInternal face = FaceWith(MouthFace142());
  const LVAI::PointMatrix before = face.landmarks;
  mouth.detectFace(lvtest::PatternFrame(LVAI::BGR, 8), face, options);
  EXPECT_TRUE(lvtest::SameBits(face.landmarks, before));
  ASSERT_FALSE(face.mouthMask.empty());
  EXPECT_EQ(face.mouthMask.width, kSide);
  EXPECT_EQ(face.mouthMask.height, kSide);
  EXPECT_EQ(face.mouthMask.format, LVAI::GRAY);
  // 0.5 * 255 = 127.5 is cut to 127.
  EXPECT_TRUE(lvtest::SameImage(face.mouthMask, lvtest::GrayImage(kSide, 127)));
  // The affine carries crop points to the frame: the mouth's placement.
  const LVAI::Affine6f& a = face.mouthMaskAffine();
  // Three points that are not on one line fix all six affine values. The map takes crop pixel
  // indices without a half-pixel term, so (0, 0) goes to (190, 210).
  for (const auto& p : {std::make_pair(0.0f, 0.0f), std::make_pair(31.0f, 5.0f),
                        std::make_pair(12.0f, 29.0f)}) {
    const auto e = kMouthPlacement.Apply(p.first, p.second);
    EXPECT_NEAR(a[0] * p.first + a[1] * p.second + a[2], e.first, 0.05f);
    EXPECT_NEAR(a[3] * p.first + a[4] * p.second + a[5], e.second, 0.05f);
  }
}

TEST_F(MouthAlignmentorTest, MaskBytesAreTruncatedAndHeldToTheByteRange) {
  // 0.999 * 255 = 254.745 becomes 254, where rounding would give 255. Casting a NaN or an
  // out-of-range float to a byte is undefined in C++, so values have to be brought into range
  // before the cast, with NaN going to 0.
  const std::vector<std::pair<float, int>> cases = {
      {0.999f, 254}, {1.0f, 255}, {0.0f, 0},   {0.5f, 127},   {0.25f, 63},
      {1.5f, 255},   {-0.25f, 0}, {kNaN, 0},   {1e30f, 255}, {-1e30f, 0}};
  ASSERT_FALSE(cases.empty());
  std::vector<float> mask(kSide * kSide, 0.75f);
  // On a 32-wide mask a step of 37 moves one row down and five columns right, so swapped rows and
  // columns would be noticed. k = 9 lands at 333, which is row 10, column 13.
  for (std::size_t k = 0; k < cases.size(); ++k) mask[k * 37] = cases[k].first;
  const LVAI::ModelRegistry registry = MouthRegistry(MouthModel(PointOutput(MouthCropPoints()), mask));
  LVAI::MouthAlignmentor mouth;
  ASSERT_EQ(mouth.init(Options(), registry), 0);
  LVAI::FaceInternal face = FaceWith(MouthFace142());
  mouth.detectFace(lvtest::PatternFrame(LVAI::BGR, 2), face, Options());
  ASSERT_EQ(face.mouthMask.width, kSide);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const std::size_t i = k * 37;
    EXPECT_EQ(face.mouthMask.plane0[(i / kSide) * face.mouthMask.stride0 + i % kSide],
              cases[k].second)
        << cases[k].first;
  }
  // A byte the loop did not touch: 0.75 * 255 = 191.25 is cut to 191.
  EXPECT_EQ(face.mouthMask.plane0[1], 191);
}

TEST_F(MouthAlignmentorTest, FullyVisibleMouthsLoseTheirMaskUnlessASwitchOrAnAnchorSaysOtherwise) {
  struct Case {
    const char* what;
    int rows;
    int lowAnchor;  // index into the anchor table of an anchor at `lowValue`, -1 for none
    float lowValue;
    bool visibility, skip, always;
    int visibilityCount;  // 0: one value per landmark row
    bool expectMask;
  };
  // The mask is dropped when visibility and occlusionSkip are on, mouthMaskAlways is off and the
  // 28 anchors all count as visible. The limit lies above 0.98 and not above 0.99. NaN counts as
  // not visible. Values that are absent, or too few to reach mouth row 106, cannot show a fully
  // visible mouth, so the mask is made.
  const Case cases[] = {
      {"all anchors at 1.0", 142, -1, 0.0f, true, true, false, 0, false},
      {"one anchor at 0.98", 142, 5, 0.98f, true, true, false, 0, true},
      {"one anchor at 0.99", 142, 5, 0.99f, true, true, false, 0, false},
      {"one anchor not a number", 142, 27, kNaN, true, true, false, 0, true},
      {"the mask always asked for", 142, -1, 0.0f, true, true, true, 0, true},
      {"no occlusion skip", 142, -1, 0.0f, true, false, false, 0, true},
      {"visibility off", 142, -1, 0.0f, false, true, false, 0, true},
      {"no visibility values", 142, -1, 0.0f, true, true, false, -1, true},
      {"visibility short of the mouth rows", 142, -1, 0.0f, true, true, false, 100, true},
      {"130 rows all visible", 130, -1, 0.0f, true, true, false, 0, false},
      {"130 rows, one anchor at 0.98", 130, 0, 0.98f, true, true, false, 0, true},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  const LVAI::ModelRegistry registry = MouthRegistry(EchoModel(1.0f, 1.0f));
  LVAI::MouthAlignmentor mouth;
  ASSERT_EQ(mouth.init(Options(), registry), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::OptionsInternal options = Options();
    options.enableVisibility = c.visibility;
    options.occlusionSkip = c.skip;
    options.mouthMaskAlways = c.always;
    const LVAI::PointMatrix full = MouthFace142();
    LVAI::FaceInternal face = FaceWith(c.rows == 130 ? lvtest::To130(full) : full);
    // 0 in the table means one value per landmark row, and -1 becomes an empty vector through the
    // max.
    const int count = c.visibilityCount == 0 ? c.rows : std::max(c.visibilityCount, 0);
    face.landmarkVisibility() = LVAI::FloatVector::Ones(count);
    if (c.lowAnchor >= 0) {
      const int32_t row = LVAI::kMouthAnchorRows[static_cast<std::size_t>(c.lowAnchor)];
      // Visibility is indexed like the landmarks, so on 130-row faces the anchor's row is
      // translated first.
      face.landmarkVisibility()[c.rows == 130 ? lvtest::Row130(row) : row] = c.lowValue;
    }
    // The old mask's width of 4 keeps three outcomes apart: empty when the mask is dropped, 32
    // when it is made anew, 4 when nothing touched it.
    face.mouthMask = lvtest::GrayImage(4, 9);
    mouth.detectFace(lvtest::PatternFrame(LVAI::BGR, 4), face, options);
    EXPECT_EQ(!face.mouthMask.empty(), c.expectMask);
    if (c.expectMask) { EXPECT_EQ(face.mouthMask.width, kSide); }
    // The points are refined either way.
    EXPECT_FALSE(lvtest::SameBits(face.landmarks, c.rows == 130 ? lvtest::To130(full) : full));
  }
}

TEST_F(MouthAlignmentorTest, MaskOptionOnWorkersBuiltWithoutTheMaskKeepsTheMask) {
  const LVAI::ModelRegistry registry = MouthRegistry(EchoModel(1.0f, 0.0f));
  LVAI::OptionsInternal built = Options();
  built.enableMouthMask = false;
  LVAI::MouthAlignmentor mouth;
  ASSERT_EQ(mouth.init(built, registry), 0);
  LVAI::FaceInternal face = FaceWith(MouthFace142());
  face.mouthMask = lvtest::GrayImage(4, 9);
  face.mouthMaskAffine() = {1, 2, 3, 4, 5, 6};
  // The call asks for a mask, but these workers were built without that output. The old mask and
  // its affine stay as they were, and the points are refined all the same.
  mouth.detectFace(lvtest::PatternFrame(LVAI::BGR, 4), face, Options());
  EXPECT_TRUE(lvtest::SameImage(face.mouthMask, lvtest::GrayImage(4, 9)));
  EXPECT_EQ(face.mouthMaskAffine(), (LVAI::Affine6f{1, 2, 3, 4, 5, 6}));
  EXPECT_FALSE(lvtest::SameBits(face.landmarks, MouthFace142()));
  // With the mask off in the call the mask is dropped.
  mouth.detectFace(lvtest::PatternFrame(LVAI::BGR, 4), face, built);
  // This call has to come second on the same face, as it removes the mask the checks above rely
  // on.
  EXPECT_TRUE(face.mouthMask.empty());
}

// ---- The face loop ----

TEST_F(MouthAlignmentorTest, ListedFacesAloneAreProcessedUpToTheFirstEntryPastTheFaces) {
  struct Case {
    const char* what;
    std::vector<int32_t> list;
    std::vector<bool> processed;
  };
  // The walk stops at the first index that names no face: in {1, 5, 0} face 1 is done, 5 is past
  // the three faces and 0 is not reached. A negative index stops it as well. In {2, 0} both are
  // valid, and descending order does no harm.
  const Case cases[] = {
      {"{1, 5, 0}", {1, 5, 0}, {false, true, false}},
      {"{2, 0}", {2, 0}, {true, false, true}},
      {"an empty list", {}, {false, false, false}},
      {"{-1, 0}", {-1, 0}, {false, false, false}},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  const LVAI::ModelRegistry registry = MouthRegistry(EchoModel(1.0f, 2.0f));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::OptionsInternal options = Options();
    options.limitMouthMaskFaces = true;
    options.mouthMaskFaces = c.list;
    LVAI::MouthAlignmentor mouth;
    ASSERT_EQ(mouth.init(options, registry), 0);
    LVAI::FaceFeaturesInternal list;
    for (int k = 0; k < 3; ++k) {
      list.faces.push_back(FaceWith(MouthFace142()));
      list.faces.back().mouthMask = lvtest::GrayImage(4, 9);
    }
    mouth.detect(lvtest::PatternFrame(LVAI::BGR, 6), list, options);
    for (std::size_t f = 0; f < 3; ++f) {
      SCOPED_TRACE(f);
      EXPECT_EQ(!lvtest::SameBits(list.faces[f].landmarks, MouthFace142()), c.processed[f]);
      // Faces that are passed over lose their old mask, hence width 0, but keep their landmarks.
      EXPECT_EQ(list.faces[f].mouthMask.width, c.processed[f] ? kSide : 0);
    }
  }
}

// The input the worker last ran, as the worker left it.
std::vector<float> LastInput(const LVAI::MouthWorker& worker) {
  // Copied out, because the worker's next run overwrites the tensor. Without data the vector is
  // empty, which the worker test checks for before it compares crops.
  const LVAI::Tensor& t = worker.inputTensor;
  return t.data != nullptr ? std::vector<float>(t.data, t.data + t.count) : std::vector<float>();
}

// n faces at different places of the frame.
LVAI::FaceFeaturesInternal SpreadFaces(int n) {
  LVAI::FaceFeaturesInternal list;
  for (int k = 0; k < n; ++k) {
    LVAI::PointMatrix face = MouthFace142();
    // Face k moves by 37 k - 60 in x, so no two faces share a place; face 4 is moved by (88, -7).
    face.col(0).array() += 37.0f * static_cast<float>(k) - 60.0f;
    face.col(1).array() += 23.0f * static_cast<float>(k % 3) - 30.0f;
    list.faces.push_back(FaceWith(face));
  }
  return list;
}

TEST_F(MouthAlignmentorTest, FaceJRunsOnWorkerJModTheWorkerCount) {
  const LVAI::ModelRegistry registry = MouthRegistry(EchoModel(1.0f, 2.0f));
  const LVAI::Image frame = lvtest::PatternFrame(LVAI::BGR, 11);
  // Each face's crop as one worker sees it.
  const LVAI::FaceFeaturesInternal faces = SpreadFaces(5);
  std::vector<std::vector<float>> crops;
  {
    LVAI::MouthAlignmentor single;
    ASSERT_EQ(single.init(Options(), registry), 0);
    for (const LVAI::FaceInternal& f : faces.faces) {
      // detectFace writes into the face it is given, so a copy goes in and `faces` stays fit for
      // the later runs.
      LVAI::FaceInternal copy = f;
      single.detectFace(frame, copy, Options());
      crops.push_back(LastInput(*single.worker(0)));
      ASSERT_FALSE(crops.back().empty());
    }
    // Neighbouring crops must differ, or a match below could not tell one face from the next.
    for (std::size_t k = 1; k < crops.size(); ++k) ASSERT_NE(crops[k], crops[k - 1]);
  }
  LVAI::OptionsInternal options = Options();
  options.workerCount = 2;
  LVAI::MouthAlignmentor mouth;
  ASSERT_EQ(mouth.init(options, registry), 0);
  ASSERT_EQ(mouth.concurrency(), 2u);
  // Faces 0, 2, 4 on worker 0 and 1, 3 on worker 1: each worker holds its last face's crop.
  LVAI::FaceFeaturesInternal list = faces;
  mouth.detect(frame, list, options);
  EXPECT_EQ(LastInput(*mouth.worker(0)), crops[4]);
  EXPECT_EQ(LastInput(*mouth.worker(1)), crops[3]);
  LVAI::FaceFeaturesInternal firstFour = faces;
  // Four faces leave 0 and 2 to worker 0, whose last crop is then face 2's. This shows that the
  // split follows the face's index and not a fixed choice of worker for the last face.
  firstFour.faces.pop_back();
  mouth.detect(frame, firstFour, options);
  EXPECT_EQ(LastInput(*mouth.worker(0)), crops[2]);

  // Worker 3 of a refiner with one usable worker is worker 0; of one with two, none.
  LVAI::OptionsInternal one = Options();
  LVAI::MouthAlignmentor single;
  ASSERT_EQ(single.init(one, registry), 0);
  LVAI::FaceInternal face = faces.faces[1];
  single.detectFaceOnWorker(frame, face, one, 3);
  EXPECT_EQ(LastInput(*single.worker(0)), crops[1]);
  EXPECT_FALSE(lvtest::SameBits(face.landmarks, faces.faces[1].landmarks));
  LVAI::FaceInternal untouched = faces.faces[1];
  mouth.detectFaceOnWorker(frame, untouched, options, 3);
  EXPECT_TRUE(lvtest::SameBits(untouched.landmarks, faces.faces[1].landmarks));
  // Worker 1 last held face 3's crop, so finding face 1's there shows that this call ran on it.
  mouth.detectFaceOnWorker(frame, untouched, options, 1);
  EXPECT_EQ(LastInput(*mouth.worker(1)), crops[1]);
}

TEST_F(MouthAlignmentorTest, PoolRunEqualsTheSequentialRunBitForBit) {
  // Points and mask follow each crop, so every face gets its own result.
  const LVAI::ModelRegistry registry =
      MouthRegistry(MouthModel(PointOutput(MouthCropPoints()), {}, true));
  const LVAI::Image frame = lvtest::PatternFrame(LVAI::BGR, 21);
  LVAI::ThreadPool pool;
  ASSERT_GE(pool.resize(4, "refine"), 2);
  for (const int workers : {2, 3}) {
    SCOPED_TRACE(workers);
    LVAI::OptionsInternal options = Options();
    options.workerCount = workers;
    LVAI::MouthAlignmentor serial;
    LVAI::MouthAlignmentor parallel;
    // Both refiners get the same options at init, so the pool handed to detect is the one
    // difference between the runs.
    ASSERT_EQ(serial.init(options, registry), 0);
    ASSERT_EQ(parallel.init(options, registry), 0);
    LVAI::FaceFeaturesInternal expected = SpreadFaces(7);
    serial.detect(frame, expected, options);
    // If the masks were alike, a result stored on the wrong face would pass unseen.
    for (std::size_t k = 1; k < expected.faces.size(); ++k)
      ASSERT_FALSE(lvtest::SameImage(expected.faces[k].mouthMask, expected.faces[0].mouthMask));
    // Set this late because serial.detect takes its options from the same struct and has to run
    // without the pool.
    options.threadPool = &pool;
    // Thread timing can differ from round to round, so one pass would prove little. The faces are
    // built anew for a round, as detect changes them.
    for (int round = 0; round < 3; ++round) {
      LVAI::FaceFeaturesInternal got = SpreadFaces(7);
      parallel.detect(frame, got, options);
      for (std::size_t k = 0; k < got.faces.size(); ++k) {
        EXPECT_TRUE(lvtest::SameBits(got.faces[k].landmarks, expected.faces[k].landmarks)) << k;
        EXPECT_TRUE(lvtest::SameImage(got.faces[k].mouthMask, expected.faces[k].mouthMask)) << k;
        EXPECT_EQ(got.faces[k].mouthMaskAffine(), expected.faces[k].mouthMaskAffine()) << k;
      }
    }
  }
}

// ---- Frame formats ----

TEST_F(MouthAlignmentorTest, CropSamplesReachTheNetworkOverTwoHundredFiftyFiveOnEveryPath) {
  // The first three mask values are the crop's blue, green and red means.
  const LVAI::ModelRegistry registry =
      MouthRegistry(MouthModel(PointOutput(MouthCropPoints()), {}, true));
  const LVAI::Image bgr = lvtest::SolidBgr(40, 120, 200, 480, 400);
  LVAI::Image nv21;
  // Going through NV21 rounds the colour, so the expected levels for those runs are read back from
  // a converted frame and not assumed to be 40, 120 and 200.
  ASSERT_EQ(LVAI::cvtColor(bgr, nv21, LVAI::NV21), 0);
  LVAI::Image back;
  ASSERT_EQ(LVAI::cvtColor(nv21, back, LVAI::BGR), 0);
  // Row 200, column 200 at three bytes a pixel; in a frame of one colour the choice of pixel does
  // not matter.
  const uint8_t* p = back.plane0 + 200 * back.stride0 + 3 * 200;
  struct Run {
    const char* what;
    const LVAI::Image* frame;
    bool half;
    int b, g, r;
  };
  const Run runs[] = {{"BGR", &bgr, false, 40, 120, 200},
                      {"NV21 on single floats", &nv21, false, p[0], p[1], p[2]},
                      {"NV21 on half floats", &nv21, true, p[0], p[1], p[2]}};
  for (const Run& run : runs) {
    SCOPED_TRACE(run.what);
    // Set ahead of init, after which the worker's float type is already settled. The assertion on
    // halfFloatInput makes sure that the wanted path is the one being tested.
    lv_platform::SetMnnHalfPrecisionArithmetic(run.half);
    LVAI::OptionsInternal options = Options();
    options.lowPrecision = run.half;
    LVAI::MouthAlignmentor mouth;
    ASSERT_EQ(mouth.init(options, registry), 0);
    ASSERT_EQ(mouth.worker(0)->halfFloatInput, run.half);
    LVAI::FaceInternal face = FaceWith(MouthFace142());
    mouth.detectFace(*run.frame, face, options);
    ASSERT_EQ(face.mouthMask.width, kSide);
    // Within a level of the truncated mean.
    EXPECT_NEAR(face.mouthMask.plane0[0], run.b, 1.0);
    EXPECT_NEAR(face.mouthMask.plane0[1], run.g, 1.0);
    EXPECT_NEAR(face.mouthMask.plane0[2], run.r, 1.0);
    EXPECT_FALSE(lvtest::SameBits(face.landmarks, MouthFace142()));
  }
}

TEST_F(MouthAlignmentorTest, MouthCropSamplesTheFrameWithoutAHalfPixelShift) {
  // Point 0 is the crop's (blue, green) mean in crop pixels (plus the half pixel the
  // decode takes off).
  lvtest::AlignOutput p{LVAI::kMouthLandmarks, 68, PointOutput(MouthCropPoints()), {}};
  p.bias[0] = p.bias[1] = 0.5f / kSide;
  p.weights.assign(68 * 3, 0.0f);
  // The network sees samples over 255, so a mean index m gives m / 255 * 255 / 32, and the decode
  // turns that back into m crop pixels.
  p.weights[0] = p.weights[4] = 255.0f / kSide;
  const LVAI::ModelRegistry registry = MouthRegistry(
      lvtest::AlignModel(kSide, {p, {LVAI::kMouthMask, kSide * kSide, {}, {}}}));
  LVAI::MouthAlignmentor mouth;
  ASSERT_EQ(mouth.init(Options(), registry), 0);
  // Without a turn the mean column depends on x alone and the mean row on y alone.
  const Placement placed{2.5f, 0.0f, 40.0f, 50.0f};
  LVAI::PointMatrix landmarks = MouthFace142();
  landmarks.middleRows(kMouthRow, 34) = placed.Apply(MouthCropPoints());
  LVAI::FaceInternal face = FaceWith(landmarks);
  mouth.detectFace(lvtest::RampFrame(), face, Options());
  // Crop pixel i samples frame index s i + t: the mean index is s (S - 1) / 2 + t.
  const float meanX = 2.5f * (kSide - 1) / 2 + 40.0f;
  // meanX is 38.75 + 40 = 78.75 and lands at 2.5 * 78.75 + 40 = 236.875. Sampling at pixel
  // centres, as the forehead crop does, would average 79.5 and land 1.875 pixels further on, well
  // past the 0.2 allowed.
  const float meanY = 2.5f * (kSide - 1) / 2 + 50.0f;
  const auto expected = placed.Apply(meanX, meanY);
  EXPECT_NEAR(face.landmarks(kMouthRow, 0), expected.first, 0.2f);
  EXPECT_NEAR(face.landmarks(kMouthRow, 1), expected.second, 0.2f);
}

// ---- Bad input ----

TEST_F(MouthAlignmentorTest, BadFacesFramesAndOutputsLogAndChangeNothing) {
  struct Case {
    const char* what;
    std::string model;
    int workerCount;        // at init and detect
    int detectWorkerCount;  // 0: as at init
    bool emptyFrame;
    int nanRow;       // a landmark row set to NaN, -1 for none
    bool collapsed;   // every mouth anchor in one place
    // Kept apart from pointsChange because the two outputs are judged separately: a bad point
    // output still lets the mask through, and a bad mask output still lets the points through.
    bool maskChanges;
    bool pointsChange = false;
  };
  const std::string echo = EchoModel(1.0f, 1.0f);
  const Case cases[] = {
      {"an empty frame", echo, 1, 0, true, -1, false, false},
      {"a NaN mouth corner", echo, 1, 0, false, 73, false, false},
      {"a NaN anchor", echo, 1, 0, false, 100, false, false},
      {"all anchors in one place", echo, 1, 0, false, -1, true, false},
      {"no worker at init", echo, 0, 0, false, -1, false, false},
      {"a worker count of 0 at detect", echo, 2, -1, false, -1, false, false},
      {"a short point output", MouthModel(std::vector<float>(20, 0.5f),
                                          std::vector<float>(kSide * kSide, 0.5f), false, 20),
       1, 0, false, -1, false, true},
      {"a short mask output",
       lvtest::AlignModel(kSide, {{LVAI::kMouthLandmarks, 68, PointOutput(ShiftedCropPoints(1, 1)), {}},
                                  {LVAI::kMouthMask, 10, {}, {}}}),
       1, 0, false, -1, false, false, true},
      {"points that are not numbers", MouthModel(std::vector<float>(68, kNaN),
                                                 std::vector<float>(kSide * kSide, 0.5f)),
       1, 0, false, -1, false, true},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LVAI::ModelRegistry registry = MouthRegistry(c.model);
    LVAI::OptionsInternal options = Options();
    options.workerCount = c.workerCount;
    LVAI::MouthAlignmentor mouth;
    ASSERT_EQ(mouth.init(options, registry), 0);
    // -1 in the table asks for a count of 0 in the call, since 0 there already means the count
    // given to init.
    if (c.detectWorkerCount != 0) options.workerCount = std::max(c.detectWorkerCount, 0);
    LVAI::PointMatrix landmarks = MouthFace142();
    if (c.nanRow >= 0) landmarks(c.nanRow, 0) = kNaN;
    // Anchors that share one spot have no size or direction from which a crop could be fitted.
    if (c.collapsed)
      for (const int32_t r : LVAI::kMouthAnchorRows) landmarks.row(r) << 200.0f, 220.0f;
    LVAI::FaceFeaturesInternal list;
    list.faces.push_back(FaceWith(landmarks));
    // This second face goes through detect and, in the cases without a detect count of their own,
    // through detectFace too, so both entry points are held to the same outcome.
    list.faces.push_back(FaceWith(landmarks));
    for (LVAI::FaceInternal& f : list.faces) f.mouthMask = lvtest::GrayImage(4, 9);
    const LVAI::Image frame = c.emptyFrame ? LVAI::Image() : lvtest::PatternFrame(LVAI::BGR, 1);
    // Opened after init, so the lines counted below come from detect and detectFace.
    lvtest::LogCapture log;
    mouth.detect(frame, list, options);
    // detectFace runs on worker 0 whatever the call's worker count.
    if (c.detectWorkerCount == 0) mouth.detectFace(frame, list.faces[1], options);
    for (const LVAI::FaceInternal& f : list.faces) {
      EXPECT_EQ(!lvtest::SameBits(f.landmarks, landmarks), c.pointsChange);
      EXPECT_EQ(f.mouthMask.width, c.maskChanges ? kSide : 4);
    }
    // A worker count of 0, at init or in the call, must change nothing but is not required to log.
    if (c.workerCount > 0 && c.detectWorkerCount == 0) { EXPECT_FALSE(log.Texts().empty()); }
  }
}

}  // namespace
