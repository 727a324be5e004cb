// The GL resource service on the shared surfaceless context: pooled and isolated objects,
// the constant textures, material textures by resource name, the canvas pools and the
// lifetime of what it hands out.

#include <GLES3/gl32.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "service/core/PathService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceTestSupport.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLVertexBufferObject.h"
#include "service/gl/PixelTestSupport.h"
#include "service/gl/PoolTestSupport.h"
#include "service/image/Image.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using lvtest::IsPoolMessage;
using ServiceEngine::GLElementBuffer;
using ServiceEngine::GLFrameBufferObject;
using ServiceEngine::GLResourceService;
using ServiceEngine::GLTexture;
using ServiceEngine::GLVertexBufferObject;

// Adds nothing to the base. It names the suite and serves as the base of the material fixture
// below.
class GLResourceServiceTest : public lvtest::GLTest {};

// Callers compare the result with 1, so a message logged twice fails just like a missing one. The
// frame buffer checks pass an empty head, while those for textures and vertex buffers pass the
// name of their pool.
size_t Count(const lvtest::LogCapture& log, int priority, const std::string& head,
             const std::string& op, const std::string& tail) {
  size_t count = 0;
  for (const lvtest::LogEntry& entry : log.Entries()) {
    if (entry.priority == priority && IsPoolMessage(entry.text, head, op, tail)) ++count;
  }
  return count;
}

// "<noun>[" any address "] Has Not Been Recycle In This <noun> Pools" at Clear.
size_t CountNotGivenBack(const lvtest::LogCapture& log, const std::string& head,
                         const std::string& noun) {
  size_t count = 0;
  // For the noun Fbo and an empty head the text must start with "[Clear][", contain "]: Fbo[" and
  // end with the tail. What lies between, such as the address, changes from run to run and is not
  // compared.
  const std::string start = head + "[Clear][";
  const std::string tail = "] Has Not Been Recycle In This " + noun + " Pools";
  for (const lvtest::LogEntry& entry : log.Entries()) {
    const std::string& text = entry.text;
    // The size test comes before the subtraction. For a text shorter than the tail, the unsigned
    // difference would wrap to a huge position and compare would throw.
    if (entry.priority == ANDROID_LOG_INFO && text.compare(0, start.size(), start) == 0 &&
        text.find("]: " + noun + "[") != std::string::npos && text.size() >= tail.size() &&
        text.compare(text.size() - tail.size(), tail.size(), tail) == 0) {
      ++count;
    }
  }
  return count;
}

// Takes name and size from the wrapper, so a wrapper with wrong fields also shows up as wrong
// pixels.
std::vector<uint8_t> ReadTexture(const GLTexture& texture) {
  return lvtest::ReadTexture(texture.m_nTextureId, texture.m_nWidth, texture.m_nHeight);
}

std::vector<float> ReadVertices(const GLVertexBufferObject& vbo) {
  return lvtest::ReadVertices(vbo.m_nVboId);
}

// A frame buffer name becomes a frame buffer object only once bound.
GLuint BoundFrameBufferName(GLFrameBufferObject& fbo) {
  EXPECT_TRUE(fbo.Bind());
  // The name has become an object by now. Unbinding leaves no binding behind that a later deletion
  // would have to reset.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return fbo.m_nFrameBufferId;
}

TEST_F(GLResourceServiceTest, CanvasFrameBuffersAreReusedAndSharedOnesAreApart) {
  GLResourceService service;
  GLFrameBufferObject* fbo = service.AllocFbo(720, 1280, GL_RGBA);
  ASSERT_NE(fbo, nullptr);
  EXPECT_EQ(fbo->m_nWidth, 720);
  EXPECT_EQ(fbo->m_nHeight, 1280);
  // RecycleFbo takes the pointer by reference and clears it on success. Giving it a copy keeps fbo
  // for the comparison below, where the same size and format must bring back the same object.
  GLFrameBufferObject* give = fbo;
  service.RecycleFbo(give);
  EXPECT_EQ(give, nullptr);
  EXPECT_EQ(service.AllocFbo(720, 1280, GL_RGBA), fbo);

  GLFrameBufferObject* shared = service.AllocSharedFbo(720, 1280, GL_RGBA);
  ASSERT_NE(shared, nullptr);
  EXPECT_NE(shared, fbo);

  lvtest::LogCapture log;
  GLFrameBufferObject* wrong = shared;
  // A frame buffer from the shared pool is refused by the canvas pool. The caller keeps its
  // pointer, so it can still hand the object to the right pool below.
  service.RecycleFbo(wrong);
  EXPECT_EQ(wrong, shared);
  EXPECT_EQ(Count(log, ANDROID_LOG_ERROR, "", "Recycle", "Recycle Failed For Not Belong Fbo Pools"),
            1u);
  service.RecycleSharedFbo(wrong);
  EXPECT_EQ(wrong, nullptr);
  EXPECT_EQ(service.AllocSharedFbo(720, 1280, GL_RGBA), shared);
}

