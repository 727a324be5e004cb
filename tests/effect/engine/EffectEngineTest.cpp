// The effect engine and its facade on the shared surfaceless context: initialisation, effect
// data loaded from files, the handle operations, the active list, a frame, the built-in
// cells and the renderer configuration's view of the loaded cells.

#include <GLES3/gl32.h>
#include <android/log.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/EffectEngineImpl.h"
#include "effect/engine/EffectManager.h"
#include "effect/engine/EngineInterface.h"
#include "effect/engine/ParamControl.h"
#include "effect/filters/EffectDrawAlphabetCell.h"
#include "effect/filters/EffectFilterBlendImageAnchorCell.h"
#include "effect/params/RendererConfig.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/core/UVMapService.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/PixelTestSupport.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace EffectEngine {
namespace {

constexpr int kSize = 16;

// A texture name the test owns; without storage when `withStorage` is false.
class OwnedTexture {
 public:
  // Without storage the name is generated but never bound or given an image. The early return
  // still leaves it in m_name, so the destructor deletes it in both cases.
  explicit OwnedTexture(bool withStorage = true) {
    glGenTextures(1, &m_name);
    if (!withStorage) return;
    const lvtest::Pixels pixels = lvtest::RandomPixels(kSize, kSize, 3);
    glBindTexture(GL_TEXTURE_2D, m_name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  ~OwnedTexture() { glDeleteTextures(1, &m_name); }
  OwnedTexture(const OwnedTexture&) = delete;
  OwnedTexture& operator=(const OwnedTexture&) = delete;
  // Signed, to match Render, which takes and returns texture names as int and uses -1 for failure.
  int Name() const { return static_cast<int>(m_name); }

 private:
  GLuint m_name = 0;
};

// An engine over a context whose built-in resources live in a directory of the test.
class EffectEngineTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_engine_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_strRoot = pattern + "/";
    m_pContext = std::make_unique<ServiceEngine::ServiceContext>();
    // Effect files are named relative to this directory: WriteFile puts them here, and
    // CreateEffectData gets the bare file name.
    m_pContext->GetPathService()->SetPath(m_strRoot, ServiceEngine::kPathTypeBuiltIn);
    m_pEngine = std::make_unique<EngineInterface>();
  }
  void TearDown() override {
    // The engine keeps a raw pointer to the context, so it has to go first. Both are released
    // before the base class ends the GL environment.
    m_pEngine.reset();
    m_pContext.reset();
    std::filesystem::remove_all(m_strRoot);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    lvtest::GLTest::TearDown();
  }

  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(m_strRoot + name) << text;
  }
  // A failed ASSERT leaves this helper but not the test that called it, which is why the tests
  // check the number of handles before they index them.
  void Initialize() {
    m_pEngine->SetServiceContext(m_pContext.get());
    ASSERT_TRUE(m_pEngine->Initialize());
  }
  // Initialised, with one file loaded.
  std::vector<EffectData*> Load(const std::string& text) {
    // Initialisation comes first because an engine that is not initialised answers a load with an
    // empty list.
    Initialize();
    WriteFile("effects.json", text);
    return m_pEngine->CreateEffectData("effects.json");
  }
  EffectEngineImpl& Impl() { return *m_pEngine->GetEngine(); }
  // The handle stores an untyped shared pointer, so the cast is unchecked and relies on cells
  // being stored as EffectBaseCell. An empty handle gives null, but the handle pointer itself must
  // not be null.
  static EffectBaseCell* CellOf(EffectData* handle) {
    return static_cast<EffectBaseCell*>(handle->get());
  }

  std::string m_strRoot;
  std::unique_ptr<ServiceEngine::ServiceContext> m_pContext;
  std::unique_ptr<EngineInterface> m_pEngine;
};

// One known effect, one unknown name whose handle stays without a cell, and one effect with a
// degree of flag 4 that starts at 0. The tests refer to them by index 0, 1 and 2.
constexpr char kThreeEffects[] =
    R"({"Effects": [{"EffectName": "BrightEye"}, {"EffectName": "NoSuchEffect"},
                    {"EffectName": "NONE", "DegreeParam": {"ParamFlag": 4, "Default": 0}}]})";

