#pragma once
// The interface of the preview fusion renderers that the exported PrismoraPreviewFusion
// holds: the light synchronous renderer and the asynchronous one. The order of the virtual
// operations is part of the interface and stays as it is.

#include <android/hardware_buffer.h>

#include <string>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/FrameInfo.h"
#include "Lucernova/Image.h"
#include "Lucernova/RendererEnums.h"

namespace Lucernova {

class PrismoraPreviewFusionImpl {
 public:
  virtual ~PrismoraPreviewFusionImpl();

  virtual PrismoraPreviewFusionImpl& SetResourcesPath(const char* path) = 0;
  virtual PrismoraPreviewFusionImpl& SetConfigFile(const char* path) = 0;
  virtual bool GetUseInnerEGLEnv() = 0;
  virtual PrismoraPreviewFusionImpl& SetUseInnerEGLEnv(bool use) = 0;
  virtual int Initialize() = 0;
  virtual void Release() = 0;
  virtual int LoadEffectConfig(EffectIndex index, const char* path) = 0;
  virtual int UnloadEffectConfig(EffectIndex index) = 0;
  virtual void RefreshEffectConfig() = 0;
  virtual int SetEffectParamsValue(ParameterFlag flag, float value) = 0;
  virtual int ResetEffectParams() = 0;
  virtual int SetFrameInfo(const FrameInfo& info) = 0;
  // CPU image in, CPU image out.
  virtual int DrawTexture(Image* input, Image* output, FaceFeatures* faces) = 0;
  // GL textures in and out; the second texture of each side is the chroma texture of a
  // two-texture frame, 0 when there is none.
  virtual int DrawTexture(int inputTexture, TextureType inputType, int inputTexture2,
                          int outputTexture, TextureType outputType, int outputTexture2,
                          int inputWidth, int inputHeight, int outputWidth, int outputHeight,
                          int orientation, FaceFeatures* faces, Image* image) = 0;
  // Hardware buffers in and out.
  virtual int DrawTexture(AHardwareBuffer* input, AHardwareBuffer_Desc& inputDesc,
                          TextureType inputType, AHardwareBuffer* output,
                          AHardwareBuffer_Desc& outputDesc, TextureType outputType, int orientation,
                          FaceFeatures* faces, Image* image) = 0;
  virtual void Reset() = 0;
  virtual void SaveBinary(const std::string& path) = 0;
  virtual void SetThreadPriority(int priority) = 0;
};

}  // namespace Lucernova
