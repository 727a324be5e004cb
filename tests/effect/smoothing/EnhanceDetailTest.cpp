// The detail enhancement cell's tile curves (grid, binning, smoothing, the curve texture),
// its filter against a CPU reference on float targets, and the cell on RGBA8 frames: keys,
// sizes, controls, the CPU image it needs and the frames it must leave alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/ParamControl.h"
#include "effect/smoothing/EffectEnhanceDetailCell.h"
#include "effect/smoothing/GLEnhanceDetailProcessFilter.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLResourceService.h"
#include "service/image/Image.h"
#include "support/LogCapture.h"
#include "tests/effect/retouch/CellTestSupport.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using EffectEngine::EffectEnhanceDetailCell;
using EffectEngine::GLEnhanceDetailProcessFilter;
using LVCore::lv_json;
using lvtest::FloatImage;
using ServiceEngine::Image;
using ServiceEngine::ImageFormat;

// Checks the detail enhancement cell in three layers: the tone curves it builds per tile, the
// shader that applies them, and whole frames drawn by the cell. ReferenceCurves recounts an
// image's tiles and smooths each histogram with CurveOf, while DetailReference repeats the
// shader's arithmetic for comparison with a float target. The curves travel as one texture, with
// 64 columns per tile and one row per tile row, and both references use that layout. A frame needs
// the CPU image in the global state's m_pSourceImage as well as the buffer pair, and the fixture
// clears that pointer when a test ends.
constexpr float kFloatTolerance = 1e-3f;

// The 64 curve entries of one histogram, counted in double precision.
std::vector<int> CurveOf(const std::vector<double>& counts) {
  std::vector<int> curve(64);
  for (int j = 0; j < 64; ++j) {
    double total = 0.0, weighted = 0.0;
    // The window reaches 15 bins to either side and is cut off at the ends, so entry 0 averages
    // bins 0 to 15 and entry 63 averages bins 48 to 63.
    for (int k = std::max(0, j - 15); k <= std::min(63, j + 15); ++k) {
      // The weight is a Gaussian of the bin distance, about 0.011 at distance 15. The total stays
      // above 0 as long as the window holds a count, which the starting value of 1 per bin
      // ensures.
      const double w = std::exp(-0.02 * (k - j) * (k - j)) * counts[k];
      total += w;
      weighted += w * (k + 0.5);
    }
    // The entry is the weighted mean bin centre, scaled by 4 to byte range. If bin 32 outweighs
    // the rest, that is 4 * 32.5 = 130; the highest possible value is 4 * 63.5 = 254, so it fits a
    // byte.
    curve[j] = static_cast<int>(4.0 * weighted / total + 0.5);
  }
  return curve;
}

// Curves of every tile of an RGBA image, the blocks laid as the grid rules say.
std::vector<int> ReferenceCurves(const std::vector<uint8_t>& rgba, int w, int h, int tileCount,
                                 int* gridWidth, int* gridHeight) {
  // The longer side sets a square tile, rounded up: 1000/25 gives 40 and 1010/25 = 40.4 gives 41.
  const int t = static_cast<int>(std::ceil(static_cast<double>(std::max(w, h)) / tileCount));
  // The grid is rounded to nearest, not up. A width of 1000 with tiles of 41 gives 24.39, hence 24
  // columns, while a height of 750 with tiles of 40 gives 18.75, hence 19 rows.
  const int gw = static_cast<int>(w / static_cast<double>(t) + 0.5);
  const int gh = static_cast<int>(h / static_cast<double>(t) + 0.5);
  *gridWidth = gw;
  *gridHeight = gh;
  std::vector<int> curves;
  for (int r = 0; r < gh; ++r)
    for (int c = 0; c < gw; ++c) {
      // The last column is cut to the remainder even if a full tile would fit. With 24 columns of
      // 41 it starts at 943 and is 1000 % 41 = 16 wide, so counting stops at 959.
      const int bw = (c == gw - 1 && w % t) ? w % t : t;
      const int bh = (r == gh - 1 && h % t) ? h % t : t;
      // Starting at 1 keeps empty stretches of the histogram from giving a zero total in CurveOf.
      std::vector<double> counts(64, 1.0);
      for (int y = r * t; y < r * t + bh; ++y)
        for (int x = c * t; x < c * t + bw; ++x) {
          const uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
          // The factor is 63/765, which maps the channel sum onto bins 0 to 63. A grey of 128
          // gives 384 * 0.082353 + 0.5 = 32.1, so bin 32, and white lands in bin 63, inside the
          // vector.
          counts[static_cast<int>((p[0] + p[1] + p[2]) * 0.082353 + 0.5)] += 1.0;
        }
      const std::vector<int> curve = CurveOf(counts);
      // Tiles are appended row by row, so entry j of tile (r, c) sits at (r * gw + c) * 64 + j, as
      // in the cell's m_vecHistogram.
      curves.insert(curves.end(), curve.begin(), curve.end());
    }
  return curves;
}

