// Programs from texts, files and program-binary files, their location cache and setters.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/AssetCallbacks.h"
#include "service/gl/GLProgram.h"
#include "service/core/ServiceTestSupport.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using ServiceEngine::GLProgram;
using ServiceEngine::GLProgramDSP;

// The pair that most tests here build. Both stages declare v_texcoord with the same type, so they
// link, and both attributes and u_color feed an output, so the linker keeps them active. The tests
// that look up u_color, a_position or a_texcoord depend on that: an input that no output needs may
// be dropped and then has location -1.
const char kVertex[] =
    "attribute vec4 a_position;\n"
    "attribute vec2 a_texcoord;\n"
    "varying vec2 v_texcoord;\n"
    "void main() { v_texcoord = a_texcoord; gl_Position = a_position; }\n";
const char kFragment[] =
    "precision mediump float;\n"
    "uniform vec4 u_color;\n"
    "varying vec2 v_texcoord;\n"
    "void main() { gl_FragColor = u_color * vec4(v_texcoord, 1.0, 1.0); }\n";

// Asks GL for the text it was given, so the tests compare what GenerateShaderHandle passed on
// after adding defines and stripping comments, not the text they handed in.
std::string ShaderSource(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
  // GL's length counts the terminating null but is 0 for a shader without source. The extra zero
  // byte keeps the returned C string terminated in that case too.
  std::vector<char> source(static_cast<std::size_t>(length) + 1, '\0');
  glGetShaderSource(shader, length, nullptr, source.data());
  return source.data();
}

// A file that cannot be opened gives an empty vector, because the stream iterator is then at its
// end at once.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces earlier content, so several cases can use one path in turn. The stream is flushed and
// closed when it goes out of scope, so the file is complete before the code under test opens it.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// An empty text still creates the file, which gives the case of a file that exists but holds
// nothing.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The length field is bytes 4 to 7, after the four-byte format, in the byte order of the machine.
// The copy avoids reading an integer through a byte pointer. The file must hold at least 8 bytes.
int32_t StoredLength(const std::vector<uint8_t>& file) {
  int32_t length = 0;
  std::memcpy(&length, file.data() + 4, 4);
  return length;
}

// Changes only the length field. The vector keeps its size, so the stated and the real length can
// be made to disagree. It needs the same 8 bytes as StoredLength.
void StoreLength(std::vector<uint8_t>& file, int32_t length) {
  std::memcpy(file.data() + 4, &length, 4);
}

// googletest builds a new fixture object for each test, so each test gets its own m_dir and files
// of the same name do not meet.
class GLProgramTest : public lvtest::GLTest {
 protected:
  // Joins the strings and creates nothing, so a test can also name a file or directory that does
  // not exist.
  std::string Path(const std::string& name) const { return m_dir.Path() + "/" + name; }

  // The binary file of the test program, written by SaveBinary.
  std::vector<uint8_t> SavedBinary() {
    // The fatal ASSERT macros need a function returning void, so a failure here is recorded with
    // EXPECT and the calling test goes on.
    const GLuint program = GLProgramDSP::GenerateFromShaderData(kVertex, kFragment, "");
    EXPECT_NE(program, 0u);
    EXPECT_TRUE(GLProgramDSP::SaveBinary(program, Path("saved.bin")));
    // The saved file holds all a later load needs, so the program can go before the bytes are
    // read.
    glDeleteProgram(program);
    return ReadBytes(Path("saved.bin"));
  }

  lvtest::TempDir m_dir;
};

// Names of every shader and program object in [first, last).
std::vector<GLuint> LiveObjects(GLuint first, GLuint last) {
  // Shaders and programs share one name space in GL, so a single range of names covers both kinds.
  // An empty range, with first equal to last, gives an empty result.
  std::vector<GLuint> live;
  for (GLuint name = first; name < last; ++name) {
    if (glIsShader(name) || glIsProgram(name)) live.push_back(name);
  }
  return live;
}

// ---- sources ----

TEST_F(GLProgramTest, DefinesComeFirstOneLineEachThenAnEmptyLine) {
  // The define list is split at the semicolon, and each item is copied whole behind "#define ".
  // "DIRECTIONAL_LIGHT_COUNT 4" therefore keeps its space and becomes a macro with the value 4.
  // The blank line closes the block of defines before the shader text starts.
  const GLuint shader = GLProgramDSP::GenerateShaderHandle(
      GL_VERTEX_SHADER, kVertex, "ENABLE_DIRECTIONAL_LIGHT;DIRECTIONAL_LIGHT_COUNT 4");
  ASSERT_NE(shader, 0u);
  EXPECT_EQ(ShaderSource(shader),
            std::string("#define ENABLE_DIRECTIONAL_LIGHT\n#define DIRECTIONAL_LIGHT_COUNT 4\n\n") +
                kVertex);
  glDeleteShader(shader);
}

