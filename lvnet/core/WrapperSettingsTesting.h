#pragma once
// Test-only setters of the four wrapper settings the vendor runtimes read (GetLibraryPaths,
// GetInitDeviceTimeoutMs, GetRuntimeLogLevel, GetDeviceFlag). Internal: not part of the
// exported interface, which has no way to change them.

#include <string>
#include <vector>

namespace LVNet {

void SetLibraryPathsForTesting(const std::vector<std::string>& paths);
void SetInitDeviceTimeoutMsForTesting(int milliseconds);
void SetRuntimeLogLevelForTesting(int level);
void SetDeviceFlagForTesting(bool signedDomain);

}  // namespace LVNet
