/*
 * Picks, for each spot candidate, the neighbouring box of the same size that is the best source
 * for replacing it. ChooseIndex copies the luma, lets GetRegionDiff turn the surroundings of the
 * candidates into local differences, and scores eight shifts of the box on that plane; the lowest
 * sum wins. GetSourceOffset turns a chosen direction into a pointer offset for a plane with its
 * own size and row step. KeepLargestCandidates trims the list by box size. Candidates are dropped
 * by clearing their active flag, so their positions in the vector stay valid.
 */
#include "face/blemish/SourceDirection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace ManualSpotless {

namespace {

// A box of at least one pixel lying wholly in the width x height plane.
bool BoxInPlane(const ComponentBox& box, int width, int height) {
  return box.top >= 0 && box.left >= 0 && box.top <= box.bottom && box.left <= box.right &&
         box.bottom < height && box.right < width;
}

// Sum of rows r0 ... r1 and columns c0 ... c1 (inclusive) from the summed-area table.
inline int32_t WindowSum(const int32_t* sums, int tableStride, int r0, int r1, int c0, int c1) {
  // The table has an extra zero row and column, so a window touching the top or left edge needs no
  // special case. For the single pixel (0, 0), three of the four terms are zero and the pixel
  // value remains.
  return sums[(r1 + 1) * tableStride + c1 + 1] - sums[r0 * tableStride + c1 + 1] -
         sums[(r1 + 1) * tableStride + c0] + sums[r0 * tableStride + c0];
}

}  // namespace

// Overwrites the image in place with the difference between local means. This works because the
// means come from a table built before any pixel changes. The flag plane marks finished pixels,
// since windows of nearby candidates can overlap and a second pass would take a difference for a
// luma value.
bool GetRegionDiff(LocalBufferPool& pool, uint8_t* image, int width, int height,
                   const std::vector<SpotCandidate>& candidates, int regionSize, int innerRadius) {
  // Window sums are int32, as the table is; 8 M pixels of 255 stay below its limit.
  if (image == nullptr || width <= 0 || height <= 0 || regionSize < 1 || innerRadius < 0 ||
      static_cast<int64_t>(width) * height > (int64_t{1} << 23)) {
    return false;
  }
  const int d = regionSize;
  const int a = innerRadius;
  const int stride = width + 1;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

  LocalBufferHandle sumBuffer = pool.GetBuffer(
      static_cast<std::size_t>(stride) * static_cast<std::size_t>(height + 1) * sizeof(int32_t),
      "GetRegionDiff_SumTable");
  LocalBufferHandle rowBuffer =
      pool.GetBuffer(static_cast<std::size_t>(stride) * sizeof(int32_t), "GetRegionDiff_RowTable");
  LocalBufferHandle flagBuffer = pool.GetBuffer(pixels, "GetRegionDiff_Flag");
  int32_t* sums = reinterpret_cast<int32_t*>(sumBuffer->data);
  int32_t* rowSums = reinterpret_cast<int32_t*>(rowBuffer->data);
  uint8_t* flags = flagBuffer->data;

  std::memset(sums, 0, static_cast<std::size_t>(stride) * sizeof(int32_t));
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = image + static_cast<std::size_t>(y) * width;
    int32_t* above = sums + static_cast<std::size_t>(y) * stride;
    int32_t* current = above + stride;
    rowSums[0] = 0;
    current[0] = 0;
    for (int x = 0; x < width; ++x) {
      rowSums[x + 1] = rowSums[x] + row[x];
      // Each entry is the sum of its row so far plus the entry above it, so the rows have to be
      // filled from top to bottom.
      current[x + 1] = above[x + 1] + rowSums[x + 1];
    }
  }
  std::memset(flags, 0, pixels);

  const int32_t largeArea = (2 * d + 1) * (2 * d + 1);
  const int32_t smallArea = (2 * a + 1) * (2 * a + 1);
  for (const SpotCandidate& candidate : candidates) {
    if (!candidate.active || !BoxInPlane(candidate.box, width, height)) continue;
    const ComponentBox& box = candidate.box;
    const int h = box.bottom - box.top + 1;
    const int w = box.right - box.left + 1;
    // The window reaches one box size beyond the box, where the shifted sources lie, plus d pixels
    // for the averaging. For rows 50 to 53 with d = 3, top is 42 and bottom 60.
    const int64_t top = static_cast<int64_t>(box.top) - h - d - 1;
    const int64_t bottom = static_cast<int64_t>(box.bottom) + h + d;
    const int64_t left = static_cast<int64_t>(box.left) - w - d - 1;
    const int64_t right = static_cast<int64_t>(box.right) + w + d;
    const int r0 = static_cast<int>(std::max<int64_t>(top, 0));
    const int r1 = static_cast<int>(std::min<int64_t>(bottom, height - 1));
    const int c0 = static_cast<int>(std::max<int64_t>(left, 0));
    const int c1 = static_cast<int>(std::min<int64_t>(right, width - 1));
    const int rows = r1 - r0 + 1;
    const int cols = c1 - c0 + 1;

    // The small window must fit wherever the large one does.
    const bool inner =
        left >= 1 && top >= 1 && right <= width - 2 && bottom <= height - 2 && a <= d;
    if (inner) {
      if (rows <= 2 * d || cols <= 2 * d) continue;
      // The loops stay d pixels inside the window so that the large square never leaves it. In the
      // example above they visit rows 45 to 57, which include the sources at rows 46 to 49 and 54
      // to 57.
      for (int y = r0 + d; y <= r1 - d; ++y) {
        for (int x = c0 + d; x <= c1 - d; ++x) {
          const std::size_t p = static_cast<std::size_t>(y) * width + x;
          if (flags[p]) continue;
          // Both means are whole numbers with the fraction cut off, so their difference stays
          // within 0 to 255 and fits the byte.
          const int32_t large = WindowSum(sums, stride, y - d, y + d, x - d, x + d) / largeArea;
          const int32_t small = WindowSum(sums, stride, y - a, y + a, x - a, x + a) / smallArea;
          image[p] = static_cast<uint8_t>(std::abs(large - small));
          flags[p] = 1;
        }
      }
    } else {
      for (int y = r0; y <= r1; ++y) {
        // Near the image edge the averaging square is cut to the window, and the divisor below
        // counts the rows and columns that remain. With d = 3, the first row averages four rows. A
        // regionSize of at least 1 keeps the pixel itself in the square, so the divisor cannot be
        // zero.
        const int wr0 = std::max(y - d + 1, r0);
        const int wr1 = std::min(y + d, r1);
        for (int x = c0; x <= c1; ++x) {
          const std::size_t p = static_cast<std::size_t>(y) * width + x;
          if (flags[p]) continue;
          const int wc0 = std::max(x - d + 1, c0);
          const int wc1 = std::min(x + d, c1);
          const int32_t mean =
              WindowSum(sums, stride, wr0, wr1, wc0, wc1) / ((wr1 - wr0 + 1) * (wc1 - wc0 + 1));
          // Here the mean is compared with the pixel itself, not with a small mean, so no inner
          // square has to fit.
          image[p] = static_cast<uint8_t>(std::abs(mean - static_cast<int32_t>(image[p])));
          flags[p] = 1;
        }
      }
    }
  }

  pool.Release(flagBuffer);
  pool.Release(rowBuffer);
  pool.Release(sumBuffer);
  return true;
}

