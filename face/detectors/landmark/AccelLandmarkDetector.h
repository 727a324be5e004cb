#pragma once
// The 130-point landmark detector that runs network 38 through the inference wrapper, so that
// it can run on a vendor accelerator. Each face goes through three phases on one worker
// (engine, input buffer and crop transform): the aligned crop is warped straight into the
// worker's input buffer, the network runs (in the background on backend 5), and the outputs
// become the face's points, box, roll, score, kept crop and the two tensors a later stage
// reads. Phases of different workers may overlap; one worker serves one face at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "core/LvaiImage.h"
#include "face/detectors/Detector.h"
#include "face/net/ModelRegistry.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace LVAI {

struct AccelLandmarkWorker {
  // Where the worker stands between the phases: results are read only from a run that
  // started after a crop was prepared.
  enum State : int32_t { kIdle = 0, kPrepared = 1, kRunning = 2 };

  LVNet::Mat inputBuffer;
  Image inputImage;  // wraps inputBuffer's memory: warping into it fills the network input
  Affine6f forward{};  // frame -> crop, shifted for pixel centres
  Affine6f inverse{};  // crop -> frame
  const PointMatrix* unitReference = nullptr;
  const PointMatrix* scaledReference = nullptr;
  int32_t inputSize = -1;
  std::array<float, 4> cropMargins{};
  const LVNet::EngineConfig* config = nullptr;
  bool ownContainer = false;
  std::string landmarkOutputName;
  std::string scoreOutputName;
  std::string featureOutputName;
  int32_t state = kIdle;
};

class AccelLandmarkDetector : public Detector {
 public:
  static constexpr int32_t kModelId = 38;
  static constexpr int32_t kPointCount = 130;
  // Leading bytes of a model in the wrapper's own container: its outputs come dequantized.
  static constexpr uint8_t kContainerHeader[8] = {0xFF, 0xFA, 0xFF, 0xFB,
                                                  0xFF, 0xFC, 0xFF, 0xFD};

  AccelLandmarkDetector();
  ~AccelLandmarkDetector() override;
  AccelLandmarkDetector(const AccelLandmarkDetector&) = delete;
  AccelLandmarkDetector& operator=(const AccelLandmarkDetector&) = delete;

  // Copies model 38 once, reads the margins and prepares acceleratorWorkerCount engines and
  // workers: 0, or -1 without model 38. Engines that cannot be made leave their slots empty.
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  void detect(const Image&, FaceFeaturesInternal&, const OptionsInternal&) override {}
  void detectFace(const Image&, FaceInternal&, const OptionsInternal&) override {}
  // The phases of one face on worker `worker`; each does nothing for an index without an
  // engine and a worker, or before the network's input size is known.
  void prepareFace(const Image& image, FaceInternal& face, const OptionsInternal& options,
                   int32_t worker) override;
  void detectFaceOnWorker(const Image& image, FaceInternal& face, const OptionsInternal& options,
                          int32_t worker) override;
  void finishFace(const Image& image, FaceInternal& face, const OptionsInternal& options,
                  int32_t worker) override;
  // Waits for the worker's run: the engine's status, or 0 where the phases do nothing.
  int runWorker(int32_t worker) override;
  std::string name() const override { return std::string(); }

  // Grows the engine and worker lists with empty slots to at least `count`; never shrinks.
  void EnsureCount(int32_t count);
  // Opens engine `index` when its slot is empty and makes its worker; an index outside the
  // lists does nothing.
  void Get(int32_t index);

  const LVNet::EngineConfig& engineConfig() const { return m_config; }
  const std::map<int32_t, ModelEntry>& models() const { return m_models; }
  bool ownContainer() const { return m_bOwnContainer; }
  const std::string& landmarkOutputName() const { return m_strLandmarkOutput; }
  const std::string& scoreOutputName() const { return m_strScoreOutput; }
  const std::string& featureOutputName() const { return m_strFeatureOutput; }
  int32_t inputSize() const { return m_nInputSize; }
  const PointMatrix& scaledReference() const { return m_scaledReference; }
  const PointMatrix& unitReference() const { return m_unitReference; }
  const std::array<float, 4>& cropMargins() const { return m_cropMargins; }
  std::size_t slotCount() const { return m_engines.size(); }
  // Null for an index outside the lists or an empty slot.
  const LVNet::Engine* engine(int32_t index) const;
  const AccelLandmarkWorker* worker(int32_t index) const;

 protected:
  void LoadModelEntry(const ModelRegistry& models);
  // A loaded and initialised engine owned by the caller, or null (logged).
  LVNet::Engine* OpenEngine(const ModelEntry& entry, const LVNet::EngineConfig& config);
  // A new engine for the configuration, owned by the caller; null when none is made.
  virtual LVNet::Engine* NewEngine(const LVNet::EngineConfig& config);
  void ReadInputSize();
  std::unique_ptr<AccelLandmarkWorker> CreateWorker(int32_t index);
  void PrepareInput(LVNet::Engine& engine, AccelLandmarkWorker& worker, const Image& image,
                    FaceInternal& face);
  void ReadOutputs(LVNet::Engine& engine, AccelLandmarkWorker& worker, FaceInternal& face);

 private:
  // The engine and worker of an index when both exist and the input size is known.
  bool Slot(int32_t index, LVNet::Engine*& engine, AccelLandmarkWorker*& worker) const;

  std::map<int32_t, ModelEntry> m_models;
  LVNet::EngineConfig m_config;
  std::vector<std::unique_ptr<LVNet::Engine>> m_engines;
  std::vector<std::unique_ptr<AccelLandmarkWorker>> m_workers;
  bool m_bOwnContainer = false;
  std::string m_strLandmarkOutput;
  std::string m_strScoreOutput;
  std::string m_strFeatureOutput;
  int32_t m_nInputSize = -1;
  PointMatrix m_scaledReference;  // 142 x 2, in the inputSize x inputSize square
  PointMatrix m_unitReference;    // 142 x 2, in the 1 x 1 square
  std::array<float, 4> m_cropMargins{};
};

}  // namespace LVAI
