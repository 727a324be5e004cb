/*
 * Draws an image on a flat square fixed to the head of every face that has a pose and a degree of
 * at least 0.01. Initialize loads the texture and makes the filter; m_bIsInit records that both
 * exist, and Render and Write do nothing without it. For a face, Render combines projection, head
 * pose and sticker placement into one matrix, copies the covered part of the frame to the back
 * buffer, may lay the head model into the depth buffer, and lets the filter draw on the front. The
 * parameter controls change the same members and reload or rebuild what depends on them.
 */
#include "effect/finishing/EffectFaceStickerCell.h"

#include <GLES3/gl32.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectEngineImpl.h"
#include "effect/finishing/GLFaceStickerFilter.h"
#include "service/core/Face2DService.h"
#include "service/core/FileManager.h"
#include "service/core/GlobalStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/face/EPnPSolver.h"
#include "service/face/Face2DInfo.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"
#include "service/gl/ShaderTable.h"
#include "service/image/Image.h"
#include "service/mesh3d/GLModel.h"
#include "service/mesh3d/MeshMatrix.h"

namespace EffectEngine {

namespace {

constexpr const char kClassName[] = "EffectFaceStickerCell";
constexpr float kRadiansPerDegree = 0.017453292f;
// Room kept in front of and behind a face's depth, in pose units. A head model or a tilted sticker
// has points nearer and farther than the head's origin, and they would be cut off by planes lying
// closer than this.
constexpr float kDepthMargin = 1500.0f;
constexpr uint32_t kOcclusionVertexId = 3329711215u;
constexpr uint32_t kOcclusionFragmentId = 3333306762u;
constexpr int32_t kBlendModeCount = 14;

// Reads `count` numbers of `array` into `values`, through `convert`; an array of fewer keeps
// the values with a log line, extra numbers are ignored.
template <class Convert>
void ReadNumbers(const LVCore::lv_json& block, const char* key, int count, float* values,
                 Convert convert) {
  // A missing key is no error: the values stay, without a log line.
  const LVCore::lv_json* array = LVCore::JsonFind(block, key);
  if (array == nullptr) return;
  if (!array->is_array() || static_cast<int>(array->size()) < count) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::StickerParam %s needs %d numbers, kept", kClassName, "Read",
            key, count);
    return;
  }
  // Converted into a local array first, because convert can raise an error at a later element and
  // `values` must then still hold its complete old set. The array has room for three, so count
  // must not exceed 3.
  float read[3] = {};
  for (int i = 0; i < count; ++i) read[i] = convert(array->at(static_cast<size_t>(i)));
  std::copy(read, read + count, values);
}

