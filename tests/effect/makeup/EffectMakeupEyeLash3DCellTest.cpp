// The 3D eyelash cell on the shared surfaceless context: its keys, switches, face data,
// filters and export; the template pose, the projection and the open/close turns; frames
// drawn on the synthetic face with the committed lash model (which its script must write byte
// for byte); a face the lash mesh cannot fit; and the tuning controls.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/EffectMakeupEyeLash3DCell.h"
#include "service/core/Face2DService.h"
#include "service/core/Face3DService.h"
#include "service/face/ModelFace3D.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/mesh3d/EyeLash3DMesh.h"
#include "service/mesh3d/SkinnedMeshRenderer.h"
#include "support/LogCapture.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"

namespace {

using EffectEngine::EffectMakeupEyeLash3DCell;
using LVCore::lv_json;

// The trailing slash matters: file names are appended to this string directly, here and wherever
// the tests hand it to Read as the resource folder.
const std::string kAssets = std::string(LV_RESOURCES_DIR) + "/render/Effect/makeup/";

// A file that cannot be opened gives an empty string and no error, so a caller comparing two files
// must first check that one of them is not empty.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The packet's one cell entry.
lv_json PacketEntry() {
  // The file is parsed again on each call, so a test may edit the entry it gets without touching
  // another test's. A missing file or key throws and fails the test.
  std::ifstream in(kAssets + "eyelash_3d_effects.json");
  const lv_json file = lv_json::parse(in);
  return file.at("Effects").at(0);
}

// Row-major 4 x 4 times (x, y, z, 1).
std::array<float, 4> Apply(const float* m, const float* p) {
  // The result keeps its w and is not divided by it. Matrices stored column by column cannot go
  // through here; the tests that check those write the sum out with m[4 * c + r].
  std::array<float, 4> out{};
  for (int r = 0; r < 4; ++r) {
    out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
  }
  return out;
}

// Starts inside out, with the minimum above the maximum, so the first Add sets all four sides and
// a box that was given no point holds no pixel.
struct Box {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  void Add(float x, float y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  bool Holds(int x, int y, float grow = 0.0f) const {
    // Pixel (x, y) is taken as the unit square from x to x + 1, and any overlap with the box
    // counts. A box from 10.5 to 12.2 holds columns 10, 11 and 12; with grow 1 it also holds 9 and
    // 13.
    return x + 1 > x0 - grow && x < x1 + grow && y + 1 > y0 - grow && y < y1 + grow;
  }
};

// Builds cells on the shared context and draws them on the synthetic face. The usual order is Make
// or MakePacketCell, then UpdateFace, then Render; the mesh boxes and the lash buffer are read
// after that, since they show what the last render left.
class EyeLash3DCellTest : public lvtest::SyntheticFaceTest {
 protected:
  void TearDown() override {
    // The cells were given a raw pointer to the context, so they are destroyed before the base
    // fixture takes its own state down.
    m_cells.clear();
    lvtest::SyntheticFaceTest::TearDown();
  }

  // Only reads the entry and registers the face data; Initialize is left to the caller, so tests
  // of keys and switches need no filter. The returned pointer belongs to m_cells and is good until
  // TearDown.
  EffectMakeupEyeLash3DCell* Make(const lv_json& entry, bool controls = false) {
    // The flag sits in the shared state service, not in the cell. It is set for the time of the
    // read and put back to false below, so that it does not leak into whatever uses the context
    // next.
    m_context->GetGlobalStateService()->m_bParamControl = controls;
    auto cell = std::make_unique<EffectMakeupEyeLash3DCell>();
    cell->SetEffectName("MakeupEyeLash3D");
    cell->SetServiceContext(m_context.get());
    cell->Read(entry, kAssets);
    cell->RegisterRequireData();
    m_context->GetGlobalStateService()->m_bParamControl = false;
    // The vector holds unique_ptrs, so pointers returned earlier stay valid when it grows; two
    // cells are often alive in one test.
    m_cells.push_back(std::move(cell));
    return m_cells.back().get();
  }
  // The packet's cell with `changes` merged in, fetch off unless they say otherwise, and
  // initialised.
  EffectMakeupEyeLash3DCell* MakePacketCell(const lv_json& changes = lv_json::object()) {
    lv_json entry = PacketEntry();
    entry["ForceDisableFBOFetch"] = true;
    // The merge is shallow: a changed key replaces the packet's whole value, so a new TypeOpt
    // drops the packet's own one. It runs after the fetch switch is set, which is why an entry in
    // `changes` can turn fetch back on.
    for (const auto& item : changes.items()) entry[item.key()] = item.value();
    EffectMakeupEyeLash3DCell* cell = Make(entry);
    EXPECT_TRUE(cell->Initialize());
    return cell;
  }

  lvtest::FloatImage Render(EffectMakeupEyeLash3DCell& cell, const lvtest::FloatImage& input,
                            lvtest::FloatImage* back = nullptr) {
    lvtest::FloatImage out;
    // When the caller wants the back image, it starts as all zeros instead of as the input, so any
    // pixel above zero in it afterwards was put there by the cell.
    RenderCell(cell, input, back == nullptr ? input : lvtest::FloatImage(256, 256, 0.0f), &out,
               back);
    return out;
  }

