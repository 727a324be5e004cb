#pragma once
// The 2D data of one face for the current frame, in image pixels: landmarks (with the
// forehead rebuilt when the detector gave none), box, id, gender, age, landmark visibility,
// a lip-mask image and the 414-point dense set with its two vertex buffers. Everything
// derived (measures, head pose, the face-part point infos) is computed on first request and
// at most once per frame; the validity map says what this frame already holds.
//
// The 2D face service owns one per face:
//   Face2DInfo info;  info.SetServiceContext(context);  info.CreateVertexBuffers();   // once
//   info.Reset();  info.Update(item, detectW, detectH, imageW, imageH);               // per frame

#include <cstdint>
#include <map>
#include <memory>

#include "core/Vector2.h"
#include "service/face/EyeBrowMeshInfo.h"
#include "service/face/EyeMeshInfo.h"
#include "service/face/EyePupilMeshInfo.h"
#include "service/face/FaceNeckMeshInfo.h"
#include "service/face/FacePointExtender.h"
#include "service/face/FacialRefineV2MeshInfo.h"
#include "service/face/LipMeshInfo.h"
#include "service/face/PoseEstimator.h"
#include "service/gl/GLVertexBufferObject.h"

namespace ServiceEngine {

class Image;
class ServiceContext;
struct FaceDataItem;

// The kinds of the validity map; an absent kind is not valid.
enum Face2DDataKind : int32_t {
  kFace2DLandmarks = 0,
  kFace2DForehead = 1,  // the forehead points came from the detector
  kFace2DFaceBox = 2,
  kFace2DDensePoints = 3,  // dense points, dense box and both vertex buffers
  kFace2DHeadPose16 = 4,
  kFace2DHeadPose19 = 5,
  kFace2DBoundaryMeasure = 7,
  kFace2DHalfFaceMeasure = 9,
  kFace2DEyeVisibilityMean = 10,
  kFace2DEyeFitUpper = 11,
  kFace2DFaceSide = 12,
  kFace2DSmoothKeyPoints = 13,
  kFace2DLipMaskImage = 14,
};

class Face2DInfo {
 public:
  static constexpr int kLandmarkCount = kFaceLandmarkCount;  // 194
  static constexpr int kVisibilityCount = 142;
  static constexpr int kDensePointCount = kMeshPointCount;  // 414
  static constexpr int kForeheadFirst = 142;                // rebuilt points: 142 to 193
  static constexpr float kHeadPoseDefault = -300.0f;
  // Layout values of the two dense-point buffers (pixels, and pixels / image size).
  static constexpr VertexBufferObjectType kDensePositionLayout = 8;
  static constexpr VertexBufferObjectType kDenseNormalizedLayout = 8;

  Face2DInfo();
  virtual ~Face2DInfo();

  Face2DInfo(const Face2DInfo&) = delete;
  Face2DInfo& operator=(const Face2DInfo&) = delete;

  void SetServiceContext(ServiceContext* context) { m_pServiceContextRef = context; }
  // Makes the two dense-point vertex buffers (isolated objects of the context's resource
  // service); false when either has no GL name.
  bool CreateVertexBuffers();

  // Empties the validity map, zeroes the image size and the same-size flag, marks every
  // point info as not updated and sets the head-pose defaults.
  void Reset();
  // Refills the face from one item of the frame; sizes in pixels, all positive (the service
  // checks them). Always true: what is missing stays not valid.
  bool Update(const FaceDataItem& item, int32_t detectWidth, int32_t detectHeight,
              int32_t imageWidth, int32_t imageHeight);
  // The dense set, its box and both vertex buffers; false when the landmarks are not valid
  // or not required. Computed once per frame.
  bool UpdateDensePoints();

  bool IsValid(int32_t kind) const;

  // 1: the 16-point estimator (kind 4), 0: the 19-point one (kind 5); null for another
  // variant or when the pose cannot be solved. Solved once per frame.
  const PosEstimatorData* GetHeadPose(int variant);

  // False (A and B untouched) when the landmarks are not valid; else the key points stored
  // by SetSmoothKeyPoints this frame, or else the raw ones.
  bool GetSmoothKeyPoints(LVCore::Vector2& a, LVCore::Vector2& b) const;
  void SetSmoothKeyPoints(const LVCore::Vector2& a, const LVCore::Vector2& b);

