// The offset-map reshape cell: its entry read and written, the face data it declares, its
// buffers, the fuse of its parts per face (sides, eye scales, the neighbour factor, the
// strength cache) and frames on the synthetic face. Most frames are coordinate frames
// (RGBA32F, each pixel holding its own position), so that the output says where every pixel
// sampled the input.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectManager.h"
#include "effect/reshape/EffectFacialRefineV2Cell.h"
#include "effect/reshape/filter/GLFacialRefineV2FuseOffsetEyeFilterOffset.h"
#include "effect/reshape/filter/GLFacialRefineV2FuseOffsetSplitLRFilter.h"
#include "effect/reshape/filter/GLFacialRefineV2WarpFilter.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/UVMapService.h"
#include "service/face/Face2DInfo.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"
#include "support/LogCapture.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"

namespace {

using EffectEngine::EffectFacialRefineV2Cell;
using EffectEngine::FacialRefineV2Part;
using LVCore::lv_json;
using lvtest::FloatImage;

constexpr int kSide = lvtest::kSyntheticFrameSide;
// The priority number that Android's log gives to errors. The unusable-buffer test compares it
// with the priority of the captured entry, so the message has to be logged as an error and not
// just as a notice.
constexpr int kAndroidLogError = 6;

// Linear filtering makes a read between two pixels return a blend of their stored positions, so a
// shift of a fraction of a pixel shows up in the output. With nearest filtering every measured
// move would snap to whole pixels. Filtering 32-bit float textures is something OpenGL ES leaves
// to an extension, so the tests need a driver that offers it.
std::unique_ptr<ServiceEngine::GLTexture> LinearFloatTexture(const FloatImage& image) {
  auto texture = std::make_unique<ServiceEngine::GLTexture>(image.width, image.height,
                                                            image.pixels.data(), GL_RGBA32F);
  glBindTexture(GL_TEXTURE_2D, texture->m_nTextureId);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

// Row 0 of the result is the first row glReadPixels returns, which is also the first row a texture
// upload fills. A frame that goes in through LinearFloatTexture and comes out here therefore keeps
// the same (x, y) indexing without a flip.
FloatImage ReadFloat(ServiceEngine::GLFrameBufferObject& fbo) {
  FloatImage image(fbo.m_nWidth, fbo.m_nHeight);
  fbo.Bind();
  glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_FLOAT, image.pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return image;
}

// A frame pair over two RGBA32F textures holding `image`.
class FloatFrame {
 public:
  // Both textures start with the same image, so a pixel that a render leaves alone reads the same
  // from either side of the pair. The pair is handed bare texture ids, and the textures themselves
  // stay owned by this object.
  FloatFrame(ServiceEngine::ServiceContext* context, const FloatImage& image)
      : m_pFront(LinearFloatTexture(image)), m_pBack(LinearFloatTexture(image)) {
    m_pair.m_pServiceContextRef = context;
    EXPECT_TRUE(m_pair.SetData(m_pFront->m_nTextureId, m_pBack->m_nTextureId, image.width,
                               image.height, 0, 0, GL_RGBA32F));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  ServiceEngine::GLDoubleBuffer& Pair() { return m_pair; }
  FloatImage ReadFront() { return ReadFloat(*m_pair.m_pFrontFBO); }

 private:
  // The textures are declared before the pair because members are destroyed in reverse order: the
  // pair goes first, while the texture ids it was given still exist.
  std::unique_ptr<ServiceEngine::GLTexture> m_pFront;
  std::unique_ptr<ServiceEngine::GLTexture> m_pBack;
  ServiceEngine::GLDoubleBuffer m_pair;
};

// Each pixel's own centre over the frame size in red and green.
FloatImage CoordinateFrame() {
  FloatImage image(kSide, kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // The half puts the value at the pixel's centre, where a one-to-one draw samples. Pixel 0
      // holds 0.5 / kSide, which MoveAt turns back into 0.5 - 0.5 = 0, so an unmoved pixel
      // measures as exactly where it stands, up to float rounding.
      image.At(x, y, 0) = (x + 0.5f) / kSide;
      image.At(x, y, 1) = (y + 0.5f) / kSide;
      image.At(x, y, 3) = 1.0f;
    }
  }
  return image;
}

struct Point {
  float x, y;
};

// Where output pixel (x, y) of a coordinate frame sampled, less its own centre, in pixels.
Point MoveAt(const FloatImage& out, int x, int y) {
  // Positive values mean that the pixel was fetched from further right or further down. If output
  // pixel x = 10 holds 12.5 / kSide, the result is 12.5 - 10.5 = 2: it shows what lay two pixels
  // to its right, so the picture itself appears to shift left.
  return {out.At(x, y, 0) * kSide - (x + 0.5f), out.At(x, y, 1) * kSide - (y + 0.5f)};
}

// The decoded offset (x, y) of a packed texel with expand factor 8.
Point Decode(const FloatImage& map, int x, int y) {
  // Each axis is stored as two non-negative channels, the positive part less the negative part,
  // since a normalised texel can't hold a sign. Red 41/255 with green 0 gives 41 / 255 / 8, about
  // 0.0201, and the same value in green instead would give -0.0201.
  return {(map.At(x, y, 0) - map.At(x, y, 1)) / 8.0f, (map.At(x, y, 2) - map.At(x, y, 3)) / 8.0f};
}

// A file that can't be opened gives an empty string and no error. Two missing files would
// therefore compare as equal, which is why the tests that compare bytes also check that the
// content isn't empty.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

lv_json ShippedEntry() {
  const lv_json effects = lv_json::parse(
      ReadBytes(std::string(LV_RESOURCES_DIR) + "/render/Effect/face_reshape_effects.json"));
  for (const lv_json& entry : effects.at("Effects")) {
    if (entry.at("EffectName") == "FacialRefineV2") return entry;
  }
  // Returns an empty object after recording the failure, because a fatal gtest assertion can't be
  // used in a function that returns a value. The caller goes on with an entry that has no parts.
  ADD_FAILURE() << "no FacialRefineV2 entry";
  return lv_json::object();
}

// One part of a constant offset map, as a packed RGBA image written into the test folder.
struct MapPart {
  const char* file;
  // Goes out as "PartType". Type 10 puts the part in the cell's eye list, which is fused into a
  // buffer of its own; the other types used here land in m_vecOtherParts.
  int partType;
  // Goes out as "TransformFacePartType": 1 keeps the left half of the face canvas, 2 the right
  // half, and 0 both.
  int side;
  // Goes out as the "Default" of the part's degree, the strength at which the map is applied. At 0
  // the frame must come out untouched.
  float degree;
};

// Builds on the synthetic face with what the cell needs: constant maps on disk, entries that name
// them, cells read from those entries, and faces placed at will. The cell keeps its fused maps and
// strengths between renders, so tests that look at that cache reuse one cell, and tests that
// compare settings make a new cell for each setting.
class FacialRefineV2CellTest : public lvtest::SyntheticFaceTest {
 protected:
  // The base set-up has to run first, because the line after it already uses m_context.
  void SetUp() override {
    lvtest::SyntheticFaceTest::SetUp();
    m_context->GetRequireDataService()->AddRequire(0);
  }

  // A map of one packed value everywhere.
  std::string WriteConstantMap(const std::string& name, const uint8_t rgba[4], int side = 16) {
    // With one value everywhere it doesn't matter which texel of the map a pixel reads, so the
    // expected offset can be written as a plain number, apart from what blurring does near edges.
    return WriteMaterial(name, side, side, rgba);
  }
  // An entry of the given parts, each over the whole canvas.
  static lv_json EntryOf(const std::vector<MapPart>& parts, bool floatData = true) {
    lv_json entry = lv_json::object();
    // Float data is on by default, so the offsets in the cell's buffers aren't rounded to 8 bits
    // and can be compared closely. The buffer-pool tests turn it off, since they work with GL_RGBA
    // buffers.
    entry["SwitchOpt"] = {{"FloatData", floatData}};
    lv_json list = lv_json::array();
    for (const MapPart& part : parts) {
      list.push_back({{"PartType", part.partType},
                      {"Path", part.file},
                      {"RoiRect", {0, 0, 280, 280}},
                      {"TransformFacePartType", part.side},
                      {"DegreeParam", {{"ParamFlag", 230}, {"Default", part.degree}}}});
    }
    entry["PartList"] = list;
    return entry;
  }
  // Pass false for `initialise` to look at a cell as Read left it, or to test a failing
  // Initialize. The check inside is a non-fatal one, so after a failure the caller still receives
  // the cell.
  std::unique_ptr<EffectFacialRefineV2Cell> MakeCell(const lv_json& json, bool initialise = true,
                                                     bool controls = false) {
    auto cell = ReadCell<EffectFacialRefineV2Cell>("FacialRefineV2", json, controls);
    if (initialise) {
      EXPECT_TRUE(cell->Initialize());
    }
    return cell;
  }
  // Every call uploads the input into a fresh pair, so a render never starts from the result of an
  // earlier one. What carries over between calls is only the state of the cell and of the shared
  // context.
  FloatImage RenderFloat(EffectFacialRefineV2Cell& cell, const FloatImage& input) {
    FloatFrame frame(m_context.get(), input);
    cell.Render(&frame.Pair());
    return frame.ReadFront();
  }
  void UpdateFaces(const std::vector<lvtest::FaceLandmarks>& faces) {
    // The landmarks are copied into the fixture before their addresses are taken. Callers pass
    // temporary lists, which are gone when this call returns, while the items below point at the
    // landmark arrays.
    m_faces = faces;
    std::vector<ServiceEngine::FaceDataItem> items(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
      ServiceEngine::FaceDataItem& item = items[i];
      item.m_bHasLandmarks = 1;
      item.m_bHasForeheadLandmarks = 1;
      item.m_nLandmarkCount = 194;
      item.m_pLandmarks = m_faces[i].data();
      item.m_bHasFaceId = 1;
      // Ids start at 1 and follow the order of the list, so face index i in the service checks
      // corresponds to id i + 1 here.
      item.m_nFaceId = static_cast<int32_t>(i + 1);
    }
    ServiceEngine::Face2DService* service = m_context->GetFace2DService();
    service->Reset();
    EXPECT_TRUE(
        service->Update(items, static_cast<int32_t>(items.size()), kSide, kSide, kSide, kSide));
  }
  // Place writes the shared m_points, and the caller gets a copy, so two calls in one list give
  // two separate faces. m_points still holds the last face placed, which the shipped-shape test
  // uses to find its jaw and bridge points.
  lvtest::FaceLandmarks PlacedAt(float scale, float centreX, float centreY, float turn = 0.0f) {
    lvtest::FacePlacement placement;
    placement.scale = scale;
    placement.turnDegrees = turn;
    placement.centreX = centreX;
    placement.centreY = centreY;
    Place(placement);
    return m_points;
  }
  // The face box of face 0 as the refine mesh gives it.
  lvtest::PixelRect FaceBox() {
    // Needs a face already in the service. The mesh buffer is checked before the point info is
    // updated, the same two conditions that the cell has to meet before it draws a face.
    EXPECT_TRUE(m_context->GetFace2DService()->CheckFacialRefineV2MeshBuf());
    ServiceEngine::Face2DInfo* face = m_context->GetFace2DService()->GetFace2DInfo(0);
    EXPECT_TRUE(face->UpdateFacialRefineV2PointInfo());
    const float* roi = face->GetFacialRefineV2PointInfo()->m_aRoi;
    // The ROI is x, y, width and height; the box is rounded outwards and widened by one more pixel
    // on each side. With x = 50.3 and width 20.4 it runs from 50 - 1 = 49 to 71 + 1 = 72, so a
    // pixel only touched by the mesh's edge doesn't count as outside.
    return {static_cast<int>(std::floor(roi[0])) - 1, static_cast<int>(std::floor(roi[1])) - 1,
            static_cast<int>(std::ceil(roi[0] + roi[2])) + 1,
            static_cast<int>(std::ceil(roi[1] + roi[3])) + 1};
  }
  // Leaves the map enabled, sized for the frame and cleared, which is stage 1. The size factor and
  // the image size are set before ClearMap so that the cleared map is the one these tests mean to
  // use.
  ServiceEngine::UVMapService* ReadyUVMap() {
    m_context->GetGlobalStateService()->m_nSizeFactor = 4;
    ServiceEngine::UVMapService* map = m_context->GetUVMapService();
    map->SetEnable(true);
    map->SetProcImageSize(kSide, kSide);
    map->ClearMap();
    EXPECT_EQ(map->m_nDataStage, 1);
    return map;
  }

  // Storage behind the landmark pointers in the last UpdateFaces call. It has to stay in the
  // fixture and not in that function, and the next call overwrites it.
  std::vector<lvtest::FaceLandmarks> m_faces;
};

// +x and +y at 0.02 and 0.01 (levels 41 and 20 with the expand factor 8).
constexpr uint8_t kRightDown[4] = {41, 0, 20, 0};

// ---- Read, Write, declaration ----

TEST_F(FacialRefineV2CellTest, ReadTakesTheFallbackKeysAndDropsPartsWithoutADegree) {
  struct Row {
    const char* name;
    const char* part;  // one element of "PartList"
    // The number of parts expected in each list after Read. Both are 0 for a part that is dropped
    // because it has no "DegreeParam".
    int eyeParts, otherParts;
    int partType;
    float rect[4];
    const char* log;  // a fragment the read logs, or ""
  };
  // The rows fix the precedence of the keys: "BodyParts" counts only without "PartType", and
  // "Rectangle" only without "RoiRect". A list that is too short is refused as a whole, so [1, 2,
  // 3] leaves 0, 0, 280, 280 and not a mix of both. Without any type key the part keeps -1 and
  // goes to the non-eye list.
  const std::vector<Row> rows = {
      {"plain",
       R"({"PartType": 50, "RoiRect": [1, 2, 3, 4], "DegreeParam": {}})",
       0,
       1,
       50,
       {1, 2, 3, 4},
       ""},
      {"BodyParts", R"({"BodyParts": 20, "DegreeParam": {}})", 0, 1, 20, {0, 0, 280, 280}, ""},
      {"PartType first",
       R"({"PartType": 30, "BodyParts": 20, "DegreeParam": {}})",
       0,
       1,
       30,
       {0, 0, 280, 280},
       ""},
      {"Rectangle",
       R"({"PartType": 50, "Rectangle": [5, 6, 7, 8], "DegreeParam": {}})",
       0,
       1,
       50,
       {5, 6, 7, 8},
       ""},
      {"RoiRect first",
       R"({"PartType": 50, "RoiRect": [1, 1, 9, 9], "Rectangle": [5, 6, 7, 8], "DegreeParam": {}})",
       0,
       1,
       50,
       {1, 1, 9, 9},
       ""},
      {"short RoiRect",
       R"({"PartType": 50, "RoiRect": [1, 2, 3], "DegreeParam": {}})",
       0,
       1,
       50,
       {0, 0, 280, 280},
       "RoiRect needs 4 numbers, kept 0, 0, 280, 280"},
      {"short Rectangle",
       R"({"PartType": 50, "Rectangle": [], "DegreeParam": {}})",
       0,
       1,
       50,
       {0, 0, 280, 280},
       "Rectangle needs 4 numbers"},
      {"no type", R"({"DegreeParam": {}})", 0, 1, -1, {0, 0, 280, 280}, ""},
      {"eye", R"({"PartType": 10, "DegreeParam": {}})", 1, 0, 10, {0, 0, 280, 280}, ""},
      {"no degree", R"({"PartType": 50, "RoiRect": [1, 2, 3, 4]})", 0, 0, 0, {0, 0, 0, 0}, ""},
  };
  // An empty table would let the loop below run zero times and the test pass without checking
  // anything.
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lvtest::LogCapture log;
    // The log capture above must already exist, since the messages come from Read, which runs
    // inside MakeCell. The cell isn't initialised because these parts name no image.
    auto cell = MakeCell(lv_json::parse(std::string(R"({"PartList": [)") + row.part + "]}"), false);
    EXPECT_EQ(cell->m_nEyePartCount, row.eyeParts);
    EXPECT_EQ(cell->m_nOtherPartCount, row.otherParts);
    EXPECT_EQ(cell->m_vecEyeParts.size(), static_cast<std::size_t>(row.eyeParts));
    EXPECT_EQ(cell->m_vecOtherParts.size(), static_cast<std::size_t>(row.otherParts));
    const bool eye = row.eyeParts > 0;
    const std::vector<int32_t>& kinds = cell->m_vecRequireDataIndex;
    // Data kind 15 is asked for exactly once and only when an eye part is present. Kinds 0, 1 and
    // 2 come first whatever the parts are, even if none was kept.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 15), eye ? 1 : 0);
    EXPECT_EQ(std::vector<int32_t>(kinds.begin(), kinds.begin() + 3),
              (std::vector<int32_t>{0, 1, 2}));
    // A dropped part leaves no degree parameter behind, and a cell without parts refuses to
    // initialise. The row ends here because there is no part to look at below.
    if (row.eyeParts + row.otherParts == 0) {
      EXPECT_TRUE(cell->m_vecDegreeParams.empty());
      EXPECT_FALSE(cell->Initialize());
      continue;
    }
    const FacialRefineV2Part& part = eye ? cell->m_vecEyeParts[0] : cell->m_vecOtherParts[0];
    EXPECT_EQ(part.m_nPartType, row.partType);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(part.m_aRoiRect[i], row.rect[i]) << i;
    if (row.log[0] != '\0') {
      EXPECT_TRUE(log.Contains(row.log));
    }
  }
}

TEST_F(FacialRefineV2CellTest, WriteGivesTheLoadedPartsEyeFirstAndCopiesTheirImages) {
  WriteConstantMap("shape.png", kRightDown);
  WriteConstantMap("eye.png", kRightDown);
  // The eye part is listed last on purpose, so that finding it first in the output shows a
  // reordering and not the input order.
  lv_json entry = lv_json::parse(R"({
    "SwitchOpt": {"CatMullRomSample": true, "EdgeProtection": true},
    "PartList": [
      {"PartType": 50, "Path": "shape.png", "RoiRect": [10, 20, 30, 40], "GenerateType": 0,
       "TransformFacePartType": 2, "DegreeParam": {"ParamFlag": 230, "Default": 0.5}},
      {"PartType": 20, "Path": "missing.png", "DegreeParam": {"ParamFlag": 203, "Default": 0.5}},
      {"PartType": 10, "Path": "eye.png", "DegreeParam": {"ParamFlag": 201, "Default": 0.4}}
    ]})");
  // MakeCell expects Initialize to succeed although missing.png isn't there: one part whose image
  // loads is enough for the cell to be usable.
  auto cell = MakeCell(entry);
  const std::string folder = m_dir.Path() + "/out/";
  lv_json written = lv_json::object();
  cell->Write(written, folder);
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  // The keys are compared in sequence, so their order in the written object counts as well.
  // SwitchOpt before PartList isn't alphabetical, which means the JSON object keeps the order of
  // insertion.
  EXPECT_EQ(keys, (std::vector<std::string>{"EffectName", "SwitchOpt", "PartList"}));
  // All four switches are written, including the two that the entry left out, which appear with
  // the value false.
  EXPECT_EQ(written.at("SwitchOpt"),
            lv_json::parse(R"({"CatMullRomSample": true, "ForceDisableUVMap": false,
                               "EdgeProtection": true, "FloatData": false})"));
  const lv_json& parts = written.at("PartList");
  ASSERT_EQ(parts.size(), 2u);  // the part whose image did not load is left out
  EXPECT_EQ(parts.at(0).at("PartType"), 10);
  EXPECT_EQ(parts.at(0).at("Path"), "eye.png");
  EXPECT_EQ(parts.at(1).at("Path"), "shape.png");
  EXPECT_EQ(parts.at(1).at("RoiRect"), lv_json::parse("[10, 20, 30, 40]"));
  EXPECT_EQ(parts.at(1).at("TransformFacePartType"), 2);
  EXPECT_EQ(parts.at(1).at("DegreeParam").at("ParamFlag"), 230);
  keys.clear();
  for (auto it = parts.at(1).begin(); it != parts.at(1).end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"PartType", "Path", "RoiRect", "GenerateType",
                                            "TransformFacePartType", "DegreeParam"}));
  // Both images are in the folder, byte for byte.
  for (const char* name : {"shape.png", "eye.png"}) {
    EXPECT_EQ(ReadBytes(folder + name), ReadBytes(m_dir.Path() + "/" + name)) << name;
    EXPECT_FALSE(ReadBytes(folder + name).empty()) << name;
  }
  // What was written reads back from the folder into a cell that writes the same.
  auto again = ReadCell<EffectFacialRefineV2Cell>("FacialRefineV2", written);
  ASSERT_TRUE(again->Initialize());
  lv_json rewritten = lv_json::object();
  again->Write(rewritten);
  // Comparing the dumped text covers the order of keys and the form of numbers too, so a second
  // round of reading and writing may not change a single character.
  EXPECT_EQ(rewritten.dump(), written.dump());
}

