#pragma once
// The handle through which a renderer builds and drives the service layer. It owns one
// engine and forwards every call; a handle without its engine does nothing and answers
// false, null or 0.

#include <memory>
#include <string>

namespace ServiceEngine {

// The global coefficient types the renderers set through SetGlobalCoef; effect files name
// them by number. Type 0 is the switch of the gender makeup.
constexpr int kGlobalCoefGenderMakeup = 0;
constexpr int kGlobalCoefRetouch = 1;
constexpr int kGlobalCoefFaceShadowLight = 2;
constexpr int kGlobalCoefFillLight = 3;
constexpr int kGlobalCoefSideLight = 4;

class ImageDataInterface;
class ServiceContext;
class ServiceEngineImpl;
struct FaceDataObj;

class ServiceEngineInterface {
 public:
  ServiceEngineInterface();
  ~ServiceEngineInterface();
  ServiceEngineInterface(const ServiceEngineInterface&) = delete;
  ServiceEngineInterface& operator=(const ServiceEngineInterface&) = delete;

  void SetPath(const char* directory, int pathType);
  void SetGlobalConfigPath(const char* path);
  void SetCaptureMode(bool captureMode);
  void SetExtraFlag(bool extraFlag);
  void SetEnableUVMap(bool enable);
  bool Initialize();
  ServiceContext* GetServiceContext() const;
  void SetFaceDataObj(std::shared_ptr<FaceDataObj>* holder);
  void SetSourceImageData(ImageDataInterface* data);
  void SetMaskImageData(int maskKind, ImageDataInterface* data);
  void SetGlobalCoef(int type, float value);
  bool UpdateService(int width, int height);
  bool IsRequireData(int dataType) const;
  bool GetFaceLiftMapping(float* xMap, float* yMap, int width, int height, int mapKind, bool flag);
  bool ExportResource(const std::string& directory);
  bool SaveBinaryData(const std::string& directory);

  // The engine behind the handle; null only when it could not be made.
  ServiceEngineImpl* GetImpl() const { return m_pImpl.get(); }

 private:
  std::unique_ptr<ServiceEngineImpl> m_pImpl;
};

}  // namespace ServiceEngine
