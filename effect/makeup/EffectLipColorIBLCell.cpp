/*
 * Colours the lips of each face with a lit 3D material: the base renders the material per face,
 * and this code maps it onto both lips and blends it into the frame. Initialize loads the images,
 * makes a blend filter per lip and fills the fixed index and mask-coordinate buffers. Render goes
 * face by face: it renders the material, projects the model's lip points with the matrices left
 * set, copies the landmarks and blends the lower lip, then the upper. Both lips share scratch
 * arrays and three vertex buffers, so one must be drawn before the other is prepared.
 */
#include "effect/makeup/EffectLipColorIBLCell.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "config/log/Log.h"
#include "core/CurveGeometry.h"
#include "core/Vector2.h"
#include "effect/brighten/EffectBrightEyeCellSupport.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/core/Face2DService.h"
#include "service/core/FileManager.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/face/LipMaskTextureInfo.h"
#include "service/filter/GLBaseFilter.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"
#include "service/gl/GLVertexBufferObject.h"
#include "service/image/Image.h"

namespace EffectEngine {

// Triangles over the 67 mesh vertices of one lip, used for both lips: 0 to 18 run along the outer
// edge, 19 to 37 back along the inner edge, 38 to 56 lie beyond the outer edge and 57 to 66 beyond
// the inner. BuildLipMeshPoints and the templates below follow this numbering, so none of the
// three can be reordered alone.
const uint16_t EffectLipColorIBLCell::kLipIndices[kIndexCount] = {
    2, 35, 36, 4, 33, 3, 65, 36, 35, 33, 64, 34, 64, 35, 34, 23, 22, 59,
    2, 3, 34, 0, 1, 37, 39, 40, 2, 25, 60, 26, 0, 39, 1, 36, 37, 1,
    0, 38, 39, 64, 65, 35, 66, 37, 65, 27, 9, 10, 14, 15, 23, 23, 59, 24,
    59, 22, 21, 19, 57, 58, 6, 43, 44, 10, 11, 27, 13, 24, 25, 47, 8, 46,
    55, 56, 18, 6, 44, 7, 62, 29, 28, 45, 46, 7, 5, 6, 31, 44, 45, 7,
    27, 11, 26, 47, 48, 10, 33, 4, 32, 42, 43, 5, 30, 31, 6, 5, 43, 6,
    28, 8, 9, 7, 46, 8, 2, 34, 35, 42, 4, 41, 4, 5, 32, 41, 4, 3,
    42, 5, 4, 41, 3, 40, 39, 2, 1, 40, 3, 2, 64, 33, 32, 34, 3, 33,
    66, 0, 37, 66, 38, 0, 2, 36, 1, 65, 37, 36, 5, 31, 32, 32, 63, 64,
    61, 62, 28, 30, 6, 7, 63, 31, 30, 63, 32, 31, 8, 29, 7, 62, 63, 30,
    30, 29, 62, 30, 7, 29, 61, 28, 27, 29, 8, 28, 11, 12, 26, 24, 60, 25,
    13, 14, 24, 21, 17, 20, 24, 14, 23, 16, 17, 21, 60, 61, 26, 58, 59, 21,
    60, 24, 59, 58, 21, 20, 15, 14, 53, 17, 18, 19, 55, 18, 17, 56, 57, 18,
    16, 55, 17, 19, 58, 20, 22, 16, 21, 15, 53, 54, 17, 19, 20, 18, 57, 19,
    15, 54, 16, 22, 15, 16, 22, 23, 15, 54, 55, 16, 61, 27, 26, 28, 9, 27,
    8, 47, 9, 11, 48, 49, 52, 14, 13, 52, 53, 14, 9, 47, 10, 50, 51, 12,
    12, 13, 25, 25, 26, 12, 10, 48, 11, 49, 50, 11, 11, 50, 12, 51, 13, 12,
    52, 13, 51,
};
// The x, y of each mesh vertex in the units of RoiRect, numbered as in kLipIndices;
// MeshInfoProcess turns them into mask coordinates. The points match what BuildLipMeshPoints
// builds: the middle outer vertex 9 lies at y 894.44 and the inner vertex 28 at 854.07, and half
// that gap, about 20.2, added to 894.44 gives the 914.62 of vertex 47.
const float EffectLipColorIBLCell::kLowerLipTemplate[kMeshVertexCount * 2] = {
    405.57f, 845.28f, 411.44f, 852.39f, 419.98f, 862.41f, 429.45f, 871.50f,
    439.32f, 878.57f, 450.13f, 884.71f, 461.81f, 889.42f, 474.59f, 892.39f,
    488.24f, 893.93f, 502.04f, 894.44f, 516.14f, 894.20f, 530.39f, 892.94f,
    543.70f, 890.14f, 555.66f, 885.44f, 566.67f, 879.21f, 576.79f, 872.09f,
    586.66f, 863.05f, 595.63f, 853.12f, 601.82f, 846.09f, 588.85f, 848.41f,
    581.51f, 849.25f, 571.01f, 850.42f, 560.38f, 851.36f, 550.59f, 851.77f,
    540.67f, 851.95f, 530.82f, 852.24f, 521.07f, 852.95f, 511.39f, 853.78f,
    501.83f, 854.07f, 492.47f, 853.41f, 483.22f, 852.22f, 473.92f, 851.18f,
    464.43f, 850.59f, 454.88f, 850.15f, 445.48f, 849.66f, 435.36f, 848.97f,
    425.39f, 848.23f, 418.42f, 847.71f, 385.74f, 841.53f, 392.10f, 858.15f,
    404.78f, 875.69f, 417.52f, 887.78f, 429.63f, 896.27f, 442.33f, 903.32f,
    455.72f, 908.66f, 470.34f, 912.12f, 486.14f, 914.00f, 502.15f, 914.62f,
    518.49f, 914.25f, 534.97f, 912.59f, 550.19f, 909.25f, 563.91f, 903.86f,
    576.88f, 896.62f, 589.32f, 887.92f, 602.36f, 875.72f, 615.09f, 858.46f,
    621.69f, 842.53f, 598.01f, 830.42f, 565.80f, 830.92f, 540.38f, 834.36f,
    524.32f, 833.13f, 509.04f, 833.73f, 494.56f, 833.34f, 480.01f, 831.94f,
    464.57f, 832.45f, 440.47f, 829.45f, 409.94f, 829.41f,
};
// Same numbering for the upper lip. Vertices 0, 18, 19 and 37 have the same values as in the lower
// template, so the two lips meet at the corners of the mouth.
const float EffectLipColorIBLCell::kUpperLipTemplate[kMeshVertexCount * 2] = {
    405.57f, 845.28f, 414.61f, 842.76f, 427.54f, 839.14f, 440.58f, 835.41f,
    452.88f, 831.20f, 465.28f, 826.88f, 476.52f, 824.51f, 485.80f, 825.92f,
    493.91f, 829.29f, 502.06f, 831.24f, 510.21f, 829.52f, 518.39f, 826.38f,
    527.91f, 825.12f, 539.74f, 827.50f, 552.92f, 831.77f, 565.87f, 835.96f,
    579.33f, 839.76f, 592.58f, 843.49f, 601.82f, 846.09f, 588.85f, 848.41f,
    581.37f, 849.53f, 570.64f, 851.08f, 559.65f, 852.26f, 549.11f, 852.60f,
    538.31f, 852.58f, 528.10f, 852.77f, 518.95f, 853.66f, 510.39f, 854.76f,
    501.82f, 855.23f, 493.11f, 854.49f, 484.39f, 853.13f, 475.44f, 851.99f,
    466.14f, 851.50f, 456.62f, 851.23f, 447.07f, 850.76f, 436.48f, 849.77f,
    425.86f, 848.57f, 418.42f, 847.71f, 393.78f, 843.05f, 403.95f, 837.26f,
    419.82f, 829.96f, 435.90f, 824.36f, 450.67f, 819.41f, 464.86f, 814.89f,
    477.00f, 812.52f, 486.42f, 813.94f, 494.30f, 817.30f, 502.19f, 819.24f,
    510.12f, 817.53f, 518.14f, 814.39f, 527.83f, 813.12f, 540.42f, 815.53f,
    555.07f, 819.97f, 570.14f, 824.75f, 586.64f, 830.25f, 603.13f, 837.79f,
    613.63f, 843.97f, 599.40f, 854.12f, 574.26f, 862.52f, 546.96f, 864.40f,
    528.18f, 864.77f, 510.47f, 866.75f, 492.72f, 866.48f, 474.97f, 863.97f,
    458.83f, 863.02f, 433.19f, 861.30f, 407.94f, 853.54f,
};
// 24 points of x, y, z. Going by the index lists below, 0 to 6 run along the upper lip's outer
// edge from corner to corner, 7 to 11 along the lower lip's, 12 to 18 along the lower lip's inner
// edge, and 19 to 23 complete the upper lip's inner edge. "3DModelPoints" in the JSON has to keep
// this order.
const float EffectLipColorIBLCell::kDefaultModelPoints[kModelPointCount * 3] = {
    27.1204f, 34.6595f, 9.7386f,
    17.2901f, 28.2712f, -3.8631f,
    7.8835f, 25.7568f, -10.9898f,
    0.00010001f, 26.636f, -12.2316f,
    -7.8834f, 25.7569f, -10.9897f,
    -17.2893f, 28.2765f, -3.8618f,
    -27.1046f, 34.2043f, 9.4711f,
    -19.21f, 41.5904f, 5.0616f,
    -10.1574f, 45.9394f, 1.2514f,
    1e-9f, 47.0207f, -0.2558f,
    10.1574f, 45.9382f, 1.2517f,
    19.2095f, 41.5893f, 5.061f,
    25.5656f, 34.5939f, 9.5755f,
    18.3674f, 35.1019f, 4.5702f,
    8.2833f, 35.154f, -1.3891f,
    0.00010001f, 35.3958f, -2.505f,
    -8.278f, 35.1474f, -1.3914f,
    -18.3671f, 35.1021f, 4.5706f,
    -25.5844f, 34.3743f, 9.4489f,
    -16.5788f, 31.4783f, -2.3107f,
    -8.6798f, 31.5015f, -5.0695f,
    0.00010001f, 30.5118f, -9.855f,
    8.6799f, 31.5015f, -5.0694f,
    16.5791f, 31.4756f, -2.3109f,
};
// Seven landmarks along the outer edge from 73 to 83, then seven along the inner edge back from
// 101 to 95. The turn matters: the mesh builder pairs the first outer point with the last inner
// one. Entry k also stands for the same spot as entry k of the matching model-point list, here
// landmark 73 and model point 6.
const int EffectLipColorIBLCell::kLowerLipLandmarks[kControlPointCount] = {
    73, 93, 91, 89, 87, 85, 83, 101, 102, 103, 104, 105, 106, 95};
const int EffectLipColorIBLCell::kUpperLipLandmarks[kControlPointCount] = {
    73, 75, 77, 78, 79, 81, 83, 101, 100, 99, 98, 97, 96, 95};
const int EffectLipColorIBLCell::kLowerLipModelPoints[kControlPointCount] = {
    6, 7, 8, 9, 10, 11, 0, 12, 13, 14, 15, 16, 17, 18};
const int EffectLipColorIBLCell::kUpperLipModelPoints[kControlPointCount] = {
    6, 5, 4, 3, 2, 1, 0, 12, 23, 22, 21, 20, 19, 18};

namespace {

constexpr const char* kClassName = "EffectLipColorIBLCell";
// Pooled buffers: vertex buffers of two floats a vertex, and the lip mesh's index list.
constexpr ServiceEngine::VertexBufferObjectType kLipVboType = 8;
constexpr ServiceEngine::ElementBufferType kLipEboType = 0;
constexpr int kCurveSteps = 3;
constexpr float kCurveTension = 0.5f;
// Six spans between the controls, three samples each, plus the end point: 6 * 3 + 1 = 19. The
// literal 37 and 38 in BuildLipMeshPoints and the numbers in kLipIndices and kInnerRing rest on
// this value.
constexpr int kContourPoints = 19;  // 7 controls, 3 samples per span
// The largest index in the two landmark lists, so a face needs at least 107 landmarks to be drawn.
constexpr int kHighestLipLandmark = 106;

// Inner ring vertex, the contour vertex it lies beyond and the vertex it lies away from.
constexpr int kInnerRing[10][3] = {{57, 19, 15}, {58, 21, 15}, {59, 23, 14}, {60, 25, 12},
                                   {61, 27, 10}, {62, 29, 8},  {63, 31, 6},  {64, 33, 4},
                                   {65, 35, 3},  {66, 37, 3}};
// Inner upper-lip landmarks moved away from their outer partners: (moved, partner).
constexpr int kOpenedLandmarks[5][2] = {{100, 81}, {99, 79}, {98, 78}, {97, 77}, {96, 75}};
constexpr float kOpenFactor = 0.1f;

ServiceEngine::Face2DService* FacesOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetFace2DService();
}

ServiceEngine::GLResourceService* ResourcesOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetGLResourceService();
}

