// The capture renderer's face-lift maps over known offsets drawn into the UV map, the face
// lift of an image on the CPU and on the GPU, the frame-buffer attachment and the
// program-binary export, on the surfaceless context.

#include <GLES3/gl32.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Lucernova/ImageUtils.h"
#include "effect/engine/EffectEngineImpl.h"
#include "effect/filters/EffectDrawAlphabetCell.h"
#include "render/capture/CaptureTestSupport.h"
#include "render/common/FaceLiftMaps.h"
#include "render/gl/GLTextureDesc.h"
#include "service/core/UVMapService.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace Lucernova {
namespace {

namespace fs = std::filesystem;

// The map stores packed offsets: normalised dx = (r - g) / 8, dy = (b - a) / 8.
constexpr float kDx = 0.03125f;    // r 0.5, g 0.25
constexpr float kDy = -0.015625f;  // b 0, a 0.125

class CaptureFaceLiftTest : public CaptureTest {
 protected:
  PrismoraImageImpl& Ready() {
    Make();
    EXPECT_EQ(m_pImpl->Initialize(), 0);
    lvtest::GLTestEnvironment::Get().MakeCurrent();
    return *m_pImpl;
  }
  ServiceEngine::UVMapService* Map() {
    return m_pImpl->m_pServiceEngine->GetServiceContext()->GetUVMapService();
  }
  // What a reshaping cell does for a frame of width x height: offsets into the front of the
  // map, then the map marked written. `split` gives the right half another x offset.
  void WriteOffsets(int width, int height, float r, float g, float b, float a,
                    float rightR = -1.0f) {
    m_pImpl->m_pServiceEngine->SetEnableUVMap(true);
    m_pImpl->m_pServiceEngine->UpdateService(width, height);
    ServiceEngine::UVMapService* map = Map();
    map->ClearMap();
    ASSERT_TRUE(map->m_pDoubleBuffer->BindFront());
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    if (rightR >= 0.0f) {
      glEnable(GL_SCISSOR_TEST);
      glScissor(map->m_nMapWidth / 2, 0, map->m_nMapWidth - map->m_nMapWidth / 2,
                map->m_nMapHeight);
      glClearColor(rightR, g, b, a);
      glClear(GL_COLOR_BUFFER_BIT);
      glDisable(GL_SCISSOR_TEST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    map->MarkWritten();
  }

  std::vector<float> m_x;
  std::vector<float> m_y;
  int Mapping(int width, int height, int orientation, int dstWidth, int dstHeight, bool offset) {
    m_x.assign(static_cast<size_t>(width) * height, -7.0f);
    m_y.assign(m_x.size(), -7.0f);
    return m_pImpl->GetFaceLiftMapping(m_x.data(), m_y.data(), width, height, orientation, dstWidth,
                                       dstHeight, offset);
  }
  bool Untouched() const {
    for (size_t i = 0; i < m_x.size(); ++i) {
      if (m_x[i] != -7.0f || m_y[i] != -7.0f) return false;
    }
    return true;
  }
};

TEST_F(CaptureFaceLiftTest, MappingIsRefusedWithoutAWarpOrForABadOrientation) {
  Make();
  EXPECT_EQ(Mapping(4, 4, 1, 4, 4, true), -1);  // no service engine
  EXPECT_TRUE(Untouched());
  Ready();
  EXPECT_EQ(Mapping(4, 4, 1, 4, 4, true), -1);  // no offsets written
  EXPECT_TRUE(Untouched());
  WriteOffsets(32, 32, 0.5f, 0.25f, 0.0f, 0.125f);
  for (int orientation : {0, 9}) {
    EXPECT_EQ(Mapping(4, 4, orientation, 4, 4, true), -1) << orientation;
    EXPECT_TRUE(Untouched());
  }
  EXPECT_EQ(Mapping(4, 4, 1, 4, 4, true), 0);
  EXPECT_FALSE(Untouched());
}

TEST_F(CaptureFaceLiftTest, ASmallDestinationKeepsTheNormalisedOffsets) {
  Ready();
  WriteOffsets(32, 32, 0.5f, 0.25f, 0.0f, 0.125f);
  ASSERT_EQ(Mapping(8, 6, 1, 4, 100, true), 0);
  for (size_t i = 0; i < m_x.size(); ++i) {
    ASSERT_FLOAT_EQ(m_x[i], kDx) << i;
    ASSERT_FLOAT_EQ(m_y[i], kDy) << i;
  }
}

TEST_F(CaptureFaceLiftTest, OffsetModeScalesByTheDestination) {
  Ready();
  WriteOffsets(32, 32, 0.5f, 0.25f, 0.0f, 0.125f);
  ASSERT_EQ(Mapping(300, 400, 1, 600, 800, true), 0);
  for (size_t i = 0; i < m_x.size(); i += 97) {
    ASSERT_FLOAT_EQ(m_x[i], kDx * 600) << i;
    ASSERT_FLOAT_EQ(m_y[i], kDy * 800) << i;
  }
}

TEST_F(CaptureFaceLiftTest, AQuarterTurnAsksForTheUprightGridAndTurnsTheMaps) {
  Ready();
  // Upright 400 x 300: the left half moves by dx, the right half by 3 dx.
  WriteOffsets(400, 300, 0.5f, 0.25f, 0.0f, 0.125f, 1.0f);
  const float right = (1.0f - 0.25f) / 8;
  ASSERT_EQ(Mapping(300, 400, 6, 300, 400, false), 0);
  // Turned counter-clockwise to 300 columns x 400 rows: the upright right half is on top;
  // the former y map is in the x buffer, the x map negated in the y buffer. Rows near the
  // middle are blended by the resize and not looked at.
  for (int row : {0, 50, 150, 250, 350, 399}) {
    for (int col : {0, 150, 299}) {
      const size_t i = static_cast<size_t>(row) * 300 + col;
      ASSERT_NEAR(m_x[i], static_cast<float>(col) + kDy * 300, 1e-3) << row << "," << col;
      const float dx = row < 200 ? right : kDx;
      ASSERT_NEAR(m_y[i], static_cast<float>(row) - dx * 400, 1e-3) << row << "," << col;
    }
  }
}

TEST_F(CaptureFaceLiftTest, AbsoluteModeAtAnotherSizeIsLogged) {
  Ready();
  WriteOffsets(32, 32, 0.25f, 0.25f, 0.125f, 0.125f);  // no offset
  lvtest::LogCapture log;
  ASSERT_EQ(Mapping(4, 4, 1, 8, 8, false), 0);
  EXPECT_EQ(CountLogText(log,
                         ": Non-offset mode: sampling will be biased when resize to dst "
                         "size. 4=>8"),
            1);
  EXPECT_FLOAT_EQ(m_x[0], 0.5f);
  EXPECT_FLOAT_EQ(m_x[1], 2.5f);
  EXPECT_FLOAT_EQ(m_y[4], 2.5f);
}

int32_t ReadLe(const std::vector<unsigned char>& bytes, size_t at) {
  return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                              static_cast<uint32_t>(bytes[at + 3]) << 24);
}

TEST_F(CaptureFaceLiftTest, PacketFormNeedsStrictlyMoreRoom) {
  Ready();
  WriteOffsets(32, 32, 0.5f, 0.25f, 0.0f, 0.125f);
  std::vector<unsigned char> out(4096, 0);
  int size = static_cast<int>(out.size());
  ASSERT_EQ(m_pImpl->GetFaceLiftMapping(out.data(), size, 8, 6, 1, 16, 12, true), 0);
  const int32_t nX = ReadLe(out, 0);
  const int32_t nY = ReadLe(out, 4);
  EXPECT_EQ(size, nX + nY + 8);
  std::vector<float> x;
  std::vector<float> y;
  ASSERT_EQ(UnpackFaceLiftMaps(out.data(), 8, 6, x, y), 0);
  ASSERT_EQ(Mapping(8, 6, 1, 16, 12, true), 0);
  EXPECT_EQ(x, m_x);
  EXPECT_EQ(y, m_y);

  const int length = size;
  size = length;
  EXPECT_EQ(m_pImpl->GetFaceLiftMapping(out.data(), size, 8, 6, 1, 16, 12, true), -1);
  EXPECT_EQ(size, 0);
  size = 4096;
  EXPECT_EQ(m_pImpl->GetFaceLiftMapping(out.data(), size, 8, 6, 9, 16, 12, true), -1);
  EXPECT_EQ(size, 4096);
}

// A tightly packed RGBA image with a pattern.
struct RgbaPixels {
  int width;
  int height;
  std::vector<uint8_t> bytes;
  RgbaPixels(int w, int h, uint8_t seed) : width(w), height(h), bytes(w * h * 4) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(seed + (i * 29) % 200);
    }
  }
  Image View() { return Image::create_rgba(width, height, bytes.data()); }
};

