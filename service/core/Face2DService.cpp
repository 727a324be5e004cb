#include "service/core/Face2DService.h"

#include <algorithm>
#include <cmath>

#include "config/log/Log.h"
#include "service/core/FileManager.h"
#include "service/core/GlobalStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/PathService.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/face/EyeBrowMeshInfo.h"
#include "service/face/EyeMeshInfo.h"
#include "service/face/EyePupilMeshInfo.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FaceFeatureShelterSmooth.h"
#include "service/face/FaceNeckMeshInfo.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/face/FacialRefineV2MeshInfo.h"
#include "service/face/LipMaskTextureInfo.h"
#include "service/face/LipMeshInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/gl/GLResourceService.h"

namespace ServiceEngine {

namespace {

constexpr int kKindLipMask = 5;
constexpr int kKindLipMaskRoi = 6;

// Longest side of a resized mask, and the fixed sizes used without resizing.
constexpr int32_t kResizedMaskSide = 960;
constexpr int32_t kFixedMaskShort = 480;
constexpr int32_t kFixedMaskLong = 640;
constexpr int32_t kFixedMaskHalf = 320;

// The two built-in lip-mask materials.
constexpr int32_t kLipMaskMaterialId = 1166466556;
constexpr int32_t kLipMaskMaterialSubIds[] = {-269821819, -1723710003};

// Template region rectangles of the eye meshes: image-left, image-right.
constexpr int kNormalEyeRect[2] = {5, 6};
constexpr int kSymEyeRect[2] = {7, 8};
constexpr int kEyeLashRect[2] = {9, 10};

Face2DServiceTestHooks::BuildHook g_buildHook = nullptr;
Face2DServiceTestHooks::MaskInfoHook g_maskInfoHook = nullptr;

bool BuildAllowed(const char* operation) {
  return g_buildHook == nullptr || g_buildHook(operation);
}

// Each creation gives the info the context and initialises it, dropping it when that fails.
template <typename T>
std::shared_ptr<T> CreateMaskInfo(ServiceContext* context, const char* infoType) {
  if (g_maskInfoHook != nullptr) g_maskInfoHook(infoType);
  auto info = std::make_shared<T>();
  info->SetServiceContext(context);
  if (!info->Initialize()) return nullptr;
  return info;
}
// Size and per-frame refresh of an existing info, and the clearing of its frame state.
void RefreshMaskInfo(LipMaskTextureInfo& info, int32_t width, int32_t height,
                     const std::vector<FaceDataItem>& items, int32_t count) {
  info.SetSize(width, height);
  info.Update(items, count);
}
void RefreshMaskInfo(LipMaskRoiTextureInfo& info, const std::vector<FaceDataItem>& items,
                     int32_t count) {
  info.Update(items, count);
}
void RefreshMaskInfo(FaceParsingDataInfo& info, int32_t width, int32_t height,
                     const std::vector<FaceDataItem>& items, int32_t count) {
  info.SetCanvasSize(width, height);
  info.Update(items, count);
}
void ClearFrameState(LipMaskTextureInfo& info) { info.Reset(); }
void ClearFrameState(LipMaskRoiTextureInfo& info) { info.Reset(); }
void ClearFrameState(FaceParsingDataInfo& info) { info.Reset(); }

template <typename T>
void EnsureMaskInfo(std::shared_ptr<T>& slot, ServiceContext* context, const char* infoType) {
  if (slot == nullptr) slot = CreateMaskInfo<T>(context, infoType);
}

// One derived mask size for image (w, h), both positive.
void DeriveMaskSize(bool resize, int32_t w, int32_t h, int32_t& outW, int32_t& outH) {
  if (resize) {
    if (std::max(w, h) <= kResizedMaskSide) {
      outW = w;
      outH = h;
    } else if (w <= h) {
      outW = kResizedMaskSide;
      outH = static_cast<int32_t>(static_cast<int64_t>(kResizedMaskSide) * h / w);
    } else {
      outW = static_cast<int32_t>(static_cast<int64_t>(kResizedMaskSide) * w / h);
      outH = kResizedMaskSide;
    }
    return;
  }
  outW = kFixedMaskShort;
  outH = kFixedMaskLong;
  if (w > h) {
    outW = kFixedMaskLong;
    outH = kFixedMaskShort;
  } else if (w == h) {
    outW = kFixedMaskShort;
    outH = kFixedMaskShort;
  }
  const float ratio = static_cast<float>(w) / static_cast<float>(h);
  if (std::fabs(ratio - 0.5f) < 0.001f) {
    outW = kFixedMaskHalf;
    outH = kFixedMaskLong;
  } else if (std::fabs(ratio - 2.0f) < 0.001f) {
    outW = kFixedMaskLong;
    outH = kFixedMaskHalf;
  }
}

// Fills `slot` with a new info built by `build`; a failed build is logged and leaves the slot
// empty.
template <typename T, typename Make, typename Build>
bool CheckBuild(std::shared_ptr<T>& slot, const char* operation, const char* what, Make make,
                Build build) {
  if (slot != nullptr) return true;
  std::shared_ptr<T> info = make();
  slot = info;
  if (!BuildAllowed(operation) || !build(*info)) {
    LV_LOGE(LV_TAG_SERVICE, "Face2DService::%s::Failed to Build %s.", operation, what);
    slot.reset();
    return false;
  }
  return true;
}

}  // namespace

namespace Face2DServiceTestHooks {
void SetBuildHook(BuildHook hook) { g_buildHook = hook; }
void SetMaskInfoHook(MaskInfoHook hook) { g_maskInfoHook = hook; }
}  // namespace Face2DServiceTestHooks

Face2DService::Face2DService() = default;
Face2DService::~Face2DService() = default;

bool Face2DService::IsRequired(int kind) const {
  RequireDataService* require =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetRequireDataService() : nullptr;
  return require != nullptr && require->IsRequire(kind);
}

uint8_t* Face2DService::Scratch() const {
  return m_pServiceContextRef != nullptr
             ? m_pServiceContextRef->GetGlobalStateService()->GetScratchBlock()
             : nullptr;
}

GLResourceService* Face2DService::Resources() const {
  return m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
}

void Face2DService::Initialize() {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "Face2DService::%s::m_pServiceContextRef is nullptr", __FUNCTION__);
    return;
  }
  m_pModelFace2D =
      std::make_shared<ModelFace2D>(m_pServiceContextRef->GetGlobalStateService()->m_bCaptureMode);
  m_pModelFace2D->LoadTemplate();
  Reset();
}

