#pragma once
// What the masked filter cells share about their masks.
//
// DL-mask cells weight their effect by a segmentation or face-parsing mask chosen by an int
// "MaskType". There are two numberings: the colour-lookup cell's (0..21, with inverted skin
// masks) and the layer numbering of the colour-layer and image-layer cells (0..18). Each row
// says where the mask texture comes from, which channel combination of it counts (handed to
// the masked filter before its Initialize) and which face-data kind the cell declares.
//
//   InitFilter:          if (!CheckMaskTypeSet(kClass, m_nMaskType)) return false;
//                        filter->m_nMaskChannelType = GetMaskChannelType(numbering, type);
//   DeclareRequireData:  EffectBaseCell::DeclareRequireData();
//                        DeclareMaskRequireData(*this, numbering, m_nMaskType);
//   Render:              GLTexture* mask = GetMaskTexture(context, kClass, numbering, type,
//                                                         invert);   // null: leave the frame
//   controls:            AddMaskTypeControl(*this, numbering, m_nMaskType, reinit);
//
// MT-mask cells warp a face-aligned mask image (a WholeFaceMaterialInfo under the key
// "MaskPath") onto each face and draw their masked filter over each face's rectangle only:
// the record functions of WholeFaceMaterialInfo.h in MaskMaterialForm() for the keys and
// controls, DeclareMaterialMaskRequireData for the face data, RenderMaterialMaskFaces for the
// frame.
//
// Everything here runs on the GL thread and logs with the service tag; the class name in each
// line is the caller's.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Json.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"

