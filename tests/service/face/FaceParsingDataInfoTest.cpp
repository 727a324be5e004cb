// The face-parsing textures on the shared surfaceless context: the two texel layouts, the
// canvas textures of all faces (per-channel maximum, with and without framebuffer fetch) and
// of one face, the region textures kept without warp, the matrices, and what each frame
// keeps. Faces are placed so that every canvas pixel centre falls on a region texel centre,
// so the CPU reference needs no filtering.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GLStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/gl/GLTexture.h"
#include "service/gl/PixelTestSupport.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using ServiceEngine::FaceDataItem;
using ServiceEngine::FaceParsingDataInfo;
using Texel = std::array<int, 4>;

constexpr int kCanvasW = 64, kCanvasH = 48;
// Detection pixels are twice the canvas pixels; parsing pixels map to two detection pixels,
// so one parsing texel covers one canvas pixel.
constexpr int kDetectW = 2 * kCanvasW, kDetectH = 2 * kCanvasH;

// One face's parsing: six planes (plane 0 is not read), its size and its canvas offset.
struct ParsingFace {
  int id = 0;
  int width = 0, height = 0;
  int canvasX = 0, canvasY = 0;
  // Item() hands out raw pointers into these vectors, so a face has to stay alive and unresized
  // for as long as its item is used.
  std::array<std::vector<uint8_t>, ServiceEngine::kFaceParsingPlaneCount> planes;

  // Planes are stored row by row with no padding: in a face 16 wide, pixel (3, 2) is byte 35.
  int P(int k, int i, int j) const { return planes[k][static_cast<size_t>(j) * width + i]; }
  // Planes 2 and 3 change places here: green takes plane 3 and blue takes plane 2.
  Texel Normal(int i, int j) const { return {P(1, i, j), P(3, i, j), P(2, i, j), P(4, i, j)}; }
  // Red and alpha carry the sum of planes 1 to 5, capped at a byte's maximum: five values of 60
  // add up to 300 and are stored as 255. Green and blue hold planes 5 and 4 on their own.
  Texel Feature(int i, int j) const {
    int s = 0;
    for (int k = 1; k <= 5; ++k) s += P(k, i, j);
    s = std::min(s, 255);
    return {s, P(5, i, j), P(4, i, j), s};
  }

  FaceDataItem Item() const {
    FaceDataItem item;
    item.m_bHasFaceId = 1;
    item.m_nFaceId = id;
    item.m_bHasFaceParsing = 1;
    item.m_nFaceParsingWidth = width;
    item.m_nFaceParsingHeight = height;
    for (int k = 0; k < ServiceEngine::kFaceParsingPlaneCount; ++k) {
      item.m_arrFaceParsingPlanes[k] = planes[k].data();
    }
    // Parsing pixels to detection pixels.
    const float m[6] = {2.0f, 0.0f, 2.0f * canvasX, 0.0f, 2.0f, 2.0f * canvasY};
    // The six numbers are two rows of an affine map. With canvasX = 10, region column 3 goes to
    // detection x = 2 * 3 + 20 = 26, which is canvas column 13.
    std::memcpy(item.m_arrFaceParsingDescriptor, m, sizeof(m));
    return item;
  }
};

ParsingFace MakeFace(int id, int width, int height, int canvasX, int canvasY, unsigned seed) {
  ParsingFace face;
  face.id = id;
  face.width = width;
  face.height = height;
  face.canvasX = canvasX;
  face.canvasY = canvasY;
  std::mt19937 rng(seed);
  // Five values of up to 110 average 275 in sum, so the feature layout meets both capped and
  // uncapped texels.
  std::uniform_int_distribution<int> value(0, 110);
  for (auto& plane : face.planes) {
    plane.resize(static_cast<size_t>(width) * height);
    for (uint8_t& v : plane) v = static_cast<uint8_t>(value(rng));
  }
  return face;
}

