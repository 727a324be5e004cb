/*
 * Turns a control node, an anchor point and the face's reference line into a placed warp node. A
 * subclass such as the cheekbone one gets the line from GetReferenceLine, measures its anchors
 * with DistanceToLine and FootPoint, passes the distances to GetSideFaceFactor and hands the
 * result to PlaceNode, which ends in FinishNode. A rotate node's angle is carried over from its
 * previous value, so the caller has to pass the same node objects from frame to frame.
 */
#include "effect/reshape/localwarp/BaseNodeProcessor.h"

#include <algorithm>
#include <cmath>

#include "config/log/Log.h"
#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;

}  // namespace

BaseNodeProcessor::BaseNodeProcessor() = default;

BaseNodeProcessor::~BaseNodeProcessor() = default;

float BaseNodeProcessor::GetSideFaceFactor(float g, float h) const {
  if (!m_bSideFaceOpt || m_vecRatioRanges.empty() || m_vecScaleRanges.empty()) return 1.0f;
  if (g == 0.0f) return 1.0f;
  // With ratios {0.5, 1, 2}, scales {0.8, 1, 1.2}, g = 40 and h = 60 the ratio is 1.5, halfway
  // from 1 to 2, so the factor is 1.1.
  const float ratio = h / g;
  // The lists are read in pairs; a longer list's extra values have no partner.
  const std::size_t n = std::min(m_vecRatioRanges.size(), m_vecScaleRanges.size());
  const std::vector<float>& r = m_vecRatioRanges;
  const std::vector<float>& s = m_vecScaleRanges;
  if (ratio < r[0]) return s[0];
  if (ratio >= r[n - 1]) return s[n - 1];
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // The span is half-open, so two equal neighbouring ratios bracket nothing and the division
    // below cannot meet a zero width.
    if (r[i] <= ratio && ratio < r[i + 1]) {
      const float t = (ratio - r[i]) / (r[i + 1] - r[i]);
      return s[i] + t * (s[i + 1] - s[i]);
    }
  }
  return 1.0f;
}

void BaseNodeProcessor::FinishNode(LocalWarpNode& node, const LVCore::Vector2& anchor) {
  const float vx = anchor.x - node.m_fCenterX;
  const float vy = anchor.y - node.m_fCenterY;
  const float length = std::sqrt(vx * vx + vy * vy);
  if (node.m_fRadius < length) node.m_fRadius = length;
  if (node.m_fRadius != 0.0f) {
    node.m_fDirX = vx / node.m_fRadius;
    node.m_fDirY = vy / node.m_fRadius;
  } else {
    node.m_fDirX = 0.0f;
    node.m_fDirY = 0.0f;
  }
  if (node.m_nType == kLocalWarpRotate) {
    // The change since the last frame, taken the short way round.
    const float step = std::atan2(vy, vx) * node.m_fAngleFactor - node.m_fAngle;
    // A NaN or infinite step would stay in the accumulated angle for good, so the previous angle
    // is kept instead.
    if (std::isfinite(step)) {
      // With a factor of 1, going from 3.1 to -3.1 gives a step of -6.2, which wraps to about
      // +0.083; the angle moves on to 3.183 and may grow past pi.
      node.m_fAngle += std::remainder(step, kTwoPi);
    }
  }
  node.m_fSquaredRadius = node.m_fRadius * node.m_fRadius;
  node.m_fDirXRadius = node.m_fDirX * node.m_fRadius;
  node.m_fDirYRadius = node.m_fDirY * node.m_fRadius;
}

bool BaseNodeProcessor::GetReferenceLine(const Face2DInfo& face, const char* processor,
                                         ReferenceLine& line) {
  if (!face.IsValid(kFace2DLandmarks)) {
    LV_LOGD(LV_TAG_SERVICE, "%s::%s:: the face has no landmarks.", processor, "Process");
    return false;
  }
  const LVCore::Vector2& p1 = face.m_aLandmarks[kReferenceLineFirst];
  const LVCore::Vector2& p2 = face.m_aLandmarks[kReferenceLineSecond];
  line.origin = p1;
  line.direction = {p2.x - p1.x, p2.y - p1.y};
  const double norm = static_cast<double>(line.direction.x) * line.direction.x +
                      static_cast<double>(line.direction.y) * line.direction.y;
  // Testing !(norm > 0) also rejects NaN. A zero norm would make FootPoint and DistanceToLine
  // divide by zero, and neither checks for it.
  if (!(norm > 0.0) || !std::isfinite(norm) || !std::isfinite(p1.x) || !std::isfinite(p1.y)) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s:: landmarks %d and %d give no reference line.", processor,
            "Process", static_cast<int>(kReferenceLineFirst),
            static_cast<int>(kReferenceLineSecond));
    return false;
  }
  return true;
}

LVCore::Vector2 BaseNodeProcessor::FootPoint(const ReferenceLine& line,
                                             const LVCore::Vector2& point) {
  const double dx = line.direction.x;
  const double dy = line.direction.y;
  const double px = static_cast<double>(point.x) - line.origin.x;
  const double py = static_cast<double>(point.y) - line.origin.y;
  // For origin (100, 50), direction (0, 200) and point (160, 90), t is 8000 / 40000 = 0.2 and the
  // foot is (100, 90).
  const double t = (px * dx + py * dy) / (dx * dx + dy * dy);
  return {static_cast<float>(line.origin.x + t * dx), static_cast<float>(line.origin.y + t * dy)};
}

float BaseNodeProcessor::DistanceToLine(const ReferenceLine& line, const LVCore::Vector2& point) {
  const double dx = line.direction.x;
  const double dy = line.direction.y;
  const double px = static_cast<double>(point.x) - line.origin.x;
  const double py = static_cast<double>(point.y) - line.origin.y;
  return static_cast<float>(std::fabs(dx * py - dy * px) / std::sqrt(dx * dx + dy * dy));
}

void BaseNodeProcessor::PlaceNode(const LocalWarpControlNode& control, LocalWarpNode& node,
                                  const LVCore::Vector2& anchor, const LVCore::Vector2& foot,
                                  float factor) {
  node.m_nType = control.m_nType;
  node.m_fStrength = control.m_fStrength;
  node.m_fEccentricity = control.m_fEccentricity;
  // Anchor (100, 0), foot (60, 0), offset percent 0.5 and factor 1 put the centre at (120, 0),
  // with radius 100 for a radius scale of 1. The direction FinishNode stores then points back to
  // the anchor: -20 / 100 = -0.2 in x.
  const float lx = (anchor.x - foot.x) * control.m_fOffsetPercent * factor;
  const float ly = (anchor.y - foot.y) * control.m_fOffsetPercent * factor;
  node.m_fCenterX = anchor.x + lx;
  node.m_fCenterY = anchor.y + ly;
  node.m_fRadius = std::sqrt(lx * lx + ly * ly) * 5.0f * control.m_fRadioScale;
  FinishNode(node, anchor);
}

}  // namespace ServiceEngine
