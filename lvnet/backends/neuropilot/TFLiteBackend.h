#pragma once
// The NeuroPilot TFLite engine of backend type 4.

#include "lvnet/core/Engine.h"

namespace LVNet {

// A new engine for the configuration, owned by the caller; CreateEngine calls it for type 4.
Engine* CreateTFLiteBackend(const EngineConfig& config);

}  // namespace LVNet
