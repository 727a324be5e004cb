#pragma once
// One 3D model read from a resource file, in static GL buffers for the five per-vertex
// attributes a lit material draws with (position, texture coordinate, normal, tangent,
// binormal) and one list of 16-bit triangle indices. The model keeps no pose.

#include <GLES3/gl32.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "service/mesh3d/SceneMeshWalk.h"

namespace Assimp {
class Importer;
}

namespace ServiceEngine {

class GLElementBuffer;
class GLVertexBufferObject;
class ServiceContext;

class ObjectModel {
 public:
  using MeshEntry = SceneMeshEntry;

  // The context's GL resource service supplies the buffers; it must outlive the model.
  explicit ObjectModel(ServiceContext* context);
  virtual ~ObjectModel();
  ObjectModel(const ObjectModel&) = delete;
  ObjectModel& operator=(const ObjectModel&) = delete;

  // Reads, decodes and imports `path` (a full resource path) with Assimp post-processing
  // `flags`, then builds the buffers. True when loaded, also when it was loaded before (the
  // file is not read again). On failure nothing is kept, so a later call tries again.
  // The indices of every mesh include its base vertex, so one draw of the whole list is
  // right; a model of more than 65,536 vertices is refused, and faces that are not
  // triangles are left out.
  bool Load(const std::string& path, unsigned int flags);
  // Frees the arrays and the buffers and zeroes the counts, flags and names; the loaded flag
  // and the scene stay.
  void Release();

  bool IsLoaded() const { return m_bIsLoaded; }
  // Owned by the importer; null before a successful import.
  const struct aiScene* GetScene() const { return m_pScene; }
  const std::vector<MeshEntry>& GetMeshEntries() const { return m_vecMeshEntries; }
  uint32_t GetVertexCount() const { return m_nVertexCount; }
  uint32_t GetIndexCount() const { return m_nIndexCount; }

  // 0 while the buffer does not exist.
  GLuint GetPositionBuffer() const;
  GLuint GetTexCoordBuffer() const;
  GLuint GetNormalBuffer() const;
  GLuint GetTangentBuffer() const;
  GLuint GetBinormalBuffer() const;
  GLuint GetElementBuffer() const;

  bool HasPositions() const { return m_bHasPositions; }
  bool HasNormals() const { return m_bHasNormals; }
  bool HasTexCoords() const { return m_bHasTexCoords; }
  bool HasTangents() const { return m_bHasTangents; }  // binormals with them

  // The CPU copies, kept after the upload until Release.
  const std::vector<float>& GetPositions() const { return m_vecPositions; }
  const std::vector<float>& GetNormals() const { return m_vecNormals; }
  const std::vector<float>& GetTexCoords() const { return m_vecTexCoords; }
  const std::vector<float>& GetTangents() const { return m_vecTangents; }
  const std::vector<float>& GetBinormals() const { return m_vecBinormals; }
  const std::vector<uint16_t>& GetIndices() const { return m_vecIndices; }

 private:
  bool BuildBuffers(const std::string& path);
  std::shared_ptr<GLVertexBufferObject> UploadAttribute(const std::vector<float>& data,
                                                        int components);

  std::unique_ptr<Assimp::Importer> m_pImporter;
  const struct aiScene* m_pScene = nullptr;
  bool m_bIsLoaded = false;
  std::vector<MeshEntry> m_vecMeshEntries;
  uint32_t m_nVertexCount = 0;
  uint32_t m_nIndexCount = 0;

  std::vector<float> m_vecPositions;
  std::vector<float> m_vecNormals;
  std::vector<float> m_vecTangents;
  std::vector<float> m_vecBinormals;
  std::vector<float> m_vecTexCoords;
  std::vector<uint16_t> m_vecIndices;
  bool m_bHasPositions = false;
  bool m_bHasNormals = false;
  bool m_bHasTangents = false;
  bool m_bHasTexCoords = false;

  std::shared_ptr<GLVertexBufferObject> m_pPositionBuffer;
  std::shared_ptr<GLVertexBufferObject> m_pNormalBuffer;
  std::shared_ptr<GLVertexBufferObject> m_pTangentBuffer;
  std::shared_ptr<GLVertexBufferObject> m_pBinormalBuffer;
  std::shared_ptr<GLVertexBufferObject> m_pTexCoordBuffer;
  std::shared_ptr<GLElementBuffer> m_pElementBuffer;

  ServiceContext* m_pServiceContextRef = nullptr;
};

}  // namespace ServiceEngine
