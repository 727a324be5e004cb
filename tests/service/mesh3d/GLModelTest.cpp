// The GL model on the shared surfaceless context: meshes laid out in one set of buffers with
// local indices, bones by first-seen name with their slots, materials with their colours and
// textures resolved beside the model, the texture cache and its give-back, and the refusals.
// OBJ files are written into a scratch folder and imported as the renderer imports them;
// scenes with bones (which OBJ cannot carry) are built in memory.

#include <GLES3/gl32.h>
#include <android/log.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "service/core/PathService.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"
#include "service/mesh3d/GLModel.h"
#include "service/mesh3d/ModelFileTestSupport.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using ServiceEngine::GLModel;
using ServiceEngine::GLModelMaterial;
using ServiceEngine::GLModelMesh;
using ServiceEngine::GLModelVertexBones;
using ServiceEngine::GLTexture;

// The import of the renderer: triangulate, smooth normals, join identical vertices, flip
// texture coordinates.
constexpr unsigned kImportFlags = 8388682u;
// The literal is the sum 8 + 64 + 2 + 8388608. If an Assimp flag ever changed its value, the build
// would stop here instead of the tests importing differently from the renderer.
static_assert(kImportFlags == (aiProcess_Triangulate | aiProcess_GenSmoothNormals |
                               aiProcess_JoinIdenticalVertices | aiProcess_FlipUVs),
              "the renderer's import flags");

// Compared with == against a whole log entry, so the text must match to the character, including
// the space before the exclamation mark.
constexpr const char* kBoneWarning = "warning: num of vertex's Bones over 4 !";

// A mesh of `vertices` vertices along x, with triangles (0, 1, 2), (0, 2, 3)... as given.
aiMesh* MakeMesh(unsigned vertices, const std::vector<std::array<unsigned, 3>>& faces,
                 unsigned material = 0) {
  // Everything is allocated with plain new because the Assimp destructors free these arrays with
  // delete[]. The mesh has positions but no normals, texture coordinates or tangents, so a model
  // loading it has to cope without them.
  auto* mesh = new aiMesh();
  mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  mesh->mNumVertices = vertices;
  mesh->mVertices = new aiVector3D[vertices];
  for (unsigned i = 0; i < vertices; ++i) mesh->mVertices[i] = aiVector3D(float(i), 1.0f, 2.0f);
  mesh->mNumFaces = static_cast<unsigned>(faces.size());
  mesh->mFaces = new aiFace[faces.size()];
  for (size_t f = 0; f < faces.size(); ++f) {
    mesh->mFaces[f].mNumIndices = 3;
    mesh->mFaces[f].mIndices = new unsigned[3]{faces[f][0], faces[f][1], faces[f][2]};
  }
  // The index is stored unchecked; the scene built around the mesh may have fewer materials, or
  // none.
  mesh->mMaterialIndex = material;
  return mesh;
}

// The vertex counts within its own mesh and is not checked, which lets tests name vertices that do
// not exist.
struct Influence {
  unsigned vertex;
  float weight;
};

// Appends a bone named `name` with its weights and an offset matrix whose entry (r, c) is
// seed + 4 r + c.
void AddBone(aiMesh* mesh, const std::string& name, const std::vector<Influence>& weights,
             float seed) {
  // The bone passes to the mesh, whose destructor deletes it along with its weights.
  auto* bone = new aiBone();
  bone->mName = aiString(name);
  bone->mNumWeights = static_cast<unsigned>(weights.size());
  bone->mWeights = new aiVertexWeight[weights.size()];
  for (size_t w = 0; w < weights.size(); ++w) {
    bone->mWeights[w] = aiVertexWeight(weights[w].vertex, weights[w].weight);
  }
  for (int r = 0; r < 4; ++r) {
    // With seed 100, entry (1, 2) is 106 and entry (2, 1) is 109. All sixteen entries differ, so a
    // matrix stored the wrong way round cannot pass for the right one.
    for (int c = 0; c < 4; ++c) bone->mOffsetMatrix[r][c] = seed + 4.0f * r + c;
  }
  // The array grows by one on each call: the old pointers are copied, then just the old array is
  // deleted, not the bones it pointed to. On the first call mBones is null, which delete[]
  // accepts. The append order matters, since tests expect bone numbers to follow it.
  auto** bones = new aiBone*[mesh->mNumBones + 1];
  for (unsigned b = 0; b < mesh->mNumBones; ++b) bones[b] = mesh->mBones[b];
  bones[mesh->mNumBones] = bone;
  delete[] mesh->mBones;
  mesh->mBones = bones;
  ++mesh->mNumBones;
}

// A scene that owns `meshes` and `materials`.
std::unique_ptr<aiScene> MakeScene(const std::vector<aiMesh*>& meshes,
                                   const std::vector<aiMaterial*>& materials = {}) {
  // The scene's destructor deletes the meshes and materials, so each pointer must come from new
  // and be handed to one scene only. Callers must not delete them or use them once the scene is
  // gone.
  auto scene = std::make_unique<aiScene>();
  scene->mNumMeshes = static_cast<unsigned>(meshes.size());
  scene->mMeshes = new aiMesh*[meshes.size()];
  for (size_t m = 0; m < meshes.size(); ++m) scene->mMeshes[m] = meshes[m];
  // Without materials the scene keeps its null array and zero count, and meshes may still carry
  // material indices that point at nothing.
  if (!materials.empty()) {
    scene->mNumMaterials = static_cast<unsigned>(materials.size());
    scene->mMaterials = new aiMaterial*[materials.size()];
    for (size_t m = 0; m < materials.size(); ++m) scene->mMaterials[m] = materials[m];
  }
  return scene;
}

