// The object model on the shared surfaceless context, with OBJ files written by the tests:
// the mesh table and the stored indices of one and of two meshes, loading once, a missing
// file then a good one, generated normals, attributes one mesh lacks, faces that are not
// triangles and the 16-bit vertex limit.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "service/core/ServiceContext.h"
#include "service/mesh3d/ModelFileTestSupport.h"
#include "service/mesh3d/ObjectModel.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using ServiceEngine::ObjectModel;

// The post-processing of the lit-material cell: tangent space, joined vertices,
// triangulation and smooth normals.
constexpr unsigned int kCellFlags = aiProcess_CalcTangentSpace | aiProcess_JoinIdenticalVertices |
                                    aiProcess_Triangulate | aiProcess_GenSmoothNormals;

// Each test writes OBJ text into its own scratch folder, loads it through a model from NewModel,
// then compares the model's counts and mesh entries, and the buffers read back from GL, with
// values worked out by hand. The service context is created in SetUp and dropped in TearDown.
// Models are locals of the test body, so they are destroyed before the context whose raw pointer
// they were given.
class ObjectModelTest : public lvtest::GLTest {
 protected:
  // The base SetUp runs first and the base TearDown last, so the service context exists only while
  // the GL test environment is set up.
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  void TearDown() override {
    // Reset here rather than left to the member's destructor, which would run only after the base
    // TearDown.
    m_context.reset();
    lvtest::GLTest::TearDown();
  }

  // The model gets a raw pointer to the context, so it must not be kept beyond the end of the test
  // body.
  std::unique_ptr<ObjectModel> NewModel() { return std::make_unique<ObjectModel>(m_context.get()); }

  // Reads as many 16-bit values as the model reports indices. A model with no indices gives an
  // empty vector without touching GL.
  std::vector<uint16_t> StoredIndices(const ObjectModel& model) {
    return lvtest::ReadModelBuffer<uint16_t>(GL_ELEMENT_ARRAY_BUFFER, model.GetElementBuffer(),
                                             model.GetIndexCount());
  }
  // Reads `components` floats for every vertex of the whole model, tightly packed: 4 vertices with
  // 3 components give 12 floats. A buffer shorter than that cannot be mapped over the range, which
  // ReadModelBuffer reports as a test failure.
  std::vector<float> Stored(GLuint buffer, const ObjectModel& model, int components) {
    return lvtest::ReadModelBuffer<float>(GL_ARRAY_BUFFER, buffer,
                                          static_cast<size_t>(components) * model.GetVertexCount());
  }

  lvtest::ModelScratchFolder m_folder;
  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
};

