// The double buffer on the shared surfaceless context: set-up around the caller's names, the
// swap, the front depth buffer, the region arithmetic and the region copy.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "service/core/ServiceContext.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using ServiceEngine::GLDoubleBuffer;

// A texture name the test owns, with storage of the given size.
class OwnedTexture {
 public:
  // Passing null data reserves storage with undefined contents, so a test must clear or upload
  // before it reads pixels. The filters are set because GL's default minifying filter expects
  // mipmaps, and with level 0 alone the texture would be incomplete when sampled.
  OwnedTexture(int width, int height) {
    glGenTextures(1, &m_name);
    glBindTexture(GL_TEXTURE_2D, m_name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  ~OwnedTexture() { glDeleteTextures(1, &m_name); }
  // A copy would hold the same name and delete it a second time, so copying is ruled out.
  OwnedTexture(const OwnedTexture&) = delete;
  OwnedTexture& operator=(const OwnedTexture&) = delete;
  GLuint Name() const { return m_name; }

 private:
  GLuint m_name = 0;
};

// Edges in pixels, not a size. An empty region is inverted, such as {8, 8, 0, 0} for an 8 x 8
// pair, so that the first merged rectangle replaces all four edges through plain minimum and
// maximum.
struct Region {
  float left, top, right, bottom;
};

Region ExactRegion(const GLDoubleBuffer& pair) {
  return {pair.m_fRegionLeft, pair.m_fRegionTop, pair.m_fRegionRight, pair.m_fRegionBottom};
}

// The exact region grown by two pixels on each side and clipped to the pair: left 99 becomes 97
// and right 301 becomes 303, while a left edge of 0 stays 0.
Region MarginRegion(const GLDoubleBuffer& pair) {
  return {pair.m_fMarginLeft, pair.m_fMarginTop, pair.m_fMarginRight, pair.m_fMarginBottom};
}

void ExpectRegion(const Region& actual, const Region& expected) {
  EXPECT_FLOAT_EQ(actual.left, expected.left);
  EXPECT_FLOAT_EQ(actual.top, expected.top);
  EXPECT_FLOAT_EQ(actual.right, expected.right);
  EXPECT_FLOAT_EQ(actual.bottom, expected.bottom);
}

// The colour attached to the bound frame buffer's colour attachment 0, by texture name.
GLint AttachedTexture() {
  // Asks about whatever frame buffer is bound now, so BindFront, BindBack or another bind has to
  // come first.
  GLint name = 0;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
  return name;
}

GLint DepthAttachmentType() {
  // Reads GL_NONE when the bound frame buffer has no depth attachment.
  GLint type = GL_NONE;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
  return type;
}

std::vector<uint8_t> ReadBound(int x, int y, int width, int height) {
  // Four bytes per pixel make each row a multiple of four, so GL's default pack alignment adds no
  // padding and the buffer size is exact.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

class GLDoubleBufferTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    // The pair gets a plain pointer to the context, which therefore has to live as long as the
    // pair uses it.
    m_pair.m_pServiceContextRef = m_context.get();
  }
  void TearDown() override {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    lvtest::GLTest::TearDown();
  }

  // A valid pair of the given size around two textures of the test.
  void MakeValid(int width, int height) {
    // On a repeated call the new texture is created before the old one is deleted. Between these
    // lines and SetData the pair still holds the old names, so nothing may bind or draw through it
    // there.
    m_front = std::make_unique<OwnedTexture>(width, height);
    m_back = std::make_unique<OwnedTexture>(width, height);
    // The two zeros are frame buffer names: the pair then makes its own. An ASSERT in a helper
    // leaves only the helper, so a failure here does not stop the calling test.
    ASSERT_TRUE(m_pair.SetData(m_front->Name(), m_back->Name(), width, height, 0, 0, GL_RGBA));
    ASSERT_TRUE(m_pair.m_bIsValid);
  }

  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  std::unique_ptr<OwnedTexture> m_front;
  std::unique_ptr<OwnedTexture> m_back;
  // Declared last and so destroyed first, while the textures and the context it refers to still
  // exist.
  GLDoubleBuffer m_pair;
};

TEST_F(GLDoubleBufferTest, InitializeNeedsTheContext) {
  EXPECT_TRUE(m_pair.Initialize());
  GLDoubleBuffer alone;
  lvtest::LogCapture log;
  EXPECT_FALSE(alone.Initialize());
  EXPECT_TRUE(log.Contains("GLDoubleBuffer::Initialize::m_pServiceContextRef is nullptr"));
}

TEST_F(GLDoubleBufferTest, RejectedSetDataLeavesThePairInvalid) {
  OwnedTexture texture(16, 16);
  struct Case {
    GLuint front;
    int width;
    int height;
  };
  // Each row spoils one argument: the front name, the width, then the height. The back name is
  // valid throughout, so the refusal must come from that argument.
  const Case cases[] = {{0, 16, 16}, {texture.Name(), 0, 16}, {texture.Name(), 16, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.front) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    lvtest::LogCapture log;
    EXPECT_FALSE(m_pair.SetData(c.front, texture.Name(), c.width, c.height, 0, 0, GL_RGBA));
    EXPECT_TRUE(log.Contains("GLDoubleBuffer::SetData:: invalid input param!"));
    EXPECT_FALSE(m_pair.m_bIsValid);
    EXPECT_EQ(m_pair.m_pFrontFBO, nullptr);
    // Without a valid size the empty region starts at 32767 instead of the pair's own width and
    // height.
    m_pair.ResetRegion();
    ExpectRegion(ExactRegion(m_pair), {32767, 32767, 0, 0});
    ExpectRegion(MarginRegion(m_pair), {32767, 32767, 0, 0});
    EXPECT_FALSE(m_pair.BindFront());
    EXPECT_FALSE(m_pair.BindBack());
    // Extending is ignored while the pair is invalid, even with a usable rectangle and reference
    // size, so the region flag stays false.
    m_pair.ExtendRegion(1, 1, 5, 5, 16, 16);
    EXPECT_FALSE(m_pair.m_bHasRegion);
  }
}

// The caller supplies a frame buffer for the front and 0 for the back, which covers a borrowed and
// a pair-owned one together. The inner scope destroys the pair before the caller's names are
// checked.
TEST_F(GLDoubleBufferTest, SetDataDrawsIntoTheCallersTexturesAndFrameBuffers) {
  OwnedTexture front(8, 8);
  OwnedTexture back(8, 8);
  GLuint frameBuffer = 0;
  glGenFramebuffers(1, &frameBuffer);
  {
    GLDoubleBuffer pair;
    ASSERT_TRUE(pair.SetData(front.Name(), back.Name(), 8, 8, frameBuffer, 0, GL_RGBA));
    ASSERT_TRUE(pair.BindFront());
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), frameBuffer);
    EXPECT_EQ(static_cast<GLuint>(AttachedTexture()), front.Name());
    ASSERT_TRUE(pair.BindBack());
    EXPECT_EQ(static_cast<GLuint>(AttachedTexture()), back.Name());
    EXPECT_NE(pair.m_pBackFBO->m_nFrameBufferId, frameBuffer);
    // An empty region of a valid pair starts at its size.
    ExpectRegion(ExactRegion(pair), {8, 8, 0, 0});
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  // The caller's names outlive the pair.
  EXPECT_TRUE(glIsTexture(front.Name()));
  EXPECT_TRUE(glIsTexture(back.Name()));
  // glIsFramebuffer is true only for a name that has been bound at least once; BindFront did that
  // above, so a false here would mean the pair deleted it.
  EXPECT_TRUE(glIsFramebuffer(frameBuffer));
  glDeleteFramebuffers(1, &frameBuffer);
}

