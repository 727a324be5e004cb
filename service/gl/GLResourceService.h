#pragma once
// Where the rest of the system gets its GL objects. Isolated objects (GenIsolate...) are
// always new and come as shared pointers that destroy them with their last copy; pooled work
// objects (Alloc...) are raw pointers that stay owned by their pool and go back through the
// matching Recycle...; material textures are shared by all users of one file; the white and
// black one-pixel textures belong to the service. Everything handed out must be released or
// given back before the service is destroyed, with the service's EGL context current.

#include <memory>
#include <string>

#include "core/Rect.h"
#include "service/core/ServiceContextProtocol.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLVertexBufferObject.h"

namespace ServiceEngine {

class GLBaseFilter;
class GLElementBufferPool;
class GLFrameBufferObject;
class GLFrameBufferObjectPool;
class GLMaterialTexturePool;
class GLRenderBufferPool;
class GLTexture;
class GLTexturePool;
class GLVertexBufferObjectPool;
class MSAA;

class GLResourceService : public ServiceContextProtocol {
 public:
  GLResourceService();
  ~GLResourceService() override;

  // A new texture with `data` uploaded (null: storage only).
  std::shared_ptr<GLTexture> GenIsolateTextureAsSharedPtr(int width, int height, void* data,
                                                          int format);
  // A new wrapper that borrows `textureId` (never deleted here), or a new empty texture of
  // its own when the name is 0.
  std::shared_ptr<GLTexture> GenIsolateTextureAsSharedPtr(int width, int height, unsigned textureId,
                                                          int format);
  // Destroys an isolated texture now; `texture` is null afterwards, also when refused.
  void RecycleIsolateTexture(GLTexture*& texture);
  // A new cube-map texture whose six square faces of `size` pixels are given as RGBA bytes in
  // the order +X, -X, +Y, -Y, +Z, -Z, each sampled linearly and clamped to its edges; it is
  // destroyed with its last copy. Null, logged, for a missing face, a size below 1, or a
  // texture GL refuses.
  std::shared_ptr<GLTexture> GenIsolateCubeMapTextureAsSharedPtr(int size,
                                                                 const void* const faces[6]);

  // 1x1 RGBA textures of bytes (255, 255, 255, 255) and (0, 0, 0, 0), made on first use;
  // null when that fails (the next call tries again). Never given back.
  GLTexture* GetWhiteTexture();
  GLTexture* GetBlackTexture();

  // `name` is resolved through the context's path service. Each success counts one user of
  // the shared texture and needs one RecycleMaterialTexture; null on failure.
  GLTexture* AllocMaterialTexture(const std::string& name, bool flip);
  GLTexture* AllocMaterialTexture(const std::string& name, const LVCore::Rect_<int>& canvas,
                                  const LVCore::Rect_<int>& region);
  // As AllocMaterialTexture; the last release of the pointer gives its user back.
  std::shared_ptr<GLTexture> GenMaterialTextureAsSharedPtr(const std::string& name, bool flip);
  std::shared_ptr<GLTexture> GenMaterialTextureAsSharedPtr(const std::string& name,
                                                           const LVCore::Rect_<int>& canvas,
                                                           const LVCore::Rect_<int>& region);
  void RecycleMaterialTexture(GLTexture*& texture);

  // From the pool kept across canvas sizes.
  std::shared_ptr<GLFrameBufferObject> GenIsolateFboAsSharedPtr(int width, int height, int format);
  // Work frame buffers of the canvas pool, destroyed by ClearCanvasPools.
  GLFrameBufferObject* AllocFbo(int width, int height, int format);
  void RecycleFbo(GLFrameBufferObject*& fbo);
  // Work frame buffers kept across canvas sizes.
  GLFrameBufferObject* AllocSharedFbo(int width, int height, int format);
  void RecycleSharedFbo(GLFrameBufferObject*& fbo);

