/*
 * Puts a GL texture over a hardware buffer by way of an EGL image. A handle gets its buffer from
 * the caller, from another handle or from reshape, and builds the image and texture only when
 * CreateGLTexture asks for them. The buffer sits in a reference-counted record that handles may
 * share, while image and texture belong to one handle, so a reshape replaces the buffer for that
 * handle alone and the others keep the old one.
 */
#include "render/fusion/UMABuffer.h"

#include <GLES3/gl32.h>

#include "config/log/Log.h"
#include "core/HardwareBufferUtils.h"

namespace Lucernova {

UMABufferRecord::UMABufferRecord(AHardwareBuffer* buffer, const AHardwareBuffer_Desc& desc,
                                 bool owned)
    : buffer(buffer), desc(desc), owned(owned) {}

UMABufferRecord::~UMABufferRecord() {
  if (owned && buffer != nullptr) AHardwareBuffer_release(buffer);
}

// Runs after ~UMABuffer, so on destruction the texture goes last, after the image and the record.
IUMABuffer::~IUMABuffer() {
  if (m_pTexture) delete_egl_texture(*m_pTexture);
}

UMABuffer::UMABuffer(AHardwareBuffer* buffer, const AHardwareBuffer_Desc& desc, int32_t textureType)
    : IUMABuffer(static_cast<int32_t>(desc.width), static_cast<int32_t>(desc.height), textureType),
      m_pBuffer(std::make_shared<UMABufferRecord>(buffer, desc, false)) {}

UMABuffer::~UMABuffer() {
  if (m_pEGLImage) release_egl_image(*m_pEGLImage, false);
  m_pEGLImage.reset();
  m_pBuffer.reset();
}

std::unique_ptr<UMABuffer> UMABuffer::MakeView(const UMABuffer& source) {
  auto view = std::make_unique<UMABuffer>();
  view->m_nWidth = source.m_nWidth;
  view->m_nHeight = source.m_nHeight;
  view->m_nTextureType = source.m_nTextureType;
  view->m_pBuffer = source.m_pBuffer;
  return view;
}

uint32_t UMABuffer::CreateGLTexture(uint32_t filter) {
  if (!m_pEGLImage) m_pEGLImage = std::make_unique<GLEGLMem>();
  if (m_pEGLImage->image == EGL_NO_IMAGE_KHR) {
    const bool made = m_pBuffer && wrap_egl_image(*m_pEGLImage, m_pBuffer->buffer, m_pBuffer->desc);
    // The texture step below reports the missing image on its own.
    if (!made) LV_LOGE(LV_TAG_SDK, "CreateGLTexture create_egl_image failed");
  }
  if (!m_pTexture) {
    m_pTexture = std::make_unique<EGLImageTexture>();
    m_pTexture->format = GL_RGBA;
    m_pTexture->target = GL_TEXTURE_2D;
    m_pTexture->owned = 1;
  }
  // A texture made before stays bound to the same image.
  if (m_pTexture->valid == 0 || m_pTexture->texture == 0) {
    // The filter counts only when the texture is made: a later call with another filter gets the
    // existing texture back unchanged.
    if (!create_gl_texture_from_egl_image(*m_pEGLImage, *m_pTexture, filter)) {
      // Zeroed so that this call returns 0 and the next one tries again.
      m_pTexture->texture = 0;
      m_pTexture->valid = 0;
    }
  }
  return m_pTexture->texture;
}

int UMABuffer::reshape(int32_t width, int32_t height, int32_t textureType) {
  // Only a held buffer makes the shape current: after a failed allocation the old shape must
  // allocate again.
  if (m_pBuffer && textureType == m_nTextureType && width == m_nWidth && height == m_nHeight) {
    return 0;
  }
  LV_LOGI(LV_TAG_SDK, "UMABuffer::reshape");
  // Image and texture go before the record, since they refer to the buffer that dropping it may
  // release.
  ReleaseGLTexture();
  m_pBuffer.reset();
  LVCore::HardwareBufferInfo info;
  if (width > 0 && height > 0) info = LVCore::createAHardwareBuffer(textureType, width, height);
  if (info.buffer == nullptr) {
    LV_LOGE(LV_TAG_SDK, "[%s:%d] UMABuffer::reshape failed", "reshape", __LINE__);
    return -1;
  }
  m_pBuffer = std::make_shared<UMABufferRecord>(info.buffer, info.desc, true);
  m_nWidth = width;
  m_nHeight = height;
  m_nTextureType = textureType;
  return 0;
}

void UMABuffer::ReleaseGLTexture() {
  if (m_pTexture) {
    delete_egl_texture(*m_pTexture);
    m_pTexture.reset();
  }
  if (m_pEGLImage) {
    release_egl_image(*m_pEGLImage, false);
    m_pEGLImage.reset();
  }
}

// Read from the record, not from m_nWidth, which a failed reshape leaves at its old value: a
// 640-wide handle whose reshape fails reports 0 here.
int32_t UMABuffer::GetWidth() const {
  return m_pBuffer ? static_cast<int32_t>(m_pBuffer->desc.width) : 0;
}

int32_t UMABuffer::GetHeight() const {
  return m_pBuffer ? static_cast<int32_t>(m_pBuffer->desc.height) : 0;
}

}  // namespace Lucernova
