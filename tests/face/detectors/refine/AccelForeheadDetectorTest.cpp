/*
 * Tests the forehead detector on scripted engines that return prepared tensors and codes and
 * record what they were given, so no real network is needed. A test initialises the detector from
 * a registry holding model 72, then places the detector's own contour template on a face by a
 * known transform. The expected forehead points are then the forehead template plus the scripted
 * offsets, sent through that same transform. The templates exist only after init with a non-zero
 * input side, so init comes before any face is built. A face goes through detectFace, through the
 * stages prepareFace, detectFaceOnWorker and finishFace, or in a group through detect, which
 * spreads faces over the engine slots.
 */
#include "face/detectors/refine/AccelForeheadDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "face/detectors/AccelTestSupport.h"
#include "face/thread/ThreadPool.h"
#include "support/LogCapture.h"

namespace {

// The templates scale with this side: 64 is its half, 115.2 is 0.9 of it and 12.8 is 0.1 of it.
constexpr int kSide = 128;
constexpr float kPi = 3.14159265358979f;

// The scripted engines of the accelerator tests, with this network's input side.
struct Script : accel_test::Script {
  // The sides must be set before init, because the detector builds its templates there; a height
  // of 0 leaves them empty.
  Script() {
    height = kSide;
    width = kSide;
  }
};

// Engine k follows script k of the per-engine list, the shared script past its end.
using TestDetector = accel_test::Scripted<LVAI::AccelForeheadDetector>;

const std::string& kTflite = accel_test::Tflite();
// Both Neuron models run on the same backend, but only the raw one has its output rescaled, so the
// tests need both.
const std::string& kNeuronRaw = accel_test::NeuronRaw();
const std::string& kNeuronContainer = accel_test::NeuronContainer();
const std::string& kQnn = accel_test::Qnn();
using accel_test::Header;

// The network's one output of `values` floats.
accel_test::FloatOutput Flat(std::vector<float> values) {
  // The size is read before the vector is moved from; afterwards it could no longer be relied on.
  const int n = static_cast<int>(values.size());
  return {{1, 1, 1, n}, std::move(values)};
}

// init looks for model 72, so passing any other id produces the failing case.
LVAI::ModelRegistry Registry(const std::string& model, int32_t id = 72) {
  return accel_test::Registry(id, model);
}

// One engine slot is made per worker, so the count also sets how many faces can have a slot of
// their own.
LVAI::OptionsInternal Options(int32_t workers = 1) {
  LVAI::OptionsInternal options;
  options.acceleratorWorkerCount = workers;
  return options;
}

// Over the area the identity test reads back, channel 0 follows x, channel 1 follows y and channel
// 2 stays 77, so a sampled pixel tells where it came from.
LVAI::Image Ramp(int width = 256, int height = 256) { return accel_test::Ramp(width, height); }

// Crop -> frame: k times, turned by `degrees`, then moved by (tx, ty).
struct CropToFrame {
  // The defaults are the identity, which puts the contour exactly on its template.
  float k = 1.0f, degrees = 0.0f, tx = 0.0f, ty = 0.0f;
  // Rotation and scale act about the origin and the shift comes last: with k = 2 and 90 degrees,
  // (1, 0) goes to (0, 2) and then moves by (tx, ty).
  LVAI::PointMatrix Map(const LVAI::PointMatrix& crop) const {
    const float c = std::cos(degrees * kPi / 180.0f), s = std::sin(degrees * kPi / 180.0f);
    LVAI::PointMatrix out(crop.rows(), 2);
    for (Eigen::Index i = 0; i < crop.rows(); ++i) {
      out(i, 0) = k * (c * crop(i, 0) - s * crop(i, 1)) + tx;
      out(i, 1) = k * (s * crop(i, 0) + c * crop(i, 1)) + ty;
    }
    return out;
  }
};

// A face of `rows` landmark rows whose contour (rows 0..32, or 109..141 from 142 rows on)
// is the detector's contour template placed by `place`; every other row is far away.
LVAI::FaceInternal ContourFace(const LVAI::AccelForeheadDetector& d, int rows,
                               const CropToFrame& place = {}) {
  LVAI::FaceInternal face;
  // 1000 lies outside the 256-pixel frame, so a detector reading a wrong row as contour would get
  // a visibly wrong fit.
  face.landmarks = LVAI::PointMatrix::Constant(rows, 2, 1000.0f);
  // The detector must already hold its templates: with an empty reference the row copies below
  // would read out of range.
  const LVAI::PointMatrix contour = place.Map(d.contourReference());
  // With 142 rows the contour is the last 33 of them, since 109 + 33 = 142; longer faces keep it
  // in the same place.
  const int base = rows >= 142 ? 109 : 0;
  // The second condition cuts the contour for short faces: 5 rows take only its first 5 points and
  // 0 rows take none.
  for (int k = 0; k < 33 && base + k < rows; ++k) face.landmarks.row(base + k) = contour.row(k);
  return face;
}

// Two values for each of the 40 forehead points, x and y in turn.
std::vector<float> Offsets(float value) { return std::vector<float>(80, value); }

// A failed ASSERT leaves only this helper, not the calling test; the size checks come first so
// that the loops stay in range.
void ExpectPointsNear(const LVAI::PointMatrix& got, const LVAI::PointMatrix& want, float tol) {
  ASSERT_EQ(got.rows(), want.rows());
  ASSERT_EQ(got.cols(), want.cols());
  for (Eigen::Index i = 0; i < got.rows(); ++i)
    for (Eigen::Index j = 0; j < got.cols(); ++j)
      EXPECT_NEAR(got(i, j), want(i, j), tol) << "point " << i << " coordinate " << j;
}

TEST(AccelForeheadDetectorTest, ConfigurationAndOutputNamePerModelKind) {
  struct Case {
    const char* what;
    std::string model;
    int32_t backend, device, mode;
    const char* output;
    bool ownContainer;
  };
  // Bytes of no known kind do not make init fail: backend, device and mode stay 0 and the output
  // has a name of its own.
  const Case cases[] = {
      {"TFLite", kTflite, 4, 5, 1, "0", false},
      {"Neuron without the container", kNeuronRaw, 5, 5, 2, "0", false},
      {"Neuron in the container", kNeuronContainer, 5, 5, 2, "0", true},
      {"QNN", kQnn, 6, 5, 2, "output", false},
      {"unknown bytes", Header({0x42, 0x42, 0x42, 0x42}), 0, 0, 0, "2294125226", false},
  };
  ASSERT_GT(std::size(cases), 0u);
  const std::string path = testing::TempDir() + "accel_forehead_model.bin";
  for (const Case& c : cases) {
    // Each model is given once as a buffer and once as a file, and the kind has to be recognised
    // the same way from both.
    for (const bool onFile : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (onFile ? " on a file" : " in a buffer"));
      LVAI::ModelRegistry registry;
      ASSERT_TRUE(accel_test::AddModel(registry, 72, c.model, onFile, path));
      Script script;
      TestDetector d(&script);
      ASSERT_EQ(d.init(Options(2), registry), 0);
      EXPECT_EQ(d.engineConfig().backendType, c.backend);
      EXPECT_EQ(d.engineConfig().device, c.device);
      EXPECT_EQ(d.engineConfig().performanceMode, c.mode);
      EXPECT_EQ(d.outputName(), c.output);
      EXPECT_EQ(d.ownContainer(), c.ownContainer);
      ASSERT_EQ(d.made.size(), 2u) << "one engine per worker";
      ASSERT_NE(d.worker(1), nullptr);
      // The output name and the container flag must reach every worker, not just the detector, so
      // the second one is checked.
      EXPECT_EQ(d.worker(1)->outputName, c.output);
      EXPECT_EQ(d.worker(1)->ownContainer, c.ownContainer);
      EXPECT_EQ(d.inputSize(), kSide);
      EXPECT_EQ(d.name(), "");
    }
  }
  std::remove(path.c_str());
}

