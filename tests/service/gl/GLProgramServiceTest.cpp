// The program registry: keys, the define tables, registration from binaries, texts and
// files, binary saving in this and in a fresh process, and the shader-file export.

#include <android/log.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "service/core/ServiceTestSupport.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

// The tests drive GLProgramService on a real GL context and judge it by the pointers it returns,
// the state of its GL objects and the exact text it logs, so changing a message breaks them. Two
// short shader texts serve as the input, and "broken" stands in wherever a compile has to fail.
// The fixture links a service to a context whose path and state services decide whether a program
// comes from a saved binary, shader files or the texts. Binary tests save with one service and
// load with a new one, or in a child process, because a registered key is answered without a
// build.
extern char** environ;

namespace {

using ServiceEngine::GLProgram;
using ServiceEngine::GLProgramService;
using ServiceEngine::ProgramSourceInfo;

const char kVertex[] =
    "attribute vec4 a_position;\n"
    "void main() { gl_Position = a_position; }\n";
// Both branches compile, so the shader builds with or without DEF_CATMULL_ROM. Both also read
// u_color, which keeps the uniform active so that its location can be queried in a program loaded
// from a binary.
const char kFragment[] =
    "precision mediump float;\n"
    "uniform vec4 u_color;\n"
    "void main() {\n"
    "#ifdef DEF_CATMULL_ROM\n"
    "  gl_FragColor = u_color.bgra;\n"
    "#else\n"
    "  gl_FragColor = u_color;\n"
    "#endif\n"
    "}\n";

// Opens the registry's internal steps to the tests.
class TestableProgramService : public GLProgramService {
 public:
  using GLProgramService::CreateNormalProgramFromShaderData;
  using GLProgramService::RegisterToList;
};

// A file that cannot be opened reads as an empty vector, not as an error, so compare the result
// with a size or with content known not to be empty.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The stream closes on return, so the text can be read back straight away. The parent directory
// must already exist.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// F_OK asks only whether the path is there, so this works for directories as well as files.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class GLProgramServiceTest : public lvtest::GLTest {
 protected:
  // The base class goes first because the programs built by the tests need its GL context.
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    m_service = std::make_unique<TestableProgramService>();
    // The service gets a raw pointer while m_context keeps ownership, so the context has to
    // outlive the service.
    m_service->SetServiceContext(m_context.get());
  }
  // This is the reverse of SetUp. Destroying the service deletes its GL programs, so it must
  // happen while the GL context is still there and before the ServiceContext it points to is gone.
  void TearDown() override {
    m_service.reset();
    m_context.reset();
    lvtest::GLTest::TearDown();
  }
  std::string Path(const std::string& name) const { return m_dir.Path() + "/" + name; }
  ServiceEngine::PathService* Paths() const { return m_context->GetPathService(); }
  ServiceEngine::GlobalStateService* State() const { return m_context->GetGlobalStateService(); }
  // The key is not derived from the defines, so the caller has to pass a matching pair. While
  // m_bShaderName is off the two file names are not opened and the texts are compiled.
  GLProgram* FromTexts(const std::string& key, const std::string& defines = "") {
    return m_service->RegisterProgramByChose(key, "base.vs", "base.fs", kVertex, kFragment,
                                             defines);
  }

  // GoogleTest builds a new fixture for each test, so files written here by one test are not found
  // by the next.
  lvtest::TempDir m_dir;
  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  std::unique_ptr<TestableProgramService> m_service;
};

// ---- keys and tables ----

TEST(GLProgramServiceKeyTest, KeysJoinFilterKeyAndDefines) {
  struct Case {
    const char* filterKey;
    const char* defines;
    const char* key;
  };
  // A key is "OGL_" plus the filter key, then "_Define_" and the define list if that list is not
  // empty. Each ";" or space in the list becomes "_". The last row shows that only an empty list
  // drops the suffix: "OGL_" + "" + "_Define_" + "_" gives "OGL__Define__".
  const Case cases[] = {
      {"BASE", "", "OGL_BASE"},
      {"BASE", "DEF_CATMULL_ROM", "OGL_BASE_Define_DEF_CATMULL_ROM"},
      {"BLEND", "MULTIPLY;BLEND_ALPHA", "OGL_BLEND_Define_MULTIPLY_BLEND_ALPHA"},
      {"MESH", "ENABLE_DIRECTIONAL_LIGHT;DIRECTIONAL_LIGHT_COUNT 4",
       "OGL_MESH_Define_ENABLE_DIRECTIONAL_LIGHT_DIRECTIONAL_LIGHT_COUNT_4"},
      {"", ";", "OGL__Define__"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GLProgramService::GenerateProgramKey(c.filterKey, c.defines), c.key);
  }
}