TEST_F(EffectEngineTest, InitializeWithoutAContextFailsAndCanBeRetried) {
  {
    lvtest::LogCapture log;
    EXPECT_FALSE(m_pEngine->Initialize());
    bool found = false;
    for (const lvtest::LogEntry& e : log.Entries()) {
      if (e.text == "EffectEngineImpl::Initialize::m_pRefServiceContext is nullptr") {
        found = true;
        EXPECT_EQ(e.tag, "EffectEngine");
        EXPECT_EQ(e.priority, ANDROID_LOG_ERROR);
      }
    }
    EXPECT_TRUE(found);
  }
  // The failed attempt must leave nothing half built, so that the same engine can be initialised
  // once the context is set.
  EXPECT_FALSE(Impl().IsInitialized());
  EXPECT_EQ(Impl().GetEffectManager(), nullptr);

  m_pEngine->SetServiceContext(m_pContext.get());
  EXPECT_TRUE(m_pEngine->Initialize());
  EXPECT_EQ(Impl().m_pServiceContextRef, m_pContext.get());
  ASSERT_NE(Impl().GetEffectManager(), nullptr);
  EXPECT_EQ(Impl().GetEffectManager()->m_pServiceContextRef, m_pContext.get());
  ASSERT_NE(Impl().GetDoubleBuffer(), nullptr);
  EXPECT_EQ(Impl().GetDoubleBuffer()->m_pServiceContextRef, m_pContext.get());
}

TEST_F(EffectEngineTest, ASecondInitializeReturnsTrueAndCreatesNothing) {
  Initialize();
  const auto manager = Impl().GetEffectManager();
  const auto doubleBuffer = Impl().GetDoubleBuffer();
  EXPECT_TRUE(m_pEngine->Initialize());
  // Compared with the objects taken before the second call; replacing them would drop the cells
  // the manager already holds.
  EXPECT_EQ(Impl().GetEffectManager(), manager);
  EXPECT_EQ(Impl().GetDoubleBuffer(), doubleBuffer);
}

// The number of Unicode code points of `text` in the CJK Unified Ideographs block; -1 when
// any other character is present.
int HanCount(const std::string& text) {
  int count = 0;
  // Characters of this block take exactly three bytes in UTF-8, so the loop steps by three. A
  // one-byte or two-byte character breaks the pattern and ends in -1, while an empty text gives 0.
  for (std::size_t i = 0; i < text.size(); i += 3) {
    if (i + 3 > text.size()) return -1;
    const auto b0 = static_cast<unsigned char>(text[i]);
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    const auto b2 = static_cast<unsigned char>(text[i + 2]);
    // The first byte must look like 1110xxxx and the other two like 10xxxxxx, which rules out
    // steps that begin in the middle of a character.
    if ((b0 & 0xF0) != 0xE0 || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return -1;
    // Joins the 4, 6 and 6 payload bits. For the bytes E4 B8 80 this is 0x4000 + 0x0E00 + 0 =
    // 0x4E00, the first code point of the block.
    const unsigned code = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
    if (code < 0x4E00 || code > 0x9FFF) return -1;
    ++count;
  }
  return count;
}

TEST_F(EffectEngineTest, TheTuningSwitchRegistersTheFourteenBlendModeTipsInOrder) {
  const std::vector<std::string> keys = {"NORMAL",       "MULTIPLY",   "SOFT_LIGHT",  "LIGHTEN",
                                         "SCREEN",       "OVERLAY",    "COLOR_BURN",  "VIVID_LIGHT",
                                         "DARKEN",       "HARD_LIGHT", "COLOR_DODGE", "COLOR",
                                         "LINEAR_LIGHT", "ADD"};
  const std::vector<EffectEngineImpl::BlendModeTip>& tips = EffectEngineImpl::BlendModeTips();
  ASSERT_EQ(tips.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]);
    EXPECT_EQ(tips[i].pKey, keys[i]);
    const int han = HanCount(tips[i].pTip);
    EXPECT_GE(han, 2);
    EXPECT_LE(han, 4);
  }

  ServiceEngine::GlobalStateService* state = m_pContext->GetGlobalStateService();
  {
    // A separate engine in its own scope shows the state with the switch off: a key that was not
    // registered gives an empty tip.
    EngineInterface plain;
    plain.SetServiceContext(m_pContext.get());
    ASSERT_TRUE(plain.Initialize());
    EXPECT_EQ(state->GetTip("NORMAL"), "");
  }
  // The tips are registered during Initialize, so the switch has to be on before that call.
  state->m_bParamControl = true;
  Initialize();
  for (const EffectEngineImpl::BlendModeTip& tip : tips) {
    EXPECT_EQ(state->GetTip(tip.pKey), tip.pTip) << tip.pKey;
  }
}