// A failed ASSERT returns from this helper alone; the calling test goes on and fails later, when
// the texture turns out to be missing.
void SavePng(const std::string& path, uint8_t value) {
  std::vector<uint8_t> pixels(4 * 4 * 4, value);
  ServiceEngine::Image image(4, 4, pixels.data(), ServiceEngine::ImageFormat::RGBA, 0, 1);
  ASSERT_TRUE(image.Save(path.c_str())) << path;
}

GLint BufferBinding(GLenum binding) {
  // Starting from -1 keeps a query that wrote nothing from looking like 0, which is GL's answer
  // for "nothing bound".
  GLint name = -1;
  glGetIntegerv(binding, &name);
  return name;
}

class GLModelTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    // The base set-up runs first and the base tear-down last, so the context and the model are
    // made and dropped in between.
    lvtest::GLTest::SetUp();
    m_pContext = std::make_unique<ServiceEngine::ServiceContext>();
    m_pContext->GetPathService()->SetPath(m_folder.Path(), ServiceEngine::kPathTypeBuiltIn);
    m_pModel = std::make_unique<GLModel>();
    m_pModel->SetServiceContext(m_pContext.get());
  }
  void TearDown() override {
    // The model was given a raw pointer to the service context, so it goes first.
    m_pModel.reset();
    m_pContext.reset();
    lvtest::GLTest::TearDown();
  }

  // Imports `path` as the renderer does and loads it into the model.
  bool LoadFile(const std::string& path, bool mipmaps = false) {
    // The importer owns the scene it returns, and a further ReadFile on it would free that scene.
    // Tests fetch the same scene again through GetScene to compare the buffers with what was
    // really imported.
    const aiScene* scene = m_importer.ReadFile(path, kImportFlags);
    EXPECT_NE(scene, nullptr) << m_importer.GetErrorString();
    // EXPECT does not stop the function, so the null case leaves here and the caller's ASSERT_TRUE
    // ends the test.
    if (scene == nullptr) return false;
    return m_pModel->LoadScene(scene, path, mipmaps);
  }

  std::vector<GLModelVertexBones> VertexBones(size_t count) const {
    // The count covers the vertices of all loaded meshes together. The record of a vertex sits at
    // its mesh's base vertex plus its local index, as in the position buffer.
    return lvtest::ReadModelBuffer<GLModelVertexBones>(
        GL_ARRAY_BUFFER, m_pModel->m_nBuffers[GLModel::kVertexBoneBuffer], count);
  }

  lvtest::ModelScratchFolder m_folder;
  std::unique_ptr<ServiceEngine::ServiceContext> m_pContext;
  std::unique_ptr<GLModel> m_pModel;
  Assimp::Importer m_importer;
};

TEST_F(GLModelTest, StartsEmpty) {
  GLModel model;
  for (GLuint name : model.m_nBuffers) EXPECT_EQ(name, 0u);
  EXPECT_TRUE(model.m_vMeshes.empty());
  EXPECT_TRUE(model.m_vMaterials.empty());
  EXPECT_EQ(model.m_nBoneCount, 0u);
  EXPECT_TRUE(model.m_bLoadMaterials);
  model.ReleaseGLData();  // nothing to give back
}

