/*
 * Ties one inference engine to the life of each device object and keeps an atomic, process-wide
 * count of the devices alive.
 */
#include "render/capture/InferenceDevice.h"

#include <atomic>

#include "lvnet/core/Engine.h"

namespace Lucernova {

namespace {
std::atomic<int> g_nLiveDevices{0};
}  // namespace

InferenceDevice::InferenceDevice(const InferenceDeviceDescriptor& descriptor)
    : m_descriptor(descriptor) {
  LVNet::EngineConfig config;
  config.backendType = descriptor.backendType;
  config.device = descriptor.deviceOption;
  m_pEngine.reset(LVNet::CreateEngine(config));
  // Counted last, so a throw while the engine is being made leaves the count unchanged.
  ++g_nLiveDevices;
}

InferenceDevice::~InferenceDevice() {
  // A device stays counted until its engine is gone.
  m_pEngine.reset();
  --g_nLiveDevices;
}

int InferenceDevice::LiveCount() { return g_nLiveDevices.load(); }

}  // namespace Lucernova