// The two triangles have six corners, but corners 0 and 2 are shared and equal in position,
// coordinate and normal. Joining identical vertices therefore leaves 4 vertices for the 6 indices.
TEST_F(ObjectModelTest, OneMeshGivesItsCountsItsEntryAndTheFileIndices) {
  const std::string path =
      m_folder.Write("square.obj", lvtest::ObjText({lvtest::SquareMesh("a", 0, 0, true, true)}));
  auto model = NewModel();
  ASSERT_TRUE(model->Load(path, kCellFlags));
  EXPECT_TRUE(model->IsLoaded());
  EXPECT_EQ(model->GetVertexCount(), 4u);
  EXPECT_EQ(model->GetIndexCount(), 6u);
  ASSERT_EQ(model->GetMeshEntries().size(), 1u);
  const ObjectModel::MeshEntry& entry = model->GetMeshEntries()[0];
  EXPECT_EQ(entry.nIndexCount, 6u);
  EXPECT_EQ(entry.nBaseVertex, 0u);
  EXPECT_EQ(entry.nBaseIndex, 0u);
  // The file names no material, so the expected index is taken from the imported scene rather than
  // written as a number.
  EXPECT_EQ(entry.nMaterialIndex, model->GetScene()->mMeshes[0]->mMaterialIndex);
  EXPECT_EQ(StoredIndices(*model), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));

  // Every attribute is present and uploaded as it stands in the arrays.
  EXPECT_TRUE(model->HasPositions() && model->HasNormals() && model->HasTexCoords() &&
              model->HasTangents());
  const GLuint buffers[] = {model->GetPositionBuffer(), model->GetTexCoordBuffer(),
                            model->GetNormalBuffer(),   model->GetTangentBuffer(),
                            model->GetBinormalBuffer(), model->GetElementBuffer()};
  // GL uses 0 for "no buffer", so a nonzero name shows that a buffer was made for the attribute.
  for (GLuint name : buffers) EXPECT_NE(name, 0u);
  EXPECT_EQ(Stored(model->GetPositionBuffer(), *model, 3),
            (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
  EXPECT_EQ(Stored(model->GetTexCoordBuffer(), *model, 2),
            (std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1}));
  const std::vector<float> normals = Stored(model->GetNormalBuffer(), *model, 3);
  const std::vector<float> tangents = Stored(model->GetTangentBuffer(), *model, 3);
  const std::vector<float> binormals = Stored(model->GetBinormalBuffer(), *model, 3);
  // Vertex v starts at float 3 * v. In a unit vector, one component close to 1 forces the other
  // two close to 0, so a single check per vector is enough.
  for (int v = 0; v < 4; ++v) {
    EXPECT_NEAR(normals[3 * v + 2], 1.0f, 1e-6f);
    EXPECT_NEAR(tangents[3 * v + 0], 1.0f, 1e-5f);  // u grows along x
    EXPECT_NEAR(binormals[3 * v + 1], 1.0f, 1e-5f);  // v grows along y
  }
  // The arrays in main memory are still there after the upload: 4 vertices of 3 floats.
  EXPECT_EQ(model->GetPositions().size(), 12u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The square contributes 4 vertices and 6 indices, so the triangle's entry starts at vertex 4 and
// index 6. Its local indices 0, 1, 2 are stored as 4, 5, 6.
TEST_F(ObjectModelTest, SecondMeshStartsAtTheFirstMeshCountsAndItsIndicesIncludeItsBaseVertex) {
  lvtest::ObjMesh triangle;
  triangle.name = "b";
  triangle.positions = {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
  triangle.texCoords = {{0, 0}, {1, 0}, {0, 1}};
  triangle.normals.assign(3, {0, 0, 1});
  triangle.faces = {{0, 1, 2}};
  const std::string path = m_folder.Write(
      "two.obj", lvtest::ObjText({lvtest::SquareMesh("a", 0, 0, true, true), triangle}));
  auto model = NewModel();
  ASSERT_TRUE(model->Load(path, kCellFlags));
  ASSERT_EQ(model->GetMeshEntries().size(), 2u);
  EXPECT_EQ(model->GetVertexCount(), 7u);
  EXPECT_EQ(model->GetIndexCount(), 9u);
  const ObjectModel::MeshEntry& second = model->GetMeshEntries()[1];
  EXPECT_EQ(second.nIndexCount, 3u);
  EXPECT_EQ(second.nBaseVertex, 4u);
  EXPECT_EQ(second.nBaseIndex, 6u);
  EXPECT_EQ(second.nMaterialIndex, model->GetScene()->mMeshes[1]->mMaterialIndex);
  // One draw of the whole list reaches the second mesh's own vertices.
  EXPECT_EQ(StoredIndices(*model), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6}));
  const std::vector<float> positions = Stored(model->GetPositionBuffer(), *model, 3);
  // Skips the square's 4 vertices of 3 floats, leaving the triangle's own positions.
  EXPECT_EQ(std::vector<float>(positions.begin() + 12, positions.end()),
            (std::vector<float>{5, 0, 0, 6, 0, 0, 5, 1, 0}));
}

// Walks the scene held by a loaded model again, this time with local indices. The triangle then
// keeps 0, 1, 2, and a draw has to add its base vertex 4. The entries' base values are the same as
// in the file-wide numbering.
TEST_F(ObjectModelTest, LocalWalkOfTheSameSceneKeepsEachMeshsIndicesLocal) {
  lvtest::ObjMesh triangle;
  triangle.name = "b";
  triangle.positions = {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
  triangle.faces = {{0, 1, 2}};
  const std::string path = m_folder.Write(
      "local.obj", lvtest::ObjText({lvtest::SquareMesh("a", 0, 0, false, false), triangle}));
  auto model = NewModel();
  ASSERT_TRUE(model->Load(path, kCellFlags));
  ASSERT_NE(model->GetScene(), nullptr);
  ServiceEngine::SceneMeshArrays local;
  ASSERT_EQ(ServiceEngine::WalkSceneMeshes(*model->GetScene(), ServiceEngine::SceneIndexBase::kLocal,
                                           local),
            ServiceEngine::SceneMeshWalkResult::kOk);
  EXPECT_EQ(local.vecIndices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 0, 1, 2}));
  ASSERT_EQ(local.vecEntries.size(), 2u);
  EXPECT_EQ(local.vecEntries[1].nBaseVertex, 4u);
  EXPECT_EQ(local.vecEntries[1].nBaseIndex, 6u);
  // Every array spans all vertices, the ones no mesh carries included.
  EXPECT_EQ(local.vecTexCoords.size(), 2u * local.nVertexCount);
  // The array is filled to full length although neither mesh has coordinates, so this flag, not
  // the array's size, tells whether the data is real.
  EXPECT_FALSE(local.bHasTexCoords);
  // The index base changes only the indices; the positions match those the model gathered when
  // loading.
  EXPECT_EQ(local.vecPositions, model->GetPositions());
}

