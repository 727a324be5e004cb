/*
 * Maps internal formats to pixel formats, spreads numbered jobs over a worker pool, and counts
 * nested uses of a renderer's own EGL context. The nesting count belongs to the caller and is
 * passed by reference, so free push and pop calls and InnerContextScope objects can be mixed on
 * one count. It is a plain integer without a lock, so calls sharing it must not overlap between
 * threads.
 */
#include "render/common/RendererShared.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <memory>

#include "Lucernova/EGLEnv.h"
#include "config/log/Log.h"

namespace Lucernova {

int GetTextureBaseFormat(int internalFormat) {
  switch (internalFormat) {
    case 1:
    case GL_RED:
    case GL_LUMINANCE:
    case GL_R16F:
    case GL_R32F:
    case GL_R8I:
    case GL_R8UI:
    case GL_R16I:
    case GL_R16UI:
    case GL_R32I:
    case GL_R32UI:
    case GL_R8_SNORM:
      return GL_LUMINANCE;
    case GL_R8:
      return GL_RED;
    case 2:
    case GL_RG:
    case GL_RG8:
    case GL_RG16F:
    case GL_RG32F:
    case GL_RG8I:
    case GL_RG8UI:
    case GL_RG16I:
    case GL_RG16UI:
    case GL_RG32I:
    case GL_RG32UI:
    case GL_RG8_SNORM:
      return GL_RG;
    case 3:
    case GL_RGB:
    case GL_RGB8:
    case GL_RGB16F:
    case GL_RGB32F:
    case GL_R11F_G11F_B10F:
    case GL_SRGB:
    case GL_SRGB8:
    case GL_RGB8UI:
    case GL_RGB8I:
    case GL_RGB16UI:
    case GL_RGB16I:
    case GL_RGB32UI:
    case GL_RGB32I:
    case GL_RGB8_SNORM:
      return GL_RGB;
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32F:
      return GL_DEPTH_COMPONENT;
    case GL_DEPTH24_STENCIL8:
    case GL_DEPTH32F_STENCIL8:
      return GL_DEPTH_STENCIL;
    // Four-channel formats such as GL_RGBA8 rely on this default, so a new format with fewer
    // channels needs its own case.
    default:
      return GL_RGBA;
  }
}

void Dispatch(ThreadPool& pool, const std::function<void(int)>& job, int jobs, int workerLimit) {
  if (jobs < 1) return;
  const int workers = static_cast<int>(pool.m_vecWorkers.size());
  if (workers == 0) {
    LV_LOGE(LV_TAG_SDK, "Fallback to sync : async failed with zero workers.");
    // Here the jobs are finished on return, which callers cannot count on when workers exist.
    for (int i = 0; i < jobs; ++i) job(i);
    return;
  }
  // With 4 workers, a limit of 2 and 5 jobs, worker 0 gets jobs 0, 2 and 4 and worker 1 gets 1 and
  // 3.
  const int used = (workerLimit <= 0 || workerLimit > workers) ? workers : workerLimit;
  // One copy of the job for all workers; it lives until the last queued call has run.
  auto shared = std::make_shared<const std::function<void(int)>>(job);
  for (int i = 0; i < jobs; ++i) {
    // Workers may run the one shared function at the same time, so it must tolerate concurrent
    // calls, and what it captured by reference must outlive the last job.
    pool.m_vecWorkers[static_cast<size_t>(i % used)]->Post([shared, i] { (*shared)(i); });
  }
}

void PushInnerContext(bool useInnerEGLEnv, EGLEnv* env, int32_t& depth) {
  if (!useInnerEGLEnv || env == nullptr) return;
  // Two nested entries take the count 0, 1, 2 and push once; the exits take it 2, 1, 0 and pop at
  // the last.
  if (depth == 0) env->EglMakeCurrent_Push();
  ++depth;
}

void PopInnerContext(bool useInnerEGLEnv, EGLEnv* env, int32_t& depth) {
  if (!useInnerEGLEnv || env == nullptr) return;
  // An exit without its entry leaves the count at 0 rather than below it.
  if (depth <= 0) return;
  if (depth == 1) env->EglMakeCurrent_Pop();
  --depth;
}

InnerContextScope::InnerContextScope(bool useInnerEGLEnv, EGLEnv* env, int32_t& depth)
    : m_pEnv(useInnerEGLEnv ? env : nullptr), m_nDepth(depth) {
  // The switch is folded into m_pEnv, null meaning off, so the destructor repeats the same
  // decision even if the caller's flag has changed since.
  PushInnerContext(m_pEnv != nullptr, m_pEnv, m_nDepth);
}

InnerContextScope::~InnerContextScope() { PopInnerContext(m_pEnv != nullptr, m_pEnv, m_nDepth); }

std::string ResourcesDirectory(const std::string& path) {
  std::string directory = path;
  // "a" and "a/" both become "a/". One slash at most is taken off before one is added.
  if (!directory.empty() && directory.back() == '/') directory.pop_back();
  if (!directory.empty()) directory += '/';
  return directory;
}

std::map<int32_t, std::string> EffectSlotPaths(const std::map<int32_t, EffectSlot>& slots) {
  std::map<int32_t, std::string> paths;
  for (const auto& [index, slot] : slots) paths.emplace(index, slot.strPath);
  return paths;
}

}  // namespace Lucernova
