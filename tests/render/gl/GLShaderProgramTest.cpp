/*
 * Checks the shader program wrapper, the program base above it and the frame-buffer status texts
 * against a real driver, by comparing GL state, saved files and captured log entries with expected
 * values. Most program tests link two small texts, save the binary to a scratch directory and load
 * it into another object. The base tests do the same through the copy program and read the drawn
 * pixels back. The binary's own glGetError shares two counters with a scope object, so a test can
 * make the driver seem to fail. The base fixture derives from the program fixture, so its tests
 * too must end with no GL error pending.
 */
#include "render/gl/GLShaderProgram.h"

#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <android/log.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "render/gl/FormatConversionPrograms.h"
#include "render/gl/GLShaderBase.h"
#include "render/gl/GLTextureDesc.h"
#include "service/gl/GLUtils.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"
#include "tests/render/gl/ConversionTestSupport.h"

namespace {

// While above 0, glGetError reports GL_INVALID_OPERATION and counts down, as a driver that
// keeps reporting errors would; every such report is counted.
std::atomic<int> g_nInjectedErrors{0};
// Zeroed when a scope of injected errors begins and not when it ends, so a count belongs to the
// latest scope.
std::atomic<int> g_nInjectedErrorReads{0};

}  // namespace

// Stands in for the driver's glGetError in this test binary; without injected errors it
// forwards to the driver.
extern "C" GLenum GL_APIENTRY glGetError(void) {
  using GetError = GLenum (*)();
  // RTLD_NEXT searches the libraries after this binary, so the lookup finds the driver's function;
  // finding this one again would recurse without end. The static makes the lookup happen once.
  static const GetError driver = reinterpret_cast<GetError>(dlsym(RTLD_NEXT, "glGetError"));
  int left = g_nInjectedErrors.load();
  // A failed exchange reloads `left`, so the loop ends when this call has taken one error or the
  // count is 0. The count can't drop below 0: with one error left and two threads calling, one
  // takes it and the other goes on to the driver.
  while (left > 0 && !g_nInjectedErrors.compare_exchange_weak(left, left - 1)) {
  }
  // `left` still holds the value from before the decrement, so above 0 means this call took an
  // error. A count of 3 gives three reports, and the fourth call reaches the driver.
  if (left > 0) {
    ++g_nInjectedErrorReads;
    return GL_INVALID_OPERATION;
  }
  // If the lookup found nothing the call reports no error, rather than jumping through a null
  // pointer.
  return driver != nullptr ? driver() : static_cast<GLenum>(GL_NO_ERROR);
}

namespace {

using Lucernova::GLShaderProgram;

// Reports `count` errors from the next glGetError calls for its lifetime.
class ScopedInjectedErrors {
 public:
  // The read counter is cleared before the errors are armed, so that no injected report is wiped
  // from the count.
  explicit ScopedInjectedErrors(int count) {
    g_nInjectedErrorReads.store(0);
    g_nInjectedErrors.store(count);
  }
  // Disarms what is left over. Of 1000 armed errors a bounded drain takes only some, and the rest
  // would show up in the fixture's TearDown check.
  ~ScopedInjectedErrors() { g_nInjectedErrors.store(0); }
  // The counters are global, so the destructor of a copy would disarm the errors while the first
  // object is still in scope.
  ScopedInjectedErrors(const ScopedInjectedErrors&) = delete;
  ScopedInjectedErrors& operator=(const ScopedInjectedErrors&) = delete;
  int Reads() const { return g_nInjectedErrorReads.load(); }
};

// Neither text has a #version line. GLSL ES treats such a text as version 1.00, which lacks `in`
// and `out` variables of this kind, so they compile only with the line the setters put in front.
constexpr char kVertex[] =
    "in vec2 a_position;\nin vec2 a_texCoord;\nout vec2 v_texCoord;\n"
    "void main() { v_texCoord = a_texCoord; gl_Position = vec4(a_position, 0.0, 1.0); }\n";
constexpr char kFragment[] =
    "precision mediump float;\nin vec2 v_texCoord;\nout vec4 color;\n"
    "void main() { color = vec4(v_texCoord, 0.0, 1.0); }\n";

// True when some entry at `priority` reads "[function:<line>]" followed by `rest`.
bool LoggedWithLine(const lvtest::LogCapture& log, int priority, const std::string& function,
                    const std::string& rest) {
  // Any line number matches, so edits that move the logging call don't break the tests. `function`
  // goes into the pattern unescaped and must hold no regex characters.
  const std::regex pattern("^\\[" + function + ":\\d+\\]");
  for (const lvtest::LogEntry& e : log.Entries()) {
    std::smatch m;
    // The pattern is anchored at the start, so cutting off the match length leaves exactly the
    // text after the bracket. That rest is compared as plain text, which lets callers pass paths
    // with dots in them.
    if (e.tag == "LucernovaSDK" && e.priority == priority && std::regex_search(e.text, m, pattern) &&
        e.text.substr(m.length()) == rest) {
      return true;
    }
  }
  return false;
}

// Each test starts from the GL fixture's setup and has its own scratch directory.
class GLShaderProgramTest : public lvtest::GLTest {
 protected:
  // The read goes through the replaced glGetError, so both a real error and a forgotten injected
  // one fail the test. It runs before the base class takes down its part.
  void TearDown() override {
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    lvtest::GLTest::TearDown();
  }

