#pragma once
// The working objects of the capture road kept from one capture to the next: the YUV frame
// buffer a form converts its input into, and the two upright working textures of the effect
// engine with their frame buffers. A capture of the same size finds them made; one of
// another size frees the old ones of that use first, so at most one size is held per use
// and one set per format. The objects belong to the EGL context current when they were
// made: a request under another context frees them all in their own context first.

#include <EGL/egl.h>

#include <array>
#include <cstdint>

#include "render/gl/EGLImage.h"

namespace Lucernova {

class CaptureWorkPool {
 public:
  // A buffer with its EGL image and texture, and for a working texture its frame buffer
  // with the texture attached at colour attachment 0. Owned by the pool: a holder neither
  // releases nor deletes any part of it.
  struct Set {
    GLEGLMem mem;
    EGLImageTexture texture;
    uint32_t framebuffer = 0;
  };

  // The two working textures of the effect engine.
  enum class Work { kA = 0, kB = 1 };

  CaptureWorkPool() = default;
  // Frees what is held; see Clear.
  ~CaptureWorkPool();
  CaptureWorkPool(const CaptureWorkPool&) = delete;
  CaptureWorkPool& operator=(const CaptureWorkPool&) = delete;

  // The frame buffer of the texture type (0 to 4; NV21 and NV12 share one) and size,
  // sampled with GL_NEAREST: 0 with `out` set, or -3004 (no buffer, or another type), -3005
  // (no EGL image), -3006 (no texture), with nothing kept for the type.
  int AcquireFrame(int type, int width, int height, const Set*& out);
  // Working texture A or B of the size, RGBA8 or RGBA 10-10-10-2, sampled with GL_LINEAR
  // and attached to its frame buffer: 0 with `out` set, -3005 (no buffer or image) or -3006
  // (no texture), with nothing kept for it.
  int AcquireWork(Work work, bool tenBit, int width, int height, const Set*& out);
  // Frees both working textures of every format, after a capture that could not make them.
  void DropWork();
  // Frees everything, the GL names in the context they were made in (made current for it
  // when it is not, and the caller's made current again); the names of a context that is
  // gone or current on another thread are left to it.
  void Clear();

  // Sets held, for tests.
  int HeldCount() const;

 private:
  struct Slot {
    Set set;
    int width = 0;
    int height = 0;
    bool held = false;
  };
  // Frame slots by buffer format (4:2:0, P010, RGBA8, RGBA 10-10-10-2), then A and B, each
  // in 8 and 10 bits.
  static constexpr int kFrameSlots = 4;
  static constexpr int kSlotCount = kFrameSlots + 4;

  static int WorkSlot(Work work, bool tenBit) {
    return kFrameSlots + 2 * static_cast<int>(work) + (tenBit ? 1 : 0);
  }
  // Frees the slots in [first, last) whose size is not width x height, and every slot
  // when the current context is not the one the held objects were made in.
  void FreeOtherSizes(int first, int last, int width, int height);
  void FreeAll();
  void Free(Slot& slot, bool deleteNames);

  std::array<Slot, kSlotCount> m_slots{};
  EGLDisplay m_display = EGL_NO_DISPLAY;
  EGLContext m_context = EGL_NO_CONTEXT;
};

}  // namespace Lucernova
