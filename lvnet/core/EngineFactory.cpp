#include "lvnet/core/Engine.h"

namespace LVNet {

Engine* CreateEngine(const EngineConfig& config) {
  switch (config.backendType) {
    default:
      return new NullEngine();
  }
}

}  // namespace LVNet
