/*
 * Blurs the canvas in two passes with one generated program, first along x into an intermediate
 * frame buffer, then along y into the target. Initialize turns the requested sigma into normalised
 * weights and compiles them into the shader texts, so a changed m_fSigma takes effect only after
 * another Initialize. The sample step is a uniform and may change between draws. Both shader
 * generators have to agree on the pair count, because it sets the length of the varying array they
 * share.
 */
#include "service/filter/GLGaussTwoPassFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "config/log/Log.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace ServiceEngine {

namespace {

constexpr float kMaxSigma = 2.0f;
// sqrt(2 pi) / 256: the radius ends where the density has fallen to 1/256 of 1.
constexpr double kRadiusDensity = 0.009791517;
// This factor cancels out when the weights are normalised, so it does not affect the final kernel.
constexpr double kInvSqrtTwoPi = 0.3989423;
// More pairs than this would exceed the varyings a vertex stage can pass on.
constexpr int32_t kMaxVaryingPairs = 7;

// Every number of the generated texts is written with six decimals.
std::string Fixed(float value) {
  // The longest finite float in this form takes 47 characters, so 64 leave room for the
  // terminator.
  char text[64];
  std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
  return text;
}

struct TapPair {
  float weight;  // w[a] + w[b]
  float offset;  // the weighted position between taps a and b
};

// Taps a and b read as one bilinear lookup at the weighted position between them.
TapPair MergeTaps(const std::vector<float>& weights, int32_t a, int32_t b) {
  // With sigma 2, w[1] is about 0.176 and w[2] about 0.121, giving weight 0.297 and offset 1.407.
  // A linear read there returns 0.593 of texel 1 plus 0.407 of texel 2, and times 0.297 that
  // restores both weights. This is exact only for adjacent taps one texel apart on a linearly
  // filtered texture. The two weights must not sum to zero.
  const float weight = weights[a] + weights[b];
  const float offset =
      (weights[a] * static_cast<float>(a) + weights[b] * static_cast<float>(b)) / weight;
  return {weight, offset};
}

// GLSL ES has no default float precision in the fragment stage, so one is declared here. Elsewhere
// the qualifiers are defined away, because the generated body uses lowp.
const char kFragmentPreamble[] =
    "#ifdef GL_ES\n"
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
    "precision highp float;\n"
    "#else\n"
    "precision mediump float;\n"
    "#endif\n"
    "#else\n"
    "#define lowp\n"
    "#define mediump\n"
    "#define highp\n"
    "#endif\n";

GLResourceService* ResourceService(ServiceContext* context) {
  return context != nullptr ? context->GetGLResourceService() : nullptr;
}

}  // namespace

GLGaussTwoPassFilter::GLGaussTwoPassFilter() = default;

GLGaussTwoPassFilter::~GLGaussTwoPassFilter() {
  // Gives up only this filter's share; another holder of the pointer keeps the frame buffer alive.
  m_pMiddleFbo.reset();
  m_vecKernelWeights.clear();
}

bool GLGaussTwoPassFilter::Initialize() {
  if (!HasServiceContext("GLGaussTwoPassFilter")) return false;
  // Rounding comes after the cap, so the kernel sigma is at most 2: a request of 1.4 gives 1, 1.5
  // gives 2 and 5 gives 2. A request below 0.5 rounds to 0 and builds no kernel.
  const float sigma = std::round(std::min(kMaxSigma, m_fSigma));
  m_fKernelSigma = sigma;
  // Also a NaN request ends here.
  if (!(sigma >= 1.0f)) {
    m_vecKernelWeights.clear();
    m_nKernelRadius = 0;
    m_nOffsetPairCount = 0;
    // No program is built on this path, so the result is true only if an earlier Initialize left
    // one.
    return m_pRefProgram != nullptr;
  }

  const double sigmaSquared = static_cast<double>(sigma) * sigma;
  // Solves the Gaussian density for the distance at which it drops to 1/256. For sigma 2 the root
  // is about 5.6, so the floor is 5; for sigma 1 it is about 3.04, so 3.
  int32_t radius = static_cast<int32_t>(
      std::floor(std::sqrt(-2.0 * sigmaSquared * std::log(sigma * kRadiusDensity))));
  // An odd radius grows by one so that the taps beside the centre pair up as (1,2), (3,4) and so
  // on with none left over. Sigma 2 thus ends at radius 6 with three pairs, sigma 1 at radius 4
  // with two.
  radius += radius % 2;

  std::vector<float> weights(static_cast<std::size_t>(radius) + 1);
  const double scale = kInvSqrtTwoPi / std::fabs(static_cast<double>(sigma));
  for (int32_t j = 0; j <= radius; ++j) {
    const double exponent = std::exp(-static_cast<double>(j) * j / (2.0 * sigmaSquared));
    weights[j] = static_cast<float>(exponent * scale);
  }
  // Only one side is stored, so each weight except the centre counts twice. Dividing by this sum
  // keeps the brightness of flat areas.
  float sum = weights[0];
  for (int32_t j = 1; j <= radius; ++j) sum += 2.0f * weights[j];
  const float inverse = 1.0f / sum;
  for (float& weight : weights) weight *= inverse;

  m_nKernelRadius = radius;
  m_vecKernelWeights = weights;
  m_nOffsetPairCount = std::min(radius / 2, kMaxVaryingPairs);

  GLProgramService* programs = m_pServiceContextRef->GetGLProgramService();
  if (programs == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLGaussTwoPassFilter::%s:: program service is nullptr!", "Initialize");
    return false;
  }
  char name[64];
  // Sigma fixes the radius and the weights, so these two numbers identify the generated texts, as
  // in GAUSS_1D_SIGMA_2.000000_RADIUS_6. Anything else that came to alter the texts would have to
  // enter the name as well.
  std::snprintf(name, sizeof(name), "GAUSS_1D_SIGMA_%f_RADIUS_%d", static_cast<double>(sigma),
                static_cast<int>(radius));
  const std::string key = GLProgramService::GenerateProgramKey(name, "");
  m_pRefProgram = programs->RegisterProgramFromShaderData(
      key, GenerateVertexShader(m_vecKernelWeights, radius, m_nOffsetPairCount),
      GenerateFragmentShader(m_vecKernelWeights, radius, m_nOffsetPairCount), "");
  return m_pRefProgram != nullptr;
}

