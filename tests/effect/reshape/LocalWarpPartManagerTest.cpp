// The local warp part manager and its node processors: the keys read and written, the
// eccentricity and node-count limits, readiness by part type, the strength gate, the
// placement of cheekbone and temple nodes on the synthetic face against its reference line,
// the side-face factor, the rotate angle followed across +-pi, and the node squares.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/DegreeParam.h"
#include "effect/reshape/localwarp/BaseNodeProcessor.h"
#include "effect/reshape/localwarp/CLocalWarpPartManager.h"
#include "effect/reshape/localwarp/CheekBoneNodeProcessor.h"
#include "effect/reshape/localwarp/TempleNodeProcessor.h"
#include "support/JsonKeys.h"
#include "support/LogCapture.h"
#include "tests/effect/reshape/TransGridTestSupport.h"

namespace {

using EffectEngine::CLocalWarpPartManager;
using EffectEngine::DegreeParam;
using LVCore::lv_json;
using LVCore::Vector2;
using ServiceEngine::BaseNodeProcessor;
using ServiceEngine::Face2DInfo;
using ServiceEngine::LocalWarpNode;
using ServiceEngine::LocalWarpNodeSquare;

constexpr float kPi = 3.14159265358979f;

// The arguments do not follow the order of the keys, so a call such as Node(2, 112, 1.5f, 0.75f,
// 0.25f) reads as type, landmark index, radius scale, strength and offset. Eccentricity comes last
// because most nodes here are circles and can leave it at 1.
lv_json Node(int type, int index, float radioScale, float strength, float offsetPercent,
             float eccentricity = 1.0f) {
  return lv_json{{"Strength", strength},   {"RadioScale", radioScale},
                 {"Eccentricity", eccentricity}, {"Index", index},
                 {"Type", type},           {"OffsetPercent", offsetPercent}};
}

lv_json Part(int type, const std::vector<lv_json>& nodes) {
  lv_json part = {{"PartType", type}};
  // Set before the loop so that an empty node list still yields an empty array rather than a part
  // without the key; the zero-node case of the readiness test relies on it.
  part["ControlNodes"] = lv_json::array();
  for (const lv_json& node : nodes) part["ControlNodes"].push_back(node);
  return part;
}

// Every test builds its parts as JSON and goes through the same Read path as a configured effect.
// The service context and the face come from the base fixture, so managers and degrees made here
// must not outlive the test.
class LocalWarpPartManagerTest : public lvtest::TransGridTest {
 protected:
  // The value goes in through the JSON default, so the strength gate sees it as it would a
  // configured one. Callers hold the shared pointer for as long as they pass the raw one to
  // PrepareNodes.
  std::shared_ptr<DegreeParam> Degree(float value) {
    auto degree = std::make_shared<DegreeParam>();
    degree->SetServiceContext(m_context.get());
    degree->Read(lv_json{{"Default", value}});
    return degree;
  }
  // The order matters: Read fills the control nodes and the part type, and AllocateNodes needs
  // both. A manager that was only read has no processor and refuses PrepareNodes, as the strength
  // test checks. Messages about bad parts appear during this call, so a test that looks for them
  // opens its LogCapture first.
  std::unique_ptr<CLocalWarpPartManager> Manager(const lv_json& part) {
    auto manager = std::make_unique<CLocalWarpPartManager>();
    manager->SetServiceContext(m_context.get());
    manager->Read(part);
    manager->AllocateNodes();
    return manager;
  }
  // The synthetic face's reference line is x = 500, so the foot of a point is (500, y).
  static Vector2 Foot(const Vector2& p) { return {500.0f, p.y}; }
};

// A stand-in for the abstract base, to reach the side-face factor alone.
class FactorProcessor : public BaseNodeProcessor {
 public:
  // Present only because the base leaves it pure. The factor is read from the side-face members
  // alone, so no face or node is needed.
  bool Process(Face2DInfo*, const ServiceEngine::LocalWarpControlNode*, LocalWarpNode*,
               int32_t) override {
    return false;
  }
};

TEST_F(LocalWarpPartManagerTest, ReadTakesEveryKeyAndWriteGivesThemBackInOrder) {
  // The five numbers of the first node all differ, so two keys swapped in Read cannot pass
  // unnoticed. The negative strength of the second node must be accepted too.
  lv_json part = Part(10, {Node(2, 112, 1.5f, 0.75f, 0.25f, 0.5f), Node(1, 130, 2.0f, -1.0f, 0.5f)});
  part["SideFaceOpt"] = {{"Enable", true},
                         {"RatioRanges", {1.0f, 2.0f}},
                         {"ScaleRanges", {1.0f, 0.5f}}};
  CLocalWarpPartManager manager;
  EXPECT_FALSE(manager.HasNodes());
  // With -1 as the starting type, a manager that was never read matches none of the known part
  // types.
  EXPECT_EQ(manager.m_nPartType, -1);
  manager.Read(part);
  EXPECT_TRUE(manager.HasNodes());
  EXPECT_EQ(manager.m_nPartType, 10);
  ASSERT_EQ(manager.GetNodeCount(), 2);
  ASSERT_EQ(manager.m_vecControlNodes.size(), 2u);
  const auto& first = manager.m_vecControlNodes[0];
  EXPECT_EQ(first.m_nType, 2);
  EXPECT_EQ(first.m_nIndex, 112);
  EXPECT_EQ(first.m_fRadioScale, 1.5f);
  EXPECT_EQ(first.m_fStrength, 0.75f);
  EXPECT_EQ(first.m_fEccentricity, 0.5f);
  EXPECT_EQ(first.m_fOffsetPercent, 0.25f);
  EXPECT_EQ(manager.m_vecControlNodes[1].m_nType, 1);
  EXPECT_TRUE(manager.m_bSideFaceOpt);
  EXPECT_EQ(manager.m_vecRatioRanges, (std::vector<float>{1.0f, 2.0f}));
  EXPECT_EQ(manager.m_vecScaleRanges, (std::vector<float>{1.0f, 0.5f}));

  lv_json written;
  manager.Write(written);
  // The keys are compared as an ordered list, so moving one in Write fails here even if the
  // content is unchanged.
  EXPECT_EQ(lvtest::JsonKeys(written),
            (std::vector<std::string>{"PartType", "SideFaceOpt", "ControlNodes"}));
  EXPECT_EQ(lvtest::JsonKeys(written["SideFaceOpt"]),
            (std::vector<std::string>{"Enable", "RatioRanges", "ScaleRanges"}));
  ASSERT_EQ(written["ControlNodes"].size(), 2u);
  EXPECT_EQ(lvtest::JsonKeys(written["ControlNodes"][0]),
            (std::vector<std::string>{"Strength", "RadioScale", "Eccentricity", "Index", "Type",
                                      "OffsetPercent"}));
  // Write, read and write again must settle on the same JSON. A key that Write emits in a form
  // Read does not take would be lost in the second round and show as a difference.
  CLocalWarpPartManager again;
  again.Read(written);
  lv_json rewritten;
  again.Write(rewritten);
  EXPECT_EQ(rewritten, written);

  // A second read replaces the nodes; an entry without keys leaves no nodes.
  manager.Read(lv_json::object());
  EXPECT_FALSE(manager.HasNodes());
  EXPECT_TRUE(manager.m_vecControlNodes.empty());
}

TEST_F(LocalWarpPartManagerTest, EccentricityNotAboveZeroReadsAsACircleWithALogLine) {
  struct Case {
    const char* name;
    lv_json node;
    float expected;
    bool logged;
  };
  lv_json missing = Node(0, 112, 1.0f, 1.0f, 0.2f);
  // Node puts the key in each time, so the missing case has to take it out again.
  missing.erase("Eccentricity");
  const Case cases[] = {
      {"missing", missing, 1.0f, true},
      {"zero", Node(0, 112, 1.0f, 1.0f, 0.2f, 0.0f), 1.0f, true},
      {"negative", Node(0, 112, 1.0f, 1.0f, 0.2f, -2.0f), 1.0f, true},
      {"positive", Node(0, 112, 1.0f, 1.0f, 0.2f, 0.3f), 0.3f, false},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each case, opened before Read, keeps a line logged by an earlier row
    // from satisfying or spoiling the check of this one.
    lvtest::LogCapture log;
    CLocalWarpPartManager manager;
    manager.Read(Part(10, {c.node}));
    ASSERT_EQ(manager.GetNodeCount(), 1);
    EXPECT_EQ(manager.m_vecControlNodes[0].m_fEccentricity, c.expected);
    EXPECT_EQ(log.Contains("Eccentricity"), c.logged);
  }

  // The mended node is placed and bounded like any circle: finite, no NaN.
  auto manager = Manager(Part(10, {Node(0, 112, 1.0f, 1.0f, 0.2f, 0.0f)}));
  auto degree = Degree(1.0f);
  ASSERT_TRUE(manager->PrepareNodes(FrontalFace(), degree.get()));
  const LocalWarpNodeSquare& square = manager->GetNodeSquares()[0];
  // Width and height are equal only if the eccentricity used is 1. Dividing by the configured 0
  // would have given an infinite height.
  EXPECT_EQ(square.m_nWidth, square.m_nHeight);
  // A radius of 0 still yields a square of side 2, the one-pixel margin on both sides, so only a
  // larger value shows that the node has an extent.
  EXPECT_GT(square.m_nWidth, 2);
  EXPECT_TRUE(std::isfinite(manager->GetWarpNodes()[0].m_fSquaredRadius));
}

TEST_F(LocalWarpPartManagerTest, ThirteenNodesKeepTheFirstTwelve) {
  std::vector<lv_json> nodes;
  for (int i = 0; i < 13; ++i) nodes.push_back(Node(0, 110 + i, 1.0f, 1.0f, 0.1f));
  lvtest::LogCapture log;
  auto manager = Manager(Part(11, nodes));
  EXPECT_TRUE(log.Contains("part 11 has 13 control nodes; the first 12 are kept."));
  ASSERT_EQ(manager->GetNodeCount(), 12);
  ASSERT_EQ(manager->m_vecControlNodes.size(), 12u);
  // The indices start at 110, so slot 11 holds 121, and the dropped thirteenth node was 122. This
  // tells keeping the first twelve from keeping the last twelve, which would end in 122.
  EXPECT_EQ(manager->m_vecControlNodes[11].m_nIndex, 121);
  auto degree = Degree(1.0f);
  ASSERT_TRUE(manager->PrepareNodes(FrontalFace(), degree.get()));
  // Write gives back what was kept, not what was read: a part with 13 nodes comes out with 12
  // after one round trip.
  lv_json written;
  manager->Write(written);
  EXPECT_EQ(written["ControlNodes"].size(), 12u);
}

TEST_F(LocalWarpPartManagerTest, ReadinessFollowsThePartTypeAndTheCheekboneNodeCount) {
  // The two flags are separate stages. "ready" means that a processor was made for the type,
  // "prepared" that this face could be placed. A cheekbone part with two nodes passes the first
  // and fails the second, while a temple part takes several nodes; no nodes at all means not
  // ready, even for a known type.
  struct Case {
    int type;
    int nodes;
    bool ready;
    bool prepared;
  };
  const Case cases[] = {
      {0, 1, true, true},   {1, 1, true, true},   {10, 2, true, true}, {11, 3, true, true},
      {0, 2, true, false},  {1, 3, true, false},  {5, 1, false, false}, {2, 1, false, false},
      {-1, 1, false, false}, {10, 0, false, false},
  };
  ASSERT_GT(std::size(cases), 0u);
  Face2DInfo* face = FrontalFace();
  auto degree = Degree(1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + ", " + std::to_string(c.nodes) + " nodes");
    std::vector<lv_json> nodes;
    for (int i = 0; i < c.nodes; ++i) nodes.push_back(Node(2, 112 + i, 1.0f, 1.0f, 0.2f));
    lvtest::LogCapture log;
    auto manager = Manager(Part(c.type, nodes));
    EXPECT_EQ(manager->IsReady(), c.ready);
    // Readiness and the presence of a processor must agree in both directions, since PrepareNodes
    // hands the nodes to that processor.
    EXPECT_EQ(manager->m_pNodeProcessor != nullptr, c.ready);
    EXPECT_EQ(manager->PrepareNodes(face, degree.get()), c.prepared);
    // A cheekbone part of another node count says so when it is read.
    const bool cheekbone = c.type == 0 || c.type == 1;
    // The message depends on the type as well as the count: type 11 with three nodes stays silent,
    // type 0 with two does not.
    EXPECT_EQ(log.Contains("takes one control node"), cheekbone && c.nodes != 1);
  }
}

