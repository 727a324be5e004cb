/*
 * Checks that the second set of names for the face record's fields reaches the same storage as the
 * fields themselves. One table pairs each accessor's address, taken through a writable and a
 * read-only reference to a single record, with the address of the field it should name. Comparing
 * addresses instead of values means an accessor that returned a copy or a neighbouring field would
 * fail. Writes made through a few accessors are then read back from the fields.
 */
#include "core/FaceFeaturesInternal.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace {

static_assert(std::is_same<LVAI::FaceInfo, LVAI::FaceInternal>::value,
              "the detectors' face record is the face record");

// Every name the detectors use reaches the record's own field, writable and read-only.
TEST(FaceInfoTest, DetectorNamesReachTheRecordFields) {
  LVAI::FaceInfo face;
  const LVAI::FaceInfo& view = face;
  struct Case {
    const char* name;
    const void* alias;
    const void* constAlias;
    const void* field;
  };
// The macro turns the accessor name into the failure text and takes three addresses from the one
// record, so face must outlive the table.
#define LV_CASE(name, field) {#name, &face.name(), &view.name(), &face.field}
  const std::vector<Case> cases = {
      LV_CASE(faceId, id),
      LV_CASE(trackCount, trackFrameCount),
      LV_CASE(prevConfidence, previousConfidence),
      LV_CASE(faceBox, box),
      LV_CASE(squareBox, keyPointBox),
      LV_CASE(landmarkVisibility, visibility),
      LV_CASE(foreheadLandmarks, pointSets[LVAI::kForeheadPointSet]),
      LV_CASE(pitchRadian, pitch),
      LV_CASE(yawRadian, yaw),
      LV_CASE(rollRadian, roll),
      LV_CASE(attributeStatus, attributeDone),
      LV_CASE(qualityLevel, attributeState),
      LV_CASE(mouthMaskAffine, mouthMaskTransform),
      LV_CASE(processFlags, stageFlags),
      LV_CASE(alignedCrop, alignedImage),
      LV_CASE(alignedCropAffine, alignedTransform),
      LV_CASE(landmarkAccuracyType, accuracyType),
      LV_CASE(keptCrop, cropImage),
      LV_CASE(keptCropInverse, cropTransform),
      LV_CASE(landmarkOutput, stateTensors[0]),
      LV_CASE(featureMap, stateTensors[1]),
      LV_CASE(eyeRefinePoints0, eyePoints[0]),
      LV_CASE(eyeRefinePoints1, eyePoints[1]),
      LV_CASE(mouthRefinePoints, mouthPoints),
      LV_CASE(pendingLandmarks, alternateLandmarks),
      LV_CASE(prevVisibility, extraVectors[0]),
      LV_CASE(visibilityMotion, extraVectors[1]),
  };
#undef LV_CASE
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    EXPECT_EQ(c.alias, c.field) << c.name;
    EXPECT_EQ(c.constAlias, c.field) << c.name;
  }
  static_assert(std::is_const<std::remove_reference_t<decltype(view.faceBox())>>::value,
                "a read-only record gives read-only fields");

  // Writes through the names land in the record.
  face.faceId() = 12;
  face.rollRadian() = 0.5f;
  // Clearing bit 0 must leave 14 (binary 1110), so a new record has to start with bits 1 to 3 set
  // and no higher bit.
  face.processFlags() &= ~1;
  face.attributeStatus()[98] = true;
  face.squareBox() = {1, 2, 3, 3};
  EXPECT_EQ(face.id, 12);
  EXPECT_EQ(face.roll, 0.5f);
  EXPECT_EQ(face.stageFlags, 14);
  EXPECT_TRUE(face.attributeDone.at(98));
  EXPECT_EQ(face.keyPointBox, (LVAI::Box4f{1, 2, 3, 3}));
}

}  // namespace