TEST_F(EffectEngineTest, CreateEffectDataGivesOneHandlePerEntryInFileOrder) {
  WriteFile("effects.json", kThreeEffects);
  m_pEngine->SetServiceContext(m_pContext.get());
  EXPECT_TRUE(m_pEngine->CreateEffectData("effects.json").empty());  // not initialised
  {
    Initialize();
    lvtest::LogCapture log;
    EXPECT_TRUE(m_pEngine->CreateEffectData(nullptr).empty());
    bool found = false;
    for (const lvtest::LogEntry& e : log.Entries()) {
      if (e.text == "EngineInterface::CreateEffectData:: Effect Path is nullptr") {
        found = true;
        EXPECT_EQ(e.tag, "ServiceEngine");
        EXPECT_EQ(e.priority, ANDROID_LOG_ERROR);
      }
    }
    EXPECT_TRUE(found);
  }
  EXPECT_TRUE(Impl().GetAllEffectData().empty());

  const std::vector<EffectData*> handles = m_pEngine->CreateEffectData("effects.json");
  ASSERT_EQ(handles.size(), 3u);
  EXPECT_EQ(m_pEngine->GetEffectName(handles[0]), "BrightEye");
  // The unknown name keeps its place as a handle without a cell, so handle i still belongs to
  // entry i of the file. Calls on it give neutral answers: an empty name, false or NaN.
  EXPECT_EQ(CellOf(handles[1]), nullptr);
  EXPECT_EQ(m_pEngine->GetEffectName(handles[1]), "");
  EXPECT_FALSE(m_pEngine->InitializeEffect(handles[1]));
  EXPECT_FALSE(m_pEngine->IsEffectEnable(handles[1]));
  EXPECT_TRUE(std::isnan(m_pEngine->GetEffectParamValue(handles[1], 4)));
  EXPECT_EQ(m_pEngine->GetEffectName(handles[2]), "NONE");
  EXPECT_FALSE(CellOf(handles[2])->m_bIsInit);  // the caller initialises
  EXPECT_TRUE(m_pEngine->InitializeEffect(handles[2]));
  EXPECT_TRUE(m_pEngine->IsEffectEnable(handles[2]));
  EXPECT_TRUE(m_pEngine->GetActiveEffectData().empty());

  // A second load goes before the first in the list of all handles.
  const std::vector<EffectData*> more = m_pEngine->CreateEffectData("effects.json");
  ASSERT_EQ(more.size(), 3u);
  const std::vector<EffectData*> all = {more[0],    more[1],    more[2],
                                        handles[0], handles[1], handles[2]};
  EXPECT_EQ(Impl().GetAllEffectData(), all);
  // DestroyEffectData sets the pointer it is given to null. Here that is the loop's own copy, so
  // the list being walked stays as it is.
  for (EffectData* handle : all) m_pEngine->DestroyEffectData(handle);
  EXPECT_TRUE(Impl().GetAllEffectData().empty());
}

