/*
 * Keeps three things in step with the chosen display: the list of required data ids, the filters,
 * and the branch that Render takes. Read fills the option, the flags and the mask type and
 * declares the data, Initialize makes the filters, and Render either copies one mask over the
 * front buffer or draws the mouth mask and then the marks of each face. The tuning controls write
 * the same fields at run time and repeat the declaration, and the filters too when the option or
 * the mask type changes. The filters draw into whatever framebuffer this code has bound, so each
 * draw follows a successful bind, and framebuffer 0 is bound again afterwards.
 */
#include "effect/engine/EffectDebugCell.h"

#include <GLES3/gl32.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/log/Log.h"
#include "core/Vector2.h"
#include "service/core/Face2DService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/face/LipMaskTextureInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/filter/GLMaskMergeFilter.h"
#include "service/filter/GLPointFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

// The mouth mask is screened in white, so it shows as a bright area over the frame.
constexpr int32_t kMouthMaskBlendMode = 4;  // SCREEN
constexpr float kMouthMaskColor[3] = {1.0f, 1.0f, 1.0f};

// What a segment mask type shows: the segment-mask service's output and the required id.
struct SegmentMaskRow {
  int32_t nTextureIndex;
  int32_t nRequireId;
};
// Mask types 1 to 5.
constexpr std::array<SegmentMaskRow, 5> kSegmentMaskRows = {{
    {ServiceEngine::SegmentMaskService::kSkinMaskIndex, 19},
    {ServiceEngine::SegmentMaskService::kSkinHSVIndex, 20},
    {ServiceEngine::SegmentMaskService::kSkinFillFaceIndex, 41},
    {ServiceEngine::SegmentMaskService::kFaceShapeIndex, 42},
    {ServiceEngine::SegmentMaskService::kMouthShapeIndex, 43},
}};

// The face data ids of the face-information display.
constexpr int32_t kLandmarkRequireId = 0;
constexpr int32_t kForeheadRequireId = 8;
constexpr int32_t kLipMaskRequireId = 5;

// True for 1 to 5. The upper bound is the first parsing type, which keeps the index in
// SegmentRowOf within the five rows.
bool IsSegmentMaskType(int32_t type) {
  return type >= EffectDebugCell::kFirstMaskType &&
         type < EffectDebugCell::kFirstNormalParsingMaskType;
}
// True for 6 to 20, one type for each of the fifteen merge modes.
bool IsNormalParsingMaskType(int32_t type) {
  return type >= EffectDebugCell::kFirstNormalParsingMaskType &&
         type < EffectDebugCell::kFeatureParsingMaskType;
}
// True for 6 to 21, the types whose picture has to be drawn by the merge filter first.
bool IsParsingMaskType(int32_t type) {
  return IsNormalParsingMaskType(type) || type == EffectDebugCell::kFeatureParsingMaskType;
}

// Call it only for a type that passed IsSegmentMaskType. Type 3 reads row 2, which needs data id
// 41; type 0 would become index -1, a huge unsigned value, and at() would throw.
const SegmentMaskRow& SegmentRowOf(int32_t type) {
  return kSegmentMaskRows.at(static_cast<std::size_t>(type - EffectDebugCell::kFirstMaskType));
}

// The merge filter's channel type for a face-parsing mask type.
int32_t MergeModeOf(int32_t type) {
  // Type 6 gives mode 0 and type 20 gives mode 14. The feature type 21 has one picture only and
  // uses mode 0.
  return IsNormalParsingMaskType(type) ? type - EffectDebugCell::kFirstNormalParsingMaskType : 0;
}

// A missing key leaves the target as it was, so the member's initial value serves as the default.
void ReadBool(const LVCore::lv_json& object, const char* key, bool& target) {
  if (const LVCore::lv_json* value = LVCore::JsonFind(object, key)) target = value->get<bool>();
}

// Same rule for a missing key; a present number goes through the checked conversion to 32 bits.
void ReadInt(const LVCore::lv_json& object, const char* key, int32_t& target) {
  if (const LVCore::lv_json* value = LVCore::JsonFind(object, key)) {
    target = LVCore::JsonToCheckedInt32(*value);
  }
}

