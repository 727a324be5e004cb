/*
 * Carries a derived GL program from build to draw: InitProgram loads or compiles it, DrawQuad
 * renders with it, and the frame buffer methods choose where the output lands. InitProgram must
 * run first, because drawing, binding, unbinding and saving do nothing until it has set m_bIsInit.
 * A pass into a texture needs SetSize and bindFBOWithColor before DrawQuad, and unbindFBOWithColor
 * after it. The GL objects belong to the context that was current at construction, so every step
 * through destruction needs that context.
 */
#include "render/gl/GLShaderBase.h"

#include "config/log/Log.h"

namespace Lucernova {

namespace {

constexpr int kFirstRawEnumIndex = 16;
constexpr GLuint kPositionLocation = 0;
constexpr GLuint kTexCoordLocation = 1;

// Index 2 gives GL_COLOR_ATTACHMENT0 + 2, while GL_COLOR_ATTACHMENT0 itself, being far above 16,
// passes through unchanged.
GLenum ColorAttachment(int index) {
  return index < kFirstRawEnumIndex ? static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + index)
                                    : static_cast<GLenum>(index);
}

}  // namespace

int CheckFBOStatus() {
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  switch (status) {
    case GL_FRAMEBUFFER_COMPLETE:
      return 1;
    case GL_FRAMEBUFFER_UNDEFINED:
      LV_LOGI(LV_TAG_SDK,
              "GL_FRAMEBUFFER_UNDEFINED: 帧缓冲区是默认帧缓冲区，并且默认帧缓冲区不存在\n");
      break;
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
      LV_LOGI(LV_TAG_SDK, "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: 帧缓冲区中附着点不完整\n");
      break;
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
      LV_LOGI(LV_TAG_SDK,
              "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: 帧缓冲区中没有有效的附着点\n");
      break;
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
      LV_LOGI(LV_TAG_SDK,
              "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: GL_RENDERBUFFER_SAMPLES 出问题\n");
      break;
    // GL_FRAMEBUFFER_UNSUPPORTED also ends here, as does the 0 that a failed status query returns.
    default:
      LV_LOGI(LV_TAG_SDK, "Unknow GL_FRAMEBUFFER Error Type\n");
      break;
  }
  return 0;
}

GLShaderBase::GLShaderBase()
    : m_pProgram(std::make_unique<GLShaderProgram>()),
      m_pFrameBuffer(std::make_unique<FrameBuffer>()) {
  glGenFramebuffers(1, &m_pFrameBuffer->name);
  m_pFrameBuffer->owned = true;
}

GLShaderBase::~GLShaderBase() {
  // GLShaderProgram's own destructor deletes no GL objects, so they must be released here, before
  // the pointer is dropped.
  m_pProgram->Release();
  m_pProgram.reset();
  if (m_pFrameBuffer->owned && m_pFrameBuffer->name != 0) {
    glDeleteFramebuffers(1, &m_pFrameBuffer->name);
  }
  m_bIsInit = false;
}

void GLShaderBase::SaveBinary(const std::string& directory) {
  // The key is only set during InitProgram; without it the file name would be just ".bin".
  if (!m_bIsInit) return;
  m_pProgram->saveBinary(directory + "binShaders64/" + m_strProgramKey + ".bin");
}

void GLShaderBase::SetSize(int width, int height) {
  m_nWidth = width;
  m_nHeight = height;
}

// Stops short of linking, so that the caller can still bind attribute locations.
void GLShaderBase::SetSources(const std::string& vertexText, const std::string& fragmentText) {
  m_pProgram->SetVertexSource(vertexText, m_strVersion);
  m_pProgram->SetFragmentSource(fragmentText, m_strVersion);
  m_pProgram->Compile();
  m_nMvpProgram = 0;  // a new program may reuse the old one's name
}

int GLShaderBase::LoadBinaryFile(const std::string& path) {
  m_nMvpProgram = 0;
  return m_pProgram->loadBinary(path);
}