TEST_F(EffectEngineTest, ParameterCallsFindTheControlsByFlagAndType) {
  const std::vector<EffectData*> handles = Load(kThreeEffects);
  ASSERT_EQ(handles.size(), 3u);
  EffectData* degree = handles[2];
  // The parameter calls below search the cell's controls, so these are generated first.
  CellOf(degree)->GenerateParamControls();

  EXPECT_TRUE(std::isnan(m_pEngine->GetEffectParamValue(degree, 77)));
  // The check control does carry flag -1, but the value calls refuse a negative flag or a control
  // of another type; reading gives NaN and setting gives false.
  EXPECT_TRUE(std::isnan(m_pEngine->GetEffectParamValue(degree, -1)));
  EXPECT_FALSE(m_pEngine->SetEffectParamValue(degree, -1, 0.6f));
  EXPECT_FALSE(m_pEngine->SetEffectParamValue(degree, 77, 0.6f));
  // Flag 4 exists but belongs to a slider, so the boolean calls do not find a match.
  EXPECT_FALSE(m_pEngine->SetEffectParamBool(degree, true, 4));
  EXPECT_FALSE(m_pEngine->GetEffectParamBool(degree, 4));
  EXPECT_FALSE(m_pEngine->IsEffectRender(degree));

  // The default degree of 0 keeps the effect from rendering, and 0.6 switches it on.
  EXPECT_TRUE(m_pEngine->SetEffectParamValue(degree, 4, 0.6f));
  EXPECT_FLOAT_EQ(m_pEngine->GetEffectParamValue(degree, 4), 0.6f);
  EXPECT_TRUE(m_pEngine->IsEffectRender(degree));

  // The slider comes before the per-face slider of the same flag; the check control has -1.
  const std::map<int32_t, int32_t> types = m_pEngine->GetEffectParamTypes(degree);
  // The map has room for one type per flag, so the slider hides the per-face slider that shares
  // flag 4.
  EXPECT_EQ(types,
            (std::map<int32_t, int32_t>{{-1, kParamControlCheck}, {4, kParamControlSlider}}));
  EXPECT_TRUE(m_pEngine->GetEffectParamTypes(handles[1]).empty());

  EXPECT_FALSE(m_pEngine->SetEffectFaceParamValue(degree, 7, -1, 0.3f));
  EXPECT_TRUE(m_pEngine->SetEffectFaceParamValue(degree, 7, 4, 0.3f));
  // The type map cannot show the per-face slider, so it is looked up directly among the cell's
  // controls.
  const ParamFaceSliderControl* face = nullptr;
  for (ParamControlBase* control : CellOf(degree)->m_vecExposedParamControls) {
    if (control->GetControlType() == kParamControlFaceSlider) {
      face = dynamic_cast<const ParamFaceSliderControl*>(control);
    }
  }
  ASSERT_NE(face, nullptr);
  EXPECT_TRUE(face->HasFaceValue(7));
  EXPECT_FLOAT_EQ(face->GetFaceValue(7), 0.3f);
  EXPECT_FALSE(face->IsChanged());  // applied

  // Handles of no engine, or already destroyed, are absent cells.
  EffectData stranger(std::make_shared<EffectBaseCell>());
  EXPECT_FALSE(m_pEngine->IsEffectEnable(&stranger));
  EXPECT_TRUE(std::isnan(m_pEngine->GetEffectParamValue(&stranger, 4)));
}

TEST_F(EffectEngineTest, HasRequireDataFollowsTheCategoryTable) {
  const std::vector<EffectData*> handles = Load(kThreeEffects);
  ASSERT_EQ(handles.size(), 3u);
  // Only kind 8, whatever the cell needs of its own.
  CellOf(handles[0])->m_vecRequireDataIndex = {8};
  struct Case {
    int32_t category;
    bool expected;
  };
  std::vector<Case> cases;
  // Kind 8 answers for categories 3 and 4 and for no other up to 23, so a category number is not
  // the same thing as a kind number.
  for (int32_t category = 0; category <= 23; ++category) {
    cases.push_back({category, category == 3 || category == 4});
  }
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE("category " + std::to_string(c.category));
    EXPECT_EQ(m_pEngine->HasRequireData(handles[0], c.category), c.expected);
    EXPECT_FALSE(m_pEngine->HasRequireData(handles[1], c.category));  // no cell
    EXPECT_FALSE(m_pEngine->HasRequireData(handles[2], c.category));  // needs nothing
  }
}

