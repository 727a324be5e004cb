/*
 * Draws 3D eyelashes on every detected face in two passes: the lash model is rendered into an
 * offscreen frame buffer in the head's pose, then that picture is laid over each eye through a
 * fitted 2D mesh and blended into the frame. Initialize fixes the model's translation once from a
 * face template, builds the renderer, mesh, buffer and blend filter, and must succeed before
 * Render does anything. For each face Render works out two eye strengths, then the pose matrices,
 * the lash picture and the eye draws, in that order. The mask and shelter flags are derived state,
 * recomputed whenever their inputs change.
 */
#include "effect/makeup/EffectMakeupEyeLash3DCell.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "config/log/Log.h"
#include "effect/brighten/EffectBrightEyeCellSupport.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/EyeBrowCellSupport.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/core/Face2DService.h"
#include "service/core/Face3DService.h"
#include "service/core/FileManager.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ScratchMeshRecord.h"
#include "service/core/ServiceContext.h"
#include "service/face/EPnPSolver.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FacePoseModel.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/face/ModelFace3D.h"
#include "service/face/PoseEstimator.h"
#include "service/filter/GLBaseFilter.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/mesh3d/EyeLash3DMesh.h"
#include "service/mesh3d/SkinnedMeshRenderer.h"

namespace EffectEngine {

namespace {

constexpr const char* kClassName = "EffectMakeupEyeLash3DCell";
constexpr float kRadToDeg = 57.295776f;
constexpr float kDegToRad = 0.017453294f;
// The arrays of the scratch record the lash mesh writes: material coordinates, frame
// positions and frame positions over the frame size.
constexpr int kTexCoordArray = 0;
constexpr int kPositionArray = 1;
constexpr int kNormalizedArray = 2;
// Model vertices at the ends of each eye's upper lid.
constexpr int kFirstEyeOuter = 53;
constexpr int kFirstEyeInner = 60;
constexpr int kSecondEyeInner = 66;
constexpr int kSecondEyeOuter = 73;

// Gives null without a context, so callers test one pointer instead of two.
ServiceEngine::Face2DService* FacesOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetFace2DService();
}

// In a 4x4 array the diagonal sits at 0, 5, 10 and 15, the multiples of five.
void SetIdentity(float m[16]) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// c = a * b, all row-major; `c` may not be `a` or `b`.
void MultiplyRowMajor(const float a[16], const float b[16], float c[16]) {
  for (int r = 0; r < 4; ++r) {
    for (int col = 0; col < 4; ++col) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a[4 * r + k] * b[4 * k + col];
      c[4 * r + col] = sum;
    }
  }
}

// Turns the row-major matrices used for the arithmetic here into the column-major order GL
// expects. The two arrays must be different, since entries are written while others are still to
// be read.
void Transpose4(const float in[16], float out[16]) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out[4 * c + r] = in[4 * r + c];
  }
}

std::vector<int32_t> ReadIntList(const LVCore::lv_json& list) {
  std::vector<int32_t> values;
  for (const LVCore::lv_json& entry : list.get_ref<const LVCore::lv_json::array_t&>()) {
    values.push_back(LVCore::JsonToCheckedInt32(entry));
  }
  return values;
}

