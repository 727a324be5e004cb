/*
 * Drives the accelerated face box detector without a real inference engine, covering backend
 * choice, letterboxing, head decoding, merging into tracked faces and failure handling.
 * ScriptedDetector hands out a ScriptedFront, which answers from a Script and records there what
 * Forward was given. A test typically fills the Script with OneBoxHeads, calls init and then
 * detect, and checks the Script, the features and the captured log. The Script has to outlive the
 * detector, because the front object keeps a reference to it. A separate test at the end covers
 * the tensor arithmetic used for dequantisation.
 */
#include "face/detectors/box/AcceleratedFaceBoxDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/FaceTransforms.h"
#include "face/detectors/AccelTestSupport.h"
#include "support/LogCapture.h"

namespace {

// What the scripted front object answers and what it saw.
struct Script {
  // Return codes for the load, init and inference steps: 0 means success, and the failure test
  // uses negative values.
  int load = 0;
  int init = 0;
  int infer = 0;
  int32_t height = 320;
  int32_t width = 320;
  std::map<std::string, std::vector<float>> heads;  // planar [1, 18, side / s, side / s]
  // Kept apart from the data so that a test can declare a shape that does not match the number of
  // floats. A name in heads needs four dimensions here too, as GetOutputTensor reads all four.
  std::map<std::string, std::vector<int>> shapes;
  // The run's arguments and a copy of its pixels.
  int format = -1, rows = -1, cols = -1;
  std::vector<float> mean, scale;
  std::vector<uint8_t> pixels;
  // Counts inference calls, which lets a test prove that an unusable frame or input size never
  // reached the engine.
  int runs = 0;
};

// Stands in for the engine. Results come from the script, and Forward saves its arguments before
// returning the scripted code, so they can be inspected even for a failed run.
class ScriptedFront : public LVNet::Engine {
 public:
  ScriptedFront(const LVNet::EngineConfig& config, Script& script)
      : Engine(config), m_script(script) {}
  int LoadFromFile(const char*) override { return m_script.load; }
  int LoadFromBuffer(const void*, size_t) override { return m_script.load; }
  int Init() override { return m_script.init; }
  int32_t GetInputBatch() override { return 1; }
  int32_t GetInputChannels() override { return 3; }
  int32_t GetInputHeight() override { return m_script.height; }
  int32_t GetInputWidth() override { return m_script.width; }
  int Forward(const void* data, int format, int rows, int cols, const float* mean,
              const float* scale) override {
    ++m_script.runs;
    m_script.format = format;
    m_script.rows = rows;
    m_script.cols = cols;
    // mean and scale are read as three values each, one per channel.
    m_script.mean.assign(mean, mean + 3);
    m_script.scale.assign(scale, scale + 3);
    const auto* p = static_cast<const uint8_t*>(data);
    // Copies the pixels during the call, as 8-bit samples with three channels and no row padding,
    // so the test does not depend on the caller's buffer afterwards.
    m_script.pixels.assign(p, p + static_cast<std::size_t>(rows) * cols * 3);
    return m_script.infer;
  }
  LVNet::Tensor GetOutputTensor(const char* name) override {
    auto found = m_script.heads.find(name);
    // An unknown name yields a default tensor, so a detector that asks for the wrong head names
    // gets no data from the script.
    if (found == m_script.heads.end()) return LVNet::Tensor();
    const std::vector<int>& d = m_script.shapes[name];
    // The tensor is given a pointer to the script's own floats, so the head vectors must not be
    // resized while it is in use.
    return LVNet::Tensor(d[0], d[1], d[2], d[3], found->second.data());
  }

 private:
  Script& m_script;
};

// Front objects from the script; none at all with `makeNone`.
class ScriptedDetector : public LVAI::AcceleratedFaceBoxDetector {
 public:
  // A null script is allowed and makes createFrontObject return null.
  explicit ScriptedDetector(Script* script) : m_pScript(script) {}
  LVNet::EngineConfig made;
  int createCalls = 0;

