/*
 * Drives the face parser against scripted engines, so no real network runs and each score, return
 * code and wait result is chosen by the test. A Script is shared by the test and the engines made
 * from it: the test fills in outputs and failures, the parser runs, and the test reads back the
 * counters and captured pixels. The parser's phases go in the order prepareFace (crop),
 * detectFaceOnWorker (run), finishFace (wait and read-out), and detectFace does them in one call.
 * A successful pass puts a new record in face.faceParsing, while a failed one leaves the pointer
 * as it was.
 */
#include "face/detectors/parsing/FaceParsingV2Detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "face/detectors/AccelTestSupport.h"
#include "face/detectors/alignment/AlignmentTestSupport.h"
#include "face/detectors/parsing/ParsingTestSupport.h"
#include "face/thread/ThreadPool.h"
#include "support/LogCapture.h"

namespace {

using accel_test::ByteOutput;
using accel_test::FloatOutput;
using accel_test::Script;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The expected matrices, the score counts and the pixel indices below all depend on this side, so
// a crop centre is pixel 32 and a map holds 4096 values.
constexpr int kSide = 64;  // the scripted engines' input side

// The parser asks for output 0 without a name; the script keeps it under "".
class UnnamedOutputEngine : public accel_test::ScriptedEngine {
 public:
  using ScriptedEngine::ScriptedEngine;
  // The null test has to come before the base call, because the script looks its outputs up by
  // string key. Tests therefore fill tensors[""] or mats[""].
  LVNet::Tensor GetOutputTensor(const char* name) override {
    return ScriptedEngine::GetOutputTensor(name != nullptr ? name : "");
  }
  LVNet::Mat GetOutputMat(const char* name, float* offset, float* scale) override {
    return ScriptedEngine::GetOutputMat(name != nullptr ? name : "", offset, scale);
  }
};

// Replaces only the engine factory, so the rest of the parser under test is the real one. The
// script is held by raw pointer and must outlive the parser; a null script stands for a backend
// that has no engine.
class ScriptedParser : public LVAI::FaceParsingV2Detector {
 public:
  explicit ScriptedParser(Script* script) : m_pScript(script) {}
  // One entry per engine asked for, in order, including requests that were answered with null.
  std::vector<LVNet::EngineConfig> made;

 protected:
  LVNet::Engine* NewEngine(const LVNet::EngineConfig& config) override {
    made.push_back(config);
    return m_pScript != nullptr ? new UnnamedOutputEngine(config, *m_pScript) : nullptr;
  }

