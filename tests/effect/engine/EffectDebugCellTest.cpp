// The debug overlay cell on the shared surfaceless context: what it reads, writes and needs,
// the filters of each display, the masks it shows over the frame, the face data it draws at
// the faces' positions and its tuning controls.

#include <GLES3/gl32.h>
#include <android/log.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "core/Json.h"
#include "core/Vector2.h"
#include "effect/engine/EffectDebugCell.h"
#include "effect/engine/EffectPhaser.h"
#include "effect/engine/ParamControl.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GLStateService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/RequireDataService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/LipMaskTextureInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/face/SyntheticFace.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/filter/GLMaskMergeFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "service/gl/PixelTestSupport.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace EffectEngine {
namespace {

using LVCore::Vector2;

// The frame; the faces are given at ten times its size.
constexpr int kWidth = 100;
constexpr int kHeight = 150;
// Both detection sizes are ten times the frame, so detection x 500 lands on frame x 50. The
// landmark test's factor 0.1f and the lip mask transform rest on this ratio; change the sizes
// together with them.
constexpr int kDetectWidth = 1000;
constexpr int kDetectHeight = 1500;
// Grey differs from each colour the cell is expected to draw (components 0 or 255), so a pixel
// that is no longer grey can be counted as drawn.
constexpr uint8_t kGrey = 128;

// A texture the test owns, filled with `pixels`.
class OwnedTexture {
 public:
  // Needs a current GL context and kWidth * kHeight RGBA pixels, since glTexImage2D reads that
  // many bytes from the pointer whatever the container holds.
  explicit OwnedTexture(const lvtest::Pixels& pixels) {
    glGenTextures(1, &m_name);
    glBindTexture(GL_TEXTURE_2D, m_name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    // The default minifying filter expects mipmaps, and with level 0 alone the texture would be
    // incomplete for sampling. Nearest filtering also keeps texel values unmixed when drawn one to
    // one.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  ~OwnedTexture() { glDeleteTextures(1, &m_name); }
  // A copy would hold the same GL name, and the second destructor would delete a name that may by
  // then belong to another texture.
  OwnedTexture(const OwnedTexture&) = delete;
  OwnedTexture& operator=(const OwnedTexture&) = delete;
  GLuint Name() const { return m_name; }

 private:
  GLuint m_name = 0;
};

// The two built-in lip materials, which the lip mask needs to initialise; the network mouth
// masks of these tests never draw them.
const char* const kLipMaterialNames[] = {"1166466556_-269821819", "1166466556_-1723710003"};

// Encodes a single-channel image of 16 rows by 32 columns, all 255, and stores it at exactly the
// given path; the fixture's names carry no extension. A failed ASSERT returns from this helper
// alone, so the caller's SetUp still runs on.
void WriteGreyPng(const std::string& path) {
  std::vector<uchar> bytes;
  ASSERT_TRUE(cv::imencode(".png", cv::Mat(16, 32, CV_8UC1, cv::Scalar(255)), bytes));
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete when the function returns.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Exact match of the three colours with alpha 255. A position outside the frame gives false
// instead of a read past the pixels, which lets IsColorNear probe around points on the border.
bool IsColor(const lvtest::Pixels& pixels, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return false;
  const uint8_t* p = lvtest::PixelAt(pixels, kWidth, x, y);
  return p[0] == r && p[1] == g && p[2] == b && p[3] == 255;
}

// Some pixel within one pixel of (x, y) has the colour: a line of any width passes there.
bool IsColorNear(const lvtest::Pixels& pixels, float x, float y, uint8_t r, uint8_t g, uint8_t b) {
  // Floor rather than a plain cast, which rounds towards zero: -0.5 must become column -1, not 0.
  // For x = 49.5 the centre is 49, and columns 48 to 50 are searched.
  const int cx = static_cast<int>(std::floor(x));
  const int cy = static_cast<int>(std::floor(y));
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (IsColor(pixels, cx + dx, cy + dy, r, g, b)) return true;
  return false;
}

// A context with an initialised 2D face service over a grey frame pair.
class EffectDebugCellTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string. Afterwards it holds the name of the new directory.
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_debug_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_strRoot = pattern + "/";
    // The materials are written before a test calls MakeContext, because the face service
    // initialises there with this directory as its built-in path.
    for (const char* name : kLipMaterialNames) WriteGreyPng(m_strRoot + name);
  }
  void TearDown() override {
    // The order matters: the pair keeps a raw pointer to the context and uses the two textures, so
    // it goes first. The GL objects are released while the GL context still exists, before the
    // base class tears down.
    m_pair.reset();
    m_pBack.reset();
    m_pFront.reset();
    m_pContext.reset();
    std::filesystem::remove_all(m_strRoot);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    lvtest::GLTest::TearDown();
  }

  // Reads the GPU identity current at the call, as the engine's context does.
  void MakeContext() {
    m_pContext = std::make_unique<ServiceEngine::ServiceContext>();
    // Set before the face service initialises, so that the lip materials can be found under the
    // test's directory.
    m_pContext->GetPathService()->SetPath(m_strRoot, ServiceEngine::kPathTypeBuiltIn);
    m_pContext->GetGlobalStateService()->m_nMaxStashFaceCount = 2;
    m_pContext->GetFace2DService()->Initialize();
    m_pFront = std::make_unique<OwnedTexture>(
        lvtest::SolidPixels(kWidth, kHeight, kGrey, kGrey, kGrey, 255));
    // The back texture is black while the front is grey, so reading the wrong buffer after a
    // render cannot pass for an untouched frame.
    m_pBack = std::make_unique<OwnedTexture>(lvtest::SolidPixels(kWidth, kHeight, 0, 0, 0, 255));
    m_pair = std::make_unique<ServiceEngine::GLDoubleBuffer>();
    m_pair->m_pServiceContextRef = m_pContext.get();
    ASSERT_TRUE(m_pair->SetData(m_pFront->Name(), m_pBack->Name(), kWidth, kHeight, 0, 0, GL_RGBA));
  }

  // The cell comes back read but not initialised: its keys and its list of needed data are set,
  // its filters are not. The context is attached before Read, and an exception from parsing or
  // reading passes through to the test.
  std::unique_ptr<EffectDebugCell> MakeCell(const std::string& text) {
    auto cell = std::make_unique<EffectDebugCell>();
    cell->SetEffectName("Debug");
    cell->SetServiceContext(m_pContext.get());
    cell->Read(LVCore::lv_json::parse(text), "");
    return cell;
  }

  // The synthetic face, given in detection pixels.
  ServiceEngine::FaceDataItem FaceItem() {
    ServiceEngine::FaceDataItem item;
    item.m_bHasLandmarks = 1;
    item.m_bHasForeheadLandmarks = 1;
    item.m_nLandmarkCount = 194;
    // The item points into the fixture's landmarks and does not own them, so it must not outlive
    // the fixture. The count of 194 has to stay within that array.
    item.m_pLandmarks = m_landmarks.data();
    item.m_bHasFaceId = 1;
    item.m_nFaceId = 3;
    return item;
  }

  // One frame of the face services.
  void Frame(const std::vector<ServiceEngine::FaceDataItem>& items) {
    ServiceEngine::Face2DService* faces = m_pContext->GetFace2DService();
    // Clears the previous frame's faces and masks before the new items go in. The tests that draw
    // register the cell's needs before calling this, so the update runs with the require counts in
    // place.
    faces->Reset();
    m_pContext->GetSegmentMaskService()->ResetFrameData();
    ASSERT_TRUE(faces->Update(items, static_cast<int32_t>(items.size()), kDetectWidth,
                              kDetectHeight, kWidth, kHeight));
  }

  // Follows the pair's current front pointer, not m_pFront. After a swap it therefore reads the
  // texture that holds the result.
  lvtest::Pixels Front() {
    return lvtest::ReadTexture(m_pair->m_pFrontFBO->GetTexture()->m_nTextureId, kWidth, kHeight);
  }
  int RequireCount(int32_t id) { return m_pContext->GetRequireDataService()->GetRequireCount(id); }

  std::string m_strRoot;
  std::unique_ptr<ServiceEngine::ServiceContext> m_pContext;
  std::unique_ptr<OwnedTexture> m_pFront;
  std::unique_ptr<OwnedTexture> m_pBack;
  std::unique_ptr<ServiceEngine::GLDoubleBuffer> m_pair;
  lvtest::FaceLandmarks m_landmarks = lvtest::SyntheticFrontalFace();
};

TEST_F(EffectDebugCellTest, TheFactoryBuildsTheDebugCellThatReadsItsKeys) {
  MakeContext();
  EffectPhaser phaser;
  phaser.SetServiceContext(m_pContext.get());
  const LVCore::lv_json entry = LVCore::lv_json::parse(
      R"({"EffectName": "Debug", "ShowOpt": 1, "MaskType": 3,
          "FaceInfo": {"ShowFaceLmk": true, "ShowForeheadLmk": true, "ShowFaceTotalMesh": true,
                       "ShowFaceRoiRect": true, "ShowDLMouthMask": true}})");
  std::unique_ptr<EffectBaseCell> cell = phaser.GenerateEffect("Debug", entry);
  // The factory returns the base type; the cast is null if the name led to some other class, and
  // the ASSERT then stops before it is used.
  auto* debug = dynamic_cast<EffectDebugCell*>(cell.get());
  ASSERT_NE(debug, nullptr);
  EXPECT_EQ(debug->GetEffectName(), "Debug");
  debug->SetServiceContext(m_pContext.get());
  debug->Read(entry, "");
  EXPECT_EQ(debug->m_nShowOpt, 1);
  EXPECT_EQ(debug->m_nMaskType, 3);
  EXPECT_TRUE(debug->m_bShowFaceLmk && debug->m_bShowForeheadLmk && debug->m_bShowFaceTotalMesh &&
              debug->m_bShowFaceRoiRect && debug->m_bShowDLMouthMask);
  EXPECT_TRUE(debug->m_vecExposedParamControls.empty());  // tuning switch off

