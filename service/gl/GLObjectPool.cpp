/*
 * Implements the serial counter, the graveyard and the Alloc of each pool. A shared request first
 * tries the free list; an isolated one, or one that finds nothing, makes a new object and
 * registers it. Each Alloc holds the pool's mutex throughout, because TakeFree and Register rely
 * on the caller's lock and do not take it themselves.
 */
#include "service/gl/GLObjectPool.h"

#include <atomic>

namespace ServiceEngine {

namespace {

constexpr int kQuadBytes = 64;   // four vertices of (x, y, u, v) floats
constexpr int kQuadStride = 16;  // bytes per vertex

}  // namespace

uint64_t NextGLObjectSerial() {
  // Atomic because each pool has its own mutex while all draw from this one counter. It starts at
  // 1 since Recycle takes 0 to mean that no serial is to be checked.
  static std::atomic<uint64_t> s_nNext{1};
  return s_nNext.fetch_add(1);
}

GLObjectGraveyard::~GLObjectGraveyard() {
  // The destructors of these objects have already run, so only the raw memory is released.
  for (void* storage : m_vStorage) ::operator delete(storage);
}

void GLObjectGraveyard::Keep(void* storage) noexcept {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Growing the vector may throw, which must not escape a shared pointer's deleter; the storage is
  // then freed and its address is no longer reserved.
  try {
    m_vStorage.push_back(storage);
  } catch (...) {
    ::operator delete(storage);
  }
}

GLTexturePool::GLTexturePool() : GLObjectPool<GLTexture>({"GLTexturePool:", "Texture"}) {}

std::shared_ptr<GLTexture> GLTexturePool::Alloc(int width, int height, const void* data, int format,
                                                bool isolated, uint64_t* serial) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!isolated) {
    if (data != nullptr) {
      LV_LOGI(LV_TAG_SERVICE,
              "GLTexturePool:[%s][%d]: Alloc Shared Texture with Data(%p) is not recommended",
              "Alloc", __LINE__, data);
    }
    std::shared_ptr<GLTexture> reused = TakeFree(width, height, format, serial);
    if (reused != nullptr) return reused;
  }
  return Register(width, height, format, MakeObject(width, height, data, format), serial);
}

std::shared_ptr<GLTexture> GLTexturePool::Alloc(int width, int height, GLuint textureId, int format,
                                                uint64_t* serial) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The entry is keyed like any other, so once given back without removal it can serve a later
  // shared request of the same size and format.
  return Register(width, height, format, MakeObject(width, height, textureId, format), serial);
}

void GLTexturePool::Recycle(std::shared_ptr<GLTexture>& texture, bool remove) {
  // The raw overload works on this copy and nulls it on success, which is how the result is seen.
  // Until the reset the caller's pointer keeps a removed texture alive; on failure it stays as it
  // was.
  GLTexture* raw = texture.get();
  Recycle(raw, remove);
  if (raw == nullptr) texture.reset();
}

GLFrameBufferObjectPool::GLFrameBufferObjectPool()
    : GLObjectPool<GLFrameBufferObject>({"", "Fbo"}) {}

std::shared_ptr<GLFrameBufferObject> GLFrameBufferObjectPool::Alloc(int width, int height,
                                                                    int format, bool isolated,
                                                                    uint64_t* serial) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!isolated) {
    std::shared_ptr<GLFrameBufferObject> reused = TakeFree(width, height, format, serial);
    if (reused != nullptr) return reused;
  }
  return Register(width, height, format, MakeObject(width, height, format), serial);
}

GLVertexBufferObjectPool::GLVertexBufferObjectPool()
    : GLObjectPool<GLVertexBufferObject>({"GLVertexBufferObjectPool:", "Vbo"}) {}