TEST_F(FacialRefineV2CellTest, AModifiedTextureIsSavedFromGL) {
  WriteConstantMap("shape.png", kRightDown, 8);
  auto cell = MakeCell(EntryOf({{"shape.png", 50, 0, 0.5f}}));
  FacialRefineV2Part& part = cell->m_vecOtherParts[0];
  // New pixels in GL, not in the file.
  std::vector<uint8_t> pixels(8 * 8 * 4, 0);
  // Only the third byte of each pixel is set. The file holds 41, 0, 20, 0, so finding 0 and 77 in
  // the saved image can only come from the pixels uploaded here.
  for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i + 2] = 77;
  glBindTexture(GL_TEXTURE_2D, part.m_pTexture->m_nTextureId);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  // This flag is what makes Write read the pixels back from GL. An unmodified image is copied from
  // its file byte for byte, as the previous test checks, and the new pixels would be lost.
  part.m_bTextureModified = true;
  const std::string folder = m_dir.Path() + "/saved/";
  lv_json written = lv_json::object();
  cell->Write(written, folder);
  ServiceEngine::Image image(folder + "shape.png", false);
  ASSERT_TRUE(image.IsValid());
  ASSERT_EQ(image.m_nWidth, 8);
  const uint8_t* p = image.m_pPlane[0];
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[2], 77);
}