std::vector<uint8_t> GradientRgba(int w, int h) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &bytes[(static_cast<std::size_t>(y) * w + x) * 4];
      // The three channels follow different patterns, so the tiles get differing histograms and a
      // tile counted at the wrong place is likely to show.
      p[0] = static_cast<uint8_t>((x * 7 + y * 3) % 256);
      p[1] = static_cast<uint8_t>((x / 5 + y / 2) % 256);
      p[2] = static_cast<uint8_t>((x * y) % 251);
      p[3] = 255;
    }
  return bytes;
}

// An entry with both degrees and no DegreeParam key; the key test adds that one itself to see what
// else gets written.
lv_json DetailEntry(double structure = 0.6, double sharpen = 0.8) {
  lv_json entry = lv_json::parse(
      R"({"EffectName": "EnhanceDetail", "TileCount": 4, "SampleInterval": 1.5,
          "EnableFixedScaleSize": false, "ScaleFactor": 0.5})");
  entry["StructDegreeParam"] = {{"ParamFlag", 4}, {"Default", structure}};
  entry["SharpenDegreeParam"] = {{"ParamFlag", 4}, {"Default", sharpen}};
  return entry;
}

using lvtest::JsonKeys;

// Gives each test a GL context and cells that have been read but not initialised, so curve and
// size code can be tried before any filter exists.
class EnhanceDetailTest : public lvtest::FilterTest {
 protected:
  void TearDown() override {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The pointer refers to an image local to the test body, which is already gone here. It is
    // cleared before the base class takes the context down.
    m_context->GetGlobalStateService()->m_pSourceImage = nullptr;
    lvtest::FilterTest::TearDown();
  }
  std::unique_ptr<EffectEnhanceDetailCell> MakeCell(const lv_json& entry) {
    return lvtest::MakeReadCell<EffectEnhanceDetailCell>("EnhanceDetail", m_context.get(), entry);
  }
  bool AllBuffersReturned() { return lvtest::AllCanvasBuffersReturned(*m_context); }
};

TEST_F(EnhanceDetailTest, GridCurvesAndTextureFollowTheTileRules) {
  struct Case {
    int width, height, tileCount, tile, gridWidth, gridHeight;
  };
  // 1000 x 750: last tile row of 30 rows. 1000 x 1010: tile 41, 24 columns, the last one 16
  // wide, so the 41 pixels right of it are not counted.
  const Case cases[] = {{1000, 750, 25, 40, 25, 19}, {1000, 1010, 25, 41, 24, 25}};
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    std::vector<uint8_t> bytes = GradientRgba(c.width, c.height);
    Image image(c.width, c.height, bytes.data(), ImageFormat::RGBA, c.width * 4, 1);
    auto cell = MakeCell(DetailEntry());
    // Set on the cell after reading. UpdateHistTexture is then called directly, without Initialize
    // or a frame.
    cell->m_nTileCount = c.tileCount;
    ASSERT_TRUE(cell->UpdateHistTexture(image));
    EXPECT_EQ(cell->m_nTileSize, c.tile);
    EXPECT_EQ(cell->m_nGridWidth, c.gridWidth);
    EXPECT_EQ(cell->m_nGridHeight, c.gridHeight);
    ASSERT_NE(cell->m_pHistTexture, nullptr);
    EXPECT_EQ(cell->m_pHistTexture->m_nWidth, c.gridWidth * 64);
    EXPECT_EQ(cell->m_pHistTexture->m_nHeight, c.gridHeight);
    int gw = 0, gh = 0;
    const std::vector<int> expected =
        ReferenceCurves(bytes, c.width, c.height, c.tileCount, &gw, &gh);
    ASSERT_EQ(cell->m_vecHistogram.size(), expected.size());
    int worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Gathers the largest deviation so that a wrong rule gives one failure rather than
      // thousands. One level is allowed, since the reference counts in double precision and
      // rounding may fall the other way.
      worst = std::max(worst, std::abs(cell->m_vecHistogram[i] - expected[i]));
    }
    EXPECT_LE(worst, 1);

    // Same grid: the same texture object is refilled.
    ServiceEngine::GLTexture* texture = cell->m_pHistTexture.get();
    const GLuint id = texture->m_nTextureId;
    // Inverts red alone, which changes the curves but not the grid.
    for (std::size_t i = 0; i < bytes.size(); i += 4) bytes[i] = 255 - bytes[i];
    ASSERT_TRUE(cell->UpdateHistTexture(image));
    EXPECT_EQ(cell->m_pHistTexture.get(), texture);
    // The object and its GL name both have to survive, so the refill must neither allocate a new
    // texture nor recreate the old one in place.
    EXPECT_EQ(cell->m_pHistTexture->m_nTextureId, id);
  }
}