TEST_F(ObjectModelTest, ASecondLoadReadsNothingAndKeepsTheBuffers) {
  const std::string path =
      m_folder.Write("once.obj", lvtest::ObjText({lvtest::SquareMesh("a", 0, 0, true, true)}));
  auto model = NewModel();
  ASSERT_TRUE(model->Load(path, kCellFlags));
  const GLuint positions = model->GetPositionBuffer();
  const GLuint elements = model->GetElementBuffer();
  // With the file gone, a second attempt to read it would have to fail, so success below means the
  // file was not opened again.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  // Capturing starts after the first load, so only messages of the second one count.
  lvtest::LogCapture log;
  EXPECT_TRUE(model->Load(path, kCellFlags));
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_EQ(model->GetPositionBuffer(), positions);
  EXPECT_EQ(model->GetElementBuffer(), elements);
  EXPECT_EQ(model->GetIndexCount(), 6u);
}

// Covers an absent file, an empty one, one with an unknown extension and an OBJ with only a
// comment line. One model goes through all four, so each failure must leave it without buffers and
// able to load the good file at the end.
TEST_F(ObjectModelTest, AFileThatCannotBeLoadedLogsAndALaterGoodFileLoads) {
  const std::string missing = m_folder.Path() + "missing.obj";
  const std::string empty = m_folder.Write("empty.obj", "");
  const std::string unknown = m_folder.Write("garbage.xyz1", std::string("\x01\x02\x03", 3));
  const std::string comments = m_folder.Write("comments.obj", "# no geometry\n");
  const std::string cases[] = {missing, empty, unknown, comments};
  auto model = NewModel();
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    lvtest::LogCapture log;
    EXPECT_FALSE(model->Load(path, kCellFlags));
    EXPECT_FALSE(model->IsLoaded());
    // Other messages may be logged as well; one entry with both the path and the tag is enough.
    bool logged = false;
    for (const lvtest::LogEntry& e : log.Entries()) {
      logged = logged || (e.text.find("fail to load file:" + path) != std::string::npos &&
                          e.tag == "ServiceEngine");
    }
    EXPECT_TRUE(logged);
    EXPECT_EQ(model->GetPositionBuffer(), 0u);
    EXPECT_EQ(model->GetElementBuffer(), 0u);
    EXPECT_EQ(model->GetIndexCount(), 0u);
  }
  const std::string good =
      m_folder.Write("good.obj", lvtest::ObjText({lvtest::SquareMesh("a", 0, 0, true, true)}));
  EXPECT_TRUE(model->Load(good, kCellFlags));
  EXPECT_EQ(model->GetIndexCount(), 6u);
}

// The encoded form is a marker line followed by two lowercase hex digits per byte, high half
// first: the leading "o" of the text, 0x6f, becomes "6f". The counts must equal those of the same
// square loaded as plain text.
TEST_F(ObjectModelTest, EncodedResourceFileLoadsAsItsPlainText) {
  const std::string plain = lvtest::ObjText({lvtest::SquareMesh("a", 0, 0, true, true)});
  std::string encoded = "#LVRES1\n";
  static const char kDigits[] = "0123456789abcdef";
  // The unsigned type keeps c >> 4 within 0..15; a negative char would index outside the digit
  // table.
  for (unsigned char c : plain) {
    encoded += kDigits[c >> 4];
    encoded += kDigits[c & 15];
  }
  const std::string path = m_folder.Write("encoded.obj", encoded);
  auto model = NewModel();
  ASSERT_TRUE(model->Load(path, kCellFlags));
  EXPECT_EQ(model->GetVertexCount(), 4u);
  EXPECT_EQ(model->GetIndexCount(), 6u);
}