TEST(AccelForeheadDetectorTest, TemplatesAreSymmetricAndWaitForTheInputSize) {
  Script script;
  script.height = 0;  // no input side yet: no templates
  TestDetector early(&script);
  ASSERT_EQ(early.init(Options(), Registry(kTflite)), 0);
  EXPECT_EQ(early.contourReference().rows(), 0);
  EXPECT_EQ(early.foreheadReference().rows(), 0);
  LVAI::FaceInternal face;
  face.landmarks = LVAI::PointMatrix::Constant(130, 2, 50.0f);
  // The 33 contour points get different x values, so the contour has not collapsed to one point
  // and the absent template is left as the reason for no run.
  for (int k = 0; k < 33; ++k) face.landmarks(k, 0) = static_cast<float>(k);
  early.detectFace(Ramp(), face, Options());
  EXPECT_EQ(script.runs, 0) << "no template, no crop";

  Script ready;
  TestDetector d(&ready);
  ASSERT_EQ(d.init(Options(), Registry(kTflite)), 0);
  ASSERT_EQ(d.contourIndices().size(), 33u);
  for (int k = 0; k < 33; ++k) EXPECT_EQ(d.contourIndices()[k], k);
  const LVAI::PointMatrix& contour = d.contourReference();
  const LVAI::PointMatrix& forehead = d.foreheadReference();
  ASSERT_EQ(contour.rows(), 33);
  ASSERT_EQ(forehead.rows(), 40);
  // Point 16 is the middle of the 33 and lies on the axis x = 64, at the chin end of the contour.
  EXPECT_FLOAT_EQ(contour(16, 0), 64.0f);
  EXPECT_FLOAT_EQ(contour(16, 1), 115.2f);
  EXPECT_FLOAT_EQ(forehead(33, 1), 12.8f);
  // Mirror pairs about x = 64: contour k and 32 - k, inner arc k and 24 - k, outer arc.
  for (int k = 0; k < 33; ++k) {
    EXPECT_NEAR(contour(k, 0) + contour(32 - k, 0), 128.0f, 2e-3f) << k;
    EXPECT_NEAR(contour(k, 1), contour(32 - k, 1), 2e-3f) << k;
  }
  // Points 0 to 24 form the inner arc and 27 to 39 the outer one, with 33 as its middle. Points 25
  // and 26 belong to neither and are not compared.
  for (int k = 0; k < 25; ++k) EXPECT_NEAR(forehead(k, 0) + forehead(24 - k, 0), 128.0f, 2e-3f);
  for (int k = 0; k < 13; ++k)
    EXPECT_NEAR(forehead(27 + k, 0) + forehead(39 - k, 0), 128.0f, 2e-3f) << 27 + k;
}

