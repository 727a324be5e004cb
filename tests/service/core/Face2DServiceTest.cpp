/*
 * Exercises Face2DService through a ServiceContext: how it turns face items into pooled infos,
 * smooths key points by face id, builds template meshes on demand and makes the lip-mask and
 * face-parsing infos. A test sets global state, calls Start, adds requirements and then runs
 * frames, each a Reset followed by an Update. Pool, smoothing map and mesh slots are shared across
 * frames, so many checks compare what survives a Reset with what is cleared. Build failures are
 * forced through a process-wide hook that TearDown removes. The last test takes the same path
 * through ServiceEngineImpl.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/PathService.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceEngineImpl.h"
#include "service/core/ServiceTestSupport.h"
#include "service/face/EyeBrowMeshInfo.h"
#include "service/face/EyeMeshInfo.h"
#include "service/face/EyePupilMeshInfo.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FaceFeatureShelterSmooth.h"
#include "service/face/FaceNeckMeshInfo.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/face/FacialRefineV2MeshInfo.h"
#include "service/face/LipMaskTextureInfo.h"
#include "service/face/LipMeshInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/face/SyntheticFace.h"
#include "service/gl/GLTexture.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

using LVCore::Vector2;
using ServiceEngine::Face2DInfo;
using ServiceEngine::Face2DService;
using ServiceEngine::FaceDataItem;

namespace {

namespace Hooks = ServiceEngine::Face2DServiceTestHooks;

constexpr int kImageWidth = 1000;
constexpr int kImageHeight = 1500;

// A context whose 2D face service is initialised with the given stash count; the context's GL
// services need the shared context current, so it lives between SetUp and TearDown.
class Face2DServiceTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  // The hook is not tied to the context, so it would still be set in the next test if it were not
  // cleared here. The context goes before the base TearDown, while its GL services still have a
  // current GL context.
  void TearDown() override {
    Hooks::SetBuildHook(nullptr);
    m_context.reset();
    lvtest::GLTest::TearDown();
  }

  Face2DService* Service() { return m_context->GetFace2DService(); }
  ServiceEngine::GlobalStateService* State() { return m_context->GetGlobalStateService(); }
  ServiceEngine::RequireDataService* Require() { return m_context->GetRequireDataService(); }
  // The stash count and the capture flag are written before Initialize, so the service finds them
  // in place when it starts. A test that sets other global state does so before calling Start as
  // well.
  void Start(int stash = 2, bool capture = false) {
    State()->m_nMaxStashFaceCount = stash;
    State()->m_bCaptureMode = capture;
    Service()->Initialize();
  }

  // One frame of `items` at detection size = image size, after the frame reset.
  bool Frame(const std::vector<FaceDataItem>& items, int width = kImageWidth,
             int height = kImageHeight) {
    // Reset comes first, as at the start of a real frame: it trims the pool to the stash count and
    // clears the last frame's sizes and infos. A test that needs another face count or detection
    // size calls Reset and Update itself.
    Service()->Reset();
    return Service()->Update(items, static_cast<int32_t>(items.size()), width, height, width,
                             height);
  }

  // An item with the synthetic face's 194 points moved by (dx, dy) and, when id >= 0, that id.
  FaceDataItem FaceItem(int id, float dx = 0.0f, float dy = 0.0f) {
    // The item holds a raw pointer to these points. They live in their own heap block, owned by
    // m_landmarkStore, so the pointer stays valid when the unique_ptr is moved and when the store
    // grows. With a negative id the id flag is left unset, which stands for a face that is not
    // tracked.
    auto points = std::make_unique<lvtest::FaceLandmarks>(lvtest::SyntheticFrontalFace());
    for (Vector2& p : *points) p = Vector2(p.x + dx, p.y + dy);
    FaceDataItem item;
    item.m_bHasLandmarks = 1;
    item.m_bHasForeheadLandmarks = 1;
    item.m_nLandmarkCount = 194;
    item.m_pLandmarks = points->data();
    if (id >= 0) {
      item.m_bHasFaceId = 1;
      item.m_nFaceId = id;
    }
    m_landmarkStore.push_back(std::move(points));
    return item;
  }

  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  std::vector<std::unique_ptr<lvtest::FaceLandmarks>> m_landmarkStore;
};

TEST_F(Face2DServiceTest, DerivedSizesFollowTheirOwnFlags) {
  struct Case {
    bool resize;
    int width, height, maskWidth, maskHeight;
  };
  // With the resize flag, 1080x1920 has its short side brought to 960 and the long one truncated:
  // 1920 * 960 / 1080 = 1706.67, so 1706. 800x1200 is scaled up the same way to 960x1440, while
  // 640x480 is kept. Without the flag the result has a long side of 640, except for the square,
  // which gives 480x480.
  const Case cases[] = {
      {true, 1080, 1920, 960, 1706}, {true, 800, 1200, 960, 1440}, {true, 640, 480, 640, 480},
      {true, 1920, 1080, 1706, 960}, {true, 960, 960, 960, 960},   {false, 1080, 1920, 480, 640},
      {false, 1000, 2000, 320, 640}, {false, 1280, 720, 640, 480}, {false, 720, 720, 480, 480},
      {false, 2000, 1000, 640, 320}, {false, 640, 480, 640, 480},  {false, 100, 300, 480, 640},
  };
  ASSERT_FALSE(std::empty(cases));
  Start();
  Require()->AddRequire(0);
  // One default item without landmarks is enough, since the sizes follow from the image size and
  // the flags. It cannot be left out: with no faces Update returns before it stores any size.
  const std::vector<FaceDataItem> items(1);
  for (const Case& c : cases) {
    // The lip-mask size follows one flag and the face-parsing size the other.
    for (bool lipFlagged : {true, false}) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                   (lipFlagged ? " lip" : " parsing"));
      // The other flag gets the opposite value, so reading the wrong flag gives a wrong size in
      // the rows where the two settings differ.
      State()->m_bResizeMouthSegmentMask = lipFlagged ? c.resize : !c.resize;
      State()->m_bResizeFaceParsing = lipFlagged ? !c.resize : c.resize;
      ASSERT_TRUE(Frame(items, c.width, c.height));
      const Face2DService* s = Service();
      const int w = lipFlagged ? s->m_nLipMaskWidth : s->m_nFaceParsingWidth;
      const int h = lipFlagged ? s->m_nLipMaskHeight : s->m_nFaceParsingHeight;
      EXPECT_EQ(w, c.maskWidth);
      EXPECT_EQ(h, c.maskHeight);
      EXPECT_EQ(s->m_nLastImageWidth, c.width);
      EXPECT_EQ(s->m_nLastImageHeight, c.height);
    }
  }
}

TEST_F(Face2DServiceTest, UpdateWithoutFaceDataOrFacesSucceedsWithNoFaces) {
  Start();
  std::vector<FaceDataItem> items(2);
  // This capture spans all the calls below. The closing check on it shows that a frame without
  // faces is a normal case and not one to report.
  lvtest::LogCapture log;
  // Face data not required.
  EXPECT_TRUE(Frame(items));
  EXPECT_EQ(Service()->m_nFaceCount, 0);
  EXPECT_TRUE(Service()->m_vecFace2DInfoPool.empty());

  Require()->AddRequire(0);
  Service()->Reset();
  // The count argument decides here: two items are passed, but a count of 0 gives no infos.
  EXPECT_TRUE(Service()->Update(items, 0, 100, 100, 100, 100));
  EXPECT_EQ(Service()->GetFace2DInfo(0), nullptr);
  EXPECT_TRUE(Service()->GetFace2DInfoList().empty());
  EXPECT_TRUE(Frame({}));
  EXPECT_EQ(Service()->GetFace2DInfo(0), nullptr);
  // The sizes of a frame without faces are not stored, so a reader of m_nDetectWidth sees the 0
  // left by Reset.
  EXPECT_EQ(Service()->m_nDetectWidth, 0);
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(Face2DServiceTest, ASizeThatIsNotPositiveFailsWithTheSizeMessage) {
  struct Case {
    int detectW, detectH, imageW, imageH;
    const char* message;
  };
  // Each row spoils one of the four numbers, with zero and negative values both covered. The
  // message prints both sizes, so the log shows which one was wrong.
  const Case cases[] = {
      {1080, 0, 1080, 1920, "Face2DService:: DetectSize = [1080, 0], ImageSize = [1080, 1920]"},
      {0, 1920, 1080, 1920, "Face2DService:: DetectSize = [0, 1920], ImageSize = [1080, 1920]"},
      {1080, 1920, -1, 1920, "Face2DService:: DetectSize = [1080, 1920], ImageSize = [-1, 1920]"},
      {1080, 1920, 1080, 0, "Face2DService:: DetectSize = [1080, 1920], ImageSize = [1080, 0]"},
  };
  ASSERT_FALSE(std::empty(cases));
  Start();
  Require()->AddRequire(0);
  const std::vector<FaceDataItem> items = {FaceItem(1)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Service()->Reset();
    lvtest::LogCapture log;
    // One face is passed, so the false result comes from the size and not from an empty input. The
    // frame must then look empty: no count and no info, although an item was there.
    EXPECT_FALSE(Service()->Update(items, 1, c.detectW, c.detectH, c.imageW, c.imageH));
    EXPECT_EQ(log.Texts(), std::vector<std::string>{c.message});
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].priority, 6);  // error
    EXPECT_EQ(log.Entries()[0].tag, "ServiceEngine");
    EXPECT_EQ(Service()->m_nFaceCount, 0);
    EXPECT_EQ(Service()->GetFace2DInfo(0), nullptr);
  }
}

TEST_F(Face2DServiceTest, ThePoolGrowsInUpdateAndShrinksToTheStashCountOnReset) {
  Start(2);
  Require()->AddRequire(0);
  // Four faces against a stash count of 2: Update adds the infos it lacks and does not cap the
  // faces at the stash count. The cap takes effect at the next Reset.
  const std::vector<FaceDataItem> four = {FaceItem(1), FaceItem(2), FaceItem(3), FaceItem(4)};
  ASSERT_TRUE(Frame(four));
  EXPECT_EQ(Service()->m_nFaceCount, 4);
  EXPECT_EQ(Service()->m_vecFace2DInfoPool.size(), 4u);
  const std::vector<Face2DInfo*> list = Service()->GetFace2DInfoList();
  ASSERT_EQ(list.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list[i], Service()->m_vecFace2DInfoPool[i].get());
    EXPECT_EQ(Service()->GetFace2DInfo(i), list[i]);
    EXPECT_EQ(list[i]->m_nFaceId, i + 1);
  }
  EXPECT_EQ(Service()->GetFace2DInfo(4), nullptr);
  EXPECT_EQ(Service()->GetFace2DInfo(-1), nullptr);
  EXPECT_EQ(Service()->GetFace2DInfoByFaceId(3), list[2]);
  EXPECT_EQ(Service()->GetFace2DInfoByFaceId(9), nullptr);
  EXPECT_TRUE(Service()->HasFaceId(4));
  EXPECT_FALSE(Service()->HasFaceId(5));

  // The pool keeps its first two infos. list[2] and list[3] have left it, so from here on those
  // pointers must not be followed; list[0] and list[1] are still owned by the pool.
  Service()->Reset();
  EXPECT_EQ(Service()->m_vecFace2DInfoPool.size(), 2u);
  EXPECT_EQ(Service()->m_vecFace2DInfoPool[0].get(), list[0]);
  EXPECT_TRUE(Service()->GetFace2DInfoList().empty());
  EXPECT_FALSE(list[0]->IsValid(ServiceEngine::kFace2DLandmarks));  // cleared, kept

  // A steady face count reuses the same infos and their GL buffers.
  const std::vector<FaceDataItem> two = {FaceItem(1), FaceItem(2)};
  ASSERT_TRUE(Frame(two));
  // Two buffer names are collected per face, four in all. Equal names after a second frame show
  // that Update refills the buffers and does not create new ones per frame.
  std::vector<GLuint> buffers;
  for (Face2DInfo* info : Service()->GetFace2DInfoList()) {
    ASSERT_NE(info->GetDensePointBuffer(), nullptr);
    buffers.push_back(info->GetDensePointBuffer()->m_nVboId);
    buffers.push_back(info->GetDenseNormalizedBuffer()->m_nVboId);
  }
  const std::vector<Face2DInfo*> before = Service()->GetFace2DInfoList();
  ASSERT_TRUE(Frame(two));
  EXPECT_EQ(Service()->GetFace2DInfoList(), before);
  std::vector<GLuint> after;
  for (Face2DInfo* info : Service()->GetFace2DInfoList()) {
    after.push_back(info->GetDensePointBuffer()->m_nVboId);
    after.push_back(info->GetDenseNormalizedBuffer()->m_nVboId);
  }
  EXPECT_EQ(after, buffers);
  EXPECT_EQ(Service()->m_vecFace2DInfoPool.size(), 2u);

  // A negative stash count keeps no info, like 0.
  State()->m_nMaxStashFaceCount = -3;
  // The count is signed, so a negative one has to be treated as zero before it is used as a pool
  // size.
  Service()->Reset();
  EXPECT_TRUE(Service()->m_vecFace2DInfoPool.empty());
}

TEST_F(Face2DServiceTest, AFaceCountAboveTheItemsUsesOnlyTheItems) {
  Start();
  Require()->AddRequire(0);
  const std::vector<FaceDataItem> two = {FaceItem(1), FaceItem(2)};
  Service()->Reset();
  // Update is called directly because Frame passes the item count itself. The count of 5 is cut to
  // the 2 items present; going by 5 would read past the end of the vector.
  EXPECT_TRUE(Service()->Update(two, 5, kImageWidth, kImageHeight, kImageWidth, kImageHeight));
  EXPECT_EQ(Service()->m_nFaceCount, 2);
  EXPECT_EQ(Service()->GetFace2DInfo(2), nullptr);
}

TEST_F(Face2DServiceTest, ResetZeroesTheFrameButKeepsTemplateMeshesAndSmoothing) {
  Start();
  Require()->AddRequire(0);
  // The mesh, the template and the smoothing entry are set up before the Reset, and the frame
  // fills the sizes, so the zeros and the kept pointers below are both results of Reset.
  ASSERT_TRUE(Service()->CheckLipStickMeshBuf());
  ASSERT_TRUE(Frame({FaceItem(5)}, 1080, 1920));
  ServiceEngine::ModelFace2D* model = Service()->m_pModelFace2D.get();
  auto* mesh = Service()->m_pLipStickMeshBufferInfo.get();
  ASSERT_EQ(Service()->m_mapSmoothParam.count(5), 1u);
  Service()->Reset();
  const Face2DService* s = Service();
  for (int value : {s->m_nFaceCount, s->m_nDetectWidth, s->m_nDetectHeight, s->m_nLastImageWidth,
                    s->m_nLastImageHeight, s->m_nLipMaskWidth, s->m_nLipMaskHeight,
                    s->m_nFaceParsingWidth, s->m_nFaceParsingHeight}) {
    EXPECT_EQ(value, 0);
  }
  EXPECT_EQ(s->m_pModelFace2D.get(), model);
  EXPECT_EQ(s->m_pLipStickMeshBufferInfo.get(), mesh);
  // Smoothing has to outlive Reset because it blends over frames. An id's entry is removed by a
  // later Update that no longer sees the id.
  EXPECT_EQ(s->m_mapSmoothParam.count(5), 1u);
}

TEST_F(Face2DServiceTest, KeyPointsAreAveragedOnlyOverPreviewFramesOfOneId) {
  for (bool capture : {false, true}) {
    SCOPED_TRACE(capture ? "capture" : "preview");
    // Both passes use id 7, so each needs a fresh context. Otherwise the capture pass would find
    // the smoothing entry left by the preview pass.
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    Start(2, capture);
    Require()->AddRequire(0);

    ASSERT_TRUE(Frame({FaceItem(7)}));
    Face2DInfo* info = Service()->GetFace2DInfo(0);
    ASSERT_NE(info, nullptr);
    // A new id keeps its raw key points.
    const Vector2 rawA = info->m_stSmoothKeyPointA;
    // The raw points are copied by value, because the next frame writes its own values into the
    // pooled info.
    const Vector2 rawB = info->m_stSmoothKeyPointB;
    EXPECT_TRUE(info->IsValid(ServiceEngine::kFace2DSmoothKeyPoints));
    Vector2 a, b;
    ASSERT_TRUE(info->GetSmoothKeyPoints(a, b));
    EXPECT_EQ(a.x, rawA.x);
    EXPECT_EQ(b.y, rawB.y);

    // The same face moved by (10, 4): preview takes the mean with the last frame.
    ASSERT_TRUE(Frame({FaceItem(7, 10.0f, 4.0f)}));
    info = Service()->GetFace2DInfo(0);
    // In preview the mean of x and x + 10 is x + 5, and y moves by 2; in capture mode the points
    // take the full shift of 10 and 4.
    const float k = capture ? 1.0f : 0.5f;
    EXPECT_FLOAT_EQ(info->m_stSmoothKeyPointA.x, rawA.x + 10.0f * k);
    EXPECT_FLOAT_EQ(info->m_stSmoothKeyPointA.y, rawA.y + 4.0f * k);
    EXPECT_FLOAT_EQ(info->m_stSmoothKeyPointB.x, rawB.x + 10.0f * k);
    EXPECT_FLOAT_EQ(info->m_stSmoothKeyPointB.y, rawB.y + 4.0f * k);
    const auto& param = *Service()->m_mapSmoothParam.at(7);
    // The entry stores the smoothed point that the info shows, not the raw one of this frame.
    EXPECT_FLOAT_EQ(param.m_stKeyPointA.x, info->m_stSmoothKeyPointA.x);
    ASSERT_NE(param.m_pShelterSmooth, nullptr);
    EXPECT_EQ(param.m_pShelterSmooth->m_nFaceId, 7);
  }
}

TEST_F(Face2DServiceTest, AVanishedIdLosesItsStateAtTheEndOfThatUpdate) {
  Start();
  Require()->AddRequire(0);
  ASSERT_TRUE(Frame({FaceItem(3), FaceItem(8)}));
  EXPECT_EQ(Service()->m_mapSmoothParam.size(), 2u);
  const Vector2 rawA = Service()->GetFace2DInfo(0)->m_stSmoothKeyPointA;

  ASSERT_TRUE(Frame({FaceItem(8), FaceItem(-1)}));  // the second item has no id
  // Id 3 was absent from the frame, so its entry is gone, and the item without an id adds none.
  // That item still gets an info, but one without valid smoothed key points.
  ASSERT_EQ(Service()->m_mapSmoothParam.size(), 1u);
  EXPECT_EQ(Service()->m_mapSmoothParam.begin()->first, 8);
  EXPECT_FALSE(Service()->GetFace2DInfo(1)->IsValid(ServiceEngine::kFace2DSmoothKeyPoints));

  // Back again, id 3 starts anew with its raw points.
  ASSERT_TRUE(Frame({FaceItem(3, 20.0f, 0.0f)}));
  // Had the old entry for id 3 survived, the mean would give a shift of 10 and not 20. Id 8 is
  // missing from this frame and loses its entry in turn, which leaves one.
  EXPECT_FLOAT_EQ(Service()->GetFace2DInfo(0)->m_stSmoothKeyPointA.x, rawA.x + 20.0f);
  EXPECT_EQ(Service()->m_mapSmoothParam.size(), 1u);
  EXPECT_EQ(Service()->m_mapSmoothParam.count(3), 1u);
}

TEST_F(Face2DServiceTest, ShelterValuesComeFromTheFacesSmoother) {
  // The eye settings are in place before the face's first frame, which creates the smoother that
  // these values come from.
  State()->m_bEyePart = true;
  State()->m_stEyeParam = {1, 0.0f, 0.5f, 3};
  Start();
  Require()->AddRequire(0);
  // An id without a smoother reads as 1.0, so callers can ask before the first frame or for an
  // unknown face and get full weight.
  EXPECT_EQ(Service()->GetShelterSmoothValue(42, ServiceEngine::kShelterLeftEye), 1.0f);
  // Every eye landmark occluded on the face's first frame: the eye weight drops at once.
  std::vector<float> visibility(142, 1.0f);
  // The loop clears the 36 entries from 18 to 53 and leaves the rest at 1, so the nose keeps its
  // weight while the left eye drops to 0. The item points into this vector, which therefore has to
  // live until Frame returns.
  for (int i = 18; i <= 53; ++i) visibility[i] = 0.0f;
  FaceDataItem item = FaceItem(42);
  item.m_bHasVisibility = 1;
  item.m_nVisibilityCount = 142;
  item.m_pVisibility = visibility.data();
  ASSERT_TRUE(Frame({item}));
  EXPECT_EQ(Service()->GetShelterSmoothValue(42, ServiceEngine::kShelterLeftEye), 0.0f);
  EXPECT_EQ(Service()->GetShelterSmoothValue(42, ServiceEngine::kShelterNose), 1.0f);
  EXPECT_EQ(Service()->GetShelterSmoothValue(41, ServiceEngine::kShelterLeftEye), 1.0f);
}

TEST_F(Face2DServiceTest, WithoutLandmarksTheSmoothedPointsAreNotTouched) {
  Start();
  Require()->AddRequire(3);  // face data, but not the landmarks
  ASSERT_TRUE(Frame({FaceItem(6)}));
  // The entry for the id is still created without landmarks. Its points keep their initial zeros
  // and the info does not claim valid smoothed points, so a reader has to test that flag first.
  ASSERT_EQ(Service()->m_mapSmoothParam.count(6), 1u);
  const auto& param = *Service()->m_mapSmoothParam.at(6);
  EXPECT_EQ(param.m_stKeyPointA.x, 0.0f);
  EXPECT_EQ(param.m_stKeyPointB.y, 0.0f);
  EXPECT_FALSE(Service()->GetFace2DInfo(0)->IsValid(ServiceEngine::kFace2DSmoothKeyPoints));
}

TEST_F(Face2DServiceTest, EveryCheckBuildsItsSlotOnceFromTheTemplate) {
  Start();
  Face2DService* s = Service();
  // The slot is returned as const void* so that one table can hold meshes of different types.
  // Comparing the addresses before and after a second check shows whether anything was rebuilt.
  struct Case {
    const char* name;
    std::function<bool()> check;
    std::function<const void*()> slot;
  };
  // The order of the rows matters. Each slot must still be null when its row starts, and the
  // symmetric eye builds the version-2 base of its side itself. The "eye base v2 right" row
  // therefore has to stand before "sym eye right".
  const Case cases[] = {
      {"lipstick", [s] { return s->CheckLipStickMeshBuf(); },
       [s] { return s->m_pLipStickMeshBufferInfo.get(); }},
      {"brow left", [s] { return s->CheckNormalEyeBrowMeshBuf(true); },
       [s] { return s->GetNormalEyeBrowMeshBuf(true); }},
      {"brow right", [s] { return s->CheckNormalEyeBrowMeshBuf(false); },
       [s] { return s->GetNormalEyeBrowMeshBuf(false); }},
      {"sym brow", [s] { return s->CheckSymEyeBrowMeshBuf(); },
       [s] { return s->m_pSymEyeBrowMeshBufferInfo.get(); }},
      {"eye base v2 right", [s] { return s->CheckEyeBaseMeshInfo(2, false); },
       [s] { return s->GetEyeBaseMeshInfo(2, false); }},
      {"eye right", [s] { return s->CheckNormalEyeMeshBuf(false); },
       [s] { return s->GetNormalEyeMeshBuf(false); }},
      {"sym eye left", [s] { return s->CheckSymEyeMeshBuf(true); },
       [s] { return s->GetSymEyeMeshBuf(true); }},
      {"sym eye right", [s] { return s->CheckSymEyeMeshBuf(false); },
       [s] { return s->GetSymEyeMeshBuf(false); }},
      {"lash left", [s] { return s->CheckNormalEyeLashMeshBuf(true); },
       [s] { return s->GetNormalEyeLashMeshBuf(true); }},
      {"lash right", [s] { return s->CheckNormalEyeLashMeshBuf(false); },
       [s] { return s->GetNormalEyeLashMeshBuf(false); }},
      {"pupil", [s] { return s->CheckEyePupilMeshBuf(); },
       [s] { return s->m_pEyePupilMeshBufferInfo.get(); }},
      {"refine", [s] { return s->CheckFacialRefineV2MeshBuf(); },
       [s] { return s->m_pFacialRefineV2MeshBufferInfo.get(); }},
  };
  ASSERT_FALSE(std::empty(cases));
  lvtest::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.slot(), nullptr);
    ASSERT_TRUE(c.check());
    const void* built = c.slot();
    ASSERT_NE(built, nullptr);
    // A check on a filled slot returns true and keeps the same object, so callers may run it every
    // frame and hold on to the pointer.
    EXPECT_TRUE(c.check());
    EXPECT_EQ(c.slot(), built);
  }
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_TRUE(s->m_pLipStickMeshBufferInfo->IsBuilt());
  EXPECT_TRUE(s->m_pFacialRefineV2MeshBufferInfo->IsBuilt());
  // The symmetric eye rides on the version-2 base of its side.
  EXPECT_EQ(s->GetSymEyeMeshBuf(false)->GetBase(), s->GetEyeBaseMeshInfo(2, false));
  // The normal lashes use the version-1 base, unlike the symmetric eye. That base has no row of
  // its own and was built as a side effect of the lash check.
  EXPECT_EQ(s->GetNormalEyeLashMeshBuf(true)->GetBase(), s->GetEyeBaseMeshInfo(1, true));
}

TEST_F(Face2DServiceTest, OddVersionsBuildNothing) {
  Start();
  // A version other than 1 or 2 is a successful no-op, so true from the check does not promise a
  // mesh. The getter returns nullptr for such versions, and callers have to test for it.
  EXPECT_TRUE(Service()->CheckEyeBaseMeshInfo(3, true));
  EXPECT_TRUE(Service()->CheckEyeBaseMeshInfo(0, false));
  for (int version : {1, 2}) {
    for (bool isLeft : {true, false}) {
      EXPECT_EQ(Service()->GetEyeBaseMeshInfo(version, isLeft), nullptr);
    }
  }
  EXPECT_EQ(Service()->GetEyeBaseMeshInfo(3, true), nullptr);
  EXPECT_EQ(Service()->GetFaceNeckMeshBuf(3), nullptr);
  EXPECT_EQ(Service()->GetFaceNeckMeshBuf(0), nullptr);
}

TEST_F(Face2DServiceTest, TheNormalEyeBuildsTheVersionOneBaseOfItsSideFirst) {
  Start();
  ASSERT_TRUE(Service()->CheckNormalEyeMeshBuf(true));
  // The base was never asked for directly: the eye check builds it first and keeps a pointer to
  // it. The right side stays empty, since each side has its own slots.
  const ServiceEngine::EyeBaseMeshInfo* base = Service()->GetEyeBaseMeshInfo(1, true);
  ASSERT_NE(base, nullptr);
  EXPECT_TRUE(base->IsBuilt());
  EXPECT_EQ(base->m_nVersion, 1);
  EXPECT_EQ(base->m_bIsLeft, 1);
  EXPECT_EQ(Service()->GetNormalEyeMeshBuf(true)->GetBase(), base);
  EXPECT_EQ(Service()->GetEyeBaseMeshInfo(1, false), nullptr);
  EXPECT_EQ(Service()->GetNormalEyeMeshBuf(false), nullptr);
  // The lashes of that side share the base.
  ASSERT_TRUE(Service()->CheckNormalEyeLashMeshBuf(true));
  EXPECT_EQ(Service()->GetNormalEyeLashMeshBuf(true)->GetBase(), base);
}

// Fails the builds of the operation named in g_failing.
std::string g_failing;
// The hook returns false to make a build fail, and it sees the name of the operation. The
// comparison is by text, so operations other than the named one build as usual.
bool FailNamed(const char* operation) { return g_failing != operation; }

TEST_F(Face2DServiceTest, AFailedBuildLogsOncePerCallLeavesTheSlotEmptyAndIsRetried) {
  Start();
  g_failing = "CheckLipStickMeshBuf";
  Hooks::SetBuildHook(&FailNamed);
  const std::string message =
      "Face2DService::CheckLipStickMeshBuf::Failed to Build LipStick Mesh Buf.";
  // Each pass has its own capture, so the second call has to log the message again. The slot stays
  // null after a failure, which is what lets a later call try the build once more.
  for (int call = 0; call < 2; ++call) {
    lvtest::LogCapture log;
    EXPECT_FALSE(Service()->CheckLipStickMeshBuf());
    EXPECT_EQ(log.Texts(), std::vector<std::string>{message});
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].priority, 6);
    EXPECT_EQ(Service()->m_pLipStickMeshBufferInfo, nullptr);
  }
  Hooks::SetBuildHook(nullptr);
  EXPECT_TRUE(Service()->CheckLipStickMeshBuf());
  ASSERT_NE(Service()->m_pLipStickMeshBufferInfo, nullptr);
  EXPECT_TRUE(Service()->m_pLipStickMeshBufferInfo->IsBuilt());
}

TEST_F(Face2DServiceTest, AFailedPrerequisiteStopsTheMeshOverIt) {
  Start();
  g_failing = "CheckEyeBaseMeshInfo";
  Hooks::SetBuildHook(&FailNamed);
  struct Case {
    const char* name;
    std::function<bool(Face2DService*)> check;
    const char* message;
  };
  // The lambdas ask for the eye, symmetric eye and lash meshes, but the expected line comes from
  // the base they need. The mesh on top adds no message of its own, so one cause gives one line.
  // The version and side in the text show which base was chosen: V2 for the symmetric eye, V1 for
  // the other two.
  const Case cases[] = {
      {"eye", [](Face2DService* s) { return s->CheckNormalEyeMeshBuf(true); },
       "Face2DService::CheckEyeBaseMeshInfo::Failed to Build V1 Left Eye Base Mesh Info."},
      {"sym eye", [](Face2DService* s) { return s->CheckSymEyeMeshBuf(false); },
       "Face2DService::CheckEyeBaseMeshInfo::Failed to Build V2 Right Eye Base Mesh Info."},
      {"lash", [](Face2DService* s) { return s->CheckNormalEyeLashMeshBuf(false); },
       "Face2DService::CheckEyeBaseMeshInfo::Failed to Build V1 Right Eye Base Mesh Info."},
  };
  ASSERT_FALSE(std::empty(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lvtest::LogCapture log;
    EXPECT_FALSE(c.check(Service()));
    EXPECT_EQ(log.Texts(), std::vector<std::string>{c.message});
  }
  // A mesh whose base is missing leaves its slot null, so no half-made mesh can be fetched
  // afterwards.
  EXPECT_EQ(Service()->GetNormalEyeMeshBuf(true), nullptr);
  EXPECT_EQ(Service()->GetSymEyeMeshBuf(false), nullptr);
  EXPECT_EQ(Service()->GetNormalEyeLashMeshBuf(false), nullptr);
}

TEST_F(Face2DServiceTest, WithoutATemplateEveryMeshFailsWithItsMessage) {
  // Not initialised: no template.
  struct Case {
    std::function<bool(Face2DService*)> check;
    const char* message;
  };
  // Start is not called, so the builds find no template and fail with the same messages as a
  // forced failure. The neck row names version 1, the first of the two it builds.
  const Case cases[] = {
      {[](Face2DService* s) { return s->CheckNormalEyeBrowMeshBuf(false); },
       "Face2DService::CheckNormalEyeBrowMeshBuf::Failed to Build Normal Right EyeBrow Mesh "
       "Buf."},
      {[](Face2DService* s) { return s->CheckSymEyeBrowMeshBuf(); },
       "Face2DService::CheckSymEyeBrowMeshBuf::Failed to Build Sym EyeBrow Mesh Buf."},
      {[](Face2DService* s) { return s->CheckEyeBaseMeshInfo(2, true); },
       "Face2DService::CheckEyeBaseMeshInfo::Failed to Build V2 Left Eye Base Mesh Info."},
      {[](Face2DService* s) { return s->CheckFacialRefineV2MeshBuf(); },
       "Face2DService::CheckFacialRefineV2MeshBuf::Failed to Build FacialRefineV2 Mesh Buf."},
      {[](Face2DService* s) { return s->CheckFaceNeckMeshBuf(); },
       "Face2DService::CheckFaceNeckMeshBuf::Failed to Build FaceNeck Ver1 Mesh Buf."},
  };
  ASSERT_FALSE(std::empty(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    lvtest::LogCapture log;
    EXPECT_FALSE(c.check(Service()));
    EXPECT_EQ(log.Texts(), std::vector<std::string>{c.message});
  }
  // The pupil needs no template.
  EXPECT_TRUE(Service()->CheckEyePupilMeshBuf());
}

TEST_F(Face2DServiceTest, TheNeckBuildsVersionOneThenTwoAndLeavesTheTemplateOnTwo) {
  Start();
  ASSERT_TRUE(Service()->CheckFaceNeckMeshBuf());
  // The template is shared and its mode is switched during the build, so the version built last
  // decides the mode that later users find.
  EXPECT_EQ(Service()->m_pModelFace2D->m_nMode, 2);
  ServiceEngine::FaceNeckMeshBufferInfo* v1 = Service()->GetFaceNeckMeshBuf(1);
  ServiceEngine::FaceNeckMeshBufferInfo* v2 = Service()->GetFaceNeckMeshBuf(2);
  ASSERT_NE(v1, nullptr);
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(v1->m_nVersion, 1);
  EXPECT_EQ(v2->m_nVersion, 2);
  // The mode is changed by hand as a marker: a rebuild would end on 2 again, so a mode still at 1
  // shows that the second call left early.
  Service()->m_pModelFace2D->m_nMode = 1;
  EXPECT_TRUE(Service()->CheckFaceNeckMeshBuf());  // both there: nothing is rebuilt
  EXPECT_EQ(Service()->GetFaceNeckMeshBuf(1), v1);
  EXPECT_EQ(Service()->m_pModelFace2D->m_nMode, 1);
}

TEST_F(Face2DServiceTest, AFailedNeckVersionOneDoesNotTryVersionTwo) {
  Start();
  // Both neck versions go by this one operation name, so the hook would fail either of them. A
  // single line, for version 1, shows that version 2 was not attempted.
  g_failing = "CheckFaceNeckMeshBuf";
  Hooks::SetBuildHook(&FailNamed);
  lvtest::LogCapture log;
  EXPECT_FALSE(Service()->CheckFaceNeckMeshBuf());
  EXPECT_EQ(log.Texts(), std::vector<std::string>{
                             "Face2DService::CheckFaceNeckMeshBuf::Failed to Build FaceNeck Ver1 "
                             "Mesh Buf."});
  EXPECT_EQ(Service()->GetFaceNeckMeshBuf(1), nullptr);
  EXPECT_EQ(Service()->GetFaceNeckMeshBuf(2), nullptr);
}

// The renderers' built-in root in the source tree, which holds the lip materials.
std::string BuiltInRoot() {
  // The path climbs three directories from the shader directory that the build defines, so the
  // tests do not depend on the working directory.
  return std::string(LV_SERVICE_SHADER_DIR) + "/../../../resources/render/BuildIn/";
}

// The "nullptr" lines of a capture: the messages of infos that could not be made.
std::vector<std::string> MissingInfoLines(const lvtest::LogCapture& log) {
  // Filtering on the word "nullptr" keeps other error lines of a frame from failing a test that
  // asks just about missing infos.
  std::vector<std::string> lines;
  for (const std::string& text : log.Texts()) {
    if (text.find("nullptr") != std::string::npos) lines.push_back(text);
  }
  return lines;
}

TEST_F(Face2DServiceTest, MaskInfosAreMadeOnDemandAndTheirFrameStateEndsWithReset) {
  m_context->GetPathService()->SetPath(BuiltInRoot(), ServiceEngine::kPathTypeBuiltIn);
  Start();
  Require()->AddRequire(0);
  // Kind 5 leads to the lip-mask info, 6 to the lip-mask region info and 11 to the face-parsing
  // info; they are made during the next Update, not here.
  for (int kind : {5, 6, 11}) Require()->AddRequire(kind);
  lvtest::LogCapture log(LVCore::kLogError);
  ASSERT_TRUE(Frame({FaceItem(1)}));
  // Comparing with an empty list, instead of testing for emptiness, prints the unexpected lines
  // when the check fails.
  EXPECT_EQ(MissingInfoLines(log), std::vector<std::string>{});
  ASSERT_NE(Service()->m_pLipMaskTexInfo, nullptr);
  ASSERT_NE(Service()->m_pLipMaskRoiTexInfo, nullptr);
  ASSERT_NE(Service()->m_pFaceParsingDataInfo, nullptr);
  EXPECT_EQ(Service()->m_nFaceCount, 1);
  // The frame's lip texture at the lip-mask size, until the next frame starts.
  const ServiceEngine::GLTexture* lips = Service()->m_pLipMaskTexInfo->GetTexture();
  ASSERT_NE(lips, nullptr);
  EXPECT_EQ(lips->m_nWidth, Service()->m_nLipMaskWidth);
  EXPECT_EQ(lips->m_nHeight, Service()->m_nLipMaskHeight);
  EXPECT_EQ(Service()->m_pFaceParsingDataInfo->GetCanvasWidth(), Service()->m_nFaceParsingWidth);
  Service()->Reset();
  // The info object survives Reset, but its texture belongs to one frame. Code that keeps the info
  // must fetch the texture again each frame and accept null.
  EXPECT_EQ(Service()->m_pLipMaskTexInfo->GetTexture(), nullptr);
}

TEST_F(Face2DServiceTest, AnInfoThatCannotInitialiseIsReportedDroppedAndRetried) {
  // No built-in root: the lip materials are missing; face parsing needs none.
  struct Case {
    int kind;
    std::vector<std::string> messages;
  };
  const std::string noMaterial =
      "LipMaskTextureInfo::Initialize:: inner material or normal warp filter is nullptr!";
  // A lip info that fails logs two lines, first its own reason and then the service's note that
  // the pointer is null. Kinds 5, 6 and 11 run without kind 0 and still expect one face, so each
  // of them brings in the face data by itself.
  const Case cases[] = {
      {5, {noMaterial, "Face2DService::UpdateLipMaskDataInfo::m_pLipMaskTexInfo is nullptr."}},
      {6, {noMaterial, "Face2DService::UpdateLipMaskDataInfo::m_pLipMaskRoiTexInfo is nullptr."}},
      {11, {}},
      {0, {}},
  };
  ASSERT_FALSE(std::empty(cases));
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Require()->AddRequire(c.kind);
    lvtest::LogCapture log(LVCore::kLogError);
    // Update still returns true when an info cannot be made, because the face data of the frame is
    // usable without it.
    EXPECT_TRUE(Frame({FaceItem(1)}));
    EXPECT_EQ(MissingInfoLines(log), c.messages);
    EXPECT_EQ(Service()->m_nFaceCount, 1);
    // Removing the kind keeps its messages out of the next row, since a lip info that failed is
    // tried again on each frame that requires it.
    Require()->RemoveRequire(c.kind);
  }
  EXPECT_EQ(Service()->m_pLipMaskTexInfo, nullptr);
  EXPECT_EQ(Service()->m_pLipMaskRoiTexInfo, nullptr);
  // The face-parsing info stays although its requirement was removed and another frame has run
  // since.
  EXPECT_NE(Service()->m_pFaceParsingDataInfo, nullptr);

  // Once the materials are there, the next frame makes the lip infos.
  m_context->GetPathService()->SetPath(BuiltInRoot(), ServiceEngine::kPathTypeBuiltIn);
  Require()->AddRequire(6);
  Require()->AddRequire(5);
  lvtest::LogCapture log(LVCore::kLogError);
  EXPECT_TRUE(Frame({FaceItem(1)}));
  EXPECT_EQ(MissingInfoLines(log), std::vector<std::string>{});
  EXPECT_NE(Service()->m_pLipMaskTexInfo, nullptr);
  EXPECT_NE(Service()->m_pLipMaskRoiTexInfo, nullptr);
}

TEST(MakeBuiltInResourceNameTest, JoinsTwoSignedDecimalsWithAnUnderscore) {
  struct Case {
    int32_t first, second;
    const char* name;
  };
  // The smallest int32_t is written as a subtraction because 2147483648 does not fit in a 32-bit
  // int. The negative rows show that the minus sign stays in the name after the underscore.
  const Case cases[] = {
      {1166466556, -269821819, "1166466556_-269821819"},
      {1166466556, -1723710003, "1166466556_-1723710003"},
      {-2147483647 - 1, 2147483647, "-2147483648_2147483647"},
      {0, 0, "0_0"},
  };
  ASSERT_FALSE(std::empty(cases));
  for (const Case& c : cases) {
    EXPECT_EQ(ServiceEngine::MakeBuiltInResourceName(c.first, c.second), c.name);
  }
}

std::string ReadText(const std::string& path) {
  // Binary mode keeps the bytes as they are on disk. A file that is missing reads as an empty
  // string, so a copy that was not made shows up as a text mismatch.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Face2DServiceTest, ExportCopiesTheLipMaskMaterialsOnlyWhenTheLipMaskIsRequired) {
  lvtest::TempDir dir;
  dir.File("BuildIn/1166466556_-269821819", "mask one");
  dir.File("BuildIn/1166466556_-1723710003", "mask two");
  m_context->GetPathService()->SetPath(dir.Path() + "/BuildIn", ServiceEngine::kPathTypeBuiltIn);
  Start();
  // Without the lip-mask requirement the export does not even create the target directory.
  Service()->ExportResource(dir.Path() + "/none");
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/none"));

  Require()->AddRequire(5);
  // The targets do not exist yet, and "/a/b" is two levels deep, so the export has to create the
  // directories. One target ends in a slash and the other does not; both must give the same file
  // names below them.
  for (const char* target : {"/a/b", "/c/"}) {
    SCOPED_TRACE(target);
    Service()->ExportResource(dir.Path() + target);
    const std::string root = dir.Path() + "/" + std::string(target).substr(1);
    const std::string slash = root.back() == '/' ? root : root + "/";
    EXPECT_EQ(ReadText(slash + "1166466556_-269821819"), "mask one");
    EXPECT_EQ(ReadText(slash + "1166466556_-1723710003"), "mask two");
  }
}

TEST_F(Face2DServiceTest, TheEngineFillsOneInfoPerFaceOfTheRecord) {
  lvtest::TempDir dir;
  dir.File("BuildIn/GlobalConfig.json", "{\"MaxStashFaceCount\": 1}");
  // The engine is declared after the directory and so is destroyed before it. It also ends with
  // the test body, while the fixture's GL context is still current.
  ServiceEngine::ServiceEngineImpl engine;
  // The path is set before Initialize so that the engine can read GlobalConfig.json from it. The
  // stash count of 1 found there decides the pool size checked at the end.
  engine.SetPath((dir.Path() + "/BuildIn").c_str(), 0);
  ASSERT_TRUE(engine.Initialize());
  ServiceEngine::ServiceContext* context = engine.GetServiceContext();
  context->GetRequireDataService()->AddRequire(0);

  // Detection at half the processing size: the infos hold doubled points.
  auto faces = std::make_shared<ServiceEngine::FaceDataObj>();
  // The record is 500x750 and the update runs at 1000x1500, a factor of 2. The halved points
  // therefore have to come back at their full synthetic positions, as landmark 35 shows.
  ServiceEngine::FaceDataObj::SetFrameSize(&faces, 500, 750);
  ServiceEngine::FaceDataObj::SetFaceCount(&faces, 2);
  const lvtest::FaceLandmarks points = lvtest::SyntheticFrontalFace();
  std::vector<Vector2> half(points.begin(), points.end());
  for (Vector2& p : half) p = Vector2(p.x * 0.5f, p.y * 0.5f);
  for (int i = 0; i < 2; ++i) {
    ServiceEngine::FaceDataObj::SetLandmarks(&faces, half.data(), 194, i);
    ServiceEngine::FaceDataObj::SetForeheadFlag(&faces, 1, i);
    ServiceEngine::FaceDataObj::SetFaceId(&faces, 10 + i, i);
  }
  engine.SetFaceDataObj(&faces);
  ASSERT_TRUE(engine.UpdateService(kImageWidth, kImageHeight));

  Face2DService* service = context->GetFace2DService();
  ASSERT_EQ(service->m_nFaceCount, 2);
  EXPECT_EQ(service->m_nDetectWidth, 500);
  EXPECT_EQ(service->m_nDetectHeight, 750);
  for (int i = 0; i < 2; ++i) {
    const Face2DInfo* info = service->GetFace2DInfo(i);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->m_nFaceId, 10 + i);
    EXPECT_EQ(info->m_nImageWidth, kImageWidth);
    EXPECT_FLOAT_EQ(info->m_aLandmarks[35].x, points[35].x);
    EXPECT_FLOAT_EQ(info->m_aLandmarks[35].y, points[35].y);
  }
  EXPECT_EQ(service->m_mapSmoothParam.size(), 2u);
  // The next frame's reset keeps one info.
  engine.UpdateService(kImageWidth, kImageHeight);
  context->ResetFrameData();
  EXPECT_EQ(service->m_vecFace2DInfoPool.size(), 1u);
}

}  // namespace