TEST(GLProgramServiceTableTest, DefineTablesHoldTheirNamesAndGrowOnLookUp) {
  GLProgramService service;
  // The ids run from 0 to 36. The checks below use at(), which throws for a missing id where
  // operator[] would insert one and change the size under test.
  ASSERT_EQ(service.m_mapChannelTypeDefine.size(), 37u);
  EXPECT_EQ(service.m_mapChannelTypeDefine.at(0), "CHANNEL_TYPE_R");
  EXPECT_EQ(service.m_mapChannelTypeDefine.at(3), "CHANNEL_TYPE_A");
  EXPECT_EQ(service.m_mapChannelTypeDefine.at(14), "CHANNEL_TYPE_SUM_RGBA");
  // The ids checked from here lie at the edges of runs. 15 to 26 is twelve entries, MIN and MAX
  // for six channel pairs; 27 to 34 is eight, for four triples; 35 and 36 cover all four channels.
  // An entry added or dropped in the middle shifts an edge.
  EXPECT_EQ(service.m_mapChannelTypeDefine.at(15), "CHANNEL_TYPE_MIN_RG");
  EXPECT_EQ(service.m_mapChannelTypeDefine.at(26), "CHANNEL_TYPE_MAX_BA");
  EXPECT_EQ(service.m_mapChannelTypeDefine.at(27), "CHANNEL_TYPE_MIN_RGB");
  EXPECT_EQ(service.m_mapChannelTypeDefine.at(34), "CHANNEL_TYPE_MAX_GBA");
  EXPECT_EQ(service.m_mapChannelTypeDefine.at(35), "CHANNEL_TYPE_MIN_RGBA");
  EXPECT_EQ(service.m_mapChannelTypeDefine.at(36), "CHANNEL_TYPE_MAX_RGBA");
  for (const auto& entry : service.m_mapChannelTypeDefine) {
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(entry.second.rfind("CHANNEL_TYPE_", 0), 0u) << entry.first;
  }

  // The position in this list is the blend mode id, and both tables must use the same order.
  const std::vector<std::string> modes = {
      "NORMAL",      "MULTIPLY",   "SOFT_LIGHT",   "LIGHTEN", "SCREEN",
      "OVERLAY",     "COLOR_BURN", "VIVID_LIGHT",  "DARKEN",  "HARD_LIGHT",
      "COLOR_DODGE", "COLOR",      "LINEAR_LIGHT", "ADD"};
  // The loop takes pointers because the look-up of id 14 below has to grow the service's own
  // tables, not copies.
  for (auto* table : {&service.m_mapColorBlendModeDefine, &service.m_mapImageBlendModeDefine}) {
    ASSERT_EQ(table->size(), modes.size());
    for (std::size_t id = 0; id < modes.size(); ++id) {
      EXPECT_EQ(table->at(static_cast<int32_t>(id)), modes[id]);
    }
    // Users look ids up with insertion: an unknown id gives no define and an empty entry.
    EXPECT_EQ((*table)[14], "");
    EXPECT_EQ(table->size(), modes.size() + 1);
    EXPECT_EQ(table->count(14), 1u);
  }
  // A negative id is an ordinary map key too, so the look-up adds an entry and the size goes from
  // 37 to 38.
  EXPECT_EQ(service.m_mapChannelTypeDefine[-1], "");
  EXPECT_EQ(service.m_mapChannelTypeDefine.size(), 38u);
}

// ---- registration ----

