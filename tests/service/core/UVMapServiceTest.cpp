// The UV map service on the shared surfaceless context: the stage walk of a frame, the map
// buffers and their regeneration, the warp through the map with the mode's sample type, and
// the read-back of the offsets in every orientation.

#include <GLES3/gl32.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/core/UVMapService.h"
#include "service/filter/GLUVMapWarpFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "service/gl/PixelTestSupport.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using lvtest::Pixels;
using ServiceEngine::GLFrameBufferObject;
using ServiceEngine::GLTexture;
using ServiceEngine::UVMapService;

// Runs a UV map service on a real GL context and checks its stage counter, its map buffers and the
// pixels it produces. The stage is -1 until an enabled service gets a usable image size, which
// makes it 0; the clear makes it 1, written offsets 2 and an applied warp 3. Ready brings a
// service to stage 0 and WriteOffsets takes it on to 2, the stage that warping and read-back need.
// The fixture holds the service context, and some tests replace it part-way to begin again at -1.
constexpr char kNoBuffer[] = "UVMapService::SetProcImageSize::failed to generate buffer";

// Owns one ServiceContext for the running test. The pointers from Global and Map are borrowed from
// it, so they must be fetched again after a test assigns a new context.
class UVMapServiceTest : public lvtest::GLTest {
 protected:
  // The GL base is set up first, because the services create textures and framebuffers during the
  // test.
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  void TearDown() override {
    // The context goes before the base is torn down, so that the services can still delete their
    // GL objects while GL is there.
    m_context.reset();
    lvtest::GLTest::TearDown();
  }

  ServiceEngine::GlobalStateService* Global() { return m_context->GetGlobalStateService(); }
  UVMapService* Map() { return m_context->GetUVMapService(); }

  // An enabled service past SetProcImageSize.
  UVMapService* Ready(int width, int height) {
    // The service must be enabled before it gets its size: a disabled one ignores the size and
    // stays at stage -1.
    UVMapService* map = Map();
    map->SetEnable(true);
    map->SetProcImageSize(width, height);
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns a pointer.
    EXPECT_EQ(map->m_nDataStage, 0);
    return map;
  }

  // What a reshaping cell does: packed offsets into the front of the map, then MarkWritten.
  static void WriteOffsets(UVMapService* map, float r, float g, float b, float a) {
    // The clear has to come before the write. It zeroes the front buffer, and without it
    // MarkWritten would find stage 0 and refuse to move on.
    map->ClearMap();
    // A failing ASSERT leaves this helper and not the calling test, so the stage then stays at 1.
    ASSERT_TRUE(map->m_pDoubleBuffer->BindFront());
    // The four channels are two differences: x is (r - g) / 8 and y is (b - a) / 8. A negative
    // offset can therefore be stored with positive numbers alone.
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    map->MarkWritten();
  }

  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
};

// Every call is made on a service that was not enabled. None may create buffers, move the stage or
// write to the output planes, whose -1 filling must survive.
TEST_F(UVMapServiceTest, ADisabledServiceHasNoMapAndWarpsNothing) {
  UVMapService* map = Map();
  map->SetProcImageSize(64, 32);
  EXPECT_EQ(map->m_nDataStage, -1);
  EXPECT_FALSE(map->m_bInit);
  EXPECT_EQ(map->m_pMapFBO[0], nullptr);
  map->ClearMap();
  map->MarkWritten();
  EXPECT_EQ(map->m_nDataStage, -1);
  GLTexture source(8, 8, lvtest::RandomPixels(8, 8, 1).data(), GL_RGBA);
  GLFrameBufferObject target(8, 8, GL_RGBA);
  EXPECT_FALSE(map->ApplyWarp(&source, &target));
  std::vector<float> x(4, -1.0f), y(4, -1.0f);
  EXPECT_FALSE(map->GetUVMapData(x.data(), y.data(), 2, 2, 1, true));
  EXPECT_EQ(x[0], -1.0f);
}

