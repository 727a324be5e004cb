/*
 * Flattens the meshes of an Assimp scene into shared attribute and index arrays. WalkSceneMeshes
 * first checks the 16-bit limits, then runs a sizing pass that fixes each mesh's base vertex and
 * base index, and then a filling pass that writes at those bases. Both passes decide which faces
 * to keep with IsTriangleInMesh, so the filling pass writes as many indices as were counted. The
 * work happens in a local result that reaches the caller only on success.
 */
#include "service/mesh3d/SceneMeshWalk.h"

#include <assimp/scene.h>

#include <utility>

namespace ServiceEngine {

namespace {

// Packs x, y, z of `count` vectors without gaps; `destination` must have room for 3 * count
// floats. A zero count touches neither pointer.
void CopyVector3(const aiVector3D* source, uint32_t count, float* destination) {
  for (uint32_t i = 0; i < count; ++i) {
    destination[3 * i + 0] = source[i].x;
    destination[3 * i + 1] = source[i].y;
    destination[3 * i + 2] = source[i].z;
  }
}

// Tests the index count before reading any index, so points, lines and larger polygons are refused
// without reading their lists. With 4 vertices, (0, 1, 3) passes and (0, 1, 4) does not.
bool IsTriangleInMesh(const aiFace& face, uint32_t vertexCount) {
  if (face.mNumIndices != 3 || face.mIndices == nullptr) {
    return false;
  }
  return face.mIndices[0] < vertexCount && face.mIndices[1] < vertexCount &&
         face.mIndices[2] < vertexCount;
}

}  // namespace

uint64_t CountSceneVertices(const aiScene& scene) {
  uint64_t total = 0;
  for (unsigned int m = 0; m < scene.mNumMeshes; ++m) {
    const aiMesh* mesh = scene.mMeshes ? scene.mMeshes[m] : nullptr;
    if (mesh != nullptr) {
      total += mesh->mNumVertices;
    }
  }
  return total;
}

SceneMeshWalkResult WalkSceneMeshes(const aiScene& scene, SceneIndexBase indexBase,
                                    SceneMeshArrays& arrays) {
  // Emptied before the limits are checked, so a caller that gets kTooManyVertices holds no data
  // from an earlier scene.
  arrays = SceneMeshArrays();
  const unsigned int meshCount = scene.mMeshes != nullptr ? scene.mNumMeshes : 0;

  // First pass: the limits, the totals, the entries and the presence flags.
  uint64_t totalVertices = 0;
  for (unsigned int m = 0; m < meshCount; ++m) {
    const aiMesh* mesh = scene.mMeshes[m];
    if (mesh != nullptr && mesh->mNumVertices > kSceneMeshMaxVertices) {
      return SceneMeshWalkResult::kTooManyVertices;
    }
    totalVertices += mesh != nullptr ? mesh->mNumVertices : 0;
  }
  // Only global indices need the whole scene within the limit. Two meshes of 40,000 vertices pass
  // with local indices, but their sum of 80,000 is refused with global ones.
  if (indexBase == SceneIndexBase::kGlobal && totalVertices > kSceneMeshMaxVertices) {
    return SceneMeshWalkResult::kTooManyVertices;
  }

  SceneMeshArrays result;
  result.vecEntries.resize(meshCount);
  uint32_t vertexTotal = 0;
  uint32_t indexTotal = 0;
  for (unsigned int m = 0; m < meshCount; ++m) {
    const aiMesh* mesh = scene.mMeshes[m];
    SceneMeshEntry& entry = result.vecEntries[m];
    // The bases are set before the null test, so a missing mesh still gets an empty range and
    // later entries keep their scene number. Meshes of 4 and 3 vertices with 2 and 1 triangles get
    // base vertices 0 and 4, and base indices 0 and 6.
    entry.nBaseVertex = vertexTotal;
    entry.nBaseIndex = indexTotal;
    if (mesh == nullptr) {
      continue;
    }
    entry.nMaterialIndex = mesh->mMaterialIndex;
    uint32_t triangles = 0;
    for (unsigned int f = 0; f < (mesh->mFaces != nullptr ? mesh->mNumFaces : 0u); ++f) {
      if (IsTriangleInMesh(mesh->mFaces[f], mesh->mNumVertices)) {
        ++triangles;
      } else {
        ++result.nSkippedFaces;
      }
    }
    entry.nIndexCount = 3 * triangles;
    vertexTotal += mesh->mNumVertices;
    indexTotal += entry.nIndexCount;
    if (mesh->mNumVertices > 0 && mesh->mVertices != nullptr) {
      result.bHasPositions = true;
      result.bHasNormals = result.bHasNormals || mesh->HasNormals();
      result.bHasTexCoords = result.bHasTexCoords || mesh->HasTextureCoords(0);
      result.bHasTangents = result.bHasTangents || mesh->HasTangentsAndBitangents();
    }
  }
  result.nVertexCount = vertexTotal;
  result.nIndexCount = indexTotal;

  // Second pass: each mesh into its own range.
  result.vecPositions.assign(3u * vertexTotal, 0.0f);
  result.vecNormals.assign(3u * vertexTotal, 0.0f);
  result.vecTexCoords.assign(2u * vertexTotal, 0.0f);
  result.vecTangents.assign(3u * vertexTotal, 0.0f);
  result.vecBitangents.assign(3u * vertexTotal, 0.0f);
  result.vecIndices.assign(indexTotal, 0);
  for (unsigned int m = 0; m < meshCount; ++m) {
    const aiMesh* mesh = scene.mMeshes[m];
    if (mesh == nullptr) {
      continue;
    }
    const SceneMeshEntry& entry = result.vecEntries[m];
    const uint32_t count = mesh->mNumVertices;
    const uint32_t base = entry.nBaseVertex;
    if (mesh->mVertices != nullptr) {
      CopyVector3(mesh->mVertices, count, result.vecPositions.data() + 3u * base);
    }
    if (mesh->HasNormals()) {
      CopyVector3(mesh->mNormals, count, result.vecNormals.data() + 3u * base);
    }
    if (mesh->HasTangentsAndBitangents()) {
      CopyVector3(mesh->mTangents, count, result.vecTangents.data() + 3u * base);
      CopyVector3(mesh->mBitangents, count, result.vecBitangents.data() + 3u * base);
    }
    if (mesh->HasTextureCoords(0)) {
      const aiVector3D* uv = mesh->mTextureCoords[0];
      float* destination = result.vecTexCoords.data() + 2u * base;
      for (uint32_t i = 0; i < count; ++i) {
        destination[2 * i + 0] = uv[i].x;
        destination[2 * i + 1] = uv[i].y;
      }
    }
    // With base vertex 4, a face index 2 is stored as 6 in global mode and as 2 in local mode.
    const uint32_t offset = indexBase == SceneIndexBase::kGlobal ? base : 0u;
    uint16_t* indices = result.vecIndices.data() + entry.nBaseIndex;
    uint32_t written = 0;
    for (unsigned int f = 0; f < (mesh->mFaces != nullptr ? mesh->mNumFaces : 0u); ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (!IsTriangleInMesh(face, count)) {
        continue;
      }
      for (int k = 0; k < 3; ++k) {
        // Fits: the limits above keep every value at most 65,535.
        indices[written++] = static_cast<uint16_t>(face.mIndices[k] + offset);
      }
    }
  }
  arrays = std::move(result);
  return SceneMeshWalkResult::kOk;
}

}  // namespace ServiceEngine