ServiceEngine::GlobalStateService* StateOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetGlobalStateService();
}

// `base` + d * unit(base - away); a zero direction leaves `base`.
void PushAway(const float* base, const float* away, float d, float* out) {
  const float dx = base[0] - away[0];
  const float dy = base[1] - away[1];
  const float length = std::sqrt(dx * dx + dy * dy);
  // Written as a negated comparison so that a NaN length takes this path too, and the division
  // below always has a positive length.
  if (!(length > 0.0f)) {
    out[0] = base[0];
    out[1] = base[1];
    return;
  }
  // With base (3, 4), away (0, 0) and d 10 the length is 5 and the result (9, 12).
  out[0] = base[0] + d * dx / length;
  out[1] = base[1] + d * dy / length;
}

int TruncToward0(float value) { return static_cast<int>(std::trunc(value)); }

// Runs `mesh` into the bound front of `frame` colouring each pixel once. Where a lip band
// folds, two of its triangles cover one pixel with different material and mask coordinates;
// read through framebuffer fetch the pixel would take both blends, through the region copy
// only the last. The front's depth buffer keeps the first fragment, so both ways agree.
void DrawEachPixelOnce(ServiceEngine::GLDoubleBuffer& frame, const std::function<void()>& mesh) {
  const bool hadDepth = frame.m_pFrontFBO != nullptr && frame.m_pFrontFBO->m_bUseDepth;
  frame.EnableFrontDepth(true);
  // If the front does not stay bound with a depth buffer, the old state is restored and the mesh
  // drawn without the test, provided the front is bound then.
  if (!frame.m_bFrontBound) {
    frame.EnableFrontDepth(hadDepth);
    if (frame.m_bFrontBound) mesh();
    return;
  }
  // glClear writes depth only while the depth mask is on, so the mask is set first. The clear also
  // obeys the scissor, which BlendLip sets to the lip's rectangle; that is enough, because the
  // mesh is cut to the same rectangle.
  glDepthMask(GL_TRUE);
  glClearDepthf(1.0f);
  glClear(GL_DEPTH_BUFFER_BIT);
  // Both ends of the range at 0 give each fragment depth 0, whatever its z. Against the cleared 1
  // the first one passes GL_LESS; a second on the same pixel compares 0 with 0 and is dropped.
  glDepthRangef(0.0f, 0.0f);
  glDepthFunc(GL_LESS);
  glEnable(GL_DEPTH_TEST);
  mesh();
  // The test and the range go back to the GL defaults for the passes that follow; GL_LESS is the
  // default function and can stay.
  glDisable(GL_DEPTH_TEST);
  glDepthRangef(0.0f, 1.0f);
  if (!hadDepth) frame.EnableFrontDepth(false);
}

}  // namespace