  // A linked program object made from the two small texts above.
  std::unique_ptr<GLShaderProgram> Linked() {
    auto program = std::make_unique<GLShaderProgram>();
    program->SetVertexSource(kVertex, "#version 320 es");
    program->SetFragmentSource(kFragment, "#version 320 es");
    program->Compile();
    // A function that returns a value can't use ASSERT, so a failed link is recorded and the
    // caller still receives the object.
    EXPECT_TRUE(program->Link());
    return program;
  }

  // Path() ends in a slash, so the tests append file names to it directly.
  lvtest::ScratchDir m_dir;
};

// The third case shows that the text is searched for the directive anywhere, even in a comment:
// "// built for #version 310 es" is enough to keep the line from being added. An empty text does
// get the line.
TEST_F(GLShaderProgramTest, VersionLineIsAddedOnlyWhenTheTextHasNone) {
  struct Case {
    const char* text;
    const char* stored;
  } const cases[] = {
      {"void main() {}", "#version 320 es\nvoid main() {}"},
      {"#version 300 es\nvoid main() {}", "#version 300 es\nvoid main() {}"},
      {"// built for #version 310 es\nvoid main() {}", "// built for #version 310 es\nvoid main() {}"},
      {"", "#version 320 es\n"},
  };
  for (const Case& c : cases) {
    GLShaderProgram program;
    program.SetVertexSource(c.text, "#version 320 es");
    program.SetFragmentSource(c.text, "#version 320 es");
    EXPECT_EQ(program.GetVertexSource(), c.stored);
    EXPECT_EQ(program.GetFragmentSource(), c.stored);
  }
}

// The broken fragment text doesn't stop Compile from creating a program object. The failure
// reaches the caller through Link, and Release is still needed to drop the object.
TEST_F(GLShaderProgramTest, CompileFailureIsLoggedAndStillLeavesAProgramThatFailsToLink) {
  GLShaderProgram program;
  program.SetVertexSource(kVertex, "#version 320 es");
  program.SetFragmentSource("void main() { undeclared = 1; }", "#version 320 es");
  lvtest::LogCapture log;
  program.Compile();
  EXPECT_TRUE(program.IsCreated());
  EXPECT_TRUE(LoggedWithLine(log, ANDROID_LOG_ERROR, "check_shader_compile_status",
                             ":Compiled Shader Program Fail\n"));
  EXPECT_TRUE(log.Contains("]: Exception = ")) << "the info log follows";
  EXPECT_FALSE(program.Link());
  EXPECT_TRUE(LoggedWithLine(log, ANDROID_LOG_ERROR, "check_program_link_status",
                             ":Link Shader Program Fail\n"));
  EXPECT_FALSE(program.IsLinked());
  program.Release();
  EXPECT_FALSE(program.IsCreated());
}

// Compares the file with one built straight from the GL program, then runs it through a load, so
// both the layout and its use are covered.
TEST_F(GLShaderProgramTest, SavedFileIsTheFormatWordFollowedByTheBinary) {
  std::unique_ptr<GLShaderProgram> program = Linked();
  const std::string path = m_dir.Path() + "program.bin";
  ASSERT_TRUE(program->saveBinary(path));
  const std::vector<uint8_t> file = lvtest::ReadFileBytes(path);
  EXPECT_GT(file.size(), 4u);
  EXPECT_EQ(file, lvtest::ExpectedBinaryFile(program->GetProgram()));

  GLShaderProgram loaded;
  EXPECT_EQ(loaded.loadBinary(path), 0);
  EXPECT_TRUE(loaded.IsLinked());
  EXPECT_TRUE(loaded.IsCreated());
  // Both programs exist at this point, so different names show that the load made a program object
  // of its own.
  EXPECT_NE(loaded.GetProgram(), program->GetProgram());
  loaded.Release();
  program->Release();
}

// The program is compiled but Link is not called. The file check shows that the refusal comes
// before an empty file is created.
TEST_F(GLShaderProgramTest, SaveWritesNothingForAProgramThatIsNotLinked) {
  GLShaderProgram program;
  program.SetVertexSource(kVertex, "#version 320 es");
  program.SetFragmentSource(kFragment, "#version 320 es");
  program.Compile();
  const std::string path = m_dir.Path() + "unlinked.bin";
  EXPECT_FALSE(program.saveBinary(path));
  EXPECT_FALSE(Lucernova::IsFileExist(path));
  program.Release();
}

TEST_F(GLShaderProgramTest, SaveIntoAMissingDirectoryIsLoggedAndReportedAsFailure) {
  std::unique_ptr<GLShaderProgram> program = Linked();
  // The subdirectory doesn't exist in the scratch directory, so opening the file fails although
  // the program itself could be saved.
  const std::string path = m_dir.Path() + "binShaders64/program.bin";
  lvtest::LogCapture log;
  EXPECT_FALSE(program->saveBinary(path));
  EXPECT_TRUE(LoggedWithLine(log, ANDROID_LOG_ERROR, "saveBinary", ": Exception = " + path + "\n"));
  EXPECT_FALSE(Lucernova::IsFileExist(path)) << "the directory is not created";
  program->Release();
}

TEST_F(GLShaderProgramTest, LoadFailsForMissingShortAndRefusedFiles) {
  std::unique_ptr<GLShaderProgram> good = Linked();
  std::vector<uint8_t> garbage = lvtest::ExpectedBinaryFile(good->GetProgram());
  // The first four bytes keep the real format word, so the driver gets a format it knows with
  // contents it has to refuse. The cast wraps: byte 4 becomes 28 and byte 37 becomes 3, from 259.
  for (size_t i = 4; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7);
  good->Release();

  // Files of 0, 1 and 3 bytes stop at the length check. Four bytes are enough for the format word,
  // so word.bin gets past it with an empty binary and fails at the link status instead.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* logged;  // a fragment of the expected error
  } const cases[] = {
      {"empty.bin", {}, "shorter than the 4-byte binary format word"},
      {"one.bin", {1}, "shorter than the 4-byte binary format word"},
      {"three.bin", {1, 2, 3}, "shorter than the 4-byte binary format word"},
      {"word.bin", {1, 2, 3, 4}, "Link Shader Program Fail"},
      {"garbage.bin", garbage, "Link Shader Program Fail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = m_dir.Path() + c.name;
    lvtest::WriteFileBytes(path, c.bytes);
    GLShaderProgram program;
    lvtest::LogCapture log;
    EXPECT_EQ(program.loadBinary(path), -1);
    EXPECT_FALSE(program.IsLinked());
    // A failed load leaves no program object behind, so there is nothing to release here.
    EXPECT_FALSE(program.IsCreated());
    EXPECT_TRUE(log.Contains(c.logged));
  }
  // A missing file is reported by its path, unlike a short one, which is reported by its length.
  GLShaderProgram program;
  lvtest::LogCapture log;
  const std::string missing = m_dir.Path() + "missing.bin";
  EXPECT_EQ(program.loadBinary(missing), -1);
  EXPECT_TRUE(LoggedWithLine(log, ANDROID_LOG_ERROR, "loadBinary", ": Exception = " + missing + "\n"));
}

// First drains injected errors directly, then through loadBinary, which must succeed even though
// errors are still being reported when its drain gives up.
TEST_F(GLShaderProgramTest, ErrorDrainEndsOnADriverThatKeepsReportingErrors) {
  constexpr int kBound = ServiceEngine::GLUtils::kMaxPendingErrorReads;
  {
    // Three reads return the injected error and the fourth is clear, so the result is the number
    // of errors and not the number of reads.
    ScopedInjectedErrors errors(3);
    EXPECT_EQ(ServiceEngine::GLUtils::ClearPendingErrors(), 3) << "stops at the first clear read";
  }
  {
    ScopedInjectedErrors errors(1000);
    EXPECT_EQ(ServiceEngine::GLUtils::ClearPendingErrors(), kBound);
  }

  // The binary is saved before any error is armed, so that the injected errors meet only the load.
  std::unique_ptr<GLShaderProgram> source = Linked();
  const std::string path = m_dir.Path() + "program.bin";
  ASSERT_TRUE(source->saveBinary(path));
  source->Release();
  GLShaderProgram program;
  {
    ScopedInjectedErrors errors(1000);
    EXPECT_EQ(program.loadBinary(path), 0);
    // More errors are armed than the bound, so any further glGetError call in the load would be
    // counted as well. Equality shows that the drain is the only reader.
    EXPECT_EQ(errors.Reads(), kBound);
  }
  EXPECT_TRUE(program.IsLinked());
  program.Release();
}

// The object starts with a linked program and both texts. After the load the texts are empty,
// since they no longer describe the program it holds.
TEST_F(GLShaderProgramTest, LoadReplacesWhatTheObjectHeld) {
  std::unique_ptr<GLShaderProgram> source = Linked();
  const std::string path = m_dir.Path() + "program.bin";
  ASSERT_TRUE(source->saveBinary(path));
  source->Release();

  std::unique_ptr<GLShaderProgram> program = Linked();
  const GLuint before = program->GetProgram();
  EXPECT_EQ(program->loadBinary(path), 0);
  EXPECT_TRUE(program->GetVertexSource().empty());
  EXPECT_TRUE(program->GetFragmentSource().empty());
  // glIsProgram turns false only when the name is gone. A program still current in the context
  // would merely be flagged for deletion, and a reused name would read as true.
  EXPECT_FALSE(glIsProgram(before)) << "the earlier program was deleted";
  program->Release();
}

TEST_F(GLShaderProgramTest, IsFileExistOpensTheFile) {
  EXPECT_FALSE(Lucernova::IsFileExist(""));
  EXPECT_FALSE(Lucernova::IsFileExist(m_dir.Path() + "none"));
  lvtest::WriteFileBytes(m_dir.Path() + "some", {1});
  EXPECT_TRUE(Lucernova::IsFileExist(m_dir.Path() + "some"));
}

// ---- The program base, through the plain copy program ----

class GLShaderBaseTest : public GLShaderProgramTest {
 protected:
  // Draws a 3 x 2 picture through the program and returns what arrived.
  std::vector<uint8_t> CopyThrough(Lucernova::GLShaderBase& program) {
    // The picture is not square and its size is odd in one direction, so swapped axes or a wrong
    // size would change the bytes read back.
    const std::vector<uint8_t> input = lvtest::PatternRgba(3, 2, 21);
    const GLuint in = lvtest::MakeRgbaTexture(3, 2, input);
    const GLuint out = lvtest::MakeRgbaTexture(3, 2, {});
    // Corners are in pixels and pair y = 2 with v = 1 and y = 0 with v = 0, so the copy is not
    // flipped. Pixel 1 of a row samples u = 1.5 / 3 = 0.5, the centre of texel 1, which is why the
    // result can be compared exactly.
    const float quad[] = {0, 2, 3, 2, 0, 0, 3, 0};
    const float uv[] = {0, 1, 1, 1, 0, 0, 1, 0};
    // These are client-side arrays: GL reads them at the draw, so they must live until then, and
    // no buffer may be bound to GL_ARRAY_BUFFER or the pointers would be taken as offsets.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, uv);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    // The record doesn't own the texture (`false`), so `out` can still be read after the draw and
    // is deleted by hand below.
    auto record = std::make_shared<Lucernova::GLTextureDesc>(GL_RGBA, 3, 2, out, false,
                                                             GL_TEXTURE_2D);
    program.bindFBOWithColor(record, 0);
    program.SetSize(3, 2);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, in);
    program.Draw();
    program.unbindFBOWithColor(0);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    // Read only after the unbind, when the texture is no longer the program's render target.
    std::vector<uint8_t> result = lvtest::ReadRgba(out, 3, 2);
    EXPECT_EQ(result, input);
    lvtest::DeleteTexture(in);
    lvtest::DeleteTexture(out);
    return result;
  }

