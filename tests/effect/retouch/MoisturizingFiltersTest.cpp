// The moisturising weight and process filters against CPU references on RGBA16F targets.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/HardLightCurve.h"
#include "effect/retouch/GLMoisturizingLumaBlurFilter.h"
#include "effect/retouch/GLMoisturizingProcessNormalFilter.h"
#include "effect/retouch/GLMoisturizingProcessWithMaskFilter.h"
#include "effect/retouch/GLMoisturizingWeightDataFilter.h"
#include "effect/retouch/GLMoisturizingWeightGatherFilter.h"
#include "effect/retouch/SkinMapTable.h"
#include "service/filter/GLFixGaussKernel1DFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLProgramService.h"
#include "support/LogCapture.h"
#include "tests/effect/retouch/MoisturizingTestSupport.h"

namespace {

using EffectEngine::GLMoisturizingLumaBlurFilter;
using EffectEngine::GLMoisturizingProcessNormalFilter;
using EffectEngine::GLMoisturizingProcessWithMaskFilter;
using EffectEngine::GLMoisturizingWeightDataFilter;
using EffectEngine::GLMoisturizingWeightGatherFilter;
using lvtest::FloatImage;
using lvtest::HalfTarget;

// llvmpipe's linear filtering of 8-bit textures lands up to half a level off an exact
// interpolation of the curves (measured: 128.06 for 127.5 at the centre of the hard-light map),
// and the steep hard-light curve turns that into up to one level of weight.
constexpr float kTolerance = 2e-3f;
// One step of an 8-bit level is 1/255, about 0.0039; the extra 1e-4 leaves room for float
// rounding, so a weight may be off by about 0.0040 but not by two levels (0.0078).
constexpr float kWeightTolerance = 1.0f / 255.0f + 1e-4f;
// Width and height differ, so a filter or reference that swaps the axes cannot match by chance.
// The sampling sources, targets and reference images of the weight and process tests share this
// size, which lets them be compared pixel by pixel.
constexpr int kW = 16;
constexpr int kH = 12;

// Shared state of the tests: the lookup tables are held both as bytes for the CPU references and
// as textures for the filters, so both sides compute from the same data. The fixture owns the
// textures and hands the filters raw pointers.
class MoisturizingFiltersTest : public lvtest::FilterTest {
 protected:
  void SetUp() override {
    lvtest::FilterTest::SetUp();
    m_skinTable = EffectEngine::BuildSkinMapTable(128, 128);
    // Rows of one-byte luminance are tightly packed. At 256 bytes a row an alignment of 4 would
    // read the same bytes, but a table whose width is not a multiple of four would come out skewed
    // without this setting.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    m_skinMap =
        std::make_unique<ServiceEngine::GLTexture>(256, 256, m_skinTable.data(), GL_LUMINANCE);
    m_hardLightMap = std::make_unique<ServiceEngine::GLTexture>(
        256, 1, LVCore::HardLightCurve().data(), GL_LUMINANCE);
    // Puts back GL's default, since the setting is global state and would otherwise reach the
    // uploads of the tests.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }
  // Draws `filter` into a cleared target of the canvas size: nothing may change and
  // `message` must be logged.
  void ExpectRefused(ServiceEngine::GLBaseFilter& filter, const char* message) {
    // A failed ASSERT here leaves this helper but not the test that called it, so the caller runs
    // on with its next case.
    ServiceEngine::GLFrameBufferObject target(kW, kH, GL_RGBA);
    ASSERT_TRUE(target.Bind());
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The clear colour now differs from what the target holds. A filter that clears before it
    // refuses would turn the target black and fail the comparison below.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    const FloatImage before = lvtest::ReadRgba8(target);
    // Capturing starts after the target is set up, so the message has to come from the filter call
    // and not from earlier work.
    lvtest::LogCapture log;
    ASSERT_TRUE(target.Bind());
    filter.FilterWholeCanvasToFBO();
    // An exact comparison is right here: both images are read from the same stored 8-bit values,
    // so no rounding can come between them.
    EXPECT_EQ(lvtest::MaxDifference(lvtest::ReadRgba8(target), before), 0.0f);
    EXPECT_TRUE(log.Contains(message));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  void TearDown() override {
    // The textures go before the base class tears down, the reverse of SetUp, because deleting a
    // GL texture needs a live GL context.
    m_skinMap.reset();
    m_hardLightMap.reset();
    m_beauty.reset();
    lvtest::FilterTest::TearDown();
  }
  // Replaces the service context by one built under a faked GPU identity. Call it before Prepare:
  // filters keep a raw pointer to the context, so one prepared earlier would be left pointing at a
  // destroyed object.
  void UseAdrenoContext() {
    m_context.reset();
    // The faked identity lasts until this function returns, so it covers the construction of the
    // context and nothing after it. The tests then find framebuffer fetch switched on, although
    // the identity is gone by the time they prepare a filter.
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  template <class Filter>
  void Prepare(Filter& filter) {
    // The context must be set before Initialize, which fails without it. Members that select the
    // program, such as the mask channel type, also have to be set before this call.
    filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(filter.Initialize());
    filter.SetCanvasSize(kW, kH);
    // The filter is to draw into the framebuffer the test has bound, so the test can fill it
    // beforehand and read it back afterwards.
    filter.m_bExternalFBO = true;
  }
  // Asks the program service for the program under a key. The tests compare the returned pointer
  // with the one the filter holds, which shows that the filter registered under exactly this key.
  // They call it after Prepare, so the filter's registration comes first.
  ServiceEngine::GLProgram* Registered(const std::string& key) {
    return m_context->GetGLProgramService()->RegisterProgramFromShaderData(key, "", "", "");
  }
  // A frame with its luma in alpha; pixel (0, 0) has red 0 (skin 0), pixels (1..3, 0) a
  // reddish colour whose blurred luma is set apart by the test.
  static FloatImage LumaFrame() {
    FloatImage image = lvtest::RandomImage(kW, kH, 7);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        if (x >= 1 && x <= 3 && y == 0) {
          image.At(x, y, 0) = 0.75f, image.At(x, y, 1) = 0.5f, image.At(x, y, 2) = 0.375f;
        }
        if (x == 0 && y == 0) image.At(x, y, 0) = 0.0f;
        // Luma is computed after the fixed colours are written, so that alpha agrees with them.
        // For the reddish colour it is 0.2989 * 0.75 + 0.587 * 0.5 + 0.114 * 0.375 = 0.5604.
        image.At(x, y, 3) =
            0.2989f * image.At(x, y, 0) + 0.587f * image.At(x, y, 1) + 0.114f * image.At(x, y, 2);
      }
    return image;
  }
  FloatImage WeightReferenceImage(const FloatImage& frame, const FloatImage& blur) const {
    FloatImage out(frame.width, frame.height);
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x) {
        const float pixel[4] = {frame.At(x, y, 0), frame.At(x, y, 1), frame.At(x, y, 2),
                                frame.At(x, y, 3)};
        // The blurred luma comes from the alpha of the blur image, while the pixel's own luma is
        // the alpha of the frame. The red, green and blue of the blur have no part in the
        // reference.
        const auto w =
            lvtest::WeightReference(m_skinTable, LVCore::HardLightCurve(), pixel, blur.At(x, y, 3));
        for (int c = 0; c < 4; ++c) out.At(x, y, c) = w[c];
      }
    return out;
  }
  void MakeBeauty(const std::vector<uint8_t>& curve) {
    // The curve is kept for the CPU reference along with the texture made from it, so the two
    // cannot drift apart. A second call destroys the earlier texture, so filters must be given the
    // new one before they draw again.
    m_curve = curve;
    const std::vector<uint8_t> pixels = lvtest::CurveImagePixels(curve, 4);
    m_beauty = std::make_unique<ServiceEngine::GLTexture>(static_cast<int>(curve.size()), 4,
                                                          pixels.data(), GL_RGBA);
  }
  // The process reference; `mask` and `mole` may be null (weight 1).
  FloatImage ProcessReferenceImage(const FloatImage& frame, const FloatImage& weight, float degree,
                                   const FloatImage* mask, int maskChannel,
                                   const FloatImage* mole) const {
    FloatImage out(frame.width, frame.height);
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x) {
        const float c[3] = {frame.At(x, y, 0), frame.At(x, y, 1), frame.At(x, y, 2)};
        // The strength is a plain product, so a zero in any factor leaves the colour as it was.
        // With weight 0.5, degree 0.8, mask 0.5 and mole 1 it is 0.5 * 0.8 * 0.5 * 1 = 0.2.
        float k = weight.At(x, y, 0) * degree;
        if (mask != nullptr) k *= mask->At(x, y, maskChannel);
        // The mole mask is read from red whichever channel the other mask uses.
        if (mole != nullptr) k *= mole->At(x, y, 0);
        // The weight image carries two values: red goes into the strength k, and green is passed
        // on separately as the second argument.
        const auto p = lvtest::ProcessReference(c, weight.At(x, y, 1), k, m_curve);
        for (int i = 0; i < 3; ++i) out.At(x, y, i) = p[i];
        // The expected alpha is 1 and not the frame's, so a comparison with the frame itself has
        // to be limited to channels 0 to 2.
        out.At(x, y, 3) = 1.0f;
      }
    return out;
  }