  // A number where a boolean belongs is not converted: 1 is refused with a type error, and it
  // reaches the test through MakeCell.
  EXPECT_THROW(MakeCell(R"({"ShowOpt": 1, "FaceInfo": {"ShowFaceLmk": 1}})"),
               LVCore::lv_json::type_error);
}

TEST_F(EffectDebugCellTest, TheDeclaredDataFollowsTheDisplay) {
  MakeContext();
  struct Case {
    std::string json;
    std::vector<int32_t> ids;
  };
  // The ids are compared as ordered lists: face points give 0, the forehead adds 8, the mouth mask
  // gives 5. The option decides which keys count, so mask type 1 adds nothing under option 0, and
  // the unknown option 2 declares nothing even with a face flag set.
  std::vector<Case> cases = {
      {R"({"ShowOpt": 1, "MaskType": 0})", {}},
      {R"({"ShowOpt": 1, "MaskType": 22})", {}},
      {R"({"ShowOpt": 1, "MaskType": 21})", {12}},
      {R"({"ShowOpt": 0})", {}},
      {R"({"ShowOpt": 0, "FaceInfo": {"ShowFaceLmk": true}})", {0}},
      {R"({"ShowOpt": 0, "FaceInfo": {"ShowFaceTotalMesh": true}})", {0}},
      {R"({"ShowOpt": 0, "FaceInfo": {"ShowFaceRoiRect": true}})", {0}},
      {R"({"ShowOpt": 0, "FaceInfo": {"ShowForeheadLmk": true}})", {0, 8}},
      {R"({"ShowOpt": 0, "FaceInfo": {"ShowDLMouthMask": true}})", {5}},
      {R"({"ShowOpt": 0, "MaskType": 1, "FaceInfo": {"ShowDLMouthMask": true,
                                                    "ShowFaceLmk": true}})",
       {0, 5}},
      {R"({"ShowOpt": 2, "FaceInfo": {"ShowFaceLmk": true}})", {}},
  };
  // Indexed by mask type minus one: type 3 takes segmentIds[2], which is 41.
  const int32_t segmentIds[] = {19, 20, 41, 42, 43};
  for (int32_t type = 1; type <= 5; ++type) {
    cases.push_back(
        {R"({"ShowOpt": 1, "MaskType": )" + std::to_string(type) + "}", {segmentIds[type - 1]}});
  }
  // Types 6 to 20 share id 9, because they are views of one data set; type 21 has its own id 12.
  for (int32_t type = 6; type <= 20; ++type) {
    cases.push_back({R"({"ShowOpt": 1, "MaskType": )" + std::to_string(type) + "}", {9}});
  }
  // An empty table would let the loop pass without checking a thing.
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::unique_ptr<EffectDebugCell> cell = MakeCell(c.json);
    EXPECT_EQ(cell->m_vecRequireDataIndex, c.ids);
  }
}

