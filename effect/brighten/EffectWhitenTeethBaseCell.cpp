/*
 * Whitens the teeth of faces with an open mouth by drawing each mouth's box of the frame through a
 * whitening filter that the caller supplies. Read fills a material description and the mask
 * options, which decide both the data the cell declares and how SetUpWhitenFilter configures the
 * filter. RenderTeeth borrows one square buffer, warps the material into it face by face as a
 * mask, and draws each mouth box with that mask and an optional mouth or parsing mask. The buffer
 * and the mesh pointers are members valid during one RenderTeeth call, so the helpers that use
 * them depend on its order. The parameter controls change the same settings live, and those that
 * affect filters or data refresh m_bIsInit.
 */
#include "effect/brighten/EffectWhitenTeethBaseCell.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "config/log/Log.h"
#include "effect/brighten/GLWhitenTeethProcessBaseFilter.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/core/Face2DService.h"
#include "service/core/FileManager.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/face/LipMaskTextureInfo.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"
#include "service/image/Image.h"

namespace EffectEngine {

namespace {

// The dense points that bound the mouth.
constexpr int kMouthPoints[] = {190, 108, 109, 110, 111, 112, 113, 114,
                                210, 218, 219, 220, 221, 222, 223, 224};
// Faces whose mouth is not open this far show no teeth.
constexpr float kMouthOpenThreshold = 0.29f;
// Compared with the product of degree and mask factor, not with the degree alone; a strength of
// exactly 0.01 still draws.
constexpr float kMinStrength = 0.01f;
// The shelter part of the mouth.
constexpr int kMouthShelterPart = 10;
// The extra mask channels of the channel-type table.
constexpr int32_t kChannelR = 0;
// SetUpWhitenFilter picks R for mask type 1 and G for mask type 2, and passes -1 when no extra
// mask is used.
constexpr int32_t kChannelG = 1;

// A null context gives a null service, so callers need one test for both cases.
ServiceEngine::GLResourceService* Resources(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetGLResourceService();
}

// Takes ownership of the control. The flag has to be set before the move, because the pointer is
// empty afterwards.
void AppendControl(EffectBaseCell& cell, std::unique_ptr<ParamControlBase> control) {
  control->SetParamFlag(-1);
  cell.AddParamControl(std::move(control));
}

}  // namespace

// CreateFilters hands this flag to the warp filter and SetUpWhitenFilter to the whitening filter,
// so a later change reaches only filters made after it.
EffectWhitenTeethBaseCell::EffectWhitenTeethBaseCell() { m_bForceDisableFBOFetch = true; }

EffectWhitenTeethBaseCell::~EffectWhitenTeethBaseCell() {
  m_pWarpFilter.reset();
  m_pMaterialInfo.reset();
  // Gives back a buffer that is still held; after a completed RenderTeeth there is none and the
  // call does nothing.
  ReleaseRoiBuffer();
  // The mesh buffers were obtained from the material info and are not owned here, so the pointers
  // are just dropped.
  m_pMaterialVertexBuffer = nullptr;
  m_pMaterialElementBuffer = nullptr;
  m_bIsInit = false;
}

void EffectWhitenTeethBaseCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  // Each Read starts with a fresh material info, so keys missing from the JSON fall back to its
  // defaults and not to earlier values. Controls generated before this call still hold the
  // previous object.
  m_pMaterialInfo = std::make_shared<WholeFaceMaterialInfo>();
  m_pMaterialInfo->SetServiceContext(m_pServiceContextRef);