TEST_F(GLProgramServiceTest, BuiltInTextsAreCompiledOnceAndServedAfterwards) {
  lvtest::LogCapture log;
  GLProgram* first = FromTexts("OGL_BASE");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->m_bIsValid);
  const std::string success =
      "GLProgramService::RegisterProgramByChose::Success to create "
      "GLProgram(id: " +
      std::to_string(first->m_nProgramHandle) + ", Key: OGL_BASE)";
  EXPECT_TRUE(log.Contains(success));
  EXPECT_TRUE(log.Contains(
      "GLProgramService::RegisterBinaryProgram::Failed to find Binary GLProgram(OGL_BASE) file"));
  // Having no saved binary is a normal case, so it must be logged as verbose and not as a warning.
  // The check above has already shown that the message is present, so this loop does test
  // something.
  for (const lvtest::LogEntry& entry : log.Entries()) {
    if (entry.text.find("Failed to find Binary GLProgram") != std::string::npos) {
      EXPECT_EQ(entry.priority, ANDROID_LOG_VERBOSE);
    }
  }

  log.Clear();
  EXPECT_EQ(FromTexts("OGL_BASE"), first);
  // "x" and "y" could not compile and no files "a" and "b" were written, so getting the first
  // program back shows that the key is looked up before any source is touched. The three entry
  // points share one list.
  EXPECT_EQ(m_service->RegisterProgramFromShaderData("OGL_BASE", "x", "y", ""), first);
  EXPECT_EQ(m_service->RegisterProgramFromFile("OGL_BASE", "a", "b", ""), first);
  EXPECT_TRUE(log.Entries().empty()) << "a registered key is a plain look-up";
}

TEST_F(GLProgramServiceTest, EachDefineListHasItsOwnKeyAndProgram) {
  const std::string one = GLProgramService::GenerateProgramKey("BASE", "DEF_CATMULL_ROM");
  const std::string two = GLProgramService::GenerateProgramKey("BASE", "DEF_CATMULL_ROM;EXTRA");
  // The shader never tests EXTRA, yet the longer list still gets its own key and its own GL
  // program: programs are told apart by key, not by what the compiled code does.
  EXPECT_EQ(two, one + "_EXTRA");
  GLProgram* first = FromTexts(one, "DEF_CATMULL_ROM");
  GLProgram* second = FromTexts(two, "DEF_CATMULL_ROM;EXTRA");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_NE(first->m_nProgramHandle, second->m_nProgramHandle);
}

TEST_F(GLProgramServiceTest, AFailedBuildRegistersNothingAndIsRetried) {
  lvtest::LogCapture log;
  // Here the vertex text is bad; the second attempt below has a good vertex text and a bad
  // fragment text, so a failure in either stage is covered.
  EXPECT_EQ(m_service->RegisterProgramByChose("OGL_BROKEN", "", "", "broken", kFragment, ""),
            nullptr);
  EXPECT_TRUE(
      log.Contains("GLProgramService::CreateNormalProgramFromShaderData::pResProgram->"
                   "InitFromShaderData return false!"));
  EXPECT_TRUE(
      log.Contains("GLProgramService::RegisterProgramByChose::Failed to create "
                   "GLProgram(Key: OGL_BROKEN)"));
  log.Clear();
  EXPECT_EQ(m_service->RegisterProgramFromShaderData("OGL_BROKEN", kVertex, "broken", ""), nullptr);
  EXPECT_TRUE(
      log.Contains("GLProgramService::RegisterProgramFromShaderData::Failed to create "
                   "GLProgram(Key: OGL_BROKEN)"));
  // Nothing was registered, so SaveAllBinary still finds the list empty.
  log.Clear();
  // The directory is valid, so the message can only come from the empty list.
  m_service->SaveAllBinary(m_dir.Path());
  EXPECT_TRUE(log.Contains("GLProgramService::SaveAllBinary:: m_mapProgramList is empty"));

  log.Clear();
  // The same key now succeeds, which shows that a failed build is not remembered against it.
  GLProgram* program =
      m_service->RegisterProgramFromShaderData("OGL_BROKEN", kVertex, kFragment, "");
  ASSERT_NE(program, nullptr);
  EXPECT_TRUE(log.Contains(
      "GLProgramService::RegisterBinaryProgram::Failed to find Binary GLProgram(OGL_BROKEN) file"))
      << "the retry starts again from the binary";
  EXPECT_TRUE(
      log.Contains("GLProgramService::RegisterProgramFromShaderData::Success to create "
                   "GLProgram(id: "));
}

