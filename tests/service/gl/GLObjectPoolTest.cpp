// The GL object pools on the shared surfaceless context: first-in first-out reuse by exact
// key, isolated allocations, give-back errors, Clear's report and the identity of objects
// across removals and Clear.

#include <GLES3/gl32.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "service/gl/GLObjectPool.h"
#include "service/gl/PixelTestSupport.h"
#include "service/gl/PoolTestSupport.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using lvtest::IsPoolMessage;
using lvtest::ReadTexture;
using lvtest::ReadVertices;
using ServiceEngine::GLElementBuffer;
using ServiceEngine::GLElementBufferPool;
using ServiceEngine::GLFrameBufferObject;
using ServiceEngine::GLFrameBufferObjectPool;
using ServiceEngine::GLRenderBufferPool;
using ServiceEngine::GLTexture;
using ServiceEngine::GLTexturePool;
using ServiceEngine::GLVertexBufferObject;
using ServiceEngine::GLVertexBufferObjectPool;

// The tests need only the GL context of the base class. Pools are locals, so free lists and
// registrations start empty in each test.
class GLObjectPoolTest : public lvtest::GLTest {};

// The captured messages of `priority` that match the pool message pattern.
std::vector<std::string> PoolMessages(const lvtest::LogCapture& log, int priority,
                                      const std::string& head, const std::string& op,
                                      const std::string& tail) {
  // The frame buffer tests pass an empty head because that pool's messages carry no class name,
  // while the other pools start theirs with one. Callers mostly use the size of the result as a
  // count.
  std::vector<std::string> found;
  for (const lvtest::LogEntry& entry : log.Entries()) {
    if (entry.priority == priority && entry.tag == "ServiceEngine" &&
        IsPoolMessage(entry.text, head, op, tail)) {
      found.push_back(entry.text);
    }
  }
  return found;
}

// The pools print objects with the same pointer format, so expected messages can be built from an
// address alone, even after the object is gone. The 32 bytes leave room for a 64-bit pointer in
// hex.
std::string Address(const void* object) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", object);
  return text;
}

TEST_F(GLObjectPoolTest, FreeFrameBuffersComeBackInTheOrderTheyWereGivenBack) {
  GLFrameBufferObjectPool pool;
  GLFrameBufferObject* a = pool.Alloc(64, 32, GL_RGBA, false).get();
  GLFrameBufferObject* b = pool.Alloc(64, 32, GL_RGBA, false).get();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a, b);
  // Recycle takes the pointer by reference and nulls it on success, so copies are given back while
  // a and b stay available for comparison. Most tests here follow this pattern.
  GLFrameBufferObject* giveA = a;
  GLFrameBufferObject* giveB = b;
  // The false flag puts the object on the free list and keeps it in the pool; true takes it out of
  // the pool.
  pool.Recycle(giveA, false);
  pool.Recycle(giveB, false);
  EXPECT_EQ(giveA, nullptr);
  EXPECT_EQ(giveB, nullptr);

  // The object given back first is handed out first. A stack would return b here. Once both are
  // out, the third request has to make a new object.
  EXPECT_EQ(pool.Alloc(64, 32, GL_RGBA, false).get(), a);
  EXPECT_EQ(pool.Alloc(64, 32, GL_RGBA, false).get(), b);
  GLFrameBufferObject* third = pool.Alloc(64, 32, GL_RGBA, false).get();
  EXPECT_NE(third, a);
  EXPECT_NE(third, b);
}

TEST_F(GLObjectPoolTest, IsolatedAllocAlwaysMakesANewObject) {
  GLFrameBufferObjectPool pool;
  GLFrameBufferObject* a = pool.Alloc(16, 16, GL_RGBA, false).get();
  GLFrameBufferObject* give = a;
  pool.Recycle(give, false);

  // A matching free object is waiting, yet the isolated flag passes over it.
  GLFrameBufferObject* isolated = pool.Alloc(16, 16, GL_RGBA, true).get();
  ASSERT_NE(isolated, nullptr);
  EXPECT_NE(isolated, a);
  // The free one is still there for the next reusing request.
  EXPECT_EQ(pool.Alloc(16, 16, GL_RGBA, false).get(), a);
}

