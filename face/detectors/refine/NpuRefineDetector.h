#pragma once
// What the accelerator mouth and eye refiners share: their own copy of one model's registry
// entry, the engine configuration its model kind selects, one engine and one slot record per
// slot (created on demand), the feed and run steps, and the whole-frame loop in which each
// slot takes its faces in turn.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "core/LvaiImage.h"
#include "face/detectors/Detector.h"
#include "face/detectors/refine/RefinerDetector.h"
#include "face/net/ModelRegistry.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace LVAI {

struct NpuSlot {
  // Where the slot stands between the steps: outputs are read only from a run that started
  // after this face's crop was prepared.
  enum State : int32_t { kIdle = 0, kPrepared = 1, kRunning = 2 };

  virtual ~NpuSlot();

  // Whether the outputs are a backend-5 model's raw values, which the detector dequantizes
  // with its fixed constants.
  bool fixedQuantisation() const {
    return backendCode != nullptr && *backendCode == 5 && !outputsDequantized;
  }

  LVNet::Mat inputBuffer;  // batch x size x size network input
  int32_t size = 0;        // side of the network's square input
  const int32_t* backendCode = nullptr;
  bool outputsDequantized = false;
  RefineLayout layout = RefineLayout::kNone;  // of the landmarks the crop was fitted on
  int32_t state = kIdle;
};

// Warps the frame by `forward` (frame to crop, already shifted for pixel centres) into the
// side x side `view` over `data`; false, with `view` wrapped over `data` again, when the
// warp's result does not fit.
bool WarpIntoView(const Image& image, Image& view, uint8_t* data, int32_t side,
                  const SimilarityMatrix& forward);
// `count` network offsets (x, y pairs in units of the crop side from the unit template) as
// frame points through `cropToFrame`; with `fixedQuantisation` each value is first taken as
// value * scale + offset.
PointMatrix CropPointsToFrame(const float* offsets, int32_t count, const PointMatrix& unit,
                              int32_t side, const Affine6f& cropToFrame, bool fixedQuantisation,
                              float scale, float offset);
// Writes point k onto 142-scheme row rows[k] at its row in `layout`; rows outside the
// landmarks are left alone.
void WriteLayoutRows(PointMatrix& landmarks, RefineLayout layout, const int32_t* rows,
                     std::size_t count, const PointMatrix& points);

class NpuRefineDetector : public Detector {
 public:
  ~NpuRefineDetector() override;
  NpuRefineDetector(const NpuRefineDetector&) = delete;
  NpuRefineDetector& operator=(const NpuRefineDetector&) = delete;

  // Copies the model's entry once, then makes acceleratorWorkerCount slots: 0, or -1 (logged)
  // when the registry lacks the model. Slots whose engine cannot be made stay empty.
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  // Prepare, feed and finish of one face on slot 0.
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  // Starts the network on the crop the slot prepared.
  void detectFaceOnWorker(const Image& image, FaceInternal& face, const OptionsInternal& options,
                          int32_t slot) override;
  // Waits for the slot's run on backend 5: its status; 0 where nothing waits.
  int runWorker(int32_t slot) override;
  std::string name() const override { return std::string(); }

  // Grows the engine and slot lists with empty entries to at least n; never shrinks.
  void reserve(int32_t n);
  // Makes engine i and slot record i when missing; an index outside the lists does nothing.
  void createSlot(int32_t i);

  const LVNet::EngineConfig& backendConfig() const { return m_config; }
  const std::map<int32_t, ModelEntry>& models() const { return m_models; }
  bool outputsDequantized() const { return m_bOutputsDequantized; }
  int32_t inputSize() const { return m_nInputSize; }
  std::size_t slotCount() const { return m_engines.size(); }
  // Null for an index outside the lists or an empty slot.
  const LVNet::Engine* frontObject(int32_t i) const;

 protected:
  NpuRefineDetector(int32_t modelId, int32_t defaultInputSize);

  // A new engine for the configuration, owned by the caller; null when none is made.
  virtual LVNet::Engine* NewEngine(const LVNet::EngineConfig& config);
  // Sets the output names of a model kind (4, 5, 6 or any other).
  virtual void SetOutputNames(LVNet::ModelKind kind) = 0;
  // Builds the templates for the network side S read from slot 0's engine (S >= 1).
  virtual void BuildTemplates(int32_t side) = 0;
  // The slot record of engine i, or null when the engine cannot serve one.
  virtual std::unique_ptr<NpuSlot> CreateRecord(LVNet::Engine& engine, int32_t i) = 0;

  // Sets the fields every slot record takes from the detector and, when the engine states its
  // input's width and height, makes the record's input buffer of `batch` elements; `format`
  // gets its pixel format. False (the record without a buffer) when the engine states none.
  bool FillRecord(NpuSlot& record, LVNet::Engine& engine, int32_t batch, int& format) const;
  // The engine and record of a slot when both exist.
  bool Slot(int32_t i, LVNet::Engine*& engine, NpuSlot*& record) const;
  // Ends the run of a slot that is running: false when the slot is not, or the run failed.
  bool EndRun(LVNet::Engine& engine, NpuSlot& record) const;
  // The network values of an output, copied; empty when it holds fewer than `minimum`.
  static std::vector<float> ReadOutput(LVNet::Engine& engine, const std::string& name,
                                       int64_t minimum, int64_t* element = nullptr);

  // The faces a frame works on: all, or with `limit` the leading entries of `list` that name
  // a face (the list ends at the first entry that does not).
  static std::vector<std::size_t> FaceItems(std::size_t faceCount, bool limit,
                                            const std::vector<int32_t>& list);
  // Item j runs on slot j mod acceleratorWorkerCount (0 when it is 1); a count below 1 runs
  // nothing, and items whose slot is empty are left alone. With a pool and more than one
  // busy slot each slot is one pool task that takes its items in order.
  void RunItems(const OptionsInternal& options, const std::vector<std::size_t>& items,
                const std::function<void(int32_t slot, std::size_t face)>& run) const;
  // RunItems with each face through prepare, feed and finish on its slot.
  void RunFaces(const Image& image, FaceVector& faces, const OptionsInternal& options,
                const std::vector<std::size_t>& items);
  // Slot record i as the detector's own record type; null for an index outside the lists or
  // an empty slot.
  template <typename Record>
  const Record* SlotAs(int32_t i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= m_slots.size()) return nullptr;
    return static_cast<const Record*>(m_slots[static_cast<std::size_t>(i)].get());
  }

  int32_t m_nModelId;
  std::map<int32_t, ModelEntry> m_models;
  LVNet::EngineConfig m_config;
  std::vector<std::unique_ptr<LVNet::Engine>> m_engines;
  std::vector<std::unique_ptr<NpuSlot>> m_slots;
  bool m_bOutputsDequantized = false;
  int32_t m_nInputSize;

 private:
  void RegisterModel(const ModelRegistry& models);
};

}  // namespace LVAI