// ---- buffers, data checks ----

TEST_F(FacialRefineV2CellTest, FloatDataChoosesTheFormatOfAllFourBuffers) {
  WriteConstantMap("shape.png", kRightDown);
  UpdateFace();
  for (bool floatData : {false, true}) {
    SCOPED_TRACE(floatData);
    auto cell = MakeCell(EntryOf({{"shape.png", 50, 0, 0.5f}}, floatData));
    const int format = floatData ? GL_RGBA32F : GL_RGBA;
    EXPECT_EQ(cell->m_pOffsetFbo->GetTexture()->m_nFormat, format);
    EXPECT_EQ(cell->m_pEyeOffsetFbo->GetTexture()->m_nFormat, format);
    EXPECT_EQ(cell->m_pOffsetFbo->m_nWidth, 280);
    EXPECT_EQ(cell->m_pOffsetFbo->m_nHeight, 280);
    // The two shared buffers belong to the cell only between AllocSharedBuffer and
    // RecycleSharedBuffer, so their format has to be checked in between. The offset buffers, in
    // contrast, exist from Initialize on.
    ASSERT_TRUE(cell->AllocSharedBuffer());
    EXPECT_EQ(cell->m_pSharedBuffer0->GetTexture()->m_nFormat, format);
    EXPECT_EQ(cell->m_pSharedBuffer1->GetTexture()->m_nFormat, format);
    EXPECT_EQ(cell->m_pSharedBuffer1->m_nWidth, 280);
    cell->RecycleSharedBuffer();
    EXPECT_EQ(cell->m_pSharedBuffer0, nullptr);
    // Cleared at initialisation.
    const FloatImage offsets = ReadFloat(*cell->m_pOffsetFbo);
    EXPECT_TRUE(std::all_of(offsets.pixels.begin(), offsets.pixels.end(),
                            [](float v) { return v == 0.0f; }));
  }
}

