// The sharpness filter against a CPU reference on float targets, its program keys and
// refusals; the sharpness cell on RGBA8 frames: its keys, sizes, controls, its output against
// a CPU reference of the whole chain, and the frames it must leave alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Json.h"
#include "effect/engine/ParamControl.h"
#include "effect/smoothing/EffectSharpnessCell.h"
#include "effect/smoothing/GLSharpnessProcessFilter.h"
#include "service/core/GlobalStateService.h"
#include "service/filter/GLSimpleGaussFilter.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLResourceService.h"
#include "support/LogCapture.h"
#include "tests/effect/retouch/CellTestSupport.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using EffectEngine::EffectSharpnessCell;
using EffectEngine::GLSharpnessProcessFilter;
using LVCore::lv_json;
using lvtest::FloatImage;

constexpr float kFloatTolerance = 1e-3f;
// One step of an 8-bit channel, the unit in which the tests on byte targets state their tolerance.
constexpr float kLevel = 1.0f / 255.0f;

float Clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// Gives the value an 8-bit target would hold. For example 0.5 becomes 127.5, rounds to 128 and
// returns as 128 / 255, about 0.502.
float Quantize8(float v) { return std::round(Clamp01(v) * 255.0f) / 255.0f; }

// Alpha is rounded along with the colours, since the loop runs over the raw pixel values.
FloatImage Quantized(const FloatImage& image) {
  FloatImage out = image;
  for (float& p : out.pixels) p = Quantize8(p);
  return out;
}

// The process step: detail = base - blur, shrunk by the threshold, times the factor, added to
// the frame and mixed in by the strength; both reduced images read at the frame's coordinate.
FloatImage ProcessReference(const FloatImage& frame, const FloatImage& base, const FloatImage& blur,
                            float strength, float threshold, float factor) {
  // With frame 0.5, detail 0.1, threshold 0.02, factor 2 and strength 0.5, the detail shrinks to
  // 0.08, the sharpened value is 0.66 and the result is 0.58.
  FloatImage out(frame.width, frame.height);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      // The half puts the coordinate at the pixel's centre. If the reduced images have the frame's
      // size, this lands on their texel centres and no blending takes place.
      const float u = (x + 0.5f) / frame.width;
      const float v = (y + 0.5f) / frame.height;
      for (int c = 0; c < 3; ++c) {
        const float d0 =
            lvtest::SampleBilinear(base, u, v, c) - lvtest::SampleBilinear(blur, u, v, c);
        // Detail within the threshold on either side stays 0. Beyond it the threshold is
        // subtracted, so the result grows from 0 without a jump: with a threshold of 0.05, a
        // detail of 0.06 counts as 0.01.
        float d = 0.0f;
        if (d0 > threshold) d = d0 - threshold;
        if (d0 < -threshold) d = d0 + threshold;
        const float f = frame.At(x, y, c);
        // The clamp comes before the mix and the mix itself is not clamped. With strength 1.3, a
        // frame value of 0.8 and a sharpened value of 1, the result is 1.06, which a float target
        // can hold.
        const float sharpened = Clamp01(f + factor * d);
        out.At(x, y, c) = f + (sharpened - f) * strength;
      }
      out.At(x, y, 3) = 1.0f;
    }
  return out;
}

// The 3 x 3 binomial blur with neighbours `radius` texels away, as linear sampling reads them.
FloatImage BlurReference(const FloatImage& in, float radius) {
  FloatImage out(in.width, in.height);
  // Turns texels into texture coordinates. With radius 1 the samples fall on neighbouring texel
  // centres, and with a fractional radius they blend two texels per axis.
  const float du = radius / in.width;
  const float dv = radius / in.height;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      const float u = (x + 0.5f) / in.width;
      const float v = (y + 0.5f) / in.height;
      for (int c = 0; c < 3; ++c) {
        auto s = [&](float a, float b) { return lvtest::SampleBilinear(in, u + a, v + b, c); };
        // The weights add up to 1 (0.25 + 4 * 0.125 + 4 * 0.0625), so a flat area keeps its
        // colour.
        out.At(x, y, c) = 0.25f * s(0, 0) + 0.125f * (s(-du, 0) + s(du, 0) + s(0, -dv) + s(0, dv)) +
                          0.0625f * (s(du, dv) + s(-du, -dv) + s(-du, dv) + s(du, -dv));
      }
      out.At(x, y, 3) = 1.0f;
    }
  return out;
}

