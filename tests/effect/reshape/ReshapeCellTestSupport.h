#pragma once
// Helpers of the reshape cell tests: coordinate frames (RGBA32F, each pixel holding its own
// centre, so that a warped output says where every pixel sampled the input), frame pairs over
// them, their folds and tears, the shipped reshape entries, the UV map made ready and the
// slider input for a strength.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/Json.h"
#include "core/Vector2.h"
#include "effect/engine/DegreeParam.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/core/UVMapService.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"

namespace lvtest {

// An RGBA32F texture sampled linearly with edges clamped, as a frame's texture is.
inline std::unique_ptr<ServiceEngine::GLTexture> FrameFloatTexture(const FloatImage& image) {
  auto texture = std::make_unique<ServiceEngine::GLTexture>(image.width, image.height,
                                                            image.pixels.data(), GL_RGBA32F);
  glBindTexture(GL_TEXTURE_2D, texture->m_nTextureId);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

// Frame buffer 0 is bound afterwards.
inline FloatImage ReadFloat(ServiceEngine::GLFrameBufferObject& fbo) {
  FloatImage image(fbo.m_nWidth, fbo.m_nHeight);
  fbo.Bind();
  glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_FLOAT, image.pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return image;
}

// A frame pair over two RGBA32F textures, both holding `image` or `front` and `back`.
class FloatFrame {
 public:
  FloatFrame(ServiceEngine::ServiceContext* context, const FloatImage& image)
      : FloatFrame(context, image, image) {}
  FloatFrame(ServiceEngine::ServiceContext* context, const FloatImage& front,
             const FloatImage& back)
      : m_pFront(FrameFloatTexture(front)), m_pBack(FrameFloatTexture(back)) {
    m_pair.m_pServiceContextRef = context;
    EXPECT_TRUE(m_pair.SetData(m_pFront->m_nTextureId, m_pBack->m_nTextureId, front.width,
                               front.height, 0, 0, GL_RGBA32F));
    m_pFirstFront = m_pair.m_pFrontFBO;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  ServiceEngine::GLDoubleBuffer& Pair() { return m_pair; }
  FloatImage ReadFront() { return ReadFloat(*m_pair.m_pFrontFBO); }
  FloatImage ReadBack() { return ReadFloat(*m_pair.m_pBackFBO); }
  // Whether a render left the pair's front and back exchanged.
  bool Swapped() const { return m_pair.m_pFrontFBO != m_pFirstFront; }

 private:
  std::unique_ptr<ServiceEngine::GLTexture> m_pFront;
  std::unique_ptr<ServiceEngine::GLTexture> m_pBack;
  ServiceEngine::GLDoubleBuffer m_pair;
  ServiceEngine::GLFrameBufferObject* m_pFirstFront = nullptr;
};

// Each pixel's own centre over the frame size in red and green, alpha 1.
inline FloatImage CoordinateFrame() {
  const int side = kSyntheticFrameSide;
  FloatImage image(side, side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      image.At(x, y, 0) = (x + 0.5f) / side;
      image.At(x, y, 1) = (y + 0.5f) / side;
      image.At(x, y, 3) = 1.0f;
    }
  }
  return image;
}

// Where output pixel (x, y) of a coordinate frame sampled, in pixels (pixel centres at .5).
inline LVCore::Vector2 SampleOf(const FloatImage& out, int x, int y) {
  return {out.At(x, y, 0) * kSyntheticFrameSide, out.At(x, y, 1) * kSyntheticFrameSide};
}

// How far pixel (x, y) of a coordinate frame sampled from its own centre.
inline float DisplacementAt(const FloatImage& out, int x, int y) {
  const LVCore::Vector2 s = SampleOf(out, x, y);
  return std::hypot(s.x - (x + 0.5f), s.y - (y + 0.5f));
}

// How a coordinate frame's output holds together between neighbouring pixels: a fold is a
// pixel whose steps right and down sample with the orientation lost (or not a number), a tear
// one whose neighbour sampled `maxGap` pixels or more away.
struct WarpQuality {
  int folds = 0;
  int tears = 0;
  float leastDet = INFINITY;
  float worstGap = 0.0f;
};

inline WarpQuality MeasureWarpQuality(const FloatImage& out, float maxGap = 2.0f) {
  WarpQuality quality;
  for (int y = 0; y + 1 < out.height; ++y) {
    for (int x = 0; x + 1 < out.width; ++x) {
      const LVCore::Vector2 s = SampleOf(out, x, y);
      const LVCore::Vector2 sx = SampleOf(out, x + 1, y);
      const LVCore::Vector2 sy = SampleOf(out, x, y + 1);
      const float det = (sx.x - s.x) * (sy.y - s.y) - (sy.x - s.x) * (sx.y - s.y);
      const float gap =
          std::max(std::hypot(sx.x - s.x, sx.y - s.y), std::hypot(sy.x - s.x, sy.y - s.y));
      if (!(det > 0.0f)) ++quality.folds;
      if (!(gap < maxGap)) ++quality.tears;
      quality.leastDet = std::min(quality.leastDet, det);
      quality.worstGap = std::max(quality.worstGap, gap);
    }
  }
  return quality;
}

inline bool AllFinite(const FloatImage& image) {
  return std::all_of(image.pixels.begin(), image.pixels.end(),
                     [](float v) { return std::isfinite(v); });
}

// The entry named `effectName` of the face reshape effects shipped in `resourcesDir`.
inline LVCore::lv_json ShippedReshapeEntry(const std::string& resourcesDir,
                                           const std::string& effectName) {
  std::ifstream in(resourcesDir + "/render/Effect/face_reshape_effects.json");
  std::stringstream text;
  text << in.rdbuf();
  const LVCore::lv_json effects = LVCore::lv_json::parse(text.str());
  for (const LVCore::lv_json& entry : effects.at("Effects")) {
    if (entry.at("EffectName") == effectName) return entry;
  }
  ADD_FAILURE() << "no " << effectName << " entry";
  return LVCore::lv_json::object();
}

// The UV map switched on over the synthetic frame with an empty map, at `sizeFactor`.
inline ServiceEngine::UVMapService* ReadyUVMap(ServiceEngine::ServiceContext* context,
                                               int sizeFactor) {
  context->GetGlobalStateService()->m_nSizeFactor = sizeFactor;
  ServiceEngine::UVMapService* map = context->GetUVMapService();
  map->SetEnable(true);
  map->SetProcImageSize(kSyntheticFrameSide, kSyntheticFrameSide);
  map->ClearMap();
  EXPECT_EQ(map->m_nDataStage, 1);
  return map;
}

// The slider input that gives `strength` times the degree the slider gives at 1: for a slider
// mapped into [a, b] the input that maps to strength * b.
inline float SliderInputFor(const EffectEngine::DegreeParam& degree, float strength) {
  if (degree.m_nDegreeRule == EffectEngine::kDegreeRuleRange &&
      degree.m_fRangeMax != degree.m_fRangeMin) {
    return (strength * degree.m_fRangeMax - degree.m_fRangeMin) /
           (degree.m_fRangeMax - degree.m_fRangeMin);
  }
  return strength;
}

}  // namespace lvtest
