#include "service/face/FacePoseModel.h"

#include "service/face/ModelFace3DTables.h"

namespace ServiceEngine {

namespace {

// Row `pair` of the table: landmark `landmark` with the model vertex of the 3D face model's
// pose pair `pair`.
constexpr FacePoseModelPoint Row(int pair, int32_t landmark, bool inSixteen) {
  return {landmark, kModelFace3DVertices[kModelFace3DPoseModelIndices[pair]][0],
          kModelFace3DVertices[kModelFace3DPoseModelIndices[pair]][1],
          kModelFace3DVertices[kModelFace3DPoseModelIndices[pair]][2], inSixteen};
}

}  // namespace

const FacePoseModelPoint kFacePoseModel[kFacePoseModelPointCount] = {
    Row(0, 0, true),     Row(1, 4, true),    Row(2, 18, true),   Row(3, 22, true),
    Row(4, 9, true),     Row(5, 13, true),   Row(6, 36, true),   Row(7, 40, true),
    Row(8, 63, true),    Row(9, 58, true),   Row(10, 70, true),  Row(11, 57, true),
    Row(12, 73, false),  Row(13, 83, false), Row(14, 109, true), Row(15, 114, true),
    Row(16, 125, false), Row(17, 136, true), Row(18, 141, true),
};

static_assert(kFacePoseModelPointCount == kModelFace3DPoseCount,
              "every pose pair of the 3D face model is a row");

}  // namespace ServiceEngine