void Face2DService::Reset() {
  // A negative setting keeps no info, as 0 does.
  const int32_t stash =
      m_pServiceContextRef != nullptr
          ? std::max(m_pServiceContextRef->GetGlobalStateService()->m_nMaxStashFaceCount, 0)
          : 0;
  const std::size_t keep = static_cast<std::size_t>(stash);
  if (keep < m_vecFace2DInfoPool.size()) {
    for (const auto& info : m_vecFace2DInfoPool) info->Reset();
    // Last first, so that the spares come back in pool order.
    for (std::size_t i = m_vecFace2DInfoPool.size(); i-- > keep;) {
      m_vecSpareFace2DInfos.push_back(std::move(m_vecFace2DInfoPool[i]));
    }
    m_vecFace2DInfoPool.resize(keep);
  } else {
    for (const auto& info : m_vecFace2DInfoPool) info->Reset();
  }
  m_vecFace2DInfo.clear();
  m_nFaceCount = 0;
  m_nDetectWidth = m_nDetectHeight = 0;
  m_nLastImageWidth = m_nLastImageHeight = 0;
  m_nLipMaskWidth = m_nLipMaskHeight = 0;
  m_nFaceParsingWidth = m_nFaceParsingHeight = 0;
  if (m_pLipMaskTexInfo != nullptr) ClearFrameState(*m_pLipMaskTexInfo);
  if (m_pLipMaskRoiTexInfo != nullptr) ClearFrameState(*m_pLipMaskRoiTexInfo);
  if (m_pFaceParsingDataInfo != nullptr) ClearFrameState(*m_pFaceParsingDataInfo);
}