  static float MaxDiff(const lvtest::FloatImage& a, const lvtest::FloatImage& b, int x, int y) {
    float d = 0.0f;
    // Alpha counts like the colours. A NaN difference is lost here, because std::max(d, NaN) keeps
    // d, so tests that must rule out NaN check isfinite on the pixels themselves.
    for (int c = 0; c < 4; ++c) d = std::max(d, std::fabs(a.At(x, y, c) - b.At(x, y, c)));
    return d;
  }
  // The frame box of one eye's fitted mesh.
  static Box MeshBox(const EffectMakeupEyeLash3DCell& cell, bool firstEye) {
    Box box;
    // The mesh keeps both eyes in one array, the first eye's points and then the second's. The
    // points belong to the face fitted last, so the box has to be taken before another face is
    // drawn.
    const int begin = firstEye ? 0 : ServiceEngine::EyeLash3DMesh::kEyeMeshPoints;
    for (int i = begin; i < begin + ServiceEngine::EyeLash3DMesh::kEyeMeshPoints; ++i) {
      box.Add(cell.m_pLashMesh->m_arrDstMeshPoints[i].x, cell.m_pLashMesh->m_arrDstMeshPoints[i].y);
    }
    return box;
  }
  // Pixels inside `box` (when given) and outside it that changed by more than `levels`.
  static std::array<int, 2> Changed(const lvtest::FloatImage& a, const lvtest::FloatImage& b,
                                    const std::vector<Box>& boxes, float levels = 0.5f) {
    // Element 0 counts changed pixels inside the boxes, element 1 those outside. With an empty
    // list nothing is inside, so Changed(a, b, {})[1] is the number of all changed pixels.
    std::array<int, 2> n{0, 0};
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        if (!(MaxDiff(a, b, x, y) > levels / 255.0f)) continue;
        bool inside = false;
        // One pixel of slack around each box lets the soft edge of a drawn lash count as inside.
        for (const Box& box : boxes) inside = inside || box.Holds(x, y, 1.0f);
        ++n[inside ? 0 : 1];
      }
    }
    return n;
  }
  // The lash frame buffer's pixels, bottom row first.
  static std::vector<uint8_t> ReadLashBuffer(EffectMakeupEyeLash3DCell& cell) {
    const int w = cell.m_aMaterialSize[0], h = cell.m_aMaterialSize[1];
    // Four bytes a pixel make every row a multiple of four bytes, so GL's default pack alignment
    // adds no padding and pixel (x, y) starts at (y * w + x) * 4.
    std::vector<uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
    EXPECT_TRUE(cell.m_pLashFBO->Bind());
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Unbound again so that later GL calls do not land in the lash buffer by accident.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return pixels;
  }

  // Two faces: the reference one (id 1) and a copy placed by `second` (id 2), whose eye
  // landmarks are then replaced by `collapse` when given.
  void UpdateTwoFaces(const lvtest::FacePlacement& second, bool collapseSecondEyes) {
    // Place writes its result into m_points, so the reference landmarks are saved first and put
    // back afterwards. PaintFrame and later updates then still see the reference face.
    const lvtest::FaceLandmarks first = m_points;
    Place(second);
    lvtest::FaceLandmarks other = m_points;
    m_points = first;
    if (collapseSecondEyes) {
      // Points 18 to 25 and 36 to 43 are the two eye contours. With all eight of a contour on one
      // spot it has no width or height, which the lash mesh cannot be fitted to.
      for (int i = 18; i <= 25; ++i) other[i] = other[18];
      for (int i = 36; i <= 43; ++i) other[i] = other[36];
    }
    std::vector<ServiceEngine::FaceDataItem> items(2);
    const lvtest::FaceLandmarks* points[2] = {&first, &other};
    for (int i = 0; i < 2; ++i) {
      items[i].m_bHasLandmarks = 1;
      items[i].m_bHasForeheadLandmarks = 1;
      items[i].m_nLandmarkCount = 194;
      items[i].m_pLandmarks = points[i]->data();
      items[i].m_bHasFaceId = 1;
      // Ids are 1 and 2 in array order, so the reference face keeps the id that
      // SetShelterWeight(1, ...) uses in the single-face tests.
      items[i].m_nFaceId = i + 1;
    }
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    faces->Reset();
    EXPECT_TRUE(faces->Update(items, 2, lvtest::kSyntheticFrameSide, lvtest::kSyntheticFrameSide,
                              lvtest::kSyntheticFrameSide, lvtest::kSyntheticFrameSide));
    // A fatal assertion needs a function returning void and leaves only this helper; the calling
    // test goes on after it.
    ASSERT_EQ(faces->m_nFaceCount, 2);
  }

  std::vector<std::unique_ptr<EffectMakeupEyeLash3DCell>> m_cells;
};

// --- Keys, switches, face data, filters and export.

TEST_F(EyeLash3DCellTest, DefaultsAreTheRenderConfigurationsAndTheCellsOwn) {
  // Built without a context and without Read, so what is compared is what the constructor alone
  // sets.
  EffectMakeupEyeLash3DCell cell;
  EXPECT_EQ(cell.m_nBlendType, -1);
  EXPECT_EQ(cell.m_nPosEstimatorType, 1);
  EXPECT_FLOAT_EQ(cell.m_fOpacity, 1.0f);
  EXPECT_EQ(cell.m_nMask, -1);
  EXPECT_FLOAT_EQ(cell.m_fOpenCloseRotateAngleRange[0], 0.0f);
  EXPECT_FLOAT_EQ(cell.m_fOpenCloseRotateAngleRange[1], 66.0f);
  EXPECT_FLOAT_EQ(cell.m_fOpenEyeAngleThreshold, 40.0f);
  EXPECT_EQ(cell.m_aMaterialSize[0], 1024);
  EXPECT_EQ(cell.m_aMaterialSize[1], 512);
  const ServiceEngine::SkinnedMeshRenderConfig& config = cell.m_stRenderConfig;
  EXPECT_TRUE(config.m_bEnableSpecular);
  EXPECT_FALSE(config.m_bEnableLighting);
  EXPECT_EQ(config.m_nBlendFunc, (std::array<int32_t, 4>{770, 771, 770, 771}));
  EXPECT_EQ(config.m_nDepthIndex, 1073741823);
  EXPECT_FALSE(config.m_bEnableMSAA);
  EXPECT_TRUE(config.m_bMSAADepthClear);
  EXPECT_TRUE(config.m_vDirectLights.empty());
  EXPECT_EQ(config.m_fAmbientColor, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
  // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4, so this asks for the identity matrix.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(cell.m_fViewMatrix[i], i % 5 == 0 ? 1.0f : 0.0f);
}

TEST_F(EyeLash3DCellTest, ShelterListsOpacityAndRangeAreReadAsTheFileSays) {
  struct Case {
    const char* typeOpt;
    std::vector<int32_t> left, right;
    bool logged;
  };
  // A pair in Shelters gives its first number to the left eye and its second to the right. A list
  // for one side replaces only that side: with [3, 4] and a left list [5, 6] the right eye keeps
  // 4. A single number fills neither side and is logged.
  const std::vector<Case> cases = {
      {R"({"Shelters": [3, 4]})", {3}, {4}, false},
      {R"({"Shelters": [3, 4], "LeftShelterList": [5, 6]})", {5, 6}, {4}, false},
      {R"({"RightShelterList": [7]})", {}, {7}, false},
      {R"({"Shelters": [3]})", {}, {}, true},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typeOpt);
    lvtest::LogCapture log;
    // Opacity is a percentage in the file and a fraction in the cell: 45.5 becomes 0.455. Write
    // gives it back as a whole number, 45, so the half percent does not survive an export.
    lv_json entry = {{"Opacity", 45.5}, {"OpenCloseRotateAngleRange", {5, 70}}};
    entry["TypeOpt"] = lv_json::parse(c.typeOpt);
    EffectMakeupEyeLash3DCell* cell = Make(entry);
    EXPECT_EQ(cell->m_vecLeftShelterList, c.left);
    EXPECT_EQ(cell->m_vecRightShelterList, c.right);
    // Compared with a bool instead of just expected, so the well-formed cases also prove that they
    // log nothing.
    EXPECT_EQ(log.Contains("EffectMakeupEyeLash3DCell::Read::Shelters holds 1 numbers"), c.logged);
    EXPECT_FLOAT_EQ(cell->m_fOpacity, 0.455f);
    EXPECT_FLOAT_EQ(cell->m_fOpenCloseRotateAngleRange[0], 5.0f);
    EXPECT_FLOAT_EQ(cell->m_fOpenCloseRotateAngleRange[1], 70.0f);
    EXPECT_EQ(cell->m_nPosEstimatorType, 1);
    lv_json written;
    cell->Write(written);
    EXPECT_EQ(written.at("Opacity"), 45);
  }
}