FloatImage Opaque(FloatImage image) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) image.At(x, y, 3) = 1.0f;
  return image;
}

class GLSharpnessProcessFilterTest : public lvtest::FilterTest {
 protected:
  // Asking for a key with empty sources gives the program already registered under it, so the
  // tests can tell which variant a filter chose.
  ServiceEngine::GLProgram* Registered(const std::string& key) {
    return m_context->GetGLProgramService()->RegisterProgramFromShaderData(key, "", "", "");
  }
  // The context goes in before Initialize, which refuses to run without it. The tests provide the
  // framebuffer themselves, hence m_bExternalFBO.
  void Prepare(GLSharpnessProcessFilter& filter, int width, int height) {
    filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(filter.Initialize());
    filter.SetCanvasSize(width, height);
    filter.m_bExternalFBO = true;
  }
};

TEST_F(GLSharpnessProcessFilterTest, MatchesTheReferenceAndLeavesTheColourWhenItAddsNothing) {
  const FloatImage frame = lvtest::RandomImage(16, 12, 1);
  const FloatImage base = lvtest::RandomImage(8, 6, 2);
  const FloatImage blur = lvtest::RandomImage(8, 6, 3);
  auto frameTexture = lvtest::MakeTexture(frame);
  auto baseTexture = lvtest::MakeTexture(base);
  auto blurTexture = lvtest::MakeTexture(blur);
  struct Case {
    float strength, threshold, factor;
    bool unchanged;
  };
  // The last three cases each switch the effect off in their own way. For colours from 0 to 1 no
  // detail exceeds a threshold of 1, a factor of 0 cancels the detail, and a strength of 0 keeps
  // the frame.
  const Case cases[] = {
      {1.0f, 0.0f, 2.0f, false}, {0.6f, 0.1f, 1.5f, false}, {1.3f, 0.05f, 3.0f, false},
      {1.0f, 1.0f, 2.0f, true},  {1.0f, 0.2f, 0.0f, true},  {0.0f, 0.0f, 2.0f, true},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  GLSharpnessProcessFilter filter;
  Prepare(filter, frame.width, frame.height);
  // The reference reads the frame from slot 0, so the texture path has to be the one in use.
  ASSERT_FALSE(filter.m_bUseFBOFetch);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.strength << " " << c.threshold << " " << c.factor);
    filter.BindSource(frameTexture.get(), 0);
    filter.BindSource(baseTexture.get(), 1);
    filter.BindSource(blurTexture.get(), 2);
    filter.m_fStrength = c.strength;
    filter.m_fThreshold = c.threshold;
    filter.m_fFactor = c.factor;
    lvtest::FloatTarget target(frame.width, frame.height);
    lvtest::LogCapture log;
    filter.FilterWholeCanvasToFBO();
    EXPECT_TRUE(log.Entries().empty());
    const FloatImage out = target.Read();
    const FloatImage expected =
        ProcessReference(frame, base, blur, c.strength, c.threshold, c.factor);
    EXPECT_LT(lvtest::MaxDifference(out, expected), kFloatTolerance);
    if (c.unchanged) {
      EXPECT_LT(lvtest::MaxDifference(out, Opaque(frame)), kFloatTolerance);
    } else {
      // Guards the comparison above: if the other cases changed nothing either, a filter that
      // merely copied the frame could pass.
      EXPECT_GT(lvtest::MaxDifference(out, Opaque(frame)), 0.05f);
    }
  }
}