  std::vector<uint8_t> m_skinTable;
  std::vector<uint8_t> m_curve;
  std::unique_ptr<ServiceEngine::GLTexture> m_skinMap;
  std::unique_ptr<ServiceEngine::GLTexture> m_hardLightMap;
  std::unique_ptr<ServiceEngine::GLTexture> m_beauty;
};

TEST_F(MoisturizingFiltersTest, WeightMatchesItsReferenceAndTheContrastRule) {
  const FloatImage frame = LumaFrame();
  FloatImage blur = lvtest::RandomImage(kW, kH, 8);
  // Pixels 1 to 3 of the first row share one colour, so this one luma serves all three. At about
  // 0.560 the blurred values become 0.760 and 0.360, both inside 0 to 1.
  const float luma = frame.At(1, 0, 3);
  blur.At(1, 0, 3) = luma;         // equal to its neighbourhood
  blur.At(2, 0, 3) = luma + 0.2f;  // darker than it by 0.2
  blur.At(3, 0, 3) = luma - 0.2f;  // brighter by 0.2
  auto frameTexture = lvtest::MakeTexture(frame, GL_RGBA32F);
  auto blurTexture = lvtest::MakeTexture(blur, GL_RGBA32F);
  GLMoisturizingWeightDataFilter filter;
  Prepare(filter);
  EXPECT_EQ(Registered("OGL_RETOUCH_MOISTURIZING_WEIGHT_DATA"), filter.m_pRefProgram);
  filter.BindSource(frameTexture.get(), 0);
  filter.BindSource(blurTexture.get(), 1);
  filter.BindMaterial(m_skinMap.get(), 0);
  filter.BindMaterial(m_hardLightMap.get(), 1);
  HalfTarget target(FloatImage(kW, kH));
  // Started after Prepare, so the log holds what the draw reports and not what initialisation may
  // have logged.
  lvtest::LogCapture log;
  filter.FilterWholeCanvasToFBO();
  // The weight program has no uniforms: nothing may be reported missing.
  for (const auto& entry : log.Entries()) ADD_FAILURE() << entry.text;
  const FloatImage out = target.Read();
  EXPECT_LT(lvtest::MaxDifference(out, WeightReferenceImage(frame, blur)), kWeightTolerance);
  // Red 0 means no skin: the three colour channels must be 0 and alpha 1. The tolerance is far
  // below one 8-bit level, so even a trace of weight fails.
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(out.At(0, 0, c), c == 3 ? 1.0f : 0.0f, 1e-6f) << c;
  // A skin weight above zero is needed for the green checks that follow to mean anything, because
  // a pixel without skin has green 0 whatever its contrast.
  EXPECT_GT(out.At(1, 0, 0), 0.0f);
  // Green carries the contrast: a pixel equal to its blurred surroundings sits at the middle, 0.5.
  // A difference of 0.2 already drives it close to an end, towards 1 when the pixel is darker and
  // towards 0 when it is brighter.
  EXPECT_NEAR(out.At(1, 0, 1), 0.5f, kWeightTolerance);
  EXPECT_GT(out.At(2, 0, 1), 0.95f);
  EXPECT_LT(out.At(3, 0, 1), 0.05f);
}

TEST_F(MoisturizingFiltersTest, WeightWithFetchReadsThePixelInPlace) {
  UseAdrenoContext();
  const FloatImage frame = LumaFrame();
  const FloatImage blur = lvtest::RandomImage(kW, kH, 9);
  auto blurTexture = lvtest::MakeTexture(blur, GL_RGBA32F);
  GLMoisturizingWeightDataFilter filter;
  Prepare(filter);
  // Source 0 stays unbound below, which the filter accepts only with framebuffer fetch. Stopping
  // here gives a clear failure instead of a refused draw that shows up as wrong pixels.
  ASSERT_TRUE(filter.m_bUseFBOFetch);
  EXPECT_EQ(filter.GetDefines(), "FRAMEBUFFER_FETCH_ADRENO");
  // The key is the base name, then "_Define_", then the defines, so the fetch program does not
  // share an entry with the plain one.
  EXPECT_EQ(Registered("OGL_RETOUCH_MOISTURIZING_WEIGHT_DATA_Define_FRAMEBUFFER_FETCH_ADRENO"),
            filter.m_pRefProgram);
  filter.BindSource(blurTexture.get(), 1);
  filter.BindMaterial(m_skinMap.get(), 0);
  filter.BindMaterial(m_hardLightMap.get(), 1);
  // The target starts out holding the frame and is both input and output: the shader reads each
  // pixel from it before writing the weight over it.
  HalfTarget target(frame);
  filter.FilterWholeCanvasToFBO();
  EXPECT_LT(lvtest::MaxDifference(target.Read(), WeightReferenceImage(frame, blur)),
            kWeightTolerance);
}

TEST_F(MoisturizingFiltersTest, MissingInputsAreRefusedAndTheTargetKept) {
  auto texture = lvtest::MakeTexture(LumaFrame());
  struct Case {
    const char* name;
    bool source0, source1, material0, material1;
    const char* message;
  };
  const char* sideMessage =
      "GLMoisturizingWeightDataFilter::CheckTexture::return false. Blur/SkinMap/HardLightMap "
      "Texture is nullptr!";
  // Each case leaves out exactly one input, so the message can be traced to that input. The first
  // three share one message; a missing source 0 has its own, because it is an error only without
  // framebuffer fetch.
  const std::vector<Case> cases = {
      {"no blur", true, false, true, true, sideMessage},
      {"no skin map", true, true, false, true, sideMessage},
      {"no hard-light map", true, true, true, false, sideMessage},
      {"no source without fetch", false, true, true, true,
       "GLMoisturizingWeightDataFilter::CheckTexture::return false. Src Texture is nullptr "
       "without Fbo fetch!"}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GLMoisturizingWeightDataFilter filter;
    Prepare(filter);
    filter.BindSource(c.source0 ? texture.get() : nullptr, 0);
    filter.BindSource(c.source1 ? texture.get() : nullptr, 1);
    filter.BindMaterial(c.material0 ? m_skinMap.get() : nullptr, 0);
    filter.BindMaterial(c.material1 ? m_hardLightMap.get() : nullptr, 1);
    // 0.25 is a power of two and is stored exactly in half floats, so the untouched target can be
    // compared with a difference of exactly 0.
    const FloatImage before(kW, kH, 0.25f);
    HalfTarget target(before);
    lvtest::LogCapture log;
    filter.FilterWholeCanvasToFBO();
    EXPECT_TRUE(log.Contains(c.message));
    for (const auto& entry : log.Entries()) EXPECT_EQ(entry.tag, "EffectEngine");
    EXPECT_EQ(lvtest::MaxDifference(target.Read(), before), 0.0f);
  }
  // Without a context Initialize must return false and log, not crash. This is why Prepare sets
  // the context first.
  GLMoisturizingWeightDataFilter orphan;
  lvtest::LogCapture log;
  EXPECT_FALSE(orphan.Initialize());
  EXPECT_TRUE(log.Contains(
      "GLMoisturizingWeightDataFilter::Initialize:: m_pServiceContextRef is nullptr!"));
}

TEST_F(MoisturizingFiltersTest, NormalProcessMatchesItsReference) {
  MakeBeauty(lvtest::LiftCurve());
  const FloatImage frame = lvtest::RandomImage(kW, kH, 10);
  FloatImage weight = lvtest::RandomImage(kW, kH, 11);
  weight.At(0, 0, 0) = 0.0f;  // no skin: the colour stays
  auto frameTexture = lvtest::MakeTexture(frame, GL_RGBA32F);
  auto weightTexture = lvtest::MakeTexture(weight, GL_RGBA32F);
  GLMoisturizingProcessNormalFilter filter;
  Prepare(filter);
  EXPECT_EQ(Registered("OGL_RETOUCH_MOISTURIZING_PROCESS_NORMAL"), filter.m_pRefProgram);
  // The degrees cover both ends and a value between. At 0 the output must equal the frame in its
  // colour channels; at the others it must differ visibly.
  const std::vector<float> degrees = {0.0f, 0.6f, 1.0f};
  ASSERT_FALSE(degrees.empty());
  for (float degree : degrees) {
    SCOPED_TRACE(degree);
    filter.BindSource(frameTexture.get(), 0);
    filter.BindSource(weightTexture.get(), 1);
    filter.BindMaterial(m_beauty.get(), 0);
    // The degree is changed between draws without preparing the filter again, so the loop also
    // shows that it is taken up at draw time.
    filter.m_fDegree = degree;
    HalfTarget target(FloatImage(kW, kH));
    filter.FilterWholeCanvasToFBO();
    const FloatImage out = target.Read();
    EXPECT_LT(lvtest::MaxDifference(
                  out, ProcessReferenceImage(frame, weight, degree, nullptr, 0, nullptr)),
              kTolerance);
    // Half floats between 0.5 and 1 are about 0.0005 apart, so 1e-6 demands that the frame's value
    // comes through unchanged. It can hold only for frame values the half-float target is able to
    // represent.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.At(0, 0, c), frame.At(0, 0, c), 1e-6f);
    EXPECT_EQ(out.At(0, 0, 3), 1.0f);
    if (degree == 0.0f) {
      EXPECT_LT(lvtest::MaxDifference(out, frame, 0, 2), 1e-6f);
    } else {
      // Guards against an empty success: if the curve hardly moved the colours, a filter that did
      // nothing would match the reference too.
      EXPECT_GT(lvtest::MaxDifference(out, frame, 0, 2), 0.01f);
    }
  }
}

TEST_F(MoisturizingFiltersTest, IdentityCurveReturnsTheInput) {
  MakeBeauty(lvtest::IdentityCurve());
  const FloatImage frame = lvtest::RandomImage(kW, kH, 12);
  // Weight 1 with degree 1 applies the curve at full strength, so any error of the lookup shows
  // undiluted.
  const FloatImage weight(kW, kH, 1.0f);
  auto frameTexture = lvtest::MakeTexture(frame, GL_RGBA32F);
  auto weightTexture = lvtest::MakeTexture(weight, GL_RGBA32F);
  GLMoisturizingProcessNormalFilter filter;
  Prepare(filter);
  filter.BindSource(frameTexture.get(), 0);
  filter.BindSource(weightTexture.get(), 1);
  filter.BindMaterial(m_beauty.get(), 0);
  filter.m_fDegree = 1.0f;
  HalfTarget target(FloatImage(kW, kH));
  filter.FilterWholeCanvasToFBO();
  // The result is compared with the input itself, without the CPU reference. The curve goes
  // through an 8-bit table, so the bound is two levels, about 0.0078, wider than kTolerance.
  EXPECT_LT(lvtest::MaxDifference(target.Read(), frame, 0, 2), 2.0f / 255.0f);
}

TEST_F(MoisturizingFiltersTest, WithMaskWeighsBySelectedChannelAndMoleMask) {
  MakeBeauty(lvtest::LiftCurve());
  const FloatImage frame = lvtest::RandomImage(kW, kH, 13);
  const FloatImage weight = lvtest::RandomImage(kW, kH, 14);
  FloatImage mask = lvtest::RandomImage(kW, kH, 15);
  FloatImage mole = lvtest::RandomImage(kW, kH, 16);
  // With the mole mask at 0 the strength is 0 for both channel types, whatever the other mask
  // holds.
  mole.At(0, 0, 0) = 0.0f;  // protected: the pixel stays
  // Red 0 and green 1 at one pixel tell the two programs apart: reading red gives strength 0,
  // reading green keeps the full product. This also needs the random weight and mole values at
  // that pixel to be above zero, which a change of seeds could upset.
  mask.At(1, 0, 0) = 0.0f;  // no red: only the green-channel program moves it
  mask.At(1, 0, 1) = 1.0f;
  auto frameTexture = lvtest::MakeTexture(frame, GL_RGBA32F);
  auto weightTexture = lvtest::MakeTexture(weight, GL_RGBA32F);
  auto maskTexture = lvtest::MakeTexture(mask, GL_RGBA32F);
  auto moleTexture = lvtest::MakeTexture(mole, GL_RGBA32F);
  struct Case {
    int channelType;
    const char* key;
  };
  const std::vector<Case> cases = {
      {0, "OGL_RETOUCH_MOISTURIZING_PROCESS_WITH_MASK_Define_MASK_CHANNEL_TYPE_R"},
      {1, "OGL_RETOUCH_MOISTURIZING_PROCESS_WITH_MASK_Define_MASK_CHANNEL_TYPE_G"}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    GLMoisturizingProcessWithMaskFilter filter;
    // Set before Prepare because Initialize picks the program by it, as the key check below
    // confirms.
    filter.m_nMaskChannelType = c.channelType;
    Prepare(filter);
    EXPECT_EQ(Registered(c.key), filter.m_pRefProgram);
    filter.BindSource(frameTexture.get(), 0);
    filter.BindSource(weightTexture.get(), 1);
    filter.BindMaterial(m_beauty.get(), 0);
    filter.BindMask(maskTexture.get(), 0);
    filter.BindMask(moleTexture.get(), 1);
    filter.m_fDegree = 0.8f;
    HalfTarget target(FloatImage(kW, kH));
    filter.FilterWholeCanvasToFBO();
    const FloatImage out = target.Read();
    EXPECT_LT(lvtest::MaxDifference(
                  out, ProcessReferenceImage(frame, weight, 0.8f, &mask, c.channelType, &mole)),
              kTolerance);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.At(0, 0, i), frame.At(0, 0, i), 1e-6f);
    const bool moved = std::abs(out.At(1, 0, 0) - frame.At(1, 0, 0)) +
                           std::abs(out.At(1, 0, 1) - frame.At(1, 0, 1)) +
                           std::abs(out.At(1, 0, 2) - frame.At(1, 0, 2)) >
                       1e-4f;
    // Checks both directions: the red program must leave the pixel alone and the green one must
    // move it, so a swapped channel fails in either case.
    EXPECT_EQ(moved, c.channelType == 1);
  }
}