  // Width and height 0: type 0 therefore fails and gives an empty pointer.
  std::shared_ptr<GLVertexBufferObject> GenIsolateVboAsSharedPtr(VertexBufferObjectType type);
  GLVertexBufferObject* AllocVbo(int width, int height, VertexBufferObjectType type);
  void RecycleVbo(GLVertexBufferObject*& vbo);
  GLVertexBufferObject* AllocSharedVbo(int width, int height, VertexBufferObjectType type);
  void RecycleSharedVbo(GLVertexBufferObject*& vbo);

  std::shared_ptr<GLElementBuffer> GenIsolateEboAsSharedPtr(ElementBufferType type);

  // Destroys every object of the canvas frame-buffer and vertex-buffer pools, reporting
  // those still handed out; for a change of the processing size.
  void ClearCanvasPools();

  // The service's one anti-aliased target, made and initialised on first use.
  MSAA* GetMSAA();

  // Copies of colour content into `target`. Each frame-buffer copy blits where the GPU allows
  // it (the GL state service's blit mode 2) and the two frame buffers fit; otherwise, and when
  // the blit fails, it draws the source's colour texture through the copy filter. Rectangles
  // are x, y, width, height in pixels, corner forms take x0, y0, x1, y1; a blit truncates
  // them toward zero. Neither path restores the previous frame-buffer binding. All return 1.
  //
  // Whole source over the whole target (scaled, linear filtering).
  int CopyFbo(GLFrameBufferObject* source, GLFrameBufferObject* target);
  int DrawTextureToFbo(GLTexture* texture, GLFrameBufferObject* target);
  // A rectangle of the source into the same rectangle of the target; a blit needs equal
  // sizes and formats.
  int CopyFboRegion(GLFrameBufferObject* source, GLFrameBufferObject* target,
                    const LVCore::Rect_<float>& rect);
  int CopyFboRegion(GLFrameBufferObject* source, GLFrameBufferObject* target, float x0, float y0,
                    float x1, float y1);
  // Texture coordinates come from the texture's own size, so the texture may differ in size
  // from the target.
  int DrawTextureRegionToFbo(GLTexture* texture, GLFrameBufferObject* target,
                             const LVCore::Rect_<float>& rect);
  // A rectangle of the source stretched over the whole target.
  int CopyFboRegionToWhole(GLFrameBufferObject* source, GLFrameBufferObject* target,
                           const LVCore::Rect_<float>& rect);
  int CopyFboRegionToWhole(GLFrameBufferObject* source, GLFrameBufferObject* target, float x0,
                           float y0, float x1, float y1);
  int DrawTextureRegionToWholeFbo(GLTexture* texture, GLFrameBufferObject* target, float x0,
                                  float y0, float x1, float y1);

 private:
  bool IsBlitAllowed() const;
  // The draw step of the copies: `positions` in target pixels with their texture
  // coordinates, or the whole canvas when null.
  void DrawWithCopyFilter(GLTexture* texture, GLFrameBufferObject* target, const float* positions,
                          const float* texcoords);
  GLTexture* GetConstantTexture(std::shared_ptr<GLTexture>& slot, unsigned char value);
  std::string ResolveMaterialPath(const char* operation, const std::string& name) const;

  std::shared_ptr<GLTexture> m_pWhiteTexture;
  std::shared_ptr<GLTexture> m_pBlackTexture;
  // Destroyed in this order.
  std::shared_ptr<GLTexturePool> m_pTexturePool;
  std::shared_ptr<GLMaterialTexturePool> m_pMaterialTexturePool;
  std::shared_ptr<GLFrameBufferObjectPool> m_pCanvasFboPool;
  std::shared_ptr<GLFrameBufferObjectPool> m_pSharedFboPool;
  std::shared_ptr<MSAA> m_pMSAA;
  std::shared_ptr<GLRenderBufferPool> m_pRenderBufferPool;
  std::shared_ptr<GLVertexBufferObjectPool> m_pCanvasVboPool;
  std::shared_ptr<GLVertexBufferObjectPool> m_pSharedVboPool;
  std::shared_ptr<GLElementBufferPool> m_pElementBufferPool;
  std::shared_ptr<GLBaseFilter> m_pCopyFilter;  // made by the first copy that draws
};

}  // namespace ServiceEngine
