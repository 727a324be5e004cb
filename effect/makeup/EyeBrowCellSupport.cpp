/*
 * Lets one set of routines dress brows and lashes on either side, with the differences held in two
 * constant tables of indices, labels and function pointers. A colour-layer filter is made for the
 * mask choice, ColorLayerBrowDraw wraps it as raw pointers and a draw callback, and DrawBrowPart
 * writes the strength and mask matrix through those pointers before it draws. No drawing state is
 * kept here: meshes come from the face service, points from the face, and settings stay in the
 * calling cell's fields, which the controls edit through stored pointers. A side's mesh is checked
 * before it is fetched, because the check is what builds it.
 */
#include "effect/makeup/EyeBrowCellSupport.h"

#include <cmath>
#include <memory>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/core/Face2DService.h"
#include "service/face/EyeBrowMeshInfo.h"
#include "service/face/EyeMeshInfo.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"

namespace EffectEngine {

// The initialisers are positional, so their order must follow the fields of BrowPartKind. The
// lambdas must stay without captures, or they would no longer convert to the plain function
// pointers the struct holds.
const BrowPartKind kEyeBrowPart = {
    "EffectMakeupEyeBrowNormalBaseCell",
    "EffectMakeupEyeBrowNormalGroupBaseCell",
    "IsLeftEyeBrow",
    "NormalEyeBrowMeshBuf",
    {"通用-左眉毛妆容", "通用-右眉毛妆容"},
    "通用-左&右眉毛妆容",
    {3, 4},
    {2, 3},
    false,
    [](ServiceEngine::Face2DService& faces, bool isLeft) {
      // The check takes a mutable service since it may build the mesh; the getter below takes a
      // const one and only hands out a pointer.
      return faces.CheckNormalEyeBrowMeshBuf(isLeft);
    },
    [](const ServiceEngine::Face2DService& faces,
       bool isLeft) -> const ServiceEngine::FacePartMeshBufferInfo* {
      return faces.GetNormalEyeBrowMeshBuf(isLeft);
    },
    [](ServiceEngine::Face2DInfo& face, bool isLeft) {
      // Updating needs a mutable face, while the point getter that follows reads from a const one.
      return face.UpdateNormalEyeBrowInfoObj(isLeft);
    },
    [](const ServiceEngine::Face2DInfo& face,
       bool isLeft) -> const ServiceEngine::FacePartPointInfo* {
      return face.GetNormalEyeBrowPointInfo(isLeft);
    },
};

// Unlike the brow table, this one asks for the robust eye points, so a cell using it depends on
// one more kind of face data.
const BrowPartKind kEyeLashPart = {
    "EffectMakeupEyeLashNormalBaseCell",
    "EffectMakeupEyeLashNormalGroupBaseCell",
    "IsLeftEyeLash",
    "NormalEyeLashMeshBuf",
    {"通用-左睫毛妆容", "通用-右睫毛妆容"},
    "通用-左&右睫毛妆容",
    {9, 10},
    {8, 9},
    true,
    [](ServiceEngine::Face2DService& faces, bool isLeft) {
      return faces.CheckNormalEyeLashMeshBuf(isLeft);
    },
    [](const ServiceEngine::Face2DService& faces,
       bool isLeft) -> const ServiceEngine::FacePartMeshBufferInfo* {
      return faces.GetNormalEyeLashMeshBuf(isLeft);
    },
    [](ServiceEngine::Face2DInfo& face, bool isLeft) {
      return face.UpdateNormalEyeLashInfoObj(isLeft);
    },
    [](const ServiceEngine::Face2DInfo& face,
       bool isLeft) -> const ServiceEngine::FacePartPointInfo* {
      return face.GetNormalEyeLashPointInfo(isLeft);
    },
};

bool GetBrowPartTemplateRect(const ServiceEngine::Face2DService* faces, const BrowPartKind& kind,
                             bool isLeft, LVCore::Rect_<int>& rect) {
  if (faces == nullptr || faces->m_pModelFace2D == nullptr) return false;
  // Index 0 is the left side and 1 the right: for the right lash, templateRect[1] is 10, so region
  // rectangle 10 of the model face is read.
  const ServiceEngine::ModelFace2D::RegionRect& part =
      faces->m_pModelFace2D->m_aRegionRects[kind.templateRect[isLeft ? 0 : 1]];
  rect = LVCore::Rect_<int>(part.x, part.y, part.width, part.height);
  return true;
}

bool BrowMaterialRectHolds(const LVCore::Rect_<int>& org, const LVCore::Rect_<int>& frame) {
  // In 64 bits: a configured far edge near the int limit must not wrap round.
  const int64_t orgRight = static_cast<int64_t>(org.x) + org.width;
  const int64_t orgBottom = static_cast<int64_t>(org.y) + org.height;
  const int64_t frameRight = static_cast<int64_t>(frame.x) + frame.width;
  const int64_t frameBottom = static_cast<int64_t>(frame.y) + frame.height;
  // For example, org (10, 20, 100, 50) holds frame (20, 30, 90, 40), as both right edges are 110
  // and both bottoms 70; a frame width of 91 gives 111 and fails. With x 2147483600 and width 100
  // the edge is 2147483700, which a 32-bit int could not hold.
  return org.x <= frame.x && org.y <= frame.y && org.width >= frame.width &&
         org.height >= frame.height && frameRight <= orgRight && frameBottom <= orgBottom;
}

bool CheckBrowPartMeshes(ServiceEngine::Face2DService& faces, const BrowPartKind& kind,
                         const char* className, std::initializer_list<bool> sides) {
  for (const bool isLeft : sides) {
    if (!kind.checkMesh(faces, isLeft)) {
      LV_LOGE(LV_TAG_EFFECT, "%s::%s::%s is invalid!", className, "CheckData", kind.meshName);
      return false;
    }
  }
  return true;
}

bool InitBrowColorFilter(std::shared_ptr<ServiceEngine::GLBlendColorLayerBaseFilter>& filter,
                         ServiceEngine::ServiceContext* context, bool forceDisableFetch,
                         int32_t blendMode, int32_t regionCode, int32_t form) {
  return SetUpMakeupFilter(
      MakeMakeupTwoMaskFilter<ServiceEngine::GLBlendColorLayerBaseFilter,
                              ServiceEngine::GLBlendColorLayerWithMaskFilter,
                              ServiceEngine::GLBlendColorLayerWithTwoMaskFilter,
                              ServiceEngine::GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing>(
          regionCode, form),
      filter, context, forceDisableFetch,
      [blendMode, regionCode](ServiceEngine::GLBlendColorLayerBaseFilter& made) {
        made.m_nBlendMode = blendMode;
        // A filter set up again keeps its kind; its channels follow the current choice.
        if (auto* two = dynamic_cast<ServiceEngine::GLBlendColorLayerWithTwoMaskFilter*>(&made)) {
          two->m_nMaskChannelType = 0;
          // A negative region code names no channel, so the extra mask's channel is then left as
          // it was.
          if (regionCode >= 0) two->m_nExtraMaskChannelType = regionCode;
        } else if (auto* one =
                       dynamic_cast<ServiceEngine::GLBlendColorLayerWithMaskFilter*>(&made)) {
          one->m_nMaskChannelType = 0;
        }
        return true;
      });
}

ParamComboBoxControl* AddBrowMaskControl(EffectBaseCell& cell, int32_t mask,
                                         std::function<void(int32_t)> apply) {
  // The callback gets the number of an item, not its label, so these numbers must keep their
  // meaning for settings already stored.
  return AddMakeupComboControl(cell, "蒙版选项", "MaskType",
                               {{-1, "不需要"},
                                {0, "五官分割:面部皮肤"},
                                {1, "五官分割:眼睛区域"},
                                {2, "五官分割:眉毛区域"},
                                {3, "五官分割:嘴巴区域"},
                                {4, "五官分割:面部+眼睛"},
                                {5, "五官分割:面部+眉毛"},
                                {6, "五官分割:面部+嘴巴"},
                                {7, "五官分割:眼睛+眉毛"},
                                {8, "五官分割:眼睛+嘴巴"},
                                {9, "五官分割:眉毛+嘴巴"},
                                {10, "五官分割:面部+眼睛+眉毛"},
                                {11, "五官分割:面部+眼睛+嘴巴"},
                                {12, "五官分割:面部+眉毛+嘴巴"},
                                {13, "五官分割:眼睛+眉毛+嘴巴"},
                                {14, "五官分割:面部+眼睛+眉毛+嘴巴"}},
                               mask, std::move(apply));
}

void AddBrowMaskChoiceControls(EffectBaseCell& cell, int32_t& mask, int32_t& form,
                               std::function<void()> maskApplied,
                               std::function<void()> dataChanged) {
  // The lambdas outlive this call, so they hold addresses rather than the reference parameters.
  // Both integers must therefore live at least as long as the controls.
  int32_t* storedMask = &mask;
  int32_t* storedForm = &form;
  AddBrowMaskControl(cell, mask, [storedMask, maskApplied, dataChanged](int32_t value) {
    *storedMask = value;
    // The new value is stored first so that both callbacks already see it. Neither is tested, and
    // calling an empty std::function throws.
    maskApplied();
    dataChanged();
  });
  AddMakeupFaceParsingFormControl(cell, form, [storedForm, dataChanged](int32_t value) {
    *storedForm = value;
    dataChanged();
  });
}

EyeShadowDraw ColorLayerBrowDraw(ServiceEngine::GLBlendColorLayerBaseFilter& filter,
                                 bool useMask, int32_t form) {
  EyeShadowDraw draw;
  draw.filter = &filter;
  draw.alpha = &filter.m_fAlpha;
  auto* parsing =
      dynamic_cast<ServiceEngine::GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing*>(&filter);
  // Only the region face-parsing filter has a matrix. For the other kinds this stays null, and
  // DrawBrowPart then skips the matrix step.
  draw.maskMatrix = parsing == nullptr ? nullptr : parsing->m_fMaskMatrix;
  draw.parsingMaskSlot = 1;
  draw.useMask = useMask;
  draw.form = form;
  ServiceEngine::GLBlendColorLayerBaseFilter* target = &filter;
  // The closure and the pointers above refer to the filter without owning it, so the result must
  // not be used after the filter is gone.
  draw.drawMesh = [target](ServiceEngine::GLVertexBufferObject* positions,
                           ServiceEngine::GLVertexBufferObject* materialCoords,
                           ServiceEngine::GLVertexBufferObject* maskCoords,
                           ServiceEngine::GLElementBuffer* elements) {
    target->FilterMeshTriGrid(positions, materialCoords, maskCoords, elements);
  };
  return draw;
}

void ReadBrowMixColorKeys(const LVCore::lv_json& json, const char* className,
                          int32_t& blendType, float color[3]) {
  ReadJsonInt(json, "BlendType", blendType);
  ReadMakeupMixColor(json, className, color);
}

void WriteBrowMixColorKeys(LVCore::lv_json& json, const std::string& effectName,
                           const std::string& type, int32_t blendType, const float color[3]) {
  json["EffectName"] = effectName;
  json["Type"] = type;
  json["BlendType"] = blendType;
  json["MixColor"] = MakeupMixColorJson(color);
}

ParamColorControl* AddBrowMixColorControl(EffectBaseCell& cell, float color[3]) {
  auto owned = std::make_unique<ParamColorControl>();
  ParamColorControl* colour = owned.get();
  colour->SetParamFlag(-1);
  colour->SetLabel("纯色图层");
  int rgba[4] = {255, 255, 255, 255};
  // Adding a half before truncating rounds to the nearest step: 0.5 gives 127.5, then 128. Picking
  // that value stores 128/255, about 0.502, so a round trip can move a colour slightly.
  for (int c = 0; c < 3; ++c) rgba[c] = static_cast<int>(std::trunc(color[c] * 255.0f + 0.5f));
  colour->SetDefaultValue(rgba, 4);
  colour->SetValue(rgba, 4);
  colour->SetChanged(false);
  colour->SetFirstOption(true);
  colour->SetSecondOption(false);
  // Only three channels are copied back, so the control's alpha never reaches the cell. The array
  // behind color must outlive the control.
  colour->SetDispatchFunction([color, colour]() {
    const int* value = colour->GetColorValue();
    for (int c = 0; c < 3; ++c) color[c] = static_cast<float>(value[c]) * (1.0f / 255.0f);
  });
  // The cell takes ownership here; the returned pointer was taken before the move and is only a
  // view.
  cell.AddParamControl(std::move(owned));
  return colour;
}

bool DrawBrowPart(const EyeShadowDraw& draw, ServiceEngine::Face2DService& faces,
                  const ServiceEngine::Face2DInfo& face, float strength,
                  const ServiceEngine::FacePartPointInfo& points,
                  const ServiceEngine::FacePartMeshBufferInfo& mesh, int indexSlot,
                  const LVCore::Rect_<float>& region, ServiceEngine::GLDoubleBuffer& frame) {
  // The comparison is negated on purpose: NaN >= x is false, so NaN is turned away, whereas
  // strength < x would let it through.
  if (draw.filter == nullptr || !(strength >= kMakeupMinStrength)) return false;

  ServiceEngine::FaceParsingDataInfo* parsing = faces.m_pFaceParsingDataInfo.get();
  if (draw.useMask && draw.form == 1) {
    // Masks belong to a face, so the binding is renewed for each call. Without parsing data null
    // is bound, replacing the previous face's texture.
    draw.filter->BindMask(parsing == nullptr ? nullptr
                                             : parsing->GetIsolateNormalTexture(face.m_nFaceId),
                          draw.parsingMaskSlot);
  } else if (draw.useMask && draw.form == 2) {
    draw.filter->BindMask(parsing == nullptr ? nullptr : parsing->GetNoWarpTexture(face.m_nFaceId),
                          draw.parsingMaskSlot);
    if (draw.maskMatrix != nullptr) {
      // Starting from the identity means that missing parsing data overwrites the matrix a
      // previous face left in the filter. All nine values are copied, so maskMatrix must have room
      // for them.
      ServiceEngine::FaceParsingDataInfo::Matrix3 matrix = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f,
                                                            0.0f, 0.0f, 0.0f, 1.0f};
      if (parsing != nullptr) matrix = parsing->GetMatrix(face.m_nFaceId);
      for (std::size_t k = 0; k < matrix.size(); ++k) draw.maskMatrix[k] = matrix[k];
    }
  }
  // One filter can serve several faces and sides, so its strength is set anew before each draw.
  if (draw.alpha != nullptr) *draw.alpha = strength;

  DrawMakeupFace(*draw.filter, frame, region, [&]() {
    if (draw.drawMesh) {
      // Positions and mask coordinates follow this face's points, while the material coordinates
      // and the index list come from the mesh shared through the service.
      draw.drawMesh(points.GetPositionBuffer(), mesh.GetTexCoordBuffer(),
                    points.GetNormalizedPositionBuffer(), mesh.GetIndexBuffer(indexSlot));
    }
  });
  return true;
}

}  // namespace EffectEngine