TEST_F(GLModelTest, MeshesShareTheBuffersFromTheirBaseVertexWithLocalIndices) {
  // 3 vertices and one face, then 5 vertices and two faces sharing vertex 0.
  lvtest::ObjMesh first;
  first.name = "first";
  first.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  first.texCoords = {{0, 0}, {1, 0}, {0, 1}};
  first.faces = {{0, 1, 2}};
  first.material = "a";
  lvtest::ObjMesh second;
  second.name = "second";
  // Both faces turn the same way: the edges (1, 0), (1, 1) and (-1, 0), (-1, -1) each give a
  // normal along +z. Vertex 0 therefore gets one smooth normal for both, and joining leaves five
  // vertices, which the sizes below rely on.
  second.positions = {{5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {4, 0, 0}, {4, -1, 0}};
  second.texCoords = {{0, 0}, {1, 0}, {1, 1}, {0.25f, 0}, {0.25f, 1}};
  second.faces = {{0, 1, 2}, {0, 3, 4}};
  second.material = "b";
  m_folder.Write("two.mtl", lvtest::MtlText({"a", "b"}));
  const std::string path = m_folder.Write("two.obj", lvtest::ObjText({first, second}, "two.mtl"));
  ASSERT_TRUE(LoadFile(path));
  const aiScene* scene = m_importer.GetScene();
  ASSERT_EQ(scene->mNumMeshes, 2u);

  ASSERT_EQ(m_pModel->m_vMeshes.size(), 2u);
  const GLModelMesh& a = m_pModel->m_vMeshes[0];
  const GLModelMesh& b = m_pModel->m_vMeshes[1];
  EXPECT_EQ(a.m_nIndexCount, 3u);
  EXPECT_EQ(a.m_nBaseVertex, 0u);
  EXPECT_EQ(a.m_nBaseIndex, 0u);
  // Material indices are compared with the imported scene, not with fixed numbers, because the
  // importer decides the order of the materials.
  EXPECT_EQ(a.m_nMaterialIndex, scene->mMeshes[0]->mMaterialIndex);
  EXPECT_EQ(b.m_nIndexCount, 6u);
  // The first mesh used 3 vertices and 3 indices, so both bases of the second are 3 here. They are
  // separate counters and part ways as soon as a mesh has more indices than vertices.
  EXPECT_EQ(b.m_nBaseVertex, 3u);
  EXPECT_EQ(b.m_nBaseIndex, 3u);
  EXPECT_EQ(b.m_nMaterialIndex, scene->mMeshes[1]->mMaterialIndex);
  EXPECT_NE(a.m_nMaterialIndex, b.m_nMaterialIndex);

  // Seven distinct buffers, none left bound.
  for (int i = 0; i < GLModel::kBufferCount; ++i) {
    EXPECT_NE(m_pModel->m_nBuffers[i], 0u) << i;
    EXPECT_TRUE(glIsBuffer(m_pModel->m_nBuffers[i])) << i;
    for (int j = 0; j < i; ++j) EXPECT_NE(m_pModel->m_nBuffers[i], m_pModel->m_nBuffers[j]);
  }
  EXPECT_EQ(BufferBinding(GL_ARRAY_BUFFER_BINDING), 0);
  EXPECT_EQ(BufferBinding(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);

  // Sizes for both meshes together: 3 + 6 = 9 indices and 3 + 5 = 8 vertices.
  const auto indices = lvtest::ReadModelBuffer<uint16_t>(
      GL_ELEMENT_ARRAY_BUFFER, m_pModel->m_nBuffers[GLModel::kElementBuffer], 9);
  const auto positions = lvtest::ReadModelBuffer<float>(
      GL_ARRAY_BUFFER, m_pModel->m_nBuffers[GLModel::kPositionBuffer], 3 * 8);
  const auto texCoords = lvtest::ReadModelBuffer<float>(
      GL_ARRAY_BUFFER, m_pModel->m_nBuffers[GLModel::kTexCoordBuffer], 2 * 8);
  const auto normals = lvtest::ReadModelBuffer<float>(
      GL_ARRAY_BUFFER, m_pModel->m_nBuffers[GLModel::kNormalBuffer], 3 * 8);
  // Each mesh's indices name its own vertices, counted from its base vertex.
  for (int mesh = 0; mesh < 2; ++mesh) {
    const aiMesh* source = scene->mMeshes[mesh];
    const GLModelMesh& entry = m_pModel->m_vMeshes[mesh];
    for (unsigned f = 0; f < source->mNumFaces; ++f) {
      for (int k = 0; k < 3; ++k) {
        // The base index finds the place in the element buffer and the base vertex is added to the
        // value read there. For the second mesh, face 1, corner 1 is element 3 + 3 + 1 = 7; a
        // local index 4 in that mesh is shared vertex 3 + 4 = 7. A draw call must add the base
        // vertex in the same way.
        const uint16_t index = indices[entry.m_nBaseIndex + 3 * f + k];
        EXPECT_EQ(index, source->mFaces[f].mIndices[k]);
        // An ASSERT, because the index is used just below to read the source arrays and a bad one
        // would run past their end.
        ASSERT_LT(index, source->mNumVertices);
        const aiVector3D& p = source->mVertices[index];
        const size_t at = entry.m_nBaseVertex + index;
        EXPECT_FLOAT_EQ(positions[3 * at + 0], p.x);
        EXPECT_FLOAT_EQ(positions[3 * at + 1], p.y);
        EXPECT_FLOAT_EQ(positions[3 * at + 2], p.z);
        EXPECT_FLOAT_EQ(texCoords[2 * at + 0], source->mTextureCoords[0][index].x);
        EXPECT_FLOAT_EQ(texCoords[2 * at + 1], source->mTextureCoords[0][index].y);
        EXPECT_FLOAT_EQ(normals[3 * at + 2], source->mNormals[index].z);
      }
    }
  }
  // The second mesh's first face starts at its own vertex 0, position (5, 0, 0).
  EXPECT_FLOAT_EQ(positions[3 * (3 + indices[3])], 5.0f);
  // Without tangents the tangent buffers hold zeros for every vertex.
  GLint tangentBytes = -1;
  glBindBuffer(GL_ARRAY_BUFFER, m_pModel->m_nBuffers[GLModel::kTangentBuffer]);
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &tangentBytes);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // Eight vertices of three 4-byte floats: the buffer has its full 96 bytes even though the meshes
  // bring no tangents.
  EXPECT_EQ(tangentBytes, 8 * 12);
  for (float t : lvtest::ReadModelBuffer<float>(
           GL_ARRAY_BUFFER, m_pModel->m_nBuffers[GLModel::kBitangentBuffer], 3 * 8))
    EXPECT_EQ(t, 0.0f);
  // Meshes without bones still get a record per vertex, with all four weights zero, so the bone
  // buffer stays in step with the others.
  for (const GLModelVertexBones& v : VertexBones(8)) {
    for (int s = 0; s < 4; ++s) EXPECT_EQ(v.m_fWeights[s], 0.0f);
  }
}

TEST_F(GLModelTest, ReleaseDeletesTheBuffersAndGivesBackEveryCachedTexture) {
  SavePng(m_folder.Path() + "lash.png", 200);
  SavePng(m_folder.Path() + "bump.png", 100);
  // Two materials share the diffuse image; the second has a height texture too.
  m_folder.Write("lash.mtl",
                 "newmtl a\nKd 1 1 1\nmap_Kd lash.png\n"
                 "newmtl b\nKd 1 1 1\nmap_Kd lash.png\nmap_bump bump.png\n");
  lvtest::ObjMesh a = lvtest::SquareMesh("a", 0, 0, true, true);
  a.material = "a";
  lvtest::ObjMesh b = lvtest::SquareMesh("b", 2, 0, true, true);
  b.material = "b";
  const std::string path = m_folder.Write("lash.obj", lvtest::ObjText({a, b}, "lash.mtl"));
  ASSERT_TRUE(LoadFile(path));
  // Three texture lines name two files, so the cache holds two entries.
  ASSERT_EQ(m_pModel->m_mapTextureCache.size(), 2u);
  // The GL names are copied out now, because after the release the cache is empty and the texture
  // objects may no longer be read.
  std::vector<GLuint> textures;
  for (const auto& entry : m_pModel->m_mapTextureCache) {
    ASSERT_NE(entry.second, nullptr) << entry.first;
    EXPECT_TRUE(entry.second->m_bIsValid);
    textures.push_back(entry.second->m_nTextureId);
  }
  GLTexture* shared = nullptr;
  for (const GLModelMaterial& material : m_pModel->m_vMaterials) {
    GLTexture* diffuse = material.m_pTextures[ServiceEngine::kGLModelTextureDiffuse];
    // A material without a diffuse image is passed over; the check after the loop makes sure at
    // least one had it.
    if (diffuse == nullptr) continue;
    if (shared == nullptr) shared = diffuse;
    EXPECT_EQ(diffuse, shared) << "one texture per path";
  }
  EXPECT_NE(shared, nullptr);

  // Copied before the release, which sets the members to 0 and would leave no names to ask GL
  // about.
  std::vector<GLuint> buffers(m_pModel->m_nBuffers, m_pModel->m_nBuffers + GLModel::kBufferCount);
  m_pModel->ReleaseGLData();
  for (GLuint name : buffers) EXPECT_FALSE(glIsBuffer(name)) << name;
  for (GLuint name : m_pModel->m_nBuffers) EXPECT_EQ(name, 0u);
  EXPECT_TRUE(m_pModel->m_mapTextureCache.empty());
  // Each path counted one user of the pool, now given back: the textures are gone.
  for (GLuint name : textures) EXPECT_FALSE(glIsTexture(name)) << name;
  // Any slot left pointing at a texture already given back would dangle, so the slots must be
  // null, not just the cache empty.
  for (const GLModelMaterial& material : m_pModel->m_vMaterials) {
    for (GLTexture* texture : material.m_pTextures) EXPECT_EQ(texture, nullptr);
  }
  m_pModel->ReleaseGLData();  // a second release gives nothing back twice
}

TEST_F(GLModelTest, MaterialsReadTheirColoursAndValuesWithZerosForWhatIsAbsent) {
  m_folder.Write("m.mtl",
                 "newmtl full\nKd 0.5 0.25 1\nKs 0.1 0.2 0.3\nKa 0.4 0.5 0.6\nKe 0.7 0.8 0.9\n"
                 "Ns 20\nd 0.75\nNi 1.5\n");
  lvtest::ObjMesh mesh = lvtest::SquareMesh("m", 0, 0, false, false);
  mesh.material = "full";
  ASSERT_TRUE(LoadFile(m_folder.Write("m.obj", lvtest::ObjText({mesh}, "m.mtl"))));
  const aiScene* scene = m_importer.GetScene();
  ASSERT_EQ(m_pModel->m_vMaterials.size(), scene->mNumMaterials);
  const GLModelMaterial& material = m_pModel->m_vMaterials[scene->mMeshes[0]->mMaterialIndex];
  // The file gives three numbers for Kd; the fourth component is expected to be 1. That differs
  // from an absent colour, whose four components all stay 0, as checked further down.
  const float diffuse[4] = {0.5f, 0.25f, 1.0f, 1.0f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(material.m_fDiffuseColor[i], diffuse[i]);
  EXPECT_FLOAT_EQ(material.m_fSpecularColor[2], 0.3f);
  EXPECT_FLOAT_EQ(material.m_fAmbientColor[0], 0.4f);
  EXPECT_FLOAT_EQ(material.m_fEmissiveColor[1], 0.8f);
  EXPECT_FLOAT_EQ(material.m_fShininess, 20.0f);
  EXPECT_FLOAT_EQ(material.m_fOpacity, 0.75f);
  EXPECT_FLOAT_EQ(material.m_fRefractionIndex, 1.5f);
  for (GLTexture* texture : material.m_pTextures) EXPECT_EQ(texture, nullptr);

  // A material without any key keeps zeros.
  GLModel bare;
  bare.SetServiceContext(m_pContext.get());
  // The test keeps this scene and loads it into two models in turn, so LoadScene must leave it
  // intact.
  auto scene2 = MakeScene({MakeMesh(3, {{0, 1, 2}})}, {new aiMaterial()});
  // No such file is written. The scene comes from memory and loading still succeeds, as the path
  // is not opened as a model here.
  ASSERT_TRUE(bare.LoadScene(scene2.get(), m_folder.Path() + "bare.fbx", false));
  ASSERT_EQ(bare.m_vMaterials.size(), 1u);
  const GLModelMaterial& empty = bare.m_vMaterials[0];
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(empty.m_fDiffuseColor[i], 0.0f);
    EXPECT_EQ(empty.m_fEmissiveColor[i], 0.0f);
  }
  EXPECT_EQ(empty.m_fShininess, 0.0f);
  EXPECT_EQ(empty.m_fOpacity, 0.0f);

  // Without material loading the list stays empty.
  GLModel noMaterials;
  noMaterials.SetServiceContext(m_pContext.get());
  // Must be set before LoadScene; the meshes are still loaded, just the material list is left out.
  noMaterials.m_bLoadMaterials = false;
  ASSERT_TRUE(noMaterials.LoadScene(scene2.get(), m_folder.Path() + "bare.fbx", false));
  EXPECT_TRUE(noMaterials.m_vMaterials.empty());
  EXPECT_EQ(noMaterials.m_vMeshes.size(), 1u);
}

TEST_F(GLModelTest, TextureKindsFillTheirSlotsExceptDisplacement) {
  auto* material = new aiMaterial();
  // Kinds 1 to 11 run from diffuse to reflection in Assimp's numbering, with displacement as 9.
  // The pixel value kind * 20 reaches 220 at most, so it fits a byte.
  for (int kind = 1; kind <= 11; ++kind) {
    const std::string name = "kind" + std::to_string(kind) + ".png";
    SavePng(m_folder.Path() + name, static_cast<uint8_t>(kind * 20));
    // Paths as exporters write them: folders with either separator, or none.
    const std::string stored = kind % 3 == 0   ? "textures\\" + name
                               : kind % 3 == 1 ? "C:/art/textures/" + name
                                               : name;
    // Kind 3 is stored as textures\kind3.png, kind 1 as C:/art/textures/kind1.png and kind 2 as
    // plain kind2.png. The images all lie directly in the scratch folder, so loading has to drop
    // the stored folders.
    aiString path(stored);
    // AddProperty copies the string into the material, so the local path may go out of scope.
    material->AddProperty(&path, AI_MATKEY_TEXTURE(static_cast<aiTextureType>(kind), 0));
  }
  aiString second("kind1_second.png");  // only the first texture of a kind is read
  // Registered as diffuse texture number 1, where the loop used number 0. No image of this name is
  // written, and reading it would add an eleventh cache entry.
  material->AddProperty(&second, AI_MATKEY_TEXTURE(aiTextureType_DIFFUSE, 1));
  auto scene = MakeScene({MakeMesh(3, {{0, 1, 2}})}, {material});
  const std::string modelPath = m_folder.Path() + "model.fbx";
  ASSERT_TRUE(m_pModel->LoadScene(scene.get(), modelPath, false));
  const GLModelMaterial& loaded = m_pModel->m_vMaterials.at(0);
  for (int slot = 0; slot < ServiceEngine::kGLModelTextureSlotCount; ++slot) {
    SCOPED_TRACE(slot);
    if (slot == ServiceEngine::kGLModelTextureDisplacement) {
      EXPECT_EQ(loaded.m_pTextures[slot], nullptr);
      continue;
    }
    ASSERT_NE(loaded.m_pTextures[slot], nullptr);
    EXPECT_TRUE(loaded.m_pTextures[slot]->m_bIsValid);
    // A slot is the Assimp kind less one: slot 0 holds kind1.png and slot 10 holds kind11.png.
    const std::string full = m_folder.Path() + "kind" + std::to_string(slot + 1) + ".png";
    // Checked with ASSERT before at(), which would throw on a missing key.
    ASSERT_EQ(m_pModel->m_mapTextureCache.count(full), 1u) << full;
    EXPECT_EQ(m_pModel->m_mapTextureCache.at(full), loaded.m_pTextures[slot]);
  }
  // Eleven kinds less displacement, which is not even fetched into the cache.
  EXPECT_EQ(m_pModel->m_mapTextureCache.size(), 10u);
}

TEST_F(GLModelTest, TexturePathsResolveAgainstTheModelFolderOrTheWorkingFolder) {
  struct Case {
    const char* modelPath;
    const char* texturePath;
    const char* resolved;
  };
  // The texture keeps its file name alone, even when its path is absolute. The model path is cut
  // at its last separator of either kind and joined with a forward slash, so C:\res\lash.obj gives
  // C:\res/lash.png. When nothing stands before that separator, as in /lash.obj, the folder
  // becomes "." just as for a bare file name.
  const Case cases[] = {
      {"/res/model/lash.obj", "textures\\lash.png", "/res/model/lash.png"},
      {"/res/model/lash.obj", "lash.png", "/res/model/lash.png"},
      {"/res/model/lash.obj", "/abs/dir/lash.png", "/res/model/lash.png"},
      {"lash.obj", "textures\\lash.png", "./lash.png"},
      {"lash.obj", "lash.png", "./lash.png"},
      {"/lash.obj", "lash.png", "./lash.png"},
      {"C:\\res\\lash.obj", "lash.png", "C:\\res/lash.png"},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.modelPath) + " + " + c.texturePath);
    auto* material = new aiMaterial();
    aiString path(c.texturePath);
    material->AddProperty(&path, AI_MATKEY_TEXTURE_DIFFUSE(0));
    auto scene = MakeScene({MakeMesh(3, {{0, 1, 2}})}, {material});
    // A fresh model per case, so its cache holds this case's key and no other.
    GLModel model;
    model.SetServiceContext(m_pContext.get());
    lvtest::LogCapture log;  // the missing files are reported by the path service
    // A texture that cannot be found does not fail the load.
    ASSERT_TRUE(model.LoadScene(scene.get(), c.modelPath, false));
    ASSERT_EQ(model.m_mapTextureCache.size(), 1u);
    EXPECT_EQ(model.m_mapTextureCache.begin()->first, c.resolved);
    // The pool's answer for a missing file is kept as it is.
    EXPECT_EQ(model.m_mapTextureCache.begin()->second, nullptr);
  }
}

