#pragma once
// The eye materials of a bright-eye cell: one image per eye painted on the standard face
// template, the part of each image the eye mesh covers (its refined ROI, the template's eye
// rectangle), the meshes that map material space onto a face, and per frame the GL buffers of
// the current face. Either the 2D face service's eye grid is used, or the record cuts its own
// meshes out of the whole-face template over the two eye rectangles.
//
//   auto eyes = std::make_shared<EyeMaterialInfo>();
//   eyes->SetServiceContext(context);
//   eyes->SetMaterialPath(left, true).SetMaterialPath(right, false).SetModelVersion(1);
//   eyes->Initialize();                                        // from the cell's Initialize
//   per frame: eyes->SetGridMeshInfo(); per face: if (eyes->UpdateEyeInfoObj(face) &&
//     eyes->SetFaceVertexBuffer(face)) { box = eyes->GetLeftEyeRect(face, w, h); ... }
//
// Before Initialize only the setters act; after a successful one only the updates do. A
// failed update leaves the record not initialised, and the cell draws nothing until a later
// update or Initialize succeeds.

#include <cstdint>
#include <memory>
#include <string>

#include "core/Rect.h"
#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {
class Face2DInfo;
class GLElementBuffer;
class GLTexture;
class GLVertexBufferObject;
class WholeFaceRoiMeshBufferInfo;
}  // namespace ServiceEngine

namespace EffectEngine {

class EyeMaterialInfo : public ServiceEngine::ServiceContextProtocol {
 public:
  EyeMaterialInfo();
  ~EyeMaterialInfo() override;

  // Setters; each does nothing once the record is initialised.
  EyeMaterialInfo& SetMaterialPath(const std::string& path, bool isLeft);
  // rect: x, y, width, height in template pixels, each truncated toward zero.
  EyeMaterialInfo& SetOrgRoiRect(const float rect[4], bool isLeft);
  EyeMaterialInfo& SetModelVersion(int32_t version);
  EyeMaterialInfo& SetEnableEyeGridFlag(bool enable);

  // True at once when initialised; else refines the ROIs, builds the meshes and loads both
  // textures, and is initialised when all of that succeeded.
  bool Initialize();

  // Run-time changes; each acts only when initialised and clears that state when what it
  // rebuilds fails. An empty path is ignored.
  void UpdateMaterialPath(const std::string& path, bool isLeft);
  void UpdateOrgRoiRect(const float rect[4], bool isLeft);
  void UpdateModelVersion(int32_t version);
  void UpdateEnableEyeGridFlag(bool enable);

  // The template's eye rectangles of the model version (1 normal, any other symmetric) into
  // the refined ROIs, and per eye whether its org ROI holds them and must be cut.
  void GetRefineRoiRect();
  // Own ROI meshes when the eye grid is off; true when both are built (at once with the grid).
  bool MeshInfoProcess();
  // Per eye with a path and a valid ROI: the material, cut to the refined ROI when the org ROI
  // is larger. True when both textures are present.
  bool LoadMaterial();

  // Per frame: the material-space buffers of both eyes; false when any is missing (also with
  // the eye grid and a version other than 1 or 2).
  bool SetGridMeshInfo();
  // The face's eye point data for this record's meshes; false when missing.
  bool UpdateEyeInfoObj(ServiceEngine::Face2DInfo* face);
  // The frame-space buffers of the face for both eyes; false when any is missing.
  bool SetFaceVertexBuffer(ServiceEngine::Face2DInfo* face);

  // The eye's box on a frame of width x height pixels, from twelve of the face's dense
  // points: their extent rounded half away from zero and clamped to the frame. Points wholly
  // outside give a width or height of 0, a box that covers no pixel and is not drawn; so does
  // a face without dense points this frame.
  LVCore::Rect_<float> GetLeftEyeRect(const ServiceEngine::Face2DInfo* face, int width,
                                      int height) const;
  LVCore::Rect_<float> GetRightEyeRect(const ServiceEngine::Face2DInfo* face, int width,
                                       int height) const;

  bool m_bEnableEyeGrid = false;
  int32_t m_nModelVersion = 1;  // 1 normal eye mesh, 2 symmetric

  std::string m_strLeftMaterialPath;
  LVCore::Rect_<int> m_LeftOrgRoiRect{0, 0, 1000, 1500};
  bool m_bLeftRoiValid = false;
  LVCore::Rect_<int> m_LeftRefineRoiRect{0, 0, 0, 0};
  bool m_bLeftCrop = false;
  std::shared_ptr<ServiceEngine::GLTexture> m_pLeftMaterialTexture;
  std::shared_ptr<ServiceEngine::WholeFaceRoiMeshBufferInfo> m_pLeftRoiMeshBufferInfo;

  std::string m_strRightMaterialPath;
  LVCore::Rect_<int> m_RightOrgRoiRect{0, 0, 1000, 1500};
  bool m_bRightRoiValid = false;
  LVCore::Rect_<int> m_RightRefineRoiRect{0, 0, 0, 0};
  bool m_bRightCrop = false;
  std::shared_ptr<ServiceEngine::GLTexture> m_pRightMaterialTexture;
  std::shared_ptr<ServiceEngine::WholeFaceRoiMeshBufferInfo> m_pRightRoiMeshBufferInfo;

  bool m_bIsInit = false;

  // Not owned: the 2D face service's or this record's meshes, and the current face's points;
  // valid for the current face only.
  ServiceEngine::GLVertexBufferObject* m_pLeftMaterialVertexBuffer = nullptr;
  ServiceEngine::GLElementBuffer* m_pLeftElementBuffer = nullptr;
  ServiceEngine::GLVertexBufferObject* m_pLeftFaceVertexBuffer = nullptr;
  ServiceEngine::GLVertexBufferObject* m_pRightMaterialVertexBuffer = nullptr;
  ServiceEngine::GLElementBuffer* m_pRightElementBuffer = nullptr;
  ServiceEngine::GLVertexBufferObject* m_pRightFaceVertexBuffer = nullptr;

 private:
  // The rebuild of the ROI-dependent state shared by the three geometry updates.
  void RebuildAfterUpdate(const char* function);
};

}  // namespace EffectEngine
