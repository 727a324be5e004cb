// The preview renderer's frame road: the entry forms (textures, CPU images, hardware buffers
// with the standalone render thread), the body that hands the frame to the service and effect
// engines between its input and output conversions, and the per-frame state behind it
// (statistics, environment light, dehaze curve, per-face parameters, frame information).

// The image and GL entry points are called by name, as on Android.
#define EGL_EGLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>
// The extension header needs the core one first.
#include <GLES2/gl2ext.h>
#include <sched.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Lucernova/EGLEnv.h"
#include "Lucernova/GLUtils.h"
#include "Lucernova/ImageUtils.h"
#include "Lucernova/TimeUtils.h"
#include "config/DebugConfig.h"
#include "config/FaceDrawGL.h"
#include "config/FaceDrawer.h"
#include "config/OverlayText.h"
#include "config/StateLog.h"
#include "config/log/Log.h"
#include "core/HardwareBufferUtils.h"
#include "effect/engine/EngineInterface.h"
#include "effect/params/EffectModeChoice.h"
#include "effect/params/EngineFaceList.h"
#include "effect/params/ErrorHandling.h"
#include "effect/params/LumaHistogram.h"
#include "render/common/FrameTimeProfile.h"
#include "render/common/RendererDumps.h"
#include "render/gl/FormatConverter.h"
#include "render/preview/PrismoraPreviewImpl.h"
#include "service/core/ServiceEngineInterface.h"
#include "service/image/Image.h"

namespace Lucernova {

namespace {

// Every entry form returns 0 on success and one of these negative codes on failure.
// DrawHardwareBuffer tests for kResultNoEglImage by value, and both the image and the
// hardware-buffer forms run ErrorHandling::Handle on a non-zero result, so a new failure path has
// to return a non-zero code to get that fallback.
constexpr int kResultNotInitialized = -2000;
constexpr int kResultNoDisplay = -2001;
constexpr int kResultTypePair = -3001;
constexpr int kResultNoInput = -3003;
constexpr int kResultNoEglImage = -3005;
constexpr int kResultNoTexture = -3006;
constexpr int kResultReadBack = -3008;
constexpr int kResultException = -1001;

// DrawTextureImpl looks this flag up in the recorded parameters after the frame is drawn. A
// recorded value of exactly 1.0 makes it compute a proposed effect mode; a missing flag counts as
// 0.
constexpr int kFlagEffectModeProposal = 10103;
constexpr int kFlagGenderMakeupDegree = 10301;
constexpr int kFlagMakeupFilterAlpha = 301;

// DrawTextureThreadBlock handles this buffer format just like the platform's own P010 constant:
// either one forces both texture types to P010, whatever the caller passed.
constexpr uint32_t kBufferFormatVendorP010 = 0x7fa30c0a;
constexpr uint64_t kStagingUsage =
    AHARDWAREBUFFER_USAGE_GPU_SAMPLED_IMAGE | AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN;  // 0x103

// Passed wherever the whole source is to be sampled. The crop in DrawTextureImpl starts from the
// same default and narrows just x1 and y1, so the crop stays anchored at the origin.
constexpr TexCoordRect kFullRect{};

// The frame times of the image and hardware-buffer forms, summed over the whole process.
FrameTimeProfile& ImageFormProfile() {
  // A function-local static is built on first use and then shared by all renderer instances in the
  // process, so its sums mix the frames of several renderers when more than one is running.
  static FrameTimeProfile profile;
  return profile;
}

FrameTimeProfile& BufferFormProfile() {
  static FrameTimeProfile profile;
  return profile;
}

// EXIF orientations 5 to 8 include a quarter turn, so the upright frame swaps its sides: 1920 x
// 1080 with orientation 6 becomes 1080 x 1920, while orientation 3 keeps 1920 x 1080. The caller
// must have checked the range first, since a value such as 9 would count as swapped too.
bool IsUprightSwapped(int orientation) { return orientation > 4; }

bool IsExifOrientation(int orientation) { return orientation >= 1 && orientation <= 8; }

// glIsTexture holds only for a name of the current context that has been bound once.
bool NamesTexture(int name) {
  // The sign is tested before the cast, because a negative int would turn into a large unsigned
  // name. The answer depends on the context that is current, so the image form asks about the
  // caller's texture before it binds the inner context.
  return name > 0 && glIsTexture(static_cast<GLuint>(name)) == GL_TRUE;
}

// A texture made with the unsized GL_RGBA format may be reported under either name, so both are
// accepted as 8-bit RGBA.
bool IsRgba8(GLint internalFormat) {
  return internalFormat == GL_RGBA8 || internalFormat == GL_RGBA;
}

// The level-0 size, internal format and sampling state of a 2D texture.
struct TextureState {
  GLint width = 0;
  GLint height = 0;
  GLint format = 0;
  GLint minFilter = 0;
  GLint magFilter = 0;
  GLint wrapS = 0;
  GLint wrapT = 0;
};

// False when `texture` cannot be bound as a 2D texture; the 2D binding is kept either way.
bool ReadTextureState(GLuint texture, TextureState& state) {
  // Errors left over from earlier calls are drained first, so that the check after the bind below
  // reports on that bind alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, texture);
  // A bind that fails, for instance because the name was first bound to another target such as the
  // external one, leaves the old 2D binding in place. There is nothing to restore on this early
  // return, and the state keeps its zeros.
  if (glGetError() != GL_NO_ERROR) return false;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &state.width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &state.height);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &state.format);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &state.minFilter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &state.magFilter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &state.wrapS);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &state.wrapT);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  return true;
}

bool SamplesLinearClamped(const TextureState& state) {
  // Both filters and both wrap modes have to match. GL's default minification filter uses mipmaps,
  // so a texture whose parameters were left alone fails here, and ReadOnlyInput then changes it
  // for the frame.
  return state.minFilter == GL_LINEAR && state.magFilter == GL_LINEAR &&
         state.wrapS == GL_CLAMP_TO_EDGE && state.wrapT == GL_CLAMP_TO_EDGE;
}

// A texture the cells can take in place of working texture A: 8-bit RGBA of width x height,
// sampled as A is (linear, clamped to the edge).
bool SamplesLikeWorkTexture(GLuint texture, int width, int height) {
  TextureState state;
  // The order of the terms matters: the state is meaningful only once ReadTextureState has
  // succeeded. A texture that differs in size, format or sampling just gives false, and
  // DrawTextureImpl then keeps the output on the back side.
  return ReadTextureState(texture, state) && state.width == width && state.height == height &&
         IsRgba8(state.format) && SamplesLinearClamped(state);
}

// The caller's upright RGBA input as the cells' first frame. The cells sample it as they
// sample working texture A, so for the frame it is filtered linearly and clamped to the edge;
// its own sampling state comes back when this goes.
class ReadOnlyInput {
 public:
  // Copying is ruled out because two objects holding the same texture would both write the saved
  // sampling state back, the second one possibly over a change made in between.
  ReadOnlyInput() = default;
  ReadOnlyInput(const ReadOnlyInput&) = delete;
  ReadOnlyInput& operator=(const ReadOnlyInput&) = delete;
  ~ReadOnlyInput() {
    // A zero name means Begin did not accept a texture, so there is nothing to put back. The
    // object has to go while the context that Begin ran in is still current.
    if (m_texture != 0) Apply(m_saved);
  }

  // False, changing nothing, unless `texture` is an 8-bit RGBA 2D texture of width x height.
  bool Begin(GLuint texture, int width, int height) {
    TextureState state;
    if (!ReadTextureState(texture, state) || state.width != width || state.height != height ||
        !IsRgba8(state.format)) {
      return false;
    }
    m_texture = texture;
    // The state is saved before the overrides are applied, and the destructor writes it back in
    // full. That makes the restore correct whether or not Begin had to change anything.
    m_saved = state;
    // A texture that already samples linearly and clamped is left alone, which saves the parameter
    // writes at the start of the frame.
    if (!SamplesLinearClamped(state)) {
      TextureState work = state;
      work.minFilter = work.magFilter = GL_LINEAR;
      work.wrapS = work.wrapT = GL_CLAMP_TO_EDGE;
      Apply(work);
    }
    return true;
  }

 private:
  // Runs in the middle of other GL work, at the start and the end of the effect run, so it
  // restores the 2D binding it found on the active texture unit.
  void Apply(const TextureState& state) const {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, state.minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, state.magFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, state.wrapS);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, state.wrapT);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  }

  GLuint m_texture = 0;
  TextureState m_saved;
};

// Waits until the GL commands issued so far have run, before the CPU reads what they drew.
void WaitForDrawing() {
  // A fence lets the CPU wait for exactly the commands issued before it. Where none can be
  // created, glFinish gives the same guarantee.
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (fence == nullptr) {
    glFinish();
    return;
  }
  constexpr GLuint64 kSecond = 1000000000;
  // The first wait carries the flush bit so that the fence itself reaches the GPU; without it the
  // wait could go on for a fence that was never submitted. Later rounds need no second flush. Each
  // round lasts at most one second and a timeout starts another, so a slow frame is waited out and
  // not cut short.
  GLenum status = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, kSecond);
  while (status == GL_TIMEOUT_EXPIRED) status = glClientWaitSync(fence, 0, kSecond);
  glDeleteSync(fence);
  // A failed wait says nothing about whether the drawing has run, so the full glFinish is used
  // before the CPU reads the pixels.
  if (status == GL_WAIT_FAILED) glFinish();
}

