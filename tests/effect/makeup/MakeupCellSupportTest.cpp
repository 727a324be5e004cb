// The pieces the makeup cells share: the keys read and written back, the material rectangle
// against the model face, the export of the materials, the face-parsing check per mask form,
// the occlusion factor, the draw of one face into the frame with and without framebuffer
// fetch, and the common tuning controls.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/EffectEngineImpl.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/core/Face2DService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"
#include "support/LogCapture.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"

namespace {

using EffectEngine::ParamComboBoxControl;
using LVCore::lv_json;
using lvtest::FloatImage;

// Same value as ANDROID_LOG_ERROR; the log tests compare the priority of a captured entry with it.
constexpr int kAndroidLogError = 6;
// One step of an 8-bit channel on the 0..1 scale. The image comparisons below state their
// tolerances in multiples of it.
constexpr float kLevel = 1.0f / 255.0f;
// The class name handed to the readers and checks that log. Their messages begin with it, so the
// expected log texts spelled out in this file have to change together with this string.
constexpr char kClass[] = "EffectMakeupBlusherNormalBaseCell";

// Turns a rectangle into a vector so that one EXPECT_EQ compares x, y, width and height together
// and prints the numbers on failure.
std::vector<int> RectValues(const LVCore::Rect_<int>& r) { return {r.x, r.y, r.width, r.height}; }

// Every makeup key as a cell keeps it, read by the shared readers in a cell's order.
struct MakeupKeys {
  std::vector<std::string> paths;
  // This and the members below start at values that no entry in the case table supplies, so a key
  // that was left alone can be told from one that was read.
  LVCore::Rect_<int> roi{7, 8, 9, 10};
  float opacity = 1.0f;
  float color[3] = {0.25f, 0.5f, 0.75f};
  std::vector<int32_t> shelter{6};