TEST_F(LocalWarpPartManagerTest, ProcessorsAreMadeByTypeAndTakeTheSideFaceListsWhenOn) {
  struct Case {
    int type;
    bool cheekLeft, cheekRight, templeLeft, templeRight;
  };
  const Case cases[] = {{0, true, false, false, false},
                        {1, false, true, false, false},
                        {10, false, false, true, false},
                        {11, false, false, false, true}};
  for (const Case& c : cases) {
    for (const bool side : {false, true}) {
      SCOPED_TRACE(std::to_string(c.type) + (side ? " side-face on" : ""));
      lv_json part = Part(c.type, {Node(0, 112, 1.0f, 1.0f, 0.2f)});
      part["SideFaceOpt"] = {{"Enable", side}, {"RatioRanges", {1.0f}}, {"ScaleRanges", {2.0f}}};
      auto manager = Manager(part);
      // The manager keeps ownership; the pointer is good until the end of this round, when the
      // manager is destroyed.
      const auto* processor = manager->m_pNodeProcessor.get();
      ASSERT_NE(processor, nullptr);
      using namespace ServiceEngine;
      // All four classes are tried for each type, so a mix-up of left and right, or one class
      // derived from another, shows as a second true or a missing one.
      EXPECT_EQ(dynamic_cast<const LeftCheekBoneNodeProcessor*>(processor) != nullptr,
                c.cheekLeft);
      EXPECT_EQ(dynamic_cast<const RightCheekBoneNodeProcessor*>(processor) != nullptr,
                c.cheekRight);
      EXPECT_EQ(dynamic_cast<const LeftTempleNodeProcessor*>(processor) != nullptr,
                c.templeLeft);
      EXPECT_EQ(dynamic_cast<const RightTempleNodeProcessor*>(processor) != nullptr,
                c.templeRight);
      EXPECT_EQ(processor->m_bSideFaceOpt, side);
      // The JSON holds one value in each list in both rounds. With the switch off the processor
      // must be left with empty lists, which is why the expected size is 0 and not 1.
      EXPECT_EQ(processor->m_vecRatioRanges.size(), side ? 1u : 0u);
      EXPECT_EQ(processor->m_vecScaleRanges.size(), side ? 1u : 0u);
    }
  }
}

