/*
 * Maps internal formats to transfer pairs and wraps GL calls that attach, read back, clip and blit
 * textures, along with queries about the context. One table serves both uploads and reads, so the
 * two directions agree on a format's memory layout. For a read-back, ReadPixel attaches the
 * texture through BindFBO, picks an image format and lets ReadRegion fill the image. These calls
 * work on the context's shared state, and several leave frame-buffer or texture bindings changed,
 * so callers must bind again what they need.
 */
#include "service/gl/GLUtils.h"

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "config/log/Log.h"
#include "service/image/Image.h"

namespace ServiceEngine {

namespace {

// GL_SRGB of EXT_sRGB, an unsized internal format outside the core headers.
constexpr GLenum kSrgb = 0x8C40;

// The two values belong together: GL refuses many mixed pairs, so both should come from the same
// table row.
struct PixelTransfer {
  GLenum format;
  GLenum type;
};

// Upload/read pairs that OpenGL ES 3 accepts for each internal format; 0 to 3 are channel
// counts. Anything not listed is RGBA / unsigned bytes.
PixelTransfer TransferOf(GLenum internalFormat) {
  // A channel count of 4 has no case of its own and reaches the default, which is the four-channel
  // pair.
  switch (internalFormat) {
    case 0:
    case GL_LUMINANCE:
      return {GL_LUMINANCE, GL_UNSIGNED_BYTE};
    case GL_ALPHA:
      return {GL_ALPHA, GL_UNSIGNED_BYTE};

    case 1:
    case GL_RED:
    case GL_R8:
      return {GL_RED, GL_UNSIGNED_BYTE};
    case GL_R8_SNORM:
      return {GL_RED, GL_BYTE};
    // Half-float textures are also transferred as GL_FLOAT, so client memory holds 4 bytes a
    // channel and GL converts.
    case GL_R16F:
    case GL_R32F:
      return {GL_RED, GL_FLOAT};
    // Integer textures need the _INTEGER formats; GL rejects plain GL_RED or GL_RGBA for them.
    case GL_R8UI:
      return {GL_RED_INTEGER, GL_UNSIGNED_BYTE};
    case GL_R8I:
      return {GL_RED_INTEGER, GL_BYTE};
    case GL_R16I:
      return {GL_RED_INTEGER, GL_SHORT};
    case GL_R16UI:
      return {GL_RED_INTEGER, GL_UNSIGNED_SHORT};
    case GL_R32I:
      return {GL_RED_INTEGER, GL_INT};
    case GL_R32UI:
      return {GL_RED_INTEGER, GL_UNSIGNED_INT};

    case 2:
    case GL_RG:
    case GL_RG8:
      return {GL_RG, GL_UNSIGNED_BYTE};
    case GL_RG8_SNORM:
      return {GL_RG, GL_BYTE};
    case GL_RG16F:
    case GL_RG32F:
      return {GL_RG, GL_FLOAT};
    case GL_RG8UI:
      return {GL_RG_INTEGER, GL_UNSIGNED_BYTE};
    case GL_RG8I:
      return {GL_RG_INTEGER, GL_BYTE};
    case GL_RG16I:
      return {GL_RG_INTEGER, GL_SHORT};
    case GL_RG16UI:
      return {GL_RG_INTEGER, GL_UNSIGNED_SHORT};
    case GL_RG32I:
      return {GL_RG_INTEGER, GL_INT};
    case GL_RG32UI:
      return {GL_RG_INTEGER, GL_UNSIGNED_INT};

    case 3:
    case GL_RGB:
    case GL_RGB8:
    case kSrgb:
    case GL_SRGB8:
      return {GL_RGB, GL_UNSIGNED_BYTE};
    case GL_RGB8_SNORM:
      return {GL_RGB, GL_BYTE};
    // Packed and shared-exponent formats are transferred as three full floats, 12 bytes a pixel in
    // client memory.
    case GL_R11F_G11F_B10F:
    case GL_RGB16F:
    case GL_RGB32F:
    case GL_RGB9_E5:
      return {GL_RGB, GL_FLOAT};
    case GL_RGB8UI:
      return {GL_RGB_INTEGER, GL_UNSIGNED_BYTE};
    case GL_RGB8I:
      return {GL_RGB_INTEGER, GL_BYTE};
    case GL_RGB16I:
      return {GL_RGB_INTEGER, GL_SHORT};
    case GL_RGB16UI:
      return {GL_RGB_INTEGER, GL_UNSIGNED_SHORT};
    case GL_RGB32I:
      return {GL_RGB_INTEGER, GL_INT};
    case GL_RGB32UI:
      return {GL_RGB_INTEGER, GL_UNSIGNED_INT};

    case GL_RGBA16F:
    case GL_RGBA32F:
      return {GL_RGBA, GL_FLOAT};
    case GL_RGBA8_SNORM:
      return {GL_RGBA, GL_BYTE};
    // All four channels share one 32-bit word, so a pixel takes 4 bytes.
    case GL_RGB10_A2:
      return {GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV};
    case GL_RGB10_A2UI:
      return {GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV};
    case GL_RGBA8UI:
      return {GL_RGBA_INTEGER, GL_UNSIGNED_BYTE};
    case GL_RGBA8I:
      return {GL_RGBA_INTEGER, GL_BYTE};
    case GL_RGBA16I:
      return {GL_RGBA_INTEGER, GL_SHORT};
    case GL_RGBA16UI:
      return {GL_RGBA_INTEGER, GL_UNSIGNED_SHORT};
    case GL_RGBA32I:
      return {GL_RGBA_INTEGER, GL_INT};
    case GL_RGBA32UI:
      return {GL_RGBA_INTEGER, GL_UNSIGNED_INT};

    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_COMPONENT24:
      return {GL_DEPTH_COMPONENT, GL_UNSIGNED_INT};
    case GL_DEPTH_COMPONENT16:
      return {GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT};
    case GL_DEPTH_COMPONENT32F:
      return {GL_DEPTH_COMPONENT, GL_FLOAT};
    case GL_DEPTH24_STENCIL8:
      return {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
    // Each pixel takes 8 bytes: a float depth, then a word whose low 8 bits are the stencil.
    case GL_DEPTH32F_STENCIL8:
      return {GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV};

    default:
      return {GL_RGBA, GL_UNSIGNED_BYTE};
  }
}

// The image a read of this internal format fills; Empty for formats that are not read.
ImageFormat ReadImageFormat(GLenum internalFormat) {
  // Narrower than the transfer table: a sized format such as GL_RGBA8 has a transfer pair but
  // gives Empty here, and ReadPixel then refuses it. Half floats share the float image because
  // they are read as GL_FLOAT.
  switch (internalFormat) {
    case GL_ALPHA:
    case GL_LUMINANCE:
      return ImageFormat::GRAY;
    case GL_RGB:
      return ImageFormat::RGB;
    case GL_RGBA:
      return ImageFormat::RGBA;
    case GL_RGBA32F:
    case GL_RGBA16F:
      return ImageFormat::RGBA_Float;
    default:
      return ImageFormat::Empty;
  }
}

// One family to recognise: `vendor` is compared with the whole vendor string, while `renderer` may
// appear anywhere in the renderer string.
struct GpuFamilyRow {
  GpuVendorType type;
  const char* vendor;
  const char* renderer;
};

// In the order the rows are tried.
constexpr GpuFamilyRow kGpuFamilies[] = {
    {GPU_VENDOR_QUALCOMM, "Qualcomm", "Adreno"},
    {GPU_VENDOR_APPLE, "Apple Inc.", "Apple"},
    {GPU_VENDOR_IMAGINATION, "Imagination Technologies", "PowerVR"},
    {GPU_VENDOR_ARM, "ARM", "Mali"},
};

// Reads the region into the image's plane 0. GL_RGB colour buffers are read as RGBA / unsigned
// bytes (the pair every ES implementation reads) and packed to three bytes a pixel.
bool ReadRegion(int x, int y, int width, int height, GLenum internalFormat, Image& image) {
  // Starts at GL's default of 4, so the restore below has a valid value even if the query writes
  // nothing.
  GLint savedAlignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &savedAlignment);
  // Without this, GL would pad the rows it writes: a gray row of 5 pixels would take 8 bytes at
  // alignment 4.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  GLUtils::ClearPendingErrors();
  if (internalFormat == GL_RGB) {
    // Widened before multiplying because the byte count can exceed int: 30000 by 30000 pixels at 4
    // bytes is 3.6 billion.
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::unique_ptr<uint8_t[]> rgba(new uint8_t[pixels * 4]);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.get());
    // The temporary buffer has tight rows of width * 4 bytes, while the image advances by its own
    // stride, so rows are located separately on each side.
    for (int row = 0; row < height; ++row) {
      const uint8_t* from = rgba.get() + static_cast<size_t>(row) * width * 4;
      uint8_t* to = image.m_pPlane[0] + static_cast<size_t>(row) * image.m_nStride[0];
      // Copies three of every four bytes and drops alpha; pixel 2 moves from byte 8 to byte 6 of
      // its row.
      for (int i = 0; i < width; ++i) std::memcpy(to + 3 * i, from + 4 * i, 3);
    }
  } else {
    glReadPixels(x, y, width, height, GLUtils::GetFormatByInternalFormat(internalFormat),
                 GLUtils::GetTypeByInternalFormat(internalFormat), image.m_pPlane[0]);
  }
  // Pending errors were cleared before the read, so this one comes from the read. The caller's
  // alignment is restored before the result is tested, which covers the failure path too.
  const GLenum error = glGetError();
  glPixelStorei(GL_PACK_ALIGNMENT, savedAlignment);
  if (error != GL_NO_ERROR) {
    LV_LOGE(LV_TAG_SERVICE, "GLUtils::ReadPixel:: glReadPixels error = 0x%x", error);
    return false;
  }
  return true;
}

}  // namespace

