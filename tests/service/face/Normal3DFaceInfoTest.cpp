#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "service/face/Normal3DFaceInfo.h"
#include "service/face/PanoLightPseudo3DTestSupport.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using ServiceEngine::Normal3DFaceInfo;

class Normal3DFaceInfoTest : public lvtest::GLTest {
 protected:
  static Normal3DFaceInfo::Options Owning() {
    Normal3DFaceInfo::Options o;
    o.m_bOwnTexCoord = true;
    o.m_bOwnIndex = true;
    o.m_bOwnExtra = true;
    return o;
  }
};

TEST_F(Normal3DFaceInfoTest, VertexCountMakesTheWholePositionBufferOnce) {
  Normal3DFaceInfo info(Normal3DFaceInfo::Options(), nullptr);
  EXPECT_EQ(info.SetVertexCount(283), 1);
  ASSERT_NE(info.GetPositionVbo(), nullptr);
  ServiceEngine::GLVertexBufferObject* vbo = info.GetPositionVbo();
  EXPECT_TRUE(vbo->m_bIsValid);
  EXPECT_EQ(vbo->m_nSize, 3396);
  EXPECT_EQ(vbo->m_nStride, 12);
  EXPECT_EQ(vbo->m_nWidth, 283);
  EXPECT_EQ(vbo->m_nHeight, 1);
  ASSERT_NE(info.m_pPositions, nullptr);

  EXPECT_EQ(info.SetVertexCount(283), 1);
  EXPECT_EQ(info.GetPositionVbo(), vbo);
  EXPECT_EQ(info.SetVertexCount(10), 1);
  ASSERT_NE(info.GetPositionVbo(), nullptr);
  EXPECT_EQ(info.GetPositionVbo()->m_nSize, 120);
}

TEST_F(Normal3DFaceInfoTest, UploadRespecifiesTheBufferFromThePositions) {
  Normal3DFaceInfo info(Normal3DFaceInfo::Options(), nullptr);
  ASSERT_EQ(info.SetVertexCount(4), 1);
  for (int i = 0; i < 12; ++i) info.m_pPositions[i] = 0.25f * i - 1.0f;
  EXPECT_EQ(info.UploadPositions(), 1);
  const std::vector<uint8_t> bytes =
      lvtest::ReadBuffer(GL_ARRAY_BUFFER, info.GetPositionVbo()->m_nVboId, 48);
  std::vector<float> read(12);
  std::memcpy(read.data(), bytes.data(), 48);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(read[i], 0.25f * i - 1.0f) << i;

  Normal3DFaceInfo::Options noBuffer;
  noBuffer.m_bKeepVbo = false;
  Normal3DFaceInfo bare(noBuffer, nullptr);
  EXPECT_EQ(bare.UploadPositions(), 1);
  Normal3DFaceInfo::Options noPositions;
  noPositions.m_bOwnPosition = false;
  Normal3DFaceInfo empty(noPositions, nullptr);
  empty.SetVertexCount(3);
  EXPECT_EQ(empty.UploadPositions(), 0);
}

TEST_F(Normal3DFaceInfoTest, NullArraysAreRefusedWithTheirMessages) {
  Normal3DFaceInfo info(Normal3DFaceInfo::Options(), nullptr);
  lvtest::LogCapture cap(LVCore::kLogError);
  EXPECT_EQ(info.SetTexCoordData(nullptr), 0);
  EXPECT_EQ(info.SetMeshGridIndexData(nullptr), 0);
  EXPECT_EQ(cap.Texts(), (std::vector<std::string>{
                             "Normal3DFaceInfo::SetTexCoordData::pTexCoord is nullptr.",
                             "Normal3DFaceInfo::SetMeshGridIndexData::pMeshGrid is nullptr."}));
  EXPECT_EQ(info.m_pTexCoord, nullptr);
  EXPECT_EQ(info.m_pIndices, nullptr);
}

TEST_F(Normal3DFaceInfoTest, SharedArraysAreKeptAndOwnedOnesCopied) {
  const float tex[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  const uint16_t idx[6] = {0, 1, 2, 2, 1, 0};
  Normal3DFaceInfo shared(Normal3DFaceInfo::Options(), nullptr);
  shared.SetVertexCount(3);
  shared.SetTriangleCount(2);
  EXPECT_EQ(shared.SetTexCoordData(tex), 1);
  EXPECT_EQ(shared.SetMeshGridIndexData(idx), 1);
  EXPECT_EQ(shared.m_pTexCoord, tex);
  EXPECT_EQ(shared.m_pIndices, idx);
  EXPECT_EQ(shared.m_pExtra, nullptr);

  Normal3DFaceInfo owned(Owning(), nullptr);
  owned.SetVertexCount(3);
  owned.SetTriangleCount(2);
  EXPECT_EQ(owned.SetTexCoordData(tex), 1);
  EXPECT_EQ(owned.SetMeshGridIndexData(idx), 1);
  ASSERT_NE(owned.m_pTexCoord, nullptr);
  ASSERT_NE(owned.m_pIndices, nullptr);
  EXPECT_NE(owned.m_pTexCoord, tex);
  EXPECT_EQ(std::memcmp(owned.m_pTexCoord, tex, sizeof(tex)), 0);
  EXPECT_EQ(std::memcmp(owned.m_pIndices, idx, sizeof(idx)), 0);
  EXPECT_NE(owned.m_pExtra, nullptr);
}

TEST_F(Normal3DFaceInfoTest, BoxesStartEmptyAndReadBackMinimaFirst) {
  Normal3DFaceInfo info(Normal3DFaceInfo::Options(), nullptr);
  for (const float* box : {info.m_aPixelBox, info.m_aNormalizedBox}) {
    EXPECT_EQ(box[0], 1.0f);
    EXPECT_EQ(box[1], 0.0f);
    EXPECT_EQ(box[2], 1.0f);
    EXPECT_EQ(box[3], 0.0f);
  }
  EXPECT_FALSE(info.m_bUpdated);
  info.SetNormalizedBox(0.1f, 0.7f, 0.2f, 0.9f);
  float box[4];
  info.GetNormalizedBox(box);
  EXPECT_EQ(box[0], 0.1f);
  EXPECT_EQ(box[1], 0.2f);
  EXPECT_EQ(box[2], 0.7f);
  EXPECT_EQ(box[3], 0.9f);
  info.m_bUpdated = true;
  info.ResetUpdated();
  EXPECT_FALSE(info.m_bUpdated);
}

TEST_F(Normal3DFaceInfoTest, NegativeCountsAreRefused) {
  Normal3DFaceInfo info(Normal3DFaceInfo::Options(), nullptr);
  lvtest::LogCapture cap(LVCore::kLogError);
  EXPECT_EQ(info.SetVertexCount(-1), 0);
  EXPECT_EQ(info.SetTriangleCount(-5), 0);
  EXPECT_EQ(info.m_nVertexCount, 0);
  EXPECT_EQ(info.m_nTriangleCount, 0);
  EXPECT_EQ(cap.Entries().size(), 2u);
}

}  // namespace