TEST_F(GLObjectPoolTest, OnlyAnExactKeyIsReused) {
  struct Request {
    int width;
    int height;
    int format;
  };
  // Each request differs from the free 256 x 256 RGBA object in one part of the key: height, width
  // or format. The two smaller sizes would fit inside the free object, so a pool that accepted a
  // larger buffer would fail here.
  const Request others[] = {{256, 255, GL_RGBA}, {255, 256, GL_RGBA}, {256, 256, GL_RGBA16F}};
  for (const Request& request : others) {
    // A new pool for each request means the free list holds nothing but the 256 x 256 object.
    GLFrameBufferObjectPool pool;
    GLFrameBufferObject* free256 = pool.Alloc(256, 256, GL_RGBA, false).get();
    GLFrameBufferObject* give = free256;
    pool.Recycle(give, false);
    GLFrameBufferObject* made =
        pool.Alloc(request.width, request.height, request.format, false).get();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, free256) << request.width << "x" << request.height << " " << request.format;
    EXPECT_EQ(made->m_nWidth, request.width);
    EXPECT_EQ(made->m_nHeight, request.height);
    EXPECT_EQ(pool.Alloc(256, 256, GL_RGBA, false).get(), free256);
  }
}

TEST_F(GLObjectPoolTest, RecyclingTwiceLogsAlreadyFreeOnceAndKeepsOneFreeEntry) {
  GLFrameBufferObjectPool pool;
  GLFrameBufferObject* a = pool.Alloc(8, 8, GL_RGBA, false).get();
  GLFrameBufferObject* first = a;
  GLFrameBufferObject* second = a;
  lvtest::LogCapture log;
  pool.Recycle(first, false);
  pool.Recycle(second, false);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, a) << "a refused give-back leaves the pointer alone";
  EXPECT_EQ(
      PoolMessages(log, ANDROID_LOG_INFO, "", "Recycle", "This Fbo Already In Current Fbo Pools")
          .size(),
      1u);
  // The single entry is the notice for the second give-back, so the first one was silent.
  EXPECT_EQ(log.Entries().size(), 1u);

  EXPECT_EQ(pool.Alloc(8, 8, GL_RGBA, false).get(), a);
  // A double entry on the free list would give the same frame buffer to two users at once, each
  // drawing over the other.
  EXPECT_NE(pool.Alloc(8, 8, GL_RGBA, false).get(), a) << "the object was listed free twice";
}

