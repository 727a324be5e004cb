// The Gaussian-bilateral smoothing cell on RGBA8 frames: its keys, initialisation and
// controls, the pass steps, its output against a CPU reference of the chain, the fetch and
// texture paths, and the frames it must leave alone.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/EffectPhaser.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/GLGaussBilateral1DFilter.h"
#include "effect/smoothing/EffectRetouchGaussBilateralSimpleCell.h"
#include "effect/smoothing/GLMixNormalFilter.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLObjectPool.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "support/LogCapture.h"
#include "tests/effect/retouch/CellTestSupport.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using EffectEngine::EffectRetouchGaussBilateralSimpleCell;
using LVCore::lv_json;
using lvtest::FloatImage;

// Checks the cell's settings, controls and filter set-up, then renders small frames and compares
// them with a CPU version of the same steps. The reference runs BilateralPass across and then
// down, rounds to 8 bits after each pass and mixes the result with the input by the strength.
// TestFrame supplies the front and back buffers that Render works on, and the fixture owns the
// context on which cells, filters and buffers depend, so a test that needs another GPU identity
// calls MakeContext before it makes the cell. Tolerances are given in steps of one 8-bit level,
// about 0.0039.
constexpr float kLevel = 1.0f / 255.0f;

// Records every pass: its canvas and its step.
class RecordingBilateralFilter : public ServiceEngine::GLGaussBilateral1DFilter {
 public:
  struct Pass {
    int width;
    int height;
    float dx;
    float dy;
  };
  // The canvas size and the step are copied before the base class draws, since the next pass sets
  // them anew. The base call keeps the render complete, so the mix step still gets a real picture.
  void FilterWholeCanvasToFBO() override {
    m_vecPasses.push_back({m_nCanvasWidth, m_nCanvasHeight, m_fCoordOffset[0], m_fCoordOffset[1]});
    GLGaussBilateral1DFilter::FilterWholeCanvasToFBO();
  }
  std::vector<Pass> m_vecPasses;
};

// An RGBA8 double buffer around two textures of the test: the front holds `pixels` (or
// nothing), the back a marker colour.
class TestFrame {
 public:
  // Without pixels the front texture only gets its size, which is enough for tests that look at
  // pass sizes. The temporary marker vector lives until the back texture's constructor has
  // returned.
  TestFrame(ServiceEngine::ServiceContext* context, int width, int height,
            const std::vector<uint8_t>* pixels = nullptr)
      : m_front(width, height, pixels != nullptr ? pixels->data() : nullptr, GL_RGBA),
        m_back(width, height, Marker(width, height).data(), GL_RGBA) {
    // The pair gets its context before SetData, which sets up the two framebuffers.
    m_pair.m_pServiceContextRef = context;
    EXPECT_TRUE(
        m_pair.SetData(m_front.m_nTextureId, m_back.m_nTextureId, width, height, 0, 0, GL_RGBA));
  }
  // The marker's alpha of 7 sets it apart from the opaque test pictures, so a write to the back
  // buffer shows up.
  static std::vector<uint8_t> Marker(int width, int height) {
    std::vector<uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
      bytes[i] = 250;
      bytes[i + 1] = 3;
      bytes[i + 2] = 128;
      bytes[i + 3] = 7;
    }
    return bytes;
  }
  // This reads whichever buffer is in front at the time, so after a swap it gives the new picture.
  FloatImage Front() { return lvtest::ReadRgba8(*m_pair.m_pFrontFBO); }
  FloatImage Back() { return lvtest::ReadRgba8(*m_pair.m_pBackFBO); }

  ServiceEngine::GLTexture m_front;
  ServiceEngine::GLTexture m_back;
  // Declared after the textures, the pair is destroyed before them and never outlives the textures
  // it refers to.
  ServiceEngine::GLDoubleBuffer m_pair;
};

// Takes four bytes for each pixel and maps 0 to 255 onto 0 to 1, so 128 becomes about 0.502. The
// byte count must fit width times height.
FloatImage FromBytes(const std::vector<uint8_t>& bytes, int width, int height) {
  FloatImage image(width, height);
  for (std::size_t i = 0; i < bytes.size(); ++i) image.pixels[i] = bytes[i] / 255.0f;
  return image;
}