TEST_F(FacialRefineV2CellTest, CheckDataNeedsFacesAndTheMeshAndSkipsSampleType3) {
  WriteConstantMap("shape.png", kRightDown);
  auto cell = MakeCell(EntryOf({{"shape.png", 50, 0, 1.0f}}));
  EXPECT_FALSE(cell->CheckData());  // no face
  UpdateFace();
  EXPECT_TRUE(cell->CheckData());
  // The mesh needs the face template: without it the check fails and says so.
  {
    // The local copy keeps the template alive while the service goes without it. The mesh buffer
    // is dropped as well, because the successful CheckData above has already caused it to be made,
    // and with it in place the template would not be needed.
    auto model = m_context->GetFace2DService()->m_pModelFace2D;
    m_context->GetFace2DService()->m_pModelFace2D.reset();
    m_context->GetFace2DService()->m_pFacialRefineV2MeshBufferInfo.reset();
    lvtest::LogCapture log;
    EXPECT_FALSE(cell->CheckData());
    EXPECT_TRUE(
        log.Contains("EffectFacialRefineV2Cell::CheckData:: FacialRefineV2MeshBuf is invalid."));
    const FloatImage input = CoordinateFrame();
    const FloatImage out = RenderFloat(*cell, input);
    // A failed check must leave the frame exactly as it was, bit for bit, and not merely close to
    // it.
    EXPECT_EQ(out.pixels, input.pixels);
    // Only the template is put back. The later CheckData that expects true shows that the mesh
    // buffer is made again from it.
    m_context->GetFace2DService()->m_pModelFace2D = model;
  }
  // Sample type 3 on an active UV map draws nothing, unless the cell keeps off the map.
  ServiceEngine::UVMapService* map = ReadyUVMap();
  // Set after ReadyUVMap has enabled the map, since the sample type matters to this cell only
  // while it works through the map. Forcing the map off below makes the same cell draw again with
  // the sample type still at 3.
  map->m_nPreviewSampleType = 3;
  EXPECT_FALSE(cell->CheckData());
  const FloatImage input = CoordinateFrame();
  EXPECT_EQ(RenderFloat(*cell, input).pixels, input.pixels);
  cell->m_bForceDisableUVMap = true;
  EXPECT_TRUE(cell->CheckData());
  EXPECT_NE(RenderFloat(*cell, input).pixels, input.pixels);
}

TEST_F(FacialRefineV2CellTest, SharedBuffersAreHeldForOneRenderOnly) {
  WriteConstantMap("shape.png", kRightDown);
  UpdateFace();
  auto cell = MakeCell(EntryOf({{"shape.png", 50, 0, 1.0f}}, false));
  const FloatImage input = CoordinateFrame();
  EXPECT_TRUE(SharedBuffersComeBack(280, 2, [&]() { RenderFloat(*cell, input); }));
  EXPECT_EQ(cell->m_pSharedBuffer0, nullptr);
  EXPECT_EQ(cell->m_pSharedBuffer1, nullptr);
}

// A pooled buffer that comes back unusable ends the frame before any face: the message is
// logged, the frame is left alone and the other buffer goes back to the pool as well.
TEST_F(FacialRefineV2CellTest, AnUnusableSharedBufferSkipsTheFrameAndGivesBothBack) {
  WriteConstantMap("shape.png", kRightDown);
  UpdateFace();
  // Float data has to be off here: the buffers broken below are requested as GL_RGBA, and a cell
  // with float data would ask the pool for GL_RGBA32F and never meet them.
  auto cell = MakeCell(EntryOf({{"shape.png", 50, 0, 1.0f}}, false));
  ServiceEngine::GLResourceService* pool = m_context->GetGLResourceService();
  const FloatImage input = CoordinateFrame();
  for (int bad : {0, 1}) {
    SCOPED_TRACE(bad);
    // The cell takes the pool's free buffers oldest first: `bad` selects which of its two
    // fails its validity check.
    ServiceEngine::GLFrameBufferObject* taken[2] = {pool->AllocSharedFbo(280, 280, GL_RGBA),
                                                    pool->AllocSharedFbo(280, 280, GL_RGBA)};
    ASSERT_NE(taken[0], nullptr);
    ASSERT_NE(taken[1], nullptr);
    ServiceEngine::GLFrameBufferObject* broken = taken[bad];
    // Release makes the buffer fail its validity check, while the object itself still belongs to
    // the pool and can be handed out again. That is how the cell comes to receive a buffer it
    // can't use.
    broken->Release();
    ASSERT_FALSE(broken->IsValid());
    // The order of return matters: the pool hands out the oldest free buffer first, so the cell's
    // first request gets taken[0] and its second taken[1].
    for (ServiceEngine::GLFrameBufferObject* fbo : {taken[0], taken[1]}) pool->RecycleSharedFbo(fbo);
    lvtest::LogCapture log;
    EXPECT_EQ(RenderFloat(*cell, input).pixels, input.pixels);
    int logged = 0;
    for (const lvtest::LogEntry& e : log.Entries()) {
      // Other messages may be logged during the frame, so only this exact text is counted. It must
      // appear once, however many buffers or faces the frame has.
      if (e.text != "EffectFacialRefineV2Cell::AllocSharedBuffer:: return false") continue;
      ++logged;
      EXPECT_EQ(e.tag, "EffectEngine");
      EXPECT_EQ(e.priority, kAndroidLogError);
    }
    EXPECT_EQ(logged, 1);
    EXPECT_EQ(cell->m_pSharedBuffer0, nullptr);
    EXPECT_EQ(cell->m_pSharedBuffer1, nullptr);
    // Both are free again: the next two requests get exactly them.
    ServiceEngine::GLFrameBufferObject* again[2] = {pool->AllocSharedFbo(280, 280, GL_RGBA),
                                                    pool->AllocSharedFbo(280, 280, GL_RGBA)};
    // Comparing pointers in order shows that both buffers are back and that the cell returned them
    // in the order it took them. A buffer kept by the cell would make the pool answer with a
    // different one.
    EXPECT_EQ(again[0], taken[0]);
    EXPECT_EQ(again[1], taken[1]);
    // Whole again for the next round.
    broken->Resize(280, 280);
    ASSERT_TRUE(broken->IsValid());
    for (ServiceEngine::GLFrameBufferObject* fbo : {again[0], again[1]}) pool->RecycleSharedFbo(fbo);
  }
  // With both buffers whole again the frame is drawn.
  EXPECT_NE(RenderFloat(*cell, input).pixels, input.pixels);
}

// A face whose refine mesh points cannot be made is left out; the faces around it are drawn
// as before.
TEST_F(FacialRefineV2CellTest, AFaceWithoutMeshPointsIsSkipped) {
  WriteConstantMap("shape.png", kRightDown);
  const std::vector<lvtest::FaceLandmarks> faces = {PlacedAt(0.1f, 64.0f, 128.0f),
                                                    PlacedAt(0.1f, 192.0f, 128.0f)};
  const FloatImage input = CoordinateFrame();
  auto cell = MakeCell(EntryOf({{"shape.png", 50, 0, 1.0f}}));
  UpdateFaces({faces[0]});
  const FloatImage firstOnly = RenderFloat(*cell, input);
  UpdateFaces(faces);
  // Far enough apart that neither face weakens the other.
  ASSERT_EQ(cell->GetNeighbourFaceFactor(0), 1.0f);
  const FloatImage both = RenderFloat(*cell, input);
  // These two checks show that each face changes some pixels by itself. Otherwise the equality at
  // the end would hold even if nothing had been skipped or drawn.
  ASSERT_NE(both.pixels, firstOnly.pixels);
  ASSERT_NE(firstOnly.pixels, input.pixels);

  // The faces are sent again first, so that face 1 starts from fresh data and the cleared flag
  // below is the only thing wrong with it.
  UpdateFaces(faces);
  // Landmarks marked as not valid make the face's point info fail; they stay finite, so the
  // face gets as far as the point info.
  m_context->GetFace2DService()->GetFace2DInfo(1)->m_mapValid[ServiceEngine::kFace2DLandmarks] =
      false;
  lvtest::LogCapture log;
  const FloatImage out = RenderFloat(*cell, input);
  EXPECT_TRUE(log.Contains("UpdateFacialRefineV2PointInfo"));
  EXPECT_EQ(out.pixels, firstOnly.pixels);
}

