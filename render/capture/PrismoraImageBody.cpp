// The capture body: the lens-distortion pass, skin segmentation, statistics and refinement,
// spot removal, the upright working textures, the effect engine and the way back into the
// destination buffer.

#define GL_GLEXT_PROTOTYPES

#include <GLES3/gl32.h>
// The extension header needs the core one first.
#include <GLES2/gl2ext.h>

#include <memory>
#include <string>
#include <vector>

#include "Lucernova/ImageUtils.h"
#include "Lucernova/TimeUtils.h"
#include "config/DebugConfig.h"
#include "config/DrawFaceFeatures.h"
#include "config/OverlayText.h"
#include "config/StateLog.h"
#include "config/log/Log.h"
#include "core/FaceFeaturesImpl.h"
#include "core/HardwareBufferUtils.h"
#include "effect/engine/EngineInterface.h"
#include "effect/params/EngineFaceList.h"
#include "render/capture/CaptureRunSupport.h"
#include "render/capture/PrismoraImageImpl.h"
#include "render/gl/FormatConverter.h"
#include "service/core/ServiceEngineInterface.h"
#include "service/image/Image.h"

namespace Lucernova {

using namespace capture;

namespace {

// Key into m_mapEffectConfig of the slot that renders in a pass of its own, ahead of the other
// slots. kFlagLdc is the key into m_mapParameter that switches this pass on.
constexpr int kLdcSlot = 80;
constexpr int kFlagLdc = 238;
constexpr int kSkinMaskKey = 0;
constexpr TexCoordRect kFullRect{};

// Logs the time passed since `start`. RunCaptureSteps hands one start to all its calls, so its
// figures add up: readings of 12 and then 30 mean that the work between the two logs took 18.
void LogProfile(const char* label, float start) {
  LV_LOGE(LV_TAG_SERVICE, "%s: %f\n", label, TimeUtils::GetTickTimer() - start);
}

// The faces' own records, as spot removal reads them; null without a record.
LVAI::FaceFeaturesInternal* InternalFaces(FaceFeatures* faces) {
  if (faces == nullptr) return nullptr;
  // The pointer returned below is borrowed: the record stays owned by the faces' implementation
  // object, so callers must neither delete it nor keep it longer than the faces.
  LVCore::FaceFeaturesImpl* impl = LVCore::FaceFeaturesImpl::Of(*faces);
  return impl == nullptr ? nullptr : impl->m_pInternal.get();
}

// Leaves framebuffer 0 bound, so whoever draws next has to bind its own target. The attachment is
// state of the framebuffer object and survives the unbinding.
void AttachTexture(GLuint framebuffer, GLuint texture) {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

namespace capture {

// glGetError hands out one recorded error and clears it, so an error reported here is not seen
// again by the next check. GL_INVALID_ENUM is logged as 1280 (0x00000500) and comes back as
// kResultGLError; GL_OUT_OF_MEMORY keeps a code of its own because RunEffectEngine gives up on
// that one alone.
int CheckGLError(const char* function, int line) {
  const GLenum error = glGetError();
  if (error == GL_NO_ERROR) return 0;
  LV_LOGE(LV_TAG_SERVICE, "%s[%d] glGetError() = %i (0x%.8x).\n", function, line,
          static_cast<int>(error), static_cast<unsigned>(error));
  return error == GL_OUT_OF_MEMORY ? kResultGLOutOfMemory : kResultGLError;
}

}  // namespace capture

// A slot counts as loaded with either a path or effect data. IsLdcActive is stricter and asks for
// the data itself.
bool PrismoraImageImpl::HasLoadedEffectConfig() const {
  for (const auto& entry : m_mapEffectConfig) {
    if (!entry.second.strPath.empty() || !entry.second.vecEffectData.empty()) return true;
  }
  return false;
}

// Replaces the engine's whole effect list with the slots that `take` accepts, added in the map's
// order. Nothing is remembered of the former list, so a caller that narrows it has to call again
// to bring the other slots back, as RunLdcPass does.
void PrismoraImageImpl::ActivateSlots(const std::function<bool(int)>& take) {
  if (!m_pEffectEngine) return;
  m_pEffectEngine->ClearEffectData();
  for (const auto& entry : m_mapEffectConfig) {
    if (take(entry.first)) m_pEffectEngine->AddEffectDataList(entry.second.vecEffectData);
  }
}

// The pass needs both the slot's effect data and a positive flag. A slot that has only a path, a
// flag that was never set and a flag of 0 each leave it off.
bool PrismoraImageImpl::IsLdcActive() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  if (!HasLoadedEffectConfig()) return false;
  const auto slot = m_mapEffectConfig.find(kLdcSlot);
  if (slot == m_mapEffectConfig.end() || slot->second.vecEffectData.empty()) return false;
  const auto flag = m_mapParameter.find(kFlagLdc);
  return flag != m_mapParameter.end() && flag->second > 0;
}

// Works inside the destination buffer: the source is copied there unless both are the same buffer,
// turned into a working texture, rendered with the one slot and converted back. After a result of
// 0 the destination holds the corrected frame in dstType, and RunCaptureSteps goes on from it
// instead of from the source.
int PrismoraImageImpl::RunLdcPass(AHardwareBuffer* src, AHardwareBuffer_Desc& srcDesc, int srcType,
                                  GLEGLMem& dstMem, EGLImageTexture& dstTexture, int dstType,
                                  int orientation, FaceFeatures* faces, Image* extra) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  (void)extra;
  if (src != dstMem.buffer) {
    LVCore::copyHardwareBuffer(src, srcDesc, orientation, srcType, dstMem.buffer, dstMem.desc,
                               orientation, dstType);
  }
  ActivateSlots([](int index) { return index == kLdcSlot; });
  // The corrected frame goes through the working textures back into the destination.
  int result = ConvertImageToTexture(dstTexture, dstType, orientation, dstType);
  if (result == 0) {
    RunEffectEngine(dstTexture, dstMem, dstType, orientation, m_imgSkinMask, faces);
    result = ConvertTextureToImage(dstTexture, orientation, dstType);
  } else {
    // ConvertTextureToImage gives the working objects back on the other branch; here nothing else
    // would before the next conversion.
    ReleaseWorkObjects();
  }
  // Reached on success and on failure alike. Without it the main render would run with the slot
  // list of this pass: the correction a second time and none of the other effects.
  ActivateSlots([](int index) { return index != kLdcSlot; });
  return result;
}

// Checks the input, then runs RunCaptureSteps between PushScope and PopScope. The early returns
// stand before PushScope and so have nothing to undo. The guard taken here is still held when the
// steps take it again on the same thread.
int PrismoraImageImpl::InternalRunCaptureImage(AHardwareBuffer* src, AHardwareBuffer_Desc& srcDesc,
                                               int srcType, GLEGLMem& dstMem,
                                               EGLImageTexture& dstTexture, int dstType,
                                               int orientation, FaceFeatures* faces, Image* extra) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  const LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  const float start = debug.EnableTimeProfile ? TimeUtils::GetTickTimer() : 0.0f;
  if (src == nullptr || srcDesc.width == 0 || srcDesc.height == 0 || dstMem.buffer == nullptr ||
      dstMem.desc.width == 0 || faces == nullptr || dstMem.desc.height == 0) {
    LV_LOGE(LV_TAG_SERVICE, "[%s][%d], Input Data Is NULL!", "InternalRunCaptureImage", __LINE__);
    return kResultNoInput;
  }
  if (!IsYuvType(srcType) || !IsYuvType(dstType)) {
    LV_LOGE(LV_TAG_SERVICE,
            "InternalRunCaptureImage srcTextureType=%d dstTextureType= %d error !!!!", srcType,
            dstType);
    return kResultTypes;
  }
  PushScope();
  int result = 0;
  {
    // Runs on every path from here, also when a step throws.
    ScopeExit cleanup([this] {
      // The order matters: the workers are joined before their input image is released, since they
      // may still be reading it, and the scope is popped last, after the resources made inside it
      // are gone. Clearing the flag makes a pre-started segmentation count for one capture only.
      JoinSkinSegWorkers(false);
      m_bSkinSegPreStarted = false;
      m_imgSkinSegInput.release();
      ReleaseCaptureResourcesImpl();
      PopScope();
    });
    result = RunCaptureSteps(src, srcDesc, srcType, dstMem, dstTexture, dstType, orientation, faces,
                             extra);
  }
  if (debug.EnableTimeProfile) LogProfile("PrismoraImageTimeProfile", start);
  if (debug.EnablePrismoraCaptureParamLog) m_framesUtils.GetEffectParamsLog().Print();
  // The block above has closed, so the cleanup is done by now. The dump reads the finished
  // destination buffer back; if that read fails, nothing is saved and the capture's result stays
  // as it is.
  if (debug.EnablePrismoraCaptureIODump) {
    Image output;
    if (LVCore::readAHardwareBuffer(dstMem.buffer, dstMem.desc, orientation, dstType, output) ==
        0) {
      m_framesUtils.SaveOutput(output, *faces);
    }
  }
  LogSettings(LVCore::kStateLogParameters);
  return result;
}

