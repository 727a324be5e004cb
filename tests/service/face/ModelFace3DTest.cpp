#include <gtest/gtest.h>

#include "service/face/FacePoseModel.h"
#include "service/face/ModelFace3D.h"

namespace {

using ServiceEngine::ModelFace3D;

TEST(ModelFace3DTest, HoldsTheBuiltInVerticesAndPosePairs) {
  ModelFace3D model;
  ASSERT_EQ(model.GetVertexCount(), 74);
  ASSERT_EQ(model.GetPoseCount(), 19);
  const float* v = model.GetVertices();
  const float first[3] = {-62.991f, -59.881f, 16.357f};
  const float last[3] = {18.6144f, -39.6603f, 10.0150f};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(v[k], first[k]);
    EXPECT_EQ(v[3 * 73 + k], last[k]);
  }
  const uint16_t modelIndices[19] = {0,  2,  4,  6,  9,  11, 13, 15, 18, 19,
                                     20, 21, 22, 24, 26, 27, 29, 31, 32};
  const uint16_t landmarkIndices[19] = {33, 37, 51, 55, 46, 42, 65, 61, 77, 80,
                                        83, 74, 86, 92, 0,  5,  16, 27, 32};
  for (int i = 0; i < 19; ++i) {
    EXPECT_EQ(model.GetModelIndices()[i], modelIndices[i]) << i;
    EXPECT_EQ(model.GetLandmarkIndices()[i], landmarkIndices[i]) << i;
  }
}

TEST(ModelFace3DTest, PoseVerticesAreTheHeadPoseEstimatorRowsInOrder) {
  ModelFace3D model;
  const float* v = model.GetVertices();
  ASSERT_EQ(ServiceEngine::kFacePoseModelPointCount, model.GetPoseCount());
  for (int i = 0; i < model.GetPoseCount(); ++i) {
    const int vertex = model.GetModelIndices()[i];
    const ServiceEngine::FacePoseModelPoint& row = ServiceEngine::kFacePoseModel[i];
    EXPECT_EQ(row.x, v[3 * vertex]) << i;
    EXPECT_EQ(row.y, v[3 * vertex + 1]) << i;
    EXPECT_EQ(row.z, v[3 * vertex + 2]) << i;
    // One table: the estimator rows are the model's own storage.
    EXPECT_EQ(&row.x, &ServiceEngine::kModelFace3DVertices[vertex][0]) << i;
  }
}

TEST(ModelFace3DTest, BrowAndContourPairsMirrorAboutTheMidline) {
  ModelFace3D model;
  const float* v = model.GetVertices();
  const int pairs[][2] = {{0, 9},   {1, 10},  {2, 11},  {4, 13},  {18, 20}, {22, 24},
                          {26, 32}, {27, 31}, {28, 30}, {53, 66}, {60, 73}};
  for (const auto& p : pairs) {
    EXPECT_NEAR(v[3 * p[0]] + v[3 * p[1]], 2 * -0.307f, 2e-3f) << p[0];
    EXPECT_NEAR(v[3 * p[0] + 1], v[3 * p[1] + 1], 1e-3f) << p[0];
    EXPECT_NEAR(v[3 * p[0] + 2], v[3 * p[1] + 2], 1e-3f) << p[0];
  }
}

}  // namespace