// Takes one service through a whole frame and back, checking the stage after each call and trying
// the warp both before and after the offsets count as written.
TEST_F(UVMapServiceTest, AFrameWalksTheStagesAndOnlyWrittenOffsetsWarp) {
  UVMapService* map = Ready(1920, 1080);
  EXPECT_TRUE(map->m_bInit);
  for (const auto& fbo : map->m_pMapFBO) {
    ASSERT_NE(fbo, nullptr);
    // The map is a quarter of the image on each side with the default size factor: 1920 / 4 = 480
    // and 1080 / 4 = 270.
    EXPECT_EQ(fbo->m_nWidth, 480);
    EXPECT_EQ(fbo->m_nHeight, 270);
    EXPECT_EQ(fbo->m_nFormat, GL_RGBA16F);
    EXPECT_EQ(fbo->m_pTexture->m_nFormat, GL_RGBA16F);
  }
  // The front of the pair is map buffer 0, which is why the cleared pixels are read from that
  // buffer below.
  EXPECT_EQ(map->m_pDoubleBuffer->m_pFrontFBO->m_nFrameBufferId,
            map->m_pMapFBO[0]->m_nFrameBufferId);
  EXPECT_NE(map->m_pMapFBO[0]->m_nFrameBufferId, map->m_pMapFBO[1]->m_nFrameBufferId);

  // Left over from an earlier frame: ClearMap empties it.
  ASSERT_TRUE(map->m_pDoubleBuffer->BindFront());
  // A value other than zero, so that the all-zero check after ClearMap can fail if the clear does
  // nothing.
  glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  map->ClearMap();
  EXPECT_EQ(map->m_nDataStage, 1);
  const lvtest::FloatPixels cleared =
      lvtest::ReadFloatTexture(map->m_pMapFBO[0]->m_pTexture->m_nTextureId, 480, 270);
  EXPECT_TRUE(std::all_of(cleared.begin(), cleared.end(), [](float v) { return v == 0.0f; }));
  map->ClearMap();  // only once a frame
  EXPECT_EQ(map->m_nDataStage, 1);

  GLTexture source(16, 8, lvtest::RandomPixels(16, 8, 2).data(), GL_RGBA);
  GLFrameBufferObject target(16, 8, GL_RGBA);
  // At stage 1 the map is clean but holds no offsets, so the warp is refused even with a valid
  // source and target.
  EXPECT_FALSE(map->ApplyWarp(&source, &target));
  map->MarkWritten();
  EXPECT_EQ(map->m_nDataStage, 2);
  EXPECT_TRUE(map->ApplyWarp(&source, &target));
  map->MarkApplied();
  EXPECT_EQ(map->m_nDataStage, 3);
  // Going from 3 back to 2 lets a second writer in the same frame have its offsets applied as
  // well.
  map->MarkWritten();  // a later cell writes again
  EXPECT_EQ(map->m_nDataStage, 2);
  map->Invalidate();
  EXPECT_EQ(map->m_nDataStage, 0);
  // MarkApplied has no effect at stage 0, so a stray call cannot make an unwritten map look
  // applied.
  map->MarkApplied();
  EXPECT_EQ(map->m_nDataStage, 0);
  {
    lvtest::LogCapture log;
    EXPECT_FALSE(map->ApplyWarp(nullptr, &target));
    EXPECT_FALSE(log.Contains("source or target")) << "not written: refused before the check";
  }
  WriteOffsets(map, 0, 0, 0, 0);
  // The capture starts after WriteOffsets because the whole list of lines is compared: exactly one
  // line for the null source and one for the null target.
  lvtest::LogCapture log;
  EXPECT_FALSE(map->ApplyWarp(nullptr, &target));
  EXPECT_FALSE(map->ApplyWarp(&source, nullptr));
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>(2, "UVMapService::ApplyWarp::source or target is nullptr")));
}

// MarkWritten is called once before there is a size and once before the clear. Both times it logs
// the current stage and leaves it as it was.
TEST_F(UVMapServiceTest, MarkingWrittenBeforeTheClearIsLoggedAndChangesNothing) {
  UVMapService* map = Map();
  map->SetEnable(true);
  lvtest::LogCapture log;
  map->MarkWritten();
  EXPECT_EQ(map->m_nDataStage, -1);
  map->SetProcImageSize(64, 32);
  map->MarkWritten();
  EXPECT_EQ(map->m_nDataStage, 0);
  const std::vector<lvtest::LogEntry> entries = log.Entries();
  ASSERT_EQ(entries.size(), 2u);
  // m_bInit is already 1 here although no size was given: enabling initialises the service, and
  // the size is what moves the stage to 0.
  EXPECT_EQ(entries[0].text, "UVMapService::m_bInit = 1, m_nDataStage = -1");
  EXPECT_EQ(entries[1].text, "UVMapService::m_bInit = 1, m_nDataStage = 0");
  EXPECT_EQ(entries[1].priority, ANDROID_LOG_DEBUG);
  EXPECT_EQ(entries[1].tag, "ServiceEngine");
}

