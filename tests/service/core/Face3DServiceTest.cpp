/*
 * Drives the 3D face service of a test context frame by frame and checks which of its lookups hand
 * out an object and which give null. The outcome hangs on the kind number passed to AddRequire
 * before the first frame: with 3 the pseudo-3D getters stay null, with 4 the first frame yields a
 * manager and a record for each face. The refine lookups form a separate slot that stays empty in
 * these frames unless a test fills it through the ForTesting setters. The last test checks that
 * exporting leaves the disk alone.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "service/core/Face3DService.h"
#include "service/face/DL3DFaceInfo.h"
#include "service/face/ModelFace3D.h"
#include "service/face/Normal3DFaceInfo.h"
#include "service/face/PanoLightPseudo3DInfoManager.h"
#include "service/face/PanoLightPseudo3DTestSupport.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLVertexBufferObject.h"

namespace {

class Face3DServiceTest : public lvtest::Pseudo3DFaceTest {
 protected:
  ServiceEngine::Face3DService* Service() { return m_context->GetFace3DService(); }
  // The reset comes first because it clears the updated flags of the frame before, so a flag that
  // is true afterwards was set by this frame. The 2D stage runs on the same items before the 3D
  // update, and the count passed on is the size of the list.
  int Frame(const std::vector<ServiceEngine::FaceDataItem>& items) {
    m_context->ResetFrameData();
    Frame2D(items);
    return Service()->Update(items, static_cast<int32_t>(items.size()));
  }
  // Ids 1 and 2 are those of the faces the frames carry, so this also shows that a face in the
  // frame gets no refine record by itself.
  void ExpectRefineSlotEmpty() {
    for (int id : {-1, 0, 1, 2}) {
      EXPECT_EQ(Service()->GetFace3DInfo(id), nullptr);
      EXPECT_EQ(Service()->GetFace3DModelElementBuffer(id), nullptr);
    }
    EXPECT_EQ(Service()->GetFace3DSharedVertexBuffer(), nullptr);
  }
};

TEST_F(Face3DServiceTest, WithoutThePseudo3DKindNoManagerIsMade) {
  m_context->GetRequireDataService()->AddRequire(3);
  ASSERT_NE(Service()->GetModelFace3D(), nullptr);
  EXPECT_EQ(Service()->GetModelFace3D()->GetVertexCount(), 74);
  // The second frame would catch a manager that is made late, after the first update.
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_EQ(Frame({Item(1)}), 1);
    EXPECT_EQ(Service()->GetPanoLightPseudo3DInfoManager(), nullptr);
    EXPECT_EQ(Service()->GetPanoLightPseudo3DInfo(1), nullptr);
    EXPECT_EQ(Service()->GetPanoLightPseudo3DTexCoordVbo(), nullptr);
    EXPECT_EQ(Service()->GetPanoLightPseudo3DElementBuffer(), nullptr);
    ExpectRefineSlotEmpty();
  }
}

TEST_F(Face3DServiceTest, ThePseudo3DKindMakesTheManagerOnceAndBuildsEachFace) {
  m_context->GetRequireDataService()->AddRequire(4);
  EXPECT_EQ(Frame({Item(1), Item(2, 30.0f)}), 1);
  ServiceEngine::PanoLightPseudo3DInfoManager* manager =
      Service()->GetPanoLightPseudo3DInfoManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(manager->m_bIsInit);
  ASSERT_NE(Service()->GetPanoLightPseudo3DTexCoordVbo(), nullptr);
  ASSERT_NE(Service()->GetPanoLightPseudo3DElementBuffer(), nullptr);
  EXPECT_EQ(Service()->GetPanoLightPseudo3DElementBuffer()->m_nSize, 2922);
  for (int id : {1, 2}) {
    ASSERT_NE(Service()->GetPanoLightPseudo3DInfo(id), nullptr) << id;
    EXPECT_TRUE(Service()->GetPanoLightPseudo3DInfo(id)->m_bUpdated);
    EXPECT_EQ(Service()->GetPanoLightPseudo3DInfo(id)->m_nVertexCount, 283);
  }
  // Id 3 was in no frame, so its lookup gives null and no blank record.
  EXPECT_EQ(Service()->GetPanoLightPseudo3DInfo(3), nullptr);
  ExpectRefineSlotEmpty();

  // The context's frame reset reaches the manager; the next frame keeps the same manager.
  ServiceEngine::Normal3DFaceInfo* first = Service()->GetPanoLightPseudo3DInfo(1);
  // Reset alone, without the update that Frame adds, so the cleared flags can be seen before the
  // next update sets them again.
  m_context->ResetFrameData();
  EXPECT_FALSE(first->m_bUpdated);
  EXPECT_FALSE(manager->m_bAnyFaceUpdated);
  EXPECT_EQ(Frame({Item(1)}), 1);
  EXPECT_EQ(Service()->GetPanoLightPseudo3DInfoManager(), manager);
  EXPECT_EQ(Service()->GetPanoLightPseudo3DInfo(1), first);
  EXPECT_TRUE(first->m_bUpdated);
  // Face 2 is not in this frame, so its id no longer finds a record, while face 1 keeps the same
  // object.
  EXPECT_EQ(Service()->GetPanoLightPseudo3DInfo(2), nullptr);
  ExpectRefineSlotEmpty();
}

TEST_F(Face3DServiceTest, TestsPutTheRefineRecordsElementsAndMeanShapeIntoTheSlot) {
  auto info = std::make_shared<ServiceEngine::DL3DFaceInfo>();
  info->m_bIsFilled = true;
  ServiceEngine::GLResourceService* resources = m_context->GetGLResourceService();
  auto elements = resources->GenIsolateEboAsSharedPtr(-1);
  auto mean = resources->GenIsolateVboAsSharedPtr(-1);
  Service()->SetFace3DInfoForTesting(7, info);
  Service()->SetFace3DModelElementBufferForTesting(0, elements);
  Service()->SetFace3DSharedVertexBufferForTesting(mean);
  EXPECT_EQ(Service()->GetFace3DInfo(7), info.get());
  EXPECT_EQ(Service()->GetFace3DInfo(1), nullptr);
  EXPECT_EQ(Service()->GetFace3DModelElementBuffer(0), elements.get());
  EXPECT_EQ(Service()->GetFace3DModelElementBuffer(-1), nullptr);
  EXPECT_EQ(Service()->GetFace3DSharedVertexBuffer(), mean.get());
  // A frame keeps them; a null pointer takes each out.
  EXPECT_EQ(Frame({Item(7)}), 1);
  EXPECT_EQ(Service()->GetFace3DInfo(7), info.get());
  Service()->SetFace3DInfoForTesting(7, nullptr);
  Service()->SetFace3DModelElementBufferForTesting(0, nullptr);
  Service()->SetFace3DSharedVertexBufferForTesting(nullptr);
  ExpectRefineSlotEmpty();
}

TEST_F(Face3DServiceTest, ExportWritesNothing) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / "lv_face3d_export_test";
  // A directory left by an earlier run would fail the check below even if the export wrote
  // nothing.
  std::filesystem::remove_all(dir);
  Service()->ExportResource(dir.string() + "/Material/");
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
