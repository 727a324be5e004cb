// The moisturising Simple and SkinMask cells on small RGBA8 frames: keys, inner textures,
// processing size, skips, the swap rule, masks, controls and failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/HardLightCurve.h"
#include "effect/engine/EffectPhaser.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/EffectRetouchMoisturizingSimpleCell.h"
#include "effect/retouch/EffectRetouchMoisturizingSkinMaskCell.h"
#include "effect/retouch/GLLumaToAlphaFilter.h"
#include "effect/retouch/GLMoisturizingProcessNormalFilter.h"
#include "effect/retouch/GLMoisturizingWeightDataFilter.h"
#include "effect/retouch/SkinMapTable.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceTestSupport.h"
#include "service/filter/GLBaseFilter.h"
#include "service/filter/GLFixGaussKernel1DFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"
#include "support/LogCapture.h"
#include "tests/effect/retouch/MoisturizingTestSupport.h"

namespace {

using EffectEngine::EffectRetouchMoisturizingBaseCell;
using EffectEngine::EffectRetouchMoisturizingSimpleCell;
using EffectEngine::EffectRetouchMoisturizingSkinMaskCell;
using LVCore::lv_json;
using lvtest::FloatImage;

// Side in pixels of most test frames and of the back frame that Render makes. Some cases depend on
// its value: factor 0.15 gives 64 * 0.15 = 9.6, small enough to be skipped, while a side of 128
// would give 19.2 and the cell would draw.
constexpr int kSize = 64;

// A frame of skin-like colours with texture, so the weights are not zero.
FloatImage SkinFrame(uint32_t seed) {
  // The random image is only a source of noise; its red channel shifts all three colours together,
  // so texture changes brightness far more than hue.
  FloatImage image = lvtest::RandomByteImage(kSize, kSize, seed);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // Red has to be read before the next line overwrites it. With noise in 0 to 1 the shift is 0
      // to 0.2, so red lies in 0.65 to 0.85, green in 0.45 to 0.65 and blue in 0.35 to 0.55, and
      // nothing needs clamping.
      const float n = image.At(x, y, 0) * 0.2f;
      // Each channel is put on a whole byte level so that upload and read-back return it exactly,
      // which the comparisons against 0.0f need. Noise 0.5 gives 0.75 * 255 = 191.25, stored as
      // 191 / 255.
      image.At(x, y, 0) = std::round((0.65f + n) * 255.0f) / 255.0f;
      image.At(x, y, 1) = std::round((0.45f + n) * 255.0f) / 255.0f;
      image.At(x, y, 2) = std::round((0.35f + n) * 255.0f) / 255.0f;
      image.At(x, y, 3) = 1.0f;
    }
  return image;
}

// Models a store into an RGBA8 target: clamp, then round to the nearest of 256 levels. 0.5 becomes
// 127.5, rounded to 128 / 255, and 1.2 becomes 1.
float Quantize8(float v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f; }

// One pass of the 9-tap line kernel over all four channels, taps `step` pixels apart along
// (stepX, stepY), read with linear filtering and clamped edges, stored as 8 bits.
FloatImage BlurPassReference(const FloatImage& in, float stepX, float stepY) {
  // Symmetric taps that add up to 1.0000, so a flat area keeps its value and the blur neither
  // brightens nor darkens the luma.
  static const float kWeights[9] = {0.0498f, 0.0901f, 0.1199f, 0.1501f, 0.1802f,
                                    0.1501f, 0.1199f, 0.0901f, 0.0498f};
  FloatImage out(in.width, in.height);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      // The half pixel puts the sample on the texel centre, as a full-canvas draw does. For width
      // 64, pixel 0 reads u = 0.5 / 64 = 0.0078; without the half every tap would mix two texels.
      const float u = (x + 0.5f) / in.width;
      const float v = (y + 0.5f) / in.height;
      for (int c = 0; c < 4; ++c) {
        float sum = 0.0f;
        for (int k = -4; k <= 4; ++k) {
          // The step is given in pixels and divided by the size to become a texture coordinate. At
          // step 1.5 tap 1 falls halfway between two texels and tap 4 lies 6 pixels away, so both
          // the linear filter and the edge clamp affect the result.
          sum += kWeights[k + 4] *
                 lvtest::SampleBilinear(in, u + k * stepX / in.width, v + k * stepY / in.height, c);
        }
        // Rounding happens after every pass and not once at the end, because each GPU pass is
        // stored in 8 bits before the next one reads it.
        out.At(x, y, c) = Quantize8(sum);
      }
    }
  return out;
}

// The blurred luma-to-alpha copy and the weight texture of the Simple chain at factor 1 (no
// resampling), every pass stored as 8 bits: luma to alpha, the blur pair at `interval`, the
// pair at 1.0, the weights.
struct WeightChain {
  FloatImage blur;
  FloatImage weight;
};

// Repeats on the CPU what BuildWeights draws at factor 1, so tests can compare both the
// intermediate blur and the final weights. The frame's size is used as it is, so the result does
// not apply to a reduced processing size.
WeightChain WeightChainReference(const FloatImage& frame, float interval) {
  FloatImage luma = frame;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      // Colour stays as it was and only alpha is replaced by the luma. For (0.75, 0.55, 0.45) the
      // sum is 0.2242 + 0.3229 + 0.0513 = 0.598, stored as level 153.
      luma.At(x, y, 3) = Quantize8(0.2989f * frame.At(x, y, 0) + 0.587f * frame.At(x, y, 1) +
                                   0.114f * frame.At(x, y, 2));
    }
  // The inner call blurs across and the outer one down. With 8-bit rounding between the passes the
  // order can change a level, so it has to stay as it is.
  FloatImage blur = BlurPassReference(BlurPassReference(luma, interval, 0.0f), 0.0f, interval);
  // The second pair starts from the result of the first and keeps a step of one pixel whatever the
  // interval, so only the first pair follows SampleInterval.
  blur = BlurPassReference(BlurPassReference(blur, 1.0f, 0.0f), 0.0f, 1.0f);
  const std::vector<uint8_t> skinTable = EffectEngine::BuildSkinMapTable(128, 128);
  FloatImage weight(frame.width, frame.height);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      // The pixel carries the sharp luma in its fourth value, while the blurred luma comes
      // separately from the alpha of `blur`. The blurred colours are never used.
      const float pixel[4] = {luma.At(x, y, 0), luma.At(x, y, 1), luma.At(x, y, 2),
                              luma.At(x, y, 3)};
      const auto w =
          lvtest::WeightReference(skinTable, LVCore::HardLightCurve(), pixel, blur.At(x, y, 3));
      // Stored as bytes like the weight texture, so that the process reference reads the same
      // rounded weights as the shader would.
      for (int c = 0; c < 4; ++c) weight.At(x, y, c) = Quantize8(w[c]);
    }
  return {blur, weight};
}

// Skin tones in two brightnesses: a band of 2 bright pixels along every border against a
// darker inside with a chequer of 5-pixel blocks and some noise, so the ends of every line
// hold sharp luma edges.
FloatImage EdgeFrame(int width, int height, uint32_t seed) {
  FloatImage image = lvtest::RandomByteImage(width, height, seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The band covers columns 0, 1, width - 2 and width - 1, and the same rows. Blur taps that
      // run off the edge are clamped into it, so a mistake at the end of a line changes the result
      // visibly.
      const bool band = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
      // Integer division gives the block index. Pixel (7, 3) is in block (1, 0), whose sum is odd,
      // so it gets no extra brightness; pixel (7, 8) is in block (1, 1) and does.
      const bool block = (x / 5 + y / 5) % 2 == 0;
      // Red is again read as noise before it is overwritten. The largest shift is 0.3 + 0.02 =
      // 0.32, which takes red to 0.97, so no channel passes 1 and no edge is flattened by
      // clamping.
      const float n = (band ? 0.3f : (block ? 0.1f : 0.0f)) + 0.02f * image.At(x, y, 0);
      image.At(x, y, 0) = std::round((0.65f + n) * 255.0f) / 255.0f;
      image.At(x, y, 1) = std::round((0.45f + n) * 255.0f) / 255.0f;
      image.At(x, y, 2) = std::round((0.35f + n) * 255.0f) / 255.0f;
      image.At(x, y, 3) = 1.0f;
    }
  return image;
}

