#pragma once
// Face reshaping part by part through transform grids. Each configured part keeps one grid
// generator that turns the face's landmarks and per-slider strengths into a warp mesh. Per
// face the meshes are either accumulated into a packed offset texture and the frame warped
// through it once (offset path), or drawn directly with the mesh warp filter (common-mesh
// path). With the UV map active, both paths write the frame's offset map instead.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class Face2DInfo;
class FacialTransGridGenerator;
class GLDoubleBuffer;
class GLElementBuffer;
class GLFacialRefineNormalMeshWarpFilter;
class GLFrameBufferObject;
class GLVertexBufferObject;
}  // namespace ServiceEngine

namespace EffectEngine {

class DegreeParam;
class GLFacialRefineFuseOffsetFilter;
class GLFacialRefineWarpFilter;

// One entry of "PartList".
struct FacialRefinePart {
  bool m_bEnabled = false;           // the generator was made and took the part's extra lists
  bool m_bEnableDymGrid = false;     // the generator's profile retriangulation switch
  bool m_bEnablePoseAdjust = false;  // handed to the nose generator; set by the tuning panel
  int32_t m_nType = -1;
  std::vector<float> m_vecDefaultDegreeList;
  std::vector<float> m_vecParamList;
  std::vector<float> m_vecFactorList;
  std::shared_ptr<ServiceEngine::FacialTransGridGenerator> m_pGenerator;
  int32_t m_nCtrlCount = 0;
  // One per control, owned through the cell's degree list.
  std::vector<DegreeParam*> m_vecCtrlDegrees;
  // The slider indices each control sets, parallel to m_vecCtrlDegrees; indices outside
  // m_vecDefaultDegreeList are dropped at Read.
  std::vector<std::vector<int32_t>> m_vecCtrlIndexLists;
  // Occlusion regions whose visibility scales every control of the part.
  std::vector<int32_t> m_vecShelterList;
};

// What the tuning panel keeps per part.
struct FacialRefineEditorRecord {
  int32_t m_nSelectedCtrl = 0;
  std::vector<ParamControlBase*> m_vecPartControls;
  std::map<int32_t, std::vector<ParamControlBase*>> m_mapCtrlControls;
};

class EffectFacialRefineCell : public EffectBaseCell {
 public:
  static constexpr int32_t kDefaultOffsetSize = 280;

  EffectFacialRefineCell();
  ~EffectFacialRefineCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using EffectBaseCell::Write;
  // Every part, enabled or not, with its annotation keys; then the base keys.
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // Once: the five filters and the generators; initialised when all five filters and at
  // least one generator are there.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The tuning panel (in EffectFacialRefineCellControls.cpp).
  void GenerateParamControls() override;
  // Kinds 0, 1 and 2, then 15, 16 or 8 when a part with controls has type 1002, 1003 or 2005.
  void DeclareRequireData() override;
  // The filters made again (after a switch they depend on changed); the initialised state.
  bool ReInitialize() override;

  // The five filters made anew; true when all five initialised.
  bool CreateFilters();
  // The generators of every part with controls made anew; true when at least one part is
  // enabled.
  bool CreateGenerators();
  // Part `index`'s generator made anew from its lists; false for a bad index or when the
  // generator does not take them (the part is then disabled).
  bool CreatePartGenerator(int32_t index);
  // The whole initialisation rule over what is held now: all five filters and at least one
  // enabled part.
  bool IsFullyInitialized() const;
  // The change listener every control degree gets outside the tuning panel: the UV map is
  // told to rebuild while it is in use.
  void InstallDegreeCallback(DegreeParam& degree);
  // Whether the UV map takes the warp this frame.
  bool IsUVMapActive() const;
  // Shows the selected part's controls and its selected control's (tuning panel).
  void UpdateControlVisibility();

  // Builds the part's mesh for `face` into the grid of its generator; false when the part is
  // off for the face, its strengths are all zero or the generator fails.
  bool GeneratePartMesh(FacialRefinePart& part, ServiceEngine::Face2DInfo* face, int32_t width,
                        int32_t height);

  bool m_bCatMullRomSample = false;
  bool m_bForceDisableUVMap = false;
  bool m_bEdgeProtection = false;
  bool m_bFloatData = false;
  bool m_bCommonMesh = false;
  int32_t m_nOffsetWidth = kDefaultOffsetSize;
  int32_t m_nOffsetHeight = kDefaultOffsetSize;

  std::vector<FacialRefinePart> m_vecParts;
  int32_t m_nPartCount = 0;

  std::shared_ptr<GLFacialRefineFuseOffsetFilter> m_pFuseOffsetFilter;
  std::shared_ptr<GLFacialRefineWarpFilter> m_pWarpFilter;
  std::shared_ptr<GLFacialRefineWarpFilter> m_pUVMapWarpFilter;
  std::shared_ptr<ServiceEngine::GLFacialRefineNormalMeshWarpFilter> m_pMeshWarpFilter;
  std::shared_ptr<ServiceEngine::GLFacialRefineNormalMeshWarpFilter> m_pUVMapMeshWarpFilter;

  // Ping and pong, held for one render only.
  ServiceEngine::GLFrameBufferObject* m_pOffsetFBO[2] = {nullptr, nullptr};

  // The common-mesh path's buffers, kept between frames.
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pSrcCoordVbo;
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pDstPosVbo;
  std::shared_ptr<ServiceEngine::GLElementBuffer> m_pIndexEbo;

  // Tuning panel.
  int32_t m_nSelectedPart = 0;
  std::vector<FacialRefineEditorRecord> m_vecEditorRecords;

 private:
  void RenderOffsetPath(ServiceEngine::GLDoubleBuffer& doubleBuffer);
  void RenderCommonMeshPath(ServiceEngine::GLDoubleBuffer& doubleBuffer);
  void RecycleOffsetFbos();
  // Uploads the mesh into the common-mesh buffers; false when a buffer could not be filled.
  bool UploadMesh(const std::vector<float>& texcoords, const std::vector<float>& positions,
                  const uint16_t* indices, int32_t indexCount);
};

}  // namespace EffectEngine
