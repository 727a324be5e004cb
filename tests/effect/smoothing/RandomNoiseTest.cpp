// The film-grain filter on float targets (its properties: no grain on white or at density 0,
// black stays black, a pattern that moves with the frame and keeps the mean), its program and
// refusals; the grain cell on RGBA8 frames: the frame counter, drawing without an active
// degree, and the frames it must leave alone.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/Json.h"
#include "effect/smoothing/EffectRandomNoiseCell.h"
#include "effect/smoothing/GLRandomNoiseFilterCollection.h"
#include "service/gl/GLProgramService.h"
#include "support/LogCapture.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using EffectEngine::EffectRandomNoiseCell;
using EffectEngine::GLRandomNoiseFilterCollection;
using LVCore::lv_json;
using lvtest::FloatImage;

// This is tighter than half an 8-bit step (0.5 / 255 is about 0.00196), so a pass that rounded to
// bytes on the way could exceed it.
constexpr float kFloatTolerance = 1e-3f;

// The image is taken by value, so the caller's copy keeps its own alpha. Expected images go
// through here because the filter is expected to write alpha 1 whatever the source held.
FloatImage Opaque(FloatImage image) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) image.At(x, y, 3) = 1.0f;
  return image;
}

class GLRandomNoiseFilterTest : public lvtest::FilterTest {
 protected:
  // The context has to be set before Initialize, which fails without one. The tests make the
  // target themselves, hence m_bExternalFBO. A failed ASSERT here leaves only this helper, and the
  // calling test runs on.
  void Prepare(GLRandomNoiseFilterCollection& filter, int width, int height) {
    filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(filter.Initialize());
    filter.SetCanvasSize(width, height);
    filter.m_bExternalFBO = true;
  }
  FloatImage Draw(GLRandomNoiseFilterCollection& filter, const FloatImage& input, float frame,
                  float density) {
    // The texture lives only as long as this call, so slot 0 is cleared after the draw and the
    // filter is not left with a pointer to a destroyed texture.
    auto texture = lvtest::MakeTexture(input);
    filter.BindSource(texture.get(), 0);
    filter.m_fFrameNumber = frame;
    filter.m_fDensity = density;
    // Nothing else here chooses a target, so the draw relies on this one being made directly
    // before it.
    lvtest::FloatTarget target(input.width, input.height);
    filter.FilterWholeCanvasToFBO();
    filter.BindSource(nullptr, 0);
    return target.Read();
  }
};

TEST_F(GLRandomNoiseFilterTest, DensityZeroAndWhiteKeepTheColourAndBlackStaysBlack) {
  const FloatImage input = lvtest::RandomImage(32, 24, 1);
  GLRandomNoiseFilterCollection filter;
  Prepare(filter, input.width, input.height);
  // The sources are empty, so equality means the service hands back the program that Initialize
  // registered under this key.
  EXPECT_EQ(m_context->GetGLProgramService()->RegisterProgramFromShaderData(
                "OGL_RETOUCH_NOISE_PROCESS", "", "", ""),
            filter.m_pRefProgram);
  EXPECT_FALSE(filter.m_bUseFBOFetch);
  EXPECT_LT(lvtest::MaxDifference(Draw(filter, input, 3.0f, 0.0f), Opaque(input)), kFloatTolerance);
  const float densities[] = {0.3f, 1.0f, 2.5f};
  for (float density : densities) {
    SCOPED_TRACE(density);
    // White has luma 1 and so a grain weight of 1 - 1 = 0, which leaves the colour alone at each
    // density.
    EXPECT_LT(lvtest::MaxDifference(Draw(filter, FloatImage(8, 8, 1.0f), 5.0f, density),
                                    FloatImage(8, 8, 1.0f)),
              kFloatTolerance);
    FloatImage black = Opaque(FloatImage(8, 8, 0.0f));
    // Black has the full weight of 1, but the grain multiplies the colour, and 0 times any grain
    // is still 0.
    EXPECT_LT(lvtest::MaxDifference(Draw(filter, black, 5.0f, density), black), kFloatTolerance);
  }
}

