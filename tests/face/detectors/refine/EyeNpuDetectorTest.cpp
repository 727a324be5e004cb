/*
 * Checks an eye refiner that sends both eyes of a face through one network run, as a batch of two
 * crops with the second one mirrored. A script takes the network's place: it sets the input shape,
 * return codes and output tensors and records runs and pixels. Outputs are offsets from a unit
 * template, so a face whose eyes lie on that template gives results known in advance. Init must
 * come first, since it makes the templates and the slots; RunSteps then takes one face through a
 * slot, while detect spreads a list of faces over the slots.
 */
#include "face/detectors/refine/EyeNpuDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "face/detectors/refine/EyeAlignmentor.h"
#include "face/detectors/refine/NpuRefineTestSupport.h"
#include "face/geometry/BoxTransforms.h"
#include "face/geometry/LandmarkGeometry.h"
#include "face/geometry/SimilarityTransform.h"
#include "face/thread/ThreadPool.h"
#include "support/LogCapture.h"

namespace {

using npu_test::CropToFrame;
using npu_test::FloatOutput;
using npu_test::RowIn;
using npu_test::RunSteps;
using npu_test::Script;
using EyeDetector = npu_test::Scripted<LVAI::EyeNpuDetector>;

constexpr int kSide = 48;
// The registry must hold the network under this id. With an entry for 70 alone, init returns -1
// and its message names model 71.
constexpr int32_t kModel = LVAI::EyeNpuDetector::kModelId;

// The script of a batch-2 eye network on a kSide square.
struct EyeScript : Script {
  EyeScript() {
    // Two elements are the least the detector accepts, one for each eye; a network with a batch of
    // 1 gets no slot, as the bad-input test shows.
    batch = 2;
    height = width = kSide;
  }
};

// A batch-2 output: every point of the first eye offset d0 from the unit template, of the
// second d1.
void EyeOutputs(Script& s, float d0, float d1, const char* name = "0") {
  // 68 values are 2 eyes x 17 points x 2 coordinates, with the first eye in 0 to 33. An offset is
  // a share of the crop side and applies to x and y alike: 0.05 moves a point by 2.4 pixels each
  // way.
  std::vector<float> values(68, d0);
  for (int k = 34; k < 68; ++k) values[k] = d1;
  s.tensors[name] = FloatOutput{{2, 1, 1, 34}, values};
}

// The eye maps of the face: the first crop straight, the second a mirror image.
struct EyeMaps {
  // The maps share nothing but the crop side, so results that are swapped between the eyes cannot
  // match.
  CropToFrame first{1.2f, 8.0f, 80.0f, 90.0f, kSide};
  CropToFrame second{1.3f, 5.0f, 170.0f, 95.0f, kSide};
};

// The 17 points of eye e in the frame, for points at crop positions `crop` (17 x 2): the
// second eye's crop positions are mirrored first.
LVAI::PointMatrix EyeInFrame(const EyeMaps& maps, int e, LVAI::PointMatrix crop) {
  // `crop` is passed by value, so the flip does not reach the caller's points. In the second eye's
  // crop x = 10 stands for 38 before the map to the frame is applied.
  if (e == 1)
    for (Eigen::Index k = 0; k < crop.rows(); ++k) crop(k, 0) = kSide - crop(k, 0);
  return (e == 0 ? maps.first : maps.second).Map(crop);
}

// A face of `rows` landmarks whose eye rows lie where the unit template of the crops puts
// them.
LVAI::FaceInternal EyeFace(const LVAI::EyeNpuDetector& d, int32_t rows,
                           const EyeMaps& maps = EyeMaps()) {
  LVAI::FaceInternal face = npu_test::FaceOfRows(rows);
  // Layouts below 142 rows, other than 130, come back without placed eyes, and so does any face
  // when the detector has no template because init has not succeeded.
  if ((rows != 130 && rows < 142) || d.unitTemplate().rows() != 17) return face;
  // Since the eye rows become an exact image of the template, the detector's fit must find the
  // same maps, and an output of zeros must return the rows to where they were.
  const LVAI::PointMatrix crop = d.unitTemplate() * static_cast<float>(kSide);
  npu_test::PlaceRows(face, LVAI::kEyeRows0.data(), 17, EyeInFrame(maps, 0, crop));
  npu_test::PlaceRows(face, LVAI::kEyeRows1.data(), 17, EyeInFrame(maps, 1, crop));
  return face;
}

LVAI::OptionsInternal EyeOptions(int32_t slots = 1) { return npu_test::Options(slots); }

// Expects eye e's rows on the crop unit template moved by `offset` x S, or unchanged.
void ExpectEye(const LVAI::EyeNpuDetector& d, const EyeMaps& maps, const LVAI::FaceInternal& face,
               const LVAI::PointMatrix& before, int e, bool refined, float offset) {
  const auto& rows = e == 0 ? LVAI::kEyeRows0 : LVAI::kEyeRows1;
  LVAI::PointMatrix crop = d.unitTemplate() * static_cast<float>(kSide);
  // The offset goes on in crop pixels before EyeInFrame flips the second eye, so a positive x
  // offset moves that eye the opposite way across its crop.
  crop.array() += offset * kSide;
  const LVAI::PointMatrix want = EyeInFrame(maps, e, crop);
  for (int k = 0; k < 17; ++k) {
    const int32_t r = RowIn(face, rows[static_cast<std::size_t>(k)]);
    // Refined rows may be half a pixel off from fitting and rounding, but rows of a skipped eye
    // must come back unchanged. The 0.03 used by several tests is 1.44 crop pixels.
    if (refined) {
      EXPECT_NEAR(face.landmarks(r, 0), want(k, 0), 0.5f) << "eye " << e << " row " << r;
      EXPECT_NEAR(face.landmarks(r, 1), want(k, 1), 0.5f) << "eye " << e << " row " << r;
    } else {
      EXPECT_TRUE(npu_test::ChangedRows(before.row(r), face.landmarks.row(r)).empty())
          << "eye " << e << " row " << r;
    }
  }
}

TEST(EyeNpuDetectorTest, ConfigurationAndOutputNamePerModelKind) {
  struct Case {
    const char* what;
    std::string model;
    int32_t backend, device, mode;
    const char* output;
    bool dequantized;
  };
  // The leading bytes of the model decide the backend, its settings and the output tensor's name.
  // Unknown bytes do not make init fail: it still returns 0, with zero settings and a fallback
  // name. The two Neuron forms differ only in whether the outputs arrive already dequantized.
  const Case cases[] = {
      {"TFLite", npu_test::Tflite(), 4, 5, 1, "0", false},
      {"Neuron without the container", npu_test::NeuronRaw(), 5, 5, 2, "0", false},
      {"Neuron in the container", npu_test::NeuronContainer(), 5, 5, 2, "0", true},
      {"QNN", npu_test::Qnn(), 6, 5, 2, "_2314", false},
      {"unknown bytes", npu_test::Header({0x42, 0x42, 0x42, 0x42}), 0, 0, 0, "3655343427",
       false},
  };
  ASSERT_GT(std::size(cases), 0u);
  const std::string path = testing::TempDir() + "eye_npu_model.bin";
  for (const Case& c : cases) {
    // Each kind is loaded from memory and from disk, as the detection has to work without a buffer
    // at hand. The same path is reused for all kinds and removed after the loop.
    for (const bool onFile : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (onFile ? " on a file" : " in a buffer"));
      LVAI::ModelRegistry registry;
      ASSERT_TRUE(accel_test::AddModel(registry, kModel, c.model, onFile, path));
      EyeScript script;
      EyeDetector d(&script);
      ASSERT_EQ(d.init(EyeOptions(2), registry), 0);
      EXPECT_EQ(d.backendConfig().backendType, c.backend);
      EXPECT_EQ(d.backendConfig().device, c.device);
      EXPECT_EQ(d.backendConfig().performanceMode, c.mode);
      EXPECT_EQ(d.outputName(), c.output);
      EXPECT_EQ(d.outputsDequantized(), c.dequantized);
      ASSERT_EQ(d.made.size(), 2u);
      // The last slot is inspected, which shows that the name and batch are set on more than the
      // first one.
      ASSERT_NE(d.slot(1), nullptr);
      EXPECT_EQ(d.slot(1)->outputName, c.output);
      EXPECT_EQ(d.slot(1)->inputBuffer.batch(), 2);
      EXPECT_EQ(d.name(), "");
    }
  }
  std::remove(path.c_str());

