#pragma once
// The GL import of hardware buffers on this machine, where the driver cannot make an EGL
// image from one.
//
// The stand-in answers eglGetNativeClientBufferANDROID, eglCreateImageKHR with the target
// EGL_NATIVE_BUFFER_ANDROID and glEGLImageTargetTexture2DOES under their own names (every
// other target and image goes to the driver). Each imported buffer is backed by one 2D
// texture, made in the context current at its first import whatever context the caller
// passes; every other context that imports or uses the buffer gets a texture of an EGL image
// of it, so all hold one storage. The caller's EGL image is made from the texture of the
// context current at the import (EGL_KHR_gl_texture_2D_image):
//   1 RGBA8, 3 RGB8, 0x16 RGBA16F, 0x2B RGB10_A2, 0x35 LUMINANCE (not renderable);
//   0x11, 0x22, 0x23, 0x36 RGBA16F holding the RGB of each pixel. By default the GL side
//   converts on the GPU: the planes are uploaded as they lie (luma as one 8-bit or two-byte
//   channel, the interleaved chroma as two) and a draw converts them into the backing; a
//   read-back draws the backing into plane-sized targets and reads those into the planes.
//   Both directions give what the YUV-target codec gives on the CPU (YuvTarget.h), within
//   its stated tolerance. A codec set below replaces the GPU conversion (a test that sets
//   an empty one leaves the backing black and never packed).
// The backing is filled from the CPU memory at import and after each CPU write (at once
// in the current context, or with none current here in a context of the buffer that can be
// made current; else before the buffer's next use in one of its contexts: a texture bind,
// an image attach, a frame buffer attach or bind). Before a CPU lock after the GPU wrote
// it, the backing is read back into the CPU memory the same way, trying the context that
// drew last first. Filling and reading back leave the caller's GL state as it was (program, texture
// units, frame buffers, viewport, vertex array, array buffer, pixel store, capabilities);
// the GL objects they use are kept with the backing. A texture that holds such an image
// and is attached to a frame buffer is attached as itself when it is a 2D texture and as
// its 2D backing when it is an external one, and each attach or bind of that frame buffer
// marks the buffer GPU-written.
//
// As on Android, every EGL image, texture and frame-buffer attachment of a buffer holds
// one reference on it; the backing goes with the buffer's last reference, and its texture
// in a context then current on another thread goes at that context's next bind.

#include <android/hardware_buffer.h>

#include <functional>

#include "lv_platform/HardwareBufferBacking.h"

namespace lv_platform {

// Conversion between the planes of a YUV buffer and the RGB its backing holds. `rgba`
// has desc.width × desc.height pixels of 4 floats, rows top first, no padding; alpha is 1.
struct HardwareBufferYuvCodec {
  std::function<void(const AHardwareBuffer_Desc& desc, const HardwareBufferLayout& layout,
                     float* rgba)>
      toBacking;
  std::function<void(const AHardwareBuffer_Desc& desc, const float* rgba,
                     const HardwareBufferLayout& layout)>
      fromBacking;
};

// Replaces the conversion of the YUV formats with `codec`, run on the CPU; empty members
// leave that direction undone.
void SetHardwareBufferYuvCodec(HardwareBufferYuvCodec codec);

// Back to the conversion on the GPU, as at start.
void ResetHardwareBufferYuvCodec();

}  // namespace lv_platform
