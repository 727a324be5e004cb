#include "Lucernova/FaceDetector.h"

#include <new>

#include "config/LifeCycleAutoPrint.h"
#include "config/log/Log.h"
#include "face/impl/FaceDetectorImpl.h"
#include "render/facade/FacadePattern.h"

namespace Lucernova {

namespace {

using LVCore::LifeCycleAutoPrint;

// The signature texts of the lifecycle records, spelled as the callers' tools print them
// (a space before each '*' and '&'); the exception lines name the method alone.
constexpr char kConstructor[] = "Lucernova::FaceDetector::FaceDetector()";
constexpr char kDestructor[] = "Lucernova::FaceDetector::~FaceDetector()";
constexpr char kGetScheduleConfig[] =
    "Lucernova::FaceScheduleConfig &Lucernova::FaceDetector::getScheduleConfig()";
constexpr char kInitialize[] = "bool Lucernova::FaceDetector::initialize()";
constexpr char kDetect[] =
    "int Lucernova::FaceDetector::detect(const Lucernova::Image &, Lucernova::FaceFeatures &)";

constexpr char kGetScheduleConfigFailure[] = "FaceDetector::getScheduleConfig";
constexpr char kInitializeFailure[] = "FaceDetector::initialize";
constexpr char kDetectFailure[] = "FaceDetector::detect";

constexpr int kFailed = -1;

// The schedule of every FaceDetector without a detector behind it.
FaceScheduleConfig& DefaultScheduleConfig() {
  static FaceScheduleConfig config;
  return config;
}

}  // namespace

FaceDetector::FaceDetector() : m_pImpl(nullptr) {
  LifeCycleAutoPrint record(this, kConstructor, "");
  if (Facade::NoImplementation()) return;
  try {
    m_pImpl = CreateFaceDetectorImpl().release();
  } catch (const std::bad_alloc&) {
    m_pImpl = nullptr;
  }
  LV_LOGI(LV_TAG_SDK, "[%s][%d], m_pImpl = %p, this = %p", "FaceDetector", __LINE__,
          static_cast<void*>(m_pImpl), static_cast<void*>(this));
}

FaceDetector::~FaceDetector() {
  LifeCycleAutoPrint record(this, kDestructor, "");
  const bool timeProfile = Facade::TimeProfile();
  const float start = timeProfile ? Facade::TimeProfileStart() : 0.0f;
  FaceDetectorImpl* impl = m_pImpl;
  Facade::DestroyImplementation([impl] { delete impl; }, true);
  m_pImpl = nullptr;
  if (timeProfile) Facade::LogTimeProfile("~FaceDetector~TimeProfile", start);
}

FaceScheduleConfig& FaceDetector::getScheduleConfig() {
  LifeCycleAutoPrint record(this, kGetScheduleConfig, "");
  if (m_pImpl == nullptr) return DefaultScheduleConfig();
  FaceScheduleConfig* config =
      Facade::Guarded(kGetScheduleConfigFailure, static_cast<FaceScheduleConfig*>(nullptr),
                      [&] { return &m_pImpl->getScheduleConfig(); });
  // Refused (another thread is inside the detector): its schedule is not handed out.
  return config != nullptr ? *config : DefaultScheduleConfig();
}

bool FaceDetector::initialize() {
  LifeCycleAutoPrint record(this, kInitialize, "");
  if (Facade::NoImplementation()) return true;
  if (m_pImpl == nullptr) return false;
  return Facade::Guarded(kInitializeFailure, false, [&] { return m_pImpl->initialize(); });
}

int FaceDetector::detect(const Image& image, FaceFeatures& faces) {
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

}  // namespace Lucernova
