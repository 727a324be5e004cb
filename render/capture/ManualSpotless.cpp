/*
 * Sends both kinds of spot removal along the same path: a front-end check decides whether there is
 * work, an installed backend then takes the call, and without one the built-in front end runs the
 * matching pass. The backend is a single process-wide pointer, so replacing it affects every later
 * call.
 */
#include "render/capture/ManualSpotless.h"

#include <mutex>

#include "face/blemish/SpotFrontEnd.h"

namespace Lucernova {

namespace {

// Guards the pointer alone; the backend's own work runs outside the lock and may overlap between
// threads.
std::mutex g_backendMutex;
std::shared_ptr<ManualSpotlessBackend> g_pBackend;

}  // namespace

bool ManualSpotless::Process(LVAI::Image& frame, LVAI::Image& mask,
                             LVAI::FaceFeaturesInternal* faces, bool bigLayout,
                             const SpotlessDegree& degree, int type, float strength) {
  // The leading :: reaches the global namespace, as the plain name means this class here.
  const ::ManualSpotless::FrontEndCheck check =
      ::ManualSpotless::CheckFrontEnd("Process", frame, strength);
  // Having nothing to do counts as success; any other refusal returns false.
  if (check != ::ManualSpotless::FrontEndCheck::kRun)
    return check == ::ManualSpotless::FrontEndCheck::kNothingToDo;
  // The local copy keeps the backend alive through the call even if SetBackend replaces it
  // meanwhile.
  if (const std::shared_ptr<ManualSpotlessBackend> backend = GetBackend())
    return backend->Process(frame, mask, faces, bigLayout, degree, type, strength);
  return ::ManualSpotless::RunFrontEnd(::ManualSpotless::SpotPass::kSpots, "Process", frame, mask,
                                       faces, bigLayout, degree, type, strength);
}

bool ManualSpotless::ProcessBlackHead(LVAI::Image& frame, LVAI::Image& mask,
                                      LVAI::FaceFeaturesInternal* faces, bool bigLayout,
                                      const SpotlessDegree& degree, int type, float strength) {
  const ::ManualSpotless::FrontEndCheck check =
      ::ManualSpotless::CheckFrontEnd("ProcessBlackHead", frame, strength);
  if (check != ::ManualSpotless::FrontEndCheck::kRun)
    return check == ::ManualSpotless::FrontEndCheck::kNothingToDo;
  if (const std::shared_ptr<ManualSpotlessBackend> backend = GetBackend())
    return backend->ProcessBlackHead(frame, mask, faces, bigLayout, degree, type, strength);
  return ::ManualSpotless::RunFrontEnd(::ManualSpotless::SpotPass::kBlackHeads, "ProcessBlackHead",
                                       frame, mask, faces, bigLayout, degree, type, strength);
}

void ManualSpotless::SetBackend(std::shared_ptr<ManualSpotlessBackend> backend) {
  std::lock_guard<std::mutex> lock(g_backendMutex);
  // The earlier backend may be destroyed here under the lock, so its destructor must not call
  // SetBackend or GetBackend.
  g_pBackend = std::move(backend);
}

std::shared_ptr<ManualSpotlessBackend> ManualSpotless::GetBackend() {
  std::lock_guard<std::mutex> lock(g_backendMutex);
  return g_pBackend;
}

}  // namespace Lucernova
