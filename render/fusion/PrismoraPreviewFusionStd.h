#pragma once
// The full preview fusion renderer: a face tracker and a complete preview renderer, with the
// work of a frame spread over three threads. The caller's thread tracks faces, the single
// worker of the renderer's pool ("LVPRPFAsync_0") converts frames in and out of the pipeline's
// hardware buffers (in the renderer's own EGL context when the inner environment is on), and
// the queue runner ("LVPRPFAsyncQR") owns the preview renderer and draws in its EGL context.
//
// One thread at a time: every operation, construction and destruction included, holds the
// owner-thread guard, and a call overlapping another thread's unfinished one throws
// LVCore::ThreadOwnerConflict without running (the destructor tears down all the same).

#include <android/hardware_buffer.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Lucernova/FaceScheduleConfig.h"
#include "Lucernova/FrameInfo.h"
#include "config/ParamConfig.h"
#include "core/ThreadOwnerGuard.h"
#include "effect/params/LightFactors.h"
#include "effect/params/RendererConfig.h"
#include "render/common/RendererDumps.h"
#include "render/common/RendererShared.h"
#include "face/impl/FaceTrackerImpl.h"
#include "render/fusion/FusionPipelineBuffers.h"
#include "render/fusion/PrismoraPreviewFusionImpl.h"
#include "render/fusion/QueueRunner.h"
#include "render/gl/FormatConverter.h"
#include "render/preview/PrismoraPreviewImpl.h"

namespace Lucernova {

class EGLEnv;

class PrismoraPreviewFusionStd : public PrismoraPreviewFusionImpl {
 public:
  // Starts the queue runner and the pool's worker; returns once both threads run.
  PrismoraPreviewFusionStd();
  // Clears the queued frames and the preview renderer on the queue runner, stops it, then
  // clears the conversion objects (on the pool with the inner environment) and joins the pool.
  ~PrismoraPreviewFusionStd() override;
  PrismoraPreviewFusionStd(const PrismoraPreviewFusionStd&) = delete;
  PrismoraPreviewFusionStd& operator=(const PrismoraPreviewFusionStd&) = delete;

  // Stored with one trailing "/" ("res" and "res/" alike); empty (or null) stays empty.
  PrismoraPreviewFusionStd& SetResourcesPath(const char* path) override;
  PrismoraPreviewFusionStd& SetConfigFile(const char* path) override;
  bool GetUseInnerEGLEnv() override;
  // Takes effect at the next Initialize.
  PrismoraPreviewFusionStd& SetUseInnerEGLEnv(bool use) override;

  // Reads the parameter and renderer configuration, then initialises the tracker (when faces
  // are enabled) and the conversion environment on the pool and the preview renderer on the
  // queue runner. The first non-zero of: -2001 (no usable EGL context) or -2003 (the format
  // converter did not build), -4000 (the tracker did not initialise), the preview renderer's
  // code. An exception of a task is rethrown here after every task has finished.
  int Initialize() override;
  // Releases the preview renderer on the queue runner; the status stays.
  void Release() override;

  int LoadEffectConfig(EffectIndex index, const char* path) override;
  int UnloadEffectConfig(EffectIndex index) override;
  void RefreshEffectConfig() override;
  int SetEffectParamsValue(ParameterFlag flag, float value) override;
  int ResetEffectParams() override;
  // Always 0; the record goes with every frame queued after it.
  int SetFrameInfo(const FrameInfo& info) override;

  int DrawTexture(Image* input, Image* output, FaceFeatures* faces) override;
  int DrawTexture(int inputTexture, TextureType inputType, int inputTexture2, int outputTexture,
                  TextureType outputType, int outputTexture2, int inputWidth, int inputHeight,
                  int outputWidth, int outputHeight, int orientation, FaceFeatures* faces,
                  Image* image) override;
  int DrawTexture(AHardwareBuffer* input, AHardwareBuffer_Desc& inputDesc, TextureType inputType,
                  AHardwareBuffer* output, AHardwareBuffer_Desc& outputDesc, TextureType outputType,
                  int orientation, FaceFeatures* faces, Image* image) override;
  void Reset() override;
  // The format converter's binaries under path + "binShader/", then the preview renderer's
  // export into `path` on the queue runner. `path` is expected to end with "/".
  void SaveBinary(const std::string& path) override;
  // The nice value (-20 .. 20) of the queue runner, set before the call returns, and of the
  // pool's worker, set when it reaches the job. Out of range: logged, nothing changes.
  void SetThreadPriority(int priority) override;

  // What the conversion tasks work with.
  FusionTaskContext TaskContext();

  // The callables of one frame, built by the entry forms with the frame's arguments bound.
  using InputTask = std::function<void(std::promise<int>&, std::unique_ptr<UMABuffer>&,
                                       std::unique_ptr<UMABuffer>&)>;
  using OutputTask = std::function<void(std::promise<int>&, FinishedFrame&)>;
  using DrawTask = std::function<void()>;
  // The image faces are tracked on; the texture form's also gives the frame's orientation.
  using FaceImageSource = std::function<Image()>;
  using FaceImageOnInput = std::function<Image(const std::unique_ptr<UMABuffer>&, int32_t&)>;