// The labels of the parsing channels in merge-mode order (normal layout: R parsing plane 1,
// G plane 3, B plane 2, A plane 4).
constexpr const char* kParsingChannelLabels[15] = {
    "R",   "G",   "B",     "A",     "R+G",   "R+B",   "R+A",     "G+B",
    "G+A", "B+A", "R+G+B", "R+G+A", "R+B+A", "G+B+A", "R+G+B+A",
};

// Folds a missing context and a missing service into one null, so callers test a single pointer.
ServiceEngine::Face2DService* Face2DOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetFace2DService();
}

// The pair itself must not be null; Render has checked that before the draw methods run.
ServiceEngine::GLTexture* FrontTextureOf(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  return doubleBuffer->m_pFrontFBO == nullptr ? nullptr : doubleBuffer->m_pFrontFBO->GetTexture();
}

}  // namespace

EffectDebugCell::EffectDebugCell() = default;

EffectDebugCell::~EffectDebugCell() = default;

void EffectDebugCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  // Stored without a range check. An unknown option is caught later, when CreateFilters returns
  // false and Render stays idle.
  ReadInt(json, "ShowOpt", m_nShowOpt);
  if (const LVCore::lv_json* info = LVCore::JsonFind(json, "FaceInfo")) {
    ReadBool(*info, "ShowFaceLmk", m_bShowFaceLmk);
    ReadBool(*info, "ShowForeheadLmk", m_bShowForeheadLmk);
    ReadBool(*info, "ShowFaceTotalMesh", m_bShowFaceTotalMesh);
    ReadBool(*info, "ShowFaceRoiRect", m_bShowFaceRoiRect);
    ReadBool(*info, "ShowDLMouthMask", m_bShowDLMouthMask);
  }
  ReadInt(json, "MaskType", m_nMaskType);
  // Has to follow the reads above, since the list is derived from the option, the flags and the
  // mask type.
  DeclareRequireData();
  const ServiceEngine::GlobalStateService* state =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGlobalStateService();
  // Built last because each control takes its starting value from the fields just read.
  if (state != nullptr && state->m_bParamControl) GenerateParamControls();
}

void EffectDebugCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["ShowOpt"] = m_nShowOpt;
  // Only the settings of the current display are written: with the mask option the five flags are
  // left out, and with face information the mask type is. An unknown option writes just its
  // number.
  if (m_nShowOpt == kShowMask) {
    json["MaskType"] = m_nMaskType;
  } else if (m_nShowOpt == kShowFaceInfo) {
    LVCore::lv_json info = LVCore::lv_json::object();
    info["ShowFaceLmk"] = m_bShowFaceLmk;
    info["ShowForeheadLmk"] = m_bShowForeheadLmk;
    info["ShowFaceTotalMesh"] = m_bShowFaceTotalMesh;
    info["ShowFaceRoiRect"] = m_bShowFaceRoiRect;
    info["ShowDLMouthMask"] = m_bShowDLMouthMask;
    json["FaceInfo"] = std::move(info);
  }
  EffectBaseCell::Write(json, outputDirectory);
}

// Runs on reading and again after each control change. Mask type 2 lists id 20, mask type 9 lists
// the normal parsing kind, and mask type 0 lists nothing of its own.
void EffectDebugCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  if (m_nShowOpt == kShowMask) {
    if (IsSegmentMaskType(m_nMaskType)) {
      AddUniqueIndex(SegmentRowOf(m_nMaskType).nRequireId);
    } else if (IsNormalParsingMaskType(m_nMaskType)) {
      AddUniqueIndex(ServiceEngine::FaceParsingDataInfo::kAllInOneNormal);
    } else if (m_nMaskType == kFeatureParsingMaskType) {
      AddUniqueIndex(ServiceEngine::FaceParsingDataInfo::kAllInOneFeature);
    }
  } else if (m_nShowOpt == kShowFaceInfo) {
    // Landmarks, mesh and box share one id, so a single entry covers them in every combination.
    if (m_bShowFaceLmk || m_bShowFaceTotalMesh || m_bShowFaceRoiRect) {
      AddUniqueIndex(kLandmarkRequireId);
    }
    if (m_bShowForeheadLmk) {
      // The forehead id is listed together with the landmark id. AddUniqueIndex drops the repeat
      // when one of the flags above has added it already.
      AddUniqueIndex(kLandmarkRequireId);
      AddUniqueIndex(kForeheadRequireId);
    }
    if (m_bShowDLMouthMask) AddUniqueIndex(kLipMaskRequireId);
  }
}