TEST_F(LocalWarpPartManagerTest, StrengthScalesTheNodesAndZeroSkipsThePart) {
  auto manager = Manager(Part(10, {Node(2, 112, 1.0f, 0.8f, 0.2f)}));
  Face2DInfo* face = FrontalFace();
  auto off = Degree(0.0f);
  EXPECT_FALSE(manager->PrepareNodes(face, off.get()));
  // A missing degree is treated like strength 0: the part is skipped and nothing is dereferenced.
  EXPECT_FALSE(manager->PrepareNodes(face, nullptr));
  auto half = Degree(0.5f);
  ASSERT_TRUE(manager->PrepareNodes(face, half.get()));
  // The node's 0.8 times the degree's 0.5.
  EXPECT_FLOAT_EQ(manager->GetWarpNodes()[0].m_fStrength, 0.4f);
  // The configured node keeps its own strength.
  EXPECT_EQ(manager->m_vecControlNodes[0].m_fStrength, 0.8f);
  // A part that was never allocated is not ready.
  CLocalWarpPartManager unallocated;
  unallocated.Read(Part(10, {Node(2, 112, 1.0f, 0.8f, 0.2f)}));
  EXPECT_FALSE(unallocated.PrepareNodes(face, half.get()));
}

TEST_F(LocalWarpPartManagerTest, TempleNodesSitOffTheirLandmarkAwayFromTheReferenceLine) {
  // Landmark 112 lies on the image-left jaw, landmark 138 on the image-right one.
  auto manager = Manager(Part(10, {Node(2, 112, 1.0f, 0.5f, 0.2f, 2.0f),
                                   Node(1, 138, 0.1f, 1.0f, 0.5f)}));
  Face2DInfo* face = FrontalFace();
  auto degree = Degree(1.0f);
  ASSERT_TRUE(manager->PrepareNodes(face, degree.get()));
  const LocalWarpNode* nodes = manager->GetWarpNodes();

  const Vector2 a = face->m_aLandmarks[112];
  // The sign carries the side. A landmark at x = 300, for example, is -200 from the line; a fifth
  // of that is -40, so the centre lands at 260, farther out. The same sum on the other side of the
  // line gives a positive offset and also moves outwards.
  const float lx = (a.x - Foot(a).x) * 0.2f;  // the offset; the foot shares a's y
  EXPECT_LT(lx, 0.0f);
  EXPECT_EQ(nodes[0].m_nType, 2);
  EXPECT_FLOAT_EQ(nodes[0].m_fStrength, 0.5f);
  EXPECT_FLOAT_EQ(nodes[0].m_fEccentricity, 2.0f);
  EXPECT_NEAR(nodes[0].m_fCenterX, a.x + lx, 1e-3f);
  EXPECT_NEAR(nodes[0].m_fCenterY, a.y, 1e-3f);
  // Five offsets times the radius scale, above the anchor's distance.
  EXPECT_NEAR(nodes[0].m_fRadius, 5.0f * std::fabs(lx), 1e-3f);
  // The tolerance is looser than the radius's own, since squaring multiplies a small error by
  // about twice the radius.
  EXPECT_NEAR(nodes[0].m_fSquaredRadius, nodes[0].m_fRadius * nodes[0].m_fRadius, 1e-1f);
  // The direction runs from the centre to the anchor, over the radius.
  EXPECT_NEAR(nodes[0].m_fDirX, -lx / nodes[0].m_fRadius, 1e-5f);
  EXPECT_NEAR(nodes[0].m_fDirY, 0.0f, 1e-5f);
  // Direction times radius gives back the plain vector from centre to anchor. With a radius scale
  // of 1 the radius is five offsets, so the direction itself is only 0.2 long, not a unit vector.
  EXPECT_NEAR(nodes[0].m_fDirXRadius, -lx, 1e-3f);
  EXPECT_NEAR(nodes[0].m_fDirYRadius, 0.0f, 1e-3f);
  EXPECT_EQ(nodes[0].m_fAngle, 0.0f);  // only rotate nodes turn

  // A radius scale below 1/5 leaves a radius short of the anchor: it grows to reach it, and
  // the direction is then the unit vector. The rotate node takes the angle of that vector.
  const Vector2 b = face->m_aLandmarks[138];
  const float bx = (b.x - Foot(b).x) * 0.5f;
  EXPECT_GT(bx, 0.0f);
  EXPECT_NEAR(nodes[1].m_fCenterX, b.x + bx, 1e-3f);
  // Five offsets times 0.1 is half an offset, while the anchor lies one whole offset from the
  // centre. The radius is therefore raised from 0.5 bx to bx, and bx over bx gives the length 1
  // checked next.
  EXPECT_NEAR(nodes[1].m_fRadius, bx, 1e-3f);
  EXPECT_NEAR(nodes[1].m_fDirX, -1.0f, 1e-5f);
  // The vector points straight to the left, where the angle may come out as +pi or -pi depending
  // on the sign of a zero y, so only its size is compared.
  EXPECT_NEAR(std::fabs(nodes[1].m_fAngle), kPi, 1e-5f);

  const LocalWarpNodeSquare* squares = manager->GetNodeSquares();
  for (int i = 0; i < 2; ++i) {
    // The square is worked out again from the finished node. If PrepareNodes took it before the
    // radius was raised, the second node's square would be too small and differ here.
    const LocalWarpNodeSquare expected = CLocalWarpPartManager::ComputeNodeSquare(nodes[i]);
    EXPECT_EQ(squares[i].m_nLeft, expected.m_nLeft);
    EXPECT_EQ(squares[i].m_nTop, expected.m_nTop);
    EXPECT_EQ(squares[i].m_nWidth, expected.m_nWidth);
    EXPECT_EQ(squares[i].m_nHeight, expected.m_nHeight);
  }
  // The elliptic node's square is half as tall as it is wide.
  EXPECT_NEAR(squares[0].m_nHeight - 2, (squares[0].m_nWidth - 2) / 2, 1);
}

