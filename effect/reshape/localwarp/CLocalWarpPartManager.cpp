/*
 * Holds the state of one warp part from its JSON entry to the placed nodes of a frame. Read fills
 * the control nodes and drops everything built from earlier ones, AllocateNodes then sizes the
 * per-node buffers and creates the processor, and PrepareNodes runs per frame on those buffers.
 * The control, scaled, warp and square lists share one index and must all have m_nNodeCount
 * entries. The warp nodes live on between frames because rotate nodes accumulate their angle in
 * them.
 */
#include "effect/reshape/localwarp/CLocalWarpPartManager.h"

#include <algorithm>
#include <cmath>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/reshape/localwarp/CheekBoneNodeProcessor.h"
#include "effect/reshape/localwarp/TempleNodeProcessor.h"
#include "service/face/Face2DInfo.h"

namespace EffectEngine {

using ServiceEngine::kMaxLocalWarpNodeCount;
using ServiceEngine::LocalWarpControlNode;
using ServiceEngine::LocalWarpNode;
using ServiceEngine::LocalWarpNodeSquare;

namespace {

// Frame pixels beyond which a placed node cannot be meant: its square would not fit an int.
constexpr double kMaxNodeReach = 1.0e6;

// The array `key` of `object` as floats, replacing `values`; a missing key keeps them.
void ReadFloatList(const LVCore::lv_json& object, const char* key, std::vector<float>& values) {
  // The values go into a separate list first, so an element that raises an error leaves the old
  // list whole.
  const LVCore::lv_json* found = LVCore::JsonFind(object, key);
  if (found == nullptr) return;
  const auto& list = found->get_ref<const LVCore::lv_json::array_t&>();
  std::vector<float> read;
  read.reserve(list.size());
  for (const LVCore::lv_json& value : list) read.push_back(LVCore::JsonToCheckedFloat(value));
  values.swap(read);
}

int32_t SaturatedInt(double value) {
  // NaN has no int value, and converting a double outside the int range is undefined; the limit of
  // 2.0e9 lies just inside that range.
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(std::max(-2.0e9, std::min(2.0e9, value)));
}

bool IsCheekBone(int32_t type) {
  return type == kLocalWarpPartLeftCheekBone || type == kLocalWarpPartRightCheekBone;
}

// A placed node whose square can be computed: finite, and within reach of the frame.
bool IsPlaceable(const LocalWarpNode& node) {
  // These are checked before any size test because a NaN would have no meaningful square and would
  // reach the shader's parameters.
  const float values[] = {node.m_fCenterX, node.m_fCenterY, node.m_fRadius,  node.m_fAngle,
                          node.m_fDirX,    node.m_fDirY,    node.m_fStrength, node.m_fScale};
  for (float value : values) {
    if (!std::isfinite(value)) return false;
  }
  // The vertical reach is the radius over the eccentricity, so a modest radius can still be too
  // large: 300 with eccentricity 0.0001 gives 3,000,000 and is refused.
  return std::fabs(node.m_fCenterX) <= kMaxNodeReach &&
         std::fabs(node.m_fCenterY) <= kMaxNodeReach && node.m_fRadius <= kMaxNodeReach &&
         node.m_fEccentricity > 0.0f &&
         static_cast<double>(node.m_fRadius) / node.m_fEccentricity <= kMaxNodeReach;
}

}  // namespace

CLocalWarpPartManager::CLocalWarpPartManager() = default;

CLocalWarpPartManager::~CLocalWarpPartManager() = default;

void CLocalWarpPartManager::Read(const LVCore::lv_json& json) {
  m_vecControlNodes.clear();
  // The count is kept apart from the list and has to be reset with it, since HasNodes and
  // AllocateNodes look at the count alone.
  m_nNodeCount = 0;
  // The buffers and the processor follow the nodes and the type read here.
  m_bIsReady = false;
  m_pNodeProcessor.reset();
  m_vecScaledNodes.clear();
  m_vecWarpNodes.clear();
  m_vecNodeSquares.clear();

  // The type has to be known before the nodes are read: it decides whether a node's index is
  // checked as a landmark and whether exactly one node is expected.
  ReadJsonInt(json, "PartType", m_nPartType);
  if (const LVCore::lv_json* side = LVCore::JsonFind(json, "SideFaceOpt")) {
    ReadJsonBool(*side, "Enable", m_bSideFaceOpt);
    ReadFloatList(*side, "RatioRanges", m_vecRatioRanges);
    ReadFloatList(*side, "ScaleRanges", m_vecScaleRanges);
  }
  const LVCore::lv_json* nodes = LVCore::JsonFind(json, "ControlNodes");
  if (nodes == nullptr) return;
  const auto& list = nodes->get_ref<const LVCore::lv_json::array_t&>();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (m_nNodeCount >= kMaxLocalWarpNodeCount) {
      LV_LOGW(LV_TAG_EFFECT,
              "CLocalWarpPartManager::%s:: part %d has %d control nodes; the first %d are kept.",
              "Read", static_cast<int>(m_nPartType), static_cast<int>(list.size()),
              static_cast<int>(kMaxLocalWarpNodeCount));
      break;
    }
    const LVCore::lv_json& element = list[i];
    LocalWarpControlNode node;
    // Starting from 0 makes a missing key fail the test below, so it is logged and replaced like a
    // bad value.
    node.m_fEccentricity = 0.0f;
    ReadJsonFloat(element, "Strength", node.m_fStrength);
    ReadJsonFloat(element, "RadioScale", node.m_fRadioScale);
    ReadJsonFloat(element, "Eccentricity", node.m_fEccentricity);
    ReadJsonInt(element, "Index", node.m_nIndex);
    ReadJsonInt(element, "Type", node.m_nType);
    ReadJsonFloat(element, "OffsetPercent", node.m_fOffsetPercent);
    // Written as a negation so that NaN is caught as well. The value is later used as a divisor in
    // IsPlaceable.
    if (!(node.m_fEccentricity > 0.0f)) {
      LV_LOGW(LV_TAG_EFFECT,
              "CLocalWarpPartManager::%s:: node %d of part %d has Eccentricity %g; 1 is used.",
              "Read", static_cast<int>(i), static_cast<int>(m_nPartType),
              static_cast<double>(node.m_fEccentricity));
      node.m_fEccentricity = 1.0f;
    }
    // Cheekbone nodes are anchored at a smoothed key point and do not use their index, so it is
    // not checked for them. For other types a bad index is logged but the node stays in the list.
    if (!IsCheekBone(m_nPartType) &&
        (node.m_nIndex < 0 || node.m_nIndex >= ServiceEngine::Face2DInfo::kLandmarkCount)) {
      LV_LOGW(LV_TAG_EFFECT,
              "CLocalWarpPartManager::%s:: node %d of part %d names landmark %d, which does not "
              "exist; the part draws nothing.",
              "Read", static_cast<int>(i), static_cast<int>(m_nPartType),
              static_cast<int>(node.m_nIndex));
    }
    m_vecControlNodes.push_back(node);
    ++m_nNodeCount;
  }
  if (IsCheekBone(m_nPartType) && m_nNodeCount != 1) {
    LV_LOGW(LV_TAG_EFFECT,
            "CLocalWarpPartManager::%s:: cheekbone part %d takes one control node, not %d; it "
            "draws nothing.",
            "Read", static_cast<int>(m_nPartType), static_cast<int>(m_nNodeCount));
  }
}