GLenum GLUtils::GetFormatByInternalFormat(GLenum internalFormat) {
  return TransferOf(internalFormat).format;
}

GLenum GLUtils::GetTypeByInternalFormat(GLenum internalFormat) {
  return TransferOf(internalFormat).type;
}

bool GLUtils::BindFBO(GLuint texture, GLuint frameBuffer) {
  // Frame buffer 0 is the default one and takes no texture attachments, so it is refused along
  // with texture 0.
  if (texture == 0 || frameBuffer == 0) {
    LV_LOGE(LV_TAG_SERVICE, "GLUtils::BindFBO: Texture is null or FrameBuffer is null !");
    return false;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  // Runs whether or not the frame buffer is complete, so the active unit has no 2D texture bound
  // afterwards.
  glBindTexture(GL_TEXTURE_2D, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    LV_LOGE(LV_TAG_SERVICE, "GLUtils::BindFBO:: error ID = %d", static_cast<int>(status));
    return false;
  }
  return true;
}

Image* GLUtils::ReadPixel(GLuint texture, GLuint frameBuffer, GLenum internalFormat, int x, int y,
                          int width, int height) {
  // glIsTexture comes last, once the plain checks have passed. It is also false for a name that
  // was generated but not yet bound.
  if (x < 0 || y < 0 || texture == 0 || width < 1 || height < 1 || !glIsTexture(texture)) {
    return nullptr;
  }
  GLuint temporary = 0;
  if (frameBuffer == 0) {
    glGenFramebuffers(1, &temporary);
    frameBuffer = temporary;
  }
  // Holds the image until the end, so a failed read frees it by resetting the pointer and the
  // cleanup below is shared by all outcomes.
  std::unique_ptr<Image> image;
  if (BindFBO(texture, frameBuffer)) {
    const ImageFormat format = ReadImageFormat(internalFormat);
    if (format == ImageFormat::Empty) {
      LV_LOGE(LV_TAG_SERVICE, "GLUtils::ReadPixel:: un support format: %d",
              static_cast<int>(internalFormat));
    } else {
      image = std::make_unique<Image>(width, height, format, 1);
      if (image->IsValid() && !ReadRegion(x, y, width, height, internalFormat, *image)) {
        image.reset();
      }
    }
  }
  // Only a frame buffer made here is deleted; one passed in remains the caller's and is merely
  // unbound by the next line.
  if (temporary != 0) glDeleteFramebuffers(1, &temporary);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Ownership passes to the caller, who must delete the image.
  return image.release();
}

Image* GLUtils::ReadPixelFull(GLuint texture, GLenum internalFormat, int width, int height) {
  // Frame buffer 0 makes ReadPixel create and delete a temporary one on each call.
  return ReadPixel(texture, 0, internalFormat, 0, 0, width, height);
}

// Each value is truncated separately, so x 1.9 with width 2.9 becomes x 1 with width 2.
void GLUtils::EnableScissor(const float rect[4]) {
  EnableScissor(static_cast<int>(rect[0]), static_cast<int>(rect[1]), static_cast<int>(rect[2]),
                static_cast<int>(rect[3]));
}

void GLUtils::EnableScissor(const int32_t rect[4]) {
  EnableScissor(rect[0], rect[1], rect[2], rect[3]);
}

// The test stays on after the call and also limits clears and blits, so pair it with
// DisableScissor. GL counts y from the bottom edge.
void GLUtils::EnableScissor(int x, int y, int width, int height) {
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, y, width, height);
}

