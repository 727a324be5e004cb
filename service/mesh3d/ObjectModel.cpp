/*
 * Loads one model file into CPU arrays and matching static GL buffers. Load reads and decodes the
 * file in memory, has the importer parse it, checks the vertex total and hands over to
 * BuildBuffers, which flattens the scene and uploads each attribute present. The loaded flag is
 * set only after every step has succeeded, and the failure paths free the imported scene. Release
 * drops the arrays and buffers together, and the buffer getters then return 0.
 */
#include "service/mesh3d/ObjectModel.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <utility>

#include "config/log/Log.h"
#include "core/FileUtils.h"
#include "service/core/FileManager.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLVertexBufferObject.h"

namespace ServiceEngine {

namespace {

// The buffers are the model's own; the pools need a type that no shared layout uses.
constexpr VertexBufferObjectType kModelVertexType = -1;
constexpr ElementBufferType kModelElementType = -1;

// The format hint of the importer: the path's extension (the importer's own limit on a hint's
// length would refuse a long path).
std::string FormatHint(const std::string& path) {
  // The last dot decides: "rock.v2.fbx" gives "fbx". A name without a dot gives an empty hint.
  const std::string name = FileManager::GetFileNameFromPath(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

GLuint NameOf(const std::shared_ptr<GLVertexBufferObject>& buffer) {
  return buffer != nullptr ? buffer->m_nVboId : 0u;
}

}  // namespace

ObjectModel::ObjectModel(ServiceContext* context)
    : m_pImporter(std::make_unique<Assimp::Importer>()), m_pServiceContextRef(context) {}

// The importer owns the scene, so the pointer to it is cleared before the importer goes.
ObjectModel::~ObjectModel() {
  Release();
  m_vecMeshEntries.clear();
  m_pScene = nullptr;
  m_pImporter.reset();
}

// Once loaded, the call returns at once whatever path or flags it is given, so one object serves
// one file.
bool ObjectModel::Load(const std::string& path, unsigned int flags) {
  if (m_bIsLoaded) {
    return true;
  }
  std::size_t length = 0;
  // The array is owned here and freed on return. The imported scene does not depend on it, as it
  // belongs to the importer.
  std::unique_ptr<char[]> content(FileManager::ReadFile2String(path, length));
  const aiScene* scene = nullptr;
  if (content != nullptr && length > 0) {
    // Decoded in place; the plain length is what the importer must be given.
    std::uint64_t plainLength = length;
    LVCore::DecodeResourceText(reinterpret_cast<unsigned char*>(content.get()), plainLength);
    if (plainLength > 0) {
      const std::string hint = FormatHint(path);
      scene = m_pImporter->ReadFileFromMemory(content.get(), static_cast<std::size_t>(plainLength),
                                              flags, hint.c_str());
    }
  }
  // An unreadable file, empty decoded text and a failed import all arrive here with a null scene
  // and share this one exit. A scene without meshes is refused too.
  if (scene == nullptr || scene->mNumMeshes == 0 || scene->mMeshes == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "fail to load file:%s", path.c_str());
    m_pImporter->FreeScene();
    m_pScene = nullptr;
    return false;
  }
  // The total over all meshes counts, because global indices include the base vertex. Two meshes
  // of 40,000 and 30,000 vertices would each fit alone, but their 70,000 together are refused.
  const uint64_t vertices = CountSceneVertices(*scene);
  if (vertices > kSceneMeshMaxVertices) {
    LV_LOGE(LV_TAG_SERVICE, "fail to load file:%s", path.c_str());
    LV_LOGE(LV_TAG_SERVICE,
            "ObjectModel::%s::%llu vertices, 16-bit indices address at most %u", "Load",
            static_cast<unsigned long long>(vertices), kSceneMeshMaxVertices);
    m_pImporter->FreeScene();
    m_pScene = nullptr;
    return false;
  }
  // Set before BuildBuffers, which reads the scene through this member.
  m_pScene = scene;
  if (!BuildBuffers(path)) {
    // BuildBuffers can fail with arrays and some buffers already stored, so they are released
    // before the scene is freed.
    Release();
    m_pImporter->FreeScene();
    m_pScene = nullptr;
    return false;
  }
  m_bIsLoaded = true;
  return true;
}

bool ObjectModel::BuildBuffers(const std::string& path) {
  Release();
  SceneMeshArrays arrays;
  if (WalkSceneMeshes(*m_pScene, SceneIndexBase::kGlobal, arrays) != SceneMeshWalkResult::kOk) {
    LV_LOGE(LV_TAG_SERVICE, "fail to load file:%s", path.c_str());
    return false;
  }
  if (arrays.nSkippedFaces > 0) {
    LV_LOGW(LV_TAG_SERVICE, "ObjectModel::%s::%u faces that are not triangles left out of %s",
            "Load", arrays.nSkippedFaces, path.c_str());
  }
  // The arrays are moved, not copied, so `arrays` must not be read for them after this. The counts
  // have to be in place before the uploads, since UploadAttribute passes m_nVertexCount on.
  m_vecMeshEntries = std::move(arrays.vecEntries);
  m_nVertexCount = arrays.nVertexCount;
  m_nIndexCount = arrays.nIndexCount;
  m_bHasPositions = arrays.bHasPositions;
  m_bHasNormals = arrays.bHasNormals;
  m_bHasTexCoords = arrays.bHasTexCoords;
  m_bHasTangents = arrays.bHasTangents;
  // An attribute whose flag is clear keeps an empty array and gets no buffer, so its getter
  // returns 0.
  if (m_bHasPositions) m_vecPositions = std::move(arrays.vecPositions);
  if (m_bHasNormals) m_vecNormals = std::move(arrays.vecNormals);
  if (m_bHasTexCoords) m_vecTexCoords = std::move(arrays.vecTexCoords);
  // One flag covers both vectors: the walk's bitangents are what this class calls binormals.
  if (m_bHasTangents) {
    m_vecTangents = std::move(arrays.vecTangents);
    m_vecBinormals = std::move(arrays.vecBitangents);
  }
  m_vecIndices = std::move(arrays.vecIndices);

  GLResourceService* resources =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
  // This check also covers UploadAttribute, which uses the context and its service without testing
  // them.
  if (resources == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "ObjectModel::%s::no GL resource service for %s", "Load",
            path.c_str());
    return false;
  }
  // A failed upload does not stop the ones after it; it only turns the result false, and Load then
  // releases whatever was made.
  bool uploaded = true;
  if (m_bHasPositions) {
    m_pPositionBuffer = UploadAttribute(m_vecPositions, 3);
    uploaded = uploaded && m_pPositionBuffer != nullptr;
  }
  if (m_bHasTexCoords) {
    m_pTexCoordBuffer = UploadAttribute(m_vecTexCoords, 2);
    uploaded = uploaded && m_pTexCoordBuffer != nullptr;
  }
  if (m_bHasNormals) {
    m_pNormalBuffer = UploadAttribute(m_vecNormals, 3);
    uploaded = uploaded && m_pNormalBuffer != nullptr;
  }
  if (m_bHasTangents) {
    m_pTangentBuffer = UploadAttribute(m_vecTangents, 3);
    m_pBinormalBuffer = UploadAttribute(m_vecBinormals, 3);
    uploaded = uploaded && m_pTangentBuffer != nullptr && m_pBinormalBuffer != nullptr;
  }
  m_pElementBuffer = resources->GenIsolateEboAsSharedPtr(kModelElementType);
  if (m_pElementBuffer == nullptr || m_pElementBuffer->m_nEboId == 0) {
    m_pElementBuffer.reset();
    uploaded = false;
  } else {
    // Two bytes per index, so 36 indices take 72 bytes. The product is computed in 64 bits.
    const int64_t bytes = static_cast<int64_t>(sizeof(uint16_t)) * m_nIndexCount;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_pElementBuffer->m_nEboId);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes),
                 m_vecIndices.empty() ? nullptr : m_vecIndices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    m_pElementBuffer->m_nSize = bytes;
    m_pElementBuffer->m_nCount = static_cast<int32_t>(m_nIndexCount);
    m_pElementBuffer->m_nUsage = GL_STATIC_DRAW;
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (!uploaded) {
    LV_LOGE(LV_TAG_SERVICE, "ObjectModel::%s::no GL buffer for %s", "Load", path.c_str());
  }
  return uploaded;
}