TEST_F(GLDoubleBufferTest, BackTextureOfZeroGetsOneOfItsOwn) {
  OwnedTexture front(8, 8);
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    ASSERT_TRUE(m_pair.SetData(front.Name(), 0, 8, 8, 0, 0, GL_RGBA));
    ASSERT_NE(m_pair.m_pBackTexture, nullptr);
    // False marks a texture the pair created itself, as opposed to one wrapped around a caller's
    // name. The second call repeats the request while such a texture already exists, and the back
    // must still end up with a live, attached one.
    EXPECT_FALSE(m_pair.m_pBackTexture->m_bIsRef);
    EXPECT_TRUE(glIsTexture(m_pair.m_pBackTexture->m_nTextureId));
    ASSERT_TRUE(m_pair.BindBack());
    EXPECT_EQ(static_cast<GLuint>(AttachedTexture()), m_pair.m_pBackTexture->m_nTextureId);
  }
}

TEST_F(GLDoubleBufferTest, SameSizeKeepsTheObjectsAndAnotherSizeRebuildsThem) {
  MakeValid(16, 16);
  ServiceEngine::GLTexture* frontTexture = m_pair.m_pFrontTexture;
  ServiceEngine::GLFrameBufferObject* frontFbo = m_pair.m_pFrontFBO;
  ServiceEngine::GLFrameBufferObject* backFbo = m_pair.m_pBackFBO;
  OwnedTexture newFront(16, 16);
  OwnedTexture newBack(16, 16);
  // Same size, other names: the wrapper objects stay at their addresses, so pointers held
  // elsewhere remain good, while the names inside them and the attachments move to the new
  // textures.
  ASSERT_TRUE(m_pair.SetData(newFront.Name(), newBack.Name(), 16, 16, 0, 0, GL_RGBA));
  EXPECT_EQ(m_pair.m_pFrontTexture, frontTexture);
  EXPECT_EQ(m_pair.m_pFrontFBO, frontFbo);
  EXPECT_EQ(m_pair.m_pBackFBO, backFbo);
  EXPECT_EQ(m_pair.m_pFrontTexture->m_nTextureId, newFront.Name());
  ASSERT_TRUE(m_pair.BindFront());
  EXPECT_EQ(static_cast<GLuint>(AttachedTexture()), newFront.Name());
  ASSERT_TRUE(m_pair.BindBack());
  EXPECT_EQ(static_cast<GLuint>(AttachedTexture()), newBack.Name());

  OwnedTexture largeFront(32, 24);
  OwnedTexture largeBack(32, 24);
  ASSERT_TRUE(m_pair.SetData(largeFront.Name(), largeBack.Name(), 32, 24, 0, 0, GL_RGBA));
  // The rebuilt objects are checked by size and attachment rather than by address, since the
  // allocator may hand a freed address out again.
  EXPECT_EQ(m_pair.m_pFrontFBO->m_nWidth, 32);
  EXPECT_EQ(m_pair.m_pBackFBO->m_nHeight, 24);
  ASSERT_TRUE(m_pair.BindFront());
  EXPECT_EQ(static_cast<GLuint>(AttachedTexture()), largeFront.Name());
  ExpectRegion(ExactRegion(m_pair), {32, 24, 0, 0});
}