 protected:
  LVNet::FrontObject* createFrontObject(const LVNet::EngineConfig& config) override {
    ++createCalls;
    // Recorded before the null check, so the chosen configuration can be examined even when no
    // front object is made.
    made = config;
    return m_pScript != nullptr ? new ScriptedFront(config, *m_pScript) : nullptr;
  }

 private:
  Script* m_pScript;
};

using accel_test::Header;

TEST(AcceleratedFaceBoxDetectorTest, FormatTableOnBuffersAndFiles) {
  struct Case {
    const char* what;
    std::string model;
    int32_t backend, second, mode;
    const char* head8;
    const char* head32;
    bool formatFive, dequantized;
  };
  std::string tflite = accel_test::Tflite();
  // The leading bytes of the model decide the backend, the settings and the head names. The two
  // code 5 rows differ in the container header alone: both count as format five, but only the one
  // with the header reports its outputs as already dequantised.
  const Case cases[] = {
      {"code 1", accel_test::NeuronContainer(10001), 1, 0, 0, "P3-8-Small", "P5-32-Lager", false, false},
      {"code 2", Header({0x50, 0x4B, 0x03, 0x04, 0x14}), 2, 5, 1104, "P3-8-Small",
       "P5-32-Lager", false, false},
      {"code 4", tflite, 4, 5, 1, "0", "2", false, false},
      {"code 5 with the header", accel_test::NeuronContainer(10100), 5, 5, 2, "0", "2", true, true},
      {"code 5 without it", Header({0x1A, 0xFD, 0x4A, 0x31}), 5, 5, 2, "0", "2", true, false},
      {"code 6", Header({0x10, 0, 0, 0, 0x0C, 0x14, 0x04, 0}), 6, 5, 1104, "P3_8_Small",
       "P5_32_Lager", false, false},
      {"code 1000", Header({0x42, 0x42, 0x42, 0x42}), 0, 0, 0, "1848155827", "1571965587", false,
       false},
  };
  ASSERT_GT(std::size(cases), 0u);
  const std::string path = testing::TempDir() + "accelerated_face_box_model.bin";
  for (const Case& c : cases) {
    // Each model is registered once from memory and once from a file, and both have to give the
    // same table row.
    for (const bool onFile : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (onFile ? " on a file" : " in a buffer"));
      LVAI::ModelRegistry registry;
      ASSERT_TRUE(accel_test::AddModel(registry, 10, c.model, onFile, path));
      ScriptedDetector d(nullptr);
      lvtest::LogCapture log;
      // init reports success even though no front object was made. The failure shows in the log
      // and in hasFrontObject.
      EXPECT_EQ(d.init(LVAI::OptionsInternal(), registry), 0);
      EXPECT_EQ(d.createCalls, 1);
      EXPECT_TRUE(log.Contains("null error"));
      EXPECT_EQ(d.made.backendType, c.backend);
      EXPECT_EQ(d.wrapperConfig().backendType, c.backend);
      EXPECT_EQ(d.wrapperConfig().device, c.second);
      EXPECT_EQ(d.wrapperConfig().performanceMode, c.mode);
      EXPECT_EQ(d.headNames()[0], c.head8);
      EXPECT_EQ(d.headNames()[2], c.head32);
      EXPECT_EQ(d.formatFive(), c.formatFive);
      EXPECT_EQ(d.dequantizedOutputs(), c.dequantized);
      EXPECT_FALSE(d.hasFrontObject());
    }
  }
  std::remove(path.c_str());
}

LVAI::Image SolidBgr(int width, int height, int orientation) {
  LVAI::Image image(width, height, LVAI::BGR, orientation);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Rows are addressed through the stride, which may be larger than 3 * width.
      uint8_t* p = image.plane0 + static_cast<int64_t>(y) * image.stride0 + 3 * x;
      p[0] = 10;
      p[1] = 20;
      p[2] = 30;
    }
  return image;
}