TEST_F(GLProgramServiceTest, ASecondProgramForARegisteredKeyIsFreedAndTheFirstKept) {
  GLProgram* first = FromTexts("OGL_BASE");
  ASSERT_NE(first, nullptr);
  const GLuint firstHandle = first->m_nProgramHandle;
  // This program is built without being registered. RegisterToList then takes it over and frees
  // it, because the key is already in use.
  GLProgram* newcomer = m_service->CreateNormalProgramFromShaderData(kVertex, kFragment, "");
  ASSERT_NE(newcomer, nullptr);
  // The handle is copied now because newcomer must not be dereferenced after RegisterToList has
  // freed it.
  const GLuint newHandle = newcomer->m_nProgramHandle;
  // The capture starts after both builds, so the duplicate warning is the one entry expected.
  lvtest::LogCapture log;
  ProgramSourceInfo info;
  info.m_bFromBinary = true;
  EXPECT_EQ(m_service->RegisterToList("OGL_BASE", newcomer, info), first);
  const auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "GLProgramService::RegisterToList::strKey OGL_BASE is not unique");
  EXPECT_EQ(entries[0].priority, ANDROID_LOG_WARN);
  EXPECT_EQ(glIsProgram(newHandle), GL_FALSE) << "the newcomer's GL program is deleted";
  EXPECT_EQ(glIsProgram(firstHandle), GL_TRUE);
  EXPECT_EQ(FromTexts("OGL_BASE"), first);
  EXPECT_EQ(first->m_nProgramHandle, firstHandle);
}

TEST_F(GLProgramServiceTest, ConcurrentRequestsForOneKeyBuildOneProgram) {
  // Registration holds the lock from the look-up to the insertion, so racing requests for a
  // new key meet one program and no duplicate warning. Each thread needs the context, so
  // they share it in turn through EGL; the lock is what keeps them apart.
  const EGLDisplay display = lvtest::GLTestEnvironment::Get().Display();
  const EGLSurface surface = lvtest::GLTestEnvironment::Get().Surface();
  const EGLContext context = lvtest::GLTestEnvironment::Get().Context();
  EGLContext sharedContexts[4] = {};
  const EGLint attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
  // A context can be current on only one thread at a time, so each thread gets its own. Passing
  // the fixture's context as the share context puts program objects in one group, so a handle
  // built on one thread is valid on the others.
  for (EGLContext& shared : sharedContexts) {
    shared = eglCreateContext(display, lvtest::GLTestEnvironment::Get().Config(), context, attribs);
    ASSERT_NE(shared, EGL_NO_CONTEXT);
  }
  lvtest::LogCapture log;
  // Both vectors have their full size before the threads start, so each thread writes only its own
  // element and nothing is reallocated. EGLBoolean is an integer type, so neighbouring elements
  // are separate objects.
  std::vector<GLProgram*> results(4, nullptr);
  std::vector<EGLBoolean> madeCurrent(4, EGL_FALSE);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value because the loop changes it while threads run. The rest is
    // captured by reference, which holds because every thread is joined before those locals go
    // away.
    threads.emplace_back([&, i] {
      madeCurrent[i] = eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, sharedContexts[i]);
      // The count rises even if eglMakeCurrent failed; otherwise the other threads would spin
      // forever. The failure is reported after the join.
      ++ready;
      // Spinning until all four have arrived makes the requests start close together, so that they
      // really compete for the key.
      while (ready.load() < 4) {
      }
      results[i] = FromTexts("OGL_RACE");
      // The context is released before the thread ends, so that it is current nowhere when it is
      // destroyed below.
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    });
  }
  for (std::thread& t : threads) t.join();
  for (EGLBoolean current : madeCurrent) EXPECT_EQ(current, EGL_TRUE) << "a thread had no context";
  ASSERT_NE(results[0], nullptr);
  for (GLProgram* result : results) EXPECT_EQ(result, results[0]);
  EXPECT_FALSE(log.Contains("is not unique"));
  int successes = 0;
  for (const std::string& text : log.Texts()) {
    if (text.find("Success to create GLProgram") != std::string::npos) ++successes;
  }
  // One thread builds the program and the other three find it in the list, so success is logged
  // once and not four times.
  EXPECT_EQ(successes, 1);
  ASSERT_TRUE(eglMakeCurrent(display, surface, surface, context));
  for (EGLContext shared : sharedContexts) eglDestroyContext(display, shared);
}