  if (const LVCore::lv_json* paths = LVCore::JsonFind(json, "Paths")) {
    const LVCore::lv_json::array_t& entries = paths->get_ref<const LVCore::lv_json::array_t&>();
    m_vecPaths.clear();
    for (const LVCore::lv_json& entry : entries) {
      // The directory and the entry are joined as they stand, with no separator added: "mat/" and
      // "a.png" give "mat/a.png".
      m_vecPaths.push_back(m_strDirectory + entry.get<std::string>());
    }
    // Only the first path becomes the material; the rest are merely kept in the list. An empty
    // array clears the list and sets no material path.
    if (!m_vecPaths.empty()) m_pMaterialInfo->SetMaterialPath(m_vecPaths[0]);
  }
  if (const LVCore::lv_json* roi = LVCore::JsonFind(json, "RoiRect")) {
    const LVCore::lv_json::array_t& values = roi->get_ref<const LVCore::lv_json::array_t&>();
    if (values.size() < 4) {
      LV_LOGW(LV_TAG_SERVICE,
              "EffectWhitenTeethBaseCell::%s:: RoiRect has %d values, 4 needed; the ROI is kept",
              "Read", static_cast<int>(values.size()));
    } else {
      float sides[4];
      // Values after the fourth are ignored.
      for (int i = 0; i < 4; ++i) sides[i] = LVCore::JsonToCheckedFloat(values[i]);
      m_pMaterialInfo->SetRoiRect(sides[0], sides[1], sides[2], sides[3]);
    }
  }
  int32_t version = 0;
  // The version is passed on only when the key was read, so the initial 0 never replaces the
  // material's own default.
  if (ReadJsonInt(json, "ModelVersion", version)) m_pMaterialInfo->SetModelVersion(version);
  ReadJsonInt(json, "RoiSize", m_nRoiSize);
  if (const LVCore::lv_json* gray = LVCore::JsonFind(json, "EnableGrayFuse")) {
    // Accepts both a number and a boolean: 0 gives false, 1 or 0.5 gives true, and a non-number is
    // read as a boolean.
    m_bEnableGrayFuse =
        gray->is_number() ? LVCore::JsonToCheckedFloat(*gray) != 0.0f : gray->get<bool>();
  }
  ReadJsonFloat(json, "SoftLightAlpha", m_fSoftLightAlpha);
  ReadJsonInt(json, "MaskType", m_nMaskType);
  ReadJsonInt(json, "FaceParsingMaskType", m_nFaceParsingMaskType);
}

void EffectWhitenTeethBaseCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  // A disabled cell leaves the JSON untouched, without even the base's keys.
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["Type"] = m_strType;
  WriteMaterial(json, outputDirectory);
  json["RoiSize"] = m_nRoiSize;
  json["EnableGrayFuse"] = m_bEnableGrayFuse;
  json["SoftLightAlpha"] = static_cast<double>(m_fSoftLightAlpha);
  json["MaskType"] = m_nMaskType;
  json["FaceParsingMaskType"] = m_nFaceParsingMaskType;
  WriteCellOptions(json);
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectWhitenTeethBaseCell::WriteMaterial(LVCore::lv_json& json,
                                              const std::string& outputDirectory) {
  if (m_pMaterialInfo == nullptr) return;
  // Only the file name is stored, since Read puts the directory in front again.
  json["Paths"] = LVCore::lv_json::array(
      {ServiceEngine::FileManager::GetFileNameFromPath(m_pMaterialInfo->m_strMaterialPath)});
  WriteMaterialFile(json, outputDirectory);
}

// Writes the image and the rectangle that belongs to it. m_pMaterialInfo must not be null, which
// WriteMaterial checks before calling.
void EffectWhitenTeethBaseCell::WriteMaterialFile(LVCore::lv_json& json,
                                                  const std::string& outputDirectory) const {
  const WholeFaceMaterialInfo& material = *m_pMaterialInfo;
  const std::string name =
      ServiceEngine::FileManager::GetFileNameFromPath(material.m_strMaterialPath);
  // Chooses between the untouched source file and the texture as it is held in memory; the same
  // choice decides the rectangle written below.
  const bool keepSource = material.m_bSaveOrgData || material.m_bContainNeck;
  if (!outputDirectory.empty() && !name.empty()) {
    // A plain concatenation, so the output directory has to end with its separator.
    const std::string target = outputDirectory + name;
    if (keepSource) {
      ServiceEngine::FileManager::CopyFile(material.m_strMaterialPath, target);
    } else if (material.m_pMaterialTexture != nullptr && material.m_pMaterialTexture->m_bIsValid) {
      const ServiceEngine::GLTexture& texture = *material.m_pMaterialTexture;
      // Reads the pixels back from the GPU, so this branch needs a current GL context. The
      // unique_ptr frees the image whether or not it is saved.
      std::unique_ptr<ServiceEngine::Image> pixels(ServiceEngine::GLUtils::ReadPixelFull(
          texture.m_nTextureId, GL_RGBA, texture.m_nWidth, texture.m_nHeight));
      if (pixels != nullptr) pixels->Save(target.c_str());
    }
  }
  // The rectangle has to match the image: the copied source goes with the original one, the
  // texture read back with the refined one. Mixing them would place the material wrongly on the
  // next Read. It is written even when no file is.
  const LVCore::Rect_<int>& roi = keepSource ? material.m_OrgRoiRect : material.m_RefineRoiRect;
  json["RoiRect"] = {roi.x, roi.y, roi.width, roi.height};
  json["ModelVersion"] = material.m_nModelVersion;
}

