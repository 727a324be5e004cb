/*
 * Turns a caller's image, texture or hardware buffer into an upright RGBA buffer for the pipeline,
 * and a finished buffer back into the caller's format and orientation. Buffers come from a shared
 * pool and return to it after output, while textures made on them can wait in a cache keyed by the
 * hardware buffer. A buffer pushed out of the pool travels as a spare until its cached texture has
 * been removed in the right context. Each task reports through a promise, and while the frame
 * count is zero the output tasks pass the source on unprocessed.
 */
#include "render/fusion/FusionPipelineBuffers.h"

#include <GLES3/gl32.h>

#include <exception>
#include <utility>

#include "config/log/Log.h"
#include "core/HardwareBufferUtils.h"
#include "render/common/RendererShared.h"
#include "render/common/TextureFormatConvert.h"

namespace Lucernova {

namespace {

// The type of the pipeline's own buffers. Input is converted to it and output from it, so both
// sides must use the same value.
constexpr int32_t kRGBA = 0;

// Runs the task body and fulfils the promise with its result or its exception.
template <typename Body>
void RunStep(std::promise<int>& result, Body body) {
  int value = -1;
  try {
    value = body();
  } catch (...) {
    // Whoever holds the future gets the exception from get(), so it does not leave the task
    // itself.
    result.set_exception(std::current_exception());
    return;
  }
  // Kept outside the try: if this call threw inside it, the handler would try to fulfil the same
  // promise a second time.
  result.set_value(value);
}

// Every task takes its context from the same three settings. The returned object has to stay alive
// for as long as the GL work lasts, so callers keep it in a named local.
InnerContextScope MakeScope(const FusionTaskContext& ctx) {
  return InnerContextScope(ctx.useInnerEGLEnv, ctx.eglEnv.get(), ctx.makeCurrentDepth);
}

// The part of a caller's buffer that its description covers, when the buffer was allocated
// larger than described.
TexCoordRect DescribedArea(AHardwareBuffer* buffer, const AHardwareBuffer_Desc& desc) {
  TexCoordRect rect;
  AHardwareBuffer_Desc actual{};
  AHardwareBuffer_describe(buffer, &actual);
  // If the describe call yields no size, the zeros from the initialiser remain and the default
  // rectangle is returned, which also avoids a division by zero.
  if (actual.width != 0 && actual.height != 0 &&
      (actual.width != desc.width || actual.height != desc.height)) {
    // A description of 1920x1080 for a buffer allocated as 1920x1088 gives x1 = 1.0 and y1 =
    // 1080/1088, about 0.993, so the 8 extra rows are not sampled.
    rect.x1 = static_cast<float>(desc.width) / static_cast<float>(actual.width);
    rect.y1 = static_cast<float>(desc.height) / static_cast<float>(actual.height);
  }
  return rect;
}

// Axes exchange for the orientations above 4.
void UprightSize(int32_t width, int32_t height, int32_t orientation, int32_t& outWidth,
                 int32_t& outHeight) {
  // With orientation 6 a 1920x1080 frame needs a buffer of 1080x1920; with 3 it keeps 1920x1080.
  const bool swap = orientation > 4;
  outWidth = swap ? height : width;
  outHeight = swap ? width : height;
}

}  // namespace

// Returns a free buffer only if width, height and type all match. Otherwise it takes one
// unsuitable buffer out of the pool before making a new one, so buffers of a former size do not
// pile up. Null means that reshape failed, and callers have to test for it; the spare may have
// been filled even then.
std::unique_ptr<UMABuffer> AcquireUMABuffer(UMABufferPool& pool, int32_t width, int32_t height,
                                            int32_t textureType,
                                            std::unique_ptr<UMABuffer>* spare) {
  std::unique_ptr<UMABuffer> givenUp;
  {
    std::lock_guard<std::mutex> lock(pool.m_mutex);
    for (auto it = pool.m_listFree.begin(); it != pool.m_listFree.end(); ++it) {
      UMABuffer& free = **it;
      if (free.GetWidth() == width && free.GetHeight() == height &&
          free.GetTextureType() == textureType) {
        // Moved out before the erase, which ends the life of the list element that the iterator
        // and the reference point to.
        std::unique_ptr<UMABuffer> found = std::move(*it);
        pool.m_listFree.erase(it);
        return found;
      }
    }
    if (!pool.m_listFree.empty()) {
      givenUp = std::move(pool.m_listFree.back());
      pool.m_listFree.pop_back();
    }
  }
  // A caller that passes a slot takes over the buffer and has to remove its cached texture.
  // Without a slot the buffer is destroyed on the next line, outside the lock and before the new
  // one is allocated, so both need not exist at once.
  if (givenUp && spare != nullptr) *spare = std::move(givenUp);
  givenUp.reset();
  auto buffer = std::make_unique<UMABuffer>();
  if (buffer->reshape(width, height, textureType) != 0) return nullptr;
  return buffer;
}

// From the moment of the push another thread may take the buffer, so the caller must be finished
// with it and with its cached texture.
void GiveBackUMABuffer(UMABufferPool& pool, std::unique_ptr<UMABuffer> buffer) {
  if (!buffer) return;
  std::lock_guard<std::mutex> lock(pool.m_mutex);
  pool.m_listFree.push_back(std::move(buffer));
}

// A hit takes the entry out of the map, so no second task can use the same texture until
// RecycleCachedTexture puts it back. A miss creates a texture, which needs the task's GL context
// to be current.
std::unique_ptr<UMABuffer> AcquireCachedTexture(UMATextureCache& cache, const UMABuffer& buffer) {
  std::lock_guard<std::mutex> lock(cache.m_mutex);
  auto it = cache.m_mapTextures.find(buffer.GetHardwareBuffer());
  if (it != cache.m_mapTextures.end()) {
    std::unique_ptr<UMABuffer> texture = std::move(it->second);
    cache.m_mapTextures.erase(it);
    return texture;
  }
  std::unique_ptr<UMABuffer> texture = UMABuffer::MakeView(buffer);
  texture->CreateGLTexture(GL_LINEAR);
  return texture;
}

void RecycleCachedTexture(UMATextureCache& cache, std::unique_ptr<UMABuffer> texture) {
  if (!texture) return;
  std::lock_guard<std::mutex> lock(cache.m_mutex);
  AHardwareBuffer* key = texture->GetHardwareBuffer();
  // When another texture is already filed for this buffer, that one stays and this one is dropped.
  // That deletes a GL texture, so the context must be current here too.
  if (key == nullptr || cache.m_mapTextures.count(key) != 0) return;  // destroyed here
  cache.m_mapTextures.emplace(key, std::move(texture));
}

// Has to run before the buffer itself is destroyed, as the entry is found by the buffer's address.
// The erase destroys the texture, so it belongs inside a context scope.
void RemoveCachedTexture(UMATextureCache& cache, const UMABuffer& buffer) {
  std::lock_guard<std::mutex> lock(cache.m_mutex);
  cache.m_mapTextures.erase(buffer.GetHardwareBuffer());
}

// Destroys every waiting texture, so it needs the context they were made in. A texture that a task
// has taken out at that moment is not in the map and is not affected.
void ClearCachedTextures(UMATextureCache& cache) {
  std::lock_guard<std::mutex> lock(cache.m_mutex);
  cache.m_mapTextures.clear();
}

// Fills pending with an upright RGBA copy of the caller's buffer. When it returns -1, pending is
// null, so a later step can tell from the pointer that there is no input.
void task_input_fun(const FusionTaskContext& ctx, std::promise<int>& result,
                    std::unique_ptr<UMABuffer>& pending, std::unique_ptr<UMABuffer>& spare,
                    AHardwareBuffer* source, const AHardwareBuffer_Desc& desc, int32_t textureType,
                    int32_t orientation) {
  RunStep(result, [&] {
    int32_t width = 0;
    int32_t height = 0;
    UprightSize(static_cast<int32_t>(desc.width), static_cast<int32_t>(desc.height), orientation,
                width, height);
    std::unique_ptr<UMABuffer> givenUp;
    // The buffer pushed out goes into a local first: its cached texture has to be removed before
    // it is passed on, and that needs the scope opened on the next line.
    pending = AcquireUMABuffer(ctx.pool, width, height, kRGBA, &givenUp);
    InnerContextScope scope = MakeScope(ctx);
    if (givenUp) {
      RemoveCachedTexture(ctx.inputCache, *givenUp);
      spare = std::move(givenUp);
    }
    if (!pending) {
      LV_LOGE(LV_TAG_SDK, "task_input_fun umabuffer empty");
      return -1;
    }
    if (source == nullptr) {
      // Nothing to convert: the frame goes on without an input buffer.
      GiveBackUMABuffer(ctx.pool, std::move(pending));
      return -1;
    }
    // Declared after the scope and therefore destroyed before it, while the context is still
    // current. The same order is needed for every view in these tasks.
    UMABuffer wrapper(source, desc, textureType);
    const uint32_t sourceTexture = wrapper.CreateGLTexture(GL_NEAREST);
    std::unique_ptr<UMABuffer> target = AcquireCachedTexture(ctx.inputCache, *pending);
    const TexCoordRect rect = DescribedArea(source, desc);
    // The pending side is given orientation 1 because its size is already the upright one; the
    // turn is described by the source side alone.
    ConvertTextureFormat(ctx.converter.get(), sourceTexture, textureType, orientation,
                         static_cast<int>(desc.width), static_cast<int>(desc.height),
                         target->GetTextureName(), kRGBA, 1, pending->GetWidth(),
                         pending->GetHeight(), true, rect);
    // Only the texture goes back to the cache. The buffer stays in pending, and the next use of it
    // finds this texture again.
    RecycleCachedTexture(ctx.inputCache, std::move(target));
    return 0;
  });
}

// The source is already a texture, so no wrapper is made for it. No slot is passed to the pool, so
// a buffer pushed out is destroyed there and the spare stays as it was. The target is a view made
// for this one frame, not a cached one.
void task_input_fun(const FusionTaskContext& ctx, std::promise<int>& result,
                    std::unique_ptr<UMABuffer>& pending, std::unique_ptr<UMABuffer>& /*spare*/,
                    uint32_t sourceTexture, int32_t width, int32_t height, int32_t textureType,
                    int32_t orientation) {
  RunStep(result, [&] {
    int32_t bufferWidth = 0;
    int32_t bufferHeight = 0;
    UprightSize(width, height, orientation, bufferWidth, bufferHeight);
    pending = AcquireUMABuffer(ctx.pool, bufferWidth, bufferHeight, kRGBA, nullptr);
    if (!pending) {
      LV_LOGE(LV_TAG_SDK, "task_input_fun umabuffer empty");
      return -1;
    }
    InnerContextScope scope = MakeScope(ctx);
    std::unique_ptr<UMABuffer> target = UMABuffer::MakeView(*pending);
    const uint32_t targetTexture = target->CreateGLTexture(GL_NEAREST);
    ConvertTextureFormat(ctx.converter.get(), sourceTexture, textureType, orientation, width,
                         height, targetTexture, kRGBA, 1, pending->GetWidth(), pending->GetHeight(),
                         true, TexCoordRect{});
    target.reset();
    return 0;
  });
}

// Writes the image into a staging buffer and lets the hardware-buffer task do the conversion on
// the GPU. The staging buffer keeps the size of the image as stored: a 4000x3000 image with
// orientation 6 has a 4000x3000 staging buffer and a 3000x4000 pending buffer.
void TaskInputImageToAhbGpu(const FusionTaskContext& ctx, std::promise<int>& result,
                            std::unique_ptr<UMABuffer>& pending, std::unique_ptr<UMABuffer>& spare,
                            const Image& source) {
  RunStep(result, [&] {
    const int32_t stagingType = ImageFormatConvertTextureType(source.format);
    std::unique_ptr<UMABuffer> givenUp;
    std::unique_ptr<UMABuffer> staging =
        AcquireUMABuffer(ctx.pool, source.width, source.height, stagingType, &givenUp);
    if (!staging) return -1;
    AHardwareBuffer_Desc desc = *staging->GetDesc();
    if (LVCore::writeAHardwareBuffer(source, staging->GetHardwareBuffer(), desc, source.orientation,
                                     stagingType) != 0) {
      return -1;
    }
    if (givenUp) spare = std::move(givenUp);
    // The inner task fulfils whatever promise it is given, and the outer RunStep then fulfils
    // result. Passing result on would fulfil it twice, which throws.
    std::promise<int> inner;
    std::future<int> innerResult = inner.get_future();
    task_input_fun(ctx, inner, pending, spare, staging->GetHardwareBuffer(), desc, stagingType,
                   source.orientation);
    // Reached even if the inner task failed, because its exception is held in the inner promise
    // and comes out only at the get() below.
    GiveBackUMABuffer(ctx.pool, std::move(staging));
    return innerResult.get();
  });
}

// Converts the finished buffer into a staging buffer of the destination's type and size, then
// reads that into the image. While the frame count is zero, the source is copied and the frame is
// not touched.
void TaskOutputAhbToImageGpu(const FusionTaskContext& ctx, std::promise<int>& result,
                             FinishedFrame& frame, const Image& source, Image& destination) {
  RunStep(result, [&] {
    if (ctx.frameCount.load() == 0) {
      source.copyTo(destination);
      return 0;
    }
    const int32_t stagingType = ImageFormatConvertTextureType(destination.format);
    LVCore::HardwareBufferInfo staging =
        LVCore::createAHardwareBuffer(stagingType, destination.width, destination.height);
    // Released on every way out.
    std::unique_ptr<AHardwareBuffer, void (*)(AHardwareBuffer*)> stagingOwner(
        staging.buffer, [](AHardwareBuffer* b) {
          if (b != nullptr) AHardwareBuffer_release(b);
        });
    std::unique_ptr<UMABuffer> output = std::move(frame.pOutput);
    std::unique_ptr<UMABuffer> spare = std::move(frame.pSpare);
    if (spare) {
      // It may have served as a pending input buffer before.
      InnerContextScope scope = MakeScope(ctx);
      RemoveCachedTexture(ctx.inputCache, *spare);
      spare.reset();
    }
    // The destination still gets the source picture, but the -1 tells the caller that it is not a
    // processed frame.
    if (!output || staging.buffer == nullptr) {
      if (!output) LV_LOGE(LV_TAG_SDK, "image_finish is null");
      GiveBackUMABuffer(ctx.pool, std::move(output));
      source.copyTo(destination);
      return -1;
    }
    {
      // The inner block ends the views and then the context before the CPU reads the staging
      // buffer.
      InnerContextScope scope = MakeScope(ctx);
      std::unique_ptr<UMABuffer> outputView = UMABuffer::MakeView(*output);
      UMABuffer stagingView(staging.buffer, staging.desc, stagingType);
      const uint32_t outputTexture = outputView->CreateGLTexture(GL_NEAREST);
      const uint32_t stagingTexture = stagingView.CreateGLTexture(GL_NEAREST);
      ConvertTextureFormat(ctx.converter.get(), outputTexture, kRGBA, 1, output->GetWidth(),
                           output->GetHeight(), stagingTexture, stagingType, frame.nOrientation,
                           static_cast<int>(staging.desc.width),
                           static_cast<int>(staging.desc.height), true, TexCoordRect{});
      // The GPU must have finished writing the staging buffer before it is read back below;
      // otherwise the image could hold an incomplete picture.
      glFinish();
    }
    GiveBackUMABuffer(ctx.pool, std::move(output));
    // A failed read-back is reported, not passed off as a finished frame.
    return LVCore::readAHardwareBuffer(staging.buffer, staging.desc, frame.nOrientation,
                                       stagingType, destination) == 0
               ? 0
               : -1;
  });
}

void TaskOutputAhbToTextureGpu(const FusionTaskContext& ctx, std::promise<int>& result,
                               FinishedFrame& frame, uint32_t sourceTexture, int32_t sourceType,
                               uint32_t destinationTexture, int32_t destinationType, int32_t width,
                               int32_t height, int32_t orientation) {
  RunStep(result, [&] {
    InnerContextScope scope = MakeScope(ctx);
    // Source and destination get the same orientation and size, so the picture goes over unturned.
    // It serves both the time before the first frame and a missing output, but only the second
    // case returns -1.
    auto passThrough = [&] {
      ConvertTextureFormat(ctx.converter.get(), sourceTexture, sourceType, orientation, width,
                           height, destinationTexture, destinationType, orientation, width, height,
                           true, TexCoordRect{});
    };
    if (ctx.frameCount.load() == 0) {
      passThrough();
      return 0;
    }
    std::unique_ptr<UMABuffer> output = std::move(frame.pOutput);
    // The spare stays in the frame for its owner to destroy; its input texture goes now, in
    // the context that made it.
    if (frame.pSpare) RemoveCachedTexture(ctx.inputCache, *frame.pSpare);
    if (!output) {
      LV_LOGE(LV_TAG_SDK, "hardwareBuffer_finish is null");
      passThrough();
      return -1;
    }
    {
      std::unique_ptr<UMABuffer> outputView = UMABuffer::MakeView(*output);
      const uint32_t outputTexture = outputView->CreateGLTexture(GL_NEAREST);
      // The finished buffer is upright, hence orientation 1 on its side; frame.nOrientation on the
      // other side turns the picture back to the way the caller holds it.
      ConvertTextureFormat(ctx.converter.get(), outputTexture, kRGBA, 1, output->GetWidth(),
                           output->GetHeight(), destinationTexture, destinationType,
                           frame.nOrientation, width, height, true, TexCoordRect{});
    }
    GiveBackUMABuffer(ctx.pool, std::move(output));
    return 0;
  });
}

// Writes the finished buffer into the caller's hardware buffer. While the frame count is zero it
// converts source to destination directly, sampling only the described part of a larger source.
void TaskOutputAhbToAhbGpu(const FusionTaskContext& ctx, std::promise<int>& result,
                           FinishedFrame& frame, AHardwareBuffer* source,
                           const AHardwareBuffer_Desc& sourceDesc, int32_t sourceType,
                           AHardwareBuffer* destination,
                           const AHardwareBuffer_Desc& destinationDesc, int32_t destinationType,
                           int32_t orientation) {
  RunStep(result, [&] {
    if (ctx.frameCount.load() == 0) {
      InnerContextScope scope = MakeScope(ctx);
      if (source == nullptr || destination == nullptr) return -1;
      UMABuffer sourceView(source, sourceDesc, sourceType);
      UMABuffer destinationView(destination, destinationDesc, destinationType);
      const uint32_t sourceTexture = sourceView.CreateGLTexture(GL_NEAREST);
      const uint32_t destinationTexture = destinationView.CreateGLTexture(GL_NEAREST);
      ConvertTextureFormat(
          ctx.converter.get(), sourceTexture, sourceType, orientation,
          static_cast<int>(sourceDesc.width), static_cast<int>(sourceDesc.height),
          destinationTexture, destinationType, orientation, static_cast<int>(destinationDesc.width),
          static_cast<int>(destinationDesc.height), true, DescribedArea(source, sourceDesc));
      return 0;
    }
    std::unique_ptr<UMABuffer> output = std::move(frame.pOutput);
    std::unique_ptr<UMABuffer> spare = std::move(frame.pSpare);
    InnerContextScope scope = MakeScope(ctx);
    if (spare) {
      RemoveCachedTexture(ctx.inputCache, *spare);
      // Destroyed here, inside the scope: the local was declared before the scope and would
      // otherwise outlive it.
      spare.reset();
    }
    if (!output) {
      LV_LOGE(LV_TAG_SDK, "hardwareBuffer_finish is null");
      LVCore::copyHardwareBuffer(source, sourceDesc, orientation, sourceType, destination,
                                 destinationDesc, orientation, destinationType);
      return -1;
    }
    if (destination == nullptr) {
      GiveBackUMABuffer(ctx.pool, std::move(output));
      return -1;
    }
    // The cache serves output buffers as well, since it is keyed by buffer and the pool hands the
    // same buffers out for either use.
    std::unique_ptr<UMABuffer> outputTexture = AcquireCachedTexture(ctx.inputCache, *output);
    UMABuffer destinationView(destination, destinationDesc, destinationType);
    const uint32_t destinationTexture = destinationView.CreateGLTexture(GL_NEAREST);
    ConvertTextureFormat(ctx.converter.get(), outputTexture->GetTextureName(), kRGBA, 1,
                         output->GetWidth(), output->GetHeight(), destinationTexture,
                         destinationType, frame.nOrientation,
                         static_cast<int>(destinationDesc.width),
                         static_cast<int>(destinationDesc.height), true, TexCoordRect{});
    // The texture goes back before the buffer does. In the other order a thread could take the
    // buffer from the pool, miss its texture in the cache and create a second one.
    RecycleCachedTexture(ctx.inputCache, std::move(outputTexture));
    GiveBackUMABuffer(ctx.pool, std::move(output));
    return 0;
  });
}

}  // namespace Lucernova