TEST_F(GLModelTest, MipmapsAreMadeOnFetchedTexturesWhenAsked) {
  SavePng(m_folder.Path() + "lash.png", 90);
  m_folder.Write("lash.mtl", "newmtl a\nmap_Kd lash.png\n");
  lvtest::ObjMesh mesh = lvtest::SquareMesh("a", 0, 0, true, false);
  mesh.material = "a";
  ASSERT_TRUE(LoadFile(m_folder.Write("lash.obj", lvtest::ObjText({mesh}, "lash.mtl")), true));
  ASSERT_EQ(m_pModel->m_mapTextureCache.size(), 1u);
  GLTexture* texture = m_pModel->m_mapTextureCache.begin()->second;
  ASSERT_NE(texture, nullptr);
  EXPECT_TRUE(texture->m_bMipmap);
  // The filter is checked twice, in the texture object's own record and then in GL, since the two
  // could disagree.
  EXPECT_EQ(texture->m_nMinFilter, GL_LINEAR_MIPMAP_LINEAR);
  GLint minFilter = 0;
  glBindTexture(GL_TEXTURE_2D, texture->m_nTextureId);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  // Unbound again so that the shared GL context does not carry this texture into later tests.
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
}

TEST_F(GLModelTest, BonesGetNumbersByFirstSeenNameWithTheFirstOffsetMatrixTransposed) {
  aiMesh* first = MakeMesh(4, {{0, 1, 2}, {0, 2, 3}});
  AddBone(first, "root", {{0, 1.0f}, {1, 0.5f}}, 0.0f);
  AddBone(first, "tip", {{1, 0.5f}}, 100.0f);
  aiMesh* second = MakeMesh(3, {{0, 1, 2}});
  AddBone(second, "root", {{2, 0.75f}}, 50.0f);  // another offset: the first one stays
  AddBone(second, "jaw", {{0, 0.25f}}, 200.0f);
  auto scene = MakeScene({first, second});
  ASSERT_TRUE(m_pModel->LoadScene(scene.get(), m_folder.Path() + "rig.fbx", false));

  // Four bones were added but "root" occurs in both meshes, so three numbers are given out.
  EXPECT_EQ(m_pModel->m_nBoneCount, 3u);
  EXPECT_EQ(m_pModel->m_mapBoneIndex,
            (std::map<std::string, uint32_t>{{"root", 0}, {"tip", 1}, {"jaw", 2}}));
  ASSERT_EQ(m_pModel->m_vBones.size(), 3u);
  // Entry 0 is 0 and not 50: "root" keeps the offset from the first mesh.
  const float seeds[3] = {0.0f, 100.0f, 200.0f};
  for (int b = 0; b < 3; ++b) {
    // For "tip", entry (1, 2) is 100 + 4 + 2 = 106 and must be found at 2 * 4 + 1 = 9. The final
    // transforms are still zero after loading.
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        // Column-major: element (r, c) at c * 4 + r.
        EXPECT_EQ(m_pModel->m_vBones[b].m_fOffsetMatrix[c * 4 + r], seeds[b] + 4.0f * r + c);
        EXPECT_EQ(m_pModel->m_vBones[b].m_fFinalTransform[c * 4 + r], 0.0f);
      }
    }
  }

  // Four vertices of the first mesh and three of the second.
  const std::vector<GLModelVertexBones> bones = VertexBones(7);
  EXPECT_EQ(bones[0].m_nBoneIds[0], 0);
  EXPECT_FLOAT_EQ(bones[0].m_fWeights[0], 1.0f);
  // Vertex 1 has two influences, which fill its slots in the order the bones were added.
  EXPECT_EQ(bones[1].m_nBoneIds[0], 0);
  EXPECT_EQ(bones[1].m_nBoneIds[1], 1);
  EXPECT_FLOAT_EQ(bones[1].m_fWeights[1], 0.5f);
  // The second mesh's vertices follow the first's four.
  EXPECT_EQ(bones[6].m_nBoneIds[0], 0);
  EXPECT_FLOAT_EQ(bones[6].m_fWeights[0], 0.75f);
  // Vertex 0 of the second mesh is record 4 + 0, and "jaw" has number 2. It lands in slot 0, as
  // slots fill per vertex and not per bone.
  EXPECT_EQ(bones[4].m_nBoneIds[0], 2);
  EXPECT_FLOAT_EQ(bones[4].m_fWeights[0], 0.25f);
  EXPECT_EQ(bones[5].m_fWeights[0], 0.0f);

  // Release also forgets the bones, so a later load numbers them from 0 again.
  m_pModel->ReleaseGLData();
  EXPECT_EQ(m_pModel->m_nBoneCount, 0u);
  EXPECT_TRUE(m_pModel->m_mapBoneIndex.empty());
  EXPECT_TRUE(m_pModel->m_vBones.empty());
}

