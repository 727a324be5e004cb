#pragma once
// The renderers' diagnostic dumps of a frame: the input image with its faces and the
// description of the buffer or texture it came in (".input_info.txt"), and the log of every
// effect parameter and setting (".Params.txt"). The preview and capture families differ in
// their directory and their setting lines.

#include <android/hardware_buffer.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/FrameInfo.h"
#include "Lucernova/Image.h"
#include "render/common/RendererShared.h"
#include "render/gl/ConversionOps.h"

namespace LVCore {
class PrismoraFramesUtils;
}

namespace EffectEngine {
class EffectBaseCell;
}

namespace Lucernova {

class FormatConverter;

enum class RendererFamily { kPreview, kCapture };

// The preview's acne-light settings as its parameter log prints them.
struct AcneLightLogSettings {
  bool bInitEnable = false;
  bool bRunEnable = false;
  float fDegree = 0.0f;
  float fMaleFactor = 1.0f;
  bool bLimited = false;
};

// What the dumps read of a renderer, filled by the renderer for each call. The pointers
// are not owned; a missing table counts as empty.
struct RendererDumpSource {
  RendererFamily family = RendererFamily::kPreview;
  LVCore::PrismoraFramesUtils* pFramesUtils = nullptr;  // required
  FormatConverter* pConverter = nullptr;                // the texture dumps of YUV types
  std::string strResourcesPath;
  bool bUseInnerEGLEnv = false;
  bool bEnableStandaloneThread = false;  // preview
  bool bUseInnerSkinDetect = false;      // capture
  AcneLightLogSettings acneLight;        // preview
  const std::map<int32_t, EffectSlot>* pEffectSlots = nullptr;
  const std::vector<std::shared_ptr<EffectEngine::EffectBaseCell>>* pEffectCells = nullptr;
  const std::map<int32_t, float>* pParameters = nullptr;  // flag -> last value set
  const FrameInfo* pFrameInfo = nullptr;
};

// Saves the image and faces under <debug save path>/preview/ (or /capture/) and, when
// `lines` is not empty, writes them to ".input_info.txt". 0; -1 without a frame dumper.
int DumpInput(const Image& image, const FaceFeatures* faces, RendererDumpSource& renderer,
              const std::vector<std::string>& lines);
// The 21 lines describing the buffer as given and as it is, with its planes, then DumpInput
// of its pixels viewed as `textureType` in orientation `orientation`. -1, writing nothing,
// when the buffer cannot be locked.
int DumpHardwareBufferInput(AHardwareBuffer* buffer, const AHardwareBuffer_Desc& desc,
                            int textureType, const FaceFeatures* faces,
                            RendererDumpSource& renderer, int orientation);
// Reads the texture (type 0, 1 or 2) of width x height as RGBA, converting a YUV type through
// the renderer's format converter, and dumps it without lines. -1 for another type or a
// size below 1. Needs the renderer's GL context current.
int DumpTextureInput(unsigned int texture, int textureType, int width, int height, int orientation,
                     const FaceFeatures* faces, RendererDumpSource& renderer,
                     const TexCoordRect& crop);

// Saves the image and writes ".Params.txt": the recorded parameters, the engine's cell
// parameters, the frame information and the settings (with `lines` among them). 0; -1
// without a frame dumper.
int LogEffectParams(const Image& image, const FaceFeatures* faces, RendererDumpSource& renderer,
                    const std::vector<std::string>& lines);
int LogHardwareBufferParams(AHardwareBuffer* buffer, const AHardwareBuffer_Desc& desc,
                            int textureType, const FaceFeatures* faces,
                            RendererDumpSource& renderer, int orientation);
int LogTextureParams(unsigned int texture, int textureType, int width, int height, int orientation,
                     const FaceFeatures* faces, RendererDumpSource& renderer,
                     const TexCoordRect& crop);

// The setting lines of the parameter log, `lines` in their place.
std::vector<std::string> BuildSettingLines(const RendererDumpSource& renderer,
                                           const std::vector<std::string>& lines);
// One line per parameter flag of the cells, the later cell's line replacing an earlier one.
std::map<int32_t, std::string> BuildEngineLines(
    const std::vector<std::shared_ptr<EffectEngine::EffectBaseCell>>& cells);

}  // namespace Lucernova
