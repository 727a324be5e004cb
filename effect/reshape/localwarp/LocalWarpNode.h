#pragma once
// The nodes of a local warp part: a node as the effect file gives it, the same node placed on
// one face for one frame, and the pixel square that bounds a placed node's area.

#include <cstdint>

namespace ServiceEngine {

// The warp programs' uniform arrays hold this many nodes.
constexpr int32_t kMaxLocalWarpNodeCount = 12;

enum LocalWarpKind : int32_t {
  kLocalWarpScale = 0,      // magnify about the centre
  kLocalWarpRotate = 1,     // swirl about the centre
  kLocalWarpTranslate = 2,  // push along the node's direction
};

struct LocalWarpControlNode {
  int32_t m_nType = kLocalWarpScale;
  int32_t m_nIndex = 0;  // the anchoring landmark of a temple part
  float m_fRadioScale = 0.0f;
  float m_fStrength = 0.0f;
  float m_fEccentricity = 1.0f;  // the y offset's factor: above 1 flattens the area
  // How far the centre moves off the anchor, as a share of the anchor's distance to the
  // face's reference line.
  float m_fOffsetPercent = 0.0f;
};

struct LocalWarpNode {
  int32_t m_nType = -1;
  float m_fStrength = 1.0f;
  float m_fScale = 1.0f;  // the amount of a scale node
  float m_fEccentricity = 1.0f;
  float m_fCenterX = 0.0f;  // pixels
  float m_fCenterY = 0.0f;
  float m_fAngle = 0.0f;  // rotate nodes: the anchor's angle, followed without jumps
  float m_fAngleFactor = 1.0f;
  float m_fRadius = 0.0f;  // pixels
  float m_fSquaredRadius = 0.0f;
  float m_fDirXRadius = 0.0f;
  float m_fDirX = 0.0f;  // the centre-to-anchor vector over the radius
  float m_fDirYRadius = 0.0f;
  float m_fDirY = 0.0f;
};

// Pixels: the node's area lies inside it.
struct LocalWarpNodeSquare {
  int32_t m_nLeft = 0;
  int32_t m_nTop = 0;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
};

static_assert(sizeof(LocalWarpControlNode) == 6 * 4, "a control node is six 4-byte fields");
static_assert(sizeof(LocalWarpNode) == 14 * 4, "a warp node is fourteen 4-byte fields");
static_assert(sizeof(LocalWarpNodeSquare) == 4 * 4, "a node square is four ints");

}  // namespace ServiceEngine