// A text that opens with its version line keeps it first: the defines follow it.
TEST_F(GLProgramTest, DefinesFollowALeadingVersionLine) {
  // GLSL ES wants the version line before anything else but comments and white space, so the
  // defines cannot go on top here. The shader uses SCALE, so it compiles only if the define comes
  // before main. Unlike the case without a version line, no blank line follows the defines.
  const char* text =
      "#version 300 es\n"
      "in vec4 a_position;\n"
      "void main() { gl_Position = a_position * SCALE; }\n";
  const GLuint shader = GLProgramDSP::GenerateShaderHandle(GL_VERTEX_SHADER, text, "SCALE 2.0");
  ASSERT_NE(shader, 0u);
  EXPECT_EQ(ShaderSource(shader), std::string("#version 300 es\n#define SCALE 2.0\n") +
                                      "in vec4 a_position;\n"
                                      "void main() { gl_Position = a_position * SCALE; }\n");
  glDeleteShader(shader);
}

// A line comment is replaced by one line feed and the line feed that ended it stays, so a
// commented line yields two. Carriage returns are dropped, but one still ends a comment.
TEST_F(GLProgramTest, LineCommentsBecomeLineFeedsAndCarriageReturnsGo) {
  struct Case {
    const char* text;
    const char* defines;
    const char* source;
  };
  // In the first case "; // the origin\r\n" becomes "; ", a line feed for the comment and the
  // original line feed. In the second, "//tail" ends the text and still yields one. In the last,
  // "// x\r// y\n" gives three: one for x, which the carriage return ends, one for y and the
  // original. Dropping carriage returns first would merge both comments and give two.
  const Case cases[] = {
      {"void main() {\r\n  gl_Position = vec4(0.0); // the origin\r\n}\r\n", "",
       "void main() {\n  gl_Position = vec4(0.0); \n\n}\n"},
      {"// header\nvoid main() { gl_Position = vec4(0.0); }//tail", "",
       "\n\nvoid main() { gl_Position = vec4(0.0); }\n"},
      {"void main() { gl_Position = vec4(0.0); }\r", "",
       "void main() { gl_Position = vec4(0.0); }"},
      {"void main() { gl_Position = vec4(A); } // x\r// y\n", "A 1.0",
       "#define A 1.0\n\nvoid main() { gl_Position = vec4(A); } \n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const GLuint shader = GLProgramDSP::GenerateShaderHandle(GL_VERTEX_SHADER, c.text, c.defines);
    // A shader that fails to compile comes back as 0, which has no source to read, so the test
    // stops here.
    ASSERT_NE(shader, 0u);
    EXPECT_EQ(ShaderSource(shader), c.source);
    glDeleteShader(shader);
  }
}

// Empty items are not skipped: each turns into a #define without a name, which the preprocessor
// rejects. The three lists put the empty item first, last and in the middle. The number 35632 in
// the message is GL_FRAGMENT_SHADER in decimal.
TEST_F(GLProgramTest, AnEmptyDefineItemFailsToCompileWithTheCompileMessage) {
  for (const char* defines : {";A", "A;", "A;;B"}) {
    SCOPED_TRACE(defines);
    // A capture per round keeps a message from an earlier list from satisfying a later check.
    lvtest::LogCapture log;
    EXPECT_EQ(GLProgramDSP::GenerateShaderHandle(GL_FRAGMENT_SHADER, kFragment, defines), 0u);
    EXPECT_TRUE(
        log.Contains("GLProgramDSP::GenerateShaderHandle::Could not compile shader 35632 "
                     "with info log: "));
  }
}

// The three cases stop at successive steps: the vertex shader, the fragment shader when a vertex
// shader already exists, and the link when both shaders and the program exist. Each step has more
// objects to give back than the one before.
TEST_F(GLProgramTest, FailedBuildsLeaveNoShaderOrProgramBehind) {
  struct Case {
    const char* vertex;
    const char* fragment;
    const char* message;
  };
  // In the last case both shaders compile on their own. The link fails because the fragment shader
  // reads v_missing and the vertex shader does not declare it.
  const Case cases[] = {
      {"void main() { syntax error }", kFragment,
       "GLProgramDSP::GenerateFromShaderData::Failed to load vertex shader!"},
      {kVertex, "void main() { gl_FragColor = undefined; }",
       "GLProgramDSP::GenerateFromShaderData::Failed to load fragment shader!"},
      {kVertex,
       "precision mediump float; varying vec3 v_missing;\n"
       "void main() { gl_FragColor = vec4(v_missing, 1.0); }",
       "GLProgramDSP::GenerateFromShaderData::Could not link program with info log: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    lvtest::LogCapture log;
    // Creating and deleting a shader shows which name GL gives out at this moment, and the same is
    // done after the build. If GL reuses free names, a clean build gives the same name twice and
    // an empty range. If names only rise, say from 5 to 8, the names 5 to 7 are checked one by
    // one.
    const GLuint before = glCreateShader(GL_VERTEX_SHADER);
    glDeleteShader(before);
    EXPECT_EQ(GLProgramDSP::GenerateFromShaderData(c.vertex, c.fragment, ""), 0u);
    const GLuint after = glCreateShader(GL_VERTEX_SHADER);
    glDeleteShader(after);
    // A shader left attached to a living program would still show up here, since GL keeps it until
    // it is detached.
    EXPECT_TRUE(LiveObjects(before, after).empty());
    EXPECT_TRUE(log.Contains(c.message));
  }
}

// GL only marks an attached shader for deletion and keeps it as long as the program. With nothing
// attached, the compiled shaders do not stay in memory beside the linked program.
TEST_F(GLProgramTest, ABuiltProgramKeepsNoShaderAttached) {
  const GLuint program = GLProgramDSP::GenerateFromShaderData(kVertex, kFragment, "");
  ASSERT_NE(program, 0u);
  // Starting from -1 keeps a query that writes nothing from looking like the expected 0.
  GLint attached = -1;
  glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
  EXPECT_EQ(attached, 0);
  glDeleteProgram(program);
}

// ---- GLProgram ----

TEST_F(GLProgramTest, InitStoresTheHandleAndReleaseForgetsEverything) {
  GLProgram program;
  EXPECT_FALSE(program.m_bIsValid);
  EXPECT_EQ(program.m_mapLocation.max_load_factor(), 1.0f);
  ASSERT_TRUE(program.InitFromShaderData(kVertex, kFragment, ""));
  EXPECT_TRUE(program.m_bIsValid);
  // Release sets the member to 0, so the name is copied first to ask GL about it afterwards.
  const GLuint handle = program.m_nProgramHandle;
  EXPECT_EQ(glIsProgram(handle), GL_TRUE);
  // This lookup puts an entry into the cache. Without it the check for an empty map after Release
  // would pass even if Release left the map alone.
  EXPECT_NE(program.GetUniformLocation("u_color"), -1);
  program.Release();
  EXPECT_EQ(program.m_nProgramHandle, 0u);
  EXPECT_FALSE(program.m_bIsValid);
  EXPECT_TRUE(program.m_mapLocation.empty());
  // The program was not made current, so GL deletes it at once. A current program would only be
  // marked and would still answer GL_TRUE.
  EXPECT_EQ(glIsProgram(handle), GL_FALSE);

  lvtest::LogCapture log;
  // The same object is initialised again after Release. A failed attempt must leave it as a new
  // object is: not valid and with handle 0.
  EXPECT_FALSE(program.InitFromShaderData("broken", kFragment, ""));
  EXPECT_FALSE(program.m_bIsValid);
  EXPECT_EQ(program.m_nProgramHandle, 0u);
}

TEST_F(GLProgramTest, LocationCacheHoldsOnlyKnownNames) {
  GLProgram program;
  ASSERT_TRUE(program.InitFromShaderData(kVertex, kFragment, ""));
  glUseProgram(program.m_nProgramHandle);
  const GLint color = program.GetUniformLocation("u_color");
  const GLint position = program.GetAttribLocation("a_position");
  EXPECT_EQ(color, glGetUniformLocation(program.m_nProgramHandle, "u_color"));
  EXPECT_EQ(position, glGetAttribLocation(program.m_nProgramHandle, "a_position"));
  // Uniforms and attributes share one map, so one known name of each kind makes two entries.
  EXPECT_EQ(program.m_mapLocation.size(), 2u);
  // Asking again would reveal a miss that had been stored as -1: the map would then grow from 2 to
  // 4 entries.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(program.GetUniformLocation("u_missing"), -1);
    EXPECT_EQ(program.GetAttribLocation("a_missing"), -1);
  }
  EXPECT_EQ(program.m_mapLocation.size(), 2u);
  EXPECT_EQ(program.m_mapLocation.count("u_missing"), 0u);
  // A cached answer is served without asking GL.
  program.m_mapLocation["u_color"] = 42;
  // The planted 42 differs from the location compared with GL above, so getting it back shows that
  // the map was consulted first.
  EXPECT_EQ(program.GetUniformLocation("u_color"), 42);
  // GL only marks a program that is in use for deletion. Taking it out of use first lets Release
  // really free it.
  glUseProgram(0);
  program.Release();
}

TEST_F(GLProgramTest, EverySetterReachesItsUniformOrNamesItselfWhenMissing) {
  // Each uniform has to influence gl_Position or v, or the linker may drop it and its setter would
  // take the path for missing names. For the arrays the shader reads element 1, which keeps the
  // array active up to the element that is read back.
  const char* vertex =
      "attribute vec4 a_position;\n"
      "uniform mat4 m4; uniform mat3 m3; uniform mat2 m2;\n"
      "uniform float f1; uniform vec2 f2; uniform vec3 f3; uniform vec4 f4;\n"
      "uniform float a1[2]; uniform vec3 a3[2]; uniform vec4 a4[2];\n"
      "uniform int i1;\n"
      "varying vec4 v;\n"
      "void main() {\n"
      "  v = vec4(f1 + f2.x + f3.x + a1[1] + a3[1].x + a4[1].x + float(i1)) + f4 +\n"
      "      vec4(m2[0], m3[0].xy) + vec4(m3[1], 0.0);\n"
      "  gl_Position = m4 * a_position;\n"
      "}\n";
  const char* fragment =
      "precision mediump float; varying vec4 v; void main() { gl_FragColor = v; }";
  GLProgram program;
  ASSERT_TRUE(program.InitFromShaderData(vertex, fragment, ""));
  // The glUniform calls act on the current program, so this one has to be in use while the setters
  // run.
  glUseProgram(program.m_nProgramHandle);
  const GLuint handle = program.m_nProgramHandle;

  float values[32];
  // The values 1 to 32 are all different, so a wrong offset, count or element size shows up as a
  // wrong number.
  for (int i = 0; i < 32; ++i) values[i] = static_cast<float>(i + 1);
  // The setter call takes the name as its argument, so the same call can run once with the real
  // uniform and once with a missing one.
  struct Case {
    const char* setter;
    const char* uniform;
    const char* element;  // the uniform element read back
    int count;            // floats to compare
    std::function<void(const char*)> set;
  };
  // The array setters send two elements and the second is read back, so a setter that passed on
  // only the first would fail. The lambdas refer to the local program and values, so the table is
  // only usable inside this test.
  const Case cases[] = {
      {"SetUniform1f", "f1", "f1", 1, [&](const char* n) { program.SetUniform1f(n, 1.5f); }},
      {"SetUniform2f", "f2", "f2", 2, [&](const char* n) { program.SetUniform2f(n, 1, 2); }},
      {"SetUniform3f", "f3", "f3", 3, [&](const char* n) { program.SetUniform3f(n, 1, 2, 3); }},
      {"SetUniform4f", "f4", "f4", 4, [&](const char* n) { program.SetUniform4f(n, 1, 2, 3, 4); }},
      {"SetUniform1fv", "a1", "a1[1]", 1,
       [&](const char* n) { program.SetUniform1fv(n, 2, values); }},
      {"SetUniform3fv", "a3", "a3[1]", 3,
       [&](const char* n) { program.SetUniform3fv(n, 2, values); }},
      {"SetUniform4fv", "a4", "a4[1]", 4,
       [&](const char* n) { program.SetUniform4fv(n, 2, values); }},
      {"SetUniformMatrix2fv", "m2", "m2", 4,
       [&](const char* n) { program.SetUniformMatrix2fv(n, 1, false, values); }},
      {"SetUniformMatrix3fv", "m3", "m3", 9,
       [&](const char* n) { program.SetUniformMatrix3fv(n, 1, false, values); }},
      {"SetUniformMatrix4fv", "m4", "m4", 16,
       [&](const char* n) { program.SetUniformMatrix4fv(n, 1, false, values); }},
  };
  // Keyed by the element read back, not by the uniform set. Element 1 of a3 starts after three
  // floats, at values[3], which gives 4, 5, 6, while element 1 of a4 starts at values[4] and gives
  // 5 to 8. Matrices are sent without transposing and come back column by column in the order they
  // were sent.
  const std::map<std::string, std::vector<float>> expected = {
      {"f1", {1.5f}},
      {"f2", {1, 2}},
      {"f3", {1, 2, 3}},
      {"f4", {1, 2, 3, 4}},
      {"a1[1]", {2}},
      {"a3[1]", {4, 5, 6}},
      {"a4[1]", {5, 6, 7, 8}},
      {"m2", {1, 2, 3, 4}},
      {"m3", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"m4", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
  };
  lvtest::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setter);
    c.set(c.uniform);
    // Sixteen floats hold the largest uniform read here, a mat4. Smaller ones fill only the front,
    // and c.count limits the comparison to that part.
    float read[16] = {};
    glGetUniformfv(handle, glGetUniformLocation(handle, c.element), read);
    EXPECT_EQ(std::vector<float>(read, read + c.count), expected.at(c.element));
    // Drops whatever the successful call logged. Comparing the whole list below then proves that
    // the missing name produces exactly one message.
    log.Clear();
    c.set("nope");
    EXPECT_EQ(log.Texts(),
              (std::vector<std::string>{std::string(c.setter) +
                                        " there is no uniform called: nope, m_nProgramHandle = " +
                                        std::to_string(handle)}));
  }
  // The integer setter is tested outside the table, because the table compares floats.
  program.SetUniform1i("i1", 7);
  GLint integer = 0;
  glGetUniformiv(handle, glGetUniformLocation(handle, "i1"), &integer);
  EXPECT_EQ(integer, 7);
  log.Clear();
  program.SetUniform1i("nope", 1);
  EXPECT_TRUE(log.Contains("SetUniform1i there is no uniform called: nope, m_nProgramHandle = "));
  // Covers every call above at once, since GL keeps an error until it is asked for. Neither the
  // real nor the missing names may have raised one.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glUseProgram(0);
  program.Release();
}

