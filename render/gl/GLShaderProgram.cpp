/*
 * Builds a GL program either from two shader texts or from a saved binary, and writes a linked
 * program back to such a file. The text path runs in the order set sources, Compile, Link;
 * loadBinary replaces all three and leaves the program linked. Both paths end in the same
 * m_nProgram, m_bCreated and m_bLinked, which Link, saveBinary and Release test before touching
 * GL. Failures are logged and mostly returned as values, but saveBinary throws when the driver
 * offers no binary.
 */
#include "render/gl/GLShaderProgram.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/log/Log.h"
#include "core/FileStream.h"
#include "core/GLInfoLog.h"
#include "service/gl/GLUtils.h"

namespace Lucernova {

namespace {

// Load and save both use this as the offset of the program binary within the file, so they must
// agree on it.
constexpr std::size_t kFormatWordSize = 4;

std::string WithVersionLine(const std::string& text, const std::string& versionLine) {
  if (text.find("#version") != std::string::npos) return text;
  // The line feed is needed because a "#version" directive runs to the end of its line.
  return versionLine + "\n" + text;
}

GLuint CompileShader(GLenum type, const std::string& text) {
  const GLuint shader = glCreateShader(type);
  const char* source = text.c_str();
  const GLint length = static_cast<GLint>(text.size());
  glShaderSource(shader, 1, &source, &length);
  glCompileShader(shader);
  // The status is only logged here; the shader is returned either way, and the failure takes
  // effect at the link.
  GLShaderProgram::check_shader_compile_status(shader);
  return shader;
}

}  // namespace

void GLShaderProgram::SetVertexSource(const std::string& text, const std::string& versionLine) {
  m_strVertexSource = WithVersionLine(text, versionLine);
  m_bHasVertex = true;
}

void GLShaderProgram::SetFragmentSource(const std::string& text,
                                        const std::string& versionLine) {
  m_strFragmentSource = WithVersionLine(text, versionLine);
  m_bHasFragment = true;
}

void GLShaderProgram::Compile() {
  if (m_bHasVertex) m_nVertexShader = CompileShader(GL_VERTEX_SHADER, m_strVertexSource);
  if (m_bHasFragment) {
    m_nFragmentShader = CompileShader(GL_FRAGMENT_SHADER, m_strFragmentSource);
  }
  m_nProgram = glCreateProgram();
  if (m_bHasVertex) glAttachShader(m_nProgram, m_nVertexShader);
  if (m_bHasFragment) glAttachShader(m_nProgram, m_nFragmentShader);
  m_bCreated = true;
  // A new program has to pass Link before IsLinked, and with it drawing and saving, accepts it.
  m_bLinked = false;
}

bool GLShaderProgram::Link() {
  if (!m_bCreated) return false;
  glLinkProgram(m_nProgram);
  // A failed link leaves m_bCreated set, so Release still deletes the program.
  m_bLinked = check_program_link_status(m_nProgram) == 0;
  return m_bLinked;
}

int GLShaderProgram::check_shader_compile_status(GLuint shader) {
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled == GL_TRUE) return 0;
  LV_LOGE(LV_TAG_SDK, "[%s:%d]:Compiled Shader Program Fail\n", "check_shader_compile_status",
          __LINE__);
  const std::string info = LVCore::ShaderInfoLog(shader);
  if (!info.empty()) {
    LV_LOGE(LV_TAG_SDK, "[%s:%d]: Exception = %s\n", "check_shader_compile_status", __LINE__,
            info.c_str());
  }
  return -1;
}

int GLShaderProgram::check_program_link_status(GLuint program) {
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked == GL_TRUE) return 0;
  LV_LOGE(LV_TAG_SDK, "[%s:%d]:Link Shader Program Fail\n", "check_program_link_status",
          __LINE__);
  const std::string info = LVCore::ProgramInfoLog(program);
  if (!info.empty()) {
    LV_LOGE(LV_TAG_SDK, "[%s:%d]: Exception = %s\n", "check_program_link_status", __LINE__,
            info.c_str());
  }
  return -1;
}

