#include "face/detectors/parsing/FaceParsingDetector.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "face/detectors/alignment/AlignmentTestSupport.h"
#include "face/detectors/parsing/ParsingTestSupport.h"
#include "face/detectors/refine/FaceAlignmentGroup.h"
#include "face/thread/ThreadPool.h"
#include "support/LogCapture.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// As a float this is not exactly pi, so sines and cosines at quarter turns come out slightly off 0
// and 1, and the comparisons that use it need a tolerance.
constexpr float kPi = 3.14159265358979f;
constexpr int kSide = 32;

// The worker count takes effect in init, which makes that many workers. The tests pass the same
// count again when they detect, and no thread pool is set here, so a test that wants one adds it
// itself.
LVAI::OptionsInternal Options(int32_t workers = 1) {
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  options.workerCount = workers;
  return options;
}

// Points whose box is (10, 20, 100, 50).
LVAI::PointMatrix BoxPoints() {
  // x runs from 10 to 110 and y from 20 to 70, which gives the 100 x 50 size. The last point lies
  // inside and does not move the box.
  LVAI::PointMatrix p(4, 2);
  p << 10.0f, 20.0f, 110.0f, 20.0f, 60.0f, 70.0f, 35.0f, 45.0f;
  return p;
}

// The six entries are two rows of three. They lead from crop pixels to frame pixels, so entry 0 of
// an upright crop is the inverse of the crop's scale.
void ExpectAffineNear(const LVAI::Affine6f& got, const LVAI::Affine6f& want, float tolerance) {
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "entry " << i;
}

class FaceParsingDetectorTest : public lvtest::StandInTest {
 protected:
  // 69 is the id the detector looks up. A model registered under another id counts as missing, as
  // the failing init test shows with 70.
  static LVAI::ModelRegistry ParsingRegistry(const std::string& model) {
    return Registry({{69, model}});
  }
};

// ---- Box and crop ----

TEST(ExtendLandmarkBoxTest, GrowsThePointsBoxTowardsTheTopOfTheHead) {
  // The points span 100 x 50, so the box grows by 0.4 x (100 + 50) / 2 = 30.
  struct Case {
    const char* what;
    float roll;
    LVAI::Box4f box;
  };
  // The 30 px go to the side the roll turns the head's top to, and the opposite edge stays.
  // Upright, y becomes 20 - 30 = -10 and the height 80, so the lower edge is still 70. At -pi/2, x
  // becomes 10 - 30 = -20 and the width 130, so the right edge is still 110.
  const std::vector<Case> cases = {
      {"upright: upwards, lower edge kept", 0.0f, {10.0f, -10.0f, 100.0f, 80.0f}},
      {"roll pi/2: towards +x", kPi / 2, {10.0f, 20.0f, 130.0f, 50.0f}},
      {"roll -pi/2: towards -x", -kPi / 2, {-20.0f, 20.0f, 130.0f, 50.0f}},
      {"roll pi: downwards", kPi, {10.0f, 20.0f, 100.0f, 80.0f}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LVAI::Box4f box = LVAI::ExtendLandmarkBox(BoxPoints(), c.roll);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], c.box[i], 1e-4f) << i;
  }
}

// The crop's scale is a length divided by a box side, so a zero, negative or non-finite side has
// no usable scale. The function reports this through its result, and its outputs are not examined
// after a refusal.
TEST(ParsingCropTest, RefusesBoxesThatWouldDivideByZero) {
  struct Case {
    const char* what;
    LVAI::Box4f box;
    float roll;
  };
  // The tiny box has positive sides, so a sign check alone lets it through. Its scale is 25.6 /
  // 1e-38, about 2.6e39, beyond the largest float of about 3.4e38, so the scale has to be checked
  // for being finite as well.
  const std::vector<Case> cases = {
      {"zero width", {0, 0, 0, 10}, 0.0f},       {"zero height", {0, 0, 10, 0}, 0.0f},
      {"negative", {0, 0, -10, -10}, 0.0f},      {"NaN x", {kNaN, 0, 10, 10}, 0.0f},
      {"infinite side", {0, 0, kInf, 10}, 0.0f}, {"NaN roll", {0, 0, 10, 10}, kNaN},
      {"tiny box, huge scale", {0, 0, 1e-38f, 1e-38f}, 0.3f},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::SimilarityMatrix crop;
    LVAI::Affine6f inverse;
    EXPECT_FALSE(LVAI::ParsingCrop(c.box, c.roll, kSide, 0.8f * kSide, crop, inverse));
  }
}

