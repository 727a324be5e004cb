/*
 * Draws one texture into another as a single quad, changing its EXIF orientation purely through
 * texture coordinates. Two tables turn the pair of orientations into an arrangement of the input
 * rectangle's corners, which becomes eight floats; ConversionQuad uploads them with the pixel
 * positions, and RunConversion binds the output, the input and the optional curve before the draw.
 * The quad sets attribute arrays 0 and 1 of the current context, so it has to be destroyed with
 * that context still current.
 */
#include "render/gl/ConversionOps.h"

#include "config/log/Log.h"

namespace Lucernova {

namespace {

// These values index the corners array in BuildOrientationTexCoords, so both must keep the same
// order.
enum Corner { k00, k10, k01, k11 };  // (x0, y0), (x1, y0), (x0, y1), (x1, y1)

// The corner given to V1, V2, V3 and V4 by each arrangement; arrangement 1 is the identity.
constexpr Corner kArrangements[8][4] = {
    {k01, k11, k00, k10}, {k11, k01, k10, k00}, {k10, k00, k11, k01}, {k00, k10, k01, k11},
    {k10, k11, k00, k01}, {k11, k10, k01, k00}, {k01, k00, k11, k10}, {k00, k01, k10, k11},
};

// Rows: from-orientation, columns: to-orientation.
constexpr int kArrangementOfPair[8][8] = {
    {1, 2, 3, 4, 5, 8, 7, 6}, {2, 1, 4, 3, 8, 5, 6, 7}, {3, 4, 1, 2, 7, 6, 5, 8},
    {4, 3, 2, 1, 6, 7, 8, 5}, {5, 6, 7, 8, 1, 4, 3, 2}, {6, 5, 8, 7, 4, 1, 2, 3},
    {7, 8, 5, 6, 3, 2, 1, 4}, {8, 7, 6, 5, 2, 3, 4, 1},
};

// Four vertices of two floats: 32 bytes.
constexpr GLsizeiptr kQuadBytes = 8 * sizeof(float);
constexpr GLuint kPositionLocation = 0;
constexpr GLuint kTexCoordLocation = 1;

int ValidOrientation(int orientation) {
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

GLuint MakeQuadBuffer(const float* values) {
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, kQuadBytes, nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferSubData(GL_ARRAY_BUFFER, 0, kQuadBytes, values);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return buffer;
}

void PointAttribute(GLuint location, GLuint buffer) {
  // glVertexAttribPointer records whichever buffer is bound at the time, so the bind comes first;
  // the null pointer then means offset 0 in that buffer.
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glVertexAttribPointer(location, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  glEnableVertexAttribArray(location);
  glVertexAttribDivisor(location, 0);
}

}  // namespace

ConversionQuad::ConversionQuad(int width, int height, const float* texCoords) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float positions[8] = {0.0f, h, w, h, 0.0f, 0.0f, w, 0.0f};
  m_nPositionBuffer = MakeQuadBuffer(positions);
  m_nTexCoordBuffer = MakeQuadBuffer(texCoords);
  PointAttribute(kPositionLocation, m_nPositionBuffer);
  PointAttribute(kTexCoordLocation, m_nTexCoordBuffer);
}

ConversionQuad::~ConversionQuad() {
  // Disabled before the buffers are deleted, so that no later draw fetches from an array whose
  // buffer is gone.
  glDisableVertexAttribArray(kPositionLocation);
  glDisableVertexAttribArray(kTexCoordLocation);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDeleteBuffers(1, &m_nTexCoordBuffer);
  glDeleteBuffers(1, &m_nPositionBuffer);
}

int OrientationArrangement(int from, int to) {
  // Equal codes give 1, the identity. The table is not symmetric: 6 to 1 gives 6, but 1 to 6 gives
  // 8.
  return kArrangementOfPair[ValidOrientation(from) - 1][ValidOrientation(to) - 1];
}

std::array<float, 8> BuildOrientationTexCoords(int from, int to, const TexCoordRect& rect) {
  const float corners[4][2] = {
      {rect.x0, rect.y0}, {rect.x1, rect.y0}, {rect.x0, rect.y1}, {rect.x1, rect.y1}};
  // From 6 to 1 with the full rectangle, arrangement 6 is k11, k10, k01, k00, so V1 to V4 get (1,
  // 1), (1, 0), (0, 1) and (0, 0).
  const Corner* arrangement = kArrangements[OrientationArrangement(from, to) - 1];
  std::array<float, 8> coords{};
  for (int v = 0; v < 4; ++v) {
    coords[2 * v] = corners[arrangement[v]][0];
    coords[2 * v + 1] = corners[arrangement[v]][1];
  }
  return coords;
}

int RunConversion(GLShaderBase* program, const char* operation, const ConversionTexture& input,
                  const ConversionTexture& output, int from, int to, const TexCoordRect& rect,
                  const TextureHandle* curve, bool unbindOutput) {
  if (program == nullptr) return -1;
  if (!program->IsLinked()) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], program %s did not build, nothing is drawn \n", operation,
            __LINE__, program->GetProgramKey().c_str());
    return -2;
  }
  // A record on the stack that only refers to the caller's texture (dropping it deletes
  // nothing), handed over without an owner: a conversion asks nothing of the heap.
  GLTextureDesc outputRecord(output.format, output.width, output.height, output.texture, false,
                             output.target);

  // The constructor copies the coordinates into a GL buffer, so the temporary array need only last
  // for this statement; the quad itself must live until after Draw.
  const ConversionQuad quad(output.width, output.height,
                            BuildOrientationTexCoords(from, to, rect).data());

  program->bindFBOWithColor(TextureHandle(TextureHandle(), &outputRecord), 0);
  program->SetSize(output.width, output.height);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(input.target, input.texture);
  if (curve != nullptr) bindSource(*curve, 1);
  program->Draw();
  if (unbindOutput) program->unbindFBOWithColor(0);
  return 0;
}

}  // namespace Lucernova
