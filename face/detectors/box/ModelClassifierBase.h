#pragma once
// The model-bound base of the classifiers and box detectors: the network runner of the
// fixed model M, made once by init, and the session options its sessions are made with.
// The classifiers that serve several workers at once keep one session per worker instance.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "face/detectors/Detector.h"
#include "face/detectors/attribute/ClassifierWorker.h"
#include "face/net/Net.h"

namespace LVAI {

template <int32_t M>
class ModelClassifierBase : public Detector {
 public:
  static constexpr int32_t kModelId = M;

  ~ModelClassifierBase() override;

  // Creates the runner of model M when there is none, rewrites the session options from
  // the options and their override of M, and adds one session when the runner has none.
  // 0 when the runner exists afterwards; -1 when the model set lacks M.
  int init(const OptionsInternal& options, const ModelRegistry& models) override;

  const NetRunner* net() const { return m_pNet.get(); }
  const NetOptions& netOptions() const { return m_netOptions; }

 protected:
  std::unique_ptr<NetRunner> m_pNet;
  NetOptions m_netOptions;
};

// A classifier with one network instance per worker: instance i is session i of the runner
// of `modelId`, with its input and output bound once to a record of its own.
template <int32_t M>
class MultiInstanceClassifier : public ModelClassifierBase<M> {
 public:
  ~MultiInstanceClassifier() override;

  // Makes the runner of modelId when there is none and, when it has no session yet, one
  // session whose input must be present; then sessions up to one per instance (a single
  // instance below instanceMode 2, else workerCount) and a freshly bound record each.
  // -1 when the model is missing; otherwise 0, with no instances when no session serves.
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  std::size_t concurrency() const override { return static_cast<std::size_t>(m_nInstances); }

  int32_t modelId() const { return m_nModelId; }
  int64_t instances() const { return m_nInstances; }
  // The record of instance i, or null past the records.
  const ClassifierWorker* instanceTensors(std::size_t i) const {
    return i < m_vecInstanceTensors.size() ? m_vecInstanceTensors[i].get() : nullptr;
  }

 protected:
  MultiInstanceClassifier(int32_t modelId, uint32_t inputId, uint32_t outputId)
      : m_nModelId(modelId), m_nInputId(inputId), m_nOutputId(outputId) {}

  // The instance a worker index runs on: the index modulo the instance count (so a single
  // instance serves every worker); null without instances.
  ClassifierWorker* instanceFor(int32_t worker) const;
  int32_t instanceIndex(int32_t worker) const;

  int32_t m_nModelId;
  uint32_t m_nInputId;   // network tensor ids
  uint32_t m_nOutputId;
  int64_t m_nInstances = 0;
  std::vector<ClassifierWorkerPtr> m_vecInstanceTensors;

 private:
  // Last record first.
  void releaseInstances();
};

// The session options of model `id` under `options`: threads, low precision (2) and
// deferred resizing (7) where both the options and the model's override allow them.
NetOptions classifierNetOptions(const OptionsInternal& options, int32_t id);

extern template class ModelClassifierBase<1>;
extern template class ModelClassifierBase<2>;
extern template class ModelClassifierBase<3>;
extern template class ModelClassifierBase<4>;
extern template class ModelClassifierBase<20>;
extern template class ModelClassifierBase<97>;
extern template class ModelClassifierBase<98>;
extern template class ModelClassifierBase<99>;
extern template class ModelClassifierBase<101>;
extern template class ModelClassifierBase<114>;
extern template class MultiInstanceClassifier<97>;
extern template class MultiInstanceClassifier<98>;
extern template class MultiInstanceClassifier<101>;

}  // namespace LVAI