// Replaces the filters of the current option and leaves those of the other option alone. Each call
// makes new filter objects, so it also serves to apply a changed mask type.
bool EffectDebugCell::CreateFilters() {
  if (m_nShowOpt == kShowFaceInfo) {
    m_pPointFilter = std::make_shared<ServiceEngine::GLPointFilter>();
    m_pPointFilter->m_pServiceContextRef = m_pServiceContextRef;
    // A filter that failed is dropped, so a non-null pointer means that its Initialize succeeded.
    if (!m_pPointFilter->Initialize()) m_pPointFilter.reset();
    m_pColorBlendFilter = std::make_shared<ServiceEngine::GLBlendColorLayerWithMaskFilter>();
    m_pColorBlendFilter->m_pServiceContextRef = m_pServiceContextRef;
    m_pColorBlendFilter->m_nBlendMode = kMouthMaskBlendMode;
    m_pColorBlendFilter->m_nMaskChannelType = 0;  // the lip mask's red channel
    m_pColorBlendFilter->SetForceDisableFBOFetch(m_bForceDisableFBOFetch);
    if (m_pColorBlendFilter->Initialize()) {
      for (int c = 0; c < 3; ++c) m_pColorBlendFilter->m_fMixColor[c] = kMouthMaskColor[c];
      m_pColorBlendFilter->m_fAlpha = 1.0f;
    } else {
      m_pColorBlendFilter.reset();
    }
    // Both filters are required whatever the flags say. This is why a flag can be switched on
    // later without making filters again.
    return m_pPointFilter != nullptr && m_pColorBlendFilter != nullptr;
  }
  if (m_nShowOpt == kShowMask) {
    // Segment masks arrive as finished textures from their service, so there is no filter to make.
    // Types that show nothing, such as 0, end here too.
    if (!IsParsingMaskType(m_nMaskType)) return true;
    m_pMaskMergeFilter = std::make_shared<ServiceEngine::GLMaskMergeFilter>();
    m_pMaskMergeFilter->m_pServiceContextRef = m_pServiceContextRef;
    // Type 10 becomes mode 4, the "R+G" entry of the label table.
    m_pMaskMergeFilter->m_nChannelType = MergeModeOf(m_nMaskType);
    if (!m_pMaskMergeFilter->Initialize()) {
      m_pMaskMergeFilter.reset();
      return false;
    }
    return true;
  }
  return false;
}

// A repeated call returns at once. The controls therefore call CreateFilters themselves and store
// its result in the same flag.
bool EffectDebugCell::Initialize() {
  if (m_bIsInit) return true;
  m_bIsInit = CreateFilters();
  return m_bIsInit;
}

void EffectDebugCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !doubleBuffer->m_bIsValid || !m_bIsInit) return;
  if (m_nShowOpt == kShowMask) {
    // Fetched before the front is bound: for parsing types this call draws into its own
    // framebuffer and leaves framebuffer 0 bound, which would undo an earlier bind.
    ServiceEngine::GLTexture* mask = GetShowMaskTexture(doubleBuffer);
    ServiceEngine::GLResourceService* resources =
        m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGLResourceService();
    if (mask == nullptr || resources == nullptr) {
      LV_LOGE(LV_TAG_SERVICE, "EffectDebugCell::Render::GetShowMaskTexture return nullptr");
      return;
    }
    // Bound through the pair first, so that a read-only front is replaced by its own.
    doubleBuffer->BindFront();
    resources->DrawTextureToFbo(mask, doubleBuffer->m_pFrontFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return;
  }
  if (m_nShowOpt != kShowFaceInfo) return;
  const ServiceEngine::Face2DService* faces = Face2DOf(m_pServiceContextRef);
  if (faces == nullptr || faces->m_nFaceCount < 1) return;
  // The mouth mask comes first because it may swap the pair. DrawFaceInfo binds the front anew for
  // each draw, so its marks land on top of the blended picture.
  DrawMouthMask(doubleBuffer);
  DrawFaceInfo(doubleBuffer);
}

