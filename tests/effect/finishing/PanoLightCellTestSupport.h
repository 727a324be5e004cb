#pragma once
// The relighting cell fixtures: the synthetic face through the 2D and 3D face services (with
// its pseudo-3D mesh), normal material images written into the test folder, the cells' entry
// with two lights, a flat mid-grey frame and the CPU lighting of a frame pixel.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effect/finishing/EffectPanoLightPseudo3DFaceMaskCell.h"
#include "effect/finishing/EffectPanoLightPseudo3DNormalCell.h"
#include "service/core/Face3DService.h"
#include "service/core/GlobalStateService.h"
#include "service/face/Normal3DFaceInfo.h"
#include "service/face/PanoLightPseudo3DInfoManager.h"
#include "service/gl/GLResourceService.h"
#include "service/image/Image.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"
#include "tests/effect/finishing/PanoLightTestSupport.h"

namespace lvtest {

constexpr float kMidGrey = 128.0f / 255.0f;
// The flat normal (0, 0, 1) as an 8-bit image codes it.
constexpr uint8_t kFlatNormal[4] = {128, 128, 255, 255};

class PanoLightCellTest : public SyntheticFaceTest {
 protected:
  // The cells' entry: two lights, "BlendType" 9, a dark base colour, a soft shadow ramp.
  static LVCore::lv_json Entry(const char* type, std::vector<std::string> paths,
                               double degree = 1.0) {
    return {{"EffectName", "PanoLightPseudo3D"},
            {"Type", type},
            {"Paths", paths},
            {"BlendType", 9},
            {"ScaleFactor", 0.5},
            {"BaseColor", {60, 60, 60, 1.0}},
            {"DirLightPos", {1.0, 0.0, 1.0, -1.0, 0.5, 1.0}},
            {"DirLightColor", {255, 230, 200, 0.5, 100, 150, 255, 0.3}},
            {"ShadowOpt", {{"MinVal", 0.1}, {"MaxVal", 0.7}, {"Threshold", 0.4}}},
            {"ForceDisableFBOFetch", true},
            {"DegreeParam", {{"ParamFlag", 305}, {"Default", degree}}}};
  }
  // The CPU set-up of Entry.
  static LightSetup EntrySetup() {
    LightSetup s;
    const float positions[2][3] = {{1, 0, 1}, {-1, 0.5f, 1}};
    const float colours[2][4] = {{255, 230, 200, 0.5f}, {100, 150, 255, 0.3f}};
    for (int i = 0; i < 2; ++i) {
      const float* p = positions[i];
      const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      s.directions.push_back({p[0] / length, p[1] / length, p[2] / length});
      s.colours.push_back({colours[i][0] / 255 * colours[i][3], colours[i][1] / 255 * colours[i][3],
                           colours[i][2] / 255 * colours[i][3]});
    }
    s.base = {60.0f / 255, 60.0f / 255, 60.0f / 255};
    s.shadowMin = 0.1f;
    s.shadowMax = 0.7f;
    s.threshold = 0.4f;
    s.blend = 9;
    return s;
  }

  // The normal images: "whole.png" flat, "face.png" flat too unless given.
  void WriteNormals() {
    WriteMaterial("whole.png", 32, 32, kFlatNormal);
    WriteMaterial("face.png", 32, 32, kFlatNormal);
  }

  template <class Cell>
  std::unique_ptr<Cell> MakeCell(const LVCore::lv_json& json, bool controls = false) {
    auto cell = ReadCell<Cell>("PanoLightPseudo3D", json, controls);
    EXPECT_TRUE(cell->Initialize());
    return cell;
  }

  // The faces given to the 2D service (ids 1, 2, ...) and their pseudo-3D meshes made, as the
  // engine does at the start of a frame.
  void UpdateFaces(const std::vector<FacePlacement>& placements) {
    std::vector<FaceLandmarks> points(placements.size());
    for (std::size_t i = 0; i < placements.size(); ++i) {
      Place(placements[i]);
      points[i] = m_points;
    }
    std::vector<ServiceEngine::FaceDataItem> items(placements.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      items[i].m_bHasLandmarks = 1;
      items[i].m_bHasForeheadLandmarks = 1;
      items[i].m_nLandmarkCount = 194;
      items[i].m_pLandmarks = points[i].data();
      items[i].m_bHasFaceId = 1;
      items[i].m_nFaceId = static_cast<int32_t>(i) + 1;
    }
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    faces->Reset();
    EXPECT_TRUE(faces->Update(items, static_cast<int32_t>(items.size()), kSyntheticFrameSide,
                              kSyntheticFrameSide, kSyntheticFrameSide, kSyntheticFrameSide));
    ServiceEngine::GlobalStateService* state = m_context->GetGlobalStateService();
    state->m_nProcWidth = kSyntheticFrameSide;
    state->m_nProcHeight = kSyntheticFrameSide;
    ServiceEngine::Face3DService* faces3d = m_context->GetFace3DService();
    faces3d->ResetFrameData();
    faces3d->Update({}, static_cast<int32_t>(items.size()));
  }
  ServiceEngine::Normal3DFaceInfo* Pseudo3D(int32_t faceId) {
    return m_context->GetFace3DService()->GetPanoLightPseudo3DInfo(faceId);
  }

  static FloatImage Flat(float value) {
    FloatImage image(kSyntheticFrameSide, kSyntheticFrameSide, value);
    for (int i = 0; i < image.width * image.height; ++i) image.pixels[4 * i + 3] = 1.0f;
    return image;
  }
  // One frame of a flat mid-grey frame through `cell`; the front afterwards.
  FloatImage RenderGrey(EffectEngine::EffectBaseCell& cell, bool* swapped = nullptr) {
    TestFrame frame(m_context.get(), Flat(kMidGrey), Flat(kMidGrey));
    cell.Render(&frame.Pair());
    if (swapped != nullptr) *swapped = frame.Swapped();
    return frame.ReadFront();
  }

  // The lit mid grey at strength w from the flat normal of the 8-bit image.
  static Vec3 LitGrey(float w) {
    const float n = 128.0f / 255.0f;
    return LightPixel(EntrySetup(), {kMidGrey, kMidGrey, kMidGrey}, {n, n, 1.0f}, w);
  }

  // Whether the RGBA buffers of the plain frame-buffer pool of that size that `draw` takes all
  // come back: the pool hands out a returned buffer before it makes a new one.
  template <class Draw>
  bool WorkTexturesComeBack(int w, int h, Draw draw) {
    ServiceEngine::GLResourceService* pool = m_context->GetGLResourceService();
    ServiceEngine::GLFrameBufferObject* before[2] = {pool->AllocFbo(w, h, GL_RGBA),
                                                     pool->AllocFbo(w, h, GL_RGBA)};
    for (auto fbo : before) pool->RecycleFbo(fbo);
    draw();
    ServiceEngine::GLFrameBufferObject* after[2] = {pool->AllocFbo(w, h, GL_RGBA),
                                                    pool->AllocFbo(w, h, GL_RGBA)};
    const bool same = (after[0] == before[0] || after[0] == before[1]) &&
                      (after[1] == before[0] || after[1] == before[1]) && after[0] != after[1];
    for (auto fbo : after) pool->RecycleFbo(fbo);
    return same && before[0] != nullptr;
  }
};

}  // namespace lvtest