bool Face2DService::Update(const std::vector<FaceDataItem>& items, int32_t faceCount,
                           int32_t detectWidth, int32_t detectHeight, int32_t imageWidth,
                           int32_t imageHeight) {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "Face2DService::%s::m_pServiceContextRef is nullptr", __FUNCTION__);
    return false;
  }
  if (!m_pServiceContextRef->GetRequireDataService()->m_bRequireFaceData) return true;
  if (detectHeight <= 0 || imageHeight <= 0 || imageWidth <= 0 || detectWidth <= 0) {
    LV_LOGE(LV_TAG_SERVICE, "Face2DService:: DetectSize = [%d, %d], ImageSize = [%d, %d]",
            detectWidth, detectHeight, imageWidth, imageHeight);
    return false;
  }
  if (items.empty() || faceCount <= 0) return true;
  // Never more faces than the frame has items.
  const int32_t count = std::min(faceCount, static_cast<int32_t>(items.size()));

  UpdateDerivedSizes(imageWidth, imageHeight);
  EnsureFaceInfos(count);
  m_nDetectWidth = detectWidth;
  m_nDetectHeight = detectHeight;
  for (int32_t i = 0; i < count; ++i) {
    Face2DInfo* info = m_vecFace2DInfo[static_cast<std::size_t>(i)];
    const FaceDataItem& item = items[static_cast<std::size_t>(i)];
    info->Update(item, detectWidth, detectHeight, imageWidth, imageHeight);
    if (item.m_bHasFaceId) SmoothFace(info);
  }
  UpdateLipMaskDataInfo(items, count);
  UpdateFaceParsingDataInfo(items, count);
  RemoveLostSmoothParams();
  return true;
}

void Face2DService::UpdateDerivedSizes(int32_t imageWidth, int32_t imageHeight) {
  if (imageWidth == m_nLastImageWidth && imageHeight == m_nLastImageHeight) return;
  m_nLastImageWidth = imageWidth;
  m_nLastImageHeight = imageHeight;
  const GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  DeriveMaskSize(state->m_bResizeMouthSegmentMask, imageWidth, imageHeight, m_nLipMaskWidth,
                 m_nLipMaskHeight);
  DeriveMaskSize(state->m_bResizeFaceParsing, imageWidth, imageHeight, m_nFaceParsingWidth,
                 m_nFaceParsingHeight);
}

void Face2DService::EnsureFaceInfos(int32_t count) {
  const std::size_t n = static_cast<std::size_t>(count);
  m_vecFace2DInfoPool.reserve(n);
  while (m_vecFace2DInfoPool.size() < n && !m_vecSpareFace2DInfos.empty()) {
    m_vecFace2DInfoPool.push_back(std::move(m_vecSpareFace2DInfos.back()));
    m_vecSpareFace2DInfos.pop_back();
  }
  while (m_vecFace2DInfoPool.size() < n) {
    auto info = std::make_shared<Face2DInfo>();
    info->SetServiceContext(m_pServiceContextRef);
    info->CreateVertexBuffers();
    m_vecFace2DInfoPool.push_back(std::move(info));
  }
  m_vecFace2DInfo.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    m_vecFace2DInfo[i] = m_vecFace2DInfoPool[i].get();
    m_vecFace2DInfo[i]->Reset();
  }
  m_nFaceCount = count;
}