 private:
  Script* m_pScript;
};

LVAI::OptionsInternal Options(int32_t engines = 1) {
  LVAI::OptionsInternal options;
  options.acceleratorWorkerCount = engines;
  return options;
}

// Builds quantised scores with the classes of one pixel side by side: class c of pixel p is byte p
// * classes + c, so with 7 classes, class 2 of pixel 5 is byte 37.
ByteOutput Bytes(int classes, int side, const std::vector<uint8_t>& values) {
  ByteOutput b;
  b.rows = side;
  b.cols = side;
  b.channels = classes;
  b.stride = classes;
  b.bytes = values;
  // Short or empty input is padded with zeros, so {} means equal scores everywhere. The cast comes
  // first so that the product is computed in size_t.
  b.bytes.resize(static_cast<std::size_t>(classes) * side * side, 0);
  return b;
}

// Builds float scores plane by plane, unlike Bytes: class c of pixel k is value c * side * side +
// k, so at side 64, class 2 of pixel 5 is value 8197. Missing values become 0.
FloatOutput Floats(int classes, int side, const std::vector<float>& values) {
  FloatOutput f{{1, classes, side, side}, values};
  f.values.resize(static_cast<std::size_t>(classes) * side * side, 0.0f);
  return f;
}

// The box is x, y, width, height, so its centre is (40, 30) and it lies wholly inside the 100 x 80
// frames.
LVAI::FaceInternal Face() { return lvtest::BoxFace({20.0f, 10.0f, 40.0f, 40.0f}); }

// Counts the pixels that differ from value. An empty map gives 0 as well, so a result of 0 says
// something only about a map that has pixels.
int CountNot(const LVAI::Image& map, int value) {
  int n = 0;
  for (int y = 0; y < map.height; ++y)
    for (int x = 0; x < map.width; ++x) n += lvtest::MapAt(map, x, y) != value;
  return n;
}

// GoogleTest builds a new fixture for each test, so counters and outputs in script start afresh
// there, but they carry over between the cases of a loop inside one test.
class FaceParsingV2DetectorTest : public ::testing::Test {
 protected:
  LVAI::ModelRegistry registry = accel_test::Registry(73, accel_test::Tflite());
  Script script;
};

// Before init the parser shows its defaults, with input size -1 as no engine has given one yet.
// During init the kind of the model bytes picks backend, device and mode, and this must happen
// before the engine is made, since made[0] already carries the chosen backend.
TEST_F(FaceParsingV2DetectorTest, ConfigurationFollowsTheModelKind) {
  {
    ScriptedParser fresh(&script);
    EXPECT_EQ(fresh.engineConfig().backendType, 1000);
    EXPECT_EQ(fresh.inputSize(), -1);
    EXPECT_EQ(fresh.outputScale(), 0.27827966f);
    EXPECT_EQ(fresh.name(), "fpv2");
  }
  struct Case {
    const char* what;
    std::string model;
    int backend, device, mode;
  };
  const std::vector<Case> cases = {
      {"TFLite", accel_test::Tflite(), 4, 5, 1},
      {"Neuron", accel_test::NeuronRaw(), 5, 5, 2},
      {"QNN keeps its performance mode", accel_test::Qnn(), 6, 5, 0},
      {"another kind", std::string(64, '\x42'), 0, 0, 0},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LVAI::ModelRegistry models = accel_test::Registry(73, c.model);
    ScriptedParser parser(&script);
    ASSERT_EQ(parser.init(Options(), models), 0);
    EXPECT_EQ(parser.engineConfig().backendType, c.backend);
    EXPECT_EQ(parser.engineConfig().device, c.device);
    EXPECT_EQ(parser.engineConfig().performanceMode, c.mode);
    ASSERT_EQ(parser.made.size(), 1u);
    EXPECT_EQ(parser.made[0].backendType, c.backend);
    ASSERT_EQ(parser.models().count(73), 1u);
    EXPECT_EQ(parser.models().at(73).bytes.data, models.at(73).bytes.data) << "a shared copy";
  }
}

// Slots and engines are separate: init fills as many slots as there are workers, EnsureCount only
// adds empty slots, and Get builds the engine and worker of one slot if it is in range and still
// empty.
TEST_F(FaceParsingV2DetectorTest, EnginesAndWorkersAreMadeOnDemand) {
  ScriptedParser parser(&script);
  ASSERT_EQ(parser.init(Options(2), registry), 0);
  EXPECT_EQ(parser.made.size(), 2u);
  EXPECT_EQ(parser.slotCount(), 2u);
  EXPECT_EQ(parser.inputSize(), kSide);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(parser.engine(i), nullptr);
    ASSERT_NE(parser.worker(i), nullptr);
    EXPECT_EQ(parser.worker(i)->inputSize, kSide);
    EXPECT_EQ(parser.worker(i)->inputImage.format, LVAI::BGR);
    // The image is a view of the matrix memory, so a crop drawn into inputImage is already in
    // inputMat with no copy between them.
    EXPECT_EQ(parser.worker(i)->inputImage.plane0, parser.worker(i)->inputMat.data());
  }
  // Slots 2 and 3 now exist without engines. Get(3) then raises made from 2 to 3 and leaves slot 2
  // empty, which the loop below uses as its empty slot.
  parser.EnsureCount(4);
  EXPECT_EQ(parser.slotCount(), 4u);
  EXPECT_EQ(parser.engine(3), nullptr);
  parser.Get(3);
  EXPECT_EQ(parser.made.size(), 3u) << "engine 3 only";
  EXPECT_EQ(parser.engine(2), nullptr);
  EXPECT_NE(parser.engine(3), nullptr);
  EXPECT_NE(parser.worker(3), nullptr);
  // A filled slot, an index equal to the slot count and a negative index each leave the number of
  // engines at 3.
  parser.Get(3);
  parser.Get(4);
  parser.Get(-1);
  EXPECT_EQ(parser.made.size(), 3u);
  parser.EnsureCount(1);
  EXPECT_EQ(parser.slotCount(), 4u) << "never shrinks";