// T(pivot) * Rot(direction, degrees) * T(-pivot), row-major; a zero direction gives the
// identity.
void TurnAbout(const float pivot[3], const float direction[3], float degrees, float m[16]) {
  // Written first so that the early return below leaves a usable matrix.
  SetIdentity(m);
  float axis[3] = {direction[0], direction[1], direction[2]};
  const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  // The negated test also catches a NaN length, which a plain comparison with zero would let
  // through.
  if (!(length > 0.0f) || !std::isfinite(degrees)) return;
  for (float& a : axis) a /= length;
  const float angle = degrees * kDegToRad;
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float t = 1.0f - c;
  const float x = axis[0];
  const float y = axis[1];
  const float z = axis[2];
  // Rotation about a unit axis by Rodrigues' formula. For the axis (0, 0, 1) and 90 degrees, c =
  // 0, s = 1 and t = 1, so the rows are (0, -1, 0), (1, 0, 0), (0, 0, 1) and x turns into y.
  const float r[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                         {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                         {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
  for (int i = 0; i < 3; ++i) {
    // The translation is the pivot minus the rotated pivot, which keeps the pivot in place. With
    // the pivot (1, 0, 0) and 90 degrees about z, the rotated pivot is (0, 1, 0) and the shift (1,
    // -1, 0); adding them gives (1, 0, 0) again.
    float shift = pivot[i];
    for (int j = 0; j < 3; ++j) {
      m[4 * i + j] = r[i][j];
      shift -= r[i][j] * pivot[j];
    }
    m[4 * i + 3] = shift;
  }
}

// The angle in degrees at `apex` between `a` and `b`; 0 when either side has no length.
float CornerAngle(const LVCore::Vector2& a, const LVCore::Vector2& apex, const LVCore::Vector2& b) {
  const float ax = a.x - apex.x;
  const float ay = a.y - apex.y;
  const float bx = b.x - apex.x;
  const float by = b.y - apex.y;
  const float cx = a.x - b.x;
  const float cy = a.y - b.y;
  // Squared side lengths for the law of cosines. With the apex at (0, 0), a at (1, 0) and b at (0,
  // 1) they are 1, 1 and 2, so the cosine is (1 + 1 - 2) / 2 = 0 and the angle 90 degrees.
  const float sa = ax * ax + ay * ay;
  const float sb = bx * bx + by * by;
  const float sc = cx * cx + cy * cy;
  const float denominator = 2.0f * std::sqrt(sa) * std::sqrt(sb);
  if (!(denominator > 0.0f) || !std::isfinite(denominator)) return 0.0f;
  // Rounding can push the quotient slightly past 1 or -1 when the points are in line, and acos
  // would then return NaN.
  const float cosine = std::min(1.0f, std::max(-1.0f, (sa + sb - sc) / denominator));
  return std::acos(cosine) * kRadToDeg;
}

}  // namespace

// Sets the render settings that hold until Read replaces them, and gives every matrix a defined
// value before the first face is posed.
EffectMakeupEyeLash3DCell::EffectMakeupEyeLash3DCell() {
  m_stRenderConfig.m_bEnableSpecular = true;
  m_stRenderConfig.m_nBlendFunc = {770, 771, 770, 771};
  m_stRenderConfig.m_nDepthIndex = 1073741823;
  m_stRenderConfig.m_nReflectionMode = 0;
  m_stRenderConfig.m_bEnableMSAA = false;
  m_stRenderConfig.m_bMSAADepthClear = true;
  m_stRenderConfig.m_fFresnelEffectColor = {1.0f, 1.0f, 1.0f, 0.04f, 0.04f, 0.04f};
  m_stRenderConfig.m_fAmbientColor = {0.0f, 0.0f, 0.0f};
  for (float* m : {m_fLeftOpenCloseMatrix, m_fRightOpenCloseMatrix, m_fProjectionMatrix,
                   m_fViewMatrix, m_fModelMatrix, m_fModelViewMatrix, m_fLeftMVP, m_fRightMVP}) {
    SetIdentity(m);
  }
  // The 3x3 diagonal sits at 0, 4 and 8.
  for (int i = 0; i < 9; ++i) m_fNormalMatrix[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}

// The renderer is let go before the lash frame buffer, whose bare pointer RenderLashModel hands to
// it.
EffectMakeupEyeLash3DCell::~EffectMakeupEyeLash3DCell() {
  m_pRenderer.reset();
  m_pBlendFilter.reset();
  m_pPreviewFilter.reset();
  m_pLashMesh.reset();
  m_pLashFBO.reset();
  m_bIsInit = false;
  m_vecLeftShelterList.clear();
  m_vecRightShelterList.clear();
}

// The nested objects and lists are optional: when one is absent, or a pair is too short, the
// fields it would fill keep their values.
void EffectMakeupEyeLash3DCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadJsonInt(json, "PosEstimatorType", m_nPosEstimatorType);
  ReadJsonInt(json, "BlendType", m_nBlendType);
  ReadMakeupOpacity(json, m_fOpacity);
  ReadJsonBool(json, "IsLowerEyeLash", m_bIsLowerEyeLash);
  ReadJsonFloat(json, "OpenEyeAngleThreshold", m_fOpenEyeAngleThreshold);
  if (const LVCore::lv_json* range = LVCore::JsonFind(json, "OpenCloseRotateAngleRange")) {
    const auto& values = range->get_ref<const LVCore::lv_json::array_t&>();
    if (values.size() < 2) {
      LV_LOGE(LV_TAG_SERVICE, "%s::%s::OpenCloseRotateAngleRange holds %d numbers, 2 are needed; kept",
              kClassName, "Read", static_cast<int>(values.size()));
    } else {
      // Both numbers are converted before either is stored, so the pair changes as a whole. The
      // first applies at or above the angle threshold, the second at a corner angle of zero.
      const float open = LVCore::JsonToCheckedFloat(values.at(0));
      const float closed = LVCore::JsonToCheckedFloat(values.at(1));
      m_fOpenCloseRotateAngleRange[0] = open;
      m_fOpenCloseRotateAngleRange[1] = closed;
    }
  }
  if (const LVCore::lv_json* material = LVCore::JsonFind(json, "MaterialOpt")) {
    if (const LVCore::lv_json* size = LVCore::JsonFind(*material, "Size")) {
      const auto& values = size->get_ref<const LVCore::lv_json::array_t&>();
      if (values.size() < 2) {
        LV_LOGE(LV_TAG_SERVICE, "%s::%s::Size holds %d numbers, 2 are needed; kept", kClassName,
                "Read", static_cast<int>(values.size()));
      } else {
        // Width comes first. A size of zero or less is accepted here, but Initialize then creates
        // no frame buffer and returns false.
        const int32_t width = LVCore::JsonToCheckedInt32(values.at(0));
        const int32_t height = LVCore::JsonToCheckedInt32(values.at(1));
        m_aMaterialSize[0] = width;
        m_aMaterialSize[1] = height;
      }
    }
    ServiceEngine::ReadSkinnedMeshRenderConfig(
        m_stRenderConfig, *material, ServiceEngine::FileManager::WithTrailingSlash(directory));
  }
  if (const LVCore::lv_json* typeOpt = LVCore::JsonFind(json, "TypeOpt")) {
    if (const LVCore::lv_json* shelters = LVCore::JsonFind(*typeOpt, "Shelters")) {
      // This short form holds one number per eye. [3, 5] gives the lists {3} and {5}; a
      // LeftShelterList of [1, 2] in the same object is read afterwards and makes the left list
      // {1, 2}, while the right one stays {5}.
      const std::vector<int32_t> both = ReadIntList(*shelters);
      if (both.size() < 2) {
        LV_LOGE(LV_TAG_SERVICE, "%s::%s::Shelters holds %d numbers, 2 are needed; kept",
                kClassName, "Read", static_cast<int>(both.size()));
      } else {
        m_vecLeftShelterList.assign(1, both[0]);
        m_vecRightShelterList.assign(1, both[1]);
      }
    }
    if (const LVCore::lv_json* left = LVCore::JsonFind(*typeOpt, "LeftShelterList")) {
      m_vecLeftShelterList = ReadIntList(*left);
    }
    if (const LVCore::lv_json* right = LVCore::JsonFind(*typeOpt, "RightShelterList")) {
      m_vecRightShelterList = ReadIntList(*right);
    }
    ReadJsonInt(*typeOpt, "Mask", m_nMask);
    ReadJsonInt(*typeOpt, "FaceParsingMaskType", m_nFaceParsingMaskType);
  }
  if (const LVCore::lv_json* switchOpt = LVCore::JsonFind(json, "SwitchOpt")) {
    ReadJsonBool(*switchOpt, "ForceUseShelter", m_bForceUseShelter);
  }
  // Has to follow the reading of the mask, both lists and the force switch, as the flags are
  // computed from all of them.
  UpdateMaskAndShelterFlags();
  FinishCellRead(*this);
}

// A disabled cell leaves the JSON untouched, without even its name.
void EffectMakeupEyeLash3DCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["BlendType"] = m_nBlendType;
  // Stored as a whole percentage with the fraction cut off: 0.456 is written as 45.
  json["Opacity"] = static_cast<int32_t>(m_fOpacity * 100.0f);
  json["IsLowerEyeLash"] = m_bIsLowerEyeLash;
  json["OpenCloseRotateAngleRange"] = {m_fOpenCloseRotateAngleRange[0],
                                       m_fOpenCloseRotateAngleRange[1]};
  json["OpenEyeAngleThreshold"] = m_fOpenEyeAngleThreshold;
  json["PosEstimatorType"] = m_nPosEstimatorType;
  LVCore::lv_json material = LVCore::lv_json::object();
  material["Size"] = {m_aMaterialSize[0], m_aMaterialSize[1]};
  ServiceEngine::WriteSkinnedMeshRenderConfig(
      m_stRenderConfig, material,
      outputDirectory.empty() ? outputDirectory
                              : ServiceEngine::FileManager::WithTrailingSlash(outputDirectory));
  json["MaterialOpt"] = std::move(material);
  LVCore::lv_json typeOpt = LVCore::lv_json::object();
  // An empty list is left out instead of being written as an empty array. A pair read from
  // "Shelters" comes back out as the two separate lists.
  if (!m_vecLeftShelterList.empty()) typeOpt["LeftShelterList"] = m_vecLeftShelterList;
  if (!m_vecRightShelterList.empty()) typeOpt["RightShelterList"] = m_vecRightShelterList;
  typeOpt["Mask"] = m_nMask;
  typeOpt["FaceParsingMaskType"] = m_nFaceParsingMaskType;
  json["TypeOpt"] = std::move(typeOpt);
  LVCore::lv_json switchOpt = LVCore::lv_json::object();
  switchOpt["ForceUseShelter"] = m_bForceUseShelter;
  json["SwitchOpt"] = std::move(switchOpt);
  EffectBaseCell::Write(json, outputDirectory);
}

// Caches the choice between mask and shelter. A mask value of -1 means none; with a mask chosen
// the shelter lists are ignored unless the force switch is on. For mask 2 and a left list {3},
// only the mask is used, and with the switch on both are. Call it after any change to these
// fields, because Render, CheckData and DeclareRequireData read just the flags.
void EffectMakeupEyeLash3DCell::UpdateMaskAndShelterFlags() {
  m_bUseMask = m_nMask != -1;
  const bool shelterAllowed = m_bForceUseShelter || m_nMask == -1;
  m_bUseLeftShelter = shelterAllowed && !m_vecLeftShelterList.empty();
  m_bUseRightShelter = shelterAllowed && !m_vecRightShelterList.empty();
}

void EffectMakeupEyeLash3DCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(1);
  AddUniqueIndex(2);
  // The cast turns a negative form into a very large number, so one comparison rejects values
  // below 0 as well as above 2. Forms 0, 1 and 2 ask for the indices 9, 10 and 11.
  if (m_bUseMask && static_cast<uint32_t>(m_nFaceParsingMaskType) <= 2u) {
    AddUniqueIndex(9 + m_nFaceParsingMaskType);
  }
  AddUniqueIndex(15);
}