// Planar heads of a 320 x 320 input with one box: stride 16, anchor 1 (24 x 33), row 2,
// column 3, score 0.9, centred on (56, 40) of the input. `centre` is the value of every box
// term, `background` every other objectness and `hit` the box's.
void OneBoxHeads(Script& s, float background, float centre, float hit) {
  // These are the names the table above expects for codes 4 and 5, so the tests that decode boxes
  // register models of those formats.
  const char* names[3] = {"0", "1", "2"};
  for (int k = 0; k < 3; ++k) {
    // Strides 8, 16 and 32 give grids of 40, 20 and 10 cells a side.
    const int n = 320 / (8 << k);
    std::vector<float> v(static_cast<std::size_t>(18) * n * n, centre);
    // Each anchor has six planes and plane 4 is the objectness, so these writes leave the box
    // terms at centre.
    for (int a = 0; a < 3; ++a)
      for (int i = 0; i < n * n; ++i) v[static_cast<std::size_t>((a * 6 + 4) * n * n + i)] = background;
    // In the 20 x 20 grid this is index 10 * 400 + 2 * 20 + 3 = 4043. With box terms that read 0,
    // the sigmoid is 0.5 and the centre is ((3 + 0.5) * 16, (2 + 0.5) * 16) = (56, 40).
    if (k == 1) v[static_cast<std::size_t>((1 * 6 + 4) * n * n + 2 * n + 3)] = hit;
    s.heads[names[k]] = v;
    s.shapes[names[k]] = {1, 18, n, n};
  }
}

LVAI::ModelRegistry Registry(const std::string& model) {
  LVAI::ModelRegistry registry;
  // EXPECT is used because GoogleTest's ASSERT macros cannot be used in a function that returns a
  // value.
  EXPECT_EQ(registry.appendFromBuffer(10, model.data(), model.size(), true), 0);
  return registry;
}

TEST(AcceleratedFaceBoxDetectorTest, LetterboxIntoTheTopLeftOfABlackCanvas) {
  const std::string tflite = accel_test::Tflite();
  struct Case {
    int orientation;
    int copyW, copyH;
  };
  // Both cases shrink by 320 / 1280 = 0.25. Orientation 6 turns the 1280 x 720 frame into an
  // upright 720 x 1280 one, so the copied area becomes 180 x 320.
  const Case cases[] = {{1, 320, 180}, {6, 180, 320}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    Script script;
    // The sigmoid of log(9) is 9 / (1 + 9) = 0.9, the expected confidence. The background of -20
    // gives about 2e-9, so no other cell becomes a candidate.
    OneBoxHeads(script, -20.0f, 0.0f, std::log(9.0f));
    ScriptedDetector d(&script);
    ASSERT_EQ(d.init(LVAI::OptionsInternal(), Registry(tflite)), 0);
    ASSERT_TRUE(d.hasFrontObject());
    LVAI::FaceFeaturesInternal features;
    // Starts non-zero so that the later check for 0 shows that detect resets the flags outside
    // tracking mode.
    features.listFlags = 4;
    d.detect(SolidBgr(1280, 720, c.orientation), features, LVAI::OptionsInternal());
    ASSERT_EQ(script.runs, 1);
    EXPECT_EQ(script.format, 8);
    EXPECT_EQ(script.rows, 320);
    EXPECT_EQ(script.cols, 320);
    EXPECT_EQ(script.mean, std::vector<float>(3, 0.0f));
    EXPECT_EQ(script.scale, std::vector<float>(3, 1.0f / 255.0f));
    // Mismatches are counted and checked once, as 320 * 320 * 3 separate expectations could flood
    // the output.
    int wrong = 0;
    for (int y = 0; y < 320; ++y)
      for (int x = 0; x < 320; ++x) {
        const uint8_t* p = &script.pixels[static_cast<std::size_t>((y * 320 + x) * 3)];
        const bool inside = x < c.copyW && y < c.copyH;
        // The frame is BGR (10, 20, 30) and the engine must receive RGB, hence 30 first. Outside
        // the copied area the canvas has to be black.
        const uint8_t want[3] = {static_cast<uint8_t>(inside ? 30 : 0),
                                 static_cast<uint8_t>(inside ? 20 : 0),
                                 static_cast<uint8_t>(inside ? 10 : 0)};
        for (int ch = 0; ch < 3; ++ch) wrong += std::abs(p[ch] - want[ch]) > 1;
      }
    EXPECT_EQ(wrong, 0);
    ASSERT_EQ(features.faces.size(), 1u);
    const LVAI::FaceInternal& face = features.faces[0];
    EXPECT_EQ(face.id, 0);
    EXPECT_NEAR(face.confidence, 0.9f, 1e-6f);
    const float defaultRoll = LVAI::FaceInternal().roll;
    // NaN is not equal to itself, so a NaN default needs its own test.
    EXPECT_TRUE(std::isnan(defaultRoll) ? std::isnan(face.roll) : face.roll == defaultRoll)
        << "roll keeps its default";
    EXPECT_EQ(features.listFlags, 0);
    // One input pixel is four frame pixels: centre (56, 40) becomes (224, 160) and size 24 x 33
    // becomes 96 x 132, so the corner is (224 - 48, 160 - 66) = (176, 94).
    LVAI::Box4f expected = {176.0f, 94.0f, 96.0f, 132.0f};
    // For orientation 6 those numbers hold in the upright 720 x 1280 picture, and rotateBox takes
    // them back to the frame as stored.
    if (c.orientation == 6)
      expected = LVAI::rotateBox(1, 6, 720, 1280, expected[0], expected[1], expected[2],
                                 expected[3]);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(face.box[k], expected[k], 1e-3f) << k;
  }
}

