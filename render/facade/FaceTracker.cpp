#include "Lucernova/FaceTracker.h"

#include <new>

#include "config/LifeCycleAutoPrint.h"
#include "config/log/Log.h"
#include "face/impl/FaceTrackerImpl.h"
#include "render/facade/FacadePattern.h"

namespace Lucernova {

namespace {

using LVCore::LifeCycleAutoPrint;

// The signature texts of the lifecycle records, spelled as the callers' tools print them
// (a space before each '*' and '&'); the exception lines name the method alone.
constexpr char kConstructor[] = "Lucernova::FaceTracker::FaceTracker()";
constexpr char kDestructor[] = "Lucernova::FaceTracker::~FaceTracker()";
constexpr char kGetScheduleConfig[] =
    "Lucernova::FaceScheduleConfig &Lucernova::FaceTracker::getScheduleConfig()";
constexpr char kInitialize[] = "bool Lucernova::FaceTracker::initialize()";
constexpr char kDetect[] =
    "int Lucernova::FaceTracker::detect(const Lucernova::Image &, Lucernova::FaceFeatures &)";
constexpr char kReset[] = "void Lucernova::FaceTracker::reset()";

constexpr char kGetScheduleConfigFailure[] = "FaceTracker::getScheduleConfig";
constexpr char kInitializeFailure[] = "FaceTracker::initialize";
constexpr char kDetectFailure[] = "FaceTracker::detect";
constexpr char kResetFailure[] = "FaceTracker::reset";

constexpr int kFailed = -1;

// The schedule of every FaceTracker without a tracker behind it.
FaceScheduleConfig& DefaultScheduleConfig() {
  static FaceScheduleConfig config;
  return config;
}

}  // namespace

FaceTracker::FaceTracker() : m_pImpl(nullptr) {
  LifeCycleAutoPrint record(this, kConstructor, "");
  if (Facade::NoImplementation()) return;
  try {
    m_pImpl = CreateFaceTrackerImpl().release();
  } catch (const std::bad_alloc&) {
    m_pImpl = nullptr;
  }
  LV_LOGI(LV_TAG_SDK, "[%s][%d], m_pImpl = %p, this = %p", "FaceTracker", __LINE__,
          static_cast<void*>(m_pImpl), static_cast<void*>(this));
}

FaceTracker::~FaceTracker() {
  LifeCycleAutoPrint record(this, kDestructor, "");
  const bool timeProfile = Facade::TimeProfile();
  const float start = timeProfile ? Facade::TimeProfileStart() : 0.0f;
  FaceTrackerImpl* impl = m_pImpl;
  Facade::DestroyImplementation([impl] { delete impl; }, true);
  m_pImpl = nullptr;
  if (timeProfile) Facade::LogTimeProfile("~FaceTracker~TimeProfile", start);
}

FaceScheduleConfig& FaceTracker::getScheduleConfig() {
  LifeCycleAutoPrint record(this, kGetScheduleConfig, "");
  if (m_pImpl == nullptr) return DefaultScheduleConfig();
  FaceScheduleConfig* config =
      Facade::Guarded(kGetScheduleConfigFailure, static_cast<FaceScheduleConfig*>(nullptr),
                      [&] { return &m_pImpl->getScheduleConfig(); });
  // Refused (another thread is inside the tracker): its schedule is not handed out.
  return config != nullptr ? *config : DefaultScheduleConfig();
}

bool FaceTracker::initialize() {
  LifeCycleAutoPrint record(this, kInitialize, "");
  if (Facade::NoImplementation()) return true;
  if (m_pImpl == nullptr) return false;
  return Facade::Guarded(kInitializeFailure, false, [&] { return m_pImpl->initialize(); });
}

int FaceTracker::detect(const Image& image, FaceFeatures& faces) {
  LifeCycleAutoPrint record(this, kDetect, "");
  if (Facade::NoImplementation()) {
    faces.setFaceCount(0);
    return 0;
  }
  if (m_pImpl == nullptr) return kFailed;
  return Facade::Guarded(kDetectFailure, kFailed, [&] {
    Image converted;
    const Image* frame = Facade::FaceAnalysisFrame(image, converted);
    if (frame == nullptr) {
      faces.setFaceCount(0);
      return kFailed;
    }
    return m_pImpl->detect(*frame, faces);
  });
}

// The bypass switches do not apply: without a tracker there is nothing to forget.
void FaceTracker::reset() {
  LifeCycleAutoPrint record(this, kReset, "");
  if (m_pImpl == nullptr) return;
  Facade::GuardedVoid(kResetFailure, [&] { m_pImpl->reset(); });
}

}  // namespace Lucernova