  // A binary of the copy program in <dir>binShaders64/shader_RGBA2RGBAUtils.bin.
  void SaveCopyProgramBinary() {
    // The assertions in this helper end only the helper. A calling test continues after a failure
    // here.
    Lucernova::RGBA2RGBAUtils program;
    ASSERT_EQ(program.Init(), 0);
    // SaveBinary doesn't create binShaders64, so the directory has to be there first.
    m_dir.BinaryDir();
    program.SaveBinary(m_dir.Path());
    ASSERT_TRUE(Lucernova::IsFileExist(BinaryPath()));
  }
  // The file name is the program key with ".bin" added, under a fixed subdirectory of the resource
  // path.
  std::string BinaryPath() const { return m_dir.Path() + "binShaders64/shader_RGBA2RGBAUtils.bin"; }
};

TEST_F(GLShaderBaseTest, SourcesGetTheVersionLineAndTheProgramDraws) {
  Lucernova::RGBA2RGBAUtils program;
  EXPECT_FALSE(program.IsInitialized());
  EXPECT_EQ(program.Init(), 0);
  EXPECT_TRUE(program.IsInitialized());
  EXPECT_EQ(program.GetProgramKey(), "shader_RGBA2RGBAUtils");
  const std::string& vertex = program.GetShaderProgram().GetVertexSource();
  EXPECT_EQ(vertex.rfind("#version 320 es\n", 0), 0u);
  // Searching from index 1 skips the line at the very start, so a second version line anywhere
  // would be found.
  EXPECT_EQ(vertex.find("#version", 1), std::string::npos);
  EXPECT_EQ(program.GetShaderProgram().GetFragmentSource().rfind("#version 320 es\n", 0), 0u);
  CopyThrough(program);

  // An unchanged program name shows that the second Init neither relinks nor replaces the program.
  const GLuint linked = program.GetShaderProgram().GetProgram();
  EXPECT_EQ(program.Init(), 0) << "a second Init does nothing";
  EXPECT_EQ(program.GetShaderProgram().GetProgram(), linked);
}

