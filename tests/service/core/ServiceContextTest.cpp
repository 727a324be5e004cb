/*
 * Checks the life of a ServiceContext: the order in which its services are made and destroyed,
 * what happens when construction throws half-way, what a frame reset clears, and how resources and
 * program binaries are written out. For the order tests, hooks in the protocol base class call two
 * free functions, which record the calls in a Trace through the global g_trace. The fixture sets
 * that pointer before it installs the hooks and clears it after removing them. The remaining tests
 * use plain GL fixtures without hooks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/core/BodyReshapeShiftMapService.h"
#include "service/core/CPUBufferPoolService.h"
#include "service/core/Face2DService.h"
#include "service/core/Face3DService.h"
#include "service/face/Normal3DFaceInfo.h"
#include "service/face/PanoLightPseudo3DInfoManager.h"
#include "service/core/GLStateService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/RequireDataService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceTestSupport.h"
#include "service/core/SkeletonService.h"
#include "service/core/UVMapService.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLResourceService.h"
#include "service/image/Image.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

using ServiceEngine::ServiceContext;
using ServiceEngine::ServiceContextProtocol;
namespace Hooks = ServiceEngine::ProtocolTestHooks;

namespace {

// What the protocol hooks saw, in order; the destroy entries also note whether the context's
// closing line had been logged by then.
struct Trace {
  // Addresses kept to compare identity and order. Once the context is gone they must not be
  // dereferenced.
  std::vector<ServiceContextProtocol*> contextSet;
  std::vector<ServiceContextProtocol*> destroyed;
  // Runs parallel to destroyed: one flag for each recorded service.
  std::vector<bool> closedBeforeDestroy;
  int throwAtCall = 0;  // the n-th SetServiceContext throws (1-based); 0: never
  lvtest::LogCapture* capture = nullptr;
};
// The hooks use this without a null check, so it must point at a Trace for as long as they are
// installed.
Trace* g_trace = nullptr;

void OnContextSet(ServiceContextProtocol* object) {
  // Recorded before the possible throw, so the service at which construction fails is the last
  // entry. With throwAtCall at 0 the comparison cannot match, since the size is at least 1 by now.
  g_trace->contextSet.push_back(object);
  if (static_cast<int>(g_trace->contextSet.size()) == g_trace->throwAtCall) {
    throw std::runtime_error("construction fails");
  }
}

void OnDestroy(ServiceContextProtocol* object) {
  g_trace->destroyed.push_back(object);
  // Without a capture the flag is simply false; the null test comes first and protects the
  // Contains call.
  g_trace->closedBeforeDestroy.push_back(
      g_trace->capture != nullptr &&
      g_trace->capture->Contains("ServiceContext::~ServiceContext()"));
}

// The GL services of a context make and delete GL objects: every context here is built and
// destroyed with the shared EGL context current.
class ServiceContextTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    g_trace = &m_trace;
    m_trace.capture = &m_capture;
    Hooks::SetContextHook(&OnContextSet);
    Hooks::SetDestroyHook(&OnDestroy);
  }
  void TearDown() override {
    // The hooks go before g_trace is cleared, so no hook can run on a null pointer.
    Hooks::SetContextHook(nullptr);
    Hooks::SetDestroyHook(nullptr);
    g_trace = nullptr;
    lvtest::GLTest::TearDown();
  }

  // The services in the order they are made.
  static std::vector<ServiceContextProtocol*> InCreationOrder(const ServiceContext& c) {
    // This list is the expected creation order. A service added to the context needs its place
    // here, and in the separate destruction list further down.
    return {c.GetGlobalStateService(), c.GetPathService(),
            c.GetRequireDataService(), c.GetCPUBufferPoolService(),
            c.GetGLStateService(),     c.GetGLProgramService(),
            c.GetGLResourceService(),  c.GetFace2DService(),
            c.GetFace3DService(),
            c.GetSegmentMaskService(), c.GetBodyReshapeShiftMapService(),
            c.GetSkeletonService(),    c.GetUVMapService()};
  }

  lvtest::LogCapture m_capture{LVCore::kLogVerbose};
  Trace m_trace;
};

TEST_F(ServiceContextTest, MakesEachServiceAndHandsItTheContextBeforeTheNext) {
  ServiceContext context;
  const std::vector<ServiceContextProtocol*> expected = InCreationOrder(context);
  // Equal lists show three things at once: the order, that no service was skipped, and that each
  // was handed its context once.
  EXPECT_EQ(m_trace.contextSet, expected);
  for (ServiceContextProtocol* service : expected) {
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->m_pServiceContextRef, &context);
  }
  EXPECT_FALSE(m_capture.Contains("failed to SetServiceContext."));
}

TEST_F(ServiceContextTest, DestroysTheServicesInItsFixedOrderThenLogsOnce) {
  // Declared outside the block because the comparison takes place after the context has been
  // destroyed.
  std::vector<ServiceContextProtocol*> expected;
  {
    ServiceContext context;
    // Not the reverse of creation. The face, mask and UV map services go before the three GL
    // services, while body reshape and skeleton go last.
    expected = {context.GetGlobalStateService(),
                context.GetPathService(),
                context.GetRequireDataService(),
                context.GetCPUBufferPoolService(),
                context.GetFace2DService(),
                context.GetFace3DService(),
                context.GetSegmentMaskService(),
                context.GetUVMapService(),
                context.GetGLStateService(),
                context.GetGLResourceService(),
                context.GetGLProgramService(),
                context.GetBodyReshapeShiftMapService(),
                context.GetSkeletonService()};
    // Drops the lines logged so far, leaving only those of the destruction to be counted.
    m_capture.Clear();
  }
  EXPECT_EQ(m_trace.destroyed, expected);
  // All flags false means that the closing line was not yet logged when the last service was
  // destroyed.
  EXPECT_EQ(m_trace.closedBeforeDestroy, std::vector<bool>(expected.size(), false));
  int closing = 0;
  for (const lvtest::LogEntry& e : m_capture.Entries()) {
    if (e.text == "ServiceContext::~ServiceContext()") {
      ++closing;
      EXPECT_EQ(e.priority, 4);  // info
      EXPECT_EQ(e.tag, "ServiceEngine");
    }
  }
  EXPECT_EQ(closing, 1);
}

TEST_F(ServiceContextTest, AFailingConstructionDestroysTheServicesMadeSoFarLastSlotFirst) {
  std::vector<ServiceContextProtocol*> created;
  {
    ServiceContext reference;
    created = InCreationOrder(reference);
  }
  // Discards what the first context recorded. The capture pointer has to be set again because a
  // fresh Trace holds null.
  m_trace = Trace{};
  m_trace.capture = &m_capture;
  m_trace.throwAtCall = 8;  // the 2D-face service, made after the GL services
  m_capture.Clear();
  // A destructor does not run for an object whose constructor throws; only the members already
  // built are destroyed. This is why the closing line must be missing at the end.
  EXPECT_THROW(ServiceContext context, std::runtime_error);
  ASSERT_EQ(m_trace.contextSet.size(), 8u);
  // Slots from the last down: resources (13), program (12), GL state (11), 2D face (5), CPU
  // pool, required data, path, global state.
  const std::vector<ServiceContextProtocol*>& made = m_trace.contextSet;
  // Creation order and slot order differ: made[7], the 2D face service that threw, sits below the
  // GL slots and so goes after made[4] but before made[3]. It is destroyed too, as it already
  // existed when its context was set.
  EXPECT_EQ(m_trace.destroyed,
            (std::vector<ServiceContextProtocol*>{made[6], made[5], made[4], made[7], made[3],
                                                  made[2], made[1], made[0]}));
  EXPECT_FALSE(m_capture.Contains("ServiceContext::~ServiceContext()"));
}

// These fixtures need only the GL context. They install no hooks, so the services they create are
// not traced.
class ServiceContextFrameTest : public lvtest::GLTest {};
class ServiceContextExportTest : public lvtest::GLTest {};
class ServiceContextProtocolTest : public lvtest::GLTest {};

TEST_F(ServiceContextFrameTest, ResetFrameDataClearsEveryFaceServiceButTheUVMap) {
  ServiceContext context;
  auto* state = context.GetGlobalStateService();
  state->m_nProcWidth = 64;
  state->m_nProcHeight = 32;
  auto* face2D = context.GetFace2DService();
  face2D->m_nFaceCount = 2;
  face2D->m_nDetectWidth = 64;
  face2D->m_nLipMaskWidth = 480;
  auto* face3D = context.GetFace3DService();
  // Kind 4 has to be required before the update, since the pseudo-3D manager fetched next exists
  // only on demand.
  context.GetRequireDataService()->AddRequire(4);
  ASSERT_EQ(face3D->Update({}, 0), 1);
  auto* pseudo3D = face3D->GetPanoLightPseudo3DInfoManager();
  ASSERT_NE(pseudo3D, nullptr);
  // A hand-made face record placed straight into the manager. The local shared pointer keeps it
  // alive, so its flag can be read after the reset whatever becomes of the map entry.
  auto relit = std::make_shared<ServiceEngine::Normal3DFaceInfo>(
      ServiceEngine::Normal3DFaceInfo::Options(), nullptr);
  relit->m_bUpdated = true;
  pseudo3D->m_mapInfos[1] = relit;
  pseudo3D->m_bAnyFaceUpdated = true;
  ServiceEngine::Image mask(2, 2, ServiceEngine::ImageFormat::GRAY, 1);
  context.GetSegmentMaskService()->SetImageData(20, &mask);
  context.GetRequireDataService()->AddRequire(ServiceEngine::kRequireSkeleton);
  context.GetRequireDataService()->AddRequire(ServiceEngine::kRequireBodyReshape);
  auto* bodyReshape = context.GetBodyReshapeShiftMapService();
  // Three valid maps give three stored records, so the empty list after the reset is a real
  // change.
  std::vector<ServiceEngine::BodyReshapeFeatureInfo> maps(3);
  for (auto& map : maps) map.m_bIsValid = true;
  ASSERT_TRUE(bodyReshape->Update(maps));
  ASSERT_EQ(bodyReshape->m_vecReshapeInfos.size(), 3u);
  auto* skeleton = context.GetSkeletonService();
  skeleton->Initialize();
  // The skeleton record only points at these, so they must outlive the update.
  const std::vector<LVCore::Vector2> points(13, LVCore::Vector2(1.0f, 2.0f));
  std::vector<ServiceEngine::SkeletonDataItem> records(1);
  records[0].m_bIsValid = true;
  records[0].m_nPointCount = 13;
  records[0].m_pPoints = points.data();
  ASSERT_TRUE(skeleton->Update(records, 1, 64, 32));
  ASSERT_EQ(skeleton->m_nSkeletonCount, 1);
  ASSERT_TRUE(skeleton->m_vecSkeletonInfos[0]->m_bIsValid);
  auto* uvMap = context.GetUVMapService();
  uvMap->m_bEnable = true;
  uvMap->SetProcImageSize(64, 32);

  context.ResetFrameData();
  EXPECT_EQ(state->m_nProcWidth, 0);
  EXPECT_EQ(state->m_nProcHeight, 0);
  EXPECT_EQ(face2D->m_nFaceCount, 0);
  EXPECT_EQ(face2D->m_nDetectWidth, 0);
  EXPECT_EQ(face2D->m_nLipMaskWidth, 0);
  EXPECT_FALSE(relit->m_bUpdated);
  EXPECT_FALSE(pseudo3D->m_bAnyFaceUpdated);
  EXPECT_TRUE(context.GetSegmentMaskService()->m_mapImageData.empty());
  EXPECT_TRUE(bodyReshape->m_vecReshapeInfos.empty());
  EXPECT_EQ(skeleton->m_nSkeletonCount, 0);
  // The record object itself stays in the vector after the reset and is only marked invalid, with
  // the count set to 0.
  EXPECT_FALSE(skeleton->m_vecSkeletonInfos[0]->m_bIsValid);
  // The UV map service keeps its size of 64 where the global state goes back to 0.
  EXPECT_EQ(uvMap->m_nProcWidth, 64);
  // The map and its stage belong to the frame's rendering, which comes after the reset.
  EXPECT_EQ(uvMap->m_nDataStage, 0);
  EXPECT_NE(uvMap->m_pMapFBO[0], nullptr);
}

// The smallest pair that compiles and links, so a real program can be registered. The export test
// also uses the texts as file contents.
const char kVertex[] =
    "attribute vec4 a_position;\n"
    "void main() { gl_Position = a_position; }\n";
const char kFragment[] =
    "precision mediump float;\n"
    "void main() { gl_FragColor = vec4(1.0); }\n";

std::string ReadText(const std::string& path) {
  // Binary mode keeps the bytes as they are. A file that cannot be opened yields an empty string,
  // which then fails the comparison with the expected text.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ServiceContextExportTest, ExportsIntoTheSameSubdirectoriesWithOrWithoutASlash) {
  // Both spellings must lead to the same paths. Each round has its own directory and context, so
  // files from the first round cannot satisfy the second.
  for (const char* suffix : {"/out", "/out/"}) {
    SCOPED_TRACE(suffix);
    lvtest::TempDir dir;
    dir.File("BuildIn/OGL/11_22", kVertex);
    dir.File("BuildIn/OGL/11_33", kFragment);
    dir.File("BuildIn/1166466556_-269821819", "first material");
    dir.File("BuildIn/1166466556_-1723710003", "second material");
    ServiceContext context;
    context.GetPathService()->SetPath(dir.Path() + "/BuildIn", ServiceEngine::kPathTypeBuiltIn);
    context.GetGlobalStateService()->m_bShaderName = true;
    ASSERT_NE(
        context.GetGLProgramService()->RegisterProgramFromFile("OGL_FILES", "11_22", "11_33", ""),
        nullptr);
    context.GetRequireDataService()->AddRequire(5);  // the lip mask has materials
    lvtest::LogCapture log;
    context.ExportResource(dir.Path() + suffix);
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "/out/OGL"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "/out/Material"));
    // The program registry copies the sources of its file-built programs into "OGL/".
    EXPECT_EQ(ReadText(dir.Path() + "/out/OGL/11_22"), kVertex);
    EXPECT_EQ(ReadText(dir.Path() + "/out/OGL/11_33"), kFragment);
    EXPECT_TRUE(log.Contains("Export Normal GL shader(OGL_FILES) to (" + dir.Path() +
                             "/out/OGL/11_22, " + dir.Path() + "/out/OGL/11_33)"));
    // The 2D face service copies its lip-mask materials into "Material/".
    EXPECT_EQ(ReadText(dir.Path() + "/out/Material/1166466556_-269821819"), "first material");
    EXPECT_EQ(ReadText(dir.Path() + "/out/Material/1166466556_-1723710003"), "second material");
  }
}

TEST_F(ServiceContextExportTest, WithNoProgramsTheShaderExportReportsAnEmptyRegistry) {
  lvtest::TempDir dir;
  ServiceContext context;
  lvtest::LogCapture log;
  context.ExportResource(dir.Path());
  // The directory is made even though there is no shader to put into it.
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "/OGL"));
  EXPECT_TRUE(log.Contains("GLProgramService::ExportResource:: m_mapProgramList is empty"));
  log.Clear();
  context.SaveAllBinary(dir.Path());
  EXPECT_TRUE(log.Contains("GLProgramService::SaveAllBinary:: m_mapProgramList is empty"));
}

TEST_F(ServiceContextExportTest, SaveAllBinaryWritesTheRegistrysBinariesIntoTheDirectory) {
  lvtest::TempDir dir;
  ServiceContext context;
  ServiceEngine::GLProgram* program = context.GetGLProgramService()->RegisterProgramFromShaderData(
      "OGL_BASE", kVertex, kFragment, "");
  ASSERT_NE(program, nullptr);
  lvtest::LogCapture log;
  context.SaveAllBinary(dir.Path());  // passed on as it is: the registry adds the "/"
  EXPECT_TRUE(
      log.Contains("GLProgramService::SaveAllBinary::strBinShaderDirPath: " + dir.Path() + "/"));
  // The driver reports the size of the linked binary. It must be above 0, or the size check that
  // follows would say nothing about the contents.
  GLint length = 0;
  glGetProgramiv(program->m_nProgramHandle, GL_PROGRAM_BINARY_LENGTH, &length);
  ASSERT_GT(length, 0);
  // The file is eight bytes longer than the driver's binary: a binary of 1000 bytes gives a file
  // of 1008.
  EXPECT_EQ(std::filesystem::file_size(dir.Path() + "/OGL_BASE.bin"),
            8u + static_cast<std::uintmax_t>(length));
}

TEST_F(ServiceContextProtocolTest, ANullContextIsStoredAndLogged) {
  ServiceContext context;
  // A pool made on its own, outside any context, so that SetServiceContext can be called directly
  // and more than once.
  ServiceEngine::CPUBufferPoolService pool;
  lvtest::LogCapture cap;
  pool.SetServiceContext(&context);
  EXPECT_EQ(pool.m_pServiceContextRef, &context);
  EXPECT_TRUE(cap.Entries().empty());
  // The null replaces the earlier reference and is not ignored; the single error line is the only
  // sign of it.
  pool.SetServiceContext(nullptr);
  EXPECT_EQ(pool.m_pServiceContextRef, nullptr);
  ASSERT_EQ(cap.Entries().size(), 1u);
  EXPECT_EQ(cap.Entries()[0].text, "failed to SetServiceContext.");
  EXPECT_EQ(cap.Entries()[0].priority, 6);  // error
}

}  // namespace
