/*
 * Turns each detected face into one torsion value and draws a warp with it, either straight into
 * the frame or into the UV map. For a face, FaceStrength, StrengthIndex and TorsionOfIndex run in
 * that order, then RenderMaterialMask draws the mask that the warp reads. The work buffers are
 * borrowed for a single Render call and shared by its faces one after another, so a face must be
 * finished before the next begins. Read supplies the material and the gradient, and Initialize
 * must follow it before Render does anything.
 */
#include "effect/finishing/EffectDistortionCorrectionCell.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/finishing/GLDistortionCorrectionFilter.h"
#include "effect/finishing/GLDistortionCorrectionOffsetFilter.h"
#include "effect/reshape/ReshapeCellSupport.h"
#include "effect/reshape/filter/GLFacialRefineWarpFilter.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/core/Face2DService.h"
#include "service/core/FileManager.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/ServiceContext.h"
#include "service/core/UVMapService.h"
#include "service/face/Face2DInfo.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"
#include "service/image/Image.h"

namespace EffectEngine {

namespace {

// Passed to the material reader to select which optional material keys it handles; Write puts out
// the matching two fields.
constexpr uint32_t kMaterialKeys = kMaterialKeyModelVersion | kMaterialKeyContainNeck;
// Landmarks the border test looks at, and how far inside the frame they must lie.
constexpr int32_t kBorderLandmarkCount = 165;
constexpr float kBorderMargin = 5.0f;
// Render reads these two entries by index, without a look at the landmark count.
constexpr int32_t kCentreLandmarks[2] = {54, 57};

// Torsion of negative strengths, by a tenth of |n|.
constexpr float kNegativeTorsion[EffectDistortionCorrectionCell::kTorsionTableSize] = {
    0,         0.008976, 0.018633, 0.0289,   0.039712,  0.051,    0.062696, 0.074732,  0.087039,
    0.099552,  0.1122,   0.124944, 0.137851, 0.151016,  0.164534, 0.1785,   0.192973,  0.207874,
    0.223086,  0.238493, 0.25398,  0.269455, 0.284918,  0.300397, 0.315916, 0.3315,    0.34723,
    0.363408,  0.380391, 0.398536, 0.4182,   0.439609,  0.46247,  0.486355, 0.51084,   0.5355,
    0.560041,  0.584696, 0.609831, 0.63581,  0.663,     0.691654, 0.721582, 0.752483,  0.784056,
    0.816,     0.848155, 0.880925, 0.914856, 0.950492,  0.98838,  1.028929, 1.072011,  1.11736,
    1.164711,  1.2138,   1.264386, 1.316322, 1.369485,  1.423752, 1.479,    1.535343,  1.593839,
    1.655783,  1.722472, 1.7952,   1.874857, 1.960706,  2.051608, 2.14642,  2.244,     2.344024,
    2.449436,  2.563996, 2.691464, 2.8356,   2.998853,  3.178428, 3.370216, 3.570109,  3.774,
    3.982046,  4.211467, 4.483743, 4.820361, 5.2428,    5.759408, 6.325976, 6.885161,  7.379618,
    7.752,     8.008919, 8.412798, 9.290018, 10.966958, 13.77,    18.02552, 24.059904, 32.199524,
    42.770763, 56.1};
// Torsion of positive strengths (taken negated), by a tenth of n.
constexpr float kPositiveTorsion[EffectDistortionCorrectionCell::kTorsionTableSize] = {
    0,        0.017287, 0.032434, 0.045632, 0.057072, 0.066949, 0.075453, 0.082777, 0.089112,
    0.094652, 0.099588, 0.104106, 0.108321, 0.112307, 0.116137, 0.119886, 0.123627, 0.127433,
    0.131378, 0.135526, 0.139837, 0.144211, 0.148548, 0.152745, 0.156703, 0.16032,  0.163495,
    0.166164, 0.168369, 0.170173, 0.171638, 0.172826, 0.17379,  0.174569, 0.175199, 0.175719,
    0.176167, 0.17658,  0.176996, 0.177453, 0.177989, 0.178642, 0.179422, 0.180282, 0.181168,
    0.182023, 0.182792, 0.18342,  0.183851, 0.184031, 0.183902, 0.183412, 0.182551, 0.18139,
    0.180008, 0.178482, 0.176892, 0.175315, 0.17383,  0.172516, 0.17145,  0.170694, 0.170221,
    0.169971, 0.169886, 0.169908, 0.169977, 0.170037, 0.170028, 0.169891, 0.169569, 0.169006,
    0.168223, 0.167316, 0.166387, 0.165536, 0.164857, 0.164359, 0.163985, 0.163675, 0.163369,
    0.163011, 0.162576, 0.162072, 0.16151,  0.160899, 0.160252, 0.159577, 0.158885, 0.158186,
    0.157491, 0.15681,  0.156153, 0.15553,  0.154952, 0.154429, 0.153972, 0.153589, 0.153293,
    0.153093, 0.153};

}  // namespace

EffectDistortionCorrectionCell::EffectDistortionCorrectionCell() = default;

// Returning buffers goes through the service context, so the context must still be alive when the
// cell is destroyed.
EffectDistortionCorrectionCell::~EffectDistortionCorrectionCell() { RecycleWorkBuffers(); }

// Points at static storage with kTorsionTableSize entries, so valid indices are 0 to 100 and the
// caller must not free it.
const float* EffectDistortionCorrectionCell::NegativeTorsionTable() { return kNegativeTorsion; }

const float* EffectDistortionCorrectionCell::PositiveTorsionTable() { return kPositiveTorsion; }

void EffectDistortionCorrectionCell::Read(const LVCore::lv_json& json,
                                          const std::string& directory) {
  // The base part is read first; the material below is located through the inherited
  // m_strDirectory and not through the argument.
  EffectBaseCell::Read(json, directory);
  m_pMaterialInfo =
      ReadWholeFaceMaterial(json, m_strDirectory, m_pServiceContextRef, kMaterialKeys);
  // When the object is absent both switches keep the values they had.
  if (const LVCore::lv_json* options = LVCore::JsonFind(json, "SwitchOpt")) {
    ReadJsonBool(*options, "ForceDisableUVMap", m_bForceDisableUVMap);
    ReadJsonBool(*options, "FloatData", m_bFloatData);
  }
  ReadJsonFloat(json, "DegreeGradientBegin", m_fDegreeGradientBegin);
  ReadJsonFloat(json, "DegreeGradientEnd", m_fDegreeGradientEnd);
  ReadJsonFloat(json, "DegreeMin", m_fDegreeMin);
  if (m_pServiceContextRef != nullptr) {
    if (ServiceEngine::GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService()) {
      // Begin is the larger ratio and so becomes the upper bound. With the defaults the span is
      // 0.7 - 0.06 = 0.64, the same divisor AreaFactor uses. The state belongs to the context, so
      // the cell read last decides these values.
      state->m_stGradientFaceRatioRange.fUpper = m_fDegreeGradientBegin;
      state->m_stGradientFaceRatioRange.fLower = m_fDegreeGradientEnd;
      state->m_stGradientFaceRatioRange.fSpan = m_fDegreeGradientBegin - m_fDegreeGradientEnd;
    }
  }
  FinishCellRead(*this);
}

void EffectDistortionCorrectionCell::Write(LVCore::lv_json& json,
                                           const std::string& outputDirectory) {
  // A disabled cell leaves the JSON untouched, base keys included.
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  LVCore::lv_json options = LVCore::lv_json::object();
  options["ForceDisableUVMap"] = m_bForceDisableUVMap;
  options["FloatData"] = m_bFloatData;
  json["SwitchOpt"] = std::move(options);
  if (const WholeFaceMaterialInfo* material = m_pMaterialInfo.get()) {
    const std::string name =
        ServiceEngine::FileManager::GetFileNameFromPath(material->m_strMaterialPath);
    // Only the file name is stored, without its directory; the file itself goes into the output
    // directory under the same name.
    json["Path"] = name;
    // A clipped rectangle or the neck mesh keep the file as it was; otherwise the texture is
    // the material, and the rectangle it covers is the one in use.
    const bool keepFile = material->m_bRoiClipped || material->m_bContainNeck;
    // With no output directory the JSON is still complete, but no file is produced.
    if (!outputDirectory.empty() && !name.empty()) {
      const std::string target =
          ServiceEngine::FileManager::WithTrailingSlash(outputDirectory) + name;
      if (keepFile) {
        const std::string source =
            ResolveMaterialFile(m_pServiceContextRef, material->m_strMaterialPath);
        // An unresolved path skips the copy while the keys are still written.
        if (!source.empty()) ServiceEngine::FileManager::CopyFile(source, target);
      } else if (material->m_pMaterialTexture != nullptr &&
                 material->m_pMaterialTexture->m_bIsValid) {
        const ServiceEngine::GLTexture& texture = *material->m_pMaterialTexture;
        // The texture is read back from the GPU, so this branch needs a current GL context. The
        // unique_ptr takes over the returned image and frees it after saving.
        std::unique_ptr<ServiceEngine::Image> pixels(ServiceEngine::GLUtils::ReadPixelFull(
            texture.m_nTextureId, GL_RGBA, texture.m_nWidth, texture.m_nHeight));
        if (pixels != nullptr) pixels->Save(target.c_str());
      }
    }
    // Before a load nothing is in use but the configured rectangle.
    const LVCore::Rect_<int>& roi = keepFile || !material->HasInitializeRun()
                                        ? material->m_OrgRoiRect
                                        : material->m_RefineRoiRect;
    // The order is x, y, width, height. File and rectangle must be chosen by the same rule: a
    // copied file goes with the configured rectangle and a saved texture with the refined one,
    // otherwise the material would land in the wrong place on the next load.
    json["RoiRect"] = {roi.x, roi.y, roi.width, roi.height};
    json["ModelVersion"] = material->m_nModelVersion;
    json["ContainNeck"] = material->m_bContainNeck;
  }
  json["DegreeGradientBegin"] = m_fDegreeGradientBegin;
  json["DegreeGradientEnd"] = m_fDegreeGradientEnd;
  json["DegreeMin"] = m_fDegreeMin;
  EffectBaseCell::Write(json, outputDirectory);
}

bool EffectDistortionCorrectionCell::Initialize() {
  // Returning early keeps the existing filters; clearing m_bIsInit is what makes the next call
  // build all of them again.
  if (m_bIsInit) return true;
  if (m_pMaterialInfo != nullptr) m_pMaterialInfo->Initialize();
  ServiceEngine::ServiceContext* context = m_pServiceContextRef;
  const bool fetch = m_bForceDisableFBOFetch;
  const auto plain = [](ServiceEngine::GLBaseFilter&) {};
  m_pOffsetFilter =
      MakeInitializedFilter<GLDistortionCorrectionOffsetFilter>(context, fetch, plain);
  m_pCorrectionFilter = MakeInitializedFilter<GLDistortionCorrectionFilter>(context, fetch, plain);
  // The flag goes with the SetRoiBox call in RenderMaterialMask, which lays the face rectangle
  // over the mask.
  m_pMeshWarpFilter = MakeInitializedFilter<ServiceEngine::GLNormalWarpFilter>(
      context, fetch, [](ServiceEngine::GLNormalWarpFilter& warp) { warp.m_bWarpToRoi = true; });
  m_pUVMapWarpFilter = MakeUVMapWarpFilter<GLFacialRefineWarpFilter>(context, fetch, false);
  // One success is enough here, even a degree parameter with no filter at all, because only one
  // mode's filters are used at a time. Render therefore has to check the filters of its own mode
  // again.
  m_bIsInit = m_pCorrectionFilter != nullptr || m_pOffsetFilter != nullptr ||
              m_pUVMapWarpFilter != nullptr || m_pDegreeParam != nullptr;
  return m_bIsInit;
}

// With the defaults (begin 0.7, end 0.06, minimum 0.5) a ratio of 0.38 gives 0.5 + 0.5 x 0.32 /
// 0.64 = 0.75.
float EffectDistortionCorrectionCell::AreaFactor(float areaRatio) const {
  const float begin = m_fDegreeGradientBegin;
  const float end = m_fDegreeGradientEnd;
  // Passing this test implies end < begin, so the division below cannot be by zero. If the two are
  // equal or swapped the ramp vanishes and the result is a plain step at end.
  if (end < areaRatio && areaRatio < begin) {
    return m_fDegreeMin + (1.0f - m_fDegreeMin) * (areaRatio - end) / (begin - end);
  }
  return areaRatio >= end ? 1.0f : 0.0f;
}

// The order of the halves does not matter. Measures of 60 and 100 give the ratio 0.6 and the
// factor 1.4 x 0.6 - 0.26 = 0.58. The line meets 1 at ratio 0.9, but at 0.4 it stands at 0.3 and
// the factor drops from there to 0.
float EffectDistortionCorrectionCell::SymmetryFactor(float halfA, float halfB) {
  const float larger = std::max(halfA, halfB);
  // Two zero measures give ratio 0, and so factor 0, instead of a division by zero.
  const float ratio = larger > 0.0f ? std::min(halfA, halfB) / larger : 0.0f;
  if (ratio >= 0.9f) return 1.0f;
  if (ratio >= 0.4f) return static_cast<float>(1.4 * static_cast<double>(ratio) - 0.26);
  return 0.0f;
}

// Uses the frame size members, which Render sets before it works on any face. In a frame 1000
// pixels wide, x may run from 5 to 995 inclusive.
bool EffectDistortionCorrectionCell::TouchesBorder(const ServiceEngine::Face2DInfo& face) const {
  // A face with fewer landmarks is tested on those it has; with none the answer is false.
  const int32_t count = std::min(face.m_nLandmarkCount, kBorderLandmarkCount);
  const float right = static_cast<float>(m_nFrameWidth) - kBorderMargin;
  const float bottom = static_cast<float>(m_nFrameHeight) - kBorderMargin;
  for (int32_t i = 0; i < count; ++i) {
    const LVCore::Vector2& p = face.m_aLandmarks[i];
    // Written so that a coordinate that is not a number counts as outside.
    if (!(p.x >= kBorderMargin && p.x <= right && p.y >= kBorderMargin && p.y <= bottom)) {
      return true;
    }
  }
  return false;
}

float EffectDistortionCorrectionCell::FaceStrength(ServiceEngine::Face2DInfo& face) const {
  const float halfA = face.GetHalfFaceMeasure(true);
  const float halfB = face.GetHalfFaceMeasure(false);
  // A negative measure marks a missing one and must not reach SymmetryFactor, where it would be
  // taken as a size.
  if (halfA < 0.0f || halfB < 0.0f) return 0.0f;
  if (TouchesBorder(face)) return 0.0f;
  // Both factors lie between 0 and 1 for a minimum in that range. An area factor of 0.75 and a
  // symmetry factor of 0.58 give 0.435.
  return AreaFactor(face.m_fDenseBoxAreaRatio) * SymmetryFactor(halfA, halfB);
}

// Strength 0.435 at degree 0.5 gives 65.25 and so index 65. The sign of the degree carries over to
// the index and selects the table.
int32_t EffectDistortionCorrectionCell::StrengthIndex(float strength, float degree) {
  const double value = static_cast<double>(strength) * 300.0 * static_cast<double>(degree);
  // This must come before the clamp, which lets a value that is not a number through to the
  // integer conversion.
  if (std::isnan(value)) return 0;
  // Far beyond the tables either way; held so that the conversion stays defined.
  return static_cast<int32_t>(std::round(std::clamp(value, -1.0e6, 1.0e6)));
}

// Index 65 gives t = 6.5, halfway between positive entries 0.075453 and 0.082777, so the result is
// -0.079115. Index -65 gives 0.0687... in the same way from the other table, with a positive sign.
// Both tables begin with 0, so the torsion passes through zero without a jump.
float EffectDistortionCorrectionCell::TorsionOfIndex(int32_t n) {
  const int32_t last = kTorsionTableSize - 1;
  // Widening before the negation keeps the smallest 32-bit integer defined.
  const float magnitude = static_cast<float>(n < 0 ? -static_cast<int64_t>(n) : n);
  const float t = std::min(magnitude * 0.1f, static_cast<float>(last));
  const int32_t j = static_cast<int32_t>(t);
  // At the last entry k equals j, so nothing past the table is read and the fraction has no
  // effect.
  const int32_t k = std::min(static_cast<int32_t>(t + 1.0f), last);
  const float f = t - static_cast<float>(j);
  if (n >= 0) return -(kPositiveTorsion[j] + (kPositiveTorsion[k] - kPositiveTorsion[j]) * f);
  return kNegativeTorsion[j] + (kNegativeTorsion[k] - kNegativeTorsion[j]) * f;
}

// Called once per Render. On true the caller holds three buffers and owes a RecycleWorkBuffers; on
// false nothing is left to give back.
bool EffectDistortionCorrectionCell::AllocWorkBuffers() {
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  if (resources == nullptr) return false;
  // Float offsets take 16 bytes per pixel, and rendering into them depends on the driver
  // supporting that format as a colour target.
  const int format = m_bFloatData ? GL_RGBA32F : GL_RGBA;
  for (ServiceEngine::GLFrameBufferObject*& offset : m_pOffsetFBO) {
    offset = resources->AllocSharedFbo(m_nOffsetMapSize[0], m_nOffsetMapSize[1], format);
  }
  m_pMaskFBO = resources->AllocFbo(m_nMaskSize, m_nMaskSize, GL_RGBA);
  const auto usable = [](ServiceEngine::GLFrameBufferObject* fbo) {
    return fbo != nullptr && fbo->IsValid();
  };
  if (usable(m_pOffsetFBO[0]) && usable(m_pOffsetFBO[1]) && usable(m_pMaskFBO)) return true;
  // Some buffers may have been obtained even though another failed, so all three go through the
  // recycle.
  RecycleWorkBuffers();
  return false;
}

// Each buffer must return to the pool it came from: the offsets to the shared one, the mask to the
// plain one.
void EffectDistortionCorrectionCell::RecycleWorkBuffers() {
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  RecycleFbos(resources, m_pOffsetFBO);
  RecycleFbos(resources, {&m_pMaskFBO}, FboPool::kPlain);
}

void EffectDistortionCorrectionCell::RenderMaterialMask(ServiceEngine::Face2DInfo* face,
                                                        const LVCore::Rect_<float>& rect,
                                                        ServiceEngine::GLFrameBufferObject* mask) {
  if (mask == nullptr || !mask->Bind()) return;
  glViewport(0, 0, mask->m_nWidth, mask->m_nHeight);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  // The clear comes before the filter and material checks, so a mask that gets no drawing is black
  // and moves nothing, rather than showing the previous face.
  glClear(GL_COLOR_BUFFER_BIT);
  if (m_pMeshWarpFilter == nullptr || m_pMaterialInfo == nullptr) return;
  ServiceEngine::GLNormalWarpFilter& warp = *m_pMeshWarpFilter;
  warp.SetRoiBox(rect.x, rect.y, rect.width, rect.height, m_nMaskSize);
  warp.BindMaterial(m_pMaterialInfo->m_pMaterialTexture.get(), 0);
  // The mask is already bound above, and this makes the filter draw there instead of into a target
  // of its own.
  warp.m_bExternalFBO = true;
  warp.Warp(m_pMaterialInfo->GetFaceVertexBuffer(face), m_pMaterialInfo->GetMaterialCoordBuffer(),
            m_pMaterialInfo->GetMaterialIndexBuffer());
}

void EffectDistortionCorrectionCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || m_pServiceContextRef == nullptr) return;
  ServiceEngine::GLDoubleBuffer& frame = *doubleBuffer;
  ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  if (faces == nullptr || faces->m_nFaceCount <= 0) return;
  // Decided once, so every face of this call takes the same path.
  const bool uvMode = !m_bForceDisableUVMap && IsReshapeUVMapActive(m_pServiceContextRef);
  ServiceEngine::UVMapService* uvMap = m_pServiceContextRef->GetUVMapService();
  // What the mode draws with; without any of it the frame is left as it is.
  if (m_pDegreeParam == nullptr || m_pMeshWarpFilter == nullptr || m_pMaterialInfo == nullptr) {
    return;
  }
  if (uvMode ? (m_pOffsetFilter == nullptr || m_pUVMapWarpFilter == nullptr)
             : m_pCorrectionFilter == nullptr) {
    return;
  }
  m_nFrameWidth = frame.m_nWidth;
  m_nFrameHeight = frame.m_nHeight;
  // The sizes are divisors below. Like the other early returns this comes before the buffers are
  // taken.
  if (m_nFrameWidth < 1 || m_nFrameHeight < 1) return;
  // From here to the recycle at the end the loop may only continue; a return would keep the
  // borrowed buffers.
  if (!AllocWorkBuffers()) return;
  const float width = static_cast<float>(m_nFrameWidth);
  const float height = static_cast<float>(m_nFrameHeight);
  const float degree = m_pDegreeParam->GetDegree();
  // One texture serves all faces and its content is redrawn for each of them.
  ServiceEngine::GLTexture* mask = m_pMaskFBO->GetTexture();

  for (int32_t i = 0; i < faces->m_nFaceCount; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    // A face of strength 0 is not skipped here; it goes on with torsion 0.
    const float torsion = TorsionOfIndex(StrengthIndex(FaceStrength(*face), degree));
    const LVCore::Rect_<float> rect = m_pMaterialInfo->GetFaceRoiRect(face);
    // A rectangle without area has no mask scale (1 / w, 1 / h).
    if (!(rect.width > 0.0f && rect.height > 0.0f)) continue;
    RenderMaterialMask(face, rect, m_pMaskFBO);
    frame.ExtendRegion(rect.x, rect.y, rect.x + rect.width, rect.y + rect.height, m_nFrameWidth,
                       m_nFrameHeight);
    // Repeated for each face, so where faces overlap the later one starts from the result of the
    // earlier one.
    frame.CopyRegionToBack();
    const LVCore::Vector2& a = face->m_aLandmarks[kCentreLandmarks[0]];
    const LVCore::Vector2& b = face->m_aLandmarks[kCentreLandmarks[1]];
    // The centre is a fraction of the frame: x values 400 and 600 in a frame 1000 pixels wide give
    // 0.5. Being relative, it suits the frame and the smaller offset map alike.
    const float centreX = static_cast<float>((static_cast<double>(a.x) + b.x) * 0.5 / width);
    const float centreY = static_cast<float>((static_cast<double>(a.y) + b.y) * 0.5 / height);
    const float x0 = rect.x, y0 = rect.y, x1 = rect.x + rect.width, y1 = rect.y + rect.height;
    // Mask coordinates of the four corners, in the same order as the positions below: (x0, y1),
    // (x1, y1), (x0, y0), (x1, y0). Changing one order without the other would twist the mask
    // against the face.
    const float roi[8] = {0, 1, 1, 1, 0, 0, 1, 0};

    if (!uvMode) {
      GLDistortionCorrectionFilter& filter = *m_pCorrectionFilter;
      const float positions[8] = {x0, y1, x1, y1, x0, y0, x1, y0};
      float texcoords[8];
      for (int k = 0; k < 4; ++k) {
        texcoords[2 * k] = positions[2 * k] / width;
        texcoords[2 * k + 1] = positions[2 * k + 1] / height;
      }
      filter.SetCanvasSize(m_nFrameWidth, m_nFrameHeight);
      filter.m_fTorsion = torsion;
      filter.m_fCenterX = centreX;
      filter.m_fCenterY = centreY;
      // The source is the back copy because the draw goes to the front texture, and OpenGL leaves
      // reading and writing one texture in the same draw undefined.
      filter.BindSource(frame.m_bIsValid ? frame.m_pBackTexture : nullptr, 0);
      filter.BindMaterial(mask, 0);
      if (frame.BindFront()) {
        filter.m_bExternalFBO = true;
        filter.FilterToFBO(positions, texcoords, roi);
        frame.UnbindFront();
      }
      continue;
    }

    const float side[2] = {static_cast<float>(m_nOffsetMapSize[0]),
                           static_cast<float>(m_nOffsetMapSize[1])};
    // Scales frame pixels to offset map pixels. In a frame 1000 pixels wide sx is 0.28, so x = 200
    // becomes 56, and 56 / 280 gives the texture coordinate 0.2, the same as 200 / 1000 in direct
    // mode.
    const float sx = side[0] / width, sy = side[1] / height;
    const float positions[8] = {x0 * sx, y1 * sy, x1 * sx, y1 * sy,
                                x0 * sx, y0 * sy, x1 * sx, y0 * sy};
    float texcoords[8];
    for (int k = 0; k < 4; ++k) {
      texcoords[2 * k] = positions[2 * k] / side[0];
      texcoords[2 * k + 1] = positions[2 * k + 1] / side[1];
    }
    // The offsets cover only this face's rectangle, so without clearing, those of the previous
    // face would remain outside it and be applied a second time.
    ClearToTransparent(m_pOffsetFBO[0]);
    ClearToTransparent(m_pOffsetFBO[1]);
    GLDistortionCorrectionOffsetFilter& offset = *m_pOffsetFilter;
    offset.SetCanvasSize(m_nOffsetMapSize[0], m_nOffsetMapSize[1]);
    offset.m_fTorsion = torsion;
    offset.m_fCenterX = centreX;
    offset.m_fCenterY = centreY;
    // The first buffer serves just as a cleared source; the offsets end up in the second, which
    // the UV-map warp reads below.
    offset.BindSource(m_pOffsetFBO[0]->GetTexture(), 0);
    offset.BindMaterial(mask, 0);
    DrawInto(offset, m_pOffsetFBO[1]);
    offset.FilterToFBO(positions, texcoords, roi);

    ServiceEngine::GLDoubleBuffer& uv = *uvMap->m_pDoubleBuffer;
    // The UV map's region is rebuilt from the frame's region for each face, with the frame size
    // passed along because the bounds are in frame pixels.
    uv.ResetRegion();
    uv.ExtendRegion(frame.m_fRegionLeft, frame.m_fRegionTop, frame.m_fRegionRight,
                    frame.m_fRegionBottom, m_nFrameWidth, m_nFrameHeight);
    uv.CopyRegionToBack();
    // The warp reads the back copy, which holds the map only inside the copied region.
    ServiceEngine::GLUtils::EnableScissor(uv.m_fMarginLeft, uv.m_fMarginTop,
                                          uv.m_fMarginRight - uv.m_fMarginLeft,
                                          uv.m_fMarginBottom - uv.m_fMarginTop);
    GLFacialRefineWarpFilter& warp = *m_pUVMapWarpFilter;
    warp.SetCanvasSize(uv.m_nWidth, uv.m_nHeight);
    warp.BindSource(uv.m_bIsValid ? uv.m_pBackTexture : nullptr, 0);
    warp.BindMaterial(m_pOffsetFBO[1]->GetTexture(), 0);
    if (uv.BindFront()) {
      warp.m_bExternalFBO = true;
      warp.FilterWholeCanvasToFBO();
      uv.UnbindFront();
    }
    // The scissor test is global GL state and also limits glClear, so leaving it on would clip the
    // next face's mask and offset clears.
    ServiceEngine::GLUtils::DisableScissor();
    uvMap->MarkWritten();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Every path that took the buffers ends here, including one where all faces were skipped.
  RecycleWorkBuffers();
}

