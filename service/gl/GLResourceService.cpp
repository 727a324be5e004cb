/*
 * Hands out GL objects from a set of pools and arranges for their return. A request goes to the
 * matching pool with its sizes, type or resolved file path. Work objects leave as raw pointers
 * that the pool still owns, while isolated objects and shared material textures can leave in a
 * second shared pointer whose deleter gives them back by serial number. The constant textures and
 * the anti-aliased target are made on first use. The service context must be set before a material
 * is requested or the anti-aliased target is first asked for.
 */
#include "service/gl/GLResourceService.h"

#include <cstdint>
#include <utility>

#include "config/log/Log.h"
#include "service/core/PathService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBaseFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLMaterialTexturePool.h"
#include "service/gl/GLObjectPool.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"
#include "service/gl/MSAA.h"

namespace ServiceEngine {

namespace {

// A shared pointer over a pooled object whose last release gives it back to `pool` through
// `recycle(pool, object, serial)`. The deleter names the object by its serial, so it never
// touches a newer object at the same address, and does nothing once the pool itself is gone
// (its Clear destroyed the object). Should the shared pointer fail to build, it runs the
// deleter, which gives the object back.
template <typename T, typename Pool, typename Recycle>
std::shared_ptr<T> WrapPooled(const std::shared_ptr<Pool>& pool, std::shared_ptr<T> object,
                              uint64_t serial, Recycle recycle) {
  // A failed allocation stays a plain empty pointer. A shared pointer built from null with a
  // deleter would still run that deleter, and so give back an object that was never handed out.
  if (object == nullptr) return nullptr;
  T* raw = object.get();
  object.reset();  // the pool's entry keeps it alive
  // Held weakly so that a handle outliving the service does not keep the pool alive. The returned
  // pointer has a reference count of its own, separate from the one the pool's entry uses.
  const std::weak_ptr<Pool> owner = pool;
  return std::shared_ptr<T>(raw, [owner, serial, recycle](T* released) {
    // The locked pointer holds the pool until recycle returns, so the pool cannot be destroyed
    // halfway through.
    const std::shared_ptr<Pool> livePool = owner.lock();
    if (livePool != nullptr) recycle(*livePool, released, serial);
  });
}

// Isolated objects are removed from their pool with their last release.
template <typename T, typename Pool>
std::shared_ptr<T> WrapIsolated(const std::shared_ptr<Pool>& pool, std::shared_ptr<T> object,
                                uint64_t serial) {
  return WrapPooled(pool, std::move(object), serial, [](Pool& owner, T* released, uint64_t id) {
    owner.Recycle(released, true, id);
  });
}

// A material texture gives back one user of its file.
std::shared_ptr<GLTexture> WrapMaterial(const std::shared_ptr<GLMaterialTexturePool>& pool,
                                        std::shared_ptr<GLTexture> texture, uint64_t serial) {
  return WrapPooled(pool, std::move(texture), serial,
                    [](GLMaterialTexturePool& owner, GLTexture* released, uint64_t id) {
                      owner.Recycle(released, id);
                    });
}

}  // namespace

// The pools are shared pointers because the deleters of wrapped objects watch them through weak
// pointers. Frame buffers and vertex buffers have two pools each, of the same type, so that the
// canvas pair can be emptied without touching the shared pair. The constant textures, the
// anti-aliased target and the copy filter start out null.
GLResourceService::GLResourceService()
    : m_pTexturePool(std::make_shared<GLTexturePool>()),
      m_pMaterialTexturePool(std::make_shared<GLMaterialTexturePool>()),
      m_pCanvasFboPool(std::make_shared<GLFrameBufferObjectPool>()),
      m_pSharedFboPool(std::make_shared<GLFrameBufferObjectPool>()),
      m_pRenderBufferPool(std::make_shared<GLRenderBufferPool>()),
      m_pCanvasVboPool(std::make_shared<GLVertexBufferObjectPool>()),
      m_pSharedVboPool(std::make_shared<GLVertexBufferObjectPool>()),
      m_pElementBufferPool(std::make_shared<GLElementBufferPool>()) {}

// The explicit resets fix the order of destruction; left to the language, members would go in
// reverse order of declaration, with the copy filter first. The constant textures go back while
// their pool still exists. Once a pool is gone, a wrapped object released later finds its weak
// pointer expired and does nothing.
GLResourceService::~GLResourceService() {
  m_pTexturePool->Recycle(m_pWhiteTexture, true);
  m_pTexturePool->Recycle(m_pBlackTexture, true);
  m_pWhiteTexture.reset();
  m_pBlackTexture.reset();
  m_pTexturePool.reset();
  m_pMaterialTexturePool.reset();
  m_pCanvasFboPool.reset();
  m_pSharedFboPool.reset();
  m_pMSAA.reset();
  m_pRenderBufferPool.reset();
  m_pCanvasVboPool.reset();
  m_pSharedVboPool.reset();
  m_pElementBufferPool.reset();
  m_pCopyFilter.reset();
}

std::shared_ptr<GLTexture> GLResourceService::GenIsolateTextureAsSharedPtr(int width, int height,
                                                                           void* data, int format) {
  uint64_t serial = 0;
  // The cast picks the pool's overload that takes pixel data; the form below casts to GLuint to
  // pick the one that wraps a texture name. The serial filled in here is what the wrapper's
  // deleter later hands back.
  std::shared_ptr<GLTexture> texture =
      m_pTexturePool->Alloc(width, height, static_cast<const void*>(data), format, true, &serial);
  return WrapIsolated(m_pTexturePool, std::move(texture), serial);
}

std::shared_ptr<GLTexture> GLResourceService::GenIsolateTextureAsSharedPtr(int width, int height,
                                                                           unsigned textureId,
                                                                           int format) {
  uint64_t serial = 0;
  std::shared_ptr<GLTexture> texture =
      m_pTexturePool->Alloc(width, height, static_cast<GLuint>(textureId), format, &serial);
  return WrapIsolated(m_pTexturePool, std::move(texture), serial);
}

// Builds the cube map directly in GL and then puts its name into the texture pool, so that it is
// released like any other isolated texture. Until the pool accepts the name, each failure path
// after its creation has to delete it here.
std::shared_ptr<GLTexture> GLResourceService::GenIsolateCubeMapTextureAsSharedPtr(
    int size, const void* const faces[6]) {
  bool complete = faces != nullptr && size > 0;
  // Stops at the first null face. When the array itself is null or the size is below 1, the loop
  // does not run, so no element is read.
  for (int face = 0; complete && face < 6; ++face) complete = faces[face] != nullptr;
  if (!complete) {
    LV_LOGE(LV_TAG_SERVICE, "GLResourceService::%s:: a face is missing or the size %d is invalid",
            "GenIsolateCubeMapTextureAsSharedPtr", size);
    return nullptr;
  }
  // Errors left by earlier GL calls would otherwise be picked up by the check after the upload and
  // make a good cube map fail.
  GLUtils::ClearPendingErrors();
  GLuint name = 0;
  glGenTextures(1, &name);
  if (name == 0) {
    LV_LOGE(LV_TAG_SERVICE, "GLResourceService::%s:: no texture name",
            "GenIsolateCubeMapTextureAsSharedPtr");
    return nullptr;
  }
  glBindTexture(GL_TEXTURE_CUBE_MAP, name);
  // RGBA rows are a multiple of 4 bytes long, so this alignment adds no padding: a face 3 pixels
  // wide has rows of 12 bytes. A different value left by other code could make GL skip bytes
  // between rows.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  for (int face = 0; face < 6; ++face) {
    // The six face targets are consecutive constants in the order +X, -X, +Y, -Y, +Z, -Z, so face
    // 3 goes to -Y.
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face), 0, GL_RGBA, size,
                 size, 0, GL_RGBA, GL_UNSIGNED_BYTE, faces[face]);
  }
  // Only level 0 is uploaded. The default minifying filter reads mipmaps, and with it the texture
  // would be incomplete and could not be sampled properly.
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  // One check covers all calls since the errors were cleared, including the six uploads, so a
  // single refused face rejects the whole cube map.
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    GLUtils::ClearPendingErrors();
    glDeleteTextures(1, &name);
    LV_LOGE(LV_TAG_SERVICE, "GLResourceService::%s:: GL error 0x%x for faces of %d pixels",
            "GenIsolateCubeMapTextureAsSharedPtr", static_cast<unsigned>(error), size);
    return nullptr;
  }
  uint64_t serial = 0;
  std::shared_ptr<GLTexture> texture = m_pTexturePool->Alloc(size, size, name, GL_RGBA, &serial);
  if (texture == nullptr) {
    // No wrapper took the name, so nothing else would delete it.
    glDeleteTextures(1, &name);
    return nullptr;
  }
  // The wrapper owns the name it was given, so the pool's removal deletes the cube map.
  texture->m_bIsRef = false;
  return WrapIsolated(m_pTexturePool, std::move(texture), serial);
}