// Draws the faces' landmarks, turned upright, into the RGBA texture of width x height.
void DrawUprightLandmarks(GLuint& texture, int width, int height, FaceFeatures& faces) {
  // The landmarks are rotated into a copy, so the caller's faces keep their own orientation for
  // the steps that follow. When the rotation reports a failure the frame goes on without
  // landmarks.
  FaceFeatures upright;
  if (FaceFeatures::rotate(faces, upright, 1) != 0) return;
  GLint previousFbo = 0;
  GLint viewport[4] = {};
  // The framebuffer binding and the viewport are the state this helper replaces, and both are put
  // back at the end, since the effect run that follows uses the same context.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
  glGetIntegerv(GL_VIEWPORT, viewport);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glViewport(0, 0, width, height);
  LVCore::DrawLandmarksOnTexture(texture, width, height, upright);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFbo));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glDeleteFramebuffers(1, &fbo);
}

// Keeps `texture` over a caller's buffer while its size and target stay; binds `image`.
void BindBufferTexture(uint32_t& texture, int32_t& width, int32_t& height, uint32_t& target,
                       const AHardwareBuffer_Desc& desc, uint32_t wantedTarget, EGLImageKHR image) {
  // The texture name outlives the frame while the EGL image is made anew each time. A change of
  // width, height or target deletes the name and makes another; a change of target needs it
  // because GL ties a name to the target it was first bound to.
  if (texture == 0 || width != static_cast<int32_t>(desc.width) ||
      height != static_cast<int32_t>(desc.height) || target != wantedTarget) {
    if (texture != 0) {
      const GLuint name = texture;
      glDeleteTextures(1, &name);
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    texture = name;
    target = wantedTarget;
    glBindTexture(target, name);
    // Nearest filtering and edge clamping are set once, when the name is made, and stay with it
    // over the following frames.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    width = static_cast<int32_t>(desc.width);
    height = static_cast<int32_t>(desc.height);
  }
  glBindTexture(target, texture);
  // Points the texture at this frame's buffer. It runs on every call, also when the name is
  // reused, because the caller may hand over a different buffer of the same size.
  glEGLImageTargetTexture2DOES(target, static_cast<GLeglImageOES>(image));
  glBindTexture(target, 0);
}

// Rows of an RGBA image into an RGBA 8888 buffer, whatever the two strides.
bool WriteRgbaRows(const Image& image, const GLEGLMem& mem) {
  void* address = nullptr;
  // The lock result and the address are both checked before any copying. On this failure path
  // there is no unlock, as nothing was locked for use.
  if (AHardwareBuffer_lock(mem.buffer, AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN, -1, nullptr,
                           &address) != 0 ||
      address == nullptr) {
    return false;
  }
  // The copy takes the visible pixels of a row and steps by each side's own stride. With a width
  // of 100 and a buffer stride of 128 pixels it copies 400 bytes a row and moves 512 bytes on in
  // the buffer. A source stride of 0 means packed rows, here 400 bytes.
  const size_t rowBytes = static_cast<size_t>(image.width) * 4;
  const int64_t dstStride = static_cast<int64_t>(mem.desc.stride) * 4;
  const int64_t srcStride = image.stride0 > 0 ? image.stride0 : static_cast<int64_t>(rowBytes);
  for (int row = 0; row < image.height; ++row) {
    std::memcpy(static_cast<uint8_t*>(address) + row * dstStride, image.plane0 + row * srcStride,
                rowBytes);
  }
  AHardwareBuffer_unlock(mem.buffer, nullptr);
  return true;
}

// The two layouts differ just in the order of their chroma bytes. They share one buffer format and
// the same read and write helpers here, and the choice of the SwapUV conversions tells them apart.
bool IsYuvImage(Image::ImageFormat format) {
  return format == Image::kImageFormat_NV12 || format == Image::kImageFormat_NV21;
}

// A caller's 2D texture seen from the current context of the same display: an EGL image over
// its level 0, made on the caller's context, and a texture of the current context over that
// image. What is drawn into the view has finished when the view goes with its two objects.
class CallerTextureView {
 public:
  // The object owns an EGL image and a texture name, so it cannot be copied; a copy would delete
  // both a second time.
  CallerTextureView() = default;
  CallerTextureView(const CallerTextureView&) = delete;
  CallerTextureView& operator=(const CallerTextureView&) = delete;
  ~CallerTextureView() {
    // The texture goes before the image it was made from. Its name is valid in the context that
    // was current in Open, so this has to run while that context is still current.
    if (m_texture != 0) {
      glFinish();
      glDeleteTextures(1, &m_texture);
    }
    if (m_image != EGL_NO_IMAGE_KHR) eglDestroyImageKHR(m_display, m_image);
  }

  bool Open(EGLDisplay display, EGLContext context, GLuint texture) {
    // An EGL image belongs to one display, so the caller's texture can be reached only when the
    // renderer's context lives on the same display. Without a caller display there is nothing to
    // share.
    if (display == EGL_NO_DISPLAY || display != eglGetCurrentDisplay()) return false;
    // The preserved attribute keeps the texture's present contents when the image is made over it;
    // without it they could become undefined.
    const EGLint attribs[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_IMAGE_PRESERVED_KHR, EGL_TRUE,
                              EGL_NONE};
    m_display = display;
    m_image = eglCreateImageKHR(display, context, EGL_GL_TEXTURE_2D_KHR,
                                reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(texture)),
                                attribs);
    // Reading the EGL error clears it, so that a later check does not pick up this failure. The
    // destructor copes with a half-opened view, as the texture name is still 0 here.
    if (m_image == EGL_NO_IMAGE_KHR) {
      eglGetError();
      return false;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, static_cast<GLeglImageOES>(m_image));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    // The errors were drained before the texture was made, so one found here comes from these
    // calls, such as an image the driver will not take as a 2D texture. The destructor still frees
    // both objects after a false result.
    return glGetError() == GL_NO_ERROR;
  }

  int Texture() const { return static_cast<int>(m_texture); }

 private:
  EGLDisplay m_display = EGL_NO_DISPLAY;
  EGLImageKHR m_image = EGL_NO_IMAGE_KHR;
  GLuint m_texture = 0;
};

}  // namespace

// The profiles belong to the process and not to this renderer, so resetting them also clears what
// other instances have added.
void PrismoraPreviewImpl::ResetFrameTimeProfilesForTesting() {
  ImageFormProfile().Reset();
  BufferFormProfile().Reset();
}

