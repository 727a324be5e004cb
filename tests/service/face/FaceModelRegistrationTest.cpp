/*
 * Checks how feature records get their face model from a maker function that is set process-wide.
 * Each record asks for its model when it is created, so the maker in place at that moment decides
 * what the record holds, and later changes do not reach it. RecordFaceModel hands the model back
 * only when it came from the registered standard maker, and null otherwise.
 */
#include "service/face/FaceModelRegistration.h"

#include <gtest/gtest.h>

#include <memory>

#include "Lucernova/FaceFeatures.h"
#include "core/FaceFeaturesImpl.h"

namespace {

using LVCore::FaceFeaturesImpl;
using ServiceEngine::ModelFace2D;

std::shared_ptr<ModelFace2D> ModelOf(const Lucernova::FaceFeatures& features) {
  return ServiceEngine::RecordFaceModel(FaceFeaturesImpl::Of(features)->m_pFaceModel.get());
}

TEST(FaceModelRegistrationTest, EveryRecordHoldsItsOwnLoadedStandardFace) {
  ServiceEngine::RegisterRecordFaceModel();
  Lucernova::FaceFeatures a;
  const std::shared_ptr<ModelFace2D> model = ModelOf(a);
  ASSERT_NE(model, nullptr);

  // The template is loaded: the tables match a model set up by hand.
  ModelFace2D reference(false);
  reference.LoadTemplate();
  EXPECT_EQ(model->m_bMaterial, 0);
  for (int mode : {1, 2}) {
    // Both models switch mode together, because the landmark table returned depends on m_nMode.
    model->m_nMode = mode;
    reference.m_nMode = mode;
    for (int i = 0; i < ModelFace2D::kLandmarkCount; ++i) {
      EXPECT_EQ(model->GetLandmarksPixels()[i].x, reference.GetLandmarksPixels()[i].x) << i;
      EXPECT_EQ(model->GetLandmarksPixels()[i].y, reference.GetLandmarksPixels()[i].y) << i;
    }
  }
  EXPECT_NE(model->GetLandmarksPixels()[0].x, 0.0f);
  EXPECT_EQ(model->m_aMeshTriangles[5][0], reference.m_aMeshTriangles[5][0]);

  Lucernova::FaceFeatures b(a);
  ASSERT_NE(ModelOf(b), nullptr);
  // Copying and assigning both leave the target with a model of its own, never a shared pointer to
  // the source's.
  EXPECT_NE(ModelOf(b), model);
  b = a;
  EXPECT_NE(ModelOf(b), model);
}

TEST(FaceModelRegistrationTest, RecordsMadeWithoutTheRegistrationHoldNoModel) {
  EXPECT_EQ(ServiceEngine::RecordFaceModel(nullptr), nullptr);
  LVCore::SetFaceModelFactory(nullptr);
  Lucernova::FaceFeatures bare;
  ASSERT_NE(FaceFeaturesImpl::Of(bare), nullptr);
  EXPECT_EQ(ModelOf(bare), nullptr);

  // A model of another maker is never read as a standard face.
  LVCore::SetFaceModelFactory([]() -> std::shared_ptr<void> { return std::make_shared<int>(3); });
  Lucernova::FaceFeatures foreign;
  // The foreign model is present, so the null below comes from the check on its maker, not from an
  // empty record.
  EXPECT_NE(FaceFeaturesImpl::Of(foreign)->m_pFaceModel->model, nullptr);
  EXPECT_EQ(ModelOf(foreign), nullptr);

  // Puts the standard maker back, as the setting outlives this test.
  ServiceEngine::RegisterRecordFaceModel();
  Lucernova::FaceFeatures registered;
  EXPECT_NE(ModelOf(registered), nullptr);
  EXPECT_EQ(ModelOf(bare), nullptr);
}

}  // namespace