  // The phases and the wait on an index past the slots, or on an empty slot, do nothing.
  LVAI::FaceInternal face = Face();
  const LVAI::Image frame = accel_test::Ramp(100, 80);
  for (const int32_t index : {2, 4, -1}) {
    parser.prepareFace(frame, face, Options(), index);
    parser.detectFaceOnWorker(frame, face, Options(), index);
    parser.finishFace(frame, face, Options(), index);
    parser.waitWorker(index);
  }
  EXPECT_EQ(script.runs, 0);
  EXPECT_EQ(script.waits, 0);
  EXPECT_EQ(face.faceParsing, nullptr);
  // Slot 1 has an engine, so this wait does reach it. It shows that the counter moves, which gives
  // the zero above its meaning.
  parser.waitWorker(1);
  EXPECT_EQ(script.waits, 1);
}

TEST_F(FaceParsingV2DetectorTest, ExpTableStepsByTheOutputScale) {
  ScriptedParser parser(&script);
  ASSERT_EQ(parser.init(Options(), registry), 0);
  const std::array<float, 256>& table = parser.expTable();
  // The tolerance has to be relative because the entries span some thirty orders of magnitude:
  // entry 0 is exp(-70.96), about 1.5e-31, and a fixed tolerance would accept nearly any value
  // there.
  for (int i = 0; i < 256; ++i)
    // The step times (i - 255) is a float product: about 1e-5 relative at the far end.
    EXPECT_NEAR(table[static_cast<std::size_t>(i)], std::exp(0.27827966 * (i - 255)),
                1e-5 * std::exp(0.27827966 * (i - 255)))
        << i;
  // The exponent is exactly 0 here, so equality holds without a tolerance.
  EXPECT_EQ(table[255], 1.0f);
}

