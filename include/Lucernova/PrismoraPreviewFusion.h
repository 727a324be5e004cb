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

struct PreviewFusionHandle;

// Renders the preview stream like PrismoraPreview, with the renderer chosen by a renderer
// configuration file (SetConfigFile) at Initialize: a light renderer with one fixed skin
// retouch, or the full renderer with the library's own face tracker. The full renderer
// delivers each frame one call late: the destination of a DrawTexture call receives the
// frame of the call before it, and the first call after Initialize or Reset passes its
// source through. One thread at a time: calls on one object must not overlap.
//
// Results: 0 success; -1 call not carried out; -2 no renderer behind the object; -2000 not
// initialised (Initialize has not run); -1001 an error inside the renderer; any other code
// is the renderer's own. No standard exception leaves a method; the image and
// hardware-buffer draws give the caller the unprocessed input on -1001.
class LUCERNOVA_EXPORT PrismoraPreviewFusion {
 public:
  PrismoraPreviewFusion();
  // With SetUseInnerEGLEnv(true) the renderer is torn down on a thread of its own, which
  // may still run after the destructor has returned.
  ~PrismoraPreviewFusion();
  PrismoraPreviewFusion(const PrismoraPreviewFusion&) = delete;
  PrismoraPreviewFusion& operator=(const PrismoraPreviewFusion&) = delete;

  // The three settings are kept and reach a renderer at the next Initialize; null counts as
  // empty.
  PrismoraPreviewFusion& SetResourcesPath(const char* path);
  PrismoraPreviewFusion& SetConfigFile(const char* path);
  PrismoraPreviewFusion& SetUseInnerEGLEnv(bool use);

  // Creates the renderer the configuration names (replacing an earlier one) and initialises
  // it; -2 without a renderer behind the object.
  int Initialize();
  // Frees the renderer's resources; the renderer stays until the next Initialize.
  void Release();

  int LoadEffectConfig(EffectIndex index, const char* path);
  int UnloadEffectConfig(EffectIndex index);
  void RefreshEffectConfig();
  int SetFrameInfo(const FrameInfo& info);
  // kLucernovaErrorCode_NonFiniteValue for a NaN or infinite value, which changes nothing.
  int SetEffectParamsValue(ParameterFlag flag, float value);
  int ResetEffectParams();

  // CPU image in, CPU image out.
  int DrawTexture(Image* input, Image* output, FaceFeatures* faces);
  // GL textures in and out, one size for both, in the caller's current context. `image` is
  // an optional CPU copy of the frame for face tracking.
  int DrawTexture(int inputTexture, TextureType inputType, int outputTexture,
                  TextureType outputType, int width, int height, int orientation,
                  FaceFeatures* faces, Image* image);
  // The same with a second (chroma) texture on each side.
  int DrawTexture(int inputTexture, TextureType inputType, int inputTexture2, int outputTexture,
                  TextureType outputType, int outputTexture2, int width, int height,
                  int orientation, FaceFeatures* faces, Image* image);
  // Hardware buffers in and out.
  int DrawTexture(AHardwareBuffer* input, AHardwareBuffer_Desc& inputDesc, TextureType inputType,
                  AHardwareBuffer* output, AHardwareBuffer_Desc& outputDesc, TextureType outputType,
                  int orientation, FaceFeatures* faces, Image* image);
  // Forgets the frame in flight and the tracked faces; the next draw passes through.
  void Reset();
  // Writes the renderer's program binaries under the directory (ending with "/").
  void SaveBinary(const IString& path);
  // The nice value (-20 .. 20) of the renderer's threads.
  void SetThreadPriority(const int priority);

 private:
  PreviewFusionHandle* m_Handle;
};

}  // namespace Lucernova