  lvtest::LogCapture log;
  EyeScript script;
  EyeDetector d(&script);
  EXPECT_EQ(d.init(EyeOptions(), npu_test::Registry(70, npu_test::Tflite())), -1);
  EXPECT_TRUE(log.Contains("can't not find model 71"));
}

TEST(EyeNpuDetectorTest, TemplatesAreTheMeanEyesAtTheirShareOfTheCrop) {
  EyeScript script;
  EyeDetector d(&script);
  ASSERT_EQ(d.init(EyeOptions(), npu_test::Registry(kModel, npu_test::Tflite())), 0);
  EXPECT_EQ(d.inputSize(), kSide);
  ASSERT_EQ(d.firstEyeTemplate().rows(), 11);
  ASSERT_EQ(d.secondEyeTemplate().rows(), 11);
  ASSERT_EQ(d.unitTemplate().rows(), 17);
  // M x 0.76336 x S + S / 2; the second eye with x negated; units M x 0.76336 + 0.5.
  EXPECT_NEAR(d.firstEyeTemplate()(0, 0), -0.5000001f * 0.76336f * 48 + 24, 1e-4f);
  // The mirror shows in the numbers: 0.5 x 0.76336 x 48 is 18.32, so the first eye's point lies at
  // 5.68 and the second eye's at 42.32, which add up to the side.
  EXPECT_NEAR(d.secondEyeTemplate()(0, 0), 0.5000001f * 0.76336f * 48 + 24, 1e-4f);
  // Negating x leaves y alone, so the two values must be identical, hence the tolerance of 0.
  EXPECT_NEAR(d.secondEyeTemplate()(3, 1), d.firstEyeTemplate()(3, 1), 0.0f);
  EXPECT_NEAR(d.firstEyeTemplate()(10, 0), 0.2540465f * 0.76336f * 48 + 24, 1e-4f);
  // Anchor 10 of the 11 is point 13 of the 17. Both forms agree: 0.6939 in units is 33.31 pixels
  // at a side of 48.
  EXPECT_NEAR(d.unitTemplate()(13, 0), 0.2540465f * 0.76336f + 0.5f, 1e-6f);
  EXPECT_NEAR(d.unitTemplate()(16, 1), 0.1652503f * 0.76336f + 0.5f, 1e-6f);
}

