#pragma once
// The object behind the exported still-capture renderer: the service and effect engines, the
// loaded effect slots, the parameter state, the last frame information and light state, the
// spot-removal settings, the inner skin segmentation network, the GL objects of a capture
// and, optionally, an EGL context of its own. One thread at a time: every operation but the
// device calls holds the owner-thread guard, and a call overlapping another thread's
// unfinished one throws LVCore::ThreadOwnerConflict without running.
//
// The inner EGL environment makes its context current around the object's GL work and
// afterwards leaves no context current on that thread: a caller that switches the inner
// environment on keeps no context of its own current on that thread across a call.

#include <android/hardware_buffer.h>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/FrameInfo.h"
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
#include "effect/params/ParamsRefiner.h"
#include "render/capture/CaptureModelSession.h"
#include "render/capture/CaptureWorkPool.h"
#include "render/capture/InferenceDevice.h"
#include "render/common/EffectConfigLoader.h"
#include "render/common/RendererDumps.h"
#include "render/common/RendererShared.h"
#include "render/common/TextureFormatConvert.h"
#include "render/gl/EGLImage.h"
#include "service/core/FaceDataObj.h"

namespace EffectEngine {
class EngineInterface;
}

namespace LVAI {
class FaceFeaturesInternal;
}

namespace ServiceEngine {
class ServiceEngineInterface;
class ImageDataInterface;
}  // namespace ServiceEngine

namespace Lucernova {

class EGLEnv;
class FormatConverter;

// Luma statistics of one region: 256 bins, the pixel count (-1: nothing measured) and the
// mean luma.
struct RegionLumaStats {
  LumaBins bins{};
  int32_t count = -1;
  float mean = 0.0f;
};

// The state log reads the renderer's settings through the capture record it derives from;
// the record's fields are the renderer's own members.
class PrismoraImageImpl : public LVCore::CaptureRendererState {
 public:
  PrismoraImageImpl();
  ~PrismoraImageImpl() override;
  PrismoraImageImpl(const PrismoraImageImpl&) = delete;
  PrismoraImageImpl& operator=(const PrismoraImageImpl&) = delete;

  // The accelerator device of the process: made once, however often asked (always true),
  // and destroyed by DeInitDevice.
  static bool initDevice();
  static void DeInitDevice();
  // The device, null when none is open.
  static const InferenceDevice* GetDevice();

  // Stored with one trailing "/" ("res" and "res/" alike, "res//" as it is); "/" alone
  // becomes empty. A null path stores nothing.
  PrismoraImageImpl& SetResourcesPath(const char* path);
  PrismoraImageImpl& SetUseInnerSkinDetect(bool enable);
  // Takes effect at the next Initialize.
  PrismoraImageImpl& SetUseInnerEGLEnv(bool enable);
  bool GetUseInnerEGLEnv();
  // The capture keeps no state for these; they only log.
  PrismoraImageImpl& SetEnableE2EAcne(bool enable);
  PrismoraImageImpl& SetEnableAIEffect(AIEffectType type, bool enable);
  PrismoraImageImpl& SetHardwareAccelerationType(AIEffectType aiEffectType,
                                                 HardwareAccelerationType type);

  // Runs Release first. 0; -2001 without a usable EGL context, -2040 when an engine does not
  // initialise, -2003 when the format converter does not. A second call after success
  // returns 0 and makes nothing. An exception of the skin-network loader is rethrown once
  // both initialisation workers are joined.
  int Initialize();
  // Back to the created state. The switches, the resources path, the frame information and
  // the settings records survive; the parameter maps, the kept working objects and the inner
  // EGL environment do not. Rethrows an exception of an initialisation worker that was
  // still pending.
  void Release();
  // Frees the GL objects of the last capture, also those kept for the next one.
  void ReleaseCaptureResources();

  // The make-current scope for the capture run: true without the inner switch, false with
  // it but without an environment, else the result of making the context current (or
  // releasing it) at the outermost level and true inside.
  bool PushInnerContext();
  bool PopInnerContext();

  // Sets the skin network's input width and height (entries 2 and 3 of a shape of at least
  // four entries); nothing otherwise.
  void SetSkinSegInputSize(int a, int b);

  // Effect configuration, -2000 before Initialize. Load: 0, -1 (file not readable as JSON)
  // or -2002 (a packet failed); a null path unloads the slot. Unload: 0.
  int LoadEffectConfig(int index, const char* path);
  int UnloadEffectConfig(int index);
  void RefreshEffectConfig();
  int LoadEffectConfigImpl(int index, const char* path);
  int LoadEffectPacket(const std::string& path, int index);
  int UnloadEffectConfigImpl(int index);
  void RefreshEffectConfigImpl();
  void ActivateEffectConfig();

