#pragma once
// High/low-frequency skin retouch face by face. Each face's material rectangle is cut out of
// the frame into a square region of RoiSize x RoiSize, a face mask is drawn into the region by
// warping the material onto the face mesh, the region is blurred, and the process filter
// composites the result over the face's rectangle only, with that face's own strengths. With
// "TargetLips" the region skin mask is the face service's mouth mask and the strengths are
// scaled by the face's occlusion factors of the shelter list. Five region buffers are taken
// from the shared pool at the start of each Render and all go back before it returns.
//
// Keys: the material's ("Path", "RoiRect", "ModelVersion", "ContainNeck"), "RoiSize",
// "TargetLips", "TypeOpt" ("Shelter", "ShelterList"; read only), the family's and the base's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "core/Rect.h"
#include "effect/smoothing/EffectRetouchHLFreqBaseCell.h"

namespace ServiceEngine {
class Face2DInfo;
class GLElementBuffer;
class GLNormalWarpFilter;
class GLVertexBufferObject;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLRetouchHLFreqProcessWithRoiFilter;
class WholeFaceMaterialInfo;

class EffectRetouchHLFreqWithFaceCell : public EffectRetouchHLFreqBaseCell {
 public:
  // Strengths below this leave a face untouched.
  static constexpr float kMinDegree = 0.01f;
  static constexpr int kRoiFboCount = 5;

  EffectRetouchHLFreqWithFaceCell();
  // Gives back any region buffer still held.
  ~EffectRetouchHLFreqWithFaceCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Writes the keys and, with `outputDirectory` not empty, the material file into it.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // As the simple cell's, with the material record between the filters and the curve.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The material controls, "TargetLips", the model version, "RoiSize", the family's, then the
  // base's.
  void GenerateParamControls() override;
  // Face data items 0, 2, 1, 5 with "TargetLips", and 45.
  void DeclareRequireData() override;

  // The family's filters, the warp and the process filter; false, logged, unless all are there.
  bool InitializeFilters() override;
  // The skin mask, then the material's coordinate and index buffers; false without both.
  bool UpdateCanvasSize(int width, int height) override;
  // Initialises the material record, which is kept also when that fails (a later path or ROI
  // change recovers it); true when the record is initialised, else logged.
  bool InitMaterial();
  // Five RGBA region buffers from the shared pool; false, with none held, unless all are valid.
  bool AllocRoiFbos();
  void RecycleRoiFbos();
  // The material on the face mesh into B4, cleared to (0, 0, 0, 1) first.
  void DrawFaceMask(ServiceEngine::Face2DInfo* face, const LVCore::Rect_<float>& rect);
  // B1: the mouth mask with "TargetLips", else the skin mask, else the HSV mask of B0; each
  // over the face rectangle.
  void DrawRoiSkinMask(const LVCore::Rect_<float>& rect, int frameWidth, int frameHeight);
  // The process filter over the face rectangle of the front buffer, reading the back buffer
  // after the rectangle was copied there.
  void CompositeFace(ServiceEngine::GLDoubleBuffer& frame, const LVCore::Rect_<float>& rect,
                     float spot, float retouch);

  std::shared_ptr<ServiceEngine::GLNormalWarpFilter> m_pWarpFilter;
  std::shared_ptr<GLRetouchHLFreqProcessWithRoiFilter> m_pProcessFilter;
  int32_t m_nRoiSize = 400;  // side of the square region buffers, pixels
  bool m_bTargetLips = false;
  std::vector<int32_t> m_vecShelterList;
  // B0 crop, B1 region skin mask, B2 median, B3 Gaussian, B4 face mask.
  ServiceEngine::GLFrameBufferObject* m_pRoiFbos[kRoiFboCount] = {};
  std::shared_ptr<WholeFaceMaterialInfo> m_pMaterialInfo;
  ServiceEngine::GLVertexBufferObject* m_pMaterialCoordBuffer = nullptr;
  ServiceEngine::GLElementBuffer* m_pMaterialIndexBuffer = nullptr;

 protected:
  // Every filter, both degrees, the curve and the record are there.
  bool IsReady() const;
  // Steps a to j for one face; false when the face was skipped.
  bool RenderFace(ServiceEngine::Face2DInfo* face, ServiceEngine::GLDoubleBuffer& frame);
  // The withdraw, declare, register round after a change of the data the cell needs.
  void RedeclareRequireData();
  // The face service's mouth mask of this frame (face data item 5), or null.
  virtual ServiceEngine::GLTexture* GetMouthMask() const;
};

}  // namespace EffectEngine
