/*
 * Turns shader texts, shader files or saved program binaries into linked GL programs, and sets
 * their uniforms and attributes by name. GLProgramDSP does the stateless building: files are read
 * and decoded into texts, texts are prepared and compiled, and the two shaders are linked.
 * GLProgram stores the resulting handle and remembers the locations it has looked up. SaveBinary
 * writes the layout that GenerateFromBinaryFile reads back. All of this calls GL, so a context
 * must be current on the calling thread, and an Init method must succeed before locations or
 * setters are of use.
 */
#include "service/gl/GLProgram.h"

#include <cstring>
#include <memory>
#include <vector>

#include "config/log/Log.h"
#include "core/FileStream.h"
#include "core/FileUtils.h"
#include "core/GLInfoLog.h"
#include "service/core/FileManager.h"
#include "service/gl/GLUtils.h"

namespace ServiceEngine {

namespace {

// A 4-byte format followed by a 4-byte length. ParseBinaryHeader, both read paths and SaveBinary
// rely on this layout, so they have to change together.
constexpr std::size_t kBinaryHeaderSize = 8;

// Rewrites the list in one pass, starting a new directive at each ";": "A;B 2" becomes "#define
// A", "#define B 2", each on its own line. The block ends in a line feed so that the shader text
// after it starts on a fresh line.
std::string DefineBlock(const std::string& defines) {
  if (defines.empty()) return std::string();
  std::string block = "#define ";
  for (char c : defines) {
    if (c == ';') {
      block += "\n#define ";
    } else {
      block.push_back(c);
    }
  }
  block.push_back('\n');
  return block;
}

// `body` with the define block before it, or after its first line when that is the
// "#version" line, which must stay the first.
std::string WithDefineBlock(const std::string& block, const std::string& body) {
  // Without defines the text is passed on untouched, with no blank line added.
  if (block.empty()) return body;
  const std::size_t line = body.find('\n');
  // compare clamps its range to the text's length, so a body shorter than eight characters simply
  // does not match.
  if (body.compare(0, 8, "#version") == 0 && line != std::string::npos) {
    // The cut falls just after the first line feed: "#version 300 es", then the defines, then the
    // rest, each starting on its own line.
    return body.substr(0, line + 1) + block + body.substr(line + 1);
  }
  // The block already ends in a line feed, so this one makes an empty line between the defines and
  // the text.
  return block + "\n" + body;
}

// Every "//" up to, not including, the next line break becomes one line feed; then every
// carriage return goes.
std::string StripLineCommentsAndCarriageReturns(const std::string& source) {
  // Two passes, and their order matters. Comments go first because a carriage return alone may end
  // one; if those were dropped earlier, the code after such a comment would be swallowed with it.
  std::string stripped;
  stripped.reserve(source.size());
  std::size_t pos = 0;
  while (pos < source.size()) {
    const std::size_t comment = source.find("//", pos);
    if (comment == std::string::npos) {
      stripped.append(source, pos, std::string::npos);
      break;
    }
    stripped.append(source, pos, comment - pos);
    // Keeps the code on both sides apart even when the comment ended in a lone carriage return,
    // which the second pass deletes. Since the original line feed is kept too, "a//b", line feed,
    // "c" becomes "a", an empty line, "c", and line numbers in compile logs run ahead of the
    // source file.
    stripped.push_back('\n');
    const std::size_t lineEnd = source.find_first_of("\r\n", comment);
    // Stops on the line break without consuming it, so the next round copies it. A comment that
    // ends the text moves pos to the end and finishes the loop.
    pos = lineEnd == std::string::npos ? source.size() : lineEnd;
  }
  std::string result;
  result.reserve(stripped.size());
  for (char c : stripped) {
    if (c != '\r') result.push_back(c);
  }
  return result;
}

// Checks the header of a program-binary image of `size` bytes and gives its fields; false,
// logged, when the header or the stated length does not fit in the bytes present.
bool ParseBinaryHeader(const std::string& path, const unsigned char* header, long size,
                       GLenum& format, int32_t& length) {
  // This test comes before any access to header, so a caller may pass a buffer with fewer than
  // eight bytes as long as size says so.
  if (size < static_cast<long>(kBinaryHeaderSize)) {
    LV_LOGE(LV_TAG_SERVICE,
            "GLProgramDSP::%s::Invalid binary file %s: %ld bytes are shorter than the %d-byte "
            "header",
            "GenerateFromBinaryFile", path.c_str(), size, static_cast<int>(kBinaryHeaderSize));
    return false;
  }
  uint32_t storedFormat = 0;
  // memcpy reads the fields without requiring the byte buffer to be aligned for 32-bit integers.
  std::memcpy(&storedFormat, header, sizeof(storedFormat));
  std::memcpy(&length, header + 4, sizeof(length));
  format = static_cast<GLenum>(storedFormat);
  // A negative length has to be refused here: it would pass the upper-bound test below and turn
  // into a huge number when the caller casts it to size_t.
  if (length < 0) {
    LV_LOGE(LV_TAG_SERVICE,
            "GLProgramDSP::%s::Invalid binary file %s: stated length %d is negative",
            "GenerateFromBinaryFile", path.c_str(), static_cast<int>(length));
    return false;
  }
  const long left = size - static_cast<long>(kBinaryHeaderSize);
  // With size 108 there are 100 bytes left, so a stated length of 100 passes and 101 is refused. A
  // smaller length also passes, and bytes beyond it are ignored.
  if (static_cast<long>(length) > left) {
    LV_LOGE(LV_TAG_SERVICE,
            "GLProgramDSP::%s::Invalid binary file %s: stated length %d exceeds the %ld bytes "
            "left",
            "GenerateFromBinaryFile", path.c_str(), static_cast<int>(length), left);
    return false;
  }
  return true;
}

// A nonzero result only means that a program object exists. Whether the driver accepted the binary
// is left to the caller, which must check the link status and delete the program if that failed.
GLuint LoadProgramBinary(GLenum format, const void* binary, int32_t length) {
  const GLuint program = glCreateProgram();
  if (program != 0) {
    glProgramBinary(program, format, binary, length);
    // A refused binary may raise an error besides failing the link; the link status reports
    // it, and the error must not reach the next caller.
    GLUtils::ClearPendingErrors();
  }
  return program;
}

}  // namespace

// ---- GLProgram ----

GLProgram::GLProgram() { m_mapLocation.max_load_factor(1.0f); }

// The common end of all Init methods, which keeps m_bIsValid in step with the handle. It neither
// deletes an earlier program nor clears cached locations, so an object already holding a program
// needs Release before another Init.
bool GLProgram::Store(GLuint handle) {
  m_nProgramHandle = handle;
  m_bIsValid = handle != 0;
  return m_bIsValid;
}

bool GLProgram::InitFromFile(const std::string& vertexPath, const std::string& fragmentPath,
                             const std::string& defines) {
  return Store(GLProgramDSP::GenerateFromFile(vertexPath, fragmentPath, defines));
}

bool GLProgram::InitFromShaderData(const char* vertexText, const char* fragmentText,
                                   const std::string& defines) {
  return Store(GLProgramDSP::GenerateFromShaderData(vertexText, fragmentText, defines));
}

bool GLProgram::InitFromBinaryFile(const std::string& path) {
  return Store(GLProgramDSP::GenerateFromBinaryFile(path));
}

// The destructor is defaulted and makes no GL call, so the owner must call this while the context
// is current, or the GL program outlives the object. A second call does nothing more, as the
// handle is then 0.
void GLProgram::Release() {
  if (m_nProgramHandle != 0) glDeleteProgram(m_nProgramHandle);
  m_nProgramHandle = 0;
  // Locations belong to one linked program; kept past this point, they would be handed out for
  // whatever program is stored next.
  m_mapLocation.clear();
  m_bIsValid = false;
}

// Serves uniforms and attributes alike; the lookup argument decides which GL query runs on a cache
// miss. The map does not record the kind of a name, so it depends on the two kinds never sharing
// one.
template <typename Lookup>
GLint GLProgram::CachedLocation(const char* name, Lookup lookup) {
  if (name == nullptr) return -1;
  // The look-up key reuses the thread's buffer, so a long name costs no allocation a draw.
  thread_local std::string key;
  // assign keeps the string's capacity, so once the buffer has grown, names of the same length or
  // shorter are copied without allocating. Only a new cache entry makes its own copy of the key.
  key.assign(name);
  const auto it = m_mapLocation.find(key);
  if (it != m_mapLocation.end()) return it->second;
  const GLint location = lookup(m_nProgramHandle, name);
  if (location != -1) m_mapLocation.emplace(key, location);
  return location;
}

GLint GLProgram::GetUniformLocation(const char* name) {
  return CachedLocation(
      name, [](GLuint program, const char* n) { return glGetUniformLocation(program, n); });
}

GLint GLProgram::GetAttribLocation(const char* name) {
  return CachedLocation(
      name, [](GLuint program, const char* n) { return glGetAttribLocation(program, n); });
}

// GL also answers -1 for a uniform that is declared but was removed at link time because nothing
// uses it, so this log line does not prove that a name is misspelt.
GLint GLProgram::UniformForSetter(const char* setter, const char* name) {
  const GLint location = GetUniformLocation(name);
  if (location == -1) {
    LV_LOGE(LV_TAG_SERVICE, "%s there is no uniform called: %s, m_nProgramHandle = %d", setter,
            name != nullptr ? name : "(null)", static_cast<int>(m_nProgramHandle));
  }
  return location;
}

void GLProgram::SetVertexAttribPointer(const char* name, GLint size, GLenum type, bool normalized,
                                       GLsizei stride, const void* pointer) {
  const GLint location = GetAttribLocation(name);
  // The check has to come before the casts below, since -1 as an unsigned index would become
  // 4294967295.
  if (location == -1) {
    LV_LOGE(LV_TAG_SERVICE,
            "SetVertexAttribPointer there is no uniform called: %s, m_nProgramHandle = %d",
            name != nullptr ? name : "(null)", static_cast<int>(m_nProgramHandle));
    return;
  }
  glEnableVertexAttribArray(static_cast<GLuint>(location));
  // As usual in GL, pointer is a byte offset when a buffer is bound to GL_ARRAY_BUFFER, and
  // otherwise an address in client memory. The array stays enabled after the call.
  glVertexAttribPointer(static_cast<GLuint>(location), size, type, normalized ? GL_TRUE : GL_FALSE,
                        stride, pointer);
}

// The location comes from m_nProgramHandle, while glUniform writes to the program in use. The two
// must be the same, so the caller has to make this program current first; that holds for every
// uniform setter here.
void GLProgram::SetUniform1i(const char* name, GLint value) {
  const GLint location = UniformForSetter("SetUniform1i", name);
  if (location != -1) glUniform1i(location, value);
}

void GLProgram::SetUniform1f(const char* name, GLfloat value) {
  const GLint location = UniformForSetter("SetUniform1f", name);
  if (location != -1) glUniform1f(location, value);
}

void GLProgram::SetUniform2f(const char* name, GLfloat v0, GLfloat v1) {
  const GLint location = UniformForSetter("SetUniform2f", name);
  if (location != -1) glUniform2f(location, v0, v1);
}

void GLProgram::SetUniform3f(const char* name, GLfloat v0, GLfloat v1, GLfloat v2) {
  const GLint location = UniformForSetter("SetUniform3f", name);
  if (location != -1) glUniform3f(location, v0, v1, v2);
}

void GLProgram::SetUniform4f(const char* name, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3) {
  const GLint location = UniformForSetter("SetUniform4f", name);
  if (location != -1) glUniform4f(location, v0, v1, v2, v3);
}

// In the array setters count is the number of elements, not bytes, so this one reads count
// integers from values.
void GLProgram::SetUniform1iv(const char* name, GLsizei count, const GLint* values) {
  const GLint location = UniformForSetter("SetUniform1i", name);
  if (location != -1) glUniform1iv(location, count, values);
}

void GLProgram::SetUniform1fv(const char* name, GLsizei count, const GLfloat* values) {
  const GLint location = UniformForSetter("SetUniform1fv", name);
  if (location != -1) glUniform1fv(location, count, values);
}

// count is in vectors of three: a count of 2 reads 6 floats.
void GLProgram::SetUniform3fv(const char* name, GLsizei count, const GLfloat* values) {
  const GLint location = UniformForSetter("SetUniform3fv", name);
  if (location != -1) glUniform3fv(location, count, values);
}

// count is in vectors of four: a count of 2 reads 8 floats.
void GLProgram::SetUniform4fv(const char* name, GLsizei count, const GLfloat* values) {
  const GLint location = UniformForSetter("SetUniform4fv", name);
  if (location != -1) glUniform4fv(location, count, values);
}

// Each matrix takes 4 floats. With transpose false GL reads them column by column, with true row
// by row; the other matrix setters work the same way.
void GLProgram::SetUniformMatrix2fv(const char* name, GLsizei count, bool transpose,
                                    const GLfloat* values) {
  const GLint location = UniformForSetter("SetUniformMatrix2fv", name);
  if (location != -1) glUniformMatrix2fv(location, count, transpose ? GL_TRUE : GL_FALSE, values);
}

// Each matrix takes 9 tightly packed floats, so a count of 2 reads 18.
void GLProgram::SetUniformMatrix3fv(const char* name, GLsizei count, bool transpose,
                                    const GLfloat* values) {
  const GLint location = UniformForSetter("SetUniformMatrix3fv", name);
  if (location != -1) glUniformMatrix3fv(location, count, transpose ? GL_TRUE : GL_FALSE, values);
}

// Each matrix takes 16 floats, so a count of 2 reads 32.
void GLProgram::SetUniformMatrix4fv(const char* name, GLsizei count, bool transpose,
                                    const GLfloat* values) {
  const GLint location = UniformForSetter("SetUniformMatrix4fv", name);
  if (location != -1) glUniformMatrix4fv(location, count, transpose ? GL_TRUE : GL_FALSE, values);
}

// ---- GLProgramDSP ----

GLuint GLProgramDSP::GenerateShaderHandle(GLenum type, const char* text,
                                          const std::string& defines) {
  const GLuint shader = glCreateShader(type);
  if (shader == 0) {
    LV_LOGE(LV_TAG_SERVICE, "GLProgramDSP::%s::Failed to generate shader", "GenerateShaderHandle");
    return 0;
  }
  // The defines are inserted before stripping, so they pass through the same clean-up as the text.
  // A null text counts as empty and leaves the verdict to the compiler.
  const std::string source = StripLineCommentsAndCarriageReturns(
      WithDefineBlock(DefineBlock(defines), text != nullptr ? text : ""));
  const char* sources[] = {source.c_str()};
  // The null length array tells GL to read up to the terminating zero. GL copies the text, so
  // source need not outlive this function.
  glShaderSource(shader, 1, sources, nullptr);
  glCompileShader(shader);
  // Starting from GL_FALSE makes a query that writes nothing count as a failed compile.
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    const std::string info = LVCore::ShaderInfoLog(shader);
    if (!info.empty()) {
      LV_LOGE(LV_TAG_SERVICE, "GLProgramDSP::%s::Could not compile shader %d with info log: %s",
              "GenerateShaderHandle", static_cast<int>(type), info.c_str());
    }
    // The info log is read above because it goes away with the shader.
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

GLuint GLProgramDSP::GenerateFromShaderData(const char* vertexText, const char* fragmentText,
                                            const std::string& defines) {
  const GLuint vertexShader = GenerateShaderHandle(GL_VERTEX_SHADER, vertexText, defines);
  if (vertexShader == 0) {
    LV_LOGE(LV_TAG_SERVICE, "GLProgramDSP::%s::Failed to load vertex shader!",
            "GenerateFromShaderData");
    return 0;
  }
  const GLuint fragmentShader = GenerateShaderHandle(GL_FRAGMENT_SHADER, fragmentText, defines);
  if (fragmentShader == 0) {
    // From here on each early return must delete what was already made, as plain GL names have no
    // owner to clean up after them.
    glDeleteShader(vertexShader);
    LV_LOGE(LV_TAG_SERVICE, "GLProgramDSP::%s::Failed to load fragment shader!",
            "GenerateFromShaderData");
    return 0;
  }
  GLuint program = glCreateProgram();
  if (program == 0) {
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    return 0;
  }
  glAttachShader(program, vertexShader);
  glAttachShader(program, fragmentShader);
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    const std::string info = LVCore::ProgramInfoLog(program);
    if (!info.empty()) {
      LV_LOGE(LV_TAG_SERVICE, "GLProgramDSP::%s::Could not link program with info log: %s",
              "GenerateFromShaderData", info.c_str());
    }
    // Deleting the program also detaches both shaders, so the deletions below take effect in this
    // branch as well.
    glDeleteProgram(program);
    program = 0;
  } else {
    // GL only marks an attached shader for deletion. Detaching first lets the deletions below free
    // both shaders now instead of when the program goes; the linked program no longer needs them.
    glDetachShader(program, vertexShader);
    glDetachShader(program, fragmentShader);
  }
  glDeleteShader(vertexShader);
  glDeleteShader(fragmentShader);
  return program;
}

GLuint GLProgramDSP::GenerateFromFile(const std::string& vertexPath,
                                      const std::string& fragmentPath, const std::string& defines) {
  // Each text is read and then decoded when it is encoded resource text.
  auto load = [](const std::string& path) -> std::unique_ptr<char[]> {
    std::size_t length = 0;
    std::unique_ptr<char[]> raw(FileManager::ReadFile2String(path, length));
    if (raw == nullptr || length == 0) {
      LV_LOGE(LV_TAG_SERVICE, "GLProgramDSP::%s::Could not load org data from %s",
              "GenerateFromFile", path.c_str());
      return nullptr;
    }
    // raw and decoded each free their own buffer with delete[], so the decoder's result must be a
    // separate array. It must also end in a zero, because the length is not passed on and the text
    // is later read as a C string.
    std::unique_ptr<char[]> decoded(FileManager::TryToDecodeString(raw.get(), length));
    if (decoded == nullptr) {
      LV_LOGE(LV_TAG_SERVICE, "GLProgramDSP::%s::Could not load data from %s", "GenerateFromFile",
              path.c_str());
    }
    return decoded;
  };
  const std::unique_ptr<char[]> vertexText = load(vertexPath);
  if (vertexText == nullptr) return 0;
  const std::unique_ptr<char[]> fragmentText = load(fragmentPath);
  if (fragmentText == nullptr) return 0;
  const GLuint program = GenerateFromShaderData(vertexText.get(), fragmentText.get(), defines);
  if (program == 0) {
    LV_LOGE(LV_TAG_SERVICE, "GLProgramDSP::%s::Failed! (vs:%s, fs:%s)", "GenerateFromFile",
            vertexPath.c_str(), fragmentPath.c_str());
  }
  return program;
}

// Tries the path as a plain file first and turns to FileManager only when that cannot be opened. A
// file that opens but has bad content fails at once, without trying the second way.
GLuint GLProgramDSP::GenerateFromBinaryFile(const std::string& path) {
  GLuint program = 0;
  GLenum format = 0;
  int32_t length = 0;
  std::unique_ptr<LVCore::FileStream> stream =
      LVCore::FileStream::Open(path.c_str(), LVCore::FileStream::kModeRead);
  if (stream != nullptr) {
    long size = stream->GetSize();
    unsigned char header[kBinaryHeaderSize] = {};
    if (size >= static_cast<long>(kBinaryHeaderSize) &&
        stream->Read(header, 1, sizeof(header)) != sizeof(header)) {
      // A header that could not be read in full is treated as an empty file, so ParseBinaryHeader
      // refuses and logs it instead of accepting the zeroed fields.
      size = 0;
    }
    if (!ParseBinaryHeader(path, header, size, format, length)) return 0;
    // The length has been checked against the file size by now, so a damaged header cannot cause
    // an allocation larger than the file.
    std::vector<unsigned char> binary(static_cast<std::size_t>(length));
    if (stream->Read(binary.data(), 1, binary.size()) != binary.size()) {
      LV_LOGE(LV_TAG_SERVICE,
              "GLProgramDSP::%s::Invalid binary file %s: %d bytes could not be read",
              "GenerateFromBinaryFile", path.c_str(), static_cast<int>(length));
      return 0;
    }
    program = LoadProgramBinary(format, binary.data(), length);
  } else {
    std::size_t size = 0;
    const std::unique_ptr<char[]> data(FileManager::ReadFile2String(path, size));
    if (data == nullptr) {
      LV_LOGE(LV_TAG_SERVICE, "GLProgramDSP::%s::Failed to open %s", "GenerateFromBinaryFile",
              path.c_str());
      return 0;
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.get());
    if (!ParseBinaryHeader(path, bytes, static_cast<long>(size), format, length)) return 0;
    // The binary is used in place, just past the header, so data has to stay alive until this call
    // returns.
    program = LoadProgramBinary(format, bytes + kBinaryHeaderSize, length);
  }
  if (program == 0) return 0;
  GLint linked = GL_FALSE;
  // Program binaries are tied to the driver, and one saved under another driver or device may be
  // refused. That shows up here as a failed link, so callers need another way to build the
  // program.
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    const std::string info = LVCore::ProgramInfoLog(program);
    if (!info.empty()) {
      LV_LOGE(LV_TAG_SERVICE, "GLProgramDSP::%s::Could not link binary program with info log: %s",
              "GenerateFromBinaryFile", info.c_str());
    } else {
      LV_LOGE(LV_TAG_SERVICE, "GLProgramDSP::%s::Link binary program failed",
              "GenerateFromBinaryFile");
    }
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

bool GLProgramDSP::SaveBinary(GLuint program, const std::string& path) {
  if (program == 0) return false;
  GLint length = 0;
  glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
  if (length <= 0) {
    LV_LOGE(LV_TAG_SERVICE,
            "GLProgramDSP::%s::This Platform Don't Support Binary Format, with path: %s",
            "SaveBinary", path.c_str());
    return false;
  }
  std::vector<unsigned char> binary(static_cast<std::size_t>(length), 0);
  GLenum format = 0;
  // The written size is not asked for, so the header stores the length queried above, which is
  // also the number of bytes written. A binary of 1000 bytes gives a file of 1008.
  glGetProgramBinary(program, length, nullptr, &format, binary.data());
  std::unique_ptr<LVCore::FileStream> stream =
      LVCore::FileStream::Open(path.c_str(), LVCore::FileStream::kModeWrite);
  bool written = false;
  if (stream != nullptr) {
    const uint32_t storedFormat = static_cast<uint32_t>(format);
    const int32_t storedLength = static_cast<int32_t>(length);
    // The chain stops at the first failed step, so later fields are never written after a gap. The
    // header writes count items and expect 1, while the body counts bytes. Flush comes last so
    // that an error held back by buffering still counts as a failure.
    written = stream->Write(&storedFormat, sizeof(storedFormat), 1) == 1 &&
              stream->Write(&storedLength, sizeof(storedLength), 1) == 1 &&
              stream->Write(binary.data(), 1, binary.size()) == binary.size() && stream->Flush();
  }
  if (!written) {
    LV_LOGE(LV_TAG_SERVICE, "GLProgramDSP::%s::failed to write file: %s; %s.", "SaveBinary",
            LVCore::IoErrorText().c_str(), path.c_str());
    return false;
  }
  return true;
}

}  // namespace ServiceEngine
