#include "service/core/UVMapService.h"

#include <GLES3/gl32.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <utility>

#include "config/log/Log.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLRotateExifFilter.h"
#include "service/filter/GLUVDeltaMapFilter.h"
#include "service/filter/GLUVMapWarpFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"

namespace ServiceEngine {

namespace {

constexpr int32_t kStageNone = -1;
constexpr int32_t kStageReady = 0;
constexpr int32_t kStageCleared = 1;
constexpr int32_t kStageWritten = 2;
constexpr int32_t kStageApplied = 3;

// Per EXIF orientation 1..8: the factors of X and Y; 5 to 8 also exchange the channels.
constexpr float kXFactor[8] = {1, -1, -1, 1, 1, -1, -1, 1};
constexpr float kYFactor[8] = {1, 1, -1, -1, 1, 1, -1, -1};

template <typename Filter>
std::shared_ptr<Filter> MakeFilter(ServiceContext* context, bool catmullRom) {
  auto filter = std::make_shared<Filter>();
  filter->m_pServiceContextRef = context;
  filter->SetCatMullRomSample(catmullRom);
  if (!filter->Initialize()) return nullptr;
  // Every draw goes into a frame buffer this service binds itself.
  filter->m_bExternalFBO = true;
  return filter;
}

// Draws the whole canvas of `filter` into `target` and empties its first two source slots;
// false when the target does not bind.
template <typename Filter>
bool DrawInto(Filter& filter, GLFrameBufferObject& target, int width, int height) {
  const bool bound = target.Bind();
  if (bound) {
    filter.SetCanvasSize(width, height);
    filter.FilterWholeCanvasToFBO();
  }
  // The filter keeps no texture of this service past the draw.
  for (int slot = 0; slot < 2; ++slot) filter.BindSource(nullptr, slot);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return bound;
}

}  // namespace

UVMapService::UVMapService() = default;

UVMapService::~UVMapService() {
  // The pair borrows the names of the two pooled frame buffers.
  m_pDoubleBuffer.reset();
  ReleaseBuffers();
}

bool UVMapService::Initialize() {
  if (m_bInit) return true;
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "UVMapService::%s::m_pServiceContextRef is nullptr", "Initialize");
    return false;
  }
  const GlobalStateService* global = m_pServiceContextRef->GetGlobalStateService();
  if (global != nullptr) {
    m_nSizeFactor = global->m_nSizeFactor;
    m_nPreviewSampleType = global->m_nPreviewSampleType;
    m_nCaptureSampleType = global->m_nCaptureSampleType;
  }
  // The map size divides by the factor.
  if (m_nSizeFactor < 1) {
    LV_LOGW(LV_TAG_SERVICE, "UVMapService::%s::SizeFactor %d is below 1, %d is used", "Initialize",
            m_nSizeFactor, kDefaultSizeFactor);
    m_nSizeFactor = kDefaultSizeFactor;
  }
  if (!m_pWarpFilter) m_pWarpFilter = MakeFilter<GLUVMapWarpFilter>(m_pServiceContextRef, false);
  if (!m_pCatmullRomWarpFilter) {
    m_pCatmullRomWarpFilter = MakeFilter<GLUVMapWarpFilter>(m_pServiceContextRef, true);
  }
  if (!m_pDeltaMapFilter) {
    m_pDeltaMapFilter = MakeFilter<GLUVDeltaMapFilter>(m_pServiceContextRef, false);
  }
  if (!m_pRotateFilter) {
    m_pRotateFilter = MakeFilter<GLRotateExifFilter>(m_pServiceContextRef, false);
  }
  m_bInit = m_pWarpFilter && m_pCatmullRomWarpFilter && m_pDeltaMapFilter && m_pRotateFilter;
  return m_bInit;
}

void UVMapService::SetEnable(bool enable) {
  m_bEnable = enable;
  Initialize();
}

void UVMapService::ReleaseBuffers() {
  m_pMapFBO[0].reset();
  m_pMapFBO[1].reset();
}

