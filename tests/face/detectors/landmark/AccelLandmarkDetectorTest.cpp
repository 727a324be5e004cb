/*
 * Drives the landmark detector through its prepare, detect, wait and finish phases, mostly against
 * a scripted engine, and checks the input bytes, the call counts and the resulting face. A Script
 * supplies the outputs and return codes of the engine and records what the detector asked of it,
 * so it is declared before the detector that points to it. Geometry is checked by placing the
 * detector's own reference points in a frame with a known map, which a correct fit must recover.
 * That reference is scaled to the engine's input side, so init has to come before such a face is
 * built. The closing tests use the real engine factory, then check the model buffer and the tensor
 * constructor on their own.
 */
#include "face/detectors/landmark/AccelLandmarkDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/LandmarkSelection.h"
#include "face/detectors/AccelTestSupport.h"
#include "face/geometry/BoxTransforms.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/geometry/LandmarkGeometry.h"
#include "support/LogCapture.h"

namespace {

constexpr int kSide = 64;
constexpr float kPi = 3.14159265358979f;

using accel_test::ByteOutput;
using accel_test::FloatOutput;
using accel_test::Header;
using accel_test::Ramp;
using accel_test::Script;
using TestDetector = accel_test::Scripted<LVAI::AccelLandmarkDetector>;

const std::string kTflite = accel_test::Tflite();
const std::string kNeuronRaw = accel_test::NeuronRaw();
const std::string kNeuronContainer = accel_test::NeuronContainer();
const std::string kQnn = accel_test::Qnn();

// A registry holding the model under id 38, the id the detector looks up and also the accuracy
// type it writes into a finished face.
LVAI::ModelRegistry Registry(const std::string& model) { return accel_test::Registry(38, model); }

LVAI::OptionsInternal Options(int32_t workers = 1) {
  LVAI::OptionsInternal options;
  options.acceleratorWorkerCount = workers;
  // Four different margins, so that a swapped pair changes the expected box crop instead of
  // cancelling out.
  options.cropMargins = {0.1f, 0.2f, 0.3f, 0.4f};
  return options;
}

// Crop -> frame: 1.5 x, turned by 10 degrees, the crop's centre on (100, 80).
struct CropToFrame {
  float c = std::cos(10.0f * kPi / 180.0f);
  float s = std::sin(10.0f * kPi / 180.0f);
  float k = 1.5f;
  Eigen::Vector2f operator()(float u, float v) const {
    // Offsets are taken from the crop's centre, so the turn and the scale leave it in place: (32,
    // 32) gives du = dv = 0 and lands on (100, 80).
    const float du = u - kSide * 0.5f, dv = v - kSide * 0.5f;
    return {k * (c * du - s * dv) + 100.0f, k * (s * du + c * dv) + 80.0f};
  }
  // Row-major 2 x 3 of the map.
  LVAI::Affine6f matrix() const {
    const float h = kSide * 0.5f;
    // The same map with the centring folded into the translation. With h = 32 the crop's origin
    // lands near (61.06, 24.39), and the four crop corners stay within x 44 to 156 and y 24 to
    // 136, inside the 200 x 170 frames used with it.
    return {k * c, -k * s, 100.0f - k * (c * h - s * h),
            k * s, k * c,  80.0f - k * (s * h + c * h)};
  }
  LVAI::PointMatrix Map(const LVAI::PointMatrix& crop) const {
    LVAI::PointMatrix out(crop.rows(), 2);
    for (Eigen::Index i = 0; i < crop.rows(); ++i) {
      const Eigen::Vector2f p = (*this)(crop(i, 0), crop(i, 1));
      out(i, 0) = p.x();
      out(i, 1) = p.y();
    }
    return out;
  }
};

// Frame -> crop, shifted for pixel centres, as the warp receives it.
LVAI::Affine6f ShiftedForward(const LVAI::Affine6f& a) {
  LVAI::Affine6f m = a;
  // Works on pixel indices whose centres lie at index + 0.5: add 0.5 to the input, apply the map,
  // take 0.5 off the result. For a plain scale of 2 the translation becomes 0 + 0.5 * 2 - 0.5 =
  // 0.5, so index 0, centre 0.5, reaches 1.0 in the crop, which is index 0.5.
  m[2] = m[2] + 0.5f * (m[0] + m[1]) - 0.5f;
  m[5] = m[5] + 0.5f * (m[3] + m[4]) - 0.5f;
  return m;
}

// The outputs of a face: landmark values v that put every point on the crop fraction of
// the unit reference plus `shift`, two extra values, a planar feature and two logits.
void FaceOutputs(Script& s, float shift = 0.0f) {
  FloatOutput points;
  points.dims = {1, 1, 1, 262};
  // 260 values are the x, y pairs of 130 points, given as offsets from the unit reference. The
  // last two keep 0.25, so a test can tell whether they were passed on without the reference
  // added.
  points.values.assign(262, 0.25f);
  for (int k = 0; k < 260; ++k) points.values[k] = shift;
  s.tensors["0"] = points;
  // The second logit belongs to the face class: exp(log 9) / (1 + 9) = 0.9, the confidence the
  // tests expect from these outputs.
  s.tensors["1"] = {{1, 1, 1, 2}, {0.0f, std::log(9.0f)}};
  FloatOutput feature;
  // Two planes of 2 x 3 values, numbered 0 to 11 in memory order, so that any reordering shows in
  // the values themselves.
  feature.dims = {1, 2, 2, 3};
  for (int k = 0; k < 12; ++k) feature.values.push_back(static_cast<float>(k));
  s.tensors["2"] = feature;
}

// One face through the four phases in their required order, on one worker. It returns nothing
// about success; callers read the effect from the face and from the script's counters.
void RunPhases(LVAI::AccelLandmarkDetector& d, const LVAI::Image& frame, LVAI::FaceInternal& face,
               int32_t worker = 0) {
  const LVAI::OptionsInternal options = Options();
  d.prepareFace(frame, face, options, worker);
  d.detectFaceOnWorker(frame, face, options, worker);
  d.waitWorker(worker);
  d.finishFace(frame, face, options, worker);
}

// A face whose 17 points sit where CropToFrame puts the reference's 17 points.
LVAI::FaceInternal SeventeenPointFace(const LVAI::AccelLandmarkDetector& d) {
  LVAI::FaceInternal face;
  // Selecting from the scaled reference ties these points to the engine's input side, so the
  // detector must already have been initialised.
  face.landmarks = CropToFrame().Map(
      LVAI::selectLandmarks(d.scaledReference(), LVAI::kLandmarkIndex17));
  // The box and the zero roll deliberately disagree with the points, which lie around (100, 80)
  // and are turned by 10 degrees. A crop taken from the box instead would not give CropToFrame's
  // matrix.
  face.box = {20.0f, 10.0f, 30.0f, 30.0f};
  face.roll = 0.0f;
  return face;
}

void ExpectAffineNear(const LVAI::Affine6f& got, const LVAI::Affine6f& want, float tolerance) {
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "entry " << k;
}

TEST(AccelLandmarkDetectorTest, OutputNamesAndConfigurationPerModelKind) {
  struct Case {
    const char* what;
    std::string model;
    int32_t backend, device, mode;
    const char* landmark;
    const char* score;
    const char* feature;
    bool ownContainer;
  };
  // The leading bytes of the model decide backend, device, mode and output names together. Both
  // Neuron rows share a configuration and differ only in the container flag, which later decides
  // how the outputs are rescaled. Unrecognised bytes still initialise, with a zero configuration
  // and a separate set of names.
  const Case cases[] = {
      {"TFLite", kTflite, 4, 5, 1, "0", "1", "2", false},
      {"Neuron without the container", kNeuronRaw, 5, 5, 2, "0", "1", "2", false},
      {"Neuron in the container", kNeuronContainer, 5, 5, 2, "0", "1", "2", true},
      {"QNN", kQnn, 6, 5, 2, "fa", "fd", "feature", false},
      {"unknown bytes", Header({0x42, 0x42, 0x42, 0x42}), 0, 0, 0, "2297057593", "2297057596",
       "2795156322", false},
  };
  ASSERT_GT(std::size(cases), 0u);
  const std::string path = testing::TempDir() + "accel_landmark_model.bin";
  for (const Case& c : cases) {
    // A model can be registered as a path or as bytes. The chosen settings must be the same both
    // ways; only the load call made on the engine differs.
    for (const bool onFile : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (onFile ? " on a file" : " in a buffer"));
      LVAI::ModelRegistry registry;
      ASSERT_TRUE(accel_test::AddModel(registry, 38, c.model, onFile, path));
      Script script;
      TestDetector d(&script);
      ASSERT_EQ(d.init(Options(2), registry), 0);
      EXPECT_EQ(d.engineConfig().backendType, c.backend);
      EXPECT_EQ(d.engineConfig().device, c.device);
      EXPECT_EQ(d.engineConfig().performanceMode, c.mode);
      EXPECT_EQ(d.engineConfig().cacheDir, nullptr);
      EXPECT_EQ(d.landmarkOutputName(), c.landmark);
      EXPECT_EQ(d.scoreOutputName(), c.score);
      EXPECT_EQ(d.featureOutputName(), c.feature);
      EXPECT_EQ(d.ownContainer(), c.ownContainer);
      ASSERT_EQ(d.made.size(), 2u) << "one engine per worker";
      EXPECT_EQ(d.made[1].backendType, c.backend);
      // Two workers mean two loads: an engine is loaded per worker, not shared between them.
      EXPECT_EQ(onFile ? script.fileLoads : script.bufferLoads, 2);
      ASSERT_NE(d.worker(1), nullptr);
      EXPECT_EQ(d.worker(1)->landmarkOutputName, c.landmark);
      EXPECT_EQ(d.worker(1)->featureOutputName, c.feature);
      EXPECT_EQ(d.worker(1)->ownContainer, c.ownContainer);
      EXPECT_EQ(d.name(), "");
    }
  }
  std::remove(path.c_str());
}