// The canvas the warps should draw: per texel the maximum over the faces that cover it.
std::vector<Texel> CanvasReference(const std::vector<const ParsingFace*>& faces, bool feature) {
  // Texels that no face covers stay zero in all four channels, as on a cleared canvas.
  std::vector<Texel> canvas(kCanvasW * kCanvasH, Texel{0, 0, 0, 0});
  for (const ParsingFace* f : faces) {
    for (int j = 0; j < f->height; ++j) {
      for (int i = 0; i < f->width; ++i) {
        const int x = f->canvasX + i, y = f->canvasY + j;
        // Only the right and bottom edges are clipped, so the canvas offsets of a face must not be
        // negative.
        if (x >= kCanvasW || y >= kCanvasH) continue;
        const Texel t = feature ? f->Feature(i, j) : f->Normal(i, j);
        Texel& c = canvas[y * kCanvasW + x];
        // A maximum does not depend on the order of the faces, so neither does the reference.
        for (int k = 0; k < 4; ++k) c[k] = std::max(c[k], t[k]);
      }
    }
  }
  return canvas;
}

lvtest::Pixels Read(const ServiceEngine::GLTexture* texture) {
  // A missing texture yields no pixels, which the size check in ExpectTexels reports as a failure
  // instead of a crash.
  if (texture == nullptr) return {};
  return lvtest::ReadTexture(texture->m_nTextureId, texture->m_nWidth, texture->m_nHeight);
}

