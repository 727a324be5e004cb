// What the capture renderer hands out besides captures: the face-lift maps of the last
// capture's warp (as float maps or as one compressed packet), the face lift applied to an
// image, and the program-binary export.

#include <GLES3/gl32.h>
#include <android/hardware_buffer.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "Lucernova/ImageUtils.h"
#include "config/log/Log.h"
#include "core/HardwareBufferUtils.h"
#include "render/capture/CaptureRunSupport.h"
#include "render/capture/PrismoraImageImpl.h"
#include "render/common/FaceLiftMaps.h"
#include "render/common/ProgramBinaryExport.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceEngineInterface.h"
#include "service/core/UVMapService.h"
#include "service/gl/GLDoubleBuffer.h"

namespace Lucernova {

namespace {

constexpr uint32_t kRgba8Format = AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM;
// One set of flags serves both warp buffers: the CPU writes the first and the GPU samples it, then
// the GPU renders into the second and the CPU reads it back.
constexpr uint64_t kWarpBufferUsage =
    AHARDWAREBUFFER_USAGE_GPU_SAMPLED_IMAGE | AHARDWAREBUFFER_USAGE_GPU_COLOR_OUTPUT |
    AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN | AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN;
constexpr int kAttachmentEnumFrom = 16;

// An RGBA8 buffer of width x height with its EGL image and a GL_LINEAR texture: 0, or the
// capture code of the step that failed (what was made stays in the records for the cleanup).
int MakeWarpBuffer(GLEGLMem& mem, EGLImageTexture& texture, int width, int height) {
  AHardwareBuffer_Desc desc{};
  desc.width = static_cast<uint32_t>(width);
  desc.height = static_cast<uint32_t>(height);
  desc.layers = 1;
  desc.format = kRgba8Format;
  desc.usage = kWarpBufferUsage;
  if (AHardwareBuffer_allocate(&desc, &mem.buffer) != 0 || mem.buffer == nullptr) {
    mem.buffer = nullptr;
    LV_LOGE(LV_TAG_SDK, "[%s][%d], AHardwareBuffer_allocate %dx%d failed!", "RunFaceLiftImage",
            __LINE__, width, height);
    return capture::kResultAllocate;
  }
  // The allocator chooses the row stride, so the description is read back from the buffer and not
  // taken from the request.
  AHardwareBuffer_describe(mem.buffer, &mem.desc);
  // Remembered because a failing CreateAndroidClientBuffer can clear mem.buffer. If the field is
  // still set, the caller's cleanup releases the buffer, so it is released once either way.
  AHardwareBuffer* buffer = mem.buffer;
  if (!CreateAndroidClientBuffer(mem)) {
    // The failed image forgets the buffer; it is still ours to release.
    if (mem.buffer == nullptr) AHardwareBuffer_release(buffer);
    return capture::kResultEglImage;
  }
  if (!create_gl_texture_from_egl_image(mem, texture, GL_LINEAR)) return capture::kResultTexture;
  return 0;
}

}  // namespace

void PrismoraImageImpl::AttachTextureToFramebuffer(uint32_t framebuffer, int index,
                                                   const EGLImageTexture& texture) {
  // `index` is either a small color attachment number or a complete GL enum: 3 becomes
  // GL_COLOR_ATTACHMENT3, while GL_DEPTH_ATTACHMENT is passed on unchanged.
  const GLenum attachment = index >= kAttachmentEnumFrom
                                ? static_cast<GLenum>(index)
                                : static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + index);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, texture.target, texture.texture, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Takes the thread guard and leaves the work to GetFaceLiftMappingImpl, which takes none itself
// and is shared with the packet overload.
int PrismoraImageImpl::GetFaceLiftMapping(float* mapX, float* mapY, int width, int height,
                                          int orientation, int dstWidth, int dstHeight,
                                          bool offsetMode) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  return GetFaceLiftMappingImpl(mapX, mapY, width, height, orientation, dstWidth, dstHeight,
                                offsetMode);
}