TEST(AccelLandmarkDetectorTest, ModelEntryIsADeepCopyLoadedOnce) {
  // The registry only wraps the caller's bytes: the detector's copy must outlive them.
  std::vector<char> caller(kNeuronContainer.begin(), kNeuronContainer.end());
  LVAI::ModelRegistry registry;
  ASSERT_EQ(registry.appendFromBuffer(38, caller.data(), caller.size(), false), 0);
  Script script;
  TestDetector d(&script);
  ASSERT_EQ(d.init(Options(1), registry), 0);
  const LVAI::ModelEntry& own = d.models().at(38);
  EXPECT_EQ(own.kind, LVAI::ModelEntry::kMemory);
  ASSERT_EQ(own.bytes.size(), caller.size());
  EXPECT_NE(static_cast<const void*>(own.bytes.data), static_cast<const void*>(caller.data()));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(own.bytes.data) % 16, 0u);
  // Wiping the caller's memory shows that the detector does not read it any more: the first byte
  // of its own copy is still 0xFF.
  std::fill(caller.begin(), caller.end(), '\0');
  EXPECT_EQ(own.bytes.data[0], 0xFF);
  EXPECT_EQ(script.loadedSize, caller.size());

  // A second init keeps the model (another registry is not read), takes the new margins
  // and fills in the missing slots only.
  LVAI::OptionsInternal more = Options(3);
  more.cropMargins = {0.5f, 0.5f, 0.5f, 0.5f};
  // The second registry holds a TFLite model, which would have switched the backend to 4. Backend
  // 5 below shows that it was ignored. One engine existed and three are wanted, so two more are
  // made.
  ASSERT_EQ(d.init(more, Registry(kTflite)), 0);
  EXPECT_EQ(d.engineConfig().backendType, 5);
  EXPECT_TRUE(d.ownContainer());
  EXPECT_EQ(d.made.size(), 3u);
  EXPECT_EQ(d.cropMargins()[0], 0.5f);
  EXPECT_EQ(d.worker(0)->cropMargins[0], 0.1f) << "an existing worker keeps its copy";
  EXPECT_EQ(d.worker(2)->cropMargins[0], 0.5f);
  EXPECT_EQ(d.slotCount(), 3u);
}

TEST(AccelLandmarkDetectorTest, MissingModelAndEnginesThatCannotBeMade) {
  {
    Script script;
    TestDetector d(&script);
    lvtest::LogCapture log;
    // A model that is not registered is the case in which init reports failure, and it leaves no
    // slots. Below, engines that cannot be made still give 0.
    EXPECT_EQ(d.init(Options(2), LVAI::ModelRegistry()), -1);
    EXPECT_TRUE(log.Contains("can't not find model 38"));
    EXPECT_TRUE(d.made.empty());
    EXPECT_EQ(d.slotCount(), 0u);
  }
  struct Case {
    const char* what;
    bool engine;
    int load, init;
    const char* line;
  };
  // A null script makes the detector get no engine at all; the other rows give one whose load or
  // init returns an error code, which has to appear in the log line.
  const Case cases[] = {{"no engine", false, 0, 0, "null error"},
                        {"load fails", true, -7, 0, "Failed to load : -7"},
                        {"init fails", true, 0, -9, "Failed to init : -9"}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script;
    script.load = c.load;
    script.init = c.init;
    TestDetector d(c.engine ? &script : nullptr);
    lvtest::LogCapture log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(d.init(Options(2), Registry(kTflite)), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.Contains(c.line));
    // The slots are counted although they stay empty, so a later phase finds a null worker at a
    // valid index and has to return without touching the face. With no engine the input size stays
    // at -1.
    EXPECT_EQ(d.slotCount(), 2u);
    EXPECT_EQ(d.engine(0), nullptr);
    EXPECT_EQ(d.worker(0), nullptr);
    EXPECT_EQ(d.worker(1), nullptr);
    EXPECT_EQ(d.inputSize(), -1);
    LVAI::FaceInternal face;
    face.box = {10, 10, 40, 40};
    // A value that the detector would overwrite on success, so finding it unchanged proves that
    // finishing did nothing.
    face.confidence = 0.7f;
    RunPhases(d, Ramp(120, 100), face);
    EXPECT_EQ(script.runs, 0);
    EXPECT_EQ(face.confidence, 0.7f);
    EXPECT_EQ(face.landmarks.size(), 0);
  }
}