// ---- the fuse ----

TEST_F(FacialRefineV2CellTest, TheSideRestrictionFusesOneHalfOrBoth) {
  WriteConstantMap("shape.png", kRightDown);
  UpdateFace();
  struct Row {
    int side;
    bool left, right;
  };
  // Side 3 stands for values other than 1 and 2: it restricts nothing and fuses both halves, just
  // like 0.
  const std::vector<Row> rows = {
      {0, true, true}, {1, true, false}, {2, false, true}, {3, true, true}};
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.side);
    auto cell = MakeCell(EntryOf({{"shape.png", 50, row.side, 0.5f}}));
    // The rendered frame isn't needed. The call is made for the fused map, which stays in
    // m_pOffsetFbo after the render.
    RenderFloat(*cell, CoordinateFrame());
    const FloatImage fused = ReadFloat(*cell->m_pOffsetFbo);
    // Away from the middle and the edges, where the blur mixes the halves.
    for (int x : {40, 100, 180, 240}) {
      // The face canvas is 280 wide, so 140 is the line between the halves, and the four probes
      // sit two on each side of it.
      const bool expected = x < 140 ? row.left : row.right;
      const Point v = Decode(fused, x, 140);
      // At degree 0.5 the expected x offset is 0.5 * 41 / 255 / 8, about 0.01005. One 8-bit level
      // is worth 1 / 255 / 8, about 0.00049, so the tolerance of 0.0002 is less than half a level.
      EXPECT_NEAR(v.x, expected ? 0.5f * 41.0f / 255.0f / 8.0f : 0.0f, 2e-4f) << x;
      EXPECT_NEAR(v.y, expected ? 0.5f * 20.0f / 255.0f / 8.0f : 0.0f, 2e-4f) << x;
    }
  }
}

TEST_F(FacialRefineV2CellTest, EyePartsTakeTheEyeScalesAndTheSideZeroesOne) {
  WriteConstantMap("eye.png", kRightDown);
  UpdateFace();
  const ServiceEngine::Face2DInfo& face = *m_context->GetFace2DService()->GetFace2DInfo(0);
  float left = 0.0f;
  float right = 0.0f;
  // The expected scales come from the same static function and the same landmarks as the cell's
  // own. The test therefore checks how the scales are passed on and applied, not the formula
  // behind them.
  EffectFacialRefineV2Cell::ComputeEyeScales(face, left, right);
  // Both must be above zero, or a side switched off by the restriction couldn't be told from one
  // whose scale happened to be 0.
  ASSERT_GT(left, 0.0f);
  ASSERT_GT(right, 0.0f);
  struct Row {
    int side;
    float left, right;
  };
  const std::vector<Row> rows = {{0, left, right}, {1, left, 0.0f}, {2, 0.0f, right}};
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.side);
    auto cell = MakeCell(EntryOf({{"eye.png", 10, row.side, 0.5f}}));
    RenderFloat(*cell, CoordinateFrame());
    EXPECT_FLOAT_EQ(cell->m_pEyeFilter->m_fLeftScale, row.left);
    EXPECT_FLOAT_EQ(cell->m_pEyeFilter->m_fRightScale, row.right);
    const FloatImage fused = ReadFloat(*cell->m_pEyeOffsetFbo);
    // Eye parts are read from their own buffer, at one probe in each half of the canvas. The
    // offset is degree times eye scale times map value: for a left scale of 1 it would be the same
    // 0.01005 as for a plain part, and for a side that is switched off it is 0.
    EXPECT_NEAR(Decode(fused, 60, 140).x, 0.5f * row.left * 41.0f / 255.0f / 8.0f, 2e-4f);
    EXPECT_NEAR(Decode(fused, 220, 140).x, 0.5f * row.right * 41.0f / 255.0f / 8.0f, 2e-4f);
  }
}

TEST_F(FacialRefineV2CellTest, EyeScalesOfDegenerateEyesAreOne) {
  UpdateFace();
  ServiceEngine::Face2DInfo& face = *m_context->GetFace2DService()->GetFace2DInfo(0);
  // Puts four points of each eye on one spot, so both eyes have no width and no height. A ratio of
  // such sizes would divide by zero; the scales must fall back to the neutral 1 instead.
  for (int i : {36, 38, 40, 42, 18, 20, 22, 24}) face.m_aLandmarks[i] = face.m_aLandmarks[18];
  float left = 0.0f;
  float right = 0.0f;
  EffectFacialRefineV2Cell::ComputeEyeScales(face, left, right);
  EXPECT_EQ(left, 1.0f);
  EXPECT_EQ(right, 1.0f);
  // Moves both ends of the jaw line onto point 54, which takes the distances between them down to
  // zero. The face factor must then be the neutral 1 too.
  for (int i : {109, 141}) face.m_aLandmarks[i] = face.m_aLandmarks[54];
  EXPECT_EQ(EffectFacialRefineV2Cell::ComputeFaceFactor(face), 1.0f);
}

TEST_F(FacialRefineV2CellTest, TheNeighbourFactorFallsForTouchingFaces) {
  WriteConstantMap("shape.png", kRightDown);
  auto cell = MakeCell(EntryOf({{"shape.png", 50, 0, 1.0f}}));
  EXPECT_EQ(cell->GetNeighbourFaceFactor(0), 1.0f);  // no face
  UpdateFaces({PlacedAt(0.1f, 64.0f, 128.0f)});
  EXPECT_EQ(cell->GetNeighbourFaceFactor(0), 1.0f);
  // Two small faces near opposite corners: the factor is capped at 1, so a distant neighbour has
  // no influence in either direction.
  UpdateFaces({PlacedAt(0.05f, 30.0f, 40.0f), PlacedAt(0.05f, 220.0f, 210.0f)});
  EXPECT_EQ(cell->GetNeighbourFaceFactor(0), 1.0f);
  EXPECT_EQ(cell->GetNeighbourFaceFactor(1), 1.0f);
  // Side by side, outlines a few pixels apart.
  UpdateFaces({PlacedAt(0.1f, 95.0f, 128.0f), PlacedAt(0.1f, 161.0f, 128.0f)});
  const ServiceEngine::Face2DService& faces = *m_context->GetFace2DService();
  for (int self = 0; self < 2; ++self) {
    SCOPED_TRACE(self);
    // The loop below works out the factor independently. `p` is the face whose factor is wanted
    // and `f` the one next to it; each takes both roles in turn, as the factor is measured from
    // one face to the other.
    const LVCore::Vector2* p = faces.GetFace2DInfo(self)->m_aLandmarks;
    const LVCore::Vector2* f = faces.GetFace2DInfo(1 - self)->m_aLandmarks;
    // Turns pixels into a measure relative to the face's own size, so the same gap counts for less
    // on a large face.
    const float k = 2.0f / std::hypot(p[54].x - p[141].x, p[54].y - p[141].y);
    // The end of the range is exclusive, so this takes points 109 to 141, 33 in all: the
    // neighbour's jaw line from one end to the other.
    std::vector<LVCore::Vector2> others(f + 109, f + 142);
    // Extends the line from point 58 through point 54 by 1.8 times their distance, to a place on
    // the forehead. With y = 130 and y = 100 for the two points it lands at 100 - 1.8 * 30 = 46,
    // further up as image y runs down.
    const LVCore::Vector2 q(f[54].x + 1.8f * (f[54].x - f[58].x),
                            f[54].y + 1.8f * (f[54].y - f[58].y));
    others.push_back(q);
    // Adds points at about one and two thirds of the way from the forehead point to each end of
    // the jaw line. They close the outline over the top of the face, where a neighbour could
    // otherwise come close unnoticed.
    for (int end : {109, 141}) {
      for (float t : {0.33f, 0.66f}) {
        others.push_back(LVCore::Vector2(q.x + t * (f[end].x - q.x), q.y + t * (f[end].y - q.y)));
      }
    }
    float nearest = 1e9f;
    for (int n = 109; n <= 141; ++n) {
      for (const LVCore::Vector2& x : others)
        nearest = std::min(nearest, std::hypot(p[n].x - x.x, p[n].y - x.y));
    }
    // Touching outlines give 0.2, and the factor grows with the gap: k * nearest = 0.3 gives 0.5.
    // It reaches 1 at k * nearest = 0.8, a gap of 0.4 times the distance between points 54 and
    // 141.
    const float expected = std::min(1.0f, 0.2f + k * nearest);
    // A value capped at 1 would agree with many wrong formulas, so the faces have to be close
    // enough for the distance to count.
    EXPECT_LT(expected, 1.0f);
    EXPECT_NEAR(cell->GetNeighbourFaceFactor(self), expected, 1e-5f);
  }
}