TEST_F(GLSharpnessProcessFilterTest, ProgramKeysFollowTheFetchChoice) {
  GLSharpnessProcessFilter plain;
  Prepare(plain, 4, 4);
  EXPECT_EQ(Registered("OGL_SHARPNESS_PROCESS"), plain.m_pRefProgram);
  EXPECT_EQ(plain.m_fFactor, 2.0f);
  {
    // The old context goes first, and the new one is built while the substitute GPU name is in
    // force. The scope ends before the filter is prepared, so the fetch choice has to be settled
    // when the context is built.
    m_context.reset();
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  GLSharpnessProcessFilter fetching;
  Prepare(fetching, 4, 4);
  EXPECT_TRUE(fetching.m_bUseFBOFetch);
  EXPECT_EQ(Registered("OGL_SHARPNESS_PROCESS_Define_FRAMEBUFFER_FETCH_ADRENO"),
            fetching.m_pRefProgram);
}

TEST_F(GLSharpnessProcessFilterTest, FetchSharpensInPlaceLikeTheTexturePath) {
  const FloatImage frame = lvtest::RandomByteImage(16, 16, 4);
  // Reduced images of the frame's size: read at texel centres, so 8-bit filtering does not
  // enter the amplified detail.
  const FloatImage base = lvtest::RandomByteImage(16, 16, 5);
  const FloatImage blur = lvtest::RandomByteImage(16, 16, 6);
  auto baseTexture = lvtest::MakeByteTexture(base);
  auto blurTexture = lvtest::MakeByteTexture(blur);
  m_context.reset();
  {
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  // Slot 0 stays empty on purpose: with framebuffer fetch the shader reads the frame from the
  // target it is drawing into.
  GLSharpnessProcessFilter filter;
  Prepare(filter, 16, 16);
  ASSERT_TRUE(filter.m_bUseFBOFetch);
  filter.BindSource(baseTexture.get(), 1);
  filter.BindSource(blurTexture.get(), 2);
  filter.m_fStrength = 0.8f;
  filter.m_fThreshold = 0.02f;
  ServiceEngine::GLFrameBufferObject target(16, 16, GL_RGBA);
  const std::vector<uint8_t> bytes = lvtest::ToBytes(frame);
  // The frame is loaded into the target's own texture before the draw, because it serves as both
  // input and output.
  ASSERT_TRUE(target.GetTexture()->ReloadTexture(16, 16, bytes.data(), GL_RGBA));
  ASSERT_TRUE(target.Bind());
  filter.FilterWholeCanvasToFBO();
  // The factor is read from the filter because the test never sets it. The reference is rounded to
  // bytes, as the target stores bytes.
  const FloatImage expected =
      Quantized(ProcessReference(frame, base, blur, 0.8f, 0.02f, filter.m_fFactor));
  // One level is allowed for rounding that goes the other way, and the small extra covers float
  // error in the comparison itself.
  EXPECT_LE(lvtest::MaxDifference(lvtest::ReadRgba8(target), expected), kLevel + 1e-6f);
  // Unbinds the target before it is destroyed at the end of the test.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(GLSharpnessProcessFilterTest, RefusesMissingInputsAndAMissingContext) {
  GLSharpnessProcessFilter orphan;
  {
    lvtest::LogCapture log;
    EXPECT_FALSE(orphan.Initialize());
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].tag, "EffectEngine");
    EXPECT_EQ(log.Entries()[0].text,
              "GLSharpnessProcessFilter::Initialize:: m_pServiceContextRef is nullptr!");
  }
  auto texture = lvtest::MakeTexture(lvtest::RandomImage(4, 4, 7));
  GLSharpnessProcessFilter filter;
  Prepare(filter, 4, 4);
  struct Case {
    bool src, base, blur;
    const char* message;
  };
  // One input is missing in each case. The source counts as required here because this context
  // does not use framebuffer fetch.
  const Case cases[] = {
      {true, false, true,
       "GLSharpnessProcessFilter::CheckTexture::return false. Base/Blur Texture is nullptr!"},
      {true, true, false,
       "GLSharpnessProcessFilter::CheckTexture::return false. Base/Blur Texture is nullptr!"},
      {false, true, true,
       "GLSharpnessProcessFilter::CheckTexture::return false. Src Texture is nullptr without Fbo "
       "fetch!"},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // All three slots are set in each case, null included, so a texture bound for the case before
    // cannot fill the gap.
    filter.BindSource(c.src ? texture.get() : nullptr, 0);
    filter.BindSource(c.base ? texture.get() : nullptr, 1);
    filter.BindSource(c.blur ? texture.get() : nullptr, 2);
    lvtest::FloatTarget target(4, 4, 0.25f);
    lvtest::LogCapture log;
    filter.FilterWholeCanvasToFBO();
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].tag, "EffectEngine");
    EXPECT_EQ(log.Entries()[0].text, c.message);
    // The target was filled with 0.25, so an exact match shows that the refused draw wrote
    // nothing.
    EXPECT_EQ(lvtest::MaxDifference(target.Read(), FloatImage(4, 4, 0.25f)), 0.0f);
  }
}