// Checks the arguments, updates the per-frame state, then draws: input to an upright work texture,
// effects between the two work textures, result to the output turned back to the input's
// orientation. The output and input types pick the conversions. The effect mode proposal comes
// last and shows up in GetAIEffectPacket, not in this frame.
int PrismoraPreviewImpl::DrawTextureImpl(int inTexture, TextureType inType, int inFbo,
                                         int outTexture, TextureType outType, int outFbo,
                                         int refWidth, int refHeight, int width, int height,
                                         int orientation, FaceFeatures* faces, Image* cpuFrame) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  // The body is a lambda so that each early return still passes through LogSettings below before
  // the code goes back to the caller.
  const int result = [&]() -> int {
    if (!m_bIsInit) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d], Initialize PrismoraPreview First!", "DrawTextureImpl",
              __LINE__);
      return kResultNotInitialized;
    }
    if (faces == nullptr) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d], Input Face Feature Data Is NULL!", "DrawTextureImpl",
              __LINE__);
      return kResultNoInput;
    }
    // Sizes that make no texture (and a reference size the crop would divide by).
    if (width < 1 || height < 1 || refWidth < 1 || refHeight < 1) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d], Input Size Is Invalid! %d x %d of %d x %d", "DrawTextureImpl",
              __LINE__, width, height, refWidth, refHeight);
      return kResultNoInput;
    }
    // A name the current context does not hold would leave a GL error behind at its first bind.
    if (!NamesTexture(inTexture) || !NamesTexture(outTexture)) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d], Input Texture %d Or Output Texture %d Is Not A Texture!",
              "DrawTextureImpl", __LINE__, inTexture, outTexture);
      return kResultNoInput;
    }
    if (!IsExifOrientation(orientation)) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d], Orientation %d Is Not An EXIF Orientation 1..8!",
              "DrawTextureImpl", __LINE__, orientation);
      return kResultNoInput;
    }
    // This has to come before the faces are used below: the detection shape gives the size and
    // orientation of the frame the landmarks were found in, and the rotation and the engine's face
    // list both work from the same object.
    faces->setDetectionShape(width, height, orientation);
    const int w = IsUprightSwapped(orientation) ? height : width;
    const int h = IsUprightSwapped(orientation) ? width : height;
    const bool tenBit = inType == kTextureType_P010 || inType == kTextureType_RGB10A2;
    // Work textures have the upright size, and ten bits a channel for P010 and RGB10A2 input so
    // that the extra precision survives the effect passes. For a 1920 x 1080 frame with
    // orientation 6 they are 1080 x 1920.
    GenOrientationBuffer(w, h, tenBit ? GL_RGB10_A2 : GL_RGBA);
    if (!m_pWorkTextureA || !m_pWorkTextureB) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d], Create Work Texture Failed!", "DrawTextureImpl", __LINE__);
      return kResultNoTexture;
    }

    // The pixel read-back costs a draw and a wait for the GPU, so it happens only when the source
    // image is needed and the caller brought no CPU frame along.
    if (m_bNeedSourceImage) {
      if (cpuFrame == nullptr || cpuFrame->empty()) {
        ReadBackInputTexture(inTexture, width, height, orientation, inType);
        UpdateFrameInfo(faces, m_pReadBackImage.get());
      } else {
        UpdateFrameInfo(faces, cpuFrame);
      }
    } else {
      UpdateFrameInfo(faces, nullptr);
    }
    // These steps depend on their order. The service engine has its faces and source image from
    // UpdateFrameInfo before it updates; the statistics fill the histograms that the environment
    // light and the dehaze curve read; the refined parameters must be set before the effects
    // render.
    if (m_pServiceEngine) m_pServiceEngine->UpdateService(w, h);
    CollectFrameStatistics(cpuFrame, faces);
    UpdateEnvLightFactor();
    UpdateDehazeLut();
    RefinePreviewParams(faces);

    TexCoordRect crop;
    // The reference size is that of the whole texture, and width and height are the part that
    // holds the picture. A picture 1440 wide in a texture 1920 wide gives x1 = 0.75, so the
    // padding on the right is not sampled. Equal sizes keep the full rectangle.
    if (refWidth != width || refHeight != height) {
      crop.x1 = static_cast<float>(width) / static_cast<float>(refWidth);
      crop.y1 = static_cast<float>(height) / static_cast<float>(refHeight);
    }

    FormatConverter& convert = *m_pGLConvert;
    const GLuint input = static_cast<GLuint>(inTexture);
    const GLuint output = static_cast<GLuint>(outTexture);
    GLuint textureA = m_pWorkTextureA->texture;
    const GLuint textureB = m_pWorkTextureB->texture;
    const bool outTypeKnown = outType >= kTextureType_RGBA && outType <= kTextureType_RGB10A2;
    // RGB10A2 input is accepted only together with RGB10A2 output. That pair is copied straight
    // across, without the work textures or the effect run.
    const bool passThrough = inType == kTextureType_RGB10A2 && outType == kTextureType_RGB10A2;
    if (!outTypeKnown || (inType == kTextureType_RGB10A2 && !passThrough) ||
        inType < kTextureType_RGBA || inType > kTextureType_RGB10A2) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d], Only Supported NV21 / NV12 / RGBA Format!", "DrawTextureImpl",
              __LINE__);
      return kResultTypePair;
    }
    if (passThrough) {
      convert.ConvertRGB10A2ToRGB10A2(input, width, height, output, width, height, orientation,
                                      orientation, kFullRect);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
    } else {
      const bool drawLandmarks = LVCore::DebugConfig::GetInstance().EnablePrismoraDrawLmk;
      // RGBA output of an upright frame has the layout of the work textures, so the output can
      // itself serve as one side of the pair and the closing copy may fall away.
      const bool rgbaOut = outType == kTextureType_RGBA && orientation == 1;
      // Frame buffers of the caller's bind the pair's sides to the textures they come with, and
      // a frame drawn in place reads what it writes: both keep the plain road.
      const bool ownPair = inFbo == 0 && outFbo == 0 && input != output && !m_bFrameInPlace;
      // The output may take the front side, so that an even number of passes ends in it, when
      // the cells sample it as they sample texture A.
      const bool outputMayLead = rgbaOut && ownPair && !tenBit && !drawLandmarks &&
                                 SamplesLikeWorkTexture(output, width, height);
      const bool outputLeads = outputMayLead && m_bOutputTakesFront;
      // The two sides of the pair must be different textures, since a pass reads one and writes
      // the other. When the output leads, texture A takes the back; otherwise A leads, and the
      // back is the output for upright RGBA or texture B for the rest.
      const GLuint front = outputLeads ? output : textureA;
      const GLuint back = rgbaOut ? (outputLeads ? textureA : output) : textureB;
      const bool uncropped = refWidth == width && refHeight == height;
      // An upright RGBA input is read by the cells as it is, never drawn into.
      ReadOnlyInput readOnly;
      // The terms are evaluated from left to right and Begin comes last, so the input's sampling
      // state is touched only when every other condition holds. Landmark drawing rules this out
      // because it would have to draw into the caller's input.
      const bool readInput = ownPair && inType == kTextureType_RGBA && orientation == 1 &&
                             uncropped && !drawLandmarks && readOnly.Begin(input, width, height);
      int r = -1;
      // The input is passed as a separate read-only texture and no conversion has run yet, so the
      // front texture does not hold this frame at this point.
      if (readInput) {
        r = RenderEffects(static_cast<int>(front), 0, static_cast<int>(back), 0, w, h,
                          static_cast<int>(input));
      }
      // Reached when the direct reading was not possible or when it rendered nothing. In both
      // cases the frame is first converted into the front texture, so there is a picture to hand
      // on even if the second effect run gives nothing either.
      if (r <= 0) {
        // The dehaze curve is applied while YUV turns into RGBA, so RGBA and P010 input pass
        // without it. The valid flag is tested as well as the texture, because the texture may
        // still hold an older curve.
        const bool dehaze = m_bDehazeLutValid && m_pDehazeLut;
        switch (inType) {
          case kTextureType_RGBA:
            convert.ConvertRGBAToRGBA(input, width, height, front, w, h, orientation, 1, crop);
            break;
          case kTextureType_NV21:
            if (dehaze) {
              convert.ConvertYUVToRGBADehaze(input, width, height, front, w, h, orientation, 1,
                                             m_pDehazeLut, crop);
            } else {
              convert.ConvertYUVToRGBA(input, width, height, front, w, h, orientation, 1, crop);
            }
            break;
          case kTextureType_NV12:
            if (dehaze) {
              convert.ConvertYUVToRGBASwapUVDehaze(input, width, height, front, w, h, orientation,
                                                   1, m_pDehazeLut, crop);
            } else {
              convert.ConvertYUVToRGBASwapUV(input, width, height, front, w, h, orientation, 1,
                                             crop);
            }
            break;
          default:  // P010
            convert.ConvertP010ToRGB10A2(input, width, height, front, w, h, orientation, 1, crop);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            break;
        }
        GLuint converted = front;
        if (drawLandmarks) {
          // With landmark drawing on, the output cannot take the front, so the front is texture A
          // and the landmarks land on the frame just converted. They are drawn before the effects
          // and go through them.
          DrawUprightLandmarks(textureA, w, h, *faces);
          converted = textureA;
        }
        r = RenderEffects(static_cast<int>(converted), inFbo, static_cast<int>(back), outFbo, w, h);
        if (r <= 0) r = static_cast<int>(converted);  // nothing rendered: the converted input
      }
      const GLuint rendered = static_cast<GLuint>(r);
      if (rgbaOut) {
        // When the last pass ended in the output itself the copy is skipped. Both sizes are given
        // as width x height because this branch needs orientation 1, where the upright size is the
        // same.
        if (rendered != output) {
          convert.ConvertRGBAToRGBA(rendered, width, height, output, width, height, 1, 1,
                                    kFullRect);
        }
        // The next frame puts the output where this one's result ended.
        if (!outputMayLead) {
          m_bOutputTakesFront = false;
        } else if (rendered == front || rendered == back) {
          // The side to use is learned from the last frame. If A led and the result ended in A,
          // the frame needed a copy, and the next one puts the output in front, where the same run
          // of passes ends in it. If it ends in the back instead, the flag clears again. A result
          // in some other texture leaves the choice as it was.
          m_bOutputTakesFront = rendered == front;
        }
      } else {
        switch (outType) {
          case kTextureType_NV21:
            convert.ConvertRGBAToYUV(rendered, w, h, output, width, height, 1, orientation,
                                     kFullRect);
            break;
          case kTextureType_NV12:
            convert.ConvertRGBAToYUVSwapUV(rendered, w, h, output, width, height, 1, orientation,
                                           kFullRect);
            break;
          case kTextureType_P010:
            convert.ConvertRGB10A2ToP010(rendered, w, h, output, width, height, 1, orientation,
                                         kFullRect);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            break;
          case kTextureType_RGBA:
            convert.ConvertRGBAToRGBA(rendered, w, h, output, width, height, 1, orientation,
                                      kFullRect);
            break;
          default:  // RGB10A2 out is left as the effect run leaves it
            break;
        }
      }
    }

    float proposal = 0.0f;
    if (ReadRecordedParameter(kFlagEffectModeProposal, proposal) && proposal == 1.0f) {
      // The proposal is worked out from this frame's faces and kept in members. The effect packets
      // themselves are not switched here: GetAIEffectPacket compares the proposed mode with the
      // current one and loads the difference.
      SelectEffectMode(faces, m_nModeFaceId, m_strProposedMode, m_bModeMale, m_fModeMaleScore);
      if (std::strcmp(m_strProposedMode.c_str(), m_strEffectMode.c_str()) != 0) {
        const size_t count = faces->getFaceCount();
        LV_LOGI(LV_TAG_SDK, "[%s][%d], faceCount = %zu", "DrawTextureImpl", __LINE__, count);
        for (size_t i = 0; i < count; ++i) {
          // Both scores start at -1, so a face without a gender result shows up as -1 in the log
          // and not as a score of 0, provided getGender leaves them alone.
          float male = -1.0f;
          float female = -1.0f;
          faces->getGender(i, male, female);
          LV_LOGI(LV_TAG_SDK,
                  "[%s][%d], faceIndex = %d, maleScore = %f, femaleScore = %f, age = %f",
                  "DrawTextureImpl", __LINE__, static_cast<int>(i), male, female, faces->getAge(i));
        }
      }
    }
    return 0;
  }();
  // Stands outside the lambda so that refused frames are logged as well as drawn ones. The result
  // is taken first and is not changed by the logging.
  LogSettings(LVCore::kStateLogParameters);
  return result;
}