TEST_F(GLDoubleBufferTest, SwapExchangesTheFrameBuffersWithTheirTexturesAndFlags) {
  MakeValid(8, 8);
  ServiceEngine::GLTexture* frontTexture = m_pair.m_pFrontTexture;
  ServiceEngine::GLTexture* backTexture = m_pair.m_pBackTexture;
  ServiceEngine::GLFrameBufferObject* frontFbo = m_pair.m_pFrontFBO;
  ServiceEngine::GLFrameBufferObject* backFbo = m_pair.m_pBackFBO;
  // SetData leaves both flags true, and exchanging two equal flags would prove nothing.
  m_pair.m_bBackBound = false;  // tell the two flags apart
  GLDoubleBuffer& same = m_pair.Swap();
  EXPECT_EQ(&same, &m_pair);
  EXPECT_EQ(m_pair.m_pFrontFBO, backFbo);
  EXPECT_EQ(m_pair.m_pBackFBO, frontFbo);
  EXPECT_FALSE(m_pair.m_bFrontBound);
  EXPECT_TRUE(m_pair.m_bBackBound);
  EXPECT_EQ(m_pair.m_pFrontTexture, backTexture);
  EXPECT_EQ(m_pair.m_pBackTexture, frontTexture);
  // The back texture is the one attached to the back frame buffer.
  ASSERT_TRUE(m_pair.BindBack());
  EXPECT_EQ(static_cast<GLuint>(AttachedTexture()), m_pair.m_pBackTexture->m_nTextureId);
  // The flag travels with its frame buffer and gates binding: the false one set above is now in
  // front, so BindFront refuses. It therefore does not mean "bound in GL at this moment".
  EXPECT_FALSE(m_pair.BindFront());
  m_pair.Swap();
  EXPECT_EQ(m_pair.m_pFrontFBO, frontFbo);
  EXPECT_EQ(m_pair.m_pBackFBO, backFbo);
  EXPECT_EQ(m_pair.m_pFrontTexture, frontTexture);
  EXPECT_EQ(m_pair.m_pBackTexture, backTexture);
  EXPECT_TRUE(m_pair.m_bFrontBound);
  EXPECT_FALSE(m_pair.m_bBackBound);
}

