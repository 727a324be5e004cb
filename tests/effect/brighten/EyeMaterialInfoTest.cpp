// The eye material record: setters, ROI refinement and the cut, updates, the mesh and face
// buffers, and the eye boxes on the frame.

#include "effect/brighten/EyeMaterialInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceTestSupport.h"
#include "service/face/EyeMeshInfo.h"
#include "service/face/Face2DInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/face/WholeFaceRoiMeshBufferInfo.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"
#include "support/LogCapture.h"
#include "tests/effect/MaterialRecordTestSupport.h"

namespace {

using EffectEngine::EyeMaterialInfo;

// The same value as ANDROID_LOG_ERROR in the Android log header, kept here so that LoggedError can
// compare the priority of a captured entry with it.
constexpr int kAndroidLogError = 6;

// The template's normal eye rectangles (regions 5 and 6).
const float kLeftEyeRegion[4] = {200, 400, 300, 300};
// Starts where the left rectangle ends (200 + 300 = 500) and shares its top and size, so x alone
// tells in the checks below which eye a rectangle went to.
const float kRightEyeRegion[4] = {500, 400, 300, 300};

// Builds records on the fixture's context, which they hold by raw pointer. The tests keep their
// records as locals, so the records are gone before the context is.
class EyeMaterialInfoTest : public lvtest::MaterialRecordTest {
 protected:
  // A w x h RGBA image file of one colour.
  std::string Material(const std::string& name, int w, int h) {
    // No test here reads pixels back. The files are told apart by their size, which shows up as
    // the size of the loaded texture.
    return SolidMaterial(name, w, h, 180);
  }
  // Both eyes from one small material, each org ROI its refined rectangle (no cut).
  std::shared_ptr<EyeMaterialInfo> Record(const std::string& left, const std::string& right) {
    // The record is returned uninitialised, so a test can still replace a rectangle or path
    // through the setters before it calls Initialize.
    auto record = std::make_shared<EyeMaterialInfo>();
    record->SetServiceContext(m_context.get());
    record->SetMaterialPath(left, true)
        .SetMaterialPath(right, false)
        .SetOrgRoiRect(kLeftEyeRegion, true)
        .SetOrgRoiRect(kRightEyeRegion, false);
    return record;
  }
  // The face service belongs to the context and not to a record, so a template change that a
  // record causes can be observed here.
  ServiceEngine::Face2DService* Faces() { return m_context->GetFace2DService(); }
};

// Searches for a substring, so a caller may pass only the tail of a message. The first matching
// entry decides: a wrong tag or priority is recorded as a test failure, but the function still
// returns true because the text was found.
bool LoggedError(const lvtest::LogCapture& log, const std::string& text) {
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find(text) != std::string::npos) {
      EXPECT_EQ(e.tag, "ServiceEngine") << text;
      EXPECT_EQ(e.priority, kAndroidLogError) << text;
      return true;
    }
  }
  // Nothing is recorded as failed here; the caller's EXPECT_TRUE reports the missing message.
  return false;
}

