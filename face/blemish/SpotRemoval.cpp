// The per-face removal drivers: the face region cut out and reduced to the work size, the
// skin, glasses and protect masks, detection, the donor choice, the base-layer fill and the
// way back to the full-size planes with the detail added.

#include <libyuv.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "face/blemish/BaseLayerInpainting.h"
#include "face/blemish/BlackHeadV2Detector.h"
#include "face/blemish/DetailTransfer.h"
#include "face/blemish/NormalFleckDetector.h"
#include "face/blemish/PimpleEliminator.h"
#include "face/blemish/ProtectMask.h"
#include "face/blemish/SourceDirection.h"
#include "face/blemish/StackBlur.h"

namespace ManualSpotless {

namespace {

// ProcessFace leaves a face untouched when its region is under 10 pixels on either side.
constexpr int kMinRegionSide = 10;
// In region pixels; ProcessFace multiplies it by the horizontal work scale before clearing the
// mask border.
constexpr float kRegionMargin = 5.0f;

// Skin below these values may not take part in the repair of a spot.
constexpr int kSpotSkinFloor = 200;
constexpr int kBlackHeadSkinFloor = 210;

constexpr int kSpotGlassRadius = 4;
constexpr int kBlackHeadGlassRadius = 5;

// Returns every buffer it took, in reverse order of taking unless released earlier, so a
// stage that throws leaves the pool as it found it.
class PoolBuffers {
 public:
  // Holds the pool by reference, so the pool must outlive this object.
  explicit PoolBuffers(LocalBufferPool& pool) : m_pool(pool) {}
  PoolBuffers(const PoolBuffers&) = delete;
  PoolBuffers& operator=(const PoolBuffers&) = delete;
  ~PoolBuffers() {
    for (auto it = m_taken.rbegin(); it != m_taken.rend(); ++it) m_pool.Release(*it);
  }

  // The returned pointer is also the key Release searches for. It stays usable until that Release
  // or until this object goes out of scope.
  uint8_t* Take(std::size_t size, const char* name) {
    m_taken.push_back(m_pool.GetBuffer(size, name));
    return m_taken.back()->data;
  }
  // Gives one buffer back early. The entry is erased as well, since the destructor would otherwise
  // release the same handle twice; a pointer that is not in the list is ignored.
  void Release(const uint8_t* data) {
    for (auto it = m_taken.begin(); it != m_taken.end(); ++it) {
      if ((*it)->data == data) {
        m_pool.Release(*it);
        m_taken.erase(it);
        return;
      }
    }
  }