// Adds nothing here. Write calls it after the cell's own keys and before the base's, so an
// implementation can still replace the former.
void EffectWhitenTeethBaseCell::WriteCellOptions(LVCore::lv_json& /*json*/) {}

// Makes the warp filter only; the whitening filter reaches RenderTeeth as an argument.
bool EffectWhitenTeethBaseCell::CreateFilters() {
  m_pWarpFilter = MakeInitializedFilter<ServiceEngine::GLNormalWarpFilter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch,
      [](ServiceEngine::GLNormalWarpFilter& warp) { warp.m_bWarpToRoi = true; });
  return m_pWarpFilter != nullptr;
}

// Covers the warp filter, the degree parameter and the loaded material. The whitening filter is
// not part of the test, so its owner has to check it separately.
bool EffectWhitenTeethBaseCell::IsReady() const {
  return m_pWarpFilter != nullptr && m_pDegreeParam != nullptr && m_pMaterialInfo != nullptr &&
         m_pMaterialInfo->m_bIsInit;
}

bool EffectWhitenTeethBaseCell::ReInitialize() {
  // Cleared first so that Initialize starts from a cell marked as not initialised.
  m_bIsInit = false;
  return Initialize();
}

// The mask kinds have to agree with the textures RenderTeeth looks up: it uses the same pair of
// MaskType and FaceParsingMaskType. For example 2 and 1 add kind 14, while mask type 0 adds none.
void EffectWhitenTeethBaseCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  for (int32_t kind : {0, 2, 1}) AddUniqueIndex(kind);
  if (m_nMaskType == 1 && m_nFaceParsingMaskType == 0) AddUniqueIndex(5);
  if (m_nMaskType == 1 && m_nFaceParsingMaskType == 1) AddUniqueIndex(6);
  if (m_nMaskType == 2 && m_nFaceParsingMaskType == 0) AddUniqueIndex(12);
  if (m_nMaskType == 2 && m_nFaceParsingMaskType == 1) AddUniqueIndex(14);
}

void EffectWhitenTeethBaseCell::Dump() { DumpTypedCell(*this, m_strType); }

// On success the caller must hand the buffer back with ReleaseRoiBuffer; on failure nothing is
// held.
bool EffectWhitenTeethBaseCell::AllocRoiBuffer() {
  ServiceEngine::GLResourceService* resources = Resources(m_pServiceContextRef);
  if (resources == nullptr) return false;
  // A buffer from an earlier call goes back first, otherwise overwriting the pointer would lose it
  // to the pool.
  ReleaseRoiBuffer();
  m_pRoiFrameBuffer = resources->AllocFbo(m_nRoiSize, m_nRoiSize, GL_RGBA);
  if (m_pRoiFrameBuffer != nullptr && m_pRoiFrameBuffer->IsValid()) return true;
  // A buffer that was handed out but is not valid is recycled too.
  ReleaseRoiBuffer();
  return false;
}

// May be called repeatedly: the pointer is null after the first call. Without a resource service
// the pointer is only dropped.
void EffectWhitenTeethBaseCell::ReleaseRoiBuffer() {
  if (m_pRoiFrameBuffer == nullptr) return;
  if (ServiceEngine::GLResourceService* resources = Resources(m_pServiceContextRef)) {
    resources->RecycleFbo(m_pRoiFrameBuffer);
  }
  m_pRoiFrameBuffer = nullptr;
}