TEST_F(GLModelTest, AVertexKeepsFourInfluencesAndSmallWeightsGiveWayToTheNext) {
  aiMesh* mesh = MakeMesh(3, {{0, 1, 2}});
  // Five bones pull on vertex 0 with weights 0.1 to 0.5. The fifth is the heaviest and is still
  // the one left out: order decides, not weight. It keeps its number 4 all the same, so "light"
  // becomes 5 and "next" 6.
  for (int b = 0; b < 5; ++b) AddBone(mesh, "b" + std::to_string(b), {{0, 0.1f + 0.1f * b}}, 0.0f);
  // Vertex 1: 0.01 is free again, 0.02 is not.
  AddBone(mesh, "light", {{1, 0.01f}, {2, 0.02f}}, 0.0f);
  AddBone(mesh, "next", {{1, 0.6f}, {2, 0.7f}}, 0.0f);
  auto scene = MakeScene({mesh});
  lvtest::LogCapture log;
  ASSERT_TRUE(m_pModel->LoadScene(scene.get(), m_folder.Path() + "rig.fbx", false));

  size_t warnings = 0;
  for (const lvtest::LogEntry& entry : log.Entries()) {
    if (entry.text == kBoneWarning) {
      ++warnings;
      EXPECT_EQ(entry.priority, ANDROID_LOG_DEBUG);
      EXPECT_EQ(entry.tag, "ServiceEngine");
    }
  }
  // Exactly one, for the fifth influence on vertex 0. Replacing the small weight on vertex 1 must
  // not be reported as an overflow.
  EXPECT_EQ(warnings, 1u);

  const std::vector<GLModelVertexBones> bones = VertexBones(3);
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(bones[0].m_nBoneIds[s], s);
    EXPECT_FLOAT_EQ(bones[0].m_fWeights[s], 0.1f + 0.1f * s);
  }
  EXPECT_EQ(bones[1].m_nBoneIds[0], 6);  // "next" over "light"
  EXPECT_FLOAT_EQ(bones[1].m_fWeights[0], 0.6f);
  EXPECT_EQ(bones[1].m_fWeights[1], 0.0f);
  EXPECT_EQ(bones[2].m_nBoneIds[0], 5);
  EXPECT_FLOAT_EQ(bones[2].m_fWeights[0], 0.02f);
  EXPECT_EQ(bones[2].m_nBoneIds[1], 6);
  EXPECT_FLOAT_EQ(bones[2].m_fWeights[1], 0.7f);

  // The element layout the shaders read: four one-byte numbers, then four floats.
  uint8_t raw[20];
  std::memcpy(raw, &bones[2], sizeof(raw));
  EXPECT_EQ(raw[0], 5);
  EXPECT_EQ(raw[1], 6);
  float weight = 0.0f;
  std::memcpy(&weight, raw + 8, sizeof(weight));
  EXPECT_FLOAT_EQ(weight, 0.7f);
}

