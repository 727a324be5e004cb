/*
 * Forwards face analysis to a FaceDetectorImpl through the shared facade templates, adding only
 * its own texts and factory. The constructor fills the owned pointer, which stays null under the
 * bypass switches or without memory; the later calls test for that, and the destructor hands the
 * object over for deletion.
 */
#include "Lucernova/FaceDetector.h"

#include "face/impl/FaceDetectorImpl.h"
#include "render/facade/FaceAnalysisFacade.h"

namespace Lucernova {

namespace {

// Matched to the struct's fields by position: swapping two entries still compiles and only
// mislabels the log.
constexpr Facade::FaceAnalysisNames kNames = {
    "FaceDetector",
    "Lucernova::FaceDetector::FaceDetector()",
    "Lucernova::FaceDetector::~FaceDetector()",
    "Lucernova::FaceScheduleConfig &Lucernova::FaceDetector::getScheduleConfig()",
    "bool Lucernova::FaceDetector::initialize()",
    "int Lucernova::FaceDetector::detect(const Lucernova::Image &, Lucernova::FaceFeatures &)",
    "FaceDetector::getScheduleConfig",
    "FaceDetector::initialize",
    "FaceDetector::detect",
    "~FaceDetector~TimeProfile",
};

}  // namespace

FaceDetector::FaceDetector()
    : m_pImpl(Facade::CreateFaceAnalysis<FaceDetectorImpl>(this, kNames, CreateFaceDetectorImpl)) {}

FaceDetector::~FaceDetector() { Facade::DestroyFaceAnalysis(this, kNames, m_pImpl); }

FaceScheduleConfig& FaceDetector::getScheduleConfig() {
  return Facade::FaceAnalysisScheduleConfig(this, kNames, m_pImpl);
}

bool FaceDetector::initialize() { return Facade::InitializeFaceAnalysis(this, kNames, m_pImpl); }

int FaceDetector::detect(const Image& image, FaceFeatures& faces) {
  return Facade::DetectFaces(this, kNames, m_pImpl, image, faces);
}

}  // namespace Lucernova