bool ChooseIndex(LocalBufferPool& pool, const uint8_t* luma, const uint8_t* protectMask,
                 const int32_t* labels, int width, int height,
                 std::vector<SpotCandidate>& candidates, int regionSize) {
  if (luma == nullptr || protectMask == nullptr || labels == nullptr || width <= 0 || height <= 0 ||
      regionSize < 1 || static_cast<int64_t>(width) * height > (int64_t{1} << 23)) {
    return false;
  }
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  LocalBufferHandle diffBuffer = pool.GetBuffer(pixels, "ChooseIndex_Diff");
  uint8_t* diff = diffBuffer->data;
  // The differences go into a copy because the caller's luma must stay unchanged.
  std::memcpy(diff, luma, pixels);
  GetRegionDiff(pool, diff, width, height, candidates, regionSize, kRegionDiffInnerRadius);

  for (SpotCandidate& candidate : candidates) {
    if (!candidate.active) continue;
    const ComponentBox& box = candidate.box;
    if (!BoxInPlane(box, width, height)) {
      candidate.sourceDirection = kSourceNone;
      candidate.active = 0;
      continue;
    }
    const int h = box.bottom - box.top + 1;
    const int w = box.right - box.left + 1;
    const int32_t t = candidate.label;
    // A direction is open when a whole box fits there. A box on rows 5 to 9 has height 5 and may
    // just move up, to rows 0 to 4.
    const bool up = box.top - h >= 0;
    const bool left = box.left - w >= 0;
    const bool right = box.right + w <= width - 1;
    const bool down = box.bottom + h <= height - 1;
    const int64_t rowShift = static_cast<int64_t>(h) * width;

    struct Option {
      int32_t direction;
      bool possible;
      int64_t offset;
    };
    // The order breaks ties: a later option must have a strictly smaller sum, so an earlier
    // direction wins on equal sums and the straight moves come before the diagonals.
    const Option options[] = {
        {kSourceUp, up, -rowShift},
        {kSourceLeft, left, -w},
        {kSourceRight, right, w},
        {kSourceDown, down, rowShift},
        {kSourceUpLeft, up && left, -rowShift - w},
        {kSourceDownLeft, down && left, rowShift - w},
        {kSourceUpRight, up && right, -rowShift + w},
        {kSourceDownRight, down && right, rowShift + w},
    };

    int32_t best = kSourceNone;
    // No sum can exceed this start value, which is 3060 for a 4 x 3 box. A shift that only equals
    // it is not accepted.
    int64_t bound = static_cast<int64_t>(w) * h * 255;
    for (const Option& option : options) {
      if (!option.possible) continue;
      int64_t sum = 0;
      int unprotected = 0;
      int overLarger = 0;
      for (int y = box.top; y <= box.bottom; ++y) {
        for (int x = box.left; x <= box.right; ++x) {
          const int64_t p = static_cast<int64_t>(y) * width + x;
          const int64_t q = p + option.offset;
          // Low mask values are counted over the whole shifted box, while the difference and the
          // label check below look just at the pixels of the spot itself.
          if (protectMask[q] < 201) ++unprotected;
          if (labels[p] == t) {
            sum += diff[q];
            if (labels[q] > t) ++overLarger;
          }
        }
      }
      // Up to 9 low mask pixels and up to 14 pixels with a larger label are tolerated; one more of
      // either sets the sum to -1, which the next test rejects.
      if (unprotected > 9 || overLarger > 14) sum = -1;
      if (sum >= 0 && sum < bound) {
        best = option.direction;
        bound = sum;
      }
    }
    candidate.sourceDirection = best;
    // A candidate without a usable source is switched off, so a later pass over active candidates
    // skips it.
    if (best == kSourceNone) candidate.active = 0;
  }

  pool.Release(diffBuffer);
  return true;
}