TEST_F(EnhanceDetailTest, CurveValuesOfAGreyTileAndTheBrightestBytes) {
  auto cell = MakeCell(DetailEntry());
  // One tile makes the curve depend on a single histogram, whose entries can be worked out by
  // hand.
  cell->m_nTileCount = 1;
  constexpr int kSide = 40;
  std::vector<uint8_t> grey(kSide * kSide * 4, 128);
  Image greyImage(kSide, kSide, grey.data(), ImageFormat::BGRA, kSide * 4, 1);
  ASSERT_TRUE(cell->UpdateHistTexture(greyImage));
  ASSERT_EQ(cell->m_nGridWidth, 1);
  ASSERT_EQ(cell->m_nGridHeight, 1);
  ASSERT_EQ(cell->m_vecHistogram.size(), 64u);
  // These entries lie at most 6 bins from bin 32, whose 1600 pixels outweigh the single counts
  // around it, so they sit near 4 * 32.5 = 130.
  for (int j = 26; j <= 38; ++j) EXPECT_NEAR(cell->m_vecHistogram[j], 130, 1) << j;
  // Bin 32 is outside the window of entry 0, so just the starting counts of bins 0 to 15 remain.
  // Their weighted mean is about 4.16, and 4 * 4.16 + 0.5 rounds down to 17.
  EXPECT_EQ(cell->m_vecHistogram[0], 17);
  std::vector<double> counts(64, 1.0);
  counts[32] += kSide * kSide;
  const std::vector<int> expected = CurveOf(counts);
  for (int j = 0; j < 64; ++j) EXPECT_NEAR(cell->m_vecHistogram[j], expected[j], 1) << j;

  // One byte a pixel: 254 and 255 go into the last bin.
  std::vector<uint8_t> bright(kSide * kSide, 255);
  for (std::size_t i = 0; i < bright.size(); i += 2) bright[i] = 254;
  // Here the stride is the width itself, as a pixel takes one byte.
  Image brightImage(kSide, kSide, bright.data(), ImageFormat::GRAY, kSide, 1);
  ASSERT_TRUE(cell->UpdateHistTexture(brightImage));
  std::vector<double> last(64, 1.0);
  last[63] += kSide * kSide;
  const std::vector<int> lastCurve = CurveOf(last);
  for (int j = 0; j < 64; ++j) EXPECT_NEAR(cell->m_vecHistogram[j], lastCurve[j], 1) << j;
  // The window ends at bin 63, whose centre gives 254; the starting counts of the bins below pull
  // it down slightly.
  EXPECT_GE(cell->m_vecHistogram[63], 250);
}

