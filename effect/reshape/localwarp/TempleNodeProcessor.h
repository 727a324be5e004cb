#pragma once
// The temple parts: every node anchored at the landmark its index names and pushed away from
// the reference line, with no side-face factor.

#include "effect/reshape/localwarp/BaseNodeProcessor.h"

namespace ServiceEngine {

class TempleNodeProcessor : public BaseNodeProcessor {
 public:
  // False without landmarks, without a node, or for a node whose index names no landmark.
  bool Process(Face2DInfo* face, const LocalWarpControlNode* nodes, LocalWarpNode* warpNodes,
               int32_t count) override;

 protected:
  explicit TempleNodeProcessor(const char* name) : m_pName(name) {}

 private:
  const char* m_pName;  // for the log lines
};

class LeftTempleNodeProcessor final : public TempleNodeProcessor {
 public:
  LeftTempleNodeProcessor() : TempleNodeProcessor("LeftTempleNodeProcessor") {}
  ~LeftTempleNodeProcessor() override;
};

class RightTempleNodeProcessor final : public TempleNodeProcessor {
 public:
  RightTempleNodeProcessor() : TempleNodeProcessor("RightTempleNodeProcessor") {}
  ~RightTempleNodeProcessor() override;
};

}  // namespace ServiceEngine
