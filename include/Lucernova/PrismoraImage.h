#pragma once

#include <string>

#include "Lucernova/Export.h"
#include "Lucernova/FaceFeatures.h"
#include "Lucernova/FrameInfo.h"
#include "Lucernova/IVector.h"
#include "Lucernova/Image.h"
#include "Lucernova/RendererEnums.h"

// The Android NDK's hardware buffer and its description (<android/hardware_buffer.h>).
struct AHardwareBuffer;
struct AHardwareBuffer_Desc;

namespace Lucernova {

class PrismoraImageImpl;

// Renders the loaded beauty effects onto still captures given as CPU images, GL textures
// or hardware buffers. One thread at a time: calls on one object must not overlap.
//
// Results: 0 success; -1 call not carried out (a debug switch, an unsupported call);
// -2 no renderer behind the object; -1001 an error inside the renderer; any other code
// is the renderer's own (-2000 not initialised, -3001 to -3010 a refused or failed
// capture, -3003 a missing input or face record ...). No standard exception leaves a
// method; the four-argument image capture and the hardware-buffer capture give the caller
// the unprocessed input on -1001.
class LUCERNOVA_EXPORT PrismoraImage {
 public:
  PrismoraImage();
  // With SetUseInnerEGLEnv(true) the renderer is torn down on a thread of its own, which
  // may still run after the destructor has returned; the caller's context is not touched.
  ~PrismoraImage();
  PrismoraImage(const PrismoraImage&) = delete;
  PrismoraImage& operator=(const PrismoraImage&) = delete;

  // The process-wide accelerator device, shared by every capture renderer; they need no
  // object and work whatever the debug switches say. InitDevice gives 1 (the device is
  // there), DeInitDevice 0.
  static int InitDevice();
  static int DeInitDevice();

  // The directory of the shipped resources; null counts as empty.
  PrismoraImage& SetResourcesPath(const char* path);
  // The renderer finds the skin itself with its own network.
  PrismoraImage& SetUseInnerSkinDetect(bool enable);
  // The renderer draws in an EGL context of its own instead of the caller's; takes effect
  // at the next Initialize.
  PrismoraImage& SetUseInnerEGLEnv(bool use);
  PrismoraImage& SetEnableE2EAcne(bool enable);
  PrismoraImage& SetEnableAIEffect(AIEffectType type, bool enable);
  PrismoraImage& SetHardwareAccelerationType(AIEffectType aiEffectType,
                                             HardwareAccelerationType type);

  // 0 ready (also when already initialised); -2001 no EGL context (none current on the
  // calling thread, or the renderer's own could not be made); -2002 the resources folder
  // lacks a readable "lucernova_param.json" or the default effect configuration it names
  // ("render/Effect/configuration_capture_classical.json" unless it names another);
  // -2003 the format-conversion programs could not be built; -2040 the service or effect
  // engine did not start; -2 no renderer behind the object; -1001 an exception inside the
  // renderer (the skin network's loading among them). A renderer that did not get 0 is
  // not ready: its captures give -2000.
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
  // -2.0 without a renderer, -1001.0 after an error inside it.
  float GetEffectParamsValue(ParameterFlag flag);

  // Faces, in every form: in pixels of the frame as it is passed, before its orientation
  // (the image's own, or `orientation`) turns it upright, with y growing downwards; row 0 of
  // a texture or buffer is y 0, the row that uploading a top-down image puts first. Do not
  // turn the faces upright yourself. Landmarks follow the record's 142-point order (outline
  // points 0-32 first, as getFaceLandmark2D returns them). The capture sets the record's
  // detection shape to the frame's size and orientation, so faces found on a scaled copy of
  // the frame are scaled to it first (FaceFeatures::resize).
  //
  // The capture rendered into its own image.
  int RunCaptureImage(Image* image, FaceFeatures* faces, Image* extra);
  // CPU image in, CPU image out (of the destination's format).
  // -3003, the destination left as it is, when its size is not the source's.
  int RunCaptureImage(Image* source, Image* destination, FaceFeatures* faces, Image* extra);
  // GL textures in and out, one size for both.
  int RunCaptureImage(int inputTexture, TextureType inputType, int outputTexture,
                      TextureType outputType, int width, int height, int orientation,
                      FaceFeatures* faces, Image* extra);
  // Hardware buffers in and out, both viewed with `orientation`.
  int RunCaptureImage(AHardwareBuffer* input, AHardwareBuffer_Desc& inputDesc,
                      TextureType inputType, AHardwareBuffer* output,
                      AHardwareBuffer_Desc& outputDesc, TextureType outputType, int orientation,
                      FaceFeatures* faces, Image* extra);

  // Writes the renderer's GL program binaries and its shader and material sources into
  // "binKernel/", "binShader/", "binShader/binShaders64/" and "resourceSource/" of the
  // folder `directory`, which ends with "/" (without it the names are appended to its last
  // part, so the output lies beside it). 0 (also before Initialize, doing nothing), or -1
  // without a renderer, for an empty path, when a folder cannot be made (a regular file in
  // the way), when the renderer refuses, when no file was written, or on another error.
  int SaveBinary(const std::string& directory);

  // Face lift: the face-reshaping warp of the last capture as sampling maps, so that the
  // same warp can be applied to another rendition of the frame. Each map holds width x
  // height float values, row-major, for a grid in `orientation` (EXIF 1..8); dstWidth x
  // dstHeight is the size of the image the maps are for. With `offsetMode` the values are
  // offsets in pixels of that image (sample at x + offset), otherwise absolute positions;
  // when the image is smaller than the grid they stay normalised offsets (1.0 = the whole
  // side). 0, or -1 (maps untouched) for a null map, a bad orientation, no renderer or no
  // warp.
  int GetFaceLiftMapping(float* mapX, float* mapY, int width, int height, int orientation,
                         int dstWidth, int dstHeight, bool offsetMode);
  // A retained entry point without function: -1.
  int GetFaceLiftMapping(IVector<unsigned char>& mapX, IVector<unsigned char>& mapY, int width,
                         int height, int orientation, int dstWidth, int dstHeight, bool offsetMode);
  // The same maps as one face-lift packet: int32 nX, int32 nY (little-endian), then the x
  // and the y map as zlib streams of nX and nY bytes. `size` is the capacity of `out` on
  // entry, which must exceed the packet, and the packet length on return (0 when it did
  // not fit). The packet carries no total length: pass it on as this call made it.
  int GetFaceLiftMapping(unsigned char* out, int& size, int width, int height, int orientation,
                         int dstWidth, int dstHeight, bool offsetMode);
  // With a packet made for a width x height grid: the face lift applied to `src` into `dst`
  // on the CPU (RGBA or gray images of one size; `relative` for offsets). Without a packet:
  // the current warp drawn over `src` on the GPU, handed back in `dst` as a gray image in
  // dst's orientation; -2 when the renderer's UV map is off. -1 without a renderer.
  int RunFaceLiftImage(unsigned char* packet, int width, int height, bool relative, Image* src,
                       Image* dst);

 private:
  PrismoraImageImpl* m_Handle;
};

}  // namespace Lucernova
