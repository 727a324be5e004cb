/*
 * Runs the mouth refinement detector on scripted engines and checks what ends up in a face: 28 lip
 * landmarks, the mouth mask and its transform. A Script holds the tensors and return codes the
 * engine is to give and records the calls made on it. A typical test fills the script, calls init
 * with a registry holding one model, builds a face, then drives the steps through RunSteps or a
 * whole frame through detect. That order matters, because MouthFace lays the lips out from the
 * pixel template, which is there once slot 0 has been made. Chosen offsets then move the points by
 * distances the tests can work out.
 */
#include "face/detectors/refine/MouthNpuDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "face/detectors/refine/NpuRefineTestSupport.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/thread/ThreadPool.h"
#include "support/LogCapture.h"

namespace {

using npu_test::CropToFrame;
using npu_test::FloatOutput;
using npu_test::RunSteps;
using npu_test::Script;
using MouthDetector = npu_test::Scripted<LVAI::MouthNpuDetector>;

// Side of the square mask and, unless a test sets the script's height and width, of the crop.
// Point offsets are fractions of this side, so an offset of 0.05 is 0.05 x 64 = 3.2 crop pixels on
// each axis.
constexpr int kSide = 64;
constexpr int32_t kModel = LVAI::MouthNpuDetector::kModelId;

// Outputs of a TFLite mouth model: every point offset `offset` from the unit template, every
// mask logit `logit`.
void MouthOutputs(Script& s, float offset = 0.0f, float logit = 0.0f,
                  const char* points = "1", const char* mask = "0") {
  // 56 values are 28 points with an x and a y each. The tensor is stored under the name the
  // detector will ask for, so a test for another model kind has to pass that kind's names.
  s.tensors[points] = FloatOutput{{1, 1, 1, 56}, std::vector<float>(56, offset)};
  s.tensors[mask] = FloatOutput{{1, 1, kSide, kSide},
                                std::vector<float>(static_cast<std::size_t>(kSide * kSide), logit)};
}

// Turns on both mask and refinement, so a test that needs one of them off has to clear it. The
// argument sets how many slots init makes, and 0 gives none.
LVAI::OptionsInternal MouthOptions(int32_t slots = 1) {
  LVAI::OptionsInternal options = npu_test::Options(slots);
  options.enableMouthMask = true;
  options.enableMouthRefine = true;
  return options;
}

// A face of `rows` landmarks whose 28 lip points lie where `map` puts the pixel template.
LVAI::FaceInternal MouthFace(const LVAI::MouthNpuDetector& d, int32_t rows,
                             const CropToFrame& map = CropToFrame()) {
  // The lips stay where FaceOfRows put them when the row count has no lip layout or the detector
  // has no template yet. Call this after init, or after slot 0 is made, or the fitted crop will
  // not match `map`.
  LVAI::FaceInternal face = npu_test::FaceOfRows(rows);
  const auto& lipRows = LVAI::MouthNpuDetector::MouthRows();
  if ((rows == 130 || rows >= 142) && d.pixelTemplate().rows() == 28)
    npu_test::PlaceRows(face, lipRows.data(), lipRows.size(), map.Map(d.pixelTemplate()));
  return face;
}

// The order of the list is part of the contract: model point k is written to rows[k], so a swap
// would send a refined point to the wrong part of the lip. On 130 rows the same points lie in one
// run from 86 to 113; point 20, for example, is row 97 of 142 and row 106 of 130.
TEST(MouthNpuDetectorTest, LipRowsAreTheRowsTheConversionFillsFromTheLipSources) {
  const auto& rows = LVAI::MouthNpuDetector::MouthRows();
  const std::vector<int32_t> expected = {73, 75, 77, 78, 79, 81, 83, 85, 87, 89,
                                         91, 93, 95, 96, 98, 100, 101, 102, 104, 106,
                                         97, 99, 105, 103, 74, 76, 80, 82};
  ASSERT_EQ(expected.size(), rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k], expected[k]) << "point " << k;
    EXPECT_EQ(npu_test::Row130(rows[k]), 86 + static_cast<int32_t>(k));
  }
}

