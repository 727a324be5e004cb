#pragma once
// Small steps the cells share when they make their filters and point them at work buffers.

#include <memory>

#include "service/core/ServiceContext.h"
#include "service/filter/GLBaseFilter.h"
#include "service/gl/GLFrameBufferObject.h"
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

// The texture of a work buffer; null without one.
inline ServiceEngine::GLTexture* TextureOf(ServiceEngine::GLFrameBufferObject* fbo) {
  return fbo == nullptr ? nullptr : fbo->GetTexture();
}

// Makes `fbo` the bound target of `filter`'s next draw.
inline void DrawInto(ServiceEngine::GLBaseFilter& filter, ServiceEngine::GLFrameBufferObject* fbo) {
  fbo->Bind();
  filter.m_bExternalFBO = true;
}

}  // namespace EffectEngine