void Face2DService::SmoothFace(Face2DInfo* info) {
  const int32_t id = info->m_nFaceId;
  bool isNew = false;
  auto found = m_mapSmoothParam.find(id);
  if (found == m_mapSmoothParam.end()) {
    auto param = std::make_shared<Face2DSmoothParam>();
    param->m_pShelterSmooth = std::make_shared<FaceFeatureShelterSmooth>();
    param->m_pShelterSmooth->SetServiceContext(m_pServiceContextRef);
    param->m_pShelterSmooth->Initialize();
    param->m_pShelterSmooth->m_nFaceId = id;
    found = m_mapSmoothParam.emplace(id, std::move(param)).first;
    isNew = true;
  }
  Face2DSmoothParam& param = *found->second;

  FaceFeatureShelterSmooth::FrameInput input;
  input.nFaceId = id;
  if (info->IsValid(kFace2DLandmarks)) {
    input.pVisibility = info->m_aVisibility;
    input.nVisibilityCount = Face2DInfo::kVisibilityCount;
  }
  input.nLandmarksOutside = info->CountLandmarksOutside();
  input.fLeftEyeOpenness = info->GetEyeOpenness(true);
  input.fRightEyeOpenness = info->GetEyeOpenness(false);
  // Without landmarks there is no measure (-1): the large-angle weight stays full.
  const float boundary = info->GetBoundaryMeasure();
  input.fLargeAngleFactor = boundary < 0.0f ? 1.0f : boundary;
  if (param.m_pShelterSmooth != nullptr) param.m_pShelterSmooth->Update(input);

  LVCore::Vector2 a;
  LVCore::Vector2 b;
  if (!info->GetSmoothKeyPoints(a, b)) return;
  if (!isNew && !m_pServiceContextRef->GetGlobalStateService()->m_bCaptureMode) {
    a = LVCore::Vector2((a.x + param.m_stKeyPointA.x) * 0.5f, (a.y + param.m_stKeyPointA.y) * 0.5f);
    b = LVCore::Vector2((b.x + param.m_stKeyPointB.x) * 0.5f, (b.y + param.m_stKeyPointB.y) * 0.5f);
  }
  info->SetSmoothKeyPoints(a, b);
  param.m_stKeyPointA = a;
  param.m_stKeyPointB = b;
}

void Face2DService::RemoveLostSmoothParams() {
  for (auto it = m_mapSmoothParam.begin(); it != m_mapSmoothParam.end();) {
    if (HasFaceId(it->first)) {
      ++it;
    } else {
      it = m_mapSmoothParam.erase(it);
    }
  }
}

bool Face2DService::UpdateLipMaskDataInfo(const std::vector<FaceDataItem>& items, int32_t count) {
  if (IsRequired(kKindLipMask)) {
    EnsureMaskInfo(m_pLipMaskTexInfo, m_pServiceContextRef, "LipMaskTextureInfo");
    if (m_pLipMaskTexInfo == nullptr) {
      LV_LOGE(LV_TAG_SERVICE, "Face2DService::%s::m_pLipMaskTexInfo is nullptr.", __FUNCTION__);
      return false;
    }
    RefreshMaskInfo(*m_pLipMaskTexInfo, m_nLipMaskWidth, m_nLipMaskHeight, items, count);
  }
  if (!IsRequired(kKindLipMaskRoi)) return true;
  EnsureMaskInfo(m_pLipMaskRoiTexInfo, m_pServiceContextRef, "LipMaskRoiTextureInfo");
  if (m_pLipMaskRoiTexInfo == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "Face2DService::%s::m_pLipMaskRoiTexInfo is nullptr.", __FUNCTION__);
    return false;
  }
  RefreshMaskInfo(*m_pLipMaskRoiTexInfo, items, count);
  return true;
}