// The bytes of the model choose the backend, its settings and the names under which the outputs
// are read. Bytes of no known kind still let init succeed, with a configuration of zeros and a
// third pair of names. Of these kinds, the Neuron container alone is marked as giving outputs that
// are already dequantized.
TEST(MouthNpuDetectorTest, ConfigurationAndOutputNamesPerModelKind) {
  struct Case {
    const char* what;
    std::string model;
    int32_t backend, device, mode;
    const char* points;
    const char* mask;
    bool dequantized;
  };
  const Case cases[] = {
      {"TFLite", npu_test::Tflite(), 4, 5, 1, "1", "0", false},
      {"Neuron without the container", npu_test::NeuronRaw(), 5, 5, 2, "1", "0", false},
      {"Neuron in the container", npu_test::NeuronContainer(), 5, 5, 2, "1", "0", true},
      {"QNN", npu_test::Qnn(), 6, 5, 2, "_5326", "_4523", false},
      {"unknown bytes", npu_test::Header({0x42, 0x42, 0x42, 0x42}), 0, 0, 0, "3655125636",
       "3655064194", false},
  };
  ASSERT_GT(std::size(cases), 0u);
  const std::string path = testing::TempDir() + "mouth_npu_model.bin";
  for (const Case& c : cases) {
    // Each kind is loaded from memory and from a file, since the two routes use different engine
    // calls but must end in the same configuration.
    for (const bool onFile : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (onFile ? " on a file" : " in a buffer"));
      LVAI::ModelRegistry registry;
      ASSERT_TRUE(accel_test::AddModel(registry, kModel, c.model, onFile, path));
      Script script;
      MouthDetector d(&script);
      ASSERT_EQ(d.init(MouthOptions(2), registry), 0);
      EXPECT_EQ(d.backendConfig().backendType, c.backend);
      EXPECT_EQ(d.backendConfig().device, c.device);
      EXPECT_EQ(d.backendConfig().performanceMode, c.mode);
      EXPECT_EQ(d.pointsOutputName(), c.points);
      EXPECT_EQ(d.maskOutputName(), c.mask);
      EXPECT_EQ(d.outputsDequantized(), c.dequantized);
      ASSERT_EQ(d.made.size(), 2u) << "one engine per slot";
      // Two slots mean two engines, and each loads the model for itself, so the count is 2 on
      // whichever route was taken.
      EXPECT_EQ(onFile ? script.fileLoads : script.bufferLoads, 2);
      // Looks at the second slot to show that the names and the dequantized flag reach slots other
      // than the first.
      ASSERT_NE(d.slot(1), nullptr);
      EXPECT_EQ(d.slot(1)->pointsOutputName, c.points);
      EXPECT_EQ(d.slot(1)->maskOutputName, c.mask);
      EXPECT_EQ(d.slot(1)->outputsDequantized, c.dequantized);
      EXPECT_EQ(d.name(), "");
      EXPECT_EQ(d.workerCount(), 0u);
    }
  }
  std::remove(path.c_str());
}

TEST(MouthNpuDetectorTest, InitWithoutModel70FailsWithTheMessage) {
  lvtest::LogCapture log;
  Script script;
  MouthDetector d(&script);
  // The registry does hold a model, but under id 71, so the lookup has to go by id. Failure comes
  // before slots are set up: no engine is made and the slot count stays 0 although the options ask
  // for one.
  EXPECT_EQ(d.init(MouthOptions(), npu_test::Registry(71, npu_test::Tflite())), -1);
  EXPECT_TRUE(log.Contains("can't not find model 70"));
  EXPECT_TRUE(d.made.empty());
  EXPECT_EQ(d.slotCount(), 0u);
}

// An odd side is among the cases because the pixel template is centred on floor(S / 2), not on S /
// 2. A mean of 0 gives -0.5 x 0.8 x 64 + 32 = 6.4 for side 64, and -0.5 x 0.8 x 63 + 31 = 5.8 for
// side 63; centring on 31.5 would give 6.3.
TEST(MouthNpuDetectorTest, TemplatesComeFromSlotZerosInputSide) {
  struct Case {
    int32_t side;
    float pixel0x, pixel0y, pixel6x;
  };
  // Pixel template: (mean - 0.5) x 0.8 x S + floor(S / 2); unit: (mean - 0.5) x 0.8 + 0.5.
  const Case cases[] = {{64, 6.4f, 31.012025f, 57.439434f}, {63, 5.8f, 30.027462f, 56.041904f}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    Script script;
    // The side has to be in the script before init, which reads it from the engine to size the
    // crop and both templates.
    script.height = script.width = c.side;
    MouthDetector d(&script);
    ASSERT_EQ(d.init(MouthOptions(), npu_test::Registry(kModel, npu_test::Tflite())), 0);
    EXPECT_EQ(d.inputSize(), c.side);
    ASSERT_EQ(d.pixelTemplate().rows(), 28);
    ASSERT_EQ(d.unitTemplate().rows(), 28);
    EXPECT_NEAR(d.pixelTemplate()(0, 0), c.pixel0x, 1e-4f);
    EXPECT_NEAR(d.pixelTemplate()(0, 1), c.pixel0y, 1e-4f);
    EXPECT_NEAR(d.pixelTemplate()(6, 0), c.pixel6x, 1e-4f);
    // The unit template does not depend on the side, so the same numbers hold for both cases: a
    // mean of 0 gives -0.5 x 0.8 + 0.5 = 0.1.
    EXPECT_NEAR(d.unitTemplate()(0, 0), 0.1f, 1e-6f);
    EXPECT_NEAR(d.unitTemplate()(9, 1), (0.79662985f - 0.5f) * 0.8f + 0.5f, 1e-6f);
    ASSERT_NE(d.slot(0), nullptr);
    EXPECT_EQ(d.slot(0)->size, c.side);
    EXPECT_EQ(d.slot(0)->crop.width, c.side);
    EXPECT_EQ(d.slot(0)->crop.format, LVAI::BGR);
  }
}

