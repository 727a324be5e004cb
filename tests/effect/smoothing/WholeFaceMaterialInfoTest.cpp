// The whole-face material record: setters, clipping, recovery and the per-face queries.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceTestSupport.h"
#include "service/face/Face2DInfo.h"
#include "service/face/WholeFaceRoiMeshBufferInfo.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"
#include "support/LogCapture.h"
#include "tests/effect/MaterialRecordTestSupport.h"

namespace {

using EffectEngine::WholeFaceMaterialInfo;

class WholeFaceMaterialInfoTest : public lvtest::MaterialRecordTest {
 protected:
  // A w x h RGBA image file of one colour.
  std::string Material(const std::string& name, int w = 10, int h = 15) {
    return SolidMaterial(name, w, h, 200);
  }
  // The record comes back configured but not initialised, so a test can still set its rectangle,
  // version or neck flag; the setters stop working once Initialize has succeeded.
  std::shared_ptr<WholeFaceMaterialInfo> Record(const std::string& path) {
    auto record = std::make_shared<WholeFaceMaterialInfo>();
    record->SetServiceContext(m_context.get());
    record->SetMaterialPath(path);
    return record;
  }
};

TEST_F(WholeFaceMaterialInfoTest, SettersTruncateAndStopOnceInitialised) {
  auto record = Record(Material("a.png"));
  // The casts cut towards zero: 10.9 becomes 10 and 50.7 becomes 50 where rounding would give 11
  // and 51, and -0.5 becomes 0 where flooring would give -1.
  record->SetRoiRect(10.9f, -0.5f, 100.2f, 50.7f);
  EXPECT_EQ(record->m_OrgRoiRect.x, 10);
  EXPECT_EQ(record->m_OrgRoiRect.y, 0);
  EXPECT_EQ(record->m_OrgRoiRect.width, 100);
  EXPECT_EQ(record->m_OrgRoiRect.height, 50);
  // Resets before Initialize change nothing.
  record->ResetRoiRect(1, 2, 3, 4);
  record->ResetModelVersion(2);
  record->ResetMaterialPath("other.png");
  EXPECT_EQ(record->m_OrgRoiRect.x, 10);
  EXPECT_EQ(record->m_nModelVersion, 1);
  record->SetRoiRect(0, 0, 1000, 1500);
  ASSERT_TRUE(record->Initialize());
  // Each value differs from the one the record holds, so a setter that still wrote after
  // Initialize would show up in the checks below.
  record->SetRoiRect(1, 1, 5, 5);
  record->SetModelVersion(2);
  record->SetContainNeck(true);
  record->SetMaterialPath("x.png");
  EXPECT_EQ(record->m_OrgRoiRect.width, 1000);
  EXPECT_EQ(record->m_nModelVersion, 1);
  EXPECT_FALSE(record->m_bContainNeck);
  EXPECT_NE(record->m_strMaterialPath, "x.png");
}

TEST_F(WholeFaceMaterialInfoTest, AnEmptyPathIsLoggedAndRefused) {
  auto record = Record("");
  lvtest::LogCapture log;
  EXPECT_FALSE(record->Initialize());
  bool found = false;
  // The entries are walked one by one because the tag has to be checked on the very entry that
  // carries the message.
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find("WholeFaceMaterialInfo::Initialize:: Material path is empty") !=
        std::string::npos) {
      found = true;
      EXPECT_EQ(e.tag, "EffectEngine");
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(WholeFaceMaterialInfoTest, ClippingPicksTheTextureForm) {
  const std::string path = Material("b.png");
  auto inside = Record(path);
  // No rectangle is set here, so this also pins the default region: 1000 x 1500, unclipped, with
  // the 10 x 15 image uploaded at its own size.
  ASSERT_TRUE(inside->Initialize());
  EXPECT_FALSE(inside->m_bRoiClipped);
  EXPECT_EQ(inside->m_RefineRoiRect.width, 1000);
  EXPECT_EQ(inside->m_RefineRoiRect.height, 1500);
  EXPECT_EQ(inside->m_pMaterialTexture->m_nWidth, 10);  // the plain image
  EXPECT_TRUE(inside->m_pRoiMeshBufferInfo->IsBuilt());

  auto wide = Record(path);
  // Ten units too wide is enough to clip. The refined width becomes 1001, not 1000, and the
  // texture is then built at the refined size of 1001 x 1500 instead of the image's 10 x 15.
  wide->SetRoiRect(0, 0, 1010, 1500);
  ASSERT_TRUE(wide->Initialize());
  EXPECT_TRUE(wide->m_bRoiClipped);
  EXPECT_EQ(wide->m_RefineRoiRect.x, 0);
  EXPECT_EQ(wide->m_RefineRoiRect.width, 1001);
  EXPECT_EQ(wide->m_RefineRoiRect.height, 1500);
  EXPECT_EQ(wide->m_pMaterialTexture->m_nWidth, 1001);
  EXPECT_EQ(wide->m_pMaterialTexture->m_nHeight, 1500);

  auto shifted = Record(path);
  // The right edge lies at 500 + 600 = 1100, so this region is clipped too, but the clipped
  // texture can only be built for a region that starts at zero. Initialize therefore fails after
  // m_bRoiClipped has been set, and that flag alone does not mean the record is usable.
  shifted->SetRoiRect(500, 0, 600, 1500);
  lvtest::LogCapture log;
  EXPECT_FALSE(shifted->Initialize());
  EXPECT_TRUE(shifted->m_bRoiClipped);
  EXPECT_TRUE(log.Contains("Image::BuildRoiImage Org Roi top or left is not zero"));
  EXPECT_FALSE(shifted->m_bIsInit);
}

TEST_F(WholeFaceMaterialInfoTest, ResetsRecoverARecordWhoseInitializeFailed) {
  const std::string good = Material("c.png");
  auto record = Record(m_dir.Path() + "/missing.png");
  EXPECT_FALSE(record->Initialize());
  // An empty path is ignored by the reset: the failed record keeps its old path and stays
  // uninitialised.
  record->ResetMaterialPath("");
  EXPECT_EQ(record->m_strMaterialPath, m_dir.Path() + "/missing.png");
  // The reset runs the initialisation itself, so no second call to Initialize is needed once the
  // path is good.
  record->ResetMaterialPath(good);
  EXPECT_TRUE(record->m_bIsInit);
  // Kept only to compare addresses: the same pointer afterwards shows that the empty path did not
  // cause the texture to be rebuilt. The record still owns it.
  ServiceEngine::GLTexture* texture = record->m_pMaterialTexture.get();
  record->ResetMaterialPath("");
  EXPECT_EQ(record->m_pMaterialTexture.get(), texture);
  EXPECT_EQ(record->m_strMaterialPath, good);

  auto neck = Record(good);
  neck->SetContainNeck(true);
  ASSERT_TRUE(neck->Initialize());
  // SetModelVersion would be ignored on an initialised record; the reset is the way to change the
  // version at this stage.
  neck->ResetModelVersion(2);
  EXPECT_TRUE(neck->m_bIsInit);
  // The neck mesh buffers belong to the face service and have to exist before the record is asked
  // for them, or the null checks would say nothing about the version.
  ASSERT_TRUE(m_context->GetFace2DService()->CheckFaceNeckMeshBuf());
  EXPECT_NE(neck->GetMaterialCoordBuffer(), nullptr);
  EXPECT_NE(neck->GetMaterialIndexBuffer(), nullptr);
  // Version 3 has no neck buffers, so both getters return null and a caller has to be ready for
  // that.
  neck->ResetModelVersion(3);
  EXPECT_EQ(neck->GetMaterialCoordBuffer(), nullptr);
  EXPECT_EQ(neck->GetMaterialIndexBuffer(), nullptr);
}

TEST_F(WholeFaceMaterialInfoTest, FaceRoiRectPadsAndRoundsOutwards) {
  auto record = Record(Material("d.png"));
  ASSERT_TRUE(record->Initialize());
  const std::vector<uint16_t>& used = record->m_pRoiMeshBufferInfo->GetIndexCopy();
  ASSERT_GE(used.size(), 2u);
  auto face = std::make_unique<ServiceEngine::Face2DInfo>();
  face->m_nDensePointCount = ServiceEngine::Face2DInfo::kDensePointCount;
  // Points outside the region's mesh must not count. They sit at y = 140, below the lowest used
  // point at 120.6, so including them would stretch the height.
  for (auto& p : face->m_aDensePoints) p = LVCore::Vector2(140.0f, 140.0f);
  for (std::size_t i = 0; i < used.size(); ++i) {
    face->m_aDensePoints[used[i]] =
        i % 2 == 0 ? LVCore::Vector2(100.2f, 60.3f) : LVCore::Vector2(180.7f, 120.6f);
  }
  face->m_aDenseBox[2] = 256.0f;
  face->m_aDenseBox[3] = 256.0f;
  // The bounds are rounded outwards and padded by one: 100.2 gives 100 - 1 = 99 and 180.7 gives
  // 181 + 1 = 182, a width of 83. Vertically 60.3 gives 59 and 120.6 gives 122, a height of 63.
  const LVCore::Rect_<float> rect = record->GetFaceRoiRect(face.get());
  EXPECT_EQ(rect.x, 99.0f);
  EXPECT_EQ(rect.width, 83.0f);
  EXPECT_EQ(rect.y, 59.0f);
  EXPECT_EQ(rect.height, 63.0f);
  // The points of the earlier call are still in the array, so the zero rectangle shows that the
  // count decides whether they are read.
  face->m_nDensePointCount = -1;
  const LVCore::Rect_<float> empty = record->GetFaceRoiRect(face.get());
  EXPECT_EQ(empty.width, 0.0f);
  EXPECT_EQ(empty.x, 0.0f);
  // No dense data this frame: the face is skipped.
  EXPECT_FALSE(record->CheckData(face.get()));
}

}  // namespace
