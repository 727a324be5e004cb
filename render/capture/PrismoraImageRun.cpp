// The capture forms: CPU images, GL textures and hardware buffers, each turned into a YUV
// buffer for the body and back into the caller's output, with the fallback copies.

#include <GLES3/gl32.h>

#include "config/log/Log.h"
#include "core/HardwareBufferUtils.h"
#include "effect/params/ErrorHandling.h"
#include "render/capture/CaptureRunSupport.h"
#include "render/capture/PrismoraImageImpl.h"
#include "render/common/TextureFormatConvert.h"

namespace Lucernova {

using namespace capture;

namespace {

constexpr TexCoordRect kFullRect{};

// An EGL image and a GL_NEAREST texture over the caller's buffer, which stays the caller's.
int WrapCallerBuffer(AHardwareBuffer* buffer, const AHardwareBuffer_Desc& desc, GLEGLMem& mem,
                     EGLImageTexture& texture) {
  // The struct is filled first because the EGL image is created from it. Both failure paths blank
  // it again, so the caller's buffer is not left behind in a half-built wrapper.
  mem.buffer = buffer;
  mem.desc = desc;
  if (!CreateAndroidClientBuffer(mem)) {
    mem = GLEGLMem{};
    return kResultEglImage;
  }
  if (!create_gl_texture_from_egl_image(mem, texture, GL_NEAREST)) {
    // The false flag keeps the buffer itself out of the release: only the EGL image made here
    // goes.
    release_egl_image(mem, false);
    mem = GLEGLMem{};
    return kResultTexture;
  }
  return 0;
}

// The pool's texture as the capture sees it: never deleted through this copy.
EGLImageTexture LentTexture(const CaptureWorkPool::Set& set) {
  EGLImageTexture texture = set.texture;
  // ReleaseFormObjects deletes a texture only when owned is set, so a zero here leaves the name to
  // the pool.
  texture.owned = 0;
  return texture;
}

// Undoes WrapCallerBuffer. The image is released through mem before mem is blanked, since the
// handles are lost after that.
void ReleaseFormObjects(GLEGLMem& mem, EGLImageTexture& texture, bool releaseBuffer) {
  release_egl_image(mem, releaseBuffer);
  mem = GLEGLMem{};
  if (texture.owned) delete_egl_texture(texture);
}

// 0 is refused as well, so a caller with no rotation must pass 1, the EXIF value for an upright
// picture.
bool IsExifOrientation(int orientation) { return orientation >= 1 && orientation <= 8; }

// glIsTexture holds only for a name of the current context that has been bound once.
bool NamesTexture(unsigned name) { return name != 0 && glIsTexture(name) == GL_TRUE; }

void LogBadOrientation(const char* function, int line, int orientation) {
  LV_LOGE(LV_TAG_SERVICE, "[%s][%d], Orientation %d Is Not An EXIF Orientation 1..8!", function,
          line, orientation);
}

void LogFaces(const char* function, FaceFeatures& faces, bool withId) {
  const size_t count = faces.getFaceCount();
  LV_LOGI(LV_TAG_SERVICE, "[%s][%d], faceCount = %zu", function, __LINE__, count);
  for (size_t i = 0; i < count; ++i) {
    // Preset to -1 so that a score getGender does not fill in shows up as -1 in the log.
    float male = -1.0f;
    float female = -1.0f;
    faces.getGender(i, male, female);
    if (withId) {
      LV_LOGI(LV_TAG_SERVICE,
              "[%s][%d], faceIndex = %d, faceID = %d, maleScore = %f, femaleScore = %f, age = %f",
              function, __LINE__, static_cast<int>(i), faces.getFaceID(i), male, female,
              faces.getAge(i));
    } else {
      LV_LOGI(LV_TAG_SERVICE, "[%s][%d], faceIndex = %d, maleScore = %f, femaleScore = %f ",
              function, __LINE__, static_cast<int>(i), male, female);
    }
  }
}

}  // namespace

// Runs a capture on CPU images. Bad input returns kResultNoInput with no fallback, leaving dst
// untouched, while a failure inside RunImageForm goes through ErrorHandling so that the caller
// still has an output to use. The error code is returned in both cases.
int PrismoraImageImpl::RunCaptureImageAndroid(const Image* src, Image* dst, FaceFeatures* faces,
                                              Image* extra) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  // A worker started ahead of this call ends before it returns, whatever the path.
  ScopeExit join([this] {
    JoinSkinSegWorkers(false);
    m_bSkinSegPreStarted = false;
  });
  if (!m_bIsInit) {
    LV_LOGE(LV_TAG_SERVICE, "[%s][%d], m_bIsInit is false!", "RunCaptureImageAndroid", __LINE__);
    ErrorHandling::Handle(src, dst);
    return kResultNotInit;
  }
  if (src == nullptr || faces == nullptr || dst == nullptr || src->empty() || dst->empty()) {
    LV_LOGE(LV_TAG_SERVICE, "[%s][%d], Input Data Is NULL!", "RunCaptureImageAndroid", __LINE__);
    return kResultNoInput;
  }
  // The read-back would re-create a destination of another size in new memory, so the
  // caller's pixels would never be written.
  if (dst->width != src->width || dst->height != src->height) {
    LV_LOGE(LV_TAG_SERVICE, "[%s][%d], Output Size %d x %d Differs From Input %d x %d!",
            "RunCaptureImageAndroid", __LINE__, dst->width, dst->height, src->width, src->height);
    return kResultNoInput;
  }
  if (!IsExifOrientation(src->orientation)) {
    LogBadOrientation("RunCaptureImageAndroid", __LINE__, src->orientation);
    return kResultNoInput;
  }
  LV_LOGI(LV_TAG_SERVICE,
          "[%s][%d], srcWidth = %d, srcHeight = %d, srcStride = %d, srcFormat = %d, "
          "srcOrientation = %d, dstWidth = %d, dstHeight = %d, dstStride = %d, dstFormat = %d, "
          "dstOrientation = %d",
          "RunCaptureImageAndroid", __LINE__, src->width, src->height, src->stride0,
          static_cast<int>(src->format), src->orientation, dst->width, dst->height, dst->stride0,
          static_cast<int>(dst->format), dst->orientation);
  LogFaces("RunCaptureImageAndroid", *faces, true);
  int result = 0;
  {
    // The inner block ends the scope before the fallback below, which works on the CPU images. The
    // texture overload does the opposite and keeps its scope open, because its fallback is a GL
    // draw.
    PushScope();
    ScopeExit leave([this] { PopScope(); });
    result = RunImageForm(src, dst, faces, extra);
  }
  if (result != 0) {
    ErrorHandling::Handle(src, dst);
    LV_LOGW(LV_TAG_SERVICE, "[%s][%d], LucernovaErrorCode %d!", "RunCaptureImageAndroid", __LINE__,
            result);
  }
  return result;
}

