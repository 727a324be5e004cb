#pragma once
// Places the configured nodes of a local warp part on one face: each node's centre, radius,
// direction and angle in frame pixels. The kinds differ in where a node is anchored; all of
// them measure the offset against the face's reference line, the line through the top of
// the nose bridge (landmark 54) and the chin (125).

#include <cstdint>
#include <vector>

#include "core/Vector2.h"
#include "effect/reshape/localwarp/LocalWarpNode.h"

namespace ServiceEngine {

class Face2DInfo;

class BaseNodeProcessor {
 public:
  static constexpr int32_t kReferenceLineFirst = 54;
  static constexpr int32_t kReferenceLineSecond = 125;

  virtual ~BaseNodeProcessor();
  BaseNodeProcessor(const BaseNodeProcessor&) = delete;
  BaseNodeProcessor& operator=(const BaseNodeProcessor&) = delete;

  // Fills warpNodes[0 .. count) from nodes[0 .. count) for `face`; false when the face or the
  // nodes do not allow it (warpNodes may then be partly written). What a frame's face lacks
  // is logged at debug level; what the part's nodes lack the part manager reports at Read.
  virtual bool Process(Face2DInfo* face, const LocalWarpControlNode* nodes,
                       LocalWarpNode* warpNodes, int32_t count) = 0;

  // The side-face factor for the distances g (this side's anchor) and h (the other side's)
  // to the reference line: 1 unless the switch is on, both lists hold values and g is not 0;
  // else the scale list read at the ratio h / g, clamped to its ends and linear between the
  // ratio values that bracket it (1 when no pair does).
  float GetSideFaceFactor(float g, float h) const;

  // The common last step, with the node's centre and radius set: the radius grows to the
  // anchor's distance, the direction is the vector from the centre to the anchor over the
  // radius (a unit vector only when the radius had to grow), a rotate node's angle follows
  // the anchor's angle across +-pi without a jump, and the squared radius and the direction
  // times the radius are stored.
  static void FinishNode(LocalWarpNode& node, const LVCore::Vector2& anchor);

  bool m_bSideFaceOpt = false;
  std::vector<float> m_vecRatioRanges;
  std::vector<float> m_vecScaleRanges;

 protected:
  BaseNodeProcessor();

  // The line through two landmarks, kept as its first point and its direction, so that the
  // foot and distance of a point are taken relative to that point (A x + B y + K = 0 with
  // A = y1 - y2, B = x2 - x1 loses precision in K on large frames).
  struct ReferenceLine {
    LVCore::Vector2 origin;
    LVCore::Vector2 direction;
  };
  // False, logged under `processor`, when the face has no landmarks or both points coincide.
  static bool GetReferenceLine(const Face2DInfo& face, const char* processor,
                               ReferenceLine& line);
  static LVCore::Vector2 FootPoint(const ReferenceLine& line, const LVCore::Vector2& point);
  static float DistanceToLine(const ReferenceLine& line, const LVCore::Vector2& point);
  // Kind, strength and eccentricity copied; centre = anchor + (anchor - foot) * offset
  // percent * factor, radius = 5 times that offset's length times the radius scale; then
  // FinishNode.
  static void PlaceNode(const LocalWarpControlNode& control, LocalWarpNode& node,
                        const LVCore::Vector2& anchor, const LVCore::Vector2& foot, float factor);
};

}  // namespace ServiceEngine