 private:
  LocalBufferPool& m_pool;
  std::vector<LocalBufferHandle> m_taken;
};

// Chroma width rounds down, so a 7-pixel-wide image needs chroma steps of at least 3. The step
// tests also turn away negative steps, meaning bottom-up images are not processed.
bool PlanesUsable(const SpotPlanes& planes) {
  const int chromaWidth = planes.width / 2;
  return planes.y != nullptr && planes.u != nullptr && planes.v != nullptr && planes.width > 0 &&
         planes.height > 0 && planes.yStep >= planes.width && planes.uStep >= chromaWidth &&
         planes.vStep >= chromaWidth;
}

// Clears a border of `border` pixels around the width x height mask.
void ClearBorder(uint8_t* mask, int width, int height, int border) {
  // The clamps keep the writes inside a mask smaller than the border: with border 5 and height 3,
  // both row fills start at row 0 and cover 3 rows.
  const int rows = std::min(border, height);
  const int columns = std::min(border, width);
  std::memset(mask, 0, PlaneSize(width, rows));
  std::memset(mask + PlaneSize(width, height - rows), 0, PlaneSize(width, rows));
  for (int row = 0; row < height; ++row) {
    uint8_t* line = mask + PlaneSize(width, row);
    std::memset(line, 0, static_cast<std::size_t>(columns));
    std::memset(line + width - columns, 0, static_cast<std::size_t>(columns));
  }
}

// Work index of region index i for a region of `half` samples and a work plane of `work`
// samples, in single precision; the last work sample for indices past its end.
inline int WorkIndex(int i, int work, int half) {
  // Rounds to the nearest work sample. With work 32 and half 64, index 5 gives 2.5 + 0.5 = 3,
  // while index 63 gives 32 and is held at 31.
  const float at = static_cast<float>(i) * static_cast<float>(work) *
                       (1.0f / static_cast<float>(half)) +
                   0.5f;
  return std::min(static_cast<int>(at), work - 1);
}

}  // namespace

// Turns the slider degree into a strength: a plain factor unless RuleType is 1, else a piecewise
// linear curve through the (xs, ys) points. Degrees outside the curve take its end values, and an
// empty list returns the degree unchanged.
float MapSpotDegree(const Lucernova::SpotlessDegree& settings, float degree) {
  if (settings.RuleType != 1) return settings.DegreeFactor * degree;
  const std::vector<float>& xs = settings.NonlinearUIData;
  const std::vector<float>& ys = settings.NonlinearValueData;
  if (xs.empty() || ys.empty()) return degree;
  if (degree <= xs.front()) return ys.front();
  if (degree >= xs.back()) return ys.back();
  // Only points that have both coordinates can form a segment, hence the shorter length.
  const std::size_t n = std::min(xs.size(), ys.size());
  if (n < 2) return degree;
  for (std::size_t j = 0; j + 1 < n; ++j) {
    // A segment of no width is a step; the next segment gives its upper value.
    if (!(xs[j] <= degree && degree <= xs[j + 1]) || !(xs[j + 1] > xs[j])) continue;
    // The width test above keeps the divisor positive. With xs 0, 50, 100 and ys 0, 0.2, 1, degree
    // 75 falls in the second segment: 0.2 + 0.8 * 25 / 50 = 0.6.
    return ys[j] + (ys[j + 1] - ys[j]) * (degree - xs[j]) / (xs[j + 1] - xs[j]);
  }
  // Reached when no segment holds the degree, for instance when it is NaN, which fails each
  // comparison above.
  return degree;
}

// The first matching age band wins, so the order matters: with ChildAge 10 and YouthAge 20, age 8
// also satisfies the youth test and gets the child factor only because that test comes first.
// Gender counts only between the bands, where values other than 1 take MaleFactor.
float FaceStrengthFactor(const Lucernova::SpotlessDegree& settings, int age, int female) {
  if (age >= settings.OlderAge) return settings.OlderFactor;
  if (age >= settings.ElderlyAge) return settings.ElderlyFactor;
  if (age <= settings.ChildAge) return settings.ChildFactor;
  if (age <= settings.YouthAge) return settings.YouthFactor;
  return female == 1 ? settings.FemaleFactor : settings.MaleFactor;
}

// Folds the skin mask into the labels in place. Pixels below the floor become -1, positive spot
// labels and zeros on good skin stay, and other negative labels become minus the skin value. With
// floor 200, skin 180 turns label 7 into -1, and skin 230 turns label -1 into -230.
void PrepareRemovalLabels(int32_t* labels, const uint8_t* skinMask, int width, int height,
                          int skinFloor) {
  if (labels == nullptr || skinMask == nullptr || width <= 0 || height <= 0) return;
  const std::size_t pixels = PlaneSize(width, height);
  for (std::size_t p = 0; p < pixels; ++p) {
    // Tested before the label's sign, so a spot pixel on poor skin loses its label and drops out
    // of the repair.
    if (skinMask[p] < skinFloor) {
      labels[p] = -1;
    } else if (labels[p] < 0) {
      labels[p] = -static_cast<int32_t>(skinMask[p]);
    }
  }
}

// Writes the repaired work-size chroma back by nearest-sample lookup, touching only pixels that
// carry the label of an active candidate. Boxes and roiLabels are in half-size region units, with
// label rows halfWidth apart; x0 and y0 are the region's origin in the chroma planes.
void CopyWorkChroma(const std::vector<SpotCandidate>& scaled, const int32_t* roiLabels,
                    const uint8_t* workU, const uint8_t* workV, int workWidth, int workHeight,
                    const SpotPlanes& planes, int x0, int y0, int halfWidth, int halfHeight) {
  if (roiLabels == nullptr || workU == nullptr || workV == nullptr || workWidth <= 0 ||
      workHeight <= 0 || halfWidth <= 0 || halfHeight <= 0 || planes.u == nullptr ||
      planes.v == nullptr) {
    return;
  }
  for (const SpotCandidate& c : scaled) {
    if (!c.active || c.box.top > c.box.bottom || c.box.left > c.box.right) continue;
    // Scaled boxes may reach past the region; clamping keeps both the label reads and the plane
    // writes inside it.
    const int top = std::max(c.box.top, 0);
    const int bottom = std::min(c.box.bottom, halfHeight - 1);
    const int left = std::max(c.box.left, 0);
    const int right = std::min(c.box.right, halfWidth - 1);
    for (int i = top; i <= bottom; ++i) {
      const int32_t* labelRow = roiLabels + PlaneSize(halfWidth, i);
      const std::size_t workRow = PlaneSize(workWidth, WorkIndex(i, workHeight, halfHeight));
      uint8_t* uRow = planes.u + static_cast<std::ptrdiff_t>(y0 + i) * planes.uStep + x0;
      uint8_t* vRow = planes.v + static_cast<std::ptrdiff_t>(y0 + i) * planes.vStep + x0;
      for (int j = left; j <= right; ++j) {
        // Boxes can overlap or hold untouched skin, so the label decides per pixel, not the box.
        if (labelRow[j] != c.label) continue;
        const std::size_t at = workRow + WorkIndex(j, workWidth, halfWidth);
        uRow[j] = workU[at];
        vRow[j] = workV[at];
      }
    }
  }
}

// The result is true even if no face was processed, so it does not tell whether a pixel changed.
bool CPimpleEliminator::RemoveSpots(const SpotPlanes& planes, const uint8_t* mask,
                                    const SpotFace* faces, int count,
                                    const Lucernova::SpotlessDegree& settings, float degree) {
  RemoveFromFaces(planes, mask, faces, count, settings, degree, false);
  return true;
}

bool CPimpleEliminator::RemoveBlackHeads(const SpotPlanes& planes, const uint8_t* mask,
                                         const SpotFace* faces, int count,
                                         const Lucernova::SpotlessDegree& settings,
                                         float degree) {
  RemoveFromFaces(planes, mask, faces, count, settings, degree, true);
  return true;
}

// Runs the faces one after another over a single memory block, sized up front for the whole list
// and lent to the pool for this call.
void CPimpleEliminator::RemoveFromFaces(const SpotPlanes& planes, const uint8_t* mask,
                                        const SpotFace* faces, int count,
                                        const Lucernova::SpotlessDegree& settings, float degree,
                                        bool blackHeads) {
  const uint64_t size = GetWorkBufferSize(planes.width, planes.height, faces, count,
                                          m_nLimitWidth, m_nLimitHeight);
  // Drops whatever the pool was attached to before. With size 0 nothing is attached, and the loop
  // below still runs.
  m_pPool->Reset();
  std::unique_ptr<uint8_t[]> block;
  if (size > 0) {
    // An allocation failure throws here, before any pixel has been changed.
    block.reset(new uint8_t[size]);
    m_pPool->Attach(block.get(), size);
  }
  // The pool never keeps pointing into the block, however the faces end.
  struct PoolReset {
    // Declared after `block` and therefore destroyed before it, so the pool lets go of the memory
    // before it is freed.
    LocalBufferPool& pool;
    ~PoolReset() { pool.Reset(); }
  } reset{*m_pPool};

  for (int i = 0; faces != nullptr && i < count; ++i) {
    const SpotFace& face = faces[i];
    // Age and gender factor times the mapped degree. The negated test below skips NaN as well as
    // zero and negative strengths.
    const float strength =
        FaceStrengthFactor(settings, face.age, face.female) * MapSpotDegree(settings, degree);
    if (!(strength > 0.0f)) continue;
    // The flag is set on a copy of the plane description, which leaves the caller's struct as it
    // was; the copy still points to the caller's pixels.
    SpotPlanes borrowed = planes;
    borrowed.borrowed = true;
    ProcessFace(borrowed, mask, face, strength, blackHeads);
  }
}

// Takes a final strength and the planes as given: unlike RemoveSpots, it applies no age factor,
// attaches no block to the pool and does not set `borrowed`.
void CPimpleEliminator::Process(const SpotPlanes& planes, const uint8_t* mask,
                                const SpotFace& face, float strength) {
  ProcessFace(planes, mask, face, strength, false);
}

void CPimpleEliminator::ProcessBlackHeadFace(const SpotPlanes& planes, const uint8_t* mask,
                                             const SpotFace& face, float strength) {
  ProcessFace(planes, mask, face, strength, true);
}

// Repairs one face. Detection, donor choice and the base fill run on a reduced copy of the region;
// the result is then copied to the full-size planes and detail is added there. The mask must be as
// large as the luma plane, with rows exactly planes.width apart.
void CPimpleEliminator::ProcessFace(const SpotPlanes& planes, const uint8_t* mask,
                                    const SpotFace& face, float strength, bool blackHeads) {
  if (mask == nullptr || !PlanesUsable(planes)) return;
  const FaceRoi roi = GetFaceRoi(face.points, planes.width, planes.height);
  if (roi.width < kMinRegionSide || roi.height < kMinRegionSide) return;
  const int x0 = roi.x0;
  const int y0 = roi.y0;
  const int roiWidth = roi.width;
  const int roiHeight = roi.height;
  int w = 0;
  int h = 0;
  GetWorkSize(roiWidth, roiHeight, m_nLimitWidth, m_nLimitHeight, w, h);
  if (w <= 0 || h <= 0) return;
  const float sx = static_cast<float>(w) / static_cast<float>(roiWidth);
  const float sy = static_cast<float>(h) / static_cast<float>(roiHeight);

  float points[2 * kSpotFacePoints];
  for (int i = 0; i < kSpotFacePoints; ++i) {
    // Moves the landmarks into work coordinates: with x0 = 100 and sx = 0.5, x = 300 becomes 100.
    points[2 * i] = (face.points[2 * i] - static_cast<float>(x0)) * sx;
    points[2 * i + 1] = (face.points[2 * i + 1] - static_cast<float>(y0)) * sy;
  }

  const std::size_t pixels = PlaneSize(w, h);
  PoolBuffers buffers(*m_pPool);
  uint8_t* scaleY = buffers.Take(pixels, "Process_ScaleY");
  libyuv::ScalePlane(planes.y + static_cast<std::ptrdiff_t>(y0) * planes.yStep + x0,
                     planes.yStep, roiWidth, roiHeight, scaleY, w, w, h, libyuv::kFilterNone);
  uint8_t* skin = buffers.Take(pixels, "Process_ScaleSkinMask");
  // Unfiltered scaling picks existing samples, so the reduced mask holds only values found in the
  // source, with no blended edges.
  libyuv::ScalePlane(mask + static_cast<std::ptrdiff_t>(y0) * planes.width + x0, planes.width,
                     roiWidth, roiHeight, skin, w, w, h, libyuv::kFilterNone);
  uint8_t* glass = buffers.Take(pixels, "Process_ScaleGlassMask");
  std::memset(glass, 0, pixels);

  // At sx = 0.5 this gives 3 pixels, at 0.2 it gives 1; the next line keeps at least 1 where
  // rounding gives 0.
  int border = static_cast<int>(kRegionMargin * sx + 0.5f);
  if (border < 2) border = 1;
  ClearBorder(skin, w, h, border);

  DetectGlassMask(scaleY, nullptr, glass, w, h, points);
  MorphMask(glass, w, h, blackHeads ? kBlackHeadGlassRadius : kSpotGlassRadius, true);
  // Where the widened glasses mask is 255 the skin value becomes 0; where it is 0 the skin value
  // stays.
  for (std::size_t p = 0; p < pixels; ++p) skin[p] &= static_cast<uint8_t>(~glass[p]);

  uint8_t* protect = buffers.Take(pixels, "Process_ScaleProtectMask");
  // Copied after the border and glasses are cut out, so `protect` inherits both. The region limits
  // below apply to this copy alone, since PrepareRemovalLabels still needs the wider `skin`.
  std::memcpy(protect, skin, pixels);
  if (blackHeads) {
    RestrictToBlackheadRegion(protect, points, w, h);
    ClearNostrils(protect, w, h, points, 0);
  } else {
    BuildProtectMask(protect, face.female != 0, 0, points, w, h, 0);
  }

  // The planes are written only inside this block, so with m_bSpot off the spot path leaves the
  // image unchanged. Blackhead removal does not consult the flag.
  if (blackHeads || m_bSpot) {
    int32_t* labels =
        reinterpret_cast<int32_t*>(buffers.Take(4 * pixels, "Process_ScaleLabels"));
    std::memset(labels, 0, 4 * pixels);
    std::unique_ptr<CSpotDetector> detector;
    if (blackHeads) {
      detector = std::make_unique<CBlackHeadV2Detector>();
      detector->m_params = {0.0f, 0.03f, 1.5f, 0.0f, 0.01f, 0.02f};
    } else {
      detector = std::make_unique<CNormalFleckDetector>();
      detector->m_params = {0.0008f, 0.035f, 1.5f, 0.0f};
    }
    std::vector<SpotCandidate> candidates;
    detector->Detect(scaleY, protect, glass, labels, w, h, candidates, points);
    if (!candidates.empty()) {
      const int inpaintRange = detector->GetInpaintRange(w, h);
      const int regionSize = detector->GetRegionSize(w, h);
      // Has to follow Detect, which supplies the labels, and precede ChooseIndex, which reads them
      // with the skin values folded in.
      PrepareRemovalLabels(labels, skin, w, h, blackHeads ? kBlackHeadSkinFloor : kSpotSkinFloor);
      if (blackHeads) {
        ChooseIndex(*m_pPool, scaleY, protect, labels, w, h, candidates, regionSize);
      } else {
        // The bridge may not donate, though it stays protected skin afterwards.
        MarkNoseBridge(protect, w, h, points, 0);
        ChooseIndex(*m_pPool, scaleY, protect, labels, w, h, candidates, regionSize);
        MarkNoseBridge(protect, w, h, points, 255);
      }
      // Strength enters only here, through the candidate list; the fill and detail steps below
      // receive no strength.
      KeepLargestCandidates(candidates, strength);

      // Chroma sizes and origins round down: a 101-pixel-wide region has 50 chroma columns.
      const int halfWidth = roiWidth / 2;
      const int halfHeight = roiHeight / 2;
      const int cx0 = x0 / 2;
      const int cy0 = y0 / 2;
      // Chroma is brought to the same w x h as the work luma, so one label index addresses all
      // three planes.
      uint8_t* scaleU = buffers.Take(pixels, "Process_ScaleU");
      libyuv::ScalePlane(planes.u + static_cast<std::ptrdiff_t>(cy0) * planes.uStep + cx0,
                         planes.uStep, halfWidth, halfHeight, scaleU, w, w, h,
                         libyuv::kFilterNone);
      uint8_t* scaleV = buffers.Take(pixels, "Process_ScaleV");
      libyuv::ScalePlane(planes.v + static_cast<std::ptrdiff_t>(cy0) * planes.vStep + cx0,
                         planes.vStep, halfWidth, halfHeight, scaleV, w, w, h,
                         libyuv::kFilterNone);
      BaseLayerInpainting(*m_pPool, scaleY, scaleU, scaleV, labels, w, h, candidates,
                          inpaintRange, true);

      const std::size_t roiPixels = PlaneSize(roiWidth, roiHeight);
      int32_t* roiLabels =
          reinterpret_cast<int32_t*>(buffers.Take(4 * roiPixels, "Process_RoiLabels"));
      std::memset(roiLabels, 0, 4 * roiPixels);
      std::vector<SpotCandidate> scaled;
      ScaleCandidatesAndLabels(labels, w, h, candidates, roiLabels, roiWidth, roiHeight, scaled);
      // The repaired base goes in first, because the detail step then works on the full-size luma
      // in place.
      CopyBaseLayerLuma(scaled, scaleY, w, h, planes, roiLabels, x0, y0, roiWidth, roiHeight);
      LumaDetailLayerInpainting(*m_pPool, planes, roiLabels, x0, y0, roiWidth, roiHeight, scaled);

      // The luma label buffer is reused for chroma with rows now halfWidth apart, so only this
      // smaller part needs clearing. The old labels and candidates are in luma units and must not
      // reach the chroma steps.
      std::memset(roiLabels, 0, 4 * PlaneSize(halfWidth, halfHeight));
      scaled.clear();
      ScaleCandidatesAndLabels(labels, w, h, candidates, roiLabels, halfWidth, halfHeight,
                               scaled);
      CopyWorkChroma(scaled, roiLabels, scaleU, scaleV, w, h, planes, cx0, cy0, halfWidth,
                     halfHeight);
      // Handed back before the chroma detail stage, which is given the same pool.
      buffers.Release(scaleU);
      buffers.Release(scaleV);
      ChromaDetailLayerInpainting(*m_pPool, planes, roiLabels, cx0, cy0, halfWidth, halfHeight,
                                  scaled);
      buffers.Release(reinterpret_cast<uint8_t*>(roiLabels));
    }
    buffers.Release(reinterpret_cast<uint8_t*>(labels));
  }

  // On this path the guard's list ends up empty; its destructor matters for exceptions.
  buffers.Release(scaleY);
  buffers.Release(skin);
  buffers.Release(glass);
  buffers.Release(protect);
}

}  // namespace ManualSpotless
