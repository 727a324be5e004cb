#pragma once
// The object behind the exported capture fusion renderer: a still-capture renderer that
// finds the faces itself. It owns a face detector and an inner PrismoraImageImpl, and a
// renderer configuration read from the file named by SetConfigFile. Before every capture
// it runs the detector on the frame, writing the faces into the caller's record (an output
// here), then hands frame and faces to the inner renderer's capture.
//
// The object adds no owner-thread guard of its own: the detector and the inner renderer
// each guard their operations, and calls on one object must not overlap.

#include <android/hardware_buffer.h>

#include <memory>
#include <string>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/FrameInfo.h"
#include "Lucernova/IString.h"
#include "Lucernova/Image.h"
#include "Lucernova/RendererEnums.h"
#include "effect/params/RendererConfig.h"

namespace Lucernova {

class FaceDetectorImpl;
class PrismoraImageImpl;

class PrismoraImageFusionImpl {
 public:
  // Makes the detector (through the detector factory), then the inner renderer.
  PrismoraImageFusionImpl();
  // Releases the inner renderer, the detector, the configuration and the path, in this order.
  ~PrismoraImageFusionImpl();
  PrismoraImageFusionImpl(const PrismoraImageFusionImpl&) = delete;
  PrismoraImageFusionImpl& operator=(const PrismoraImageFusionImpl&) = delete;

  // Reaches the detector's schedule and the inner renderer at once; null counts as empty.
  void SetResourcesPath(const char* path);
  // The category file of the renderer configuration, read by Initialize; null counts as empty.
  void SetConfigFile(const char* path);
  void SetUseInnerEGLEnv(bool enable);
  // The inner renderer's flag; false without one.
  bool GetUseInnerEGLEnv();
  // Widens the detector's face boxes before each detection.
  void SetUseFullSizeFaceBox(bool enable);

  // Reads the renderer configuration, initialises the detector on a thread of its own while
  // the inner renderer is configured and initialised, then loads the configured effect file
  // at index 0. The inner renderer's result when negative, else 0; -1 without the detector
  // or the inner renderer. A failing detector is only logged.
  int Initialize();
  // The inner renderer's Release; the detector stays.
  void Release();

  // Forwarded to the inner renderer; -2 without one of the two objects.
  int LoadEffectConfig(EffectIndex index, const char* path);
  int UnloadEffectConfig(EffectIndex index);
  int SetFrameInfo(const FrameInfo& info);
  int ResetEffectParams();
  // The inner refresh, then a new detector schedule when the loaded effects need one.
  void RefreshEffectConfig();
  // The inner slider value; for the flags the run-time face schedule reads, also a new
  // detector schedule: -4500 when the detector then fails to initialise. -1 without one of
  // the two objects.
  int SetEffectParamsValue(ParameterFlag flag, float value);

  // The capture forms: faces are detected into `faces` first. -2 without one of the two
  // objects; otherwise the inner renderer's result.
  int RunCaptureImage(Image* image, FaceFeatures* faces);
  int RunCaptureImage(Image* src, Image* dst, FaceFeatures* faces);
  // The source texture is read into an RGBA image for the detector, in the caller's
  // current GL context.
  int RunCaptureImage(unsigned srcTexture, TextureType srcType, unsigned dstTexture,
                      TextureType dstType, int width, int height, int orientation,
                      FaceFeatures* faces);
  int RunCaptureImage(AHardwareBuffer* src, AHardwareBuffer_Desc& srcDesc, TextureType srcType,
                      AHardwareBuffer* dst, AHardwareBuffer_Desc& dstDesc, TextureType dstType,
                      int orientation, FaceFeatures* faces);

  // Forwarded to the inner renderer; -1 without it or for a missing output pointer.
  int GetFaceLiftMapping(float* mapX, float* mapY, int width, int height, int orientation,
                         int dstWidth, int dstHeight, bool offsetMode);
  int GetFaceLiftMapping(unsigned char* out, int& size, int width, int height, int orientation,
                         int dstWidth, int dstHeight, bool offsetMode);
  int RunFaceLiftImage(unsigned char* packet, int width, int height, bool relative, Image* src,
                       Image* dst);
  // The inner renderer's program-binary and resource export; its result is dropped.
  void SaveBinary(const IString& path);

  bool m_bUseFullSizeFaceBox = false;
  std::string m_strConfigFilePath;
  RendererConfig m_rendererConfig;
  std::unique_ptr<FaceDetectorImpl> m_pFaceDetector;
  std::unique_ptr<PrismoraImageImpl> m_pImageImpl;

 private:
  bool HasObjects() const { return m_pFaceDetector != nullptr && m_pImageImpl != nullptr; }
  void LogMissingObjects(const char* function, int line) const;
  // The initialisation task: the fixed schedule options, the file's section, initialize.
  void InitializeFaceDetector();
  // A new run-time schedule when the loaded effects need one: false when there was none
  // (nothing changed), else true with `initialized` holding the detector's answer.
  bool ReinitializeFaceDetector(const char* function, bool logReinitiate, bool& initialized);
  // The detection before a capture, on `frame`, into `faces`.
  void DetectFaces(const Image& frame, FaceFeatures& faces);
  // Whether the configuration asks for the skin worker to start before detection.
  bool PreStartsSkinSegmentation() const;
  // Detection after an optional skin pre-start on `frame`; the pre-started worker is joined
  // when detection throws.
  void PrepareCapture(const Image* frame, FaceFeatures* faces, bool preStart);
};

}  // namespace Lucernova
