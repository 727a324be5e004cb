#pragma once
// Model files written by the 3D model tests: a scratch folder removed with its owner, OBJ
// and MTL text built from vertex and face lists, and reading a GL buffer back.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lvtest {

// A new folder under the system's temporary folder, deleted with everything in it.
class ModelScratchFolder {
 public:
  ModelScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lv_model_files_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    EXPECT_FALSE(m_path.empty()) << "no scratch folder";
  }
  ~ModelScratchFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  ModelScratchFolder(const ModelScratchFolder&) = delete;
  ModelScratchFolder& operator=(const ModelScratchFolder&) = delete;

  // The folder, ending in "/".
  std::string Path() const { return m_path + "/"; }

  // Writes `text` to the file `name` below the folder, making its folders; its full path.
  std::string Write(const std::string& name, const std::string& text) const {
    const std::filesystem::path full = std::filesystem::path(m_path) / name;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary);
    out << text;
    EXPECT_TRUE(out.good()) << "cannot write " << full;
    return full.string();
  }

 private:
  std::string m_path;
};

// One object of an OBJ file. Indices are 0-based into the object's own lists; the writer
// turns them into the file's 1-based, file-wide numbers. A face is a list of vertex indices
// that name the same position, coordinate and normal (given when the lists are not empty);
// a face of 2 indices is written as a line ("l"), of 1 as a point ("p").
struct ObjMesh {
  std::string name;
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 2>> texCoords;  // empty, or one per position
  std::vector<std::array<float, 3>> normals;    // empty, or one per position
  std::vector<std::vector<int>> faces;
  std::string material;  // "usemtl" name, empty for none
};

// The text of an OBJ file holding `meshes` in order, with "mtllib" when `mtl` is not empty.
inline std::string ObjText(const std::vector<ObjMesh>& meshes, const std::string& mtl = "") {
  std::ostringstream out;
  out.precision(9);
  if (!mtl.empty()) out << "mtllib " << mtl << "\n";
  int base = 1;
  for (const ObjMesh& mesh : meshes) {
    out << "o " << mesh.name << "\n";
    for (const auto& p : mesh.positions) out << "v " << p[0] << " " << p[1] << " " << p[2] << "\n";
    for (const auto& t : mesh.texCoords) out << "vt " << t[0] << " " << t[1] << "\n";
    for (const auto& n : mesh.normals) out << "vn " << n[0] << " " << n[1] << " " << n[2] << "\n";
    if (!mesh.material.empty()) out << "usemtl " << mesh.material << "\n";
    for (const std::vector<int>& face : mesh.faces) {
      out << (face.size() == 1 ? "p" : face.size() == 2 ? "l" : "f");
      for (int index : face) {
        const int n = base + index;
        out << " " << n;
        if (face.size() >= 3 && (!mesh.texCoords.empty() || !mesh.normals.empty())) {
          out << "/";
          if (!mesh.texCoords.empty()) out << n;
          if (!mesh.normals.empty()) out << "/" << n;
        }
      }
      out << "\n";
    }
    base += static_cast<int>(mesh.positions.size());
  }
  return out.str();
}

// The text of an MTL file with one diffuse-coloured material per name.
inline std::string MtlText(const std::vector<std::string>& names) {
  std::ostringstream out;
  for (const std::string& name : names) {
    out << "newmtl " << name << "\nKd 0.5 0.5 0.5\n";
  }
  return out.str();
}

// A unit square in the z = 0 plane facing +z, as two triangles (0, 1, 2) and (0, 2, 3),
// moved by (dx, dy), with coordinates and normals when asked.
inline ObjMesh SquareMesh(const std::string& name, float dx, float dy, bool texCoords,
                          bool normals) {
  ObjMesh mesh;
  mesh.name = name;
  mesh.positions = {{dx, dy, 0.0f}, {dx + 1, dy, 0.0f}, {dx + 1, dy + 1, 0.0f}, {dx, dy + 1, 0.0f}};
  if (texCoords) mesh.texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  if (normals) mesh.normals.assign(4, {0.0f, 0.0f, 1.0f});
  mesh.faces = {{0, 1, 2}, {0, 2, 3}};
  return mesh;
}

// The first `count` elements of a GL buffer object, through a read mapping.
template <typename T>
std::vector<T> ReadModelBuffer(GLenum target, GLuint name, size_t count) {
  std::vector<T> out(count);
  if (count == 0) return out;
  glBindBuffer(target, name);
  const GLsizeiptr bytes = static_cast<GLsizeiptr>(count * sizeof(T));
  void* mapped = glMapBufferRange(target, 0, bytes, GL_MAP_READ_BIT);
  EXPECT_NE(mapped, nullptr) << "buffer " << name << " cannot be mapped";
  if (mapped != nullptr) std::memcpy(out.data(), mapped, static_cast<size_t>(bytes));
  glUnmapBuffer(target);
  glBindBuffer(target, 0);
  return out;
}

}  // namespace lvtest