// Keeps the pair of work textures while the size and format stay the same, so a steady preview
// allocates nothing here. It reports no result, so callers check both textures for null
// afterwards.
void PrismoraPreviewImpl::GenOrientationBuffer(int width, int height, int internalFormat) {
  // A 10-bit frame after an 8-bit one of the same size needs 10-bit textures too.
  const bool sameFormat =
      m_pWorkTextureA && m_pWorkTextureA->internalFormat == static_cast<uint32_t>(internalFormat);
  if (width == m_nBufferWidth && height == m_nBufferHeight && (sameFormat || !m_pWorkTextureA)) {
    return;
  }
  m_nBufferWidth = width;
  m_nBufferHeight = height;
  if (!m_pPreviewObj) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], m_pPreviewObj Is NULL!", "GenOrientationBuffer", __LINE__);
    return;
  }
  // Both old textures are released before the new ones are made, so that the two pairs do not take
  // up memory at the same time, which counts at preview sizes.
  m_pWorkTextureA.reset();
  m_pWorkTextureB.reset();
  // The learned side belongs to the old pair, so the first frame with new textures starts with
  // texture A in front again.
  m_bOutputTakesFront = false;
  const uint32_t format = static_cast<uint32_t>(internalFormat);
  m_pWorkTextureA = LookupTexture::Create(format, width, height, nullptr);
  m_pWorkTextureB = LookupTexture::Create(format, width, height, nullptr);
}

void PrismoraPreviewImpl::UpdateFrameInfo(FaceFeatures* faces, Image* cpuFrame) {
  if (faces != nullptr) {
    faces->setPreviewMark(true);
    FillEngineFaceList(*faces, m_faceList, true);
    // The service engine is given the address of the member list, which is refilled in place for
    // each frame. The list therefore has to live as long as the engine may look at it.
    if (m_pServiceEngine) m_pServiceEngine->SetFaceDataObj(&m_faceList);
  }
  if (cpuFrame != nullptr && m_bNeedSourceImage) {
    m_pImageData.reset();
    // The converted image is owned here and the service engine gets a plain pointer to it. It
    // stays alive until the next frame brings another, so the engine can read it during the whole
    // frame.
    m_pImageData.reset(cpuFrame->toServiceImage());
    if (m_pServiceEngine) m_pServiceEngine->SetSourceImageData(m_pImageData.get());
  }
}

void PrismoraPreviewImpl::ReadBackInputTexture(int inTexture, int width, int height,
                                               int orientation, int inType) {
  if (!m_pGLConvert || !m_bNeedSourceImage) return;
  // The read-back is upright, so its buffer and image use the swapped size for orientations 5 to
  // 8, and the conversion below turns the input from its own orientation to 1.
  const int w = IsUprightSwapped(orientation) ? height : width;
  const int h = IsUprightSwapped(orientation) ? width : height;
  const Image::ImageFormat format =
      inType == kTextureType_NV12 ? Image::kImageFormat_NV12 : Image::kImageFormat_NV21;
  // A new format at the same size needs a new image as much as a new size does.
  if (!m_pReadBackImage || m_pReadBackImage->width != w || m_pReadBackImage->height != h ||
      m_pReadBackImage->format != format) {
    m_pReadBackImage = std::make_unique<Image>(w, h, format, orientation);
  }
  if (m_eglReadBack.buffer == nullptr || static_cast<int>(m_eglReadBack.desc.width) != w ||
      static_cast<int>(m_eglReadBack.desc.height) != h) {
    // The old buffer is released before the fields are overwritten, as they hold the only handles
    // to it. A failed allocation clears the struct again, so the next frame finds a null buffer
    // and tries once more.
    release_egl_image(m_eglReadBack, true);
    m_eglReadBack = GLEGLMem{};
    m_eglReadBack.desc.width = static_cast<uint32_t>(w);
    m_eglReadBack.desc.height = static_cast<uint32_t>(h);
    m_eglReadBack.desc.format = AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420;
    m_eglReadBack.desc.usage = kStagingUsage;
    if (!alloc_egl_image(m_eglReadBack)) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d], GLEGLMem Create EGLImage Failed!", "ReadBackInputTexture",
              __LINE__);
      m_eglReadBack = GLEGLMem{};
      return;
    }
  }
  EGLImageTexture texture;
  if (!create_gl_texture_from_egl_image(m_eglReadBack, texture, GL_LINEAR)) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], GLEGLMem Create GL Texture Failed!", "ReadBackInputTexture",
            __LINE__);
    return;
  }
  const GLuint input = static_cast<GLuint>(inTexture);
  // RGBA-like inputs are 2D textures; the YUV ones are external.
  if (inType == kTextureType_RGBA || inType == kTextureType_RGB10A2) {
    m_pGLConvert->ConvertRGBAToYUV(input, width, height, texture.texture, w, h, orientation, 1,
                                   kFullRect);
  } else {
    m_pGLConvert->ConvertYUVToYUV(input, width, height, texture.texture, w, h, orientation, 1,
                                  kFullRect);
  }
  // The CPU reads the staging buffer directly through its lock below, which does not wait for
  // drawing that is still queued, so the GPU has to be done first.
  WaitForDrawing();
  Image& image = *m_pReadBackImage;
  read_egl_image_nv21(m_eglReadBack, image.plane0, image.plane1, image.stride0, image.stride1);
  delete_egl_texture(texture);
}

void PrismoraPreviewImpl::CollectFrameStatistics(Image* cpuFrame, FaceFeatures* faces) {
  // The histograms are wanted by two users: the environment light, which needs both its inner and
  // its outer switch, and the dehaze curve. With neither active the frame costs nothing here.
  if (!((m_bInnerEnvEnable && m_bOuterEnvEnable) || m_bEnableDehaze)) return;
  if (cpuFrame == nullptr || cpuFrame->empty()) {
    LV_LOGW(LV_TAG_SDK, "pInputMiniImage empty");
    return;
  }
  // Statistics are taken on one frame in three, when the counter is 0; frames without a CPU image
  // return above and do not move it. The results stay in members, so the frames in between go on
  // using the last ones.
  if (m_nStatsCounter == 0) {
    Image gray;
    const Image* luma = cpuFrame;
    // Gray and YUV images already carry luma in their first plane and are read in place. Other
    // formats are converted into a local gray image, which lives to the end of this block, as long
    // as the pointer to it is used.
    if (cpuFrame->format != Image::kImageFormat_GRAY && !IsYuvImage(cpuFrame->format)) {
      ImageUtils::convertToGray(*cpuFrame, gray);
      luma = &gray;
    }
    m_nLumaPixelCount = 0;
    if (!luma->empty()) {
      if (m_bEnableDehaze) {
        LumaHistogram(luma->plane0, luma->width, luma->height, luma->stride0, 1, m_lumaHistogram);
        m_nLumaPixelCount = luma->width * luma->height;
      }
      // The face results are cleared before the new count, so a frame without faces leaves -1 and
      // 0 behind and not the numbers of an earlier face.
      m_nFaceHistCount = -1;
      m_fFaceHistMean = 0.0f;
      if (faces != nullptr) {
        FaceLumaHistogram(*faces, luma->plane0, luma->width, luma->height, luma->stride0,
                          m_faceHistogram, m_nFaceHistCount, m_fFaceHistMean);
      }
    }
  }
  m_nStatsCounter = (m_nStatsCounter + 1) % 3;
}