TEST_F(EyeMaterialInfoTest, SettersTruncateChainAndStopOnceInitialised) {
  const std::string path = Material("a.png", 10, 15);
  auto record = Record(path, path);
  // Picked so that truncation differs from both rounding and floor: 10.9 becomes 10 where rounding
  // gives 11, and -0.5 becomes 0 where floor gives -1.
  const float rect[4] = {10.9f, -0.5f, 300.99f, 1500.2f};
  // Comparing addresses proves that the setter returns the record itself and not a copy, which
  // chained calls depend on.
  EXPECT_EQ(&record->SetOrgRoiRect(rect, true), record.get());
  EXPECT_EQ(record->m_LeftOrgRoiRect.x, 10);
  EXPECT_EQ(record->m_LeftOrgRoiRect.y, 0);
  EXPECT_EQ(record->m_LeftOrgRoiRect.width, 300);
  EXPECT_EQ(record->m_LeftOrgRoiRect.height, 1500);
  EXPECT_EQ(record->m_RightOrgRoiRect.x, 500);  // the other eye keeps its own

  // Updates before Initialize change nothing.
  record->UpdateMaterialPath("other.png", true);
  record->UpdateModelVersion(2);
  record->UpdateEnableEyeGridFlag(true);
  // The right eye's rectangle is passed for the left eye on purpose: if the call took effect, the
  // left x would read 500 instead of 10.
  record->UpdateOrgRoiRect(kRightEyeRegion, true);
  EXPECT_EQ(record->m_strLeftMaterialPath, path);
  EXPECT_EQ(record->m_nModelVersion, 1);
  EXPECT_FALSE(record->m_bEnableEyeGrid);
  EXPECT_EQ(record->m_LeftOrgRoiRect.x, 10);

  // The truncated rectangle spans x from 10 to 310 and cannot hold the left eye, which spans 200
  // to 500. Initialize would fail with it, so a fitting one is put back first.
  record->SetOrgRoiRect(kLeftEyeRegion, true);
  ASSERT_TRUE(record->Initialize());
  EXPECT_TRUE(record->Initialize());  // at once
  // Once the record is initialised the roles swap: the Set calls are ignored but still return the
  // record, so the chain compiles and runs without changing a field.
  record->SetMaterialPath("x.png", true).SetModelVersion(2).SetEnableEyeGridFlag(true);
  record->SetOrgRoiRect(rect, false);
  EXPECT_EQ(record->m_strLeftMaterialPath, path);
  EXPECT_EQ(record->m_nModelVersion, 1);
  EXPECT_FALSE(record->m_bEnableEyeGrid);
  EXPECT_EQ(record->m_RightOrgRoiRect.x, 500);
}

TEST_F(EyeMaterialInfoTest, AnOrgRoiEqualToTheRefinedOneLoadsUncutALargerOneIsCut) {
  const std::string path = Material("b.png", 30, 40);
  auto uncut = Record(path, path);
  ASSERT_TRUE(uncut->Initialize());
  // The valid flag says that the org ROI can hold the eye, the crop flag that the image must be
  // cut to get at it. Equal rectangles give valid without crop.
  EXPECT_TRUE(uncut->m_bLeftRoiValid);
  EXPECT_TRUE(uncut->m_bRightRoiValid);
  EXPECT_FALSE(uncut->m_bLeftCrop);
  EXPECT_FALSE(uncut->m_bRightCrop);
  EXPECT_EQ(uncut->m_LeftRefineRoiRect.x, 200);
  EXPECT_EQ(uncut->m_RightRefineRoiRect.x, 500);
  EXPECT_EQ(uncut->m_pLeftMaterialTexture->m_nWidth, 30);  // the image as it is
  EXPECT_EQ(uncut->m_pLeftMaterialTexture->m_nHeight, 40);
  EXPECT_TRUE(uncut->m_pLeftRoiMeshBufferInfo->IsBuilt());
  EXPECT_TRUE(uncut->m_pRightRoiMeshBufferInfo->IsBuilt());

  // The default org ROI is the whole template: the image is scaled to it and the eye cut out.
  auto cut = std::make_shared<EyeMaterialInfo>();
  cut->SetServiceContext(m_context.get());
  cut->SetMaterialPath(path, true).SetMaterialPath(path, false);
  ASSERT_TRUE(cut->Initialize());
  EXPECT_TRUE(cut->m_bLeftCrop);
  EXPECT_TRUE(cut->m_bRightCrop);
  // The file is only 30 x 40, so a 300 x 300 texture can come only from an image that was enlarged
  // before the cut. Its size is that of the eye rectangle, not of the file.
  EXPECT_EQ(cut->m_pLeftMaterialTexture->m_nWidth, 300);
  EXPECT_EQ(cut->m_pLeftMaterialTexture->m_nHeight, 300);
  EXPECT_EQ(cut->m_pRightMaterialTexture->m_nWidth, 300);
}