// The template echo: offsets 0 put the 28 points back where they were fitted; offsets d move
// them by d x S crop pixels. Only lip rows change, and on 142 rows the lip fill follows.
TEST(MouthNpuDetectorTest, TemplateEchoRoundTripsOnlyTheLipRows) {
  struct Case {
    int32_t rows;
    float offset;
  };
  // Offsets of both signs are used, and 0.05 and -0.03 stand for 3.2 and -1.92 crop pixels. The
  // row counts cover the compact layout of 130 and two layouts that hold the wider lip block.
  const Case cases[] = {{130, 0.0f}, {142, 0.0f}, {194, 0.0f}, {130, 0.05f}, {142, -0.03f}};
  ASSERT_GT(std::size(cases), 0u);
  const LVAI::Image frame = npu_test::Ramp(256, 256);
  const auto& lipRows = LVAI::MouthNpuDetector::MouthRows();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, offset " + std::to_string(c.offset));
    Script script;
    MouthOutputs(script, c.offset);
    MouthDetector d(&script);
    ASSERT_EQ(d.init(MouthOptions(), npu_test::Registry(kModel, npu_test::Tflite())), 0);
    const CropToFrame map;
    LVAI::FaceInternal face = MouthFace(d, c.rows, map);
    const LVAI::PointMatrix before = face.landmarks;
    RunSteps(d, frame, face, MouthOptions());
    EXPECT_EQ(script.runs, 1);
    // A mean of 0 and a scale of about 1/255 bring bytes from 0..255 to 0..1 before the model sees
    // them.
    EXPECT_EQ(script.mean, std::vector<float>(3, 0.0f));
    EXPECT_EQ(script.scale, std::vector<float>(3, 0.003921569f));
    float dx = 0.0f, dy = 0.0f;
    // An offset is a displacement, not a position, so it is taken to the frame by MapOffset and
    // not by Map, which places points.
    map.MapOffset(c.offset * kSide, c.offset * kSide, dx, dy);

    std::vector<int32_t> written;
    for (std::size_t k = 0; k < lipRows.size(); ++k) {
      const int32_t r = c.rows == 130 ? npu_test::Row130(lipRows[k]) : lipRows[k];
      written.push_back(r);
      EXPECT_NEAR(face.landmarks(r, 0), before(r, 0) + dx, 0.5f) << "row " << r;
      EXPECT_NEAR(face.landmarks(r, 1), before(r, 1) + dy, 0.5f) << "row " << r;
    }
    // Starts from the old landmarks and takes over just the refined rows, whose values were
    // checked above. A row changed by anything other than the refinement or the lip fill then
    // shows up as a difference.
    LVAI::PointMatrix expected = before;
    for (const int32_t r : written) expected.row(r) = face.landmarks.row(r);
    if (c.rows >= 142) {
      // Rows 73 to 106 are 34 lip rows, of which the model supplies 28. The other six, 84, 86, 88,
      // 90, 92 and 94, have to follow from the refined ones, so the same fill is applied to the
      // expected block. The compact layout of 130 rows has no such block and skips this.
      LVAI::PointMatrix lips = expected.block(73, 0, 34, 2);
      LVAI::GetLandmarkConversions().FillLipPoints(lips);
      expected.block(73, 0, 34, 2) = lips;
    }
    for (const int32_t r : npu_test::ChangedRows(expected, face.landmarks))
      ADD_FAILURE() << "row " << r << " is not what the refinement writes";
    // The crop's centre samples the frame where the crop-to-frame map puts it.
    ASSERT_EQ(script.pixels.size(), static_cast<std::size_t>(kSide * kSide * 3));
    // Pixel (32, 32) has its centre at 32.5, hence the added half. The ramp frame carries x in
    // channel 0, y in channel 1 and a constant 77 in channel 2, so the sampled colour tells which
    // frame position the crop read.
    float cx = 0.0f, cy = 0.0f;
    map.Map(kSide * 0.5f + 0.5f, kSide * 0.5f + 0.5f, cx, cy);
    const uint8_t* centre = &script.pixels[static_cast<std::size_t>((kSide / 2 * kSide + kSide / 2) * 3)];
    EXPECT_NEAR(centre[0], cx, 1.5f);
    EXPECT_NEAR(centre[1], cy, 1.5f);
    EXPECT_EQ(centre[2], 77);
  }
}