TEST_F(EffectEngineTest, TheActiveListTakesSinglesAtTheBackAndListsAtTheFront) {
  const std::vector<EffectData*> handles = Load(kThreeEffects);
  ASSERT_EQ(handles.size(), 3u);
  for (EffectData* handle : handles) {
    // The test on *handle skips the handle without a cell, on which the call would go through a
    // null pointer.
    if (*handle) CellOf(handle)->AddUniqueIndex(8);
  }
  ServiceEngine::RequireDataService* require = m_pContext->GetRequireDataService();

  // Added alone, handle 2 goes to the back; the list is then put before it as a block, giving 0,
  // 1, 2. The manager instead keeps the order of the calls, so its first cell is that of handle 2
  // and its second that of handle 0.
  m_pEngine->AddEffectData(handles[2]);
  m_pEngine->AddEffectDataList({handles[0], handles[1]});

  EXPECT_EQ(m_pEngine->GetActiveEffectData(),
            (std::vector<EffectData*>{handles[0], handles[1], handles[2]}));
  const auto& cells = Impl().GetEffectManager()->GetEffects();
  ASSERT_EQ(cells.size(), 2u);  // the handle without a cell adds none
  EXPECT_EQ(cells[0].get(), CellOf(handles[2]));
  EXPECT_EQ(cells[1].get(), CellOf(handles[0]));
  // One count from each of the two cells that need kind 8. ClearEffectData must give both back.
  EXPECT_EQ(require->GetRequireCount(8), 2);

  m_pEngine->ClearEffectData();
  EXPECT_TRUE(m_pEngine->GetActiveEffectData().empty());
  EXPECT_TRUE(Impl().GetEffectManager()->GetEffects().empty());
  EXPECT_EQ(require->GetRequireCount(8), 0);
  EXPECT_FALSE(CellOf(handles[0])->m_bIsRegistered);
}

TEST_F(EffectEngineTest, AddEffectDataAttachesOnlyInAnInitialisedEngine) {
  const std::vector<EffectData*> handles = Load(kThreeEffects);
  ASSERT_EQ(handles.size(), 3u);
  CellOf(handles[0])->AddUniqueIndex(8);
  // Releasing the engine keeps its handles and their cells, so handle 0 can still be added
  // afterwards.
  Impl().Release();
  ASSERT_FALSE(Impl().IsInitialized());

  m_pEngine->AddEffectData(handles[0]);

  EXPECT_EQ(m_pEngine->GetActiveEffectData(), std::vector<EffectData*>{handles[0]});
  // The active list takes the handle, but without an initialised engine the cell is not attached
  // and its data is not counted.
  EXPECT_FALSE(CellOf(handles[0])->m_bIsRegistered);
  EXPECT_EQ(m_pContext->GetRequireDataService()->GetRequireCount(8), 0);
}