int PrismoraImageImpl::RunImageForm(const Image* src, Image* dst, FaceFeatures* faces,
                                    Image* extra) {
  int type = ImageFormatConvertTextureType(src->format);
  if (type == kTypeRGBA) {
    LV_LOGW(LV_TAG_SERVICE,
            "[%d], ImageFormatConvertTextureType, unsupported format: %d. Convert to nv12 ",
            __LINE__, 0);
    // The body works on YUV, so a source that maps to RGBA is converted to NV12 by the write
    // below. Other formats keep their own type.
    type = kTypeNV12;
  }
  // The buffer stays in the pool for the next capture of this size.
  const CaptureWorkPool::Set* frame = nullptr;
  const int made = m_workPool.AcquireFrame(type, src->width, src->height, frame);
  if (made != 0) return made;
  // A copy of the pool's handles, not a new buffer. Nothing on this path releases it, and
  // releasing it here would break the next capture that acquires the same set.
  GLEGLMem mem = frame->mem;
  EGLImageTexture texture = LentTexture(*frame);
  if (LVCore::writeAHardwareBuffer(*src, mem.buffer, mem.desc, src->orientation, type) != 0) {
    return kResultWrite;
  }
  // The same buffer and type are passed as input and output, so the capture works in place and the
  // read below picks up the result. The write, this call and the read must agree on type and
  // orientation.
  const int result = InternalRunCaptureImage(mem.buffer, mem.desc, type, mem, texture, type,
                                             src->orientation, faces, extra);
  if (result != 0) return result;
  // Only its warning matters: the read converts into dst's own format.
  ImageFormatConvertTextureType(dst->format);
  if (LVCore::readAHardwareBuffer(mem.buffer, mem.desc, src->orientation, type, *dst) != 0) {
    return kResultRead;
  }
  return 0;
}