void GLUtils::DisableScissor() { glDisable(GL_SCISSOR_TEST); }

bool GLUtils::BlitFramebuffer(GLuint readFrameBuffer, GLuint readTexture, int srcX0, int srcY0,
                              int srcX1, int srcY1, GLuint drawFrameBuffer, GLuint drawTexture,
                              int dstX0, int dstY0, int dstX1, int dstY1, GLenum filter) {
  if (readFrameBuffer == 0 || readTexture == 0 || drawFrameBuffer == 0 || drawTexture == 0) {
    return false;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFrameBuffer);
  // The source goes on colour attachment 1, leaving attachment 0 of that frame buffer as it was.
  // glReadBuffer must name the same attachment, or the blit would read another image.
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, readTexture, 0);
  glReadBuffer(GL_COLOR_ATTACHMENT1);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFrameBuffer);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, drawTexture, 0);
  // Corners rather than sizes: swapping the two x values on one side mirrors the copy. Both frame
  // buffers stay bound to their read and draw targets afterwards.
  glBlitFramebuffer(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, GL_COLOR_BUFFER_BIT,
                    filter);
  return true;
}

// A result equal to the bound means reading stopped there, so errors may still be pending.
int GLUtils::ClearPendingErrors() {
  int read = 0;
  while (read < kMaxPendingErrorReads && glGetError() != GL_NO_ERROR) ++read;
  return read;
}

