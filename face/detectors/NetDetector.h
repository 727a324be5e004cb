#pragma once
// The base of the detectors that run one network of the model registry on the CPU: the
// network, found by the model id M at init, and the configuration its sessions are made with.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "face/detectors/Detector.h"
#include "face/net/Net.h"

namespace LVAI {

template <int32_t M>
class NetDetector : public Detector {
 public:
  static constexpr int32_t kModelId = M;

  ~NetDetector() override;

  // Finds model M (once), takes the thread count, precision and resize mode from the options
  // and their override of M, and makes sure the network has one session. Precision and
  // resize mode are only ever raised, never reset. -1 when the registry lacks M.
  int init(const OptionsInternal& options, const ModelRegistry& models) override;

  const Net* net() const { return m_pNet.get(); }
  const NetConfig& netConfig() const { return m_netConfig; }

 protected:
  std::unique_ptr<Net> m_pNet;
  NetConfig m_netConfig;
};

extern template class NetDetector<98>;
extern template class NetDetector<115>;
extern template class NetDetector<116>;

// The option names of the detectors that read them.
using NetOverride = ModelOverride;
inline int32_t threadCount(const OptionsInternal& options) { return options.numThreads; }
inline int32_t threadCount(const NetOverride& entry) { return entry.numThreads; }
inline const std::unordered_map<int32_t, NetOverride>& netOverrides(
    const OptionsInternal& options) {
  return options.modelOverrides;
}

}  // namespace LVAI