// The scalar name means that SetUniform1iv reports a missing uniform with the prefix SetUniform1i,
// so that prefix in a log can come from either setter.
TEST_F(GLProgramTest, IntegerArraySetterFillsTheArrayAndLogsUnderTheScalarName) {
  // All four elements enter the sum, so the whole array stays active and each element has a
  // location to read back.
  const char* vertex =
      "attribute vec4 a_position;\n"
      "uniform int u_kinds[4];\n"
      "varying vec4 v;\n"
      "void main() {\n"
      "  v = vec4(float(u_kinds[0] + u_kinds[1] + u_kinds[2] + u_kinds[3]));\n"
      "  gl_Position = a_position;\n"
      "}\n";
  const char* fragment =
      "precision mediump float; varying vec4 v; void main() { gl_FragColor = v; }";
  GLProgram program;
  ASSERT_TRUE(program.InitFromShaderData(vertex, fragment, ""));
  glUseProgram(program.m_nProgramHandle);
  const GLuint handle = program.m_nProgramHandle;
  // The values follow no regular step and one is negative, so swapped elements or a lost sign
  // would be noticed.
  const GLint values[4] = {3, -1, 2, 9};
  program.SetUniform1iv("u_kinds", 4, values);
  for (int i = 0; i < 4; ++i) {
    GLint read = 0;
    const std::string element = "u_kinds[" + std::to_string(i) + "]";
    glGetUniformiv(handle, glGetUniformLocation(handle, element.c_str()), &read);
    EXPECT_EQ(read, values[i]) << element;
  }
  lvtest::LogCapture log;
  program.SetUniform1iv("nope", 4, values);
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>{"SetUniform1i there is no uniform called: nope, "
                                      "m_nProgramHandle = " +
                                      std::to_string(handle)}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glUseProgram(0);
  program.Release();
}