// Both draws share input and density, so the frame number alone can account for the difference
// between them.
TEST_F(GLRandomNoiseFilterTest, GrainMovesWithTheFrameAndKeepsTheMean) {
  constexpr int kSize = 64;
  const FloatImage grey = Opaque(FloatImage(kSize, kSize, 0.5f));
  GLRandomNoiseFilterCollection filter;
  Prepare(filter, kSize, kSize);
  const FloatImage first = Draw(filter, grey, 1.0f, 1.0f);
  const FloatImage second = Draw(filter, grey, 2.0f, 1.0f);
  EXPECT_GT(lvtest::MaxDifference(first, second, 0, 2), 0.05f);
  // Weight 1 - luma = 0.5 on mid-grey: out / in = 0.5 + 0.5 n, n = 2 g in [0, 2].
  double ratio = 0.0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // Dividing by the grey input isolates the grain factor. An output of 0.6 gives r = 1.2,
      // hence n = 1.4 and g = 0.7.
      const float r = first.At(x, y, 0) / 0.5f;
      EXPECT_GE(r, 0.5f - kFloatTolerance);
      EXPECT_LE(r, 1.5f + kFloatTolerance);
      // Equal red and green show that one grain value scales the channels together, so the noise
      // changes brightness and not hue.
      EXPECT_NEAR(first.At(x, y, 1), first.At(x, y, 0), kFloatTolerance) << "one grain";
      ratio += r;
    }
  // The factor is 1 where n = 1, so the mean over 4096 pixels has to stay near 1; the 0.05 leaves
  // room for the chance spread of one pattern.
  EXPECT_NEAR(ratio / (kSize * kSize), 1.0, 0.05);
}

TEST_F(GLRandomNoiseFilterTest, RefusesWithoutContextOrSource) {
  GLRandomNoiseFilterCollection orphan;
  {
    lvtest::LogCapture log;
    EXPECT_FALSE(orphan.Initialize());
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].tag, "EffectEngine");
    EXPECT_EQ(log.Entries()[0].text,
              "GLRetouchNoiseFilter::Initialize:: m_pServiceContextRef is nullptr!");
  }
  GLRandomNoiseFilterCollection filter;
  Prepare(filter, 4, 4);
  // The target starts at 0.25 so that a draw which went ahead would show; the last check wants
  // exactly that value back.
  lvtest::FloatTarget target(4, 4, 0.25f);
  // The capture starts after Prepare, so the single entry counted below comes from the refused
  // draw alone.
  lvtest::LogCapture log;
  filter.FilterWholeCanvasToFBO();
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0].tag, "ServiceEngine");
  EXPECT_EQ(log.Entries()[0].text,
            "GLBaseFilter::CheckTexture::return false. Src Texture is nullptr!");
  EXPECT_EQ(lvtest::MaxDifference(target.Read(), FloatImage(4, 4, 0.25f)), 0.0f);
}

// Records the frame number of every draw.
class RecordingNoiseFilter : public GLRandomNoiseFilterCollection {
 public:
  // The number is noted before the base class draws, so it is the value the cell had set by the
  // time of the call.
  void FilterWholeCanvasToFBO() override {
    m_vecFrames.push_back(m_fFrameNumber);
    GLRandomNoiseFilterCollection::FilterWholeCanvasToFBO();
  }
  std::vector<float> m_vecFrames;
};

class EffectRandomNoiseCellTest : public lvtest::FilterTest {
 protected:
  // The default framebuffer is bound again first, so that no target of a test is still bound when
  // the base fixture tears down.
  void TearDown() override {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    lvtest::FilterTest::TearDown();
  }
  // The cell is read but not initialised, because some tests need to see Initialize fail. With
  // withDegree false the entry has no DegreeParam at all, which is a different case from a degree
  // of 0.
  std::unique_ptr<EffectRandomNoiseCell> MakeCell(double degree, bool withDegree = true) {
    lv_json entry = {{"EffectName", "RandomNoise"}};
    if (withDegree) entry["DegreeParam"] = {{"ParamFlag", 4}, {"Default", degree}};
    auto cell = std::make_unique<EffectRandomNoiseCell>();
    cell->SetEffectName("RandomNoise");
    cell->SetServiceContext(m_context.get());
    cell->Read(entry, "/effects/");
    return cell;
  }
};