// Needed after a change of mask or form, since those two decide whether one of the indices 9 to 11
// is declared, and which. m_bUseMask must be up to date before the call.
void EffectMakeupEyeLash3DCell::RefreshRequireData() {
  UnregisterRequireData();
  DeclareRequireData();
  RegisterRequireData();
}

// The filter class depends on both the mask and its form, and the mask channel and blend mode are
// copied into the filter here. A change to any of these three therefore reaches the picture by
// running this again.
bool EffectMakeupEyeLash3DCell::InitFilter() {
  std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter> made;
  if (m_nMask == -1) {
    made = std::make_shared<ServiceEngine::GLBlendImageLayerFilter>();
  } else if (m_nFaceParsingMaskType == 0 || m_nFaceParsingMaskType == 1) {
    made = std::make_shared<ServiceEngine::GLBlendImageLayerWithMaskFilter>();
  } else if (m_nFaceParsingMaskType == 2) {
    made = std::make_shared<ServiceEngine::GLBlendImageLayerWithFaceParsingRoiMaskFilter>();
  }
  // Copied into locals so that the set-up function carries plain values and no pointer to the
  // cell.
  const int32_t mask = m_nMask;
  const int32_t blendType = m_nBlendType;
  return SetUpMakeupFilter(std::move(made), m_pBlendFilter, m_pServiceContextRef,
                           m_bForceDisableFBOFetch,
                           [mask, blendType](ServiceEngine::GLBlendImageLayerBaseFilter& filter) {
                             // The filter for no mask matches neither cast and gets only its blend
                             // mode.
                             if (auto* masked = dynamic_cast<
                                     ServiceEngine::GLBlendImageLayerWithMaskFilter*>(&filter)) {
                               masked->m_nMaskChannelType = mask;
                             } else if (auto* roi = dynamic_cast<
                                            ServiceEngine::
                                                GLBlendImageLayerWithFaceParsingRoiMaskFilter*>(
                                            &filter)) {
                               roi->m_nMaskChannelType = mask;
                             }
                             filter.m_nBlendMode = blendType;
                             return true;
                           });
}

