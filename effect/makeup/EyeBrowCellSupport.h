#pragma once
// What the eyebrow and 2D eyelash cells share, whether they dress one side, both sides or the
// symmetric brows: what differs between a brow and a lash (the side key, the template
// rectangles, the robust eye points, the mesh and point info of a side, the class names and
// labels), the data check of a side's mesh, the colour-layer filter of a mask choice, the
// mask-option items, and the drawing of one part of one face into the frame.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "core/Rect.h"
#include "effect/makeup/EyeShadowCellSupport.h"

namespace ServiceEngine {
class Face2DInfo;
class Face2DService;
class FacePartMeshBufferInfo;
class FacePartPointInfo;
class GLBlendColorLayerBaseFilter;
class GLDoubleBuffer;
class ServiceContext;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectBaseCell;
class ParamColorControl;
class ParamComboBoxControl;

// The points where the brow cells and the lash cells differ.
struct BrowPartKind {
  const char* singleClassName;  // heads the messages of the one-side cells
  const char* groupClassName;   // heads the messages of the both-side cells
  const char* sideKey;          // "IsLeftEyeBrow" or "IsLeftEyeLash"
  const char* meshName;         // "<class>::CheckData::<meshName> is invalid!"
  const char* sideLabel[2];     // the "MakeUpPart" item of the one-side cells, left then right
  const char* pairLabel;        // the "MakeUpPart" item of the both-side cells
  // Model-face rectangle index of each side's material frame, left then right.
  int32_t templateRect[2];
  // Face material types of the both-side cells, left then right.
  int32_t materialType[2];
  // The robust eye points (face data 15) are needed.
  bool needsRobustEyes;
  bool (*checkMesh)(ServiceEngine::Face2DService& faces, bool isLeft);
  const ServiceEngine::FacePartMeshBufferInfo* (*getMesh)(const ServiceEngine::Face2DService& faces,
                                                          bool isLeft);
  bool (*updatePoints)(ServiceEngine::Face2DInfo& face, bool isLeft);
  const ServiceEngine::FacePartPointInfo* (*getPoints)(const ServiceEngine::Face2DInfo& face,
                                                       bool isLeft);
};

extern const BrowPartKind kEyeBrowPart;
extern const BrowPartKind kEyeLashPart;

// The material frame of one side on the model face of `faces`; false (rect untouched) without
// a model face.
bool GetBrowPartTemplateRect(const ServiceEngine::Face2DService* faces, const BrowPartKind& kind,
                             bool isLeft, LVCore::Rect_<int>& rect);

// Whether `org` (the rectangle the first material covers) holds `frame` whole: its corner is
// not past the frame's and the frame's far edges are not past its own.
bool BrowMaterialRectHolds(const LVCore::Rect_<int>& org, const LVCore::Rect_<int>& frame);

// The mesh of each side in `sides`, built on first use; at the first that is missing
// "<className>::CheckData::<meshName> is invalid!" is logged and the rest are not checked.
bool CheckBrowPartMeshes(ServiceEngine::Face2DService& faces, const BrowPartKind& kind,
                         const char* className, std::initializer_list<bool> sides);

// The colour-layer filter of a mask choice: the material is mask 0 (red channel), the
// face-parsing mask (region code -1: none) the extra mask in the region code's channel,
// through its 3x3 matrix for form 2, blended by `blendMode`. A form the filters do not know
// makes no new filter: the one `filter` holds, if any, is set up again. `filter` keeps only a
// filter that initialised; the answer is whether it holds one.
bool InitBrowColorFilter(std::shared_ptr<ServiceEngine::GLBlendColorLayerBaseFilter>& filter,
                         ServiceEngine::ServiceContext* context, bool forceDisableFetch,
                         int32_t blendMode, int32_t regionCode, int32_t form);

// The "MaskType" combo: -1 (none) and the face-parsing regions 0 to 14.
ParamComboBoxControl* AddBrowMaskControl(EffectBaseCell& cell, int32_t mask,
                                         std::function<void(int32_t)> apply);

// The "MaskType" combo and the face-parsing form combo over `mask` and `form`. A change
// stores its value; a mask change then runs `maskApplied`; either change then runs
// `dataChanged` (the cell counts its required data again and makes its filters again).
void AddBrowMaskChoiceControls(EffectBaseCell& cell, int32_t& mask, int32_t& form,
                               std::function<void()> maskApplied,
                               std::function<void()> dataChanged);

// How a colour-layer filter takes one part: the material is mask 0, the face-parsing mask is
// mask 1 (through the filter's matrix for the unwarped form); the mesh is drawn as the layer.
EyeShadowDraw ColorLayerBrowDraw(ServiceEngine::GLBlendColorLayerBaseFilter& filter,
                                 bool useMask, int32_t form);

// The colour-layer cells' own keys: "BlendType" and "MixColor" (a bad colour is logged
// under `className`), read after the base keys.
void ReadBrowMixColorKeys(const LVCore::lv_json& json, const char* className,
                          int32_t& blendType, float color[3]);

// The name, "Type", "BlendType" and "MixColor" keys, written ahead of the base keys.
void WriteBrowMixColorKeys(LVCore::lv_json& json, const std::string& effectName,
                           const std::string& type, int32_t blendType, const float color[3]);

// The "纯色图层" colour control over `color` (0 to 1 per channel, shown as 0 to 255).
ParamColorControl* AddBrowMixColorControl(EffectBaseCell& cell, float color[3]);

// Draws one part of `face` at `strength`: skipped below the least strength (NaN too). Binds
// the face's own face-parsing mask (forms 1 and 2, with its matrix for 2), sets the strength,
// copies `region` (frame pixels) to the back without framebuffer fetch and draws the part with
// the points' positions and mask coordinates and the mesh's coordinates and index list
// `indexSlot`. True when it was drawn.
bool DrawBrowPart(const EyeShadowDraw& draw, ServiceEngine::Face2DService& faces,
                  const ServiceEngine::Face2DInfo& face, float strength,
                  const ServiceEngine::FacePartPointInfo& points,
                  const ServiceEngine::FacePartMeshBufferInfo& mesh, int indexSlot,
                  const LVCore::Rect_<float>& region, ServiceEngine::GLDoubleBuffer& frame);

}  // namespace EffectEngine
