/*
 * Keeps two frame buffers with their textures, so that a pass can read one side while drawing into
 * the other, and Swap exchanges the roles without copying pixels. SetData builds or reuses both
 * sides and has to succeed before most other calls have an effect. SetReadOnlyFront puts a
 * borrowed texture in the front's place; the methods that go on to draw into the front first
 * restore the pair's own buffer through LeaveReadOnlyFront. Alongside this, the region methods
 * gather the box of changed pixels, which CopyRegionToBack uses to bring the back up to date.
 */
#include "service/gl/GLDoubleBuffer.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>

#include "config/log/Log.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace ServiceEngine {

namespace {

// The least values of an empty region of a pair that is not valid.
constexpr float kInvalidRegionLeast = 32767.0f;
// Pixels added on each side for filters that sample their neighbours.
constexpr float kRegionMargin = 2.0f;

// Makes the texture forget its name: deleted when it was its own.
void ForgetTextureName(GLTexture& texture) {
  // The name is deleted while m_bIsRef still tells whose it is; a borrowed name is left to its
  // owner.
  if (!texture.m_bIsRef && texture.m_nTextureId != 0) glDeleteTextures(1, &texture.m_nTextureId);
  texture.m_nTextureId = 0;
  texture.m_bIsValid = false;
  texture.m_bIsRef = false;
}

// The frame buffer draws into `texture`, which it borrows.
void AttachTexture(GLFrameBufferObject& fbo, GLTexture* texture) {
  // A texture the frame buffer owned is freed before its pointer is overwritten. Clearing
  // m_bAttached records that the new texture is not attached yet.
  if (fbo.m_pTexture != texture && fbo.m_pTexture != nullptr && !fbo.m_bIsRefTexture) {
    delete fbo.m_pTexture;
  }
  fbo.m_pTexture = texture;
  fbo.m_bIsRefTexture = true;
  fbo.m_bIsValidTexture = true;
  fbo.m_bAttached = false;
}

}  // namespace

GLDoubleBuffer::GLDoubleBuffer() = default;

// Leaving the read-only front comes first: while it is in place m_pFrontFBO equals m_pReadOnlyFBO,
// which would be deleted twice while the pair's own front leaked. This can issue GL calls, so the
// context has to be current.
GLDoubleBuffer::~GLDoubleBuffer() {
  DropReadOnlyFront();
  delete m_pReadOnlyFBO;
  delete m_pReadOnlyTexture;
  delete m_pFrontTexture;
  delete m_pFrontFBO;
  delete m_pBackTexture;
  delete m_pBackFBO;
}

bool GLDoubleBuffer::Initialize() {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLDoubleBuffer::%s::m_pServiceContextRef is nullptr", "Initialize");
    return false;
  }
  return true;
}