// Scores are multiplied by 255 and cut, not rounded: 0.999 gives 254.745 and so 254, and 0.5 gives
// 127.5 and so 127. The limits and NaN must be dealt with before the conversion, because turning a
// float outside the integer's range into an integer is undefined in C++.
TEST(ParsingByteTest, TruncatesAndHoldsToTheByteRange) {
  const std::vector<std::pair<float, int>> cases = {
      {1.0f, 255}, {0.999f, 254}, {0.0f, 0},   {0.5f, 127}, {2.0f, 255},
      {-0.5f, 0},  {kNaN, 0},     {kInf, 255}, {-kInf, 0},
  };
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) EXPECT_EQ(LVAI::ParsingByte(c.first), c.second) << c.first;
}

TEST(DataBufferTest, CopyAssignmentSharesTheBytes) {
  LVAI::ModelRegistry registry;
  const std::string bytes = "model bytes";
  ASSERT_EQ(registry.appendFromBuffer(1, bytes.data(), bytes.size(), true), 0);
  // Declared first and assigned on the next line so that the assignment operator runs;
  // initialising it from the registry's entry would call the copy constructor instead.
  LVAI::DataBuffer copy;
  copy = registry.at(1);
  // Equal addresses, not just equal contents, show that the bytes are shared and not duplicated.
  EXPECT_EQ(copy.bytes.data, registry.at(1).bytes.data);
  EXPECT_EQ(copy.bytes.size(), bytes.size());
  EXPECT_EQ(copy.kind, LVAI::DataBuffer::kMemory);
  // Going through a reference makes the next statement a self assignment. An operator that let go
  // of its own share before taking the other's could lose the bytes here.
  LVAI::DataBuffer& self = copy;
  copy = self;
  EXPECT_EQ(copy.bytes.data, registry.at(1).bytes.data);
  // The registry's entry goes; the copy's share keeps the bytes.
  ASSERT_TRUE(registry.erase(1));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.bytes.data), copy.bytes.size()), bytes);
  // Assigning an empty buffer gives up the share, and no stale pointer may stay behind.
  copy = LVAI::DataBuffer();
  EXPECT_EQ(copy.bytes.data, nullptr);
}

// ---- The CPU path ----

