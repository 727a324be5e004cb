/*
 * Maps a numeric part code to a generator object and its display texts, and holds the point and
 * triangle routines that generators inherit. The factory and the naming queries search the same
 * table, so one row describes a part to all of them. A generator owns its grid from construction;
 * the hairline and lip constructors hand over a fixed triangle list, and their Generate writes the
 * points before settling which triangles apply. That order matters because the Delaunay pass reads
 * the source points then in the grid. The saved list and m_bRetriangulated let a later call return
 * to the fixed triangles.
 */
#include "effect/reshape/grid/FacialTransGridGenerator.h"

#include <cmath>

#include "effect/reshape/grid/AtriumGridTransform.h"
#include "effect/reshape/grid/CheekBoneTransGridGenerator.h"
#include "effect/reshape/grid/ChinGridTranform.h"
#include "effect/reshape/grid/EyeBrowTransGridGenerator.h"
#include "effect/reshape/grid/EyeTransGridGenerator.h"
#include "effect/reshape/grid/FaceNormalContourTransGridGenerator.h"
#include "effect/reshape/grid/FaceTotalContourTransGridGenerator.h"
#include "effect/reshape/grid/FaceWideTransGridGenerator.h"
#include "effect/reshape/grid/HairLineTransGridGenerator.h"
#include "effect/reshape/grid/LipTransGridGenerator.h"
#include "effect/reshape/grid/LowerCourtGridTransform.h"
#include "effect/reshape/grid/NoseTransGridGenerator.h"
#include "effect/reshape/grid/PhiltrumTransGridGenerator.h"
#include "effect/reshape/grid/SkullGridGenerator.h"
#include "effect/reshape/grid/TempleTransGridGenerator.h"
#include "service/face/Face2DInfo.h"
#include "service/geometry/DelaunaySubdivision.h"