// Prepares one side and reports whether its frame buffer could be bound. Both pointers are
// references to the caller's members and may be replaced here. A changed size rebuilds both
// objects, an unchanged one reuses them, and a texture name of 0 asks for a texture of the side's
// own.
bool GLDoubleBuffer::SetUpSide(GLTexture*& texture, GLFrameBufferObject*& fbo, unsigned textureName,
                               int width, int height, unsigned frameBufferName, int format) {
  if (fbo != nullptr && (fbo->m_nWidth != width || fbo->m_nHeight != height)) {
    delete texture;
    delete fbo;
    texture = nullptr;
    fbo = nullptr;
  }
  if (texture != nullptr && fbo != nullptr) {
    // An own texture that is valid and of the same format keeps its name; any other case gives the
    // present name up.
    const bool keepOwnTexture = textureName == 0 && !texture->m_bIsRef && texture->m_bIsValid &&
                                texture->m_nFormat == format;
    if (!keepOwnTexture) {
      ForgetTextureName(*texture);
      if (textureName != 0) {
        texture->m_nWidth = width;
        texture->m_nHeight = height;
        texture->m_nFormat = format;
        texture->m_nTextureId = textureName;
        texture->m_bIsRef = true;
        texture->m_bIsValid = true;
      } else {
        // No name for this side on a later call: it gets a texture of its own again, so the
        // frame buffer never draws into the name just given up.
        delete texture;
        texture = new GLTexture(width, height, 0u, format);
      }
    }
    if (texture->m_bIsValid && texture->m_nWidth == fbo->m_nWidth &&
        texture->m_nHeight == fbo->m_nHeight) {
      AttachTexture(*fbo, texture);
    } else if (fbo->m_bIsRefTexture) {
      fbo->m_bIsValidTexture = false;
      fbo->m_bAttached = false;
    }
    if (frameBufferName != 0) {
      // A name the object generated itself is deleted before the borrowed one replaces it, or it
      // would leak.
      if (!fbo->m_bIsRefFrameBuffer && fbo->m_nFrameBufferId != 0) {
        glDeleteFramebuffers(1, &fbo->m_nFrameBufferId);
      }
      fbo->m_nFrameBufferId = frameBufferName;
      fbo->m_bIsRefFrameBuffer = true;
      fbo->m_bIsValidFrameBuffer = true;
      fbo->m_bAttached = false;
    }
  } else {
    delete texture;
    delete fbo;
    texture = new GLTexture(width, height, static_cast<GLuint>(textureName), format);
    fbo = new GLFrameBufferObject(0, 0, format);
    if (texture->m_bIsValid) {
      // Built as 0 x 0, the frame buffer takes size and format from the texture once that proves
      // valid, so the two agree.
      fbo->m_nWidth = texture->m_nWidth;
      fbo->m_nHeight = texture->m_nHeight;
      fbo->m_nFormat = texture->m_nFormat;
      AttachTexture(*fbo, texture);
      if (frameBufferName != 0) {
        fbo->m_nFrameBufferId = frameBufferName;
        fbo->m_bIsRefFrameBuffer = true;
        fbo->m_bIsValidFrameBuffer = true;
      } else {
        GLuint name = 0;
        glGenFramebuffers(1, &name);
        fbo->m_nFrameBufferId = name;
        fbo->m_bIsRefFrameBuffer = false;
        fbo->m_bIsValidFrameBuffer = name != 0;
      }
    }
  }
  return fbo->Bind();
}

bool GLDoubleBuffer::SetData(unsigned frontTexture, unsigned backTexture, int width, int height,
                             unsigned frontFrameBuffer, unsigned backFrameBuffer, int format) {
  // Restores the pair's own front first, because SetUpSide below works directly on m_pFrontFBO and
  // would otherwise rebuild the read-only one.
  DropReadOnlyFront();
  m_bIsValid = false;
  // Only the front must bring a texture; a back name of 0 makes SetUpSide create one.
  if (frontTexture == 0 || width < 1 || height < 1) {
    LV_LOGE(LV_TAG_SERVICE, "GLDoubleBuffer::SetData:: invalid input param!");
    return false;
  }
  m_nWidth = width;
  m_nHeight = height;
  m_bFrontBound = SetUpSide(m_pFrontTexture, m_pFrontFBO, frontTexture, width, height,
                            frontFrameBuffer, format);
  m_bBackBound =
      SetUpSide(m_pBackTexture, m_pBackFBO, backTexture, width, height, backFrameBuffer, format);
  m_bIsValid = m_bFrontBound && m_bBackBound;
  // Runs after m_bIsValid is set, since the starting values depend on it.
  ResetRegion();
  return m_bIsValid;
}

bool GLDoubleBuffer::SetReadOnlyFront(unsigned texture, int format) {
  DropReadOnlyFront();
  // The resource service is required up front because LeaveReadOnlyFront later uses it for the
  // copy without testing it.
  if (!m_bIsValid || texture == 0 || m_pServiceContextRef == nullptr ||
      m_pServiceContextRef->GetGLResourceService() == nullptr) {
    return false;
  }
  if (!SetUpSide(m_pReadOnlyTexture, m_pReadOnlyFBO, texture, m_nWidth, m_nHeight, 0, format)) {
    DropReadOnlyFront();
    return false;
  }
  // The own front is set aside together with its flag. A non-null m_pOwnFrontFBO is the sign that
  // the read-only front is in place.
  m_pOwnFrontFBO = m_pFrontFBO;
  m_bOwnFrontBound = m_bFrontBound;
  m_pFrontFBO = m_pReadOnlyFBO;
  m_bFrontBound = true;
  return true;
}

// Puts the pair's own front back and does nothing when it is already there. `copy` is for callers
// that go on drawing over the present picture; those about to replace or drop it pass false.
void GLDoubleBuffer::LeaveReadOnlyFront(bool copy) {
  if (m_pOwnFrontFBO == nullptr) return;
  GLFrameBufferObject* readOnly = m_pFrontFBO;
  m_pFrontFBO = m_pOwnFrontFBO;
  m_bFrontBound = m_bOwnFrontBound;
  m_pOwnFrontFBO = nullptr;
  if (copy) m_pServiceContextRef->GetGLResourceService()->CopyFbo(readOnly, m_pFrontFBO);
}