// The blurred luma of the last BuildWeights, in alpha: the weight output holds it where the
// passes before the last were drawn four pixels a texel, buffer 1 otherwise.
FloatImage BlurredLuma(const EffectEngine::EffectRetouchMoisturizingBaseCell& cell) {
  // Call this after BuildWeights and before ReleaseWorkBuffers; the buffers are dereferenced
  // without a null check. Only the alpha of the result is the blurred luma, so callers compare
  // channel 3 alone.
  return lvtest::ReadRgba8(cell.m_bPackedLumaBlur ? *cell.m_pWeightOutputFbo : *cell.m_pBuffer1);
}

// The frame the Simple cell gives at factor 1: the process pass over `frame` by `weight`.
FloatImage ProcessChainReference(const FloatImage& frame, const FloatImage& weight, float degree,
                                 const std::vector<uint8_t>& curve) {
  FloatImage out(frame.width, frame.height);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const float c[3] = {frame.At(x, y, 0), frame.At(x, y, 1), frame.At(x, y, 2)};
      // Weight channel 1 is the detail and channel 0 the skin value; the degree scales the skin
      // value alone. Swapping the two arguments would still give a plausible picture but not the
      // expected one.
      const auto p =
          lvtest::ProcessReference(c, weight.At(x, y, 1), weight.At(x, y, 0) * degree, curve);
      for (int i = 0; i < 3; ++i) out.At(x, y, i) = Quantize8(p[i]);
      // The frames used here are opaque, so the expected output keeps alpha at 1.
      out.At(x, y, 3) = 1.0f;
    }
  return out;
}

// The control of `cell` with key `key`, or null.
template <class Control>
Control* FindControl(EffectEngine::EffectBaseCell& cell, const std::string& key) {
  for (const auto& control : cell.m_vecParamControls) {
    // The search ends at the first control with this key. Null therefore means either that no
    // control has the key or that the control is of another type. The cell keeps ownership of the
    // result.
    if (control->GetKeyName() == key) return dynamic_cast<Control*>(control.get());
  }
  return nullptr;
}

// Gives each test a service context, a temporary directory with the curve image beauty.png, and
// one owned cell. A test normally calls Make, then Initialize, then Render; Initialize is left to
// the test so that it can change the context's state first. Make and UseAdrenoContext both destroy
// the current cell, so a pointer from an earlier Make must not be used after them.
class MoisturizingCellTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    // Written before any cell exists, because Json names this file as the BeautyMap and the cell
    // loads it from the test's directory.
    WriteCurve("beauty.png", lvtest::LiftCurve());
  }
  void TearDown() override {
    // The cell goes first because it was given a raw pointer to the context. Both are gone, and
    // the default framebuffer is bound again, before the base fixture is torn down.
    m_cell.reset();
    m_context.reset();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    lvtest::GLTest::TearDown();
  }
  // Replaces the context by one built under another GPU identity, for which the Simple cell
  // reports UseFetch() as true. Images already read back stay valid, but every cell made before is
  // gone.
  void UseAdrenoContext() {
    m_cell.reset();
    m_context.reset();
    // The identity lives until the end of this function, so the context has to be constructed
    // inside it.
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  void WriteCurve(const std::string& name, const std::vector<uint8_t>& curve) {
    // Makes a 256 x 2 image from the curve, one column for each input level. The pixel buffer has
    // to outlive the Save below, since the image is built on its data.
    std::vector<uint8_t> pixels = lvtest::CurveImagePixels(curve, 2);
    ServiceEngine::Image image(256, 2, pixels.data(), ServiceEngine::ImageFormat::RGBA, 0, 1);
    // A failed ASSERT returns from this helper alone and needs it to return void; the caller is
    // not stopped by it directly.
    ASSERT_TRUE(image.Save((m_dir.Path() + "/" + name).c_str()));
  }
  // The smallest settings the tests start from; they overwrite single keys afterwards. Fixed size
  // is off, so the processing size follows from the factor, and the interval of 1.5 makes the
  // first blur pair sample between texels.
  static lv_json Json(const char* type, float degree, float factor = 1.0f) {
    return {{"EffectName", "RetouchMoisturizing"},
            {"Type", type},
            {"BeautyMap", "beauty.png"},
            {"SampleInterval", 1.5},
            {"ScaleOpt", {{"EnableFixedSize", false}, {"Factor", factor}}},
            {"DegreeParam", {{"Default", degree}}}};
  }
  // Builds the cell through the phaser, so the "Type" value in the JSON is tested as the choice of
  // class too. A wrong type fails the test and gives null, which callers check before use; ASSERT
  // cannot be used here because the function returns a value.
  template <class Cell>
  Cell* Make(const lv_json& json) {
    EffectEngine::EffectPhaser phaser;
    std::unique_ptr<EffectEngine::EffectBaseCell> cell =
        phaser.GenerateEffect("RetouchMoisturizing", json);
    auto* typed = dynamic_cast<Cell*>(cell.get());
    EXPECT_NE(typed, nullptr);
    if (typed == nullptr) return nullptr;
    // Ownership moves from the base pointer to m_cell. Without the release both would delete the
    // same cell. The reset that follows destroys the cell of an earlier Make.
    cell.release();
    m_cell.reset(typed);
    typed->SetServiceContext(m_context.get());
    // The context is set before Read, and the path ends in a slash because BeautyMap holds just a
    // file name.
    typed->Read(json, m_dir.Path() + "/");
    return typed;
  }
  FloatImage Render(EffectEngine::EffectBaseCell& cell, const FloatImage& frame, bool* swapped,
                    bool invalidFront = false) {
    // The back frame is noise unlike the front, so a swap without a draw would show up as a large
    // difference. It is kSize on each side, so frames passed here should be that size too.
    lvtest::TestFrame pair(m_context.get(), frame, lvtest::RandomByteImage(kSize, kSize, 99));
    if (invalidFront) pair.Pair().m_bFrontBound = false;
    cell.Render(&pair.Pair());
    if (swapped != nullptr) *swapped = pair.Swapped();
    // The front is looked up after the render. If the cell swapped, this is the target it drew
    // into; otherwise it is the original front, changed in place or untouched.
    return lvtest::ReadRgba8(*pair.Pair().m_pFrontFBO);
  }
  // The red channel of a luminance texture drawn 1:1 into an RGBA8 target.
  std::vector<uint8_t> ReadLuminance(ServiceEngine::GLTexture& texture) {
    ServiceEngine::GLBaseFilter copy;
    copy.m_pServiceContextRef = m_context.get();
    EXPECT_TRUE(copy.Initialize());
    // A luminance texture cannot be attached and read back directly in OpenGL ES, so it is drawn
    // into an RGBA target of the same size first.
    ServiceEngine::GLFrameBufferObject target(texture.m_nWidth, texture.m_nHeight, GL_RGBA);
    EXPECT_TRUE(target.Bind());
    copy.SetCanvasSize(texture.m_nWidth, texture.m_nHeight);
    copy.m_bExternalFBO = true;
    copy.BindSource(&texture, 0);
    copy.FilterWholeCanvasToFBO();
    const FloatImage pixels = lvtest::ReadRgba8(target);
    std::vector<uint8_t> red;
    // Values are collected row by row, so texel (x, y) ends up at y * width + x. Rounding value *
    // 255 restores the exact byte, which the tests compare for equality.
    for (int y = 0; y < pixels.height; ++y)
      for (int x = 0; x < pixels.width; ++x)
        red.push_back(static_cast<uint8_t>(std::lround(pixels.At(x, y, 0) * 255.0f)));
    return red;
  }

  // Members are destroyed in reverse order: the cell, then the context it points to, then the
  // directory its files came from. Keep this order when adding members.
  lvtest::TempDir m_dir;
  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  std::unique_ptr<EffectEngine::EffectBaseCell> m_cell;
};