TEST_F(ObjectModelTest, ModelWithoutNormalsOrCoordinatesGetsGeneratedNormalsOnly) {
  const std::string path =
      m_folder.Write("bare.obj", lvtest::ObjText({lvtest::SquareMesh("a", 0, 0, false, false)}));
  auto model = NewModel();
  ASSERT_TRUE(model->Load(path, kCellFlags));
  ASSERT_TRUE(model->HasNormals());
  ASSERT_NE(model->GetNormalBuffer(), 0u);
  const std::vector<float> normals = Stored(model->GetNormalBuffer(), *model, 3);
  ASSERT_EQ(normals.size(), 12u);
  for (int v = 0; v < 4; ++v) {
    // Only the axis is checked, so a generated normal may point to either side of the plane.
    EXPECT_NEAR(std::fabs(normals[3 * v + 2]), 1.0f, 1e-5f);
  }
  // Nothing to derive coordinates or a tangent frame from: those buffers do not exist.
  EXPECT_FALSE(model->HasTexCoords());
  EXPECT_FALSE(model->HasTangents());
  EXPECT_EQ(model->GetTexCoordBuffer(), 0u);
  EXPECT_EQ(model->GetTangentBuffer(), 0u);
  EXPECT_EQ(model->GetBinormalBuffer(), 0u);
}

TEST_F(ObjectModelTest, MeshWithoutAnAttributeAnotherMeshHasLeavesZerosInItsRange) {
  // Without post-processing nothing is generated, so the second square has no coordinates.
  const std::string path = m_folder.Write(
      "mixed.obj", lvtest::ObjText({lvtest::SquareMesh("a", 0, 0, true, true),
                                    lvtest::SquareMesh("b", 3, 0, false, true)}));
  auto model = NewModel();
  ASSERT_TRUE(model->Load(path, 0));
  ASSERT_EQ(model->GetMeshEntries().size(), 2u);
  // The start of the second range comes from the entry because, with no joining, the vertex count
  // need not be 4 per square.
  const uint32_t base = model->GetMeshEntries()[1].nBaseVertex;
  ASSERT_GT(base, 0u);
  ASSERT_TRUE(model->HasTexCoords());
  const std::vector<float> uv = Stored(model->GetTexCoordBuffer(), *model, 2);
  ASSERT_EQ(uv.size(), 2u * model->GetVertexCount());
  bool firstHasNonZero = false;
  // Some of the first square's coordinates are truly 0, so one nonzero value is all that is asked.
  // It rules out a buffer that is zero throughout, which would pass the next loop too.
  for (uint32_t i = 0; i < 2 * base; ++i) firstHasNonZero = firstHasNonZero || uv[i] != 0.0f;
  EXPECT_TRUE(firstHasNonZero);
  for (size_t i = 2 * base; i < uv.size(); ++i) EXPECT_EQ(uv[i], 0.0f) << i;
}

TEST_F(ObjectModelTest, FacesThatAreNotTrianglesAreLeftOut) {
  // Without triangulation the square stays one face of four indices; the line and the
  // point are faces of two and one.
  lvtest::ObjMesh mesh;
  mesh.name = "mixed";
  mesh.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
  // In order: a square, a triangle, a line and a point. The line and the point reuse the
  // triangle's vertices.
  mesh.faces = {{0, 1, 2, 3}, {4, 5, 6}, {4, 5}, {6}};
  const std::string path = m_folder.Write("faces.obj", lvtest::ObjText({mesh}));
  auto model = NewModel();
  lvtest::LogCapture log;
  ASSERT_TRUE(model->Load(path, 0));
  uint32_t entryIndices = 0;
  // Summed over the entries, so the test does not depend on how many meshes the importer makes
  // from these faces.
  for (const ObjectModel::MeshEntry& entry : model->GetMeshEntries()) {
    entryIndices += entry.nIndexCount;
  }
  EXPECT_EQ(model->GetIndexCount(), 3u);
  EXPECT_EQ(entryIndices, 3u);
  const std::vector<uint16_t> indices = StoredIndices(*model);
  ASSERT_EQ(indices.size(), 3u);
  const std::vector<float> positions = Stored(model->GetPositionBuffer(), *model, 3);
  // The one triangle kept is the one along x = 2..4.
  for (uint16_t index : indices) {
    // Keeps the read below inside the array. The x value then tells the faces apart: the square's
    // corners have x of 0 or 1, the triangle's 2 to 4.
    ASSERT_LT(3u * index, positions.size());
    EXPECT_GE(positions[3 * index], 2.0f);
  }
  EXPECT_TRUE(log.Contains("faces that are not triangles"));
}