void GLDoubleBuffer::DropReadOnlyFront() {
  LeaveReadOnlyFront(false);
  // A name of 0 means an earlier call has already detached and forgotten the texture.
  if (m_pReadOnlyFBO == nullptr || m_pReadOnlyTexture == nullptr ||
      m_pReadOnlyTexture->m_nTextureId == 0) {
    return;
  }
  // A frame buffer left attached would keep a texture its owner deletes alive.
  GLint previous = 0;
  // The caller's binding is saved and restored, as detaching needs the read-only frame buffer
  // bound for a moment.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, m_pReadOnlyFBO->m_nFrameBufferId);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  m_pReadOnlyFBO->m_bAttached = false;
  // Only the name goes. Both objects stay, and the next SetReadOnlyFront reuses them if the size
  // is the same.
  ForgetTextureName(*m_pReadOnlyTexture);
}

GLDoubleBuffer& GLDoubleBuffer::Swap() {
  // The read-only texture was drawn from: the pair's own front takes the back.
  LeaveReadOnlyFront(false);
  // Each texture record goes with the frame buffer it is attached to, so that a cell reading
  // the back texture never samples the front it draws into after an odd number of swaps.
  std::swap(m_pFrontTexture, m_pBackTexture);
  std::swap(m_pFrontFBO, m_pBackFBO);
  // The flags travel with their frame buffers. The gathered region is not touched by a swap.
  std::swap(m_bFrontBound, m_bBackBound);
  return *this;
}

bool GLDoubleBuffer::BindFront() {
  // The caller may draw over only part of the front, so the own buffer takes the picture first.
  // Binding comes last, to leave the front bound on return.
  LeaveReadOnlyFront(true);
  return m_bFrontBound && m_pFrontFBO->Bind();
}

// Does nothing: the frame buffer bound last stays bound.
void GLDoubleBuffer::UnbindFront() {}

// Leaves a read-only front in place, so a pass can read it while it draws into the back; the
// following Swap then drops it.
bool GLDoubleBuffer::BindBack() { return m_bBackBound && m_pBackFBO->Bind(); }

void GLDoubleBuffer::UnbindBack() {}

