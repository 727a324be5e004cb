/*
 * Keeps a frame buffer name, its colour texture and an optional depth buffer together, with a
 * validity flag for each. The constructor, CheckData and Resize only create these objects; Bind is
 * what attaches them. The link between the two is m_bAttached: each step that replaces an object
 * clears it, so the next Bind attaches again and checks completeness.
 */
#include "service/gl/GLFrameBufferObject.h"

#include "config/log/Log.h"
#include "service/gl/GLRenderbuffer.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"

namespace ServiceEngine {

GLFrameBufferObject::GLFrameBufferObject(int width, int height, int format) {
  if (width <= 0 || height <= 0) return;
  m_nWidth = width;
  m_nHeight = height;
  m_nFormat = format;
  GenerateFrameBuffer();
  m_pTexture = new GLTexture(width, height, nullptr, format);
  m_bIsRefTexture = false;
  m_bIsValidTexture = m_pTexture->m_bIsValid;
}

GLFrameBufferObject::~GLFrameBufferObject() { DeleteOwned(); }

// Overwrites the held name without deleting it, so callers must hold no owned name at this point.
// Resize ensures that by calling Release first.
void GLFrameBufferObject::GenerateFrameBuffer() {
  m_nFrameBufferId = 0;
  glGenFramebuffers(1, &m_nFrameBufferId);
  m_bIsRefFrameBuffer = false;
  m_bIsValidFrameBuffer = m_nFrameBufferId != 0;
  m_bAttached = false;
}

bool GLFrameBufferObject::IsValid() {
  if (!m_bIsValidFrameBuffer) {
    LV_LOGE(LV_TAG_SERVICE, "GLFrameBufferObject::%s:: handle is invalid.", "IsValid");
    return false;
  }
  if (!m_bIsValidTexture) {
    LV_LOGE(LV_TAG_SERVICE, "GLFrameBufferObject::%s:: texture is invalid.", "IsValid");
    return false;
  }
  // The depth buffer counts only when wanted. Setting m_bUseDepth with no valid render buffer
  // makes every Bind fail until CheckData has made one.
  if (m_bUseDepth && !m_bIsValidRenderbuffer) {
    LV_LOGE(LV_TAG_SERVICE, "GLFrameBufferObject::%s:: renderbuffer is invalid.", "IsValid");
    return false;
  }
  return true;
}

bool GLFrameBufferObject::Bind() {
  if (!IsValid()) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, m_nFrameBufferId);
  if (m_bAttached) return true;
  // Fields filled by hand may claim validity without an object; attaching name 0 then makes
  // the frame buffer incomplete, which is reported below.
  const GLuint texture = m_pTexture != nullptr ? m_pTexture->m_nTextureId : 0;
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  if (m_bUseDepth) {
    const GLuint depth = m_pRenderbuffer != nullptr ? m_pRenderbuffer->m_nRenderbufferId : 0;
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
  }
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    LV_LOGE(LV_TAG_SERVICE, "GLFrameBufferObject::%s:: error ID = %d", "Bind",
            static_cast<int>(status));
  }
  // After a failed check the flag stays false, so the next Bind attaches and checks again instead
  // of taking the short path.
  m_bAttached = status == GL_FRAMEBUFFER_COMPLETE;
  // Clears the 2D texture binding of the active unit, but only on this attaching path. Textures to
  // be sampled should therefore be bound after Bind, not before it.
  glBindTexture(GL_TEXTURE_2D, 0);
  return m_bAttached;
}

void GLFrameBufferObject::ReplaceTexture() {
  // A borrowed texture is simply dropped here; an owned one is retired, not deleted.
  if (m_pTexture != nullptr && !m_bIsRefTexture) {
    m_vRetiredTextures.emplace_back(m_pTexture);
  }
  m_pTexture = new GLTexture(m_nWidth, m_nHeight, nullptr, m_nFormat);
  m_bIsRefTexture = false;
  m_bIsValidTexture = m_pTexture->m_bIsValid;
  m_bAttached = false;
}

void GLFrameBufferObject::ReplaceRenderbuffer() {
  if (m_pRenderbuffer != nullptr && !m_bIsRefRenderbuffer) {
    m_vRetiredRenderbuffers.emplace_back(m_pRenderbuffer);
  }
  m_pRenderbuffer = new GLRenderbuffer(m_nWidth, m_nHeight);
  m_bIsRefRenderbuffer = false;
  m_bIsValidRenderbuffer = m_pRenderbuffer->m_bIsValid;
  m_bAttached = false;
}

bool GLFrameBufferObject::CheckData() {
  if (m_nWidth < 1 || m_nHeight < 1) {
    LV_LOGE(LV_TAG_SERVICE, "GLFrameBufferObject::%s:: invalid fbo size [%d * %d]", "CheckData",
            m_nWidth, m_nHeight);
    return false;
  }
  if (!m_bIsValidFrameBuffer) GenerateFrameBuffer();
  if (!m_bIsValidTexture) ReplaceTexture();
  if (m_bUseDepth && !m_bIsValidRenderbuffer) ReplaceRenderbuffer();
  return IsValid();
}

bool GLFrameBufferObject::Resize(int width, int height) {
  // Only the size is compared: an equal size returns at once even when a validity flag is false,
  // which is left to CheckData.
  if (width == m_nWidth && height == m_nHeight) return true;
  // Release zeroes the size, so the new one is stored after it. It also deletes retired textures,
  // so pointers obtained from GetTexture dangle from here on unless the texture was borrowed.
  // Borrowed parts are replaced by owned ones.
  Release();
  m_nWidth = width;
  m_nHeight = height;
  GenerateFrameBuffer();
  ReplaceTexture();
  if (m_bUseDepth) ReplaceRenderbuffer();
  return true;
}

Image* GLFrameBufferObject::ReadPixel() {
  if (!IsValid() || m_pTexture == nullptr) return nullptr;
  return GLUtils::ReadPixel(m_pTexture->m_nTextureId, m_nFrameBufferId,
                            static_cast<GLenum>(m_nFormat), 0, 0, m_nWidth, m_nHeight);
}

// Leaves pointers, name and flags as they were. That suits the destructor; any other caller must
// reset them as Release does, or a second call would delete twice.
void GLFrameBufferObject::DeleteOwned() {
  if (!m_bIsRefFrameBuffer && m_nFrameBufferId != 0) glDeleteFramebuffers(1, &m_nFrameBufferId);
  if (!m_bIsRefTexture) delete m_pTexture;
  if (!m_bIsRefRenderbuffer) delete m_pRenderbuffer;
  m_vRetiredTextures.clear();
  m_vRetiredRenderbuffers.clear();
}

void GLFrameBufferObject::Release() {
  DeleteOwned();
  m_nWidth = 0;
  m_nHeight = 0;
  m_nFrameBufferId = 0;
  m_pTexture = nullptr;
  m_pRenderbuffer = nullptr;
  m_bIsRefFrameBuffer = false;
  m_bIsValidFrameBuffer = false;
  m_bIsRefTexture = false;
  m_bIsValidTexture = false;
  m_bIsRefRenderbuffer = false;
  m_bIsValidRenderbuffer = false;
  m_bAttached = false;
}

GLTexture* GLFrameBufferObject::GetTexture() { return m_pTexture; }

}  // namespace ServiceEngine