TEST_F(CaptureFaceLiftTest, CpuFaceLiftAppliesAPacket) {
  Ready();
  std::vector<float> zero(12, 0.0f);
  std::vector<unsigned char> packet(1024);
  int size = static_cast<int>(packet.size());
  ASSERT_EQ(PackFaceLiftMaps(zero.data(), zero.data(), 12, packet.data(), size), 0);
  RgbaPixels source(8, 6, 10);
  RgbaPixels target(8, 6, 90);
  const std::vector<uint8_t> before = target.bytes;
  Image src = source.View();
  Image dst = target.View();
  EXPECT_EQ(m_pImpl->RunFaceLiftImage(packet.data(), 0, 3, true, &src, &dst), 0);
  EXPECT_EQ(target.bytes, before);
  ASSERT_EQ(m_pImpl->RunFaceLiftImage(packet.data(), 4, 3, true, &src, &dst), 0);
  EXPECT_EQ(target.bytes, source.bytes);
  EXPECT_EQ(m_pImpl->RunFaceLiftImage(packet.data(), 4, 3, true, nullptr, &dst), -1);

  // A packet whose x stream is empty.
  std::vector<unsigned char> empty(8, 0);
  lvtest::LogCapture log;
  EXPECT_EQ(m_pImpl->RunFaceLiftImage(empty.data(), 4, 3, true, &src, &dst), 0);
  EXPECT_EQ(CountLogText(log, ": 4*3=12 == 0"), 2);
}

