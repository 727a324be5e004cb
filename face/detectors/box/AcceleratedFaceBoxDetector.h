#pragma once
// The face box detector that runs its network through the inference wrapper, so that it can
// run on a vendor accelerator: the wrapper configuration and the head names follow the
// model's format, the frame is letterboxed into the network's fixed input, and the planar
// heads are decoded, suppressed and written as faces like the other box detectors do.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "face/detectors/Detector.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace LVNet {
// The wrapper's loaded and initialised network.
using FrontObject = Engine;
}  // namespace LVNet

namespace LVAI {

class AcceleratedFaceBoxDetector : public Detector {
 public:
  static constexpr int32_t kModelId = 10;
  // Leading bytes of a format-5 model whose heads come out dequantized.
  static constexpr uint64_t kDequantizedHeader = 0xfdfffcfffbfffaffull;

  AcceleratedFaceBoxDetector();
  ~AcceleratedFaceBoxDetector() override;
  AcceleratedFaceBoxDetector(const AcceleratedFaceBoxDetector&) = delete;
  AcceleratedFaceBoxDetector& operator=(const AcceleratedFaceBoxDetector&) = delete;

  // Registers model 10 (once) and makes the front object (while there is none); always 0,
  // the log tells why no front object was made.
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  // Nothing without a front object.
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  void detectFace(const Image&, FaceInternal&, const OptionsInternal&) override {}
  std::string name() const override { return std::string(); }

  const LVNet::EngineConfig& wrapperConfig() const { return m_wrapperConfig; }
  // Head names of strides 8, 16 and 32.
  std::array<std::string, 3> headNames() const { return {m_strHead8, m_strHead16, m_strHead32}; }
  bool dequantizedOutputs() const { return m_bDequantizedOutputs; }
  bool formatFive() const { return m_bFormatFive; }
  bool hasFrontObject() const { return m_pFrontObject != nullptr; }

 protected:
  void registerModel(const ModelRegistry& models);
  // A new front object for the configuration, owned by the caller; null when none is made.
  virtual LVNet::FrontObject* createFrontObject(const LVNet::EngineConfig& config);

  ModelRegistry m_ownModels;
  LVNet::EngineConfig m_wrapperConfig;
  std::unique_ptr<LVNet::FrontObject> m_pFrontObject;
  bool m_bDequantizedOutputs = false;
  bool m_bFormatFive = false;
  std::string m_strHead32;
  std::string m_strHead16;
  std::string m_strHead8;
  int32_t m_nInputBatch = 1;
  int32_t m_nInputChannels = 1;
  int32_t m_nInputHeight = 0;
  int32_t m_nInputWidth = 0;
  LVNet::Mat m_inputBuffer;
  float m_fScoreThreshold = 0.5f;
};

using AcceleratorFaceDetector = AcceleratedFaceBoxDetector;

}  // namespace LVAI