EffectLipColorIBLCell::EffectLipColorIBLCell()
    : m_pModelPoints(new float[kModelPointCount * 3]()),
      m_pProjectedPoints(new float[kModelPointCount * 2]()),
      m_pLandmarks(new float[kLandmarkCount * 2]()) {
  // The defaults from the start, so that a short "3DModelPoints" keeps usable points.
  std::copy(kDefaultModelPoints, kDefaultModelPoints + kModelPointCount * 3,
            m_pModelPoints.get());
}

EffectLipColorIBLCell::~EffectLipColorIBLCell() {
  m_pUpperLipFilter.reset();
  m_pLowerLipFilter.reset();
  m_pPreviewFilter.reset();
  m_vecMaterialTextures.clear();
  m_pLipElementBuffer.reset();
  m_pUpperLipMaskCoordVbo.reset();
  m_pLowerLipMaskCoordVbo.reset();
  m_pPositionVbo.reset();
  m_pMaterialCoordVbo.reset();
  m_pExtraMaskCoordVbo.reset();
}

// The base reads its keys first. Number lists are converted into a local buffer and copied at the
// end, so a list that fails part way leaves the member as it was.
void EffectLipColorIBLCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectImageBasedLightCell::Read(json, directory);
  ReadJsonInt(json, "BlendType", m_nBlendType);
  ReadMakeupPaths(json, directory, m_vecPaths);
  if (const LVCore::lv_json* found = LVCore::JsonFind(json, "RoiRect")) {
    const auto& values = found->get_ref<const LVCore::lv_json::array_t&>();
    if (values.size() < 4) {
      LV_LOGE(LV_TAG_SERVICE, "%s::%s::RoiRect holds %d numbers, 4 are needed; kept", kClassName,
              "Read", static_cast<int>(values.size()));
    } else {
      float read[4];
      for (std::size_t i = 0; i < 4; ++i) read[i] = LVCore::JsonToCheckedFloat(values.at(i));
      std::copy(read, read + 4, m_fRoiRect);
    }
  }
  ReadMakeupOpacity(json, m_fOpacity);
  // A single "ShelterType" becomes a list of one entry. "ShelterList" is looked up afterwards, so
  // it wins when both are present.
  if (const LVCore::lv_json* one = LVCore::JsonFind(json, "ShelterType")) {
    m_vecShelterList.assign(1, LVCore::JsonToCheckedInt32(*one));
  }
  if (const LVCore::lv_json* list = LVCore::JsonFind(json, "ShelterList")) {
    std::vector<int32_t> read;
    for (const LVCore::lv_json& entry : list->get_ref<const LVCore::lv_json::array_t&>()) {
      read.push_back(LVCore::JsonToCheckedInt32(entry));
    }
    m_vecShelterList = std::move(read);
  }
  ReadJsonInt(json, "ExtraMaskType", m_nExtraMaskType);
  ReadJsonInt(json, "FaceParsingMaskType", m_nFaceParsingMaskType);
  if (const LVCore::lv_json* found = LVCore::JsonFind(json, "3DModelPoints")) {
    const auto& values = found->get_ref<const LVCore::lv_json::array_t&>();
    constexpr std::size_t kNeeded = kModelPointCount * 3;
    // Three floats for each of 24 points make 72 numbers. A shorter list is logged and the present
    // points stay, whereas a missing key puts the defaults back. Numbers past the 72nd are
    // ignored.
    if (values.size() < kNeeded) {
      LV_LOGE(LV_TAG_SERVICE, "%s::%s::3DModelPoints holds %d numbers, %d are needed; kept",
              kClassName, "Read", static_cast<int>(values.size()), static_cast<int>(kNeeded));
    } else {
      float read[kNeeded];
      for (std::size_t i = 0; i < kNeeded; ++i) read[i] = LVCore::JsonToCheckedFloat(values.at(i));
      std::copy(read, read + kNeeded, m_pModelPoints.get());
    }
  } else {
    std::copy(kDefaultModelPoints, kDefaultModelPoints + kModelPointCount * 3,
              m_pModelPoints.get());
  }
  UpdateMaskFlags();
  FinishCellRead(*this);
}

// Has to run after each change of m_nExtraMaskType, because Render, BindFrameMasks and
// DeclareRequireData look at the flags. Type 1 sets the lip-mask flag, 2 to 16 the face-parsing
// flag, and other values neither, so the two are never both set.
void EffectLipColorIBLCell::UpdateMaskFlags() {
  m_bUseLipMask = m_nExtraMaskType == 1;
  m_bUseFaceParsingMask = m_nExtraMaskType >= 2 && m_nExtraMaskType <= 16;
}

