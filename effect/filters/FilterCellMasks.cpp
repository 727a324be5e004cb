/*
 * Supplies the masks that the filter cells weight their effect with. One part is a table for each
 * of two numberings, turning a saved mask type into a texture source, a channel and the face data
 * to request; fetching, checking and the combo box all go through it. The other part warps a
 * painted mask image onto each face and lets the caller's filter draw that face's rectangle.
 * Textures handed out are borrowed from the services or from a buffer the caller keeps. The
 * drawing functions need a current GL context.
 */
#include "effect/filters/FilterCellMasks.h"

#include <GLES3/gl32.h>

#include <cmath>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/core/Face2DService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/filter/GLImageInvertFilter.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

using ServiceEngine::GLTexture;

// Face-data kinds a mask source needs produced.
constexpr int32_t kRequireSkin = 19;
constexpr int32_t kRequireSkinHSV = 20;
constexpr int32_t kRequireSkinFillFace = 41;
constexpr int32_t kRequireSkinFillEyeAndEyebrow = 44;
constexpr int32_t kRequireFaceParsingNormal = 9;
constexpr int32_t kRequireFaceParsingFeature = 12;

// These pick the texture fetched from SegmentMaskService; the kRequire numbers above ask for the
// data to be produced. A row needs both, and they are not interchangeable.
constexpr int32_t kSkinKind = ServiceEngine::SegmentMaskService::kSkinMaskIndex;
constexpr int32_t kSkinHSVKind = ServiceEngine::SegmentMaskService::kSkinHSVIndex;
constexpr int32_t kSkinFillFaceKind = ServiceEngine::SegmentMaskService::kSkinFillFaceIndex;
constexpr int32_t kSkinFillEyeKind = ServiceEngine::SegmentMaskService::kSkinFillEyeAndEyebrowIndex;

// The fifteen face-parsing choices over the four classes of the normal all-in-one texture
// (skin R, eyes G, eyebrows B, mouth A), channel types 0..14 in this order.
const char* const kFaceParsingLabels[15] = {
    "五官分割:面部皮肤",         "五官分割:眼睛区域",         "五官分割:眉毛区域",
    "五官分割:嘴巴区域",         "五官分割:面部+眼睛",        "五官分割:面部+眉毛",
    "五官分割:面部+嘴巴",        "五官分割:眼睛+眉毛",        "五官分割:眼睛+嘴巴",
    "五官分割:眉毛+嘴巴",        "五官分割:面部+眼睛+眉毛",   "五官分割:面部+眼睛+嘴巴",
    "五官分割:面部+眉毛+嘴巴",   "五官分割:眼睛+眉毛+嘴巴",   "五官分割:面部+眼睛+眉毛+嘴巴",
};

// The first number of a row must equal its position in the table, because FindMaskType uses the
// mask type as an index.
const MaskTypeInfo kSkinRow = {0, "皮肤Mask", MaskSource::kSegment, kSkinKind, 0, kRequireSkin};
const MaskTypeInfo kSkinHSVRow = {1, "HSV皮肤Mask", MaskSource::kSegment, kSkinHSVKind, 0,
                                  kRequireSkinHSV};
const MaskTypeInfo kSkinFillFaceRow = {2, "皮肤Mask(填充五官)", MaskSource::kSegment,
                                       kSkinFillFaceKind, 0, kRequireSkinFillFace};

// Both numberings start with the three segmentation masks and list the face-parsing choices
// in the same order; the colour-lookup one puts the two inverted masks between them and the
// skin mask with eyes and eyebrows filled at the end.
std::vector<MaskTypeInfo> BuildTable(MaskNumbering numbering) {
  std::vector<MaskTypeInfo> rows = {kSkinRow, kSkinHSVRow, kSkinFillFaceRow};
  if (numbering == MaskNumbering::kLut) {
    // An inverted mask requests the same data as the plain one, since it is computed from that
    // texture.
    rows.push_back({3, "非皮肤Mask", MaskSource::kInvertedSegment, kSkinKind, 0, kRequireSkin});
    rows.push_back(
        {4, "非HSV皮肤Mask", MaskSource::kInvertedSegment, kSkinHSVKind, 0, kRequireSkinHSV});
  }
  for (int32_t channel = 0; channel < 15; ++channel) {
    // The size before the push is the new row's index. The kLut numbering has five rows by now and
    // the kLayer one three, so channel 3 (mouth) becomes type 8 in the first and type 6 in the
    // second. The -1 marks a row without a segmentation texture.
    rows.push_back({static_cast<int32_t>(rows.size()), kFaceParsingLabels[channel],
                    MaskSource::kFaceParsingNormal, -1, channel, kRequireFaceParsingNormal});
  }
  // Becomes type 20 in the kLut numbering and 18 in the kLayer one.
  rows.push_back({static_cast<int32_t>(rows.size()), "五官分割:All",
                  MaskSource::kFaceParsingFeature, -1, 0, kRequireFaceParsingFeature});
  if (numbering == MaskNumbering::kLut) {
    // Type 21, added last so the values before it keep their meaning. Cells save these numbers as
    // "MaskType", so a row inserted earlier would change what existing configurations select.
    rows.push_back({static_cast<int32_t>(rows.size()), "皮肤Mask(填充眼睛&眉毛)",
                    MaskSource::kSegment, kSkinFillEyeKind, 0, kRequireSkinFillEyeAndEyebrow});
  }
  return rows;
}