TEST_F(EyeMaterialInfoTest, AnOrgRoiThatCannotHoldTheEyeIsLoggedAndInitializeFails) {
  struct Case {
    bool left;
    float rect[4];
    const char* message;
  };
  // The first two cases miss by a single unit: 200 + 299 = 499 stops short of the left eye's edge
  // at 500, and 400 + 299 = 699 short of the right eye's bottom at 700. The third has the full
  // size but starts one unit too far right, so size alone is not enough.
  const std::vector<Case> cases = {
      {true, {200, 400, 299, 300},
       "EyeMaterialInfo::GetRefineRoiRect:: LeftOrgRoi = [200, 400, 299, 300] is invalid!"},
      {false, {500, 400, 300, 299},
       "EyeMaterialInfo::GetRefineRoiRect:: RightOrgRoi = [500, 400, 300, 299] is invalid!"},
      {true, {201, 400, 300, 300},
       "EyeMaterialInfo::GetRefineRoiRect:: LeftOrgRoi = [201, 400, 300, 300] is invalid!"},
      // Large enough, but a cut needs the org ROI at the image origin.
      {false, {10, 0, 1000, 1500},
       "EyeMaterialInfo::GetRefineRoiRect:: RightOrgRoi = [10, 0, 1000, 1500] is invalid!"},
  };
  ASSERT_FALSE(cases.empty());
  const std::string path = Material("c.png", 10, 15);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Both rectangles start out valid and the next line replaces one, so a failure can be put down
    // to that eye alone. A new record for each case keeps flags and textures of the previous case
    // out.
    auto record = Record(path, path);
    record->SetOrgRoiRect(c.rect, c.left);
    lvtest::LogCapture log;
    EXPECT_FALSE(record->Initialize());
    EXPECT_FALSE(record->m_bIsInit);
    EXPECT_TRUE(LoggedError(log, c.message));
    // Two entries are expected for one failure: the first names the rectangle, the second the step
    // of Initialize that gave up.
    EXPECT_TRUE(LoggedError(log, "EyeMaterialInfo::Initialize::LoadMaterial return false"));
    EXPECT_FALSE(c.left ? record->m_bLeftRoiValid : record->m_bRightRoiValid);
    // A bad rectangle stays with its own eye. The other eye is still judged and found valid, also
    // when the left one is the one that fails.
    EXPECT_TRUE(c.left ? record->m_bRightRoiValid : record->m_bLeftRoiValid);
    EXPECT_EQ(c.left ? record->m_pLeftMaterialTexture : record->m_pRightMaterialTexture, nullptr);
  }
}

TEST_F(EyeMaterialInfoTest, MissingPiecesFailInitializeWithTheirMessage) {
  const std::string path = Material("d.png", 10, 15);
  // An empty path leaves that eye without a texture.
  auto noPath = Record(path, "");
  lvtest::LogCapture log;
  EXPECT_FALSE(noPath->Initialize());
  EXPECT_TRUE(LoggedError(log, "EyeMaterialInfo::Initialize::LoadMaterial return false"));
  // The left eye was loaded before the failure and keeps its texture, so a texture that is not
  // null does not mean the record is initialised; m_bIsInit tells that.
  EXPECT_NE(noPath->m_pLeftMaterialTexture, nullptr);

  // Without a face template no mesh can be built.
  auto noContext = std::make_shared<EyeMaterialInfo>();
  noContext->SetMaterialPath(path, true).SetMaterialPath(path, false);
  lvtest::LogCapture log2;
  EXPECT_FALSE(noContext->Initialize());
  // Both failures in this test end in the same false. Only the logged step tells a missing image
  // from a mesh that could not be built.
  EXPECT_TRUE(LoggedError(log2, "EyeMaterialInfo::Initialize::MeshInfoProcess return false"));
}

TEST_F(EyeMaterialInfoTest, UpdateMaterialPathReloadsAfterInitializeSetMaterialPathDoesNot) {
  // The widths 10 and 20 identify the file behind a texture in the checks that follow.
  const std::string small = Material("small.png", 10, 15);
  const std::string large = Material("large.png", 20, 30);
  auto record = Record(small, small);
  ASSERT_TRUE(record->Initialize());
  ASSERT_EQ(record->m_pLeftMaterialTexture->m_nWidth, 10);

  record->SetMaterialPath(large, true);
  // Neither the path nor the texture may move here. A stored path without a reload would leave the
  // record naming a file that it does not show.
  EXPECT_EQ(record->m_pLeftMaterialTexture->m_nWidth, 10);
  EXPECT_EQ(record->m_strLeftMaterialPath, small);

  record->UpdateMaterialPath(large, true);
  EXPECT_TRUE(record->m_bIsInit);
  EXPECT_EQ(record->m_strLeftMaterialPath, large);
  EXPECT_EQ(record->m_pLeftMaterialTexture->m_nWidth, 20);
  // Updating one eye leaves the other eye's texture as it was, although both began with the same
  // file.
  EXPECT_EQ(record->m_pRightMaterialTexture->m_nWidth, 10);

  record->UpdateMaterialPath("", false);  // ignored
  EXPECT_EQ(record->m_strRightMaterialPath, small);
  EXPECT_TRUE(record->m_bIsInit);

  // Unlike the empty path, a path to a file that does not exist is acted on: the load fails and
  // the record loses its initialised state.
  record->UpdateMaterialPath(m_dir.Path() + "/missing.png", false);
  EXPECT_FALSE(record->m_bIsInit);
}