// Skin-like noise over a few flat patches with hard edges, opaque.
std::vector<uint8_t> PatchImage(int width, int height, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Patches are 16 pixels wide and 21 high. At x = 20, y = 25 the sum is 1 + 2 * 1 = 3, which
      // gives patch 0. A step to the next column adds 1 and a step to the next row adds 2, so
      // patches that share an edge always differ in colour.
      const int patch = (x / 16 + 2 * (y / 21)) % 3;
      const int base[3][3] = {{200, 150, 130}, {90, 60, 50}, {160, 170, 60}};
      uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
      // The base values run from 50 to 200, so with noise of up to 12 the sums stay between 38 and
      // 212 and the cast can't wrap.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(base[patch][c] + noise(random));
      p[3] = 255;
    }
  return bytes;
}

// Sampling as GL_LINEAR with clamp-to-edge along one axis, at pixel position `pos` of
// column or row `fixed`.
float SampleLinear(const FloatImage& image, float pos, int fixed, bool alongX, int c) {
  // Floor matters left of the edge: position -3.5 gives index -4 and t = 0.5, while a plain cast
  // would give -3 and a negative weight.
  const float base = std::floor(pos);
  const float t = pos - base;
  const int i = static_cast<int>(base);
  // Indices beyond the image are moved to its edge, so i and i + 1 may fall on the same pixel
  // there.
  auto at = [&](int k) { return alongX ? image.Clamped(k, fixed, c) : image.Clamped(fixed, k, c); };
  return at(i) * (1.0f - t) + at(i + 1) * t;
}

// Clamps to 0 to 1 and rounds to the nearest 8-bit level: 0.5 becomes 127.5, then 128, and comes
// back as about 0.502.
float Quantize8(double v) {
  v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
  return static_cast<float>(std::round(v * 255.0) / 255.0);
}

// One bilateral line pass with taps `step` pixels apart, stored at 8 bits.
FloatImage BilateralPass(const FloatImage& in, float step, bool alongX, double factor) {
  // The weights are symmetric and add up to 1.0, so the total below reaches 1 when all nine taps
  // have the centre's colour.
  static const double kKernel[9] = {0.0498, 0.0901, 0.1199, 0.1501, 0.1802,
                                    0.1501, 0.1199, 0.0901, 0.0498};
  FloatImage out(in.width, in.height);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      double centre[4], sum[4] = {}, total = 0.0;
      for (int c = 0; c < 4; ++c) centre[c] = in.At(x, y, c);
      for (int k = -4; k <= 4; ++k) {
        double tap[4], d2 = 0.0;
        for (int c = 0; c < 4; ++c) {
          tap[c] = alongX ? SampleLinear(in, x + k * step, y, true, c)
                          : SampleLinear(in, y + k * step, x, false, c);
          // The colour distance covers all four channels, alpha included.
          d2 += (tap[c] - centre[c]) * (tap[c] - centre[c]);
        }
        // The weight falls in a straight line with distance and is zero from 1 / factor on. With
        // 5.24 that is about 0.19, and a distance of 0.1 keeps 0.476 of the kernel weight.
        const double w = kKernel[k + 4] * (1.0 - std::min(std::sqrt(d2) * factor, 1.0));
        total += w;
        for (int c = 0; c < 4; ++c) sum[c] += tap[c] * w;
      }
      // Below a total of 0.4 the pixel keeps its own colour, and from 0.5 on it takes the full
      // average; 0.45 gives an even mix. Pixels with few similar neighbours are therefore left
      // alone.
      const double blend = (std::min(std::max(total, 0.4), 0.5) - 0.4) * 10.0;
      for (int c = 0; c < 4; ++c) {
        // The centre tap has distance zero and adds 0.1802, so the total is never zero here.
        // Rounding matters because the second pass reads what the first one stored at 8 bits.
        out.At(x, y, c) = Quantize8(centre[c] + (sum[c] / total - centre[c]) * blend);
      }
    }
  return out;
}