  // clamp(2.9761899 d / e - 0.6666667, 0, 1) of the eye's lid gap d over its width e; 1.0
  // without landmarks.
  float GetEyeOpenness(bool isLeft) const;
  // Dense-set triangle areas (square pixels); -1 without dense points.
  float GetHalfFaceMeasure(bool isLeft);
  // 1 frontal, 3 when the left half is 2.5 times the right, 2 the other way; -1 without
  // dense points.
  int32_t GetFaceSide();
  // Mean visibility of the eye's 12 contour and iris landmarks.
  float GetEyeVisibilityMean(bool isLeft);
  // GetBoundaryFactor(2.5, 3.5) of the landmarks; -1 without landmarks.
  float GetBoundaryMeasure();
  // The eye's lids looked irregular this frame (IsEyeContourIrregular); false without dense
  // points.
  bool GetEyeFitUpper(bool isLeft);
  bool UpdateEyeFitUpper();
  // Landmarks valid and the side-face test with that threshold.
  bool IsBeyondYaw(float degrees) const;
  bool IsMouthOpen(float threshold) const;
  // Landmarks with x < 0, x > width, y < 0 or y > height; 0 without landmarks.
  int32_t CountLandmarksOutside() const;

  // Occluded-landmark counts over the visibility (below `threshold` is occluded); 0 without
  // landmarks.
  int32_t CountEyeBrowOccluded(bool isLeft, float threshold) const;
  int32_t CountEyeOccluded(bool isLeft, float threshold) const;
  int32_t CountNoseOccluded(float threshold) const;
  int32_t CountLipOccluded(float threshold) const;
  int32_t CountSpecialLipOccluded(float threshold) const;

  // Each builds its point info on first request and refreshes it once per frame; false,
  // with a log line, when the info cannot be made, its input is missing or it did not update.
  bool UpdateNormalLipInfoObj();
  bool UpdateSideFaceLipInfoObj();
  bool UpdateNormalEyeBrowInfoObj(bool isLeft);
  bool UpdateSymEyeBrowPointInfo();
  bool UpdateNormalEyeInfoObj(bool isLeft, bool bIsFitUpper);
  bool UpdateSymEyeInfoObj(bool isLeft, bool bIsFitUpper);
  bool UpdateNormalEyeLashInfoObj(bool isLeft);
  bool UpdateEyePupilInfoObj(bool isLeft);
  bool UpdateFaceNeckPointInfo();
  bool UpdateFacialRefineV2PointInfo();
  // The mirror type the side-face lip takes for this face.
  int32_t GetSideFaceLipMode();

  // The point infos as they stand (null before their first update).
  LipPointInfo* GetNormalLipPointInfo() const { return m_pNormalLipInfo.get(); }
  LipPointInfo* GetSideFaceLipPointInfo() const { return m_pSideFaceLipInfo.get(); }
  NormalEyeBrowPointInfo* GetNormalEyeBrowPointInfo(bool isLeft) const {
    return m_pNormalEyeBrowInfo[isLeft ? 0 : 1].get();
  }
  SymEyeBrowPointInfo* GetSymEyeBrowPointInfo() const { return m_pSymEyeBrowInfo.get(); }
  EyePointInfo* GetNormalEyePointInfo(bool isLeft, bool bIsFitUpper) const {
    return m_pNormalEyeInfo[isLeft ? 0 : 1][bIsFitUpper ? 1 : 0].get();
  }
  EyePointInfo* GetSymEyePointInfo(bool isLeft, bool bIsFitUpper) const {
    return m_pSymEyeInfo[isLeft ? 0 : 1][bIsFitUpper ? 1 : 0].get();
  }
  EyeLashPointInfo* GetNormalEyeLashPointInfo(bool isLeft) const {
    return m_pEyeLashInfo[isLeft ? 0 : 1].get();
  }
  EyePupilPointInfo* GetEyePupilPointInfo(bool isLeft) const {
    return m_pEyePupilInfo[isLeft ? 0 : 1].get();
  }
  FaceNeckPointInfo* GetFaceNeckPointInfo() const { return m_pFaceNeckInfo.get(); }
  FacialRefineV2PointInfo* GetFacialRefineV2PointInfo() const {
    return m_pFacialRefineV2Info.get();
  }

