#include "face/detectors/box/ModelClassifierBase.h"

#include <algorithm>

#include "core/LvaiError.h"

namespace LVAI {

NetOptions classifierNetOptions(const OptionsInternal& options, int32_t id) {
  NetOptions result;
  result.numThread = options.numThreads;
  result.precisionMode = 0;
  result.resizeMode = 6;
  const auto found = options.modelOverrides.find(id);
  if (found != options.modelOverrides.end()) {
    result.numThread = found->second.numThreads;
    if (options.lowPrecision && found->second.lowPrecision) result.precisionMode = 2;
    if (options.deferResize && found->second.deferResize) result.resizeMode = 7;
  } else {
    if (options.lowPrecision) result.precisionMode = 2;
    if (options.deferResize) result.resizeMode = 7;
  }
  return result;
}

template <int32_t M>
ModelClassifierBase<M>::~ModelClassifierBase() {
  m_netOptions.paths.clear();
  m_pNet.reset();
}

template <int32_t M>
int ModelClassifierBase<M>::init(const OptionsInternal& options, const ModelRegistry& models) {
  if (!m_pNet) {
    const auto entry = models.find(M);
    if (entry == models.end()) {
      logError("%s:%d can't not find model %d", "FUNCTION", __LINE__, M);
    } else {
      m_pNet = NetRunner::create(entry->second, 0, NetOptions{});
    }
    if (!m_pNet) {
      logError("%s:%d create net failed %d\n", "FUNCTION", __LINE__, M);
      return -1;
    }
  }
  m_netOptions = classifierNetOptions(options, M);
  if (m_pNet->sessionCount(-1) == 0) m_pNet->createSessions(1, m_netOptions);
  return 0;
}

template <int32_t M>
MultiInstanceClassifier<M>::~MultiInstanceClassifier() {
  releaseInstances();
}

template <int32_t M>
void MultiInstanceClassifier<M>::releaseInstances() {
  while (!m_vecInstanceTensors.empty()) m_vecInstanceTensors.pop_back();
}

template <int32_t M>
int MultiInstanceClassifier<M>::init(const OptionsInternal& options,
                                     const ModelRegistry& models) {
  if (!this->m_pNet) {
    const auto entry = models.find(m_nModelId);
    if (entry == models.end()) {
      logError("%s:%d can't not find model %d", "inferOptions", __LINE__, m_nModelId);
    } else {
      this->m_pNet = NetRunner::create(entry->second, 0, NetOptions{});
    }
    if (!this->m_pNet) {
      logError("%s:%d null error", "inferOptions", __LINE__);
      return -1;
    }
  }
  NetRunner& net = *this->m_pNet;
  const NetOptions settings = classifierNetOptions(options, m_nModelId);
  bool ready = true;
  if (net.sessionCount(-1) == 0) {
    net.createSessions(1, settings);
    if (net.sessionCount(-1) == 0) {
      logError("%s:%d error", "inferOptions", __LINE__);
      ready = false;
    } else if (net.inputShape(m_nInputId).empty()) {
      ready = false;
    }
  }
  if (ready) {
    const int64_t n = options.instanceMode < 2 ? 1 : options.workerCount;
    if (n > 0) net.createSessions(static_cast<int32_t>(n), settings);
    releaseInstances();
    for (int64_t i = 0; i < n; ++i) {
      ClassifierWorkerPtr record(new ClassifierWorker);
      const int session = static_cast<int>(i);
      record->inputBindings.emplace_back(net.inputTensor(m_nInputId, session, 0), &record->input);
      record->outputBindings.emplace_back(net.outputTensor(m_nOutputId, session, 0),
                                          &record->output);
      m_vecInstanceTensors.push_back(std::move(record));
    }
  }
  m_nInstances = static_cast<int64_t>(
      std::min(m_vecInstanceTensors.size(), net.sessionCount(-1)));
  return 0;
}

template <int32_t M>
int32_t MultiInstanceClassifier<M>::instanceIndex(int32_t worker) const {
  if (m_nInstances <= 0) return -1;
  const int64_t index = static_cast<int64_t>(worker) % m_nInstances;
  return static_cast<int32_t>(index < 0 ? index + m_nInstances : index);
}

template <int32_t M>
ClassifierWorker* MultiInstanceClassifier<M>::instanceFor(int32_t worker) const {
  const int32_t index = instanceIndex(worker);
  return index < 0 ? nullptr : m_vecInstanceTensors[static_cast<std::size_t>(index)].get();
}

template class ModelClassifierBase<1>;
template class ModelClassifierBase<2>;
template class ModelClassifierBase<3>;
template class ModelClassifierBase<4>;
template class ModelClassifierBase<20>;
template class ModelClassifierBase<97>;
template class ModelClassifierBase<98>;
template class ModelClassifierBase<99>;
template class ModelClassifierBase<101>;
template class ModelClassifierBase<114>;
template class MultiInstanceClassifier<97>;
template class MultiInstanceClassifier<98>;
template class MultiInstanceClassifier<101>;

}  // namespace LVAI