// Factor 1.0 makes the passes run at the frame's own size, so the reference needs no resampling;
// the cell's default is 0.5. The degree is the mix strength, and tests replace single keys for
// other set-ups.
lv_json CellEntry(float degree) {
  lv_json entry = lv_json::parse(R"({"EffectName": "RetouchGaussBilateral", "Type": "Simple",
      "AlgoOpt": {"Offset": 3.5, "DistFactor": 5.24},
      "ScaleOpt": {"EnableFixedSize": false, "Factor": 1.0}})");
  entry["DegreeParam"] = {{"ParamFlag", 4}, {"Default", degree}};
  return entry;
}

using lvtest::JsonKeys;

class EffectRetouchGaussBilateralCellTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    // The base class goes first because making the context needs a working GL.
    lvtest::GLTest::SetUp();
    MakeContext();
  }
  void TearDown() override {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The context is released while GL is still up, before the base class tears it down.
    m_context.reset();
    lvtest::GLTest::TearDown();
  }
  // The GL state service reads the GPU when the context is made.
  void MakeContext() {
    // Assignment alone would make the new context before destroying the old one.
    m_context.reset();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  // The entry is read here as well, so a value of the wrong type throws from this call. The cell
  // gets a plain pointer to the context and must not be used after the context is replaced.
  std::unique_ptr<EffectRetouchGaussBilateralSimpleCell> MakeCell(const lv_json& entry) {
    return lvtest::MakeReadCell<EffectRetouchGaussBilateralSimpleCell>("RetouchGaussBilateral",
                                                                       m_context.get(), entry);
  }
  // Whether every working buffer went back: emptying the pool reports those still out.
  bool AllBuffersReturned() { return lvtest::AllCanvasBuffersReturned(*m_context); }
  // Whether `render` takes working buffers of width x height: two such buffers are held while
  // it runs and given back after it, so a render that took none leaves them first in line.
  template <typename Render>
  bool TakesBuffers(int width, int height, Render render) {
    ServiceEngine::GLResourceService* resources = m_context->GetGLResourceService();
    ServiceEngine::GLFrameBufferObject* held[2] = {resources->AllocFbo(width, height, GL_RGBA),
                                                   resources->AllocFbo(width, height, GL_RGBA)};
    // The recycle calls below are given the entries of held themselves, so the pointers are kept
    // here for the comparison.
    ServiceEngine::GLFrameBufferObject* const mine[2] = {held[0], held[1]};
    render();
    resources->RecycleFbo(held[0]);
    resources->RecycleFbo(held[1]);
    ServiceEngine::GLFrameBufferObject* next[2] = {resources->AllocFbo(width, height, GL_RGBA),
                                                   resources->AllocFbo(width, height, GL_RGBA)};
    // Buffers used by the render go back to the pool before the two held ones and so come out
    // first. If it took none, the same two return in the same order. Only buffers of exactly this
    // size are noticed.
    const bool took = next[0] != mine[0] || next[1] != mine[1];
    resources->RecycleFbo(next[0]);
    resources->RecycleFbo(next[1]);
    return took;
  }

  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
};

