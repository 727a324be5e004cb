/*
 * Prepares and draws a lens over a pupil mesh, with the coverage taken either from a warped
 * eye-opening image or from face parsing. The mask choice decides the filter class first, and the
 * later steps recognise that class by dynamic cast, so filter, mask and form have to stay in step
 * from set-up to draw. For each frame the face data is checked, then the opening is warped or the
 * face's parsing mask bound, and last the lens is drawn. The functions keep no state of their own:
 * matrix, channel rule and strength live in the filter passed in, and one eye's values stay there
 * until overwritten.
 */
#include "effect/makeup/EffectMakeupEyePupilSupport.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>

#include "config/log/Log.h"
#include "effect/brighten/EffectBrightEyeCellSupport.h"
#include "effect/makeup/EyeShadowCellSupport.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/core/Face2DService.h"
#include "service/face/EyeMeshInfo.h"
#include "service/face/EyePupilMeshInfo.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"

namespace EffectEngine {

// Mask 5 gives rule 4 and mask 15 gives rule 14. Masks 0 and 1 both give rule 0, so the rule alone
// does not tell the two paths apart.
int32_t PupilChannelRule(int32_t mask) {
  if (mask == 0) return 0;
  if (mask >= 1 && mask <= 15) return mask - 1;
  return -1;
}

// Mask 13 still gets channel rule 12 from PupilChannelRule, so a valid rule does not mean that the
// mask is drawn.
bool IsPupilFaceParsingMask(int32_t mask) { return mask >= 1 && mask <= 15 && mask != 13; }

// The result points at a shared mesh description that the caller does not own, and it has to be
// tested for null before use.
const EyeShadowMeshKind* PupilMeshKind(int32_t modelVersion) {
  if (modelVersion == 1) return &kNormalEyeShadowMesh;
  if (modelVersion == 2) return &kSymmetryEyeShadowMesh;
  return nullptr;
}

bool SetUpPupilBlendFilter(std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter>& filter,
                           ServiceEngine::ServiceContext* context, bool forceDisableFetch,
                           int32_t mask, int32_t form, int32_t blendType) {
  // Stays null for a non-zero mask with a form outside 0 to 2, and that null is what is handed on
  // below.
  std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter> made;
  if (mask == 0) {
    made = std::make_shared<ServiceEngine::GLBlendImageLayerWithRoiMaskFilter>();
  } else if (form == 0 || form == 1) {
    made = std::make_shared<ServiceEngine::GLBlendImageLayerWithMaskFilter>();
  } else if (form == 2) {
    made = std::make_shared<ServiceEngine::GLBlendImageLayerWithFaceParsingRoiMaskFilter>();
  }
  const int32_t channel = PupilChannelRule(mask);
  // The channel is worked out beforehand and captured by value, as the set-up callback sees only
  // the filter.
  return SetUpMakeupFilter(std::move(made), filter, context, forceDisableFetch,
                           [channel, blendType](ServiceEngine::GLBlendImageLayerBaseFilter& f) {
                             // The channel rule exists only on the masked filter class, while the
                             // blend mode belongs to the base and is set for whichever filter is
                             // held.
                             if (auto* masked =
                                     dynamic_cast<ServiceEngine::GLBlendImageLayerWithMaskFilter*>(
                                         &f)) {
                               masked->m_nMaskChannelType = channel;
                             }
                             f.m_nBlendMode = blendType;
                             return true;
                           });
}

bool CheckPupilFaceData(ServiceEngine::Face2DService* faces, int32_t mask, int32_t form,
                        int32_t modelVersion, std::initializer_list<bool> eyes,
                        const char* className) {
  if (faces == nullptr || faces->m_nFaceCount <= 0) return false;
  // The two mask sources need different data, so a parsing mask never fails here for want of an
  // eye mesh, nor mask 0 for want of parsing. A form outside 0 to 2 passes this step without a
  // parsing check.
  if (mask != 0) {
    const ServiceEngine::FaceParsingDataInfo* parsing = faces->m_pFaceParsingDataInfo.get();
    const char* missing = nullptr;
    if (form == 0 && (parsing == nullptr || !parsing->IsAllInOneNormalValid())) {
      missing = "AllInOneNormalData";
    } else if (form == 1 && (parsing == nullptr || !parsing->IsIsolateNormalValid())) {
      missing = "IsolateNormalData";
    } else if (form == 2 && (parsing == nullptr || !parsing->IsNoWarpNormalValid())) {
      missing = "IsolateNormalDataNoWarp";
    }
    if (missing != nullptr) {
      LV_LOGE(LV_TAG_SERVICE, "%s::%s::FaceParsing %s is invalid!", className, "CheckData",
              missing);
      return false;
    }
  } else if (const EyeShadowMeshKind* kind = PupilMeshKind(modelVersion)) {
    // One missing eye fails the whole check, so a one-sided caller should list only the side it
    // draws.
    for (const bool isLeft : eyes) {
      if (!(faces->*kind->checkMesh)(isLeft)) {
        LV_LOGE(LV_TAG_SERVICE, "%s::%s::%s is invalid!", className, "CheckData", kind->meshName);
        return false;
      }
    }
  }
  // Both mask sources end in a draw over the pupil mesh, hence a check outside the branches.
  if (!faces->CheckEyePupilMeshBuf()) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::EyePupilMeshBuf is invalid!", className, "CheckData");
    return false;
  }
  return true;
}

