/*
 * Saves a frame's input image with its faces, and later its output image with a log of parameters
 * and settings, through the renderer's frame dumper. Hardware buffers are adapted to an Image and
 * textures are read back as RGBA, so both kinds end in DumpInput or LogEffectParams, which do the
 * saving. DumpInput is the one that calls PrepareRun; LogEffectParams writes through the same
 * dumper without it, so a frame's input dump comes before its log. BuildEngineLines and
 * BuildSettingLines turn the renderer's tables into text for that log.
 */
#include "render/common/RendererDumps.h"

#include <GLES3/gl32.h>

#include <cinttypes>
#include <cstdio>
#include <exception>

#include "Lucernova/GLUtils.h"
#include "config/DebugConfig.h"
#include "config/EffectNames.h"
#include "config/FramesUtils.h"
#include "config/log/Log.h"
#include "core/HardwareBufferUtils.h"
#include "core/JsonFile.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/ParamControl.h"
#include "render/common/TextureFormatConvert.h"
#include "render/gl/FormatConverter.h"

namespace Lucernova {

namespace {

// The two ends of the accepted type range. ReadTextureImage tests against them, so type 1 passes
// without a constant of its own.
constexpr int kTypeRGBA = 0;
constexpr int kTypeNV12 = 2;

std::string Fixed6(float value) {
  // The widest finite float prints as a sign, 39 digits, a point and six decimals, 47 characters,
  // so 64 bytes are enough. 0.5 becomes "0.500000".
  char text[64];
  std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
  return text;
}

std::string Bit(bool value) { return value ? "1" : "0"; }

const FaceFeatures& FacesOrEmpty(const FaceFeatures* faces) {
  // The result is a reference, so the empty record has to outlive the call. A null `faces` is
  // therefore saved as a default-constructed FaceFeatures.
  static const FaceFeatures kNoFaces;
  return faces != nullptr ? *faces : kNoFaces;
}

// The first exposed control of the flag with exactly this control type.
const EffectEngine::ParamControlBase* FirstControl(const EffectEngine::EffectBaseCell& cell,
                                                   int32_t flag, int32_t type) {
  // Flag and type must both match, as controls of different types may share a flag.
  // BuildEngineLines passes the type of the first control it met for the flag, so the search stops
  // at that same control.
  for (const EffectEngine::ParamControlBase* control : cell.m_vecExposedParamControls) {
    if (control != nullptr && control->GetParamFlag() == flag &&
        control->GetControlType() == type) {
      return control;
    }
  }
  return nullptr;
}

// The value text of a parameter: 0 or 1 for a switch, six decimals for a slider, empty for
// every other control type.
std::string ParamValueText(const EffectEngine::EffectBaseCell& cell, int32_t flag, int32_t type) {
  const EffectEngine::ParamControlBase* control = FirstControl(cell, flag, type);
  if (type == EffectEngine::kParamControlSlider) {
    // A dynamic_cast of null gives null, so a missing control and a control holding another value
    // type both end as empty text.
    const auto* slider = dynamic_cast<const EffectEngine::ParamValueControl<float>*>(control);
    return slider != nullptr ? Fixed6(slider->GetValue()) : std::string();
  }
  if (type == EffectEngine::kParamControlBool) {
    const auto* value = dynamic_cast<const EffectEngine::ParamValueControl<bool>*>(control);
    return value != nullptr ? Bit(value->GetValue()) : std::string();
  }
  return std::string();
}

// Reads the texture into `image` as RGBA of width x height in `orientation`. YUV types go
// through a temporary RGBA texture drawn by the renderer's converter. -1 for another type or
// a size below 1. The frame-buffer and texture bindings are restored.
int ReadTextureImage(unsigned int texture, int textureType, int width, int height, int orientation,
                     RendererDumpSource& renderer, const TexCoordRect& crop, Image& image) {
  // Tested before any GL call: a type of 3 or a width of 0 leaves `image` and the GL state as they
  // were.
  if (textureType < kTypeRGBA || textureType > kTypeNV12 || width < 1 || height < 1) return -1;
  // Creating the temporary texture changes the texture binding, and the conversion and the read
  // may change both, so the caller's bindings are noted first. The texture query covers the active
  // texture unit.
  GLint previousFrameBuffer = 0;
  GLint previousTexture = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFrameBuffer);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);

