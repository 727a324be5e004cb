// The effect manager on the shared surfaceless context: the updates around the cells, the
// order of the cells and their dumps, and how adding, clearing and resetting treat the cells.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/EffectManager.h"
#include "service/core/RequireDataService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/core/UVMapService.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "service/gl/PixelTestSupport.h"
#include "support/GLTestEnvironment.h"

namespace EffectEngine {
namespace {

// Side of both textures and of the frame size given to the UV map. A texture of this size takes 16
// * 16 * 4 = 1024 bytes, and a row of 64 bytes meets the default unpack alignment of 4, so rows
// upload without padding.
constexpr int kSize = 16;

// A texture the test owns, filled with `pixels`.
class OwnedTexture {
 public:
  // Needs a current GL context and at least 1024 bytes in `pixels`; the upload reads that many
  // without checking the size.
  explicit OwnedTexture(const lvtest::Pixels& pixels) {
    glGenTextures(1, &m_name);
    glBindTexture(GL_TEXTURE_2D, m_name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    // Only level 0 is uploaded. The default minifying filter reads mipmaps, which would leave the
    // texture incomplete for sampling; nearest also returns texel values unblended, which the
    // exact comparisons rely on.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // The fixture holds its textures in members, so for them this runs in the fixture's destructor,
  // after TearDown, and needs the context current then.
  ~OwnedTexture() { glDeleteTextures(1, &m_name); }
  // A copy would hold the same name, and both destructors would delete it.
  OwnedTexture(const OwnedTexture&) = delete;
  OwnedTexture& operator=(const OwnedTexture&) = delete;
  GLuint Name() const { return m_name; }

 private:
  GLuint m_name = 0;
};

// A cell that records its calls into a shared journal, needs the kinds it is given and, when
// asked, writes offsets into the UV map as a reshaping cell does.
class JournalCell : public EffectBaseCell {
 public:
  JournalCell(std::string name, std::vector<std::string>* journal, std::vector<int32_t> kinds = {})
      : m_pJournal(journal), m_vecKinds(std::move(kinds)) {
    SetEffectName(std::move(name));
  }
  ~JournalCell() override {
    // The suffix records whether the cell was still attached when it died, which is how the tests
    // tell Clear from Reset. The journal must therefore outlive every cell.
    m_pJournal->push_back(GetEffectName() + (m_bIsRegistered ? ".freed-attached" : ".freed"));
  }
  void DeclareRequireData() override {
    EffectBaseCell::DeclareRequireData();
    // The kinds come on top of what the base declares. They have to be in place before the cell is
    // attached, since attaching is what raises their counts.
    for (int32_t kind : m_vecKinds) AddUniqueIndex(kind);
  }
  void Render(ServiceEngine::GLDoubleBuffer* /*doubleBuffer*/) override {
    // Nothing is drawn, so any change in the pair's pixels or in its front buffer comes from the
    // manager and not from a cell.
    m_pJournal->push_back(GetEffectName() + ".Render");
    // Only marks the map as written; its contents stay as the manager cleared them, with no
    // offset.
    if (m_bWritesUVMap) m_pServiceContextRef->GetUVMapService()->MarkWritten();
  }
  void Dump() override { m_pJournal->push_back(GetEffectName() + ".Dump"); }

  std::vector<std::string>* m_pJournal;
  std::vector<int32_t> m_vecKinds;
  bool m_bWritesUVMap = false;
};

class EffectManagerTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_pContext = std::make_unique<ServiceEngine::ServiceContext>();
    m_manager.SetServiceContext(m_pContext.get());
    m_pixels = lvtest::RandomPixels(kSize, kSize, 7);
    m_pFront = std::make_unique<OwnedTexture>(m_pixels);
    // Solid black differs from the random front, so a warp that never reached the back texture
    // would show up as a mismatch.
    m_pBack = std::make_unique<OwnedTexture>(lvtest::SolidPixels(kSize, kSize, 0, 0, 0, 255));
    m_pair.m_pServiceContextRef = m_pContext.get();
    // A failure here ends SetUp and skips the test body, but TearDown still runs.
    ASSERT_TRUE(m_pair.SetData(m_pFront->Name(), m_pBack->Name(), kSize, kSize, 0, 0, GL_RGBA));
  }
  void TearDown() override {
    // Drops the manager's cells while the journal and the context still exist. The manager itself
    // is destroyed later, with the fixture, so its context pointer is cleared before the context
    // goes.
    m_manager.Reset();
    m_manager.m_pServiceContextRef = nullptr;
    m_pContext.reset();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    lvtest::GLTest::TearDown();
  }

  std::shared_ptr<JournalCell> MakeCell(const std::string& name, std::vector<int32_t> kinds = {}) {
    auto cell = std::make_shared<JournalCell>(name, &m_journal, std::move(kinds));
    // The context is set before the kinds are declared, and Render later reaches the UV map
    // through it. The cell is not attached yet; AddEffect does that.
    cell->SetServiceContext(m_pContext.get());
    cell->DeclareRequireData();
    return cell;
  }

