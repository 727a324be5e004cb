// Parameter values that are not finite numbers (NaN, +inf, -inf) through every renderer's
// setters: each is refused with its named code, the stored value stays, and the next frame is
// the one the previous strength gives.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Lucernova/PrismoraImage.h"
#include "Lucernova/PrismoraImageFusion.h"
#include "Lucernova/PrismoraPreview.h"
#include "Lucernova/PrismoraPreviewFusion.h"
#include "Lucernova/RendererEnums.h"
#include "config/DebugConfig.h"
#include "render/capture/PrismoraImageImpl.h"
#include "face/impl/FaceTrackerImpl.h"
#include "render/fusion/PrismoraImageFusionTestSupport.h"
#include "render/fusion/PrismoraPreviewFusionLite.h"
#include "render/fusion/PrismoraPreviewFusionStd.h"
#include "render/preview/PrismoraPreviewImpl.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

// Feeds NaN and both infinities to the setters of the preview, capture and fusion renderers and
// checks that the earlier strength survives. The exported preview, capture and capture fusion go
// through ExpectRefusalKeepsTheStrength, which sees each as a set of closures and compares drawn
// frames, so a surface packet must be loaded first. The inner setters and the preview fusion are
// checked by return codes and stored values instead. The JSON packets go into a temporary
// directory, and DebugConfig and the tracker factory are process-wide state that has to be put
// back.
const std::string kResources = LV_RESOURCES_DIR;
constexpr int kRefused = kLucernovaErrorCode_NonFiniteValue;
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// NaN stays first: the dehaze check at the end of the inner setter test takes element 0 and wants
// the value that compares false with everything.
const std::vector<float>& BadValues() {
  static const std::vector<float> values = {std::numeric_limits<float>::quiet_NaN(),
                                            std::numeric_limits<float>::infinity(),
                                            -std::numeric_limits<float>::infinity()};
  return values;
}

LVCore::DebugConfig& Debug() { return LVCore::DebugConfig::GetInstance(); }

// A skin-like RGBA frame with fine noise, which the surface blur visibly smooths.
Image NoisyRGBA() {
  Image image(kWidth, kHeight, Image::kImageFormat_RGBA, 1);
  // The fixed seed makes each call produce the same bytes. ExpectRefusalKeepsTheStrength relies on
  // this: it compares against its own copy of the frame while the closures draw from another one
  // built by the test.
  unsigned seed = 7;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1103515245u + 12345u;
      // The remainder 0..40 becomes noise of -20..20, so the channels stay within 100..200 and the
      // casts never wrap. From seed 7 the first step gives 52332 after the shift, remainder 16 and
      // noise -4, so the first pixel is 176, 136, 116, 255.
      const int noise = static_cast<int>((seed >> 16) % 41) - 20;
      unsigned char* p = image.plane0 + y * image.stride0 + 4 * x;
      p[0] = static_cast<unsigned char>(180 + noise);
      p[1] = static_cast<unsigned char>(140 + noise);
      p[2] = static_cast<unsigned char>(120 + noise);
      p[3] = 255;
    }
  }
  return image;
}

// Output frames start out black, so a draw that returned 0 without writing anything could not pass
// for a smoothed frame: the weaker frame would then equal the previous one and fail the last
// comparison.
Image BlankRGBA() {
  Image image(kWidth, kHeight, Image::kImageFormat_RGBA, 1);
  std::memset(image.plane0, 0, static_cast<size_t>(image.stride0) * kHeight);
  return image;
}

// The largest difference and the mean luma difference of two RGBA frames of the test's size.
struct Difference {
  int max = 0;
  double meanLuma = 0.0;
};
// Alpha is left out of both measures. Absolute luma differences are summed, so brighter and darker
// pixels do not cancel out. If one pixel of the 3072 differs by 10 in each colour channel, max is
// 10 but meanLuma only about 0.003: max catches a single wrong pixel, meanLuma needs a change
// across the frame.
Difference Compare(const Image& a, const Image& b) {
  Difference d;
  double sum = 0.0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const unsigned char* p = a.plane0 + y * a.stride0 + 4 * x;
      const unsigned char* q = b.plane0 + y * b.stride0 + 4 * x;
      for (int c = 0; c < 3; ++c) d.max = std::max(d.max, std::abs(p[c] - q[c]));
      const double lumaP = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
      const double lumaQ = 0.299 * q[0] + 0.587 * q[1] + 0.114 * q[2];
      sum += std::abs(lumaP - lumaQ);
    }
  }
  d.meanLuma = sum / (kWidth * kHeight);
  return d;
}

