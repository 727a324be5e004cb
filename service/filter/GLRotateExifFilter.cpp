/*
 * Reduces a pair of orientations to one relative orientation by table lookup, that to quarter
 * turns plus a vertical flip, and those to four texture coordinates. The draw pairs these with
 * fixed clip-space corners in one triangle strip, so the turning happens purely in where the
 * source is sampled. The static helpers use no filter state, so a caller can size the target with
 * them before drawing.
 */
#include "service/filter/GLRotateExifFilter.h"

#include <algorithm>

#include "config/log/Log.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

bool IsOrientation(int orientation) { return orientation >= 1 && orientation <= 8; }

// The relative orientation r that turns a source of orientation row + 1 into one of
// orientation column + 1.
constexpr int kRelativeOrientation[8][8] = {
    {1, 2, 3, 4, 5, 8, 7, 6}, {2, 1, 4, 3, 8, 5, 6, 7}, {3, 4, 1, 2, 7, 6, 5, 8},
    {4, 3, 2, 1, 6, 7, 8, 5}, {5, 6, 7, 8, 1, 4, 3, 2}, {6, 5, 8, 7, 4, 1, 2, 3},
    {7, 8, 5, 6, 3, 2, 1, 4}, {8, 7, 6, 5, 2, 3, 4, 1},
};
// Per relative orientation 1..8: quarter turns, and whether v is flipped.
constexpr int kQuarterTurns[8] = {0, 2, 2, 0, 1, 1, 3, 3};
// A horizontal mirror needs no column of its own: relative orientation 2 is two quarter turns plus
// this flip. The half turn reverses u and v, the flip restores v, and only u stays mirrored.
constexpr bool kFlipVertical[8] = {false, true, false, true, true, false, true, false};

// Per number of quarter turns, (u, v) at top-left, top-right, bottom-left, bottom-right.
constexpr float kTurnedCoordinates[4][8] = {
    {0, 1, 1, 1, 0, 0, 1, 0},
    {1, 1, 1, 0, 0, 1, 0, 0},
    {1, 0, 0, 0, 1, 1, 0, 1},
    {0, 0, 0, 1, 1, 0, 1, 1},
};

// Top-left, top-right, bottom-left, bottom-right in clip space.
const float kClipCorners[8] = {-1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f};
const float kIdentity[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
constexpr GLsizei kPackedStride = 2 * sizeof(float);

}  // namespace

std::pair<int, int> GLRotateExifFilter::GetRotatedSize(int width, int height, int srcOrientation,
                                                       int dstOrientation) {
  // Two orientations above 4 cancel out: 6 to 8 is a half turn and keeps the size, while 6 to 1
  // turns 4000x3000 into 3000x4000.
  if ((srcOrientation > 4) != (dstOrientation > 4)) return {height, width};
  return {width, height};
}

void GLRotateExifFilter::GenerateTextureCoordinates(int quarterTurns, bool mirrorHorizontal,
                                                    bool flipVertical, float texcoords[8]) {
  // The second modulo brings negative turns into 0..3: -1 % 4 is -1, plus 4 gives 3, the same as
  // three turns forward.
  const float* turned = kTurnedCoordinates[((quarterTurns % 4) + 4) % 4];
  std::copy(turned, turned + 8, texcoords);
  for (int i = 0; i < 8; i += 2) {
    if (mirrorHorizontal) texcoords[i] = 1.0f - texcoords[i];
    if (flipVertical) texcoords[i + 1] = 1.0f - texcoords[i + 1];
  }
}

bool GLRotateExifFilter::GetTextureCoordinates(int srcOrientation, int dstOrientation,
                                               float texcoords[8]) {
  // On failure texcoords is left unwritten, so the result must be checked unless both orientations
  // are already known to be valid.
  if (!IsOrientation(srcOrientation) || !IsOrientation(dstOrientation)) return false;
  // Source 6 to target 1 reads row 5, column 0, which is 6: one quarter turn, no flip. The
  // top-left corner then samples (1, 1) and the top-right (1, 0).
  const int relative = kRelativeOrientation[srcOrientation - 1][dstOrientation - 1];
  GenerateTextureCoordinates(kQuarterTurns[relative - 1], false, kFlipVertical[relative - 1],
                             texcoords);
  return true;
}

void GLRotateExifFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniformMatrix4fv(ShaderName("u_mvpMatrix"), 1, false, kIdentity);
}

void GLRotateExifFilter::FilterWholeCanvasToFBO() {
  // Both checks come before the target is bound, so an illegal orientation leaves its pixels
  // untouched.
  if (!IsOrientation(m_nDstOrientation)) {
    LV_LOGE(LV_TAG_SERVICE, "GLRotateExifFilter::%s::m_nDstOrientation(%d) is illegal.",
            "FilterWholeCanvasToFBO", m_nDstOrientation);
    return;
  }
  if (!IsOrientation(m_nSrcOrientation)) {
    LV_LOGE(LV_TAG_SERVICE, "GLRotateExifFilter::%s::m_nSrcOrientation(%d) is illegal.",
            "FilterWholeCanvasToFBO", m_nSrcOrientation);
    return;
  }
  if (!BeginTargetDraw("GLRotateExifFilter", "FilterWholeCanvasToFBO")) return;
  GLProgram* program = m_pRefProgram;
  float texcoords[8];
  // The result can be ignored because both orientations were checked above, so texcoords is
  // filled.
  GetTextureCoordinates(m_nSrcOrientation, m_nDstOrientation, texcoords);
  // With a buffer bound, GL would take the two pointers below as byte offsets into it.
  glBindBuffer(GL_ARRAY_BUFFER, 0);  // both arrays come from client memory
  program->SetVertexAttribPointer(ShaderName("a_position"), 2, GL_FLOAT, false, kPackedStride,
                                  kClipCorners);
  program->SetVertexAttribPointer(ShaderName("a_texcoord"), 2, GL_FLOAT, false, kPackedStride,
                                  texcoords);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // texcoords ends with this function, so the attribute pointing at it is switched off before
  // returning.
  DisableAttribute(program, "a_position");
  DisableAttribute(program, "a_texcoord");
  UnbindFBO();
}

}  // namespace ServiceEngine