TEST_F(GLProgramTest, SetVertexAttribPointerEnablesAndPointsTheAttribute) {
  GLProgram program;
  ASSERT_TRUE(program.InitFromShaderData(kVertex, kFragment, ""));
  glUseProgram(program.m_nProgramHandle);
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  // With a buffer bound, GL takes the pointer argument as a byte offset into that buffer. That is
  // why the number 8 can be passed as a pointer below.
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  // Room for four vertices of 16 bytes. A two-float attribute at offset 8 fills bytes 8 to 15 of
  // each vertex. The contents do not matter, as nothing is drawn.
  glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
  program.SetVertexAttribPointer("a_texcoord", 2, GL_FLOAT, false, 16,
                                 reinterpret_cast<const void*>(8));
  const GLuint location = static_cast<GLuint>(program.GetAttribLocation("a_texcoord"));
  GLint enabled = 0;
  GLint size = 0;
  GLint stride = 0;
  void* pointer = nullptr;
  // These queries read the state of the attribute slot itself, so they show what the setter passed
  // to GL and not what the program object remembers.
  glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
  glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
  glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
  glGetVertexAttribPointerv(location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
  EXPECT_EQ(enabled, GL_TRUE);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(stride, 16);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pointer), 8u);
  // The enabled flag and the buffer binding are not part of the program and outlive it, so the
  // test undoes both itself.
  glDisableVertexAttribArray(location);

  lvtest::LogCapture log;
  program.SetVertexAttribPointer("a_missing", 2, GL_FLOAT, false, 0, nullptr);
  EXPECT_EQ(
      log.Texts(),
      (std::vector<std::string>{"SetVertexAttribPointer there is no uniform called: a_missing, "
                                "m_nProgramHandle = " +
                                std::to_string(program.m_nProgramHandle)}));
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
  glUseProgram(0);
  program.Release();
}