TEST_F(MoisturizingFiltersTest, ProcessRefusalsAndFetchKeys) {
  MakeBeauty(lvtest::IdentityCurve());
  auto texture = lvtest::MakeTexture(lvtest::RandomImage(kW, kH, 17));
  {
    // The filters of these blocks are destroyed at the closing brace, before UseAdrenoContext
    // below destroys the context they point to.
    GLMoisturizingProcessNormalFilter normal;
    Prepare(normal);
    normal.BindSource(texture.get(), 0);
    lvtest::LogCapture log;
    normal.FilterWholeCanvasToFBO();
    EXPECT_TRUE(
        log.Contains("GLMoisturizingProcessNormalFilter::CheckTexture::return false. "
                     "Weight/BeautyMap Texture is nullptr!"));
    // Now the other inputs are present and the frame is missing, which leads to the second check
    // with its own message.
    normal.BindSource(nullptr, 0);
    normal.BindSource(texture.get(), 1);
    normal.BindMaterial(m_beauty.get(), 0);
    // Without clearing, the log would still hold the first refusal, and the second check would not
    // look at the second draw alone.
    log.Clear();
    normal.FilterWholeCanvasToFBO();
    EXPECT_TRUE(
        log.Contains("GLMoisturizingProcessNormalFilter::CheckTexture::return false. "
                     "Src Texture is nullptr without Fbo fetch!"));
  }
  {
    GLMoisturizingProcessWithMaskFilter masked;
    Prepare(masked);
    // Everything but the masks is bound, so the refusal comes from them.
    masked.BindSource(texture.get(), 0);
    masked.BindSource(texture.get(), 1);
    masked.BindMaterial(m_beauty.get(), 0);
    lvtest::LogCapture log;
    masked.FilterWholeCanvasToFBO();
    EXPECT_TRUE(
        log.Contains("GLMoisturizingProcessWithMaskFilter::CheckTexture::return false. "
                     "Weight/BeautyMap/Mask Texture is nullptr!"));
  }
  UseAdrenoContext();
  GLMoisturizingProcessNormalFilter normal;
  Prepare(normal);
  EXPECT_EQ(Registered("OGL_RETOUCH_MOISTURIZING_PROCESS_NORMAL_Define_FRAMEBUFFER_FETCH_ADRENO"),
            normal.m_pRefProgram);
  GLMoisturizingProcessWithMaskFilter masked;
  Prepare(masked);
  // With no channel type set the mask is read from red. The channel define comes first and the
  // fetch define follows after a semicolon; the order matters because the defines are compared as
  // one string.
  EXPECT_EQ(masked.GetDefines(), "MASK_CHANNEL_TYPE_R;FRAMEBUFFER_FETCH_ADRENO");
  // In place: no source 0, the target holds the frame.
  const FloatImage frame = lvtest::RandomImage(kW, kH, 18);
  const FloatImage weight = lvtest::RandomImage(kW, kH, 19);
  auto weightTexture = lvtest::MakeTexture(weight, GL_RGBA32F);
  // Swaps the identity curve for one that changes colours. It has to come before BindMaterial,
  // because it destroys the previous texture, and it also updates the curve the reference uses.
  MakeBeauty(lvtest::LiftCurve());
  normal.BindSource(weightTexture.get(), 1);
  normal.BindMaterial(m_beauty.get(), 0);
  normal.m_fDegree = 0.7f;
  HalfTarget target(frame);
  normal.FilterWholeCanvasToFBO();
  EXPECT_LT(lvtest::MaxDifference(target.Read(),
                                  ProcessReferenceImage(frame, weight, 0.7f, nullptr, 0, nullptr)),
            kTolerance);
}