TEST(AccelLandmarkDetectorTest, NoWorkersOrAnIndexPastTheListsLeavesEveryPhaseInert) {
  struct Case {
    const char* what;
    int32_t workers;
    int32_t index;
    int32_t inputHeight;
  };
  // Three reasons for a phase to do nothing: no slots were made, the index lies outside them, or
  // the engine reports a side that is not positive. The last two rows ask for a worker at index 0,
  // so there it is the input size that stops the run.
  const Case cases[] = {{"worker count 0", 0, 0, kSide},
                        {"negative worker count", -3, 0, kSide},
                        {"index past the lists", 2, 2, kSide},
                        {"negative index", 2, -1, kSide},
                        {"input size 0", 1, 0, 0},
                        {"negative input size", 1, 0, -5}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script;
    script.height = c.inputHeight;
    // Usable outputs are in place, so an untouched face cannot be explained by the engine having
    // had nothing to give.
    FaceOutputs(script);
    TestDetector d(&script);
    ASSERT_EQ(d.init(Options(c.workers), Registry(kTflite)), 0);
    if (c.workers <= 0) {
      EXPECT_TRUE(d.made.empty());
      EXPECT_EQ(d.slotCount(), 0u);
    }
    LVAI::FaceInternal face;
    face.box = {30, 20, 40, 40};
    face.confidence = 0.4f;
    const LVAI::Image frame = Ramp(120, 100);
    RunPhases(d, frame, face, c.index);
    EXPECT_EQ(script.runs, 0);
    EXPECT_EQ(script.waits, 0);
    EXPECT_EQ(face.confidence, 0.4f);
    EXPECT_EQ(face.landmarks.size(), 0);
    EXPECT_TRUE(face.keptCrop().empty());
    // Adding 7 puts the index past the slots in each row; the negative index, for example, becomes
    // 6 against 2 slots. Running such a worker gives 0, and asking for one or for -1 must simply
    // return.
    EXPECT_EQ(d.runWorker(c.index + 7), 0);
    d.Get(c.index + 7);
    d.Get(-1);
  }
}

TEST(AccelLandmarkDetectorTest, EnsureCountGetAndTheInputBuffers) {
  Script script;
  TestDetector d(&script);
  d.EnsureCount(3);
  EXPECT_EQ(d.slotCount(), 3u);
  d.EnsureCount(1);
  EXPECT_EQ(d.slotCount(), 3u) << "never shrinks";
  // A worker count of 0 loads the model without making an engine, which lets the test create the
  // slots one by one and in an unusual order.
  ASSERT_EQ(d.init(Options(0), Registry(kTflite)), 0);
  EXPECT_TRUE(d.made.empty());
  d.Get(1);  // before engine 0: the input size is not known yet
  ASSERT_NE(d.worker(1), nullptr);
  EXPECT_EQ(d.worker(1)->inputSize, -1);
  // Engine 0 sets the input side for the whole detector. Worker 1 was made earlier and recorded
  // -1, so slot 0 has to be made first for the workers after it to know the side.
  d.Get(0);
  EXPECT_EQ(d.inputSize(), kSide);
  ASSERT_NE(d.worker(0), nullptr);
  d.Get(0);
  EXPECT_EQ(d.made.size(), 2u) << "an existing engine and worker are kept";

  // The references: the mean face in the square with 3/14 of margin, at 1 and at the side.
  const LVAI::PointMatrix& unit = d.unitReference();
  const LVAI::PointMatrix& scaled = d.scaledReference();
  ASSERT_EQ(unit.rows(), 142);
  ASSERT_EQ(scaled.rows(), 142);
  // The face is 0.7 wide and 3/14 of that is 0.15, which leaves the span 0.15 to 0.85. Vertically
  // only the centring is checked: the smallest and largest y must add up to 1.
  EXPECT_NEAR(unit.col(0).minCoeff(), 0.15f, 1e-5f);
  EXPECT_NEAR(unit.col(0).maxCoeff(), 0.85f, 1e-5f);
  EXPECT_NEAR(unit.col(1).minCoeff() + unit.col(1).maxCoeff(), 1.0f, 1e-5f);
  EXPECT_LE((scaled - unit * static_cast<float>(kSide)).cwiseAbs().maxCoeff(), 1e-4f);

  // Backend 4: a three-byte buffer holding the BGR crop in the Mat's own memory.
  const LVAI::AccelLandmarkWorker& w = *d.worker(0);
  EXPECT_EQ(w.inputBuffer.format(), LVNet::MAT_RGB);
  EXPECT_EQ(w.inputBuffer.memType(), LVNet::MEM_CPU);
  EXPECT_EQ(w.inputImage.format, LVAI::BGR);
  // The crop image is a view of the engine's input buffer, so warping into it fills the network
  // input without a further copy.
  EXPECT_EQ(w.inputImage.plane0, w.inputBuffer.data());
  EXPECT_EQ(w.inputImage.width, kSide);
  EXPECT_EQ(w.inputImage.height, kSide);
  // The worker points at the detector's reference and configuration instead of copying them, so
  // these must stay at the same address while it lives. The crop margins, by contrast, are copied
  // when the worker is made.
  EXPECT_EQ(w.unitReference, &d.unitReference());
  EXPECT_EQ(w.config, &d.engineConfig());

  // An engine whose input is not the first engine's square gets a buffer the crop does not
  // fit: that worker's phases do nothing.
  script.height = kSide / 2;
  d.EnsureCount(3);
  d.Get(2);
  ASSERT_NE(d.worker(2), nullptr);
  EXPECT_EQ(d.worker(2)->inputSize, kSide);
  EXPECT_EQ(d.worker(2)->inputImage.height, kSide / 2);
  FaceOutputs(script);
  LVAI::FaceInternal face;
  face.box = {30, 20, 40, 40};
  face.confidence = 0.4f;
  RunPhases(d, Ramp(120, 100), face, 2);
  // The engines share one script, so this counter covers them together: 0 here, then 1 once worker
  // 0 has run.
  EXPECT_EQ(script.runs, 0);
  EXPECT_EQ(face.confidence, 0.4f);
  RunPhases(d, Ramp(120, 100), face, 0);
  EXPECT_EQ(script.runs, 1) << "the other workers still run";

  // Backend 5: four channels, in device memory where there is some, else the heap.
  Script five;
  TestDetector n(&five);
  testing::internal::CaptureStderr();
  ASSERT_EQ(n.init(Options(1), Registry(kNeuronRaw)), 0);
  testing::internal::GetCapturedStderr();
  const LVAI::AccelLandmarkWorker& w5 = *n.worker(0);
  EXPECT_EQ(w5.inputBuffer.format(), LVNet::MAT_RGBA);
  EXPECT_FALSE(w5.inputBuffer.empty());
  EXPECT_EQ(w5.inputImage.format, LVAI::BGRA);
  EXPECT_EQ(w5.inputImage.plane0, w5.inputBuffer.data());
}