TEST(AcceleratedFaceBoxDetectorTest, TrackingModeMergesIntoTheKeptFaces) {
  const std::string tflite = accel_test::Tflite();
  struct Case {
    const char* what;
    LVAI::Box4f kept;
    int32_t maxFaces;
    std::size_t faces;
  };
  // The second kept box lies wholly inside the detected one, 10800 of 12672 square pixels or an
  // overlap of about 0.85, so it counts as the same face. The first shares no area with it. The
  // third is equally far away, but the limit of one face blocks the addition.
  const Case cases[] = {{"a new face far from the kept one", {900, 500, 50, 50}, 5, 2},
                        {"the kept face already there", {180, 100, 90, 120}, 5, 1},
                        {"the list already full", {900, 500, 50, 50}, 1, 1}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script;
    OneBoxHeads(script, -20.0f, 0.0f, std::log(9.0f));
    ScriptedDetector d(&script);
    ASSERT_EQ(d.init(LVAI::OptionsInternal(), Registry(tflite)), 0);
    LVAI::OptionsInternal options;
    options.trackingMode = true;
    options.maxFaceCount = c.maxFaces;
    LVAI::FaceFeaturesInternal features;
    features.faces.resize(1);
    features.faces[0].id = 3;
    features.faces[0].box = c.kept;
    features.listFlags = 4;
    d.detect(SolidBgr(1280, 720, 1), features, options);
    ASSERT_EQ(features.faces.size(), c.faces);
    EXPECT_EQ(features.faces[0].id, 3);
    if (c.faces == 2) {
      // The new face gets the next id after the kept 3, and the flags go from 4 to 5, so the
      // earlier bit survives.
      EXPECT_EQ(features.faces[1].id, 4);
      EXPECT_EQ(features.listFlags, 5);
      EXPECT_NEAR(features.faces[1].box[0], 176.0f, 1e-3f);
    }
  }
}

