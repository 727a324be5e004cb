/*
 * Turns a camera frame into a retouched one in four draws: its gray goes into working texture A, a
 * horizontal blur reads A into B, a vertical blur reads B back into A, and the last draw combines
 * the source, both curve textures and A in the destination. Init has to come before Run, which
 * draws nothing without the programs, and the shader path has to be set before Init, which hands
 * it to each program. Run makes the buffers and frame buffers on first use and ties them to the
 * EGL context then current, so a change of context leads to a new set.
 */
#include "render/RetouchMoisturizingPass.h"

#include <EGL/egl.h>
#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>

#include "core/HardLightCurve.h"
#include "render/gl/GaussFilter.h"
#include "render/gl/RetouchMoisturizing.h"
#include "render/gl/YUVToGray.h"

namespace Lucernova {

namespace {

// A rising curve that lifts the mid-tones: 0 at level 0, 149 at 128, 255 at 255.
constexpr std::array<uint8_t, 256> kBeautyCurve = {
    0,   0,   1,   1,   1,   2,   2,   2,   3,   3,   3,   4,   4,   6,   7,   8,    // 0
    9,   11,  13,  14,  15,  17,  18,  20,  21,  22,  24,  25,  27,  28,  29,  31,   // 16
    32,  34,  35,  36,  37,  39,  41,  42,  43,  44,  46,  47,  49,  50,  51,  52,   // 32
    54,  55,  57,  58,  59,  60,  62,  63,  64,  65,  67,  68,  70,  71,  72,  73,   // 48
    74,  76,  77,  79,  80,  81,  82,  83,  85,  86,  88,  89,  90,  91,  92,  93,   // 64
    95,  96,  98,  99,  100, 101, 102, 103, 105, 106, 107, 109, 110, 111, 112, 113,  // 80
    114, 115, 116, 118, 119, 120, 121, 123, 124, 125, 126, 127, 128, 129, 130, 131,  // 96
    132, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148,  // 112
    149, 150, 151, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165,  // 128
    166, 167, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180,  // 144
    181, 182, 183, 184, 185, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 194,  // 160
    195, 196, 197, 197, 198, 199, 200, 201, 202, 203, 204, 204, 205, 206, 206, 207,  // 176
    208, 209, 210, 211, 212, 212, 213, 214, 214, 215, 216, 217, 218, 219, 219, 220,  // 192
    220, 221, 222, 223, 224, 225, 225, 226, 226, 227, 228, 229, 230, 230, 231, 232,  // 208
    232, 233, 234, 235, 236, 236, 237, 238, 239, 240, 240, 241, 241, 242, 243, 244,  // 224
    245, 245, 246, 246, 247, 248, 249, 249, 250, 251, 251, 252, 253, 254, 254, 255,  // 240
};

// Working sides of this many pixels or fewer are not worth a blur: the run draws nothing.
constexpr int kMinWorkingSide = 10;
// The blur's tap step, in working texels.
constexpr float kBlurStepTexels = 1.5f;

constexpr GLuint kPositionLocation = 0;
constexpr GLuint kTexCoordLocation = 1;
// One attribute's share of a quad: four vertices of two floats, 32 bytes.
constexpr GLsizeiptr kQuadBytes = 8 * sizeof(float);

// Half-away-from-zero rounding, then up to the next even number.
int WorkingSide(int side, float scale) {
  // With a scale of 0.5, a side of 1077 gives 538.5, rounds to 539 and becomes 540. A side of 21
  // ends at 12 and is drawn, while 20 ends at 10 and is refused by Run.
  long scaled = std::lround(static_cast<float>(side) * scale);
  if (scaled % 2 != 0) ++scaled;
  return static_cast<int>(scaled);
}

}  // namespace

// Defined here because the header only forward-declares the three program classes, and the
// unique_ptr members need the complete types to destroy them.
RetouchMoisturizingPass::RetouchMoisturizingPass() = default;

// Only the raw GL names need an explicit call; the programs and textures are let go by their own
// members after this body.
RetouchMoisturizingPass::~RetouchMoisturizingPass() { DeleteGLObjects(); }

const std::array<uint8_t, 256>& RetouchMoisturizingPass::HardLightCurve() {
  return LVCore::HardLightCurve();
}

const std::array<uint8_t, 256>& RetouchMoisturizingPass::BeautyCurve() { return kBeautyCurve; }

// The three programs are all tried even when an earlier one fails, and the curve textures are made
// in either case.
int RetouchMoisturizingPass::Init() {
  m_pRetouch = std::make_unique<RetouchMoisturizing>();
  m_pRetouch->SetResourcePath(m_strShaderPath);
  const int retouchResult = m_pRetouch->Init();
  m_pBlur = std::make_unique<GaussFilter>();
  m_pBlur->SetResourcePath(m_strShaderPath);
  const int blurResult = m_pBlur->Init();
  m_pGray = std::make_unique<YUVToGray>();
  m_pGray->SetResourcePath(m_strShaderPath);
  const int grayResult = m_pGray->Init();

  const std::array<uint8_t, 256>& hardLight = LVCore::HardLightCurve();
  const int curveSize = static_cast<int>(hardLight.size());
  // One texel per input level, so the curve is a 256 x 1 texture.
  m_pHardLightMap = GLTextureDesc::Create(GL_LUMINANCE, curveSize, 1, hardLight.data());
  m_pBeautyMap = GLTextureDesc::Create(GL_LUMINANCE, curveSize, 1, kBeautyCurve.data());
  // Or-ing keeps the sign bit, so one negative result makes the whole negative: 0 | -1 | 0 is -1.
  return retouchResult | blurResult | grayResult;
}

// An empty handle fails the first test and gets its first texture here. The result matters to Run:
// true means that the frame buffers do not yet have this texture attached.
bool RetouchMoisturizingPass::EnsureWorkingTexture(TextureHandle& texture) const {
  if (texture && texture->width == m_nWorkingWidth && texture->height == m_nWorkingHeight) {
    return false;
  }
  texture.reset();  // deletes the old texture when the record owns it
  texture = GLTextureDesc::Create(GL_R8, m_nWorkingWidth, m_nWorkingHeight, nullptr);
  return true;
}

void RetouchMoisturizingPass::DeleteGLObjects() {
  // Objects of another context go with that context; their names mean nothing here.
  if (m_pGLContext != nullptr && m_pGLContext == eglGetCurrentContext()) {
    // GL ignores the name 0 in these calls, so a set that was never made passes through without
    // effect.
    glDeleteBuffers(2, m_workingQuad.buffers);
    glDeleteBuffers(2, m_outputQuad.buffers);
    glDeleteFramebuffers(2, m_nWorkingFrameBuffers);
  }
  m_pGLContext = nullptr;
  // Besides zeroing the names, a fresh record has filled set to false, so UseQuad uploads again
  // even when the quad's values are the same as before.
  m_workingQuad = QuadBuffers();
  m_outputQuad = QuadBuffers();
  m_nWorkingFrameBuffers[0] = 0;
  m_nWorkingFrameBuffers[1] = 0;
  m_bWorkingAttached = false;
}

void RetouchMoisturizingPass::EnsureGLObjects() {
  void* const context = eglGetCurrentContext();
  // With no context current both pointers can be null; that equality must not count as a match,
  // since null also stands for nothing made yet.
  if (m_pGLContext == context && context != nullptr) return;
  DeleteGLObjects();
  m_pGLContext = context;
  for (QuadBuffers* quad : {&m_workingQuad, &m_outputQuad}) {
    glGenBuffers(2, quad->buffers);
    for (GLuint buffer : quad->buffers) {
      glBindBuffer(GL_ARRAY_BUFFER, buffer);
      // Reserves the storage only. UseQuad writes with glBufferSubData, which cannot size a
      // buffer, so this has to come first.
      glBufferData(GL_ARRAY_BUFFER, kQuadBytes, nullptr, GL_DYNAMIC_DRAW);
    }
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glGenFramebuffers(2, m_nWorkingFrameBuffers);
}

void RetouchMoisturizingPass::UseQuad(QuadBuffers& quad, int width, int height,
                                      const float* texCoords) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // Elements 0 to 7 are positions in pixels, 8 to 15 texture coordinates. For 540 x 960 the
  // corners run (0,960), (540,960), (0,0), (540,0), an order that texCoords has to follow.
  float values[16] = {0.0f, h, w, h, 0.0f, 0.0f, w, 0.0f};
  std::copy(texCoords, texCoords + 8, values + 8);
  const bool same = quad.filled && std::equal(values, values + 16, quad.values);
  const GLuint locations[2] = {kPositionLocation, kTexCoordLocation};
  for (int i = 0; i < 2; ++i) {
    glBindBuffer(GL_ARRAY_BUFFER, quad.buffers[i]);
    if (!same) glBufferSubData(GL_ARRAY_BUFFER, 0, kQuadBytes, values + 8 * i);
    // Set on every call, even when the values are unchanged: an attribute pointer remembers the
    // buffer bound at this moment, and the other quad has redirected it since. The null offset
    // means the start of that buffer.
    glVertexAttribPointer(locations[i], 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    glEnableVertexAttribArray(locations[i]);
    // A divisor left by an instanced draw would stop the attribute from advancing per vertex.
    glVertexAttribDivisor(locations[i], 0);
  }
  std::copy(values, values + 16, quad.values);
  quad.filled = true;
}

void RetouchMoisturizingPass::Run(const TextureHandle& source, int sourceWidth,
                                  int sourceHeight, const TextureHandle& destination,
                                  int destinationWidth, int destinationHeight, int orientationA,
                                  float strength, int orientationB, const TexCoordRect& rect) {
  m_nWorkingWidth = WorkingSide(sourceWidth, m_fScale);
  m_nWorkingHeight = WorkingSide(sourceHeight, m_fScale);
  // The working size is already stored here, so the getters report the refused size while the
  // working textures keep their earlier one.
  if (m_nWorkingWidth <= kMinWorkingSide || m_nWorkingHeight <= kMinWorkingSide) return;
  // Two separate statements on purpose: joined by || in one condition, a new A would skip the
  // check of B.
  const bool newA = EnsureWorkingTexture(m_pWorkingA);
  const bool newB = EnsureWorkingTexture(m_pWorkingB);
  if (!m_pRetouch || !m_pBlur || !m_pGray) return;

  EnsureGLObjects();
  // A frame buffer stays attached to the texture it was given, so without this the draws would go
  // on writing to the replaced one.
  if (newA || newB) m_bWorkingAttached = false;
  if (!m_bWorkingAttached) {
    const TextureHandle* working[2] = {&m_pWorkingA, &m_pWorkingB};
    for (int i = 0; i < 2; ++i) {
      glBindFramebuffer(GL_FRAMEBUFFER, m_nWorkingFrameBuffers[i]);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                             (*working[i])->texture, 0);
      CheckFBOStatus();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    m_bWorkingAttached = true;
  }
  const GLuint frameBufferA = m_nWorkingFrameBuffers[0];
  const GLuint frameBufferB = m_nWorkingFrameBuffers[1];

  // The working textures keep the source's own layout, so the final draw samples the
  // source and its blur at the same texture coordinate.
  UseQuad(m_workingQuad, m_nWorkingWidth, m_nWorkingHeight,
          BuildOrientationTexCoords(1, 1, TexCoordRect{}).data());

  glBindFramebuffer(GL_FRAMEBUFFER, frameBufferA);
  m_pGray->SetSize(m_nWorkingWidth, m_nWorkingHeight);
  bindSource(source, 0);
  m_pGray->Draw();

  glBindFramebuffer(GL_FRAMEBUFFER, frameBufferB);
  m_pBlur->SetSize(m_nWorkingWidth, m_nWorkingHeight);
  // The step is in texture coordinates: 1.5 texels of a width of 540 are about 0.0028. A zero on
  // the other axis makes this pass purely horizontal.
  m_pBlur->m_fCoordOffsetX = kBlurStepTexels / static_cast<float>(m_nWorkingWidth);
  m_pBlur->m_fCoordOffsetY = 0.0f;
  bindSource(m_pWorkingA, 0);
  m_pBlur->Draw();

  // A can be overwritten now because its gray has been consumed by the first blur pass. The two
  // textures swap roles so that no draw samples the texture it renders to, which GL leaves
  // undefined.
  glBindFramebuffer(GL_FRAMEBUFFER, frameBufferA);
  m_pBlur->SetSize(m_nWorkingWidth, m_nWorkingHeight);
  m_pBlur->m_fCoordOffsetX = 0.0f;
  m_pBlur->m_fCoordOffsetY = kBlurStepTexels / static_cast<float>(m_nWorkingHeight);
  bindSource(m_pWorkingB, 0);
  m_pBlur->Draw();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  UseQuad(m_outputQuad, destinationWidth, destinationHeight,
          BuildOrientationTexCoords(orientationA, orientationB, rect).data());

  // The destination is attached for this draw only: an attachment holds its buffer.
  m_pRetouch->bindFBOWithColor(destination, 0);
  m_pRetouch->SetSize(destinationWidth, destinationHeight);
  bindSource(source, 0);
  bindSource(m_pHardLightMap, 1);
  bindSource(m_pBeautyMap, 2);
  // A holds the result of the second blur pass; B has only the horizontal half.
  bindSource(m_pWorkingA, 3);
  m_pRetouch->SetDegree(strength);
  m_pRetouch->Draw();
  m_pRetouch->unbindFBOWithColor(0);

  // Enabled arrays and the bound buffer are context state and would otherwise leak into the next
  // draw made by other code.
  glDisableVertexAttribArray(kPositionLocation);
  glDisableVertexAttribArray(kTexCoordLocation);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace Lucernova