  // Dense points in pixels, and divided by the image size.
  GLVertexBufferObject* GetDensePointBuffer() const { return m_pDensePointBuffer.get(); }
  GLVertexBufferObject* GetDenseNormalizedBuffer() const { return m_pDenseNormalizedBuffer.get(); }
  Image* GetLipMaskImage() const { return m_pLipMaskImage.get(); }

  std::map<int32_t, bool> m_mapValid;
  int32_t m_nImageWidth = 0;
  int32_t m_nImageHeight = 0;
  bool m_bSameSize = false;
  float m_fScaleX = 1.0f;
  float m_fScaleY = 1.0f;
  int32_t m_nLandmarkCount = -1;
  LVCore::Vector2 m_aLandmarks[kLandmarkCount] = {};
  float m_aVisibility[kVisibilityCount] = {};
  float m_aFaceBox[4] = {};  // x, y, width, height
  float m_aCarriedValues[3] = {};
  int32_t m_nGender = 0;  // 0 not given, 1 male, 2 female
  int32_t m_nAge = 30;
  int32_t m_nFaceId = -1;
  bool m_bHasLipMask = false;
  int32_t m_nDensePointCount = -1;
  LVCore::Vector2 m_aDensePoints[kDensePointCount] = {};
  float m_aDenseBox[4] = {};  // x, y, width, height
  float m_fDenseBoxAreaRatio = 1.0f;
  PosEstimatorData m_stHeadPose16;
  PosEstimatorData m_stHeadPose19;
  float m_fBoundaryMeasure = -1.0f;
  float m_fHalfFaceMeasure[2] = {-1.0f, -1.0f};  // left, right
  float m_fEyeVisibilityMean[2] = {};            // left, right
  int32_t m_nFaceSide = -1;
  bool m_bEyeFitUpper[2] = {};  // left, right
  LVCore::Vector2 m_stSmoothKeyPointA;
  LVCore::Vector2 m_stSmoothKeyPointB;

 private:
  void SetValid(int32_t kind, bool valid) { m_mapValid[kind] = valid; }
  bool IsRequired(int32_t kind) const;
  uint8_t* Scratch() const;
  GLResourceService* Resources() const;
  void UpdateLandmarks(const FaceDataItem& item);
  void RebuildForehead();
  void UpdateLipMaskImage(const FaceDataItem& item, int32_t detectWidth, int32_t detectHeight);
  void RawSmoothKeyPoints(LVCore::Vector2& a, LVCore::Vector2& b) const;

  std::shared_ptr<Image> m_pLipMaskImage;
  std::shared_ptr<GLVertexBufferObject> m_pDensePointBuffer;
  std::shared_ptr<GLVertexBufferObject> m_pDenseNormalizedBuffer;

  std::shared_ptr<LipPointInfo> m_pNormalLipInfo;
  std::shared_ptr<LipPointInfo> m_pSideFaceLipInfo;
  std::shared_ptr<NormalEyeBrowPointInfo> m_pNormalEyeBrowInfo[2];  // left, right
  std::shared_ptr<SymEyeBrowPointInfo> m_pSymEyeBrowInfo;
  std::shared_ptr<EyePointInfo> m_pNormalEyeInfo[2][2];  // [left, right][fit-upper off, on]
  std::shared_ptr<EyePointInfo> m_pSymEyeInfo[2][2];
  std::shared_ptr<EyeLashPointInfo> m_pEyeLashInfo[2];
  std::shared_ptr<EyePupilPointInfo> m_pEyePupilInfo[2];
  std::shared_ptr<FaceNeckPointInfo> m_pFaceNeckInfo;
  std::shared_ptr<FacialRefineV2PointInfo> m_pFacialRefineV2Info;

  bool m_bHeadPoseTried[2] = {};  // by variant: solved once a frame, failed or not

  ServiceContext* m_pServiceContextRef = nullptr;  // not owned
};

}  // namespace ServiceEngine