int GLShaderBase::InitProgram(const std::string& vertexBody, const std::string& defineLines,
                              const std::string& fragmentBody,
                              const std::vector<Sampler>& samplers) {
  if (m_bIsInit) return 0;
  // The key has to exist before the path is built: directory "res/" and key "k" give
  // "res/binShaders64/k.bin".
  SetProgramKey();
  const std::string path = m_strResourcePath + "binShaders64/" + m_strProgramKey + ".bin";
  int result = 0;
  bool fromSource = true;
  // A missing file leaves fromSource true, so the texts are compiled even when
  // m_bCompileFromSource is off; that flag only matters once an existing file fails to load.
  if (!path.empty() && IsFileExist(path)) {
    const int loaded = LoadBinaryFile(path);
    if (loaded == 0) {
      // The binary keeps the locations it was linked with, which are these.
      glBindAttribLocation(m_pProgram->GetProgram(), kPositionLocation, "a_position");
      glBindAttribLocation(m_pProgram->GetProgram(), kTexCoordLocation, "a_texCoord");
      fromSource = false;
    } else if (!m_bCompileFromSource) {
      result = loaded;
      fromSource = false;
    }
  }
  if (fromSource) {
    // The version line is put in front of the defines, as GLSL ES requires. The bodies must
    // therefore carry no "#version" of their own, or the defines would end up ahead of it.
    SetSources(vertexBody, defineLines + fragmentBody);
    // Attribute bindings only take effect at the next link, so they belong between Compile and
    // Link.
    glBindAttribLocation(m_pProgram->GetProgram(), kPositionLocation, "a_position");
    glBindAttribLocation(m_pProgram->GetProgram(), kTexCoordLocation, "a_texCoord");
    if (!m_pProgram->IsLinked()) m_pProgram->Link();
  }
  // A program that failed takes no uniforms; it is initialised all the same, and never draws.
  if (m_pProgram->IsLinked()) {
    const GLuint program = m_pProgram->GetProgram();
    // glUniform1i writes to the program in use. A sampler that the defines removed has location
    // -1, which GL silently ignores.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "s_texture"), 0);
    for (const Sampler& sampler : samplers) {
      glUniform1i(glGetUniformLocation(program, sampler.name), sampler.unit);
    }
    glUseProgram(0);
  }
  m_bIsInit = true;
  return result;
}

void GLShaderBase::DrawQuad() {
  // The size test also keeps the divisions by w and h below from dividing by zero.
  if (!m_bIsInit || !m_pProgram->IsLinked() || m_nWidth <= 0 || m_nHeight <= 0) return;
  glViewport(0, 0, m_nWidth, m_nHeight);
  const GLuint program = m_pProgram->GetProgram();
  glUseProgram(program);
  // With w = 1280, x = 320 becomes 320 * 2 / 1280 - 1 = -0.5; y = 0 lands on the lower clip edge,
  // so nothing is flipped.
  const float w = static_cast<float>(m_nWidth);
  const float h = static_cast<float>(m_nHeight);
  // Maps x in [0, w] and y in [0, h] onto clip space; column-major.
  const GLfloat projection[16] = {2.0f / w, 0.0f, 0.0f,  0.0f, 0.0f,  2.0f / h, 0.0f,  0.0f,
                                  0.0f,     0.0f, -1.0f, 0.0f, -1.0f, -1.0f,    -0.0f, 1.0f};
  // The location is looked up once per program; SetSources and LoadBinaryFile reset m_nMvpProgram
  // to force a new lookup.
  if (program != m_nMvpProgram) {
    m_nMvpLocation = glGetUniformLocation(program, "u_mvpMatrix");
    m_nMvpProgram = program;
  }
  glUniformMatrix4fv(m_nMvpLocation, 1, GL_FALSE, projection);
  // Attributes and textures are not set here and must already be in place.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glUseProgram(0);
}

void GLShaderBase::bindFBOWithColor(const TextureHandle& texture, int index) {
  if (!m_bIsInit) {
    LV_LOGI(LV_TAG_SDK, "[%s][%d], Init == False \n", "bindFBOWithColor", __LINE__);
    return;
  }
  if (!texture) {
    LV_LOGI(LV_TAG_SDK, "[%s][%d], texture == NULL \n", "bindFBOWithColor", __LINE__);
    return;
  }
  const GLenum attachment = ColorAttachment(index);
  glBindFramebuffer(GL_FRAMEBUFFER, m_pFrameBuffer->name);
  glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, texture->target, texture->texture, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, m_pFrameBuffer->name);
  glDrawBuffers(1, &attachment);
  // The result is not used: an incomplete frame buffer shows up only in the log.
  CheckFBOStatus();
}

void GLShaderBase::unbindFBOWithColor(int index) {
  if (!m_bIsInit) {
    LV_LOGI(LV_TAG_SDK, "[%s][%d], Init == False \n", "unbindFBOWithColor", __LINE__);
    return;
  }
  if (!m_bDetachOnUnbind) return;
  // Detaching acts on the bound frame buffer, and another one may have been bound since the draw.
  glBindFramebuffer(GL_FRAMEBUFFER, m_pFrameBuffer->name);
  glFramebufferTexture2D(GL_FRAMEBUFFER, ColorAttachment(index), GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace Lucernova
