#pragma once
// The face parser on an inference-wrapper engine, so that it can run on a vendor
// accelerator: the same upright square crop and class maps as the CPU parser, from network
// 73, whose engine takes 8-bit pixels and returns float class scores or quantised bytes.
// Each face goes through three phases on one engine and worker (crop, network run,
// read-out) so that a scheduler can overlap the phases of different faces.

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

struct FaceParsingV2Worker {
  // Where the worker stands between the phases: maps are read only from a run that started
  // after this face's crop was made.
  enum State : int32_t { kIdle = 0, kPrepared = 1, kRunning = 2 };

  Affine6f cropMatrix{};     // frame -> crop
  Affine6f inverseMatrix{};  // crop -> frame
  Image inputImage;          // views inputMat's memory: the warp fills the engine input
  LVNet::Mat inputMat;
  int32_t inputSize = 0;
  const int32_t* backendType = nullptr;
  const float* expTable = nullptr;
  int32_t state = kIdle;
};

class FaceParsingV2Detector : public Detector {
 public:
  static constexpr int32_t kModelId = 73;
  // The step between two quantised output values.
  static constexpr float kOutputScale = 0.27827966f;

  FaceParsingV2Detector();
  ~FaceParsingV2Detector() override;
  FaceParsingV2Detector(const FaceParsingV2Detector&) = delete;
  FaceParsingV2Detector& operator=(const FaceParsingV2Detector&) = delete;

  // Copies model 73 and sets the engine configuration by its kind (once), then makes
  // acceleratorWorkerCount engines and workers: 0, or -1 without model 73. Engines that
  // cannot be made leave their slots empty.
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  // Face i on engine i and worker i mod acceleratorWorkerCount (0 when it is 1); a face
  // whose engine or worker slot is missing is left alone. Under a pool each worker is one
  // task that takes its faces in turn.
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  // The three phases on engine and worker 0.
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  // The phases on engine and worker `index`; each does nothing for an index without both.
  void prepareFace(const Image& image, FaceInternal& face, const OptionsInternal& options,
                   int32_t index) override;
  void detectFaceOnWorker(const Image& image, FaceInternal& face, const OptionsInternal& options,
                          int32_t index) override;
  void finishFace(const Image& image, FaceInternal& face, const OptionsInternal& options,
                  int32_t index) override;
  std::string name() const override { return "fpv2"; }

  // Waits for engine `index`'s run; nothing without an engine there.
  void waitWorker(int32_t index);
  // Grows the engine and worker lists with empty slots to at least `count`; never shrinks.
  void EnsureCount(int32_t count);
  // Makes engine and worker `index` when they are missing; an index outside the lists does
  // nothing.
  void Get(int32_t index);

  const LVNet::EngineConfig& engineConfig() const { return m_engineConfig; }
  const std::map<int32_t, DataBuffer>& models() const { return m_models; }
  int32_t inputSize() const { return m_nInputSize; }
  float outputScale() const { return m_fOutputScale; }
  const std::array<float, 256>& expTable() const { return m_expTable; }
  std::size_t slotCount() const { return m_engines.size(); }
  // Null for an index outside the lists or an empty slot.
  const LVNet::Engine* engine(int32_t index) const;
  const FaceParsingV2Worker* worker(int32_t index) const;

 protected:
  // A new engine for the configuration, owned by the caller; null when none is made.
  virtual LVNet::Engine* NewEngine(const LVNet::EngineConfig& config);

 private:
  // Copies model 73 and sets the engine configuration by its kind: 0, or -1 without it.
  int PrepareConfig(const ModelRegistry& models);
  std::unique_ptr<FaceParsingV2Worker> CreateWorker(LVNet::Engine& engine);
  bool Slot(int32_t engineIndex, int32_t workerIndex, LVNet::Engine*& engine,
            FaceParsingV2Worker*& worker) const;
  void Crop(FaceParsingV2Worker& worker, const Image& image, const FaceInternal& face) const;
  void Run(LVNet::Engine& engine, FaceParsingV2Worker& worker) const;
  void ReadOut(LVNet::Engine& engine, FaceParsingV2Worker& worker, const Image& image,
               FaceInternal& face) const;
  void ParseOnSlot(const Image& image, FaceInternal& face, int32_t engineIndex,
                   int32_t workerIndex);

  std::map<int32_t, DataBuffer> m_models;
  LVNet::EngineConfig m_engineConfig;
  std::vector<std::unique_ptr<LVNet::Engine>> m_engines;
  std::vector<std::unique_ptr<FaceParsingV2Worker>> m_workers;
  int32_t m_nInputSize = -1;
  float m_fOutputScale = kOutputScale;
  std::array<float, 256> m_expTable{};
};

// Class maps of side x side from quantised scores, `classes` bytes per pixel at `pixelStep`
// bytes apart and rows `rowStep` apart: a softmax of the scores through `table` (entry i is
// exp(step x (i - 255))). Empty for no classes or a null table.
std::vector<Image> QuantisedClassMaps(const uint8_t* bytes, int32_t classes, int32_t side,
                                      int64_t pixelStep, int64_t rowStep, const float* table,
                                      int orientation);
// Class maps of side x side from float scores, class after class: a softmax in double.
std::vector<Image> FloatClassMaps(const float* scores, int32_t classes, int32_t side,
                                  int orientation);

}  // namespace LVAI