  // The readers run one after another on the same entry, so one that throws leaves the members
  // after it at their starting values. The cases pass "/fx/" with its trailing slash and expect
  // "/fx/blush_01.png" for "blush_01.png".
  void Read(const lv_json& entry, const std::string& directory) {
    EffectEngine::ReadMakeupPaths(entry, directory, paths);
    EffectEngine::ReadMakeupRoiRect(entry, kClass, roi);
    EffectEngine::ReadMakeupOpacity(entry, opacity);
    EffectEngine::ReadMakeupMixColor(entry, kClass, color);
    // The shelter keys sit one level down, inside "TypeOpt". Without that object the reader is not
    // called at all and the list stays {6}.
    if (const lv_json* typeOpt = LVCore::JsonFind(entry, "TypeOpt")) {
      EffectEngine::ReadMakeupShelterList(*typeOpt, shelter);
    }
  }
  // Mirrors Read() except for the paths, which go out through WriteMakeupMaterials together with
  // their image files. "TypeOpt" is written even when nothing ends up in it, which is why the
  // empty list case compares with an empty object instead of a missing key.
  lv_json Write() const {
    lv_json out = lv_json::object();
    out["RoiRect"] = EffectEngine::MakeupRoiRectJson(roi);
    out["Opacity"] = EffectEngine::MakeupOpacityJson(opacity);
    out["MixColor"] = EffectEngine::MakeupMixColorJson(color);
    lv_json typeOpt = lv_json::object();
    EffectEngine::WriteMakeupShelterList(shelter, typeOpt);
    out["TypeOpt"] = typeOpt;
    return out;
  }
};

struct KeyCase {
  const char* name;
  const char* entry;
  // Receives the members after Read(). It may call Write() as well, which makes one case cover
  // both directions.
  std::function<void(const MakeupKeys&)> check;
  // A fragment of the one log line expected; null for none.
  const char* logged = nullptr;
};

// Built on the first call and kept in a function-local static, so the returned reference stays
// valid for the whole run.
const std::vector<KeyCase>& KeyCases() {
  static const std::vector<KeyCase> cases = {
      {"ShelterListWinsOverShelter", R"({"TypeOpt": {"Shelter": 3, "ShelterList": [1, 2]}})",
       [](const MakeupKeys& k) {
         // With both keys present the 3 of "Shelter" is dropped and not merged: the result is {1,
         // 2}, and only the list is written back.
         EXPECT_EQ(k.shelter, (std::vector<int32_t>{1, 2}));
         EXPECT_EQ(k.Write()["TypeOpt"], lv_json::parse(R"({"ShelterList": [1, 2]})"));
       }},
      {"ShelterAloneIsOnePart", R"({"TypeOpt": {"Shelter": 3}})",
       [](const MakeupKeys& k) {
         EXPECT_EQ(k.shelter, (std::vector<int32_t>{3}));
         // Written as a list, never as "Shelter".
         EXPECT_EQ(k.Write()["TypeOpt"], lv_json::parse(R"({"ShelterList": [3]})"));
       }},
      {"EmptyShelterListIsNotWritten", R"({"TypeOpt": {"ShelterList": []}})",
       [](const MakeupKeys& k) {
         // An empty list in the entry replaces the starting {6}, unlike an absent key, which keeps
         // it. The difference is lost on writing, because an empty list leaves no key behind.
         EXPECT_TRUE(k.shelter.empty());
         EXPECT_EQ(k.Write()["TypeOpt"], lv_json::object());
       }},
      {"AbsentKeysKeepTheMembers", R"({})",
       [](const MakeupKeys& k) {
         EXPECT_TRUE(k.paths.empty());
         EXPECT_EQ(RectValues(k.roi), (std::vector<int>{7, 8, 9, 10}));
         EXPECT_FLOAT_EQ(k.opacity, 1.0f);
         EXPECT_FLOAT_EQ(k.color[2], 0.75f);
         EXPECT_EQ(k.shelter, (std::vector<int32_t>{6}));
       }},
      {"OpacityFifty", R"({"Opacity": 50})",
       [](const MakeupKeys& k) {
         // The file holds a percentage and the member a factor: 50 becomes 0.5 on reading and 50
         // again on writing.
         EXPECT_FLOAT_EQ(k.opacity, 0.5f);
         EXPECT_EQ(k.Write()["Opacity"], 50);
       }},
      {"OpacitySixtyRoundTrips", R"({"Opacity": 60})",
       [](const MakeupKeys& k) { EXPECT_EQ(k.Write()["Opacity"], 60); }},
      {"MixColorScaledAndWrittenBack", R"({"MixColor": [255, 128, 0]})",
       [](const MakeupKeys& k) {
         EXPECT_FLOAT_EQ(k.color[0], 1.0f);
         // 128 / 255 is about 0.50196. The channels are 0..255 in the file and 0..1 in the member,
         // and writing has to land on the integer 128 again.
         EXPECT_NEAR(k.color[1], 0.50196f, 1e-5f);
         EXPECT_FLOAT_EQ(k.color[2], 0.0f);
         EXPECT_EQ(k.Write()["MixColor"], lv_json::parse("[255, 128, 0]"));
       }},
      {"RoiRectRead", R"({"RoiRect": [100, 110, 200, 210, 999]})",
       [](const MakeupKeys& k) {
         // Numbers after the fourth are ignored without a log line: the 999 neither shows up in
         // the rectangle nor raises an error.
         EXPECT_EQ(RectValues(k.roi), (std::vector<int>{100, 110, 200, 210}));
         EXPECT_EQ(k.Write()["RoiRect"], lv_json::parse("[100, 110, 200, 210]"));
       }},
      {"ShortRoiRectKeepsTheMember", R"({"RoiRect": [1, 2, 3]})",
       [](const MakeupKeys& k) {
         // Three numbers are too few, so none of them is taken over. The rectangle stays as it was
         // as a whole, and the one log line states the count that was found.
         EXPECT_EQ(RectValues(k.roi), (std::vector<int>{7, 8, 9, 10}));
       },
       "EffectMakeupBlusherNormalBaseCell::Read::RoiRect holds 3 numbers"},
      {"ShortMixColorKeepsTheMember", R"({"MixColor": [255, 0]})",
       [](const MakeupKeys& k) {
         // Red stays 0.25 although the entry gave 255 for it: a short colour is rejected as a
         // unit, not applied channel by channel.
         EXPECT_FLOAT_EQ(k.color[0], 0.25f);
         EXPECT_FLOAT_EQ(k.color[1], 0.5f);
         EXPECT_FLOAT_EQ(k.color[2], 0.75f);
       },
       "EffectMakeupBlusherNormalBaseCell::Read::MixColor holds 2 numbers"},
      {"PathsAreTheDirectoryFollowedByTheEntry", R"({"Paths": ["blush_01.png", "sub/b.png"]})",
       [](const MakeupKeys& k) {
         EXPECT_EQ(k.paths, (std::vector<std::string>{"/fx/blush_01.png", "/fx/sub/b.png"}));
       }},
  };
  return cases;
}

TEST(MakeupKeysTest, KeysAreReadAndWrittenBack) {
  // An empty table would let the loop below pass without checking anything.
  ASSERT_FALSE(KeyCases().empty());
  for (const KeyCase& c : KeyCases()) {
    SCOPED_TRACE(c.name);
    // A new capture and new keys for each case, so the number of log lines and the starting values
    // do not carry over from the case before.
    lvtest::LogCapture log(LVCore::kLogVerbose);
    MakeupKeys keys;
    keys.Read(lv_json::parse(c.entry), "/fx/");
    // The check runs before the log entries are collected, so a line logged by a Write() inside it
    // counts towards the expected number too.
    c.check(keys);
    const std::vector<lvtest::LogEntry> entries = log.Entries();
    if (c.logged == nullptr) {
      EXPECT_TRUE(entries.empty());
    } else {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_NE(entries[0].text.find(c.logged), std::string::npos) << entries[0].text;
      EXPECT_EQ(entries[0].tag, "EffectEngine");
      EXPECT_EQ(entries[0].priority, kAndroidLogError);
    }
  }
}

// The factor is multiplied by 100 and rounded to the nearest whole number: 0.333 gives 33.3 and so
// 33, 0.335 gives 33.5 and so 34, 0.999 gives 99.9 and so 100. Truncation would fail the last two.
TEST(MakeupKeysTest, OpacityIsWrittenRoundedToWholePercent) {
  const std::vector<std::pair<float, int>> cases = {
      {0.5f, 50}, {0.333f, 33}, {0.335f, 34}, {0.0f, 0}, {1.0f, 100}, {0.999f, 100}};
  for (const auto& c : cases) {
    EXPECT_EQ(EffectEngine::MakeupOpacityJson(c.first), c.second) << c.first;
  }
  // A value no percentage can hold saturates instead of overflowing.
  EXPECT_EQ(EffectEngine::MakeupOpacityJson(1e30f), INT32_MAX);
  // Converting a NaN to an integer is undefined in C++, so the writer has to settle on a value
  // itself, and that value is 0.
  EXPECT_EQ(EffectEngine::MakeupOpacityJson(std::nanf("")), 0);
}

// A wrong type is treated differently from a wrong count. Too few numbers are logged and the
// member is kept, while a string among the numbers, or a scalar or object in place of the array,
// throws out of the reader to the caller.
TEST(MakeupKeysTest, WrongElementTypesRaiseTheJsonTypeError) {
  const std::vector<const char*> entries = {
      R"({"RoiRect": [1, 2, "3", 4]})", R"({"RoiRect": 5})",
      R"({"MixColor": [255, "0", 0]})", R"({"MixColor": {"r": 1}})",
      R"({"Opacity": "50"})",           R"({"Paths": [1]})",
      R"({"Paths": "a.png"})",          R"({"TypeOpt": {"ShelterList": ["1"]}})",
      R"({"TypeOpt": {"Shelter": [1]}})"};
  for (const char* entry : entries) {
    // Made anew for each entry, because a throw can leave the keys read only in part.
    MakeupKeys keys;
    EXPECT_THROW(keys.Read(lv_json::parse(entry), "/fx/"), lv_json::type_error) << entry;
  }
}

// Rectangles are given as x, y, width, height. The flag is the expected return value: true when
// the rectangle had to be made smaller.
struct RoiCase {
  std::vector<int> org;
  std::vector<int> refined;
  bool cut;
};

TEST(MakeupRoiTest, MaterialRectangleIsCutToTheModelFaceWithInclusiveLimits) {
  const LVCore::Rect_<int> face(70, 50, 850, 1120);
  // The limits are columns 70..920 and rows 50..1170, both ends included, so full cover is 920 -
  // 70 + 1 = 851 by 1121. {60, 40, 20, 20} spans columns 60..79, of which 70..79 remain, hence
  // width 10. {0, 0, 70, 50} ends at column 69 and misses the face. In the INT_MAX row x + width
  // does not fit an int, so the far edge needs wider arithmetic.
  const std::vector<RoiCase> cases = {
      {{100, 100, 200, 200}, {100, 100, 200, 200}, false},
      {{0, 0, 1000, 1300}, {70, 50, 851, 1121}, true},
      {{2000, 2000, 10, 10}, {2000, 2000, 10, 10}, false},
      // Right 920 and bottom 1170 lie on the limits, which are included.
      {{70, 50, 851, 1121}, {70, 50, 851, 1121}, false},
      {{70, 50, 852, 1121}, {70, 50, 851, 1121}, true},
      {{60, 40, 20, 20}, {70, 50, 10, 10}, true},
      // Touching the face in one column only.
      {{920, 100, 50, 50}, {920, 100, 1, 50}, true},
      {{0, 0, 70, 50}, {0, 0, 70, 50}, false},
      {{INT_MAX - 5, INT_MAX - 5, INT_MAX, INT_MAX}, {INT_MAX - 5, INT_MAX - 5, INT_MAX, INT_MAX},
       false},
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, false},
  };
  for (const RoiCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.org));
    const LVCore::Rect_<int> org(c.org[0], c.org[1], c.org[2], c.org[3]);
    // Filled with -1 so that a call which returns without writing its result is noticed, above all
    // in the rows where nothing is cut.
    LVCore::Rect_<int> refined(-1, -1, -1, -1);
    // False stands for two situations, a rectangle wholly inside the face and one that does not
    // touch it. In both the input comes back unchanged, so a caller cannot tell them apart by the
    // return value.
    EXPECT_EQ(EffectEngine::RefineMakeupRoi(org, face, refined), c.cut);
    EXPECT_EQ(RectValues(refined), c.refined);
  }
  // Without a model face the material is used whole.
  LVCore::Rect_<int> refined;
  // The cast selects the overload that takes the face service instead of a rectangle.
  EXPECT_FALSE(EffectEngine::RefineMakeupRoi(LVCore::Rect_<int>(0, 0, 1000, 1300),
                                             static_cast<ServiceEngine::Face2DService*>(nullptr),
                                             refined));
  EXPECT_EQ(RectValues(refined), (std::vector<int>{0, 0, 1000, 1300}));
}

