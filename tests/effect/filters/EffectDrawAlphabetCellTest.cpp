// The text cell: the built-in metrics and glyph strip agree, a glyph's quad, the pen walk over
// one and two columns, and the drawn glyphs against a CPU blend of the strip's cells.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effect/filters/EffectDrawAlphabetCell.h"
#include "service/core/MakeIdPairKey.h"
#include "service/filter/GLBaseFilter.h"
#include "service/image/Image.h"
#include "tests/effect/filters/FilterCellTestSupport.h"

namespace {

using EffectEngine::EffectDrawAlphabetCell;
using lvtest::FloatImage;

const std::string kStripName = ServiceEngine::MakeBuiltInResourceName(1166466556, 252005700);

std::string StripFile() {
  return std::string(LV_RESOURCES_DIR) + "/render/BuildIn/Material/" + kStripName;
}

class EffectDrawAlphabetCellTest : public lvtest::FilterCellTest {
 protected:
  void SetUp() override {
    FilterCellTest::SetUp();
    m_strip = std::make_unique<ServiceEngine::Image>(StripFile(), false);
  }
  // Alpha 0..255 of strip pixel (x, y).
  int StripAlpha(int x, int y) const {
    return m_strip->m_pPlane[0][y * m_strip->m_nStride[0] + 4 * x + 3];
  }
  std::unique_ptr<ServiceEngine::Image> m_strip;
};

TEST_F(EffectDrawAlphabetCellTest, TheTellingMetricRows) {
  struct Row {
    int first, last;  // byte range
    int a, b, advance;
  };
  const std::vector<Row> rows = {{0, 31, 7, 28, 17},  {32, 32, 0, 35, 17},  {33, 33, 6, 5, 5},
                                 {48, 48, 3, 25, 13}, {65, 65, -1, 39, 19}, {87, 87, -1, 55, 27},
                                 {97, 97, 2, 27, 14}, {105, 105, 4, 5, 4},  {128, 159, 35, 35, 34},
                                 {160, 160, 0, 0, 0}};
  ASSERT_FALSE(rows.empty());
  EffectDrawAlphabetCell cell;
  for (const Row& r : rows) {
    for (int c = r.first; c <= r.last; ++c) {
      EXPECT_EQ(cell.m_nGlyphMetrics[0][c], r.a) << c;
      EXPECT_EQ(cell.m_nGlyphMetrics[1][c], r.b) << c;
      EXPECT_EQ(cell.Advance(static_cast<unsigned char>(c)), r.advance) << c;
    }
  }
}

TEST_F(EffectDrawAlphabetCellTest, TheStripHoldsInkOnlyInPrintableCellsAndWithinTheirAdvance) {
  ASSERT_TRUE(m_strip->IsValid());
  ASSERT_EQ(m_strip->m_eFormat, ServiceEngine::ImageFormat::RGBA);
  ASSERT_EQ(m_strip->m_nWidth, 128 * 28);
  ASSERT_EQ(m_strip->m_nHeight, 28);
  EffectDrawAlphabetCell cell;
  for (int c = 0; c < 128; ++c) {
    int ink = 0;
    int outside = 0;
    for (int y = 0; y < 28; ++y) {
      for (int x = 0; x < 28; ++x) {
        if (StripAlpha(c * 28 + x, y) == 0) continue;
        ++ink;
        outside += x >= cell.Advance(static_cast<unsigned char>(c)) ? 1 : 0;
      }
    }
    if (c <= 32 || c == 127) {
      EXPECT_EQ(ink, 0) << c;
    } else {
      EXPECT_GT(ink, 0) << c;
      EXPECT_EQ(outside, 0) << c;
    }
  }
}

TEST_F(EffectDrawAlphabetCellTest, AGlyphQuadAndThePenWalk) {
  float positions[8];
  float texcoords[8];
  EffectDrawAlphabetCell::GlyphQuad('A', 10.0f, 20.0f, positions, texcoords);
  EXPECT_EQ(std::vector<float>(positions, positions + 8),
            (std::vector<float>{10, 20, 10, 48, 38, 48, 38, 20}));
  const float u0 = 65.0f / 128, u1 = 66.0f / 128;
  EXPECT_EQ(std::vector<float>(texcoords, texcoords + 8),
            (std::vector<float>{u0, 0, u0, 1, u1, 1, u1, 0}));
  EXPECT_EQ(std::vector<uint16_t>(EffectDrawAlphabetCell::kGlyphIndices,
                                  EffectDrawAlphabetCell::kGlyphIndices + 6),
            (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));

  EffectDrawAlphabetCell cell;
  std::vector<std::pair<float, float>> pens;
  const auto record = [&](unsigned char, float x, float y) { pens.emplace_back(x, y); };
  // An empty line moves the pen down too; a line's bytes advance by their metrics.
  cell.WalkPen({"", "Ai"}, 1080, 1920, record);
  EXPECT_EQ(pens, (std::vector<std::pair<float, float>>{{0, 28}, {19, 28}}));
  // 68 lines in the first column of 1080 x 1920, the last at 1876; then the second column at
  // 600 from its top, restarting there when it fills.
  std::vector<std::string> lines(68 * 2 + 1, "x");
  pens.clear();
  cell.WalkPen(lines, 1080, 1920, record);
  ASSERT_EQ(pens.size(), lines.size());
  for (int i = 0; i < 68; ++i) EXPECT_EQ(pens[i], (std::pair<float, float>{0, 28.0f * i})) << i;
  EXPECT_EQ(pens[68], (std::pair<float, float>{600, 0}));
  EXPECT_EQ(pens[69], (std::pair<float, float>{600, 28}));
  EXPECT_EQ(pens[135], (std::pair<float, float>{600, 28.0f * 67}));
  EXPECT_EQ(pens[136], (std::pair<float, float>{600, 0}));
}

TEST_F(EffectDrawAlphabetCellTest, GlyphsAreTheStripCellsBlendedByAlphaForOneFrame) {
  ASSERT_TRUE(m_strip->IsValid());
  ASSERT_TRUE(m_strip->Save((m_dir.Path() + "/" + kStripName).c_str()));
  EffectDrawAlphabetCell cell;
  cell.SetServiceContext(m_context.get());
  ASSERT_TRUE(cell.Initialize());
  ASSERT_NE(cell.m_pGlyphTexture, nullptr);
  const FloatImage frame = Frame();
  // Two lines; bytes past the strip draw its blank last cell.
  const std::vector<std::string> lines = {"A!g", std::string("\x80"
                                                             "W",
                                                             2)};
  cell.AppendTexts({lines[0]});
  cell.AppendTexts({lines[1]});
  FloatImage out;
  RenderCell(cell, frame, frame, &out);
  EXPECT_TRUE(cell.m_vecTexts.empty());
  // The CPU: each glyph's cell over the frame by its alpha, in drawing order.
  FloatImage expected = frame;
  cell.WalkPen(lines, kSide, kSide, [&](unsigned char c, float px, float py) {
    const int cellIndex = std::min<int>(c, 127);
    for (int y = 0; y < 28; ++y) {
      for (int x = 0; x < 28; ++x) {
        const int fx = static_cast<int>(px) + x, fy = static_cast<int>(py) + y;
        if (fx >= kSide || fy >= kSide) continue;
        const uint8_t* t =
            m_strip->m_pPlane[0] + y * m_strip->m_nStride[0] + 4 * (cellIndex * 28 + x);
        const float a = t[3] / 255.0f;
        for (int k = 0; k < 3; ++k) {
          expected.At(fx, fy, k) = expected.At(fx, fy, k) * (1 - a) + t[k] / 255.0f * a;
        }
      }
    }
  });
  int wrong = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      for (int k = 0; k < 3; ++k)
        wrong += std::abs(out.At(x, y, k) - expected.At(x, y, k)) > 2.0f / 255;
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(Changed(frame, out).count, 50);
  // Outside the quads of the two lines (56 rows) nothing changed.
  for (int y = 56; y < kSide; ++y) EXPECT_NEAR(out.At(100, y, 0), frame.At(100, y, 0), 0.5f / 255);
  // The lines were drawn once: the next frame stays as it is.
  RenderCell(cell, frame, frame, &out);
  EXPECT_EQ(CountBeyond(out, frame, 0.5f / 255), 0);
  GLboolean blending = GL_TRUE;
  glGetBooleanv(GL_BLEND, &blending);
  EXPECT_EQ(blending, GL_FALSE);
}

}  // namespace
