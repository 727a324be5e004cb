#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/core/BodyReshapeShiftMapService.h"
#include "service/core/CPUBufferPoolService.h"
#include "service/core/Face2DService.h"
#include "service/core/Face3DService.h"
#include "service/core/GLStateService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/RequireDataService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceTestSupport.h"
#include "service/core/SkeletonService.h"
#include "service/core/UVMapService.h"
#include "service/image/Image.h"
#include "support/LogCapture.h"

using ServiceEngine::ServiceContext;
using ServiceEngine::ServiceContextProtocol;
namespace Hooks = ServiceEngine::ProtocolTestHooks;

namespace {

// What the protocol hooks saw, in order; the destroy entries also note whether the context's
// closing line had been logged by then.
struct Trace {
  std::vector<ServiceContextProtocol*> contextSet;
  std::vector<ServiceContextProtocol*> destroyed;
  std::vector<bool> closedBeforeDestroy;
  int throwAtCall = 0;  // the n-th SetServiceContext throws (1-based); 0: never
  lvtest::LogCapture* capture = nullptr;
};
Trace* g_trace = nullptr;

void OnContextSet(ServiceContextProtocol* object) {
  g_trace->contextSet.push_back(object);
  if (static_cast<int>(g_trace->contextSet.size()) == g_trace->throwAtCall) {
    throw std::runtime_error("construction fails");
  }
}

void OnDestroy(ServiceContextProtocol* object) {
  g_trace->destroyed.push_back(object);
  g_trace->closedBeforeDestroy.push_back(
      g_trace->capture != nullptr &&
      g_trace->capture->Contains("ServiceContext::~ServiceContext()"));
}

class ServiceContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_trace = &m_trace;
    m_trace.capture = &m_capture;
    Hooks::SetContextHook(&OnContextSet);
    Hooks::SetDestroyHook(&OnDestroy);
  }
  void TearDown() override {
    Hooks::SetContextHook(nullptr);
    Hooks::SetDestroyHook(nullptr);
    g_trace = nullptr;
  }

  // The services in the order they are made.
  static std::vector<ServiceContextProtocol*> InCreationOrder(const ServiceContext& c) {
    return {
        c.GetGlobalStateService(),   c.GetPathService(),        c.GetRequireDataService(),
        c.GetCPUBufferPoolService(), c.GetGLStateService(),     c.GetFace2DService(),
        c.GetFace3DService(),        c.GetSegmentMaskService(), c.GetBodyReshapeShiftMapService(),
        c.GetSkeletonService(),      c.GetUVMapService()};
  }

  lvtest::LogCapture m_capture{LVCore::kLogVerbose};
  Trace m_trace;
};

TEST_F(ServiceContextTest, MakesEachServiceAndHandsItTheContextBeforeTheNext) {
  ServiceContext context;
  const std::vector<ServiceContextProtocol*> expected = InCreationOrder(context);
  EXPECT_EQ(m_trace.contextSet, expected);
  for (ServiceContextProtocol* service : expected) {
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->m_pServiceContextRef, &context);
  }
  // The program and GL resource services have not joined yet.
  EXPECT_EQ(context.GetGLProgramService(), nullptr);
  EXPECT_EQ(context.GetGLResourceService(), nullptr);
  EXPECT_FALSE(m_capture.Contains("failed to SetServiceContext."));
}