// Gives each test a fresh directory with the surface packet already written, and resets
// DebugConfig on both sides so that no switch leaks in or out. The base SetUp runs first and the
// base TearDown last.
class ParameterValueRefusalTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    Debug().ResetForTesting();
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_refusal_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, hence the writable data() pointer. The slash
    // is added afterwards because the template has to end in those characters.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_strRoot = pattern + "/";
    m_strPacket = WriteSurfacePacket();
  }
  void TearDown() override {
    Debug().ResetForTesting();
    std::filesystem::remove_all(m_strRoot);
    lvtest::GLTest::TearDown();
  }

  // A packet of one whole-frame surface smoothing cell driven by the face-retouch strength.
  std::string WriteSurfacePacket() {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a renderer opens it. The second file refers to this one by bare name, so both
    // have to sit in the same directory.
    std::ofstream(m_strRoot + "surface_cells.json")
        << R"({"Effects": [{"EffectName": "RetouchSurface", "Type": "Simple",)"
        << R"( "AlgoOpt": {"AlgoType": 0, "Radius": 2.0, "Threshold": 60.0, "GaussOffset": 0.5},)"
        << R"( "ScaleOpt": {"EnableFixedSize": false, "Factor": 1.0},)"
        << R"( "DegreeParam": {"ParamFlag": 1, "Default": 0}}]})";
    std::ofstream(m_strRoot + "surface.json")
        << R"({"Type": "Effect", "Lucernova": [{"Index": 1, "ConfigurePath": "surface_cells.json"}]})";
    return m_strRoot + "surface.json";
  }

  std::string m_strRoot;
  std::string m_strPacket;
};

// One exported renderer seen through what the test needs of it.
struct Renderer {
  // The closures capture the renderer, source frame and faces by reference, so those locals must
  // outlive this object. Both set and frame return 0 on success.
  std::function<int(float)> set;
  std::function<float()> get;  // empty where the class has no getter
  std::function<int(Image& out)> frame;
};

// Draws at 0.8, then refuses each bad value: same code, same stored value, same frame; a
// frame at another strength differs, so the comparison shows the strength in force.
void ExpectRefusalKeepsTheStrength(const Renderer& r) {
  const Image source = NoisyRGBA();
  ASSERT_EQ(r.set(0.8f), 0);
  Image previous = BlankRGBA();
  ASSERT_EQ(r.frame(previous), 0);
  ASSERT_GT(Compare(previous, source).meanLuma, 1.0) << "the effect is visible at 0.8";

  ASSERT_FALSE(BadValues().empty());
  // The strength is not set to 0.8 again between rounds, so a value that slipped through would
  // also show in the rounds after it.
  for (float bad : BadValues()) {
    SCOPED_TRACE(testing::Message() << "value " << bad);
    // A new capture for each value ties the message to this refusal and not to an earlier one.
    lvtest::LogCapture log;
    EXPECT_EQ(r.set(bad), kRefused);
    EXPECT_TRUE(log.Contains("is not a finite number"));
    // An empty std::function tests false, so a renderer without a getter is judged by its code,
    // log text and frame alone.
    if (r.get) {
      EXPECT_FLOAT_EQ(r.get(), 0.8f);
    }
    Image next = BlankRGBA();
    ASSERT_EQ(r.frame(next), 0);
    // One 8-bit step per channel is tolerated between two draws at the same strength.
    EXPECT_LE(Compare(next, previous).max, 1);
  }

  // A finite value must still be accepted after the refusals. The 0.3 threshold also shows that
  // the comparison above would notice a changed strength.
  ASSERT_EQ(r.set(0.1f), 0);
  Image weaker = BlankRGBA();
  ASSERT_EQ(r.frame(weaker), 0);
  EXPECT_GT(Compare(weaker, previous).meanLuma, 0.3) << "another strength draws another frame";
}