int PrismoraImageImpl::GetFaceLiftMappingImpl(float* mapX, float* mapY, int width, int height,
                                              int orientation, int dstWidth, int dstHeight,
                                              bool offsetMode) {
  if (orientation < 1 || orientation > 8 || !m_pServiceEngine) return -1;
  // The product is formed in 64 bits: 50000 x 50000 is 2500000000, above INT_MAX, and is refused.
  // This keeps the int product `width * height` below from overflowing. Each map must have room
  // for that many floats.
  if (mapX == nullptr || mapY == nullptr || width < 1 || height < 1 ||
      static_cast<int64_t>(width) * height > INT_MAX) {
    return -1;
  }
  PushInnerContext();
  // Placed right after the push, so every later return restores the context. The checks above
  // return before there is anything to pop.
  capture::ScopeExit leave([this] { PopInnerContext(); });
  // The service gives the upright warp; the maps are turned to the caller's orientation.
  const auto [columns, rows] = capture::UprightSize(width, height, orientation);
  if (!m_pServiceEngine->GetFaceLiftMapping(mapX, mapY, columns, rows, 1, true)) return -1;
  // The maps are turned first and only then expressed in the destination's size, because the
  // second step expects them in the caller's width and height.
  TransformFaceLiftMaps(mapX, mapY, width * height, 1, orientation, columns, rows);
  FaceLiftMapsToDestination(mapX, mapY, width, height, dstWidth, dstHeight, offsetMode);
  return 0;
}

int PrismoraImageImpl::GetFaceLiftMapping(unsigned char* out, int& size, int width, int height,
                                          int orientation, int dstWidth, int dstHeight,
                                          bool offsetMode) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  // Checked here as well as in the shared method because the vectors are sized before that method
  // runs; a negative width turned into size_t would ask for a huge allocation. At 4000 x 3000 the
  // two maps take 48 MB each.
  if (width < 1 || height < 1 || static_cast<int64_t>(width) * height > INT_MAX) return -1;
  const size_t count = static_cast<size_t>(width) * height;
  std::vector<float> x(count);
  std::vector<float> y(count);
  if (GetFaceLiftMappingImpl(x.data(), y.data(), width, height, orientation, dstWidth, dstHeight,
                             offsetMode) != 0) {
    // `size` has not been touched on this path, so callers must go by the return value.
    return -1;
  }
  return PackFaceLiftMaps(x.data(), y.data(), static_cast<int>(count), out, size);
}

// With a packet the warp comes from the packet's maps; without one it comes from the service's
// current warp. Missing images are an error (-1) only with a packet. Without one, a missing or
// empty image, or no service engine, returns 0 and leaves dst as it was, so 0 does not prove that
// something was written.
int PrismoraImageImpl::RunFaceLiftImage(const unsigned char* packet, int width, int height,
                                        bool relative, Image* src, Image* dst) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  if (packet != nullptr) {
    if (width == 0 || height == 0) return 0;
    if (src == nullptr || dst == nullptr) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d], Input Data Is NULL!", "RunFaceLiftImage", __LINE__);
      return -1;
    }
    return RunFaceLiftPacket(packet, width, height, relative, *src, *dst);
  }
  if (!m_pServiceEngine || src == nullptr || dst == nullptr || src->empty() || dst->empty()) {
    return 0;
  }
  return RunFaceLiftWarp(*src, *dst);
}