void GLDoubleBuffer::EnableFrontDepth(bool enable) {
  if (!m_bIsValid) return;
  LeaveReadOnlyFront(true);
  m_pFrontFBO->m_bAttached = false;
  // The setting is stored in the frame buffer object, so a later Swap carries it over to the back.
  m_pFrontFBO->m_bUseDepth = enable;
  if (enable) m_pFrontFBO->CheckData();
  m_bFrontBound = m_pFrontFBO->Bind();
  // Bind attaches a depth buffer only while one is wanted; take an earlier one off.
  if (!enable && m_bFrontBound) {
    // Acts on whichever frame buffer is bound, hence only after Bind succeeded.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  }
}

// Makes the box inverted: for a valid 100 x 50 pair left is 100 and top 50, while right and bottom
// are 0, so it covers no pixels.
void GLDoubleBuffer::ResetRegion() {
  m_bHasRegion = false;
  m_fRegionBottom = 0.0f;
  m_fRegionRight = 0.0f;
  m_fMarginBottom = 0.0f;
  m_fMarginRight = 0.0f;
  const float top = m_bIsValid ? static_cast<float>(m_nHeight) : kInvalidRegionLeast;
  const float left = m_bIsValid ? static_cast<float>(m_nWidth) : kInvalidRegionLeast;
  m_fRegionTop = top;
  m_fMarginTop = top;
  m_fRegionLeft = left;
  m_fMarginLeft = left;
}

void GLDoubleBuffer::MergeRegion(const float& xMin, const float& yMin, const float& xMax,
                                 const float& yMax) {
  // A non-finite corner would reach the copy as an out-of-range integer.
  if (!std::isfinite(xMin) || !std::isfinite(yMin) || !std::isfinite(xMax) ||
      !std::isfinite(yMax)) {
    LV_LOGE(LV_TAG_SERVICE, "GLDoubleBuffer::%s:: region (%f, %f, %f, %f) is not finite!",
            "MergeRegion", xMin, yMin, xMax, yMax);
    return;
  }
  const float w = static_cast<float>(m_nWidth);
  const float h = static_cast<float>(m_nHeight);
  // Rounds outwards by about half a pixel: on a buffer 21 wide, xMin 10.2 gives trunc(9.7) = 9 and
  // xMax 20.2 gives trunc(20.7) = 20.
  const float x0 = std::trunc(xMin - 0.5f);
  const float y0 = std::trunc(yMin - 0.5f);
  const float x1 = std::trunc(xMax + 0.5f);
  const float y1 = std::trunc(yMax + 0.5f);
  const float left = std::max(x0, 0.0f);
  const float top = std::max(y0, 0.0f);
  const float right = std::min(w, x1);
  const float bottom = std::min(h, y1);
  // Margins are added to the unclamped edges and limited afterwards: 9 becomes 7, and 20 becomes
  // 22, cut to the width of 21.
  const float marginLeft = std::max(x0 - kRegionMargin, 0.0f);
  const float marginTop = std::max(y0 - kRegionMargin, 0.0f);
  const float marginRight = std::min(x1 + kRegionMargin, w);
  const float marginBottom = std::min(y1 + kRegionMargin, h);
  // The first box is taken as it is; later ones widen it to one box around all, gaps included, so
  // 0-10 and 90-100 become 0-100.
  if (!m_bHasRegion) {
    m_fRegionLeft = left;
    m_fRegionTop = top;
    m_fRegionRight = right;
    m_fRegionBottom = bottom;
    m_fMarginLeft = marginLeft;
    m_fMarginTop = marginTop;
    m_fMarginRight = marginRight;
    m_fMarginBottom = marginBottom;
    m_bHasRegion = true;
    return;
  }
  m_fRegionLeft = std::min(m_fRegionLeft, left);
  m_fRegionTop = std::min(m_fRegionTop, top);
  m_fRegionRight = std::max(m_fRegionRight, right);
  m_fRegionBottom = std::max(m_fRegionBottom, bottom);
  m_fMarginLeft = std::min(m_fMarginLeft, marginLeft);
  m_fMarginTop = std::min(m_fMarginTop, marginTop);
  m_fMarginRight = std::max(m_fMarginRight, marginRight);
  m_fMarginBottom = std::max(m_fMarginBottom, marginBottom);
}

void GLDoubleBuffer::ExtendRegion(const float& xMin, const float& yMin, const float& xMax,
                                  const float& yMax, int refWidth, int refHeight) {
  if (refWidth < 1 || refHeight < 1 || !m_bIsValid) return;
  // Scales from the reference size to the pair's pixels: with a reference width of 200 and a
  // buffer 100 wide, x = 50 becomes 25.
  const float sx = static_cast<float>(m_nWidth) / static_cast<float>(refWidth);
  const float sy = static_cast<float>(m_nHeight) / static_cast<float>(refHeight);
  MergeRegion(xMin * sx, yMin * sy, xMax * sx, yMax * sy);
}

void GLDoubleBuffer::ExtendRegionByPoints(const float* points, int count, int refWidth,
                                          int refHeight) {
  if (count < 1 || points == nullptr || refWidth < 1 || refHeight < 1 || !m_bIsValid) return;
  // The start values are the reverse of the full reference area, so the first point inside it sets
  // both limits.
  float xMin = static_cast<float>(refWidth);
  float yMin = static_cast<float>(refHeight);
  float xMax = 0.0f;
  float yMax = 0.0f;
  for (int i = 0; i < count; ++i) {
    const float x = points[2 * i];
    const float y = points[2 * i + 1];
    // `points` holds x and y in turn, two floats per point. A NaN fails these comparisons and is
    // passed over, while an infinite value survives and makes MergeRegion refuse the whole box.
    xMin = std::min(xMin, x);
    yMin = std::min(yMin, y);
    xMax = std::max(xMax, x);
    yMax = std::max(yMax, y);
  }
  ExtendRegion(xMin, yMin, xMax, yMax, refWidth, refHeight);
}

void GLDoubleBuffer::CopyRegionToBack() {
  if (!m_bIsValid || m_pServiceContextRef == nullptr) return;
  GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  if (resources == nullptr) return;
  // Hands over the box with margins, so that filters reading the back near the edge of the change
  // find current pixels. A read-only front, if in place, is the buffer passed first. The region
  // stays as it is until ResetRegion or SetData clears it.
  resources->CopyFboRegion(m_pFrontFBO, m_pBackFBO, m_fMarginLeft, m_fMarginTop, m_fMarginRight,
                           m_fMarginBottom);
}

}  // namespace ServiceEngine