TEST_F(CaptureFaceLiftTest, GpuFaceLiftNeedsTheEnabledService) {
  RgbaPixels source(16, 8, 20);
  RgbaPixels target(16, 8, 0);
  Image src = source.View();
  Image dst = target.View();
  Make();
  EXPECT_EQ(m_pImpl->RunFaceLiftImage(nullptr, 0, 0, false, &src, &dst), 0);  // no engine
  Ready();
  Image empty;
  EXPECT_EQ(m_pImpl->RunFaceLiftImage(nullptr, 0, 0, false, &src, &empty), 0);
  m_pImpl->m_pServiceEngine->SetEnableUVMap(false);
  const std::vector<uint8_t> before = target.bytes;
  EXPECT_EQ(m_pImpl->RunFaceLiftImage(nullptr, 0, 0, false, &src, &dst), -2);
  EXPECT_EQ(target.bytes, before);
  EXPECT_EQ(dst.format, Image::kImageFormat_RGBA);
  EXPECT_EQ(m_pImpl->m_nMakeCurrentDepth, 0);
}

TEST_F(CaptureFaceLiftTest, GpuFaceLiftCopiesWithoutOffsetsAndGivesGrayWithThem) {
  Ready();
  RgbaPixels source(16, 8, 20);
  RgbaPixels target(16, 8, 0);
  Image src = source.View();
  Image dst = target.View();
  // Enabled, but no cell wrote offsets: the unwarped source.
  m_pImpl->m_pServiceEngine->SetEnableUVMap(true);
  m_pImpl->m_pServiceEngine->UpdateService(16, 8);
  ASSERT_EQ(m_pImpl->RunFaceLiftImage(nullptr, 0, 0, false, &src, &dst), 0);
  EXPECT_EQ(target.bytes, source.bytes);

  // Written offsets of zero: the warp keeps every pixel, and the result comes back gray.
  WriteOffsets(16, 8, 0.25f, 0.25f, 0.125f, 0.125f);
  Image out = target.View();
  ASSERT_EQ(m_pImpl->RunFaceLiftImage(nullptr, 0, 0, false, &src, &out), 0);
  ASSERT_EQ(out.format, Image::kImageFormat_GRAY);
  ASSERT_EQ(out.width, 16);
  ASSERT_EQ(out.height, 8);
  Image reference;
  ASSERT_EQ(ImageUtils::convertToGray(src, reference), 0);
  int worst = 0;
  for (int row = 0; row < 8; ++row) {
    for (int col = 0; col < 16; ++col) {
      const int a = out.plane0[row * out.stride0 + col];
      const int b = reference.plane0[row * reference.stride0 + col];
      worst = std::max(worst, std::abs(a - b));
    }
  }
  EXPECT_LE(worst, 2);

  // dx of 1/16 of the width: each pixel takes its right neighbour.
  WriteOffsets(16, 8, 0.75f, 0.25f, 0.125f, 0.125f);
  Image shifted = target.View();
  ASSERT_EQ(m_pImpl->RunFaceLiftImage(nullptr, 0, 0, false, &src, &shifted), 0);
  ASSERT_EQ(shifted.format, Image::kImageFormat_GRAY);
  worst = 0;
  for (int row = 0; row < 8; ++row) {
    for (int col = 1; col < 14; ++col) {
      const int a = shifted.plane0[row * shifted.stride0 + col];
      const int b = reference.plane0[row * reference.stride0 + col + 1];
      worst = std::max(worst, std::abs(a - b));
    }
  }
  EXPECT_LE(worst, 2);
  EXPECT_EQ(m_pImpl->m_nMakeCurrentDepth, 0);
}

