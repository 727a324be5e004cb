/*
 * Checks the stages that carry a spot repair from a small work image back to the full 4:2:0 frame.
 * Work labels and candidate boxes are first scaled to a region of the frame; the scaled results
 * then steer the copy of the repaired luma and the detail stages, which add a neighbouring donor
 * box's fine texture to the spot. Boxes and labels are in region coordinates, and x0, y0 place the
 * region in the plane. Expected detail comes from a slow direct computation on a copy of the
 * plane. Rows carry marked padding and pools are examined after the run, so the tests also see
 * writes beyond the pixels and patches not given back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "face/blemish/DetailTransfer.h"
#include "face/blemish/SourceDirection.h"
#include "support/LogCapture.h"
#include "tests/face/blemish/BlemishFixture.h"

namespace {

using ManualSpotless::ChromaDetailBlurRadius;
using ManualSpotless::ChromaDetailLayerInpainting;
using ManualSpotless::CopyBaseLayerLuma;
using ManualSpotless::GetSourceOffset;
using ManualSpotless::LocalBufferPool;
using ManualSpotless::LumaDetailBlurRadius;
using ManualSpotless::LumaDetailLayerInpainting;
using ManualSpotless::ScaleCandidatesAndLabels;
using ManualSpotless::SpotCandidate;
using ManualSpotless::SpotPlanes;
using BlemishFixture::SpotAt;

// Marks the bytes beyond the row width, so that a write that runs past the width changes a known
// value.
constexpr uint8_t kPadding = 0xA5;

// Indexed by sourceDirection, 1 to 8. An entry counts whole boxes, so it is multiplied by the box
// height or width to get pixels: direction 3 is one box to the right, direction 1 one box up.
constexpr auto& kShifts = BlemishFixture::kDonorShifts;

// One plane of a frame: width x height pixels in rows `step` apart, the bytes beyond the
// width set to kPadding. The vector holds exactly step * height bytes.
struct Plane {
  int width = 0;
  int height = 0;
  int step = 0;
  std::vector<uint8_t> bytes;

  // The step must be at least the width. The whole buffer starts as padding, and SetPixels later
  // replaces just the pixel part of each row.
  Plane(int w, int h, int s) : width(w), height(h), step(s), bytes(std::size_t(s) * h, kPadding) {}
  // There is no bounds check. An x from width up to step - 1 is valid and reaches the padding,
  // which some tests read on purpose.
  uint8_t& at(int x, int y) { return bytes[std::size_t(y) * step + x]; }
  uint8_t at(int x, int y) const { return bytes[std::size_t(y) * step + x]; }
  // The pixels without padding, rows width apart.
  std::vector<uint8_t> Pixels() const {
    // Dropping the padding makes planes with different steps comparable.
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y)
      out.insert(out.end(), bytes.begin() + std::size_t(y) * step,
                 bytes.begin() + std::size_t(y) * step + width);
    return out;
  }
  // Expects width * height packed bytes and leaves the padding as it is.
  void SetPixels(const std::vector<uint8_t>& pixels) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) at(x, y) = pixels[std::size_t(y) * width + x];
  }
};

// The same seed gives the same bytes within a build. Callers narrow the range, for instance to
// 40..220, to leave headroom so that fewer detail results are cut off at 0 or 255.
std::vector<uint8_t> RandomBytes(std::size_t count, unsigned seed, int low = 0, int high = 255) {
  std::mt19937 random(seed);
  // The distribution runs over int because the standard doesn't allow 8-bit character types here;
  // the cast afterwards loses nothing for bounds within 0..255.
  std::uniform_int_distribution<int> value(low, high);
  std::vector<uint8_t> out(count);
  for (uint8_t& b : out) b = static_cast<uint8_t>(value(random));
  return out;
}

// A 4:2:0 frame with its own padding on each plane.
struct Frame {
  Plane y;
  Plane u;
  Plane v;

  // The sizes are luma pixels and the paddings are bytes per row. Chroma halves both sides, so an
  // odd size would drop its last row or column.
  Frame(int w, int h, int yPad = 0, int uPad = 0, int vPad = 0)
      : y(w, h, w + yPad), u(w / 2, h / 2, w / 2 + uPad), v(w / 2, h / 2, w / 2 + vPad) {}
  // The result points into this frame's vectors. A copied frame needs its own call, and the
  // pointers hold only while the frame lives and its vectors keep their storage.
  SpotPlanes Planes() {
    SpotPlanes p;
    p.y = y.bytes.data();
    p.u = u.bytes.data();
    p.v = v.bytes.data();
    p.yStep = y.step;
    p.uStep = u.step;
    p.vStep = v.step;
    // Width and height are those of luma; the chroma size isn't passed separately.
    p.width = y.width;
    p.height = y.height;
    return p;
  }
};

// A pool over a block that holds every stage's patches here, so no heap fallback is taken.
struct Pool {
  // Declared before the pool so that it is destroyed after it. The parenthesised form sets the
  // size, 1,048,576 bytes; braces would be read as a list of elements.
  std::vector<uint8_t> block = std::vector<uint8_t>(1 << 20);
  LocalBufferPool pool;
  Pool() { pool.Attach(block.data(), block.size()); }
  // Meant to be called after the stage has run, with the log captured during that run.
  void ExpectClean(const lvtest::LogCapture& log) const {
    BlemishFixture::ExpectPoolReturned(pool, block.size(), log);
  }
};

// Region labels (roiWidth x roiHeight): background -200, `label` on the given rectangle.
struct Labels {
  int width;
  int height;
  std::vector<int32_t> values;
  // The background is -200 and not the labeller's -1, so a stage has to compare with the
  // candidate's own label and can't lean on one particular negative value.
  Labels(int w, int h) : width(w), height(h), values(std::size_t(w) * h, -200) {}
  // Bounds are inclusive, in the order top, bottom, left, right as in SpotAt. Nothing is clipped,
  // so the rectangle must lie inside, and a later call overwrites an earlier one.
  void Paint(int label, int top, int bottom, int left, int right) {
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) values[std::size_t(y) * width + x] = label;
  }
  // The disc of radius `r` about (cx, cy).
  void PaintDisc(int label, int cx, int cy, int r) {
    // The disc isn't clipped either. Radius 6 about column 100 covers columns 94 to 106 on its
    // middle row, 13 pixels.
    for (int y = cy - r; y <= cy + r; ++y)
      for (int x = cx - r; x <= cx + r; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
          values[std::size_t(y) * width + x] = label;
  }
  int32_t at(int x, int y) const { return values[std::size_t(y) * width + x]; }
};

// The triangular blur by direct sums: rows, then columns, weights r + 1 - |k| over clamped
// positions, each pass divided by (r + 1)^2 with truncation.
std::vector<uint8_t> ReferenceBlur(const std::vector<uint8_t>& patch, int w, int h, int r) {
  std::vector<uint8_t> rows(patch.size()), out(patch.size());
  // The weights add up to (r + 1)^2: for r = 3 they are 1, 2, 3, 4, 3, 2, 1, which make 16. A flat
  // patch therefore keeps its value.
  const long long divisor = (r + 1LL) * (r + 1LL);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Positions beyond the patch repeat its edge pixel. With r = 1 and a row of 10, 20, 30 the
      // first result is (10 + 2 * 10 + 20) / 4 = 12 after truncation.
      long long sum = 0;
      for (int k = -r; k <= r; ++k)
        sum += (r + 1LL - std::abs(k)) * patch[std::size_t(y) * w + std::clamp(x + k, 0, w - 1)];
      rows[std::size_t(y) * w + x] = static_cast<uint8_t>(sum / divisor);
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // This pass reads the already truncated row results. Dividing once at the end, or doing
      // columns first, could give values that differ by one or so, and the tests compare exact
      // bytes.
      long long sum = 0;
      for (int k = -r; k <= r; ++k)
        sum += (r + 1LL - std::abs(k)) * rows[std::size_t(std::clamp(y + k, 0, h - 1)) * w + x];
      out[std::size_t(y) * w + x] = static_cast<uint8_t>(sum / divisor);
    }
  }
  return out;
}

// The detail layer on one plane, from the geometry of the boxes: for each active candidate in
// list order whose donor box (shifted by one box size) lies in the plane, every pixel of the
// box that carries the label or has a labelled eight-neighbour becomes
// clamp(donor + blur(spot) - blur(donor)).
void ReferenceDetail(Plane& plane, const Labels& labels, int roiX, int roiY,
                     const std::vector<SpotCandidate>& candidates, int r) {
  // The plane is changed in place, so a later candidate reads what an earlier one wrote, and the
  // list order is part of the result.
  for (const SpotCandidate& c : candidates) {
    if (!c.active || c.sourceDirection < 1 || c.sourceDirection > 8) continue;
    // Box sides are inclusive, hence the + 1.
    const int h = c.box.bottom - c.box.top + 1;
    const int w = c.box.right - c.box.left + 1;
    const int dy = kShifts[c.sourceDirection].rows * h;
    const int dx = kShifts[c.sourceDirection].cols * w;
    const int top = c.box.top + roiY, left = c.box.left + roiX;
    // The limits are those of the whole plane, not of the region, so a donor may lie outside the
    // region. A donor that doesn't fit entirely is skipped, not clipped.
    if (top + dy < 0 || top + dy + h > plane.height || left + dx < 0 ||
        left + dx + w > plane.width) {
      continue;
    }
    // Both patches are taken before the box is changed. The blur then sees these copies only and
    // repeats their edge pixels, so pixels just outside the boxes have no influence.
    std::vector<uint8_t> spot(std::size_t(w) * h), donor(std::size_t(w) * h);
    for (int i = 0; i < h; ++i) {
      for (int j = 0; j < w; ++j) {
        spot[std::size_t(i) * w + j] = plane.at(left + j, top + i);
        donor[std::size_t(i) * w + j] = plane.at(left + j + dx, top + i + dy);
      }
    }
    const std::vector<uint8_t> spotBlur = ReferenceBlur(spot, w, h, r);
    const std::vector<uint8_t> donorBlur = ReferenceBlur(donor, w, h, r);
    for (int i = 0; i < h; ++i) {
      for (int j = 0; j < w; ++j) {
        // A neighbour may lie outside the box, but not outside the label image. Testing the eight
        // neighbours widens the rewritten area by one pixel around the label.
        bool selected = false;
        for (int ny = c.box.top + i - 1; ny <= c.box.top + i + 1; ++ny)
          for (int nx = c.box.left + j - 1; nx <= c.box.left + j + 1; ++nx)
            if (ny >= 0 && ny < labels.height && nx >= 0 && nx < labels.width &&
                labels.at(nx, ny) == c.label)
              selected = true;
        if (!selected) continue;
        const std::size_t q = std::size_t(i) * w + j;
        // The donor's fine detail is put on the spot's smooth level: donor 200 with a spot blur of
        // 100 and a donor blur of 130 gives 170. The donor box lies a full box away, so the writes
        // of this loop don't touch it.
        const int value = plane.at(left + j + dx, top + i + dy) + spotBlur[q] - donorBlur[q];
        plane.at(left + j, top + i) = static_cast<uint8_t>(std::clamp(value, 0, 255));
      }
    }
  }
}

// Nearest source index of target index i for sizes from -> to, rounding halves up, clamped.
int NearestIndex(int i, int from, int to) {
  // This is i * from / to + 1/2 in whole numbers, rounded down. From 4 to 8, index 1 gives 16 / 16
  // = 1, and index 7 gives 64 / 16 = 4, which the clamp turns into the last index, 3.
  return std::min((2 * i * from + to) / (2 * to), from - 1);
}

TEST(DetailTransferTest, BlurRadiusFollowsTheRegionsSmallerSide) {
  struct Case {
    bool chroma;
    int width, height, radius;
  };
  // The swapped 300 x 500 and 500 x 300 share a radius, which shows that the orientation doesn't
  // matter. The 10 x 10 regions show the radius stopping at 3 for luma and 1 for chroma instead of
  // falling to 0.
  const std::vector<Case> cases = {
      {false, 300, 500, 3},  {false, 500, 300, 3}, {false, 1500, 2000, 12}, {false, 3000, 4000, 15},
      {false, 625, 1000, 5}, {false, 10, 10, 3},   {true, 150, 250, 1},     {true, 250, 300, 2},
      {true, 1500, 2000, 7}, {true, 10, 10, 1}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.chroma ? "chroma " : "luma ") << c.width << " x " << c.height);
    EXPECT_EQ(c.chroma ? ChromaDetailBlurRadius(c.width, c.height)
                       : LumaDetailBlurRadius(c.width, c.height),
              c.radius);
  }
}

TEST(DetailTransferTest, ScaledBoxesGrowByHalfAWorkPixelAndStayInTheTarget) {
  // Work labels are 20 x 10; each row scales one box to a target size.
  struct Case {
    int targetWidth, targetHeight;
    int top, bottom, left, right;
    int sTop, sBottom, sLeft, sRight;
  };
  // The expected sides agree with (top - 0.5) * scale + 0.5 and (bottom + 0.5) * scale + 0.5,
  // truncated, and likewise for left and right. At x1.5 a right side of 6 gives 6.5 * 1.5 + 0.5 =
  // 10.25, so 10.
  const std::vector<Case> cases = {
      {40, 20, 1, 2, 1, 3, 1, 5, 1, 7},        // x2
      {40, 20, 0, 0, 0, 0, 0, 1, 0, 1},        // the first pixel: -0.5 truncates to 0
      {40, 20, 8, 9, 18, 19, 15, 19, 35, 39},  // the last pixel: clamped to the target
      {30, 15, 2, 3, 4, 6, 2, 5, 5, 10},       // x1.5
      {20, 10, 2, 3, 4, 6, 2, 4, 4, 7},        // x1: bottom and right grow by one
      {10, 5, 2, 3, 4, 6, 1, 2, 2, 3},         // x0.5, the chroma region of a full-size work
  };
  ASSERT_FALSE(cases.empty());
  // No pixel carries the candidates' labels, so the scaled boxes must come from the candidates'
  // own boxes.
  const std::vector<int32_t> work(20 * 10, -1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.targetWidth << " x " << c.targetHeight << " box " << c.top
                                    << "," << c.bottom << "," << c.left << "," << c.right);
    const std::vector<SpotCandidate> candidates = {SpotAt(4, c.top, c.bottom, c.left, c.right, 7),
                                                   SpotAt(5, 1, 2, 1, 2, 3)};
    std::vector<SpotCandidate> in = candidates;
    in[1].active = 0;
    // An entry already in the list shows that the call appends and doesn't clear.
    std::vector<SpotCandidate> scaled = {SpotAt(9, 0, 0, 0, 0)};
    std::vector<int32_t> target(std::size_t(c.targetWidth) * c.targetHeight, 77);
    ASSERT_TRUE(ScaleCandidatesAndLabels(work.data(), 20, 10, in, target.data(), c.targetWidth,
                                         c.targetHeight, scaled));
    ASSERT_EQ(scaled.size(), 2u);  // appended after what was there; the inactive one is left
    EXPECT_EQ(scaled[0].label, 9);
    const SpotCandidate& s = scaled[1];
    EXPECT_EQ(s.label, 4);
    EXPECT_EQ(s.sourceDirection, 7);
    EXPECT_EQ(s.active, 1);
    EXPECT_EQ(s.box.top, c.sTop);
    EXPECT_EQ(s.box.bottom, c.sBottom);
    EXPECT_EQ(s.box.left, c.sLeft);
    EXPECT_EQ(s.box.right, c.sRight);
  }
}

TEST(DetailTransferTest, TargetLabelsTakeTheNearestWorkLabel) {
  // Work 5 x 4 with a label of its own at every pixel.
  const int ws = 5, hs = 4;
  std::vector<int32_t> work(ws * hs);
  // The label encodes its position, so a target label divided by 100 gives the work row and the
  // remainder gives the column.
  for (int y = 0; y < hs; ++y)
    for (int x = 0; x < ws; ++x) work[y * ws + x] = 100 * y + x;
  struct Case {
    int width, height;
  };
  const std::vector<Case> cases = {{10, 8}, {15, 12}, {11, 9}, {7, 5}, {5, 4}, {3, 2}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    std::vector<int32_t> target(std::size_t(c.width) * c.height, -7);
    std::vector<SpotCandidate> scaled;
    // With no candidates the label image is still mapped in full; only the candidate list stays
    // empty.
    ASSERT_TRUE(ScaleCandidatesAndLabels(work.data(), ws, hs, {}, target.data(), c.width, c.height,
                                         scaled));
    EXPECT_TRUE(scaled.empty());
    for (int i = 0; i < c.height; ++i) {
      for (int j = 0; j < c.width; ++j) {
        ASSERT_EQ(target[std::size_t(i) * c.width + j],
                  work[NearestIndex(i, hs, c.height) * ws + NearestIndex(j, ws, c.width)])
            << "row " << i << " column " << j;
      }
    }
    // Holds from a factor of two upwards: width 10 from 5 gives index (90 + 10) / 20 = 5 for the
    // last column, clamped to 4. When shrinking to width 3 the last column takes work column 3,
    // not 4, so the check would be wrong there.
    if (c.width >= 2 * ws && c.height >= 2 * hs) {
      // The last target row and column lie beyond the last work centre and take it.
      for (int j = 0; j < c.width; ++j)
        EXPECT_EQ(target[std::size_t(c.height - 1) * c.width + j] / 100, hs - 1);
      for (int i = 0; i < c.height; ++i)
        EXPECT_EQ(target[std::size_t(i) * c.width + c.width - 1] % 100, ws - 1);
    }
  }
}

TEST(DetailTransferTest, ScaleRefusesMissingPlanesAndEmptySizes) {
  std::vector<int32_t> work(16, 1), target(16, 5);
  std::vector<SpotCandidate> scaled;
  // A valid active candidate is passed, so the empty result list below is due to the refusal.
  const std::vector<SpotCandidate> candidates = {SpotAt(1, 0, 1, 0, 1)};
  EXPECT_FALSE(ScaleCandidatesAndLabels(nullptr, 4, 4, candidates, target.data(), 4, 4, scaled));
  EXPECT_FALSE(ScaleCandidatesAndLabels(work.data(), 4, 4, candidates, nullptr, 4, 4, scaled));
  EXPECT_FALSE(
      ScaleCandidatesAndLabels(work.data(), 0, 4, candidates, target.data(), 4, 4, scaled));
  EXPECT_FALSE(
      ScaleCandidatesAndLabels(work.data(), 4, 4, candidates, target.data(), 4, -1, scaled));
  EXPECT_TRUE(scaled.empty());
  EXPECT_EQ(target, std::vector<int32_t>(16, 5));
}

TEST(DetailTransferTest, EqualSizesCopyTheWholeRegion) {
  Frame frame(40, 30, 8);
  frame.y.SetPixels(RandomBytes(40 * 30, 1));
  const Plane before = frame.y;
  const int x0 = 6, y0 = 4, rw = 20, rh = 16;
  const std::vector<uint8_t> work = RandomBytes(std::size_t(rw) * rh, 2);
  // Neither a label nor a candidate is given, yet the region is to be replaced completely: with
  // equal sizes the copy doesn't depend on spots.
  const Labels labels(rw, rh);  // no spot at all
  ASSERT_TRUE(CopyBaseLayerLuma({}, work.data(), rw, rh, frame.Planes(), labels.values.data(), x0,
                                y0, rw, rh));
  for (int y = 0; y < frame.y.height; ++y) {
    // The loop runs to the step and not the width, so the padding is compared with its earlier
    // bytes too.
    for (int x = 0; x < frame.y.step; ++x) {
      const bool inside = x >= x0 && x < x0 + rw && y >= y0 && y < y0 + rh;
      ASSERT_EQ(frame.y.bytes[std::size_t(y) * frame.y.step + x],
                inside ? work[std::size_t(y - y0) * rw + x - x0]
                       : before.bytes[std::size_t(y) * frame.y.step + x])
          << "x " << x << " y " << y;
    }
  }
}

TEST(DetailTransferTest, ScaledCopyWritesOnlyEachActiveSpotsLabelledPixels) {
  // Work 10 x 8: spot 0 inside, spot 1 in the bottom-right corner, spot 2 dropped.
  const int ws = 10, hs = 8;
  Labels workLabels(ws, hs);
  workLabels.Paint(0, 2, 3, 2, 4);
  workLabels.Paint(1, 6, 7, 8, 9);
  workLabels.Paint(2, 5, 6, 1, 2);
  std::vector<SpotCandidate> candidates = {SpotAt(0, 2, 3, 2, 4), SpotAt(1, 6, 7, 8, 9),
                                           SpotAt(2, 5, 6, 1, 2)};
  // Its labels are still mapped into the region, so those pixels are labelled but must not be
  // written.
  candidates[2].active = 0;
  const std::vector<uint8_t> work = RandomBytes(std::size_t(ws) * hs, 3);
  struct Case {
    int width, height;
  };
  // Factors 2, 2.5 and 3 in both directions, so one of them doesn't map work pixels to blocks of
  // equal size.
  const std::vector<Case> cases = {{20, 16}, {25, 20}, {30, 24}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const int x0 = 2, y0 = 3;
    Frame frame(c.width + 6, c.height + 5, 4);
    frame.y.SetPixels(std::vector<uint8_t>(frame.y.Pixels().size(), 9));
    const Plane before = frame.y;
    Labels roi(c.width, c.height);
    std::vector<SpotCandidate> scaled;
    ASSERT_TRUE(ScaleCandidatesAndLabels(workLabels.values.data(), ws, hs, candidates,
                                         roi.values.data(), c.width, c.height, scaled));
    ASSERT_EQ(scaled.size(), 2u);
    ASSERT_TRUE(CopyBaseLayerLuma(scaled, work.data(), ws, hs, frame.Planes(), roi.values.data(),
                                  x0, y0, c.width, c.height));
    int written = 0;
    for (int y = 0; y < frame.y.height; ++y) {
      for (int x = 0; x < frame.y.step; ++x) {
        const std::size_t at = std::size_t(y) * frame.y.step + x;
        const int i = y - y0, j = x - x0;
        const bool inRoi = i >= 0 && i < c.height && j >= 0 && j < c.width;
        // Anything outside the region counts as background, so padding and the frame around the
        // region fall into the branch that expects no change.
        const int32_t label = inRoi ? roi.at(j, i) : -1;
        if (label == 0 || label == 1) {
          ++written;
          ASSERT_EQ(frame.y.bytes[at],
                    work[NearestIndex(i, hs, c.height) * ws + NearestIndex(j, ws, c.width)])
              << "x " << x << " y " << y;
        } else {
          ASSERT_EQ(frame.y.bytes[at], before.bytes[at]) << "x " << x << " y " << y;
        }
      }
    }
    // Without this, a label mapping that lost both spots would pass, since nothing would then be
    // expected to change.
    EXPECT_GT(written, 0);
    // The corner spot reaches the region's last row and column, which take work (9, 7).
    EXPECT_EQ(frame.y.at(x0 + c.width - 1, y0 + c.height - 1), work[7 * ws + 9]);
  }
}

// A luma region with labels, a pool and a log capture, run through the detail stage.
struct LumaRun {
  Frame frame;
  int x0, y0;
  Labels labels;
  Pool pool;
  lvtest::LogCapture log;

  // The region size is kept only as the size of the label image, and Run passes that on, so the
  // two can't disagree.
  LumaRun(int width, int height, int yPad, int x0_, int y0_, int roiWidth, int roiHeight)
      : frame(width, height, yPad), x0(x0_), y0(y0_), labels(roiWidth, roiHeight) {}
  // Can be called once the frame and labels are filled in; the planes are taken afresh on each
  // call.
  bool Run(const std::vector<SpotCandidate>& candidates) {
    return LumaDetailLayerInpainting(pool.pool, frame.Planes(), labels.values.data(), x0, y0,
                                     labels.width, labels.height, candidates);
  }
};

TEST(DetailTransferTest, TheRingAroundASpotIsRewrittenAndTheRestOfTheBoxKept) {
  LumaRun run(64, 64, 8, 4, 2, 56, 56);  // r = 3
  // Box 12 x 12 at rows 20-31, columns 20-31 (region), label on its central 4 x 4; the donor
  // to the right is a checkerboard, so every rewritten pixel leaves 100.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) run.frame.y.at(x, y) = 100;
  // The spot box is flat at 100 and the donor's blur is exactly 130 where it is used, because for
  // r = 3 both checkerboard colours get weight 8 of 16. Rewritten pixels become 60 + 100 - 130 =
  // 30 or 200 + 100 - 130 = 170.
  for (int y = 22; y <= 33; ++y)
    for (int x = 36; x <= 47; ++x) run.frame.y.at(x, y) = ((x + y) % 2) ? 60 : 200;
  run.labels.Paint(7, 24, 27, 24, 27);
  // A second spot in the region's corner: its ring test meets the label image's border.
  run.labels.Paint(8, 0, 1, 0, 1);
  for (int y = 6; y <= 9; ++y)
    for (int x = 4; x <= 7; ++x) run.frame.y.at(x, y) = ((x + y) % 3) ? 30 : 230;
  // Direction 3 takes region columns 32 to 43, which are plane columns 36 to 47. Direction 4 takes
  // region rows 4 to 7, plane rows 6 to 9. These are the two textured patches painted above.
  const std::vector<SpotCandidate> candidates = {SpotAt(7, 20, 31, 20, 31, 3),
                                                 SpotAt(8, 0, 3, 0, 3, 4)};
  Plane expected = run.frame.y;
  ReferenceDetail(expected, run.labels, run.x0, run.y0, candidates, 3);
  const Plane before = run.frame.y;
  ASSERT_TRUE(run.Run(candidates));
  EXPECT_EQ(run.frame.y.bytes, expected.bytes);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const int i = y - run.y0, j = x - run.x0;
      // The label covers 24 to 27 and the ring adds one pixel on each side. The rest of the 12 x
      // 12 box, for instance row 20, must keep its value.
      const bool ring7 = i >= 23 && i <= 28 && j >= 23 && j <= 28;
      // The label sits in the corner at 0 to 1, so the ring can only grow down and right, to 2;
      // row and column 3 of the box stay unchanged.
      const bool ring8 = i >= 0 && i <= 2 && j >= 0 && j <= 2;
      if (ring7 || ring8) {
        EXPECT_NE(run.frame.y.at(x, y), 100) << "x " << x << " y " << y;
      } else {
        EXPECT_EQ(run.frame.y.at(x, y), before.at(x, y)) << "x " << x << " y " << y;
      }
    }
  }
  run.pool.ExpectClean(run.log);
}

TEST(DetailTransferTest, ATexturedDonorsDetailReachesTheSpot) {
  // Region 500 x 560 at (10, 20): r = 4. Texture everywhere; three spots in list order, the
  // third taking its donor from the first's rewritten box.
  LumaRun run(520, 600, 12, 10, 20, 500, 560);
  run.frame.y.SetPixels(RandomBytes(520 * 600, 4, 40, 220));
  run.labels.PaintDisc(1, 100, 100, 6);
  run.labels.PaintDisc(2, 300, 400, 9);
  run.labels.Paint(3, 112, 118, 101, 105);
  // The third box has 15 rows from 108, so its donor above is rows 93 to 107, exactly the first
  // box. The result is right only if the first spot is finished before the third is read. The
  // fourth has direction 0, which means no donor, and must be passed over.
  const std::vector<SpotCandidate> candidates = {
      SpotAt(1, 93, 107, 93, 107, 3), SpotAt(2, 390, 410, 290, 310, 6), SpotAt(3, 108, 122, 93, 107, 1),
      SpotAt(4, 200, 210, 200, 210, 0)};
  Plane expected = run.frame.y;
  ReferenceDetail(expected, run.labels, run.x0, run.y0, candidates, 4);
  // Makes sure that the reference changes something; otherwise a stage that does nothing would
  // pass.
  ASSERT_NE(expected.bytes, run.frame.y.bytes);
  ASSERT_TRUE(run.Run(candidates));
  EXPECT_EQ(run.frame.y.bytes, expected.bytes);
  run.pool.ExpectClean(run.log);
}

// U and V of one frame laid out with the given paddings, labels and a pool.
struct ChromaRun {
  Frame frame;
  int x0, y0;
  Labels labels;
  Pool pool;
  lvtest::LogCapture log;

  // The frame size is in luma pixels, but the offset and the region size are in chroma pixels.
  ChromaRun(int width, int height, int uPad, int vPad, int x0_, int y0_, int roiWidth,
            int roiHeight)
      : frame(width, height, 0, uPad, vPad), x0(x0_), y0(y0_), labels(roiWidth, roiHeight) {}
  bool Run(const std::vector<SpotCandidate>& candidates) {
    return ChromaDetailLayerInpainting(pool.pool, frame.Planes(), labels.values.data(), x0, y0,
                                       labels.width, labels.height, candidates);
  }
};

TEST(DetailTransferTest, ChromaDetailFollowsEachPlanesOwnRowStep) {
  // Chroma 270 x 300, region 250 x 280 at (5, 10): r = 2. Each layout holds the same pixels;
  // spots near the top and near the bottom of the planes.
  const int cw = 270, ch = 300;
  // U and V hold different random pixels, so a mix-up of the two planes would show.
  const std::vector<uint8_t> u = RandomBytes(std::size_t(cw) * ch, 5, 60, 200);
  const std::vector<uint8_t> v = RandomBytes(std::size_t(cw) * ch, 6, 60, 200);
  const std::vector<SpotCandidate> candidates = {
      SpotAt(1, 250, 269, 100, 119, 1),  // last rows of the region, donor above
      SpotAt(2, 2, 13, 30, 41, 8),       // first rows, donor below and right
      SpotAt(3, 200, 215, 200, 215, 2)};
  struct Layout {
    int uPad, vPad;
  };
  // Equal, one-sided and differing paddings. Using one plane's step for the other goes unnoticed
  // while both are equal, and an error grows with the row number, which is why spots sit near the
  // bottom as well as the top.
  const std::vector<Layout> layouts = {{0, 0}, {40, 0}, {0, 24}, {16, 16}, {3, 70}};
  ASSERT_FALSE(layouts.empty());
  std::vector<uint8_t> expectedU, expectedV;
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(testing::Message() << "padding U " << layout.uPad << " V " << layout.vPad);
    ChromaRun run(2 * cw, 2 * ch, layout.uPad, layout.vPad, 5, 10, 250, 280);
    run.frame.u.SetPixels(u);
    run.frame.v.SetPixels(v);
    run.labels.PaintDisc(1, 110, 260, 7);
    run.labels.PaintDisc(2, 35, 7, 4);
    run.labels.Paint(3, 204, 210, 203, 212);
    // The reference is computed for the first layout only and kept without padding. Later layouts
    // must reproduce the same pixels, whatever their steps are.
    if (expectedU.empty()) {
      Plane refU = run.frame.u, refV = run.frame.v;
      ReferenceDetail(refU, run.labels, run.x0, run.y0, candidates, 2);
      ReferenceDetail(refV, run.labels, run.x0, run.y0, candidates, 2);
      expectedU = refU.Pixels();
      expectedV = refV.Pixels();
      ASSERT_NE(expectedU, u);
      ASSERT_NE(expectedV, v);
    }
    const Plane beforeU = run.frame.u, beforeV = run.frame.v;
    ASSERT_TRUE(run.Run(candidates));
    // Compares pixels and not raw bytes, because the buffers differ in size between layouts.
    EXPECT_EQ(run.frame.u.Pixels(), expectedU);
    EXPECT_EQ(run.frame.v.Pixels(), expectedV);
    // Padding bytes stay as they were.
    for (int y = 0; y < ch; ++y) {
      for (int x = cw; x < run.frame.u.step; ++x) ASSERT_EQ(run.frame.u.at(x, y), kPadding);
      for (int x = cw; x < run.frame.v.step; ++x) ASSERT_EQ(run.frame.v.at(x, y), kPadding);
    }
    run.pool.ExpectClean(run.log);
  }
}

TEST(DetailTransferTest, ASpotWhoseDonorLeavesTheFullPlaneKeepsItsBaseValues) {
  // At work size 20 x 16 the spot of rows 2-3 has room above; mapped to a 40 x 32 luma region
  // its box grows to rows 3-7 and to rows 2-4 of the 20 x 16 chroma region, where it has none.
  // A second spot with room below is the control.
  Labels work(20, 16);
  work.Paint(1, 2, 3, 8, 9);
  work.Paint(2, 9, 10, 3, 4);
  // Both boxes are two rows high. The first has its donor above, in work rows 0 and 1, so it just
  // fits at this size.
  const std::vector<SpotCandidate> candidates = {SpotAt(1, 2, 3, 8, 9, 1), SpotAt(2, 9, 10, 3, 4, 4)};
  int32_t offset = 0;
  // Confirms that the direction is valid in the work image, so the spot is left out later because
  // of the scaling alone.
  ASSERT_TRUE(GetSourceOffset(2, 3, 8, 9, 1, 20, 16, 20, offset));

  struct Case {
    bool chroma;
    int roiWidth, roiHeight;
  };
  // In luma the first box is five rows high from row 3, so its donor would start at row -2. In
  // chroma it is three rows high from row 2, so its donor would start at row -1.
  const std::vector<Case> cases = {{false, 40, 32}, {true, 20, 16}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chroma ? "chroma" : "luma");
    Labels roi(c.roiWidth, c.roiHeight);
    std::vector<SpotCandidate> scaled;
    ASSERT_TRUE(ScaleCandidatesAndLabels(work.values.data(), 20, 16, candidates, roi.values.data(),
                                         c.roiWidth, c.roiHeight, scaled));
    ASSERT_EQ(scaled.size(), 2u);
    Frame frame(40, 32);
    frame.y.SetPixels(RandomBytes(40 * 32, 7));
    frame.u.SetPixels(RandomBytes(20 * 16, 8));
    frame.v.SetPixels(RandomBytes(20 * 16, 9));
    // Frame holds vectors, so this is a full copy that the stage can't reach through the plane
    // pointers.
    const Frame before = frame;
    Pool pool;
    lvtest::LogCapture log;
    const bool ok = c.chroma
                        ? ChromaDetailLayerInpainting(pool.pool, frame.Planes(), roi.values.data(),
                                                      0, 0, c.roiWidth, c.roiHeight, scaled)
                        : LumaDetailLayerInpainting(pool.pool, frame.Planes(), roi.values.data(), 0,
                                                    0, c.roiWidth, c.roiHeight, scaled);
    // A spot left out for want of a donor isn't an error; the stage goes on with the next one and
    // reports success.
    ASSERT_TRUE(ok);
    const std::vector<const Plane*> planes = c.chroma
                                                 ? std::vector<const Plane*>{&frame.u, &frame.v}
                                                 : std::vector<const Plane*>{&frame.y};
    const std::vector<const Plane*> old = c.chroma ? std::vector<const Plane*>{&before.u, &before.v}
                                                   : std::vector<const Plane*>{&before.y};
    for (std::size_t k = 0; k < planes.size(); ++k) {
      const ManualSpotless::ComponentBox& first = scaled[0].box;
      const ManualSpotless::ComponentBox& second = scaled[1].box;
      int changedFirst = 0, changedSecond = 0;
      for (int y = 0; y < c.roiHeight; ++y) {
        for (int x = 0; x < c.roiWidth; ++x) {
          const bool differs = planes[k]->at(x, y) != old[k]->at(x, y);
          // The comparison yields a bool that is added as 0 or 1, so this counts the changed
          // pixels inside the first box.
          changedFirst +=
              differs && y >= first.top && y <= first.bottom && x >= first.left && x <= first.right;
          changedSecond += differs && y >= second.top && y <= second.bottom && x >= second.left &&
                           x <= second.right;
        }
      }
      EXPECT_EQ(changedFirst, 0);
      EXPECT_GT(changedSecond, 0);
    }
    // Luma must stay identical in the chroma run and must differ in the luma run, where the second
    // spot is rewritten.
    EXPECT_EQ(frame.y.bytes == before.y.bytes, c.chroma);
    pool.ExpectClean(log);
  }
}

TEST(DetailTransferTest, NoCandidateChangesNothingAndTakesNoHeap) {
  for (const bool withBlock : {true, false}) {
    SCOPED_TRACE(withBlock ? "block" : "no block");
    Frame frame(32, 24, 4, 2, 6);
    frame.y.SetPixels(RandomBytes(32 * 24, 10));
    frame.u.SetPixels(RandomBytes(16 * 12, 11));
    frame.v.SetPixels(RandomBytes(16 * 12, 12));
    const Frame before = frame;
    Labels luma(32, 24), chroma(16, 12);
    luma.Paint(0, 3, 5, 3, 5);  // a labelled area with no candidate
    chroma.Paint(0, 2, 3, 2, 3);
    Pool pool;
    // Takes the block away, so a patch request in this round couldn't be met from it.
    if (!withBlock) pool.pool.Reset();
    lvtest::LogCapture log;
    std::vector<SpotCandidate> inactive = {SpotAt(0, 3, 5, 3, 5, 4)};
    inactive[0].active = 0;
    // An empty list and a list with only an inactive entry must behave alike. The inactive entry
    // names a label that is present in both label images, so only its flag holds the stages back.
    for (const std::vector<SpotCandidate>& list : {std::vector<SpotCandidate>{}, inactive}) {
      EXPECT_TRUE(LumaDetailLayerInpainting(pool.pool, frame.Planes(), luma.values.data(), 0, 0, 32,
                                            24, list));
      EXPECT_TRUE(ChromaDetailLayerInpainting(pool.pool, frame.Planes(), chroma.values.data(), 0, 0,
                                              16, 12, list));
    }
    EXPECT_EQ(frame.y.bytes, before.y.bytes);
    EXPECT_EQ(frame.u.bytes, before.u.bytes);
    EXPECT_EQ(frame.v.bytes, before.v.bytes);
    EXPECT_TRUE(pool.pool.HandedOut().empty());
    // A heap request is expected to leave this word in the log, so its absence, with nothing
    // handed out, shows that the stages return before asking for patches.
    EXPECT_FALSE(log.Contains("MallocLocalBuffer"));
  }
}

TEST(DetailTransferTest, BadPlanesAndRegionsAreRefusedWithNothingWritten) {
  // Each case spoils one thing of a valid 32 x 24 frame with a 16 x 12 region at (4, 4)
  // (chroma: 8 x 6 at (2, 2)).
  struct Region {
    int x0, y0, width, height;
    bool noLabels;
  };
  struct Case {
    const char* name;
    // A lambda without captures converts to a plain function pointer, so each row of the table can
    // carry its own change.
    void (*spoil)(SpotPlanes&, Region&);
    // The two are kept apart because a stage checks only the planes it uses: a missing V must not
    // stop luma, and a missing Y must not stop chroma.
    bool lumaRefused, chromaRefused;
  };
  // The numbers lie just beyond a limit where they can: luma steps of 31 for 32 pixels, chroma
  // steps of 15 for 16, and x0 = 17, where 17 + 16 = 33 passes the luma width of 32.
  const std::vector<Case> cases = {
      {"no Y", [](SpotPlanes& p, Region&) { p.y = nullptr; }, true, false},
      {"no V", [](SpotPlanes& p, Region&) { p.v = nullptr; }, false, true},
      {"Y step below the width", [](SpotPlanes& p, Region&) { p.yStep = 31; }, true, false},
      {"U step below the chroma width", [](SpotPlanes& p, Region&) { p.uStep = 15; }, false, true},
      {"region past the right edge", [](SpotPlanes&, Region& r) { r.x0 = 17; }, true, true},
      {"region above the plane", [](SpotPlanes&, Region& r) { r.y0 = -1; }, true, true},
      {"empty region", [](SpotPlanes&, Region& r) { r.width = 0; }, true, true},
      {"no labels", [](SpotPlanes&, Region& r) { r.noLabels = true; }, true, true},
      {"empty frame", [](SpotPlanes& p, Region&) { p.height = 0; }, true, true},
      {"nothing spoilt", [](SpotPlanes&, Region&) {}, false, false},
  };
  ASSERT_FALSE(cases.empty());
  Frame original(32, 24);
  original.y.SetPixels(RandomBytes(32 * 24, 13));
  original.u.SetPixels(RandomBytes(16 * 12, 14));
  original.v.SetPixels(RandomBytes(16 * 12, 15));
  Labels lumaLabels(16, 12), chromaLabels(8, 6);
  lumaLabels.Paint(1, 2, 4, 2, 4);
  chromaLabels.Paint(1, 2, 4, 2, 4);
  const std::vector<SpotCandidate> list = {SpotAt(1, 1, 5, 1, 5, 3)};
  const std::vector<uint8_t> work(8 * 6, 3);
  enum Stage { kCopy, kLumaDetail, kChromaDetail };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Stage stage : {kCopy, kLumaDetail, kChromaDetail}) {
      SCOPED_TRACE(stage);
      const bool chroma = stage == kChromaDetail;
      // The copy comes first and the plane pointers are taken from it, so `original` stays
      // untouched for the comparison and for the next case.
      Frame frame = original;
      SpotPlanes planes = frame.Planes();
      Region r = chroma ? Region{2, 2, 8, 6, false} : Region{4, 4, 16, 12, false};
      c.spoil(planes, r);
      const int32_t* roi =
          r.noLabels ? nullptr : (chroma ? chromaLabels : lumaLabels).values.data();
      Pool pool;
      lvtest::LogCapture log;
      bool ok = false;
      if (stage == kCopy) {
        ok = CopyBaseLayerLuma(list, work.data(), 8, 6, planes, roi, r.x0, r.y0, r.width, r.height);
      } else if (stage == kLumaDetail) {
        ok = LumaDetailLayerInpainting(pool.pool, planes, roi, r.x0, r.y0, r.width, r.height, list);
      } else {
        ok = ChromaDetailLayerInpainting(pool.pool, planes, roi, r.x0, r.y0, r.width, r.height,
                                         list);
      }
      // The luma copy and the luma detail stage share one expectation, as both work on Y alone.
      const bool refused = chroma ? c.chromaRefused : c.lumaRefused;
      EXPECT_EQ(ok, !refused);
      if (refused) {
        // All three planes are compared, so a missing V must be noticed before anything is written
        // to U.
        EXPECT_EQ(frame.y.bytes, original.y.bytes);
        EXPECT_EQ(frame.u.bytes, original.u.bytes);
        EXPECT_EQ(frame.v.bytes, original.v.bytes);
      } else {
        // Shows that the same setup does write when nothing relevant is spoilt, so the unchanged
        // planes in the refused cases mean something.
        EXPECT_NE(chroma ? frame.u.bytes : frame.y.bytes,
                  chroma ? original.u.bytes : original.y.bytes);
      }
      // Applies to refused calls too: a refusal must not leave a patch checked out.
      pool.ExpectClean(log);
    }
  }
}

}  // namespace