void CLocalWarpPartManager::Write(LVCore::lv_json& json) const {
  json["PartType"] = m_nPartType;
  LVCore::lv_json side = LVCore::lv_json::object();
  side["Enable"] = m_bSideFaceOpt;
  side["RatioRanges"] = m_vecRatioRanges;
  side["ScaleRanges"] = m_vecScaleRanges;
  json["SideFaceOpt"] = side;
  // An explicit array makes a part without nodes write [] where a default JSON value would write
  // null.
  LVCore::lv_json nodes = LVCore::lv_json::array();
  // What is written is the list after Read's corrections: a replaced eccentricity appears as 1,
  // and nodes past the limit are gone.
  for (const LocalWarpControlNode& node : m_vecControlNodes) {
    LVCore::lv_json entry = LVCore::lv_json::object();
    entry["Strength"] = node.m_fStrength;
    entry["RadioScale"] = node.m_fRadioScale;
    entry["Eccentricity"] = node.m_fEccentricity;
    entry["Index"] = node.m_nIndex;
    entry["Type"] = node.m_nType;
    entry["OffsetPercent"] = node.m_fOffsetPercent;
    nodes.push_back(entry);
  }
  json["ControlNodes"] = nodes;
}

void CLocalWarpPartManager::AllocateNodes() {
  // Returning when ready keeps repeated calls from resetting the warp nodes, and with them the
  // accumulated angles.
  if (m_bIsReady || m_nNodeCount == 0) return;
  const std::size_t count = static_cast<std::size_t>(m_nNodeCount);
  m_vecScaledNodes.assign(count, LocalWarpControlNode());
  m_vecWarpNodes.assign(count, LocalWarpNode());
  m_vecNodeSquares.assign(count, LocalWarpNodeSquare());
  CreateNodeProcessor();
  // An unknown part type leaves the part unready although its buffers exist, so PrepareNodes
  // refuses it.
  m_bIsReady = m_pNodeProcessor != nullptr && m_vecControlNodes.size() == count;
}

