/*
 * Places the control nodes of a temple part on one face: the reference line is fetched once, and
 * each node is then placed from its landmark and that landmark's foot point on the line.
 */
#include "effect/reshape/localwarp/TempleNodeProcessor.h"

#include "config/log/Log.h"
#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

bool TempleNodeProcessor::Process(Face2DInfo* face, const LocalWarpControlNode* nodes,
                                  LocalWarpNode* warpNodes, int32_t count) {
  if (face == nullptr || nodes == nullptr || warpNodes == nullptr || count < 1) return false;
  ReferenceLine line;
  if (!GetReferenceLine(*face, m_pName, line)) return false;
  // Nodes are written as the loop goes, so a bad index at node 2 returns false with entries 0 and
  // 1 already filled; warpNodes counts as valid only after true.
  for (int32_t i = 0; i < count; ++i) {
    const int32_t index = nodes[i].m_nIndex;
    // The part manager reports such an index when it reads it.
    if (index < 0 || index >= Face2DInfo::kLandmarkCount) {
      LV_LOGD(LV_TAG_SERVICE, "%s::%s:: node %d names landmark %d, which does not exist.", m_pName,
              "Process", static_cast<int>(i), static_cast<int>(index));
      return false;
    }
    const LVCore::Vector2& anchor = face->m_aLandmarks[index];
    PlaceNode(nodes[i], warpNodes[i], anchor, FootPoint(line, anchor), 1.0f);
  }
  return true;
}

LeftTempleNodeProcessor::~LeftTempleNodeProcessor() = default;

RightTempleNodeProcessor::~RightTempleNodeProcessor() = default;

}  // namespace ServiceEngine