// The channel within the extra mask: 0 for the lip mask, the type less 2 for face parsing, so type
// 5 gives 3 and type 16 gives 14. -1 means no extra mask, which InitBlendFilter takes as the sign
// to use the single-mask class.
int32_t EffectLipColorIBLCell::GetExtraMaskChannel() const {
  if (m_nExtraMaskType == 1) return 0;
  if (m_nExtraMaskType >= 2 && m_nExtraMaskType <= 16) return m_nExtraMaskType - 2;
  return -1;
}

void EffectLipColorIBLCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = m_strEffectName;
  json["BlendType"] = m_nBlendType;
  LVCore::lv_json names = LVCore::lv_json::array();
  for (std::size_t i = 0; i < m_vecPaths.size(); ++i) {
    const std::string name = ServiceEngine::FileManager::GetFileNameFromPath(m_vecPaths[i]);
    names.push_back(name);
    // A path whose texture did not load has nothing to save.
    if (outputDirectory.empty() || name.empty() || i >= m_vecMaterialTextures.size()) continue;
    const ServiceEngine::GLTexture* texture = m_vecMaterialTextures[i].get();
    if (texture == nullptr || !texture->m_bIsValid) continue;
    // The image is read back from the loaded texture, so a GL context must be current when an
    // output directory is given. The unique_ptr frees the pixels after saving.
    std::unique_ptr<ServiceEngine::Image> pixels(ServiceEngine::GLUtils::ReadPixelFull(
        texture->m_nTextureId, GL_RGBA, texture->m_nWidth, texture->m_nHeight));
    if (pixels != nullptr) pixels->Save((outputDirectory + name).c_str());
  }
  json["Paths"] = std::move(names);
  json["RoiRect"] = {m_fRoiRect[0], m_fRoiRect[1], m_fRoiRect[2], m_fRoiRect[3]};
  json["Opacity"] = MakeupOpacityJson(m_fOpacity);
  if (!m_vecShelterList.empty()) json["ShelterList"] = m_vecShelterList;
  json["ExtraMaskType"] = m_nExtraMaskType;
  json["FaceParsingMaskType"] = m_nFaceParsingMaskType;
  EffectImageBasedLightCell::Write(json, outputDirectory);
}

// The base must succeed first. The && chain then stops at the first step that fails, and m_bIsInit
// becomes true just when the degree parameter exists and images, filters and buffers are ready.
bool EffectLipColorIBLCell::Initialize() {
  if (m_bIsInit) return true;
  if (!EffectImageBasedLightCell::Initialize()) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::EffectImageBasedLightCell::Initialize() return false.",
            kClassName, "Initialize");
    return false;
  }
  m_bIsInit = m_pDegreeParam != nullptr && LoadMaterial() && InitBlendFilter() &&
              MeshInfoProcess();
  return m_bIsInit;
}

// Also run when a path changes in the menu. True needs at least one path and a texture for each; a
// failed one leaves an empty entry, which Write skips and Render checks for at entry 0.
bool EffectLipColorIBLCell::LoadMaterial() {
  m_vecMaterialTextures.clear();
  ServiceEngine::GLResourceService* resources = ResourcesOf(m_pServiceContextRef);
  // Entry i stays the texture of path i (empty when it did not load), so that the export
  // never saves one material under another's name.
  std::size_t loaded = 0;
  for (const std::string& path : m_vecPaths) {
    std::shared_ptr<ServiceEngine::GLTexture> texture =
        resources == nullptr ? nullptr : resources->GenMaterialTextureAsSharedPtr(path, false);
    loaded += texture != nullptr ? 1 : 0;
    m_vecMaterialTextures.push_back(std::move(texture));
  }
  if (!m_vecPaths.empty() && loaded == m_vecPaths.size()) return true;
  LV_LOGE(LV_TAG_SERVICE, "%s::%s return false!", kClassName, "LoadMaterial");
  return false;
}

// Picks the filter class from the two mask settings and makes one instance per lip. Type 0 gives
// the single-mask class; type 1, or types 2 to 16 with form 0 or 1, the two-mask class; types 2 to
// 16 with form 2 the class that also takes a mask matrix.
bool EffectLipColorIBLCell::InitBlendFilter() {
  const int32_t extraChannel = GetExtraMaskChannel();
  // Both lips use one class: the extra mask and the face-parsing form pick it.
  auto make = [&]() -> std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter> {
    if (extraChannel < 0) return std::make_shared<ServiceEngine::GLBlendImageLayerWithMaskFilter>();
    if (m_bUseLipMask || m_nFaceParsingMaskType == 0 || m_nFaceParsingMaskType == 1) {
      return std::make_shared<ServiceEngine::GLBlendImageLayerWithTwoMaskFilter>();
    }
    if (m_nFaceParsingMaskType == 2) {
      return std::make_shared<ServiceEngine::GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter>();
    }
    return nullptr;
  };
  auto setUp = [&](std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter>& member,
                   int32_t maskChannel) {
    std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter> filter = make();
    // A form the filters do not know makes nothing: the pass keeps what it had.
    if (filter == nullptr) return;
    // The old filter goes before the new one is initialised, so a failed Initialize leaves the
    // member empty and this method returns false. Blend mode and channels are set ahead of
    // Initialize, and the menu makes new filters when one of them changes.
    member.reset();
    filter->m_pServiceContextRef = m_pServiceContextRef;
    filter->m_nBlendMode = m_nBlendType;
    filter->m_bRefineMaterialColor = true;
    filter->SetForceDisableFBOFetch(m_bForceDisableFBOFetch);
    if (auto* one = dynamic_cast<ServiceEngine::GLBlendImageLayerWithMaskFilter*>(filter.get())) {
      one->m_nMaskChannelType = maskChannel;
    } else if (auto* two = dynamic_cast<ServiceEngine::GLBlendImageLayerWithTwoMaskFilter*>(
                   filter.get())) {
      two->m_nMaskChannelType = maskChannel;
      two->m_nExtraMaskChannelType = extraChannel;
    }
    if (filter->Initialize()) member = std::move(filter);
  };
  setUp(m_pLowerLipFilter, 1);  // the lower lip is the mask image's green channel
  setUp(m_pUpperLipFilter, 0);  // the upper lip its red channel
  if (m_pLowerLipFilter != nullptr && m_pUpperLipFilter != nullptr) return true;
  LV_LOGE(LV_TAG_SERVICE, "%s::%s return false!", kClassName, "InitBlendFilter");
  return false;
}

