/*
 * Supplies the jaw landmarks as control points and gives them one common target, so the jaw line
 * is drawn towards a single point.
 */
#include "effect/reshape/grid/FaceNormalContourTransGridGenerator.h"

#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

namespace {

constexpr int kFirstJawLandmark = 109;
constexpr int kCentreLandmark = 54;  // the top of the nose bridge

}  // namespace

FaceNormalContourTransGridGenerator::FaceNormalContourTransGridGenerator()
    : ContourFamilyTransGridGenerator(kFacialPartNormalContour) {}

FaceNormalContourTransGridGenerator::~FaceNormalContourTransGridGenerator() = default;

bool FaceNormalContourTransGridGenerator::PlaceControlPoints(Face2DInfo* face,
                                                             LVCore::Vector2* sources,
                                                             LVCore::Vector2* targets) {
  // Fails before either array is written when the landmarks are not valid.
  if (!face->IsValid(kFace2DLandmarks)) return false;
  const LVCore::Vector2* landmarks = face->m_aLandmarks;
  for (int i = 0; i < kControlCount; ++i) {
    // Reads landmarks 109 to 141; both arrays must have room for 33 points.
    sources[i] = landmarks[kFirstJawLandmark + i];
    targets[i] = landmarks[kCentreLandmark];
  }
  return true;
}

}  // namespace ServiceEngine