TEST_F(FaceParsingDetectorTest, CropAffinePlacesTheBoxUprightAtEightyPercent) {
  const LVAI::ModelRegistry registry = ParsingRegistry(lvtest::EchoParsingModel(kSide));
  LVAI::FaceParsingDetector parser;
  ASSERT_EQ(parser.init(Options(), registry), 0);
  EXPECT_EQ(parser.modelFormat(), 0);
  EXPECT_EQ(parser.inputSize(), kSide);
  EXPECT_EQ(parser.inputChannels(), 3);
  ASSERT_EQ(parser.concurrency(), 1u);
  const LVAI::Image frame = lvtest::FilledBgr(320, 240, 40, 80, 120);

  struct Case {
    const char* what;
    bool landmarks;
    float roll;
    LVAI::Box4f cropBox;  // the box the crop should frame
  };
  // Sides of 100 and 50 around the centre (150, 85). The landmark cases keep this same face box,
  // but the crop they expect comes from the points.
  const LVAI::Box4f faceBox = {100.0f, 60.0f, 100.0f, 50.0f};
  // Once a face has landmarks, their extended box replaces the face box, and only the roll is
  // still taken from the face. The upright landmark box starts at y = -10, above the frame, and
  // still has to give a full set of maps: leaving the frame is no ground for refusal.
  const std::vector<Case> cases = {
      {"box only: k = 0.8 s / 100", false, 0.0f, faceBox},
      {"box only, turned", false, 0.4f, faceBox},
      {"landmarks upright: grown upwards", true, 0.0f, {10.0f, -10.0f, 100.0f, 80.0f}},
      {"landmarks at pi/2: grown towards +x", true, kPi / 2, {10.0f, 20.0f, 130.0f, 50.0f}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::FaceInternal face = lvtest::BoxFace(faceBox, c.roll);
    if (c.landmarks) face.landmarks = BoxPoints();
    parser.detectFace(frame, face, Options());
    ASSERT_NE(face.faceParsing, nullptr);
    ExpectAffineNear(face.faceParsing->matrix, lvtest::ExpectedParsingAffine(c.cropBox, c.roll, kSide),
                     1e-4f);
    // The frame's size, though the maps are the crop's.
    EXPECT_EQ(face.faceParsing->width, 320);
    EXPECT_EQ(face.faceParsing->height, 240);
    ASSERT_EQ(face.faceParsing->images.size(), 7u);
    for (const LVAI::Image& map : face.faceParsing->images) {
      EXPECT_EQ(map.width, kSide);
      EXPECT_EQ(map.height, kSide);
      EXPECT_EQ(map.format, LVAI::GRAY);
    }
  }
  // With k = 0.256 the first matrix entry must be 1 / 0.256 = 3.90625 frame pixels per crop pixel.
  // This states the direction of the matrix by hand, independent of the helper used in the loop.
  const float k = 0.8f * kSide / 100.0f;
  LVAI::FaceInternal face = lvtest::BoxFace(faceBox);
  parser.detectFace(frame, face, Options());
  ASSERT_NE(face.faceParsing, nullptr);
  EXPECT_NEAR(face.faceParsing->matrix[0], 1.0f / k, 1e-5f);
}

// The whole crop covers 32 / 0.256 = 125 frame pixels a side around (150, 85), which lies inside
// the 320 x 240 frame. Even the samples at the crop's edge therefore show the frame's colour and
// no border fill.
TEST_F(FaceParsingDetectorTest, MapsShowTheCropScaledToUnitsInChannelOrder) {
  const LVAI::ModelRegistry registry = ParsingRegistry(lvtest::EchoParsingModel(kSide));
  LVAI::FaceParsingDetector parser;
  ASSERT_EQ(parser.init(Options(), registry), 0);
  LVAI::FaceInternal face = lvtest::BoxFace({100.0f, 60.0f, 100.0f, 50.0f});
  parser.detectFace(lvtest::FilledBgr(320, 240, 10, 128, 250), face, Options());
  ASSERT_NE(face.faceParsing, nullptr);
  ASSERT_EQ(face.faceParsing->images.size(), 7u);
  // Map i shows channel i modulo 3 in the frame's own order, with no swap of the first and third
  // channel. The check allows 1 level because a value divided by 255 and multiplied back can land
  // just under the whole number and be cut.
  const int want[7] = {10, 128, 250, 10, 128, 250, 10};
  for (int i = 0; i < 7; ++i)
    for (const auto& p : {std::make_pair(0, 0), std::make_pair(kSide / 2, kSide / 2),
                          std::make_pair(kSide - 1, 3)})
      EXPECT_NEAR(lvtest::MapAt(face.faceParsing->images[i], p.first, p.second), want[i], 1)
          << "class " << i;
}

TEST_F(FaceParsingDetectorTest, CropPutsTheTopOfTheHeadUp) {
  // A bright mark 30 px from the box centre on the side the head's top faces: above it for
  // roll 0, to the right (+x) for pi/2. In the crop it lies 30 k above the centre.
  const LVAI::ModelRegistry registry = ParsingRegistry(lvtest::EchoParsingModel(kSide));
  LVAI::FaceParsingDetector parser;
  ASSERT_EQ(parser.init(Options(), registry), 0);
  const LVAI::Box4f box = {100.0f, 70.0f, 100.0f, 100.0f};  // centre (150, 120)
  struct Case {
    float roll;
    int markX, markY;
  };
  // Each mark is 30 px from the centre (150, 120), on the side the roll turns the head's top to. A
  // roll applied with the wrong sign would swap the results of the last two cases.
  const std::vector<Case> cases = {{0.0f, 150, 90}, {kPi / 2, 180, 120}, {-kPi / 2, 120, 120}};
  ASSERT_FALSE(cases.empty());
  const float k = 0.8f * kSide / 100.0f;
  const int c = kSide / 2;
  // 30 px become 30 x 0.256 = 7.68 crop pixels, so the mark is looked for in row 16 - 7.68 = 8.32,
  // rounded to 8, and its mirror image in row 24.
  const int up = static_cast<int>(std::lround(c - 30.0f * k));
  const int down = static_cast<int>(std::lround(c + 30.0f * k));
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.roll);
    LVAI::Image frame = lvtest::FilledBgr(320, 240, 0, 0, 0);
    // The mark is 11 px wide, nearly 3 pixels in the crop, so interpolation leaves its middle at
    // close to full brightness despite the rounded position.
    lvtest::FillRect(frame, cs.markX - 5, cs.markY - 5, 11, 11, 255);
    LVAI::FaceInternal face = lvtest::BoxFace(box, cs.roll);
    parser.detectFace(frame, face, Options());
    ASSERT_NE(face.faceParsing, nullptr);
    ASSERT_EQ(face.faceParsing->images.size(), 7u);
    const LVAI::Image& map = face.faceParsing->images[1];
    EXPECT_GE(lvtest::MapAt(map, c, up), 250);
    EXPECT_EQ(lvtest::MapAt(map, c, down), 0);
    // The last two probes are at columns 24 and 8 of the middle row. Together with the one below
    // the centre they rule out a crop that is a quarter or half turn off.
    EXPECT_EQ(lvtest::MapAt(map, c - (up - c), c), 0);
    EXPECT_EQ(lvtest::MapAt(map, c + (up - c), c), 0);
  }
}