void EffectDistortionCorrectionCell::GenerateParamControls() {
  std::shared_ptr<WholeFaceMaterialInfo> material = m_pMaterialInfo;
  auto pathOwned = std::make_unique<ParamPathControl>();
  ParamPathControl* path = pathOwned.get();
  path->SetLabel("素材路径");
  path->SetPath(material != nullptr ? material->m_strMaterialPath : std::string());
  // The callback shares ownership of the material, which therefore lives at least as long as the
  // control. The control pointer is a plain one, valid because the control holds the callback.
  path->SetDispatchFunction([this, material, path]() {
    if (material == nullptr) return;
    material->ResetMaterialPath(path->GetPath());
    // The cell takes over the material's state: if that is false, Render stops drawing until
    // Initialize has run again.
    m_bIsInit = material->m_bIsInit;
  });
  AddParamControl(std::move(pathOwned));
  // The three gradient values are read by AreaFactor on each Render, so a slider change needs no
  // new filter.
  AddSliderControl(*this, "渐变起始人脸占比", "DegreeGradientBegin", 0.0f, 1.0f,
                   m_fDegreeGradientBegin, [this](float v) { m_fDegreeGradientBegin = v; });
  AddSliderControl(*this, "渐变结束人脸占比", "DegreeGradientEnd", 0.0f, 1.0f, m_fDegreeGradientEnd,
                   [this](float v) { m_fDegreeGradientEnd = v; });
  AddSliderControl(*this, "最小处理程度", "DegreeMin", 0.0f, 1.0f, m_fDegreeMin,
                   [this](float v) { m_fDegreeMin = v; });
}

void EffectDistortionCorrectionCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  // Render depends on this data: the border test and the warp centre both read landmarks.
  AddUniqueIndex(0);
}

}  // namespace EffectEngine