TEST_F(EyeLash3DCellTest, ShelterSwitchesFollowTheMaskUnlessForced) {
  struct Case {
    int mask;
    bool force;
    bool useMask, useShelter;
  };
  // Without a mask (-1) the shelters are in use whether forced or not. With a mask they are
  // switched off, and ForceUseShelter brings them back next to the mask, as the last case shows.
  const std::vector<Case> cases = {
      {-1, false, false, true}, {-1, true, false, true}, {1, false, true, false}, {1, true, true, true}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // Gives each case its own number in a failure message: -10, -9, 10 and 11.
    SCOPED_TRACE(c.mask * 10 + c.force);
    lv_json entry;
    entry["TypeOpt"] = {{"Shelters", {3, 4}}, {"Mask", c.mask}};
    entry["SwitchOpt"] = {{"ForceUseShelter", c.force}};
    EffectMakeupEyeLash3DCell* cell = Make(entry);
    EXPECT_EQ(cell->m_bUseMask, c.useMask);
    EXPECT_EQ(cell->m_bUseLeftShelter, c.useShelter);
    EXPECT_EQ(cell->m_bUseRightShelter, c.useShelter);
  }
  // An empty side list is never in use.
  lv_json entry;
  entry["TypeOpt"] = {{"LeftShelterList", {3}}};
  EffectMakeupEyeLash3DCell* cell = Make(entry);
  EXPECT_TRUE(cell->m_bUseLeftShelter);
  EXPECT_FALSE(cell->m_bUseRightShelter);
}

TEST_F(EyeLash3DCellTest, FaceDataAndFilterFollowTheMaskChoice) {
  struct Case {
    int mask, form;
    std::vector<int32_t> data;
    bool filter;
  };
  // Indices 0, 1, 2 and 15 are asked for in every case. A mask adds one more, 9, 10 or 11 for form
  // 0, 1 or 2. Form 5 is outside that range: it adds nothing, no filter is made and Initialize
  // returns false.
  const std::vector<Case> cases = {
      {-1, 0, {0, 1, 2, 15}, true},  {2, 0, {0, 1, 2, 9, 15}, true},
      {2, 1, {0, 1, 2, 10, 15}, true}, {2, 2, {0, 1, 2, 11, 15}, true},
      {2, 5, {0, 1, 2, 15}, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask * 10 + c.form);
    lv_json entry = PacketEntry();
    entry["TypeOpt"] = {{"Mask", c.mask}, {"FaceParsingMaskType", c.form}};
    EffectMakeupEyeLash3DCell* cell = Make(entry);
    EXPECT_EQ(cell->m_vecRequireDataIndex, c.data);
    EXPECT_EQ(cell->Initialize(), c.filter);
    EXPECT_EQ(cell->m_pBlendFilter != nullptr, c.filter);
    // There is no filter to look at in this case, and the casts below would only see null.
    if (!c.filter) continue;
    ServiceEngine::GLBlendImageLayerBaseFilter* filter = cell->m_pBlendFilter.get();
    if (c.mask == -1) {
      EXPECT_NE(dynamic_cast<ServiceEngine::GLBlendImageLayerFilter*>(filter), nullptr);
    } else if (c.form == 2) {
      // Form 2 has a filter class of its own, while forms 0 and 1 share one. The casts tell the
      // classes apart at run time, and the ASSERT stops the test before a null result is used.
      auto* roi = dynamic_cast<ServiceEngine::GLBlendImageLayerWithFaceParsingRoiMaskFilter*>(filter);
      ASSERT_NE(roi, nullptr);
      EXPECT_EQ(roi->m_nMaskChannelType, c.mask);
    } else {
      auto* masked = dynamic_cast<ServiceEngine::GLBlendImageLayerWithMaskFilter*>(filter);
      ASSERT_NE(masked, nullptr);
      EXPECT_EQ(masked->m_nMaskChannelType, c.mask);
    }
  }
}

TEST_F(EyeLash3DCellTest, WriteGivesTheKeysInOrderAndNeverShelters) {
  // The pair is given as Shelters on purpose: the export has to split it into the two side lists
  // and leave the old key out.
  lv_json entry = PacketEntry();
  entry["TypeOpt"] = {{"Shelters", {3, 4}}, {"Mask", -1}};
  EffectMakeupEyeLash3DCell* cell = Make(entry);
  const std::filesystem::path out = std::filesystem::path(m_dir.Path()) / "export";
  std::filesystem::create_directories(out);
  lv_json written;
  // Given a folder, Write also puts the model file there, while the path it writes stays a bare
  // file name. The folder ends in a slash, as kAssets does.
  cell->Write(written, out.string() + "/");
  std::vector<std::string> keys;
  for (const auto& item : written.items()) keys.push_back(item.key());
  // Fatal, because the next check builds a vector from the first ten keys and would run past the
  // end of a shorter list.
  ASSERT_GE(keys.size(), 10u);
  const std::vector<std::string> first = {
      "EffectName", "BlendType",     "Opacity",  "IsLowerEyeLash", "OpenCloseRotateAngleRange",
      "OpenEyeAngleThreshold", "PosEstimatorType", "MaterialOpt", "TypeOpt", "SwitchOpt"};
  // The expected order is not alphabetical (Opacity comes before IsLowerEyeLash), so a JSON type
  // that sorts its keys fails here. Only these ten are held to a position; DegreeParam just has to
  // be present.
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 10), first);
  EXPECT_NE(std::find(keys.begin(), keys.end(), "DegreeParam"), keys.end());
  EXPECT_EQ(written.at("EffectName"), "MakeupEyeLash3D");
  EXPECT_EQ(written.at("Opacity"), 100);
  // The packet's size differs from the built-in 1024 x 512, so this value can only have come from
  // the file.
  EXPECT_EQ(written.at("MaterialOpt").at("Size"), lv_json({512, 256}));
  EXPECT_EQ(written.at("MaterialOpt").at("Path"), "eyelash_3d_model.obj");
  EXPECT_TRUE(std::filesystem::exists(out / "eyelash_3d_model.obj"));
  const lv_json& typeOpt = written.at("TypeOpt");
  EXPECT_FALSE(typeOpt.contains("Shelters"));
  EXPECT_EQ(typeOpt.at("LeftShelterList"), lv_json({3}));
  EXPECT_EQ(typeOpt.at("RightShelterList"), lv_json({4}));
  EXPECT_EQ(written.at("SwitchOpt").at("ForceUseShelter"), false);
  // Read back, the export gives the same cell.
  EffectMakeupEyeLash3DCell* again = Make(written);
  EXPECT_EQ(again->m_vecLeftShelterList, cell->m_vecLeftShelterList);
  EXPECT_EQ(again->m_aMaterialSize[0], 512);
  EXPECT_TRUE(again->m_stRenderConfig.m_bEnableLighting);

  // A disabled cell leaves the output alone. The check accepts null as well as an empty object,
  // since the caller passes in a fresh value.
  cell->m_bEnable = false;
  lv_json none;
  cell->Write(none);
  EXPECT_TRUE(none.is_null() || none.empty());
}

