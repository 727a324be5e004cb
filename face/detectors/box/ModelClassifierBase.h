#pragma once
// The model-bound base of the classifiers and box detectors: the network runner of the
// fixed model M, made once by init, and the session options its sessions are made with.

#include <cstdint>
#include <memory>

#include "face/detectors/Detector.h"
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

}  // namespace LVAI
