/*
 * Places the single node of a cheekbone part, with one implementation serving both sides. Process
 * fetches the two smoothed key points and the reference line, takes one point as anchor by
 * m_bIsLeft, and leaves the geometry to the base class. Each missing input ends the call before
 * the node is written.
 */
#include "effect/reshape/localwarp/CheekBoneNodeProcessor.h"

#include "config/log/Log.h"
#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

bool CheekBoneNodeProcessor::Process(Face2DInfo* face, const LocalWarpControlNode* nodes,
                                     LocalWarpNode* warpNodes, int32_t count) {
  const char* name = m_bIsLeft ? "LeftCheekBoneNodeProcessor" : "RightCheekBoneNodeProcessor";
  if (face == nullptr || nodes == nullptr || warpNodes == nullptr) return false;
  // One node only; the part manager says so when it reads another count.
  if (count != 1) return false;
  if (!face->IsValid(kFace2DSmoothKeyPoints)) {
    LV_LOGD(LV_TAG_SERVICE, "%s::%s:: the face has no smoothed key points.", name, "Process");
    return false;
  }
  LVCore::Vector2 a;
  LVCore::Vector2 b;
  if (!face->GetSmoothKeyPoints(a, b)) return false;
  ReferenceLine line;
  if (!GetReferenceLine(*face, name, line)) return false;
  const LVCore::Vector2& anchor = m_bIsLeft ? a : b;
  const LVCore::Vector2& other = m_bIsLeft ? b : a;
  // The anchor's distance goes first because it is the divisor of the ratio. With the anchor 40
  // and the other point 60 from the line, the scale list is read at 1.5. An anchor on the line
  // gives factor 1.
  const float factor = GetSideFaceFactor(DistanceToLine(line, anchor), DistanceToLine(line, other));
  PlaceNode(nodes[0], warpNodes[0], anchor, FootPoint(line, anchor), factor);
  return true;
}

LeftCheekBoneNodeProcessor::~LeftCheekBoneNodeProcessor() = default;

RightCheekBoneNodeProcessor::~RightCheekBoneNodeProcessor() = default;

}  // namespace ServiceEngine
