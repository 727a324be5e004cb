#pragma once
// Process-wide record of the vendor entry points the backends reached and of named events:
// a count per (backend family, table position) and a count per event text, kept under one
// mutex. The backends only add to it; tests read and reset it.

#include <cstdint>
#include <string>

namespace LVNet {

// One more use of the entry at table position `position` of backend family `family`.
void noteVendorCall(int32_t family, int32_t position);
// One more occurrence of the event `text`; a null text is ignored.
void countVendorEvent(const char* text);

// Readers and the reset, for tests.
uint64_t vendorCallCount(int32_t family, int32_t position);
uint64_t vendorEventCount(const std::string& text);
void resetVendorCalls();

}  // namespace LVNet