TEST_F(EnhanceDetailTest, UnreadFormatsKeepTheTextureAndTileCountZeroFails) {
  auto cell = MakeCell(DetailEntry());
  cell->m_nTileCount = 2;
  std::vector<uint8_t> bytes = GradientRgba(8, 8);
  Image rgba(8, 8, bytes.data(), ImageFormat::RGBA, 32, 1);
  // A good update comes first, so there are a texture and curves that the unread formats could
  // spoil.
  ASSERT_TRUE(cell->UpdateHistTexture(rgba));
  ServiceEngine::GLTexture* texture = cell->m_pHistTexture.get();
  const std::vector<uint8_t> curves = cell->m_vecHistogram;
  std::vector<uint8_t> rgb(12 * 12 * 3, 40);
  Image rgbImage(12, 12, rgb.data(), ImageFormat::RGB, 36, 1);
  // An unread format counts as success: the call returns true and the earlier curves stay in
  // place, even though the image now has another size.
  ASSERT_TRUE(cell->UpdateHistTexture(rgbImage));
  EXPECT_EQ(cell->m_pHistTexture.get(), texture);
  EXPECT_EQ(cell->m_vecHistogram, curves);
  EXPECT_EQ(cell->m_nGridWidth, 2);
  rgbImage.m_eFormat = static_cast<ImageFormat>(2);
  ASSERT_TRUE(cell->UpdateHistTexture(rgbImage));
  EXPECT_EQ(cell->m_vecHistogram, curves);

  // The tile count divides the longer side, so 0 has no meaningful tile size. The call must fail,
  // with exactly one log line.
  cell->m_nTileCount = 0;
  lvtest::LogCapture log;
  EXPECT_FALSE(cell->UpdateHistTexture(rgba));
  EXPECT_EQ(log.Entries().size(), 1u);
}

// The filter's sharpen and structure steps and its curve lookup, in doubles.
FloatImage DetailReference(const FloatImage& frame, const FloatImage& blur,
                           const std::vector<uint8_t>& curves, int gw, int gh, float structure,
                           float sharpen) {
  // Lays the curves out as the cell's texture does, 64 columns per tile, with the values scaled to
  // 0..1 in the first channel.
  FloatImage curveImage(gw * 64, gh);
  for (int y = 0; y < gh; ++y)
    for (int x = 0; x < gw * 64; ++x)
      curveImage.At(x, y, 0) = curves[static_cast<std::size_t>(y) * gw * 64 + x] / 255.0f;
  FloatImage out(frame.width, frame.height);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const float u = (x + 0.5f) / frame.width;
      const float v = (y + 0.5f) / frame.height;
      double t[3], c[3], b[3];
      for (int k = 0; k < 3; ++k) {
        c[k] = frame.At(x, y, k);
        t[k] = c[k];
        b[k] = lvtest::SampleBilinear(blur, u, v, k);
      }
      const double L = 0.3333 * c[0] + 0.5 * c[1] + 0.1667 * c[2];
      // Detail is the pixel's luma minus the blurred luma, positive where the pixel is brighter
      // than its surroundings. Both sums use weights that add up to 1, so a flat area gives 0.
      const double hDetail = L - (0.3333 * b[0] + 0.5 * b[1] + 0.1667 * b[2]);
      // A sharpen degree of 0 or below leaves the colours alone, whereas structure is applied for
      // negative values too.
      if (sharpen > 0.0f) {
        for (double& tk : t) tk = std::min(std::max(tk + hDetail * sharpen, 0.0), 1.0);
      }
      if (structure != 0.0f) {
        // Adding the negated detail turns L back into the blurred luma, but moves it by 0.1 at
        // most. With L = 0.6 and a blurred luma of 0.4, the lookup uses 0.5. It starts from the
        // unsharpened luma.
        const double m = std::min(std::max(L + std::min(std::max(-hDetail, -0.1), 0.1), 0.0), 1.0);
        const double px = u * gw, py = v * gh;
        double sx = std::floor(px - 0.5), sy = std::floor(py - 0.5);
        // The fractions and the right-hand neighbours are taken before sx and sy are clamped. At
        // px = 0.3, sx is -1, fx is 0.8 and the neighbour is 0; after the clamp both sides are
        // tile 0, so the border does not fade towards a tile outside the grid.
        const double fx = px - (sx + 0.5), fy = py - (sy + 0.5);
        const double ux = std::min(sx + 1, gw - 1.0), uy = std::min(sy + 1, gh - 1.0);
        sx = std::max(sx, 0.0);
        sy = std::max(sy, 0.0);
        auto at = [&](double tx, double ty) {
          // The column is the tile plus the luma as a fraction of its 64 entries. The row gets a
          // fixed offset of 0.02, which is half a row when there are 25 of them.
          return lvtest::SampleBilinear(curveImage, static_cast<float>((tx + m) / gw),
                                        static_cast<float>(ty / gh + 0.02), 0);
        };
        const double top = at(sx, sy) * (1 - fx) + at(ux, sy) * fx;
        const double bottom = at(sx, uy) * (1 - fx) + at(ux, uy) * fx;
        const double n = top * (1 - fy) + bottom * fy;
        const double I = L - 0.5;
        // With L = 0.5 and a curve value of 0.5, the bracket is 0.7 - 0.742 + 0.042 = 0, so O
        // stays 0 and the brightness does not move.
        const double O = L + structure * (1.4 * L - 1.484 * n + 0.042) - 0.5;
        // For a luma within 0..1 the divisor is at least 0.275 - 0.25 = 0.025, so it never reaches
        // 0, and the cap of 5 holds back the large ratios near black and white. At structure 1 an
        // unmoved mid grey gets a gain of 1.2.
        const double gain =
            std::min((0.275 - O * O) / (0.275 - I * I) * (1 + structure / 5.0), 5.0);
        // The colours, sharpened or not, are spread around the original luma and moved to the new
        // one. The result is not clamped, which is why the filter is compared on a float target.
        for (double& tk : t) tk = O + (tk - L) * gain + 0.5;
      }
      for (int k = 0; k < 3; ++k) out.At(x, y, k) = static_cast<float>(t[k]);
      out.At(x, y, 3) = 1.0f;
    }
  return out;
}