void PrismoraPreviewImpl::UpdateEnvLightFactor() {
  if (!(m_bInnerEnvEnable && m_bOuterEnvEnable)) return;
  float factor = m_fEnvLightFactor;
  if (m_nEnvCounter == 0) {
    static const EnvLightTables kNoTables;
    const EnvLightTables& tables = m_pParamConfig ? m_pParamConfig->m_mapEnvLight : kNoTables;
    m_envLightState.UpdateEnvLight(m_packetOption.EnvLightType, m_frameInfo.getLuxIndex(), tables);
    const bool computed =
        m_envLightState.ComputeFaceShadowFactor(m_faceHistogram, m_nFaceHistCount, m_fFaceHistMean);
    // The new factor is averaged with the last one so that the light does not jump. From 1.0, a
    // computed 0.6 gives 0.8, then 0.7 at the next update. When nothing can be computed the
    // present factor stands in, and the value settles where it is.
    factor = ((computed ? m_envLightState.First.FaceShadowFactor : m_fEnvLightFactor) +
              m_fEnvLightFactorPrev) *
             0.5f;
    m_fEnvLightFactor = factor;
    m_fEnvLightFactorPrev = factor;
  }
  // The coefficient is sent on each frame, also on the two in three that compute nothing, so the
  // service engine keeps the current factor.
  if (m_pServiceEngine)
    m_pServiceEngine->SetGlobalCoef(ServiceEngine::kGlobalCoefFaceShadowLight, factor);
  m_nEnvCounter = (m_nEnvCounter + 1) % 3;
}

void PrismoraPreviewImpl::UpdateDehazeLut() {
  if (!m_bEnableDehaze || !m_pDehazeLut) {
    // Clearing the flag sends DrawTextureImpl to the plain YUV conversions as soon as dehazing is
    // switched off. The counter stays where it stopped.
    m_bDehazeLutValid = false;
    return;
  }
  if (m_nDehazeCounter == 0) {
    // The curve is marked invalid before it is computed, so a failed computation switches dehazing
    // off until the next update, three frames later. After a success the flag stays set for the
    // frames between.
    m_bDehazeLutValid = false;
    uint8_t table[256] = {};
    if (GenerateDehazeLut(m_lumaHistogram, m_nLumaPixelCount, m_dehazeConfig, table, 256)) {
      const GLTextureDesc& lut = *m_pDehazeLut;
      glBindTexture(GL_TEXTURE_2D, lut.texture);
      // The upload reads as many bytes from the table as the texture's size and format call for,
      // so these have to fit its 256 entries. The texture keeps its name, and the conversions pick
      // up the new curve without being told.
      glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(lut.internalFormat), lut.width, lut.height,
                   0,
                   static_cast<GLenum>(GetTextureBaseFormat(static_cast<int>(lut.internalFormat))),
                   GL_UNSIGNED_BYTE, table);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glBindTexture(GL_TEXTURE_2D, 0);
      m_bDehazeLutValid = true;
    }
  }
  m_nDehazeCounter = (m_nDehazeCounter + 1) % 3;
}

bool PrismoraPreviewImpl::ReadRecordedParameter(int flag, float& value) {
  // The guard is taken again on a thread that already holds it, since the drawing calls this from
  // inside their own guard; the owner check therefore has to allow nesting.
  LVCore::ThreadOwnerGuard nested(m_ownerThread);
  const auto found = m_mapParameter.find(flag);
  // A flag that was not recorded leaves the value untouched, so callers set their default first,
  // as the 0 for the effect mode proposal and for the makeup values.
  if (found == m_mapParameter.end()) return false;
  value = found->second;
  return true;
}

void PrismoraPreviewImpl::RefinePreviewParams(FaceFeatures* faces) {
  float degree = 0.0f;
  float alpha = 0.0f;
  ReadRecordedParameter(kFlagGenderMakeupDegree, degree);
  ReadRecordedParameter(kFlagMakeupFilterAlpha, alpha);
  if (faces != nullptr && m_packetOption.EnableGenderMakeup && faces->getFaceCount() > 0) {
    const int maleFlag = m_packetOption.MaleMakeupFlag;
    for (size_t i = 0; i < faces->getFaceCount(); ++i) {
      const int id = faces->getFaceID(i);
      float male = -1.0f;
      float female = -1.0f;
      faces->getGender(i, male, female);
      // A positive degree treats all faces alike: the makeup filter gets alpha and the male flag
      // 0. Otherwise it depends on the face. With alpha 0.6, a male face gets 0.6 on the male flag
      // and 0 on the filter, and any other face the reverse, so one face does not carry both.
      if (degree > 0) {
        SetEffectParamsValue(maleFlag, id, 0.0f);
        SetEffectParamsValue(kFlagMakeupFilterAlpha, id, alpha);
      } else if (IsMaleFace(male, female)) {
        SetEffectParamsValue(maleFlag, id, alpha);
        SetEffectParamsValue(kFlagMakeupFilterAlpha, id, 0.0f);
      } else {
        SetEffectParamsValue(maleFlag, id, 0.0f);
        SetEffectParamsValue(kFlagMakeupFilterAlpha, id, alpha);
      }
    }
  }
  // The refiner and the gradients come after the makeup values, so where they set the same flag
  // for the same face, theirs is the later write. The lambda puts the arguments in the order
  // SetEffectParamsValue takes them.
  m_refiner.RefineParamsValue(faces, [this](int flag, float value, int faceId) {
    return SetEffectParamsValue(flag, faceId, value);
  });
  if (m_pGradientController && faces != nullptr) {
    m_pGradientController->UpdateFaces(*faces);
    m_pGradientController->ApplyGradients();
  }
}

int PrismoraPreviewImpl::RenderEffects(int textureA, int fboA, int textureB, int fboB, int width,
                                       int height, int readOnlyInput) {
  // A result of 0 or below means that nothing was rendered, and callers then go on with the
  // converted input. A positive result is the name of the texture that holds the picture, which
  // may be either side of the pair.
  if (!m_pPreviewObj) return -1;
  const LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  if (debug.EnablePrismoraDrawInf || debug.EnablePrismoraDrawEnvInf ||
      debug.EnablePrismoraDrawFps) {
    std::vector<std::string> lines;
    auto append = [&lines](const LVCore::TextBlock& block) {
      // The text blocks are copied into one list of lines, so the debug switches can be on in any
      // combination, in the fixed order of frame, environment and speed.
      lines.insert(lines.end(), block.begin(), block.end());
    };
    if (debug.EnablePrismoraDrawInf) {
      append(LVCore::BuildFrameInfoText(m_frameInfo));
      append(LVCore::BuildParamsText(*this));
    }
    if (debug.EnablePrismoraDrawEnvInf) append(LVCore::BuildEnvDebugText(*this));
    if (debug.EnablePrismoraDrawFps) lines.push_back(LVCore::BuildFpsText());
    m_pPreviewObj->SetAlphabetTexts(lines);
  }
  // Only the engine's own Render takes the extra read-only texture, so this road goes past the
  // preview object. A missing engine gives -1, which sends DrawTextureImpl back to the converting
  // road.
  if (readOnlyInput != 0) {
    EffectEngine::EffectEngineImpl* engine = m_pPreviewObj->GetEngine();
    return engine == nullptr ? -1
                             : engine->Render(textureA, textureB, width, height, fboA, fboB,
                                              GL_RGBA, readOnlyInput);
  }
  return m_pPreviewObj->Render(textureA, textureB, width, height, fboA, fboB, GL_RGBA);
}

int PrismoraPreviewImpl::SetFrameInfo(const FrameInfo& info) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  m_frameInfo = info;
  if (m_bOuterEnvEnable_FaceRetouch && info.getCameraType() == 0) {
    m_retouchState.SetRetouchMode(kRetouchModePreview);
    if (m_pParamConfig) {
      m_retouchState.UpdateRetouchFactor(m_extraOption.GetRetouchFactorType(), info.getISO(),
                                         m_pParamConfig->m_mapRetouch);
    }
    // The retouch factor is averaged with the last one sent, so a sudden change of ISO fades in
    // over several calls: from 1.0, a new factor of 0.5 gives 0.75, then 0.625. Without a
    // parameter configuration the state keeps its factor and only the averaging runs.
    const float factor = (m_fEnvRetouchFactorPrev + m_retouchState.Factor) * 0.5f;
    m_fEnvRetouchFactor = factor;
    m_fEnvRetouchFactorPrev = factor;
    if (m_pServiceEngine)
      m_pServiceEngine->SetGlobalCoef(ServiceEngine::kGlobalCoefRetouch, factor);
  }
  if (info.getCameraType() != 0) return 0;
  const float fillLight = m_pParamConfig ? m_pParamConfig->m_fFillLightFactor : 1.0f;
  // The configured fill light factor applies when the flash tag or the soft light tag is above 0.
  // With both at 0 or below, or without a configuration, the factor is 1.
  m_fFillLightFactor = (info.getFlashTag() <= 0 && info.getSoftLightTag() <= 0) ? 1.0f : fillLight;
  if (m_pServiceEngine)
    m_pServiceEngine->SetGlobalCoef(ServiceEngine::kGlobalCoefFillLight, m_fFillLightFactor);
  return 0;
}

int PrismoraPreviewImpl::RunInContext(const std::function<void()>& task) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  // An empty function is refused before the context is touched. If the task itself throws, the
  // scope and the guard are unwound in turn and the exception reaches the caller.
  if (!task) throw std::bad_function_call();
  InnerContextScope scope(m_bUseInnerEGLEnv, m_pEGLEnv.get(), m_nMakeCurrentDepth);
  task();
  return 0;
}