TEST_F(EffectRetouchGaussBilateralCellTest, WriteAfterReadKeepsTheKeysInOrder) {
  lv_json entry = CellEntry(0.8f);
  // Both numbers differ from the defaults, so finding them after Write proves that they were read
  // from the entry.
  entry["AlgoOpt"] = {{"Offset", 2.5}, {"DistFactor", 7.0}};
  entry["ScaleOpt"] = {{"EnableFixedSize", true}, {"FixedSize", {720, 960}}};
  auto cell = MakeCell(entry);
  EXPECT_FLOAT_EQ(cell->m_fOffset, 2.5f);
  EXPECT_FLOAT_EQ(cell->m_fDistFactor, 7.0f);
  lv_json out = lv_json::object();
  cell->Write(out);
  EXPECT_EQ(JsonKeys(out), (std::vector<std::string>{"EffectName", "Type", "AlgoOpt", "ScaleOpt",
                                                     "ForceDisableFBOFetch", "DegreeParam"}));
  EXPECT_EQ(out["EffectName"], "RetouchGaussBilateral");
  EXPECT_EQ(out["Type"], "Simple");
  EXPECT_EQ(JsonKeys(out["AlgoOpt"]), (std::vector<std::string>{"Offset", "DistFactor"}));
  EXPECT_FLOAT_EQ(out["AlgoOpt"]["Offset"].get<float>(), 2.5f);
  EXPECT_FLOAT_EQ(out["AlgoOpt"]["DistFactor"].get<float>(), 7.0f);
  // Comparing the dumped text also pins the order of the keys and shows that no Factor is written
  // in fixed-size mode.
  EXPECT_EQ(out["ScaleOpt"].dump(), R"({"EnableFixedSize":true,"FixedSize":[720,960]})");

  // Missing keys keep the defaults; a wrong type is the reader's error.
  auto defaults = MakeCell(lv_json::object());
  EXPECT_FLOAT_EQ(defaults->m_fOffset, 3.5f);
  EXPECT_FLOAT_EQ(defaults->m_fDistFactor, 5.24f);
  EXPECT_FLOAT_EQ(defaults->m_stScaleOpt.m_fScaleFactor, 0.5f);
  EXPECT_EQ(defaults->m_nProcessTextureCount, 2);
  EXPECT_EQ(defaults->m_strType, "Simple");
  EXPECT_THROW(MakeCell(lv_json::parse(R"({"AlgoOpt": {"Offset": "far"}})")), lv_json::exception);

  // A cell that is switched off writes nothing at all, not even its name.
  cell->m_bEnable = false;
  lv_json disabled = lv_json::object();
  cell->Write(disabled);
  EXPECT_TRUE(disabled.empty());
}

TEST_F(EffectRetouchGaussBilateralCellTest, FactoryBuildsOnlyTheSimpleType) {
  EffectEngine::EffectPhaser phaser;
  lvtest::LogCapture log;
  auto simple = phaser.GenerateEffect("RetouchGaussBilateral", CellEntry(1.0f));
  ASSERT_NE(simple, nullptr);
  EXPECT_NE(dynamic_cast<EffectRetouchGaussBilateralSimpleCell*>(simple.get()), nullptr);
  lv_json fancy = CellEntry(1.0f);
  fancy["Type"] = "Fancy";
  EXPECT_EQ(phaser.GenerateEffect("RetouchGaussBilateral", fancy), nullptr);
  EXPECT_TRUE(
      log.Contains("EffectPhaser::GenerateEffect:: Undefined Retouch GaussBilateral type:Fancy "));
}

