/*
 * Hands out buffer and texture sets from eight slots and makes a set only when its slot is empty.
 * Each acquire first runs FreeOtherSizes, which settles the context that the held objects belong
 * to and empties slots of the same use with another size; after that a held slot matches the
 * request without a further test. The pointer handed out leads into the pool's own array, so it is
 * good only until a later acquire for another size or context, DropWork or Clear empties that
 * slot.
 */
#include "render/capture/CaptureWorkPool.h"

#include <GLES3/gl32.h>

#include "core/HardwareBufferUtils.h"
#include "render/capture/CaptureRunSupport.h"

namespace Lucernova {

using namespace capture;

namespace {

// NV21 and NV12 share one buffer format, so one slot; -1 for a type no buffer is made of.
int FrameSlot(int type) {
  switch (type) {
    case kTypeNV21:
    case kTypeNV12:
      return 0;
    case kTypeP010:
      return 1;
    case kTypeRGBA:
      return 2;
    case kTypeRGB10A2:
      return 3;
    default:
      return -1;
  }
}

}  // namespace

CaptureWorkPool::~CaptureWorkPool() { FreeAll(); }

// Passes over a slot that is not held, so a creation that fails halfway has to undo its own steps
// before it resets the slot.
void CaptureWorkPool::Free(Slot& slot, bool deleteNames) {
  if (!slot.held) return;
  Set& set = slot.set;
  if (deleteNames) {
    if (set.framebuffer != 0) {
      const GLuint name = set.framebuffer;
      glDeleteFramebuffers(1, &name);
    }
    if (set.texture.owned) delete_egl_texture(set.texture);
  }
  // An EGL image belongs to the display, not to a context, so this runs even when the GL names
  // could not be deleted.
  release_egl_image(set.mem, true);
  slot = Slot{};
}

void CaptureWorkPool::FreeAll() {
  bool any = false;
  for (const Slot& slot : m_slots) any = any || slot.held;
  // With nothing held there is no reason to switch contexts, which is the usual case for a new
  // pool.
  if (any && m_context != EGL_NO_CONTEXT && eglGetCurrentContext() != m_context) {
    // The names mean something only in their own context (a frame buffer is never shared),
    // so they are deleted there, and the caller's context is made current again. A context
    // that is gone, or current on another thread, took or keeps them.
    const EGLDisplay display = eglGetCurrentDisplay();
    const EGLSurface draw = eglGetCurrentSurface(EGL_DRAW);
    const EGLSurface read = eglGetCurrentSurface(EGL_READ);
    const EGLContext context = eglGetCurrentContext();
    const bool switched =
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
    // After a failed switch the names are left alone, because in the current context the same
    // numbers could belong to other objects.
    for (Slot& slot : m_slots) Free(slot, switched);
    if (switched) {
      if (context != EGL_NO_CONTEXT) {
        eglMakeCurrent(display, draw, read, context);
      } else {
        // Without a current context EGL reports no current display either, so the pool's own
        // display is used to let go of the context.
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
    }
  } else {
    for (Slot& slot : m_slots) Free(slot, m_context != EGL_NO_CONTEXT);
  }
  m_context = EGL_NO_CONTEXT;
  m_display = EGL_NO_DISPLAY;
}

void CaptureWorkPool::FreeOtherSizes(int first, int last, int width, int height) {
  // This has to precede the next test: FreeAll clears m_context, which lets the pool adopt the
  // current context.
  if (eglGetCurrentContext() != m_context) FreeAll();
  if (m_context == EGL_NO_CONTEXT) {
    m_context = eglGetCurrentContext();
    m_display = eglGetCurrentDisplay();
  }
  for (int i = first; i < last; ++i) {
    Slot& slot = m_slots[static_cast<size_t>(i)];
    if (slot.held && (slot.width != width || slot.height != height)) Free(slot, true);
  }
}

int CaptureWorkPool::AcquireFrame(int type, int width, int height, const Set*& out) {
  const int index = FrameSlot(type);
  if (index < 0) {
    // Refused with the allocation's own message.
    const LVCore::HardwareBufferInfo info = LVCore::createAHardwareBuffer(type, width, height);
    if (info.buffer != nullptr) AHardwareBuffer_release(info.buffer);
    return kResultAllocate;
  }
  // Covers the four frame slots together: a P010 request at 1920 x 1080 also frees an NV21 frame
  // held at 4000 x 3000, but keeps one of the same size.
  FreeOtherSizes(0, kFrameSlots, width, height);
  Slot& slot = m_slots[static_cast<size_t>(index)];
  if (!slot.held) {
    const LVCore::HardwareBufferInfo info = LVCore::createAHardwareBuffer(type, width, height);
    if (info.buffer == nullptr) return kResultAllocate;
    Set& set = slot.set;
    set.mem.buffer = info.buffer;
    set.mem.desc = info.desc;
    if (!CreateAndroidClientBuffer(set.mem)) {
      // No image exists yet, so the buffer alone is released; resetting the slot then drops the
      // stale pointer to it.
      AHardwareBuffer_release(info.buffer);
      slot = Slot{};
      return kResultEglImage;
    }
    if (!create_gl_texture_from_egl_image(set.mem, set.texture, GL_NEAREST)) {
      release_egl_image(set.mem, true);
      slot = Slot{};
      return kResultTexture;
    }
    slot.width = width;
    slot.height = height;
    // Set only once every step has succeeded, since a held slot is handed out as it is. On a
    // failure `out` is left untouched.
    slot.held = true;
  }
  out = &slot.set;
  return 0;
}

int CaptureWorkPool::AcquireWork(Work work, bool tenBit, int width, int height, const Set*& out) {
  const int index = WorkSlot(work, tenBit);
  // The range spans both bit depths of one working texture: slots 4 and 5 for A, 6 and 7 for B.
  // Asking for A at a new size therefore leaves B alone.
  const int first = WorkSlot(work, false);
  FreeOtherSizes(first, first + 2, width, height);
  Slot& slot = m_slots[static_cast<size_t>(index)];
  if (!slot.held) {
    Set& set = slot.set;
    const int made = tenBit ? create_rgb10a2_egl_texture(set.mem, set.texture, width, height)
                            : create_rgba8_egl_texture(set.mem, set.texture, width, height);
    if (made != 0) {
      slot = Slot{};
      // A result of -1 becomes -3005, and any other non-zero one becomes -3006.
      return made == -1 ? kResultEglImage : kResultTexture;
    }
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           set.texture.texture, 0);
    // Leaves the default frame buffer bound, not the one the caller had, and only when a set was
    // newly made.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    set.framebuffer = framebuffer;
    slot.width = width;
    slot.height = height;
    slot.held = true;
  }
  out = &slot.set;
  return 0;
}

void CaptureWorkPool::DropWork() {
  // Called right after a failed creation, so the held objects are the current context's.
  const bool deleteNames = m_context != EGL_NO_CONTEXT && eglGetCurrentContext() == m_context;
  // Starts after the frame slots, so a converted input frame survives.
  for (int i = kFrameSlots; i < kSlotCount; ++i) Free(m_slots[static_cast<size_t>(i)], deleteNames);
}

void CaptureWorkPool::Clear() { FreeAll(); }

int CaptureWorkPool::HeldCount() const {
  int count = 0;
  for (const Slot& slot : m_slots) count += slot.held ? 1 : 0;
  return count;
}

}  // namespace Lucernova
