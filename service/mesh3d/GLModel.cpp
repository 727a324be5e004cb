/*
 * Turns an imported scene into the vertex, index, bone and material data one model draws with.
 * LoadScene first gives back whatever an earlier load held, then flattens the meshes into shared
 * arrays, and only then reads the bones, because bone weights are placed by each mesh's base
 * vertex. Materials come next, fetching textures through a per-model cache, and the arrays are
 * uploaded last. ReleaseGLData undoes the GL side and is shared by reloading and destruction.
 */
#include "service/mesh3d/GLModel.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <cstring>
#include <utility>

#include "config/log/Log.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLVertexBufferObject.h"
#include "service/mesh3d/SceneMeshWalk.h"

namespace ServiceEngine {

namespace {

constexpr VertexBufferObjectType kModelVertexType = -1;
constexpr ElementBufferType kModelElementType = -1;
// A bone slot holding at most this weight is free for the next influence.
constexpr float kFreeBoneWeight = 0.01f;
// Bone numbers are stored in one byte per slot.
constexpr uint32_t kMaxSlotBoneNumber = 255;

// A scene whose meshes the model cannot address are replaced by empty ones, so that the mesh
// walk keeps every other mesh and every mesh number. The meshes stay the caller's.
class SceneMeshView {
 public:
  // `kept` needs one entry per mesh of `scene`. LoadScene builds a view only after marking a mesh
  // as dropped, so the scene's mesh array is then known to be non-null.
  SceneMeshView(const aiScene& scene, const std::vector<bool>& kept) {
    m_vEmpty.resize(scene.mNumMeshes);
    m_vMeshes.resize(scene.mNumMeshes);
    for (unsigned int m = 0; m < scene.mNumMeshes; ++m) {
      if (kept[m]) {
        m_vMeshes[m] = scene.mMeshes[m];
      } else {
        m_vEmpty[m].reset(new aiMesh());
        // The empty mesh takes over the material number, so the entry made from it still names the
        // material of the mesh it replaces.
        if (scene.mMeshes[m] != nullptr)
          m_vEmpty[m]->mMaterialIndex = scene.mMeshes[m]->mMaterialIndex;
        m_vMeshes[m] = m_vEmpty[m].get();
      }
    }
    m_scene.mNumMeshes = scene.mNumMeshes;
    // The scene borrows the vector's storage, which stays valid because neither vector is resized
    // after the constructor. A copied view would point into the other view's vector, hence the
    // deleted copy operations.
    m_scene.mMeshes = m_vMeshes.data();
  }
  ~SceneMeshView() {
    // The view owns none of the pointers the scene's destructor would free.
    m_scene.mMeshes = nullptr;
    m_scene.mNumMeshes = 0;
  }
  SceneMeshView(const SceneMeshView&) = delete;
  SceneMeshView& operator=(const SceneMeshView&) = delete;

  const aiScene& Scene() const { return m_scene; }