TEST_F(EffectRetouchGaussBilateralCellTest, InitialisationNeedsADegreeAndBothPrograms) {
  auto bare = MakeCell(lv_json::object());
  // Without DegreeParam the cell stops before it makes any filter, so the pointer below is still
  // null.
  EXPECT_FALSE(bare->Initialize());
  EXPECT_FALSE(bare->m_bIsInit);
  EXPECT_EQ(bare->m_pBilateralFilter, nullptr);

  // Shader files switched on and none present: no program can be built.
  ServiceEngine::GlobalStateService* state = m_context->GetGlobalStateService();
  state->m_bShaderName = true;
  auto cell = MakeCell(CellEntry(1.0f));
  {
    lvtest::LogCapture log;
    EXPECT_FALSE(cell->Initialize());
    EXPECT_TRUE(
        log.Contains("EffectRetouchGaussBilateralBaseCell::InitializeFilters::return false."));
  }
  EXPECT_FALSE(cell->m_bIsInit);
  // A failed start leaves neither filter behind.
  EXPECT_EQ(cell->m_pBilateralFilter, nullptr);
  EXPECT_EQ(cell->m_pProcessFilter, nullptr);

  // With the bilateral program registered already only the mix filter fails.
  state->m_bShaderName = false;
  // The primer registers the bilateral program with the context while building is still possible.
  // The cell then finds that program even after shader files are switched on again, and the
  // failure moves on to the mix filter.
  ServiceEngine::GLGaussBilateral1DFilter primer;
  primer.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(primer.Initialize());
  state->m_bShaderName = true;
  {
    lvtest::LogCapture log;
    EXPECT_FALSE(cell->Initialize());
    bool found = false;
    for (const lvtest::LogEntry& e : log.Entries()) {
      if (e.text.find("EffectRetouchGaussBilateralSimpleCell::InitializeFilters:: failed to init "
                      "m_pProcessFilter.") != std::string::npos) {
        found = true;
        // This message carries the tag EffectEngine, so the tag is checked on the matching entry
        // and not on the whole log.
        EXPECT_EQ(e.tag, "EffectEngine");
      }
    }
    EXPECT_TRUE(found);
  }
  EXPECT_EQ(cell->m_pProcessFilter, nullptr);

  // A failed Initialize is tried again.
  state->m_bShaderName = false;
  // The value is set before any filter exists, so it can only arrive if Initialize passes it on.
  cell->m_fDistFactor = 9.0f;
  EXPECT_TRUE(cell->Initialize());
  ASSERT_NE(cell->m_pBilateralFilter, nullptr);
  ASSERT_NE(cell->m_pProcessFilter, nullptr);
  EXPECT_FLOAT_EQ(cell->m_pBilateralFilter->m_fColorDistFactor, 9.0f);

  lvtest::LogCapture verbose(LVCore::kLogVerbose);
  cell->Dump();
  const std::vector<std::string> texts = verbose.Texts();
  // This must be fatal because the next lines read the first two entries.
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Effect:RetouchGaussBilateral(Simple) isInit: 1.");
  // A match at position 0 makes this a prefix test, and the rest of the line is left open.
  EXPECT_EQ(texts[1].rfind("RetouchGaussBilateral(Simple): ParamFlag:4", 0), 0u) << texts[1];
  // At debug level nothing arrives, which shows that Dump logs at verbose level only.
  lvtest::LogCapture quiet(LVCore::kLogDebug);
  cell->Dump();
  EXPECT_TRUE(quiet.Entries().empty());
}

