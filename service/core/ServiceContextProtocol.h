#pragma once
// The base of every service, effect class and filter owner: the way the engine's context
// reaches them.

namespace ServiceEngine {

class ServiceContext;

class ServiceContextProtocol {
 public:
  ServiceContextProtocol() = default;
  virtual ~ServiceContextProtocol();
  ServiceContextProtocol(const ServiceContextProtocol&) = delete;
  ServiceContextProtocol& operator=(const ServiceContextProtocol&) = delete;

  // Stores `context`, also a null one, which is logged as an error.
  virtual void SetServiceContext(ServiceContext* context);

  // Not owned.
  ServiceContext* m_pServiceContextRef = nullptr;
};

// Observers of the protocol's life, for tests that check the order in which a context makes
// and destroys its services. Both are empty in normal use. The context hook may throw, which
// a test uses to make a service's construction fail; the destroy hook must not.
namespace ProtocolTestHooks {
using Hook = void (*)(ServiceContextProtocol* object);
// Runs at the end of every SetServiceContext.
void SetContextHook(Hook hook);
// Runs at the start of every protocol destructor, while the derived part is already gone.
void SetDestroyHook(Hook hook);
}  // namespace ProtocolTestHooks

}  // namespace ServiceEngine