TEST_F(EyeLash3DCellTest, CheckDataNeedsAFaceAndTheMasksFaceParsing) {
  lv_json entry = PacketEntry();
  EffectMakeupEyeLash3DCell* plain = Make(entry);
  // The same cell is asked before and after a face exists, so the face is the only thing that can
  // turn the answer.
  EXPECT_FALSE(plain->CheckData());
  UpdateFace();
  EXPECT_TRUE(plain->CheckData());
  const char* lines[3] = {"AllInOneNormalData", "IsolateNormalData", "IsolateNormalDataNoWarp"};
  // The face from above is still there, so each failure in this loop comes from the face parsing
  // the mask asks for. The loop index is both the form and the index of the name expected in the
  // log.
  for (int form = 0; form < 3; ++form) {
    lv_json masked = PacketEntry();
    masked["TypeOpt"] = {{"Mask", 1}, {"FaceParsingMaskType", form}};
    EffectMakeupEyeLash3DCell* cell = Make(masked);
    lvtest::LogCapture log;
    EXPECT_FALSE(cell->CheckData());
    const std::string line =
        std::string("EffectMakeupEyeLash3DCell::CheckData::FaceParsing ") + lines[form] + " is invalid!";
    const std::vector<lvtest::LogEntry> entries = log.Entries();
    // The tag has to match on the same entry as the text, so the entries are searched one by one
    // instead of asking the log for the text alone.
    const bool found = std::any_of(entries.begin(), entries.end(), [&](const lvtest::LogEntry& e) {
      return e.text.find(line) != std::string::npos && e.tag == "ServiceEngine";
    });
    EXPECT_TRUE(found) << form;
  }
}

// --- Pose and matrices.

TEST_F(EyeLash3DCellTest, TemplatePoseSetsTheFaceInFrontOfTheCamera) {
  EffectMakeupEyeLash3DCell* cell = Make(PacketEntry());
  // Called directly, with no face and before Initialize: the template pose comes from the
  // reference models alone.
  cell->EstimateTemplatePose();
  for (int c = 0; c < 3; ++c) {
    EXPECT_TRUE(std::isfinite(cell->m_fTemplateTranslation[c]));
    EXPECT_TRUE(std::isfinite(cell->m_fPoseRotation[c]));
  }
  EXPECT_GT(cell->m_fTemplateTranslation[2], 0.0f);
  // The template faces the camera: a small turn.
  const float* r = cell->m_fPoseRotation;
  EXPECT_LT(std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]), 0.5f);
  EXPECT_EQ(m_context->GetFace2DService()->m_pModelFace2D->m_nMode, 1);
}

