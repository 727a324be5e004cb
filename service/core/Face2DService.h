#pragma once
// The per-frame 2D face data: one Face2DInfo per face of the frame, taken from a pool that
// keeps MaxStashFaceCount of them between frames (those it lets go wait, cleared, for a later
// frame with more faces, so their storage is made once); the smoothing state
// of each tracked face id; the lip-mask and face-parsing infos shared by all faces; and the
// face-part meshes, built once from the built-in template on first request and kept.
//
//   service.Initialize();                                    // once, after the global config
//   service.Reset();  service.Update(items, count, ...);     // per frame
//   if (service.CheckLipStickMeshBuf()) draw(service.m_pLipStickMeshBufferInfo.get());

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Vector2.h"
#include "service/core/FaceDataObj.h"
#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {

class Face2DInfo;
class FaceFeatureShelterSmooth;
class GLResourceService;
class ModelFace2D;
class LipStickMeshBufferInfo;
class NormalEyeBrowMeshBufferInfo;
class SymEyeBrowMeshBufferInfo;
class EyeBaseMeshInfo;
class EyeMeshBufferInfo;
class EyeLashMeshBufferInfo;
class EyePupilMeshBufferInfo;
class FaceNeckMeshBufferInfo;
class FacialRefineV2MeshBufferInfo;
class LipMaskTextureInfo;
class LipMaskRoiTextureInfo;
class FaceParsingDataInfo;

class Face2DService : public ServiceContextProtocol {
 public:
  struct Face2DSmoothParam {
    std::shared_ptr<FaceFeatureShelterSmooth> m_pShelterSmooth;
    // The smoothed contour key points of the previous frame.
    LVCore::Vector2 m_stKeyPointA;
    LVCore::Vector2 m_stKeyPointB;
  };

  Face2DService();
  ~Face2DService() override;

  // Creates the template for the capture mode of the global state, loads it, then Reset().
  void Initialize();
  // Frame start: the pool shrinks to MaxStashFaceCount (clearing the infos it keeps), no face
  // is active and the four sizes are zero. Meshes, template and smoothing state stay.
  void Reset();
  // True at once when face data is not required or the frame has no face; false, with a
  // log line, when any size is not positive. Otherwise fills one info per item, in item
  // order, smooths the tracked faces and drops the smoothing state of faces that left.
  bool Update(const std::vector<FaceDataItem>& items, int32_t faceCount, int32_t detectWidth,
              int32_t detectHeight, int32_t imageWidth, int32_t imageHeight);
  // Creates ahead of the first frame the mask infos the required kinds need; logs nothing.
  void PrepareMaskDataInfos();
  // Copies the built-in lip-mask materials into `materialDir` when the lip mask is required.
  void ExportResource(const std::string& materialDir);

  // Null when index < 0 or index >= the face count.
  Face2DInfo* GetFace2DInfo(int index) const;
  // The first active info of that face id, else null.
  Face2DInfo* GetFace2DInfoByFaceId(int id) const;
  bool HasFaceId(int id) const;
  std::vector<Face2DInfo*> GetFace2DInfoList() const { return m_vecFace2DInfo; }
  // The occlusion weight of `part` for the face; 1.0 when the face has no smoother.
  float GetShelterSmoothValue(int faceId, int part) const;

  // The slot of that side (true: left); null until built.
  NormalEyeBrowMeshBufferInfo* GetNormalEyeBrowMeshBuf(bool isLeft) const;
  EyeMeshBufferInfo* GetNormalEyeMeshBuf(bool isLeft) const;
  EyeMeshBufferInfo* GetSymEyeMeshBuf(bool isLeft) const;
  EyeLashMeshBufferInfo* GetNormalEyeLashMeshBuf(bool isLeft) const;
  // Version 1 or 2; null for any other version.
  FaceNeckMeshBufferInfo* GetFaceNeckMeshBuf(int version) const;
  // Version 1 or 2; null for any other version.
  EyeBaseMeshInfo* GetEyeBaseMeshInfo(int version, bool isLeft) const;

  // Each builds its mesh on first call and keeps it; true when the slot is filled. A failed
  // build is logged and leaves the slot empty, so the next call tries again.
  bool CheckLipStickMeshBuf();
  bool CheckNormalEyeBrowMeshBuf(bool isLeft);
  bool CheckSymEyeBrowMeshBuf();
  // True, building nothing, for a version other than 1 or 2.
  bool CheckEyeBaseMeshInfo(int version, bool isLeft);
  bool CheckNormalEyeMeshBuf(bool isLeft);
  bool CheckSymEyeMeshBuf(bool isLeft);
  bool CheckNormalEyeLashMeshBuf(bool isLeft);
  bool CheckEyePupilMeshBuf();
  // Version 1 (template mode 1), then version 2 (mode 2), which the template keeps; stops
  // after a failed version 1.
  bool CheckFaceNeckMeshBuf();
  bool CheckFacialRefineV2MeshBuf();