// The template echo: offsets 0 give each eye's 17 points back; per-eye offsets move them in
// their crops (the second mirrored). Rows 26 and 44 and every non-eye row stay.
TEST(EyeNpuDetectorTest, TemplateEchoRoundTripsOnlyTheEyeRows) {
  struct Case {
    int32_t rows;
    float d0, d1;
  };
  // Zero offsets test the round trip through fit, crop and inverse map. The offsets of opposite
  // sign show that the output is really applied and that each eye gets its own half of it.
  const Case cases[] = {{130, 0.0f, 0.0f}, {142, 0.0f, 0.0f}, {194, 0.0f, 0.0f},
                        {130, 0.05f, -0.03f}, {142, -0.04f, 0.06f}};
  ASSERT_GT(std::size(cases), 0u);
  const LVAI::Image frame = npu_test::Ramp(256, 256);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows");
    EyeScript script;
    EyeOutputs(script, c.d0, c.d1);
    EyeDetector d(&script);
    ASSERT_EQ(d.init(EyeOptions(), npu_test::Registry(kModel, npu_test::Tflite())), 0);
    const EyeMaps maps;
    LVAI::FaceInternal face = EyeFace(d, c.rows, maps);
    const LVAI::PointMatrix before = face.landmarks;
    RunSteps(d, frame, face, EyeOptions());
    // A single run with a batch of two has to serve both eyes; a run per eye would give 2 here.
    EXPECT_EQ(script.runs, 1);
    EXPECT_EQ(script.inputBatch, 2);
    ExpectEye(d, maps, face, before, 0, true, c.d0);
    ExpectEye(d, maps, face, before, 1, true, c.d1);
    std::vector<int32_t> eyeRows;
    for (const auto* rows : {&LVAI::kEyeRows0, &LVAI::kEyeRows1})
      for (const int32_t r : *rows) eyeRows.push_back(RowIn(face, r));
    // Any row that changed must belong to one of the two tables. The reverse is not demanded,
    // since with zero offsets the eye rows may stay exactly as they were.
    for (const int32_t r : npu_test::ChangedRows(before, face.landmarks))
      EXPECT_NE(std::find(eyeRows.begin(), eyeRows.end(), r), eyeRows.end())
          << "row " << r << " is not an eye row";
    EXPECT_EQ(face.landmarks.row(RowIn(face, 26)), before.row(RowIn(face, 26)));
    EXPECT_EQ(face.landmarks.row(RowIn(face, 44)), before.row(RowIn(face, 44)));
  }
}