bool Face2DService::UpdateFaceParsingDataInfo(const std::vector<FaceDataItem>& items,
                                              int32_t count) {
  if (!m_pServiceContextRef->GetRequireDataService()->m_bRequireFacePartData) return true;
  EnsureMaskInfo(m_pFaceParsingDataInfo, m_pServiceContextRef, "FaceParsingDataInfo");
  if (m_pFaceParsingDataInfo == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "Face2DService::%s::m_pFaceParsingDataInfo is nullptr.", __FUNCTION__);
    return false;
  }
  RefreshMaskInfo(*m_pFaceParsingDataInfo, m_nFaceParsingWidth, m_nFaceParsingHeight, items, count);
  return true;
}

void Face2DService::PrepareMaskDataInfos() {
  if (m_pServiceContextRef == nullptr) return;
  if (IsRequired(kKindLipMask)) {
    EnsureMaskInfo(m_pLipMaskTexInfo, m_pServiceContextRef, "LipMaskTextureInfo");
    EnsureMaskInfo(m_pLipMaskRoiTexInfo, m_pServiceContextRef, "LipMaskRoiTextureInfo");
  }
  if (m_pServiceContextRef->GetRequireDataService()->m_bRequireFacePartData) {
    EnsureMaskInfo(m_pFaceParsingDataInfo, m_pServiceContextRef, "FaceParsingDataInfo");
  }
}

void Face2DService::ExportResource(const std::string& materialDir) {
  if (!IsRequired(kKindLipMask)) return;
  std::string directory = materialDir;
  if (directory.empty() || directory.back() != '/') directory += '/';
  const PathService* paths = m_pServiceContextRef->GetPathService();
  for (int32_t subId : kLipMaskMaterialSubIds) {
    const std::string name = MakeBuiltInResourceName(kLipMaskMaterialId, subId);
    const std::string source = paths->GetTotalPathFromWholePaths(name);
    if (source.empty()) continue;
    FileManager::CopyFile(source, directory + name);
  }
}

Face2DInfo* Face2DService::GetFace2DInfo(int index) const {
  if (index < 0 || index >= m_nFaceCount ||
      static_cast<std::size_t>(index) >= m_vecFace2DInfo.size()) {
    return nullptr;
  }
  return m_vecFace2DInfo[static_cast<std::size_t>(index)];
}

Face2DInfo* Face2DService::GetFace2DInfoByFaceId(int id) const {
  for (Face2DInfo* info : m_vecFace2DInfo) {
    if (info->m_nFaceId == id) return info;
  }
  return nullptr;
}

bool Face2DService::HasFaceId(int id) const { return GetFace2DInfoByFaceId(id) != nullptr; }

float Face2DService::GetShelterSmoothValue(int faceId, int part) const {
  const auto found = m_mapSmoothParam.find(faceId);
  if (found == m_mapSmoothParam.end() || found->second == nullptr ||
      found->second->m_pShelterSmooth == nullptr) {
    return 1.0f;
  }
  return found->second->m_pShelterSmooth->GetWeight(part);
}

NormalEyeBrowMeshBufferInfo* Face2DService::GetNormalEyeBrowMeshBuf(bool isLeft) const {
  return (isLeft ? m_pNormalEyeBrowMeshBufferInfoLeft : m_pNormalEyeBrowMeshBufferInfoRight).get();
}

EyeMeshBufferInfo* Face2DService::GetNormalEyeMeshBuf(bool isLeft) const {
  return (isLeft ? m_pNormalEyeMeshBufferInfoLeft : m_pNormalEyeMeshBufferInfoRight).get();
}

EyeMeshBufferInfo* Face2DService::GetSymEyeMeshBuf(bool isLeft) const {
  return (isLeft ? m_pSymEyeMeshBufferInfoLeft : m_pSymEyeMeshBufferInfoRight).get();
}

EyeLashMeshBufferInfo* Face2DService::GetNormalEyeLashMeshBuf(bool isLeft) const {
  return (isLeft ? m_pEyeLashMeshBufferInfoLeft : m_pEyeLashMeshBufferInfoRight).get();
}