  // Rows are tightly packed: a width of 1080 gives a stride of 4320 bytes.
  image = Image(width, height, Image::kImageFormat_RGBA, orientation, 4 * width, 0, 0);
  GLTextureDesc temporary;
  unsigned int rgba = texture;
  // Source and destination share one orientation and size, so the draw changes the pixel format
  // without turning the picture. An RGBA texture skips this block and is read directly, so `crop`
  // applies to the YUV types.
  if (textureType != kTypeRGBA) {
    InitTextureRecord(temporary, width, height, GL_RGBA, GL_TEXTURE_2D);
    ConvertTextureFormat(renderer.pConverter, texture, textureType, orientation, width, height,
                         temporary.texture, kTypeRGBA, orientation, width, height, false, crop);
    rgba = temporary.texture;
  }
  // Covers the conversion draw as well as GL work the caller queued earlier, which is why the
  // conversion above is asked not to finish by itself.
  glFinish();
  if (image.plane0 != nullptr) {
    GLUtils::GetTextureData(rgba, width, height, reinterpret_cast<signed char*>(image.plane0));
  }
  // The caller's texture is never stored in `temporary`, so this cannot delete it. Deleting a
  // bound texture resets its binding to 0, which the rebinding below puts right.
  temporary.Release();

  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFrameBuffer));
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
  return 0;
}

}  // namespace

int DumpInput(const Image& image, const FaceFeatures* faces, RendererDumpSource& renderer,
              const std::vector<std::string>& lines) {
  if (renderer.pFramesUtils == nullptr) return -1;
  // The separators come from the literals: a DebugSavePath of "/data/dump" gives
  // "/data/dump/capture/" or "/data/dump/preview/".
  const std::string directory =
      LVCore::DebugConfig::GetInstance().DebugSavePath +
      (renderer.family == RendererFamily::kCapture ? "/capture/" : "/preview/");
  // A failure is logged and not final, because PrepareRun below decides whether the directory can
  // be used.
  if (LVCore::MakeDirs(directory.c_str()) != 0) {
    LV_LOGE(LV_TAG_SDK, "%s-%d: mkdir_r err %s", "DumpInput", __LINE__, directory.c_str());
  }
  try {
    renderer.pFramesUtils->PrepareRun(directory.c_str());
  } catch (const std::exception& e) {
    // Without a run directory the files would land beside an older frame's; a failed debug
    // dump must not fail the frame.
    LV_LOGE(LV_TAG_SDK, "[%s][%d], dump directory %s not usable: %s", __FUNCTION__, __LINE__,
            directory.c_str(), e.what());
    return 0;
  }
  // Exceptions from here on are not caught and reach the caller; DumpHardwareBufferInput relies on
  // that to unlock its buffer.
  renderer.pFramesUtils->SaveInput(image, FacesOrEmpty(faces));
  if (!lines.empty()) renderer.pFramesUtils->SaveTextLines(".input_info.txt", lines);
  return 0;
}