TEST(MakeupControlsTest, PathLabelsAreIndexAndFileNameCutAtACharacterBoundary) {
  EXPECT_EQ(EffectEngine::MakeupPathLabel(0, "/fx/makeup/blush_01.png"), "0.blush_01.png");
  EXPECT_EQ(EffectEngine::MakeupPathLabel(12, "plain.png"), "12.plain.png");
  // "0." and 297 letters make 299 bytes, the longest label this test accepts. One letter more in
  // the file name is cut off, so both calls below give the same label.
  const std::string ascii299 = "0." + std::string(297, 'a');
  EXPECT_EQ(EffectEngine::MakeupPathLabel(0, "/d/" + std::string(297, 'a')), ascii299);
  EXPECT_EQ(EffectEngine::MakeupPathLabel(0, "/d/" + std::string(298, 'a')), ascii299);
  // "0.a" and 3-byte characters: 99 of them would end at byte 300, so 98 are kept.
  std::string wide;
  // Each of these characters takes three bytes in UTF-8. The 150 of them make 450 bytes, well past
  // the cut.
  for (int i = 0; i < 150; ++i) wide += "腮";
  std::string expected = "0.a";
  for (int i = 0; i < 98; ++i) expected += "腮";
  const std::string label = EffectEngine::MakeupPathLabel(0, "/d/a" + wide);
  // 3 + 98 * 3 = 297. The two bytes left before 299 stay unused, because filling them would split
  // a character.
  EXPECT_EQ(label.size(), 297u);
  EXPECT_EQ(label, expected);
  // Without the "a" the prefix is two bytes, so the character boundaries fall elsewhere: 2 + 99 *
  // 3 = 299. Just the upper bound is checked here.
  EXPECT_LE(EffectEngine::MakeupPathLabel(0, "/d/" + wide).size(),
            EffectEngine::kMakeupPathLabelMaxBytes);
}

// The makeup tests that need a GL context and the engine's services.
class MakeupCellSupportTest : public lvtest::SyntheticFaceTest {
 protected:
  // The base face data every face cell declares.
  static constexpr int kFaceKinds[3] = {0, 1, 2};