  // One frame through the pipeline with the caller's faces; always 0.
  int DispatchTasks(const InputTask& input, const OutputTask& output, const DrawTask& draw,
                    int orientation, FaceFeatures* faces);
  // The faces tracked on the face image while the input converts; always 0.
  int DispatchTasksWithFaceTrack(const InputTask& input, const OutputTask& output,
                                 const DrawTask& draw, const FaceImageSource& faceImage,
                                 FaceFeatures* faces);
  // The faces tracked after the input converted, which may be the face image; always 0.
  int DispatchTasksWithFaceTrackOnInput(const InputTask& input, const OutputTask& output,
                                        const DrawTask& draw, const FaceImageOnInput& faceImage,
                                        FaceFeatures* faces);
  // Takes the frame the draw task finished last (nothing while no frame was handed on).
  void task_fetch_fun(std::promise<int>& result, std::mutex& mutex, std::condition_variable& cond,
                      std::deque<FinishedFrame>& queue, FinishedFrame& out);
  // Applies the waiting face schedule and re-initialises the tracker.
  void task_face_reinit_fun(std::promise<bool>& result, bool& changed);
  void task_face_track_fun(std::promise<int>& result, Image faceImage, FaceFeatures* faces,
                           float* brightness);
  // Draws the oldest pending frame on the queue runner and queues it as finished.
  void task_draw_fun(std::mutex& pendingMutex, std::condition_variable& pendingCond,
                     std::deque<PendingFrame>& pending, std::mutex& finishedMutex,
                     std::condition_variable& finishedCond, std::deque<FinishedFrame>& finished);
  // The hardware-buffer form through the pipeline.
  int DrawTextureCacheFrame(AHardwareBuffer* input, AHardwareBuffer_Desc& inputDesc,
                            TextureType inputType, AHardwareBuffer* output,
                            AHardwareBuffer_Desc& outputDesc, TextureType outputType,
                            int orientation, FaceFeatures* faces, Image* image);

  // The face-shadow factor of the frame, computed on every third frame and moved halfway to
  // each new value; 1.0 while the environment light is off.
  float StaticGrayFaceHist(Image* image, FaceFeatures* faces);
  // The parameter flags the run-time face schedule depends on.
  static bool IsFaceScheduleFlag(int32_t flag);

  // Lets the next valid SetThreadPriority log the once-per-process warning again (tests only).
  static void ResetPriorityWarningForTesting();

  // Read by the tests; the order is the order of construction.
  std::unique_ptr<FaceTrackerImpl> m_pFaceTracker;
  std::unique_ptr<PrismoraPreviewImpl> m_pPreviewImpl;
  std::optional<int32_t> m_optThreadPriority;
  std::atomic<int32_t> m_nFrameCount{0};
  std::shared_ptr<ThreadPool> m_pThreadPool;
  bool m_bUseInnerEGLEnv = false;
  int32_t m_nMakeCurrentDepth = 0;
  std::unique_ptr<EGLEnv> m_pEGLEnv;
  int m_nStatus = -1;
  std::string m_strResourcesPath;
  std::string m_strConfigFilePath;
  std::unique_ptr<LVCore::ParamConfig> m_pParamConfig;
  std::unique_ptr<FormatConverter> m_pFormatConverter;
  FrameInfo m_frameInfo;
  RendererConfig m_rendererConfig;
  std::mutex m_mutexFaceSchedule;
  bool m_bFaceScheduleChanged = false;
  FaceScheduleConfig m_faceScheduleConfig;
  std::map<int32_t, float> m_mapParameter;
  EnvLightState m_envLightState;
  int32_t m_nGrayHistFrame = 0;
  float m_fFaceShadowFactor = 1.0f;
  std::unique_ptr<UMABufferPool> m_pUMABufferPool;
  std::unique_ptr<UMATextureCache> m_pInputTextureCache;
  std::unique_ptr<UMATextureCache> m_pDrawTextureCache;
  std::unique_ptr<QueueRunner> m_pQueueRunner;
  std::mutex m_mutexPending;
  std::condition_variable m_condPending;
  std::deque<PendingFrame> m_queuePending;
  std::mutex m_mutexFinished;
  std::condition_variable m_condFinished;
  std::deque<FinishedFrame> m_queueFinished;
  LVCore::ThreadOwnerSlot m_ownerThread{0};

 private:
  // True when a context is usable: the caller's current one, or the inner environment (made
  // here when missing, and left not current).
  bool EGLEnv_Init();
  // The environment step of Initialize: the conversion context and the format converter.
  int InitializeConversion();
  // The renderer step of Initialize, on the queue runner.
  int InitializePreview();
  // The destruction steps after the guard; each goes on when an earlier one failed.
  void TearDown();
  // A copy of the schedule the tracker uses now.
  FaceScheduleConfig TakeSchedule();
  // Leaves the run-time schedule for the pipeline when it differs from `current`.
  void CheckFaceSchedule(const FaceScheduleConfig& current);
  // Parameter work on the queue runner: waited for in the sequential mode, else posted.
  void RunParameterWork(std::function<void()> work);
  // Queues the frame for the draw task and posts the task.
  void QueuePendingFrame(std::unique_ptr<UMABuffer> input, std::unique_ptr<UMABuffer> spare,
                         const FaceFeatures& faces, int32_t orientation, float brightness,
                         const DrawTask& draw);
  // The renderer's view for the dumps.
  RendererDumpSource MakeDumpSource();
};

}  // namespace Lucernova
