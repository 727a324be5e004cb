/*
 * Takes one engine from its settings through its frames to its release. Paths and flags are stored
 * first, and Initialize applies them while it builds the context; Release drops the context but
 * keeps the settings, so the engine can start again. For a frame the caller hands in pointers to
 * images and detection data, then UpdateService clears the previous frame and passes on the kinds
 * that the required-data flags ask for. The m_bIsInit flag gates the frame update and the queries,
 * which return false before a start.
 */
#include "service/core/ServiceEngineImpl.h"

#include <utility>

#include "config/log/Log.h"
#include "service/core/BodyReshapeShiftMapService.h"
#include "service/core/Face2DService.h"
#include "service/core/Face3DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/FileManager.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/RequireDataService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/core/SkeletonService.h"
#include "service/core/UVMapService.h"
#include "service/gl/GLResourceService.h"
#include "service/image/Image.h"

namespace ServiceEngine {

namespace {

constexpr const char* kGlobalConfigName = "GlobalConfig.json";

// The required-data kinds behind each data type a renderer can ask about: the first kind,
// or the second when the first is not required. -1: no second kind.
struct RequireDataEntry {
  int nFirst;
  int nSecond;
};
constexpr int kFacePartFlag = -2;  // type 5 asks the face-part summary instead of a kind
// The position is the data type, so rows must not be moved or sorted: type 18 holds {29, 30}
// although type 17 holds {39, 40}. There are 23 rows, for types 0 to 22.
constexpr RequireDataEntry kRequireDataTable[] = {
    {0, -1},  {2, -1},  {1, -1},  {5, 7},   {8, -1},  {kFacePartFlag, -1},
    {3, -1},  {47, -1}, {18, 19}, {21, 22}, {23, 24}, {25, 26},
    {27, 28}, {31, 32}, {33, 34}, {35, 36}, {37, 38}, {39, 40},
    {29, 30}, {48, -1}, {49, -1}, {15, -1}, {16, -1},
};
constexpr int kRequireDataTypeCount =
    static_cast<int>(sizeof(kRequireDataTable) / sizeof(kRequireDataTable[0]));

}  // namespace

ServiceEngineImpl::ServiceEngineImpl() = default;

// This destroys a context that is still up, so the engine's EGL context must be current here as
// well.
ServiceEngineImpl::~ServiceEngineImpl() { Release(); }

// Only stores the path, the last one for a type winning. A running engine does not see it, because
// InitPathList hands the paths over during Initialize.
void ServiceEngineImpl::SetPath(const char* directory, int pathType) {
  m_mapPathList[pathType] = FileManager::WithTrailingSlash(directory != nullptr ? directory : "");
}

std::string ServiceEngineImpl::GetPath(int pathType) const {
  const auto it = m_mapPathList.find(pathType);
  return it == m_mapPathList.end() ? std::string() : it->second;
}

// Null counts as empty, which makes Initialize ask the path service for the default config file.
void ServiceEngineImpl::SetGlobalConfigPath(const char* path) {
  m_strGlobalConfigPath = path != nullptr ? path : "";
}

void ServiceEngineImpl::SetCaptureMode(bool captureMode) { m_bCaptureMode = captureMode; }

void ServiceEngineImpl::SetExtraFlag(bool extraFlag) { m_bExtraFlag = extraFlag; }

void ServiceEngineImpl::SetEnableUVMap(bool enable) {
  // Only a change on a running engine goes to the service at once; otherwise the flag waits for
  // Initialize.
  if (m_bIsInit.load() && enable != m_bEnableUVMap) {
    m_pServiceContext->GetUVMapService()->SetEnable(enable);
  }
  m_bEnableUVMap = enable;
}

bool ServiceEngineImpl::Initialize() {
  if (m_bIsInit.load()) return true;
  std::lock_guard<std::mutex> lock(m_mutexInit);
  // Another thread may have finished while this one waited; a second context would destroy
  // the one it handed out.
  if (m_bIsInit.load()) return true;
  try {
    m_pServiceContext = std::make_shared<ServiceContext>();
    SetServiceContext(m_pServiceContext.get());
    // The paths go in before the config lookup, which asks the path service for the file.
    if (!InitPathList()) {
      DropContext();
      return false;
    }
    if (m_strGlobalConfigPath.empty()) {
      // The path found is stored and outlives Release, so later starts use it without a new
      // lookup.
      m_strGlobalConfigPath =
          m_pServiceContext->GetPathService()->GetInnerResourceFileTotalPath(kGlobalConfigName);
    }
    if (m_strGlobalConfigPath.empty()) {
      LV_LOGE(LV_TAG_SERVICE, "ServiceEngineImpl::Initialize::m_strGlobalConfigPath is empty");
      DropContext();
      return false;
    }
    GlobalStateService* globalState = m_pServiceContext->GetGlobalStateService();
    globalState->LoadGlobalConfig(m_strGlobalConfigPath.c_str());
    globalState->m_bCaptureMode = m_bCaptureMode;
    m_pServiceContext->GetFace2DService()->Initialize();
    m_pServiceContext->GetSkeletonService()->Initialize();
    UVMapService* uvMap = m_pServiceContext->GetUVMapService();
    uvMap->m_bEnable = m_bEnableUVMap;
    if (m_bEnableUVMap) uvMap->Initialize();
  } catch (...) {
    // A failed start leaves no context behind, so the next Initialize starts afresh.
    DropContext();
    throw;
  }
  // Set last, so a thread that reads true without the lock finds the context and its services
  // fully set up.
  m_bIsInit.store(true);
  return true;
}

bool ServiceEngineImpl::InitPathList() {
  // The built-in path is the one a start cannot do without. Other types are optional, and empty
  // ones are skipped below.
  const auto builtIn = m_mapPathList.find(kPathTypeBuiltIn);
  if (builtIn == m_mapPathList.end() || builtIn->second.empty()) {
    LV_LOGE(LV_TAG_SERVICE, "ServiceEngineImpl::%s::Builtin Path is empty", __FUNCTION__);
    return false;
  }
  PathService* pathService = m_pServiceContext->GetPathService();
  for (const auto& entry : m_mapPathList) {
    if (entry.second.empty()) continue;
    pathService->SetPath(entry.second, entry.first);
    LV_LOGD(LV_TAG_SERVICE, "ServiceEngineImpl::%s::(PathType)%d Path is %s", __FUNCTION__,
            entry.first, entry.second.c_str());
  }
  return true;
}

void ServiceEngineImpl::DropContext() {
  // The reference goes too: it would point at the destroyed context.
  m_pServiceContextRef = nullptr;
  m_pServiceContext.reset();
}

void ServiceEngineImpl::Release() {
  // The lock orders this only against Initialize. The frame calls and queries take no lock, so
  // they must not run at the same time.
  if (!m_bIsInit.load()) return;
  std::lock_guard<std::mutex> lock(m_mutexInit);
  if (!m_bIsInit.load()) return;
  // With the sizes at 0 and the input pointers gone, a restarted engine does not read data handed
  // in before the release.
  m_nProcWidth = 0;
  m_nProcHeight = 0;
  m_pRefFaceDataObj = nullptr;
  m_pRefSkeletonDataObj = nullptr;
  m_pRefBodyReshapeDataObj = nullptr;
  m_pSourceImage = nullptr;
  m_mapMaskImages.clear();
  m_pServiceContext->ResetFrameData();
  DropContext();
  m_bIsInit.store(false);
}

ServiceContext* ServiceEngineImpl::GetServiceContext() const {
  // Tests the reference and not m_bIsInit, so the context is already given out while Initialize is
  // still running.
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "failed to GetServiceContext.");
    return nullptr;
  }
  return m_pServiceContextRef;
}