TEST(EyeNpuDetectorTest, TheSecondCropIsAMirrorImageOfTheUnmirroredCrop) {
  // With 256 pixels a side, blue can hold the frame's x and green its y as a byte from 0 to 255,
  // so a crop pixel tells where it was taken from.
  const LVAI::Image frame = npu_test::Ramp(256, 256);
  EyeScript script;
  EyeOutputs(script, 0.0f, 0.0f);
  EyeDetector d(&script);
  ASSERT_EQ(d.init(EyeOptions(), npu_test::Registry(kModel, npu_test::Tflite())), 0);
  LVAI::FaceInternal face = EyeFace(d, 142);
  RunSteps(d, frame, face, EyeOptions());
  ASSERT_NE(d.slot(0), nullptr);

  LVAI::PointMatrix fit(11, 2);
  // The rows are read after the run, yet they still stand for the input, because zero offsets put
  // the eyes back where they were within rounding.
  for (int k = 0; k < 11; ++k) fit.row(k) = face.landmarks.row(LVAI::kSecondEyeRows[k]);
  const LVAI::SimilarityMatrix plain =
      LVAI::estimateSimilarityTransform(fit, d.secondEyeTemplate());
  const LVAI::SimilarityMatrix plainInverse = LVAI::invertAffine(plain);
  // The slot keeps the map from crop to frame for each eye as two rows of three values, and
  // element 1 already includes the mirroring.
  const LVAI::Affine6f& mirrored = d.slot(0)->cropToFrame[1];
  // The mirrored map at x must give the frame point that the plain map gives at 48 - x. The two
  // samples, 10 and 38, are each other's mirror image, so a map without the flip would fail on
  // both.
  for (const float x : {10.0f, kSide - 10.0f}) {
    const float y = 17.0f;
    const float mx = mirrored[0] * x + mirrored[1] * y + mirrored[2];
    const float my = mirrored[3] * x + mirrored[4] * y + mirrored[5];
    const float u = kSide - x;
    EXPECT_NEAR(mx, plainInverse(0, 0) * u + plainInverse(0, 1) * y + plainInverse(0, 2), 1e-3f);
    EXPECT_NEAR(my, plainInverse(1, 0) * u + plainInverse(1, 1) * y + plainInverse(1, 2), 1e-3f);
  }
  // Crop pixels: blue is the frame's x, so pixel (u, v) of the second crop shows the frame
  // point the mirrored map gives its centre.
  ASSERT_EQ(script.pixels.size(), static_cast<std::size_t>(2 * kSide * kSide * 3));
  for (const int u : {10, kSide - 10}) {
    const int v = 20;
    // The two crops lie one after the other, so the second begins 48 rows down. For u = 10 and v =
    // 20 the byte index is (68 x 48 + 10) x 3 = 9822.
    const uint8_t* p = &script.pixels[static_cast<std::size_t>(
        ((kSide + v) * kSide + u) * 3)];  // batch element 1
    // The map works on positions, where the centre of pixel u is u + 0.5. The half is taken off
    // again below because the ramp stores pixel indices; 1.5 leaves room for interpolation and
    // rounding.
    const float cx = u + 0.5f, cy = v + 0.5f;
    EXPECT_NEAR(p[0], mirrored[0] * cx + mirrored[1] * cy + mirrored[2] - 0.5f, 1.5f);
    EXPECT_NEAR(p[1], mirrored[3] * cx + mirrored[4] * cy + mirrored[5] - 0.5f, 1.5f);
  }
}