namespace ServiceEngine {
class GLBaseFilter;
class GLDoubleBuffer;
class GLFrameBufferObject;
class GLImageInvertFilter;
class GLNormalWarpFilter;
class GLTexture;
class ServiceContext;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectBaseCell;

// "MaskType" of a cell that has none: it cannot initialise.
constexpr int32_t kMaskType_None = -1;

enum class MaskNumbering {
  kLut,    // the colour-lookup DL-mask cell, 0..21
  kLayer,  // the colour-layer and image-layer DL-mask cells, 0..18
};

enum class MaskSource {
  kSegment,             // the segmentation-mask service's texture of nSegmentKind
  kInvertedSegment,     // 1 - that texture (colour-lookup numbering only)
  kFaceParsingNormal,   // the face-parsing normal all-in-one texture
  kFaceParsingFeature,  // the face-parsing feature all-in-one texture
};

struct MaskTypeInfo {
  int32_t nValue;         // the "MaskType" value and the combo item id
  const char* szLabel;    // the tuning combo item's label (UTF-8)
  MaskSource eSource;
  int32_t nSegmentKind;   // segmentation kind of the two segment sources, else -1
  int32_t nChannelType;   // index into the program registry's channel-type table
  int32_t nRequireData;   // face-data kind the cell declares
};

// Every row of a numbering, in value order from 0.
const std::vector<MaskTypeInfo>& GetMaskTypes(MaskNumbering numbering);
// The row of `maskType`; null for kMaskType_None and any value outside the numbering.
const MaskTypeInfo* FindMaskType(MaskNumbering numbering, int32_t maskType);
// The row's channel type; -1 (no channel) for a value outside the numbering.
int32_t GetMaskChannelType(MaskNumbering numbering, int32_t maskType);

// False for kMaskType_None, logged as "<className>::InitFilter::m_nMaskType is
// kMaskType_None".
bool CheckMaskTypeSet(const char* className, int32_t maskType);

// Adds the face-data kind of `maskType` to the cell's list; nothing for a value outside the
// numbering. The caller has cleared the list (the base's DeclareRequireData).
void DeclareMaskRequireData(EffectBaseCell& cell, MaskNumbering numbering, int32_t maskType);

// Turns a source mask into its inverse; what an inverted row hands its segment texture to.
using MaskInverter = std::function<ServiceEngine::GLTexture*(ServiceEngine::GLTexture*)>;

// The mask texture of `maskType` for this frame; null when the source has none, logged as
// "<className>::GetMaskTexture::<what> is nullptr" (the eight texts of the mask sources), or,
// without a line, for a value outside the numbering. An inverted row passes its segment
// texture to `invert` (an empty inverter gives none); only the inverse line is logged when
// either step gives none.
ServiceEngine::GLTexture* GetMaskTexture(ServiceEngine::ServiceContext* context,
                                         const char* className, MaskNumbering numbering,
                                         int32_t maskType, const MaskInverter& invert);

// The inverse of `source` drawn by `filter` (initialised) into `invertedMask`, whose texture
// it returns.
// `invertedMask` is the cell's one kept buffer: taken from the resource service at the
// source's size when missing or of another size (the old one released), else reused. Null
// for a missing or invalid source, without a filter, or when no buffer can be had. The
// inversion runs at every call; when the buffer cannot be bound the filter logs and the
// buffer keeps its previous content.
ServiceEngine::GLTexture* GetInvertedMask(
    ServiceEngine::ServiceContext* context, ServiceEngine::GLImageInvertFilter* filter,
    std::shared_ptr<ServiceEngine::GLFrameBufferObject>& invertedMask,
    ServiceEngine::GLTexture* source);

// The "蒙版选项" combo (key "MaskType") with the numbering's items, selected at `maskType`.
// A change stores the selected id in `maskType`, sets the cell's initialised flag from
// `initFilter`, then withdraws, declares again and (for an enabled cell) registers the
// cell's face data. `maskType` is the cell's member and outlives the control.
void AddMaskTypeControl(EffectBaseCell& cell, MaskNumbering numbering, int32_t& maskType,
                        std::function<bool()> initFilter);

// --- MT-mask cells -----------------------------------------------------------------------

// The side of the square canvas a face's mask is warped into.
constexpr int32_t kMaskCanvasSize = 400;

// The form of the mask record (see WholeFaceMaterialInfo.h): "MaskPath", "RoiRect",
// "ModelVersion" and "ContainNeck" read and written, "RoiRect" written only with a kept source
// or a valid mask texture; the controls "素材路径", "素材Roi框", "带脖子网格" ("ContainNeck"),
// "保存原始数据" ("SaveOrgData") and "模特图版本" (no key; "Ver01-原始模特图",
// "Ver02-左右对称").
const WholeFaceMaterialForm& MaskMaterialForm();

// The record functions in that form.
inline std::shared_ptr<WholeFaceMaterialInfo> ReadMaskMaterial(
    const LVCore::lv_json& json, const std::string& directory,
    ServiceEngine::ServiceContext* context) {
  return ReadWholeFaceMaterial(json, directory, context, MaskMaterialForm());
}

inline void WriteMaskMaterial(const WholeFaceMaterialInfo& material, LVCore::lv_json& json,
                              const std::string& outputDirectory) {
  WriteWholeFaceMaterial(material, json, outputDirectory, MaskMaterialForm());
}

inline void GenerateMaskMaterialControls(EffectBaseCell& cell,
                                         const std::shared_ptr<WholeFaceMaterialInfo>& material,
                                         std::function<bool()> cellReady = nullptr) {
  GenerateWholeFaceMaterialControls(cell, material, MaskMaterialForm(), std::move(cellReady));
}

// Adds the face-data kinds of the material mask (0, 2, 1) to the cell's list, after the
// base's DeclareRequireData.
void DeclareMaterialMaskRequireData(EffectBaseCell& cell);

// The warp filter that draws a material mask into each face's box (warped to its ROI), with
// the cell's fetch switch; null when it does not initialise.
std::shared_ptr<ServiceEngine::GLNormalWarpFilter> MakeMaterialMaskWarpFilter(
    ServiceEngine::ServiceContext* context, bool forceDisableFetch);

// The quad drawn over one face's rectangle by the cell's masked filter: 4 positions in frame
// pixels, 4 mask coordinates and 6 indices, in client memory.
using MaskedQuadDraw = std::function<void(const float* positions, const float* maskCoords,
                                          const uint16_t* indices, int32_t indexCount)>;

// The cell's masked filter and how to drive it, for RenderMaterialMaskFaces.
struct MaskedFaceFilter {
  ServiceEngine::GLBaseFilter* pFilter = nullptr;
  // Called per face before the draw with the mask canvas's texture: sets the filter's
  // canvas size to the frame's, its strength (opacity x frame-wide degree), its material and
  // mask slot 0 = the texture.
  std::function<void(ServiceEngine::GLTexture* maskCanvas)> prepare;
  MaskedQuadDraw drawQuad;
};

// The material-mask pass of a frame. Nothing unless `frame` is given, the cell is
// initialised, a degree parameter is active and the face service has faces (and, with
// "ContainNeck", its neck mesh). A 400 x 400 canvas is borrowed from the shared pool and
// given back on every path. Per face with a degree of at least 0.01, mesh data and a
// rectangle of positive width and height: the canvas is cleared to (0, 0, 0, 1), the mask is
// warped into it by `warp` (warp-to-ROI mode), and the masked filter draws the face
// rectangle into the front buffer; without framebuffer fetch the rectangle is first copied
// from front to back and the back texture is the filter's source. Nothing is swapped. True
// when the pass ran (the canvas was had).
bool RenderMaterialMaskFaces(EffectBaseCell& cell, WholeFaceMaterialInfo& material,
                             ServiceEngine::GLNormalWarpFilter& warp,
                             const MaskedFaceFilter& masked, ServiceEngine::GLDoubleBuffer* frame);

// The reference mask of a cell: a texture of the frame's size that the cell's owner sets
// before Render; the cell neither owns nor loads it, and it starts empty.
class RefMaskInput {
 public:
  void SetRefMask(ServiceEngine::GLTexture* mask) { m_pRefMask = mask; }
  ServiceEngine::GLTexture* GetRefMask() const { return m_pRefMask; }

  ServiceEngine::GLTexture* m_pRefMask = nullptr;
};

// The reference-mask drawing of a cell: with `refMask` set, the filter's mask slot 0 takes it
// and the caller draws the whole frame; without, logs "<className>::Render::m_pRefMask is
// nullptr!" and returns false.
bool BindRefMask(const char* className, ServiceEngine::GLBaseFilter& filter,
                 ServiceEngine::GLTexture* refMask);

}  // namespace EffectEngine