TEST_F(EyeLash3DCellTest, FacePoseGivesTheProjectionAndColumnMajorProducts) {
  lv_json entry = PacketEntry();
  // A buffer twice as wide as high makes the x and y scales of the projection differ, so a mix-up
  // of the two would show.
  entry["MaterialOpt"]["Size"] = {1024, 512};
  EffectMakeupEyeLash3DCell* cell = MakePacketCell(entry);
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  ASSERT_TRUE(cell->UpdateFacePose(face));
  const float z = cell->m_fTemplateTranslation[2];
  // The depth range reaches 1500 to each side of the template. The near plane stops at 1 because a
  // perspective projection needs it above zero: z = 1000 gives 2500 and 1, not 2500 and -500.
  const float farPlane = z + 1500.0f, nearPlane = std::max(z - 1500.0f, 1.0f);
  const float* p = cell->m_fProjectionMatrix;
  // Row by row. The scales 2 and 4 are those of a focal length equal to the buffer width: 2 * 1024
  // / 1024 and 2 * 1024 / 512. The last row makes w equal to -z.
  const float expected[16] = {2.0f, 0, 0, 0, 0, 4.0f, 0, 0, 0, 0,
                              -(farPlane + nearPlane) / (farPlane - nearPlane),
                              -2.0f * farPlane * nearPlane / (farPlane - nearPlane), 0, 0, -1.0f, 0};
  // The tolerance grows with the expected value, as the depth terms are far larger than the
  // scales; the small constant covers the entries that are zero.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(p[i], expected[i], 1e-4f * std::fabs(expected[i]) + 1e-6f) << i;
  // No roll, the pitch lowered.
  const ServiceEngine::PosEstimatorData* pose = face->GetHeadPose(1);
  ASSERT_NE(pose, nullptr);
  // Values 3 and 4 of the head pose are the first two rotation components. The third is not taken
  // over: the cell's own stays exactly zero.
  EXPECT_FLOAT_EQ(cell->m_fPoseRotation[0], pose->m_fValues[3] - 0.24f);
  EXPECT_FLOAT_EQ(cell->m_fPoseRotation[1], pose->m_fValues[4]);
  EXPECT_EQ(cell->m_fPoseRotation[2], 0.0f);
  // The model matrix keeps the template translation; the model-view is view * model, column
  // by column, and the first eye's MVP is projection * view * model * turn.
  for (int r = 0; r < 3; ++r) EXPECT_EQ(cell->m_fModelMatrix[4 * r + 3], cell->m_fTemplateTranslation[r]);
  // Off both axes and with three different coordinates, so that a swapped axis or a transposed
  // matrix changes the result.
  const float point[3] = {-40.0f, -50.0f, 3.0f};
  const std::array<float, 4> model = Apply(cell->m_fModelMatrix, point);
  // The view flips z. The template stands at positive z, and the projection takes w as -z, so
  // without the flip w would be negative and the face would be clipped.
  const float viewPoint[3] = {model[0], model[1], -model[2]};
  for (int r = 0; r < 3; ++r) {
    const float* mv = cell->m_fModelViewMatrix;
    // This matrix is stored column by column, so element (r, c) is at 4 * c + r and the
    // translation is at 12 to 14. The model matrix above is row by row, with its translation at 3,
    // 7 and 11.
    const float got = mv[r] * point[0] + mv[4 + r] * point[1] + mv[8 + r] * point[2] + mv[12 + r];
    EXPECT_NEAR(got, viewPoint[r], 1e-3f);
  }
  // The turn is applied first, in the model's own space, before the model matrix carries the point
  // in front of the camera. The other order would swing the lashes around the wrong point.
  const std::array<float, 4> turned = Apply(cell->m_fLeftOpenCloseMatrix, point);
  const std::array<float, 4> modelTurned = Apply(cell->m_fModelMatrix, turned.data());
  const float viewTurned[3] = {modelTurned[0], modelTurned[1], -modelTurned[2]};
  const std::array<float, 4> clip = Apply(cell->m_fProjectionMatrix, viewTurned);
  for (int r = 0; r < 4; ++r) {
    const float* mvp = cell->m_fLeftMVP;
    const float got = mvp[r] * point[0] + mvp[4 + r] * point[1] + mvp[8 + r] * point[2] + mvp[12 + r];
    // Clip values are not divided by w and can be large, so the allowed error scales with them.
    EXPECT_NEAR(got, clip[r], 1e-3f * (1.0f + std::fabs(clip[r])));
  }
  // The normal matrix undoes the world-view 3 x 3 transposed: N^T * A = I.
  float a[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) a[r][c] = cell->m_fModelViewMatrix[4 * c + r];
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      float sum = 0.0f;
      // The normal matrix is stored by columns too, so index 3 * r + k is row k of column r, which
      // reads it already transposed.
      for (int k = 0; k < 3; ++k) sum += cell->m_fNormalMatrix[3 * r + k] * a[k][c];
      EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-4f);
    }
  }
}

TEST_F(EyeLash3DCellTest, OpenCloseTurnFollowsTheEyeCornerAngle) {
  EffectMakeupEyeLash3DCell cell;
  struct Case {
    float corner, turn;
  };
  // The turn falls in a straight line from 66 degrees at a corner angle of 0 to none at the
  // threshold of 40: 20 gives 66 * (1 - 20 / 40) = 33 and 30 gives 16.5. Above the threshold it
  // stays at 0, as 90 shows.
  const std::vector<Case> cases = {{40.0f, 0.0f}, {90.0f, 0.0f}, {0.0f, 66.0f}, {20.0f, 33.0f},
                                   {30.0f, 16.5f}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) EXPECT_NEAR(cell.OpenCloseAngle(c.corner), c.turn, 1e-4f) << c.corner;
}

TEST_F(EyeLash3DCellTest, ClosingEyesTurnTheirLashesDownMirrorWise) {
  EffectMakeupEyeLash3DCell* cell = Make(PacketEntry());
  // Closed eyes: each upper lid on its lower lid.
  for (int i = 0; i < 3; ++i) {
    // The contour runs round the eye, so the lids pair up in opposite directions: 19 takes 25, 20
    // takes 24 and 21 takes 23. The corners 18 and 22 stay where they are, so the eye keeps its
    // width.
    m_points[19 + i] = m_points[25 - i];
    m_points[37 + i] = m_points[43 - i];
  }
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  // The matrices are updated on their own, so the turn can be checked without a pose or a
  // projection.
  cell->UpdateOpenCloseMatrices(face);
  const float* v = m_context->GetFace3DService()->GetModelFace3D()->GetVertices();
  // A lash tip above and in front of the middle of each upper lid goes down.
  const float left[3] = {v[3 * 57], v[3 * 57 + 1] - 8.0f, v[3 * 57 + 2] - 5.0f};
  const float right[3] = {v[3 * 70], v[3 * 70 + 1] - 8.0f, v[3 * 70 + 2] - 5.0f};
  const std::array<float, 4> l = Apply(cell->m_fLeftOpenCloseMatrix, left);
  const std::array<float, 4> r = Apply(cell->m_fRightOpenCloseMatrix, right);
  // Moving down means a larger y. The tip has to drop by more than 4 units, half of the height it
  // was given above the lid.
  EXPECT_GT(l[1], left[1] + 4.0f);
  EXPECT_GT(r[1], right[1] + 4.0f);
  // Mirror images: the same height and depth, the x shift mirrored.
  EXPECT_NEAR(l[1], r[1], 0.05f);
  EXPECT_NEAR(l[2], r[2], 0.05f);
  EXPECT_NEAR(l[0] - left[0], -(r[0] - right[0]), 0.05f);
  // The pivot stays.
  const std::array<float, 4> pivot = Apply(cell->m_fLeftOpenCloseMatrix, v + 3 * 60);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(pivot[c], v[3 * 60 + c], 1e-3f);

  // Lower lashes turn neither eye.
  lv_json lower = PacketEntry();
  lower["IsLowerEyeLash"] = true;
  EffectMakeupEyeLash3DCell* low = MakePacketCell(lower);
  // The same closed face is used again. With upper lashes it turns both matrices, so the identity
  // found here is due to the lower-lash flag and not to open eyes.
  ASSERT_TRUE(low->UpdateFacePose(face));
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(low->m_fLeftOpenCloseMatrix[i], i % 5 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(low->m_fRightOpenCloseMatrix[i], i % 5 == 0 ? 1.0f : 0.0f);
  }
}

// --- Frames on the synthetic face.