// A byte is sigmoid(logit) x 255 with the fraction dropped. A logit of 0 gives 127.5 and so 127; a
// probability of 0.999 gives 254.745 and so 254, where rounding would give 255. Infinities end at
// 0 or 255, and a NaN has to become 0.
TEST(MouthNpuDetectorTest, MaskBytesAreTheSigmoidTruncatedAndHeldTo0To255) {
  struct Case {
    float logit;
    uint8_t byte;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {0.0f, 127},
      {std::log(0.999f / 0.001f), 254},
      {30.0f, 255},
      {-30.0f, 0},
      {inf, 255},
      {-inf, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  ASSERT_GT(std::size(cases), 0u);
  LVAI::Image frame = npu_test::Ramp(256, 256);
  // A value other than the default, so that the check on the mask shows it was taken over from the
  // frame.
  frame.orientation = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logit);
    Script script;
    MouthOutputs(script, 0.0f, c.logit);
    MouthDetector d(&script);
    ASSERT_EQ(d.init(MouthOptions(), npu_test::Registry(kModel, npu_test::Tflite())), 0);
    LVAI::FaceInternal face = MouthFace(d, 142);
    RunSteps(d, frame, face, MouthOptions());
    ASSERT_FALSE(face.mouthMask.empty());
    EXPECT_EQ(face.mouthMask.width, kSide);
    EXPECT_EQ(face.mouthMask.height, kSide);
    EXPECT_EQ(face.mouthMask.format, LVAI::GRAY);
    EXPECT_EQ(face.mouthMask.orientation, 6);
    // Samples a coarse grid that includes the first and last rows. Rows are reached through
    // stride0, which need not equal the width.
    for (int y = 0; y < kSide; y += 21)
      for (int x = 0; x < kSide; x += 13)
        ASSERT_EQ(face.mouthMask.plane0[y * face.mouthMask.stride0 + x], c.byte);
    // The transform maps mask pixels to the frame: the crop centre to the map's centre.
    const LVAI::Affine6f& m = face.mouthMaskAffine();
    EXPECT_EQ(m, d.slot(0)->cropToFrame);
    const CropToFrame map;
    float x = 0.0f, y = 0.0f;
    // A point off the centre with different x and y is used, so swapped axes or a wrong rotation
    // term would show. The six numbers are two rows of three: m[0] to m[2] give x, and m[3] to
    // m[5] give y.
    map.Map(10.0f, 50.0f, x, y);
    EXPECT_NEAR(m[0] * 10.0f + m[1] * 50.0f + m[2], x, 1e-3f);
    EXPECT_NEAR(m[3] * 10.0f + m[4] * 50.0f + m[5], y, 1e-3f);
  }
}

// Raw outputs go through the fixed scale and offset, while those of the container are used as they
// come. Were the constants applied to the container's zeros as well, the mask logit would be about
// -19 and the byte 0 instead of 127, and the points would move by about -0.426 x 64 = -27 crop
// pixels.
TEST(MouthNpuDetectorTest, NeuronOutputsOutsideTheContainerAreDequantizedWithFixedConstants) {
  struct Case {
    const char* what;
    std::string model;
    float maskValue;
    float pointValue;  // gives offset 0
    // For the saturated case, 255 x 0.119592 - 19.01513 is about 11.48. Its sigmoid falls just
    // short of 1, and truncation then leaves 254 rather than 255.
    uint8_t byte;
  };
  // 159 x 0.119592 - 19.01513 is about 0 (127); 126 x 0.0033833089 - 0.42629692 is 0.
  const Case cases[] = {
      {"raw", npu_test::NeuronRaw(), 159.0f, 126.0f, 127},
      {"container", npu_test::NeuronContainer(), 0.0f, 0.0f, 127},
      {"raw, saturated", npu_test::NeuronRaw(), 255.0f, 126.0f, 254},
  };
  ASSERT_GT(std::size(cases), 0u);
  const LVAI::Image frame = npu_test::Ramp(256, 256);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script;
    script.tensors["1"] = FloatOutput{{1, 1, 1, 56}, std::vector<float>(56, c.pointValue)};
    script.tensors["0"] =
        FloatOutput{{1, 1, kSide, kSide}, std::vector<float>(kSide * kSide, c.maskValue)};
    MouthDetector d(&script);
    ASSERT_EQ(d.init(MouthOptions(), npu_test::Registry(kModel, c.model)), 0);
    ASSERT_NE(d.slot(0), nullptr);
    // The crop for a Neuron model has four channels, unlike the BGR crop of the TFLite cases.
    EXPECT_EQ(d.slot(0)->crop.format, LVAI::BGRA);
    LVAI::FaceInternal face = MouthFace(d, 142);
    const LVAI::PointMatrix before = face.landmarks;
    RunSteps(d, frame, face, MouthOptions());
    // A Neuron model goes through the asynchronous run followed by a wait. The outputs are ready
    // once the wait has returned, so the plain run must stay unused.
    EXPECT_EQ(script.asyncRuns, 1);
    EXPECT_EQ(script.runs, 0);
    EXPECT_FALSE(script.asyncWaitFlag);
    ASSERT_FALSE(script.performance.empty());
    EXPECT_EQ(script.performance.back(), std::make_pair(2, 10));
    EXPECT_GE(script.waits, 1);
    ASSERT_FALSE(face.mouthMask.empty());
    EXPECT_EQ(face.mouthMask.plane0[5 * face.mouthMask.stride0 + 7], c.byte);
    for (const int32_t r : LVAI::MouthNpuDetector::MouthRows()) {
      EXPECT_NEAR(face.landmarks(r, 0), before(r, 0), 0.01f);
      EXPECT_NEAR(face.landmarks(r, 1), before(r, 1), 0.01f);
    }
  }
}

