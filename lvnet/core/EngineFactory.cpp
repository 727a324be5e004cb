/*
 * Maps config.backendType to a newly allocated engine for the caller to delete; types 5 and 11
 * share one class, and an unlisted type yields an engine whose basic calls fail.
 */
#include "lvnet/backends/neuron/NeuronBackend.h"
#include "lvnet/backends/neuropilot/TFLiteBackend.h"
#include "lvnet/backends/qnn/QnnBackend.h"
#include "lvnet/core/Engine.h"
#include "lvnet/snpe/SnpeSelectorEngine.h"

namespace LVNet {

// Every unknown type gets the null engine.
Engine* CreateEngine(const EngineConfig& config) {
  switch (config.backendType) {
    case 2:
      return new SnpeSelectorEngine(config);
    case 4:
      return CreateTFLiteBackend(config);
    case 5:
    case 11:
      return new NeuronBackend(config);
    case 6:
      return new QnnSelectorEngine(config);
    // The request is not passed on, so this engine reports type 1000, not the number asked for.
    default:
      return new NullEngine();
  }
}

}  // namespace LVNet