void GLResourceService::RecycleIsolateTexture(GLTexture*& texture) {
  m_pTexturePool->Recycle(texture, true);
  texture = nullptr;
}

// Fills the slot on first use and returns the same texture afterwards. The slot keeps its own
// reference, so the raw pointer stays good until the service is destroyed. A failed allocation
// leaves the slot null, which is what makes the next call try again.
GLTexture* GLResourceService::GetConstantTexture(std::shared_ptr<GLTexture>& slot,
                                                 unsigned char value) {
  if (slot == nullptr) {
    const unsigned char pixel[4] = {value, value, value, value};
    slot = m_pTexturePool->Alloc(1, 1, static_cast<const void*>(pixel), GL_RGBA, true);
  }
  return slot.get();
}

GLTexture* GLResourceService::GetWhiteTexture() { return GetConstantTexture(m_pWhiteTexture, 255); }

GLTexture* GLResourceService::GetBlackTexture() { return GetConstantTexture(m_pBlackTexture, 0); }

// Without a context or a path service the result is an empty string, which the callers pass on to
// the material pool as it is. The operation name only serves the log message.
std::string GLResourceService::ResolveMaterialPath(const char* operation,
                                                   const std::string& name) const {
  const PathService* paths =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetPathService() : nullptr;
  if (paths == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLResourceService::%s::no path service to resolve %s", operation,
            name.c_str());
    return std::string();
  }
  return paths->GetTotalPathFromWholePaths(name);
}

