/*
 * Prepares the single network of model M: the first init creates it from the registry, and a later
 * init reuses it. The configuration is derived anew from the options, but it reaches the network
 * only when that has no context yet.
 */
#include "face/detectors/NetDetector.h"

#include "core/LvaiError.h"

namespace LVAI {

template <int32_t M>
NetDetector<M>::~NetDetector() {
  m_netConfig.paths.clear();
  m_pNet.reset();
}

template <int32_t M>
int NetDetector<M>::init(const OptionsInternal& options, const ModelRegistry& models) {
  if (!m_pNet) {
    const auto entry = models.find(M);
    if (entry == models.end()) {
      logError("%s:%d can't not find model %d", "init", __LINE__, M);
    } else {
      m_pNet = Net::Create(entry->second, 0, NetConfig{});
    }
    if (!m_pNet) {
      logError("%s:%d create net failed %d\n", "init", __LINE__, M);
      return -1;
    }
  }
  m_netConfig.numThread = options.numThreads;
  const auto found = options.modelOverrides.find(M);
  if (found != options.modelOverrides.end()) {
    const NetOverride& entry = found->second;
    m_netConfig.numThread = entry.numThreads;
    // An override can only veto here: mode 2 needs both the general flag and the entry's own,
    // while the thread count above is replaced outright.
    if (options.lowPrecision && entry.lowPrecision) m_netConfig.precisionMode = 2;
    if (options.deferResize && entry.deferResize) m_netConfig.resizeMode = 7;
  } else {
    if (options.lowPrecision) m_netConfig.precisionMode = 2;
    if (options.deferResize) m_netConfig.resizeMode = 7;
  }
  if (m_pNet->GetContextCount(-1) == 0) m_pNet->CreateContexts(1, m_netConfig);
  return 0;
}

// The member definitions live in this source, so each model id in use needs its instantiation
// here.
template class NetDetector<98>;
template class NetDetector<115>;
template class NetDetector<116>;

}  // namespace LVAI