  // The base class comes first because the lines after it already use m_context. The face data
  // kinds are required here, ahead of any UpdateFace() call in a test body.
  void SetUp() override {
    lvtest::SyntheticFaceTest::SetUp();
    m_cell.SetServiceContext(m_context.get());
    for (int kind : kFaceKinds) m_context->GetRequireDataService()->AddRequire(kind);
  }
  void TearDown() override {
    // The context can be gone by now: the framebuffer fetch test drops it to build another one.
    if (m_context != nullptr) {
      for (int kind : kFaceKinds) m_context->GetRequireDataService()->RemoveRequire(kind);
    }
    // The callbacks in these controls captured locals of the test body by reference, and those no
    // longer exist here. The controls are discarded without another dispatch, before the base
    // class tears down.
    m_cell.m_vecParamControls.clear();
    m_cell.m_vecExposedParamControls.clear();
    lvtest::SyntheticFaceTest::TearDown();
  }
  // A file that cannot be opened reads as an empty string. Two missing files would therefore
  // compare equal, so a caller that compares copies also has to check that the content is not
  // empty.
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Loads an image of the test folder through the resource service. The export test checks the
  // pointers for null before using them, since a null entry is legal input for
  // WriteMakeupMaterials and would just be left out.
  std::shared_ptr<ServiceEngine::GLTexture> Material(const std::string& name) {
    return m_context->GetGLResourceService()->GenMaterialTextureAsSharedPtr(
        m_dir.Path() + "/" + name, false);
  }
  // The colour of pixel (x, y) of the image file, 0 .. 255 per channel.
  static std::vector<int> PixelOfFile(const std::string& path, int x, int y, int* width,
                                      int* height) {
    ServiceEngine::Image image(path, false);
    // On an unreadable image the result is empty and width and height keep their old values.
    // Callers see the failure as a vector that does not have four elements.
    if (!image.IsValid()) return {};
    *width = image.m_nWidth;
    *height = image.m_nHeight;
    // Rows are stepped by the stride, which can be larger than 4 * width. The position is not
    // checked against the image size, so x and y must lie inside it.
    const uint8_t* p = image.m_pPlane[0] + y * image.m_nStride[0] + 4 * x;
    return {p[0], p[1], p[2], p[3]};
  }

  // A plain base cell that serves as the owner of the controls under test.
  EffectEngine::EffectBaseCell m_cell;
};

TEST_F(MakeupCellSupportTest, TheModelFaceRectangleIsTheOneTheCellsCutTo) {
  ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
  // Without a model face the function would hand back the rectangle whole, and the cut expected
  // below could not come out.
  ASSERT_NE(faces->m_pModelFace2D, nullptr);
  LVCore::Rect_<int> refined;
  // The same numbers as in the test with a fixed rectangle, now taken from the model face of the
  // service, which ties that fixed rectangle to the real one.
  EXPECT_TRUE(EffectEngine::RefineMakeupRoi(LVCore::Rect_<int>(0, 0, 1000, 1300), faces, refined));
  EXPECT_EQ(RectValues(refined), (std::vector<int>{70, 50, 851, 1121}));
  EXPECT_FALSE(
      EffectEngine::RefineMakeupRoi(LVCore::Rect_<int>(100, 100, 200, 200), faces, refined));
  EXPECT_EQ(RectValues(refined), (std::vector<int>{100, 100, 200, 200}));
}

TEST_F(MakeupCellSupportTest, MaterialsAreExportedAsImagesOrByteCopiesNamedAfterTheirSources) {
  const uint8_t rose[4] = {230, 90, 120, 255};
  const uint8_t peach[4] = {250, 170, 130, 200};
  WriteMaterial("blush_01.png", 8, 4, rose);
  std::filesystem::create_directories(m_dir.Path() + "/sub");
  WriteMaterial("sub/blush_02.png", 4, 4, peach);
  const std::vector<std::string> paths = {m_dir.Path() + "/blush_01.png",
                                          m_dir.Path() + "/sub/blush_02.png"};
  // Entry i is the texture of paths[i]. The export pairs the two lists by position and relies on
  // their equal length.
  const std::vector<std::shared_ptr<ServiceEngine::GLTexture>> textures = {
      Material("blush_01.png"), Material("sub/blush_02.png")};
  ASSERT_NE(textures[0], nullptr);
  ASSERT_NE(textures[1], nullptr);
  // Just the file name is listed. The "sub/" of the second source disappears, both in the JSON and
  // in the target folder.
  const lv_json names = lv_json::parse(R"(["blush_01.png", "blush_02.png"])");

  // Read back from the textures.
  const std::string images = m_dir.Path() + "/images/";
  std::filesystem::create_directories(images);
  lv_json json = lv_json::object();
  // False writes the images from the textures, into a folder that already exists here. True,
  // further down, copies the source files and needs no texture content.
  EffectEngine::WriteMakeupMaterials(paths, textures, false, json, images);
  EXPECT_EQ(json["Paths"], names);
  int w = 0, h = 0;
  // (7, 3) is the last pixel of the 8 x 4 image, so a wrong size or row step would show here.
  EXPECT_EQ(PixelOfFile(images + "blush_01.png", 7, 3, &w, &h),
            (std::vector<int>{230, 90, 120, 255}));
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 4);
  const std::vector<int> second = PixelOfFile(images + "blush_02.png", 0, 0, &w, &h);
  ASSERT_EQ(second.size(), 4u);
  // The alpha of 200 has to survive the trip through the texture and the file.
  EXPECT_EQ(second[3], 200);
  EXPECT_EQ(w, 4);

  // Byte copies of the sources, the target directory made on the way.
  const std::string copies = m_dir.Path() + "/copies/nested/";
  lv_json copied = lv_json::object();
  EffectEngine::WriteMakeupMaterials(paths, textures, true, copied, copies);
  EXPECT_EQ(copied["Paths"], names);
  EXPECT_EQ(ReadBytes(copies + "blush_01.png"), ReadBytes(paths[0]));
  EXPECT_EQ(ReadBytes(copies + "blush_02.png"), ReadBytes(paths[1]));
  // Rules out that the comparisons above held because both sides were empty.
  EXPECT_FALSE(ReadBytes(paths[0]).empty());
}