  // The exported value setter: mapped, filtered or passed on by the extra options.
  int SetUniqueSliderParamFlag(int flag, float value);
  // Records the value, handles the renderer's switches 10101, 10102 and 10301 and sets all
  // faces otherwise. Always 0.
  int UpdateEffectParamsValue(int flag, float value);
  // Hands the value to every cell that exposes the flag (faceId -1: all faces); nothing
  // before Initialize. 10201 and 10100 also set the black-head strength and the dehaze
  // switch. Always 0.
  int SetEffectParamsValue(int flag, int faceId, float value);
  // The recorded value, else the engine's.
  float GetEffectParamsValue(int flag);
  // The first cell's value of the flag; -1 before Initialize or when unknown, the recorded
  // value + 100 when only recorded.
  float GetEngineParamsValue(int32_t flag) override;
  // The packet path of every slot, for the state log.
  std::map<int32_t, std::string> GetEffectSlotPaths() const override;
  int ResetEffectParams();
  // Per-face values of a capture (gender makeup, gender and age factors), then the light
  // factors.
  void RefineCaptureParams(const FaceFeatures* faces);

  // Keeps the frame information of the next capture: 0, or -2000 before Initialize.
  int SetFrameInfo(const FrameInfo& info);
  // The frame and face luma statistics of a capture's source frame.
  void CollectFrameStatistics(const Image& frame, FaceFeatures* faces);
  // The face-shadow factors of the capture, handed to the service engine.
  void UpdateEnvFactors();
  // The dehaze curve of the capture; needs the renderer's GL context current.
  void UpdateDehazeLut();

  // What the input dumps and parameter logs read of the renderer.
  RendererDumpSource MakeDumpSource();

  // ---- The capture forms: 0 or a negative result code. Each joins the skin workers before
  // it returns. The trailing image is accepted and not used.
  // CPU images (src may be dst). On a failure after the input checks, and when not
  // initialised, dst receives the unprocessed src.
  int RunCaptureImageAndroid(const Image* src, Image* dst, FaceFeatures* faces, Image* extra);
  // GL textures of width x height. On a failure after the input checks, the source texture
  // is converted into the destination.
  int RunCaptureImage(unsigned srcTexture, TextureType srcType, unsigned dstTexture,
                      TextureType dstType, int width, int height, int orientation,
                      FaceFeatures* faces, Image* extra);
  // Hardware buffers of one size, routed by their texture types.
  int RunCaptureImage(AHardwareBuffer* src, AHardwareBuffer_Desc& srcDesc, TextureType srcType,
                      AHardwareBuffer* dst, AHardwareBuffer_Desc& dstDesc, TextureType dstType,
                      int orientation, FaceFeatures* faces, Image* extra);

  // The body of every form: processes the frame of `src` in place in the destination
  // buffer, which GL sees through `dstTexture`. Both types must be YUV.
  int InternalRunCaptureImage(AHardwareBuffer* src, AHardwareBuffer_Desc& srcDesc, int srcType,
                              GLEGLMem& dstMem, EGLImageTexture& dstTexture, int dstType,
                              int orientation, FaceFeatures* faces, Image* extra);
  // The lens-distortion pass: a configuration in slot 80 and flag 238 above 0.
  bool IsLdcActive();
  // Runs the slot-80 cells alone over the frame into the destination buffer and leaves
  // every other slot's cells active.
  int RunLdcPass(AHardwareBuffer* src, AHardwareBuffer_Desc& srcDesc, int srcType, GLEGLMem& dstMem,
                 EGLImageTexture& dstTexture, int dstType, int orientation, FaceFeatures* faces,
                 Image* extra);
  // Takes the two working textures (kept from the last capture of this upright size, or
  // made) and draws the destination texture upright into A.
  int ConvertImageToTexture(EGLImageTexture& dstTexture, int srcType, int orientation, int dstType);
  int RunEffectEngine(EGLImageTexture& dstTexture, GLEGLMem& dstMem, int dstType, int orientation,
                      Image& mask, FaceFeatures* faces);
  // Draws the engine's result back into the destination and gives the working objects
  // back to the pool.
  int ConvertTextureToImage(EGLImageTexture& dstTexture, int orientation, int dstType);

  // ---- Skin segmentation. Without inner skin detection, or without a loaded network (an
  // input shape of fewer than four entries), no worker starts and both masks are emptied.
  void StartSkinSegmentation(AHardwareBuffer* src, int srcType, int orientation);
  // Starts the capture's worker ahead of the capture call; `input` must outlive the next
  // capture call. The mark holds for that one capture.
  void PreStartSkinSegmentation(const Image& input);
  // The worker body: the network's mask of `input` in the input's orientation.
  static void RunSkinSegmentation(PrismoraImageImpl* impl, const Image& input, Image& mask);
  // Joins and forgets every skin worker; with `flush`, glFlush before each join.
  void JoinSkinSegWorkers(bool flush);