TEST_F(EffectEngineTest, ADestroyedHandleLeavesEveryListAndItsCellStopsRendering) {
  std::vector<EffectData*> handles = Load(kThreeEffects);
  ASSERT_EQ(handles.size(), 3u);
  CellOf(handles[0])->AddUniqueIndex(8);
  m_pEngine->AddEffectDataList(handles);
  // A weak pointer watches the cell without keeping it alive. It expires once each list and the
  // handle have let go, which makes it the check for a forgotten reference.
  std::weak_ptr<void> cell = *handles[0];
  // DestroyEffectData nulls the variable it is given, so the old address is saved beforehand. It
  // is used from then on as a value to look up and is not dereferenced here.
  EffectData* destroyed = handles[0];

  m_pEngine->DestroyEffectData(handles[0]);

  EXPECT_EQ(handles[0], nullptr);
  EXPECT_EQ(m_pEngine->GetActiveEffectData(), (std::vector<EffectData*>{handles[1], handles[2]}));
  // Two handles remain but just one cell, because handle 1 never had one. The lists of handles and
  // of cells therefore differ in length.
  EXPECT_EQ(Impl().GetAllEffectData().size(), 2u);
  EXPECT_EQ(Impl().GetEffectManager()->GetEffects().size(), 1u);
  EXPECT_EQ(m_pEngine->GetEffectDataList().size(), 1u);
  EXPECT_TRUE(cell.expired());
  EXPECT_EQ(m_pContext->GetRequireDataService()->GetRequireCount(8), 0);
  // The stale copy is no longer a handle of the engine.
  EXPECT_FALSE(m_pEngine->IsEffectEnable(destroyed));
  m_pEngine->AddEffectData(destroyed);
  // An unknown address is ignored by both adding and destroying, so the lists keep their size.
  EXPECT_EQ(m_pEngine->GetActiveEffectData().size(), 2u);
  m_pEngine->DestroyEffectData(destroyed);
  EXPECT_EQ(Impl().GetAllEffectData().size(), 2u);
}

TEST_F(EffectEngineTest, RenderRejectsBadArgumentsAndAnIncompletePair) {
  OwnedTexture input;
  OwnedTexture output;
  m_pEngine->SetServiceContext(m_pContext.get());
  EXPECT_EQ(m_pEngine->Render(input.Name(), output.Name(), kSize, kSize, 0, 0, GL_RGBA), -1);
  Initialize();
  ServiceEngine::UVMapService* map = m_pContext->GetUVMapService();
  // The map serves as a witness: its stage moves from 0 to 1 when a frame really runs, so a
  // rejected call that still did some work would show.
  map->SetEnable(true);
  map->SetProcImageSize(kSize, kSize);
  ASSERT_EQ(map->m_nDataStage, 0);

  struct Case {
    const char* name;
    int input, output, width, height;
  };
  const std::vector<Case> cases = {
      {"no input", 0, output.Name(), kSize, kSize},
      {"no output", input.Name(), 0, kSize, kSize},
      {"zero width", input.Name(), output.Name(), 0, kSize},
      {"negative height", input.Name(), output.Name(), kSize, -3},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m_pEngine->Render(c.input, c.output, c.width, c.height, 0, 0, GL_RGBA), -1);
  }
  // A texture without storage leaves the back frame buffer incomplete: nothing runs.
  OwnedTexture empty(false);
  {
    lvtest::LogCapture log;
    EXPECT_EQ(m_pEngine->Render(input.Name(), empty.Name(), kSize, kSize, 0, 0, GL_RGBA), -1);
  }
  // Still 0 after the four bad argument sets and the incomplete pair, so each was turned away
  // before the frame began.
  EXPECT_EQ(map->m_nDataStage, 0);

  // No swap took place, so the input texture is still in front and its name is the result. A
  // caller must use the returned name and not assume the output.
  EXPECT_EQ(m_pEngine->Render(input.Name(), output.Name(), kSize, kSize, 0, 0, GL_RGBA),
            input.Name());
  EXPECT_EQ(map->m_nDataStage, 1);
}

TEST_F(EffectEngineTest, TheResultIsTheFrontTextureAlsoAfterTheWarpSwapped) {
  const std::vector<EffectData*> handles = Load(kThreeEffects);
  ASSERT_EQ(handles.size(), 3u);
  // Its degree is 0, so the effect itself does not render and a swap can come from the warp alone.
  m_pEngine->AddEffectData(handles[2]);
  OwnedTexture input;
  OwnedTexture output;
  EXPECT_EQ(m_pEngine->Render(input.Name(), output.Name(), kSize, kSize, 0, 0, GL_RGBA),
            input.Name());
  // With the map written the manager warps and swaps: the output holds the frame.
  ServiceEngine::UVMapService* map = m_pContext->GetUVMapService();
  map->SetEnable(true);
  map->SetProcImageSize(kSize, kSize);
  // The map is cleared and then marked as written; the mark is what makes the manager warp, even
  // though no effect has written to the map.
  map->ClearMap();
  map->MarkWritten();
  EXPECT_EQ(m_pEngine->Render(input.Name(), output.Name(), kSize, kSize, 0, 0, GL_RGBA),
            output.Name());
}

