#pragma once
// The accelerator device that the capture renderer keeps open for the process: made from a
// backend descriptor, it creates the inference engine of that backend and device (which holds
// the vendor runtime's device open while it lives) and destroys it with itself, through its
// virtual destructor. Without the vendor's libraries the engine still exists and answers
// with the backend's status.

#include <cstdint>
#include <memory>

namespace LVNet {
class Engine;
}  // namespace LVNet

namespace Lucernova {

struct InferenceDeviceDescriptor {
  int32_t backendType = 0;
  int32_t deviceOption = 0;
};

class InferenceDevice {
 public:
  explicit InferenceDevice(const InferenceDeviceDescriptor& descriptor);
  virtual ~InferenceDevice();
  InferenceDevice(const InferenceDevice&) = delete;
  InferenceDevice& operator=(const InferenceDevice&) = delete;

  const InferenceDeviceDescriptor& Descriptor() const { return m_descriptor; }
  // The engine made for the descriptor; never null.
  LVNet::Engine* Engine() const { return m_pEngine.get(); }
  // Devices alive in the process.
  static int LiveCount();

 private:
  InferenceDeviceDescriptor m_descriptor;
  std::unique_ptr<LVNet::Engine> m_pEngine;
};

}  // namespace Lucernova