  // ---- Spot and black-head removal on the CPU frame (a YUV view, changed in place).
  // 0, or -3000 when a removal pass failed.
  int RunManualSpotless(Image& frame, Image& mask, LVAI::FaceFeaturesInternal* faces);
  // Clears one ellipse per face above the eyes' midline in `mask`: 0, or -1 for a face
  // whose landmark count is not 0, 130, 142 or 194.
  int GenerateIndiaMask(const Image& frame, Image& mask, LVAI::FaceFeaturesInternal* faces,
                        float scale);

  // ---- Face lift: the warp the UV-map service holds from the last capture.
  // Float maps of width x height in `orientation` (1..8) for an image of dstWidth x
  // dstHeight: offsets in its pixels when `offsetMode`, else absolute positions; normalised
  // when the image is smaller than the grid. 0, or -1 (maps untouched) for a bad orientation,
  // without a service engine or without a warp.
  int GetFaceLiftMapping(float* mapX, float* mapY, int width, int height, int orientation,
                         int dstWidth, int dstHeight, bool offsetMode);
  // The same maps as one face-lift packet in `out`, whose capacity `size` must exceed the
  // packet: 0 with `size` the packet length, or -1 (`size` 0 when it did not fit).
  int GetFaceLiftMapping(unsigned char* out, int& size, int width, int height, int orientation,
                         int dstWidth, int dstHeight, bool offsetMode);
  // With a packet made for a width x height grid: the CPU face lift of `src` into `dst`
  // (RGBA or gray of one size). Without one: the current warp drawn over `src` on the GPU
  // and handed back in `dst` as a gray image; -2 when the UV-map service is off, -3004 to
  // -3006 when its buffers cannot be made, 0 doing nothing without an engine or an image.
  int RunFaceLiftImage(const unsigned char* packet, int width, int height, bool relative,
                       Image* src, Image* dst);
  // Attaches the texture at GL_COLOR_ATTACHMENT0 + index (an index of 16 or more is the
  // attachment itself) of the frame buffer, and unbinds it.
  static void AttachTextureToFramebuffer(uint32_t framebuffer, int index,
                                         const EGLImageTexture& texture);
  // Writes the program binaries and the shader and material sources under `directory`,
  // after a "binKernel/" directory (see ExportProgramBinaries): 0, also before Initialize
  // (nothing done), or -1 when the service engine refuses.
  int SaveBinary(const std::string& directory);

  bool m_bIsInit = false;
  bool m_bFaceRetouchConfigInit = false;
  std::unique_ptr<EGLEnv> m_pEGLEnv;
  int32_t m_nMakeCurrentDepth = 0;
  LVCore::ThreadOwnerSlot m_ownerThread{0};
  std::vector<std::pair<std::thread, std::shared_ptr<std::exception_ptr>>> m_vecInitTasks;

  std::shared_ptr<ServiceEngine::ServiceEngineInterface> m_pServiceEngine;
  std::shared_ptr<EffectEngine::EngineInterface> m_pEffectEngine;
  ServiceEngine::FaceDataObj::Holder m_faceList;
  std::unique_ptr<FormatConverter> m_pGLConvert;
  std::unique_ptr<LVCore::ParamConfig> m_pParamConfig;
  std::shared_ptr<CaptureModelSessionHandle> m_pSkinSegNet;
  std::vector<std::thread> m_vecSkinSegWorkers;
  bool m_bSkinSegPreStarted = false;
  // The worker input made by StartSkinSegmentation (the full-size NV12 copy of a P010
  // frame, else the resized frame); kept until the capture body returns.
  Image m_imgSkinSegInput;
  Image m_imgSkinMask;
  Image m_imgSkinMaskForEffects;
  // What the engine read as the frame and the skin mask in the last run.
  Image m_imgFrameForEngine;
  std::shared_ptr<ServiceEngine::ImageDataInterface> m_pFrameImageData;
  std::shared_ptr<ServiceEngine::ImageDataInterface> m_pMaskImageData;
  TextureHandle m_pDehazeLut;
  DehazeConfig m_dehazeConfig;
  EffectExtraOption m_extraOption;
  ParamsRefiner m_refiner;
  EffectPacketOption m_packetOption;
  EnvLightState m_envLightState;
  RetouchFactorState m_retouchState;
  FaceRetouchSwitch m_faceRetouchSwitch;
  LVCore::PrismoraFramesUtils m_framesUtils;