// The mask is left out when visibility and tracking are on, the mask is not forced and all 28 lip
// points count as visible. A visibility of 0.99 passes and 0.98 does not, so one point at 0.98 is
// enough to bring the mask back. The points are refined either way.
TEST(MouthNpuDetectorTest, AFullyVisibleMouthGetsNoMaskButItsPointsStillRefine) {
  struct Case {
    const char* what;
    int32_t rows;
    bool visibility, tracking, always;
    float oneAnchor;  // visibility of the last lip point
    bool maskExpected;
  };
  const Case cases[] = {
      {"all visible, 142 rows", 142, true, true, false, 1.0f, false},
      {"all visible, 130 rows", 130, true, true, false, 0.99f, false},
      {"one anchor at 0.98", 142, true, true, false, 0.98f, true},
      {"one anchor at 0.98, 130 rows", 130, true, true, false, 0.98f, true},
      {"forced mask", 142, true, true, true, 1.0f, true},
      {"not tracking", 142, true, false, false, 1.0f, true},
      {"visibility off", 142, false, true, false, 1.0f, true},
  };
  ASSERT_GT(std::size(cases), 0u);
  const LVAI::Image frame = npu_test::Ramp(256, 256);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script;
    MouthOutputs(script, 0.02f);
    MouthDetector d(&script);
    LVAI::OptionsInternal options = MouthOptions();
    options.enableVisibility = c.visibility;
    options.trackingMode = c.tracking;
    options.mouthMaskAlways = c.always;
    ASSERT_EQ(d.init(options, npu_test::Registry(kModel, npu_test::Tflite())), 0);
    LVAI::FaceInternal face = MouthFace(d, c.rows);
    // The remaining rows get a low visibility of 0.1. If they were looked at too, no case would
    // count as fully visible.
    face.visibility = LVAI::FloatVector::Constant(c.rows, 0.1f);
    for (const int32_t r : LVAI::MouthNpuDetector::MouthRows())
      face.visibility[c.rows == 130 ? npu_test::Row130(r) : r] = 1.0f;
    // The last lip point, row 82 of 142 or row 113 of 130, shows that the check runs to the end of
    // the list.
    const int32_t last = LVAI::MouthNpuDetector::MouthRows().back();
    face.visibility[c.rows == 130 ? npu_test::Row130(last) : last] = c.oneAnchor;
    // A leftover mask of another size tells the outcomes apart: it must be emptied when no mask is
    // due and replaced by one of side 64 otherwise.
    face.mouthMask = LVAI::Image(8, 8, LVAI::GRAY, 1);
    const LVAI::PointMatrix before = face.landmarks;
    RunSteps(d, frame, face, options);
    EXPECT_EQ(face.mouthMask.empty(), !c.maskExpected);
    if (c.maskExpected) {
      EXPECT_EQ(face.mouthMask.width, kSide);
    }
    // An offset of 0.02 is 1.28 crop pixels, which the map has to turn into more than half a frame
    // pixel along x.
    const int32_t r = c.rows == 130 ? npu_test::Row130(73) : 73;
    EXPECT_GT(std::fabs(face.landmarks(r, 0) - before(r, 0)), 0.5f) << "points refined";
  }
}

// A row count of 136 is refused although 130 is accepted, so the test for lip rows cannot be a
// plain minimum. A refused face keeps its landmarks, mask and points.
TEST(MouthNpuDetectorTest, FacesWithoutLipRowsLogAndAreSkippedByEveryStep) {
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
    Script script;
    MouthOutputs(script, 0.02f);
    MouthDetector d(&script);
    ASSERT_EQ(d.init(MouthOptions(), npu_test::Registry(kModel, npu_test::Tflite())), 0);
    // A first face leaves the slot's crop and matrices behind.
    LVAI::FaceInternal first = MouthFace(d, 142);
    RunSteps(d, frame, first, MouthOptions());
    ASSERT_EQ(script.runs, 1);

    LVAI::FaceInternal face = MouthFace(d, c.rows);
    face.mouthMask = LVAI::Image(8, 8, LVAI::GRAY, 1);
    face.mouthPoints = LVAI::PointMatrix::Constant(28, 2, 3.0f);
    const LVAI::PointMatrix before = face.landmarks;
    // Capturing starts after the first face, so a message found here belongs to the second one.
    lvtest::LogCapture log;
    RunSteps(d, frame, face, MouthOptions());
    EXPECT_EQ(log.Contains("error pipline"), !c.refined);
    // The count includes the run of the first face: 2 when this face is refined, 1 when it is
    // skipped. A step that failed to skip would reuse the crop and matrices still lying in the
    // slot.
    EXPECT_EQ(script.runs, c.refined ? 2 : 1) << "no run on another face's crop";
    if (c.refined) {
      EXPECT_EQ(face.mouthMask.width, kSide);
      EXPECT_FALSE(npu_test::ChangedRows(before, face.landmarks).empty());
    } else {
      EXPECT_EQ(face.mouthMask.width, 8) << "the mask stays";
      EXPECT_TRUE(npu_test::ChangedRows(before, face.landmarks).empty());
      EXPECT_EQ(face.mouthPoints.rows(), 28);
    }
  }
}

