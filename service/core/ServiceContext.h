#pragma once
// The per-engine holder of every service. It makes them in a fixed order, hands each a
// pointer to itself and destroys them in another fixed order; services, filters and effect
// classes reach one another only through its accessors.

#include <memory>
#include <string>

namespace ServiceEngine {

class GlobalStateService;
class PathService;
class RequireDataService;
class CPUBufferPoolService;
class Face2DService;
class Face3DService;
class SegmentMaskService;
class BodyReshapeShiftMapService;
class SkeletonService;
class UVMapService;
class GLStateService;
class GLProgramService;
class GLResourceService;

class ServiceContext {
 public:
  // Builds every service; the GL ones read the thread's current EGL context. A service
  // whose construction throws leaves the ones made before it destroyed, in reverse member
  // order.
  ServiceContext();
  // Needs the engine's EGL context current: the GL services delete GL names.
  virtual ~ServiceContext();
  ServiceContext(const ServiceContext&) = delete;
  ServiceContext& operator=(const ServiceContext&) = delete;

  // The context keeps ownership; each pointer is valid until the context is destroyed.
  GlobalStateService* GetGlobalStateService() const { return m_pGlobalStateService.get(); }
  PathService* GetPathService() const { return m_pPathService.get(); }
  RequireDataService* GetRequireDataService() const { return m_pRequireDataService.get(); }
  CPUBufferPoolService* GetCPUBufferPoolService() const { return m_pCPUBufferPoolService.get(); }
  Face2DService* GetFace2DService() const { return m_pFace2DService.get(); }
  Face3DService* GetFace3DService() const { return m_pFace3DService.get(); }
  SegmentMaskService* GetSegmentMaskService() const { return m_pSegmentMaskService.get(); }
  BodyReshapeShiftMapService* GetBodyReshapeShiftMapService() const {
    return m_pBodyReshapeShiftMapService.get();
  }
  SkeletonService* GetSkeletonService() const { return m_pSkeletonService.get(); }
  UVMapService* GetUVMapService() const { return m_pUVMapService.get(); }
  GLStateService* GetGLStateService() const { return m_pGLStateService.get(); }
  GLProgramService* GetGLProgramService() const { return m_pGLProgramService.get(); }
  GLResourceService* GetGLResourceService() const { return m_pGLResourceService.get(); }

  // Drops the previous frame's data of the global state and of every face service except
  // the UV map.
  void ResetFrameData();
  // Copies the shader sources of the programs into `directory`/OGL/ and the built-in face
  // materials into `directory`/Material/, creating both.
  void ExportResource(const std::string& directory);
  // Writes the binaries of the built programs into `directory`.
  void SaveAllBinary(const std::string& directory);

 private:
  std::unique_ptr<GlobalStateService> m_pGlobalStateService;
  std::unique_ptr<PathService> m_pPathService;
  std::unique_ptr<RequireDataService> m_pRequireDataService;
  std::unique_ptr<CPUBufferPoolService> m_pCPUBufferPoolService;
  std::unique_ptr<Face2DService> m_pFace2DService;
  std::unique_ptr<Face3DService> m_pFace3DService;
  std::unique_ptr<SegmentMaskService> m_pSegmentMaskService;
  std::unique_ptr<BodyReshapeShiftMapService> m_pBodyReshapeShiftMapService;
  std::unique_ptr<SkeletonService> m_pSkeletonService;
  std::unique_ptr<UVMapService> m_pUVMapService;
  std::unique_ptr<GLStateService> m_pGLStateService;
  std::unique_ptr<GLProgramService> m_pGLProgramService;
  std::unique_ptr<GLResourceService> m_pGLResourceService;
};

}  // namespace ServiceEngine