 private:
  std::vector<std::unique_ptr<aiMesh>> m_vEmpty;
  std::vector<aiMesh*> m_vMeshes;
  aiScene m_scene;
};

// The file name of a material's texture path: after its last "/", else after its last "\".
std::string TextureFileName(const std::string& path) {
  // A "\" counts only when there is no "/" at all: "tex\wood.png" gives "wood.png", but
  // "a/b\c.png" gives "b\c.png". A path ending in its separator gives an empty name.
  std::size_t separator = path.rfind('/');
  if (separator == std::string::npos) separator = path.rfind('\\');
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The folder textures are looked for in: the model path up to its last separator, or "."
// when it has none or only a leading one.
std::string ModelDirectory(const std::string& modelPath) {
  std::size_t separator = modelPath.rfind('/');
  if (separator == std::string::npos) separator = modelPath.rfind('\\');
  if (separator == std::string::npos || separator == 0) return ".";
  return modelPath.substr(0, separator);
}

// The key, type and index parameters match the three arguments an AI_MATKEY macro expands to. A
// material without the property leaves `color` as it was, which for a fresh GLModelMaterial is all
// zeros.
void ReadColor(const aiMaterial& material, const char* key, unsigned int type, unsigned int index,
               float color[4]) {
  aiColor4D value;
  if (material.Get(key, type, index, value) != AI_SUCCESS) return;
  color[0] = value.r;
  color[1] = value.g;
  color[2] = value.b;
  color[3] = value.a;
}

void ReadValue(const aiMaterial& material, const char* key, unsigned int type, unsigned int index,
               float& result) {
  float value = 0.0f;
  if (material.Get(key, type, index, value) == AI_SUCCESS) result = value;
}

GLResourceService* ResourceServiceOf(ServiceContext* context) {
  return context != nullptr ? context->GetGLResourceService() : nullptr;
}

}  // namespace

GLModel::GLModel() = default;

// Harmless after an explicit ReleaseGLData, since the texture cache is then empty and the buffers
// are already null.
GLModel::~GLModel() { ReleaseGLData(); }

// The old contents go before the scene is checked, so a call with a null scene leaves an empty
// model rather than the previous one. The result reports the buffers alone: missing textures do
// not make it false.
bool GLModel::LoadScene(const aiScene* scene, const std::string& modelPath, bool generateMipmaps) {
  ReleaseGLData();
  m_vMeshes.clear();
  m_vMaterials.clear();
  if (scene == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLModel::%s:: no scene for %s", __FUNCTION__, modelPath.c_str());
    return false;
  }
  const unsigned int meshCount = scene->mMeshes != nullptr ? scene->mNumMeshes : 0u;

  // Meshes and their attributes, each mesh in its own range.
  std::vector<bool> kept(meshCount, true);
  bool dropped = false;
  for (unsigned int m = 0; m < meshCount; ++m) {
    const aiMesh* mesh = scene->mMeshes[m];
    // The limit holds for each mesh separately because indices are local to their mesh. With a
    // limit of 65,536 the highest index is 65,535, the largest 16-bit value; one more vertex could
    // not be named.
    if (mesh != nullptr && mesh->mNumVertices > kSceneMeshMaxVertices) {
      LV_LOGE(LV_TAG_SERVICE,
              "GLModel::%s:: mesh %u of %s has %u vertices, more than 16-bit indices address; "
              "it is not drawn",
              __FUNCTION__, m, modelPath.c_str(), mesh->mNumVertices);
      kept[m] = false;
      dropped = true;
    }
  }
  SceneMeshArrays arrays;
  {
    std::unique_ptr<SceneMeshView> view;
    if (dropped) view.reset(new SceneMeshView(*scene, kept));
    // Local indices start again at 0 for each mesh, so a draw must shift the attribute pointers by
    // the mesh's base vertex. The view, when there is one, lives until the walk has returned.
    WalkSceneMeshes(dropped ? view->Scene() : *scene, SceneIndexBase::kLocal, arrays);
  }
  m_vMeshes.resize(arrays.vecEntries.size());
  for (std::size_t m = 0; m < arrays.vecEntries.size(); ++m) {
    const SceneMeshEntry& entry = arrays.vecEntries[m];
    // An entry with base vertex 4 and base index 6 is drawn from byte 48 of the positions, byte 32
    // of the texture coordinates and byte 12 of the element buffer.
    m_vMeshes[m].m_nIndexCount = entry.nIndexCount;
    m_vMeshes[m].m_nBaseVertex = entry.nBaseVertex;
    m_vMeshes[m].m_nBaseIndex = entry.nBaseIndex;
    m_vMeshes[m].m_nMaterialIndex = entry.nMaterialIndex;
  }

  // One zeroed element per walked vertex, so vertices without bones upload four zero weights.
  // UploadBuffers also takes its vertex count from the size of this vector.
  std::vector<GLModelVertexBones> vertexBones(arrays.nVertexCount);
  LoadBones(*scene, kept, vertexBones);

  if (m_bLoadMaterials) LoadMaterials(*scene, modelPath, generateMipmaps);

  return UploadBuffers(arrays.vecPositions, arrays.vecTexCoords, arrays.vecNormals, vertexBones,
                       arrays.vecTangents, arrays.vecBitangents, arrays.vecIndices);
}

// Bones are matched by name across meshes: a name seen again reuses its number and keeps the
// offset matrix recorded first. Relies on ReleaseGLData having emptied the map, the vector and the
// count together, so that numbering starts at 0.
void GLModel::LoadBones(const aiScene& scene, const std::vector<bool>& kept,
                        std::vector<GLModelVertexBones>& vertexBones) {
  bool reportedVertex = false;
  bool reportedNumber = false;
  for (std::size_t m = 0; m < m_vMeshes.size(); ++m) {
    const aiMesh* mesh = scene.mMeshes[m];
    // A dropped mesh has an entry without vertices, so writing its weights from its base vertex
    // would land in another mesh's range or past the end of the vector.
    if (!kept[m] || mesh == nullptr || mesh->mBones == nullptr) continue;
    const uint32_t base = m_vMeshes[m].m_nBaseVertex;
    for (unsigned int b = 0; b < mesh->mNumBones; ++b) {
      const aiBone* bone = mesh->mBones[b];
      if (bone == nullptr) continue;
      const std::string name(bone->mName.C_Str());
      uint32_t number = 0;
      const auto found = m_mapBoneIndex.find(name);
      if (found != m_mapBoneIndex.end()) {
        number = found->second;
      } else {
        // The counter and m_vBones grow together, which makes the number the bone's index in the
        // vector.
        number = m_nBoneCount++;
        GLModelBone record;
        const aiMatrix4x4& offset = bone->mOffsetMatrix;
        // Assimp addresses the matrix as [row][column], so storing it column-major transposes the
        // layout. The x translation at offset[0][3] ends up at index 3 * 4 + 0 = 12.
        for (int row = 0; row < 4; ++row) {
          for (int column = 0; column < 4; ++column)
            record.m_fOffsetMatrix[column * 4 + row] = offset[row][column];
        }
        m_vBones.push_back(record);
        m_mapBoneIndex.emplace(name, number);
      }
      // Bone 255 still fits its byte, while 256 would be cut to 0 and tie the vertices to the
      // wrong bone. The bone itself stays in m_vBones and the name map; just its influences are
      // skipped. The flag limits the log to one line per load.
      if (number > kMaxSlotBoneNumber) {
        if (!reportedNumber) {
          LV_LOGE(LV_TAG_SERVICE,
                  "GLModel::%s:: bone %u does not fit a vertex's bone slot; its "
                  "influences are dropped",
                  "LoadScene", number);
          reportedNumber = true;
        }
        continue;
      }
      for (unsigned int w = 0; w < (bone->mWeights != nullptr ? bone->mNumWeights : 0u); ++w) {
        const aiVertexWeight& weight = bone->mWeights[w];
        // Vertex ids count within the mesh, so an id past its end would reach into the next mesh's
        // elements once the base is added.
        if (weight.mVertexId >= mesh->mNumVertices) {
          if (!reportedVertex) {
            LV_LOGE(LV_TAG_SERVICE, "GLModel::%s:: bone %s names vertex %u of a mesh of %u",
                    "LoadScene", name.c_str(), weight.mVertexId, mesh->mNumVertices);
            reportedVertex = true;
          }
          continue;
        }
        GLModelVertexBones& vertex = vertexBones[base + weight.mVertexId];
        // Influences fill the slots in the order they are met, and a negligible one is overwritten
        // by the next. Weights 0.6, 0.005 and 0.4 end as 0.6 in slot 0 and 0.4 in slot 1.
        int slot = 0;
        while (slot < 4 && vertex.m_fWeights[slot] > kFreeBoneWeight) ++slot;
        // Four influences above the threshold fill the vertex. Later ones are left out even when
        // they weigh more than those already stored.
        if (slot == 4) {
          LV_LOGD(LV_TAG_SERVICE, "warning: num of vertex's Bones over 4 !");
          continue;
        }
        vertex.m_nBoneIds[slot] = static_cast<uint8_t>(number);
        vertex.m_fWeights[slot] = weight.mWeight;
      }
    }
  }
}

void GLModel::LoadMaterials(const aiScene& scene, const std::string& modelPath,
                            bool generateMipmaps) {
  const unsigned int count = scene.mMaterials != nullptr ? scene.mNumMaterials : 0u;
  // Every scene material gets an element, also a null one, so the material indices of the meshes
  // keep matching this vector.
  m_vMaterials.assign(count, GLModelMaterial());
  // Remembered as a member because ReleaseGLData must return the textures to the service they came
  // from. Without a service the colours and values are still read.
  m_pTextureService = ResourceServiceOf(m_pServiceContextRef);
  if (m_pTextureService == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLModel::%s:: no service context: the textures of %s are skipped",
            "LoadScene", modelPath.c_str());
  }
  const std::string directory = ModelDirectory(modelPath);
  for (unsigned int i = 0; i < count; ++i) {
    const aiMaterial* source = scene.mMaterials[i];
    if (source == nullptr) continue;
    GLModelMaterial& material = m_vMaterials[i];
    ReadColor(*source, AI_MATKEY_COLOR_DIFFUSE, material.m_fDiffuseColor);
    ReadColor(*source, AI_MATKEY_COLOR_SPECULAR, material.m_fSpecularColor);
    ReadColor(*source, AI_MATKEY_COLOR_AMBIENT, material.m_fAmbientColor);
    ReadColor(*source, AI_MATKEY_COLOR_EMISSIVE, material.m_fEmissiveColor);
    ReadValue(*source, AI_MATKEY_SHININESS, material.m_fShininess);
    ReadValue(*source, AI_MATKEY_OPACITY, material.m_fOpacity);
    ReadValue(*source, AI_MATKEY_REFRACTI, material.m_fRefractionIndex);
    if (m_pTextureService == nullptr) continue;
    for (int slot = 0; slot < kGLModelTextureSlotCount; ++slot) {
      if (slot == kGLModelTextureDisplacement) continue;
      // Assimp numbers the diffuse kind 1, so slot 0 reads kind 1 and the normals slot 5 reads
      // kind 6.
      const aiTextureType kind = static_cast<aiTextureType>(slot + 1);
      if (source->GetTextureCount(kind) == 0) continue;
      aiString path;
      if (source->GetTexture(kind, 0, &path) != AI_SUCCESS || path.length == 0) continue;
      // Folders in the material's own path are ignored. For the model "models/car/car.obj", a
      // texture stored as "maps/wood.png" is looked for at "models/car/wood.png".
      const std::string fullPath = directory + "/" + TextureFileName(path.C_Str());
      material.m_pTextures[slot] = FetchTexture(fullPath, generateMipmaps);
    }
  }
}

// Slots and materials naming the same path share one pointer, so each path is allocated once and
// recycled once. A null result is cached as well, which stops repeated attempts during the same
// load.
GLTexture* GLModel::FetchTexture(const std::string& fullPath, bool generateMipmaps) {
  const auto cached = m_mapTextureCache.find(fullPath);
  if (cached != m_mapTextureCache.end()) return cached->second;
  GLTexture* texture = m_pTextureService->AllocMaterialTexture(fullPath, false);
  // The minification filter samples mipmap levels, so the levels are generated here along with it.
  // The texture's own fields are set to the same filters as the GL object. Afterwards no 2D
  // texture is bound on the active unit.
  if (generateMipmaps && texture != nullptr && texture->m_bIsValid) {
    texture->m_bMipmap = true;
    texture->m_nMinFilter = GL_LINEAR_MIPMAP_LINEAR;
    texture->m_nMagFilter = GL_LINEAR;
    glBindTexture(GL_TEXTURE_2D, texture->m_nTextureId);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  m_mapTextureCache.emplace(fullPath, texture);
  return texture;
}

bool GLModel::UploadBuffers(const std::vector<float>& positions,
                            const std::vector<float>& texCoords, const std::vector<float>& normals,
                            const std::vector<GLModelVertexBones>& bones,
                            const std::vector<float>& tangents,
                            const std::vector<float>& bitangents,
                            const std::vector<uint16_t>& indices) {
  GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  if (resources == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLModel::%s:: no service context to make the buffers", "LoadScene");
    return false;
  }
  const int vertexCount = static_cast<int>(bones.size());
  struct Upload {
    int slot;
    const void* data;
    std::size_t bytes;
    int stride;
  };
  // Strides are bytes per vertex: three floats make 12, two make 8, and a bone element takes its
  // struct size of 20.
  const Upload uploads[] = {
      {kPositionBuffer, positions.data(), positions.size() * sizeof(float), 12},
      {kTexCoordBuffer, texCoords.data(), texCoords.size() * sizeof(float), 8},
      {kNormalBuffer, normals.data(), normals.size() * sizeof(float), 12},
      {kVertexBoneBuffer, bones.data(), bones.size() * sizeof(GLModelVertexBones),
       static_cast<int>(sizeof(GLModelVertexBones))},
      {kTangentBuffer, tangents.data(), tangents.size() * sizeof(float), 12},
      {kBitangentBuffer, bitangents.data(), bitangents.size() * sizeof(float), 12},
  };
  bool uploaded = true;
  for (const Upload& upload : uploads) {
    std::shared_ptr<GLVertexBufferObject> buffer =
        resources->GenIsolateVboAsSharedPtr(kModelVertexType);
    if (buffer == nullptr || !buffer->m_bIsValid ||
        buffer->FillData(static_cast<int64_t>(upload.bytes),
                         upload.bytes != 0 ? upload.data : nullptr, upload.stride, vertexCount, 1,
                         GL_STATIC_DRAW) != 0) {
      uploaded = false;
      break;
    }
    // The name is copied out first, because the move on the next line leaves `buffer` null.
    m_nBuffers[upload.slot] = buffer->m_nVboId;
    m_pArrayBuffers[upload.slot] = std::move(buffer);
  }
  if (uploaded) {
    m_pElementBuffer = resources->GenIsolateEboAsSharedPtr(kModelElementType);
    if (m_pElementBuffer == nullptr || m_pElementBuffer->m_nEboId == 0) {
      uploaded = false;
    } else {
      const std::size_t bytes = indices.size() * sizeof(uint16_t);
      // The element buffer binding belongs to the vertex array object bound at the time, so a
      // caller that has one bound finds its element binding at 0 afterwards.
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_pElementBuffer->m_nEboId);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes),
                   indices.empty() ? nullptr : indices.data(), GL_STATIC_DRAW);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
      m_pElementBuffer->m_nSize = static_cast<int64_t>(bytes);
      m_pElementBuffer->m_nCount = static_cast<int32_t>(indices.size());
      m_pElementBuffer->m_nUsage = GL_STATIC_DRAW;
      m_nBuffers[kElementBuffer] = m_pElementBuffer->m_nEboId;
    }
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // The buffers are kept all or none: a failure on any of them also drops those already filled.
  // Meshes, materials, textures and bones stay until the next release or load.
  if (!uploaded) {
    LV_LOGE(LV_TAG_SERVICE, "GLModel::%s:: failed to make the model's buffers", "LoadScene");
    m_pElementBuffer.reset();
    for (std::shared_ptr<GLVertexBufferObject>& buffer : m_pArrayBuffers) buffer.reset();
    for (GLuint& name : m_nBuffers) name = 0;
  }
  return uploaded;
}

void GLModel::ReleaseGLData() {
  m_pElementBuffer.reset();
  for (std::shared_ptr<GLVertexBufferObject>& buffer : m_pArrayBuffers) buffer.reset();
  for (GLuint& name : m_nBuffers) name = 0;
  // Must run while m_pTextureService is still set. Each cache entry stands for one allocation, so
  // walking the cache rather than the materials returns a shared texture once.
  for (auto& entry : m_mapTextureCache) {
    GLTexture* texture = entry.second;
    if (texture != nullptr && m_pTextureService != nullptr)
      m_pTextureService->RecycleMaterialTexture(texture);
  }
  m_mapTextureCache.clear();
  m_pTextureService = nullptr;
  // The materials must not keep textures that were given back.
  for (GLModelMaterial& material : m_vMaterials) {
    for (GLTexture*& texture : material.m_pTextures) texture = nullptr;
  }
  m_mapBoneIndex.clear();
  m_vBones.clear();
  m_nBoneCount = 0;
}

}  // namespace ServiceEngine