// Does nothing once it has succeeded. After a failure the flag stays false, and the next call
// builds every part afresh. The same happens when a tuning control's InitFilter call fails and
// clears the flag.
bool EffectMakeupEyeLash3DCell::Initialize() {
  if (m_bIsInit) return true;
  EstimateTemplatePose();
  SetIdentity(m_fViewMatrix);
  // The solved pose has the face at positive z, while GL looks down negative z. Flipping z takes a
  // point at depth 500 to -500, and the last row of the projection then makes its w 500 again.
  m_fViewMatrix[10] = -1.0f;

  m_pRenderer = std::make_shared<ServiceEngine::SkinnedMeshRenderer>();
  m_pRenderer->SetServiceContext(m_pServiceContextRef);
  // Loading errors are the renderer's to report: a model that does not load draws nothing.
  m_pRenderer->Init(m_stRenderConfig);

  m_pLashMesh = std::make_shared<ServiceEngine::EyeLash3DMesh>();
  m_pLashMesh->m_nWidth = m_aMaterialSize[0];
  m_pLashMesh->m_nHeight = m_aMaterialSize[1];
  m_pLashMesh->m_bIsLowerEyeLash = m_bIsLowerEyeLash;
  ServiceEngine::Face3DService* face3D =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetFace3DService();
  // A borrowed pointer, null when there is no 3D face service.
  m_pLashMesh->m_pRefModel3D = face3D == nullptr ? nullptr : face3D->GetModelFace3D();

  ServiceEngine::GLResourceService* resources =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGLResourceService();
  m_pLashFBO.reset();
  // Width and height are proved positive here, which the divisions by them in UpdateFacePose rely
  // on.
  if (resources != nullptr && m_aMaterialSize[0] > 0 && m_aMaterialSize[1] > 0) {
    m_pLashFBO = resources->GenIsolateFboAsSharedPtr(m_aMaterialSize[0], m_aMaterialSize[1],
                                                     GL_RGBA);
  }
  if (m_pLashFBO != nullptr) {
    // Set before the buffer is checked and first bound, so that the depth request is in place by
    // then. RenderLashModel clears depth along with colour.
    m_pLashFBO->m_bUseDepth = true;
    m_pLashFBO->CheckData();
    // A trial bind: the buffer is bound and released at once. If that fails it is dropped, which
    // makes Initialize return false.
    if (m_pLashFBO->Bind()) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
    } else {
      LV_LOGE(LV_TAG_SERVICE, "%s::%s::the lash frame buffer does not bind.", kClassName,
              "Initialize");
      m_pLashFBO.reset();
    }
  }
  // Called outside the condition below so that it runs whatever the other parts turned out to be.
  const bool filterReady = InitFilter();
  m_bIsInit = m_pDegreeParam != nullptr && filterReady && m_pLashFBO != nullptr &&
              m_pRenderer != nullptr && m_pLashMesh != nullptr;
  return m_bIsInit;
}

// Finds the translation that makes the reference model's points project onto the face template's
// landmarks. It stays the same for all faces, so in the lash buffer they differ in rotation but
// not in distance. The rotation found here is replaced by UpdateFacePose before anything is drawn.
// On an early return both keep their earlier values.
void EffectMakeupEyeLash3DCell::EstimateTemplatePose() {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  ServiceEngine::Face3DService* face3D =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetFace3DService();
  ServiceEngine::ModelFace2D* template2D =
      faces == nullptr ? nullptr : faces->m_pModelFace2D.get();
  const ServiceEngine::ModelFace3D* model = face3D == nullptr ? nullptr : face3D->GetModelFace3D();
  if (template2D == nullptr || model == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::no face template or reference model.", kClassName,
            "EstimateTemplatePose");
    return;
  }
  // The template belongs to the face service, so this setting is visible to its other users too.
  template2D->m_nMode = 1;
  const LVCore::Vector2* landmarks = template2D->GetLandmarksPixels();
  if (landmarks == nullptr) return;
  // The smaller of the two counts, so that neither the model's index list nor the pose table is
  // read past its end.
  const int count = std::min(model->GetPoseCount(), ServiceEngine::kFacePoseModelPointCount);
  std::vector<double> modelPoints(static_cast<std::size_t>(count) * 3);
  std::vector<double> imagePoints(static_cast<std::size_t>(count) * 2);
  const float* vertices = model->GetVertices();
  // The model lists its pairs' landmarks in the lash layout; the template holds the 194-point
  // set, whose point of each pair the head pose estimator's table gives in the same order.
  for (int i = 0; i < count; ++i) {
    const int vertex = model->GetModelIndices()[i];
    const int landmark = ServiceEngine::kFacePoseModel[i].landmark;
    for (int c = 0; c < 3; ++c) modelPoints[3 * i + c] = vertices[3 * vertex + c];
    imagePoints[2 * i] = landmarks[landmark].x;
    imagePoints[2 * i + 1] = landmarks[landmark].y;
  }
  // A row-major pinhole camera with the same focal length on both axes and no skew.
  const double camera[9] = {kTemplateFocal, 0.0, kTemplateCenterX, 0.0, kTemplateFocal,
                            kTemplateCenterY, 0.0, 0.0, 1.0};
  double rvec[3] = {0.0, 0.0, 0.0};
  double tvec[3] = {0.0, 0.0, 0.0};
  // Solved into locals, so a failed solve leaves the cell's pose untouched.
  if (!ServiceEngine::SolvePoseEPnP(count, modelPoints.data(), imagePoints.data(), camera, rvec,
                                    tvec)) {
    return;
  }
  for (int c = 0; c < 3; ++c) {
    m_fTemplateTranslation[c] = static_cast<float>(tvec[c]);
    m_fPoseRotation[c] = static_cast<float>(rvec[c]);
  }
}

// Blends between the two range angles by the share of the threshold the corner angle reaches. With
// the range {10, 40} and threshold 80, a corner of 40 degrees gives the ratio 0.5 and 40 + (10 -
// 40) * 0.5 = 25; from 80 degrees up the result stays at 10, and at 0 it is 40.
float EffectMakeupEyeLash3DCell::OpenCloseAngle(float cornerDegrees) const {
  const float open = m_fOpenCloseRotateAngleRange[0];
  const float closed = m_fOpenCloseRotateAngleRange[1];
  // A threshold of zero or less counts as reached, which avoids the division and selects the first
  // range angle.
  float ratio = m_fOpenEyeAngleThreshold > 0.0f ? cornerDegrees / m_fOpenEyeAngleThreshold : 1.0f;
  if (!std::isfinite(ratio)) ratio = 1.0f;
  ratio = std::min(ratio, 1.0f);
  return closed + (open - closed) * ratio;
}