// The same offsets are applied under different sample types. Types 0 and 1 must shift the image,
// while 2 and -1 must refuse and leave the target alone.
TEST_F(UVMapServiceTest, TheWarpMovesTheSourceByTheMapWithTheSampleTypeOfTheMode) {
  constexpr int kWidth = 32;
  constexpr int kHeight = 16;
  const Pixels pixels = lvtest::RandomPixels(kWidth, kHeight, 3);
  GLTexture source(kWidth, kHeight, pixels.data(), GL_RGBA);
  // With the factor 1/8, r = 0.25 is 1/32 of the width: one texel to the right.
  Pixels shifted(pixels.size());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // The last column has no right neighbour. The clamp repeats it, so x = 31 reads column 31
      // again, as sampling clamped to the edge does.
      const uint8_t* from = lvtest::PixelAt(pixels, kWidth, std::min(x + 1, kWidth - 1), y);
      std::copy(from, from + 4, &shifted[(static_cast<size_t>(y) * kWidth + x) * 4]);
    }
  }
  struct Case {
    const char* name;
    bool capture;
    int preview;
    int captureType;
    bool warps;
  };
  // The type of the mode not in use is chosen to give the opposite result. For example, preview 0
  // with capture 2 must warp, which fails if the capture type is read.
  const Case cases[] = {
      {"preview, bilinear", false, 0, 2, true},         {"preview, Catmull-Rom", false, 1, 2, true},
      {"preview, type 2", false, 2, 0, false},          {"preview, type -1", false, -1, 0, false},
      {"capture takes its own type", true, 2, 1, true}, {"capture, type 2", true, 0, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The new context is built before the old one is destroyed, and the sample types are set on it
    // before the service is enabled.
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    Global()->m_nPreviewSampleType = c.preview;
    Global()->m_nCaptureSampleType = c.captureType;
    Global()->m_bCaptureMode = c.capture;
    // Four times the target size gives a map of 32 x 16, one map pixel for each target pixel.
    UVMapService* map = Ready(kWidth * 4, kHeight * 4);
    WriteOffsets(map, 0.25f, 0.0f, 0.0f, 0.0f);
    GLFrameBufferObject target(kWidth, kHeight, GL_RGBA);
    // Opaque green marks a target that was not drawn, the expected picture for the refused types.
    lvtest::ClearFbo(target, 0, 1, 0, 1);
    EXPECT_EQ(map->ApplyWarp(&source, &target), c.warps);
    const Pixels expected =
        c.warps ? shifted : lvtest::SolidPixels(kWidth, kHeight, 0, 255, 0, 255);
    // The shift is a whole texel, so samples fall on texel centres, where bilinear and Catmull-Rom
    // both return the texel itself. One expected image serves both, with a tolerance of 1 per
    // channel.
    EXPECT_EQ(lvtest::FirstMismatch(lvtest::ReadFbo(target), expected, 1), "");
    EXPECT_EQ(map->m_pWarpFilter->m_pSourceTextures[0], nullptr) << "the filter keeps no texture";
  }
}

// Remaking the buffers for every frame would be wasteful, so an unchanged size must keep the very
// same objects, compared by address.
TEST_F(UVMapServiceTest, TheSameSizeKeepsTheBuffersAndANewSizeRemakesThem) {
  UVMapService* map = Ready(64, 32);
  // These raw pointers are for comparison alone and are not used after the resize, which may
  // destroy what they point to.
  GLFrameBufferObject* front = map->m_pMapFBO[0].get();
  GLFrameBufferObject* back = map->m_pMapFBO[1].get();
  ServiceEngine::GLDoubleBuffer* pair = map->m_pDoubleBuffer.get();
  map->SetProcImageSize(64, 32);
  EXPECT_EQ(map->m_pMapFBO[0].get(), front);
  EXPECT_EQ(map->m_pMapFBO[1].get(), back);
  EXPECT_EQ(map->m_pDoubleBuffer.get(), pair);
  map->SetProcImageSize(128, 40);
  EXPECT_EQ(map->m_nDataStage, 0);
  EXPECT_EQ(map->m_nMapWidth, 32);
  EXPECT_EQ(map->m_nMapHeight, 10);
  EXPECT_EQ(map->m_pMapFBO[0]->m_nWidth, 32);
  EXPECT_EQ(map->m_pMapFBO[1]->m_nHeight, 10);
  EXPECT_EQ(map->m_pDoubleBuffer->m_nWidth, 32);
}