// The text of the line that reports a missing mask of `row`.
const char* MissingText(const MaskTypeInfo& row) {
  switch (row.eSource) {
    case MaskSource::kSegment:
      if (row.nSegmentKind == kSkinHSVKind) return "hsv skin mask texture is nullptr";
      if (row.nSegmentKind == kSkinFillFaceKind) {
        return "skin mask will fill facial texture is nullptr";
      }
      if (row.nSegmentKind == kSkinFillEyeKind) {
        return "skin mask will fill eye and eyebrow texture is nullptr";
      }
      return "skin mask texture is nullptr";
    case MaskSource::kInvertedSegment:
      return row.nSegmentKind == kSkinHSVKind ? "invert hsv skin mask texture is nullptr"
                                              : "invert skin mask texture is nullptr";
    case MaskSource::kFaceParsingNormal:
      return "face parsing normal all in one data is nullptr";
    case MaskSource::kFaceParsingFeature:
      return "face parsing feature all in one data is nullptr";
  }
  // Reached only by a source value outside the four cases.
  return "mask texture is nullptr";
}

// Null when the context, the service or the texture is missing; GetMaskTexture does the logging
// for all three.
GLTexture* SegmentTexture(ServiceEngine::ServiceContext* context, int32_t kind) {
  const ServiceEngine::SegmentMaskService* masks =
      context == nullptr ? nullptr : context->GetSegmentMaskService();
  return masks == nullptr ? nullptr : masks->GetTexture(kind);
}

// The flag chooses between the feature texture and the normal one, whose four channels hold the
// separate classes.
GLTexture* FaceParsingTexture(ServiceEngine::ServiceContext* context, bool feature) {
  const ServiceEngine::Face2DService* faces =
      context == nullptr ? nullptr : context->GetFace2DService();
  if (faces == nullptr || faces->m_pFaceParsingDataInfo == nullptr) return nullptr;
  const ServiceEngine::FaceParsingDataInfo& parsing = *faces->m_pFaceParsingDataInfo;
  return feature ? parsing.GetAllInOneFeatureTexture() : parsing.GetAllInOneNormalTexture();
}

// Requires a positive size as well as the valid flag, because GetInvertedMask allocates a buffer
// of the same size.
bool IsUsable(const GLTexture* texture) {
  return texture != nullptr && texture->m_bIsValid && texture->m_nWidth > 0 &&
         texture->m_nHeight > 0;
}