// Runs a capture between two GL textures of one size. Arguments are checked first, then the
// texture names inside the GL scope, and only then does the work start. Refused input draws
// nothing; a failure of the work itself still fills the output through the fallback draw.
int PrismoraImageImpl::RunCaptureImage(unsigned srcTexture, TextureType srcType,
                                       unsigned dstTexture, TextureType dstType, int width,
                                       int height, int orientation, FaceFeatures* faces,
                                       Image* extra) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  ScopeExit join([this] {
    JoinSkinSegWorkers(false);
    m_bSkinSegPreStarted = false;
  });
  if (!m_bIsInit) {
    LV_LOGE(LV_TAG_SERVICE, "[%s][%d], m_bIsInit is false!", "RunCaptureImage", __LINE__);
    return kResultNotInit;
  }
  // Negative sizes make no buffer either.
  if (srcTexture == 0 || dstTexture == 0 || width <= 0 || height <= 0 || faces == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "[%s][%d], Input Data Is NULL!", "RunCaptureImage", __LINE__);
    return kResultNoInput;
  }
  if (!IsExifOrientation(orientation)) {
    LogBadOrientation("RunCaptureImage", __LINE__, orientation);
    return kResultNoInput;
  }
  PushScope();
  // Scope exits run in reverse order of declaration: the GL scope is popped first, then the
  // workers are joined, and the owner guard goes last.
  ScopeExit leave([this] { PopScope(); });
  // Checked where the textures are used: a name the context does not hold would leave a GL
  // error behind, and the fallback draw would read from it too.
  if (!NamesTexture(srcTexture) || !NamesTexture(dstTexture)) {
    LV_LOGE(LV_TAG_SERVICE, "[%s][%d], Input Texture %u Or Output Texture %u Is Not A Texture!",
            "RunCaptureImage", __LINE__, srcTexture, dstTexture);
    return kResultNoInput;
  }
  const int result = RunTextureForm(srcTexture, srcType, dstTexture, dstType, width, height,
                                    orientation, faces, extra);
  if (result != 0) {
    // The fallback converts the source straight into the output, with no effects, so the caller
    // gets the plain picture together with the error code. It overwrites the whole output,
    // including anything a failed run left there.
    ConvertTextureFormat(m_pGLConvert.get(), srcTexture, srcType, orientation, width, height,
                         dstTexture, dstType, orientation, width, height, true, kFullRect);
  }
  return result;
}

int PrismoraImageImpl::RunTextureForm(unsigned srcTexture, int srcType, unsigned dstTexture,
                                      int dstType, int width, int height, int orientation,
                                      FaceFeatures* faces, Image* extra) {
  // An RGBA source is drawn into an NV12 frame; other types get a frame of their own type, which
  // saves a change of format on the way in.
  const int type = srcType == kTypeRGBA ? kTypeNV12 : srcType;
  const CaptureWorkPool::Set* frame = nullptr;
  const int made = m_workPool.AcquireFrame(type, width, height, frame);
  if (made != 0) return made;
  GLEGLMem mem = frame->mem;
  EGLImageTexture texture = LentTexture(*frame);
  // First of two draws: source into the pool's frame. The capture then changes that frame in
  // place, and the second draw takes it to the output. RGBA to RGBA thus goes RGBA, NV12, RGBA.
  // The caller's source texture is only read.
  ConvertTextureFormat(m_pGLConvert.get(), srcTexture, srcType, orientation, width, height,
                       texture.texture, type, orientation, width, height, true, kFullRect);
  const int result = InternalRunCaptureImage(mem.buffer, mem.desc, type, mem, texture, type,
                                             orientation, faces, extra);
  // Returning before the second draw leaves the output to the fallback in RunCaptureImage.
  if (result != 0) return result;
  ConvertTextureFormat(m_pGLConvert.get(), texture.texture, type, orientation, width, height,
                       dstTexture, dstType, orientation, width, height, true, kFullRect);
  return 0;
}