TEST_F(ServiceContextTest, DestroysTheServicesInItsFixedOrderThenLogsOnce) {
  std::vector<ServiceContextProtocol*> expected;
  {
    ServiceContext context;
    expected = {context.GetGlobalStateService(), context.GetPathService(),
                context.GetRequireDataService(), context.GetCPUBufferPoolService(),
                context.GetFace2DService(),      context.GetFace3DService(),
                context.GetSegmentMaskService(), context.GetUVMapService(),
                context.GetGLStateService(),     context.GetBodyReshapeShiftMapService(),
                context.GetSkeletonService()};
    m_capture.Clear();
  }
  EXPECT_EQ(m_trace.destroyed, expected);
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
  m_trace = Trace{};
  m_trace.capture = &m_capture;
  m_trace.throwAtCall = 6;  // the 2D-face service, made after the GL state service
  m_capture.Clear();
  EXPECT_THROW(ServiceContext context, std::runtime_error);
  ASSERT_EQ(m_trace.contextSet.size(), 6u);
  // Slots from the last down: GL state (11), 2D face (5), CPU pool, required data, path,
  // global state.
  const std::vector<ServiceContextProtocol*>& made = m_trace.contextSet;
  EXPECT_EQ(m_trace.destroyed, (std::vector<ServiceContextProtocol*>{made[4], made[5], made[3],
                                                                     made[2], made[1], made[0]}));
  EXPECT_FALSE(m_capture.Contains("ServiceContext::~ServiceContext()"));
}

TEST(ServiceContextFrameTest, ResetFrameDataClearsEveryFaceServiceButTheUVMap) {
  ServiceContext context;
  auto* state = context.GetGlobalStateService();
  state->m_nProcWidth = 64;
  state->m_nProcHeight = 32;
  auto* face2D = context.GetFace2DService();
  face2D->m_nFaceCount = 2;
  auto* face3D = context.GetFace3DService();
  face3D->m_nFaceCount = 2;
  ServiceEngine::Image mask(2, 2, ServiceEngine::ImageFormat::GRAY, 1);
  context.GetSegmentMaskService()->SetMaskData(20, &mask);
  context.GetBodyReshapeShiftMapService()->m_nReshapeInfoCount = 3;
  context.GetSkeletonService()->m_nSkeletonCount = 1;
  auto* uvMap = context.GetUVMapService();
  uvMap->m_bEnable = true;
  uvMap->SetProcImageSize(64, 32);

  context.ResetFrameData();
  EXPECT_EQ(state->m_nProcWidth, 0);
  EXPECT_EQ(state->m_nProcHeight, 0);
  EXPECT_EQ(face2D->m_nFaceCount, 0);
  EXPECT_EQ(face3D->m_nFaceCount, 0);
  EXPECT_TRUE(context.GetSegmentMaskService()->m_mapMaskData.empty());
  EXPECT_EQ(context.GetBodyReshapeShiftMapService()->m_nReshapeInfoCount, 0u);
  EXPECT_EQ(context.GetSkeletonService()->m_nSkeletonCount, 0);
  EXPECT_EQ(uvMap->m_nProcWidth, 64);
}

TEST(ServiceContextExportTest, ExportsIntoTheSameSubdirectoriesWithOrWithoutASlash) {
  for (const char* suffix : {"/out", "/out/"}) {
    lvtest::TempDir dir;
    ServiceContext context;
    context.GetRequireDataService()->AddRequire(5);  // the lip mask has materials
    context.ExportResource(dir.Path() + suffix);
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "/out/OGL")) << suffix;
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "/out/Material")) << suffix;
    EXPECT_EQ(context.GetFace2DService()->m_strLastExportDirectory, dir.Path() + "/out/Material/")
        << suffix;
  }
}

TEST(ServiceContextProtocolTest, ANullContextIsStoredAndLogged) {
  ServiceContext context;
  ServiceEngine::CPUBufferPoolService pool;
  lvtest::LogCapture cap;
  pool.SetServiceContext(&context);
  EXPECT_EQ(pool.m_pServiceContextRef, &context);
  EXPECT_TRUE(cap.Entries().empty());
  pool.SetServiceContext(nullptr);
  EXPECT_EQ(pool.m_pServiceContextRef, nullptr);
  ASSERT_EQ(cap.Entries().size(), 1u);
  EXPECT_EQ(cap.Entries()[0].text, "failed to SetServiceContext.");
  EXPECT_EQ(cap.Entries()[0].priority, 6);  // error
}

}  // namespace
