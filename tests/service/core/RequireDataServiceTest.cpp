/*
 * Checks how RequireDataService counts the users of each data kind and derives its summary flags
 * from the counts. Adding a kind raises its count and those of the kinds it implies; removing it
 * lowers them again, and the flags follow. When a count has changed, a refresh also prepares the
 * face and mask services of the same context. The last test watches that refresh through a hook
 * that records which mask infos are attempted, so the order of the calls inside it matters.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "service/core/Face2DService.h"
#include "service/core/RequireDataService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"

using ServiceEngine::RequireDataService;

namespace {

// A copy of the five summary flags that the tables can state in one line. An empty `{}` means all
// false, which is what the tests expect after a removal.
struct Flags {
  bool face, mask, facePart, skeleton, bodyReshape;
};

Flags FlagsOf(const RequireDataService& r) {
  // Filled by position, so the order here must match the fields of Flags; a swap would compile and
  // mix up the flags.
  return {r.m_bRequireFaceData, r.m_bRequireSegmentMask, r.m_bRequireFacePartData,
          r.m_bRequireSkeleton, r.m_bRequireBodyReshape};
}

void ExpectFlags(const RequireDataService& r, Flags expected, int kind) {
  const Flags got = FlagsOf(r);
  EXPECT_EQ(got.face, expected.face) << "kind " << kind;
  EXPECT_EQ(got.mask, expected.mask) << "kind " << kind;
  EXPECT_EQ(got.facePart, expected.facePart) << "kind " << kind;
  EXPECT_EQ(got.skeleton, expected.skeleton) << "kind " << kind;
  EXPECT_EQ(got.bodyReshape, expected.bodyReshape) << "kind " << kind;
}

TEST(RequireDataServiceTest, EachKindSetsTheFlagsOfItsRange) {
  struct Case {
    int kind;
    Flags flags;
    std::map<int, int> counts;  // the kinds counted, implied ones included
  };
  // The rows sit at the edges of the ranges: face data from 0 to 16, face parts from 9 to 14,
  // masks from 18 to 45, skeleton at 48 and body reshape at 49. Kinds 41 to 44 lie in the mask
  // range but also count kind 0, which turns on face data. Kind 44, for instance, gives a count of
  // 1 each to 44, 0 and 18.
  const Case cases[] = {
      {0, {true, false, false, false, false}, {{0, 1}}},
      {8, {true, false, false, false, false}, {{8, 1}}},
      {9, {true, false, true, false, false}, {{9, 1}}},
      {14, {true, false, true, false, false}, {{14, 1}}},
      {15, {true, false, false, false, false}, {{15, 1}}},
      {16, {true, false, false, false, false}, {{16, 1}}},
      {17, {false, false, false, false, false}, {{17, 1}}},
      {18, {false, true, false, false, false}, {{18, 1}}},
      {45, {false, true, false, false, false}, {{45, 1}}},
      {46, {false, false, false, false, false}, {{46, 1}}},
      {47, {false, false, false, false, false}, {{47, 1}}},
      {48, {false, false, false, true, false}, {{48, 1}}},
      {49, {false, false, false, false, true}, {{49, 1}}},
      {41, {true, true, false, false, false}, {{41, 1}, {0, 1}, {19, 1}}},
      {42, {true, true, false, false, false}, {{42, 1}, {0, 1}}},
      {43, {true, true, false, false, false}, {{43, 1}, {0, 1}}},
      {44, {true, true, false, false, false}, {{44, 1}, {0, 1}, {18, 1}}},
      {-3, {false, false, false, false, false}, {{-3, 1}}},
  };
  for (const Case& c : cases) {
    RequireDataService require;
    require.AddRequire(c.kind);
    ExpectFlags(require, c.flags, c.kind);
    // Scans beyond both ends of the table's kinds, from -5 to 59, so a kind counted by mistake is
    // noticed too.
    for (int kind = -5; kind < 60; ++kind) {
      const auto it = c.counts.find(kind);
      EXPECT_EQ(require.GetRequireCount(kind), it == c.counts.end() ? 0 : it->second)
          << "adding " << c.kind << ", kind " << kind;
    }
    EXPECT_TRUE(require.IsRequire(c.kind));
    require.RemoveRequire(c.kind);
    ExpectFlags(require, {}, c.kind);
    for (const auto& counted : c.counts) EXPECT_FALSE(require.IsRequire(counted.first));
  }
}

TEST(RequireDataServiceTest, ImpliedKindsAreCountedWithTheirImplyingKind) {
  RequireDataService require;
  require.AddRequire(44);
  require.AddRequire(44);
  // Two adds brought 44, 0 and 18 to 2 each; one removal takes one from each, which leaves 1.
  require.RemoveRequire(44);
  EXPECT_EQ(require.GetRequireCount(44), 1);
  EXPECT_EQ(require.GetRequireCount(0), 1);
  EXPECT_EQ(require.GetRequireCount(18), 1);
  EXPECT_TRUE(require.m_bRequireFaceData);
  EXPECT_TRUE(require.m_bRequireSegmentMask);

  // An implied kind taken back on its own stays at 0 when its implying kind goes.
  require.RemoveRequire(0);
  EXPECT_EQ(require.GetRequireCount(0), 0);
  require.RemoveRequire(44);
  EXPECT_EQ(require.GetRequireCount(0), 0);
  EXPECT_EQ(require.GetRequireCount(18), 0);
  EXPECT_EQ(require.GetRequireCount(44), 0);
  EXPECT_FALSE(require.m_bRequireFaceData);
  EXPECT_FALSE(require.m_bRequireSegmentMask);
}

TEST(RequireDataServiceTest, AKindStaysRequiredUntilEveryUserHasRemovedIt) {
  RequireDataService require;
  require.AddRequire(3);
  require.AddRequire(3);
  require.RemoveRequire(3);
  EXPECT_TRUE(require.IsRequire(3));
  EXPECT_TRUE(require.m_bRequireFaceData);
  require.RemoveRequire(3);
  EXPECT_FALSE(require.IsRequire(3));
  EXPECT_FALSE(require.m_bRequireFaceData);
  // Removing what is not there changes nothing, not even a count below 0.
  require.RemoveRequire(3);
  require.RemoveRequire(12);
  EXPECT_EQ(require.GetRequireCount(3), 0);
  EXPECT_EQ(require.GetRequireCount(12), 0);
  // Had the extra removals taken the count to -1, this add would only bring it back to 0 and the
  // kind would not be required.
  require.AddRequire(3);
  EXPECT_TRUE(require.IsRequire(3));
}

// The mask infos the 2D face service tried to create, in order.
std::vector<std::string> g_maskInfoAttempts;
// The hook is a plain function pointer and cannot capture a local, so the record is global and has
// to be cleared at the start and between steps. The text is copied into the string, so it does not
// depend on the pointer afterwards.
void RecordMaskInfo(const char* infoType) { g_maskInfoAttempts.emplace_back(infoType); }

TEST(RequireDataServiceTest, RefreshPreparesTheFaceAndMaskServicesOfTheRequiredData) {
  g_maskInfoAttempts.clear();
  // Set before the first AddRequire, because adding a kind runs the refresh at once.
  ServiceEngine::Face2DServiceTestHooks::SetMaskInfoHook(&RecordMaskInfo);
  ServiceEngine::ServiceContext context;
  RequireDataService* require = context.GetRequireDataService();
  ServiceEngine::SegmentMaskService* masks = context.GetSegmentMaskService();
  const std::vector<std::string> lipMaskInfos = {"LipMaskTextureInfo", "LipMaskRoiTextureInfo"};

  require->AddRequire(17);  // no flag: nothing is prepared
  require->AddRequire(47);
  EXPECT_TRUE(g_maskInfoAttempts.empty());
  EXPECT_EQ(masks->m_pSkinMaskHSVFilter, nullptr);

  require->AddRequire(5);  // the lip mask: face data
  EXPECT_EQ(g_maskInfoAttempts, lipMaskInfos);
  EXPECT_EQ(masks->m_pSkinMaskHSVFilter, nullptr);

  // Every refresh while face data is required prepares again; the infos do not exist yet, so
  // each refresh tries to make them anew.
  g_maskInfoAttempts.clear();
  // Kind 20 is a mask kind, but kind 5 is still counted and keeps face data required, so the lip
  // infos are attempted again.
  require->AddRequire(20);
  EXPECT_EQ(g_maskInfoAttempts, lipMaskInfos);
  // The segment masks prepare the filter of the HSV skin mask (kind 20) only.
  EXPECT_NE(masks->m_pSkinMaskHSVFilter, nullptr);
  EXPECT_EQ(masks->m_pSingleLabelFilter, nullptr);
  EXPECT_EQ(masks->m_pMaskThresholdFilter, nullptr);

  // A removal that changes no count runs no refresh.
  g_maskInfoAttempts.clear();
  // Dropped by hand so that a refresh would show: kind 20 is still required and would bring the
  // filter back.
  masks->m_pSkinMaskHSVFilter.reset();
  require->RemoveRequire(30);
  EXPECT_TRUE(g_maskInfoAttempts.empty());
  EXPECT_EQ(masks->m_pSkinMaskHSVFilter, nullptr);

  // Face parsing (9 to 14) prepares its own info.
  require->AddRequire(11);
  // Kind 11 is face data as well as a face part, so the two lip infos come first and its own info
  // follows.
  EXPECT_EQ(g_maskInfoAttempts,
            (std::vector<std::string>{"LipMaskTextureInfo", "LipMaskRoiTextureInfo",
                                      "FaceParsingDataInfo"}));
  EXPECT_EQ(context.GetFace2DService()->m_pLipMaskTexInfo, nullptr);
  // The hook is static and outlives this test, so it is taken off again. An ASSERT failing above
  // would return early and leave it set for later tests.
  ServiceEngine::Face2DServiceTestHooks::SetMaskInfoHook(nullptr);
}

}  // namespace