// Builds one turn per eye, about the line between that eye's two lid end points on the model, by
// the angle its 2D landmarks call for.
void EffectMakeupEyeLash3DCell::UpdateOpenCloseMatrices(ServiceEngine::Face2DInfo* face) {
  SetIdentity(m_fLeftOpenCloseMatrix);
  SetIdentity(m_fRightOpenCloseMatrix);
  ServiceEngine::Face3DService* face3D =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetFace3DService();
  const ServiceEngine::ModelFace3D* model = face3D == nullptr ? nullptr : face3D->GetModelFace3D();
  // Landmark 42 is the highest one read below, so at least 43 are needed. On return both matrices
  // are the identity and the lashes are not turned.
  if (face == nullptr || model == nullptr || face->m_nLandmarkCount <= 42) return;
  const float* v = model->GetVertices();
  const LVCore::Vector2* p = face->m_aLandmarks;
  const float leftAngle = OpenCloseAngle(CornerAngle(p[20], p[22], p[24]));
  const float rightAngle = OpenCloseAngle(CornerAngle(p[38], p[40], p[42]));
  // The axis runs along the eye from the model's outer to its inner corner point for the
  // first eye and the other way for the second, so that the two eyes turn mirror-wise.
  float firstAxis[3];
  float secondAxis[3];
  for (int c = 0; c < 3; ++c) {
    // Only the direction matters, as TurnAbout scales it to unit length.
    firstAxis[c] = v[3 * kFirstEyeInner + c] - v[3 * kFirstEyeOuter + c];
    secondAxis[c] = v[3 * kSecondEyeInner + c] - v[3 * kSecondEyeOuter + c];
  }
  // The pivot is the inner point for the first eye and the outer for the second. Both ends lie on
  // the turning axis, so either would give the same turn.
  TurnAbout(v + 3 * kFirstEyeInner, firstAxis, leftAngle, m_fLeftOpenCloseMatrix);
  TurnAbout(v + 3 * kSecondEyeOuter, secondAxis, rightAngle, m_fRightOpenCloseMatrix);
}

// Computes all matrices for one face and fits the lash mesh to it. False means that no pose was
// available and nothing may be drawn; true does not promise a fitted mesh, which m_bMeshFitted
// reports separately. RenderLashModel and DrawEye use what is left here.
bool EffectMakeupEyeLash3DCell::UpdateFacePose(ServiceEngine::Face2DInfo* face) {
  // Cleared before the early returns, so the result for the previous face cannot pass for this
  // one's.
  m_bMeshFitted = false;
  if (face == nullptr) return false;
  const ServiceEngine::PosEstimatorData* pose = face->GetHeadPose(m_nPosEstimatorType);
  if (pose == nullptr) return false;
  m_fPoseRotation[0] = pose->m_fValues[3] - kPitchOffset;
  m_fPoseRotation[1] = pose->m_fValues[4];
  // The third component of the rotation vector is held at zero whatever the face's pose holds.
  m_fPoseRotation[2] = 0.0f;

  float rotation[9];
  ServiceEngine::RotationVectorToMatrix(m_fPoseRotation, rotation);
  // Row-major, with the rotation at the upper left and the translation in the last column.
  SetIdentity(m_fModelMatrix);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m_fModelMatrix[4 * r + c] = rotation[3 * r + c];
    m_fModelMatrix[4 * r + 3] = m_fTemplateTranslation[r];
  }

  const float width = static_cast<float>(m_aMaterialSize[0]);
  const float height = static_cast<float>(m_aMaterialSize[1]);
  const float larger = std::max(width, height);
  const float z = m_fTemplateTranslation[2];
  // The depth range reaches 1500 to either side of the model's distance, with the near plane kept
  // at 1 or more so it stays in front of the camera. A distance of 2000 gives 500 to 3500; a
  // distance of 800 gives 1 to 2300, because 800 - 1500 is negative.
  const float farPlane = z + 1500.0f;
  const float nearPlane = std::max(z - 1500.0f, 1.0f);
  std::fill(m_fProjectionMatrix, m_fProjectionMatrix + 16, 0.0f);
  // Scaling by the larger side keeps proportions on a buffer that is not square. For 1024 x 512
  // the factors are 2 and 4; times half the width, 512, and half the height, 256, both come to
  // 1024 pixels.
  m_fProjectionMatrix[0] = 2.0f * larger / width;
  m_fProjectionMatrix[5] = 2.0f * larger / height;
  // These two entries map the near plane to -1 and the far plane to 1 after the division by w.
  m_fProjectionMatrix[10] = -(farPlane + nearPlane) / (farPlane - nearPlane);
  m_fProjectionMatrix[11] = -2.0f * farPlane * nearPlane / (farPlane - nearPlane);
  m_fProjectionMatrix[14] = -1.0f;

  // Lower lashes do not follow the opening of the eye, so neither side is turned.
  if (m_bIsLowerEyeLash) {
    SetIdentity(m_fLeftOpenCloseMatrix);
    SetIdentity(m_fRightOpenCloseMatrix);
  } else {
    UpdateOpenCloseMatrices(face);
  }

  float viewModel[16];
  float projectionViewModel[16];
  float product[16];
  // Read from right to left, a model point is first turned by its eye's open and close matrix, in
  // model space, then posed, viewed and projected. The products are row-major and are transposed
  // only when stored for GL.
  MultiplyRowMajor(m_fViewMatrix, m_fModelMatrix, viewModel);
  MultiplyRowMajor(m_fProjectionMatrix, viewModel, projectionViewModel);
  MultiplyRowMajor(projectionViewModel, m_fLeftOpenCloseMatrix, product);
  Transpose4(product, m_fLeftMVP);
  MultiplyRowMajor(projectionViewModel, m_fRightOpenCloseMatrix, product);
  Transpose4(product, m_fRightMVP);
  Transpose4(viewModel, m_fModelViewMatrix);

  // transpose(inverse(A)) is the cofactor matrix over the determinant.
  const float* a = viewModel;
  auto at = [a](int r, int c) { return a[4 * r + c]; };
  float cofactor[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // Taking the next two rows and columns cyclically builds the cofactor's sign in. For r = 0
      // and c = 1 this gives a12 * a20 - a10 * a22, which is already the negated minor.
      const int r1 = (r + 1) % 3;
      const int r2 = (r + 2) % 3;
      const int c1 = (c + 1) % 3;
      const int c2 = (c + 2) % 3;
      cofactor[r][c] = at(r1, c1) * at(r2, c2) - at(r1, c2) * at(r2, c1);
    }
  }
  const float determinant =
      at(0, 0) * cofactor[0][0] + at(0, 1) * cofactor[0][1] + at(0, 2) * cofactor[0][2];
  // The flip in the view matrix makes the determinant about -1, so the division also restores the
  // sign of the normals. A zero determinant gives a zero matrix instead of infinities.
  const float scale = determinant != 0.0f ? 1.0f / determinant : 0.0f;
  for (int r = 0; r < 3; ++r) {
    // Stored column by column, like the other matrices meant for GL.
    for (int c = 0; c < 3; ++c) m_fNormalMatrix[3 * c + r] = cofactor[r][c] * scale;
  }

  if (m_pLashMesh != nullptr) m_bMeshFitted = m_pLashMesh->Process(face, m_fLeftMVP, m_fRightMVP);
  return true;
}