TEST_F(GLShaderBaseTest, BinaryFileIsLoadedWhenPresentAndDraws) {
  SaveCopyProgramBinary();
  EXPECT_EQ(lvtest::ReadFileBytes(BinaryPath()).size() > 4, true);
  Lucernova::RGBA2RGBAUtils program;
  program.SetResourcePath(m_dir.Path());
  // This only rules out the sources when a file was found and failed to load. With no file they
  // are compiled all the same, so the empty vertex text below is the proof that the binary was
  // used.
  program.SetCompileFromSource(false);
  EXPECT_EQ(program.Init(), 0);
  EXPECT_TRUE(program.IsLinked());
  EXPECT_TRUE(program.GetShaderProgram().GetVertexSource().empty()) << "nothing was compiled";
  CopyThrough(program);
}

TEST_F(GLShaderBaseTest, BinaryThatFailsToLoadFallsBackToSourceOnlyWhenAllowed) {
  // An empty file and one of 3 bytes are too short for the format word; 64 bytes of 0x5A pass the
  // length check and are refused by the driver.
  for (const std::vector<uint8_t>& bytes :
       {std::vector<uint8_t>{}, std::vector<uint8_t>{9, 9, 9}, std::vector<uint8_t>(64, 0x5A)}) {
    SCOPED_TRACE(bytes.size());
    m_dir.BinaryDir();
    lvtest::WriteFileBytes(BinaryPath(), bytes);
    {
      // SetCompileFromSource is not called here, so this part also fixes the default: falling back
      // is allowed.
      Lucernova::RGBA2RGBAUtils program;
      program.SetResourcePath(m_dir.Path());
      lvtest::LogCapture quiet;
      EXPECT_EQ(program.Init(), 0);
      EXPECT_TRUE(program.IsLinked());
      EXPECT_FALSE(program.GetShaderProgram().GetVertexSource().empty()) << "compiled from source";
      CopyThrough(program);
    }
    Lucernova::RGBA2RGBAUtils program;
    program.SetResourcePath(m_dir.Path());
    program.SetCompileFromSource(false);
    lvtest::LogCapture quiet;
    // Init returns -1 and still marks the object initialised, so callers must look at the result
    // or at IsLinked before drawing.
    EXPECT_EQ(program.Init(), -1);
    EXPECT_TRUE(program.IsInitialized()) << "initialised, but it cannot draw";
    EXPECT_FALSE(program.IsLinked());
    m_dir.BinaryDir();
    program.SaveBinary(m_dir.Path() + "again/");
    EXPECT_FALSE(Lucernova::IsFileExist(m_dir.Path() + "again/binShaders64/shader_RGBA2RGBAUtils.bin"));
  }
}