TEST_F(FaceParsingV2DetectorTest, CropOfTheBoxGoesStraightIntoTheEngineInput) {
  script.tensors[""] = Floats(7, kSide, {});
  ScriptedParser parser(&script);
  ASSERT_EQ(parser.init(Options(), registry), 0);
  const LVAI::Image frame = accel_test::Ramp(100, 80);
  LVAI::FaceInternal face = Face();
  parser.detectFace(frame, face, Options());
  ASSERT_EQ(script.runs, 1);
  EXPECT_EQ(script.mean, std::vector<float>(3, 0.0f));
  EXPECT_EQ(script.scale, std::vector<float>(3, 1.0f / 255.0f));
  // Crop pixel (32, 32) is the box centre (40, 30): blue is x, green y.
  ASSERT_EQ(script.pixels.size(), static_cast<std::size_t>(kSide * kSide * 3));
  // Row 32, column 32 of a packed 3-channel image: (32 * 64 + 32) * 3 = 6240.
  const std::size_t centre = (static_cast<std::size_t>(kSide / 2) * kSide + kSide / 2) * 3;
  EXPECT_NEAR(script.pixels[centre], 40, 1);
  EXPECT_NEAR(script.pixels[centre + 1], 30, 1);
  EXPECT_EQ(script.pixels[centre + 2], 77);
  ASSERT_NE(face.faceParsing, nullptr);
  // For the 40 x 40 box the crop scale is 0.8 * 64 / 40 = 1.28, so one crop pixel is 0.78125 frame
  // pixels. The matrix is then {0.78125, 0, 15, 0, 0.78125, 5}, which takes crop (32, 32) to frame
  // (40, 30).
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(face.faceParsing->matrix[i],
                lvtest::ExpectedParsingAffine(face.faceBox(), 0.0f, kSide)[i], 1e-4f);
  // The record keeps the size of the frame, not the side of the crop.
  EXPECT_EQ(face.faceParsing->width, 100);
  EXPECT_EQ(face.faceParsing->height, 80);

  // With landmarks the box is theirs, grown towards the top of the head.
  LVAI::FaceInternal marked = Face();
  marked.landmarks.resize(2, 2);
  // Filled row by row, one point per row: (30, 30) and (60, 60).
  marked.landmarks << 30.0f, 30.0f, 60.0f, 60.0f;
  parser.detectFace(frame, marked, Options());
  ASSERT_NE(marked.faceParsing, nullptr);
  // The points span x 30 to 60 and y 30 to 60. The top moves up by 12, which is 0.4 of 30, while
  // the bottom stays at 60, so y becomes 18 and the height 42. The larger side is now 42, and that
  // sets the crop scale.
  const LVAI::Box4f grown = {30.0f, 18.0f, 30.0f, 42.0f};
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(marked.faceParsing->matrix[i], lvtest::ExpectedParsingAffine(grown, 0.0f, kSide)[i],
                1e-4f);
}

TEST_F(FaceParsingV2DetectorTest, QuantisedScoresOfOnePixelAllEqualGiveEachClassItsShare) {
  struct Case {
    int classes;
    int share;
  };
  // Equal scores give each class 1/K whatever the byte is, and the share is cut, not rounded: 255
  // / 7 = 36.4 gives 36 and 255 / 11 = 23.2 gives 23. A single class takes the full 255.
  const std::vector<Case> cases = {{7, 36}, {11, 23}, {3, 85}, {1, 255}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.classes);
    script.mats[""] = Bytes(c.classes, kSide,
                            std::vector<uint8_t>(static_cast<std::size_t>(c.classes) * kSide * kSide, 200));
    ScriptedParser parser(&script);
    ASSERT_EQ(parser.init(Options(), registry), 0);
    LVAI::FaceInternal face = Face();
    parser.detectFace(accel_test::Ramp(100, 80), face, Options());
    ASSERT_NE(face.faceParsing, nullptr);
    ASSERT_EQ(face.faceParsing->images.size(), static_cast<std::size_t>(c.classes));
    for (const LVAI::Image& map : face.faceParsing->images) {
      EXPECT_EQ(map.width, kSide);
      EXPECT_EQ(map.format, LVAI::GRAY);
      EXPECT_EQ(CountNot(map, c.share), 0);
    }
  }
}