// The temporary shared pointer ends with this statement; the raw pointer stays usable because the
// pool holds its own reference until the user is given back.
GLTexture* GLResourceService::AllocMaterialTexture(const std::string& name, bool flip) {
  return m_pMaterialTexturePool->Alloc(ResolveMaterialPath(__FUNCTION__, name), flip).get();
}

GLTexture* GLResourceService::AllocMaterialTexture(const std::string& name,
                                                   const LVCore::Rect_<int>& canvas,
                                                   const LVCore::Rect_<int>& region) {
  return m_pMaterialTexturePool->Alloc(ResolveMaterialPath(__FUNCTION__, name), canvas, region)
      .get();
}

// Two calls for one file give two separate shared pointers, each with its own serial and deleter,
// so each gives back one user. Copies of one pointer count as a single user together.
std::shared_ptr<GLTexture> GLResourceService::GenMaterialTextureAsSharedPtr(const std::string& name,
                                                                            bool flip) {
  uint64_t serial = 0;
  std::shared_ptr<GLTexture> texture =
      m_pMaterialTexturePool->Alloc(ResolveMaterialPath(__FUNCTION__, name), flip, &serial);
  return WrapMaterial(m_pMaterialTexturePool, std::move(texture), serial);
}

std::shared_ptr<GLTexture> GLResourceService::GenMaterialTextureAsSharedPtr(
    const std::string& name, const LVCore::Rect_<int>& canvas, const LVCore::Rect_<int>& region) {
  uint64_t serial = 0;
  std::shared_ptr<GLTexture> texture = m_pMaterialTexturePool->Alloc(
      ResolveMaterialPath(__FUNCTION__, name), canvas, region, &serial);
  return WrapMaterial(m_pMaterialTexturePool, std::move(texture), serial);
}