TEST_F(GLResourceServiceTest, VertexBuffersComeFromTheirOwnPools) {
  GLResourceService service;
  GLVertexBufferObject* canvas = service.AllocVbo(64, 32, 0);
  ASSERT_NE(canvas, nullptr);
  // Four vertices of x, y, u and v. The first is (0, 32) with texture coordinates (0, 1) and the
  // last (64, 0) with (1, 0), so positions are in pixels of the 64 by 32 canvas and v grows with
  // y.
  const std::vector<float> pixelQuad = {0, 32, 0, 1, 64, 32, 1, 1, 0, 0, 0, 0, 64, 0, 1, 0};
  EXPECT_EQ(ReadVertices(*canvas), pixelQuad);
  // Type 1 works with a size of 0 by 0, as its quad does not depend on the canvas.
  GLVertexBufferObject* shared = service.AllocSharedVbo(0, 0, 1);
  ASSERT_NE(shared, nullptr);

  lvtest::LogCapture log;
  GLVertexBufferObject* wrong = shared;
  service.RecycleVbo(wrong);
  EXPECT_EQ(wrong, shared);
  EXPECT_EQ(Count(log, ANDROID_LOG_ERROR, "GLVertexBufferObjectPool:", "Recycle",
                  "Recycle Failed For Not Belong Vbo Pools"),
            1u);
  GLVertexBufferObject* give = canvas;
  service.RecycleVbo(give);
  EXPECT_EQ(give, nullptr);
  service.RecycleSharedVbo(wrong);
  EXPECT_EQ(wrong, nullptr);
  // After both are given back, the same requests return the same objects, each from its own pool.
  EXPECT_EQ(service.AllocVbo(64, 32, 0), canvas);
  EXPECT_EQ(service.AllocSharedVbo(0, 0, 1), shared);
}

TEST_F(GLResourceServiceTest, ConstantTexturesAreOnePixelWhiteAndBlack) {
  GLResourceService service;
  GLTexture* white = service.GetWhiteTexture();
  GLTexture* black = service.GetBlackTexture();
  ASSERT_NE(white, nullptr);
  ASSERT_NE(black, nullptr);
  EXPECT_NE(white, black);
  EXPECT_EQ(service.GetWhiteTexture(), white);
  EXPECT_EQ(service.GetBlackTexture(), black);
  for (GLTexture* texture : {white, black}) {
    EXPECT_EQ(texture->m_nWidth, 1);
    EXPECT_EQ(texture->m_nHeight, 1);
    EXPECT_EQ(texture->m_nFormat, GL_RGBA);
  }
  EXPECT_EQ(ReadTexture(*white), std::vector<uint8_t>({255, 255, 255, 255}));
  // Black here also means transparent: alpha is 0, not 255.
  EXPECT_EQ(ReadTexture(*black), std::vector<uint8_t>({0, 0, 0, 0}));
}

TEST_F(GLResourceServiceTest, TheServiceGivesItsConstantTexturesBackAndReportsTheRest) {
  GLuint white = 0;
  // Captures from before the service exists, because the messages of interest are written when it
  // is destroyed at the end of the block.
  lvtest::LogCapture log;
  {
    GLResourceService service;
    white = service.GetWhiteTexture()->m_nTextureId;
    service.GetBlackTexture();
    // These two results are dropped on purpose. Each must appear once in the report of its pool.
    service.AllocFbo(8, 8, GL_RGBA);
    service.AllocSharedVbo(0, 0, 1);
  }
  // The name was copied, since the texture object itself is gone together with the service.
  EXPECT_EQ(glIsTexture(white), GL_FALSE);
  EXPECT_EQ(CountNotGivenBack(log, "GLTexturePool:", "Texture"), 0u);
  EXPECT_EQ(CountNotGivenBack(log, "", "Fbo"), 1u);
  EXPECT_EQ(CountNotGivenBack(log, "GLVertexBufferObjectPool:", "Vbo"), 1u);
  // The two reports above are the whole log, so the constant textures went without any message.
  EXPECT_EQ(log.Entries().size(), 2u);
}