std::shared_ptr<GLVertexBufferObject> GLVertexBufferObjectPool::Alloc(int width, int height,
                                                                      VertexBufferObjectType type,
                                                                      bool isolated,
                                                                      uint64_t* serial) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!isolated) {
    // A reused buffer is not filled again. The size is part of the key, so a type 0 quad comes
    // back only for the size it was made for.
    std::shared_ptr<GLVertexBufferObject> reused = TakeFree(width, height, type, serial);
    if (reused != nullptr) return reused;
  }
  std::shared_ptr<GLVertexBufferObject> buffer = MakeObject(type);
  // Filling comes before registration, so a buffer that fails is destroyed on return and never
  // enters the pool. A null buffer skips both fills and is logged by Register.
  if (buffer != nullptr && type == 0 && !GenerateNormalWholeCanvasData(*buffer, width, height)) {
    LV_LOGE(LV_TAG_SERVICE,
            "GLVertexBufferObjectPool:[%s][%d]: GenerateNormalWholeCanvasData Failed", "Alloc",
            __LINE__);
    return nullptr;
  }
  if (buffer != nullptr && type == 1 && !GenerateResterWholeCanvasData(*buffer)) {
    LV_LOGE(LV_TAG_SERVICE,
            "GLVertexBufferObjectPool:[%s][%d]: GenerateResterWholeCanvasData Failed", "Alloc",
            __LINE__);
    return nullptr;
  }
  return Register(width, height, type, std::move(buffer), serial);
}

bool GLVertexBufferObjectPool::GenerateNormalWholeCanvasData(GLVertexBufferObject& buffer,
                                                             int width, int height) {
  if (width < 1 || height < 1) {
    LV_LOGE(LV_TAG_SERVICE, "GLVertexBufferObject::%s failed, invalid input size [%d, %d].",
            "GenerateNormalWholeCanvasData", width, height);
    return false;
  }
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // For 640 x 480 the vertices are (0, 480), (640, 480), (0, 0), (640, 0). The strip forms two
  // triangles sharing the middle two vertices, with v = 1 at y = height and v = 0 at y = 0.
  const float vertices[16] = {0.0f, h,    0.0f, 1.0f, w, h,    1.0f, 1.0f,
                              0.0f, 0.0f, 0.0f, 0.0f, w, 0.0f, 1.0f, 0.0f};
  return buffer.FillData(kQuadBytes, vertices, kQuadStride, width, height, GL_STATIC_DRAW) == 0;
}

bool GLVertexBufferObjectPool::GenerateResterWholeCanvasData(GLVertexBufferObject& buffer) {
  // Here u = (x + 1) / 2 and v = (y + 1) / 2, so the corner (-1, 1) samples (0, 1). No size enters
  // the data, hence the zeros passed to FillData.
  static const float kVertices[16] = {-1.0f, 1.0f,  0.0f, 1.0f, 1.0f, 1.0f,  1.0f, 1.0f,
                                      -1.0f, -1.0f, 0.0f, 0.0f, 1.0f, -1.0f, 1.0f, 0.0f};
  return buffer.FillData(kQuadBytes, kVertices, kQuadStride, 0, 0, GL_STATIC_DRAW) == 0;
}

GLElementBufferPool::GLElementBufferPool()
    : GLObjectPool<GLElementBuffer>({"GLElementBufferPool:", "Ebo"}) {}

std::shared_ptr<GLElementBuffer> GLElementBufferPool::Alloc(ElementBufferType type, bool isolated,
                                                            uint64_t* serial) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!isolated) {
    // The zero size must match the one given to Register below, or a returned buffer would never
    // be found. A reused buffer keeps its old indices and count until the caller uploads new ones.
    std::shared_ptr<GLElementBuffer> reused = TakeFree(0, 0, type, serial);
    if (reused != nullptr) return reused;
  }
  return Register(0, 0, type, MakeObject(type), serial);
}

GLRenderBufferPool::GLRenderBufferPool()
    : GLObjectPool<GLRenderbuffer>({"GLRenderBufferPool:", "RenderBuffer"}) {}

}  // namespace ServiceEngine
