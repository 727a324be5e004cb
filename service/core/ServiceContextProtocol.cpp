/*
 * Keeps the context pointer and calls the optional test hooks, which are shared by all objects of
 * the process.
 */
#include "service/core/ServiceContextProtocol.h"

#include <atomic>

#include "config/log/Log.h"

namespace ServiceEngine {

namespace {

std::atomic<ProtocolTestHooks::Hook> g_pContextHook{nullptr};
std::atomic<ProtocolTestHooks::Hook> g_pDestroyHook{nullptr};

}  // namespace

ServiceContextProtocol::~ServiceContextProtocol() {
  // Loaded once into a local, so a hook cleared by another thread between the test and the call
  // cannot become a null call.
  if (const ProtocolTestHooks::Hook hook = g_pDestroyHook.load()) hook(this);
}

void ServiceContextProtocol::SetServiceContext(ServiceContext* context) {
  if (context == nullptr) LV_LOGE(LV_TAG_SERVICE, "failed to SetServiceContext.");
  m_pServiceContextRef = context;
  if (const ProtocolTestHooks::Hook hook = g_pContextHook.load()) hook(this);
}

namespace ProtocolTestHooks {

void SetContextHook(Hook hook) { g_pContextHook.store(hook); }
void SetDestroyHook(Hook hook) { g_pDestroyHook.store(hook); }

}  // namespace ProtocolTestHooks

}  // namespace ServiceEngine