  // Active infos of this frame, in item order; entry i is pool entry i.
  std::vector<Face2DInfo*> m_vecFace2DInfo;
  std::vector<std::shared_ptr<Face2DInfo>> m_vecFace2DInfoPool;
  // Infos the pool let go at a frame start, cleared: a later frame with more faces takes
  // them before it makes new ones, so a steady face count allocates nothing per frame.
  std::vector<std::shared_ptr<Face2DInfo>> m_vecSpareFace2DInfos;
  int32_t m_nFaceCount = 0;
  std::shared_ptr<ModelFace2D> m_pModelFace2D;
  int32_t m_nDetectWidth = 0;
  int32_t m_nDetectHeight = 0;
  // The image size the two sizes below were computed for.
  int32_t m_nLastImageWidth = 0;
  int32_t m_nLastImageHeight = 0;
  int32_t m_nLipMaskWidth = 0;
  int32_t m_nLipMaskHeight = 0;
  int32_t m_nFaceParsingWidth = 0;
  int32_t m_nFaceParsingHeight = 0;

  std::shared_ptr<LipStickMeshBufferInfo> m_pLipStickMeshBufferInfo;
  std::shared_ptr<NormalEyeBrowMeshBufferInfo> m_pNormalEyeBrowMeshBufferInfoLeft;
  std::shared_ptr<NormalEyeBrowMeshBufferInfo> m_pNormalEyeBrowMeshBufferInfoRight;
  std::shared_ptr<SymEyeBrowMeshBufferInfo> m_pSymEyeBrowMeshBufferInfo;
  std::shared_ptr<EyeBaseMeshInfo> m_pEyeBaseMeshInfoV1Left;
  std::shared_ptr<EyeBaseMeshInfo> m_pEyeBaseMeshInfoV1Right;
  std::shared_ptr<EyeBaseMeshInfo> m_pEyeBaseMeshInfoV2Left;
  std::shared_ptr<EyeBaseMeshInfo> m_pEyeBaseMeshInfoV2Right;
  std::shared_ptr<EyeMeshBufferInfo> m_pNormalEyeMeshBufferInfoLeft;
  std::shared_ptr<EyeMeshBufferInfo> m_pNormalEyeMeshBufferInfoRight;
  std::shared_ptr<EyeMeshBufferInfo> m_pSymEyeMeshBufferInfoLeft;
  std::shared_ptr<EyeMeshBufferInfo> m_pSymEyeMeshBufferInfoRight;
  std::shared_ptr<EyeLashMeshBufferInfo> m_pEyeLashMeshBufferInfoLeft;
  std::shared_ptr<EyeLashMeshBufferInfo> m_pEyeLashMeshBufferInfoRight;
  std::shared_ptr<EyePupilMeshBufferInfo> m_pEyePupilMeshBufferInfo;
  std::shared_ptr<FaceNeckMeshBufferInfo> m_pFaceNeckMeshBufferInfoV1;
  std::shared_ptr<FaceNeckMeshBufferInfo> m_pFaceNeckMeshBufferInfoV2;
  std::shared_ptr<FacialRefineV2MeshBufferInfo> m_pFacialRefineV2MeshBufferInfo;

  std::shared_ptr<LipMaskTextureInfo> m_pLipMaskTexInfo;
  std::shared_ptr<LipMaskRoiTextureInfo> m_pLipMaskRoiTexInfo;
  std::shared_ptr<FaceParsingDataInfo> m_pFaceParsingDataInfo;

  // Face id -> its smoothing state, kept across frames while the id is present.
  std::map<int32_t, std::shared_ptr<Face2DSmoothParam>> m_mapSmoothParam;

 private:
  bool IsRequired(int kind) const;
  uint8_t* Scratch() const;
  // An eye mesh of type `Info` over its side's base mesh info of `version`, built on region
  // rectangle `rect` of the 2D model; `operation` and `what` name it in the failure line.
  template <typename Info>
  bool CheckEyeMeshOverBase(std::shared_ptr<Info>& slot, int version, bool isLeft,
                            const char* operation, const char* what, int rect);
  // The meshes' GL buffers are isolated objects of the context's resource service.
  GLResourceService* Resources() const;
  void UpdateDerivedSizes(int32_t imageWidth, int32_t imageHeight);
  void EnsureFaceInfos(int32_t count);
  void SmoothFace(Face2DInfo* info);
  void RemoveLostSmoothParams();
  bool UpdateLipMaskDataInfo(const std::vector<FaceDataItem>& items, int32_t count);
  bool UpdateFaceParsingDataInfo(const std::vector<FaceDataItem>& items, int32_t count);
};

// Seams for tests of the build and creation paths; both are empty in normal use.
namespace Face2DServiceTestHooks {
// Asked before every mesh build with the name of the Check operation; false makes that
// build fail.
using BuildHook = bool (*)(const char* operation);
void SetBuildHook(BuildHook hook);
// Told of every attempt to create a mask info, with the info's class name.
using MaskInfoHook = void (*)(const char* infoType);
void SetMaskInfoHook(MaskInfoHook hook);
}  // namespace Face2DServiceTestHooks

}  // namespace ServiceEngine
