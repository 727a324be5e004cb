/*
 * Keeps a count per data kind and derives the summary flags from those counts. AddRequire and
 * RemoveRequire change a kind together with its implied kinds, then RefreshFlags recomputes every
 * flag and lets the face and mask services prepare what is now needed. The counts must be updated
 * first, because the mask service reads them back while preparing.
 */
#include "service/core/RequireDataService.h"

#include <vector>

#include "service/core/Face2DService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"

namespace ServiceEngine {

namespace {

// Kinds whose data is built from the data of other kinds.
std::vector<int> ImpliedKinds(int kind) {
  switch (kind) {
    case 41:
      return {0, 19};
    case 42:
    case 43:
      return {0};
    case 44:
      return {0, 18};
    default:
      return {};
  }
}

}  // namespace

void RequireDataService::AddRequire(int kind) {
  ++m_mapRequireCount[kind];
  for (int implied : ImpliedKinds(kind)) ++m_mapRequireCount[implied];
  RefreshFlags();
}

void RequireDataService::RemoveRequire(int kind) {
  if (!IsRequire(kind)) return;
  --m_mapRequireCount[kind];
  // Mirrors AddRequire. After adding 41 and 19, kind 19 stands at 2; removing 41 leaves it at 1,
  // so it stays required.
  for (int implied : ImpliedKinds(kind)) {
    if (IsRequire(implied)) --m_mapRequireCount[implied];
  }
  RefreshFlags();
}

bool RequireDataService::IsRequire(int kind) const { return GetRequireCount(kind) > 0; }

int32_t RequireDataService::GetRequireCount(int kind) const {
  const auto it = m_mapRequireCount.find(kind);
  return it == m_mapRequireCount.end() ? 0 : it->second;
}

bool RequireDataService::AnyRequiredIn(int first, int last) const {
  for (auto it = m_mapRequireCount.lower_bound(first);
       it != m_mapRequireCount.end() && it->first <= last; ++it) {
    // Released kinds stay in the map with a count of 0, so finding an entry is not enough.
    if (it->second > 0) return true;
  }
  return false;
}

void RequireDataService::RefreshFlags() {
  m_bRequireFaceData = AnyRequiredIn(0, 16);
  m_bRequireFacePartData = AnyRequiredIn(9, 14);
  if (m_bRequireFaceData && m_pServiceContextRef != nullptr) {
    if (Face2DService* face2D = m_pServiceContextRef->GetFace2DService()) {
      face2D->PrepareMaskDataInfos();
    }
  }
  m_bRequireSegmentMask = AnyRequiredIn(18, 45);
  if (m_bRequireSegmentMask && m_pServiceContextRef != nullptr) {
    if (SegmentMaskService* segmentMask = m_pServiceContextRef->GetSegmentMaskService()) {
      segmentMask->Prepare();
    }
  }
  m_bRequireSkeleton = IsRequire(kRequireSkeleton);
  m_bRequireBodyReshape = IsRequire(kRequireBodyReshape);
}

}  // namespace ServiceEngine