TEST_F(EffectRetouchGaussBilateralCellTest, ControlsComeInOrderAndTheDistanceReachesTheFilter) {
  // Set before the cell is made, since the controls are created while the entry is read; the
  // checks below run before Initialize.
  m_context->GetGlobalStateService()->m_bParamControl = true;
  lv_json entry = CellEntry(1.0f);
  entry["ScaleOpt"] = {{"EnableFixedSize", false}, {"FixedSize", {400, 600}}};
  auto cell = MakeCell(entry);
  struct Expected {
    const char* key;
    int type;
    float lower;
    float upper;
  };
  const Expected expected[] = {
      {"SampleInterval", EffectEngine::kParamControlSlider, 0.5f, 15.0f},
      {"BlurDistFactor", EffectEngine::kParamControlSlider, 0.01f, 60.0f},
      {"ScaleFactor", EffectEngine::kParamControlSlider, 0.0f, 1.0f},
      {"EnableFixedScaleSize", -1, 0, 0},
      {"SizeList", -1, 0, 0},
      {"ForceDisableFBOFetch", -1, 0, 0},
  };
  const std::size_t count = sizeof(expected) / sizeof(expected[0]);
  ASSERT_EQ(cell->m_vecParamControls.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    EffectEngine::ParamControlBase* control = cell->m_vecParamControls[i].get();
    SCOPED_TRACE(expected[i].key);
    EXPECT_EQ(control->GetKeyName(), expected[i].key);
    EXPECT_FALSE(control->GetLabel().empty());
    // A type of -1 marks controls for which only the key and the label are checked.
    if (expected[i].type < 0) continue;
    EXPECT_EQ(control->GetControlType(), expected[i].type);
    auto* slider = dynamic_cast<EffectEngine::ParamSliderControl*>(control);
    ASSERT_NE(slider, nullptr);
    EXPECT_FLOAT_EQ(slider->GetLowerBound(), expected[i].lower);
    EXPECT_FLOAT_EQ(slider->GetUpperBound(), expected[i].upper);
  }
  auto* interval =
      dynamic_cast<EffectEngine::ParamSliderControl*>(cell->m_vecParamControls[0].get());
  auto* distance =
      dynamic_cast<EffectEngine::ParamSliderControl*>(cell->m_vecParamControls[1].get());
  ASSERT_NE(interval, nullptr);
  ASSERT_NE(distance, nullptr);
  EXPECT_FLOAT_EQ(interval->GetValue(), 3.5f);
  EXPECT_FLOAT_EQ(distance->GetValue(), 5.24f);
  // The size list took the configured pair as a fifth item.
  EXPECT_EQ(cell->m_stScaleOpt.m_aFixedSize, (EffectEngine::ProcessSizeOption::SizePair{400, 600}));

  ASSERT_TRUE(cell->Initialize());
  distance->SetValue(12.0f);
  distance->SetChanged(true);
  // A new distance is stored in the cell and passed straight to the running filter. The interval
  // further down is checked in the cell alone, as it goes into the step set for each pass.
  distance->Dispatch();
  EXPECT_FLOAT_EQ(cell->m_fDistFactor, 12.0f);
  EXPECT_FLOAT_EQ(cell->m_pBilateralFilter->m_fColorDistFactor, 12.0f);
  interval->SetValue(6.0f);
  interval->SetChanged(true);
  interval->Dispatch();
  EXPECT_FLOAT_EQ(cell->m_fOffset, 6.0f);

  // A distance read into the running cell waits for the next InitializeFilters.
  m_context->GetGlobalStateService()->m_bParamControl = false;
  cell->Read(lv_json::parse(R"({"AlgoOpt": {"DistFactor": 20.0}})"), "/effects/");
  EXPECT_FLOAT_EQ(cell->m_fDistFactor, 20.0f);
  EXPECT_FLOAT_EQ(cell->m_pBilateralFilter->m_fColorDistFactor, 12.0f);
  ASSERT_TRUE(cell->InitializeFilters());
  EXPECT_FLOAT_EQ(cell->m_pBilateralFilter->m_fColorDistFactor, 20.0f);
}

TEST_F(EffectRetouchGaussBilateralCellTest, PassesStepTheOffsetOverTheProcessingSize) {
  lv_json entry = CellEntry(1.0f);
  entry["ScaleOpt"] = {{"EnableFixedSize", false}, {"Factor", 0.5}};
  auto cell = MakeCell(entry);
  ASSERT_TRUE(cell->Initialize());
  auto recorder = std::make_shared<RecordingBilateralFilter>();
  recorder->m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(recorder->Initialize());
  // Replaced after Initialize, which makes a bilateral filter of its own. The recorder therefore
  // needs its own context pointer and its own Initialize call above.
  cell->m_pBilateralFilter = recorder;
  TestFrame frame(m_context.get(), 1080, 1920);
  cell->Render(&frame.m_pair);
  ASSERT_EQ(recorder->m_vecPasses.size(), 2u);
  // Half of 1080 by 1920 is 540 by 960, and both passes run at that size.
  EXPECT_EQ(recorder->m_vecPasses[0].width, 540);
  EXPECT_EQ(recorder->m_vecPasses[0].height, 960);
  // The step is in texture coordinates, so 3.5 pixels of the small image become 3.5 / 540, about
  // 0.0065. That is seven pixels of the full frame.
  EXPECT_FLOAT_EQ(recorder->m_vecPasses[0].dx, 3.5f / 540.0f);
  EXPECT_EQ(recorder->m_vecPasses[0].dy, 0.0f);
  EXPECT_EQ(recorder->m_vecPasses[1].dx, 0.0f);
  EXPECT_FLOAT_EQ(recorder->m_vecPasses[1].dy, 3.5f / 960.0f);
  // The mix runs at the full frame size again, not at the processing size.
  EXPECT_EQ(cell->m_pProcessFilter->m_nCanvasWidth, 1080);
  EXPECT_EQ(cell->m_pProcessFilter->m_nCanvasHeight, 1920);
  EXPECT_TRUE(cell->m_vecProcessFbos.empty());
  EXPECT_TRUE(AllBuffersReturned());
}

