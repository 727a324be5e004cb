/*
 * Renders into an off-screen buffer and transfers the smoothed result to a target frame buffer.
 * Initialize picks one of two modes from the GL version, and m_nGLVersion then steers Resize, the
 * choice of drawing buffer and Resolve. In both modes BeginDraw first paints the target's present
 * colour into the off-screen buffer, so the geometry lands on top of the existing picture. Resolve
 * then either blits the multisample buffer or draws the colour texture through the FXAA program.
 * Initialize must come before the first Resize, and the context reference must be set before
 * Initialize.
 */
#include "service/gl/MSAA.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "config/log/Log.h"
#include "service/core/GlobalStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLRenderbuffer.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"
#include "service/gl/ShaderTable.h"

namespace ServiceEngine {

namespace {

// These ids matter only while shaders are loaded from files; the built-in path finds its texts by
// name.
constexpr uint32_t kFxaaVertexId = 3817433139u;
constexpr uint32_t kFxaaFragmentId = 3813624770u;
constexpr uint32_t kBaseVertexId = 1120721932u;
constexpr uint32_t kBaseFragmentId = 1109389506u;

// Treated as OpenGL ES 2 whatever version it reports.
constexpr char kFxaaOnlyRenderer[] = "PowerVR Rogue G6200";
// On the major * 10 + minor scale of m_nGLVersion; 20 fails the "greater than 29" test, which
// selects the FXAA path.
constexpr int32_t kFxaaGLVersion = 20;
// Requests of this many pixels on either side get fewer samples.
constexpr int kLargeTargetSide = 2000;

// Positions (-1, 1), (1, 1), (-1, -1), (1, -1), then texture coordinates (0, 1), (1, 1),
// (0, 0), (1, 0).
const float kQuad[16] = {-1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f,
                         0.0f,  1.0f, 1.0f, 1.0f, 0.0f,  0.0f,  1.0f, 0.0f};
// Positions and texture coordinates are two consecutive runs, not interleaved, so the second run
// begins after eight floats.
constexpr uintptr_t kQuadTexcoordOffset = 8 * sizeof(float);
constexpr GLsizei kPackedStride = 2 * sizeof(float);

// The quad's positions are already clip coordinates, so the base program must get a matrix that
// leaves them unchanged.
const float kIdentity[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

// Both hooks are shared by all MSAA objects in the process, not kept per instance.
MSAATestHooks::StorageHook g_storageHook = nullptr;
MSAATestHooks::InvalidateHook g_invalidateHook = nullptr;

void RenderbufferStorageMultisample(GLenum target, GLsizei samples, GLenum internalFormat,
                                    GLsizei width, GLsizei height) {
  if (g_storageHook != nullptr) {
    g_storageHook(target, samples, internalFormat, width, height);
  } else {
    glRenderbufferStorageMultisample(target, samples, internalFormat, width, height);
  }
}

void InvalidateFramebuffer(GLenum target, GLenum attachment) {
  if (g_invalidateHook != nullptr) {
    // The hook receives the address of a by-value parameter, so the pointer is valid only during
    // the call.
    g_invalidateHook(target, 1, &attachment);
  } else {
    glInvalidateFramebuffer(target, 1, &attachment);
  }
}

// A program of the registry under `filterKey` with no defines: from the shader files named by
// the id pair while the shader-name switch is on, else from the built-in texts.
GLProgram* RegisterBuiltIn(ServiceContext* context, bool useFiles, const char* filterKey,
                           uint32_t vertexId, uint32_t fragmentId, const char* vertexShader,
                           const char* fragmentShader) {
  GLProgramService* programs = context != nullptr ? context->GetGLProgramService() : nullptr;
  if (programs == nullptr) return nullptr;
  // The key is built without regard to useFiles, so a program from files and one from built-in
  // texts are registered under the same key.
  const std::string key = GLProgramService::GenerateProgramKey(filterKey, "");
  if (useFiles) {
    return programs->RegisterProgramFromFile(key, MakeIdPairKey(kShaderFileIdPrefix, vertexId),
                                             MakeIdPairKey(kShaderFileIdPrefix, fragmentId), "");
  }
  // An unknown name gives null here, which is replaced below so that the registry is not handed a
  // null text.
  const char* vertexText = ShaderTable::GetEmbeddedShader(vertexShader);
  const char* fragmentText = ShaderTable::GetEmbeddedShader(fragmentShader);
  return programs->RegisterProgramFromShaderData(key, vertexText != nullptr ? vertexText : "",
                                                 fragmentText != nullptr ? fragmentText : "", "");
}

// Whether the bound frame buffer is complete after a resize; logged when it is not.
bool ResizedFramebufferComplete() {
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status == GL_FRAMEBUFFER_COMPLETE) return true;
  LV_LOGE(LV_TAG_SERVICE, "Error: failed to resize MSAA error %x", status);
  return false;
}

}  // namespace

namespace MSAATestHooks {
void SetStorageHook(StorageHook hook) { g_storageHook = hook; }
void SetInvalidateHook(InvalidateHook hook) { g_invalidateHook = hook; }
}  // namespace MSAATestHooks

// Starting from size 0 by 0 makes the first Resize to a real size count as a change, which is what
// allocates the storage.
MSAA::MSAA() : GLFrameBufferObject(0, 0, GL_RGBA) {}

// Inside a destructor the call resolves to this class's own Release. It may follow an explicit
// Release, since the ids and pointers are cleared there. The GL context that owns the objects has
// to be current.
MSAA::~MSAA() { Release(); }

// Without a context or a state service the answer is false, which means built-in texts and short
// names. The same answer must choose both the program source and the names looked up in it, or the
// look-ups would miss.
bool MSAA::UseShaderFiles() const {
  const GlobalStateService* state =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGlobalStateService() : nullptr;
  return state != nullptr && state->m_bShaderName;
}

void MSAA::Initialize() {
  m_nGLVersion = GLUtils::GetGLVersion();
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // glGetString returns null when no context is current, and strstr must not be given null. The
  // override follows the version query because it replaces that result.
  if (renderer != nullptr && std::strstr(renderer, kFxaaOnlyRenderer) != nullptr) {
    m_nGLVersion = kFxaaGLVersion;
  }
  // Only the FXAA mode needs a program to resolve. With a null context RegisterBuiltIn returns
  // null; Initialize still goes on to build the quad, and Resolve later refuses to run the pass.
  if (!IsMultisample()) {
    if (m_pServiceContextRef == nullptr) {
      LV_LOGE(LV_TAG_SERVICE, "MSAA::%s:: m_pServiceContextRef is nullptr!", "Initialize");
    }
    m_pRefProgram = RegisterBuiltIn(m_pServiceContextRef, UseShaderFiles(), "NVIDIA_FXAA",
                                    kFxaaVertexId, kFxaaFragmentId, "Fxaa_vertex", "Fxaa_fragment");
  }
  // A repeated Initialize reuses the existing buffer name and just uploads the same data again.
  if (m_nQuadVbo == 0) glGenBuffers(1, &m_nQuadVbo);
  glBindBuffer(GL_ARRAY_BUFFER, m_nQuadVbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

GLuint MSAA::DrawFrameBuffer() const {
  return IsMultisample() ? m_nMultisampleFrameBufferId : m_nFxaaFrameBufferId;
}

void MSAA::SetTargetFBO(GLFrameBufferObject* target) { m_pTargetFBO = target; }

void MSAA::SetDownScale(int downScale) {
  // The value is used as a divisor in the size calculations, so 0 would divide by zero and a
  // negative one would give negative sizes.
  if (downScale < 1) {
    LV_LOGE(LV_TAG_SERVICE, "MSAA::%s::down scale %d is invalid, keeping %d", "SetDownScale",
            downScale, m_nDownScale);
    return;
  }
  m_nDownScale = downScale;
}

void MSAA::SetInvalidateAttachments(bool invalidate) { m_bInvalidateAttachments = invalidate; }

bool MSAA::Resize(int width, int height) {
  return IsMultisample() ? ResizeMultisample(width, height) : ResizeFxaa(width, height);
}

// Zeroing the ids makes a second call harmless and tells ResizeMultisample to generate new names.
void MSAA::DeleteMultisampleBuffers() {
  if (m_nMultisampleFrameBufferId != 0) glDeleteFramebuffers(1, &m_nMultisampleFrameBufferId);
  if (m_nMultisampleColorBufferId != 0) glDeleteRenderbuffers(1, &m_nMultisampleColorBufferId);
  if (m_nMultisampleDepthBufferId != 0) glDeleteRenderbuffers(1, &m_nMultisampleDepthBufferId);
  m_nMultisampleFrameBufferId = 0;
  m_nMultisampleColorBufferId = 0;
  m_nMultisampleDepthBufferId = 0;
}

void MSAA::DeleteFxaaBuffers() {
  if (m_nFxaaFrameBufferId != 0) glDeleteFramebuffers(1, &m_nFxaaFrameBufferId);
  m_nFxaaFrameBufferId = 0;
  delete m_pFxaaDepthBuffer;
  m_pFxaaDepthBuffer = nullptr;
  delete m_pFxaaTexture;
  m_pFxaaTexture = nullptr;
}

// Names are generated whenever they are missing, but storage and attachments are set up only when
// the requested size differs from the stored one. An unchanged size therefore costs a few
// comparisons once the buffers exist.
bool MSAA::ResizeMultisample(int width, int height) {
  const bool changed = width != m_nWidth || height != m_nHeight;
  if (changed) DeleteMultisampleBuffers();
  if (m_nMultisampleFrameBufferId == 0) glGenFramebuffers(1, &m_nMultisampleFrameBufferId);
  if (m_nMultisampleColorBufferId == 0) glGenRenderbuffers(1, &m_nMultisampleColorBufferId);
  if (m_nMultisampleDepthBufferId == 0) glGenRenderbuffers(1, &m_nMultisampleDepthBufferId);
  if (m_nMultisampleColorBufferId == 0 || m_nMultisampleDepthBufferId == 0) {
    LV_LOGE(LV_TAG_SERVICE, "Failed to gen render buffer in resize MSAA.");
    return false;
  }
  if (changed) {
    // The undivided size decides.
    const GLsizei samples = width < kLargeTargetSide && height < kLargeTargetSide ? 4 : 2;
    // A 2400 by 1080 request with a down scale of 2 gives buffers of 1200 by 540, yet they get 2
    // samples, because 2400 reaches the limit of 2000.
    const GLsizei w = width / m_nDownScale;
    const GLsizei h = height / m_nDownScale;
    glBindRenderbuffer(GL_RENDERBUFFER, m_nMultisampleColorBufferId);
    RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, m_nMultisampleDepthBufferId);
    // Colour and depth use the same sample count and size; differing sample counts would make the
    // frame buffer incomplete.
    RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, m_nMultisampleFrameBufferId);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              m_nMultisampleColorBufferId);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              m_nMultisampleDepthBufferId);
    if (!ResizedFramebufferComplete()) return false;
  }
  m_nWidth = width;
  m_nHeight = height;
  return true;
}