TEST_F(EffectDebugCellTest, EachDisplayMakesItsFiltersAndAnUnknownOptionFails) {
  MakeContext();
  std::unique_ptr<EffectDebugCell> face = MakeCell(R"({"ShowOpt": 0})");
  ASSERT_TRUE(face->Initialize());
  EXPECT_TRUE(face->m_bIsInit);
  ASSERT_NE(face->m_pPointFilter, nullptr);
  ASSERT_NE(face->m_pColorBlendFilter, nullptr);
  // Mode 4 with full alpha and a white mix colour is the set-up that the mouth mask test relies on
  // to turn the masked area white.
  EXPECT_EQ(face->m_pColorBlendFilter->m_nBlendMode, 4);
  EXPECT_EQ(face->m_pColorBlendFilter->m_fAlpha, 1.0f);
  for (float c : face->m_pColorBlendFilter->m_fMixColor) EXPECT_EQ(c, 1.0f);
  EXPECT_EQ(face->m_pMaskMergeFilter, nullptr);
  // The pointer is kept to compare after the second call; a filter built anew would show up as a
  // different address.
  const auto point = face->m_pPointFilter;
  EXPECT_TRUE(face->Initialize());  // already initialised: nothing new
  EXPECT_EQ(face->m_pPointFilter, point);

  struct Case {
    int32_t type;
    int32_t mergeMode;  // -1: no merge filter
  };
  // For types 6 to 20 the merge mode is the type minus 6, so 7 gives 1 and 20 gives 14. Type 21
  // starts again at 0. Types 0 to 5 and 22 have no merge filter, and Initialize must succeed
  // without one.
  const std::vector<Case> cases = {{0, -1}, {1, -1},  {5, -1}, {6, 0},
                                   {7, 1},  {20, 14}, {21, 0}, {22, -1}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE("mask type " + std::to_string(c.type));
    std::unique_ptr<EffectDebugCell> cell =
        MakeCell(R"({"ShowOpt": 1, "MaskType": )" + std::to_string(c.type) + "}");
    EXPECT_TRUE(cell->Initialize());
    EXPECT_EQ(cell->m_pPointFilter, nullptr);
    if (c.mergeMode < 0) {
      EXPECT_EQ(cell->m_pMaskMergeFilter, nullptr);
    } else {
      ASSERT_NE(cell->m_pMaskMergeFilter, nullptr);
      EXPECT_EQ(cell->m_pMaskMergeFilter->m_nChannelType, c.mergeMode);
    }
  }

  // Read accepts the unknown option without complaint; it is Initialize that refuses it and leaves
  // the cell marked as not initialised.
  std::unique_ptr<EffectDebugCell> unknown = MakeCell(R"({"ShowOpt": 2})");
  EXPECT_FALSE(unknown->Initialize());
  EXPECT_FALSE(unknown->m_bIsInit);
}