TEST(AcceleratedFaceBoxDetectorTest, QuantizedHeadsAndHeadsThatDoNotFit) {
  // Raw heads of a format-5 model: every term sits at its head's zero point, so it reads 0
  // only after dequantisation.
  Script quantized;
  // 158 and 0.137860313 are the stride-16 head's zero point and step. The hit is about 173.94, and
  // (173.94 - 158) * 0.13786 = log(9), or 0.9 after the sigmoid. The raw background of 0 becomes
  // about -21.8.
  OneBoxHeads(quantized, 0.0f, 158.0f, 158.0f + std::log(9.0f) / 0.137860313f);
  // Other heads: zero points of their own, objectness far below.
  for (const char* name : {"0", "2"}) {
    const float z = name[0] == '0' ? 161.0f : 146.0f;
    // Exact comparison works because the fill value was stored as 158.0f unchanged. The objectness
    // entries of 0 are left as they are.
    for (float& v : quantized.heads[name]) v = v == 158.0f ? z : v;
  }
  ScriptedDetector d(&quantized);
  ASSERT_EQ(d.init(LVAI::OptionsInternal(), Registry(Header({0x1A, 0xFD, 0x4A, 0x31}))), 0);
  // Without the container header the detector has to dequantise the heads itself, which is the
  // path under test.
  ASSERT_FALSE(d.dequantizedOutputs());
  LVAI::FaceFeaturesInternal features;
  d.detect(SolidBgr(1280, 720, 1), features, LVAI::OptionsInternal());
  ASSERT_EQ(features.faces.size(), 1u);
  EXPECT_NEAR(features.faces[0].confidence, 0.9f, 1e-4f);
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(features.faces[0].box[k], (LVAI::Box4f{176.0f, 94.0f, 96.0f, 132.0f})[k], 0.05f);

  // A head whose element count does not fit its shape gives no candidates and no throw.
  Script wrong;
  OneBoxHeads(wrong, -20.0f, 0.0f, std::log(9.0f));
  // This shape describes 1 * 17 * 20 * 20 = 6800 values where an 18-plane head has 7200. It claims
  // fewer floats than the script holds, so reading by the shape stays within the data.
  wrong.shapes["1"] = {1, 17, 20, 20};
  ScriptedDetector bad(&wrong);
  ASSERT_EQ(bad.init(LVAI::OptionsInternal(), Registry(Header({0x1A, 0xFD, 0x4A, 0x31}))), 0);
  LVAI::FaceFeaturesInternal untouched;
  untouched.faces.resize(2);
  EXPECT_NO_THROW(bad.detect(SolidBgr(1280, 720, 1), untouched, LVAI::OptionsInternal()));
  EXPECT_EQ(untouched.faces.size(), 2u);
}

TEST(AcceleratedFaceBoxDetectorTest, WrapperFailuresAndNoFrontObject) {
  const std::string tflite = accel_test::Tflite();
  struct Case {
    const char* line;
    int load, init, infer;
    bool front;
  };
  // A failed load or init leaves the detector without a front object, while a failed inference
  // keeps it. In all three cases init returns 0 and the existing faces stay.
  const Case cases[] = {{"Failed to load : -7", -7, 0, 0, false},
                        {"Failed to init : -9", 0, -9, 0, false},
                        {"Failed to infer : -3", 0, 0, -3, true}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Script script;
    OneBoxHeads(script, -20.0f, 0.0f, std::log(9.0f));
    script.load = c.load;
    script.init = c.init;
    script.infer = c.infer;
    ScriptedDetector d(&script);
    lvtest::LogCapture log;
    // The message is expected in two places, the log and stderr, so both are captured before init
    // runs.
    testing::internal::CaptureStderr();
    EXPECT_EQ(d.init(LVAI::OptionsInternal(), Registry(tflite)), 0);
    LVAI::FaceFeaturesInternal features;
    features.faces.resize(3);
    d.detect(SolidBgr(640, 360, 1), features, LVAI::OptionsInternal());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.hasFrontObject(), c.front);
    EXPECT_EQ(features.faces.size(), 3u) << "no detection";
    bool tagged = false;
    // The tag and the whole text must match in the same entry.
    for (const auto& e : log.Entries()) tagged |= e.tag == "[LVNet]" && e.text == c.line;
    EXPECT_TRUE(tagged);
    EXPECT_NE(err.find(std::string("\033[0;31m[LVNet]:E: \033[0m\033[0;31m") + c.line +
                       "\033[0m\n"),
              std::string::npos)
        << err;
  }
  // Model 10 missing: no front object, and detect leaves the features as they were.
  ScriptedDetector d(nullptr);
  lvtest::LogCapture log;
  EXPECT_EQ(d.init(LVAI::OptionsInternal(), LVAI::ModelRegistry()), 0);
  EXPECT_TRUE(log.Contains("can't not find model 10"));
  // The missing model is noticed before any front object is requested, so this differs from the
  // null front object case above.
  EXPECT_EQ(d.createCalls, 0);
  LVAI::FaceFeaturesInternal features;
  features.faces.resize(2);
  features.faces[1].id = 9;
  features.listFlags = 5;
  d.detect(SolidBgr(640, 360, 1), features, LVAI::OptionsInternal());
  ASSERT_EQ(features.faces.size(), 2u);
  EXPECT_EQ(features.faces[1].id, 9);
  EXPECT_EQ(features.listFlags, 5);
}