TEST_F(FaceParsingV2DetectorTest, QuantisedScoresGiveTheirSoftmax) {
  // Random bytes against a softmax of (byte - max) x scale written in double.
  for (const int classes : {7, 11, 5}) {
    SCOPED_TRACE(classes);
    // Seeding with the class count makes the bytes the same on every run, so a failure can be
    // repeated.
    std::mt19937 rng(static_cast<uint32_t>(classes));
    std::vector<uint8_t> bytes(static_cast<std::size_t>(classes) * kSide * kSide);
    // Bytes run from 100 to 139. A gap of 39 steps is a factor of exp(39 * 0.278), about 52,000,
    // so the maps hold values near 0 and near 255 as well as those between.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng() % 40 + 100);
    script.mats[""] = Bytes(classes, kSide, bytes);
    ScriptedParser parser(&script);
    ASSERT_EQ(parser.init(Options(), registry), 0);
    LVAI::FaceInternal face = Face();
    parser.detectFace(accel_test::Ramp(100, 80), face, Options());
    ASSERT_NE(face.faceParsing, nullptr);
    ASSERT_EQ(face.faceParsing->images.size(), static_cast<std::size_t>(classes));
    // Counting the misses gives one failure with a total instead of a message for each pixel and
    // class.
    int off = 0;
    for (int p = 0; p < kSide * kSide; ++p) {
      const uint8_t* q = &bytes[static_cast<std::size_t>(p * classes)];
      double sum = 0.0;
      // Subtracting 255 in place of the pixel's maximum changes nothing in the result, since a
      // shift common to all classes cancels in the division by sum.
      for (int c = 0; c < classes; ++c) sum += std::exp(0.27827966 * (q[c] - 255.0));
      for (int c = 0; c < classes; ++c) {
        const double want = std::exp(0.27827966 * (q[c] - 255.0)) * 255.0 / sum;
        const int got = lvtest::MapAt(face.faceParsing->images[static_cast<std::size_t>(c)],
                                      p % kSide, p / kSide);
        // One level of slack is needed because both sides are cut to whole numbers: a tiny
        // difference between float and double can put 35.9999 and 36.0001 on different levels.
        off += std::abs(got - static_cast<int>(want)) > 1;
      }
    }
    EXPECT_EQ(off, 0);
  }
}

TEST_F(FaceParsingV2DetectorTest, FloatScoresGiveTheirSoftmaxInDouble) {
  for (const int classes : {7, 4}) {
    SCOPED_TRACE(classes);
    // All equal: 255 / K in every map.
    script.tensors[""] = Floats(classes, kSide,
                                std::vector<float>(static_cast<std::size_t>(classes) * kSide * kSide, -0.7f));
    ScriptedParser parser(&script);
    ASSERT_EQ(parser.init(Options(), registry), 0);
    LVAI::FaceInternal face = Face();
    parser.detectFace(accel_test::Ramp(100, 80), face, Options());
    ASSERT_NE(face.faceParsing, nullptr);
    ASSERT_EQ(face.faceParsing->images.size(), static_cast<std::size_t>(classes));
    // The integer division matches the cut made in the maps: 36 for 7 classes and 63 for 4.
    for (const LVAI::Image& map : face.faceParsing->images) EXPECT_EQ(CountNot(map, 255 / classes), 0);
  }
  // Log-probabilities come back as the probabilities; a NaN score gives 0 in every class.
  std::vector<float> scores(7 * kSide * kSide);
  // These add up to 1, so the softmax of their logarithms is the same seven numbers: class 0 gives
  // 0.5 * 255 = 127.5 and may read 127 or 128. It also shows that the output scale is not applied
  // to float scores.
  const double p[7] = {0.5, 0.2, 0.1, 0.1, 0.05, 0.03, 0.02};
  for (int c = 0; c < 7; ++c)
    for (int k = 0; k < kSide * kSide; ++k)
      scores[static_cast<std::size_t>(c * kSide * kSide + k)] = static_cast<float>(std::log(p[c]));
  // Only class 0 of pixel (0, 0) is NaN, but the sum over that pixel's classes becomes NaN too, so
  // all seven maps must read 0 there. Pixel (5, 9) has its own sum and keeps its probabilities.
  scores[0] = kNaN;
  script.tensors[""] = Floats(7, kSide, scores);
  ScriptedParser parser(&script);
  ASSERT_EQ(parser.init(Options(), registry), 0);
  LVAI::FaceInternal face = Face();
  parser.detectFace(accel_test::Ramp(100, 80), face, Options());
  ASSERT_NE(face.faceParsing, nullptr);
  ASSERT_EQ(face.faceParsing->images.size(), 7u);
  for (int c = 0; c < 7; ++c) {
    const LVAI::Image& map = face.faceParsing->images[static_cast<std::size_t>(c)];
    EXPECT_EQ(lvtest::MapAt(map, 0, 0), 0) << c;
    EXPECT_NEAR(lvtest::MapAt(map, 5, 9), p[c] * 255.0, 1.0) << c;
  }
}

