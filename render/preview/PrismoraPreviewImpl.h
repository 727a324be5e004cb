#pragma once
// The object behind the exported preview renderer: the service and effect engines, the
// loaded effect slots, the parameter state, the light state, an optional EGL context of its
// own and an optional standalone render thread. One thread at a time: every public
// operation holds the owner-thread guard, and a call overlapping another thread's
// unfinished one throws LVCore::ThreadOwnerConflict without running.

#include <EGL/egl.h>
#include <android/hardware_buffer.h>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/FrameInfo.h"
#include "Lucernova/IString.h"
#include "Lucernova/Image.h"
#include "Lucernova/RendererEnums.h"
#include "config/FramesUtils.h"
#include "config/ParamConfig.h"
#include "config/RendererState.h"
#include "core/SpotlessDegree.h"
#include "core/ThreadOwnerGuard.h"
#include "effect/params/Dehaze.h"
#include "effect/params/EffectExtraOption.h"
#include "effect/params/LightFactors.h"
#include "effect/params/ParamGradient.h"
#include "effect/params/ParamsRefiner.h"
#include "render/common/EffectConfigLoader.h"
#include "render/common/RendererShared.h"
#include "render/gl/EGLImage.h"
#include "service/core/FaceDataObj.h"

namespace EffectEngine {
class EngineInterface;
}

namespace ServiceEngine {
class ImageDataInterface;
class ServiceEngineInterface;
}  // namespace ServiceEngine

namespace Lucernova {

class EGLEnv;
class FormatConverter;
struct RendererDumpSource;

// The state log reads the renderer's settings through the preview record it derives from;
// the record's fields are the renderer's own members.
class PrismoraPreviewImpl : public LVCore::PreviewRendererState {
 public:
  PrismoraPreviewImpl();
  ~PrismoraPreviewImpl() override;
  PrismoraPreviewImpl(const PrismoraPreviewImpl&) = delete;
  PrismoraPreviewImpl& operator=(const PrismoraPreviewImpl&) = delete;

  // Stored with one trailing "/" ("res" and "res/" alike); "/" alone becomes empty.
  PrismoraPreviewImpl& SetResourcesPath(const char* path);
  // Both take effect at the next Initialize.
  PrismoraPreviewImpl& SetEnableStandaloneThread(bool enable);
  PrismoraPreviewImpl& SetUseInnerEGLEnv(bool use);
  bool GetUseInnerEGLEnv();
  // Only kAIEffectType_E2EacneLight, and only before Initialize.
  PrismoraPreviewImpl& SetEnableAIEffect(AIEffectType type, bool enable);

  // 0; -2001 without a usable EGL context, -2040 when an engine does not initialise, -2003
  // when the format converter does not. A second call returns 0 and makes nothing.
  int Initialize();
  // Back to the created state; parameters, switches, the resources path, the standalone
  // thread and the EGL environment survive.
  void Release();

  // Effect configuration: 0, -1 (file not readable as JSON) or -2002 (a packet failed).
  int LoadEffectConfig(int index, const char* path);
  int LoadEffectPacket(const std::string& path, int index);
  // Always 0.
  int UnloadEffectConfig(int index);
  void RefreshEffectConfig();
  void ActivateEffectConfig();

  // The exported value setter: mapped, filtered or passed on by the extra options.
  int SetUniqueSliderParamFlag(int flag, float value);
  // Records the value, handles the renderer's own switches, sets all faces.
  int UpdateEffectParamsValue(int flag, float value);
  // Hands the value to every cell that exposes the flag (faceId -1: all faces); nothing
  // before Initialize.
  int SetEffectParamsValue(int flag, int faceId, float value);
  float GetEffectParamsValue(int flag, bool recordedOnly);
  // The first cell's value of the flag; -1 before Initialize or when unknown, the recorded
  // value + 100 when only recorded.
  float GetEngineParamsValue(int32_t flag) override;
  std::map<int32_t, std::string> GetEffectSlotPaths() const override;
  int ResetEffectParams();