// Checks the crop in the engine's input bytes against the ramp at the mapped positions.
void ExpectRampCrop(const std::vector<uint8_t>& pixels, int channels,
                    const LVAI::Affine6f& cropToFrame) {
  ASSERT_GE(pixels.size(), static_cast<std::size_t>(kSide * kSide * channels));
  int wrong = 0;
  for (int v = 0; v < kSide; ++v)
    for (int u = 0; u < kSide; ++u) {
      // Crop pixel centres go through the unshifted crop-to-frame matrix and then back to a pixel
      // index. The ramp holds x in the first byte, y in the second and 77 in the third, so the
      // bytes themselves tell where a pixel was sampled.
      const float cu = u + 0.5f, cv = v + 0.5f;
      const float x = cropToFrame[0] * cu + cropToFrame[1] * cv + cropToFrame[2] - 0.5f;
      const float y = cropToFrame[3] * cu + cropToFrame[4] * cv + cropToFrame[5] - 0.5f;
      const uint8_t* p = &pixels[static_cast<std::size_t>((v * kSide + u) * channels)];
      // The 1.5 leaves room for interpolation and rounding to bytes. Mismatches are counted and
      // reported once, since a wrong matrix would otherwise print a failure for thousands of the
      // 4096 pixels.
      wrong += std::fabs(p[0] - x) > 1.5f || std::fabs(p[1] - y) > 1.5f || p[2] != 77;
      if (channels == 4) wrong += p[3] != 255;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(AccelLandmarkDetectorTest, CropByPointsOrByBox) {
  struct Case {
    const char* what;
    int points;  // 0: none
    float roll;
    bool byPoints;
    float tolerance;  // of the crop matrix
  };
  // In the rows with 17, 118 and 130 points the roll of 0.3 conflicts with the points' 10 degrees,
  // about 0.175, so only a fit that ignores the roll gives the expected matrix. With 5 points the
  // box is used although points are present. The fitted rows get a wider tolerance because their
  // matrix is estimated from points, not computed from the box.
  const Case cases[] = {
      {"17 points", 17, 0.3f, true, 1e-4f},
      {"118 points", 118, 0.3f, true, 1e-4f},
      {"130 points, taken to 142 and fitted on all of them", 130, 0.3f, true, 1e-4f},
      {"5 points", 5, 0.3f, false, 1e-5f},
      {"no points", 0, 0.3f, false, 1e-5f},
      {"no points, NaN roll counts as 0", 0, std::nanf(""), false, 1e-5f},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script;
    FaceOutputs(script);
    TestDetector d(&script);
    const LVAI::OptionsInternal options = Options(1);
    ASSERT_EQ(d.init(options, Registry(kTflite)), 0);
    const CropToFrame map;
    const LVAI::PointMatrix& ref = d.scaledReference();
    LVAI::FaceInternal face;
    face.box = {60.0f, 40.0f, 60.0f, 70.0f};
    face.roll = c.roll;
    if (c.points == 17) {
      face.landmarks = map.Map(LVAI::selectLandmarks(ref, LVAI::kLandmarkIndex17));
    } else if (c.points == 118) {
      face.landmarks = map.Map(ref.topRows(118));
    } else if (c.points == 130) {
      // Builds the 130 points by running the conversion table backwards: the row that target j is
      // read from receives reference row j. Converting them to 142 then brings the reference
      // points back, and source rows that no target uses stay zero.
      const LVAI::LandmarkConversion& conv = LVAI::GetLandmarkConversions().m_convFace;
      LVAI::PointMatrix source(130, 2);
      source.setZero();
      for (std::size_t j = 0; j < conv.m_vecSourceIndex.size(); ++j)
        if (conv.m_vecSourceIndex[j] >= 0) source.row(conv.m_vecSourceIndex[j]) = ref.row(j);
      face.landmarks = map.Map(source);
    } else if (c.points == 5) {
      face.landmarks = LVAI::PointMatrix::Constant(5, 2, 70.0f);
    }
    const LVAI::PointMatrix before = face.landmarks;
    const LVAI::Image frame = Ramp(200, 170);
    d.prepareFace(frame, face, options, 0);
    const LVAI::AccelLandmarkWorker& w = *d.worker(0);
    ASSERT_EQ(w.state, LVAI::AccelLandmarkWorker::kPrepared);
    LVAI::Affine6f inverse;
    if (c.byPoints) {
      inverse = map.matrix();
    } else {
      // A NaN roll is replaced by 0 here, while an infinite roll makes the detector refuse the
      // face, as BadInputLeavesTheFaceAsItWas checks.
      const float roll = std::isnan(c.roll) ? 0.0f : c.roll;
      const auto& m = options.cropMargins;
      inverse = LVAI::InvertAffine(LVAI::BoxToCropAffine(kSide, kSide, 60.0f, 40.0f, 60.0f, 70.0f,
                                                         roll, m[0], m[1], m[2], m[3]));
    }
    ExpectAffineNear(w.inverse, inverse, c.tolerance);
    // The worker keeps two conventions: inverse is the plain crop-to-frame map used for the
    // landmarks, while forward is frame-to-crop with the pixel-centre shift for the warp. Mixing
    // them would move results by a fraction of a pixel.
    ExpectAffineNear(w.forward, ShiftedForward(LVAI::InvertAffine(w.inverse)), 1e-5f);
    ASSERT_EQ(face.landmarks.rows(), before.rows());
    EXPECT_TRUE(face.landmarks == before) << "preparing changes nothing in the face";

    d.detectFaceOnWorker(frame, face, options, 0);
    ASSERT_EQ(script.runs, 1);
    EXPECT_EQ(script.inputFormat, LVNet::MAT_RGB);
    EXPECT_EQ(script.mean, std::vector<float>(3, 0.0f));
    EXPECT_EQ(script.scale, std::vector<float>(3, 0.003921569f));
    ExpectRampCrop(script.pixels, 3, w.inverse);
  }
}

TEST(AccelLandmarkDetectorTest, OutputsBecomeTheFaceRecord) {
  Script script;
  TestDetector d(&script);
  ASSERT_EQ(d.init(Options(1), Registry(kTflite)), 0);
  FaceOutputs(script, 0.01f);
  LVAI::FaceInternal face = SeventeenPointFace(d);
  face.confidence = 0.2f;
  RunPhases(d, Ramp(200, 170), face);
  // On this backend the run is synchronous, so the single wait comes from waitWorker and finishing
  // adds none. The Neuron test below counts a second one.
  EXPECT_EQ(script.waits, 1) << "waitWorker waits on the engine";
  EXPECT_EQ(script.asyncRuns, 0);

  // Every point is the unit reference moved by 0.01 of the side, taken back to the frame.
  const CropToFrame map;
  const LVAI::PointMatrix& unit = d.unitReference();
  ASSERT_EQ(face.landmarks.rows(), 130);
  ASSERT_EQ(face.landmarks.cols(), 2);
  float worst = 0.0f;
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (int k = 0; k < 130; ++k) {
    const Eigen::Vector2f want =
        map(kSide * (unit(k, 0) + 0.01f), kSide * (unit(k, 1) + 0.01f));
    worst = std::fmax(worst, (face.landmarks.row(k).transpose() - want).cwiseAbs().maxCoeff());
    x0 = std::fmin(x0, face.landmarks(k, 0));
    y0 = std::fmin(y0, face.landmarks(k, 1));
    x1 = std::fmax(x1, face.landmarks(k, 0));
    y1 = std::fmax(y1, face.landmarks(k, 1));
  }
  EXPECT_LE(worst, 2e-3f);
  // The face's incoming box is replaced by the tight bounds of the 130 new points, stored as left,
  // top, width and height.
  EXPECT_NEAR(face.box[0], x0, 1e-4f);
  EXPECT_NEAR(face.box[1], y0, 1e-4f);
  EXPECT_NEAR(face.box[2], x1 - x0, 1e-4f);
  EXPECT_NEAR(face.box[3], y1 - y0, 1e-4f);
  const float referenceRoll = LVAI::ComputeRollFromEyes(unit);
  // Moving and scaling do not change the angle of the eye line, so the new roll is the reference's
  // own roll plus the map's 10 degrees.
  EXPECT_NEAR(face.roll, referenceRoll + 10.0f * kPi / 180.0f, 1e-3f);
  EXPECT_NEAR(face.confidence, 0.9f, 1e-6f);
  EXPECT_EQ(face.landmarkAccuracyType(), 38);
  ExpectAffineNear(face.keptCropInverse(), map.matrix(), 1e-4f);

  // The kept crop: a copy of the network input, not the buffer itself.
  const LVAI::Image& crop = face.keptCrop();
  ASSERT_FALSE(crop.empty());
  EXPECT_EQ(crop.width, kSide);
  EXPECT_EQ(crop.height, kSide);
  EXPECT_EQ(crop.format, LVAI::BGR);
  EXPECT_NE(crop.plane0, d.worker(0)->inputBuffer.data());
  // Compares the first row only, 64 * 3 = 192 bytes, which needs no assumption about the stride
  // between rows.
  EXPECT_EQ(std::memcmp(crop.plane0, script.pixels.data(), kSide * 3), 0);

  // The landmark tensor keeps its shape and its values past the first 260.
  const LVAI::Tensor& out = face.landmarkOutput();
  EXPECT_EQ(out.shape, (std::vector<int>{1, 1, 1, 262}));
  ASSERT_EQ(out.count, 262);
  // The stored tensor holds unit-square positions with the reference already added, not the raw
  // offsets. Index 259 is 2 * 129 + 1, the y of the last point; the two values after it get
  // nothing added.
  EXPECT_FLOAT_EQ(out.data[0], 0.01f + unit(0, 0));
  EXPECT_FLOAT_EQ(out.data[259], 0.01f + unit(129, 1));
  EXPECT_EQ(out.data[260], 0.25f);
  EXPECT_EQ(out.data[261], 0.25f);

  // The planar feature [1, 2, 2, 3] stored channel-last under its own shape.
  const LVAI::Tensor& feature = face.featureMap();
  EXPECT_EQ(feature.shape, (std::vector<int>{1, 2, 2, 3}));
  ASSERT_EQ(feature.count, 12);
  // The value at plane c, row h, column w moves from c * 6 + h * 3 + w to (h * 3 + w) * 2 + c. So
  // 6, the first value of the second plane, goes to index 1, right after 0.
  const float want[12] = {0, 6, 1, 7, 2, 8, 3, 9, 4, 10, 5, 11};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(feature.data[k], want[k]) << k;

  // Without a feature output the map is released.
  script.tensors.erase("2");
  // The same face is used again, so its map from the previous run has to be cleared; otherwise it
  // would sit beside landmarks from a newer run.
  RunPhases(d, Ramp(200, 170), face);
  EXPECT_EQ(face.featureMap().count, 0);
  EXPECT_EQ(face.featureMap().data, nullptr);
  EXPECT_EQ(face.landmarks.rows(), 130);
}

TEST(AccelLandmarkDetectorTest, WorkersRunTheirFacesAtTheSameTime) {
  constexpr int kWorkers = 4;
  // One script per engine gives each thread its own outputs and counters. The vector has its full
  // size before the detector takes its address and is not resized afterwards, so the elements stay
  // where they are.
  std::vector<Script> scripts(kWorkers);
  for (int k = 0; k < kWorkers; ++k) FaceOutputs(scripts[k], 0.01f * k);
  TestDetector d(nullptr, &scripts);
  ASSERT_EQ(d.init(Options(kWorkers), Registry(kTflite)), 0);
  ASSERT_EQ(d.made.size(), static_cast<std::size_t>(kWorkers));
  const LVAI::Image frame = Ramp(200, 170);
  const LVAI::FaceInternal start = SeventeenPointFace(d);
  std::vector<LVAI::FaceInternal> faces(kWorkers);
  std::vector<std::thread> threads;
  for (int k = 0; k < kWorkers; ++k)
    threads.emplace_back([&, k] {
      for (int round = 0; round < 20; ++round) {
        // Starting again from the 17 points makes the rounds identical. The threads share only the
        // detector, the frame and this starting face; the face, worker and script they write to
        // are their own.
        faces[k] = start;
        RunPhases(d, frame, faces[k], k);
      }
    });
  for (std::thread& t : threads) t.join();
  // Each face took its own worker's outputs: the points moved by that worker's shift.
  const CropToFrame map;
  const LVAI::PointMatrix& unit = d.unitReference();
  for (int k = 0; k < kWorkers; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(scripts[k].runs, 20);
    ASSERT_EQ(faces[k].landmarks.rows(), 130);
    const float shift = 0.01f * k;
    // Neighbouring workers differ by 0.01 of the side, 0.96 of a frame pixel, so taking another
    // worker's outputs would miss the 2e-3 tolerance by far.
    const Eigen::Vector2f want = map(kSide * (unit(40, 0) + shift), kSide * (unit(40, 1) + shift));
    EXPECT_NEAR(faces[k].landmarks(40, 0), want.x(), 2e-3f);
    EXPECT_NEAR(faces[k].landmarks(40, 1), want.y(), 2e-3f);
  }
}

// The fused multiply-add the fixed landmark rescale needs, on values where the unfused form
// rounds differently.
std::vector<float> FusedSensitiveValues() {
  std::vector<float> picked;
  for (int k = 0; k < 5000 && picked.size() < 262; ++k) {
    const float v = 100.0f + 0.37f * static_cast<float>(k);
    // The volatile makes the compiler store the product rounded to float. Without it the multiply
    // and the add could be contracted into the fused form, and the comparison would find no
    // differences.
    volatile float product = v * 0.002576855f;
    const float unfused = product + -0.32983744f;
    if (std::fma(v, 0.002576855f, -0.32983744f) != unfused) picked.push_back(v);
  }
  return picked;
}

TEST(AccelLandmarkDetectorTest, NeuronOutputsWithAndWithoutTheContainer) {
  const std::vector<float> raw = FusedSensitiveValues();
  ASSERT_EQ(raw.size(), 262u) << "values where fused and unfused rounding differ";
  struct Case {
    const char* what;
    std::string model;
    bool fixed;
    float featureOffset, featureScale;
    float scoreOffset, scoreScale;
  };
  // The engine's offsets and scales are filled in on the fixed row as well, where using them would
  // give wrong numbers. In the container a feature byte q becomes (offset + q) * scale, so 5 gives
  // (3 + 5) * 0.5 = 4, while the fixed rule gives 5 * 0.09484367, about 0.474.
  const Case cases[] = {
      {"without the container the fixed constants hold", kNeuronRaw, true, 3.0f, 0.5f, 4.0f,
       2.0f},
      {"in the container the engine's quantisation holds", kNeuronContainer, false, 3.0f, 0.5f,
       -100.0f, 0.1f},
      {"an offset of 5e-7 counts as none", kNeuronContainer, false, 5e-7f, 0.5f, -100.0f, 0.1f},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script;
    TestDetector d(&script);
    testing::internal::CaptureStderr();
    ASSERT_EQ(d.init(Options(1), Registry(c.model)), 0);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(d.engineConfig().backendType, 5);
    script.tensors["0"] = {{1, 262, 1, 1}, raw};
    ByteOutput feature;
    feature.n = 1;
    feature.rows = 2;
    feature.cols = 2;
    feature.channels = 3;
    feature.stride = 4;  // a spare byte per pixel that must not be read
    // Four pixels of three channels, padded to four bytes. The 99s would show up in the map if the
    // stride were ignored. The bytes are already channel-last, so value k is expected at position
    // k without reordering.
    feature.bytes = {0, 1, 2, 99, 3, 4, 5, 99, 6, 7, 8, 99, 9, 10, 11, 99};
    feature.offset = c.featureOffset;
    feature.scale = c.featureScale;
    script.mats["2"] = feature;
    ByteOutput score;
    score.cols = 2;
    // In the container these become (-100 + 117) * 0.1 = 1.7 and 3.9, a confidence of about 0.900.
    // With the fixed constants 117 maps to 0 and 139 to 22 * 0.09927128, about 2.184, which gives
    // about 0.899.
    score.bytes = {117, 139};
    score.offset = c.scoreOffset;
    score.scale = c.scoreScale;
    script.mats["1"] = score;

    LVAI::FaceInternal face = SeventeenPointFace(d);
    const LVAI::OptionsInternal options = Options();
    const LVAI::Image frame = Ramp(200, 170);
    d.prepareFace(frame, face, options, 0);
    d.detectFaceOnWorker(frame, face, options, 0);
    // This backend starts its run in the background: the synchronous counter stays at 0 and the
    // outputs may be read only after a wait.
    EXPECT_EQ(script.runs, 0);
    EXPECT_EQ(script.asyncRuns, 1);
    EXPECT_FALSE(script.asyncWaitFlag);
    EXPECT_EQ(script.performance, (std::vector<std::pair<int, int>>{{2, 10}}));
    EXPECT_EQ(script.inputFormat, LVNet::MAT_RGBA);
    ExpectRampCrop(script.pixels, 4, d.worker(0)->inverse);
    d.waitWorker(0);
    EXPECT_EQ(script.waits, 1);
    d.finishFace(frame, face, options, 0);
    // Finishing waits even though waitWorker has already done so, so a caller that skips
    // waitWorker still does not read outputs too early.
    EXPECT_EQ(script.waits, 2) << "finishing waits itself";

    const LVAI::PointMatrix& unit = d.unitReference();
    const LVAI::Tensor& out = face.landmarkOutput();
    ASSERT_EQ(out.count, 262);
    for (int k = 0; k < 262; ++k) {
      // The fixed rescale maps a raw 128 to 0, as 128 * 0.002576855 = 0.32983744. The comparison
      // is exact, so the detector must use a fused multiply-add and add the reference afterwards
      // as a separate step; another order rounds differently.
      float v = c.fixed ? std::fma(raw[k], 0.002576855f, -0.32983744f) : raw[k];
      if (k < 260) v += unit(k / 2, k % 2);
      ASSERT_EQ(out.data[k], v) << k;
    }
    const LVAI::Tensor& map = face.featureMap();
    EXPECT_EQ(map.shape, (std::vector<int>{1, 2, 2, 3}));
    ASSERT_EQ(map.count, 12);
    for (int k = 0; k < 12; ++k) {
      const float q = static_cast<float>(k);
      float want = q * 0.09484367f;
      if (!c.fixed)
        want = std::fabs(c.featureOffset) >= 1e-6f ? (c.featureOffset + q) * c.featureScale
                                                   : q * c.featureScale;
      ASSERT_EQ(map.data[k], want) << k;
    }
    const double s0 = c.fixed ? (117.0 - 117.0) * 0.09927128 : (c.scoreOffset + 117.0) * c.scoreScale;
    const double s1 = c.fixed ? (139.0 - 117.0) * 0.09927128 : (c.scoreOffset + 139.0) * c.scoreScale;
    EXPECT_NEAR(face.confidence, std::exp(s1) / (std::exp(s0) + std::exp(s1)), 1e-6);
  }
}

TEST(AccelLandmarkDetectorTest, FaceScoresFromFloatAndQuantisedOutputs) {
  struct Case {
    const char* what;
    std::vector<float> logits;  // empty: no float output
    std::vector<uint8_t> bytes;  // empty: no byte output
    float offset, scale;
    float confidence;
  };
  // The float output is used where there is one, otherwise the bytes. Logits of 1000 overflow a
  // plain exponential, and infinity over infinity is not a number, so the result has to be formed
  // without that. For the bytes 10 and 30, (10 - 10) * 0.1 = 0 and (30 - 10) * 0.1 = 2, giving
  // about 0.881. A NaN or a lone value counts as no face.
  const Case cases[] = {
      {"two logits", {0.0f, std::log(9.0f)}, {}, 0, 1, 0.9f},
      {"the face class first", {std::log(9.0f), 0.0f}, {}, 0, 1, 0.1f},
      {"large logits stay finite", {0.0f, 1000.0f}, {}, 0, 1, 1.0f},
      {"large logits the other way", {1000.0f, 0.0f}, {}, 0, 1, 0.0f},
      {"a logit that is not a number", {std::nanf(""), 0.0f}, {}, 0, 1, 0.0f},
      {"a single value", {2.0f}, {}, 0, 1, 0.0f},
      {"no score output", {}, {}, 0, 1, 0.0f},
      {"bytes with the engine's quantisation", {}, {10, 30}, -10.0f, 0.1f,
       static_cast<float>(std::exp(2.0) / (1.0 + std::exp(2.0)))},
      {"a single byte", {}, {200}, 0.0f, 1.0f, 0.0f},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script;
    TestDetector d(&script);
    ASSERT_EQ(d.init(Options(1), Registry(kTflite)), 0);
    FaceOutputs(script);
    script.tensors.erase("1");
    if (!c.logits.empty())
      script.tensors["1"] = {{1, 1, 1, static_cast<int>(c.logits.size())}, c.logits};
    if (!c.bytes.empty()) {
      ByteOutput b;
      b.cols = static_cast<int>(c.bytes.size());
      b.bytes = c.bytes;
      b.offset = c.offset;
      b.scale = c.scale;
      script.mats["1"] = b;
    }
    LVAI::FaceInternal face = SeventeenPointFace(d);
    // Differs from the expected results, so the rows that end at 0 show that the score was written
    // and not merely left alone.
    face.confidence = 0.5f;
    RunPhases(d, Ramp(200, 170), face);
    ASSERT_EQ(face.landmarks.rows(), 130);
    EXPECT_NEAR(face.confidence, c.confidence, 1e-6f);
  }
}

TEST(AccelLandmarkDetectorTest, MissingOrShortLandmarkOutputMarksTheFace) {
  struct Case {
    const char* what;
    int values;  // 0: no output
  };
  // 260 values are needed for 130 points, so 259 is the closest count that is too short.
  const Case cases[] = {{"no landmark output", 0}, {"259 values", 259}, {"2 values", 2}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script;
    TestDetector d(&script);
    ASSERT_EQ(d.init(Options(1), Registry(kTflite)), 0);
    FaceOutputs(script);
    script.tensors.erase("0");
    if (c.values > 0) script.tensors["0"] = {{1, 1, 1, c.values}, std::vector<float>(c.values)};
    LVAI::FaceInternal face = SeventeenPointFace(d);
    const LVAI::PointMatrix before = face.landmarks;
    face.confidence = 0.8f;
    // Leftovers of an earlier face. They must be cleared together with the confidence, or they
    // would pass for the record of this run.
    face.keptCrop() = Ramp(8, 8);
    face.landmarkOutput() = LVAI::Tensor({1, 4});
    face.featureMap() = LVAI::Tensor({1, 4});
    RunPhases(d, Ramp(200, 170), face);
    EXPECT_EQ(script.runs, 1);
    // The engine did run but gave no usable points, so the face is marked with confidence 0 and
    // keeps its old points. In BadInputLeavesTheFaceAsItWas the confidence is left alone as well.
    EXPECT_EQ(face.confidence, 0.0f);
    EXPECT_TRUE(face.keptCrop().empty());
    EXPECT_EQ(face.landmarkOutput().data, nullptr);
    EXPECT_EQ(face.featureMap().data, nullptr);
    ASSERT_EQ(face.landmarks.rows(), before.rows()) << "the points stay";
    EXPECT_TRUE(face.landmarks == before);
  }
}

TEST(AccelLandmarkDetectorTest, BadInputLeavesTheFaceAsItWas) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    LVAI::Box4f box;
    float roll;
    bool nanPoints;
    bool nanOutputs;
    int infer;
    int wait;
    bool fiveBackend;
  };
  // The first four rows carry no points, so box and roll decide the crop and must be finite and
  // not empty. The NaN point comes with a valid box, yet there is no fallback to that box. The two
  // failing runs differ in when the error appears: at the run itself, or at the wait for a run
  // that started well.
  const Case cases[] = {
      {"a box that is not a number", {nan, 10, 40, 40}, 0.0f, false, false, 0, 0, false},
      {"an infinite box", {10, 10, inf, 40}, 0.0f, false, false, 0, 0, false},
      {"an empty box", {10, 10, 0, 0}, 0.0f, false, false, 0, 0, false},
      {"an infinite roll", {10, 10, 40, 40}, inf, false, false, 0, 0, false},
      {"17 points with a NaN", {10, 10, 40, 40}, 0.0f, true, false, 0, 0, false},
      {"outputs that are not numbers", {10, 10, 40, 40}, 0.0f, false, true, 0, 0, false},
      {"a failed run", {10, 10, 40, 40}, 0.0f, false, false, -3, 0, false},
      {"a failed background run", {10, 10, 40, 40}, 0.0f, false, false, 0, -5, true},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script;
    TestDetector d(&script);
    testing::internal::CaptureStderr();
    ASSERT_EQ(d.init(Options(1), Registry(c.fiveBackend ? kNeuronContainer : kTflite)), 0);
    FaceOutputs(script);
    const LVAI::Image frame = Ramp(200, 170);

    // A first face through every phase, so that the worker holds its outputs.
    LVAI::FaceInternal first = SeventeenPointFace(d);
    RunPhases(d, frame, first);
    ASSERT_EQ(first.landmarks.rows(), 130);
    // The error codes are set only now, so that the first face succeeds. A detector that failed to
    // notice the bad second face would then hand it the first face's outputs.
    script.infer = c.infer;
    script.wait = c.wait;
    // Index 7 is the y of point 3. One bad value is enough for the whole output to be rejected,
    // not just that point.
    if (c.nanOutputs) script.tensors["0"].values[7] = nan;

    LVAI::FaceInternal face;
    face.box = c.box;
    face.roll = c.roll;
    face.confidence = 0.6f;
    if (c.nanPoints) {
      face.landmarks = SeventeenPointFace(d).landmarks;
      face.landmarks(3, 1) = nan;
    }
    const LVAI::PointMatrix before = face.landmarks;
    RunPhases(d, frame, face);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(face.confidence, 0.6f);
    // Only the row count is compared, because the NaN row would not compare equal to itself.
    EXPECT_EQ(face.landmarks.rows(), before.rows());
    EXPECT_EQ(face.landmarkAccuracyType(), LVAI::FaceInternal().landmarkAccuracyType());
    EXPECT_TRUE(face.keptCrop().empty());
    EXPECT_EQ(face.landmarkOutput().count, 0);
    for (int k = 0; k < 4; ++k)
      EXPECT_TRUE(face.box[k] == c.box[k] || (std::isnan(face.box[k]) && std::isnan(c.box[k])));
  }
}