// Takes the frame from the source to the finished destination buffer: optional lens pass,
// segmentation start, copy, statistics, refinement and dehaze curve, spot removal, conversion to a
// texture, effects, conversion back. Each step reads what earlier ones left in the destination
// buffer or in members, so they can't be reordered freely. It has no cleanup of its own; its
// caller's scope exit covers early returns.
int PrismoraImageImpl::RunCaptureSteps(AHardwareBuffer* src, AHardwareBuffer_Desc& srcDesc,
                                       int srcType, GLEGLMem& dstMem, EGLImageTexture& dstTexture,
                                       int dstType, int orientation, FaceFeatures* faces,
                                       Image* extra) {
  const LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  const float start = debug.EnableTimeProfile ? TimeUtils::GetTickTimer() : 0.0f;
  faces->setDetectionShape(static_cast<int>(srcDesc.width), static_cast<int>(srcDesc.height),
                           orientation);
  // The curve is valid only once it was made for this capture.
  m_bDehazeLutValid = false;
  // Zero stands for "no result texture": ConvertTextureToImage skips its conversion when it finds
  // it.
  m_nOutputTexture = 0;

  if (debug.EnablePrismoraCaptureIODump || debug.EnablePrismoraCaptureParamLog) {
    m_framesUtils.PrepareFrame(static_cast<int>(srcDesc.width), static_cast<int>(srcDesc.height),
                               static_cast<int>(srcDesc.stride));
  }
  if (debug.EnablePrismoraCaptureParamLog) {
    LVCore::EffectParamsLog& log = m_framesUtils.GetEffectParamsLog();
    log.BeginFrame(m_framesUtils.GetFrameName());
    log.SetFaceFeatures(*faces);
    log.SetInputParams(m_mapParameter);
  }
  if (debug.EnablePrismoraCaptureIODump) {
    RendererDumpSource source = MakeDumpSource();
    DumpHardwareBufferInput(src, srcDesc, srcType, faces, source, orientation);
  }
  if (debug.EnablePrismoraDrawLmk) {
    LVCore::DrawFaceFeaturesOnBuffer(src, srcType, orientation, *faces);
  }

  // These three describe the buffer that the following steps read and have to change together.
  // After a lens pass they switch to the destination, whose stride and format can differ from the
  // source's.
  AHardwareBuffer* frame = src;
  AHardwareBuffer_Desc frameDesc = srcDesc;
  int frameType = srcType;
  if (IsLdcActive()) {
    const int ldc =
        RunLdcPass(src, srcDesc, srcType, dstMem, dstTexture, dstType, orientation, faces, extra);
    if (ldc == 0) {
      frame = dstMem.buffer;
      frameDesc = dstMem.desc;
      frameType = dstType;
    } else {
      // A failed pass does not end the capture. `frame` still names the source, so with separate
      // buffers the copy below overwrites whatever the pass left in the destination.
      LV_LOGE(LV_TAG_SERVICE, "%s %d: ldc err %d", "InternalRunCaptureImage", __LINE__, ldc);
    }
  }

  // Stands after the lens pass, so that a mask started here fits the corrected frame, and before
  // the statistics, which read the worker's copy of a P010 frame.
  if (m_bUseInnerSkinDetect && !m_bSkinSegPreStarted) {
    StartSkinSegmentation(frame, frameType, orientation);
  }
  // Skipped when the frame is in the destination already, either after a lens pass or because the
  // caller gave one buffer as source and destination.
  if (frame != dstMem.buffer &&
      LVCore::copyHardwareBuffer(frame, frameDesc, orientation, frameType, dstMem.buffer,
                                 dstMem.desc, orientation, dstType) != 0) {
    return kResultCopy;
  }
  // This runs before the dehaze curve exists, which costs nothing: the P010 branch of
  // ConvertImageToTexture does not use the curve.
  if (frameType == kTypeP010 &&
      ConvertImageToTexture(dstTexture, kTypeP010, orientation, dstType) != 0) {
    return kResultConvert;
  }
  if (debug.EnableTimeProfile) LogProfile("PrismoraImageConverTimeProfile", start);

  {
    // The braces end this view, and with it the CPU lock on the buffer, before the later steps
    // write to the buffer or give it to the GPU.
    const Image view = LVCore::adaptAHardwareBuffer(frame, frameType, orientation, true);
    // A P010 frame is measured on the worker's NV12 copy (empty without a worker).
    CollectFrameStatistics(frameType == kTypeP010 ? m_imgSkinSegInput : view, faces);
  }
  RefineCaptureParams(faces);
  // Needs the histogram that CollectFrameStatistics has just filled, and must come before the
  // conversion below, where NV12 and NV21 frames get the curve applied.
  UpdateDehazeLut();

  if (m_bManualSpotlessEnable || m_bBlackHeadEnable) {
    Image view = LVCore::adaptAHardwareBuffer(dstMem.buffer, dstType, orientation, false);
    const int spotless = RunManualSpotless(view, m_imgSkinMaskForEffects, InternalFaces(faces));
    // A failed removal ends the capture here, before the effects and the conversion back, so the
    // destination keeps the frame as it stands at this point.
    if (spotless != 0) return spotless;
    if (debug.EnableTimeProfile) LogProfile("PrismoraImageManualSpotlessTimeProfile", start);
  }
  if (debug.EnablePrismoraCaptureIODump) {
    const Image view = LVCore::adaptAHardwareBuffer(dstMem.buffer, dstType, orientation, true);
    if (!view.empty()) m_framesUtils.SaveFaceRetouchOutput(view);
  }

  // A P010 frame went to its working texture before removal; what removal wrote into the
  // buffer reaches the texture only through a second conversion, made once the write view
  // above is unlocked (a buffer's CPU writes are visible to the GPU only after its unlock).
  const bool removalStep = m_bManualSpotlessEnable || m_bBlackHeadEnable;
  // An NV12 frame is converted once, here. A P010 frame is converted once, above, or twice when
  // removal is on.
  if ((frameType != kTypeP010 || removalStep) &&
      ConvertImageToTexture(dstTexture, frameType, orientation, dstType) != 0) {
    return kResultConvert;
  }
  // Without effects m_nOutputTexture still names working texture A, so the converted frame goes
  // back as it is, including any dehaze.
  if (HasLoadedEffectConfig()) {
    RunEffectEngine(dstTexture, dstMem, dstType, orientation, m_imgSkinMaskForEffects, faces);
  }
  return ConvertTextureToImage(dstTexture, orientation, dstType) != 0 ? kResultConvert : 0;
}

