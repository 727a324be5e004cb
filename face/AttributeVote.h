#pragma once
// When an attribute classifier may run on a tracked face, and when its result is final: the
// attribute gate, the gender quality check, and the age and gender votes over the frames of
// a track. All state lives in the face record (attributeVotes, attributeDone,
// attributeHistory, attributeState); every lookup of a model id in attributeVotes or
// attributeDone inserts it (0 or false) when absent.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/FaceFeaturesInternal.h"
#include "core/LvaiImage.h"
#include "face/options/OptionsInternal.h"

namespace LVAI {

namespace detail {
template <std::size_t N>
constexpr std::array<int32_t, N> VisibilityIndexTable() {
  std::array<int32_t, N> table{};
  std::size_t k = 0;
  for (int32_t i = 141; i >= 107; --i) table[k++] = i;
  for (int32_t i = 0; i <= 26; ++i) table[k++] = i;
  for (int32_t i = 36; i <= 44; ++i) table[k++] = i;
  for (int32_t i = 54; i <= 72; ++i) table[k++] = i;
  return table;
}
template <std::size_t N>
constexpr std::array<int32_t, N> IndexRunFrom(int32_t first) {
  std::array<int32_t, N> table{};
  for (std::size_t i = 0; i < N; ++i) table[i] = first + static_cast<int32_t>(i);
  return table;
}
}  // namespace detail

// Rows of the 142-point layout whose visibility tells a hidden face: the contour from its
// far end (141 .. 107), then 0 .. 26, 36 .. 44 and 54 .. 72.
inline constexpr std::array<int32_t, 90> kAttributeVisibilityIndex =
    detail::VisibilityIndexTable<90>();
// The mouth rows 73 .. 94 of the 142-point layout.
inline constexpr std::array<int32_t, 22> kAttributeMouthIndex = detail::IndexRunFrom<22>(73);

// The model id whose gate adds the gender quality check.
inline constexpr int32_t kGenderModelId = 101;

// True when the classifier of `modelId` should classify the face now. A face without a
// two-column landmark matrix is refused with "detect failed!". With tracking and voting on, a
// settled id is refused, and so is a face whose trackFrameCount has not reached the interval
// times the votes so far (attributeState cleared). Id 101 then takes the gender quality check.
bool attributeGate(const Image& frame, FaceInternal& face, const OptionsInternal& options,
                   int32_t modelId);

// True when the face is good enough for the gender classifier: with tracking and the quality
// check on, seen for more than two frames, its 15 key points and the top corners of its
// gender crop inside the frame, its box at least a tenth of the frame on both sides, pitch and
// yaw (when estimated) within limits and, for 142 visibilities, enough of the face and mouth
// visible. With tracking and voting on, a face voted on before must keep its key points and
// crop corners inside. A refusal clears attributeState.
bool genderQualityCheck(const Image& frame, FaceInternal& face, const OptionsInternal& options,
                        int32_t modelId);

// Stores the age under key 0. With tracking and voting on, the age joins the face's history
// and settles (attributeDone) as the median of the ages that agree within 5 years with the
// most others, once at least attributeVoteThreshold others agree with them; until then the
// first age stays. A NaN age is not an age and changes nothing.
void ageVote(FaceInternal& face, const OptionsInternal& options, int32_t modelId, float age);

// Stores the scores under keys 4 and 3. With tracking and voting on, the pair joins the
// history and settles with this pair once attributeVoteThreshold entries have key 4 above
// key 3, or as many have it not above; until then the first pair stays.
void genderVote(FaceInternal& face, const OptionsInternal& options, int32_t modelId,
                float score4, float score3);

}  // namespace LVAI