TEST_F(GLObjectPoolTest, RecyclingNullDoesNothingAndLogsNothing) {
  GLFrameBufferObjectPool pool;
  lvtest::LogCapture log;
  GLFrameBufferObject* none = nullptr;
  // Null is skipped quietly with either flag, unlike an unknown object, which is logged as an
  // error.
  pool.Recycle(none, false);
  pool.Recycle(none, true);
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(GLObjectPoolTest, ForeignAndRemovedObjectsAreRefusedWithThePointerLeftAlone) {
  GLFrameBufferObjectPool pool;
  GLFrameBufferObjectPool other;
  GLFrameBufferObject* foreign = other.Alloc(8, 8, GL_RGBA, false).get();
  // The shared pointer keeps the object alive after the pool lets go of it. Its address therefore
  // cannot pass to another object, and the refusal below can only come from the missing
  // registration.
  std::shared_ptr<GLFrameBufferObject> kept = pool.Alloc(8, 8, GL_RGBA, false);
  GLFrameBufferObject* removed = kept.get();
  GLFrameBufferObject* remove = removed;
  pool.Recycle(remove, true);
  EXPECT_EQ(remove, nullptr);

  lvtest::LogCapture log;
  GLFrameBufferObject* give = foreign;
  pool.Recycle(give, false);
  EXPECT_EQ(give, foreign);
  give = removed;  // still alive through `kept`, but no longer the pool's
  pool.Recycle(give, false);
  EXPECT_EQ(give, removed);
  EXPECT_EQ(
      PoolMessages(log, ANDROID_LOG_ERROR, "", "Recycle", "Recycle Failed For Not Belong Fbo Pools")
          .size(),
      2u);
}

TEST_F(GLObjectPoolTest, RemovingAFreeObjectTakesItOffTheFreeList) {
  GLFrameBufferObjectPool pool;
  GLFrameBufferObject* a = pool.Alloc(8, 8, GL_RGBA, false).get();
  GLFrameBufferObject* give = a;
  pool.Recycle(give, false);
  give = a;
  // Removal is accepted for an object that is already free, without the notice a second plain
  // give-back would get. If the free list kept the entry, the next Alloc would hand out an object
  // the pool no longer owns, and giving that back would be refused.
  pool.Recycle(give, true);
  EXPECT_EQ(give, nullptr);

  // Whatever comes next must be the pool's own: giving it back is accepted.
  GLFrameBufferObject* next = pool.Alloc(8, 8, GL_RGBA, false).get();
  lvtest::LogCapture log;
  pool.Recycle(next, false);
  EXPECT_EQ(next, nullptr);
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(GLObjectPoolTest, ClearReportsHandedOutObjectsInAddressOrderAndEmptiesThePool) {
  GLFrameBufferObjectPool pool;
  std::vector<GLFrameBufferObject*> objects;
  for (int i = 0; i < 3; ++i) objects.push_back(pool.Alloc(8, 8, GL_RGBA, false).get());
  GLFrameBufferObject* freed = objects[1];
  GLFrameBufferObject* give = freed;
  pool.Recycle(give, false);
  // The set sorts by address, which need not be the order of allocation. objects[1] is left out
  // because it was given back and Clear reports only what is still handed out.
  std::set<const void*> handedOut = {objects[0], objects[2]};  // address order

  lvtest::LogCapture log;
  pool.Clear();
  std::vector<std::string> expected;
  for (const void* object : handedOut) {
    // The objects are destroyed by now, so just their addresses are used and nothing is read
    // through them.
    expected.push_back("Fbo[" + Address(object) + "] Has Not Been Recycle In This Fbo Pools");
  }
  const std::vector<lvtest::LogEntry> entries = log.Entries();
  ASSERT_EQ(entries.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(entries[i].priority, ANDROID_LOG_INFO);
    EXPECT_TRUE(IsPoolMessage(entries[i].text, "", "Clear", expected[i])) << entries[i].text;
  }

  log.Clear();
  GLFrameBufferObject* stale = freed;
  // After Clear a formerly free object is unknown to the pool, so the answer is the error for a
  // foreign object and not the notice that it is already free.
  pool.Recycle(stale, false);
  EXPECT_EQ(stale, freed);
  EXPECT_EQ(
      PoolMessages(log, ANDROID_LOG_ERROR, "", "Recycle", "Recycle Failed For Not Belong Fbo Pools")
          .size(),
      1u);
}

TEST_F(GLObjectPoolTest, ClearDeletesTheGLNames) {
  GLFrameBufferObjectPool pool;
  GLFrameBufferObject* out = pool.Alloc(8, 8, GL_RGBA, false).get();
  GLFrameBufferObject* free = pool.Alloc(8, 8, GL_RGBA, false).get();
  // GL counts a generated name as a framebuffer only once it has been bound. Without this call
  // glIsFramebuffer could be false before Clear too, and the check below would show nothing.
  ASSERT_TRUE(out->Bind());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The names are copied while the objects exist. Clear destroys both, and Recycle nulls the
  // second pointer before that.
  const GLuint outName = out->m_nFrameBufferId;
  const GLuint outTexture = out->GetTexture()->m_nTextureId;
  const GLuint freeTexture = free->GetTexture()->m_nTextureId;
  pool.Recycle(free, false);
  pool.Clear();
  EXPECT_EQ(glIsFramebuffer(outName), GL_FALSE);
  EXPECT_EQ(glIsTexture(outTexture), GL_FALSE);
  EXPECT_EQ(glIsTexture(freeTexture), GL_FALSE);
}

TEST_F(GLObjectPoolTest, AStaleAddressAfterClearNeverReachesANewObject) {
  GLFrameBufferObjectPool pool;
  GLFrameBufferObject* stale = pool.Alloc(8, 8, GL_RGBA, false).get();
  pool.Clear();
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer never reuses freed memory this soon, so check that the storage is kept.
  EXPECT_FALSE(__asan_address_is_poisoned(stale)) << "the storage was freed and may be reused";
#endif
  std::vector<GLFrameBufferObject*> fresh;
  // Many objects of the same size give the allocator ample chance to hand out the old address
  // again. If it did, a late give-back through the stale pointer would put a new user's buffer on
  // the free list.
  for (int i = 0; i < 32; ++i) {
    fresh.push_back(pool.Alloc(8, 8, GL_RGBA, false).get());
    EXPECT_NE(fresh.back(), stale) << "the destroyed object's address was handed out again";
  }
  lvtest::LogCapture log;
  GLFrameBufferObject* late = stale;
  pool.Recycle(late, false);
  EXPECT_EQ(late, stale);
  // The late give-back brings one message, the refusal, and changes none of the new objects.
  EXPECT_EQ(log.Entries().size(), 1u);
  // The new objects are all still handed out: Clear reports every one of them.
  log.Clear();
  pool.Clear();
  EXPECT_EQ(log.Entries().size(), fresh.size());
}

TEST_F(GLObjectPoolTest, AGiveBackWithAnotherSerialIsForeign) {
  GLFrameBufferObjectPool pool;
  uint64_t serial = 0;
  GLFrameBufferObject* object = pool.Alloc(8, 8, GL_RGBA, true, &serial).get();
  ASSERT_NE(serial, 0u);
  uint64_t otherSerial = 0;
  // The returned pointer is not needed: the pool keeps the object, and the test wants only its
  // serial to see that two allocations get different ones.
  pool.Alloc(8, 8, GL_RGBA, true, &otherSerial);
  EXPECT_NE(otherSerial, serial);

  lvtest::LogCapture log;
  GLFrameBufferObject* give = object;
  // The address is valid and registered, but the serial does not match, so the call is refused
  // even though it asks for removal. This is how a caller with an old address is told apart from
  // the present owner.
  pool.Recycle(give, true, serial + 1000);
  EXPECT_EQ(give, object);
  EXPECT_EQ(
      PoolMessages(log, ANDROID_LOG_ERROR, "", "Recycle", "Recycle Failed For Not Belong Fbo Pools")
          .size(),
      1u);
  pool.Recycle(give, true, serial);
  EXPECT_EQ(give, nullptr);
}

TEST_F(GLObjectPoolTest, EachPoolNamesItselfInItsMessages) {
  struct Case {
    const char* head;
    const char* noun;
  };
  const Case texture = {"GLTexturePool:", "Texture"};
  const Case vbo = {"GLVertexBufferObjectPool:", "Vbo"};
  const Case ebo = {"GLElementBufferPool:", "Ebo"};

  // Runs the three give-back situations (already free, foreign, left out at Clear) on a pool
  // that made `a` and `b` (both handed out), `foreign` coming from elsewhere.
  auto check = [](const Case& names, auto& pool, auto* a, auto* b, auto* foreign) {
    lvtest::LogCapture log;
    auto* give = a;
    pool.Recycle(give, false);
    // The accepted give-back nulled the pointer, so it is set again. Otherwise the next call would
    // be a null give-back, which logs nothing.
    give = a;
    pool.Recycle(give, false);
    give = foreign;
    pool.Recycle(give, false);
    pool.Clear();
    const std::string noun = names.noun;
    EXPECT_EQ(PoolMessages(log, ANDROID_LOG_INFO, names.head, "Recycle",
                           "This " + noun + " Already In Current " + noun + " Pools")
                  .size(),
              1u)
        << names.head;
    EXPECT_EQ(PoolMessages(log, ANDROID_LOG_ERROR, names.head, "Recycle",
                           "Recycle Failed For Not Belong " + noun + " Pools")
                  .size(),
              1u)
        << names.head;
    EXPECT_EQ(
        PoolMessages(log, ANDROID_LOG_INFO, names.head, "Clear",
                     noun + "[" + Address(b) + "] Has Not Been Recycle In This " + noun + " Pools")
            .size(),
        1u)
        << names.head;
    // One message for each situation and no more, so the accepted first give-back and the freed
    // object a are silent.
    EXPECT_EQ(log.Entries().size(), 3u) << names.head;
  };

  GLTexturePool textures;
  GLTexturePool otherTextures;
  check(texture, textures, textures.Alloc(4, 4, nullptr, GL_RGBA, false).get(),
        textures.Alloc(4, 4, nullptr, GL_RGBA, false).get(),
        otherTextures.Alloc(4, 4, nullptr, GL_RGBA, false).get());
  GLVertexBufferObjectPool vbos;
  GLVertexBufferObjectPool otherVbos;
  // Type 1 can be made with no size; type 0 would fail for 0 x 0 and give the check null pointers.
  check(vbo, vbos, vbos.Alloc(0, 0, 1, false).get(), vbos.Alloc(0, 0, 1, false).get(),
        otherVbos.Alloc(0, 0, 1, false).get());
  GLElementBufferPool ebos;
  GLElementBufferPool otherEbos;
  check(ebo, ebos, ebos.Alloc(2, false).get(), ebos.Alloc(2, false).get(),
        otherEbos.Alloc(2, false).get());

  // No objects are requested from the render buffer pool. The check is that an empty pool is
  // destroyed without a message.
  lvtest::LogCapture log;
  { GLRenderBufferPool renderBuffers; }
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(GLObjectPoolTest, PoolsRecordTheKeyTheyWereAskedFor) {
  GLElementBufferPool ebos;
  GLElementBuffer* ebo = ebos.Alloc(7, false).get();
  ASSERT_NE(ebo, nullptr);
  EXPECT_NE(ebo->m_nEboId, 0u);
  EXPECT_EQ(ebo->m_nType, 7);
  GLElementBuffer* give = ebo;
  ebos.Recycle(give, false);
  // The request for type 8 must pass over the free buffer of type 7 and leave it for the next
  // line, so the type acts as the reuse key.
  EXPECT_NE(ebos.Alloc(8, false).get(), ebo);
  EXPECT_EQ(ebos.Alloc(7, false).get(), ebo);

  GLTexturePool textures;
  GLTexture* texture = textures.Alloc(5, 3, nullptr, GL_RGBA, false).get();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->m_nWidth, 5);
  EXPECT_EQ(texture->m_nHeight, 3);
  EXPECT_EQ(texture->m_nFormat, GL_RGBA);
  EXPECT_TRUE(texture->m_bIsValid);
}

TEST_F(GLObjectPoolTest, SharedTextureAllocWithDataIsDiscouragedAndReuseKeepsOldPixels) {
  GLTexturePool pool;
  const uint8_t red[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
  const uint8_t green[16] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  // The message contains the address of the caller's pixel data, not that of the texture.
  const std::string discouraged =
      "Alloc Shared Texture with Data(" + Address(red) + ") is not recommended";
  lvtest::LogCapture log;
  GLTexture* texture = pool.Alloc(2, 2, red, GL_RGBA, false).get();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(PoolMessages(log, ANDROID_LOG_INFO, "GLTexturePool:", "Alloc", discouraged).size(), 1u)
      << "logged although no free texture matched";
  // When no free texture matches, a new one is made and the data is uploaded despite the message.
  EXPECT_EQ(ReadTexture(texture->m_nTextureId, 2, 2), std::vector<uint8_t>(red, red + 16));

  GLTexture* give = texture;
  pool.Recycle(give, false);
  log.Clear();
  GLTexture* reused = pool.Alloc(2, 2, green, GL_RGBA, false).get();
  EXPECT_EQ(reused, texture);
  // A reused texture is returned as it was: green is not uploaded and the red pixels remain. A
  // caller who needs its own data in the texture has to ask for an isolated one.
  EXPECT_EQ(ReadTexture(reused->m_nTextureId, 2, 2), std::vector<uint8_t>(red, red + 16));
  EXPECT_EQ(log.Entries().size(), 1u);

  log.Clear();
  pool.Alloc(2, 2, green, GL_RGBA, true);
  pool.Alloc(2, 2, nullptr, GL_RGBA, false);
  EXPECT_TRUE(log.Entries().empty()) << "isolated or data-less requests are fine";
}

TEST_F(GLObjectPoolTest, TextureSharedPointerGiveBackResetsOnlyOnSuccess) {
  GLTexturePool pool;
  GLTexturePool other;
  std::shared_ptr<GLTexture> mine = pool.Alloc(2, 2, nullptr, GL_RGBA, true);
  std::shared_ptr<GLTexture> foreign = other.Alloc(2, 2, nullptr, GL_RGBA, true);
  const GLuint name = mine->m_nTextureId;
  // This overload takes the shared pointer itself. A refusal leaves it set, so the caller still
  // holds the foreign texture.
  pool.Recycle(foreign, true);
  EXPECT_NE(foreign, nullptr);
  // Removal drops the pool's share and the reset drops the caller's. With no owner left the
  // texture object is destroyed and its GL name deleted.
  pool.Recycle(mine, true);
  EXPECT_EQ(mine, nullptr);
  EXPECT_EQ(glIsTexture(name), GL_FALSE);
}

TEST_F(GLObjectPoolTest, WrappingFormBorrowsTheNameAndNeverReuses) {
  // The test makes this name and deletes it at the end; the pool in the inner scope only borrows
  // it.
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  {
    GLTexturePool pool;
    GLTexture* wrapper = pool.Alloc(4, 4, name, GL_RGBA).get();
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->m_nTextureId, name);
    EXPECT_TRUE(wrapper->m_bIsRef);
    GLTexture* give = wrapper;
    pool.Recycle(give, false);
    // The first wrapper was given back as free, yet the same size, name and format get a new
    // object. The old one is not picked up again.
    EXPECT_NE(pool.Alloc(4, 4, name, GL_RGBA).get(), wrapper);

    // Name 0 means there is nothing to borrow, so the pool makes a texture of its own. The
    // explicit GLuint keeps the argument from being taken as a null data pointer, which the other
    // form of Alloc accepts.
    GLTexture* own = pool.Alloc(4, 4, GLuint{0}, GL_RGBA).get();
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(own->m_bIsRef);
    EXPECT_NE(own->m_nTextureId, 0u);
  }
  // The pool was destroyed at the end of the scope above, so this shows that neither it nor its
  // wrappers deleted the borrowed name.
  EXPECT_EQ(glIsTexture(name), GL_TRUE) << "a borrowed name is not deleted";
  glDeleteTextures(1, &name);
}

TEST_F(GLObjectPoolTest, PixelQuadIsFilledFromTheCanvasSize) {
  GLVertexBufferObjectPool pool;
  GLVertexBufferObject* vbo = pool.Alloc(720, 1280, 0, false).get();
  ASSERT_NE(vbo, nullptr);
  EXPECT_TRUE(vbo->m_bIsFilled);
  EXPECT_EQ(vbo->m_nWidth, 720);
  EXPECT_EQ(vbo->m_nHeight, 1280);
  // A vertex is four floats, so the stride is 4 * 4 = 16 bytes and four vertices take 64.
  EXPECT_EQ(vbo->m_nStride, 16);
  EXPECT_EQ(vbo->m_nSize, 64);
  EXPECT_EQ(vbo->m_nType, 0);
  // Each vertex is a position in pixels followed by its texture coordinates. The first is (0,
  // 1280) with (0, 1) and the last is (720, 0) with (1, 0), so the full height goes with
  // coordinate 1.
  const std::vector<float> expected = {0, 1280, 0, 1, 720, 1280, 1, 1, 0, 0, 0, 0, 720, 0, 1, 0};
  EXPECT_EQ(ReadVertices(vbo->m_nVboId), expected);
}

TEST_F(GLObjectPoolTest, PixelQuadOfNoSizeFailsWithBothMessages) {
  GLVertexBufferObjectPool pool;
  lvtest::LogCapture log;
  // The filling step logs first and the pool adds its own error after it, so the order of the
  // entries is part of the check. The first text is compared whole; the second holds a source line
  // number and is matched by pattern.
  EXPECT_EQ(pool.Alloc(0, 0, 0, false), nullptr);
  const std::vector<lvtest::LogEntry> entries = log.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].priority, ANDROID_LOG_ERROR);
  EXPECT_EQ(
      entries[0].text,
      "GLVertexBufferObject::GenerateNormalWholeCanvasData failed, invalid input size [0, 0].");
  EXPECT_EQ(entries[1].priority, ANDROID_LOG_ERROR);
  EXPECT_TRUE(IsPoolMessage(entries[1].text, "GLVertexBufferObjectPool:", "Alloc",
                            "GenerateNormalWholeCanvasData Failed"))
      << entries[1].text;
  // Nothing was registered: a Clear has nothing to report.
  log.Clear();
  pool.Clear();
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(GLObjectPoolTest, ClipQuadIsTheSameWhateverTheSize) {
  const std::vector<float> expected = {-1, 1, 0, 1, 1, 1, 1, 1, -1, -1, 0, 0, 1, -1, 1, 0};
  // The sizes include 0 x 0, which the pixel quad refuses, and a negative width. The clip quad
  // spans -1 to 1 on both axes and uses no size, so each request succeeds with the same vertices.
  const int sizes[][2] = {{0, 0}, {720, 1280}, {-3, 5}};
  for (const auto& size : sizes) {
    GLVertexBufferObjectPool pool;
    GLVertexBufferObject* vbo = pool.Alloc(size[0], size[1], 1, false).get();
    ASSERT_NE(vbo, nullptr);
    EXPECT_EQ(ReadVertices(vbo->m_nVboId), expected) << size[0] << "x" << size[1];
    // The requested size is not recorded for this type: even the 720 x 1280 request reads back as
    // 0 x 0.
    EXPECT_EQ(vbo->m_nWidth, 0);
    EXPECT_EQ(vbo->m_nHeight, 0);
    EXPECT_EQ(vbo->m_nStride, 16);
  }
}

TEST_F(GLObjectPoolTest, OtherVertexBufferTypesAreLeftUnfilled) {
  GLVertexBufferObjectPool pool;
  GLVertexBufferObject* vbo = pool.Alloc(0, 0, 5, false).get();
  ASSERT_NE(vbo, nullptr);
  // Being valid and being filled are separate states. For type 5 the pool returns a usable buffer
  // with its type recorded but writes no vertices, so the caller has to check m_bIsFilled before
  // relying on the contents.
  EXPECT_TRUE(vbo->m_bIsValid);
  EXPECT_FALSE(vbo->m_bIsFilled);
  EXPECT_EQ(vbo->m_nType, 5);
}

}  // namespace
