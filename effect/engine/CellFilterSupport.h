#pragma once
// Small steps the cells share when they make their filters and point them at work buffers.

#include <GLES3/gl32.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBaseFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

// A filter of type Filter given the context, prepared by `setup` and initialised; null when it
// cannot initialise. The form with `forceDisableFetch` hands the filter the cell's fetch
// switch before `setup`; the other leaves the filter's own.
template <class Filter, class Setup>
std::shared_ptr<Filter> MakeInitializedFilter(ServiceEngine::ServiceContext* context, Setup setup) {
  auto filter = std::make_shared<Filter>();
  filter->m_pServiceContextRef = context;
  setup(*filter);
  if (!filter->Initialize()) return nullptr;
  return filter;
}
template <class Filter, class Setup>
std::shared_ptr<Filter> MakeInitializedFilter(ServiceEngine::ServiceContext* context,
                                              bool forceDisableFetch, Setup setup) {
  return MakeInitializedFilter<Filter>(context, [&](Filter& filter) {
    filter.SetForceDisableFBOFetch(forceDisableFetch);
    setup(filter);
  });
}

// A layer filter of type Filter drawing in blend mode `blendMode`, initialised with the cell's
// fetch switch; null when it cannot initialise.
template <class Filter>
std::shared_ptr<Filter> MakeBlendModeFilter(ServiceEngine::ServiceContext* context,
                                            bool forceDisableFetch, int32_t blendMode) {
  return MakeInitializedFilter<Filter>(
      context, forceDisableFetch, [blendMode](Filter& filter) { filter.m_nBlendMode = blendMode; });
}

// The texture of a work buffer; null without one.
inline ServiceEngine::GLTexture* TextureOf(ServiceEngine::GLFrameBufferObject* fbo) {
  return fbo == nullptr ? nullptr : fbo->GetTexture();
}

// Makes `fbo` the bound target of `filter`'s next draw.
inline void DrawInto(ServiceEngine::GLBaseFilter& filter, ServiceEngine::GLFrameBufferObject* fbo) {
  fbo->Bind();
  filter.m_bExternalFBO = true;
}

// The resource service of `context`; null without a context.
inline ServiceEngine::GLResourceService* ResourceServiceOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetGLResourceService();
}

// Fills the slots in order with width x height RGBA buffers from the shared pool; false at the
// first buffer that is missing or not valid. The slots filled so far stay for the caller to
// give back.
inline bool FillSharedFbos(ServiceEngine::GLResourceService& resources,
                           std::initializer_list<ServiceEngine::GLFrameBufferObject**> slots,
                           int width, int height) {
  for (ServiceEngine::GLFrameBufferObject** slot : slots) {
    *slot = resources.AllocSharedFbo(width, height, GL_RGBA);
    if (*slot == nullptr || !(*slot)->IsValid()) return false;
  }
  return true;
}
template <std::size_t N>
bool FillSharedFbos(ServiceEngine::GLResourceService& resources,
                    ServiceEngine::GLFrameBufferObject* (&slots)[N], int width, int height) {
  for (ServiceEngine::GLFrameBufferObject*& slot : slots) {
    if (!FillSharedFbos(resources, {&slot}, width, height)) return false;
  }
  return true;
}

// Which pool a cell's work buffers come from, and so go back to.
enum class FboPool { kShared, kPlain };

// Gives each held buffer back to its pool, in the order given, and empties every slot; without
// a resource service the slots are only emptied.
inline void RecycleFbos(ServiceEngine::GLResourceService* resources,
                        std::initializer_list<ServiceEngine::GLFrameBufferObject**> slots,
                        FboPool pool = FboPool::kShared) {
  for (ServiceEngine::GLFrameBufferObject** slot : slots) {
    if (*slot != nullptr && resources != nullptr) {
      if (pool == FboPool::kShared) {
        resources->RecycleSharedFbo(*slot);
      } else {
        resources->RecycleFbo(*slot);
      }
    }
    *slot = nullptr;
  }
}
template <std::size_t N>
void RecycleFbos(ServiceEngine::GLResourceService* resources,
                 ServiceEngine::GLFrameBufferObject* (&slots)[N], FboPool pool = FboPool::kShared) {
  for (ServiceEngine::GLFrameBufferObject*& slot : slots) RecycleFbos(resources, {&slot}, pool);
}

// Whether every buffer is there, valid and can be bound: a buffer whose storage could not be
// made reports valid names but cannot be bound. Leaves the default frame buffer bound.
inline bool AllBindable(std::initializer_list<ServiceEngine::GLFrameBufferObject*> fbos) {
  for (ServiceEngine::GLFrameBufferObject* fbo : fbos) {
    if (fbo == nullptr || !fbo->IsValid() || !fbo->Bind()) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      return false;
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return true;
}

// The segmentation skin mask of `context` (type `skinType`), else the HSV skin mask (type
// `hsvType`); null without either. With a mask, `scale` gets its size over the frame's.
inline ServiceEngine::GLTexture* PickSkinMask(ServiceEngine::ServiceContext& context, int skinType,
                                              int hsvType, int frameWidth, int frameHeight,
                                              float scale[2]) {
  ServiceEngine::GLTexture* mask = nullptr;
  if (const ServiceEngine::SegmentMaskService* masks = context.GetSegmentMaskService()) {
    mask = masks->GetTexture(skinType);
    if (mask == nullptr) mask = masks->GetTexture(hsvType);
  }
  if (mask != nullptr) {
    scale[0] = static_cast<float>(mask->m_nWidth) / frameWidth;
    scale[1] = static_cast<float>(mask->m_nHeight) / frameHeight;
  }
  return mask;
}

}  // namespace EffectEngine