// Turns the source upright, writes it into buffer A, warps A into B on the GPU and reads B back
// into dst. The caller must have checked m_pServiceEngine, which is used here without a test.
int PrismoraImageImpl::RunFaceLiftWarp(const Image& src, Image& dst) {
  PushInnerContext();
  GLuint framebuffers[2] = {0, 0};
  glGenFramebuffers(2, framebuffers);
  GLEGLMem memA;
  GLEGLMem memB;
  EGLImageTexture textureA;
  EGLImageTexture textureB;
  // Declared after the records it refers to, so it runs while they still exist, and on every
  // return. The GL objects go before PopInnerContext because deleting them needs the context they
  // were made in. Records that were never filled are passed through the same calls.
  capture::ScopeExit cleanup([&] {
    glDeleteFramebuffers(2, framebuffers);
    release_egl_image(memA, true);
    release_egl_image(memB, true);
    delete_egl_texture(textureA);
    delete_egl_texture(textureB);
    PopInnerContext();
  });

  ServiceEngine::ServiceContext* context = m_pServiceEngine->GetServiceContext();
  ServiceEngine::UVMapService* uvMap = context != nullptr ? context->GetUVMapService() : nullptr;
  // The code -2 tells a warp that is absent or switched off from a failed step. dst is not
  // touched.
  if (uvMap == nullptr || !uvMap->m_bEnable) return -2;

  Image upright;
  if (ImageUtils::rotate(src, upright, 1) != 0) return capture::kResultConvert;
  const int width = upright.width;
  const int height = upright.height;
  int made = MakeWarpBuffer(memA, textureA, width, height);
  if (made != 0) return made;
  {
    // The view writes straight into the buffer's memory. Its block ends before the GPU samples the
    // buffer, as the CPU writes have to be unlocked first.
    Image view = LVCore::adaptAHardwareBuffer(memA.buffer, capture::kTypeRGBA, 1, false);
    if (view.empty() || ImageUtils::convertToRGBA(upright, view) != 0) {
      return capture::kResultWrite;
    }
  }
  made = MakeWarpBuffer(memB, textureB, width, height);
  if (made != 0) return made;

  AttachTextureToFramebuffer(framebuffers[0], 0, textureA);
  AttachTextureToFramebuffer(framebuffers[1], 0, textureB);
  ServiceEngine::GLDoubleBuffer pair;
  pair.m_pServiceContextRef = context;
  pair.Initialize();
  // A is the front, which the warp samples, and B the back, which it draws into. The result is
  // therefore read from memB below.
  pair.SetData(textureA.texture, textureB.texture, width, height, framebuffers[0], framebuffers[1],
               GL_RGBA);
  // An invalid pair skips ApplyWarp and takes the same path as a warp that did nothing.
  const bool warped = pair.m_bIsValid && uvMap->ApplyWarp(pair.m_pFrontTexture, pair.m_pBackFBO);
  if (!warped) {
    // Nothing to warp with: the source as it stands.
    return ImageUtils::rotate(src, dst, dst.orientation) == 0 ? 0 : capture::kResultConvert;
  }
  pair.Swap();
  // The CPU reads buffer B next, so the GPU's drawing has to be complete.
  glFinish();
  // The warped frame comes back as a gray image, in whatever format the source had.
  Image warpedFrame(width, height, Image::kImageFormat_GRAY, 1);
  if (LVCore::readAHardwareBuffer(memB.buffer, memB.desc, 1, capture::kTypeRGBA, warpedFrame) !=
      0) {
    return capture::kResultRead;
  }
  // The result is turned into the orientation that dst already carries, so the caller has to set
  // it before the call.
  return ImageUtils::rotate(warpedFrame, dst, dst.orientation) == 0 ? 0 : capture::kResultConvert;
}

// Before initialization there are no programs to export, and 0 is returned without anything being
// written. The targets borrow the engines and the converter only for this call, which runs with
// the inner context pushed.
int PrismoraImageImpl::SaveBinary(const std::string& directory) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  if (!m_bIsInit) return 0;
  PushInnerContext();
  capture::ScopeExit leave([this] { PopInnerContext(); });
  ProgramBinaryExportTargets targets;
  targets.pEngine = m_pEffectEngine.get();
  targets.pServiceEngine = m_pServiceEngine.get();
  targets.pConverter = m_pGLConvert.get();
  targets.bKernelDirectory = true;
  targets.pLogTag = LV_TAG_SERVICE;
  return ExportProgramBinaries(directory, targets);
}

}  // namespace Lucernova