void PrismoraPreviewImpl::BeginFrameRecord(const AHardwareBuffer_Desc& desc, FaceFeatures* faces) {
  const LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  if (!debug.EnablePrismoraPreviewIODump && !debug.EnablePrismoraPreviewParamLog) return;
  // The frame is prepared before its name is read for the parameter log, so that the dump and the
  // log entry of one frame share a name.
  m_framesUtils.PrepareFrame(static_cast<int>(desc.width), static_cast<int>(desc.height),
                             static_cast<int>(desc.stride));
  if (!debug.EnablePrismoraPreviewParamLog) return;
  LVCore::EffectParamsLog& log = m_framesUtils.GetEffectParamsLog();
  log.BeginFrame(m_framesUtils.GetFrameName());
  if (faces != nullptr) log.SetFaceFeatures(*faces);
  log.SetInputParams(m_mapParameter);
}

RendererDumpSource PrismoraPreviewImpl::MakeDumpSource() {
  // The source points into this renderer's members and owns none of them. It is meant for a dump
  // made at once and must not be kept beyond the renderer or beyond a change of the preview
  // object.
  RendererDumpSource source;
  source.family = RendererFamily::kPreview;
  source.pFramesUtils = &m_framesUtils;
  source.pConverter = m_pGLConvert.get();
  source.strResourcesPath = m_strResourcesPath;
  source.bUseInnerEGLEnv = m_bUseInnerEGLEnv;
  source.bEnableStandaloneThread = m_bEnableStandaloneThread;
  source.acneLight.bInitEnable = m_bEnableE2EAcneLight;
  source.acneLight.bRunEnable = m_bRunE2EAcneLight;
  source.acneLight.fDegree = m_fAcneLightStrength;
  source.pEffectSlots = &m_mapEffectConfig;
  if (m_pPreviewObj) source.pEffectCells = &m_pPreviewObj->GetEffectDataList();
  source.pParameters = &m_mapParameter;
  source.pFrameInfo = &m_frameInfo;
  return source;
}

int PrismoraPreviewImpl::ConvertToTexture(Image* image, EGLImageTexture& texture) {
  // A null image gives 0 and leaves the texture empty, so a result of 0 proves an upload only if
  // the caller has checked the image, as both callers do.
  if (image == nullptr) return 0;
  uint32_t bufferFormat = 0;
  if (IsYuvImage(image->format)) {
    bufferFormat = AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420;
  } else if (image->format == Image::kImageFormat_RGBA) {
    bufferFormat = AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM;
  } else {
    return kResultNoInput;
  }
  // The staging buffer follows the format as well as the size: an RGBA frame written into
  // a buffer made for NV21 would overrun it.
  if (m_eglInputImage.buffer == nullptr ||
      static_cast<int>(m_eglInputImage.desc.width) != image->width ||
      static_cast<int>(m_eglInputImage.desc.height) != image->height ||
      m_eglInputImage.desc.format != bufferFormat) {
    // The buffer is kept between frames and made anew only when size or format changes. NV12 and
    // NV21 use the same buffer format, so switching between them keeps it. After a failed
    // allocation the struct is cleared, and the next frame tries again.
    release_egl_image(m_eglInputImage, true);
    m_eglInputImage = GLEGLMem{};
    m_eglInputImage.desc.width = static_cast<uint32_t>(image->width);
    m_eglInputImage.desc.height = static_cast<uint32_t>(image->height);
    m_eglInputImage.desc.format = bufferFormat;
    m_eglInputImage.desc.usage = kStagingUsage;
    if (!alloc_egl_image(m_eglInputImage)) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d], GLEGLMem Create EGLImage Failed!", "ConvertToTexture",
              __LINE__);
      m_eglInputImage = GLEGLMem{};
      return kResultNoEglImage;
    }
  }
  // YUV goes in plane by plane, with the chroma bytes in the order they have in the image. The
  // caller must therefore remember whether it was NV12 or NV21 and choose the conversion that
  // fits.
  const bool written = IsYuvImage(image->format)
                           ? write_egl_image_nv21(image->plane0, image->plane1, image->stride0,
                                                  image->stride1, m_eglInputImage)
                           : WriteRgbaRows(*image, m_eglInputImage);
  if (!written) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Write Image Into GLEGLMem Failed!", "ConvertToTexture",
            __LINE__);
    return kResultNoInput;
  }
  if (!create_gl_texture_from_egl_image(m_eglInputImage, texture, GL_LINEAR)) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], GLEGLMem Create GL Texture Failed!", "ConvertToTexture",
            __LINE__);
    return kResultNoTexture;
  }
  return 0;
}

int PrismoraPreviewImpl::DrawTexture(Image* in, int outTexture, TextureType outType,
                                     FaceFeatures* faces) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  if (!m_bIsInit) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Initialize PrismoraPreview First!", "DrawTexture", __LINE__);
    return kResultNotInitialized;
  }
  if (in == nullptr || faces == nullptr || in->empty()) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Input Data Is NULL!", "DrawTexture", __LINE__);
    return kResultNoInput;
  }
  if (!IsExifOrientation(in->orientation)) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Orientation %d Is Not An EXIF Orientation 1..8!", "DrawTexture",
            __LINE__, in->orientation);
    return kResultNoInput;
  }
  // The output name belongs to the caller's context, current here before the inner one is bound.
  if (!NamesTexture(outTexture)) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Output Texture %d Is Not A Texture!", "DrawTexture", __LINE__,
            outTexture);
    return kResultNoInput;
  }
  faces->setDetectionShape(in->width, in->height, in->orientation);
  const LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  if (debug.EnablePrismoraPreviewIODump) {
    RendererDumpSource source = MakeDumpSource();
    DumpInput(*in, faces, source, {});
  }
  Image converted;
  Image* image = in;
  if (in->format != Image::kImageFormat_RGBA && !IsYuvImage(in->format)) {
    ImageUtils::convertToRGBA(*in, converted);
    image = &converted;
  }
  // The caller's display and context have to be read before the scope below may bind the inner
  // context, because afterwards the current context no longer tells which one owns the output
  // texture.
  const EGLDisplay callerDisplay = eglGetCurrentDisplay();
  const EGLContext callerContext = eglGetCurrentContext();
  InnerContextScope scope(m_bUseInnerEGLEnv, m_pEGLEnv.get(), m_nMakeCurrentDepth);
  // On a context of its own the renderer draws into a view of the caller's texture.
  CallerTextureView view;
  int drawTarget = outTexture;
  // Comparing the contexts covers both set-ups: without an inner environment, or when it is
  // already current, the caller's texture can be drawn into by its own name.
  if (eglGetCurrentContext() != callerContext) {
    if (!view.Open(callerDisplay, callerContext, static_cast<GLuint>(outTexture))) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d], Output Texture %d Cannot Be Shared With The Inner Context!",
              "DrawTexture", __LINE__, outTexture);
      return kResultNoEglImage;
    }
    drawTarget = view.Texture();
  }
  EGLImageTexture texture;
  const int converted_result = ConvertToTexture(image, texture);
  if (converted_result != 0) return converted_result;
  const TextureType inType = image->format == Image::kImageFormat_NV12   ? kTextureType_NV12
                             : image->format == Image::kImageFormat_NV21 ? kTextureType_NV21
                                                                         : kTextureType_RGBA;
  const int result =
      DrawTextureImpl(static_cast<int>(texture.texture), inType, 0, drawTarget, outType, 0,
                      static_cast<int>(texture.width), static_cast<int>(texture.height),
                      image->width, image->height, image->orientation, faces, image);
  if (debug.EnablePrismoraPreviewIODump && result == 0 && outType == kTextureType_RGBA) {
    // Packed rows, as the read-back writes them.
    Image output(image->width, image->height, Image::kImageFormat_RGBA, 1, 4 * image->width, 0, 0);
    GLUtils::GetTextureData(static_cast<unsigned>(drawTarget), image->width, image->height,
                            reinterpret_cast<signed char*>(output.plane0));
    m_framesUtils.SaveOutput(output, *faces);
  }
  delete_egl_texture(texture);
  return result;
}

int PrismoraPreviewImpl::DrawTexture(Image* in, Image* out, FaceFeatures* faces) {
  const LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  const float start = debug.EnableTimeProfile ? TimeUtils::GetTickTimer() : 0.0f;
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  int result = 0;
  {
    // The block ends the inner context before the fallback copy, the time log and the return, and
    // the time measured includes the switch back.
    InnerContextScope scope(m_bUseInnerEGLEnv, m_pEGLEnv.get(), m_nMakeCurrentDepth);
    // An empty output is created with the input's size, format and orientation. One that already
    // has memory is left as the caller made it, and DrawImageToImage refuses it if the size
    // differs.
    if (in != nullptr && out != nullptr && out->empty() && !in->empty()) {
      out->create(in->width, in->height, in->format, in->orientation);
    }
    result = DrawImageToImage(in, out, faces);
  }
  // The fallback copy goes only into a destination of the input's size: into another it would
  // re-create the caller's image in new memory.
  const bool fits = in != nullptr && out != nullptr && out->width == in->width &&
                    out->height == in->height;
  // On a failure the output still gets a picture when the sizes agree. An output of 1280 x 720 for
  // a 1920 x 1080 input gets the error code and no copy. The code is returned in both cases.
  if (result != 0 && fits) ErrorHandling::Handle(in, out);
  if (debug.EnableTimeProfile) {
    ImageFormProfile().Log("PrismoraPreviewImageTimeProfile-One", "PrismoraPreviewImageTimeProfile",
                           TimeUtils::GetTickTimer() - start);
  }
  // This form does not go through DrawTextureImpl, so it has to log the settings itself.
  LogSettings(LVCore::kStateLogParameters);
  return result;
}