// Threshold is in 8-bit levels and Count in hundredths: 3 is read as about 0.0118 and 180 as a
// factor of 1.8. The degree is the strength the cell draws with.
lv_json SharpnessEntry(double degree = 1.0) {
  lv_json entry = lv_json::parse(
      R"({"EffectName": "Sharpness", "Radius": 1.0, "Threshold": 3, "Count": 180,
          "ScaleFactor": 1.0})");
  entry["DegreeParam"] = {{"ParamFlag", 4}, {"Default", degree}};
  return entry;
}

using lvtest::JsonKeys;

// Smooth shapes with noise, opaque: detail of every size for the threshold to sort.
FloatImage TestPicture(int w, int h, uint32_t seed) {
  FloatImage image = lvtest::RandomByteImage(w, h, seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Squares of 8 pixels alternate between 0.7 and 0.3, and the noise adds at most 0.1 either
      // way. Values stay within about 0.2 to 0.8, which leaves room for sharpening before the
      // clamp sets in.
      const float base = ((x / 8 + y / 8) % 2 == 0) ? 0.7f : 0.3f;
      for (int c = 0; c < 3; ++c) {
        image.At(x, y, c) = Quantize8(base + (image.At(x, y, c) - 0.5f) * 0.2f);
      }
      image.At(x, y, 3) = 1.0f;
    }
  return image;
}

class EffectSharpnessCellTest : public lvtest::FilterTest {
 protected:
  // Leaves the default framebuffer bound before the base fixture tears down, so that no frame
  // target is still in use then.
  void TearDown() override {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    lvtest::FilterTest::TearDown();
  }
  // Gives a cell that has read its entry but is not initialised; each test calls Initialize where
  // it needs the filters.
  std::unique_ptr<EffectSharpnessCell> MakeCell(const lv_json& entry) {
    return lvtest::MakeReadCell<EffectSharpnessCell>("Sharpness", m_context.get(), entry);
  }
  // Called after rendering, to show that the canvas buffers borrowed for the reduced images were
  // given back, also on frames the cell skips.
  bool AllBuffersReturned() { return lvtest::AllCanvasBuffersReturned(*m_context); }
  // Gives null both when no control has the key and when the control found is of another type. The
  // pointer still belongs to the cell.
  template <class Control>
  Control* FindControl(EffectSharpnessCell& cell, const std::string& key) {
    for (const auto& control : cell.m_vecParamControls) {
      if (control->GetKeyName() == key) return dynamic_cast<Control*>(control.get());
    }
    return nullptr;
  }
};

TEST_F(EffectSharpnessCellTest, ReadsAndWritesItsKeys) {
  lv_json entry = SharpnessEntry();
  entry["Threshold"] = 10;
  entry["Count"] = 150;
  auto cell = MakeCell(entry);
  // The constant is 1 / 255, so level 10 is kept as about 0.0392.
  EXPECT_FLOAT_EQ(cell->m_fThreshold, 10 * 0.003921569f);
  EXPECT_FLOAT_EQ(cell->m_fAmount, 1.5f);
  EXPECT_FLOAT_EQ(cell->m_fRadius, 1.0f);
  EXPECT_FLOAT_EQ(cell->m_stScaleOpt.m_fScaleFactor, 1.0f);
  EXPECT_TRUE(cell->m_vecRequireDataIndex.empty());
  lv_json out;
  cell->Write(out);
  // Comparing vectors fixes the order of the keys as well as their names.
  EXPECT_EQ(JsonKeys(out),
            (std::vector<std::string>{"EffectName", "Radius", "Threshold", "Count", "ScaleFactor",
                                      "ForceDisableFBOFetch", "DegreeParam"}));
  // The level and the percentage are kept as floats but have to be written as the integers they
  // were read from.
  EXPECT_EQ(out["Threshold"].get<int>(), 10);
  EXPECT_EQ(out["Count"].get<int>(), 150);
  EXPECT_TRUE(out["Threshold"].is_number_integer());
  // A disabled cell writes nothing at all, not even its name.
  cell->m_bEnable = false;
  lv_json none;
  cell->Write(none);
  EXPECT_TRUE(none.empty());
}