FaceNeckMeshBufferInfo* Face2DService::GetFaceNeckMeshBuf(int version) const {
  if (version == 1) return m_pFaceNeckMeshBufferInfoV1.get();
  if (version == 2) return m_pFaceNeckMeshBufferInfoV2.get();
  return nullptr;
}

EyeBaseMeshInfo* Face2DService::GetEyeBaseMeshInfo(int version, bool isLeft) const {
  if (version == 1) return (isLeft ? m_pEyeBaseMeshInfoV1Left : m_pEyeBaseMeshInfoV1Right).get();
  if (version == 2) return (isLeft ? m_pEyeBaseMeshInfoV2Left : m_pEyeBaseMeshInfoV2Right).get();
  return nullptr;
}

bool Face2DService::CheckLipStickMeshBuf() {
  GLResourceService* resources = Resources();
  return CheckBuild(
      m_pLipStickMeshBufferInfo, __FUNCTION__, "LipStick Mesh Buf",
      [&] { return std::make_shared<LipStickMeshBufferInfo>(1, resources); },
      [&](LipStickMeshBufferInfo& info) { return info.Build(m_pModelFace2D.get(), Scratch()); });
}

bool Face2DService::CheckNormalEyeBrowMeshBuf(bool isLeft) {
  GLResourceService* resources = Resources();
  return CheckBuild(
      isLeft ? m_pNormalEyeBrowMeshBufferInfoLeft : m_pNormalEyeBrowMeshBufferInfoRight,
      __FUNCTION__, isLeft ? "Normal Left EyeBrow Mesh Buf" : "Normal Right EyeBrow Mesh Buf",
      [&] { return std::make_shared<NormalEyeBrowMeshBufferInfo>(isLeft, resources); },
      [&](NormalEyeBrowMeshBufferInfo& info) {
        return info.Build(m_pModelFace2D.get(), Scratch());
      });
}

bool Face2DService::CheckSymEyeBrowMeshBuf() {
  GLResourceService* resources = Resources();
  return CheckBuild(
      m_pSymEyeBrowMeshBufferInfo, __FUNCTION__, "Sym EyeBrow Mesh Buf",
      [&] { return std::make_shared<SymEyeBrowMeshBufferInfo>(resources); },
      [&](SymEyeBrowMeshBufferInfo& info) { return info.Build(m_pModelFace2D.get(), Scratch()); });
}

bool Face2DService::CheckEyeBaseMeshInfo(int version, bool isLeft) {
  if (version != 1 && version != 2) return true;
  static const char* const kWhat[2][2] = {
      {"V1 Right Eye Base Mesh Info", "V1 Left Eye Base Mesh Info"},
      {"V2 Right Eye Base Mesh Info", "V2 Left Eye Base Mesh Info"}};
  std::shared_ptr<EyeBaseMeshInfo>& slot =
      version == 1 ? (isLeft ? m_pEyeBaseMeshInfoV1Left : m_pEyeBaseMeshInfoV1Right)
                   : (isLeft ? m_pEyeBaseMeshInfoV2Left : m_pEyeBaseMeshInfoV2Right);
  return CheckBuild(
      slot, __FUNCTION__, kWhat[version - 1][isLeft ? 1 : 0],
      [&] { return std::make_shared<EyeBaseMeshInfo>(version, isLeft); },
      [&](EyeBaseMeshInfo& info) { return info.GenerateLandmark(m_pModelFace2D.get()); });
}

template <typename Info>
bool Face2DService::CheckEyeMeshOverBase(std::shared_ptr<Info>& slot, int version, bool isLeft,
                                         const char* operation, const char* what, int rect) {
  if (slot != nullptr) return true;
  if (!CheckEyeBaseMeshInfo(version, isLeft)) return false;
  GLResourceService* resources = Resources();
  std::shared_ptr<EyeBaseMeshInfo> base =
      version == 1 ? (isLeft ? m_pEyeBaseMeshInfoV1Left : m_pEyeBaseMeshInfoV1Right)
                   : (isLeft ? m_pEyeBaseMeshInfoV2Left : m_pEyeBaseMeshInfoV2Right);
  return CheckBuild(
      slot, operation, what, [&] { return std::make_shared<Info>(base, resources); },
      [&](Info& info) {
        return m_pModelFace2D != nullptr &&
               info.Build(m_pModelFace2D->m_aRegionRects[rect], Scratch());
      });
}

