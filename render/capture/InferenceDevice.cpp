#include "render/capture/InferenceDevice.h"

#include <atomic>

namespace Lucernova {

namespace {
std::atomic<int> g_nLiveDevices{0};
}  // namespace

InferenceDevice::InferenceDevice(const InferenceDeviceDescriptor& descriptor)
    : m_descriptor(descriptor) {
  ++g_nLiveDevices;
}

InferenceDevice::~InferenceDevice() { --g_nLiveDevices; }

int InferenceDevice::LiveCount() { return g_nLiveDevices.load(); }

}  // namespace Lucernova
