#pragma once
// The service layer's entry point for a renderer: it builds the engine's context with its
// services, registers the resource roots, loads "GlobalConfig.json", and once per frame
// pushes the renderer's inputs into the services that the switched-on effects need.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {

class Image;
class ImageDataInterface;
class ServiceContext;
struct FaceDataObj;
struct SkeletonDataObj;
struct BodyReshapeFeatureInfo;

class ServiceEngineImpl : public ServiceContextProtocol {
 public:
  ServiceEngineImpl();
  // Releases the context when the engine was initialised (see Release).
  ~ServiceEngineImpl() override;

  // Stores `directory` as the root of `pathType`, ending it with "/" (0 built-in resources,
  // required; 1 extra shader sources; 2 program binaries).
  void SetPath(const char* directory, int pathType);
  // The file of the global settings; empty: "GlobalConfig.json" among the built-in files.
  void SetGlobalConfigPath(const char* path);
  // Read by Initialize only.
  void SetCaptureMode(bool captureMode);
  void SetExtraFlag(bool extraFlag);
  // After initialisation a change also switches the UV-map service and initialises it.
  void SetEnableUVMap(bool enable);

  // Builds the context and its services with the current EGL context, registers the roots
  // and loads the global settings. True at once when already initialised; false, with no
  // context left, when the built-in root is missing or no settings file can be named.
  // Malformed settings throw the JSON reader's exception and leave the engine as before.
  bool Initialize();

  // Null, with an error line, before a successful Initialize.
  ServiceContext* GetServiceContext() const;

  // Keeps the record the holder points to; also before initialisation. Null clears it.
  void SetFaceDataObj(std::shared_ptr<FaceDataObj>* holder);
  // These three drop calls made before initialisation; a null interface does nothing.
  void SetSourceImageData(ImageDataInterface* data);
  void SetMaskImageData(int maskKind, ImageDataInterface* data);
  void SetGlobalCoef(int type, float value);

  // The per-frame update with the frame's processing size; false when not initialised.
  bool UpdateService(int width, int height);

  // Whether the switched-on effects need data of `dataType` (0 to 22); false for any other
  // type or before initialisation.
  bool IsRequireData(int dataType) const;

  // Forwards to the UV-map service; false before initialisation.
  bool GetFaceLiftMapping(float* xMap, float* yMap, int width, int height, int mapKind, bool flag);

  // Both return whether the engine is initialised.
  bool ExportResource(const std::string& directory);
  bool SaveBinaryData(const std::string& directory);

  bool IsInitialized() const { return m_bIsInit.load(); }
  // The stored root of `pathType`; empty when none was given.
  std::string GetPath(int pathType) const;
  const std::string& GetGlobalConfigPath() const { return m_strGlobalConfigPath; }
  int32_t GetProcessWidth() const { return m_nProcWidth; }
  int32_t GetProcessHeight() const { return m_nProcHeight; }
  bool GetExtraFlag() const { return m_bExtraFlag; }

 private:
  bool InitPathList();
  // Drops the context and the reference to it.
  void DropContext();
  void Release();

  bool UpdateFaceToService();
  bool UpdateSegmentMaskToService();
  bool UpdateBodyReshapeToService();
  bool UpdateSkeletonToService();

  std::shared_ptr<ServiceContext> m_pServiceContext;
  FaceDataObj* m_pRefFaceDataObj = nullptr;                                       // not owned
  SkeletonDataObj* m_pRefSkeletonDataObj = nullptr;                               // not owned
  const std::vector<BodyReshapeFeatureInfo>* m_pRefBodyReshapeDataObj = nullptr;  // not owned
  Image* m_pSourceImage = nullptr;                                                // not owned
  std::map<int, Image*> m_mapMaskImages;                                          // not owned
  std::string m_strGlobalConfigPath;
  std::map<int, std::string> m_mapPathList;
  bool m_bCaptureMode = false;
  int32_t m_nProcWidth = 0;
  int32_t m_nProcHeight = 0;
  bool m_bExtraFlag = false;
  bool m_bEnableUVMap = false;
  // Read without the mutex by the early return of Initialize.
  std::atomic<bool> m_bIsInit{false};
  std::mutex m_mutexInit;
};

}  // namespace ServiceEngine