int GLShaderProgram::loadBinary(const std::string& path) {
  // Emptied before the file is even opened, so a failed load does not bring the previous program
  // back. Dropping the texts and their flags keeps a later Compile from mixing old sources in.
  if (m_bCreated) {
    Release();
    m_strVertexSource.clear();
    m_strFragmentSource.clear();
    m_bHasVertex = false;
    m_bHasFragment = false;
  }
  std::unique_ptr<LVCore::FileStream> file =
      LVCore::FileStream::Open(path.c_str(), LVCore::FileStream::kModeRead);
  if (!file) {
    LV_LOGE(LV_TAG_SDK, "[%s:%d]: Exception = %s\n", "loadBinary", __LINE__, path.c_str());
    return -1;
  }
  const long size = file->GetSize();
  // The comparison is signed, so a negative size is turned away too. A file of exactly 4 bytes
  // passes with an empty binary and is left to the link check.
  if (size < static_cast<long>(kFormatWordSize)) {
    LV_LOGE(LV_TAG_SDK, "[%s:%d]: Exception = %s\n", "loadBinary", __LINE__,
            (path + ": " + std::to_string(size) +
             " bytes are shorter than the 4-byte binary format word")
                .c_str());
    return -1;
  }
  // A short read leaves the rest zero; the driver then refuses the binary.
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size), 0);
  file->Read(bytes.data(), 1, bytes.size());
  file.reset();

  uint32_t format = 0;
  // memcpy reads the word without any alignment demand on the buffer. For a file of 1028 bytes,
  // the driver then gets the 1024 bytes that follow.
  std::memcpy(&format, bytes.data(), kFormatWordSize);
  const GLuint program = glCreateProgram();
  glProgramBinary(program, static_cast<GLenum>(format), bytes.data() + kFormatWordSize,
                  static_cast<GLsizei>(bytes.size() - kFormatWordSize));
  // An unknown format word is an error of the call itself; the link check below reports it.
  ServiceEngine::GLUtils::ClearPendingErrors();
  // The new name stays in a local until the driver accepts it, so a refusal leaves this object
  // without a program.
  if (check_program_link_status(program) != 0) {
    // Nothing uses a refused program again; a compile from the texts creates a new one.
    glDeleteProgram(program);
    return -1;
  }
  m_nProgram = program;
  m_bCreated = true;
  m_bLinked = true;
  return 0;
}

bool GLShaderProgram::saveBinary(const std::string& path) {
  if (!m_bLinked) return false;
  GLint length = 0;
  glGetProgramiv(m_nProgram, GL_PROGRAM_BINARY_LENGTH, &length);
  // A length of 0 means the driver has no binary to give for this program.
  if (length <= 0) throw std::runtime_error("This Platform Don't Support Binary Format");
  std::vector<unsigned char> bytes(static_cast<std::size_t>(length) + kFormatWordSize, 0);
  GLenum format = 0;
  GLsizei written = 0;
  // The binary goes in after the gap for the format word, which is only known once this call
  // returns.
  glGetProgramBinary(m_nProgram, length, &written, &format, bytes.data() + kFormatWordSize);
  const uint32_t formatWord = static_cast<uint32_t>(format);
  std::memcpy(bytes.data(), &formatWord, kFormatWordSize);

  std::unique_ptr<LVCore::FileStream> file =
      LVCore::FileStream::Open(path.c_str(), LVCore::FileStream::kModeWrite);
  if (!file) {
    LV_LOGE(LV_TAG_SDK, "[%s:%d]: Exception = %s\n", "saveBinary", __LINE__, path.c_str());
    return false;
  }
  const std::size_t total = static_cast<std::size_t>(length) + kFormatWordSize;
  // The flush counts as part of the write, so true is returned only after both succeed.
  if (file->Write(bytes.data(), 1, total) != total || !file->Flush()) {
    LV_LOGE(LV_TAG_SDK, "[%s:%d]: Exception = %s\n", "saveBinary", __LINE__,
            (path + ": the binary was not written in full").c_str());
    return false;
  }
  return true;
}

void GLShaderProgram::Release() {
  if (!m_bCreated) return;
  // GL postpones deleting a program that is still in use, so it is taken out of use first.
  glUseProgram(0);
  // A program loaded from a binary has no shaders of its own.
  const bool vertex = m_bHasVertex && m_nVertexShader != 0;
  const bool fragment = m_bHasFragment && m_nFragmentShader != 0;
  // A shader that is deleted while attached lives on until it is detached, hence detach before
  // delete.
  if (vertex) glDetachShader(m_nProgram, m_nVertexShader);
  if (fragment) glDetachShader(m_nProgram, m_nFragmentShader);
  if (vertex) glDeleteShader(m_nVertexShader);
  if (fragment) glDeleteShader(m_nFragmentShader);
  glDeleteProgram(m_nProgram);
  // Zeroed names and cleared flags make a second Release a no-op. The texts and their flags stay,
  // so Compile can build the program again.
  m_nVertexShader = 0;
  m_nFragmentShader = 0;
  m_nProgram = 0;
  m_bLinked = false;
  m_bCreated = false;
}

bool IsFileExist(const std::string& path) {
  if (path.empty()) return false;
  // A file that exists but cannot be opened counts as absent, which sends InitProgram to the
  // built-in texts.
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

}  // namespace Lucernova