TEST_F(FacialRefineV2CellTest, PartsAreFusedAgainOnlyWhenAStrengthMoves) {
  WriteConstantMap("shape.png", kRightDown);
  UpdateFace();
  auto cell = MakeCell(EntryOf({{"shape.png", 50, 0, 0.5f}}));
  const FloatImage input = CoordinateFrame();
  const FloatImage first = RenderFloat(*cell, input);
  EXPECT_EQ(cell->m_nLastPartFuseDraws, 1);
  EXPECT_EQ(cell->m_nLastBlurDraws, 2);
  // Nothing has changed since the first render, so the cell must neither fuse nor blur and has to
  // warp with the map it kept.
  const FloatImage second = RenderFloat(*cell, input);
  EXPECT_EQ(cell->m_nLastPartFuseDraws, 0);
  EXPECT_EQ(cell->m_nLastBlurDraws, 0);
  EXPECT_EQ(second.pixels, first.pixels);  // the kept map warps the same
  EffectEngine::DegreeParam& degree = *cell->m_vecOtherParts[0].m_pDegree;
  // A step of 0.00002 is far too small to see, yet it must cause a new fuse and blur. This bounds
  // how coarse the comparison of strengths may be.
  degree.SetGlobalDegree(degree.GetInputDegree() + 2e-5f);
  RenderFloat(*cell, input);
  EXPECT_EQ(cell->m_nLastPartFuseDraws, 1);
  EXPECT_EQ(cell->m_nLastBlurDraws, 2);
}

// ---- controls ----

TEST_F(FacialRefineV2CellTest, ControlsLabelThePartsAndApplyTheirChanges) {
  WriteConstantMap("shape.png", kRightDown);
  WriteConstantMap("other.png", kRightDown);
  WriteConstantMap("eye.png", kRightDown);
  UpdateFace();
  // The face shape is listed first here, but the controls number the eye part 0000 and the shape
  // part 0001, because the eye parts come before the others.
  lv_json entry = EntryOf({{"shape.png", 50, 0, 0.5f}, {"eye.png", 10, 0, 0.5f}});
  auto cell = MakeCell(entry, true, true);
  ASSERT_EQ(cell->m_vecPartControls.size(), 2u);
  auto* selector = static_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "PartSelect"));
  ASSERT_NE(selector, nullptr);
  ASSERT_EQ(selector->GetItems().size(), 2u);
  EXPECT_EQ(selector->GetItems()[0].strLabel, "Part-0000(眼睛)");
  EXPECT_EQ(selector->GetItems()[1].strLabel, "Part-0001(脸型)");
  auto* type =
      static_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "Part-0001(脸型) PartType"));
  ASSERT_NE(type, nullptr);
  std::vector<std::pair<int, std::string>> items;
  for (const auto& item : type->GetItems()) items.emplace_back(item.nValue, item.strLabel);
  EXPECT_EQ(items, (std::vector<std::pair<int, std::string>>{{-1, "未定义(非眼部)"},
                                                             {0, "额头"},
                                                             {10, "眼睛"},
                                                             {20, "鼻子"},
                                                             {30, "嘴巴"},
                                                             {40, "脸庞"},
                                                             {50, "脸型"},
                                                             {60, "长腿"},
                                                             {70, "大眼娃娃"},
                                                             {80, "眉毛"}}));
  EXPECT_EQ(type->GetCurrentValue(), 50);
  auto* side = static_cast<EffectEngine::ParamComboBoxControl*>(
      Control(*cell, "Part-0001(脸型) TransformFacePartType"));
  ASSERT_NE(side, nullptr);
  items.clear();
  for (const auto& item : side->GetItems()) items.emplace_back(item.nValue, item.strLabel);
  EXPECT_EQ(items,
            (std::vector<std::pair<int, std::string>>{{0, "全脸"}, {1, "仅左侧"}, {2, "仅右侧"}}));
  // Only the selected part's controls show.
  EXPECT_FALSE(side->IsVisible());
  // Selecting an entry and dispatching it are two steps: the cell reacts in Dispatch. The other
  // controls in this test are driven in the same way, first the value and then the dispatch.
  selector->SelectIndex(1);
  selector->Dispatch();
  EXPECT_TRUE(side->IsVisible());
  EXPECT_FALSE(Control(*cell, "Part-0000(眼睛) PartType")->IsVisible());

  FacialRefineV2Part& shape = cell->m_vecOtherParts[0];
  // The render leaves the applied strength in the part. It has to be non-zero at this point, or
  // finding 0 after the change would prove nothing; the same render is repeated before each of the
  // next changes.
  RenderFloat(*cell, CoordinateFrame());
  ASSERT_NE(shape.m_fStrength, 0.0f);
  side->SelectIndex(2);
  side->Dispatch();
  EXPECT_EQ(shape.m_nTransformFacePartType, 2);
  // A stored strength of 0 no longer matches the part's degree, so the next render fuses the part
  // again with its new side. Without the reset the kept map would go on showing the old setting.
  EXPECT_EQ(shape.m_fStrength, 0.0f);

  RenderFloat(*cell, CoordinateFrame());
  auto* roi =
      static_cast<EffectEngine::ParamRoiRectControl*>(Control(*cell, "Part-0001(脸型) RoiRect"));
  const float rect[4] = {10, 20, 100, 120};
  roi->SetValue(rect, 4);
  roi->Dispatch();
  EXPECT_EQ(std::vector<float>(shape.m_aRoiRect, shape.m_aRoiRect + 4),
            std::vector<float>(rect, rect + 4));
  EXPECT_EQ(shape.m_fStrength, 0.0f);

  RenderFloat(*cell, CoordinateFrame());
  auto* path = static_cast<EffectEngine::ParamPathControl*>(Control(*cell, "Part-0001(脸型) Path"));
  // Holding the old texture keeps it alive, so the new one can't be created at the same address
  // and the comparison below is meaningful.
  const std::shared_ptr<ServiceEngine::GLTexture> before = shape.m_pTexture;
  path->SetPath(m_dir.Path() + "/other.png");
  Dispatch(path);
  EXPECT_EQ(shape.m_strPath, m_dir.Path() + "/other.png");
  EXPECT_NE(shape.m_pTexture, before);
  EXPECT_TRUE(shape.m_bLoaded);
  EXPECT_EQ(shape.m_fStrength, 0.0f);
  EXPECT_TRUE(cell->m_bIsInit);
  // A path that loads nothing leaves the cell initialised while the eye part is loaded.
  path->SetPath(m_dir.Path() + "/none.png");
  Dispatch(path);
  EXPECT_FALSE(shape.m_bLoaded);
  EXPECT_TRUE(cell->m_bIsInit);

  auto* floatData = static_cast<EffectEngine::ParamCheckControl*>(Control(*cell, "FloatData"));
  const ServiceEngine::GLFrameBufferObject* oldBuffer = cell->m_pOffsetFbo.get();
  // Set by hand, so that the reset can be seen without rendering again. Changing the format
  // replaces the offset buffers, and what had been fused into the old ones is gone, so the eye
  // part must be fused again too.
  cell->m_vecEyeParts[0].m_fStrength = 0.5f;
  floatData->SetValue(false);
  floatData->Dispatch();
  EXPECT_FALSE(cell->m_bFloatData);
  ASSERT_NE(cell->m_pOffsetFbo, nullptr);
  EXPECT_NE(cell->m_pOffsetFbo.get(), oldBuffer);
  EXPECT_EQ(cell->m_pOffsetFbo->GetTexture()->m_nFormat, GL_RGBA);
  EXPECT_EQ(cell->m_vecEyeParts[0].m_fStrength, 0.0f);
  EXPECT_TRUE(cell->m_bIsInit);

  auto* edge = static_cast<EffectEngine::ParamCheckControl*>(Control(*cell, "EdgeProtection"));
  edge->SetValue(true);
  edge->Dispatch();
  // The switch has to reach both warp filters, the one for drawing directly and the one for the UV
  // map, or the two paths would treat edges differently.
  EXPECT_TRUE(cell->m_pWarpFilter->m_bEdgeSuppression);
  EXPECT_TRUE(cell->m_pUVWarpFilter->m_bEdgeSuppression);
  EXPECT_TRUE(cell->m_bIsInit);
}

