/*
 * Judges gender and age for one main face and turns them into an effect mode file name. The face
 * is settled first, because a newly chosen face clears the remembered male score and so forces a
 * new gender verdict. That verdict then picks the name within the age band, and an undecided or
 * unread gender replaces the result with the native mode.
 */
#include "effect/params/EffectModeChoice.h"

#include <cmath>
#include <cstddef>

namespace Lucernova {

namespace {

constexpr const char* kModeMoistening = "effect_mode_moistening.json";
constexpr const char* kModeProtogenic = "effect_mode_protogenic.json";
constexpr const char* kModeYouth = "effect_mode_youth.json";
constexpr const char* kModeNative = "effect_mode_native.json";
constexpr const char* kModeMetrosexual = "effect_mode_metrosexual.json";

// The face kept from earlier frames, else the largest box.
size_t MainFaceIndex(const FaceFeatures& faces, size_t count, int& chosenFaceId,
                     float& rememberedMaleScore) {
  if (chosenFaceId >= 0) {
    const long tracked = faces.getIndexByFaceID(chosenFaceId);
    if (tracked >= 0 && static_cast<size_t>(tracked) < count) return static_cast<size_t>(tracked);
  }
  // The tracked face is gone, so the score kept for it must not vouch for the next one.
  rememberedMaleScore = -1.0f;
  size_t best = 0;
  const Rect_<float> first = faces.getFaceBox(0);
  float bestArea = first.width * first.height;
  for (size_t i = 1; i < count; ++i) {
    const Rect_<float> box = faces.getFaceBox(i);
    const float area = box.width * box.height;
    if (area > bestArea) {
      best = i;
      bestArea = area;
    }
  }
  chosenFaceId = faces.getFaceID(best);
  return best;
}

// Upper bounds are inclusive: a man of 30 gets the youth mode, one of 31 the metrosexual mode.
const char* ModeForAge(int age, bool male) {
  if (age <= 14) return kModeMoistening;
  if (age <= 30) return male ? kModeYouth : kModeProtogenic;
  if (age <= 40) return male ? kModeMetrosexual : kModeMoistening;
  if (age <= 49) return male ? kModeMetrosexual : kModeNative;
  return kModeProtogenic;
}

}  // namespace

int SelectEffectMode(const FaceFeatures* faces, int& chosenFaceId, IString& modeName, bool& male,
                     float& rememberedMaleScore) {
  const size_t count = faces == nullptr ? 0 : faces->getFaceCount();
  if (count == 0) {
    chosenFaceId = -1;
    return -1;
  }
  const size_t main = MainFaceIndex(*faces, count, chosenFaceId, rememberedMaleScore);
  // The attribute getters only read the record; they are not marked const.
  FaceFeatures& record = const_cast<FaceFeatures&>(*faces);

  float maleScore = -1.0f;
  float femaleScore = -1.0f;
  record.getGender(main, maleScore, femaleScore);
  // An unchanged score keeps the verdict: a face judged male alone at 0.9 stays male when a second
  // face joins, but at 0.8 beside that face it becomes false.
  if (rememberedMaleScore != maleScore || rememberedMaleScore == -1.0f) {
    male = false;
    rememberedMaleScore = maleScore;
    if (count == 1 && maleScore >= femaleScore) male = true;
  }

  // Truncated toward zero; an unknown (NaN) age counts as negative, a huge one as old.
  const float age = std::trunc(record.getAge(main));
  // An age of -0.5 has been truncated to -0, which passes here and counts as 0.
  if (!(age >= 0.0f)) return -2;
  const int years = age >= 1000.0f ? 1000 : static_cast<int>(age);

  const char* mode = ModeForAge(years, male);
  const double score = maleScore;
  if ((score > 0.4 && score < 0.6) || femaleScore == -1.0f) mode = kModeNative;
  modeName = mode;
  return 0;
}

}  // namespace Lucernova