  // Frames. Every form returns 0 or a negative code: -2000 before Initialize, -3003 without
  // input or faces, -3001 for an unsupported type pair, -3005 / -3006 when the input cannot
  // be carried into GL, -3008 when the read-back into the caller's image fails.
  // CPU image in, CPU image out; on failure the input is copied into the output.
  int DrawTexture(Image* in, Image* out, FaceFeatures* faces);
  // CPU image in, GL texture of `outType` out.
  int DrawTexture(Image* in, int outTexture, TextureType outType, FaceFeatures* faces);
  // The body of every form: `inTexture` (of `inType`, refWidth x refHeight, of which the
  // width x height corner is the frame) in `orientation`, into `outTexture` of `outType`.
  // `cpuFrame` (may be null) is a CPU copy of the frame for effects that need one.
  int DrawTextureImpl(int inTexture, TextureType inType, int inFbo, int outTexture,
                      TextureType outType, int outFbo, int refWidth, int refHeight, int width,
                      int height, int orientation, FaceFeatures* faces, Image* cpuFrame);
  // Hardware buffers in and out; on the standalone render thread when it runs with the inner
  // EGL environment, else on the caller's. An exception of the render thread is rethrown
  // here. On failure the input is copied into the output.
  int DrawTextureThreadBlock(AHardwareBuffer* in, AHardwareBuffer_Desc& inDesc, TextureType inType,
                             AHardwareBuffer* out, AHardwareBuffer_Desc& outDesc,
                             TextureType outType, int orientation, FaceFeatures* faces,
                             Image* cpuFrame);
  // Camera information of the coming frames; always 0.
  int SetFrameInfo(const FrameInfo& info);
  // Faces (and, when the effects need it, the CPU frame) to the service engine.
  void UpdateFrameInfo(FaceFeatures* faces, Image* cpuFrame);
  // The effect engine over the pair with the debug overlays; the name of the texture that
  // holds the result, -1 when nothing was rendered. With `readOnlyInput`, the cells read the
  // frame from that texture and never draw into it; the result may be that texture.
  int RenderEffects(int textureA, int fboA, int textureB, int fboB, int width, int height,
                    int readOnlyInput = 0);
  // Runs `task` with the renderer's GL context current under the owner-thread guard; 0. An
  // empty task throws std::bad_function_call.
  int RunInContext(const std::function<void()>& task);
  // The dump name and the parameter log of a frame described by `desc`.
  void BeginFrameRecord(const AHardwareBuffer_Desc& desc, FaceFeatures* faces);

  // The effect mode the last frames proposed (empty when the last proposal found no face);
  // when it differs from the mode in force, its effect packets are switched in first,
  // except in slots the caller has loaded something else into. Always 0.
  int GetAIEffectPacket(IString& packet);
  // Writes the program binaries and the shader and material sources under `directory`
  // (see ExportProgramBinaries): 0, also before Initialize (nothing done), or -1 when the
  // service engine refuses.
  int SaveBinary(const std::string& directory);

  // Forgets the process-wide frame-time sums of the draw forms (tests only).
  static void ResetFrameTimeProfilesForTesting();
  // Runs at the start of every hardware-buffer draw, on the thread that draws (tests only).
  std::function<void()> m_drawHookForTesting;

  // The standalone render thread, null when off.
  const std::shared_ptr<ThreadPool>& GetStandaloneThreadPool() const { return m_pThreadPool; }

  bool m_bIsInit = false;
  LVCore::ThreadOwnerSlot m_ownerThread{0};
  std::unique_ptr<EGLEnv> m_pEGLEnv;
  int32_t m_nMakeCurrentDepth = 0;
  std::shared_ptr<ThreadPool> m_pThreadPool;
  std::unique_ptr<LVCore::ParamConfig> m_pParamConfig;
  std::shared_ptr<ServiceEngine::ServiceEngineInterface> m_pServiceEngine;
  std::shared_ptr<EffectEngine::EngineInterface> m_pPreviewObj;
  ServiceEngine::FaceDataObj::Holder m_faceList;
  std::unique_ptr<FormatConverter> m_pGLConvert;
  TextureHandle m_pDehazeLut;
  DehazeConfig m_dehazeConfig;
  bool m_bEnableDehaze = false;
  bool m_bDehazeLutValid = false;
  std::map<int32_t, EffectSlot> m_mapEffectConfig;
  bool m_bRefreshEffectConfig = false;
  bool m_bNeedSourceImage = false;
  std::map<int32_t, float> m_mapUniqueSlider;
  EnvLightState m_envLightState;
  RetouchFactorState m_retouchState;
  EffectPacketOption m_packetOption;
  EffectExtraOption m_extraOption;
  ParamsRefiner m_refiner;
  AgeThresholds m_ageThresholds;
  std::unique_ptr<ParamGradientController> m_pGradientController;
  SpotlessDegree m_acneLightDegree;
  float m_fAcneLightStrength = 0.0f;
  int32_t m_nModeFaceId = -1;
  bool m_bModeMale = false;
  float m_fModeMaleScore = -1.0f;
  LVCore::PrismoraFramesUtils m_framesUtils;