// Works like DrawTextureImpl but with one staging buffer for both ways: the image is uploaded into
// it, converted to the upright work texture, rendered, converted back over the upload and read out
// into the output. The caller holds the guard and has bound the context.
int PrismoraPreviewImpl::DrawImageToImage(Image* in, Image* out, FaceFeatures* faces) {
  if (!m_bIsInit) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Initialize PrismoraPreview First!", "DrawTexture", __LINE__);
    return kResultNotInitialized;
  }
  if (in == nullptr || faces == nullptr || out == nullptr || in->empty()) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Input Data Is NULL!", "DrawTexture", __LINE__);
    return kResultNoInput;
  }
  if (!IsExifOrientation(in->orientation)) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Orientation %d Is Not An EXIF Orientation 1..8!", "DrawTexture",
            __LINE__, in->orientation);
    return kResultNoInput;
  }
  // The read-back writes the input's geometry into the output's memory.
  if (out->empty() || out->width != in->width || out->height != in->height) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Output Size %d x %d Differs From Input %d x %d!", "DrawTexture",
            __LINE__, out->width, out->height, in->width, in->height);
    return kResultNoInput;
  }
  faces->setDetectionShape(in->width, in->height, in->orientation);
  const LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  if (debug.EnablePrismoraPreviewIODump) {
    RendererDumpSource source = MakeDumpSource();
    DumpInput(*in, faces, source, {});
  }
  Image converted;
  Image* image = in;
  if (in->format != Image::kImageFormat_RGBA && !IsYuvImage(in->format)) {
    ImageUtils::convertToRGBA(*in, converted);
    image = &converted;
  }
  EGLImageTexture texture;
  const int uploaded = ConvertToTexture(image, texture);
  if (uploaded != 0) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Only Supported NV21 Format!", "DrawTexture", __LINE__);
    return uploaded;
  }

  const int width = static_cast<int>(texture.width);
  const int height = static_cast<int>(texture.height);
  const int orientation = image->orientation;
  const int w = IsUprightSwapped(orientation) ? height : width;
  const int h = IsUprightSwapped(orientation) ? width : height;
  // The work textures are 8-bit here, whatever the last frame used. From this point each early
  // return has to delete the staging texture as well.
  GenOrientationBuffer(w, h, GL_RGBA);
  if (!m_pWorkTextureA || !m_pWorkTextureB) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Create Work Texture Failed!", "DrawTexture", __LINE__);
    delete_egl_texture(texture);
    return kResultNoTexture;
  }
  UpdateFrameInfo(faces, m_bNeedSourceImage && !image->empty() ? image : nullptr);
  if (m_pServiceEngine) m_pServiceEngine->UpdateService(w, h);
  CollectFrameStatistics(image, faces);
  UpdateEnvLightFactor();
  UpdateDehazeLut();
  RefinePreviewParams(faces);

  FormatConverter& convert = *m_pGLConvert;
  const GLuint staging = texture.texture;
  const GLuint textureA = m_pWorkTextureA->texture;
  const int a = static_cast<int>(textureA);
  int result = 0;
  if (image->format == Image::kImageFormat_RGBA) {
    convert.ConvertRGBAToRGBA(staging, width, height, textureA, w, h, orientation, 1, kFullRect);
    int r = RenderEffects(a, 0, static_cast<int>(m_pWorkTextureB->texture), 0, w, h);
    // When no effect rendered, texture A still holds the converted input, so the frame comes out
    // unchanged and not as an error.
    if (r <= 0) r = a;
    convert.ConvertRGBAToRGBA(static_cast<GLuint>(r), w, h, staging, width, height, 1, orientation,
                              kFullRect);
    // The read-back writes packed rows, so the temporary's stride is four bytes a pixel.
    Image rgba(width, height, Image::kImageFormat_RGBA, orientation, 4 * width, 0, 0);
    GLUtils::GetTextureData(staging, width, height, reinterpret_cast<signed char*>(rgba.plane0));
    if (ImageUtils::convert(rgba, *out, out->format) != 0) result = kResultReadBack;
  } else {
    const bool nv12 = image->format == Image::kImageFormat_NV12;
    if (nv12) {
      convert.ConvertYUVToRGBASwapUV(staging, width, height, textureA, w, h, orientation, 1,
                                     kFullRect);
    } else {
      convert.ConvertYUVToRGBA(staging, width, height, textureA, w, h, orientation, 1, kFullRect);
    }
    int r = RenderEffects(a, 0, static_cast<int>(m_pWorkTextureB->texture), 0, w, h);
    if (r <= 0) r = a;
    if (nv12) {
      convert.ConvertRGBAToYUVSwapUV(static_cast<GLuint>(r), w, h, staging, width, height, 1,
                                     orientation, kFullRect);
    } else {
      convert.ConvertRGBAToYUV(static_cast<GLuint>(r), w, h, staging, width, height, 1, orientation,
                               kFullRect);
    }
    // The YUV result is read through the buffer's CPU lock and not through GL, so the drawing into
    // the staging texture has to be finished first.
    WaitForDrawing();
    if (out->format == image->format) {
      if (!read_egl_image_nv21(m_eglInputImage, out->plane0, out->plane1, out->stride0,
                               out->stride1)) {
        result = kResultReadBack;
      }
    } else {
      // Another output format: read in the input's own layout, then convert.
      Image yuv(width, height, image->format, orientation);
      if (!read_egl_image_nv21(m_eglInputImage, yuv.plane0, yuv.plane1, yuv.stride0, yuv.stride1) ||
          ImageUtils::convert(yuv, *out, out->format) != 0) {
        result = kResultReadBack;
      }
    }
  }
  if (result == 0 && debug.EnablePrismoraDrawLmk) {
    // In this form the landmarks are drawn on the finished output image, in its own orientation,
    // so they are not altered by the effects. The drawer is detached before the output is saved.
    LVCore::FaceDrawer drawer;
    drawer.Attach(out, faces);
    drawer.DrawLandmarks();
    drawer.Detach();
  }
  if (result == 0 && debug.EnablePrismoraPreviewIODump) m_framesUtils.SaveOutput(*out, *faces);
  delete_egl_texture(texture);
  return result;
}

int PrismoraPreviewImpl::DrawTextureThreadBlock(AHardwareBuffer* in, AHardwareBuffer_Desc& inDesc,
                                                TextureType inType, AHardwareBuffer* out,
                                                AHardwareBuffer_Desc& outDesc, TextureType outType,
                                                int orientation, FaceFeatures* faces,
                                                Image* cpuFrame) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  const uint32_t format = inDesc.format;
  // The buffer's real format outweighs the types the caller gave: a 10-bit buffer is drawn as P010
  // on both sides. For other formats a mismatch is logged and the frame goes on with the caller's
  // types.
  if (format == AHARDWAREBUFFER_FORMAT_YCbCr_P010 || format == kBufferFormatVendorP010) {
    inType = kTextureType_P010;
    outType = kTextureType_P010;
  } else {
    const bool matches =
        (inType == kTextureType_RGBA && format == AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM) ||
        (inType == kTextureType_NV21 && format == AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420) ||
        (inType == kTextureType_NV12 && (format == AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420 ||
                                         format == AHARDWAREBUFFER_FORMAT_YCrCb_420_SP));
    if (!matches) {
      LV_LOGW(LV_TAG_SDK, "%s %d: The input format and type do not match. format:%d type:%d",
              "DrawTextureThreadBlock", __LINE__, static_cast<int>(format),
              static_cast<int>(inType));
    }
  }
  // The render thread is used only together with the inner environment, since the caller's own
  // context is current on the caller's thread. Otherwise the frame is drawn right here.
  if (!(m_bEnableStandaloneThread && m_pThreadPool && m_bUseInnerEGLEnv)) {
    return DrawHardwareBuffer(in, inDesc, inType, out, outDesc, outType, orientation, faces,
                              cpuFrame);
  }
  int result = 0;
  std::exception_ptr error;
  Dispatch(
      *m_pThreadPool,
      [&](int) {
        // The render thread takes over the owner slot that the caller's guard holds, because the
        // guards inside the drawing check for the thread they run on.
        LVCore::ThreadOwnerGuard::Claim(m_ownerThread);
        try {
          result = DrawHardwareBuffer(in, inDesc, inType, out, outDesc, outType, orientation, faces,
                                      cpuFrame);
        } catch (...) {
          result = kResultException;
          // An exception must not leave the worker's function, so it is carried over in the
          // pointer and thrown again on the caller's thread once the waiting is done and the slot
          // has been taken back.
          error = std::current_exception();
        }
      },
      1, 1);
  sched_yield();
  for (const std::unique_ptr<LVCore::PoolWorker>& worker : m_pThreadPool->m_vecWorkers) {
    std::unique_lock<std::mutex> lock(worker->m_mutex);
    // The task refers to this call's arguments, result and error by reference, so the call has to
    // wait for the workers before it returns. A worker that has ended also stops the wait, so a
    // closed pool does not block the caller.
    worker->m_signal.wait(lock, [&worker] { return worker->m_queue.empty() || worker->m_bEnded; });
  }
  // The render thread released the slot when its call ended; the caller's call goes on.
  LVCore::ThreadOwnerGuard::Claim(m_ownerThread);
  if (error) std::rethrow_exception(error);
  return result;
}