TEST_F(GLShaderBaseTest, ResourcePathWithoutTrailingSlashFindsNoFile) {
  m_dir.BinaryDir();
  lvtest::WriteFileBytes(BinaryPath(), {1, 2});
  Lucernova::RGBA2RGBAUtils program;
  std::string path = m_dir.Path();
  // Paths are joined without a separator: "dir" gives "dirbinShaders64/...", which doesn't exist.
  // The two-byte file at the proper place would make Init fail if it were found.
  path.pop_back();
  program.SetResourcePath(path);
  program.SetCompileFromSource(false);
  EXPECT_EQ(program.Init(), 0) << "the broken file was not found, so the sources were compiled";
  EXPECT_TRUE(program.IsLinked());
}

TEST_F(GLShaderBaseTest, SaveBinaryBeforeInitOrWithoutTheDirectoryWritesNothing) {
  Lucernova::RGBA2RGBAUtils program;
  // The directory is made first, so the missing file can only be due to the missing Init.
  m_dir.BinaryDir();
  program.SaveBinary(m_dir.Path());
  EXPECT_FALSE(Lucernova::IsFileExist(BinaryPath())) << "not initialised";
  ASSERT_EQ(program.Init(), 0);
  lvtest::LogCapture log;
  // The failed save logs the whole path, and the next save from the same object still works.
  program.SaveBinary(m_dir.Path() + "elsewhere/");
  EXPECT_TRUE(log.Contains("elsewhere/binShaders64/shader_RGBA2RGBAUtils.bin"));
  program.SaveBinary(m_dir.Path());
  EXPECT_EQ(lvtest::ReadFileBytes(BinaryPath()),
            lvtest::ExpectedBinaryFile(program.GetShaderProgram().GetProgram()));
}