// Values k / 256 within [0.25, 0.75], exact in half floats.
FloatImage MidRange(FloatImage image) {
  // Maps 0 to 64/256 and 1 to 192/256. Alpha is squeezed as well, so the frame going into the
  // filter is not opaque.
  for (float& p : image.pixels) p = std::round(64.0f + p * 128.0f) / 256.0f;
  return image;
}

TEST_F(EnhanceDetailTest, FilterMatchesItsReference) {
  // Mid-range colours: near black or white the structure gain divides by almost 0, and any
  // rounding of the curve lookup would be amplified many times.
  const FloatImage frame = MidRange(lvtest::RandomImage(40, 50, 11));
  // The blur image has half the frame's size, so the test also covers its bilinear enlargement.
  const FloatImage blur = MidRange(lvtest::RandomImage(20, 25, 12));
  // The driver filters a one-byte texture to about one byte, which the structure gain would
  // amplify; so each tile's curve is flat in the mid range the pixels reach, and with 25 tile
  // rows the row offset lands on row centres. A wrong offset would blend rows that differ.
  constexpr int kGridWidth = 3;
  constexpr int kGridHeight = 25;
  std::vector<uint8_t> curves(kGridWidth * kGridHeight * 64);
  for (int r = 0; r < kGridHeight; ++r)
    for (int c = 0; c < kGridWidth; ++c)
      for (int j = 0; j < 64; ++j) {
        // The largest value is 60 + 120 + 60 = 240, so nothing wraps. Neighbouring rows differ by
        // 5 and columns by 30, enough to expose a wrong tile or weight.
        curves[(r * kGridWidth + c) * 64 + j] = static_cast<uint8_t>(60 + 5 * r + 30 * c);
      }
  auto frameTexture = lvtest::MakeTexture(frame);
  auto blurTexture = lvtest::MakeTexture(blur);
  ServiceEngine::GLTexture curveTexture(kGridWidth * 64, kGridHeight, curves.data(), GL_LUMINANCE);
  GLEnhanceDetailProcessFilter filter;
  filter.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(filter.Initialize());
  // Registering the same name again returns the filter's own program, which shows that Initialize
  // stored it under that name.
  EXPECT_EQ(m_context->GetGLProgramService()->RegisterProgramFromShaderData(
                "OGL_ENHANCE_DETAIL_PROCESS", "", "", ""),
            filter.m_pRefProgram);
  filter.SetCanvasSize(frame.width, frame.height);
  filter.m_bExternalFBO = true;
  filter.m_nGridWidth = kGridWidth;
  filter.m_nGridHeight = kGridHeight;
  struct Case {
    float structure, sharpen;
    bool unchanged;
  };
  // The last two cases switch both steps off, once by zeros and once by a negative sharpen degree,
  // and must return the frame's colours.
  const Case cases[] = {{0.6f, 0.8f, false}, {1.0f, 0.0f, false}, {-0.5f, 0.3f, false},
                        {0.0f, 1.2f, false}, {0.0f, 0.0f, true},  {0.0f, -1.0f, true}};
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.structure << " " << c.sharpen);
    filter.BindSource(frameTexture.get(), 0);
    filter.BindSource(blurTexture.get(), 1);
    filter.BindMaterial(&curveTexture, 0);
    filter.m_fStructureDegree = c.structure;
    filter.m_fSharpenDegree = c.sharpen;
    lvtest::FloatTarget target(frame.width, frame.height);
    lvtest::LogCapture log;
    filter.FilterWholeCanvasToFBO();
    EXPECT_TRUE(log.Entries().empty());
    const FloatImage out = target.Read();
    EXPECT_LT(lvtest::MaxDifference(out, DetailReference(frame, blur, curves, kGridWidth,
                                                         kGridHeight, c.structure, c.sharpen)),
              kFloatTolerance);
    // The frame's alpha is 0.75 at most while the filter writes 1, so the copy is made opaque
    // before it is compared.
    FloatImage opaque = frame;
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x) opaque.At(x, y, 3) = 1.0f;
    if (c.unchanged) {
      EXPECT_LT(lvtest::MaxDifference(out, opaque), kFloatTolerance);
    }
  }

  // Takes the curve texture away while both sources stay bound, so the one expected message can be
  // put down to it.
  filter.BindMaterial(nullptr, 0);
  lvtest::LogCapture log;
  filter.FilterWholeCanvasToFBO();
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0].tag, "EffectEngine");
  EXPECT_EQ(log.Entries()[0].text,
            "GLEnhanceDetailProcessFilter::CheckTexture::return false. Blur/Hist Texture is "
            "nullptr!");
}