TEST_F(FaceParsingDetectorTest, ScoresBecomeTruncatedClampedBytes) {
  // Plane values 1.0, 0.999, 0, NaN, 2, -0.5 and 0.5.
  const float values[7] = {1.0f, 0.999f, 0.0f, kNaN, 2.0f, -0.5f, 0.5f};
  const int bytes[7] = {255, 254, 0, 0, 255, 0, 127};
  std::vector<float> planes;
  // One plane after another, 32 x 32 = 1024 equal values each, which is the class-first layout the
  // detector reads its output in.
  for (const float v : values) planes.insert(planes.end(), kSide * kSide, v);
  const LVAI::ModelRegistry registry = ParsingRegistry(lvtest::ConstParsingModel(kSide, planes));
  LVAI::FaceParsingDetector parser;
  ASSERT_EQ(parser.init(Options(), registry), 0);
  LVAI::FaceInternal face = lvtest::BoxFace({50.0f, 50.0f, 60.0f, 60.0f});
  parser.detectFace(lvtest::FilledBgr(160, 120, 1, 2, 3), face, Options());
  ASSERT_NE(face.faceParsing, nullptr);
  ASSERT_EQ(face.faceParsing->images.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    const LVAI::Image& map = face.faceParsing->images[i];
    // Mismatches are counted over the whole map and checked once, so an error in row length shows
    // up too, and a wrong class gives one message instead of up to 1024.
    int mismatches = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) mismatches += lvtest::MapAt(map, x, y) != bytes[i];
    EXPECT_EQ(mismatches, 0) << "class " << i << " (" << values[i] << ")";
  }
}

TEST_F(FaceParsingDetectorTest, EveryRunMakesANewResultAndReadersKeepTheOld) {
  const LVAI::ModelRegistry registry = ParsingRegistry(lvtest::EchoParsingModel(kSide));
  LVAI::FaceParsingDetector parser;
  ASSERT_EQ(parser.init(Options(), registry), 0);
  LVAI::FaceInternal face = lvtest::BoxFace({100.0f, 60.0f, 100.0f, 50.0f});
  parser.detectFace(lvtest::FilledBgr(320, 240, 10, 20, 30), face, Options());
  // Holds a share of the first record, as a reader on another thread might. The second run must
  // put a new record in the face, because writing into the old one would change the maps under
  // that reader.
  const std::shared_ptr<LVAI::FaceParsingRecord> first = face.faceParsing;
  ASSERT_NE(first, nullptr);
  parser.detectFace(lvtest::FilledBgr(320, 240, 200, 20, 30), face, Options());
  ASSERT_NE(face.faceParsing, nullptr);
  EXPECT_NE(face.faceParsing, first);
  ASSERT_EQ(first->images.size(), 7u);
  // Read only after the second run: the old map must still show 10 while the new one shows 200.
  EXPECT_NEAR(lvtest::MapAt(first->images[0], 5, 5), 10, 1);
  EXPECT_NEAR(lvtest::MapAt(face.faceParsing->images[0], 5, 5), 200, 1);
}