TEST_F(LocalWarpPartManagerTest, TempleIndexOutsideTheLandmarksIsRefused) {
  // The two values lie directly outside the valid range, which runs from 0 to kLandmarkCount - 1,
  // so an off-by-one in either bound fails.
  for (const int index : {-1, Face2DInfo::kLandmarkCount}) {
    SCOPED_TRACE(index);
    lvtest::LogCapture log;
    auto manager = Manager(Part(11, {Node(0, index, 1.0f, 1.0f, 0.2f)}));
    EXPECT_TRUE(log.Contains("names landmark " + std::to_string(index)));
    // A bad index is reported when the part is read but does not stop a processor from being made;
    // the refusal comes later, from PrepareNodes.
    EXPECT_TRUE(manager->IsReady());
    auto degree = Degree(1.0f);
    EXPECT_FALSE(manager->PrepareNodes(FrontalFace(), degree.get()));
  }
}

TEST_F(LocalWarpPartManagerTest, CheekboneNodesSitOffTheSmoothedKeyPointOfTheirSide) {
  Face2DInfo* face = FrontalFace();
  ASSERT_TRUE(face->IsValid(ServiceEngine::kFace2DSmoothKeyPoints));
  Vector2 a;
  Vector2 b;
  ASSERT_TRUE(face->GetSmoothKeyPoints(a, b));
  // The two anchors must lie on opposite sides of the line x = 500, or the signed offsets below
  // would not tell left from right.
  ASSERT_LT(a.x, 500.0f);
  ASSERT_GT(b.x, 500.0f);
  auto degree = Degree(1.0f);
  struct Case {
    int type;
    Vector2 anchor;
  };
  for (const Case& c : {Case{0, a}, Case{1, b}}) {
    SCOPED_TRACE(c.type);
    // The expected place comes from the smoothed key point; the node's Index of 0 plays no part in
    // it.
    auto manager = Manager(Part(c.type, {Node(2, 0, 1.0f, 1.0f, 0.3f)}));
    ASSERT_TRUE(manager->PrepareNodes(face, degree.get()));
    const LocalWarpNode& node = manager->GetWarpNodes()[0];
    const float lx = (c.anchor.x - 500.0f) * 0.3f;
    EXPECT_NEAR(node.m_fCenterX, c.anchor.x + lx, 1e-3f);
    EXPECT_NEAR(node.m_fCenterY, c.anchor.y, 1e-3f);
    EXPECT_NEAR(node.m_fRadius, 5.0f * std::fabs(lx), 1e-3f);
  }

  // Without the smoothed key points of this frame the cheekbones are not placed.
  auto manager = Manager(Part(0, {Node(2, 0, 1.0f, 1.0f, 0.3f)}));
  // Only the validity flag is cleared and the points themselves stay in the face, so the refusal
  // must come from the flag. It is the last step because the face is changed for whatever would
  // follow.
  face->m_mapValid[ServiceEngine::kFace2DSmoothKeyPoints] = false;
  EXPECT_FALSE(manager->PrepareNodes(face, degree.get()));
}