bool CLocalWarpPartManager::CreateNodeProcessor() {
  switch (m_nPartType) {
    case kLocalWarpPartLeftCheekBone:
      m_pNodeProcessor = std::make_shared<ServiceEngine::LeftCheekBoneNodeProcessor>();
      break;
    case kLocalWarpPartRightCheekBone:
      m_pNodeProcessor = std::make_shared<ServiceEngine::RightCheekBoneNodeProcessor>();
      break;
    case kLocalWarpPartLeftTemple:
      m_pNodeProcessor = std::make_shared<ServiceEngine::LeftTempleNodeProcessor>();
      break;
    case kLocalWarpPartRightTemple:
      m_pNodeProcessor = std::make_shared<ServiceEngine::RightTempleNodeProcessor>();
      break;
    default:
      m_pNodeProcessor.reset();
      return false;
  }
  // The lists are copied, so later edits to the part's own switch or lists have no effect until
  // the processor is created again.
  if (m_bSideFaceOpt) {
    m_pNodeProcessor->m_bSideFaceOpt = true;
    m_pNodeProcessor->m_vecRatioRanges = m_vecRatioRanges;
    m_pNodeProcessor->m_vecScaleRanges = m_vecScaleRanges;
  }
  return true;
}

bool CLocalWarpPartManager::PrepareNodes(ServiceEngine::Face2DInfo* face,
                                         const DegreeParam* degree) {
  if (!m_bIsReady || degree == nullptr || m_pNodeProcessor == nullptr) return false;
  const std::size_t count = static_cast<std::size_t>(m_nNodeCount);
  // The lists are public and the control nodes can be edited between frames; a changed length
  // would make the loops below run past the end of one of them.
  if (m_vecControlNodes.size() != count || m_vecScaledNodes.size() != count ||
      m_vecWarpNodes.size() != count || m_vecNodeSquares.size() != count) {
    return false;
  }
  const float value = degree->GetFaceDegree(face);
  if (value == 0.0f || !std::isfinite(value)) return false;
  for (std::size_t i = 0; i < count; ++i) {
    // Scaling a fresh copy keeps the configured strength intact: 0.5 at value 0.4 gives 0.2 in
    // each frame, where scaling in place would give 0.08 in the second.
    m_vecScaledNodes[i] = m_vecControlNodes[i];
    m_vecScaledNodes[i].m_fStrength *= value;
  }
  if (!m_pNodeProcessor->Process(face, m_vecScaledNodes.data(), m_vecWarpNodes.data(),
                                 m_nNodeCount)) {
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    // One bad node rejects the whole part. Squares of the nodes before it are already overwritten
    // by then, so the buffers are meaningful only after a true result.
    if (!IsPlaceable(m_vecWarpNodes[i])) {
      LV_LOGE(LV_TAG_EFFECT,
              "CLocalWarpPartManager::%s:: node %d of part %d lands at a non-finite or far-off "
              "place; the part is not drawn.",
              "PrepareNodes", static_cast<int>(i), static_cast<int>(m_nPartType));
      return false;
    }
    m_vecNodeSquares[i] = ComputeNodeSquare(m_vecWarpNodes[i]);
  }
  return true;
}

LocalWarpNodeSquare CLocalWarpPartManager::ComputeNodeSquare(const LocalWarpNode& node) {
  const double radius = std::round(static_cast<double>(node.m_fRadius));
  const double e = node.m_fEccentricity > 0.0f ? node.m_fEccentricity : 1.0;
  const double ry = std::round(radius / e);
  LocalWarpNodeSquare square;
  // Centre (100, 80), radius 20.4 and eccentricity 2 round to 20 and 10, giving left 79, top 69,
  // width 42 and height 22: one spare pixel on each side.
  square.m_nLeft = SaturatedInt(node.m_fCenterX - radius - 1.0);
  square.m_nTop = SaturatedInt(node.m_fCenterY - ry - 1.0);
  square.m_nWidth = SaturatedInt(2.0 * radius + 2.0);
  square.m_nHeight = SaturatedInt(2.0 * ry + 2.0);
  return square;
}

}  // namespace EffectEngine