// ---- program binaries ----

TEST_F(GLProgramServiceTest, SaveAllBinaryChecksItsInputs) {
  lvtest::LogCapture log;
  // Each check is reached with the other input valid: an empty list with a good directory here,
  // then a filled list with an empty path.
  m_service->SaveAllBinary(m_dir.Path());
  EXPECT_EQ(
      log.Texts(),
      (std::vector<std::string>{"GLProgramService::SaveAllBinary:: m_mapProgramList is empty"}));
  ASSERT_NE(FromTexts("OGL_BASE"), nullptr);
  log.Clear();
  m_service->SaveAllBinary("");
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>{"GLProgramService::SaveAllBinary:: strDirPath is invalid"}));

  // The directory must exist: none is created, and the failed write is still reported.
  log.Clear();
  m_service->SaveAllBinary(Path("absent"));
  EXPECT_FALSE(Exists(Path("absent")));
  EXPECT_TRUE(log.Contains("GLProgramDSP::SaveBinary::failed to write file: io error: "));
  EXPECT_TRUE(log.Contains("Save Binary GL shader(OGL_BASE) to " + Path("absent/OGL_BASE.bin")));
}

TEST_F(GLProgramServiceTest, SaveAllBinaryWritesOneFilePerKey) {
  GLProgram* base = FromTexts("OGL_BASE");
  ASSERT_NE(FromTexts("OGL_BASE_Define_DEF_CATMULL_ROM", "DEF_CATMULL_ROM"), nullptr);
  ASSERT_NE(base, nullptr);
  const std::string out = Path("out");
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  lvtest::LogCapture log;
  m_service->SaveAllBinary(out);  // no trailing "/"
  EXPECT_TRUE(log.Contains("GLProgramService::SaveAllBinary::strBinShaderDirPath: " + out + "/"));
  GLint length = 0;
  glGetProgramiv(base->m_nProgramHandle, GL_PROGRAM_BINARY_LENGTH, &length);
  ASSERT_GT(length, 0);
  const std::vector<uint8_t> file = ReadBytes(out + "/OGL_BASE.bin");
  // A saved file is an 8-byte header followed by the program binary, with the binary's length as
  // an int32 at offset 4. A 1000-byte binary would give a 1008-byte file. The length depends on
  // the driver, so it is queried and not fixed.
  EXPECT_EQ(file.size(), 8u + static_cast<std::size_t>(length));
  int32_t stored = 0;
  ASSERT_GE(file.size(), 8u);
  // memcpy reads the field without assuming that the byte buffer is aligned for an int32.
  std::memcpy(&stored, file.data() + 4, 4);
  EXPECT_EQ(stored, length);
  EXPECT_TRUE(Exists(out + "/OGL_BASE_Define_DEF_CATMULL_ROM.bin"));
  EXPECT_TRUE(log.Contains("Save Binary GL shader(OGL_BASE) to " + out + "/OGL_BASE.bin"));
}

TEST_F(GLProgramServiceTest, ABinaryFileIsPreferredToTheTexts) {
  ASSERT_NE(FromTexts("OGL_BASE"), nullptr);
  const std::string bin = Path("bin");
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  // This path ends in "/" while the test above passes one without it; both forms must lead to the
  // same file names.
  m_service->SaveAllBinary(bin + "/");

  // m_service already holds this key and would answer from its list, so only a new service goes to
  // the file.
  GLProgramService fresh;
  fresh.SetServiceContext(m_context.get());
  Paths()->SetPath(bin, ServiceEngine::kPathTypeProgramBinary);
  lvtest::LogCapture log;
  // Neither text can compile, so a non-null result can come only from the binary.
  GLProgram* loaded = fresh.RegisterProgramByChose("OGL_BASE", "", "", "broken", "broken", "");
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(
      log.Contains("GLProgramService::RegisterBinaryProgram::Success to create Binary "
                   "GLProgram(id: " +
                   std::to_string(loaded->m_nProgramHandle) + ") with " + bin + "/OGL_BASE.bin"));
  EXPECT_NE(loaded->GetUniformLocation("u_color"), -1);

  // A program from a binary has no files to export.
  const std::string exported = Path("export");
  log.Clear();
  fresh.ExportResource(exported);
  EXPECT_FALSE(Exists(exported));
  EXPECT_FALSE(log.Contains("Export Normal GL shader"));
}