TEST_F(LocalWarpPartManagerTest, SideFaceFactorReadsTheScaleListAtTheDistanceRatio) {
  // The ratio is h over g. For g = 2 and h = 3 it is 1.5, halfway from 1 to 2 in the first list,
  // so the result is halfway from 1 to 0.5 in the second, 0.75. Outside the list the nearest end
  // value holds.
  struct Case {
    std::vector<float> ratios;
    std::vector<float> scales;
    float g, h;
    float expected;
  };
  const Case cases[] = {
      // Flat scales give 1 whatever the ratio.
      {{1.0f, 2.5f, 3.5f}, {1.0f, 1.0f, 1.0f}, 1.0f, 0.2f, 1.0f},
      {{1.0f, 2.5f, 3.5f}, {1.0f, 1.0f, 1.0f}, 1.0f, 1.0f, 1.0f},
      {{1.0f, 2.5f, 3.5f}, {1.0f, 1.0f, 1.0f}, 1.0f, 3.0f, 1.0f},
      {{1.0f, 2.5f, 3.5f}, {1.0f, 1.0f, 1.0f}, 1.0f, 9.0f, 1.0f},
      // Below the first ratio, between two, at and above the last.
      {{1.0f, 2.0f}, {1.0f, 0.5f}, 2.0f, 1.0f, 1.0f},
      {{1.0f, 2.0f}, {1.0f, 0.5f}, 1.0f, 1.0f, 1.0f},
      {{1.0f, 2.0f}, {1.0f, 0.5f}, 2.0f, 3.0f, 0.75f},
      {{1.0f, 2.0f}, {1.0f, 0.5f}, 1.0f, 2.0f, 0.5f},
      {{1.0f, 2.0f}, {1.0f, 0.5f}, 1.0f, 3.0f, 0.5f},
      // g = 0 gives no ratio; a ratio no pair brackets (not a number) gives 1.
      {{1.0f, 2.0f}, {1.0f, 0.5f}, 0.0f, 3.0f, 1.0f},
      {{1.0f, 2.0f}, {1.0f, 0.5f}, 1.0f, NAN, 1.0f},
      // Extra values without a partner are not read.
      {{1.0f, 2.0f, 3.0f}, {1.0f, 0.5f}, 1.0f, 2.5f, 0.5f},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.h) + " / " + std::to_string(c.g));
    FactorProcessor processor;
    // The members are set directly, past Read and the manager, so the lists can have different
    // lengths and the switch can be turned on separately.
    processor.m_vecRatioRanges = c.ratios;
    processor.m_vecScaleRanges = c.scales;
    EXPECT_EQ(processor.GetSideFaceFactor(c.g, c.h), 1.0f);  // switch off
    processor.m_bSideFaceOpt = true;
    EXPECT_FLOAT_EQ(processor.GetSideFaceFactor(c.g, c.h), c.expected);
    // The switch stays on and the ratios stay filled, so this isolates the case of one empty list:
    // the factor falls back to 1 instead of indexing into nothing.
    processor.m_vecScaleRanges.clear();
    EXPECT_EQ(processor.GetSideFaceFactor(c.g, c.h), 1.0f);  // a list is empty
  }
}

