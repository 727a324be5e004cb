#pragma once
// The asynchronous preview pipeline's handle to one hardware buffer, which the CPU and every
// EGL context of the process can reach, and to a GL texture bound to it through an EGL image
// in the context of the thread that asked for it. Several handles can share one buffer, each
// with its own EGL image and texture; the buffer lives as long as the last of them.
//
// GL objects belong to the context that was current at CreateGLTexture: release or destroy a
// handle that has a texture only with that context current.

#include <android/hardware_buffer.h>

#include <cstdint>
#include <memory>

#include "render/gl/EGLImage.h"

namespace Lucernova {

// One hardware buffer and its description, shared by the handles over it. An owning record
// releases the buffer when the last handle drops it; a caller's buffer is never released.
struct UMABufferRecord {
  UMABufferRecord(AHardwareBuffer* buffer, const AHardwareBuffer_Desc& desc, bool owned);
  ~UMABufferRecord();
  UMABufferRecord(const UMABufferRecord&) = delete;
  UMABufferRecord& operator=(const UMABufferRecord&) = delete;

  AHardwareBuffer* buffer = nullptr;
  AHardwareBuffer_Desc desc{};
  bool owned = false;
};

class IUMABuffer {
 public:
  IUMABuffer() = default;
  IUMABuffer(int32_t width, int32_t height, int32_t textureType)
      : m_nWidth(width), m_nHeight(height), m_nTextureType(textureType) {}
  // Deletes the texture when the record owns it.
  virtual ~IUMABuffer();
  IUMABuffer(const IUMABuffer&) = delete;
  IUMABuffer& operator=(const IUMABuffer&) = delete;

  // The texture over the buffer in the current context; 0 when there is none.
  virtual uint32_t CreateGLTexture(uint32_t filter) = 0;
  // A buffer of the shape and TextureType (0 RGBA, 1 NV21, 2 NV12, 3 P010, 4 RGB10A2): 0 or -1.
  virtual int reshape(int32_t width, int32_t height, int32_t textureType) = 0;
  // Deletes the texture and the EGL image; the buffer stays.
  virtual void ReleaseGLTexture() = 0;
  virtual int32_t GetWidth() const { return m_nWidth; }
  virtual int32_t GetHeight() const { return m_nHeight; }
  virtual int32_t GetTextureType() const { return m_nTextureType; }
  virtual uint32_t GetTextureName() const { return m_pTexture ? m_pTexture->texture : 0; }

 protected:
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nTextureType = 0;
  std::unique_ptr<EGLImageTexture> m_pTexture;
};

class UMABuffer : public IUMABuffer {
 public:
  // Empty: no buffer until reshape.
  UMABuffer() = default;
  // Over a caller's buffer, which stays the caller's: width and height are the description's.
  UMABuffer(AHardwareBuffer* buffer, const AHardwareBuffer_Desc& desc, int32_t textureType);
  // Releases the EGL image, drops the buffer record, deletes the texture.
  ~UMABuffer() override;

  // A second handle over the same buffer, with no EGL image or texture of its own yet.
  static std::unique_ptr<UMABuffer> MakeView(const UMABuffer& source);

  // Reuses the EGL image and texture of an earlier call.
  uint32_t CreateGLTexture(uint32_t filter) override;
  // The same shape and type over a held buffer changes nothing; otherwise the texture goes and
  // a new buffer is allocated. After a failure the handle holds no buffer.
  int reshape(int32_t width, int32_t height, int32_t textureType) override;
  void ReleaseGLTexture() override;
  // The buffer's description; 0 without a buffer.
  int32_t GetWidth() const override;
  int32_t GetHeight() const override;

  AHardwareBuffer* GetHardwareBuffer() const { return m_pBuffer ? m_pBuffer->buffer : nullptr; }
  // The description of the buffer; null without one.
  const AHardwareBuffer_Desc* GetDesc() const { return m_pBuffer ? &m_pBuffer->desc : nullptr; }
  const std::shared_ptr<UMABufferRecord>& GetRecord() const { return m_pBuffer; }
  bool HasEGLImage() const { return m_pEGLImage && m_pEGLImage->image != EGL_NO_IMAGE_KHR; }

 private:
  std::shared_ptr<UMABufferRecord> m_pBuffer;
  std::unique_ptr<GLEGLMem> m_pEGLImage;
};

}  // namespace Lucernova
