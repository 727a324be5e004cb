#include "face/impl/FaceDetectorImpl.h"

#include <utility>

namespace Lucernova {

namespace {

constexpr int kAdjustTypeTight = 3;
constexpr float kTightMargin = 1.0f / 18.0f;
constexpr float kMargin = 0.214f;

FaceDetectorFactory& InstalledFactory() {
  static FaceDetectorFactory factory;
  return factory;
}

}  // namespace

FaceDetectorImpl::FaceDetectorImpl() = default;

FaceDetectorImpl::~FaceDetectorImpl() = default;

FaceScheduleConfig& FaceDetectorImpl::getScheduleConfig() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  return m_scheduleConfig;
}

bool FaceDetectorImpl::initialize() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  return false;
}

int FaceDetectorImpl::detect(const Image& /*image*/, FaceFeatures& faces) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  faces.setFaceCount(0);
  return -1;
}

void FaceDetectorImpl::widenFaceBox(int faceboxAdjustType, float extra) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  const float margin = faceboxAdjustType == kAdjustTypeTight ? kTightMargin : kMargin;
  m_faceBoxMargins = {margin, margin + extra, margin, margin};
}

std::unique_ptr<FaceDetectorImpl> CreateFaceDetectorImpl() {
  const FaceDetectorFactory& factory = InstalledFactory();
  if (factory) return factory();
  return std::make_unique<FaceDetectorImpl>();
}

void SetFaceDetectorFactory(FaceDetectorFactory factory) {
  InstalledFactory() = std::move(factory);
}

}  // namespace Lucernova
