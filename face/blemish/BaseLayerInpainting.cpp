/*
 * Fills spot pixels of three equally sized Y, U and V planes from the skin around them, in place.
 * Four directional scans cross the box of each active candidate, carrying a running average of the
 * skin they pass and spreading it into the spot with a weight that falls with distance. Three of
 * them gather into shared per-pixel sums; the last adds its own share and writes the means, so it
 * must follow the others. Negative labels mark skin, and pixels of other spots are passed over.
 */
#include "face/blemish/BaseLayerInpainting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ManualSpotless {

namespace {

// Running state of one scan: the averages of the skin passed so far and the run index.
struct ScanState {
  int32_t aY = 0;
  int32_t aU = 0;
  int32_t aV = 0;
  // 0 until the scan meets skin, then the 1-based distance, in pixels of the spot, from the last
  // skin pixel.
  int32_t run = 0;
};

struct ScanPlanes {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  const int32_t* labels;
  float* weightSum;
  float* sumY;
  float* sumU;
  float* sumV;
  const float* weights;
  int32_t weightCount;
};

// Beyond the end of the list the last weight repeats, so the middle of a wide spot still gets a
// share. With weightCount 4, runs 3, 4 and 10 all use exp(-9/4), about 0.105.
inline float RunWeight(const ScanPlanes& s, int32_t run) {
  return s.weights[std::min(run, s.weightCount - 1)];
}

// Each new skin pixel counts for half and older ones fade: an average of 100 meeting 110 gives
// (100 + 110 + 1) >> 1 = 105. Resetting the run restarts the weight falloff behind every skin
// pixel.
inline void TakeSkin(const ScanPlanes& s, std::size_t p, ScanState& state) {
  state.aY = (state.aY + s.y[p] + 1) >> 1;
  state.aU = (state.aU + s.u[p] + 1) >> 1;
  state.aV = (state.aV + s.v[p] + 1) >> 1;
  state.run = 1;
}

// One gathering scan over count pixels from `first`, `stride` apart. The first scan of a pixel
// sets the value sums, later ones add to them.
void GatherScan(const ScanPlanes& s, std::ptrdiff_t first, std::ptrdiff_t stride, int count,
                int32_t label, bool setSums) {
  ScanState state;
  state.aY = s.y[first];
  state.aU = s.u[first];
  state.aV = s.v[first];
  for (int i = 0; i < count; ++i) {
    const std::size_t p = static_cast<std::size_t>(first + stride * i);
    if (s.labels[p] < 0) {
      // Labels are tested before anything is spread, so a spot pixel reached before any skin gets
      // nothing from this scan.
      TakeSkin(s, p, state);
    } else if (s.labels[p] == label && state.run > 0) {
      const float weight = RunWeight(s, state.run);
      const float scale = weight / 255.0f;
      s.weightSum[p] += weight;
      if (setSums) {
        s.sumY[p] = scale * static_cast<float>(state.aY);
        s.sumU[p] = scale * static_cast<float>(state.aU);
        s.sumV[p] = scale * static_cast<float>(state.aV);
      } else {
        s.sumY[p] += scale * static_cast<float>(state.aY);
        s.sumU[p] += scale * static_cast<float>(state.aU);
        s.sumV[p] += scale * static_cast<float>(state.aV);
      }
      ++state.run;
    }
  }
}

// The last scan, top to bottom down one column: adds its own share and writes the means.
void WriteScan(const ScanPlanes& s, uint8_t* y, uint8_t* u, uint8_t* v, std::ptrdiff_t first,
               std::ptrdiff_t stride, int count, int32_t label, bool brightenOnly) {
  ScanState state;
  state.aY = s.y[first];
  state.aU = s.u[first];
  state.aV = s.v[first];
  for (int i = 0; i < count; ++i) {
    const std::size_t p = static_cast<std::size_t>(first + stride * i);
    if (s.labels[p] < 0) {
      TakeSkin(s, p, state);
      continue;
    }
    if (s.labels[p] != label) continue;
    int32_t newY = 0;
    int32_t newU = 0;
    int32_t newV = 0;
    // A run of 0 here means no skin was met above in this column; the three gathered scans then
    // decide the pixel alone.
    if (state.run >= 1) {
      const float weight = RunWeight(s, state.run);
      const float scale = weight / 255.0f;
      const float total = s.weightSum[p] + weight;
      ++state.run;
      // Far weights can underflow to zero when the list is long; the pixel then keeps its value
      // and no division by zero occurs.
      if (!(total > 0.0f)) continue;
      // The 255 cancels the one in scale, leaving a weighted mean: averages 100 and 130 with
      // weights 1 and 0.5 give 165 / 1.5 = 110, before the cast drops any fraction.
      const float norm = 255.0f / total;
      newY = static_cast<int32_t>((s.sumY[p] + scale * static_cast<float>(state.aY)) * norm);
      newU = static_cast<int32_t>((s.sumU[p] + scale * static_cast<float>(state.aU)) * norm);
      newV = static_cast<int32_t>((s.sumV[p] + scale * static_cast<float>(state.aV)) * norm);
    } else {
      if (!(s.weightSum[p] > 0.0f)) continue;
      const float norm = 255.0f / s.weightSum[p];
      newY = static_cast<int32_t>(s.sumY[p] * norm);
      newU = static_cast<int32_t>(s.sumU[p] * norm);
      newV = static_cast<int32_t>(s.sumV[p] * norm);
    }
    // Luma alone decides; when it would not rise, the chroma stays too, so a pixel never mixes old
    // and new values.
    if (brightenOnly && newY <= static_cast<int32_t>(y[p])) continue;
    y[p] = static_cast<uint8_t>(newY);
    u[p] = static_cast<uint8_t>(newU);
    v[p] = static_cast<uint8_t>(newV);
  }
}

}  // namespace