TEST_F(MoisturizingCellTest, InnerTexturesHoldTheTables) {
  auto* cell = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", 1.0f));
  ASSERT_TRUE(cell != nullptr && cell->Initialize());
  ASSERT_TRUE(cell->m_pSkinMapTexture && cell->m_pHardLightMapTexture);
  const std::vector<uint8_t> skin = ReadLuminance(*cell->m_pSkinMapTexture);
  // Checked with ASSERT because the fixed indices below would read past the end of a smaller
  // table.
  ASSERT_EQ(skin.size(), 256u * 256u);
  // Index 64 * 256 + 128 is row 64, column 128. The single values and the zero first row pin the
  // table down independently; the full comparison below would also pass if the builder itself
  // changed.
  EXPECT_EQ(skin[64 * 256 + 128], 163);
  EXPECT_EQ(skin[200 * 256 + 0], 255);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(skin[b], 0) << b;
  EXPECT_EQ(skin, EffectEngine::BuildSkinMapTable(128, 128));
  const std::vector<uint8_t> hardLight = ReadLuminance(*cell->m_pHardLightMapTexture);
  const auto& table = LVCore::HardLightCurve();
  EXPECT_EQ(hardLight, std::vector<uint8_t>(table.begin(), table.end()));
}

TEST_F(MoisturizingCellTest, BadBeautyMapKeepsInitializeFailing) {
  const std::vector<std::string> maps = {"", "missing.png"};
  ASSERT_FALSE(maps.empty());
  for (const std::string& map : maps) {
    SCOPED_TRACE(map);
    lv_json json = Json("Simple", 1.0f);
    json["BeautyMap"] = map;
    auto* cell = Make<EffectRetouchMoisturizingSimpleCell>(json);
    ASSERT_NE(cell, nullptr);
    // The second attempt shows that a failed Initialize is not remembered as done. Each attempt
    // has its own log capture, so the message has to be logged both times.
    for (int attempt = 0; attempt < 2; ++attempt) {
      lvtest::LogCapture log;
      EXPECT_FALSE(cell->Initialize());
      bool found = false;
      for (const auto& e : log.Entries()) {
        if (e.text == "EffectRetouchMoisturizingBaseCell::InitInnerTexture::return false.") {
          found = true;
          EXPECT_EQ(e.tag, "ServiceEngine");
        }
      }
      EXPECT_TRUE(found);
    }
  }
}