// Bounding box of the mouth points, widened to whole pixels. Missing dense points or one
// non-finite coordinate return the rectangle as constructed, with no partial result.
EffectWhitenTeethBaseCell::MouthRect EffectWhitenTeethBaseCell::GetMouthRoiRect(
    ServiceEngine::Face2DInfo* face) const {
  MouthRect rect;
  if (face == nullptr || !face->IsValid(ServiceEngine::kFace2DDensePoints)) return rect;
  float minX = face->m_aDensePoints[kMouthPoints[0]].x;
  float minY = face->m_aDensePoints[kMouthPoints[0]].y;
  float maxX = minX;
  float maxY = minY;
  for (int index : kMouthPoints) {
    const LVCore::Vector2& p = face->m_aDensePoints[index];
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return rect;
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
  }
  // Frame coordinates stay far inside the float range of integers; the truncation is exact.
  rect.x = std::trunc(minX - 0.5f);
  rect.y = std::trunc(minY - 0.5f);
  // The size comes from the rounded edges, not the raw ones. With x from 100.7 to 180.2 the left
  // edge is trunc(100.2) = 100, the right edge trunc(180.7) = 180 and the width 80.
  rect.width = std::trunc(maxX + 0.5f) - rect.x;
  rect.height = std::trunc(maxY + 0.5f) - rect.y;
  return rect;
}

// Draws the material over the face's dense points into the mask buffer, scaled so that the mouth
// rectangle fills it. RenderTeeth must have set the buffer and both mesh pointers before.
void EffectWhitenTeethBaseCell::WarpMaterialMask(ServiceEngine::Face2DInfo* face,
                                                 const MouthRect& rect) {
  // A rectangle without area has no reciprocal size to warp with.
  if (m_pWarpFilter == nullptr || m_pMaterialInfo == nullptr || m_pRoiFrameBuffer == nullptr ||
      face == nullptr || !(rect.width > 0.0f) || !(rect.height > 0.0f)) {
    return;
  }
  ServiceEngine::GLNormalWarpFilter& warp = *m_pWarpFilter;
  const float side = static_cast<float>(m_nRoiSize);
  warp.m_fPositionTlPoint[0] = rect.x;
  warp.m_fPositionTlPoint[1] = rect.y;
  // Reciprocals turn an offset from the corner into 0 .. 1. With x = 100 and width 80, a point at
  // 140 gives 40 * 0.0125 = 0.5, the middle of the buffer.
  warp.m_fPositionNormVec[0] = 1.0f / rect.width;
  warp.m_fPositionNormVec[1] = 1.0f / rect.height;
  warp.m_fRoiSize[0] = side;
  warp.m_fRoiSize[1] = side;
  warp.SetCanvasSize(m_nRoiSize, m_nRoiSize);
  warp.BindMaterial(m_pMaterialInfo->m_pMaterialTexture.get(), 0);
  if (!m_pRoiFrameBuffer->Bind()) return;
  // Tells the filter to draw into the buffer just bound. That buffer stays bound on return, so the
  // caller has to bind its own target afterwards.
  warp.m_bExternalFBO = true;
  warp.Warp(face->GetDensePointBuffer(), m_pMaterialVertexBuffer, m_pMaterialElementBuffer);
}

// Weight for a covered mouth. A mask texture already handles covering per pixel, so types 1 and 2
// return 1 when it applies; type 0, and type 1 for a face without a lip mask, use the smoothed
// shelter value. A missing face or service also gives 1, leaving the degree unchanged.
float EffectWhitenTeethBaseCell::GetMaskFactor(ServiceEngine::Face2DInfo* face) const {
  if (m_nMaskType == 2) return 1.0f;
  if (face == nullptr) return 1.0f;
  if (m_nMaskType == 1 && face->m_bHasLipMask) return 1.0f;
  const ServiceEngine::Face2DService* faces =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetFace2DService();
  if (faces == nullptr) return 1.0f;
  return faces->GetShelterSmoothValue(face->m_nFaceId, kMouthShelterPart);
}