TEST_F(EnhanceDetailTest, KeysDegreesAndRequiredData) {
  auto cell = MakeCell(DetailEntry());
  EXPECT_EQ(cell->m_vecDegreeParams.size(), 2u);
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{47}));
  // The index has to be registered on request; reading the cell merely lists it in
  // m_vecRequireDataIndex.
  cell->RegisterRequireData();
  EXPECT_TRUE(m_context->GetRequireDataService()->IsRequire(47));
  cell->UnregisterRequireData();
  lv_json out;
  cell->Write(out);
  EXPECT_EQ(JsonKeys(out), (std::vector<std::string>{"EffectName", "TileCount", "SampleInterval",
                                                     "EnableFixedScaleSize", "ScaleFactor",
                                                     "StructDegreeParam", "SharpenDegreeParam"}));
  lv_json fixedEntry = DetailEntry();
  fixedEntry["EnableFixedScaleSize"] = true;
  fixedEntry["FixedScaleSize"] = {720, 960};
  fixedEntry["DegreeParam"] = {{"ParamFlag", 4}, {"Default", 1.0}};
  auto fixed = MakeCell(fixedEntry);
  lv_json fixedOut;
  fixed->Write(fixedOut);
  // With a fixed size the key FixedScaleSize takes the place of ScaleFactor. Reading a DegreeParam
  // brings ForceDisableFBOFetch and DegreeParam into the output, both after the two specific
  // degrees.
  EXPECT_EQ(JsonKeys(fixedOut), (std::vector<std::string>{
                                    "EffectName", "TileCount", "SampleInterval",
                                    "EnableFixedScaleSize", "FixedScaleSize", "StructDegreeParam",
                                    "SharpenDegreeParam", "ForceDisableFBOFetch", "DegreeParam"}));
  EXPECT_EQ(fixedOut["FixedScaleSize"], lv_json::array({720, 960}));

  lv_json shortSize = fixedEntry;
  // One number is not a size pair. The cell is still made, keeps 0 by 0 and logs the key.
  shortSize["FixedScaleSize"] = {480};
  lvtest::LogCapture log;
  auto kept = MakeCell(shortSize);
  EXPECT_EQ(kept->m_stScaleOpt.m_aFixedSize, (EffectEngine::ProcessSizeOption::SizePair{0, 0}));
  EXPECT_TRUE(log.Contains("FixedScaleSize"));

  // Either degree missing is enough to make Initialize fail, although the cell could be read.
  for (const char* missing : {"StructDegreeParam", "SharpenDegreeParam"}) {
    lv_json entry = DetailEntry();
    entry.erase(missing);
    auto partial = MakeCell(entry);
    EXPECT_FALSE(partial->Initialize()) << missing;
  }
  EXPECT_TRUE(cell->Initialize());
}

