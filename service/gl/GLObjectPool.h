#pragma once
// The pools that create, keep and hand out again the GL objects of one service context:
// textures, frame buffers, render buffers, vertex buffers and element buffers. A pool owns
// every object it made until the object is removed or the pool is cleared; a given-back
// object waits on a free list and goes to the next request of the same (width, height, key),
// oldest first.
//
// Every object also carries a serial number unique in the process. A caller that keeps an
// object beyond a removal (the resource service's shared pointers) gives it back with its
// serial, so an object destroyed in the meantime is refused as foreign even when a new
// object now lives at the same address. Objects destroyed by Clear while still handed out
// keep their storage until the pool's storage is released, so a late raw give-back of one
// can never reach a new object.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "config/log/Log.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLFunctions.h"
#include "service/gl/GLRenderbuffer.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLVertexBufferObject.h"

namespace ServiceEngine {

// A fresh serial number, never 0 and never repeated in the process.
uint64_t NextGLObjectSerial();

// Storage of objects destroyed while still handed out; freed when the last owner goes.
class GLObjectGraveyard {
 public:
  GLObjectGraveyard() = default;
  ~GLObjectGraveyard();
  GLObjectGraveyard(const GLObjectGraveyard&) = delete;
  GLObjectGraveyard& operator=(const GLObjectGraveyard&) = delete;

  // Takes the raw storage of a destroyed object; frees it at once when it cannot be kept.
  void Keep(void* storage) noexcept;

 private:
  std::mutex m_mutex;
  std::vector<void*> m_vStorage;
};

// The pool's own deleter: destroys the object and frees its storage, or hands the storage to
// the graveyard once the pool has marked the object as destroyed while handed out.
template <typename T>
struct GLPoolObjectDeleter {
  std::shared_ptr<GLObjectGraveyard> m_pGraveyard;
  bool m_bKeepAddress = false;

  void operator()(T* object) const {
    if (object == nullptr) return;
    object->~T();
    if (m_bKeepAddress && m_pGraveyard != nullptr) {
      m_pGraveyard->Keep(object);
    } else {
      ::operator delete(object);
    }
  }
};

// What tells the pools apart in their messages: the text before "[op][line]" and the noun
// naming the object ("Texture", "Fbo", ...).
struct GLObjectPoolNames {
  const char* m_pPrefix;
  const char* m_pNoun;
};

template <typename T>
class GLObjectPool : public GLFunctions {
 public:
  struct Node {
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nKey = 0;  // the GL format, or the buffer type
    uint64_t m_nSerial = 0;
    std::shared_ptr<T> m_pObject;

    ~Node() { m_pObject.reset(); }
  };

  explicit GLObjectPool(GLObjectPoolNames names)
      : m_names(names), m_pGraveyard(std::make_shared<GLObjectGraveyard>()) {}
  ~GLObjectPool() override { Clear(); }

  // Gives `object` back: with `remove` it is taken out of the pool and destroyed, else it
  // becomes free for reuse. A non-zero `serial` must also match the object's own. The
  // pointer is set to null on success and left alone on every failure; null does nothing.
  void Recycle(T*& object, bool remove, uint64_t serial = 0) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (object == nullptr) return;
    const auto found = m_mapRegistry.find(object);
    if (found == m_mapRegistry.end() || (serial != 0 && found->second->m_nSerial != serial)) {
      LV_LOGE(LV_TAG_SERVICE, "%s[%s][%d]: Recycle Failed For Not Belong %s Pools",
              m_names.m_pPrefix, "Recycle", __LINE__, m_names.m_pNoun);
      return;
    }
    const std::shared_ptr<Node> node = found->second;
    auto onFreeList = m_listFree.end();
    for (auto it = m_listFree.begin(); it != m_listFree.end(); ++it) {
      if (*it == node) {
        onFreeList = it;
        break;
      }
    }
    if (remove) {
      // A removed object must not stay reachable for a later Alloc through the free list.
      if (onFreeList != m_listFree.end()) m_listFree.erase(onFreeList);
      m_mapRegistry.erase(found);
      object = nullptr;
      return;
    }
    if (onFreeList != m_listFree.end()) {
      LV_LOGI(LV_TAG_SERVICE, "%s[%s][%d]: This %s Already In Current %s Pools", m_names.m_pPrefix,
              "Recycle", __LINE__, m_names.m_pNoun, m_names.m_pNoun);
      return;
    }
    m_listFree.push_back(node);
    object = nullptr;
  }

