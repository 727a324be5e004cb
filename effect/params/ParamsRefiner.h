#pragma once
// The refinement of exported parameter values on their way to the effect engine: flag
// filtering, fixed values, mapping curves and per-face values scaled by gender and age.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

#include "Lucernova/FaceFeatures.h"
#include "core/SpotlessDegree.h"
#include "effect/params/EffectExtraOption.h"

namespace Lucernova {

// Upper ages of the child, youth, elderly and older bands; -1 until the renderer copies the
// parameter file's values.
struct AgeThresholds {
  float ChildAgeThreshold = -1.0f;
  float YouthAgeThreshold = -1.0f;
  float ElderlyAgeThreshold = -1.0f;
  float OlderAgeThreshold = -1.0f;
};

// The male-face rule: maleScore >= femaleScore, or an undecided 0.4 < maleScore < 0.6
// (compared in double precision). A face without scores (both -1) counts as male.
bool IsMaleFace(float maleScore, float femaleScore);

// The factor of one face: the factor of its age band when that factor is not negative,
// otherwise the factor of its gender. A negative (unknown) age always takes the gender.
float SelectGenderAgeFactor(float maleScore, float femaleScore, float age,
                            const AgeThresholds& thresholds, const GenderAgeFactors& factors);

// The gender scores (-1 each when absent) and age (-1 when unknown) of face `index`.
struct FaceAttributes {
  float maleScore = -1.0f;
  float femaleScore = -1.0f;
  float age = -1.0f;
  int faceId = -1;
};
FaceAttributes ReadFaceAttributes(const FaceFeatures& faces, size_t index);

class ParamsRefiner {
 public:
  using ValueSetter = std::function<int(int flag, float value)>;
  using FaceValueSetter = std::function<int(int flag, float value, int faceId)>;

  // `options` is not owned and outlives the refiner; null acts as options never loaded.
  explicit ParamsRefiner(const EffectExtraOption* options = nullptr) : m_pOptions(options) {}
  void SetExtraOption(const EffectExtraOption* options) { m_pOptions = options; }

  void SetAgeThresholds(const AgeThresholds& thresholds) { m_ageThresholds = thresholds; }
  const AgeThresholds& GetAgeThresholds() const { return m_ageThresholds; }

  // Whether an unmapped flag goes straight to the engine: always before any load, else only
  // the flags of the normal list.
  bool IsProcessFlag(int flag) const;
  bool IsMappingFlag(int flag) const;

  // Sets every destination of the mapped `flag` from `value`; returns the last non-zero
  // setter result, or 0.
  int SetMappingParamValue(int flag, const ValueSetter& setter, float value);
  // Sets every fixed value once; returns the last non-zero setter result, or 0.
  int SetFixParamValue(const ValueSetter& setter) const;
  // Sets the per-face values of the items with gender and age factors for every face.
  void RefineParamsValue(const FaceFeatures* faces, const FaceValueSetter& setter) const;
  // Copies the curve and factors of the last item with factors that targets `flag` into
  // `record` and sets its RuleType to 1; the record stays as it is when there is none.
  void CopyDegreeMapping(int flag, SpotlessDegree& record) const;

  // The last UI value of each mapped source flag that has an item with factors.
  const std::map<int, float>& GetSourceValues() const { return m_mapSourceValues; }
  void ClearSourceValues() { m_mapSourceValues.clear(); }

 private:
  const EffectExtraOption* m_pOptions;
  AgeThresholds m_ageThresholds;
  std::map<int, float> m_mapSourceValues;
};

}  // namespace Lucernova
