#include "service/core/ServiceEngineInterface.h"

#include <new>

#include "service/core/ServiceEngineImpl.h"

namespace ServiceEngine {

ServiceEngineInterface::ServiceEngineInterface() : m_pImpl(new (std::nothrow) ServiceEngineImpl) {}

ServiceEngineInterface::~ServiceEngineInterface() = default;

void ServiceEngineInterface::SetPath(const char* directory, int pathType) {
  if (m_pImpl) m_pImpl->SetPath(directory, pathType);
}

void ServiceEngineInterface::SetGlobalConfigPath(const char* path) {
  if (m_pImpl) m_pImpl->SetGlobalConfigPath(path);
}

void ServiceEngineInterface::SetCaptureMode(bool captureMode) {
  if (m_pImpl) m_pImpl->SetCaptureMode(captureMode);
}

void ServiceEngineInterface::SetExtraFlag(bool extraFlag) {
  if (m_pImpl) m_pImpl->SetExtraFlag(extraFlag);
}

void ServiceEngineInterface::SetEnableUVMap(bool enable) {
  if (m_pImpl) m_pImpl->SetEnableUVMap(enable);
}

bool ServiceEngineInterface::Initialize() { return m_pImpl && m_pImpl->Initialize(); }

ServiceContext* ServiceEngineInterface::GetServiceContext() const {
  return m_pImpl ? m_pImpl->GetServiceContext() : nullptr;
}

void ServiceEngineInterface::SetFaceDataObj(std::shared_ptr<FaceDataObj>* holder) {
  if (m_pImpl) m_pImpl->SetFaceDataObj(holder);
}

void ServiceEngineInterface::SetSourceImageData(ImageDataInterface* data) {
  if (m_pImpl) m_pImpl->SetSourceImageData(data);
}

void ServiceEngineInterface::SetMaskImageData(int maskKind, ImageDataInterface* data) {
  if (m_pImpl) m_pImpl->SetMaskImageData(maskKind, data);
}

void ServiceEngineInterface::SetGlobalCoef(int type, float value) {
  if (m_pImpl) m_pImpl->SetGlobalCoef(type, value);
}

bool ServiceEngineInterface::UpdateService(int width, int height) {
  return m_pImpl && m_pImpl->UpdateService(width, height);
}

bool ServiceEngineInterface::IsRequireData(int dataType) const {
  return m_pImpl && m_pImpl->IsRequireData(dataType);
}

bool ServiceEngineInterface::GetFaceLiftMapping(float* xMap, float* yMap, int width, int height,
                                                int mapKind, bool flag) {
  return m_pImpl && m_pImpl->GetFaceLiftMapping(xMap, yMap, width, height, mapKind, flag);
}

bool ServiceEngineInterface::ExportResource(const std::string& directory) {
  return m_pImpl && m_pImpl->ExportResource(directory);
}

bool ServiceEngineInterface::SaveBinaryData(const std::string& directory) {
  return m_pImpl && m_pImpl->SaveBinaryData(directory);
}

}  // namespace ServiceEngine