TEST_F(MoisturizingCellTest, ProcessingSizeTable) {
  struct Case {
    bool fixed;
    float factor;
    int first, second, width, height, expectedW, expectedH;
    bool processable;
  };
  // An odd side grows to the next even one: 1079 x 1919 becomes 1080 x 1920. For a fixed size, the
  // pair is used as width and height just when the frame is taller than wide; wide and square
  // frames swap it, so 1000 x 1000 gives 720 x 480. In the last row 1000 * 0.01 = 10, which is too
  // small to process.
  const std::vector<Case> cases = {{false, 0.5f, 0, 0, 1080, 1920, 540, 960, true},
                                   {false, 1.0f, 0, 0, 1079, 1919, 1080, 1920, true},
                                   {true, 0.5f, 480, 720, 1080, 1920, 480, 720, true},
                                   {true, 0.5f, 480, 720, 1920, 1080, 720, 480, true},
                                   {true, 0.5f, 480, 720, 1000, 1000, 720, 480, true},
                                   {false, 0.01f, 0, 0, 1000, 1000, 10, 10, false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // This is arithmetic only, so a bare cell without context, Read or Initialize is enough.
    EffectRetouchMoisturizingSimpleCell cell;
    cell.m_stScaleOpt.m_bEnableFixedSize = c.fixed;
    cell.m_stScaleOpt.m_fScaleFactor = c.factor;
    cell.m_stScaleOpt.m_aFixedSize = {c.first, c.second};
    // The process size and IsProcessable are read after this call, which derives the size from the
    // frame and the options set above.
    ASSERT_TRUE(cell.m_stScaleOpt.UpdateProcessSize(c.width, c.height));
    EXPECT_EQ(cell.m_stScaleOpt.m_nProcessWidth, c.expectedW) << c.width << "x" << c.height;
    EXPECT_EQ(cell.m_stScaleOpt.m_nProcessHeight, c.expectedH);
    EXPECT_EQ(cell.m_stScaleOpt.IsProcessable(), c.processable);
  }
}

TEST_F(MoisturizingCellTest, SimpleCellDrawsSwapsAndSkips) {
  const FloatImage frame = SkinFrame(3);
  struct Case {
    const char* name;
    float degree;
    float factor;
    bool invalidFront;
    bool changes;
  };
  // Every row but the first has one reason to skip: a degree close to zero, a processing side of
  // about 64 * 0.15 = 9.6, or a front that is not bound while fetch is off.
  const std::vector<Case> cases = {{"degree 1", 1.0f, 1.0f, false, true},
                                   {"degree 0.0099", 0.0099f, 1.0f, false, false},
                                   {"side of 10 or less", 1.0f, 0.15f, false, false},
                                   {"invalid front, fetch off", 1.0f, 1.0f, true, false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* cell = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", c.degree, c.factor));
    ASSERT_TRUE(cell != nullptr && cell->Initialize());
    bool swapped = false;
    const FloatImage out = Render(*cell, frame, &swapped, c.invalidFront);
    EXPECT_EQ(swapped, c.changes);
    if (c.changes) {
      // More than two levels must change, so rounding noise in a draw does not count as an effect.
      // The skipped cases ask for exact equality, since the front must not be drawn at all.
      EXPECT_GT(lvtest::MaxDifference(out, frame), 2.0f / 255.0f);
    } else {
      EXPECT_EQ(lvtest::MaxDifference(out, frame), 0.0f);
    }
    // Holds for all rows: after Render the cell keeps no working buffers, whether it drew or
    // returned early.
    EXPECT_TRUE(cell->m_vecProcessFbos.empty());
    EXPECT_EQ(cell->m_pWeightOutputFbo, nullptr);
  }
}

TEST_F(MoisturizingCellTest, FetchAndTexturePathsAgree) {
  const FloatImage frame = SkinFrame(4);
  auto* plain = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", 1.0f));
  ASSERT_TRUE(plain != nullptr && plain->Initialize());
  // Read back into memory here, so it survives UseAdrenoContext, which destroys this cell and its
  // context.
  const FloatImage viaTexture = Render(*plain, frame, nullptr);
  UseAdrenoContext();
  auto* fetching = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", 1.0f));
  ASSERT_TRUE(fetching != nullptr && fetching->Initialize());
  ASSERT_TRUE(fetching->UseFetch());
  bool swapped = true;
  const FloatImage viaFetch = Render(*fetching, frame, &swapped);
  // With fetch the shader reads the pixel it is about to replace, so the cell draws into the front
  // itself. The frame changes although the pair is not swapped. `swapped` starts as true so that
  // the false must come from Render.
  EXPECT_FALSE(swapped);
  EXPECT_GT(lvtest::MaxDifference(viaFetch, frame), 2.0f / 255.0f);
  // The two paths may round differently, so two levels are allowed; the 1e-6 absorbs float error
  // in level / 255.
  EXPECT_LE(lvtest::MaxDifference(viaFetch, viaTexture), 2.0f / 255.0f + 1e-6f);
}

TEST_F(MoisturizingCellTest, SkinMaskCellMasksAndDeclaredData) {
  const FloatImage frame = SkinFrame(5);
  {
    auto* simple = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", 1.0f));
    ASSERT_NE(simple, nullptr);
    EXPECT_TRUE(simple->m_vecRequireDataIndex.empty());
  }
  struct Case {
    bool fill;
    std::vector<int32_t> items;
    int mask;
  };
  // Filling the face changes two things together: the last declared data kind, 41 instead of 19,
  // and the mask type that Render reads, 14 instead of 0.
  const std::vector<Case> cases = {{true, {0, 2, 1, 45, 41}, 14}, {false, {0, 2, 1, 45, 19}, 0}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fill);
    lv_json json = Json("SkinMask", 1.0f);
    json["EnableFillFacial"] = c.fill;
    auto* cell = Make<EffectRetouchMoisturizingSkinMaskCell>(json);
    ASSERT_TRUE(cell != nullptr && cell->Initialize());
    EXPECT_EQ(cell->m_vecRequireDataIndex, c.items);
    ServiceEngine::SegmentMaskService* masks = m_context->GetSegmentMaskService();
    // The mask service belongs to the context, which both cases share, so masks of the previous
    // case have to be dropped before testing the missing mask.
    masks->ResetFrameData();
    {
      lvtest::LogCapture log;
      bool swapped = true;
      const FloatImage out = Render(*cell, frame, &swapped);
      EXPECT_FALSE(swapped);
      EXPECT_EQ(lvtest::MaxDifference(out, frame), 0.0f);
      bool found = false;
      for (const auto& e : log.Entries()) {
        if (e.text ==
            "EffectRetouchMoisturizingSkinMaskCell::Render::skin mask texture is "
            "nullptr.") {
          found = true;
          EXPECT_EQ(e.tag, "EffectEngine");
        }
      }
      EXPECT_TRUE(found);
    }
    // The other mask type is not the one read.
    const std::vector<uint8_t> full(kSize * kSize, 255);
    // Sets type 14 when the cell reads 0, and type 0 when it reads 14. The frame must stay
    // untouched, which proves that the cell does not fall back to the other mask.
    ASSERT_TRUE(masks->SetTextureData(c.mask == 0 ? 14 : 0, full.data(), kSize, kSize));
    bool swapped = true;
    EXPECT_EQ(lvtest::MaxDifference(Render(*cell, frame, &swapped), frame), 0.0f);
    EXPECT_FALSE(swapped);
    // A full skin mask and no mole mask (white): the SkinMask cell draws like the Simple one.
    ASSERT_TRUE(masks->SetTextureData(c.mask, full.data(), kSize, kSize));
    const FloatImage masked = Render(*cell, frame, &swapped);
    EXPECT_TRUE(swapped);
    // This Make destroys the SkinMask cell; its output is already in `masked`. The same curve,
    // degree and frame are used, so the two results can differ by rounding alone.
    auto* simple = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", 1.0f));
    ASSERT_TRUE(simple != nullptr && simple->Initialize());
    EXPECT_LE(lvtest::MaxDifference(masked, Render(*simple, frame, nullptr)),
              1.0f / 255.0f + 1e-6f);
    masks->ResetFrameData();
  }
}

TEST_F(MoisturizingCellTest, PathControlFollowsTheBeautyMap) {
  // Switched on before the cell is made and initialised, because this test works through the
  // controls in m_vecParamControls.
  m_context->GetGlobalStateService()->m_bParamControl = true;
  auto* cell = Make<EffectRetouchMoisturizingSkinMaskCell>(Json("SkinMask", 1.0f));
  ASSERT_TRUE(cell != nullptr && cell->Initialize());
  std::vector<std::string> keys;
  for (const auto& control : cell->m_vecParamControls) keys.push_back(control->GetKeyName());
  ASSERT_GE(keys.size(), 7u);
  // The order matters here: the code below takes the path control by index 0 and the fill-facial
  // control by index 5. A control inserted earlier in the list needs those indices changed.
  const std::vector<std::string> expected = {
      "",         "SampleInterval",   "EnableFixedScaleSize", "ScaleFactor",
      "SizeList", "EnableFillFacial", "ForceDisableFBOFetch"};
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 7), expected);
  auto* path = dynamic_cast<EffectEngine::ParamPathControl*>(cell->m_vecParamControls[0].get());
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->GetPath(), m_dir.Path() + "/beauty.png");
  // A control takes effect in three steps: set the value, mark it changed, dispatch. A path that
  // cannot be loaded leaves the cell uninitialised; dispatching the good path again brings it back
  // without a call to Initialize.
  path->SetPath(m_dir.Path() + "/nothing.png");
  path->SetChanged(true);
  path->Dispatch();
  EXPECT_FALSE(cell->m_bIsInit);
  path->SetPath(m_dir.Path() + "/beauty.png");
  path->SetChanged(true);
  path->Dispatch();
  EXPECT_TRUE(cell->m_bIsInit);
  // The fill-facial switch declares the other data.
  auto* fill = dynamic_cast<EffectEngine::ParamBoolControl*>(cell->m_vecParamControls[5].get());
  ASSERT_NE(fill, nullptr);
  // Registered while filling is still off, so kind 19 is counted once. The switch below then has
  // an existing registration to replace.
  cell->RegisterRequireData();
  ServiceEngine::RequireDataService* require = m_context->GetRequireDataService();
  ASSERT_NE(require, nullptr);
  EXPECT_EQ(require->GetRequireCount(19), 1);
  fill->SetValue(true);
  fill->SetChanged(true);
  fill->Dispatch();
  EXPECT_TRUE(cell->m_bEnableFillFacial);
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 2, 1, 45, 41}));
  // Withdrawn and registered again: the counts are those of the new list alone.
  ServiceEngine::RequireDataService fresh;
  for (int32_t kind : {0, 2, 1, 45, 41}) fresh.AddRequire(kind);
  for (int kind = 0; kind < 64; ++kind) {
    EXPECT_EQ(require->GetRequireCount(kind), fresh.GetRequireCount(kind)) << kind;
  }
  cell->UnregisterRequireData();
}

TEST_F(MoisturizingCellTest, FailingFiltersAreLoggedAndRetried) {
  auto* cell = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", 1.0f));
  ASSERT_NE(cell, nullptr);
  m_context->GetGlobalStateService()->m_bShaderName = true;  // no shader files: nothing builds
  {
    lvtest::LogCapture log;
    EXPECT_FALSE(cell->Initialize());
    EXPECT_TRUE(
        log.Contains("EffectRetouchMoisturizingBaseCell::InitializeFilters::return false."));
  }
  // The same cell is used again, so the failed attempt must have left nothing that blocks a later
  // Initialize.
  m_context->GetGlobalStateService()->m_bShaderName = false;
  EXPECT_TRUE(cell->Initialize());
}

TEST_F(MoisturizingCellTest, WriteGivesTheKeysAndTheBeautyMap) {
  lv_json json = Json("SkinMask", 0.8f);
  json["EnableFillFacial"] = true;
  auto* cell = Make<EffectRetouchMoisturizingSkinMaskCell>(json);
  ASSERT_TRUE(cell != nullptr && cell->Initialize());
  // A directory of its own, so the beauty.png read back below must have been saved by Write and
  // cannot be the input file.
  lvtest::TempDir out;
  lv_json written;
  cell->Write(written, out.Path() + "/");
  std::vector<std::string> keys;
  for (const auto& item : written.items()) keys.push_back(item.key());
  ASSERT_GE(keys.size(), 6u);
  // The keys are expected in writing order, which is not alphabetical; the JSON type therefore has
  // to preserve insertion order.
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 6),
            (std::vector<std::string>{"EffectName", "Type", "EnableFillFacial", "BeautyMap",
                                      "SampleInterval", "ScaleOpt"}));
  EXPECT_EQ(written["BeautyMap"], "beauty.png");
  EXPECT_EQ(written["ScaleOpt"], (lv_json{{"EnableFixedSize", false}, {"Factor", 1.0}}));
  EXPECT_TRUE(written.contains("DegreeParam"));
  ServiceEngine::Image saved(out.Path() + "/beauty.png", false);
  ASSERT_TRUE(saved.IsValid());
  ASSERT_EQ(saved.m_nWidth, 256);
  const std::vector<uint8_t> curve = lvtest::LiftCurve();
  // The saved image has four bytes a pixel, so 4 * x is the red byte of column x in the first row.
  // Red must match the curve exactly, with no loss through saving and loading.
  for (int x = 0; x < 256; ++x) EXPECT_EQ(saved.m_pPlane[0][4 * x], curve[x]) << x;

  // Captures from the verbose level up, so that the lines written by Dump are included.
  lvtest::LogCapture log(LVCore::kLogVerbose);
  cell->Dump();
  EXPECT_TRUE(log.Contains("Effect:RetouchMoisturizing(SkinMask) isInit: 1."));
}