// Reads its pixels from dstTexture, so callers put the frame into the destination buffer first;
// srcType only selects the conversion and the format of working set A. Set A receives the upright
// frame and set B is the engine's second target. Both are borrowed from the pool and stay in the
// members until ReleaseWorkObjects.
int PrismoraImageImpl::ConvertImageToTexture(EGLImageTexture& dstTexture, int srcType,
                                             int orientation, int dstType) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  const int texWidth = static_cast<int>(dstTexture.width);
  const int texHeight = static_cast<int>(dstTexture.height);
  const auto [w, h] = UprightSize(texWidth, texHeight, orientation);
  LV_LOGI(LV_TAG_SERVICE, "[%s][%d], nCorrectWxH:%d x %d, dstNV21.cols x rows:%zu x %zu ",
          "ConvertImageToTexture", __LINE__, w, h, static_cast<size_t>(dstTexture.width),
          static_cast<size_t>(dstTexture.height));
  // Forgetting the earlier loan first means that a failure below leaves zeros in the members, not
  // handles the pool may have deleted.
  ReleaseWorkObjects();
  // Kept from the last capture of this upright size and format, else made now.
  const CaptureWorkPool::Set* workA = nullptr;
  const CaptureWorkPool::Set* workB = nullptr;
  int result =
      m_workPool.AcquireWork(CaptureWorkPool::Work::kA, srcType == kTypeP010, w, h, workA);
  if (result == 0) {
    result =
        m_workPool.AcquireWork(CaptureWorkPool::Work::kB, dstType == kTypeP010, w, h, workB);
  }
  if (result != 0) {
    LV_LOGE(LV_TAG_SERVICE, "[%s][%d], working texture failed %d", "ConvertImageToTexture",
            __LINE__, result);
    // Drops both sets, also when A was acquired and only B failed.
    m_workPool.DropWork();
    return result;
  }
  m_workMemA = workA->mem;
  m_workMemB = workB->mem;
  m_workTextureA = workA->texture;
  m_workTextureB = workB->texture;
  // Lent for this capture: the pool deletes them.
  m_workTextureA.owned = 0;
  m_workTextureB.owned = 0;
  m_nWorkFramebufferA = workA->framebuffer;
  m_nWorkFramebufferB = workB->framebuffer;
  AttachTexture(m_nWorkFramebufferA, m_workTextureA.texture);
  AttachTexture(m_nWorkFramebufferB, m_workTextureB.texture);

  FormatConverter* convert = m_pGLConvert.get();
  const GLuint input = dstTexture.texture;
  const GLuint a = m_workTextureA.texture;
  // The curve has to be valid for this capture and its texture must exist. During the lens pass
  // the flag is still false, so the curve is not applied twice to one frame.
  const bool dehaze = m_bDehazeLutValid && m_pDehazeLut;
  if (convert != nullptr) {
    switch (srcType) {
      case kTypeNV21:
        if (dehaze) {
          convert->ConvertYUVToRGBADehaze(input, texWidth, texHeight, a, w, h, orientation, 1,
                                          m_pDehazeLut, kFullRect);
        } else {
          convert->ConvertYUVToRGBA(input, texWidth, texHeight, a, w, h, orientation, 1, kFullRect);
        }
        break;
      case kTypeNV12:
        if (dehaze) {
          convert->ConvertYUVToRGBASwapUVDehaze(input, texWidth, texHeight, a, w, h, orientation, 1,
                                                m_pDehazeLut, kFullRect);
        } else {
          convert->ConvertYUVToRGBASwapUV(input, texWidth, texHeight, a, w, h, orientation, 1,
                                          kFullRect);
        }
        break;
      case kTypeP010:
        convert->ConvertP010ToRGB10A2(input, texWidth, texHeight, a, w, h, orientation, 1,
                                      kFullRect);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        break;
      default:
        break;
    }
  }
  // Until the engine says otherwise, the converted frame is the result.
  m_nOutputTexture = a;
  return 0;
}