TEST(AccelLandmarkDetectorTest, UnsupportedPointPairFallsBackToTheBox) {
  Script script;
  TestDetector d(&script);
  const LVAI::OptionsInternal options = Options(1);
  ASSERT_EQ(d.init(options, Registry(kTflite)), 0);
  FaceOutputs(script);
  // 34 values in one column: a point count that fits no pair of the similarity estimate.
  LVAI::FaceInternal face;
  // 34 values are as many as 17 points of two columns hold, but here they form 34 rows against 17
  // reference points, which is what the logged pair (34, 17) reports. Unlike a NaN among the
  // points, this mismatch lets the box take over.
  face.landmarks = LVAI::PointMatrix::Constant(34, 1, 50.0f);
  face.box = {60.0f, 40.0f, 60.0f, 70.0f};
  face.roll = 0.1f;
  lvtest::LogCapture log;
  d.prepareFace(Ramp(200, 170), face, options, 0);
  EXPECT_TRUE(log.Contains("Invalid Shape (34, 17)"));
  const auto& m = options.cropMargins;
  const LVAI::Affine6f box = LVAI::BoxToCropAffine(kSide, kSide, 60.0f, 40.0f, 60.0f, 70.0f,
                                                   0.1f, m[0], m[1], m[2], m[3]);
  ExpectAffineNear(d.worker(0)->forward, ShiftedForward(box), 1e-5f);
  d.detectFaceOnWorker(Ramp(200, 170), face, options, 0);
  d.finishFace(Ramp(200, 170), face, options, 0);
  EXPECT_EQ(face.landmarks.rows(), 130);
}