bool UVMapService::GenerateBuffers(int32_t mapWidth, int32_t mapHeight) {
  if (mapWidth < 1 || mapHeight < 1) return false;
  GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  if (resources == nullptr) return false;
  std::shared_ptr<GLFrameBufferObject> front =
      resources->GenIsolateFboAsSharedPtr(mapWidth, mapHeight, GL_RGBA16F);
  std::shared_ptr<GLFrameBufferObject> back =
      resources->GenIsolateFboAsSharedPtr(mapWidth, mapHeight, GL_RGBA16F);
  if (!front || !back || front->m_pTexture == nullptr || back->m_pTexture == nullptr) return false;
  auto pair = std::make_unique<GLDoubleBuffer>();
  pair->m_pServiceContextRef = m_pServiceContextRef;
  const bool paired =
      pair->SetData(front->m_pTexture->m_nTextureId, back->m_pTexture->m_nTextureId, mapWidth,
                    mapHeight, front->m_nFrameBufferId, back->m_nFrameBufferId, GL_RGBA16F);
  const bool bound = paired && front->Bind() && back->Bind();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!bound) return false;
  // The old pair borrows the old names: it goes before them.
  m_pDoubleBuffer = std::move(pair);
  m_pMapFBO[0] = std::move(front);
  m_pMapFBO[1] = std::move(back);
  return true;
}

void UVMapService::SetProcImageSize(int32_t width, int32_t height) {
  m_nDataStage = kStageNone;
  if (!m_bEnable) return;
  if (!m_bInit && !Initialize()) return;
  if (!m_bBufferGenerated || width != m_nProcWidth || height != m_nProcHeight) {
    const int32_t mapWidth = width / m_nSizeFactor;
    const int32_t mapHeight = height / m_nSizeFactor;
    if (GenerateBuffers(mapWidth, mapHeight)) {
      m_nProcWidth = width;
      m_nProcHeight = height;
      m_nMapWidth = mapWidth;
      m_nMapHeight = mapHeight;
      m_bBufferGenerated = true;
    } else if (!m_bBufferGenerated) {
      LV_LOGE(LV_TAG_SERVICE, "UVMapService::%s::failed to generate buffer", "SetProcImageSize");
      return;
    }
  }
  m_nDataStage = kStageReady;
}

void UVMapService::ClearMap() {
  if (m_nDataStage != kStageReady) return;
  if (m_pDoubleBuffer && m_pDoubleBuffer->m_bIsValid && m_pDoubleBuffer->BindFront()) {
    GLfloat saved[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, saved);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(saved[0], saved[1], saved[2], saved[3]);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  m_nDataStage = kStageCleared;
}

void UVMapService::MarkWritten() {
  if (m_nDataStage == kStageNone || m_nDataStage == kStageReady) {
    LV_LOGD(LV_TAG_SERVICE, "UVMapService::m_bInit = %d, m_nDataStage = %d", m_bInit ? 1 : 0,
            m_nDataStage);
    return;
  }
  m_nDataStage = kStageWritten;
}

void UVMapService::Invalidate() {
  if (m_bBufferGenerated) m_nDataStage = kStageReady;
}

bool UVMapService::ApplyWarp(GLTexture* source, GLFrameBufferObject* target) {
  const GlobalStateService* global =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGlobalStateService() : nullptr;
  const bool capture = global != nullptr && global->m_bCaptureMode;
  const int32_t sampleType = capture ? m_nCaptureSampleType : m_nPreviewSampleType;
  GLUVMapWarpFilter* filter = nullptr;
  if (sampleType == 0) {
    filter = m_pWarpFilter.get();
  } else if (sampleType == 1) {
    filter = m_pCatmullRomWarpFilter.get();
  } else {
    return false;
  }
  if (!m_bInit || m_nDataStage < kStageWritten || filter == nullptr || !m_pDoubleBuffer) {
    return false;
  }
  if (source == nullptr || !source->m_bIsValid || target == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "UVMapService::%s::source or target is nullptr", "ApplyWarp");
    return false;
  }
  filter->BindSource(source, 0);
  filter->BindSource(m_pDoubleBuffer->m_pFrontFBO->GetTexture(), 1);
  if (!DrawInto(*filter, *target, source->m_nWidth, source->m_nHeight)) {
    LV_LOGE(LV_TAG_SERVICE, "UVMapService::%s::BindFBO fail", "ApplyWarp");
    return false;
  }
  return true;
}

