#pragma once
// Counts which kinds of per-frame data the switched-on effects need, so that only that data
// is computed.

#include <cstdint>
#include <map>

#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {

// Kinds this layer itself gives a meaning; the others belong to the face services.
enum RequireDataKind : int {
  kRequireSourceImage = 47,
  kRequireSkeleton = 48,
  kRequireBodyReshape = 49,
};

class RequireDataService : public ServiceContextProtocol {
 public:
  // Counts `kind` and the kinds it implies, then refreshes the flags.
  void AddRequire(int kind);
  // Takes back one count of `kind` and of the kinds it implies; a kind that is not
  // required changes nothing.
  void RemoveRequire(int kind);
  bool IsRequire(int kind) const;
  // 0 when the kind was never counted.
  int32_t GetRequireCount(int kind) const;

  // Summaries of the counts, refreshed by every change.
  bool m_bRequireFaceData = false;      // some kind in 0..16
  bool m_bRequireSegmentMask = false;   // some kind in 18..45
  bool m_bRequireFacePartData = false;  // some kind in 9..14
  bool m_bRequireSkeleton = false;      // kind 48
  bool m_bRequireBodyReshape = false;   // kind 49

 private:
  bool AnyRequiredIn(int first, int last) const;
  void RefreshFlags();

  std::map<int, int32_t> m_mapRequireCount;
};

}  // namespace ServiceEngine