// ---- frames ----

TEST_F(FacialRefineV2CellTest, AConstantMapMovesTheFaceBoxOnlyAndStrengthZeroNothing) {
  WriteConstantMap("shape.png", kRightDown);
  UpdateFaces({PlacedAt(0.2f, 128.0f, 124.0f)});
  const lvtest::PixelRect box = FaceBox();
  const FloatImage input = CoordinateFrame();
  auto still = MakeCell(EntryOf({{"shape.png", 50, 0, 0.0f}}));
  // At strength 0 the comparison is exact: even a resampling that moves nothing could change the
  // last bits of a float.
  EXPECT_EQ(RenderFloat(*still, input).pixels, input.pixels);

  auto cell = MakeCell(EntryOf({{"shape.png", 50, 0, 1.0f}}));
  const FloatImage out = RenderFloat(*cell, input);
  int outside = 0;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      if (box.Contains(x, y)) continue;
      // All four channels are compared exactly, which means that pixels outside the box must not
      // have been drawn over at all.
      for (int c = 0; c < 4; ++c) outside += out.At(x, y, c) != input.At(x, y, c) ? 1 : 0;
    }
  }
  EXPECT_EQ(outside, 0);
  // In the middle of an upright face the pixels sample right and down, x by more than y.
  const Point move = MoveAt(out, 128, 130);
  // The map asks for about twice as much along x as along y (41 against 20 levels), and this face
  // isn't turned, so both moves are positive and x is the larger one.
  EXPECT_GT(move.x, 0.5f);
  EXPECT_GT(move.y, 0.2f);
  EXPECT_GT(move.x, move.y);
}

// Offsets are given in the face's own axes: on a turned face a map along the face canvas's x
// (or y) moves the frame along the face's x axis (from the eye on the image's left to the
// other one, upright) or its y axis, turned with the face.
TEST_F(FacialRefineV2CellTest, OffsetsTurnWithTheFace) {
  constexpr uint8_t kAlongX[4] = {41, 0, 0, 0};
  constexpr uint8_t kAlongY[4] = {0, 0, 41, 0};
  WriteConstantMap("x.png", kAlongX);
  WriteConstantMap("y.png", kAlongY);
  struct Row {
    float turn;
    bool alongY;
  };
  const std::vector<Row> rows = {{-20.0f, false}, {0.0f, false}, {20.0f, false},
                                 {-20.0f, true},  {0.0f, true},  {20.0f, true}};
  ASSERT_FALSE(rows.empty());
  const FloatImage input = CoordinateFrame();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.turn) + (row.alongY ? " y" : " x"));
    UpdateFaces({PlacedAt(0.2f, 128.0f, 124.0f, row.turn)});
    const LVCore::Vector2* p = m_context->GetFace2DService()->GetFace2DInfo(0)->m_aLandmarks;
    // The vector from the middle of one eye to the middle of the other, each taken as the mean of
    // two points. It gives the face's x axis as measured from the landmarks, not from the angle
    // requested.
    const float ax = (p[36].x + p[40].x - p[18].x - p[22].x) * 0.5f;
    const float ay = (p[36].y + p[40].y - p[18].y - p[22].y) * 0.5f;
    // Image y runs down, so the face's y axis is its x axis turned by +90 degrees.
    const float expected = row.alongY ? std::atan2(ax, -ay) : std::atan2(ay, ax);
    auto cell = MakeCell(EntryOf({{row.alongY ? "y.png" : "x.png", 50, 0, 1.0f}}));
    const FloatImage out = RenderFloat(*cell, input);
    Point sum{0.0f, 0.0f};
    // Adds up the moves of the 7 by 7 pixels around the face's centre, 49 in all, so that the
    // direction doesn't hang on the rounding of a single pixel.
    for (int y = 121; y <= 127; ++y) {
      for (int x = 125; x <= 131; ++x) {
        const Point move = MoveAt(out, x, y);
        sum.x += move.x;
        sum.y += move.y;
      }
    }
    EXPECT_GT(std::hypot(sum.x, sum.y) / 49.0f, 0.5f);
    float error = std::atan2(sum.y, sum.x) - expected;
    // Going through sine and cosine brings the difference into the range of -180 to 180 degrees. A
    // move at 179 degrees against an expected -179 would otherwise count as 358 degrees off, while
    // it is really 2.
    error = std::atan2(std::sin(error), std::cos(error)) * 180.0f / std::acos(-1.0f);
    EXPECT_NEAR(error, 0.0f, 3.0f) << "moved " << sum.x / 49.0f << ", " << sum.y / 49.0f;
  }
}

// Positive Jacobian determinant, no tear, a growing jaw probe, the face box alone changed.
TEST_F(FacialRefineV2CellTest, TheShippedFaceShapeWarpsWithoutFoldOrTear) {
  lv_json entry = ShippedEntry();
  const std::string folder = std::string(LV_RESOURCES_DIR) + "/render/Effect/";
  UpdateFaces({PlacedAt(0.2f, 128.0f, 124.0f)});
  const lvtest::PixelRect box = FaceBox();
  // These are the points of the face placed two statements above, since PlacedAt leaves its last
  // result in m_points.
  const LVCore::Vector2 jaw = m_points[119];
  const LVCore::Vector2 bridge = m_points[54];
  // A probe one tenth of the way from the jaw point towards the bridge, a little inside the
  // outline, where a change to the face shape should be felt.
  const int probeX = static_cast<int>(jaw.x + 0.1f * (bridge.x - jaw.x));
  const int probeY = static_cast<int>(jaw.y + 0.1f * (bridge.y - jaw.y));
  const FloatImage input = CoordinateFrame();
  float previous = 0.0f;
  // The strengths must rise, because each pass compares its move at the probe with that of the
  // pass before.
  const std::vector<float> strengths = {0.25f, 0.5f, 1.0f};
  ASSERT_FALSE(strengths.empty());
  for (float strength : strengths) {
    SCOPED_TRACE(strength);
    m_context->GetGlobalStateService()->m_bParamControl = false;
    // Built by hand because its images lie in the resources folder and not in the test's own. The
    // steps depend on each other: the context is set before Read, and Initialize comes after the
    // parts have been read.
    auto cell = std::make_unique<EffectFacialRefineV2Cell>();
    cell->SetEffectName("FacialRefineV2");
    cell->SetServiceContext(m_context.get());
    cell->Read(entry, folder);
    cell->RegisterRequireData();
    ASSERT_TRUE(cell->Initialize());
    // Replaces the strength from the shipped entry, so the test covers the shape at all three
    // strengths whatever default the entry has.
    cell->m_vecOtherParts[0].m_pDegree->SetGlobalDegree(strength);
    const FloatImage out = RenderFloat(*cell, input);
    float worstDet = 1e9f;
    float worstStep = 0.0f;
    int outside = 0;
    // Stops one short of the last row and column, as every pixel is compared with its right and
    // its lower neighbour.
    for (int y = 0; y < kSide - 1; ++y) {
      for (int x = 0; x < kSide - 1; ++x) {
        const float ax = (out.At(x + 1, y, 0) - out.At(x, y, 0)) * kSide;
        const float ay = (out.At(x + 1, y, 1) - out.At(x, y, 1)) * kSide;
        const float bx = (out.At(x, y + 1, 0) - out.At(x, y, 0)) * kSide;
        const float by = (out.At(x, y + 1, 1) - out.At(x, y, 1)) * kSide;
        // The area that one output pixel covers in the input. An untouched frame has steps (1, 0)
        // and (0, 1), which gives 1; at 0 or below the sampling would run backwards and the
        // picture would fold over itself.
        worstDet = std::min(worstDet, ax * by - ay * bx);
        worstStep = std::max({worstStep, std::hypot(ax, ay), std::hypot(bx, by)});
        if (!box.Contains(x, y) &&
            (out.At(x, y, 0) != input.At(x, y, 0) || out.At(x, y, 1) != input.At(x, y, 1))) {
          ++outside;
        }
      }
    }
    EXPECT_GT(worstDet, 0.0f);
    // Neighbouring pixels may not fetch from places two or more pixels apart. A tear would show as
    // one large step between neighbours, even where the determinant stays positive.
    EXPECT_LT(worstStep, 2.0f);
    EXPECT_EQ(outside, 0);
    const Point move = MoveAt(out, probeX, probeY);
    const float reach = std::hypot(move.x, move.y);
    EXPECT_GT(reach, previous);
    previous = reach;
  }
  EXPECT_GT(previous, 1.0f);
}

