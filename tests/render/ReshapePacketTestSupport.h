#pragma once
// What the face reshaping packet tests share: the bright face shape over a dark ground, its
// edges along a row, the shipped reshaping effects, a face service of the frame size for a
// cell's own geometry, and a fixture that loads the packet of the parameter into the capture
// renderer and runs a frame with one flag set.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Lucernova/Image.h"
#include "MakeupPacketTestSupport.h"
#include "core/Json.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"

namespace Lucernova {
namespace makeuptest {

constexpr float kReshapeFaceLevel = 220.0f;
constexpr float kReshapeGroundLevel = 30.0f;

inline bool InsidePolygon(const std::vector<IPoint_<float>>& polygon, float x, float y) {
  bool inside = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const IPoint_<float>& a = polygon[i];
    const IPoint_<float>& b = polygon[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

// The face: inside the jaw contour (landmarks 109 to 141) and the half ellipse over the line
// joining its ends, bright grey; the rest dark grey.
inline Image JawFaceNV21(const std::vector<IPoint_<float>>& points) {
  const std::vector<IPoint_<float>> jaw(points.begin() + 109, points.begin() + 142);
  const IPoint_<float> a = points[109], b = points[141];
  const float cx = 0.5f * (a.x + b.x), cy = 0.5f * (a.y + b.y);
  const float rx = 0.5f * std::hypot(b.x - a.x, b.y - a.y), ry = 1.2f * rx;
  const float level[3] = {kReshapeFaceLevel, kReshapeFaceLevel, kReshapeFaceLevel};
  const float ground[3] = {kReshapeGroundLevel, kReshapeGroundLevel, kReshapeGroundLevel};
  return PaintNV21([&](int x, int y) -> const float* {
    const float px = x + 0.5f, py = y + 0.5f;
    const float ex = (px - cx) / rx, ey = (py - cy) / ry;
    const bool forehead = py <= cy && ex * ex + ey * ey <= 1.0f;
    return InsidePolygon(jaw, px, py) || forehead ? level : ground;
  });
}

// Where the luma of row `y` of the jaw face first rises through the middle level from the left
// (the image-left face edge), or falls through it from the centre to the right (the image-right
// one), interpolated between the two pixels around it.
inline float Edge(const Image& nv21, int y, bool left) {
  const float middle = 0.5f * (kReshapeFaceLevel + kReshapeGroundLevel);
  const uint8_t* row = nv21.plane0 + y * nv21.stride0;
  if (left) {
    for (int x = 0; x + 1 < kSize / 2; ++x) {
      const float l0 = row[x], l1 = row[x + 1];
      if (l0 < middle && l1 >= middle) return x + 0.5f + (middle - l0) / (l1 - l0);
    }
  } else {
    for (int x = kSize / 2; x + 1 < kSize; ++x) {
      const float l0 = row[x], l1 = row[x + 1];
      if (l0 >= middle && l1 < middle) return x + 0.5f + (l0 - middle) / (l0 - l1);
    }
  }
  ADD_FAILURE() << "no edge on row " << y;
  return 0.0f;
}

// The image-left face edge on row `y`.
inline float LeftEdge(const Image& nv21, int y) { return Edge(nv21, y, true); }

// `box` grown to hold (x, y).
inline void Extend(Box& box, float x, float y) {
  box.x0 = std::min(box.x0, x);
  box.y0 = std::min(box.y0, y);
  box.x1 = std::max(box.x1, x);
  box.y1 = std::max(box.y1, y);
}

// The shipped reshaping effects the face reshaping packet points to.
inline LVCore::lv_json ShippedEffects() {
  std::ifstream in(std::string(LV_RESOURCES_DIR) + "/render/Effect/face_reshape_effects.json");
  std::stringstream text;
  text << in.rdbuf();
  return LVCore::lv_json::parse(text.str());
}

// The shipped effect entry named `name`.
inline LVCore::lv_json ShippedCell(const std::string& name) {
  const LVCore::lv_json effects = ShippedEffects();
  for (const LVCore::lv_json& entry : effects.at("Effects")) {
    if (entry.at("EffectName") == name) return entry;
  }
  ADD_FAILURE() << "no " << name << " entry";
  return LVCore::lv_json::object();
}

// Every "ParamFlag" of `value`, whatever cell holds it.
inline void CollectFlags(const LVCore::lv_json& value, std::vector<int>& flags) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == "ParamFlag" && it.value().is_number_integer()) {
        flags.push_back(it.value().get<int>());
      } else {
        CollectFlags(it.value(), flags);
      }
    }
  } else if (value.is_array()) {
    for (const LVCore::lv_json& item : value) CollectFlags(item, flags);
  }
}