// Scales by frame size over box size, then shifts by the box origin. With width 1000 and a box at
// x 300 that is 100 wide, out[0] is 10 and out[6] is -3, so frame coordinate 0.35 lands at 0.5,
// the middle of the square. The divisions need w and h to be non-zero; WarpPupilOpening ensures
// that before calling.
void PupilMaskMatrix(float x, float y, float w, float h, int width, int height, float out[9]) {
  const float W = static_cast<float>(width);
  const float H = static_cast<float>(height);
  out[0] = W / w;
  out[1] = 0.0f;
  out[2] = 0.0f;
  out[3] = 0.0f;
  out[4] = H / h;
  out[5] = 0.0f;
  out[6] = -x / w;
  out[7] = -y / h;
  out[8] = 0.0f;
}

bool WarpPupilOpening(ServiceEngine::GLNormalWarpFilter& warp,
                      ServiceEngine::GLBlendImageLayerBaseFilter& filter,
                      ServiceEngine::GLTexture* opening, const ServiceEngine::EyePointInfo& eye,
                      const ServiceEngine::EyeMeshBufferInfo& mesh, int32_t roiSize,
                      ServiceEngine::GLFrameBufferObject* roi, int width, int height) {
  if (roi == nullptr) return false;
  const LVCore::Rect_<float> box(eye.m_aRoi[0], eye.m_aRoi[1], eye.m_aRoi[2], eye.m_aRoi[3]);
  // Tested before the square is touched, so a refused eye leaves both the buffer and the filter's
  // matrix as they were.
  if (!IsDrawableEyeBox(box) || box.width < kPupilMinEyeBoxSide ||
      box.height < kPupilMinEyeBoxSide) {
    return false;
  }
  WarpEyeMaskToRoi(warp, opening, eye.GetPositionBuffer(), mesh.GetTexCoordBuffer(),
                   mesh.GetIndexBuffer(), box, roiSize, roi);
  // The square holds just this eye's box, so the matrix must be renewed with each warp; an older
  // one would read the mask at the previous eye's position.
  if (auto* roiFilter = dynamic_cast<ServiceEngine::GLBlendImageLayerWithRoiMaskFilter*>(&filter)) {
    PupilMaskMatrix(box.x, box.y, box.width, box.height, width, height, roiFilter->m_fMaskMatrix);
  }
  return true;
}

