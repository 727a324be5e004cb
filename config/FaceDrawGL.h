#pragma once
// Debug marks drawn with OpenGL ES over a rendered frame while it is still a texture: the
// landmarks of every face as points coloured by visibility, and the face boxes as
// outlines. Each call builds a throw-away program and buffers, draws into whatever
// framebuffer and viewport are current, and deletes everything it made before it returns.
// Debugging only: nothing is reused between calls.

#include <GLES3/gl32.h>

#include <vector>

#include "Lucernova/FaceFeatures.h"

namespace LVCore {

// One vertex in normalised device coordinates, uploaded as it stands (8 bytes).
struct GLPoint2f {
  float x;
  float y;
};
// Passed to the fragment shader unchanged; a normalised colour buffer clamps it to 0..1.
struct GLColor3f {
  float r;
  float g;
  float b;
};

// Image (x, y) maps to device (2x / width - 1, 2y / height - 1) for marks inside the image,
// so image row 0 is device y -1. The texture is only bound to GL_TEXTURE_2D; making the
// target current is the caller's part.
// Landmarks of every face at size 10: visible ones (no visibility, or at least 0.5) red,
// the others green.
void DrawLandmarksOnTexture(GLuint& texture, int width, int height,
                            const Lucernova::FaceFeatures& faces);
// The box outline of every face in green, 3 wide.
void DrawFaceBoxesOnTexture(GLuint& texture, int width, int height,
                            const Lucernova::FaceFeatures& faces);

// The list as GL_POINTS of `size` pixels.
void DrawPoints(GLuint texture, const std::vector<GLPoint2f>& points, GLColor3f color, float size);
// The list as GL_LINES (each pair a segment) of `width` pixels.
void DrawLines(GLuint texture, const std::vector<GLPoint2f>& points, GLColor3f color, float width);

// A linked program of the two sources, or 0.
GLuint CreateProgram(const char* vertexSource, const char* fragmentSource);
// A compiled shader, or 0; a failure prints the driver's log to standard output.
GLuint CompileShader(GLenum type, const char* source);

}  // namespace LVCore
