/*
 * Smears the frame's colours sideways and, when face masking is on, holds the smear back on the
 * faces. Initialize builds four filters and then the face materials; Render reads the degree for
 * each frame and picks either the plain pass or RenderWithFaceMask. The masked pass warps a
 * material over each face into a small buffer, may blur that into a second one, and hands the
 * result to the last filter. The pass values live in the cell and again in both dispersion
 * filters, so a change has to reach all three. Mask buffers are borrowed for one frame, while the
 * mask size stays cached until the frame size or the scale slider changes.
 */
#include "effect/finishing/EffectDispersionCell.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/finishing/GLDispersionNormalFilter.h"
#include "effect/finishing/GLDispersionWithMaskFilter.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/core/Face2DService.h"
#include "service/core/FileManager.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/face/WholeFaceRoiMeshBufferInfo.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/filter/GLSimpleGaussFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

constexpr const char kClassName[] = "EffectDispersionCell";
// Below this degree the frame is left alone.
constexpr float kLeastDegree = 0.01f;
// Masks of this many pixels a side or fewer are not drawn.
constexpr int32_t kLeastMaskSide = 10;

// The dispersion filters keep their own copies of these values, and the render methods set only
// the degree on them. A value changed on the cell after InitFilter therefore has no effect on the
// picture until it is stored in the filters too, as the slider callbacks do.
template <class Filter>
void CopyPassValues(const EffectDispersionCell& cell, Filter* filter) {
  if (filter == nullptr) return;
  filter->m_fGlitch = cell.m_fGlitch;
  filter->m_fTime = cell.m_fTime;
  filter->m_fHorOffsetFactor = cell.m_fHorOffsetFactor;
  filter->m_fNumLevels = cell.m_fNumLevel;
}

}  // namespace

EffectDispersionCell::EffectDispersionCell() = default;

// The mask buffers are raw pointers from the pool, so clearing their vector alone would not give
// them back. The service context is used for that and must still exist here.
EffectDispersionCell::~EffectDispersionCell() {
  RecycleMaskBuffers();
  m_vecMaterialPaths.clear();
  m_vecMaterialTextures.clear();
  m_pMeshBufferInfo.reset();
}

void EffectDispersionCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  if (const LVCore::lv_json* paths = LVCore::JsonFind(json, "Paths")) {
    std::vector<std::string> list;
    for (const LVCore::lv_json& path : paths->get_ref<const LVCore::lv_json::array_t&>()) {
      // The two strings are joined as they are; no separator is added here.
      list.push_back(m_strDirectory + path.get<std::string>());
    }
    m_vecMaterialPaths = std::move(list);
  }
  ReadJsonFloat(json, "Glitch", m_fGlitch);
  ReadJsonFloat(json, "HorOffsetFactor", m_fHorOffsetFactor);
  ReadJsonFloat(json, "Time", m_fTime);
  ReadJsonFloat(json, "NumLevel", m_fNumLevel);
  ReadJsonBool(json, "NeedFaceMask", m_bNeedFaceMask);
  ReadJsonFloat(json, "GaussInterval", m_fGaussInterval);
  ReadJsonFloat(json, "ScaleFactor", m_fScaleFactor);
  FinishCellRead(*this);
}

void EffectDispersionCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["Glitch"] = m_fGlitch;
  json["HorOffsetFactor"] = m_fHorOffsetFactor;
  json["Time"] = m_fTime;
  json["NumLevel"] = m_fNumLevel;
  json["NeedFaceMask"] = m_bNeedFaceMask;
  if (m_bNeedFaceMask) {
    LVCore::lv_json names = LVCore::lv_json::array();
    for (const std::string& path : m_vecMaterialPaths) {
      // Only the file name goes into the JSON, because Read puts the resource folder in front
      // again: "a/b/mask.png" is stored as "mask.png".
      const std::string name = ServiceEngine::FileManager::GetFileNameFromPath(path);
      if (!outputDirectory.empty() && !name.empty()) {
        const std::string source = ResolveMaterialFile(m_pServiceContextRef, path);
        if (!source.empty()) {
          ServiceEngine::FileManager::CopyFile(
              source, ServiceEngine::FileManager::WithTrailingSlash(outputDirectory) + name);
        }
      }
      // The name is listed even when nothing was copied, so "Paths" keeps the length and order of
      // m_vecMaterialPaths.
      names.push_back(name);
    }
    json["Paths"] = std::move(names);
    json["GaussInterval"] = m_fGaussInterval;
    json["ScaleFactor"] = m_fScaleFactor;
  }
  EffectBaseCell::Write(json, outputDirectory);
}

bool EffectDispersionCell::Initialize() {
  // After a success further calls change nothing; after a failure the next call starts again with
  // the filters. Materials are not tried when a filter is missing.
  if (!m_bIsInit && m_pDegreeParam != nullptr) m_bIsInit = InitFilter() && LoadMaterial();
  return m_bIsInit;
}

bool EffectDispersionCell::InitFilter() {
  ServiceEngine::ServiceContext* context = m_pServiceContextRef;
  const bool fetch = m_bForceDisableFBOFetch;
  m_pGaussFilter = MakeInitializedFilter<ServiceEngine::GLSimpleGaussFilter>(
      context, fetch, [](ServiceEngine::GLSimpleGaussFilter& gauss) {
        // The weights add up to one over the nine samples, 0.25 + 4 x 0.125 + 4 x 0.0625 = 1, so
        // the blur keeps the level of an even area.
        gauss.m_fCurWeight = 0.25f;
        gauss.m_f4ConWeight = 0.125f;
        gauss.m_f8ConWeight = 0.0625f;
      });
  // With warping to the ROI off, a face is drawn at its own place in the frame, which lets one
  // canvas hold the masks of all faces.
  m_pMeshWarpFilter = MakeInitializedFilter<ServiceEngine::GLNormalWarpFilter>(
      context, fetch, [](ServiceEngine::GLNormalWarpFilter& warp) { warp.m_bWarpToRoi = false; });
  const auto plain = [](ServiceEngine::GLBaseFilter&) {};
  m_pNormalFilter = MakeInitializedFilter<GLDispersionNormalFilter>(context, fetch, plain);
  CopyPassValues(*this, m_pNormalFilter.get());
  m_pMaskFilter = MakeInitializedFilter<GLDispersionWithMaskFilter>(context, fetch, plain);
  CopyPassValues(*this, m_pMaskFilter.get());
  // All four filters are attempted before this test. One that failed is a null pointer, which
  // CopyPassValues ignores.
  const bool made = m_pGaussFilter != nullptr && m_pMeshWarpFilter != nullptr &&
                    m_pNormalFilter != nullptr && m_pMaskFilter != nullptr;
  if (!made) LV_LOGE(LV_TAG_EFFECT, "%s::%s:: return false.", kClassName, "InitFilter");
  return made;
}

// Runs from Initialize and again from the mask checkbox, so it has to cope with textures and a
// mesh left by an earlier run.
bool EffectDispersionCell::LoadMaterial() {
  m_vecMaterialTextures.clear();
  if (!m_bNeedFaceMask) return true;
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  if (resources != nullptr) {
    for (const std::string& path : m_vecMaterialPaths) {
      std::shared_ptr<ServiceEngine::GLTexture> texture =
          resources->GenMaterialTextureAsSharedPtr(path, false);
      // A material that does not load is skipped without failing the whole load.
      // RenderWithFaceMask draws the first texture in this list, so if the first path fails, the
      // second path's texture takes its place.
      if (texture != nullptr && texture->m_bIsValid) m_vecMaterialTextures.push_back(texture);
    }
  }
  m_pMeshBufferInfo.reset();
  ServiceEngine::Face2DService* faces =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetFace2DService();
  ServiceEngine::GlobalStateService* state =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGlobalStateService();
  if (faces != nullptr && faces->m_pModelFace2D != nullptr && state != nullptr) {
    auto mesh = std::make_shared<ServiceEngine::WholeFaceRoiMeshBufferInfo>(resources);
    // The model belongs to the face service, so this mode stays in force after the method returns.
    faces->m_pModelFace2D->m_nMode = 1;
    const LVCore::Rect_<float> roi(0.0f, 0.0f, 1000.0f, 1500.0f);
    if (mesh->Build(faces->m_pModelFace2D.get(), roi, state->GetScratchBlock(), false,
                    ServiceEngine::WholeFaceRoiMeshBufferInfo::kWholeRect)) {
      // The member is set only after a successful Build; a null pointer is how the test below and
      // RenderWithFaceMask know there is no mesh.
      m_pMeshBufferInfo = std::move(mesh);
    }
  }
  const bool loaded = !m_vecMaterialTextures.empty() && m_pMeshBufferInfo != nullptr;
  if (!loaded) LV_LOGE(LV_TAG_EFFECT, "%s::%s:: return false.", kClassName, "LoadMaterial");
  return loaded;
}

void EffectDispersionCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree() || m_pDegreeParam == nullptr) {
    return;
  }
  const float degree = m_pDegreeParam->GetDegree();
  // Written as a negated comparison so that a degree that is not a number is turned away as well.
  if (!(degree >= kLeastDegree)) return;
  const ServiceEngine::Face2DService* faces =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetFace2DService();
  if (m_bNeedFaceMask && faces != nullptr && faces->m_nFaceCount >= 1) {
    // Render returns whatever the masked pass did. If that pass stops early, the frame stays as it
    // was and does not get the plain smear.
    RenderWithFaceMask(doubleBuffer, degree);
    return;
  }
  if (m_pNormalFilter == nullptr) return;
  ServiceEngine::GLDoubleBuffer& frame = *doubleBuffer;
  GLDispersionNormalFilter& filter = *m_pNormalFilter;
  filter.SetCanvasSize(frame.m_nWidth, frame.m_nHeight);
  filter.BindSource(frame.m_bIsValid ? frame.m_pFrontTexture : nullptr, 0);
  filter.m_fDegree = degree;
  DrawWholeFrame(filter, frame);
}

// The stored frame size is the key of the cache: RenderWithFaceMask calls this only when the
// frame's size differs from it.
void EffectDispersionCell::UpdateMaskSize(int32_t frameWidth, int32_t frameHeight) {
  m_nFrameSize[0] = frameWidth;
  m_nFrameSize[1] = frameHeight;
  const int32_t sizes[2] = {frameWidth, frameHeight};
  for (int k = 0; k < 2; ++k) {
    // Adding 0.5 before truncation rounds to the nearest pixel. At scale 0.5 a side of 1080 gives
    // 540.5 and so 540, while 1081 gives 541, which is then raised to 542.
    const float scaled = static_cast<float>(sizes[k]) * m_fScaleFactor + 0.5f;
    // A scale that is not a number gives no mask; one beyond the frame the frame's side.
    int32_t side = scaled < static_cast<float>(sizes[k]) ? static_cast<int32_t>(scaled) : sizes[k];
    // A negative result fails this test just as NaN does, and both end as a side of 0, which
    // RenderWithFaceMask refuses to draw.
    if (!(scaled >= 0.0f)) side = 0;
    if (side % 2 != 0) side += 1;
    // Rounding up to even can pass the frame's side. At scale 1 a side of 1081 becomes 1082 and is
    // cut back to 1081, so an odd frame side can give an odd mask side.
    m_nMaskSize[k] = std::min(side, sizes[k]);
  }
}

// RenderWithFaceMask uses buffer 0 as the canvas and buffer 1 for the blurred mask, so
// m_nMaskBufferCount must be at least 2.
bool EffectDispersionCell::AllocMaskBuffers() {
  RecycleMaskBuffers();
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  if (resources == nullptr) return false;
  bool usable = true;
  for (int32_t i = 0; i < m_nMaskBufferCount; ++i) {
    ServiceEngine::GLFrameBufferObject* fbo =
        resources->AllocFbo(m_nMaskSize[0], m_nMaskSize[1], GL_RGBA);
    // The buffer is stored before it is checked, so an invalid one is also handed to
    // RecycleMaskBuffers.
    m_vecMaskFBOs.push_back(fbo);
    usable = usable && fbo != nullptr && fbo->IsValid();
  }
  if (usable) return true;
  RecycleMaskBuffers();
  return false;
}

void EffectDispersionCell::RecycleMaskBuffers() {
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  for (ServiceEngine::GLFrameBufferObject*& fbo : m_vecMaskFBOs) {
    // The pool named here has to match the one AllocFbo took the buffer from.
    RecycleFbos(resources, {&fbo}, FboPool::kPlain);
  }
  m_vecMaskFBOs.clear();
}

void EffectDispersionCell::RenderWithFaceMask(ServiceEngine::GLDoubleBuffer* doubleBuffer,
                                              float degree) {
  if (doubleBuffer == nullptr) return;
  ServiceEngine::GLDoubleBuffer& frame = *doubleBuffer;
  if (frame.m_nWidth < 1 || frame.m_nHeight < 1) return;
  if (frame.m_nWidth != m_nFrameSize[0] || frame.m_nHeight != m_nFrameSize[1]) {
    UpdateMaskSize(frame.m_nWidth, frame.m_nHeight);
  }
  // With a scale of 0.5, a frame side of 20 gives a mask side of 10 and nothing is drawn; a side
  // of 22 gives 12 and passes.
  if (m_nMaskSize[0] <= kLeastMaskSide || m_nMaskSize[1] <= kLeastMaskSide) return;
  if (m_pMeshWarpFilter == nullptr || m_pGaussFilter == nullptr || m_pMaskFilter == nullptr ||
      m_pMeshBufferInfo == nullptr || m_vecMaterialTextures.empty()) {
    return;
  }
  // The early returns above come before any buffer is taken, so one RecycleMaskBuffers at the end
  // is enough. A return added below this line would have to give the buffers back itself.
  if (!AllocMaskBuffers()) return;
  ServiceEngine::GLFrameBufferObject* canvas = m_vecMaskFBOs[0];
  canvas->Bind();
  glViewport(0, 0, m_nMaskSize[0], m_nMaskSize[1]);
  // A pooled buffer may hold an older picture. Black means no mask, so the smear keeps its full
  // strength outside the faces.
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);

  ServiceEngine::GLNormalWarpFilter& warp = *m_pMeshWarpFilter;
  warp.SetCanvasSize(m_nMaskSize[0], m_nMaskSize[1]);
  // The projection uses the frame's size although the canvas has the mask's, so face points in
  // frame pixels are scaled down: with a 1080 wide frame and a 540 wide mask, x = 540 lands on
  // column 270.
  warp.SetProjectionSize(frame.m_nWidth, frame.m_nHeight);
  warp.BindMaterial(m_vecMaterialTextures.front().get(), 0);
  // The context is not tested here, because Render comes this way only after getting a face
  // service from it.
  ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  for (int32_t i = 0; faces != nullptr && i < faces->m_nFaceCount; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    DrawInto(warp, canvas);
    warp.Warp(face->GetDensePointBuffer(), m_pMeshBufferInfo->GetVertexBuffer(),
              m_pMeshBufferInfo->GetElementBuffer());
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  ServiceEngine::GLFrameBufferObject* mask = canvas;
  if (m_fGaussInterval > 0.0f) {
    ServiceEngine::GLSimpleGaussFilter& gauss = *m_pGaussFilter;
    gauss.SetCanvasSize(m_nMaskSize[0], m_nMaskSize[1]);
    gauss.BindSource(canvas->GetTexture(), 0);
    // The offset is counted in mask texels: an interval of 1 on a 540 wide mask is 1/540 of its
    // width. At half scale that texel covers two frame pixels, so a smaller mask spreads the same
    // interval further.
    gauss.m_fCoordOffset[0] = m_fGaussInterval / static_cast<float>(m_nMaskSize[0]);
    gauss.m_fCoordOffset[1] = m_fGaussInterval / static_cast<float>(m_nMaskSize[1]);
    // The blur needs the second buffer because OpenGL ES leaves the result undefined when a
    // texture is sampled while it is being drawn into.
    DrawInto(gauss, m_vecMaskFBOs[1]);
    gauss.FilterWholeCanvasToFBO();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    mask = m_vecMaskFBOs[1];
  }

  GLDispersionWithMaskFilter& filter = *m_pMaskFilter;
  filter.SetCanvasSize(frame.m_nWidth, frame.m_nHeight);
  filter.BindSource(frame.m_bIsValid ? frame.m_pFrontTexture : nullptr, 0);
  filter.BindMask(mask->GetTexture(), 0);
  filter.m_fDegree = degree;
  DrawWholeFrame(filter, frame);
  // The mask is read by the draw above, so its buffer may go back to the pool only now.
  RecycleMaskBuffers();
}

