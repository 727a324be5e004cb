#pragma once
// Skin gloss on a YUV frame: the luma is lifted through a tone curve where the pixel is
// brighter than its blurred surroundings, then mixed with the original by the degree;
// chroma passes unchanged and the result is written as YUV. Program key
// "RetouchMoisturizing".
//
// Texture units: 0 the external YUV frame, 1 the hard-light curve, 2 the beauty curve
// (256 x 1 each), 3 the blurred luma (red channel).
//
// Like the other moisturizing programs it loads <resource path>binShaders64/<key>.bin when
// that file exists and compiles the built-in texts only when there is none: a binary that
// fails to load makes Init negative.

#include "render/gl/GLShaderBase.h"

namespace Lucernova {

class RetouchMoisturizing : public GLShaderBase {
 public:
  // The GL context must be current (the base generates its frame buffer).
  RetouchMoisturizing();

  int Init() override;
  void Draw() override;
  void SetProgramKey() override;

  // 0 leaves the luma as it is, 1 applies the full curve result.
  void SetDegree(float degree) { m_fDegree = degree; }
  float GetDegree() const { return m_fDegree; }

 private:
  float m_fDegree = 0.0f;
  // The degree's location, valid for the program named here.
  GLuint m_nUniformProgram = 0;
  GLint m_nDegreeLocation = -1;
};

}  // namespace Lucernova
