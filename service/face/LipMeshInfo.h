#pragma once
// The lipstick mesh over the lip outline list (LandmarkMirrorMap.h): its texture coordinates
// in the template's mouth rectangle with two triangle lists, and the per-frame positions of
// the same outline on a face.
//
// Index lists (both fill the mouth opening and share one outer boundary around the nose base
// and the jaw):
//   slot 0, open mouth:   kLipOpenMouthIndexCount indices over all outline points, with the
//                         ring of the nose-to-lip and lower chin curves between the lips and
//                         the outer boundary;
//   slot 1, closed mouth: kLipClosedMouthIndexCount indices straight from the lips to the
//                         outer boundary (outline points 102-108 and 125-133 unused).

#include <cstdint>

#include "core/Vector2.h"
#include "service/face/FacePartMeshBufferInfo.h"
#include "service/face/FacePartPointInfo.h"
#include "service/face/LandmarkMirrorMap.h"

namespace ServiceEngine {

class ModelFace2D;

constexpr int kLipOpenMouthIndexCount = 756;
constexpr int kLipClosedMouthIndexCount = 660;
constexpr int kLipStickRegionRect = 1;

// The static index lists, triangles wound alike over the outline numbering.
extern const uint16_t kLipOpenMouthIndices[kLipOpenMouthIndexCount];
extern const uint16_t kLipClosedMouthIndices[kLipClosedMouthIndexCount];

class LipStickMeshBufferInfo : public FacePartMeshBufferInfo {
 public:
  explicit LipStickMeshBufferInfo(int mode = 1, GLResourceService* resources = nullptr);

  // Sets the template to m_nMode, builds the outline from its material landmarks and mesh
  // points, maps it through region rectangle 1 and uploads it with both index lists. True at
  // once when built; false without a log for a missing template or scratch block.
  bool Build(ModelFace2D* face, uint8_t* scratch);

  int32_t m_nMode = 1;
};

class LipPointInfo : public FacePartPointInfo {
 public:
  explicit LipPointInfo(GLResourceService* resources = nullptr);

  // The face's outline from its 194 landmarks and 414 dense points, with the targets of the
  // mirror map of `mirrorType` replaced by their sources reflected across the line P78-P89
  // (type 1 and every type without pairs keep the outline as built). Nothing is uploaded,
  // and m_bUpdated stays clear, for wrong counts or a missing scratch block.
  void Update(const LVCore::Vector2* landmarks, int landmarkCount,
              const LVCore::Vector2* densePoints, int densePointCount, int width, int height,
              int mirrorType, uint8_t* scratch);
};

}  // namespace ServiceEngine