// An unreadable output is not treated as a failed run: the face still gets a record with the frame
// size, and only its list of maps is empty. Code that reads the maps must therefore check images
// even when faceParsing is set.
TEST_F(FaceParsingV2DetectorTest, OutputsOfTheWrongShapeOrNoneGiveNoMaps) {
  struct Case {
    const char* what;
    bool quantised;
    int classes;
    int side;
    bool present;
  };
  const std::vector<Case> cases = {
      {"no output", false, 7, kSide, false},
      {"float half side", false, 7, kSide / 2, true},
      {"float no classes", false, 0, kSide, true},
      {"bytes half side", true, 7, kSide / 2, true},
      {"bytes no classes", true, 0, kSide, true},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own script, so an output set for one case cannot be found by the next,
    // above all by a case that should have none.
    Script s;
    if (c.present && c.quantised) s.mats[""] = Bytes(c.classes, c.side, {});
    if (c.present && !c.quantised) s.tensors[""] = Floats(c.classes, c.side, {});
    ScriptedParser parser(&s);
    ASSERT_EQ(parser.init(Options(), registry), 0);
    LVAI::FaceInternal face = Face();
    parser.detectFace(accel_test::Ramp(100, 80), face, Options());
    ASSERT_NE(face.faceParsing, nullptr);
    EXPECT_TRUE(face.faceParsing->images.empty());
    EXPECT_EQ(face.faceParsing->width, 100);
  }
}

TEST_F(FaceParsingV2DetectorTest, NeuronRunsAsynchronouslyAndAFailedWaitKeepsTheFace) {
  const LVAI::ModelRegistry neuron = accel_test::Registry(73, accel_test::NeuronRaw());
  script.mats[""] = Bytes(7, kSide, std::vector<uint8_t>(7 * kSide * kSide, 9));
  ScriptedParser parser(&script);
  ASSERT_EQ(parser.init(Options(), neuron), 0);
  ASSERT_NE(parser.worker(0), nullptr);
  // The Neuron input has four channels, where the TFLite worker above has three.
  EXPECT_EQ(parser.worker(0)->inputImage.format, LVAI::BGRA);
  const LVAI::Image frame = accel_test::Ramp(100, 80);
  LVAI::FaceInternal face = Face();
  parser.prepareFace(frame, face, Options(), 0);
  parser.detectFaceOnWorker(frame, face, Options(), 0);
  EXPECT_EQ(script.asyncRuns, 1);
  // The run is started without waiting. The wait belongs to finishFace, which must come before
  // anything reads the scores; the wait count of 1 below comes from there.
  EXPECT_FALSE(script.asyncWaitFlag);
  ASSERT_EQ(script.performance.size(), 1u);
  EXPECT_EQ(script.performance[0], std::make_pair(2, 10));
  parser.finishFace(frame, face, Options(), 0);
  EXPECT_EQ(script.waits, 1);
  ASSERT_NE(face.faceParsing, nullptr);
  EXPECT_EQ(face.faceParsing->images.size(), 7u);

  // The run itself still starts, and only the wait reports an error, so the failure is first seen
  // in the read-out phase.
  script.wait = -3;
  // Holding this shared pointer keeps the old record alive, so a new record cannot turn up at the
  // same address and pass the comparison.
  const auto previous = face.faceParsing;
  parser.detectFace(frame, face, Options());
  EXPECT_EQ(face.faceParsing, previous);
}

