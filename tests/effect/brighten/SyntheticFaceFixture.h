#pragma once
// A synthetic face for the eye and teeth cells' pixel tests: the 194-point frontal face placed
// on a 256 x 256 frame by a known similarity (scale, turn, shift), given to the 2D face service
// (which derives its 414-point set), and a frame painted in flat regions: skin everywhere,
// mid-grey eyes with a darker pupil, yellowish teeth inside the mouth. Flat material images,
// an effect file read by the effect parser into an effect manager, and one frame rendered
// through it.
//
//   class MyTest : public lvtest::SyntheticFaceTest {};
//   UpdateFace();  WriteMaterial("eye.png", 16, 16, kWhite);
//   ASSERT_TRUE(LoadEffects(R"({"Effects": [{"EffectName": "BrightEye", ...}]})"));
//   FloatImage out = RenderThroughManager(PaintFrame());

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/EffectManager.h"
#include "effect/engine/EffectPhaser.h"
#include "effect/engine/ParamControl.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceTestSupport.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FaceFeatureShelterSmooth.h"
#include "service/face/SyntheticFace.h"
#include "service/gl/GLResourceService.h"
#include "service/image/Image.h"
#include "support/GLTestEnvironment.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace lvtest {

// The placement of the reference face (x about 200 .. 800, y about 160 .. 1100) on the frame:
// p' = kFaceScale * R(kFaceTurnDegrees) * (p - (500, 650)) + (kFaceCentreX, kFaceCentreY).
struct FacePlacement {
  float scale = 0.2f;
  float turnDegrees = 4.0f;
  float centreX = 128.0f;
  float centreY = 124.0f;
};

constexpr int kSyntheticFrameSide = 256;

// Flat colours of the painted frame (0..1, exact 8-bit levels).
constexpr float kSkinColour[3] = {204.0f / 255, 160.0f / 255, 136.0f / 255};
constexpr float kEyeColour[3] = {128.0f / 255, 128.0f / 255, 128.0f / 255};
constexpr float kPupilColour[3] = {56.0f / 255, 52.0f / 255, 50.0f / 255};
constexpr float kTeethColour[3] = {224.0f / 255, 200.0f / 255, 136.0f / 255};

constexpr uint8_t kWhiteMaterial[4] = {255, 255, 255, 255};

// Luma in 8-bit levels (BT.601 weights).
inline float LumaLevels(const FloatImage& image, int x, int y) {
  return 255.0f *
         (0.299f * image.At(x, y, 0) + 0.587f * image.At(x, y, 1) + 0.114f * image.At(x, y, 2));
}

// Whether (x, y) lies inside the closed polygon (even-odd rule).
inline bool InsidePolygon(const std::vector<LVCore::Vector2>& polygon, float x, float y) {
  bool inside = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const LVCore::Vector2& a = polygon[i];
    const LVCore::Vector2& b = polygon[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) {
      inside = !inside;
    }
  }
  return inside;
}

// The integer pixel rectangle x0 <= x < x1, y0 <= y < y1 (frame pixels).
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

using ParsingPlanes = std::array<std::vector<uint8_t>, ServiceEngine::kFaceParsingPlaneCount>;

class SyntheticFaceTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    m_context->GetFace2DService()->Initialize();
    m_context->GetPathService()->SetPath(m_dir.Path() + "/", ServiceEngine::kPathTypeBuiltIn);
    Place(FacePlacement());
  }
  void TearDown() override {
    m_manager.reset();
    m_context.reset();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLTest::TearDown();
  }

  // The reference face placed by `placement` into m_points.
  void Place(const FacePlacement& placement) {
    m_placement = placement;
    const double a = placement.turnDegrees * std::acos(-1.0) / 180.0;
    const double c = std::cos(a) * placement.scale;
    const double s = std::sin(a) * placement.scale;
    const FaceLandmarks reference = SyntheticFrontalFace();
    for (std::size_t i = 0; i < reference.size(); ++i) {
      const double dx = reference[i].x - 500.0;
      const double dy = reference[i].y - 650.0;
      m_points[i] = {static_cast<float>(placement.centreX + c * dx - s * dy),
                     static_cast<float>(placement.centreY + s * dx + c * dy)};
    }
  }

  // Face-parsing planes of kParsingSide x kParsingSide texels over the whole frame (one texel
  // is kSyntheticFrameSide / kParsingSide frame pixels); plane 0 is not read.
  static constexpr int kParsingSide = 64;
  // Planes whose plane `plane` is `value(x, y)` at frame pixel (x, y) of each texel's centre,
  // the others 0.
  template <class Value>
  static ParsingPlanes MakeParsingPlanes(int plane, Value value) {
    ParsingPlanes planes;
    const int scale = kSyntheticFrameSide / kParsingSide;
    for (int k = 0; k < ServiceEngine::kFaceParsingPlaneCount; ++k) {
      planes[k].assign(static_cast<std::size_t>(kParsingSide) * kParsingSide, 0);
      if (k != plane) continue;
      for (int j = 0; j < kParsingSide; ++j)
        for (int i = 0; i < kParsingSide; ++i)
          planes[k][static_cast<std::size_t>(j) * kParsingSide + i] =
              value(i * scale + scale / 2, j * scale + scale / 2);
    }
    return planes;
  }

  // m_points as the one face (id `faceId`) of the frame, with `parsing` as its face-parsing
  // planes when given; the face service's record of it.
  ServiceEngine::Face2DInfo* UpdateFace(int32_t faceId = 1, const ParsingPlanes* parsing = nullptr) {
    ServiceEngine::FaceDataItem item;
    if (parsing != nullptr) {
      item.m_bHasFaceParsing = 1;
      item.m_nFaceParsingWidth = kParsingSide;
      item.m_nFaceParsingHeight = kParsingSide;
      for (int k = 0; k < ServiceEngine::kFaceParsingPlaneCount; ++k) {
        item.m_arrFaceParsingPlanes[k] = (*parsing)[k].data();
      }
      // Parsing texels to frame pixels.
      const float scale = static_cast<float>(kSyntheticFrameSide) / kParsingSide;
      const float m[6] = {scale, 0.0f, 0.0f, 0.0f, scale, 0.0f};
      std::memcpy(item.m_arrFaceParsingDescriptor, m, sizeof(m));
    }
    item.m_bHasLandmarks = 1;
    item.m_bHasForeheadLandmarks = 1;
    item.m_nLandmarkCount = 194;
    item.m_pLandmarks = m_points.data();
    item.m_bHasFaceId = 1;
    item.m_nFaceId = faceId;
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    faces->Reset();
    EXPECT_TRUE(faces->Update({item}, 1, kSyntheticFrameSide, kSyntheticFrameSide,
                              kSyntheticFrameSide, kSyntheticFrameSide));
    return faces->m_nFaceCount > 0 ? faces->GetFace2DInfo(0) : nullptr;
  }

  // Sets the smoothed occlusion weight of one face part (3, 4: the eyes; 10: the mouth) of
  // the face `faceId` after its update, as a covered part would give it.
  void SetShelterWeight(int32_t faceId, int part, float weight) {
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    auto found = faces->m_mapSmoothParam.find(faceId);
    ASSERT_NE(found, faces->m_mapSmoothParam.end());
    ASSERT_NE(found->second->m_pShelterSmooth, nullptr);
    std::vector<float>& weights = found->second->m_pShelterSmooth->m_vecWeights;
    ASSERT_GT(weights.size(), static_cast<std::size_t>(part));
    weights[part] = weight;
  }

  // The outlines of the painted regions (frame pixels), from the placed landmarks.
  std::vector<LVCore::Vector2> EyeOutline(bool imageLeft) const {
    std::vector<LVCore::Vector2> outline;
    const int first = imageLeft ? 18 : 36;
    for (int i = 0; i < 8; ++i) outline.push_back(m_points[first + i]);
    return outline;
  }
  LVCore::Vector2 PupilCentre(bool imageLeft) const { return m_points[imageLeft ? 35 : 53]; }
  float PupilRadius() const { return 15.0f * m_placement.scale; }
  std::vector<LVCore::Vector2> MouthOutline() const {
    std::vector<LVCore::Vector2> outline;
    for (int i = 95; i <= 106; ++i) outline.push_back(m_points[i]);
    return outline;
  }
  // Pixel centres inside each painted region.
  bool InEye(bool imageLeft, int x, int y) const {
    return InsidePolygon(EyeOutline(imageLeft), x + 0.5f, y + 0.5f);
  }
  bool InPupil(bool imageLeft, int x, int y) const {
    const LVCore::Vector2 c = PupilCentre(imageLeft);
    const float dx = x + 0.5f - c.x;
    const float dy = y + 0.5f - c.y;
    return dx * dx + dy * dy <= PupilRadius() * PupilRadius();
  }
  bool InMouth(int x, int y) const { return InsidePolygon(MouthOutline(), x + 0.5f, y + 0.5f); }

  // The frame: skin, the two eyes mid-grey with darker pupils, the teeth inside the mouth.
  FloatImage PaintFrame() const {
    FloatImage image(kSyntheticFrameSide, kSyntheticFrameSide);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const float* colour = kSkinColour;
        if (InMouth(x, y)) colour = kTeethColour;
        for (bool left : {true, false}) {
          if (InEye(left, x, y)) colour = InPupil(left, x, y) ? kPupilColour : kEyeColour;
        }
        for (int c = 0; c < 3; ++c) image.At(x, y, c) = colour[c];
        image.At(x, y, 3) = 1.0f;
      }
    }
    return image;
  }

  // A w x h RGBA material image of one colour in the test folder; its file name.
  std::string WriteMaterial(const std::string& name, int w, int h, const uint8_t rgba[4]) {
    ServiceEngine::Image image(w, h, ServiceEngine::ImageFormat::RGBA, 1);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint8_t* p = image.m_pPlane[0] + y * image.m_nStride[0] + 4 * x;
        for (int c = 0; c < 4; ++c) p[c] = rgba[c];
      }
    }
    EXPECT_TRUE(image.Save((m_dir.Path() + "/" + name).c_str()));
    return name;
  }

  // Writes `text` as the effect file "effects.json" of the test folder, builds its cells with
  // the effect parser, initialises each and hands them to a new effect manager. False when
  // the file gives no cell or a cell does not initialise.
  bool LoadEffects(const std::string& text) {
    const std::string path = m_dir.File("effects.json", text);
    EffectEngine::EffectPhaser phaser;
    phaser.SetServiceContext(m_context.get());
    std::vector<EffectEngine::EffectBaseCell*> cells;
    const bool parsed = phaser.FilePhaser(path, cells);
    m_manager = std::make_unique<EffectEngine::EffectManager>();
    m_manager->SetServiceContext(m_context.get());
    bool ok = parsed && !cells.empty();
    for (EffectEngine::EffectBaseCell* cell : cells) {
      if (cell == nullptr) {
        ok = false;
        continue;
      }
      std::shared_ptr<EffectEngine::EffectBaseCell> held(cell);
      ok = held->Initialize() && ok;
      m_manager->AddEffect(held);
    }
    return ok;
  }

  // A cell of type Cell named `effectName`, read from `json` against the test folder (with
  // the tuning controls when `controls`) and registered for its face data, as the effect
  // manager holds it.
  template <class Cell>
  std::unique_ptr<Cell> ReadCell(const char* effectName, const LVCore::lv_json& json,
                                 bool controls = false) {
    m_context->GetGlobalStateService()->m_bParamControl = controls;
    auto cell = std::make_unique<Cell>();
    cell->SetEffectName(effectName);
    cell->SetServiceContext(m_context.get());
    cell->Read(json, m_dir.Path() + "/");
    cell->RegisterRequireData();
    m_context->GetGlobalStateService()->m_bParamControl = false;
    return cell;
  }

  // One frame through `cell` alone: the front holds `front`, the back `back`; `frontAfter` and
  // `backAfter` (when given) receive both afterwards.
  void RenderCell(EffectEngine::EffectBaseCell& cell, const FloatImage& front,
                  const FloatImage& back, FloatImage* frontAfter, FloatImage* backAfter = nullptr) {
    TestFrame frame(m_context.get(), front, back);
    cell.Render(&frame.Pair());
    if (frontAfter != nullptr) *frontAfter = frame.ReadFront();
    if (backAfter != nullptr) *backAfter = frame.ReadBack();
  }

  // The `nth` control of `cell` labelled `caption`; a failure, and null, when there is none.
  static EffectEngine::ParamControlBase* Control(EffectEngine::EffectBaseCell& cell,
                                                 const std::string& caption, int nth = 0) {
    for (const auto& control : cell.m_vecParamControls) {
      if (control->GetLabel() == caption && nth-- == 0) return control.get();
    }
    ADD_FAILURE() << "no control " << caption;
    return nullptr;
  }
  // A change of `control` handed on as the tuning panel does.
  static void Dispatch(EffectEngine::ParamControlBase* control) {
    control->SetChanged(true);
    control->Dispatch();
  }

  // The frame of the fixture with a black back buffer: the eye cells copy each eye box they
  // draw from the front to the back, so the back shows which boxes were drawn.
  FloatImage BackAfterRender(EffectEngine::EffectBaseCell& cell, FloatImage* front = nullptr) {
    FloatImage back;
    RenderCell(cell, PaintFrame(), FloatImage(256, 256, 0.0f), front, &back);
    return back;
  }
  // The pixels of `back` a box was copied into.
  static int CopiedPixels(const FloatImage& back) {
    int n = 0;
    for (int i = 0; i < back.width * back.height; ++i) n += back.pixels[4 * i] > 0.0f ? 1 : 0;
    return n;
  }

  // Whether the side x side RGBA buffers of the shared pool that `draw` takes are all given
  // back: the pool hands out a returned buffer before it makes a new one, so buffers put on
  // its free list beforehand are the ones handed out again afterwards.
  template <class Draw>
  bool SharedBuffersComeBack(int side, int count, Draw draw) {
    ServiceEngine::GLResourceService* pool = m_context->GetGLResourceService();
    std::vector<ServiceEngine::GLFrameBufferObject*> before(count);
    for (auto& fbo : before) fbo = pool->AllocSharedFbo(side, side, GL_RGBA);
    for (auto fbo : before) pool->RecycleSharedFbo(fbo);
    draw();
    std::vector<ServiceEngine::GLFrameBufferObject*> after(count);
    bool same = true;
    for (auto& fbo : after) {
      fbo = pool->AllocSharedFbo(side, side, GL_RGBA);
      same = same && std::find(before.begin(), before.end(), fbo) != before.end();
    }
    for (auto fbo : after) pool->RecycleSharedFbo(fbo);
    return same && !before.empty() && before[0] != nullptr;
  }

  // One frame of `input` (front and back alike) through the effect manager; the front after.
  FloatImage RenderThroughManager(const FloatImage& input) {
    TestFrame frame(m_context.get(), input, input);
    if (m_manager != nullptr) m_manager->Render(&frame.Pair());
    return frame.ReadFront();
  }

  TempDir m_dir;
  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  std::unique_ptr<EffectEngine::EffectManager> m_manager;
  FacePlacement m_placement;
  FaceLandmarks m_points{};
};

}  // namespace lvtest