// A face service of the frame size holding the face at `points`, for a cell's own geometry;
// `face` is null (with a failure) when the service found no face.
struct ServiceFace {
  explicit ServiceFace(const std::vector<IPoint_<float>>& points)
      : context(std::make_unique<ServiceEngine::ServiceContext>()) {
    context->GetFace2DService()->Initialize();
    context->GetRequireDataService()->AddRequire(0);
    for (const IPoint_<float>& p : points) landmarks.push_back({p.x, p.y});
    ServiceEngine::FaceDataItem item;
    item.m_bHasLandmarks = 1;
    item.m_bHasForeheadLandmarks = 1;
    item.m_nLandmarkCount = static_cast<int32_t>(landmarks.size());
    item.m_pLandmarks = landmarks.data();
    item.m_bHasFaceId = 1;
    item.m_nFaceId = 1;
    ServiceEngine::Face2DService* faces = context->GetFace2DService();
    EXPECT_TRUE(faces->Update({item}, 1, kSize, kSize, kSize, kSize));
    face = faces->m_nFaceCount > 0 ? faces->GetFace2DInfo(0) : nullptr;
    if (face == nullptr) ADD_FAILURE() << "no face";
  }

  std::unique_ptr<ServiceEngine::ServiceContext> context;
  std::vector<LVCore::Vector2> landmarks;
  ServiceEngine::Face2DInfo* face = nullptr;
};

// The face placed on the frame and detected, and the capture renderer with the face reshaping
// packet of the parameter loaded.
class ReshapePacketTest : public MakeupPacketTest {
 protected:
  explicit ReshapePacketTest(const char* prefix) : MakeupPacketTest(prefix) {}

  // The synthetic face at `scale` into m_points and m_faces; the test paints m_input.
  void PlaceFace(float scale) {
    m_points = PlacedFace(scale);
    m_faces.setFaceCount(1);
    lvtest::SetDetectedFace(m_faces, 0, m_points);
    m_faces.setDetectionShape(kSize, kSize, 1);
  }

  // The capture renderer, initialised on the scratch resources.
  std::unique_ptr<PrismoraImage> InitializedCapture() {
    auto capture = std::make_unique<PrismoraImage>();
    capture->SetResourcesPath(Resources().c_str()).SetUseInnerSkinDetect(false);
    EXPECT_EQ(capture->Initialize(), 0);
    return capture;
  }

  // The packet of the parameter loaded as the facial refine effect.
  void LoadPacket(PrismoraImage& capture) {
    const std::string packet = Resources() + "render/Effect/" + GetParam();
    EXPECT_EQ(capture.LoadEffectConfig(kEffectIndex_FacialRefine, packet.c_str()), 0);
    capture.RefreshEffectConfig();
  }

  // The capture renderer with the packet of the parameter just loaded.
  std::unique_ptr<PrismoraImage> LoadedCapture() {
    std::unique_ptr<PrismoraImage> capture = InitializedCapture();
    LoadPacket(*capture);
    return capture;
  }

  // m_input captured with the flags as they stand.
  Image Capture(PrismoraImage& capture) {
    Image in = m_input.clone();
    Image out(kSize, kSize, Image::kImageFormat_NV21, 1);
    EXPECT_EQ(capture.RunCaptureImage(&in, &out, &m_faces, nullptr), 0);
    return out;
  }

  // m_input captured with `flag` set to `value` first.
  Image Capture(PrismoraImage& capture, int flag, float value) {
    EXPECT_EQ(capture.SetEffectParamsValue(static_cast<ParameterFlag>(flag), value), 0) << flag;
    return Capture(capture);
  }

  std::vector<IPoint_<float>> m_points;
  Image m_input;
  FaceFeatures m_faces;
};

// The fixture on the jaw face of the synthetic face at a fifth of its size.
class JawFacePacketTest : public ReshapePacketTest {
 protected:
  explicit JawFacePacketTest(const char* prefix) : ReshapePacketTest(prefix) {}

  void SetUp() override {
    ReshapePacketTest::SetUp();
    PlaceFace(0.2f);
    m_input = JawFaceNV21(m_points);
  }
};

}  // namespace makeuptest
}  // namespace Lucernova
