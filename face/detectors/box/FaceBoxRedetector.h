#pragma once
// Checks each face box on a 64 x 64 crop around it with a small three-head box network: the
// best box found replaces the face record, a face without one is marked with confidence -1
// and an empty box, and faces that come to cover the same region are merged afterwards.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/LvaiTensor.h"
#include "face/detectors/Detector.h"
#include "face/net/Net.h"

namespace LVAI {

// Input and head names of the re-detector's networks.
constexpr uint32_t kRedetectInput = 2401085726u;
constexpr uint32_t kRedetectStride8 = 1848155827u;
constexpr uint32_t kRedetectStride16 = 1657366476u;
constexpr uint32_t kRedetectStride32 = 1571965587u;

// One worker instance: its crop tensor, heads and session bindings.
struct BoxRedetectSlot {
  Tensor input;                       // (3, S, S), RGB 0..1
  Net::TensorList inputs;             // the input
  std::vector<int32_t> backendTypes;  // of the input's session tensor
  bool halfFloat = false;             // that type is 1
  std::array<Tensor, 3> heads;        // strides 8, 16 and 32
  Net::TensorList outputs;            // stride 32, 16, 8
  int32_t modelId = 0;
  int32_t size = 0;
};

class FaceBoxRedetector : public Detector {
 public:
  FaceBoxRedetector() = default;
  ~FaceBoxRedetector() override;
  FaceBoxRedetector(const FaceBoxRedetector&) = delete;
  FaceBoxRedetector& operator=(const FaceBoxRedetector&) = delete;

  // Picks the first of models 1 to 4 (once) and makes one slot per instance, at least one:
  // 0, or -1 without a network.
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  // A worker past the slots is taken modulo their count.
  void detectFaceOnWorker(const Image& image, FaceInternal& face, const OptionsInternal& options,
                          int32_t worker) override;
  std::string name() const override { return std::string(); }

  int32_t modelId() const { return m_nModelId; }
  int32_t inputSize() const { return m_nInputSize; }
  int64_t instanceCount() const { return m_nInstanceCount; }
  std::size_t slotCount() const { return m_vecSlots.size(); }

 protected:
  void redetect(BoxRedetectSlot& slot, int32_t index, const Image& image, FaceInternal& face,
                const OptionsInternal& options);
  // Runs the slot's crop through session `index`, filling its heads.
  virtual void runSlot(BoxRedetectSlot& slot, int32_t index);

  int32_t m_nModelId = 0;
  std::unique_ptr<Net> m_pNet;
  std::vector<BoxRedetectSlot> m_vecSlots;
  int64_t m_nInstanceCount = 0;
  int32_t m_nInputSize = -1;

 private:
  // The shape the sessions' inputs are resized to; bound once, so it lives with the net.
  Tensor m_inputShape;
  bool m_bInputBound = false;
};

}  // namespace LVAI
