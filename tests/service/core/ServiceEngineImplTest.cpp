/*
 * Checks the engine that sits in front of the service context. Paths, the global config and some
 * switches are set first; Initialize then builds one context and applies them, and each
 * UpdateService call passes the stored faces, masks, skeletons and images on to the services, but
 * only for kinds that are required. A failed Initialize must leave no context behind, so that
 * another attempt can succeed. Further tests start one engine from two threads at once, and check
 * that the interface class passes its calls on to its engine.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/core/BodyReshapeShiftMapService.h"
#include "service/core/Face2DService.h"
#include "service/core/Face3DService.h"
#include "service/face/Normal3DFaceInfo.h"
#include "service/face/PanoLightPseudo3DInfoManager.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/RequireDataService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceEngineImpl.h"
#include "service/core/ServiceEngineInterface.h"
#include "service/core/ServiceTestSupport.h"
#include "service/core/SkeletonService.h"
#include "service/core/UVMapService.h"
#include "service/face/Face2DInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

using ServiceEngine::ImageDataInterface;
using ServiceEngine::ServiceEngineImpl;

namespace {

// An engine over a built-in root in a scratch directory. Its context's GL services make and
// delete GL objects, so the shared EGL context is current in every test that builds one.
class ServiceEngineImplTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    // Only the root of type 0 is set here. A config file is still needed: without WriteConfig or
    // SetGlobalConfigPath, Initialize fails.
    m_engine.SetPath((m_dir.Path() + "/BuildIn").c_str(), 0);
  }
  // Puts the file below the built-in root, where Initialize can find it by name, so it has to be
  // written before Initialize is called.
  std::string WriteConfig(const std::string& json) {
    return m_dir.File("BuildIn/GlobalConfig.json", json);
  }
  // Null until Initialize has succeeded. Require() dereferences it, so it may only be used after
  // that.
  ServiceEngine::ServiceContext* Context() { return m_engine.GetServiceContext(); }
  ServiceEngine::RequireDataService* Require() { return Context()->GetRequireDataService(); }

  // The caller owns the returned holder; the tests wrap it in a unique_ptr and keep it for as long
  // as the engine may use the image.
  static ImageDataInterface* NewImage(ServiceEngine::ImageFormat format) {
    return new ImageDataInterface(new ServiceEngine::Image(4, 4, format, 1));
  }

  lvtest::TempDir m_dir;
  // Declared after m_dir, so the engine is destroyed before the directory object.
  ServiceEngineImpl m_engine;
};

TEST_F(ServiceEngineImplTest, HasNoContextBeforeInitialize) {
  lvtest::LogCapture cap;
  EXPECT_FALSE(m_engine.IsInitialized());
  EXPECT_EQ(m_engine.GetServiceContext(), nullptr);
  // Exactly one line: IsInitialized answers silently, while GetServiceContext logs when there is
  // nothing to return.
  EXPECT_EQ(cap.Texts(), std::vector<std::string>{"failed to GetServiceContext."});
  EXPECT_FALSE(m_engine.UpdateService(8, 8));
  EXPECT_FALSE(m_engine.IsRequireData(0));
  EXPECT_FALSE(m_engine.ExportResource(m_dir.Path()));
  EXPECT_FALSE(m_engine.SaveBinaryData(m_dir.Path()));
  // The remaining calls need a context and answer false without one.
  float map[4] = {};
  EXPECT_FALSE(m_engine.GetFaceLiftMapping(map, map, 2, 2, 1, true));
}

TEST_F(ServiceEngineImplTest, RootsAreStoredWithOneTrailingSlash) {
  // Type 2 is set before type 1, so the order seen in the log below cannot simply be the order of
  // the calls. A slash is added only where it is missing: "/res/shaders/" stays as it is.
  m_engine.SetPath("/res/render/BuildIn/binShaders64", 2);
  m_engine.SetPath("/res/shaders/", 1);
  EXPECT_EQ(m_engine.GetPath(0), m_dir.Path() + "/BuildIn/");
  EXPECT_EQ(m_engine.GetPath(1), "/res/shaders/");
  EXPECT_EQ(m_engine.GetPath(2), "/res/render/BuildIn/binShaders64/");

  WriteConfig("{}");
  lvtest::LogCapture cap(LVCore::kLogDebug);
  ASSERT_TRUE(m_engine.Initialize());
  // Registered with the path service in type order.
  const ServiceEngine::PathService* paths = Context()->GetPathService();
  EXPECT_EQ(paths->GetPath(1), "/res/shaders/");
  EXPECT_EQ(paths->GetPath(2), "/res/render/BuildIn/binShaders64/");
  std::vector<std::string> registered;
  for (const std::string& text : cap.Texts()) {
    // Keeps only the lines that begin with this text, since Initialize logs other things as well.
    if (text.find("ServiceEngineImpl::InitPathList::(PathType)") == 0) registered.push_back(text);
  }
  EXPECT_EQ(registered, (std::vector<std::string>{
                            "ServiceEngineImpl::InitPathList::(PathType)0 Path is " + m_dir.Path() +
                                "/BuildIn/",
                            "ServiceEngineImpl::InitPathList::(PathType)1 Path is /res/shaders/",
                            "ServiceEngineImpl::InitPathList::(PathType)2 Path is "
                            "/res/render/BuildIn/binShaders64/"}));
}

// These fixtures hold no engine of their own. Their tests create one locally, so they decide its
// setup and the moment it is destroyed.
class ServiceEngineStartTest : public lvtest::GLTest {};
class ServiceEngineReleaseTest : public lvtest::GLTest {};
class ServiceEngineInterfaceTest : public lvtest::GLTest {};

TEST_F(ServiceEngineStartTest, WithoutABuiltInRootInitializeFails) {
  for (bool emptyRoot : {false, true}) {
    ServiceEngineImpl engine;
    if (emptyRoot) engine.SetPath("", 0);
    // A root of another type does not help: type 0 is the one Initialize cannot do without.
    engine.SetPath("/res/bin", 2);
    lvtest::LogCapture cap;
    EXPECT_FALSE(engine.Initialize());
    EXPECT_TRUE(cap.Contains("ServiceEngineImpl::InitPathList::Builtin Path is empty"));
    EXPECT_FALSE(engine.IsInitialized());
    // The context made for the attempt is gone, and so is the reference to it.
    EXPECT_EQ(engine.GetServiceContext(), nullptr);
  }
}

TEST_F(ServiceEngineImplTest, FindsGlobalConfigAmongTheBuiltInFiles) {
  // The file lies in a subdirectory and no config path is set, so it can only be found by
  // searching the built-in root for its name.
  m_dir.File("BuildIn/Material/GlobalConfig.json", R"({"MaxSkeletonCount": 4})");
  ASSERT_TRUE(m_engine.Initialize());
  EXPECT_EQ(m_engine.GetGlobalConfigPath(), m_dir.Path() + "/BuildIn/Material/GlobalConfig.json");
  EXPECT_EQ(Context()->GetGlobalStateService()->m_nMaxSkeletonCount, 4);
  // One setting reaches two places: the global state and the skeleton service that is started from
  // it.
  EXPECT_EQ(Context()->GetSkeletonService()->m_nMaxSkeletonCount, 4);
}

TEST_F(ServiceEngineImplTest, FailsWhenNoGlobalConfigCanBeNamed) {
  lvtest::LogCapture cap(LVCore::kLogError);
  // The root is set but holds no config file and none was named, so the search by name comes up
  // empty.
  EXPECT_FALSE(m_engine.Initialize());
  const std::vector<std::string> texts = cap.Texts();
  ASSERT_GE(texts.size(), 2u);
  // The search reports first, then the engine. Reading from the end allows for earlier errors, and
  // the size check above keeps both indices in range.
  EXPECT_EQ(texts[texts.size() - 2],
            "PathService::GetInnerResourceFileTotalPath::failed to find the total path of "
            "GlobalConfig.json");
  EXPECT_EQ(texts.back(), "ServiceEngineImpl::Initialize::m_strGlobalConfigPath is empty");
  EXPECT_FALSE(m_engine.IsInitialized());
  EXPECT_EQ(m_engine.GetServiceContext(), nullptr);
}

TEST_F(ServiceEngineImplTest, AMissingGlobalConfigFileKeepsTheDefaults) {
  // A named file that does not exist is accepted, unlike a config for which no path can be found
  // at all. The defaults then stay, such as 10 skeletons.
  m_engine.SetGlobalConfigPath((m_dir.Path() + "/nowhere.json").c_str());
  ASSERT_TRUE(m_engine.Initialize());
  EXPECT_EQ(Context()->GetGlobalStateService()->m_nMaxSkeletonCount, 10);
}

TEST_F(ServiceEngineImplTest, MalformedConfigThrowsAndLeavesTheEngineReadyForAnotherStart) {
  m_engine.SetGlobalConfigPath(m_dir.File("bad.json", "{\"MaxStashFaceCount\": ").c_str());
  // Cut-off JSON fails while it is being parsed. The second file below is well-formed but has a
  // string where a number belongs, so it fails later, with a type error.
  EXPECT_THROW(m_engine.Initialize(), LVCore::lv_json::parse_error);
  EXPECT_FALSE(m_engine.IsInitialized());
  // The exception must not leave a half-built context behind; the later start depends on that.
  EXPECT_EQ(m_engine.GetServiceContext(), nullptr);
  m_engine.SetGlobalConfigPath(
      m_dir.File("wrong.json", "{\"MaxStashFaceCount\": \"two\"}").c_str());
  EXPECT_THROW(m_engine.Initialize(), LVCore::lv_json::type_error);

  // A held initialisation mutex would block this call for ever, so it runs on another
  // thread and only its completion is awaited.
  m_engine.SetGlobalConfigPath(m_dir.File("good.json", "{\"MaxStashFaceCount\": 3}").c_str());
  std::future<bool> second =
      std::async(std::launch::async, [this] { return m_engine.Initialize(); });
  ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(second.get());
  EXPECT_TRUE(m_engine.IsInitialized());
  // The value 3 comes from the third file, so nothing of the two failed attempts has stuck.
  EXPECT_EQ(Context()->GetGlobalStateService()->m_nMaxStashFaceCount, 3);
  EXPECT_NE(Context()->GetFace2DService()->m_pModelFace2D, nullptr);
}

TEST_F(ServiceEngineImplTest, InitializeTwiceKeepsTheFirstContext) {
  WriteConfig("{}");
  ASSERT_TRUE(m_engine.Initialize());
  ServiceEngine::ServiceContext* first = Context();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(m_engine.m_pServiceContextRef, first);
  lvtest::LogCapture cap;
  // The second call answers true without building anything. The unchanged pointer and the absence
  // of a destructor line show that the context was not replaced.
  EXPECT_TRUE(m_engine.Initialize());
  EXPECT_EQ(Context(), first);
  EXPECT_FALSE(cap.Contains("~ServiceContext"));
}

// Two threads, each with its own context sharing the test context's objects, start one
// engine at the same moment: one context is built and both are handed it.
class ServiceEngineConcurrentStartTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    const lvtest::GLTestEnvironment& env = lvtest::GLTestEnvironment::Get();
    // Nothing is drawn in these contexts; the small pbuffers are there so that each one can be
    // made current.
    const EGLint surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
    for (int i = 0; i < 2; ++i) {
      m_surfaces[i] = eglCreatePbufferSurface(env.Display(), env.Config(), surfaceAttribs);
      ASSERT_NE(m_surfaces[i], EGL_NO_SURFACE);
      // An EGL context can be current on only one thread at a time, so each thread gets its own.
      // Sharing with the test context lets them see the same GL objects.
      m_contexts[i] = eglCreateContext(env.Display(), env.Config(), env.Context(), contextAttribs);
      ASSERT_NE(m_contexts[i], EGL_NO_CONTEXT);
    }
  }
  void TearDown() override {
    const lvtest::GLTestEnvironment& env = lvtest::GLTestEnvironment::Get();
    // Switches this thread away from the two contexts first, because EGL puts off destroying a
    // context that is still current.
    env.MakeCurrent();
    for (int i = 0; i < 2; ++i) {
      // TearDown also runs when an assertion in SetUp has failed, so some entries may never have
      // been created.
      if (m_contexts[i] != EGL_NO_CONTEXT) eglDestroyContext(env.Display(), m_contexts[i]);
      if (m_surfaces[i] != EGL_NO_SURFACE) eglDestroySurface(env.Display(), m_surfaces[i]);
    }
    lvtest::GLTest::TearDown();
  }
  // Acts on the calling thread, which is why each worker calls it for itself.
  bool MakeCurrent(int i) const {
    const EGLDisplay display = lvtest::GLTestEnvironment::Get().Display();
    return eglMakeCurrent(display, m_surfaces[i], m_surfaces[i], m_contexts[i]) == EGL_TRUE;
  }

  // The empty handles let TearDown tell what was really created.
  EGLSurface m_surfaces[2] = {EGL_NO_SURFACE, EGL_NO_SURFACE};
  EGLContext m_contexts[2] = {EGL_NO_CONTEXT, EGL_NO_CONTEXT};
};

TEST_F(ServiceEngineConcurrentStartTest, TwoThreadsStartingAtOnceGetTheSameContext) {
  lvtest::TempDir dir;
  const std::string config = dir.File("GlobalConfig.json", "{}");
  // An unchecked flag under the lock rebuilt the context in every round, so a few suffice.
  constexpr int kRounds = 20;
  // A race may miss its moment in a single try, so each round starts a new engine.
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    auto engine = std::make_unique<ServiceEngineImpl>();
    engine->SetPath(dir.Path().c_str(), 0);
    engine->SetGlobalConfigPath(config.c_str());

    std::mutex mutex;
    std::condition_variable arrived;
    int waiting = 0;
    // Each thread writes only its own element, and the test reads them after the join, so these
    // arrays need no lock.
    bool current[2] = {false, false};
    bool started[2] = {false, false};
    ServiceEngine::ServiceContext* seen[2] = {nullptr, nullptr};
    lvtest::LogCapture cap;
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        // Done before the meeting point, so that the slow switch of context does not pull the two
        // starts apart.
        current[i] = MakeCurrent(i);
        {
          // A meeting point for both threads. The first one waits until the count is 2; the second
          // finds it already reached and passes straight through. The lock is released before
          // Initialize, otherwise the starts would be forced one after the other.
          std::unique_lock<std::mutex> lock(mutex);
          ++waiting;
          arrived.notify_all();
          arrived.wait(lock, [&] { return waiting == 2; });
        }
        started[i] = engine->Initialize();
        seen[i] = engine->m_pServiceContextRef;
        // Released so that the main thread can make one of these contexts current after the join.
        lvtest::GLTestEnvironment::Get().ReleaseCurrent();
      });
    }
    for (std::thread& thread : threads) thread.join();
    // Checked here and not in the threads, because a fatal assertion inside a thread only leaves
    // that thread's function.
    ASSERT_TRUE(current[0] && current[1]);
    EXPECT_TRUE(started[0]);
    EXPECT_TRUE(started[1]);
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    // The engine must still hold the context it handed out; a second build would have replaced it.
    EXPECT_EQ(engine->m_pServiceContextRef, seen[0]);
    EXPECT_FALSE(cap.Contains("ServiceContext::~ServiceContext()")) << "a context handed out died";

    // Destroyed in one of the two contexts: the one that built it, or an empty one in which
    // deleting names that exist only in the other is harmless.
    ASSERT_TRUE(MakeCurrent(0));
    engine.reset();
    // Puts the shared test context back for the next round and for TearDown.
    ASSERT_TRUE(lvtest::GLTestEnvironment::Get().MakeCurrent());
  }
}

TEST_F(ServiceEngineImplTest, StartsTheFaceSkeletonAndUVMapServicesWithTheSettings) {
  WriteConfig(R"({"MaxSkeletonCount": 2, "UVMapOptions": {"SizeFactor": 8}})");
  // These switches are set while there is no context, so the engine has to remember them and apply
  // them during Initialize.
  m_engine.SetCaptureMode(true);
  m_engine.SetExtraFlag(true);
  m_engine.SetEnableUVMap(true);
  ASSERT_TRUE(m_engine.Initialize());
  EXPECT_TRUE(m_engine.GetExtraFlag());
  EXPECT_TRUE(Context()->GetGlobalStateService()->m_bCaptureMode);
  // The 2D face service made its template for captures.
  const ServiceEngine::ModelFace2D* model = Context()->GetFace2DService()->m_pModelFace2D.get();
  ASSERT_NE(model, nullptr);
  // The face template carries the capture setting, so that setting must be in the global state
  // before the face service is started.
  EXPECT_EQ(model->m_bMaterial, 1);
  EXPECT_EQ(Context()->GetSkeletonService()->m_nMaxSkeletonCount, 2);
  ServiceEngine::UVMapService* uvMap = Context()->GetUVMapService();
  EXPECT_TRUE(uvMap->m_bEnable);
  EXPECT_TRUE(uvMap->m_bInit);
  EXPECT_EQ(uvMap->m_nSizeFactor, 8);
}

TEST_F(ServiceEngineImplTest, UVMapSwitchReachesTheServiceOnlyAfterInitialize) {
  WriteConfig(R"({"UVMapOptions": {"SizeFactor": 6}})");
  ASSERT_TRUE(m_engine.Initialize());
  ServiceEngine::UVMapService* uvMap = Context()->GetUVMapService();
  EXPECT_FALSE(uvMap->m_bEnable);
  // With the switch off, Initialize leaves the UV map service unstarted. Turning it on afterwards
  // starts it, with the SizeFactor from the config.
  EXPECT_FALSE(uvMap->m_bInit);
  m_engine.SetEnableUVMap(true);
  EXPECT_TRUE(uvMap->m_bEnable);
  EXPECT_TRUE(uvMap->m_bInit);
  EXPECT_EQ(uvMap->m_nSizeFactor, 6);
  m_engine.SetEnableUVMap(false);
  EXPECT_FALSE(uvMap->m_bEnable);
  // The size reaches it only while it is enabled.
  m_engine.UpdateService(30, 20);
  // Still 0 although a frame of 30 x 20 was just updated. The same size is sent again after the
  // switch is on, and only then does it arrive.
  EXPECT_EQ(uvMap->m_nProcWidth, 0);
  m_engine.SetEnableUVMap(true);
  m_engine.UpdateService(30, 20);
  EXPECT_EQ(uvMap->m_nProcWidth, 30);
  EXPECT_EQ(uvMap->m_nProcHeight, 20);
  EXPECT_EQ(uvMap->m_nDataStage, 0);

  // The read-back reaches the service: nothing before offsets are written, the map after.
  float x[4] = {-1, -1, -1, -1};
  // The value -1 marks entries that were not written, as a cleared map would read back as 0.
  float y[4] = {-1, -1, -1, -1};
  EXPECT_FALSE(m_engine.GetFaceLiftMapping(x, y, 2, 2, 1, true));
  EXPECT_EQ(x[0], -1.0f);
  // Stands in for a renderer: the map is cleared to zero offsets and then marked as written, which
  // is what lets the read-back succeed.
  uvMap->ClearMap();
  uvMap->MarkWritten();
  ASSERT_TRUE(m_engine.GetFaceLiftMapping(x, y, 2, 2, 1, true));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(x[i], 0.0f) << i;
    EXPECT_EQ(y[i], 0.0f) << i;
  }
}

TEST_F(ServiceEngineImplTest, IsRequireDataAsksTheKindsOfEachType) {
  WriteConfig("{}");
  ASSERT_TRUE(m_engine.Initialize());
  struct Case {
    int type;
    int first;
    int second;  // -1: none
  };
  // Each type is answered by one or two kinds, and either of the two is enough. Type 8, for
  // instance, is wanted when 18 or 19 is required. Type 5 covers a range and is checked
  // separately.
  const Case cases[] = {
      {0, 0, -1},   {1, 2, -1},   {2, 1, -1},   {3, 5, 7},    {4, 8, -1},   {6, 3, -1},
      {7, 47, -1},  {8, 18, 19},  {9, 21, 22},  {10, 23, 24}, {11, 25, 26}, {12, 27, 28},
      {13, 31, 32}, {14, 33, 34}, {15, 35, 36}, {16, 37, 38}, {17, 39, 40}, {18, 29, 30},
      {19, 48, -1}, {20, 49, -1}, {21, 15, -1}, {22, 16, -1},
  };
  ServiceEngine::RequireDataService* require = Require();
  for (const Case& c : cases) {
    // Asked before the first kind is added and again after the last is removed, so a kind left
    // over from an earlier row would show.
    EXPECT_FALSE(m_engine.IsRequireData(c.type)) << c.type;
    require->AddRequire(c.first);
    EXPECT_TRUE(m_engine.IsRequireData(c.type)) << c.type;
    require->RemoveRequire(c.first);
    if (c.second >= 0) {
      require->AddRequire(c.second);
      EXPECT_TRUE(m_engine.IsRequireData(c.type)) << c.type;
      require->RemoveRequire(c.second);
    }
    EXPECT_FALSE(m_engine.IsRequireData(c.type)) << c.type;
  }
  // Type 5: any face part.
  for (int kind = 8; kind <= 15; ++kind) {
    require->AddRequire(kind);
    // Kinds 8 and 15 lie just outside the range 9 to 14 and belong to types 4 and 21, so they test
    // both ends.
    EXPECT_EQ(m_engine.IsRequireData(5), kind >= 9 && kind <= 14) << kind;
    require->RemoveRequire(kind);
  }
  // With all kinds from 0 to 59 required, a false answer can only mean that the type itself is
  // unknown.
  for (int kind = 0; kind < 60; ++kind) require->AddRequire(kind);
  EXPECT_FALSE(m_engine.IsRequireData(23));
  EXPECT_FALSE(m_engine.IsRequireData(-1));
}

TEST_F(ServiceEngineImplTest, UpdateServicePushesOnlyTheRequiredData) {
  WriteConfig("{}");
  ASSERT_TRUE(m_engine.Initialize());
  auto faces = std::make_shared<ServiceEngine::FaceDataObj>();
  // The detection size, 320 x 240, differs from the 64 x 48 passed to UpdateService, so a mix-up
  // of the two would be noticed.
  faces->m_nFrameWidth = 320;
  faces->m_nFrameHeight = 240;
  faces->m_nFaceCount = 1;
  faces->m_vecFaceItems.resize(1);
  m_engine.SetFaceDataObj(&faces);
  ServiceEngine::Face2DService* face2D = Context()->GetFace2DService();
  ServiceEngine::Face3DService* face3D = Context()->GetFace3DService();
  ServiceEngine::SegmentMaskService* masks = Context()->GetSegmentMaskService();
  // Given after Initialize, since masks handed in earlier are dropped.
  std::unique_ptr<ImageDataInterface> mask(NewImage(ServiceEngine::ImageFormat::GRAY));
  m_engine.SetMaskImageData(20, mask.get());
  std::unique_ptr<ImageDataInterface> skin(NewImage(ServiceEngine::ImageFormat::GRAY));
  m_engine.SetMaskImageData(0, skin.get());

  // Nothing required: nothing pushed.
  ASSERT_TRUE(m_engine.UpdateService(64, 48));
  // The face record and both masks are already stored in the engine, so the empty services show
  // that they are held back until a kind asks for them.
  EXPECT_EQ(face2D->m_nFaceCount, 0);
  EXPECT_EQ(face2D->m_nDetectWidth, 0);
  EXPECT_EQ(face3D->GetPanoLightPseudo3DInfoManager(), nullptr);
  EXPECT_TRUE(masks->m_mapImageData.empty());
  const ServiceEngine::GlobalStateService* state = Context()->GetGlobalStateService();
  // The process size is passed on in any case, whether or not anything is required.
  EXPECT_EQ(state->m_nProcWidth, 64);
  EXPECT_EQ(state->m_nProcHeight, 48);
  EXPECT_EQ(m_engine.GetProcessWidth(), 64);
  EXPECT_EQ(m_engine.GetProcessHeight(), 48);

  Require()->AddRequire(3);
  Require()->AddRequire(4);
  Require()->AddRequire(20);
  Require()->AddRequire(19);  // the skin mask: built from the image of kind 0
  ASSERT_TRUE(m_engine.UpdateService(64, 48));
  // The detection size comes from the face record, the image size from the arguments of
  // UpdateService.
  EXPECT_EQ(face2D->m_nDetectWidth, 320);
  EXPECT_EQ(face2D->m_nDetectHeight, 240);
  EXPECT_EQ(face2D->m_nLastImageWidth, 64);
  EXPECT_EQ(face2D->m_nLastImageHeight, 48);
  // The item has no landmarks but still counts as a face.
  EXPECT_EQ(face2D->m_nFaceCount, 1);
  ASSERT_NE(face2D->GetFace2DInfo(0), nullptr);
  EXPECT_EQ(face2D->GetFace2DInfo(0)->m_nImageWidth, 64);
  EXPECT_EQ(face2D->GetFace2DInfo(0)->m_nImageHeight, 48);
  // The item has no landmarks: the pseudo-3D manager is made but builds no mesh.
  ASSERT_NE(face3D->GetPanoLightPseudo3DInfoManager(), nullptr);
  EXPECT_NE(face3D->GetPanoLightPseudo3DElementBuffer(), nullptr);
  ASSERT_NE(face3D->GetPanoLightPseudo3DInfo(-1), nullptr);
  EXPECT_FALSE(face3D->GetPanoLightPseudo3DInfo(-1)->m_bUpdated);
  EXPECT_EQ(face3D->GetFace3DInfo(-1), nullptr);
  ASSERT_EQ(masks->m_mapImageData.size(), 2u);
  // The service holds the pointer to the image inside the holder, not a copy, so the holders must
  // stay alive while frames are updated.
  EXPECT_EQ(masks->m_mapImageData.at(20), mask->m_pImage);
  EXPECT_EQ(masks->m_mapImageData.at(0), skin->m_pImage);
  // The texture exists without a separate call to the mask service: UpdateService also runs its
  // update.
  ASSERT_NE(masks->GetTexture(0), nullptr);
  EXPECT_EQ(masks->GetTexture(0)->m_nWidth, 4);
}

TEST_F(ServiceEngineImplTest, MissingRecordsAreReportedButTheFrameStillSucceeds) {
  WriteConfig("{}");
  ASSERT_TRUE(m_engine.Initialize());
  // Kinds 0, 48 and 49 ask for faces, body reshape and skeletons, and no record has been given for
  // any of them.
  Require()->AddRequire(0);
  Require()->AddRequire(48);
  Require()->AddRequire(49);
  // Without skeleton data the skeleton listeners are not told of a new frame.
  int notified = 0;
  // The counter's address serves as the listener's key, and the callback counts in the same
  // variable.
  Context()->GetSkeletonService()->AddListener(&notified, [&notified] { ++notified; });
  lvtest::LogCapture cap(LVCore::kLogError);
  EXPECT_TRUE(m_engine.UpdateService(16, 16));
  EXPECT_EQ(notified, 0);
  EXPECT_TRUE(Context()->GetBodyReshapeShiftMapService()->m_vecReshapeInfos.empty());
  // The whole list is compared, which fixes the order of the three steps and allows just one error
  // for each. The return value stays true.
  EXPECT_EQ(
      cap.Texts(),
      (std::vector<std::string>{
          "ServiceEngineImpl::UpdateFaceToService::m_pRefFaceDataObj is nullptr",
          "ServiceEngineImpl::UpdateBodyReshapeToService::m_pRefBodyReshapeDataObj is nullptr",
          "ServiceEngineImpl::UpdateSkeletonToService::m_pRefSkeletonDataObj is nullptr"}));

  // A null holder clears the face record.
  auto faces = std::make_shared<ServiceEngine::FaceDataObj>();
  m_engine.SetFaceDataObj(&faces);
  // The record was given and then taken away without a frame in between, so the error must come
  // back.
  m_engine.SetFaceDataObj(nullptr);
  cap.Clear();
  m_engine.UpdateService(16, 16);
  EXPECT_TRUE(cap.Contains("m_pRefFaceDataObj is nullptr"));
}

TEST_F(ServiceEngineImplTest, FaceRecordGivenBeforeInitializeIsKept) {
  auto faces = std::make_shared<ServiceEngine::FaceDataObj>();
  faces->m_nFrameWidth = 10;
  faces->m_nFrameHeight = 10;
  faces->m_nFaceCount = 1;
  faces->m_vecFaceItems.resize(1);
  // Stored in the engine itself, so it survives until a context exists. Source images and masks
  // given this early are dropped instead.
  m_engine.SetFaceDataObj(&faces);
  WriteConfig("{}");
  ASSERT_TRUE(m_engine.Initialize());
  // Kind 1 alone is enough to have the 2D face service updated.
  Require()->AddRequire(1);
  lvtest::LogCapture cap;
  m_engine.UpdateService(16, 16);
  EXPECT_FALSE(cap.Contains("m_pRefFaceDataObj is nullptr"));
  EXPECT_EQ(Context()->GetFace2DService()->m_nFaceCount, 1);
  EXPECT_EQ(Context()->GetFace2DService()->m_nDetectWidth, 10);
}

TEST_F(ServiceEngineImplTest, SourceImageReachesTheGlobalStateOnlyAfterInitializeAndWhenRequired) {
  std::unique_ptr<ImageDataInterface> early(NewImage(ServiceEngine::ImageFormat::RGBA));
  m_engine.SetSourceImageData(early.get());  // dropped: not initialised
  m_engine.SetMaskImageData(20, early.get());
  WriteConfig("{}");
  ASSERT_TRUE(m_engine.Initialize());
  const ServiceEngine::GlobalStateService* state = Context()->GetGlobalStateService();
  Require()->AddRequire(47);
  Require()->AddRequire(20);
  m_engine.UpdateService(8, 8);
  // Both kinds are required by now, so the missing image can only be due to its having been handed
  // in too early.
  EXPECT_EQ(state->m_pSourceImage, nullptr);
  EXPECT_TRUE(Context()->GetSegmentMaskService()->m_mapImageData.empty());

  std::unique_ptr<ImageDataInterface> frame(NewImage(ServiceEngine::ImageFormat::RGBA));
  m_engine.SetSourceImageData(frame.get());
  m_engine.SetSourceImageData(nullptr);  // ignored
  m_engine.UpdateService(8, 8);
  // The null passed after the frame image did not clear it. A null face record, by contrast, does
  // clear the faces.
  EXPECT_EQ(state->m_pSourceImage, frame->m_pImage);

  // The engine is not given a new image here; only the requirement goes, and the next update
  // resets the global state without filling it in again.
  Require()->RemoveRequire(47);
  m_engine.UpdateService(8, 8);
  EXPECT_EQ(state->m_pSourceImage, nullptr);  // reset with the frame, not set again
}

TEST_F(ServiceEngineImplTest, CanvasPoolsAreClearedOnlyWhenTheSizeChanges) {
  WriteConfig("{}");
  ASSERT_TRUE(m_engine.Initialize());
  ServiceEngine::GLResourceService* resources = Context()->GetGLResourceService();
  ASSERT_NE(resources, nullptr);
  lvtest::LogCapture cap;
  // A clear reports every canvas frame buffer still handed out, and destroys it.
  auto notGivenBack = [&] {
    // Counts over the whole capture, so the number only grows: a result that stays at 1 means that
    // no further clear found a frame buffer missing.
    int n = 0;
    for (const std::string& text : cap.Texts())
      n += text.find("Has Not Been Recycle In This Fbo Pools") != std::string::npos;
    return n;
  };
  ASSERT_NE(resources->AllocFbo(8, 8, GL_RGBA), nullptr);
  m_engine.UpdateService(32, 16);
  // The first update brings a new size, so the pool is cleared and the one frame buffer not given
  // back is reported.
  EXPECT_EQ(notGivenBack(), 1);
  // The same size keeps the pool: the frame buffer handed out now goes back without fuss.
  ServiceEngine::GLFrameBufferObject* kept = resources->AllocFbo(8, 8, GL_RGBA);
  ASSERT_NE(kept, nullptr);
  m_engine.UpdateService(32, 16);
  EXPECT_EQ(notGivenBack(), 1);
  // RecycleFbo sets the pointer it is given to null. Passing a copy keeps the address in kept for
  // the comparison that follows.
  ServiceEngine::GLFrameBufferObject* back = kept;
  resources->RecycleFbo(back);
  EXPECT_EQ(back, nullptr);
  // The pool hands out the same object again. It is now outstanding once more, which gives the
  // next clear something to report.
  ASSERT_EQ(resources->AllocFbo(8, 8, GL_RGBA), kept);
  // Only the height changes, from 16 to 17, and that is enough to clear the pool.
  m_engine.UpdateService(32, 17);
  EXPECT_EQ(notGivenBack(), 2);
}

TEST_F(ServiceEngineImplTest, GlobalCoefficientsReachTheGlobalStateAfterInitialize) {
  // There is no context yet, so the value is dropped and not remembered: the coefficient still
  // reads 1.0 after Initialize.
  m_engine.SetGlobalCoef(1, 0.5f);
  WriteConfig("{}");
  ASSERT_TRUE(m_engine.Initialize());
  ServiceEngine::GlobalStateService* state = Context()->GetGlobalStateService();
  EXPECT_EQ(state->GetGlobalCoef(1), 1.0f);
  int calls = 0;
  state->AddCoefListener(&calls, [&] { ++calls; });
  m_engine.SetGlobalCoef(1, 0.5f);
  EXPECT_EQ(state->GetGlobalCoef(1), 0.5f);
  // Setting the same value again must not call the listener, so the count stays at 1.
  m_engine.SetGlobalCoef(1, 0.5f);
  EXPECT_EQ(calls, 1);
}

TEST_F(ServiceEngineImplTest, ExportAndSaveAnswerWhetherInitialised) {
  WriteConfig("{}");
  ASSERT_TRUE(m_engine.Initialize());
  // The same calls answer false on an engine that has not been initialised. The target directory
  // does not exist beforehand and is made by the export.
  EXPECT_TRUE(m_engine.ExportResource(m_dir.Path() + "/export"));
  EXPECT_TRUE(std::filesystem::is_directory(m_dir.Path() + "/export/OGL"));
  EXPECT_TRUE(std::filesystem::is_directory(m_dir.Path() + "/export/Material"));
  EXPECT_TRUE(m_engine.SaveBinaryData(m_dir.Path()));
}

TEST_F(ServiceEngineImplTest, SaveBinaryDataWritesTheProgramRegistrysBinaries) {
  WriteConfig("{}");
  ASSERT_TRUE(m_engine.Initialize());
  ServiceEngine::GLProgramService* programs = Context()->GetGLProgramService();
  ASSERT_NE(programs, nullptr);
  // A program is registered by hand so that there is certainly one binary to write.
  ASSERT_NE(
      programs->RegisterProgramFromShaderData(
          "OGL_BASE", "attribute vec4 a_position;\nvoid main() { gl_Position = a_position; }\n",
          "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n", ""),
      nullptr);
  const std::string out = m_dir.Path() + "/bin";
  // The directory is made beforehand, so the test does not depend on the save to create it.
  std::filesystem::create_directories(out);
  EXPECT_TRUE(m_engine.SaveBinaryData(out));
  // The file holds eight bytes besides the driver's binary, so only a larger size proves that a
  // binary was written.
  EXPECT_GT(std::filesystem::file_size(out + "/OGL_BASE.bin"), 8u);
}

TEST_F(ServiceEngineReleaseTest, DestroyingAnInitialisedEngineDestroysItsContext) {
  lvtest::TempDir dir;
  lvtest::LogCapture cap;
  {
    ServiceEngineImpl engine;
    engine.SetPath(dir.Path().c_str(), 0);
    engine.SetGlobalConfigPath(dir.File("GlobalConfig.json", "{}").c_str());
    ASSERT_TRUE(engine.Initialize());
    // Shows that the closing line is not there yet, so finding it after the block ties it to the
    // engine's destruction.
    EXPECT_FALSE(cap.Contains("ServiceContext::~ServiceContext()"));
  }
  EXPECT_TRUE(cap.Contains("ServiceContext::~ServiceContext()"));
}

TEST_F(ServiceEngineInterfaceTest, ForwardsToItsEngine) {
  lvtest::TempDir dir;
  auto handle = std::make_shared<ServiceEngine::ServiceEngineInterface>();
  ASSERT_NE(handle->GetImpl(), nullptr);
  // The interface has its engine from the start, but the context appears only with Initialize,
  // just as on the engine itself.
  EXPECT_EQ(handle->GetServiceContext(), nullptr);
  handle->SetPath(dir.Path().c_str(), 0);
  handle->SetGlobalConfigPath(dir.File("GlobalConfig.json", R"({"MaxStashFaceCount": 2})").c_str());
  handle->SetCaptureMode(true);
  ASSERT_TRUE(handle->Initialize());
  ServiceEngine::ServiceContext* context = handle->GetServiceContext();
  ASSERT_NE(context, nullptr);
  // The setting from the config file and the capture switch are read back from the context, so the
  // calls made through the interface did reach the engine.
  EXPECT_EQ(context->GetGlobalStateService()->m_nMaxStashFaceCount, 2);
  EXPECT_TRUE(context->GetGlobalStateService()->m_bCaptureMode);
  EXPECT_FALSE(handle->IsRequireData(7));
  // Kind 47 is the one behind type 7, so the answer changes from false to true with this single
  // requirement.
  context->GetRequireDataService()->AddRequire(47);
  EXPECT_TRUE(handle->IsRequireData(7));
  EXPECT_TRUE(handle->UpdateService(4, 4));
  EXPECT_TRUE(handle->ExportResource(dir.Path() + "/x"));
  EXPECT_TRUE(handle->SaveBinaryData(dir.Path()));
}

}  // namespace