TEST_F(FaceParsingV2DetectorTest, PhasesOutOfTurnOrOnBadInputLeaveTheFace) {
  script.tensors[""] = Floats(7, kSide, {});
  ScriptedParser parser(&script);
  ASSERT_EQ(parser.init(Options(), registry), 0);
  const LVAI::Image frame = accel_test::Ramp(100, 80);
  struct Case {
    const char* what;
    LVAI::Box4f box;
    float roll;
    bool emptyFrame;
    int infer;
  };
  const std::vector<Case> cases = {
      {"NaN box", {kNaN, 0, 10, 10}, 0.0f, false, 0},
      {"zero box", {10, 10, 0, 0}, 0.0f, false, 0},
      {"negative box", {10, 10, -5, 20}, 0.0f, false, 0},
      {"NaN roll", {10, 10, 20, 20}, kNaN, false, 0},
      {"empty frame", {10, 10, 20, 20}, 0.0f, true, 0},
      {"failed run", {10, 10, 20, 20}, 0.0f, false, 5},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script.infer = c.infer;
    LVAI::FaceInternal face = lvtest::BoxFace(c.box, c.roll);
    // A record from an earlier frame. Comparing pointers shows that a failed pass neither clears
    // it nor puts another in its place.
    const auto previous = std::make_shared<LVAI::FaceParsingRecord>();
    face.faceParsing = previous;
    // Made anew inside the loop, so the entries checked below belong to this case alone.
    lvtest::LogCapture log;
    parser.detectFace(c.emptyFrame ? LVAI::Image() : frame, face, Options());
    EXPECT_EQ(face.faceParsing, previous);
    EXPECT_FALSE(log.Entries().empty());
  }
  // The last case left a failing run code in the shared script; without this reset the steps below
  // would fail for that reason and not because of their order.
  script.infer = 0;
  // A read-out with no run since the crop, or a run with no crop, has nothing to read.
  LVAI::FaceInternal face = Face();
  // The failed run above had made a crop in slot 0. These three calls show that neither that crop
  // nor any result of it can still be used.
  parser.finishFace(frame, face, Options(), 0);
  parser.detectFaceOnWorker(frame, face, Options(), 0);
  parser.finishFace(frame, face, Options(), 0);
  EXPECT_EQ(face.faceParsing, nullptr);
  // The counter shows that finishFace does not start a run by itself when only a crop is ready.
  const int runs = script.runs;
  parser.prepareFace(frame, face, Options(), 0);
  parser.finishFace(frame, face, Options(), 0);
  EXPECT_EQ(script.runs, runs);
  EXPECT_EQ(face.faceParsing, nullptr);
}