void Identity(float m[16]) {
  std::fill(m, m + 16, 0.0f);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Rotation about one axis (0 x, 1 y, 2 z) by `radians`, right-handed, column-major.
void AxisRotation(int axis, float radians, float m[16]) {
  // The two other axes are taken in cyclic order, which gives the same turning sense about all
  // three. Axis 1 gives a = 2 and b = 0, so m[10] = c, m[8] = s, m[2] = -s and m[0] = c, while the
  // row and column of the axis itself keep the identity.
  Identity(m);
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  const int a = (axis + 1) % 3;
  const int b = (axis + 2) % 3;
  // Column a gets (c, s) in rows a, b; column b gets (-s, c).
  m[4 * a + a] = c;
  m[4 * a + b] = s;
  m[4 * b + a] = -s;
  m[4 * b + b] = c;
}

// Without a context or a state service the answer is false, so the name lookup still gets a
// defined flag.
bool FullShaderNames(ServiceEngine::ServiceContext* context) {
  const ServiceEngine::GlobalStateService* state =
      context != nullptr ? context->GetGlobalStateService() : nullptr;
  return state != nullptr && state->m_bShaderName;
}

const char* OcclusionName(bool full, const char* name) {
  return ServiceEngine::ShaderTable::GetName(ServiceEngine::kShaderScopeCommon, name, full);
}

// A shader that is not found becomes empty text, since building a std::string from a null pointer
// is undefined.
std::string EmbeddedText(const char* name) {
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

}  // namespace

// Four corners of a 200 by 200 square around the origin at z = 0, in the order top left, bottom
// left, top right, bottom right. The texture coordinates and indices below follow this order, so
// the three arrays must change together.
const float EffectFaceStickerCell::kSquarePositions[12] = {-100.0f, 100.0f,  0.0f, -100.0f,
                                                           -100.0f, 0.0f,    100.0f, 100.0f,
                                                           0.0f,    100.0f, -100.0f, 0.0f};
// The v coordinate is 1 on the corners with y = 100 and 0 on those with y = -100.
const float EffectFaceStickerCell::kSquareTexcoords[8] = {0.0f, 1.0f, 0.0f, 0.0f,
                                                          1.0f, 1.0f, 1.0f, 0.0f};
// Two triangles sharing the diagonal between corners 1 and 2, both counter-clockwise in the
// square's own plane.
const uint16_t EffectFaceStickerCell::kSquareIndices[6] = {0, 1, 2, 2, 1, 3};

// The importer and the model exist from here on, so LoadOcclusionModel and DrawOcclusionModel use
// them without a null test.
EffectFaceStickerCell::EffectFaceStickerCell()
    : m_pImporter(std::make_unique<Assimp::Importer>()),
      m_pOcclusionModel(std::make_unique<ServiceEngine::GLModel>()) {}

// Defined here and not in the header, which only forward-declares Assimp::Importer and GLModel: a
// unique_ptr needs the complete type to delete its object.
EffectFaceStickerCell::~EffectFaceStickerCell() {
  m_pStickerFilter.reset();
  m_pStickerTexture.reset();
  m_pImporter.reset();
  m_pOcclusionModel.reset();
}

void EffectFaceStickerCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  // An empty name names no file (not the directory).
  const auto resource = [this](const LVCore::lv_json& value) {
    const std::string name = value.get<std::string>();
    return name.empty() ? name : m_strDirectory + name;
  };
  // Only the path is stored here. The image is loaded by Initialize, or by the path control when
  // the user picks another file.
  if (const LVCore::lv_json* path = LVCore::JsonFind(json, "Path")) {
    m_strStickerPath = resource(*path);
  }
  ReadJsonInt(json, "BlendType", m_nBlendType);
  ReadJsonBool(json, "EnableOcclusion", m_bEnableOcclusion);
  if (const LVCore::lv_json* path = LVCore::JsonFind(json, "OcclusionModelPath")) {
    m_strOcclusionModelPath = resource(*path);
  }
  if (const LVCore::lv_json* block = LVCore::JsonFind(json, "StickerParam")) {
    // Positions and rotations pass through int32, so 12.7 becomes 12. The sticker control holds
    // both as integers too, so values read here reach it unchanged.
    const auto whole = [](const LVCore::lv_json& v) {
      return static_cast<float>(LVCore::JsonToCheckedInt32(v, true));
    };
    const auto number = [](const LVCore::lv_json& v) { return LVCore::JsonToCheckedFloat(v); };
    ReadNumbers(*block, "Position", 3, m_fPosition, whole);
    ReadNumbers(*block, "Rotation", 3, m_fRotation, whole);
    // Two factors are read; the third, for z, keeps its 1, which has no effect on a square whose
    // points all have z = 0 until it is rotated.
    ReadNumbers(*block, "Scale", 2, m_fScale, number);
  }
  FinishCellRead(*this);
}

void EffectFaceStickerCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  if (!m_bIsInit || !m_bEnable) return;
  // An empty output directory asks for the JSON alone: target stays empty and both file steps
  // below are skipped.
  const std::string target = outputDirectory.empty()
                                 ? std::string()
                                 : ServiceEngine::FileManager::WithTrailingSlash(outputDirectory);
  json["EffectName"] = m_strEffectName;
  // The file name alone is stored, because Read puts the cell's directory in front of it again.
  const std::string stickerName = ServiceEngine::FileManager::GetFileNameFromPath(m_strStickerPath);
  json["Path"] = stickerName;
  if (!target.empty() && !stickerName.empty() && m_pStickerTexture != nullptr &&
      m_pStickerTexture->m_bIsValid) {
    const ServiceEngine::GLTexture& texture = *m_pStickerTexture;
    // The pixels come from the loaded texture and not from the file at m_strStickerPath, so saving
    // does not need that file any more. The unique_ptr takes over the returned image, and a null
    // result just skips the save.
    std::unique_ptr<ServiceEngine::Image> pixels(ServiceEngine::GLUtils::ReadPixelFull(
        texture.m_nTextureId, GL_RGBA, texture.m_nWidth, texture.m_nHeight));
    if (pixels != nullptr) pixels->Save((target + stickerName).c_str());
  }
  json["BlendType"] = m_nBlendType;
  json["EnableOcclusion"] = m_bEnableOcclusion;
  if (m_bEnableOcclusion) {
    const std::string modelName =
        ServiceEngine::FileManager::GetFileNameFromPath(m_strOcclusionModelPath);
    json["OcclusionModelPath"] = modelName;
    if (!target.empty() && !modelName.empty()) {
      ServiceEngine::FileManager::CopyFile(m_strOcclusionModelPath, target + modelName);
    }
  }
  LVCore::lv_json sticker;
  sticker["Position"] = {static_cast<double>(m_fPosition[0]), static_cast<double>(m_fPosition[1]),
                         static_cast<double>(m_fPosition[2])};
  sticker["Rotation"] = {static_cast<double>(m_fRotation[0]), static_cast<double>(m_fRotation[1]),
                         static_cast<double>(m_fRotation[2])};
  sticker["Scale"] = {static_cast<double>(m_fScale[0]), static_cast<double>(m_fScale[1])};
  json["StickerParam"] = sticker;
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectFaceStickerCell::LoadStickerTexture() {
  // The old texture goes first, so after any failure the pointer is null. Initialize and the path
  // control read null as "not ready", and an invalid texture is dropped for the same reason.
  m_pStickerTexture.reset();
  ServiceEngine::GLResourceService* resources =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
  if (resources == nullptr || m_strStickerPath.empty()) return;
  std::shared_ptr<ServiceEngine::GLTexture> texture =
      resources->GenMaterialTextureAsSharedPtr(m_strStickerPath, false);
  if (texture != nullptr && texture->m_bIsValid) m_pStickerTexture = std::move(texture);
}

bool EffectFaceStickerCell::Initialize() {
  if (m_bIsInit) return true;
  LoadStickerTexture();
  // The result is ignored on purpose of the flag m_bOcclusionModelLoaded: without a model Render
  // takes its plain path and the sticker is still drawn, so a bad model file does not fail the
  // cell.
  if (m_bEnableOcclusion) LoadOcclusionModel(m_strOcclusionModelPath);
  const bool made = CreateStickerFilter();
  m_bIsInit = made && m_pStickerTexture != nullptr;
  return m_bIsInit;
}

bool EffectFaceStickerCell::CreateStickerFilter() {
  auto filter = std::make_shared<GLFaceStickerFilter>();
  // Context, fetch setting and blend type are set before Initialize runs. A change of blend type
  // therefore goes through a new filter, as the combo box below does it.
  filter->m_pServiceContextRef = m_pServiceContextRef;
  filter->SetForceDisableFBOFetch(m_bForceDisableFBOFetch);
  filter->m_nBlendType = m_nBlendType;
  filter->Initialize();  // a missing program leaves a filter that never draws
  m_pStickerFilter = std::move(filter);
  return m_pStickerFilter != nullptr;
}

bool EffectFaceStickerCell::LoadOcclusionModel(const std::string& path) {
  if (path.empty()) {
    LV_LOGD(LV_TAG_EFFECT, "No use basic mesh");
    return true;
  }
  // Cleared before anything can fail, so each early return below leaves occlusion off. The former
  // model is released before the new file is read; a failed import ends with no model, not with
  // the old one.
  m_bOcclusionModelLoaded = false;
  m_pOcclusionModel->ReleaseGLData();
  m_pOcclusionModel->m_vMeshes.clear();
  // The scene belongs to the importer and is valid until its next ReadFile or its destruction.
  // Triangulate matters for DrawOcclusionModel, which draws GL_TRIANGLES, and joining identical
  // vertices keeps the 16-bit indices small.
  const aiScene* scene = m_pImporter->ReadFile(
      path, aiProcess_JoinIdenticalVertices | aiProcess_Triangulate | aiProcess_GenSmoothNormals |
                aiProcess_FlipUVs);
  if (scene == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "Error parsing '%s': '%s'\n", path.c_str(), m_pImporter->GetErrorString());
    LV_LOGE(LV_TAG_EFFECT, "Could not load %s", path.c_str());
    return false;
  }
  if (scene->mNumMeshes == 0 || scene->mMeshes == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "Zero mesh!");
    return false;
  }
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "failed to SetServiceContext.");
  }
  m_pOcclusionModel->SetServiceContext(m_pServiceContextRef);
  m_bOcclusionModelLoaded = m_pOcclusionModel->LoadScene(scene, path, false);
  if (!m_bOcclusionModelLoaded) LV_LOGE(LV_TAG_EFFECT, "Could not load %s", path.c_str());
  return m_bOcclusionModelLoaded;
}