// Draws the lash model for the pose last set by UpdateFacePose. The buffer is shared by all faces,
// so each picture has to be blended into the frame before the next face is rendered.
void EffectMakeupEyeLash3DCell::RenderLashModel() {
  if (m_pLashFBO == nullptr || m_pRenderer == nullptr) return;
  if (!m_pLashFBO->Bind()) return;
  // Transparent black, so that pixels no lash covers have zero alpha.
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearDepthf(1.0f);
  // Depth writes must be on for glClear to reach the depth buffer, and earlier drawing may have
  // turned them off.
  glDepthMask(GL_TRUE);
  glClear(GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT);

  ServiceEngine::SkinnedMeshRenderer& renderer = *m_pRenderer;
  renderer.SetRenderTarget(m_pLashFBO.get(), m_aMaterialSize[0], m_aMaterialSize[1]);
  for (int c = 0; c < 3; ++c) {
    renderer.m_fHeadRotation[c] = m_fPoseRotation[c];
    renderer.m_fHeadTranslation[c] = m_fTemplateTranslation[c];
  }
  // The projection and view go over row-major, unlike the transform sets below, which hold
  // transposed matrices.
  std::copy(m_fProjectionMatrix, m_fProjectionMatrix + 16, renderer.m_fProjection.begin());
  std::copy(m_fViewMatrix, m_fViewMatrix + 16, renderer.m_fView.begin());

  float world[16];
  Transpose4(m_fModelMatrix, world);
  // The two eyes differ only in their combined matrix; the world, view and normal matrices are
  // shared and leave out the open and close turn.
  auto transformsOf = [&](const float* mvp) {
    ServiceEngine::SkinnedMeshTransformSet set;
    std::copy(mvp, mvp + 16, set.m_fWorldViewProjection);
    std::copy(m_fModelViewMatrix, m_fModelViewMatrix + 16, set.m_fWorldView);
    std::copy(world, world + 16, set.m_fWorld);
    std::copy(m_fNormalMatrix, m_fNormalMatrix + 9, set.m_fNormal);
    return set;
  };
  // The list is rebuilt for every face, left eye first and right eye second; without the clear it
  // would grow with each call.
  renderer.m_vPositionTransforms.clear();
  renderer.m_vPositionTransforms.push_back(transformsOf(m_fLeftMVP));
  renderer.m_vPositionTransforms.push_back(transformsOf(m_fRightMVP));
  renderer.Render(transformsOf(m_fLeftMVP));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Requires at least one face and, when a mask is in use, valid parsing data of the kind its form
// reads. Without a mask the parsing data is not looked at.
bool EffectMakeupEyeLash3DCell::CheckData() {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (faces == nullptr || faces->m_nFaceCount < 1) return false;
  if (!m_bUseMask) return true;
  const ServiceEngine::FaceParsingDataInfo* parsing = faces->m_pFaceParsingDataInfo.get();
  const char* missing = nullptr;
  if (m_nFaceParsingMaskType == 0 && (parsing == nullptr || !parsing->IsAllInOneNormalValid())) {
    missing = "AllInOneNormalData";
  } else if (m_nFaceParsingMaskType == 1 &&
             (parsing == nullptr || !parsing->IsIsolateNormalValid())) {
    missing = "IsolateNormalData";
  } else if (m_nFaceParsingMaskType == 2 &&
             (parsing == nullptr || !parsing->IsNoWarpNormalValid())) {
    missing = "IsolateNormalDataNoWarp";
  }
  if (missing == nullptr) return true;
  LV_LOGE(LV_TAG_SERVICE, "%s::%s::FaceParsing %s is invalid!", kClassName, "CheckData", missing);
  return false;
}

void EffectMakeupEyeLash3DCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree() || !CheckData()) return;
  if (m_pBlendFilter == nullptr || m_pLashFBO == nullptr || m_pDegreeParam == nullptr) return;
  // CheckData has already returned false for a missing service, so the pointer is used without
  // another test.
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  ServiceEngine::FaceParsingDataInfo* parsing = faces->m_pFaceParsingDataInfo.get();
  ServiceEngine::GLBlendImageLayerBaseFilter& filter = *m_pBlendFilter;
  filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  // Bound once for all faces: the texture object stays the same while RenderLashModel redraws its
  // content.
  filter.BindMaterial(m_pLashFBO->GetTexture(), 0);
  // Form 0 uses one mask texture for the whole frame, so it is bound ahead of the loop. Forms 1
  // and 2 have a texture per face and are bound inside it.
  if (m_bUseMask && m_nFaceParsingMaskType == 0 && parsing != nullptr) {
    filter.BindMask(parsing->GetAllInOneNormalTexture(), 0);
  }
  const int32_t count = faces->m_nFaceCount;
  for (int32_t i = 0; i < count; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    // Each eye starts from the same strength and is then lowered by its own shelter factor. An
    // opacity of 0.8 and a face degree of 0.5 give 0.4; a left factor of 0.5 brings the left eye
    // to 0.2 and leaves the right at 0.4.
    const float base = m_fOpacity * m_pDegreeParam->GetFaceDegree(face);
    float left = base;
    float right = base;
    if (m_bUseLeftShelter) left *= MakeupShelterFactor(*faces, face->m_nFaceId, m_vecLeftShelterList);
    if (m_bUseRightShelter) {
      right *= MakeupShelterFactor(*faces, face->m_nFaceId, m_vecRightShelterList);
    }
    // NaN strengths count as below the threshold.
    if (!(left >= kMakeupMinStrength) && !(right >= kMakeupMinStrength)) continue;
    if (m_bUseMask && parsing != nullptr) {
      if (m_nFaceParsingMaskType == 1) {
        filter.BindMask(parsing->GetIsolateNormalTexture(face->m_nFaceId), 0);
      } else if (m_nFaceParsingMaskType == 2) {
        filter.BindMask(parsing->GetNoWarpTexture(face->m_nFaceId), 0);
        if (auto* roi =
                dynamic_cast<ServiceEngine::GLBlendImageLayerWithFaceParsingRoiMaskFilter*>(
                    &filter)) {
          // This form also needs the face's own matrix. At most nine values are copied, and fewer
          // if the matrix is shorter.
          const ServiceEngine::FaceParsingDataInfo::Matrix3 matrix =
              parsing->GetMatrix(face->m_nFaceId);
          for (std::size_t k = 0; k < matrix.size() && k < 9; ++k) {
            roi->m_fMaskMatrix[k] = matrix[k];
          }
        }
      }
    }
    // Has to come before the lash rendering, which takes its rotation and matrices from the
    // members this sets.
    if (!UpdateFacePose(face)) continue;
    RenderLashModel();
    // A face the lash mesh could not fit keeps the last face's mesh: nothing of it is drawn.
    if (m_bMeshFitted) {
      // One eye reaching the minimum strength is enough to get here, and the other is then drawn
      // at any strength above zero.
      if (left > 0.0f) DrawEye(*doubleBuffer, true, left);
      if (right > 0.0f) DrawEye(*doubleBuffer, false, right);
    }
    // The preview appears even if the mesh did not fit, since the lash picture has been rendered
    // by then.
    if (m_bShowMaterial) ShowMaterial(doubleBuffer);
  }
}

