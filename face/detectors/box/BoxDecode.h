#pragma once
// Decoding of the three-head single-stage box networks (strides 8, 16 and 32, three anchors
// a head) into box candidates, greedy overlap suppression and the area order the box
// detectors share.

#include <array>
#include <cstddef>
#include <vector>

#include "core/LvaiTensor.h"

namespace LVAI {

// One decoded box: score in 0..1, in-plane angle in radians, then the top-left corner and
// the size in input-image pixels.
struct BoxCandidate {
  float score = 0.f;
  float angle = 0.f;
  float x = 0.f;
  float y = 0.f;
  float width = 0.f;
  float height = 0.f;
};

// Anchor sizes in network-input pixels.
struct BoxAnchor {
  float width;
  float height;
};
using HeadAnchors = std::array<BoxAnchor, 3>;
// The anchors of the stride-8, stride-16 and stride-32 heads, in that order.
using AnchorSet = std::array<HeadAnchors, 3>;

extern const AnchorSet kHeadAnchors;
extern const AnchorSet kSmallFaceAnchors;
extern const AnchorSet kLargeFaceAnchors;

enum class HeadLayout {
  // 9 channels (tx, ty, tw, th, objectness, four orientation classes), [anchor][row][col][ch].
  OrientedInterleaved,
  // 6 channels (tx, ty, tw, th, objectness, unused), [anchor][row][col][ch].
  FaceInterleaved,
  // 6 channels as above, [anchor][ch][row][col].
  FacePlanar,
};

// Channels of one anchor's group in a layout.
int headChannels(HeadLayout layout);

// 1 / (1 + e^(-v)) with the exponential in single and the division in double precision.
float boxSigmoid(float v);

// The grid of a head in a layout, read from its own shape. False (rows and columns 0) when
// the rank is too small, a dimension is not positive, or the element count is not
// 3 x rows x columns x channels.
bool headGrid(const std::vector<int>& shape, std::size_t count, HeadLayout layout, int& rows,
              int& columns);

// Appends the candidates of one head that score above the layout's threshold (0.5 for the
// face layouts, 0.3 for the oriented one), mapped back by the scale factors sx and sy. A
// head whose storage does not match its shape adds nothing and gives false.
bool decodeHead(const Tensor& head, HeadLayout layout, int stride, const HeadAnchors& anchors,
                float sx, float sy, std::vector<BoxCandidate>& out);
bool decodeHead(const float* data, std::size_t count, const std::vector<int>& shape,
                HeadLayout layout, int stride, const HeadAnchors& anchors, float sx, float sy,
                std::vector<BoxCandidate>& out);

// Intersection area over the smaller of the two areas + 1e-6, in double precision; an
// empty rectangle intersects nothing.
double boxOverlap(const BoxCandidate& a, const BoxCandidate& b);

// Greedy suppression in place: each candidate either joins the kept front part or, when it
// overlaps a kept box by more than the threshold, takes that box's place if it scores
// strictly higher and is dropped otherwise. A candidate without a positive area is dropped
// unless nothing is kept yet.
void suppressOverlaps(std::vector<BoxCandidate>& boxes, float threshold);

// Largest area first; a NaN area sorts last.
void sortByArea(std::vector<BoxCandidate>& boxes);

}  // namespace LVAI
