#include "face/detectors/box/ModelClassifierBase.h"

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

}  // namespace LVAI
