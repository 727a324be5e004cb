// The capture renderer's scene-dependent values: the frame information of the next capture,
// the frame and face luma statistics, the face-shadow factors and the dehaze curve.

#include <GLES3/gl32.h>

#include <cmath>

#include "config/log/Log.h"
#include "effect/params/LumaHistogram.h"
#include "render/capture/PrismoraImageImpl.h"
#include "service/core/ServiceEngineInterface.h"

namespace Lucernova {

namespace {

constexpr int kHistogramStep = 2;

// Formats that start with a plane of 8-bit luma, which the histograms read byte by byte. Any other
// format leaves the statistics marked as not measured.
bool HasLumaPlane(Image::ImageFormat format) {
  return format == Image::kImageFormat_NV12 || format == Image::kImageFormat_NV21 ||
         format == Image::kImageFormat_I420 || format == Image::kImageFormat_I422;
}

}  // namespace

int PrismoraImageImpl::SetFrameInfo(const FrameInfo& info) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  // Stored before the check for initialization, so the information is kept for the next capture
  // even when the call returns -2000. The factors below are then not updated.
  m_frameInfo = info;
  LV_LOGI(LV_TAG_SERVICE,
          "[%s][%d], ISO = %d, Lux = %d, FlashTag = %d, SoftLightTag = %d, this = %p ",
          "SetFrameInfo", __LINE__, info.getISO(), info.getLuxIndex(), info.getFlashTag(),
          info.getSoftLightTag(), static_cast<void*>(this));
  if (!m_bIsInit) {
    LV_LOGE(LV_TAG_SERVICE, "[%s][%d], m_bIsInit is false!", "SetFrameInfo", __LINE__);
    return -2000;
  }
  if (m_bOuterEnvEnable_FaceRetouch) {
    m_retouchState.SetRetouchMode(kRetouchModeCapture);
    if (m_pParamConfig) {
      m_retouchState.UpdateRetouchFactor(m_extraOption.GetRetouchFactorType(), info.getISO(),
                                         m_pParamConfig->m_mapRetouch);
    }
    // Without a parameter configuration the state's factor was not recomputed, and the value it
    // already had is published.
    m_fEnvRetouchFactor = m_retouchState.Factor;
    SetGlobalFloat(ServiceEngine::kGlobalCoefRetouch, m_fEnvRetouchFactor);
  }
  // Other camera types leave the tags and the fill-light factor as the last call set them. With a
  // configured 0.8, either tag above 0 gives 0.8, and both at 0 give 1.0.
  if (info.getCameraType() == kCameraType_0) {
    m_nFlashTag = info.getFlashTag();
    m_nSoftLightTag = info.getSoftLightTag();
    const float fillLight = m_pParamConfig ? m_pParamConfig->m_fFillLightFactor : 1.0f;
    m_fFillLightFactor = (m_nSoftLightTag > 0 || m_nFlashTag > 0) ? fillLight : 1.0f;
    SetGlobalFloat(ServiceEngine::kGlobalCoefFillLight, m_fFillLightFactor);
  }
  return 0;
}

void PrismoraImageImpl::CollectFrameStatistics(const Image& frame, FaceFeatures* faces) {
  const bool wantFrame = m_bEnableDehaze;
  // Amounts to dehaze, or inner and outer environment together. Otherwise it returns with the old
  // values still in place, which is harmless because UpdateEnvFactors and UpdateDehazeLut stop on
  // the same switches before reading them.
  const bool wanted = m_bInnerEnvEnable ? (m_bOuterEnvEnable || m_bEnableDehaze) : m_bEnableDehaze;
  if (!wanted) return;
  // A count of -1 means "not measured". The bins are not cleared, so readers have to go by the
  // count.
  m_nFramePixelCount = -1;
  for (RegionLumaStats* stats : {&m_faceStats, &m_sideStats1, &m_sideStats2}) {
    stats->count = -1;
    stats->mean = 0.0f;
  }
  if (!HasLumaPlane(frame.format) || frame.plane0 == nullptr) return;
  const uint8_t* luma = frame.plane0;
  if (wantFrame) {
    LumaHistogram(luma, frame.width, frame.height, frame.stride0, kHistogramStep, m_frameBins);
    // The histogram looks at every second pixel in both directions: 4000 x 3000 gives 2000 * 1500
    // = 3000000 samples. The 2s repeat kHistogramStep and must change with it.
    m_nFramePixelCount = (frame.height / 2) * (frame.width / 2);
  }
  if (faces == nullptr) return;
  FaceLumaHistogram(*faces, luma, frame.width, frame.height, frame.stride0, m_faceStats.bins,
                    m_faceStats.count, m_faceStats.mean);
  if (m_frameInfo.getCameraType() == kCameraType_1) {
    FaceSideLumaHistogram(*faces, luma, frame.width, frame.height, frame.stride0, m_sideStats1.bins,
                          m_sideStats1.count, m_sideStats1.mean);
    FaceSideLumaHistogram2(*faces, luma, frame.width, frame.height, frame.stride0,
                           m_sideStats2.bins, m_sideStats2.count, m_sideStats2.mean);
  }
}