// An entry outside the faces ends the list rather than being passed over: {1, 5, 0} masks face 1,
// stops at 5 and leaves face 0 without a mask. For the same reason {-1, 0} masks none. An empty
// list with the limit on also masks none.
TEST(MouthNpuDetectorTest, TheMouthMaskListPicksFacesAndEmptiesEveryMask) {
  struct Case {
    std::vector<int32_t> list;
    std::size_t faces;
    std::vector<bool> masked;
  };
  const Case cases[] = {
      {{0, 2}, 2, {true, false}},
      {{1, 5, 0}, 3, {false, true, false}},
      {{-1, 0}, 2, {false, false}},
      {{}, 2, {false, false}},
  };
  ASSERT_GT(std::size(cases), 0u);
  const LVAI::Image frame = npu_test::Ramp(256, 256);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.list));
    Script script;
    MouthOutputs(script);
    MouthDetector d(&script);
    LVAI::OptionsInternal options = MouthOptions(2);
    options.limitMouthMaskFaces = true;
    options.mouthMaskFaces = c.list;
    ASSERT_EQ(d.init(options, npu_test::Registry(kModel, npu_test::Tflite())), 0);
    LVAI::FaceFeaturesInternal features;
    for (std::size_t j = 0; j < c.faces; ++j) {
      features.faces.push_back(MouthFace(d, 142));
      // Old masks on the faces show that those not picked are emptied, not merely left alone.
      features.faces.back().mouthMask = LVAI::Image(8, 8, LVAI::GRAY, 1);
    }
    d.detect(frame, features, options);
    for (std::size_t j = 0; j < c.faces; ++j) {
      EXPECT_EQ(!features.faces[j].mouthMask.empty(), c.masked[j]) << "face " << j;
      if (c.masked[j]) {
        EXPECT_EQ(features.faces[j].mouthMask.width, kSide);
      }
    }
  }
}

// With alternate outputs the refined points go to mouthPoints and the landmarks stay as they were.
// Switching refinement off empties mouthPoints, and switching the mask off empties the mask, so
// results of an earlier frame do not linger.
TEST(MouthNpuDetectorTest, AlternateOutputsAndSwitchesDecideWhatIsWritten) {
  struct Case {
    const char* what;
    bool alternate, refine, mask;
    bool landmarksChange, pointsKept, maskKept;
  };
  const Case cases[] = {
      {"into the landmarks", false, true, true, true, false, true},
      {"beside the landmarks", true, true, true, false, true, true},
      {"refinement off", false, false, true, false, false, true},
      {"mask off", false, true, false, true, false, false},
  };
  ASSERT_GT(std::size(cases), 0u);
  const LVAI::Image frame = npu_test::Ramp(256, 256);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script;
    MouthOutputs(script, 0.05f);
    MouthDetector d(&script);
    LVAI::OptionsInternal options = MouthOptions();
    options.alternateOutputs = c.alternate;
    options.enableMouthRefine = c.refine;
    options.enableMouthMask = c.mask;
    ASSERT_EQ(d.init(options, npu_test::Registry(kModel, npu_test::Tflite())), 0);
    const CropToFrame map;
    LVAI::FaceInternal face = MouthFace(d, 142, map);
    // Three rows of old points cannot be mistaken for a result, which has 28.
    face.mouthPoints = LVAI::PointMatrix::Constant(3, 2, 1.0f);
    face.mouthMask = LVAI::Image(8, 8, LVAI::GRAY, 1);
    const LVAI::PointMatrix before = face.landmarks;
    RunSteps(d, frame, face, options);
    EXPECT_EQ(!npu_test::ChangedRows(before, face.landmarks).empty(), c.landmarksChange);
    EXPECT_EQ(!face.mouthMask.empty(), c.maskKept);
    if (c.pointsKept) {
      ASSERT_EQ(face.mouthPoints.rows(), 28);
      ASSERT_EQ(face.mouthPoints.cols(), 2);
      // Point k is lip point k moved by 0.05 x S crop pixels.
      float dx = 0.0f, dy = 0.0f;
      map.MapOffset(0.05f * kSide, 0.05f * kSide, dx, dy);
      // Point 4 belongs to row 79, which ties the order of mouthPoints to the order of MouthRows.
      const int32_t r = LVAI::MouthNpuDetector::MouthRows()[4];
      EXPECT_NEAR(face.mouthPoints(4, 0), before(r, 0) + dx, 0.5f);
      EXPECT_NEAR(face.mouthPoints(4, 1), before(r, 1) + dy, 0.5f);
    } else if (c.alternate || !c.refine) {
      // The cases that write into the landmarks say nothing about mouthPoints, so it is checked
      // only where it must have been emptied.
      EXPECT_EQ(face.mouthPoints.size(), 0);
    }
  }
}

// The tensors exist under the QNN names alone, so a detector asking for "1" and "0" would find
// neither. A logit of 30 gives the byte 255, and the moved landmarks show that the points were
// found too.
TEST(MouthNpuDetectorTest, AQnnModelReadsItsOwnOutputNames) {
  const LVAI::Image frame = npu_test::Ramp(256, 256);
  Script script;
  MouthOutputs(script, 0.05f, 30.0f, "_5326", "_4523");
  MouthDetector d(&script);
  ASSERT_EQ(d.init(MouthOptions(), npu_test::Registry(kModel, npu_test::Qnn())), 0);
  LVAI::FaceInternal face = MouthFace(d, 142);
  const LVAI::PointMatrix before = face.landmarks;
  RunSteps(d, frame, face, MouthOptions());
  EXPECT_EQ(script.runs, 1);
  ASSERT_FALSE(face.mouthMask.empty());
  EXPECT_EQ(face.mouthMask.plane0[0], 255);
  EXPECT_FALSE(npu_test::ChangedRows(before, face.landmarks).empty());
}