TEST_F(EffectSharpnessCellTest, LevelsAreHeldToTheirRangesOnReadSoWriteGivesThemBack) {
  struct Case {
    lv_json threshold;
    lv_json count;
    int writtenThreshold;
    int writtenCount;
    bool logged;
  };
  // Threshold is held to 0 to 255 and Count to 0 to 1000, and only a value that had to be moved is
  // logged. The lowest int is spelt as a subtraction because 2147483648 does not fit an int
  // literal.
  const Case cases[] = {
      {3, 180, 3, 180, false},
      {255, 1000, 255, 1000, false},
      {0, 0, 0, 0, false},
      {2147483647, 2147483647, 255, 1000, true},
      {-2147483647 - 1, -2147483647 - 1, 0, 0, true},
      {256, 1001, 255, 1000, true},
      {-1, -5, 0, 0, true},
      {200.0, 150.0, 200, 150, false},  // integral floating values are integers
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold.dump() + " / " + c.count.dump());
    lv_json entry = SharpnessEntry();
    entry["Threshold"] = c.threshold;
    entry["Count"] = c.count;
    // The capture has to be in place before the cell is made, since the range message is logged
    // while the entry is read.
    lvtest::LogCapture log;
    auto cell = MakeCell(entry);
    EXPECT_EQ(log.Contains("is outside 0 to"), c.logged);
    lv_json out;
    cell->Write(out);
    EXPECT_EQ(out["Threshold"], c.writtenThreshold);
    EXPECT_EQ(out["Count"], c.writtenCount);
    // A second read and write gives the same file.
    auto again = MakeCell(out);
    lv_json second;
    again->Write(second);
    EXPECT_EQ(second, out);
  }

  // Numbers no integer key can hold are refused as wrong kinds are.
  const std::vector<std::pair<const char*, lv_json>> refused = {
      {"Threshold", 1e10}, {"Count", -1e10}, {"Threshold", 2.5}, {"Count", "many"}};
  ASSERT_FALSE(refused.empty());
  for (const auto& [key, value] : refused) {
    SCOPED_TRACE(std::string(key) + " " + value.dump());
    lv_json entry = SharpnessEntry();
    entry[key] = value;
    // Range and kind are treated differently: 2147483647 fits an int and is clamped, while 1e10, a
    // fraction or a string makes the read throw.
    EXPECT_THROW(MakeCell(entry), lv_json::type_error);
  }
}

TEST_F(EffectSharpnessCellTest, InitialisesOnlyWithADegreeAndKeepsTheFilterValuesAcrossRead) {
  lv_json noDegree = SharpnessEntry();
  noDegree.erase("DegreeParam");
  auto bare = MakeCell(noDegree);
  // Without a degree the entry can still be read, but the cell does not become usable.
  EXPECT_FALSE(bare->Initialize());

  auto cell = MakeCell(SharpnessEntry());
  ASSERT_TRUE(cell->Initialize());
  // These are the centre, side and corner weights that BlurReference uses; one centre, four sides
  // and four corners add up to 1.
  EXPECT_FLOAT_EQ(cell->m_pBlurFilter->m_fCurWeight, 0.25f);
  EXPECT_FLOAT_EQ(cell->m_pBlurFilter->m_f4ConWeight, 0.125f);
  EXPECT_FLOAT_EQ(cell->m_pBlurFilter->m_f8ConWeight, 0.0625f);
  EXPECT_FLOAT_EQ(cell->m_pProcessFilter->m_fThreshold, 3 * 0.003921569f);
  EXPECT_FLOAT_EQ(cell->m_pProcessFilter->m_fFactor, 1.8f);
  lv_json later = SharpnessEntry();
  later["Threshold"] = 40;
  later["Count"] = 20;
  // A read after Initialize changes the cell's own values only. The amount becomes 0.2 while the
  // filter keeps 1.8, so a later read alone does not alter what is drawn.
  cell->Read(later, "/effects/");
  EXPECT_FLOAT_EQ(cell->m_fAmount, 0.2f);
  EXPECT_FLOAT_EQ(cell->m_pProcessFilter->m_fThreshold, 3 * 0.003921569f);
  EXPECT_FLOAT_EQ(cell->m_pProcessFilter->m_fFactor, 1.8f);
}