TEST(AccelLandmarkDetectorTest, PhasesOutOfOrderReadNothing) {
  Script script;
  TestDetector d(&script);
  const LVAI::OptionsInternal options = Options(1);
  ASSERT_EQ(d.init(options, Registry(kTflite)), 0);
  FaceOutputs(script);
  const LVAI::Image frame = Ramp(200, 170);
  LVAI::FaceInternal face = SeventeenPointFace(d);
  face.confidence = 0.3f;
  // The worker remembers how far its face has come. Calling a phase whose predecessor has not run
  // must leave the face and the engine alone.
  d.finishFace(frame, face, options, 0);  // nothing ran
  d.detectFaceOnWorker(frame, face, options, 0);  // nothing prepared
  EXPECT_EQ(script.runs, 0);
  d.finishFace(frame, face, options, 0);
  EXPECT_EQ(face.confidence, 0.3f);
  d.prepareFace(frame, face, options, 0);
  d.detectFaceOnWorker(frame, face, options, 0);
  d.finishFace(frame, face, options, 0);
  EXPECT_NEAR(face.confidence, 0.9f, 1e-6f);
  face.confidence = 0.3f;
  d.finishFace(frame, face, options, 0);  // read once per run
  EXPECT_EQ(face.confidence, 0.3f);
  // An empty frame prepares nothing.
  d.prepareFace(LVAI::Image(), face, options, 0);
  d.detectFaceOnWorker(LVAI::Image(), face, options, 0);
  EXPECT_EQ(script.runs, 1);
}