// The two outputs fail separately. One mask value too few empties the mask while the points still
// refine; one point value too few empties mouthPoints while the mask is still written. In the
// other cases no output is usable, and the landmarks, the old mask and the old points stay.
TEST(MouthNpuDetectorTest, BadInputLeavesTheFaceAsItWas) {
  struct Case {
    const char* what;
    int engineLoad, engineInfer, engineWait;
    int pointValues, maskValues;
    bool emptyFrame, nanLandmark, neuron;
    int32_t side;
    bool landmarksChange, maskSet, pointsEmptied;
  };
  const Case cases[] = {
      {"short mask", 0, 0, 0, 56, kSide * kSide - 1, false, false, false, kSide, true, false,
       false},
      {"short points", 0, 0, 0, 55, kSide * kSide, false, false, false, kSide, false, true, true},
      {"empty frame", 0, 0, 0, 56, kSide * kSide, true, false, false, kSide, false, false, false},
      {"a lip point not a number", 0, 0, 0, 56, kSide * kSide, false, true, false, kSide, false,
       false, false},
      {"load fails", 3, 0, 0, 56, kSide * kSide, false, false, false, kSide, false, false, false},
      {"run fails", 0, -2, 0, 56, kSide * kSide, false, false, false, kSide, false, false, false},
      {"Neuron wait fails", 0, 0, -1, 56, kSide * kSide, false, false, true, kSide, false, false,
       false},
      {"no input side", 0, 0, 0, 56, kSide * kSide, false, false, false, 0, false, false, false},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script;
    script.load = c.engineLoad;
    script.infer = c.engineInfer;
    script.wait = c.engineWait;
    script.height = script.width = c.side;
    // Both tensors are given a flat shape, so a mask of 4096 values is accepted by its number of
    // values, not by having a height and a width of 64.
    script.tensors["1"] = FloatOutput{{1, 1, 1, c.pointValues},
                                      std::vector<float>(c.pointValues, 0.05f)};
    script.tensors["0"] = FloatOutput{{1, 1, 1, c.maskValues},
                                      std::vector<float>(c.maskValues, 0.0f)};
    MouthDetector d(&script);
    // Init returns 0 even when the engine fails to load or reports a side of 0. The failure shows
    // later, when the steps leave the face untouched.
    ASSERT_EQ(d.init(MouthOptions(),
                     npu_test::Registry(kModel, c.neuron ? npu_test::NeuronContainer()
                                                         : npu_test::Tflite())),
              0);
    LVAI::FaceInternal face = MouthFace(d, 142);
    if (c.nanLandmark) face.landmarks(LVAI::MouthNpuDetector::MouthRows()[3], 1) = NAN;
    face.mouthMask = LVAI::Image(8, 8, LVAI::GRAY, 1);
    face.mouthPoints = LVAI::PointMatrix::Constant(28, 2, 3.0f);
    // Copied after the NaN is put in, so that the bad landmark is part of the state that must be
    // kept.
    const LVAI::PointMatrix before = face.landmarks;
    const LVAI::Image frame = c.emptyFrame ? LVAI::Image() : npu_test::Ramp(256, 256);
    LVAI::OptionsInternal options = MouthOptions();
    // Alternate outputs make the short points visible as an emptied mouthPoints. `what` is a char
    // pointer, so it is compared through a std::string; a plain == would compare addresses.
    options.alternateOutputs = c.what == std::string("short points");
    RunSteps(d, frame, face, options);
    // The same face then goes through detect, so the expectations cover both ways in: the single
    // steps and the whole frame.
    LVAI::FaceFeaturesInternal features;
    features.faces.push_back(face);
    d.detect(frame, features, options);
    face = features.faces[0];

    const std::vector<int32_t> changed = npu_test::ChangedRows(before, face.landmarks);
    EXPECT_EQ(!changed.empty(), c.landmarksChange);
    if (c.maskSet) {
      EXPECT_EQ(face.mouthMask.width, kSide);
    } else if (c.what == std::string("short mask")) {
      EXPECT_TRUE(face.mouthMask.empty()) << "a short mask counts as none";
    } else {
      EXPECT_EQ(face.mouthMask.width, 8) << "the mask stays";
    }
    EXPECT_EQ(face.mouthPoints.size() == 0, c.pointsEmptied);
  }
}