// Every texel of `pixels` (width x height) within `tolerance` of `expected`.
void ExpectTexels(const lvtest::Pixels& pixels, int width, const std::vector<Texel>& expected,
                  int tolerance) {
  // Stops this helper only; the calling test carries on.
  ASSERT_EQ(pixels.size(), expected.size() * 4);
  int mismatches = 0;
  for (size_t n = 0; n < expected.size(); ++n) {
    for (int k = 0; k < 4; ++k) {
      // The counter goes up only for texels outside the tolerance. The first five are printed and
      // the rest are just counted, which keeps a wholly wrong texture from flooding the output.
      if (std::abs(pixels[n * 4 + k] - expected[n][k]) > tolerance && ++mismatches <= 5) {
        ADD_FAILURE() << "texel (" << n % width << ", " << n / width << ") channel " << k << ": "
                      << int(pixels[n * 4 + k]) << " != " << expected[n][k];
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

class FaceParsingDataInfoTest : public lvtest::GLTest {
 protected:
  // The info goes first because it was given a raw pointer to the context, and both go before the
  // base class tears down the GL environment they were created in. Some tests also call this by
  // hand between cases, followed by the base SetUp, so that the final automatic call finds a live
  // environment again.
  void TearDown() override {
    m_info.reset();
    m_context.reset();
    lvtest::GLTest::TearDown();
  }

  // A context (its GPU identity read now), the types required and an initialised info.
  void Start(const std::vector<int>& types) {
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    // The numbers select what gets built. As the tests use them, 9, 10 and 11 ask for the normal
    // layout as all-in-one, isolate and no-warp texture, and 12, 13 and 14 ask for the same three
    // in the feature layout.
    for (int type : types) m_context->GetRequireDataService()->AddRequire(type);
    m_context->GetFace2DService()->m_nDetectWidth = kDetectW;
    m_context->GetFace2DService()->m_nDetectHeight = kDetectH;
    m_info = std::make_unique<FaceParsingDataInfo>();
    m_info->SetServiceContext(m_context.get());
    ASSERT_TRUE(m_info->Initialize());
    // Comes after Initialize, since an info that failed to initialise keeps a canvas size of 0.
    m_info->SetCanvasSize(kCanvasW, kCanvasH);
  }

  bool Frame(const std::vector<const ParsingFace*>& faces) {
    std::vector<FaceDataItem> items;
    for (const ParsingFace* f : faces) items.push_back(f->Item());
    // Mirrors one frame: drop what the last one drew, then update. The items point into the faces'
    // planes, which the caller keeps alive during the call.
    m_info->Reset();
    return m_info->Update(items, static_cast<int32_t>(items.size()));
  }

  // Declared before the info so that, even without TearDown, members are destroyed in the right
  // order: info first, then context.
  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  std::unique_ptr<FaceParsingDataInfo> m_info;
};

TEST_F(FaceParsingDataInfoTest, InitialiseNeedsAContext) {
  lvtest::LogCapture log(LVCore::kLogError);
  FaceParsingDataInfo info;
  EXPECT_FALSE(info.Initialize());
  EXPECT_EQ(log.Texts(),
            std::vector<std::string>{"FaceParsingDataInfo::Initialize:: m_pServiceContextRef is "
                                     "nullptr!"});
  // Without a context the size is ignored and Update refuses even a single item.
  info.SetCanvasSize(64, 64);
  EXPECT_EQ(info.GetCanvasWidth(), 0);
  EXPECT_FALSE(info.Update({FaceDataItem()}, 1));
}

// Overlapping faces in the all-in-one texture: the per-channel maximum, read through
// framebuffer fetch (the Qualcomm identity) and through the auxiliary copy (this driver's).
TEST_F(FaceParsingDataInfoTest, OverlappingFacesGiveTheMaximumWithAndWithoutFramebufferFetch) {
  // Face a covers columns 10 to 25 and rows 8 to 19, face b columns 18 to 37 and rows 13 to 26.
  // They share an 8 x 7 block, where the maximum matters.
  const ParsingFace a = MakeFace(1, 16, 12, 10, 8, 11);
  const ParsingFace b = MakeFace(2, 20, 14, 18, 13, 12);
  const std::vector<Texel> normal = CanvasReference({&a, &b}, false);
  const std::vector<Texel> feature = CanvasReference({&a, &b}, true);
  struct Case {
    const char* vendor;  // null: the driver's own identity
    bool fetch;
  };
  const Case cases[] = {{"Qualcomm", true}, {nullptr, false}};
  ASSERT_FALSE(std::empty(cases));
  std::vector<lvtest::Pixels> results;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor != nullptr ? c.vendor : "driver");
    std::unique_ptr<lvtest::ScopedGpuIdentity> identity;
    // Has to be in place before Start, because the service context reads the GPU identity when it
    // is made.
    if (c.vendor != nullptr) identity = std::make_unique<lvtest::ScopedGpuIdentity>(c.vendor);
    Start({9, 12});
    ASSERT_EQ(m_context->GetGLStateService()->m_bSupportFramebufferFetch, c.fetch);
    ASSERT_TRUE(Frame({&a, &b}));
    const lvtest::Pixels n = Read(m_info->GetAllInOneNormalTexture());
    ExpectTexels(n, kCanvasW, normal, 1);
    ExpectTexels(Read(m_info->GetAllInOneFeatureTexture()), kCanvasW, feature, 1);
    results.push_back(n);
    // Each case needs a context of its own, as framebuffer fetch support is settled when the
    // context is created.
    TearDown();
    lvtest::GLTest::SetUp();
  }
  ASSERT_EQ(results.size(), 2u);
  ASSERT_EQ(results[0].size(), results[1].size());
  for (size_t k = 0; k < results[0].size(); ++k) {
    // Tighter than the two reference checks together: each path may differ from the reference by
    // 1, which alone would let the two lie 2 apart.
    ASSERT_LE(std::abs(results[0][k] - results[1][k]), 1) << k;
  }
}

TEST_F(FaceParsingDataInfoTest, AnIsolateTextureHoldsOnlyItsOwnFace) {
  const ParsingFace a = MakeFace(1, 16, 12, 10, 8, 21);
  const ParsingFace b = MakeFace(2, 20, 14, 18, 13, 22);
  // The faces overlap, so a texture that mixed them would show the other face's larger values
  // inside the shared block.
  Start({10, 13});
  ASSERT_TRUE(Frame({&a, &b}));
  ExpectTexels(Read(m_info->GetIsolateNormalTexture(1)), kCanvasW, CanvasReference({&a}, false), 1);
  ExpectTexels(Read(m_info->GetIsolateNormalTexture(2)), kCanvasW, CanvasReference({&b}, false), 1);
  ExpectTexels(Read(m_info->GetIsolateFeatureTexture(2)), kCanvasW, CanvasReference({&b}, true), 1);
  // Only what is required is built.
  EXPECT_EQ(m_info->GetAllInOneNormalTexture(), nullptr);
  EXPECT_EQ(m_info->GetNoWarpTexture(1), nullptr);
}

TEST_F(FaceParsingDataInfoTest, NoWarpTexturesHoldTheRegionInTheRequiredLayout) {
  const ParsingFace a = MakeFace(5, 17, 13, 4, 6, 31);
  // Lists the texels row by row, the order in which ExpectTexels numbers the pixels read back.
  auto region = [&](bool feature) {
    std::vector<Texel> texels;
    for (int j = 0; j < a.height; ++j) {
      for (int i = 0; i < a.width; ++i)
        texels.push_back(feature ? a.Feature(i, j) : a.Normal(i, j));
    }
    return texels;
  };
  struct Case {
    std::vector<int> types;
    bool feature;
  };
  // With both kinds required the shared entry ends in the feature layout.
  const Case cases[] = {{{11}, false}, {{14}, true}, {{11, 14}, true}};
  ASSERT_FALSE(std::empty(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.types.size() == 2 ? "both" : std::to_string(c.types[0]));
    Start(c.types);
    ASSERT_TRUE(Frame({&a}));
    const ServiceEngine::GLTexture* texture = m_info->GetNoWarpTexture(5);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->m_nWidth, a.width);
    EXPECT_EQ(texture->m_nHeight, a.height);
    // No tolerance, as the texture has the region's own size and nothing is resampled.
    ExpectTexels(Read(texture), a.width, region(c.feature), 0);
    // Both start values differ from what is expected, so a query that wrote nothing would fail the
    // checks.
    GLint wrap = 0;
    GLfloat border[4] = {1, 1, 1, 1};
    glBindTexture(GL_TEXTURE_2D, texture->m_nTextureId);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glBindTexture(GL_TEXTURE_2D, 0);
    // With a zero border, sampling outside the region gives zero instead of repeating its edge
    // texels.
    EXPECT_EQ(wrap, GL_CLAMP_TO_BORDER);
    EXPECT_EQ(std::vector<float>(border, border + 4), std::vector<float>(4, 0.0f));
    TearDown();
    lvtest::GLTest::SetUp();
  }
}

TEST_F(FaceParsingDataInfoTest, TheMatrixMapsNormalisedFramePositionsIntoTheRegion) {
  const ParsingFace a = MakeFace(3, 16, 12, 10, 8, 41);
  Start({11});
  const FaceParsingDataInfo::Matrix3 identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Before the first frame the matrix for this face is the identity, the same answer that an
  // unknown id gets at the end.
  EXPECT_EQ(m_info->GetMatrix(3), identity);
  ASSERT_TRUE(Frame({&a}));
  // Region pixels -> detection: x 2u + 20, y 2v + 16, over a 128 x 96 detection size.
  const FaceParsingDataInfo::Matrix3 expected = {128.0f / 2.0f / 16.0f,
                                                 0.0f,
                                                 -20.0f / 2.0f / 16.0f,
                                                 0.0f,
                                                 96.0f / 2.0f / 12.0f,
                                                 -16.0f / 2.0f / 12.0f,
                                                 0.0f,
                                                 0.0f,
                                                 1.0f};
  // In x the matrix computes 4X - 0.625. The region's left edge lies at detection 20, X = 20 / 128
  // = 0.15625, and maps to 0; its right edge at 52, X = 0.40625, maps to 1.
  const FaceParsingDataInfo::Matrix3 got = m_info->GetMatrix(3);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(got[k], expected[k], 1e-5f) << k;
  EXPECT_EQ(m_info->GetMatrix(99), identity);
}

TEST_F(FaceParsingDataInfoTest, AFaceThatLeavesLosesItsEntries) {
  const ParsingFace a = MakeFace(1, 16, 12, 10, 8, 51);
  const ParsingFace b = MakeFace(2, 16, 12, 30, 20, 52);
  Start({10, 11});
  ASSERT_TRUE(Frame({&a, &b}));
  ASSERT_NE(m_info->GetIsolateNormalTexture(2), nullptr);
  ASSERT_NE(m_info->GetNoWarpTexture(2), nullptr);
  const FaceParsingDataInfo::Matrix3 identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Confirms that face 2 had entries at all, so that their absence after the next frame means they
  // were removed.
  ASSERT_NE(m_info->GetMatrix(2), identity);
  // Face 2 is missing from this frame. Its textures and matrix must go, while those of face 1 stay
  // available.
  ASSERT_TRUE(Frame({&a}));
  EXPECT_EQ(m_info->GetIsolateNormalTexture(2), nullptr);
  EXPECT_EQ(m_info->GetNoWarpTexture(2), nullptr);
  EXPECT_EQ(m_info->GetMatrix(2), identity);
  EXPECT_NE(m_info->GetIsolateNormalTexture(1), nullptr);
  EXPECT_NE(m_info->GetNoWarpTexture(1), nullptr);
  EXPECT_NE(m_info->GetMatrix(1), identity);
}

TEST_F(FaceParsingDataInfoTest, SmallCanvasesAndRegionsAreSkipped) {
  struct Case {
    const char* name;
    int canvasW, canvasH, parsingW, parsingH;
  };
  const Case cases[] = {{"canvas width 10", 10, kCanvasH, 16, 12},
                        {"canvas height 10", kCanvasW, 10, 16, 12},
                        {"parsing width 10", kCanvasW, kCanvasH, 10, 12},
                        {"parsing height 10", kCanvasW, kCanvasH, 16, 10}};
  ASSERT_FALSE(std::empty(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start({9, 10, 11});
    // Replaces the size set by Start. The rows that test the parsing size pass the usual canvas
    // again.
    m_info->SetCanvasSize(c.canvasW, c.canvasH);
    const ParsingFace a = MakeFace(1, c.parsingW, c.parsingH, 4, 4, 61);
    // A side of exactly 10 is already too small. A small canvas makes the whole update fail,
    // whereas a small region only skips that face's textures and the update still succeeds.
    const bool canvasTooSmall = c.canvasW <= 10 || c.canvasH <= 10;
    EXPECT_EQ(Frame({&a}), !canvasTooSmall);
    EXPECT_EQ(m_info->GetAllInOneNormalTexture(), nullptr);
    EXPECT_EQ(m_info->GetIsolateNormalTexture(1), nullptr);
    EXPECT_EQ(m_info->GetNoWarpTexture(1), nullptr);
    TearDown();
    lvtest::GLTest::SetUp();
  }
}

TEST_F(FaceParsingDataInfoTest, TheFrameResetDropsTheCanvasFormsButKeepsTheRegion) {
  const ParsingFace a = MakeFace(1, 16, 12, 10, 8, 71);
  Start({9, 10, 11, 12, 13});
  ASSERT_TRUE(Frame({&a}));
  // All five must exist first, or the null checks after the reset would prove nothing.
  ASSERT_NE(m_info->GetAllInOneNormalTexture(), nullptr);
  ASSERT_NE(m_info->GetAllInOneFeatureTexture(), nullptr);
  ASSERT_NE(m_info->GetIsolateNormalTexture(1), nullptr);
  ASSERT_NE(m_info->GetIsolateFeatureTexture(1), nullptr);
  ASSERT_NE(m_info->GetNoWarpTexture(1), nullptr);
  // Called without an update after it, to show what the reset does by itself.
  m_info->Reset();
  EXPECT_EQ(m_info->GetAllInOneNormalTexture(), nullptr);
  EXPECT_EQ(m_info->GetAllInOneFeatureTexture(), nullptr);
  EXPECT_EQ(m_info->GetIsolateNormalTexture(1), nullptr);
  EXPECT_EQ(m_info->GetIsolateFeatureTexture(1), nullptr);
  EXPECT_NE(m_info->GetNoWarpTexture(1), nullptr);
}

TEST_F(FaceParsingDataInfoTest, TheAllInOneTextureIsClearedEveryFrame) {
  const ParsingFace a = MakeFace(1, 16, 12, 10, 8, 81);
  const ParsingFace b = MakeFace(2, 16, 12, 40, 30, 82);
  Start({9});
  ASSERT_TRUE(Frame({&a}));
  ASSERT_TRUE(Frame({&b}));
  // The two faces do not overlap: a ends at column 25 and b starts at column 40. Anything left
  // over from the first frame would therefore show up where the reference is zero.
  ExpectTexels(Read(m_info->GetAllInOneNormalTexture()), kCanvasW, CanvasReference({&b}, false), 1);
}

}  // namespace