TEST_F(GLProgramServiceTest, BadBinaryFilesFallBackToTheTexts) {
  ASSERT_NE(FromTexts("OGL_BASE"), nullptr);
  const std::string bin = Path("bin");
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  m_service->SaveAllBinary(bin);
  const std::vector<uint8_t> good = ReadBytes(bin + "/OGL_BASE.bin");
  ASSERT_GT(good.size(), 8u);
  Paths()->SetPath(bin, ServiceEngine::kPathTypeProgramBinary);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  // Five bytes end inside the length field, so the header itself cannot be read in full.
  cases.push_back({"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 5)});
  // The header is intact but promises seven more bytes than the file holds.
  cases.push_back({"truncated binary", std::vector<uint8_t>(good.begin(), good.end() - 7)});
  std::vector<uint8_t> oversized = good;
  // The header now claims 1073741824 bytes, so the stored length has to be checked before it is
  // relied on.
  const int32_t huge = 1 << 30;
  std::memcpy(oversized.data() + 4, &huge, 4);
  cases.push_back({"oversized length", oversized});
  std::vector<uint8_t> negative = good;
  // Minus 8 plus the 8-byte header is 0, so a check that only compares the sum with the file size
  // would let this through.
  const int32_t minus = -8;
  std::memcpy(negative.data() + 4, &minus, 4);
  cases.push_back({"negative length", negative});
  std::vector<uint8_t> corrupt = good;
  // Flipping starts after the header, so the length still fits the file and the load fails only
  // when the driver is given the content.
  for (std::size_t i = 8; i < corrupt.size(); ++i) corrupt[i] = static_cast<uint8_t>(~corrupt[i]);
  cases.push_back({"rejected by the driver", corrupt});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner scope closes the stream, so the whole file is on disk before the service opens
      // it.
      std::ofstream outFile(bin + "/OGL_STALE.bin", std::ios::binary | std::ios::trunc);
      outFile.write(reinterpret_cast<const char*>(c.bytes.data()),
                    static_cast<std::streamsize>(c.bytes.size()));
    }
    // The fallback registers OGL_STALE, so reusing one service would skip the file in the next
    // round.
    GLProgramService fresh;
    fresh.SetServiceContext(m_context.get());
    lvtest::LogCapture log;
    GLProgram* program = fresh.RegisterProgramByChose("OGL_STALE", "", "", kVertex, kFragment, "");
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(
        log.Contains("GLProgramService::CreateBinaryProgram::pResProgram->"
                     "InitFromBinaryFile return false"));
    EXPECT_TRUE(
        log.Contains("GLProgramService::RegisterBinaryProgram::Failed to create Binary "
                     "GLProgram with " +
                     bin + "/OGL_STALE.bin"));
    EXPECT_TRUE(
        log.Contains("GLProgramService::RegisterProgramByChose::Success to create "
                     "GLProgram(id: "));
    EXPECT_TRUE(Exists(bin + "/OGL_STALE.bin")) << "a stale file is left in place";
  }
  // Binaries refused by the driver can leave GL errors queued. glGetError returns one at a time,
  // so the loop empties the queue before later code checks it.
  while (glGetError() != GL_NO_ERROR) {
  }
}

