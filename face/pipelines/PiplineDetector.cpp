#include "face/pipelines/PiplineDetector.h"

namespace LVAI {

template class PiplineDetector<FaceBoxDetector, CropLandmarkDetector>;
template class PiplineDetector<FaceBoxDetectorXL, CropLandmarkDetector>;
template class PiplineDetector<FaceBoxDetector2XL, CropLandmarkDetector>;
template class PiplineDetector<FaceBoxDetector3XL, CropLandmarkDetector>;
template class PiplineDetector<AcceleratedFaceBoxDetector, CropLandmarkDetector>;

}  // namespace LVAI