TEST_F(EffectSharpnessCellTest, ProcessingSizeIsEvenAndCappedAtTheFrame) {
  struct Case {
    float factor;
    int width, height, expectedWidth, expectedHeight;
  };
  // Sizes round up to an even number and are then capped at the frame. 1081 * 0.5 = 540.5 gives
  // 542 and 641 * 0.5 = 320.5 gives 322. At full scale 1079 would become 1080, so the cap brings
  // it back to 1079, odd as it is.
  const Case cases[] = {
      {0.5f, 1080, 1920, 540, 960},
      {1.0f, 1079, 1919, 1079, 1919},
      {0.5f, 1081, 641, 542, 322},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    auto cell = MakeCell(SharpnessEntry());
    // The factor is set directly on the cell; the size calculation works without Initialize, so no
    // filters are needed.
    cell->m_stScaleOpt.m_fScaleFactor = c.factor;
    ASSERT_TRUE(cell->UpdateProcessSize(c.width, c.height));
    EXPECT_EQ(cell->m_stScaleOpt.m_nProcessWidth, c.expectedWidth);
    EXPECT_EQ(cell->m_stScaleOpt.m_nProcessHeight, c.expectedHeight);
  }
}

TEST_F(EffectSharpnessCellTest, OutputMatchesTheChainAtFullScale) {
  constexpr int kSize = 64;
  const FloatImage input = TestPicture(kSize, kSize, 21);
  lv_json entry = SharpnessEntry(0.9);
  auto cell = MakeCell(entry);
  ASSERT_TRUE(cell->Initialize());
  ASSERT_FALSE(cell->m_pProcessFilter->m_bUseFBOFetch);
  lvtest::TestFrame frame(m_context.get(), input, lvtest::RandomByteImage(kSize, kSize, 22));
  cell->Render(&frame.Pair());
  EXPECT_TRUE(frame.Swapped());
  // The blur is rounded before it enters the process step, because the chain keeps it in an 8-bit
  // buffer. At scale 1 the reduced base equals the input, which is why the input is passed twice
  // below.
  const FloatImage blurred = Quantized(BlurReference(input, 1.0f));
  const FloatImage expected =
      Quantized(ProcessReference(input, input, blurred, 0.9f, 3 * 0.003921569f, 1.8f));
  // Requires a change well above the tolerance of the next check; otherwise an untouched frame
  // could pass as a match.
  ASSERT_GT(lvtest::MaxDifference(expected, input, 0, 2), 8 * kLevel);
  // Two levels are allowed because errors in the blurred bytes are amplified: one level times
  // factor 1.8 and strength 0.9 becomes 1.62 levels.
  EXPECT_LE(lvtest::MaxDifference(frame.ReadFront(), expected), 2 * kLevel + 1e-6f);
  EXPECT_TRUE(AllBuffersReturned());
}

TEST_F(EffectSharpnessCellTest, FramesItMustNotChange) {
  constexpr int kSize = 48;
  const FloatImage input = TestPicture(kSize, kSize, 31);
  const FloatImage back = lvtest::RandomByteImage(kSize, kSize, 32);
  struct Case {
    const char* name;
    int threshold;
    int count;
    float factor;
    bool invalidFront;
    bool draws;
  };
  // The first two cases draw without changing anything: level 255 is a threshold of 1, and count 0
  // is a factor of 0. The third is skipped, since 48 * 0.2 = 9.6 gives a side of 10, and the
  // fourth because the front is not bound.
  const Case cases[] = {
      {"threshold 255", 255, 180, 1.0f, false, true},
      {"count 0", 3, 0, 0.5f, false, true},
      {"processing side of 10 or less", 3, 180, 0.2f, false, false},
      {"front not valid", 3, 180, 1.0f, true, false},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lv_json entry = SharpnessEntry();
    entry["Threshold"] = c.threshold;
    entry["Count"] = c.count;
    entry["ScaleFactor"] = c.factor;
    auto cell = MakeCell(entry);
    ASSERT_TRUE(cell->Initialize());
    lvtest::TestFrame frame(m_context.get(), input, back);
    if (c.invalidFront) frame.Pair().m_bFrontBound = false;
    ServiceEngine::GLFrameBufferObject* backFbo = frame.Pair().m_pBackFBO;
    // After two renders a cell that swaps each time is back at its starting buffers, just like one
    // that never swaps, so the same checks serve both kinds of case.
    for (int i = 0; i < 2; ++i) cell->Render(&frame.Pair());
    EXPECT_EQ(frame.Swapped(), false) << "two swaps, or none";
    EXPECT_EQ(frame.Pair().m_pBackFBO, backFbo);
    EXPECT_EQ(lvtest::MaxDifference(frame.ReadFront(), input), 0.0f);
    if (c.draws) {
      // A third render makes the number of swaps odd, which tells a cell that draws an identical
      // frame from one that skips it.
      cell->Render(&frame.Pair());
      EXPECT_TRUE(frame.Swapped());
      // An exact match is possible because the picture is already opaque; the process step writes
      // alpha 1.
      EXPECT_EQ(lvtest::MaxDifference(frame.ReadFront(), input), 0.0f);
    } else {
      // The random back image would have been overwritten by any draw into it, even one without a
      // swap.
      EXPECT_EQ(lvtest::MaxDifference(frame.ReadBack(), back), 0.0f);
    }
    EXPECT_TRUE(AllBuffersReturned());
  }
}