namespace ServiceEngine {

namespace {

using Factory = std::shared_ptr<FacialTransGridGenerator> (*)();

// Turns make_shared into a plain function whose address fits Factory; T must derive from the base
// and be default constructible, or the table does not compile.
template <class T>
std::shared_ptr<FacialTransGridGenerator> Make() {
  return std::make_shared<T>();
}

// Lists can be shared: both contour parts and the face width part use kThreeSides, temple and
// cheekbone use kTwoSides, so editing one relabels several parts.
enum NameList { kNoNames, kNoseNames, kEyeNames, kLipNames, kThreeSides, kBrowNames,
                kHairLineNames, kTwoSides };

struct PartTypeEntry {
  int32_t code;
  Factory create;  // null until the part's class is built
  const char* name;
  NameList params;
  const char* firstExtra;
  const char* secondExtra;
};

// Returned as is by the extra-name getters: a known part without that group gives this text, an
// unknown code gives "".
constexpr const char* kNoNeed = "No Need";

// Lookup compares codes, so row order is free, but codes must stay unique because the first match
// wins. kFacialPartEyeMove has no row: the factory returns null for it and the naming functions
// return empty results.
const PartTypeEntry kPartTypes[] = {
    {kFacialPartNose, &Make<NoseTransGridGenerator>, "鼻子重塑", kNoseNames, kNoNeed, kNoNeed},
    {kFacialPartEye, &Make<EyeTransGridGenerator>, "眼睛重塑", kEyeNames, kNoNeed, kNoNeed},
    {kFacialPartLip, &Make<LipTransGridGenerator>, "嘴巴重塑", kLipNames, kNoNeed, kNoNeed},
    {kFacialPartTotalContour, &Make<FaceTotalContourTransGridGenerator>, "面部重塑(全脸)",
     kThreeSides, "控制点液化半径比例", "控制点液化力度比例"},
    {kFacialPartEyeBrow, &Make<EyeBrowTransGridGenerator>, "眉毛重塑", kBrowNames, kNoNeed,
     kNoNeed},
    {kFacialPartHairLine, &Make<HairLineTransGridGenerator>, "发际线重塑", kHairLineNames,
     kNoNeed, kNoNeed},
    {kFacialPartTemple, &Make<TempleTransGridGenerator>, "太阳穴重塑", kTwoSides,
     "控制点液化半径比例", "控制点液化力度比例"},
    {kFacialPartNormalContour, &Make<FaceNormalContourTransGridGenerator>,
     "面部重塑(没有额头点)", kThreeSides, "控制点液化半径比例", "控制点液化力度比例"},
    {kFacialPartFaceWide, &Make<FaceWideTransGridGenerator>, "脸宽重塑", kThreeSides,
     "控制点液化半径比例", "控制点液化力度比例"},
    {kFacialPartCheekBone, &Make<CheekBoneTransGridGenerator>, "颧骨重塑", kTwoSides,
     "单圈点移动权重", kNoNeed},
    {kFacialPartSkull, &Make<SkullGridGenerator>, "颅顶重塑", kNoNames, "各圈的权重值",
     "单圈各个点的权重值"},
    {kFacialPartPhiltrum, &Make<PhiltrumTransGridGenerator>, "人中重塑", kNoNames, "外扩系数",
     "各圈的权重值"},
    {kFacialPartAtrium, &Make<AtriumGridTransform>, "中庭重塑", kNoNames, "外扩系数", kNoNeed},
    {kFacialPartLowerCourt, &Make<LowerCourtGridTransform>, "下庭重塑", kNoNames, "外扩系数",
     "各圈的权重值"},
    {kFacialPartChin, &Make<ChinGridTranform>, "下巴重塑", kNoNames, "外扩系数", "各圈的权重值"},
};

const PartTypeEntry* FindPartType(int32_t code) {
  for (const PartTypeEntry& entry : kPartTypes) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// A name's position is its index in the params vector. The lip's entry 3, for example, is the
// vertical move that LipTransGridGenerator reads as params[3], so a list and its generator must be
// reordered together.
std::vector<std::string> NamesOf(NameList list) {
  switch (list) {
    case kNoseNames:
      return {"0-鼻子大小", "1-鼻翼调整", "2-鼻梁调整", "3-鼻子高度", "4-鼻尖调整"};
    case kEyeNames:
      return {"0-左眼大小", "1-右眼大小", "2-左眼高度",  "3-右眼高度",
              "4-左眼角度", "5-右眼角度", "6-左眼间距",  "7-右眼间距",
              "8-左眼宽度", "9-右眼宽度", "10-左眼上下", "11-右眼上下"};
    case kLipNames:
      return {"0-嘴巴大小", "1-嘴巴上唇厚度", "2-嘴巴下唇厚度", "3-嘴巴上下移动",
              "4-嘴巴宽度"};
    case kThreeSides:
      return {"0-左侧程度", "1-中间程度(只有一个点位的影响)", "2-右侧程度"};
    case kBrowNames:
      return {"0-左眉毛高度", "1-右眉毛高度", "2-左眉毛距离", "3-右眉毛距离",
              "4-左眉毛角度", "5-右眉毛角度", "6-左眉毛粗细", "7-右眉毛粗细",
              "8-左眉毛形状", "9-右眉毛形状"};
    case kHairLineNames:
      return {"0-程度大小"};
    case kTwoSides:
      return {"0-左侧程度", "1-右侧程度"};
    case kNoNames:
      break;
  }
  return {};
}

}  // namespace

FacialTransGridGenerator::FacialTransGridGenerator(int32_t partType, int32_t pointCount)
    : m_nPartType(partType), m_pGrid(new FacialTransGrid(pointCount)) {}

FacialTransGridGenerator::~FacialTransGridGenerator() = default;

// Accepts and ignores the weights, so a caller can pass them to any part without checking whether
// it uses them.
bool FacialTransGridGenerator::SetExtraParams(const std::vector<float>&) { return true; }

// Forwards through the virtual one-group overload, so a generator that overrides only that one
// still receives the first group from a two-group call.
bool FacialTransGridGenerator::SetExtraParams(const std::vector<float>& first,
                                              const std::vector<float>&) {
  return SetExtraParams(first);
}

// A class that does not override this reports failure and leaves its grid as it was.
bool FacialTransGridGenerator::Generate(Face2DInfo*, const std::vector<float>&, int32_t,
                                        int32_t) {
  return false;
}

// Inserts the source points one by one, reads the triangles back in vertex numbers and translates
// those to grid indices. SetIndices runs only after the checks have passed, so an early return
// keeps the old triangles.
bool FacialTransGridGenerator::RetriangulateByDelaunay() {
  FacialTransGrid* grid = m_pGrid.get();
  if (!grid || grid->m_nPointCount <= 0) return false;
  DelaunaySubdivision subdivision(-100000.0f, -100000.0f, 200000.0f, 200000.0f);
  // Vertex numbers count created vertices; a point equal to an earlier one creates none.
  std::vector<int32_t> gridIndexOf;
  gridIndexOf.reserve(static_cast<size_t>(grid->m_nPointCount));
  for (int32_t i = 0; i < grid->m_nPointCount; ++i) {
    const int vertex = subdivision.Insert(grid->m_pSrcPoints[i].x, grid->m_pSrcPoints[i].y);
    if (vertex < 0) return false;
    // The first point is expected as vertex 4. For points A, B, A the numbers are 4, 5, 4: A and B
    // extend the map to {0, 1}, while the repeat gives 0 against a size of 2 and is skipped.
    // Triangles therefore refer to the first copy of a repeated point.
    if (vertex - 4 == static_cast<int>(gridIndexOf.size())) gridIndexOf.push_back(i);
  }
  const int capacity = subdivision.GetTriangleCapacity();
  // The spare triple keeps the buffer non-empty even when the capacity is zero.
  std::vector<int32_t> triples(static_cast<size_t>(capacity) * 3 + 3);
  const int triangles = subdivision.GetTriangleIndices(triples.data(), capacity);
  // Indices are stored in 16 bits: with 0x10000 points the largest is 65535 and still fits, while
  // one more point would wrap in the cast below.
  if (triangles < 0 || grid->m_nPointCount > 0x10000) return false;
  std::vector<uint16_t> indices(static_cast<size_t>(triangles) * 3);
  for (size_t i = 0; i < indices.size(); ++i) {
    const int32_t vertex = triples[i];
    // Triangle corners count from 0, without the offset of 4 used above, so they index the map
    // directly; one corner outside it rejects the whole result.
    if (vertex < 0 || vertex >= static_cast<int32_t>(gridIndexOf.size())) return false;
    indices[i] = static_cast<uint16_t>(gridIndexOf[static_cast<size_t>(vertex)]);
  }
  grid->SetIndices(indices.data(), static_cast<int32_t>(indices.size()));
  return true;
}

// The list is copied, so the caller's array need not outlive the call, but it must hold at least
// count entries.
void FacialTransGridGenerator::SetStaticTriangleTable(const uint16_t* indices, int32_t count) {
  m_vSavedIndices.assign(indices, indices + count);
  m_nSavedIndexCount = count;
  if (m_pGrid) m_pGrid->SetIndices(indices, count);
}

void FacialTransGridGenerator::ApplyPoseTriangleTable(Face2DInfo* face) {
  if (m_bEnableRetriangulate && face) {
    const int32_t side = face->GetFaceSide();
    if (m_bEnableProfileRetriangulate && (side == 2 || side == 3)) {
      // A failed rebuild leaves the indices and the flag as they were; the return also keeps the
      // static table from replacing them while the face is in profile.
      if (RetriangulateByDelaunay()) m_bRetriangulated = true;
      return;
    }
  }
  // The flag limits the copy to the first call after a Delaunay pass; later calls leave the static
  // triangles alone.
  if (m_bRetriangulated && m_pGrid) {
    m_pGrid->m_pIndices.reset();
    m_pGrid->SetIndices(m_vSavedIndices.data(), m_nSavedIndexCount);
    m_bRetriangulated = false;
  }
}

void FacialTransGridGenerator::SettleProfileTriangles() {
  if (m_bEnableProfileRetriangulate) {
    if (RetriangulateByDelaunay()) m_bRetriangulated = true;
  } else {
    // A null face cannot take the Delaunay branch, so this only restores the static table, and
    // only when the flag is set.
    ApplyPoseTriangleTable(nullptr);
  }
}

// Appends to out without clearing it, so several centres can share one list. With a null ring
// array just five points are added.
void FacialTransGridGenerator::AppendRingPoints(const LVCore::Vector2& center,
                                                const int32_t* ringCounts,
                                                const float* ringRadii, int32_t ringCount,
                                                std::vector<LVCore::Vector2>& out, float scale,
                                                float cornerFactor) {
  const float cx = center.x, cy = center.y;
  out.push_back(center);
  const float d = scale * cornerFactor;
  out.emplace_back(cx + d, cy + d);
  out.emplace_back(cx - d, cy + d);
  out.emplace_back(cx + d, cy - d);
  out.emplace_back(cx - d, cy - d);
  if (!ringCounts || !ringRadii) return;
  constexpr float kTwoPi = 6.2831855f;
  for (int32_t i = 0; i < ringCount; ++i) {
    const int32_t m = ringCounts[i];
    if (m <= 0) continue;
    const float r = ringRadii[i] * scale;
    for (int32_t j = 0; j < m; ++j) {
      // The first point lies on the positive x side. With m = 4 the step is a quarter turn, and j
      // ends at m - 1 so that the start is not repeated after a full turn.
      const float angle = kTwoPi * static_cast<float>(j) / static_cast<float>(m);
      out.emplace_back(cx + r * std::cos(angle), cy + r * std::sin(angle));
    }
  }
}

// Appends to out, so the return value counts this call's additions and may be less than
// out.size(). Points already in out are not compared.
int32_t FacialTransGridGenerator::DeduplicatePoints(const LVCore::Vector2* points,
                                                    int32_t count,
                                                    std::vector<LVCore::Vector2>& out) {
  if (!points || count <= 0) return 0;
  UniquePointList* list = UniquePointList::Create();
  int32_t written = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (UniquePointList::AddUnique(list, {points[i].x, points[i].y})) {
      out.push_back(points[i]);
      ++written;
    }
  }
  UniquePointList::Destroy(list);
  return written;
}

void FacialTransGridGenerator::BuildRingLevelTables(
    int32_t& levelCount, int32_t& ringsPerLevel,
    std::map<int32_t, std::vector<int32_t>>& ringCounts,
    std::map<int32_t, std::vector<float>>& ringWeights) {
  levelCount = 4;
  ringsPerLevel = 4;
  ringCounts.clear();
  ringWeights.clear();
  // Short levels are padded with zeros to ringsPerLevel entries, and the zeros of both tables line
  // up. The counts add up to 34, 27, 23 and 10 points for levels 0 to 3.
  ringCounts[0] = {13, 9, 7, 5};
  ringCounts[1] = {13, 9, 5, 0};
  ringCounts[2] = {11, 7, 5, 0};
  ringCounts[3] = {7, 3, 0, 0};
  ringWeights[0] = {0.95f, 0.7f, 0.45f, 0.2f};
  ringWeights[1] = {0.95f, 0.7f, 0.4f, 0.0f};
  ringWeights[2] = {0.95f, 0.7f, 0.4f, 0.0f};
  ringWeights[3] = {0.95f, 0.48f, 0.0f, 0.0f};
}

std::shared_ptr<FacialTransGridGenerator> CreateFacialTransGridGenerator(int32_t partType) {
  const PartTypeEntry* entry = FindPartType(partType);
  if (!entry || !entry->create) return nullptr;
  return entry->create();
}

std::string GetPartTypeName(int32_t partType) {
  const PartTypeEntry* entry = FindPartType(partType);
  return entry ? entry->name : "";
}

std::vector<std::string> GetPartParamNames(int32_t partType) {
  const PartTypeEntry* entry = FindPartType(partType);
  return entry ? NamesOf(entry->params) : std::vector<std::string>();
}

// The result has one entry per index, repeats included: for the lip's five names, {1, 9, 1} gives
// name 1, "", name 1.
std::vector<std::string> SelectPartParamNames(int32_t partType,
                                              const std::vector<int32_t>& indices) {
  const std::vector<std::string> names = GetPartParamNames(partType);
  std::vector<std::string> picked;
  picked.reserve(indices.size());
  for (int32_t index : indices) {
    const bool inside = index >= 0 && static_cast<size_t>(index) < names.size();
    picked.push_back(inside ? names[static_cast<size_t>(index)] : std::string());
  }
  return picked;
}

std::string GetFirstExtraParamName(int32_t partType) {
  const PartTypeEntry* entry = FindPartType(partType);
  return entry ? entry->firstExtra : "";
}

std::string GetSecondExtraParamName(int32_t partType) {
  const PartTypeEntry* entry = FindPartType(partType);
  return entry ? entry->secondExtra : "";
}

}  // namespace ServiceEngine