TEST_F(GLResourceServiceTest, AnIsolatedFrameBufferLivesUntilItsLastCopyIsReleased) {
  GLResourceService service;
  std::shared_ptr<GLFrameBufferObject> first = service.GenIsolateFboAsSharedPtr(16, 8, GL_RGBA);
  ASSERT_NE(first, nullptr);
  // Kept to offer the object to the service again after the last copy has gone.
  GLFrameBufferObject* raw = first.get();
  const GLuint name = BoundFrameBufferName(*first);
  // Isolated means never handed out again by the reusing path.
  GLFrameBufferObject* pooled = service.AllocSharedFbo(16, 8, GL_RGBA);
  EXPECT_NE(pooled, raw);

  std::shared_ptr<GLFrameBufferObject> second = first;
  std::shared_ptr<GLFrameBufferObject> third = second;
  first.reset();
  second.reset();
  // Two of the three copies are released by now, and the remaining one has to keep the frame
  // buffer alive.
  EXPECT_EQ(glIsFramebuffer(name), GL_TRUE);
  lvtest::LogCapture log;
  third.reset();
  EXPECT_EQ(glIsFramebuffer(name), GL_FALSE);
  EXPECT_TRUE(log.Entries().empty());

  // The object is destroyed, so only the address is left to judge by. The refusal leaves the
  // pointer as it was.
  GLFrameBufferObject* gone = raw;
  service.RecycleSharedFbo(gone);
  EXPECT_EQ(gone, raw);
  EXPECT_EQ(Count(log, ANDROID_LOG_ERROR, "", "Recycle", "Recycle Failed For Not Belong Fbo Pools"),
            1u);
}

TEST_F(GLResourceServiceTest, IsolatedVertexBuffersFollowTheirType) {
  GLResourceService service;
  lvtest::LogCapture log;
  // Type 0 is a quad in canvas pixels, but this call takes no canvas size. The result is an empty
  // pointer and two messages, one of them checked below.
  std::shared_ptr<GLVertexBufferObject> pixel = service.GenIsolateVboAsSharedPtr(0);
  EXPECT_EQ(pixel, nullptr);
  EXPECT_EQ(log.Entries().size(), 2u);
  EXPECT_EQ(Count(log, ANDROID_LOG_ERROR, "GLVertexBufferObjectPool:", "Alloc",
                  "GenerateNormalWholeCanvasData Failed"),
            1u);
  pixel.reset();  // an empty pointer releases nothing

  std::shared_ptr<GLVertexBufferObject> clip = service.GenIsolateVboAsSharedPtr(1);
  ASSERT_NE(clip, nullptr);
  // Type 1 spans -1 to 1 on both axes. The first vertex (-1, 1) has texture coordinates (0, 1), so
  // the top edge carries v = 1.
  EXPECT_EQ(ReadVertices(*clip),
            std::vector<float>({-1, 1, 0, 1, 1, 1, 1, 1, -1, -1, 0, 0, 1, -1, 1, 0}));
  // Another type still gets a valid buffer, but it stays unfilled and the caller has to supply the
  // data.
  std::shared_ptr<GLVertexBufferObject> other = service.GenIsolateVboAsSharedPtr(3);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->IsValid());
  EXPECT_FALSE(other->m_bIsFilled);
  EXPECT_EQ(other->m_nType, 3);
}