TEST_F(GLModelTest, InfluencesOnVerticesTheMeshLacksAreDroppedWithALogLine) {
  aiMesh* mesh = MakeMesh(3, {{0, 1, 2}});
  // 3 is the first index past the end and 70000 lies far beyond it. The valid vertex 2 comes last
  // on purpose: bad influences are skipped one by one, without giving up the rest of the bone.
  AddBone(mesh, "bad", {{3, 0.5f}, {70000, 0.5f}, {2, 0.5f}}, 0.0f);
  // This mesh starts at shared vertex 3, exactly where an unchecked influence on vertex 3 of the
  // first mesh would be written.
  aiMesh* after = MakeMesh(3, {{0, 1, 2}});
  auto scene = MakeScene({mesh, after});
  lvtest::LogCapture log;
  ASSERT_TRUE(m_pModel->LoadScene(scene.get(), m_folder.Path() + "rig.fbx", false));
  EXPECT_TRUE(log.Contains("GLModel::LoadScene:: bone bad names vertex 3 of a mesh of 3"));
  const std::vector<GLModelVertexBones> bones = VertexBones(6);
  EXPECT_FLOAT_EQ(bones[2].m_fWeights[0], 0.5f);
  EXPECT_EQ(bones[3].m_fWeights[0], 0.0f);  // the next mesh's first vertex is untouched
}