// Returns null when no valid buffer can be had or filling it fails; the local pointer then gives
// up its hold on the buffer. Three components give a stride of 12 bytes, two give 8.
std::shared_ptr<GLVertexBufferObject> ObjectModel::UploadAttribute(const std::vector<float>& data,
                                                                   int components) {
  GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  std::shared_ptr<GLVertexBufferObject> buffer =
      resources->GenIsolateVboAsSharedPtr(kModelVertexType);
  if (buffer == nullptr || !buffer->m_bIsValid) {
    return nullptr;
  }
  const int stride = components * static_cast<int>(sizeof(float));
  if (buffer->FillData(static_cast<int64_t>(sizeof(float)) * data.size(),
                       data.empty() ? nullptr : data.data(), stride,
                       static_cast<int>(m_nVertexCount), 1, GL_STATIC_DRAW) != 0) {
    return nullptr;
  }
  return buffer;
}

void ObjectModel::Release() {
  // Swapping with an empty temporary frees the storage as well, whereas clear() would keep the
  // capacity allocated.
  std::vector<float>().swap(m_vecPositions);
  std::vector<float>().swap(m_vecNormals);
  std::vector<float>().swap(m_vecTangents);
  std::vector<float>().swap(m_vecBinormals);
  std::vector<float>().swap(m_vecTexCoords);
  std::vector<uint16_t>().swap(m_vecIndices);
  m_pPositionBuffer.reset();
  m_pNormalBuffer.reset();
  m_pTangentBuffer.reset();
  m_pBinormalBuffer.reset();
  m_pTexCoordBuffer.reset();
  m_pElementBuffer.reset();
  m_nVertexCount = 0;
  m_nIndexCount = 0;
  m_bHasPositions = false;
  m_bHasNormals = false;
  m_bHasTangents = false;
  m_bHasTexCoords = false;
}

GLuint ObjectModel::GetPositionBuffer() const { return NameOf(m_pPositionBuffer); }
GLuint ObjectModel::GetTexCoordBuffer() const { return NameOf(m_pTexCoordBuffer); }
GLuint ObjectModel::GetNormalBuffer() const { return NameOf(m_pNormalBuffer); }
GLuint ObjectModel::GetTangentBuffer() const { return NameOf(m_pTangentBuffer); }
GLuint ObjectModel::GetBinormalBuffer() const { return NameOf(m_pBinormalBuffer); }
GLuint ObjectModel::GetElementBuffer() const {
  return m_pElementBuffer != nullptr ? m_pElementBuffer->m_nEboId : 0u;
}

}  // namespace ServiceEngine