// llvmpipe reads the 8-bit maps with its own interpolation, a fraction of a level away from
// the exact linear one of the reference; after the steep hard-light curve and the 8-bit
// weight texture that stays below one weight level and well inside the output tolerance.
TEST_F(MoisturizingCellTest, SimpleChainMatchesItsReference) {
  const FloatImage frame = SkinFrame(6);
  const std::vector<float> intervals = {1.5f, 3.0f};
  ASSERT_FALSE(intervals.empty());
  for (float interval : intervals) {
    SCOPED_TRACE(interval);
    lv_json json = Json("Simple", 1.0f);
    json["SampleInterval"] = interval;
    auto* cell = Make<EffectRetouchMoisturizingSimpleCell>(json);
    ASSERT_TRUE(cell != nullptr && cell->Initialize());
    const WeightChain chain = WeightChainReference(frame, interval);
    const FloatImage expected =
        ProcessChainReference(frame, chain.weight, 1.0f, lvtest::LiftCurve());
    // The reference must move the frame, or the comparison would prove nothing.
    ASSERT_GT(lvtest::MaxDifference(expected, frame, 0, 2), 4.0f / 255.0f);
    {
      // The intermediates: the blurred luma (buffer 1, or the weight output's alpha when
      // packed) and the weights. An 8-bit rounding that falls the other way moves the blurred
      // luma by a level, which the hard-light curve (steps of up to 8 levels) turns into up to
      // 8 levels of detail weight; the skin value does not depend on the blur.
      lvtest::TestFrame pair(m_context.get(), frame, frame);
      // Calls the weight stage directly instead of Render, because Render releases the working
      // buffers and the intermediates could no longer be read.
      ASSERT_TRUE(cell->BuildWeights(pair.Pair()));
      ASSERT_TRUE(cell->m_pBuffer1 != nullptr && cell->m_pWeightOutputFbo != nullptr);
      EXPECT_TRUE(cell->m_bPackedLumaBlur);
      EXPECT_LE(lvtest::MaxDifference(BlurredLuma(*cell), chain.blur, 3, 3),
                1.0f / 255.0f + 1e-6f);
      const FloatImage drawn = lvtest::ReadRgba8(*cell->m_pWeightOutputFbo);
      EXPECT_LE(lvtest::MaxDifference(drawn, chain.weight, 0, 0), 1.0f / 255.0f + 1e-6f);
      EXPECT_LE(lvtest::MaxDifference(drawn, chain.weight, 1, 1), 8.0f / 255.0f + 1e-6f);
      // Released by hand, as BuildWeights leaves its buffers in place for reading. The full Render
      // below then starts without them.
      cell->ReleaseWorkBuffers();
    }
    bool swapped = false;
    const FloatImage out = Render(*cell, frame, &swapped);
    EXPECT_TRUE(swapped);
    // Three levels cover the rounding and interpolation differences collected over all passes of
    // the chain.
    EXPECT_LE(lvtest::MaxDifference(out, expected), 3.0f / 255.0f + 1e-6f);
  }
}

// The blur pair one texel apart reads only the luma in alpha, by gathers, and its blurred
// luma is the nine-tap kernel's to the level: the same weights as blurring all channels.
TEST_F(MoisturizingCellTest, LumaBlurOneTexelApartGathersAndKeepsTheWeights) {
  const FloatImage frame = SkinFrame(11);
  auto* cell = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", 1.0f));
  ASSERT_TRUE(cell != nullptr && cell->Initialize());
  ASSERT_TRUE(cell->m_pBlurFilter->m_bAlphaOnly);
  // One pixel a texel, so that the blur filter draws every pass.
  cell->m_pLumaBlurFilter.reset();
  FloatImage gathered[2];
  FloatImage weights[2];
  const std::vector<bool> alphaOnly = {true, false};
  ASSERT_FALSE(alphaOnly.empty());
  for (std::size_t i = 0; i < alphaOnly.size(); ++i) {
    SCOPED_TRACE(alphaOnly[i]);
    // One cell runs both ways, with alpha-only reading first and all channels second, so the flag
    // is the single difference between the two results.
    cell->m_pBlurFilter->m_bAlphaOnly = alphaOnly[i];
    lvtest::TestFrame pair(m_context.get(), frame, frame);
    ASSERT_TRUE(cell->BuildWeights(pair.Pair()));
    // The last blur draw is the pass one texel apart down the frame.
    EXPECT_EQ(cell->m_pBlurFilter->GatheredLastDraw(), alphaOnly[i]);
    gathered[i] = lvtest::ReadRgba8(*cell->m_pBuffer1);
    weights[i] = lvtest::ReadRgba8(*cell->m_pWeightOutputFbo);
    cell->ReleaseWorkBuffers();
  }
  // The blur buffers are compared in alpha alone, since an alpha-only pass need not produce the
  // colours. The weights must agree in every channel, without tolerance.
  EXPECT_EQ(lvtest::MaxDifference(gathered[0], gathered[1], 3, 3), 0.0f);
  EXPECT_EQ(lvtest::MaxDifference(weights[0], weights[1]), 0.0f);
}

// At half size the weights are those of the frame's linear blit to that size, whatever
// filter and wrap the front texture carries (a caller's texture may be nearest and
// repeating), and the front's own sampling state is left as it was.
TEST_F(MoisturizingCellTest, ReducedWeightsAreThoseOfTheLinearBlitWhateverTheFrontSampling) {
  const FloatImage frame = SkinFrame(12);
  constexpr int kHalf = kSize / 2;
  FloatImage blitted;
  {
    lvtest::TestFrame pair(m_context.get(), frame, frame);
    ServiceEngine::GLFrameBufferObject half(kHalf, kHalf, GL_RGBA);
    // Makes the half-size frame with the service's own copy. Feeding it to a cell at factor 1 then
    // gives the expected weights with no resampling inside that cell.
    m_context->GetGLResourceService()->CopyFbo(pair.Pair().m_pFrontFBO, &half);
    blitted = lvtest::ReadRgba8(half);
  }
  auto* full = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", 1.0f));
  ASSERT_TRUE(full != nullptr && full->Initialize());
  FloatImage expected;
  {
    lvtest::TestFrame pair(m_context.get(), blitted, blitted);
    ASSERT_TRUE(full->BuildWeights(pair.Pair()));
    expected = lvtest::ReadRgba8(*full->m_pWeightOutputFbo);
    full->ReleaseWorkBuffers();
  }
  auto* reduced = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", 1.0f, 0.5f));
  ASSERT_TRUE(reduced != nullptr && reduced->Initialize());
  // Covers nearest and linear filters with three wrap modes. The middle pair is what a linear blit
  // would want anyway; the others would change the weights if the front's own state were used.
  const std::vector<std::pair<GLint, GLint>> samplings = {{GL_NEAREST, GL_REPEAT},
                                                          {GL_LINEAR, GL_CLAMP_TO_EDGE},
                                                          {GL_NEAREST, GL_MIRRORED_REPEAT}};
  ASSERT_FALSE(samplings.empty());
  for (const auto& [filter, wrap] : samplings) {
    SCOPED_TRACE(filter);
    lvtest::TestFrame pair(m_context.get(), frame, frame);
    const GLuint front = pair.Pair().m_pFrontFBO->GetTexture()->m_nTextureId;
    glBindTexture(GL_TEXTURE_2D, front);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    // Unbound again so that the cell starts without this texture bound by the test.
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_TRUE(reduced->BuildWeights(pair.Pair()));
    // Confirms that the cell really worked at 32 pixels; at full size the comparison with the
    // half-size weights would be meaningless.
    ASSERT_EQ(reduced->m_stScaleOpt.m_nProcessWidth, kHalf);
    EXPECT_EQ(lvtest::MaxDifference(lvtest::ReadRgba8(*reduced->m_pWeightOutputFbo), expected),
              0.0f);
    reduced->ReleaseWorkBuffers();
    // Zero is none of the filter or wrap values tested, so a query that wrote nothing would fail
    // the checks below.
    GLint state[4] = {0, 0, 0, 0};
    glBindTexture(GL_TEXTURE_2D, front);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &state[0]);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &state[1]);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &state[2]);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &state[3]);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(state[0], filter);
    EXPECT_EQ(state[1], filter);
    EXPECT_EQ(state[2], wrap);
    EXPECT_EQ(state[3], wrap);
  }
}