TEST_F(GLModelTest, AMeshBeyondSixteenBitIndicesKeepsAnEmptyEntryAndTheOthersLoad) {
  aiMesh* small = MakeMesh(3, {{0, 1, 2}}, 0);
  // Index 65536 needs 17 bits and would become 0 in a uint16_t.
  aiMesh* huge = MakeMesh(65537, {{0, 1, 65536}}, 1);
  aiMesh* last = MakeMesh(4, {{0, 1, 2}, {1, 2, 3}}, 2);
  AddBone(huge, "skipped", {{65536, 1.0f}}, 0.0f);
  // Vertex 3 of this mesh is shared vertex 3 + 3 = 6, since the skipped mesh takes up no vertices.
  AddBone(last, "kept", {{3, 1.0f}}, 0.0f);
  // The highest index is 65535, the largest a uint16_t holds.
  aiMesh* limit = MakeMesh(65536, {{0, 1, 65535}}, 3);
  auto scene = MakeScene({small, huge, last, limit});
  lvtest::LogCapture log;
  ASSERT_TRUE(m_pModel->LoadScene(scene.get(), m_folder.Path() + "big.fbx", false));
  EXPECT_TRUE(log.Contains("has 65537 vertices, more than 16-bit indices address"));
  // The skipped mesh keeps its place in the list, so entry i still belongs to mesh i of the scene.
  ASSERT_EQ(m_pModel->m_vMeshes.size(), 4u);
  const GLModelMesh& skipped = m_pModel->m_vMeshes[1];
  EXPECT_EQ(skipped.m_nIndexCount, 0u);
  // The same base as the next mesh has, because nothing was stored in between. Its material index
  // is filled in even so.
  EXPECT_EQ(skipped.m_nBaseVertex, 3u);
  EXPECT_EQ(skipped.m_nMaterialIndex, 1u);
  const GLModelMesh& kept = m_pModel->m_vMeshes[2];
  EXPECT_EQ(kept.m_nIndexCount, 6u);
  EXPECT_EQ(kept.m_nBaseVertex, 3u);
  EXPECT_EQ(kept.m_nBaseIndex, 3u);
  EXPECT_EQ(kept.m_nMaterialIndex, 2u);
  // A mesh of exactly 65,536 vertices still fits.
  EXPECT_EQ(m_pModel->m_vMeshes[3].m_nIndexCount, 3u);
  // 3 vertices of the first mesh plus 4 of the third.
  EXPECT_EQ(m_pModel->m_vMeshes[3].m_nBaseVertex, 7u);
  // 3 + 6 + 3 = 12 indices, with none from the skipped mesh; the last of them is the limit mesh's
  // 65535.
  const auto indices = lvtest::ReadModelBuffer<uint16_t>(
      GL_ELEMENT_ARRAY_BUFFER, m_pModel->m_nBuffers[GLModel::kElementBuffer], 12);
  EXPECT_EQ(indices[11], 65535);
  // A bone that occurs only in a skipped mesh gets no number.
  EXPECT_EQ(m_pModel->m_mapBoneIndex.count("skipped"), 0u);
  // Reads just the first seven records, which cover the two small meshes; the limit mesh follows
  // them.
  const std::vector<GLModelVertexBones> bones = VertexBones(7);
  EXPECT_FLOAT_EQ(bones[6].m_fWeights[0], 1.0f);
}