void EffectFaceStickerCell::BuildModelMatrix(float matrix[16]) const {
  float sx = m_fScale[0];
  float sy = m_fScale[1];
  if (m_pStickerTexture != nullptr && m_pStickerTexture->m_nWidth > 0 &&
      m_pStickerTexture->m_nHeight > 0) {
    const float w = static_cast<float>(m_pStickerTexture->m_nWidth);
    const float h = static_cast<float>(m_pStickerTexture->m_nHeight);
    // The longer image side keeps its full scale and the shorter one shrinks. A 400 by 200 image
    // with scale (1, 1) gets sy = 1 * 200 / 400 = 0.5, so the 200 by 200 square becomes 200 wide
    // and 100 high. Equal sides take the second branch with a factor of 1.
    if (w > h) {
      sy = m_fScale[1] * h / w;
    } else {
      sx = m_fScale[0] * w / h;
    }
  }
  float result[16];
  Identity(result);
  result[12] = m_fPosition[0];
  result[13] = m_fPosition[1];
  result[14] = m_fPosition[2];
  float scale[16];
  Identity(scale);
  scale[0] = sx;
  scale[5] = sy;
  scale[10] = m_fScale[2];
  // Each product is multiplied on the right, so a vertex meets the factors in reverse: rotation
  // about z, y, x, then scale, then position. With a z rotation of 90 degrees and scale (1, 0.5),
  // corner (-100, 100) turns to (-100, -100) and then becomes (-100, -50).
  ServiceEngine::MultiplyMatrix4x4(result, scale, result);
  for (int axis = 0; axis < 3; ++axis) {
    float rotation[16];
    AxisRotation(axis, m_fRotation[axis] * kRadiansPerDegree, rotation);
    ServiceEngine::MultiplyMatrix4x4(result, rotation, result);
  }
  std::copy(result, result + 16, matrix);
}

void EffectFaceStickerCell::AdvanceDepthRange(float tz, float& farPlane, float& nearPlane) {
  // The planes start from the range left by the faces before. From (0, 1000000) a face at 4000
  // gives far 5500 and near 2500; a second at 5000 gives far 7000 and near 1000. The floor of 1
  // keeps near positive, as a perspective needs: a face at 1000 would otherwise give -500.
  farPlane = std::max(farPlane, tz) + kDepthMargin;
  nearPlane = std::max(std::min(nearPlane, tz) - kDepthMargin, 1.0f);
}

void EffectFaceStickerCell::BuildProjection(int width, int height, float farPlane,
                                            float nearPlane, float matrix[16]) {
  std::fill(matrix, matrix + 16, 0.0f);
  // With this focal length a point at depth d is magnified by max(W, H) / d pixels per unit. On a
  // 1920 by 1080 frame the factors are 2 and about 3.56, so 200 units cover 200 pixels at depth
  // 1920 and 100 pixels at 3840. Width and height must not be 0; Render rejects such frames.
  const float f = static_cast<float>(std::max(width, height));
  matrix[0] = 2.0f * f / static_cast<float>(width);
  matrix[5] = 2.0f * f / static_cast<float>(height);
  // These two terms map depth near to -1 and far to 1 after the division by w. They divide by far
  // minus near, which AdvanceDepthRange keeps above zero.
  matrix[10] = -(farPlane + nearPlane) / (farPlane - nearPlane);
  matrix[11] = -1.0f;                                                   // row 3, column 2
  matrix[14] = -2.0f * farPlane * nearPlane / (farPlane - nearPlane);  // row 2, column 3
}

void EffectFaceStickerCell::BuildHeadMatrix(const float pose[6], float matrix[16]) {
  float rotation[9];
  ServiceEngine::RotationVectorToMatrix(pose + 3, rotation);  // row-major
  Identity(matrix);
  // Transposes while copying, since the rotation is row-major and the result column-major:
  // rotation[1], row 0 and column 1, lands in matrix[4].
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) matrix[4 * column + row] = rotation[3 * row + column];
  matrix[12] = pose[0];
  matrix[13] = pose[1];
  matrix[14] = pose[2];
}