TEST_F(EffectDebugCellTest, AMaskTypeWithoutATextureShowsNothingAndLogsEveryFrame) {
  MakeContext();
  std::unique_ptr<EffectDebugCell> cell = MakeCell(R"({"ShowOpt": 1, "MaskType": 0})");
  ASSERT_TRUE(cell->Initialize());
  ServiceEngine::GLFrameBufferObject* front = m_pair->m_pFrontFBO;
  // Opened after Initialize so that the count covers the two renders. The expected two lines show
  // that the message is repeated per frame and not limited to the first one.
  lvtest::LogCapture log;
  cell->Render(m_pair.get());
  cell->Render(m_pair.get());
  int lines = 0;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text != "EffectDebugCell::Render::GetShowMaskTexture return nullptr") continue;
    ++lines;
    EXPECT_EQ(e.priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(e.tag, "ServiceEngine");
  }
  EXPECT_EQ(lines, 2);
  // Neither a swap nor a draw may happen when there is no mask: the front pointer and its pixels
  // are both compared with their state before the renders.
  EXPECT_EQ(m_pair->m_pFrontFBO, front);
  EXPECT_EQ(lvtest::FirstMismatch(Front(),
                                  lvtest::SolidPixels(kWidth, kHeight, kGrey, kGrey, kGrey, 255)),
            "");
}

