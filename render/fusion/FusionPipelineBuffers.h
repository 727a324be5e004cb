#pragma once
// The buffers of the asynchronous preview pipeline: the pool of free pipeline buffers, the
// caches that keep one GL texture per buffer and context, the frames queued between the
// pipeline's threads, and the tasks that convert a caller's frame into a pipeline buffer and a
// drawn frame back into the caller's destination.
//
// A pipeline buffer holds an upright (orientation 1) RGBA frame. Every conversion is a draw
// through ConvertTextureFormat with its finish flag set, so a buffer is complete before it is
// handed to another thread. Each task reports through its promise: 0 done, -1 not done, or the
// exception that stopped it.

#include <android/hardware_buffer.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/FrameInfo.h"
#include "Lucernova/Image.h"
#include "render/fusion/UMABuffer.h"

namespace Lucernova {

class EGLEnv;
class FormatConverter;

// Free pipeline buffers, oldest first.
struct UMABufferPool {
  std::mutex m_mutex;
  std::list<std::unique_ptr<UMABuffer>> m_listFree;
};

// Hardware buffer -> a handle over it that owns a texture of the cache's GL context. An entry
// is taken out while a task uses its texture.
struct UMATextureCache {
  std::mutex m_mutex;
  std::map<AHardwareBuffer*, std::unique_ptr<UMABuffer>> m_mapTextures;
};

// One frame waiting for the draw step.
struct PendingFrame {
  std::unique_ptr<UMABuffer> pInput;  // the upright RGBA frame; null when its input failed
  std::unique_ptr<UMABuffer> pSpare;  // given up by the pool; destroyed in the draw context
  FaceFeatures faces;
  FrameInfo frameInfo;
  int32_t nOrientation = 1;
  float fFaceBrightness = 0.0f;
};

// One drawn frame waiting for the output step.
struct FinishedFrame {
  std::unique_ptr<UMABuffer> pOutput;  // the rendered upright RGBA frame; may be null
  std::unique_ptr<UMABuffer> pSpare;   // given up by the pool; its draw-context texture is gone
  int32_t nOrientation = 1;
};

// The oldest free buffer of exactly the shape and type, else a new one. When none matches, the
// newest free buffer leaves the pool: into `spare` when given (replacing what was there), else
// destroyed. Null when a new buffer cannot be allocated.
std::unique_ptr<UMABuffer> AcquireUMABuffer(UMABufferPool& pool, int32_t width, int32_t height,
                                            int32_t textureType, std::unique_ptr<UMABuffer>* spare);
// Puts the buffer at the new end of the free list; null is ignored.
void GiveBackUMABuffer(UMABufferPool& pool, std::unique_ptr<UMABuffer> buffer);

// The cached texture handle of the buffer, taken out of the cache, or a new one with a
// GL_LINEAR texture made in the current context.
std::unique_ptr<UMABuffer> AcquireCachedTexture(UMATextureCache& cache, const UMABuffer& buffer);
// Back into the cache; destroyed (its texture with it) when the buffer has an entry already.
void RecycleCachedTexture(UMATextureCache& cache, std::unique_ptr<UMABuffer> texture);
// Destroys the buffer's entry, if any, with the cache's context current.
void RemoveCachedTexture(UMATextureCache& cache, const UMABuffer& buffer);
// Destroys every entry, with the cache's context current.
void ClearCachedTextures(UMATextureCache& cache);

// What the conversion tasks work with: the renderer's pool, its input cache, its format
// converter, its frame counter and its make-current scope.
struct FusionTaskContext {
  UMABufferPool& pool;
  UMATextureCache& inputCache;
  const std::unique_ptr<FormatConverter>& converter;
  const std::atomic<int32_t>& frameCount;
  const bool& useInnerEGLEnv;
  const std::unique_ptr<EGLEnv>& eglEnv;
  int32_t& makeCurrentDepth;
};

// The caller's hardware buffer (the description's width x height of it, in `orientation`) into
// a new upright RGBA pending buffer. A free buffer the pool gives up becomes `spare`.
void task_input_fun(const FusionTaskContext& ctx, std::promise<int>& result,
                    std::unique_ptr<UMABuffer>& pending, std::unique_ptr<UMABuffer>& spare,
                    AHardwareBuffer* source, const AHardwareBuffer_Desc& desc, int32_t textureType,
                    int32_t orientation);
// The caller's texture of width x height, in `orientation`, into a new pending buffer.
void task_input_fun(const FusionTaskContext& ctx, std::promise<int>& result,
                    std::unique_ptr<UMABuffer>& pending, std::unique_ptr<UMABuffer>& spare,
                    uint32_t sourceTexture, int32_t width, int32_t height, int32_t textureType,
                    int32_t orientation);
// The caller's image through a pooled staging buffer into a new pending buffer.
void TaskInputImageToAhbGpu(const FusionTaskContext& ctx, std::promise<int>& result,
                            std::unique_ptr<UMABuffer>& pending, std::unique_ptr<UMABuffer>& spare,
                            const Image& source);

// The drawn frame into the caller's image in the frame's orientation, through a staging buffer
// of the destination's size. While no frame has been drawn the source image is copied.
void TaskOutputAhbToImageGpu(const FusionTaskContext& ctx, std::promise<int>& result,
                             FinishedFrame& frame, const Image& source, Image& destination);
// The drawn frame into the caller's texture; while no frame has been drawn, or without an
// output buffer, the source texture is converted into it.
void TaskOutputAhbToTextureGpu(const FusionTaskContext& ctx, std::promise<int>& result,
                               FinishedFrame& frame, uint32_t sourceTexture, int32_t sourceType,
                               uint32_t destinationTexture, int32_t destinationType, int32_t width,
                               int32_t height, int32_t orientation);
// The drawn frame into the caller's buffer; while no frame has been drawn the source buffer is
// converted into it on the GPU, and without an output buffer it is copied on the CPU.
void TaskOutputAhbToAhbGpu(const FusionTaskContext& ctx, std::promise<int>& result,
                           FinishedFrame& frame, AHardwareBuffer* source,
                           const AHardwareBuffer_Desc& sourceDesc, int32_t sourceType,
                           AHardwareBuffer* destination,
                           const AHardwareBuffer_Desc& destinationDesc, int32_t destinationType,
                           int32_t orientation);

}  // namespace Lucernova