TEST(EyeNpuDetectorTest, MostlyHiddenEyesAreNotRefined) {
  struct Case {
    const char* what;
    int32_t rows;
    int hidden0, hidden1;
    bool tracking, always;
    int visibilityValues;  // 0: one per landmark
    bool alternate;
    bool refined0, refined1;
  };
  // The rule again asks for more than half: 9 of 17 hidden skips an eye and 8 does not. It needs
  // tracking mode here, yields to eyeRefineAlways, and is dropped when the visibility values do
  // not cover the landmarks. One skipped eye must not hold back the other, although both share a
  // run.
  const Case cases[] = {
      {"first eye 9 of 17 hidden", 142, 9, 0, true, false, 0, false, false, true},
      {"first eye 8 of 17 hidden", 142, 8, 0, true, false, 0, false, true, true},
      {"first eye hidden, 130 rows", 130, 9, 0, true, false, 0, false, false, true},
      {"second eye hidden", 142, 0, 17, true, false, 0, false, true, false},
      {"both hidden", 142, 9, 9, true, false, 0, false, false, false},
      {"both hidden, beside the landmarks", 142, 9, 9, true, false, 0, true, false, false},
      {"first hidden, beside the landmarks", 142, 9, 0, true, false, 0, true, false, true},
      {"forced", 142, 9, 9, true, true, 0, false, true, true},
      {"not tracking", 142, 9, 9, false, false, 0, false, true, true},
      {"129 visibility values", 142, 9, 9, true, false, 129, false, true, true},
  };
  ASSERT_GT(std::size(cases), 0u);
  const LVAI::Image frame = npu_test::Ramp(256, 256);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EyeScript script;
    EyeOutputs(script, 0.03f, 0.03f);
    EyeDetector d(&script);
    LVAI::OptionsInternal options = EyeOptions();
    options.enableVisibility = true;
    options.trackingMode = c.tracking;
    options.eyeRefineAlways = c.always;
    options.alternateOutputs = c.alternate;
    ASSERT_EQ(d.init(options, npu_test::Registry(kModel, npu_test::Tflite())), 0);
    const EyeMaps maps;
    LVAI::FaceInternal face = EyeFace(d, c.rows, maps);
    face.visibility = LVAI::FloatVector::Constant(c.visibilityValues ? c.visibilityValues : c.rows, 1.0f);
    // Hidden points are taken from the start of the table. Both hidden values, 0.4 and 0.2, are
    // below the limit, and the others stay at 1.
    for (int k = 0; k < c.hidden0; ++k) face.visibility[RowIn(face, LVAI::kEyeRows0[k])] = 0.4f;
    for (int k = 0; k < c.hidden1; ++k) face.visibility[RowIn(face, LVAI::kEyeRows1[k])] = 0.2f;
    // Both sets start with 17 rows of ones, so a set that is emptied can be told from one that was
    // never touched.
    face.eyePoints[0] = LVAI::PointMatrix::Constant(17, 2, 1.0f);
    face.eyePoints[1] = LVAI::PointMatrix::Constant(17, 2, 1.0f);
    const LVAI::PointMatrix before = face.landmarks;
    RunSteps(d, frame, face, options);
    if (c.alternate) {
      EXPECT_TRUE(npu_test::ChangedRows(before, face.landmarks).empty());
      // With alternate outputs the points go to eyePoints and the landmarks stay as they are. A
      // skipped eye has its set emptied, so a reader does not take old points for new ones.
      EXPECT_EQ(face.eyePoints[0].rows(), c.refined0 ? 17 : 0);
      EXPECT_EQ(face.eyePoints[1].rows(), c.refined1 ? 17 : 0);
      if (c.refined1) {
        LVAI::PointMatrix crop = d.unitTemplate() * static_cast<float>(kSide);
        crop.array() += 0.03f * kSide;
        EXPECT_TRUE(face.eyePoints[1].isApprox(EyeInFrame(maps, 1, crop), 1e-3f));
      }
    } else {
      ExpectEye(d, maps, face, before, 0, c.refined0, 0.03f);
      ExpectEye(d, maps, face, before, 1, c.refined1, 0.03f);
    }
  }
}