bool BindPupilFaceParsingMask(ServiceEngine::GLBlendImageLayerBaseFilter& filter,
                              ServiceEngine::FaceParsingDataInfo* parsing, int32_t form,
                              int32_t faceId) {
  if (form != 1 && form != 2) return true;
  ServiceEngine::GLTexture* own = parsing == nullptr ? nullptr
                                  : form == 1        ? parsing->GetIsolateNormalTexture(faceId)
                                                     : parsing->GetNoWarpTexture(faceId);
  // Covers absent parsing data as well as a face without its own texture, so `parsing` is known to
  // be non-null further down.
  if (own == nullptr) return false;
  filter.BindMask(own, 0);
  auto* roiFilter =
      dynamic_cast<ServiceEngine::GLBlendImageLayerWithFaceParsingRoiMaskFilter*>(&filter);
  // Form 1 binds its texture without a matrix; only form 2 carries one per face.
  if (form == 2 && roiFilter != nullptr) {
    const ServiceEngine::FaceParsingDataInfo::Matrix3 matrix = parsing->GetMatrix(faceId);
    std::copy(matrix.begin(), matrix.end(), roiFilter->m_fMaskMatrix);
  }
  return true;
}

// Expects the mask to be bound or warped already. An invalid pupil or a missing mesh skips the
// draw without a log entry.
void DrawPupilLens(ServiceEngine::GLBlendImageLayerBaseFilter& filter,
                   ServiceEngine::Face2DService& faces, const ServiceEngine::EyePupilPointInfo& pupil,
                   float strength, ServiceEngine::GLDoubleBuffer& frame) {
  const ServiceEngine::EyePupilMeshBufferInfo* mesh = faces.m_pEyePupilMeshBufferInfo.get();
  if (mesh == nullptr || !pupil.m_bValid) return;
  // The filter is shared between draws, so the strength is set anew each time.
  filter.m_fAlpha = strength;
  const LVCore::Rect_<float> box(pupil.m_aRoi[0], pupil.m_aRoi[1], pupil.m_aRoi[2],
                                 pupil.m_aRoi[3]);
  DrawMakeupFace(filter, frame, box, [&]() {
    filter.FilterMeshTriGrid(pupil.GetPositionBuffer(), mesh->GetTexCoordBuffer(),
                             pupil.GetNormalizedPositionBuffer(), nullptr, mesh->GetIndexBuffer());
  });
}

// The item numbers are the mask values PupilChannelRule takes, so they must not be renumbered when
// labels are reordered.
ParamComboBoxControl* AddPupilMaskControl(EffectBaseCell& cell, int32_t mask,
                                          std::function<void(int32_t)> apply) {
  return AddMakeupComboControl(cell, "蒙版选项", "MaskType",
                               {{0, "素材蒙版"},
                                {1, "五官分割:面部皮肤"},
                                {2, "五官分割:眼睛区域"},
                                {3, "五官分割:眉毛区域"},
                                {4, "五官分割:嘴巴区域"},
                                {5, "五官分割:面部+眼睛"},
                                {6, "五官分割:面部+眉毛"},
                                {7, "五官分割:面部+嘴巴"},
                                {8, "五官分割:眼睛+眉毛"},
                                {9, "五官分割:眼睛+嘴巴"},
                                {10, "五官分割:眉毛+嘴巴"},
                                {11, "五官分割:面部+眼睛+眉毛"},
                                {12, "五官分割:面部+眼睛+嘴巴"},
                                {13, "五官分割:面部+眉毛+嘴巴"},
                                {14, "五官分割:眼睛+眉毛+嘴巴"},
                                {15, "五官分割:面部+眼睛+眉毛+嘴巴"}},
                               mask, std::move(apply));
}

// A further version needs its own branch in PupilMeshKind, which answers null for numbers other
// than these two.
ParamComboBoxControl* AddPupilModelVersionControl(EffectBaseCell& cell, int32_t version,
                                                  std::function<void(int32_t)> apply) {
  return AddMakeupComboControl(cell, "模特图版本", nullptr,
                               {{1, "Ver01-原始模特图"}, {2, "Ver02-左右对称"}}, version,
                               std::move(apply));
}

}  // namespace EffectEngine