// The last blur pass may draw the weights beside the blurred luma; both are then what the
// separate weight pass gives, to the bit, at full and half size and for the intervals that
// gather, fetch texels or read linearly.
TEST_F(MoisturizingCellTest, WeightsBesideTheLastBlurPassAreTheWeightPasses) {
  const FloatImage frame = SkinFrame(13);
  struct Case {
    float interval;
    float factor;
    bool packed;  // whether, drawn together, the passes before the last take four pixels a texel
  };
  // Intervals 1.5 and 1.0 allow four pixels a texel, at full size and, for 1.5, at half size.
  // Interval 1.25 does not, so there the passes stay at one pixel a texel even when the weights
  // are drawn with the last blur.
  const std::vector<Case> cases = {
      {1.5f, 1.0f, true}, {1.0f, 1.0f, true}, {1.5f, 0.5f, true}, {1.25f, 0.5f, false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.interval << " factor " << c.factor);
    lv_json json = Json("Simple", 1.0f, c.factor);
    json["SampleInterval"] = c.interval;
    auto* cell = Make<EffectRetouchMoisturizingSimpleCell>(json);
    ASSERT_TRUE(cell != nullptr && cell->Initialize());
    ASSERT_NE(cell->m_pWeightGatherFilter, nullptr);
    FloatImage blurred[2];
    FloatImage weights[2];
    // Run 0 uses the separate weight pass as the reference and run 1 draws the weights together
    // with the last blur; the run number is also the index of the stored images.
    for (int fused = 0; fused < 2; ++fused) {
      cell->m_bWeightsWithBlur = fused == 1;
      lvtest::TestFrame pair(m_context.get(), frame, frame);
      ASSERT_TRUE(cell->BuildWeights(pair.Pair()));
      blurred[fused] = BlurredLuma(*cell);
      weights[fused] = lvtest::ReadRgba8(*cell->m_pWeightOutputFbo);
      EXPECT_EQ(cell->m_bPackedLumaBlur, fused == 1 && c.packed);
      // Drawn together one pixel a texel, buffer 0 took the pass across and holds no colour.
      const FloatImage first = lvtest::ReadRgba8(*cell->m_pBuffer0);
      if (!c.packed) {
        // The comparison with `fused == 1` checks both directions: drawn together, buffer 0 has
        // zero colour; drawn separately, it must have some. Packed cases are left out because
        // their texels hold several pixels' luma in the colour channels.
        EXPECT_EQ(
            lvtest::MaxDifference(first, FloatImage(first.width, first.height, 0.0f), 0, 2) == 0.0f,
            fused == 1);
      }
      cell->ReleaseWorkBuffers();
    }
    EXPECT_EQ(lvtest::MaxDifference(blurred[0], blurred[1], 3, 3), 0.0f);
    // Alpha is excluded because the weight output carries the blurred luma there in the packed
    // case, so it may differ between the two runs although the weights are the same.
    EXPECT_EQ(lvtest::MaxDifference(weights[0], weights[1], 0, 2), 0.0f);
    // The weights carry detail, so the comparison holds something.
    EXPECT_GT(lvtest::MaxDifference(weights[0], FloatImage(weights[0].width, weights[0].height,
                                                           0.0f), 1, 1),
              0.1f);
  }
}

// Without framebuffer fetch the three blur passes before the last draw four pixels a texel;
// the blurred luma and the weights are those of the passes one pixel a texel to the bit, at
// the ends of every row and column too, at the fixture's size (processed at half) and at a
// processing width that is not a multiple of four.
TEST_F(MoisturizingCellTest, PackedLumaBlurKeepsTheBlurredLumaAndTheWeightsAtEveryBorder) {
  struct Case {
    int width, height;
    float factor;
    float interval;
  };
  // 160 x 112 at factor 0.5 is processed at 80 x 56, whose width fills whole packed texels. 53 x
  // 37 leaves a partly filled texel at the end of each row. Interval 3 reaches 4 * 3 = 12 pixels,
  // far past the border band.
  const std::vector<Case> cases = {{160, 112, 0.5f, 1.5f}, {160, 112, 0.5f, 3.0f},
                                   {53, 37, 1.0f, 1.5f},   {53, 37, 1.0f, 3.0f}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " interval " << c.interval);
    const FloatImage frame = EdgeFrame(c.width, c.height, 21);
    lv_json json = Json("Simple", 1.0f, c.factor);
    json["SampleInterval"] = c.interval;
    auto* cell = Make<EffectRetouchMoisturizingSimpleCell>(json);
    ASSERT_TRUE(cell != nullptr && cell->Initialize());
    ASSERT_NE(cell->m_pLumaBlurFilter, nullptr);
    FloatImage blurred[2];
    FloatImage weights[2];
    // Counts down because the packed run needs m_pLumaBlurFilter, and removing that filter to
    // force single pixels cannot be undone on this cell.
    for (int packed = 1; packed >= 0; --packed) {
      if (packed == 0) cell->m_pLumaBlurFilter.reset();
      lvtest::TestFrame pair(m_context.get(), frame, frame);
      ASSERT_TRUE(cell->BuildWeights(pair.Pair()));
      EXPECT_EQ(cell->m_bPackedLumaBlur, packed == 1);
      blurred[packed] = BlurredLuma(*cell);
      weights[packed] = lvtest::ReadRgba8(*cell->m_pWeightOutputFbo);
      cell->ReleaseWorkBuffers();
    }
    // Guards the purpose of the table: the half-size cases must give a width divisible by four and
    // the full-size ones must not. Changed sizes or rounding would fail here instead of quietly
    // dropping a case.
    ASSERT_EQ(blurred[0].width % 4 == 0, c.factor < 1.0f);
    EXPECT_EQ(lvtest::MaxDifference(blurred[0], blurred[1], 3, 3), 0.0f);
    EXPECT_EQ(lvtest::MaxDifference(weights[0], weights[1], 0, 2), 0.0f);
    EXPECT_GT(lvtest::MaxDifference(weights[0], FloatImage(weights[0].width, weights[0].height,
                                                           0.0f), 1, 1),
              0.1f);
  }
}

