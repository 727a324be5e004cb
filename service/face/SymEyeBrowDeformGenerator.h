#pragma once
// The warp mesh that reshapes both brows of one face towards one brow shape, mirrored for the
// other brow. Per brow 22 points: 0-8 the brow's landmarks (0-8 image-left, 9-17
// image-right), 9-21 a ring of fixed points around them; the right brow's follow the left's
// (22-43). The texture coordinates are the unmoved points over the frame size, the positions
// (frame pixels) have the brow landmarks moved towards the target shape mapped into the face.
//
//   SymEyeBrowDeformGenerator generator;
//   generator.m_pRefModel2D = faces->m_pModelFace2D.get();
//   generator.Initialize(pairs);                                 // nine (x, y) on the template
//   if (generator.Generate(face, width, height, sL, sR)) ...     // per face

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/Vector2.h"

namespace ServiceEngine {

class Face2DInfo;
class ModelFace2D;

class SymEyeBrowDeformGenerator {
 public:
  static constexpr int kDeformPointCount = 9;
  static constexpr int kRingPointCount = 13;
  static constexpr int kBrowPointCount = kDeformPointCount + kRingPointCount;  // 22
  // A brow whose strength is below this does not make the face worth drawing on its own.
  static constexpr float kMinStrength = 0.01f;
  // The ring's distance from the brow relative to the brow's half length (single precision).
  static constexpr float kRingFactor = 0.2700001f;
  static constexpr float kRingScale = 1.300001f;

  SymEyeBrowDeformGenerator();
  virtual ~SymEyeBrowDeformGenerator();
  SymEyeBrowDeformGenerator(const SymEyeBrowDeformGenerator&) = delete;
  SymEyeBrowDeformGenerator& operator=(const SymEyeBrowDeformGenerator&) = delete;

  // The nine target points of the left brow (template coordinates, x from 0 to 1000) and
  // their mirror images; the point arrays made for 44 points. False without a model
  // (logged) or for another number of pairs (not logged); the flag then stays cleared.
  bool Initialize(const std::vector<std::pair<float, float>>& deformPoints);

  // The mesh of `face` on a frame of width x height pixels, each brow moved by its strength.
  // False (the face is not to be drawn) when not initialised, when both strengths are below
  // kMinStrength, when the face has no landmarks, or when the brow cannot be triangulated
  // point for point (two of its mesh points at one place); the index list is then kept.
  bool Generate(Face2DInfo* face, int32_t width, int32_t height, float leftStrength,
                float rightStrength);

  // The steps of Generate.
  // Both brows' targets mapped from the template into the face (sets the model's mode to 2).
  void MapDeformPoints(Face2DInfo* face);
  // The 13 ring points of one brow into `out`, from that brow's nine points in the texture
  // coordinates (pixels) and its target 5.
  void BuildBrowRing(LVCore::Vector2* out, bool isLeft);
  // The triangles of the right brow's points (profile 2) or the left brow's (otherwise),
  // used by both brows; false when an insert did not give the next vertex.
  bool Triangulate(int32_t profile, int32_t width, int32_t height);
  // Moves the brow landmarks of the positions towards their targets: profile 2 the right
  // brow only, 3 the left only, otherwise both.
  void DeformBrows(int32_t profile, float leftStrength, float rightStrength);

  bool m_bIsInit = false;
  LVCore::Vector2 m_aDeformPoints[kDeformPointCount] = {};
  LVCore::Vector2 m_aMirrorDeformPoints[kDeformPointCount] = {};
  LVCore::Vector2 m_aLeftTargets[kDeformPointCount] = {};
  LVCore::Vector2 m_aRightTargets[kDeformPointCount] = {};
  int32_t m_nDeformPointCount = kDeformPointCount;
  int32_t m_nBrowPointCount = kBrowPointCount;
  std::unique_ptr<LVCore::Vector2[]> m_pTexcoords;  // pixels until Generate divides them
  std::unique_ptr<LVCore::Vector2[]> m_pPositions;  // frame pixels
  int32_t m_nPointCount = 0;
  std::unique_ptr<uint16_t[]> m_pIndices;
  int32_t m_nIndexCount = 0;
  float m_aBounds[4] = {};  // x, y, width, height in frame pixels
  ModelFace2D* m_pRefModel2D = nullptr;  // the face service's, not owned
};

}  // namespace ServiceEngine