  // Destroys every object, reporting in address order those still handed out.
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : m_mapRegistry) {
      bool isFree = false;
      for (const std::shared_ptr<Node>& node : m_listFree) {
        if (node == entry.second) {
          isFree = true;
          break;
        }
      }
      if (isFree) continue;
      LV_LOGI(LV_TAG_SERVICE, "%s[%s][%d]: %s[%p] Has Not Been Recycle In This %s Pools",
              m_names.m_pPrefix, "Clear", __LINE__, m_names.m_pNoun,
              static_cast<const void*>(entry.first), m_names.m_pNoun);
      // Whoever still holds this object's address must never meet a new object there.
      auto* deleter = std::get_deleter<GLPoolObjectDeleter<T>>(entry.second->m_pObject);
      if (deleter != nullptr) deleter->m_bKeepAddress = true;
    }
    m_listFree.clear();
    m_mapRegistry.clear();
  }

 protected:
  // Constructs a T owned through the pool's deleter; null when memory runs out.
  template <typename... Args>
  std::shared_ptr<T> MakeObject(Args&&... args) {
    void* storage = ::operator new(sizeof(T), std::nothrow);
    if (storage == nullptr) return nullptr;
    T* object = nullptr;
    try {
      object = new (storage) T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
      ::operator delete(storage);
      return nullptr;
    } catch (...) {
      ::operator delete(storage);
      throw;
    }
    try {
      return std::shared_ptr<T>(object, GLPoolObjectDeleter<T>{m_pGraveyard, false});
    } catch (const std::bad_alloc&) {
      return nullptr;  // the shared pointer has already run the deleter
    }
  }

  // The oldest free object of exactly this key, unlinked from the free list; null if none.
  // Call with the mutex held.
  std::shared_ptr<T> TakeFree(int width, int height, int key, uint64_t* serial) {
    for (auto it = m_listFree.begin(); it != m_listFree.end(); ++it) {
      const Node& node = **it;
      if (node.m_nWidth == width && node.m_nHeight == height && node.m_nKey == key) {
        std::shared_ptr<T> object = node.m_pObject;
        if (serial != nullptr) *serial = node.m_nSerial;
        m_listFree.erase(it);
        return object;
      }
    }
    return nullptr;
  }

  // Registers a newly made object as handed out; a null one logs the creation failure.
  // Call with the mutex held.
  std::shared_ptr<T> Register(int width, int height, int key, std::shared_ptr<T> object,
                              uint64_t* serial) {
    if (object == nullptr) {
      LV_LOGE(LV_TAG_SERVICE, "%s[%s][%d]: Create %s Failed", m_names.m_pPrefix, "Alloc", __LINE__,
              m_names.m_pNoun);
      return nullptr;
    }
    try {
      auto node = std::make_shared<Node>();
      node->m_nWidth = width;
      node->m_nHeight = height;
      node->m_nKey = key;
      node->m_nSerial = NextGLObjectSerial();
      node->m_pObject = object;
      const T* address = object.get();
      m_mapRegistry.emplace(address, node);
      if (serial != nullptr) *serial = node->m_nSerial;
    } catch (const std::bad_alloc&) {
      LV_LOGE(LV_TAG_SERVICE, "%s[%s][%d]: Create %s Failed", m_names.m_pPrefix, "Alloc", __LINE__,
              m_names.m_pNoun);
      return nullptr;
    }
    return object;
  }

  std::mutex m_mutex;
  // Given-back entries, oldest first; a vector, so that a give-back after the first of a
  // frame's objects reuses its storage instead of allocating a list node.
  std::vector<std::shared_ptr<Node>> m_listFree;
  // Every live entry by object address, handed out or free.
  std::map<const T*, std::shared_ptr<Node>> m_mapRegistry;

 private:
  GLObjectPoolNames m_names;
  std::shared_ptr<GLObjectGraveyard> m_pGraveyard;
};

// Textures. Allocations with pixel data are meant to be isolated: a reused texture keeps the
// pixels it had.
class GLTexturePool : public GLObjectPool<GLTexture> {
 public:
  GLTexturePool();

  // A texture of the size and format, with `data` uploaded when it is newly made (null:
  // storage only). Without `isolated` a free texture of the same size and format is reused.
  // `serial`, when given, receives the texture's serial number.
  std::shared_ptr<GLTexture> Alloc(int width, int height, const void* data, int format,
                                   bool isolated, uint64_t* serial = nullptr);
  // Always a new texture: it borrows `textureId` without owning it, or owns a new empty
  // texture when the name is 0.
  std::shared_ptr<GLTexture> Alloc(int width, int height, GLuint textureId, int format,
                                   uint64_t* serial = nullptr);

  using GLObjectPool<GLTexture>::Recycle;
  // As the raw form; on success `texture` is reset.
  void Recycle(std::shared_ptr<GLTexture>& texture, bool remove);
};

// Frame buffers with a colour texture of the requested format.
class GLFrameBufferObjectPool : public GLObjectPool<GLFrameBufferObject> {
 public:
  GLFrameBufferObjectPool();

  std::shared_ptr<GLFrameBufferObject> Alloc(int width, int height, int format, bool isolated,
                                             uint64_t* serial = nullptr);
};

// Vertex buffers. Type 0 is filled with the whole-canvas quad in pixels (width x height),
// type 1 with the whole-canvas quad in clip space; other types are left for the caller.
class GLVertexBufferObjectPool : public GLObjectPool<GLVertexBufferObject> {
 public:
  GLVertexBufferObjectPool();

  std::shared_ptr<GLVertexBufferObject> Alloc(int width, int height, VertexBufferObjectType type,
                                              bool isolated, uint64_t* serial = nullptr);

  // Fills the pixel-unit quad (x, y, u, v per vertex, as a triangle strip); false, logged,
  // for a size below 1 or a buffer that cannot take data.
  static bool GenerateNormalWholeCanvasData(GLVertexBufferObject& buffer, int width, int height);
  // Fills the clip-space quad; false when the buffer cannot take data.
  static bool GenerateResterWholeCanvasData(GLVertexBufferObject& buffer);
};

// Element buffers, keyed by type alone.
class GLElementBufferPool : public GLObjectPool<GLElementBuffer> {
 public:
  GLElementBufferPool();

  std::shared_ptr<GLElementBuffer> Alloc(ElementBufferType type, bool isolated,
                                         uint64_t* serial = nullptr);
};

// Render buffers: kept with the other pools so that its life and its Clear report match
// theirs; nothing allocates from it.
class GLRenderBufferPool : public GLObjectPool<GLRenderbuffer> {
 public:
  GLRenderBufferPool();

 private:
  using GLObjectPool<GLRenderbuffer>::Recycle;
};

}  // namespace ServiceEngine