// Runs the probe and returns what it wrote on both outputs.
std::string RunProbe(const std::string& dir, const std::string& key, int& status) {
  // argv points into these strings, so args must not change and must stay alive until the process
  // has been spawned.
  std::vector<std::string> args = {LV_PROGRAM_BINARY_PROBE_PATH, dir, key};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both outputs of the child go into the one pipe, so log lines and printed results come back as
  // a single text.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // The stand-in shows only errors on standard error unless ANDROID_LOG_TAGS says otherwise.
  std::vector<std::string> env = {"ANDROID_LOG_TAGS=*:v"};
  // An inherited ANDROID_LOG_TAGS is left out, so the child sees only the value set above and not
  // two entries for one name.
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("ANDROID_LOG_TAGS=", 0) != 0) env.emplace_back(*e);
  // The pointers are taken only once env is complete, since growing the vector could move the
  // strings.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to close its write end, or read would never report end of file and the loop
  // below would hang.
  close(fds[1]);
  std::string output;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) output.append(buffer, n);
  close(fds[0]);
  // The -1 stays if the spawn fails. WIFEXITED is false for it, so the caller does not take it for
  // a normal exit. Waiting comes after reading because a child that fills the pipe blocks until
  // someone reads it.
  status = -1;
  if (spawned == 0) waitpid(pid, &status, 0);
  return output;
}

TEST_F(GLProgramServiceTest, SavedBinaryLoadsInANewProcess) {
  GLProgram* program = m_service->RegisterProgramFromShaderData("OGL_BASE", kVertex, kFragment, "");
  ASSERT_NE(program, nullptr);
  const std::string out = Path("out");
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  m_service->SaveAllBinary(out);
  GLint length = 0;
  glGetProgramiv(program->m_nProgramHandle, GL_PROGRAM_BINARY_LENGTH, &length);
  EXPECT_EQ(ReadBytes(out + "/OGL_BASE.bin").size(), 8u + static_cast<std::size_t>(length));

  int status = 0;
  const std::string output = RunProbe(out, "OGL_BASE", status);
  // The exit status shows only that the probe ran through; it is 0 for the failed load further
  // down as well. Whether a program was made is read from the output.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("GLProgramService::RegisterBinaryProgram::Success to create Binary "
                        "GLProgram(id: "),
            std::string::npos)
      << output;
  EXPECT_NE(output.find(") with " + out + "/OGL_BASE.bin"), std::string::npos) << output;
  EXPECT_EQ(output.find("program 0\n"), std::string::npos) << output;

  // Cut short, the same file falls back to the texts, which cannot compile in the probe.
  const std::vector<uint8_t> good = ReadBytes(out + "/OGL_BASE.bin");
  {
    // Half the file keeps the header but not all the bytes it announces. The good bytes were read
    // first because opening with trunc empties the file.
    std::ofstream cut(out + "/OGL_BASE.bin", std::ios::binary | std::ios::trunc);
    cut.write(reinterpret_cast<const char*>(good.data()),
              static_cast<std::streamsize>(good.size() / 2));
  }
  const std::string fallback = RunProbe(out, "OGL_BASE", status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << fallback;
  EXPECT_NE(fallback.find("Failed to create Binary GLProgram with"), std::string::npos) << fallback;
  EXPECT_NE(fallback.find("program 0\n"), std::string::npos) << fallback;
}

// ---- shader files ----