TEST(EyeNpuDetectorTest, FacesWithoutEyeRowsAreSkippedByEveryStep) {
  struct Case {
    int32_t rows;
    bool refined;
  };
  const Case cases[] = {{118, false}, {129, false}, {136, false},
                        {130, true},  {142, true},  {194, true}};
  ASSERT_GT(std::size(cases), 0u);
  const LVAI::Image frame = npu_test::Ramp(256, 256);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    EyeScript script;
    EyeOutputs(script, 0.03f, 0.03f);
    EyeDetector d(&script);
    LVAI::OptionsInternal options = EyeOptions();
    options.alternateOutputs = true;
    ASSERT_EQ(d.init(options, npu_test::Registry(kModel, npu_test::Tflite())), 0);
    // A good face runs first so that the slot holds valid crops and outputs. A face that is
    // skipped afterwards must not pick up these leftovers.
    LVAI::FaceInternal first = EyeFace(d, 142);
    RunSteps(d, frame, first, options);
    ASSERT_EQ(script.runs, 1);
    LVAI::FaceInternal face = EyeFace(d, c.rows);
    face.eyePoints[0] = LVAI::PointMatrix::Constant(17, 2, 1.0f);
    RunSteps(d, frame, face, options);
    LVAI::FaceFeaturesInternal features;
    features.faces.push_back(face);
    d.detect(frame, features, options);
    // The first face accounts for one run. A face with eye rows adds one in RunSteps and one in
    // detect, making 3; a face without them adds none.
    EXPECT_EQ(script.runs, c.refined ? 3 : 1) << "no run on another face's crops";
    EXPECT_EQ(features.faces[0].eyePoints[0].rows(), 17);
    if (!c.refined) {
      // Unlike a hidden eye, whose set is emptied, a face with an unsuitable row count keeps the
      // ones it came with. The row count of 17 cannot show this, so the value is checked.
      EXPECT_EQ(features.faces[0].eyePoints[0](0, 0), 1.0f);
    }
  }
}