TEST_F(EnhanceDetailTest, WorkingSizeFixedOrScaledIsCappedAtTheFrame) {
  struct Case {
    bool fixed;
    int first, second;
    float factor;
    int width, height, expectedWidth, expectedHeight;
  };
  // The fixed pair turns with the frame: 720 by 960 for a portrait one, 960 by 720 for a landscape
  // one. A frame of 200 by 100 is smaller than the pair and keeps its own size. At factor 1 odd
  // sizes pass through unrounded.
  const Case cases[] = {
      {true, 720, 960, 0.5f, 1080, 1920, 720, 960}, {true, 720, 960, 0.5f, 1920, 1080, 960, 720},
      {true, 720, 960, 0.5f, 200, 100, 200, 100},   {false, 0, 0, 0.5f, 1080, 1920, 540, 960},
      {false, 0, 0, 1.0f, 1079, 1919, 1079, 1919},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    auto cell = MakeCell(DetailEntry());
    cell->m_stScaleOpt.m_bEnableFixedSize = c.fixed;
    cell->m_stScaleOpt.m_aFixedSize = {c.first, c.second};
    cell->m_stScaleOpt.m_fScaleFactor = c.factor;
    ASSERT_TRUE(cell->UpdateWorkSize(c.width, c.height));
    EXPECT_EQ(cell->m_stScaleOpt.m_nProcessWidth, c.expectedWidth);
    EXPECT_EQ(cell->m_stScaleOpt.m_nProcessHeight, c.expectedHeight);
  }
}

TEST_F(EnhanceDetailTest, ControlsShowTheirValues) {
  // Has to be on before the cell is read, because that is when the controls are made.
  m_context->GetGlobalStateService()->m_bParamControl = true;
  lv_json entry = DetailEntry();
  entry["TileCount"] = 25;
  auto cell = MakeCell(entry);
  const std::vector<std::string> keys = {"BlurSampleInterval", "TileCount",
                                         "ScaleFactor",        "SizeList",
                                         "FixedScaleSize",     "ForceDisableFBOFetch"};
  ASSERT_EQ(cell->m_vecParamControls.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(cell->m_vecParamControls[i]->GetKeyName(), keys[i]);
  }
  auto* tiles = dynamic_cast<EffectEngine::ParamSliderControl*>(cell->m_vecParamControls[1].get());
  ASSERT_NE(tiles, nullptr);
  // The slider shows the tile count divided by 100, so 25 appears as 0.25 and a setting of 0.33
  // comes back as 33 tiles.
  EXPECT_FLOAT_EQ(tiles->GetValue(), 0.25f);
  tiles->SetValue(0.33f);
  tiles->SetChanged(true);
  tiles->Dispatch();
  EXPECT_EQ(cell->m_nTileCount, 33);
  auto* list = dynamic_cast<EffectEngine::ParamComboBoxControl*>(cell->m_vecParamControls[3].get());
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->GetItems().size(), 4u);
  EXPECT_EQ(list->GetItems()[0].strLabel, "00-360 * 480");
  EXPECT_EQ(list->GetItems()[3].strLabel, "03-960 * 1080");
  auto* fixed = dynamic_cast<EffectEngine::ParamBoolControl*>(cell->m_vecParamControls[4].get());
  ASSERT_NE(fixed, nullptr);
  // An arbitrary non-zero width, so that its reset to 0 is visible. The reset makes the next frame
  // work out its size again.
  cell->m_stScaleOpt.m_nCachedWidth = 99;
  fixed->SetValue(true);
  fixed->SetChanged(true);
  fixed->Dispatch();
  EXPECT_TRUE(cell->m_stScaleOpt.m_bEnableFixedSize);
  EXPECT_EQ(cell->m_stScaleOpt.m_nCachedWidth, 0);
  // The two ways of sizing exclude each other in the controls: the fixed size unlocks the size
  // list and locks the scale factor.
  EXPECT_TRUE(list->IsEnabled());
  EXPECT_FALSE(cell->m_vecParamControls[2]->IsEnabled());
  m_context->GetGlobalStateService()->m_bParamControl = false;
}

