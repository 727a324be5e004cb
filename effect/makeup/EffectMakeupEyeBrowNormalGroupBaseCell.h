#pragma once
// What the eyebrow and 2D eyelash cells of both sides share ("MakeupEyeBrowNormalGroup" of
// type "Color" or "Image", "MakeupEyeLashNormalGroup" of type "Image"), over the pair base
// (each side's material cut to that side's frame on the model face): the side mesh check, the
// drawing of one side of a face and the part controls. Brows and lashes are one body over the
// table of their differences; the variants make the two filters and hand each side's filter
// to the draw. Keys: the pair base's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effect/makeup/EffectMakeupSidePairBaseCell.h"
#include "effect/makeup/EyeBrowCellSupport.h"

namespace ServiceEngine {
class Face2DInfo;
class Face2DService;
class FacePartMeshBufferInfo;
class GLDoubleBuffer;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectMakeupBrowPartGroupBaseCell : public EffectMakeupSidePairBaseCell {
 public:
  ~EffectMakeupBrowPartGroupBaseCell() override;

  const BrowPartKind& GetPartKind() const { return *m_pPartKind; }

  // Borrowed from the face service, looked up again by every Render.
  const ServiceEngine::FacePartMeshBufferInfo* m_pLeftMeshBuf = nullptr;
  const ServiceEngine::FacePartMeshBufferInfo* m_pRightMeshBuf = nullptr;

 protected:
  // `leftItem` and `rightItem`: the part option's two items.
  EffectMakeupBrowPartGroupBaseCell(const BrowPartKind& kind, const char* leftItem,
                                    const char* rightItem);

  // Both sides' part meshes (the right tried only after the left); a miss is logged.
  bool CheckSideMeshes(ServiceEngine::Face2DService& faces) override;
  // Each face with a degree above 0, its left side then its right, through m_aSideDraw on
  // m_pLeftMeshBuf and m_pRightMeshBuf, which the variant sets first.
  void RenderFaces(ServiceEngine::GLDoubleBuffer& target);
  // One side of `face` at the cell's opacity times `degree` (times the side's occlusion factor
  // when its switch is on): skipped below the least strength or when the side's points cannot
  // be updated. True when it was drawn.
  bool RenderSide(ServiceEngine::GLDoubleBuffer& target, ServiceEngine::Face2DInfo& face,
                  float degree, bool isLeft);
  // The variant's greyed "MakeUpPart" and "ProcessType" combos, then "BlendType", whose change
  // stores the blend type in `blendType` and makes both filters again.
  void AddPartControls(const char* processLabel, int32_t& blendType);

  // How each side (left, right) is handed to its filter; set by the variant's Render for its
  // frame only.
  EyeShadowDraw m_aSideDraw[2];

 private:
  const BrowPartKind* m_pPartKind;
};

class EffectMakeupEyeBrowNormalGroupBaseCell : public EffectMakeupBrowPartGroupBaseCell {
 public:
  ~EffectMakeupEyeBrowNormalGroupBaseCell() override;

  // One brow of `face`, during the variant's Render (outside it nothing is drawn).
  bool RenderLeftEyeBrow(ServiceEngine::GLDoubleBuffer* doubleBuffer,
                         ServiceEngine::Face2DInfo* face, float degree);
  bool RenderRightEyeBrow(ServiceEngine::GLDoubleBuffer* doubleBuffer,
                          ServiceEngine::Face2DInfo* face, float degree);

 protected:
  EffectMakeupEyeBrowNormalGroupBaseCell();
};

}  // namespace EffectEngine