TEST_F(EffectSharpnessCellTest, ControlsEditTheCellAndTheFilter) {
  // Has to be set before Initialize for the cell to have controls to look up, and is put back at
  // the end of the test.
  m_context->GetGlobalStateService()->m_bParamControl = true;
  auto cell = MakeCell(SharpnessEntry());
  ASSERT_TRUE(cell->Initialize());
  const std::vector<std::string> expectedKeys = {"SharpnessRadius", "SharpnessThreshold",
                                                 "SharpnessCount", "BlurThresholdPerc",
                                                 "ForceDisableFBOFetch"};
  ASSERT_EQ(cell->m_vecParamControls.size(), expectedKeys.size());
  for (std::size_t i = 0; i < expectedKeys.size(); ++i) {
    EXPECT_EQ(cell->m_vecParamControls[i]->GetKeyName(), expectedKeys[i]);
  }
  auto* threshold = FindControl<EffectEngine::ParamSliderControl>(*cell, "SharpnessThreshold");
  ASSERT_NE(threshold, nullptr);
  // The slider shows the stored threshold times 2.55, so level 3 appears as about 0.03 and the
  // upper bound of 2.55 stands for a threshold of 1.
  EXPECT_FLOAT_EQ(threshold->GetValue(), 3 * 0.003921569f * 2.55f);
  EXPECT_FLOAT_EQ(threshold->GetUpperBound(), 2.55f);
  threshold->SetValue(2.55f);
  // The control is marked as changed before Dispatch, which then passes the value on to the cell
  // and its filter.
  threshold->SetChanged(true);
  threshold->Dispatch();
  EXPECT_FLOAT_EQ(cell->m_fThreshold, 1.0f);
  EXPECT_FLOAT_EQ(cell->m_pProcessFilter->m_fThreshold, 1.0f);

  auto* count = FindControl<EffectEngine::ParamSliderControl>(*cell, "SharpnessCount");
  ASSERT_NE(count, nullptr);
  count->SetValue(4.5f);
  count->SetChanged(true);
  count->Dispatch();
  // The slider value is the factor itself, not the hundredths used by Count in the entry.
  EXPECT_FLOAT_EQ(cell->m_pProcessFilter->m_fFactor, 4.5f);

  lvtest::TestFrame frame(m_context.get(), TestPicture(40, 40, 3), TestPicture(40, 40, 4));
  cell->Render(&frame.Pair());
  EXPECT_EQ(cell->m_stScaleOpt.m_nProcessWidth, 40);
  auto* scale = FindControl<EffectEngine::ParamSliderControl>(*cell, "BlurThresholdPerc");
  ASSERT_NE(scale, nullptr);
  EXPECT_FLOAT_EQ(scale->GetLowerBound(), 0.01f);
  // The new scale is stored at once, but the processing size is worked out during Render. It
  // therefore stays 40 until the next frame, where 40 * 0.5 gives 20.
  scale->SetValue(0.5f);
  scale->SetChanged(true);
  scale->Dispatch();
  EXPECT_EQ(cell->m_stScaleOpt.m_nProcessWidth, 40) << "applied at the next frame";
  cell->Render(&frame.Pair());
  EXPECT_EQ(cell->m_stScaleOpt.m_nProcessWidth, 20);
  EXPECT_TRUE(AllBuffersReturned());
  m_context->GetGlobalStateService()->m_bParamControl = false;
}

}  // namespace
