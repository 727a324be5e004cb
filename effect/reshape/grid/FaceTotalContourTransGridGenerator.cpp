#include "effect/reshape/grid/FaceTotalContourTransGridGenerator.h"

#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

namespace {

constexpr int kCentre = 55;  // the top of the nose bridge

}  // namespace

FaceTotalContourTransGridGenerator::FaceTotalContourTransGridGenerator()
    : ContourFamilyTransGridGenerator(kFacialPartTotalContour) {}

FaceTotalContourTransGridGenerator::~FaceTotalContourTransGridGenerator() = default;

bool FaceTotalContourTransGridGenerator::PlaceControlPoints(Face2DInfo* face,
                                                            LVCore::Vector2* sources,
                                                            LVCore::Vector2* targets) {
  if (!face->UpdateDensePoints()) return false;
  const LVCore::Vector2* dense = face->m_aDensePoints;
  // The outline from the top of the head down the image-left side (159-170), then on from
  // the image-left end of the jaw (115-158).
  int k = 0;
  for (int i = 159; i <= 170; ++i) sources[k++] = dense[i];
  for (int i = 115; i <= 158; ++i) sources[k++] = dense[i];
  for (int i = 0; i < kControlCount; ++i) targets[i] = dense[kCentre];
  return true;
}

}  // namespace ServiceEngine
