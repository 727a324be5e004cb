#include "effect/reshape/grid/TempleTransGridGenerator.h"

#include "service/face/CurveSampling.h"
#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

namespace {

constexpr int kCentre = 55;  // the top of the nose bridge
constexpr int kSideCount = 13;
// Four spans of four steps: 13 samples, both ends included.
constexpr int kStepsPerSpan = 4;
constexpr float kTension = 0.5f;
// Dense points of each side's curve: the image-left one from the forehead down to the
// cheek, the image-right one from the cheek up, so that control k mirrors control 25 - k.
constexpr int kLeftCurve[4] = {165, 168, 117, 118};
constexpr int kRightCurve[4] = {144, 145, 150, 153};

}  // namespace

TempleTransGridGenerator::TempleTransGridGenerator()
    : ContourFamilyTransGridGenerator(kFacialPartTemple) {}

TempleTransGridGenerator::~TempleTransGridGenerator() = default;

bool TempleTransGridGenerator::PlaceControlPoints(Face2DInfo* face, LVCore::Vector2* sources,
                                                  LVCore::Vector2* targets) {
  if (!face->UpdateDensePoints()) return false;
  const LVCore::Vector2* dense = face->m_aDensePoints;
  for (const int* curve : {kLeftCurve, kRightCurve}) {
    LVCore::Vector2 control[4];
    for (int i = 0; i < 4; ++i) control[i] = dense[curve[i]];
    CatmullRomSample(control, 4, sources + (curve == kLeftCurve ? 0 : kSideCount), kStepsPerSpan,
                     kTension);
  }
  for (int i = 0; i < kControlCount; ++i) targets[i] = dense[kCentre];
  return true;
}

}  // namespace ServiceEngine