TEST_F(MakeupCellSupportTest, MaterialsThatDoNotPairUpOrFailAreNotExported) {
  const uint8_t rose[4] = {230, 90, 120, 255};
  WriteMaterial("a.png", 4, 4, rose);
  WriteMaterial("b.png", 4, 4, rose);
  const std::vector<std::string> paths = {m_dir.Path() + "/a.png", m_dir.Path() + "/b.png"};
  const std::string out = m_dir.Path() + "/out/";
  std::filesystem::create_directories(out);

  // One texture for two paths: neither "Paths" nor files.
  lv_json json = lv_json::object();
  // Two paths against one texture: nothing is exported at all, not even the pair that would match.
  EffectEngine::WriteMakeupMaterials(paths, {Material("a.png")}, false, json, out);
  EXPECT_FALSE(json.contains("Paths"));
  EXPECT_FALSE(std::filesystem::exists(out + "a.png"));
  // Here the counts agree at zero, and still no empty "Paths" array is written.
  EffectEngine::WriteMakeupMaterials({}, {}, false, json, out);
  EXPECT_FALSE(json.contains("Paths"));

  // An empty texture entry is listed but has no file; the other is saved.
  EffectEngine::WriteMakeupMaterials(paths, {nullptr, Material("b.png")}, false, json, out);
  // The name without a file stays in the list, so the position of "b.png" is the same as in the
  // source list.
  EXPECT_EQ(json["Paths"], lv_json::parse(R"(["a.png", "b.png"])"));
  EXPECT_FALSE(std::filesystem::exists(out + "a.png"));
  EXPECT_TRUE(std::filesystem::exists(out + "b.png"));

  // A source that cannot be read writes nothing when copied.
  lv_json missing = lv_json::object();
  EffectEngine::WriteMakeupMaterials({m_dir.Path() + "/none.png"}, {nullptr}, true, missing, out);
  EXPECT_EQ(missing["Paths"], lv_json::parse(R"(["none.png"])"));
  EXPECT_FALSE(std::filesystem::exists(out + "none.png"));
}

TEST_F(MakeupCellSupportTest, FaceParsingCheckLogsTheLineOfEachMissingForm) {
  // Updated without parsing planes, so there is a face but none of the three kinds of mask data.
  ASSERT_NE(UpdateFace(), nullptr);
  ServiceEngine::Face2DService& faces = *m_context->GetFace2DService();
  const std::vector<std::pair<int, std::string>> forms = {
      {0, "EffectMakeupBlusherNormalBaseCell::CheckData::FaceParsing AllInOneNormalData is "
          "invalid!"},
      {1, "EffectMakeupBlusherNormalBaseCell::CheckData::FaceParsing IsolateNormalData is "
          "invalid!"},
      {2, "EffectMakeupBlusherNormalBaseCell::CheckData::FaceParsing IsolateNormalDataNoWarp is "
          "invalid!"},
  };
  // Each form must fail with its own text and exactly one line, so the capture is renewed for
  // every round.
  for (const auto& form : forms) {
    SCOPED_TRACE(form.first);
    lvtest::LogCapture log(LVCore::kLogVerbose);
    EXPECT_FALSE(EffectEngine::CheckMakeupFaceParsing(faces, form.first, kClass));
    const std::vector<lvtest::LogEntry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, form.second);
    EXPECT_EQ(entries[0].tag, "EffectEngine");
    EXPECT_EQ(entries[0].priority, kAndroidLogError);
  }
  // Without any face-parsing record the same lines come; other forms pass silently.
  faces.m_pFaceParsingDataInfo.reset();
  lvtest::LogCapture log(LVCore::kLogVerbose);
  EXPECT_FALSE(EffectEngine::CheckMakeupFaceParsing(faces, 1, "OtherCell"));
  EXPECT_TRUE(log.Contains("OtherCell::CheckData::FaceParsing IsolateNormalData is invalid!"));
  log.Clear();
  // Forms other than 0, 1 and 2 depend on no parsing data, so the check returns true for them even
  // without a record.
  EXPECT_TRUE(EffectEngine::CheckMakeupFaceParsing(faces, 3, kClass));
  EXPECT_TRUE(EffectEngine::CheckMakeupFaceParsing(faces, -1, kClass));
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(MakeupCellSupportTest, FaceParsingCheckPassesOnceEachFormIsBuilt) {
  ServiceEngine::RequireDataService* require = m_context->GetRequireDataService();
  // Required before UpdateFace(), since that update is what builds the data of the three forms.
  for (int kind : {9, 10, 11}) require->AddRequire(kind);
  const lvtest::ParsingPlanes parsing =
      MakeParsingPlanes(1, [](int, int) { return static_cast<uint8_t>(255); });
  ASSERT_NE(UpdateFace(1, &parsing), nullptr);
  ServiceEngine::Face2DService& faces = *m_context->GetFace2DService();
  ASSERT_NE(faces.m_pFaceParsingDataInfo, nullptr);
  lvtest::LogCapture log(LVCore::kLogVerbose);
  for (int form : {0, 1, 2}) {
    EXPECT_TRUE(EffectEngine::CheckMakeupFaceParsing(faces, form, kClass)) << form;
  }
  EXPECT_FALSE(log.Contains("is invalid!"));
  // A new frame: the all-in-one and isolated data count as not built until the next update,
  // the no-warp data stays.
  faces.m_pFaceParsingDataInfo->Reset();
  EXPECT_FALSE(EffectEngine::CheckMakeupFaceParsing(faces, 0, kClass));
  EXPECT_FALSE(EffectEngine::CheckMakeupFaceParsing(faces, 1, kClass));
  EXPECT_TRUE(EffectEngine::CheckMakeupFaceParsing(faces, 2, kClass));
  // TearDown() gives back just the kinds 0, 1 and 2, so these three are released here.
  for (int kind : {9, 10, 11}) require->RemoveRequire(kind);
}

