// The resource service's frame-buffer copies: a hardware blit where the GPU allows one, else
// a draw of the source's colour texture through the service's copy filter.

#include <cmath>
#include <memory>

#include "config/log/Log.h"
#include "service/core/GLStateService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBaseFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"

namespace ServiceEngine {

namespace {

// The GL state service's blit mode under which frame buffers may be blitted.
constexpr int32_t kBlitModeAllowed = 2;
// Far beyond any frame buffer, and safely inside int: a corner is clamped to it before it is
// truncated, so a huge float never overflows the conversion.
constexpr float kCornerLimit = 1073741824.0f;

// Drops the fraction toward zero, so 2.9 becomes 2 and -2.9 becomes -2. NaN fails both comparisons
// and would reach the cast, where its conversion is undefined; the region copies rely on
// CheckCopyArguments to refuse it before Blit is called.
int TruncateCorner(float value) {
  if (value > kCornerLimit) return static_cast<int>(kCornerLimit);
  if (value < -kCornerLimit) return -static_cast<int>(kCornerLimit);
  return static_cast<int>(value);  // toward zero
}

bool AreFinite(float a, float b, float c, float d) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// A frame buffer without a texture gives name 0, which GLUtils::BlitFramebuffer refuses, so the
// copy goes on to its draw path.
GLuint TextureName(GLFrameBufferObject* fbo) {
  GLTexture* texture = fbo->GetTexture();
  return texture != nullptr ? texture->m_nTextureId : 0;
}

// What every copy needs before it looks at pixels; false, logged with `operation`, otherwise.
bool CheckCopyArguments(const char* operation, const void* source, const void* target, float a,
                        float b, float c, float d) {
  // The pointers are compared and printed but not dereferenced, so this check has to come before a
  // caller reads any field of either object.
  if (source == nullptr || target == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLResourceService::%s::invalid input param! (src:%p, dst:%p)",
            operation, source, target);
    return false;
  }
  // The four numbers mean what the caller passes: corners in most copies, but x, y, width and
  // height in DrawTextureRegionToFbo. The logged region has to be read accordingly.
  if (!AreFinite(a, b, c, d)) {
    LV_LOGE(LV_TAG_SERVICE, "GLResourceService::%s::region (%f, %f, %f, %f) is not finite",
            operation, a, b, c, d);
    return false;
  }
  return true;
}

// Dereferences both frame buffers, so callers check them first. False means that one of the four
// GL names was 0 and nothing was blitted.
bool Blit(GLFrameBufferObject* source, float sx0, float sy0, float sx1, float sy1,
          GLFrameBufferObject* target, float dx0, float dy0, float dx1, float dy1, GLenum filter) {
  return GLUtils::BlitFramebuffer(
      source->m_nFrameBufferId, TextureName(source), TruncateCorner(sx0), TruncateCorner(sy0),
      TruncateCorner(sx1), TruncateCorner(sy1), target->m_nFrameBufferId, TextureName(target),
      TruncateCorner(dx0), TruncateCorner(dy0), TruncateCorner(dx1), TruncateCorner(dy1), filter);
}

}  // namespace

// A service without a context, or a context without a state service, counts as not allowed, and
// the copies then draw instead.
bool GLResourceService::IsBlitAllowed() const {
  const GLStateService* state =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLStateService() : nullptr;
  return state != nullptr && state->m_nBlitMode == kBlitModeAllowed;
}