TEST_F(EyeMaterialInfoTest, GeometryUpdatesRebuildOrClearTheInitialisedState) {
  const std::string path = Material("e.png", 10, 15);
  auto record = Record(path, path);
  ASSERT_TRUE(record->Initialize());

  // Symmetric rectangles hold in the same org ROIs here; new meshes replace the old ones.
  const ServiceEngine::WholeFaceRoiMeshBufferInfo* before = record->m_pLeftRoiMeshBufferInfo.get();
  record->UpdateModelVersion(2);
  EXPECT_TRUE(record->m_bIsInit);
  // The old address is only compared and never read through, because the mesh it pointed to may
  // already be destroyed.
  EXPECT_NE(record->m_pLeftRoiMeshBufferInfo.get(), before);
  // The version reaches beyond the record: the update also switches the template held by the
  // shared face service.
  EXPECT_EQ(Faces()->m_pModelFace2D->m_nMode, 2);

  record->UpdateEnableEyeGridFlag(true);
  EXPECT_TRUE(record->m_bIsInit);

  lvtest::LogCapture log;
  // Spans x from 200 to 300, while the left eye reaches to 500.
  const float narrow[4] = {200, 400, 100, 300};
  record->UpdateOrgRoiRect(narrow, true);
  EXPECT_FALSE(record->m_bIsInit);
  // The rejected rectangle is stored all the same. The record then describes the new request and
  // is marked uninitialised, instead of falling back to the previous rectangle.
  EXPECT_EQ(record->m_LeftOrgRoiRect.width, 100);
  EXPECT_TRUE(LoggedError(log, "LeftOrgRoi = [200, 400, 100, 300] is invalid!"));
  EXPECT_TRUE(LoggedError(log, "EyeMaterialInfo::UpdateOrgRoiRect::LoadMaterial return false"));
  // The texture cut for the old ROI is not kept with the new one.
  EXPECT_EQ(record->m_pLeftMaterialTexture, nullptr);

  // Not initialised: the setters act again and Initialize recovers the record.
  record->SetOrgRoiRect(kLeftEyeRegion, true);
  EXPECT_TRUE(record->Initialize());
}

TEST_F(EyeMaterialInfoTest, GridMeshInfoTakesOwnMeshesOrTheFaceServiceEyeGrid) {
  const std::string path = Material("f.png", 10, 15);
  auto record = Record(path, path);
  ASSERT_TRUE(record->Initialize());
  ASSERT_TRUE(record->SetGridMeshInfo());
  // The vertex buffer is checked on the left and the element buffer on the right, so two checks
  // touch both eyes and both kinds of buffer.
  EXPECT_EQ(record->m_pLeftMaterialVertexBuffer,
            record->m_pLeftRoiMeshBufferInfo->GetVertexBuffer());
  EXPECT_EQ(record->m_pRightElementBuffer, record->m_pRightRoiMeshBufferInfo->GetElementBuffer());

  record->UpdateEnableEyeGridFlag(true);
  ASSERT_TRUE(record->m_bIsInit);
  EXPECT_FALSE(record->SetGridMeshInfo());  // the service has not built its eye grid yet
  // A failed call clears the pointer that the earlier successful call had set, so buffers of the
  // previous mode cannot be drawn by mistake.
  EXPECT_EQ(record->m_pLeftMaterialVertexBuffer, nullptr);
  // The service builds the grid for one eye at a time, so both calls are needed before
  // SetGridMeshInfo can succeed.
  ASSERT_TRUE(Faces()->CheckNormalEyeMeshBuf(true));
  ASSERT_TRUE(Faces()->CheckNormalEyeMeshBuf(false));
  ASSERT_TRUE(record->SetGridMeshInfo());
  // With the eye grid on, the grid's texture coordinates take the place of the material's
  // vertices, and the record borrows the service's buffers instead of using its own meshes.
  EXPECT_EQ(record->m_pLeftMaterialVertexBuffer,
            Faces()->GetNormalEyeMeshBuf(true)->GetTexCoordBuffer());
  EXPECT_EQ(record->m_pRightElementBuffer, Faces()->GetNormalEyeMeshBuf(false)->GetIndexBuffer());

  // Any version but 1 and 2 fails every eye-grid query.
  record->UpdateModelVersion(3);
  // The grids built above still exist in the service, so it is the version that makes this query
  // fail and not a missing grid.
  EXPECT_FALSE(record->SetGridMeshInfo());
  ServiceEngine::Face2DInfo face;
  EXPECT_FALSE(record->UpdateEyeInfoObj(&face));
  EXPECT_FALSE(record->SetFaceVertexBuffer(&face));
}