// Copies the cell's settings into a filter and initialises it. The results differ: kNotInitialised
// means an unknown mask type and Initialize never called, kFailed means Initialize was called and
// refused.
EffectWhitenTeethBaseCell::FilterSetup EffectWhitenTeethBaseCell::SetUpWhitenFilter(
    GLWhitenTeethProcessBaseFilter& filter) const {
  filter.SetForceDisableFBOFetch(m_bForceDisableFBOFetch);
  filter.m_pServiceContextRef = m_pServiceContextRef;
  filter.m_bEnableGrayFuse = m_bEnableGrayFuse;
  switch (m_nMaskType) {
    case 2:
      filter.m_nExtraMaskChannel = kChannelG;
      filter.m_bUseRoiExtraMask = m_nFaceParsingMaskType == 1;
      break;
    case 1:
      filter.m_nExtraMaskChannel = kChannelR;
      filter.m_bUseRoiExtraMask = m_nFaceParsingMaskType == 1;
      break;
    case 0:
      // With no extra mask the ROI switch is left as the filter has it.
      filter.m_nExtraMaskChannel = -1;
      break;
    default:
      return FilterSetup::kNotInitialised;
  }
  if (!filter.Initialize()) return FilterSetup::kFailed;
  if (m_nMaskType == 2) {
    // The two mask types use opposite pairs, 0 and +1 against 1 and -1, because one mask marks
    // where to whiten and the other where not to.
    filter.m_fExtraMaskBaseFactor = 0.0f;
    filter.m_fExtraMaskFactor = 1.0f;
  } else if (m_nMaskType == 1) {
    filter.m_fExtraMaskBaseFactor = 1.0f;
    filter.m_fExtraMaskFactor = -1.0f;
  }
  return FilterSetup::kReady;
}