void ServiceEngineImpl::SetFaceDataObj(std::shared_ptr<FaceDataObj>* holder) {
  // Only the raw pointer is kept and the shared count does not rise, so the caller must keep the
  // face data alive until UpdateService has used it. A null holder clears it.
  m_pRefFaceDataObj = holder != nullptr ? holder->get() : nullptr;
}

void ServiceEngineImpl::SetSourceImageData(ImageDataInterface* data) {
  // A null `data` leaves the previous image in place, while one whose m_pImage is null replaces
  // it.
  if (data == nullptr || !m_bIsInit.load()) return;
  m_pSourceImage = data->m_pImage;
}

void ServiceEngineImpl::SetMaskImageData(int maskKind, ImageDataInterface* data) {
  if (data == nullptr || !m_bIsInit.load()) return;
  // Entries stay after a frame and are handed over again by each UpdateService until replaced or
  // released, so the image must live that long.
  m_mapMaskImages[maskKind] = data->m_pImage;
}

void ServiceEngineImpl::SetGlobalCoef(int type, float value) {
  if (!m_bIsInit.load()) return;
  m_pServiceContext->GetGlobalStateService()->SetGlobalCoef(type, value);
}

bool ServiceEngineImpl::UpdateService(int width, int height) {
  if (!m_bIsInit.load()) return false;
  // Comes first, because it empties what the steps below fill, such as the segment images of the
  // mask service.
  m_pServiceContext->ResetFrameData();
  // After a Release both stored sizes are 0, so the first frame of a restarted engine takes this
  // branch too.
  if (width != m_nProcWidth || height != m_nProcHeight) {
    m_pServiceContext->GetGLResourceService()->ClearCanvasPools();
  }
  m_nProcWidth = width;
  m_nProcHeight = height;
  GlobalStateService* globalState = m_pServiceContext->GetGlobalStateService();
  globalState->m_nProcWidth = width;
  globalState->m_nProcHeight = height;
  globalState->SetSourceImage(m_pSourceImage);
  // Faces go before masks, since some masks are drawn from the faces of the 2D face service. The
  // results of these four steps are not used: a kind without data is logged, and the others still
  // run.
  UpdateFaceToService();
  UpdateSegmentMaskToService();
  UpdateBodyReshapeToService();
  UpdateSkeletonToService();
  m_pServiceContext->GetUVMapService()->SetProcImageSize(width, height);
  return true;
}