TEST_F(EnhanceDetailTest, CellDrawsWithItsCpuImageAndLeavesFramesItCannotDraw) {
  constexpr int kSize = 48;
  const FloatImage input = lvtest::RandomByteImage(kSize, kSize, 21);
  const FloatImage back = lvtest::RandomByteImage(kSize, kSize, 22);
  std::vector<uint8_t> bytes = lvtest::ToBytes(input);
  Image image(kSize, kSize, bytes.data(), ImageFormat::RGBA, kSize * 4, 1);
  Image shortStride(kSize, kSize, bytes.data(), ImageFormat::RGBA, kSize * 4, 1);
  // One pixel short of a full row, 188 bytes instead of 192, which the cell has to turn down as
  // invalid image data.
  shortStride.m_nStride[0] = kSize * 4 - 4;
  struct Case {
    const char* name;
    Image* image;
    int tileCount;
    float factor;
    bool invalidFront;
    const char* message;
  };
  // The first case draws and the others must leave the pair alone. A null message means that the
  // log is not checked. Factor 0.2 on 48 pixels gives 9.6, the working side of about 10 that is
  // too small to draw.
  const Case cases[] = {
      {"draws", &image, 4, 0.5f, false, nullptr},
      {"no image", nullptr, 4, 0.5f, false,
       "EffectEnhanceDetailCell::Render:: Global Image Data is invalid"},
      {"stride below a row", &shortStride, 4, 0.5f, false,
       "EffectEnhanceDetailCell::Render:: Global Image Data is invalid"},
      {"tile count 0", &image, 0, 0.5f, false, "TileCount"},
      {"working side of 10", &image, 4, 0.2f, false, nullptr},
      {"front not valid", &image, 4, 0.5f, true, nullptr},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lv_json entry = DetailEntry();
    entry["TileCount"] = c.tileCount;
    entry["ScaleFactor"] = c.factor;
    auto cell = MakeCell(entry);
    ASSERT_TRUE(cell->Initialize());
    // Set after Initialize and before Render, because the cell looks for its image when it draws.
    m_context->GetGlobalStateService()->m_pSourceImage = c.image;
    lvtest::TestFrame frame(m_context.get(), input, back);
    if (c.invalidFront) frame.Pair().m_bFrontBound = false;
    ServiceEngine::GLFrameBufferObject* backFbo = frame.Pair().m_pBackFBO;
    const bool draws = std::string(c.name) == "draws";
    // Frames that cannot be drawn are rendered twice with a new log each time, so the message must
    // come on each frame and the first attempt must not leave a state in which the second one
    // draws.
    for (int i = 0; i < (draws ? 1 : 2); ++i) {
      lvtest::LogCapture log;
      cell->Render(&frame.Pair());
      if (c.message != nullptr) {
        EXPECT_TRUE(log.Contains(c.message));
        for (const lvtest::LogEntry& e : log.Entries()) EXPECT_EQ(e.tag, "ServiceEngine");
      }
    }
    EXPECT_EQ(frame.Swapped(), draws);
    if (draws) {
      // The output has to differ from the input by more than two byte levels, so a plain copy
      // would not pass as drawing.
      EXPECT_GT(lvtest::MaxDifference(frame.ReadFront(), input, 0, 2), 2.0f / 255.0f);
    } else {
      // The pair must still hold the same back buffer object, not merely one with equal pixels.
      EXPECT_EQ(frame.Pair().m_pBackFBO, backFbo);
      EXPECT_EQ(lvtest::MaxDifference(frame.ReadFront(), input), 0.0f);
      EXPECT_EQ(lvtest::MaxDifference(frame.ReadBack(), back), 0.0f);
    }
    // Holds for the refused frames as well: a buffer taken before the cell gives up has to go back
    // too.
    EXPECT_TRUE(AllBuffersReturned());
  }
}

}  // namespace