// Extra pixels scanned outside the box to pick up skin: 3 up to size 399, 4 from 400, and 5 from
// 500 on.
int BaseLayerMargin(int size) { return size < 300 ? 3 : std::min(size / 100, 5); }

bool BaseLayerInpainting(LocalBufferPool& pool, uint8_t* y, uint8_t* u, uint8_t* v,
                         const int32_t* labels, int width, int height,
                         const std::vector<SpotCandidate>& candidates, int weightCount,
                         bool brightenOnly) {
  if (y == nullptr || u == nullptr || v == nullptr || labels == nullptr || width <= 0 ||
      height <= 0 || weightCount < 1) {
    return false;
  }
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  LocalBufferHandle weightBuffer = pool.GetBuffer(
      static_cast<std::size_t>(weightCount) * sizeof(float), "BaseLayerInpainting_WeightList");
  LocalBufferHandle sumBuffer =
      pool.GetBuffer(4 * pixels * sizeof(float), "BaseLayerInpainting_SumBuffer");
  float* weights = reinterpret_cast<float*>(weightBuffer->data);
  float* sums = reinterpret_cast<float*>(sumBuffer->data);
  const float n = static_cast<float>(weightCount);
  for (int i = 0; i < weightCount; ++i) {
    // Runs start at 1, so the weight of 1 at index 0 is used only when the list has a single
    // entry.
    weights[i] = std::exp(-static_cast<float>(i) * static_cast<float>(i) / n);
  }
  // Needed even though the first scan sets the value sums: it skips pixels with no skin before
  // them, and later scans then add to what is here. The weight sums are only ever added to.
  std::memset(sums, 0, 4 * pixels * sizeof(float));

  // The fill is in place: skin pixels, which feed the averages, are never written.
  const ScanPlanes scan{
      y,       u,          v, labels, sums, sums + pixels, sums + 2 * pixels, sums + 3 * pixels,
      weights, weightCount};
  const int mx = BaseLayerMargin(width);
  const int my = BaseLayerMargin(height);
  const std::ptrdiff_t rowStep = width;

  for (const SpotCandidate& candidate : candidates) {
    if (!candidate.active) continue;
    const ComponentBox& box = candidate.box;
    // Box edges are inclusive, so right and bottom must lie strictly below the plane's size.
    if (box.top < 0 || box.left < 0 || box.top > box.bottom || box.left > box.right ||
        box.bottom >= height || box.right >= width) {
      continue;
    }
    const int32_t t = candidate.label;
    for (int row = box.top; row <= box.bottom; ++row) {
      const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(row) * rowStep;
      // Scans start in the margin and stop at the far edge of the box. With left 10, right 14 and
      // mx 3, this one covers columns 7 to 14 and the return scan 17 down to 10.
      const int from = std::max(box.left - mx, 0);
      GatherScan(scan, base + from, 1, box.right - from + 1, t, true);
      const int back = std::min(box.right + mx, width - 1);
      GatherScan(scan, base + back, -1, back - box.left + 1, t, false);
    }
    // Starts only after all rows are gathered, because the write at the end of each column needs
    // the horizontal shares of its every pixel.
    for (int col = box.left; col <= box.right; ++col) {
      const int bottom = std::min(box.bottom + my, height - 1);
      GatherScan(scan, static_cast<std::ptrdiff_t>(bottom) * rowStep + col, -rowStep,
                 bottom - box.top + 1, t, false);
      const int top = std::max(box.top - my, 0);
      WriteScan(scan, y, u, v, static_cast<std::ptrdiff_t>(top) * rowStep + col, rowStep,
                box.bottom - top + 1, t, brightenOnly);
    }
  }

  pool.Release(sumBuffer);
  pool.Release(weightBuffer);
  return true;
}

}  // namespace ManualSpotless