// Faces side by side on a frame of distinct grey levels, so each face's maps tell its crop.
LVAI::FaceFeaturesInternal SpreadFaces(int count) {
  // Face i is centred at x = 30 + 60i. Its 40 px box fills 80 percent of the crop, so the crop is
  // 50 px wide, from 5 + 60i to 55 + 60i, and stays within the strip that SpreadFrame paints for
  // it.
  LVAI::FaceFeaturesInternal features;
  for (int i = 0; i < count; ++i) features.faces.push_back(lvtest::BoxFace({10.0f + 60.0f * i, 20.0f, 40.0f, 40.0f}));
  return features;
}

// Strip i is 60 px wide and has the level 30 + 40i, that is 30, 70, 110 and so on. Counts up to 6
// are usable: a seventh strip would need 270, which no longer fits a byte. SpreadFaces must be
// called with a count no larger than the frame's.
LVAI::Image SpreadFrame(int count) {
  LVAI::Image frame = lvtest::FilledBgr(60 * count + 40, 100, 0, 0, 0);
  for (int i = 0; i < count; ++i) lvtest::FillRect(frame, 60 * i, 0, 60, 100, static_cast<uint8_t>(30 + 40 * i));
  return frame;
}

TEST_F(FaceParsingDetectorTest, FacesTakeWorkerIndexModuloTheWorkerCount) {
  // With two workers and three faces in order, faces 0 and 2 use worker 0: its last
  // output is face 2's, worker 1's is face 1's.
  const LVAI::ModelRegistry registry = ParsingRegistry(lvtest::EchoParsingModel(kSide));
  LVAI::FaceParsingDetector parser;
  ASSERT_EQ(parser.init(Options(2), registry), 0);
  ASSERT_EQ(parser.concurrency(), 2u);
  const LVAI::Image frame = SpreadFrame(3);
  LVAI::FaceFeaturesInternal features = SpreadFaces(3);
  parser.detect(frame, features, Options(2));
  for (std::size_t f = 0; f < 3; ++f) {
    ASSERT_NE(features.faces[f].faceParsing, nullptr) << f;
    ASSERT_EQ(features.faces[f].faceParsing->images.size(), 7u) << f;
    EXPECT_NEAR(lvtest::MapAt(features.faces[f].faceParsing->images[0], kSide / 2, kSide / 2),
                30 + 40 * static_cast<int>(f), 1) << f;
  }
  // Reads the middle of the first plane, index 16 x 32 + 16 = 528, straight from a worker's output
  // buffer. The buffer keeps the values of its latest run, which tells which face that worker had
  // last. A missing worker or buffer gives -1, well away from the levels expected.
  const auto lastOutput = [&](std::size_t w) {
    const LVAI::ParsingWorker* worker = parser.worker(w);
    EXPECT_NE(worker, nullptr);
    return worker == nullptr || worker->landmarkOutput.data == nullptr
               ? -1
               : static_cast<int>(LVAI::ParsingByte(
                     worker->landmarkOutput.data[(kSide / 2) * kSide + kSide / 2]));
  };
  // Face 2 has level 30 + 80 = 110 and face 1 has 30 + 40 = 70, so the two workers cannot be
  // mistaken for each other within the tolerance of 1.
  EXPECT_NEAR(lastOutput(0), 30 + 40 * 2, 1);
  EXPECT_NEAR(lastOutput(1), 30 + 40 * 1, 1);

  // One worker: every face on it; an index past the workers does nothing.
  LVAI::FaceParsingDetector single;
  ASSERT_EQ(single.init(Options(1), registry), 0);
  LVAI::FaceFeaturesInternal one = SpreadFaces(3);
  single.detect(frame, one, Options(1));
  for (const LVAI::FaceInternal& face : one.faces) EXPECT_NE(face.faceParsing, nullptr);
  EXPECT_NEAR(lastOutput(0), 30 + 40 * 2, 1);
  LVAI::FaceInternal untouched = lvtest::BoxFace({10.0f, 20.0f, 40.0f, 40.0f});
  // Index 2 is the first one past the two workers. The wrap-around belongs to detect; when the
  // caller names the worker itself, an index out of range is not wrapped and the face is left
  // alone.
  parser.detectFaceOnWorker(frame, untouched, Options(2), 2);
  EXPECT_EQ(untouched.faceParsing, nullptr);
  single.detectFaceOnWorker(frame, untouched, Options(1), 5);
  EXPECT_NE(untouched.faceParsing, nullptr) << "one usable worker takes every index";
}