// Runs a capture between two hardware buffers. The fallback works as in the other forms, with one
// exception for failed copies, and the path between the buffers is chosen in RunBufferForm from
// the pair of types.
int PrismoraImageImpl::RunCaptureImage(AHardwareBuffer* src, AHardwareBuffer_Desc& srcDesc,
                                       TextureType srcType, AHardwareBuffer* dst,
                                       AHardwareBuffer_Desc& dstDesc, TextureType dstType,
                                       int orientation, FaceFeatures* faces, Image* extra) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  ScopeExit join([this] {
    JoinSkinSegWorkers(false);
    m_bSkinSegPreStarted = false;
  });
  if (!m_bIsInit) {
    LV_LOGE(LV_TAG_SERVICE, "[%s][%d], m_bIsInit is false!", "RunCaptureImage", __LINE__);
    ErrorHandling::Handle(src, srcDesc, srcType, dst, dstDesc, dstType, orientation);
    return kResultNotInit;
  }
  // Sizes are unsigned in the descriptor, so a test against zero is enough here, unlike the signed
  // sizes of the texture overload.
  if (src == nullptr || srcDesc.width == 0 || dst == nullptr || srcDesc.height == 0 ||
      dstDesc.width == 0 || faces == nullptr || dstDesc.height == 0) {
    LV_LOGE(LV_TAG_SERVICE, "[%s][%d], Input Data Is NULL!", "RunCaptureImage", __LINE__);
    return kResultNoInput;
  }
  if (!IsExifOrientation(orientation)) {
    LogBadOrientation("RunCaptureImage", __LINE__, orientation);
    return kResultNoInput;
  }
  LV_LOGI(LV_TAG_SERVICE,
          "[%s][%d], srcWidth = %d, srcHeight = %d, srcStride = %d, srcTextureType = %d, "
          "dstWidth = %d, dstHeight = %d, dstStride = %d, dstTextureType = %d orientation = %d",
          "RunCaptureImage", __LINE__, static_cast<int>(srcDesc.width),
          static_cast<int>(srcDesc.height), static_cast<int>(srcDesc.stride),
          static_cast<int>(srcType), static_cast<int>(dstDesc.width),
          static_cast<int>(dstDesc.height), static_cast<int>(dstDesc.stride),
          static_cast<int>(dstType), orientation);
  LogFaces("RunCaptureImage", *faces, false);
  PushScope();
  ScopeExit leave([this] { PopScope(); });
  const int result =
      RunBufferForm(src, srcDesc, srcType, dst, dstDesc, dstType, orientation, faces, extra);
  if (result != 0) {
    // After kResultCopy no fallback is tried: a copy between hardware buffers has just failed. The
    // code is still logged and returned, and the output can't be relied on in that case.
    if (result != kResultCopy) {
      ErrorHandling::Handle(src, srcDesc, srcType, dst, dstDesc, dstType, orientation);
    }
    LV_LOGW(LV_TAG_SERVICE, "[%s][%d], LucernovaErrorCode %d!", "RunCaptureImage", __LINE__,
            result);
  }
  return result;
}