TEST_F(EyeLash3DCellTest, OnlyTheDrawnEyesMeshBoxesChange) {
  EffectMakeupEyeLash3DCell* cell = MakePacketCell();
  ASSERT_TRUE(cell->m_bIsInit);
  UpdateFace();
  const lvtest::FloatImage input = PaintFrame();
  const lvtest::FloatImage out = Render(*cell, input);
  // The boxes are read from the fitted mesh, so they mean nothing unless the fit succeeded.
  ASSERT_TRUE(cell->m_bMeshFitted);
  const Box left = MeshBox(*cell, true), right = MeshBox(*cell, false);
  const std::array<int, 2> both = Changed(input, out, {left, right});
  EXPECT_GT(both[0], 40);
  EXPECT_EQ(both[1], 0);
  // Each eye darkens on its own.
  EXPECT_GT(Changed(input, out, {left})[1], 20);
  EXPECT_GT(Changed(input, out, {right})[1], 20);
  // Changed cannot see a NaN, so finiteness is checked on its own. ASSERT stops at the first bad
  // value instead of reporting thousands.
  for (int i = 0; i < out.width * out.height * 4; ++i) ASSERT_TRUE(std::isfinite(out.pixels[i]));
}

TEST_F(EyeLash3DCellTest, StrengthsBelowTheLeastSkipTheFaceOnlyWhenBothAre) {
  lv_json entry = PacketEntry();
  entry["TypeOpt"] = {{"LeftShelterList", {3}}, {"RightShelterList", {4}}};
  EffectMakeupEyeLash3DCell* cell = MakePacketCell(entry);
  UpdateFace();
  // Left 0.005, right 0.02: both eyes are copied to the back (the region copy of a draw).
  SetShelterWeight(1, 3, 0.005f);
  SetShelterWeight(1, 4, 0.02f);
  lvtest::FloatImage back;
  Render(*cell, PaintFrame(), &back);
  ASSERT_TRUE(cell->m_bMeshFitted);
  const Box left = MeshBox(*cell, true), right = MeshBox(*cell, false);
  auto copiedIn = [&](const Box& box) {
    int n = 0;
    for (int y = 0; y < back.height; ++y) {
      // The back started as zeros, so a red value above zero marks a pixel the region copy has
      // written.
      for (int x = 0; x < back.width; ++x) n += box.Holds(x, y) && back.At(x, y, 0) > 0.0f ? 1 : 0;
    }
    return n;
  };
  EXPECT_GT(copiedIn(left), 100);
  EXPECT_GT(copiedIn(right), 100);
  EXPECT_FLOAT_EQ(cell->m_pBlendFilter->m_fAlpha, 0.02f);  // the right eye is drawn last

  // Both below: the model is not rendered (the lash buffer keeps what it holds) and the
  // frame is untouched.
  ASSERT_TRUE(cell->m_pLashFBO->Bind());
  // An opaque red marker. A render clears the buffer around the lashes, so a corner pixel that is
  // still red and opaque afterwards shows that no render took place.
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  SetShelterWeight(1, 3, 0.005f);
  // 0.009 is still below the least strength while the 0.02 used above is not, so the two cases
  // hold the limit between them.
  SetShelterWeight(1, 4, 0.009f);
  const lvtest::FloatImage input = PaintFrame();
  const lvtest::FloatImage out = Render(*cell, input);
  EXPECT_EQ(Changed(input, out, {})[1], 0);
  const std::vector<uint8_t> lash = ReadLashBuffer(*cell);
  EXPECT_EQ(lash[0], 255);
  EXPECT_EQ(lash[3], 255);
}

TEST_F(EyeLash3DCellTest, LashBufferIsClearOutsideTheRenderedLashes) {
  EffectMakeupEyeLash3DCell* cell = MakePacketCell();
  UpdateFace();
  Render(*cell, PaintFrame());
  ASSERT_TRUE(cell->m_bMeshFitted);
  // The box of the model's vertices through each eye's matrices, in buffer pixels (bottom up).
  const int w = cell->m_aMaterialSize[0], h = cell->m_aMaterialSize[1];
  // The model is read here independently of the cell's loader, so the expected box does not rest
  // on the code being tested.
  std::ifstream obj(kAssets + "eyelash_3d_model.obj");
  std::string line;
  Box box;
  int vertex = 0;
  while (std::getline(obj, line)) {
    // The space after v keeps texture coordinate and normal lines (vt, vn) out.
    if (line.rfind("v ", 0) != 0) continue;
    float p[3];
    ASSERT_EQ(std::sscanf(line.c_str(), "v %f %f %f", &p[0], &p[1], &p[2]), 3);
    // The first 26 vertices are the first eye's and the rest the second's; each half has its own
    // open/close turn and so its own matrix.
    const float* mvp = vertex < 26 ? cell->m_fLeftMVP : cell->m_fRightMVP;
    float clip[4];
    for (int r = 0; r < 4; ++r) clip[r] = mvp[r] * p[0] + mvp[4 + r] * p[1] + mvp[8 + r] * p[2] + mvp[12 + r];
    // Divides by w and maps -1..1 to buffer pixels: 0 in a width of 512 gives 256. The y is not
    // flipped, because glReadPixels also starts with the bottom row.
    box.Add((clip[0] / clip[3] + 1.0f) * 0.5f * w, (clip[1] / clip[3] + 1.0f) * 0.5f * h);
    ++vertex;
  }
  // Two eyes of 26 vertices. With any other count the split above would give some vertices the
  // wrong eye's matrix.
  ASSERT_EQ(vertex, 52);
  const std::vector<uint8_t> lash = ReadLashBuffer(*cell);
  int inside = 0, outside = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t a = lash[(static_cast<std::size_t>(y) * w + x) * 4 + 3];
      // Alpha 0 means the clear colour is still there; any other alpha was drawn.
      if (a == 0) continue;
      ++(box.Holds(x, y, 1.0f) ? inside : outside);
    }
  }
  EXPECT_GT(inside, 200);
  EXPECT_EQ(outside, 0);
}

TEST_F(EyeLash3DCellTest, ShowMaterialDrawsTheLashBufferIntoAHalfWidthBox) {
  EffectMakeupEyeLash3DCell* cell = MakePacketCell();
  UpdateFace();
  const lvtest::FloatImage input = PaintFrame();
  const lvtest::FloatImage plain = Render(*cell, input);
  cell->m_bShowMaterial = true;
  const lvtest::FloatImage shown = Render(*cell, input);
  // 512 x 256 into half of 256: 128 x 64 at the origin.
  Box preview;
  preview.Add(0.0f, 0.0f);
  preview.Add(127.0f, 63.0f);
  int changedInside = 0, changedOutside = 0;
  for (int y = 0; y < input.height; ++y) {
    for (int x = 0; x < input.width; ++x) {
      // The two renders differ only in the preview, so the lashes themselves cancel out, which a
      // comparison with the input would not allow.
      if (!(MaxDiff(plain, shown, x, y) > 0.5f / 255)) continue;
      ++((x < 128 && y < 64) ? changedInside : changedOutside);
    }
  }
  // More than half of the 8192 preview pixels must change, which a preview drawn at a much smaller
  // size could not reach.
  EXPECT_GT(changedInside, 128 * 64 / 2);
  EXPECT_EQ(changedOutside, 0);
}