bool EffectLipColorIBLCell::MeshInfoProcess() {
  // The templates are divided by the rectangle's size: without area every mask coordinate
  // would be infinite or NaN.
  const float roiW = m_fRoiRect[2];
  const float roiH = m_fRoiRect[3];
  ServiceEngine::GLResourceService* resources = ResourcesOf(m_pServiceContextRef);
  if (!(roiW > 0.0f) || !(roiH > 0.0f) || resources == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s return false!", kClassName, "MeshInfoProcess");
    return false;
  }
  // The index buffer is filled by direct GL calls, so its size, count and usage are recorded by
  // hand. A buffer without a GL name is dropped, which makes the check at the end fail.
  m_pLipElementBuffer = resources->GenIsolateEboAsSharedPtr(kLipEboType);
  if (m_pLipElementBuffer != nullptr && m_pLipElementBuffer->m_nEboId != 0) {
    constexpr GLsizeiptr kBytes = kIndexCount * sizeof(uint16_t);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_pLipElementBuffer->m_nEboId);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, kBytes, kLipIndices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    m_pLipElementBuffer->m_nSize = kBytes;
    m_pLipElementBuffer->m_nCount = kIndexCount;
    m_pLipElementBuffer->m_nUsage = GL_STATIC_DRAW;
  } else {
    m_pLipElementBuffer.reset();
  }

  m_pLowerLipMaskCoordVbo = resources->GenIsolateVboAsSharedPtr(kLipVboType);
  m_pUpperLipMaskCoordVbo = resources->GenIsolateVboAsSharedPtr(kLipVboType);
  if (m_pLowerLipMaskCoordVbo != nullptr && m_pUpperLipMaskCoordVbo != nullptr) {
    float coords[kMeshVertexCount * 2];
    const struct {
      const float* lipTemplate;
      ServiceEngine::GLVertexBufferObject* buffer;
    } templates[] = {{kLowerLipTemplate, m_pLowerLipMaskCoordVbo.get()},
                     {kUpperLipTemplate, m_pUpperLipMaskCoordVbo.get()}};
    for (const auto& entry : templates) {
      for (int v = 0; v < kMeshVertexCount; ++v) {
        // Mask coordinates are the template point relative to the rectangle: with x 300 and width
        // 400, vertex 0 at 405.57 gives 105.57 / 400, about 0.264. They do not depend on the face,
        // so they are uploaded here as static data and not while drawing.
        coords[2 * v] = (entry.lipTemplate[2 * v] - m_fRoiRect[0]) / roiW;
        coords[2 * v + 1] = (entry.lipTemplate[2 * v + 1] - m_fRoiRect[1]) / roiH;
      }
      entry.buffer->FillData(sizeof(coords), coords, 2 * sizeof(float), kMeshVertexCount, 1,
                             GL_STATIC_DRAW);
    }
  }
  m_pPositionVbo = resources->GenIsolateVboAsSharedPtr(kLipVboType);
  m_pMaterialCoordVbo = resources->GenIsolateVboAsSharedPtr(kLipVboType);
  m_pExtraMaskCoordVbo = resources->GenIsolateVboAsSharedPtr(kLipVboType);
  if (m_pLipElementBuffer != nullptr && m_pLowerLipMaskCoordVbo != nullptr &&
      m_pUpperLipMaskCoordVbo != nullptr && m_pPositionVbo != nullptr &&
      m_pMaterialCoordVbo != nullptr && m_pExtraMaskCoordVbo != nullptr) {
    return true;
  }
  LV_LOGE(LV_TAG_SERVICE, "%s::%s return false!", kClassName, "MeshInfoProcess");
  return false;
}

void EffectLipColorIBLCell::DeclareRequireData() {
  EffectImageBasedLightCell::DeclareRequireData();
  if (m_bUseLipMask) {
    AddUniqueIndex(5);
  } else if (m_bUseFaceParsingMask && m_nFaceParsingMaskType >= 0 && m_nFaceParsingMaskType <= 2) {
    // Face-parsing forms 0, 1 and 2 ask for data kinds 9, 10 and 11. The lip mask asks for kind 5
    // instead, and kind 16 is added whatever the mask.
    AddUniqueIndex(9 + m_nFaceParsingMaskType);
  }
  AddUniqueIndex(16);
}

void EffectLipColorIBLCell::RefreshRequireData() {
  // Unregister first, while the declared kinds are still those that were registered; the set is
  // then declared again from the changed mask settings.
  UnregisterRequireData();
  DeclareRequireData();
  RegisterRequireData();
}

// Binds to slot 1 of both filters the extra masks shared by the whole frame: the lip mask and
// face-parsing form 0. For forms 1 and 2 it just checks that the data is there, as Render binds
// their textures per face. False means the frame is skipped. Neither the face service nor the
// filters are tested here, so Render has to check them first.
bool EffectLipColorIBLCell::BindFrameMasks() {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (m_bUseLipMask) {
    const ServiceEngine::LipMaskTextureInfo* info = faces->m_pLipMaskTexInfo.get();
    ServiceEngine::GLTexture* texture = info == nullptr ? nullptr : info->GetTexture();
    if (texture == nullptr || !texture->m_bIsValid) {
      LV_LOGE(LV_TAG_SERVICE, "%s::%s::LipMaskTextureInfo is invalid!", kClassName, "Render");
      return false;
    }
    m_pLowerLipFilter->BindMask(texture, 1);
    m_pUpperLipFilter->BindMask(texture, 1);
  }
  if (m_bUseFaceParsingMask) {
    const ServiceEngine::FaceParsingDataInfo* parsing = faces->m_pFaceParsingDataInfo.get();
    if (m_nFaceParsingMaskType == 0) {
      ServiceEngine::GLTexture* texture = nullptr;
      if (parsing != nullptr && parsing->IsAllInOneNormalValid()) {
        texture = parsing->GetAllInOneNormalTexture();
      }
      if (texture == nullptr) {
        LV_LOGE(LV_TAG_SERVICE, "%s::%s::FaceParsing AllInOneNormalData is invalid!", kClassName,
                "Render");
        return false;
      }
      m_pLowerLipFilter->BindMask(texture, 1);
      m_pUpperLipFilter->BindMask(texture, 1);
    } else if (m_nFaceParsingMaskType == 1 &&
               (parsing == nullptr || !parsing->IsIsolateNormalValid())) {
      LV_LOGE(LV_TAG_SERVICE, "%s::%s::FaceParsing IsolateNormalData is invalid!", kClassName,
              "Render");
      return false;
    } else if (m_nFaceParsingMaskType == 2 &&
               (parsing == nullptr || !parsing->IsNoWarpNormalValid())) {
      LV_LOGE(LV_TAG_SERVICE, "%s::%s::FaceParsing IsolateNormalDataNoWarp is invalid!",
              kClassName, "Render");
      return false;
    }
  }
  return true;
}

void EffectLipColorIBLCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree() ||
      !(m_fOpacity >= kMakeupMinStrength) || faces == nullptr || faces->m_nFaceCount < 1) {
    return;
  }
  // A path-list change can leave the lip mask image unloaded: nothing to weight the lips by.
  if (m_pLowerLipFilter == nullptr || m_pUpperLipFilter == nullptr || m_pDegreeParam == nullptr ||
      m_pMaterialFBO == nullptr || m_vecMaterialTextures.empty() ||
      m_vecMaterialTextures[0] == nullptr) {
    return;
  }
  if (!BindFrameMasks()) return;
  for (ServiceEngine::GLBlendImageLayerBaseFilter* filter :
       {m_pLowerLipFilter.get(), m_pUpperLipFilter.get()}) {
    // The material is bound once, because each face is rendered into the same frame buffer. Image
    // 0 of the path list is the lip mask of both filters, which read its green channel for the
    // lower lip and its red for the upper.
    filter->BindMaterial(m_pMaterialFBO->GetTexture(), 0);
    filter->BindMask(m_vecMaterialTextures[0].get(), 0);
  }
  ServiceEngine::FaceParsingDataInfo* parsing = faces->m_pFaceParsingDataInfo.get();
  const int32_t count = faces->m_nFaceCount;
  for (int32_t i = 0; i < count; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    const float degree = m_pDegreeParam->GetFaceDegree(face);
    float factor = 1.0f;
    // The shelter factor counts just where no extra mask does the job: it is skipped with face
    // parsing, and with the lip mask when this face has one. A face without a lip mask falls back
    // to it.
    if (!m_bUseFaceParsingMask && (!m_bUseLipMask || !face->m_bHasLipMask)) {
      factor = MakeupShelterFactor(*faces, face->m_nFaceId, m_vecShelterList);
    }
    // A factor of 1, a degree of 0.5 and an opacity of 0.8 give 0.4. Faces below the minimum are
    // skipped before their material is rendered.
    const float strength = factor * degree * m_fOpacity;
    if (!(strength >= kMakeupMinStrength)) continue;
    // The lip landmarks must all be there.
    if (face->m_nLandmarkCount <= kHighestLipLandmark) continue;
    // Overwrites the material frame buffer with this face's material and sets the matrices for
    // ProjectModelPoints, so both lips must be blended before the loop goes on to another face.
    if (!RenderMaterial(face)) continue;
    if (m_bUseFaceParsingMask) {
      ServiceEngine::GLTexture* mask = nullptr;
      bool perFace = false;
      if (m_nFaceParsingMaskType == 1) {
        perFace = true;
        mask = parsing == nullptr ? nullptr : parsing->GetIsolateNormalTexture(face->m_nFaceId);
      } else if (m_nFaceParsingMaskType == 2) {
        perFace = true;
        mask = parsing == nullptr ? nullptr : parsing->GetNoWarpTexture(face->m_nFaceId);
      }
      // Form 0 has its texture bound for the frame already. For the other two a face without a
      // texture is left out, since the filters may still hold the mask of the face before.
      if (perFace) {
        if (mask == nullptr) continue;
        m_pLowerLipFilter->BindMask(mask, 1);
        m_pUpperLipFilter->BindMask(mask, 1);
      }
      if (parsing != nullptr) {
        const ServiceEngine::FaceParsingDataInfo::Matrix3 matrix =
            parsing->GetMatrix(face->m_nFaceId);
        for (ServiceEngine::GLBlendImageLayerBaseFilter* filter :
             {m_pLowerLipFilter.get(), m_pUpperLipFilter.get()}) {
          auto* roi =
              dynamic_cast<ServiceEngine::GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter*>(
                  filter);
          if (roi == nullptr) continue;
          for (std::size_t k = 0; k < matrix.size() && k < 9; ++k) {
            roi->m_fMaskMatrix[k] = matrix[k];
          }
        }
      }
    }
    ProjectModelPoints();
    const int landmarks = std::min(face->m_nLandmarkCount, kLandmarkCount);
    for (int p = 0; p < landmarks; ++p) {
      m_pLandmarks[2 * p] = face->m_aLandmarks[p].x;
      m_pLandmarks[2 * p + 1] = face->m_aLandmarks[p].y;
    }
    float* points = m_pLandmarks.get();
    for (const auto& pair : kOpenedLandmarks) {
      // Adds a tenth of the distance from the partner: landmark 98 at y 210 with landmark 78 at
      // 190 goes to 212. That lets the upper lip's mesh reach a little further towards the mouth
      // opening. No partner is itself moved, so the order of the pairs does not matter. The face's
      // own landmarks stay as they are, because this works on the copy.
      float* moved = points + 2 * pair[0];
      const float* partner = points + 2 * pair[1];
      moved[0] += kOpenFactor * (moved[0] - partner[0]);
      moved[1] += kOpenFactor * (moved[1] - partner[1]);
    }
    BlendLowerLip(doubleBuffer, strength);
    BlendUpperLip(doubleBuffer, strength);
    if (m_bShowMaterial) DrawMaterialPreview(doubleBuffer);
  }
}

void EffectLipColorIBLCell::ProjectModelPoints() {
  // The matrices multiply column vectors, so the model matrix applies first. They are those of the
  // last RenderMaterial call, which makes the points land where that face's material was drawn.
  const Matrix4 mvp = m_mProjectionMatrix * m_mViewMatrix * m_mModelMatrix;
  const float halfW = static_cast<float>(m_aMaterialSize[0]) * 0.5f;
  const float halfH = static_cast<float>(m_aMaterialSize[1]) * 0.5f;
  for (int i = 0; i < kModelPointCount; ++i) {
    const float* p = m_pModelPoints.get() + 3 * i;
    float clip[4];
    for (int r = 0; r < 4; ++r) {
      const float* row = mvp.m_aData[r];
      clip[r] = row[0] * p[0] + row[1] * p[1] + row[2] * p[2] + row[3];
    }
    float* out = m_pProjectedPoints.get() + 2 * i;
    // Divides by w and maps -1 to 1 onto the material size: with a width of 1024, 0.5 gives 512 +
    // 256 = 768. y is not flipped, as row 0 of a GL frame buffer is its bottom row and also v = 0
    // of its texture.
    out[0] = halfW + halfW * (clip[0] / clip[3]);
    out[1] = halfH + halfH * (clip[1] / clip[3]);
  }
}

// Turns 14 control points, seven outer then seven inner, into the 67 vertices that kLipIndices
// expects and returns that number. `vertices` needs room for 134 floats. It is called with
// projected model points and with landmarks; the same steps for both make vertex v the same spot
// of the lip in each mesh.
int EffectLipColorIBLCell::BuildLipMeshPoints(const float* controls, float* vertices) {
  for (int contour = 0; contour < 2; ++contour) {
    LVCore::Vector2 in[7];
    LVCore::Vector2 out[kContourPoints];
    for (int k = 0; k < 7; ++k) {
      in[k] = LVCore::Vector2(controls[2 * (7 * contour + k)], controls[2 * (7 * contour + k) + 1]);
    }
    // The curve passes through the controls, so control k becomes vertex 3k of its contour, and
    // the middle controls 3 and 10 become vertices 9 and 28.
    LVCore::SampleCardinalSpline(in, 7, kCurveSteps, kCurveTension, out);
    for (int k = 0; k < kContourPoints; ++k) {
      vertices[2 * (kContourPoints * contour + k)] = out[k].x;
      vertices[2 * (kContourPoints * contour + k) + 1] = out[k].y;
    }
  }
  // Half the lip's thickness between the middle controls of the two contours.
  const float dx = controls[2 * 10] - controls[2 * 3];
  const float dy = controls[2 * 10 + 1] - controls[2 * 3 + 1];
  const float b = 0.5f * std::sqrt(dx * dx + dy * dy);
  for (int i = 0; i < kContourPoints; ++i) {
    // The inner contour runs the other way, so outer vertex i faces inner vertex 37 - i: 0 faces
    // 37, 9 faces 28, 18 faces 19. The new vertex lies half a lip thickness outside the outer
    // edge.
    PushAway(vertices + 2 * i, vertices + 2 * (37 - i), b, vertices + 2 * (38 + i));
  }
  for (const auto& ring : kInnerRing) {
    // The inner side gets ten vertices instead of nineteen: vertex 57, for instance, is vertex 19
    // pushed away from vertex 15.
    PushAway(vertices + 2 * ring[1], vertices + 2 * ring[2], b, vertices + 2 * ring[0]);
  }
  return kMeshVertexCount;
}

