#pragma once
// Small helpers of the cell tests: a cell read from its entry as the effect file gives it, the
// keys a cell writes, and whether its working buffers all went back.

#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLResourceService.h"
#include "support/LogCapture.h"

namespace lvtest {

// The keys of `json` in their stored order.
inline std::vector<std::string> JsonKeys(const LVCore::lv_json& json) {
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  return keys;
}

// A Cell named `effectName`, given `context` and read from `entry` under "/effects/".
template <class Cell>
std::unique_ptr<Cell> MakeReadCell(const char* effectName, ServiceEngine::ServiceContext* context,
                                   const LVCore::lv_json& entry) {
  auto cell = std::make_unique<Cell>();
  cell->SetEffectName(effectName);
  cell->SetServiceContext(context);
  cell->Read(entry, "/effects/");
  return cell;
}

// Whether every working buffer went back: emptying the pools reports those still out.
inline bool AllCanvasBuffersReturned(ServiceEngine::ServiceContext& context) {
  LogCapture log(LVCore::kLogVerbose);
  context.GetGLResourceService()->ClearCanvasPools();
  return !log.Contains("Has Not Been Recycle");
}

}  // namespace lvtest