TEST_F(EyeLash3DCellTest, FramebufferFetchAgreesWithTheRegionCopy) {
  lv_json fetch = PacketEntry();
  fetch["ForceDisableFBOFetch"] = false;
  EffectMakeupEyeLash3DCell* fetching = Make(fetch);
  ASSERT_TRUE(fetching->Initialize());
  EffectMakeupEyeLash3DCell* copying = MakePacketCell();
  UpdateFace();
  const lvtest::FloatImage input = PaintFrame();
  const lvtest::FloatImage a = Render(*fetching, input);
  const lvtest::FloatImage b = Render(*copying, input);
  float worst = 0.0f;
  for (int y = 0; y < input.height; ++y) {
    for (int x = 0; x < input.width; ++x) worst = std::max(worst, MaxDiff(a, b, x, y));
  }
  // One step of an 8-bit channel, with a little room for float rounding.
  EXPECT_LE(worst, 1.0f / 255 + 1e-6f);
  // Two blank results would agree as well, so one of them must also show lashes.
  EXPECT_GT(Changed(input, a, {})[1], 40);
}

// --- A face the lash mesh cannot fit.

TEST_F(EyeLash3DCellTest, AFaceWhoseEyesCollapseKeepsItsEyesWhileTheFirstKeepsItsLashes) {
  EffectMakeupEyeLash3DCell* cell = MakePacketCell();
  lvtest::FacePlacement second;
  // Small and away from the reference face, so anything drawn for it would show up as a difference
  // from the first render.
  second.scale = 0.1f;
  second.centreX = 200.0f;
  second.centreY = 200.0f;
  // The reference face alone, for the pixels its lashes take.
  UpdateFace();
  const lvtest::FloatImage input = PaintFrame();
  const lvtest::FloatImage alone = Render(*cell, input);
  // Taken before the second face is drawn, because its fit is tried on the same mesh.
  const Box left = MeshBox(*cell, true), right = MeshBox(*cell, false);

  UpdateTwoFaces(second, true);
  lvtest::LogCapture log;
  const lvtest::FloatImage out = Render(*cell, input);
  EXPECT_FALSE(cell->m_bMeshFitted);  // the second face, drawn last
  EXPECT_TRUE(log.Contains("EyeLash3DMesh::Process::the eye contours give no mesh."));
  float worst = 0.0f;
  for (int y = 0; y < input.height; ++y) {
    for (int x = 0; x < input.width; ++x) {
      for (int c = 0; c < 4; ++c) ASSERT_TRUE(std::isfinite(out.At(x, y, c)));
      // Compared with the render of the reference face alone, not with the input: this one number
      // shows both that the first face's lashes are unchanged and that the second face got none.
      worst = std::max(worst, MaxDiff(out, alone, x, y));
    }
  }
  // The first face's lashes as before, nothing on the second.
  EXPECT_LE(worst, 1.0f / 255 + 1e-6f);
  EXPECT_GT(Changed(input, out, {left, right})[0], 40);
}

TEST_F(EyeLash3DCellTest, WithoutAReferenceModelNoEyeIsDrawn) {
  EffectMakeupEyeLash3DCell* cell = MakePacketCell();
  UpdateFace();
  const lvtest::FloatImage input = PaintFrame();
  Render(*cell, input);  // a fit the mesh keeps
  ASSERT_TRUE(cell->m_bMeshFitted);
  // The points of the earlier fit are still in the mesh. The test makes sure that they are not
  // drawn again once a later fit fails.
  cell->m_pLashMesh->m_pRefModel3D = nullptr;
  lvtest::LogCapture log;
  const lvtest::FloatImage out = Render(*cell, input);
  EXPECT_TRUE(log.Contains("EyeLash3DMesh::Process::m_pRefModel3D is nullptr."));
  EXPECT_EQ(Changed(input, out, {})[1], 0);
}

// --- Controls.