// Shared last step of the draw paths. `positions` and `texcoords` each hold four x, y pairs in the
// same corner order; null `positions` means the whole canvas, and `texcoords` is then not used.
void GLResourceService::DrawWithCopyFilter(GLTexture* texture, GLFrameBufferObject* target,
                                           const float* positions, const float* texcoords) {
  // The filter is made at the first draw and kept for later ones, so its setup isn't repeated for
  // each copy. The context reference is in place before Initialize runs.
  if (m_pCopyFilter == nullptr) {
    m_pCopyFilter = std::make_shared<GLBaseFilter>();
    m_pCopyFilter->m_pServiceContextRef = m_pServiceContextRef;
    m_pCopyFilter->Initialize();
  }
  GLBaseFilter& filter = *m_pCopyFilter;
  // The filter outlives the call and the next target may have another size, so the canvas and
  // source are set again each time.
  filter.SetCanvasSize(target->m_nWidth, target->m_nHeight);
  filter.BindSource(texture, 0);
  // A target that cannot be bound would leave the draw to whatever frame buffer is bound.
  if (!target->Bind()) {
    LV_LOGE(LV_TAG_SERVICE, "GLResourceService::%s::target fbo cannot be bound, nothing copied",
            "DrawWithCopyFilter");
    return;
  }
  filter.m_bExternalFBO = true;
  if (positions == nullptr) {
    filter.FilterWholeCanvasToFBO();
  } else {
    filter.FilterRectangleToFBO(positions, texcoords);
  }
}

// Tries the blit first and draws when a condition fails or Blit returns false. The result is 1 on
// each path, refused arguments included, so a refusal shows in the log and not in the return
// value.
int GLResourceService::CopyFbo(GLFrameBufferObject* source, GLFrameBufferObject* target) {
  // There is no region here; the four zeros pass the finite check, which leaves the pointer test.
  if (!CheckCopyArguments(__FUNCTION__, source, target, 0, 0, 0, 0)) return 1;
  // Blit comes last in the chain because it changes GL bindings; the tests before it cost no blit.
  // The two sizes may differ, so the whole source is scaled to the whole target with GL_LINEAR.
  if (IsBlitAllowed() && source->IsValid() && target->IsValid() &&
      source->m_nFormat == target->m_nFormat &&
      Blit(source, 0, 0, static_cast<float>(source->m_nWidth),
           static_cast<float>(source->m_nHeight), target, 0, 0,
           static_cast<float>(target->m_nWidth), static_cast<float>(target->m_nHeight),
           GL_LINEAR)) {
    return 1;
  }
  return DrawTextureToFbo(source->GetTexture(), target);
}

// Also the fallback of CopyFbo, which may pass a null texture here; the argument check catches
// that.
int GLResourceService::DrawTextureToFbo(GLTexture* texture, GLFrameBufferObject* target) {
  if (!CheckCopyArguments(__FUNCTION__, texture, target, 0, 0, 0, 0)) return 1;
  DrawWithCopyFilter(texture, target, nullptr, nullptr);
  return 1;
}