TEST_F(EffectDebugCellTest, FaceParsingMasksWithoutTheirDataLogTheirKind) {
  MakeContext();
  struct Case {
    int32_t type;
    const char* line;
  };
  // One type for each of the two data kinds: 7 stands for the types that need id 9, and 21 for the
  // one that needs id 12. Neither set is supplied here, so the lookup has to give null and name
  // the kind.
  const std::vector<Case> cases = {
      {7, "EffectDebugCell::GetShowMaskTexture::face parsing normal all in one data is nullptr"},
      {21, "EffectDebugCell::GetShowMaskTexture::face parsing feature all in one data is nullptr"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::unique_ptr<EffectDebugCell> cell =
        MakeCell(R"({"ShowOpt": 1, "MaskType": )" + std::to_string(c.type) + "}");
    ASSERT_TRUE(cell->Initialize());
    lvtest::LogCapture log;
    EXPECT_EQ(cell->GetShowMaskTexture(m_pair.get()), nullptr);
    EXPECT_TRUE(log.Contains(c.line));
  }
}

TEST_F(EffectDebugCellTest, TheSkinMaskIsCopiedOverTheFrontFrameBuffer) {
  MakeContext();
  std::unique_ptr<EffectDebugCell> cell = MakeCell(R"({"ShowOpt": 1, "MaskType": 1})");
  ASSERT_TRUE(cell->Initialize());
  std::vector<uint8_t> mask(static_cast<std::size_t>(kWidth) * kHeight);
  // The value depends on both x and y, so a flipped or shifted copy is noticed: (0, 0) holds 0 and
  // (0, 149) holds 149. The largest value is 99 + 149 = 248, so the modulo never wraps in this
  // frame.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) mask[static_cast<std::size_t>(y) * kWidth + x] = (x + y) % 256;
  ASSERT_TRUE(m_pContext->GetSegmentMaskService()->SetTextureData(0, mask.data(), kWidth, kHeight));
  ServiceEngine::GLFrameBufferObject* front = m_pair->m_pFrontFBO;

  cell->Render(m_pair.get());

  EXPECT_EQ(m_pair->m_pFrontFBO, front);
  // Filled with 255 first so that alpha stays opaque; the loop then puts the single mask value
  // into red, green and blue.
  lvtest::Pixels expected(static_cast<std::size_t>(kWidth) * kHeight * 4, 255);
  for (std::size_t i = 0; i < mask.size(); ++i)
    for (int c = 0; c < 3; ++c) expected[i * 4 + c] = mask[i];
  EXPECT_EQ(lvtest::FirstMismatch(Front(), expected, 1), "");
}

TEST_F(EffectDebugCellTest, FaceDataIsDrawnInItsColoursAtTheFacesPositions) {
  MakeContext();
  struct Case {
    const char* flag;
    uint8_t r, g, b;
  };
  // For the forehead flag the test expects no drawn pixel at all, so its colour here is never
  // compared with one.
  const std::vector<Case> cases = {{"ShowFaceLmk", 0, 0, 255},
                                   {"ShowFaceRoiRect", 0, 0, 0},
                                   {"ShowFaceTotalMesh", 255, 0, 0},
                                   {"ShowForeheadLmk", 0, 0, 0}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    std::unique_ptr<EffectDebugCell> cell =
        MakeCell(std::string(R"({"ShowOpt": 0, "FaceInfo": {")") + c.flag + R"(": true}})");
    ASSERT_TRUE(cell->Initialize());
    // Registered before the frame is updated; the dense points checked below are expected to be
    // valid from that update.
    cell->RegisterRequireData();
    Frame({FaceItem()});
    const ServiceEngine::Face2DInfo* face = m_pContext->GetFace2DService()->GetFace2DInfo(0);
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(face->IsValid(ServiceEngine::kFace2DDensePoints));
    glBindTexture(GL_TEXTURE_2D, m_pFront->Name());
    // The cell draws in place on the front texture, which the cases share. Without painting it
    // grey again, the marks of the previous case would be counted in this one.
    const lvtest::Pixels grey = lvtest::SolidPixels(kWidth, kHeight, kGrey, kGrey, kGrey, 255);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                    grey.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    ServiceEngine::GLFrameBufferObject* front = m_pair->m_pFrontFBO;

    cell->Render(m_pair.get());

    EXPECT_EQ(m_pair->m_pFrontFBO, front);  // drawn in place
    const lvtest::Pixels out = Front();
    const std::string flag = c.flag;
    int changed = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        if (IsColor(out, x, y, kGrey, kGrey, kGrey)) continue;
        ++changed;
        // Every changed pixel must have exactly the case's colour, so a smoothed or half-blended
        // edge would fail here.
        ASSERT_TRUE(IsColor(out, x, y, c.r, c.g, c.b)) << x << "," << y;
      }
    const float* box = face->m_aDenseBox;
    if (flag == "ShowForeheadLmk") {
      // The flag asks for the forehead data but puts nothing on the frame, so the result must be
      // fully grey.
      EXPECT_EQ(changed, 0);
    } else if (flag == "ShowFaceLmk") {
      for (int i = 0; i < face->m_nLandmarkCount; ++i) {
        const Vector2& p = face->m_aLandmarks[i];
        EXPECT_NEAR(p.x, m_landmarks[i].x * 0.1f, 1e-3f);
        // The point is truncated to the pixel that contains it: a landmark at (50.7, 60.2) must
        // have coloured pixel (50, 60).
        EXPECT_TRUE(IsColor(out, static_cast<int>(p.x), static_cast<int>(p.y), 0, 0, 255)) << i;
      }
    } else if (flag == "ShowFaceRoiRect") {
      // The box is left, top, width and height. These guards keep its edges far enough inside the
      // frame for the search around them: a right edge at 98 is still searched up to column 99.
      ASSERT_GE(box[0], 1.0f);
      ASSERT_GE(box[1], 1.0f);
      ASSERT_LE(box[0] + box[2], kWidth - 2.0f);
      ASSERT_LE(box[1] + box[3], kHeight - 2.0f);
      const float x0 = box[0], y0 = box[1], x1 = box[0] + box[2], y1 = box[1] + box[3];
      const float mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
      EXPECT_TRUE(IsColorNear(out, mx, y0, 0, 0, 0));
      EXPECT_TRUE(IsColorNear(out, mx, y1, 0, 0, 0));
      EXPECT_TRUE(IsColorNear(out, x0, my, 0, 0, 0));
      EXPECT_TRUE(IsColorNear(out, x1, my, 0, 0, 0));
      // The centre stays grey, which tells an outline from a filled rectangle.
      EXPECT_TRUE(IsColor(out, static_cast<int>(mx), static_cast<int>(my), kGrey, kGrey, kGrey));
    } else {
      // Every drawn pixel lies on the dense mesh, and the edges of its triangles are drawn.
      const ServiceEngine::ModelFace2D* model =
          m_pContext->GetFace2DService()->m_pModelFace2D.get();
      ASSERT_NE(model, nullptr);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          if (IsColor(out, x, y, kGrey, kGrey, kGrey)) continue;
          // Lines may spill up to two pixels over the box. With a left side at 30.0, column 28
          // passes and column 27 fails.
          ASSERT_GE(x + 2.0f, box[0]) << x << "," << y;
          ASSERT_LE(x - 2.0f, box[0] + box[2]) << x << "," << y;
          ASSERT_GE(y + 2.0f, box[1]) << x << "," << y;
          ASSERT_LE(y - 2.0f, box[1] + box[3]) << x << "," << y;
        }
      int edges = 0;
      for (const auto& triangle : model->m_aMeshTriangles) {
        // The modulo closes the triangle: the corner pairs are 0-1, 1-2 and 2-0.
        for (int e = 0; e < 3; ++e) {
          const Vector2& a = face->m_aDensePoints[triangle[e]];
          const Vector2& b = face->m_aDensePoints[triangle[(e + 1) % 3]];
          // The midpoint of a short edge lies so close to its ends that the search around it could
          // hit a neighbouring line: at length 2 it is one pixel from either end. Such edges would
          // prove little and are left out.
          if (std::hypot(a.x - b.x, a.y - b.y) < 3.0f) continue;
          ++edges;
          EXPECT_TRUE(IsColorNear(out, (a.x + b.x) / 2, (a.y + b.y) / 2, 255, 0, 0))
              << triangle[e] << "-" << triangle[(e + 1) % 3];
        }
      }
      // Guards against the length filter skipping nearly all edges, which would leave the loop
      // without meaning. An edge shared by two triangles counts once for each.
      EXPECT_GT(edges, 100);
    }
    if (flag != "ShowForeheadLmk") {
      EXPECT_GT(changed, 0);
    }
    cell->UnregisterRequireData();
  }
}