TEST_F(EffectRandomNoiseCellTest, CountsFramesFromOneAndDrawsWithAnInactiveDegree) {
  auto cell = MakeCell(0.0);
  ASSERT_TRUE(cell->Initialize());
  auto recording = std::make_shared<RecordingNoiseFilter>();
  recording->m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(recording->Initialize());
  // The swap comes after the cell's own Initialize, so the recorder takes the place of the filter
  // the cell would otherwise draw with.
  cell->m_pNoiseFilter = recording;
  ASSERT_FALSE(cell->HasActiveDegree());
  const FloatImage input = lvtest::RandomByteImage(16, 16, 2);
  lvtest::TestFrame frame(m_context.get(), input, lvtest::RandomByteImage(16, 16, 3));
  cell->Render(&frame.Pair());
  EXPECT_TRUE(frame.Swapped());
  // A degree of 0 still draws and swaps, yet adds no grain: the bytes have to match exactly, apart
  // from alpha becoming 1.
  EXPECT_EQ(lvtest::MaxDifference(frame.ReadFront(), Opaque(input)), 0.0f);
  cell->Render(&frame.Pair());
  // The count rises before the draw, so the first frame is 1 and not 0, and afterwards the field
  // holds the number of the last frame drawn.
  EXPECT_EQ(recording->m_vecFrames, (std::vector<float>{1.0f, 2.0f}));
  EXPECT_EQ(cell->m_fFrameCount, 2.0f);

  lv_json out;
  cell->Write(out);
  // A size of 2 together with the two keys below means that nothing else is written, EffectName
  // included.
  EXPECT_EQ(out.size(), 2u);
  EXPECT_TRUE(out.contains("DegreeParam"));
  EXPECT_TRUE(out.contains("ForceDisableFBOFetch"));
}

TEST_F(EffectRandomNoiseCellTest, TwoFramesOfOneInputDiffer) {
  auto cell = MakeCell(1.0);
  ASSERT_TRUE(cell->Initialize());
  const FloatImage input = Opaque(FloatImage(32, 32, 0.4f));
  lvtest::TestFrame first(m_context.get(), input, input);
  cell->Render(&first.Pair());
  // The second frame has the same pixels but goes through the same cell. A new cell would start
  // counting at 1 again and repeat the pattern.
  lvtest::TestFrame second(m_context.get(), input, input);
  cell->Render(&second.Pair());
  EXPECT_GT(lvtest::MaxDifference(first.ReadFront(), second.ReadFront()), 0.05f);
  EXPECT_GT(lvtest::MaxDifference(first.ReadFront(), input), 0.05f);
}

TEST_F(EffectRandomNoiseCellTest, NeverInitialisesWithoutADegreeAndNeverSwapsAFailedDraw) {
  auto bare = MakeCell(1.0, false);
  EXPECT_FALSE(bare->Initialize());
  const FloatImage input = lvtest::RandomByteImage(16, 16, 4);
  const FloatImage back = lvtest::RandomByteImage(16, 16, 5);
  {
    lvtest::TestFrame frame(m_context.get(), input, back);
    bare->Render(&frame.Pair());
    EXPECT_FALSE(frame.Swapped());
  }
  auto cell = MakeCell(1.0);
  ASSERT_TRUE(cell->Initialize());
  lvtest::TestFrame frame(m_context.get(), input, back);
  // With the front marked as not bound the draw has to be refused. The pair must then keep its
  // back buffer, and both images must stay byte for byte as they were.
  frame.Pair().m_bFrontBound = false;
  ServiceEngine::GLFrameBufferObject* backFbo = frame.Pair().m_pBackFBO;
  cell->Render(&frame.Pair());
  EXPECT_FALSE(frame.Swapped());
  EXPECT_EQ(frame.Pair().m_pBackFBO, backFbo);
  EXPECT_EQ(lvtest::MaxDifference(frame.ReadBack(), back), 0.0f);
  EXPECT_EQ(lvtest::MaxDifference(frame.ReadFront(), input), 0.0f);
}

}  // namespace
