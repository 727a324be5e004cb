#pragma once
// A frame buffer with one colour texture and, on request, one depth render buffer. Each of
// the three may be owned or borrowed; borrowed ones are never deleted here.

#include <GLES3/gl32.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "service/gl/GLFunctions.h"

namespace ServiceEngine {

class GLRenderbuffer;
class GLTexture;
class Image;

class GLFrameBufferObject : public GLFunctions {
 public:
  // An owned name and an owned colour texture when both sizes are positive; otherwise empty.
  GLFrameBufferObject(int width, int height, int format);
  ~GLFrameBufferObject() override;

  // Binds the frame buffer; attaches and checks completeness only while not attached, so a
  // repeated Bind is a single glBindFramebuffer. True when bound and complete; the frame
  // buffer stays bound also on failure.
  bool Bind();
  // Reads the validity flags only, logging the first one that fails.
  bool IsValid();
  // Makes whatever is missing (name, texture, depth buffer when wanted), then IsValid.
  bool CheckData();

  // Rebuilds everything when the size differs; always true. A size below 1 is not refused:
  // the texture stays invalid and the next Bind fails.
  virtual bool Resize(int width, int height);
  // The colour texture's pixels in a new image owned by the caller; null when not valid.
  virtual Image* ReadPixel();
  // Deletes what it owns and returns to the empty state; m_bUseDepth and the format stay.
  virtual void Release();
  virtual GLTexture* GetTexture();

  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nFormat = GL_RGBA;
  GLuint m_nFrameBufferId = 0;
  bool m_bIsRefFrameBuffer = false;
  bool m_bIsValidFrameBuffer = false;
  GLTexture* m_pTexture = nullptr;
  bool m_bIsRefTexture = false;
  bool m_bIsValidTexture = false;
  GLRenderbuffer* m_pRenderbuffer = nullptr;
  bool m_bIsRefRenderbuffer = false;
  bool m_bIsValidRenderbuffer = false;
  bool m_bAttached = false;
  bool m_bUseDepth = false;

 private:
  void GenerateFrameBuffer();
  void ReplaceTexture();
  void ReplaceRenderbuffer();
  void DeleteOwned();

  // Owned objects that CheckData replaced. A caller may still hold one from GetTexture, so
  // they live on until Release.
  std::vector<std::unique_ptr<GLTexture>> m_vRetiredTextures;
  std::vector<std::unique_ptr<GLRenderbuffer>> m_vRetiredRenderbuffers;
};

}  // namespace ServiceEngine
