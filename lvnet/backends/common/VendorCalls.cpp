#include "VendorCalls.h"

#include <map>
#include <mutex>
#include <utility>

namespace LVNet {
namespace {

struct VendorCallRecord {
  std::mutex mutex;
  std::map<std::pair<int32_t, int32_t>, uint64_t> calls;
  std::map<std::string, uint64_t> events;
};

// Never destroyed, so calls from static destructors and other threads at exit stay safe.
VendorCallRecord& record() {
  static VendorCallRecord* const instance = new VendorCallRecord();
  return *instance;
}

}  // namespace

void noteVendorCall(int32_t family, int32_t position) {
  VendorCallRecord& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  ++r.calls[{family, position}];
}

void countVendorEvent(const char* text) {
  if (text == nullptr) return;
  VendorCallRecord& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  ++r.events[text];
}

uint64_t vendorCallCount(int32_t family, int32_t position) {
  VendorCallRecord& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.calls.find({family, position});
  return it == r.calls.end() ? 0 : it->second;
}

uint64_t vendorEventCount(const std::string& text) {
  VendorCallRecord& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.events.find(text);
  return it == r.events.end() ? 0 : it->second;
}

void resetVendorCalls() {
  VendorCallRecord& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.calls.clear();
  r.events.clear();
}

}  // namespace LVNet