void EffectLipColorIBLCell::LipMeshRect(const float* vertices, int count, float rect[4]) {
  float minX = vertices[0];
  float maxX = vertices[0];
  float minY = vertices[1];
  float maxY = vertices[1];
  for (int v = 1; v < count; ++v) {
    minX = std::min(minX, vertices[2 * v]);
    maxX = std::max(maxX, vertices[2 * v]);
    minY = std::min(minY, vertices[2 * v + 1]);
    maxY = std::max(maxY, vertices[2 * v + 1]);
  }
  // Half a pixel is added on each side before truncation: x from 10.2 to 20.7 gives 9 to 21, so
  // the left is 9 and the width 12.
  const int x0 = TruncToward0(minX - 0.5f);
  const int y0 = TruncToward0(minY - 0.5f);
  rect[0] = static_cast<float>(x0);
  rect[1] = static_cast<float>(y0);
  rect[2] = static_cast<float>(TruncToward0(maxX + 0.5f) - x0);
  rect[3] = static_cast<float>(TruncToward0(maxY + 0.5f) - y0);
}

// Bundles raw pointers to members, so a pass is made afresh for each use and not stored. Its
// rectangle is the member itself: UpdateLipMesh writes through the pass, and BlendLip reads the
// result from there.
EffectLipColorIBLCell::LipPass EffectLipColorIBLCell::LowerPass() {
  return {kLowerLipLandmarks, kLowerLipModelPoints, m_pLowerLipFilter.get(),
          m_pLowerLipMaskCoordVbo.get(), m_lowerLipRect};
}

EffectLipColorIBLCell::LipPass EffectLipColorIBLCell::UpperPass() {
  return {kUpperLipLandmarks, kUpperLipModelPoints, m_pUpperLipFilter.get(),
          m_pUpperLipMaskCoordVbo.get(), m_upperLipRect};
}

void EffectLipColorIBLCell::UpdateLowerLipMesh() { UpdateLipMesh(LowerPass()); }

void EffectLipColorIBLCell::UpdateUpperLipMesh() { UpdateLipMesh(UpperPass()); }

// Builds one lip twice with the same steps, once from the projected model points and once from the
// landmarks. The first mesh says where in the material a vertex samples, the second where on the
// frame it lies. ProjectModelPoints must have run and the landmarks been copied for this face.
// Lower and upper lip overwrite the same scratch arrays and shared buffers.
void EffectLipColorIBLCell::UpdateLipMesh(const LipPass& pass) {
  ServiceEngine::GlobalStateService* state = StateOf(m_pServiceContextRef);
  if (state == nullptr || m_pPositionVbo == nullptr || m_pMaterialCoordVbo == nullptr) return;
  ServiceEngine::ScratchMeshRecord* scratch = state->GetScratchMeshRecord();
  // Arrays: 0 the material mesh, 1 the screen mesh, 2 material and 3 extra-mask coordinates.
  float* material = &scratch->m_aPoints[0][0][0];
  float* screen = &scratch->m_aPoints[1][0][0];
  float* materialCoords = &scratch->m_aPoints[2][0][0];
  float* extraCoords = &scratch->m_aPoints[3][0][0];
  float controls[kControlPointCount * 2];
  for (int k = 0; k < kControlPointCount; ++k) {
    controls[2 * k] = m_pProjectedPoints[2 * pass.modelPoints[k]];
    controls[2 * k + 1] = m_pProjectedPoints[2 * pass.modelPoints[k] + 1];
  }
  BuildLipMeshPoints(controls, material);
  for (int k = 0; k < kControlPointCount; ++k) {
    controls[2 * k] = m_pLandmarks[2 * pass.landmarks[k]];
    controls[2 * k + 1] = m_pLandmarks[2 * pass.landmarks[k] + 1];
  }
  scratch->m_nPointCount = BuildLipMeshPoints(controls, screen);

  const float materialW = static_cast<float>(m_aMaterialSize[0]);
  const float materialH = static_cast<float>(m_aMaterialSize[1]);
  // The frame size the face data was made for; while it is unset the extra-mask coordinates
  // are 0, not infinite.
  const float frameW = static_cast<float>(state->m_nProcWidth);
  const float frameH = static_cast<float>(state->m_nProcHeight);
  for (int v = 0; v < kMeshVertexCount; ++v) {
    // Pixels become texture coordinates: 768 in a material 1024 wide gives 0.75, and 360 on a
    // frame 720 wide gives 0.5 for the extra mask.
    materialCoords[2 * v] = material[2 * v] / materialW;
    materialCoords[2 * v + 1] = material[2 * v + 1] / materialH;
    extraCoords[2 * v] = frameW > 0.0f ? screen[2 * v] / frameW : 0.0f;
    extraCoords[2 * v + 1] = frameH > 0.0f ? screen[2 * v + 1] / frameH : 0.0f;
  }
  LipMeshRect(screen, kMeshVertexCount, pass.rect);

  constexpr int64_t kBytes = kMeshVertexCount * 2 * sizeof(float);
  constexpr int kStride = 2 * sizeof(float);
  m_pPositionVbo->FillData(kBytes, screen, kStride, kMeshVertexCount, 1, GL_DYNAMIC_DRAW);
  m_pMaterialCoordVbo->FillData(kBytes, materialCoords, kStride, kMeshVertexCount, 1,
                                GL_DYNAMIC_DRAW);
  if (m_nExtraMaskType != 0 && m_pExtraMaskCoordVbo != nullptr) {
    m_pExtraMaskCoordVbo->FillData(kBytes, extraCoords, kStride, kMeshVertexCount, 1,
                                   GL_DYNAMIC_DRAW);
  }
}

void EffectLipColorIBLCell::BlendLowerLip(ServiceEngine::GLDoubleBuffer* frame, float strength) {
  BlendLip(LowerPass(), frame, strength);
}

void EffectLipColorIBLCell::BlendUpperLip(ServiceEngine::GLDoubleBuffer* frame, float strength) {
  BlendLip(UpperPass(), frame, strength);
}