TEST_F(GLResourceServiceTest, IsolatedTexturesAndElementBuffersDeleteTheirNamesWhenReleased) {
  GLResourceService service;
  const uint8_t pixel[4] = {10, 20, 30, 40};
  std::shared_ptr<GLTexture> texture =
      service.GenIsolateTextureAsSharedPtr(1, 1, const_cast<uint8_t*>(pixel), GL_RGBA);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(ReadTexture(*texture), std::vector<uint8_t>(pixel, pixel + 4));
  const GLuint textureName = texture->m_nTextureId;

  std::shared_ptr<GLElementBuffer> ebo = service.GenIsolateEboAsSharedPtr(4);
  ASSERT_NE(ebo, nullptr);
  EXPECT_EQ(ebo->m_nType, 4);
  // A generated buffer name counts as a buffer for glIsBuffer only after its first bind. Without
  // this step the GL_FALSE below would prove nothing.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo->m_nEboId);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  const GLuint eboName = ebo->m_nEboId;

  lvtest::LogCapture log;
  texture.reset();
  ebo.reset();
  EXPECT_EQ(glIsTexture(textureName), GL_FALSE);
  EXPECT_EQ(glIsBuffer(eboName), GL_FALSE);
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(GLResourceServiceTest, AWrappedTextureNameIsNotDeleted) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GLResourceService service;
  // The overload that takes an existing GL name in place of pixels. The wrapper uses the texture
  // but does not own it.
  std::shared_ptr<GLTexture> wrapper = service.GenIsolateTextureAsSharedPtr(2, 2, name, GL_RGBA);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->m_nTextureId, name);
  wrapper.reset();
  EXPECT_EQ(glIsTexture(name), GL_TRUE);
  // The name still belongs to the test, which therefore deletes it.
  glDeleteTextures(1, &name);
}

TEST_F(GLResourceServiceTest, RecycleIsolateTextureClearsThePointerEvenWhenRefused) {
  GLResourceService service;
  GLResourceService other;
  // Comes from the pool of the other service, so the first one has to refuse it.
  std::shared_ptr<GLTexture> foreign = other.GenIsolateTextureAsSharedPtr(2, 2, nullptr, GL_RGBA);
  lvtest::LogCapture log;
  GLTexture* pointer = foreign.get();
  // The pointer is cleared here although the texture is refused. RecycleFbo and RecycleVbo leave
  // it set in that case.
  service.RecycleIsolateTexture(pointer);
  EXPECT_EQ(pointer, nullptr);
  EXPECT_EQ(Count(log, ANDROID_LOG_ERROR, "GLTexturePool:", "Recycle",
                  "Recycle Failed For Not Belong Texture Pools"),
            1u);
  EXPECT_TRUE(foreign->m_bIsValid);
  GLTexture* none = nullptr;
  // A null pointer is accepted silently, so the log still holds only the one refusal.
  service.RecycleIsolateTexture(none);
  EXPECT_EQ(log.Entries().size(), 1u);
}

TEST_F(GLResourceServiceTest, AReleaseAfterAnEarlyRemovalNeverTouchesANewerTexture) {
  GLResourceService service;
  std::shared_ptr<GLTexture> early = service.GenIsolateTextureAsSharedPtr(2, 2, nullptr, GL_RGBA);
  ASSERT_NE(early, nullptr);
  const GLuint earlyName = early->m_nTextureId;
  GLTexture* raw = early.get();
  // The texture is destroyed while early still points to it. Its later release then meets a pool
  // that no longer has this object.
  service.RecycleIsolateTexture(raw);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(glIsTexture(earlyName), GL_FALSE);

  // Newer textures, some of which may take the freed address.
  std::vector<std::shared_ptr<GLTexture>> newer;
  // Several allocations of the same kind make it likelier that one lands on the freed address. The
  // late release then has to tell the old texture from a newer one by more than its address.
  for (int i = 0; i < 8; ++i)
    newer.push_back(service.GenIsolateTextureAsSharedPtr(2, 2, nullptr, GL_RGBA));
  lvtest::LogCapture log;
  early.reset();
  EXPECT_EQ(Count(log, ANDROID_LOG_ERROR, "GLTexturePool:", "Recycle",
                  "Recycle Failed For Not Belong Texture Pools"),
            1u);
  for (const auto& texture : newer) EXPECT_EQ(glIsTexture(texture->m_nTextureId), GL_TRUE);
  log.Clear();
  // Had the late release removed one of them from the pool, its own release would now be refused
  // and leave a message.
  newer.clear();
  EXPECT_TRUE(log.Entries().empty()) << "each newer texture was still its pool's own";
}