TEST_F(MakeupCellSupportTest, ShelterFactorIsTheProductOverTheListedParts) {
  ASSERT_NE(UpdateFace(1), nullptr);
  // Face 1 now has weight 0.5 for part 3 and 0.25 for part 4, numbers whose products are exact in
  // a float.
  SetShelterWeight(1, 3, 0.5f);
  SetShelterWeight(1, 4, 0.25f);
  const ServiceEngine::Face2DService& faces = *m_context->GetFace2DService();
  // An empty list is an empty product, so the factor is 1 and the makeup keeps its full strength.
  EXPECT_FLOAT_EQ(EffectEngine::MakeupShelterFactor(faces, 1, {}), 1.0f);
  EXPECT_FLOAT_EQ(EffectEngine::MakeupShelterFactor(faces, 1, {3}), 0.5f);
  EXPECT_FLOAT_EQ(EffectEngine::MakeupShelterFactor(faces, 1, {3, 4}), 0.125f);
  // A part listed twice counts twice: 0.5 * 0.5 = 0.25. The list is not reduced to distinct parts.
  EXPECT_FLOAT_EQ(EffectEngine::MakeupShelterFactor(faces, 1, {3, 3}), 0.25f);
  // Parts outside 0 .. 12 and faces without a record weigh 1.
  EXPECT_FLOAT_EQ(EffectEngine::MakeupShelterFactor(faces, 1, {3, 13, -1}), 0.5f);
  EXPECT_FLOAT_EQ(EffectEngine::MakeupShelterFactor(faces, 99, {3, 4}), 1.0f);
}

// A 128 x 128 frame whose back differs from its front, a half-opacity red layer drawn over
// the quad (32, 32) .. (96, 96) as one face.
struct FaceDrawResult {
  FloatImage front;
  FloatImage back;
  bool usedFetch = false;
  bool drewExternally = false;
};

// The quad leaves a margin of 32 pixels on every side, enough room to check that the back stays
// untouched at some distance from it.
constexpr int kDrawSide = 128;
constexpr int kQuad0 = 32;
constexpr int kQuad1 = 96;

// The fixed seed makes each call return the same noise, so the test can call it again to get the
// source values for its expectations.
FloatImage DrawFront() { return lvtest::RandomByteImage(kDrawSide, kDrawSide, 7u); }
FloatImage DrawBack() { return FloatImage(kDrawSide, kDrawSide, 0.0f); }

FaceDrawResult DrawOneFace(ServiceEngine::ServiceContext* context) {
  FaceDrawResult result;
  ServiceEngine::GLBlendColorLayerFilter filter;
  filter.m_pServiceContextRef = context;
  filter.SetForceDisableFBOFetch(false);
  filter.m_nBlendMode = 0;
  // Leaves both images without pixels. The test asserts on that before it indexes into them.
  if (!filter.Initialize()) return result;
  filter.SetCanvasSize(kDrawSide, kDrawSide);
  filter.m_fAlpha = 0.5f;
  filter.m_fMixColor[0] = 1.0f;
  // Read after Initialize(), with fetch not forced off, so it tells which of the two paths the
  // filter chose on this context.
  result.usedFetch = filter.m_bUseFBOFetch;

  lvtest::TestFrame frame(context, DrawFront(), DrawBack());
  const float q0 = kQuad0;
  const float q1 = kQuad1;
  const float positions[8] = {q0, q0, q1, q0, q0, q1, q1, q1};
  // Two triangles, 0-1-2 and 1-3-2, that share the diagonal from corner 1 to corner 2 and have the
  // same winding. Together they cover the quad without overlap, so no pixel is blended twice.
  const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
  // The rectangle is the region that is copied to the back when the filter cannot fetch. It has to
  // cover the mesh drawn by the callback, because that path blends with what it samples from the
  // copy.
  EffectEngine::DrawMakeupFace(filter, frame.Pair(), LVCore::Rect_<float>(q0, q0, q1 - q0, q1 - q0),
                               [&]() {
                                 filter.FilterMeshTriGrid(positions, nullptr, nullptr, indices, 6);
                               });
  result.drewExternally = filter.m_bExternalFBO;
  result.front = frame.ReadFront();
  result.back = frame.ReadBack();
  // The frame is declared after the filter and is therefore destroyed first. Unbinding here leaves
  // the filter without a source from it.
  filter.BindSource(nullptr, 0);
  return result;
}

// Half open on both axes: pixels 32..95 belong to the quad, 64 per side.
bool InQuad(int x, int y) { return x >= kQuad0 && x < kQuad1 && y >= kQuad0 && y < kQuad1; }

