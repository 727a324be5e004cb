#pragma once
// The calls FaceDetector and FaceTracker share, over the implementation each one holds:
// construction through the implementation's factory, the teardown on a thread of its own,
// the schedule, initialize and detect, each inside its lifecycle record and the facade's
// guard. Each exported class keeps its own texts in a FaceAnalysisNames table.

#include <new>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/FaceScheduleConfig.h"
#include "Lucernova/Image.h"
#include "config/LifeCycleAutoPrint.h"
#include "config/log/Log.h"
#include "render/facade/FacadePattern.h"

namespace Lucernova {
namespace Facade {

// The texts of one face-analysis facade: the signatures of the lifecycle records, spelled
// as the callers' tools print them (a space before each '*' and '&'), the method names of
// the exception lines, the class name of the construction line and the destructor's time
// profile label.
struct FaceAnalysisNames {
  const char* className;
  const char* constructor;
  const char* destructor;
  const char* getScheduleConfig;
  const char* initialize;
  const char* detect;
  const char* getScheduleConfigFailure;
  const char* initializeFailure;
  const char* detectFailure;
  const char* destructorProfile;
};

// The schedule handed out by every facade over `Impl` without an implementation behind it.
template <typename Impl>
FaceScheduleConfig& DefaultFaceScheduleConfig() {
  static FaceScheduleConfig config;
  return config;
}

// The implementation `create` makes, or null under the bypass switches or without memory.
template <typename Impl, typename Create>
Impl* CreateFaceAnalysis(const void* self, const FaceAnalysisNames& names, Create&& create) {
  LVCore::LifeCycleAutoPrint record(self, names.constructor, "");
  if (NoImplementation()) return nullptr;
  Impl* impl = nullptr;
  try {
    impl = create().release();
  } catch (const std::bad_alloc&) {
    impl = nullptr;
  }
  LV_LOGI(LV_TAG_SDK, "[%s][%d], m_pImpl = %p, this = %p", names.className, __LINE__,
          static_cast<void*>(impl), self);
  return impl;
}

// Tears `impl` down on a thread of its own and clears it.
template <typename Impl>
void DestroyFaceAnalysis(const void* self, const FaceAnalysisNames& names, Impl*& impl) {
  LVCore::LifeCycleAutoPrint record(self, names.destructor, "");
  const bool timeProfile = TimeProfile();
  const float start = timeProfile ? TimeProfileStart() : 0.0f;
  Impl* owned = impl;
  DestroyImplementation([owned] { delete owned; }, true);
  impl = nullptr;
  if (timeProfile) LogTimeProfile(names.destructorProfile, start);
}

template <typename Impl>
FaceScheduleConfig& FaceAnalysisScheduleConfig(const void* self, const FaceAnalysisNames& names,
                                               Impl* impl) {
  LVCore::LifeCycleAutoPrint record(self, names.getScheduleConfig, "");
  if (impl == nullptr) return DefaultFaceScheduleConfig<Impl>();
  FaceScheduleConfig* config =
      Guarded(names.getScheduleConfigFailure, static_cast<FaceScheduleConfig*>(nullptr),
              [&] { return &impl->getScheduleConfig(); });
  // Refused (another thread is inside the implementation): its schedule is not handed out.
  return config != nullptr ? *config : DefaultFaceScheduleConfig<Impl>();
}

template <typename Impl>
bool InitializeFaceAnalysis(const void* self, const FaceAnalysisNames& names, Impl* impl) {
  LVCore::LifeCycleAutoPrint record(self, names.initialize, "");
  if (NoImplementation()) return true;
  if (impl == nullptr) return false;
  return Guarded(names.initializeFailure, false, [&] { return impl->initialize(); });
}

// 0 with `faces` emptied under the bypass switches, -1 without an implementation or for a
// frame that cannot be converted, else the implementation's result.
template <typename Impl>
int DetectFaces(const void* self, const FaceAnalysisNames& names, Impl* impl, const Image& image,
                FaceFeatures& faces) {
  constexpr int kFailed = -1;
  LVCore::LifeCycleAutoPrint record(self, names.detect, "");
  if (NoImplementation()) {
    faces.setFaceCount(0);
    return 0;
  }
  if (impl == nullptr) return kFailed;
  return Guarded(names.detectFailure, kFailed, [&] {
    Image converted;
    const Image* frame = FaceAnalysisFrame(image, converted);
    if (frame == nullptr) {
      faces.setFaceCount(0);
      return kFailed;
    }
    return impl->detect(*frame, faces);
  });
}

}  // namespace Facade
}  // namespace Lucernova