// The shipped face shape at strength 1 through the UV map (a quarter of the frame's size) and
// the effect manager's warp, against the direct path.
TEST_F(FacialRefineV2CellTest, TheUVMapPathAgreesWithTheDirectOne) {
  UpdateFaces({PlacedAt(0.2f, 128.0f, 124.0f)});
  const FloatImage input = CoordinateFrame();
  const std::string folder = std::string(LV_RESOURCES_DIR) + "/render/Effect/";
  auto shipped = [&]() {
    auto cell = std::make_shared<EffectFacialRefineV2Cell>();
    cell->SetEffectName("FacialRefineV2");
    cell->SetServiceContext(m_context.get());
    cell->Read(ShippedEntry(), folder);
    cell->RegisterRequireData();
    EXPECT_TRUE(cell->Initialize());
    cell->m_vecOtherParts.at(0).m_pDegree->SetGlobalDegree(1.0f);
    return cell;
  };
  auto direct = shipped();
  // The direct frame is rendered before ReadyUVMap switches the map on. Done afterwards, this cell
  // would go through the map as well and the comparison would lose its reference.
  const FloatImage expected = RenderFloat(*direct, input);

  std::shared_ptr<EffectFacialRefineV2Cell> cell = shipped();
  EffectEngine::EffectManager manager;
  manager.SetServiceContext(m_context.get());
  manager.AddEffect(cell);
  ServiceEngine::UVMapService* map = ReadyUVMap();
  map->Invalidate();  // the manager clears the map itself
  FloatFrame frame(m_context.get(), input);
  manager.Render(&frame.Pair());
  // The map was at stage 1 after clearing; 3 shows that the manager took the frame through it and
  // did not let the cell draw directly.
  EXPECT_EQ(map->m_nDataStage, 3);
  const FloatImage out = frame.ReadFront();
  float worst = 0.0f;
  float reach = 0.0f;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const Point a = MoveAt(out, x, y);
      const Point b = MoveAt(expected, x, y);
      worst = std::max(worst, std::hypot(a.x - b.x, a.y - b.y));
      reach = std::max(reach, std::hypot(b.x, b.y));
    }
  }
  // The largest move has to exceed 2 pixels, so the limit of 1 pixel below can't be met by a map
  // path that moves nothing.
  EXPECT_GT(reach, 2.0f);
  EXPECT_LT(worst, 1.0f);
  map->SetEnable(false);
}

// ---- the offset-map tool ----

TEST(FacialRefineV2MapsTest, TheShippedImagesAreWhatTheToolWrites) {
  const std::string root = std::string(LV_RESOURCES_DIR) + "/..";
  const std::string out = ::testing::TempDir() + "facial-refine-v2-maps";
  const std::string script = "/usr/bin/python3 '" + root + "/tools/gen_facial_refine_v2_maps.py'";
  const std::string write = script + " --output-dir '" + out + "'";
  // A result of 0 means the command ran and reported success. The test needs python3 at that path;
  // without it the test stops here, before stale or absent images are compared.
  ASSERT_EQ(std::system(write.c_str()), 0) << write;
  for (const char* name : {"facial_refine_v2_face_shape.png", "facial_refine_v2_eyes.png"}) {
    const std::string shipped = ReadBytes(root + "/resources/render/Effect/reshape/" + name);
    EXPECT_FALSE(shipped.empty()) << name;
    // The comparison is on file bytes and not on pixels, so a change in how the tool packs its PNG
    // data fails here as well as a change in the offsets.
    EXPECT_EQ(ReadBytes(out + "/" + name), shipped)
        << "run tools/gen_facial_refine_v2_maps.py again";
  }
}

TEST(FacialRefineV2MapsTest, AToolImageDecodesToItsOffsetWithAZeroBorder) {
  const std::string root = std::string(LV_RESOURCES_DIR) + "/..";
  struct Row {
    float dx, dy;
  };
  // The rows cover both signs on both axes and a zero. A channel can hold at most 1 / 8 = 0.125,
  // so 0.12 is close to the limit: 0.12 * 8 * 255 = 244.8, stored as a level near 245.
  const std::vector<Row> rows = {{0.02f, -0.01f}, {-0.05f, 0.03f}, {0.0f, 0.1f}, {0.12f, -0.12f}};
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dx);
    const std::string file = ::testing::TempDir() + "facial-refine-v2-constant.png";
    std::ostringstream command;
    command << "/usr/bin/python3 '" << root << "/tools/gen_facial_refine_v2_maps.py' --constant "
            << row.dx << " " << row.dy << " --size 9 7 --output '" << file << "'";
    ASSERT_EQ(std::system(command.str().c_str()), 0) << command.str();
    ServiceEngine::Image image(file, false);
    ASSERT_TRUE(image.IsValid());
    ASSERT_EQ(image.m_nWidth, 9);
    ASSERT_EQ(image.m_nHeight, 7);
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 9; ++x) {
        // Rows are reached through the stride, since it need not equal 4 times the width. The
        // sides 9 and 7 differ, so a swap of width and height would be noticed.
        const uint8_t* p = image.m_pPlane[0] + y * image.m_nStride[0] + 4 * x;
        // The outermost ring of pixels must decode to exactly 0, so that the offset falls to
        // nothing at the edge of the map.
        const bool border = x == 0 || y == 0 || x == 8 || y == 6;
        const float dx = (p[0] - p[1]) / 255.0f / 8.0f;
        const float dy = (p[2] - p[3]) / 255.0f / 8.0f;
        // Inside the border the error may be half a level plus a little for float rounding. 0.02
        // needs 40.8 levels and is stored as 41, which decodes to about 0.0201, off by 0.0001
        // where about 0.00025 is allowed.
        EXPECT_NEAR(dx, border ? 0.0f : row.dx, border ? 0.0f : 0.5f / 255.0f / 8.0f + 1e-6f)
            << x << "," << y;
        EXPECT_NEAR(dy, border ? 0.0f : row.dy, border ? 0.0f : 0.5f / 255.0f / 8.0f + 1e-6f)
            << x << "," << y;
      }
    }
  }
}

}  // namespace
