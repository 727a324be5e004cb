#pragma once
// Eye reshaping for every face of the frame: spacing and vertical position through the eye
// move warp grid, the angle through a small polygon mesh per eye, and size, height and width
// through radial liquify warps. Six controls, each a (left eye, right eye) pair of values:
// value 2k is the image-left eye of control k, 2k + 1 the image-right eye. Every pass draws
// over what the one before left: the region it draws is copied from the front to the back
// first, and the back is sampled. With the UV map active the passes write its offset map.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Json.h"
#include "core/Vector2.h"
#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class EyeMoveTransGridGenerator;
class Face2DInfo;
class GLDoubleBuffer;
class GLFacialRefineNormalMeshWarpFilter;
}  // namespace ServiceEngine

namespace EffectEngine {

class DegreeParam;
class GLEyesLiquidFilter;

class EffectEyeRefineCell : public EffectBaseCell {
 public:
  static constexpr int32_t kControlCount = 6;
  static constexpr int32_t kValueCount = 2 * kControlCount;
  static constexpr int32_t kAnglePolygonPoints = 20;

  EffectEyeRefineCell();
  ~EffectEyeRefineCell() override;

  // Base keys, "SwitchOpt", "DefaultParamList" (padded to 12 with 0), "FactorList" (missing
  // entries count as 0) and "CtrlList", which replaces the control list; index entries outside
  // 0-11 are dropped. Each repair is logged.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using EffectBaseCell::Write;
  // Nothing for a disabled cell; else "EffectName", "SwitchOpt", "DefaultParamList",
  // "FactorList", "CtrlList", then the base keys.
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // The generator and the filters, once; initialised when there are controls, the plain mesh
  // warp filter and all six liquify filters.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // "强制关闭UVMap逻辑", "CatMullRom采样" and one slider per default value.
  void GenerateParamControls() override;
  // Kinds 0, 1, 2 and 15.
  void DeclareRequireData() override;
  // The filters made again; the initialised state by the whole rule.
  bool ReInitialize() override;

  bool CreateFilters();
  bool IsFullyInitialized() const;
  bool IsUVMapActive() const;

  // Per-eye weights (0..1) of `face` into `weights` (left, right): 1 with the global state's
  // face switch off; else openness and visibility, with the far eye of a turned face following
  // the near one.
  void ComputeEyeWeights(ServiceEngine::Face2DInfo& face, float weights[2]) const;
  // The openness weight of a lid gap over corner distance `m`.
  static float OpennessWeight(float m);
  // The 12 values for `face`: the defaults, each control's strength written at its indices.
  std::vector<float> ComputeValues(ServiceEngine::Face2DInfo* face) const;
  // The factor of control `k`; 0 for a missing entry.
  float Factor(int32_t k) const;

  bool m_bCatMullRomSample = false;
  bool m_bForceDisableUVMap = false;
  std::vector<float> m_vecDefaultParamList;
  std::vector<float> m_vecFactorList;
  // In file order, so that a later entry wins an index; each degree is owned through the
  // base cell's list.
  std::vector<std::pair<DegreeParam*, std::vector<int32_t>>> m_vecCtrlList;

  const int32_t m_nSizeControl = 0;
  const int32_t m_nHeightControl = 1;
  const int32_t m_nAngleControl = 2;
  const int32_t m_nSpacingControl = 3;
  const int32_t m_nWidthControl = 4;
  const int32_t m_nUpDownControl = 5;

  std::shared_ptr<ServiceEngine::GLFacialRefineNormalMeshWarpFilter> m_pMeshWarpFilter;
  std::shared_ptr<ServiceEngine::GLFacialRefineNormalMeshWarpFilter> m_pUVMapMeshWarpFilter;
  // Modes 0, 1, 2 for the frame, then modes 0, 1, 2 for the UV map.
  std::shared_ptr<GLEyesLiquidFilter> m_pLiquidFilters[6];
  std::shared_ptr<ServiceEngine::EyeMoveTransGridGenerator> m_pEyeMoveGenerator;

  // Source and destination angle polygons of the left and the right eye, in pixels.
  std::unique_ptr<LVCore::Vector2[]> m_pAnglePolygons[4];

  // Per-face working values.
  float m_fEyeWeights[2] = {1.0f, 1.0f};
  float m_fInvWidth = 0.0f;
  float m_fInvHeight = 0.0f;
  float m_fAspect = 1.0f;     // h / w
  float m_fInvAspect = 1.0f;  // w / h
  float m_fEyeScale = 0.0f;
  LVCore::Vector2 m_stEyeCenters[2];  // texture units

 private:
  void RenderFace(ServiceEngine::GLDoubleBuffer& frame, ServiceEngine::Face2DInfo& face,
                  const std::vector<float>& values, float invDiagonal);
  void MovePass(ServiceEngine::GLDoubleBuffer& frame, ServiceEngine::Face2DInfo& face,
                const std::vector<float>& values);
  void AnglePass(ServiceEngine::GLDoubleBuffer& frame, ServiceEngine::Face2DInfo& face,
                 const std::vector<float>& values);
  void LiquidPass(ServiceEngine::GLDoubleBuffer& frame, ServiceEngine::Face2DInfo& face,
                  const std::vector<float>& values, int32_t control, int32_t mode,
                  float invDiagonal);
  // Draws one mesh through the mesh warp filter (frame or UV map), the region under its
  // source and destination points copied to the back first.
  void DrawMesh(ServiceEngine::GLDoubleBuffer& frame, const float* positions,
                const float* texcoords, int32_t vertexCount, const uint16_t* indices,
                int32_t indexCount);
};

}  // namespace EffectEngine