TEST_F(LocalWarpPartManagerTest, SideFaceFactorScalesTheCheekboneOffset) {
  Face2DInfo* face = FrontalFace();
  auto degree = Degree(1.0f);
  // Returns the signed distance of the node's centre from its anchor, with a new manager each time
  // so that the two settings share no node state.
  const auto offsetOf = [&](bool sideFace) {
    lv_json part = Part(0, {Node(2, 0, 1.0f, 1.0f, 0.3f)});
    // The frontal face's key points lie at equal distances: ratio 1, below the first value.
    part["SideFaceOpt"] = {
        {"Enable", sideFace}, {"RatioRanges", {2.0f, 3.0f}}, {"ScaleRanges", {0.5f, 0.25f}}};
    auto manager = Manager(part);
    // A lambda that returns a value cannot use ASSERT, which returns nothing, so a failure is
    // recorded and the run goes on.
    EXPECT_TRUE(manager->PrepareNodes(face, degree.get()));
    Vector2 a;
    Vector2 b;
    face->GetSmoothKeyPoints(a, b);
    return manager->GetWarpNodes()[0].m_fCenterX - a.x;
  };
  const float plain = offsetOf(false);
  // Guards the comparison below: with an offset near 0, half of it would match whatever the factor
  // was.
  ASSERT_LT(plain, -1.0f);
  EXPECT_NEAR(offsetOf(true), 0.5f * plain, 1e-3f);
}

