#pragma once
// The format converter of an exported renderer: thirteen conversion programs in fixed
// slots, the per-device chroma adapter decision, their binary cache, and the conversions
// between camera frames (NV21, NV12, RGBA, P010, RGB10A2 textures) and the working texture.
//
// Every operation runs on the renderer's GL thread with its context current. Conversions
// take bare texture names that stay the caller's; positions and texture coordinates are
// given per call, and an orientation outside 1..8 counts as 1. A conversion returns 0,
// -1 (nothing done) before Initialize, or -2, logged, when its program did not build.

#include <GLES3/gl32.h>

#include <array>
#include <memory>
#include <string>

#include "render/gl/ConversionOps.h"
#include "render/gl/GLShaderBase.h"
#include "render/gl/GLTextureDesc.h"

namespace Lucernova {

class FormatConverter {
 public:
  static constexpr int kProgramCount = 13;

  FormatConverter() = default;
  ~FormatConverter();
  FormatConverter(const FormatConverter&) = delete;
  FormatConverter& operator=(const FormatConverter&) = delete;

  // The directory whose "binShaders64/" holds the cached binaries; it must end with "/".
  void SetResourcePath(const std::string& directory) { m_strResourcePath = directory; }
  // Whether a cached binary that fails to load is replaced by a compile from source; for
  // the programs of the next Initialize.
  void SetSourceFallback(bool allowed) { m_bCompileFromSource = allowed; }
  // Before Initialize: stored and handed to every program; afterwards set on all of them.
  void SetDetachOnUnbind(bool detach);

  // Decides the chroma adapter from "ro.soc.model" (on every call), then builds the
  // thirteen programs unless already initialised. 0, or the negative result of a program
  // whose binary failed to load with the source fallback off (slot 0 stops at once).
  int Initialize();
  // Each program writes <directory>binShaders64/<key>.bin; nothing before Initialize.
  // A driver without program binaries throws std::runtime_error.
  void SaveBinary(const std::string& directory);
  void Release();

  bool IsInitialized() const { return m_bIsInit; }
  // The program of a slot; null when empty or out of range.
  GLShaderBase* GetProgram(int slot) const;

  int ConvertYUVToYUV(GLuint input, int inWidth, int inHeight, GLuint output, int outWidth,
                      int outHeight, int from, int to, const TexCoordRect& rect);
  int ConvertYUVToYUVSwapUV(GLuint input, int inWidth, int inHeight, GLuint output,
                            int outWidth, int outHeight, int from, int to,
                            const TexCoordRect& rect);
  int ConvertYUVToRGBA(GLuint input, int inWidth, int inHeight, GLuint output, int outWidth,
                       int outHeight, int from, int to, const TexCoordRect& rect);
  int ConvertYUVToRGBADehaze(GLuint input, int inWidth, int inHeight, GLuint output,
                             int outWidth, int outHeight, int from, int to,
                             const TextureHandle& curve, const TexCoordRect& rect);
  int ConvertYUVToRGBASwapUV(GLuint input, int inWidth, int inHeight, GLuint output,
                             int outWidth, int outHeight, int from, int to,
                             const TexCoordRect& rect);
  int ConvertYUVToRGBASwapUVDehaze(GLuint input, int inWidth, int inHeight, GLuint output,
                                   int outWidth, int outHeight, int from, int to,
                                   const TextureHandle& curve, const TexCoordRect& rect);
  int ConvertRGBAToYUV(GLuint input, int inWidth, int inHeight, GLuint output, int outWidth,
                       int outHeight, int from, int to, const TexCoordRect& rect);
  int ConvertRGBAToYUVSwapUV(GLuint input, int inWidth, int inHeight, GLuint output,
                             int outWidth, int outHeight, int from, int to,
                             const TexCoordRect& rect);
  int ConvertRGBAToRGBA(GLuint input, int inWidth, int inHeight, GLuint output, int outWidth,
                        int outHeight, int from, int to, const TexCoordRect& rect);
  // The two 10-bit orientation conversions leave the program's frame buffer bound with the
  // output attached.
  int ConvertP010ToRGB10A2(GLuint input, int inWidth, int inHeight, GLuint output,
                           int outWidth, int outHeight, int from, int to,
                           const TexCoordRect& rect);
  int ConvertRGB10A2ToP010(GLuint input, int inWidth, int inHeight, GLuint output,
                           int outWidth, int outHeight, int from, int to,
                           const TexCoordRect& rect);
  int ConvertRGB10A2ToRGB10A2(GLuint input, int inWidth, int inHeight, GLuint output,
                              int outWidth, int outHeight, int from, int to,
                              const TexCoordRect& rect);

 private:
  // The slot's program while initialised, else null.
  GLShaderBase* Ready(int slot) const { return m_bIsInit ? m_pPrograms[slot].get() : nullptr; }

  bool m_bIsInit = false;
  std::array<std::unique_ptr<GLShaderBase>, kProgramCount> m_pPrograms;
  std::string m_strResourcePath;
  bool m_bDetachOnUnbind = true;
  bool m_bCompileFromSource = true;
};

}  // namespace Lucernova