  std::map<int32_t, EffectSlot> m_mapEffectConfig;
  std::map<int32_t, float> m_mapUniqueSlider;
  bool m_bRefreshEffectConfig = false;
  bool m_bNeedSourceImage = false;
  float m_fFillLightFactor = 1.0f;
  float m_fSideLightFactor1 = 1.0f;
  float m_fSideLightFactor2 = 1.0f;
  // The flash and soft-light tags of the last frame of camera type 0.
  int32_t m_nFlashTag = 0;
  int32_t m_nSoftLightTag = 0;
  bool m_bEnableDehaze = false;
  bool m_bDehazeLutValid = false;
  bool m_bManualSpotlessEnable = false;
  bool m_bBlackHeadEnable = false;
  int32_t m_nManualSpotlessType = 0;
  float m_fBlackHeadDegree = 0.0f;
  SpotlessDegree m_manualSpotlessDegree;
  SpotlessDegree m_blackHeadDegree;

  // Frame statistics of the last capture.
  LumaBins m_frameBins{};
  int32_t m_nFramePixelCount = -1;
  RegionLumaStats m_faceStats;
  RegionLumaStats m_sideStats1;
  RegionLumaStats m_sideStats2;

  // The frame buffers and working textures kept from one capture to the next; emptied by
  // Release and ReleaseCaptureResources.
  CaptureWorkPool m_workPool;
  // GL objects of one capture: the working textures are the pool's, lent for the capture.
  Image m_imgWork;
  GLTextureDesc m_inputTexture;
  int32_t m_nInputTextureValues[3] = {-1, -1, -1};
  bool m_bInputTextureValid = false;
  GLEGLMem m_workMemA;
  GLEGLMem m_workMemB;
  EGLImageTexture m_workTextureA;
  EGLImageTexture m_workTextureB;
  uint32_t m_nWorkFramebufferA = 0;
  uint32_t m_nWorkFramebufferB = 0;
  uint32_t m_nOutputTexture = 0;

 private:
  bool EGLEnv_Init();
  int Initialize_EffectEngine();
  void LoadSkinSegNet();
  void InitFaceRetouchConfig();
  // Runs `task` on a new initialisation worker that keeps what it throws.
  void StartInitTask(std::function<void()> task);
  // Joins the workers in order; the last exception they caught, null when none.
  std::exception_ptr JoinInitTasks();
  void ReleaseImpl();
  void ReleaseCaptureResourcesImpl();
  bool PushScope();
  bool PopScope();
  int UpdateEffectParamsValueImpl(int flag, float value);
  int ResetEffectParamsImpl();
  bool ApplyManualSpotless(const LVCore::lv_json& item);
  EffectConfigHooks MakeEffectConfigHooks();
  void SetGlobalFloat(int index, float value);
  // The settings dump of the state log.
  void LogSettings(uint32_t mask);
  // Starts a worker that fills m_imgSkinMask from `input` and copies it for the effects.
  void StartSkinSegWorker(const Image& input);
  bool HasLoadedEffectConfig() const;
  // Activates the cells of the slots for which `take` holds, in slot order.
  void ActivateSlots(const std::function<bool(int)>& take);
  // Gives the working textures and frame buffers back to the pool; the capture holds none
  // afterwards.
  void ReleaseWorkObjects();
  // The image form after its input checks, inside the inner scope.
  int RunImageForm(const Image* src, Image* dst, FaceFeatures* faces, Image* extra);
  int RunTextureForm(unsigned srcTexture, int srcType, unsigned dstTexture, int dstType, int width,
                     int height, int orientation, FaceFeatures* faces, Image* extra);
  int RunBufferForm(AHardwareBuffer* src, AHardwareBuffer_Desc& srcDesc, int srcType,
                    AHardwareBuffer* dst, AHardwareBuffer_Desc& dstDesc, int dstType,
                    int orientation, FaceFeatures* faces, Image* extra);
  // Steps of the body between its entry and its cleanup.
  int RunCaptureSteps(AHardwareBuffer* src, AHardwareBuffer_Desc& srcDesc, int srcType,
                      GLEGLMem& dstMem, EGLImageTexture& dstTexture, int dstType, int orientation,
                      FaceFeatures* faces, Image* extra);

  int GetFaceLiftMappingImpl(float* mapX, float* mapY, int width, int height, int orientation,
                             int dstWidth, int dstHeight, bool offsetMode);
  // The GPU face lift, for a source and destination that are there.
  int RunFaceLiftWarp(const Image& src, Image& dst);

  EffectConfigLoader m_effectLoader;
};

}  // namespace Lucernova
