/*
 * Turns parameter values set by the user into the values the engine receives, following the rules
 * of the extra options. Mapped flags fan out to their destinations through SetMappingParamValue,
 * which also remembers the source value when a destination depends on gender or age.
 * RefineParamsValue later combines these remembered values and the fixed values with the
 * attributes of each face, so it has nothing to map until SetMappingParamValue has run. Setters
 * are passed in per call, and the options are read through a pointer that may be null.
 */
#include "effect/params/ParamsRefiner.h"

#include "Lucernova/RendererEnums.h"
#include "config/log/Log.h"

namespace Lucernova {

namespace {

// Destinations that take the UI value unmapped and get no per-face value: 10001, the
// black-head strength 10201, and the end-to-end flags 10250 and 10252 to 10261.
constexpr int kUIValueFlagA = 10001;
constexpr int kUIValueFlagB = 10201;
constexpr int kLastE2EFlag = 10261;

// SetMappingParamValue uses this to bypass the curve and RefineParamsValue to skip the
// destination, so both have to agree on the set.
bool TakesUIValue(int flag) {
  return flag == kUIValueFlagA || flag == kUIValueFlagB || flag == kParameterFlag_E2E_SkinUnify ||
         (flag >= kParameterFlag_E2E_Wrinkle && flag <= kLastE2EFlag);
}

}  // namespace

bool IsMaleFace(float maleScore, float femaleScore) {
  // The float nearest to 0.4 is slightly above the double 0.4, so a score of 0.4f falls inside the
  // undecided range. Scores of 0.45 male and 0.55 female count as male; 0.35 and 0.65 do not.
  const double male = maleScore;
  return maleScore >= femaleScore || (male > 0.4 && male < 0.6);
}

float SelectGenderAgeFactor(float maleScore, float femaleScore, float age,
                            const AgeThresholds& thresholds, const GenderAgeFactors& factors) {
  // Upper bounds are inclusive, while the elderly threshold is the lower bound of its band. With
  // thresholds 12, 25, 60 and 80, age 12 takes the child factor, 40 the gender, 70 the elderly
  // factor and 85 the older factor.
  if (age >= 0.0f) {
    if (age <= thresholds.ChildAgeThreshold) {
      // A negative band factor means unset. It falls through to the gender at the end and does not
      // try the neighbouring band.
      if (factors.ChildFactor >= 0.0f) return factors.ChildFactor;
    } else if (age <= thresholds.YouthAgeThreshold) {
      if (factors.YouthFactor >= 0.0f) return factors.YouthFactor;
    } else if (age <= thresholds.OlderAgeThreshold) {
      // Between youth and elderly is the adult band, which the gender decides.
      if (age > thresholds.ElderlyAgeThreshold && factors.ElderlyFactor >= 0.0f) {
        return factors.ElderlyFactor;
      }
    } else if (factors.OlderFactor >= 0.0f) {
      return factors.OlderFactor;
    }
  }
  return IsMaleFace(maleScore, femaleScore) ? factors.MaleFactor : factors.FemaleFactor;
}

FaceAttributes ReadFaceAttributes(const FaceFeatures& faces, size_t index) {
  // The attribute getters only read the record; they are not marked const.
  FaceFeatures& record = const_cast<FaceFeatures&>(faces);
  // The fields start at -1, the value for unknown, before the getters fill them.
  FaceAttributes attributes;
  record.getGender(index, attributes.maleScore, attributes.femaleScore);
  attributes.age = record.getAge(index);
  attributes.faceId = faces.getFaceID(index);
  return attributes;
}

bool ParamsRefiner::IsProcessFlag(int flag) const {
  // Options that are missing or not loaded let each flag through, so filtering starts with a
  // loaded list.
  if (m_pOptions == nullptr || !m_pOptions->IsLoaded()) return true;
  if (m_pOptions->IsNormalFlag(flag)) return true;
  LV_LOGD(LV_TAG_SDK, "[%s][%d], ignored flag = %d ", __FUNCTION__, __LINE__, flag);
  return false;
}

bool ParamsRefiner::IsMappingFlag(int flag) const {
  return m_pOptions != nullptr && m_pOptions->FindMapping(flag) != nullptr;
}

int ParamsRefiner::SetMappingParamValue(int flag, const ValueSetter& setter, float value) {
  const std::vector<MappingItem>* items =
      m_pOptions == nullptr ? nullptr : m_pOptions->FindMapping(flag);
  // An unmapped flag also returns 0, the same as success; IsMappingFlag tells the two apart.
  if (items == nullptr || items->empty() || !setter) return 0;
  int result = 0;
  for (const MappingItem& item : *items) {
    const float mapped = TakesUIValue(item.Flag)
                             ? value
                             : InterpolateParamValue(item.UIValue, item.EffectValue, value);
    const int status = setter(item.Flag, mapped);
    LV_LOGD(LV_TAG_SDK, "[%s][%d], flag = %d, value = %f, mapping to: flag = %d, value = %f",
            __FUNCTION__, __LINE__, flag, value, item.Flag, mapped);
    // The raw source value is stored, not the mapped one, because RefineParamsValue runs each
    // item's curve again. It is stored even if the setter reported an error.
    if (item.HasDegree) m_mapSourceValues[flag] = value;
    // An error does not stop the loop, so the remaining destinations are still set.
    if (status != 0) result = status;
  }
  return result;
}

int ParamsRefiner::SetFixParamValue(const ValueSetter& setter) const {
  if (m_pOptions == nullptr || !setter) return 0;
  int result = 0;
  for (const FixValueItem& item : m_pOptions->GetFixValues()) {
    const int status = setter(item.Flag, item.Value);
    LV_LOGD(LV_TAG_SDK, "[%s][%d], flag = %d, value = %f", __FUNCTION__, __LINE__, item.Flag,
            item.Value);
    if (status != 0) result = status;
  }
  return result;
}

void ParamsRefiner::RefineParamsValue(const FaceFeatures* faces,
                                      const FaceValueSetter& setter) const {
  if (faces == nullptr || m_pOptions == nullptr || !setter) return;
  const size_t count = faces->getFaceCount();
  const auto& mappingList = m_pOptions->GetMappingList();
  for (size_t i = 0; i < count; ++i) {
    const FaceAttributes face = ReadFaceAttributes(*faces, i);
    for (const FixValueItem& item : m_pOptions->GetFixValues()) {
      // Items without factors keep the value that SetFixParamValue gives for all faces.
      if (!item.HasDegree) continue;
      const float factor = SelectGenderAgeFactor(face.maleScore, face.femaleScore, face.age,
                                                 m_ageThresholds, item.Factors);
      // A fixed value of 0.8 with a factor of 0.5 reaches this face as 0.4.
      const int status = setter(item.Flag, item.Value * factor, face.faceId);
      LV_LOGD(LV_TAG_SDK, "[%s][%d], faceID =%d, flag = %d, value = %f, result = %d", __FUNCTION__,
              __LINE__, face.faceId, item.Flag, item.Value, status);
    }
    if (mappingList.empty()) continue;
    for (const auto& source : m_mapSourceValues) {
      const auto entry = mappingList.find(source.first);
      // Remembered sources can outlast a change of options, because SetExtraOption does not clear
      // them; those the current list lacks are skipped.
      if (entry == mappingList.end()) continue;
      for (const MappingItem& item : entry->second) {
        if (!item.HasDegree || TakesUIValue(item.Flag)) continue;
        const float value = SelectGenderAgeFactor(face.maleScore, face.femaleScore, face.age,
                                                  m_ageThresholds, item.Factors) *
                            InterpolateParamValue(item.UIValue, item.EffectValue, source.second);
        setter(item.Flag, value, face.faceId);
        LV_LOGD(LV_TAG_SDK,
                "[%s][%d], flag = %d, value = %f, mapping to: faceId = %d, flag = %d, value = %f",
                __FUNCTION__, __LINE__, source.first, source.second, face.faceId, item.Flag, value);
      }
    }
  }
}

void ParamsRefiner::CopyDegreeMapping(int flag, SpotlessDegree& record) const {
  if (m_pOptions == nullptr) return;
  for (const auto& entry : m_pOptions->GetMappingList()) {
    for (const MappingItem& item : entry.second) {
      // The search runs on after a match, so a later item overwrites the record of an earlier one.
      if (item.Flag != flag || !item.HasDegree) continue;
      record.RuleType = 1;
      record.NonlinearUIData = item.UIValue;
      record.NonlinearValueData = item.EffectValue;
      record.FemaleFactor = item.Factors.FemaleFactor;
      record.MaleFactor = item.Factors.MaleFactor;
      record.ChildFactor = item.Factors.ChildFactor;
      record.YouthFactor = item.Factors.YouthFactor;
      record.ElderlyFactor = item.Factors.ElderlyFactor;
      record.OlderFactor = item.Factors.OlderFactor;
    }
  }
}

}  // namespace Lucernova
