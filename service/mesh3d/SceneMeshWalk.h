#pragma once
// One pass over the meshes of an imported Assimp scene that lays every mesh's vertex
// attributes end to end, as the 3D models upload them: one array per attribute for all
// meshes, each mesh in its own range starting at its base vertex, and one list of 16-bit
// triangle indices.

#include <cstdint>
#include <vector>

struct aiScene;

namespace ServiceEngine {

// Where one mesh lies in the shared arrays. An entry that was never filled holds zeros and
// the material 0xFFFFFFFF.
struct SceneMeshEntry {
  uint32_t nIndexCount = 0;  // three per kept triangle
  uint32_t nBaseVertex = 0;  // vertices of the meshes before it
  uint32_t nBaseIndex = 0;   // indices of the meshes before it
  uint32_t nMaterialIndex = 0xFFFFFFFFu;
};

// Whether the stored indices count from the mesh's own first vertex or from the first vertex
// of the whole scene (mesh index + base vertex), for one draw of the whole list.
enum class SceneIndexBase {
  kLocal,
  kGlobal,
};

// Every per-vertex array has nVertexCount elements, zero where a mesh lacks the attribute;
// the flags say whether any mesh with vertices carries it. Tangents and bitangents count
// only as a pair.
struct SceneMeshArrays {
  std::vector<SceneMeshEntry> vecEntries;  // one per scene mesh, in scene order
  uint32_t nVertexCount = 0;
  uint32_t nIndexCount = 0;
  std::vector<float> vecPositions;   // x, y, z
  std::vector<float> vecNormals;     // x, y, z
  std::vector<float> vecTexCoords;   // u, v of the first texture-coordinate set
  std::vector<float> vecTangents;    // x, y, z
  std::vector<float> vecBitangents;  // x, y, z
  std::vector<uint16_t> vecIndices;  // three per kept triangle, from each mesh's base index
  bool bHasPositions = false;
  bool bHasNormals = false;
  bool bHasTexCoords = false;
  bool bHasTangents = false;  // tangents and bitangents both
  // Faces that are not triangles, or name a vertex the mesh does not have; left out.
  uint32_t nSkippedFaces = 0;
};

enum class SceneMeshWalkResult {
  kOk,
  // An index would not fit in 16 bits: a mesh (local indices) or the whole scene (global
  // indices) has more than 65,536 vertices. Nothing was filled.
  kTooManyVertices,
};

// The vertex count above which 16-bit indices cannot address every vertex.
constexpr uint32_t kSceneMeshMaxVertices = 65536u;

// Sum of the vertex counts of all meshes (64-bit: a bad scene cannot overflow it).
uint64_t CountSceneVertices(const aiScene& scene);

// Fills `arrays` (replacing what it held) from `scene`'s meshes.
SceneMeshWalkResult WalkSceneMeshes(const aiScene& scene, SceneIndexBase indexBase,
                                    SceneMeshArrays& arrays);

}  // namespace ServiceEngine