TEST_F(FaceParsingV2DetectorTest, MissingModelOrEnginesLeaveNothingToRun) {
  {
    lvtest::LogCapture log;
    ScriptedParser parser(&script);
    EXPECT_EQ(parser.init(Options(), accel_test::Registry(72, accel_test::Tflite())), -1);
    int found = 0;
    // Each matching log line adds 1, since the comparison is a bool.
    for (const std::string& t : log.Texts()) found += t.find("can't not find model 73") != std::string::npos;
    EXPECT_EQ(found, 2) << "once from each step";
  }
  struct Case {
    const char* what;
    int load, init;
    bool engine;
  };
  const std::vector<Case> cases = {
      {"load fails (a truncated model)", -1, 0, true},
      {"init fails", 0, -2, true},
      {"no engine for the backend", 0, 0, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script s;
    s.load = c.load;
    s.init = c.init;
    s.tensors[""] = Floats(7, kSide, {});
    ScriptedParser parser(c.engine ? &s : nullptr);
    // With the model present, init returns 0 even though no engine could be made. The failure
    // shows only as null engines and workers, and later calls pass over those slots.
    ASSERT_EQ(parser.init(Options(2), registry), 0);
    EXPECT_EQ(parser.engine(0), nullptr);
    EXPECT_EQ(parser.worker(0), nullptr);
    LVAI::FaceFeaturesInternal features;
    features.faces.push_back(Face());
    features.faces.push_back(Face());
    parser.detect(accel_test::Ramp(100, 80), features, Options(2));
    parser.detectFace(accel_test::Ramp(100, 80), features.faces[0], Options(2));
    for (const LVAI::FaceInternal& face : features.faces) EXPECT_EQ(face.faceParsing, nullptr);
  }
  // No workers asked for: nothing is made, nothing runs.
  ScriptedParser idle(&script);
  ASSERT_EQ(idle.init(Options(0), registry), 0);
  EXPECT_EQ(idle.slotCount(), 0u);
  LVAI::FaceFeaturesInternal features;
  features.faces.push_back(Face());
  idle.detect(accel_test::Ramp(100, 80), features, Options(0));
  EXPECT_EQ(features.faces[0].faceParsing, nullptr);
}

TEST_F(FaceParsingV2DetectorTest, FacesWithoutAnEngineSlotAreSkippedAndThePoolKeepsTheResult) {
  script.tensors[""] = Floats(7, kSide, {});
  const LVAI::Image frame = accel_test::Ramp(160, 80);
  // Returns new faces at each call, as detect writes its records into them. The boxes start at x =
  // 10, 45, 80 and 115, and the last ends at 145, inside the 160 wide frame.
  const auto faces = [] {
    LVAI::FaceFeaturesInternal f;
    for (int i = 0; i < 4; ++i) f.faces.push_back(lvtest::BoxFace({10.0f + 35.0f * i, 20.0f, 30.0f, 30.0f}));
    return f;
  };
  ScriptedParser serial(&script);
  ASSERT_EQ(serial.init(Options(2), registry), 0);
  LVAI::FaceFeaturesInternal expected = faces();
  // Four faces meet two slots. detect adds no slots for the rest, so faces 2 and 3 are left
  // without a record.
  serial.detect(frame, expected, Options(2));
  EXPECT_NE(expected.faces[0].faceParsing, nullptr);
  EXPECT_NE(expected.faces[1].faceParsing, nullptr);
  EXPECT_EQ(expected.faces[2].faceParsing, nullptr) << "no engine slot 2";
  EXPECT_EQ(expected.faces[3].faceParsing, nullptr);

  // Slots made beforehand: face i on engine i, faces 0 and 2 sharing worker 0.
  serial.EnsureCount(4);
  for (int i = 0; i < 4; ++i) serial.Get(i);
  // Starting from new faces keeps the records of the first detect from satisfying the checks
  // below.
  expected = faces();
  serial.detect(frame, expected, Options(2));
  for (const LVAI::FaceInternal& face : expected.faces) ASSERT_NE(face.faceParsing, nullptr);

  // The options hold only a pointer to this pool, so it must outlive the detect calls. Being
  // declared before parallel, it is also destroyed after it.
  LVAI::ThreadPool pool;
  ASSERT_GE(pool.resize(4, "fpv2"), 2);
  ScriptedParser parallel(&script);
  ASSERT_EQ(parallel.init(Options(2), registry), 0);
  parallel.EnsureCount(4);
  for (int i = 0; i < 4; ++i) parallel.Get(i);
  LVAI::OptionsInternal options = Options(2);
  options.threadPool = &pool;
  // The rounds use the same parser, so whatever one round leaves in the workers is there when the
  // next begins.
  for (int round = 0; round < 3; ++round) {
    LVAI::FaceFeaturesInternal got = faces();
    parallel.detect(frame, got, options);
    for (std::size_t f = 0; f < got.faces.size(); ++f) {
      ASSERT_NE(got.faces[f].faceParsing, nullptr) << f;
      // The matrix tells the faces apart, so a result stored on the wrong face is caught: the x
      // offsets are 6.25, 41.25, 76.25 and 111.25. Exact equality is right because the serial and
      // pooled passes do the same arithmetic.
      EXPECT_EQ(got.faces[f].faceParsing->matrix, expected.faces[f].faceParsing->matrix) << f;
      EXPECT_EQ(got.faces[f].faceParsing->images.size(), 7u) << f;
    }
  }
}

}  // namespace