// Clears whichever framebuffer is bound, so the canvas must be bound first. Black means weight 0
// in the colour channels: where the warp draws nothing, the effect has no weight.
void ClearCanvas(ServiceEngine::GLFrameBufferObject& canvas) {
  glViewport(0, 0, canvas.m_nWidth, canvas.m_nHeight);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace

const std::vector<MaskTypeInfo>& GetMaskTypes(MaskNumbering numbering) {
  // Each table is built once, on the first call, and not changed afterwards, so references and row
  // pointers into it stay valid until the program ends.
  static const std::vector<MaskTypeInfo> lut = BuildTable(MaskNumbering::kLut);
  static const std::vector<MaskTypeInfo> layer = BuildTable(MaskNumbering::kLayer);
  return numbering == MaskNumbering::kLut ? lut : layer;
}

const MaskTypeInfo* FindMaskType(MaskNumbering numbering, int32_t maskType) {
  const std::vector<MaskTypeInfo>& rows = GetMaskTypes(numbering);
  // The negative test comes first because the cast would turn -1 into a huge index. The last valid
  // type is 21 for kLut and 18 for kLayer.
  if (maskType < 0 || static_cast<std::size_t>(maskType) >= rows.size()) return nullptr;
  return &rows[static_cast<std::size_t>(maskType)];
}

// The same number can mean different channels: type 9 is channel 4 in the kLut numbering and
// channel 6 in the kLayer one. An unknown type gives -1.
int32_t GetMaskChannelType(MaskNumbering numbering, int32_t maskType) {
  const MaskTypeInfo* row = FindMaskType(numbering, maskType);
  return row == nullptr ? -1 : row->nChannelType;
}

bool CheckMaskTypeSet(const char* className, int32_t maskType) {
  // Turns down only the unset value. A number outside the table passes here and later finds no
  // row, which means channel -1 and no mask.
  if (maskType != kMaskType_None) return true;
  LV_LOGE(LV_TAG_SERVICE, "%s::%s::m_nMaskType is kMaskType_None", className, "InitFilter");
  return false;
}

void DeclareMaskRequireData(EffectBaseCell& cell, MaskNumbering numbering, int32_t maskType) {
  // An unset or unknown type declares nothing.
  if (const MaskTypeInfo* row = FindMaskType(numbering, maskType)) {
    cell.AddUniqueIndex(row->nRequireData);
  }
}

GLTexture* GetMaskTexture(ServiceEngine::ServiceContext* context, const char* className,
                          MaskNumbering numbering, int32_t maskType, const MaskInverter& invert) {
  const MaskTypeInfo* row = FindMaskType(numbering, maskType);
  // An unknown type returns without a log line; only a known type whose texture is missing gets
  // one.
  if (row == nullptr) return nullptr;
  GLTexture* texture = nullptr;
  switch (row->eSource) {
    case MaskSource::kSegment:
      texture = SegmentTexture(context, row->nSegmentKind);
      break;
    case MaskSource::kInvertedSegment: {
      GLTexture* source = SegmentTexture(context, row->nSegmentKind);
      // The inverter may be an empty std::function, and calling that would throw. The row then
      // counts as having no mask.
      if (source != nullptr && invert) texture = invert(source);
      break;
    }
    case MaskSource::kFaceParsingNormal:
      texture = FaceParsingTexture(context, false);
      break;
    case MaskSource::kFaceParsingFeature:
      texture = FaceParsingTexture(context, true);
      break;
  }
  // Covers a missing source and a failed inversion alike, once per call, so a mask that stays
  // absent is logged on each frame that asks for it.
  if (texture == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::%s", className, "GetMaskTexture", MissingText(*row));
  }
  return texture;
}

// Draws the inverse of source into a buffer kept by the caller and returns that buffer's texture.
// The pointer belongs to invertedMask: it is overwritten by the next call and dies when the buffer
// is replaced.
GLTexture* GetInvertedMask(ServiceEngine::ServiceContext* context,
                           ServiceEngine::GLImageInvertFilter* filter,
                           std::shared_ptr<ServiceEngine::GLFrameBufferObject>& invertedMask,
                           GLTexture* source) {
  if (!IsUsable(source) || filter == nullptr) return nullptr;
  const int width = source->m_nWidth;
  const int height = source->m_nHeight;
  // The buffer is reused while the source keeps its size, so allocation happens only on the first
  // call and after a size change.
  if (invertedMask == nullptr || invertedMask->m_nWidth != width ||
      invertedMask->m_nHeight != height) {
    ServiceEngine::GLResourceService* resources = ResourceServiceOf(context);
    if (resources == nullptr) return nullptr;
    // The old buffer is let go before the new one is requested, so the cell does not hold both. If
    // the request fails the pointer stays null and the next call tries again.
    invertedMask.reset();
    invertedMask = resources->GenIsolateFboAsSharedPtr(width, height, GL_RGBA);
    if (invertedMask == nullptr) return nullptr;
  }
  filter->SetCanvasSize(width, height);
  filter->BindSource(source, 0);
  // The kept buffer is the filter's output for this draw, so that one which cannot be bound
  // is logged by the draw and keeps its pixels.
  filter->m_bExternalFBO = false;
  filter->m_pOutputFBO = invertedMask;
  filter->FilterWholeCanvasToFBO();
  // The filter must not keep a share in the buffer, or the reset on a size change would not free
  // it. The source is unbound too, since it belongs to the service.
  filter->m_pOutputFBO.reset();
  filter->BindSource(nullptr, 0);
  GLTexture* texture = invertedMask->GetTexture();
  return IsUsable(texture) ? texture : nullptr;
}

void AddMaskTypeControl(EffectBaseCell& cell, MaskNumbering numbering, int32_t& maskType,
                        std::function<bool()> initFilter) {
  auto owned = std::make_unique<ParamComboBoxControl>();
  // Moving the unique_ptr into the cell at the end transfers ownership but not the object, so this
  // pointer stays valid for the callback, which the control itself stores.
  ParamComboBoxControl* combo = owned.get();
  combo->SetLabel("蒙版选项");
  combo->SetKeyName("MaskType");
  for (const MaskTypeInfo& row : GetMaskTypes(numbering)) combo->AddItem(row.nValue, row.szLabel);
  // Set before the dispatch function exists, so giving the starting value cannot trigger a
  // rebuild.
  combo->SetDefaultValue(maskType);
  EffectBaseCell* owner = &cell;
  // The callback writes through this pointer long after this function returns, so maskType has to
  // be a member of the cell, not a local.
  int32_t* target = &maskType;
  combo->SetDispatchFunction([owner, combo, target, initFilter]() {
    *target = combo->GetCurrentValue();
    // The new type is already stored at this point, because InitFilter reads it to choose the
    // channel and the invert filter. With no initFilter the cell counts as not initialised.
    owner->m_bIsInit = initFilter ? initFilter() : false;
    // Another mask needs other face data.
    owner->UnregisterRequireData();
    // Declares from the new type, so it has to follow the assignment above. A disabled cell has
    // its list brought up to date but is not registered.
    owner->DeclareRequireData();
    if (owner->m_bEnable) owner->RegisterRequireData();
  });
  cell.AddParamControl(std::move(owned));
}

const WholeFaceMaterialForm& MaskMaterialForm() {
  // Built once by the lambda and shared by reading, writing and the controls, so all three agree
  // on the keys.
  static const WholeFaceMaterialForm form = []() {
    WholeFaceMaterialForm f;
    f.szPathKey = "MaskPath";
    // The flags select which optional keys and controls the mask record has: model version, neck
    // and saving the original data.
    f.nKeys = kMaterialKeyModelVersion | kMaterialKeyContainNeck | kMaterialKeySaveOrgData;
    // A record that never loaded has no clipped ROI worth writing.
    f.bRoiWithoutTexture = false;
    f.szRoiLabel = "素材Roi框";
    f.szNeckLabel = "带脖子网格";
    f.szSaveLabel = "保存原始数据";
    f.szVersionLabel = "模特图版本";
    f.szVersionKey = "";
    f.szVersionItems[0] = "Ver01-原始模特图";
    f.szVersionItems[1] = "Ver02-左右对称";
    return f;
  }();
  return form;
}

// Does not look at the mask record, so it gives the same result before and after one is loaded.
void DeclareMaterialMaskRequireData(EffectBaseCell& cell) {
  for (int32_t kind : {0, 2, 1}) cell.AddUniqueIndex(kind);
}

std::shared_ptr<ServiceEngine::GLNormalWarpFilter> MakeMaterialMaskWarpFilter(
    ServiceEngine::ServiceContext* context, bool forceDisableFetch) {
  // The region flag pairs with the SetRoiBox call in RenderMaterialMaskFaces, which gives the face
  // rectangle that fills the canvas.
  return MakeInitializedFilter<ServiceEngine::GLNormalWarpFilter>(
      context, forceDisableFetch,
      [](ServiceEngine::GLNormalWarpFilter& filter) { filter.m_bWarpToRoi = true; });
}

// Handles the faces one by one in two passes: the mask image is warped into a shared square
// canvas, then the caller's filter draws the face's rectangle with that canvas as its mask. False
// means the loop was never started; true means it ran, even if every face in it was skipped.
bool RenderMaterialMaskFaces(EffectBaseCell& cell, WholeFaceMaterialInfo& material,
                             ServiceEngine::GLNormalWarpFilter& warp,
                             const MaskedFaceFilter& masked, ServiceEngine::GLDoubleBuffer* frame) {
  if (frame == nullptr || !cell.m_bIsInit || !cell.HasActiveDegree()) return false;
  if (masked.pFilter == nullptr || !masked.prepare || !masked.drawQuad) return false;
  if (cell.m_pDegreeParam == nullptr) return false;
  ServiceEngine::ServiceContext* context = cell.m_pServiceContextRef;
  ServiceEngine::Face2DService* faces = context == nullptr ? nullptr : context->GetFace2DService();
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(context);
  if (faces == nullptr || faces->m_nFaceCount <= 0 || resources == nullptr) return false;
  // A mask that includes the neck needs the neck mesh, so without its buffers no face is drawn at
  // all.
  if (material.m_bContainNeck && !faces->CheckFaceNeckMeshBuf()) return false;
  // A record that cannot draw would only warp an empty mask.
  if (!material.m_bIsInit) return false;

  ServiceEngine::GLFrameBufferObject* canvas = nullptr;
  // The canvas is borrowed from the shared pool. It has to go back on each way out, including this
  // one, where it may have been supplied but cannot be bound.
  if (!FillSharedFbos(*resources, {&canvas}, kMaskCanvasSize, kMaskCanvasSize) ||
      !AllBindable({canvas})) {
    RecycleFbos(resources, {&canvas});
    return false;
  }
  // Texture coordinates and indices belong to the mask image and serve all faces; only the vertex
  // buffer changes from face to face.
  ServiceEngine::GLVertexBufferObject* coords = material.GetMaterialCoordBuffer();
  ServiceEngine::GLElementBuffer* indices = material.GetMaterialIndexBuffer();
  ServiceEngine::GLBaseFilter& filter = *masked.pFilter;
  // Same corner order as positions in the loop: first the two corners at y + h, then the two at y.
  // The triangles 0-1-2 and 1-2-3 share the edge 1-2 and together cover the rectangle.
  static const float kMaskCoords[8] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
  static const uint16_t kQuadIndices[6] = {0, 1, 2, 1, 2, 3};

  for (int32_t i = 0; i < faces->m_nFaceCount; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    // The face's own degree only decides whether it is drawn: 0.005 is skipped, 0.01 is not.
    // CheckData is not called for a face already ruled out by its degree.
    if (cell.m_pDegreeParam->GetFaceDegree(face) < 0.01f || !material.CheckData(face)) continue;
    const LVCore::Rect_<float> rect = material.GetFaceRoiRect(face);
    const float x = rect.x;
    const float y = rect.y;
    const float w = rect.width;
    const float h = rect.height;
    // A rectangle without area has no warp scale (1 / w, 1 / h).
    if (!std::isfinite(x) || !std::isfinite(y) || !(w > 0.0f) || !(h > 0.0f) ||
        !std::isfinite(w) || !std::isfinite(h)) {
      // NaN fails the comparison with zero and so ends up here as well; an infinite size would
      // pass that comparison, which is why isfinite is needed. Only this face is dropped.
      continue;
    }

    // The canvas is shared by all faces, so it is cleared each time; otherwise the previous face's
    // mask would show wherever this one draws nothing.
    canvas->Bind();
    ClearCanvas(*canvas);
    // Maps the face's rectangle onto the whole canvas, so a small face gets the same mask
    // resolution as a large one.
    warp.SetRoiBox(x, y, w, h, kMaskCanvasSize);
    warp.BindMaterial(material.m_pMaterialTexture.get(), 0);
    DrawInto(warp, canvas);
    warp.Warp(material.GetFaceVertexBuffer(face), coords, indices);
    // The canvas texture is sampled next, and sampling a texture that is still the draw target is
    // undefined in OpenGL ES.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    masked.prepare(canvas->GetTexture());
    // A rectangle at (100, 50) of 200 by 300 gives (100, 350), (300, 350), (100, 50) and (300,
    // 50). Its centre (200, 200) reads the mask at (0.5, 0.5).
    const float positions[8] = {x, y + h, x + w, y + h, x, y, x + w, y};
    // A filter that cannot read the framebuffer directly needs a copy, since it draws into the
    // front texture. Only this face's rectangle is copied, and anew for each face, so where two
    // faces overlap the later one works on the earlier one's result.
    if (!filter.m_bUseFBOFetch) {
      frame->ResetRegion();
      frame->ExtendRegion(x, y, x + w, y + h, frame->m_nWidth, frame->m_nHeight);
      frame->CopyRegionToBack();
      filter.BindSource(frame->m_bIsValid ? frame->m_pBackTexture : nullptr, 0);
    }
    // Makes the filter draw into the framebuffer bound by BindFront rather than into an output of
    // its own.
    filter.m_bExternalFBO = true;
    // If the front buffer cannot be bound this face is left out, and the loop goes on to the next.
    if (frame->BindFront()) {
      masked.drawQuad(positions, kMaskCoords, kQuadIndices, 6);
      frame->UnbindFront();
    }
  }

  // The canvas goes back to the pool: no filter keeps its texture.
  warp.BindMaterial(nullptr, 0);
  filter.BindMask(nullptr, 0);
  filter.BindSource(nullptr, 0);
  RecycleFbos(resources, {&canvas});
  return true;
}

// Gives the filter the mask, or logs and returns false, in which case the filter is left as it was
// and the caller must not draw.
bool BindRefMask(const char* className, ServiceEngine::GLBaseFilter& filter,
                 ServiceEngine::GLTexture* refMask) {
  if (refMask == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::m_pRefMask is nullptr!", className, "Render");
    return false;
  }
  filter.BindMask(refMask, 0);
  return true;
}

}  // namespace EffectEngine