// After a swap the objects in the two slots have changed places. SetData has to go by slot, giving
// the front name to whichever object is in front now; pairing by original object would attach the
// two textures crosswise.
TEST_F(GLDoubleBufferTest, SetDataAfterSwapAttachesEachSlotsTextureToItsFrameBuffer) {
  MakeValid(8, 8);
  m_pair.Swap();
  OwnedTexture front(8, 8);
  OwnedTexture back(8, 8);
  ASSERT_TRUE(m_pair.SetData(front.Name(), back.Name(), 8, 8, 0, 0, GL_RGBA));
  ASSERT_TRUE(m_pair.BindFront());
  EXPECT_EQ(static_cast<GLuint>(AttachedTexture()), front.Name());
  ASSERT_TRUE(m_pair.BindBack());
  EXPECT_EQ(static_cast<GLuint>(AttachedTexture()), back.Name());
  // A rebuild after a swap neither deletes a borrowed texture nor a shared object twice.
  m_pair.Swap();
  OwnedTexture largeFront(12, 12);
  OwnedTexture largeBack(12, 12);
  ASSERT_TRUE(m_pair.SetData(largeFront.Name(), largeBack.Name(), 12, 12, 0, 0, GL_RGBA));
  EXPECT_TRUE(glIsTexture(front.Name()));
  EXPECT_TRUE(glIsTexture(back.Name()));
  ASSERT_TRUE(m_pair.BindBack());
  EXPECT_EQ(static_cast<GLuint>(AttachedTexture()), largeBack.Name());
}