TEST(EyeNpuDetectorTest, BadInputLeavesTheFaceAsItWas) {
  struct Case {
    const char* what;
    int32_t batch;
    std::vector<int> dims;
    int load, wait;
    bool neuron, emptyFrame;
    int nanEye;  // -1 none, 0 or 1 that eye, 2 both
    bool alternate;
    bool refined0, refined1, setsEmptied;
  };
  // The output needs at least two elements of 34 values each. {4, 1, 1, 17} has the right total of
  // 68 but elements of 17, so checking the total would not be enough. The alternate sets are
  // emptied when the output has the wrong shape, but stay when neither eye could be cropped.
  const Case cases[] = {
      {"a batch-1 network", 1, {2, 1, 1, 34}, 0, 0, false, false, -1, false, false, false, false},
      {"one eye's values", 2, {1, 1, 1, 34}, 0, 0, false, false, -1, false, false, false, false},
      {"one eye's values, beside the landmarks", 2, {1, 1, 1, 34}, 0, 0, false, false, -1, true,
       false, false, true},
      {"a value short", 2, {1, 1, 1, 67}, 0, 0, false, false, -1, false, false, false, false},
      {"elements too small", 2, {4, 1, 1, 17}, 0, 0, false, false, -1, false, false, false,
       false},
      {"empty frame", 2, {2, 1, 1, 34}, 0, 0, false, true, -1, false, false, false, false},
      {"first eye not a number", 2, {2, 1, 1, 34}, 0, 0, false, false, 0, false, false, true,
       false},
      {"both eyes not numbers", 2, {2, 1, 1, 34}, 0, 0, false, false, 2, true, false, false,
       false},
      {"load fails", 2, {2, 1, 1, 34}, 5, 0, false, false, -1, false, false, false, false},
      {"Neuron wait fails", 2, {2, 1, 1, 34}, 0, -3, true, false, -1, false, false, false,
       false},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EyeScript script;
    script.batch = c.batch;
    script.load = c.load;
    script.wait = c.wait;
    const int count = c.dims[0] * c.dims[1] * c.dims[2] * c.dims[3];
    // Every output value is 0.03, so an eye that is refined by mistake would move by 1.44 crop
    // pixels and be noticed.
    script.tensors["0"] = FloatOutput{c.dims, std::vector<float>(count, 0.03f)};
    EyeDetector d(&script);
    LVAI::OptionsInternal options = EyeOptions();
    options.alternateOutputs = c.alternate;
    ASSERT_EQ(d.init(options, npu_test::Registry(kModel, c.neuron ? npu_test::NeuronContainer()
                                                                  : npu_test::Tflite())),
              0);
    if (c.batch < 2) {
      EXPECT_EQ(d.slot(0), nullptr) << "no slot for a batch of 1";
    }
    const EyeMaps maps;
    LVAI::FaceInternal face = EyeFace(d, 142, maps);
    // A single NaN among the fitted rows rules out that eye alone: with nanEye 0 the second eye is
    // still refined.
    if (c.nanEye == 0 || c.nanEye == 2) face.landmarks(LVAI::kFirstEyeRows[4], 0) = NAN;
    if (c.nanEye == 1 || c.nanEye == 2) face.landmarks(LVAI::kSecondEyeRows[8], 1) = NAN;
    face.eyePoints[0] = LVAI::PointMatrix::Constant(17, 2, 1.0f);
    face.eyePoints[1] = LVAI::PointMatrix::Constant(17, 2, 1.0f);
    const LVAI::PointMatrix before = face.landmarks;
    const LVAI::Image frame = c.emptyFrame ? LVAI::Image() : npu_test::Ramp(256, 256);
    LVAI::FaceFeaturesInternal features;
    features.faces.push_back(face);
    d.detect(frame, features, options);
    LVAI::FaceInternal single = face;
    // The copy is taken after detect, so this call starts from the face that detect left. For
    // faces that must not change, both entry points have to agree.
    d.detectFace(frame, single, options);
    EXPECT_TRUE(npu_test::ChangedRows(features.faces[0].landmarks, single.landmarks).empty())
        << "one face on slot 0 as in the frame";
    face = features.faces[0];
    if (!c.alternate) {
      ExpectEye(d, maps, face, before, 0, c.refined0, 0.03f);
      ExpectEye(d, maps, face, before, 1, c.refined1, 0.03f);
    } else {
      EXPECT_TRUE(npu_test::ChangedRows(before, face.landmarks).empty());
    }
    EXPECT_EQ(face.eyePoints[0].size() == 0, c.setsEmptied);
    EXPECT_EQ(face.eyePoints[1].size() == 0, c.setsEmptied);
  }

  // No slots for a worker count of 0; indices outside the lists do nothing.
  EyeScript script;
  EyeOutputs(script, 0.03f, 0.03f);
  EyeDetector d(&script);
  ASSERT_EQ(d.init(EyeOptions(0), npu_test::Registry(kModel, npu_test::Tflite())), 0);
  EXPECT_EQ(d.slotCount(), 0u);
  LVAI::FaceFeaturesInternal features;
  features.faces.push_back(npu_test::FaceOfRows(142));
  const LVAI::Image frame = npu_test::Ramp(256, 256);
  d.detect(frame, features, EyeOptions(0));
  // With no slots at all, even index 0 is out of range. Each step has to check the index itself,
  // as RunSteps passes it on without asking how many slots there are.
  for (const int32_t slot : {-1, 0, 2}) RunSteps(d, frame, features.faces[0], EyeOptions(), slot);
  EXPECT_EQ(script.runs, 0);
}

TEST(EyeNpuDetectorTest, NeuronOutputsOutsideTheContainerAreDequantizedWithFixedConstants) {
  const LVAI::Image frame = npu_test::Ramp(256, 256);
  // 127 x 0.0026545397 - 0.33712652 is 0: the template echo.
  EyeScript script;
  // Raw values of 127 have to be scaled before use. Taken as they are, they would move the points
  // by 127 x 48 = 6096 crop pixels.
  script.tensors["0"] = FloatOutput{{2, 1, 1, 34}, std::vector<float>(68, 127.0f)};
  EyeDetector d(&script);
  ASSERT_EQ(d.init(EyeOptions(), npu_test::Registry(kModel, npu_test::NeuronRaw())), 0);
  ASSERT_NE(d.slot(0), nullptr);
  // For this model kind the crops have four channels; the second crop is checked, so the format is
  // known to hold for more than the first eye.
  EXPECT_EQ(d.slot(0)->crops[1].format, LVAI::BGRA);
  const EyeMaps maps;
  LVAI::FaceInternal face = EyeFace(d, 142, maps);
  const LVAI::PointMatrix before = face.landmarks;
  RunSteps(d, frame, face, EyeOptions());
  // Neuron models go through the asynchronous call, which has a counter of its own in the script.
  EXPECT_EQ(script.asyncRuns, 1);
  EXPECT_FALSE(script.asyncWaitFlag);
  ASSERT_FALSE(script.performance.empty());
  EXPECT_EQ(script.performance.back(), std::make_pair(2, 10));
  EXPECT_EQ(script.inputBatch, 2);
  ExpectEye(d, maps, face, before, 0, true, 0.0f);
  ExpectEye(d, maps, face, before, 1, true, 0.0f);
}