void EffectLipColorIBLCell::BlendLip(const LipPass& pass, ServiceEngine::GLDoubleBuffer* frame,
                                     float strength) {
  if (frame == nullptr || pass.filter == nullptr) return;
  // Must come before the rectangle is read: it fills pass.rect for this face along with the
  // buffers the draw uses.
  UpdateLipMesh(pass);
  ServiceEngine::GLBlendImageLayerBaseFilter& filter = *pass.filter;
  filter.SetCanvasSize(frame->m_nWidth, frame->m_nHeight);
  filter.m_fAlpha = strength;
  const LVCore::Rect_<float> region(pass.rect[0], pass.rect[1], pass.rect[2], pass.rect[3]);
  DrawMakeupFace(filter, *frame, region, [&]() {
    // The scissor is set inside the callback, around the mesh alone, and so also bounds the depth
    // clear in DrawEachPixelOnce.
    ServiceEngine::GLUtils::EnableScissor(pass.rect);
    DrawEachPixelOnce(*frame, [&]() {
      filter.FilterMeshTriGrid(m_pPositionVbo.get(), m_pMaterialCoordVbo.get(), pass.maskCoords,
                               m_pExtraMaskCoordVbo.get(), m_pLipElementBuffer.get());
    });
    ServiceEngine::GLUtils::DisableScissor();
  });
}

void EffectLipColorIBLCell::DrawMaterialPreview(ServiceEngine::GLDoubleBuffer* frame) {
  if (frame == nullptr || m_pMaterialFBO == nullptr) return;
  // Made on first use, since just m_bShowMaterial leads here. A failed Initialize leaves the
  // member empty, and the next call tries again.
  if (m_pPreviewFilter == nullptr) {
    auto filter = std::make_shared<ServiceEngine::GLBaseFilter>();
    filter->m_pServiceContextRef = m_pServiceContextRef;
    if (!filter->Initialize()) return;
    m_pPreviewFilter = std::move(filter);
  }
  // The preview takes half the frame's width at the material's aspect: a frame 720 wide and a 1024
  // by 512 material give 360 by 180.
  const int half = frame->m_nWidth / 2;
  const float ph = std::trunc(static_cast<float>(half) * static_cast<float>(m_aMaterialSize[1]) /
                              static_cast<float>(m_aMaterialSize[0]));
  const float w = static_cast<float>(half);
  const float positions[8] = {0.0f, 0.0f, 0.0f, ph, w, 0.0f, w, ph};
  const float texcoords[8] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f};
  m_pPreviewFilter->SetCanvasSize(frame->m_nWidth, frame->m_nHeight);
  m_pPreviewFilter->BindSource(m_pMaterialFBO->GetTexture(), 0);
  if (frame->BindFront()) {
    m_pPreviewFilter->m_bExternalFBO = true;
    m_pPreviewFilter->FilterRectangleToFBO(positions, texcoords);
  }
  frame->UnbindFront();
}

void EffectLipColorIBLCell::GenerateParamControls() {
  if (!m_vecPaths.empty()) {
    auto owned = std::make_unique<ParamRoiRectControl>();
    ParamRoiRectControl* roi = owned.get();
    roi->SetParamFlag(-1);
    roi->SetLabel("素材Roi");
    roi->SetKeyName("RoiRect");
    roi->SetDefaultValue(m_fRoiRect, 4);
    roi->SetValue(m_fRoiRect, 4);
    roi->SetChanged(false);
    // The templates keep the rectangle of the last Initialize.
    roi->SetDispatchFunction([this, roi]() {
      const float* values = roi->GetValue();
      if (values != nullptr) std::copy(values, values + 4, m_fRoiRect);
    });
    AddParamControl(std::move(owned));
    roi->SetVisible(true);
    AddMakeupPathListControl(*this, m_vecPaths,
                             [this, roi](int32_t index, const std::string& path) {
                               // Image 0 is the one Render uses as the lip mask, and the rectangle
                               // maps the lips onto it, so the rectangle's control is shown just
                               // while index 0 was the last one picked. Render returns early when
                               // image 0 did not load.
                               m_vecPaths[static_cast<std::size_t>(index)] = path;
                               LoadMaterial();
                               roi->SetVisible(index == 0);
                             });
  }
  AddMakeupBlendTypeControl(*this, m_nBlendType, [this](int32_t value) {
    m_nBlendType = value;
    m_bIsInit = InitBlendFilter();
  })->SetLabel("图层叠加类型");
  AddMakeupOpacityControl(*this, m_fOpacity, [this](float value) { m_fOpacity = value; });
  AddMakeupShelterControl(*this, m_vecShelterList, [this](const std::vector<int32_t>& parts) {
    m_vecShelterList = parts;
  });
  AddMakeupComboControl(*this, "Extra蒙版选项", "MaskType",
                        {{0, "不需要"},
                         {1, "DL识别"},
                         {2, "五官分割:面部皮肤"},
                         {3, "五官分割:眼睛区域"},
                         {4, "五官分割:眉毛区域"},
                         {5, "五官分割:嘴巴区域"},
                         {6, "五官分割:面部+眼睛"},
                         {7, "五官分割:面部+眉毛"},
                         {8, "五官分割:面部+嘴巴"},
                         {9, "五官分割:眼睛+眉毛"},
                         {10, "五官分割:眼睛+嘴巴"},
                         {11, "五官分割:眉毛+嘴巴"},
                         {12, "五官分割:面部+眼睛+眉毛"},
                         {13, "五官分割:面部+眼睛+嘴巴"},
                         {14, "五官分割:面部+眉毛+嘴巴"},
                         {15, "五官分割:眼睛+眉毛+嘴巴"},
                         {16, "五官分割:面部+眼睛+眉毛+嘴巴"}},
                        m_nExtraMaskType, [this](int32_t value) {
                          // The order counts: the flags come from the type, the required data from
                          // the flags, and the filter class from the type. The item values are the
                          // types themselves; GetExtraMaskChannel takes 2 off for the face-parsing
                          // entries.
                          m_nExtraMaskType = value;
                          UpdateMaskFlags();
                          RefreshRequireData();
                          m_bIsInit = InitBlendFilter();
                        });
  AddMakeupFaceParsingFormControl(*this, m_nFaceParsingMaskType, [this](int32_t value) {
    // The flags depend on the extra mask type alone, so they are not updated here; data kind and
    // filter class both depend on the form.
    m_nFaceParsingMaskType = value;
    RefreshRequireData();
    m_bIsInit = InitBlendFilter();
  });
  ParamBoolControl* show = AddBrightEyeBool(*this, "显示素材", "ShowMaterial", m_bShowMaterial,
                                            [this](bool value) { m_bShowMaterial = value; });
  // Bool controls start changed, so the first dispatch hands the value over.
  show->SetChanged(true);
  EffectImageBasedLightCell::GenerateParamControls();
}

}  // namespace EffectEngine
