#include "face/impl/FaceTrackerImpl.h"

#include <utility>

namespace Lucernova {

namespace {

FaceTrackerFactory& InstalledFactory() {
  static FaceTrackerFactory factory;
  return factory;
}

}  // namespace

FaceTrackerImpl::FaceTrackerImpl() = default;

FaceTrackerImpl::~FaceTrackerImpl() = default;

FaceScheduleConfig& FaceTrackerImpl::getScheduleConfig() { return m_scheduleConfig; }

bool FaceTrackerImpl::initialize() { return false; }

int FaceTrackerImpl::detect(const Image& /*image*/, FaceFeatures& faces) {
  faces.setFaceCount(0);
  return -1;
}

void FaceTrackerImpl::reset() {}

std::unique_ptr<FaceTrackerImpl> CreateFaceTrackerImpl() {
  const FaceTrackerFactory& factory = InstalledFactory();
  if (factory) return factory();
  return std::make_unique<FaceTrackerImpl>();
}

void SetFaceTrackerFactory(FaceTrackerFactory factory) { InstalledFactory() = std::move(factory); }

}  // namespace Lucernova
