#pragma once
// The programs that move pixels between the exported layer's texture kinds: YUV images
// (one external texture over a YUV hardware buffer, read raw through GL_EXT_YUV_target's
// YUV sampler and written raw through a `yuv` output), RGBA and the 10-bit P010 and
// RGB10A2 kinds. Colour conversions are the extension's BT.601 full-range functions.
//
// Options are set before Init; afterwards they change nothing. A driver without the
// extension fails to compile the YUV-side programs: Init still returns 0 and those
// programs never draw.

#include "render/gl/GLShaderBase.h"

namespace Lucernova {

// YUV in, YUV out; with SWAP_UV the two chroma values change places.
class YUV2YUVUtils : public GLShaderBase {
 public:
  int Init() override;
  void Draw() override;
  void SetProgramKey() override;

  bool m_bSwapUV = false;
};

// RGBA in, YUV out; input alpha is ignored.
class RGBA2YUVUtils : public GLShaderBase {
 public:
  int Init() override;
  void Draw() override;
  void SetProgramKey() override;

  bool m_bSwapUV = false;
};

// YUV in, RGBA out. The GL adapter adds 0.00196 to both chroma values before the
// conversion; dehaze passes each channel through a 256 x 1 curve on texture unit 1.
class YUV2RGBAUtils : public GLShaderBase {
 public:
  int Init() override;
  void Draw() override;
  // The adapter never changes the key.
  void SetProgramKey() override;

  bool m_bUseGLAdapter = false;
  bool m_bSwapUV = false;
  bool m_bUseDehaze = false;
};

// A copy, alpha included.
class RGBA2RGBAUtils : public GLShaderBase {
 public:
  int Init() override;
  void Draw() override;
  void SetProgramKey() override;
};

// RGB10A2 in, P010 out.
class RGB10A2ToP010Orientation : public GLShaderBase {
 public:
  int Init() override;
  void Draw() override;
  void SetProgramKey() override;

  bool m_bSwapUV = false;
};

// P010 in, RGB10A2 out with alpha 1.
class P010ToRGB10A2Orientation : public GLShaderBase {
 public:
  int Init() override;
  void Draw() override;
  void SetProgramKey() override;

  bool m_bSwapUV = false;
};

// A copy, alpha included.
class RGB10A2ToRGB10A2 : public GLShaderBase {
 public:
  int Init() override;
  void Draw() override;
  void SetProgramKey() override;
};

// P010 in through the driver's own YUV-to-RGB sampling, YUV out.
class YUVP010ToYUVP010 : public GLShaderBase {
 public:
  int Init() override;
  void Draw() override;
  void SetProgramKey() override;
};

}  // namespace Lucernova