// Covers a failed size change twice: with no buffers to fall back on, and with a working set that
// must survive.
TEST_F(UVMapServiceTest, AFailedRemakeKeepsTheEarlierBuffersAndIsLoggedOnlyWithoutThem) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  ASSERT_GT(maxSize, 0);
  // Makes the map one pixel wider than GL allows. With a limit of 4096 the image is 16388 wide,
  // and 16388 / 4 = 4097.
  const int tooWide = (maxSize + 1) * 4;
  UVMapService* map = Map();
  map->SetEnable(true);
  {
    lvtest::LogCapture log;
    map->SetProcImageSize(tooWide, 8);
    EXPECT_TRUE(log.Contains(kNoBuffer));
    EXPECT_EQ(map->m_nDataStage, -1);
    EXPECT_FALSE(map->m_bBufferGenerated);
    // A map smaller than one pixel cannot be made either.
    map->SetProcImageSize(3, 8);
    EXPECT_EQ(map->m_nDataStage, -1);
  }
  map->SetProcImageSize(64, 32);
  ASSERT_EQ(map->m_nDataStage, 0);
  GLFrameBufferObject* front = map->m_pMapFBO[0].get();
  lvtest::LogCapture log;
  map->SetProcImageSize(tooWide, 8);
  EXPECT_FALSE(log.Contains(kNoBuffer));
  // The old map stays usable at 16 x 8, so the stage is 0 and not -1.
  EXPECT_EQ(map->m_nDataStage, 0);
  EXPECT_EQ(map->m_pMapFBO[0].get(), front);
  EXPECT_EQ(map->m_nMapWidth, 16);
  // The size the buffers belong to stays, so the next frame tries again.
  EXPECT_EQ(map->m_nProcWidth, 64);
}

// The fallback is seen in the stored factor, the log line and the map size; a valid factor of 2 is
// then taken as given, 64 / 2 = 32.
TEST_F(UVMapServiceTest, ASizeFactorBelowOneActsAsFour) {
  for (int factor : {0, -3}) {
    SCOPED_TRACE(factor);
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    Global()->m_nSizeFactor = factor;
    // Capturing starts before Ready, because the warning is written while the service is being
    // enabled and sized.
    lvtest::LogCapture log;
    UVMapService* map = Ready(64, 32);
    EXPECT_EQ(map->m_nSizeFactor, 4);
    EXPECT_TRUE(log.Contains("UVMapService::Initialize::SizeFactor " + std::to_string(factor) +
                             " is below 1, 4 is used"));
    EXPECT_EQ(map->m_nMapWidth, 16);
    EXPECT_EQ(map->m_nMapHeight, 8);
  }
  m_context = std::make_unique<ServiceEngine::ServiceContext>();
  Global()->m_nSizeFactor = 2;
  EXPECT_EQ(Ready(64, 32)->m_nMapWidth, 32);
}