TEST_F(FaceParsingDetectorTest, PoolRunEqualsTheSequentialRun) {
  const LVAI::ModelRegistry registry = ParsingRegistry(lvtest::EchoParsingModel(kSide));
  const LVAI::Image frame = SpreadFrame(5);
  LVAI::ThreadPool pool;
  // Fewer than two threads would make the comparison below one of sequential runs, so the test
  // stops if the pool cannot be made that large.
  ASSERT_GE(pool.resize(4, "parse"), 2);
  // Five faces outnumber the workers in both rounds, so workers have to be reused within a single
  // call. With two workers the sequential order gives faces 0, 2 and 4 to worker 0.
  for (const int workers : {2, 3}) {
    SCOPED_TRACE(workers);
    LVAI::FaceParsingDetector serial;
    LVAI::FaceParsingDetector parallel;
    ASSERT_EQ(serial.init(Options(workers), registry), 0);
    ASSERT_EQ(parallel.init(Options(workers), registry), 0);
    LVAI::FaceFeaturesInternal expected = SpreadFaces(5);
    serial.detect(frame, expected, Options(workers));
    LVAI::OptionsInternal options = Options(workers);
    options.threadPool = &pool;
    for (int round = 0; round < 3; ++round) {
      // New faces in each round, so a face the pool skipped shows as a null record and cannot pass
      // with maps from an earlier round. The repeats give different thread timings a chance to
      // show.
      LVAI::FaceFeaturesInternal got = SpreadFaces(5);
      parallel.detect(frame, got, options);
      for (std::size_t f = 0; f < got.faces.size(); ++f) {
        ASSERT_NE(got.faces[f].faceParsing, nullptr) << f;
        ASSERT_EQ(got.faces[f].faceParsing->images.size(), 7u) << f;
        // Exact equality, without a tolerance: both detectors do the same arithmetic on the same
        // face, so a difference means that faces were mixed up or that workers shared state.
        EXPECT_EQ(got.faces[f].faceParsing->matrix, expected.faces[f].faceParsing->matrix) << f;
        for (int i = 0; i < 7; ++i)
          for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
              ASSERT_EQ(lvtest::MapAt(got.faces[f].faceParsing->images[i], x, y),
                        lvtest::MapAt(expected.faces[f].faceParsing->images[i], x, y))
                  << f << " " << i;
      }
    }
  }
}

// ---- Bad input ----

TEST_F(FaceParsingDetectorTest, MissingOrUnreadableModelFailsInit) {
  {
    lvtest::LogCapture log;
    LVAI::FaceParsingDetector parser;
    EXPECT_EQ(parser.init(Options(), Registry({{70, lvtest::EchoParsingModel(kSide)}})), -1);
    // The text is matched letter for letter, odd wording included, so rewording the log message in
    // the detector breaks this test.
    EXPECT_TRUE(log.Contains("can't not find model 69"));
    EXPECT_TRUE(log.Contains("null error"));
    EXPECT_EQ(parser.concurrency(), 0u);
  }
  {
    const std::string model = lvtest::EchoParsingModel(kSide);
    lvtest::LogCapture log;
    LVAI::FaceParsingDetector parser;
    // The network makes no context: no workers, and the face stays as it was.
    EXPECT_EQ(parser.init(Options(), ParsingRegistry(model.substr(0, model.size() / 2))), 0);
    EXPECT_TRUE(log.Contains("error"));
    // Init returned 0 although nothing can run. Callers that need to know whether the detector is
    // usable have to look at concurrency and not only at init's result.
    EXPECT_EQ(parser.concurrency(), 0u);
    LVAI::FaceInternal face = lvtest::BoxFace({10.0f, 10.0f, 40.0f, 40.0f});
    parser.detectFace(lvtest::FilledBgr(64, 64, 1, 2, 3), face, Options());
    EXPECT_EQ(face.faceParsing, nullptr);
  }
}