void UVMapService::MarkApplied() {
  if (m_nDataStage == kStageWritten) m_nDataStage = kStageApplied;
}

bool UVMapService::GetUVMapData(float* xOut, float* yOut, int32_t width, int32_t height,
                                int32_t orientation, bool normalised) {
  if (!m_bInit || m_nDataStage < kStageWritten || !m_pDoubleBuffer) return false;
  if (xOut == nullptr || yOut == nullptr || width < 1 || height < 1 || orientation < 1 ||
      orientation > 8) {
    LV_LOGE(LV_TAG_SERVICE, "UVMapService::%s::illegal output %p %p of %d x %d or orientation %d",
            "GetUVMapData", static_cast<void*>(xOut), static_cast<void*>(yOut), width, height,
            orientation);
    return false;
  }
  GLFrameBufferObject* back = m_pDoubleBuffer->m_pBackFBO;
  m_pDeltaMapFilter->BindSource(m_pDoubleBuffer->m_pFrontFBO->GetTexture(), 0);
  if (!DrawInto(*m_pDeltaMapFilter, *back, m_nMapWidth, m_nMapHeight)) return false;

  std::unique_ptr<Image> image;
  if (orientation == 1) {
    image.reset(back->ReadPixel());
  } else {
    const std::pair<int, int> size =
        GLRotateExifFilter::GetRotatedSize(m_nMapWidth, m_nMapHeight, 1, orientation);
    std::shared_ptr<GLFrameBufferObject> rotated =
        m_pServiceContextRef->GetGLResourceService()->GenIsolateFboAsSharedPtr(
            size.first, size.second, GL_RGBA32F);
    if (!rotated) return false;
    m_pRotateFilter->m_nSrcOrientation = 1;
    m_pRotateFilter->m_nDstOrientation = orientation;
    m_pRotateFilter->BindSource(back->GetTexture(), 0);
    if (!DrawInto(*m_pRotateFilter, *rotated, size.first, size.second)) return false;
    image.reset(rotated->ReadPixel());
  }
  if (!image || !image->IsValid() || image->m_eFormat != ImageFormat::RGBA_Float) return false;

  const int readWidth = image->m_nWidth;
  const int readHeight = image->m_nHeight;
  const bool swapped = orientation >= 5;
  cv::Mat xPlane(readHeight, readWidth, CV_32FC1);
  cv::Mat yPlane(readHeight, readWidth, CV_32FC1);
  const float* pixels = reinterpret_cast<const float*>(image->m_pPlane[0]);
  for (int row = 0; row < readHeight; ++row) {
    const float* from = pixels + static_cast<size_t>(row) * image->m_nStride[0];
    float* xRow = xPlane.ptr<float>(row);
    float* yRow = yPlane.ptr<float>(row);
    for (int col = 0; col < readWidth; ++col) {
      const float c0 = from[4 * col];
      const float c1 = from[4 * col + 1];
      xRow[col] = (swapped ? c1 : c0) * kXFactor[orientation - 1];
      yRow[col] = (swapped ? c0 : c1) * kYFactor[orientation - 1];
    }
  }
  cv::Mat xTarget(height, width, CV_32FC1, xOut);
  cv::Mat yTarget(height, width, CV_32FC1, yOut);
  if (readWidth != width || readHeight != height) {
    cv::resize(xPlane, xTarget, xTarget.size(), 0, 0, cv::INTER_LINEAR);
    cv::resize(yPlane, yTarget, yTarget.size(), 0, 0, cv::INTER_LINEAR);
  } else {
    xPlane.copyTo(xTarget);
    yPlane.copyTo(yTarget);
  }
  if (!normalised) {
    xTarget *= static_cast<double>(width);
    yTarget *= static_cast<double>(height);
  }
  return true;
}

}  // namespace ServiceEngine