TEST_F(EffectEngineTest, TheTextOverlayIsMadeWhenSwitchedOnInAnInitialisedEngine) {
  m_pEngine->SetServiceContext(m_pContext.get());
  // The request is not remembered: after the later Initialize there is still no overlay, and the
  // call has to be made again.
  m_pEngine->SetEnableDrawAlphabet(true);
  EXPECT_EQ(Impl().GetDrawAlphabetCell(), nullptr);  // not initialised yet
  m_pEngine->SetAlphabetTexts({"ignored"});

  ASSERT_TRUE(m_pEngine->Initialize());
  EXPECT_EQ(Impl().GetDrawAlphabetCell(), nullptr);
  m_pEngine->SetEnableDrawAlphabet(true);
  const std::shared_ptr<EffectDrawAlphabetCell> overlay = Impl().GetDrawAlphabetCell();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->m_pServiceContextRef, m_pContext.get());
  m_pEngine->SetAlphabetTexts({"iso 100", "lux 300"});
  EXPECT_EQ(overlay->m_vecTexts, (std::vector<std::string>{"iso 100", "lux 300"}));
  m_pEngine->SetEnableDrawAlphabet(true);
  // Switching on twice keeps the first overlay, so the texts it was given are not lost.
  EXPECT_EQ(Impl().GetDrawAlphabetCell(), overlay);

  // Release drops the overlay, the manager and the buffer pair together. The local shared pointer
  // still keeps this one overlay alive until the test ends.
  Impl().Release();
  EXPECT_EQ(Impl().GetDrawAlphabetCell(), nullptr);
  EXPECT_EQ(Impl().GetEffectManager(), nullptr);
  EXPECT_EQ(Impl().GetDoubleBuffer(), nullptr);
}

TEST_F(EffectEngineTest, TheAnchoredMaterialIsBuiltOnlyWithItsTestSwitch) {
  Initialize();
  EXPECT_EQ(Impl().GetAnchorMaterialCell(), nullptr);

  EngineInterface anchored;
  anchored.SetServiceContext(m_pContext.get());
  // The switch has to be set before Initialize, which is where the cell is built.
  anchored.GetEngine()->SetEnableAnchorMaterialForTesting(true);
  ASSERT_TRUE(anchored.Initialize());
  const std::shared_ptr<EffectFilterBlendImageAnchorCell> cell =
      anchored.GetEngine()->GetAnchorMaterialCell();
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->GetEffectName(), "FilterBlendImageAnchor");
  EXPECT_EQ(cell->m_pServiceContextRef, m_pContext.get());
  EXPECT_EQ(cell->m_strDirectory, "");
  ASSERT_NE(cell->m_pDegreeParam, nullptr);
  // Flag -1 matches no caller's parameter, as the value calls refuse it, so the cell stays at its
  // default degree of 1.
  EXPECT_EQ(cell->m_pDegreeParam->GetParamFlag(), -1);
  EXPECT_FLOAT_EQ(cell->m_pDegreeParam->GetDefaultDegree(), 1.0f);
}