TEST_F(GLShaderBaseTest, FrameBufferOperationsBeforeInitOnlyLog) {
  Lucernova::RGBA2RGBAUtils program;
  const GLuint texture = lvtest::MakeRgbaTexture(2, 2, {});
  auto record = std::make_shared<Lucernova::GLTextureDesc>(GL_RGBA, 2, 2, texture, false,
                                                           GL_TEXTURE_2D);
  // Starts from a known binding, so the query at the end shows that neither call bound a frame
  // buffer.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  lvtest::LogCapture log;
  program.bindFBOWithColor(record, 0);
  program.unbindFBOWithColor(0);
  ASSERT_EQ(log.Entries().size(), 2u);
  // The space and newline at the end belong to the logged text; only the line number is left open.
  const std::regex bindLine("^\\[bindFBOWithColor\\]\\[\\d+\\], Init == False \n$");
  const std::regex unbindLine("^\\[unbindFBOWithColor\\]\\[\\d+\\], Init == False \n$");
  EXPECT_TRUE(std::regex_match(log.Entries()[0].text, bindLine)) << log.Entries()[0].text;
  EXPECT_TRUE(std::regex_match(log.Entries()[1].text, unbindLine)) << log.Entries()[1].text;
  EXPECT_EQ(log.Entries()[0].priority, ANDROID_LOG_INFO);
  GLint frameBuffer = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &frameBuffer);
  EXPECT_EQ(frameBuffer, 0);
  lvtest::DeleteTexture(texture);
}