TEST_F(EyeMaterialInfoTest, WithoutTheEyeGridTheFaceBuffersAreItsDensePoints) {
  const std::string path = Material("g.png", 10, 15);
  auto record = Record(path, path);
  ASSERT_TRUE(record->Initialize());
  ServiceEngine::Face2DInfo face;
  face.SetServiceContext(m_context.get());
  EXPECT_FALSE(record->UpdateEyeInfoObj(&face));
  EXPECT_FALSE(record->SetFaceVertexBuffer(&face));
  // Two conditions must hold before the face can be used: its vertex buffers exist, and its dense
  // points are marked valid for the frame. The checks around this line add them one at a time.
  ASSERT_TRUE(face.CreateVertexBuffers());
  EXPECT_FALSE(record->UpdateEyeInfoObj(&face));  // no dense points this frame
  face.m_mapValid[ServiceEngine::kFace2DDensePoints] = true;
  EXPECT_TRUE(record->UpdateEyeInfoObj(&face));
  ASSERT_TRUE(record->SetFaceVertexBuffer(&face));
  // Both eyes get the same buffer, since the dense points cover the whole face; the meshes pick
  // out each eye.
  EXPECT_EQ(record->m_pLeftFaceVertexBuffer, face.GetDensePointBuffer());
  EXPECT_EQ(record->m_pRightFaceVertexBuffer, face.GetDensePointBuffer());
  EXPECT_FALSE(record->UpdateEyeInfoObj(nullptr));
  EXPECT_FALSE(record->SetFaceVertexBuffer(nullptr));
  // Passing null both fails and drops the buffer taken from the previous face, so no pointer into
  // an old face remains.
  EXPECT_EQ(record->m_pLeftFaceVertexBuffer, nullptr);
}