TEST(AcceleratedFaceBoxDetectorTest, EmptyFramesAndInputs) {
  const std::string tflite = accel_test::Tflite();
  struct Case {
    const char* what;
    int32_t inW, inH;
    int frameW, frameH;
  };
  // In the third case the 640 x 360 frame must fit an input 1 pixel wide. The scale is 1 / 640,
  // and the height of 360 / 640 = 0.56 pixels leaves nothing to copy.
  const Case cases[] = {{"input side 0", 0, 320, 640, 360},
                        {"negative input side", 320, -4, 640, 360},
                        {"0-pixel letterbox", 1, 320, 640, 360},
                        {"empty frame", 320, 320, 0, 0}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script;
    OneBoxHeads(script, -20.0f, 0.0f, std::log(9.0f));
    script.width = c.inW;
    script.height = c.inH;
    ScriptedDetector d(&script);
    ASSERT_EQ(d.init(LVAI::OptionsInternal(), Registry(tflite)), 0);
    LVAI::FaceFeaturesInternal features;
    features.faces.resize(1);
    const LVAI::Image frame = c.frameW > 0 ? SolidBgr(c.frameW, c.frameH, 1) : LVAI::Image();
    d.detect(frame, features, LVAI::OptionsInternal());
    // Neither an unusable input size nor an empty frame may reach the engine, and the face already
    // in the list must survive.
    EXPECT_EQ(script.runs, 0);
    EXPECT_EQ(features.faces.size(), 1u);
  }
}

TEST(LvaiTensorTest, DequantizeSubtractScale) {
  struct Case {
    const char* what;
    float z, q;
    float in, out;
  };
  // The zero point is subtracted before scaling: (200 - 161) * 1 = 39 and (150 - 146) * q = 4q.
  // Scaling first would give a different result in the third case.
  const Case cases[] = {{"(z, 1) subtracts", 161.0f, 1.0f, 200.0f, 39.0f},
                        {"(0, q) scales", 0.0f, 0.5f, 200.0f, 100.0f},
                        {"(z, q)", 146.0f, 0.122414298f, 150.0f, 4.0f * 0.122414298f},
                        {"(0, 1) leaves it", 0.0f, 1.0f, 7.0f, 7.0f}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::Tensor t({1, 2, 3, 4});
    for (int k = 0; k < t.count; ++k) t.data[k] = c.in;
    t.dequantize(c.z, c.q);
    for (int k = 0; k < t.count; ++k) ASSERT_FLOAT_EQ(t.data[k], c.out) << k;
  }
  // Three dimensions are accepted as well as four. Here (10 - 4) * 0.5 = 3, read from the last
  // element to show that the whole tensor was covered.
  LVAI::Tensor t({2, 3, 4});
  for (int k = 0; k < t.count; ++k) t.data[k] = 10.0f;
  t.subtract(4.0f);
  t.scale(0.5f);
  EXPECT_FLOAT_EQ(t.data[t.count - 1], 3.0f);
  // Two dimensions are refused by all three operations.
  LVAI::Tensor flat({3, 4});
  EXPECT_THROW(flat.dequantize(1.0f, 2.0f), std::out_of_range);
  EXPECT_THROW(flat.subtract(1.0f), std::out_of_range);
  EXPECT_THROW(flat.scale(2.0f), std::out_of_range);
  // Even the values that would change nothing, (0, 1), must throw, so the dimension check cannot
  // be skipped by a shortcut for them.
  EXPECT_THROW(flat.dequantize(0.0f, 1.0f), std::out_of_range);
}

}  // namespace