TEST_F(FaceParsingDetectorTest, BadBoxesAndFramesKeepThePreviousResult) {
  const LVAI::ModelRegistry registry = ParsingRegistry(lvtest::EchoParsingModel(kSide));
  LVAI::FaceParsingDetector parser;
  ASSERT_EQ(parser.init(Options(), registry), 0);
  const LVAI::Image frame = lvtest::FilledBgr(160, 120, 1, 2, 3);
  struct Case {
    const char* what;
    LVAI::Box4f box;
    float roll;
    LVAI::PointMatrix landmarks;
    bool emptyFrame;
  };
  // A single bad coordinate, while the face box of its case is a good one. The face must be
  // refused, with no fallback from the landmarks to that box.
  LVAI::PointMatrix nanPoints = BoxPoints();
  nanPoints(1, 0) = kNaN;
  // One point spans a 0 x 0 box, and the growth of 0.4 x (0 + 0) / 2 adds nothing, so the box is
  // still empty when it reaches the crop.
  LVAI::PointMatrix onePoint(1, 2);
  onePoint << 20.0f, 20.0f;
  const std::vector<Case> cases = {
      {"zero box", {10, 10, 0, 0}, 0.0f, {}, false},
      {"negative box", {10, 10, -20, 30}, 0.0f, {}, false},
      {"NaN box", {kNaN, kNaN, kNaN, kNaN}, 0.0f, {}, false},
      {"infinite box", {0, 0, kInf, 10}, 0.0f, {}, false},
      {"NaN roll", {10, 10, 30, 30}, kNaN, {}, false},
      {"NaN landmark", {10, 10, 30, 30}, 0.0f, nanPoints, false},
      {"one landmark: an empty box", {10, 10, 30, 30}, 0.0f, onePoint, false},
      {"empty frame", {10, 10, 30, 30}, 0.0f, {}, true},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::FaceInternal face = lvtest::BoxFace(c.box, c.roll);
    face.landmarks = c.landmarks;
    // The width of 7 marks this record: the frame is 160 wide, so a run that wrote its result into
    // the old record would show, and the pointer comparison catches one that replaced it.
    const auto previous = std::make_shared<LVAI::FaceParsingRecord>();
    previous->width = 7;
    face.faceParsing = previous;
    // Made anew for each case, so a message from an earlier refusal cannot satisfy the check at
    // the end.
    lvtest::LogCapture log;
    parser.detectFace(c.emptyFrame ? LVAI::Image() : frame, face, Options());
    EXPECT_EQ(face.faceParsing, previous);
    EXPECT_EQ(face.faceParsing->width, 7);
    EXPECT_FALSE(log.Entries().empty()) << "a refused face is logged";
  }
}

TEST_F(FaceParsingDetectorTest, OutputsOfTheWrongSizeGiveNoMaps) {
  struct Case {
    const char* what;
    std::string model;
  };
  // Seven maps need 7 x 32 x 32 = 7168 values. Six classes give 6144, and planes of half the side
  // give 7 x 16 x 16 = 1792.
  const std::vector<Case> cases = {
      {"six classes", lvtest::ConstParsingModel(kSide, {}, 6)},
      {"half-side planes", lvtest::ConstParsingModel(kSide, {}, 7, kSide / 2)},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::FaceParsingDetector parser;
    // The registry is a temporary that is gone after this statement, yet the detector runs below,
    // so it must keep for itself what it needs of the model.
    ASSERT_EQ(parser.init(Options(), ParsingRegistry(c.model)), 0);
    LVAI::FaceInternal face = lvtest::BoxFace({20.0f, 20.0f, 40.0f, 40.0f});
    lvtest::LogCapture log;
    parser.detectFace(lvtest::FilledBgr(100, 100, 1, 2, 3), face, Options());
    // Unlike a refused box, an output of the wrong size still gives a new record, with the frame's
    // size but no maps. Readers must therefore check the number of images before indexing them,
    // even when the record is not null.
    ASSERT_NE(face.faceParsing, nullptr);
    EXPECT_TRUE(face.faceParsing->images.empty());
    EXPECT_EQ(face.faceParsing->width, 100);
  }
}

TEST_F(FaceParsingDetectorTest, NoWorkersRunNothing) {
  const LVAI::ModelRegistry registry = ParsingRegistry(lvtest::EchoParsingModel(kSide));
  for (const int workers : {0, -1}) {
    SCOPED_TRACE(workers);
    LVAI::FaceParsingDetector parser;
    ASSERT_EQ(parser.init(Options(workers), registry), 0);
    EXPECT_EQ(parser.concurrency(), 0u);
    LVAI::FaceFeaturesInternal features = SpreadFaces(2);
    // With no workers there is no count to take the face index modulo of, so both entry points
    // must return before that step.
    parser.detect(SpreadFrame(2), features, Options(workers));
    parser.detectFace(SpreadFrame(2), features.faces[0], Options(workers));
    for (const LVAI::FaceInternal& face : features.faces) EXPECT_EQ(face.faceParsing, nullptr);
  }
  // A later init keeps the network and makes the workers.
  LVAI::FaceParsingDetector parser;
  ASSERT_EQ(parser.init(Options(0), registry), 0);
  ASSERT_EQ(parser.init(Options(2), registry), 0);
  EXPECT_EQ(parser.concurrency(), 2u);
}