TEST(EyeMaterialInfoRects, EyeBoxesRoundHalvesAwayFromZeroAndClampToTheFrame) {
  // The twelve dense points that bound an eye. Index 55 stands in both lists, so moving that point
  // affects both boxes.
  const int leftPoints[12] = {0, 5, 6, 7, 8, 9, 55, 172, 173, 174, 175, 176};
  const int rightPoints[12] = {10, 15, 16, 17, 18, 19, 55, 192, 193, 194, 195, 196};
  struct Case {
    const char* name;
    float x0, y0, x1, y1;  // the extent given to the eye's points (two corners)
    float box[4];          // x, y, width, height on a 200 x 100 frame
  };
  // Corners are rounded, then clamped to 0..199 and 0..99, and only then subtracted. In the first
  // row x runs from 11 to 40, which gives 29; in the third -30 becomes 0 and 250 becomes 199, so a
  // box over the full width is 199 wide and not 200.
  const std::vector<Case> cases = {
      {"halves round away from zero", 10.5f, 20.5f, 40.49f, 50.5f, {11, 21, 29, 30}},
      {"below halves round down", 10.4f, 20.2f, 40.6f, 49.5f, {10, 20, 31, 30}},
      {"partly outside is clamped", -30.0f, -5.5f, 250.0f, 60.0f, {0, 0, 199, 60}},
      {"a negative half rounds to -1, clamped", -0.5f, 3.0f, 8.0f, 9.0f, {0, 3, 8, 6}},
      {"wholly right of the frame", 300.0f, 10.0f, 320.0f, 30.0f, {199, 10, 0, 20}},
      {"wholly below the frame", 10.0f, 150.0f, 30.0f, 170.0f, {10, 99, 20, 0}},
      {"wholly above and left", -80.0f, -60.0f, -20.0f, -10.0f, {0, 0, 0, 0}},
  };
  ASSERT_FALSE(cases.empty());
  // Never initialised: the eye boxes need only the face and the frame size, no material and no
  // context.
  EyeMaterialInfo record;
  for (const Case& c : cases) {
    for (bool left : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (left ? " (left)" : " (right)"));
      ServiceEngine::Face2DInfo face;
      face.m_mapValid[ServiceEngine::kFace2DDensePoints] = true;
      // Every other point far away: only the eye's twelve count.
      for (auto& p : face.m_aDensePoints) p = LVCore::Vector2(-1000.0f, 5000.0f);
      const int* points = left ? leftPoints : rightPoints;
      for (int i = 0; i < 12; ++i) {
        // Spreads the points evenly in x from x0 to x1 while y alternates between the two edges,
        // so no single point carries the whole extent.
        const float t = static_cast<float>(i) / 11.0f;
        face.m_aDensePoints[points[i]] = LVCore::Vector2(c.x0 + (c.x1 - c.x0) * t,
                                                         i % 2 == 0 ? c.y0 : c.y1);
      }
      // Interpolating with t = 1 can miss x1 by a rounding error, which would matter for values
      // next to a half. The last point is therefore set to the corner exactly.
      face.m_aDensePoints[points[11]] = LVCore::Vector2(c.x1, c.y1);
      const LVCore::Rect_<float> r =
          left ? record.GetLeftEyeRect(&face, 200, 100) : record.GetRightEyeRect(&face, 200, 100);
      EXPECT_EQ(r.x, c.box[0]);
      EXPECT_EQ(r.y, c.box[1]);
      EXPECT_EQ(r.width, c.box[2]);
      EXPECT_EQ(r.height, c.box[3]);
    }
  }
}

TEST(EyeMaterialInfoRects, FacesWithoutUsableDensePointsGiveAnEmptyBox) {
  EyeMaterialInfo record;
  ServiceEngine::Face2DInfo face;
  for (auto& p : face.m_aDensePoints) p = LVCore::Vector2(50.0f, 40.0f);
  // Index 7 is one of the left eye's points. It stretches the box from (50, 40) to (80, 60), hence
  // the width of 30 and height of 20 once the points are valid.
  face.m_aDensePoints[7] = LVCore::Vector2(80.0f, 60.0f);
  // Not valid this frame.
  LVCore::Rect_<float> r = record.GetLeftEyeRect(&face, 200, 100);
  EXPECT_EQ(r.width, 0.0f);
  EXPECT_EQ(r.height, 0.0f);
  face.m_mapValid[ServiceEngine::kFace2DDensePoints] = true;
  r = record.GetLeftEyeRect(&face, 200, 100);
  EXPECT_EQ(r.x, 50.0f);
  EXPECT_EQ(r.width, 30.0f);
  EXPECT_EQ(r.height, 20.0f);
  // A point that is not a number, or no frame.
  face.m_aDensePoints[55] = LVCore::Vector2(std::numeric_limits<float>::quiet_NaN(), 1.0f);
  // Point 55 counts for both eyes, so the bad value reaches the right box too. The result must be
  // empty and also finite, since a NaN origin would spread into whatever is computed from it.
  r = record.GetRightEyeRect(&face, 200, 100);
  EXPECT_EQ(r.width, 0.0f);
  EXPECT_EQ(r.height, 0.0f);
  EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y));
  r = record.GetLeftEyeRect(&face, 0, 0);
  EXPECT_EQ(r.width, 0.0f);
  r = record.GetLeftEyeRect(nullptr, 200, 100);
  EXPECT_EQ(r.width, 0.0f);
}

}  // namespace