// Calls with no slot to work on must return without running an engine or touching the face. This
// holds for worker counts of 0 and -1, for slot indices below, at and above the empty list, and
// for a slot that is reserved but not made.
TEST(MouthNpuDetectorTest, SlotIndicesOutsideTheListsAndMissingSlotsDoNothing) {
  const LVAI::Image frame = npu_test::Ramp(256, 256);
  Script script;
  MouthOutputs(script, 0.05f);
  MouthDetector d(&script);
  ASSERT_EQ(d.init(MouthOptions(0), npu_test::Registry(kModel, npu_test::Tflite())), 0);
  EXPECT_EQ(d.slotCount(), 0u) << "no slots for a worker count of 0";
  LVAI::FaceFeaturesInternal features;
  features.faces.push_back(npu_test::FaceOfRows(142));
  const LVAI::PointMatrix before = features.faces[0].landmarks;
  d.detect(frame, features, MouthOptions(0));
  d.detect(frame, features, MouthOptions(-1));
  d.detectFace(frame, features.faces[0], MouthOptions());
  for (const int32_t slot : {-1, 0, 3}) RunSteps(d, frame, features.faces[0], MouthOptions(), slot);
  EXPECT_EQ(d.runWorker(0), 0);
  EXPECT_EQ(script.runs, 0);
  EXPECT_TRUE(npu_test::ChangedRows(before, features.faces[0].landmarks).empty());

  // Reserved slots are made on demand and never shrink.
  d.reserve(3);
  d.reserve(1);
  EXPECT_EQ(d.slotCount(), 3u);
  // Slot 2 is within the three reserved and gets an engine; slot 7 lies outside and is ignored.
  // That is why one engine has been made in the end.
  d.createSlot(2);
  d.createSlot(7);
  EXPECT_EQ(d.frontObject(0), nullptr);
  EXPECT_NE(d.frontObject(2), nullptr);
  EXPECT_NE(d.slot(2), nullptr);
  EXPECT_EQ(d.slot(1), nullptr);
  EXPECT_EQ(d.made.size(), 1u);
  // Slot 0 never made: no templates, so the slot's steps do nothing.
  RunSteps(d, frame, features.faces[0], MouthOptions(), 2);
  EXPECT_EQ(script.runs, 0);
  // Making slot 0 supplies the templates that slot 2 was waiting for. The face has to be built
  // after this, since MouthFace needs the pixel template to place the lips.
  d.createSlot(0);
  LVAI::FaceInternal face = MouthFace(d, 142);
  RunSteps(d, frame, face, MouthOptions(), 2);
  EXPECT_EQ(script.runs, 1);
}

// Item j on slot j mod 2: each slot's engine gives its own offset, so every face shows
// which slot refined it; on a pool the result equals the run in order.
TEST(MouthNpuDetectorTest, FacesTakeTheirSlotsInTurnOnAPool) {
  const LVAI::Image frame = npu_test::Ramp(256, 256);
  const float offsets[2] = {0.02f, -0.04f};
  LVAI::ThreadPool pool;
  // More threads than slots, so a slot shared by two threads at once would be possible if faces
  // were not bound to their slots.
  pool.resize(3, "mouth");
  std::vector<LVAI::FaceFeaturesInternal> results;
  for (const bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "on a pool" : "in order");
    std::vector<Script> scripts(2);
    // Each slot reads its own script: slot 0 shifts points by 0.02 x 64 = 1.28 crop pixels and
    // slot 1 by -0.04 x 64 = -2.56. The scripts are declared before the detector and so outlive
    // it.
    for (int k = 0; k < 2; ++k) MouthOutputs(scripts[k], offsets[k]);
    MouthDetector d(nullptr, &scripts);
    LVAI::OptionsInternal options = MouthOptions(2);
    options.threadPool = parallel ? &pool : nullptr;
    ASSERT_EQ(d.init(options, npu_test::Registry(kModel, npu_test::Tflite())), 0);
    LVAI::FaceFeaturesInternal features;
    std::vector<CropToFrame> maps(5);
    for (int j = 0; j < 5; ++j) {
      // Each face gets its own centre, from 60 to 180, and its own angle, from -8 to 8 degrees, so
      // a result written to the wrong face would miss its expected place.
      maps[j].cx = 60.0f + 30.0f * j;
      maps[j].degrees = -8.0f + 4.0f * j;
      features.faces.push_back(MouthFace(d, 142, maps[j]));
    }
    const LVAI::FaceFeaturesInternal before = features;
    d.detect(frame, features, options);
    // Faces 0, 2 and 4 fall to slot 0, faces 1 and 3 to slot 1.
    EXPECT_EQ(scripts[0].runs, 3);
    EXPECT_EQ(scripts[1].runs, 2);
    const int32_t r = LVAI::MouthNpuDetector::MouthRows()[9];
    for (int j = 0; j < 5; ++j) {
      float dx = 0.0f, dy = 0.0f;
      maps[j].MapOffset(offsets[j % 2] * kSide, offsets[j % 2] * kSide, dx, dy);
      EXPECT_NEAR(features.faces[j].landmarks(r, 0), before.faces[j].landmarks(r, 0) + dx, 0.5f);
      EXPECT_NEAR(features.faces[j].landmarks(r, 1), before.faces[j].landmarks(r, 1) + dy, 0.5f);
    }
    results.push_back(features);
  }
  for (int j = 0; j < 5; ++j) {
    // Compared for exact equality, with no tolerance: each face meets the same slot and the same
    // numbers in both runs, so threading must not change a single bit.
    EXPECT_EQ(results[0].faces[j].landmarks, results[1].faces[j].landmarks);
    ASSERT_FALSE(results[1].faces[j].mouthMask.empty());
  }
}

}  // namespace
