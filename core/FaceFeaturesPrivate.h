#pragma once
// The per-face state that the lip-mask generator keeps in a face-features record across
// frames: vote histories, cached lip states and mouth-closed answers, each guarded by its
// own stale flag or per-face stale bit. The record owns it, copies it with itself and marks
// it stale whenever its faces are replaced (FaceFeaturesImpl::InvalidateAll); the mouth
// tests fill and read it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace LVCore {

// Visibility statistics of one landmark region.
struct VisibilityStats {
  float threshold = 0.0f;
  int32_t belowCount = 0;  // points whose visibility is below the threshold
  float mean = 0.0f;
  float sum = 0.0f;
  int32_t count = 0;  // points counted (inside the frame)
  float minimum = 1.0f;
  float maximum = 0.0f;
};

// The cached lip answer of one face.
struct LipOcclusionState {
  bool occluded = false;
  bool covered = true;
  VisibilityStats a;
  VisibilityStats r0;
  VisibilityStats r1;
  VisibilityStats r2;
  VisibilityStats r3;
  VisibilityStats b;
  VisibilityStats k;
  int32_t accuracyCode = 34;  // 33 or 34
};

// The last five votes of one face, oldest first.
using VoteHistory = std::deque<int32_t>;

constexpr std::size_t kVoteHistoryLength = 5;

// A new history: 1, 0, 1, 0, 1 (oldest first).
VoteHistory MakeVoteHistory();
// Drops the oldest vote and appends `vote`; the history keeps exactly five entries.
void PushVote(VoteHistory& history, int32_t vote);
int32_t SumVotes(const VoteHistory& history);
// Resizes to `faceCount` histories; the added ones start as MakeVoteHistory().
void GrowVoteHistories(std::vector<VoteHistory>& histories, std::size_t faceCount);

// Lip-mask working data of one face-features record. The member names are the ones the
// mouth tests use.
struct LipMaskWorkingData {
  // Occlusion and cover vote histories must be grown to the face count.
  bool m_bLipVotesDirty = true;
  std::vector<VoteHistory> m_vecLipOcclusionVotes;
  std::vector<VoteHistory> m_vecLipCoverVotes;
  // Result vote histories must be grown to the face count.
  bool m_bLipResultVotesDirty = true;
  std::vector<VoteHistory> m_vecLipResultVotes;
  // One bit per face: its lip state must be recomputed.
  std::vector<bool> m_bitsLipStateDirty;
  std::vector<LipOcclusionState> m_vecLipState;
  // The mouth-closed bit vectors must be rebuilt (sized to the face count).
  bool m_bMouthClosedReset = true;
  std::vector<bool> m_bitsMouthClosedDirty;
  std::vector<bool> m_bitsMouthClosed;
  // Mouth-closed vote histories must be grown to the face count.
  bool m_bMouthVotesDirty = true;
  std::vector<VoteHistory> m_vecMouthClosedVotes;

  // Sets every flag and one lip-state stale bit per face; cached values and histories stay
  // until the mouth tests rebuild them.
  void Invalidate(std::size_t faceCount);
};

// The 2D face model a face-features record holds for the face services. This layer does
// not know the model's type: the service layer registers the factory that makes a model
// and runs its set-up, and reads it back under its own type.
using FaceModelFactory = std::shared_ptr<void> (*)();
struct FaceModelHolder {
  std::shared_ptr<void> model;  // null while no factory is registered
  FaceModelFactory madeBy = nullptr;  // tells the reader which type the model has
};
// Replaces the factory (null removes it); records made afterwards use the new one.
void SetFaceModelFactory(FaceModelFactory factory);
FaceModelFactory GetFaceModelFactory();
// A holder with a model from the registered factory. Throws what the factory throws.
std::unique_ptr<FaceModelHolder> MakeFaceModelHolder();

}  // namespace LVCore