TEST_F(MoisturizingCellTest, WorkingBufferRolesFollowFetch) {
  const FloatImage frame = SkinFrame(7);
  // Fetch has to come last: UseAdrenoContext replaces the fixture's context and nothing switches
  // it back.
  const std::vector<bool> fetches = {false, true};
  ASSERT_FALSE(fetches.empty());
  for (bool fetch : fetches) {
    SCOPED_TRACE(fetch);
    if (fetch) UseAdrenoContext();
    auto* cell = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", 1.0f));
    ASSERT_TRUE(cell != nullptr && cell->Initialize());
    ASSERT_EQ(cell->UseFetch(), fetch);
    lvtest::TestFrame pair(m_context.get(), frame, frame);
    ASSERT_TRUE(cell->BuildWeights(pair.Pair()));
    ASSERT_EQ(cell->m_vecProcessFbos.size(), 3u);
    EXPECT_EQ(cell->m_pBuffer0, cell->m_vecProcessFbos[0]);
    EXPECT_EQ(cell->m_pBuffer1, cell->m_vecProcessFbos[1]);
    EXPECT_EQ(cell->m_pBuffer2, cell->m_vecProcessFbos[2]);
    // With fetch one buffer can be read and written in the same draw, so source copy and weights
    // share buffer 0. Without it a pass must not sample the texture it draws into, so the copy
    // stays in buffer 1 and the weights go to buffer 2.
    EXPECT_EQ(cell->m_pSourceCopyFbo, fetch ? cell->m_pBuffer0 : cell->m_pBuffer1);
    EXPECT_EQ(cell->m_pWeightOutputFbo, fetch ? cell->m_pBuffer0 : cell->m_pBuffer2);
    cell->ReleaseWorkBuffers();
    EXPECT_TRUE(cell->m_vecProcessFbos.empty());
    EXPECT_EQ(cell->m_pSourceCopyFbo, nullptr);
  }
}

TEST_F(MoisturizingCellTest, SkinMaskCellNeitherDrawsNorSwapsWithoutAFront) {
  const FloatImage frame = SkinFrame(8);
  auto* cell = Make<EffectRetouchMoisturizingSkinMaskCell>(Json("SkinMask", 1.0f));
  ASSERT_TRUE(cell != nullptr && cell->Initialize());
  ASSERT_FALSE(cell->UseFetch());
  const std::vector<uint8_t> full(kSize * kSize, 255);
  // A full mask is supplied so that the unbound front is the one reason left for not drawing. Type
  // 0 is the right one here, as the JSON does not switch EnableFillFacial on.
  ASSERT_TRUE(m_context->GetSegmentMaskService()->SetTextureData(0, full.data(), kSize, kSize));
  lvtest::TestFrame pair(m_context.get(), frame, lvtest::RandomByteImage(kSize, kSize, 98));
  // The back is recorded before the render, so a draw that is never swapped to the front is
  // noticed as well.
  const FloatImage back = pair.ReadBack();
  pair.Pair().m_bFrontBound = false;
  cell->Render(&pair.Pair());
  EXPECT_FALSE(pair.Swapped());
  EXPECT_EQ(lvtest::MaxDifference(pair.ReadFront(), frame), 0.0f);
  EXPECT_EQ(lvtest::MaxDifference(pair.ReadBack(), back), 0.0f);
  EXPECT_TRUE(cell->m_vecProcessFbos.empty());
  // With the front valid again the same cell draws.
  bool swapped = false;
  EXPECT_GT(lvtest::MaxDifference(Render(*cell, frame, &swapped), frame), 2.0f / 255.0f);
  EXPECT_TRUE(swapped);
  m_context->GetSegmentMaskService()->ResetFrameData();
}

TEST_F(MoisturizingCellTest, FailingProcessFilterIsLoggedAndRetried) {
  struct Case {
    const char* type;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"Simple",
       "EffectRetouchMoisturizingSimpleCell::InitializeFilters:: failed to init "
       "m_pProcessFilter."},
      {"SkinMask",
       "EffectRetouchMoisturizingSkinMaskCell::InitializeFilters:: failed to init "
       "m_pProcessFilter."}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The cell has to go before the context it points to. A new context for each case ensures that
    // programs built in the previous round are not found again.
    m_cell.reset();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    // The shared filters' programs are registered already; the process program would need
    // its shader files.
    ServiceEngine::GLLumaToAlphaFilter luma;
    ServiceEngine::GLFixGaussKernel1DFilter blur;
    EffectEngine::GLMoisturizingWeightDataFilter weight;
    // Building these three filters once puts their programs into the context, so the cell's shared
    // filters still initialise when shader files are unavailable. The casts give the list one
    // element type.
    for (ServiceEngine::GLBaseFilter* filter :
         {static_cast<ServiceEngine::GLBaseFilter*>(&luma),
          static_cast<ServiceEngine::GLBaseFilter*>(&blur),
          static_cast<ServiceEngine::GLBaseFilter*>(&weight)}) {
      filter->m_pServiceContextRef = m_context.get();
      ASSERT_TRUE(filter->Initialize());
    }
    EffectEngine::EffectBaseCell* cell =
        std::string(c.type) == "Simple"
            ? static_cast<EffectEngine::EffectBaseCell*>(
                  Make<EffectRetouchMoisturizingSimpleCell>(Json(c.type, 1.0f)))
            : Make<EffectRetouchMoisturizingSkinMaskCell>(Json(c.type, 1.0f));
    ASSERT_NE(cell, nullptr);
    auto* moisturizing = dynamic_cast<EffectRetouchMoisturizingBaseCell*>(cell);
    ASSERT_NE(moisturizing, nullptr);
    // Set after the shared programs exist and before Initialize, so the first program that still
    // has to be built, the process filter's, is the one that fails.
    m_context->GetGlobalStateService()->m_bShaderName = true;
    {
      lvtest::LogCapture log;
      EXPECT_FALSE(cell->Initialize());
      // The weight filter exists, and the base class message checked for below is absent, so the
      // failure came from the process filter and not from the shared stage.
      EXPECT_NE(moisturizing->m_pWeightFilter, nullptr);
      bool found = false;
      for (const auto& e : log.Entries()) {
        if (e.text == c.message) {
          found = true;
          EXPECT_EQ(e.tag, "EffectEngine");
        }
        EXPECT_NE(e.text, "EffectRetouchMoisturizingBaseCell::InitializeFilters::return false.");
      }
      EXPECT_TRUE(found);
    }
    m_context->GetGlobalStateService()->m_bShaderName = false;
    EXPECT_TRUE(cell->Initialize());
    EXPECT_TRUE(cell->m_bIsInit);
  }
}

TEST_F(MoisturizingCellTest, ControlsRangesAndTheirEffect) {
  m_context->GetGlobalStateService()->m_bParamControl = true;
  const FloatImage frame = SkinFrame(9);
  auto* cell = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", 1.0f));
  ASSERT_TRUE(cell != nullptr && cell->Initialize());
  std::vector<std::string> keys;
  for (const auto& control : cell->m_vecParamControls) keys.push_back(control->GetKeyName());
  ASSERT_GE(keys.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 6),
            (std::vector<std::string>{"", "SampleInterval", "EnableFixedScaleSize", "ScaleFactor",
                                      "SizeList", "ForceDisableFBOFetch"}));
  EXPECT_NE(dynamic_cast<EffectEngine::ParamPathControl*>(cell->m_vecParamControls[0].get()),
            nullptr);
  auto* interval = FindControl<EffectEngine::ParamSliderControl>(*cell, "SampleInterval");
  auto* factor = FindControl<EffectEngine::ParamSliderControl>(*cell, "ScaleFactor");
  ASSERT_TRUE(interval != nullptr && factor != nullptr);
  EXPECT_FLOAT_EQ(interval->GetLowerBound(), 0.1f);
  EXPECT_FLOAT_EQ(interval->GetUpperBound(), 15.0f);
  EXPECT_FLOAT_EQ(interval->GetValue(), 1.5f);
  EXPECT_FLOAT_EQ(factor->GetLowerBound(), 0.0f);
  EXPECT_FLOAT_EQ(factor->GetUpperBound(), 1.0f);

  // The interval control changes the first blur pair of the next frame.
  const FloatImage before = Render(*cell, frame, nullptr);
  interval->SetValue(4.0f);
  interval->SetChanged(true);
  interval->Dispatch();
  EXPECT_FLOAT_EQ(cell->m_fSampleInterval, 4.0f);
  const FloatImage after = Render(*cell, frame, nullptr);
  // The reference is computed with interval 4, so the output must match the new setting and not
  // merely differ from the old one.
  const FloatImage expected = ProcessChainReference(frame, WeightChainReference(frame, 4.0f).weight,
                                                    1.0f, lvtest::LiftCurve());
  EXPECT_LE(lvtest::MaxDifference(after, expected), 3.0f / 255.0f + 1e-6f);
  EXPECT_GT(lvtest::MaxDifference(after, before), 0.0f);

  // The factor control clears the cached frame size: the next frame is processed smaller.
  ASSERT_EQ(cell->m_stScaleOpt.m_nProcessWidth, kSize);
  factor->SetValue(0.5f);
  factor->SetChanged(true);
  factor->Dispatch();
  Render(*cell, frame, nullptr);
  EXPECT_EQ(cell->m_stScaleOpt.m_nProcessWidth, kSize / 2);
  EXPECT_EQ(cell->m_stScaleOpt.m_nProcessHeight, kSize / 2);
}