int PrismoraPreviewImpl::DrawHardwareBuffer(AHardwareBuffer* in, AHardwareBuffer_Desc& inDesc,
                                            TextureType inType, AHardwareBuffer* out,
                                            AHardwareBuffer_Desc& outDesc, TextureType outType,
                                            int orientation, FaceFeatures* faces, Image* cpuFrame) {
  const LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  const float start = debug.EnableTimeProfile ? TimeUtils::GetTickTimer() : 0.0f;
  int result = 0;
  {
    InnerContextScope scope(m_bUseInnerEGLEnv, m_pEGLEnv.get(), m_nMakeCurrentDepth);
    if (m_drawHookForTesting) m_drawHookForTesting();
    result = [&]() -> int {
      if (in == nullptr || out == nullptr) {
        LV_LOGE(LV_TAG_SDK, "[%s][%d], Input Data Is NULL!", "DrawHardwareBuffer", __LINE__);
        return kResultNoInput;
      }
      const bool ioDump = debug.EnablePrismoraPreviewIODump;
      const bool paramLog = debug.EnablePrismoraPreviewParamLog;
      // Either debug switch prepares the frame record, before the input is dumped or the log entry
      // is opened, as both take their names from it.
      if (ioDump || paramLog) {
        m_framesUtils.PrepareFrame(static_cast<int>(inDesc.width), static_cast<int>(inDesc.height),
                                   static_cast<int>(inDesc.stride));
      }
      if (paramLog) {
        LVCore::EffectParamsLog& log = m_framesUtils.GetEffectParamsLog();
        log.BeginFrame(m_framesUtils.GetFrameName());
        if (faces != nullptr) log.SetFaceFeatures(*faces);
        log.SetInputParams(m_mapUniqueSlider);
      }
      if (ioDump) {
        RendererDumpSource source = MakeDumpSource();
        DumpHardwareBufferInput(in, inDesc, inType, faces, source, orientation);
      }

      // The display is looked up once and then kept. The inner environment's own display comes
      // first; without it the one current on this thread is used.
      if (m_eglDisplay == EGL_NO_DISPLAY) {
        m_eglDisplay =
            (m_bUseInnerEGLEnv && m_pEGLEnv) ? m_pEGLEnv->GetDisplay() : eglGetCurrentDisplay();
      }
      if (m_eglDisplay == EGL_NO_DISPLAY) {
        LV_LOGE(LV_TAG_SDK, "[%s:%d] EGL_NO_DISPLAY", "DrawHardwareBuffer", __LINE__);
        return kResultNoDisplay;
      }

      EGLImageKHR inImage = create_egl_image_from_buffer(true, m_eglDisplay, in);
      // The buffer is asked for its own size, which may be larger than the size in the caller's
      // description. The first becomes the reference and the second the picture, and
      // DrawTextureImpl crops by their ratio: 1080 rows described in a buffer of 1088 give y1 of
      // about 0.993.
      AHardwareBuffer_Desc inOwn{};
      AHardwareBuffer_describe(in, &inOwn);
      const uint32_t target = (inType == kTextureType_RGBA || inType == kTextureType_RGB10A2)
                                  ? GL_TEXTURE_2D
                                  : GL_TEXTURE_EXTERNAL_OES;
      if (inImage != EGL_NO_IMAGE_KHR) {
        BindBufferTexture(m_nInputTexture, m_nInputTextureWidth, m_nInputTextureHeight,
                          m_nInputTextureTarget, inOwn, target, inImage);
      }
      EGLImageKHR outImage = create_egl_image_from_buffer(false, m_eglDisplay, out);
      AHardwareBuffer_Desc outOwn{};
      AHardwareBuffer_describe(out, &outOwn);
      if (outImage != EGL_NO_IMAGE_KHR) {
        BindBufferTexture(m_nOutputTexture, m_nOutputTextureWidth, m_nOutputTextureHeight,
                          m_nOutputTextureTarget, outOwn, target, outImage);
      }
      int drawn = 0;
      if (inImage != EGL_NO_IMAGE_KHR && outImage != EGL_NO_IMAGE_KHR) {
        // One buffer as both input and output shows up as two texture names, so DrawTextureImpl
        // cannot tell by comparing names. The flag says so and keeps it from reading the input
        // while drawing over it.
        m_bFrameInPlace = in == out;
        drawn = DrawTextureImpl(static_cast<int>(m_nInputTexture), inType, 0,
                                static_cast<int>(m_nOutputTexture), outType, 0,
                                static_cast<int>(inOwn.width), static_cast<int>(inOwn.height),
                                static_cast<int>(inDesc.width), static_cast<int>(inDesc.height),
                                orientation, faces, cpuFrame);
        m_bFrameInPlace = false;
        // The caller reads the output buffer after this call without a fence, so the drawing has
        // to be complete here, before the EGL images go.
        glFinish();
      } else {
        LV_LOGE(LV_TAG_SDK, "[%s:%d] EGL_NO_IMAGE_KHR", "DrawHardwareBuffer", __LINE__);
        drawn = kResultNoEglImage;
      }
      // Each image is destroyed on its own, so if just one of them could be made it is still
      // freed. The textures stay for the next frame, which points them at new images.
      if (inImage != EGL_NO_IMAGE_KHR) eglDestroyImageKHR(m_eglDisplay, inImage);
      if (outImage != EGL_NO_IMAGE_KHR) eglDestroyImageKHR(m_eglDisplay, outImage);
      // Without both images nothing was drawn, so there are no parameters to print and no output
      // to save. Other failures still print their parameters.
      if (drawn == kResultNoEglImage) return drawn;
      if (paramLog) m_framesUtils.GetEffectParamsLog().Print();
      if (ioDump && drawn == 0) {
        Image output;
        if (LVCore::readAHardwareBuffer(out, outDesc, orientation, outType, output) == 0) {
          m_framesUtils.SaveOutput(output, faces != nullptr ? *faces : FaceFeatures());
        }
      }
      return drawn;
    }();
  }
  if (result != 0) {
    // Runs after the inner context has been left and works on the buffers themselves. The code is
    // returned unchanged, so the caller learns of the failure whatever the fallback does.
    ErrorHandling::Handle(in, inDesc, inType, out, outDesc, outType, orientation);
    LV_LOGE(LV_TAG_SDK, "[%s][%d], LucernovaErrorCode %d!", "DrawTexture", __LINE__, result);
  }
  if (debug.EnableTimeProfile) {
    BufferFormProfile().Log("PrismoraPreviewTimeProfile-One", "PrismoraPreviewTimeProfile",
                            TimeUtils::GetTickTimer() - start);
  }
  return result;
}

// Deletes GL textures and EGL images, so the context they were made in has to be current. A second
// call finds null handles and zero names, and drawing again afterwards builds everything anew.
void PrismoraPreviewImpl::ReleaseFrameObjects() {
  // The recorded size has to go together with the textures: GenOrientationBuffer returns early
  // when the size matches and texture A is missing, so a size left standing would keep the next
  // frame without work textures.
  m_nBufferWidth = 0;
  m_nBufferHeight = 0;
  m_pWorkTextureA.reset();
  m_pWorkTextureB.reset();
  m_bOutputTakesFront = false;
  release_egl_image(m_eglInputImage, true);
  m_eglInputImage = GLEGLMem{};
  release_egl_image(m_eglReadBack, true);
  m_eglReadBack = GLEGLMem{};
  for (uint32_t* texture : {&m_nInputTexture, &m_nOutputTexture}) {
    if (*texture != 0) {
      const GLuint name = *texture;
      glDeleteTextures(1, &name);
    }
    *texture = 0;
  }
  // Sizes and targets are cleared along with the names, so that the struct of fields reads as
  // unused; BindBufferTexture makes a new texture as soon as it sees a zero name.
  m_nInputTextureWidth = 0;
  m_nInputTextureHeight = 0;
  m_nInputTextureTarget = 0;
  m_nOutputTextureWidth = 0;
  m_nOutputTextureHeight = 0;
  m_nOutputTextureTarget = 0;
}

}  // namespace Lucernova
