#pragma once

#include "Lucernova/Export.h"
#include "Lucernova/FaceFeatures.h"
#include "Lucernova/FrameInfo.h"
#include "Lucernova/IString.h"
#include "Lucernova/Image.h"
#include "Lucernova/RendererEnums.h"

// The Android NDK's hardware buffer and its description (<android/hardware_buffer.h>).
struct AHardwareBuffer;
struct AHardwareBuffer_Desc;

namespace Lucernova {

class PrismoraImageFusionImpl;

// Renders still captures like PrismoraImage, but finds the faces itself: a renderer
// configuration file (SetConfigFile) sets up the library's own face detector and the
// renderer, and before every capture the detector fills the caller's FaceFeatures record
// with the faces of the frame. One thread at a time: calls on one object must not overlap.
//
// Results: 0 success; -1 call not carried out (a debug switch, a missing output, no
// renderer at Initialize); -2 no renderer behind the object; -1001 an error inside the
// renderer; any other code is the renderer's own (-2000 not initialised, -3001 to -3010 a
// refused or failed capture, -4500 the face detector failed to reinitialise ...). No
// standard exception leaves a method; the two-image capture and the hardware-buffer
// capture give the caller the unprocessed input on -1001.
class LUCERNOVA_EXPORT PrismoraImageFusion {
 public:
  PrismoraImageFusion();
  // With SetUseInnerEGLEnv(true) the renderer is torn down on a thread of its own, which
  // may still run after the destructor has returned; the caller's context is not touched.
  ~PrismoraImageFusion();
  PrismoraImageFusion(const PrismoraImageFusion&) = delete;
  PrismoraImageFusion& operator=(const PrismoraImageFusion&) = delete;

  // The process-wide accelerator device, shared with PrismoraImage; they need no object and
  // work whatever the debug switches say. InitDevice gives 1, DeInitDevice 0.
  static int InitDevice();
  static int DeInitDevice();

  // The directory of the shipped resources, for the renderer and the face detector; null
  // counts as empty.
  PrismoraImageFusion& SetResourcesPath(const char* path);
  // The renderer configuration's category file, read by Initialize.
  PrismoraImageFusion& SetConfigFile(const char* path);
  // The renderer draws in an EGL context of its own instead of the caller's; takes effect
  // at the next Initialize.
  PrismoraImageFusion& SetUseInnerEGLEnv(bool use);
  // Has no effect on this renderer.
  PrismoraImageFusion& SetEnableBindiMask(bool enable);
  // The detector widens its face boxes to the full face.
  PrismoraImageFusion& SetUseFullSizeFaceBox(bool enable);

  // -1 without a renderer behind the object.
  int Initialize();
  void Release();

  int LoadEffectConfig(EffectIndex index, const char* path);
  int UnloadEffectConfig(EffectIndex index);
  void RefreshEffectConfig();
  int SetFrameInfo(const FrameInfo& info);
  // kLucernovaErrorCode_NonFiniteValue for a NaN or infinite value, which changes nothing.
  int SetEffectParamsValue(ParameterFlag flag, float value);
  int ResetEffectParams();

  // The capture rendered into its own image; `faces` receives the detected faces.
  int RunCaptureImage(Image* image, FaceFeatures* faces);
  // CPU image in, CPU image out (of the destination's format).
  // -3003, the destination left as it is, when its size is not the source's.
  int RunCaptureImage(Image* source, Image* destination, FaceFeatures* faces);
  // GL textures in and out, one size for both, in the caller's current context.
  int RunCaptureImage(int inputTexture, TextureType inputType, int outputTexture,
                      TextureType outputType, int width, int height, int orientation,
                      FaceFeatures* faces);
  // Hardware buffers in and out, both viewed with `orientation`.
  int RunCaptureImage(AHardwareBuffer* input, AHardwareBuffer_Desc& inputDesc,
                      TextureType inputType, AHardwareBuffer* output,
                      AHardwareBuffer_Desc& outputDesc, TextureType outputType, int orientation,
                      FaceFeatures* faces);

  // Writes the renderer's program binaries and its shader and material sources under the
  // directory.
  void SaveBinary(const IString& path);

  // The face reshaping of the last capture as two float maps of width x height values in
  // `orientation`, for an image of dstWidth x dstHeight: offsets with `offsetMode`, else
  // sampling positions. -1 for a missing map.
  int GetFaceLiftMapping(float* mapX, float* mapY, int width, int height, int orientation,
                         int dstWidth, int dstHeight, bool offsetMode);
  // The same maps packed into `out`, whose capacity is `size` on entry and the packet length
  // on return. -1 for a missing output.
  int GetFaceLiftMapping(unsigned char* out, int& size, int width, int height, int orientation,
                         int dstWidth, int dstHeight, bool offsetMode);
  // Applies a packet made for a width x height grid to `src`, into `dst`.
  int RunFaceLiftImage(unsigned char* packet, int width, int height, bool relative, Image* src,
                       Image* dst);

 private:
  PrismoraImageFusionImpl* m_Handle;
};

}  // namespace Lucernova