int DumpHardwareBufferInput(AHardwareBuffer* buffer, const AHardwareBuffer_Desc& desc,
                            int textureType, const FaceFeatures* faces,
                            RendererDumpSource& renderer, int orientation) {
  // Zeroed because three planes are printed whatever planeCount says; entries the lock does not
  // fill then show as 0.
  AHardwareBuffer_Planes planes{};
  // The -1 means there is no fence to wait for, and the null rectangle locks the whole buffer.
  // When this fails nothing is locked, so returning needs no unlock. The lock is then held until
  // the dump is done, as the view may refer to the mapped pixels.
  if (buffer == nullptr || AHardwareBuffer_lockPlanes(buffer, AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN,
                                                      -1, nullptr, &planes) != 0) {
    return -1;
  }
  const Image view = LVCore::adaptAHardwareBuffer(buffer, textureType, orientation, true);
  // `desc` is what the caller passed, `actual` what the system reports. Both are printed so that a
  // difference between them, such as another stride, shows in the file.
  AHardwareBuffer_Desc actual{};
  AHardwareBuffer_describe(buffer, &actual);

  auto u32 = [](const char* label, uint32_t value) { return label + std::to_string(value); };
  // `usage` is a 64-bit mask; the 32-bit helper would cut off its upper half.
  auto u64 = [](const char* label, uint64_t value) { return label + std::to_string(value); };
  const std::vector<std::string> lines = {
      u32("srcAHardwareBuffer_Desc.width ", desc.width),
      u32("srcAHardwareBuffer_Desc.height ", desc.height),
      u32("srcAHardwareBuffer_Desc.stride ", desc.stride),
      u32("srcAHardwareBuffer_Desc.format ", desc.format),
      u32("srcAHardwareBuffer_Desc.layers ", desc.layers),
      u64("srcAHardwareBuffer_Desc.usage ", desc.usage),
      u32("srcAHardwareBuffer_Desc.rfu0 ", desc.rfu0),
      u32("desc.width ", actual.width),
      u32("desc.height ", actual.height),
      u32("desc.stride ", actual.stride),
      u32("desc.format ", actual.format),
      u32("desc.layers ", actual.layers),
      u64("desc.usage ", actual.usage),
      u32("desc.rfu0 ", actual.rfu0),
      u32("AHardwareBuffer_Planes : planeCount , ", planes.planeCount),
      u32("planes.planes[0].pixelStride , ", planes.planes[0].pixelStride),
      u32("planes.planes[0].rowStride , ", planes.planes[0].rowStride),
      u32("planes.planes[1].pixelStride , ", planes.planes[1].pixelStride),
      u32("planes.planes[1].rowStride , ", planes.planes[1].rowStride),
      u32("planes.planes[2].pixelStride , ", planes.planes[2].pixelStride),
      u32("planes.planes[2].rowStride ,", planes.planes[2].rowStride),
  };
  int result = 0;
  try {
    result = DumpInput(view, faces, renderer, lines);
  } catch (...) {
    // Without this an exception from the dump would leave the buffer locked. The bare throw passes
    // the same exception on.
    AHardwareBuffer_unlock(buffer, nullptr);
    throw;
  }
  AHardwareBuffer_unlock(buffer, nullptr);
  // A missing frame dumper is noticed only inside DumpInput, so its -1 arrives here after the
  // buffer was locked and unlocked again.
  return result < 0 ? result : 0;
}

int DumpTextureInput(unsigned int texture, int textureType, int width, int height, int orientation,
                     const FaceFeatures* faces, RendererDumpSource& renderer,
                     const TexCoordRect& crop) {
  Image image;
  if (ReadTextureImage(texture, textureType, width, height, orientation, renderer, crop, image) !=
      0) {
    return -1;
  }
  // The result is not passed on: -1 from this function means that the texture could not be read,
  // not that the dumper is missing.
  DumpInput(image, faces, renderer, {});
  return 0;
}

std::vector<std::string> BuildSettingLines(const RendererDumpSource& renderer,
                                           const std::vector<std::string>& lines) {
  std::vector<std::string> settings;
  settings.push_back("SetResourcesPath: " + renderer.strResourcesPath);
  // The caller's lines follow the family's switches. In the preview log they therefore stand
  // before the "e2eInfo:" block, in the capture log directly before "EffectPart:".
  if (renderer.family == RendererFamily::kCapture) {
    settings.push_back("SetUseInnerSkinDetect: " + Bit(renderer.bUseInnerSkinDetect));
    settings.push_back("SetUseInnerEGLEnv: " + Bit(renderer.bUseInnerEGLEnv));
    settings.insert(settings.end(), lines.begin(), lines.end());
  } else {
    settings.push_back("SetUseInnerEGLEnv: " + Bit(renderer.bUseInnerEGLEnv));
    settings.push_back("SetEnableStandaloneThread: " + Bit(renderer.bEnableStandaloneThread));
    settings.insert(settings.end(), lines.begin(), lines.end());
    const AcneLightLogSettings& acne = renderer.acneLight;
    // Written even when nothing was set: the defaults appear as degree 0.000000 and maleFactor
    // 1.000000.
    settings.push_back("e2eInfo:");
    settings.push_back("AcneLight initEnable: " + Bit(acne.bInitEnable));
    settings.push_back("AcneLight runEnable: " + Bit(acne.bRunEnable));
    settings.push_back("AcneLight degree: " + Fixed6(acne.fDegree));
    settings.push_back("AcneLight maleFactor: " + Fixed6(acne.fMaleFactor));
    settings.push_back("AcneLight limited: " + Bit(acne.bLimited));
  }
  settings.push_back("EffectPart:");
  if (renderer.pEffectSlots != nullptr) {
    // The map yields slots by ascending index. Slot 3 with path "a/b" gives "[3]", its name and
    // ":a/b"; a slot with nothing loaded ends at the colon.
    for (const auto& [index, slot] : *renderer.pEffectSlots) {
      settings.push_back("[" + std::to_string(index) + "]" + LVCore::GetEffectIndexName(index) +
                         ":" + slot.strPath);
    }
  }
  return settings;
}

