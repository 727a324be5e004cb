/*
 * Decides from a face's landmarks and point visibilities whether the lips are hidden or clearly
 * seen, and from landmark distances whether the mouth is closed. Both answers are cached per face
 * in record.m_lipMask and worked out again only while that face's dirty bit is set. In a tracking
 * sequence each new answer also adds votes to the face's histories, so asking twice under one
 * cleared bit does not count a frame twice.
 */
#include "core/MouthState.h"

#include <algorithm>
#include <cmath>

#include "core/FaceFeaturesImpl.h"

namespace LVCore {

namespace {

std::vector<int32_t> Range(int32_t first, int32_t last) {
  std::vector<int32_t> list;
  for (int32_t i = first; i <= last; ++i) list.push_back(i);
  return list;
}

std::vector<int32_t> Join(std::vector<int32_t> a, const std::vector<int32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The values are positions in kLipRegionIndexLists, which is why they start at 4: kRegionA picks
// 117 to 121 and kRegionB the run 73 to 83. Moving a list means changing these values.
enum LipRegion { kRegionA = 4, kRegionR0, kRegionR1, kRegionR2, kRegionR3, kRegionK, kRegionB };

constexpr float kClosedRatio = 0.325f;
constexpr float kTrackedClosedRatio = 0.26f;

float Distance(const float* points, int a, int b) {
  const float dx = points[2 * a] - points[2 * b];
  const float dy = points[2 * a + 1] - points[2 * b + 1];
  return std::sqrt(dx * dx + dy * dy);
}

// Tracked when the face list belongs to a tracking sequence.
bool IsTracked(const FaceFeaturesImpl& record) {
  return record.m_pInternal && record.m_pInternal->listState >= 0;
}

// Grows a per-face bit vector to the face count, the added faces taking `value`.
void CoverFaces(std::vector<bool>& bits, std::size_t faceCount, bool value) {
  if (bits.size() < faceCount) bits.resize(faceCount, value);
}

// The history of face `index`, grown when faces were added since the last growth.
VoteHistory& HistoryAt(std::vector<VoteHistory>& histories, std::size_t index) {
  if (histories.size() <= index) GrowVoteHistories(histories, index + 1);
  return histories[index];
}

// The votes behind `covered` and `occluded` of a tracked face.
void VoteLipState(LipMaskWorkingData& data, std::size_t faceCount, std::size_t index,
                  bool clear, bool occludedNow, LipOcclusionState& state) {
  // Counts the hidden points of three mouth regions. kRegionK shares 78, 79, 81 and 83 with
  // kRegionB, so one of these can count twice, each time against that region's own threshold.
  const int32_t s = state.b.belowCount + state.k.belowCount + state.r3.belowCount;
  if (data.m_bLipVotesDirty) {
    GrowVoteHistories(data.m_vecLipCoverVotes, faceCount);
    GrowVoteHistories(data.m_vecLipOcclusionVotes, faceCount);
    data.m_bLipVotesDirty = false;
  }
  if (data.m_bLipResultVotesDirty) {
    GrowVoteHistories(data.m_vecLipResultVotes, faceCount);
    data.m_bLipResultVotesDirty = false;
  }
  VoteHistory& clearVotes = HistoryAt(data.m_vecLipCoverVotes, index);
  VoteHistory& belowVotes = HistoryAt(data.m_vecLipOcclusionVotes, index);
  VoteHistory& resultVotes = HistoryAt(data.m_vecLipResultVotes, index);

  PushVote(clearVotes, clear ? 1 : 0);
  PushVote(belowVotes, s);
  bool forcedFalse = false;
  state.covered = s < 3 && SumVotes(clearVotes) > 2;
  if (!state.covered) {
    // The below counts of two frames back (q) and one frame back (p): a sudden drop from
    // many hidden points to few means the lips came back into view.
    const std::size_t n = belowVotes.size();
    const float q = static_cast<float>(belowVotes[n - 3]);
    const float p = static_cast<float>(belowVotes[n - 2]);
    const float sf = static_cast<float>(s);
    const bool code33 = state.accuracyCode == 33;
    // Example with q = 10 and s = 3: 10 / 3.001 is about 3.33, enough for code 34, whose limit is
    // 3. Code 33 accepts a ratio above 2 and sets no upper bound on s. The 0.001 keeps the
    // quotients finite when a count is 0.
    const bool dropFromQ =
        q > 3.0f && (s == 0 || (!code33 && q / (sf + 0.001f) > 3.0f && s < 4) ||
                     (code33 && q / (sf + 0.001f) > 2.0f));
    // Covers a lone peak one frame back: p = 9 between q = 4 and s = 4 gives about 2.25 on both
    // sides, above 2.
    const bool dropFromP = (s == 0 && q == 0.0f && p > 3.0f) ||
                           (p >= 4.0f && p / (q + 0.001f) > 2.0f && p / (sf + 0.001f) > 2.0f);
    if (dropFromQ || dropFromP) {
      state.covered = true;
      forcedFalse = true;
    }
  }
  // The vote is stored even when a drop forces the result to false, so it can still count in later
  // frames. Occluded needs a vote sum of at least three.
  PushVote(resultVotes, occludedNow ? 1 : 0);
  state.occluded = SumVotes(resultVotes) > 2 && !forcedFalse;
}

}  // namespace

const std::array<std::vector<int32_t>, 12> kLipRegionIndexLists = {
    Range(0, 8),
    Range(9, 17),
    Range(18, 26),
    Range(36, 44),
    {117, 118, 119, 120, 121},
    Range(129, 133),
    Range(122, 128),
    {64, 58, 71},
    Range(95, 106),
    {78, 79, 81, 83, 85},
    Range(73, 83),
    Join(Range(73, 83), {78, 79, 81, 83, 85}),
};

void AccumulateVisibility(VisibilityStats& block, const std::vector<int32_t>& list,
                          const float* points, const float* visibility, int width, int height) {
  if (block.threshold < 0.001f) return;
  for (int32_t index : list) {
    const float x = points[2 * index];
    const float y = points[2 * index + 1];
    // Written as a negated test so that a NaN coordinate fails it and the point is skipped as
    // well.
    if (!(x >= 0.0f && x <= static_cast<float>(width - 1) && y >= 0.0f &&
          y <= static_cast<float>(height - 1)))
      continue;
    const float v = visibility[index];
    ++block.count;
    block.sum += v;
    block.minimum = std::min(block.minimum, v);
    block.maximum = std::max(block.maximum, v);
    if (v < block.threshold) ++block.belowCount;
  }
  // A block without a point inside the frame keeps its mean of 0.
  if (block.count > 0) block.mean = block.sum / static_cast<float>(block.count);
}

LipOcclusionState GetLipOcclusionState(FaceFeaturesImpl& record, std::size_t index) {
  const std::size_t faceCount = record.InternalFaceCount();
  if (index >= faceCount) return LipOcclusionState();
  LipMaskWorkingData& data = record.m_lipMask;
  CoverFaces(data.m_bitsLipStateDirty, faceCount, true);
  if (data.m_vecLipState.size() < faceCount) data.m_vecLipState.resize(faceCount);
  LipOcclusionState& state = data.m_vecLipState[index];
  if (!data.m_bitsLipStateDirty[index]) return state;
  // Cleared before the checks below, so a face without usable points keeps the default state until
  // its bit is set again. The state is reset because AccumulateVisibility adds to what a block
  // already holds.
  data.m_bitsLipStateDirty[index] = false;
  state = LipOcclusionState();

  LVAI::FaceFeaturesInternal* faces = record.m_pInternal.get();
  std::size_t pointCount = 0;
  std::size_t visibilityCount = 0;
  const float* points = LVAI::GetLandmarks(faces, index, pointCount);
  const float* visibility = LVAI::GetVisibility(faces, index, visibilityCount);
  if (points == nullptr || visibility == nullptr || faces->faces[index].landmarks.cols() != 2 ||
      pointCount < kLipStatePointCount || visibilityCount < kLipStatePointCount)
    return state;

  const int width = record.m_nWidth;
  const int height = record.m_nHeight;
  auto accumulate = [&](VisibilityStats& block, int region) {
    AccumulateVisibility(block, kLipRegionIndexLists[region], points, visibility, width,
                         height);
  };
  // Any other accuracy type is treated as code 34. Code 33 gathers only k and b, so the other
  // blocks enter the tests below as a fresh state has them.
  if (LVAI::GetAccuracyType(faces, index) == 33) {
    state.accuracyCode = 33;
    state.a.threshold = 0.85f;
    state.r0.threshold = 0.85f;
    state.r1.threshold = 0.95f;
    state.r3.threshold = 0.9f;
    state.b.threshold = 0.82f;
    state.k.threshold = 0.9f;
    accumulate(state.k, kRegionK);
    accumulate(state.b, kRegionB);
  } else {
    state.accuracyCode = 34;
    state.a.threshold = 0.85f;
    state.r0.threshold = 0.85f;
    state.r1.threshold = 0.9f;
    state.r2.threshold = 0.9f;
    state.r3.threshold = 0.9f;
    state.b.threshold = 0.92f;
    state.k.threshold = 0.97f;
    accumulate(state.a, kRegionA);
    accumulate(state.r0, kRegionR0);
    accumulate(state.r1, kRegionR1);
    accumulate(state.r2, kRegionR2);
    accumulate(state.r3, kRegionR3);
    accumulate(state.k, kRegionK);
    accumulate(state.b, kRegionB);
  }

  const bool clear = state.a.belowCount + state.r0.belowCount < 2 && state.r1.belowCount == 0 &&
                     state.r2.belowCount == 0 && state.r3.belowCount == 0 &&
                     state.b.belowCount == 0 && state.k.belowCount == 0;
  const VisibilityStats* mouth[3] = {&state.b, &state.k, &state.r3};
  bool allBelow = true;
  bool noMaximumHigh = true;
  bool allMinimaHigh = true;
  float meanSum = 0.0f;
  for (const VisibilityStats* block : mouth) {
    allBelow = allBelow && block->belowCount == block->count;
    noMaximumHigh = noMaximumHigh && block->maximum < 0.6f;
    allMinimaHigh = allMinimaHigh && block->minimum >= 0.1f;
    meanSum += block->mean;
  }
  const int32_t aroundBelow = state.a.belowCount + state.r0.belowCount + state.r1.belowCount;
  const int32_t aroundCount = state.a.count + state.r0.count + state.r1.count;
  // Under code 34 with all points in the frame, the surroundings hold 5 + 5 + 7 = 17 points, of
  // which at least 15 must be below. The mean is taken over three block means, so a 5-point block
  // weighs as much as a 12-point one.
  const bool occludedNow = allBelow && noMaximumHigh && !allMinimaHigh &&
                           meanSum / 3.0f < 0.3f && aroundBelow >= aroundCount - 2;

  // Without a sequence this frame's result stands alone. m_bForceMouthVotes turns voting on here
  // but has no effect in IsMouthClosed.
  if (!IsTracked(record) && !record.m_bForceMouthVotes) {
    state.occluded = occludedNow;
    state.covered = clear;
    return state;
  }
  VoteLipState(data, faceCount, index, clear, occludedNow, state);
  return state;
}

bool IsMouthClosed(FaceFeaturesImpl& record, std::size_t index) {
  const std::size_t faceCount = record.InternalFaceCount();
  LipMaskWorkingData& data = record.m_lipMask;
  if (data.m_bMouthClosedReset) {
    data.m_bitsMouthClosed.assign(faceCount, false);
    data.m_bitsMouthClosedDirty.assign(faceCount, true);
    data.m_bMouthClosedReset = false;
  }
  if (index >= faceCount) return true;
  CoverFaces(data.m_bitsMouthClosed, faceCount, false);
  CoverFaces(data.m_bitsMouthClosedDirty, faceCount, true);
  if (!data.m_bitsMouthClosedDirty[index]) return data.m_bitsMouthClosed[index];

  std::size_t count = 0;
  const float* p = LVAI::GetLandmarks(record.m_pInternal.get(), index, count);
  // Returns before the dirty bit is cleared, so the next call tries again, unlike
  // GetLipOcclusionState, which caches its default answer.
  if (p == nullptr || record.m_pInternal->faces[index].landmarks.cols() != 2 ||
      count < kMouthClosedPointCount)
    return true;

  // Inner-lip gap over the smaller of a fraction of the mouth width and the mean lip
  // thickness.
  const float gap = Distance(p, 98, 104);
  // For a mouth 90 wide with lips 14 and 10 thick, scale is min(20, 12) = 12; a gap of 3.6 gives
  // 0.3, which is closed for an untracked face.
  const float scale = std::min(0.22222222f * Distance(p, 73, 83),
                               0.5f * (Distance(p, 104, 89) + Distance(p, 98, 78)));
  // A collapsed mouth (scale 0) counts as open, as an infinite ratio would.
  const bool withinClosed = scale > 0.0f && gap / scale <= kClosedRatio;
  bool closed = withinClosed;
  if (IsTracked(record)) {
    if (data.m_bMouthVotesDirty) {
      GrowVoteHistories(data.m_vecMouthClosedVotes, faceCount);
      data.m_bMouthVotesDirty = false;
    }
    VoteHistory& votes = HistoryAt(data.m_vecMouthClosedVotes, index);
    PushVote(votes, withinClosed ? 1 : 0);
    // The same 0.3 casts a closed vote but fails the tracked limit of 0.26. Closing thus needs
    // three votes and a tight gap now, while one wider frame reports the mouth open at once.
    closed = SumVotes(votes) >= 3 && scale > 0.0f && gap / scale < kTrackedClosedRatio;
  }
  data.m_bitsMouthClosed[index] = closed;
  data.m_bitsMouthClosedDirty[index] = false;
  return closed;
}

}  // namespace LVCore
