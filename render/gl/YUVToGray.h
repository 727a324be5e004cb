#pragma once
// The luma of a YUV frame: samples an external YUV texture raw (Y, Cb, Cr) and writes it
// unchanged, so a single-channel target receives the luma. Program key "shader_YUVTOGRAY".
//
// Like the other moisturizing programs it loads <resource path>binShaders64/<key>.bin when
// that file exists and compiles the built-in texts only when there is none: a binary that
// fails to load makes Init negative.

#include "render/gl/GLShaderBase.h"

namespace Lucernova {

class YUVToGray : public GLShaderBase {
 public:
  // The GL context must be current (the base generates its frame buffer).
  YUVToGray();

  int Init() override;
  void Draw() override;
  void SetProgramKey() override;
};

}  // namespace Lucernova