void GLResourceService::RecycleMaterialTexture(GLTexture*& texture) {
  m_pMaterialTexturePool->Recycle(texture);
}

// Taken from the shared pool, so ClearCanvasPools does not destroy a frame buffer that is still
// held through such a pointer.
std::shared_ptr<GLFrameBufferObject> GLResourceService::GenIsolateFboAsSharedPtr(int width,
                                                                                 int height,
                                                                                 int format) {
  uint64_t serial = 0;
  std::shared_ptr<GLFrameBufferObject> fbo =
      m_pSharedFboPool->Alloc(width, height, format, true, &serial);
  return WrapIsolated(m_pSharedFboPool, std::move(fbo), serial);
}

GLFrameBufferObject* GLResourceService::AllocFbo(int width, int height, int format) {
  return m_pCanvasFboPool->Alloc(width, height, format, false).get();
}

// Passing false returns the frame buffer as a work object, matching the flag used in AllocFbo.
// Only objects from the canvas pool belong here; those from AllocSharedFbo are in the other pool.
void GLResourceService::RecycleFbo(GLFrameBufferObject*& fbo) {
  m_pCanvasFboPool->Recycle(fbo, false);
}

GLFrameBufferObject* GLResourceService::AllocSharedFbo(int width, int height, int format) {
  return m_pSharedFboPool->Alloc(width, height, format, false).get();
}

void GLResourceService::RecycleSharedFbo(GLFrameBufferObject*& fbo) {
  m_pSharedFboPool->Recycle(fbo, false);
}

std::shared_ptr<GLVertexBufferObject> GLResourceService::GenIsolateVboAsSharedPtr(
    VertexBufferObjectType type) {
  uint64_t serial = 0;
  std::shared_ptr<GLVertexBufferObject> vbo = m_pSharedVboPool->Alloc(0, 0, type, true, &serial);
  return WrapIsolated(m_pSharedVboPool, std::move(vbo), serial);
}

GLVertexBufferObject* GLResourceService::AllocVbo(int width, int height,
                                                  VertexBufferObjectType type) {
  return m_pCanvasVboPool->Alloc(width, height, type, false).get();
}

void GLResourceService::RecycleVbo(GLVertexBufferObject*& vbo) {
  m_pCanvasVboPool->Recycle(vbo, false);
}

GLVertexBufferObject* GLResourceService::AllocSharedVbo(int width, int height,
                                                        VertexBufferObjectType type) {
  return m_pSharedVboPool->Alloc(width, height, type, false).get();
}

void GLResourceService::RecycleSharedVbo(GLVertexBufferObject*& vbo) {
  m_pSharedVboPool->Recycle(vbo, false);
}

std::shared_ptr<GLElementBuffer> GLResourceService::GenIsolateEboAsSharedPtr(
    ElementBufferType type) {
  uint64_t serial = 0;
  std::shared_ptr<GLElementBuffer> ebo = m_pElementBufferPool->Alloc(type, true, &serial);
  return WrapIsolated(m_pElementBufferPool, std::move(ebo), serial);
}

// Raw pointers from AllocFbo and AllocVbo dangle after this call, even those not yet given back,
// so users must drop them first. Shared and isolated objects come from other pools and remain
// usable.
void GLResourceService::ClearCanvasPools() {
  m_pCanvasFboPool->Clear();
  m_pCanvasVboPool->Clear();
}

MSAA* GLResourceService::GetMSAA() {
  if (m_pMSAA == nullptr) {
    m_pMSAA = std::make_shared<MSAA>();
    // The context is copied once, before Initialize runs, so the service needs its own context by
    // the first call; a context set later does not reach the existing target through this method.
    m_pMSAA->m_pServiceContextRef = m_pServiceContextRef;
    m_pMSAA->Initialize();
  }
  return m_pMSAA.get();
}

}  // namespace ServiceEngine
