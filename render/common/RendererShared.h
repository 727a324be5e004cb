#pragma once
// What the preview and capture renderers share: the resources path form, the effect slot
// record, the lookup texture, the pixel format of a texture's storage, the standalone worker
// pool with its job dispatch, and the make-current scope of a renderer's own EGL context.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/WorkerPool.h"
#include "effect/engine/EffectEngineImpl.h"
#include "render/gl/GLTextureDesc.h"

namespace Lucernova {

class EGLEnv;

// One numbered effect slot of a renderer: the effect packet loaded into it (empty when
// none) and the effect data the engine made from it, in load order (owned by the engine).
struct EffectSlot {
  std::string strPath;
  std::vector<EffectEngine::EffectData*> vecEffectData;
};

// A resources path as the renderers keep it: with one '/' at its end (a trailing '/' given is
// not doubled), empty when empty.
std::string ResourcesDirectory(const std::string& path);

// EffectIndex -> path of each slot, as the renderers' state record reports them.
std::map<int32_t, std::string> EffectSlotPaths(const std::map<int32_t, EffectSlot>& slots);

// A small texture the renderer owns (the dehaze curve, the working textures).
using LookupTexture = GLTextureDesc;

// The pixel format that goes with `internalFormat` when its storage is defined: GL_RED for
// GL_R8, GL_LUMINANCE for the other one-channel formats (and 1), GL_RG, GL_RGB, the depth
// and depth-stencil formats by their family, GL_RGBA for everything else.
int GetTextureBaseFormat(int internalFormat);

using ThreadPool = LVCore::WorkerPool;

// Runs job(0) .. job(jobs - 1) on the pool's workers: job i goes to worker i mod n, where n
// is `workerLimit`, or every worker when the limit is 0 or above their number. Each worker
// runs its jobs in order; the call does not wait. Without workers it logs and runs the jobs
// on the calling thread, in order.
void Dispatch(ThreadPool& pool, const std::function<void(int)>& job, int jobs, int workerLimit);

// Nested make-current scopes of one renderer on its inner EGL environment: the outermost
// entry makes the context current, the outermost exit releases it. Without the inner
// switch or environment both do nothing and GL runs on the caller's current context.
void PushInnerContext(bool useInnerEGLEnv, EGLEnv* env, int32_t& depth);
void PopInnerContext(bool useInnerEGLEnv, EGLEnv* env, int32_t& depth);

// The same as a scope; the exit matches what the entry did.
class InnerContextScope {
 public:
  InnerContextScope(bool useInnerEGLEnv, EGLEnv* env, int32_t& depth);
  ~InnerContextScope();
  InnerContextScope(const InnerContextScope&) = delete;
  InnerContextScope& operator=(const InnerContextScope&) = delete;

 private:
  EGLEnv* m_pEnv;
  int32_t& m_nDepth;
};

}  // namespace Lucernova