TEST_F(EffectRetouchGaussBilateralCellTest, OutputMatchesTheReferenceChain) {
  constexpr int kSize = 64;
  constexpr float kDegree = 0.6f;
  const std::vector<uint8_t> bytes = PatchImage(kSize, kSize, 5u);
  const FloatImage input = FromBytes(bytes, kSize, kSize);
  // The horizontal pass comes first, as in the cell. The order matters because the weights depend
  // on colour and each pass rounds its result. The 3.5 and 5.24 repeat the values in CellEntry.
  const FloatImage horizontal = BilateralPass(input, 3.5f, true, 5.24);
  const FloatImage smoothed = BilateralPass(horizontal, 3.5f, false, 5.24);
  FloatImage expected(kSize, kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      for (int c = 0; c < 3; ++c) {
        // With strength 0.6, an input of 0.8 and a smoothed 0.6 give 0.32 + 0.36 = 0.68, stored as
        // 173 / 255.
        expected.At(x, y, c) =
            Quantize8(input.At(x, y, c) * (1.0 - kDegree) + smoothed.At(x, y, c) * kDegree);
      }
      expected.At(x, y, 3) = 1.0f;
    }
  // The reference must differ from the input for the comparison to mean anything.
  ASSERT_GT(lvtest::MaxDifference(expected, input, 0, 2), 4 * kLevel);

  auto cell = MakeCell(CellEntry(kDegree));
  ASSERT_TRUE(cell->Initialize());
  // The swap expected below happens only on the texture path, so that path has to be in use.
  ASSERT_FALSE(cell->m_pProcessFilter->m_bUseFBOFetch);
  TestFrame frame(m_context.get(), kSize, kSize, &bytes);
  ServiceEngine::GLFrameBufferObject* front = frame.m_pair.m_pFrontFBO;
  cell->Render(&frame.m_pair);
  EXPECT_NE(frame.m_pair.m_pFrontFBO, front) << "the texture path swaps";
  // Two levels are allowed, since the GPU's filtering and rounding can differ slightly from the
  // CPU's in each step.
  EXPECT_LE(lvtest::MaxDifference(frame.Front(), expected), 2 * kLevel + 1e-6f);
  EXPECT_TRUE(AllBuffersReturned());
}

TEST_F(EffectRetouchGaussBilateralCellTest, FetchAndTexturePathsAgree) {
  constexpr int kSize = 48;
  const std::vector<uint8_t> bytes = PatchImage(kSize, kSize, 9u);
  FloatImage results[2];
  for (int fetch = 0; fetch < 2; ++fetch) {
    SCOPED_TRACE(fetch);
    // Declared outside the if, so the assumed identity lasts for the whole round, through making
    // the context, initialising and rendering. The first round has none.
    std::unique_ptr<lvtest::ScopedGpuIdentity> gpu;
    if (fetch == 1)
      gpu = std::make_unique<lvtest::ScopedGpuIdentity>("Qualcomm", "Adreno (TM) 740");
    MakeContext();
    auto cell = MakeCell(CellEntry(0.8f));
    ASSERT_TRUE(cell->Initialize());
    ASSERT_EQ(cell->m_pProcessFilter->m_bUseFBOFetch, fetch == 1);
    TestFrame frame(m_context.get(), kSize, kSize, &bytes);
    ServiceEngine::GLFrameBufferObject* front = frame.m_pair.m_pFrontFBO;
    cell->Render(&frame.m_pair);
    EXPECT_EQ(frame.m_pair.m_pFrontFBO == front, fetch == 1) << "only the texture path swaps";
    results[fetch] = frame.Front();
    cell.reset();
  }
  // Two paths that both did nothing would also agree, so the smoothing itself is checked first.
  EXPECT_GT(lvtest::MaxDifference(results[0], FromBytes(bytes, kSize, kSize), 0, 2), 2 * kLevel);
  EXPECT_LE(lvtest::MaxDifference(results[0], results[1]), kLevel + 1e-6f);
}