// Works like the multisample variant, but with a colour texture, since the FXAA pass has to sample
// the picture. The objects are built for the divided size, while the comparison and the stored
// size use the undivided one.
bool MSAA::ResizeFxaa(int width, int height) {
  const bool changed = width != m_nWidth || height != m_nHeight;
  const int w = width / m_nDownScale;
  const int h = height / m_nDownScale;
  if (changed) DeleteFxaaBuffers();
  if (m_nFxaaFrameBufferId == 0) glGenFramebuffers(1, &m_nFxaaFrameBufferId);
  if (m_pFxaaDepthBuffer == nullptr) m_pFxaaDepthBuffer = new GLRenderbuffer(w, h);
  if (m_pFxaaTexture == nullptr) m_pFxaaTexture = new GLTexture(w, h, nullptr, GL_RGBA);
  if (!changed) {
    m_nWidth = width;
    m_nHeight = height;
    return true;
  }
  // Integer division can reach 0, as with a width of 1 and a down scale of 2, and no replacement
  // texture is made for such a size.
  if (w > 0 && h > 0 && (m_pFxaaTexture->m_nWidth != w || m_pFxaaTexture->m_nHeight != h)) {
    // New storage of the new size; the format and the sampling settings stay.
    GLTexture* resized = new GLTexture(w, h, nullptr, m_pFxaaTexture->m_nFormat);
    resized->m_nMinFilter = m_pFxaaTexture->m_nMinFilter;
    resized->m_nMagFilter = m_pFxaaTexture->m_nMagFilter;
    resized->m_nWrapS = m_pFxaaTexture->m_nWrapS;
    resized->m_nWrapT = m_pFxaaTexture->m_nWrapT;
    delete m_pFxaaTexture;
    m_pFxaaTexture = resized;
  }
  // A depth buffer that is invalid or has another size is replaced once; whether the replacement
  // is usable shows in the completeness check below.
  if (!m_pFxaaDepthBuffer->m_bIsValid || m_pFxaaDepthBuffer->m_nWidth != w ||
      m_pFxaaDepthBuffer->m_nHeight != h) {
    delete m_pFxaaDepthBuffer;
    m_pFxaaDepthBuffer = new GLRenderbuffer(w, h);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, m_nFxaaFrameBufferId);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         m_pFxaaTexture->m_nTextureId, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                            m_pFxaaDepthBuffer->m_nRenderbufferId);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (!ResizedFramebufferComplete()) return false;
  m_nWidth = width;
  m_nHeight = height;
  return true;
}

