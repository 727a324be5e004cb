#pragma once
// Foggy skin retouch face by face ("RetouchFoggy", "FaceMask"), each face with its own
// strength and only where a whole-face material mask says so: per face, the statistics under
// a scissor around the face, the material mask painted through the face mesh, and the
// process pass with the face mask and the protection mask (segmentation mask 19, else white),
// scissored to the face rectangle and drawn into the front buffer (never swapped).

#include <array>
#include <memory>
#include <string>

#include "core/Rect.h"
#include "effect/retouch/EffectRetouchFoggyBaseCell.h"

namespace ServiceEngine {
class GLElementBuffer;
class GLNormalWarpFilter;
class GLVertexBufferObject;
}  // namespace ServiceEngine

namespace EffectEngine {

class WholeFaceMaterialInfo;

class EffectRetouchFoggyFaceMaskCell : public EffectRetouchFoggyBaseCell {
 public:
  // Frame pixels the statistics scissor reaches beyond the face rectangle on every side.
  static constexpr float kStatisticsMargin = 10.0f;

  EffectRetouchFoggyFaceMaskCell();
  ~EffectRetouchFoggyFaceMaskCell() override;

  // The shared keys, then a new material record ("Path", "RoiRect", "ModelVersion",
  // "ContainNeck"); builds the tuning controls when the parameter-control switch is on.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // "EffectName", "Type", the material keys (and, with `outputDirectory` not empty, the
  // material file into it), then the shared keys.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // Initialises the material record; initialised with the degree parameter, the filters and
  // an initialised record. Retried on every call until then.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The material controls, then the foggy ones.
  void GenerateParamControls() override;
  // Face data items 0, 2, 1 and 45.
  void DeclareRequireData() override;
  bool ReInitialize() override;
  // The shared filters, then the mask warp filter (no region mode).
  bool InitFilter() override;

  // The statistics scissor of a face rectangle (frame pixels) in processing pixels: the
  // rectangle grown by kStatisticsMargin on every side, scaled by (sx, sy), each value
  // truncated (x, y, width, height).
  static std::array<int, 4> StatisticsScissor(const LVCore::Rect_<float>& rect, float sx, float sy);

  // Whether the cell can draw: degree parameter, filters and an initialised record.
  bool IsReady() const;

  std::shared_ptr<ServiceEngine::GLNormalWarpFilter> m_pMaskWarpFilter;
  std::shared_ptr<WholeFaceMaterialInfo> m_pMaterialInfo;
  ServiceEngine::GLVertexBufferObject* m_pMaterialCoordBuffer = nullptr;  // this frame only
  ServiceEngine::GLElementBuffer* m_pMaterialIndexBuffer = nullptr;       // this frame only
};

}  // namespace EffectEngine