TEST_F(ParameterValueRefusalTest, ThePreviewRefusesNonFiniteStrengthsAndKeepsDrawingThePrevious) {
  PrismoraPreview preview;
  preview.SetResourcesPath(kResources.c_str()).SetEnableStandaloneThread(false);
  ASSERT_EQ(preview.Initialize(), 0);
  // The packet goes in after Initialize and is followed by RefreshEffectConfig; only then does the
  // helper set a strength and draw.
  ASSERT_EQ(preview.LoadEffectConfig(kEffectIndex_FaceRetouch, m_strPacket.c_str()), 0);
  preview.RefreshEffectConfig();
  Image source = NoisyRGBA();
  FaceFeatures faces;
  Renderer r;
  r.set = [&](float v) { return preview.SetEffectParamsValue(kParameterFlag_FaceRetouch, v); };
  r.get = [&] { return preview.GetEffectParamsValue(kParameterFlag_FaceRetouch); };
  r.frame = [&](Image& out) { return preview.DrawTexture(&source, &out, &faces); };
  ExpectRefusalKeepsTheStrength(r);
}

TEST_F(ParameterValueRefusalTest, TheCaptureRefusesNonFiniteStrengthsAndKeepsDrawingThePrevious) {
  PrismoraImage capture;
  capture.SetResourcesPath(kResources.c_str());
  ASSERT_EQ(capture.Initialize(), 0);
  ASSERT_EQ(capture.LoadEffectConfig(kEffectIndex_FaceRetouch, m_strPacket.c_str()), 0);
  capture.RefreshEffectConfig();
  Image source = NoisyRGBA();
  FaceFeatures faces;
  Renderer r;
  r.set = [&](float v) { return capture.SetEffectParamsValue(kParameterFlag_FaceRetouch, v); };
  r.get = [&] { return capture.GetEffectParamsValue(kParameterFlag_FaceRetouch); };
  // The capture call has a fourth argument, passed as null here; otherwise the closures mirror the
  // preview's.
  r.frame = [&](Image& out) { return capture.RunCaptureImage(&source, &out, &faces, nullptr); };
  ExpectRefusalKeepsTheStrength(r);
}

// Before Initialize the renderers record values; a refused one is not recorded either.
TEST_F(ParameterValueRefusalTest, BeforeInitializeARefusedValueLeavesTheRecordedOne) {
  // Neither object is initialized, so nothing is drawn and the getters are the only evidence of
  // what was recorded.
  PrismoraPreview preview;
  PrismoraImage capture;
  ASSERT_EQ(preview.SetEffectParamsValue(kParameterFlag_Sharpness, 0.25f), 0);
  ASSERT_EQ(capture.SetEffectParamsValue(kParameterFlag_Sharpness, 0.25f), 0);
  ASSERT_FALSE(BadValues().empty());
  for (float bad : BadValues()) {
    EXPECT_EQ(preview.SetEffectParamsValue(kParameterFlag_Sharpness, bad), kRefused);
    EXPECT_EQ(capture.SetEffectParamsValue(kParameterFlag_Sharpness, bad), kRefused);
    // These flags have had no valid value yet, so the refusal cannot depend on an earlier record.
    // Only the code is checked for them.
    EXPECT_EQ(preview.SetEffectParamsValue(kParameterFlag_DeHaze, bad), kRefused);
    EXPECT_EQ(capture.SetEffectParamsValue(kParameterFlag_EnvLight_Makeup, bad), kRefused);
  }
  EXPECT_FLOAT_EQ(preview.GetEffectParamsValue(kParameterFlag_Sharpness), 0.25f);
  EXPECT_FLOAT_EQ(capture.GetEffectParamsValue(kParameterFlag_Sharpness), 0.25f);
}

