/*
 * Carries a repair made on the work region back to the full-size planes. ScaleCandidatesAndLabels
 * runs first, because its label image and candidate list steer the later steps. CopyBaseLayerLuma
 * then puts the smooth luma into the spots, and the luma detail pass follows it, since it blurs
 * what the spot pixels hold at that moment. The chroma pass needs labels and candidates scaled to
 * the chroma region. Both detail passes find the donor, blur a copy of both boxes, then rewrite
 * the pixels on or next to the label.
 */
#include "face/blemish/DetailTransfer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "face/blemish/SourceDirection.h"
#include "face/blemish/StackBlur.h"

namespace ManualSpotless {

namespace {

// trunc(value) clamped to [0, last]; clamping first gives the same result and keeps the
// conversion inside the int range.
inline int TruncateInto(float value, int last) {
  if (!(value > 0.0f)) return 0;
  if (value >= static_cast<float>(last)) return last;
  return static_cast<int>(value);
}

// Nearest source index of target index i for a source of `from` and a target of `to` samples.
inline int NearestLabelIndex(int i, int from, int to) {
  // Enlarging 4 samples to 8 picks 0, 1, 1, 2, 2, 3, 3, 3; the last index computes to 4 and only
  // the clamp keeps it inside the source.
  return TruncateInto(
      static_cast<float>(i) * static_cast<float>(from) / static_cast<float>(to) + 0.5f, from - 1);
}

inline float Clampf(float value, float low, float high) {
  return std::min(std::max(value, low), high);
}

inline int DetailBlurRadius(int roiWidth, int roiHeight, float minimum, float maximum) {
  const float side = static_cast<float>(std::min(roiWidth, roiHeight));
  return static_cast<int>(Clampf(0.008f * side, minimum, maximum));
}

// A region of at least one pixel lying wholly in the planeWidth x planeHeight plane.
bool RegionInPlane(int x0, int y0, int roiWidth, int roiHeight, int planeWidth, int planeHeight) {
  // The sums are 64-bit because x0 + roiWidth could overflow an int and defeat the test.
  return x0 >= 0 && y0 >= 0 && roiWidth > 0 && roiHeight > 0 &&
         static_cast<int64_t>(x0) + roiWidth <= planeWidth &&
         static_cast<int64_t>(y0) + roiHeight <= planeHeight;
}

bool LumaPlaneUsable(const SpotPlanes& planes) {
  return planes.y != nullptr && planes.width > 0 && planes.height > 0 &&
         planes.yStep >= planes.width;
}

bool ChromaPlanesUsable(const SpotPlanes& planes) {
  // Odd sizes round down: an image 101 pixels wide has 50 chroma columns, and one a single pixel
  // wide has none and is refused.
  const int chromaWidth = planes.width / 2;
  return planes.u != nullptr && planes.v != nullptr && chromaWidth > 0 && planes.height / 2 > 0 &&
         planes.uStep >= chromaWidth && planes.vStep >= chromaWidth;
}

// A box of at least one pixel lying wholly in the roiWidth x roiHeight region.
bool BoxInRegion(const ComponentBox& box, int roiWidth, int roiHeight) {
  // A box that never saw a pixel has top 1000000 and bottom -1 and fails here too. The detail
  // passes rely on this test to keep patch sizes positive and writes inside the region.
  return box.top >= 0 && box.left >= 0 && box.top <= box.bottom && box.left <= box.right &&
         box.bottom < roiHeight && box.right < roiWidth;
}

// Largest box area over the active candidates whose box lies in the region.
std::size_t LargestBoxArea(const std::vector<SpotCandidate>& candidates, int roiWidth,
                           int roiHeight) {
  std::size_t largest = 0;
  for (const SpotCandidate& c : candidates) {
    // This must stay the same skip test as in the detail passes: a box they process has then been
    // measured here and fits its patch.
    if (!c.active || !BoxInRegion(c.box, roiWidth, roiHeight)) continue;
    const std::size_t area = static_cast<std::size_t>(c.box.right - c.box.left + 1) *
                             static_cast<std::size_t>(c.box.bottom - c.box.top + 1);
    largest = std::max(largest, area);
  }
  return largest;
}

// Whether the pixel at (row, col) of the label image, or one of its eight neighbours inside
// the image, carries `label`.
bool TouchesLabel(const int32_t* labels, int width, int height, int row, int col, int32_t label) {
  const int r0 = std::max(row - 1, 0);
  const int r1 = std::min(row + 1, height - 1);
  const int c0 = std::max(col - 1, 0);
  const int c1 = std::min(col + 1, width - 1);
  for (int r = r0; r <= r1; ++r) {
    const int32_t* line = labels + static_cast<std::size_t>(r) * width;
    for (int c = c0; c <= c1; ++c) {
      if (line[c] == label) return true;
    }
  }
  return false;
}

// The box of w x h pixels at `box` (rows `step` apart) into `patch` (rows w apart).
void CopyBoxToPatch(const uint8_t* box, std::ptrdiff_t step, int w, int h, uint8_t* patch) {
  for (int i = 0; i < h; ++i) {
    std::memcpy(patch + static_cast<std::size_t>(i) * w, box + i * step,
                static_cast<std::size_t>(w));
  }
}

inline uint8_t DetailPixel(int donor, int spotBlur, int donorBlur) {
  // A donor pixel of 120 over a donor blur of 115 carries +5 of texture; on a spot blur of 100 it
  // becomes 105.
  return static_cast<uint8_t>(std::min(std::max(donor + spotBlur - donorBlur, 0), 255));
}

// One plane of a candidate's repair: the box's first pixel, the plane's row step, the donor's
// offset from the box and the two patches of the box's size.
struct DetailPlane {
  uint8_t* box;
  std::ptrdiff_t step;
  // Signed distance in bytes from a spot pixel to its donor pixel, counted with this plane's row
  // step and not valid for a different one.
  std::ptrdiff_t offset;
  uint8_t* spotPatch;
  uint8_t* donorPatch;
};

void BlurPatches(const DetailPlane& plane, int w, int h, int radius) {
  // Both copies are taken before this candidate writes a pixel, so the blurs stay fixed while
  // WriteSelected changes the plane. Blurring the patch alone also keeps pixels outside the box
  // out of the averages.
  CopyBoxToPatch(plane.box, plane.step, w, h, plane.spotPatch);
  CopyBoxToPatch(plane.box + plane.offset, plane.step, w, h, plane.donorPatch);
  CStackBlur blur;
  blur.Blur(plane.spotPatch, w, h, w, radius);
  blur.Blur(plane.donorPatch, w, h, w, radius);
}

inline void WriteDetail(const DetailPlane& plane, int i, int j, int w) {
  uint8_t* p = plane.box + i * plane.step + j;
  // The patches are packed w apart while the plane uses its own step, hence two indices. The donor
  // pixel itself is read unblurred from the plane.
  const std::size_t q = static_cast<std::size_t>(i) * w + j;
  *p = DetailPixel(p[plane.offset], plane.spotPatch[q], plane.donorPatch[q]);
}

// Rewrites the pixels of the candidate's box that carry its label or touch it.
void WriteSelected(const SpotCandidate& c, const int32_t* labels, int roiWidth, int roiHeight,
                   const DetailPlane* planes, int planeCount) {
  const int w = c.box.right - c.box.left + 1;
  const int h = c.box.bottom - c.box.top + 1;
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      // Labels are indexed in region coordinates, the planes from the box's first pixel. The ring
      // around the spot is cut off at the box, because the patches hold nothing beyond it.
      if (!TouchesLabel(labels, roiWidth, roiHeight, c.box.top + i, c.box.left + j, c.label)) {
        continue;
      }
      for (int k = 0; k < planeCount; ++k) WriteDetail(planes[k], i, j, w);
    }
  }
}

}  // namespace