// Luma in alpha with sharp edges at the ends of every line: a band of 2 bright pixels along
// every border against a darker chequer of 5-pixel blocks with some noise.
FloatImage EdgeLuma(int width, int height) {
  FloatImage image = lvtest::RandomImage(width, height, 31);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool band = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
      // Block parity picks the level: pixel (5, 5) lies in block (1, 1), sum 2, and gets 140;
      // pixel (10, 5) lies in block (2, 1), sum 3, and gets 40.
      const int level = band ? 235 : ((x / 5 + y / 5) % 2 == 0 ? 140 : 40);
      // The noise is cut to whole levels before the division, so alpha falls on exact 8-bit steps.
      // With red up to 1 it adds at most 12, and the brightest value is 247, so nothing clips.
      image.At(x, y, 3) = static_cast<float>(level + static_cast<int>(image.At(x, y, 0) * 12.0f)) /
                          255.0f;
    }
  return image;
}

// The value of pixel (x, y) of a target drawn four pixels a texel.
float Unpacked(const FloatImage& packed, int x, int y) { return packed.At(x / 4, y, x % 4); }

// The three passes before the last, four pixels a texel, give what the nine-tap line kernel
// on alpha gives one pixel a texel (gathers, texel fetches and linear reads between two
// texels, as the interval asks), to the bit and at the ends of every line too, for widths that
// are and are not a multiple of four.
TEST_F(MoisturizingFiltersTest, PackedLumaBlurPassesAreTheOnePixelPassesToTheBit) {
  struct Case {
    int width, height;
    float interval;
  };
  // The widths leave remainders 0, 1, 2 and 3 when divided by four, so each way the last packed
  // texel can be filled is drawn. The intervals mix whole steps, which land on texels, with half
  // steps, which land between two.
  const std::vector<Case> cases = {{80, 56, 1.5f}, {80, 56, 3.0f}, {53, 37, 1.5f},
                                   {53, 37, 3.0f}, {54, 38, 0.5f}, {55, 30, 2.5f}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " interval " << c.interval);
    const auto source = lvtest::MakeByteTexture(EdgeLuma(c.width, c.height));
    ServiceEngine::GLFixGaussKernel1DFilter line;
    line.m_pServiceContextRef = m_context.get();
    line.m_bAlphaOnly = true;
    ASSERT_TRUE(line.Initialize());
    line.SetCanvasSize(c.width, c.height);
    line.m_bExternalFBO = true;
    GLMoisturizingLumaBlurFilter packed;
    packed.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(packed.Initialize());
    packed.SetCanvasSize(c.width, c.height);
    packed.m_bExternalFBO = true;
    packed.m_fSampleInterval = c.interval;
    // Both filters must use the same kernel, so the weights are copied from the line filter after
    // its Initialize. Any difference left then comes from the packing and not from the weights.
    packed.m_fCurWeight = line.m_fCurWeight;
    std::copy(std::begin(line.m_fNeighborWeight), std::end(line.m_fNeighborWeight),
              packed.m_fNeighborWeight);

    struct Step {
      GLMoisturizingLumaBlurFilter::Pass pass;
      float offsetX, offsetY;  // of the one-pixel pass, in texels
    };
    const Step steps[3] = {{GLMoisturizingLumaBlurFilter::Pass::kAcrossAtInterval, c.interval, 0},
                           {GLMoisturizingLumaBlurFilter::Pass::kDownAtInterval, 0, c.interval},
                           {GLMoisturizingLumaBlurFilter::Pass::kAcrossOneTexel, 1, 0}};
    // All targets stay alive for the whole case, because the texture of one pass is the source of
    // the next and the first result is needed again at the end.
    std::vector<std::unique_ptr<ServiceEngine::GLFrameBufferObject>> onePixel, fourPixels;
    ServiceEngine::GLTexture* lineSource = source.get();
    // Both roads start from the same unpacked source. After the first pass each reads its own
    // output, so the later packed passes also have to read four pixels from a texel.
    ServiceEngine::GLTexture* packedSource = source.get();
    for (const Step& step : steps) {
      onePixel.push_back(
          std::make_unique<ServiceEngine::GLFrameBufferObject>(c.width, c.height, GL_RGBA));
      fourPixels.push_back(
          std::make_unique<ServiceEngine::GLFrameBufferObject>(c.width, c.height, GL_RGBA));
      // The line filter takes its step in texture coordinates: an interval of 1.5 texels at width
      // 80 becomes 1.5 / 80 = 0.01875. The packed filter is given the interval in texels and the
      // kind of pass instead.
      line.m_fCoordOffset[0] = step.offsetX / static_cast<float>(c.width);
      line.m_fCoordOffset[1] = step.offsetY / static_cast<float>(c.height);
      line.BindSource(lineSource, 0);
      ASSERT_TRUE(onePixel.back()->Bind());
      line.FilterWholeCanvasToFBO();
      packed.m_ePass = step.pass;
      packed.BindSource(packedSource, 0);
      ASSERT_TRUE(fourPixels.back()->Bind());
      packed.FilterWholeCanvasToFBO();
      lineSource = onePixel.back()->GetTexture();
      packedSource = fourPixels.back()->GetTexture();

      const FloatImage expected = lvtest::ReadRgba8(*onePixel.back());
      const FloatImage drawn = lvtest::ReadRgba8(*fourPixels.back());
      int differing = 0;
      // Both values come from 8-bit channels read in the same way, so comparing floats with != is
      // exact. Pixel x = 6 is found in texel 1, channel 2.
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) differing += Unpacked(drawn, x, y) != expected.At(x, y, 3);
      EXPECT_EQ(differing, 0) << "pass " << static_cast<int>(step.pass);
    }
    // The edges make every pass move the luma, so equal results say something.
    EXPECT_GT(lvtest::MaxDifference(lvtest::ReadRgba8(*onePixel.back()),
                                    lvtest::ReadRgba8(*onePixel.front()), 3, 3),
              2.0f / 255.0f);
    // The targets were declared after the filters and are destroyed before them, so the sources
    // are unbound while their textures still exist.
    line.BindSource(nullptr, 0);
    packed.BindSource(nullptr, 0);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// An interval the passes cannot take, or a source of another size, draws nothing and says so.