TEST_F(LocalWarpPartManagerTest, RotateAngleFollowsItsAnchorAcrossPlusMinusPi) {
  // FinishNode alone: the anchor goes round a fixed centre twice in steps of 0.5 rad.
  LocalWarpNode node;
  // FinishNode turns only this type, and it takes the angle left in the node as the starting point
  // for the next one. The same node therefore has to go through the whole loop.
  node.m_nType = ServiceEngine::kLocalWarpRotate;
  const float step = 0.5f;
  for (int i = 0; i <= 25; ++i) {
    const float angle = i * step;
    node.m_fCenterX = 10.0f;
    node.m_fCenterY = 20.0f;
    // Reset each time so that the radius has to grow to the anchor's distance of 4 again; a value
    // left from the step before would hide a missing adjustment.
    node.m_fRadius = 0.0f;
    BaseNodeProcessor::FinishNode(node, {10.0f + 4.0f * std::cos(angle),
                                         20.0f + 4.0f * std::sin(angle)});
    // The expected angle is not wrapped. At step 7 it is 3.5, while the plain arc tangent gives
    // 3.5 - 2 pi, about -2.78; a full turn has to be added. The last step, 12.5, is just short of
    // two turns.
    ASSERT_NEAR(node.m_fAngle, angle, 1e-4f) << "step " << i;
    ASSERT_NEAR(node.m_fRadius, 4.0f, 1e-4f);
  }
  // Backwards across -pi as well.
  LocalWarpNode back;
  back.m_nType = ServiceEngine::kLocalWarpRotate;
  // From 2.5 down to -4.5, so the path passes 0 and then -pi. The first angle is less than pi from
  // the node's initial 0, so no turn is added at the start.
  for (int i = 0; i <= 14; ++i) {
    const float angle = 2.5f - i * step;
    BaseNodeProcessor::FinishNode(back, {std::cos(angle), std::sin(angle)});
    ASSERT_NEAR(back.m_fAngle, angle, 1e-4f) << "step " << i;
  }
  EXPECT_LT(back.m_fAngle, -kPi);
  // Other kinds keep their angle.
  LocalWarpNode push;
  push.m_nType = ServiceEngine::kLocalWarpTranslate;
  // The anchor lies at an angle of about -3.13, so an angle taken by mistake would be far from 0.
  BaseNodeProcessor::FinishNode(push, {-1.0f, -0.01f});
  EXPECT_EQ(push.m_fAngle, 0.0f);

  // Through the part on a face turned a full round: the turn of each frame is the step.
  auto manager = Manager(Part(10, {Node(1, 112, 1.0f, 1.0f, 0.2f)}));
  auto degree = Degree(1.0f);
  float last = 0.0f;
  // One manager serves all thirteen frames, because the previous angle lives in its nodes; making
  // it inside the loop would lose the turn.
  for (int i = 0; i <= 12; ++i) {
    SCOPED_TRACE(i);
    Face2DInfo* face =
        UpdateFace(lvtest::RotatedFace(lvtest::SyntheticFrontalFace(), 30.0 * i, {500, 650}));
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(manager->PrepareNodes(face, degree.get()));
    const float angle = manager->GetWarpNodes()[0].m_fAngle;
    if (i > 0) {
      // 30 degrees is pi / 6, about 0.52. At the frame where the plain angle wraps, a node that
      // did not follow would show about -5.76 instead.
      EXPECT_NEAR(angle - last, kPi / 6.0f, 1e-3f);
    }
    last = angle;
  }
}