TEST_F(MakeupCellSupportTest, OneFaceIsDrawnIntoTheFrontFromTheRegionCopiedToTheBack) {
  const FaceDrawResult copied = DrawOneFace(m_context.get());
  ASSERT_FALSE(copied.front.pixels.empty());
  EXPECT_FALSE(copied.usedFetch);
  EXPECT_TRUE(copied.drewExternally);
  const FloatImage front = DrawFront();
  const FloatImage back = DrawBack();
  int mixed = 0;
  for (int y = 0; y < kDrawSide; ++y) {
    for (int x = 0; x < kDrawSide; ++x) {
      for (int c = 0; c < 3; ++c) {
        const float src = front.At(x, y, c);
        const float red = c == 0 ? 1.0f : 0.0f;
        // Half of the source plus half of the layer: a source value of 0.2 becomes 0.6 in red and
        // 0.1 in green and blue. Outside the quad the source must come through unchanged.
        const float expected = InQuad(x, y) ? 0.5f * src + 0.5f * red : src;
        ASSERT_NEAR(copied.front.At(x, y, c), expected, 1.5f * kLevel) << x << "," << y;
        // The back holds the front's region and keeps the rest well away from it.
        if (InQuad(x, y)) {
          ASSERT_NEAR(copied.back.At(x, y, c), src, kLevel * 0.5f) << x << "," << y;
        } else if (x < kQuad0 - 8 || x >= kQuad1 + 8 || y < kQuad0 - 8 || y >= kQuad1 + 8) {
          ASSERT_NEAR(copied.back.At(x, y, c), back.At(x, y, c), kLevel * 0.5f) << x << "," << y;
        }
      }
      mixed += InQuad(x, y) ? 1 : 0;
    }
  }
  EXPECT_EQ(mixed, 64 * 64);

  // With framebuffer fetch the back is never touched and the front comes out the same.
  m_manager.reset();
  m_context.reset();
  std::unique_ptr<ServiceEngine::ServiceContext> fetchContext;
  {
    // The GPU name is replaced just while the context is being constructed, so the second run
    // takes the fetch path from what the context learned at that moment.
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    fetchContext = std::make_unique<ServiceEngine::ServiceContext>();
  }
  const FaceDrawResult fetched = DrawOneFace(fetchContext.get());
  ASSERT_FALSE(fetched.front.pixels.empty());
  EXPECT_TRUE(fetched.usedFetch);
  EXPECT_TRUE(fetched.drewExternally);
  EXPECT_LE(lvtest::MaxDifference(fetched.front, copied.front), kLevel * 1.01f);
  // The back is still black all over: with fetch the shader reads the target itself and no copy is
  // made.
  EXPECT_LE(lvtest::MaxDifference(fetched.back, back), kLevel * 0.5f);
  fetchContext.reset();
}

TEST_F(MakeupCellSupportTest, PathListControlListsThePathsAndHandsBackASelectionInsideIt) {
  const std::vector<std::string> paths = {"/fx/makeup/blush_01.png", "/fx/makeup/blush_02.png"};
  std::vector<std::pair<int32_t, std::string>> applied;
  EffectEngine::ParamPathListControl* control = EffectEngine::AddMakeupPathListControl(
      m_cell, paths, [&](int32_t i, const std::string& p) { applied.emplace_back(i, p); });
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->GetControlType(), 12);
  EXPECT_EQ(control->GetParamFlag(), -1);
  EXPECT_EQ(control->GetLabel(), "素材列表");
  EXPECT_EQ(control->GetKeyName(), "PathList");
  ASSERT_EQ(control->GetItems().size(), 2u);
  EXPECT_EQ(control->GetItems()[0].strLabel, "0.blush_01.png");
  EXPECT_EQ(control->GetItems()[1].strLabel, "1.blush_02.png");
  EXPECT_EQ(control->GetItems()[1].strPath, paths[1]);
  EXPECT_EQ(control->GetCurrentIndex(), 0);
  EXPECT_FALSE(control->IsChanged());
  ASSERT_EQ(m_cell.m_vecExposedParamControls.size(), 1u);
  EXPECT_EQ(m_cell.m_vecExposedParamControls[0], control);

  // 2 is one past the end of the two paths. Neither it nor the negative or the large index may
  // reach the callback, which can then use the index on its list without a check of its own.
  for (int32_t outside : {2, -1, 1000}) {
    control->SelectIndex(outside);
    control->Dispatch();
  }
  EXPECT_TRUE(applied.empty());
  control->SelectIndex(1);
  // Changes the path of the selected item. The callback gets this new path together with the
  // index, not the one the control was built with.
  control->SetCurrentPath("/tuned/blush_03.png");
  control->Dispatch();
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].first, 1);
  EXPECT_EQ(applied[0].second, "/tuned/blush_03.png");
}