// Expects the front buffer bound with depth test and depth writing on, which Render sets up. The
// matrix holds projection and head pose without the sticker's own placement, so moving the sticker
// does not move the head.
void EffectFaceStickerCell::DrawOcclusionModel(const float mvp[16], int width, int height) {
  ServiceEngine::GLProgramService* programs =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLProgramService() : nullptr;
  if (programs == nullptr) return;
  const bool full = FullShaderNames(m_pServiceContextRef);
  ServiceEngine::GLProgram* program = programs->RegisterProgramByChose(
      ServiceEngine::GLProgramService::GenerateProgramKey("FACESTICKER_OCCLUSION", ""),
      ServiceEngine::MakeIdPairKey(ServiceEngine::kShaderFileIdPrefix, kOcclusionVertexId),
      ServiceEngine::MakeIdPairKey(ServiceEngine::kShaderFileIdPrefix, kOcclusionFragmentId),
      EmbeddedText("FaceStickerOcclusion_vertex"), EmbeddedText("FaceStickerOcclusion_fragment"),
      "");
  if (program == nullptr) return;
  const ServiceEngine::GLModel& model = *m_pOcclusionModel;
  glViewport(0, 0, width, height);
  glUseProgram(program->m_nProgramHandle);
  glEnable(GL_BLEND);
  // Source times 0 plus destination times 1 leaves colour and alpha as they were, while the depth
  // of each fragment is still written.
  glBlendFunc(GL_ZERO, GL_ONE);  // depth only
  program->SetUniform4f(OcclusionName(full, "u_color"), 1.0f, 1.0f, 1.0f, 1.0f);
  program->SetUniformMatrix4fv(OcclusionName(full, "u_mvpMatrix"), 1, false, mvp);
  const char* position = OcclusionName(full, "a_position");
  for (const ServiceEngine::GLModelMesh& mesh : model.m_vMeshes) {
    if (mesh.m_nIndexCount == 0) continue;
    glBindBuffer(GL_ARRAY_BUFFER, model.m_nBuffers[ServiceEngine::GLModel::kPositionBuffer]);
    // Positions of all meshes share one buffer, packed as three floats, and a mesh's indices count
    // from its own first vertex. A base vertex of 100 therefore moves the pointer by 100 * 3 * 4 =
    // 1200 bytes.
    program->SetVertexAttribPointer(
        position, 3, GL_FLOAT, false, 3 * sizeof(float),
        reinterpret_cast<const void*>(static_cast<uintptr_t>(mesh.m_nBaseVertex) * 3 * sizeof(float)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, model.m_nBuffers[ServiceEngine::GLModel::kElementBuffer]);
    // The offset is in bytes: a base index of 300 starts at byte 600.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.m_nIndexCount), GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(static_cast<uintptr_t>(mesh.m_nBaseIndex) *
                                                 sizeof(uint16_t)));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }
  const GLint location = program->GetAttribLocation(position);
  // A location of -1 means the program has no such active attribute, and as an unsigned number it
  // would be an invalid index.
  if (location != -1) glDisableVertexAttribArray(static_cast<GLuint>(location));
  glDisable(GL_BLEND);
}

void EffectFaceStickerCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || m_pStickerFilter == nullptr ||
      m_pServiceContextRef == nullptr) {
    return;
  }
  ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  if (faces == nullptr || faces->m_nFaceCount <= 0) return;
  ServiceEngine::GLDoubleBuffer& frame = *doubleBuffer;
  const int width = frame.m_nWidth;
  const int height = frame.m_nHeight;
  if (width < 1 || height < 1) return;
  // An inverted range that the first drawn face replaces on both sides. Starting over per frame
  // keeps the planes from drifting apart over time.
  m_fFar = 0.0f;
  m_fNear = 1000000.0f;
  float model[16];
  BuildModelMatrix(model);
  // Mirrors z. Poses have positive depth in front of the camera, while the projection takes w from
  // -z; the mirror makes w equal to the depth.
  const float flip[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  for (int32_t i = 0; i < faces->m_nFaceCount; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    const ServiceEngine::PosEstimatorData* pose = face->GetHeadPose(1);
    if (pose == nullptr) continue;
    const float degree = m_pDegreeParam != nullptr ? m_pDegreeParam->GetFaceDegree(face) : 0.0f;
    // Written as a negated comparison so that a NaN degree is skipped too. Skipped faces do not
    // reach AdvanceDepthRange and leave the planes alone.
    if (!(degree >= 0.01f)) continue;
    AdvanceDepthRange(pose->m_fValues[2], m_fFar, m_fNear);

    float projection[16];
    BuildProjection(width, height, m_fFar, m_fNear, projection);
    float head[16];
    BuildHeadMatrix(pose->m_fValues, head);
    float headMvp[16];
    // The product without the sticker placement is kept, since the head model is drawn with it;
    // the sticker's matrix adds the model matrix on the right.
    ServiceEngine::MultiplyMatrix4x4(projection, flip, headMvp);
    ServiceEngine::MultiplyMatrix4x4(headMvp, head, headMvp);
    float mvp[16];
    ServiceEngine::MultiplyMatrix4x4(headMvp, model, mvp);

    // The square's bounding box on the frame. A corner behind the camera has no place on it:
    // the whole frame is copied then, since the square may cover any part of it.
    float xMin = static_cast<float>(width), yMin = static_cast<float>(height);
    float xMax = 0.0f, yMax = 0.0f;
    bool wholeFrame = false;
    for (int c = 0; c < 4; ++c) {
      const float* p = kSquarePositions + 3 * c;
      float clip[4];
      for (int r = 0; r < 4; ++r) clip[r] = mvp[r] * p[0] + mvp[4 + r] * p[1] + mvp[8 + r] * p[2] + mvp[12 + r];
      if (!(clip[3] > 0.0f)) {
        wholeFrame = true;
        break;
      }
      // Perspective division, then -1..1 to pixels: on a frame 1000 wide, x / w = 0.5 gives 0.75 *
      // 1000 = 750.
      const float x = (clip[0] / clip[3] * 0.5f + 0.5f) * static_cast<float>(width);
      const float y = (clip[1] / clip[3] * 0.5f + 0.5f) * static_cast<float>(height);
      xMin = std::min(xMin, x);
      yMin = std::min(yMin, y);
      xMax = std::max(xMax, x);
      yMax = std::max(yMax, y);
    }
    if (wholeFrame) {
      xMin = 0.0f;
      yMin = 0.0f;
      xMax = static_cast<float>(width);
      yMax = static_cast<float>(height);
    }
    // The filter reads the back texture while it draws on the front, because reading a texture
    // that is being drawn to is undefined in GL. Copying anew for each face lets a sticker blend
    // over those drawn before it.
    frame.ResetRegion();
    frame.ExtendRegion(xMin, yMin, xMax, yMax, width, height);
    frame.CopyRegionToBack();
    GLFaceStickerFilter& filter = *m_pStickerFilter;
    filter.BindSource(frame.m_bIsValid ? frame.m_pBackTexture : nullptr, 0);

    const bool occlusion = m_bEnableOcclusion && m_bOcclusionModelLoaded;
    bool bound = false;
    if (occlusion) {
      frame.EnableFrontDepth(true);
      bound = frame.BindFront();
      if (bound) {
        glEnable(GL_DEPTH_TEST);
        // glClear obeys the depth mask, so writing must be on first. Clearing per face is needed
        // because each face has its own projection, whose depths cannot be compared with the last
        // one's; a head thus hides its own sticker and no other.
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);
        DrawOcclusionModel(headMvp, width, height);
        // DrawOcclusionModel returns with blending off and with factors that would discard the
        // sticker, so both are set again.
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_TRUE);
      }
    } else {
      bound = frame.BindFront();
    }
    if (bound) {
      filter.m_bExternalFBO = true;
      std::copy(mvp, mvp + 16, filter.m_fMvpMatrix);
      filter.m_fAlpha = degree;
      filter.SetCanvasSize(width, height);
      filter.BindMaterial(m_pStickerTexture.get(), 0);
      filter.Draw(kSquarePositions, kSquareTexcoords, kSquareIndices, 6);
    } else {
      LV_LOGE(LV_TAG_EFFECT, "%s::%s::BindFront fail", kClassName, "Render");
    }
    frame.UnbindFront();
    // Runs even when binding failed, so later drawing finds neither the depth test nor blending
    // left on.
    if (occlusion) {
      frame.EnableFrontDepth(false);
      glDepthMask(GL_TRUE);
      glDisable(GL_BLEND);
      glDisable(GL_DEPTH_TEST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
}

void EffectFaceStickerCell::DeclareRequireData() {
  // Starts from an empty list, so repeated calls end with the same single index.
  m_vecRequireDataIndex.clear();
  AddUniqueIndex(0);
}

void EffectFaceStickerCell::GenerateParamControls() {
  auto pathOwned = std::make_unique<ParamPathControl>();
  ParamPathControl* path = pathOwned.get();
  path->SetLabel("素材路径");
  path->SetEnabled(true);
  path->SetPath(m_strStickerPath);
  // The raw pointer stays valid after the control is handed over: moving a unique_ptr does not
  // move its object, and the function lives inside that control. The other controls here rely on
  // the same.
  path->SetDispatchFunction([this, path]() {
    m_strStickerPath = path->GetPath();
    LoadStickerTexture();
    // An unreadable file leaves no texture and stops drawing; picking a good one starts it again
    // without a new filter.
    m_bIsInit = m_pStickerFilter != nullptr && m_pStickerTexture != nullptr;
  });
  AddParamControl(std::move(pathOwned));

  auto comboOwned = std::make_unique<ParamComboBoxControl>();
  ParamComboBoxControl* combo = comboOwned.get();
  combo->SetLabel("叠加类型");
  combo->SetKeyName("BlendType");
  const ServiceEngine::GlobalStateService* state =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGlobalStateService() : nullptr;
  const std::vector<EffectEngineImpl::BlendModeTip>& modes = EffectEngineImpl::BlendModeTips();
  for (int32_t i = 0; i < kBlendModeCount && static_cast<std::size_t>(i) < modes.size(); ++i) {
    combo->AddItem(i, state == nullptr ? std::string() : state->GetTip(modes[i].pKey));
  }
  combo->SetDefaultValue(m_nBlendType);
  combo->SetDispatchFunction([this, combo]() {
    m_nBlendType = combo->GetCurrentValue();
    m_bIsInit = CreateStickerFilter() && m_pStickerTexture != nullptr;
  });
  AddParamControl(std::move(comboOwned));

  auto stickerOwned = std::make_unique<ParamStickerControl>();
  ParamStickerControl* sticker = stickerOwned.get();
  sticker->SetEnabled(true);
  for (int k = 0; k < 3; ++k) {
    sticker->m_nPosition[k] = static_cast<int32_t>(m_fPosition[k]);
    sticker->m_nRotation[k] = static_cast<int32_t>(m_fRotation[k]);
  }
  sticker->m_dScale[0] = m_fScale[0];
  sticker->m_dScale[1] = m_fScale[1];
  sticker->SetChanged(true);
  // Nothing is rebuilt, because Render computes the model matrix from these members on every
  // frame.
  sticker->SetDispatchFunction([this, sticker]() {
    for (int k = 0; k < 3; ++k) {
      m_fPosition[k] = static_cast<float>(sticker->m_nPosition[k]);
      m_fRotation[k] = static_cast<float>(sticker->m_nRotation[k]);
    }
    m_fScale[0] = static_cast<float>(sticker->m_dScale[0]);
    m_fScale[1] = static_cast<float>(sticker->m_dScale[1]);
  });
  AddParamControl(std::move(stickerOwned));

  auto checkOwned = std::make_unique<ParamCheckControl>();
  ParamCheckControl* check = checkOwned.get();
  check->SetLabel("遮挡");
  check->SetKeyName("Occlusion");
  check->SetDefaultValue(m_bEnableOcclusion);
  check->SetDispatchFunction([this, check]() {
    m_bEnableOcclusion = check->GetValue();
    // The path control is created further down, after this function is set, so the member is
    // looked up when the box changes and not captured now.
    if (m_pOcclusionPathControl != nullptr) m_pOcclusionPathControl->SetEnabled(m_bEnableOcclusion);
    LoadOcclusionModel(m_strOcclusionModelPath);
  });
  AddParamControl(std::move(checkOwned));

  auto modelOwned = std::make_unique<ParamPathControl>();
  ParamPathControl* model = modelOwned.get();
  model->SetLabel("遮挡模型素材路径");
  model->SetEnabled(m_bEnableOcclusion);
  model->SetPath(m_strOcclusionModelPath);
  model->SetDispatchFunction([this, model]() {
    m_strOcclusionModelPath = model->GetPath();
    LoadOcclusionModel(m_strOcclusionModelPath);
  });
  // Keeps a pointer that does not own the control, for the check box above to enable or disable
  // it.
  m_pOcclusionPathControl = AddParamControl(std::move(modelOwned));

  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