TEST_F(MoisturizingFiltersTest, PackedLumaBlurRefusesWhatItCannotDraw) {
  struct Case {
    float interval;
    int sourceWidth;
  };
  // 1.25 is not a multiple of one half, 0 and -1.5 are not positive, and the last case has a valid
  // interval but a source 17 pixels wide for a canvas of 16.
  const std::vector<Case> cases = {{1.25f, kW}, {0.0f, kW}, {-1.5f, kW}, {1.5f, kW + 1}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.interval << " " << c.sourceWidth);
    const auto source = lvtest::MakeByteTexture(lvtest::RandomImage(c.sourceWidth, kH, 5));
    GLMoisturizingLumaBlurFilter packed;
    Prepare(packed);
    packed.m_fSampleInterval = c.interval;
    packed.BindSource(source.get(), 0);
    ExpectRefused(packed, "GLMoisturizingLumaBlurFilter::FilterWholeCanvasToFBO::return false.");
    packed.BindSource(nullptr, 0);
  }
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The last blur pass with the weights draws nothing, and says so, when a texture it reads at
// the pixel's own texel or the weight target of the one-pixel road is not of the canvas size.
TEST_F(MoisturizingFiltersTest, WeightGatherRefusesSourcesOrTargetsOfAnotherSize) {
  struct Case {
    const char* name;
    bool packed;
    int frameWidth;   // of source 1
    int targetWidth;  // of the weight target; 0: none
  };
  // The packed cases vary the width of the frame; 12 is still a multiple of four, so divisibility
  // alone must not let it pass. The other two have a fitting frame and fail on the weight target,
  // once missing and once 17 wide.
  const std::vector<Case> cases = {{"packed, frame too wide", true, kW + 1, kW},
                                   {"packed, frame too narrow", true, kW - 4, 0},
                                   {"one pixel, no weight target", false, kW, 0},
                                   {"one pixel, weight target too wide", false, kW, kW + 1}};
  ASSERT_FALSE(cases.empty());
  const auto blur = lvtest::MakeByteTexture(lvtest::RandomImage(kW, kH, 7));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frame = lvtest::MakeByteTexture(lvtest::RandomImage(c.frameWidth, kH, 8));
    // Declared before the filter and so destroyed after it, because the filter is given only a raw
    // pointer to this target's texture.
    std::unique_ptr<ServiceEngine::GLFrameBufferObject> weightTarget;
    if (c.targetWidth > 0) {
      weightTarget = std::make_unique<ServiceEngine::GLFrameBufferObject>(c.targetWidth, kH,
                                                                          GL_RGBA);
    }
    GLMoisturizingWeightGatherFilter filter;
    Prepare(filter);
    // The packed cases need the packed program, so the test stops here if it is not available.
    ASSERT_TRUE(filter.HasPackedProgram());
    filter.m_bPackedSource = c.packed;
    filter.BindSource(blur.get(), 0);
    filter.BindSource(frame.get(), 1);
    // Both lookup textures are bound, so a refusal cannot be put down to a missing material. The
    // expected message names the size.
    filter.BindMaterial(m_skinMap.get(), 0);
    filter.BindMaterial(m_hardLightMap.get(), 1);
    filter.m_pWeightTarget = weightTarget != nullptr ? weightTarget->GetTexture() : nullptr;
    ExpectRefused(filter, "GLMoisturizingWeightGatherFilter::FilterWholeCanvasToFBO::return "
                          "false. Blur source or weight target is not of the canvas size!");
    filter.BindSource(nullptr, 0);
    filter.BindSource(nullptr, 1);
  }
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace
