/*
 * Relights the faces of a frame by building one normal image per frame and handing it to the
 * lighting pass inherited from the base cell. Read fills the path list, LoadMaterial turns its
 * first two entries into the whole-frame and face normal textures, and InitializeFilters adds the
 * mesh filter to the base cell's filters. Render needs all of these: it copies the whole-frame
 * normals into a work texture, draws each posed face over them, blurs the result and lights the
 * frame. The two work textures are held only during Render.
 */
#include "effect/finishing/EffectPanoLightPseudo3DNormalCell.h"

#include <GLES3/gl32.h>

#include <cmath>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/finishing/GLPanoLightFaceNormalPseudo3DFilter.h"
#include "effect/finishing/GLPanoLightProcessNormalFilter.h"
#include "service/core/Face3DService.h"
#include "service/face/Face2DInfo.h"
#include "service/face/Normal3DFaceInfo.h"
#include "service/face/PoseEstimator.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"

namespace EffectEngine {

namespace {

constexpr const char kClassName[] = "EffectPanoLightPseudo3DNormalCell";
constexpr int kPoseType = 1;

// Rz Ry Rx of the rotation angles about x, y and z, row after row.
void PoseRows(const float* angles, float m[9]) {
  // The angles are in radians, as std::sin and std::cos take them. A turn of pi/2 about z alone
  // gives the rows (0, -1, 0), (1, 0, 0), (0, 0, 1), and three zero angles give the identity.
  const float sx = std::sin(angles[0]), cx = std::cos(angles[0]);
  const float sy = std::sin(angles[1]), cy = std::cos(angles[1]);
  const float sz = std::sin(angles[2]), cz = std::cos(angles[2]);
  m[0] = cz * cy;
  m[1] = cz * sy * sx - sz * cx;
  m[2] = sz * sx + cz * sy * cx;
  m[3] = sz * cy;
  m[4] = cz * cx + sz * sy * sx;
  m[5] = sz * sy * cx - cz * sx;
  m[6] = -sy;
  m[7] = cy * sx;
  m[8] = cy * cx;
}

}  // namespace

EffectPanoLightPseudo3DNormalCell::EffectPanoLightPseudo3DNormalCell() {
  m_strType = "Normal";
  // Render indexes work textures 0 and 1, so a smaller count would make it read past the list.
  m_nWorkTextureCount = 2;
}

EffectPanoLightPseudo3DNormalCell::~EffectPanoLightPseudo3DNormalCell() = default;

void EffectPanoLightPseudo3DNormalCell::Read(const LVCore::lv_json& json,
                                             const std::string& directory) {
  EffectPanoLightPseudo3DBaseCell::Read(json, directory);
  ReadMaterialPaths(json, m_vecMaterialPaths);
  // Comes last, once the shared keys and the path list are in place.
  FinishCellRead(*this);
}

void EffectPanoLightPseudo3DNormalCell::Write(LVCore::lv_json& json,
                                              const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["Type"] = m_strType;
  if (m_pNormalTexture != nullptr && m_pFaceNormalTexture != nullptr) {
    WriteMaterialPaths(json, m_vecMaterialPaths, outputDirectory);
  }
  EffectPanoLightPseudo3DBaseCell::Write(json, outputDirectory);
}

bool EffectPanoLightPseudo3DNormalCell::LoadMaterial() {
  if (m_vecMaterialPaths.empty()) return false;
  m_pNormalTexture = LoadMaterialTexture(m_vecMaterialPaths[0]);
  m_pFaceNormalTexture =
      m_vecMaterialPaths.size() > 1 ? LoadMaterialTexture(m_vecMaterialPaths[1]) : nullptr;
  if (m_pNormalTexture != nullptr && m_pFaceNormalTexture != nullptr) return true;
  // The pair is kept whole or not at all: with a single path the first image may have loaded, yet
  // it is released here so that HasMaterials and Write see the same state for both.
  m_pNormalTexture.reset();
  m_pFaceNormalTexture.reset();
  LV_LOGE(LV_TAG_SERVICE, "%s::%s::LoadMaterial return false", kClassName, "LoadMaterial");
  return false;
}

bool EffectPanoLightPseudo3DNormalCell::InitializeFilters() {
  // The base filters come first; if they fail, the mesh filter is not attempted and m_pMeshFilter
  // keeps its earlier value.
  if (!EffectPanoLightPseudo3DBaseCell::InitializeFilters()) return false;
  m_pMeshFilter = MakeInitializedFilter<GLPanoLightFaceNormalPseudo3DFilter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch, [](GLPanoLightFaceNormalPseudo3DFilter&) {});
  if (m_pMeshFilter == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::InitializeFilters return false", kClassName,
            "InitializeFilters");
    return false;
  }
  return true;
}

void EffectPanoLightPseudo3DNormalCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  float degree = 0.0f;
  if (!BeginRender(doubleBuffer, degree)) return;
  ServiceEngine::GLFrameBufferObject* target = m_vecWorkTextures[0];
  ServiceEngine::GLFrameBufferObject* scratch = m_vecWorkTextures[1];
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  // BeginRender has succeeded by now, so leaving here has to hand the work textures back, unlike
  // the return above.
  if (resources == nullptr || m_pMeshFilter == nullptr || m_pProcessFilter == nullptr ||
      m_pServiceContextRef->GetFace3DService() == nullptr) {
    RecycleWorkTextures();
    return;
  }

  // The whole-frame normals, then each posed face's normals blended over them.
  resources->DrawTextureToFbo(m_pNormalTexture.get(), target);
  // The canvas has the same size that GetFaceRoi receives below, so the mesh and its scissor
  // rectangle share one pixel space.
  m_pMeshFilter->SetCanvasSize(m_nProcessWidth, m_nProcessHeight);
  m_pMeshFilter->BindMaterial(m_pFaceNormalTexture.get(), 0);
  m_pMeshFilter->m_bDepthTest = false;
  // With depth testing off no fragment is rejected by depth, so where two faces overlap the later
  // one in the list is drawn on top.
  glDisable(GL_DEPTH_TEST);
  const ServiceEngine::Face3DService* faces3d = m_pServiceContextRef->GetFace3DService();
  ServiceEngine::GLElementBuffer* indices = faces3d->GetPanoLightPseudo3DElementBuffer();
  ServiceEngine::GLVertexBufferObject* texcoords = faces3d->GetPanoLightPseudo3DTexCoordVbo();
  for (const PseudoFace& face : CollectPseudoFaces()) {
    // The index and texture coordinate buffers serve every face, so without them no face can be
    // drawn. Leaving the loop still runs the blur and the lighting, with the whole-frame normals
    // alone.
    if (indices == nullptr || texcoords == nullptr) break;
    const ServiceEngine::PosEstimatorData* pose = face.pFace->GetHeadPose(kPoseType);
    // A face without a pose is skipped on its own; its area keeps the whole-frame normals and the
    // other faces are still drawn.
    if (pose == nullptr) continue;
    const std::array<float, 4> roi = GetFaceRoi(*face.pInfo, m_nProcessWidth, m_nProcessHeight);
    // The three rotation angles start at element 3 of the pose values, so PoseRows reads elements
    // 3 to 5. The matrix is rewritten for each face and must be set before its draw.
    PoseRows(&pose->m_fValues[3], m_pMeshFilter->m_fNormalMatrix);
    ServiceEngine::GLUtils::EnableScissor(roi.data());
    DrawInto(*m_pMeshFilter, target);
    m_pMeshFilter->Draw3DMesh(face.pInfo->GetPositionVbo(), texcoords, m_pPointWeightBuffer.get(),
                              indices);
    // Scissoring is global GL state: left on, it would clip the blur and the lighting pass to the
    // last face's rectangle.
    ServiceEngine::GLUtils::DisableScissor();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The target is both source and destination, which is why a second work texture is passed as
  // scratch.
  BlurWorkTexture(target, target, scratch);

  // Slot 1 takes the blurred mix and slot 2 the untouched whole-frame normals, so the lighting
  // pass can weigh one against the other.
  m_pProcessFilter->BindSource(target->GetTexture(), 1);
  m_pProcessFilter->BindSource(m_pNormalTexture.get(), 2);
  RunLightingPass(doubleBuffer, degree);
  // Recycling waits for the lighting pass, since slot 1 still refers to the target's texture.
  RecycleWorkTextures();
}

void EffectPanoLightPseudo3DNormalCell::GenerateParamControls() {
  // Indices 0 and 1 must match the order in which LoadMaterial reads the list.
  AddMaterialPathControl("全图法向量", m_vecMaterialPaths, 0, m_pNormalTexture);
  AddMaterialPathControl("面部法向量", m_vecMaterialPaths, 1, m_pFaceNormalTexture);
  EffectPanoLightPseudo3DBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
