#pragma once
// One face part of the local warp cell: its control nodes as the effect file gives them, the
// optional side-face correction, and the node processor of its part type. Each frame it
// scales the nodes by the part's strength for the face, has the processor place them, and
// bounds every placed node by a pixel square.
//
//   CLocalWarpPartManager part;  part.SetServiceContext(context);  part.Read(entry);
//   part.AllocateNodes();                                         // once, before drawing
//   if (part.PrepareNodes(face, degree)) filter.SetWarpNodes(part.GetWarpNodes(), count);

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Json.h"
#include "effect/reshape/localwarp/BaseNodeProcessor.h"
#include "effect/reshape/localwarp/LocalWarpNode.h"
#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {
class Face2DInfo;
}  // namespace ServiceEngine

namespace EffectEngine {

class DegreeParam;

enum LocalWarpPartType : int32_t {
  kLocalWarpPartLeftCheekBone = 0,
  kLocalWarpPartRightCheekBone = 1,
  kLocalWarpPartLeftTemple = 10,
  kLocalWarpPartRightTemple = 11,
};

class CLocalWarpPartManager : public ServiceEngine::ServiceContextProtocol {
 public:
  CLocalWarpPartManager();
  ~CLocalWarpPartManager() override;

  // Replaces the part by the entry's "PartType", "SideFaceOpt" ("Enable", "RatioRanges",
  // "ScaleRanges") and "ControlNodes"; every key is optional, a missing node key reads 0. A
  // node whose "Eccentricity" is missing or not above 0 reads 1, and nodes past the twelfth
  // are dropped, each with a log line. A wrong JSON type raises the reader's type error. The
  // part is no longer ready afterwards.
  void Read(const LVCore::lv_json& json);
  bool HasNodes() const { return m_nNodeCount > 0; }
  void Write(LVCore::lv_json& json) const;

  // Once per read: the per-node buffers and the processor; ready when all exist. Nothing
  // when ready already or without nodes.
  void AllocateNodes();
  // The processor of the part type (none for another type); with the side-face switch on it
  // takes the switch and both lists. True when there is one.
  bool CreateNodeProcessor();
  // The nodes of this frame for `face`: false when the part is not ready, its strength for
  // the face is 0 or the processor cannot place the nodes (or places one at a non-finite or
  // far-off position, logged); else the warp nodes and their squares are set.
  bool PrepareNodes(ServiceEngine::Face2DInfo* face, const DegreeParam* degree);

  // R the radius rounded, e the eccentricity, ry = round(R / e): (centre x - R - 1,
  // centre y - ry - 1, 2 R + 2, 2 ry + 2), truncated to ints.
  static ServiceEngine::LocalWarpNodeSquare ComputeNodeSquare(
      const ServiceEngine::LocalWarpNode& node);

  bool IsReady() const { return m_bIsReady; }
  int32_t GetNodeCount() const { return m_nNodeCount; }
  const ServiceEngine::LocalWarpNode* GetWarpNodes() const { return m_vecWarpNodes.data(); }
  const ServiceEngine::LocalWarpNodeSquare* GetNodeSquares() const {
    return m_vecNodeSquares.data();
  }

  int32_t m_nPartType = -1;
  // The tuning controls edit these in place; the next frame uses them.
  std::vector<ServiceEngine::LocalWarpControlNode> m_vecControlNodes;
  int32_t m_nNodeCount = 0;
  bool m_bSideFaceOpt = false;
  std::vector<float> m_vecRatioRanges;
  std::vector<float> m_vecScaleRanges;
  std::shared_ptr<ServiceEngine::BaseNodeProcessor> m_pNodeProcessor;
  std::vector<ServiceEngine::LocalWarpControlNode> m_vecScaledNodes;
  std::vector<ServiceEngine::LocalWarpNode> m_vecWarpNodes;
  std::vector<ServiceEngine::LocalWarpNodeSquare> m_vecNodeSquares;
  bool m_bIsReady = false;
};

}  // namespace EffectEngine
