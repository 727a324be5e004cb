/*
 * Holds thirteen conversion programs in numbered slots and runs a conversion by choosing a slot,
 * describing the input and output textures and passing all of it to RunConversion. Initialize
 * fills the slots and sets the ready flag only if no program reported an error; Release empties
 * them and clears it. The slot number is the sole link between the build list in Initialize and
 * the Convert methods, so both must change together. The device's chip model decides whether the
 * YUV to RGBA programs are built with the colour adapter.
 */
#include "render/gl/FormatConverter.h"

#include <sys/system_properties.h>

#include <cstring>
#include <utility>

#include "config/log/Log.h"
#include "render/gl/FormatConversionPrograms.h"

namespace Lucernova {

namespace {

// Larger than the longest value __system_property_get writes, so the text always fits with its
// terminator.
constexpr std::size_t kModelBufferSize = 256;

enum class AdapterRule { kNotNeeded, kNeeded, kUnknownDevice };

// First rule that matches the upper-cased model; "MT" anywhere wins over the names after it.
AdapterRule DecideAdapter(const char* model) {
  // The search is case-sensitive and expects upper case. "MT6989" stops at the first name,
  // "SM8450" passes this list and matches the next one, and an empty model matches nothing and
  // counts as unknown.
  for (const char* name : {"MT", "SM8650", "SM8550"}) {
    if (std::strstr(model, name) != nullptr) return AdapterRule::kNotNeeded;
  }
  for (const char* name : {"SM7325", "SM7450", "SM8450", "SM8475", "SM6225", "SM4450", "SM7435"}) {
    if (std::strstr(model, name) != nullptr) return AdapterRule::kNeeded;
  }
  return AdapterRule::kUnknownDevice;
}

// The format is GL_RGBA whatever YUV layout the buffer behind the texture has; the external target
// is what sets these textures apart.
ConversionTexture External(GLuint texture, int width, int height) {
  return {texture, width, height, GL_TEXTURE_EXTERNAL_OES, GL_RGBA};
}

ConversionTexture Texture2D(GLuint texture, int width, int height, GLenum format = GL_RGBA) {
  return {texture, width, height, GL_TEXTURE_2D, format};
}

}  // namespace

FormatConverter::~FormatConverter() { Release(); }

// Before initialisation the choice is only stored, and Initialize hands it to the programs at its
// end. Afterwards it reaches them at once.
void FormatConverter::SetDetachOnUnbind(bool detach) {
  m_bDetachOnUnbind = detach;
  if (!m_bIsInit) return;
  for (const auto& program : m_pPrograms) {
    if (program) program->SetDetachOnUnbind(detach);
  }
}

// The converter keeps ownership, so the pointer is good only until Release or destruction. An
// index out of range or an empty slot gives nullptr.
GLShaderBase* FormatConverter::GetProgram(int slot) const {
  if (slot < 0 || slot >= kProgramCount) return nullptr;
  return m_pPrograms[static_cast<std::size_t>(slot)].get();
}

// Can be called again: once initialised, it only repeats the log lines and returns 0. After a
// failure the ready flag is still false, so a new call starts over with empty slots.
int FormatConverter::Initialize() {
  char model[kModelBufferSize] = {};
  __system_property_get("ro.soc.model", model);
  // Names are matched in upper case, so a model reported as "sm8450" still finds its rule.
  for (char& c : model) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const auto* rendererText = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // glGetString returns null when no context is current, and a null must not reach the %s of the
  // log. The renderer is only logged; the adapter choice rests on the model alone.
  const char* renderer = rendererText != nullptr ? rendererText : "";
  const AdapterRule rule = DecideAdapter(model);
  // An unknown device is treated like one that needs no adapter, apart from the extra log line.
  const bool needAdapter = rule == AdapterRule::kNeeded;
  if (rule == AdapterRule::kUnknownDevice) {
    LV_LOGD(LV_TAG_SDK, "%s %d: You need to focus on color %s", "Initialize", __LINE__, model);
  }
  LV_LOGD(LV_TAG_SDK, "[%s %d]GPU renderer: %s, need_GL_adapter_color: %s", "Initialize",
          __LINE__, renderer, needAdapter ? "true" : "false");
  if (m_bIsInit) return 0;
  // Drops programs left over from an earlier attempt that failed partway.
  Release();

  // Each program is initialised before the next one is created.
  const auto build = [this](int slot, std::unique_ptr<GLShaderBase> program) {
    // Path and compile mode are set before Init so that they are in place when the program is
    // built. The program is stored even when Init fails, and the result alone tells the caller.
    program->SetResourcePath(m_strResourcePath);
    program->SetCompileFromSource(m_bCompileFromSource);
    const int result = program->Init();
    m_pPrograms[static_cast<std::size_t>(slot)] = std::move(program);
    return result;
  };
  const auto yuvToYuv = [](bool swapUV) {
    auto program = std::make_unique<YUV2YUVUtils>();
    program->m_bSwapUV = swapUV;
    return program;
  };
  const auto yuvToRgba = [needAdapter](bool swapUV, bool dehaze) {
    auto program = std::make_unique<YUV2RGBAUtils>();
    program->m_bUseGLAdapter = needAdapter;
    program->m_bSwapUV = swapUV;
    program->m_bUseDehaze = dehaze;
    return program;
  };
  const auto rgbaToYuv = [](bool swapUV) {
    auto program = std::make_unique<RGBA2YUVUtils>();
    program->m_bSwapUV = swapUV;
    return program;
  };

  // A failure of the first program ends the attempt at once and leaves the other slots empty.
  int result = build(0, yuvToYuv(false));
  if (result < 0) return result;
  // Negative results survive the OR because the sign bit stays set: 0 | -1 | 0 is still -1. The
  // remaining programs are therefore all tried, and one check at the end catches a failure in any
  // of them.
  result |= build(1, yuvToYuv(true));
  result |= build(2, yuvToRgba(false, false));
  // Slots 2 to 5 count through the two options, swap first and dehaze second, and all four take
  // the same adapter setting.
  result |= build(3, yuvToRgba(false, true));
  result |= build(4, yuvToRgba(true, false));
  result |= build(5, yuvToRgba(true, true));
  result |= build(6, rgbaToYuv(false));
  result |= build(7, rgbaToYuv(true));
  result |= build(8, std::make_unique<RGBA2RGBAUtils>());
  result |= build(9, std::make_unique<P010ToRGB10A2Orientation>());
  result |= build(10, std::make_unique<RGB10A2ToP010Orientation>());
  result |= build(11, std::make_unique<RGB10A2ToRGB10A2>());
  // No Convert method below takes this slot; GetProgram(12) hands the program out.
  result |= build(12, std::make_unique<YUVP010ToYUVP010>());
  if (result < 0) return result;

  // Set only after slots 0 to 12 are filled, which is why SaveBinary can use the programs without
  // null checks.
  m_bIsInit = true;
  for (const auto& program : m_pPrograms) program->SetDetachOnUnbind(m_bDetachOnUnbind);
  return result;
}

void FormatConverter::SaveBinary(const std::string& directory) {
  if (!m_bIsInit) return;
  for (const auto& program : m_pPrograms) program->SaveBinary(directory);
}

// The flag falls before the programs go, and resetting an empty slot does nothing, so repeated
// calls are fine, including the one from the destructor.
void FormatConverter::Release() {
  m_bIsInit = false;
  for (auto& program : m_pPrograms) program.reset();
}

int FormatConverter::ConvertYUVToYUV(GLuint input, int inWidth, int inHeight, GLuint output,
                                     int outWidth, int outHeight, int from, int to,
                                     const TexCoordRect& rect) {
  // Both ends are external textures, since YUV buffers are sampled and written through that
  // target.
  return RunConversion(Ready(0), "ConvertYUVToYUV", External(input, inWidth, inHeight),
                       External(output, outWidth, outHeight), from, to, rect, nullptr, true);
}

int FormatConverter::ConvertYUVToYUVSwapUV(GLuint input, int inWidth, int inHeight,
                                           GLuint output, int outWidth, int outHeight, int from,
                                           int to, const TexCoordRect& rect) {
  return RunConversion(Ready(1), "ConvertYUVToYUVSwapUV", External(input, inWidth, inHeight),
                       External(output, outWidth, outHeight), from, to, rect, nullptr, true);
}

int FormatConverter::ConvertYUVToRGBA(GLuint input, int inWidth, int inHeight, GLuint output,
                                      int outWidth, int outHeight, int from, int to,
                                      const TexCoordRect& rect) {
  // Only the input is external here; the RGBA output is an ordinary 2D texture with the default
  // GL_RGBA format.
  return RunConversion(Ready(2), "ConvertYUVToRGBA", External(input, inWidth, inHeight),
                       Texture2D(output, outWidth, outHeight), from, to, rect, nullptr, true);
}

int FormatConverter::ConvertYUVToRGBADehaze(GLuint input, int inWidth, int inHeight,
                                            GLuint output, int outWidth, int outHeight,
                                            int from, int to, const TextureHandle& curve,
                                            const TexCoordRect& rect) {
  // The curve is passed by address, and the conversions without dehaze pass nullptr in its place.
  // Only slots 3 and 5 were built with the extra sampler that reads it.
  return RunConversion(Ready(3), "ConvertYUVToRGBADehaze", External(input, inWidth, inHeight),
                       Texture2D(output, outWidth, outHeight), from, to, rect, &curve, true);
}

int FormatConverter::ConvertYUVToRGBASwapUV(GLuint input, int inWidth, int inHeight,
                                            GLuint output, int outWidth, int outHeight,
                                            int from, int to, const TexCoordRect& rect) {
  return RunConversion(Ready(4), "ConvertYUVToRGBASwapUV", External(input, inWidth, inHeight),
                       Texture2D(output, outWidth, outHeight), from, to, rect, nullptr, true);
}

int FormatConverter::ConvertYUVToRGBASwapUVDehaze(GLuint input, int inWidth, int inHeight,
                                                  GLuint output, int outWidth, int outHeight,
                                                  int from, int to, const TextureHandle& curve,
                                                  const TexCoordRect& rect) {
  return RunConversion(Ready(5), "ConvertYUVToRGBASwapUVDehaze",
                       External(input, inWidth, inHeight),
                       Texture2D(output, outWidth, outHeight), from, to, rect, &curve, true);
}

int FormatConverter::ConvertRGBAToYUV(GLuint input, int inWidth, int inHeight, GLuint output,
                                      int outWidth, int outHeight, int from, int to,
                                      const TexCoordRect& rect) {
  // The targets are the reverse of ConvertYUVToRGBA: a 2D input and an external output.
  return RunConversion(Ready(6), "ConvertRGBAToYUV", Texture2D(input, inWidth, inHeight),
                       External(output, outWidth, outHeight), from, to, rect, nullptr, true);
}

int FormatConverter::ConvertRGBAToYUVSwapUV(GLuint input, int inWidth, int inHeight,
                                            GLuint output, int outWidth, int outHeight,
                                            int from, int to, const TexCoordRect& rect) {
  return RunConversion(Ready(7), "ConvertRGBAToYUVSwapUV", Texture2D(input, inWidth, inHeight),
                       External(output, outWidth, outHeight), from, to, rect, nullptr, true);
}

int FormatConverter::ConvertRGBAToRGBA(GLuint input, int inWidth, int inHeight, GLuint output,
                                       int outWidth, int outHeight, int from, int to,
                                       const TexCoordRect& rect) {
  return RunConversion(Ready(8), "ConvertRGBAToRGBA", Texture2D(input, inWidth, inHeight),
                       Texture2D(output, outWidth, outHeight), from, to, rect, nullptr, true);
}

int FormatConverter::ConvertP010ToRGB10A2(GLuint input, int inWidth, int inHeight,
                                          GLuint output, int outWidth, int outHeight, int from,
                                          int to, const TexCoordRect& rect) {
  // The explicit GL_RGB10_A2 replaces the default GL_RGBA, so that the record names the output's
  // 10-bit format.
  return RunConversion(Ready(9), "ConvertP010ToRGB10A2", External(input, inWidth, inHeight),
                       Texture2D(output, outWidth, outHeight, GL_RGB10_A2), from, to, rect,
                       nullptr, false);
}

int FormatConverter::ConvertRGB10A2ToP010(GLuint input, int inWidth, int inHeight,
                                          GLuint output, int outWidth, int outHeight, int from,
                                          int to, const TexCoordRect& rect) {
  return RunConversion(Ready(10), "ConvertRGB10A2ToP010",
                       Texture2D(input, inWidth, inHeight, GL_RGB10_A2),
                       External(output, outWidth, outHeight), from, to, rect, nullptr, false);
}

int FormatConverter::ConvertRGB10A2ToRGB10A2(GLuint input, int inWidth, int inHeight,
                                             GLuint output, int outWidth, int outHeight,
                                             int from, int to, const TexCoordRect& rect) {
  // Input and output both carry GL_RGB10_A2; the program in this slot is a plain copy built from
  // the same fragment text as the one in slot 8.
  return RunConversion(Ready(11), "ConvertRGB10A2ToRGB10A2",
                       Texture2D(input, inWidth, inHeight, GL_RGB10_A2),
                       Texture2D(output, outWidth, outHeight, GL_RGB10_A2), from, to, rect,
                       nullptr, true);
}

}  // namespace Lucernova