  // Frame state of the draws.
  int32_t m_nBufferWidth = 0;
  int32_t m_nBufferHeight = 0;
  TextureHandle m_pWorkTextureA;
  TextureHandle m_pWorkTextureB;
  // An RGBA output at orientation 1 starts on the front side of the effect pair, so that an
  // even number of passes ends in it; follows where the last frame's result ended.
  bool m_bOutputTakesFront = false;
  // The hardware-buffer form draws one buffer in place: input and output share their pixels.
  bool m_bFrameInPlace = false;
  int32_t m_nEnvCounter = 0;
  float m_fEnvLightFactorPrev = 1.0f;
  float m_fEnvRetouchFactorPrev = 1.0f;
  float m_fFillLightFactor = 1.0f;
  GLEGLMem m_eglInputImage;
  GLEGLMem m_eglReadBack;
  std::unique_ptr<Image> m_pReadBackImage;
  std::unique_ptr<ServiceEngine::ImageDataInterface> m_pImageData;
  uint32_t m_nInputTexture = 0;
  int32_t m_nInputTextureWidth = 0;
  int32_t m_nInputTextureHeight = 0;
  uint32_t m_nInputTextureTarget = 0;
  uint32_t m_nOutputTexture = 0;
  int32_t m_nOutputTextureWidth = 0;
  int32_t m_nOutputTextureHeight = 0;
  uint32_t m_nOutputTextureTarget = 0;
  EGLDisplay m_eglDisplay = EGL_NO_DISPLAY;
  int32_t m_nStatsCounter = 0;
  int32_t m_nDehazeCounter = 0;
  LumaBins m_lumaHistogram{};
  int32_t m_nLumaPixelCount = 0;
  LumaBins m_faceHistogram{};
  int32_t m_nFaceHistCount = -1;
  float m_fFaceHistMean = 0.0f;
  IString m_strEffectMode;
  IString m_strProposedMode;

 private:
  int DrawHardwareBuffer(AHardwareBuffer* in, AHardwareBuffer_Desc& inDesc, TextureType inType,
                         AHardwareBuffer* out, AHardwareBuffer_Desc& outDesc, TextureType outType,
                         int orientation, FaceFeatures* faces, Image* cpuFrame);
  // The body of the image-to-image form, inside the guard and the make-current scope.
  int DrawImageToImage(Image* in, Image* out, FaceFeatures* faces);
  // Working textures A and B of w x h (upright) in `internalFormat`, kept while the size stays.
  void GenOrientationBuffer(int width, int height, int internalFormat);
  // Carries a CPU image into GL through m_eglInputImage; `texture` receives a texture over it.
  int ConvertToTexture(Image* image, EGLImageTexture& texture);
  void ReadBackInputTexture(int inTexture, int width, int height, int orientation, int inType);
  void CollectFrameStatistics(Image* cpuFrame, FaceFeatures* faces);
  void UpdateEnvLightFactor();
  void UpdateDehazeLut();
  void RefinePreviewParams(FaceFeatures* faces);
  // The value of a parameter recorded in m_mapParameter, under a nested guard.
  bool ReadRecordedParameter(int flag, float& value);
  // The renderer's view for the dumps and parameter logs.
  RendererDumpSource MakeDumpSource();
  // Deletes the frame road's GL objects and buffers (inside the make-current scope).
  void ReleaseFrameObjects();

  bool EGLEnv_Init();
  int CreateStandaloneThread(int count);
  void ReleaseStandaloneThread();
  void PushInnerContext();
  void PopInnerContext();
  void ReleaseImpl();
  int UnloadEffectConfigImpl(int index);
  void ActivateEffectConfigImpl();
  int ResetEffectParamsImpl();
  int UpdateEffectParamsValueImpl(int flag, float value);
  EffectConfigHooks MakeEffectConfigHooks();
  // Destroys the slots' effect data and the slots with the effect engine.
  void DropEffectEngine();
  // The settings dump of the state log.
  void LogSettings(uint32_t mask);

  EffectConfigLoader m_effectLoader;
};

}  // namespace Lucernova