bool Face2DService::CheckNormalEyeMeshBuf(bool isLeft) {
  return CheckEyeMeshOverBase(
      isLeft ? m_pNormalEyeMeshBufferInfoLeft : m_pNormalEyeMeshBufferInfoRight, 1, isLeft,
      __FUNCTION__, isLeft ? "Normal Left Eye Mesh Buf" : "Normal Right Eye Mesh Buf",
      kNormalEyeRect[isLeft ? 0 : 1]);
}

bool Face2DService::CheckSymEyeMeshBuf(bool isLeft) {
  return CheckEyeMeshOverBase(
      isLeft ? m_pSymEyeMeshBufferInfoLeft : m_pSymEyeMeshBufferInfoRight, 2, isLeft, __FUNCTION__,
      isLeft ? "Sym Left Eye Mesh Buf" : "Sym Right Eye Mesh Buf", kSymEyeRect[isLeft ? 0 : 1]);
}

bool Face2DService::CheckNormalEyeLashMeshBuf(bool isLeft) {
  return CheckEyeMeshOverBase(
      isLeft ? m_pEyeLashMeshBufferInfoLeft : m_pEyeLashMeshBufferInfoRight, 1, isLeft,
      __FUNCTION__, isLeft ? "Normal Left EyeLash Mesh Buf" : "Normal Right EyeLash Mesh Buf",
      kEyeLashRect[isLeft ? 0 : 1]);
}

bool Face2DService::CheckEyePupilMeshBuf() {
  GLResourceService* resources = Resources();
  return CheckBuild(
      m_pEyePupilMeshBufferInfo, __FUNCTION__, "EyePupil Mesh Buf",
      [&] { return std::make_shared<EyePupilMeshBufferInfo>(resources); },
      [&](EyePupilMeshBufferInfo& info) { return info.Build(Scratch()); });
}

bool Face2DService::CheckFaceNeckMeshBuf() {
  GLResourceService* resources = Resources();
  const auto make = [&] { return std::make_shared<FaceNeckMeshBufferInfo>(resources); };
  // The template keeps the mode each build sets, which later readers of its tables see.
  const auto buildIn = [&](int mode) {
    return [&, mode](FaceNeckMeshBufferInfo& info) {
      if (m_pModelFace2D == nullptr) return false;
      m_pModelFace2D->m_nMode = mode;
      return info.Build(m_pModelFace2D.get(), Scratch());
    };
  };
  if (!CheckBuild(m_pFaceNeckMeshBufferInfoV1, __FUNCTION__, "FaceNeck Ver1 Mesh Buf", make,
                  buildIn(1))) {
    return false;
  }
  if (m_pFaceNeckMeshBufferInfoV2 != nullptr) return true;
  return CheckBuild(m_pFaceNeckMeshBufferInfoV2, __FUNCTION__, "FaceNeck Ver2 Mesh Buf", make,
                    buildIn(2));
}

bool Face2DService::CheckFacialRefineV2MeshBuf() {
  GLResourceService* resources = Resources();
  return CheckBuild(
      m_pFacialRefineV2MeshBufferInfo, __FUNCTION__, "FacialRefineV2 Mesh Buf",
      [&] { return std::make_shared<FacialRefineV2MeshBufferInfo>(resources); },
      [&](FacialRefineV2MeshBufferInfo& info) {
        return info.Build(m_pModelFace2D.get(), Scratch());
      });
}

}  // namespace ServiceEngine