TEST_F(GLModelTest, LoadingWithoutAServiceContextOrSceneMakesNoBuffersAndSaysSo) {
  aiMesh* mesh = MakeMesh(3, {{0, 1, 2}});
  auto* material = new aiMaterial();
  aiString path("lash.png");
  material->AddProperty(&path, AI_MATKEY_TEXTURE_DIFFUSE(0));
  auto scene = MakeScene({mesh}, {material});
  lvtest::LogCapture log;
  // Deliberately not given a service context, unlike the fixture's model.
  GLModel model;
  EXPECT_FALSE(model.LoadScene(scene.get(), "/res/lash.fbx", false));
  EXPECT_TRUE(log.Contains("GLModel::LoadScene:: no service context"));
  for (GLuint name : model.m_nBuffers) EXPECT_EQ(name, 0u);
  EXPECT_TRUE(model.m_mapTextureCache.empty());
  // The load fails, yet the material entry is there with its texture slot null, so a caller has to
  // go by the return value and not by the list.
  ASSERT_EQ(model.m_vMaterials.size(), 1u);
  EXPECT_EQ(model.m_vMaterials[0].m_pTextures[ServiceEngine::kGLModelTextureDiffuse], nullptr);

  // Cleared so that the next check cannot be met by a message from the first load.
  log.Clear();
  // The fixture's model has a context, so the null scene is what makes this load fail.
  EXPECT_FALSE(m_pModel->LoadScene(nullptr, "/res/none.fbx", false));
  EXPECT_TRUE(log.Contains("GLModel::LoadScene:: no scene for /res/none.fbx"));
}

}  // namespace