TEST_F(ObjectModelTest, SixteenBitIndicesLimitTheVertexCount) {
  struct Case {
    int triangles;
    bool extraPoint;  // one more vertex, in a point face that is left out
    bool loads;
  };
  // 21,845 triangles and a point make 65,536 vertices (the last index 65,535); 23,334
  // triangles make 70,002.
  const Case cases[] = {{21845, true, true}, {23334, false, false}};
  ASSERT_GT(sizeof(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.triangles);
    std::string text = "o big\n";
    const int vertices = 3 * c.triangles + (c.extraPoint ? 1 : 0);
    // Enough to avoid regrowth: a vertex line takes at most 11 characters and a face line at most
    // 20 for three vertices.
    text.reserve(static_cast<size_t>(vertices) * 24);
    char line[64];
    for (int v = 0; v < vertices; ++v) {
      // Gives every vertex its own position: v = 65535 becomes (535, 65).
      std::snprintf(line, sizeof(line), "v %d %d 0\n", v % 1000, v / 1000);
      text += line;
    }
    for (int t = 0; t < c.triangles; ++t) {
      // OBJ numbers start at 1, so triangle 0 is "1 2 3". No two triangles share a vertex.
      std::snprintf(line, sizeof(line), "f %d %d %d\n", 3 * t + 1, 3 * t + 2, 3 * t + 3);
      text += line;
    }
    // The point names the last vertex, whose 1-based number equals the count.
    if (c.extraPoint) text += "p " + std::to_string(vertices) + "\n";
    const std::string path = m_folder.Write("big.obj", text);
    auto model = NewModel();
    lvtest::LogCapture log;
    EXPECT_EQ(model->Load(path, 0), c.loads);
    if (c.loads) {
      EXPECT_EQ(model->GetVertexCount(), 65536u);
      EXPECT_EQ(model->GetIndexCount(), 3u * c.triangles);
      const std::vector<uint16_t> indices = StoredIndices(*model);
      ASSERT_FALSE(indices.empty());
      // The last triangle ends at 3 * 21845 - 1 = 65534. Index 65535 belongs to the point's
      // vertex, which is counted and stored although its face is left out.
      EXPECT_EQ(indices.back(), 3u * c.triangles - 1);
    } else {
      EXPECT_TRUE(log.Contains("fail to load file:" + path));
      // The message must give the count that was too large, here 70002.
      EXPECT_TRUE(log.Contains(std::to_string(vertices) + " vertices"));
      EXPECT_EQ(model->GetPositionBuffer(), 0u);
      EXPECT_FALSE(model->IsLoaded());
    }
  }
}

TEST_F(ObjectModelTest, ReleaseFreesTheBuffersAndKeepsTheLoadedFlag) {
  const std::string path =
      m_folder.Write("release.obj", lvtest::ObjText({lvtest::SquareMesh("a", 0, 0, true, true)}));
  auto model = NewModel();
  ASSERT_TRUE(model->Load(path, kCellFlags));
  // Saved first because the getter returns 0 after the release, and the old name is needed to ask
  // GL about it.
  const GLuint positions = model->GetPositionBuffer();
  model->Release();
  EXPECT_TRUE(model->IsLoaded());
  EXPECT_EQ(model->GetPositionBuffer(), 0u);
  EXPECT_EQ(model->GetElementBuffer(), 0u);
  EXPECT_EQ(model->GetVertexCount(), 0u);
  EXPECT_EQ(model->GetIndexCount(), 0u);
  EXPECT_FALSE(model->HasNormals());
  EXPECT_TRUE(model->GetPositions().empty());
  // Shows that the buffer was deleted in GL and not merely forgotten by the model.
  EXPECT_EQ(glIsBuffer(positions), static_cast<GLboolean>(GL_FALSE));
}

}  // namespace