TEST_F(GLProgramServiceTest, WithTheShaderNameSwitchOnProgramsComeFromFilesAndExport) {
  const std::string root = Path("BuildIn");
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  // Names are looked up in the "OGL" directory below the built-in path, so "11_22" means
  // BuildIn/OGL/11_22.
  ASSERT_EQ(mkdir((root + "/OGL").c_str(), 0755), 0);
  WriteText(root + "/OGL/11_22", kVertex);
  WriteText(root + "/OGL/11_33", kFragment);
  Paths()->SetPath(root, ServiceEngine::kPathTypeBuiltIn);
  // With this switch on, RegisterProgramByChose takes its file names and ignores the texts. The
  // "broken" texts below prove it, since the call still succeeds.
  State()->m_bShaderName = true;

  lvtest::LogCapture log;
  GLProgram* fromFiles = m_service->RegisterProgramByChose(
      "OGL_FILES_Define_DEF_CATMULL_ROM", "11_22", "11_33", "broken", "broken", "DEF_CATMULL_ROM");
  ASSERT_NE(fromFiles, nullptr);
  EXPECT_TRUE(
      log.Contains("GLProgramService::RegisterNormalProgram::Success to create "
                   "GLProgram(id: " +
                   std::to_string(fromFiles->m_nProgramHandle) +
                   ", Key: OGL_FILES_Define_DEF_CATMULL_ROM): (11_22, 11_33) Define: "
                   "DEF_CATMULL_ROM"));
  log.Clear();
  // The vertex file exists and the fragment file does not, so one missing file is enough to fail
  // the registration.
  EXPECT_EQ(m_service->RegisterProgramFromFile("OGL_MISSING", "11_22", "none", ""), nullptr);
  EXPECT_TRUE(log.Contains(
      "GLProgramService::CreateNormalProgram::pResProgram->InitFromFile return false!"));
  EXPECT_TRUE(
      log.Contains("GLProgramService::RegisterNormalProgram::Failed to create "
                   "GLProgram(Key: OGL_MISSING): (11_22, none)"));

  // A program from texts next to it has nothing to copy.
  State()->m_bShaderName = false;
  ASSERT_NE(FromTexts("OGL_TEXTS"), nullptr);
  // Neither level of this path exists yet. ExportResource creates both, unlike SaveAllBinary,
  // which needs an existing directory.
  const std::string exported = Path("export/OGL");
  log.Clear();
  m_service->ExportResource(exported);
  EXPECT_EQ(ReadBytes(exported + "/11_22"), ReadBytes(root + "/OGL/11_22"));
  EXPECT_EQ(ReadBytes(exported + "/11_33"), ReadBytes(root + "/OGL/11_33"));
  EXPECT_TRUE(log.Contains("Export Normal GL shader(OGL_FILES_Define_DEF_CATMULL_ROM) to (" +
                           exported + "/11_22, " + exported + "/11_33)"));
  // The program built from texts has no file names, so its log line shows the bare directory
  // twice, even though nothing is copied for it.
  EXPECT_TRUE(
      log.Contains("Export Normal GL shader(OGL_TEXTS) to (" + exported + "/, " + exported + "/)"));
}

TEST_F(GLProgramServiceTest, ExportResourceChecksItsInputs) {
  lvtest::LogCapture log;
  m_service->ExportResource(m_dir.Path());
  EXPECT_EQ(
      log.Texts(),
      (std::vector<std::string>{"GLProgramService::ExportResource:: m_mapProgramList is empty"}));
  ASSERT_NE(FromTexts("OGL_BASE"), nullptr);
  log.Clear();
  // The list is filled by now, so the empty path is the only reason left to refuse.
  m_service->ExportResource("");
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>{"GLProgramService::ExportResource:: strDirPath is invalid"}));
}

TEST_F(GLProgramServiceTest, WithoutAContextProgramsComeFromTheTexts) {
  // SetServiceContext is never called here. The service then has no path to look in, reports the
  // binary as not found and goes on to compile the texts.
  GLProgramService lone;
  lvtest::LogCapture log;
  GLProgram* program = lone.RegisterProgramByChose("OGL_BASE", "", "", kVertex, kFragment, "");
  ASSERT_NE(program, nullptr);
  EXPECT_TRUE(log.Contains(
      "GLProgramService::RegisterBinaryProgram::Failed to find Binary GLProgram(OGL_BASE) file"));
}

TEST_F(GLProgramServiceTest, DestructionDeletesEveryProgram) {
  // The handles live outside the inner scope so that they can still be checked once the service is
  // gone. The fixture's GL context stays current throughout, which both the deletion and
  // glIsProgram need.
  GLuint handles[2] = {};
  {
    GLProgramService service;
    handles[0] =
        service.RegisterProgramByChose("OGL_A", "", "", kVertex, kFragment, "")->m_nProgramHandle;
    handles[1] =
        service.RegisterProgramByChose("OGL_B", "", "", kVertex, kFragment, "DEF_CATMULL_ROM")
            ->m_nProgramHandle;
    EXPECT_EQ(glIsProgram(handles[0]), GL_TRUE);
  }
  EXPECT_EQ(glIsProgram(handles[0]), GL_FALSE);
  EXPECT_EQ(glIsProgram(handles[1]), GL_FALSE);
}

}  // namespace