// ---- shader files ----

TEST_F(GLProgramTest, ProgramsFromFilesAreDecodedWhenEncoded) {
  // Encoded resource text: a marker and two hexadecimal digits per byte.
  std::string encoded = "#LVRES1\n";
  // The first letter, p, is 0x70 and becomes "70". A line feed becomes "0a", padded so that each
  // byte takes exactly two digits. Going through unsigned char keeps the value within 0 to 255.
  for (unsigned char c : std::string(kFragment)) {
    // Two digits and the terminating null.
    char digits[3];
    std::snprintf(digits, sizeof(digits), "%02x", c);
    encoded += digits;
  }
  WriteText(Path("plain.vs"), kVertex);
  WriteText(Path("encoded.fs"), encoded);
  GLProgram program;
  // One file is plain and the other encoded, so the marker has to be looked for in each file and
  // not once per program.
  ASSERT_TRUE(program.InitFromFile(Path("plain.vs"), Path("encoded.fs"), ""));
  EXPECT_NE(program.GetUniformLocation("u_color"), -1);
  program.Release();
}

// An empty file is reported just like a missing one. When both files can be read but do not build,
// the message names the pair. In the second case the vertex file is good, so the message must
// point at the fragment file.
TEST_F(GLProgramTest, ProgramsFromFilesReportTheFileThatFailed) {
  WriteText(Path("good.vs"), kVertex);
  WriteText(Path("good.fs"), kFragment);
  WriteText(Path("empty.fs"), "");
  WriteText(Path("bad.fs"), "void main() { nope; }");
  struct Case {
    std::string vertex;
    std::string fragment;
    std::string message;
  };
  const Case cases[] = {
      {Path("none.vs"), Path("good.fs"),
       "GLProgramDSP::GenerateFromFile::Could not load org data from " + Path("none.vs")},
      {Path("good.vs"), Path("empty.fs"),
       "GLProgramDSP::GenerateFromFile::Could not load org data from " + Path("empty.fs")},
      {Path("good.vs"), Path("bad.fs"),
       "GLProgramDSP::GenerateFromFile::Failed! (vs:" + Path("good.vs") + ", fs:" + Path("bad.fs") +
           ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    lvtest::LogCapture log;
    EXPECT_EQ(GLProgramDSP::GenerateFromFile(c.vertex, c.fragment, ""), 0u);
    // Contains leaves room for further messages, such as those of the failed compile in the last
    // case.
    EXPECT_TRUE(log.Contains(c.message));
  }
}

// ---- program binaries ----

TEST_F(GLProgramTest, SavedBinaryIsFormatLengthAndBytesAndLoadsBack) {
  const GLuint program = GLProgramDSP::GenerateFromShaderData(kVertex, kFragment, "");
  ASSERT_NE(program, 0u);
  GLint length = 0;
  glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
  // A length of 0 would mean that the driver offers no binary for this program, and nothing below
  // could then be checked.
  ASSERT_GT(length, 0);
  GLint format = 0;
  glGetIntegerv(GL_PROGRAM_BINARY_FORMATS, &format);
  ASSERT_TRUE(GLProgramDSP::SaveBinary(program, Path("p.bin")));
  glDeleteProgram(program);
  const std::vector<uint8_t> file = ReadBytes(Path("p.bin"));
  // Four bytes of format, four of length, then the binary. The exact size shows that nothing is
  // written after it.
  ASSERT_EQ(file.size(), 8u + static_cast<std::size_t>(length));
  uint32_t storedFormat = 0;
  std::memcpy(&storedFormat, file.data(), 4);
  EXPECT_EQ(storedFormat, static_cast<uint32_t>(format));
  EXPECT_EQ(StoredLength(file), length);

  GLProgram loaded;
  ASSERT_TRUE(loaded.InitFromBinaryFile(Path("p.bin")));
  // The uniform is found although no source was given, so the binary alone restores a usable
  // program.
  EXPECT_NE(loaded.GetUniformLocation("u_color"), -1);
  loaded.Release();

  // Bytes after the stated length are not part of the binary.
  std::vector<uint8_t> longer = file;
  // The header still states the old length while the file is 16 bytes longer. Loading succeeds
  // when the driver is given the stated length and not the rest of the file.
  longer.resize(file.size() + 16, 0xAB);
  WriteBytes(Path("longer.bin"), longer);
  const GLuint fromLonger = GLProgramDSP::GenerateFromBinaryFile(Path("longer.bin"));
  EXPECT_NE(fromLonger, 0u);
  glDeleteProgram(fromLonger);
}

TEST_F(GLProgramTest, BadBinaryFilesAreRejectedBeforeTheDriverSeesThem) {
  const std::vector<uint8_t> good = SavedBinary();
  // The cases below cut the vector with begin() + 8 and end() - 1, which needs more than the
  // header to be there.
  ASSERT_GT(good.size(), 8u);
  const int32_t length = StoredLength(good);
  struct Case {
    const char* name;
    // A function, so that each case derives its bytes from the intact file when its turn comes.
    std::function<std::vector<uint8_t>()> bytes;
    std::string message;
  };
  // All cases write to this one path in turn, which lets the expected messages be put together in
  // the table.
  const std::string path = Path("bad.bin");
  // With a stated length of L the intact file has 8 + L bytes. Cut to its header it has 0 bytes
  // left, and without its last byte L - 1. The messages count the bytes after the header, not the
  // file size.
  const Case cases[] = {
      {"empty file", [] { return std::vector<uint8_t>(); },
       "Invalid binary file " + path + ": 0 bytes are shorter than the 8-byte header"},
      {"half a header", [&] { return std::vector<uint8_t>(good.begin(), good.begin() + 4); },
       "Invalid binary file " + path + ": 4 bytes are shorter than the 8-byte header"},
      {"header only", [&] { return std::vector<uint8_t>(good.begin(), good.begin() + 8); },
       "Invalid binary file " + path + ": stated length " + std::to_string(length) +
           " exceeds the 0 bytes left"},
      {"truncated binary", [&] { return std::vector<uint8_t>(good.begin(), good.end() - 1); },
       "Invalid binary file " + path + ": stated length " + std::to_string(length) +
           " exceeds the " + std::to_string(length - 1) + " bytes left"},
      {"oversized length",
       [&] {
         std::vector<uint8_t> b = good;
         // The largest signed 32-bit value. Adding the 8-byte header to it would not fit that
         // type, so this case also covers a comparison at the limit.
         StoreLength(b, 0x7fffffff);
         return b;
       },
       "Invalid binary file " + path + ": stated length 2147483647 exceeds the " +
           std::to_string(length) + " bytes left"},
      {"negative length",
       [&] {
         std::vector<uint8_t> b = good;
         // A negative length is smaller than any number of bytes left, so a test for too large a
         // length alone would let it pass. It has its own message.
         StoreLength(b, -16);
         return b;
       },
       "Invalid binary file " + path + ": stated length -16 is negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, c.bytes());
    lvtest::LogCapture log;
    // The probe for leftover names used for the failed builds, this time with programs.
    const GLuint before = glCreateProgram();
    glDeleteProgram(before);
    EXPECT_EQ(GLProgramDSP::GenerateFromBinaryFile(path), 0u);
    const GLuint after = glCreateProgram();
    glDeleteProgram(after);
    EXPECT_TRUE(LiveObjects(before, after).empty());
    // The whole log must be this one message. A link failure reported on top of it would make the
    // list longer.
    EXPECT_EQ(log.Texts(),
              (std::vector<std::string>{"GLProgramDSP::GenerateFromBinaryFile::" + c.message}));
  }
}

TEST_F(GLProgramTest, BinaryTheDriverRejectsIsALinkFailure) {
  std::vector<uint8_t> corrupt = SavedBinary();
  // Starts at byte 8, so format and length stay intact and the file passes the length checks. The
  // damage is then for the driver to find.
  for (std::size_t i = 8; i < corrupt.size(); ++i) corrupt[i] ^= 0x5A;
  WriteBytes(Path("corrupt.bin"), corrupt);
  std::vector<uint8_t> wrongFormat = SavedBinary();
  // Flips the bits of the first format byte, so the stored format surely differs from the saved
  // one while length and binary still match.
  wrongFormat[0] ^= 0xFF;
  WriteBytes(Path("format.bin"), wrongFormat);
  for (const char* name : {"corrupt.bin", "format.bin"}) {
    SCOPED_TRACE(name);
    lvtest::LogCapture log;
    const GLuint before = glCreateProgram();
    glDeleteProgram(before);
    EXPECT_EQ(GLProgramDSP::GenerateFromBinaryFile(Path(name)), 0u);
    // The refusal is reported by the result alone; no GL error is left for the next caller.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const GLuint after = glCreateProgram();
    glDeleteProgram(after);
    EXPECT_TRUE(LiveObjects(before, after).empty());
    // Either message is accepted: one carries the driver's info log, the other has none. The test
    // does not depend on which of them a driver leads to.
    EXPECT_TRUE(
        log.Contains("GLProgramDSP::GenerateFromBinaryFile::Could not link binary program with "
                     "info log: ") ||
        log.Contains("GLProgramDSP::GenerateFromBinaryFile::Link binary program failed"));
  }
}

TEST_F(GLProgramTest, MissingBinaryFileFailsToOpen) {
  lvtest::LogCapture log;
  EXPECT_EQ(GLProgramDSP::GenerateFromBinaryFile(Path("absent.bin")), 0u);
  EXPECT_TRUE(
      log.Contains("GLProgramDSP::GenerateFromBinaryFile::Failed to open " + Path("absent.bin")));
}

// Binaries that only the host's assets hold go through the same length checks.
std::map<std::string, std::vector<uint8_t>>* g_pAssets = nullptr;

// The callback has no argument for user data, so it reaches the test's map through g_pAssets,
// which must be set before a load. An unknown path returns -1 and leaves the outputs untouched. On
// success the buffer passes to the caller, to be given back through FreeAsset.
int ReadAsset(const char* path, unsigned char** data, int* length) {
  const auto it = g_pAssets->find(path);
  if (it == g_pAssets->end()) return -1;
  *data = static_cast<unsigned char*>(std::malloc(it->second.size() + 1));
  std::memcpy(*data, it->second.data(), it->second.size());
  *length = static_cast<int>(it->second.size());
  return 0;
}

// The counterpart of the malloc in ReadAsset. It takes the address of the pointer so that it can
// clear it as well.
void FreeAsset(unsigned char** data) {
  std::free(*data);
  *data = nullptr;
}

TEST_F(GLProgramTest, BinaryFromTheAssetsIsCheckedLikeAFile) {
  std::map<std::string, std::vector<uint8_t>> assets;
  const std::vector<uint8_t> good = SavedBinary();
  assets["asset/good.bin"] = good;
  // Six bytes hold the format and half of the length, so this is shorter than the 8-byte header.
  // The truncated entry has a full header that states 10 bytes more than follow.
  assets["asset/short.bin"] = std::vector<uint8_t>(good.begin(), good.begin() + 6);
  assets["asset/truncated.bin"] = std::vector<uint8_t>(good.begin(), good.end() - 10);
  assets["asset/negative.bin"] = good;
  StoreLength(assets["asset/negative.bin"], -1);
  // The map has to be in place before the callbacks are registered and used.
  g_pAssets = &assets;
  LVCore::ResetAssetCallbacksForTest();
  LVCore::ResourceAssetCallbacks::SetReadData(ReadAsset);
  LVCore::ResourceAssetCallbacks::SetFreeBuffer(FreeAsset);

  // No file exists under this relative path, so the bytes have to come from ReadAsset.
  const GLuint loaded = GLProgramDSP::GenerateFromBinaryFile("asset/good.bin");
  EXPECT_NE(loaded, 0u);
  glDeleteProgram(loaded);
  lvtest::LogCapture log;
  for (const char* name : {"asset/short.bin", "asset/truncated.bin", "asset/negative.bin"}) {
    SCOPED_TRACE(name);
    log.Clear();
    EXPECT_EQ(GLProgramDSP::GenerateFromBinaryFile(name), 0u);
    // Only the start of the message up to the name is compared, since the three files are refused
    // for different reasons.
    EXPECT_TRUE(log.Contains(
        std::string("GLProgramDSP::GenerateFromBinaryFile::Invalid binary file ") + name));
  }
  // The callbacks lead to g_pAssets, and that to a local map. They are taken out first and the
  // pointer is cleared after them, so no later test can reach the map once it is gone.
  LVCore::ResetAssetCallbacksForTest();
  g_pAssets = nullptr;
}

TEST_F(GLProgramTest, SaveBinaryReportsWhatStopsIt) {
  lvtest::LogCapture log;
  // Program 0 is refused without a message, unlike the two failures below.
  EXPECT_FALSE(GLProgramDSP::SaveBinary(0, Path("zero.bin")));
  EXPECT_TRUE(log.Entries().empty());

  // A program that was not linked has no binary, so saving it ends in the message about missing
  // binary support.
  const GLuint unlinked = glCreateProgram();
  EXPECT_FALSE(GLProgramDSP::SaveBinary(unlinked, Path("unlinked.bin")));
  glDeleteProgram(unlinked);
  EXPECT_EQ(
      log.Texts(),
      (std::vector<std::string>{"GLProgramDSP::SaveBinary::This Platform Don't Support Binary "
                                "Format, with path: " +
                                Path("unlinked.bin")}));
  // The refusal comes before the output file is opened: not even an empty file is left.
  EXPECT_EQ(access(Path("unlinked.bin").c_str(), F_OK), -1);

  log.Clear();
  const GLuint program = GLProgramDSP::GenerateFromShaderData(kVertex, kFragment, "");
  // This program could be saved. Only the missing directory stops it, and the message carries the
  // system's reason and the path.
  const std::string nowhere = Path("missing/dir/p.bin");
  EXPECT_FALSE(GLProgramDSP::SaveBinary(program, nowhere));
  glDeleteProgram(program);
  EXPECT_EQ(
      log.Texts(),
      (std::vector<std::string>{"GLProgramDSP::SaveBinary::failed to write file: io error: No such "
                                "file or directory; " +
                                nowhere + "."}));
  EXPECT_EQ(access(Path("missing").c_str(), F_OK), -1) << "no directory is created";
}

}  // namespace