TEST_F(GLDoubleBufferTest, FrontDepthIsAddedAndDroppedOnTheFrontOnly) {
  MakeValid(8, 8);
  m_pair.EnableFrontDepth(true);
  // Still true after the change, so the front can be bound with its depth buffer attached.
  EXPECT_TRUE(m_pair.m_bFrontBound);
  ASSERT_TRUE(m_pair.BindFront());
  EXPECT_EQ(DepthAttachmentType(), GL_RENDERBUFFER);
  ASSERT_TRUE(m_pair.BindBack());
  // A depth buffer on the back would show here; only the frame buffer in front at the time of the
  // call gets one.
  EXPECT_EQ(DepthAttachmentType(), GL_NONE);
  m_pair.EnableFrontDepth(false);
  ASSERT_TRUE(m_pair.BindFront());
  EXPECT_EQ(DepthAttachmentType(), GL_NONE);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The expected edges come from scaling to the pair's size, rounding to the nearest whole number,
// and moving left and top one pixel further out. In the half-size row, left 100.2 * 1280 / 640 =
// 200.4 becomes 200, then 199, and right 601.2 becomes 601.
TEST_F(GLDoubleBufferTest, ExtendRegionScalesRoundsOutwardAndClipsToThePair) {
  MakeValid(1280, 720);
  struct Case {
    const char* name;
    float rect[4];
    int refWidth;
    int refHeight;
    Region exact;
    Region margin;
  };
  const Case cases[] = {
      {"pair size", {100.2f, 50.7f, 300.6f, 200.1f}, 1280, 720, {99, 50, 301, 200},
       {97, 48, 303, 202}},
      {"half size", {100.2f, 50.7f, 300.6f, 200.1f}, 640, 360, {199, 100, 601, 400},
       {197, 98, 603, 402}},
      {"whole pair", {0, 0, 1280, 720}, 1280, 720, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
      {"outside", {-50, -20, 2000, 900}, 1280, 720, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Extensions accumulate, so without the reset a row would be merged with the region of the row
    // before it.
    m_pair.ResetRegion();
    m_pair.ExtendRegion(c.rect[0], c.rect[1], c.rect[2], c.rect[3], c.refWidth, c.refHeight);
    EXPECT_TRUE(m_pair.m_bHasRegion);
    ExpectRegion(ExactRegion(m_pair), c.exact);
    ExpectRegion(MarginRegion(m_pair), c.margin);
  }
}

TEST_F(GLDoubleBufferTest, MergesGrowTheRegionToTheirUnion) {
  MakeValid(1280, 720);
  m_pair.ResetRegion();
  ExpectRegion(ExactRegion(m_pair), {1280, 720, 0, 0});
  // MergeRegion takes the pair's own pixels, without a reference size. This call gives {9, 9, 20,
  // 20}; the next one alone would give {99, 99, 110, 110}, and the union keeps the outer edges of
  // both.
  m_pair.MergeRegion(10, 10, 20, 20);
  m_pair.MergeRegion(100, 100, 110, 110);
  ExpectRegion(ExactRegion(m_pair), {9, 9, 110, 110});
  ExpectRegion(MarginRegion(m_pair), {7, 7, 112, 112});

  m_pair.ResetRegion();
  // Three x, y pairs: (10, 20), (30, 5) and (20, 40). Their bounds are 10, 5, 30, 40, and left and
  // top then move out by one.
  const float points[] = {10, 20, 30, 5, 20, 40};
  m_pair.ExtendRegionByPoints(points, 3, 1280, 720);
  ExpectRegion(ExactRegion(m_pair), {9, 4, 30, 40});
  // At half the reference size the points double to (20, 40), (60, 10) and (40, 80). Right and
  // bottom grow to 60 and 80, while left 19 and top 9 lie inside the existing 9 and 4.
  m_pair.ExtendRegionByPoints(points, 3, 640, 360);
  ExpectRegion(ExactRegion(m_pair), {9, 4, 60, 80});
}

TEST_F(GLDoubleBufferTest, IgnoredExtensionsLeaveTheRegionAsItWas) {
  MakeValid(64, 64);
  m_pair.ResetRegion();
  m_pair.MergeRegion(10, 10, 20, 20);
  const float points[] = {1, 1, 50, 50};
  lvtest::LogCapture log;
  // Each ignored call would enlarge the small region if it got through, so one comparison at the
  // end covers them all. A reference size of zero cannot give a scale, which is why it has to be
  // turned away before any division.
  m_pair.ExtendRegion(0, 0, 64, 64, 0, 64);
  m_pair.ExtendRegion(0, 0, 64, 64, 64, 0);
  m_pair.ExtendRegionByPoints(points, 0, 64, 64);
  m_pair.ExtendRegionByPoints(nullptr, 2, 64, 64);
  m_pair.ExtendRegionByPoints(points, 2, -1, 64);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN edge would spoil each later minimum or maximum it took part in, so the merge is refused
  // and logged.
  m_pair.MergeRegion(nan, 0, 64, 64);
  ExpectRegion(ExactRegion(m_pair), {9, 9, 20, 20});
  EXPECT_TRUE(log.Contains("GLDoubleBuffer::MergeRegion:: region"));
}

TEST_F(GLDoubleBufferTest, CopyRegionToBackCopiesTheRegionWithItsMargin) {
  // This driver blits; on an ARM GPU the copy is drawn through the copy filter.
  for (bool arm : {false, true}) {
    SCOPED_TRACE(arm ? "drawn" : "blit");
    std::unique_ptr<lvtest::ScopedGpuIdentity> gpu;
    // Made before the context and destroyed after it, so the context is built and used under the
    // same GPU identity.
    if (arm) gpu = std::make_unique<lvtest::ScopedGpuIdentity>("ARM", "Mali-G78");
    ServiceEngine::ServiceContext context;
    ASSERT_NE(context.GetGLResourceService(), nullptr);
    GLDoubleBuffer pair;
    pair.m_pServiceContextRef = &context;
    OwnedTexture front(32, 32);
    OwnedTexture back(32, 32);
    ASSERT_TRUE(pair.SetData(front.Name(), back.Name(), 32, 32, 0, 0, GL_RGBA));
    ASSERT_TRUE(pair.BindFront());
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(pair.BindBack());
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    pair.ResetRegion();
    // The exact region becomes {9, 11, 20, 16}; two pixels more on each side give the margin
    // region that is copied.
    pair.MergeRegion(10, 12, 20, 16);  // margin region 7, 9 to 22, 18
    pair.CopyRegionToBack();
    // Bound again because the copy may leave another frame buffer bound, and ReadBound reads
    // whichever one is current.
    ASSERT_TRUE(pair.BindBack());
    const std::vector<uint8_t> pixels = ReadBound(0, 0, 32, 32);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        // The far edges are exclusive, so 15 x 9 pixels turn red and the rest must stay blue.
        const bool inside = x >= 7 && x < 22 && y >= 9 && y < 18;
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * 32 + x) * 4];
        ASSERT_EQ(p[0], inside ? 255 : 0) << x << "," << y;
        ASSERT_EQ(p[2], inside ? 0 : 255) << x << "," << y;
      }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
}

// Unlike a rejected SetData, this is a silent no-op: an invalid pair logs nothing and raises no GL
// error.
TEST_F(GLDoubleBufferTest, CopyOnAnInvalidPairDoesNothing) {
  lvtest::LogCapture log;
  m_pair.CopyRegionToBack();
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A frame put in front for reading: the three ways a cell can come to write the front each
// leave it as it was, and the pair goes on over its own textures.
TEST_F(GLDoubleBufferTest, ReadOnlyFrontIsReadButNeverDrawnInto) {
  const int w = 4, h = 4;
  std::vector<uint8_t> pixels(w * h * 4);
  // 7 is odd, so the 64 values are all different even where they wrap past 255, and none of them
  // is 0. A misplaced pixel shows, and so does the clear to 0 further down, in each byte.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(10 + 7 * i);
  enum class Write { kSwap, kBindFront, kFrontDepth, kNothing };
  const Write writes[] = {Write::kSwap, Write::kBindFront, Write::kFrontDepth, Write::kNothing};
  ASSERT_GT(std::size(writes), 0u);
  for (Write write : writes) {
    SCOPED_TRACE(static_cast<int>(write));
    // The pair itself is reused from round to round. From the second round on the size is
    // unchanged, so it keeps its objects and takes new texture names, possibly in slots an earlier
    // swap has exchanged; hence the own front and back are looked up afresh below.
    MakeValid(w, h);
    OwnedTexture source(w, h);
    glBindTexture(GL_TEXTURE_2D, source.Name());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    ServiceEngine::GLFrameBufferObject* ownFront = m_pair.m_pFrontFBO;
    ServiceEngine::GLFrameBufferObject* ownBack = m_pair.m_pBackFBO;

    // Only the front slot changes. The pair's own front is set aside, to return on a swap, a front
    // bind or a drop.
    ASSERT_TRUE(m_pair.SetReadOnlyFront(source.Name(), GL_RGBA));
    EXPECT_TRUE(m_pair.HasReadOnlyFront());
    EXPECT_EQ(m_pair.m_pFrontFBO->GetTexture()->m_nTextureId, source.Name());
    EXPECT_EQ(m_pair.m_pBackFBO, ownBack);
    switch (write) {
      case Write::kSwap:
        m_pair.Swap();
        // The own front takes the back: the next draw cannot reach the read-only frame.
        EXPECT_EQ(m_pair.m_pFrontFBO, ownBack);
        EXPECT_EQ(m_pair.m_pBackFBO, ownFront);
        break;
      case Write::kBindFront:
      case Write::kFrontDepth:
        if (write == Write::kBindFront) {
          ASSERT_TRUE(m_pair.BindFront());
        } else {
          // No BindFront follows in this branch, so the checks below also rely on EnableFrontDepth
          // leaving the own front bound.
          m_pair.EnableFrontDepth(true);
          ASSERT_TRUE(m_pair.m_bFrontBound);
        }
        // The frame is carried into the own front, which the draw then changes.
        EXPECT_EQ(m_pair.m_pFrontFBO, ownFront);
        EXPECT_EQ(static_cast<GLuint>(AttachedTexture()), m_front->Name());
        // Checked before the clear: the carried frame must arrive byte for byte, or a draw that
        // adds to the front would start from the wrong image.
        EXPECT_EQ(ReadBound(0, 0, w, h), pixels);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        break;
      case Write::kNothing:
        break;
    }
    // After a write the read-only frame must already be gone. The round that writes nothing passes
    // here either way and relies on the drop below.
    EXPECT_FALSE(m_pair.HasReadOnlyFront() && write != Write::kNothing);
    // Also called in rounds where the frame is already gone, where it must change nothing that the
    // following checks can see.
    m_pair.DropReadOnlyFront();
    EXPECT_FALSE(m_pair.HasReadOnlyFront());
    EXPECT_NE(m_pair.m_pFrontFBO->GetTexture()->m_nTextureId, source.Name());
    EXPECT_NE(m_pair.m_pBackFBO->GetTexture()->m_nTextureId, source.Name());

    // The read-only frame kept its pixels.
    GLuint fbo = 0;
    // Reads the source through a frame buffer of the test's own, so the result does not depend on
    // what the pair has attached.
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source.Name(), 0);
    EXPECT_EQ(ReadBound(0, 0, w, h), pixels);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    // The depth round switched this on, and the pair is used again in the next round, so it is
    // taken off here.
    m_pair.EnableFrontDepth(false);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(GLDoubleBufferTest, ReadOnlyFrontIsRefusedWithoutAValidPairOrAResourceService) {
  OwnedTexture source(4, 4);
  // The name is a real texture, so the refusal is due to the pair having no size or frame buffers
  // yet.
  EXPECT_FALSE(m_pair.SetReadOnlyFront(source.Name(), GL_RGBA));  // no SetData yet
  MakeValid(4, 4);
  EXPECT_FALSE(m_pair.SetReadOnlyFront(0, GL_RGBA));
  ServiceEngine::GLFrameBufferObject* ownFront = m_pair.m_pFrontFBO;
  GLDoubleBuffer alone;  // no service context, so nothing to carry the frame with
  OwnedTexture front(4, 4), back(4, 4);
  // The pair is valid without a context, which isolates the missing resource service as the reason
  // for the refusal that follows.
  ASSERT_TRUE(alone.SetData(front.Name(), back.Name(), 4, 4, 0, 0, GL_RGBA));
  EXPECT_FALSE(alone.SetReadOnlyFront(source.Name(), GL_RGBA));
  EXPECT_FALSE(alone.HasReadOnlyFront());
  // SetData takes a read-only frame out of the pair.
  ASSERT_TRUE(m_pair.SetReadOnlyFront(source.Name(), GL_RGBA));
  ASSERT_TRUE(m_pair.SetData(m_front->Name(), m_back->Name(), 4, 4, 0, 0, GL_RGBA));
  EXPECT_FALSE(m_pair.HasReadOnlyFront());
  // Same size, so SetData restores the very object that was set aside instead of building a new
  // front.
  EXPECT_EQ(m_pair.m_pFrontFBO, ownFront);
}

}  // namespace