TEST(AccelLandmarkDetectorTest, TruncatedModelLogsAndLeavesThePhasesInert) {
  // Through the real engine factory: the bytes of a TFL3 envelope cut short, and a model
  // cut inside the container header.
  std::string envelope = kTflite;
  const uint32_t payload = 100000;
  // Writes a length of 100000 over four bytes of the envelope and then keeps only 40 bytes in all,
  // so the stated length reaches far beyond the data.
  std::memcpy(&envelope[24], &payload, 4);
  const std::string cases[] = {envelope.substr(0, 40), kNeuronContainer.substr(0, 6)};
  ASSERT_GT(std::size(cases), 0u);
  for (const std::string& model : cases) {
    SCOPED_TRACE(model.size());
    LVAI::AccelLandmarkDetector d;
    lvtest::LogCapture log;
    testing::internal::CaptureStderr();
    // As with the scripted failures, init gives 0 and only the log and the empty slots show that
    // the engines could not be made. The cut container must not count as the detector's own
    // container either.
    EXPECT_EQ(d.init(Options(2), Registry(model)), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.Contains("Failed to load") || log.Contains("Failed to init"));
    EXPECT_FALSE(d.ownContainer());
    EXPECT_EQ(d.engine(0), nullptr);
    EXPECT_EQ(d.worker(0), nullptr);
    LVAI::FaceInternal face;
    face.box = {10, 10, 50, 50};
    face.confidence = 0.5f;
    RunPhases(d, Ramp(100, 100), face);
    EXPECT_EQ(face.confidence, 0.5f);
    EXPECT_EQ(face.landmarks.size(), 0);
  }
}