// Expects a non-null context and double buffer, and IsReady to hold, since the degree parameter
// and the material are used without further tests.
void EffectWhitenTeethBaseCell::RenderTeeth(ServiceEngine::GLDoubleBuffer* doubleBuffer,
                                            GLWhitenTeethProcessBaseFilter& filter,
                                            const MaskMessages& messages,
                                            const std::function<void()>& prepare) {
  ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  ServiceEngine::GLResourceService* resources = Resources(m_pServiceContextRef);
  if (faces == nullptr || resources == nullptr || faces->m_nFaceCount <= 0) return;

  // A frame-wide mask is the same for all faces, so it is bound once before the loop; masks of
  // single faces are bound inside it. A white texture fills the slot when the mask is missing.
  if (m_nFaceParsingMaskType == 0 && m_nMaskType == 1) {
    ServiceEngine::GLTexture* mouth =
        faces->m_pLipMaskTexInfo != nullptr ? faces->m_pLipMaskTexInfo->GetTexture() : nullptr;
    if (mouth == nullptr) {
      LV_LOGD(LV_TAG_SERVICE, "%s", messages.frameMouthMask);
      mouth = resources->GetWhiteTexture();
    }
    filter.BindMask(mouth, 1);
  } else if (m_nFaceParsingMaskType == 0 && m_nMaskType == 2) {
    ServiceEngine::GLTexture* parsing = faces->m_pFaceParsingDataInfo != nullptr
                                            ? faces->m_pFaceParsingDataInfo->GetAllInOneFeatureTexture()
                                            : nullptr;
    if (parsing == nullptr) {
      LV_LOGE(LV_TAG_SERVICE, "%s", messages.frameParsingMask);
      parsing = resources->GetWhiteTexture();
    }
    filter.BindMask(parsing, 1);
  }

  if (!AllocRoiBuffer()) {
    // The frame-wide mask may already be bound above, so this early exit has to clear the slot
    // itself.
    filter.BindMask(nullptr, 1);
    return;
  }
  // Must precede the loop, because WarpMaterialMask reads both members.
  m_pMaterialVertexBuffer = m_pMaterialInfo->GetMaterialCoordBuffer();
  m_pMaterialElementBuffer = m_pMaterialInfo->GetMaterialIndexBuffer();
  const int frameWidth = doubleBuffer->m_nWidth;
  const int frameHeight = doubleBuffer->m_nHeight;
  filter.SetCanvasSize(frameWidth, frameHeight);
  // Binds the texture before it has content; each face redraws it just before its own draw call.
  filter.BindMask(m_pRoiFrameBuffer->GetTexture(), 0);
  // The caller's hook for extra setup, run once per frame when there is a face and a buffer. The
  // soft-light alpha is assigned after it, so a value set in the hook is overwritten.
  if (prepare) prepare();
  filter.m_fSoftLightAlpha = m_fSoftLightAlpha;

  static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int32_t i = 0; i < faces->m_nFaceCount; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr || !face->IsMouthOpen(kMouthOpenThreshold)) continue;
    // The factors multiply: degree 0.8 with a mask factor of 0.5 gives 0.4, while 0.02 with 0.4
    // gives 0.008 and the face is skipped.
    const float strength = m_pDegreeParam->GetFaceDegree(face) * GetMaskFactor(face);
    // Written as a negated comparison so that a NaN strength is skipped as well.
    if (!(strength >= kMinStrength)) continue;

    if (m_nFaceParsingMaskType == 1 && (m_nMaskType == 1 || m_nMaskType == 2)) {
      ServiceEngine::GLTexture* mask = nullptr;
      std::array<float, 9> matrix{};
      if (m_nMaskType == 1 && faces->m_pLipMaskRoiTexInfo != nullptr) {
        mask = faces->m_pLipMaskRoiTexInfo->GetTexture(face->m_nFaceId);
        // Texture and matrix are looked up by the same face id; the matrix is taken only when the
        // texture exists.
        if (mask != nullptr) matrix = faces->m_pLipMaskRoiTexInfo->GetMatrix(face->m_nFaceId);
      } else if (m_nMaskType == 2 && faces->m_pFaceParsingDataInfo != nullptr) {
        mask = faces->m_pFaceParsingDataInfo->GetNoWarpTexture(face->m_nFaceId);
        if (mask != nullptr) matrix = faces->m_pFaceParsingDataInfo->GetMatrix(face->m_nFaceId);
      }
      if (mask == nullptr) {
        LV_LOGE(LV_TAG_SERVICE, "%s",
                m_nMaskType == 1 ? messages.faceMouthMask : messages.faceParsingMask);
        mask = resources->GetBlackTexture();
        // The fallback texture has no matrix of its own, and the zeros the array starts with would
        // collapse the coordinates, so the identity is used.
        std::copy(kIdentity, kIdentity + 9, matrix.begin());
      }
      filter.BindMask(mask, 1);
      std::copy(matrix.begin(), matrix.end(), filter.m_fMaskMatrix);
    }

    const MouthRect rect = GetMouthRoiRect(face);
    // A mouth without area, or wholly outside the frame, draws nothing.
    if (!(rect.width > 0.0f) || !(rect.height > 0.0f)) continue;
    // The clipped box serves the visibility test and the copy below, not the quad. With x = -20
    // and width 80 it runs from 0 to 60, while the quad keeps its full 80 so that the mask is not
    // squeezed.
    const float x0 = std::max(rect.x, 0.0f);
    const float y0 = std::max(rect.y, 0.0f);
    const float x1 = std::min(rect.x + rect.width, static_cast<float>(frameWidth));
    const float y1 = std::min(rect.y + rect.height, static_cast<float>(frameHeight));
    if (!(x1 > x0) || !(y1 > y0)) continue;

    // All faces share this buffer, so without the clear the previous mouth's mask would show
    // through around the new one.
    if (m_pRoiFrameBuffer->Bind()) {
      glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    WarpMaterialMask(face, rect);

    // Corners in the order bottom left, bottom right, top left, top right, with y growing
    // downwards; the texture coordinates below follow the same order, so the mask's v = 0 lies on
    // the mouth's upper edge.
    const float positions[8] = {rect.x, rect.y + rect.height, rect.x + rect.width,
                                rect.y + rect.height, rect.x, rect.y,
                                rect.x + rect.width, rect.y};
    static const float kTexcoords[8] = {0, 1, 1, 1, 0, 0, 1, 0};
    // Without framebuffer fetch the filter cannot read the texture it draws into, so it samples a
    // copy. The copy is renewed per face, which lets overlapping boxes build on the faces drawn
    // before.
    if (!filter.m_bUseFBOFetch) {
      // Only the part inside the frame is copied: the rest is never drawn.
      doubleBuffer->ResetRegion();
      doubleBuffer->ExtendRegion(x0, y0, x1, y1, frameWidth, frameHeight);
      doubleBuffer->CopyRegionToBack();
      filter.BindSource(doubleBuffer->m_bIsValid ? doubleBuffer->m_pBackTexture : nullptr, 0);
    }
    filter.m_fDegree = strength;
    filter.m_bExternalFBO = true;
    // Needed even though a target is already bound: the warp left the mask buffer bound.
    if (doubleBuffer->BindFront()) {
      filter.FilterRectangleToFBO(positions, kTexcoords);
      doubleBuffer->UnbindFront();
    }
  }

  // The slots must not keep textures of buffers that go back to the pools.
  filter.BindSource(nullptr, 0);
  filter.BindMask(nullptr, 0);
  filter.BindMask(nullptr, 1);
  filter.BindMaterial(nullptr, 0);
  if (m_pWarpFilter != nullptr) m_pWarpFilter->BindMaterial(nullptr, 0);
  m_pMaterialVertexBuffer = nullptr;
  m_pMaterialElementBuffer = nullptr;
  // Comes after the unbinding above, since the pool may hand the buffer to another user from here
  // on.
  ReleaseRoiBuffer();
}

