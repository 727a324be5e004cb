#pragma once
// What a conversion draw of the format converter is made of: the texture coordinates that
// turn a picture from one EXIF orientation into another, and the draw itself (one input
// texture through one program into one output texture).

#include <GLES3/gl32.h>

#include <array>
#include <memory>

#include "render/gl/GLShaderBase.h"
#include "render/gl/GLTextureDesc.h"

namespace Lucernova {

// A rectangle of the input in texture coordinates; (x0, y0) is the corner at the origin.
struct TexCoordRect {
  float x0 = 0.0f;
  float y0 = 0.0f;
  float x1 = 1.0f;
  float y1 = 1.0f;
};

// The arrangement (1..8) of the rectangle's corners that turns a picture stored in
// orientation `from` into one stored in `to`; a code outside 1..8 counts as 1.
int OrientationArrangement(int from, int to);

// The texture coordinates (s, t) of the quad's vertices V1 = (0, H), V2 = (W, H),
// V3 = (0, 0), V4 = (W, 0), in that order: eight floats.
std::array<float, 8> BuildOrientationTexCoords(int from, int to, const TexCoordRect& rect);

// The positions (attribute 0, in pixels) and texture coordinates (attribute 1, eight
// floats) of one quad of width x height pixels: (0, h), (w, h), (0, 0), (w, 0). Each goes
// into an array buffer of its own that its attribute array points at from construction;
// going away disables both arrays, unbinds the array buffer and deletes the buffers.
class ConversionQuad {
 public:
  ConversionQuad(int width, int height, const float* texCoords);
  ~ConversionQuad();
  ConversionQuad(const ConversionQuad&) = delete;
  ConversionQuad& operator=(const ConversionQuad&) = delete;

 private:
  GLuint m_nPositionBuffer = 0;
  GLuint m_nTexCoordBuffer = 0;
};

// One side of a conversion: a texture the caller owns.
struct ConversionTexture {
  GLuint texture = 0;
  int width = 0;
  int height = 0;
  GLenum target = GL_TEXTURE_2D;
  GLenum format = GL_RGBA;  // the record's internal format
};

// Draws `input` through `program` into `output` (already allocated at its size), turned
// from orientation `from` to `to` and taken from `rect` of the input. `curve`, when given,
// is bound on texture unit 1 (absent: logged, and the draw runs all the same). With
// `unbindOutput` the program's unbind follows the draw; otherwise its frame buffer stays
// bound with the output attached. The draw's buffers are deleted and its attribute arrays
// disabled before it returns.
// 0; -1, doing nothing, without a program; -2, logged under `operation`, when the program
// did not build.
int RunConversion(GLShaderBase* program, const char* operation, const ConversionTexture& input,
                  const ConversionTexture& output, int from, int to, const TexCoordRect& rect,
                  const TextureHandle* curve, bool unbindOutput);

}  // namespace Lucernova