TEST_F(LocalWarpPartManagerTest, NodeSquaresBoundTheRoundedRadiusAndItsEllipse) {
  // The radius is rounded, the centre is cut to whole pixels and one pixel is added on each side.
  // In the first row 10.4 becomes 10, so left is 100 - 10 - 1 = 89 and width 2 * 10 + 2 = 22; the
  // half height is 10 / 2 = 5, giving top 44 and height 12. In the second, 10.5 rounds up to 11.
  // An eccentricity below 1 makes the square taller than wide.
  struct Case {
    float cx, cy, radius, eccentricity;
    LocalWarpNodeSquare expected;
  };
  const Case cases[] = {
      {100.0f, 50.0f, 10.4f, 2.0f, {89, 44, 22, 12}},
      {100.0f, 50.0f, 10.5f, 1.0f, {88, 38, 24, 24}},
      {100.0f, 50.0f, 10.0f, 0.5f, {89, 29, 22, 42}},
      {100.7f, 50.2f, 0.0f, 1.0f, {99, 49, 2, 2}},
      {20.0f, 30.0f, 7.0f, 3.0f, {12, 27, 16, 6}},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.radius) + " / " + std::to_string(c.eccentricity));
    LocalWarpNode node;
    node.m_fCenterX = c.cx;
    node.m_fCenterY = c.cy;
    node.m_fRadius = c.radius;
    node.m_fEccentricity = c.eccentricity;
    const LocalWarpNodeSquare square = CLocalWarpPartManager::ComputeNodeSquare(node);
    EXPECT_EQ(square.m_nLeft, c.expected.m_nLeft);
    EXPECT_EQ(square.m_nTop, c.expected.m_nTop);
    EXPECT_EQ(square.m_nWidth, c.expected.m_nWidth);
    EXPECT_EQ(square.m_nHeight, c.expected.m_nHeight);
  }
}

TEST_F(LocalWarpPartManagerTest, FaceWithANonFiniteAnchorIsNotDrawn) {
  lvtest::FaceLandmarks points = lvtest::SyntheticFrontalFace();
  // The broken landmark is the one the node below names, so the bad value reaches the node's
  // centre. The face update itself still has to succeed, or the test would stop before the part is
  // asked.
  points[112] = {NAN, 700.0f};
  Face2DInfo* face = UpdateFace(points);
  ASSERT_NE(face, nullptr);
  auto manager = Manager(Part(10, {Node(2, 112, 1.0f, 1.0f, 0.2f)}));
  auto degree = Degree(1.0f);
  // Opened after the part is built, so the message can only come from placing the nodes on this
  // face.
  lvtest::LogCapture log;
  EXPECT_FALSE(manager->PrepareNodes(face, degree.get()));
  EXPECT_TRUE(log.Contains("non-finite or far-off"));
}

}  // namespace