TEST_F(MakeupCellSupportTest, RoiSaveOpacityAndFormControlsCarryTheirKeysAndValues) {
  LVCore::Rect_<int> roi;
  // The starting values differ from what the callbacks are expected to deliver, so a callback that
  // was not called is noticed.
  bool save = false;
  float opacity = -1.0f;
  int32_t form = -1;
  EffectEngine::ParamRoiRectControl* roiControl = EffectEngine::AddMakeupRoiRectControl(
      m_cell, LVCore::Rect_<int>(10, 20, 30, 40), [&](const LVCore::Rect_<int>& r) { roi = r; });
  EffectEngine::ParamBoolControl* saveControl =
      EffectEngine::AddMakeupSaveOrgDataControl(m_cell, true, [&](bool v) { save = v; });
  EffectEngine::ParamSliderControl* opacityControl =
      EffectEngine::AddMakeupOpacityControl(m_cell, 0.6f, [&](float v) { opacity = v; });
  ParamComboBoxControl* formControl =
      EffectEngine::AddMakeupFaceParsingFormControl(m_cell, 2, [&](int32_t v) { form = v; });
  ASSERT_EQ(m_cell.m_vecParamControls.size(), 4u);

  EXPECT_EQ(roiControl->GetControlType(), 16);
  EXPECT_EQ(roiControl->GetLabel(), "素材Roi");
  EXPECT_EQ(roiControl->GetKeyName(), "RoiRect");
  EXPECT_EQ(roiControl->GetParamFlag(), -1);
  EXPECT_TRUE(roiControl->IsVisible());
  EXPECT_FLOAT_EQ(roiControl->GetValue()[3], 40.0f);
  EXPECT_FLOAT_EQ(roiControl->GetDefaultValue()[0], 10.0f);
  EXPECT_FALSE(roiControl->IsChanged());
  // Truncated toward zero; values no integer holds saturate or read 0.
  const float tuned[4] = {-1.7f, 2.9f, 1e30f, std::nanf("")};
  ASSERT_TRUE(roiControl->SetValue(tuned, 4));
  roiControl->Dispatch();
  EXPECT_EQ(RectValues(roi), (std::vector<int>{-1, 2, INT32_MAX, 0}));

  EXPECT_EQ(saveControl->GetControlType(), 1);
  EXPECT_EQ(saveControl->GetLabel(), "保存原始数据");
  EXPECT_EQ(saveControl->GetKeyName(), "SaveOrgData");
  EXPECT_TRUE(saveControl->GetValue());
  EXPECT_TRUE(saveControl->GetDefaultValue());
  // Built with true, this control counts as changed from the start, unlike the rectangle and form
  // controls, so the dispatch below delivers the value without any edit.
  EXPECT_TRUE(saveControl->IsChanged());
  saveControl->Dispatch();
  EXPECT_TRUE(save);

  EXPECT_EQ(opacityControl->GetControlType(), 0);
  EXPECT_EQ(opacityControl->GetLabel(), "透明度");
  EXPECT_EQ(opacityControl->GetKeyName(), "Opacity");
  EXPECT_FLOAT_EQ(opacityControl->GetLowerBound(), 0.0f);
  // The slider works on the 0..1 factor of the member, not on the percentage that the file holds.
  EXPECT_FLOAT_EQ(opacityControl->GetUpperBound(), 1.0f);
  EXPECT_FLOAT_EQ(opacityControl->GetValue(), 0.6f);
  EXPECT_FLOAT_EQ(opacityControl->GetDefaultValue(), 0.6f);
  EXPECT_EQ(opacityControl->GetUnit(), "");
  opacityControl->SetValue(0.25f);
  // The slider is marked as changed by hand between setting the value and dispatching.
  opacityControl->SetChanged(true);
  opacityControl->Dispatch();
  EXPECT_FLOAT_EQ(opacity, 0.25f);

  EXPECT_EQ(formControl->GetControlType(), 11);
  EXPECT_EQ(formControl->GetLabel(), "蒙版处理类型");
  EXPECT_EQ(formControl->GetKeyName(), "Maskdealtype");
  ASSERT_EQ(formControl->GetItems().size(), 3u);
  EXPECT_EQ(formControl->GetItems()[0].strLabel, "AllInOneMask");
  EXPECT_EQ(formControl->GetItems()[1].strLabel, "独立MaskWarp");
  EXPECT_EQ(formControl->GetItems()[2].strLabel, "独立Mask不Warp");
  EXPECT_EQ(formControl->GetCurrentValue(), 2);
  EXPECT_FALSE(formControl->IsChanged());
  formControl->SelectIndex(1);
  formControl->Dispatch();
  EXPECT_EQ(form, 1);

  // A combo without a key keeps an empty one.
  ParamComboBoxControl* version = EffectEngine::AddMakeupComboControl(
      m_cell, "模特图版本", nullptr, {{1, "Ver01-原始模特图"}, {2, "Ver02-左右对称"}}, 2, nullptr);
  EXPECT_EQ(version->GetKeyName(), "");
  // The items carry the values 1 and 2, so the current value 2 is found at index 1. Value and
  // index are not interchangeable in this combo.
  EXPECT_EQ(version->GetCurrentIndex(), 1);
}

TEST_F(MakeupCellSupportTest, BlendTypeComboIsLabelledWithTheRegisteredTips) {
  ServiceEngine::GlobalStateService* state = m_context->GetGlobalStateService();
  // Without tips the fourteen items have empty labels.
  ParamComboBoxControl* bare = EffectEngine::AddMakeupBlendTypeControl(m_cell, 0, nullptr);
  ASSERT_EQ(bare->GetItems().size(), 14u);
  for (const auto& item : bare->GetItems()) EXPECT_EQ(item.strLabel, "");

  // The tips are registered before the second control is made, which then carries them as its
  // labels.
  for (const auto& tip : EffectEngine::EffectEngineImpl::BlendModeTips()) {
    state->RegisterTip(tip.pKey, tip.pTip);
  }
  int32_t applied = -2;
  ParamComboBoxControl* combo =
      EffectEngine::AddMakeupBlendTypeControl(m_cell, 3, [&](int32_t v) { applied = v; });
  EXPECT_EQ(combo->GetControlType(), 11);
  EXPECT_EQ(combo->GetLabel(), "叠加类型");
  EXPECT_EQ(combo->GetKeyName(), "BlendType");
  EXPECT_EQ(combo->GetParamFlag(), -1);
  ASSERT_EQ(combo->GetItems().size(), 14u);
  // In this combo the value of an item equals its position, so selecting index 13 below delivers
  // blend type 13.
  for (int i = 0; i < 14; ++i) EXPECT_EQ(combo->GetItems()[i].nValue, i);
  EXPECT_EQ(combo->GetItems()[0].strLabel, state->GetTip("NORMAL"));
  EXPECT_EQ(combo->GetItems()[2].strLabel, state->GetTip("SOFT_LIGHT"));
  EXPECT_EQ(combo->GetItems()[13].strLabel, state->GetTip("ADD"));
  // The comparisons above would also hold if both sides were empty; this makes sure a tip was
  // really found.
  EXPECT_FALSE(combo->GetItems()[0].strLabel.empty());
  EXPECT_EQ(combo->GetCurrentValue(), 3);
  EXPECT_FALSE(combo->IsChanged());
  combo->SelectIndex(13);
  combo->Dispatch();
  EXPECT_EQ(applied, 13);

  // A blend type that names no mode leaves the combo without a current item.
  ParamComboBoxControl* none = EffectEngine::AddMakeupBlendTypeControl(m_cell, -1, nullptr);
  // With no current item the value still reads 0, which is also the value of the first mode. The
  // index -1 is what tells the two apart.
  EXPECT_EQ(none->GetCurrentIndex(), -1);
  EXPECT_EQ(none->GetCurrentValue(), 0);
}

}  // namespace
