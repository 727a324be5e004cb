#pragma once
// Re-orients source slot 0 from one EXIF orientation (1..8) to another by drawing it over
// the whole canvas with turned and flipped texture coordinates; the base's copy program.
// Size the target with GetRotatedSize.

#include <utility>

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLRotateExifFilter : public GLBaseFilter {
 public:
  // The identity projection: the quad is given in clip space.
  void SetUniforms(GLProgram* program) override;
  // Orientations outside 1..8 are logged (the target orientation first) and draw nothing.
  void FilterWholeCanvasToFBO() override;

  // (width, height) of the output: swapped when exactly one of the orientations holds a
  // quarter turn (5 to 8).
  static std::pair<int, int> GetRotatedSize(int width, int height, int srcOrientation,
                                            int dstOrientation);
  // Texture coordinates of the clip-space corners top-left, top-right, bottom-left and
  // bottom-right, (u, v) each, for turning `srcOrientation` into `dstOrientation`; false for
  // an orientation outside 1..8.
  static bool GetTextureCoordinates(int srcOrientation, int dstOrientation, float texcoords[8]);
  // The corners' coordinates for `quarterTurns` turns, every u mirrored when asked, then
  // every v flipped when asked.
  static void GenerateTextureCoordinates(int quarterTurns, bool mirrorHorizontal, bool flipVertical,
                                         float texcoords[8]);

  int32_t m_nSrcOrientation = 1;
  int32_t m_nDstOrientation = 1;
};

}  // namespace ServiceEngine