TEST(ModelEntryTest, CloneReserveAndMove) {
  const std::string model = kTflite;
  LVAI::ModelRegistry registry;
  ASSERT_EQ(registry.appendFromBuffer(38, model.data(), model.size(), false), 0);
  const LVAI::DataBuffer& wrapped = registry.at(38);
  // A count of 0 marks memory the buffer does not own, and the clone below starts at 1 with a
  // block of its own.
  EXPECT_EQ(wrapped.bytes.refCount(), 0) << "caller memory";

  LVAI::DataBuffer copy = wrapped.Clone();
  EXPECT_EQ(copy.kind, LVAI::ModelEntry::kMemory);
  ASSERT_EQ(copy.bytes.size(), model.size());
  EXPECT_NE(static_cast<const void*>(copy.bytes.data), static_cast<const void*>(model.data()));
  EXPECT_EQ(std::memcmp(copy.bytes.data, model.data(), model.size()), 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.bytes.data) % 16, 0u);
  EXPECT_EQ(copy.bytes.refCount(), 1);
  const LVAI::DataBuffer none = LVAI::DataBuffer().Clone();
  EXPECT_EQ(none.bytes.data, nullptr);
  EXPECT_EQ(none.kind, LVAI::ModelEntry::kNone);

  // Reserve keeps a sole block that holds the size and less than twice it.
  const uint8_t* block = copy.bytes.data;
  // The size shrinks to 40 while the block stays, and growing back to 64 reuses it, so capacity is
  // tracked apart from size. By the rule above, both steps hold only if the block has at least 64
  // and fewer than 80 bytes, which ties this test to the length of the TFLite model.
  ASSERT_TRUE(copy.Reserve(40));
  EXPECT_EQ(copy.bytes.data, block);
  EXPECT_EQ(copy.bytes.size(), 40u);
  ASSERT_TRUE(copy.Reserve(64));
  EXPECT_EQ(copy.bytes.data, block);
  LVAI::DataBuffer sharer = copy;
  EXPECT_EQ(copy.bytes.refCount(), 2);
  // The size would fit, but sharer still reads this block. Copy therefore moves to a new one and
  // gives up its reference, which leaves sharer as the only owner.
  ASSERT_TRUE(copy.Reserve(60));
  EXPECT_NE(copy.bytes.data, block) << "a shared block is not reused";
  EXPECT_EQ(copy.bytes.refCount(), 1);
  EXPECT_EQ(sharer.bytes.data, block);
  ASSERT_TRUE(copy.Reserve(20));
  EXPECT_EQ(copy.bytes.size(), 20u);
  ASSERT_TRUE(copy.Reserve(0));
  EXPECT_EQ(copy.bytes.data, nullptr);

  // Move assignment drops the old block and takes the other's.
  LVAI::DataBuffer target = wrapped.Clone();
  target = std::move(sharer);
  EXPECT_EQ(target.bytes.data, block);
  // Still 1: the move hands over sharer's reference instead of adding one, and sharer is left
  // empty.
  EXPECT_EQ(target.bytes.refCount(), 1);
  EXPECT_EQ(sharer.bytes.data, nullptr);
  EXPECT_EQ(sharer.bytes.size(), 0u);
}

TEST(LvaiTensorShapeTest, ConstructedForAShape) {
  struct Case {
    std::vector<int> shape;
    int count;
  };
  // The count is the product of the sizes, 2 * 3 * 4 * 5 = 120 for instance. A zero or negative
  // size gives an empty tensor, and so does 65536 * 65536 = 4294967296, which does not fit an int.
  // The shape is kept as given even then.
  const Case cases[] = {{{1, 130, 2}, 260}, {{2, 3, 4, 5}, 120}, {{}, 0}, {{3, 0, 2}, 0},
                        {{4, -1}, 0}, {{65536, 65536}, 0}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    lvtest::LogCapture log;
    const LVAI::Tensor t(c.shape);
    EXPECT_EQ(t.count, c.count);
    EXPECT_EQ(t.shape, c.shape);
    EXPECT_EQ(t.data != nullptr, c.count > 0);
    if (c.count > 0) {
      EXPECT_EQ(t.end - t.data, c.count);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(t.data) % 16, 0u);
    }
    // An empty shape is a valid way to ask for an empty tensor and logs nothing; the other shapes
    // with a count of 0 are reported.
    EXPECT_EQ(log.Contains("Invalid Shape"), c.count == 0 && !c.shape.empty());
  }
}

}  // namespace