TEST(AccelForeheadDetectorTest, PointsAreTheTemplatePlusOffsetsThroughTheCropInverse) {
  Script script;
  script.tensors["0"] = Flat(Offsets(0.0f));
  // The uneven pattern makes x and y offsets differ, so swapped coordinates show: point 3 takes
  // values 6 and 7 and moves by (1.5, 0), point 4 moves by (0.25, 0.5).
  for (int k = 0; k < 80; ++k) script.tensors["0"].values[k] = 0.25f * static_cast<float>(k % 7);
  TestDetector d(&script);
  ASSERT_EQ(d.init(Options(), Registry(kTflite)), 0);
  const CropToFrame place{1.5f, 10.0f, 20.0f, -5.0f};
  // Offsets are added in crop space, before the mapping, so they are turned and scaled too: with k
  // = 1.5 an offset of 1 moves the point 1.5 frame pixels.
  LVAI::PointMatrix expectedCrop = d.foreheadReference();
  for (int k = 0; k < 40; ++k) {
    expectedCrop(k, 0) += script.tensors["0"].values[2 * k];
    expectedCrop(k, 1) += script.tensors["0"].values[2 * k + 1];
  }
  // The contour sits at rows 0..32 on 106 and 130 rows, at rows 109..141 on 142 and 194.
  for (const int rows : {106, 130, 142, 194}) {
    SCOPED_TRACE(rows);
    LVAI::FaceInternal face = ContourFace(d, rows, place);
    const LVAI::PointMatrix before = face.landmarks;
    d.detectFace(Ramp(), face, Options());
    ExpectPointsNear(face.foreheadLandmarks(), place.Map(expectedCrop), 2e-3f);
    EXPECT_TRUE(face.landmarks == before) << "the landmarks are only read";
    const LVAI::AccelForeheadWorker* w = d.worker(0);
    ASSERT_NE(w, nullptr);
    // A^-1 is the unshifted crop -> frame map; A carries the half-pixel shift.
    EXPECT_NEAR(w->inverseAffine[0], 1.5f * std::cos(10.0f * kPi / 180.0f), 1e-4f);
    // Elements 2 and 5 are the translations of the 2 x 3 matrix stored by rows, here the tx and ty
    // of the placement without a half-pixel shift.
    EXPECT_NEAR(w->inverseAffine[2], 20.0f, 2e-3f);
    EXPECT_NEAR(w->inverseAffine[5], -5.0f, 2e-3f);
  }
  // Mean 0 and scale 1 mean that the engine is asked for no normalisation of the pixels.
  EXPECT_EQ(script.mean, std::vector<float>({0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(script.scale, std::vector<float>({1.0f, 1.0f, 1.0f}));
}

TEST(AccelForeheadDetectorTest, IdentityCropSamplesTheFrameAtPixelCentres) {
  Script script;
  script.tensors["0"] = Flat(Offsets(0.0f));
  TestDetector d(&script);
  ASSERT_EQ(d.init(Options(), Registry(kTflite)), 0);
  LVAI::FaceInternal face = ContourFace(d, 130);
  d.detectFace(Ramp(), face, Options());
  ASSERT_EQ(script.runs, 1);
  // Rows may be padded, so the stride is only bounded from below by 3 bytes times 128, and pixels
  // are addressed through it.
  ASSERT_GE(script.stride, 3 * kSide);
  // With the contour on its template the crop is the frame's top-left square, pixel for pixel.
  for (const int y : {0, 17, 64, 127})
    for (const int x : {0, 33, 100, 127}) {
      const uint8_t* p = script.pixels.data() + static_cast<int64_t>(y) * script.stride + 3 * x;
      EXPECT_NEAR(p[0], x, 1) << x << "," << y;
      EXPECT_NEAR(p[1], y, 1) << x << "," << y;
      // Interpolating a constant channel gives the same constant, so this one is exact while the
      // two ramps may be off by 1.
      EXPECT_EQ(p[2], 77);
    }
  ExpectPointsNear(face.foreheadLandmarks(), d.foreheadReference(), 1e-3f);
}

TEST(AccelForeheadDetectorTest, FacesBelow106RowsAreLeftAlone) {
  Script script;
  script.tensors["0"] = Flat(Offsets(0.0f));
  TestDetector d(&script);
  ASSERT_EQ(d.init(Options(), Registry(kTflite)), 0);
  // A result would have 40 rows, so a marker of 3 shows any write to the face.
  const LVAI::PointMatrix marker = LVAI::PointMatrix::Constant(3, 2, 7.0f);
  for (const int rows : {0, 5, 33, 105}) {
    SCOPED_TRACE(rows);
    // At 33 and 105 rows the whole contour is present, yet the face is still refused: the limit is
    // the row count, not the contour.
    LVAI::FaceInternal face = ContourFace(d, rows);
    face.foreheadLandmarks() = marker;
    d.prepareFace(Ramp(), face, Options(), 0);
    d.detectFaceOnWorker(Ramp(), face, Options(), 0);
    d.finishFace(Ramp(), face, Options(), 0);
    d.detectFace(Ramp(), face, Options());
    EXPECT_TRUE(face.foreheadLandmarks() == marker);
  }
  EXPECT_EQ(script.runs, 0);
  // 106 is the smallest accepted size and shows that the refusals above came from the limit and
  // not from the setup.
  LVAI::FaceInternal face = ContourFace(d, 106);
  d.detectFace(Ramp(), face, Options());
  EXPECT_EQ(script.runs, 1);
  EXPECT_EQ(face.foreheadLandmarks().rows(), 40);
}

TEST(AccelForeheadDetectorTest, EmptyOrShortOutputEmptiesTheForeheadPoints) {
  // -1 leaves the tensor out altogether, 0 makes it empty, and 79 is one value short of the 80
  // that 40 points need.
  for (const int values : {-1, 0, 1, 79}) {
    SCOPED_TRACE(values);
    Script script;
    if (values >= 0) script.tensors["0"] = Flat(std::vector<float>(static_cast<std::size_t>(values), 1.0f));
    TestDetector d(&script);
    ASSERT_EQ(d.init(Options(), Registry(kTflite)), 0);
    LVAI::FaceInternal face = ContourFace(d, 142);
    // Points of an earlier result must not survive a short output. This differs from a failed run,
    // which leaves them as they were.
    face.foreheadLandmarks() = LVAI::PointMatrix::Constant(40, 2, 3.0f);
    d.detectFace(Ramp(), face, Options());
    EXPECT_EQ(script.runs, 1);
    EXPECT_EQ(face.foreheadLandmarks().rows(), 0);
    EXPECT_EQ(face.foreheadLandmarks().cols(), 0);
  }
}

TEST(AccelForeheadDetectorTest, NeuronWithoutContainerDequantisesItsOutput) {
  struct Case {
    const char* what;
    const std::string* model;
    float raw;
    float offset;  // what the template is moved by
  };
  // The raw Neuron output is turned back to pixels by raw * kNeuronScale + kNeuronOffset: raw 0
  // leaves the offset of -54.41372, raw 255 gives 43.994069. The other kinds take their values as
  // they are.
  const Case cases[] = {
      {"raw 0", &kNeuronRaw, 0.0f, -54.41372f},
      {"raw 255", &kNeuronRaw, 255.0f, 43.994069f},
      {"container keeps 255", &kNeuronContainer, 255.0f, 255.0f},
      {"TFLite keeps 0", &kTflite, 0.0f, 0.0f},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script;
    script.tensors["0"] = Flat(Offsets(c.raw));
    TestDetector d(&script);
    ASSERT_EQ(d.init(Options(), Registry(*c.model)), 0);
    LVAI::FaceInternal face = ContourFace(d, 130);
    d.detectFace(Ramp(), face, Options());
    // The contour lies on its template, so crop and frame coordinates agree and the offset applies
    // to x and y directly.
    LVAI::PointMatrix want = d.foreheadReference().array() + c.offset;
    ExpectPointsNear(face.foreheadLandmarks(), want, 2e-3f);
  }
  EXPECT_FLOAT_EQ(std::fma(0.0f, LVAI::AccelForeheadDetector::kNeuronScale,
                           LVAI::AccelForeheadDetector::kNeuronOffset),
                  -54.41372f);
  EXPECT_NEAR(std::fma(255.0f, LVAI::AccelForeheadDetector::kNeuronScale,
                       LVAI::AccelForeheadDetector::kNeuronOffset),
              43.994069f, 1e-5f);
}

TEST(AccelForeheadDetectorTest, NeuronRunsInTheBackgroundAndAFailedWaitKeepsTheFace) {
  Script script;
  script.tensors["0"] = Flat(Offsets(0.0f));
  TestDetector d(&script);
  ASSERT_EQ(d.init(Options(), Registry(kNeuronContainer)), 0);
  LVAI::FaceInternal face = ContourFace(d, 130);
  // The stages keep this order: prepare makes the crop, the worker stage starts the run, and
  // finish waits for it and writes the points.
  d.prepareFace(Ramp(), face, Options(), 0);
  d.detectFaceOnWorker(Ramp(), face, Options(), 0);
  EXPECT_EQ(script.asyncRuns, 1);
  // The run is started without waiting, so its result may only be read after the wait in
  // finishFace.
  EXPECT_FALSE(script.asyncWaitFlag);
  ASSERT_EQ(script.performance.size(), 1u);
  // The 2 is the performance mode that the configuration test finds for Neuron models.
  EXPECT_EQ(script.performance[0], std::make_pair(2, 10));
  d.finishFace(Ramp(), face, Options(), 0);
  EXPECT_EQ(face.foreheadLandmarks().rows(), 40);

  // A negative wait result counts as a failed run: the output is not used and the earlier points
  // stay.
  script.wait = -3;
  const LVAI::PointMatrix marker = LVAI::PointMatrix::Constant(2, 2, 9.0f);
  face.foreheadLandmarks() = marker;
  d.detectFace(Ramp(), face, Options());
  EXPECT_TRUE(face.foreheadLandmarks() == marker);
}

TEST(AccelForeheadDetectorTest, ThreeFacesOnTwoSlotsGoToSlotsZeroOneZero) {
  // Each engine moves the template by its own amount, so each face shows its slot.
  std::vector<accel_test::Script> slots(2);
  // These are plain base scripts, so the constructor that sets the sides does not run and they are
  // set by hand.
  for (accel_test::Script& slot : slots) slot.height = slot.width = kSide;
  slots[0].tensors["0"] = Flat(Offsets(1.0f));
  slots[1].tensors["0"] = Flat(Offsets(2.0f));
  LVAI::ThreadPool pool;
  ASSERT_GE(pool.resize(3, "forehead"), 2);
  for (const bool pooled : {false, true}) {
    SCOPED_TRACE(pooled ? "pool" : "caller");
    TestDetector d(&slots[1], &slots);
    // The same options go to init and detect, so both see two workers and, in the second round,
    // the pool.
    LVAI::OptionsInternal options = Options(2);
    if (pooled) options.threadPool = &pool;
    ASSERT_EQ(d.init(options, Registry(kTflite)), 0);
    LVAI::FaceFeaturesInternal features;
    // Each face is moved 10 pixels further along x, so a result shows both its face and its slot:
    // face 2 on slot 0 is moved by 1 + 20 = 21.
    for (int f = 0; f < 3; ++f)
      features.faces.push_back(ContourFace(d, 142, {1.0f, 0.0f, 10.0f * f, 0.0f}));
    d.detect(Ramp(), features, options);
    const float want[3] = {1.0f, 2.0f, 1.0f};
    for (int f = 0; f < 3; ++f) {
      SCOPED_TRACE(f);
      const LVAI::PointMatrix& got = features.faces[f].foreheadLandmarks();
      ASSERT_EQ(got.rows(), 40);
      EXPECT_NEAR(got(0, 0), d.foreheadReference()(0, 0) + want[f] + 10.0f * f, 2e-3f);
      // The faces are shifted along x only, so y shows the slot's offset alone.
      EXPECT_NEAR(got(39, 1), d.foreheadReference()(39, 1) + want[f], 2e-3f);
    }
  }
  // The rows follow item modulo count: item 3 goes to slot 1 of 2 and slot 0 of 3, and -1 gives 0
  // throughout. Count 0 has no modulo and returns the item itself.
  const int32_t counts[] = {0, 1, -1, 2, 3};
  const int32_t slotOf5[][5] = {{0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0},
                                {0, 1, 0, 1, 0}, {0, 1, 2, 0, 1}};
  for (int c = 0; c < 5; ++c)
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(LVAI::AccelForeheadDetector::SlotFor(i, counts[c]), slotOf5[c][i])
          << "count " << counts[c] << " item " << i;
}

TEST(AccelForeheadDetectorTest, MouthListRunsItsLeadingFacesAndEmptiesEveryMask) {
  Script script;
  script.tensors["0"] = Flat(Offsets(0.0f));
  LVAI::ThreadPool pool;
  ASSERT_GE(pool.resize(3, "forehead"), 2);
  for (const bool pooled : {false, true}) {
    SCOPED_TRACE(pooled ? "pool" : "caller");
    TestDetector d(&script);
    LVAI::OptionsInternal options = Options(2);
    if (pooled) options.threadPool = &pool;
    options.limitMouthMaskFaces = true;
    // Entries are taken in order up to the first that names no face. With three faces, 1 runs, 7
    // ends the list, and the 0 behind it is not reached.
    options.mouthMaskFaces = {1, 7, 0};
    ASSERT_EQ(d.init(options, Registry(kTflite)), 0);
    LVAI::FaceFeaturesInternal features;
    for (int f = 0; f < 3; ++f) {
      features.faces.push_back(ContourFace(d, 130));
      features.faces.back().mouthMask = LVAI::Image(8, 8, LVAI::GRAY, 1);
    }
    d.detect(Ramp(), features, options);
    EXPECT_EQ(features.faces[0].foreheadLandmarks().rows(), 0) << "past the list's 7";
    EXPECT_EQ(features.faces[1].foreheadLandmarks().rows(), 40);
    EXPECT_EQ(features.faces[2].foreheadLandmarks().rows(), 0);
    // Masks are emptied on the faces that were skipped as well, not only on the one that ran.
    for (const LVAI::FaceInternal& face : features.faces) EXPECT_TRUE(face.mouthMask.empty());
  }
}

TEST(AccelForeheadDetectorTest, BadInputNeverReachesTheNetworkOrTheFace) {
  lvtest::LogCapture log;
  {
    // No model 72: two lines and -1.
    Script script;
    TestDetector d(&script);
    EXPECT_EQ(d.init(Options(), Registry(kTflite, 38)), -1);
    // The model lookup fails before any engine is made.
    EXPECT_EQ(d.made.size(), 0u);
    EXPECT_TRUE(log.Contains("can't not find model 72"));
  }
  Script script;
  script.tensors["0"] = Flat(Offsets(0.0f));
  const LVAI::PointMatrix marker = LVAI::PointMatrix::Constant(2, 2, 9.0f);
  {
    // Engines that do not load, and no engine at all, leave their slots empty.
    Script broken;
    broken.load = -5;
    TestDetector d(&broken);
    // Engines that fail to load do not make init fail; their slots stay empty and later calls have
    // to cope with null.
    ASSERT_EQ(d.init(Options(2), Registry(kTflite)), 0);
    EXPECT_EQ(d.engine(0), nullptr);
    EXPECT_EQ(d.worker(1), nullptr);
    TestDetector none(nullptr);
    ASSERT_EQ(none.init(Options(), Registry(kTflite)), 0);
    LVAI::FaceInternal face;
    face.landmarks = LVAI::PointMatrix::Constant(130, 2, 5.0f);
    face.foreheadLandmarks() = marker;
    d.detectFace(Ramp(), face, Options());
    none.detectFace(Ramp(), face, Options());
    EXPECT_TRUE(face.foreheadLandmarks() == marker);
    // An empty slot has nothing to run and reports 0, not an error.
    EXPECT_EQ(d.runWorker(0), 0);
  }
  TestDetector d(&script);
  ASSERT_EQ(d.init(Options(0), Registry(kTflite)), 0);
  EXPECT_EQ(d.slotCount(), 0u) << "acceleratorWorkerCount 0 makes no engine";
  // With no slots from init, one is asked for by hand. Index 5 lies past it and must do no harm.
  d.EnsureCount(1);
  d.Get(0);
  d.Get(5);
  // A working engine must exist here, otherwise the cases below would be refused for lack of one
  // and not for their own input.
  ASSERT_NE(d.worker(0), nullptr);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    LVAI::FaceInternal face;
    LVAI::Image frame;
    int32_t worker;
  };
  std::vector<Case> cases;
  cases.push_back({"NaN contour point", ContourFace(d, 130), Ramp(), 0});
  // With 130 rows the contour is rows 0 to 32, so row 7 is part of the fit.
  cases.back().face.landmarks(7, 1) = nan;
  cases.push_back({"contour on one point", ContourFace(d, 142), Ramp(), 0});
  // All 33 contour points coincide, which leaves no scale or rotation to determine.
  cases.back().face.landmarks.middleRows(109, 33).setConstant(40.0f);
  cases.push_back({"infinite contour", ContourFace(d, 130), Ramp(), 0});
  cases.back().face.landmarks(0, 0) = std::numeric_limits<float>::infinity();
  cases.push_back({"empty frame", ContourFace(d, 130), LVAI::Image(), 0});
  // Only slot 0 exists, so worker 3 lies past the list and -1 before it; neither may be used as an
  // index.
  cases.push_back({"worker past the lists", ContourFace(d, 130), Ramp(), 3});
  cases.push_back({"negative worker", ContourFace(d, 130), Ramp(), -1});
  cases.push_back({"one landmark column", LVAI::FaceInternal(), Ramp(), 0});
  // A single column has no y coordinate to read, although the row count is high enough.
  cases.back().face.landmarks = LVAI::PointMatrix::Constant(130, 1, 4.0f);
  ASSERT_FALSE(cases.empty());
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The script is shared by all cases, so each compares with the count at its own start.
    const int runs = script.runs;
    c.face.foreheadLandmarks() = marker;
    d.prepareFace(c.frame, c.face, Options(), c.worker);
    // The later stages are called even though preparing was refused, and they must notice that no
    // crop is ready.
    d.detectFaceOnWorker(c.frame, c.face, Options(), c.worker);
    d.finishFace(c.frame, c.face, Options(), c.worker);
    EXPECT_EQ(script.runs, runs);
    EXPECT_TRUE(c.face.foreheadLandmarks() == marker);
  }

  // A run that was never prepared, a failed run, and outputs that are not numbers.
  LVAI::FaceInternal face = ContourFace(d, 130);
  face.foreheadLandmarks() = marker;
  d.detectFaceOnWorker(Ramp(), face, Options(), 0);
  d.finishFace(Ramp(), face, Options(), 0);
  // The refused cases above left worker 0 unprepared, so neither they nor this call has started a
  // run.
  EXPECT_EQ(script.runs, 0);
  script.infer = -2;
  d.detectFace(Ramp(), face, Options());
  EXPECT_TRUE(face.foreheadLandmarks() == marker);
  // The engine succeeds again, so the next refusal comes from the output alone.
  script.infer = 0;
  // Value 11 is the y of point 5. One NaN among the 80 values rejects the whole result, and the
  // face keeps its earlier points.
  script.tensors["0"].values[11] = nan;
  d.detectFace(Ramp(), face, Options());
  EXPECT_TRUE(face.foreheadLandmarks() == marker);
  // A frame with no faces, and a list that names none.
  LVAI::FaceFeaturesInternal empty;
  d.detect(Ramp(), empty, Options());
  LVAI::OptionsInternal listed = Options();
  listed.limitMouthMaskFaces = true;
  // The list ends at -1, its first entry, so face 0 behind it is not run although it exists.
  listed.mouthMaskFaces = {-1, 0};
  LVAI::FaceFeaturesInternal one;
  one.faces.push_back(ContourFace(d, 130));
  d.detect(Ramp(), one, listed);
  EXPECT_EQ(one.faces[0].foreheadLandmarks().rows(), 0);
}

}  // namespace