TEST_F(EffectEngineTest, WithoutItsEngineTheFacadeGivesNeutralResults) {
  class Orphan : public EngineInterface {
   public:
    // Dropping the engine in the constructor means that the calls below have nothing behind them.
    Orphan() { ResetEngine(); }
  } orphan;
  EffectData* handle = nullptr;
  orphan.SetServiceContext(m_pContext.get());
  orphan.SetEnableDrawAlphabet(true);
  EXPECT_FALSE(orphan.Initialize());
  // The texture names 1 and 2 need not exist, since without an engine the call returns before a
  // texture is used.
  EXPECT_EQ(orphan.Render(1, 2, kSize, kSize, 0, 0, GL_RGBA), -1);
  EXPECT_TRUE(orphan.CreateEffectData("effects.json").empty());
  orphan.DestroyEffectData(handle);
  EXPECT_TRUE(orphan.GetActiveEffectData().empty());
  EXPECT_TRUE(orphan.GetEffectDataList().empty());
  EXPECT_FALSE(orphan.IsEffectRender(handle));
  EXPECT_TRUE(std::isnan(orphan.GetEffectParamValue(handle, 4)));
  EXPECT_EQ(orphan.GetLoadedCellCount(), 0u);
  EXPECT_FALSE(orphan.CellHasRequireData(0, 1));
}

TEST_F(EffectEngineTest, TheLoadedCellsAreListedInLoadOrderForTheRendererConfiguration) {
  Initialize();
  EXPECT_TRUE(m_pEngine->GetEffectDataList().empty());
  EXPECT_EQ(m_pEngine->GetLoadedCellCount(), 0u);
  WriteFile("first.json", R"({"Effects": [{"EffectName": "BrightEye"}, {"EffectName": "X"},
                                          {"EffectName": "Sharpness"}]})");
  WriteFile("second.json", R"({"Effects": [{"EffectName": "LocalWarp"},
                                           {"EffectName": "FaceSticker"}]})");
  // Three handles come back although "X" is unknown and gets no cell. Over both files this makes
  // five handles but four cells.
  ASSERT_EQ(m_pEngine->CreateEffectData("first.json").size(), 3u);
  ASSERT_EQ(m_pEngine->CreateEffectData("second.json").size(), 2u);

  // A reference to the engine's own list of shared cells, so the needs changed below are the ones
  // the configuration sees.
  const std::vector<std::shared_ptr<EffectBaseCell>>& cells = m_pEngine->GetEffectDataList();
  std::vector<std::string> names;
  for (const auto& cell : cells) names.push_back(cell->GetEffectName());
  EXPECT_EQ(names,
            (std::vector<std::string>{"BrightEye", "Sharpness", "LocalWarp", "FaceSticker"}));
  EXPECT_EQ(m_pEngine->GetLoadedCellCount(), 4u);
  // The cells' own needs are not the subject here.
  for (const auto& cell : cells) cell->m_vecRequireDataIndex.clear();

  Lucernova::RendererConfig config;
  config.SetMagicEngine(m_pEngine.get());
  // A getter that gives 0 for each parameter keeps the configuration from depending on real
  // settings.
  config.SetParamGetter([](int32_t) { return 0.0f; });
  ASSERT_TRUE(config.GenerateEngineRuntimeFaceConfig());
  EXPECT_EQ(config.GetEngineFaceConfig()->EnableGender, false);
  EXPECT_EQ(config.GetEngineFaceConfig()->EnableAge, false);

  // Gender from the first cell, age from the last: every cell is asked.
  cells.front()->AddUniqueIndex(1);
  cells.back()->AddUniqueIndex(2);
  EXPECT_TRUE(m_pEngine->CellHasRequireData(0, Lucernova::kFaceDataCategory_Gender));
  // The cells have indexes 0 to 3, so 4 is one past the end and must give false instead of reading
  // outside the list.
  EXPECT_FALSE(m_pEngine->CellHasRequireData(4, Lucernova::kFaceDataCategory_Gender));
  // The configuration is generated again because the one made above was built from the needs at
  // that time, when the lists were empty.
  ASSERT_TRUE(config.GenerateEngineRuntimeFaceConfig());
  EXPECT_EQ(config.GetEngineFaceConfig()->EnableGender, true);
  EXPECT_EQ(config.GetEngineFaceConfig()->EnableAge, true);
}

}  // namespace
}  // namespace EffectEngine