// Blends the lash picture over one eye of the face fitted last. The mesh is built in a scratch
// record shared through the global state, so it is used up within this call and not kept.
void EffectMakeupEyeLash3DCell::DrawEye(ServiceEngine::GLDoubleBuffer& frame, bool firstEye,
                                        float strength) {
  ServiceEngine::GlobalStateService* state =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGlobalStateService();
  if (state == nullptr || m_pLashMesh == nullptr || m_pBlendFilter == nullptr) return;
  ServiceEngine::ScratchMeshRecord* scratch = state->GetScratchMeshRecord();
  if (scratch == nullptr) return;
  m_pLashMesh->BuildDrawMesh(scratch, firstEye, frame.m_nWidth, frame.m_nHeight);
  // Fewer than three points or indices make no triangle.
  if (scratch->m_nPointCount < 3 || scratch->m_nIndexCount < 3) return;
  ServiceEngine::GLBlendImageLayerBaseFilter& filter = *m_pBlendFilter;
  filter.m_fAlpha = strength;
  // A filter that cannot fetch the frame buffer's own colour needs the frame as a texture, and GL
  // does not allow sampling the texture being drawn into. The area under the mesh is therefore
  // copied to the back texture first. The region is reset beforehand so that it covers this eye
  // alone.
  if (!filter.m_bUseFBOFetch) {
    frame.ResetRegion();
    frame.ExtendRegionByPoints(&scratch->m_aPoints[kPositionArray][0][0], scratch->m_nPointCount,
                               frame.m_nWidth, frame.m_nHeight);
    frame.CopyRegionToBack();
    filter.BindSource(frame.m_bIsValid ? frame.m_pBackTexture : nullptr, 0);
  }
  if (frame.BindFront()) {
    // Tells the filter that the target is already bound by the caller.
    filter.m_bExternalFBO = true;
    filter.FilterMeshTriGrid(&scratch->m_aPoints[kPositionArray][0][0],
                             &scratch->m_aPoints[kTexCoordArray][0][0],
                             &scratch->m_aPoints[kNormalizedArray][0][0], nullptr,
                             scratch->m_aIndices, scratch->m_nIndexCount);
  }
  frame.UnbindFront();
}

// Shows the lash buffer at the frame's origin, half the frame wide and with its proportions kept.
// The width test also guards the division below.
void EffectMakeupEyeLash3DCell::ShowMaterial(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || m_pLashFBO == nullptr || m_aMaterialSize[0] < 1) return;
  // Created on first use. The member is set only after a successful start, so a failure is tried
  // again on the next call.
  if (m_pPreviewFilter == nullptr) {
    auto filter = std::make_shared<ServiceEngine::GLBaseFilter>();
    filter->m_pServiceContextRef = m_pServiceContextRef;
    if (!filter->Initialize()) return;
    m_pPreviewFilter = std::move(filter);
  }
  const int half = doubleBuffer->m_nWidth / 2;
  // For a frame 1080 wide and a 1024 x 512 material, half is 540 and the height 512 * 540 / 1024 =
  // 270.
  const float h = std::trunc(static_cast<float>(m_aMaterialSize[1]) * static_cast<float>(half) /
                             static_cast<float>(m_aMaterialSize[0]));
  const float w = static_cast<float>(half);
  // The corners follow the same order as the texture coordinates, so corner k of one array belongs
  // to corner k of the other.
  const float positions[8] = {0.0f, 0.0f, w, 0.0f, 0.0f, h, w, h};
  const float texcoords[8] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
  m_pPreviewFilter->SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  m_pPreviewFilter->BindSource(m_pLashFBO->GetTexture(), 0);
  if (doubleBuffer->BindFront()) {
    m_pPreviewFilter->m_bExternalFBO = true;
    m_pPreviewFilter->FilterRectangleToFBO(positions, texcoords);
  }
  doubleBuffer->UnbindFront();
}