TEST_F(EffectDebugCellTest, TheMouthMaskBlendsInPlaceWithFetchAndThroughTheBackWithout) {
  struct Case {
    const char* vendor;
    bool fetch;
  };
  const std::vector<Case> cases = {{"Qualcomm", true}, {nullptr, false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fetch ? "framebuffer fetch" : "no framebuffer fetch");
    {
      // The vendor override has to be alive while MakeContext runs, since the context reads the
      // GPU identity then. It ends with this block, and the rest of the case works with what the
      // context stored.
      std::unique_ptr<lvtest::ScopedGpuIdentity> gpu;
      if (c.vendor != nullptr) gpu = std::make_unique<lvtest::ScopedGpuIdentity>(c.vendor);
      MakeContext();
    }
    // Makes sure the case really set up the path it is named after before the results are judged.
    ASSERT_EQ(m_pContext->GetGLStateService()->m_bSupportFramebufferFetch, c.fetch);
    std::unique_ptr<EffectDebugCell> cell =
        MakeCell(R"({"ShowOpt": 0, "FaceInfo": {"ShowDLMouthMask": true}})");
    ASSERT_TRUE(cell->Initialize());
    EXPECT_EQ(cell->m_pColorBlendFilter->m_bUseFBOFetch, c.fetch);
    cell->RegisterRequireData();
    // A network mouth mask of 10 x 10 white pixels over frame pixels (20, 30) to (50, 60).
    const std::vector<uint8_t> mask(100, 255);
    ServiceEngine::FaceDataItem item;
    item.m_bHasFaceId = 1;
    item.m_nFaceId = 1;
    item.m_bHasLipMask = 1;
    // Two rows of scale, skew and offset into detection pixels. Mask x from 0 to 10 gives 30 * 0 +
    // 200 = 200 to 30 * 10 + 200 = 500, which is frame x 20 to 50; y gives 300 to 600, which is 30
    // to 60.
    const float transform[6] = {30.0f, 0.0f, 200.0f, 0.0f, 30.0f, 300.0f};
    std::copy(transform, transform + 6, item.m_arrLipMaskTransform);
    item.m_pLipMaskData = mask.data();
    item.m_nLipMaskWidth = 10;
    item.m_nLipMaskHeight = 10;
    Frame({item});
    const ServiceEngine::Face2DService* faces = m_pContext->GetFace2DService();
    ASSERT_NE(faces->m_pLipMaskTexInfo, nullptr);
    ASSERT_NE(faces->m_pLipMaskTexInfo->GetTexture(), nullptr);
    ServiceEngine::GLFrameBufferObject* front = m_pair->m_pFrontFBO;
    ServiceEngine::GLFrameBufferObject* back = m_pair->m_pBackFBO;

    cell->Render(m_pair.get());

    // With fetch the shader reads the target it draws to, so the front stays the front. Without it
    // the result goes to the back buffer and the pair swaps, so the former back must now be in
    // front.
    EXPECT_EQ(m_pair->m_pFrontFBO, c.fetch ? front : back);
    const lvtest::Pixels out = Front();
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // A band of two pixels on either side of the mask's border is left unchecked, because
        // filtering may mix values there: around x = 20 that is columns 18 to 21. For the inside,
        // screen gives 255 - (255 - 128) * (255 - 255) / 255 = 255.
        const bool inside = x >= 22 && x < 48 && y >= 32 && y < 58;
        const bool outside = x < 18 || x >= 52 || y < 28 || y >= 62;
        // Screen with white gives white where the mask is full and keeps the frame elsewhere.
        if (inside) {
          ASSERT_TRUE(IsColor(out, x, y, 255, 255, 255)) << x << "," << y;
        }
        if (outside) {
          ASSERT_TRUE(IsColor(out, x, y, kGrey, kGrey, kGrey)) << x << "," << y;
        }
      }
    cell->UnregisterRequireData();
    // The cell and the pair refer to the context, so they go before it. The next case then builds
    // a fresh context under its own GPU identity.
    cell.reset();
    m_pair.reset();
    m_pContext.reset();
  }
}