TEST_F(EffectRetouchGaussBilateralCellTest, FetchSwitchRebuildsTheMix) {
  lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
  MakeContext();
  m_context->GetGlobalStateService()->m_bParamControl = true;
  auto cell = MakeCell(CellEntry(1.0f));
  ASSERT_TRUE(cell->Initialize());
  ASSERT_TRUE(cell->m_pProcessFilter->m_bUseFBOFetch);
  ASSERT_FALSE(cell->m_vecParamControls.empty());
  // The fetch switch is the last control in the list, and its key is checked below.
  auto* fetch =
      dynamic_cast<EffectEngine::ParamCheckControl*>(cell->m_vecParamControls.back().get());
  ASSERT_NE(fetch, nullptr);
  ASSERT_EQ(fetch->GetKeyName(), "ForceDisableFBOFetch");
  fetch->SetValue(true);
  // The change takes effect within Dispatch: the mix filter no longer fetches and the cell stays
  // initialised without another Initialize call.
  fetch->Dispatch();
  EXPECT_TRUE(cell->m_bIsInit);
  ASSERT_NE(cell->m_pProcessFilter, nullptr);
  EXPECT_FALSE(cell->m_pProcessFilter->m_bUseFBOFetch);
  EXPECT_TRUE(cell->m_pBilateralFilter->m_bForceDisableFBOFetch);
}

TEST_F(EffectRetouchGaussBilateralCellTest, FramesItMustNotTouchStayAsTheyWere) {
  const std::vector<uint8_t> bytes = PatchImage(32, 32, 2u);
  // Each case has a single reason to leave the frame alone; the other settings would let the cell
  // draw.
  struct Case {
    const char* name;
    float degree;
    int size;
    bool invalidFront;
  };
  const Case cases[] = {
      {"strength below 0.01", 0.0099f, 32, false},
      {"processing side of 10", 1.0f, 20, false},
      {"front buffer not valid", 1.0f, 32, true},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new context starts with an empty pool, so buffers from an earlier case can't upset
    // TakesBuffers.
    MakeContext();
    lv_json entry = CellEntry(c.degree);
    // At half size, a frame of 20 gives a processing side of 10, while 32 gives 16.
    entry["ScaleOpt"]["Factor"] = 0.5;
    auto cell = MakeCell(entry);
    ASSERT_TRUE(cell->Initialize());
    // The smaller case takes the first 20 * 20 * 4 = 1600 bytes of the picture. The patches no
    // longer line up, but the content only has to stay the same.
    std::vector<uint8_t> pixels(bytes.begin(),
                                bytes.begin() + static_cast<std::ptrdiff_t>(c.size * c.size * 4));
    TestFrame frame(m_context.get(), c.size, c.size, &pixels);
    if (c.invalidFront) frame.m_pair.m_bFrontBound = false;
    ServiceEngine::GLFrameBufferObject* front = frame.m_pair.m_pFrontFBO;
    const FloatImage before = frame.Front();
    // This is the processing size, and TakesBuffers can only notice buffers of the size it is
    // given.
    const int side = c.size / 2;
    const bool took = TakesBuffers(side, side, [&] { cell->Render(&frame.m_pair); });
    // An invalid front is noticed only after the working buffers are taken, while the other two
    // cases end before that. The check after the render makes sure that those buffers were
    // returned too.
    EXPECT_EQ(took, c.invalidFront);
    EXPECT_EQ(frame.m_pair.m_pFrontFBO, front) << "no swap";
    EXPECT_EQ(frame.m_pair.m_bFrontBound, !c.invalidFront);
    EXPECT_EQ(lvtest::MaxDifference(frame.Front(), before), 0.0f);
    // The back buffer must still hold the marker, which rules out a draw that was merely not
    // followed by a swap.
    EXPECT_EQ(lvtest::MaxDifference(frame.Back(),
                                    FromBytes(TestFrame::Marker(c.size, c.size), c.size, c.size)),
              0.0f)
        << "the back buffer keeps its pixels";
    EXPECT_TRUE(AllBuffersReturned());
  }
}

}  // namespace