// Gives the service the faces, the source frame if wanted, and the mask, updates it at the upright
// size, and then lets the effect engine render between working textures A and B. It needs a
// successful ConvertImageToTexture before it. The outcome is left in m_nOutputTexture; the return
// value reports only the GL state found before the render.
int PrismoraImageImpl::RunEffectEngine(EGLImageTexture& dstTexture, GLEGLMem& dstMem, int dstType,
                                       int orientation, Image& mask, FaceFeatures* faces) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  const LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  if (faces != nullptr) {
    faces->setPreviewMark(false);
    FillEngineFaceList(*faces, m_faceList, true);
    if (m_pServiceEngine) m_pServiceEngine->SetFaceDataObj(&m_faceList);
  }
  // The engine reads both views during the render; they stay until the next capture
  // replaces them, as the engine keeps their addresses.
  if (m_bNeedSourceImage) {
    const Image frameView = LVCore::adaptAHardwareBuffer(dstMem.buffer, dstType, orientation, true);
    // Into the last capture's copy when the geometry is the same, so no frame is allocated.
    frameView.copyTo(m_imgFrameForEngine);
    // The reset deletes the image whose address the service still holds, so the new address has to
    // be handed over before anything renders.
    m_pFrameImageData.reset(m_imgFrameForEngine.toServiceImage());
    if (m_pServiceEngine) m_pServiceEngine->SetSourceImageData(m_pFrameImageData.get());
  }
  // The workers have to be finished before the mask is used, as it is turned and handed over right
  // below.
  if (!m_vecSkinSegWorkers.empty()) JoinSkinSegWorkers(true);
  // `mask` refers to the caller's member, so it is turned in place and stays upright after this
  // call.
  if (!mask.empty()) ImageUtils::rotate(mask, mask, 1);
  // Done for an empty mask too, so the service does not go on using the mask of an earlier
  // capture.
  m_pMaskImageData.reset(mask.toServiceImage());
  if (m_pServiceEngine) m_pServiceEngine->SetMaskImageData(kSkinMaskKey, m_pMaskImageData.get());

  const auto [w, h] = UprightSize(static_cast<int>(dstTexture.width),
                                  static_cast<int>(dstTexture.height), orientation);
  if (m_pServiceEngine) m_pServiceEngine->UpdateService(w, h);
  const int result = CheckGLError("RunEffectEngine", __LINE__);
  // Out of memory skips the render and leaves the converted frame as the result. Any other error
  // is returned only after rendering.
  if (result == kResultGLOutOfMemory) return result;

  if (m_pEffectEngine && (debug.EnablePrismoraDrawInf || debug.EnablePrismoraDrawEnvInf ||
                          debug.EnablePrismoraDrawFps)) {
    std::vector<std::string> lines;
    auto append = [&lines](const LVCore::TextBlock& block) {
      lines.insert(lines.end(), block.begin(), block.end());
    };
    if (debug.EnablePrismoraDrawInf) {
      append(LVCore::BuildFrameInfoText(m_frameInfo));
      append(LVCore::BuildParamsText(*this));
    }
    if (debug.EnablePrismoraDrawEnvInf) append(LVCore::BuildEnvDebugText(*this));
    if (debug.EnablePrismoraDrawFps) lines.push_back(LVCore::BuildFpsText());
    m_pEffectEngine->SetAlphabetTexts(lines);
  }
  if (m_pEffectEngine) {
    // Returns the name of the texture that holds the result. With A = 7 and B = 9, a 9 selects B,
    // while 0, -1 or 12 leave A in place.
    const int rendered = m_pEffectEngine->Render(
        static_cast<int>(m_workTextureA.texture), static_cast<int>(m_workTextureB.texture), w, h,
        static_cast<int>(m_nWorkFramebufferA), static_cast<int>(m_nWorkFramebufferB), GL_RGBA);
    // Only a working texture can hold the result; anything else keeps the converted frame.
    if (rendered > 0 && (static_cast<uint32_t>(rendered) == m_workTextureA.texture ||
                         static_cast<uint32_t>(rendered) == m_workTextureB.texture)) {
      m_nOutputTexture = static_cast<uint32_t>(rendered);
    }
  }
  return result;
}

