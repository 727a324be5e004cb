#pragma once
// What the two blush cells ("MakeupBlusherNormal" of type "Color" or "Image") share: the
// material images and their rectangle on the model face, the meshes that carry the material
// onto each face (one for all faces, or front, left-side and right-side ones), the skin or
// face-parsing mask that limits the blush, the occlusion smoothing, the per-frame data check,
// the keys and their export, and the tuning controls. The variants make the blend filter and
// draw each face through RenderBlushFaces.
//
// Keys: "Paths" (each joined to the effect's folder), "RoiRect", "ModelVersion", "Opacity"
// (0 to 100), and in "TypeOpt": "Shelter" or "ShelterList", "Mask" (0 none, 1 skin, 2 to 16
// face-parsing regions), "Mesh" (0 one mesh, 1 front and sides, 2 front faces only),
// "FaceParsingMaskType" (0 all-in-one, 1 per face warped, 2 per face unwarped) and
// "ForceUseShelter"; then the base's.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Rect.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/makeup/MakeupCellSupport.h"

namespace ServiceEngine {
class Face2DInfo;
class GLBaseFilter;
class GLTexture;
class WholeFaceRoiMeshBufferInfo;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectMakeupBlusherNormalBaseCell : public EffectBaseCell {
 public:
  ~EffectMakeupBlusherNormalBaseCell() override;

  // The keys above; a wrong JSON type raises the reader's type error. Declares no face data
  // and builds no controls: the variants' reads finish that.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // The material files, "RoiRect", "ModelVersion", "Opacity", "TypeOpt", then the base's
  // keys; nothing while the cell is disabled. The variants write their keys first.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // "Effect:<name>(<type>) isInit: <flag>." and the degree, at the verbose level only.
  void Dump() override;
  // The nine shared controls, then the base's.
  void GenerateParamControls() override;
  // 0, 1, 2, and 19 for the skin mask or 9 + form for a face-parsing mask.
  void DeclareRequireData() override;

  // The variant's blend filter for the current mask choice and form; false when none.
  virtual bool InitFilter() = 0;

  // The mask flags and the occlusion switch from the mask choice, the list and the force flag.
  void UpdateSwitchState();
  // m_refineRoiRect and m_bNeedRefineRoi: the material rectangle cut to the model face.
  void GetRefineRoiRect();
  // The mesh buffers the mesh kind needs, each built at m_nModelVersion; m_bIsMeshValid.
  void BuildMeshBuffers();
  // The mesh to draw `face` with; null skips the face.
  std::shared_ptr<ServiceEngine::WholeFaceRoiMeshBufferInfo> SelectMeshBuffer(
      ServiceEngine::Face2DInfo* face) const;
  // One texture per path from the material pool (the first cut when needed); true when the
  // list holds one entry per path and at least one.
  bool LoadMaterial();
  // The mask channel of the mask choice, -1 for none.
  int32_t GetMaskRegionCode() const;
  // The product of the face's occlusion weights over m_vecShelterList.
  float GetShelterFactor(int32_t faceId) const;
  // Whether this frame has faces and the data the mask needs; a missing mask is logged.
  bool CheckData();

  std::string m_strType;
  std::vector<std::string> m_vecPaths;
  float m_fOpacity = 1.0f;
  LVCore::Rect_<int> m_orgRoiRect{0, 0, 0, 0};
  int32_t m_nModelVersion = 1;
  std::vector<int32_t> m_vecShelterList;
  int32_t m_nMaskOption = 0;
  int32_t m_nMeshType = 0;
  int32_t m_nFaceParsingMaskType = 0;
  bool m_bNeedRefineRoi = false;
  LVCore::Rect_<int> m_refineRoiRect{0, 0, 0, 0};
  std::vector<std::shared_ptr<ServiceEngine::GLTexture>> m_vecMaterialTextures;
  bool m_bUseFaceParsingMask = false;
  bool m_bUseSkinMask = false;
  std::shared_ptr<ServiceEngine::WholeFaceRoiMeshBufferInfo> m_pFrontMeshBuf;
  std::shared_ptr<ServiceEngine::WholeFaceRoiMeshBufferInfo> m_pLeftMeshBuf;
  std::shared_ptr<ServiceEngine::WholeFaceRoiMeshBufferInfo> m_pRightMeshBuf;
  bool m_bIsMeshValid = false;
  bool m_bUseShelter = false;
  bool m_bForceUseShelter = false;
  bool m_bSaveOrgData = false;

 protected:
  EffectMakeupBlusherNormalBaseCell();

  // How a variant draws: its filter, the slot of the skin or face-parsing mask, the filter's
  // 3x3 mask matrix (null when it has none), and the draw of one face's mesh.
  struct BlushDraw {
    ServiceEngine::GLBaseFilter* filter = nullptr;
    int maskSlot = 0;
    float* maskMatrix = nullptr;
    std::function<void(float strength)> setStrength;
    std::function<void(ServiceEngine::Face2DInfo& face,
                       ServiceEngine::WholeFaceRoiMeshBufferInfo& mesh)>
        drawMesh;
  };

  // The shared Initialize: rectangle, meshes, materials, then the filter.
  bool InitializeBlush();
  // Whether this frame is drawn: a target, initialised, an active degree, CheckData.
  bool ShouldRender(ServiceEngine::GLDoubleBuffer* target);
  // The frame's mask into its slot, then each face with enough strength and a mesh drawn
  // into the front buffer of `target`.
  void RenderBlushFaces(ServiceEngine::GLDoubleBuffer& target, const BlushDraw& draw);
  // The variant's controls ask for the filter again.
  void RebuildFilter() { m_bIsInit = InitFilter(); }
  // The filter form the variant makes for the mask choice: the skin mask takes form 0.
  int32_t MaskFilterForm() const { return m_nMaskOption == 1 ? 0 : m_nFaceParsingMaskType; }
  // SetUpMakeupFilter with the cell's context, its fetch choice and `blendMode`.
  template <typename Filter>
  bool SetUpBlendFilter(std::shared_ptr<Filter> made, std::shared_ptr<Filter>& current,
                        int32_t blendMode) {
    return SetUpMakeupFilter(std::move(made), current, m_pServiceContextRef,
                             m_bForceDisableFBOFetch, [blendMode](Filter& filter) {
                               filter.m_nBlendMode = blendMode;
                               return true;
                             });
  }

 private:
  std::shared_ptr<ServiceEngine::WholeFaceRoiMeshBufferInfo> BuildMeshBuffer(int half);
  // Counts the face data again after a mask option changed, then rebuilds the filter.
  void RefreshMaskOptions();
};

}  // namespace EffectEngine