GpuVendorType GLUtils::GetGpuVendorType() {
  const auto* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // glGetString gives null when no context is current, and building a std::string from null is
  // undefined.
  if (vendor == nullptr || renderer == nullptr) return GPU_VENDOR_UNKNOWN;
  const std::string vendorText(vendor);
  const std::string rendererText(renderer);
  // Either match is enough and the first matching row wins: a renderer such as "Adreno (TM) 640"
  // is Qualcomm whatever the vendor string says.
  for (const GpuFamilyRow& row : kGpuFamilies) {
    if (vendorText == row.vendor || rendererText.find(row.renderer) != std::string::npos) {
      return row.type;
    }
  }
  return GPU_VENDOR_UNKNOWN;
}

int32_t GLUtils::GetGLVersion() {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (version == nullptr) return -1;
  std::string text(version);
  // Skips the leading text, so "OpenGL ES 3.2 build" is cut to "3.2 build".
  const size_t digit = text.find_first_of("0123456789");
  if (digit == std::string::npos) return -1;
  text = text.substr(digit);
  // Stream extraction of the major number stops at the dot, and the minor would then fail on it; a
  // space is skipped instead.
  for (char& c : text) {
    if (c == '.') c = ' ';
  }
  std::istringstream stream(text);
  int32_t major = 0;
  int32_t minor = 0;
  // "3 2 build" gives 3 and 2, hence 32. Without a minor number the value stays 0, so "3" gives
  // 30.
  stream >> major >> minor;
  return major * 10 + minor;
}

}  // namespace ServiceEngine
