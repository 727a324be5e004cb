#pragma once
// One linked GL program with a cache of its uniform and attribute locations, and the builder
// of programs from shader texts, shader files and program-binary files.
//
// Program-binary file, in the device's byte order:
//   offset 0  uint32  binary format, as glGetProgramBinary reports it
//   offset 4  int32   length L of the program binary in bytes
//   offset 8  L bytes the program binary

#include <GLES3/gl32.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace ServiceEngine {

class GLProgram {
 public:
  GLProgram();
  ~GLProgram() = default;
  GLProgram(const GLProgram&) = delete;
  GLProgram& operator=(const GLProgram&) = delete;

  // Each stores the program made (0 on failure) and returns whether there is one. A define
  // list is one text of items separated by ";", each a macro name with an optional value
  // after a blank ("DIRECTIONAL_LIGHT_COUNT 4"); empty means no defines.
  bool InitFromFile(const std::string& vertexPath, const std::string& fragmentPath,
                    const std::string& defines);
  bool InitFromShaderData(const char* vertexText, const char* fragmentText,
                          const std::string& defines);
  bool InitFromBinaryFile(const std::string& path);
  // Deletes the GL program and forgets every cached location.
  void Release();

  // Cached after the first answer; a name GL does not know (-1) is asked again at each use.
  GLint GetUniformLocation(const char* name);
  GLint GetAttribLocation(const char* name);

  // The setters act on the program current in GL; a missing name is logged and ignored.
  void SetVertexAttribPointer(const char* name, GLint size, GLenum type, bool normalized,
                              GLsizei stride, const void* pointer);
  void SetUniform1i(const char* name, GLint value);
  void SetUniform1f(const char* name, GLfloat value);
  void SetUniform2f(const char* name, GLfloat v0, GLfloat v1);
  void SetUniform3f(const char* name, GLfloat v0, GLfloat v1, GLfloat v2);
  void SetUniform4f(const char* name, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3);
  // Logged under the scalar setter's name, "SetUniform1i", when the uniform is missing.
  void SetUniform1iv(const char* name, GLsizei count, const GLint* values);
  void SetUniform1fv(const char* name, GLsizei count, const GLfloat* values);
  void SetUniform3fv(const char* name, GLsizei count, const GLfloat* values);
  void SetUniform4fv(const char* name, GLsizei count, const GLfloat* values);
  void SetUniformMatrix2fv(const char* name, GLsizei count, bool transpose, const GLfloat* values);
  void SetUniformMatrix3fv(const char* name, GLsizei count, bool transpose, const GLfloat* values);
  void SetUniformMatrix4fv(const char* name, GLsizei count, bool transpose, const GLfloat* values);

  GLuint m_nProgramHandle = 0;
  // Uniforms and attributes together: their names differ in every shader of the library.
  std::unordered_map<std::string, GLint> m_mapLocation;
  bool m_bIsValid = false;

 private:
  template <typename Lookup>
  GLint CachedLocation(const char* name, Lookup lookup);
  // The uniform's location, or -1 after logging "<setter> there is no uniform called: ...".
  GLint UniformForSetter(const char* setter, const char* name);
  bool Store(GLuint handle);
};

class GLProgramDSP {
 public:
  // Each returns the GL program (or shader) name, 0 on failure; a failure leaves no GL
  // object behind.
  static GLuint GenerateFromFile(const std::string& vertexPath, const std::string& fragmentPath,
                                 const std::string& defines);
  static GLuint GenerateFromShaderData(const char* vertexText, const char* fragmentText,
                                       const std::string& defines);
  // The defines come first, one "#define" line each, then an empty line, then the text with
  // every line comment turned into a line feed and every carriage return removed.
  static GLuint GenerateShaderHandle(GLenum type, const char* text, const std::string& defines);
  // Rejects a file shorter than its header or than its stated length before reading the
  // binary, and a binary the driver will not link.
  static GLuint GenerateFromBinaryFile(const std::string& path);
  // Writes the program-binary file of a linked program; false, logged, when the driver gives
  // no binary or the file cannot be written.
  static bool SaveBinary(GLuint program, const std::string& path);
};

}  // namespace ServiceEngine
