#pragma once
// The light preview fusion renderer: one fixed moisturising skin retouch on NV21 or NV12
// frames, given as external textures (drawn on the caller's current context) or as hardware
// buffers (drawn in the renderer's own EGL context on its worker thread when it has both,
// else on the caller's). No effect engine, no face data: the strength is the value of
// ParameterFlag 1.
//
// One thread at a time: every operation, construction and destruction included, holds the
// owner-thread guard, and a call overlapping another thread's unfinished one throws
// LVCore::ThreadOwnerConflict without running (the destructor tears down all the same).

#include <android/hardware_buffer.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Lucernova/FrameInfo.h"
#include "config/ParamConfig.h"
#include "core/ThreadOwnerGuard.h"
#include "render/RetouchMoisturizingPass.h"
#include "render/common/RendererShared.h"
#include "render/fusion/PrismoraPreviewFusionImpl.h"

namespace Lucernova {

class EGLEnv;

class PrismoraPreviewFusionLite : public PrismoraPreviewFusionImpl {
 public:
  PrismoraPreviewFusionLite();
  ~PrismoraPreviewFusionLite() override;
  PrismoraPreviewFusionLite(const PrismoraPreviewFusionLite&) = delete;
  PrismoraPreviewFusionLite& operator=(const PrismoraPreviewFusionLite&) = delete;

  // Stored with one trailing "/" ("res" and "res/" alike); empty (or null) stays empty.
  PrismoraPreviewFusionLite& SetResourcesPath(const char* path) override;
  // Kept only; this renderer reads no renderer configuration.
  PrismoraPreviewFusionLite& SetConfigFile(const char* path) override;
  bool GetUseInnerEGLEnv() override;
  // Takes effect at the next Initialize.
  PrismoraPreviewFusionLite& SetUseInnerEGLEnv(bool use) override;

  // Releases, then builds everything anew: 0, -2001 without a usable EGL context, -2040 when
  // the retouch programs do not build.
  int Initialize() override;
  // Back to the created state (status -1); paths, switches, frame information and
  // parameter values survive.
  void Release() override;

  // Nothing is loaded: both return the status.
  int LoadEffectConfig(EffectIndex index, const char* path) override;
  int UnloadEffectConfig(EffectIndex index) override;
  void RefreshEffectConfig() override;
  // Kept only while initialised; returns the status, so earlier values are dropped.
  int SetEffectParamsValue(ParameterFlag flag, float value) override;
  // The status when not initialised, else forgets every value and returns 0.
  int ResetEffectParams() override;
  int SetFrameInfo(const FrameInfo& info) override;

  // Renders nothing: -3003 without input or faces, the status when not initialised, else -1.
  int DrawTexture(Image* input, Image* output, FaceFeatures* faces) override;
  // External NV21 / NV12 textures on the caller's current context; the second textures and
  // the image are not read. 0, -3003 without textures or faces, -3010 for another type, the
  // status when not initialised (nothing written then).
  int DrawTexture(int inputTexture, TextureType inputType, int inputTexture2, int outputTexture,
                  TextureType outputType, int outputTexture2, int inputWidth, int inputHeight,
                  int outputWidth, int outputHeight, int orientation, FaceFeatures* faces,
                  Image* image) override;
  // NV21 / NV12 hardware buffers; see DrawTextureImpl. An exception of the worker is
  // rethrown here.
  int DrawTexture(AHardwareBuffer* input, AHardwareBuffer_Desc& inputDesc, TextureType inputType,
                  AHardwareBuffer* output, AHardwareBuffer_Desc& outputDesc, TextureType outputType,
                  int orientation, FaceFeatures* faces, Image* image) override;
  void Reset() override;
  // Only binds and releases the inner context; no program binary is written.
  void SaveBinary(const std::string& path) override;
  // Not supported by this renderer: logged, nothing changes.
  void SetThreadPriority(int priority) override;

  // The hardware-buffer draw on the calling thread: 0, -1 without a buffer or faces, -3010
  // for another type, -3005 / -3006 when a buffer cannot be carried into GL, the status
  // when not initialised. When not initialised or a buffer cannot be imported, the output
  // receives a copy of the input.
  int DrawTextureImpl(AHardwareBuffer* input, AHardwareBuffer_Desc& inputDesc,
                      TextureType inputType, AHardwareBuffer* output,
                      AHardwareBuffer_Desc& outputDesc, TextureType outputType, int orientation,
                      FaceFeatures* faces);

  // Forgets the process-wide frame-time sums of the three draw forms (tests only).
  static void ResetFrameTimeProfilesForTesting();
  // Runs in every hardware-buffer draw that gets to GL, on the thread that draws, with its
  // context current (tests only).
  std::function<void()> m_drawHookForTesting;

  // Read by the tests.
  bool m_bUseInnerEGLEnv = false;
  int32_t m_nMakeCurrentDepth = 0;
  std::unique_ptr<EGLEnv> m_pEGLEnv;
  bool m_bEnableStandaloneThread = true;  // no operation changes it
  std::shared_ptr<ThreadPool> m_pThreadPool;
  int m_nStatus = -1;
  std::string m_strResourcesPath;
  std::string m_strConfigFilePath;
  FrameInfo m_frameInfo;
  std::unique_ptr<LVCore::ParamConfig> m_pParamConfig;
  std::unique_ptr<RetouchMoisturizingPass> m_pRetouchRender;
  std::map<int32_t, float> m_mapParameter;
  LVCore::ThreadOwnerSlot m_ownerThread{0};

 private:
  // True when a context is usable: the caller's current one, or the inner environment
  // (made here when missing, and left not current).
  bool EGLEnv_Init();
  // The value of ParameterFlag 1, inserted as 0 when missing.
  float TakeStrength();
  void ReleaseImpl();
};

}  // namespace Lucernova