TEST_F(EffectDebugCellTest, WriteGivesTheKeysOfTheChosenDisplay) {
  MakeContext();
  std::unique_ptr<EffectDebugCell> mask = MakeCell(R"({"ShowOpt": 1, "MaskType": 7,
      "FaceInfo": {"ShowFaceLmk": true}})");
  LVCore::lv_json written = LVCore::lv_json::object();
  mask->Write(written);
  EXPECT_EQ(written.at("ShowOpt"), 1);
  EXPECT_EQ(written.at("MaskType"), 7);
  // The face flags were read but belong to the other display, so they are left out of the output
  // under option 1.
  EXPECT_FALSE(written.contains("FaceInfo"));

  std::unique_ptr<EffectDebugCell> face = MakeCell(
      R"({"ShowOpt": 0, "MaskType": 7, "FaceInfo": {"ShowFaceLmk": true, "ShowDLMouthMask": true}})");
  written = LVCore::lv_json::object();
  face->Write(written);
  EXPECT_EQ(written.at("ShowOpt"), 0);
  EXPECT_FALSE(written.contains("MaskType"));
  // All five flags are written, the false ones too, although the input named just two of them.
  const LVCore::lv_json expected = LVCore::lv_json::parse(
      R"({"ShowFaceLmk": true, "ShowForeheadLmk": false, "ShowFaceTotalMesh": false,
          "ShowFaceRoiRect": false, "ShowDLMouthMask": true})");
  EXPECT_EQ(written.at("FaceInfo"), expected);
  // What was written reads back to the same display.
  std::unique_ptr<EffectDebugCell> again = MakeCell(written.dump());
  EXPECT_TRUE(again->m_bShowFaceLmk && again->m_bShowDLMouthMask);
  EXPECT_EQ(again->m_vecRequireDataIndex, face->m_vecRequireDataIndex);

  // A disabled cell adds no key, so the object handed in stays empty.
  face->m_bEnable = false;
  written = LVCore::lv_json::object();
  face->Write(written);
  EXPECT_TRUE(written.empty());
}