// The implementations' other setters: the direct one the emulation and the fixed values use,
// and the per-face one of the gradients and the refiner. None stores or hands on a bad value.
TEST_F(ParameterValueRefusalTest, EveryInnerSetterOfBothRenderersRefusesAndKeepsTheCellsValue) {
  PrismoraPreviewImpl preview;
  preview.SetResourcesPath(kResources.c_str());
  preview.SetEnableStandaloneThread(false);
  ASSERT_EQ(preview.Initialize(), 0);
  ASSERT_EQ(preview.LoadEffectConfig(kEffectIndex_FaceRetouch, m_strPacket.c_str()), 0);
  preview.RefreshEffectConfig();
  PrismoraImageImpl capture;
  capture.SetResourcesPath(kResources.c_str());
  ASSERT_EQ(capture.Initialize(), 0);
  ASSERT_EQ(capture.LoadEffectConfig(kEffectIndex_FaceRetouch, m_strPacket.c_str()), 0);
  // Both cells start at 0.6, which differs from the packet's default of 0, so falling back to the
  // default would be noticed as well.
  ASSERT_EQ(preview.UpdateEffectParamsValue(1, 0.6f), 0);
  ASSERT_EQ(capture.UpdateEffectParamsValue(1, 0.6f), 0);

  struct Setter {
    const char* name;
    std::function<int(float)> set;
  };
  // Flag 1 is the ParamFlag of the packet's cell. In the three-argument form the second argument
  // picks the face: -1 for all of them, 0 for one. Eight setters with three values make 24 rounds.
  const std::vector<Setter> setters = {
      {"preview slider", [&](float v) { return preview.SetUniqueSliderParamFlag(1, v); }},
      {"preview direct", [&](float v) { return preview.UpdateEffectParamsValue(1, v); }},
      {"preview all faces", [&](float v) { return preview.SetEffectParamsValue(1, -1, v); }},
      {"preview one face", [&](float v) { return preview.SetEffectParamsValue(1, 0, v); }},
      {"capture slider", [&](float v) { return capture.SetUniqueSliderParamFlag(1, v); }},
      {"capture direct", [&](float v) { return capture.UpdateEffectParamsValue(1, v); }},
      {"capture all faces", [&](float v) { return capture.SetEffectParamsValue(1, -1, v); }},
      {"capture one face", [&](float v) { return capture.SetEffectParamsValue(1, 0, v); }},
  };
  ASSERT_FALSE(setters.empty());
  for (const Setter& setter : setters) {
    for (float bad : BadValues()) {
      SCOPED_TRACE(testing::Message() << setter.name << " " << bad);
      EXPECT_EQ(setter.set(bad), kRefused);
      // Both renderers are read in every round, whichever one was called, and through both
      // getters, so a value kept in one place but changed in the other fails.
      EXPECT_FLOAT_EQ(preview.GetEffectParamsValue(1, false), 0.6f);
      EXPECT_FLOAT_EQ(preview.GetEngineParamsValue(1), 0.6f);
      EXPECT_FLOAT_EQ(capture.GetEffectParamsValue(1), 0.6f);
      EXPECT_FLOAT_EQ(capture.GetEngineParamsValue(1), 0.6f);
    }
  }
  // A flag the renderers keep a switch of: the dehaze switch stays on.
  ASSERT_EQ(capture.SetEffectParamsValue(kParameterFlag_DeHaze, -1, 1.0f), 0);
  // NaN is the telling value here: NaN > 0 is false, so a switch worked out from such a comparison
  // before the refusal would drop to off.
  EXPECT_EQ(capture.SetEffectParamsValue(kParameterFlag_DeHaze, -1, BadValues()[0]), kRefused);
  EXPECT_TRUE(capture.m_bEnableDehaze);
}

// Takes its directory, resource path and WriteConfig from the fusion fixture, which is why the
// capture fusion test writes the surface packet again itself.
class FusionRefusalTest : public fusiontest::FusionTest {};

TEST_F(FusionRefusalTest, TheCaptureFusionRefusesNonFiniteStrengthsAndKeepsDrawingThePrevious) {
  std::ofstream(m_strRoot + "surface_cells.json")
      << R"({"Effects": [{"EffectName": "RetouchSurface", "Type": "Simple",)"
      << R"( "AlgoOpt": {"AlgoType": 0, "Radius": 2.0, "Threshold": 60.0, "GaussOffset": 0.5},)"
      << R"( "ScaleOpt": {"EnableFixedSize": false, "Factor": 1.0},)"
      << R"( "DegreeParam": {"ParamFlag": 1, "Default": 0}}]})";
  std::ofstream(m_strRoot + "surface.json")
      << R"({"Type": "Effect", "Lucernova": [{"Index": 1, "ConfigurePath": "surface_cells.json"}]})";
  PrismoraImageFusion fusion;
  fusion.SetResourcesPath(m_strResources.c_str()).SetConfigFile(WriteConfig("").c_str());
  ASSERT_EQ(fusion.Initialize(), 0);
  ASSERT_EQ(fusion.LoadEffectConfig(kEffectIndex_FaceRetouch, (m_strRoot + "surface.json").c_str()),
            0);
  fusion.RefreshEffectConfig();
  Image source = NoisyRGBA();
  FaceFeatures faces;
  Renderer r;
  r.set = [&](float v) { return fusion.SetEffectParamsValue(kParameterFlag_FaceRetouch, v); };
  // No getter is assigned, so the helper skips the stored-value check and the equal frames alone
  // show that 0.8 is still in force.
  r.frame = [&](Image& out) { return fusion.RunCaptureImage(&source, &out, &faces); };
  ExpectRefusalKeepsTheStrength(r);
}