// Turns the luma statistics into light factors, so CollectFrameStatistics has to run first. With
// the inner switch off the factors stay untouched; with only the outer one off they go back to 1
// and nothing is published.
void PrismoraImageImpl::UpdateEnvFactors() {
  if (!m_bInnerEnvEnable) return;
  m_fEnvLightFactor = 1.0f;
  m_fSideLightFactor1 = 1.0f;
  m_fSideLightFactor2 = 1.0f;
  if (!m_bOuterEnvEnable) return;
  static const EnvLightTables kNoTables;
  const EnvLightTables& tables = m_pParamConfig ? m_pParamConfig->m_mapEnvLight : kNoTables;
  const int32_t type = m_packetOption.EnvLightType;
  const int32_t lux = m_frameInfo.getLuxIndex();

  m_envLightState.UpdateEnvLight(type, lux, tables);
  if (m_envLightState.ComputeFaceShadowFactor(m_faceStats.bins, m_faceStats.count,
                                              m_faceStats.mean)) {
    m_fEnvLightFactor = m_envLightState.First.FaceShadowFactor;
  }
  SetGlobalFloat(ServiceEngine::kGlobalCoefFaceShadowLight, m_fEnvLightFactor);
  float combined = m_fEnvLightFactor;

  if (m_frameInfo.getCameraType() == kCameraType_1) {
    m_envLightState.UpdateEnvLight2(type, lux, tables);
    if (m_envLightState.ComputeFaceShadowFactor2(m_sideStats1.bins, m_sideStats1.count,
                                                 m_sideStats1.mean)) {
      // Both sides share the state's Second record, so this factor must be saved before the next
      // call overwrites it. If a computation fails, its side keeps 1.0.
      m_fSideLightFactor1 = m_envLightState.Second.FaceShadowFactor;
    }
    if (m_envLightState.ComputeFaceShadowFactor2(m_sideStats2.bins, m_sideStats2.count,
                                                 m_sideStats2.mean)) {
      m_fSideLightFactor2 = m_envLightState.Second.FaceShadowFactor;
    }
    // fmin takes the other operand when one is NaN.
    combined = std::fmin(m_fSideLightFactor2, m_fSideLightFactor1);
  }
  SetGlobalFloat(ServiceEngine::kGlobalCoefSideLight, combined);
}

// Builds the curve from the frame histogram and uploads it. The flag is raised only at the very
// end, so on every early return ConvertImageToTexture uses its plain conversions.
void PrismoraImageImpl::UpdateDehazeLut() {
  m_bDehazeLutValid = false;
  if (!m_bEnableDehaze || !m_pDehazeLut) return;
  uint8_t table[256] = {};
  if (!GenerateDehazeLut(m_frameBins, m_nFramePixelCount, m_dehazeConfig, table, 256)) return;
  const GLTextureDesc& lut = *m_pDehazeLut;
  glBindTexture(GL_TEXTURE_2D, lut.texture);
  // GL reads width x height texels from `table`, so the texture's description must not ask for
  // more than its 256 bytes; 256 x 1 with one channel uses them exactly.
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(lut.internalFormat), lut.width, lut.height, 0,
               static_cast<GLenum>(GetTextureBaseFormat(static_cast<int>(lut.internalFormat))),
               GL_UNSIGNED_BYTE, table);
  // The default minifying filter expects mipmaps. This texture has only level 0 and would be
  // incomplete without this line.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  m_bDehazeLutValid = true;
}

}  // namespace Lucernova
