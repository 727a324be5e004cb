#pragma once
// The forehead detector that runs network 72 through the inference wrapper, so that it can
// run on a vendor accelerator. A square crop is aligned on the face's 33 contour points, the
// network returns 40 offsets from a fixed forehead template in crop pixels, and the points
// go back into the frame as the face's forehead landmarks. Each face goes through three
// phases on one worker (engine, input buffer and crop transform); one worker serves one
// face at a time, phases of different workers may overlap.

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

struct AccelForeheadWorker {
  // Where the worker stands between the phases: results are read only from a run that
  // started after this face's crop was prepared.
  enum State : int32_t { kIdle = 0, kPrepared = 1, kRunning = 2 };

  Affine6f cropAffine{};     // frame -> crop, shifted for pixel centres
  Affine6f inverseAffine{};  // crop -> frame
  Image inputImage;          // wraps inputBuffer's memory: warping into it fills the input
  LVNet::Mat inputBuffer;
  const PointMatrix* foreheadReference = nullptr;
  const PointMatrix* contourReference = nullptr;
  const std::vector<int32_t>* contourIndices = nullptr;
  int32_t inputSize = 0;
  const LVNet::EngineConfig* config = nullptr;
  bool ownContainer = false;
  std::string outputName;
  int32_t state = kIdle;
};

class AccelForeheadDetector : public Detector {
 public:
  static constexpr int32_t kModelId = 72;
  static constexpr int32_t kContourCount = 33;
  static constexpr int32_t kForeheadCount = 40;
  // Faces with fewer landmark rows carry no contour to align on.
  static constexpr int32_t kMinLandmarkRows = 106;
  // Output dequantisation of a backend-5 model outside the wrapper's container.
  static constexpr float kNeuronScale = 0.3859129f;
  static constexpr float kNeuronOffset = -54.41372f;

  AccelForeheadDetector();
  ~AccelForeheadDetector() override;
  AccelForeheadDetector(const AccelForeheadDetector&) = delete;
  AccelForeheadDetector& operator=(const AccelForeheadDetector&) = delete;

  // Copies model 72 once and prepares acceleratorWorkerCount engines and workers: 0, or -1
  // without model 72. Engines that cannot be made leave their slots empty.
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  // Every face, or with limitMouthMaskFaces the faces the list names up to its first entry
  // that names none (every face's mouth mask is then emptied). Item i runs on slot i when
  // acceleratorWorkerCount is 0, on slot 0 when it is 1 or -1, else on slot i mod the count;
  // under a pool each slot is one task that takes its items in turn.
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  // The three phases of one face on slot 0.
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  // The phases of one face on slot `worker`; each does nothing for a slot without an engine
  // and a worker, or for a face with fewer than 106 landmark rows.
  void prepareFace(const Image& image, FaceInternal& face, const OptionsInternal& options,
                   int32_t worker) override;
  void detectFaceOnWorker(const Image& image, FaceInternal& face, const OptionsInternal& options,
                          int32_t worker) override;
  void finishFace(const Image& image, FaceInternal& face, const OptionsInternal& options,
                  int32_t worker) override;
  // Waits for the slot's run: the engine's status, or 0 for a slot that does not exist.
  int runWorker(int32_t worker) override;
  std::string name() const override { return std::string(); }

  // Grows the engine and worker lists with empty slots to at least `count`; never shrinks.
  void EnsureCount(int32_t count);
  // Opens engine `index` when its slot is empty and makes its worker; an index outside the
  // lists does nothing.
  void Get(int32_t index);

  // The slot of item i of a frame for an acceleratorWorkerCount of `count`.
  static int32_t SlotFor(std::size_t item, int32_t count);

  const LVNet::EngineConfig& engineConfig() const { return m_config; }
  const std::map<int32_t, ModelEntry>& models() const { return m_models; }
  bool ownContainer() const { return m_bOwnContainer; }
  const std::string& outputName() const { return m_strOutputName; }
  int32_t inputSize() const { return m_nInputSize; }
  const std::vector<int32_t>& contourIndices() const { return m_contourIndices; }
  const PointMatrix& contourReference() const { return m_contourReference; }
  const PointMatrix& foreheadReference() const { return m_foreheadReference; }
  std::size_t slotCount() const { return m_engines.size(); }
  // Null for an index outside the lists or an empty slot.
  const LVNet::Engine* engine(int32_t index) const;
  const AccelForeheadWorker* worker(int32_t index) const;

 protected:
  void LoadModelEntry(const ModelRegistry& models);
  // A loaded and initialised engine owned by the caller, or null (logged).
  LVNet::Engine* OpenEngine(const ModelEntry& entry, const LVNet::EngineConfig& config);
  // A new engine for the configuration, owned by the caller; null when none is made.
  virtual LVNet::Engine* NewEngine(const LVNet::EngineConfig& config);
  void ReadInputSize();
  std::unique_ptr<AccelForeheadWorker> CreateWorker(int32_t index);
  void PrepareInput(LVNet::Engine& engine, AccelForeheadWorker& worker, const Image& image,
                    FaceInternal& face);
  void RunWorker(LVNet::Engine& engine, AccelForeheadWorker& worker, FaceInternal& face);
  void ReadOutputs(LVNet::Engine& engine, AccelForeheadWorker& worker, FaceInternal& face);

 private:
  // The engine and worker of an index when both exist.
  bool Slot(int32_t index, LVNet::Engine*& engine, AccelForeheadWorker*& worker) const;
  // The three phases of one face on one slot.
  void RefineOnSlot(const Image& image, FaceInternal& face, int32_t slot);

  std::map<int32_t, ModelEntry> m_models;
  LVNet::EngineConfig m_config;
  std::vector<std::unique_ptr<LVNet::Engine>> m_engines;
  std::vector<std::unique_ptr<AccelForeheadWorker>> m_workers;
  bool m_bOwnContainer = false;
  std::string m_strOutputName;
  int32_t m_nInputSize = 48;
  std::vector<int32_t> m_contourIndices;  // landmark rows of the face contour
  PointMatrix m_contourReference;         // 33 x 2, crop pixels
  PointMatrix m_foreheadReference;        // 40 x 2, crop pixels
};

}  // namespace LVAI