// ---- Models of other formats ----

TEST_F(FaceParsingDetectorTest, OtherFormatsTakeTheRunnerWhichRefusesThem) {
  // The process id in the name keeps test processes running at the same time from sharing, and
  // deleting, each other's directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lv_parsing_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The buffer is zero but for the word at bytes 4 to 7; the other one carries its word at bytes 8
  // to 11. These words and their offsets are all that tells the two formats apart.
  std::string ort(32, '\0');
  const uint8_t ortWord[4] = {0x84, 0xB5, 0xB7, 0xC2};
  std::copy(ortWord, ortWord + 4, ort.begin() + 4);
  std::string meg(32, '\0');
  const uint8_t megWord[4] = {0x81, 0xBC, 0x91, 0x95};
  std::copy(megWord, megWord + 4, meg.begin() + 8);

  struct Case {
    const char* what;
    int32_t format;
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {"ort header", 1, "doesn't support ort mode"},
      {"directory", 2, "doesn't support ort mode"},
      {"meg header", 3, "doesn't support meg mode"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::ModelRegistry registry;
    if (c.format == 2)
      ASSERT_EQ(registry.appendFilePath(69, dir.c_str(), dir.string().size()), 0);
    else
      ASSERT_EQ(registry.appendFromBuffer(69, (c.format == 1 ? ort : meg).data(), 32, true), 0);
    lvtest::LogCapture log;
    LVAI::FaceParsingDetector parser;
    // A refused format does not fail init. The refusal shows in the log, in the absent network and
    // in a concurrency of 0, while one runner per requested worker is made all the same.
    ASSERT_EQ(parser.init(Options(2), registry), 0);
    EXPECT_EQ(parser.modelFormat(), c.format);
    EXPECT_EQ(parser.modelKind(), registry.at(69).kind);
    EXPECT_EQ(parser.modelData().bytes.data, registry.at(69).bytes.data) << "a shared copy";
    EXPECT_EQ(parser.runnerCount(), 2u);
    EXPECT_FALSE(parser.hasNet());
    EXPECT_EQ(parser.concurrency(), 0u);
    EXPECT_TRUE(log.Contains(c.refusal));

    LVAI::FaceFeaturesInternal features = SpreadFaces(2);
    // One face starts with a record and the other without, so the calls below can be seen neither
    // to replace a result nor to create one.
    const auto previous = std::make_shared<LVAI::FaceParsingRecord>();
    features.faces[0].faceParsing = previous;
    parser.detect(SpreadFrame(2), features, Options(2));
    parser.detectFace(SpreadFrame(2), features.faces[1], Options(2));
    parser.detectFaceOnWorker(SpreadFrame(2), features.faces[1], Options(2), 1);
    EXPECT_EQ(features.faces[0].faceParsing, previous);
    EXPECT_EQ(features.faces[1].faceParsing, nullptr);

    // Every init appends its runners.
    ASSERT_EQ(parser.init(Options(2), registry), 0);
    // 2 from the first init and 2 from the second. After a repeated init the runner count is
    // therefore no measure of the workers asked for.
    EXPECT_EQ(parser.runnerCount(), 4u);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(FaceParsingDetectorTest, TheAlignmentGroupParsesWithThisDetector) {
  LVAI::FaceAlignmentGroup group;
  LVAI::OptionsInternal options = Options();
  options.faceModelType = 34;
  options.enableFaceParsing = true;
  lvtest::LogCapture log;
  group.init(options, ParsingRegistry(lvtest::EchoParsingModel(kSide)));
  // The group hands out its parser through a more general type. The cast gives null for a detector
  // of another class, so it checks which one the group chose for model type 34.
  const auto* parser = dynamic_cast<const LVAI::FaceParsingDetector*>(group.faceParser());
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(parser->concurrency(), 1u);
  EXPECT_EQ(parser->inputSize(), kSide);
}

}  // namespace