// Indices 0 to 15 count from GL_COLOR_ATTACHMENT0. The enum itself is 0x8CE0, far above 15, and is
// used unchanged; adding it to the base again would name no attachment.
TEST_F(GLShaderBaseTest, AttachmentIndexOfSixteenOrMoreIsTheEnumItself) {
  Lucernova::RGBA2RGBAUtils program;
  ASSERT_EQ(program.Init(), 0);
  const GLuint texture = lvtest::MakeRgbaTexture(2, 2, {});
  auto record = std::make_shared<Lucernova::GLTextureDesc>(GL_RGBA, 2, 2, texture, false,
                                                           GL_TEXTURE_2D);
  program.bindFBOWithColor(record, GL_COLOR_ATTACHMENT0);
  EXPECT_EQ(lvtest::AttachedName(program.GetFrameBuffer(), GL_COLOR_ATTACHMENT0),
            static_cast<GLint>(texture));
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, static_cast<GLint>(program.GetFrameBuffer()));
  GLint drawBuffer = -1;
  // The draw buffer is state of the bound frame buffer, so it has to be queried before the unbind.
  glGetIntegerv(GL_DRAW_BUFFER0, &drawBuffer);
  EXPECT_EQ(drawBuffer, GL_COLOR_ATTACHMENT0);

  // By default the unbind does two things, both checked here: it detaches the texture and binds
  // frame buffer 0.
  program.unbindFBOWithColor(GL_COLOR_ATTACHMENT0);
  EXPECT_EQ(lvtest::AttachedName(program.GetFrameBuffer(), GL_COLOR_ATTACHMENT0), 0);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  lvtest::DeleteTexture(texture);
}

TEST_F(GLShaderBaseTest, UnbindWithoutDetachKeepsTheTargetBoundAndAttached) {
  Lucernova::RGBA2RGBAUtils program;
  ASSERT_EQ(program.Init(), 0);
  program.SetDetachOnUnbind(false);
  const GLuint texture = lvtest::MakeRgbaTexture(2, 2, {});
  auto record = std::make_shared<Lucernova::GLTextureDesc>(GL_RGBA, 2, 2, texture, false,
                                                           GL_TEXTURE_2D);
  program.bindFBOWithColor(record, 0);
  program.unbindFBOWithColor(0);
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, static_cast<GLint>(program.GetFrameBuffer()));
  EXPECT_EQ(lvtest::AttachedName(program.GetFrameBuffer(), GL_COLOR_ATTACHMENT0),
            static_cast<GLint>(texture));
  // The program left its frame buffer bound, so the test puts back the default one itself.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  lvtest::DeleteTexture(texture);
}

TEST_F(GLShaderBaseTest, BindSourceTakesAnIndexOrAUnitEnum) {
  const GLuint texture = lvtest::MakeRgbaTexture(2, 2, {});
  auto record = std::make_shared<Lucernova::GLTextureDesc>(GL_RGBA, 2, 2, texture, false,
                                                           GL_TEXTURE_2D);
  // 15 is the last value taken as an index and becomes GL_TEXTURE15, while GL_TEXTURE3 is already
  // a unit enum and is passed on as it is.
  for (int unit : {2, 15, GL_TEXTURE3}) {
    SCOPED_TRACE(unit);
    const GLenum expected = unit < 16 ? GL_TEXTURE0 + unit : static_cast<GLenum>(unit);
    Lucernova::bindSource(record, unit);
    GLint active = -1;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, static_cast<GLint>(expected));
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(texture));
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // Unit 0 is made active first, so a null record that still switched to unit 1 would be noticed.
  glActiveTexture(GL_TEXTURE0);
  lvtest::LogCapture log;
  Lucernova::bindSource(nullptr, 1);
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_TRUE(std::regex_match(log.Entries()[0].text,
                               std::regex("^\\[bindSource\\]\\[\\d+\\], texture == NULL \n$")));
  EXPECT_EQ(log.Entries()[0].priority, ANDROID_LOG_INFO);
  GLint active = -1;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  EXPECT_EQ(active, GL_TEXTURE0) << "nothing was bound";
  lvtest::DeleteTexture(texture);
}

TEST_F(GLShaderBaseTest, TextureRecordDeletesOnlyWhatItOwns) {
  const GLuint borrowed = lvtest::MakeRgbaTexture(2, 2, {});
  { Lucernova::GLTextureDesc record(GL_RGBA, 2, 2, borrowed, false, GL_TEXTURE_2D); }
  EXPECT_TRUE(glIsTexture(borrowed));
  lvtest::DeleteTexture(borrowed);

  const uint8_t luma[6] = {0, 50, 100, 150, 200, 250};
  // The name is kept outside the record's scope, so the texture can be looked up after the record
  // is gone.
  GLuint owned = 0;
  {
    Lucernova::TextureHandle record = Lucernova::GLTextureDesc::Create(GL_LUMINANCE, 6, 1, luma);
    ASSERT_TRUE(record);
    owned = record->texture;
    EXPECT_TRUE(record->owned);
    EXPECT_EQ(record->target, static_cast<uint32_t>(GL_TEXTURE_2D));
    GLint filter = 0;
    // These queries name no texture. They read the one Create left bound to GL_TEXTURE_2D, so
    // binding another in between would change what is checked.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &filter);
    EXPECT_EQ(filter, GL_CLAMP_TO_EDGE);
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 6);
  }
  EXPECT_FALSE(glIsTexture(owned));
}