  // The UV map enabled and made ready for a frame of the pair's size.
  ServiceEngine::UVMapService* ReadyUVMap() {
    ServiceEngine::UVMapService* map = m_pContext->GetUVMapService();
    map->SetEnable(true);
    map->SetProcImageSize(kSize, kSize);
    // Known starting stage: the tests then see 1 after a clear alone, 3 after a warp, and 0 when
    // the manager left the map alone.
    EXPECT_EQ(map->m_nDataStage, 0);
    return map;
  }

  std::unique_ptr<ServiceEngine::ServiceContext> m_pContext;
  EffectManager m_manager;
  lvtest::Pixels m_pixels;
  std::unique_ptr<OwnedTexture> m_pFront;
  std::unique_ptr<OwnedTexture> m_pBack;
  ServiceEngine::GLDoubleBuffer m_pair;
  // Declared last and so destroyed first, before m_manager; a cell still held by the manager at
  // that point would write to a dead vector.
  std::vector<std::string> m_journal;
};

TEST_F(EffectManagerTest, AnEmptyListStillBuildsTheSkinMaskAndClearsButDoesNotWarpTheMap) {
  ServiceEngine::SegmentMaskService* masks = m_pContext->GetSegmentMaskService();
  // With no cell in the list to ask for the mask, the test registers the requirement itself.
  m_pContext->GetRequireDataService()->AddRequire(
      ServiceEngine::SegmentMaskService::kSkinHSVRequireType);
  ServiceEngine::UVMapService* map = ReadyUVMap();
  ServiceEngine::GLFrameBufferObject* front = m_pair.m_pFrontFBO;

  m_manager.Render(&m_pair);

  // The HSV skin mask was made from the front texture, at its size.
  const ServiceEngine::GLTexture* skin =
      masks->GetTexture(ServiceEngine::SegmentMaskService::kSkinHSVIndex);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->m_nWidth, kSize);
  EXPECT_EQ(skin->m_nHeight, kSize);
  // Cleared for the cells, but nothing wrote offsets: no warp and no swap.
  EXPECT_EQ(map->m_nDataStage, 1);
  EXPECT_EQ(m_pair.m_pFrontFBO, front);
  EXPECT_EQ(lvtest::FirstMismatch(lvtest::ReadTexture(m_pFront->Name(), kSize, kSize), m_pixels),
            "");
}

TEST_F(EffectManagerTest, WithoutAValidPairTheSkinMaskGetsNoTexture) {
  ServiceEngine::SegmentMaskService* masks = m_pContext->GetSegmentMaskService();
  m_pContext->GetRequireDataService()->AddRequire(
      ServiceEngine::SegmentMaskService::kSkinHSVRequireType);
  // Never given textures through SetData, which is what makes it invalid.
  ServiceEngine::GLDoubleBuffer invalid;
  invalid.m_pServiceContextRef = m_pContext.get();
  std::shared_ptr<JournalCell> cell = MakeCell("A");
  m_manager.AddEffect(cell);

  m_manager.Render(&invalid);

  EXPECT_EQ(masks->GetTexture(ServiceEngine::SegmentMaskService::kSkinHSVIndex), nullptr);
  // The cell still renders and dumps: the manager leaves it to the cells to cope with an invalid
  // pair.
  EXPECT_EQ(m_journal, (std::vector<std::string>{"A.Render", "A.Dump"}));
}

TEST_F(EffectManagerTest, WrittenOffsetsWarpTheFrameIntoTheBackAndSwap) {
  ServiceEngine::UVMapService* map = ReadyUVMap();
  std::shared_ptr<JournalCell> cell = MakeCell("Reshape");
  cell->m_bWritesUVMap = true;
  m_manager.AddEffect(cell);
  // Taken before rendering, because a swap exchanges the two pointers; afterwards the front must
  // be this object.
  ServiceEngine::GLFrameBufferObject* back = m_pair.m_pBackFBO;

  m_manager.Render(&m_pair);

  EXPECT_EQ(map->m_nDataStage, 3);
  EXPECT_EQ(m_pair.m_pFrontFBO, back);
  // The map was cleared to no offset, so the warp copies the frame exactly.
  EXPECT_EQ(lvtest::FirstMismatch(lvtest::ReadTexture(m_pBack->Name(), kSize, kSize), m_pixels, 1),
            "");
}

TEST_F(EffectManagerTest, ADisabledUVMapIsNeitherClearedNorWarped) {
  ServiceEngine::UVMapService* map = ReadyUVMap();
  // Switched off only after the map was made ready, so the flag alone keeps the stage at 0; with
  // the map enabled, even an empty list moves it to 1.
  map->m_bEnable = false;
  std::shared_ptr<JournalCell> cell = MakeCell("Reshape");
  m_manager.AddEffect(cell);
  ServiceEngine::GLFrameBufferObject* front = m_pair.m_pFrontFBO;

  m_manager.Render(&m_pair);

  EXPECT_EQ(map->m_nDataStage, 0);
  EXPECT_EQ(m_pair.m_pFrontFBO, front);
}

TEST_F(EffectManagerTest, CellsRenderInListOrderEachFollowedByItsDump) {
  m_manager.AddEffect(MakeCell("A"));
  m_manager.AddEffect(MakeCell("B"));
  m_manager.AddEffect(MakeCell("C"));

  m_manager.Render(&m_pair);

  EXPECT_EQ(m_journal, (std::vector<std::string>{"A.Render", "A.Dump", "B.Render", "B.Dump",
                                                 "C.Render", "C.Dump"}));
}

TEST_F(EffectManagerTest, ACellDisabledBetweenFramesIsSkippedAndStaysAttached) {
  ServiceEngine::RequireDataService* require = m_pContext->GetRequireDataService();
  std::shared_ptr<JournalCell> a = MakeCell("A", {8});
  std::shared_ptr<JournalCell> b = MakeCell("B");
  m_manager.AddEffect(a);
  m_manager.AddEffect(b);
  m_manager.Render(&m_pair);
  // Drops the four entries of the first frame, so the check below sees the second frame only.
  m_journal.clear();

  a->m_bEnable = false;
  m_manager.Render(&m_pair);

  EXPECT_EQ(m_journal, (std::vector<std::string>{"B.Render", "B.Dump"}));
  EXPECT_TRUE(a->m_bIsRegistered);
  // Disabling skips the calls but keeps the requirement, so kind 8 still counts the cell.
  EXPECT_EQ(require->GetRequireCount(8), 1);
  EXPECT_EQ(m_manager.GetEffects().size(), 2u);
}

TEST_F(EffectManagerTest, AddingAttachesAndRemovingDetachesTheCell) {
  ServiceEngine::RequireDataService* require = m_pContext->GetRequireDataService();
  std::shared_ptr<JournalCell> a = MakeCell("A", {5, 8});
  m_manager.AddEffect(a);
  // A null cell is ignored, so the list stays at one.
  m_manager.AddEffect(nullptr);
  ASSERT_EQ(m_manager.GetEffects().size(), 1u);
  EXPECT_TRUE(a->m_bIsRegistered);
  EXPECT_EQ(require->GetRequireCount(5), 1);

  // The local pointer keeps the cell alive after removal, so its state can still be read below.
  EXPECT_TRUE(m_manager.RemoveEffect(a.get()));
  EXPECT_FALSE(m_manager.RemoveEffect(a.get()));
  EXPECT_TRUE(m_manager.GetEffects().empty());
  EXPECT_FALSE(a->m_bIsRegistered);
  EXPECT_EQ(require->GetRequireCount(5), 0);
  EXPECT_EQ(require->GetRequireCount(8), 0);
}

TEST_F(EffectManagerTest, ClearDetachesEveryCellFirstAndFreesThemLastToFirst) {
  ServiceEngine::RequireDataService* require = m_pContext->GetRequireDataService();
  // Passed as temporaries, so the manager is the sole owner and dropping a cell from its list
  // frees it at once.
  m_manager.AddEffect(MakeCell("A", {8}));
  m_manager.AddEffect(MakeCell("B", {8}));
  m_manager.AddEffect(MakeCell("C", {8}));
  // Requirements count per cell: three cells naming the same kind give 3, not 1.
  EXPECT_EQ(require->GetRequireCount(8), 3);

  m_manager.Clear();

  EXPECT_TRUE(m_manager.GetEffects().empty());
  EXPECT_EQ(require->GetRequireCount(8), 0);
  // Plain ".freed" shows that each cell was detached before its destructor ran.
  EXPECT_EQ(m_journal, (std::vector<std::string>{"C.freed", "B.freed", "A.freed"}));
}

TEST_F(EffectManagerTest, ResetFreesTheCellsWithoutDetachingThem) {
  ServiceEngine::RequireDataService* require = m_pContext->GetRequireDataService();
  m_manager.AddEffect(MakeCell("A", {8}));
  m_manager.AddEffect(MakeCell("B", {8}));

  m_manager.Reset();

  EXPECT_TRUE(m_manager.GetEffects().empty());
  // Both requirements remain counted after their cells are gone, where Clear would bring the count
  // to 0. TearDown then calls Reset again, on an empty list.
  EXPECT_EQ(require->GetRequireCount(8), 2);
  EXPECT_EQ(m_journal, (std::vector<std::string>{"B.freed-attached", "A.freed-attached"}));
}

}  // namespace
}  // namespace EffectEngine