// Turns origin and size into two corners: x 10, y 20, width 30, height 40 becomes (10, 20) to (40,
// 60).
int GLResourceService::CopyFboRegion(GLFrameBufferObject* source, GLFrameBufferObject* target,
                                     const LVCore::Rect_<float>& rect) {
  return CopyFboRegion(source, target, rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
}

int GLResourceService::CopyFboRegion(GLFrameBufferObject* source, GLFrameBufferObject* target,
                                     float x0, float y0, float x1, float y1) {
  if (!CheckCopyArguments(__FUNCTION__, source, target, x0, y0, x1, y1)) return 1;
  // Both sides get the same corners and equal sizes are required, so nothing is scaled and
  // GL_NEAREST takes pixels as they are. A corner at 10.7 is cut to 10 on both sides; the draw
  // path keeps the fraction.
  if (IsBlitAllowed() && source->IsValid() && target->IsValid() &&
      source->m_nWidth == target->m_nWidth && source->m_nHeight == target->m_nHeight &&
      source->m_nFormat == target->m_nFormat &&
      Blit(source, x0, y0, x1, y1, target, x0, y0, x1, y1, GL_NEAREST)) {
    return 1;
  }
  // Turns the corners back into origin and size. Two finite corners can still lie an infinite
  // distance apart, such as -3e38 and 3e38 in float, so DrawTextureRegionToFbo checks the values
  // again.
  return DrawTextureRegionToFbo(source->GetTexture(), target,
                                LVCore::Rect_<float>(x0, y0, x1 - x0, y1 - y0));
}

int GLResourceService::DrawTextureRegionToFbo(GLTexture* texture, GLFrameBufferObject* target,
                                              const LVCore::Rect_<float>& rect) {
  const float x = rect.x;
  const float y = rect.y;
  const float w = rect.width;
  const float h = rect.height;
  if (!CheckCopyArguments(__FUNCTION__, texture, target, x, y, w, h)) return 1;
  // The sizes are divisors below, so a zero must not get past this point.
  if (!texture->m_bIsValid || texture->m_nWidth < 1 || texture->m_nHeight < 1) {
    LV_LOGE(LV_TAG_SERVICE, "GLResourceService::%s::texture is invalid, nothing copied",
            __FUNCTION__);
    return 1;
  }
  // Corner order is left and right at y + h, then left and right at y. The texture coordinates
  // have to follow the same order or the picture is twisted.
  const float positions[8] = {x, y + h, x + w, y + h, x, y, x + w, y};
  // The texture's own size, so a region keeps its pixels between frame buffers of different
  // sizes; with a texture of the target's size this is the target's size.
  const float tw = static_cast<float>(texture->m_nWidth);
  const float th = static_cast<float>(texture->m_nHeight);
  float texcoords[8];
  // Even entries are x and odd ones y. The rectangle 10, 20, 30, 40 on a 100 by 200 texture has
  // its first corner at (10, 60), which gives (0.1, 0.3), and its last at (40, 20), which gives
  // (0.4, 0.1).
  for (int i = 0; i < 8; i += 2) {
    texcoords[i] = positions[i] / tw;
    texcoords[i + 1] = positions[i + 1] / th;
  }
  DrawWithCopyFilter(texture, target, positions, texcoords);
  return 1;
}

int GLResourceService::CopyFboRegionToWhole(GLFrameBufferObject* source,
                                            GLFrameBufferObject* target,
                                            const LVCore::Rect_<float>& rect) {
  return CopyFboRegionToWhole(source, target, rect.x, rect.y, rect.x + rect.width,
                              rect.y + rect.height);
}

int GLResourceService::CopyFboRegionToWhole(GLFrameBufferObject* source,
                                            GLFrameBufferObject* target, float x0, float y0,
                                            float x1, float y1) {
  if (!CheckCopyArguments(__FUNCTION__, source, target, x0, y0, x1, y1)) return 1;
  // The region is stretched over the whole target, so the sizes need not match and GL_LINEAR
  // smooths the scaling; the formats must still be equal.
  if (IsBlitAllowed() && source->IsValid() && target->IsValid() &&
      source->m_nFormat == target->m_nFormat &&
      Blit(source, x0, y0, x1, y1, target, 0, 0, static_cast<float>(target->m_nWidth),
           static_cast<float>(target->m_nHeight), GL_LINEAR)) {
    return 1;
  }
  return DrawTextureRegionToWholeFbo(source->GetTexture(), target, x0, y0, x1, y1);
}

int GLResourceService::DrawTextureRegionToWholeFbo(GLTexture* texture, GLFrameBufferObject* target,
                                                   float x0, float y0, float x1, float y1) {
  if (!CheckCopyArguments(__FUNCTION__, texture, target, x0, y0, x1, y1)) return 1;
  if (!texture->m_bIsValid || texture->m_nWidth < 1 || texture->m_nHeight < 1) {
    LV_LOGE(LV_TAG_SERVICE, "GLResourceService::%s::texture is invalid, nothing copied",
            __FUNCTION__);
    return 1;
  }
  const float w = static_cast<float>(target->m_nWidth);
  const float h = static_cast<float>(target->m_nHeight);
  // The target's full rectangle, in the corner order that `texcoords` repeats below.
  const float positions[8] = {0.0f, h, w, h, 0.0f, 0.0f, w, 0.0f};
  const float tw = static_cast<float>(texture->m_nWidth);
  const float th = static_cast<float>(texture->m_nHeight);
  // Corners are divided by the texture's size: x from 50 to 100 on a texture 200 wide gives 0.25
  // to 0.5, whatever the target's width.
  const float texcoords[8] = {x0 / tw, y1 / th, x1 / tw, y1 / th,
                              x0 / tw, y0 / th, x1 / tw, y0 / th};
  DrawWithCopyFilter(texture, target, positions, texcoords);
  return 1;
}

}  // namespace ServiceEngine
