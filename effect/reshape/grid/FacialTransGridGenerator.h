#pragma once
// The base of the per-part warp grid generators, the factory by part type, the part and
// slider naming tables, and the geometry routines several generators share.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Vector2.h"
#include "effect/reshape/grid/FacialTransGrid.h"

namespace ServiceEngine {

class Face2DInfo;

// Part-type codes of face reshaping (also the "Type" keys of the facial refine entry).
enum FacialPartType : int32_t {
  kFacialPartNose = 1001,
  kFacialPartEye = 1002,
  kFacialPartLip = 1003,
  kFacialPartTotalContour = 1004,
  kFacialPartEyeBrow = 1005,
  kFacialPartHairLine = 1007,
  kFacialPartTemple = 1014,
  kFacialPartNormalContour = 1015,
  kFacialPartFaceWide = 1016,
  kFacialPartCheekBone = 2004,
  kFacialPartSkull = 2005,
  kFacialPartPhiltrum = 2006,
  kFacialPartAtrium = 2007,
  kFacialPartLowerCourt = 2008,
  kFacialPartChin = 2009,
  kFacialPartEyeMove = 3001,  // built directly, never by the factory
};

class FacialTransGridGenerator {
 public:
  FacialTransGridGenerator(int32_t partType, int32_t pointCount);
  virtual ~FacialTransGridGenerator();
  FacialTransGridGenerator(const FacialTransGridGenerator&) = delete;
  FacialTransGridGenerator& operator=(const FacialTransGridGenerator&) = delete;

  virtual int32_t GetPartType() const { return m_nPartType; }
  // Per-ring weights for the generators that take them; the base stores nothing.
  virtual bool SetExtraParams(const std::vector<float>& params);
  // The two extra groups of the part's entry; generators of one group take the first.
  virtual bool SetExtraParams(const std::vector<float>& first, const std::vector<float>& second);
  // Fills the source and destination points from the face's dense points and the slider
  // values; false when the face, its dense points or enough values are missing.
  virtual bool Generate(Face2DInfo* face, const std::vector<float>& params, int32_t width,
                        int32_t height);
  virtual const LVCore::Vector2* GetSourcePoints() const { return nullptr; }
  virtual int32_t GetExtraValue() const { return 0; }
  virtual int32_t GetPointCount() const { return 0; }

  FacialTransGrid* GetGrid() const { return m_pGrid.get(); }

  // Rebuilds the triangle indices as the Delaunay triangulation of the current source points.
  // False, with the indices unchanged, when a point cannot be inserted.
  bool RetriangulateByDelaunay();

  // Appends the centre, the four corners at scale * cornerFactor, then each ring's points
  // evenly spaced on its circle (radius times scale); rings of no points add nothing.
  static void AppendRingPoints(const LVCore::Vector2& center, const int32_t* ringCounts,
                               const float* ringRadii, int32_t ringCount,
                               std::vector<LVCore::Vector2>& out, float scale,
                               float cornerFactor);
  // The distinct points in first-seen order (exact equality); returns how many were written.
  static int32_t DeduplicatePoints(const LVCore::Vector2* points, int32_t count,
                                   std::vector<LVCore::Vector2>& out);
  // Four levels of four rings: points per ring and ring weights.
  static void BuildRingLevelTables(int32_t& levelCount, int32_t& ringsPerLevel,
                                   std::map<int32_t, std::vector<int32_t>>& ringCounts,
                                   std::map<int32_t, std::vector<float>>& ringWeights);

  int32_t m_nPartType = 0;
  std::unique_ptr<FacialTransGrid> m_pGrid;
  bool m_bEnableRetriangulate = false;
  float m_fStrengthScale = 1.0f;
  bool m_bEnablePoseAdjust = false;
  bool m_bEnableProfileRetriangulate = false;

 protected:
  // Copies the static table into the grid and keeps it for RestoreOrRetriangulate.
  void SetStaticTriangleTable(const uint16_t* indices, int32_t count);
  // With both switches on and a profile face (class 2 or 3), the Delaunay triangles; else
  // the static table back when the Delaunay ones were in use.
  void ApplyPoseTriangleTable(Face2DInfo* face);
  // With profile retriangulation on, the Delaunay triangles of the current source points
  // (the indices kept when a point cannot be inserted); else the static table back when the
  // Delaunay ones were in use. For grids that retriangulate whatever the face's pose.
  void SettleProfileTriangles();

  bool m_bRetriangulated = false;
  std::vector<uint16_t> m_vSavedIndices;
  int32_t m_nSavedIndexCount = 0;
};

// A new generator of the part's class with its defaults; empty for a code without one.
std::shared_ptr<FacialTransGridGenerator> CreateFacialTransGridGenerator(int32_t partType);
// The display name; "" for an unknown code.
std::string GetPartTypeName(int32_t partType);
// The slider names in parameter order, each prefixed by its index; empty for unknown codes.
std::vector<std::string> GetPartParamNames(int32_t partType);
// The names at the given indices, in their order; "" for an index outside the list.
std::vector<std::string> SelectPartParamNames(int32_t partType,
                                              const std::vector<int32_t>& indices);
std::string GetFirstExtraParamName(int32_t partType);
std::string GetSecondExtraParamName(int32_t partType);

}  // namespace ServiceEngine
