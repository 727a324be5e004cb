#pragma once
// The outline warp grids (whole contour, jaw contour, face width, temples): control points
// taken from the face move toward a target, and rings of samples around each carry the move
// to the image with a raised-cosine falloff. One base holds the family's weights, levels,
// sample builder and deformation; each member only places its control points and targets.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/Vector2.h"
#include "effect/reshape/grid/FacialTransGridGenerator.h"

namespace ServiceEngine {

class Face2DInfo;

// How the radius ratio of a control point picks its ring level.
enum class ContourLevelRule : int32_t {
  kFourLevels,  // above 0.75, 0.5, 0.25, 0.01: levels 0 to 3
  kTwoLevels,   // above 0.75: level 0, above 0.01: level 1
};

// Which slider moves which control points.
enum class ContourStrengthSplit : int32_t {
  kLeftCentreRight,  // n controls, m = n / 2: left 1..m-1, centre 0 and m, right m+1..n-1
  kTwoHalves,        // first slider the first half, second slider the second half
};

struct ContourFamilySpec {
  int32_t nPartType;
  int32_t nControlCount;
  int32_t nMinParamCount;
  int32_t nMaxParamCount;
  ContourLevelRule eLevels;
  ContourStrengthSplit eSplit;
};

// The four members, by part type; null for another code.
const ContourFamilySpec* FindContourFamilySpec(int32_t partType);
// The ring level of a control point from its radius ratio; -1 takes no part.
int32_t ContourLevelOf(ContourLevelRule rule, float radiusRatio);
// The slider that moves control point k; -1 for none.
int32_t ContourStrengthSlider(const ContourFamilySpec& family, int32_t k);

// Moves `points` (pixels) by the control points' moves in coordinates divided by the frame
// size, x further scaled by the aspect width / height. Control k with slider value c moves a
// point closer than its move's length by move * sign(c) c^2 * (0.5 + 0.5 cos(pi d / r)) *
// strengthRatio[k]; each point sees the moves of the earlier controls. Controls of no move,
// no slider or a slider value of 0 are skipped. Sources and destinations are normalised.
void DeformByContourControls(LVCore::Vector2* points, int32_t pointCount,
                             const LVCore::Vector2* controlSrc, const LVCore::Vector2* controlDst,
                             const float* strengthRatio, const int32_t* sliderOf,
                             int32_t controlCount, const std::vector<float>& sliders,
                             int32_t width, int32_t height);

class ContourFamilyTransGridGenerator : public FacialTransGridGenerator {
 public:
  static constexpr float kCornerFactor = 1.100001f;  // half side of the corner square / move
  static constexpr int32_t kRingCount = 4;

  ~ContourFamilyTransGridGenerator() override;

  using FacialTransGridGenerator::SetExtraParams;
  // Both lists are needed: one list alone is refused.
  bool SetExtraParams(const std::vector<float>& params) override;
  // Radius ratios and strength ratios, one of each per control point; lists of another
  // length are refused and the weights in force stay.
  bool SetExtraParams(const std::vector<float>& radiusRatios,
                      const std::vector<float>& strengthRatios) override;

  // False, grid untouched, without a face or its points, with a parameter count outside the
  // member's range, a frame side not above 0, a point that is not finite or a sample beyond
  // 100000 px. Otherwise the
  // grid holds the samples of the moving control points, moved, over their Delaunay
  // triangles (no samples when no control point moves).
  bool Generate(Face2DInfo* face, const std::vector<float>& params, int32_t width,
                int32_t height) override;

  // The control points' sources of the last Generate, divided by the frame size.
  const LVCore::Vector2* GetSourcePoints() const override { return m_pControlSrc.get(); }
  int32_t GetExtraValue() const override { return 1; }
  int32_t GetPointCount() const override { return m_stSpec.nControlCount; }

  const ContourFamilySpec& GetSpec() const { return m_stSpec; }
  const std::vector<float>& GetRadiusRatios() const { return m_vRadiusRatios; }
  const std::vector<float>& GetStrengthRatios() const { return m_vStrengthRatios; }
  const std::vector<int32_t>& GetLevels() const { return m_vLevels; }
  const std::vector<int32_t>& GetStrengthSliders() const { return m_vSliderOf; }
  // Normalised like the sources; equal to them for a control point that does not move.
  const LVCore::Vector2* GetControlDestinations() const { return m_pControlDst.get(); }
  // The targets of the last Generate, in pixels.
  const std::vector<LVCore::Vector2>& GetControlTargets() const { return m_vTargets; }
  const std::map<int32_t, std::vector<int32_t>>& GetRingCounts() const { return m_mapRingCounts; }
  const std::map<int32_t, std::vector<float>>& GetRingRadii() const { return m_mapRingRadii; }

  float m_fScale = 1.0f;

 protected:
  explicit ContourFamilyTransGridGenerator(int32_t partType);

  // Writes the control points' sources and the targets they move toward, in pixels; false
  // when the face lacks the points they come from.
  virtual bool PlaceControlPoints(Face2DInfo* face, LVCore::Vector2* sources,
                                  LVCore::Vector2* targets) = 0;

 private:
  ContourFamilySpec m_stSpec;
  std::vector<float> m_vRadiusRatios;
  std::vector<float> m_vStrengthRatios;
  std::vector<int32_t> m_vLevels;
  std::vector<int32_t> m_vSliderOf;
  std::unique_ptr<LVCore::Vector2[]> m_pControlSrc;
  std::unique_ptr<LVCore::Vector2[]> m_pControlDst;
  std::vector<LVCore::Vector2> m_vTargets;
  int32_t m_nLevelCount = 0;
  int32_t m_nRingsPerLevel = 0;
  std::map<int32_t, std::vector<int32_t>> m_mapRingCounts;
  std::map<int32_t, std::vector<float>> m_mapRingRadii;
};

}  // namespace ServiceEngine