// Blends over the whole canvas in one of two ways, depending on whether the filter can read the
// framebuffer it writes to. A missing flag, filter or mask leaves the frame untouched.
void EffectDebugCell::DrawMouthMask(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  const ServiceEngine::Face2DService* faces = Face2DOf(m_pServiceContextRef);
  if (!m_bShowDLMouthMask || m_pColorBlendFilter == nullptr || faces == nullptr ||
      faces->m_pLipMaskTexInfo == nullptr) {
    return;
  }
  ServiceEngine::GLTexture* mask = faces->m_pLipMaskTexInfo->GetTexture();
  if (mask == nullptr) return;
  ServiceEngine::GLBlendColorLayerWithMaskFilter& filter = *m_pColorBlendFilter;
  filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  filter.BindMask(mask, 0);
  filter.m_bExternalFBO = true;
  if (filter.m_bUseFBOFetch) {
    // The program reads the pixel it replaces: the front is blended in place.
    filter.BindSource(nullptr, 0);
    if (doubleBuffer->BindFront()) filter.FilterWholeCanvasToFBO();
  } else {
    // Without framebuffer fetch the front is sampled while the back is written, as a texture must
    // not be read and drawn to at once. The swap then makes the result the new front; if the back
    // cannot be bound, the old front stays.
    filter.BindSource(FrontTextureOf(doubleBuffer), 0);
    if (doubleBuffer->BindBack()) {
      filter.FilterWholeCanvasToFBO();
      doubleBuffer->Swap();
    }
  }
  // The filter lives on between frames while the textures belong to others, so no binding is kept
  // past this call.
  filter.BindSource(nullptr, 0);
  filter.BindMask(nullptr, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void EffectDebugCell::DrawFaceInfo(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  ServiceEngine::Face2DService* faces = Face2DOf(m_pServiceContextRef);
  if (m_pPointFilter == nullptr || faces == nullptr) return;
  ServiceEngine::GLPointFilter& filter = *m_pPointFilter;
  filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  filter.m_bExternalFBO = true;
  const ServiceEngine::ModelFace2D* model = faces->m_pModelFace2D.get();
  // Each face is judged by itself, and a missing entry skips only that face.
  for (int i = 0; i < faces->m_nFaceCount; ++i) {
    const ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    // Landmarks have their own validity bit and are tested before the dense points, so a face with
    // landmarks alone still shows them. A count outside 1 to kLandmarkCount draws no points.
    if (m_bShowFaceLmk && face->IsValid(ServiceEngine::kFace2DLandmarks) &&
        face->m_nLandmarkCount > 0 &&
        face->m_nLandmarkCount <= ServiceEngine::Face2DInfo::kLandmarkCount) {
      // The colour is state of the one filter that all the marks share, so each kind of mark sets
      // all three components before it draws.
      filter.m_fDrawColor[0] = 0.0f;
      filter.m_fDrawColor[1] = 0.0f;
      filter.m_fDrawColor[2] = 1.0f;
      if (doubleBuffer->BindFront()) filter.DrawPoint(face->m_aLandmarks, face->m_nLandmarkCount);
    }
    // Both the box and the mesh come from the dense points, so the rest of the loop is skipped
    // without them.
    if (!face->IsValid(ServiceEngine::kFace2DDensePoints)) continue;
    if (m_bShowFaceRoiRect) {
      const float* box = face->m_aDenseBox;
      filter.m_fDrawColor[0] = 0.0f;
      filter.m_fDrawColor[1] = 0.0f;
      filter.m_fDrawColor[2] = 0.0f;
      if (doubleBuffer->BindFront()) {
        // The box is stored as x, y, width and height, while the filter takes two corners: {100,
        // 50, 200, 80} is drawn from (100, 50) to (300, 130).
        filter.DrawRectangle(LVCore::Vector2(box[0], box[1]),
                             LVCore::Vector2(box[0] + box[2], box[1] + box[3]));
      }
    }
    // The points come from the face but the triangles come from the shared model, so the mesh
    // needs both.
    if (m_bShowFaceTotalMesh && model != nullptr && face->m_nDensePointCount > 0 &&
        face->m_nDensePointCount <= ServiceEngine::Face2DInfo::kDensePointCount) {
      filter.m_fDrawColor[0] = 1.0f;
      filter.m_fDrawColor[1] = 0.0f;
      filter.m_fDrawColor[2] = 0.0f;
      if (doubleBuffer->BindFront()) {
        filter.DrawMeshTriGrid(face->m_aDensePoints, face->m_nDensePointCount,
                               &model->m_aMeshTriangles[0][0],
                               ServiceEngine::ModelFace2D::kMeshTriangleCount);
      }
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Segment types hand out the service's own texture. Parsing types are first reduced by the merge
// filter into m_pMaskFBO, at the size of the source texture rather than that of the frame.
ServiceEngine::GLTexture* EffectDebugCell::GetShowMaskTexture(
    ServiceEngine::GLDoubleBuffer* /*doubleBuffer*/) {
  if (m_pServiceContextRef == nullptr) return nullptr;
  if (IsSegmentMaskType(m_nMaskType)) {
    const ServiceEngine::SegmentMaskService* masks = m_pServiceContextRef->GetSegmentMaskService();
    return masks == nullptr ? nullptr : masks->GetTexture(SegmentRowOf(m_nMaskType).nTextureIndex);
  }
  if (!IsParsingMaskType(m_nMaskType)) return nullptr;
  const bool feature = m_nMaskType == kFeatureParsingMaskType;
  const ServiceEngine::Face2DService* faces = Face2DOf(m_pServiceContextRef);
  const ServiceEngine::FaceParsingDataInfo* parsing =
      faces == nullptr ? nullptr : faces->m_pFaceParsingDataInfo.get();
  ServiceEngine::GLTexture* source = nullptr;
  if (parsing != nullptr) {
    source = feature ? parsing->GetAllInOneFeatureTexture() : parsing->GetAllInOneNormalTexture();
  }
  // No parsing object and no texture in it end the same way; the message only tells which of the
  // two layouts was wanted.
  if (source == nullptr) {
    if (feature) {
      LV_LOGE(LV_TAG_SERVICE,
              "EffectDebugCell::%s::face parsing feature all in one data is nullptr",
              "GetShowMaskTexture");
    } else {
      LV_LOGE(LV_TAG_SERVICE, "EffectDebugCell::%s::face parsing normal all in one data is nullptr",
              "GetShowMaskTexture");
    }
    return nullptr;
  }
  ServiceEngine::GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  if (m_pMaskMergeFilter == nullptr || resources == nullptr) return nullptr;
  const int32_t width = source->m_nWidth;
  const int32_t height = source->m_nHeight;
  // The target is kept from frame to frame and replaced only when the size of the parsing texture
  // changes.
  if (m_pMaskFBO == nullptr || m_pMaskFBO->m_nWidth != width || m_pMaskFBO->m_nHeight != height) {
    m_pMaskFBO = resources->GenIsolateFboAsSharedPtr(width, height, GL_RGBA);
  }
  if (m_pMaskFBO == nullptr || !m_pMaskFBO->Bind()) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return nullptr;
  }
  ServiceEngine::GLMaskMergeFilter& filter = *m_pMaskMergeFilter;
  filter.SetCanvasSize(width, height);
  filter.BindSource(source, 0);
  filter.m_bExternalFBO = true;
  filter.FilterWholeCanvasToFBO();
  filter.BindSource(nullptr, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The texture belongs to m_pMaskFBO: the next call draws over it or replaces it, so it should
  // not be kept beyond the frame.
  return m_pMaskFBO->GetTexture();
}

// The order matters. The old kinds are released while the list still names them, then the list is
// built anew, then it is counted; RegisterRequireData would do nothing on a cell that is still
// registered.
void EffectDebugCell::RedeclareRequireData(bool attachOnlyWhenEnabled) {
  UnregisterRequireData();
  DeclareRequireData();
  // The flag controls pass true, so a disabled cell stays uncounted after them. The two combo
  // boxes pass false and register in either case.
  if (!attachOnlyWhenEnabled || m_bEnable) RegisterRequireData();
}

void EffectDebugCell::GenerateParamControls() {
  struct FlagControl {
    const char* pKey;
    const char* pLabel;
    // A pointer to member lets one loop build all the check boxes and lets each callback write its
    // own flag.
    bool EffectDebugCell::*pFlag;
  };
  // These keys name the controls and are not all the same as the JSON keys: "ShowFaceMesh" stands
  // for "ShowFaceTotalMesh", and "ShowMouthMask" for "ShowDLMouthMask".
  static const FlagControl kFlagControls[] = {
      {"ShowFaceLmk", "显示关键点", &EffectDebugCell::m_bShowFaceLmk},
      {"ShowForeHeadLmk", "显示额头点", &EffectDebugCell::m_bShowForeheadLmk},
      {"ShowFaceMesh", "显示人脸网格", &EffectDebugCell::m_bShowFaceTotalMesh},
      {"ShowFaceRoiRect", "显示人脸框", &EffectDebugCell::m_bShowFaceRoiRect},
      {"ShowMouthMask", "显示嘴部遮罩", &EffectDebugCell::m_bShowDLMouthMask},
  };
  std::vector<ParamCheckControl*> checks;
  for (const FlagControl& entry : kFlagControls) {
    auto owned = std::make_unique<ParamCheckControl>();
    // Taken before the move below empties the owner. The cell owns the control from then on, which
    // keeps this pointer usable in the callbacks.
    ParamCheckControl* check = owned.get();
    check->SetLabel(entry.pLabel);
    check->SetKeyName(entry.pKey);
    check->SetDefaultValue(this->*entry.pFlag);
    check->SetEnabled(m_nShowOpt == kShowFaceInfo);
    bool EffectDebugCell::*flag = entry.pFlag;
    check->SetDispatchFunction([this, check, flag]() {
      // Only the data list depends on a flag, so the filters are left as they are.
      this->*flag = check->GetValue();
      RedeclareRequireData(true);
    });
    AddParamControl(std::move(owned));
    checks.push_back(check);
  }

  auto ownedOption = std::make_unique<ParamComboBoxControl>();
  ParamComboBoxControl* option = ownedOption.get();
  option->SetLabel("显示类型");
  option->SetKeyName("ShowOptType");
  option->AddItem(kShowFaceInfo, "人脸信息");
  option->AddItem(kShowMask, "遮罩");
  option->SetDefaultValue(m_nShowOpt);

  // Made before any callback is set, because the callback of the display box also switches this
  // box on and off.
  auto ownedMask = std::make_unique<ParamComboBoxControl>();
  ParamComboBoxControl* mask = ownedMask.get();
  mask->SetLabel("遮罩类型");
  mask->SetKeyName("MaskType");
  mask->AddItem(0, "无");
  mask->AddItem(1, "皮肤分割");
  mask->AddItem(2, "HSV皮肤");
  mask->AddItem(3, "填充脸部皮肤");
  mask->AddItem(4, "脸型");
  mask->AddItem(5, "嘴型");
  // Covers types 6 to 20; type 12, for instance, is mode 6 and gets the label "R+A".
  for (int32_t type = kFirstNormalParsingMaskType; type < kFeatureParsingMaskType; ++type) {
    mask->AddItem(type, std::string("人脸解析") + kParsingChannelLabels[MergeModeOf(type)]);
  }
  mask->AddItem(kFeatureParsingMaskType, "五官解析");
  mask->SetDefaultValue(m_nMaskType);
  mask->SetEnabled(m_nShowOpt == kShowMask);

  // The list of check boxes is captured by value, since the local vector is gone when the callback
  // runs.
  option->SetDispatchFunction([this, option, mask, checks]() {
    m_nShowOpt = option->GetCurrentValue();
    for (ParamCheckControl* check : checks) check->SetEnabled(m_nShowOpt == kShowFaceInfo);
    mask->SetEnabled(m_nShowOpt == kShowMask);
    // The result replaces the initialised flag, so Render draws nothing if the filters of the new
    // display cannot be made.
    m_bIsInit = CreateFilters();
    RedeclareRequireData(false);
  });
  mask->SetDispatchFunction([this, mask]() {
    m_nMaskType = mask->GetCurrentValue();
    // The merge filter gets its channel before it is initialised, so a new type means a new
    // filter: going from 6 to 7 makes one with mode 1.
    m_bIsInit = CreateFilters();
    RedeclareRequireData(false);
  });
  AddParamControl(std::move(ownedOption));
  AddParamControl(std::move(ownedMask));
}

}  // namespace EffectEngine
