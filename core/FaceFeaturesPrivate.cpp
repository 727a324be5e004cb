#include "core/FaceFeaturesPrivate.h"

#include <atomic>

namespace LVCore {

VoteHistory MakeVoteHistory() { return VoteHistory{1, 0, 1, 0, 1}; }

void PushVote(VoteHistory& history, int32_t vote) {
  while (history.size() >= kVoteHistoryLength) history.pop_front();
  history.push_back(vote);
}

int32_t SumVotes(const VoteHistory& history) {
  int32_t sum = 0;
  for (int32_t vote : history) sum += vote;
  return sum;
}

void GrowVoteHistories(std::vector<VoteHistory>& histories, std::size_t faceCount) {
  histories.resize(faceCount, MakeVoteHistory());
}

void LipMaskWorkingData::Invalidate(std::size_t faceCount) {
  m_bLipVotesDirty = true;
  m_bLipResultVotesDirty = true;
  m_bMouthClosedReset = true;
  m_bMouthVotesDirty = true;
  m_bitsLipStateDirty.assign(faceCount, true);
}

namespace {

std::atomic<FaceModelFactory> g_faceModelFactory{nullptr};

}  // namespace

void SetFaceModelFactory(FaceModelFactory factory) { g_faceModelFactory.store(factory); }

FaceModelFactory GetFaceModelFactory() { return g_faceModelFactory.load(); }

std::unique_ptr<FaceModelHolder> MakeFaceModelHolder() {
  auto holder = std::make_unique<FaceModelHolder>();
  if (FaceModelFactory factory = GetFaceModelFactory()) {
    holder->model = factory();
    holder->madeBy = factory;
  }
  return holder;
}

}  // namespace LVCore