std::string GLGaussTwoPassFilter::GenerateVertexShader(const std::vector<float>& weights,
                                                       int32_t radius, int32_t pairCount) {
  // GenerateFragmentShader applies the same clamp; if the two differed, the varying arrays would
  // have different lengths and the program would not link.
  pairCount = std::max(0, std::min({pairCount, radius / 2, kMaxVaryingPairs}));
  const std::string count = std::to_string(2 * pairCount + 1);
  std::string text =
      "attribute vec4 a_position;\n"
      "attribute vec4 a_texcoord;\n"
      "uniform float u_ver_offset;\n"
      "uniform float u_hor_offset;\n"
      "uniform mat4 u_mvpMatrix;\n";
  text += "varying vec2 v_sample_texcoords[" + count + "];\n";
  text +=
      "void main() {\n"
      "  gl_Position = u_mvpMatrix * a_position;\n"
      "  vec2 sample_step = vec2(u_hor_offset, u_ver_offset);\n"
      "  v_sample_texcoords[0] = a_texcoord.xy;\n";
  // Element 0 is the centre, odd elements lie on the plus side and even ones on the minus side.
  // Pair 0 fills elements 1 and 2, pair 1 fills 3 and 4.
  for (int32_t i = 0; i < pairCount && 2 * i + 2 < static_cast<int32_t>(weights.size()); ++i) {
    const std::string offset = Fixed(MergeTaps(weights, 2 * i + 1, 2 * i + 2).offset);
    text += "  v_sample_texcoords[" + std::to_string(2 * i + 1) +
            "] = a_texcoord.xy + sample_step * " + offset + ";\n";
    text += "  v_sample_texcoords[" + std::to_string(2 * i + 2) +
            "] = a_texcoord.xy - sample_step * " + offset + ";\n";
  }
  text += "}\n";
  return text;
}

std::string GLGaussTwoPassFilter::GenerateFragmentShader(const std::vector<float>& weights,
                                                         int32_t radius, int32_t pairCount) {
  pairCount = std::max(0, std::min({pairCount, radius / 2, kMaxVaryingPairs}));
  // Cut to the weights only after the pair count is fixed, so a short list cannot change the array
  // length declared below.
  radius = std::min(radius, static_cast<int32_t>(weights.size()) - 1);
  const std::string count = std::to_string(2 * pairCount + 1);
  std::string text = kFragmentPreamble;
  text +=
      "uniform sampler2D s_texture;\n"
      "uniform float u_ver_offset;\n"
      "uniform float u_hor_offset;\n";
  text += "varying vec2 v_sample_texcoords[" + count + "];\n";
  text +=
      "void main() {\n"
      "  lowp vec4 sum = vec4(0.0);\n";
  if (!weights.empty()) {
    text += "  sum += texture2D(s_texture, v_sample_texcoords[0]) * " + Fixed(weights[0]) + ";\n";
  }
  for (int32_t i = 0; i < pairCount && 2 * i + 2 <= radius; ++i) {
    const std::string weight = Fixed(MergeTaps(weights, 2 * i + 1, 2 * i + 2).weight);
    // The kernel is symmetric, so both sides of a pair share one weight.
    for (int32_t index : {2 * i + 1, 2 * i + 2}) {
      text += "  sum += texture2D(s_texture, v_sample_texcoords[" + std::to_string(index) +
              "]) * " + weight + ";\n";
    }
  }
  // Pairs beyond the varyings are read at coordinates computed here.
  if (radius / 2 > pairCount) {
    text += "  vec2 sample_step = vec2(u_hor_offset, u_ver_offset);\n";
    // Starts at the first tap not covered by a varying. A radius of 18 has nine pairs: seven
    // varyings cover taps 1 to 14, and this loop adds (15,16) and (17,18). Kernels from Initialize
    // have at most three pairs and do not come here.
    for (int32_t a = 2 * pairCount + 1; a + 1 <= radius; a += 2) {
      const TapPair pair = MergeTaps(weights, a, a + 1);
      const std::string offset = Fixed(pair.offset);
      const std::string weight = Fixed(pair.weight);
      for (const char* sign : {" + ", " - "}) {
        text += "  sum += texture2D(s_texture, v_sample_texcoords[0]" + std::string(sign) +
                "sample_step * " + offset + ") * " + weight + ";\n";
      }
    }
  }
  text +=
      "  gl_FragColor = sum;\n"
      "}\n";
  return text;
}