int LumaDetailBlurRadius(int roiWidth, int roiHeight) {
  return DetailBlurRadius(roiWidth, roiHeight, 3.0f, 15.0f);
}

// The limits are half the luma ones, in line with the half-size chroma region; truncation makes
// the reachable radii 1 to 7.
int ChromaDetailBlurRadius(int roiWidth, int roiHeight) {
  return DetailBlurRadius(roiWidth, roiHeight, 1.5f, 7.5f);
}

bool ScaleCandidatesAndLabels(const int32_t* workLabels, int workWidth, int workHeight,
                              const std::vector<SpotCandidate>& candidates, int32_t* targetLabels,
                              int targetWidth, int targetHeight,
                              std::vector<SpotCandidate>& scaled) {
  if (workLabels == nullptr || targetLabels == nullptr || workWidth <= 0 || workHeight <= 0 ||
      targetWidth <= 0 || targetHeight <= 0) {
    return false;
  }
  const float sy = static_cast<float>(targetHeight) / static_cast<float>(workHeight);
  const float sx = static_cast<float>(targetWidth) / static_cast<float>(workWidth);
  for (const SpotCandidate& c : candidates) {
    // Dropping candidates shifts positions in the list, so records are matched to pixels by label,
    // not by index. Labels of dropped candidates are still copied below, but no record is made for
    // them.
    if (!c.active) continue;
    SpotCandidate out;
    out.label = c.label;
    out.sourceDirection = c.sourceDirection;
    out.active = 1;
    // The half pixel on each side lets the box cover the target pixels that take the label: at
    // scale 2, work row 10 gives 19.5 and 21.5, so rows 19 to 21, while its labels land on rows 19
    // and 20.
    out.box.top =
        TruncateInto((static_cast<float>(c.box.top) - 0.5f) * sy + 0.5f, targetHeight - 1);
    out.box.bottom =
        TruncateInto((static_cast<float>(c.box.bottom) + 0.5f) * sy + 0.5f, targetHeight - 1);
    out.box.left =
        TruncateInto((static_cast<float>(c.box.left) - 0.5f) * sx + 0.5f, targetWidth - 1);
    out.box.right =
        TruncateInto((static_cast<float>(c.box.right) + 0.5f) * sx + 0.5f, targetWidth - 1);
    // Records are appended, so the caller has to pass an empty list unless earlier ones should
    // stay.
    scaled.push_back(out);
  }

  for (int i = 0; i < targetHeight; ++i) {
    const int row = NearestLabelIndex(i, workHeight, targetHeight);
    const int32_t* from = workLabels + static_cast<std::size_t>(row) * workWidth;
    int32_t* to = targetLabels + static_cast<std::size_t>(i) * targetWidth;
    for (int j = 0; j < targetWidth; ++j)
      to[j] = from[NearestLabelIndex(j, workWidth, targetWidth)];
  }
  return true;
}