bool GetSourceOffset(int top, int bottom, int left, int right, int direction, int planeWidth,
                     int planeHeight, int step, int32_t& offset) {
  if (top < 0 || left < 0 || bottom < top || right < left || bottom >= planeHeight ||
      right >= planeWidth) {
    return false;
  }
  // These are the same room rules as in ChooseIndex, applied to the size of the plane given here.
  // The sums are 64-bit so that a large box or step cannot overflow.
  const int64_t h = static_cast<int64_t>(bottom) - top + 1;
  const int64_t w = static_cast<int64_t>(right) - left + 1;
  const bool up = top >= h;
  const bool leftRoom = left >= w;
  const bool rightRoom = right + w < planeWidth;
  const bool down = bottom + h < planeHeight;
  // Vertical moves count in row steps, which may be wider than the plane. A box of 4 rows and 5
  // columns with step 100 moved up and right gives -400 + 5 = -395.
  const int64_t rowShift = h * step;
  bool fits = false;
  int64_t result = 0;
  switch (direction) {
    case kSourceUp:
      fits = up;
      result = -rowShift;
      break;
    case kSourceLeft:
      fits = leftRoom;
      result = -w;
      break;
    case kSourceRight:
      fits = rightRoom;
      result = w;
      break;
    case kSourceDown:
      fits = down;
      result = rowShift;
      break;
    case kSourceUpLeft:
      fits = up && leftRoom;
      result = -rowShift - w;
      break;
    case kSourceDownLeft:
      fits = down && leftRoom;
      result = rowShift - w;
      break;
    case kSourceUpRight:
      fits = up && rightRoom;
      result = -rowShift + w;
      break;
    case kSourceDownRight:
      fits = down && rightRoom;
      result = rowShift + w;
      break;
    default:
      return false;
  }
  // On failure the offset is left as the caller had it, so the return value has to be checked
  // before using it.
  if (!fits || result < INT32_MIN || result > INT32_MAX) return false;
  offset = static_cast<int32_t>(result);
  return true;
}

void KeepLargestCandidates(std::vector<SpotCandidate>& candidates, float fraction) {
  std::vector<std::pair<int64_t, std::size_t>> order;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!candidates[i].active) continue;
    const ComponentBox& box = candidates[i].box;
    order.emplace_back(static_cast<int64_t>(box.bottom - box.top) * (box.right - box.left), i);
  }
  // Sorting index pairs leaves the candidates in their own order, and the stable sort lets the
  // earlier of two equally large boxes win.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& l, const auto& r) { return l.first > r.first; });
  const std::size_t n = order.size();
  const float share = static_cast<float>(n) * fraction;
  // A NaN or negative share keeps none; the conversion is only done inside the int range.
  std::size_t keep = 0;
  if (share >= static_cast<float>(n)) {
    keep = n;
  } else if (share > 0.0f) {
    // The share is rounded down: 10 active candidates with a fraction of 0.35 give 3.5, so 3 are
    // kept. A small positive fraction can therefore keep none.
    keep = static_cast<std::size_t>(static_cast<int>(share));
  }
  for (std::size_t i = keep; i < n; ++i) candidates[order[i].second].active = 0;
}

}  // namespace ManualSpotless