TEST_F(EffectDebugCellTest, TheControlsChangeTheDisplayAndCountTheDataAgain) {
  MakeContext();
  // Switched on before the cell is made: the controls have to exist straight after reading, and
  // with the switch off the list stays empty.
  m_pContext->GetGlobalStateService()->m_bParamControl = true;
  std::unique_ptr<EffectDebugCell> cell =
      MakeCell(R"({"ShowOpt": 0, "FaceInfo": {"ShowFaceRoiRect": true}})");
  ASSERT_TRUE(cell->Initialize());
  const std::vector<ParamControlBase*>& controls = cell->m_vecExposedParamControls;
  // The order is fixed, as the code below picks controls by index. Some control keys differ from
  // the JSON keys, for example ShowFaceMesh here against ShowFaceTotalMesh in the file.
  const std::vector<std::string> keys = {"ShowFaceLmk",     "ShowForeHeadLmk", "ShowFaceMesh",
                                         "ShowFaceRoiRect", "ShowMouthMask",   "ShowOptType",
                                         "MaskType"};
  ASSERT_EQ(controls.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]);
    EXPECT_EQ(controls[i]->GetKeyName(), keys[i]);
    EXPECT_FALSE(controls[i]->GetLabel().empty());
    EXPECT_EQ(controls[i]->GetControlType(), i < 5 ? kParamControlCheck : kParamControlComboBox);
    EXPECT_EQ(controls[i]->IsEnabled(), i != 6);  // the mask type only with masks
  }
  auto* roi = dynamic_cast<ParamCheckControl*>(controls[3]);
  ASSERT_NE(roi, nullptr);
  EXPECT_TRUE(roi->GetValue());
  auto* option = dynamic_cast<ParamComboBoxControl*>(controls[5]);
  auto* maskType = dynamic_cast<ParamComboBoxControl*>(controls[6]);
  ASSERT_NE(option, nullptr);
  ASSERT_NE(maskType, nullptr);
  EXPECT_EQ(option->GetCurrentValue(), 0);

  // A check control redeclares and re-attaches an enabled cell.
  cell->RegisterRequireData();
  auto* landmarks = dynamic_cast<ParamCheckControl*>(controls[1]);
  ASSERT_NE(landmarks, nullptr);
  landmarks->SetValue(true);
  landmarks->Dispatch();
  EXPECT_TRUE(cell->m_bShowForeheadLmk);
  // The box flag from the start already needs 0, and the forehead adds 8. Both counts stand at 1,
  // so the cell gave up its old registration before taking the new one; otherwise 0 would be
  // counted twice.
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 8}));
  EXPECT_TRUE(cell->m_bIsRegistered);
  EXPECT_EQ(RequireCount(0), 1);
  EXPECT_EQ(RequireCount(8), 1);
  // A disabled cell stays detached.
  cell->m_bEnable = false;
  auto* mouth = dynamic_cast<ParamCheckControl*>(controls[4]);
  mouth->SetValue(true);
  // The flag still changes while the cell is disabled, but its earlier counts are given back and
  // none are taken, so 0 falls from 1 to 0 and 5 stays at 0.
  mouth->Dispatch();
  EXPECT_TRUE(cell->m_bShowDLMouthMask);
  EXPECT_FALSE(cell->m_bIsRegistered);
  EXPECT_EQ(RequireCount(0), 0);
  EXPECT_EQ(RequireCount(5), 0);
  cell->m_bEnable = true;

  // The option switches the display, its controls, its filters and its data.
  option->SelectValue(1);
  option->Dispatch();
  EXPECT_EQ(cell->m_nShowOpt, 1);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_FALSE(controls[i]->IsEnabled()) << keys[i];
  EXPECT_TRUE(maskType->IsEnabled());
  EXPECT_TRUE(cell->m_bIsInit);  // mask type 0 needs no filter
  // The mask type is still 0, which needs no data. The cell counts as registered all the same,
  // with an empty list.
  EXPECT_TRUE(cell->m_vecRequireDataIndex.empty());
  EXPECT_TRUE(cell->m_bIsRegistered);

  maskType->SelectValue(21);
  maskType->Dispatch();
  EXPECT_EQ(cell->m_nMaskType, 21);
  EXPECT_TRUE(cell->m_bIsInit);
  ASSERT_NE(cell->m_pMaskMergeFilter, nullptr);
  EXPECT_EQ(cell->m_pMaskMergeFilter->m_nChannelType, 0);
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>{12});
  EXPECT_EQ(RequireCount(12), 1);

  option->SelectValue(0);
  option->Dispatch();
  EXPECT_TRUE(controls[0]->IsEnabled());
  EXPECT_FALSE(maskType->IsEnabled());
  EXPECT_NE(cell->m_pPointFilter, nullptr);
  EXPECT_EQ(RequireCount(12), 0);
  // The face flags survive the time spent showing masks: the mouth flag, set while the cell was
  // disabled, now counts its data, and id 12 of the mask display is released.
  EXPECT_EQ(RequireCount(5), 1);
  cell->UnregisterRequireData();
}

}  // namespace
}  // namespace EffectEngine