std::map<int32_t, std::string> BuildEngineLines(
    const std::vector<std::shared_ptr<EffectEngine::EffectBaseCell>>& cells) {
  std::map<int32_t, std::string> lines;
  for (const std::shared_ptr<EffectEngine::EffectBaseCell>& cell : cells) {
    if (cell == nullptr) continue;
    // This part is the same for every parameter of the cell, so it is built once and appended to
    // each line.
    const std::string suffix = " name:" + cell->GetEffectName() +
                               " enable:" + Bit(cell->m_bEnable) +
                               " render:" + Bit(cell->HasActiveDegree());
    // Flag -> type of the first exposed control of each flag; -1 marks a control that
    // belongs to no parameter.
    std::map<int32_t, int32_t> types;
    for (const EffectEngine::ParamControlBase* control : cell->m_vecExposedParamControls) {
      if (control == nullptr || control->GetParamFlag() == -1) continue;
      // emplace leaves an existing key alone: with a slider and then a switch for flag 7, flag 7
      // stays a slider.
      types.emplace(control->GetParamFlag(), control->GetControlType());
    }
    for (const auto& [flag, type] : types) {
      // Assignment, unlike the emplace above, overwrites: if two cells expose flag 7, value, name
      // and switches all come from the second. A line reads like "[7]Name: 0.500000 name:Cell
      // enable:1 render:0"; for a type other than slider or switch the value is blank.
      lines[flag] = "[" + std::to_string(flag) + "]" + LVCore::GetEffectName(flag) + ": " +
                    ParamValueText(*cell, flag, type) + suffix;
    }
  }
  return lines;
}

int LogEffectParams(const Image& image, const FaceFeatures* faces, RendererDumpSource& renderer,
                    const std::vector<std::string>& lines) {
  if (renderer.pFramesUtils == nullptr) return -1;
  renderer.pFramesUtils->SaveOutput(image, FacesOrEmpty(faces));
  // Both sides of each ?: below are const objects of one type, so the choice yields a reference
  // and copies no table. As statics the empty ones are built once.
  static const std::vector<std::shared_ptr<EffectEngine::EffectBaseCell>> kNoCells;
  static const std::map<int32_t, float> kNoParameters;
  static const FrameInfo kNoFrameInfo;
  LVCore::SaveParamsText(
      *renderer.pFramesUtils,
      renderer.pParameters != nullptr ? *renderer.pParameters : kNoParameters,
      BuildEngineLines(renderer.pEffectCells != nullptr ? *renderer.pEffectCells : kNoCells),
      renderer.pFrameInfo != nullptr ? *renderer.pFrameInfo : kNoFrameInfo,
      BuildSettingLines(renderer, lines));
  return 0;
}

int LogHardwareBufferParams(AHardwareBuffer* buffer, const AHardwareBuffer_Desc& /*desc*/,
                            int textureType, const FaceFeatures* faces,
                            RendererDumpSource& renderer, int orientation) {
  const Image view = LVCore::adaptAHardwareBuffer(buffer, textureType, orientation, true);
  return LogEffectParams(view, faces, renderer, {});
}

int LogTextureParams(unsigned int texture, int textureType, int width, int height, int orientation,
                     const FaceFeatures* faces, RendererDumpSource& renderer,
                     const TexCoordRect& crop) {
  Image image;
  // The texture is read before the dumper is checked, so the GL work happens even without one. -1
  // can thus mean an unreadable texture or, from LogEffectParams, a missing dumper.
  if (ReadTextureImage(texture, textureType, width, height, orientation, renderer, crop, image) !=
      0) {
    return -1;
  }
  return LogEffectParams(image, faces, renderer, {});
}

}  // namespace Lucernova
