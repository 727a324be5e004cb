/*
 * Builds a new, caller-owned detector for a numeric id through one switch, and gives null for an
 * id without a case. No state is kept between calls, so asking twice for an id makes two separate
 * detectors; FaceDetectionSync keeps the first one it gets per id, and makeWrapper in
 * AsyncDetector.cpp moves its detector into an AsyncWrapper. The detectors come back constructed
 * but not initialised: init runs later, from FaceDetectionSync::prepare or AsyncWrapper::init. The
 * numbers are a contract with other code, because FaceDetectionSync and asyncFactoryFor test the
 * same ids as literals.
 */
#include "face/pipelines/DetectorFactory.h"

#include "face/Face3DAlignmentor.h"
#include "face/detectors/alignment/CroppedFaceAlignmentor.h"
#include "face/detectors/alignment/FaceAlignmentor.h"
#include "face/detectors/alignment/FaceCropPreparer.h"
#include "face/detectors/attribute/AgeDetector.h"
#include "face/detectors/attribute/AgeDivideDetector.h"
#include "face/detectors/attribute/AlignedAttributeDetector.h"
#include "face/detectors/attribute/ExpressionDetector.h"
#include "face/detectors/attribute/FaceIdentityDetector.h"
#include "face/detectors/attribute/FrEncoder.h"
#include "face/detectors/attribute/GenderDetector.h"
#include "face/detectors/box/AcceleratedFaceBoxDetector.h"
#include "face/detectors/box/FaceBoxDetector.h"
#include "face/detectors/box/FaceBoxRedetector.h"
#include "face/detectors/landmark/AccelLandmarkDetector.h"
#include "face/detectors/landmark/CropLandmarkDetector.h"
#include "face/detectors/landmark/MaskedCropLandmarkDetector.h"
#include "face/detectors/npu/FaceAlignmentorsNPUThreadpool.h"
#include "face/detectors/parsing/FaceParsingDetector.h"
#include "face/detectors/parsing/FaceParsingV2Detector.h"
#include "face/detectors/refine/EyeAlignmentor.h"
#include "face/detectors/refine/FaceAlignmentGroup.h"
#include "face/detectors/refine/ForeheadAlignmentor.h"
#include "face/detectors/refine/MouthAlignmentor.h"
#include "face/detectors/refine/MouthNpuDetector.h"
#include "face/pipelines/FaceTrackingAsync.h"
#include "face/pipelines/PiplineDetector.h"

namespace LVAI {

// Every constructor either completes or releases its members itself, and make_unique frees
// the storage when one throws, so nothing here needs to clean up after a failure.
std::unique_ptr<Detector> createDetector(int id, unsigned /*arg*/) {
  switch (id) {
    // FaceDetectionSync::prepare counts an enabled id from 0 to 10 as a box detector when it sets
    // noBoxDetector, so a detector of another kind must not take a number in this range.
    case 1: return std::make_unique<FaceBoxKeyPointDetector>();
    case 2: return std::make_unique<FaceBoxKeyPointDetectorXL>();
    case 3: return std::make_unique<FaceBoxKeyPointDetector2XL>();
    case 4: return std::make_unique<FaceBoxKeyPointDetector3XL>();
    case 5: return std::make_unique<AcceleratedFaceBoxKeyPointDetector>();
    case 6: return std::make_unique<FaceBoxDetector>();
    case 7: return std::make_unique<FaceBoxDetectorXL>();
    case 8: return std::make_unique<FaceBoxDetector2XL>();
    case 9: return std::make_unique<FaceBoxDetector3XL>();
    case 10: return std::make_unique<AcceleratedFaceBoxDetector>();
    case 11: return std::make_unique<FaceBoxRedetector>();
    case 12:
    // 12 and 13 make the same class but are not one detector: an owner that registers both holds
    // two objects. Of the two, only 13 has an asynchronous wrapper in asyncFactoryFor.
    case 13: return std::make_unique<CropLandmarkDetector>();
    case 14: return std::make_unique<MaskedCropLandmarkDetector>();
    case 15: return std::make_unique<HeadBoxDetector>();
    // The landmark class looks up the network of its own id; 37 and 38, a preparing and a
    // cropped stage that must share one network, take the first alignment network present.
    case 33:
    case 35:
    case 36: return std::make_unique<FaceAlignmentor>(id);
    case 34: return std::make_unique<AccelLandmarkDetector>();
    case 37: return std::make_unique<FaceCropPreparer>(0);
    case 38: return std::make_unique<CroppedFaceAlignmentor>(0);
    // For 39 and 40 FaceDetectionSync derives boxes from landmarks only when landmarkDetectorId is
    // not 0, while 33, 34 and 38 switch that on by themselves.
    case 39: return std::make_unique<FaceAlignmentGroup>();
    case 40: return std::make_unique<LandmarkAlignmentor>();
    case 65: return std::make_unique<MouthAlignmentor>();
    case 66: return std::make_unique<EyeAlignmentor>();
    case 68: return std::make_unique<ForeheadAlignmentor>();
    case 69: return std::make_unique<FaceParsingDetector>();
    case 70: return std::make_unique<MouthNpuDetector>();
    case 71: return std::make_unique<FaceParsingV2Detector>();
    case 72: return std::make_unique<Face3DAlignmentor>();
    case 97: return std::make_unique<AgeDetector>();
    case 98: return std::make_unique<AgeDetectorXLarge>();
    case 99: return std::make_unique<AgeDivideDetector>();
    case 100: return std::make_unique<GenderDetector>();
    case 101: return std::make_unique<GenderDetectorV2>();
    case 102: return std::make_unique<GenderDetectorLite>();
    case 103: return std::make_unique<FaceTrackingAsync>();
    case 104: return std::make_unique<ExpressionDetector>();
    case 114: return std::make_unique<FaceIdentityDetector>();
    case 115: return std::make_unique<FrEncoder>();
    // Model 116 has a single detector, so its "further" id makes the same class as 117.
    case 116:
    case 117: return std::make_unique<AlignedAttributeDetector>();
    // Null, not an exception, marks an unknown id: makeWrapper passes the null on, and
    // FaceDetectionSync::initDetector stores no detector, so enabling the id there only logs an
    // error.
    default: return nullptr;
  }
}

}  // namespace LVAI
