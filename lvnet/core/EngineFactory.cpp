#include "lvnet/backends/neuropilot/TFLiteBackend.h"
#include "lvnet/core/Engine.h"
#include "lvnet/snpe/SnpeSelectorEngine.h"

namespace LVNet {

// The Neuron (5, 11) and QNN (6) engines are not part of this build: those types get the
// null engine, as every unknown type does.
Engine* CreateEngine(const EngineConfig& config) {
  switch (config.backendType) {
    case 2:
      return new SnpeSelectorEngine(config);
    case 4:
      return CreateTFLiteBackend(config);
    default:
      return new NullEngine();
  }
}

}  // namespace LVNet
