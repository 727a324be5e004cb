#pragma once

#include <string>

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

class PrismoraPreviewImpl;

// Renders the loaded beauty effects onto preview frames given as CPU images, GL textures
// or hardware buffers. One thread at a time: calls on one object must not overlap.
//
// Results: 0 success; -1 call not carried out (a debug switch, an unsupported call);
// -2 no renderer behind the object; -1001 an error inside the renderer; any other code
// is the renderer's own (-2000 not initialised, -3001 an unsupported format, -3003 no
// face data ...). No standard exception leaves a method; the image-to-image and
// hardware-buffer draws give the caller the unprocessed input on -1001.
class LUCERNOVA_EXPORT PrismoraPreview {
 public:
  PrismoraPreview();
  // With SetUseInnerEGLEnv(true) the renderer is torn down on a thread of its own, which
  // may still run after the destructor has returned; the caller's context is not touched.
  ~PrismoraPreview();
  PrismoraPreview(const PrismoraPreview&) = delete;
  PrismoraPreview& operator=(const PrismoraPreview&) = delete;

  // The directory of the shipped resources; null counts as empty.
  PrismoraPreview& SetResourcesPath(const char* path);
  // Both take effect at the next Initialize.
  PrismoraPreview& SetEnableStandaloneThread(bool enable);
  PrismoraPreview& SetEnableAIEffect(AIEffectType type, bool enable);
  // The renderer draws in an EGL context of its own instead of the caller's.
  PrismoraPreview& SetUseInnerEGLEnv(bool use);

  // 0 ready (also when already initialised); -2001 no EGL context (none current on the
  // calling thread, or the renderer's own could not be made); -2002 the resources folder
  // lacks a readable "lucernova_param.json" or the default effect configuration it names
  // ("render/Effect/configuration_preview_classical.json" unless it names another);
  // -2003 the format-conversion programs could not be built; -2040 the service or effect
  // engine did not start; -2 no renderer behind the object; -1001 an exception inside the
  // renderer. A renderer that did not get 0 is not ready: its frame calls give -2000.
  int Initialize();
  void Release();

  // A retained entry point without function: -1.
  int LoadRetouchConfig(int type);
  int LoadEffectConfig(EffectIndex index, const char* path);
  int UnloadEffectConfig(EffectIndex index);
  void RefreshEffectConfig();
  int SetFrameInfo(const FrameInfo& info);

  // kLucernovaErrorCode_NonFiniteValue for a NaN or infinite value, which changes nothing.
  int SetEffectParamsValue(ParameterFlag flag, float value);
  int ResetEffectParams();
  // -1.0 without a renderer.
  float GetEffectParamsValue(ParameterFlag flag);

  // Faces, in every form: in pixels of the frame as it is passed, before its orientation
  // (the image's own, or `orientation`) turns it upright, with y growing downwards; row 0 of
  // a texture or buffer is y 0, the row that uploading a top-down image puts first. Do not
  // turn the faces upright yourself. Landmarks follow the record's 142-point order (outline
  // points 0-32 first, as getFaceLandmark2D returns them). The draw sets the record's
  // detection shape to the frame's size and orientation, so faces found on a scaled copy of
  // the frame are scaled to it first (FaceFeatures::resize).
  //
  // CPU image in, CPU image out.
  int DrawTexture(Image* input, Image* output, FaceFeatures* faces);
  // CPU image in, GL texture out.
  int DrawTexture(Image* input, int outputTexture, TextureType outputType, FaceFeatures* faces);
  // GL texture in and out, one size for both; `image` is an optional CPU copy of the input.
  int DrawTexture(int inputTexture, TextureType inputType, int outputTexture,
                  TextureType outputType, int width, int height, int orientation,
                  FaceFeatures* faces, Image* image);
  // The same with a second texture on each side (the chroma of a two-texture YUV frame).
  int DrawTexture(int inputTexture, TextureType inputType, int inputTexture2, int outputTexture,
                  TextureType outputType, int outputTexture2, int width, int height,
                  int orientation, FaceFeatures* faces, Image* image);
  // Hardware buffers in and out, both viewed with `orientation`.
  int DrawTexture(AHardwareBuffer* input, AHardwareBuffer_Desc& inputDesc, TextureType inputType,
                  AHardwareBuffer* output, AHardwareBuffer_Desc& outputDesc, TextureType outputType,
                  int orientation, FaceFeatures* faces, Image* image);

  // The effect-mode file name ("effect_mode_youth.json" ...) that the frames propose for
  // their main face while parameter 10103 is 1.0; empty before any proposal and when the
  // last frame had no face. A new proposal first switches the loaded effect packets to
  // that mode, except in slots the caller loaded something else into; parameter values
  // other than 10103 then need setting again. 0, or -1 without a renderer or on an error.
  int GetAIEffectPacket(IString& packet);
  // Writes the renderer's GL program binaries and its shader and material sources into
  // "binShader/", "binShader/binShaders64/" and "resourceSource/" of the folder `directory`,
  // which ends with "/" (without it the names are appended to its last part, so the output
  // lies beside it). 0 (also before Initialize, doing nothing), or -1 without a renderer,
  // for an empty path, when a folder cannot be made (a regular file in the way), when the
  // renderer refuses, when no file was written, or on another error.
  int SaveBinary(const std::string& directory);

 private:
  PrismoraPreviewImpl* m_Handle;
};

}  // namespace Lucernova
