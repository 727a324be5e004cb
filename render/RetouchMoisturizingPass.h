#pragma once
// The fixed skin-moisturizing retouch of the fusion preview, on the GPU: the luma of the
// camera frame at half size, blurred in two separable passes, guides the lift of the
// frame's luma through two 256-entry tone curves into the output frame.
//
// Per run: working size = half the source size, each side rounded to the nearest whole
// number and made even; nothing is drawn when either side is 10 or less. The two
// single-channel working textures live from run to run and are re-created only when the
// working size changes; so do their frame buffers and the vertex buffers of the two quads,
// which are refilled only when a quad changes and made anew in another GL context. All
// calls on the thread whose GL context is current.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "render/gl/ConversionOps.h"
#include "render/gl/GLTextureDesc.h"

namespace Lucernova {

class GaussFilter;
class RetouchMoisturizing;
class YUVToGray;

class RetouchMoisturizingPass {
 public:
  RetouchMoisturizingPass();
  virtual ~RetouchMoisturizingPass();
  RetouchMoisturizingPass(const RetouchMoisturizingPass&) = delete;
  RetouchMoisturizingPass& operator=(const RetouchMoisturizingPass&) = delete;

  // The directory (ending in "/") that holds the programs' "binShaders64/"; used by Init.
  void SetShaderPath(const std::string& path) { m_strShaderPath = path; }

  // Builds the three programs and the two curve textures, replacing any earlier ones.
  // Negative when a program failed (the programs' results or-ed together).
  int Init();

  // Draws the retouched `source` into `destination` (both external YUV textures), the
  // source turned from orientation `orientationA` to `orientationB` and taken from `rect`.
  // `strength` 0 keeps the luma, 1 applies the full retouch.
  void Run(const TextureHandle& source, int sourceWidth, int sourceHeight,
           const TextureHandle& destination, int destinationWidth, int destinationHeight,
           int orientationA, float strength, int orientationB, const TexCoordRect& rect);

  // The tone curves: entry i is the output level for input level i.
  static const std::array<uint8_t, 256>& HardLightCurve();
  static const std::array<uint8_t, 256>& BeautyCurve();

  float GetScale() const { return m_fScale; }
  // Of the last run; 0 before the first.
  int GetWorkingWidth() const { return m_nWorkingWidth; }
  int GetWorkingHeight() const { return m_nWorkingHeight; }
  const TextureHandle& GetWorkingTextureA() const { return m_pWorkingA; }
  const TextureHandle& GetWorkingTextureB() const { return m_pWorkingB; }
  const TextureHandle& GetHardLightMap() const { return m_pHardLightMap; }
  const TextureHandle& GetBeautyMap() const { return m_pBeautyMap; }
  // Null before Init.
  const RetouchMoisturizing* GetRetouchFilter() const { return m_pRetouch.get(); }
  const YUVToGray* GetGrayFilter() const { return m_pGray.get(); }
  const GaussFilter* GetBlurFilter() const { return m_pBlur.get(); }

 private:
  // Two array buffers of four two-float vertices (positions, texture coordinates) and the
  // values they were last filled with.
  struct QuadBuffers {
    GLuint buffers[2] = {0, 0};
    float values[16] = {};
    bool filled = false;
  };

  // Re-creates `texture` as an R8 texture of the working size unless it already is one;
  // true when it made a new texture.
  bool EnsureWorkingTexture(TextureHandle& texture) const;
  // The kept GL objects of the current context, made when missing.
  void EnsureGLObjects();
  // Fills the quad's buffers unless they hold these values, and points attributes 0 and 1
  // at them.
  static void UseQuad(QuadBuffers& quad, int width, int height, const float* texCoords);
  void DeleteGLObjects();

  float m_fScale = 0.5f;
  int m_nWorkingWidth = 0;
  int m_nWorkingHeight = 0;
  std::unique_ptr<RetouchMoisturizing> m_pRetouch;
  std::unique_ptr<YUVToGray> m_pGray;
  std::unique_ptr<GaussFilter> m_pBlur;
  std::string m_strShaderPath;
  TextureHandle m_pHardLightMap;
  TextureHandle m_pBeautyMap;
  TextureHandle m_pWorkingA;
  TextureHandle m_pWorkingB;
  // The context the objects below belong to; null while there are none.
  void* m_pGLContext = nullptr;
  QuadBuffers m_workingQuad;
  QuadBuffers m_outputQuad;
  // Frame buffers with working texture A and B attached; their attachments are renewed
  // whenever a working texture is re-created.
  GLuint m_nWorkingFrameBuffers[2] = {0, 0};
  bool m_bWorkingAttached = false;
};

}  // namespace Lucernova