// ---- Frame-buffer status texts ----

TEST_F(GLShaderBaseTest, IncompleteFrameBufferStatusesAreLoggedWithTheirTexts) {
  // One frame buffer is taken through its statuses by changing its attachments step by step, so
  // the order of the blocks matters.
  GLuint frameBuffer = 0;
  glGenFramebuffers(1, &frameBuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
  {
    lvtest::LogCapture log;
    EXPECT_EQ(Lucernova::CheckFBOStatus(), 0);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].text,
              "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: 帧缓冲区中没有有效的附着点\n");
    EXPECT_EQ(log.Entries()[0].priority, ANDROID_LOG_INFO);
  }
  GLuint empty = 0;
  glGenTextures(1, &empty);
  // Binding turns the generated name into a texture object, which can then be attached. It has no
  // storage, and that makes the attachment incomplete.
  glBindTexture(GL_TEXTURE_2D, empty);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, empty, 0);
  {
    lvtest::LogCapture log;
    EXPECT_EQ(Lucernova::CheckFBOStatus(), 0);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].text, "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: 帧缓冲区中附着点不完整\n");
  }
  GLuint renderbuffers[2] = {};
  glGenRenderbuffers(2, renderbuffers);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
  // Four samples here against a single-sampled second renderbuffer: each is valid alone, but
  // attachments of one frame buffer must agree in sample count.
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, 4, 4);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_RENDERBUFFER, renderbuffers[1]);
  {
    lvtest::LogCapture log;
    EXPECT_EQ(Lucernova::CheckFBOStatus(), 0);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].text,
              "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: GL_RENDERBUFFER_SAMPLES 出问题\n");
  }
  // Separate depth and stencil images are not supported in OpenGL ES 3.
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[1]);
  // With attachment 1 gone only one single-sampled colour image is left, so the next status comes
  // from the depth and stencil images alone.
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_RENDERBUFFER, 0);
  GLuint depthStencil[2] = {};
  glGenRenderbuffers(2, depthStencil);
  glBindRenderbuffer(GL_RENDERBUFFER, depthStencil[0]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 4, 4);
  glBindRenderbuffer(GL_RENDERBUFFER, depthStencil[1]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, 4, 4);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthStencil[0]);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil[1]);
  // The unsupported status has no text of its own and gets the general one. The status is asked
  // for first because it depends on the driver.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_UNSUPPORTED) {
    lvtest::LogCapture log;
    EXPECT_EQ(Lucernova::CheckFBOStatus(), 0);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].text, "Unknow GL_FRAMEBUFFER Error Type\n");
  } else {
    ADD_FAILURE() << "this driver accepts separate depth and stencil images";
  }
  // What remains is one 4 x 4 RGBA8 colour image, which is complete: the result is 1 and nothing
  // is logged.
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  {
    lvtest::LogCapture log;
    EXPECT_EQ(Lucernova::CheckFBOStatus(), 1);
    EXPECT_TRUE(log.Entries().empty());
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteRenderbuffers(2, depthStencil);
  glDeleteRenderbuffers(2, renderbuffers);
  glDeleteFramebuffers(1, &frameBuffer);
  lvtest::DeleteTexture(empty);

  // The default frame buffer of a context current without a surface does not exist.
  const lvtest::GLTestEnvironment& env = lvtest::GLTestEnvironment::Get();
  // Frame buffer 0 is bound by now, so without a surface the status call asks about a default
  // frame buffer that isn't there.
  ASSERT_EQ(eglMakeCurrent(env.Display(), EGL_NO_SURFACE, EGL_NO_SURFACE, env.Context()),
            EGL_TRUE);
  {
    lvtest::LogCapture log;
    EXPECT_EQ(Lucernova::CheckFBOStatus(), 0);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].text,
              "GL_FRAMEBUFFER_UNDEFINED: 帧缓冲区是默认帧缓冲区，并且默认帧缓冲区不存在\n");
  }
  // Returns to the environment's usual current state before TearDown makes its GL call.
  ASSERT_TRUE(env.MakeCurrent());
}

}  // namespace
