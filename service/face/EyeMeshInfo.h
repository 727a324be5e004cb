#pragma once
// The eye meshes that eye shadow and eyelash materials are drawn with, and their per-frame
// positions.
//
// An eye base is 140 points in template pixels around one eye of the template's material
// landmarks: the eye contour (24), ring 1 inside the eye (24), rings 2-4 outside it (24
// each) and a frame of 20 points on a box around the eye, with one list of 774 indices over
// them. The eye and eyelash mesh infos map a base through a caller's rectangle into texture
// coordinates; the eye and eyelash point infos fit the base onto a face's eye.
//
// Contour and rings are numbered alike: 13 upper-lid samples from the outer to the inner
// corner, then the 11 inner samples of the lower lid from the inner corner back to the outer.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Vector2.h"
#include "service/face/FacePartMeshBufferInfo.h"
#include "service/face/FacePartPointInfo.h"
#include "service/face/ModelFace2D.h"

namespace ServiceEngine {

class GLResourceService;

class EyeBaseMeshInfo {
 public:
  static constexpr int kContourPointCount = 10;
  static constexpr int kLidSampleCount = 13;
  static constexpr int kRingPointCount = 2 * kLidSampleCount - 2;  // 24
  static constexpr int kFramePointCount = 20;
  static constexpr int kPointCount = 5 * kRingPointCount + kFramePointCount;  // 140
  static constexpr int kIndexCount = 774;

  // version 1 (normal) or 2 (symmetric) is also the template mode the base is built in.
  EyeBaseMeshInfo(int version, bool isLeft);
  virtual ~EyeBaseMeshInfo();

  EyeBaseMeshInfo(const EyeBaseMeshInfo&) = delete;
  EyeBaseMeshInfo& operator=(const EyeBaseMeshInfo&) = delete;

  // Sets the template's mode to the version and builds the points from its material
  // landmarks and mesh points; true at once when built. False, silently, without a template;
  // false when the points do not come to kPointCount.
  bool GenerateLandmark(ModelFace2D* face);
  bool IsBuilt() const { return m_bBuilt; }

  uint8_t m_bIsLeft = 0;
  int32_t m_nVersion = 1;
  // Outer corner, upper lid, inner corner, then inner corner, lower lid, outer corner.
  LVCore::Vector2 m_aContour[kContourPointCount] = {};
  std::unique_ptr<LVCore::Vector2[]> m_pMeshLandmark;
  int32_t m_nMeshLandmarkCount = 0;
  std::vector<uint16_t> m_vIndices;
  int32_t m_nIndexCount = 0;

 protected:
  // Appends the kLidSampleCount samples of the spline through one lid's five points.
  virtual void ResampleLid(const LVCore::Vector2 (&lid)[5],
                           std::vector<LVCore::Vector2>& out) const;

 private:
  // Appends one ring built on the ten contour points.
  void AppendRing(const LVCore::Vector2 (&contour)[kContourPointCount],
                  std::vector<LVCore::Vector2>& out) const;

  bool m_bBuilt = false;
};

// The 140 texture coordinates of a base through a rectangle of the template canvas, and the
// base's indices.
class EyeMeshBufferInfo : public FacePartMeshBufferInfo {
 public:
  explicit EyeMeshBufferInfo(std::shared_ptr<const EyeBaseMeshInfo> base,
                             GLResourceService* resources = nullptr);
  ~EyeMeshBufferInfo() override;

  // True at once when built. False, silently, without a built base or the scratch block;
  // false for a rectangle without area.
  bool Build(const ModelFace2D::RegionRect& rect, uint8_t* scratch);

  const EyeBaseMeshInfo* GetBase() const { return m_pBase.get(); }

 protected:
  // Writes the base's points through rect into uv (kPointCount points) and uploads them with
  // the indices; the built flag is left to the caller.
  bool UploadBase(const ModelFace2D::RegionRect& rect, LVCore::Vector2* uv);

  std::shared_ptr<const EyeBaseMeshInfo> m_pBase;
};

// The eye mesh for lashes: the same coordinates, a CPU copy of them, and two values of the
// base's contour the lash fit lifts around.
class EyeLashMeshBufferInfo : public EyeMeshBufferInfo {
 public:
  explicit EyeLashMeshBufferInfo(std::shared_ptr<const EyeBaseMeshInfo> base,
                                 GLResourceService* resources = nullptr);
  ~EyeLashMeshBufferInfo() override;

  // As EyeMeshBufferInfo::Build, keeping the coordinates and the two contour values.
  bool Build(const ModelFace2D::RegionRect& rect, uint8_t* scratch);

  std::vector<LVCore::Vector2> m_vTexCoords;
  float m_fContourX = 0.0f;  // x of the lid apex (contour point 2)
  float m_fContourY = 0.0f;  // y of the inner corner (contour point 4)
};

// A face's eye: the base fitted onto the eye corners (affine) and then onto the lids (rigid).
class EyePointInfo : public FacePartPointInfo {
 public:
  // version 1 normal, 2 symmetric; with fitUpper only the upper lid steers the fine fit.
  EyePointInfo(bool isLeft, int version, bool fitUpper, GLResourceService* resources = nullptr);
  ~EyePointInfo() override;

  // contourFlag: the eye's lids were found irregular (IsEyeContourIrregular). Uploads nothing
  // for a set that is not 194 points, a mesh that is not built, a base of another side or
  // version, or a fit that is not finite.
  void Update(const LVCore::Vector2* landmarks, int count, int width, int height,
              const EyeMeshBufferInfo* mesh, bool contourFlag, uint8_t* scratch);

  bool m_bIsLeft = true;
  int32_t m_nVersion = 1;
  bool m_bIsFitUpper = false;
};

// A face's eye for lashes: the base lifted for a turned face, then fitted like the eye.
class EyeLashPointInfo : public FacePartPointInfo {
 public:
  EyeLashPointInfo(bool isLeft, int version, GLResourceService* resources = nullptr);
  ~EyeLashPointInfo() override;

  // As EyePointInfo::Update; contourFlag moves the lid targets 0.1 pixel away from the brow.
  void Update(const LVCore::Vector2* landmarks, int count, int width, int height,
              const EyeLashMeshBufferInfo* mesh, bool contourFlag, uint8_t* scratch);

  // max(1.8 - 1.8 r, 0), r the width of this eye over the other's; 0 when the other eye has
  // no width. landmarks must hold 194 points.
  static float YawFactor(const LVCore::Vector2* landmarks, bool isLeft);

  bool m_bIsLeft = true;
  int32_t m_nVersion = 1;
  float m_fYawFactor = 0.0f;  // of the last update
};

}  // namespace ServiceEngine