TEST_F(GLResourceServiceTest, ClearCanvasPoolsDestroysOnlyTheCanvasObjects) {
  GLResourceService service;
  GLFrameBufferObject* canvas = service.AllocFbo(32, 16, GL_RGBA);
  GLFrameBufferObject* shared = service.AllocSharedFbo(32, 16, GL_RGBA);
  std::shared_ptr<GLFrameBufferObject> isolated = service.GenIsolateFboAsSharedPtr(32, 16, GL_RGBA);
  GLVertexBufferObject* freeVbo = service.AllocVbo(32, 16, 0);
  const GLuint canvasName = BoundFrameBufferName(*canvas);
  const GLuint sharedName = BoundFrameBufferName(*shared);
  const GLuint isolatedName = BoundFrameBufferName(*isolated);
  const GLuint vboName = freeVbo->m_nVboId;
  // Given back, so the vertex buffer is free when the pools are cleared. The canvas frame buffer
  // stays out and is the one that gets reported.
  service.RecycleVbo(freeVbo);

  lvtest::LogCapture log;
  service.ClearCanvasPools();
  EXPECT_EQ(CountNotGivenBack(log, "", "Fbo"), 1u);
  EXPECT_EQ(log.Entries().size(), 1u) << "the free vertex buffer goes without a message";
  EXPECT_EQ(glIsFramebuffer(canvasName), GL_FALSE);
  EXPECT_EQ(glIsBuffer(vboName), GL_FALSE);
  EXPECT_EQ(glIsFramebuffer(sharedName), GL_TRUE);
  EXPECT_EQ(glIsFramebuffer(isolatedName), GL_TRUE);

  // A late give-back of the destroyed frame buffer is refused, whatever was made since.
  GLFrameBufferObject* fresh = service.AllocFbo(32, 16, GL_RGBA);
  ASSERT_NE(fresh, nullptr);
  log.Clear();
  GLFrameBufferObject* late = canvas;
  service.RecycleFbo(late);
  EXPECT_EQ(late, canvas);
  EXPECT_EQ(Count(log, ANDROID_LOG_ERROR, "", "Recycle", "Recycle Failed For Not Belong Fbo Pools"),
            1u);
  // The refusal above does no harm to the pool, which still takes back its own object.
  service.RecycleFbo(fresh);
  EXPECT_EQ(fresh, nullptr);
}

TEST_F(GLResourceServiceTest, AnIsolatedPointerReleasedAfterTheServiceIsGoneDoesNothing) {
  // Declared outside the block, so both pointers outlive the service that made them.
  std::shared_ptr<GLFrameBufferObject> survivor;
  std::shared_ptr<GLTexture> material;
  lvtest::TempDir dir;
  const std::vector<uint8_t> pixels(16, 200);
  ServiceEngine::Image image(2, 2, const_cast<uint8_t*>(pixels.data()),
                             ServiceEngine::ImageFormat::RGBA, 0, 1);
  const std::string path = dir.Path() + "/late.png";
  ASSERT_TRUE(image.Save(path.c_str()));
  {
    ServiceEngine::ServiceContext context;
    GLResourceService service;
    service.SetServiceContext(&context);
    survivor = service.GenIsolateFboAsSharedPtr(4, 4, GL_RGBA);
    material = service.GenMaterialTextureAsSharedPtr(path, false);
    ASSERT_NE(material, nullptr);
  }
  // Starts after the block, so messages from the service's own end are not counted, only those of
  // the two late releases.
  lvtest::LogCapture log;
  survivor.reset();
  material.reset();
  EXPECT_TRUE(log.Entries().empty());
}

// Each test gets a service with a context and a built-in path that holds a single material,
// blush.png, 4 by 2 pixels.
class GLResourceServiceMaterialTest : public GLResourceServiceTest {
 protected:
  void SetUp() override {
    GLResourceServiceTest::SetUp();
    m_pContext = std::make_unique<ServiceEngine::ServiceContext>();
    m_pService = std::make_unique<GLResourceService>();
    m_pService->SetServiceContext(m_pContext.get());
    m_pContext->GetPathService()->SetPath(m_dir.Path(), ServiceEngine::kPathTypeBuiltIn);
    std::vector<uint8_t> pixels(4 * 2 * 4);
    // Neighbouring bytes differ by 9 modulo 256. The last one, 31 * 9 = 279, is stored as 23.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 9);
    ServiceEngine::Image image(4, 2, pixels.data(), ServiceEngine::ImageFormat::RGBA, 0, 1);
    // The built-in path is the directory above this one. The tests ask for plain "blush.png", and
    // the file is found under Material.
    std::filesystem::create_directories(m_dir.Path() + "/Material");
    ASSERT_TRUE(image.Save((m_dir.Path() + "/Material/blush.png").c_str()));
  }
  void TearDown() override {
    // The service holds a raw pointer to the context, so it goes first, and both go before the
    // base class tears down.
    m_pService.reset();
    m_pContext.reset();
    GLResourceServiceTest::TearDown();
  }