// Builds the tuning panel. Its callbacks keep the derived state in step: a value copied into the
// filter, mesh or renderer must be passed on to it, not just stored in the cell.
void EffectMakeupEyeLash3DCell::GenerateParamControls() {
  AddMakeupBlendTypeControl(*this, m_nBlendType, [this](int32_t value) {
    m_nBlendType = value;
    // The blend mode lives in the filter, so the filter is built again. If that fails, Render
    // draws nothing until Initialize succeeds.
    m_bIsInit = InitFilter();
  });
  AddMakeupOpacityControl(*this, m_fOpacity, [this](float value) { m_fOpacity = value; });
  AddBrightEyeBool(*this, "LowerLash", "LowerLash", m_bIsLowerEyeLash, [this](bool value) {
    m_bIsLowerEyeLash = value;
    // The mesh has its own copy of the flag; the cell's copy decides in UpdateFacePose whether the
    // eyes' opening is followed.
    if (m_pLashMesh != nullptr) m_pLashMesh->m_bIsLowerEyeLash = value;
  });
  // The slider works in hundreds of degrees: 0.9 stands for 90, and its end at 3.6 for 360.
  AddBrightEyeSlider(*this, "睁眼阈值", "OpenEyeThreshold", 0.0f, 3.6f,
                     m_fOpenEyeAngleThreshold * 0.01f,
                     [this](float value) { m_fOpenEyeAngleThreshold = value * 100.0f; });

  // The one directional light of the tuning panel, towards the model, and a white ambient.
  ServiceEngine::SkinnedMeshDirectLight light;
  light.m_fColor = {1.0f, 1.0f, 1.0f, 1.0f};
  light.m_fDirection = {0.0f, 0.0f, -1.0f};
  // The light joins those already in the settings, while the ambient colour read from the entry is
  // replaced.
  m_stRenderConfig.m_vDirectLights.push_back(light);
  m_stRenderConfig.m_fAmbientColor = {1.0f, 1.0f, 1.0f};

  // Created without a callback, because its callback has to reach the colour control, which is
  // made next.
  ParamBoolControl* lighting = AddBrightEyeBool(*this, "光源", "Light",
                                                m_stRenderConfig.m_bEnableLighting, nullptr);
  auto ownedColor = std::make_unique<ParamColorControl>();
  // Kept for the callbacks. Moving the owning pointer at the end does not move the control itself,
  // so this address stays good.
  ParamColorControl* color = ownedColor.get();
  color->SetParamFlag(-1);
  color->SetLabel("光源色");
  color->SetKeyName("LightColor");
  const int white[4] = {255, 255, 255, 255};
  color->SetDefaultValue(white, 4);
  color->SetColorValue(white, 4);
  color->SetChanged(false);
  color->SetEnabled(m_stRenderConfig.m_bEnableLighting);
  // The light is a local and is captured by value, so the callback can outlive this method.
  color->SetDispatchFunction([this, color, light]() {
    const int* rgba = color->GetColorValue();
    if (rgba == nullptr) return;
    // Brings 0 to 255 down to 0 to 1, so 51 becomes 0.2. The fourth channel is not used.
    const std::array<float, 3> ambient = {static_cast<float>(rgba[0]) / 255.0f,
                                          static_cast<float>(rgba[1]) / 255.0f,
                                          static_cast<float>(rgba[2]) / 255.0f};
    m_stRenderConfig.m_fAmbientColor = ambient;
    if (m_pRenderer != nullptr) {
      // The renderer works from its own settings, so a change is written there as well as to the
      // cell's, which Write and a later Initialize use. The picked colour goes to the ambient
      // only; the light stays white.
      m_pRenderer->m_config.m_fAmbientColor = ambient;
      m_pRenderer->m_config.m_vDirectLights.assign(1, light);
    }
  });
  lighting->SetDispatchFunction([this, lighting, color]() {
    const bool value = lighting->GetValue();
    m_stRenderConfig.m_bEnableLighting = value;
    if (m_pRenderer != nullptr) m_pRenderer->m_config.m_bEnableLighting = value;
    // The colour can be edited only while lighting is on.
    color->SetEnabled(value);
  });
  AddParamControl(std::move(ownedColor));

  AddBrightEyeBool(*this, "强制使用遮挡", nullptr, m_bForceUseShelter, [this](bool value) {
    m_bForceUseShelter = value;
    UpdateMaskAndShelterFlags();
  });
  ParamSelectItemControl* left = AddMakeupShelterControl(
      *this, m_vecLeftShelterList, [this](const std::vector<int32_t>& parts) {
        m_vecLeftShelterList = parts;
        UpdateMaskAndShelterFlags();
      });
  // Both shelter controls come from the same helper, so each gets its own label and key to tell
  // the eyes apart.
  left->SetLabel("遮挡平滑-左");
  left->SetKeyName("LeftShelterType");
  ParamSelectItemControl* right = AddMakeupShelterControl(
      *this, m_vecRightShelterList, [this](const std::vector<int32_t>& parts) {
        m_vecRightShelterList = parts;
        UpdateMaskAndShelterFlags();
      });
  right->SetLabel("遮挡平滑-右");
  right->SetKeyName("RightShelterType");
  AddBrowMaskControl(*this, m_nMask, [this](int32_t value) {
    m_nMask = value;
    // The flags come first because the declaration that follows reads m_bUseMask. The filter is
    // rebuilt last, since its class depends on whether there is a mask.
    UpdateMaskAndShelterFlags();
    RefreshRequireData();
    m_bIsInit = InitFilter();
  });
  AddMakeupFaceParsingFormControl(*this, m_nFaceParsingMaskType, [this](int32_t value) {
    // The form plays no part in the mask and shelter flags, so only the required data and the
    // filter are renewed.
    m_nFaceParsingMaskType = value;
    RefreshRequireData();
    m_bIsInit = InitFilter();
  });
  AddBrightEyeBool(*this, "显示素材", "ShowMaterial", m_bShowMaterial,
                   [this](bool value) { m_bShowMaterial = value; });
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