bool CopyBaseLayerLuma(const std::vector<SpotCandidate>& scaled, const uint8_t* workY,
                       int workWidth, int workHeight, const SpotPlanes& planes,
                       const int32_t* roiLabels, int x0, int y0, int roiWidth, int roiHeight) {
  if (workY == nullptr || roiLabels == nullptr || workWidth <= 0 || workHeight <= 0 ||
      !LumaPlaneUsable(planes) ||
      !RegionInPlane(x0, y0, roiWidth, roiHeight, planes.width, planes.height)) {
    return false;
  }
  const std::ptrdiff_t step = planes.yStep;
  uint8_t* origin = planes.y + static_cast<std::ptrdiff_t>(y0) * step + x0;
  // With equal sizes whole rows are copied and neither labels nor candidates are read, so the skin
  // between the spots is overwritten with the work luma as well.
  if (workWidth == roiWidth && workHeight == roiHeight) {
    for (int row = 0; row < workHeight; ++row) {
      std::memcpy(origin + row * step, workY + static_cast<std::size_t>(row) * workWidth,
                  static_cast<std::size_t>(workWidth));
    }
    return true;
  }

  const float rowScale = static_cast<float>(workHeight) * (1.0f / static_cast<float>(roiHeight));
  const float colScale = static_cast<float>(workWidth) * (1.0f / static_cast<float>(roiWidth));
  for (const SpotCandidate& c : scaled) {
    if (!c.active) continue;
    const int top = std::max(c.box.top, 0);
    const int bottom = std::min(c.box.bottom, roiHeight - 1);
    const int left = std::max(c.box.left, 0);
    const int right = std::min(c.box.right, roiWidth - 1);
    for (int i = top; i <= bottom; ++i) {
      const int32_t* labels = roiLabels + static_cast<std::size_t>(i) * roiWidth;
      const int row = TruncateInto(static_cast<float>(i) * rowScale + 0.5f, workHeight - 1);
      const uint8_t* from = workY + static_cast<std::size_t>(row) * workWidth;
      uint8_t* to = origin + i * step;
      for (int j = left; j <= right; ++j) {
        // A box also covers skin and may overlap another spot's box; only pixels with this label
        // are replaced.
        if (labels[j] != c.label) continue;
        to[j] = from[TruncateInto(static_cast<float>(j) * colScale + 0.5f, workWidth - 1)];
      }
    }
  }
  return true;
}

