#pragma once
// An anti-aliased off-screen target for effects that draw 3D geometry. From OpenGL ES 3.0 on
// it is a multisample frame buffer (colour and depth render buffers, 4 samples, 2 from 2000
// pixels on either side) that Resolve blits into the target; below that, and on the PowerVR
// Rogue G6200, it is a plain frame buffer with a colour texture and a depth buffer that
// Resolve draws into the target through an FXAA pass.
//
// Per frame: Resize(frame size), SetTargetFBO(output), SetInvalidateAttachments(drawing with
// depth), BeginDraw(the same flag), draw, Resolve(). The inherited width and height are the
// requested size; the off-screen buffers are that size divided by m_nDownScale.

#include <GLES3/gl32.h>

#include <cstdint>

#include "service/gl/GLFrameBufferObject.h"

namespace ServiceEngine {

class GLProgram;
class GLRenderbuffer;
class GLTexture;
class Image;
class ServiceContext;

class MSAA : public GLFrameBufferObject {
 public:
  MSAA();
  ~MSAA() override;

  // Builds the off-screen buffers for a size; cheap when the size is unchanged. False, with
  // the stored size kept, when a buffer cannot be made or the frame buffer is incomplete.
  bool Resize(int width, int height) override;
  // Neither is offered: both log and return null.
  Image* ReadPixel() override;
  GLTexture* GetTexture() override;
  // Deletes every GL object it owns and forgets the program and the context.
  void Release() override;

  // Chooses the mode from the GL version, prepares the FXAA program when it is needed and the
  // quad both passes draw.
  virtual void Initialize();
  // The frame buffer Resolve writes and whose colour texture is drawn as background.
  virtual void SetTargetFBO(GLFrameBufferObject* target);
  // A factor below 1 is refused with a log line.
  virtual void SetDownScale(int downScale);
  // Binds the drawing frame buffer, clears it (and its depth with `clearDepth`), draws the
  // target as background and sets the viewport to the off-screen size.
  virtual bool BeginDraw(bool clearDepth);
  virtual bool BindDraw();
  // Clears the bound frame buffer and redraws the background when colour is cleared.
  virtual bool Clear(bool colour, bool depth);
  virtual void Resolve();

  // Whether the next Resolve lets the driver drop the multisample attachments; it is set
  // again after every Resolve.
  void SetInvalidateAttachments(bool invalidate);
  // The target's colour texture over the whole off-screen buffer.
  void DrawBack();

  GLuint m_nMultisampleFrameBufferId = 0;
  GLuint m_nMultisampleColorBufferId = 0;
  GLuint m_nMultisampleDepthBufferId = 0;
  GLuint m_nFxaaFrameBufferId = 0;
  GLRenderbuffer* m_pFxaaDepthBuffer = nullptr;  // owned
  GLTexture* m_pFxaaTexture = nullptr;           // owned
  GLFrameBufferObject* m_pTargetFBO = nullptr;   // not owned
  int32_t m_nDownScale = 1;
  GLProgram* m_pRefProgram = nullptr;  // the FXAA program, owned by the registry
  bool m_bInvalidateAttachments = true;
  int32_t m_nGLVersion = 20;  // major * 10 + minor
  GLuint m_nQuadVbo = 0;
  ServiceContext* m_pServiceContextRef = nullptr;  // not owned

 private:
  bool IsMultisample() const { return m_nGLVersion > 29; }
  GLuint DrawFrameBuffer() const;
  int32_t OffscreenWidth() const { return m_nWidth / m_nDownScale; }
  int32_t OffscreenHeight() const { return m_nHeight / m_nDownScale; }
  bool ResizeMultisample(int width, int height);
  bool ResizeFxaa(int width, int height);
  void DeleteMultisampleBuffers();
  void DeleteFxaaBuffers();
  bool UseShaderFiles() const;
  // The quad's positions at offset 0 and texture coordinates at offset 32, two floats each.
  void DrawQuad(GLProgram* program, const char* position, const char* texcoord);
};

// Test seams for the calls whose effect this driver hides: it may allocate more samples
// than asked for, and invalidation leaves no trace. A hook replaces the GL call; null
// restores it.
namespace MSAATestHooks {
using StorageHook = void (*)(GLenum target, GLsizei samples, GLenum internalFormat, GLsizei width,
                             GLsizei height);
using InvalidateHook = void (*)(GLenum target, GLsizei count, const GLenum* attachments);
void SetStorageHook(StorageHook hook);
void SetInvalidateHook(InvalidateHook hook);
}  // namespace MSAATestHooks

}  // namespace ServiceEngine
