/*
 * Forwards face tracking to an owned FaceTrackerImpl through the shared facade templates, which do
 * the switch tests, null checks and exception handling for every call but reset. That one has no
 * counterpart in the shared code, so it repeats the record, null check and guard here with its own
 * two texts.
 */
#include "Lucernova/FaceTracker.h"

#include "config/LifeCycleAutoPrint.h"
#include "face/impl/FaceTrackerImpl.h"
#include "render/facade/FaceAnalysisFacade.h"

namespace Lucernova {

namespace {

constexpr Facade::FaceAnalysisNames kNames = {
    "FaceTracker",
    "Lucernova::FaceTracker::FaceTracker()",
    "Lucernova::FaceTracker::~FaceTracker()",
    "Lucernova::FaceScheduleConfig &Lucernova::FaceTracker::getScheduleConfig()",
    "bool Lucernova::FaceTracker::initialize()",
    "int Lucernova::FaceTracker::detect(const Lucernova::Image &, Lucernova::FaceFeatures &)",
    "FaceTracker::getScheduleConfig",
    "FaceTracker::initialize",
    "FaceTracker::detect",
    "~FaceTracker~TimeProfile",
};

constexpr char kReset[] = "void Lucernova::FaceTracker::reset()";
constexpr char kResetFailure[] = "FaceTracker::reset";

}  // namespace

FaceTracker::FaceTracker()
    : m_pImpl(Facade::CreateFaceAnalysis<FaceTrackerImpl>(this, kNames, CreateFaceTrackerImpl)) {}

FaceTracker::~FaceTracker() { Facade::DestroyFaceAnalysis(this, kNames, m_pImpl); }

FaceScheduleConfig& FaceTracker::getScheduleConfig() {
  return Facade::FaceAnalysisScheduleConfig(this, kNames, m_pImpl);
}

bool FaceTracker::initialize() { return Facade::InitializeFaceAnalysis(this, kNames, m_pImpl); }

int FaceTracker::detect(const Image& image, FaceFeatures& faces) {
  return Facade::DetectFaces(this, kNames, m_pImpl, image, faces);
}

// The bypass switches do not apply: without a tracker there is nothing to forget.
void FaceTracker::reset() {
  LVCore::LifeCycleAutoPrint record(this, kReset, "");
  // The pointer is null when construction ran under a bypass switch or without memory. A standard
  // exception from the implementation ends in the log, so the caller gets no sign of it.
  if (m_pImpl == nullptr) return;
  Facade::GuardedVoid(kResetFailure, [&] { m_pImpl->reset(); });
}

}  // namespace Lucernova