// The preview fusion's two renderers, chosen by the configuration's strategy: the exported
// call refuses, and neither the renderer's own record nor (for the full renderer) the preview
// renderer it drives takes the value.
TEST_F(FusionRefusalTest, BothPreviewFusionRenderersRefuseAndKeepTheirValue) {
  SetFaceTrackerFactory([] {
    struct Tracker : FaceTrackerImpl {
      bool initialize() override { return true; }
    };
    return std::make_unique<Tracker>();
  });
  // Each call overwrites the same two files and returns the same path, so a renderer has to be
  // initialized before the next strategy is written.
  const auto config = [this](const std::string& strategy) {
    std::ofstream(m_strRoot + "fusion.json")
        << R"({"Type": "Config", "Lucernova": [{"Mode": "Preview", "UseFor": "Initialize", )"
        << R"("Face": {}, "Prismora": {"Strategy": ")" << strategy << R"("}}]})";
    std::ofstream(m_strRoot + "category.json")
        << R"({"Type": "ConfigCategory", "Lucernova": [{"FusionConfigurePath": "fusion.json", )"
        << R"("EffectConfigurePath": ""}]})";
    return m_strRoot + "category.json";
  };
  for (const char* strategy : {"Lite", "Std_Sequential"}) {
    SCOPED_TRACE(strategy);
    PrismoraPreviewFusion fusion;
    fusion.SetResourcesPath(m_strResources.c_str()).SetConfigFile(config(strategy).c_str());
    ASSERT_EQ(fusion.Initialize(), 0);
    ASSERT_EQ(fusion.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.4f), 0);
    for (float bad : BadValues()) {
      EXPECT_EQ(fusion.SetEffectParamsValue(kParameterFlag_FaceRetouch, bad), kRefused);
    }
  }

  // The same calls on the renderers themselves, whose records the tests can read.
  PrismoraPreviewFusionLite lite;
  lite.SetResourcesPath(m_strResources.c_str());
  ASSERT_EQ(lite.Initialize(), 0);
  PrismoraPreviewFusionStd full;
  full.SetResourcesPath(m_strResources.c_str()).SetConfigFile(config("Std_Sequential").c_str());
  ASSERT_EQ(full.Initialize(), 0);
  // Makes the test's own context current again, whatever the two Initialize calls left behind.
  lvtest::GLTestEnvironment::Get().MakeCurrent();
  ASSERT_EQ(lite.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.4f), 0);
  ASSERT_EQ(full.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.4f), 0);
  ASSERT_FALSE(BadValues().empty());
  for (float bad : BadValues()) {
    SCOPED_TRACE(testing::Message() << bad);
    EXPECT_EQ(lite.SetEffectParamsValue(kParameterFlag_FaceRetouch, bad), kRefused);
    // at() throws when the flag is absent, so a dropped record fails too. The comparison is exact
    // because the record should hold the very float that was set.
    EXPECT_EQ(lite.m_mapParameter.at(kParameterFlag_FaceRetouch), 0.4f);
    EXPECT_EQ(full.SetEffectParamsValue(kParameterFlag_FaceRetouch, bad), kRefused);
    EXPECT_EQ(full.m_mapParameter.at(kParameterFlag_FaceRetouch), 0.4f);
  }
  // The sequential renderer has applied its parameter work before each call returned.
  EXPECT_FLOAT_EQ(full.m_pPreviewImpl->GetEffectParamsValue(kParameterFlag_FaceRetouch, true),
                  0.4f);
  SetFaceTrackerFactory(nullptr);
}

}  // namespace
}  // namespace Lucernova
