#pragma once
// One GL program of the exported layer: its two shader texts, the shaders and the program,
// built from the texts or loaded from a program-binary file.
//
// Program-binary file: the 32-bit binary format (device byte order), then the program
// binary itself; its length is the file size minus 4. A file only loads on the device and
// driver that wrote it.

#include <GLES3/gl32.h>

#include <string>

namespace Lucernova {

class GLShaderProgram {
 public:
  GLShaderProgram() = default;
  ~GLShaderProgram() = default;  // the owner releases the GL objects on the GL thread
  GLShaderProgram(const GLShaderProgram&) = delete;
  GLShaderProgram& operator=(const GLShaderProgram&) = delete;

  // The text is stored as it stands when it holds "#version" anywhere, else after
  // `versionLine` and a line feed.
  void SetVertexSource(const std::string& text, const std::string& versionLine);
  void SetFragmentSource(const std::string& text, const std::string& versionLine);

  // Compiles the texts that are set (vertex first), then creates the program and attaches
  // every shader made. A shader that does not compile is logged and still attached, so the
  // link that follows fails.
  void Compile();
  // Links the created program; true when the link succeeded (the program is then linked).
  bool Link();

  // 0 when the shader compiled, else -1 with its info log logged.
  static int check_shader_compile_status(GLuint shader);
  // 0 when the program linked, else -1 with its info log logged.
  static int check_program_link_status(GLuint program);

  // Replaces whatever this object holds by the program of the binary file: 0, or -1 when
  // the file cannot be read, is shorter than its format word or is refused by the driver.
  int loadBinary(const std::string& path);
  // Writes the linked program's binary file; false when the program is not linked or the
  // file cannot be written. Throws std::runtime_error when the driver gives no binary.
  bool saveBinary(const std::string& path);

  // Deletes the shaders and the program; the texts stay.
  void Release();

  const std::string& GetVertexSource() const { return m_strVertexSource; }
  const std::string& GetFragmentSource() const { return m_strFragmentSource; }
  GLuint GetProgram() const { return m_nProgram; }
  bool IsCreated() const { return m_bCreated; }
  // Linked from the texts or loaded from a binary, and usable for drawing.
  bool IsLinked() const { return m_bLinked; }

 private:
  std::string m_strVertexSource;
  std::string m_strFragmentSource;
  GLuint m_nVertexShader = 0;
  GLuint m_nFragmentShader = 0;
  GLuint m_nProgram = 0;
  bool m_bCreated = false;
  bool m_bHasVertex = false;
  bool m_bHasFragment = false;
  bool m_bLinked = false;
};

// False for an empty path; otherwise whether the file opens for reading.
bool IsFileExist(const std::string& path);

}  // namespace Lucernova
