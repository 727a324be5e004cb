#include "lvnet/backends/neuron/NeuronBackend.h"
#include "lvnet/backends/neuropilot/TFLiteBackend.h"
#include "lvnet/core/Engine.h"
#include "lvnet/snpe/SnpeSelectorEngine.h"

namespace LVNet {

// The QNN (6) engine is not part of this build: that type gets the null engine, as every
// unknown type does.
Engine* CreateEngine(const EngineConfig& config) {
  switch (config.backendType) {
    case 2:
      return new SnpeSelectorEngine(config);
    case 4:
      return CreateTFLiteBackend(config);
    case 5:
    case 11:
      return new NeuronBackend(config);
    default:
      return new NullEngine();
  }
}

}  // namespace LVNet