TEST_F(CaptureFaceLiftTest, AttachmentIndexOrEnum) {
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  TextureHandle texture = GLTextureDesc::Create(GL_RGBA, 4, 4, nullptr);
  EGLImageTexture record;
  record.target = GL_TEXTURE_2D;
  record.texture = texture->texture;
  struct Case {
    int index;
    GLenum attachment;
  };
  const std::vector<Case> cases = {{0, GL_COLOR_ATTACHMENT0},
                                   {1, GL_COLOR_ATTACHMENT1},
                                   {static_cast<int>(GL_COLOR_ATTACHMENT2), GL_COLOR_ATTACHMENT2}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    PrismoraImageImpl::AttachTextureToFramebuffer(framebuffer, c.index, record);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0) << c.index;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GLint name = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, c.attachment,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(static_cast<GLuint>(name), texture->texture) << c.index;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glDeleteFramebuffers(1, &framebuffer);
}

std::vector<std::string> DirectoriesUnder(const std::string& base) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(base)) {
    if (entry.is_directory()) found.push_back(entry.path().filename().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST_F(CaptureFaceLiftTest, SaveBinaryMakesTheKernelDirectoryToo) {
  Make();
  const std::string out = Path("out/");
  fs::create_directory(out);
  EXPECT_EQ(m_pImpl->SaveBinary(out), 0);
  EXPECT_TRUE(DirectoriesUnder(out).empty());
  Ready();
  ASSERT_EQ(m_pImpl->SaveBinary(out), 0);
  EXPECT_EQ(DirectoriesUnder(out),
            (std::vector<std::string>{"binKernel", "binShader", "resourceSource"}));
  EXPECT_TRUE(fs::is_directory(out + "binShader/binShaders64"));
  const std::string sibling = Path("named");
  ASSERT_EQ(m_pImpl->SaveBinary(sibling), 0);
  EXPECT_TRUE(fs::is_directory(sibling + "binKernel"));
  EXPECT_TRUE(fs::is_directory(sibling + "binShader/binShaders64"));
  EXPECT_FALSE(fs::exists(sibling));
  m_pImpl->Release();
  const std::string later = Path("later/");
  fs::create_directory(later);
  EXPECT_EQ(m_pImpl->SaveBinary(later), 0);
  EXPECT_TRUE(DirectoriesUnder(later).empty());
}

TEST_F(CaptureFaceLiftTest, SaveBinaryLogsWithTheServiceTag) {
  Ready();
  const std::string out = Path("out/");
  fs::create_directory(out);
  glEnable(0xFFFF);  // GL_INVALID_ENUM
  {
    lvtest::LogCapture log;
    ASSERT_EQ(m_pImpl->SaveBinary(out), 0);
    EXPECT_EQ(CountLogText(log, "[err]["), 1);
    int tagged = 0;
    for (const lvtest::LogEntry& e : log.Entries()) {
      if (e.text.find("], ServiceEngine SaveBinaryData failed : err = 1280(GL_INVALID_ENUM)") ==
          std::string::npos) {
        continue;
      }
      ++tagged;
      EXPECT_EQ(e.tag, "ServiceEngine");
      EXPECT_EQ(e.priority, ANDROID_LOG_ERROR);
    }
    EXPECT_EQ(tagged, 1);
  }
  // The export made the text overlay with the error pending, and kept its glyph strip.
  const auto& overlay = m_pImpl->m_pEffectEngine->GetEngine()->GetDrawAlphabetCell();
  ASSERT_NE(overlay, nullptr);
  ASSERT_NE(overlay->m_pGlyphTexture, nullptr);
  EXPECT_TRUE(overlay->m_pGlyphTexture->m_bIsValid);
  std::shared_ptr<ServiceEngine::ServiceEngineInterface> own = m_pImpl->m_pServiceEngine;
  m_pImpl->m_pServiceEngine = std::make_shared<ServiceEngine::ServiceEngineInterface>();
  // A refused save still reports the error pending at it, before the refusal.
  glEnable(0xFFFF);  // GL_INVALID_ENUM
  lvtest::LogCapture log;
  EXPECT_EQ(m_pImpl->SaveBinary(Path("refused/")), -1);
  m_pImpl->m_pServiceEngine = own;
  ASSERT_EQ(CountLogText(log, "] ServiceEngine save binary data failed!"), 1);
  EXPECT_EQ(log.Entries().back().tag, "ServiceEngine");
  EXPECT_EQ(
      CountLogText(log, "], ServiceEngine SaveBinaryData failed : err = 1280(GL_INVALID_ENUM)"), 1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(m_pImpl->m_nMakeCurrentDepth, 0);
}

}  // namespace
}  // namespace Lucernova