void GLGaussTwoPassFilter::FilterWholeCanvasToFBO() {
  if (!IsEnableRender()) return;
  GLint ownerFrameBuffer = 0;
  // Read before the intermediate is created or bound, since binding it replaces the caller's frame
  // buffer.
  if (m_bExternalFBO) glGetIntegerv(GL_FRAMEBUFFER_BINDING, &ownerFrameBuffer);

  if (m_pMiddleFbo == nullptr) {
    GLResourceService* resources = ResourceService(m_pServiceContextRef);
    if (resources != nullptr) {
      m_pMiddleFbo = resources->GenIsolateFboAsSharedPtr(m_nCanvasWidth, m_nCanvasHeight, GL_RGBA);
    }
  }
  // Without an intermediate the second pass would have nothing to read.
  if (m_pMiddleFbo == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLGaussTwoPassFilter::%s:: m_pMiddleFbo is nullptr!",
            "FilterWholeCanvasToFBO");
    return;
  }
  // The intermediate is kept between draws, so it has to follow a canvas size that changed since
  // the last one.
  m_pMiddleFbo->Resize(m_nCanvasWidth, m_nCanvasHeight);
  m_pMiddleFbo->Bind();
  // A sample step of 1 on a canvas 1000 pixels wide moves 0.001 in texture coordinates, one pixel.
  // At the default step of 0 all taps fall on the centre and the passes blur nothing.
  DrawPass(m_pSourceTextures[0], m_fSampleStep / static_cast<float>(m_nCanvasWidth), 0.0f);

  // The caller's target has to be back in place before the second pass, which reads the
  // intermediate and must not also draw into it.
  if (m_bExternalFBO) glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(ownerFrameBuffer));
  // A target that exists but does not bind takes the draw as a no-op; with no target at all
  // the draw would land in the intermediate it reads.
  if (!BindFBO() && m_pOutputFBO == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLGaussTwoPassFilter::%s::BindFBO fail", "FilterWholeCanvasToFBO");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return;
  }
  DrawPass(m_pMiddleFbo->GetTexture(), 0.0f, m_fSampleStep / static_cast<float>(m_nCanvasHeight));
  UnbindFBO();
}

// One program serves both directions because one of the two offsets is zero in each pass. The
// caller binds the destination first.
void GLGaussTwoPassFilter::DrawPass(GLTexture* source, float horOffset, float verOffset) {
  GLProgram* program = m_pRefProgram;
  // Made current before the uniforms are set, because plain glUniform calls act on the program in
  // use.
  glUseProgram(program->m_nProgramHandle);
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  if (source != nullptr && source->m_bIsValid) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source->m_nTextureId);
  }
  program->SetUniform1i("s_texture", 0);
  // The base's uniforms under the full names of the generated texts.
  if (m_bCatMullRomSample) {
    program->SetUniform1f("u_Width", static_cast<float>(m_nCanvasWidth));
    program->SetUniform1f("u_Height", static_cast<float>(m_nCanvasHeight));
  }
  SetMvpMatrix(program, "u_mvpMatrix");
  program->SetUniform1f("u_hor_offset", horOffset);
  program->SetUniform1f("u_ver_offset", verOffset);
  ProcessWholeCanvasNormal(program);
}

void GLGaussTwoPassFilter::ProcessWholeCanvasNormal(GLProgram* program) {
  // The generated texts declare their inputs under the full names.
  const char* texcoords[] = {"a_texcoord"};
  DrawCanvasQuad(program, "a_position", texcoords, 1, "ProcessWholeCanvasNormal");
}

}  // namespace ServiceEngine