// With one offset everywhere, resizing cannot change the values, so what remains visible is how
// each orientation swaps and negates the two components.
TEST_F(UVMapServiceTest, TheReadBackTurnsAndScalesAConstantMap) {
  UVMapService* map = Ready(64, 32);
  // Decoded with the factor 1/8: dx = (0.5 - 0.25) / 8, dy = (0 - 0.125) / 8.
  const float dx = 0.03125f;
  const float dy = -0.015625f;
  std::vector<float> x, y;
  EXPECT_FALSE(map->GetUVMapData(nullptr, nullptr, 4, 4, 1, true)) << "nothing written yet";
  WriteOffsets(map, 0.5f, 0.25f, 0.0f, 0.125f);
  struct Case {
    int orientation;
    float x;
    float y;
  };
  // Orientations 1 to 4 keep the axes and change signs; 5 to 8 also swap x and y. Orientation 6,
  // for example, gives x = -dy = 0.015625 and y = dx = 0.03125.
  const Case cases[] = {{1, dx, dy}, {2, -dx, dy}, {3, -dx, -dy}, {4, dx, -dy},
                        {5, dy, dx}, {6, -dy, dx}, {7, -dy, -dx}, {8, dy, -dx}};
  ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), 8u);
  // The map is 16 x 8; these sizes read it as it stands, turned, and resized.
  const int sizes[][2] = {{16, 8}, {8, 16}, {20, 6}};
  for (const Case& c : cases) {
    for (const auto& size : sizes) {
      for (bool normalised : {true, false}) {
        SCOPED_TRACE(std::to_string(c.orientation) + " at " + std::to_string(size[0]) + " x " +
                     std::to_string(size[1]) + (normalised ? "" : ", pixels"));
        const int w = size[0];
        const int h = size[1];
        // Refilled for each case with a value no offset here takes, so a skipped pixel fails.
        x.assign(static_cast<size_t>(w) * h, -9.0f);
        y.assign(x.size(), -9.0f);
        ASSERT_TRUE(map->GetUVMapData(x.data(), y.data(), w, h, c.orientation, normalised));
        // Pixel units scale by the requested size, not the map's: dx at width 20 is 0.03125 * 20 =
        // 0.625, although the map is 16 wide.
        const float ex = normalised ? c.x : c.x * w;
        const float ey = normalised ? c.y : c.y * h;
        for (size_t i = 0; i < x.size(); ++i) {
          ASSERT_FLOAT_EQ(x[i], ex) << "pixel " << i;
          ASSERT_FLOAT_EQ(y[i], ey) << "pixel " << i;
        }
      }
    }
  }
  // Bad arguments are refused with a line and leave the planes alone.
  x.assign(4, -9.0f);
  y.assign(4, -9.0f);
  lvtest::LogCapture log;
  for (int orientation : {0, 9}) {
    EXPECT_FALSE(map->GetUVMapData(x.data(), y.data(), 2, 2, orientation, true));
  }
  EXPECT_FALSE(map->GetUVMapData(nullptr, y.data(), 2, 2, 1, true));
  EXPECT_FALSE(map->GetUVMapData(x.data(), y.data(), 0, 2, 1, true));
  // One line for each refusal: two orientations, the missing x plane and the zero width.
  EXPECT_EQ(log.Texts().size(), 4u);
  EXPECT_EQ(x[0], -9.0f);
  // The refusals did not use up or reset the map, so a valid call still succeeds afterwards.
  ASSERT_TRUE(map->GetUVMapData(x.data(), y.data(), 2, 2, 1, true));
  EXPECT_FLOAT_EQ(x[3], dx);
}

TEST_F(UVMapServiceTest, TheReadBackFollowsTheMapPixelByPixel) {
  // A map whose x offset grows along x: orientation 3 reverses the order and the sign.
  UVMapService* map = Ready(32, 16);  // 8 x 4
  // The clear comes first, as it would wipe the values uploaded below.
  map->ClearMap();
  const lvtest::FloatPixels packed = [] {
    lvtest::FloatPixels p(8 * 4 * 4, 0.0f);
    for (int row = 0; row < 4; ++row) {
      // Red alone is set, so the decoded x offset is 0.125 * col / 8. These multiples of 1/8 are
      // exact in half floats and lose nothing in the texture.
      for (int col = 0; col < 8; ++col) p[(row * 8 + col) * 4] = 0.125f * col;
    }
    return p;
  }();
  GLFrameBufferObject* front = map->m_pDoubleBuffer->m_pFrontFBO;
  glBindTexture(GL_TEXTURE_2D, front->m_pTexture->m_nTextureId);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 4, GL_RGBA, GL_FLOAT, packed.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  map->MarkWritten();
  std::vector<float> x(32), y(32);
  ASSERT_TRUE(map->GetUVMapData(x.data(), y.data(), 8, 4, 1, true));
  for (int col = 0; col < 8; ++col) EXPECT_FLOAT_EQ(x[col], 0.125f * col / 8.0f) << col;
  ASSERT_TRUE(map->GetUVMapData(x.data(), y.data(), 8, 4, 3, true));
  // Column 0 now reads map column 7 with its sign changed: -0.125 * 7 / 8 = -0.109375.
  for (int col = 0; col < 8; ++col) EXPECT_FLOAT_EQ(x[col], -0.125f * (7 - col) / 8.0f) << col;
}

}  // namespace