void EffectDispersionCell::GenerateParamControls() {
  AddSliderControl(*this, "力度", "Glitch", -1.0f, 1.0f, m_fGlitch, [this](float v) {
    m_fGlitch = v;
    if (m_pNormalFilter) m_pNormalFilter->m_fGlitch = v;
    if (m_pMaskFilter) m_pMaskFilter->m_fGlitch = v;
  });
  AddSliderControl(*this, "水平偏移系数", "", -1.0f, 1.0f, m_fHorOffsetFactor, [this](float v) {
    m_fHorOffsetFactor = v;
    if (m_pNormalFilter) m_pNormalFilter->m_fHorOffsetFactor = v;
    if (m_pMaskFilter) m_pMaskFilter->m_fHorOffsetFactor = v;
  });
  AddSliderControl(*this, "Time", "Time", 0.0f, 10.0f, m_fTime, [this](float v) {
    m_fTime = v;
    if (m_pNormalFilter) m_pNormalFilter->m_fTime = v;
    if (m_pMaskFilter) m_pMaskFilter->m_fTime = v;
  });
  // The slider works on a hundredth of the stored value: the default of 10 shows as 0.1, and
  // moving it to 0.25 stores 25.
  AddSliderControl(*this, "数值等级", "NumLevel", 0.0f, 1.0f, m_fNumLevel * 0.01f, [this](float v) {
    m_fNumLevel = v * 100.0f;
    if (m_pNormalFilter) m_pNormalFilter->m_fNumLevels = m_fNumLevel;
    if (m_pMaskFilter) m_pMaskFilter->m_fNumLevels = m_fNumLevel;
  });
  // No filter needs updating, since RenderWithFaceMask reads the interval from the cell at each
  // frame.
  AddSliderControl(*this, "羽化采样间隔", "BlurInterval", 1.0f, 15.0f, m_fGaussInterval,
                   [this](float v) { m_fGaussInterval = v; });
  // Taken right after the slider is added, while it is still the last control; adding another one
  // first would make this point at the wrong control.
  ParamControlBase* blur = m_vecParamControls.back().get();
  AddSliderControl(*this, "缩略图比例", "ScaleFactor", 0.01f, 1.0f, m_fScaleFactor,
                   [this](float v) {
                     m_fScaleFactor = v;
                     // Zero never equals a real frame side, as RenderWithFaceMask rejects sides
                     // below 1, so the next masked frame works out the mask size with the new
                     // scale.
                     m_nFrameSize[0] = m_nFrameSize[1] = 0;
                     m_nMaskSize[0] = m_nMaskSize[1] = 0;
                   });
  ParamControlBase* scale = m_vecParamControls.back().get();
  blur->SetEnabled(m_bNeedFaceMask);
  scale->SetEnabled(m_bNeedFaceMask);

  auto owned = std::make_unique<ParamBoolControl>();
  ParamBoolControl* mask = owned.get();
  mask->SetLabel("使用素材Mask");
  mask->SetDefaultValue(m_bNeedFaceMask);
  mask->SetValue(m_bNeedFaceMask);
  mask->SetDispatchFunction([this, mask, blur, scale]() {
    m_bNeedFaceMask = mask->GetValue();
    // Switching the mask on without a usable material or mesh clears the initialised flag, and
    // Render then leaves the frame alone.
    m_bIsInit = LoadMaterial();
    blur->SetEnabled(m_bNeedFaceMask);
    scale->SetEnabled(m_bNeedFaceMask);
  });
  AddParamControl(std::move(owned));
  EffectBaseCell::GenerateParamControls();
}

void EffectDispersionCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  // Added after the base call, which clears the list; the other way round the landmarks would be
  // lost.
  if (m_bNeedFaceMask) AddUniqueIndex(0);
}

}  // namespace EffectEngine
