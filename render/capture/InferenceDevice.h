#pragma once
// The accelerator device that the capture renderer keeps open for the process: made from a
// backend descriptor and destroyed through its virtual destructor. This build opens no
// accelerator; the object only holds its descriptor.

#include <cstdint>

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
  // Devices alive in the process.
  static int LiveCount();

 private:
  InferenceDeviceDescriptor m_descriptor;
};

}  // namespace Lucernova