TEST(EyeNpuDetectorTest, TheEyeListPicksFacesAndSlotsTakeTheirFacesInTurnOnAPool) {
  const LVAI::Image frame = npu_test::Ramp(256, 256);
  // The offset identifies the slot: points moved by 0.02 of the side came from slot 0, points
  // moved by -0.04 from slot 1.
  const float offsets[2] = {0.02f, -0.04f};
  LVAI::ThreadPool pool;
  pool.resize(3, "eye");
  std::vector<LVAI::FaceFeaturesInternal> results;
  for (const bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "on a pool" : "in order");
    // Each slot gets its own script, so runs on different threads do not share counters or
    // buffers. The detector is given a pointer to the list, which therefore has to outlive it.
    std::vector<Script> scripts(2);
    for (int k = 0; k < 2; ++k) {
      scripts[k].batch = 2;
      scripts[k].height = scripts[k].width = kSide;
      EyeOutputs(scripts[k], offsets[k], offsets[k]);
    }
    EyeDetector d(nullptr, &scripts);
    LVAI::OptionsInternal options = EyeOptions(2);
    options.threadPool = parallel ? &pool : nullptr;
    ASSERT_EQ(d.init(options, npu_test::Registry(kModel, npu_test::Tflite())), 0);
    LVAI::FaceFeaturesInternal features;
    std::vector<EyeMaps> maps(5);
    for (int j = 0; j < 5; ++j) {
      // The position of the first eye and the angle of the second change from face to face, so a
      // crop map left over from another face would give wrong points.
      maps[j].first.cx = 40.0f + 20.0f * j;
      maps[j].second.degrees = -6.0f + 3.0f * j;
      features.faces.push_back(EyeFace(d, 142, maps[j]));
    }
    const LVAI::FaceFeaturesInternal before = features;
    d.detect(frame, features, options);
    // Face j goes to slot j % 2: slot 0 takes faces 0, 2 and 4, slot 1 takes 1 and 3. This split
    // holds with and without a pool, which keeps the results independent of thread timing.
    EXPECT_EQ(scripts[0].runs, 3);
    EXPECT_EQ(scripts[1].runs, 2);
    for (int j = 0; j < 5; ++j) {
      SCOPED_TRACE(j);
      ExpectEye(d, maps[j], features.faces[j], before.faces[j].landmarks, 0, true, offsets[j % 2]);
      ExpectEye(d, maps[j], features.faces[j], before.faces[j].landmarks, 1, true, offsets[j % 2]);
    }
    results.push_back(features);

    // The list stops at its first entry that names no face.
    LVAI::OptionsInternal listed = options;
    listed.limitEyeRefineFaces = true;
    // Face 3 comes first and is refined; 9 is beyond the five faces and ends the list, so face 0
    // is left alone even though its index is valid.
    listed.eyeRefineFaces = {3, 9, 0};
    LVAI::FaceFeaturesInternal again = before;
    d.detect(frame, again, listed);
    for (int j = 0; j < 5; ++j)
      EXPECT_EQ(!npu_test::ChangedRows(before.faces[j].landmarks, again.faces[j].landmarks).empty(),
                j == 3)
          << "face " << j;
  }
  // Both rounds used the same faces and scripts, so the landmarks must be equal exactly; a
  // tolerance could hide a result that depends on threading.
  for (int j = 0; j < 5; ++j) EXPECT_EQ(results[0].faces[j].landmarks, results[1].faces[j].landmarks);
}

}  // namespace