Image* MSAA::ReadPixel() {
  LV_LOGE(LV_TAG_SERVICE, "MSAA unsupport read pixels .");
  return nullptr;
}

// The finished picture is found in the target's texture after Resolve, so callers must read it
// there and be ready for null here.
GLTexture* MSAA::GetTexture() {
  LV_LOGE(LV_TAG_SERVICE, "MSAA unsupport GetTexture.");
  return nullptr;
}

void MSAA::Release() {
  GLFrameBufferObject::Release();
  DeleteMultisampleBuffers();
  DeleteFxaaBuffers();
  if (m_nQuadVbo != 0) glDeleteBuffers(1, &m_nQuadVbo);
  m_nQuadVbo = 0;
  // The registry owns the program, so it is forgotten, not deleted. With the quad and the context
  // gone too, the object needs its context set and Initialize run again before further use.
  m_pRefProgram = nullptr;
  m_pServiceContextRef = nullptr;
}

// Does not clear, so drawing can continue in the off-screen buffer after another frame buffer was
// bound.
bool MSAA::BindDraw() {
  glBindFramebuffer(GL_FRAMEBUFFER, DrawFrameBuffer());
  glViewport(0, 0, OffscreenWidth(), OffscreenHeight());
  return true;
}

bool MSAA::BeginDraw(bool clearDepth) {
  glBindFramebuffer(GL_FRAMEBUFFER, DrawFrameBuffer());
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  if (clearDepth) {
    // glClear obeys the depth write mask, so depth writes must be enabled for the depth clear to
    // take effect.
    glClearDepthf(1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  } else {
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // Must follow the clear, which would otherwise wipe the background. If DrawBack has to skip, the
  // opaque black of the clear remains.
  DrawBack();
  glViewport(0, 0, OffscreenWidth(), OffscreenHeight());
  return true;
}

bool MSAA::Clear(bool colour, bool depth) {
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  if (depth) {
    glClearDepthf(1.0f);
    if (colour) {
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      DrawBack();
    } else {
      // A depth-only clear keeps the colours drawn so far, so the background is not painted again.
      glClear(GL_DEPTH_BUFFER_BIT);
    }
  } else if (colour) {
    glClear(GL_COLOR_BUFFER_BIT);
    DrawBack();
  }
  return true;
}

// Expects the program to be in use and the names already translated for it. With the quad's buffer
// bound, the pointer arguments act as byte offsets into that buffer.
void MSAA::DrawQuad(GLProgram* program, const char* position, const char* texcoord) {
  glBindBuffer(GL_ARRAY_BUFFER, m_nQuadVbo);
  program->SetVertexAttribPointer(position, 2, GL_FLOAT, false, kPackedStride,
                                  reinterpret_cast<const void*>(0));
  program->SetVertexAttribPointer(texcoord, 2, GL_FLOAT, false, kPackedStride,
                                  reinterpret_cast<const void*>(kQuadTexcoordOffset));
  // As a strip, the corners top left, top right, bottom left and bottom right form two triangles
  // that cover the whole viewport.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // The two attribute arrays are switched off so that later draws do not inherit them; -1 means
  // the program has no such active attribute.
  const GLint positionLocation = program->GetAttribLocation(position);
  const GLint texcoordLocation = program->GetAttribLocation(texcoord);
  if (positionLocation != -1) glDisableVertexAttribArray(static_cast<GLuint>(positionLocation));
  if (texcoordLocation != -1) glDisableVertexAttribArray(static_cast<GLuint>(texcoordLocation));
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void MSAA::DrawBack() {
  glViewport(0, 0, OffscreenWidth(), OffscreenHeight());
  const bool files = UseShaderFiles();
  GLProgram* program = RegisterBuiltIn(m_pServiceContextRef, files, "BASE", kBaseVertexId,
                                       kBaseFragmentId, "Base_vertex", "Base_fragment");
  if (program == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "MSAA::%s::RefProgram(Base) is nullptr!", "DrawBack");
    return;
  }
  GLTexture* background = m_pTargetFBO != nullptr ? m_pTargetFBO->GetTexture() : nullptr;
  if (background == nullptr || m_nQuadVbo == 0) {
    LV_LOGE(LV_TAG_SERVICE, "MSAA::%s::no target texture or quad to draw, background skipped",
            "DrawBack");
    return;
  }
  // Captures the one answer used to register the program, so all names below match its source.
  const auto name = [files](const char* fullName) {
    return ShaderTable::GetName(kShaderScopeCommon, fullName, files);
  };
  glUseProgram(program->m_nProgramHandle);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, background->m_nTextureId);
  // The value is a texture unit index, matching GL_TEXTURE0 activated above, not a texture id.
  program->SetUniform1i(name("s_texture"), 0);
  program->SetUniformMatrix4fv(name("u_mvpMatrix"), 1, false, kIdentity);
  DrawQuad(program, name("a_position"), name("a_texcoord"));
}

void MSAA::Resolve() {
  if (m_pTargetFBO == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "MSAA::%s::target fbo is nullptr!", "Resolve");
    return;
  }
  const int32_t w = OffscreenWidth();
  const int32_t h = OffscreenHeight();
  if (IsMultisample()) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_nMultisampleFrameBufferId);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_pTargetFBO->m_nFrameBufferId);
    // The colour blit does not read depth, so depth can be dropped before it. Colour is the source
    // of the blit and may be dropped only afterwards.
    if (m_bInvalidateAttachments) InvalidateFramebuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT);
    glBlitFramebuffer(0, 0, w, h, 0, 0, m_nWidth, m_nHeight, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    if (m_bInvalidateAttachments) {
      InvalidateFramebuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    }
    m_bInvalidateAttachments = true;
    // GL keeps an error until it is queried, so the one reported here may stem from an earlier
    // call. An invalid operation, for instance, is logged as 1282 (0x00000502).
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
      LV_LOGE(LV_TAG_SERVICE,
              "Error : MSAA glBlitFramebuffer operating error with %i (0x%.8x) ,make sure you "
              "code.",
              error, error);
    }
    return;
  }
  // A depth test could reject the full-screen quad and blending would mix it with the old picture.
  // Both stay off afterwards, so later drawing must enable what it needs.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  if (!m_pTargetFBO->Bind()) return;  // Bind has logged why
  glViewport(0, 0, m_nWidth, m_nHeight);
  // The off-screen size becomes a divisor for RCPFrame: 1000 by 500 gives steps of 0.001 and
  // 0.002, while 0 would give infinity.
  if (m_pRefProgram == nullptr || m_pFxaaTexture == nullptr || m_nQuadVbo == 0 || w < 1 || h < 1) {
    LV_LOGE(LV_TAG_SERVICE, "MSAA::%s::RefProgram(FXAA) or its buffers are missing!", "Resolve");
    return;
  }
  const bool files = UseShaderFiles();
  GLProgram* program = m_pRefProgram;
  // The uniform calls that follow act on the program in use, so this comes first.
  glUseProgram(program->m_nProgramHandle);
  // Steps of one texel of the texture the pass reads, which is of the off-screen size.
  program->SetUniform2f(ShaderTable::GetName(kShaderScopeCommon, "RCPFrame", files),
                        1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, m_pFxaaTexture->m_nTextureId);
  program->SetUniform1i(ShaderTable::GetName(kShaderScopeCommon, "u_sourceTex", files), 0);
  // This program spells a_texCoord with a capital C, whereas DrawBack uses a_texcoord. They are
  // separate table rows with the short names "A" and "z", so swapping the spellings would address
  // the wrong attribute.
  DrawQuad(program, ShaderTable::GetName(kShaderScopeCommon, "a_position", files),
           ShaderTable::GetName(kShaderScopeCommon, "a_texCoord", files));
}

}  // namespace ServiceEngine