  lvtest::TempDir m_dir;
  std::unique_ptr<ServiceEngine::ServiceContext> m_pContext;
  std::unique_ptr<GLResourceService> m_pService;
};

TEST_F(GLResourceServiceMaterialTest, TwoSharedPointersForOneFileShareOneTexture) {
  std::shared_ptr<GLTexture> a = m_pService->GenMaterialTextureAsSharedPtr("blush.png", false);
  std::shared_ptr<GLTexture> b = m_pService->GenMaterialTextureAsSharedPtr("blush.png", false);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a->m_nWidth, 4);
  EXPECT_EQ(a->m_nHeight, 2);
  const GLuint name = a->m_nTextureId;
  // A copy of a shares its count, so a and copyOfA are one user of the texture. The second call
  // that made b is another user. Only when both have gone may the name disappear.
  std::shared_ptr<GLTexture> copyOfA = a;
  a.reset();
  copyOfA.reset();
  EXPECT_EQ(glIsTexture(name), GL_TRUE) << "b still holds its user";
  b.reset();
  EXPECT_EQ(glIsTexture(name), GL_FALSE);
}

TEST_F(GLResourceServiceMaterialTest, RawMaterialTexturesCountOneUserEach) {
  // One user by raw pointer, which must be given back by hand, and one by shared pointer, which
  // gives itself back.
  GLTexture* whole = m_pService->AllocMaterialTexture("blush.png", false);
  std::shared_ptr<GLTexture> shared = m_pService->GenMaterialTextureAsSharedPtr("blush.png", false);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole, shared.get());
  const LVCore::Rect_<int> canvas(0, 0, 4, 2);
  // Two of the four columns, starting at column 1, hence the width of 2 below. Canvas and region
  // are part of what identifies a texture: the same file gives a separate object here, yet the
  // same pair gives the same object again.
  const LVCore::Rect_<int> region(1, 0, 2, 2);
  GLTexture* part = m_pService->AllocMaterialTexture("blush.png", canvas, region);
  std::shared_ptr<GLTexture> sharedPart =
      m_pService->GenMaterialTextureAsSharedPtr("blush.png", canvas, region);
  ASSERT_NE(part, nullptr);
  EXPECT_NE(part, whole);
  EXPECT_EQ(part, sharedPart.get());
  EXPECT_EQ(part->m_nWidth, 2);

  const GLuint name = whole->m_nTextureId;
  // Takes away one user and clears the pointer. The texture stays because shared is still a user.
  m_pService->RecycleMaterialTexture(whole);
  EXPECT_EQ(whole, nullptr);
  EXPECT_EQ(glIsTexture(name), GL_TRUE);
  shared.reset();
  EXPECT_EQ(glIsTexture(name), GL_FALSE);
  m_pService->RecycleMaterialTexture(part);
  sharedPart.reset();
}

TEST_F(GLResourceServiceMaterialTest, AnUnknownMaterialGivesNothing) {
  lvtest::LogCapture log;
  // Neither call throws on an unknown name. Both give a null pointer, and the log names the
  // resource that was not found.
  EXPECT_EQ(m_pService->AllocMaterialTexture("nowhere.png", true), nullptr);
  EXPECT_EQ(m_pService->GenMaterialTextureAsSharedPtr("nowhere.png", true), nullptr);
  EXPECT_TRUE(log.Contains("failed to find the total path of nowhere.png"));

  GLResourceService orphan;  // no context: no path service to resolve names
  log.Clear();
  EXPECT_EQ(orphan.AllocMaterialTexture("blush.png", false), nullptr);
  EXPECT_TRUE(
      log.Contains("GLResourceService::AllocMaterialTexture::no path service to resolve "
                   "blush.png"));
}

}  // namespace