// Writes the texture named by m_nOutputTexture into the destination buffer, turned from upright to
// the buffer's orientation, and then gives up the working objects. Another conversion back
// therefore needs a new ConvertImageToTexture first.
int PrismoraImageImpl::ConvertTextureToImage(EGLImageTexture& dstTexture, int orientation,
                                             int dstType) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  const int texWidth = static_cast<int>(dstTexture.width);
  const int texHeight = static_cast<int>(dstTexture.height);
  const auto [w, h] = UprightSize(texWidth, texHeight, orientation);
  // Picks up an error left by the earlier conversion or the render, so a nonzero result does not
  // have to come from this method's own calls.
  int result = CheckGLError("ConvertTextureToImage", __LINE__);
  FormatConverter* convert = m_pGLConvert.get();
  const GLuint output = m_nOutputTexture;
  if (convert != nullptr && output != 0) {
    switch (dstType) {
      case kTypeP010:
        convert->ConvertRGB10A2ToP010(output, w, h, dstTexture.texture, texWidth, texHeight, 1,
                                      orientation, kFullRect);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        break;
      case kTypeNV12:
        convert->ConvertRGBAToYUVSwapUV(output, w, h, dstTexture.texture, texWidth, texHeight, 1,
                                        orientation, kFullRect);
        break;
      case kTypeNV21:
        convert->ConvertRGBAToYUV(output, w, h, dstTexture.texture, texWidth, texHeight, 1,
                                  orientation, kFullRect);
        break;
      default:
        break;
    }
  }
  // Waits until the GPU has written the buffer, because the CPU may read it next, as the output
  // dump does.
  glFinish();
  const int after = CheckGLError("ConvertTextureToImage", __LINE__);
  // The later error wins; without one, the error found at the start is kept.
  if (after != 0) result = after;
  ReleaseWorkObjects();
  return result;
}

// Only forgets the borrowed handles and deletes nothing, since the pool keeps the sets for the
// next capture of the same size and format. Calling it twice does no harm.
void PrismoraImageImpl::ReleaseWorkObjects() {
  m_nWorkFramebufferA = 0;
  m_nWorkFramebufferB = 0;
  m_workMemA = GLEGLMem{};
  m_workMemB = GLEGLMem{};
  for (EGLImageTexture* texture : {&m_workTextureA, &m_workTextureB}) {
    texture->texture = 0;
    texture->owned = 0;
  }
  m_nOutputTexture = 0;
}

}  // namespace Lucernova