// Picks one of three paths, and the order of the tests matters. YUV to YUV runs from src straight
// into dst. An 8-bit source with any other output goes through a pool frame, for example RGBA to
// RGBA. A source other than NV21 or NV12 with an NV21 or NV12 output, for example RGBA to NV21, is
// copied into dst and processed there.
int PrismoraImageImpl::RunBufferForm(AHardwareBuffer* src, AHardwareBuffer_Desc& srcDesc,
                                     int srcType, AHardwareBuffer* dst,
                                     AHardwareBuffer_Desc& dstDesc, int dstType, int orientation,
                                     FaceFeatures* faces, Image* extra) {
  const bool srcYuv = IsYuvType(srcType);
  const bool dstYuv = IsYuvType(dstType);
  const bool srcEight = srcType == kTypeRGBA || srcType == kTypeNV21 || srcType == kTypeNV12;
  const bool dstEightYuv = dstType == kTypeNV21 || dstType == kTypeNV12;
  // Filled either with a wrapper over the caller's dst, which must be released, or with handles
  // lent by the pool, which must not. That is why each wrapping branch sets up its own release and
  // the pool branch has none.
  GLEGLMem mem;
  EGLImageTexture texture;
  if (srcYuv && dstYuv) {
    const int made = WrapCallerBuffer(dst, dstDesc, mem, texture);
    if (made != 0) return made;
    // Set up only after the wrap succeeded, since WrapCallerBuffer cleans up after its own
    // failures. The false flag keeps the caller's buffer alive while the image and texture go, on
    // success and on error alike.
    ScopeExit release([&mem, &texture] { ReleaseFormObjects(mem, texture, false); });
    // The only path where input and output are different buffers: the body reads src and writes
    // through the texture over dst, so no extra copy is needed.
    return InternalRunCaptureImage(src, srcDesc, srcType, mem, texture, dstType, orientation, faces,
                                   extra);
  }
  if (srcEight && !dstEightYuv) {
    // Only RGBA changes type here; NV21 and NV12 sources keep theirs, so the first copy does not
    // have to convert them.
    const int type = srcType == kTypeRGBA ? kTypeNV12 : srcType;
    const CaptureWorkPool::Set* frame = nullptr;
    const int made = m_workPool.AcquireFrame(type, static_cast<int>(srcDesc.width),
                                             static_cast<int>(srcDesc.height), frame);
    if (made != 0) return made;
    mem = frame->mem;
    texture = LentTexture(*frame);
    // The frame is reused between captures, so this copy must succeed before the body runs;
    // otherwise it would process an older picture.
    if (LVCore::copyHardwareBuffer(src, srcDesc, orientation, srcType, mem.buffer, mem.desc,
                                   orientation, type) != 0) {
      return kResultCopy;
    }
    const int result = InternalRunCaptureImage(mem.buffer, mem.desc, type, mem, texture, type,
                                               orientation, faces, extra);
    if (result != 0) return result;
    // Converts the processed frame into the output's own type, which may be one the body does not
    // work on, such as RGBA.
    if (LVCore::copyHardwareBuffer(mem.buffer, mem.desc, orientation, type, dst, dstDesc,
                                   orientation, dstType) != 0) {
      return kResultCopy;
    }
    return 0;
  }
  if (!(srcType == kTypeNV21 || srcType == kTypeNV12) && dstEightYuv) {
    const int made = WrapCallerBuffer(dst, dstDesc, mem, texture);
    if (made != 0) return made;
    ScopeExit release([&mem, &texture] { ReleaseFormObjects(mem, texture, false); });
    // Here dst doubles as the work buffer, so no pool frame is needed. The copy converts the
    // source into it, and the capture then runs on dst in place. If the capture fails after this,
    // dst may be half processed, and the caller's fallback runs over it.
    if (LVCore::copyHardwareBuffer(src, srcDesc, orientation, srcType, dst, dstDesc, orientation,
                                   dstType) != 0) {
      return kResultCopy;
    }
    return InternalRunCaptureImage(dst, dstDesc, dstType, mem, texture, dstType, orientation, faces,
                                   extra);
  }
  LV_LOGE(LV_TAG_SERVICE, "RunCaptureImage srcTextureType=%d dstTextureType= %d error !!!!",
          srcType, dstType);
  // No path takes this pair of types. Nothing has been written yet, and since the code is not
  // kResultCopy, the caller still runs the fallback.
  return kResultTypePair;
}

}  // namespace Lucernova