TEST_F(EyeLash3DCellTest, TwelveControlsInOrderAndWhatTheyChange) {
  EffectMakeupEyeLash3DCell* cell = MakePacketCell();
  // Creating the controls also changes the render configuration, so the light count is taken first
  // to show that exactly one light is added.
  const std::size_t lightsBefore = cell->m_stRenderConfig.m_vDirectLights.size();
  cell->GenerateParamControls();
  // The cell's own controls come first and others may follow. The check is fatal because the loop
  // and the casts below index the first twelve.
  ASSERT_GE(cell->m_vecParamControls.size(), 12u);
  struct Expected {
    const char* key;
    const char* label;
    int32_t type;
  };
  const std::vector<Expected> expected = {
      {"BlendType", "叠加类型", EffectEngine::kParamControlComboBox},
      {"Opacity", "透明度", EffectEngine::kParamControlSlider},
      {"LowerLash", "LowerLash", EffectEngine::kParamControlBool},
      {"OpenEyeThreshold", "睁眼阈值", EffectEngine::kParamControlSlider},
      {"Light", "光源", EffectEngine::kParamControlBool},
      {"LightColor", "光源色", EffectEngine::kParamControlColor},
      {"", "强制使用遮挡", EffectEngine::kParamControlBool},
      {"LeftShelterType", "遮挡平滑-左", EffectEngine::kParamControlSelectItem},
      {"RightShelterType", "遮挡平滑-右", EffectEngine::kParamControlSelectItem},
      {"MaskType", "蒙版选项", EffectEngine::kParamControlComboBox},
      {"Maskdealtype", "蒙版处理类型", EffectEngine::kParamControlComboBox},
      {"ShowMaterial", "显示素材", EffectEngine::kParamControlBool},
  };
  ASSERT_FALSE(expected.empty());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EffectEngine::ParamControlBase* control = cell->m_vecParamControls[i].get();
    EXPECT_EQ(control->GetKeyName(), expected[i].key);
    EXPECT_EQ(control->GetLabel(), expected[i].label);
    EXPECT_EQ(control->GetControlType(), expected[i].type);
    EXPECT_EQ(control->GetParamFlag(), -1);
  }
  // The one light, and a white ambient.
  ASSERT_EQ(cell->m_stRenderConfig.m_vDirectLights.size(), lightsBefore + 1);
  const ServiceEngine::SkinnedMeshDirectLight& light = cell->m_stRenderConfig.m_vDirectLights.back();
  EXPECT_EQ(light.m_fColor, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(light.m_fDirection, (std::array<float, 3>{0, 0, -1}));
  EXPECT_EQ(cell->m_stRenderConfig.m_fAmbientColor, (std::array<float, 3>{1, 1, 1}));

  // The static_casts here and below rely on the control types the loop has just compared.
  auto* opacity = static_cast<EffectEngine::ParamSliderControl*>(cell->m_vecParamControls[1].get());
  EXPECT_FLOAT_EQ(opacity->GetLowerBound(), 0.0f);
  EXPECT_FLOAT_EQ(opacity->GetUpperBound(), 1.0f);
  EXPECT_FLOAT_EQ(opacity->GetValue(), 1.0f);
  // The slider works in hundredths of the angle: 0.4 stands for 40 degrees and the upper end 3.6
  // for 360, so setting 0.5 has to give the cell 50.
  auto* threshold = static_cast<EffectEngine::ParamSliderControl*>(cell->m_vecParamControls[3].get());
  EXPECT_FLOAT_EQ(threshold->GetLowerBound(), 0.0f);
  EXPECT_FLOAT_EQ(threshold->GetValue(), 0.4f);
  EXPECT_FLOAT_EQ(threshold->GetUpperBound(), 3.6f);
  threshold->SetValue(0.5f);
  Dispatch(threshold);
  EXPECT_FLOAT_EQ(cell->m_fOpenEyeAngleThreshold, 50.0f);

  auto* lower = static_cast<EffectEngine::ParamBoolControl*>(cell->m_vecParamControls[2].get());
  lower->SetValue(true);
  Dispatch(lower);
  EXPECT_TRUE(cell->m_bIsLowerEyeLash);
  // The mesh has its own copy of the flag and is the one that fits the lashes, so a change that
  // stopped at the cell would have no effect on the fit.
  EXPECT_TRUE(cell->m_pLashMesh->m_bIsLowerEyeLash);

  auto* lighting = static_cast<EffectEngine::ParamBoolControl*>(cell->m_vecParamControls[4].get());
  EffectEngine::ParamControlBase* colourControl = cell->m_vecParamControls[5].get();
  EXPECT_TRUE(colourControl->IsEnabled());  // the packet lights the model
  lighting->SetValue(false);
  Dispatch(lighting);
  EXPECT_FALSE(cell->m_stRenderConfig.m_bEnableLighting);
  // The renderer works from its own copy of the configuration, so the change is checked there as
  // well as in the cell.
  EXPECT_FALSE(cell->m_pRenderer->m_config.m_bEnableLighting);
  // The colour has no use without lighting, so its control is greyed out together with the switch.
  EXPECT_FALSE(colourControl->IsEnabled());

  auto* colour = static_cast<EffectEngine::ParamColorControl*>(colourControl);
  // Channels run from 0 to 255 and end up as fractions: 51 / 255 = 0.2. The ambient colour takes
  // the first three and leaves alpha out.
  const int rgba[4] = {255, 0, 51, 255};
  colour->SetColorValue(rgba, 4);
  colour->Dispatch();
  EXPECT_EQ(cell->m_stRenderConfig.m_fAmbientColor, (std::array<float, 3>{1.0f, 0.0f, 0.2f}));
  EXPECT_EQ(cell->m_pRenderer->m_config.m_fAmbientColor, (std::array<float, 3>{1.0f, 0.0f, 0.2f}));
  // The new colour must not add a second light or lose the direction of the one that is there.
  ASSERT_EQ(cell->m_pRenderer->m_config.m_vDirectLights.size(), 1u);
  EXPECT_EQ(cell->m_pRenderer->m_config.m_vDirectLights[0].m_fDirection,
            (std::array<float, 3>{0, 0, -1}));

  auto* left = static_cast<EffectEngine::ParamSelectItemControl*>(cell->m_vecParamControls[7].get());
  left->m_vecSelectedItems = {3};
  Dispatch(left);
  EXPECT_EQ(cell->m_vecLeftShelterList, std::vector<int32_t>{3});
  EXPECT_TRUE(cell->m_bUseLeftShelter);

  auto* mask = static_cast<EffectEngine::ParamComboBoxControl*>(cell->m_vecParamControls[9].get());
  // Choosing a mask on a live cell works through everything that depends on it: the shelter switch
  // goes off although its list still holds 3, the filter becomes the masked kind, and index 9
  // joins the face data, as for form 0 above.
  mask->SelectValue(2);
  Dispatch(mask);
  EXPECT_EQ(cell->m_nMask, 2);
  EXPECT_FALSE(cell->m_bUseLeftShelter);
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_NE(dynamic_cast<ServiceEngine::GLBlendImageLayerWithMaskFilter*>(cell->m_pBlendFilter.get()),
            nullptr);
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 1, 2, 9, 15}));
}

// --- The lash model's script.

TEST(EyeLash3DModelTest, TheCommittedModelIsWhatTheScriptWrites) {
  const std::string root = std::string(LV_RESOURCES_DIR) + "/..";
  std::vector<std::string> runs;
  // Run twice into separate folders, so a script whose output varies from run to run is told apart
  // from a committed model that is merely out of date.
  for (int run = 0; run < 2; ++run) {
    std::string buffer = (std::filesystem::temp_directory_path() / "lv_eyelash_3d_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, which afterwards holds the folder's real name.
    ASSERT_NE(mkdtemp(buffer.data()), nullptr);
    // The single quotes keep a folder name with spaces in one argument.
    const std::string command = "/usr/bin/python3 '" + root +
                                "/tools/gen_eyelash_3d_model.py' --output '" + buffer + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    runs.push_back(buffer);
  }
  const std::vector<std::string> names = {"eyelash_3d_model.obj", "eyelash_3d_model.mtl",
                                          "eyelash_3d_diffuse.png"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string written = Bytes(runs[0] + "/" + name);
    // Bytes gives an empty string for a missing file, and missing files would compare equal, so
    // emptiness is ruled out first.
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(written, Bytes(runs[1] + "/" + name));
    EXPECT_EQ(written, Bytes(kAssets + name));
  }
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(runs[0])) {
    // Only the number of entries matters; the cast keeps the compiler from warning about an unused
    // variable.
    static_cast<void>(entry);
    ++files;
  }
  // Together with the loop above, this shows that the script writes the three named files and
  // nothing else.
  EXPECT_EQ(files, names.size());
  for (const std::string& dir : runs) std::filesystem::remove_all(dir);
}

}  // namespace
