#pragma once
// An imported 3D scene as GPU data: one set of seven buffers shared by all meshes, each mesh
// drawn from its own offsets into them, the scene's materials with their textures and the
// bone data of skinned meshes. The owner keeps the importer and its scene; the model reads
// the scene only while loading.
//
// Drawing one mesh: point each attribute at its buffer with byte offset base vertex x 12
// (positions, normals, tangents, bitangents) or x 8 (texture coordinates), then draw index
// count unsigned 16-bit indices as triangles from byte offset base index x 2 of the element
// buffer; the indices count from the mesh's own first vertex.

#include <GLES3/gl32.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "service/core/ServiceContextProtocol.h"

struct aiScene;

namespace ServiceEngine {

class GLElementBuffer;
class GLResourceService;
class GLTexture;
class GLVertexBufferObject;

struct GLModelMesh {
  uint32_t m_nIndexCount = 0;  // three per triangle
  uint32_t m_nBaseVertex = 0;  // the mesh's first vertex in the per-vertex buffers
  uint32_t m_nBaseIndex = 0;   // the mesh's first entry in the element buffer
  uint32_t m_nMaterialIndex = 0;
};

// The element of the vertex bone buffer. A slot is free while its weight is at most 0.01.
struct GLModelVertexBones {
  uint8_t m_nBoneIds[4] = {0, 0, 0, 0};
  float m_fWeights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(GLModelVertexBones) == 20, "the vertex bone element is 20 bytes");

struct GLModelBone {
  float m_fOffsetMatrix[16] = {};    // column-major
  float m_fFinalTransform[16] = {};  // zero: kept for an animated pose
};

// Texture slots, by Assimp texture kind minus one.
enum GLModelTextureSlot : int {
  kGLModelTextureDiffuse = 0,
  kGLModelTextureSpecular = 1,
  kGLModelTextureAmbient = 2,
  kGLModelTextureEmissive = 3,
  kGLModelTextureHeight = 4,
  kGLModelTextureNormals = 5,
  kGLModelTextureShininess = 6,
  kGLModelTextureOpacity = 7,
  kGLModelTextureDisplacement = 8,  // never filled
  kGLModelTextureLightmap = 9,
  kGLModelTextureReflection = 10,
  kGLModelTextureSlotCount = 11,
};

struct GLModelMaterial {
  float m_fDiffuseColor[4] = {};  // RGBA
  float m_fSpecularColor[4] = {};
  float m_fAmbientColor[4] = {};
  float m_fEmissiveColor[4] = {};
  float m_fShininess = 0.0f;
  float m_fOpacity = 0.0f;
  float m_fRefractionIndex = 0.0f;
  // Material textures of the GL resource service's pool; null when absent. A texture the
  // pool could not load may be present with its valid flag clear.
  GLTexture* m_pTextures[kGLModelTextureSlotCount] = {};
};

class GLModel : public ServiceContextProtocol {
 public:
  // Indices into m_nBuffers.
  enum BufferSlot : int {
    kElementBuffer = 0,
    kPositionBuffer = 1,
    kNormalBuffer = 2,
    kTexCoordBuffer = 3,
    kVertexBoneBuffer = 4,
    kTangentBuffer = 5,
    kBitangentBuffer = 6,
    kBufferCount = 7,
  };

  GLModel();
  ~GLModel() override;

  // Fills the model from `scene` (read from `modelPath`, against whose directory texture
  // paths are resolved) and uploads its buffers. Material textures come from the service
  // context's GL resource service, mipmapped when `generateMipmaps`. A mesh of more than
  // 65,536 vertices cannot be addressed by 16-bit indices: it keeps its entry with no
  // vertices and no indices, and is logged. False, with a log line, when there is no scene,
  // no service context to make the buffers, or a buffer could not be made.
  bool LoadScene(const aiScene* scene, const std::string& modelPath, bool generateMipmaps);

  // Deletes the buffers, gives every cached texture back to the pool and clears the cache
  // and the bones. Runs on destruction too, so the GL resource service the textures came
  // from must still exist then.
  void ReleaseGLData();

  GLuint m_nBuffers[kBufferCount] = {};
  std::vector<GLModelMesh> m_vMeshes;         // in the scene's mesh order
  std::vector<GLModelMaterial> m_vMaterials;  // in the scene's material order
  // Full texture path to its texture; each path is fetched once per model.
  std::map<std::string, GLTexture*> m_mapTextureCache;
  std::map<std::string, uint32_t> m_mapBoneIndex;  // numbers in first-seen order
  std::vector<GLModelBone> m_vBones;               // by bone number
  uint32_t m_nBoneCount = 0;
  bool m_bLoadMaterials = true;

 private:
  // Fills `vertexBones` (one per vertex) from the bones of the meshes marked in `kept`.
  void LoadBones(const aiScene& scene, const std::vector<bool>& kept,
                 std::vector<GLModelVertexBones>& vertexBones);
  void LoadMaterials(const aiScene& scene, const std::string& modelPath, bool generateMipmaps);
  GLTexture* FetchTexture(const std::string& fullPath, bool generateMipmaps);
  bool UploadBuffers(const std::vector<float>& positions, const std::vector<float>& texCoords,
                     const std::vector<float>& normals,
                     const std::vector<GLModelVertexBones>& bones,
                     const std::vector<float>& tangents, const std::vector<float>& bitangents,
                     const std::vector<uint16_t>& indices);

  // The service whose pool the cached textures go back to.
  GLResourceService* m_pTextureService = nullptr;
  std::shared_ptr<GLElementBuffer> m_pElementBuffer;
  std::shared_ptr<GLVertexBufferObject> m_pArrayBuffers[kBufferCount];  // slot 0 unused
};

}  // namespace ServiceEngine