bool LumaDetailLayerInpainting(LocalBufferPool& pool, const SpotPlanes& planes,
                               const int32_t* roiLabels, int x0, int y0, int roiWidth,
                               int roiHeight, const std::vector<SpotCandidate>& scaled) {
  if (roiLabels == nullptr || !LumaPlaneUsable(planes) ||
      !RegionInPlane(x0, y0, roiWidth, roiHeight, planes.width, planes.height)) {
    return false;
  }
  const std::size_t largest = LargestBoxArea(scaled, roiWidth, roiHeight);
  // One buffer serves the candidates in turn: the first half holds the spot patch, the second the
  // donor patch. A largest box of 20 x 10 asks for 400 bytes.
  LocalBufferHandle buffer = pool.GetBuffer(2 * largest, "LumaDetailLayerInpainting_Spot");
  const int radius = LumaDetailBlurRadius(roiWidth, roiHeight);
  const std::ptrdiff_t step = planes.yStep;

  for (const SpotCandidate& c : scaled) {
    if (!c.active || !BoxInRegion(c.box, roiWidth, roiHeight)) continue;
    int32_t offset = 0;
    // Adding x0 and y0 turns region into plane coordinates, and the limits passed are those of the
    // whole plane, so a donor may lie outside the region.
    if (!GetSourceOffset(c.box.top + y0, c.box.bottom + y0, c.box.left + x0, c.box.right + x0,
                         c.sourceDirection, planes.width, planes.height, planes.yStep, offset)) {
      continue;
    }
    const int w = c.box.right - c.box.left + 1;
    const int h = c.box.bottom - c.box.top + 1;
    const DetailPlane luma = {
        planes.y + (static_cast<std::ptrdiff_t>(y0) + c.box.top) * step + x0 + c.box.left, step,
        offset, buffer->data, buffer->data + largest};
    // If this donor box overlaps a spot repaired earlier in the list, the repaired values are
    // read, so list order affects the result.
    BlurPatches(luma, w, h, radius);
    WriteSelected(c, roiLabels, roiWidth, roiHeight, &luma, 1);
  }

  pool.Release(buffer);
  return true;
}

bool ChromaDetailLayerInpainting(LocalBufferPool& pool, const SpotPlanes& planes,
                                 const int32_t* roiLabels, int x0, int y0, int roiWidth,
                                 int roiHeight, const std::vector<SpotCandidate>& scaled) {
  const int chromaWidth = planes.width / 2;
  const int chromaHeight = planes.height / 2;
  if (roiLabels == nullptr || !ChromaPlanesUsable(planes) ||
      !RegionInPlane(x0, y0, roiWidth, roiHeight, chromaWidth, chromaHeight)) {
    return false;
  }
  const std::size_t largest = LargestBoxArea(scaled, roiWidth, roiHeight);
  // Four patches are needed here: spot and donor for U, then the same for V.
  LocalBufferHandle buffer = pool.GetBuffer(4 * largest, "ChromaDetailLayerInpainting_Spot");
  const int radius = ChromaDetailBlurRadius(roiWidth, roiHeight);
  const std::ptrdiff_t uStep = planes.uStep;
  const std::ptrdiff_t vStep = planes.vStep;

  for (const SpotCandidate& c : scaled) {
    if (!c.active || !BoxInRegion(c.box, roiWidth, roiHeight)) continue;
    const int top = c.box.top + y0;
    const int bottom = c.box.bottom + y0;
    const int left = c.box.left + x0;
    const int right = c.box.right + x0;
    // Both donor boxes fit or neither does: the test depends on the plane size only.
    int32_t uOffset = 0;
    int32_t vOffset = 0;
    // The offset includes the row step, so it is computed per plane: for a donor 10 rows lower,
    // steps of 320 and 352 give 3200 and 3520.
    if (!GetSourceOffset(top, bottom, left, right, c.sourceDirection, chromaWidth, chromaHeight,
                         planes.uStep, uOffset) ||
        !GetSourceOffset(top, bottom, left, right, c.sourceDirection, chromaWidth, chromaHeight,
                         planes.vStep, vOffset)) {
      continue;
    }
    const int w = c.box.right - c.box.left + 1;
    const int h = c.box.bottom - c.box.top + 1;
    uint8_t* patches = buffer->data;
    // Each plane is entered at its own row step: the planes of one frame may be padded
    // differently.
    const DetailPlane chroma[2] = {
        {planes.u + static_cast<std::ptrdiff_t>(top) * uStep + left, uStep, uOffset, patches,
         patches + largest},
        {planes.v + static_cast<std::ptrdiff_t>(top) * vStep + left, vStep, vOffset,
         patches + 2 * largest, patches + 3 * largest},
    };
    BlurPatches(chroma[0], w, h, radius);
    BlurPatches(chroma[1], w, h, radius);
    // One label test decides for both planes, so U and V change at the same pixels.
    WriteSelected(c, roiLabels, roiWidth, roiHeight, chroma, 2);
  }

  pool.Release(buffer);
  return true;
}

}  // namespace ManualSpotless