TEST_F(MoisturizingCellTest, ReadKeepsTheCachedFrameSizeAndDoesNotClamp) {
  const FloatImage frame = SkinFrame(10);
  auto* cell = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", 1.0f));
  ASSERT_TRUE(cell != nullptr && cell->Initialize());
  Render(*cell, frame, nullptr);
  ASSERT_EQ(cell->m_stScaleOpt.m_nProcessWidth, kSize);
  lv_json json = Json("Simple", 1.0f, 0.5f);
  json["SampleInterval"] = 40.0;
  cell->Read(json, m_dir.Path() + "/");
  EXPECT_FLOAT_EQ(cell->m_stScaleOpt.m_fScaleFactor, 0.5f);
  EXPECT_FLOAT_EQ(cell->m_fSampleInterval, 40.0f);
  // Unlike the factor control, Read leaves the cached frame size alone. The factor is already 0.5,
  // but the frame is still 64 x 64, so no new size is computed and processing stays at 64.
  Render(*cell, frame, nullptr);
  EXPECT_EQ(cell->m_stScaleOpt.m_nProcessWidth, kSize);
  EXPECT_EQ(cell->m_stScaleOpt.m_nProcessHeight, kSize);

  // Values outside the slider's range of 0.1 to 15. The range limits the control, not Read, which
  // stores the interval as given, even when zero or negative.
  const std::vector<float> unclamped = {-2.0f, 0.0f, 40.0f};
  ASSERT_FALSE(unclamped.empty());
  for (float value : unclamped) {
    EffectRetouchMoisturizingSimpleCell fresh;
    fresh.SetServiceContext(m_context.get());
    lv_json other = Json("Simple", 1.0f, 3.0f);
    other["SampleInterval"] = value;
    fresh.Read(other, m_dir.Path() + "/");
    EXPECT_FLOAT_EQ(fresh.m_fSampleInterval, value);
    // A processing factor above 1 is held to the frame's own size.
    EXPECT_FLOAT_EQ(fresh.m_stScaleOpt.m_fScaleFactor, 1.0f);
  }
}

TEST_F(MoisturizingCellTest, WrongJsonTypeRaisesTheTypeError) {
  struct Case {
    const char* type;
    const char* key;
    lv_json value;
  };
  // One wrong type for each kind of value: a string or array where a number belongs, a number for
  // a string, and strings for a flag or factor, including keys nested in ScaleOpt.
  const std::vector<Case> cases = {{"Simple", "SampleInterval", "wide"},
                                   {"Simple", "BeautyMap", 5},
                                   {"Simple", "ScaleOpt", {{"EnableFixedSize", "no"}}},
                                   {"Simple", "ScaleOpt", {{"Factor", "half"}}},
                                   {"SkinMask", "EnableFillFacial", "yes"},
                                   {"SkinMask", "SampleInterval", lv_json::array({1.5})}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.key);
    lv_json json = Json(c.type, 1.0f);
    json[c.key] = c.value;
    // Built directly and not through Make, because Make calls Read itself and the exception would
    // leave it before EXPECT_THROW could see it.
    std::unique_ptr<EffectRetouchMoisturizingBaseCell> cell;
    if (std::string(c.type) == "Simple") {
      cell = std::make_unique<EffectRetouchMoisturizingSimpleCell>();
    } else {
      cell = std::make_unique<EffectRetouchMoisturizingSkinMaskCell>();
    }
    cell->SetServiceContext(m_context.get());
    EXPECT_THROW(cell->Read(json, m_dir.Path() + "/"), lv_json::type_error);
  }
}

TEST_F(MoisturizingCellTest, SimpleWriteGivesItsKeysTheMapAndTheDump) {
  struct Case {
    const char* name;
    lv_json scaleOpt;
  };
  // Write gives just the setting in use: the factor when fixed size is off, the size pair when it
  // is on. Each object is therefore expected back unchanged.
  const std::vector<Case> cases = {
      {"factor", {{"EnableFixedSize", false}, {"Factor", 1.0}}},
      {"fixed", {{"EnableFixedSize", true}, {"FixedSize", {480, 720}}}}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lv_json json = Json("Simple", 0.7f);
    json["SampleInterval"] = 2.5;
    json["ScaleOpt"] = c.scaleOpt;
    auto* cell = Make<EffectRetouchMoisturizingSimpleCell>(json);
    ASSERT_TRUE(cell != nullptr && cell->Initialize());
    lvtest::TempDir out;
    lv_json written;
    cell->Write(written, out.Path() + "/");
    std::vector<std::string> keys;
    for (const auto& item : written.items()) keys.push_back(item.key());
    ASSERT_GE(keys.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 5),
              (std::vector<std::string>{"EffectName", "Type", "BeautyMap", "SampleInterval",
                                        "ScaleOpt"}));
    EXPECT_FALSE(written.contains("EnableFillFacial"));
    EXPECT_EQ(written["EffectName"], "RetouchMoisturizing");
    EXPECT_EQ(written["Type"], "Simple");
    EXPECT_EQ(written["BeautyMap"], "beauty.png");
    EXPECT_FLOAT_EQ(written["SampleInterval"].get<float>(), 2.5f);
    EXPECT_EQ(written["ScaleOpt"], c.scaleOpt);
    EXPECT_TRUE(written.contains("DegreeParam"));
    ServiceEngine::Image saved(out.Path() + "/beauty.png", false);
    ASSERT_TRUE(saved.IsValid());
    EXPECT_EQ(saved.m_nWidth, 256);
    const std::vector<uint8_t> curve = lvtest::LiftCurve();
    for (int x = 0; x < 256; ++x) EXPECT_EQ(saved.m_pPlane[0][4 * x], curve[x]) << x;

    // The plain Write gives the same keys.
    lv_json plain;
    // No directory is passed to this overload, yet the JSON must be the same, with BeautyMap still
    // a bare file name.
    cell->Write(plain);
    EXPECT_EQ(plain, written);

    // Started after both writes, so entry 0 is the first line of Dump and can be checked by
    // position.
    lvtest::LogCapture log(LVCore::kLogVerbose);
    cell->Dump();
    ASSERT_GE(log.Entries().size(), 2u);
    EXPECT_EQ(log.Entries()[0].text, "Effect:RetouchMoisturizing(Simple) isInit: 1.");
    EXPECT_TRUE(log.Contains("RetouchMoisturizing(Simple): ParamFlag:"));
  }
  auto* disabled = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", 1.0f));
  ASSERT_NE(disabled, nullptr);
  // A disabled cell adds no keys at all. The cell is not initialised here, and the check accepts
  // either an untouched null value or an empty object.
  disabled->m_bEnable = false;
  lv_json nothing;
  disabled->Write(nothing, m_dir.Path() + "/");
  EXPECT_TRUE(nothing.is_null() || nothing.empty());
}

}  // namespace