// Applies a changed mask option. The declared data and the settings copied into the filters both
// depend on it, so both are renewed.
void EffectWhitenTeethBaseCell::RefreshMaskOptions() {
  // Saved before unregistering, so that a cell that was not registered does not become so here.
  const bool registered = m_bIsRegistered;
  UnregisterRequireData();
  DeclareRequireData();
  if (registered) RegisterRequireData();
  m_bIsInit = CreateFilters() && IsReady();
}

// Each control is owned by the cell once appended; its callback keeps a raw pointer to the control
// itself. Without a material the path, ROI, save and version controls are left out.
void EffectWhitenTeethBaseCell::GenerateParamControls() {
  if (m_pMaterialInfo != nullptr) {
    // The callbacks share ownership of this material info, so it stays alive while they do, even
    // when Read has replaced the member.
    const std::shared_ptr<WholeFaceMaterialInfo> material = m_pMaterialInfo;

    auto pathOwned = std::make_unique<ParamPathControl>();
    ParamPathControl* path = pathOwned.get();
    path->SetLabel("素材路径");
    path->SetPath(material->m_strMaterialPath);
    path->SetDispatchFunction([this, material, path]() {
      const std::string& value = path->GetPath();
      if (value.empty()) return;
      if (m_vecPaths.empty()) {
        m_vecPaths.push_back(value);
      } else {
        m_vecPaths[0] = value;
      }
      // The reset may fail to load the new file, so readiness is taken from the material again
      // instead of being assumed.
      material->ResetMaterialPath(value);
      m_bIsInit = material->m_bIsInit && IsReady();
    });
    AppendControl(*this, std::move(pathOwned));

    auto roiOwned = std::make_unique<ParamRoiRectControl>();
    ParamRoiRectControl* roi = roiOwned.get();
    roi->SetLabel("素材Roi框");
    const float values[4] = {static_cast<float>(material->m_OrgRoiRect.x),
                             static_cast<float>(material->m_OrgRoiRect.y),
                             static_cast<float>(material->m_OrgRoiRect.width),
                             static_cast<float>(material->m_OrgRoiRect.height)};
    roi->SetDefaultValue(values, 4);
    roi->SetValue(values, 4);
    // Filling in the starting value should not count as an edit by the user.
    roi->SetChanged(false);
    roi->SetDispatchFunction([this, material, roi]() {
      const float* v = roi->GetValue();
      material->ResetRoiRect(v[0], v[1], v[2], v[3]);
      m_bIsInit = material->m_bIsInit && IsReady();
    });
    AppendControl(*this, std::move(roiOwned));

    auto saveOwned = std::make_unique<ParamBoolControl>();
    ParamBoolControl* save = saveOwned.get();
    save->SetLabel("保存原始数据");
    save->SetKeyName("SaveOrgData");
    save->SetDefaultValue(material->m_bSaveOrgData);
    save->SetValue(material->m_bSaveOrgData);
    // Only affects the next Write, which then copies the source file, so nothing is rebuilt.
    save->SetDispatchFunction([material, save]() { material->m_bSaveOrgData = save->GetValue(); });
    AppendControl(*this, std::move(saveOwned));

    auto versionOwned = std::make_unique<ParamComboBoxControl>();
    ParamComboBoxControl* version = versionOwned.get();
    version->SetLabel("模特图版本");
    version->AddItem(1, "Ver01-原始模特图", true);
    version->AddItem(2, "Ver02-左右对称", true);
    version->SetDefaultValue(material->m_nModelVersion);
    version->SetDispatchFunction([this, material, version]() {
      material->ResetModelVersion(version->GetCurrentValue());
      m_bIsInit = material->m_bIsInit && IsReady();
    });
    AppendControl(*this, std::move(versionOwned));
  }

  auto sizeOwned = std::make_unique<ParamSliderControl>();
  ParamSliderControl* size = sizeOwned.get();
  size->SetLabel("Roi尺寸");
  size->SetKeyName("RoiSize");
  // The slider works in hundreds of pixels: 2 .. 5 stands for sides of 200 .. 500.
  size->SetRange(2.0f, 5.0f);
  size->SetDefaultValue(static_cast<float>(m_nRoiSize) * 0.01f);
  size->SetValue(static_cast<float>(m_nRoiSize) * 0.01f);
  size->SetDispatchFunction([this, size]() {
    // A host value beyond the slider's range is held to the int range, never cast undefined.
    const float side = size->GetValue() * 100.0f + 0.5f;
    if (std::isnan(side)) return;
    // 2147483520 is the largest float below 2^31, so the cast cannot overflow. The new size takes
    // effect at the next AllocRoiBuffer, with no filter rebuilt.
    m_nRoiSize = static_cast<int32_t>(std::min(std::max(side, -2147483520.0f), 2147483520.0f));
  });
  AppendControl(*this, std::move(sizeOwned));

  auto maskOwned = std::make_unique<ParamComboBoxControl>();
  ParamComboBoxControl* mask = maskOwned.get();
  mask->SetLabel("Mask选项");
  mask->AddItem(0, "不使用", true);
  mask->AddItem(1, "DL嘴巴Mask", true);
  mask->AddItem(2, "五官分割-嘴巴内部Mask", true);
  mask->SetDefaultValue(m_nMaskType);
  mask->SetDispatchFunction([this, mask]() {
    m_nMaskType = mask->GetCurrentValue();
    RefreshMaskOptions();
  });
  AppendControl(*this, std::move(maskOwned));

  auto dealOwned = std::make_unique<ParamComboBoxControl>();
  ParamComboBoxControl* deal = dealOwned.get();
  deal->SetLabel("蒙版处理类型");
  deal->SetKeyName("Maskdealtype");
  deal->AddItem(0, "AllInOneMask", true);
  deal->AddItem(1, "独立Mask不Warp", true);
  deal->SetDefaultValue(m_nFaceParsingMaskType);
  // The same refresh as for the mask type, since the two values together select the data kind and
  // the texture.
  deal->SetDispatchFunction([this, deal]() {
    m_nFaceParsingMaskType = deal->GetCurrentValue();
    RefreshMaskOptions();
  });
  AppendControl(*this, std::move(dealOwned));

  auto grayOwned = std::make_unique<ParamBoolControl>();
  ParamBoolControl* gray = grayOwned.get();
  gray->SetLabel("使用灰度融合");
  gray->SetKeyName("EnableGrayFuse");
  gray->SetDefaultValue(m_bEnableGrayFuse);
  gray->SetValue(m_bEnableGrayFuse);
  gray->SetDispatchFunction([this, gray]() {
    m_bEnableGrayFuse = gray->GetValue();
    // The gray-fuse flag is given to a filter before its Initialize, so a change calls for new
    // filters; the declared data do not depend on it.
    m_bIsInit = CreateFilters() && IsReady();
  });
  AppendControl(*this, std::move(grayOwned));

  auto softOwned = std::make_unique<ParamSliderControl>();
  ParamSliderControl* soft = softOwned.get();
  soft->SetLabel("柔光透明度");
  soft->SetKeyName("SoftLightAlpha");
  soft->SetRange(0.0f, 1.0f);
  soft->SetDefaultValue(m_fSoftLightAlpha);
  soft->SetValue(m_fSoftLightAlpha);
  // RenderTeeth copies the alpha to the filter on each call, so storing it is enough.
  soft->SetDispatchFunction([this, soft]() { m_fSoftLightAlpha = soft->GetValue(); });
  AppendControl(*this, std::move(softOwned));

  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