bool ServiceEngineImpl::UpdateFaceToService() {
  if (!m_pServiceContext->GetRequireDataService()->m_bRequireFaceData) return true;
  if (m_pRefFaceDataObj == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "ServiceEngineImpl::%s::m_pRefFaceDataObj is nullptr", __FUNCTION__);
    return false;
  }
  const FaceDataObj& faces = *m_pRefFaceDataObj;
  const bool updated = m_pServiceContext->GetFace2DService()->Update(
      faces.m_vecFaceItems, faces.m_nFaceCount, faces.m_nFrameWidth, faces.m_nFrameHeight,
      m_nProcWidth, m_nProcHeight);
  // Runs even when the 2D update failed, and the returned result is that of the 2D service alone.
  m_pServiceContext->GetFace3DService()->Update(faces.m_vecFaceItems, faces.m_nFaceCount);
  return updated;
}

bool ServiceEngineImpl::UpdateSegmentMaskToService() {
  if (!m_pServiceContext->GetRequireDataService()->m_bRequireSegmentMask) return true;
  SegmentMaskService* segmentMask = m_pServiceContext->GetSegmentMaskService();
  // The mask kind serves unchanged as the mask index, so kind 0 is the skin mask. All images must
  // be stored before Update, which builds the outputs from them.
  for (const auto& entry : m_mapMaskImages) segmentMask->SetImageData(entry.first, entry.second);
  segmentMask->Update();
  return true;
}

bool ServiceEngineImpl::UpdateBodyReshapeToService() {
  if (!m_pServiceContext->GetRequireDataService()->m_bRequireBodyReshape) return true;
  if (m_pRefBodyReshapeDataObj == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "ServiceEngineImpl::%s::m_pRefBodyReshapeDataObj is nullptr",
            __FUNCTION__);
    return false;
  }
  return m_pServiceContext->GetBodyReshapeShiftMapService()->Update(*m_pRefBodyReshapeDataObj);
}

bool ServiceEngineImpl::UpdateSkeletonToService() {
  if (!m_pServiceContext->GetRequireDataService()->m_bRequireSkeleton) return true;
  if (m_pRefSkeletonDataObj == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "ServiceEngineImpl::%s::m_pRefSkeletonDataObj is nullptr",
            __FUNCTION__);
    return false;
  }
  SkeletonService* skeleton = m_pServiceContext->GetSkeletonService();
  const SkeletonDataObj& data = *m_pRefSkeletonDataObj;
  const bool updated = skeleton->Update(data.m_vecSkeletonItems, data.m_nSkeletonCount,
                                        data.m_nDetectWidth, data.m_nDetectHeight);
  // Listeners are told after the update and also when it failed, but not in a frame without
  // skeleton data, which returned above.
  skeleton->NotifyListeners();
  return updated;
}

bool ServiceEngineImpl::IsRequireData(int dataType) const {
  if (!m_bIsInit.load() || dataType < 0 || dataType >= kRequireDataTypeCount) return false;
  const RequireDataService* require = m_pServiceContext->GetRequireDataService();
  const RequireDataEntry& entry = kRequireDataTable[dataType];
  // Handled before the lookups, as -2 is a marker and not a kind.
  if (entry.nFirst == kFacePartFlag) return require->m_bRequireFacePartData;
  // Type 3 holds {5, 7}: if kind 5 is not required but 7 is, this test fails and the next line
  // gives true. Type 0 holds {0, -1}, so kind 0 alone decides.
  if (require->IsRequire(entry.nFirst)) return true;
  return entry.nSecond >= 0 && require->IsRequire(entry.nSecond);
}

bool ServiceEngineImpl::GetFaceLiftMapping(float* xMap, float* yMap, int width, int height,
                                           int mapKind, bool flag) {
  if (!m_bIsInit.load()) return false;
  // The map kind is the EXIF orientation of the planes, the flag asks for texture units.
  return m_pServiceContext->GetUVMapService()->GetUVMapData(xMap, yMap, width, height, mapKind,
                                                            flag);
}

bool ServiceEngineImpl::ExportResource(const std::string& directory) {
  if (!m_bIsInit.load()) return false;
  m_pServiceContext->ExportResource(directory);
  return true;
}

// True tells only that the engine was started, not that binaries were written.
bool ServiceEngineImpl::SaveBinaryData(const std::string& directory) {
  if (!m_bIsInit.load()) return false;
  m_pServiceContext->SaveAllBinary(directory);
  return true;
}

}  // namespace ServiceEngine
