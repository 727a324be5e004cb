/*
 * Makes thirteen services one at a time and hands each the context at once, so a service can reach
 * those made before it, while the accessors of later ones still give null. The destructor takes
 * them down by hand in an order of its own. The frame reset and the two export calls only forward
 * to services and check no pointer, so they need a fully built context.
 */
#include "service/core/ServiceContext.h"

#include "config/log/Log.h"
#include "core/FileUtils.h"
#include "service/core/BodyReshapeShiftMapService.h"
#include "service/core/CPUBufferPoolService.h"
#include "service/core/Face2DService.h"
#include "service/core/Face3DService.h"
#include "service/core/FileManager.h"
#include "service/core/GLStateService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/RequireDataService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/SkeletonService.h"
#include "service/core/UVMapService.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLResourceService.h"

namespace ServiceEngine {

namespace {

// Makes one service and hands it the context before the next one is made.
template <typename T>
void Create(std::unique_ptr<T>& slot, ServiceContext* context) {
  slot = std::make_unique<T>();
  // The slot owns the service by now, so a throw from this call still destroys it.
  slot->SetServiceContext(context);
}

}  // namespace

// A throw here destroys the services made so far in reverse member order (the last declared
// first), as for any partly built object.
ServiceContext::ServiceContext() {
  Create(m_pGlobalStateService, this);
  Create(m_pPathService, this);
  Create(m_pRequireDataService, this);
  Create(m_pCPUBufferPoolService, this);
  Create(m_pGLStateService, this);
  Create(m_pGLProgramService, this);
  Create(m_pGLResourceService, this);
  Create(m_pFace2DService, this);
  Create(m_pFace3DService, this);
  Create(m_pSegmentMaskService, this);
  Create(m_pBodyReshapeShiftMapService, this);
  Create(m_pSkeletonService, this);
  Create(m_pUVMapService, this);
}

ServiceContext::~ServiceContext() {
  m_pGlobalStateService.reset();
  m_pPathService.reset();
  m_pRequireDataService.reset();
  m_pCPUBufferPoolService.reset();
  m_pFace2DService.reset();
  m_pFace3DService.reset();
  m_pSegmentMaskService.reset();
  m_pUVMapService.reset();
  // The face, mask and UV map services are gone before the GL services they may have drawn with.
  m_pGLStateService.reset();
  m_pGLResourceService.reset();
  m_pGLProgramService.reset();
  // The GL accessors give null from here on, so the destructors of these two must not count on
  // them.
  m_pBodyReshapeShiftMapService.reset();
  m_pSkeletonService.reset();
  LV_LOGI(LV_TAG_SERVICE, "ServiceContext::~ServiceContext()");
}

// Paths, required-data flags, pooled buffers and the GL services are not touched and carry over to
// the next frame.
void ServiceContext::ResetFrameData() {
  m_pGlobalStateService->ResetFrameData();
  m_pFace2DService->Reset();
  m_pFace3DService->ResetFrameData();
  m_pSegmentMaskService->ResetFrameData();
  m_pBodyReshapeShiftMapService->Clear();
  m_pSkeletonService->Reset();
}

void ServiceContext::ExportResource(const std::string& directory) {
  // The names below are appended directly: "/out" leads to "/out/OGL/" and "/out/Material/".
  const std::string root = FileManager::WithTrailingSlash(directory);
  const std::string shaderDirectory = root + "OGL/";
  LVCore::MakeDirectories(shaderDirectory);
  m_pGLProgramService->ExportResource(shaderDirectory);
  const std::string materialDirectory = root + "Material/";
  LVCore::MakeDirectories(materialDirectory);
  m_pFace2DService->ExportResource(materialDirectory);
}

void ServiceContext::SaveAllBinary(const std::string& directory) {
  m_pGLProgramService->SaveAllBinary(directory);
}

}  // namespace ServiceEngine
